// The draft line table and vertical scrolling, with a fake view of fixed size.

#include "QNEngineFixture.h"
#include "QNLayoutSupport.h"

#include "QNEngine.h"

#include "KXArrayCP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

using namespace qntest;

namespace {

constexpr uint32_t B = kBodyStart;
constexpr int32_t kPt = 12700;

class DraftTest : public EngineTest {
 protected:
  // n one-line paragraphs "Line NN" (8 units each) in a view 300 x 100 points.
  void Make(int n, const std::function<void(DocSpec&)>& edit = nullptr) {
    DocSpec spec;
    spec.body.clear();
    for (int i = 0; i < n; ++i) spec.body += QStringLiteral("Line %1\n").arg(i, 2, 10, QLatin1Char('0'));
    if (edit) edit(spec);
    doc = LayoutDoc(spec);
    ASSERT_TRUE(doc);
    doc->pageWidth = 300;
    doc->docProps.leftMargin = doc->docProps.rightMargin = 0;
    pane = ShowInView(doc.get(), &view);
  }
  uint32_t count() const { return uint32_t(pane->lineTable->count()); }
  uint32_t cpAt(uint32_t i) const { return uint32_t(pane->lineTable->cpAtIndex(i)); }
  DraftLine line(uint32_t i) const {
    DraftLine d{};
    pane->lineTable->getEntry(&d, i);
    return d;
  }
  void Lay() {
    uint32_t n = 0;
    ASSERT_TRUE(CalculateLines(doc.get(), pane, &n));
  }
  FakePaneView view{QRectF(0, 0, 300, 100)};
  QuintorDocPtr doc;
  Pane* pane = nullptr;
};

TEST_F(DraftTest, CalculateLinesFillsTheViewAndNoMore) {
  Make(40);
  Lay();
  ASSERT_GT(count(), 3u);
  double y = 0;
  for (uint32_t i = 0; i < count(); ++i) {
    EXPECT_EQ(line(i).y, y) << i;
    EXPECT_GE(line(i).width, 3.0);
    EXPECT_DOUBLE_EQ(line(i).x, 12.0);  // the left margin
    y += line(i).height;
  }
  // The last line reaches the bottom; the one before doesn't.
  EXPECT_GE(line(count() - 1).y + line(count() - 1).height, 100.0);
  EXPECT_LT(line(count() - 1).y, 100.0);
  // maxCp: the cp after the last laid-out line.
  EXPECT_EQ(uint32_t(pane->lineTable->maxCp()), B + 8 * (count() - 1) + 8);
}

// The line table as (cp, y, height) triples.
std::vector<std::tuple<uint32_t, double, double>> Table(Pane* pane) {
  std::vector<std::tuple<uint32_t, double, double>> out;
  for (quint64 i = 0; i < pane->lineTable->count(); ++i) {
    DraftLine d{};
    const auto cp = uint32_t(pane->lineTable->cpGetEntry(&d, i));
    out.emplace_back(cp, d.y, d.height);
  }
  out.emplace_back(uint32_t(pane->lineTable->maxCp()), 0, 0);
  return out;
}

TEST_F(DraftTest, LineDownAndUp) {
  Make(40);
  Lay();
  const uint32_t second = cpAt(1);
  ScrollVertDraft(doc.get(), pane, 1, kScrollByLine);
  EXPECT_EQ(pane->firstCp, second);
  // The lines still in view were kept and moved; the table is what a fresh layout gives.
  const auto kept = Table(pane);
  EXPECT_EQ(std::get<0>(kept.front()), second);
  Lay();
  EXPECT_EQ(kept, Table(pane));
  EXPECT_GE(view.fullRedraws, 1);
  ScrollVertDraft(doc.get(), pane, -1, kScrollByLine);
  EXPECT_EQ(pane->firstCp, 0u);  // the first line: back at the range's start
  const auto up = Table(pane);
  Lay();
  EXPECT_EQ(up, Table(pane));
  // The position went to the scroll view each time.
  ASSERT_GE(view.positions.size(), 2u);
  EXPECT_EQ(view.positions.back(), 0.0);
}

TEST_F(DraftTest, PagingKeepsTheTableAsAFreshLayoutWould) {
  Make(60);
  Lay();
  for (int i = 0; i < 3; ++i) {
    ScrollVertDraft(doc.get(), pane, 1, kScrollByPage);
    const auto kept = Table(pane);
    Lay();
    EXPECT_EQ(kept, Table(pane)) << i;
  }
  for (int i = 0; i < 3; ++i) {
    ScrollVertDraft(doc.get(), pane, -1, kScrollByPage);
    const auto kept = Table(pane);
    Lay();
    EXPECT_EQ(kept, Table(pane)) << i;
  }
}

TEST_F(DraftTest, PageDownKeepsTheLastFullyVisibleLine) {
  Make(40);
  Lay();
  const uint32_t n = count();
  const bool cutOff = line(n - 1).y + line(n - 1).height > 100.0;
  const uint32_t want = cpAt(n > 2 && cutOff ? n - 2 : n - 1);
  ScrollVertDraft(doc.get(), pane, 1, kScrollByPage);
  EXPECT_EQ(pane->firstCp, want);
}

TEST_F(DraftTest, PageUpKeepsTheOldFirstLineVisibleAtTheBottom) {
  Make(40);
  pane->firstCp = B + 8 * 20;
  Lay();
  const uint32_t oldFirst = cpAt(0);
  ScrollVertDraft(doc.get(), pane, -1, kScrollByPage);
  ASSERT_LT(pane->firstCp, oldFirst);
  Lay();
  bool found = false;
  for (uint32_t i = 0; i < count(); ++i)
    if (cpAt(i) == oldFirst) {
      found = true;
      EXPECT_LE(line(i).y + line(i).height, 100.0);
    }
  EXPECT_TRUE(found);
}

TEST_F(DraftTest, PageKeyAtTheStartChangesNothingAndClearsTheHint) {
  Make(40);
  Lay();
  doc->pageKeyHint = kPageKeyUp;
  ScrollVertDraft(doc.get(), pane, 0, kScrollByLine);
  EXPECT_EQ(pane->firstCp, 0u);
  EXPECT_EQ(doc->pageKeyHint, 0u);
}

TEST_F(DraftTest, ScrollingToTheEndShowsTheLastLine) {
  Make(40);
  const uint32_t lastLine = B + 8 * 39;
  for (uint32_t target : {lastLine + 3, doc->cpEndMain - 1, doc->cpEndMain + 50}) {
    pane->firstCp = 0;
    ScrollVertDraft(doc.get(), pane, target, kScrollToCp);
    EXPECT_EQ(pane->firstCp, lastLine) << target;
  }
  ScrollVertDraft(doc.get(), pane, B + 8 * 10 + 3, kScrollToCp);
  EXPECT_EQ(pane->firstCp, B + 8 * 10);
}

TEST_F(DraftTest, LineUpPastTheEndOfAList) {
  // "after" follows the list's end kink, which no paragraph shows: the line above is "two".
  doc = LayoutDoc(QStringLiteral("{list one\ntwo\n}after\n"));
  doc->pageWidth = 300;
  doc->docProps.leftMargin = doc->docProps.rightMargin = 0;
  pane = ShowInView(doc.get(), &view);
  pane->firstCp = B + 10;
  Lay();
  ScrollVertDraft(doc.get(), pane, -1, kScrollByLine);
  EXPECT_EQ(pane->firstCp, B + 5);
}

TEST_F(DraftTest, LineTableAnswersLineStarts) {
  Make(10);
  EXPECT_EQ(DraftLineStart(doc.get(), pane, B + 8 * 3 + 5, 0), B + 8 * 3);
  EXPECT_EQ(DraftLineStart(doc.get(), pane, B + 8 * 3 + 5, 1), B + 8 * 4);
  EXPECT_EQ(DraftLineStart(doc.get(), pane, B + 8 * 3 + 5, 2), B + 8 * 3 + 7);
}

// A first paragraph whose only line is 300 points high (taller than the 100-point view).
void TallFirst(DocSpec& spec) {
  spec.paras = {{B, [](ParaProps& p) { p.lineHeight = -300 * kPt; }}};
}

TEST_F(DraftTest, LineDownInsideATallLine) {
  Make(10, TallFirst);
  Lay();
  ASSERT_EQ(count(), 1u);
  const float height = float(line(0).height);
  ASSERT_EQ(height, 300.0f);
  const float step = TallLinePartialScroll(doc.get(), pane, pane->firstCp, height);
  ASSERT_GT(step, 1.0f);
  float expected = 0;
  int guard = 0;
  while (expected + step < height && guard++ < 100) {
    ScrollVertDraft(doc.get(), pane, 1, kScrollByLine);
    expected += step;
    EXPECT_FLOAT_EQ(pane->firstLineOffset, expected);
    EXPECT_EQ(pane->firstCp, 0u);
  }
  // The next step would reach the line's end: the next line becomes the first.
  ScrollVertDraft(doc.get(), pane, 1, kScrollByLine);
  EXPECT_EQ(pane->firstLineOffset, 0.0f);
  EXPECT_EQ(pane->firstCp, B + 8);
  // The reported position carried the fraction while inside the line.
  bool fraction = false;
  for (double p : view.positions) fraction |= p != std::floor(p);
  EXPECT_TRUE(fraction);
}

TEST_F(DraftTest, LineUpIntoATallLineShowsItsBottom) {
  Make(10, TallFirst);
  pane->firstCp = B + 8;
  Lay();
  ScrollVertDraft(doc.get(), pane, -1, kScrollByLine);
  const float step = TallLinePartialScroll(doc.get(), pane, 0, 300);
  EXPECT_EQ(pane->firstCp, 0u);
  EXPECT_FLOAT_EQ(pane->firstLineOffset, 300 - step);
}

// A table first in the body whose one row (24 lines in its first cell) is taller than the view.
QString TallFirstRowCell() {
  QString cell;
  for (int i = 0; i < 24; ++i) cell += QStringLiteral("Cell line %1\n").arg(i, 2, 10, QLatin1Char('0'));
  return cell;
}

TEST_F(DraftTest, HoldingLineUpFromBelowATallFirstRowWalksUpThroughIt) {
  Make(10,
       [](DocSpec& spec) { spec.body = QStringLiteral("{table{row ") + TallFirstRowCell() + "|e\n}}" + spec.body; });
  // The table's two beg kinks, the cell, the mid kink, "e", its paragraph end and two end kinks.
  const uint32_t after = B + uint32_t(TallFirstRowCell().size()) + 7;
  ASSERT_EQ(DraftLineStart(doc.get(), pane, after, 0), after);
  pane->firstCp = after;
  Lay();
  std::vector<std::pair<uint32_t, float>> shown;
  for (int guard = 0; guard < 1000; ++guard) {
    const std::pair<uint32_t, float> before{pane->firstCp, pane->firstLineOffset};
    ScrollVertDraft(doc.get(), pane, -1, kScrollByLine);
    if (count() == 0) Lay();
    if (std::make_pair(pane->firstCp, pane->firstLineOffset) == before) break;
    shown.emplace_back(pane->firstCp, pane->firstLineOffset);
  }
  // The first step shows the row's bottom, each next one a line of it higher, the last its top.
  ASSERT_GT(shown.size(), 3u);
  EXPECT_EQ(shown.front().first, 0u);
  EXPECT_GT(shown.front().second, 100.0f);
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].first, 0u);
    EXPECT_LT(shown[i].second, shown[i - 1].second);
  }
  EXPECT_EQ(shown.back().second, 0.0f);
}

TEST_F(DraftTest, PostScrollCheckKeepsUnchangedLines) {
  Make(40);
  Lay();
  const uint32_t n = count();
  view.redrawRects.clear();
  PostScrollCheck(doc.get(), pane);
  EXPECT_EQ(count(), n);
  // Only the first line was laid out again (it is always checked).
  ASSERT_EQ(view.redrawRects.size(), 1u);
  EXPECT_EQ(view.redrawRects[0].top(), 0.0);
  EXPECT_EQ(view.redrawRects[0].height(), line(0).height);
  // A dirty line in the middle is laid out again with only its own rectangle redrawn.
  // The table packs its records without alignment: a record is copied out and back, never
  // written through a cast pointer.
  DraftLine dirty{};
  pane->lineTable->getEntry(&dirty, 2);
  dirty.dirty = 1;
  pane->lineTable->replaceEntryAtIndex(2, &dirty);
  view.redrawRects.clear();
  PostScrollCheck(doc.get(), pane);
  ASSERT_EQ(view.redrawRects.size(), 2u);
  EXPECT_EQ(view.redrawRects[1].top(), line(2).y);
  for (uint32_t i = 0; i < count(); ++i) EXPECT_FALSE(line(i).dirty);
}

TEST_F(DraftTest, TrashDraftRedrawsAndReports) {
  Make(10);
  Lay();
  pane->firstCp = B + 16;
  TrashDraft(doc.get(), pane, true);
  EXPECT_EQ(pane->firstCp, 0u);
  EXPECT_EQ(count(), 0u);
  EXPECT_EQ(view.fullRedraws, 1);
  EXPECT_GE(view.limitReports, 1);
  EXPECT_EQ(view.positions.back(), 0.0);
}

TEST_F(DraftTest, ReportedPositionSurvivesALineOfNoHeight) {
  Make(3);
  Lay();
  pane->lineTable->setCount(1);
  DraftLine flat{};
  pane->lineTable->getEntry(&flat, 0);
  flat.height = 0;
  pane->lineTable->replaceEntryAtIndex(0, &flat);
  pane->firstLineOffset = 10;
  NoteNewScrollPosition(doc.get(), pane);
  EXPECT_TRUE(std::isfinite(view.positions.back()));
}

TEST_F(DraftTest, DraftWidth) {
  Make(3);
  EXPECT_EQ(DraftWidth(doc.get(), pane, 0), uint32_t(300 * kPt));  // page width, no margins
  doc->docProps.leftMargin = 72 * kPt;
  doc->docProps.rightMargin = 72 * kPt;
  EXPECT_EQ(DraftWidth(doc.get(), pane, 0), uint32_t(156 * kPt));
  // Wrapping to the window: the view less the left margin on both sides, at any zoom.
  doc->docProps.ignoreMargins = 1;
  EXPECT_EQ(DraftWidth(doc.get(), pane, 0), uint32_t(276 * kPt));
  for (float scale : {0.0f, -2.0f, NAN}) {
    pane->scale = scale;
    EXPECT_EQ(DraftWidth(doc.get(), pane, 0), uint32_t(276 * kPt)) << scale;
  }
  pane->scale = 1;
  // Margins wider than the view, or than the page, give 0, never a width wrapped round.
  view.setBounds(QRectF(0, 0, 10, 100));
  EXPECT_EQ(DraftWidth(doc.get(), pane, 0), 0u);
  doc->docProps.ignoreMargins = 0;
  doc->docProps.leftMargin = INT32_MAX;
  EXPECT_EQ(DraftWidth(doc.get(), pane, 0), 0u);
}

TEST_F(DraftTest, PrecedingPageMeasuresUpward) {
  Make(40);
  LineScope s(doc.get(), 0);
  const float h = [&] {
    Format(s, B, 300);
    return s->lineHeight;
  }();
  float total = 0;
  // Three lines above the 21st paragraph's start.
  const uint32_t cp = PrecedingPageCpCore(doc.get(), pane, B + 8 * 20 - 1, B + 8 * 20, s.get(), &total, 3 * h);
  EXPECT_EQ(cp, B + 8 * 17);
  EXPECT_FLOAT_EQ(total, 3 * h);
  // Far more than the text above: the range's start.
  EXPECT_EQ(PrecedingPageCpCore(doc.get(), pane, B + 8 * 2 - 1, B + 8 * 2, s.get(), nullptr, 1000), 0u);
}

}  // namespace
