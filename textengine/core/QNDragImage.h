#pragma once

// The rectangle that the selected text of the current pane covers and an image of just that
// text (or of the selected picture), for the view's flash of the selection. Both walk the pane's
// line table and lay each selected line out again; a selection inside one table cell is measured
// and drawn line by line of that cell, a selection of whole rows as rows.

#include "QNCpLocator.h"
#include "QNFormattedLine.h"
#include "QNKnot.h"
#include "QNProps.h"
#include "QNTypes.h"

#include <QRectF>

#include <cstdint>

// The part of a pane's selection these functions read.
struct DragSelection {
  uint32_t selStart = 0;
  uint32_t selEnd = 0;
};

// rectOut receives the union of the selected parts of the selected lines in view coordinates
// (zero when no selected line is laid out). line is prepared by the caller (InitFormatLine).
// The locators receive the lines of the selection's start and last cp. NO when the selection
// can't be found in the line table or spans table cells in a way that has no rectangle.
bool GetTextDragRect(QuintorDoc* doc, FormattedLine* line, CpLocator* startLoc, CpLocator* endLoc, QRectF* rectOut);
// Unites the selected part of one laid-out line (at lineRect) with unionInOut.
void AddDragLine(FormattedLine* line, const DragSelection* selection, QRectF* unionInOut, QRectF lineRect);
// The text width (EMU) of cell cellIndex of a row laid out as cellLine (whose width and scan
// range are the row line's); cellRectOut receives the cell's text rectangle within rowRect.
// 0 and an empty rectangle for a cell the table does not lay out.
uint32_t WidthForDraggingCell(const KnotInfo* tableInfo, const KnotInfo* rowInfo, const TableProps* tableProps,
                              uint32_t cellIndex, const FormattedLine* cellLine, QRectF* cellRectOut, QRectF rowRect);
// Draws the current selection's text on the current painter, plain, at the lines' view positions;
// a selection that is exactly one picture draws that picture into pictureRect.
void DrawDragImage(QuintorDoc* doc, QRectF pictureRect);
// Draws the selected part of one laid-out line placed at lineRect.
void DrawSimpleDragLine(FormattedLine* line, const DragSelection* selection, QRectF lineRect);
