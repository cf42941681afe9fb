#pragma once

#include <QString>
#include <QStringList>

#include "KXError.h"

// Where a library lives on disk. A library is either a package (a folder whose extension is
// "ZVphoto", in any letter case) or the built-in library folder (any other folder). Both hold the
// catalogue "Photo.xml", the previous catalogue "Photo~.xml" and the locator store; a package may
// also hold its own "Thumbnails" folder.
class ZPLibraryPackage {
 public:
  static QString packageExtension();      // "ZVphoto"
  static QString thumbnailsFolderName();  // "Thumbnails"

  // The thumbnail cache root (the application sets it at start-up; until then the folder
  // "Thumbnails" in the program's caches folder) and the hidden advanced mode (off until set).
  static QString thumbnailCacheFolder();
  static void setThumbnailCacheFolder(const QString& path);
  static bool advancedUser();
  static void setAdvancedUser(bool on);

  static bool isPackagePath(const QString& path);

  // A library can be opened only from an existing folder: a package path that names a file (or
  // nothing) fails with a file error.
  static bool checkLibraryFolder(const QString& path, KXError* error);

  // "%@+%@": the name of the folder holding the package and the package's name without its
  // extension (Pictures/Family.ZVphoto gives "Pictures+Family").
  static QString defaultCacheFolderName(const QString& packagePath);
  // The catalogue's "cache" name comes from a file: it may only name a folder directly inside the
  // cache root. Accepted: one plain path component (no "/", not "." or "..", no NUL, not too
  // long) that is not an existing link or non-folder in the cache root.
  static bool isSafeCacheFolderName(const QString& name, const QString& cacheRoot);

  struct ThumbnailFolder {
    QString path;
    QString cacheFolderName;  // the name to keep (and save in the catalogue)
    bool privateDocument = false;
  };
  // The thumbnail folder of a package. `currentName` is the library's cache folder name (empty for
  // none); `namesInUse` are those of the other open libraries. With the advanced mode on and the
  // package off the boot volume, thumbnails live in the package.
  static ThumbnailFolder chooseThumbnailFolder(const QString& packagePath, const QString& currentName,
                                               bool advancedUser, const QStringList& namesInUse,
                                               const QString& cacheRoot);

  // After the built-in library was saved elsewhere and the user chose to delete it: removes every
  // item of the folder whose name does not begin with "." (failures ignored). The item that is or
  // holds `spared` (the package the library was just saved to) stays.
  static void removeBuiltinLibraryContents(const QString& folder, const QString& spared = QString());
};
