/*
 * Keeps at most one preview render in flight on a serial queue and hands the newest result back on
 * the main thread. requestRender stores the chain as the waiting one and numbers it. startWaiting
 * moves that chain into a queued job, which decodes the current Source once, runs the effects and
 * posts finished(). finished delivers or drops the result, then starts whatever request is
 * waiting. The Source and Counters are held by shared pointer, so a job keeps the ones it was
 * given even after setSource or after the renderer is gone.
 */
#include "ZPEffectPreviewRenderer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>

#include "ImageIO.h"
#include "WorkQueue.h"
#include "ZPEffectRenderer.h"

std::atomic<int> ZPEffectPreviewRenderer::s_decodes{0};
std::atomic<int> ZPEffectPreviewRenderer::s_mainThreadDecodes{0};

// What the worker keeps between renders of one source. Only the render queue touches the
// decoded fields, one render at a time; the main thread makes a new Source for a new picture.
struct ZPEffectPreviewRenderer::Source {
  QString imagePath;
  QRectF cropRect;
  QSize bounds;
  bool decoded = false;
  QImage picture;
  double scale = 1;
  QString error;
};

// Measures how this renderer's jobs overlap: running goes up when a job starts and down before it
// posts its result, and most keeps the peak.
struct ZPEffectPreviewRenderer::Counters {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
};

ZPEffectPreviewRenderer::ZPEffectPreviewRenderer(QObject* parent)
    : QObject(parent),
      m_queue(WorkQueue::createSerial(QStringLiteral("zvphoto.effectPreview"))),
      m_source(std::make_shared<Source>()),
      m_counters(std::make_shared<Counters>()) {}

ZPEffectPreviewRenderer::~ZPEffectPreviewRenderer() {
  // Pending jobs are dropped first, so the wait covers only the job already running.
  m_queue->cancelPending();
  m_queue->waitUntilIdle();
}

int ZPEffectPreviewRenderer::mostRunningAtOnce() const { return m_counters->most.load(); }

void ZPEffectPreviewRenderer::setSource(const QString& imagePath, const QRectF& cropRect, const QSize& bounds) {
  auto source = std::make_shared<Source>();
  source->imagePath = imagePath;
  source->cropRect = cropRect;
  source->bounds = bounds;
  // A job already queued keeps the Source it captured; only later renders decode the new one.
  m_source = std::move(source);
}

quint64 ZPEffectPreviewRenderer::requestRender(const ZPEffectChain& chain) {
  m_waitingChain = chain;
  m_hasWaiting = true;
  // If three requests come during one render, only the third is left waiting; the first two never
  // run.
  m_waitingRequest = ++m_latest;
  if (!m_running) startWaiting();
  return m_latest;
}

void ZPEffectPreviewRenderer::startWaiting() {
  if (!m_hasWaiting) return;
  m_hasWaiting = false;
  m_running = true;
  ++m_rendersRun;
  // The job may finish after the renderer is gone; the guard then turns the posted call into
  // nothing.
  QPointer<ZPEffectPreviewRenderer> guard(this);
  m_queue->async([source = m_source, counters = m_counters, chain = std::move(m_waitingChain),
                  request = m_waitingRequest, guard] {
    const int now = counters->running.fetch_add(1) + 1;
    int most = counters->most.load();
    // Raises most to now unless another job has already set it higher; a failed exchange reloads
    // most and tries again.
    while (now > most && !counters->most.compare_exchange_weak(most, now)) {
    }
    // The flag is set before the decode, so a file that fails is not tried again; every later
    // render of this source reports the same error.
    if (!source->decoded) {
      source->decoded = true;
      source->picture =
          decodeForPreview(source->imagePath, source->cropRect, source->bounds, &source->scale, &source->error);
    }
    QImage image;
    if (!source->picture.isNull()) {
      image = chain.empty() ? source->picture : ZPEffectRenderer::applyFilters(source->picture, chain, source->scale);
      // If the filter run fails, the unfiltered picture is used, so the effects never leave the
      // preview blank.
      if (image.isNull()) image = source->picture;
    }
    counters->running.fetch_sub(1);
    WorkQueue::runOnMain([guard, request, image = std::move(image), error = source->error] {
      if (guard) guard->finished(request, image, error);
    });
  });
  m_waitingChain.clear();
}

void ZPEffectPreviewRenderer::finished(quint64 request, const QImage& image, const QString& error) {
  // Cleared first, so a request made from a rendered() handler starts at once. A dropped result
  // still lets the waiting request start.
  m_running = false;
  if (request == m_latest) {
    m_delivered = request;
    m_image = image;
    Q_EMIT rendered(image, error);
  } else {
    ++m_dropped;
  }
  startWaiting();
}

QImage ZPEffectPreviewRenderer::decodeForPreview(const QString& imagePath, const QRectF& cropRect, const QSize& bounds,
                                                 double* scale, QString* error) {
  ++s_decodes;
  const QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) ++s_mainThreadDecodes;
  if (scale) *scale = 1;
  if (imagePath.isEmpty()) {
    if (error) *error = QStringLiteral("The image file is lost.");
    return {};
  }
  QSize oriented;
  if (!ImageIO::readSize(imagePath, &oriented, error) || oriented.isEmpty()) return {};
  // The crop, cut to the picture, in pixels of the oriented image.
  QRectF region(0, 0, oriented.width(), oriented.height());
  // A crop lying wholly outside the picture falls back to the whole picture.
  if (cropRect.width() > 0 && cropRect.height() > 0) {
    const QRectF cut = cropRect & region;
    if (!cut.isEmpty()) region = cut;
  }
  // The scale at which the crop fits the preview; never enlarged.
  double s = 1;
  if (bounds.width() > 0 && bounds.height() > 0)
    s = std::min({1.0, bounds.width() / region.width(), bounds.height() / region.height()});
  // Worked example: a 4000×3000 picture with a 2000×1000 crop at (1000, 500) and 800×600 bounds
  // gives s = 0.4. The file is decoded at 1600×1200, and the crop becomes 800×400 at (400, 200).
  // The max keeps a tiny scale from giving a zero size.
  const QSize decodeSize(std::max(1, int(std::lround(oriented.width() * s))),
                         std::max(1, int(std::lround(oriented.height() * s))));
  QImage picture =
      decodeSize == oriented ? ImageIO::read(imagePath, error) : ImageIO::readAtSize(imagePath, decodeSize, error);
  if (picture.isNull()) return {};
  // The factors come from the picture actually decoded, not from s, so the crop and the reported
  // scale follow its real size.
  const double fx = double(picture.width()) / oriented.width();
  const double fy = double(picture.height()) / oriented.height();
  if (region != QRectF(0, 0, oriented.width(), oriented.height())) {
    const QRect crop = QRectF(region.x() * fx, region.y() * fy, region.width() * fx, region.height() * fy)
                           .toAlignedRect()
                           .intersected(picture.rect());
    if (!crop.isEmpty()) picture = picture.copy(crop);
  }
  // The effects work on these two formats; transparency is kept, as the image view keeps it.
  if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
    picture = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (scale) *scale = fx;
  return picture;
}
