#include "NotificationCenter.h"
#include "WorkQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace {
// A name of the tests' own: the centre below the framework knows no notice of the program.
const QString kChanged = QStringLiteral("test.changed");
}  // namespace

TEST(NotificationCenter, DeliversByNameAndSenderAndRemoves) {
  NotificationCenter nc;
  int a = 0, b = 0, any = 0;
  int senderA = 0, senderB = 0;
  nc.addObserver(kChanged, nullptr, [&](const Notification&) { ++any; });
  auto ta = nc.addObserver(kChanged, &senderA, [&](const Notification& n) {
    EXPECT_EQ(n.userInfo.value(QStringLiteral("dark")).toBool(), true);
    ++a;
  });
  nc.addObserver(
      kChanged, &senderB, [&](const Notification&) { ++b; }, &senderB);

  nc.post(kChanged, &senderA, {{QStringLiteral("dark"), true}});
  nc.post(QStringLiteral("other.name"), &senderA);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(any, 1);

  nc.removeObserver(ta);
  nc.removeObserversOwnedBy(&senderB);
  nc.post(kChanged, &senderA, {{QStringLiteral("dark"), true}});
  nc.post(kChanged, &senderB);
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
  nc.addObserver(kChanged, nullptr, [&](const Notification&) { seenOn = QThread::currentThread(); });
  auto q = WorkQueue::createSerial(QStringLiteral("test.poster"));
  q->sync([&] { nc.post(kChanged); });
  EXPECT_EQ(seenOn, nullptr);  // not delivered on the worker
  QElapsedTimer t;
  t.start();
  while (!seenOn && t.elapsed() < 5000) QCoreApplication::processEvents();
  EXPECT_EQ(seenOn, mainThread);
}
