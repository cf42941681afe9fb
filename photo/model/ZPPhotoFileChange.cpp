#include <QImage>
#include <QRectF>
#include <QSizeF>

#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPLibraryNotifier.h"
#include "ZPPhoto.h"
#include "ZPThumbnails.h"

bool ZPPhoto::fitToFile(const std::shared_ptr<ZPPhoto>& photo) {
  if (!photo) return false;
  const std::shared_ptr<ZPFileRef> ref = photo->m_fileRef;
  if (!ref || !ref->rewrittenSince(photo->m_fittedAt)) {
    photo->m_fittedAt = ZPFileRef::stampNow();
    return false;
  }
  const bool changed = ref->fitRecorded(photo->m_guid, photo->m_fittedAt, photo->m_cropRect, photo->m_filters);
  renewPictures(photo);
  return changed;
}

bool ZPPhoto::fitToChangedFile(const std::shared_ptr<ZPPhoto>& photo, const QSizeF& oldSize, const QSizeF& newSize) {
  if (!photo || !photo->m_fileRef) return false;
  const bool changed = photo->fitCropToSize(oldSize, newSize);
  // What held no picture (a pipe) left the photo waiting for good: the new picture is tried.
  photo->m_waitingForThumbnail = false;
  renewPictures(photo);
  if (photo->m_library) Q_EMIT photo->m_library->notifier()->thumbnailChanged(photo.get());
  return changed;
}

bool ZPPhoto::fitCropToSize(const QSizeF& oldSize, const QSizeF& newSize) {
  if (oldSize.isEmpty() || newSize.isEmpty() || oldSize == newSize || m_cropRect.isEmpty()) return false;
  const double sx = newSize.width() / oldSize.width(), sy = newSize.height() / oldSize.height();
  const QRectF c = m_cropRect;
  m_cropRect = QRectF(c.x() * sx, c.y() * sy, c.width() * sx, c.height() * sy);
  return true;
}

void ZPPhoto::renewPictures(const std::shared_ptr<ZPPhoto>& photo) {
  const bool hadThumbnail = ZPThumbnails::hasThumbnail(*photo);
  // The thumbnail file shows the old picture.
  ZPThumbnails::imageFileChanged(*photo);
  photo->fileWasReplaced();
  photo->updateForFilters();
  if (photo->m_library && photo->m_fileRef) photo->m_library->storeImage(QImage(), photo->m_fileRef->guid());
  if (hadThumbnail) ZPThumbnails::thumbnail(photo);
}
