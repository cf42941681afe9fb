#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <cstdint>

// What an image file holds, as its headers tell it: the picture's pixel size (after its
// orientation), its format, and the bytes of the layers an image editor keeps beside the
// flattened picture of a TIFF. Only the first bytes, the header and a TIFF's directories are
// read, never a picture or a block, so a question about replacing the file comes up at once
// whatever the file holds. Any thread.
struct ZPFileHeader {
  QSize size;                    // empty when the header can't be read
  QByteArray format;             // the reader's name ("jpeg", "tiff"...), empty when unknown
  std::uint64_t layerBytes = 0;  // a TIFF's layers, each byte once

  static ZPFileHeader read(const QString& path);
};
