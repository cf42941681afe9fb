#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "KXFileLocator.h"
#include "KXFileReaderWriter.h"
#include "ZPLocatorPlist.h"

class ZPFileRef;

// The locator store of one library: the file locators of its file references, kept so that a file
// moved while the library was closed is found again at the next opening.
//
// Two files in the library's folder:
//   "locators.database"  little-endian: a 4-byte save counter, then blocks of
//                        {capacity u32, length u32, `capacity` bytes of which `length` hold a
//                        locator's binary archive}; offset 0 stands for no block.
//   "locators.plist"     GUID -> block offset, and under "free" the freed blocks
//                        [offset, capacity, save counter when freed] (ZPLocatorPlist).
// A locator that grows moves to a new block; a freed block is reused only after the store has
// been saved kFreeBlockSaveDelay times since, so a catalogue saved a little earlier never finds
// its GUIDs' blocks overwritten by someone else's locator.
//
// Failures never reach the user: they are logged and the library goes on without the store.
// Everything read from the two files is checked against the database's size and against the
// other blocks the store knows of before it is used, so a damaged or hostile store can make
// references lose their locators but can never make the store write over another block.
// Every member may be called from any thread; one lock serialises them.
class ZPLocatorManager {
 public:
  using FreeBlock = ZPLocatorPlist::FreeBlock;
  struct BlockHeader {
    std::uint32_t capacity = 0;
    std::uint32_t length = 0;
  };

  static constexpr const char* kDatabaseName = "locators.database";
  static constexpr const char* kMapName = "locators.plist";
  static constexpr std::uint32_t kFreeBlockSaveDelay = 5;
  static constexpr std::uint32_t kHeaderSize = 8;
  // No real locator comes near this; a larger length in a block is damage.
  static constexpr std::uint32_t kMaximumArchiveSize = 16 * 1024 * 1024;

  // Opens (creating when missing) the store in a library's folder; null when the database can't
  // be made, opened, or its counter read or written (each logged). A store opened read-only (the
  // library is locked) is read and never written: nothing is made when it is missing, locators
  // given to it are refused (their holders keep them in memory) and a save writes nothing.
  static std::unique_ptr<ZPLocatorManager> open(const QString& libraryFolder, bool readOnly = false);
  ~ZPLocatorManager();  // close()

  ZPLocatorManager(const ZPLocatorManager&) = delete;
  ZPLocatorManager& operator=(const ZPLocatorManager&) = delete;

  // The locator stored for a GUID; nullopt when it has none or its block can't be read.
  std::optional<KXFileLocator> locatorForGuid(const QString& guid);
  // Stores the locator's binary archive in a block for the GUID; false when it can't be written
  // (or the store is read-only).
  bool setLocator(const KXFileLocator& locator, const QString& guid);

  // The binary archive stored for a GUID; null when it has no block or its block can't be read.
  QByteArray archiveForGuid(const QString& guid);
  // Stores a binary archive in a block for the GUID; false (logged, map and free list unchanged)
  // when it can't be written. An empty archive stores nothing.
  bool setArchiveForGuid(const QByteArray& archive, const QString& guid);

  // The offset of a block with room for `size` bytes assigned to the GUID, with the header to
  // write in *prefix; 0 when no block can be had. Exposed for tests; setArchiveForGuid uses it.
  std::uint32_t allocateBlock(std::uint32_t size, const QString& guid, BlockHeader* prefix);

  // Writes the raised counter and the map when the store changed since the last save.
  bool save();
  // Writes a compact copy of the store into another folder: the blocks of the given GUIDs (the
  // numbered references in registry order) packed from offset 4, counter 0, no free list.
  // Nothing is written when the map is empty.
  bool saveTo(const QString& newFolder, const QStringList& guids);
  // Frees the blocks of every GUID not in the set.
  void trimUnusedFiles(const QSet<QString>& guidsInUse);
  // The same for a library's references: trimUnusedFiles keeps the GUIDs of the list (the
  // references the catalogue named); saveTo copies the registry's references that have a save
  // number, in the registry's order (ZPLocatorManagerRefs.cpp).
  void trimUnusedFiles(const std::vector<std::shared_ptr<ZPFileRef>>& fileRefs);
  bool saveTo(const QString& newFolder, const QHash<QString, std::shared_ptr<ZPFileRef>>& registry);
  // The library's folder was moved while open: the store's files are now in `folder`.
  void followFolder(const QString& folder);
  // While the library's folder is gone (removed, in the Trash, its disk away) nothing is written
  // into it: saves, closing and new locators write nothing, and reading goes on (a Save As still
  // copies the store into the new package).
  void setFolderGone(bool gone);
  // save(), then releases the database; later calls do nothing.
  void close();

  KXFileReaderWriter* accessor() const { return m_accessor.get(); }
  void setAccessor(std::unique_ptr<KXFileReaderWriter> accessor);

  // State, for the library's save logic and for tests.
  std::uint32_t sequenceID() const;
  bool isDirty() const;
  std::optional<std::uint32_t> offsetForGuid(const QString& guid) const;
  std::vector<FreeBlock> freeBlocks() const;
  int guidCount() const;
  QString plistPath() const { return m_plistPath; }

 private:
  ZPLocatorManager() = default;

  // Unlocked helpers; callers hold m_lock.
  bool readHeaderLocked(std::uint32_t offset, BlockHeader* header, int* errorCode);
  bool blockFitsLocked(std::uint32_t offset, std::uint32_t capacity);
  void noteOffsetLocked(std::uint32_t offset);
  void sanitizeLocked();
  bool saveLocked();
  // What an allocation changed, so that a failed write can put the map and free list back.
  struct AllocationUndo {
    std::optional<std::uint32_t> previousOffset;  // the GUID's entry before
    bool freedPrevious = false;                   // the previous block was appended to the free list
    std::optional<std::size_t> takenIndex;        // a free-list entry reused, and where it stood
    FreeBlock taken;
  };
  std::uint32_t allocateBlockLocked(std::uint32_t size, const QString& guid, BlockHeader* prefix, AllocationUndo* undo,
                                    int* errorCode);
  void undoAllocationLocked(const QString& guid, const AllocationUndo& undo);

  mutable std::mutex m_lock;
  std::unique_ptr<KXFileReaderWriter> m_accessor;
  QString m_databasePath;
  QString m_plistPath;
  ZPLocatorPlist m_map;  // the GUID map and the free list, as they will be saved
  std::uint32_t m_sequenceID = 0;
  bool m_dirty = false;
  bool m_folderGone = false;
  bool m_readOnly = false;
  // Every block start the store has seen (mapped, freed or appended). Blocks never move or merge,
  // so a block may only use the room up to the next known start.
  std::set<std::uint32_t> m_knownOffsets;
};
