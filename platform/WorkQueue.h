#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QThreadPool;

// Serial and concurrent work queues with barriers, on a thread pool of their own.
// A serial queue runs one task at a time in submission order. A concurrent queue runs up to
// `width` tasks at once; a barrier task waits for every earlier task, runs alone, and holds
// back every later one until it is done. Results go back with runOnMain().
class WorkQueue {
 public:
  static std::shared_ptr<WorkQueue> createSerial(const QString& name);
  static std::shared_ptr<WorkQueue> createConcurrent(const QString& name, int width = 0);  // 0: one per core

  // A serial queue for one kind of the program's background work, made on first use and shared
  // by every caller naming it. When the application object goes, jobs not started are dropped
  // and a running one finishes while Qt (and its image plugins) still stands. Main thread only.
  static WorkQueue& programQueue(const QString& name);
  // Waits until the named program queue, if it was made, has finished its jobs.
  static void waitForProgramQueue(const QString& name);

  WorkQueue(const QString& name, int width);
  ~WorkQueue();  // waits for the tasks already queued
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  void async(std::function<void()> task);
  void barrierAsync(std::function<void()> task);
  // Runs task on the queue and waits for it (must not be called from a task of this queue).
  void sync(std::function<void()> task);
  // Waits until every queued task has finished.
  void waitUntilIdle();
  // Drops the tasks that have not started yet; the running ones finish. Returns how many were dropped.
  std::size_t cancelPending();

  // Tasks running now on every queue of the process. The queues' owners wait for their running
  // tasks as the program ends, so a program that has quit ends once this is 0.
  static int runningTaskCount();

  QString name() const { return m_name; }
  int width() const { return m_width; }
  std::size_t pendingCount() const;

  // Hands work to the main thread's event loop (always queued, even from the main thread).
  static void runOnMain(std::function<void()> fn);

 private:
  struct Item {
    std::function<void()> fn;
    bool barrier;
  };
  void enqueue(Item item);
  void pumpLocked();
  void finished(bool barrier);

  QString m_name;
  int m_width;
  std::unique_ptr<QThreadPool> m_pool;
  mutable std::mutex m_mutex;
  std::condition_variable m_idle;
  std::deque<Item> m_pending;
  int m_running = 0;
  bool m_barrierRunning = false;
};
