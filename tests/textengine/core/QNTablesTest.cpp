/*
 * Tests the table engine's look-ups and geometry on documents built from brace markup. FetchTable
 * finds the table and row knots around a cp and keeps per-document row and table caches, which
 * InvalidateTableCaches drops and which edits must not leave stale. The row and table info it
 * returns feeds IndexAndRangeForCell, ApproximateRowNumber, GetCellIndents, GetCellRects,
 * ColumnWidth and GetRowRectangles, each given hand-set TableProps. Geometry expectations are
 * written in points against EMU props, so widths and paddings are scaled by kPt. Every test starts
 * the engine first and stops it afterwards.
 */
#include "QNTestDocs.h"

#include "QNBorders.h"
#include "QNCpLocator.h"
#include "QNEdit.h"
#include "QNEngine.h"
#include "QNFormattedLine.h"
#include "QNPane.h"
#include "QNTables.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using qntest::kBodyStart;

namespace {

// Each test runs inside a started engine; a failed start is a fatal failure in SetUp, so gtest
// skips that test's body.
class QNTablesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartQuintorEngine()); }
  void TearDown() override { StopQuintorEngine(); }
};

// "x\n" then a table of three rows of three cells, then "y\n":
//   16 table beg, rows at 17 (a|b|c), 24 (d|e|f), 31 (g|h|i), 38 table end.
constexpr const char* kThreeByThree = "x\n{table{row a|b|c}{row d|e|f}{row g|h|i}}y\n";
// "x\n" takes the two units before the table's beg kink.
constexpr uint32_t kTable = kBodyStart + 2;
// A row of three one-letter cells takes seven units: beg kink, a, kink, b, kink, c, end kink. So
// the rows sit at 17, 24 and 31, the table's end kink at 38, and the table's cpLim is kRow3 + 8.
constexpr uint32_t kRow1 = kTable + 1, kRow2 = kRow1 + 7, kRow3 = kRow2 + 7;
// Props hold EMUs and the expected rectangles are in points, so widths are written as points times
// kPt.
constexpr int32_t kPt = kEmuPerPoint;

// Returns base table props with only the column count set; the count is narrowed to uint8_t, so
// 255 is the widest value that survives unchanged.
TableProps BaseTable(uint32_t columns) {
  Props p;
  SetBaseProperties(kTablePropsKind, &p);
  p.table.columns = static_cast<uint8_t>(columns);
  return p.table;
}

// FetchTable's result with its success flag, so a case can hold the row and table info and pass
// pointers into them later.
struct Fetched {
  bool found = false;
  KnotInfo table{}, row{};
  TableProps props{};
};

Fetched Fetch(QuintorDoc* doc, uint32_t cp) {
  Fetched f;
  f.found = FetchTable(doc, cp, &f.table, &f.row, &f.props);
  return f;
}

// Used where extreme inputs may produce NaN, infinite or negative sizes: every coordinate must be
// finite and both sizes non-negative.
void ExpectSaneRect(const QRectF& r) {
  EXPECT_TRUE(std::isfinite(r.x()) && std::isfinite(r.y()));
  EXPECT_TRUE(std::isfinite(r.width()) && std::isfinite(r.height()));
  EXPECT_GE(r.width(), 0.0);
  EXPECT_GE(r.height(), 0.0);
}

}  // namespace

TEST_F(QNTablesTest, FetchFindsTableAndRowAroundCp) {
  QuintorDocPtr doc = qntest::BuildDoc(QString::fromLatin1(kThreeByThree));
  ASSERT_TRUE(doc);
  struct Case {
    uint32_t cp;
    uint32_t rowFirst, rowLim;
  } cases[] = {
      {kTable, kRow1, kRow2},         // the table's beg kink: its first row
      {kRow1, kRow1, kRow2},          // a row's beg kink
      {kRow2 + 3, kRow2, kRow3},      // inside a cell
      {kRow2 + 2, kRow2, kRow3},      // on a mid kink
      {kRow3 + 6, kRow3, kRow3 + 7},  // on a row's end kink
  };
  // The caches are dropped before each case, so the first pass computes the answer and the second
  // must return the same from the caches.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    InvalidateTableCaches(doc.get());
    for (int pass = 0; pass < 2; ++pass) {  // afresh, then from the caches
      SCOPED_TRACE(pass);
      const Fetched f = Fetch(doc.get(), c.cp);
      ASSERT_TRUE(f.found);
      EXPECT_EQ(f.table.cpFirst, kTable);
      EXPECT_EQ(f.table.cpLim, kRow3 + 8);
      EXPECT_EQ(f.table.entry.type, kKnotTable);
      EXPECT_EQ(f.row.cpFirst, c.rowFirst);
      EXPECT_EQ(f.row.cpLim, c.rowLim);
      EXPECT_EQ(f.row.kinkCount, 4u);
      // No knot props were given, so the table takes the document's normal table props rather than
      // a record of its own.
      EXPECT_EQ(f.props.columns, 0u);  // the document's normal table props
      EXPECT_EQ(f.props.cellLeft, 25400);
      // After either pass the caches hold the row and table just found.
      EXPECT_EQ(doc->rowCache->cpFirst, c.rowFirst);
      EXPECT_EQ(doc->tableCache->cpFirst, kTable);
    }
  }
  // Outside every table.
  EXPECT_FALSE(Fetch(doc.get(), kBodyStart).found);
  // kRow3 + 8 is the table's cpLim, which is exclusive and therefore outside.
  EXPECT_FALSE(Fetch(doc.get(), kRow3 + 8).found);

  // With cp -1 the row given is the input.
  Fetched f = Fetch(doc.get(), kRow2 + 1);
  InvalidateTableCaches(doc.get());
  KnotInfo table;
  TableProps props;
  ASSERT_TRUE(FetchTable(doc.get(), kQNNone, &table, &f.row, &props));
  EXPECT_EQ(table.cpFirst, kTable);
  EXPECT_EQ(doc->rowCache->cpFirst, kRow2);
  EXPECT_EQ(doc->tableCache->cpFirst, kTable);
  KnotInfo noRow{};
  noRow.index = kQNNone;
  // A row with no knot index, or no row at all, gives nothing to start from when the cp is
  // kQNNone.
  EXPECT_FALSE(FetchTable(doc.get(), kQNNone, &table, &noRow, &props));
  EXPECT_FALSE(FetchTable(doc.get(), kQNNone, &table, nullptr, &props));
}

// Every cp of the orphan row, from its beg kink through its end kink, must report no table.
TEST_F(QNTablesTest, OrphanRowIsNoTable) {
  // A row outside any table, as a damaged document may hold it: callers are told to skip it.
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("{row a|b}z\n"));
  ASSERT_TRUE(doc);
  for (uint32_t cp = kBodyStart; cp < kBodyStart + 5; ++cp) {
    SCOPED_TRACE(cp);
    EXPECT_FALSE(Fetch(doc.get(), cp).found);
  }
  // A failed look-up must not leave a table in the cache.
  EXPECT_EQ(doc->tableCache->index, kQNNone);
}

// A table knot with its own props record returns that record unchanged.
TEST_F(QNTablesTest, PropsOfTheTableKnot) {
  Props mine;
  SetBaseProperties(kTablePropsKind, &mine);
  mine.table.columns = 3;
  mine.table.autoFit = 1;
  QuintorDocPtr doc = qntest::BuildDoc(
      qntest::DocSpec{QString::fromLatin1(kThreeByThree), kTemporaryDoc, {}, {}, {}, {{kTable, mine}}});
  ASSERT_TRUE(doc);
  Fetched f = Fetch(doc.get(), kRow2);
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.props, mine.table);

  // A props index that names no table record gives base table props.
  const Knot begin = KnotAt(doc.get(), f.table.index, nullptr);
  // None of these three values names a table record: kQNNone, an index far past the props, and the
  // chapter props index.
  for (uint32_t bad : {kQNNone, 123456u, doc->normalChapterProps}) {
    SCOPED_TRACE(bad);
    Knot damaged = begin;
    damaged.props = bad;
    // The knot is replaced in place, and the caches are dropped next so the props fetched earlier
    // are not reused.
    doc->knots->replaceEntryAtIndex(f.table.index, &damaged);
    InvalidateTableCaches(doc.get());
    f = Fetch(doc.get(), kRow2);
    ASSERT_TRUE(f.found);
    EXPECT_EQ(f.props, BaseTable(0));
  }
}

// A look-up from another thread still finds the right row but must leave both caches empty.
TEST_F(QNTablesTest, CachesServeTheMainThreadOnly) {
  QuintorDocPtr doc = qntest::BuildDoc(QString::fromLatin1(kThreeByThree));
  ASSERT_TRUE(doc);
  InvalidateTableCaches(doc.get());
  Fetched other;
  std::thread worker([&] { other = Fetch(doc.get(), kRow3 + 1); });
  worker.join();
  ASSERT_TRUE(other.found);
  EXPECT_EQ(other.row.cpFirst, kRow3);
  EXPECT_EQ(doc->rowCache->index, kQNNone);
  EXPECT_EQ(doc->tableCache->index, kQNNone);

  // A stale cache is what the invalidation hook exists for: once dropped, the look-up is afresh.
  Fetch(doc.get(), kRow1 + 1);
  EXPECT_EQ(doc->rowCache->cpFirst, kRow1);
  // Invalidation resets every cache field to kQNNone, not only the index.
  InvalidateTableCaches(doc.get());
  EXPECT_EQ(doc->rowCache->cpFirst, kQNNone);
  EXPECT_EQ(doc->rowCache->index, kQNNone);
  EXPECT_EQ(doc->tableCache->cpLim, kQNNone);
}

// Inserting "xyz" makes row 1 ten units long, kRow1 up to kRow2 + 3, so kRow2 + 1 now lies in row
// 1. Row 2 starts at kRow2 + 3 and the table ends three units later, at kRow3 + 11. No explicit
// invalidation happens, so the edit itself must drop the caches.
TEST_F(QNTablesTest, EditsInATableLeaveNoStaleCache) {
  // The caches hold the second row; three units typed into the first row move it. A stale
  // cache would still answer the old range for a cp that now lies in the first row.
  QuintorDocPtr doc = qntest::BuildDoc(QString::fromLatin1(kThreeByThree));
  ASSERT_TRUE(doc);
  ASSERT_EQ(Fetch(doc.get(), kRow2 + 1).row.cpFirst, kRow2);
  DocRange at{doc.get(), kRow1 + 1, kRow1 + 1};
  ReplaceRangeSimpleWithString(&at, nullptr, QStringLiteral("xyz"));
  ASSERT_EQ(RawTextString(doc.get(), kRow1 + 1, kRow1 + 5), QStringLiteral("xyza"));

  Fetched f = Fetch(doc.get(), kRow2 + 1);
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.row.cpFirst, kRow1);
  EXPECT_EQ(f.row.cpLim, kRow2 + 3);
  f = Fetch(doc.get(), kRow2 + 4);
  EXPECT_EQ(f.row.cpFirst, kRow2 + 3);
  EXPECT_EQ(f.table.cpLim, kRow3 + 11);
}

// A column of -1 selects the cell by cp, otherwise the column number selects it. A failed call
// returns -1 and leaves the range as it was given.
TEST_F(QNTablesTest, CellRanges) {
  QuintorDocPtr doc = qntest::BuildDoc(QString::fromLatin1(kThreeByThree));
  ASSERT_TRUE(doc);
  const Fetched first = Fetch(doc.get(), kRow1);
  const Fetched second = Fetch(doc.get(), kRow2);
  struct Case {
    const Fetched* f;
    bool withTable;
    uint32_t cp;
    int32_t column;
    int32_t result;
    uint32_t rangeFirst, rangeLim;
  } cases[] = {
      // The first cell of the table's first row starts at the table's beg kink, of a later row
      // at the row's beg kink; without the table's info after the row's beg kink.
      {&first, true, 0, 0, 0, kTable, kRow1 + 2},
      {&first, false, 0, 0, 0, kRow1 + 1, kRow1 + 2},
      {&second, true, 0, 0, 0, kRow2, kRow2 + 2},
      {&second, false, 0, 0, 0, kRow2 + 1, kRow2 + 2},
      {&first, true, 0, 2, 2, kRow1 + 5, kRow1 + 6},
      // By cp: a mid kink belongs to the cell it closes.
      {&first, true, kRow1 + 2, -1, 0, kTable, kRow1 + 2},
      {&first, true, kRow1 + 3, -1, 1, kRow1 + 3, kRow1 + 4},
      {&first, true, kRow1 + 6, -1, 2, kRow1 + 5, kRow1 + 6},
      // Columns the row doesn't have.
      {&first, true, 0, 3, -1, 7, 7},
      {&first, true, 0, -2, -1, 7, 7},
      {&first, true, kRow3, -1, -1, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cp " << c.cp << " column " << c.column << " table " << c.withTable);
    // The sentinel 7, 7 shows that a failing call leaves the range untouched. The doc pointer is
    // checked only on success.
    DocRange range{nullptr, 7, 7};
    EXPECT_EQ(IndexAndRangeForCell(c.withTable ? &c.f->table : nullptr, &c.f->row, c.cp, c.column, &range), c.result);
    EXPECT_EQ(range.cpFirst, c.rangeFirst);
    EXPECT_EQ(range.cpLim, c.rangeLim);
    if (c.result >= 0) {
      EXPECT_EQ(range.doc, doc.get());
    }
  }
}

// Going by the cases, rowCount is the row's number plus two while another row follows inside the
// shown range, and plus one for the last row shown. For example, the first row gives 0 and 2, and
// the middle row cut off at kRow3 gives 1 and 2.
TEST_F(QNTablesTest, RowNumbersForBorders) {
  QuintorDocPtr doc = qntest::BuildDoc(QString::fromLatin1(kThreeByThree));
  ASSERT_TRUE(doc);
  const uint32_t tableLim = kRow3 + 8;
  struct Case {
    uint32_t rowFirst;
    uint8_t titleRow;
    uint32_t shownFirst, shownLim;
    uint32_t row, rowCount;
  } cases[] = {
      {kRow1, 0, kTable, tableLim, 0, 2},
      {kRow2, 0, kTable, tableLim, 1, 3},
      {kRow3, 0, kTable, tableLim, 2, 3},
      {kRow2, 0, kTable, kRow3, 1, 2},  // the last row shown
      // A pane that begins at the third row of a table with a title row: it counts as row 1.
      {kRow3, 1, kRow3, tableLim, 1, 2},
      {kRow3, 0, kRow3, tableLim, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at " << c.rowFirst << " title " << int(c.titleRow));
    Fetched f = Fetch(doc.get(), c.rowFirst);
    // The title row setting is overridden on the fetched props, so the same document serves both
    // settings.
    f.props.titleRow = c.titleRow;
    // Starting at 99 proves that rowCount is written on every call.
    uint32_t rowCount = 99;
    EXPECT_EQ(ApproximateRowNumber(&f.table, &f.row, &f.props, c.shownFirst, c.shownLim, &rowCount), c.row);
    EXPECT_EQ(rowCount, c.rowCount);
  }

  QuintorDocPtr single = qntest::BuildDoc(QStringLiteral("{table{row a|b}}\n"));
  ASSERT_TRUE(single);
  const Fetched f = Fetch(single.get(), kBodyStart);
  uint32_t rowCount = 99;
  EXPECT_EQ(ApproximateRowNumber(&f.table, &f.row, &f.props, 0, single->cpEndMain, &rowCount), 0u);
  EXPECT_EQ(rowCount, 1u);
}

// With insideOnly set, the paddings only separate cells. Column 0 loses its left padding, the last
// of two columns its right, the first row its before and the last row its after. Without row info,
// before and after are kept.
TEST_F(QNTablesTest, CellPaddingsWithInteriorSpacing) {
  QuintorDocPtr doc = qntest::BuildDoc(QString::fromLatin1(kThreeByThree));
  ASSERT_TRUE(doc);
  TableProps t = BaseTable(2);
  t.cellLeft = 10;
  t.cellBefore = 20;
  t.cellRight = 30;
  t.cellAfter = 40;
  const Fetched first = Fetch(doc.get(), kRow1), middle = Fetch(doc.get(), kRow2), last = Fetch(doc.get(), kRow3);
  struct Case {
    uint8_t insideOnly;
    uint32_t column;
    const Fetched* f;
    CellIndents expected;
  } cases[] = {
      {0, 0, &first, {10, 20, 30, 40}}, {1, 0, &middle, {0, 20, 30, 40}},
      {1, 1, &middle, {10, 20, 0, 40}}, {1, 0, &first, {0, 0, 30, 40}},
      {1, 1, &last, {10, 20, 0, 0}},    {1, 1, nullptr, {10, 20, 0, 40}},  // rows unknown: before and after stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "inside " << int(c.insideOnly) << " column " << c.column);
    t.insideOnly = c.insideOnly;
    const CellIndents ind = GetCellIndents(&t, c.column, c.f ? &c.f->table : nullptr, c.f ? &c.f->row : nullptr);
    EXPECT_EQ(ind.left, c.expected.left);
    EXPECT_EQ(ind.before, c.expected.before);
    EXPECT_EQ(ind.right, c.expected.right);
    EXPECT_EQ(ind.after, c.expected.after);
  }
  // Negative paddings never widen a cell's text.
  t.cellLeft = t.cellBefore = t.cellRight = t.cellAfter = std::numeric_limits<int32_t>::min();
  const CellIndents ind = GetCellIndents(&t, 0, nullptr, nullptr);
  EXPECT_EQ(ind.left, 0);
  EXPECT_EQ(ind.before, 0);
  EXPECT_EQ(ind.right, 0);
  EXPECT_EQ(ind.after, 0);
}

namespace {

// setup edits base one-column props. rowIn is the line handed to GetCellRects and rowOut what it
// must become. cells holds the expected rectangles in points, and widths the text widths in EMU.
struct RectCase {
  const char* what;
  std::function<void(TableProps&)> setup;
  QRectF rowIn;
  QRectF rowOut;
  std::vector<QRectF> cells;
  std::vector<int32_t> widths;
};

}  // namespace

// Every case lays out the middle of three rows, so top and bottom margins and the lines above and
// below the table do not apply.
TEST_F(QNTablesTest, CellRectangles) {
  QuintorDocPtr doc = qntest::BuildDoc(QString::fromLatin1(kThreeByThree));
  ASSERT_TRUE(doc);
  const Fetched middle = Fetch(doc.get(), kRow2);
  const BorderBlock box{kBorderBox, kBorderSingle, kPt, 0, 0, kQNBlack, kQNNoColor, kQNNoColor};
  const BorderBlock boxBetween{kBorderBoxBetween, kBorderSingle, kPt, 0, 0, kQNBlack, kQNNoColor, kQNNoColor};
  const QRectF line(10, 5, 400, 20);
  // Columns of 100 and 50 points with 2-point side paddings give text widths of 96 and 46 points.
  auto twoColumns = [](TableProps& t) {
    t.columns = 2;
    t.columnWidths[0] = 100 * kPt;
    t.columnWidths[1] = 50 * kPt;
    t.cellLeft = t.cellRight = 2 * kPt;
  };
  // Centring puts the table at 10 + (400 - 150) / 2 = 135; between margins 50 and 0 it sits at 50
  // + (350 - 150) / 2 = 150. Right-aligned it sits at 10 + 400 - 10 - 150 = 250.
  const RectCase cases[] = {
      {"without a border cells touch",
       twoColumns,
       line,
       QRectF(10, 5, 150, 20),
       {QRectF(10, 5, 100, 20), QRectF(110, 5, 50, 20)},
       {96 * kPt, 46 * kPt}},
      {"centred: 150 points in a 400-point line",
       [&](TableProps& t) { twoColumns(t), t.alignment = 1; },
       line,
       QRectF(135, 5, 150, 20),
       {QRectF(135, 5, 100, 20), QRectF(235, 5, 50, 20)},
       {96 * kPt, 46 * kPt}},
      {"centred: a 200-point table in a 400-point line sits at 100",
       [](TableProps& t) {
         // This case has no paddings, so the text widths equal the column widths.
         t.columns = 2, t.alignment = 1;
         t.columnWidths[0] = 120 * kPt, t.columnWidths[1] = 80 * kPt;
       },
       QRectF(0, 0, 400, 20),
       QRectF(100, 0, 200, 20),
       {QRectF(100, 0, 120, 20), QRectF(220, 0, 80, 20)},
       {120 * kPt, 80 * kPt}},
      {"centred between margins",
       [&](TableProps& t) { twoColumns(t), t.alignment = 1, t.left = 50 * kPt, t.right = 0; },
       QRectF(0, 0, 400, 20),
       QRectF(150, 0, 150, 20),
       {QRectF(150, 0, 100, 20), QRectF(250, 0, 50, 20)},
       {96 * kPt, 46 * kPt}},
      {"right-aligned inside the right margin",
       [&](TableProps& t) { twoColumns(t), t.alignment = 3, t.right = 10 * kPt; },
       line,
       QRectF(250, 5, 150, 20),
       {QRectF(250, 5, 100, 20), QRectF(350, 5, 50, 20)},
       {96 * kPt, 46 * kPt}},
      {"justify stays at the left margin",
       [&](TableProps& t) { twoColumns(t), t.alignment = 2, t.left = 4 * kPt; },
       line,
       QRectF(14, 5, 150, 20),
       {QRectF(14, 5, 100, 20), QRectF(114, 5, 50, 20)},
       {96 * kPt, 46 * kPt}},
      {"interior spacing: first column loses only its right padding",
       [&](TableProps& t) { twoColumns(t), t.insideOnly = 1; },
       line,
       QRectF(10, 5, 150, 20),
       {QRectF(10, 5, 100, 20), QRectF(110, 5, 50, 20)},
       {98 * kPt, 48 * kPt}},
      // A middle row of a box has no line above or below it.
      {"box border: outer sides only",
       [&](TableProps& t) { twoColumns(t), t.border = box; },
       line,
       QRectF(10, 5, 152, 20),
       {QRectF(11, 5, 100, 20), QRectF(111, 5, 50, 20)},
       {96 * kPt, 46 * kPt}},
      {"box and lines between: the right cell draws the shared line",
       [&](TableProps& t) { twoColumns(t), t.border = boxBetween; },
       line,
       QRectF(10, 6, 153, 19),
       {QRectF(11, 6, 100, 19), QRectF(112, 6, 50, 19)},
       {96 * kPt, 46 * kPt}},
      {"auto-fit: 30 and 50 percent, the third column takes the rest",
       [](TableProps& t) {
         // With autoFit set, the column widths are read as percentages of the row: 30 and 50 of
         // 400 points give 120 and 200. The last column takes the 80 left over, and its stored 77
         // is not used.
         t.columns = 3, t.autoFit = 1, t.alignment = 3;
         t.columnWidths[0] = 30 * kPt, t.columnWidths[1] = 50 * kPt, t.columnWidths[2] = 77 * kPt;
       },
       QRectF(0, 0, 400, 20),
       QRectF(0, 0, 400, 20),
       {QRectF(0, 0, 120, 20), QRectF(120, 0, 200, 20), QRectF(320, 0, 80, 20)},
       {120 * kPt, 200 * kPt, 80 * kPt}},
      {"auto-fit shares past 100 percent leave later columns empty, never negative",
       [](TableProps& t) {
         // 80 percent of 100 points is 80. The second column's 80 percent is cut to the 20 points
         // left and the third gets 0; removing the 1-point right padding gives 79, 19 and 0.
         t.columns = 3, t.autoFit = 1;
         t.columnWidths[0] = 80 * kPt, t.columnWidths[1] = 80 * kPt, t.cellRight = kPt;
       },
       QRectF(0, 0, 100, 20),
       QRectF(0, 0, 100, 20),
       {QRectF(0, 0, 80, 20), QRectF(80, 0, 20, 20), QRectF(100, 0, 0, 20)},
       {79 * kPt, 19 * kPt, 0}},
      {"auto-fit inside margins and a border",
       [&](TableProps& t) {
         // Margins 10 and 8 leave 184 of the 202-point line, and the box's two 1-point sides leave
         // 182. 25 percent of that is 45.5, the rest 136.5, and the cells start at 10 + 1 = 11.
         t.columns = 2, t.autoFit = 1, t.left = 10 * kPt, t.right = 8 * kPt, t.border = box;
         t.columnWidths[0] = 25 * kPt;
       },
       QRectF(0, 0, 202, 20),
       QRectF(10, 0, 184, 20),
       {QRectF(11, 0, 45.5, 20), QRectF(56.5, 0, 136.5, 20)},
       {int32_t(45.5 * kPt), int32_t(136.5 * kPt)}},
  };
  for (const RectCase& c : cases) {
    SCOPED_TRACE(c.what);
    TableProps t = BaseTable(1);
    c.setup(t);
    QRectF row = c.rowIn;
    QRectF cells[kMaxCellColumns];
    int32_t widths[kMaxCellColumns] = {};
    // Row 1 of 3 at scale 1: the middle row of the middle-row cases above.
    GetCellRects(&t, 1, 3, &middle.table, &middle.row, &row, 1.0f, cells, widths);
    EXPECT_EQ(row, c.rowOut);
    for (size_t i = 0; i < c.cells.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(cells[i], c.cells[i]);
      EXPECT_EQ(widths[i], c.widths[i]);
    }
  }
}

// With the 1-point box, the first row starts at 6 + 1 = 7 and keeps 20 - 7 = 13. The last row
// keeps 20 - 4 - 1 = 15, and cells start one point in for the left line.
TEST_F(QNTablesTest, FirstAndLastRowsGiveWayToMarginsAndBorder) {
  // Top margin 6, bottom margin 4 and a 1-point box: the first row loses the margin and the
  // line above it, the last row the margin and the line below it, a middle row nothing.
  QuintorDocPtr doc = qntest::BuildDoc(QString::fromLatin1(kThreeByThree));
  ASSERT_TRUE(doc);
  TableProps t = BaseTable(1);
  t.columnWidths[0] = 100 * kPt;
  t.top = 6 * kPt;
  t.bottom = 4 * kPt;
  t.border = BorderBlock{kBorderBox, kBorderSingle, kPt, 0, 0, kQNBlack, kQNNoColor, kQNNoColor};
  struct Case {
    uint32_t rowFirst;
    double y, height;
  } cases[] = {{kRow1, 7, 13}, {kRow2, 0, 20}, {kRow3, 0, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowFirst);
    const Fetched f = Fetch(doc.get(), c.rowFirst);
    uint32_t rowCount = 0;
    // The row number and count come from the whole table, so the first and last rows are
    // recognised.
    const uint32_t row = ApproximateRowNumber(&f.table, &f.row, &t, kTable, kRow3 + 8, &rowCount);
    // At scale 2, every margin, line and cell doubles along with the row.
    for (float scale : {1.0f, 2.0f}) {
      SCOPED_TRACE(scale);
      QRectF rowRect(0, 0, 400 * scale, 20 * scale);
      QRectF cells[kMaxCellColumns];
      GetCellRects(&t, row, rowCount, &f.table, &f.row, &rowRect, scale, cells, nullptr);
      EXPECT_DOUBLE_EQ(rowRect.y(), c.y * scale);
      EXPECT_DOUBLE_EQ(rowRect.height(), c.height * scale);
      EXPECT_EQ(cells[0], QRectF(scale, c.y * scale, 100 * scale, c.height * scale));
    }
  }
}

// Column counts 0 and 26 or more are brought into range: 0 lays out one column, 26 and 255 lay out
// 25.
TEST_F(QNTablesTest, ColumnCountIsKeptWithinTheCellArrays) {
  // "cols" outside 1-25 is clamped; nothing is written past the columns laid out.
  struct Case {
    uint32_t cols, laidOut;
  } cases[] = {{0, 1}, {1, 1}, {25, 25}, {26, 25}, {255, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cols);
    TableProps t = BaseTable(c.cols);
    for (int i = 0; i < kMaxTableColumns; ++i) t.columnWidths[i] = 10 * kPt;
    EXPECT_EQ(TableColumnCount(&t), c.laidOut);
    for (uint8_t autoFit : {0, 1}) {
      t.autoFit = autoFit;
      QRectF row(0, 0, 1000, 10);
      // One slot past kMaxCellColumns catches any write beyond the cell arrays, and the sentinels
      // mark every slot that was not laid out.
      QRectF cells[kMaxCellColumns + 1];
      int32_t widths[kMaxCellColumns + 1];
      const QRectF sentinel(-7, -7, 7, 7);
      for (auto& r : cells) r = sentinel;
      for (auto& w : widths) w = -7;
      GetCellRects(&t, 0, 1, nullptr, nullptr, &row, 1.0f, cells, widths);
      for (uint32_t i = 0; i <= kMaxCellColumns; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cells[i] == sentinel, i >= c.laidOut);
        EXPECT_EQ(widths[i] == -7, i >= c.laidOut);
      }
    }
    // The first column index past the ones laid out has no width.
    EXPECT_EQ(ColumnWidth(&t, nullptr, nullptr, 100 * kPt, c.laidOut), 0);
  }

  // A row with more cells than the table has columns: the extra cells get no width.
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("{table{row a|b|c|d}}\n"));
  ASSERT_TRUE(doc);
  Fetched f = Fetch(doc.get(), kBodyStart + 2);
  f.props.columns = 2;
  f.props.columnWidths[0] = f.props.columnWidths[1] = 40 * kPt;
  DocRange cell;
  EXPECT_EQ(IndexAndRangeForCell(&f.table, &f.row, 0, 3, &cell), 3);
  EXPECT_EQ(ColumnWidth(&f.props, &f.table, &f.row, 400 * kPt, 3), 0);
  EXPECT_GT(ColumnWidth(&f.props, &f.table, &f.row, 400 * kPt, 1), 0);
}

// 100 - 3 - 3 = 94. With insideOnly, each of the two columns loses one padding: 100 - 3 = 97 and
// 60 - 3 = 57.
TEST_F(QNTablesTest, TextWidthOfOneCell) {
  QuintorDocPtr doc = qntest::BuildDoc(QString::fromLatin1(kThreeByThree));
  ASSERT_TRUE(doc);
  const Fetched f = Fetch(doc.get(), kRow2);
  TableProps t = BaseTable(2);
  t.columnWidths[0] = 100 * kPt;
  t.columnWidths[1] = 60 * kPt;
  t.cellLeft = t.cellRight = 3 * kPt;
  EXPECT_EQ(ColumnWidth(&t, &f.table, &f.row, 400 * kPt, 0), 94 * kPt);
  t.insideOnly = 1;
  EXPECT_EQ(ColumnWidth(&t, &f.table, &f.row, 400 * kPt, 0), 97 * kPt);
  EXPECT_EQ(ColumnWidth(&t, &f.table, &f.row, 400 * kPt, 1), 57 * kPt);
  // Auto-fit: shares of the draft width, 25 and 75 percent of 400 points.
  t.autoFit = 1;
  t.columnWidths[0] = 25 * kPt;
  EXPECT_EQ(ColumnWidth(&t, &f.table, &f.row, 400 * kPt, 0), 97 * kPt);
  EXPECT_EQ(ColumnWidth(&t, &f.table, &f.row, 400 * kPt, 1), 297 * kPt);
  // A width smaller than the paddings is 0, not negative.
  t.autoFit = 0;
  t.insideOnly = 0;
  t.columnWidths[0] = kPt;
  EXPECT_EQ(ColumnWidth(&t, &f.table, &f.row, 400 * kPt, 0), 0);
}

// Every int32 edge value is applied to margins, paddings, row height, border and alternate column
// widths, with NaN, infinite and huge lines and scales. No rectangle or width may come out
// non-finite or negative.
TEST_F(QNTablesTest, ExtremeValuesGiveSaneGeometry) {
  QuintorDocPtr doc = qntest::BuildDoc(QString::fromLatin1(kThreeByThree));
  ASSERT_TRUE(doc);
  const Fetched rows[] = {Fetch(doc.get(), kRow1), Fetch(doc.get(), kRow2), Fetch(doc.get(), kRow3)};
  constexpr int32_t big = std::numeric_limits<int32_t>::max();
  constexpr int32_t small = std::numeric_limits<int32_t>::min();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int32_t values[] = {big, small, 0, -1, kPt};
  const QRectF lines[] = {QRectF(0, 0, 400, 20), QRectF(0, 0, -50, -1e9), QRectF(nan, nan, nan, nan),
                          QRectF(-inf, inf, inf, inf), QRectF(1e300, -1e300, 1e300, 1e300)};
  const float scales[] = {1.0f, 0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f};
  int checked = 0;
  for (int32_t v : values) {
    for (uint8_t autoFit : {0, 1}) {
      TableProps t = BaseTable(25);
      t.autoFit = autoFit;
      // The cast makes alignment take codes far outside the ones used above.
      t.alignment = static_cast<uint32_t>(v);
      t.left = t.top = t.right = t.bottom = v;
      t.cellLeft = t.cellBefore = t.cellRight = t.cellAfter = v;
      t.rowHeight = v;
      for (int i = 0; i < kMaxTableColumns; ++i) t.columnWidths[i] = i % 2 ? v : big;
      t.border = BorderBlock{kBorderBoxBetween, kBorderDouble, v, v, v, kQNBlack, kQNNoColor, kQNNoColor};
      for (const Fetched& f : rows) {
        for (const QRectF& line : lines) {
          for (float scale : scales) {
            SCOPED_TRACE(testing::Message() << "value " << v << " auto-fit " << int(autoFit) << " line " << line.x()
                                            << " scale " << scale);
            QRectF row = line;
            QRectF cells[kMaxCellColumns];
            int32_t widths[kMaxCellColumns];
            GetCellRects(&t, 1, 3, &f.table, &f.row, &row, scale, cells, widths);
            ExpectSaneRect(row);
            for (uint32_t i = 0; i < kMaxCellColumns; ++i) {
              ExpectSaneRect(cells[i]);
              EXPECT_GE(widths[i], 0);
            }
            ++checked;
          }
          // The value itself also serves as the draft width handed to ColumnWidth.
          for (uint32_t column = 0; column < kMaxCellColumns; ++column)
            EXPECT_GE(ColumnWidth(&t, &f.table, &f.row, v, column), 0);
        }
      }
    }
  }
  // 5 values by 2 auto-fit settings by 3 rows by 5 lines by 5 scales gives 750 GetCellRects calls.
  EXPECT_EQ(checked, 5 * 2 * 3 * 5 * 5);
}

TEST_F(QNTablesTest, RowRectanglesRelativeToTheRowLine) {
  QuintorDocPtr doc = qntest::BuildDoc(QString::fromLatin1(kThreeByThree));
  ASSERT_TRUE(doc);
  // A pane with a line table, as a view's pane has.
  ASSERT_TRUE(SetupPane(doc.get(), nullptr, 1, kQNNone));
  Pane* pane = CurrentPane(doc.get());
  ASSERT_TRUE(pane && pane->lineTable);
  const DraftLine rowLine{kLineTableRow, 0, 0, 30, 200, 500, 40};
  // The entry is stored at index 0 for kRow2, and locator.lineIndex 0 selects it below.
  ASSERT_TRUE(pane->lineTable->insertEntry(&rowLine, 0, static_cast<qint32>(kRow2)));

  const Fetched f = Fetch(doc.get(), kRow2);
  TableProps t = BaseTable(2);
  t.columnWidths[0] = 100 * kPt;
  t.columnWidths[1] = 50 * kPt;
  t.cellLeft = t.cellRight = 2 * kPt;
  t.top = 5 * kPt;
  FormattedLine line;
  line.doc = doc.get();
  line.pane = pane;
  line.lineKind = kLineTableRow;
  line.width = 300 * kPt;
  line.paneFirst = 0;
  line.paneLim = doc->cpEndMain;
  CpLocator locator;
  locator.doc = doc.get();
  locator.pane = pane;
  locator.lineIndex = 0;

  QRectF row, cells[kMaxCellColumns];
  int32_t widths[kMaxCellColumns];
  ASSERT_TRUE(GetRowRectangles(&locator, &line, &f.table, &f.row, &t, &row, cells, widths));
  // Origin at the line's own (0, 0); the middle row doesn't give way to the top margin.
  EXPECT_EQ(row, QRectF(0, 0, 150, 40));
  EXPECT_EQ(cells[1], QRectF(100, 0, 50, 40));
  EXPECT_EQ(widths[0], 96 * kPt);

  // The first row's rectangle starts below the top margin.
  const Fetched top = Fetch(doc.get(), kRow1);
  ASSERT_TRUE(GetRowRectangles(&locator, &line, &top.table, &top.row, &t, &row, cells, nullptr));
  // The first row gives way to the 5-point top margin: y 5, height 40 - 5 = 35.
  EXPECT_EQ(row, QRectF(0, 5, 150, 35));

  // Line index 1 names no entry in the line table, and kQNNone names no line at all; both must
  // fail.
  locator.lineIndex = 1;
  EXPECT_FALSE(GetRowRectangles(&locator, &line, &f.table, &f.row, &t, &row, cells, widths));
  locator.lineIndex = kQNNone;
  EXPECT_FALSE(GetRowRectangles(&locator, &line, &f.table, &f.row, &t, &row, cells, widths));
}
