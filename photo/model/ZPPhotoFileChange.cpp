#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <algorithm>
#include <cmath>

#include "ImageIO.h"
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

namespace {

bool photoFitFinite(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height()) &&
         std::isfinite(r.x() + r.width()) && std::isfinite(r.y() + r.height());
}

// Whether the two pictures have the same proportions, but for the pixel a scaling rounds.
bool photoFitSameShape(const QSizeF& a, const QSizeF& b) {
  return std::abs(a.height() * b.width() / a.width() - b.height()) <= 1 ||
         std::abs(a.width() * b.height() / a.height() - b.width()) <= 1;
}

QRectF photoFitScaled(const QRectF& r, const QSizeF& from, const QSizeF& to) {
  const double sx = to.width() / from.width(), sy = to.height() / from.height();
  return QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
}

// A crop of that size inside the picture with its proportions: made smaller when it is larger,
// its centre as near `centre` as the picture's edges allow.
QRectF photoFitInside(QSizeF size, const QPointF& centre, const QSizeF& picture) {
  size *= std::min({1.0, picture.width() / size.width(), picture.height() / size.height()});
  const auto place = [](double middle, double extent, double room) {
    return std::max(0.0, std::min(middle - extent / 2, room - extent));
  };
  return QRectF(place(centre.x(), size.width(), picture.width()), place(centre.y(), size.height(), picture.height()),
                size.width(), size.height());
}

// Whether `source` can be the picture the crop was cut on: a picture the crop lies inside (but
// for a hair of rounding), within the pixel limit. A damaged catalogue's can't.
bool photoFitSourceUsable(const QRectF& crop, const QSizeF& source) {
  const double w = source.width(), h = source.height();
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h) || w * h > double(ImageIO::kMaxPixels))
    return false;
  constexpr double slack = 0.001;
  return crop.left() >= -slack && crop.top() >= -slack && crop.right() <= w + slack && crop.bottom() <= h + slack;
}

// The crop cut on `source` moved to a picture of another size. A picture of the same proportions
// is the same scene scaled: the crop covers the same part. A picture turned a quarter, as far as
// the program can tell (its width and height swapped exactly, or the orientation tag turning it
// and the proportions turned), turns the crop with it. The tag says which way (`quarterTurn`);
// an exact swap without it is taken as a quarter turn clockwise, the way turning tools turn by
// default and the way the commonest orientation tag turns. On any other shape the crop keeps its
// own proportions (the print size chosen) and the share of the picture it covers, centred where it
// was (made smaller when that passes the picture): a picture changed back gives the crop back.
QRectF photoFitMoved(const QRectF& crop, const QSizeF& source, const QSizeF& picture, int quarterTurn) {
  if (source == picture) return crop;
  const QSizeF turnedSource = source.transposed();
  const bool swappedExactly = turnedSource == picture;
  if (!swappedExactly && photoFitSameShape(source, picture)) return photoFitScaled(crop, source, picture);
  if (swappedExactly || (quarterTurn != 0 && photoFitSameShape(turnedSource, picture))) {
    const QRectF turned = quarterTurn >= 0
                              ? QRectF(source.height() - crop.bottom(), crop.x(), crop.height(), crop.width())
                              : QRectF(crop.y(), source.width() - crop.right(), crop.height(), crop.width());
    return photoFitScaled(turned, turnedSource, picture);
  }
  const double sx = picture.width() / source.width(), sy = picture.height() / source.height();
  return photoFitInside(crop.size() * std::sqrt(sx * sy), QPointF(crop.center().x() * sx, crop.center().y() * sy),
                        picture);
}

// cropOnPicture, answering in `fromSource` whether the crop was moved from its source picture
// (false: the source was unknown or unusable, and the crop was cut to the picture).
QRectF photoFitCrop(const QRectF& crop, const QSizeF& source, const QSizeF& picture, int quarterTurn,
                    bool* fromSource) {
  *fromSource = false;
  if (!(crop.width() > 0) || !(crop.height() > 0) || !photoFitFinite(crop)) return QRectF(0, 0, 0, 0);
  if (!(picture.width() > 0) || !(picture.height() > 0)) return crop;
  const QRectF whole(QPointF(0, 0), picture);
  if (photoFitSourceUsable(crop, source)) {
    const QRectF moved = photoFitMoved(crop, source, picture, quarterTurn);
    // A source that would leave less than a pixel of the crop is no picture it was cut on.
    if (moved.width() >= 1 && moved.height() >= 1) {
      *fromSource = true;
      return whole.contains(moved) ? moved : moved & whole;
    }
  }
  if (whole.contains(crop)) return crop;
  const QRectF cut = crop & whole;
  return cut.width() > 0 && cut.height() > 0 ? cut : QRectF(0, 0, 0, 0);
}

}  // namespace

QRectF ZPPhoto::cropOnPicture(const QRectF& crop, const QSizeF& source, const QSizeF& picture, int quarterTurn) {
  bool fromSource = false;
  return photoFitCrop(crop, source, picture, quarterTurn, &fromSource);
}

int ZPPhoto::fileQuarterTurn() const { return m_fileRef ? m_fileRef->knownQuarterTurn() : 0; }

ZPPhoto::CropFit ZPPhoto::fitCropToPicture(const QSizeF& picture) {
  if (picture.isEmpty()) return CropFit::Kept;
  if (m_cropRect.isEmpty()) {
    m_cropSource = QSizeF();
    return CropFit::Kept;
  }
  bool fromSource = false;
  const QRectF fitted = photoFitCrop(m_cropRect, m_cropSource, picture, fileQuarterTurn(), &fromSource);
  m_cropSource = fitted.isEmpty() ? QSizeF() : picture;
  if (fitted == m_cropRect) return CropFit::Kept;
  m_cropRect = fitted;
  return fromSource ? CropFit::Scaled : CropFit::Cut;
}

ZPPhoto::CropFit ZPPhoto::fitCropToFile(ZPPhoto& photo, const QSizeF& picture, bool logCut) {
  const CropFit fit = photo.fitCropToPicture(picture);
  if (fit == CropFit::Kept) return fit;
  if (fit == CropFit::Cut && logCut && photo.m_fileRef)
    LogString("The crop of a photo of %@ lay outside its picture and was cut to it", photo.m_fileRef->path());
  photo.updateForFilters();
  if (ZPLibrary* library = photo.m_library) {
    // No undo step takes the fitting back: the file holds the new picture. A locked library can't
    // be saved into its package: it shows the crop fitted and stays unchanged, asking nothing.
    if (!library->isLocked()) {
      library->markChanged();
    }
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
