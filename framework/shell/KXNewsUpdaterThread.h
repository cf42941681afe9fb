#pragma once

#include "KXAppUpdaterThread.h"

// The update checker's worker fetching the news page: the page comes back whole (capped like
// every page) in page().
class KXNewsUpdaterThread : public KXAppUpdaterThread {
 public:
  explicit KXNewsUpdaterThread(KXUpdateJob job, QObject* parent = nullptr)
      : KXAppUpdaterThread(withNewsKind(std::move(job)), parent) {}

 private:
  static KXUpdateJob withNewsKind(KXUpdateJob job) {
    job.kind = KXUpdateJob::Kind::kNews;
    return job;
  }
};
