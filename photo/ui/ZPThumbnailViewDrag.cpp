// The thumbnail grid's drags: photos dragged out carry their registry ids (and, for other
// programs, the rendered picture when asked for); photos dropped in are moved or copied by the
// window, image files are imported at the drop position.

#include "ZPThumbnailView.h"

#include "KXDrawing.h"
#include "KXInterfaceHelpers.h"
#include "ZPFolder.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPPhotoPasteboard.h"

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace PB = ZPPhotoPasteboard;

void ZPThumbnailView::addDragTypes(QMimeData* data) {
  if (!m_folder) return;
  std::vector<quint64> ids;
  for (std::uint32_t index : selection)
    if (std::shared_ptr<ZPPhoto> photo = photoAtIndex(index)) ids.push_back(PB::idForPhoto(photo));
  if (ids.empty()) return;
  data->setData(PB::kDragPhoto, PB::encodeIds(ids));
  PB::markWrittenHere(data);
  if (ZPLibrary* lib = m_folder->library()) data->setData(PB::kLibraryId, lib->sourceText().toUtf8());
  // Whether the photos are copied or moved is not known yet: the keys held at the drop decide.
}

Qt::DropActions ZPThumbnailView::dragActions() const { return Qt::CopyAction | Qt::MoveAction; }

KXImage ZPThumbnailView::dragPicture(std::uint32_t index) {
  std::shared_ptr<ZPPhoto> photo = photoAtIndex(index);
  const QImage image = photo ? photo->renderedImage() : QImage();
  return image.isNull() ? KXImage() : KXImage(image);
}

KXImage ZPThumbnailView::createDragImage(std::uint32_t index, QPointF* dragPoint, QRectF* imageRect) {
  if (selection.size() <= 1) return KXPictureCollection::createDragImage(index, dragPoint, imageRect);
  // Every selected thumbnail where it lies, half transparent, in one image.
  std::vector<std::pair<QRectF, KXImage>> pieces;
  QRectF united;
  for (std::uint32_t i : selection) {
    const KXImage picture = pictureCollectionPictureAtIndex(this, i);
    if (picture.isNull()) continue;
    const QRectF area = dragRectForPicture(i);
    QSizeF size = picture.size();
    if (size.width() > area.width() || size.height() > area.height()) size.scale(area.size(), Qt::KeepAspectRatio);
    const QRectF r(std::floor(area.x() + (area.width() - size.width()) / 2),
                   std::floor(area.y() + (area.height() - size.height()) / 2), std::floor(size.width()),
                   std::floor(size.height()));
    pieces.emplace_back(r, picture);
    united = united.isNull() ? r : united.united(r);
  }
  if (pieces.empty() || united.isEmpty()) return {};
  QImage image(united.size().toSize(), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    for (const auto& [r, picture] : pieces) picture.drawInRect(painter, r.translated(-united.topLeft()), 0.5);
  }
  if (imageRect) *imageRect = united;
  if (dragPoint) *dragPoint = QPointF(united.x(), united.y() + united.height());
  return KXImage(image);
}

// ---- Drops

bool ZPThumbnailView::performGridDrop(const QMimeData* data, bool fromThisProcess, std::int64_t index,
                                      Qt::KeyboardModifiers modifiers) {
  if (!m_folder || m_locked || !data || index < 0) return false;
  if (data->hasFormat(PB::kDragPhoto)) {
    // Our own drag type from elsewhere, or naming photos that have gone, is refused whole.
    const std::optional<ZPPhotoList> photos = PB::readPhotoDrag(data, fromThisProcess);
    if (!photos || photos->empty() || !photoDropHandler) return false;
    return photoDropHandler(*photos, modifiers.testFlag(Qt::ControlModifier), index);
  }
  if (data->hasFormat(PB::kFolderDrag) || data->hasFormat(PB::kGroupDrag)) return false;
  if (acceptsOutsideDrop(data) && data->hasUrls() &&
      std::none_of(PasteboardImageTypes().begin(), PasteboardImageTypes().end(),
                   [data](const QString& type) { return data->hasFormat(type); })) {
    // Files go to the import as they are: it reads their headers on its worker (and skips what
    // is no image), so a drop of many or slow files never holds the window as the base's check of
    // each header would.
    QStringList paths;
    for (const QUrl& url : data->urls())
      if (url.isLocalFile() && url.toLocalFile().startsWith(QLatin1Char('/'))) paths << url.toLocalFile();
    if (paths.isEmpty() || !fileDropHandler) return false;
    fileDropHandler(paths, index);
    return true;
  }
  dragIndex = index;
  const bool done = performOutsideDrop(data);
  dragIndex = -1;
  return done;
}

void ZPThumbnailView::pictureCollectionAddPictures(KXPictureCollection*, const QList<QVariantMap>& pictures) {
  if (!m_folder || !fileDropHandler) return;
  QStringList paths;
  for (const QVariantMap& picture : pictures)
    if (picture.contains(QStringLiteral("file"))) paths << picture.value(QStringLiteral("file")).toString();
  if (paths.isEmpty()) return;
  fileDropHandler(paths, dragIndex < 0 ? std::int64_t(m_folder->photos().size()) : dragIndex);
}

std::int64_t ZPThumbnailView::dropIndexForPoint(const QPointF& point) {
  const std::int64_t index = indexForPoint(point);
  return index >= 0 ? index : std::int64_t(m_folder ? m_folder->photos().size() : 0);
}

void ZPThumbnailView::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  const bool photos = data && data->hasFormat(PB::kDragPhoto) && event->source();
  if (!m_folder || m_locked || (!photos && !acceptsOutsideDrop(data))) {
    event->ignore();
    return;
  }
  externalDragging = true;
  dragIndex = -1;
  update();
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void ZPThumbnailView::dragMoveEvent(QDragMoveEvent* event) {
  if (!m_folder) {
    event->ignore();
    return;
  }
  const QPointF p = event->position();
  // Near the top or bottom edge the grid scrolls, faster closer to the edge.
  const QRectF visible = visibleRect();
  if (QAbstractScrollArea* area = scrollArea(); area && !visible.isEmpty()) {
    QScrollBar* bar = area->verticalScrollBar();
    if (p.y() < visible.top() + 16)
      bar->setValue(bar->value() - (p.y() < visible.top() + 16.0 / 3 ? 48 : 16));
    else if (p.y() > visible.bottom() - 16)
      bar->setValue(bar->value() + (p.y() > visible.bottom() - 16.0 / 3 ? 48 : 16));
  }
  const std::int64_t target = dropIndexForPoint(p);
  if (target != dragIndex) {
    if (dragIndex >= 0) update(rectForPicture(std::uint32_t(dragIndex)).toAlignedRect().adjusted(-6, -6, 6, 6));
    dragIndex = target;
    update(rectForPicture(std::uint32_t(target)).toAlignedRect().adjusted(-6, -6, 6, 6));
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void ZPThumbnailView::dragLeaveEvent(QDragLeaveEvent* event) {
  dragIndex = -1;
  externalDragging = false;
  update();
  event->accept();
}

void ZPThumbnailView::dropEvent(QDropEvent* event) {
  const std::int64_t index = dropIndexForPoint(event->position());
  // The window system tells the keys held as the photos land, whatever was held as the drag began.
  const bool done = performGridDrop(event->mimeData(), event->source() != nullptr, index, event->modifiers());
  dragIndex = -1;
  externalDragging = false;
  update();
  KXFinishCopyDrop(event, done);
}
