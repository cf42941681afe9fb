#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

struct stat;

// Bookmark data: bytes that find a file or folder again after it was renamed or moved while
// the program was not running. Ours hold the item's file system (its UUID, or its device
// number when it has none), its path below the file system's root, its last known path, inode,
// size and modification time, behind a magic and version header. Bytes without that header
// (bookmarks made by another system) are foreign: they are kept unchanged and never resolved.
//
// Resolution asks nobody and mounts nothing. It tries, in order: the last known path; the same
// path below the file system's current mount point; a bounded search for the inode (and, for
// files, the size) in the old parent folder (or its nearest folder that still exists) and the
// folder above that. Finding the item
// anywhere but the last known path is reported as stale, so callers store a fresh bookmark.
//
// A freed inode is given to the next file made on its disk: a program that rewrites files by
// writing a new one and renaming it over the old name (metadata editors, most image editors)
// hands one photo's old inode to the next file it rewrites, often of the same size. So the search
// takes an item of the inode and size only when its name or its modification time is the one
// recorded too (a file moved keeps its name, one renamed in place keeps its time); and holders
// renew their bookmark whenever they find the item at its path (describes()), so the inode
// searched for is the item's own.

struct BookmarkRecord {
  QString fileSystemID;  // "uuid:..." or "dev:major:minor"
  QString relativePath;  // below the file system's root, beginning with "/"
  QString path;          // the absolute path when the bookmark was made
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modificationSeconds = 0;
  std::uint32_t modificationNanoseconds = 0;
  bool folder = false;
};

struct BookmarkResolution {
  enum class Status { Found, Stale, Missing, Foreign, Damaged };
  Status status = Status::Missing;
  QString path;  // where the item is (Found or Stale)
  bool folder = false;
  bool resolved() const { return status == Status::Found || status == Status::Stale; }
};

class Bookmark {
 public:
  // Limits of the search for a moved item: folder levels below each search root, folder entries
  // looked at in all, and folders above the old parent that are searched too. A missing file
  // costs at most kSearchEntries directory entries, however large the tree around it.
  static constexpr int kSearchDepth = 6;
  static constexpr int kSearchEntries = 5000;
  static constexpr int kSearchAncestors = 1;

  // Bookmark bytes for an existing item; empty when it can't be made (the item is missing).
  static QByteArray create(const QString& path);
  static BookmarkResolution resolve(const QByteArray& data);

  // Whether our bytes describe the item at `path` as `st` (its stat) says it is now: that path,
  // inode, size, modification time and kind. False for empty, damaged or foreign bytes. Reads
  // only the record's fixed fields and its path: asked for every photo when a library opens.
  static bool describes(const QByteArray& data, const QString& path, const struct stat& st);

  // True when the bytes carry our header (whatever their version).
  static bool isOwnFormat(const QByteArray& data);
  // Our bytes read back; nullopt when foreign, of an unknown version, truncated or malformed.
  static std::optional<BookmarkRecord> decode(const QByteArray& data);
  static QByteArray encode(const BookmarkRecord& record);
};
