/*
 * Tests running an operation on a work queue: performOperation runs off the main thread while the
 * operation reports itself executing, and operationFinished hands the result to the main thread.
 * An exception thrown from the work is logged with the operation's type name and reported as
 * failure. waitFor spins the main event loop, since results posted to the main thread arrive only
 * while events are processed.
 */
#include "KXAsyncOperation.h"

#include "KXLogger.h"
#include "TestEnv.h"
#include "WorkQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class CountingOperation : public KXAsyncOperation {
 public:
  explicit CountingOperation(bool fail) : m_fail(fail) {}
  bool performOperation() override {
    workThread = QThread::currentThread();
    executingDuringWork = isExecuting();
    if (m_fail) throw std::runtime_error("disk on fire");
    return true;
  }
  void operationFinished(bool success) override {
    // Results go to the main thread, as real operations do.
    auto self = shared_from_this();
    // Capturing self keeps the operation alive until the main-thread call has run.
    WorkQueue::runOnMain([this, self, success] {
      finishedOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
      result = success;
      done = true;
    });
  }
  QThread* workThread = nullptr;
  bool executingDuringWork = false;
  bool finishedOnMain = false;
  bool result = false;
  bool done = false;

 private:
  bool m_fail;
};

// Processes events in 20 ms slices for up to 5 seconds and returns the flag's value.
bool waitFor(const bool& flag) {
  QElapsedTimer t;
  t.start();
  while (!flag && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return flag;
}

}  // namespace

TEST(KXAsyncOperation, RunsOnTheQueueAndReportsOnTheMainThread) {
  auto queue = WorkQueue::createSerial(QStringLiteral("test.operations"));
  auto op = std::make_shared<CountingOperation>(false);
  // Before it is queued, the operation already counts as finished and is not concurrent.
  EXPECT_TRUE(op->isFinished());
  EXPECT_FALSE(op->isConcurrent());
  KXAsyncOperation::addToQueue(op, *queue);
  ASSERT_TRUE(waitFor(op->done));
  EXPECT_TRUE(op->result);
  EXPECT_TRUE(op->executingDuringWork);
  EXPECT_TRUE(op->finishedOnMain);
  EXPECT_NE(op->workThread, QThread::currentThread());
  EXPECT_TRUE(op->isFinished());
  // The base does nothing and answers false.
  auto base = std::make_shared<KXAsyncOperation>();
  // With no queue, the test waits on the global thread pool before checking that the base
  // operation finished.
  KXAsyncOperation::addToQueue(base, nullptr);
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_TRUE(base->isFinished());
}

TEST(KXAsyncOperation, AFailingOperationIsLoggedAndStillFinishes) {
  zvtest::ScopedHome home;
  // The log file stays open between entries: one opened in an earlier test's home must go.
  KXLogger::sharedInstance().shutDown();
  auto queue = WorkQueue::createSerial(QStringLiteral("test.operations"));
  auto op = std::make_shared<CountingOperation>(true);
  KXAsyncOperation::addToQueue(op, *queue);
  ASSERT_TRUE(waitFor(op->done));
  EXPECT_FALSE(op->result);
  KXLogger::sharedInstance().shutDown();
  // The log is read after shutDown; the expected entry gives the type name followed by the
  // exception's message.
  const QString log = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()));
  EXPECT_TRUE(log.contains(QStringLiteral("Operation (anonymous namespace)::CountingOperation failed: disk on fire")))
      << log.toStdString();
}
