#pragma once

// Drawing one laid-out line on the current painter (QNDrawing.h): its background, its
// paragraph's shading or border, then the runs of a text line, the ornament of a divider line
// or a table row. View units, y growing downward.

#include "QNBorders.h"
#include "QNFormattedLine.h"
#include "QNKnot.h"
#include "QNTypes.h"

#include "Kolor.h"

#include <QRectF>

#include <cstdint>

struct LineRun;

// background: drawn under the line (kKolorNone for none). clipRight, when not 0, is where a
// divider is cut off. clipRect limits the drawing (zero width or height: no limit).
void DrawFormattedLine(FormattedLine* line, Kolor background, float clipRight, QRectF lineRect, QRectF clipRect);
// The style in which a pane's selection is shown: always the light grey one here.
uint8_t ShouldHighlightSelection(QuintorDoc* doc, Pane* pane);
Kolor TextSelectionKolor(QuintorDoc* doc, Pane* pane);
// Fills rect with the selection colour; YES when it filled.
bool DrawLineHighlight(const FormattedLine* line, const QRectF& rect);
// The rectangle of a picture run's image. knotOut, borderOut and displayOut are all given or
// all null. NO when the run names no picture knot (nothing is then drawn for it).
bool FindPictureOnLine(QRectF* rectOut, const FormattedLine* line, const LineRun* run, Knot* knotOut,
                       BorderBlock* borderOut, BorderDisplay* displayOut, float x, double y, double height);
// The room a picture knot's border takes on each side (its props' border drawn as one box).
BorderSides PictureBorderSides(QuintorDoc* doc, const Knot& knot);
void DrawInvisibleChar(const FormattedLine* line, const LineRun* run, const QRectF& lineRect);
// A grey frame one device pixel wide around rect, snapped to device pixels.
void DrawOutline(const QRectF& rect, float scale);

// The table row drawing that DrawFormattedLine hands kind-3 lines to.
void DrawTableRow(FormattedLine* rowLine, QRectF rect);
