#pragma once

// Comparing drawings as a person would: pixels that differ noticeably, not by a shade.

#include <QImage>
#include <QRgb>
#include <QSize>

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

// An opaque picture of noise: it hardly compresses in any format, so its files are large and
// are written and read in many pieces. The same seed gives the same picture.
inline QImage NoisePicture(QSize size, quint32 seed) {
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      row[x] = 0xff000000u | (seed >> 8);
    }
  }
  return image;
}

}  // namespace zvtest
