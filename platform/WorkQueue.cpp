/*
 * Each queue enforces its own ordering on a private QThreadPool: enqueue adds a task under m_mutex
 * and pumpLocked starts as many as the width and barrier rules allow, and each task on completion
 * calls finished, which frees its slot, pumps again and wakes idle waiters. Named program queues
 * live in a static map and are drained by a Qt post routine. A process-wide atomic counts tasks
 * actually executing, not queued ones.
 */
#include "WorkQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <map>

#include "DrawingChild.h"

std::shared_ptr<WorkQueue> WorkQueue::createSerial(const QString& name) { return std::make_shared<WorkQueue>(name, 1); }

namespace {

std::atomic<int> g_wqRunningTasks{0};

std::map<QString, std::shared_ptr<WorkQueue>>& WqProgramQueues() {
  static std::map<QString, std::shared_ptr<WorkQueue>> queues;
  return queues;
}

void WqShutDownProgramQueues() {
  auto& queues = WqProgramQueues();
  // Quitting never waits for a picture: drawings being drawn are abandoned (a copy being saved
  // keeps its own, DrawingChild::KeepThroughQuit).
  DrawingChild::abandonAll();
  // Every queue is cancelled before any is waited on, so no queue starts pending jobs while an
  // earlier one is being drained.
  for (auto& entry : queues) entry.second->cancelPending();
  for (auto& entry : queues) entry.second->waitUntilIdle();
  queues.clear();
}

}  // namespace

WorkQueue& WorkQueue::programQueue(const QString& name) {
  auto& queues = WqProgramQueues();
  std::shared_ptr<WorkQueue>& queue = queues[name];
  if (!queue) {
    // operator[] has just inserted the first entry when size is 1, so the post routine is
    // registered once.
    if (queues.size() == 1 && QCoreApplication::instance()) qAddPostRoutine(&WqShutDownProgramQueues);
    queue = createSerial(name);
  }
  return *queue;
}

void WorkQueue::waitForProgramQueue(const QString& name) {
  auto& queues = WqProgramQueues();
  const auto found = queues.find(name);
  if (found != queues.end()) found->second->waitUntilIdle();
}

std::shared_ptr<WorkQueue> WorkQueue::createConcurrent(const QString& name, int width) {
  // idealThreadCount may report 0 or -1; the max keeps at least one thread.
  if (width <= 0) width = std::max(1, QThread::idealThreadCount());
  return std::make_shared<WorkQueue>(name, width);
}

WorkQueue::WorkQueue(const QString& name, int width)
    : m_name(name), m_width(std::max(1, width)), m_pool(std::make_unique<QThreadPool>()) {
  m_pool->setMaxThreadCount(m_width);
  m_pool->setObjectName(name);
}

WorkQueue::~WorkQueue() {
  waitUntilIdle();
  // waitUntilIdle only sees the counters; waitForDone also waits for pool threads still returning
  // from finished() before m_pool is destroyed.
  m_pool->waitForDone();
}

void WorkQueue::async(std::function<void()> task) { enqueue({std::move(task), false}); }
void WorkQueue::barrierAsync(std::function<void()> task) { enqueue({std::move(task), true}); }

void WorkQueue::sync(std::function<void()> task) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  // Capturing locals by reference holds because this call does not return until done is set.
  async([&] {
    task();
    std::lock_guard lock(m);
    done = true;
    cv.notify_all();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
}

void WorkQueue::waitUntilIdle() {
  std::unique_lock lock(m_mutex);
  m_idle.wait(lock, [this] { return m_pending.empty() && m_running == 0; });
}

std::size_t WorkQueue::cancelPending() {
  std::deque<Item> dropped;
  {
    std::lock_guard lock(m_mutex);
    dropped.swap(m_pending);
    // With nothing running, no finished() call will come to signal idleness, so it is signalled
    // here.
    if (m_running == 0) m_idle.notify_all();
  }
  // The tasks' captures are released outside the lock: their destructors may use the queue.
  return dropped.size();
}

std::size_t WorkQueue::pendingCount() const {
  std::lock_guard lock(m_mutex);
  return m_pending.size() + static_cast<std::size_t>(m_running);
}

void WorkQueue::enqueue(Item item) {
  std::lock_guard lock(m_mutex);
  m_pending.push_back(std::move(item));
  pumpLocked();
}

// Starts as many pending tasks as the queue's rules allow. Called with m_mutex held.
void WorkQueue::pumpLocked() {
  // Example, width 2, pending [A, B, barrier C, D]: A and B start; C sees m_running 2 and stops
  // the loop; once both finish, C starts alone and D waits for finished(true).
  while (!m_pending.empty() && !m_barrierRunning) {
    Item& front = m_pending.front();
    if (front.barrier) {
      if (m_running > 0) return;  // the barrier waits for everything before it
      m_barrierRunning = true;
    } else if (m_running >= m_width) {
      return;
    }
    Item item = std::move(front);
    m_pending.pop_front();
    ++m_running;
    bool barrier = item.barrier;
    m_pool->start([this, fn = std::move(item.fn), barrier]() {
      ++g_wqRunningTasks;
      if (fn) fn();
      --g_wqRunningTasks;
      finished(barrier);
    });
    if (barrier) return;
  }
}

void WorkQueue::finished(bool barrier) {
  std::lock_guard lock(m_mutex);
  --m_running;
  if (barrier) m_barrierRunning = false;
  pumpLocked();
  // Checked after pumping, so waiters wake only when no further task was started.
  if (m_pending.empty() && m_running == 0) m_idle.notify_all();
}

int WorkQueue::runningTaskCount() { return g_wqRunningTasks.load(); }

void WorkQueue::runOnMain(std::function<void()> fn) {
  auto* app = QCoreApplication::instance();
  if (!app) {
    fn();
    return;
  }
  // Queued to the application object, fn runs later on its thread; without an application it runs
  // at once on the caller's thread.
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}
