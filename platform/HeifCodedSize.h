#pragma once

#include <QByteArray>
#include <QSize>

#include <functional>

class QIODevice;

// The size of the picture a HEIF file's primary image really codes, read without decoding it:
// for an HEVC item, the picture size of the sequence parameter set in its configuration box
// (hvcC), less its conformance window; for a grid of tiles, the size its grid data gives the
// whole. This is the size a decoder hands over, whatever the image's spatial extent property
// (ispe) claims; a file whose ispe is larger than its picture would otherwise be measured on a
// size it hasn't.
//
// Everything is read from outside data: each size a box declares is checked against the box
// holding it and against the file before it is used, the meta box is read only when it is small
// enough to be one, and every table walk is bounded.
class HeifCodedSize {
 public:
  // Boxes of a meta box larger than this are not read (a real one holds a few kilobytes).
  static constexpr qint64 kMaxMetaBox = 16 << 20;

  // How the primary image's properties change the coded picture on its way out of the decoder:
  // how many quarter turns its rotation (irot) gives it, and whether a clean aperture (clap)
  // cuts it. The image's spatial extent (ispe) plays no part: a decoder hands the coded picture
  // over whatever that claims.
  struct Layout {
    int quarterTurns = 0;  // 0 to 3, anticlockwise
    bool clipped = false;
  };
  // False when the primary image is neither an HEVC picture nor a grid (AV1, JPEG...) or what
  // gives its size can't be read; *size is then left alone. The device's position is kept.
  // `layout`, when given, gets the primary image's properties that change the picture's shape.
  static bool read(QIODevice* device, QSize* size, Layout* layout = nullptr);
  // Bytes of the file (at most `length` from `at`), for item data that lies outside the meta box.
  using FileBytes = std::function<QByteArray(qint64 at, qint64 length)>;
  // The same on the bytes of the meta box's body (after its version and flags); a grid's data
  // that lies in the file comes through fileBytes (none: such a grid is not read).
  static bool readMeta(const QByteArray& meta, QSize* size, const FileBytes& fileBytes = {}, Layout* layout = nullptr);
  // The picture size, conformance window taken off, of an HEVC sequence parameter set NAL unit
  // (with its two-byte header and its emulation prevention bytes).
  static bool spsPictureSize(const QByteArray& nal, QSize* size);
};
