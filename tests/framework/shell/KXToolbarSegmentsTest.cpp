/*
 * Tests the segmented toolbar control: how a width is split among tabs, hit testing, the three
 * selection styles, the per-tab enable mask, what happens when the delegate goes away, and
 * drawing. A fake delegate supplies one face per tab and records every callback it gets. A rig
 * builds the control, sets its delegate, select style and endcaps, then calls awakeFromNib and
 * layoutTabs before any click. Clicks land at a tab's centre, found by summing tabWidths, and
 * tests read the outcome from the control's accessors and the delegate's vectors.
 */
#include "KXKernel.h"
#include "KXToolbarSegments.h"
#include "NotificationCenter.h"

#include <QImage>
#include <QMouseEvent>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

namespace {

// Each call to tabsForSegments returns faces and bumps asked. Every tabWasSelected index goes into
// selected, and repeat selections go into same only while takesSame holds.
class FakeSegmentsDelegate : public QObject, public KXToolbarSegmentsDelegate {
 public:
  QVariantList faces;
  // When false, sameTabWasSelected records nothing and returns false; the single-selection test
  // then expects no tabWasSelected call for the repeat either.
  bool takesSame = true;
  std::vector<unsigned> selected;
  std::vector<unsigned> same;
  int asked = 0;
  QVariantList tabsForSegments(KXToolbarSegments*) override {
    ++asked;
    return faces;
  }
  void tabWasSelected(unsigned tab, KXToolbarSegments*) override { selected.push_back(tab); }
  bool sameTabWasSelected(unsigned tab, KXToolbarSegments*) override {
    if (!takesSame) return false;
    same.push_back(tab);
    return true;
  }
};

struct SegmentsRig {
  FakeSegmentsDelegate delegate;
  std::unique_ptr<KXToolbarSegments> control;
  // Faces are the strings "0", "1" and so on, so the tab count equals tabs. layoutTabs runs last
  // so tabWidths is filled before centre reads it; at the default 200 by 19 three tabs get {66,
  // 69, 65}.
  SegmentsRig(int tabs, unsigned style, bool round = false, int w = 200, int h = 19) {
    for (int k = 0; k < tabs; ++k) delegate.faces.append(QString::number(k));
    control = std::make_unique<KXToolbarSegments>();
    control->resize(w, h);
    control->setDelegate(&delegate);
    control->setSelectStyle(style);
    control->setRoundEndcaps(round);
    control->awakeFromNib();
    control->layoutTabs();
  }
  // The middle of tab k.
  QPoint centre(int k) const {
    double x = 0;
    // Sums the widths of the tabs before k. For k = 1 with {66, 69, 65}: x = 66, plus 69 / 2 gives
    // 100.5, truncated to 100, and y = 19 / 2 = 9.
    for (int j = 0; j < k; ++j) x += control->tabWidths()[j];
    return QPoint(int(x + control->tabWidths()[k] / 2), control->height() / 2);
  }
  // Press and release both happen at the same point, so they always fall on the same tab.
  void click(int k) { QTest::mouseClick(control.get(), Qt::LeftButton, {}, centre(k)); }
};

// Each case checks the endcap written through the last argument as well as the widths. At height
// 19, round endcaps raise the endcap from 5 to 9 and shift how the width is split.
TEST(KXToolbarSegments, TabWidthsFromTheSizeAndEnds) {
  struct Case {
    double w, h;
    int n;
    bool round;
    double extra;
    double endcap;
    std::vector<double> widths;
  };
  const Case cases[] = {
      {200, 19, 3, false, 0, 5, {66, 69, 65}},  {200, 19, 3, true, 0, 9, {68, 66, 66}},
      {61, 19, 2, false, 0, 5, {31, 30}},  // the help window's two-tab controls
      {120, 19, 1, false, 0, 5, {120}},         {200, 19, 0, false, 0, 5, {}},
      {200, 19, 3, false, 20, 5, {60, 82, 58}},  // A = 136, B = 45, R = 1; the middle gets X
  };
  for (const Case& c : cases) {
    // Starting at -1 makes the check fail if TabWidths never writes the endcap.
    double e = -1;
    const QList<double> widths = KXToolbarSegments::TabWidths(c.w, c.h, c.n, c.round, c.extra, &e);
    EXPECT_EQ(e, c.endcap) << c.w << " " << c.n;
    EXPECT_EQ(std::vector<double>(widths.begin(), widths.end()), c.widths) << c.w << " " << c.n << " " << c.round;
    // The sum is only checked when there are tabs, because an empty list sums to 0 rather than w.
    if (c.n > 0) {
      EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0.0), c.w);
    }
  }
}

// An extra of 50 is more than any of these widths can hold across four tabs. The split must still
// give four entries with none below zero, and a null endcap pointer is accepted.
TEST(KXToolbarSegments, ANarrowControlGetsNoNegativeWidths) {
  for (int w : {0, 10, 30, 40}) {
    const QList<double> widths = KXToolbarSegments::TabWidths(w, 19, 4, false, 50, nullptr);
    ASSERT_EQ(widths.size(), 4);
    for (double width : widths) EXPECT_GE(width, 0) << w;
  }
}

TEST(KXToolbarSegments, HitTestingGivesNoTabBesideTheControl) {
  SegmentsRig rig(3, 1);
  ASSERT_EQ(rig.control->tabWidths(), (QList<double>{66, 69, 65}));
  struct Case {
    QPointF point;
    std::int64_t tab;
  };
  // With edges at 66 and 135, each tab takes its left edge. x = 200, the right edge, still hits
  // the last tab, while 201 gives -1. y = 19, the height, counts as inside, while -1 and 20 do
  // not.
  const Case cases[] = {
      {{0, 5}, 0},   {{65.9, 5}, 0}, {{66, 5}, 1},   {{134.9, 5}, 1}, {{135, 5}, 2},   {{200, 5}, 2},
      {{-1, 5}, -1}, {{-50, 5}, -1}, {{201, 5}, -1}, {{100, -1}, -1}, {{100, 20}, -1}, {{100, 19}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(rig.control->tabFromPoint(c.point), c.tab) << c.point.x() << "," << c.point.y();
  // A single tab covers the whole width, so any x inside the control gives tab 0.
  SegmentsRig single(1, 1);
  EXPECT_EQ(single.control->tabFromPoint({150, 5}), 0);
  EXPECT_EQ(single.control->tabFromPoint({-3, 5}), -1);
}

// Style 1 keeps one selected tab. A second click on it goes to sameTabWasSelected and not
// tabWasSelected. Once a click finishes, no press is left. Disabling the whole control makes
// isTabSelected false even though tab 1 stays stored.
TEST(KXToolbarSegments, SingleSelectionReportsNewTabsAndRepeatsOnlyToDelegatesThatTakeThem) {
  SegmentsRig rig(3, 1);
  rig.click(1);
  EXPECT_EQ(rig.delegate.selected, std::vector<unsigned>{1});
  EXPECT_EQ(rig.control->selectedTab(), 1);
  EXPECT_TRUE(rig.control->isTabSelected(1));
  rig.click(1);
  EXPECT_EQ(rig.delegate.selected, std::vector<unsigned>{1});
  EXPECT_EQ(rig.delegate.same, std::vector<unsigned>{1});
  rig.delegate.takesSame = false;
  rig.click(1);
  EXPECT_EQ(rig.delegate.selected, std::vector<unsigned>{1});
  EXPECT_EQ(rig.delegate.same, std::vector<unsigned>{1});
  EXPECT_EQ(rig.control->pressedTab(), -1);
  EXPECT_FALSE(rig.control->isPressed());
  rig.control->setControlEnabled(false);
  EXPECT_FALSE(rig.control->isTabSelected(1));
}

// Style 0 reports every click but keeps no selection. Style 2 toggles each tab on its own and
// reports every click, including the one that deselects tab 0. reloadTabs drops the selection and
// leaves tabs() empty.
TEST(KXToolbarSegments, MomentaryAndMultipleStyles) {
  SegmentsRig momentary(2, 0);
  momentary.click(1);
  momentary.click(0);
  EXPECT_EQ(momentary.delegate.selected, (std::vector<unsigned>{1, 0}));
  EXPECT_EQ(momentary.control->selectedTab(), -1);
  EXPECT_FALSE(momentary.control->isTabSelected(0));

  SegmentsRig multiple(3, 2);
  multiple.click(0);
  multiple.click(2);
  EXPECT_TRUE(multiple.control->isTabSelected(0));
  EXPECT_FALSE(multiple.control->isTabSelected(1));
  EXPECT_TRUE(multiple.control->isTabSelected(2));
  multiple.click(0);
  EXPECT_FALSE(multiple.control->isTabSelected(0));
  EXPECT_EQ(multiple.delegate.selected, (std::vector<unsigned>{0, 2, 0}));
  multiple.control->reloadTabs();
  EXPECT_FALSE(multiple.control->isTabSelected(2));
  EXPECT_TRUE(multiple.control->tabs().isEmpty());
}

TEST(KXToolbarSegments, PressesReleasedElsewhereOrOnDisabledTabsReportNothing) {
  SegmentsRig rig(3, 1);
  // Pressed on tab 0, released on tab 2: nothing.
  QTest::mousePress(rig.control.get(), Qt::LeftButton, {}, rig.centre(0));
  EXPECT_TRUE(rig.control->isPressed());
  // The move is sent directly with the left button held in the buttons mask, so the control treats
  // it as a drag onto tab 2; a press moved onto another tab no longer counts as pressed.
  QMouseEvent move(QEvent::MouseMove, QPointF(rig.centre(2)), rig.control->mapToGlobal(QPointF(rig.centre(2))),
                   Qt::NoButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(rig.control.get(), &move);
  EXPECT_FALSE(rig.control->isPressed());
  QTest::mouseRelease(rig.control.get(), Qt::LeftButton, {}, rig.centre(2));
  // Pressed on tab 0 and dragged off to the left of the control: nothing (it used to be the last tab).
  QTest::mousePress(rig.control.get(), Qt::LeftButton, {}, rig.centre(0));
  // Dragging to x -20 leaves the control, where tabFromPoint gives -1, so the release there
  // reports nothing.
  QMouseEvent left(QEvent::MouseMove, QPointF(-20, 9), rig.control->mapToGlobal(QPointF(-20, 9)), Qt::NoButton,
                   Qt::LeftButton, {});
  QCoreApplication::sendEvent(rig.control.get(), &left);
  QTest::mouseRelease(rig.control.get(), Qt::LeftButton, {}, QPoint(-20, 9));
  EXPECT_TRUE(rig.delegate.selected.empty());

  // Disabling only tab 1 blocks clicks on it. Disabling the whole control then blocks tab 0 as
  // well.
  rig.control->setEnabled(false, 1);
  EXPECT_FALSE(rig.control->isTabEnabled(1));
  rig.click(1);
  EXPECT_TRUE(rig.delegate.selected.empty());
  rig.control->setControlEnabled(false);
  rig.click(0);
  EXPECT_TRUE(rig.delegate.selected.empty());
}

// The enable state lives in a mask of 32 bits. Indices 32 and above are ignored: disabling them
// changes nothing, and they always read as enabled. Bit 31 is the last one honoured, and clearing
// it leaves bit 30 alone.
TEST(KXToolbarSegments, EnableBitsPastTheMaskAreIgnored) {
  SegmentsRig rig(3, 0);
  for (unsigned tab : {32u, 40u, 63u, 64u, 200u, 4000000000u}) {
    rig.control->setEnabled(false, tab);
    EXPECT_TRUE(rig.control->isTabEnabled(tab)) << tab;
  }
  for (unsigned tab = 0; tab < 32; ++tab) EXPECT_TRUE(rig.control->isTabEnabled(tab)) << tab;
  rig.control->setEnabled(false, 31);
  EXPECT_FALSE(rig.control->isTabEnabled(31));
  EXPECT_TRUE(rig.control->isTabEnabled(30));
}

// Destroying the delegate clears the control's pointer to it. A click at x 80 in a 100-wide,
// two-tab control lands on tab 1 and still selects it with no one to tell. Posting the detach
// notification with a delegate as its object clears that delegate too.
TEST(KXToolbarSegments, ADelegateThatGoesAwayIsForgotten) {
  auto delegate = std::make_unique<FakeSegmentsDelegate>();
  delegate->faces = {QStringLiteral("a"), QStringLiteral("b")};
  KXToolbarSegments control;
  control.resize(100, 19);
  control.setDelegate(delegate.get());
  control.setSelectStyle(1);
  control.awakeFromNib();
  control.layoutTabs();
  delegate.reset();
  EXPECT_EQ(control.delegate(), nullptr);
  QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(80, 9));  // no delegate to tell: no crash
  EXPECT_EQ(control.selectedTab(), 1);

  FakeSegmentsDelegate other;
  control.setDelegate(&other);
  NotificationCenter::defaultCenter().post(KXToolbarSegments::kDetachNotification, &other);
  EXPECT_EQ(control.delegate(), nullptr);
}

// A selectTab beyond the tab count gives -1. After one face is removed and the tabs reloaded, a
// stored selection of 1 is dropped by layoutTabs, since only tab 0 is left.
TEST(KXToolbarSegments, SelectTabOutOfRangeSelectsNone) {
  SegmentsRig rig(2, 1);
  rig.control->selectTab(1);
  EXPECT_EQ(rig.control->selectedTab(), 1);
  rig.control->selectTab(7);
  EXPECT_EQ(rig.control->selectedTab(), -1);
  rig.control->selectTab(1);
  rig.delegate.faces.removeLast();  // one tab left: a stored selection past it is dropped
  rig.control->reloadTabs();
  rig.control->selectTab(1);
  rig.control->layoutTabs();
  EXPECT_EQ(rig.control->selectedTab(), -1);
}

TEST(KXToolbarSegments, ASelectedSingleTabIsFilledAcrossTheWholeControl) {
  // One tab with round endcaps, 120 wide. The sample points at x 6 and 113 lie inside the endcaps,
  // which are 9 wide at height 19. When selected, the ends and the middle share one fill that
  // differs from the palette's Button colour.
  SegmentsRig rig(1, 1, true, 120, 19);
  rig.control->selectTab(0);
  rig.control->show();
  rig.control->activateWindow();
  const QImage shot = rig.control->grab().toImage();
  const QColor inLeftEnd(shot.pixel(6, 9)), inMiddle(shot.pixel(30, 14)), inRightEnd(shot.pixel(113, 9));
  EXPECT_EQ(inLeftEnd, inRightEnd);
  EXPECT_EQ(inLeftEnd, inMiddle);
  EXPECT_NE(inLeftEnd, rig.control->palette().color(QPalette::Button));
  // Unselected, the same points show the control colour.
  rig.control->selectTab(-1);
  const QImage plain = rig.control->grab().toImage();
  EXPECT_EQ(QColor(plain.pixel(30, 14)), rig.control->palette().color(QPalette::Button));
}

// An 8 by 8 image with a black square from 2 to 5. In the dark copy, opaque pixels take the given
// colour and transparent ones stay transparent.
TEST(KXToolbarSegments, DarkTemplateCopiesKeepTheShapeInTheTextColour) {
  QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter(&image).fillRect(QRect(2, 2, 4, 4), Qt::black);
  const QImage dark = KXToolbarSegments::DarkTemplateCopy(image, QColor(230, 230, 230));
  EXPECT_EQ(QColor::fromRgba(dark.pixel(3, 3)), QColor(230, 230, 230));
  EXPECT_EQ(qAlpha(dark.pixel(0, 0)), 0);
  // A second call with another colour returns the same image data, so the copy made for the first
  // colour is kept for this source image.
  EXPECT_EQ(KXToolbarSegments::DarkTemplateCopy(image, QColor(1, 2, 3)).cacheKey(), dark.cacheKey());
}

}  // namespace
