#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

class ZPLibrary;

// Finds the image files below a folder that no photo of a library uses, in three steps: the walk
// lists the files by name, the library's matching drops the ones it knows, and only the rest are
// looked into, by their first bytes. A file the library knows is never opened: on a disk that
// seeks for every file, opening each one of a large tree takes minutes. The walk and the look
// read only the file system and may run on any thread; matching against the library runs on the
// main thread.
class ZPOrphanFinder {
 public:
  // The regular files below `directory` (paths relative to it) whose extension, as it is or in
  // upper case, is one of `fileTypes`; no file is opened. Hidden (dot-named) files and folders
  // are passed over, as an import passes them over. Linked folders are not followed and each
  // folder is read once (by device and inode), so link loops end; folders in `skipFolders` (the
  // library's package, its thumbnail folder) are passed over, as are unreadable folders and names
  // that do not survive decoding. Stops early, with what it has, when `cancel` becomes true.
  static QStringList walk(const QString& directory, const QStringList& fileTypes, const QStringList& skipFolders,
                          const std::atomic<bool>* cancel = nullptr);
  // The relative paths the library has no file reference for, sorted by file name without
  // extension, ignoring case.
  static QStringList unknownTo(const ZPLibrary& library, const QString& directory, const QStringList& relativePaths);
  // The relative paths, in their order, of the files that begin like a picture in a format the
  // program reads (ImageSignature: a few bytes each, no decoder): a name ending in ".jpg" says
  // nothing about what a file holds. Stops early, with what it has, when `cancel` becomes true.
  static QStringList holdingPictures(const QString& directory, const QStringList& relativePaths,
                                     const std::atomic<bool>* cancel = nullptr);
};
