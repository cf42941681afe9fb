#include "KXImage.h"

#include "ImageIO.h"
#include "KXImageFocus.h"
#include "KXStringOps.h"
#include "RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QScreen>

#include <cmath>
#include <typeinfo>

namespace {

KXError kxImageReadError(const QString& reason) { return KXError::withReason(reason); }

QSize kxImagePixels(const QSizeF& size) { return QSize(int(size.width()), int(size.height())); }

// The image made from a decoded bitmap (at `size` when both its parts are set), or the
// decoder's reason for having none.
KXImage kxImageDecoded(const QImage& bitmap, const QString& reason, const QSizeF& size, KXError* error) {
  if (bitmap.isNull()) {
    KXSetError(error, kxImageReadError(reason));
    return {};
  }
  KXImage image(bitmap);
  if (size.width() > 0 && size.height() > 0) image.setCachedSize(size);
  return image;
}

// Template images are black shapes on clear ground, 16 x 16; views tint them as they draw.
KXImage kxImageTemplate(const QString& name) {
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

}  // namespace

KXImage::KXImage(const QImage& bitmap) {
  if (!bitmap.isNull()) {
    m_reps.append(bitmap);
    m_cachedSize = QSizeF(bitmap.size());
  }
}

KXImage KXImage::fromFile(const QString& path, KXError* error) { return fromFile(path, QSizeF(), error); }

KXImage KXImage::fromFile(const QString& path, const QSizeF& size, KXError* error) {
  if (KXString::pathExtension(path).compare(QLatin1String("ai"), Qt::CaseInsensitive) == 0) {
    RegularFile file(path);
    if (!file.openForReading()) {
      KXSetError(error, kxImageReadError(file.errorString()));
      return {};
    }
    return fromData(file.readAll(), size, error);
  }
  QString reason;
  const bool sized = size.width() > 0 && size.height() > 0;
  const QImage bitmap = sized ? ImageIO::readAtSize(path, kxImagePixels(size), &reason) : ImageIO::read(path, &reason);
  return kxImageDecoded(bitmap, reason, size, error);
}

KXImage KXImage::fromData(const QByteArray& bytes, const QSizeF& size, KXError* error) {
  QString reason;
  const bool sized = size.width() > 0 && size.height() > 0;
  const QImage bitmap =
      sized ? ImageIO::readDataAtSize(bytes, kxImagePixels(size), &reason) : ImageIO::readData(bytes, &reason);
  return kxImageDecoded(bitmap, reason, size, error);
}

KXImage KXImage::fromBitmap(const QImage& bitmap, const QSizeF& size) {
  if (bitmap.isNull()) return {};
  QSizeF wanted = size;
  if (wanted.width() == 0) wanted.setWidth(bitmap.width());
  if (wanted.height() == 0) wanted.setHeight(bitmap.height());
  return KXImage(bitmap).newImageWithRequestedSize(wanted);
}

KXImage KXImage::fromMimeData(const QMimeData* data) { return fromOffer(offerFromMimeData(data)); }

KXImage::Offer KXImage::offerFromMimeData(const QMimeData* data) {
  Offer offer;
  if (!data) return offer;
  const QScreen* screen = QGuiApplication::primaryScreen();
  offer.scale = screen ? screen->devicePixelRatio() : 1.0;
  // A picture held in memory is taken as it is only from Qt's plain kind of data, which holds
  // nothing but what this program put in it. Another program's data (the desktop's clipboard, a
  // drop from elsewhere) comes as the platform's own kind, which answers a request for a picture
  // by decoding the bytes it was offered with Qt's reader, whose drawing engine opens every file
  // a drawing names.
  if (typeid(*data) == typeid(QMimeData) && data->hasImage()) {
    offer.bitmap = qvariant_cast<QImage>(data->imageData());
    if (!offer.bitmap.isNull()) return offer;
  }
  // Pictures as bytes are read by ImageIO, which draws a drawing from its own bytes alone. Qt's
  // picture type asked for as bytes gives those of a picture type Qt names ("image/svg"),
  // undecoded. The types after the first are the same picture in other encodings, each made by
  // the program offering it when asked: only the first is asked for.
  QStringList types = ImageIO::readableMimeTypes();
  types << QStringLiteral("application/x-qt-image");
  for (const QString& type : types) {
    if (!data->hasFormat(type)) continue;
    offer.bytes = data->data(type);
    if (!offer.bytes.isEmpty()) break;
  }
  return offer;
}

KXImage KXImage::fromOffer(const Offer& offer) {
  const KXImage image = offer.bitmap.isNull() ? fromData(offer.bytes) : KXImage(offer.bitmap);
  if (image.isNull()) return {};
  if (offer.scale > 1.0) return image.newImageWithRequestedSize(image.size() / offer.scale);
  return image;
}

KXImage KXImage::emptyImage(const QSizeF& size) {
  KXImage image;
  image.m_cachedSize = size;
  return image;
}

KXImage KXImage::copyOf(const KXImage& image, const QSizeF& size) {
  if (image.m_reps.isEmpty()) return {};
  if (size.width() <= 0 || size.height() <= 0) return image;
  return image.newImageWithRequestedSize(size);
}

QSizeF KXImage::size() const {
  if (m_cachedSize.width() > 0 && m_cachedSize.height() > 0) return m_cachedSize;
  return sizeFromReps();
}

QSizeF KXImage::sizeFromReps() const {
  QSizeF best(0, 0);
  for (qsizetype i = 0; i < m_reps.size(); ++i) {
    const QSizeF s(m_reps[i].size());
    if (i == 0 || s.width() < best.width()) best = s;
  }
  return best;
}

KXImage KXImage::newImageWithRequestedSize(const QSizeF& size) const {
  if (size.width() == 0 || size.height() == 0) return *this;
  KXImage same = *this;
  same.m_cachedSize = size;
  if (sizeFromReps() == size) return same;
  KXImage made = emptyImage(size);
  if (!LockImageFocus(made)) return same;
  drawInRectNormally(*CurrentQuartzContext(), QRectF(QPointF(0, 0), size));
  UnlockImageFocus(made);
  return made;
}

void KXImage::drawInRect(QPainter& painter, const QRectF& rect, double fraction) const {
  if (m_reps.isEmpty() || rect.isEmpty()) return;
  // The size the image takes on the device decides which bitmap to use and whether to
  // pre-scale: QPainter's smooth scaling is bilinear and aliases when it shrinks a lot.
  const QRectF device = painter.transform().mapRect(rect);
  const QSize pixels(qMax(1, int(std::lround(device.width()))), qMax(1, int(std::lround(device.height()))));
  QImage source = bitmapForDrawing(pixels);
  if (source.width() > 2 * pixels.width() || source.height() > 2 * pixels.height())
    source = source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setOpacity(fraction);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect, source);
  painter.restore();
}

KXImage KXImage::imageNamed(const QString& name) {
  const QString resource = QStringLiteral(":/images/%1.png").arg(name);
  if (QFile::exists(resource)) {
    KXImage image = fromFile(resource);
    if (!image.isNull()) return image;
  }
  return kxImageTemplate(name);
}

QStringList KXImage::fileExtensions() { return ImageIO::readableExtensions(); }

void KXImage::addRepresentation(const QImage& bitmap) {
  if (!bitmap.isNull()) m_reps.append(bitmap);
}

QImage KXImage::bitmap() const {
  QImage best;
  for (const QImage& rep : m_reps)
    if (best.isNull() || rep.width() > best.width()) best = rep;
  return best;
}

QImage KXImage::bitmapForDrawing(const QSize& pixels) const {
  QImage best;
  for (const QImage& rep : m_reps) {
    if (rep.width() < pixels.width()) continue;
    if (best.isNull() || rep.width() < best.width()) best = rep;
  }
  return best.isNull() ? bitmap() : best;
}

QImage KXImage::bitmapOfSize(const QSize& pixels) const {
  if (pixels.isEmpty()) return {};
  for (qsizetype i = m_reps.size() - 1; i >= 0; --i)
    if (m_reps[i].size() == pixels) return m_reps[i];
  const QImage source = bitmapForDrawing(pixels);
  if (source.isNull()) return {};
  return source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool KXImage::hasAlpha() const {
  const QImage b = bitmap();
  return !b.isNull() && b.hasAlphaChannel();
}
