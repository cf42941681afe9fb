#include "WorkQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

TEST(WorkQueue, SerialRunsInOrderOneAtATime) {
  auto q = WorkQueue::createSerial(QStringLiteral("test.serial"));
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> maxRunning{0};
  for (int i = 0; i < 200; ++i) {
    q->async([&, i] {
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
  auto worker = [&](const QString& tag) {
    int now = ++running;
    maxBefore = std::max(maxBefore.load(), now);
    QThread::msleep(20);
    {
      std::lock_guard lock(m);
      log.push_back(tag);
    }
    --running;
  };
  for (int i = 0; i < 8; ++i) q->async([&] { worker(QStringLiteral("before")); });
  q->barrierAsync([&] {
    barrierSawOthers = running.load() != 0;
    std::lock_guard lock(m);
    log.push_back(QStringLiteral("barrier"));
  });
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
