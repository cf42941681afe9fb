#include "KXJobProgress.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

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

// Types on the keyboard: each key goes to the window that has the keyboard when it is pressed,
// and the event loop runs between keys.
void jobProgressType(const QString& text) {
  for (const QChar c : text) {
    QWindow* typedInto = QGuiApplication::focusWindow();
    ASSERT_NE(typedInto, nullptr);
    QTest::keyClick(typedInto, c.toLatin1());
    QApplication::processEvents();
  }
}

// The window of a job that leaves its window free comes up without taking the keyboard: what is
// typed meanwhile lands in the field being typed into, in the window or in a dialog of its own.
// A click on the progress window still gives it the keyboard once it stands.
TEST(KXJobProgress, AWindowThatLeavesItsWindowFreeNeverTakesTheKeyboard) {
  QWidget window;
  window.resize(400, 300);
  auto* field = new QLineEdit(&window);
  window.show();
  QDialog dialog(&window);
  auto* dialogField = new QLineEdit(&dialog);
  (new QVBoxLayout(&dialog))->addWidget(dialogField);
  for (QLineEdit* typing : {field, dialogField}) {
    SCOPED_TRACE(typing == field ? "the window's field" : "a dialog's field");
    if (typing == dialogField) dialog.show();
    typing->window()->activateWindow();
    typing->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(typing->hasFocus() && typing->window()->isActiveWindow(), 5000);
    typing->clear();
    QPointer<KXJobProgress> progress = new KXJobProgress(QStringLiteral("Saving…"), QString(), 0, &window, 50);
    progress->leaveWindowFree();
    jobProgressType(QStringLiteral("abc"));
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), 5000);
    QTest::qWait(50);
    jobProgressType(QStringLiteral("defghijkl"));
    EXPECT_EQ(typing->text(), QStringLiteral("abcdefghijkl"));
    EXPECT_TRUE(typing->hasFocus());
    EXPECT_FALSE(progress->isActiveWindow());
    progress->end();
  }
  // A window that holds its window takes the keyboard as it comes up: that window waits.
  QPointer<KXJobProgress> holding =
      new KXJobProgress(QStringLiteral("Saving…"), QStringLiteral("Cancel"), 0, &window, 0);
  QTRY_VERIFY_WITH_TIMEOUT(holding->isVisible() && holding->isActiveWindow(), 5000);
  holding->end();
}

// A window that holds its window says so under its label, and is never smaller than what it
// shows: the label, the note, the bar and the whole Cancel button each have their place inside
// it, also when something asks for a smaller window.
TEST(KXJobProgress, ShowsItsWholeContentWithTheHoldNote) {
  QWidget window;
  window.resize(600, 400);
  window.show();
  QPointer<KXJobProgress> progress =
      new KXJobProgress(QStringLiteral("Saving “IMG_0001.jpg”…"), QStringLiteral("Cancel"), 0, &window, 0);
  progress->setHoldNote(QStringLiteral("The window waits until the photo is saved."));
  QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), 5000);
  for (const QSize asked : {QSize(), QSize(175, 75)}) {
    SCOPED_TRACE(asked.isValid() ? "resized smaller" : "as shown");
    if (asked.isValid()) progress->resize(asked);
    QApplication::processEvents();
    auto* cancel = progress->findChild<QPushButton*>();
    auto* note = progress->findChild<QLabel*>(QStringLiteral("holdNote"));
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(progress->labelText(), QStringLiteral("Saving “IMG_0001.jpg”…"));
    EXPECT_EQ(progress->holdNote(), QStringLiteral("The window waits until the photo is saved."));
    const QRect inside = progress->rect();
    QList<QRect> places;
    for (QWidget* child : progress->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (!child->isVisible()) continue;
      EXPECT_TRUE(inside.contains(child->geometry())) << child->metaObject()->className();
      for (const QRect& other : places) EXPECT_FALSE(other.intersects(child->geometry()));
      places << child->geometry();
    }
    EXPECT_EQ(places.size(), 4);
    EXPECT_GE(cancel->height(), cancel->sizeHint().height());
    EXPECT_GE(cancel->width(), cancel->fontMetrics().horizontalAdvance(cancel->text()));
    EXPECT_GE(note->height(), note->heightForWidth(note->width()));
  }
  progress->end();
}

}  // namespace
