/*
 * Helpers for placing and drawing pictures: fitting a size into a frame and keeping it visible,
 * flipping a painter's y axis, allocating a zeroed bitmap, and listing image types and named
 * images. They share no state; the type list is built once, on first use.
 */
#include "KXDrawing.h"

#include "ImageIO.h"
#include "KXLogger.h"

#include <QPainter>

#include <cmath>

namespace {

// Passes through float first, so very large doubles lose precision before rounding down.
float drawingFloor(double v) { return std::floor(float(v)); }

}  // namespace

void CenterRectangle(QRectF& rect, const QRectF& frame) {
  const double w = rect.width(), h = rect.height();
  const double W = frame.width(), H = frame.height();
  double nw = w, nh = h;
  // Shrinks only when a side exceeds the frame: 400x100 into 200x200 gives fittedHeight 50, so
  // 200x50 at y offset 75.
  if (!(w <= W && h <= H)) {
    const double fittedHeight = W * h / w;
    if (H >= fittedHeight) {
      nw = W;
      nh = fittedHeight;
    } else {
      // Height limits here: 100x400 into 200x200 has fittedHeight 800 > 200, so 50x200.
      nw = w * H / h;
      nh = H;
    }
  }
  const double x = frame.x() + (W - nw) / 2;
  const double y = frame.y() + (H - nh) / 2;
  rect = QRectF(drawingFloor(x), drawingFloor(y), drawingFloor(nw), drawingFloor(nh));
}

QRectF AtLeastOnePoint(QRectF rect, const QRectF& frame) {
  if (rect.width() < 1 && frame.width() >= 1) {
    // Frame x 0, width 10: floor(4.5) gives x 4, and setWidth then makes it one point wide.
    rect.setX(std::floor(frame.x() + (frame.width() - 1) / 2));
    rect.setWidth(1);
  }
  if (rect.height() < 1 && frame.height() >= 1) {
    rect.setY(std::floor(frame.y() + (frame.height() - 1) / 2));
    rect.setHeight(1);
  }
  return rect;
}

void FlipContext(QPainter& painter, const QRectF& rect) {
  // The y at rect.y lands on the rectangle's bottom edge, and the bottom edge lands on rect.y.
  painter.translate(rect.x(), rect.y() + rect.height());
  painter.scale(1, -1);
  painter.translate(-rect.x(), -rect.y());
}

QImage CreateQuartzBitmap(std::uint32_t width, std::uint32_t height) {
  // QImage takes int sizes, so anything above the int range or zero gives a null image.
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return {};
  QImage bitmap(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
  if (bitmap.isNull()) {
    LogString("Allocation failed for %lu bytes.", quint64(width) * quint64(height) * 4u);
    return {};
  }
  // A new QImage's pixels are uninitialised; zero makes each one transparent.
  bitmap.fill(0);
  return bitmap;
}

const QStringList& PasteboardImageTypes() {
  static const QStringList types = [] {
    QStringList list = {QStringLiteral("image/jpeg"), QStringLiteral("image/jp2"), QStringLiteral("image/tiff"),
                        QStringLiteral("image/gif"),  QStringLiteral("image/png"), QStringLiteral("image/bmp")};
    list += ImageIO::readableMimeTypes();
    return list;
  }();
  return types;
}

QList<KXImage> ImagesFromNames(const QStringList& names) {
  QList<KXImage> images;
  for (const QString& name : names) {
    KXImage image = KXImage::imageNamed(name);
    if (image.isNull()) image = KXImage::imageNamed(QStringLiteral("NSStopProgressTemplate"));
    images.append(image);
  }
  return images;
}
