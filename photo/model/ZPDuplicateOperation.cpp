#include "ZPDuplicateOperation.h"

#include "KXLogger.h"
#include "WorkQueue.h"
#include "ZPFileRef.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Colours are counted at 7 bits per channel.
constexpr int kDupBinBits = 7;
constexpr std::size_t kDupBinCount = std::size_t(1) << (3 * kDupBinBits);
// Records further apart in spread than this are never paired.
constexpr qint32 kDupSpreadWindow = 8;
constexpr int kDupDominantTolerance = 3;
constexpr int kDupMeanTolerance = 5;

}  // namespace

// What the worker threads share with the operation. The jobs and the flags are read by the
// workers; `owner` and `progress` are touched on the main thread only.
struct ZPDuplicateOperation::Shared {
  std::vector<ZPPhoto::RenderJob> jobs;
  std::atomic<bool> cancelled{false};
  std::atomic<quint64> completed{0};
  // Written by the run before its final report, read on the main thread after it.
  std::vector<std::pair<quint64, int>> groups;
  ZPDuplicateOperation* owner = nullptr;
  std::function<void(int)> progress;
  bool ended = false;
};

ZPDuplicateOperation::ZPDuplicateOperation(ZPPhotoList photos)
    : m_photos(std::move(photos)), m_shared(std::make_shared<Shared>()) {
  m_shared->owner = this;
  m_shared->jobs.reserve(m_photos.size());
  for (const std::shared_ptr<ZPPhoto>& photo : m_photos) {
    ZPPhoto::RenderJob job = photo->renderJob();
    // The finder renders outside the library's cache of renderings: a whole folder of full-size
    // renderings would push out the ones the window shows.
    job.link.reset();
    job.generation.reset();
    if (job.fileRef && job.fileRef->isFileLost()) job.fileRef.reset();
    m_shared->jobs.push_back(std::move(job));
  }
}

ZPDuplicateOperation::~ZPDuplicateOperation() {
  cancel();
  m_shared->owner = nullptr;
  m_shared->progress = {};
  if (m_runQueue) m_runQueue->waitUntilIdle();
}

bool ZPDuplicateOperation::isCancelled() const { return m_shared->cancelled.load(); }

void ZPDuplicateOperation::cancel() {
  if (!m_finished) m_shared->cancelled.store(true);
}

bool ZPDuplicateOperation::areColorsClose(const quint8* a, const quint8* b, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
  return true;
}

bool ZPDuplicateOperation::analyse(const QImage& image, PhotoColorInfo& info) {
  const int width = image.width();
  const int height = image.height();
  if (width <= 0 || height <= 0) return false;
  const QImage bitmap = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (bitmap.isNull()) return false;
  std::vector<quint64> histogram;
  try {
    histogram.assign(kDupBinCount, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  info.spread = 0;
  std::fill(std::begin(info.meanColor), std::end(info.meanColor), 0);
  std::fill(std::begin(info.dominantColor), std::end(info.dominantColor), 0);
  info.grouped = false;
  info.landscape = height <= width;

  for (int y = 0; y < height; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(bitmap.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      const QRgb p = line[x];
      const quint32 a = p >> 24;
      quint32 r = 255, g = 255, b = 255;
      // Fully transparent counts as white. A damaged premultiplied pixel (a channel above its
      // alpha) is clamped so that its bin stays inside the table.
      if (a != 0) {
        r = (p >> 16) & 0xff;
        g = (p >> 8) & 0xff;
        b = p & 0xff;
        if (a < 255) {
          r = std::min<quint32>(255, r * 255 / a);
          g = std::min<quint32>(255, g * 255 / a);
          b = std::min<quint32>(255, b * 255 / a);
        }
      }
      ++histogram[(std::size_t(r >> 1) << (2 * kDupBinBits)) | (std::size_t(g >> 1) << kDupBinBits) |
                  std::size_t(b >> 1)];
    }
  }

  const quint64 n = quint64(width) * quint64(height);
  quint64 sums[3] = {0, 0, 0};
  quint64 largest = 0;
  std::size_t dominant = 0;
  const auto channels = [](std::size_t bin, quint64 out[3]) {
    out[0] = ((bin >> (2 * kDupBinBits)) & 127) * 2;
    out[1] = ((bin >> kDupBinBits) & 127) * 2;
    out[2] = (bin & 127) * 2;
  };
  for (std::size_t bin = 0; bin < kDupBinCount; ++bin) {
    const quint64 c = histogram[bin];
    if (!c) continue;
    quint64 rgb[3];
    channels(bin, rgb);
    for (int i = 0; i < 3; ++i) sums[i] += (rgb[i] + 1) * c;
    if (c > largest) {
      largest = c;
      dominant = bin;
    }
  }
  for (int i = 0; i < 3; ++i) info.meanColor[i] = quint8(sums[i] / n);
  quint64 dominantRgb[3];
  channels(dominant, dominantRgb);
  for (int i = 0; i < 3; ++i) info.dominantColor[i] = quint8(dominantRgb[i]);

  quint64 squares = 0;
  for (std::size_t bin = 0; bin < kDupBinCount; ++bin) {
    const quint64 c = histogram[bin];
    if (!c) continue;
    quint64 rgb[3];
    channels(bin, rgb);
    quint64 distance = 0;
    for (int i = 0; i < 3; ++i) {
      const qint64 d = qint64(rgb[i]) - qint64(info.meanColor[i]);
      distance += quint64(d * d);
    }
    squares += c * distance;
  }
  // Halves round to even.
  info.spread = qint32(std::nearbyint(std::sqrt(double(squares) / double(n))));
  return true;
}

std::vector<std::pair<quint64, int>> ZPDuplicateOperation::group(std::vector<PhotoColorInfo>& infos) {
  std::stable_sort(infos.begin(), infos.end(),
                   [](const PhotoColorInfo& a, const PhotoColorInfo& b) { return a.spread < b.spread; });
  std::vector<std::pair<quint64, int>> out;
  int groupCount = 0;
  for (std::size_t i = 0; i + 1 < infos.size(); ++i) {
    if (infos[i].grouped) continue;
    int current = 0;
    for (std::size_t j = i + 1; j < infos.size(); ++j) {
      PhotoColorInfo& other = infos[j];
      if (other.grouped || other.landscape != infos[i].landscape) continue;
      // Sorted by spread: every later record is further away still.
      if (other.spread - infos[i].spread > kDupSpreadWindow) break;
      if (!areColorsClose(infos[i].dominantColor, other.dominantColor, kDupDominantTolerance) ||
          !areColorsClose(infos[i].meanColor, other.meanColor, kDupMeanTolerance))
        continue;
      if (!current) {
        current = ++groupCount;
        out.emplace_back(infos[i].photoIndex, current);
      }
      out.emplace_back(other.photoIndex, current);
      other.grouped = true;
    }
  }
  return out;
}

void ZPDuplicateOperation::runAnalysis(const std::shared_ptr<Shared>& shared) {
  const std::size_t count = shared->jobs.size();
  std::vector<PhotoColorInfo> infos(count);
  std::vector<char> analysed(count, 0);
  {
    // One analysis per core at most: each holds a full-size rendering and a 16 MiB table.
    auto queue = WorkQueue::createConcurrent(QStringLiteral("zvphoto.dup"), 0);
    for (std::size_t i = 0; i < count && !shared->cancelled.load(); ++i) {
      queue->async([&shared, &infos, &analysed, i, count] {
        if (shared->cancelled.load()) return;
        const ZPPhoto::RenderJob& job = shared->jobs[i];
        // Made for this analysis alone: nothing the finder reads stays in the library's cache of
        // pictures once it has been analysed.
        const QImage image = job.fileRef ? ZPPhoto::renderOnce(job) : QImage();
        if (image.isNull()) {
          LogString(QStringLiteral("Look-alikes: passing over a photo that can't be rendered: %1")
                        .arg(job.fileRef ? job.fileRef->path() : job.guid));
        } else if (ZPDuplicateOperation::analyse(image, infos[i])) {
          infos[i].photoIndex = i;
          analysed[i] = 1;
        } else {
          LogString(
              QStringLiteral("Look-alikes: passing over a photo that can't be analysed: %1").arg(job.fileRef->path()));
        }
        const quint64 done = ++shared->completed;
        const int percent = int(std::min<quint64>(99, done * 100 / count));
        WorkQueue::runOnMain([shared, percent] {
          if (shared->ended || shared->cancelled.load() || !shared->progress) return;
          shared->progress(percent);
        });
      });
    }
    queue->waitUntilIdle();
  }
  // The pictures and tables the workers held are free now, but the allocator keeps what the
  // workers' arenas took for later use: it is handed back to the system.
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  if (shared->cancelled.load()) return;
  std::vector<PhotoColorInfo> usable;
  usable.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    if (analysed[i]) usable.push_back(infos[i]);
  shared->groups = group(usable);
}

void ZPDuplicateOperation::makeCopies() {
  m_duplicates.clear();
  if (m_shared->cancelled.load()) return;
  for (const auto& [index, number] : m_shared->groups) {
    std::shared_ptr<ZPPhoto> copy = m_photos[index]->copyWithNewGuid();
    copy->setCaption(QString::number(number));
    m_duplicates.push_back(std::move(copy));
  }
}

void ZPDuplicateOperation::start(std::function<void(int percent)> progress) {
  if (m_runQueue) return;
  m_shared->progress = std::move(progress);
  m_runQueue = WorkQueue::createSerial(QStringLiteral("zvphoto.duplicates"));
  std::shared_ptr<Shared> shared = m_shared;
  m_runQueue->async([shared] {
    runAnalysis(shared);
    WorkQueue::runOnMain([shared] {
      if (shared->ended || !shared->owner) return;
      shared->ended = true;
      shared->owner->makeCopies();
      shared->owner->m_finished = true;
      if (shared->progress) shared->progress(100);
    });
  });
}

bool ZPDuplicateOperation::runSynchronously() {
  runAnalysis(m_shared);
  m_shared->ended = true;
  makeCopies();
  m_finished = true;
  return !m_shared->cancelled.load();
}
