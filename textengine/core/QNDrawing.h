#pragma once

// Drawing primitives of the engine: lines, rectangles, divider pieces and pictures, in view
// coordinates (y grows downward) on the calling thread's current painter. Lengths are view
// units; a hairline is one device pixel, 1 / scale units, never a cosmetic pen.

#include "Kolor.h"

#include <QPen>
#include <QRectF>

#include <cstdint>

class QImage;
class QPainter;
class QPainterPath;

// The painter engine drawing goes to on this thread, or null (then nothing is drawn).
QPainter* QNCurrentPainter();

// Makes a painter the current one for its lifetime and restores the previous one after.
class QNPainterScope {
 public:
  explicit QNPainterScope(QPainter* painter);
  ~QNPainterScope();
  QNPainterScope(const QNPainterScope&) = delete;
  QNPainterScope& operator=(const QNPainterScope&) = delete;

 private:
  QPainter* m_previous;
};

// A solid pen of a colour word: flat caps (a dash ends where its length says), mitred joins.
QPen QNPen(Kolor colour, double width);
// Sets a dash pattern given in view units on a pen; Qt counts dash lengths in pen widths.
void QNSetDashes(QPen* pen, const double* dashes, int count);

// The smallest rectangle with whole-number edges that holds rect; an empty rect gives zero.
QRectF IntegralRect(const QRectF& rect);
// v snapped to device pixels at scale: rint(v * scale) / scale.
double SnapToPixel(double v, double scale);

// A line from (x1, y1) to (x2, y2). A vertical line is moved right and a horizontal one down
// by half the width, so that a line of width w drawn at x covers x to x + w.
void DrawLineCore(float x1, float y1, float x2, float y2, float width, Kolor colour, const double* dashes,
                  int dashCount);
// Fills rect (valid fill) and strokes a one-device-pixel frame just inside it (valid frame).
void DrawRectangleCore(Kolor frame, Kolor fill, bool integral, float scale, const QRectF& rect);
// A diamond of half-diagonal floor(height / 5) + 1 centred on (cx, y + height / 2).
void AddDiamondToPath(QPainterPath* path, QRectF* boxOut, double cx, double y, double height);
// Two horizontal lines flanking rect with a gap of 8 units, len = min(width / 3, 144) long
// (shortened: len from the centre).
void AddSideLines(QPainterPath* path, bool shortened, double width, const QRectF& rect);
// The whole image scaled into rect at an opacity; a null image shows "MissingImage".
void DrawPicture(const QImage* image, float alpha, const QRectF& rect);
