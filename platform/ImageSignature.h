#pragma once

#include <QByteArray>
#include <QString>

// Whether a file begins like a picture in a format the program reads, told by the few bytes each
// format starts with: one short read instead of a decoder's probe, so a search can ask it of
// thousands of files. A name ending in ".jpg" says nothing about what a file holds; these bytes
// say what it claims to be, not that it is whole (its reader finds that out).
// Any thread.
class ImageSignature {
 public:
  // As many bytes as any of the formats needs to be told apart.
  static constexpr int kBytes = 64;

  // The reader's name of the format (as QImageReader names it: "jpeg", "png", "tiff", "heif"...)
  // that `head`, the first kBytes of a file (or all of a shorter one), begins like; empty for
  // none. `fileSize` is the whole file's size: a wireless bitmap has no signature of its own
  // and is known by its header describing exactly the file's length.
  static QByteArray format(const QByteArray& head, qint64 fileSize);

  // Whether `head` begins like a picture in a format the program can read here (its reader is
  // installed).
  static bool isPicture(const QByteArray& head, qint64 fileSize);

  // Whether the regular file at `path` begins like a picture: only its first kBytes are read.
  // A file that is not a regular one (a pipe put in its place) is not opened, let alone waited
  // for; one that can't be opened or read is no picture.
  static bool fileIsPicture(const QString& path);
};
