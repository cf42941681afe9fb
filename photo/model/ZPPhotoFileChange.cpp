#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "ImageIO.h"
#include "KXJobStep.h"
#include "KXLogger.h"
#include "WorkQueue.h"

#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPLibraryNotifier.h"
#include "ZPPhoto.h"
#include "ZPThumbnailMaker.h"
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
  if (photo->m_cropRect.isEmpty()) {
    photo->m_cropSource = QSizeF();
    photo->m_cropOrientation = 0;
  }
  renewPictures(photo);
  return changed;
}

bool ZPPhoto::fitToChangedFile(const std::shared_ptr<ZPPhoto>& photo, const QSizeF& oldSize, const QSizeF& newSize) {
  if (!photo || !photo->m_fileRef) return false;
  photo->keepCropSource(oldSize);
  // Pixels turned a quarter with no word of which way: the thumbnail of the old picture, taken
  // now before it is renewed, tells it, and the crop follows once it has been compared.
  const bool looking = startTurnLook(photo, newSize, true, [](CropFit) {});
  const bool changed = !looking && photo->fitCropToSize(oldSize, newSize);
  // What held no picture (a pipe) left the photo waiting for good: the new picture is tried.
  photo->m_waitingForThumbnail = false;
  renewPictures(photo, !changed && !looking);
  if (photo->m_library) Q_EMIT photo->m_library->notifier()->thumbnailChanged(photo.get());
  return changed;
}

void ZPPhoto::keepCropSource(const QSizeF& oldSize) {
  // The picture the crop was cut on says more than the size last learnt of the file, which may
  // have been learnt after the crop was made, or never in this run.
  if (m_cropSource.isEmpty() && !oldSize.isEmpty() && !m_cropRect.isEmpty()) m_cropSource = oldSize;
}

bool ZPPhoto::fitCropToSize(const QSizeF& oldSize, const QSizeF& newSize) {
  keepCropSource(oldSize);
  const CropFacts facts = cropFacts(newSize);
  const CropFit fit = fitCropToPicture(newSize);
  if (fit != CropFit::Kept) logFit(*this, fit, facts);
  return fit != CropFit::Kept;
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

// Two crops the same but for the pixel a scaling rounds.
bool photoFitAlike(const QRectF& a, const QRectF& b) {
  return std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1 &&
         std::abs(a.right() - b.right()) <= 1 && std::abs(a.bottom() - b.bottom()) <= 1;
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

// A turn or mirror of a picture about its centre, as the matrix (m[0] m[1]; m[2] m[3]) over
// pixels counted from the centre, y downward. The eight of them are the eight orientations.
struct PhotoFitTurn {
  int m[4] = {1, 0, 0, 1};
  bool operator==(const PhotoFitTurn&) const = default;
  // The picture's width and height trade places.
  bool swaps() const { return m[0] == 0; }
  PhotoFitTurn then(const PhotoFitTurn& next) const {
    const int* a = next.m;
    return {
        {a[0] * m[0] + a[1] * m[2], a[0] * m[1] + a[1] * m[3], a[2] * m[0] + a[3] * m[2], a[2] * m[1] + a[3] * m[3]}};
  }
  // Undone by its transpose, as every turn and mirror is.
  PhotoFitTurn inverse() const { return {{m[0], m[2], m[1], m[3]}}; }
};

constexpr PhotoFitTurn kPhotoFitClockwise{{0, -1, 1, 0}};
constexpr PhotoFitTurn kPhotoFitMirror{{-1, 0, 0, 1}};

// How a file of that orientation shows its stored pixels: mirrored left to right for 2, 4, 5 and
// 7, then turned clockwise by so many quarters.
PhotoFitTurn photoFitOrientation(int orientation) {
  struct Step {
    bool mirrored;
    int quarters;
  };
  static constexpr Step kSteps[8] = {{false, 0}, {true, 0},  {false, 2}, {true, 2},
                                     {true, 3},  {false, 1}, {true, 1},  {false, 3}};
  PhotoFitTurn turn;
  if (orientation < 1 || orientation > 8) return turn;
  const Step step = kSteps[orientation - 1];
  if (step.mirrored) turn = kPhotoFitMirror;
  for (int i = 0; i < step.quarters; ++i) turn = turn.then(kPhotoFitClockwise);
  return turn;
}

// The orientation a crop was cut under. Not kept (a catalogue of an older version): the file's
// present one, unless the picture turned a quarter since by the shape, and the present one turns
// it a quarter: then the crop was cut on the picture upright (1), as older versions took it.
int photoFitCutUnder(const ZPPhoto::CropFacts& f) {
  if (f.cutUnder != 0) return f.cutUnder;
  const bool turnedShape = !f.cutOn.isEmpty() && !f.picture.isEmpty() && !photoFitSameShape(f.cutOn, f.picture) &&
                           photoFitSameShape(f.cutOn.transposed(), f.picture);
  return turnedShape && f.orientation >= 5 ? 1 : f.orientation;
}

// The change the picture as shown went through from the orientation the crop was cut under to
// the file's now (an unknown one: none).
PhotoFitTurn photoFitChange(const ZPPhoto::CropFacts& f) {
  if (f.orientation == 0) return {};
  return photoFitOrientation(photoFitCutUnder(f)).inverse().then(photoFitOrientation(f.orientation));
}

QSizeF photoFitTurnedSize(const PhotoFitTurn& turn, const QSizeF& size) {
  return turn.swaps() ? size.transposed() : size;
}

// The crop on a picture of `size` carried through the turn.
QRectF photoFitTurned(const PhotoFitTurn& turn, const QRectF& crop, const QSizeF& size) {
  const QSizeF after = photoFitTurnedSize(turn, size);
  const auto carry = [&](const QPointF& p) {
    const double x = p.x() - size.width() / 2, y = p.y() - size.height() / 2;
    return QPointF(turn.m[0] * x + turn.m[1] * y + after.width() / 2,
                   turn.m[2] * x + turn.m[3] * y + after.height() / 2);
  };
  return QRectF(carry(crop.topLeft()), carry(crop.bottomRight())).normalized();
}

// What the picture did besides the change of orientation, as far as the crop's move tells.
enum class PhotoFitMove { Same, Scaled, TurnedClockwise, TurnedBack, TurnedEitherWay, Reshaped };

// The crop cut on `source` (as shown under the file's present orientation) moved to a picture of
// another size. A picture of the same proportions is the same scene scaled: the crop covers the
// same part. A picture turned a quarter turns the crop with it: one whose width and height
// swapped exactly, the way `pixelTurn` says or, when that is not known, either way where both
// land on the same place (a centred crop); one also scaled only when `pixelTurn` says it turned
// (by its size alone it may as well have been made taller or wider). On any other shape, or a
// turn whose way matters and is not known, the crop keeps its own proportions (the print size
// chosen) and the share of the picture it covers, centred where it was (made smaller when that
// passes the picture): a picture changed back gives the crop back.
QRectF photoFitMoved(const QRectF& crop, const QSizeF& source, const QSizeF& picture, int pixelTurn,
                     PhotoFitMove* move) {
  *move = PhotoFitMove::Same;
  if (source == picture) return crop;
  const QSizeF turnedSource = source.transposed();
  const bool swappedExactly = turnedSource == picture;
  *move = PhotoFitMove::Scaled;
  if (!swappedExactly && photoFitSameShape(source, picture)) return photoFitScaled(crop, source, picture);
  if (swappedExactly || photoFitSameShape(turnedSource, picture)) {
    const QRectF clockwise = photoFitScaled(photoFitTurned(kPhotoFitClockwise, crop, source), turnedSource, picture);
    const QRectF back =
        photoFitScaled(photoFitTurned(kPhotoFitClockwise.inverse(), crop, source), turnedSource, picture);
    *move = pixelTurn > 0 ? PhotoFitMove::TurnedClockwise : PhotoFitMove::TurnedBack;
    if (pixelTurn != 0) return pixelTurn > 0 ? clockwise : back;
    *move = PhotoFitMove::TurnedEitherWay;
    if (swappedExactly && photoFitAlike(clockwise, back)) return clockwise;
  }
  *move = PhotoFitMove::Reshaped;
  const double sx = picture.width() / source.width(), sy = picture.height() / source.height();
  return photoFitInside(crop.size() * std::sqrt(sx * sy), QPointF(crop.center().x() * sx, crop.center().y() * sy),
                        picture);
}

// What a fit did, beside the crop it gives.
struct PhotoFitDone {
  bool fromSource = false;  // moved from the picture it was cut on (else cut to the picture)
  bool turned = false;      // the orientation changed
  PhotoFitMove move = PhotoFitMove::Same;
};

QRectF photoFitCrop(const ZPPhoto::CropFacts& f, PhotoFitDone* done) {
  *done = {};
  const QRectF& crop = f.crop;
  if (!(crop.width() > 0) || !(crop.height() > 0) || !photoFitFinite(crop)) return QRectF(0, 0, 0, 0);
  const QSizeF& picture = f.picture;
  if (!(picture.width() > 0) || !(picture.height() > 0)) return crop;
  const QRectF whole(QPointF(0, 0), picture);
  if (photoFitSourceUsable(crop, f.cutOn)) {
    const PhotoFitTurn change = photoFitChange(f);
    const QRectF shown = photoFitTurned(change, crop, f.cutOn);
    const QRectF moved = photoFitMoved(shown, photoFitTurnedSize(change, f.cutOn), picture, f.pixelTurn, &done->move);
    // A source that would leave less than a pixel of the crop is no picture it was cut on.
    if (moved.width() >= 1 && moved.height() >= 1) {
      done->fromSource = true;
      done->turned = !(change == PhotoFitTurn{});
      return whole.contains(moved) ? moved : moved & whole;
    }
  }
  if (whole.contains(crop)) return crop;
  const QRectF cut = crop & whole;
  return cut.width() > 0 && cut.height() > 0 ? cut : QRectF(0, 0, 0, 0);
}

// The size the crop's picture has as shown under the file's present orientation.
QSizeF photoFitShownSize(const ZPPhoto::CropFacts& f) { return photoFitTurnedSize(photoFitChange(f), f.cutOn); }

// Whether the way the pixels turned decides where the crop goes, and isn't known.
bool photoFitWayMatters(const ZPPhoto::CropFacts& f) {
  if (f.pixelTurn != 0) return false;
  PhotoFitDone done;
  photoFitCrop(f, &done);
  return done.fromSource && done.move == PhotoFitMove::Reshaped &&
         photoFitSameShape(photoFitShownSize(f).transposed(), f.picture);
}

// Words for what a fit did, for the log.
QString photoFitWords(const ZPPhoto::CropFacts& f) {
  PhotoFitDone done;
  photoFitCrop(f, &done);
  if (!done.fromSource) return QStringLiteral("cut to the picture");
  QStringList words;
  if (done.turned) words << QStringLiteral("orientation %1 to %2").arg(photoFitCutUnder(f)).arg(f.orientation);
  const QSizeF shown = photoFitShownSize(f);
  const QString sizes = QStringLiteral("%1 x %2 to %3 x %4")
                            .arg(shown.width())
                            .arg(shown.height())
                            .arg(f.picture.width())
                            .arg(f.picture.height());
  switch (done.move) {
    case PhotoFitMove::Same:
      break;
    case PhotoFitMove::Scaled:
      words << QStringLiteral("scaled ") + sizes;
      break;
    case PhotoFitMove::TurnedClockwise:
      words << QStringLiteral("pixels turned clockwise ") + sizes;
      break;
    case PhotoFitMove::TurnedBack:
      words << QStringLiteral("pixels turned counterclockwise ") + sizes;
      break;
    case PhotoFitMove::TurnedEitherWay:
      words << QStringLiteral("pixels turned a quarter, either way alike, ") + sizes;
      break;
    case PhotoFitMove::Reshaped:
      words << (shown.transposed() == f.picture
                    ? QStringLiteral("pixels turned a quarter, the way not known: kept in its proportions, ")
                    : QStringLiteral("kept in its proportions ")) +
                   sizes;
      break;
  }
  return words.join(QStringLiteral(", "));
}

// How far two pictures differ: the mean difference of their colours, each made 16 x 16.
double photoFitDistance(const QImage& a, const QImage& b) {
  const QSize side(16, 16);
  const QImage x =
      a.scaled(side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
  const QImage y =
      b.scaled(side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int row = 0; row < side.height(); ++row)
    for (int col = 0; col < side.width(); ++col) {
      const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * side.width() * side.height());
}

}  // namespace

QRectF ZPPhoto::fitCrop(const CropFacts& facts, CropFit* how) {
  PhotoFitDone done;
  const QRectF fitted = photoFitCrop(facts, &done);
  if (how) {
    if (fitted == facts.crop)
      *how = CropFit::Kept;
    else if (!done.fromSource)
      *how = CropFit::Cut;
    else
      *how = done.turned && facts.cutOn == facts.picture ? CropFit::Turned : CropFit::Scaled;
  }
  return fitted;
}

int ZPPhoto::pixelTurnSeen(const QImage& thumbnail, const QImage& picture, const CropFacts& facts) {
  if (thumbnail.isNull() || picture.isNull() || facts.picture.isEmpty()) return 0;
  // The crop turned clockwise, the other way, and not turned (kept in its proportions).
  QRectF crops[3];
  double distance[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    CropFacts f = facts;
    f.pixelTurn = i == 0 ? 1 : i == 1 ? -1 : 0;
    crops[i] = fitCrop(f);
    const QRect pixels =
        photoFitScaled(crops[i], facts.picture, QSizeF(picture.size())).toAlignedRect() & picture.rect();
    if (pixels.isEmpty()) return 0;
    distance[i] = photoFitDistance(thumbnail, picture.copy(pixels));
  }
  // Told only when a turn matches clearly better than the rest: a thumbnail of other effects or
  // of an older crop, or a scene much the same every way, tells nothing.
  const auto clearly = [](double better, double worse) { return worse > 2 * better + 8; };
  if (photoFitAlike(crops[0], crops[1])) return clearly(std::min(distance[0], distance[1]), distance[2]) ? 1 : 0;
  const int best = distance[0] <= distance[1] ? 0 : 1;
  if (!clearly(distance[best], distance[1 - best]) || !clearly(distance[best], distance[2])) return 0;
  return best == 0 ? 1 : -1;
}

ZPPhoto::CropFacts ZPPhoto::onPicture(CropFacts facts, const ZPFileRef* ref, const QSizeF& picture) {
  facts.picture = picture;
  facts.orientation = ref ? ref->knownOrientation() : 0;
  facts.pixelTurn = ref ? ref->pixelTurnSeen(photoFitShownSize(facts), picture) : 0;
  return facts;
}

QRect ZPPhoto::cropPixels(const QRectF& crop, const QSize& picture) {
  if (!(crop.width() > 0) || !(crop.height() > 0) || !photoFitFinite(crop) || picture.isEmpty()) return {};
  // Cut to the picture before it becomes whole pixels: a crop from a damaged catalogue may hold
  // numbers no integer rectangle can.
  const QRectF cut = crop & QRectF(0, 0, picture.width(), picture.height());
  if (cut.isEmpty()) return {};
  const int x = int(std::floor(cut.x())), y = int(std::floor(cut.y()));
  return QRect(x, y, std::max(1, int(cut.width())), std::max(1, int(cut.height()))) & QRect(QPoint(0, 0), picture);
}

int ZPPhoto::fileOrientation() const { return m_fileRef ? m_fileRef->knownOrientation() : 0; }

ZPPhoto::CropFacts ZPPhoto::cropFacts(const QRectF& crop, const QSizeF& cutOn, int cutUnder,
                                      const QSizeF& picture) const {
  CropFacts facts{crop, cutOn, cutUnder, picture, fileOrientation(), 0};
  if (m_fileRef) facts.pixelTurn = m_fileRef->pixelTurnSeen(photoFitShownSize(facts), picture);
  return facts;
}

ZPPhoto::CropFacts ZPPhoto::cropFacts(const QSizeF& picture) const {
  return cropFacts(m_cropRect, m_cropSource, m_cropOrientation, picture);
}

ZPPhoto::CropFit ZPPhoto::fitCropToPicture(const QSizeF& picture) {
  if (picture.isEmpty()) return CropFit::Kept;
  if (m_cropRect.isEmpty()) {
    m_cropSource = QSizeF();
    m_cropOrientation = 0;
    return CropFit::Kept;
  }
  // The orientation the crop was cut under says nothing until the file's is known as well; a look
  // at the thumbnail running fits it when it ends.
  const int orientation = fileOrientation();
  if ((orientation == 0 && m_cropOrientation != 0) || m_turnLookPending) return CropFit::Kept;
  ZPThumbnails::forgetReplaced(*this);
  CropFit how = CropFit::Kept;
  const QRectF fitted = fitCrop(cropFacts(picture), &how);
  m_cropSource = fitted.isEmpty() ? QSizeF() : picture;
  m_cropOrientation = fitted.isEmpty() ? 0 : orientation != 0 ? orientation : m_cropOrientation;
  if (fitted == m_cropRect) return CropFit::Kept;
  m_cropRect = fitted;
  return how;
}

void ZPPhoto::logFit(const ZPPhoto& photo, CropFit fit, const CropFacts& facts) {
  if (fit == CropFit::Kept || !photo.m_fileRef) return;
  if (fit == CropFit::Cut)
    LogString("The crop of a photo of %@ lay outside its picture and was cut to it", photo.m_fileRef->path());
  else
    LogString("The crop of a photo of %@ was fitted to its changed picture: %@", photo.m_fileRef->path(),
              photoFitWords(facts));
}

ZPPhoto::CropFit ZPPhoto::fitCropToFile(ZPPhoto& photo, const QSizeF& picture, bool logCut) {
  const CropFacts facts = photo.cropFacts(picture);
  const CropFit fit = photo.fitCropToPicture(picture);
  if (fit == CropFit::Kept) return fit;
  if (logCut) logFit(photo, fit, facts);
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

bool ZPPhoto::startTurnLook(const std::shared_ptr<ZPPhoto>& photo, const QSizeF& picture, bool logCut,
                            std::function<void(CropFit)> done) {
  if (!photo || photo->m_turnLookPending || !photo->m_fileRef || photo->m_cropRect.isEmpty() || picture.isEmpty())
    return false;
  if (photo->fileOrientation() == 0 && photo->m_cropOrientation != 0) return false;
  const CropFacts facts = photo->cropFacts(picture);
  if (!photoFitWayMatters(facts)) return false;
  // What the program still holds of the old picture; without it the crop keeps its proportions.
  const QImage thumbnail = ZPThumbnails::lastThumbnail(*photo);
  if (thumbnail.isNull()) return false;
  photo->m_turnLookPending = true;
  const QString path = photo->m_fileRef->path();
  ZPThumbnails::queue().async([photo, facts, thumbnail, path, logCut, done = std::move(done)]() mutable {
    KXJobStep::pass("turn", 0);
    // Enough of the new picture to cut both ways at the thumbnail's own detail.
    const int side = 4 * ZPThumbnailMaker::kThumbnailSide;
    const QImage now = ImageIO::readScaled(path, QSize(side, side));
    const int turn = pixelTurnSeen(thumbnail, now, facts);
    WorkQueue::runOnMain([photo, facts, turn, logCut, done = std::move(done)] {
      photo->m_turnLookPending = false;
      if (photo->isShutDown() || !photo->m_fileRef) {
        done(CropFit::Kept);
        return;
      }
      // Kept with the file: a crop recorded on the old picture (an undo step, a copy, another
      // photo of the file) turns the same way.
      if (turn != 0) photo->m_fileRef->notePixelTurn(photoFitShownSize(facts), facts.picture, turn);
      done(fitCropToFile(*photo, facts.picture, logCut));
    });
  });
  return true;
}

void ZPPhoto::fitCropLooking(const std::shared_ptr<ZPPhoto>& photo, const QSizeF& picture, bool logCut,
                             std::function<void(CropFit)> done) {
  if (!photo) return done(CropFit::Kept);
  if (startTurnLook(photo, picture, logCut, done)) return;
  done(fitCropToFile(*photo, picture, logCut));
}
