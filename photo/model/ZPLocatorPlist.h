#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

// The locator store's map file "locators.plist": an XML property list whose root dictionary maps
// each reference GUID to the offset of its block in "locators.database", and holds under "free"
// the list of freed blocks as arrays of three integers [offset, capacity, save counter when freed].
//
// The reader is strict and bounded: the file may come from anywhere, so anything that is not this
// shape (other value types, integers out of range, malformed free entries) is skipped, and a file
// that is not well-formed, too large or declares entities is refused as a whole.
class ZPLocatorPlist {
 public:
  struct FreeBlock {
    std::uint32_t offset = 0;
    std::uint32_t capacity = 0;
    std::uint32_t freedAt = 0;  // the store's save counter when the block was freed
    bool operator==(const FreeBlock&) const = default;
  };

  QHash<QString, std::uint32_t> guidMap;  // GUID -> block offset
  std::vector<FreeBlock> freeBlocks;      // in the order the blocks were freed

  // A map file larger than this is refused (a million references take about 80 MB less).
  static constexpr qint64 kMaximumFileSize = 64 * 1024 * 1024;

  // Parses property-list bytes; false when they are not a readable map.
  bool parse(const QByteArray& bytes);
  // Reads the file at path; false when it is missing, too large or not a readable map.
  bool read(const QString& path);

  // The property-list text: keys in ascending order, "free" left out when the list is empty.
  QByteArray serialize() const;
  // Writes the text through the framework's durable write (a flushed temporary file renamed over
  // the old one), so a crash leaves the old map or the new one; false on failure.
  bool write(const QString& path) const;
};
