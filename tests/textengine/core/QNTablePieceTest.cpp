#include "QNEngineFixture.h"
#include "QNTestDocs.h"

#include "QNEngine.h"
#include "QNKnot.h"
#include "QNTablePiece.h"
#include "QNTables.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"

#include <gtest/gtest.h>

using qntest::kBodyStart;

namespace {

class QNTablePieceTest : public qntest::EngineTest {};

// Two rows of four cells:
//   16 table beg; row 1 at 17: a1 18-19, kinks 20, 23, 26, 29 (end); row 2 at 30: e5 31-32,
//   kinks 33, 36, 39, 42 (end); 43 table end; "y" at 44.
constexpr const char* kTwoByFour = "x\n{table{row a1|b2|c3|d4}{row e5|f6|g7|h8}}y\n";
constexpr uint32_t kTable = kBodyStart + 2;

Props FourColumns() {
  Props p;
  SetBaseProperties(kTablePropsKind, &p);
  p.table.columns = 4;
  for (int i = 0; i < 4; ++i) p.table.columnWidths[i] = (i + 1) * 100000;
  p.table.cellLeft = 5000;
  return p;
}

qntest::DocSpec TwoByFour() {
  qntest::DocSpec spec;
  spec.body = QString::fromLatin1(kTwoByFour);
  spec.knotProps.push_back({kTable, FourColumns()});
  return spec;
}

// The clipboard document's text from its content start to before its final paragraph mark.
QString ClipText(uint32_t from) {
  QuintorDoc* clip = g_clipboardDoc;
  return qntest::DescribeText(clip, from, clip->cpEndMain - 1);
}

struct Copied {
  bool ok = false;
  DocRange start{}, end{};
};

Copied CopyPiece(QuintorDoc* doc, uint32_t first, uint32_t lim) {
  Copied c;
  if (!NewGlobalClipDocument(&c.start)) return c;
  DocRange dst = c.start;
  DocRange src{doc, first, lim};
  c.ok = CopyTablePiece(&dst, &src);
  c.end = dst;
  return c;
}

}  // namespace

TEST_F(QNTablePieceTest, WholeTableOnlyWhenTheSelectionReachesFirstAndLastCell) {
  QuintorDocPtr doc = qntest::BuildDoc(TwoByFour());
  ASSERT_TRUE(doc);
  // From the start of the first cell to the end of the last: the table knot itself.
  Copied whole = CopyPiece(doc.get(), kTable + 2, kTable + 26);
  ASSERT_TRUE(whole.ok);
  EXPECT_EQ(ClipText(whole.start.cpFirst), qntest::DescribeText(doc.get(), kTable, kTable + 28));
  EXPECT_EQ(g_clipboardDoc->tableList->count(), 1u);
  EXPECT_EQ(whole.end.cpFirst, whole.end.cpLim);
  EXPECT_EQ(whole.end.cpFirst, whole.start.cpFirst + 28);
  EXPECT_EQ(qntest::CheckIntegrity(g_clipboardDoc), QString());
  KnotInfo table, row;
  TableProps props;
  ASSERT_TRUE(FetchTable(g_clipboardDoc, whole.start.cpFirst + 2, &table, &row, &props));
  EXPECT_EQ(props, FourColumns().table);

  // A few characters into the first cell: only the cells' text.
  Copied part = CopyPiece(doc.get(), kTable + 3, kTable + 26);
  ASSERT_TRUE(part.ok);
  EXPECT_EQ(ClipText(part.start.cpFirst), QStringLiteral("1\tb2\tc3\td4\ne5\tf6\tg7\th8"));
  EXPECT_EQ(g_clipboardDoc->tableList->count(), 0u);
  EXPECT_EQ(part.end.cpFirst, g_clipboardDoc->cpEndMain - 1);
  EXPECT_EQ(qntest::CheckIntegrity(g_clipboardDoc), QString());
}

TEST_F(QNTablePieceTest, CellsOfOneRowBecomeAOneRowTableOfThoseCells) {
  QuintorDocPtr doc = qntest::BuildDoc(TwoByFour());
  ASSERT_TRUE(doc);
  // The cell b2 closes at 23 and carries a colour; c3 closes at 26.
  ASSERT_TRUE(qntest::SetKinkValues(doc.get(), 23, 0x640000FFu, 0, 0));
  for (uint32_t lim : {kTable + 10, kTable + 11}) {  // up to the closing kink, or past it
    SCOPED_TRACE(lim);
    Copied c = CopyPiece(doc.get(), kTable + 5, lim);
    ASSERT_TRUE(c.ok);
    const uint32_t t = c.start.cpFirst;
    EXPECT_EQ(ClipText(t), QStringLiteral("^0^0b2^1c3^1^1"));
    EXPECT_EQ(c.end.cpFirst, t + 9);
    EXPECT_EQ(qntest::CheckIntegrity(g_clipboardDoc), QString());
    KnotInfo table, row;
    TableProps props;
    ASSERT_TRUE(FetchTable(g_clipboardDoc, t + 2, &table, &row, &props));
    EXPECT_EQ(props.columns, 2);
    EXPECT_EQ(props.columnWidths[0], 200000);
    EXPECT_EQ(props.columnWidths[1], 300000);
    EXPECT_EQ(props.columnWidths[2], 0);
    EXPECT_EQ(props.cellLeft, 5000);
    ASSERT_EQ(row.kinkCount, 3u);
    qint32 at = 0;
    Knot k{};
    g_clipboardDoc->knots->getEntry(&k, g_clipboardDoc->knots->indexOfCp(static_cast<qint32>(row.kinks[1]), &at));
    EXPECT_EQ(k.value, 0x640000FFu);
    g_clipboardDoc->knots->getEntry(&k, g_clipboardDoc->knots->indexOfCp(static_cast<qint32>(row.kinks[2]), &at));
    EXPECT_EQ(k.value, 0u);  // as on the source's kink
  }
}

TEST_F(QNTablePieceTest, PiecesAcrossRowsCopyTheCellsTextWithoutTable) {
  QuintorDocPtr doc = qntest::BuildDoc(TwoByFour());
  ASSERT_TRUE(doc);
  struct Case {
    uint32_t first, lim;
    const char* text;
  } cases[] = {
      {kTable + 3, kTable + 22, "1\tb2\tc3\td4\ne5\tf6\tg"},  // middle of a1 to middle of g7
      {kTable + 9, kTable + 16, "3\td4\ne"},                  // middle of c3 to middle of e5
      {kTable + 3, kTable + 5, "1"},                          // a1's tail up to the next cell's start
      {kTable + 4, kTable + 5, "\t"},                         // a1's end alone
      {kTable + 13, kTable + 14, "\n"},                       // d4's end alone, its row's last
      // On out of the table: the last row ends its line.
      {kTable + 9, kTable + 28, "3\td4\ne5\tf6\tg7\th8\n"},  // middle of c3 past the table's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Copied r = CopyPiece(doc.get(), c.first, c.lim);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(ClipText(r.start.cpFirst), QString::fromLatin1(c.text));
    EXPECT_EQ(g_clipboardDoc->tableList->count(), 0u);
    EXPECT_EQ(qntest::CheckIntegrity(g_clipboardDoc), QString());
  }
}

// A range of nothing but one cell's closing mark copies as the separator it stands for also where
// empty cells around it let it reach from a row's first cell to its last (a row of empty cells),
// or from a table's first cell to its last (a table of one empty row): no table of no text.
TEST_F(QNTablePieceTest, AnEmptyCellsEndAloneCopiesItsSeparator) {
  struct Case {
    const char* body;
    uint32_t first;
    const char* text;
  } cases[] = {
      // row 1 at 17 (a1, b1, end 23); the empty row at 24: kinks 25, 26 (end); row 3 at 27.
      {"x\n{table{row a1|b1}{row |}{row e1|f1}}y\n", kTable + 9, "\t"},
      {"x\n{table{row a1|b1}{row |}{row e1|f1}}y\n", kTable + 10, "\n"},
      // One empty row at 17: kinks 18, 19 (end); table end 20.
      {"x\n{table{row |}}y\n", kTable + 2, "\t"},
      {"x\n{table{row |}}y\n", kTable + 3, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.body << " from " << c.first);
    qntest::DocSpec spec;
    spec.body = QString::fromLatin1(c.body);
    Props props = FourColumns();
    props.table.columns = 2;
    spec.knotProps.push_back({kTable, props});
    QuintorDocPtr doc = qntest::BuildDoc(spec);
    ASSERT_TRUE(doc);
    ASSERT_EQ(DocumentUnitAt(doc.get(), c.first), u'\x0001') << "not a cell's closing mark";
    Copied r = CopyPiece(doc.get(), c.first, c.first + 1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(ClipText(r.start.cpFirst), QString::fromLatin1(c.text));
    EXPECT_EQ(g_clipboardDoc->tableList->count(), 0u);
    EXPECT_EQ(qntest::CheckIntegrity(g_clipboardDoc), QString());
  }
}

TEST_F(QNTablePieceTest, WholeRowsBecomeATableOfThoseRowsWithTheSameProps) {
  // Five rows of two cells; row r starts at 17 + 6r.
  qntest::DocSpec spec;
  spec.body = QStringLiteral("x\n{table{row 1a|1b}{row 2a|2b}{row 3a|3b}{row 4a|4b}{row 5a|5b}}y\n");
  Props props = FourColumns();
  props.table.columns = 2;
  props.table.titleRow = 1;
  spec.knotProps.push_back({kTable, props});
  QuintorDocPtr doc = qntest::BuildDoc(spec);
  ASSERT_TRUE(doc);
  const uint32_t row2 = kTable + 1 + 7, row4 = row2 + 14;
  for (uint32_t first : {row2, row2 + 1}) {  // the row's beg kink or its first cell
    SCOPED_TRACE(first);
    Copied c = CopyPiece(doc.get(), first, row4 - 1);
    ASSERT_TRUE(c.ok);
    const uint32_t t = c.start.cpFirst;
    EXPECT_EQ(ClipText(t), QStringLiteral("^0^02a^12b^1^03a^13b^1^1"));
    EXPECT_EQ(c.end.cpFirst, t + 16);
    EXPECT_EQ(g_clipboardDoc->tableList->count(), 1u);
    EXPECT_EQ(qntest::CheckIntegrity(g_clipboardDoc), QString());
    KnotInfo table, row;
    TableProps got;
    ASSERT_TRUE(FetchTable(g_clipboardDoc, t + 2, &table, &row, &got));
    EXPECT_EQ(got, props.table);
    EXPECT_EQ(table.cpLim, t + 16);
  }
}

TEST_F(QNTablePieceTest, PiecesAppendOneAfterAnother) {
  QuintorDocPtr doc = qntest::BuildDoc(TwoByFour());
  ASSERT_TRUE(doc);
  DocRange start;
  ASSERT_TRUE(NewGlobalClipDocument(&start));
  DocRange dst = start;
  DocRange a{doc.get(), kTable + 5, kTable + 10};   // b2 and c3: a table
  DocRange b{doc.get(), kTable + 19, kTable + 20};  // "6": text
  ASSERT_TRUE(CopyTablePiece(&dst, &a));
  ASSERT_TRUE(CopyTablePiece(&dst, &b));
  EXPECT_EQ(ClipText(start.cpFirst), QStringLiteral("^0^0b2^1c3^1^16"));
  EXPECT_EQ(qntest::CheckIntegrity(g_clipboardDoc), QString());
  // Outside a table nothing is copied.
  DocRange outside{doc.get(), kBodyStart, kBodyStart + 1};
  EXPECT_FALSE(CopyTablePiece(&dst, &outside));
}
