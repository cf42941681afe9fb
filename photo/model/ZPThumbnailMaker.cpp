#include "ZPThumbnailMaker.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileDates.h"
#include "ImageIO.h"
#include "KXDrawing.h"
#include "KXFileOps.h"
#include "KXImageWriter.h"
#include "KXLogger.h"
#include "RegularFile.h"
#include "ZPDisplayImages.h"

std::atomic<int> ZPThumbnailMaker::s_mainThreadDecodes{0};
std::atomic<int> ZPThumbnailMaker::s_thumbnailFileDecodes{0};

void ZPThumbnailMaker::noteDecode() {
  const QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) ++s_mainThreadDecodes;
}

namespace {

const char* const thumbMakerLost = "The image file is lost.";

// The largest power-of-two reduction (1, 2, 4 or 8) of the region that still holds the target.
int thumbMakerReduction(const QSize& region, const QSize& target) {
  int k = 8;
  while (k > 1 && (region.width() / k < target.width() || region.height() / k < target.height())) k /= 2;
  return k;
}

// The crop cut out within the decoded picture's own memory when nothing else holds it: the
// crop's rows move to the start of the buffer and the cut keeps the buffer alive, so cropping a
// large photo never needs a second picture of nearly its size. Other pictures are copied.
QImage thumbMakerCrop(QImage&& image, const QRect& crop) {
  if (!image.isDetached() || image.depth() != 32) return image.copy(crop);
  auto* owner = new QImage(std::move(image));
  uchar* bits = owner->bits();
  const qsizetype from = owner->bytesPerLine();
  const qsizetype to = qsizetype(crop.width()) * 4;
  // Row y moves up from row crop.y() + y, top to bottom: never over a row still to be moved.
  for (int y = 0; y < crop.height(); ++y)
    std::memmove(bits + y * to, bits + (crop.y() + y) * from + qsizetype(crop.x()) * 4, std::size_t(to));
  const QImage::Format format = owner->format();
  return QImage(
      bits, crop.width(), crop.height(), to, format, [](void* picture) { delete static_cast<QImage*>(picture); },
      owner);
}

// What a thumbnail file says it was made of: a comment segment right after the start of the
// JPEG file, "zvphoto source" and the image file's device, inode, length, modification time and
// digest. The decoders pass over it.
const char thumbMakerSourceTag[] = "zvphoto source ";

struct ThumbMakerSource {
  FileStamp stamp;  // device, inode, size and modification time (no status-change time)
  QByteArray digest;
  bool known = false;
};

QByteArray thumbMakerSourceSegment(const FileStamp& stamp, const QByteArray& digest) {
  const QByteArray text = thumbMakerSourceTag + QByteArray::number(stamp.device) + ' ' +
                          QByteArray::number(stamp.inode) + ' ' + QByteArray::number(stamp.size) + ' ' +
                          QByteArray::number(stamp.modified) + ' ' + digest.toHex();
  QByteArray segment("\xFF\xFE", 2);
  const int length = int(text.size()) + 2;
  segment.append(char((length >> 8) & 0xFF));
  segment.append(char(length & 0xFF));
  return segment + text;
}

// The record at the start of a thumbnail file's first `got` bytes; `length`, when given, receives
// the comment segment's length field.
ThumbMakerSource thumbMakerParseSource(const char* head, qint64 got, int* segmentLength = nullptr) {
  ThumbMakerSource source;
  if (got < 6 || uchar(head[0]) != 0xFF || uchar(head[1]) != 0xD8 || uchar(head[2]) != 0xFF || uchar(head[3]) != 0xFE)
    return source;
  const int length = (uchar(head[4]) << 8) | uchar(head[5]);
  if (length < 2 || 4 + length > got) return source;
  if (segmentLength) *segmentLength = length;
  const QByteArray text(head + 6, length - 2);
  if (!text.startsWith(thumbMakerSourceTag)) return source;
  const QList<QByteArray> fields = text.mid(int(sizeof thumbMakerSourceTag) - 1).split(' ');
  if (fields.size() != 5) return source;
  bool ok[4] = {false, false, false, false};
  source.stamp.device = fields[0].toULongLong(&ok[0]);
  source.stamp.inode = fields[1].toULongLong(&ok[1]);
  source.stamp.size = fields[2].toLongLong(&ok[2]);
  source.stamp.modified = fields[3].toLongLong(&ok[3]);
  source.digest = QByteArray::fromHex(fields[4]);
  source.known = ok[0] && ok[1] && ok[2] && ok[3] && source.stamp.size >= 0 && source.digest.size() == 16;
  return source;
}

ThumbMakerSource thumbMakerReadSource(const QString& thumbnailPath) {
  char head[260];
  const qint64 got = RegularFile::readHead(thumbnailPath, head, qint64(sizeof head));
  return thumbMakerParseSource(head, got);
}

// A descriptor of the regular file at `path` as the thumbnail folder holds it: never through a
// link at its end (the folder holds the program's own files, and a link there names someone
// else's), never waiting on a pipe. -1 for anything else; *st receives what it is.
int thumbMakerOpenOwn(const QString& path, int flags, struct stat* st) {
  const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The `size` bytes of the descriptor's file, when that is no more than a thumbnail file may hold;
// empty otherwise or when they can't be read.
QByteArray thumbMakerReadOwn(int fd, qint64 size) {
  if (size <= 0 || size > ZPThumbnailMaker::kMaxThumbnailFileBytes) return {};
  QByteArray bytes(size, Qt::Uninitialized);
  qint64 got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, bytes.data() + got, std::size_t(size - got), off_t(got));
    if (n > 0)
      got += n;
    else if (n == 0)
      break;
    else if (errno != EINTR)
      return {};
  }
  return got == size ? bytes : QByteArray();
}

// The thumbnail file, found current, names `stamp` (the device its image file is on now) as what
// it was made of: rewritten in place, so it stays the same file with the same date. Its
// status-change time moves with it, which tells the next look that nothing needs reading.
void thumbMakerRenewSource(const QString& thumbnailPath, const FileStamp& stamp, const QByteArray& digest) {
  struct stat st;
  const int fd = thumbMakerOpenOwn(thumbnailPath, O_RDWR, &st);
  if (fd < 0) return;
  QByteArray bytes = thumbMakerReadOwn(fd, st.st_size);
  int length = 0;
  if (thumbMakerParseSource(bytes.constData(), bytes.size(), &length).known) {
    bytes.replace(2, 2 + length, thumbMakerSourceSegment(stamp, digest));
    if (::pwrite(fd, bytes.constData(), std::size_t(bytes.size()), 0) != ssize_t(bytes.size()) ||
        ::ftruncate(fd, off_t(bytes.size())) != 0)
      LogString("Can't write the thumbnail %@", thumbnailPath);
    // Its date is the one the catalogue keeps.
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ::futimens(fd, times);
  }
  ::close(fd);
}

// Puts the source segment into the finished thumbnail file and gives it `date` (whole seconds,
// 0: the time it was written). The file is small and not yet in its place.
void thumbMakerFinish(const QString& temporaryPath, const FileStamp& stamp, const QByteArray& digest, quint64 date) {
  if (stamp.isValid() && !digest.isEmpty()) {
    QFile file(temporaryPath);
    if (file.open(QIODevice::ReadWrite)) {
      QByteArray bytes = file.readAll();
      if (bytes.startsWith("\xFF\xD8")) {
        bytes.insert(2, thumbMakerSourceSegment(stamp, digest));
        file.seek(0);
        if (file.write(bytes) != bytes.size()) LogString("Can't write the thumbnail %@", temporaryPath);
      }
      file.close();
    }
  }
  if (date != 0) {
    const struct timespec times[2] = {{0, UTIME_NOW}, {time_t(date), 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(temporaryPath).constData(), times, 0);
  }
}

}  // namespace

QSize ZPThumbnailMaker::thumbnailSize(const QSize& source) {
  return fittedSize(source, QSize(kThumbnailSide, kThumbnailSide));
}

QSize ZPThumbnailMaker::fittedSize(const QSize& source, const QSize& bounds) {
  if (source.isEmpty() || bounds.isEmpty()) return {};
  QRectF r(0, 0, source.width(), source.height());
  CenterRectangle(r, QRectF(0, 0, bounds.width(), bounds.height()));
  return QSize(std::max(1, int(r.width())), std::max(1, int(r.height())));
}

quint64 ZPThumbnailMaker::fileDate(const QString& path) {
  const QDateTime date = FileDates::creationDate(path);
  if (!date.isValid()) return 0;
  const qint64 ms = date.toMSecsSinceEpoch();
  return ms <= 0 ? 0 : quint64(ms / 1000);
}

FileStamp ZPThumbnailMaker::madeOf(const QString& thumbnailPath) {
  const ThumbMakerSource source = thumbMakerReadSource(thumbnailPath);
  return source.known ? source.stamp : FileStamp();
}

bool ZPThumbnailMaker::isCurrent(const QString& thumbnailPath, quint64 thumbnailDate, const QString& imagePath,
                                 QByteArray* digest) {
  if (thumbnailPath.isEmpty() || thumbnailDate == 0) return false;
  const QFileInfo thumb(thumbnailPath);
  if (!thumb.isFile() || thumb.isSymLink()) return false;
  const QDateTime written = FileDates::creationDate(thumbnailPath);
  if (!written.isValid() || quint64(written.toMSecsSinceEpoch() / 1000) != thumbnailDate) return false;
  if (imagePath.isEmpty()) return true;
  // Both status-change times: a modification time can be set to any date (a photo dated into the
  // future would be stale at every look), the status-change time only follows real changes.
  const FileStamp image = FileStamp::of(imagePath);
  const FileStamp ownStamp = FileStamp::of(thumbnailPath);
  if (!image.isValid() || !ownStamp.isValid()) return true;
  const ThumbMakerSource source = thumbMakerReadSource(thumbnailPath);
  // Written before thumbnails said what they were made of: an image file whose status changed
  // after the thumbnail was written makes it stale.
  if (!source.known) return image.changed <= ownStamp.changed;
  FileStamp madeOf = source.stamp;
  madeOf.changed = image.changed;
  // A disk mounted again may come under another device number (USB and network disks, a loop
  // disk): a file on another device that is the same inode at the same length and time is told
  // by its bytes.
  const bool otherDevice = madeOf.device != image.device;
  madeOf.device = image.device;
  if (!image.sameButStatus(madeOf)) return false;
  if (!otherDevice && image.changed < ownStamp.changed) {
    if (digest) *digest = source.digest;
    return true;
  }
  // The same file at its length and time whose status changed since (its permissions, a link, its
  // times set back, or its bytes with its time put back): its bytes tell.
  const QByteArray now = FileStamp::digestOf(imagePath, image);
  if (now.isEmpty() || now != source.digest) return false;
  // Found current: the thumbnail's own status-change time says so to the next look, which then
  // reads nothing. Its date stays.
  if (otherDevice) {
    thumbMakerRenewSource(thumbnailPath, madeOf, now);
  } else {
    const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    ::utimensat(AT_FDCWD, QFile::encodeName(thumbnailPath).constData(), times, AT_SYMLINK_NOFOLLOW);
  }
  if (digest) *digest = now;
  return true;
}

QImage ZPThumbnailMaker::readThumbnailFile(const QString& path) {
  struct stat st;
  const int fd = thumbMakerOpenOwn(path, O_RDONLY, &st);
  if (fd < 0) return {};
  const QByteArray bytes = thumbMakerReadOwn(fd, st.st_size);
  ::close(fd);
  if (!bytes.startsWith("\xFF\xD8\xFF")) return {};
  {
    // The header's size first: a file claiming more pixels than a thumbnail has is no thumbnail,
    // and decoding it would cost what its claim costs.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kThumbnailSide || size.height() > kThumbnailSide) return {};
  }
  noteDecode();
  ++s_thumbnailFileDecodes;
  return ImageIO::readData(bytes);
}

QImage ZPThumbnailMaker::renderForThumbnail(const QString& imagePath, const QRectF& cropRect,
                                            const ZPThumbnailEffects& effects, QString* error, QSize* decodedSize) {
  return renderReduced(imagePath, cropRect, effects, QSize(kThumbnailSide, kThumbnailSide), error, decodedSize);
}

QImage ZPThumbnailMaker::renderReduced(const QString& imagePath, const QRectF& cropRect,
                                       const ZPThumbnailEffects& effects, const QSize& bounds, QString* error,
                                       QSize* decodedSize) {
  noteDecode();
  QImage image;
  QRect crop;  // in pixels of the decoded (oriented) image
  double scale = 1;

  RegularFile file(imagePath);
  if (!file.openForReading(error)) return {};
  // libheif decodes whole, and a drawing is drawn by ImageIO alone (a reader's drawing engine
  // opens the files it names): read through ImageIO, reduced right away unless a crop needs the
  // detail.
  const auto readWhole = [&]() -> bool {
    file.close();
    const bool cropped = cropRect.width() > 0 && cropRect.height() > 0;
    image = cropped ? ImageIO::read(imagePath, error) : ImageIO::readScaled(imagePath, bounds, error);
    if (image.isNull()) return false;
    crop = ZPDisplayImages::cropInside(cropRect, image.size());
    return true;
  };
  if (ImageIO::isHeif(file.peek(32))) {
    if (!readWhole()) return {};
  } else {
    std::unique_ptr<QIODevice> view;
    QIODevice* input = ImageIO::decoderInput(&file, false, &view, error);
    if (!input) return {};
    ImageIO::ensureAllocationLimit();
    QImageReader reader(input);
    const bool drawing = ImageIO::isDrawing(&reader);
    reader.setAutoTransform(true);
    const QSize stored = drawing ? QSize() : reader.size();
    if (drawing) {
      if (!readWhole()) return {};
    } else if (!stored.isValid()) {
      if (!reader.canRead()) {
        if (error) *error = QStringLiteral("I don't understand the file format");
        return {};
      }
      // No size in the header: decode whole, then treat it like the rest.
      if (!ImageIO::readOriented(&reader, &image)) {
        if (error) *error = reader.errorString();
        return {};
      }
      crop = ZPDisplayImages::cropInside(cropRect, image.size());
    } else {
      if (std::int64_t(stored.width()) * stored.height() > ImageIO::kMaxPixels) {
        if (error)
          *error =
              QStringLiteral("The image is too big to open: %1 × %2 pixels.").arg(stored.width()).arg(stored.height());
        return {};
      }
      const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
      const QSize oriented = turned ? stored.transposed() : stored;
      const QRect region = ZPDisplayImages::cropInside(cropRect, oriented);
      const QSize regionSize = region.isEmpty() ? oriented : region.size();
      const QSize target = fittedSize(regionSize, bounds);
      const bool jpeg = reader.format() == "jpeg" || reader.format() == "jpg";
      QSize decodeSize;  // stored orientation
      if (jpeg) {
        // The decoder reduces by 1/2, 1/4 or 1/8 while it decodes; ask for exactly that size
        // (rounded down, so the decoder never picks a larger scale) and finish the fit below.
        const int k = thumbMakerReduction(regionSize, target);
        if (k > 1) decodeSize = QSize(std::max(1, stored.width() / k), std::max(1, stored.height() / k));
      } else if (region.isEmpty() && target != oriented) {
        decodeSize = turned ? target.transposed() : target;
      }
      if (decodeSize.isValid()) reader.setScaledSize(decodeSize);
      if (!ImageIO::readOriented(&reader, &image)) {
        if (error) *error = reader.errorString();
        return {};
      }
      if (!region.isEmpty()) {
        const double fx = double(image.width()) / oriented.width();
        const double fy = double(image.height()) / oriented.height();
        crop = QRect(int(std::floor(region.x() * fx)), int(std::floor(region.y() * fy)),
                     std::max(1, int(std::lround(region.width() * fx))),
                     std::max(1, int(std::lround(region.height() * fy))));
        crop &= image.rect();
      }
      scale = double(image.width()) / oriented.width();
    }
  }
  if (image.isNull()) {
    if (error) *error = QStringLiteral("The image cannot be decoded.");
    return {};
  }
  if (decodedSize) *decodedSize = image.size();
  if (!crop.isEmpty()) image = thumbMakerCrop(std::move(image), crop);
  if (effects) {
    QImage processed = effects(image, scale);
    if (!processed.isNull()) image = std::move(processed);
  }
  return image;
}

ZPThumbnailResult ZPThumbnailMaker::run(const ZPThumbnailJob& job) {
  ZPThumbnailResult result;
  // Stamped before anything is read: a change meanwhile shows as a change at the next look.
  if (!job.imagePath.isEmpty()) result.source = FileStamp::of(job.imagePath);
  // A file in the thumbnail's place that is no thumbnail (a link, a PNG, a huge picture) is made
  // again, in its place.
  if (job.reuseFile && isCurrent(job.thumbnailPath, job.thumbnailDate, job.imagePath, &result.digest)) {
    QImage image = readThumbnailFile(job.thumbnailPath);
    if (!image.isNull()) {
      result.outcome = ZPThumbnailResult::Outcome::Loaded;
      result.image = KXImage(image);
      result.date = job.thumbnailDate;
      return result;
    }
  }
  if (job.imagePath.isEmpty()) {
    result.error = QString::fromUtf8(thumbMakerLost);
    return result;
  }
  if (job.keepReplaced && job.reuseFile && isCurrent(job.thumbnailPath, job.thumbnailDate, QString()))
    result.replaced = ImageIO::readScaled(job.thumbnailPath, QSize(2 * kThumbnailSide, 2 * kThumbnailSide));
  QImage rendered = renderForThumbnail(job.imagePath, job.cropRect, job.effects, &result.error);
  // The caller logs the failure: it knows whether this file already failed for this reason.
  if (rendered.isNull()) return result;
  // What the thumbnail is made of, read while the file is fresh in memory: a later change of its
  // status alone is told from a change of its bytes by it.
  result.digest = FileStamp::digestOf(job.imagePath, result.source);
  const QSize target = thumbnailSize(rendered.size());
  if (rendered.size() != target) rendered = rendered.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (rendered.hasAlphaChannel()) {
    // The colour hidden under transparent pixels is no part of the picture.
    QImage flat(rendered.size(), QImage::Format_RGB32);
    flat.setColorSpace(rendered.colorSpace());
    flat.fill(job.backdrop);
    QPainter painter(&flat);
    painter.drawImage(0, 0, rendered);
    painter.end();
    rendered = std::move(flat);
  }

  result.outcome = ZPThumbnailResult::Outcome::Made;
  if (job.thumbnailPath.isEmpty()) {
    // No safe file name: the thumbnail lives in memory only and is made again next time.
    result.image = KXImage(rendered);
    return result;
  }
  // The cache is made again from the photos whenever a file of it is missing or unreadable, so
  // its files are not flushed to the disk: a large library would otherwise wait on two flushes
  // per photo. The rename still keeps a half-written file from ever being read.
  KXError error;
  ImageSaveInfo info;
  info.path = job.thumbnailPath;
  info.format = kImageFormatJPEG;
  info.quality = kThumbnailQuality;
  info.rebuildable = true;
  // The thumbnail folder holds the program's own files: a link in the thumbnail's place is
  // replaced by the thumbnail, and what it names is never written.
  info.replaceLink = true;
  // The file there is the one the photo made last (its image file has changed since): the new one
  // takes its date, which the catalogue keeps, so that it is the photo's own also to a launch that
  // reads a catalogue not saved since. Any other file there (of another run, another copy of the
  // library) is replaced by one of a date of its own.
  const quint64 keptDate =
      job.thumbnailDate != 0 && fileDate(job.thumbnailPath) == job.thumbnailDate ? job.thumbnailDate : 0;
  info.finish = [&](const ImageFileFinish& finished) {
    thumbMakerFinish(finished.temporaryPath, result.source, result.digest, keptDate);
  };
  const QString written = SaveImageFile(KXImage(rendered), info, &error, target.width(), target.height());
  if (written.isEmpty() || written != job.thumbnailPath) {
    // A full disk or a read-only cache: show the thumbnail anyway, without a file to reuse.
    LogString("Can't write the thumbnail %@: %@", job.thumbnailPath, error.reason);
    if (!written.isEmpty()) KXFileOps::removeFile(written);
    result.image = KXImage(rendered);
    return result;
  }
  const quint64 date = fileDate(written);
  const QImage loaded = readThumbnailFile(written);
  const bool reloaded = !loaded.isNull();
  result.image = KXImage(reloaded ? loaded : rendered);
  result.date = reloaded ? date : 0;
  return result;
}
