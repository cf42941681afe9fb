#include "ZPThumbnails.h"

#include <QCache>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QVariant>

#include "DrawingChild.h"
#include "ImageIO.h"
#include "KXFileOps.h"
#include "KXJobStep.h"
#include "KXNotifications.h"
#include "NotificationCenter.h"
#include "WorkQueue.h"
#include "ZPFailureLog.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPSaveImage.h"

#include <unistd.h>

std::shared_ptr<WorkQueue> g_thumbnailQueue;

namespace {

struct ThumbsLibraryState {
  QString folder;                   // set explicitly; else the library's own cache folder
  QCache<QString, KXImage> images;  // by photo GUID; cost in KB
  // By photo GUID: the image file each thumbnail in memory was made of.
  QHash<QString, FileStamp> madeOf;
  // By photo GUID: the thumbnail of the picture before the file last changed, replaced before its
  // crop was fitted to the new one (ZPThumbnails::lastThumbnail).
  QHash<QString, QImage> replaced;
  NotificationCenter::Token closing = 0;
};

struct ThumbsGlobals {
  QHash<const ZPLibrary*, std::shared_ptr<ThumbsLibraryState>> libraries;
  ZPThumbnails::EffectsFactory effects;
  qint64 budgetKB = 192 * 1024;
  quint64 sequence = 0;  // requests sent to the queue
};

// Main thread only, like every entry of ZPThumbnails.
ThumbsGlobals& thumbsGlobals() {
  static ThumbsGlobals globals;
  return globals;
}

ThumbsLibraryState* thumbsState(const ZPLibrary* library, bool create) {
  if (!library) return nullptr;
  auto& libs = thumbsGlobals().libraries;
  auto it = libs.find(library);
  if (it != libs.end()) return it->get();
  if (!create) return nullptr;
  auto state = std::make_shared<ThumbsLibraryState>();
  state->images.setMaxCost(thumbsGlobals().budgetKB);
  // A closing library's thumbnails leave memory with it.
  state->closing = NotificationCenter::defaultCenter().addObserver(
      KXNotification::kDocClosing, library, [library](const Notification&) { ZPThumbnails::forgetLibrary(library); });
  libs.insert(library, state);
  return state.get();
}

qint64 thumbsCostKB(const KXImage& image) {
  qint64 bytes = 0;
  for (const QImage& rep : image.representations()) bytes += rep.sizeInBytes();
  return std::max<qint64>(1, bytes / 1024);
}

// A thumbnail of the picture before the file changed, replaced before the crop was fitted to the
// new picture (a library opening on a file changed while it was closed), is kept until the fit
// has looked at it (ZPThumbnails::lastThumbnail).
void thumbsKeepReplaced(ThumbsLibraryState* state, const ZPPhoto& photo, const ZPThumbnailResult& result) {
  const QSizeF size = photo.fileRef() ? photo.fileRef()->knownPhotoSize() : QSizeF();
  if (!result.replaced.isNull() && !photo.cropRect().isEmpty() && (size.isEmpty() || photo.cropSource() != size))
    state->replaced.insert(photo.guid(), result.replaced);
  if (!result.image.isNull()) state->madeOf.insert(photo.guid(), result.source);
}

void thumbsSend(const std::shared_ptr<ZPPhoto>& photo, bool reuseFile) {
  ZPLibrary* library = photo->library();
  ZPThumbnailJob job;
  const bool lost = photo->isFileLost();
  if (!lost && photo->fileRef()) job.imagePath = photo->fileRef()->path();
  // A lost file can't be rendered: only a current thumbnail file can still be shown.
  if (job.imagePath.isEmpty() && !reuseFile) return;
  job.thumbnailPath = ZPThumbnails::thumbnailPath(*photo);
  // A crop cut on a picture of another size than the file's, as far as it is known, covers the
  // same part of it.
  job.cropRect =
      ZPPhoto::cropOnPicture(photo->cropFacts(photo->fileRef() ? photo->fileRef()->knownPhotoSize() : QSizeF()));
  job.thumbnailDate = photo->thumbnailDate();
  job.reuseFile = reuseFile;
  job.keepReplaced = !photo->cropRect().isEmpty();
  job.effects = ZPThumbnails::effectsFor(*photo);
  // The image view paints its background in this colour behind a picture with transparency.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    job.backdrop = QGuiApplication::palette().color(QPalette::Mid);

  // The rendering the thumbnail is made of: one that has changed meanwhile is not the photo's.
  const quint64 picture = photo->pictureStamp();

  WorkQueue& queue = ZPThumbnails::queue();
  // Every tenth request waits for all those before it, so a long burst can't starve the
  // requests that came first.
  const quint64 sequence = ++thumbsGlobals().sequence;
  if (sequence % 10 == 0) queue.barrierAsync([] {});
  std::shared_ptr<ZPLibraryLink> link = library ? library->link() : nullptr;
  queue.async([job = std::move(job), photo, library, link = std::move(link), picture, sequence]() mutable {
    KXJobStep::pass("thumbnail", qint64(sequence));
    ZPThumbnailResult result;
    {
      // The thumbnail of a library that has closed is of no more use: a drawing being drawn for
      // it is abandoned.
      ImageIO::ReadWhileWanted reading([&link] { return !link || link->library() != nullptr; });
      result = ZPThumbnailMaker::run(job);
    }
    WorkQueue::runOnMain(
        [photo = std::move(photo), library, picture, imagePath = job.imagePath, result = std::move(result)]() {
          if (result.outcome == ZPThumbnailResult::Outcome::Failed) {
            // A lost file says nothing here: the file reference logs it when it finds it gone.
            if (!imagePath.isEmpty()) ZPFailureLog::note(ZPFailureLog::Kind::Thumbnail, imagePath, result.error);
            // Stays waiting: it is tried again once the photo is relinked, or once the file is
            // found to hold something else than it held now (a download completed, a file
            // written again): the placeholder shown is of the file as it was read.
            if (!photo->isShutDown() && photo->fileRef() && !imagePath.isEmpty() &&
                photo->fileRef()->path() == imagePath && result.source.isValid())
              photo->fileRef()->notePictureMadeOf(result.source, result.digest);
            return;
          }
          ThumbsLibraryState* state = thumbsState(library, false);
          if (!state || photo->isShutDown() || photo->library() != library) return;
          photo->setWaitingForThumbnail(false);
          thumbsKeepReplaced(state, *photo, result);
          // Made of effects or a crop the photo no longer has: never shown; the photo, out of
          // date since the change, asks for a new one when the grid redraws it.
          if (photo->pictureStamp() == picture) {
            if (result.outcome == ZPThumbnailResult::Outcome::Made) photo->setThumbnailDate(result.date);
            state->images.insert(photo->guid(), new KXImage(result.image), thumbsCostKB(result.image));
            if (photo->fileRef() && photo->fileRef()->path() == imagePath)
              photo->fileRef()->notePictureMadeOf(result.source, result.digest);
          }
          Q_EMIT library->notifier()->thumbnailChanged(photo.get());
        });
  });
}

}  // namespace

void ZPThumbnails::setCacheFolder(const ZPLibrary* library, const QString& folder) {
  if (ThumbsLibraryState* state = thumbsState(library, true)) state->folder = folder;
}

QString ZPThumbnails::cacheFolder(const ZPLibrary* library) {
  if (!library) return {};
  const ThumbsLibraryState* state = thumbsState(library, false);
  return state && !state->folder.isEmpty() ? state->folder : library->cacheFolder();
}

void ZPThumbnails::forgetLibrary(const ZPLibrary* library) {
  const auto state = thumbsGlobals().libraries.take(library);
  if (state) NotificationCenter::defaultCenter().removeObserver(state->closing);
}

bool ZPThumbnails::isSafeThumbnailName(const QString& guid) {
  static const QRegularExpression pattern(
      QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
  return pattern.match(guid).hasMatch();
}

QString ZPThumbnails::guidOfThumbnailFileName(const QString& name) {
  const QLatin1String extension(".jpg");
  if (!name.endsWith(extension)) return {};
  const QString guid = name.left(name.size() - extension.size());
  return isSafeThumbnailName(guid) ? guid : QString();
}

bool ZPThumbnails::removeThumbnailFileAt(int folderFd, const QString& name) {
  if (guidOfThumbnailFileName(name).isEmpty()) return false;
  // Only what the thumbnail maker wrote: a file that starts like a JPEG file.
  return KXFileOps::removeOwnFileAt(folderFd, name, [](int fd) {
    unsigned char head[3] = {0, 0, 0};
    return ::read(fd, head, sizeof head) == ssize_t(sizeof head) && head[0] == 0xFF && head[1] == 0xD8 &&
           head[2] == 0xFF;
  });
}

QString ZPThumbnails::thumbnailPath(const ZPPhoto& photo) {
  const QString folder = cacheFolder(photo.library());
  if (folder.isEmpty() || !isSafeThumbnailName(photo.guid())) return {};
  return folder + QLatin1Char('/') + photo.guid() + QStringLiteral(".jpg");
}

KXImage ZPThumbnails::thumbnail(const std::shared_ptr<ZPPhoto>& photo) {
  if (!photo || photo->isShutDown() || !photo->library()) return placeholder();
  ThumbsLibraryState* state = thumbsState(photo->library(), true);
  if (!photo->cropChanged()) {
    if (const KXImage* image = state->images.object(photo->guid())) return *image;
  }
  if (!photo->waitingForThumbnail()) {
    const bool outOfDate = photo->cropChanged();
    photo->setWaitingForThumbnail(true);
    photo->setCropChanged(false);
    thumbsSend(photo, !outOfDate);
  }
  return placeholder();
}

void ZPThumbnails::dropThumbnail(const ZPPhoto& photo) {
  if (ThumbsLibraryState* state = thumbsState(photo.library(), false)) state->images.remove(photo.guid());
}

bool ZPThumbnails::hasThumbnail(const ZPPhoto& photo) {
  const ThumbsLibraryState* state = thumbsState(photo.library(), false);
  return state && state->images.contains(photo.guid());
}

QImage ZPThumbnails::lastThumbnail(const ZPPhoto& photo) {
  ThumbsLibraryState* state = thumbsState(photo.library(), false);
  if (state && state->replaced.contains(photo.guid())) return state->replaced.take(photo.guid());
  // A thumbnail made of the file as it is now tells nothing of the picture before.
  const FileStamp now = photo.fileRef() ? FileStamp::of(photo.fileRef()->path()) : FileStamp();
  const auto ofPictureBefore = [&now](const FileStamp& madeOf) {
    return now.isValid() && madeOf.isValid() && !now.sameButStatus(madeOf);
  };
  if (state)
    if (const KXImage* image = state->images.object(photo.guid()))
      return ofPictureBefore(state->madeOf.value(photo.guid())) ? image->bitmap() : QImage();
  const QString path = thumbnailPath(photo);
  if (!ZPThumbnailMaker::isCurrent(path, photo.thumbnailDate(), QString()) ||
      !ofPictureBefore(ZPThumbnailMaker::madeOf(path)))
    return {};
  const int side = 2 * ZPThumbnailMaker::kThumbnailSide;
  return ImageIO::readScaled(path, QSize(side, side));
}

void ZPThumbnails::forgetReplaced(const ZPPhoto& photo) {
  if (ThumbsLibraryState* state = thumbsState(photo.library(), false)) state->replaced.remove(photo.guid());
}

void ZPThumbnails::makeThumbnail(const std::shared_ptr<ZPPhoto>& photo) {
  if (!photo || photo->isShutDown() || !photo->library()) return;
  thumbsSend(photo, false);
}

void ZPThumbnails::deleteThumbnail(const ZPPhoto& photo) {
  const QString path = thumbnailPath(photo);
  if (path.isEmpty()) return;
  // Only the file itself: a link in its place is removed, never what it points at.
  KXFileOps::removeFile(path);
}

void ZPThumbnails::imageFileChanged(ZPPhoto& photo) {
  deleteThumbnail(photo);
  photo.setThumbnailDate(0);
  photo.setCropChanged(true);
}

void ZPThumbnails::fileHoldsNoPicture(ZPLibrary* library, const ZPFileRef* ref) {
  if (!library || !ref) return;
  library->storeImage(QImage(), ref->guid());
  for (const std::shared_ptr<ZPPhoto>& photo : ZPSaveImage::photosOfFile(library, ref)) {
    photo->updateForFilters();
    Q_EMIT library->notifier()->thumbnailChanged(photo.get());
  }
}

void ZPThumbnails::renderingChanged(ZPPhoto& photo) {
  // A photo out of sight is asked for no new thumbnail now: its file and date would otherwise
  // still say "current" to the next launch, which then shows the picture as it was. A date of 0
  // already says "stale" to every reader, so a photo changed again (a slider dragged, an effect
  // applied to thousands of photos) touches the disk only the first time.
  if (photo.thumbnailDate() != 0) deleteThumbnail(photo);
  photo.setThumbnailDate(0);
  photo.setCropChanged(true);
  dropThumbnail(photo);
}

KXImage ZPThumbnails::placeholder() {
  static const KXImage image = [] {
    const QString resource = QStringLiteral(":/images/MissingThumbnail.png");
    if (QFile::exists(resource)) {
      KXImage named = KXImage::fromFile(resource);
      if (!named.isNull()) return named;
    }
    QImage bitmap(240, 180, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(160, 160, 160), 4));
    painter.setBrush(QColor(228, 228, 228));
    painter.drawRoundedRect(QRectF(2, 2, 236, 176), 12, 12);
    painter.end();
    return KXImage(bitmap);
  }();
  return image;
}

bool ZPThumbnails::isPlaceholder(const KXImage& image) {
  const KXImage p = placeholder();
  return !image.representations().isEmpty() && !p.representations().isEmpty() &&
         image.representations().first().cacheKey() == p.representations().first().cacheKey();
}

WorkQueue& ZPThumbnails::queue() {
  if (!g_thumbnailQueue) {
    g_thumbnailQueue = WorkQueue::createConcurrent(QStringLiteral("zvphoto.thumbnail"));
    // Thumbnail jobs decode and write images through Qt's image plugins, which are gone once the
    // application object is: at quit, unstarted jobs are dropped and running ones are waited for
    // while the application still stands.
    if (QCoreApplication::instance()) qAddPostRoutine(&ZPThumbnails::shutDownQueue);
  }
  return *g_thumbnailQueue;
}

quint64 ZPThumbnails::requestCount() { return thumbsGlobals().sequence; }

void ZPThumbnails::setEffectsFactory(EffectsFactory factory) { thumbsGlobals().effects = std::move(factory); }

ZPThumbnailEffects ZPThumbnails::effectsFor(const ZPPhoto& photo) {
  if (!thumbsGlobals().effects || photo.filterDicts().empty()) return {};
  return thumbsGlobals().effects(photo);
}

void ZPThumbnails::setMemoryBudget(qint64 bytes) {
  thumbsGlobals().budgetKB = std::max<qint64>(1, bytes / 1024);
  for (const auto& state : std::as_const(thumbsGlobals().libraries)) state->images.setMaxCost(thumbsGlobals().budgetKB);
}

void ZPThumbnails::shutDownQueue() {
  if (!g_thumbnailQueue) return;
  // Quitting never waits for a picture: drawings being drawn are abandoned, so the running jobs
  // end at once.
  DrawingChild::abandonAll();
  g_thumbnailQueue->cancelPending();
  g_thumbnailQueue->waitUntilIdle();
  g_thumbnailQueue.reset();
}
