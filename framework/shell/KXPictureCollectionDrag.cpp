// The picture grid's drag and drop: a picture dragged out to other programs after the mouse was
// held still on it, pictures and image files dropped in from outside, and Paste.

#include "KXPictureCollection.h"

#include "ImageIO.h"
#include "KXDrawing.h"
#include "KXInterfaceHelpers.h"
#include "KXJobProgress.h"
#include "KXJobStep.h"
#include "KXLogger.h"
#include "WorkQueue.h"

#include <QBuffer>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QUrl>

#include <functional>

namespace {
namespace ZV_UNITY_ID {

// The worker that decodes the pictures dropped or pasted on grids.
const QString kGridPictureQueue = QStringLiteral("grid pictures");

}  // namespace ZV_UNITY_ID

// The grid whose drag out is running. Guarded: a grid that goes away mid-drag leaves null.
QPointer<KXPictureCollection>& GridDragSource() {
  static QPointer<KXPictureCollection> source;
  return source;
}

// Drag data whose picture is rendered only when a target asks for it: most drags end inside
// the program, where nobody wants the full image. It names the grid it came from, which never
// takes it back, whether the drop comes before or after the platform ends the drag.
class GridLazyImageMimeData : public QMimeData {
 public:
  GridLazyImageMimeData(const KXPictureCollection* source, std::function<QImage()> render)
      : m_source(source), m_render(std::move(render)) {}
  const KXPictureCollection* source() const { return m_source; }

  QStringList formats() const override {
    QStringList list = QMimeData::formats();
    if (!list.contains(pngType())) list << pngType();
    return list;
  }
  bool hasFormat(const QString& type) const override { return type == pngType() || QMimeData::hasFormat(type); }

 protected:
  QVariant retrieveData(const QString& type, QMetaType metaType) const override {
    if (type != pngType()) return QMimeData::retrieveData(type, metaType);
    if (!m_rendered) {
      m_rendered = true;
      const QImage image = m_render ? m_render() : QImage();
      if (!image.isNull()) {
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
      }
    }
    return m_png.isEmpty() ? QVariant() : QVariant(m_png);
  }

 private:
  static QString pngType() { return QStringLiteral("image/png"); }
  const KXPictureCollection* m_source;
  std::function<QImage()> m_render;
  mutable bool m_rendered = false;
  mutable QByteArray m_png;
};

// How much a drag looks like text: a drag that is mostly text is not taken as a picture even
// when it also offers one (a text editor's selection with an embedded image).
int GridTextScore(const QMimeData* data) {
  int score = 0;
  for (const QString& type : data->formats()) {
    if (type == QLatin1String("text/plain;charset=utf-8"))
      score += 2;
    else if (type == QLatin1String("text/plain") || type.startsWith(QLatin1String("text/plain;")) ||
             type == QLatin1String("text/html"))
      score += 1;
  }
  return score;
}

bool GridHasRichText(const QMimeData* data) {
  return data->hasFormat(QStringLiteral("text/rtf")) || data->hasFormat(QStringLiteral("text/richtext")) ||
         data->hasFormat(QStringLiteral("application/rtf"));
}

}  // namespace

KXPictureCollection* KXPictureCollection::dragSource() { return GridDragSource(); }

void KXPictureCollection::startExternalDrag() {
  if (!m_dragEvent) return;
  const QPointF point = *m_dragEvent;
  m_dragEvent.reset();
  const std::int64_t index = m_firstClick;
  m_firstClick = -1;
  Q_EMIT externalDragRequested(point);
  if (index < 0 || index >= std::int64_t(pictureCount())) return;
  const auto i = std::uint32_t(index);
  QPointer<KXPictureCollection> self(this);
  auto* data = new GridLazyImageMimeData(this, [self, i]() -> QImage {
    if (!self) return {};
    const KXImage picture = self->dragPicture(i);
    return picture.isNull() ? QImage() : picture.bitmap();
  });
  addDragTypes(data);
  QPointF hotSpot;
  QRectF imageRect;
  const KXImage image = createDragImage(i, &hotSpot, &imageRect);
  if (image.isNull()) {
    delete data;
    return;
  }
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->setPixmap(QPixmap::fromImage(image.bitmap()));
  drag->setHotSpot((point - imageRect.topLeft()).toPoint());
  GridDragSource() = this;
  drag->exec(dragActions(), Qt::CopyAction);
  GridDragSource() = nullptr;
}

Qt::DropActions KXPictureCollection::dragActions() const { return Qt::CopyAction; }

void KXPictureCollection::addDragTypes(QMimeData*) {}

KXImage KXPictureCollection::createDragImage(std::uint32_t index, QPointF* dragPoint, QRectF* imageRect) {
  const KXImage picture = m_delegate ? m_delegate->pictureCollectionPictureAtIndex(this, index) : KXImage();
  if (picture.isNull()) return {};
  const QRectF area = dragRectForPicture(index);
  QSizeF size = picture.size();
  if (size.width() > area.width() || size.height() > area.height()) size.scale(area.size(), Qt::KeepAspectRatio);
  size = QSizeF(std::max(1.0, std::floor(size.width())), std::max(1.0, std::floor(size.height())));
  const QRectF fitted(std::floor(area.x() + (area.width() - size.width()) / 2),
                      std::floor(area.y() + (area.height() - size.height()) / 2), size.width(), size.height());
  QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    picture.drawInRect(painter, QRectF(QPointF(0, 0), size), 0.5);
  }
  if (imageRect) *imageRect = fitted;
  if (dragPoint) *dragPoint = QPointF(fitted.x(), fitted.y() + fitted.height());
  return KXImage(image);
}

// ---- Drops from outside

bool KXPictureCollection::acceptsOutsideDrop(const QMimeData* data) const {
  if (!isMutable || !data || GridDragSource() == this) return false;
  if (const auto* own = dynamic_cast<const GridLazyImageMimeData*>(data); own && own->source() == this) return false;
  for (const QString& type : PasteboardImageTypes())
    if (data->hasFormat(type)) return true;
  return data->hasUrls();
}

bool KXPictureCollection::performOutsideDrop(const QMimeData* data) {
  if (!acceptsOutsideDrop(data) || !m_delegate) return false;
  bool imageType = false;
  for (const QString& type : PasteboardImageTypes())
    if (data->hasFormat(type)) imageType = true;
  QList<QVariantMap> records;
  if (imageType) {
    if (GridHasRichText(data) || GridTextScore(data) >= 2) return false;
    KXImage::Offer offer = KXImage::offerFromMimeData(data);
    if (offer.isEmpty()) return false;
    addOfferedPicture(std::move(offer));
    return true;
  } else {
    // Files: only the header is read here, so a drop of many large files neither decodes nor
    // keeps them all on the main thread; a file whose header doesn't read is no picture.
    for (const QUrl& url : data->urls()) {
      if (!url.isLocalFile()) continue;
      const QString path = url.toLocalFile();
      QSize size;
      if (!path.startsWith(QLatin1Char('/')) || !ImageIO::readSize(path, &size) || size.isEmpty()) continue;
      records.append({{QStringLiteral("file"), path}, {QStringLiteral("size"), size}});
    }
  }
  if (records.isEmpty()) return false;
  m_delegate->pictureCollectionAddPictures(this, records);
  return true;
}

bool KXPictureCollection::validatePaste() const {
  if (!isMutable) return false;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return false;
  for (const QString& type : PasteboardImageTypes())
    if (data->hasFormat(type)) return true;
  return false;
}

void KXPictureCollection::paste() {
  if (!validatePaste() || !m_delegate) return;
  KXImage::Offer offer = KXImage::offerFromMimeData(QGuiApplication::clipboard()->mimeData());
  if (!offer.isEmpty()) addOfferedPicture(std::move(offer));
}

void KXPictureCollection::addOfferedPicture(KXImage::Offer offer) {
  // Another program's picture may be anything up to the largest the readers take (a drawing of
  // thousands of elements, a photo of hundreds of megapixels): the window never waits on it. One
  // serial queue keeps the pictures in the order they came.
  auto* progress = new KXJobProgress(QStringLiteral("Reading the picture…"), QString(), 0, window());
  const QPointer<KXJobProgress> shown(progress);
  const QPointer<KXPictureCollection> self(this);
  WorkQueue::programQueue(ZV_UNITY_ID::kGridPictureQueue).async([self, shown, offer = std::move(offer)] {
    KXJobStep::pass("gridPicture", 0);
    const KXImage image = KXImage::fromOffer(offer);
    WorkQueue::runOnMain([self, shown, image] {
      if (shown) shown->end();
      if (!self || image.isNull() || !self->isMutable || !self->m_delegate) return;
      self->m_delegate->pictureCollectionAddPictures(
          self, {{{QStringLiteral("image"), QVariant::fromValue(image.bitmap())}}});
    });
  });
}

void KXPictureCollection::dragEnterEvent(QDragEnterEvent* event) {
  if (!acceptsOutsideDrop(event->mimeData())) {
    event->ignore();
    return;
  }
  externalDragging = true;
  update();
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void KXPictureCollection::dragMoveEvent(QDragMoveEvent* event) {
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void KXPictureCollection::dragLeaveEvent(QDragLeaveEvent* event) {
  externalDragging = false;
  update();
  event->accept();
}

void KXPictureCollection::dropEvent(QDropEvent* event) {
  const bool done = performOutsideDrop(event->mimeData());
  externalDragging = false;
  update();
  KXFinishCopyDrop(event, done);
}
