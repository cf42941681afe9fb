#pragma once

#include "KXError.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QMimeData;
class QPainter;

// The framework's image: one or more bitmaps (representations) of the same picture and a size.
// The size is the one it was made at, else the pixel size of its narrowest bitmap. A value type:
// copies share their bitmaps (QImage's implicit sharing), so handing images between threads
// is cheap and safe.
class KXImage {
 public:
  KXImage() = default;
  explicit KXImage(const QImage& bitmap);

  // Reads an image file, EXIF orientation applied. Null with *error set when the file is not
  // an image, is damaged or is too big (see ImageIO). A file with the extension "ai" is read
  // whole and decoded from its bytes.
  static KXImage fromFile(const QString& path, KXError* error = nullptr);
  // The same at a requested size; the file is decoded at that size where the format allows.
  static KXImage fromFile(const QString& path, const QSizeF& size, KXError* error = nullptr);
  // Decodes bytes; a size with both parts non-zero gives an image of that size.
  static KXImage fromData(const QByteArray& bytes, const QSizeF& size = QSizeF(), KXError* error = nullptr);
  // A bitmap at a size: a width of 0 takes the bitmap's pixel width, a height of 0 its height.
  static KXImage fromBitmap(const QImage& bitmap, const QSizeF& size);
  // The image on a clipboard or in a drop; on a high-density screen its size is taken in
  // device-independent units. fromOffer(offerFromMimeData(data)).
  static KXImage fromMimeData(const QMimeData* data);
  // What a clipboard or a drop offers as a picture, taken without decoding anything (main thread,
  // where the data lives): a picture this program put there as it is, else the bytes of the first
  // picture type ImageIO reads that has any, and the screen's density.
  struct Offer {
    QImage bitmap;
    QByteArray bytes;
    qreal scale = 1.0;
    bool isEmpty() const { return bitmap.isNull() && bytes.isEmpty(); }
  };
  static Offer offerFromMimeData(const QMimeData* data);
  // The picture an offer holds, its bytes decoded: whole-picture work, for a worker (any thread).
  static KXImage fromOffer(const Offer& offer);
  // An image without bitmaps yet, to be drawn into through the focus lock.
  static KXImage emptyImage(const QSizeF& size);
  // A copy at a size ((0, 0): the image's own). The bitmaps are shared, or redrawn when the
  // size changes; nothing is re-encoded.
  static KXImage copyOf(const KXImage& image, const QSizeF& size = QSizeF());

  bool isNull() const { return m_reps.isEmpty() && m_cachedSize.isEmpty(); }

  // The size it was made at when both parts are non-zero, else sizeFromReps().
  QSizeF size() const;
  // The pixel size of the narrowest representation (ties keep the earlier); (0, 0) without any.
  QSizeF sizeFromReps() const;

  // The image to use at `size`: this image when a part of size is 0 or a bitmap already has
  // exactly that size (its size then becomes `size`), else a new image of that size with this
  // one drawn over it.
  KXImage newImageWithRequestedSize(const QSizeF& size) const;

  // Draws the whole image into the rectangle, source-over, full opacity, smooth scaling.
  void drawInRectNormally(QPainter& painter, const QRectF& rect) const { drawInRect(painter, rect, 1.0); }
  // The same at an opacity (fraction) of 0..1.
  void drawInRect(QPainter& painter, const QRectF& rect, double fraction) const;

  // An application image (resource ":/images/<name>.png") or one of the platform's template
  // images ("NSGoLeftTemplate", "NSGoRightTemplate", "NSStopProgressTemplate"); null if none.
  static KXImage imageNamed(const QString& name);

  // The extensions (lower case, no dot) of every readable image file.
  static QStringList fileExtensions();

  const QList<QImage>& representations() const { return m_reps; }
  void addRepresentation(const QImage& bitmap);
  void setRepresentations(const QList<QImage>& bitmaps) { m_reps = bitmaps; }
  void setCachedSize(const QSizeF& size) { m_cachedSize = size; }
  QSizeF cachedSize() const { return m_cachedSize; }

  // The widest representation: the most detail this image has. Null without representations.
  QImage bitmap() const;
  // The representation to draw `pixels` large: the narrowest at least that wide, else the widest.
  QImage bitmapForDrawing(const QSize& pixels) const;
  // The picture as a bitmap of exactly `pixels`: a representation of that size when there is
  // one (shared, not copied), else the best one stretched over it.
  QImage bitmapOfSize(const QSize& pixels) const;
  // Whether the bitmap format carries alpha (the automatic save format looks at this).
  bool hasAlpha() const;

 private:
  QList<QImage> m_reps;
  QSizeF m_cachedSize{0, 0};
};
