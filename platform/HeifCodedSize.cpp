#include "HeifCodedSize.h"

#include "HeifItemLocations.h"

#include <QIODevice>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {
namespace ZV_UNITY_ID {

// No walk goes on past this many boxes, entries or units, whatever a file declares.
constexpr int kMaxSteps = 4096;

// A box inside bytes already read: its type and body. `end` is where the next box starts.
struct Box {
  char type[4] = {};
  qint64 body = 0;
  qint64 end = 0;
  bool is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
};

std::uint64_t big(const char* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | std::uint8_t(p[i]);
  return v;
}

// The box at `pos` within [pos, limit) of the bytes; a size of 1 puts a 64-bit size after the
// type, 0 runs to the limit. Nothing when the header or the declared size doesn't fit.
std::optional<Box> boxAt(const QByteArray& bytes, qint64 pos, qint64 limit) {
  if (pos < 0 || pos + 8 > limit || limit > bytes.size()) return std::nullopt;
  const char* p = bytes.constData() + pos;
  std::uint64_t size = big(p, 4);
  qint64 header = 8;
  if (size == 1) {
    if (pos + 16 > limit) return std::nullopt;
    size = big(p + 8, 8);
    header = 16;
  } else if (size == 0) {
    size = std::uint64_t(limit - pos);
  }
  if (size < std::uint64_t(header) || size > std::uint64_t(limit - pos)) return std::nullopt;
  Box box;
  std::memcpy(box.type, p + 4, 4);
  box.body = pos + header;
  box.end = pos + qint64(size);
  return box;
}

// Big-endian fields read off a stretch of bytes; once one runs past its end, ok is false.
struct Fields {
  const QByteArray& bytes;
  qint64 at = 0;
  qint64 end = 0;
  bool ok = true;
  std::uint64_t take(int n) {
    if (n < 0 || at + n > end) ok = false;
    if (!ok) return 0;
    const std::uint64_t v = big(bytes.constData() + at, n);
    at += n;
    return v;
  }
};

// Bits of a NAL unit's payload, its emulation prevention bytes (0x03 after two zero bytes)
// already taken out.
struct Bits {
  std::vector<std::uint8_t> rbsp;
  std::size_t bit = 0;
  bool ok = true;
  std::uint32_t take(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (bit >= rbsp.size() * 8) {
        ok = false;
        return 0;
      }
      v = v << 1 | ((rbsp[bit / 8] >> (7 - bit % 8)) & 1u);
      ++bit;
    }
    return v;
  }
  void skip(std::size_t n) {
    if (bit + n > rbsp.size() * 8) ok = false;
    bit += n;
  }
  // An unsigned Exp-Golomb number; a code longer than 31 leading zeros is no number of a size.
  std::uint32_t golomb() {
    int zeros = 0;
    while (ok && take(1) == 0)
      if (++zeros > 31) ok = false;
    if (!ok) return 0;
    return std::uint32_t((std::uint64_t(1) << zeros) - 1 + take(zeros));
  }
};

// The item's properties, in their order in the container (1-based in the associations).
std::vector<Box> properties(const QByteArray& meta, const Box& iprp) {
  std::vector<Box> found;
  qint64 pos = iprp.body;
  for (int step = 0; step < kMaxSteps; ++step) {
    const std::optional<Box> child = boxAt(meta, pos, iprp.end);
    if (!child) break;
    if (child->is("ipco")) {
      qint64 at = child->body;
      for (int n = 0; n < kMaxSteps; ++n) {
        const std::optional<Box> property = boxAt(meta, at, child->end);
        if (!property) break;
        found.push_back(*property);
        at = property->end;
      }
      return found;
    }
    pos = child->end;
  }
  return found;
}

// The property indexes associated with the item, from every association box of the container.
std::vector<std::uint32_t> associations(const QByteArray& meta, const Box& iprp, std::uint32_t item) {
  std::vector<std::uint32_t> indexes;
  qint64 pos = iprp.body;
  for (int step = 0; step < kMaxSteps; ++step) {
    const std::optional<Box> child = boxAt(meta, pos, iprp.end);
    if (!child) break;
    pos = child->end;
    if (!child->is("ipma")) continue;
    Fields f{meta, child->body, child->end};
    const std::uint64_t version = f.take(1);
    const std::uint64_t flags = f.take(3);
    const std::uint64_t entries = f.take(4);
    for (std::uint64_t e = 0; f.ok && e < entries && e < std::uint64_t(kMaxSteps); ++e) {
      const auto id = std::uint32_t(f.take(version < 1 ? 2 : 4));
      const std::uint64_t count = f.take(1);
      for (std::uint64_t a = 0; f.ok && a < count; ++a) {
        const std::uint64_t value = f.take((flags & 1) ? 2 : 1);
        const std::uint32_t index = std::uint32_t(value & ((flags & 1) ? 0x7FFF : 0x7F));
        if (f.ok && id == item && index > 0) indexes.push_back(index);
      }
    }
  }
  return indexes;
}

// The item type the item information box gives the item ("hvc1", "grid", "av01"...), or 0.
std::uint32_t itemType(const QByteArray& meta, const Box& iinf, std::uint32_t item) {
  Fields f{meta, iinf.body, iinf.end};
  const std::uint64_t version = f.take(1);
  f.take(3);
  f.take(version == 0 ? 2 : 4);  // the entry count: the boxes that follow say it again
  qint64 pos = f.at;
  for (int step = 0; f.ok && step < kMaxSteps; ++step) {
    const std::optional<Box> entry = boxAt(meta, pos, iinf.end);
    if (!entry) break;
    pos = entry->end;
    if (!entry->is("infe")) continue;
    Fields e{meta, entry->body, entry->end};
    const std::uint64_t entryVersion = e.take(1);
    e.take(3);
    if (entryVersion < 2) continue;  // no item type in these
    const auto id = std::uint32_t(e.take(entryVersion == 2 ? 2 : 4));
    e.take(2);  // protection
    const auto type = std::uint32_t(e.take(4));
    if (e.ok && id == item) return type;
  }
  return 0;
}

// The first sequence parameter set NAL unit of an HEVC configuration box.
QByteArray hvccSps(const QByteArray& meta, const Box& hvcC) {
  Fields f{meta, hvcC.body, hvcC.end};
  f.at += 22;  // the profile, level, chroma and frame rate fields before the arrays
  const std::uint64_t arrays = f.take(1);
  for (std::uint64_t a = 0; f.ok && a < arrays; ++a) {
    const std::uint64_t type = f.take(1) & 0x3F;
    const std::uint64_t units = f.take(2);
    for (std::uint64_t u = 0; f.ok && u < units; ++u) {
      const auto length = qint64(f.take(2));
      if (!f.ok || f.at + length > f.end) return {};
      if (type == 33) return meta.mid(f.at, length);  // SPS_NUT
      f.at += length;
    }
  }
  return {};
}

// The first bytes (at most `most`) of the item's data, by the location box: from the meta box's
// own item data (idat) or, through fileBytes, from the file.
QByteArray itemData(const QByteArray& meta, const Box& iloc, const std::optional<Box>& idat, std::uint32_t item,
                    qint64 most, const HeifCodedSize::FileBytes& fileBytes) {
  QByteArray data;
  HeifItemLocations::walk(meta, iloc.body, iloc.end, [&](const HeifItemLocations::Extent& e) {
    if (e.item != item || e.number != 0) return true;
    if (e.base > std::uint64_t(1) << 62 || e.offset > std::uint64_t(1) << 62) return false;
    const auto at = qint64(e.base + e.offset);
    // A length of 0 is the rest of what holds the data; only the first bytes are wanted.
    const qint64 wanted = e.length == 0 || e.length > std::uint64_t(most) ? most : qint64(e.length);
    if (e.method == 1 && idat && at <= idat->end - idat->body)
      data = meta.mid(idat->body + at, std::min(wanted, idat->end - idat->body - at));
    else if (e.method == 0 && fileBytes)
      data = fileBytes(at, wanted);
    return false;
  });
  return data;
}

// The picture size a grid item's data gives: the size of the whole picture its tiles make.
bool gridSize(const QByteArray& grid, QSize* size) {
  Fields f{grid, 0, grid.size()};
  if (f.take(1) != 0) return false;  // the only version there is
  const std::uint64_t flags = f.take(1);
  f.take(2);  // rows and columns, less one each
  const std::uint64_t width = f.take((flags & 1) ? 4 : 2);
  const std::uint64_t height = f.take((flags & 1) ? 4 : 2);
  if (!f.ok || width == 0 || height == 0 || width > (1u << 30) || height > (1u << 30)) return false;
  *size = QSize(int(width), int(height));
  return true;
}

}  // namespace ZV_UNITY_ID
}  // namespace

bool HeifCodedSize::spsPictureSize(const QByteArray& nal, QSize* size) {
  using ZV_UNITY_ID::Bits;
  if (nal.size() < 3 || ((std::uint8_t(nal[0]) >> 1) & 0x3F) != 33) return false;
  Bits b;
  b.rbsp.reserve(std::size_t(nal.size()));
  int zeros = 0;
  for (qsizetype i = 2; i < nal.size(); ++i) {
    const auto byte = std::uint8_t(nal[i]);
    if (zeros >= 2 && byte == 3) {
      zeros = 0;
      continue;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    b.rbsp.push_back(byte);
  }
  b.take(4);  // video parameter set id
  const std::uint32_t subLayers = b.take(3);
  b.take(1);  // temporal id nesting
  // profile_tier_level: the general profile and level, then what each sub-layer has.
  b.skip(88);
  b.take(8);
  bool profilePresent[8] = {}, levelPresent[8] = {};
  for (std::uint32_t i = 0; i < subLayers && i < 8; ++i) {
    profilePresent[i] = b.take(1);
    levelPresent[i] = b.take(1);
  }
  if (subLayers > 0)
    for (std::uint32_t i = subLayers; i < 8; ++i) b.take(2);
  for (std::uint32_t i = 0; i < subLayers && i < 8; ++i) {
    if (profilePresent[i]) b.skip(88);
    if (levelPresent[i]) b.skip(8);
  }
  b.golomb();  // sequence parameter set id
  const std::uint32_t chroma = b.golomb();
  bool separatePlanes = false;
  if (chroma == 3) separatePlanes = b.take(1);
  const std::uint32_t width = b.golomb();
  const std::uint32_t height = b.golomb();
  std::uint64_t left = 0, right = 0, top = 0, bottom = 0;
  if (b.take(1)) {
    left = b.golomb();
    right = b.golomb();
    top = b.golomb();
    bottom = b.golomb();
  }
  if (!b.ok || chroma > 3 || width == 0 || height == 0 || width > (1u << 30) || height > (1u << 30)) return false;
  // The window is counted in chroma samples.
  const std::uint64_t subWidth = (!separatePlanes && (chroma == 1 || chroma == 2)) ? 2 : 1;
  const std::uint64_t subHeight = (!separatePlanes && chroma == 1) ? 2 : 1;
  const std::uint64_t cutWidth = subWidth * (left + right), cutHeight = subHeight * (top + bottom);
  if (cutWidth >= width || cutHeight >= height) return false;
  *size = QSize(int(width - cutWidth), int(height - cutHeight));
  return true;
}

bool HeifCodedSize::readMeta(const QByteArray& meta, QSize* size, const FileBytes& fileBytes, Layout* layout) {
  using namespace ZV_UNITY_ID;
  std::optional<Box> pitm, iinf, iprp, iloc, idat;
  qint64 pos = 0;
  for (int step = 0; step < kMaxSteps; ++step) {
    const std::optional<Box> child = boxAt(meta, pos, meta.size());
    if (!child) break;
    for (auto [type, box] :
         {std::pair{"pitm", &pitm}, {"iinf", &iinf}, {"iprp", &iprp}, {"iloc", &iloc}, {"idat", &idat}})
      if (child->is(type) && !*box) *box = child;
    pos = child->end;
  }
  if (!pitm || !iinf) return false;
  Fields f{meta, pitm->body, pitm->end};
  const std::uint64_t version = f.take(1);
  f.take(3);
  const auto primary = std::uint32_t(f.take(version == 0 ? 2 : 4));
  if (!f.ok) return false;
  const std::uint32_t type = itemType(meta, *iinf, primary);
  const std::vector<Box> all = iprp ? properties(meta, *iprp) : std::vector<Box>();
  const std::vector<std::uint32_t> associated =
      iprp ? associations(meta, *iprp, primary) : std::vector<std::uint32_t>();
  if (layout) {
    *layout = Layout();
    for (const std::uint32_t index : associated) {
      if (index > all.size()) continue;
      const Box& property = all[index - 1];
      if (property.is("irot") && property.body < property.end)
        layout->quarterTurns = int(uchar(meta.at(property.body)) & 3);
      else if (property.is("clap"))
        layout->clipped = true;
    }
  }
  // A grid's picture is as large as its data says, whatever its tiles are.
  if (type == 0x67726964)  // "grid"
    return iloc && gridSize(itemData(meta, *iloc, idat, primary, 12, fileBytes), size);
  if (type != 0x68766331 || !iprp) return false;  // "hvc1"
  for (const std::uint32_t index : associated) {
    if (index > all.size() || !all[index - 1].is("hvcC")) continue;
    const QByteArray sps = hvccSps(meta, all[index - 1]);
    return !sps.isEmpty() && spsPictureSize(sps, size);
  }
  return false;
}

bool HeifCodedSize::read(QIODevice* device, QSize* size, Layout* layout) {
  if (!device || !device->isReadable() || device->isSequential()) return false;
  const qint64 kept = device->pos();
  const qint64 fileSize = device->size();
  bool found = false;
  qint64 pos = 0;
  for (int step = 0; step < ZV_UNITY_ID::kMaxSteps && pos + 8 <= fileSize; ++step) {
    char head[16];
    if (!device->seek(pos) || device->read(head, 8) != 8) break;
    std::uint64_t boxSize = ZV_UNITY_ID::big(head, 4);
    qint64 header = 8;
    if (boxSize == 1) {
      if (device->read(head + 8, 8) != 8) break;
      boxSize = ZV_UNITY_ID::big(head + 8, 8);
      header = 16;
    } else if (boxSize == 0) {
      boxSize = std::uint64_t(fileSize - pos);
    }
    if (boxSize < std::uint64_t(header) || boxSize > std::uint64_t(fileSize - pos)) break;
    if (std::memcmp(head + 4, "meta", 4) == 0) {
      // A full box: its version and flags come before its children.
      const qint64 body = qint64(boxSize) - header - 4;
      if (body <= 0 || body > kMaxMetaBox || !device->seek(pos + header + 4)) break;
      const QByteArray meta = device->read(body);
      const FileBytes fileBytes = [device, fileSize](qint64 at, qint64 length) {
        if (at < 0 || at >= fileSize || length <= 0 || length > 4096 || !device->seek(at)) return QByteArray();
        return device->read(length);
      };
      found = meta.size() == body && readMeta(meta, size, fileBytes, layout);
      break;
    }
    pos += qint64(boxSize);
  }
  device->seek(kept);
  return found;
}
