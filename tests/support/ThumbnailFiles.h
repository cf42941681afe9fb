#pragma once

// What tests put in a thumbnail folder in the place of a thumbnail: the thumbnail as another
// device would have left it, and files that are no thumbnails.

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QSize>
#include <QString>

#include "TestEnv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvtest {

// The comment a thumbnail file starts with: "zvphoto source" and the device, inode, length,
// modification time and digest of the image it was made of.
inline const QByteArray& thumbnailRecordTag() {
  static const QByteArray tag("zvphoto source ");
  return tag;
}

// The device a thumbnail file's record names; 0 when it has none.
inline quint64 thumbnailRecordDevice(const QString& thumbnail) {
  QFile file(thumbnail);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const QByteArray head = file.read(260);
  const qsizetype at = head.indexOf(thumbnailRecordTag());
  if (head.size() < 6 || at != 6) return 0;
  return head.mid(at + thumbnailRecordTag().size()).split(' ').value(0).toULongLong();
}

// Rewrites the thumbnail file's record as the same image on the device `device` would have left it
// (a disk mounted again under another number): in place, its date put back. False when it has no
// record.
inline bool setThumbnailRecordDevice(const QString& thumbnail, quint64 device) {
  struct stat before;
  const QByteArray native = QFile::encodeName(thumbnail);
  if (::stat(native.constData(), &before) != 0) return false;
  QFile file(thumbnail);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QByteArray bytes = file.readAll();
  file.close();
  const qsizetype at = bytes.indexOf(thumbnailRecordTag());
  if (bytes.size() < 6 || at != 6) return false;
  const int length = (uchar(bytes[4]) << 8) | uchar(bytes[5]);
  QList<QByteArray> fields =
      bytes.mid(at + thumbnailRecordTag().size(), length - 2 - thumbnailRecordTag().size()).split(' ');
  if (fields.size() != 5) return false;
  fields[0] = QByteArray::number(device);
  const QByteArray text = thumbnailRecordTag() + fields.join(' ');
  QByteArray segment("\xFF\xFE", 2);
  segment.append(char(((text.size() + 2) >> 8) & 0xFF)).append(char((text.size() + 2) & 0xFF)).append(text);
  bytes.replace(2, 2 + length, segment);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) return false;
  file.close();
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  return ::utimensat(AT_FDCWD, native.constData(), times, 0) == 0;
}

// A small JPEG (a few kilobytes) whose header claims `claimed` pixels: its frame header's size is
// rewritten, the data stays that of a 16 x 16 picture.
inline QByteArray jpegClaiming(QSize claimed) {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, "jpeg").write(image);
  // The segments after the start, each a marker and its length, up to the frame header.
  for (qsizetype i = 2; i + 9 < bytes.size() && uchar(bytes[i]) == 0xFF;
       i += 2 + ((uchar(bytes[i + 2]) << 8) | uchar(bytes[i + 3]))) {
    const uchar marker = uchar(bytes[i + 1]);
    if (marker == 0xC0 || marker == 0xC2) {
      bytes[i + 5] = char(claimed.height() >> 8);
      bytes[i + 6] = char(claimed.height() & 0xFF);
      bytes[i + 7] = char(claimed.width() >> 8);
      bytes[i + 8] = char(claimed.width() & 0xFF);
      break;
    }
  }
  return bytes;
}

// What a test puts in the place of a thumbnail file.
enum class ThumbnailStandIn {
  LinkToText,     // a link to a text file of the user's
  DanglingLink,   // a link to a name where nothing is
  HugeJpeg,       // a JPEG of a few kilobytes claiming 12000 x 12000 pixels
  Png,            // a PNG of a thumbnail's size (green)
  WithoutRecord,  // the thumbnail itself without its record, as thumbnails were written once
};

// Puts the stand-in in the thumbnail's place, with the thumbnail's date `date`, also on the text a
// link names: `text` is the user's text file, `nowhere` where a dangling link points.
inline bool putInThumbnailsPlace(const QString& thumbnail, ThumbnailStandIn kind, const QString& text,
                                 const QString& nowhere, quint64 date) {
  QFile file(thumbnail);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  file.close();
  if (!QFile::remove(thumbnail)) return false;
  const QByteArray native = QFile::encodeName(thumbnail);
  bool put = false;
  switch (kind) {
    case ThumbnailStandIn::LinkToText:
      put = ::symlink(QFile::encodeName(text).constData(), native.constData()) == 0;
      break;
    case ThumbnailStandIn::DanglingLink:
      put = ::symlink(QFile::encodeName(nowhere).constData(), native.constData()) == 0;
      break;
    case ThumbnailStandIn::HugeJpeg:
      put = writeFile(thumbnail, jpegClaiming(QSize(12000, 12000)));
      break;
    case ThumbnailStandIn::Png: {
      QImage green(240, 180, QImage::Format_RGB32);
      green.fill(Qt::green);
      put = green.save(thumbnail, "PNG");
      break;
    }
    case ThumbnailStandIn::WithoutRecord: {
      const int length = bytes.size() > 6 ? (uchar(bytes[4]) << 8) | uchar(bytes[5]) : 0;
      put = bytes.indexOf(thumbnailRecordTag()) == 6 && writeFile(thumbnail, bytes.left(2) + bytes.mid(4 + length));
      break;
    }
  }
  const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(date), 0}};
  return put && ::utimensat(AT_FDCWD, native.constData(), times, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::utimensat(AT_FDCWD, QFile::encodeName(text).constData(), times, 0) == 0;
}

}  // namespace zvtest
