// Hit tests: points to cps and back, locations off the lines, visibility, and invalidation.

#include "QNEngineFixture.h"
#include "QNLayoutSupport.h"

#include "QNEdit.h"
#include "QNEngine.h"
#include "QNHitTest.h"

#include "KXArrayCP.h"

#include <gtest/gtest.h>

using namespace qntest;

namespace {

constexpr uint32_t B = kBodyStart;

// Each test builds one document into a 300 × 400 fake view. line(i) and Locator() read and query
// its laid-out lines.
class HitTestTest : public EngineTest {
 protected:
  // The page width, with no side margins, sets how wide the lines are laid out. A failed ASSERT
  // here returns only from Make, and the test then goes on.
  void Make(const QString& body, float pageWidth = 200) {
    doc = LayoutDoc(body);
    ASSERT_TRUE(doc);
    doc->pageWidth = uint32_t(pageWidth);
    doc->docProps.leftMargin = doc->docProps.rightMargin = 0;
    pane = ShowInView(doc.get(), &view);
    uint32_t n = 0;
    ASSERT_TRUE(CalculateLines(doc.get(), pane, &n));
    ASSERT_GT(n, 0u);
  }
  // Gives a fresh locator for each query, so no result from an earlier query carries over.
  CpLocator Locator() {
    CpLocator l;
    l.doc = doc.get();
    l.pane = pane;
    return l;
  }
  // Copies entry i of the pane's line table.
  DraftLine line(uint32_t i) const {
    DraftLine d{};
    pane->lineTable->getEntry(&d, i);
    return d;
  }
  // Some tests change the global topInset, so it is put back after the document is released,
  // before the fixture's own teardown.
  void TearDown() override {
    doc.reset();
    g_quintorConfig.topInset = 0;
    EngineTest::TearDown();
  }
  FakePaneView view{QRectF(0, 0, 300, 400)};
  QuintorDocPtr doc;
  Pane* pane = nullptr;
};

// Two paragraphs that wrap at 200 points, with a tab and a link among the words.
const char* kText =
    "The quick brown fox jumps over the lazy dog; then it jumps back again.\n"
    "Second paragraph\twith a tab, a {link http://x|link} and more words to wrap.\n";

TEST_F(HitTestTest, CpToXToCpRoundTrips) {
  Make(QString::fromLatin1(kText));
  KXArrayCP* table = pane->lineTable.get();
  int checked = 0;
  for (quint64 i = 0; i < table->count(); ++i) {
    const auto first = uint32_t(table->cpAtIndex(i));
    const auto lim = uint32_t(table->cpAtIndex(i + 1));
    // Leaves out each line's last cp.
    for (uint32_t cp = std::max(first, B); cp + 1 < lim; ++cp) {
      const char16_t u = DocumentUnitAt(doc.get(), cp);
      // Units below 2 and line feeds are skipped, as are cps that VisibleCpCore moves elsewhere.
      if (u < 2 || u == u'\n') continue;  // kinks and marks have no x of their own
      if (VisibleCpCore(doc.get(), pane, cp, true, true) != cp) continue;
      CpLocator l = Locator();
      l.cp = cp;
      l.lineIndex = uint32_t(i);
      QRectF rect(line(uint32_t(i)).x, line(uint32_t(i)).y, 0, line(uint32_t(i)).height);
      XAndWidthForCp(&l, cp + 1, &rect);
      CpLocator back = Locator();
      back.characterMode = 1;
      // The point sits half a point into the cp's box, or at its middle if the box is narrower
      // than a point, so it never lands in a neighbour's box.
      const QPointF p(rect.x() + std::min(0.5, rect.width() / 2), rect.center().y());
      LocatePointInDoc(&back, kLocateResolveCp, p);
      // The link is one cp: any point on its name gives its beg kink.
      EXPECT_EQ(back.cp, cp) << "line " << i << " cp " << cp;
      ++checked;
    }
  }
  // Checks that the filters above left most cps in.
  EXPECT_GT(checked, 100);
}

TEST_F(HitTestTest, LocationKinds) {
  Make(QStringLiteral("Short\nline two\n"));
  const DraftLine first = line(0);
  struct Case {
    const char* name;
    QPointF point;
    uint32_t flags;
    bool readOnly;
    uint32_t wantKind;
    bool wantResult;
  };
  const std::vector<Case> cases = {
      {"on a line", {first.x + 2, first.y + 2}, kLocateResolveCp, false, kLocationOnLine, true},
      {"right of a line",
       {first.x + first.width + 5, first.y + 2},
       kLocateOffLines,
       false,
       kLocationRightOfLine,
       false},
      {"left of a line", {2, first.y + 2}, kLocateOffLines, false, kLocationLeftOfLine, false},
      // In a read-only document beside a line counts as on it, but not without flag 1.
      {"right, read-only", {first.x + first.width + 5, first.y + 2}, 0, true, kLocationOnLine, false},
      {"below the lines", {20, 390}, kLocateOffLines, false, kLocationBelowLines, false},
      {"outside the view", {20, 500}, kLocateOffLines, false, kLocationOutside, false},
  };
  for (const Case& c : cases) {
    doc->readOnly = c.readOnly;
    CpLocator l = Locator();
    EXPECT_EQ(LocatePointInDoc(&l, c.flags, c.point), c.wantResult) << c.name;
    EXPECT_EQ(l.locationKind, c.wantKind) << c.name;
  }
  // Cases change the document's read-only state, so it is put back after the loop.
  doc->readOnly = 0;
}

TEST_F(HitTestTest, GapAboveTheFirstLineResolvesOnIt) {
  g_quintorConfig.topInset = 6;
  g_quintorConfig.topInsetEverywhere = 1;
  Make(QStringLiteral("Text\n"));
  g_quintorConfig.topInsetEverywhere = 0;
  ASSERT_EQ(line(0).y, 6.0);
  CpLocator l = Locator();
  EXPECT_FALSE(LocatePointInDoc(&l, 0, QPointF(20, 3)));
  EXPECT_EQ(l.locationKind, kLocationAboveInset);
  g_quintorConfig.topInset = 2;
  CpLocator g = Locator();
  EXPECT_FALSE(LocatePointInDoc(&g, 0, QPointF(20, 4)));
  EXPECT_EQ(g.locationKind, kLocationInGap);
  EXPECT_EQ(g.lineIndex, 0u);
}

TEST_F(HitTestTest, BelowTheLastLineGivesTheLastVisibleCp) {
  Make(QStringLiteral("One\nTwo\n"));
  CpLocator l = Locator();
  LocatePointInDoc(&l, kLocateOffLines | kLocateResolveCp, QPointF(20, 390));
  EXPECT_EQ(l.locationKind, kLocationBelowLines);
  DocRange range;
  GetPaneRange(doc.get(), pane, &range);
  EXPECT_LE(l.cp, range.cpLim - 1);
  // "One\nTwo\n": B + 7 is the final line feed, the last cp in the pane.
  EXPECT_EQ(l.cp, B + 7);
}

TEST_F(HitTestTest, RightOfTheTextGivesTheLineEnd) {
  Make(QString::fromLatin1(kText));
  const DraftLine first = line(0);
  CpLocator l = Locator();
  l.lineIndex = 0;
  // At or beyond the text right edge: the line's last cp, not at its end.
  CpFromLineX(&l, pane->lineTable.get(), false, float(first.width + 50), 2);
  EXPECT_EQ(l.cp, uint32_t(pane->lineTable->cpAtIndex(1)) - 1);
  EXPECT_EQ(l.atEnd, 0);
  // Strict: off the text there is no cp.
  CpLocator s = Locator();
  s.lineIndex = 0;
  // Strict mode: x -3 lies left of the text, so the result is kQNNone.
  EXPECT_EQ(CpFromLineX(&s, pane->lineTable.get(), true, -3, 2), kQNNone);
}

TEST_F(HitTestTest, CaretRectangles) {
  Make(QStringLiteral("Text\n"));
  CpLocator l = Locator();
  l.cp = B + 2;
  QRectF r;
  ASSERT_TRUE(GetRectContainingCp(&l, true, &r));
  EXPECT_GT(r.width(), 0);
  EXPECT_EQ(r.y(), line(0).y);
  // A caret at the view's right edge is moved a point inside; a zero-width one gets a point.
  view.setBounds(QRectF(0, 0, r.x(), 400));
  CpLocator e = Locator();
  e.cp = B + 2;
  QRectF edge;
  ASSERT_TRUE(GetRectContainingCp(&e, true, &edge));
  EXPECT_EQ(edge.x(), r.x() - 1.0);
  view.setBounds(QRectF(0, 0, 300, 400));
  CpLocator z = Locator();
  z.cp = B + 4;  // the paragraph mark: its rectangle has no width of its own
  QRectF zero;
  GetRectContainingCp(&z, true, &zero);
  EXPECT_GE(zero.width(), 1.0);
}

TEST_F(HitTestTest, ScrollingACpIntoView) {
  QString body;
  // 100 paragraphs of 14 units each, so far is the fourth unit of paragraph 80, well below the
  // first view.
  for (int i = 0; i < 100; ++i) body += QStringLiteral("Paragraph %1\n").arg(i, 3, 10, QLatin1Char('0'));
  Make(body);
  const uint32_t far = B + 14 * 80 + 3;
  CpLocator l = Locator();
  l.cp = far;
  // false leaves the view where it is. true scrolls until the cp is visible.
  EXPECT_FALSE(IsLocationVisible(&l, nullptr, false));
  CpLocator s = Locator();
  s.cp = far;
  EXPECT_TRUE(IsLocationVisible(&s, nullptr, true));
  // Once the lines are recalculated after the scroll, the cp's rectangle can be measured.
  ASSERT_TRUE(CalculateLines(doc.get(), pane, nullptr));
  CpLocator again = Locator();
  again.cp = far;
  QRectF r;
  EXPECT_TRUE(IsLocationVisible(&again, &r, false));
  // The line stands about half a view below the top.
  EXPECT_GT(r.top(), 100);
  EXPECT_LT(r.bottom(), 400);
}

TEST_F(HitTestTest, EditWithinTheReachMarksThePreviousLineDirty) {
  // Width 80 wraps the paragraph onto at least three lines.
  Make(QStringLiteral("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj\n"), 80);
  KXArrayCP* table = pane->lineTable.get();
  ASSERT_GE(table->count(), 3u);
  const auto second = uint32_t(table->cpAtIndex(1));
  // One unit inside the second line is edited. The first line is marked dirty as well as the
  // second.
  DocRange edit{doc.get(), second + 2, second + 3};
  InvalText(&edit, false);
  EXPECT_TRUE(line(0).dirty);
  EXPECT_TRUE(line(1).dirty);
}

TEST_F(HitTestTest, TabbedTables) {
  // A table whose cells are single lines, and one with a line feed inside a cell.
  auto doc1 = BuildDoc(QStringLiteral("{table{row a|b}{row c|d}}\n"));
  auto doc2 = BuildDoc(QStringLiteral("{table{row a\nmore|b}}\n"));
  DocRange t1{doc1.get(), B, B + 10};
  DocRange t2{doc2.get(), B, doc2->cpEndMain - 1};
  EXPECT_TRUE(IsTabbedTable(&t1));
  EXPECT_FALSE(IsTabbedTable(&t2));
}

TEST_F(HitTestTest, CurrentPaneResetsAnIndexOutOfRange) {
  auto d = BuildDoc(QStringLiteral("x\n"));
  FreeAllPanes(d.get());
  // Two panes are set up, so index 5 is out of range.
  ASSERT_TRUE(SetupPane(d.get(), nullptr, 1, kQNNone));
  ASSERT_TRUE(SetupPane(d.get(), nullptr, 1, kQNNone));
  d->currentPane = 5;
  EXPECT_EQ(CurrentPane(d.get()), &d->panes[0]);
  EXPECT_EQ(d->currentPane, 0u);
  // A third SetupPane call returns false.
  EXPECT_FALSE(SetupPane(d.get(), nullptr, 1, kQNNone));
}

TEST_F(HitTestTest, FocusComesFromTheView) {
  Make(QStringLiteral("x\n"));
  EXPECT_FALSE(ViewIsFocused(&view));
  view.focused = true;
  EXPECT_TRUE(ViewIsFocused(&view));
  // Focus is read from the view's focused field. A null view is never focused.
  EXPECT_FALSE(ViewIsFocused(nullptr));
}

}  // namespace
