// The help window as a reader moves through it, judged after the event loop has laid out and
// drawn what it shows: the place left on closing comes back on reopening; Back and Forward, by
// the toolbar or by their keys, show the place they return to; the Navigate and Topic arrows of
// the toolbar are enabled only where they lead somewhere, and an arrow at its end does nothing.

#include "Defaults.h"
#include "KXLogger.h"
#include "KXQuintorHelpTools.h"
#include "KXQuintorHelpView.h"
#include "KXQuintorHelpWC.h"
#include "KXToolbarSegments.h"
#include "KXToolbarView.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QuintorDoc.h"
#include "TestEnv.h"

#include "HelpWindowFixture.h"

#include <QFile>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr quint64 kLastPlace = KXQuintorHelpWC::kNotFound;
const QString kNavigateGuid = QStringLiteral("6C175095-3CEC-4322-93A5-5CDD1013BC3E");
const QString kTopicGuid = QStringLiteral("D14FE854-0640-4542-B35E-428BC171A36B");
// A window small enough that every topic of the help needs scrolling.
const QSize kSmall(700, 360);

class HelpNavigationTest : public helptest::HelpWindowFixture {
 protected:
  static KXToolbarSegments* segments(KXQuintorHelpWC* wc, const QString& guid) {
    KXToolbarView* bar = wc->tools()->toolbar();
    return bar ? qobject_cast<KXToolbarSegments*>(bar->viewForGuid(guid)) : nullptr;
  }
  // A click on a tab of a segmented control, at the tab's middle.
  static void clickTab(KXToolbarSegments* control, int tab) {
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->isVisible());
    const QList<double>& widths = control->tabWidths();
    ASSERT_GT(widths.size(), tab);
    double x = 0;
    for (int k = 0; k < tab; ++k) x += widths[k];
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(int(x + widths[tab] / 2), control->height() / 2));
  }
  // Page Down typed into the text, count times, each allowed to settle.
  static void pageDown(KXQuintorHelpWC* wc, int count) {
    KXQuintorHelpView* view = wc->textView();
    view->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < count; ++i) {
      QTest::keyClick(view, Qt::Key_PageDown);
      EXPECT_TRUE(settle(wc));
    }
  }
  static QImage shown(KXQuintorHelpWC* wc) {
    return wc->textView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  static uint32_t topicStart(KXQuintorHelpWC* wc, quint64 topic) {
    return ChapterCp(wc->quintorDoc(), uint32_t(topic));
  }
};

// A reader scrolls into a topic and closes the window; the place is stored, and the Help menu's
// request (the place last left) shows the same lines again, as drawn. Closing that window again
// keeps the place: opening does not lose it.
TEST_F(HelpNavigationTest, TheHelpReopensWhereItWasLeft) {
  // The lines as drawn, the caret aside: the reopened text has the keys and shows its caret at the
  // place restored, which the scrolled text had left above the view. The keys go to the topics.
  auto linesShown = [](KXQuintorHelpWC* wc) {
    if (auto* list = wc->window()->findChild<QWidget*>(QStringLiteral("topicList"))) list->setFocus();
    EXPECT_TRUE(settle(wc, 50));
    return shown(wc);
  };
  for (const quint64 topic : {1ull, 7ull, 27ull}) {
    SCOPED_TRACE(testing::Message() << "topic " << topic);
    KXQuintorHelpWC* wc = openHelp(topic, kSmall);
    ASSERT_NE(wc, nullptr);
    const uint32_t start = topicStart(wc, topic);
    pageDown(wc, 2);
    const auto [first, limit] = shownCps(wc);
    ASSERT_GT(first, start + 20) << "the topic scrolled";
    ASSERT_LT(first, limit);
    const QImage before = linesShown(wc);
    closeHelp();
    EXPECT_EQ(Defaults::standard().integerValue(QStringLiteral("kx.helpTopic"), -1), qint64(topic));
    EXPECT_EQ(Defaults::standard().integerValue(QStringLiteral("kx.helpPosition"), -1), qint64(first - start));

    wc = openHelp(kLastPlace, kSmall);
    ASSERT_NE(wc, nullptr);
    EXPECT_EQ(wc->currentTopic(), topic);
    EXPECT_EQ(shownCps(wc).first, first);
    EXPECT_EQ(wc->scrollView()->currentPosition(true), double(first - start));
    EXPECT_TRUE(linesShown(wc) == before) << "the reopened window shows other lines";
    closeHelp();
    EXPECT_EQ(Defaults::standard().integerValue(QStringLiteral("kx.helpPosition"), -1), qint64(first - start));
  }
}

// Back and Forward, clicked in the toolbar after the reader scrolled each topic somewhere else:
// each shows the place of its history entry (its start in view; a topic's start from the top of
// the topic), never the scroll offset of the topic left.
TEST_F(HelpNavigationTest, BackAndForwardShowThePlaceTheyReturnTo) {
  KXQuintorHelpWC* wc = openHelp(3, kSmall);
  ASSERT_NE(wc, nullptr);
  KXToolbarSegments* navigate = segments(wc, kNavigateGuid);
  ASSERT_NE(navigate, nullptr);
  // A dialog's request for a bookmark deep in topic 8, then the next topic by its key.
  KXQuintorHelpWC::displayHelp(8, 1);
  ASSERT_TRUE(settle(wc));
  ASSERT_GT(CurrentPane(wc->quintorDoc())->selStart, topicStart(wc, 8) + 200);
  QTest::keyClick(wc->window(), Qt::Key_PageDown, Qt::ControlModifier);
  ASSERT_TRUE(settle(wc));
  ASSERT_EQ(wc->currentTopic(), 9u);
  ASSERT_EQ(wc->history().size(), 3u);

  const struct {
    const char* step;
    int tab;
    quint64 topic;
    size_t entry;
  } steps[] = {{"Back to the bookmark", 0, 8, 1},
               {"Back to a topic's start", 0, 3, 0},
               {"Forward to the bookmark", 1, 8, 1},
               {"Forward to a topic's start", 1, 9, 2},
               {"Back again", 0, 8, 1}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    // The reader moves through the topic shown before the step.
    pageDown(wc, 2);
    clickTab(navigate, s.tab);
    ASSERT_TRUE(settle(wc));
    EXPECT_EQ(wc->currentTopic(), s.topic);
    const DocRange entry = wc->history()[s.entry];
    const auto [first, limit] = shownCps(wc);
    EXPECT_LE(first, entry.cpFirst);
    EXPECT_LT(entry.cpFirst, limit) << "the entry's start is out of view";
    if (entry.cpFirst == topicStart(wc, s.topic)) {
      EXPECT_EQ(wc->scrollView()->currentPosition(true), 0.0);
    }
    const Pane* pane = CurrentPane(wc->quintorDoc());
    EXPECT_EQ(pane->selStart, entry.cpFirst);
    EXPECT_EQ(pane->selEnd, entry.cpLim);
  }
  EXPECT_EQ(beeps, 0);
}

// Back and Forward by their keys, typed while reading the text: Alt+Left and Alt+Right, the back
// and forward keys of the desktop's browsers and help viewers, walk the history as Ctrl+[ and
// Ctrl+] do.
TEST_F(HelpNavigationTest, TheBackAndForwardKeysWalkTheHistory) {
  KXQuintorHelpWC* wc = openHelp(3, kSmall);
  ASSERT_NE(wc, nullptr);
  for (int i = 0; i < 2; ++i) {
    QTest::keyClick(wc->window(), Qt::Key_PageDown, Qt::ControlModifier);
    ASSERT_TRUE(settle(wc));
  }
  ASSERT_EQ(wc->currentTopic(), 5u);
  ASSERT_EQ(wc->history().size(), 3u);
  const struct {
    const char* keys;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    quint64 topic;
  } steps[] = {{"Alt+Left", Qt::Key_Left, Qt::AltModifier, 4},
               {"Alt+Left again", Qt::Key_Left, Qt::AltModifier, 3},
               {"Alt+Right", Qt::Key_Right, Qt::AltModifier, 4},
               {"Ctrl+]", Qt::Key_BracketRight, Qt::ControlModifier, 5},
               {"Alt+Right at the end", Qt::Key_Right, Qt::AltModifier, 5},
               {"Ctrl+[", Qt::Key_BracketLeft, Qt::ControlModifier, 4}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.keys);
    KXQuintorHelpView* view = wc->textView();
    view->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(view, s.key, s.modifiers);
    ASSERT_TRUE(settle(wc));
    EXPECT_EQ(wc->currentTopic(), s.topic);
    const auto [first, limit] = shownCps(wc);
    EXPECT_LE(first, topicStart(wc, s.topic));
    EXPECT_LT(topicStart(wc, s.topic), limit) << "the topic's start is out of view";
  }
}

// The arrows are enabled only where they lead somewhere, as the controls answer and draw them
// after the event loop has run; a click on an arrow at its end does nothing, without a beep.
TEST_F(HelpNavigationTest, TheArrowsAreEnabledOnlyWhereTheyLead) {
  KXQuintorHelpWC* wc = openHelp(0);
  ASSERT_NE(wc, nullptr);
  KXToolbarSegments* navigate = segments(wc, kNavigateGuid);
  KXToolbarSegments* topic = segments(wc, kTopicGuid);
  ASSERT_TRUE(navigate && topic);
  const quint64 last = ChapterCount(wc->quintorDoc()) - 1;

  struct State {
    bool back, forward, up, down;
  };
  auto expectState = [&](const State& want) {
    ASSERT_TRUE(settle(wc));
    EXPECT_EQ(navigate->isTabEnabled(0), want.back);
    EXPECT_EQ(navigate->isTabEnabled(1), want.forward);
    EXPECT_EQ(topic->isTabEnabled(0), want.up);
    EXPECT_EQ(topic->isTabEnabled(1), want.down);
  };
  const struct {
    const char* step;
    KXToolbarSegments* control;
    int tab;
    quint64 topicAfter;
    State state;
  } steps[] = {
      {"opened at the first topic", nullptr, 0, 0, {false, false, false, true}},
      {"up at the first topic", topic, 0, 0, {false, false, false, true}},
      {"back with one entry", navigate, 0, 0, {false, false, false, true}},
      {"down", topic, 1, 1, {true, false, true, true}},
      {"back", navigate, 0, 0, {false, true, false, true}},
      {"forward", navigate, 1, 1, {true, false, true, true}},
      {"forward at the newest entry", navigate, 1, 1, {true, false, true, true}},
      {"up", topic, 0, 0, {true, false, false, true}},
  };
  QImage bothEnabled;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    if (s.control) clickTab(s.control, s.tab);
    expectState(s.state);
    EXPECT_EQ(wc->currentTopic(), s.topicAfter);
    if (s.state.up && s.state.down) bothEnabled = topic->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // The last topic: down leads nowhere.
  KXQuintorHelpWC::displayHelp(last);
  expectState({true, false, true, false});
  clickTab(topic, 1);
  expectState({true, false, true, false});
  EXPECT_EQ(wc->currentTopic(), last);
  EXPECT_EQ(beeps, 0);

  // As drawn: the up arrow looks as it did with both enabled, the disabled down arrow does not.
  const QImage downDisabled = topic->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(downDisabled.size(), bothEnabled.size());
  const QList<double>& widths = topic->tabWidths();
  ASSERT_EQ(widths.size(), 2);
  const int split = int(widths[0]);
  const int h = downDisabled.height();
  EXPECT_EQ(downDisabled.copy(0, 0, split - 1, h), bothEnabled.copy(0, 0, split - 1, h));
  EXPECT_NE(downDisabled.copy(split + 1, 0, downDisabled.width() - split - 1, h),
            bothEnabled.copy(split + 1, 0, bothEnabled.width() - split - 1, h));
}

// Shift+Page Down grows the selection a page at a time with its end in view: the reader sees
// where it ends. Once the end of the topic is selected, a press extends nothing and leaves the
// view where it is.
TEST_F(HelpNavigationTest, PagingTheSelectionKeepsItsEndInView) {
  KXQuintorHelpWC* wc = openHelp(5, kSmall);
  ASSERT_NE(wc, nullptr);
  KXQuintorHelpView* view = wc->textView();
  view->setFocus(Qt::OtherFocusReason);
  const Pane* pane = CurrentPane(wc->quintorDoc());
  ASSERT_EQ(pane->selStart, pane->selEnd);
  const uint32_t start = pane->selStart;
  uint32_t end = pane->selEnd;
  int presses = 0;
  int still = 0;  // presses that extended nothing
  for (; presses < 30 && still < 2; ++presses) {
    const auto before = shownCps(wc);
    const QImage image = shown(wc);
    QTest::keyClick(view, Qt::Key_PageDown, Qt::ShiftModifier);
    ASSERT_TRUE(settle(wc));
    EXPECT_EQ(pane->selStart, start);
    if (pane->selEnd == end) {
      ++still;
      EXPECT_EQ(shownCps(wc), before) << "press " << presses << " extended nothing but moved the view";
      EXPECT_TRUE(shown(wc) == image) << "press " << presses << " extended nothing but moved the view";
      continue;
    }
    EXPECT_GT(pane->selEnd, end);
    end = pane->selEnd;
    const auto [first, limit] = shownCps(wc);
    EXPECT_TRUE(first <= end - 1 && end - 1 < limit)
        << "press " << presses << ": the end " << end << " is off the lines shown " << first << "-" << limit;
  }
  EXPECT_GE(presses, 4) << "the topic takes more than one page";
  EXPECT_EQ(still, 2);
}

// The help opened at twice the size at the place a reader left in a topic lays its lines out at
// the view's size: it shows that place, and the log holds no line that found no room.
TEST_F(HelpNavigationTest, OpeningZoomedAtAStoredPlaceLaysOutAtTheViewsSize) {
  KXLogger::sharedInstance().shutDown();
  QFile::remove(KXLogger::logFilePath());
  Defaults::standard().setValue(QStringLiteral("kx.helpZoom"), 200);
  for (const quint64 topic : {3ull, 9ull, 26ull}) {
    SCOPED_TRACE(testing::Message() << "topic " << topic);
    KXQuintorHelpWC* wc = openHelp(topic, kSmall);
    ASSERT_NE(wc, nullptr);
    ASSERT_EQ(wc->textView()->zoomValue(), 2.0);
    pageDown(wc, 2);
    const uint32_t first = shownCps(wc).first;
    ASSERT_GT(first, topicStart(wc, topic) + 20) << "the topic scrolled";
    closeHelp();

    wc = openHelp(kLastPlace, kSmall);
    ASSERT_NE(wc, nullptr);
    EXPECT_EQ(wc->currentTopic(), topic);
    EXPECT_EQ(shownCps(wc).first, first);
    closeHelp();
  }
  const QString log = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()));
  EXPECT_FALSE(log.contains(QLatin1String("Nothing fit"))) << log.toStdString();
}

}  // namespace
