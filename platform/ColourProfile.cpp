#include "ColourProfile.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QIODevice>
#include <QLoggingCategory>
#include <QMutex>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Conversions of images larger than this are shared among threads: a whole photograph opened
// for viewing or editing would otherwise spend a noticeable moment on one core.
constexpr qint64 kColourSplitPixels = 2'000'000;

// Walks the JPEG segments before the image data, looking for an ICC_PROFILE APP2 segment.
bool colourJpegEmbedsProfile(QIODevice* device) {
  if (!device->seek(0) || device->read(2) != QByteArray("\xFF\xD8", 2)) return false;
  for (int segments = 0; segments < 512; ++segments) {
    QByteArray marker = device->read(2);
    if (marker.size() < 2 || quint8(marker[0]) != 0xFF) return false;
    while (quint8(marker[1]) == 0xFF) {  // fill bytes
      const QByteArray next = device->read(1);
      if (next.isEmpty()) return false;
      marker[1] = next[0];
    }
    const quint8 code = quint8(marker[1]);
    if (code == 0xDA || code == 0xD9) return false;  // the image data starts: no profile before it
    if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) continue;
    const QByteArray lengthBytes = device->read(2);
    if (lengthBytes.size() < 2) return false;
    const int length = qFromBigEndian<quint16>(lengthBytes.constData());
    if (length < 2) return false;
    const qint64 end = device->pos() + length - 2;
    if (code == 0xE2 && length >= 16 && device->read(12) == QByteArray("ICC_PROFILE\0", 12)) return true;
    if (end > device->size() || !device->seek(end)) return false;
  }
  return false;
}

// Walks the PNG chunks before the image data, looking for iCCP.
bool colourPngEmbedsProfile(QIODevice* device) {
  if (!device->seek(0) || device->read(8) != QByteArray("\x89PNG\r\n\x1A\n", 8)) return false;
  for (int chunks = 0; chunks < 4096; ++chunks) {
    const QByteArray head = device->read(8);
    if (head.size() < 8) return false;
    const quint32 length = qFromBigEndian<quint32>(head.constData());
    const QByteArray type = head.mid(4, 4);
    if (type == "iCCP") return true;
    if (type == "IDAT" || type == "IEND") return false;
    const qint64 next = device->pos() + qint64(length) + 4;
    if (next > device->size() || !device->seek(next)) return false;
  }
  return false;
}

// Converts in place; a large image is cut into bands of its own rows, converted at once.
void colourApply(QImage* image, const QColorTransform& transform) {
  const qint64 pixels = qint64(image->width()) * image->height();
  const int threads = std::min(8, std::max(1, int(std::thread::hardware_concurrency())));
  if (pixels < kColourSplitPixels || threads < 2) {
    image->applyColorTransform(transform);
    return;
  }
  // The transform works in place on these formats only; others are converted first (once,
  // here, rather than once per band into memory the band would not share).
  const QImage::Format format = image->format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied) {
    if (image->depth() > 32 || image->colorCount() > 0) {
      image->applyColorTransform(transform);
      return;
    }
    image->convertTo(image->hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  }
  (void)transform.map(qRgb(128, 128, 128));  // builds the lookup tables before the threads share them
  uchar* bits = image->bits();
  const qsizetype stride = image->bytesPerLine();
  const int width = image->width();
  const QImage::Format bandFormat = image->format();
  const int rows = (image->height() + threads - 1) / threads;
  std::vector<std::thread> workers;
  for (int top = 0; top < image->height(); top += rows) {
    const int count = std::min(rows, image->height() - top);
    workers.emplace_back([=, &transform] {
      QImage band(bits + qsizetype(top) * stride, width, count, stride, bandFormat);
      band.applyColorTransform(transform);
    });
  }
  for (std::thread& worker : workers) worker.join();
}

// The transform from a colour space to sRGB, kept for the profiles seen last. A camera or a
// folder of exports shares one profile, and building a transform's lookup tables costs more
// than converting a thumbnail.
QColorTransform colourTransformToSRgb(const QColorSpace& space) {
  static QMutex mutex;
  static std::vector<std::pair<QByteArray, QColorTransform>> kept;
  constexpr size_t kKept = 8;
  const QByteArray key = space.iccProfile();
  if (key.isEmpty()) return space.transformationToColorSpace(QColorSpace(QColorSpace::SRgb));
  QMutexLocker lock(&mutex);
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].first != key) continue;
    if (i > 0) std::rotate(kept.begin(), kept.begin() + qsizetype(i), kept.begin() + qsizetype(i) + 1);
    return kept.front().second;
  }
  QColorTransform transform = space.transformationToColorSpace(QColorSpace(QColorSpace::SRgb));
  kept.insert(kept.begin(), {key, transform});
  if (kept.size() > kKept) kept.pop_back();
  return transform;
}

std::atomic<bool> g_colourUnreadableNoted{false};

QLoggingCategory::CategoryFilter g_colourPreviousFilter = nullptr;

void colourFilter(QLoggingCategory* category) {
  if (g_colourPreviousFilter) g_colourPreviousFilter(category);
  if (qstrcmp(category->categoryName(), "qt.gui.icc") == 0) category->setEnabled(QtWarningMsg, false);
}

}  // namespace

void ColourProfile::toSRgb(QImage* image, QIODevice* source) {
  if (!image || image->isNull()) return;
  const QColorSpace sRgb(QColorSpace::SRgb);
  const QColorSpace space = image->colorSpace();
  if (!space.isValid()) {
    if (source && !source->isSequential() && embedsProfile(source)) noteUnreadableProfile();
    image->setColorSpace(sRgb);
    return;
  }
  if (space == sRgb) return;
  colourApply(image, colourTransformToSRgb(space));
  image->setColorSpace(sRgb);
}

QColorSpace ColourProfile::fromIcc(const QByteArray& icc) {
  quietDecoderWarnings();
  QColorSpace space = QColorSpace::fromIccProfile(icc);
  if (!space.isValid()) noteUnreadableProfile();
  return space;
}

QImage ColourProfile::taggedForWriting(const QImage& image) {
  if (image.isNull() || image.colorSpace().isValid()) return image;
  // A view on the same pixels: tagging a shared copy would copy every pixel first.
  QImage view(const_cast<uchar*>(image.constBits()), image.width(), image.height(), image.bytesPerLine(),
              image.format());
  if (image.colorCount() > 0) view.setColorTable(image.colorTable());
  view.setDotsPerMeterX(image.dotsPerMeterX());
  view.setDotsPerMeterY(image.dotsPerMeterY());
  view.setColorSpace(QColorSpace(QColorSpace::SRgb));
  return view;
}

bool ColourProfile::embedsProfile(QIODevice* device) {
  if (!device || device->isSequential()) return false;
  const qint64 position = device->pos();
  if (!device->seek(0)) return false;
  const QByteArray head = device->peek(8);
  bool found = false;
  if (head.startsWith("\xFF\xD8")) {
    found = colourJpegEmbedsProfile(device);
  } else if (head.startsWith("\x89PNG")) {
    found = colourPngEmbedsProfile(device);
  }
  device->seek(position);
  return found;
}

void ColourProfile::noteUnreadableProfile() {
  if (g_colourUnreadableNoted.exchange(true)) return;
  qWarning("An image's colour profile can't be read; such images are shown as sRGB.");
}

void ColourProfile::quietDecoderWarnings() {
  static std::once_flag once;
  std::call_once(once, [] { g_colourPreviousFilter = QLoggingCategory::installFilter(colourFilter); });
}
