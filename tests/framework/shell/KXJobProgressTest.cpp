#include "KXJobProgress.h"

#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A job's progress window comes up once the job has run for its delay, and once the job has
// ended it stays away, also when something asks to show it again, and then goes.
TEST(KXJobProgress, ShowsAfterItsDelayWhileTheJobRunsAndNeverAfterItEnded) {
  QWidget window;
  window.resize(400, 300);
  window.show();

  QPointer<KXJobProgress> running =
      new KXJobProgress(QStringLiteral("Working…"), QStringLiteral("Cancel"), 10, &window, 100);
  running->setValue(1);
  EXPECT_FALSE(running->isVisible()) << "a job that just began shows nothing yet";
  EXPECT_EQ(running->windowModality(), Qt::WindowModal);
  QTRY_VERIFY_WITH_TIMEOUT(running->isVisible(), 5000);
  running->end();
  EXPECT_FALSE(running->isVisible());
  running->show();
  EXPECT_FALSE(running->isVisible()) << "shown again after the job ended";
  QTRY_VERIFY_WITH_TIMEOUT(running.isNull(), 5000);

  // A job that ends before its delay never shows its window.
  QPointer<KXJobProgress> quick =
      new KXJobProgress(QStringLiteral("Working…"), QStringLiteral("Cancel"), 10, &window, 100);
  quick->setValue(10);
  quick->end();
  bool seen = false;
  for (int i = 0; i < 30 && quick; ++i) {
    seen = seen || quick->isVisible();
    QTest::qWait(10);
  }
  EXPECT_FALSE(seen);
}

}  // namespace
