/*
 * Measures the view rectangle that the current pane's selection covers and draws an image of just
 * that selection (or of the one selected picture). GetTextDragRect and DrawDragImage both walk the
 * pane's line table with DgWalk and DgNextLine, starting at the selection's first laid-out line.
 * They lay each line out again with FormatLine at the draft width. A table row the selection
 * covers whole is handled as one row; otherwise the selection's cell gets its own FormattedLine
 * from DgInitCellLine, sized and placed by WidthForDraggingCell, and is laid out line by line.
 * DrawDragImage calls GetTextDragRect first, to reject selections that have no rectangle and to
 * get the walk's start line. AddDragLine and DrawSimpleDragLine trim each line to the selected x
 * range.
 */
#include "QNDragImage.h"
#include "QNReader.h"

#include "QNDraft.h"
#include "QNDrawLine.h"
#include "QNDrawing.h"
#include "QNHitTest.h"
#include "QNLayout.h"
#include "QNPane.h"
#include "QNTables.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"

#include <algorithm>

namespace {

// Points are 12700 EMU, so cell widths and indents kept in EMU are divided by this to land in the
// point units of the row rectangle.
constexpr double kDgEmuPerPoint = 12700.0;

// The union of two rectangles where one without area counts as absent.
QRectF DgUnion(const QRectF& a, const QRectF& b) {
  // Testing !(w > 0) rather than w <= 0 also counts a NaN width or height as empty.
  const bool aEmpty = !(a.width() > 0) || !(a.height() > 0);
  const bool bEmpty = !(b.width() > 0) || !(b.height() > 0);
  if (aEmpty && bEmpty) return QRectF();
  if (aEmpty) return b;
  if (bEmpty) return a;
  // Example: (0,0,10,5) united with (5,3,10,10) gives left 0, top 0, right 15, bottom 13, which is
  // (0,0,15,13).
  const double left = std::min(a.left(), b.left()), top = std::min(a.top(), b.top());
  const double right = std::max(a.right(), b.right()), bottom = std::max(a.bottom(), b.bottom());
  return QRectF(left, top, right - left, bottom - top);
}

// A copy of the line table's entry at index, which carries the laid-out line's x, y, width and
// height in view units.
DraftLine DgLine(const Pane* pane, uint32_t index) {
  DraftLine d{};
  pane->lineTable->getEntry(&d, index);
  return d;
}

// The first cp of the line at index, which is the line table's key, narrowed to 32 bits.
uint32_t DgCpAt(const Pane* pane, uint32_t index) { return static_cast<uint32_t>(pane->lineTable->cpAtIndex(index)); }

// The x of cp relative to the line's start x.
float DgXOf(FormattedLine* line, uint32_t cp) { return XAndWidthForCpOnLine(line, cp, cp, nullptr, 0); }

// Strict at both ends, so a cp at the line's first cp or at its limit trims nothing. With cpFirst
// 10 and cpLim 20, cp 15 is inside but 10 and 20 are not.
bool DgStrictlyInside(const FormattedLine* line, uint32_t cp) { return line->cpFirst < cp && cp < line->cpLim; }

// The picture index when the selection is exactly one picture.
bool DgSelectionPicture(QuintorDoc* doc, const Pane* pane, uint32_t* indexOut) {
  // Only a selection exactly one cp long, such as 40..41, can be a picture.
  if (!doc->knots || pane->selEnd != pane->selStart + 1) return false;
  qint32 actual = 0;
  const quint64 i = doc->knots->indexOfCp(static_cast<qint32>(pane->selStart), &actual);
  // The entry the lookup answers must start exactly at selStart; an entry that merely comes before
  // it belongs to another cp.
  if (i >= doc->knots->count() || static_cast<uint32_t>(actual) != pane->selStart) return false;
  Knot knot{};
  doc->knots->getEntry(&knot, i);
  if (knot.type != kKnotPicture) return false;
  *indexOut = knot.value;
  return true;
}

// The table around a row line; cp 0 (the chapter head) stands for the first shown cp.
bool DgFetchRow(QuintorDoc* doc, uint32_t cp, KnotInfo* table, KnotInfo* row, TableProps* props) {
  return FetchTable(doc, cp == 0 ? FirstVisibleCp(doc) : cp, table, row, props);
}

bool DgCoversRow(const DragSelection& sel, const KnotInfo& row) {
  // One cp of slack on each side. For a row 100..120, the selection 101..119 still covers it (101
  // <= 101 and 120 >= 120). The sums are done in 64 bits so that adding 1 to a value near the
  // 32-bit limit can't wrap.
  return uint64_t(sel.selStart) <= uint64_t(row.cpFirst) + 1 && uint64_t(sel.selEnd) + 1 >= uint64_t(row.cpLim);
}

// A record for the lines of one cell, laid out as the row line is but with the cell flag.
bool DgInitCellLine(const FormattedLine* rowLine, FormattedLine* cell) {
  // The row's flags with the cell flag added. Width and scan range are copied because
  // WidthForDraggingCell reads the cell line's width and passes its scan range to
  // ApproximateRowNumber.
  if (!InitFormatLine(rowLine->doc, rowLine->pane, cell, rowLine->flags | kFormatTableCell)) return false;
  cell->width = rowLine->width;
  cell->scanFirst = rowLine->scanFirst;
  cell->scanLim = rowLine->scanLim;
  return true;
}

// Where the walk over the selected lines starts: the index of the first selected line, the last
// selected cp and the start line's cp. NO when the walk has no line to visit.
struct DgWalk {
  // Each caller sets index to the start line before walking; DgNextLine keeps cp equal to the
  // first cp of the line at index.
  uint32_t index = kQNNone;
  uint32_t lastCp = 0;
  uint32_t cp = 0;
};

bool DgNextLine(const Pane* pane, DgWalk* walk) {
  // The walk stops at the end of the table, at a line starting past the last selected cp, or at a
  // key that does not grow.
  const uint32_t next = walk->index + 1;
  if (next >= pane->lineTable->count()) return false;
  const uint32_t cp = DgCpAt(pane, next);
  // A table whose cps do not grow (damaged) ends the walk rather than looping.
  if (cp > walk->lastCp || cp <= walk->cp) return false;
  walk->index = next;
  walk->cp = cp;
  return true;
}

}  // namespace

// Resolves the start and end lines, then unites each selected line's rectangle into rectOut. A
// table row adds either the whole row or the selected lines of a single cell.
bool GetTextDragRect(QuintorDoc* doc, FormattedLine* line, CpLocator* startLoc, CpLocator* endLoc, QRectF* rectOut) {
  *rectOut = QRectF();
  Pane* pane = CurrentPane(doc);
  if (!pane || !pane->lineTable || !line) return false;
  KXArrayCP* table = pane->lineTable.get();
  const DragSelection sel{pane->selStart, pane->selEnd};
  // The last selected cp. Selection 10..15 gives 14; an empty selection 10..10 gives 10 itself.
  const uint32_t lastCp = sel.selStart >= sel.selEnd ? sel.selStart : sel.selEnd - 1;

  *startLoc = CpLocator{};
  startLoc->doc = doc;
  startLoc->pane = pane;
  startLoc->cp = sel.selStart;
  *endLoc = *startLoc;
  endLoc->cp = lastCp;
  // These fill lineIndex where the cp is laid out. A locator still at kQNNone is resolved from the
  // line table directly below.
  IsLocationVisible(startLoc, nullptr, false);
  IsLocationVisible(endLoc, nullptr, false);
  if (startLoc->lineIndex == kQNNone) {
    // A start that is not laid out takes the first line after selStart. An index equal to count is
    // accepted, and the walk then ends at once with an empty rectangle.
    const quint64 i = table->indexOfCpAfter(static_cast<qint32>(sel.selStart));
    startLoc->lineIndex = i <= table->count() ? static_cast<uint32_t>(i) : kQNNone;
  }
  if (endLoc->lineIndex == kQNNone) {
    const qint64 maxCp = table->maxCp();
    // An end past the laid-out lines is clamped to the last laid-out cp. An empty table gives -1
    // and hence no index.
    const qint64 cp = std::min<qint64>(maxCp - 1, lastCp);
    const quint64 i = cp >= 0 ? table->indexOfCpSafe(static_cast<qint32>(cp)) : KXArray::NotFound;
    endLoc->lineIndex = i < table->count() ? static_cast<uint32_t>(i) : kQNNone;
  }
  if (startLoc->lineIndex == kQNNone || endLoc->lineIndex == kQNNone) return false;

  const auto width = static_cast<int32_t>(DraftWidth(doc, pane, sel.selStart));
  DgWalk walk;
  walk.index = startLoc->lineIndex;
  walk.lastCp = lastCp;
  // No selected line is laid out, so the answer is YES with an empty rectangle.
  if (walk.index >= table->count()) return true;
  walk.cp = DgCpAt(pane, walk.index);
  if (walk.cp > lastCp) return true;

  do {
    FormatLine(walk.cp, width, line);
    const DraftLine d = DgLine(pane, walk.index);
    // The rectangle begins at the line's start x, because AddDragLine measures the selected x
    // range from there.
    QRectF lineRect(d.x + line->lineStartX, d.y, d.width - line->lineStartX, d.height);
    if (line->lineKind != kLineTableRow) {
      AddDragLine(line, &sel, rectOut, lineRect);
      continue;
    }
    KnotInfo tableInfo{}, rowInfo{};
    TableProps props{};
    // A row outside every table (a damaged document) has no cells to measure.
    if (!DgFetchRow(doc, walk.cp, &tableInfo, &rowInfo, &props)) continue;
    if (DgCoversRow(sel, rowInfo)) {
      // A fully covered row counts with the width of its laid-out text.
      lineRect.setWidth(line->textWidth);
      AddDragLine(line, &sel, rectOut, lineRect);
      continue;
    }
    // The selection reaches more than one cp outside the row on either side without covering it.
    // Example: for row 100..120, a selection starting at 95 fails (96 < 100).
    if (uint64_t(sel.selStart) + 1 < rowInfo.cpFirst || sel.selEnd > uint64_t(rowInfo.cpLim) + 1) {
      *rectOut = QRectF();
      return false;
    }
    // The selection lies inside the row: it must lie inside one cell.
    const uint32_t lo = std::max(sel.selStart, rowInfo.cpFirst + 1);
    // lo and hi are clamped into the row's interior, so the row's own boundary cps never pick a
    // cell.
    uint32_t hi = std::min(sel.selEnd, rowInfo.cpLim - 1);
    DocRange cellRange{doc, 0, 0};
    const int32_t c = IndexAndRangeForCell(&tableInfo, &rowInfo, lo, -1, &cellRange);
    // A selection that runs past the end of the cell holding lo spans cells and has no rectangle.
    if (c < 0 || cellRange.cpLim < hi) {
      *rectOut = QRectF();
      return false;
    }
    // An empty selection is widened to one cp so the cell walk still has a range: 105..105 becomes
    // 105..106.
    if (lo == hi) hi = lo + 1;
    const DragSelection cellSel{lo, hi};
    FormattedLine cell;
    if (!DgInitCellLine(line, &cell)) continue;
    QRectF cellRect;
    const auto cellWidth = static_cast<int32_t>(WidthForDraggingCell(&tableInfo, &rowInfo, &props, uint32_t(c), &cell,
                                                                     &cellRect, QRectF(d.x, d.y, d.width, d.height)));
    // Lays the cell out from its first cp until the selection's end. Each line moves cellRect down
    // by that line's height, so selected lines keep their vertical place in the cell.
    for (uint32_t cp = cellRange.cpFirst; cp < hi;) {
      FormatLine(cp, cellWidth, &cell);
      // Each line is measured on its own height, so the rectangle ends under the last selected line.
      if (lo < cell.cpLim)
        AddDragLine(&cell, &cellSel, rectOut, QRectF(cellRect.x(), cellRect.y(), cellRect.width(), cell.lineHeight));
      cellRect.translate(0, cell.lineHeight);
      // A line that does not advance its cp would loop forever, so it ends the cell.
      if (cell.cpLim <= cp) break;
      cp = cell.cpLim;
    }
    DisposeFormattedLine(&cell);
  } while (DgNextLine(pane, &walk));
  return true;
}

// Non-text lines count with their whole text width. Text lines run from the selection's start x,
// when that lies strictly inside the line, to its end x or to the line's end.
void AddDragLine(FormattedLine* line, const DragSelection* selection, QRectF* unionInOut, QRectF lineRect) {
  if (line->lineKind != kLineText) {
    lineRect.setWidth(line->textWidth);
  } else {
    // Where the line's text ends, measured from the line's start as the selection's x are: the
    // text width also counts the start x, and the start x grows with centring.
    const float end = selection->selEnd < line->cpLim ? DgXOf(line, selection->selEnd) : DgXOf(line, line->cpLim);
    lineRect.setWidth(end);
    if (DgStrictlyInside(line, selection->selStart)) {
      const float x0 = DgXOf(line, selection->selStart);
      lineRect.setWidth(lineRect.width() - x0);
      lineRect.translate(x0, 0);
    }
  }
  // Cell lines arrive at their cell rectangle without the start x that row lines already carry, so
  // it is added here.
  if (line->flags & kFormatTableCell) lineRect.translate(line->lineStartX, 0);
  // The first line to arrive replaces an empty union instead of being united with it.
  if (!(unionInOut->width() > 0) || !(unionInOut->height() > 0))
    *unionInOut = lineRect;
  else
    *unionInOut = DgUnion(*unionInOut, lineRect);
}

// Row and row count come from ApproximateRowNumber. GetCellRects, at scale 1, lays out every
// column over rowRect, and the cell's indents are then taken off its rectangle. Example: a cell
// 100 pt wide with left indent 12700 and right indent 25400 EMU gives a text rectangle 1 pt right
// and 97 pt wide.
uint32_t WidthForDraggingCell(const KnotInfo* tableInfo, const KnotInfo* rowInfo, const TableProps* tableProps,
                              uint32_t cellIndex, const FormattedLine* cellLine, QRectF* cellRectOut, QRectF rowRect) {
  *cellRectOut = QRectF();
  if (cellIndex >= TableColumnCount(tableProps)) return 0;
  uint32_t rowCount = 1;
  const uint32_t row =
      ApproximateRowNumber(tableInfo, rowInfo, tableProps, cellLine->scanFirst, cellLine->scanLim, &rowCount);
  // The row rectangle gets the line width converted from EMU to points, never negative.
  rowRect.setWidth(std::max(0.0, cellLine->width / kDgEmuPerPoint));
  QRectF cellRects[kMaxCellColumns];
  int32_t widths[kMaxCellColumns] = {};
  GetCellRects(tableProps, row, rowCount, tableInfo, rowInfo, &rowRect, 1.0f, cellRects, widths);
  const CellIndents ind = GetCellIndents(tableProps, cellIndex, tableInfo, rowInfo);
  const QRectF& r = cellRects[cellIndex];
  *cellRectOut = QRectF(r.x() + ind.left / kDgEmuPerPoint, r.y() + ind.before / kDgEmuPerPoint,
                        std::max(0.0, r.width() - (ind.left + ind.right) / kDgEmuPerPoint), r.height());
  // A negative column width is answered as 0.
  return static_cast<uint32_t>(std::max(0, widths[cellIndex]));
}

void DrawSimpleDragLine(FormattedLine* line, const DragSelection* selection, QRectF lineRect) {
  // The clip starts at the line's start x. It is narrowed to the selected range only when the
  // selection's ends fall strictly inside this line.
  QRectF clip(lineRect.x() + line->lineStartX, lineRect.y(), lineRect.width() - line->lineStartX, lineRect.height());
  if (DgStrictlyInside(line, selection->selEnd)) clip.setWidth(DgXOf(line, selection->selEnd));
  if (DgStrictlyInside(line, selection->selStart)) {
    const float x0 = DgXOf(line, selection->selStart);
    clip.setWidth(clip.width() - x0);
    clip.translate(x0, 0);
  }
  // An empty clip would mean "no limit" to the line drawing: nothing of this line is selected.
  if (!(clip.width() > 0) || !(clip.height() > 0)) return;
  DrawFormattedLine(line, kKolorNone, 0.0f, lineRect, clip);
}

// A one-picture selection draws the picture. Otherwise the selection's lines are drawn again,
// plain, clipped to their selected parts, with rows and cells handled as in GetTextDragRect.
void DrawDragImage(QuintorDoc* doc, QRectF pictureRect) {
  Pane* pane = CurrentPane(doc);
  if (!pane || !QNCurrentPainter()) return;
  uint32_t pictureIndex = kQNNone;
  if (DgSelectionPicture(doc, pane, &pictureIndex)) {
    DrawPicture(PictureImage(doc, pictureIndex), 1.0f, pictureRect);
    return;
  }
  if (!pane->lineTable) return;
  FormattedLine line;
  // The plain flag makes DrawFormattedLine skip backgrounds, borders, highlights, find hits,
  // selection fills and generated text, so only the text itself appears.
  if (!InitFormatLine(doc, pane, &line, kFormatKeepRuns | kFormatPlain | kFormatNoSelection)) return;
  CpLocator startLoc, endLoc;
  QRectF unused;
  // A selection without a rectangle (across cells, or not laid out) has no image either.
  if (!GetTextDragRect(doc, &line, &startLoc, &endLoc, &unused)) {
    DisposeFormattedLine(&line);
    return;
  }
  const DragSelection sel{pane->selStart, pane->selEnd};
  DgWalk walk;
  walk.index = startLoc.lineIndex;
  // The same last selected cp as GetTextDragRect uses, so both walks visit the same lines.
  walk.lastCp = sel.selStart >= sel.selEnd ? sel.selStart : sel.selEnd - 1;
  const auto width = static_cast<int32_t>(DraftWidth(doc, pane, sel.selStart));
  // Sets walk.cp to the start line's first cp and starts the walk only when that line begins at or
  // before the last selected cp.
  if (walk.index < pane->lineTable->count() && (walk.cp = DgCpAt(pane, walk.index)) <= walk.lastCp) {
    do {
      FormatLine(walk.cp, width, &line);
      const DraftLine d = DgLine(pane, walk.index);
      const QRectF lineRect(d.x, d.y, d.width, d.height);
      if (line.lineKind != kLineTableRow) {
        DrawSimpleDragLine(&line, &sel, lineRect);
        continue;
      }
      KnotInfo tableInfo{}, rowInfo{};
      TableProps props{};
      if (!DgFetchRow(doc, walk.cp, &tableInfo, &rowInfo, &props)) continue;
      if (DgCoversRow(sel, rowInfo)) {
        // A covered row is drawn whole, just as GetTextDragRect measured it whole.
        DrawTableRow(&line, lineRect);
        continue;
      }
      DocRange cellRange{doc, 0, 0};
      // The cell is chosen by selStart as it stands. GetTextDragRect has already returned NO for
      // selections it could not fit inside one cell.
      const int32_t c = IndexAndRangeForCell(&tableInfo, &rowInfo, sel.selStart, -1, &cellRange);
      if (c < 0) continue;
      FormattedLine cell;
      if (!DgInitCellLine(&line, &cell)) continue;
      QRectF cellRect;
      const auto cellWidth = static_cast<int32_t>(
          WidthForDraggingCell(&tableInfo, &rowInfo, &props, uint32_t(c), &cell, &cellRect, lineRect));
      // Unlike the measuring walk, this loop also lays out a line that starts exactly at the last
      // selected cp.
      for (uint32_t cp = cellRange.cpFirst; cp <= walk.lastCp;) {
        FormatLine(cp, cellWidth, &cell);
        if (sel.selStart < cell.cpLim)
          DrawSimpleDragLine(&cell, &sel, QRectF(cellRect.x(), cellRect.y(), cellRect.width(), cell.lineHeight));
        cellRect.translate(0, cell.lineHeight);
        if (cell.cpLim <= cp) break;
        cp = cell.cpLim;
      }
      DisposeFormattedLine(&cell);
    } while (DgNextLine(pane, &walk));
  }
  // The row line is disposed only here, once every row has been drawn with it.
  DisposeFormattedLine(&line);
}
