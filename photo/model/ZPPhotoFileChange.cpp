#include <QImage>

#include "ZPFileRef.h"
#include "ZPLibrary.h"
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
  const bool hadThumbnail = ZPThumbnails::hasThumbnail(*photo);
  // The thumbnail file shows the old picture.
  ZPThumbnails::imageFileChanged(*photo);
  photo->fileWasReplaced();
  photo->updateForFilters();
  if (photo->m_library) photo->m_library->storeImage(QImage(), ref->guid());
  if (hadThumbnail) ZPThumbnails::thumbnail(photo);
  return changed;
}
