#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>

// The item location table of a HEIF file (its iloc box): where each item's data lies, as
// extents of the file, of the meta box's own item data (idat) or of another item. The table is
// outside data: every field is read within the bytes given, field sizes other than 0, 4 and 8
// bytes end the walk, and no walk visits more than kMaxExtents extents, whatever counts the
// table declares.
class HeifItemLocations {
 public:
  static constexpr std::uint64_t kMaxExtents = std::uint64_t(1) << 20;

  struct Extent {
    std::uint32_t item = 0;
    // 0: the file, 1: the meta box's item data, 2: another item.
    std::uint32_t method = 0;
    std::uint64_t base = 0;
    std::uint64_t offset = 0;
    // 0: the rest of what holds the data.
    std::uint64_t length = 0;
    // The extent's place among its item's extents.
    std::uint64_t number = 0;
  };

  // Calls `each` for every extent of the box body (bytes from `from` up to `to` of `bytes`, the
  // version and flags first), in the table's order, until it answers false.
  static void walk(const QByteArray& bytes, qint64 from, qint64 to, const std::function<bool(const Extent&)>& each);
};
