/*
 * Tests the toolbar view: settings kept under a defaults key built from the toolbar's guid, which
 * items get built, flexible-space and overflow layout, heights and hiding, clicks, tips, the
 * search field, the popup and the bar colours. A test delegate supplies nine item specs and a
 * default order. Its Q_INVOKABLE methods carry each action's name without the colon and record
 * what was sent. The fixture resets the defaults and saves the dark-mode flag around each test.
 * make builds a new window, container and toolbar, can store a display mode first, and lays out at
 * once so tools and frames can be read.
 */
#include "Defaults.h"
#include "KXKernel.h"
#include "KXToolbarSearchField.h"
#include "KXToolbarSegments.h"
#include "KXToolbarView.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QTest>
#include <QToolTip>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The guid appended to "NSToolbar Configuration " to form the defaults key that prefKey returns.
const char* const kGuid = "0F1E2D3C-TEST-TOOLBAR";

// Tests refer to these nine specs by index or identifier. Among them, "missing" names an image
// that cannot be found, so it is never built. "seg", "search" and "zoom" become views with the
// sizes given. The print and plain space items rely on their identifiers.
std::vector<ToolbarItemSpec> TestItems() {
  std::vector<ToolbarItemSpec> items(9);
  items[0].identifier = QStringLiteral("NSToolbarFlexibleSpaceItem");
  items[0].paletteLabel = QStringLiteral("Flexible Space");
  items[1].identifier = QStringLiteral("a");
  items[1].imageOrClassName = QStringLiteral("NSFolder");
  items[1].label = QStringLiteral("Export");
  items[1].actionName = QStringLiteral("exportIt:");
  items[1].toolTip = QStringLiteral("Save a copy");
  items[1].tag = 7;
  items[2].identifier = QStringLiteral("b");
  items[2].imageOrClassName = QStringLiteral("FontTool");
  items[2].label = QStringLiteral("Fonts");
  items[2].actionName = QStringLiteral("fonts:");
  items[2].tag = 3;
  items[3].identifier = QStringLiteral("seg");
  items[3].imageOrClassName = QStringLiteral("KXToolbarSegments");
  items[3].label = QStringLiteral("Navigate");
  items[3].tag = 1;
  items[3].size = QSizeF(61, 19);
  items[4].identifier = QStringLiteral("search");
  items[4].imageOrClassName = QStringLiteral("NSSearchField");
  items[4].paletteLabel = QStringLiteral("Search");
  items[4].actionName = QStringLiteral("quickSearch:");
  // The size here is not kept: the search field test expects 240 by 22.
  items[4].size = QSizeF(1, 1);
  items[4].option2 = true;
  items[5].identifier = QStringLiteral("zoom");
  items[5].imageOrClassName = QStringLiteral("NSPopUpButton");
  items[5].label = QStringLiteral("Zoom");
  items[5].actionName = QStringLiteral("changeZoom:");
  items[5].size = QSizeF(80, 25);
  items[6].identifier = QStringLiteral("missing");
  items[6].imageOrClassName = QStringLiteral("NoSuchImageAnywhere");
  items[6].label = QStringLiteral("Gone");
  items[7].identifier = QStringLiteral("NSToolbarPrintItem");
  items[7].label = QStringLiteral("Print");
  items[7].actionName = QStringLiteral("printIt:");
  items[8].identifier = QStringLiteral("NSToolbarSpaceItem");
  return items;
}

// tagSeen starts at -2, and exportIt sets it to -3 when the sender is not the toolbar. order is
// what defaultToolbarItems returns, and toolbar is set by make so the sender can be compared.
class TestToolbarDelegate : public QObject, public KXToolbarDelegate {
  Q_OBJECT
 public:
  QString guid = QString::fromLatin1(kGuid);
  std::vector<ToolbarItemSpec> items = TestItems();
  QStringList order;
  bool preferences = false;
  QMenu zoomMenu;
  QStringList sent;
  qint64 tagSeen = -2;
  int setupComplete = 0;
  KXToolbarView* toolbar = nullptr;

  TestToolbarDelegate() {
    // Three entries, with data 50, 100 and 200. The popup test reads item 2 and expects 200.
    for (int percent : {50, 100, 200}) zoomMenu.addAction(QStringLiteral("%1%").arg(percent))->setData(percent);
  }
  QString toolbarGuid() const override { return guid; }
  const std::vector<ToolbarItemSpec>& toolbarItems() const override { return items; }
  QStringList defaultToolbarItems() const override { return order; }
  bool isPreferences() const override { return preferences; }
  QMenu* menuForPopup(const ToolbarItemSpec&, KXToolbarView*) override { return &zoomMenu; }
  QString recentSearchKey(const ToolbarItemSpec&, KXToolbarView*) override { return QStringLiteral("test.search"); }
  void setupCompleteForToolbar(KXToolbarView*) override { ++setupComplete; }

  // Reads the toolbar's tag while the action runs. The click test expects 7, the item's tag, here,
  // and -1 once the click is over.
  Q_INVOKABLE void exportIt(QObject* sender) {
    sent << QStringLiteral("exportIt");
    tagSeen = sender == toolbar ? toolbar->tag() : -3;
  }
  Q_INVOKABLE void fonts(QObject*) { sent << QStringLiteral("fonts"); }
  Q_INVOKABLE void printIt() { sent << QStringLiteral("printIt"); }
  Q_INVOKABLE void quickSearch(QObject* sender) {
    // Appends the field's whole text to the action name. This relies on the sender being the
    // search field.
    sent << QStringLiteral("quickSearch:") + qobject_cast<KXToolbarSearchField*>(sender)->text();
  }
  Q_INVOKABLE void changeZoom(QObject* sender) {
    // Appends the popup's current item data, for example "changeZoom:200".
    sent << QStringLiteral("changeZoom:") + qobject_cast<QComboBox*>(sender)->currentData().toString();
  }
};

class KXToolbarViewTest : public ::testing::Test {
 protected:
  // Clearing the defaults keeps a configuration stored by an earlier test from changing the
  // display mode. g_darkMode is saved because the colour test changes it.
  void SetUp() override {
    Defaults::resetForTesting();
    m_savedDark = g_darkMode;
  }
  void TearDown() override {
    // The stored toolbar pointer is cleared before the window it was built for is destroyed.
    toolbar = nullptr;
    window.reset();
    Defaults::resetForTesting();
    g_darkMode = m_savedDark;
  }
  // A mode of 0 leaves the stored settings as they are. Otherwise a map holding only the display
  // mode is stored before the toolbar reads it. Each call replaces the window, so widgets from an
  // earlier make do not survive.
  KXToolbarView* make(const QStringList& order, int width = 600, unsigned mode = 0) {
    delegate.order = order;
    if (mode) Defaults::standard().setValue(prefKey(), QVariantMap{{QStringLiteral("TB Display Mode"), mode}});
    window = std::make_unique<QWidget>();
    window->resize(width, 300);
    container = new QWidget(window.get());
    toolbar = new KXToolbarView(&delegate, window.get(), container);
    delegate.toolbar = toolbar;
    toolbar->enforceHeight(false);
    // Lays out at once, so tools(), frames and the overflow index are ready without processing
    // events.
    toolbar->layoutNow();
    return toolbar;
  }
  QString prefKey() const { return QStringLiteral("NSToolbar Configuration ") + QString::fromLatin1(kGuid); }
  const ToolbarTool& tool(unsigned i) const { return toolbar->tools()[i]; }
  double right(unsigned i) const { return tool(i).frame.x() + tool(i).frame.width(); }

  zvtest::ScopedHome home;
  TestToolbarDelegate delegate;
  std::unique_ptr<QWidget> window;
  QWidget* container = nullptr;
  KXToolbarView* toolbar = nullptr;
  bool m_savedDark = false;
};

// A first start writes mode 1 and shown true but no item identifiers. In the table, stored modes
// 0, 4 and a string fall back to 1, while 2 and 3 are kept. A stored shown false is honoured, and
// stored identifiers leave the mode as stored.
TEST_F(KXToolbarViewTest, SettingsAreWrittenAtFirstStartAndBadStoredModesFallBack) {
  make({QStringLiteral("a")});
  EXPECT_EQ(toolbar->prefKey(), prefKey());
  const QVariantMap written = Defaults::standard().mapValue(prefKey());
  EXPECT_EQ(written.value(QStringLiteral("TB Display Mode")).toInt(), 1);
  EXPECT_EQ(written.value(QStringLiteral("TB Is Shown")).toBool(), true);
  EXPECT_FALSE(written.contains(QStringLiteral("TB Item Identifiers")));

  struct Case {
    QVariantMap stored;
    unsigned mode;
    bool shown;
  };
  const Case cases[] = {
      {{{QStringLiteral("TB Display Mode"), 0}}, 1, true},
      {{{QStringLiteral("TB Display Mode"), 4}}, 1, true},
      {{{QStringLiteral("TB Display Mode"), QStringLiteral("two")}}, 1, true},
      {{{QStringLiteral("TB Display Mode"), 3}, {QStringLiteral("TB Is Shown"), false}}, 3, false},
      {{{QStringLiteral("TB Display Mode"), 2}, {QStringLiteral("TB Item Identifiers"), QStringList{"x"}}}, 2, true},
  };
  for (const Case& c : cases) {
    Defaults::standard().setValue(prefKey(), c.stored);
    make({QStringLiteral("a")});
    EXPECT_EQ(toolbar->displayMode(), c.mode);
    EXPECT_EQ(toolbar->isToolbarVisible(), c.shown);
  }
  toolbar->setDisplayMode(1);
  // setDisplayMode rewrites the map without an identifier list, even though one was stored.
  EXPECT_FALSE(Defaults::standard().mapValue(prefKey()).contains(QStringLiteral("TB Item Identifiers")));

  Defaults::standard().remove(prefKey());
  // A preferences toolbar never writes its key, neither at start nor on a mode change.
  delegate.preferences = true;
  make({QStringLiteral("a")});
  EXPECT_TRUE(toolbar->isPreferences());
  EXPECT_FALSE(Defaults::standard().contains(prefKey()));
  toolbar->setDisplayMode(2);
  EXPECT_FALSE(Defaults::standard().contains(prefKey()));
}

// "nowhere" matches no spec and "missing" has no image, so five identifiers give three tools, in
// order. Setup completion is reported once. The segments view keeps its tag 1 and the spec's 61 by
// 19 size.
TEST_F(KXToolbarViewTest, ItemsThatCannotBeMadeAreLeftOut) {
  make({QStringLiteral("a"), QStringLiteral("nowhere"), QStringLiteral("missing"), QStringLiteral("seg"),
        QStringLiteral("NSToolbarPrintItem")});
  ASSERT_EQ(toolbar->tools().size(), 3u);
  EXPECT_EQ(tool(0).kind, unsigned(ToolbarTool::kIcon));
  EXPECT_EQ(tool(1).kind, unsigned(ToolbarTool::kView));
  EXPECT_EQ(tool(2).kind, unsigned(ToolbarTool::kIcon));
  EXPECT_FALSE(tool(2).image.isNull());  // the print item's own image
  EXPECT_EQ(delegate.setupComplete, 1);
  auto* segments = qobject_cast<KXToolbarSegments*>(toolbar->viewForGuid(QStringLiteral("seg")));
  ASSERT_NE(segments, nullptr);
  EXPECT_EQ(segments->barTag(), 1u);
  EXPECT_EQ(segments->size(), QSize(61, 19));
  // Views sit centred in the 32-point row below the top inset.
  EXPECT_EQ(tool(1).frame.y(), std::floor((32 - 19) / 2.0) + 4);
}

TEST_F(KXToolbarViewTest, OneFlexibleSpacePushesTheSecondGroupToTheRightEdge) {
  for (unsigned mode : {1u, 2u, 3u}) {
    make({QStringLiteral("a"), QStringLiteral("NSToolbarFlexibleSpaceItem"), QStringLiteral("b"),
          QStringLiteral("NSToolbarPrintItem")},
         600, mode);
    ASSERT_EQ(toolbar->displayMode(), mode);
    const double g = KXToolbarView::modeSpec(mode).gap;
    // S: the run after the flexible space with the gaps, by the layout's own rule.
    double s = 0;
    bool wide = false;
    // Rebuilds the run after the flexible space for tools 2 and 3. A tool counts as wide in mode 1
    // when its width equals its label width. A gap is 16 beside a wide tool (outside mode 3) and
    // the mode's gap g otherwise. A wide last tool gets a trailing gap of 16.
    for (unsigned i : {2u, 3u}) {
      double lw = 0;
      const double w = toolbar->widthOfTool(i, false, &lw);
      const bool thisWide = mode == 1 && w == lw;
      s += w + (mode != 3 && (wide || thisWide) ? 16 : g);
      wide = thisWide;
    }
    if (wide) s += 16 - g;
    // The flexible space must end exactly where that run starts, and at 600 wide nothing overflows
    // in any of the three modes.
    EXPECT_EQ(tool(1).slotX + tool(1).frame.width(), 600 - s) << mode;
    EXPECT_EQ(toolbar->overflowIndex(), KXToolbarView::kNone);
  }
  // Icon Only mode has no wide tools: the last icon ends one gap before the edge.
  make({QStringLiteral("a"), QStringLiteral("NSToolbarFlexibleSpaceItem"), QStringLiteral("b"),
        QStringLiteral("NSToolbarPrintItem")},
       600, 2);
  // In mode 2 the gap is 8, so the print icon ends at 592.
  EXPECT_EQ(right(3), 600 - 8);
  EXPECT_EQ(tool(1).frame.width(), 600 - 80 - 48);
}

TEST_F(KXToolbarViewTest, TwoFlexibleSpacesCentreTheMiddleGroup) {
  for (int width : {600, 601, 777}) {
    make({QStringLiteral("a"), QStringLiteral("NSToolbarFlexibleSpaceItem"), QStringLiteral("b"),
          QStringLiteral("NSToolbarFlexibleSpaceItem"), QStringLiteral("NSToolbarPrintItem")},
         width, 2);
    // In mode 2 a tool's slot is 40, an icon of 32 plus a gap of 8, so "b" is centred: for width
    // 601, floor((601 - 40) / 2) = 280.
    EXPECT_EQ(tool(2).slotX, std::floor((width - 40) / 2.0)) << width;
    EXPECT_EQ(right(4), width - 8) << width;
  }
}

TEST_F(KXToolbarViewTest, TrailingAndThirdFlexibleSpaces) {
  make({QStringLiteral("a"), QStringLiteral("NSToolbarFlexibleSpaceItem"), QStringLiteral("b"),
        QStringLiteral("NSToolbarFlexibleSpaceItem"), QStringLiteral("NSToolbarPrintItem"),
        QStringLiteral("NSToolbarFlexibleSpaceItem"), QStringLiteral("zoom"),
        QStringLiteral("NSToolbarFlexibleSpaceItem")},
       900, 2);
  ASSERT_EQ(toolbar->tools().size(), 8u);
  // With more than two flexible spaces, the third gets only the minimum 40, and one that is the
  // last tool gets no width at all.
  EXPECT_EQ(tool(5).frame.width(), 32 + 8);  // the third
  EXPECT_EQ(tool(7).frame.width(), 0);       // the last tool
  // A flexible space right after another one gets the minimum too.
  make({QStringLiteral("a"), QStringLiteral("NSToolbarFlexibleSpaceItem"), QStringLiteral("NSToolbarFlexibleSpaceItem"),
        QStringLiteral("b")},
       600, 2);
  // Two flexible spaces in a row: the second is held to the minimum 40.
  EXPECT_EQ(tool(2).frame.width(), 40);
}

TEST_F(KXToolbarViewTest, ItemsThatDoNotFitGoBehindTheOverflowControl) {
  const QStringList order{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("NSToolbarPrintItem"),
                          QStringLiteral("seg"), QStringLiteral("zoom")};
  make(order, 200, 2);
  const unsigned overflow = toolbar->overflowIndex();
  ASSERT_NE(overflow, KXToolbarView::kNone);
  EXPECT_GE(overflow, 1u);
  EXPECT_LT(overflow, 5u);
  // At 200 wide in mode 2, the overflow control is 32 square, one gap of 8 in from the right edge:
  // x = 200 - 8 - 32 = 160, y = 4. Every tool kept must end at least 8 before it.
  EXPECT_EQ(toolbar->overflowRect(), QRectF(200 - 8 - 32, 4, 32, 32));
  for (unsigned i = 0; i < overflow; ++i)
    EXPECT_LE(tool(i).slotX + toolbar->widthOfTool(i, false) + 8, toolbar->overflowRect().x()) << i;
  // Only the tools before the overflow index count as visible, and view tools past it are hidden
  // widgets.
  EXPECT_EQ(toolbar->visibleItems().size(), overflow);
  EXPECT_FALSE(toolbar->isViewToolVisible(toolbar->viewForGuid(QStringLiteral("zoom"))));
  EXPECT_TRUE(toolbar->viewForGuid(QStringLiteral("zoom"))->isHidden());

  // Too narrow for anything: the first tool stays.
  make(order, 50, 2);
  // At 50 wide, the overflow index is 1, so the first tool is kept even though it does not fit.
  EXPECT_EQ(toolbar->overflowIndex(), 1u);
  // A window that can't zoom shows no control; the tools that don't fit are still left out.
  make(order, 200, 2);
  // With a fixed size, the overflow control gets x 0 while tools that do not fit are still cut
  // off.
  window->setFixedSize(200, 300);
  toolbar->updateLayout();
  toolbar->layoutNow();
  EXPECT_EQ(toolbar->overflowRect().x(), 0);
  EXPECT_NE(toolbar->overflowIndex(), KXToolbarView::kNone);
  // Wide enough: nothing overflows.
  make(order, 900, 2);
  EXPECT_EQ(toolbar->overflowIndex(), KXToolbarView::kNone);
  EXPECT_TRUE(toolbar->isViewToolVisible(toolbar->viewForGuid(QStringLiteral("zoom"))));
}

TEST_F(KXToolbarViewTest, OverflowWithAFlexibleSpaceLaysOutAgainWithoutFlexing) {
  make({QStringLiteral("a"), QStringLiteral("NSToolbarFlexibleSpaceItem"), QStringLiteral("b"),
        QStringLiteral("NSToolbarPrintItem"), QStringLiteral("seg"), QStringLiteral("zoom")},
       260, 2);
  // When a flexible space is present and tools overflow, the layout is redone with the space at
  // its minimum of 32, and "b" sits one 40 slot after it.
  ASSERT_NE(toolbar->overflowIndex(), KXToolbarView::kNone);
  EXPECT_EQ(tool(1).frame.width(), 32);
  EXPECT_EQ(tool(2).slotX, tool(1).slotX + 40);
}

TEST_F(KXToolbarViewTest, HeightsFollowTheModeAndTheContainerFillsTheRest) {
  make({QStringLiteral("a"), QStringLiteral("seg")});
  // In a 600 by 300 window each mode sets the toolbar height from modeSpec, the container fills
  // the rest below it, and the mode is saved.
  for (unsigned mode : {1u, 2u, 3u}) {
    toolbar->setDisplayMode(mode);
    const int h = int(KXToolbarView::modeSpec(mode).height);
    EXPECT_EQ(toolbar->geometry(), QRect(0, 0, 600, h));
    EXPECT_EQ(container->geometry(), QRect(0, h, 600, 300 - h));
    EXPECT_EQ(Defaults::standard().mapValue(prefKey()).value(QStringLiteral("TB Display Mode")).toUInt(), mode);
  }
  EXPECT_TRUE(toolbar->canToggleToolbar());
  EXPECT_EQ(toolbar->toggleToolbarTitle(), QStringLiteral("Hide Toolbar"));
  // Hiding moves the toolbar above the top edge and saves shown as false. The container only
  // reaches full size after events run, hence waitUntil.
  toolbar->toggleToolbar();
  EXPECT_FALSE(toolbar->isToolbarVisible());
  EXPECT_LT(toolbar->geometry().y(), 0);
  EXPECT_TRUE(zvtest::waitUntil([&] { return container->geometry() == QRect(0, 0, 600, 300); }));
  EXPECT_EQ(toolbar->toggleToolbarTitle(), QStringLiteral("Show Toolbar"));
  EXPECT_FALSE(Defaults::standard().mapValue(prefKey()).value(QStringLiteral("TB Is Shown")).toBool());
  window->show();  // a hidden window gets its resize events only when shown
  window->resize(500, 400);
  EXPECT_TRUE(zvtest::waitUntil([&] { return container->geometry() == QRect(0, 0, 500, 400); }));
  toolbar->setToolbarVisible(true);
  EXPECT_TRUE(zvtest::waitUntil([&] { return container->geometry() == QRect(0, 21, 500, 379); }));

  // A toolbar with the help guid cannot be toggled.
  delegate.guid = QString::fromLatin1(KXToolbarView::kHelpToolbarGuid);
  make({QStringLiteral("a")});
  EXPECT_FALSE(toolbar->canToggleToolbar());
}

TEST_F(KXToolbarViewTest, ClickingAnIconSendsItsActionWithTheTagReadable) {
  make({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("NSToolbarPrintItem")}, 600, 2);
  const QPoint onA = tool(0).frame.center().toPoint();
  // A click on "a" calls exportIt with the toolbar as sender. The tag is 7 during the call, and
  // afterwards the tag is -1 and no click index remains.
  QTest::mouseClick(toolbar, Qt::LeftButton, {}, onA);
  EXPECT_EQ(delegate.sent, QStringList{QStringLiteral("exportIt")});
  EXPECT_EQ(delegate.tagSeen, 7);
  EXPECT_EQ(toolbar->tag(), -1);
  EXPECT_EQ(toolbar->clickIndex(), KXToolbarView::kNone);
  // The print item's action takes no arguments and is still sent.
  QTest::mouseClick(toolbar, Qt::LeftButton, {}, tool(2).frame.center().toPoint());
  EXPECT_EQ(delegate.sent.last(), QStringLiteral("printIt"));

  // Released elsewhere: nothing.
  delegate.sent.clear();
  QTest::mousePress(toolbar, Qt::LeftButton, {}, onA);
  // The move is sent directly with the button held, so the press becomes a drag away from "a", and
  // the release at (300, 20) sends nothing.
  QMouseEvent away(QEvent::MouseMove, QPointF(300, 20), toolbar->mapToGlobal(QPointF(300, 20)), Qt::NoButton,
                   Qt::LeftButton, {});
  QCoreApplication::sendEvent(toolbar, &away);
  QTest::mouseRelease(toolbar, Qt::LeftButton, {}, QPoint(300, 20));
  EXPECT_TRUE(delegate.sent.isEmpty());

  // Disabled: no click, drawn at half opacity.
  const QImage before = toolbar->grab().toImage();
  // Disabling goes by action name. Afterwards a click sends nothing, and the pixel 6 below the
  // icon's centre becomes lighter, with a higher grey value.
  toolbar->setEnabledForToolWithAction(false, QStringLiteral("exportIt:"));
  EXPECT_FALSE(tool(0).enabled);
  QTest::mouseClick(toolbar, Qt::LeftButton, {}, onA);
  EXPECT_TRUE(delegate.sent.isEmpty());
  const QImage after = toolbar->grab().toImage();
  // The folder's blue fill is paler against the grey bar.
  const QPoint inside(onA.x(), onA.y() + 6);
  EXPECT_NE(before.pixel(inside), after.pixel(inside));
  EXPECT_GT(qGray(after.pixel(inside)), qGray(before.pixel(inside)));
}

TEST_F(KXToolbarViewTest, TextOnlyHidesViewsAndAClickOnOnesLabelShowsIcons) {
  // In Text Only mode, view tools are hidden widgets and only labels are hit.
  make({QStringLiteral("a"), QStringLiteral("seg"), QStringLiteral("zoom")}, 600, 3);
  EXPECT_TRUE(toolbar->viewForGuid(QStringLiteral("seg"))->isHidden());
  EXPECT_TRUE(toolbar->viewForGuid(QStringLiteral("zoom"))->isHidden());
  // The labels are laid one after the other from x 16, 16 apart.
  double lwA = 0;
  toolbar->labelForTool(0, false, &lwA);
  // Past the first label: 16 for the start, lwA for the label, 16 of spacing, then 4 into the
  // label of "seg", giving tool 1. x = 2 lies before the first label and hits nothing.
  const QPoint onSegLabel(int(16 + lwA + 16 + 4), 8);
  EXPECT_EQ(toolbar->toolIndexAtPoint(onSegLabel), 1u);
  EXPECT_EQ(toolbar->toolIndexAtPoint(QPoint(2, 8)), KXToolbarView::kNone);
  // Clicking a view's label switches to mode 1 and sends no action, and the next layout shows the
  // view again.
  QTest::mouseClick(toolbar, Qt::LeftButton, {}, onSegLabel);
  EXPECT_EQ(toolbar->displayMode(), 1u);
  EXPECT_TRUE(delegate.sent.isEmpty());
  toolbar->layoutNow();
  EXPECT_FALSE(toolbar->viewForGuid(QStringLiteral("seg"))->isHidden());
  // An icon label in Text Only mode sends its action.
  toolbar->setDisplayMode(3);
  toolbar->layoutNow();
  // x = 20 lies within the label of "a", which is an icon, so its action is sent.
  QTest::mouseClick(toolbar, Qt::LeftButton, {}, QPoint(20, 8));
  EXPECT_EQ(delegate.sent, QStringList{QStringLiteral("exportIt")});
}

TEST_F(KXToolbarViewTest, SearchFieldKeepsTwentyRecentsAndSendsTheWholeString) {
  make({QStringLiteral("search")});
  auto* field = qobject_cast<KXToolbarSearchField*>(toolbar->viewForAction(QStringLiteral("quickSearch:")));
  ASSERT_NE(field, nullptr);
  // The field takes this size whatever the spec gives, and its placeholder comes from
  // paletteLabel.
  EXPECT_EQ(field->size(), QSize(240, 22));
  EXPECT_EQ(field->placeholderText(), QStringLiteral("Search"));
  QTest::keyClicks(field, QStringLiteral("abc"));
  // Typing alone sends nothing: only Return sends, and it sends the whole text.
  EXPECT_TRUE(delegate.sent.isEmpty());  // only whole strings are sent
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(delegate.sent, QStringList{QStringLiteral("quickSearch:abc")});
  for (int k = 0; k < 25; ++k) {
    field->setText(QStringLiteral("w%1").arg(k));
    QTest::keyClick(field, Qt::Key_Return);
  }
  // After 26 entries the list holds kMaximumRecents. Entering "w20" again moves it to the front
  // rather than adding it twice. The list is stored under the delegate's recentSearchKey.
  field->setText(QStringLiteral("w20"));  // again: moves to the front, not doubled
  QTest::keyClick(field, Qt::Key_Return);
  const QStringList recents = field->recentSearches();
  ASSERT_EQ(recents.size(), KXToolbarSearchField::kMaximumRecents);
  EXPECT_EQ(recents.first(), QStringLiteral("w20"));
  EXPECT_EQ(recents.count(QStringLiteral("w20")), 1);
  EXPECT_EQ(Defaults::standard().stringListValue(QStringLiteral("test.search")), recents);
  // A new field reads them back.
  make({QStringLiteral("search")});
  field = qobject_cast<KXToolbarSearchField*>(toolbar->viewForAction(QStringLiteral("quickSearch:")));
  EXPECT_EQ(field->recentSearches(), recents);
  std::unique_ptr<QMenu> menu(field->buildSearchMenu(nullptr));
  // The 23 actions are a title, 20 recents, a separator and a clear entry.
  EXPECT_EQ(menu->actions().size(), 1 + 20 + 2);  // title, recents, separator, clear
}

// A tool's tip shows over its icon whether or not it is enabled, and over a space that has one;
// a search menu given to a toolbar that already stands reaches its search field.
TEST_F(KXToolbarViewTest, TipsShowOverDisabledIconsAndSpacesAndALaterSearchMenuReachesTheField) {
  // items[8] is the plain space, given a tip here. "a" is disabled below and must still show its
  // tip, while "b" has none.
  delegate.items[8].toolTip = QStringLiteral("Breathing room");
  make({QStringLiteral("a"), QStringLiteral("NSToolbarSpaceItem"), QStringLiteral("b"), QStringLiteral("search")});
  window->show();
  toolbar->setEnabledForToolWithAction(false, QStringLiteral("exportIt:"));
  auto tipAt = [&](unsigned i) {
    // Any earlier tip is hidden, with up to 2000 ms to let it go, before a help event is sent at
    // the tool's centre. An empty string means no tip was shown.
    QToolTip::hideText();
    zvtest::waitUntil([] { return !QToolTip::isVisible(); }, 2000);
    const QPoint centre = tool(i).frame.center().toPoint();
    QHelpEvent help(QEvent::ToolTip, centre, toolbar->mapToGlobal(centre));
    QApplication::sendEvent(toolbar, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  EXPECT_EQ(tipAt(0), QStringLiteral("Save a copy"));
  EXPECT_EQ(tipAt(1), QStringLiteral("Breathing room"));
  EXPECT_EQ(tipAt(2), QString());
  QToolTip::hideText();

  QMenu options;
  options.addAction(QStringLiteral("Titles Only"));
  // A menu given after the toolbar exists must reach its search field, and its action becomes the
  // first entry of the built search menu.
  toolbar->setSearchFieldMenu(&options);
  auto* field = qobject_cast<KXToolbarSearchField*>(toolbar->viewForAction(QStringLiteral("quickSearch:")));
  ASSERT_NE(field, nullptr);
  std::unique_ptr<QMenu> menu(field->buildSearchMenu(nullptr));
  ASSERT_FALSE(menu->actions().isEmpty());
  EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Titles Only"));
}

TEST_F(KXToolbarViewTest, PopUpOffersTheDelegatesMenuAndSendsItsAction) {
  make({QStringLiteral("zoom")});
  // The popup is filled from the delegate's menu: three items, each carrying its data. It keeps
  // the spec's 80 by 25 size.
  auto* popup = qobject_cast<QComboBox*>(toolbar->viewForAction(QStringLiteral("changeZoom:")));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->size(), QSize(80, 25));
  ASSERT_EQ(popup->count(), 3);
  EXPECT_EQ(popup->itemData(2).toInt(), 200);
  popup->setCurrentIndex(2);
  // Setting the index and then emitting activated sends changeZoom with the current data, 200.
  Q_EMIT popup->activated(2);
  EXPECT_EQ(delegate.sent, QStringList{QStringLiteral("changeZoom:200")});
}

TEST_F(KXToolbarViewTest, BarColoursFollowTheWindowStateAndAppearance) {
  for (bool dark : {false, true}) {
    g_darkMode = dark;
    make({QStringLiteral("a")}, 300, 2);
    const QImage shot = toolbar->grab().toImage();
    // Sample points away from the single icon: (250, 10) for the background and the bottom row for
    // the line. Either value of viewColor's first argument is accepted, so the check holds
    // whichever window state applies.
    const QColor background(shot.pixel(250, 10));
    EXPECT_TRUE(background == KXToolbarView::viewColor(false, dark, KXToolbarView::kBackground) ||
                background == KXToolbarView::viewColor(true, dark, KXToolbarView::kBackground))
        << dark;
    const QColor line(shot.pixel(250, shot.height() - 1));
    EXPECT_TRUE(line == KXToolbarView::viewColor(false, dark, KXToolbarView::kBottomLine) ||
                line == KXToolbarView::viewColor(true, dark, KXToolbarView::kBottomLine))
        << dark;
  }
  EXPECT_EQ(KXToolbarView::viewColor(true, false, KXToolbarView::kBackground), QColor(240, 240, 240));
  EXPECT_EQ(KXToolbarView::viewColor(false, true, KXToolbarView::kSelection), QColor(68, 68, 68));
}

TEST_F(KXToolbarViewTest, AlternateImagesAreUsedOnlyWhenThereIsOne) {
  make({QStringLiteral("a")}, 300, 2);
  // "a" uses NSFolder, which has no alternate image, so asking for the alternate leaves alternate
  // false. An empty name gives a null image, while MoreTool has one.
  toolbar->setAlternateForToolWithAction(true, QStringLiteral("exportIt:"));
  EXPECT_FALSE(tool(0).alternate);  // no "NSFolder*" image
  EXPECT_TRUE(KXToolbarView::imageNamed(QString(), false).isNull());
  EXPECT_FALSE(KXToolbarView::imageNamed(QStringLiteral("MoreTool"), false).isNull());
}

}  // namespace

#include "KXToolbarViewTest.moc"
