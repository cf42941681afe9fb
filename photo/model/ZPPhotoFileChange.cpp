#include <QImage>

#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPThumbnails.h"

bool ZPPhoto::fileChanged(const std::shared_ptr<ZPPhoto>& photo, const ZPFileRef* ref) {
  if (!photo || !ref || photo->m_fileRef.get() != ref) return false;
  const bool hadThumbnail = ZPThumbnails::hasThumbnail(*photo);
  // The thumbnail file shows the old picture; the crop was made on it.
  ZPThumbnails::imageFileChanged(*photo);
  photo->fileWasReplaced();
  photo->updateForFilters();
  photo->m_cropRect = QRectF(0, 0, 0, 0);
  if (photo->m_library) photo->m_library->storeImage(QImage(), ref->guid());
  if (hadThumbnail) ZPThumbnails::thumbnail(photo);
  return true;
}
