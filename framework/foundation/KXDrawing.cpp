#include "KXDrawing.h"

#include "ImageIO.h"
#include "KXLogger.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>

namespace {

float _drawingFloor(double v) { return std::floor(float(v)); }

// Template images are black shapes on clear ground, 16 x 16; views tint them as they draw.
KXImage _drawingTemplate(const QString& name) {
  const bool left = name == QLatin1String("NSGoLeftTemplate");
  const bool right = name == QLatin1String("NSGoRightTemplate");
  const bool stop = name == QLatin1String("NSStopProgressTemplate");
  if (!left && !right && !stop) return {};
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(Qt::black, 2.0);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  QPainterPath path;
  if (stop) {
    path.moveTo(4, 4);
    path.lineTo(12, 12);
    path.moveTo(12, 4);
    path.lineTo(4, 12);
  } else if (left) {
    path.moveTo(10.5, 3);
    path.lineTo(5.5, 8);
    path.lineTo(10.5, 13);
  } else {
    path.moveTo(5.5, 3);
    path.lineTo(10.5, 8);
    path.lineTo(5.5, 13);
  }
  p.drawPath(path);
  p.end();
  return KXImage(image);
}

KXImage _drawingNamedImage(const QString& name) {
  const QString resource = QStringLiteral(":/images/%1.png").arg(name);
  if (QFile::exists(resource)) {
    KXImage image = KXImage::fromFile(resource);
    if (!image.isNull()) return image;
  }
  return _drawingTemplate(name);
}

}  // namespace

void CenterRectangle(QRectF& rect, const QRectF& frame) {
  const double w = rect.width(), h = rect.height();
  const double W = frame.width(), H = frame.height();
  double nw = w, nh = h;
  if (!(w <= W && h <= H)) {
    const double fittedHeight = W * h / w;
    if (H >= fittedHeight) {
      nw = W;
      nh = fittedHeight;
    } else {
      nw = w * H / h;
      nh = H;
    }
  }
  const double x = frame.x() + (W - nw) / 2;
  const double y = frame.y() + (H - nh) / 2;
  rect = QRectF(_drawingFloor(x), _drawingFloor(y), _drawingFloor(nw), _drawingFloor(nh));
}

void FlipContext(QPainter& painter, const QRectF& rect) {
  painter.translate(rect.x(), rect.y() + rect.height());
  painter.scale(1, -1);
  painter.translate(-rect.x(), -rect.y());
}

QImage CreateQuartzBitmap(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return {};
  QImage bitmap(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
  if (bitmap.isNull()) {
    LogString("Allocation failed for %lu bytes.", quint64(width) * quint64(height) * 4u);
    return {};
  }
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
    KXImage image = _drawingNamedImage(name);
    if (image.isNull()) image = _drawingTemplate(QStringLiteral("NSStopProgressTemplate"));
    images.append(image);
  }
  return images;
}
