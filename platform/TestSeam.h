#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

// A place in the program's own path where a test may step in (a file shortened between two
// reads, a job held at a step), set from any thread while others pass it. Passing it costs one
// atomic load while no hook is set.
template <typename Hook>
class TestSeam {
 public:
  // An empty hook takes the one set before away.
  void set(Hook hook) {
    auto next = hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    m_hook = std::move(next);
    m_isSet.store(m_hook != nullptr, std::memory_order_release);
  }

  // Whether a hook is set: a caller whose arguments cost something to make asks first.
  bool isSet() const { return m_isSet.load(std::memory_order_acquire); }

  // Calls the hook, if one is set, outside the lock (it may take its time, or set another).
  template <typename... Args>
  void pass(Args&&... args) const {
    if (!isSet()) return;
    std::shared_ptr<const Hook> hook;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      hook = m_hook;
    }
    if (hook && *hook) (*hook)(std::forward<Args>(args)...);
  }

 private:
  mutable std::mutex m_lock;
  std::shared_ptr<const Hook> m_hook;
  std::atomic<bool> m_isSet{false};
};
