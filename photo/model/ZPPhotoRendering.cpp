#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cmath>

#include "DrawingChild.h"
#include "WorkQueue.h"
#include "ZPDisplayImages.h"
#include "ZPEffectRenderer.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPThumbnails.h"

namespace {

std::shared_ptr<WorkQueue>& ZprQueueSlot() {
  static std::shared_ptr<WorkQueue> queue;
  return queue;
}

// At quit, renders not started are dropped and running ones finish while the application (and
// its image plugins) still stands.
void ZprShutDownQueue() {
  std::shared_ptr<WorkQueue>& queue = ZprQueueSlot();
  if (!queue) return;
  // Quitting never waits for a picture: drawings being drawn are abandoned.
  DrawingChild::abandonAll();
  queue->cancelPending();
  queue->waitUntilIdle();
  queue.reset();
}

// Renders for the main thread run here, two at a time (full-size pictures are large).
WorkQueue& ZprRenderQueue() {
  std::shared_ptr<WorkQueue>& queue = ZprQueueSlot();
  if (!queue) {
    queue = WorkQueue::createConcurrent(QStringLiteral("zvphoto.render"), 2);
    if (QCoreApplication::instance()) qAddPostRoutine(&ZprShutDownQueue);
  }
  return *queue;
}

// The job's rendering: the cached one when there is one. keep: the picture decoded and the
// rendering made are stored in the library's cache (unless the photo changed meanwhile);
// otherwise nothing is stored and nothing is held beside the result.
QImage ZprRender(const ZPPhoto::RenderJob& job, bool keep) {
  if (job.link) {
    const QImage cached =
        job.link->with([&](ZPLibrary* library) { return library ? library->imageForGuid(job.guid) : QImage(); });
    if (!cached.isNull()) return cached;
  }
  if (!job.fileRef) return {};
  QImage picture = job.fileRef->image(keep);
  if (picture.isNull()) return {};
  // A crop cut on a picture of another size covers the same part of the one decoded.
  const QRect crop = ZPPhoto::cropPixels(
      ZPPhoto::cropOnPicture(ZPPhoto::onPicture(job.crop, job.fileRef.get(), QSizeF(picture.size()))), picture.size());
  QImage result = picture;
  // The crop keeps the picture's transparency, as the view shows it and the effects keep it.
  if (!crop.isEmpty())
    result =
        picture.copy(crop).convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (!job.chain.empty()) {
    if (keep) {
      const QImage filtered = ZPEffectRenderer::applyFilters(result, job.chain, 1.0);
      result = filtered.isNull() ? picture : filtered;
    } else {
      // The only holder of the picture lets the effects work in place, so a large photo is
      // held once, not once more for the result. A render that fails here has no picture to
      // fall back on: it fails as a whole.
      picture = QImage();
      result = ZPEffectRenderer::applyFilters(std::move(result), job.chain, 1.0);
    }
  }
  if (!keep) return result;
  if (job.link && !result.isNull()) {
    const bool current = !job.generation || job.generation->load() == job.madeAt;
    if (current) {
      job.link->with([&](ZPLibrary* library) {
        if (!library) return;
        library->storeImage(result, job.guid);
        // The chain may have changed while storing: then the entry is stale (or a newer one,
        // which costs only a render to lose).
        if (job.generation && job.generation->load() != job.madeAt) library->storeImage(QImage(), job.guid);
      });
    }
  }
  return result;
}

}  // namespace

ZPPhoto::RenderJob ZPPhoto::renderJob() const {
  RenderJob job;
  job.fileRef = m_fileRef;
  if (m_library) job.link = m_library->link();
  job.guid = m_guid;
  job.crop = cropFacts(QSizeF());
  job.chain = m_filters;
  job.generation = m_renderGeneration;
  job.madeAt = m_renderGeneration->load();
  return job;
}

std::atomic<int> ZPPhoto::s_mainThreadRenders{0};

namespace {
// The size of a rendering of the file's picture (`full` pixels, as the file turns it) with the
// crop (brought to that picture) and the chain.
QSize ZprRenderedSize(const ZPPhoto::CropFacts& facts, const ZPEffectChain& chain) {
  QSize size(int(std::floor(facts.picture.width())), int(std::floor(facts.picture.height())));
  if (size.isEmpty()) return {};
  const QRect crop = ZPPhoto::cropPixels(ZPPhoto::cropOnPicture(facts), size);
  if (!crop.isEmpty()) size = crop.size();
  return chain.empty() ? size : ZPEffectRenderer::renderedSize(size, chain);
}

bool ZprOnMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}
}  // namespace

QImage ZPPhoto::render(const RenderJob& job) {
  if (ZprOnMainThread()) ++s_mainThreadRenders;
  return ZprRender(job, true);
}

QImage ZPPhoto::renderOnce(const RenderJob& job) {
  if (ZprOnMainThread()) ++s_mainThreadRenders;
  return ZprRender(job, false);
}

QImage ZPPhoto::renderedImage() const { return render(renderJob()); }

QImage ZPPhoto::cachedRenderedImage() const { return m_library ? m_library->imageForGuid(m_guid) : QImage(); }

void ZPPhoto::requestRenderedImage(std::function<void(const QImage&)> done, QObject* context) const {
  const bool hasContext = context != nullptr;
  QPointer<QObject> guard(context);
  const QImage cached = cachedRenderedImage();
  if (!cached.isNull()) {
    WorkQueue::runOnMain([done = std::move(done), guard, hasContext, cached] {
      if (!hasContext || guard) done(cached);
    });
    return;
  }
  ZprRenderQueue().async([job = renderJob(), done = std::move(done), guard, hasContext]() mutable {
    QImage image = render(job);
    WorkQueue::runOnMain([done = std::move(done), guard, hasContext, image = std::move(image)] {
      if (!hasContext || guard) done(image);
    });
  });
}

QSize ZPPhoto::renderedSize() const { return m_fileRef ? renderedSizeOf(m_fileRef->photoSize()) : QSize(); }

QSize ZPPhoto::knownRenderedSize() const { return m_fileRef ? renderedSizeOf(m_fileRef->knownPhotoSize()) : QSize(); }

QSize ZPPhoto::renderedSize(const RenderJob& job) {
  return job.fileRef ? ZprRenderedSize(onPicture(job.crop, job.fileRef.get(), job.fileRef->photoSize()), job.chain)
                     : QSize();
}

QSize ZPPhoto::renderedSizeOf(const QSizeF& full) const { return ZprRenderedSize(cropFacts(full), m_filters); }

quint64 ZPPhoto::newStamp() {
  static std::atomic<quint64> next{1};
  return next.fetch_add(1);
}

void ZPPhoto::updateForFilters() {
  m_renderGeneration->fetch_add(1);
  if (m_library) {
    m_library->storeImage(QImage(), m_guid);
    // The image view's picture of the old rendering is of no more use.
    m_library->storeImage(QImage(), ZPDisplayImages::cacheKey(*this, false));
  }
  m_pictureStamp = newStamp();
  ZPThumbnails::renderingChanged(*this);
}

void ZPPhoto::fileWasReplaced() {
  ZPDisplayImageLoader::forget(*this);
  m_fileStamp = newStamp();
}
