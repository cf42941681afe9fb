// The draft scroll view: its knob keeps its size while the extent changes by 10% or less, content
// that fits disables the scroll bar, scroll bar actions, automatic steps and wheel turns reach the
// engine and are announced once per burst, and it lets go of a closing document.

#include "KXNotifications.h"
#include "QNDraftViewFixture.h"

#include "KXScroller.h"
#include "NotificationCenter.h"
#include "QNNotifications.h"
#include "TestEnv.h"

#include <QApplication>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using qnviewtest::DraftViewTest;

// Counts a notification about one object for as long as it lives.
class Counter {
 public:
  Counter(QLatin1StringView name, const void* object) {
    m_token = NotificationCenter::defaultCenter().addObserver(name, object, [this](const Notification&) { ++count; });
  }
  ~Counter() { NotificationCenter::defaultCenter().removeObserver(m_token); }
  int count = 0;

 private:
  NotificationCenter::Token m_token;
};

void Wheel(QWidget* target, QPoint pixels, QPoint angle) {
  QWheelEvent e(QPointF(10, 10), target->mapToGlobal(QPointF(10, 10)), pixels, angle, Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &e);
}

TEST_F(DraftViewTest, KnobKeepsItsSizeWithinTenPercent) {
  QNDocument document;
  QNDraftScrollView sv;
  sv.resize(200, 300);
  sv.setDocument(&document);
  sv.setup(false);
  const QNDraftScrollView::Axis& v = sv.axis(true);
  EXPECT_EQ(v.currentPosition, -1.0);

  sv.setScrollPosition(10, 100, 50, true);
  EXPECT_DOUBLE_EQ(v.knobFraction, 0.5);
  EXPECT_EQ(v.maxForKnob, 100);
  EXPECT_TRUE(v.scroller->isEnabled());
  // The scroll bar shows that proportion.
  const double shown = double(v.scroller->pageStep()) / (v.scroller->maximum() + v.scroller->pageStep());
  EXPECT_NEAR(shown, 0.5, 1e-4);
  EXPECT_NEAR(double(v.scroller->value()) / v.scroller->maximum(), 0.1, 1e-4);

  // 9% more extent: the knob may only grow, so 0.3 of the extent keeps 0.5.
  sv.setScrollPosition(10, 109, 109 * 0.3, true);
  EXPECT_DOUBLE_EQ(v.knobFraction, 0.5);
  EXPECT_EQ(v.maxForKnob, 100);
  // 11% more: sized afresh.
  sv.setScrollPosition(10, 111, 111 * 0.3, true);
  EXPECT_NEAR(v.knobFraction, 0.3, 1e-6);
  EXPECT_EQ(v.maxForKnob, 111);
  EXPECT_NEAR(double(v.scroller->pageStep()) / (v.scroller->maximum() + v.scroller->pageStep()), 0.3, 1e-4);
  // A larger knob within the 10% is taken at once.
  sv.setScrollPosition(10, 115, 115 * 0.6, true);
  EXPECT_NEAR(v.knobFraction, 0.6, 1e-6);
  // After a reset the next sizing starts afresh (a smaller knob within 10% is accepted).
  sv.resetKnobs();
  sv.setScrollPosition(10, 116, 116 * 0.2, true);
  EXPECT_NEAR(v.knobFraction, 0.2, 1e-6);
}

TEST_F(DraftViewTest, ContentThatFitsDisablesTheScrollBar) {
  QNDocument document;
  QNDraftScrollView sv;
  sv.resize(200, 300);
  // Without a document nothing is taken.
  sv.setup(true);
  sv.setScrollPosition(5, 100, 10, true);
  EXPECT_EQ(sv.axis(true).maxPosition, 0);
  sv.setDocument(&document);

  sv.setScrollPosition(20, 100, 10, true);
  EXPECT_EQ(sv.currentPosition(true), 20);
  EXPECT_TRUE(sv.axis(true).scroller->isEnabled());
  // An extent no larger than the visible part: position 0, no knob, disabled.
  sv.setScrollPosition(20, 40, 50, true);
  EXPECT_EQ(sv.currentPosition(true), 0);
  EXPECT_EQ(sv.axis(true).knobFraction, 0);
  EXPECT_EQ(sv.axis(true).maxForKnob, 0);
  EXPECT_FALSE(sv.axis(true).scroller->isEnabled());
  EXPECT_FALSE(sv.axis(true).scroller->hasKnob());
  // A visible part of 0 changes nothing.
  sv.setScrollPosition(3, 500, 0, true);
  EXPECT_EQ(sv.axis(true).maxPosition, 40);

  // Horizontally the limit is the extent less the visible part.
  sv.setScrollPosition(30, 100, 40, false);
  EXPECT_EQ(sv.currentPosition(false), 30);
  EXPECT_TRUE(sv.axis(false).scroller->isEnabled());
  sv.setScrollPosition(90, 100, 40, false);
  EXPECT_EQ(sv.currentPosition(false), 60);
  sv.setScrollPosition(5, 100, 120, false);
  EXPECT_EQ(sv.currentPosition(false), 0);
  EXPECT_FALSE(sv.axis(false).scroller->isEnabled());

  // Both scroll bars: the corner between them is the only non-empty corner.
  EXPECT_EQ(sv.cornerRect(), QRect(200 - QNDraftScrollView::scrollerWidth(), 300 - QNDraftScrollView::scrollerWidth(),
                                   QNDraftScrollView::scrollerWidth(), QNDraftScrollView::scrollerWidth()));

  // A closing document is let go.
  document.documentWillClose();
  EXPECT_EQ(sv.document(), nullptr);
}

TEST_F(DraftViewTest, ScrollingReachesTheEngineAndIsAnnouncedOncePerBurst) {
  BuildHelp(420, 240);
  ASSERT_TRUE(zvtest::waitUntil([&] { return scroll->axis(true).maxPosition > 0; }, 5000));
  Paint();
  const QNDraftScrollView::Axis& v = scroll->axis(true);
  ASSERT_TRUE(v.scroller->isEnabled());
  EXPECT_EQ(pane()->firstCp, document->paneRange(view).location);
  EXPECT_EQ(v.currentPosition, 0);

  Counter done(QNNotification::kScrollDone, static_cast<const QObject*>(view));
  for (int i = 0; i < 5; ++i) scroll->autoScroll(0, true);
  const uint32_t afterFive = pane()->firstCp;
  EXPECT_GT(afterFive, document->paneRange(view).location);
  EXPECT_GT(v.currentPosition, 0);
  EXPECT_EQ(done.count, 0);
  ASSERT_TRUE(zvtest::waitUntil([&] { return done.count > 0; }, 2000));
  QApplication::processEvents();
  EXPECT_EQ(done.count, 1);

  // Directions outside 0..5 do nothing; a move to the current position answers no.
  scroll->autoScroll(6, true);
  scroll->autoScroll(-1, true);
  EXPECT_EQ(pane()->firstCp, afterFive);
  Counter vscroll(KXNotification::kVerticalScroll, static_cast<const QObject*>(view));
  EXPECT_FALSE(scroll->scrollToPosition(true, v.currentPosition));
  scroll->scrollToVertical(v.currentPosition, false, true);
  EXPECT_EQ(vscroll.count, 0);
  scroll->scrollToVertical(1, true, true);
  EXPECT_EQ(vscroll.count, 1);
  scroll->scrollToVertical(-1, true, false);

  // A wheel notch towards the start turns back the desktop's number of lines; more notches
  // reach the top of the text.
  ASSERT_GT(QApplication::wheelScrollLines(), 0);
  Wheel(view, QPoint(), QPoint(0, 120));
  EXPECT_LT(pane()->firstCp, afterFive);
  for (int i = 0; i < 5; ++i) Wheel(view, QPoint(), QPoint(0, 120));
  const uint32_t top = pane()->firstCp;
  Wheel(view, QPoint(), QPoint(0, 120));
  EXPECT_EQ(pane()->firstCp, top);
  EXPECT_EQ(v.currentPosition, double(top - document->paneRange(view).location));

  // A wheel turn of nothing scrolls nothing; half notches add up.
  Wheel(view, QPoint(), QPoint(0, 0));
  EXPECT_EQ(pane()->firstCp, top);
  Wheel(view, QPoint(), QPoint(0, -60));
  const uint32_t afterHalf = pane()->firstCp;
  Wheel(view, QPoint(), QPoint(0, -60));
  EXPECT_GT(pane()->firstCp, afterHalf);

  // Touchpad pixels are gathered into steps the document measures.
  const uint32_t beforePad = pane()->firstCp;
  Wheel(view, QPoint(0, -4), QPoint(0, -30));
  EXPECT_EQ(pane()->firstCp, beforePad);
  for (int i = 0; i < 10; ++i) Wheel(view, QPoint(0, -8), QPoint(0, -60));
  EXPECT_GT(pane()->firstCp, beforePad);

  // The scroll bar's own parts: a page down moves further than a line.
  const uint32_t beforePage = pane()->firstCp;
  scroll->handleVerticalScroll(QNDraftScrollView::kPartIncrementLine);
  const uint32_t line = pane()->firstCp - beforePage;
  scroll->handleVerticalScroll(QNDraftScrollView::kPartIncrementPage);
  EXPECT_GT(pane()->firstCp - beforePage, 2 * line);
  // The knob dragged to the top goes back to the start of the topic.
  v.scroller->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_LE(pane()->firstCp, top);
}

}  // namespace
