/*
 * Tests drive WorkQueue from the test thread. Tasks are posted with async, barrierAsync or sync,
 * and waitUntilIdle blocks until they have finished, so each check after it reads state the tasks
 * wrote. Serial queues are checked for order and for running one task at a time. Concurrent ones
 * are checked for a bounded width and for a barrier that splits earlier tasks from later ones.
 * Cancellation and the shared, name-keyed program queues follow, and results posted with runOnMain
 * are expected only while the main thread pumps events.
 */
#include "WorkQueue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

TEST(WorkQueue, SerialRunsInOrderOneAtATime) {
  auto q = WorkQueue::createSerial(QStringLiteral("test.serial"));
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> maxRunning{0};
  for (int i = 0; i < 200; ++i) {
    q->async([&, i] {
      // Counting live tasks on entry and exit records the widest overlap seen; a serial queue must
      // keep it at 1.
      int now = ++running;
      maxRunning = std::max(maxRunning.load(), now);
      order.push_back(i);  // safe only because tasks never overlap
      --running;
    });
  }
  q->waitUntilIdle();
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(maxRunning.load(), 1);
}

TEST(WorkQueue, ConcurrentRunsInParallelAndBarrierRunsAlone) {
  auto q = WorkQueue::createConcurrent(QStringLiteral("test.concurrent"), 4);
  std::mutex m;
  std::vector<QString> log;
  std::atomic<int> running{0};
  std::atomic<int> maxBefore{0};
  bool barrierSawOthers = false;
  // Caps the overlap wait below at 60 seconds, so the test ends even when no second task ever
  // starts.
  const QDeadlineTimer overlapLimit(60000);
  auto worker = [&](const QString& tag) {
    int now = ++running;
    int seen = maxBefore.load();
    // Keeps maxBefore at the largest count seen without a lock. A failed exchange reloads seen, so
    // a larger value written meanwhile by another task ends the loop.
    while (now > seen && !maxBefore.compare_exchange_weak(seen, now)) {
    }
    // Waits until two tasks have run side by side, instead of sleeping and hoping a second one
    // starts meanwhile; a queue that runs one at a time never gets there and fails below.
    while (maxBefore.load() < 2 && !overlapLimit.hasExpired()) QThread::msleep(1);
    {
      std::lock_guard lock(m);
      log.push_back(tag);
    }
    --running;
  };
  for (int i = 0; i < 8; ++i) q->async([&] { worker(QStringLiteral("before")); });
  q->barrierAsync([&] {
    // The barrier must start only after every earlier task has finished and before any later one
    // begins, so no worker may be live here.
    barrierSawOthers = running.load() != 0;
    std::lock_guard lock(m);
    log.push_back(QStringLiteral("barrier"));
  });
  // These tasks find maxBefore already at 2 or more and skip the wait.
  for (int i = 0; i < 8; ++i) q->async([&] { worker(QStringLiteral("after")); });
  q->waitUntilIdle();

  ASSERT_EQ(log.size(), 17u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(log[i], QStringLiteral("before"));
  EXPECT_EQ(log[8], QStringLiteral("barrier"));
  for (int i = 9; i < 17; ++i) EXPECT_EQ(log[i], QStringLiteral("after"));
  EXPECT_FALSE(barrierSawOthers);
  EXPECT_GT(maxBefore.load(), 1);  // really concurrent
  EXPECT_LE(maxBefore.load(), 4);  // never wider than asked
}

TEST(WorkQueue, SyncWaitsAndResultsReachMainThread) {
  auto q = WorkQueue::createConcurrent(QStringLiteral("test.sync"));
  int value = 0;
  // sync returns only after the task has run, so value is read with no further wait.
  q->sync([&] { value = 42; });
  EXPECT_EQ(value, 42);

  QThread* mainThread = QThread::currentThread();
  std::atomic<bool> delivered{false};
  QThread* deliveredOn = nullptr;
  q->async([&] {
    WorkQueue::runOnMain([&] {
      deliveredOn = QThread::currentThread();
      delivered = true;
    });
  });
  q->waitUntilIdle();
  QElapsedTimer t;
  t.start();
  while (!delivered && t.elapsed() < 5000) QCoreApplication::processEvents();
  ASSERT_TRUE(delivered);
  EXPECT_EQ(deliveredOn, mainThread);
}

TEST(WorkQueue, CancelPendingDropsOnlyTasksNotYetStarted) {
  auto queue = WorkQueue::createSerial(QStringLiteral("test.cancel"));
  std::mutex gate;
  // The test holds the gate, so the first task blocks inside it and the five queued behind it stay
  // pending.
  std::unique_lock hold(gate);
  std::atomic<int> ran{0};
  std::atomic<bool> started{false};
  queue->async([&] {
    started = true;
    std::lock_guard wait(gate);  // the running task blocks until the test lets it go
    ++ran;
  });
  auto counted = std::make_shared<int>(0);
  for (int i = 0; i < 5; ++i) queue->async([&ran, counted] { ++ran; });
  while (!started) std::this_thread::yield();
  EXPECT_EQ(queue->cancelPending(), 5u);
  // Each of the five dropped tasks holds a copy of counted, so a use count of 1 means all their
  // captures were destroyed.
  EXPECT_EQ(counted.use_count(), 1) << "the dropped tasks' captures are released";
  hold.unlock();
  queue->waitUntilIdle();
  EXPECT_EQ(ran, 1) << "the running task finished; none of the dropped ones ran";
  queue->async([&ran] { ++ran; });
  queue->waitUntilIdle();
  EXPECT_EQ(ran, 2) << "the queue keeps working after a cancel";
}

// A program queue is one serial queue per name, whoever asks for it.
TEST(WorkQueue, ProgramQueuesAreSharedByName) {
  WorkQueue& first = WorkQueue::programQueue(QStringLiteral("test.program.a"));
  EXPECT_EQ(&WorkQueue::programQueue(QStringLiteral("test.program.a")), &first);
  EXPECT_NE(&WorkQueue::programQueue(QStringLiteral("test.program.b")), &first);
  EXPECT_EQ(first.width(), 1);
  std::atomic<int> ran{0};
  for (int i = 0; i < 20; ++i) first.async([&ran] { ++ran; });
  WorkQueue::waitForProgramQueue(QStringLiteral("test.program.a"));
  EXPECT_EQ(ran, 20);
  // A name for which no queue was ever made must still return instead of blocking.
  WorkQueue::waitForProgramQueue(QStringLiteral("test.program.never.made"));
}
