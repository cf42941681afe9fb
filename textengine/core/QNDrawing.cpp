/*
 * Keeps one current QPainter per thread and draws lines, filled or framed rectangles and images
 * onto it; every drawing call returns without drawing when no painter is current or a coordinate
 * is not finite. QNPainterScope installs a painter and puts the previous one back when it ends, so
 * scopes nest. QNPen takes widths in view units, and QNSetDashes divides dash lengths by that
 * width. Each draw call saves and restores the painter, so its pen, brush, opacity and composition
 * changes never reach the caller. AddDiamondToPath and AddSideLines only add shapes to the
 * caller's path and draw nothing themselves.
 */
#include "QNDrawing.h"

#include "KXImage.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace {
// The variable is thread_local, so each thread has its own current painter. While it is null,
// every drawing function in this file returns without drawing.
thread_local QPainter* t_qnCurrentPainter = nullptr;
}  // namespace

QPainter* QNCurrentPainter() { return t_qnCurrentPainter; }

// The painter that was current is saved before the new one is installed. Nested scopes therefore
// restore in reverse order; ending scopes in a different order would leave the wrong painter
// current.
QNPainterScope::QNPainterScope(QPainter* painter) : m_previous(t_qnCurrentPainter) { t_qnCurrentPainter = painter; }

QNPainterScope::~QNPainterScope() { t_qnCurrentPainter = m_previous; }

QPen QNPen(Kolor colour, double width) {
  QPen pen(ColorFromKolor(colour));
  // A NaN width fails the > 0 test too, so NaN, infinite, zero and negative widths all become 0.
  pen.setWidthF(std::isfinite(width) && width > 0 ? width : 0.0);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  // The pen is not cosmetic, so its width is scaled by the painter's transform like any other
  // length.
  pen.setCosmetic(false);
  return pen;
}

void QNSetDashes(QPen* pen, const double* dashes, int count) {
  const double width = pen->widthF();
  // With no pattern, or with a width that is zero or NaN, the pen stays solid; this also avoids
  // dividing by that width below.
  if (!dashes || count <= 0 || !(width > 0)) return;
  QVector<qreal> pattern;
  for (int i = 0; i < count; ++i) {
    // Example: a pen of width 2 with dashes {4, 2} gets the pattern {2, 1}. Entries that are not
    // finite or not positive become 0.
    const double d = dashes[i] / width;
    pattern.append(std::isfinite(d) && d > 0 ? d : 0.0);
  }
  // Qt wants pairs of dash and gap.
  if (pattern.size() % 2) pattern.append(pattern.constLast());
  // Example: an odd list {3} at width 1 is doubled to {3, 3}, so the dash is followed by a gap of
  // the same length.
  pen->setDashPattern(pattern);
  pen->setDashOffset(0);
}

QRectF IntegralRect(const QRectF& rect) {
  // A width or height that is zero, negative or NaN gives a null QRectF.
  if (!(rect.width() > 0) || !(rect.height() > 0)) return QRectF();
  const double x = std::floor(rect.x()), y = std::floor(rect.y());
  // Example: (0.4, 1.5, w 2.2, h 0.3) gives x 0, y 1, right ceil(2.6) = 3, bottom ceil(1.8) = 2,
  // which is (0, 1, 3, 1).
  const double r = std::ceil(rect.x() + rect.width()), b = std::ceil(rect.y() + rect.height());
  return QRectF(x, y, r - x, b - y);
}

// Example: v 1.3 at scale 2 gives rint(2.6) / 2 = 1.5.
double SnapToPixel(double v, double scale) { return std::rint(v * scale) / scale; }

void DrawLineCore(float x1, float y1, float x2, float y2, float width, Kolor colour, const double* dashes,
                  int dashCount) {
  QPainter* painter = QNCurrentPainter();
  if (!painter || !KolorIsColor(colour)) return;
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2) || !std::isfinite(width))
    return;
  // Only exact equality counts, so diagonal lines are never shifted, and a zero-length line is
  // treated as vertical. Example: a vertical line of width 2 at x = 10 is drawn at 11, so its
  // stroke covers 10 to 12.
  if (x1 == x2) {
    x1 += width / 2;
    x2 += width / 2;
  } else if (y1 == y2) {
    y1 += width / 2;
    y2 += width / 2;
  }
  QPen pen = QNPen(colour, width);
  QNSetDashes(&pen, dashes, dashCount);
  painter->save();
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  painter->drawLine(QPointF(x1, y1), QPointF(x2, y2));
  painter->restore();
}

void DrawRectangleCore(Kolor frame, Kolor fill, bool integral, float scale, const QRectF& rectIn) {
  QPainter* painter = QNCurrentPainter();
  if (!painter) return;
  // With integral set, the rectangle is rounded outward before the finite checks. An empty input
  // becomes a null QRectF.
  const QRectF rect = integral ? IntegralRect(rectIn) : rectIn;
  if (!std::isfinite(rect.x()) || !std::isfinite(rect.y()) || !std::isfinite(rect.width()) ||
      !std::isfinite(rect.height()))
    return;
  // The fill is drawn before the frame, so the frame lies on top of it.
  if (KolorIsColor(fill)) painter->fillRect(rect, ColorFromKolor(fill));
  if (KolorIsColor(frame)) {
    const double s = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    // Example: at scale 2 the pen is 0.5 units wide and the rectangle is inset by 0.25. The stroke
    // centred on the inset edge then covers exactly the outermost device pixel inside rect.
    const double half = 0.5 / s;
    painter->save();
    painter->setPen(QNPen(frame, 1.0 / s));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect.adjusted(half, half, -half, -half));
    painter->restore();
  }
}

void AddDiamondToPath(QPainterPath* path, QRectF* boxOut, double cx, double y, double height) {
  // Example: height 12 gives d = floor(2.4) + 1 = 3, a centre at y + 6, and a 6 by 6 box.
  const double d = std::floor(height / 5.0) + 1.0;
  const double cy = y + height / 2;
  if (boxOut) *boxOut = QRectF(cx - d, cy - d, 2 * d, 2 * d);
  // The diamond is traced top, right, bottom, left, then closed.
  path->moveTo(cx, cy - d);
  path->lineTo(cx + d, cy);
  path->lineTo(cx, cy + d);
  path->lineTo(cx - d, cy);
  path->closeSubpath();
}

void AddSideLines(QPainterPath* path, bool shortened, double width, const QRectF& rect) {
  // Example: width 600 gives min(200, 144) = 144. When shortened with a rect 20 wide, the length
  // is 144 - (10 + 8) = 126.
  float len = std::min(static_cast<float>(width) / 3.0f, 144.0f);
  if (shortened) len -= static_cast<float>(rect.width() / 2 + 8.0);
  const double yy = std::floor(rect.y() + rect.height() / 2) + 0.25;
  // Each segment starts 8 units outside an edge of rect and runs outward, at a y taken from a
  // whole unit plus 0.25.
  path->moveTo(rect.x() - 8.0, yy);
  path->lineTo(rect.x() - 8.0 - len, yy);
  path->moveTo(rect.x() + rect.width() + 8.0, yy);
  path->lineTo(rect.x() + rect.width() + 8.0 + len, yy);
}

void DrawPicture(const QImage* image, float alpha, const QRectF& rect) {
  QPainter* painter = QNCurrentPainter();
  if (!painter || !(rect.width() > 0) || !(rect.height() > 0) || !std::isfinite(rect.width()) ||
      !std::isfinite(rect.height()) || !std::isfinite(rect.x()) || !std::isfinite(rect.y()))
    return;
  QImage shown;
  if (image && !image->isNull()) {
    shown = *image;
  } else {
    // When image is null or empty, the picture named "MissingImage" is drawn instead. If that
    // picture cannot be had either, nothing is drawn.
    const KXImage missing = KXImage::imageNamed(QStringLiteral("MissingImage"));
    if (missing.isNull()) return;
    shown = missing.bitmap();
    if (shown.isNull()) return;
  }
  // A NaN or infinite alpha gives full opacity; any other alpha is clamped to 0 to 1.
  const double opacity = std::isfinite(alpha) ? std::clamp(static_cast<double>(alpha), 0.0, 1.0) : 1.0;
  painter->save();
  // The opacity is multiplied into the painter's current opacity, so an outer fade still applies
  // to the picture.
  painter->setOpacity(painter->opacity() * opacity);
  painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter->drawImage(rect, shown);
  painter->restore();
}
