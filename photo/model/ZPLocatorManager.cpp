/*
 * Keeps one file locator per GUID in a database file of blocks, with a separate map file giving
 * each GUID's block offset and listing freed blocks. The database begins with a 32-bit
 * little-endian save sequence number; each block is a header (capacity, then length) followed by
 * the archive bytes. Storing writes a block in place under m_lock and marks the map dirty. save
 * flushes the database, advances the sequence number and only then writes the map. Freed blocks
 * are reused only after kFreeBlockSaveDelay saves, and open drops map entries the database can't
 * hold, so later writes go only where a block can fit.
 */
#include "ZPLocatorManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>

#include "KXErrorCodes.h"
#include "KXFileOps.h"
#include "KXLogger.h"

namespace {

// The map stores offsets as uint32, so no block may end beyond this.
constexpr std::uint64_t lmMaxDatabaseOffset = 0xFFFFFFFFULL;
// What a block that lies outside the database, or claims more room than it has, is reported as.
constexpr KXErrorCode lmDamagedCode = kKXErrorFileDamaged;
// The database's offsets are 32-bit.
constexpr KXErrorCode lmTooBigCode = kKXErrorFileTooBig;
// What a database that is a link or not a plain file is refused with.
constexpr KXErrorCode lmNotPlainFileCode = kKXErrorCantOpen;

QString lmSentence(int code) { return KXErrorDescription(code); }

// The code a failed operation left behind; a failure that set none is reported as damage.
int lmCodeOr(int code, KXErrorCode fallback) { return code != kKXErrorNone ? code : fallback; }

// Capacity and then length, each as 4 little-endian bytes.
void lmPutHeader(unsigned char* out, std::uint32_t capacity, std::uint32_t length) {
  qToLittleEndian<quint32>(capacity, out);
  qToLittleEndian<quint32>(length, out + 4);
}

}  // namespace

std::unique_ptr<ZPLocatorManager> ZPLocatorManager::open(const QString& libraryFolder, bool readOnly) {
  std::unique_ptr<ZPLocatorManager> store(new ZPLocatorManager());
  store->m_readOnly = readOnly;
  const QDir folder(libraryFolder);
  store->m_plistPath = folder.filePath(QLatin1String(kMapName));
  store->m_databasePath = folder.filePath(QLatin1String(kDatabaseName));

  const QFileInfo plistInfo(store->m_plistPath);
  // A dangling link is also tried, since exists() follows the link and is false for it; a map that
  // can't be read is only logged and the store goes on.
  if ((plistInfo.exists() || plistInfo.isSymLink()) && !store->m_map.read(store->m_plistPath))
    LogString("Can't read locator GUID map at %@", store->m_plistPath);

  // The database is written in place: a link (or anything but a plain file) in its place could
  // make opening a library from elsewhere write into another file of the user's.
  const QFileInfo databaseInfo(store->m_databasePath);
  if (databaseInfo.isSymLink() || (databaseInfo.exists() && !databaseInfo.isFile())) {
    LogString("Can't open locator database %@: %@", store->m_databasePath, lmSentence(lmNotPlainFileCode));
    return nullptr;
  }
  // A read-only store never creates the database, so with none there it does not open.
  if (!databaseInfo.exists() && readOnly) return nullptr;
  if (!databaseInfo.exists()) {
    QFile database(store->m_databasePath);
    // NewOnly makes creation fail if something appeared at the path after the check, instead of
    // opening it.
    if (!database.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      LogString("Can't create locator database at %@", store->m_databasePath);
      return nullptr;
    }
  }

  int code = 0;
  store->m_accessor = KXFileReaderWriter::create(store->m_databasePath, &code);
  if (!store->m_accessor) {
    LogString("Can't open locator database %@: %@", store->m_databasePath, lmSentence(code));
    return nullptr;
  }

  KXFileReaderWriter& accessor = *store->m_accessor;
  const std::uint64_t size = accessor.fileSize();
  // A size of 0 means a fresh database: a writable store writes sequence 0, a read-only one keeps
  // the sequence number as initialized.
  if (size > 0) {
    unsigned char bytes[4];
    // A file of 1 to 3 bytes can't hold the sequence number and is reported as damage.
    if (size < 4 || !accessor.readDataTo(bytes, sizeof bytes, 0)) {
      LogString("Can't read locator database seq# (%@): %@", store->m_databasePath,
                lmSentence(size < 4 ? lmDamagedCode : lmCodeOr(accessor.error(), lmDamagedCode)));
      return nullptr;
    }
    store->m_sequenceID = qFromLittleEndian<quint32>(bytes);
  } else if (!readOnly) {
    const unsigned char zero[4] = {0, 0, 0, 0};
    if (!accessor.writeData(zero, sizeof zero, 0)) {
      LogString("Can't write locator database seq# (%@): %@", store->m_databasePath, lmSentence(accessor.error()));
      return nullptr;
    }
  }

  // The *Locked helpers expect m_lock to be held, even though no one else can reach the store yet.
  std::lock_guard<std::mutex> guard(store->m_lock);
  store->sanitizeLocked();
  return store;
}

// Pending changes are saved through close.
ZPLocatorManager::~ZPLocatorManager() { close(); }

// Drops what the map file says that can't be true of this database, before anything is written:
// blocks outside the file, one block claimed by two GUIDs (each would get the other's locator),
// and free-list entries that are outside the file, repeated, or still in use (reusing one would
// overwrite a live locator). Only sizes and offsets are compared here: no block is read, so
// opening a large library stays cheap. Block headers are checked when a block is used.
void ZPLocatorManager::sanitizeLocked() {
  const std::uint64_t size = m_accessor->fileSize();
  bool damaged = false;

  // owners counts how many GUIDs name each nonzero offset; it serves both the duplicate check and
  // the check that a free entry is not in use.
  QHash<std::uint32_t, int> owners;
  for (auto it = m_map.guidMap.cbegin(); it != m_map.guidMap.cend(); ++it)
    if (it.value() != 0) ++owners[it.value()];
  for (auto it = m_map.guidMap.begin(); it != m_map.guidMap.end();) {
    const std::uint32_t offset = it.value();
    // Offset 0 means no block; below 4 would overlap the sequence number, and the header must end
    // inside the file.
    const bool outside = offset != 0 && (offset < 4 || std::uint64_t(offset) + kHeaderSize > size);
    // Every GUID sharing an offset is dropped, not just the later one.
    if (outside || (offset != 0 && owners.value(offset) > 1)) {
      it = m_map.guidMap.erase(it);
      damaged = true;
    } else {
      // m_knownOffsets collects every block start so blockFitsLocked can tell whether a block
      // would run into the next.
      if (offset != 0) m_knownOffsets.insert(offset);
      ++it;
    }
  }

  std::set<std::uint32_t> seen;
  std::vector<FreeBlock> kept;
  kept.reserve(m_map.freeBlocks.size());
  for (const FreeBlock& block : m_map.freeBlocks) {
    // A free block must fit whole, header and capacity, inside the file.
    const bool outside = block.offset < 4 || std::uint64_t(block.offset) + kHeaderSize + block.capacity > size;
    // seen.insert reports false for the second entry with the same offset.
    if (outside || owners.contains(block.offset) || !seen.insert(block.offset).second) {
      damaged = true;
      continue;
    }
    kept.push_back(block);
    m_knownOffsets.insert(block.offset);
  }
  m_map.freeBlocks = std::move(kept);

  if (damaged) {
    LogString("Can't read locator GUID map at %@", m_plistPath);
    // The dirty flag makes the next save write the cleaned map even if nothing was stored.
    m_dirty = true;  // the next save writes the cleaned map
  }
}

void ZPLocatorManager::noteOffsetLocked(std::uint32_t offset) { m_knownOffsets.insert(offset); }

bool ZPLocatorManager::readHeaderLocked(std::uint32_t offset, BlockHeader* header, int* errorCode) {
  *errorCode = 0;
  const std::uint64_t size = m_accessor->fileSize();
  if (offset < 4 || std::uint64_t(offset) + kHeaderSize > size) {
    *errorCode = lmDamagedCode;
    return false;
  }
  unsigned char bytes[kHeaderSize];
  if (!m_accessor->readDataTo(bytes, sizeof bytes, offset)) {
    *errorCode = lmCodeOr(m_accessor->error(), lmDamagedCode);
    return false;
  }
  header->capacity = qFromLittleEndian<quint32>(bytes);
  header->length = qFromLittleEndian<quint32>(bytes + 4);
  // The length may not exceed the capacity or the archive limit, and the whole capacity must lie
  // inside the file.
  if (header->length > header->capacity || header->length > kMaximumArchiveSize ||
      std::uint64_t(offset) + kHeaderSize + header->capacity > size) {
    *errorCode = lmDamagedCode;
    return false;
  }
  return true;
}

// A block fits when it ends inside the file and before the next known block start: a block at 4
// ending at 44 is refused if a block is known to start at 40.
bool ZPLocatorManager::blockFitsLocked(std::uint32_t offset, std::uint32_t capacity) {
  const std::uint64_t end = std::uint64_t(offset) + kHeaderSize + capacity;
  if (offset < 4 || end > m_accessor->fileSize()) return false;
  // upper_bound finds the first start strictly after offset, so the block's own entry is skipped.
  const auto next = m_knownOffsets.upper_bound(offset);
  return next == m_knownOffsets.end() || *next >= end;
}

std::optional<KXFileLocator> ZPLocatorManager::locatorForGuid(const QString& guid) {
  const QByteArray archive = archiveForGuid(guid);
  // A null archive means no locator; an archive that doesn't decode is logged and also gives none.
  if (archive.isNull()) return std::nullopt;
  std::optional<KXFileLocator> locator = KXFileLocator::fromBinaryArchive(archive);
  if (!locator) LogString("Can't read locator database: %@", lmSentence(lmDamagedCode));
  return locator;
}

bool ZPLocatorManager::setLocator(const KXFileLocator& locator, const QString& guid) {
  return setArchiveForGuid(locator.createBinaryArchive(), guid);
}

QByteArray ZPLocatorManager::archiveForGuid(const QString& guid) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_accessor) return QByteArray();
  // An unmapped GUID and one mapped to 0 both give a null array.
  const std::uint32_t offset = m_map.guidMap.value(guid, 0);
  if (offset == 0) return QByteArray();
  BlockHeader header;
  int code = 0;
  if (!readHeaderLocked(offset, &header, &code)) {
    LogString("Can't read locator database: %@", lmSentence(code));
    return QByteArray();
  }
  QByteArray archive(static_cast<qsizetype>(header.length), Qt::Uninitialized);
  if (header.length > 0 &&
      !m_accessor->readDataTo(archive.data(), header.length, std::uint64_t(offset) + kHeaderSize)) {
    LogString("Can't read locator database: %@", lmSentence(lmCodeOr(m_accessor->error(), lmDamagedCode)));
    return QByteArray();
  }
  return archive;
}

std::uint32_t ZPLocatorManager::allocateBlock(std::uint32_t size, const QString& guid, BlockHeader* prefix) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_accessor) return 0;
  // The undo record and error code are dropped here, so this reservation can't be rolled back by
  // the caller.
  AllocationUndo undo;
  int code = 0;
  return allocateBlockLocked(size, guid, prefix, &undo, &code);
}

// Tries, in order, the GUID's own block if it is big enough, then a free block old enough, then a
// new block at the end of the file; it returns 0 on failure.
std::uint32_t ZPLocatorManager::allocateBlockLocked(std::uint32_t size, const QString& guid, BlockHeader* prefix,
                                                    AllocationUndo* undo, int* errorCode) {
  *errorCode = 0;
  const auto existing = m_map.guidMap.constFind(guid);
  if (existing != m_map.guidMap.cend()) {
    // Recorded so undo can give the GUID its old mapping back.
    undo->previousOffset = existing.value();
    const std::uint32_t old = existing.value();
    BlockHeader header;
    int code = 0;
    if (old != 0 && readHeaderLocked(old, &header, &code)) {
      // For example, an old block of capacity 100 takes a new archive of 60 as header {100, 60}.
      if (header.capacity >= size && blockFitsLocked(old, header.capacity)) {
        *prefix = {header.capacity, size};
        return old;
      }
      // Marked with the current sequence number, so it can't be reused until enough saves pass;
      // the GUID still maps to it until a new block is chosen below.
      m_map.freeBlocks.push_back({old, header.capacity, m_sequenceID});
      undo->freedPrevious = true;
    }
    // A block whose header can't be read is abandoned: its room is unknown, so it is never reused.
  }

  // A freed block waits kFreeBlockSaveDelay saves, so catalogues saved shortly before still find
  // their own locators in it.
  for (std::size_t i = 0; i < m_map.freeBlocks.size();) {
    const FreeBlock block = m_map.freeBlocks[i];
    // If the delay were 2, a block freed at sequence 5 becomes usable at 7; the 64-bit sum can't
    // wrap near the top of the 32-bit range.
    if (block.capacity < size || std::uint64_t(block.freedAt) + kFreeBlockSaveDelay > m_sequenceID) {
      ++i;
      continue;
    }
    BlockHeader header;
    int code = 0;
    const bool sound = readHeaderLocked(block.offset, &header, &code) && header.capacity == block.capacity &&
                       blockFitsLocked(block.offset, block.capacity);
    // Erased before the check, so an unsound entry is gone for good; i does not advance because
    // the next entry moves into its place.
    m_map.freeBlocks.erase(m_map.freeBlocks.begin() + static_cast<std::ptrdiff_t>(i));
    if (!sound) {
      // The map file promised room the database doesn't have: drop the entry, never write there.
      LogString("Can't read locator database: %@", lmSentence(lmDamagedCode));
      continue;
    }
    // The index is kept so undo can put the block back where it was.
    undo->takenIndex = i;
    undo->taken = block;
    *prefix = {block.capacity, size};
    m_map.guidMap.insert(guid, block.offset);
    return block.offset;
  }

  // The maximum with 4 keeps a new block off the sequence number even if the file is shorter;
  // writing at the end grows the file.
  const std::uint64_t end = std::max<std::uint64_t>(m_accessor->fileSize(), 4);
  // A block that would end past the 32-bit limit is refused as too big.
  if (end + kHeaderSize + size > lmMaxDatabaseOffset) {
    *errorCode = lmTooBigCode;
    return 0;
  }
  const std::uint32_t offset = static_cast<std::uint32_t>(end);
  // Noted so later fit checks see where this block starts.
  noteOffsetLocked(offset);
  *prefix = {size, size};
  m_map.guidMap.insert(guid, offset);
  return offset;
}

void ZPLocatorManager::undoAllocationLocked(const QString& guid, const AllocationUndo& undo) {
  // The taken block goes back first, so the entry pushed for the GUID's old block is again last
  // when pop_back removes it.
  if (undo.takenIndex) {
    const std::size_t at = std::min(*undo.takenIndex, m_map.freeBlocks.size());
    m_map.freeBlocks.insert(m_map.freeBlocks.begin() + static_cast<std::ptrdiff_t>(at), undo.taken);
  }
  if (undo.freedPrevious && !m_map.freeBlocks.empty()) m_map.freeBlocks.pop_back();
  if (undo.previousOffset)
    m_map.guidMap.insert(guid, *undo.previousOffset);
  else
    m_map.guidMap.remove(guid);
}

bool ZPLocatorManager::setArchiveForGuid(const QByteArray& archive, const QString& guid) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Nothing is written without a database, with the folder gone, when read-only, for an empty
  // archive, or for the GUID "free".
  if (!m_accessor || m_folderGone || m_readOnly || archive.isEmpty() || guid == QLatin1String("free")) return false;
  if (static_cast<std::uint64_t>(archive.size()) > kMaximumArchiveSize) {
    LogString("Can't write locator database %@: %@", m_databasePath, lmSentence(lmTooBigCode));
    return false;
  }
  const std::uint32_t size = static_cast<std::uint32_t>(archive.size());
  AllocationUndo undo;
  BlockHeader header;
  int code = 0;
  const std::uint32_t offset = allocateBlockLocked(size, guid, &header, &undo, &code);
  bool written = false;
  if (offset != 0) {
    // Header and archive go out in a single writeData call at the block's offset.
    QByteArray block(static_cast<qsizetype>(kHeaderSize), Qt::Uninitialized);
    lmPutHeader(reinterpret_cast<unsigned char*>(block.data()), header.capacity, header.length);
    block.append(archive);
    written = m_accessor->writeData(block.constData(), static_cast<std::size_t>(block.size()), offset);
    // A failed write that set no error code is reported as a write failure.
    if (!written) code = lmCodeOr(m_accessor->error(), kKXErrorCantWrite);
  }
  if (!written) {
    LogString("Can't write locator database %@: %@", m_databasePath, lmSentence(code));
    // The map and free list return to their state before the allocation.
    undoAllocationLocked(guid, undo);
    return false;
  }
  // The reuse path left the mapping as it was, so it is set here for every path.
  m_map.guidMap.insert(guid, offset);
  m_dirty = true;
  return true;
}

bool ZPLocatorManager::save() {
  std::lock_guard<std::mutex> guard(m_lock);
  return saveLocked();
}

bool ZPLocatorManager::saveLocked() {
  // Nothing to save counts as success; a vanished folder counts as failure.
  if (!m_accessor || !m_dirty || m_readOnly) return true;
  if (m_folderGone) return false;
  // Blocks are written in place as locators are stored; they reach the disk before a map that
  // names them does, so a crash leaves the old map over its own blocks or the new one over its.
  KXError flushed;
  if (!KXFileOps::flushFile(m_databasePath, &flushed)) {
    LogString("Can't write locator database %@: %@", m_databasePath,
              flushed ? flushed.reasonText() : lmSentence(kKXErrorCantWrite));
    return false;
  }
  // The in-memory sequence number advances only once the map too is written.
  const std::uint32_t next = m_sequenceID + 1;
  unsigned char bytes[4];
  qToLittleEndian<quint32>(next, bytes);
  if (!m_accessor->writeData(bytes, sizeof bytes, 0)) {
    LogString("Can't write locator database seq# (%@): %@", m_databasePath,
              lmSentence(lmCodeOr(m_accessor->error(), kKXErrorCantWrite)));
    return false;
  }
  if (!m_map.write(m_plistPath)) {
    LogString("Can't save locator GUID map at %@", m_plistPath);
    return false;
  }
  m_dirty = false;
  m_sequenceID = next;
  return true;
}

// Writes a compact copy holding only the listed GUIDs' blocks, with a fresh map, into another
// folder; this store's own paths, map and file stay as they are. With no GUIDs mapped, nothing is
// written.
bool ZPLocatorManager::saveTo(const QString& newFolder, const QStringList& guids) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_accessor || m_map.guidMap.isEmpty()) return true;
  const QDir folder(newFolder);
  const QString databasePath = folder.filePath(QLatin1String(kDatabaseName));
  const QString plistPath = folder.filePath(QLatin1String(kMapName));

  // A map left in the folder from before would point into the new database's blocks.
  if (KXFileOps::itemExists(plistPath) && !KXFileOps::removeItem(plistPath)) {
    LogString("Can't save locator GUID map at %@", plistPath);
    return false;
  }

  // The copy is made whole under a temporary name and flushed before it takes its name (the
  // framework's durable write): a crash leaves no half database, and a link in its place is
  // replaced, never written through.
  ZPLocatorPlist copy;
  // Tells whether writeDurably got as far as running the content, so a failure is logged as a
  // write failure rather than as a failure to create.
  bool copying = false;
  KXFileOps::DurableWrite how;
  how.content = [&](QIODevice& file, KXError* error) {
    copying = true;
    auto put = [&](const QByteArray& bytes) {
      // errno is cleared so a stale value is not blamed; a short write that set none is reported
      // as EIO.
      errno = 0;
      if (file.write(bytes) == bytes.size()) return true;
      KXSetError(error, KXFileOps::errorFromErrno(errno ? errno : EIO, kKXFileOperationWrite));
      return false;
    };
    if (!put(QByteArray(4, '\0'))) return false;
    std::uint64_t position = 4;
    for (const QString& guid : guids) {
      const std::uint32_t offset = m_map.guidMap.value(guid, 0);
      // Unmapped GUIDs are skipped, and a GUID listed twice is copied once.
      if (offset == 0 || copy.guidMap.contains(guid)) continue;
      BlockHeader header;
      int code = 0;
      // A block whose header can't be read is left out, and the copy goes on without that GUID.
      if (!readHeaderLocked(offset, &header, &code)) {
        LogString("Can't read locator database: %@", lmSentence(code));
        continue;
      }
      QByteArray block(static_cast<qsizetype>(kHeaderSize + header.length), Qt::Uninitialized);
      // The copy drops spare room: a block of capacity 100 holding 60 bytes is copied as 60/60.
      lmPutHeader(reinterpret_cast<unsigned char*>(block.data()), header.length, header.length);
      if (header.length > 0 &&
          !m_accessor->readDataTo(block.data() + kHeaderSize, header.length, std::uint64_t(offset) + kHeaderSize)) {
        LogString("Can't read locator database: %@", lmSentence(lmCodeOr(m_accessor->error(), lmDamagedCode)));
        continue;
      }
      // The copy is held to the same 32-bit offset limit as the database.
      if (position + static_cast<std::uint64_t>(block.size()) > lmMaxDatabaseOffset) {
        KXSetError(error, KXError::withCode(lmTooBigCode));
        return false;
      }
      if (!put(block)) return false;
      // The new map records where the block now sits in the copy; the copy has no free blocks.
      copy.guidMap.insert(guid, static_cast<std::uint32_t>(position));
      position += static_cast<std::uint64_t>(block.size());
    }
    return true;
  };
  KXError error;
  if (!KXFileOps::writeDurably(databasePath, how, &error)) {
    if (copying)
      LogString("Can't write locator database %@: %@", databasePath,
                error ? error.reasonText() : lmSentence(kKXErrorCantWrite));
    else
      LogString("Can't create locator database at %@", databasePath);
    return false;
  }
  // The map is written only after the database copy is in place.
  if (!copy.write(plistPath)) {
    LogString("Can't save locator GUID map at %@", plistPath);
    return false;
  }
  return true;
}

// Unmaps every GUID not in use. A block whose header reads back joins the free list stamped with
// the current sequence; any other block is abandoned. The map is marked dirty for each GUID
// removed.
void ZPLocatorManager::trimUnusedFiles(const QSet<QString>& guidsInUse) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_accessor) return;
  for (auto it = m_map.guidMap.begin(); it != m_map.guidMap.end();) {
    if (guidsInUse.contains(it.key())) {
      ++it;
      continue;
    }
    const std::uint32_t offset = it.value();
    it = m_map.guidMap.erase(it);
    BlockHeader header;
    int code = 0;
    if (offset != 0 && readHeaderLocked(offset, &header, &code))
      m_map.freeBlocks.push_back({offset, header.capacity, m_sequenceID});
    m_dirty = true;
  }
}

void ZPLocatorManager::followFolder(const QString& folder) {
  // The open database went along with its folder; the map is written by name, so the names follow.
  std::lock_guard<std::mutex> guard(m_lock);
  m_plistPath = QDir(folder).filePath(QLatin1String(kMapName));
  m_databasePath = QDir(folder).filePath(QLatin1String(kDatabaseName));
}

// While set, stores and saves fail.
void ZPLocatorManager::setFolderGone(bool gone) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_folderGone = gone;
}

// The result of the final save is not checked. Afterwards reads return nothing, stores fail and
// saves report success.
void ZPLocatorManager::close() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_accessor) return;
  saveLocked();
  m_accessor.reset();
}

// The new accessor is used as given: the sequence number is not read again and the map is not
// checked against it.
void ZPLocatorManager::setAccessor(std::unique_ptr<KXFileReaderWriter> accessor) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_accessor = std::move(accessor);
}

std::uint32_t ZPLocatorManager::sequenceID() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_sequenceID;
}

bool ZPLocatorManager::isDirty() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_dirty;
}

// An offset of 0 is returned as it is; nullopt only means the GUID is not mapped.
std::optional<std::uint32_t> ZPLocatorManager::offsetForGuid(const QString& guid) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto it = m_map.guidMap.constFind(guid);
  if (it == m_map.guidMap.cend()) return std::nullopt;
  return it.value();
}

std::vector<ZPLocatorManager::FreeBlock> ZPLocatorManager::freeBlocks() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_map.freeBlocks;
}

int ZPLocatorManager::guidCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return static_cast<int>(m_map.guidMap.size());
}
