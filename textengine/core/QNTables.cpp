// Table look-up with the document's table and row caches, cell ranges, row numbering for
// borders, and the geometry of a row and its cells.

#include "QNTables.h"

#include "QNBorders.h"
#include "QNCpLocator.h"
#include "QNEngine.h"
#include "QNFormattedLine.h"
#include "QNPane.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A cache record answers for cp only when it holds a knot (index not kQNNone), came from this same
// document, and cp lies in [cpFirst, cpLim). After InvalidateTableCaches, the index check alone
// makes this NO.
bool TblCacheHolds(const QuintorDoc* doc, const KnotInfo* cache, uint32_t cp) {
  return cache && cache->index != kQNNone && cache->doc == doc && cache->cpFirst <= cp && cp < cache->cpLim;
}

// EMU kept as a text width: never negative, never past what an i32 holds.
int32_t TblClampEmu(int64_t emu) {
  return static_cast<int32_t>(std::clamp<int64_t>(emu, 0, std::numeric_limits<int32_t>::max()));
}

// NaN, infinities and non-positive values give 0, and values at or past the i32 maximum give that
// maximum. The rest truncate toward zero, so 12.9 becomes 12.
int32_t TblClampEmu(double emu) {
  if (!std::isfinite(emu) || emu <= 0) return 0;
  if (emu >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(emu);
}

double TblFinite(double v) { return std::isfinite(v) ? v : 0.0; }

// Values kept as 32-bit floats are first brought into their range.
constexpr double kTblFloatMax = std::numeric_limits<float>::max();

bool TblIsFirstRow(const KnotInfo* table, const KnotInfo* row) {
  return table && row && row->cpFirst == table->cpFirst + 1;
}

// The last row ends right before the table's end kink; cpLim is at least 1 for any knot, so
// comparing row limit + 1 with the table limit never wraps.
bool TblIsLastRow(const KnotInfo* table, const KnotInfo* row) {
  return table && row && uint64_t(row->cpLim) + 1 >= table->cpLim;
}

// The table knot around a row's first cp, into info; NO when there is none.
bool TblFetchTableAround(QuintorDoc* doc, uint32_t rowFirst, KnotInfo* info) {
  DocRange range;
  if (!CpIsWithinKnot(doc, rowFirst, kKnotTable, &range)) return false;
  FetchKnot(doc, range.cpFirst, info, kKnotTable);
  // The table must strictly enclose rowFirst: a table knot that starts at rowFirst itself is not
  // the row's table.
  return info->index != kQNNone && info->entry.type == kKnotTable && info->cpFirst < rowFirst && rowFirst < info->cpLim;
}

}  // namespace

uint32_t TableColumnCount(const TableProps* table) {
  if (!table) return 1;
  return std::clamp<uint32_t>(table->columns, 1, kMaxCellColumns);
}

void InvalidateTableCaches(QuintorDoc* doc) {
  if (!doc) return;
  NoteLayoutChange();
  for (KnotInfo* cache : {doc->tableCache.get(), doc->rowCache.get()}) {
    if (!cache) continue;
    cache->cpFirst = cache->cpLim = kQNNone;
    cache->index = kQNNone;
  }
}

// Finds the row first and then its table, taking each from the document's cache when that cache
// covers the cp. On the main thread, freshly found records are written back to the caches. Scratch
// records stand in for null out pointers, so the look-up runs the same way either way.
bool FetchTable(QuintorDoc* doc, uint32_t cp, KnotInfo* tableInfo, KnotInfo* rowInfo, TableProps* tableProps) {
  if (!doc || !doc->knots) return false;
  // The caches serve the main thread only; other threads look everything up afresh.
  const bool useCaches = QuintorOnMainThread();
  KnotInfo scratchRow;
  KnotInfo scratchTable;
  KnotInfo* row = rowInfo ? rowInfo : &scratchRow;
  KnotInfo* table = tableInfo ? tableInfo : &scratchTable;
  bool tableFound = false;

  if (cp == kQNNone) {
    // The given row must be a real row knot. Its table is looked up afresh, and both caches are
    // overwritten with this pair.
    if (!rowInfo || rowInfo->index == kQNNone || rowInfo->entry.type != kKnotRow) return false;
    if (!TblFetchTableAround(doc, rowInfo->cpFirst, table)) return false;
    tableFound = true;
    if (useCaches) {
      if (doc->rowCache) *doc->rowCache = *rowInfo;
      if (doc->tableCache) *doc->tableCache = *table;
    }
  } else {
    bool rowFresh = false;
    if (useCaches && TblCacheHolds(doc, doc->rowCache.get(), cp)) {
      *row = *doc->rowCache;
    } else {
      rowFresh = true;
      DocRange rowRange;
      uint32_t rowFirst;
      // CpIsWithinKnot finds no row for a cp on the table's beg kink. That cp falls back to the
      // table and takes the row that starts one cp later.
      if (CpIsWithinKnot(doc, cp, kKnotRow, &rowRange)) {
        rowFirst = rowRange.cpFirst;
      } else {
        // On the table's beg kink: the row is the table's first.
        DocRange tableRange;
        if (!CpIsWithinKnot(doc, cp, kKnotTable, &tableRange)) return false;
        FetchKnot(doc, tableRange.cpFirst, table, kKnotTable);
        if (table->index == kQNNone || table->entry.type != kKnotTable) return false;
        tableFound = true;
        rowFirst = tableRange.cpFirst + 1;
      }
      FetchKnot(doc, rowFirst, row, kKnotRow);
      if (row->index == kQNNone || row->entry.type != kKnotRow || row->cpFirst != rowFirst) return false;
    }
    if (!tableFound) {
      if (useCaches && TblCacheHolds(doc, doc->tableCache.get(), row->cpFirst)) {
        *table = *doc->tableCache;
      } else {
        // A row outside every table (a damaged document) is no table row: callers skip it.
        if (!TblFetchTableAround(doc, row->cpFirst, table)) return false;
        tableFound = true;
      }
    }
    // Only a row inside a table is cached.
    if (useCaches) {
      // tableFound stays false when the table came from its cache, so only a table just looked up
      // is written back. A fresh row is cached only after its table was found, because a row with
      // no table has already returned NO.
      if (tableFound && doc->tableCache) *doc->tableCache = *table;
      if (rowFresh && doc->rowCache) *doc->rowCache = *row;
    }
  }

  if (tableProps) {
    const Props* p = PropsPtr(doc, table->entry.props);
    if (p && p->kind == kTablePropsKind) {
      *tableProps = p->table;
    } else {
      Props base;
      SetBaseProperties(kTablePropsKind, &base);
      *tableProps = base.table;
    }
  }
  return true;
}

// With row kinks {10, 15, 20} there are two cells. cp 15 gives column 0 (kink 1 is not below 15).
// cp 16 gives column 1 with range [16, 20). cp 21 runs past both closing kinks and answers -1.
// Column 0 with tableInfo starts at 10, or at 9 when the table's beg kink is 9.
int32_t IndexAndRangeForCell(const KnotInfo* tableInfo, const KnotInfo* rowInfo, uint32_t cp, int32_t column,
                             DocRange* range) {
  if (!rowInfo || rowInfo->kinkCount < 2) return -1;
  const uint32_t kinkCount = std::min<uint32_t>(rowInfo->kinkCount, kKnotInfoMaxKinks);
  const uint32_t cells = kinkCount - 1;
  uint32_t c;
  if (column == -1) {
    c = 0;
    while (c < cells && rowInfo->kinks[c + 1] < cp) ++c;
    if (c >= cells) return -1;
  } else {
    if (column < 0 || static_cast<uint32_t>(column) >= cells) return -1;
    c = static_cast<uint32_t>(column);
  }
  if (range) {
    DocRange r{rowInfo->doc, rowInfo->kinks[c] + 1, rowInfo->kinks[c + 1]};
    if (tableInfo && rowInfo->kinks[c] == rowInfo->cpFirst) {
      r.cpFirst = rowInfo->kinks[c];
      if (r.cpFirst == tableInfo->cpFirst + 1) r.cpFirst = tableInfo->cpFirst;
    }
    *range = r;
  }
  return static_cast<int32_t>(c);
}

// Borders only tell apart the first row, the second and any later one, so the number is 0, 1 or 2.
// A row gets 1 when it starts where the table's first row ends, or when it is the first shown row
// of a table with a title row; otherwise it gets 2. A later row not shown last gets rowCount 4, so
// its borders treat it as neither first nor last.
uint32_t ApproximateRowNumber(const KnotInfo* tableInfo, const KnotInfo* rowInfo, const TableProps* tableProps,
                              uint32_t cpShownFirst, uint32_t cpShownLim, uint32_t* rowCount) {
  if (!tableInfo || !rowInfo) {
    if (rowCount) *rowCount = 1;
    return 0;
  }
  uint32_t row;
  if (TblIsFirstRow(tableInfo, rowInfo)) {
    row = 0;
  } else {
    DocRange first;
    if (CpIsWithinKnot(tableInfo->doc, tableInfo->cpFirst + 1, kKnotRow, &first) && rowInfo->cpFirst == first.cpLim)
      row = 1;
    else
      row = rowInfo->cpFirst == cpShownFirst && tableProps && tableProps->titleRow ? 1 : 2;
  }
  if (rowCount) {
    const bool lastShown = TblIsLastRow(tableInfo, rowInfo) || rowInfo->cpLim >= cpShownLim;
    *rowCount = row + (lastShown ? 1 : 2);
  }
  return row;
}

CellIndents GetCellIndents(const TableProps* tableProps, uint32_t column, const KnotInfo* tableInfo,
                           const KnotInfo* rowInfo) {
  if (!tableProps) return CellIndents{0, 0, 0, 0};
  const TableProps& t = *tableProps;
  CellIndents ind{std::max(t.cellLeft, 0), std::max(t.cellBefore, 0), std::max(t.cellRight, 0),
                  std::max(t.cellAfter, 0)};
  // With insideOnly, the paddings on the table's outer edges are dropped: the first column's left,
  // the last column's right, and, when both knots are known, the first row's before and the last
  // row's after.
  if (t.insideOnly) {
    if (column == 0) ind.left = 0;
    if (column + 1 == TableColumnCount(tableProps)) ind.right = 0;
    if (tableInfo && rowInfo) {
      if (TblIsFirstRow(tableInfo, rowInfo)) ind.before = 0;
      if (TblIsLastRow(tableInfo, rowInfo)) ind.after = 0;
    }
  }
  return ind;
}

// Works in three passes. First the row's top and height lose the table's top margin (first row),
// bottom margin (last row) and the top and bottom border thickness. Next each column takes its
// left border, width and right border, counting from x = 0. Finally the row is placed by
// alignment, or for autoFit the space left over is shared among the columns.
void GetCellRects(const TableProps* tableProps, uint32_t row, uint32_t rowCount, const KnotInfo* tableInfo,
                  const KnotInfo* rowInfo, QRectF* rowRect, float scale, QRectF* cellRects, int32_t* widths) {
  if (!tableProps || !rowRect) return;
  const TableProps& t = *tableProps;
  const uint32_t columns = TableColumnCount(tableProps);
  const double s = std::isfinite(scale) && scale >= 0 ? scale : 1.0;
  // Every EMU length is read as a non-negative 64-bit value before it becomes points.
  auto points = [s](int64_t emu) { return static_cast<double>(std::max<int64_t>(emu, 0)) / kEmuPerPoint * s; };
  auto columnEmu = [&t](uint32_t i) -> int64_t { return std::max(t.columnWidths[i], 0); };
  auto paddings = [&](uint32_t i) -> int64_t {
    const CellIndents ind = GetCellIndents(tableProps, i, tableInfo, rowInfo);
    return int64_t(ind.left) + ind.right;
  };

  const double rowX = TblFinite(rowRect->x());
  const double rowWidth = std::max(TblFinite(rowRect->width()), 0.0);
  double top = TblFinite(rowRect->y());
  double height = std::max(TblFinite(rowRect->height()), 0.0);
  if (TblIsFirstRow(tableInfo, rowInfo)) {
    top += points(t.top);
    height -= points(t.top);
  }
  if (TblIsLastRow(tableInfo, rowInfo)) height -= points(t.bottom);

  const bool bordered = t.border.kind != kBorderNone;
  if (bordered) {
    BorderDisplay display;
    SetBorderDisplay(t.border.kind, row, rowCount, 0, columns, &display);
    const BorderSides sides = BorderThickness(&t.border, display);
    top += sides.top * s;
    height -= (double(sides.top) + sides.bottom) * s;
  }
  height = std::max(height, 0.0);

  QRectF local[kMaxCellColumns];
  double x = 0;
  for (uint32_t i = 0; i < columns; ++i) {
    // With autoFit every cell starts at width 0, so x and total gather only border thickness, and
    // the widths come from the share pass below.
    const double cw = t.autoFit ? 0 : points(columnEmu(i));
    if (!t.autoFit && widths) widths[i] = TblClampEmu(columnEmu(i) - paddings(i));
    BorderSides sides{0, 0, 0, 0};
    if (bordered) {
      BorderDisplay display;
      SetBorderDisplay(t.border.kind, row, rowCount, i, columns, &display);
      sides = BorderThickness(&t.border, display);
      x += sides.left * s;
    }
    local[i] = QRectF(x, top, cw, height);
    x += cw + sides.right * s;
  }

  double total = x;
  const double leftMargin = points(t.left);
  const double rightMargin = points(t.right);
  double origin;
  if (!t.autoFit) {
    // Alignment 1 centres the cells between the margins and 3 puts them against the right margin;
    // any other value starts at the left margin. With rowX 0, width 500, margins of 10 and 10 and
    // a total of 300, case 1 gives origin 100 and case 3 gives 190.
    switch (t.alignment) {
      case 1:
        origin = rowX + (leftMargin + rowWidth - rightMargin - total) * 0.5;
        break;
      case 3:
        origin = rowX + rowWidth - rightMargin - total;
        break;
      default:
        origin = rowX + leftMargin;
        break;
    }
  } else {
    // available is the row width left after both margins and every border, and it is never below
    // 0.
    const float available =
        static_cast<float>(std::clamp(rowWidth - leftMargin - rightMargin - total, 0.0, kTblFloatMax));
    if (cellRects || widths) {
      // Shares are percentages stored x 12700 that never sum past 100 percent; the last column
      // takes what the others leave.
      int64_t left = 100 * int64_t(kEmuPerPoint);
      // For two columns whose first share is 30 x 12700, 200 points of available space split into
      // 60 and 140. before moves each cell right by the widths of the cells ahead of it.
      double before = 0;
      for (uint32_t i = 0; i < columns; ++i) {
        const int64_t share = i + 1 == columns ? left : std::min(columnEmu(i), left);
        left -= share;
        const double cw = double(share) / kEmuPerPoint * available / 100.0;
        if (widths) widths[i] = TblClampEmu(std::floor(cw * kEmuPerPoint) - double(paddings(i)));
        local[i].moveLeft(local[i].x() + before);
        local[i].setWidth(cw);
        before += cw;
      }
    }
    total += available;
    origin = rowX + leftMargin;
  }
  origin = static_cast<float>(std::clamp(origin, -kTblFloatMax, kTblFloatMax));

  *rowRect = QRectF(origin, top, total, height);
  if (cellRects)
    for (uint32_t i = 0; i < columns; ++i) cellRects[i] = local[i].translated(origin, 0);
}

// Fixed widths are read directly. AutoFit widths need a laid-out row, so a scratch row rectangle
// draftWidth wide runs through GetCellRects with no cell rectangles, and only the widths array is
// read.
int32_t ColumnWidth(const TableProps* tableProps, const KnotInfo* tableInfo, const KnotInfo* rowInfo,
                    int32_t draftWidth, uint32_t column) {
  if (!tableProps || column >= TableColumnCount(tableProps)) return 0;
  if (!tableProps->autoFit) {
    const CellIndents ind = GetCellIndents(tableProps, column, tableInfo, rowInfo);
    return TblClampEmu(int64_t(std::max(tableProps->columnWidths[column], 0)) - ind.left - ind.right);
  }
  uint32_t rowCount = 1;
  uint32_t row = 0;
  if (tableInfo && rowInfo)
    row = ApproximateRowNumber(tableInfo, rowInfo, tableProps, tableInfo->cpFirst, tableInfo->cpLim, &rowCount);
  QRectF rowRect(0, 0, double(std::max(draftWidth, 0)) / kEmuPerPoint, 1000000);
  int32_t widths[kMaxCellColumns] = {};
  GetCellRects(tableProps, row, rowCount, tableInfo, rowInfo, &rowRect, 1.0f, nullptr, widths);
  return widths[column];
}

// The row's height comes from the pane's line-table entry at the locator's line, and its width
// comes from the laid-out line, converted from EMU to points. The line's shown range numbers the
// row for its borders, so the first shown row of a table with a title row is numbered 1.
bool GetRowRectangles(const CpLocator* locator, const FormattedLine* rowLine, const KnotInfo* tableInfo,
                      const KnotInfo* rowInfo, const TableProps* tableProps, QRectF* rowRect, QRectF* cellRects,
                      int32_t* widths) {
  if (!locator || !locator->pane || !rowLine || !tableProps || !rowRect) return false;
  KXArrayCP* lines = locator->pane->lineTable.get();
  if (!lines || locator->lineIndex >= lines->count()) return false;
  DraftLine line;
  lines->cpGetEntry(&line, locator->lineIndex);
  uint32_t rowCount = 1;
  const uint32_t row =
      ApproximateRowNumber(tableInfo, rowInfo, tableProps, rowLine->paneFirst, rowLine->paneLim, &rowCount);
  *rowRect = QRectF(0, 0, double(std::max(rowLine->width, 0)) / kEmuPerPoint, std::max(TblFinite(line.height), 0.0));
  GetCellRects(tableProps, row, rowCount, tableInfo, rowInfo, rowRect, 1.0f, cellRects, widths);
  return true;
}
