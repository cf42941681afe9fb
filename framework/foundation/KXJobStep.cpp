#include "KXJobStep.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace {

struct KXJobStepHook {
  std::atomic<bool> installed{false};
  std::mutex lock;
  std::shared_ptr<const KXJobStep::Passage> passage;
};

KXJobStepHook& jobStepHook() {
  static KXJobStepHook hook;
  return hook;
}

}  // namespace

void KXJobStep::pass(const char* job, qint64 step) {
  KXJobStepHook& hook = jobStepHook();
  // The program's own path: one load, no lock.
  if (!hook.installed.load(std::memory_order_acquire)) return;
  std::shared_ptr<const Passage> passage;
  {
    std::lock_guard<std::mutex> guard(hook.lock);
    passage = hook.passage;
  }
  if (passage) (*passage)(QString::fromLatin1(job), step);
}

void KXJobStep::setPassageForTesting(Passage passage) {
  KXJobStepHook& hook = jobStepHook();
  auto next = passage ? std::make_shared<const Passage>(std::move(passage)) : nullptr;
  std::lock_guard<std::mutex> guard(hook.lock);
  hook.passage = std::move(next);
  hook.installed.store(hook.passage != nullptr, std::memory_order_release);
}
