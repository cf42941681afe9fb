#pragma once

#include <QString>

#include <functional>

// The point a background job passes before each of its steps: a page printed, an entry an import
// looks at, a photo saved, a copy made for an e-mail, a folder searched for orphans. In the
// program nothing happens there. A test installs a passage to hold a job at the step it names,
// so that a job is still running when its progress window is due, or when Cancel is pressed,
// whatever the speed of the machine. Any thread.
class KXJobStep {
 public:
  // Called by the job on the thread doing the work, before its step `step` (0 for the first).
  static void pass(const char* job, qint64 step);

  // Called with every job's name and step, on the job's thread; it may block that thread. Empty
  // removes it; a job already inside the old passage finishes there.
  using Passage = std::function<void(const QString& job, qint64 step)>;
  static void setPassageForTesting(Passage passage);
};
