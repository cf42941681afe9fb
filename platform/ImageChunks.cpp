#include "ImageChunks.h"

#include "HeifItemLocations.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <vector>

namespace {

// A file with more chunks than this is not gone through to its end: what was counted stands.
constexpr int kChunksMaxSteps = 1 << 22;
// The most entries a TIFF directory is read for (a classic one holds at most 65535).
constexpr qint64 kChunksMaxTiffEntries = 0xFFFF;
// A TIFF's directories (pages, Exif, GPS, sub-images) are gone through up to these bounds, far
// beyond any photo's: a file whose directories go on past them is refused, as what they hold
// was not counted.
constexpr std::size_t kChunksMaxTiffDirectories = 4096;
constexpr qint64 kChunksMaxTiffTableBytes = qint64(16) << 20;
constexpr qint64 kChunksMaxTiffSubDirectories = 64;
// An ISO base media file's boxes in one walk, and the largest item table read.
constexpr int kChunksMaxBoxes = 1 << 16;
constexpr qint64 kChunksMaxBoxTable = qint64(4) << 20;
// Counts stop growing here, far above any budget, so no sum of declared sizes overflows.
constexpr std::int64_t kChunksCountCeiling = std::int64_t(1) << 62;

struct ChunksTally {
  std::int64_t metadata = 0;  // every chunk that is not the picture's own data
  std::int64_t text = 0;      // of which text (PNG tEXt, zTXt, iTXt)
  std::int64_t pixels = 0;    // the picture's size, where the header tells it
  // A TIFF's editor blocks left out of the count, by where they start and end: no two overlap.
  std::map<std::uint64_t, std::uint64_t> exempted;
  // The bytes of editor blocks counted as data (named again, or running past the end of the
  // file), the same way: a byte named many times is counted once.
  std::map<std::uint64_t, std::uint64_t> countedBlocks;
  // A TIFF whose directories go on past the walk's bounds: what they hold was not counted.
  bool tiffUnwalked = false;
  // Whether that refuses the file (a metadata reader goes on where the walk stopped; a decoder
  // reads the first page alone).
  bool unwalkedRefuses = false;
  // Where the directories name editor blocks, when asked for.
  std::vector<ImageChunks::TiffBlock>* blocks = nullptr;
  // What a metadata reader goes through, when asked for (chunksNote).
  std::vector<ImageChunks::Stretch>* read = nullptr;
};

// Stretches closer than this are noted as one: the bytes between are read too, and the list of a
// file of many small chunks stays short.
constexpr std::uint64_t kChunksNoteGap = 512;

// Notes [start, end) among the bytes a metadata reader goes through (when they are asked for).
void chunksNote(std::vector<ImageChunks::Stretch>* list, std::uint64_t start, std::uint64_t end) {
  if (!list || end <= start) return;
  std::vector<ImageChunks::Stretch>& read = *list;
  if (!read.empty() && start >= read.back().start && start <= read.back().end + kChunksNoteGap) {
    read.back().end = std::max(read.back().end, end);
    return;
  }
  read.push_back({start, end});
}

// Whether [start, end) overlaps any of the spans (apart, by where they start).
bool chunksOverlaps(const std::map<std::uint64_t, std::uint64_t>& spans, std::uint64_t start, std::uint64_t end) {
  if (end <= start) return false;
  auto after = spans.lower_bound(end);
  return after != spans.begin() && std::prev(after)->second > start;
}

// Adds [start, end) to the spans, merging those it overlaps or touches: how many of its bytes
// were in none of them yet.
std::uint64_t chunksUnite(std::map<std::uint64_t, std::uint64_t>* spans, std::uint64_t start, std::uint64_t end) {
  if (end <= start) return 0;
  std::uint64_t added = end - start, from = start, to = end;
  auto it = spans->upper_bound(start);
  if (it != spans->begin() && std::prev(it)->second >= start) --it;
  while (it != spans->end() && it->first <= end) {
    const std::uint64_t low = std::max(it->first, start), high = std::min(it->second, end);
    if (high > low) added -= high - low;
    from = std::min(from, it->first);
    to = std::max(to, it->second);
    it = spans->erase(it);
  }
  spans->emplace(from, to);
  return added;
}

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

// Adds declared sizes without overflowing, whatever a hostile file declares.
void chunksCount(std::int64_t* total, std::int64_t bytes) {
  *total = std::min(kChunksCountCeiling, *total + std::clamp<std::int64_t>(bytes, 0, kChunksCountCeiling));
}

std::int64_t chunksBudget(const ChunksTally& tally) {
  const std::int64_t pixels = std::min(tally.pixels, kChunksCountCeiling / ImageChunks::kBytesPerPixelAllowed);
  return std::max(ImageChunks::kMetadataBudget, pixels * ImageChunks::kBytesPerPixelAllowed);
}

// Whether what was counted already refuses the file.
bool chunksOver(const ChunksTally& tally) {
  return tally.metadata > chunksBudget(tally) || tally.text > ImageChunks::kTextBudget ||
         (tally.tiffUnwalked && tally.unwalkedRefuses);
}

// PNG: length, type, data, CRC. Only the picture's header, palette and pixel data (and an
// animation's frames) are the picture; every other chunk is loaded beside it.
void chunksPng(QIODevice* device, ImageChunks::Extent extent, ChunksTally* tally) {
  qint64 pos = 8;
  for (int step = 0; step < kChunksMaxSteps; ++step) {
    char head[8];
    if (!chunksReadAt(device, pos, head, 8)) return;
    chunksNote(tally->read, std::uint64_t(pos), std::uint64_t(pos) + 8);
    const std::uint32_t length = chunksBig32(head);
    if (length > 0x7FFFFFFFu) return;  // damaged: the decoder says so
    const char* type = head + 4;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      char size[8];
      if (chunksReadAt(device, pos + 8, size, 8))
        tally->pixels = std::int64_t(std::min<std::uint32_t>(chunksBig32(size), 1u << 31)) *
                        std::int64_t(std::min<std::uint32_t>(chunksBig32(size + 4), 1u << 31));
      chunksNote(tally->read, std::uint64_t(pos) + 8, std::uint64_t(pos) + 8 + length);
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      if (extent == ImageChunks::Extent::Header) return;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      return;
    } else if (std::memcmp(type, "PLTE", 4) != 0 && std::memcmp(type, "fdAT", 4) != 0 &&
               std::memcmp(type, "fcTL", 4) != 0) {
      tally->metadata += length;
      if (std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0)
        tally->text += length;
      chunksNote(tally->read, std::uint64_t(pos) + 8, std::uint64_t(pos) + 8 + length);
    }
    pos += 12 + qint64(length);
  }
}

// The entropy-coded data after a scan header is read this much at a time.
constexpr qint64 kChunksWindow = 1 << 16;

// Reads up to n bytes at pos: how many it read (0 at the end of the file or on a failed read).
qint64 chunksReadSome(QIODevice* device, qint64 pos, char* out, qint64 n) {
  if (pos < 0 || !device->seek(pos)) return 0;
  return std::max<qint64>(device->read(out, n), 0);
}

// Where the marker that ends the entropy-coded data from pos starts (its 0xFF), or -1 at the end
// of the file. Stuffed zeros, restart markers and fill bytes are part of the data. The data is
// read a window at a time, so a scan of any length costs the same memory.
qint64 chunksJpegNextMarker(QIODevice* device, qint64 pos, QByteArray* window) {
  for (;;) {
    const qint64 n = chunksReadSome(device, pos, window->data(), window->size());
    if (n < 2) return -1;
    const auto* w = reinterpret_cast<const uchar*>(window->constData());
    for (qint64 i = 0; i + 1 < n; ++i) {
      const void* ff = std::memchr(w + i, 0xFF, size_t(n - 1 - i));
      if (!ff) break;
      i = static_cast<const uchar*>(ff) - w;
      const uchar next = w[i + 1];
      if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) return pos + i;
    }
    pos += n - 1;  // the window's last byte again: it may start a marker
  }
}

// JPEG: marker segments. Application segments (Exif, XMP, ICC, Photoshop's), comments and markers
// no decoder knows are loaded beside the picture. Reading the size stops at the first scan; a
// decoder goes on through every scan, and a progressive file (or a hostile one) has segments
// between and after them, so a whole read walks the entropy-coded data for them too.
void chunksJpeg(QIODevice* device, ImageChunks::Extent extent, ChunksTally* tally) {
  qint64 pos = 2;
  QByteArray window;
  for (int step = 0; step < kChunksMaxSteps; ++step) {
    char head[4];
    if (!chunksReadAt(device, pos, head, 2)) return;
    if (uchar(head[0]) != 0xFF) return;  // damaged: the decoder says so
    const uchar marker = uchar(head[1]);
    if (marker == 0xFF) {  // fill byte
      chunksNote(tally->read, std::uint64_t(pos), std::uint64_t(pos) + 1);
      pos += 1;
      continue;
    }
    chunksNote(tally->read, std::uint64_t(pos), std::uint64_t(pos) + 2);
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xD9) return;  // the end
    if (marker == 0xDA && extent == ImageChunks::Extent::Header) return;
    if (!chunksReadAt(device, pos + 2, head + 2, 2)) return;
    const std::uint32_t length = chunksBig16(head + 2);
    if (length < 2) return;
    chunksNote(tally->read, std::uint64_t(pos) + 2, std::uint64_t(pos) + 4);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      char size[5];
      if (length >= 7 && chunksReadAt(device, pos + 4, size, 5))
        tally->pixels = std::int64_t(chunksBig16(size + 1)) * std::int64_t(chunksBig16(size + 3));
      chunksNote(tally->read, std::uint64_t(pos) + 4, std::uint64_t(pos) + 2 + length);
    } else if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE || marker < 0xC0 || marker >= 0xF0) {
      tally->metadata += length - 2;
      chunksNote(tally->read, std::uint64_t(pos) + 4, std::uint64_t(pos) + 2 + length);
    }
    pos += 2 + qint64(length);
    if (marker == 0xDA) {
      // The frame came before the scan: once the file is known to be refused, the rest is not read.
      if (chunksOver(*tally)) return;
      if (window.isEmpty()) window.resize(kChunksWindow);
      pos = chunksJpegNextMarker(device, pos, &window);
      if (pos < 0) return;
    }
  }
}

// An editor's block [start, start + bytes) in a file of fileSize bytes. A block the file holds
// whole and that overlaps none left out before is left out of the count. Any other (named again,
// by another directory, by the other tag or overlapping one; or running past the end of the
// file) is counted as any other data, but only as far as the file holds it and each byte once
// however often it is named: what is left out never adds up to more than the file, and a count
// never states more than the file holds.
void chunksEditorBlock(ChunksTally* tally, std::uint64_t start, std::uint64_t bytes, std::uint64_t fileSize) {
  if (start <= fileSize && bytes <= fileSize - start && !chunksOverlaps(tally->exempted, start, start + bytes)) {
    chunksUnite(&tally->exempted, start, start + bytes);
    return;
  }
  const std::uint64_t held = start < fileSize ? std::min(bytes, fileSize - start) : 0;
  chunksCount(&tally->metadata, std::int64_t(chunksUnite(&tally->countedBlocks, start, start + held)));
}

// The byte order of a TIFF, and its numbers read that way.
struct ChunksOrder {
  bool little = true;
  std::uint32_t u16(const char* p) const { return little ? chunksLittle16(p) : chunksBig16(p); }
  std::uint32_t u32(const char* p) const { return little ? chunksLittle32(p) : chunksBig32(p); }
  std::uint64_t u64(const char* p) const {
    const std::uint64_t a = u32(p), b = u32(p + 4);
    return little ? (b << 32 | a) : (a << 32 | b);
  }
};

// The bytes of one value of each TIFF type (an unknown type counts one byte a value, as readers
// take it).
std::int64_t chunksTiffUnit(std::uint32_t type) {
  static constexpr int kTypeBytes[] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 1, 1, 8, 8, 8};
  return type < sizeof kTypeBytes / sizeof kTypeBytes[0] ? kTypeBytes[type] : 1;
}

// A camera's maker note as exiv2 reads it when it knows the camera (by the make, and by the
// header its maker puts before the note's directory): the directory, the directories chained
// after it and those some of its tags name, each entry's value loaded whole wherever its offset
// puts it, and the previews named by a pair of tags (where and how long). Offsets count from the
// start of the file, of the note, or of a TIFF header inside the note.
struct ChunksNoteForm {
  const char* signature;
  qint64 signatureBytes;
  qint64 directory;  // where the directory starts in the note
  int base;          // 0: offsets count from the file's start, 1: from the note's, 2: ten bytes into it
  int order;         // -1: the file's byte order, -2: little-endian, -3: big-endian, else where "II" or "MM" says it
  std::vector<std::uint16_t> directoryTags;  // tags whose value is the offset of a further directory
};

// exiv2 reads no directory of more entries than this, and follows a chain this far here.
constexpr std::uint32_t kChunksNoteMaxEntries = 256;
constexpr int kChunksNoteMaxDirectories = 64;

const std::vector<ChunksNoteForm>& chunksNoteForms() {
  static const std::vector<std::uint16_t> olympus = {0x2010, 0x2020, 0x2030, 0x2031, 0x2040, 0x2050, 0x2100, 0x2200,
                                                     0x2300, 0x2400, 0x2500, 0x2600, 0x2700, 0x2800, 0x2900, 0x3000};
  static const std::vector<ChunksNoteForm> forms = {
      {"Nikon\0\2", 7, -1, 2, 10, {0x0011}},  // a TIFF header ten bytes in says where
      {"Nikon\0\1", 7, 8, 0, -1, {}},
      {"OLYMPUS\0", 8, 12, 1, 8, olympus},
      {"OM SYSTEM\0", 10, 16, 1, 12, olympus},
      {"OLYMP\0", 6, 8, 0, -1, {}},
      {"FUJIFILM", 8, -1, 1, -2, {}},  // the offset of its directory follows the signature
      {"SIGMA\0\0\0", 8, 10, 0, -1, {}},
      {"FOVEON\0\0", 8, 10, 0, -1, {}},
      {"Panasonic\0\0\0", 12, 12, 0, -1, {}},
      {"AOC\0", 4, 6, 0, 4, {}},
      {"PENTAX \0", 8, 10, 1, 8, {}},
      {"SONY DSC \0\0\0", 12, 12, 0, -1, {0xb028}},
      {"SONY CAM \0\0\0", 12, 12, 0, -1, {0xb028}},
      {"QVC\0\0\0", 6, 6, 1, -3, {}},
  };
  return forms;
}

// Counts and notes the directories of a maker note from `first` on, offsets counting from
// `base`. `within`: where the first directory's table must end (a note without a maker's header
// is taken for a directory only when its table fits in it).
void chunksNoteDirectories(QIODevice* device, const ChunksOrder& order, std::uint64_t base, std::uint64_t first,
                           std::uint64_t within, const std::vector<std::uint16_t>& directoryTags,
                           std::vector<ImageChunks::Stretch>* read, ChunksTally* tally) {
  const std::uint64_t fileSize = std::uint64_t(std::max<qint64>(device->size(), 0));
  std::vector<std::uint64_t> pending{first};
  std::set<std::uint64_t> seen;
  for (int step = 0; step < kChunksNoteMaxDirectories && !pending.empty(); ++step) {
    const std::uint64_t directory = pending.back();
    pending.pop_back();
    if (directory >= fileSize || !seen.insert(directory).second) continue;
    char countField[2];
    if (!chunksReadAt(device, qint64(directory), countField, 2)) continue;
    const std::uint32_t count = order.u16(countField);
    const std::uint64_t tableEnd = directory + 2 + 12 * std::uint64_t(count);
    if (count == 0 || count > kChunksNoteMaxEntries || tableEnd > fileSize || (step == 0 && tableEnd > within))
      continue;
    QByteArray table(qsizetype(tableEnd - directory - 2 + 4), '\0');
    const qint64 got = chunksReadSome(device, qint64(directory) + 2, table.data(), table.size());
    if (got < qint64(tableEnd - directory - 2)) continue;
    chunksNote(read, directory, directory + 2 + std::uint64_t(got));
    std::map<std::uint32_t, std::uint64_t> singles;  // the tags of one number, and their numbers
    for (std::uint32_t i = 0; i < count; ++i) {
      const char* e = table.constData() + i * 12;
      const std::uint32_t tag = order.u16(e), type = order.u16(e + 2);
      const std::uint64_t n = order.u32(e + 4);
      const std::uint64_t bytes = n * std::uint64_t(chunksTiffUnit(type));
      const std::uint64_t value = type == 3 ? order.u16(e + 8) : order.u32(e + 8);
      if (n == 1 && (type == 3 || type == 4 || type == 13)) singles[tag] = value;
      if (n == 1 && (type == 4 || type == 13) &&
          std::find(directoryTags.begin(), directoryTags.end(), tag) != directoryTags.end())
        pending.push_back(base + value);
      // A value the file can't hold is not loaded at all.
      if (bytes <= 4 || bytes > fileSize) continue;
      chunksCount(&tally->metadata, std::int64_t(bytes));
      const std::uint64_t at = base + order.u32(e + 8);
      chunksNote(read, at, std::min(at + bytes, fileSize));
    }
    // Previews named by where they start and how long they are.
    static constexpr std::uint32_t kPreviews[][2] = {{0x0201, 0x0202}, {0x0004, 0x0003}, {0x0088, 0x0089}};
    for (const auto& [start, length] : kPreviews) {
      const auto where = singles.find(start), size = singles.find(length);
      if (where == singles.end() || size == singles.end() || size->second > fileSize) continue;
      chunksCount(&tally->metadata, std::int64_t(size->second));
      const std::uint64_t at = base + where->second;
      chunksNote(read, at, std::min(at + size->second, fileSize));
    }
    if (got >= qint64(12 * count + 4))
      if (const std::uint64_t next = order.u32(table.constData() + 12 * count)) pending.push_back(base + next);
  }
}

void chunksMakerNote(QIODevice* device, const ChunksOrder& fileOrder, std::uint64_t note, std::uint64_t bytes,
                     std::vector<ImageChunks::Stretch>* read, ChunksTally* tally) {
  char head[24] = {};
  const qint64 got = chunksReadSome(device, qint64(note), head, std::min<qint64>(qint64(bytes), sizeof head));
  for (const ChunksNoteForm& form : chunksNoteForms()) {
    if (got < form.signatureBytes || std::memcmp(head, form.signature, std::size_t(form.signatureBytes)) != 0) continue;
    ChunksOrder order = fileOrder;
    if (form.order == -2 || form.order == -3) order.little = form.order == -2;
    if (form.order >= 0 && got >= form.order + 2 && head[form.order] == head[form.order + 1] &&
        (head[form.order] == 'I' || head[form.order] == 'M'))
      order.little = head[form.order] == 'I';
    std::uint64_t directory = std::uint64_t(form.directory);
    if (form.directory < 0) {
      if (got < 18) return;
      directory = form.base == 2 ? 10 + std::uint64_t(order.u32(head + 14)) : std::uint64_t(chunksLittle32(head + 8));
    }
    const std::uint64_t base = form.base == 0 ? 0 : form.base == 1 ? note : note + 10;
    chunksNoteDirectories(device, order, base, note + directory, std::uint64_t(1) << 62, form.directoryTags, read,
                          tally);
    return;
  }
  // No maker's header: a directory at the note's start, offsets counting from the file's start
  // (most makers) or from the note's (whose preview is named in a directory under 0x0035).
  const std::uint64_t end = note + bytes;
  chunksNoteDirectories(device, fileOrder, 0, note, end, {}, read, tally);
  chunksNoteDirectories(device, fileOrder, note, note, end, {0x0035}, read, tally);
}

// TIFF and BigTIFF: the directories' entries whose values lie outside the entry, and the entry
// tables themselves. Strips, tiles and the colour map are the picture; every other tag's value
// is loaded when its directory is read. Reading the size reads the first directory; decoders
// read the first page (everything the walk meets is counted all the same); metadata readers go
// through every page, the Exif and GPS directories and the sub-images too, copy the tables of
// strips and tiles, and read a camera's maker note. exiv2 is shown the first page alone
// (ZPMetadataSource): only what its directories name is noted for it.
void chunksTiff(QIODevice* device, ImageChunks::Extent extent, ChunksTally* tally) {
  char head[16];
  if (!chunksReadAt(device, 0, head, 8)) return;
  const ChunksOrder order{head[0] == 'I'};
  const std::uint32_t version = order.u16(head + 2);
  if (version != 42 && version != 43) return;  // not a TIFF: the decoder decides
  const bool big = version == 43;
  const bool metadata = extent == ImageChunks::Extent::Metadata;
  std::uint64_t first = 0;
  if (big) {
    // BigTIFF: 8-byte offsets, counts and entry values.
    if (!chunksReadAt(device, 0, head, 16) || order.u16(head + 4) != 8) return;
    first = order.u64(head + 8);
  } else {
    first = order.u32(head + 4);
  }
  chunksNote(tally->read, 0, big ? 16 : 8);
  const qint64 countBytes = big ? 8 : 2;
  const qint64 entryBytes = big ? 20 : 12;
  const qint64 valueBytes = big ? 8 : 4;
  const qint64 fileSize = device->size();
  // Directories to read, and whether each belongs to the first page (the page itself, and the
  // directories it names or chains on from them).
  std::vector<std::pair<std::uint64_t, bool>> pending{{first, true}};
  std::set<std::uint64_t> seen;
  qint64 tableBytes = 0;
  while (!pending.empty() && seen.size() < kChunksMaxTiffDirectories) {
    const auto [directory, firstPage] = pending.back();
    pending.pop_back();
    // A directory named twice (a loop of pages) is counted once.
    if (directory < 8 || directory > std::uint64_t(1) << 62 || !seen.insert(directory).second) continue;
    char countField[8];
    if (!chunksReadAt(device, qint64(directory), countField, countBytes)) continue;
    const qint64 count =
        qint64(std::min<std::uint64_t>(big ? order.u64(countField) : order.u16(countField), kChunksMaxTiffEntries));
    if (count == 0) continue;
    // The entries, then the next directory's offset; no more than the file still holds is
    // allocated for them, whatever the count says.
    const qint64 wanted = count * entryBytes + valueBytes;
    const qint64 left = fileSize - qint64(directory) - countBytes;
    if (left < count * entryBytes) continue;
    const qint64 table = std::min(wanted, left);
    if (tableBytes + table > kChunksMaxTiffTableBytes) {
      seen.erase(directory);
      pending.push_back({directory, firstPage});
      break;
    }
    tableBytes += table;
    QByteArray entries(table, Qt::Uninitialized);
    const qint64 got = chunksReadSome(device, qint64(directory) + countBytes, entries.data(), table);
    if (got < count * entryBytes) continue;
    chunksCount(&tally->metadata, count * entryBytes);
    // Only the first page is shown to exiv2.
    std::vector<ImageChunks::Stretch>* const noted = firstPage ? tally->read : nullptr;
    chunksNote(noted, directory, directory + std::uint64_t(countBytes + got));
    std::int64_t width = 0, height = 0;
    std::vector<std::uint64_t> children;  // the Exif, GPS and sub-image directories named here
    for (qint64 i = 0; i < count; ++i) {
      const char* e = entries.constData() + i * entryBytes;
      const std::uint32_t tag = order.u16(e);
      const std::uint32_t type = order.u16(e + 2);
      const std::uint64_t n =
          std::min<std::uint64_t>(big ? order.u64(e + 4) : order.u32(e + 4), std::uint64_t(1) << 40);
      const char* value = e + (big ? 12 : 8);
      if (tag == 256 || tag == 257) {
        const std::uint64_t v = type == 3 ? order.u16(value) : big && type == 16 ? order.u64(value) : order.u32(value);
        (tag == 256 ? width : height) = std::int64_t(std::min<std::uint64_t>(v, std::uint64_t(1) << 31));
        continue;
      }
      const std::int64_t unit = chunksTiffUnit(type);
      const std::int64_t bytes = std::int64_t(n) * unit;
      // ExifIFD, GPSInfo, Interoperability: one directory each. SubIFDs: a list of them.
      const bool pointer = tag == 34665 || tag == 34853 || tag == 40965 || tag == 330;
      if (pointer && extent != ImageChunks::Extent::Header && (unit == 4 || unit == 8) && n > 0) {
        const qint64 listed = std::min<qint64>(qint64(n), kChunksMaxTiffSubDirectories);
        char list[8 * kChunksMaxTiffSubDirectories];
        const char* offsets = value;
        if (bytes > valueBytes) {
          const std::uint64_t where = big ? order.u64(value) : order.u32(value);
          offsets = where < std::uint64_t(1) << 62 && chunksReadAt(device, qint64(where), list, listed * unit)
                        ? list
                        : nullptr;
        }
        for (qint64 k = 0; offsets && k < listed; ++k)
          children.push_back(unit == 8 ? order.u64(offsets + k * 8) : order.u32(offsets + k * 4));
      }
      if (bytes <= valueBytes) continue;  // held in the entry itself
      const std::uint64_t where = big ? order.u64(value) : order.u32(value);
      // StripOffsets, StripByteCounts, TileOffsets, TileByteCounts, ColorMap: a decoder takes
      // them for the picture; a metadata reader copies them as any other value.
      if (!metadata && (tag == 273 || tag == 279 || tag == 324 || tag == 325 || tag == 320)) continue;
      // The layers and resources an image editor keeps beside the flattened picture
      // (ImageSourceData, Photoshop) grow with what was drawn, and no decoder needs them: a
      // layered picture of a few megapixels carries hundreds of megabytes of them. The program
      // never loads them (readers get the file without them), so each block the file really
      // holds is left out of the budget, once; a block that claims more than the file holds,
      // or one named again, counts as any other (chunksEditorBlock).
      if (tag == ImageChunks::kTiffLayersTag || tag == ImageChunks::kTiffResourcesTag) {
        if (tally->blocks)
          tally->blocks->push_back({std::uint16_t(tag), directory, std::uint64_t(i), where, std::uint64_t(bytes)});
        chunksEditorBlock(tally, where, std::uint64_t(bytes), std::uint64_t(fileSize));
        continue;
      }
      chunksCount(&tally->metadata, bytes);
      chunksNote(noted, where, std::min(where + std::uint64_t(bytes), std::uint64_t(fileSize)));
      // MakerNote (exiv2 has no reader for BigTIFF).
      if (metadata && tag == 0x927C && !big) chunksMakerNote(device, order, where, std::uint64_t(bytes), noted, tally);
    }
    tally->pixels = std::max(tally->pixels, width * height);
    if (extent == ImageChunks::Extent::Header) return;
    // The first page's own next page is not shown to exiv2; whatever chains on from its other
    // directories is.
    if (got == wanted)
      pending.push_back({big ? order.u64(entries.constData() + count * entryBytes)
                             : order.u32(entries.constData() + count * entryBytes),
                         firstPage && directory != first});
    // A page's own directories come before the next page: however long the chain of pages, the
    // first page's Exif is counted.
    for (auto child = children.rbegin(); child != children.rend(); ++child) pending.push_back({*child, firstPage});
  }
  // Directories the bounds left unread may hold anything: a metadata reader goes on to them.
  for (const auto& [directory, firstPage] : pending)
    if (directory >= 8 && directory < std::uint64_t(fileSize) && !seen.count(directory)) tally->tiffUnwalked = true;
}

// WebP: RIFF chunks. The picture's own (VP8, VP8L, VP8X, ALPH, ANIM, ANMF) against the rest
// (ICCP, EXIF, XMP and unknown ones).
void chunksWebp(QIODevice* device, ChunksTally* tally) {
  qint64 pos = 12;
  for (int step = 0; step < kChunksMaxSteps; ++step) {
    char head[8];
    if (!chunksReadAt(device, pos, head, 8)) return;
    const std::uint32_t length = chunksLittle32(head + 4);
    // Every chunk's header; the start of the picture's own (where its size is) and the rest whole.
    chunksNote(tally->read, std::uint64_t(pos), std::uint64_t(pos) + 8 + std::min<std::uint32_t>(length, 64));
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
      chunksNote(tally->read, std::uint64_t(pos) + 8, std::uint64_t(pos) + 8 + length);
    }
    pos += 8 + qint64(length) + (length & 1);
  }
}

// ISO base media (HEIF, AVIF): boxes of a size, a type and contents. A size of 1 puts a 64-bit
// size after the type; 0 runs to the end of what holds the box.
struct ChunksBox {
  qint64 pos = 0;
  qint64 header = 8;
  std::int64_t size = 0;
  char type[4] = {};
  bool is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
  qint64 body() const { return pos + header; }
  qint64 end() const { return pos + size; }
};

bool chunksBoxAt(QIODevice* device, qint64 pos, qint64 end, ChunksBox* box) {
  char head[16];
  if (pos + 8 > end || !chunksReadAt(device, pos, head, 8)) return false;
  std::uint64_t size = chunksBig32(head);
  box->header = 8;
  if (size == 1) {
    if (!chunksReadAt(device, pos + 8, head + 8, 8)) return false;
    size = std::uint64_t(chunksBig32(head + 8)) << 32 | chunksBig32(head + 12);
    box->header = 16;
  } else if (size == 0) {
    size = std::uint64_t(end - pos);
  }
  if (size < std::uint64_t(box->header) || size > std::uint64_t(kChunksCountCeiling)) return false;
  box->pos = pos;
  box->size = std::int64_t(size);
  std::memcpy(box->type, head + 4, 4);
  return true;
}

// A box's contents, when they are small enough to be a table of items. The size is only what
// the file says: it is weighed against the limit and against what the file still holds before
// anything is allocated for it.
QByteArray chunksBoxBody(QIODevice* device, const ChunksBox& box) {
  const qint64 n = box.size - box.header;
  if (n <= 0 || n > kChunksMaxBoxTable || n > device->size() - box.body()) return {};
  QByteArray body(n, Qt::Uninitialized);
  if (!chunksReadAt(device, box.body(), body.data(), n)) return {};
  return body;
}

// Big-endian fields of 0 to 8 bytes read off a table; once one runs past its end, ok is false.
struct ChunksFields {
  const QByteArray& bytes;
  qint64 at = 0;
  bool ok = true;
  std::uint64_t take(qint64 n) {
    if (at + n > bytes.size()) ok = false;
    if (!ok) return 0;
    std::uint64_t v = 0;
    for (qint64 i = 0; i < n; ++i) v = v << 8 | uchar(bytes[at + i]);
    at += n;
    return v;
  }
};

// Only files that say they are HEIF or AVIF pictures are walked (a video's boxes are not a photo's).
bool chunksBoxBrandsPicture(QIODevice* device, const ChunksBox& ftyp) {
  char brands[256];
  const qint64 n = std::min<qint64>(ftyp.size - ftyp.header, sizeof brands);
  if (n < 8 || !chunksReadAt(device, ftyp.body(), brands, n)) return false;
  static const char* const kPictureBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1",
                                               "msf1", "mif2", "avif", "avis", "avci", "jpeg"};
  for (qint64 at = 0; at + 4 <= n; at += at == 0 ? 8 : 4)  // the major brand, then the compatible ones
    for (const char* brand : kPictureBrands)
      if (std::memcmp(brands + at, brand, 4) == 0) return true;
  return false;
}

// The largest image size among the properties (a grid's size is its whole picture's).
void chunksBoxPixels(QIODevice* device, const ChunksBox& iprp, ChunksTally* tally) {
  ChunksBox ipco, property;
  qint64 pos = iprp.body();
  for (int step = 0; step < kChunksMaxBoxes && chunksBoxAt(device, pos, iprp.end(), &ipco); ++step, pos = ipco.end()) {
    if (!ipco.is("ipco")) continue;
    qint64 at = ipco.body();
    for (int step = 0; step < kChunksMaxBoxes && chunksBoxAt(device, at, ipco.end(), &property); ++step) {
      char size[8];
      if (property.is("ispe") && chunksReadAt(device, property.body() + 4, size, 8))
        tally->pixels =
            std::max(tally->pixels, std::int64_t(std::min<std::uint32_t>(chunksBig32(size), 1u << 31)) *
                                        std::int64_t(std::min<std::uint32_t>(chunksBig32(size + 4), 1u << 31)));
      at = property.end();
    }
    return;
  }
}

// The items whose data is metadata: Exif, and MIME items (XMP). From the item information box.
std::set<std::uint32_t> chunksBoxMetadataItems(const QByteArray& iinf) {
  std::set<std::uint32_t> items;
  ChunksFields f{iinf};
  const std::uint64_t version = f.take(1);
  f.take(3);
  f.take(version == 0 ? 2 : 4);
  while (f.ok && f.at + 8 <= iinf.size()) {
    const qint64 start = f.at;
    const std::uint64_t size = f.take(4);
    const bool infe = f.take(4) == 0x696E6665;  // "infe"
    if (size < 8 || size > std::uint64_t(iinf.size() - start)) break;
    if (infe) {
      const std::uint64_t entryVersion = f.take(1);
      f.take(3);
      if (entryVersion >= 2) {
        const auto id = std::uint32_t(f.take(entryVersion == 2 ? 2 : 4));
        f.take(2);  // protection
        const std::uint64_t type = f.take(4);
        if (f.ok && (type == 0x45786966 || type == 0x6D696D65)) items.insert(id);  // "Exif", "mime"
      }
    }
    f.at = start + qint64(size);
  }
  return items;
}

// The bytes the location box gives the metadata items: a metadata reader loads each whole.
void chunksBoxItemData(const QByteArray& iloc, const std::set<std::uint32_t>& items, qint64 fileSize,
                       ChunksTally* tally) {
  HeifItemLocations::walk(iloc, 0, iloc.size(), [&](const HeifItemLocations::Extent& e) {
    if (!items.count(e.item)) return true;
    std::uint64_t length = e.length;
    // A length of 0 is the rest of the file.
    if (length == 0)
      length = std::uint64_t(std::max<std::int64_t>(
          0, fileSize - std::int64_t(std::min(e.base + e.offset, std::uint64_t(kChunksCountCeiling)))));
    chunksCount(&tally->metadata, std::int64_t(std::min(length, std::uint64_t(kChunksCountCeiling))));
    const std::uint64_t at = std::min(e.base + e.offset, std::uint64_t(fileSize));
    chunksNote(tally->read, at, std::min(at + std::min(length, std::uint64_t(fileSize)), std::uint64_t(fileSize)));
    return true;
  });
}

// The meta box: readers load it whole to learn the picture's items and properties (colour
// profiles among them), except the item data it may hold (idat). A whole read also counts the
// Exif and XMP items, wherever their data lies: a metadata reader loads each whole.
void chunksBoxMeta(QIODevice* device, const ChunksBox& meta, ImageChunks::Extent extent, qint64 fileSize,
                   ChunksTally* tally) {
  chunksCount(&tally->metadata, meta.size);
  QByteArray iinf, iloc;
  ChunksBox child;
  qint64 pos = meta.body() + 4;  // version and flags first
  chunksNote(tally->read, std::uint64_t(meta.pos), std::uint64_t(pos));
  for (int step = 0; step < kChunksMaxBoxes && chunksBoxAt(device, pos, meta.end(), &child); ++step) {
    // Each box whole, but for the item data's.
    chunksNote(tally->read, std::uint64_t(child.pos),
               std::uint64_t(child.is("idat") ? child.body() : std::min(child.end(), meta.end())));
    if (child.is("idat"))
      tally->metadata -= std::max<qint64>(0, std::min(child.end(), meta.end()) - child.body());
    else if (child.is("iinf"))
      iinf = chunksBoxBody(device, child);
    else if (child.is("iloc"))
      iloc = chunksBoxBody(device, child);
    else if (child.is("iprp"))
      chunksBoxPixels(device, child, tally);
    pos = child.end();
  }
  if (extent != ImageChunks::Extent::Header && !iinf.isEmpty() && !iloc.isEmpty())
    chunksBoxItemData(iloc, chunksBoxMetadataItems(iinf), fileSize, tally);
}

// HEIF and AVIF: every top-level box is read but the image data (mdat) and padding.
void chunksBoxes(QIODevice* device, ImageChunks::Extent extent, ChunksTally* tally) {
  const qint64 fileSize = device->size();
  ChunksBox box;
  if (!chunksBoxAt(device, 0, fileSize, &box) || !box.is("ftyp") || !chunksBoxBrandsPicture(device, box)) return;
  qint64 pos = 0;
  for (int step = 0; step < kChunksMaxBoxes && chunksBoxAt(device, pos, fileSize, &box); ++step) {
    chunksNote(tally->read, std::uint64_t(box.pos), std::uint64_t(box.body()));
    if (box.is("meta")) {
      chunksBoxMeta(device, box, extent, fileSize, tally);
    } else if (!box.is("mdat") && !box.is("free") && !box.is("skip") && !box.is("wide")) {
      chunksCount(&tally->metadata, box.size);
      chunksNote(tally->read, std::uint64_t(box.pos), std::uint64_t(std::min<qint64>(box.end(), fileSize)));
    }
    pos = box.end();
  }
}

// The notes in order, joined where they overlap or nearly meet, within the file; a file of a
// format the walk doesn't know is read from its start, as far as a reader needs to tell what it
// is; the first bytes of any file tell readers its format.
void chunksFinishNotes(std::vector<ImageChunks::Stretch>* read, bool known, std::uint64_t fileSize) {
  read->push_back({0, known ? kChunksNoteGap : ImageChunks::kUnknownHead});
  std::sort(read->begin(), read->end(), [](const ImageChunks::Stretch& a, const ImageChunks::Stretch& b) {
    return a.start < b.start || (a.start == b.start && a.end < b.end);
  });
  std::vector<ImageChunks::Stretch> joined;
  for (ImageChunks::Stretch stretch : *read) {
    stretch.end = std::min(stretch.end, fileSize);
    if (stretch.end <= stretch.start) continue;
    if (!joined.empty() && stretch.start <= joined.back().end + kChunksNoteGap)
      joined.back().end = std::max(joined.back().end, stretch.end);
    else
      joined.push_back(stretch);
  }
  *read = std::move(joined);
}

QString chunksMegabytes(std::int64_t bytes) { return QString::number(double(bytes) / (1 << 20), 'f', 0); }

bool chunksIsTiff(QIODevice* device) {
  char magic[4];
  return device->peek(magic, 4) == 4 && (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0 ||
                                         std::memcmp(magic, "II+\0", 4) == 0 || std::memcmp(magic, "MM\0+", 4) == 0);
}

}  // namespace

std::vector<ImageChunks::TiffBlock> ImageChunks::tiffBlocks(QIODevice* device) {
  std::vector<TiffBlock> blocks;
  if (!device || !device->isOpen() || device->isSequential() || !chunksIsTiff(device)) return blocks;
  const qint64 start = device->pos();
  ChunksTally tally;
  tally.blocks = &blocks;
  chunksTiff(device, Extent::Whole, &tally);
  device->seek(start);
  return blocks;
}

bool ImageChunks::check(QIODevice* device, Extent extent, QString* reason, std::vector<Stretch>* read) {
  if (read) read->clear();
  if (!device || !device->isOpen() || device->isSequential()) return true;
  const qint64 start = device->pos();
  char magic[12];
  const qint64 got = device->peek(magic, sizeof magic);
  ChunksTally tally;
  tally.unwalkedRefuses = extent == Extent::Metadata;
  if (extent == Extent::Metadata) tally.read = read;
  bool known = true;
  if (got >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0)
    chunksPng(device, extent, &tally);
  else if (got >= 3 && std::memcmp(magic, "\xFF\xD8\xFF", 3) == 0)
    chunksJpeg(device, extent, &tally);
  else if (chunksIsTiff(device))
    chunksTiff(device, extent, &tally);
  else if (got >= 12 && std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WEBP", 4) == 0)
    chunksWebp(device, &tally);
  else if (got >= 8 && std::memcmp(magic + 4, "ftyp", 4) == 0)
    chunksBoxes(device, extent, &tally);
  else
    known = false;
  device->seek(start);
  if (tally.read) chunksFinishNotes(tally.read, known, std::uint64_t(std::max<qint64>(device->size(), 0)));
  if (!chunksOver(tally)) return true;
  if (read) read->clear();
  const std::int64_t budget = chunksBudget(tally);
  if (reason) {
    if (tally.text > kTextBudget)
      *reason = QStringLiteral(
                    "The image carries %1 MB of text beside its pixels, far more than a picture needs (at most %2 "
                    "MB); it is not read.")
                    .arg(chunksMegabytes(tally.text), chunksMegabytes(kTextBudget));
    else if (tally.metadata <= budget)
      *reason = QStringLiteral(
                    "The image's directories (pages, Exif and the like) go on past %1 of them or %2 MB of their "
                    "tables, far more than a picture needs; it is not read.")
                    .arg(QString::number(kChunksMaxTiffDirectories), chunksMegabytes(kChunksMaxTiffTableBytes));
    else
      *reason = QStringLiteral(
                    "The image carries %1 MB of metadata, colour profiles and other chunks beside its pixels, far "
                    "more than a picture needs (at most %2 MB); it is not read.")
                    .arg(chunksMegabytes(tally.metadata), chunksMegabytes(budget));
  }
  return false;
}
