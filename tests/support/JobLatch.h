#pragma once

#include "KXJobStep.h"
#include "TestEnv.h"

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace zvtest {

// Holds a background job before one of its steps (see KXJobStep) until the test releases it: a
// job is made long, or stopped where a person would press Cancel, by the test itself, never by
// hoping that the machine is slow enough. One latch at a time; the job is let go when the latch
// goes out of scope.
class JobLatch {
 public:
  // Holds the job named `job` before its step `step` and every later one until release().
  explicit JobLatch(const char* job, qint64 step = 0) : m_state(std::make_shared<State>()) {
    m_state->job = QString::fromLatin1(job);
    m_state->step = step;
    KXJobStep::setPassageForTesting([state = m_state](const QString& name, qint64 at) {
      if (name != state->job || at < state->step) return;
      std::unique_lock<std::mutex> guard(state->lock);
      ++state->held;
      state->changed.wait(guard, [&] { return state->open; });
      --state->held;
    });
  }
  ~JobLatch() {
    release();
    KXJobStep::setPassageForTesting({});
  }
  JobLatch(const JobLatch&) = delete;
  JobLatch& operator=(const JobLatch&) = delete;

  // Whether the job waits at the latch now.
  bool holds() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->held > 0;
  }
  // Runs the event loop until the job has come to the latch; answers whether it has.
  bool waitUntilHeld(int limitMs = 60000) const {
    return waitUntil([this] { return holds(); }, limitMs);
  }
  // Lets the job go on, through every later step too.
  void release() {
    {
      std::lock_guard<std::mutex> guard(m_state->lock);
      m_state->open = true;
    }
    m_state->changed.notify_all();
  }

 private:
  struct State {
    mutable std::mutex lock;
    std::condition_variable changed;
    QString job;
    qint64 step = 0;
    int held = 0;
    bool open = false;
  };
  std::shared_ptr<State> m_state;
};

}  // namespace zvtest
