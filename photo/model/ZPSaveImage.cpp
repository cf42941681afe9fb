#include "ZPSaveImage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <functional>
#include <unordered_set>

#include "FileDates.h"
#include "KXImage.h"
#include "KXImageWriter.h"
#include "KXLogger.h"
#include "ZPEffectRenderer.h"
#include "ZPFailureLog.h"
#include "ZPFileLandings.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPMetadataCopy.h"
#include "ZPThumbnailMaker.h"

namespace {

std::atomic<int> saveImageMainThreadWrites{0};

void saveImageCollect(const ZPFolderList& folders, const std::unordered_set<const ZPFileRef*>& refs,
                      std::unordered_set<const ZPPhoto*>& seen, std::vector<std::shared_ptr<ZPPhoto>>& out) {
  for (const std::shared_ptr<ZPFolder>& folder : folders) {
    if (!folder) continue;
    for (const std::shared_ptr<ZPPhoto>& photo : folder->photos())
      if (photo && refs.contains(photo->fileRef().get()) && seen.insert(photo.get()).second) out.push_back(photo);
    saveImageCollect(folder->folders(), refs, seen, out);
  }
}

// The top-left `size` pixels of a picture, as a view on its pixels that keeps the picture alive
// (no copy; a picture in a palette is copied).
QImage saveImageTopLeft(QImage&& picture, const QSize& size) {
  const QRect part(QPoint(0, 0), size);
  if (picture.colorCount() > 0 || picture.depth() < 8) return picture.copy(part);
  auto* owner = new QImage(std::move(picture));
  QImage view(
      owner->bits(), size.width(), size.height(), owner->bytesPerLine(), owner->format(),
      [](void* held) { delete static_cast<QImage*>(held); }, owner);
  view.setColorSpace(owner->colorSpace());
  view.setDotsPerMeterX(owner->dotsPerMeterX());
  view.setDotsPerMeterY(owner->dotsPerMeterY());
  return view;
}

}  // namespace

namespace ZPSaveImage {

std::uint32_t formatCode(qint64 saveFormat) {
  return saveFormat >= 1 && saveFormat <= 3 ? std::uint32_t(2 + saveFormat) : kImageFormatJPEG;
}

QString finalPath(const QString& path, qint64 saveFormat) {
  ImageSaveInfo info;
  info.path = path;
  info.format = formatCode(saveFormat);
  SetImageFileInfo(info);
  return info.path;
}

std::vector<std::shared_ptr<ZPPhoto>> photosOfFiles(ZPLibrary* library,
                                                    const std::unordered_set<const ZPFileRef*>& refs) {
  std::vector<std::shared_ptr<ZPPhoto>> photos;
  if (!library || refs.empty()) return photos;
  std::unordered_set<const ZPPhoto*> seen;
  for (const std::shared_ptr<ZPGroup>& group : library->groups())
    if (group) saveImageCollect(group->folders(), refs, seen, photos);
  return photos;
}

std::vector<std::shared_ptr<ZPPhoto>> photosOfFile(ZPLibrary* library, const ZPFileRef* ref) {
  if (!ref) return {};
  return photosOfFiles(library, {ref});
}

bool Target::isFileOf(const ZPPhoto& photo) const {
  return photo.fileRef() && std::find(fileRefs.cbegin(), fileRefs.cend(), photo.fileRef()) != fileRefs.cend();
}

Target targetFor(ZPLibrary* library, const QString& path, qint64 saveFormat) {
  Target target;
  target.path = finalPath(path, saveFormat);
  target.exists = QFileInfo::exists(target.path);
  target.renamed = target.path != path;
  if (library) {
    target.fileRef = library->fileRefForPathIfExists(target.path);
    if (target.fileRef) {
      // The file under its other paths too: their photos show it as well.
      target.fileRefs.push_back(target.fileRef);
      for (const std::shared_ptr<ZPFileRef>& same : library->fileRefsForFile(target.path))
        if (std::find(target.fileRefs.cbegin(), target.fileRefs.cend(), same) == target.fileRefs.cend())
          target.fileRefs.push_back(same);
      std::unordered_set<const ZPFileRef*> refs;
      for (const std::shared_ptr<ZPFileRef>& ref : target.fileRefs) refs.insert(ref.get());
      target.photos = photosOfFiles(library, refs);
    }
  }
  return target;
}

RenderRequest renderRequest(ZPPhoto& photo, const QSize& size) {
  // A crop cut on a picture the file no longer holds (it changed while nobody looked at the
  // photo) is fitted to the file first: what is made of it and what the library keeps agree.
  ZPPhoto::fitCropToFile(photo);
  RenderRequest request;
  request.job = photo.renderJob();
  if (photo.fileRef() && photo.lookForLostFile()) request.imagePath = photo.fileRef()->path();
  // Nothing of the file is read here (the main thread asks): a size never learnt is read where
  // the request runs.
  request.fullSize = photo.knownRenderedSize();
  request.size = size;
  return request;
}

QImage renderAtSize(const RenderRequest& request, QString* reason) {
  const QSize size = request.size;
  const QSize full = request.fullSize.isEmpty() ? ZPPhoto::renderedSize(request.job) : request.fullSize;
  // A full-size copy with effects is the photo's own rendering, made for this copy alone unless
  // the cache has it: the effects run over the decoded picture in place and nothing stays in the
  // cache, so saving a large photo holds one picture of its size and gives it back afterwards.
  // Without effects it is decoded for this copy alone too (a crop cut within the decoded picture).
  const bool fullSize = size == full;
  QImage image = request.cached;
  if (!image.isNull() && size.isEmpty()) return image;
  if (image.isNull() && (size.isEmpty() || full.isEmpty() || (fullSize && !request.job.chain.empty())))
    return ZPPhoto::renderOnce(request.job);
  if (image.isNull() && request.job.link)
    image = request.job.link->with(
        [&](ZPLibrary* library) { return library ? library->imageForGuid(request.job.guid) : QImage(); });
  if (image.isNull()) {
    // A file not where it was: the photo's own rendering looks for it.
    if (request.imagePath.isEmpty()) return fullSize ? ZPPhoto::renderOnce(request.job) : QImage();
    ZPThumbnailEffects effects;
    if (!request.job.chain.empty()) {
      effects = [chain = request.job.chain](const QImage& picture, double scale) {
        return ZPEffectRenderer::applyFilters(picture, chain, scale);
      };
    }
    QString error;
    // The crop on the picture as last learnt, as the photo's own rendering fits it.
    const QRectF crop = ZPPhoto::cropOnPicture(
        ZPPhoto::onPicture(request.job.crop, request.job.fileRef.get(),
                           request.job.fileRef ? request.job.fileRef->knownPhotoSize() : request.job.crop.cutOn));
    image = ZPThumbnailMaker::renderReduced(request.imagePath, crop, effects, size, &error);
    if (image.isNull()) {
      ZPFailureLog::note(ZPFailureLog::Kind::Picture, request.imagePath, error);
      if (reason) *reason = error;
      return {};
    }
  }
  // A full-size copy of a crop: the picture was cut at the crop rounded outwards, the photo's
  // rendering keeps the crop's whole pixels from the same corner. Those are taken as they are:
  // scaling would blur them and hold a second picture of the size beside the first.
  const QSize extra = image.size() - size;
  if (fullSize && extra.width() >= 0 && extra.height() >= 0 && extra.width() <= 2 && extra.height() <= 2)
    return extra.isNull() ? image : saveImageTopLeft(std::move(image), size);
  if (image.size() != size) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image;
}

int writesOnMainThread() { return saveImageMainThreadWrites.load(); }

QString write(const QImage& image, const QString& path, qint64 saveFormat, double compression, const QSizeF& size,
              bool replaceRenamed, KXError* error, const QString& sourcePath, ZPMetadataCopy::Outcome* metadata) {
  if (const QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
    ++saveImageMainThreadWrites;
  if (image.isNull()) {
    KXSetError(error, KXError::withReason(QStringLiteral("The image cannot be saved to the requested format.")));
    return {};
  }
  const double width = size.isValid() && !size.isEmpty() ? size.width() : 0;
  const double height = size.isValid() && !size.isEmpty() ? size.height() : 0;
  ImageFileFinisher finish;
  if (!sourcePath.isEmpty()) {
    finish = [sourcePath, metadata](const ImageFileFinish& file) {
      const ZPMetadataCopy::Outcome outcome = ZPMetadataCopy::copy(sourcePath, file.temporaryPath, file.format,
                                                                   file.pixelSize, file.colorSpace, file.finalPath);
      if (metadata)
        *metadata = outcome;
      else
        ZPMetadataCopy::logLacking({{QFileInfo(file.finalPath).fileName(), outcome}});
      // A photo saved over its own file is still that photo, taken when it was: the file keeps
      // its date (the program's creation date of an image file), as a replaced file does.
      const QFileInfo source(sourcePath);
      if (source.exists() && source.canonicalFilePath() == QFileInfo(file.finalPath).canonicalFilePath()) {
        const QDateTime date = FileDates::creationDate(sourcePath);
        QString dateError;
        if (date.isValid() && !FileDates::setCreationDate(file.temporaryPath, date, &dateError))
          LogString("Can't keep the date of \"%@\": %@", file.finalPath, dateError);
      }
    };
  }
  const QString written = SaveImage(KXImage(image), path, formatCode(saveFormat), error, width, height, compression,
                                    replaceRenamed, finish);
  // The file lands as a new file in the place of any it replaced: the libraries that know the old
  // one by its identity look again, whichever of them (or none) hears of the landing.
  if (!written.isEmpty()) ZPLibrary::fileIdentitiesChanged();
  return written;
}

quint64 recordLanding(const QString& path, const ZPPhoto* writtenPhoto) {
  return ZPFileLandings::record(path, writtenPhoto ? writtenPhoto->guid() : QString(),
                                writtenPhoto ? writtenPhoto->filterDicts() : ZPEffectChain());
}

namespace {

// The library's photos of a file whose picture changed show it as it is now, before anyone hears
// of the change: a pane that reads the photo in answer sees the new state, whatever order the
// listeners come in. `fit` brings each photo to the file and answers whether its crop or effects
// changed; `size` is the file's pixel size when known.
bool saveImageRenewFile(ZPLibrary* library, const std::shared_ptr<ZPFileRef>& ref, const QSizeF& size,
                        const std::function<bool(const std::shared_ptr<ZPPhoto>&)>& fit) {
  // The file has a new size, date and metadata, and every picture of it is made again.
  ref->setPhotoSize(size);
  ref->setFileAttributes();
  ref->forgetMetadata();
  ref->picturesRenewed();
  library->storeImage(QImage(), ref->guid());
  bool changed = false;
  for (const std::shared_ptr<ZPPhoto>& photo : photosOfFile(library, ref.get()))
    if (fit(photo)) changed = true;
  Q_EMIT library->notifier()->fileChanged(ref.get());
  return changed;
}

}  // namespace

bool fileWasReplaced(ZPLibrary* library, const std::shared_ptr<ZPFileRef>& ref, quint64 /*landedAt*/) {
  if (!library || !ref) return false;
  // A change no undo step takes back: no "saved" state recorded before it may come back.
  library->newChangeGeneration();
  // Photos out of the tree now (kept for Undo, on the clipboard) are fitted when they are used.
  return saveImageRenewFile(library, ref, QSizeF(), &ZPPhoto::fitToFile);
}

bool fileChangedOutside(ZPLibrary* library, const std::shared_ptr<ZPFileRef>& ref, const QSizeF& oldSize,
                        const QSizeF& newSize) {
  if (!library || !ref) return false;
  return saveImageRenewFile(library, ref, newSize, [&](const std::shared_ptr<ZPPhoto>& photo) {
    return ZPPhoto::fitToChangedFile(photo, oldSize, newSize);
  });
}

}  // namespace ZPSaveImage
