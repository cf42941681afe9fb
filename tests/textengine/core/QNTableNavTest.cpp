// Table rows for clicks and keys: the cell under a point, Home and End in a cell line, and Up
// and Down through cell lines, rows and neighbouring tables.

#include "QNTableNav.h"

#include "QNDraft.h"
#include "QNEngineFixture.h"
#include "QNHitTest.h"
#include "QNKeyMove.h"
#include "QNKnot.h"
#include "QNLayout.h"
#include "QNLayoutSupport.h"
#include "QNPane.h"
#include "QNSelection.h"
#include "QNTables.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"

#include <gtest/gtest.h>

namespace {

using qntest::kBodyStart;

class TableNavTest : public qntest::EngineTest {
 protected:
  void Lay(const QString& body) {
    m_doc = qntest::LayoutDoc(body);
    ASSERT_TRUE(m_doc);
    m_doc->docProps.ignoreMargins = 1;
    m_pane = qntest::ShowInView(m_doc.get(), &m_view);
    // Every table gets two columns of the draft's width.
    for (uint32_t cp = 0; cp < m_doc->cpMac; ++cp) {
      KnotInfo info;
      FetchKnot(m_doc.get(), cp, &info, kKnotTable);
      if (info.index == kQNNone || info.cpFirst != cp) continue;
      Props p;
      SetBaseProperties(kTablePropsKind, &p);
      p.table.columns = 2;
      p.table.autoFit = 0;
      p.table.columnWidths[0] = p.table.columnWidths[1] = 150 * 12700;
      ASSERT_TRUE(qntest::SetKnotProps(m_doc.get(), cp, p));
    }
    InvalidateTableCaches(m_doc.get());
    uint32_t n = 0;
    ASSERT_TRUE(CalculateLines(m_doc.get(), m_pane, &n));
  }
  // The cp of the first unit u at or after from.
  uint32_t Cp(char16_t u, uint32_t from = 0) {
    for (uint32_t cp = from; cp < m_doc->cpMac; ++cp)
      if (DocumentUnitAt(m_doc.get(), cp) == u) return cp;
    ADD_FAILURE() << "no unit " << char(u);
    return 0;
  }
  void Caret(uint32_t cp) { SelectCpsCore(m_doc.get(), cp, cp, false, false); }
  void Key(uint32_t key, uint32_t modifiers = 0) { SelectKeyDraft(m_doc.get(), key, modifiers, false); }
  DocRange Table(uint32_t cp) {
    DocRange t{m_doc.get(), 0, 0};
    EXPECT_TRUE(CpIsWithinKnot(m_doc.get(), cp, kKnotTable, &t));
    return t;
  }
  // The column of the cell holding cp.
  int32_t Column(uint32_t cp) {
    KnotInfo table, row;
    TableProps props{};
    if (!FetchTable(m_doc.get(), cp, &table, &row, &props)) return -2;
    DocRange cell;
    return IndexAndRangeForCell(&table, &row, cp, -1, &cell);
  }

  qntest::FakePaneView m_view{QRectF(0, 0, 400, 300)};
  QuintorDocPtr m_doc;
  Pane* m_pane = nullptr;
};

TEST_F(TableNavTest, AClickFindsTheCellUnderIt) {
  Lay(QStringLiteral("x\n{table{row alpha|bravo}}y\n"));
  const uint32_t rowCp = Cp(u'a');
  CpLocator loc;
  loc.doc = m_doc.get();
  loc.pane = m_pane;
  loc.cp = rowCp;
  ASSERT_TRUE(IsLocationVisible(&loc, nullptr, false));
  FormattedLine row;
  ASSERT_TRUE(InitFormatLine(m_doc.get(), m_pane, &row, kFormatKeepRuns));
  const uint32_t lineCp = static_cast<uint32_t>(m_pane->lineTable->cpAtIndex(loc.lineIndex));
  FormatLine(lineCp, int32_t(DraftWidth(m_doc.get(), m_pane, lineCp)), &row);
  ASSERT_EQ(row.lineKind, uint32_t(kLineTableRow));
  KnotInfo table, rowInfo;
  TableProps props{};
  ASSERT_TRUE(FetchTable(m_doc.get(), rowCp, &table, &rowInfo, &props));
  QRectF rowRect, cells[kMaxCellColumns];
  int32_t widths[kMaxCellColumns] = {};
  ASSERT_TRUE(GetRowRectangles(&loc, &row, &table, &rowInfo, &props, &rowRect, cells, widths));
  const float middle = float((cells[0].x() + cells[0].width() + cells[1].x()) * 0.5);
  const float y = float(cells[0].y() + 4);
  struct Case {
    const char* name;
    float x;
    int32_t column;
  };
  const Case cases[] = {
      {"in the first cell", float(cells[0].x() + 3), 0}, {"the middle of the gap", middle, 0},
      {"right of the middle", middle + 0.5f, 1},         {"in the second cell", float(cells[1].x() + 3), 1},
      {"far right", float(cells[1].right() + 50), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CpLocator hit = loc;
    LocateCpInTableRow(&hit, &row, c.x, y);
    ASSERT_NE(hit.cp, kQNNone);
    EXPECT_EQ(Column(hit.cp), c.column);
  }
  // In the first row, away from a boundary, the last-column field names the column.
  CpLocator hit = loc;
  LocateCpInTableRow(&hit, &row, float(cells[1].x() + cells[1].width() * 0.5), y);
  EXPECT_EQ(hit.columnLast, 1u);
  EXPECT_EQ(hit.columnFirst, kQNNone);
  // Through the line-based hit test: a click in the row lands in the second cell's text.
  CpLocator viaLine = loc;
  const uint32_t cp = CpFromLineX(&viaLine, m_pane->lineTable.get(), false, float(cells[1].x() + 3), y);
  EXPECT_EQ(Column(cp), 1);
  DisposeFormattedLine(&row);
}

TEST_F(TableNavTest, HomeAndEndInACellLine) {
  Lay(QStringLiteral("x\n{table{row ab\ncd|ef}}y\n"));
  const DocRange t = Table(Cp(u'a'));
  const uint32_t b = Cp(u'b');
  uint32_t other = 0;
  // Home in the table's first cell: the cp after the kinks, not a kink.
  EXPECT_EQ(LineEdgeInTable(m_doc.get(), m_pane, b, &t, &other, 0), Cp(u'a'));
  // End before the paragraph end (mode 2), after it (mode 1).
  EXPECT_EQ(LineEdgeInTable(m_doc.get(), m_pane, Cp(u'a'), &t, &other, 2), b + 1);
  EXPECT_EQ(LineEdgeInTable(m_doc.get(), m_pane, Cp(u'a'), &t, &other, 1), b + 2);
  // The cell's last line ends at its closing kink, never beyond.
  const uint32_t d = Cp(u'd');
  EXPECT_LE(LineEdgeInTable(m_doc.get(), m_pane, Cp(u'c'), &t, &other, 1), d + 1);
  EXPECT_EQ(LineEdgeInTable(m_doc.get(), m_pane, Cp(u'c'), &t, &other, 0), Cp(u'c'));
  // Option-left and option-right use them.
  Caret(b);
  Key(kKeyLeft, kModOption);
  EXPECT_EQ(m_pane->selStart, Cp(u'a'));
  Caret(Cp(u'a'));
  Key(kKeyRight, kModOption);
  EXPECT_EQ(m_pane->selStart, b + 1);
}

TEST_F(TableNavTest, UpAndDownThroughCellLinesRowsAndTables) {
  // Two tables back to back, then text; the first cell of the first table has two lines.
  Lay(QStringLiteral("{table{row ab\ncd|ef}{row gh|ij}}{table{row kl|mn}}after\n"));
  // Down from the first line of a cell goes to its second line.
  Caret(Cp(u'a'));
  Key(kKeyDown);
  EXPECT_GE(m_pane->selStart, Cp(u'c'));
  EXPECT_LE(m_pane->selStart, Cp(u'd') + 1);
  // Down from the cell's last line enters the next row, same column.
  Key(kKeyDown);
  EXPECT_GE(m_pane->selStart, Cp(u'g'));
  EXPECT_LE(m_pane->selStart, Cp(u'h') + 1);
  // Down from the table's last row enters the table right after it, same column.
  Key(kKeyDown);
  EXPECT_GE(m_pane->selStart, Cp(u'k'));
  EXPECT_LE(m_pane->selStart, Cp(u'l') + 1);
  // Up from that first row goes back into the last row of the table before.
  Key(kKeyUp);
  EXPECT_GE(m_pane->selStart, Cp(u'g'));
  EXPECT_LE(m_pane->selStart, Cp(u'h') + 1);
  // From the second column the same holds for the second column.
  Caret(Cp(u'i'));
  Key(kKeyDown);
  EXPECT_GE(m_pane->selStart, Cp(u'm'));
  EXPECT_LE(m_pane->selStart, Cp(u'n') + 1);
  // Down from the last table's last row is an ordinary move into the text after it.
  Key(kKeyDown);
  EXPECT_GE(m_pane->selStart, Cp(u'a', Cp(u'n')));
  // Up from the first row of a table that starts the range gives the range's first place.
  Caret(Cp(u'e'));
  Key(kKeyUp);
  DocRange range;
  GetPaneRange(m_doc.get(), m_pane, &range);
  EXPECT_EQ(m_pane->selStart, VisibleCpCore(m_doc.get(), m_pane, range.cpFirst, true, true));
}

TEST_F(TableNavTest, DownFromAnEmptyCellGoesToTheRowBelow) {
  Lay(QStringLiteral("x\n{table{row ab|}{row cd|ef}}y\n"));
  const uint32_t empty = Cp(u'b') + 1;  // the empty cell's closing kink is its only place
  ASSERT_GE(Column(empty), 0);
  const DocRange t = Table(Cp(u'a'));
  CpLocator loc;
  loc.doc = m_doc.get();
  loc.pane = m_pane;
  loc.cp = Cp(u'b') + 1;
  const int32_t column = Column(loc.cp);
  const uint32_t cp = FindUpOrDownInTable(&loc, &t, kKeyDown, 0, 200);
  ASSERT_NE(cp, kQNNone);
  EXPECT_GE(cp, Cp(u'c'));
  if (column == 1) {
    EXPECT_GE(cp, Cp(u'e'));
  }
}

TEST_F(TableNavTest, DamagedTablesAnswerNothingInsteadOfReadingPastTheRow) {
  Lay(QStringLiteral("x\n{table{row a|b|c}{row d}}y\n"));
  const DocRange t = Table(Cp(u'a'));
  // A cp in a row with fewer cells than the table has columns, and cps outside the table.
  for (uint32_t cp : {Cp(u'd'), t.cpFirst, t.cpLim, uint32_t(m_doc->cpMac), kQNNone - 1}) {
    CpLocator loc;
    loc.doc = m_doc.get();
    loc.pane = m_pane;
    loc.cp = cp;
    for (uint32_t dir : {uint32_t(kKeyUp), uint32_t(kKeyDown)}) {
      CpLocator l = loc;
      const uint32_t r = FindUpOrDownInTable(&l, &t, dir, 0, 500);
      EXPECT_TRUE(r == kQNNone || r < m_doc->cpMac);
    }
    uint32_t other = 0;
    for (uint32_t mode : {0u, 1u, 2u}) {
      const uint32_t r = LineEdgeInTable(m_doc.get(), m_pane, cp, &t, &other, mode);
      EXPECT_TRUE(r == kQNNone || (r >= t.cpFirst && r <= t.cpLim));
    }
  }
}

}  // namespace
