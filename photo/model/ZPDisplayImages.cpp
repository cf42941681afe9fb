#include "ZPDisplayImages.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "DrawingChild.h"
#include "ImageIO.h"
#include "WorkQueue.h"
#include "ZPFailureLog.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPThumbnails.h"

std::atomic<int> ZPDisplayImages::s_mainThreadDecodes{0};

namespace {

std::shared_ptr<WorkQueue> g_displayQueue;

WorkQueue& DisplayQueue() {
  if (!g_displayQueue) {
    g_displayQueue = WorkQueue::createSerial(QStringLiteral("zvphoto.display"));
    // Decoding needs Qt's image plugins, which are gone once the application object is.
    if (QCoreApplication::instance()) qAddPostRoutine(&ZPDisplayImageLoader::shutDownQueue);
  }
  return *g_displayQueue;
}

bool DisplayOnMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

QSize ZPDisplayImages::fittedSize(const QSize& region, const QSize& bounds) {
  if (region.isEmpty()) return {};
  if (bounds.isEmpty() || (region.width() <= bounds.width() && region.height() <= bounds.height())) return region;
  const double f = std::min(double(bounds.width()) / region.width(), double(bounds.height()) / region.height());
  // The small allowance keeps a side that fits exactly from losing a pixel to rounding.
  return QSize(std::max(1, int(region.width() * f + 1e-6)), std::max(1, int(region.height() * f + 1e-6)));
}

QRect ZPDisplayImages::cropInside(const QRectF& crop, const QSize& size) {
  const QRect inside = ZPPhoto::cropPixels(crop, size);
  return inside == QRect(QPoint(0, 0), size) ? QRect() : inside;
}

ZPDisplayResult ZPDisplayImages::render(const ZPDisplayRequest& request) {
  ZPDisplayResult result;
  if (DisplayOnMainThread()) ++s_mainThreadDecodes;
  if (request.imagePath.isEmpty()) {
    result.error = QStringLiteral("The image file is lost.");
    return result;
  }
  result.source = FileStamp::of(request.imagePath);
  // The header first: the size alone decides how much to decode, and a file claiming an
  // enormous size is refused here, before any pixel is allocated.
  if (!ImageIO::readSize(request.imagePath, &result.fullSize, &result.error) || result.fullSize.isEmpty()) {
    if (result.error.isEmpty()) result.error = QStringLiteral("The image cannot be decoded.");
    return result;
  }
  const QSize full = result.fullSize;
  const QRect region = cropInside(request.cropRect, full);
  const QSize regionSize = region.isEmpty() ? full : region.size();
  const QSize shown = fittedSize(regionSize, request.bounds);

  QImage image;
  double scale = 1;  // decoded pixels per pixel of the whole image
  if (region.isEmpty()) {
    image = ImageIO::readScaled(request.imagePath, shown, &result.error);
    if (!image.isNull()) scale = double(image.width()) / full.width();
  } else {
    // The whole image at the scale that shows the crop at `shown`, then the crop cut out of it.
    scale = std::min(1.0, double(shown.width()) / region.width());
    const QSize decodeSize(std::clamp(int(std::ceil(full.width() * scale)), 1, full.width()),
                           std::clamp(int(std::ceil(full.height() * scale)), 1, full.height()));
    QImage whole = ImageIO::readAtSize(request.imagePath, decodeSize, &result.error);
    if (!whole.isNull()) {
      const double fx = double(whole.width()) / full.width();
      const double fy = double(whole.height()) / full.height();
      QRect cut(int(std::floor(region.x() * fx)), int(std::floor(region.y() * fy)),
                std::max(1, int(std::lround(region.width() * fx))),
                std::max(1, int(std::lround(region.height() * fy))));
      cut &= whole.rect();
      if (!cut.isEmpty()) image = whole.copy(cut);
      scale = fx;
    }
  }
  if (image.isNull()) {
    if (result.error.isEmpty()) result.error = QStringLiteral("The image cannot be decoded.");
    return result;
  }
  if (request.effects) {
    QImage processed = request.effects(image, scale);
    if (!processed.isNull()) image = std::move(processed);
  }
  if (image.size() != shown && !shown.isEmpty())
    image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  result.complete = shown == regionSize;
  result.image = std::move(image);
  result.error.clear();
  return result;
}

QString ZPDisplayImages::cacheKey(const ZPPhoto& photo, bool raw) {
  // The stamps tell the pictures of one file, crop and effects from those made before the photo
  // was relinked, its file written over or its effects changed.
  if (raw) return QStringLiteral("display-raw:%1:%2").arg(photo.guid()).arg(photo.fileStamp());
  const QRectF& c = photo.cropRect();
  return QStringLiteral("display:%1:%2.%3:%4,%5,%6,%7")
      .arg(photo.guid())
      .arg(photo.fileStamp())
      .arg(photo.pictureStamp())
      .arg(c.x(), 0, 'f', 3)
      .arg(c.y(), 0, 'f', 3)
      .arg(c.width(), 0, 'f', 3)
      .arg(c.height(), 0, 'f', 3);
}

// ---- Loader

struct ZPDisplayImageLoader::State {
  std::atomic<quint64> newest{0};  // the token of the request whose result is wanted
  quint64 nextToken = 0;           // main thread
  bool alive = true;               // main thread: false once the loader is gone
  Callback callback;
};

ZPDisplayImageLoader::ZPDisplayImageLoader(Callback callback) : m_state(std::make_shared<State>()) {
  m_state->callback = std::move(callback);
}

ZPDisplayImageLoader::~ZPDisplayImageLoader() {
  m_state->alive = false;
  m_state->newest = 0;
  m_state->callback = nullptr;
}

QImage ZPDisplayImageLoader::cached(const ZPPhoto& photo, bool raw, const QSize& bounds) {
  ZPLibrary* library = photo.library();
  if (!library) return {};
  const QImage image = library->imageForGuid(ZPDisplayImages::cacheKey(photo, raw));
  if (image.isNull()) return {};
  // A picture holding every pixel of its region serves any view; a reduced one serves a view it
  // fills at least as far in one direction as it was made for (pictures are fitted to bounds).
  const bool complete = image.text(QStringLiteral("zv-complete")) == QLatin1String("1");
  if (complete || image.width() + 1 >= bounds.width() || image.height() + 1 >= bounds.height()) return image;
  return {};
}

void ZPDisplayImageLoader::forget(const ZPPhoto& photo) {
  ZPLibrary* library = photo.library();
  if (!library) return;
  library->storeImage(QImage(), ZPDisplayImages::cacheKey(photo, true));
  library->storeImage(QImage(), ZPDisplayImages::cacheKey(photo, false));
}

quint64 ZPDisplayImageLoader::request(const std::shared_ptr<ZPPhoto>& photo, bool raw, const QSize& bounds) {
  const quint64 token = ++m_state->nextToken;
  m_state->newest = token;
  if (!photo) return token;
  ZPDisplayRequest job;
  if (photo->fileRef()) {
    if (photo->isFileLost())
      photo->fileRef()->noteLostFileMet();
    else
      job.imagePath = photo->fileRef()->path();
  }
  if (!raw) {
    // A crop cut on a picture of another size than the file's, as far as it is known, covers the
    // same part of it.
    job.cropRect =
        ZPPhoto::cropOnPicture(photo->cropFacts(photo->fileRef() ? photo->fileRef()->knownPhotoSize() : QSizeF()));
    job.effects = ZPThumbnails::effectsFor(*photo);
  }
  job.bounds = bounds;
  ZPLibrary* library = photo->library();
  const QString key = ZPDisplayImages::cacheKey(*photo, raw);
  const quint64 fileStamp = photo->fileStamp();
  std::weak_ptr<ZPPhoto> weakPhoto = photo;
  std::shared_ptr<State> state = m_state;
  DisplayQueue().async([job = std::move(job), token, state, weakPhoto, library, key, fileStamp]() {
    const QString path = job.imagePath;
    // A request overtaken by a newer one of the same view is not decoded at all.
    if (state->newest.load() != token) return;
    ZPDisplayResult result;
    {
      // Overtaken, or the view gone: a drawing being drawn for it is abandoned.
      ImageIO::ReadWhileWanted reading([&state, token] { return state->newest.load() == token; });
      result = ZPDisplayImages::render(job);
    }
    WorkQueue::runOnMain(
        [state, token, weakPhoto, library, key, path, fileStamp, result = std::move(result)]() mutable {
          const std::shared_ptr<ZPPhoto> photo = weakPhoto.lock();
          if (!state->alive || state->newest.load() != token) return;
          if (!photo || photo->isShutDown() || photo->library() != library) return;
          if (!result.image.isNull() && library) {
            if (result.complete) result.image.setText(QStringLiteral("zv-complete"), QStringLiteral("1"));
            library->storeImage(result.image, key);
          }
          // A picture of the file the photo still shows, or none where the file held none then
          // ("Can't Load Image" is of the file as it was read: a change to it is found).
          if (photo->fileStamp() == fileStamp && photo->fileRef() && !path.isEmpty() &&
              photo->fileRef()->path() == path && result.source.isValid())
            photo->fileRef()->notePictureMadeOf(result.source);
          // Once per file and reason: every selection and resize asks again. A lost file says nothing
          // here: its file reference has logged it.
          if (!result.error.isEmpty() && !path.isEmpty())
            ZPFailureLog::note(ZPFailureLog::Kind::Display, path, result.error);
          state->newest = 0;
          if (state->callback) state->callback(token, result);
        });
  });
  return token;
}

void ZPDisplayImageLoader::cancel() { m_state->newest = 0; }

quint64 ZPDisplayImageLoader::pendingToken() const { return m_state->newest.load(); }

void ZPDisplayImageLoader::waitUntilIdle() {
  if (g_displayQueue) g_displayQueue->waitUntilIdle();
}

void ZPDisplayImageLoader::shutDownQueue() {
  if (!g_displayQueue) return;
  // Quitting never waits for a picture: drawings being drawn are abandoned.
  DrawingChild::abandonAll();
  g_displayQueue->cancelPending();
  g_displayQueue->waitUntilIdle();
  g_displayQueue.reset();
}
