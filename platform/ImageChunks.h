#pragma once

#include <QString>

#include <cstdint>

class QIODevice;

// What a picture file holds beside its pixels, told by its container's table of chunks (PNG
// chunks, JPEG segments before, between and after the scans, the directories of a TIFF or
// BigTIFF, WebP chunks, the boxes and metadata items of a HEIF or AVIF) without reading what the
// chunks hold. Decoders and metadata readers load text, colour profiles,
// metadata and unknown chunks whole, and some copy them again, so a tiny picture carrying
// hundreds of megabytes of them costs gigabytes of memory and seconds per look. Such a file is
// refused before anything decodes it. The layers an image editor keeps in a TIFF beside the
// flattened picture are not counted while the file really holds them: a layered picture is no
// bomb. Sizes a file declares are never trusted for an allocation of the check's own.
class ImageChunks {
 public:
  // Text, profiles and metadata of one file together: no photo comes near this...
  static constexpr std::int64_t kMetadataBudget = std::int64_t(64) << 20;
  // ...unless its own pixels take more.
  static constexpr std::int64_t kBytesPerPixelAllowed = 4;
  // A PNG's text chunks are copied over and over on their way into the image: a tighter bound.
  static constexpr std::int64_t kTextBudget = std::int64_t(16) << 20;

  // Header: what a reader goes through to learn the picture's size (a PNG's chunks before its
  // pixel data). Whole: everything a decoder reads.
  enum class Extent { Header, Whole };

  // False with *reason set when the file's chunks hold far more than a picture needs. True for
  // a file within the bounds, and for formats it does not know and files too damaged to go
  // through (their decoder says what is wrong). The device must be open and random access; its
  // position is kept.
  static bool check(QIODevice* device, Extent extent, QString* reason);
};
