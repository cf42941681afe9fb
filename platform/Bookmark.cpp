/*
 * Writes and reads bookmark bytes in a little-endian layout: a 40-byte header followed by three
 * length-prefixed strings (file system ID, path below the file system root, absolute path). create
 * fills the record from stat and the mount table. decode checks the layout and both paths, while
 * describes compares only the fixed fields and the last string. resolve tries the recorded path
 * first, then the same path below each current mount of the recorded file system, then a bounded
 * breadth-first search by inode from the old parent folders. A find anywhere but the recorded path
 * is reported as stale.
 */
#include "Bookmark.h"

#include "MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <cstring>
#include <deque>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kBookmarkMagic[4] = {'Z', 'V', 'B', 'M'};
constexpr std::uint16_t kBookmarkVersion = 1;
// Magic 4 + version 2 + folder flag 2 + inode 8 + size 8 + seconds 8 + nanoseconds 4 + a zero word
// 4 bytes.
constexpr qsizetype kBookmarkHeaderSize = 40;
// Paths longer than this can't be real (PATH_MAX is 4096); such a record is damaged.
constexpr std::uint32_t kBookmarkMaxString = 64 * 1024;

// Lowest byte first: v = 0x0102 written with bytes 2 appends 0x02 and then 0x01, and any bits
// above `bytes` bytes are dropped.
void bookmarkPut(QByteArray& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// The caller guarantees that at + bytes lies inside `in`, through the header size check and the
// string length checks.
std::uint64_t bookmarkGet(const QByteArray& in, qsizetype at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

// An absolute, clean path without "." or ".." components and without NUL bytes.
bool bookmarkPathIsClean(const QString& p) {
  // Equality with cleanPath rejects "." components and doubled or trailing slashes, because
  // cleanPath would rewrite each of them.
  return p.startsWith(QLatin1Char('/')) && QDir::cleanPath(p) == p && !p.contains(QChar(0)) &&
         !p.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

// With follow false, lstat judges a symbolic link itself rather than its target.
bool bookmarkStat(const QString& path, struct stat* st, bool follow = true) {
  const QByteArray native = QFile::encodeName(path);
  return (follow ? ::stat(native.constData(), st) : ::lstat(native.constData(), st)) == 0;
}

QString bookmarkJoin(const QString& folder, const QString& below) {
  // below begins with "/" (or is empty for the folder itself).
  if (folder == QLatin1String("/")) return below.isEmpty() ? folder : below;
  return folder + below;
}

// "/a/b" gives "/a", while "/a" and a path without a slash give "/".
QString bookmarkParent(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash <= 0) return QStringLiteral("/");
  return path.left(slash);
}

bool bookmarkSameTime(const BookmarkRecord& record, const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) == record.modificationSeconds &&
         static_cast<std::uint32_t>(st.st_mtim.tv_nsec) == record.modificationNanoseconds;
}

struct BookmarkTarget {
  const BookmarkRecord* record;
  QSet<std::uint64_t> devices;
  QByteArray name;  // the item's name when the bookmark was made, as the file system spells it
  // An item found elsewhere by its inode: the inode may have been freed and given to another file
  // since, so its name or its time must say it is the item too.
  bool matches(const struct stat& st, const char* entryName) const {
    if (!devices.contains(static_cast<std::uint64_t>(st.st_dev))) return false;
    if (static_cast<std::uint64_t>(st.st_ino) != record->inode) return false;
    // A folder must still be a folder, and a file must be a regular file of the recorded size.
    if (record->folder ? !S_ISDIR(st.st_mode)
                       : !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != record->size)
      return false;
    return name == entryName || bookmarkSameTime(*record, st);
  }
};

// Breadth-first through the folder tree below root, never following symbolic links nor leaving
// the file system; `budget` counts the folder entries looked at and is shared by all searches.
QString bookmarkSearch(const QString& root, const BookmarkTarget& target, const QString& skip, int* budget) {
  // Each queued folder carries its depth below root. Children are queued only up to kSearchDepth,
  // only on a device of the file system, and never the skip folder, which the previous search from
  // one level lower already walked.
  std::deque<std::pair<QString, int>> folders{{root, 0}};
  while (!folders.empty() && *budget > 0) {
    auto [folder, depth] = folders.front();
    folders.pop_front();
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    // A folder that can't be opened is passed over without spending budget.
    if (!dir) continue;
    const int dirFd = ::dirfd(dir);
    while (*budget > 0) {
      struct dirent* entry = ::readdir(dir);
      if (!entry) break;
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      // Budget is spent before the stat, so entries that can't be statted still count toward the
      // limit.
      --*budget;
      struct stat st;
      // AT_SYMLINK_NOFOLLOW stats a link itself, so a link is never descended into and never
      // matched as a folder.
      if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const QString child = bookmarkJoin(folder, QLatin1Char('/') + QFile::decodeName(entry->d_name));
      if (target.matches(st, entry->d_name)) {
        ::closedir(dir);
        return child;
      }
      if (S_ISDIR(st.st_mode) && depth < Bookmark::kSearchDepth && child != skip &&
          target.devices.contains(static_cast<std::uint64_t>(st.st_dev)))
        folders.emplace_back(child, depth + 1);
    }
    ::closedir(dir);
  }
  return QString();
}

}  // namespace

// Rejects on the header first (version, folder flag against the kind, then inode, size and time),
// before walking to the path string.
bool Bookmark::describes(const QByteArray& data, const QString& path, const struct stat& st) {
  if (!isOwnFormat(data) || data.size() < kBookmarkHeaderSize || bookmarkGet(data, 4, 2) != kBookmarkVersion)
    return false;
  if ((bookmarkGet(data, 6, 2) == 1) != S_ISDIR(st.st_mode)) return false;
  if (bookmarkGet(data, 8, 8) != static_cast<std::uint64_t>(st.st_ino) ||
      bookmarkGet(data, 16, 8) != static_cast<std::uint64_t>(st.st_size) ||
      static_cast<std::int64_t>(bookmarkGet(data, 24, 8)) != static_cast<std::int64_t>(st.st_mtim.tv_sec) ||
      bookmarkGet(data, 32, 4) != static_cast<std::uint64_t>(st.st_mtim.tv_nsec))
    return false;
  // The last known path is the third string; the two before it are passed over by their lengths.
  std::uint64_t at = kBookmarkHeaderSize;
  const std::uint64_t total = static_cast<std::uint64_t>(data.size());
  for (int skipped = 0; skipped < 2; ++skipped) {
    // Subtracting before comparing keeps at + 4 from running past total, and at never exceeds
    // total because each length is checked against what remains.
    if (total - at < 4) return false;
    const std::uint64_t length = bookmarkGet(data, static_cast<qsizetype>(at), 4);
    if (length > total - at - 4) return false;
    at += 4 + length;
  }
  if (total - at < 4) return false;
  const std::uint64_t length = bookmarkGet(data, static_cast<qsizetype>(at), 4);
  // The path must end the bytes exactly; trailing bytes mean the bytes do not describe the item.
  if (length != total - at - 4) return false;
  // The path as the bookmark was made of it (absolute, clean); a path spelt so already, as
  // holders keep theirs, is compared as it is.
  const QByteArrayView recorded = QByteArrayView(data).sliced(static_cast<qsizetype>(at + 4));
  if (recorded == QFile::encodeName(path)) return true;
  // A relative path is made absolute against the current directory before it is compared.
  const QString absolute = path.startsWith(QLatin1Char('/')) ? path : QFileInfo(path).absoluteFilePath();
  return recorded == QFile::encodeName(QDir::cleanPath(absolute));
}

bool Bookmark::isOwnFormat(const QByteArray& data) {
  return data.size() >= 4 && std::memcmp(data.constData(), kBookmarkMagic, 4) == 0;
}

// The field order must match the offsets that decode and describes read. Strings pass through
// encodeName, so their lengths count file system bytes, not characters.
QByteArray Bookmark::encode(const BookmarkRecord& r) {
  QByteArray out(kBookmarkMagic, 4);
  bookmarkPut(out, kBookmarkVersion, 2);
  bookmarkPut(out, r.folder ? 1 : 0, 2);
  bookmarkPut(out, r.inode, 8);
  bookmarkPut(out, r.size, 8);
  bookmarkPut(out, static_cast<std::uint64_t>(r.modificationSeconds), 8);
  bookmarkPut(out, r.modificationNanoseconds, 4);
  bookmarkPut(out, 0, 4);
  for (const QString& s : {r.fileSystemID, r.relativePath, r.path}) {
    const QByteArray bytes = QFile::encodeName(s);
    bookmarkPut(out, static_cast<std::uint64_t>(bytes.size()), 4);
    out += bytes;
  }
  return out;
}

std::optional<BookmarkRecord> Bookmark::decode(const QByteArray& data) {
  if (!isOwnFormat(data) || data.size() < kBookmarkHeaderSize) return std::nullopt;
  if (bookmarkGet(data, 4, 2) != kBookmarkVersion) return std::nullopt;
  const std::uint64_t flags = bookmarkGet(data, 6, 2);
  // Only 0 (file) and 1 (folder) are flag values that encode writes.
  if (flags > 1) return std::nullopt;
  BookmarkRecord r;
  r.folder = flags == 1;
  r.inode = bookmarkGet(data, 8, 8);
  r.size = bookmarkGet(data, 16, 8);
  r.modificationSeconds = static_cast<std::int64_t>(bookmarkGet(data, 24, 8));
  r.modificationNanoseconds = static_cast<std::uint32_t>(bookmarkGet(data, 32, 4));
  QString* fields[] = {&r.fileSystemID, &r.relativePath, &r.path};
  std::uint64_t at = kBookmarkHeaderSize;
  const std::uint64_t total = static_cast<std::uint64_t>(data.size());
  for (QString* field : fields) {
    if (total - at < 4) return std::nullopt;
    const std::uint64_t length = bookmarkGet(data, static_cast<qsizetype>(at), 4);
    at += 4;
    // Each length is checked against the cap and against the bytes left after its prefix before
    // anything is read.
    if (length > kBookmarkMaxString || length > total - at) return std::nullopt;
    *field = QFile::decodeName(data.mid(static_cast<qsizetype>(at), static_cast<qsizetype>(length)));
    at += length;
  }
  // Bytes left after the third string make the record damaged.
  if (at != total) return std::nullopt;
  // An empty file system ID, or a path that is relative or not clean, can't be resolved and is
  // refused like a malformed layout.
  if (r.fileSystemID.isEmpty() || !bookmarkPathIsClean(r.relativePath) || !bookmarkPathIsClean(r.path))
    return std::nullopt;
  return r;
}

// r.path keeps the absolute path with symbolic links unresolved, so resolve's first step tries the
// name as given. The relative path is taken from the canonical path, which names the real place on
// the file system.
QByteArray Bookmark::create(const QString& path) {
  if (path.isEmpty()) return QByteArray();
  const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  struct stat st;
  if (!bookmarkStat(absolute, &st)) return QByteArray();
  const QString real = QFileInfo(absolute).canonicalFilePath();
  if (real.isEmpty()) return QByteArray();

  BookmarkRecord r;
  r.path = absolute;
  r.inode = static_cast<std::uint64_t>(st.st_ino);
  r.size = static_cast<std::uint64_t>(st.st_size);
  r.modificationSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  r.modificationNanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  r.folder = S_ISDIR(st.st_mode);
  MountEntry mount;
  const auto device = static_cast<std::uint64_t>(st.st_dev);
  // The recent mount entries are asked first and the full table second, matched on both the real
  // path and the device.
  if (MountTable::entryForPath(MountTable::recentEntries(), real, device, &mount) ||
      MountTable::entryForPath(MountTable::entries(), real, device, &mount)) {
    r.fileSystemID = MountTable::recentFileSystemID(mount);
    // Example: real "/media/x/a/b" under mount point "/media/x" gives "/a/b", which is then joined
    // to the mount's root; under mount point "/" the whole real path is kept.
    const QString below = mount.mountPoint == QLatin1String("/") ? real : real.mid(mount.mountPoint.size());
    r.relativePath = QDir::cleanPath(bookmarkJoin(mount.root, below));
  } else {
    mount.device = static_cast<std::uint64_t>(st.st_dev);
    r.fileSystemID = MountTable::fileSystemID(mount);
    r.relativePath = real;
  }
  // Such bytes would fail decode, so none are made.
  if (!bookmarkPathIsClean(r.relativePath) || !bookmarkPathIsClean(r.path)) return QByteArray();
  return encode(r);
}

BookmarkResolution Bookmark::resolve(const QByteArray& data) {
  BookmarkResolution result;
  if (!isOwnFormat(data)) {
    result.status = BookmarkResolution::Status::Foreign;
    return result;
  }
  const std::optional<BookmarkRecord> record = decode(data);
  if (!record) {
    result.status = BookmarkResolution::Status::Damaged;
    return result;
  }
  // Sets status, path and kind, and answers the result. result stays Missing when no step finds
  // the item.
  auto found = [&](const QString& path, bool stale, const struct stat& st) {
    result.status = stale ? BookmarkResolution::Status::Stale : BookmarkResolution::Status::Found;
    result.path = path;
    result.folder = S_ISDIR(st.st_mode);
    return result;
  };
  struct stat st;
  // 1. Where it was.
  if (bookmarkStat(record->path, &st)) return found(record->path, false, st);

  // 2. The same place below wherever its file system is mounted now.
  BookmarkTarget target{
      &*record, {}, QFile::encodeName(record->path.mid(record->path.lastIndexOf(QLatin1Char('/')) + 1))};
  QStringList mountPoints;
  QStringList searchRoots{bookmarkParent(record->path)};
  // Example: relative "/photos/a.jpg" on a mount with root "/" at "/media/x" gives the candidate
  // "/media/x/photos/a.jpg".
  for (const MountEntry& mount : MountTable::mountsOf(MountTable::entries(), record->fileSystemID)) {
    target.devices.insert(mount.device);
    mountPoints << mount.mountPoint;
    const QString& rel = record->relativePath;
    // The mount's root must end at a "/" boundary of the relative path, so root "/pho" does not
    // hold "/photos".
    const bool below =
        mount.root == QLatin1String("/") ||
        (rel.startsWith(mount.root) && (rel.size() == mount.root.size() || rel[mount.root.size()] == QLatin1Char('/')));
    if (!below) continue;
    const QString candidate =
        bookmarkJoin(mount.mountPoint, mount.root == QLatin1String("/") ? rel : rel.mid(mount.root.size()));
    // The recorded path was already tried in step 1.
    if (candidate != record->path && bookmarkStat(candidate, &st)) return found(candidate, true, st);
    // A candidate that is missing still adds its parent as a search root.
    searchRoots << bookmarkParent(candidate);
  }
  if (target.devices.isEmpty()) return result;  // its file system isn't mounted

  // 3. A bounded search around the old parent folder (and its place under the new mount).
  int budget = kSearchEntries;
  // searched keeps a folder reached from two start points from being walked twice.
  QSet<QString> searched;
  for (const QString& start : searchRoots) {
    QString root = start;
    QString skip;
    // Folders that no longer exist are passed over without counting as a level.
    int level = 0;
    // Each start searches its own folder and up to kSearchAncestors folders above it, and all
    // starts share one budget.
    while (level <= kSearchAncestors && budget > 0) {
      struct stat rootStat;
      // lstat means a symbolic link is never taken as a root, and the root must lie on a device of
      // the recorded file system.
      const bool exists = bookmarkStat(root, &rootStat, false) && S_ISDIR(rootStat.st_mode) &&
                          target.devices.contains(std::uint64_t(rootStat.st_dev));
      if (exists) {
        ++level;
        if (!searched.contains(root)) {
          searched.insert(root);
          const QString hit = bookmarkSearch(root, target, skip, &budget);
          // The hit is statted again so that its kind is reported.
          if (!hit.isEmpty() && bookmarkStat(hit, &st, false)) return found(hit, true, st);
        }
      }
      // Never climb out of the file system or into the root folder.
      if (mountPoints.contains(root) || root == QLatin1String("/")) break;
      const QString parent = bookmarkParent(root);
      // Climbing stops below "/", so the root folder is never searched whole.
      if (parent == QLatin1String("/")) break;
      // The folder just searched is skipped when its parent is walked.
      skip = root;
      root = parent;
    }
  }
  return result;
}
