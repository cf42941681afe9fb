#pragma once

// Tables: a "table" knot around "row" knots; the cells of a row are separated by the row's
// kinks (kink i + 1 closes cell i). This header finds a table and row by cp (with the
// document's two caches), gives a cell's text range, numbers a row for its borders and computes
// the rectangles of a row and its cells and the text width of each cell.

#include "QNKnot.h"
#include "QNProps.h"
#include "QNTypes.h"

#include <QRectF>

#include <cstdint>

struct CpLocator;
struct FormattedLine;

// The most columns a table lays out; cell arrays on the caller's stack hold this many.
constexpr uint32_t kMaxCellColumns = 25;

// The number of columns a table lays out: its "cols" kept within 1 to kMaxCellColumns.
uint32_t TableColumnCount(const TableProps* table);

// Drops the document's table and row caches. Called whenever the knots they were filled from
// may have changed (a document read anew, an edit in a table, new props on a table or row kink).
void InvalidateTableCaches(QuintorDoc* doc);

// The table knot, the row knot and the table's props around cp; any out pointer may be null.
// With cp = kQNNone, rowInfo is an input (a row already fetched) and only the table and its
// props are fetched. Answers NO when cp lies in no table or the row lies in no table (a
// damaged document): the out records are then not to be used. A props index that names no
// table record gives base table props.
bool FetchTable(QuintorDoc* doc, uint32_t cp, KnotInfo* tableInfo, KnotInfo* rowInfo, TableProps* tableProps);

// The column of a cell and its text range. column -1 finds the cell by cp (the first whose
// closing kink is at or after cp). With tableInfo, the first cell of a row starts at the row's
// beg kink, and of the table's first row at the table's beg kink. Answers -1 (range unchanged)
// for a column the row does not have.
int32_t IndexAndRangeForCell(const KnotInfo* tableInfo, const KnotInfo* rowInfo, uint32_t cp, int32_t column,
                             DocRange* range);

// A row's number for its borders (0 first, 1 second, 2 a later one) and, in rowCount, how many
// rows its borders must assume (the row's number + 1 when it is the last shown).
uint32_t ApproximateRowNumber(const KnotInfo* tableInfo, const KnotInfo* rowInfo, const TableProps* tableProps,
                              uint32_t cpShownFirst, uint32_t cpShownLim, uint32_t* rowCount);

// The paddings between a cell's rectangle and its text, in EMU (never negative).
struct CellIndents {
  int32_t left;
  int32_t before;
  int32_t right;
  int32_t after;
};
CellIndents GetCellIndents(const TableProps* tableProps, uint32_t column, const KnotInfo* tableInfo,
                           const KnotInfo* rowInfo);

// The rectangles of a row and its cells. rowRect comes in as the line's rectangle and goes out
// as the table's (origin, top, total width, inner height). cellRects and widths, when given,
// hold kMaxCellColumns entries; the first TableColumnCount(tableProps) are written: each cell's
// rectangle and its text width in EMU. Lengths in EMU are turned into points and multiplied by
// scale. No size comes out negative or NaN.
void GetCellRects(const TableProps* tableProps, uint32_t row, uint32_t rowCount, const KnotInfo* tableInfo,
                  const KnotInfo* rowInfo, QRectF* rowRect, float scale, QRectF* cellRects, int32_t* widths);

// The text width in EMU of one cell of a row laid out at draftWidth EMU; 0 for a column the
// table does not lay out.
int32_t ColumnWidth(const TableProps* tableProps, const KnotInfo* tableInfo, const KnotInfo* rowInfo,
                    int32_t draftWidth, uint32_t column);

// The rectangles of a row and its cells relative to the row line's own origin: locator names
// the row's line in its pane's line table, rowLine is the row's laid-out line. Answers NO (and
// fills nothing) when the locator names no line.
bool GetRowRectangles(const CpLocator* locator, const FormattedLine* rowLine, const KnotInfo* tableInfo,
                      const KnotInfo* rowInfo, const TableProps* tableProps, QRectF* rowRect, QRectF* cellRects,
                      int32_t* widths);
