#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

class ZPLibrary;

// Finds the image files below a folder that no photo of a library uses. The walk reads only the
// file system and may run on any thread; matching against the library runs on the main thread.
class ZPOrphanFinder {
 public:
  // The files below `directory` (paths relative to it) whose extension, as it is or in upper
  // case, is one of `fileTypes` and whose first bytes are those of a picture in a format the
  // program reads. Hidden (dot-named) files and folders are passed over, as an import passes
  // them over. Linked folders are not followed and each folder is read once
  // (by device and inode), so link loops end; folders in `skipFolders` (the library's package,
  // its thumbnail folder) are passed over, as are unreadable folders and names that do not
  // survive decoding. Stops early, with what it has, when `cancel` becomes true.
  static QStringList walk(const QString& directory, const QStringList& fileTypes, const QStringList& skipFolders,
                          const std::atomic<bool>* cancel = nullptr);
  // The relative paths the library has no file reference for, sorted by file name without
  // extension, ignoring case.
  static QStringList unknownTo(const ZPLibrary& library, const QString& directory, const QStringList& relativePaths);
};
