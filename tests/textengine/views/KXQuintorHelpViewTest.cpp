// The help window's text view: zooming scales its bounds, its scroll limits span the topic shown,
// the focus reaches its window's controller, and the help font gives the help document's default
// char props.

#include "Defaults.h"
#include "HelpWindowFixture.h"
#include "KXQuintorHelpView.h"
#include "KXQuintorHelpWC.h"
#include "NotificationCenter.h"
#include "QNDocument.h"
#include "QNDraftScrollView.h"
#include "QNNotifications.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QNStyles.h"
#include "QuintorDoc.h"
#include "TestEnv.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

constexpr quint64 kNone = KXQuintorHelpWC::kNotFound;

class HelpViewTest : public helptest::HelpWindowFixture {
 protected:
  // The window as asking for help gives it, resized but neither made active nor settled (unlike
  // openHelp): a test here sees it before the event loop has run.
  static KXQuintorHelpWC* open(quint64 topic) {
    KXQuintorHelpWC::displayHelp(topic);
    KXQuintorHelpWC* wc = KXQuintorHelpWC::applicationHelpController();
    if (wc) wc->window()->resize(900, 640);
    return wc;
  }
};

// A stored zoom is outside data: only 50 to 400 percent count, anything else shows 100 percent.
TEST_F(HelpViewTest, StoredZoomOutsideItsRangeGivesFullSize) {
  const struct {
    QVariant stored;
    double zoom;
  } cases[] = {
      {QVariant(), 1.0},
      {QVariant(0), 1.0},
      {QVariant(49), 1.0},
      {QVariant(50), 0.5},
      {QVariant(150), 1.5},
      {QVariant(400), 4.0},
      {QVariant(401), 1.0},
      {QVariant(-100), 1.0},
      {QVariant(QStringLiteral("abc")), 1.0},
      {QVariant(QStringLiteral("nan")), 1.0},
      {QVariant(QStringLiteral("125")), 1.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.toString().toStdString());
    EXPECT_DOUBLE_EQ(KXQuintorHelpWC::zoomForStoredPercent(c.stored), c.zoom);
  }
  Defaults::standard().setValue(QStringLiteral("kx.helpZoom"), 5000);
  KXQuintorHelpWC* wc = open(2);
  ASSERT_NE(wc, nullptr);
  EXPECT_DOUBLE_EQ(wc->textView()->zoomValue(), 1.0);
  wc->window()->close();
  zvtest::waitUntil([] { return KXQuintorHelpWC::applicationHelpController() == nullptr; }, 3000);
  Defaults::standard().setValue(QStringLiteral("kx.helpZoom"), 200);
  wc = open(2);
  ASSERT_NE(wc, nullptr);
  EXPECT_DOUBLE_EQ(wc->textView()->zoomValue(), 2.0);
  EXPECT_FLOAT_EQ(wc->doc()->paneForView(wc->textView())->scale, 2.0f);
}

// With zoom 2 a 600 x 400 view has bounds of 300 x 200; setting the zoom it has posts nothing;
// the scroll bar spans the topic's cps.
TEST_F(HelpViewTest, ZoomScalesTheBoundsAndTheScrollLimitsSpanTheTopic) {
  KXQuintorHelpWC* wc = open(1);
  ASSERT_NE(wc, nullptr);
  KXQuintorHelpView* view = wc->textView();
  ASSERT_NE(view, nullptr);
  int zoomChanges = 0;
  NotificationCenter::defaultCenter().addObserver(
      QNNotification::kZoomChange, static_cast<QObject*>(view), [&](const Notification&) { ++zoomChanges; }, this);
  view->setZoomValue(2.0);
  EXPECT_EQ(zoomChanges, 1);
  view->setZoomValue(2.0);
  EXPECT_EQ(zoomChanges, 1);
  view->setZoomValue(0);  // no zoom: ignored
  view->setZoomValue(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(zoomChanges, 1);
  EXPECT_DOUBLE_EQ(view->zoomValue(), 2.0);
  view->resize(600, 400);
  EXPECT_EQ(view->bounds().size(), QSizeF(300, 200));
  NotificationCenter::defaultCenter().removeObserversOwnedBy(this);

  view->setZoomValue(1.0);
  wc->window()->show();
  QImage shot = wc->window()->grab().toImage();  // lays the lines out
  view->setScrollLimits();
  const QNRange range = wc->doc()->paneRange(view);
  const QuintorDoc* qd = wc->quintorDoc();
  EXPECT_EQ(range.location, ChapterCp(const_cast<QuintorDoc*>(qd), 1));
  EXPECT_EQ(wc->scrollView()->axis(true).maxPosition, double(range.length) - 1);
  EXPECT_GT(wc->scrollView()->axis(true).visiblePortion, 0);
  EXPECT_EQ(wc->scrollView()->axis(false).maxPosition, 0);
  (void)shot;
}

// The help font gives the help document's default char props; a window without a font, or a
// document shown by another kind of view, keeps 12 points.
TEST_F(HelpViewTest, TheHelpFontIsTheDocumentsDefaultFont) {
  KXQuintorHelpWC* wc = open(0);
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  CharProps props{};
  SetDefaultFont(qd, &props);
  EXPECT_EQ(props.size, 48);  // no help font yet
  g_fontNames->append(QStringLiteral("Zarvo Help Test Face"));
  QFont font(QStringLiteral("Zarvo Help Test Face"));
  font.setPointSizeF(13.5);
  wc->setFont(font);
  SetDefaultFont(qd, &props);
  EXPECT_EQ(props.size, 54);
  EXPECT_EQ(props.font, g_fontNames->size() - 1);

  QuintorDocPtr other(NewQuintorDoc(kObjectDoc));
  QObject plainView;
  ASSERT_TRUE(SetupPane(other.get(), &plainView, 1, 0));
  SetDefaultFont(other.get(), &props);
  EXPECT_EQ(props.font, 0);
  EXPECT_EQ(props.size, 48);
}

// Focus reaches the controller; a click that focuses the view is the focusing click, keyboard
// focus is not.
TEST_F(HelpViewTest, FocusByClickMarksTheInitialClick) {
  KXQuintorHelpWC* wc = open(0);
  ASSERT_NE(wc, nullptr);
  KXQuintorHelpView* view = wc->textView();
  QApplication::setActiveWindow(wc->window());
  ASSERT_TRUE(zvtest::waitUntil([&] { return wc->window()->isActiveWindow(); }, 2000));
  wc->topicList()->setFocus(Qt::OtherFocusReason);
  view->setFocus(Qt::TabFocusReason);
  EXPECT_FALSE(view->initialClick());
  wc->topicList()->setFocus(Qt::OtherFocusReason);
  view->setFocus(Qt::MouseFocusReason);
  EXPECT_TRUE(view->initialClick());
}

// The delayed scroll-limit update of a zoom and the delayed scroll of a jump are dropped with
// their view and window.
TEST_F(HelpViewTest, DelayedWorkIsDroppedWithTheWindow) {
  KXQuintorHelpWC* wc = open(4);
  ASSERT_NE(wc, nullptr);
  wc->textView()->setZoomValue(1.5);  // limits follow after 0.1 s
  wc->jumpToTopic(6, kNone, true);    // the selection is shown after a zero delay
  QPointer<KXQuintorHelpWC> gone(wc);
  wc->window()->close();
  ASSERT_TRUE(zvtest::waitUntil([&] { return gone.isNull(); }, 3000));
  bool later = false;
  QTimer::singleShot(300, [&] { later = true; });
  EXPECT_TRUE(zvtest::waitUntil([&] { return later; }, 3000));
}

}  // namespace
