#include "ImageChunks.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace {

// A file with more chunks than this is not gone through to its end: what was counted stands.
constexpr int kChunksMaxSteps = 1 << 22;
// The largest first TIFF directory: 65535 entries of 12 bytes.
constexpr qint64 kChunksMaxTiffEntries = 0xFFFF;

struct ChunksTally {
  std::int64_t metadata = 0;  // every chunk that is not the picture's own data
  std::int64_t text = 0;      // of which text (PNG tEXt, zTXt, iTXt)
  std::int64_t pixels = 0;    // the picture's size, where the header tells it
};

// Reads exactly n bytes at pos; false at the end of the file or on a failed read.
bool chunksReadAt(QIODevice* device, qint64 pos, char* out, qint64 n) {
  if (pos < 0 || !device->seek(pos)) return false;
  return device->read(out, n) == n;
}

std::uint32_t chunksBig32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) | u[3];
}

std::uint32_t chunksLittle32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t(u[3]) << 24) | (std::uint32_t(u[2]) << 16) | (std::uint32_t(u[1]) << 8) | u[0];
}

std::uint32_t chunksBig16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t(u[0]) << 8) | u[1];
}

std::uint32_t chunksLittle16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t(u[1]) << 8) | u[0];
}

// PNG: length, type, data, CRC. Only the picture's header, palette and pixel data (and an
// animation's frames) are the picture; every other chunk is loaded beside it.
void chunksPng(QIODevice* device, ImageChunks::Extent extent, ChunksTally* tally) {
  qint64 pos = 8;
  for (int step = 0; step < kChunksMaxSteps; ++step) {
    char head[8];
    if (!chunksReadAt(device, pos, head, 8)) return;
    const std::uint32_t length = chunksBig32(head);
    if (length > 0x7FFFFFFFu) return;  // damaged: the decoder says so
    const char* type = head + 4;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      char size[8];
      if (chunksReadAt(device, pos + 8, size, 8))
        tally->pixels = std::int64_t(chunksBig32(size)) * std::int64_t(chunksBig32(size + 4));
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      if (extent == ImageChunks::Extent::Header) return;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      return;
    } else if (std::memcmp(type, "PLTE", 4) != 0 && std::memcmp(type, "fdAT", 4) != 0 &&
               std::memcmp(type, "fcTL", 4) != 0) {
      tally->metadata += length;
      if (std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0)
        tally->text += length;
    }
    pos += 12 + qint64(length);
  }
}

// JPEG: marker segments up to the first scan. Application segments (Exif, XMP, ICC, Photoshop's),
// comments and markers no decoder knows are loaded beside the picture.
void chunksJpeg(QIODevice* device, ChunksTally* tally) {
  qint64 pos = 2;
  for (int step = 0; step < kChunksMaxSteps; ++step) {
    char head[4];
    if (!chunksReadAt(device, pos, head, 2)) return;
    if (uchar(head[0]) != 0xFF) return;  // damaged: the decoder says so
    const uchar marker = uchar(head[1]);
    if (marker == 0xFF) {  // fill byte
      pos += 1;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return;  // the pixels (or the end) follow
    if (!chunksReadAt(device, pos + 2, head + 2, 2)) return;
    const std::uint32_t length = chunksBig16(head + 2);
    if (length < 2) return;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      char size[5];
      if (length >= 7 && chunksReadAt(device, pos + 4, size, 5))
        tally->pixels = std::int64_t(chunksBig16(size + 1)) * std::int64_t(chunksBig16(size + 3));
    } else if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE || marker < 0xC0 || marker >= 0xF0) {
      tally->metadata += length - 2;
    }
    pos += 2 + qint64(length);
  }
}

// TIFF: the first directory's entries whose values lie outside the entry. Strips, tiles and the
// colour map are the picture; every other tag's value is loaded when the directory is read.
void chunksTiff(QIODevice* device, ChunksTally* tally) {
  char head[8];
  if (!chunksReadAt(device, 0, head, 8)) return;
  const bool little = head[0] == 'I';
  auto u16 = [little](const char* p) { return little ? chunksLittle16(p) : chunksBig16(p); };
  auto u32 = [little](const char* p) { return little ? chunksLittle32(p) : chunksBig32(p); };
  if (u16(head + 2) != 42) return;  // BigTIFF and others: the decoder decides
  const qint64 directory = u32(head + 4);
  char countBytes[2];
  if (!chunksReadAt(device, directory, countBytes, 2)) return;
  const qint64 count = std::min<qint64>(u16(countBytes), kChunksMaxTiffEntries);
  QByteArray entries(count * 12, Qt::Uninitialized);
  if (count == 0 || !chunksReadAt(device, directory + 2, entries.data(), entries.size())) return;
  std::int64_t width = 0, height = 0;
  for (qint64 i = 0; i < count; ++i) {
    const char* e = entries.constData() + i * 12;
    const std::uint32_t tag = u16(e);
    const std::uint32_t type = u16(e + 2);
    const std::int64_t n = u32(e + 4);
    if (tag == 256 || tag == 257) {
      const std::int64_t value = type == 3 ? u16(e + 8) : u32(e + 8);
      (tag == 256 ? width : height) = value;
      continue;
    }
    static constexpr int kTypeBytes[] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 1, 1, 8, 8, 8};
    const std::int64_t unit = type < sizeof kTypeBytes / sizeof kTypeBytes[0] ? kTypeBytes[type] : 1;
    const std::int64_t bytes = n * unit;
    if (bytes <= 4) continue;  // held in the entry itself
    // StripOffsets, StripByteCounts, TileOffsets, TileByteCounts, ColorMap.
    if (tag == 273 || tag == 279 || tag == 324 || tag == 325 || tag == 320) continue;
    tally->metadata += bytes;
  }
  tally->pixels = width * height;
}

// WebP: RIFF chunks. The picture's own (VP8, VP8L, VP8X, ALPH, ANIM, ANMF) against the rest
// (ICCP, EXIF, XMP and unknown ones).
void chunksWebp(QIODevice* device, ChunksTally* tally) {
  qint64 pos = 12;
  for (int step = 0; step < kChunksMaxSteps; ++step) {
    char head[8];
    if (!chunksReadAt(device, pos, head, 8)) return;
    const std::uint32_t length = chunksLittle32(head + 4);
    if (std::memcmp(head, "VP8X", 4) == 0) {
      char canvas[10];
      if (length >= 10 && chunksReadAt(device, pos + 8, canvas, 10)) {
        const auto* u = reinterpret_cast<const unsigned char*>(canvas);
        const std::int64_t w = 1 + (std::int64_t(u[4]) | (std::int64_t(u[5]) << 8) | (std::int64_t(u[6]) << 16));
        const std::int64_t h = 1 + (std::int64_t(u[7]) | (std::int64_t(u[8]) << 8) | (std::int64_t(u[9]) << 16));
        tally->pixels = w * h;
      }
    } else if (std::memcmp(head, "VP8 ", 4) != 0 && std::memcmp(head, "VP8L", 4) != 0 &&
               std::memcmp(head, "ALPH", 4) != 0 && std::memcmp(head, "ANIM", 4) != 0 &&
               std::memcmp(head, "ANMF", 4) != 0) {
      tally->metadata += length;
    }
    pos += 8 + qint64(length) + (length & 1);
  }
}

QString chunksMegabytes(std::int64_t bytes) { return QString::number(double(bytes) / (1 << 20), 'f', 0); }

}  // namespace

bool ImageChunks::check(QIODevice* device, Extent extent, QString* reason) {
  if (!device || !device->isOpen() || device->isSequential()) return true;
  const qint64 start = device->pos();
  char magic[12];
  const qint64 got = device->peek(magic, sizeof magic);
  ChunksTally tally;
  if (got >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0)
    chunksPng(device, extent, &tally);
  else if (got >= 3 && std::memcmp(magic, "\xFF\xD8\xFF", 3) == 0)
    chunksJpeg(device, &tally);
  else if (got >= 4 && (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0))
    chunksTiff(device, &tally);
  else if (got >= 12 && std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WEBP", 4) == 0)
    chunksWebp(device, &tally);
  device->seek(start);
  const std::int64_t budget = std::max(kMetadataBudget, tally.pixels * kBytesPerPixelAllowed);
  if (tally.metadata <= budget && tally.text <= kTextBudget) return true;
  if (reason) {
    if (tally.text > kTextBudget)
      *reason = QStringLiteral(
                    "The image carries %1 MB of text beside its pixels, far more than a picture needs (at most %2 "
                    "MB); it is not read.")
                    .arg(chunksMegabytes(tally.text), chunksMegabytes(kTextBudget));
    else
      *reason = QStringLiteral(
                    "The image carries %1 MB of metadata, colour profiles and other chunks beside its pixels, far "
                    "more than a picture needs (at most %2 MB); it is not read.")
                    .arg(chunksMegabytes(tally.metadata), chunksMegabytes(budget));
  }
  return false;
}
