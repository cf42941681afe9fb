#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <set>

// Names, folders, file attributes and the canonical path form.
//
// The canonical form keeps the design's "/Volumes/<name>" shape so that paths made on either
// system compare and hash alike. On Linux the boot volume is the file system mounted at "/":
// its name is the file system's label, or "Linux" when it has none. Removable volumes are the
// usual mount folders: "/media/<user>/<label>", "/run/media/<user>/<label>", "/media/<label>"
// and "/mnt/<label>"; a path below one of them canonicalises to "/Volumes/<label>/..." (a
// different volume), every other absolute path to "/Volumes/<boot name>/...". The canonical form
// is a key for comparisons and cache names, never a path to open. Catalogues store real paths.

QString HomeFolderPath();
// The boot volume's display name (see above).
QString BootVolumeName();
// "/Volumes/" + BootVolumeName().
QString RootPath();

// The canonical form of a file path (no trailing "/"); a path already in "/Volumes/" form is
// kept as it is.
QString CanonicalPath(const QString& path);
// The canonical form of a URL: file URLs as above, other URLs give their path unchanged.
QString CanonicalPath(const QUrl& url);
// The real path of a file or folder: links and "." and ".." resolved, so that every spelling of
// one item gives the same text; an item that does not exist gives its cleaned absolute path.
QString RealPath(const QString& path);
// Both real paths equal (two empty paths are not the same item).
bool IsSameRealPath(const QString& a, const QString& b);
// One item however it is reached: the same device and inode (links followed; a bind mount of
// a folder shows the same item under another real path), else, for items that can't be looked
// at, the same real path. Two empty paths are not the same item.
bool IsSameItem(const QString& a, const QString& b);
// Whether the path reaches the entry `item` names (the link itself when `item` is a link): the
// same entry under another spelling, or a link leading to it, directly or through other links.
// Two names of one file (a hard link, a link and what it leads to) are two entries: removing one
// leaves the other.
bool PathLeadsThrough(const QString& path, const QString& item);
// The entry a path names, the same text for every spelling of it: the real path of its folder and
// its own name (a last link not followed). Empty when its folder can't be found.
QString EntryPath(const QString& path);
// Whether the item lies in a trash: the user's own, or a disk's (".Trash-UID" or ".Trash/UID" at
// its top). An item moved there was removed by the user, even though it can still be found.
bool IsInTrash(const QString& path);
// Both canonical paths empty, or equal.
bool IsCanonicallyEqual(const QUrl& a, const QUrl& b);

// Standard folder kinds, numbered as the platform numbers them.
enum KXUserFolder : int {
  kKXFolderDocuments = 9,
  kKXFolderDesktop = 12,
  kKXFolderCaches = 13,
  kKXFolderApplicationSupport = 14,
  kKXFolderDownloads = 15,
  kKXFolderMovies = 17,
  kKXFolderMusic = 18,
  kKXFolderPictures = 19,
  kKXFolderTrash = 102,
};
// The user's folder of that kind, made with its parents when missing; empty when there is no
// such kind or it can't be made.
QString PathForUserFolder(int kind);

// Shows the item selected in a file-manager window (its folder opened where no file manager
// takes the request); false for an empty path.
bool ShowInFinder(const QString& path);

// Removes a file or a folder with its contents; true when the item is gone (errors dropped).
bool RemoveItemAtPath(const QString& path);

// A path in `folder` that names no existing item (see UniqueName in the .cpp for the rules).
struct KXUniqueNameContext {
  QString folder;
  QString path;  // the result
};
// Answers the last candidate name and leaves the full path in context.path.
QString UniqueName(const QString& baseName, const QString& extension, KXUniqueNameContext& context);
QString UniqueFileName(const QString& folder, const QString& baseName, const QString& extension);

// File attributes: creation time (the modification time on Linux, see platform/FileDates),
// Finder label and hidden extension (always 0 on Linux), immutable, and whether they could be read.
struct KXFinderAttributes {
  double creationTime = 0;  // seconds since 1970
  std::int32_t labelNumber = 0;
  std::uint8_t extensionHidden = 0;
  std::uint8_t immutable = 0;
  std::uint8_t valid = 0;
};
void GetFinderAttributes(const QString& path, KXFinderAttributes* out);
bool SetFileCreationDate(const QString& path, const QDateTime& date);

// "1.50 MB", "0 KB", "2 GB".
QString FileSizeString(std::uint64_t bytes);

// Index sets as text: ranges in ascending order separated by single spaces, "3" or "1-3".
QString ArchiveIndexSet(const std::set<std::int64_t>& indexes);
std::set<std::int64_t> IndexSetFromArchive(const QString& text);
