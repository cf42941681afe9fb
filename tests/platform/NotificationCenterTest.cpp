#include "NotificationCenter.h"
#include "WorkQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

TEST(NotificationCenter, DeliversByNameAndSenderAndRemoves) {
  NotificationCenter nc;
  int a = 0, b = 0, any = 0;
  int senderA = 0, senderB = 0;
  nc.addObserver(QStringLiteral("zarvosoft.darkMode"), nullptr, [&](const Notification&) { ++any; });
  auto ta = nc.addObserver(QStringLiteral("zarvosoft.darkMode"), &senderA, [&](const Notification& n) {
    EXPECT_EQ(n.userInfo.value(QStringLiteral("dark")).toBool(), true);
    ++a;
  });
  nc.addObserver(QStringLiteral("zarvosoft.darkMode"), &senderB, [&](const Notification&) { ++b; }, &senderB);

  nc.post(QStringLiteral("zarvosoft.darkMode"), &senderA, {{QStringLiteral("dark"), true}});
  nc.post(QStringLiteral("other.name"), &senderA);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(any, 1);

  nc.removeObserver(ta);
  nc.removeObserversOwnedBy(&senderB);
  nc.post(QStringLiteral("zarvosoft.darkMode"), &senderA, {{QStringLiteral("dark"), true}});
  nc.post(QStringLiteral("zarvosoft.darkMode"), &senderB);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(any, 3);
  EXPECT_EQ(nc.observerCount(), 1u);
}

TEST(NotificationCenter, ObserverRemovedDuringDeliveryIsNotCalled) {
  NotificationCenter nc;
  int second = 0;
  NotificationCenter::Token t2 = 0;
  nc.addObserver(QStringLiteral("x"), nullptr, [&](const Notification&) { nc.removeObserver(t2); });
  t2 = nc.addObserver(QStringLiteral("x"), nullptr, [&](const Notification&) { ++second; });
  nc.post(QStringLiteral("x"));
  EXPECT_EQ(second, 0);
}

TEST(NotificationCenter, PostFromWorkerIsDeliveredOnMainThread) {
  NotificationCenter nc;
  QThread* mainThread = QThread::currentThread();
  QThread* seenOn = nullptr;
  nc.addObserver(QStringLiteral("kx.repositionProperties"), nullptr,
                 [&](const Notification&) { seenOn = QThread::currentThread(); });
  auto q = WorkQueue::createSerial(QStringLiteral("test.poster"));
  q->sync([&] { nc.post(QStringLiteral("kx.repositionProperties")); });
  EXPECT_EQ(seenOn, nullptr);  // not delivered on the worker
  QElapsedTimer t;
  t.start();
  while (!seenOn && t.elapsed() < 5000) QCoreApplication::processEvents();
  EXPECT_EQ(seenOn, mainThread);
}
