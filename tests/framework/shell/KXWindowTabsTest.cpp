/*
 * Tests for the window tab strip, driven through a delegate that records every call the strip
 * makes to it. Each test fills a TabSource and loads a strip through loadStrip. It then acts on
 * the strip by direct calls, synthetic mouse events or, in DropStrip, the exposed drag handlers.
 * Finally it checks both the strip's layout and state queries and the lists the delegate recorded.
 * The drawing test changes the global g_darkMode and puts the saved value back at its end.
 */
#include "KXKernel.h"
#include "KXWindowTabs.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A delegate with a list of named tabs that records what the strip tells it.
class TabSource : public KXWindowTabsDelegate {
 public:
  // One tab as the delegate reports it: right puts it among the flush-right tabs, and a tab that
  // is not visible is left out of the strip's indexes.
  struct Tab {
    QString id, name;
    bool right = false;
    bool visible = true;
  };
  QList<Tab> tabs;
  double width = 200;
  bool draggable = true;
  bool closable = true;
  // Identifiers in the order the strip passed them, so a test can check both which calls came and
  // how many.
  QStringList selected, closed, doubleClicked, dropped;
  QList<std::pair<QString, qint64>> dragged;

  qint64 numberOfTabsInTabView(KXWindowTabs*) override { return tabs.size(); }
  QString identifierOfTabAtIndex(KXWindowTabs*, qint64 i) override { return tabs.at(i).id; }
  QString nameOfTab(KXWindowTabs*, const QString& id) override { return find(id).name; }
  void selectTab(KXWindowTabs*, const QString& id) override { selected << id; }
  bool canCloseTab(KXWindowTabs*, const QString&) override { return closable; }
  void closeTab(KXWindowTabs*, const QString& id) override { closed << id; }
  bool isTabVisible(KXWindowTabs*, const QString& id) override { return find(id).visible; }
  bool isTabFlushRight(KXWindowTabs*, const QString& id) override { return find(id).right; }
  bool canDragTabsInTabView(KXWindowTabs*) override { return draggable; }
  void didDragTab(KXWindowTabs*, const QString& id, qint64 position) override { dragged.append({id, position}); }
  QStringList typesForDragIntoTabView(KXWindowTabs*) override { return {QStringLiteral("text/plain")}; }
  // Text is accepted on every tab but t0, which gives the drop test one target that takes the drop
  // and one that refuses it.
  bool canDragPasteboard(KXWindowTabs*, const QMimeData* data, const QString& id) override {
    return data->hasText() && id != QStringLiteral("t0");
  }
  bool didDragPasteboard(KXWindowTabs*, const QMimeData* data, const QString& id) override {
    dropped << id + QLatin1Char(':') + data->text();
    return true;
  }
  double tabWidthInTabView(KXWindowTabs*) override { return width; }
  void doubleClickedTab(KXWindowTabs*, const QString& id) override { doubleClicked << id; }

  // An unknown identifier gets a default Tab: empty name, visible, not flush right.
  Tab find(const QString& id) const {
    for (const Tab& t : tabs)
      if (t.id == id) return t;
    return {};
  }
  // Numbering continues from the current count, so add(3) on an empty source gives t0 to t2 named
  // "Tab 0" to "Tab 2".
  void add(int n) {
    for (int i = 0; i < n; ++i)
      tabs.append({QStringLiteral("t%1").arg(tabs.size()), QStringLiteral("Tab %1").arg(tabs.size())});
  }
};

// Qt hands drag events only to a drop site that a real drag entered (offscreen has none): the
// handlers are reached directly.
class DropStrip : public KXWindowTabs {
 public:
  using KXWindowTabs::dragMoveEvent;
  using KXWindowTabs::dropEvent;
};

// The strip at the width, showing the source's tabs.
void loadStrip(KXWindowTabs& strip, TabSource& source, int width) {
  // The size comes before the reload, so the layout made while reloading uses this width.
  strip.resize(width, KXWindowTabs::kHeight);
  strip.setDelegate(&source);
  strip.reloadTabs();
}

QPointF tabCentre(const KXWindowTabs& strip, qint64 i) { return strip.rectForTab(i).center(); }

void press(KXWindowTabs& strip, QPointF at) { QTest::mousePress(&strip, Qt::LeftButton, {}, at.toPoint()); }
// Built by hand so the held buttons can be given: Qt::NoButton makes a hover, Qt::LeftButton a
// drag after a press.
void moveTo(KXWindowTabs& strip, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton) {
  QMouseEvent move(QEvent::MouseMove, at, strip.mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(&strip, &move);
}
void release(KXWindowTabs& strip, QPointF at) { QTest::mouseRelease(&strip, Qt::LeftButton, {}, at.toPoint()); }

}  // namespace

// Layout table: how many tabs are laid out from the left, which go to the overflow menu, and the
// right-aligned ones.
TEST(KXWindowTabs, LayoutFitsTabsAndSendsTheRestToTheOverflow) {
  struct Case {
    const char* name;
    int width;
    double tabWidth;
    int tabs;
    int rightAligned;  // the last n tabs
    qint64 lastLeft, firstOverflow, firstRight;
    bool overflowShown;
  };
  // With a 500 strip, 10 + n × tabWidth must stay within 458. Three 200 tabs need 610, so tab 2
  // overflows, while four 100 tabs need 410 and all fit. The fields after the case's counts are
  // lastLeft, firstOverflow and firstRight, with -1 for none.
  const Case cases[] = {
      {"two fit in 500 (10 + 2 x 200 <= 458)", 500, 200, 2, 0, 1, -1, -1, false},
      {"the third goes to the overflow", 500, 200, 3, 0, 1, 2, -1, true},
      {"five: three in the overflow", 500, 200, 5, 0, 1, 2, -1, true},
      {"all right-aligned", 500, 200, 2, 2, -1, -1, 0, false},
      {"one right, one left", 500, 200, 2, 1, 0, -1, 1, false},
      {"a zero width counts as 200", 500, 0, 3, 0, 1, 2, -1, true},
      {"a negative width counts as 200", 500, -50, 2, 0, 1, -1, -1, false},
      {"narrow tabs", 500, 100, 4, 0, 3, -1, -1, false},
      {"no tabs", 500, 200, 0, 0, -1, -1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TabSource source;
    source.width = c.tabWidth;
    source.add(c.tabs);
    // Marks the last rightAligned tabs as flush right, counting back from the end.
    for (int i = 0; i < c.rightAligned; ++i) source.tabs[source.tabs.size() - 1 - i].right = true;
    KXWindowTabs strip;
    loadStrip(strip, source, c.width);
    // A tab width of zero or less falls back to 200, which is why the zero-width case lays out
    // like the 200 cases.
    EXPECT_EQ(strip.tabWidth(), c.tabWidth > 0 ? c.tabWidth : 200);
    EXPECT_EQ(strip.lastLeftTab(), c.lastLeft);
    EXPECT_EQ(strip.firstOverflowTab(), c.firstOverflow);
    EXPECT_EQ(strip.firstRightTab(), c.firstRight);
    EXPECT_EQ(!strip.overflowButton()->isHidden(), c.overflowShown);
    if (c.firstOverflow >= 0) {
      const QList<QAction*> items = strip.overflowMenu()->actions();
      // One menu item per tab from the first overflowed one to the end: five tabs overflowing from
      // 2 give three items.
      ASSERT_EQ(items.size(), c.tabs - c.firstOverflow);
      EXPECT_EQ(items.first()->text(), QStringLiteral("Tab %1").arg(c.firstOverflow));
      // An overflowed tab has no rectangle on the strip and position -1.
      EXPECT_TRUE(strip.rectForTab(c.firstOverflow).isEmpty());
      EXPECT_EQ(strip.positionForTab(c.firstOverflow), -1);
    }
    if (c.lastLeft >= 0) {
      EXPECT_EQ(strip.rectForTab(0), QRectF(10, 0, strip.tabWidth(), KXWindowTabs::kHeight));
    }
    // Checked only with a single right tab, which is the one nearest the right edge: 500 − 10 − 32
    // − 200 gives 258.
    if (c.firstRight >= 0 && c.rightAligned == 1) {
      EXPECT_EQ(strip.positionForTab(c.firstRight), c.width - 10 - 32 - strip.tabWidth());
    }
  }
}

TEST(KXWindowTabs, HiddenTabsAreLeftOutAndSelectionIndexesAreChecked) {
  TabSource source;
  source.add(3);
  source.tabs[1].visible = false;
  KXWindowTabs strip;
  loadStrip(strip, source, 900);
  // The hidden t1 is skipped, so the strip's index 1 is t2.
  ASSERT_EQ(strip.count(), 2);
  EXPECT_EQ(strip.identifierAt(1), QStringLiteral("t2"));
  EXPECT_EQ(strip.selectedTab(), QStringLiteral("t0"));
  strip.selectTab(QStringLiteral("t2"));
  EXPECT_EQ(strip.currentTab(), 1);
  // Indexes from an old list select nothing and tell the delegate nothing.
  strip.selectTabIndex(5);
  strip.selectTabIndex(-3);
  strip.selectFromOverflow(7);
  EXPECT_EQ(strip.currentTab(), 1);
  // Selecting by identifier above also told the delegate nothing.
  EXPECT_TRUE(source.selected.isEmpty());
  strip.reloadTabsWithoutSwitching();
  EXPECT_EQ(strip.currentTab(), 1);
  // Removing t2, the current tab, leaves only t0, and the current index falls to 0.
  source.tabs.removeLast();
  strip.reloadTabsWithoutSwitching();
  EXPECT_EQ(strip.currentTab(), 0);
  // x = 5 lies in the margin before the first tab, which starts at 10.
  EXPECT_EQ(strip.tabForPoint(QPointF(5, 10)), -1);
  EXPECT_EQ(strip.tabForPoint(QPointF(15, 10)), 0);
}

TEST(KXWindowTabs, OverflowMenuSelectsAndMarksTheCurrentTab) {
  TabSource source;
  source.add(4);
  KXWindowTabs strip;
  loadStrip(strip, source, 500);
  QList<QAction*> items = strip.overflowMenu()->actions();
  ASSERT_EQ(items.size(), 2);
  // Four tabs at 500 overflow from tab 2, so the second item is tab 3.
  items.at(1)->trigger();
  EXPECT_EQ(strip.currentTab(), 3);
  EXPECT_EQ(source.selected, QStringList{QStringLiteral("t3")});
  EXPECT_TRUE(items.at(1)->isChecked());
  strip.selectTabIndex(0);
  EXPECT_FALSE(items.at(1)->isChecked());
  // Widening the strip brings the tabs out of the overflow.
  strip.resize(1000, KXWindowTabs::kHeight);
  // The layout is redone by hand after the resize.
  strip.layoutTabs();
  EXPECT_EQ(strip.firstOverflowTab(), -1);
  EXPECT_TRUE(strip.overflowButton()->isHidden());
  EXPECT_EQ(strip.lastLeftTab(), 3);
}

TEST(KXWindowTabs, ClicksSelectCloseAndDoubleClick) {
  TabSource source;
  source.add(3);
  // Without dragging a press needs no wait for release, so a click selects as in the strip with
  // one tab below.
  source.draggable = false;
  KXWindowTabs strip;
  loadStrip(strip, source, 900);

  QTest::mouseClick(&strip, Qt::LeftButton, {}, tabCentre(strip, 2).toPoint());
  EXPECT_EQ(strip.currentTab(), 2);
  EXPECT_EQ(source.selected, QStringList{QStringLiteral("t2")});

  // The close button: pressing, moving out and releasing closes nothing.
  const QPointF button = KXWindowTabs::closeButtonRect(strip.rectForTab(1)).center();
  press(strip, button);
  EXPECT_EQ(strip.dragState(), KXWindowTabs::kCloseHeld);
  moveTo(strip, button + QPointF(40, 0));
  release(strip, button + QPointF(40, 0));
  EXPECT_TRUE(source.closed.isEmpty());
  EXPECT_EQ(strip.dragState(), KXWindowTabs::kIdle);
  // Pressing and releasing inside closes that tab, without selecting it.
  press(strip, button);
  release(strip, button);
  EXPECT_EQ(source.closed, QStringList{QStringLiteral("t1")});
  EXPECT_EQ(strip.currentTab(), 2);

  // A tab that may not close has no button: the press selects it.
  source.closable = false;
  // Clicks where the close button would be; with closing refused the click selects tab 0 instead.
  QTest::mouseClick(&strip, Qt::LeftButton, {}, KXWindowTabs::closeButtonRect(strip.rectForTab(0)).center().toPoint());
  // Still only the t1 closed earlier.
  EXPECT_EQ(source.closed.size(), 1);
  EXPECT_EQ(strip.currentTab(), 0);

  QTest::mouseDClick(&strip, Qt::LeftButton, {}, tabCentre(strip, 0).toPoint());
  EXPECT_EQ(source.doubleClicked, QStringList{QStringLiteral("t0")});
}

TEST(KXWindowTabs, HoverShowsTheCloseButtonAndLongNamesGetToolTips) {
  TabSource source;
  source.add(2);
  source.tabs[1].name = QStringLiteral("A library with a name far too long to be shown whole on one tab");
  KXWindowTabs strip;
  loadStrip(strip, source, 900);
  moveTo(strip, tabCentre(strip, 1), Qt::NoButton);
  EXPECT_EQ(strip.hoverTab(), 1);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&strip, &leave);
  // Leaving the strip clears the hover.
  EXPECT_EQ(strip.hoverTab(), -1);
  source.closable = false;
  moveTo(strip, tabCentre(strip, 1), Qt::NoButton);
  // A tab that cannot close gets no hover.
  EXPECT_EQ(strip.hoverTab(), -1);

  // Only a name too long for its tab gets a tool tip; the short "Tab 0" and the margin get none.
  EXPECT_EQ(strip.toolTipAt(tabCentre(strip, 1)), source.tabs[1].name);
  EXPECT_TRUE(strip.toolTipAt(tabCentre(strip, 0)).isEmpty());
  EXPECT_TRUE(strip.toolTipAt(QPointF(5, 10)).isEmpty());
}

// Press, move and release: the tab follows the mouse and lands at the index under it.
TEST(KXWindowTabs, DraggingATabReordersIt) {
  TabSource source;
  source.add(3);
  KXWindowTabs strip;
  loadStrip(strip, source, 900);

  // A press without a move selects on release.
  press(strip, tabCentre(strip, 1));
  EXPECT_EQ(strip.dragState(), KXWindowTabs::kTabPressed);
  EXPECT_TRUE(source.selected.isEmpty());
  // A 2-point move stays pressed, while the 10-point move below starts the drag.
  moveTo(strip, tabCentre(strip, 1) + QPointF(2, 0));
  EXPECT_EQ(strip.dragState(), KXWindowTabs::kTabPressed);
  release(strip, tabCentre(strip, 1));
  EXPECT_EQ(source.selected, QStringList{QStringLiteral("t1")});
  EXPECT_TRUE(source.dragged.isEmpty());

  // Tab 0 dragged to the far right lands at index 2.
  const QPointF start = tabCentre(strip, 0);
  press(strip, start);
  moveTo(strip, start + QPointF(10, 0));
  EXPECT_EQ(strip.dragState(), KXWindowTabs::kTabDragging);
  moveTo(strip, QPointF(560, 10));
  moveTo(strip, QPointF(900, 10));  // clamped before the overflow button
  release(strip, QPointF(900, 10));
  ASSERT_EQ(source.dragged.size(), 1);
  // Index 2, the last left tab, because the drop point is clamped to the laid-out tabs.
  EXPECT_EQ(source.dragged.first(), std::make_pair(QStringLiteral("t0"), qint64(2)));
  EXPECT_EQ(strip.selectedTab(), QStringLiteral("t0"));
  EXPECT_EQ(strip.currentTab(), 2);
  EXPECT_EQ(strip.dragState(), KXWindowTabs::kIdle);

  // With one left tab laid out there is nothing to reorder: a press selects at once.
  TabSource one;
  one.add(1);
  KXWindowTabs single;
  loadStrip(single, one, 900);
  press(single, tabCentre(single, 0));
  // A single left tab gives nothing to reorder, so the press never enters the pressed state.
  EXPECT_EQ(single.dragState(), KXWindowTabs::kIdle);
  release(single, tabCentre(single, 0));
}

TEST(KXWindowTabs, DropsFromOutsideGoToTabsThatTakeThem) {
  TabSource source;
  source.add(2);
  DropStrip strip;
  loadStrip(strip, source, 900);
  EXPECT_TRUE(strip.acceptDrops());
  QMimeData data;
  data.setText(QStringLiteral("photo"));
  QDragMoveEvent over(tabCentre(strip, 1).toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
  strip.dragMoveEvent(&over);
  // Tab 1 takes text, so the move is accepted and the tab is marked as the drop target.
  EXPECT_TRUE(over.isAccepted());
  EXPECT_EQ(strip.externalDragTab(), 1);
  QDragMoveEvent refused(tabCentre(strip, 0).toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
  strip.dragMoveEvent(&refused);
  // t0 refuses through canDragPasteboard, and the mark is cleared rather than left on tab 1.
  EXPECT_FALSE(refused.isAccepted());
  EXPECT_EQ(strip.externalDragTab(), -1);
  QDropEvent drop(tabCentre(strip, 1), Qt::CopyAction, &data, Qt::LeftButton, {});
  strip.dropEvent(&drop);
  // The drop reaches didDragPasteboard with the tab's identifier and the text.
  EXPECT_EQ(source.dropped, QStringList{QStringLiteral("t1:photo")});
  EXPECT_EQ(strip.externalDragTab(), -1);
}

// What a person sees: every title in its tab, the current tab lighter than the others.
TEST(KXWindowTabs, DrawingShowsTitlesAndMarksTheCurrentTab) {
  const bool savedDark = g_darkMode;
  // Light mode, so titles are dark on a light face and the pixel tests below hold.
  g_darkMode = false;
  TabSource source;
  source.add(3);
  KXWindowTabs strip;
  loadStrip(strip, source, 700);
  strip.selectTabIndex(1);
  const QImage shot = strip.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The grab is in device pixels, so the expected height is scaled by the pixel ratio.
  ASSERT_EQ(shot.height(), KXWindowTabs::kHeight * int(shot.devicePixelRatio()));
  const KXWindowTabs::Colors colours = KXWindowTabs::colors();

  // Counts pixels whose grey level is under 100, taken as title ink, within the rectangle.
  auto darkPixelsIn = [&](const QRectF& r) {
    int n = 0;
    for (int y = int(r.top()); y < int(r.bottom()); ++y)
      for (int x = int(r.left()); x < int(r.right()); ++x)
        if (qGray(shot.pixel(x, y)) < 100) ++n;
    return n;
  };
  for (qint64 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const QRectF tab = strip.rectForTab(i);
    // The title sits in the middle of the tab, in dark letters.
    EXPECT_GT(darkPixelsIn(tab.adjusted(27, 4, -27, -4)), 10);
    // A point of the tab's face beside its title.
    const QColor face(shot.pixel(int(tab.left() + 22), KXWindowTabs::kHeight / 2));
    // Only the selected tab 1 has the light band's colour.
    EXPECT_EQ(face, i == 1 ? colours.lightBand : colours.face);
  }
  // Past the last tab: the strip's face, no title.
  EXPECT_EQ(QColor(shot.pixel(680, KXWindowTabs::kHeight / 2)), colours.face);
  // Three 200 tabs from 10 end at 610, so 640 to 690 is bare strip with no title.
  EXPECT_EQ(darkPixelsIn(QRectF(640, 4, 50, 15)), 0);
  // Restores the global so the following tests see the mode they started with.
  g_darkMode = savedDark;
}
