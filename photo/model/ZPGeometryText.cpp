/*
 * The writers build brace text out of numberText. The readers ignore braces and commas and pass
 * the text to one scanner, which takes the first two or four numbers in order. A size is read
 * through the point reader and written in the point form.
 */
#include "ZPGeometryText.h"

#include <QLocale>

#include <cmath>
#include <cstdlib>

namespace {

// Reads up to `count` numbers from the text in order, skipping anything that can't start one.
int geometryScanNumbers(QStringView text, double* out, int count) {
  int found = 0;
  const qsizetype n = text.size();
  qsizetype i = 0;
  // A run longer than 63 characters is cut here, and scanning then goes on from wherever strtod
  // stopped inside it.
  char buffer[64];
  while (i < n && found < count) {
    const char16_t c = text[i].unicode();
    // 'e' cannot start a number, so in "e5" the 'e' is skipped and 5 is read.
    const bool starts = (c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'.';
    if (!starts) {
      ++i;
      continue;
    }
    // Copy the run of number characters (Latin-1 only) and let strtod take what it can.
    qsizetype j = i;
    int len = 0;
    while (j < n && len < int(sizeof buffer) - 1) {
      const char16_t d = text[j].unicode();
      if (!((d >= u'0' && d <= u'9') || d == u'-' || d == u'+' || d == u'.' || d == u'e' || d == u'E')) break;
      buffer[len++] = char(d);
      ++j;
    }
    buffer[len] = 0;
    char* end = nullptr;
    // strtod takes the longest prefix that forms a number: in "1-2", "1" is read, i moves one
    // place, and "-2" becomes the next number.
    double v = std::strtod(buffer, &end);
    // A lone "-" or "." forms no number, so only that one character is skipped.
    if (end == buffer) {
      ++i;
      continue;
    }
    // An overflow such as "1e999" gives infinity, which is stored as 0.
    out[found++] = std::isfinite(v) ? v : 0.0;
    i += (end - buffer);
  }
  // Missing numbers are filled with 0: "{3}" reads as the point (3, 0).
  for (int k = found; k < count; ++k) out[k] = 0.0;
  return found;
}

}  // namespace

namespace ZPGeometryText {

QString numberText(double value) {
  // -0.0 compares equal to 0, so both are written "0".
  if (value == 0) return QStringLiteral("0");  // also folds -0
  // The fewest digits that read back to the same double: 0.1 gives "0.1", not a 17-digit
  // expansion.
  return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString stringFromPoint(const QPointF& p) {
  return QLatin1Char('{') + numberText(p.x()) + QLatin1String(", ") + numberText(p.y()) + QLatin1Char('}');
}

QString stringFromRect(const QRectF& r) {
  return QLatin1String("{{") + numberText(r.x()) + QLatin1String(", ") + numberText(r.y()) + QLatin1String("}, {") +
         numberText(r.width()) + QLatin1String(", ") + numberText(r.height()) + QLatin1String("}}");
}

QString stringFromSize(const QSizeF& size) { return stringFromPoint(QPointF(size.width(), size.height())); }

QPointF pointFromString(QStringView text) {
  double v[2];
  geometryScanNumbers(text, v, 2);
  return QPointF(v[0], v[1]);
}

QSizeF sizeFromString(QStringView text) {
  const QPointF p = pointFromString(text);
  return QSizeF(p.x(), p.y());
}

QRectF rectFromString(QStringView text) {
  double v[4];
  geometryScanNumbers(text, v, 4);
  return QRectF(v[0], v[1], v[2], v[3]);
}

}  // namespace ZPGeometryText
