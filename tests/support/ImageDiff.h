#pragma once

// Comparing drawings as a person would: pixels that differ noticeably, not by a shade.

#include <QImage>
#include <QRgb>

#include <algorithm>
#include <cstdlib>

namespace zvtest {

// How many pixels of a and b (compared over the size they share) differ by more than
// threshold in the sum of their red, green and blue differences.
inline int DifferingPixels(const QImage& a, const QImage& b, int threshold = 24) {
  int n = 0;
  const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > threshold)
        ++n;
    }
  return n + std::abs(a.width() * a.height() - b.width() * b.height());
}

}  // namespace zvtest
