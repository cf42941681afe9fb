#pragma once

#include <QString>

#include <atomic>
#include <memory>

class QThreadPool;
class WorkQueue;

// The base of background operations. A subclass does its work in performOperation() on the queue's
// thread and brings its results to the main thread from operationFinished() (with
// WorkQueue::runOnMain). An exception thrown by the work is logged as "Operation <class> failed" and
// the operation still finishes, with false.
class KXAsyncOperation : public std::enable_shared_from_this<KXAsyncOperation> {
 public:
  KXAsyncOperation() = default;
  virtual ~KXAsyncOperation();
  KXAsyncOperation(const KXAsyncOperation&) = delete;
  KXAsyncOperation& operator=(const KXAsyncOperation&) = delete;

  // Queues the operation; the queue keeps it alive until it has run.
  static void addToQueue(const std::shared_ptr<KXAsyncOperation>& operation, WorkQueue& queue);
  static void addToQueue(const std::shared_ptr<KXAsyncOperation>& operation, QThreadPool* pool);

  // Run by the queue on its thread: sets working, performs, clears working, reports.
  void main();

  virtual bool performOperation() { return false; }
  virtual void operationFinished(bool success) { (void)success; }

  bool isConcurrent() const { return false; }
  bool isExecuting() const { return m_working.load(); }
  bool isFinished() const { return !m_working.load(); }
  // The class name used in the log.
  virtual QString operationName() const;

 private:
  std::atomic<bool> m_working{false};
};
