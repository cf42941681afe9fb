#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class QIODevice;

// What a picture file holds beside its pixels, told by its container's table of chunks (PNG
// chunks, JPEG segments before, between and after the scans, the directories of a TIFF or
// BigTIFF, WebP chunks, the boxes and metadata items of a HEIF or AVIF) without reading what the
// chunks hold. Decoders and metadata readers load text, colour profiles,
// metadata and unknown chunks whole, and some copy them again, so a tiny picture carrying
// hundreds of megabytes of them costs gigabytes of memory and seconds per look. Such a file is
// refused before anything decodes it. The layers an image editor keeps in a TIFF beside the
// flattened picture are not counted while the file really holds them, each block once: a
// layered picture is no bomb, as the program never loads them (TiffWithoutLayers); a block named
// again or running past the end of the file counts as other data, but only the bytes the file
// holds, each once, so a refusal never states more than the file holds. Sizes a file declares
// are never trusted for an allocation of the check's own.
class ImageChunks {
 public:
  // Text, profiles and metadata of one file together: no photo comes near this...
  static constexpr std::int64_t kMetadataBudget = std::int64_t(64) << 20;
  // ...unless its own pixels take more.
  static constexpr std::int64_t kBytesPerPixelAllowed = 4;
  // A PNG's text chunks are copied over and over on their way into the image: a tighter bound.
  static constexpr std::int64_t kTextBudget = std::int64_t(16) << 20;

  // Header: what a reader goes through to learn the picture's size (a PNG's chunks before its
  // pixel data). Whole: everything a decoder reads (a TIFF's decoder reads its first page; what
  // the walk meets of further pages is counted too, but directories past its bounds don't refuse
  // the file). Metadata: everything a metadata reader (exiv2) loads: of a TIFF, also the tables
  // of its strips and tiles, which exiv2 copies, and the entries of a camera's maker note,
  // wherever in the file they lie; a TIFF whose directories go on past the walk's bounds is
  // refused, as what they hold was not counted.
  enum class Extent { Header, Whole, Metadata };

  // The bytes [start, end) of a file.
  struct Stretch {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
  };
  // Read whole from the start of a file the walk doesn't know: enough for any reader to tell
  // its format and size from its header.
  static constexpr std::uint64_t kUnknownHead = 64 << 10;

  // The tags under which an image editor keeps its layers (ImageSourceData) and its resources
  // (Photoshop) in a TIFF, beside the flattened picture that every reader shows.
  static constexpr std::uint16_t kTiffLayersTag = 37724;
  static constexpr std::uint16_t kTiffResourcesTag = 34377;

  // One naming of such a block: the directory (its file offset) and the index of its entry
  // there, and the block as the entry describes it.
  struct TiffBlock {
    std::uint16_t tag = 0;
    std::uint64_t directory = 0;
    std::uint64_t entry = 0;
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
  };

  // Every entry of a TIFF's directories (pages, Exif, GPS, sub-images) that names an editor's
  // block held outside the entry, without reading any block; empty for other files. The device
  // must be open and random access; its position is kept.
  static std::vector<TiffBlock> tiffBlocks(QIODevice* device);

  // False with *reason set when the file's chunks hold far more than a picture needs. True for
  // a file within the bounds, and for formats it does not know and files too damaged to go
  // through (their decoder says what is wrong). The device must be open and random access; its
  // position is kept.
  //
  // With Extent::Metadata, *read (when given) gets the stretches a metadata reader goes through
  // of a file that is not refused, sorted and apart: the headers and tables the walk read and
  // the metadata it counted (of a TIFF, what its first page's directories name, the editor's
  // blocks left out); the picture's own data is not among them, so they come to about what was
  // counted against the budget. Of a format the walk doesn't know, the first kUnknownHead bytes.
  static bool check(QIODevice* device, Extent extent, QString* reason, std::vector<Stretch>* read = nullptr);
};
