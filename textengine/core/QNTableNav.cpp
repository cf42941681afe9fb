// Table rows for the hit test and the keys: a row is one line of the pane, but the caret moves
// through the lines of its cells. Cell text is laid out as drawing lays it out (the table-cell
// format flag at the cell's text width); every walk over cell lines is bounded by the cell's
// range and moves forward at least a unit a step.

#include "QNTableNav.h"

#include "QNBorders.h"
#include "QNDraft.h"
#include "QNFormattedLine.h"
#include "QNHitTest.h"
#include "QNKeyMove.h"
#include "QNKnot.h"
#include "QNLayout.h"
#include "QNPane.h"
#include "QNTables.h"
#include "QuintorDoc.h"

#include <QRectF>

#include <algorithm>
#include <cmath>

namespace {

struct TnRow {
  KnotInfo table;
  KnotInfo row;
  TableProps props;
};

bool TnFetch(QuintorDoc* doc, uint32_t cp, TnRow* r) {
  r->props = TableProps{};
  return FetchTable(doc, cp, &r->table, &r->row, &r->props) && r->table.index != kQNNone && r->row.index != kQNNone;
}

// The first cp a row's line starts at: the table's beg kink for its first row.
uint32_t TnRowLineStart(const TnRow& r) {
  return r.row.cpFirst <= r.table.cpFirst + 1 ? r.table.cpFirst : r.row.cpFirst;
}

// The cell rectangles and text widths of a row laid out as rowLine (relative to the line).
void TnCellRects(const FormattedLine* rowLine, const TnRow& r, QRectF* rowRect, QRectF* cells, int32_t* widths) {
  uint32_t rowCount = 1;
  const uint32_t number =
      ApproximateRowNumber(&r.table, &r.row, &r.props, rowLine->paneFirst, rowLine->paneLim, &rowCount);
  const double h = std::isfinite(rowLine->lineHeight) ? std::max(0.0f, rowLine->lineHeight) : 0.0;
  *rowRect = QRectF(0, 0, double(std::max(rowLine->width, 0)) / kEmuPerPoint, h);
  GetCellRects(&r.props, number, rowCount, &r.table, &r.row, rowRect, 1.0f, cells, widths);
}

// The cell of c: its column and range; the width its text is laid out at.
int32_t TnCellOf(QuintorDoc* doc, Pane* pane, const TnRow& r, uint32_t c, DocRange* cell, int32_t* width) {
  const int32_t column = IndexAndRangeForCell(&r.table, &r.row, c, -1, cell);
  if (column < 0 || uint32_t(column) >= kMaxCellColumns) return -1;
  // The width the row's own layout and its drawing give the cell's text.
  uint32_t rowCount = 1;
  const uint32_t number = ApproximateRowNumber(&r.table, &r.row, &r.props, r.table.cpFirst, r.table.cpLim, &rowCount);
  QRectF rowRect(0, 0, double(DraftWidth(doc, pane, c)) / kEmuPerPoint, 0);
  QRectF cells[kMaxCellColumns];
  int32_t widths[kMaxCellColumns] = {};
  GetCellRects(&r.props, number, rowCount, &r.table, &r.row, &rowRect, 1.0f, cells, widths);
  *width = widths[column];
  return column;
}

// Locates (x, y) of the row line in the cell of the given column, or of the column under x when
// column is kQNNone; see LocateCpInTableRow.
void TnLocateInRowLine(CpLocator* locator, FormattedLine* rowLine, uint32_t column, float x, float y) {
  QuintorDoc* doc = locator->doc;
  Pane* pane = locator->pane;
  locator->columnFirst = locator->columnLast = kQNNone;
  TnRow r;
  if (!doc || !TnFetch(doc, rowLine->rowFirst, &r)) {
    locator->cp = kQNNone;
    return;
  }
  const uint32_t columns = TableColumnCount(&r.props);
  QRectF rowRect, cells[kMaxCellColumns];
  int32_t widths[kMaxCellColumns] = {};
  TnCellRects(rowLine, r, &rowRect, cells, widths);
  uint32_t i = 0;
  if (column != kQNNone)
    i = std::min(column, columns > 0 ? columns - 1 : 0);
  else
    while (i + 1 < columns && (cells[i].x() + cells[i].width() + cells[i + 1].x()) * 0.5 < x) ++i;
  DocRange cell;
  if (IndexAndRangeForCell(&r.table, &r.row, kQNNone, int32_t(i), &cell) < 0) {
    locator->cp = kQNNone;
    return;
  }
  const CellIndents indents = GetCellIndents(&r.props, i, &r.table, &r.row);
  FormattedLine line;
  if (!InitFormatLine(doc, pane, &line, kFormatKeepRuns | kFormatTableCell)) {
    locator->cp = kQNNone;
    return;
  }
  double top = rowRect.y() + double(indents.before) / kEmuPerPoint;
  for (uint32_t at = cell.cpFirst;;) {
    FormatLine(at, widths[i], &line);
    const double bottom = top + line.lineHeight;
    if (bottom > y || line.cpLim >= cell.cpLim || line.cpLim <= at) break;
    top = bottom;
    at = line.cpLim;
  }
  locator->cp = line.cpFirst;
  const float lx = std::max(0.0f, x - float(cells[i].x()) - float(indents.left) / kEmuPerPoint);
  LocateCpInLine(locator, &line, lx);
  DisposeFormattedLine(&line);

  // Column boundaries, within two device pixels, pick columns for column selections.
  double left[kMaxCellColumns] = {}, right[kMaxCellColumns] = {};
  for (uint32_t j = 0; j < columns; ++j) {
    double l = 0, rr = 0;
    const BorderBlock& border = r.props.border;
    if (border.kind != 0) {
      BorderDisplay display{};
      SetBorderDisplay(border.kind, 0, 1, j, columns, &display);
      const BorderSides sides = BorderThickness(&border, display);
      l = sides.left;
      rr = sides.right;
    }
    left[j] = cells[j].x() - l;
    right[j] = cells[j].x() + cells[j].width() + rr;
  }
  const double scale = pane && pane->scale > 0 ? pane->scale : 1.0;
  const double tol = 2.0 / scale, px = 1.0 / scale;
  auto boundary = [&](uint32_t j) { return j + 1 < columns ? (right[j] + left[j + 1]) * 0.5 : right[j]; };
  if (std::fabs(x - (boundary(i) + px)) < tol) {
    const bool autoFit = r.props.autoFit != 0;
    if (!(i + 1 == columns && autoFit)) locator->columnFirst = i;
  } else if (i > 0 && std::fabs(x - (px + (right[i - 1] + left[i]) * 0.5)) < tol) {
    locator->columnFirst = i - 1;
  } else if (r.row.cpFirst <= r.table.cpFirst + 1 && cells[i].x() <= x && x < cells[i].x() + cells[i].width()) {
    locator->columnLast = i;
  }
}

}  // namespace

void LocateCpInTableRow(CpLocator* locator, FormattedLine* rowLine, float x, float y) {
  TnLocateInRowLine(locator, rowLine, kQNNone, x, y);
}

uint32_t LineEdgeInTable(QuintorDoc* doc, Pane* pane, uint32_t cp, const DocRange* tableRange, uint32_t* otherEnd,
                         uint32_t mode) {
  if (otherEnd) *otherEnd = kQNNone;
  if (!doc || !tableRange || tableRange->cpLim < tableRange->cpFirst + 4) return kQNNone;
  FormattedLine line;
  if (!InitFormatLine(doc, pane, &line, kFormatTableCell)) return kQNNone;
  const uint32_t c = std::clamp(cp, tableRange->cpFirst + 2, tableRange->cpLim - 2);
  TnRow r;
  DocRange cell;
  int32_t width = 0;
  uint32_t result = kQNNone;
  if (TnFetch(doc, c, &r) && TnCellOf(doc, pane, r, c, &cell, &width) >= 0) {
    // cell.cpLim is the cell's closing kink.
    const uint32_t closing = cell.cpLim;
    bool found = false;
    for (uint32_t at = cell.cpFirst; at < closing;) {
      FormatLine(at, width, &line);
      if (line.cpLim > c) {
        found = true;
        break;
      }
      if (line.cpLim <= at) break;
      at = line.cpLim;
    }
    if (mode == 0) {
      const uint32_t first = found ? line.cpFirst : cell.cpFirst;
      if (otherEnd) *otherEnd = first;
      const int32_t column = IndexAndRangeForCell(&r.table, &r.row, c, -1, nullptr);
      const uint32_t opening = r.row.kinks[std::max(column, 0)];
      result = std::max(first, opening + 1);
    } else if (found) {
      if (otherEnd) *otherEnd = line.cpLim;
      result = std::min(line.cpLim, closing);
      if (mode == 2 && IsBreakLineEnd(line.lineEndKind) && result > cell.cpFirst) result -= 1;
    }
  }
  DisposeFormattedLine(&line);
  return result;
}

namespace {

// Lays out the row whose knot is r as a whole line and locates (x, y) in its cell of column; the
// locator's cp is the answer.
uint32_t TnLocateInRow(CpLocator* locator, const TnRow& r, uint32_t column, float x, double y) {
  QuintorDoc* doc = locator->doc;
  Pane* pane = locator->pane;
  FormattedLine row;
  locator->cp = kQNNone;
  if (InitFormatLine(doc, pane, &row, kFormatKeepRuns)) {
    const uint32_t start = TnRowLineStart(r);
    FormatLine(start, int32_t(DraftWidth(doc, pane, start)), &row);
    if (row.lineKind == kLineTableRow) {
      QRectF rowRect, cells[kMaxCellColumns];
      int32_t widths[kMaxCellColumns] = {};
      TnCellRects(&row, r, &rowRect, cells, widths);
      const uint32_t columns = TableColumnCount(&r.props);
      const uint32_t c = std::min(column, columns > 0 ? columns - 1 : 0);
      const CellIndents indents = GetCellIndents(&r.props, c, &r.table, &r.row);
      // The caret keeps its column whatever its x: on a boundary between two cells (cells that
      // touch) x alone would pick the cell on its left.
      TnLocateInRowLine(locator, &row, c, x, float(y + cells[c].y() + double(indents.before) / kEmuPerPoint));
    }
  }
  DisposeFormattedLine(&row);
  return locator->cp;
}

}  // namespace

uint32_t FindUpOrDownInTable(CpLocator* locator, const DocRange* tableRange, uint32_t direction, uint32_t modifiers,
                             float x) {
  QuintorDoc* doc = locator->doc;
  Pane* pane = locator->pane;
  const uint32_t from = locator->cp;
  locator->cp = kQNNone;
  if (!doc || !pane || !tableRange || tableRange->cpLim < tableRange->cpFirst + 4 || from == kQNNone) return kQNNone;
  FormattedLine line;
  if (!InitFormatLine(doc, pane, &line, kFormatTableCell)) return kQNNone;
  const uint32_t c = std::clamp(from, tableRange->cpFirst + 2, tableRange->cpLim - 2);
  TnRow r;
  DocRange cell;
  int32_t width = 0;
  const int32_t column = TnFetch(doc, c, &r) ? TnCellOf(doc, pane, r, c, &cell, &width) : -1;
  if (column < 0) {
    DisposeFormattedLine(&line);
    return kQNNone;
  }
  // The line of c within its cell: its top, its height, and whether it is the cell's first or
  // last line.
  double y = 0, height = 0;
  uint32_t before = 0;
  bool lastLine = true;
  for (uint32_t at = cell.cpFirst; at < std::max(cell.cpLim, cell.cpFirst + 1);) {
    FormatLine(at, width, &line);
    height = line.lineHeight;
    if (line.cpLim > c || line.cpLim >= cell.cpLim || line.cpLim <= at) {
      lastLine = line.cpLim >= cell.cpLim || line.cpLim <= at;
      break;
    }
    y += height;
    ++before;
    at = line.cpLim;
  }
  DisposeFormattedLine(&line);
  DocRange range;
  GetPaneRange(doc, pane, &range);
  const bool emptyCell = cell.cpLim <= cell.cpFirst;
  TnRow target = r;
  double targetY = 0;
  if (direction == kKeyUp) {
    if (before > 0 && !emptyCell) {
      return TnLocateInRow(locator, r, uint32_t(column), x, y - 1.0);
    }
    if (r.row.cpFirst <= r.table.cpFirst + 1) {
      const uint32_t first = VisibleCpCore(doc, pane, range.cpFirst, true, true);
      if (r.table.cpFirst <= first) return locator->cp = first;
      DocRange outer;
      if (r.table.cpFirst < 2 || !CpIsWithinKnot(doc, r.table.cpFirst - 2, kKnotTable, &outer)) {
        SelectKeyDraft(doc, kKeyUp, modifiers, true);
        return kQNNone;
      }
      if (!TnFetch(doc, r.table.cpFirst - 2, &target)) return kQNNone;
    } else {
      if (!TnFetch(doc, r.row.cpFirst - 2, &target) || target.row.cpFirst >= r.row.cpFirst) return kQNNone;
    }
    targetY = 1073741824.0;  // the cell's last line
  } else {
    if (!lastLine && !emptyCell) return TnLocateInRow(locator, r, uint32_t(column), x, y + height + 1.0);
    if (r.row.cpLim + 1 >= r.table.cpLim) {
      if (r.table.cpLim >= range.cpLim) return kQNNone;
      DocRange next;
      if (!CpIsWithinKnot(doc, r.table.cpLim, kKnotTable, &next) || next.cpFirst != r.table.cpLim) {
        SelectKeyDraft(doc, direction, modifiers, true);
        return kQNNone;
      }
      if (!TnFetch(doc, r.table.cpLim, &target)) return kQNNone;
    } else {
      if (!TnFetch(doc, r.row.cpLim, &target) || target.row.cpFirst < r.row.cpLim) return kQNNone;
    }
    targetY = 0;
  }
  return TnLocateInRow(locator, target, uint32_t(column), x, targetY);
}
