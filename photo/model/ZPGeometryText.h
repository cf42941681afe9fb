#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringView>

// The brace text of points and rectangles that catalogues and effect chains store:
// "{x, y}" and "{{x, y}, {w, h}}", numbers in their shortest exact decimal form, so a value
// written and read back is the same double. Reading is lenient: the numbers are taken in
// order wherever they stand, missing ones count as 0 and non-finite ones as 0.
namespace ZPGeometryText {

QString stringFromPoint(const QPointF& point);
QString stringFromRect(const QRectF& rect);
// A size as "{w, h}".
QString stringFromSize(const QSizeF& size);
QPointF pointFromString(QStringView text);
QSizeF sizeFromString(QStringView text);
QRectF rectFromString(QStringView text);
// The decimal form used inside the braces (also by other stored numbers that must round-trip).
QString numberText(double value);

}  // namespace ZPGeometryText
