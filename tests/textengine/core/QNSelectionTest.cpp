// The selection: setting it, what a drag marks for redisplay, the caret's rectangle, and the
// selection's rules at the edges of objects and of the pane range.

#include "QNNotifications.h"
#include "QNSelection.h"

#include "QNEngine.h"
#include "QNEngineFixture.h"
#include "QNHitTest.h"
#include "QNKnot.h"
#include "QNLayoutSupport.h"
#include "QNPane.h"
#include "QNStyles.h"
#include "QNTables.h"
#include "QNTestDocs.h"

#include "KXArray.h"
#include "KXArrayCP.h"
#include "NotificationCenter.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using qntest::FakePaneView;
using qntest::kBodyStart;

class SelectionTest : public qntest::EngineTest {
 protected:
  // A document of six one-line paragraphs laid out in a 400 × 300 view.
  void Lay(
      const QString& body = QStringLiteral("Alpha one\nBravo two\nCharlie three\nDelta four\nEcho five\nFox six\n")) {
    m_doc = qntest::LayoutDoc(body);
    ASSERT_TRUE(m_doc);
    m_doc->docProps.ignoreMargins = 1;
    m_pane = qntest::ShowInView(m_doc.get(), &m_view);
    m_pane->selectionDrawingEnabled = 1;
    uint32_t n = 0;
    ASSERT_TRUE(CalculateLines(m_doc.get(), m_pane, &n));
  }
  DraftLine Line(quint64 i) {
    DraftLine d{};
    m_pane->lineTable->getEntry(&d, i);
    return d;
  }
  uint32_t LineCp(quint64 i) { return static_cast<uint32_t>(m_pane->lineTable->cpAtIndex(i)); }
  // The lines whose band a redraw rectangle covers.
  std::set<quint64> MarkedLines() {
    std::set<quint64> lines;
    for (const QRectF& r : m_view.redrawRects)
      for (quint64 i = 0; i < m_pane->lineTable->count(); ++i) {
        const DraftLine d = Line(i);
        if (r.top() < d.y + d.height - 0.01 && r.bottom() > d.y + 0.01) lines.insert(i);
      }
    return lines;
  }
  QPointF PointIn(quint64 line, double x = 30) {
    return QPointF(Line(line).x + x, Line(line).y + Line(line).height / 2);
  }

  FakePaneView m_view{QRectF(0, 0, 400, 300)};
  QuintorDocPtr m_doc;
  Pane* m_pane = nullptr;
};

TEST_F(SelectionTest, DragMarksOnlyTheLinesWhoseSelectionChanged) {
  Lay();
  QuintorDoc* doc = m_doc.get();
  const uint32_t click = LineCp(1) + 2;
  SelectCpsCore(doc, click, click, false, false);
  SelectionTracking* t = NewSelectionTracking(doc);
  ASSERT_NE(t, nullptr);
  t->trackingLocator.doc = doc;
  t->trackingLocator.pane = m_pane;
  t->trackingLocator.cp = click;
  t->moved = t->grainApplied = 1;
  t->selectionType = 7;
  t->anchor = t->anchorUnitFirst = t->anchorUnitLimit = t->clickCp = click;
  t->lastCp = click;

  m_view.redrawRects.clear();
  const QPointF p3 = PointIn(3);
  ContinueTextSelectionTracking(doc, p3.x(), p3.y());
  EXPECT_EQ(m_pane->selStart, click);
  EXPECT_GT(m_pane->selEnd, LineCp(3));
  EXPECT_LT(m_pane->selEnd, LineCp(4));
  EXPECT_TRUE(m_pane->selectionShown);
  EXPECT_EQ(MarkedLines(), (std::set<quint64>{1, 2, 3}));

  // The same point again changes nothing and redraws nothing.
  m_view.redrawRects.clear();
  ContinueTextSelectionTracking(doc, p3.x() + 0.2, p3.y());
  EXPECT_TRUE(m_view.redrawRects.empty());

  // Further along the same line: only that line.
  ContinueTextSelectionTracking(doc, p3.x() + 30, p3.y());
  EXPECT_EQ(MarkedLines(), (std::set<quint64>{3}));

  // Back above the anchor: the anchor's line and the line above, not the lines in between again
  // beyond those whose part changed.
  m_view.redrawRects.clear();
  const QPointF p0 = PointIn(0);
  ContinueTextSelectionTracking(doc, p0.x(), p0.y());
  EXPECT_EQ(m_pane->selEnd, click);
  EXPECT_LT(m_pane->selStart, LineCp(1));
  EXPECT_EQ(MarkedLines(), (std::set<quint64>{0, 1, 2, 3}));
  m_view.redrawRects.clear();
  const QPointF p0b = PointIn(0, 5);
  ContinueTextSelectionTracking(doc, p0b.x(), p0b.y());
  EXPECT_EQ(MarkedLines(), (std::set<quint64>{0}));
  FreeSelectionTracking(doc);
  EXPECT_EQ(doc->selectionTracking, nullptr);
}

TEST_F(SelectionTest, ChangeLinearSelectionKeepsTheAnchorUnit) {
  // The anchor unit [10, 15) stays selected whichever side the drag is on.
  uint32_t anchor = 15, start = 10, end = 15;
  EXPECT_TRUE(ChangeLinearSelection(20, &anchor, &start, &end, 10, 15, nullptr, nullptr));
  EXPECT_EQ(start, 10u);
  EXPECT_EQ(end, 20u);
  // Crossing to before the anchor: the end falls back to the unit's limit.
  EXPECT_TRUE(ChangeLinearSelection(5, &anchor, &start, &end, 10, 15, nullptr, nullptr));
  EXPECT_EQ(anchor, 15u);
  EXPECT_EQ(start, 5u);
  EXPECT_EQ(end, 15u);
  // And forward again: the start returns to the unit's first cp.
  EXPECT_TRUE(ChangeLinearSelection(18, &anchor, &start, &end, 10, 15, nullptr, nullptr));
  EXPECT_EQ(anchor, 10u);
  EXPECT_EQ(start, 10u);
  EXPECT_EQ(end, 18u);
  // A caret anchor: dragging back onto it leaves an empty selection.
  uint32_t a2 = 7, s2 = 7, e2 = 9;
  EXPECT_FALSE(ChangeLinearSelection(7, &a2, &s2, &e2, 7, 7, nullptr, nullptr));
}

TEST_F(SelectionTest, CaretIsMarkedAroundItsXAndAtALineEndAfterThePreviousCharacter) {
  Lay();
  QuintorDoc* doc = m_doc.get();
  doc->active = 1;
  const uint32_t cp = LineCp(2) + 3;
  for (const float scale : {1.0f, 2.0f}) {
    m_pane->scale = scale;
    SelectCpsCore(doc, cp, cp, false, false);
    m_pane->selectionShown = 0;
    m_view.redrawRects.clear();
    ToggleSel(doc);
    EXPECT_TRUE(m_pane->selectionShown);
    ASSERT_EQ(m_view.redrawRects.size(), 1u);
    const QRectF r = m_view.redrawRects[0];
    EXPECT_NEAR(r.width(), 5.0 / scale, 1e-6);
    EXPECT_NEAR(r.center().x(), m_pane->caretX + 0.5 / scale, 1e-4);
    EXPECT_NEAR(r.y(), Line(2).y, 1e-6);
    // Hiding marks the same place.
    ToggleSel(doc);
    EXPECT_FALSE(m_pane->selectionShown);
    ASSERT_EQ(m_view.redrawRects.size(), 2u);
    EXPECT_EQ(m_view.redrawRects[1], r);
  }
  m_pane->scale = 1.0f;

  // At a line end the caret stands at the right edge of the previous character.
  const uint32_t lineEnd = LineCp(3) - 1;
  SelectCpsCore(doc, lineEnd, lineEnd, false, false);
  CpLocator loc;
  loc.doc = doc;
  loc.pane = m_pane;
  loc.cp = lineEnd;
  QRectF previous;
  ASSERT_TRUE(GetRectContainingCp(&loc, true, &previous));
  m_pane->caretAtLineEnd = 0;
  SelectCpsCore(doc, lineEnd + 1, lineEnd + 1, false, true);
  EXPECT_TRUE(m_pane->caretAtLineEnd);
  QRectF atEnd;
  ASSERT_TRUE(CaretRect(doc, m_pane, &atEnd));
  EXPECT_NEAR(atEnd.x(), previous.right(), 1e-4);

  // An inactive document hides nothing it never drew and draws no caret.
  doc->active = 0;
  SelectCpsCore(doc, cp, cp, false, false);
  m_pane->selectionShown = 0;
  m_view.redrawRects.clear();
  ToggleSel(doc);
  EXPECT_TRUE(m_view.redrawRects.empty());
}

TEST_F(SelectionTest, WithoutAWindowNothingIsMarked) {
  Lay();
  QuintorDoc* doc = m_doc.get();
  doc->window = nullptr;
  m_view.redrawRects.clear();
  m_view.fullRedraws = 0;
  SelectCpsCore(doc, LineCp(1), LineCp(3), false, false);
  TurnOnSel(doc);
  InvalidateSel(doc);
  EXPECT_EQ(m_pane->selStart, LineCp(1));
  EXPECT_TRUE(m_view.redrawRects.empty());
  EXPECT_EQ(m_view.fullRedraws, 0);
}

TEST_F(SelectionTest, ReadOnlyDocumentsNeverSelectTheFinalMark) {
  Lay();
  QuintorDoc* doc = m_doc.get();
  doc->readOnly = 1;
  SelectCpsCore(doc, 0, doc->cpEndMain, false, false);
  EXPECT_LT(m_pane->selEnd, doc->cpEndMain);
  doc->readOnly = 0;
  SelectCpsCore(doc, 0, doc->cpEndMain, false, false);
  EXPECT_EQ(m_pane->selEnd, doc->cpEndMain);
}

TEST_F(SelectionTest, AnEmptyPaneRangePutsTheCaretAtItsStart) {
  Lay();
  QuintorDoc* doc = m_doc.get();
  // A damaged document whose main text is empty.
  doc->cpEndMain = 0;
  for (const uint32_t kind : {1u, 2u}) {
    m_pane->kind = kind;
    StartSelection(doc, 9, 9);
    EXPECT_EQ(m_pane->selStart, 0u) << kind;
    EXPECT_EQ(m_pane->selEnd, 0u) << kind;
    StartSelection(doc, 3, 12);
    EXPECT_EQ(m_pane->selStart, 0u) << kind;
  }
}

TEST_F(SelectionTest, StartSelectionResetsTheSelectionFields) {
  Lay();
  QuintorDoc* doc = m_doc.get();
  m_pane->granularity = kGrainWord;
  m_pane->columnFirst = 1;
  m_pane->columnLast = 2;
  m_pane->goalX = 40;
  const uint32_t before = m_pane->selStart;
  StartSelection(doc, LineCp(2), LineCp(2) + 4);
  EXPECT_EQ(m_pane->granularity, uint32_t(kGrainCharacter));
  EXPECT_EQ(m_pane->columnFirst, kQNNone);
  EXPECT_EQ(m_pane->lastMove, kLastMoveNone);
  EXPECT_EQ(m_pane->goalX, -1.0f);
  EXPECT_EQ(m_pane->previousSelStart, before);
  EXPECT_EQ(m_pane->selStart, LineCp(2));
  EXPECT_EQ(m_pane->selEnd, LineCp(2) + 4);
  // A reversed range becomes empty at its start.
  StartSelection(doc, LineCp(2) + 4, LineCp(2));
  EXPECT_EQ(m_pane->selEnd, m_pane->selStart);
}

TEST_F(SelectionTest, OnePictureIsASelectedPicture) {
  Lay(QStringLiteral("ab{pic}cd\n"));
  QuintorDoc* doc = m_doc.get();
  const uint32_t pic = kBodyStart + 2;
  SelectCpsCore(doc, pic, pic + 1, false, false);
  uint32_t index = 99;
  EXPECT_TRUE(IsSelectionPicture(doc, &index));
  KnotInfo k{};
  FetchKnot(doc, pic, &k, 0);
  EXPECT_EQ(index, k.entry.value);
  SelectCpsCore(doc, pic, pic + 2, false, false);
  EXPECT_FALSE(IsSelectionPicture(doc, nullptr));
  SelectCpsCore(doc, pic - 1, pic, false, false);
  EXPECT_FALSE(IsSelectionPicture(doc, nullptr));
}

TEST_F(SelectionTest, SelectingAListsWholeContentSelectsTheList) {
  Lay(QStringLiteral("before\n{list one\ntwo\n}after\n"));
  QuintorDoc* doc = m_doc.get();
  DocRange list{doc, 0, 0};
  ASSERT_TRUE(CpIsWithinKnot(doc, kBodyStart + 8, kKnotList, &list));
  SelectCpsCore(doc, list.cpFirst + 1, list.cpLim - 1, false, false);
  EXPECT_EQ(m_pane->selStart, list.cpFirst);
  EXPECT_EQ(m_pane->selEnd, list.cpLim);
  // Part of the list stays part.
  SelectCpsCore(doc, list.cpFirst + 2, list.cpLim - 1, false, false);
  EXPECT_EQ(m_pane->selStart, list.cpFirst + 2);
}

TEST_F(SelectionTest, ShowSelectionScrollsToTheStartAndAsksForAFlash) {
  Lay(QString(QStringLiteral("Line\n")).repeated(80));
  QuintorDoc* doc = m_doc.get();
  int flashes = 0;
  const void* flashed = nullptr;
  auto token =
      NotificationCenter::defaultCenter().addObserver(QNNotification::kFlash, nullptr, [&](const Notification& n) {
        ++flashes;
        flashed = n.object;
      });
  const uint32_t far = kBodyStart + 5 * 60;
  SelectCpsCore(doc, far, far + 2, false, false);
  ShowSelection(doc, false, true);
  EXPECT_EQ(flashes, 1);
  EXPECT_EQ(flashed, static_cast<const void*>(&m_view));
  EXPECT_GT(m_pane->firstCp, kBodyStart + 5 * 40);
  EXPECT_LE(m_pane->firstCp, far);
  NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(SelectionTest, CollapsingAColumnSelectionPutsTheCaretAtACellBoundary) {
  // Row 1: beg kink 17, "a" 18, "|" 19, "b" 20, "|" 21, "c" 22, end kink 23; row 2 from 24.
  Lay(QStringLiteral("x\n{table{row a|b|c}{row d|e|f}}y\n"));
  QuintorDoc* doc = m_doc.get();
  const uint32_t row = kBodyStart + 3;
  struct Case {
    uint32_t first, limit;
    bool toStart;
    uint32_t caret;
  };
  const Case cases[] = {
      {1, 2, true, row + 3},  // the second cell's start
      // After the last selected cell: at its end, before its closing kink.
      {0, 2, false, row + 4},
      // The block reaches the last column: the row's end, the end of its last cell.
      {1, 3, false, row + 6},
  };
  for (const Case& c : cases) {
    SelectCpsCore(doc, kBodyStart + 2, kBodyStart + 19, false, false);
    m_pane->columnFirst = c.first;
    m_pane->columnLast = c.limit;
    m_pane->granularity = kGrainTableColumns;
    CollapseColumnSelection(doc, c.toStart);
    EXPECT_EQ(m_pane->selStart, c.caret) << c.first << "-" << c.limit;
    EXPECT_EQ(m_pane->selEnd, c.caret);
    EXPECT_EQ(m_pane->columnFirst, kQNNone);
  }
  // Without a column selection nothing changes.
  SelectCpsCore(doc, row + 1, row + 2, false, false);
  CollapseColumnSelection(doc, true);
  EXPECT_EQ(m_pane->selEnd, row + 2);
}

TEST_F(SelectionTest, ACaretAfterLinkStyledTextTypesInTheNormalStyle) {
  Lay(QStringLiteral("plain linked after\n"));
  QuintorDoc* doc = m_doc.get();
  const uint32_t link = kBodyStart + 6;
  const uint32_t linkStyle = StyleIndexForStyleId(doc, kStyleIdLink, true);
  ASSERT_NE(linkStyle, kQNNone);
  ASSERT_TRUE(qntest::SetCharProps(doc, link, link + 6, [&](CharProps& c) {
    c.style = static_cast<uint16_t>(linkStyle);
    c.bold = 1;
  }));
  SelectCpsCore(doc, link + 6, link + 6, false, false);
  EXPECT_EQ(m_pane->insertionProps.ch.style, 0u);
  EXPECT_EQ(m_pane->insertionProps.ch.bold, 0u);
  // Inside the link the caret types like the text before it.
  SelectCpsCore(doc, link + 3, link + 3, false, false);
  EXPECT_EQ(m_pane->insertionProps.ch.bold, 0u);
  ASSERT_TRUE(qntest::SetCharProps(doc, kBodyStart, kBodyStart + 5, [&](CharProps& c) { c.italic = 1; }));
  SelectCpsCore(doc, kBodyStart + 5, kBodyStart + 5, false, false);
  EXPECT_EQ(m_pane->insertionProps.ch.italic, 1u);
}

}  // namespace

namespace {

// The cell line rectangles a change of [a, b) marks in the first row of a laid-out table; a
// whole-view mark fails the test.
class TableMarkTest : public SelectionTest {
 protected:
  void SetUp() override {
    m_doc = qntest::LayoutDoc(QStringLiteral(
        "x\n{table{row one two three four five six seven eight nine ten eleven twelve|b|c}{row d|e|f}}y\n"));
    ASSERT_TRUE(m_doc);
    m_doc->docProps.ignoreMargins = 1;
    // Three 80-point columns without borders.
    Props tp;
    SetBaseProperties(kTablePropsKind, &tp);
    tp.table.columns = 3;
    tp.table.columnWidths[0] = tp.table.columnWidths[1] = tp.table.columnWidths[2] = 80 * kEmuPerPoint;
    tp.table.border.kind = kBorderNone;
    ASSERT_TRUE(qntest::SetKnotProps(m_doc.get(), uint32_t(m_doc->tableList->cpAtIndex(0)), tp));
    InvalidateTableCaches(m_doc.get());
    m_pane = qntest::ShowInView(m_doc.get(), &m_view);
    m_pane->selectionDrawingEnabled = 1;
    uint32_t n = 0;
    ASSERT_TRUE(CalculateLines(m_doc.get(), m_pane, &n));
    KnotInfo table{}, row{};
    ASSERT_TRUE(FetchTable(m_doc.get(), kBodyStart + 4, &table, &row, nullptr));
    for (int32_t i = 0; i < 3; ++i) {
      cells[i] = DocRange{m_doc.get(), 0, 0};
      ASSERT_GE(IndexAndRangeForCell(&table, &row, kQNNone, i, &cells[i]), 0);
    }
    for (quint64 i = 0; i < m_pane->lineTable->count(); ++i)
      if (Line(i).lineKind == kLineTableRow) {
        rowLine = i;
        break;
      }
    ASSERT_NE(rowLine, quint64(-1));
  }
  std::vector<QRectF> Marks(uint32_t a, uint32_t b) {
    m_view.redrawRects.clear();
    m_view.fullRedraws = 0;
    MarkCps(m_doc.get(), m_pane, a, b);
    EXPECT_EQ(m_view.fullRedraws, 0);
    return m_view.redrawRects;
  }
  DocRange cells[3];
  quint64 rowLine = quint64(-1);
};

TEST_F(TableMarkTest, APartlySelectedRowMarksOnlyTheChangedCellLines) {
  const DraftLine band = Line(rowLine);
  // A range from the row's first letter that ends in the row redraws the whole view.
  const uint32_t text = kBodyStart + 4;  // after the table's and the row's beg kinks
  m_view.fullRedraws = 0;
  MarkCps(m_doc.get(), m_pane, text, text + 3);
  EXPECT_EQ(m_view.fullRedraws, 1);
  // The first cell's text from its second letter: every line of it, one under the other, inside
  // the row's band and left of the second cell.
  const std::vector<QRectF> all = Marks(text + 1, cells[0].cpLim);
  ASSERT_GE(all.size(), 3u) << "the first cell's text wraps";
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_GE(all[i].top(), band.y - 0.01);
    EXPECT_LE(all[i].bottom(), band.y + band.height + 0.01);
    EXPECT_LT(all[i].height(), band.height);
    if (i > 0) {
      EXPECT_NEAR(all[i].top(), all[i - 1].bottom(), 0.01);
    }
    EXPECT_EQ(all[i].left(), all[0].left());
  }

  // A change within the first line marks that line alone; one in the middle, that line alone.
  EXPECT_EQ(Marks(text + 1, text + 2), std::vector<QRectF>{all[0]});
  const uint32_t third = text + 42;  // inside "nine", away from a line end
  const std::vector<QRectF> middle = Marks(third, third + 1);
  ASSERT_EQ(middle.size(), 1u);
  EXPECT_GT(middle[0].top(), all[0].top());
  EXPECT_LT(middle[0].top(), all.back().top());

  // From the first cell's last letter into the second cell: the first cell's last line and the
  // second cell's line, nothing of the third cell.
  const std::vector<QRectF> across = Marks(cells[0].cpLim - 1, cells[1].cpFirst + 1);
  ASSERT_EQ(across.size(), 2u);
  EXPECT_EQ(across[0], all.back());
  EXPECT_GE(across[1].left(), all[0].right());
  EXPECT_EQ(Marks(cells[2].cpFirst, cells[2].cpLim).size(), 1u);
  EXPECT_GE(Marks(cells[2].cpFirst, cells[2].cpLim)[0].left(), across[1].right());

  // A range that runs on past the table: the first row's cell lines from its start, every cell
  // line of the second row and the band of the line after the table.
  const std::vector<QRectF> beyond = Marks(cells[1].cpFirst, LineCp(rowLine + 2) + 1);
  ASSERT_EQ(beyond.size(), 6u);
  EXPECT_EQ(beyond[0], across[1]);
  for (size_t i = 2; i < 5; ++i) EXPECT_NEAR(beyond[i].top(), Line(rowLine + 1).y, 0.01);
  EXPECT_NEAR(beyond.back().top(), Line(rowLine + 2).y, 0.01);
  EXPECT_EQ(beyond.back().width(), m_view.paneBounds().width());
}

}  // namespace
