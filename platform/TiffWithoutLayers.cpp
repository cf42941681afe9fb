/*
 * Shows a TIFF as a read-only device that leaves out the directory entries ImageChunks::tiffBlocks
 * names. patches() rereads each such directory and builds a replacement for it, with those entries
 * dropped and its count lowered. readData() reads the source and lays the replacements over what
 * it read. open() builds the view, refuses it when the patched bytes still name a block, and
 * restores the source's position either way. extents() merges the blocks' byte ranges, clipped to
 * the file, to total the hidden bytes.
 */
#include "TiffWithoutLayers.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace {

// The byte order and field widths of a TIFF (classic or BigTIFF), from its header.
struct TiffLayout {
  bool little = true;
  bool big = false;
  // Classic TIFF uses a 2-byte entry count, 12-byte entries and a 4-byte next-directory offset;
  // BigTIFF uses 8, 20 and 8.
  qint64 countBytes() const { return big ? 8 : 2; }
  qint64 entryBytes() const { return big ? 20 : 12; }
  qint64 nextBytes() const { return big ? 8 : 4; }
  // Byte i counts 8*i bits in little order, and the last byte does in big order; bytes 2A 00 read
  // little give 42.
  std::uint64_t get(const char* p, int n) const {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t(uchar(p[little ? i : n - 1 - i])) << (8 * i);
    return v;
  }
  void put(char* p, std::uint64_t v, int n) const {
    for (int i = 0; i < n; ++i) p[little ? i : n - 1 - i] = char(v >> (8 * i) & 0xFF);
  }
};

bool tiffLayoutRead(QIODevice* device, TiffLayout* layout) {
  char head[4];
  if (!device->seek(0) || device->read(head, 4) != 4) return false;
  // Any first byte other than 'I' is taken as big-endian; versions other than 42 (classic) or 43
  // (BigTIFF) are refused.
  layout->little = head[0] == 'I';
  const std::uint64_t version = layout->get(head + 2, 2);
  layout->big = version == 43;
  return version == 42 || version == 43;
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint64_t>> TiffWithoutLayers::extents(
    const std::vector<ImageChunks::TiffBlock>& blocks, std::uint64_t fileSize) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> named;
  for (const ImageChunks::TiffBlock& block : blocks) {
    // Clipping the start and the length to fileSize keeps end inside the file and keeps
    // offset+bytes from overflowing: offset 90, bytes 50, size 100 gives [90,100).
    const std::uint64_t start = std::min(block.offset, fileSize);
    named.emplace_back(start, start + std::min(block.bytes, fileSize - start));
  }
  std::sort(named.begin(), named.end());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
  for (const auto& [start, end] : named) {
    // Empty ranges are dropped, and touching or overlapping ones are joined: [0,10), [10,15),
    // [12,20) become [0,20).
    if (end <= start) continue;
    if (!merged.empty() && start <= merged.back().second)
      merged.back().second = std::max(merged.back().second, end);
    else
      merged.emplace_back(start, end);
  }
  return merged;
}

QString TiffWithoutLayers::refusal(const QString& why) {
  return QStringLiteral(
             "The image keeps an image editor's layers beside its picture in a way they can't be left out of "
             "its reading (%1); it is not read.")
      .arg(why);
}

bool TiffWithoutLayers::patches(QIODevice* source, const std::vector<ImageChunks::TiffBlock>& blocks,
                                std::vector<Patch>* out, QString* reason) {
  out->clear();
  const auto fail = [reason](const QString& why) {
    if (reason) *reason = refusal(why);
    return false;
  };
  TiffLayout layout;
  if (!tiffLayoutRead(source, &layout)) return fail(QStringLiteral("its header can't be read again"));
  // The map orders directories by offset, so the overlap check at the end need only compare
  // neighbours; the set folds repeated entries into one.
  std::map<std::uint64_t, std::set<std::uint64_t>> dropped;  // directory -> entries left out
  for (const ImageChunks::TiffBlock& block : blocks) dropped[block.directory].insert(block.entry);
  for (const auto& [directory, entries] : dropped) {
    char countField[8];
    if (!source->seek(qint64(directory)) || source->read(countField, layout.countBytes()) != layout.countBytes())
      return fail(QStringLiteral("a directory can't be read again"));
    const std::uint64_t count = layout.get(countField, int(layout.countBytes()));
    // Bounds the table allocated below; a classic count can't go past this anyway.
    if (count > 0xFFFF) return fail(QStringLiteral("a directory holds too many entries"));
    const qint64 tableBytes = qint64(count) * layout.entryBytes();
    // The read also asks for the next-directory offset after the entries, which may be partly
    // missing.
    QByteArray table(tableBytes + layout.nextBytes(), Qt::Uninitialized);
    const qint64 got = source->read(table.data(), table.size());
    if (got < tableBytes) return fail(QStringLiteral("a directory can't be read again"));
    table.truncate(got);  // the next directory's offset may be cut off by the file's end
    Patch patch;
    patch.at = qint64(directory);
    // Example: a directory of 5 entries with entry 2 left out gets four entries packed from the
    // front, a count of 4, then the next offset, and 12 zero bytes at the end.
    patch.bytes = QByteArray(layout.countBytes() + got, '\0');
    char* to = patch.bytes.data() + layout.countBytes();
    std::uint64_t kept = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      if (entries.count(i)) continue;
      std::memcpy(to, table.constData() + qint64(i) * layout.entryBytes(), std::size_t(layout.entryBytes()));
      to += layout.entryBytes();
      ++kept;
    }
    layout.put(patch.bytes.data(), kept, int(layout.countBytes()));
    // The next directory's offset follows the entries kept; what the left-out entries took stays
    // zero, where no reader looks.
    std::memcpy(to, table.constData() + tableBytes, std::size_t(got - tableBytes));
    out->push_back(std::move(patch));
  }
  // readData applies each patch independently, so overlapping patches would overwrite one another.
  for (std::size_t i = 1; i < out->size(); ++i)
    if ((*out)[i - 1].at + (*out)[i - 1].bytes.size() > (*out)[i].at)
      return fail(QStringLiteral("its directories overlap"));
  return true;
}

TiffWithoutLayers::TiffWithoutLayers(QIODevice* source, std::vector<Patch> patches, const QString& name)
    : m_source(source), m_patches(std::move(patches)), m_name(name) {
  // Unbuffered, so each read reaches readData and is patched at the view's own position.
  QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

std::unique_ptr<TiffWithoutLayers> TiffWithoutLayers::open(QIODevice* source, const QString& name, QString* reason) {
  const std::vector<ImageChunks::TiffBlock> blocks = ImageChunks::tiffBlocks(source);
  if (blocks.empty()) return nullptr;
  const qint64 start = source->pos();
  std::vector<Patch> patches;
  std::unique_ptr<TiffWithoutLayers> view;
  if (TiffWithoutLayers::patches(source, blocks, &patches, reason)) {
    view = std::make_unique<TiffWithoutLayers>(source, std::move(patches), name);
    for (const auto& [from, to] : extents(blocks, std::uint64_t(std::max<qint64>(source->size(), 0))))
      view->m_hiddenBytes += to - from;
    // What a reader will see names no block any more, or the file is not read at all.
    if (!ImageChunks::tiffBlocks(view.get()).empty()) {
      view.reset();
      if (reason) *reason = refusal(QStringLiteral("its directories name them again"));
    }
  }
  // The source goes back to where it was whether the view is made or refused.
  source->seek(start);
  return view;
}

// Patches replace bytes in place, so the size is the source's.
qint64 TiffWithoutLayers::size() const { return m_source->size(); }

qint64 TiffWithoutLayers::readData(char* data, qint64 maxSize) {
  const qint64 at = pos();
  if (maxSize <= 0 || at >= size()) return 0;
  if (!m_source->seek(at)) return -1;
  const qint64 got = m_source->read(data, std::min(maxSize, size() - at));
  if (got <= 0) return got;
  // Copies the part of each patch that overlaps the bytes read: at 100, got 50, a patch at 120 of
  // 40 bytes copies 30 bytes to data+20.
  for (const Patch& patch : m_patches) {
    const qint64 from = std::max(at, patch.at);
    const qint64 to = std::min(at + got, patch.at + qint64(patch.bytes.size()));
    if (from < to) std::memcpy(data + (from - at), patch.bytes.constData() + (from - patch.at), std::size_t(to - from));
  }
  return got;
}
