/*
 * Reads the table's fields one by one within [from, to) of the bytes and hands each extent to
 * `each`, with its item's fields repeated. The walk ends on a field past the end, on a field size
 * other than 0, 4 or 8, when `each` answers false, or after kMaxExtents extents.
 */
#include "HeifItemLocations.h"

#include <algorithm>

void HeifItemLocations::walk(const QByteArray& bytes, qint64 from, qint64 to,
                             const std::function<bool(const Extent&)>& each) {
  qint64 at = std::max<qint64>(from, 0);
  const qint64 end = std::min<qint64>(to, bytes.size());
  bool ok = true;
  // Big-endian fields of 0 to 8 bytes; once one runs past the end, ok is false.
  const auto take = [&](qint64 n) -> std::uint64_t {
    if (at + n > end) ok = false;
    if (!ok) return 0;
    std::uint64_t v = 0;
    for (qint64 i = 0; i < n; ++i) v = v << 8 | std::uint8_t(bytes[at + i]);
    at += n;
    return v;
  };
  const std::uint64_t version = take(1);
  take(3);
  const std::uint64_t sizes = take(2);
  // Four 4-bit field sizes are packed in two bytes: 0x4400, for example, gives 4-byte offsets and
  // lengths, no base and no index. Version 0 has no index size.
  const qint64 offsetSize = qint64(sizes >> 12 & 15), lengthSize = qint64(sizes >> 8 & 15);
  const qint64 baseSize = qint64(sizes >> 4 & 15), indexSize = version >= 1 ? qint64(sizes & 15) : 0;
  for (const qint64 s : {offsetSize, lengthSize, baseSize, indexSize})
    if (s != 0 && s != 4 && s != 8) return;
  const std::uint64_t count = take(version < 2 ? 2 : 4);
  std::uint64_t visited = 0;
  for (std::uint64_t i = 0; ok && i < count; ++i) {
    // Version 0 gives no construction method, so method stays 0 (the file).
    Extent extent;
    extent.item = std::uint32_t(take(version < 2 ? 2 : 4));
    if (version >= 1) extent.method = std::uint32_t(take(2) & 15);
    take(2);  // data reference
    extent.base = take(baseSize);
    const std::uint64_t extents = take(2);
    for (std::uint64_t e = 0; ok && e < extents; ++e) {
      take(indexSize);
      extent.offset = take(offsetSize);
      extent.length = take(lengthSize);
      extent.number = e;
      // visited counts across all items, so many items of few extents each still stop at
      // kMaxExtents.
      if (!ok || ++visited > kMaxExtents || !each(extent)) return;
    }
  }
}
