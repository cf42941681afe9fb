#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <cmath>

#include "KXLogger.h"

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
    // Kept out of the tree meanwhile, its crop may be of a picture its file no longer holds.
    return ref && fitCropToFile(*photo, ref->knownPhotoSize()) != CropFit::Kept;
  }
  const bool changed = ref->fitRecorded(photo->m_guid, photo->m_fittedAt, photo->m_cropRect, photo->m_filters);
  if (photo->m_cropRect.isEmpty()) photo->m_cropSource = QSizeF();
  renewPictures(photo);
  return changed;
}

bool ZPPhoto::fitToChangedFile(const std::shared_ptr<ZPPhoto>& photo, const QSizeF& oldSize, const QSizeF& newSize) {
  if (!photo || !photo->m_fileRef) return false;
  const bool changed = photo->fitCropToSize(oldSize, newSize);
  // What held no picture (a pipe) left the photo waiting for good: the new picture is tried.
  photo->m_waitingForThumbnail = false;
  renewPictures(photo, !changed);
  if (photo->m_library) Q_EMIT photo->m_library->notifier()->thumbnailChanged(photo.get());
  return changed;
}

bool ZPPhoto::fitCropToSize(const QSizeF& oldSize, const QSizeF& newSize) {
  // The picture the crop was cut on says more than the size last learnt of the file, which may
  // have been learnt after the crop was made, or never in this run.
  if (m_cropSource.isEmpty() && !oldSize.isEmpty() && !m_cropRect.isEmpty()) m_cropSource = oldSize;
  return fitCropToPicture(newSize) != CropFit::Kept;
}

QRectF ZPPhoto::cropOnPicture(const QRectF& crop, const QSizeF& source, const QSizeF& picture) {
  const auto finite = [](const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
  };
  if (!(crop.width() > 0) || !(crop.height() > 0) || !finite(crop)) return QRectF(0, 0, 0, 0);
  if (picture.isEmpty()) return crop;
  QRectF fitted = crop;
  if (!source.isEmpty() && source != picture) {
    const double sx = picture.width() / source.width(), sy = picture.height() / source.height();
    fitted = QRectF(crop.x() * sx, crop.y() * sy, crop.width() * sx, crop.height() * sy);
  }
  const QRectF whole(QPointF(0, 0), picture);
  if (whole.contains(fitted)) return fitted;
  const QRectF cut = fitted & whole;
  return cut.width() > 0 && cut.height() > 0 ? cut : QRectF(0, 0, 0, 0);
}

ZPPhoto::CropFit ZPPhoto::fitCropToPicture(const QSizeF& picture) {
  if (picture.isEmpty()) return CropFit::Kept;
  if (m_cropRect.isEmpty()) {
    m_cropSource = QSizeF();
    return CropFit::Kept;
  }
  const bool sourceKnown = !m_cropSource.isEmpty();
  const QRectF fitted = cropOnPicture(m_cropRect, m_cropSource, picture);
  m_cropSource = fitted.isEmpty() ? QSizeF() : picture;
  if (fitted == m_cropRect) return CropFit::Kept;
  m_cropRect = fitted;
  return sourceKnown ? CropFit::Scaled : CropFit::Cut;
}

ZPPhoto::CropFit ZPPhoto::fitCropToFile(ZPPhoto& photo, const QSizeF& picture, bool logCut) {
  const CropFit fit = photo.fitCropToPicture(picture);
  if (fit == CropFit::Kept) return fit;
  if (fit == CropFit::Cut && logCut && photo.m_fileRef)
    LogString("The crop of a photo of %@ lay outside its picture and was cut to it", photo.m_fileRef->path());
  photo.updateForFilters();
  if (ZPLibrary* library = photo.m_library) {
    // No undo step takes the fitting back: the file holds the new picture.
    library->changedForGood(ZPFileRef::stampNow());
    library->setDirty(true);
    library->setWindowEdited(true);
    ZPLibraryNotifier* notifier = library->notifier();
    Q_EMIT notifier->cropChanged(&photo);
    Q_EMIT notifier->thumbnailChanged(&photo);
    Q_EMIT notifier->photoChanged(&photo);
  }
  return fit;
}

ZPPhoto::CropFit ZPPhoto::fitCropToFile(ZPPhoto& photo) {
  if (photo.m_cropRect.isEmpty() || !photo.m_fileRef || photo.m_fileRef->isFileLost() ||
      photo.m_fileRef->isBeingRewritten())
    return CropFit::Kept;
  const QSizeF picture = photo.m_fileRef->knownPhotoSize();
  return picture.isEmpty() ? CropFit::Kept : fitCropToFile(photo, picture);
}

void ZPPhoto::renewPictures(const std::shared_ptr<ZPPhoto>& photo, bool sameRendering) {
  const bool hadThumbnail = ZPThumbnails::hasThumbnail(*photo);
  const quint64 thumbnailDate = photo->m_thumbnailDate;
  if (sameRendering) {
    // The thumbnail file, which says it was made of the file as it was, stays until the new one
    // takes its place and its date, the one the catalogue keeps: saved or not, the next launch
    // finds the new one current.
    photo->m_thumbnailDate = 0;
  } else {
    // The thumbnail file shows the old picture.
    ZPThumbnails::imageFileChanged(*photo);
  }
  photo->fileWasReplaced();
  photo->updateForFilters();
  if (sameRendering) photo->m_thumbnailDate = thumbnailDate;
  if (photo->m_library && photo->m_fileRef) photo->m_library->storeImage(QImage(), photo->m_fileRef->guid());
  if (hadThumbnail) ZPThumbnails::thumbnail(photo);
}
