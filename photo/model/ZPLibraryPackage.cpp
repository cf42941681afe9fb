/*
 * Decides where a library and its thumbnails live on disk. It recognizes package paths by their
 * extension, checks that a library path is an existing folder, and builds and vets the name of a
 * library's folder inside the thumbnail cache root. It also clears the built-in library folder
 * once that library was saved elsewhere. The cache root and the advanced mode are process-wide
 * values kept in function-local statics; chooseThumbnailFolder does not read them but takes both
 * as arguments.
 */
#include "ZPLibraryPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <cerrno>

#include "AppPaths.h"
#include "KXFileOps.h"
#include "KXPaths.h"
#include "KXStringOps.h"

QString ZPLibraryPackage::packageExtension() { return QStringLiteral("ZVphoto"); }
QString ZPLibraryPackage::thumbnailsFolderName() { return QStringLiteral("Thumbnails"); }

// Empty until setThumbnailCacheFolder is called, and thumbnailCacheFolder reads an empty value as
// the default in the caches folder.
static QString& packageThumbnailCacheFolder() {
  static QString folder;
  return folder;
}

static bool& packageAdvancedUser() {
  static bool on = false;
  return on;
}

QString ZPLibraryPackage::thumbnailCacheFolder() {
  const QString& folder = packageThumbnailCacheFolder();
  return folder.isEmpty() ? QDir(AppPaths::cachesFolder()).filePath(thumbnailsFolderName()) : folder;
}

void ZPLibraryPackage::setThumbnailCacheFolder(const QString& path) { packageThumbnailCacheFolder() = path; }
bool ZPLibraryPackage::advancedUser() { return packageAdvancedUser(); }
void ZPLibraryPackage::setAdvancedUser(bool on) { packageAdvancedUser() = on; }

bool ZPLibraryPackage::isPackagePath(const QString& path) {
  // Trailing slashes are dropped so "Family.ZVphoto/" is still a package; the size check keeps a
  // lone "/" from being chopped to nothing.
  QString clean = path;
  while (clean.size() > 1 && clean.endsWith(QLatin1Char('/'))) clean.chop(1);
  return KXString::pathExtension(clean).compare(packageExtension(), Qt::CaseInsensitive) == 0;
}

bool ZPLibraryPackage::checkLibraryFolder(const QString& path, KXError* error) {
  struct stat st;
  // An empty path is reported as ENOENT because stat was not called and errno says nothing about
  // it; stat follows links, so a link to a folder passes.
  if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) {
    KXSetError(error, KXFileOps::errorFromErrno(path.isEmpty() ? ENOENT : errno, kKXFileOperationOpen));
    return false;
  }
  // An existing file, such as a package path that names a plain file, fails here as ENOTDIR.
  if (!S_ISDIR(st.st_mode)) {
    KXSetError(error, KXFileOps::errorFromErrno(ENOTDIR, kKXFileOperationOpen));
    return false;
  }
  return true;
}

QString ZPLibraryPackage::defaultCacheFolderName(const QString& packagePath) {
  const QFileInfo info(QDir::cleanPath(packagePath));
  // For "/Users/x/Pictures/Family.ZVphoto", info.path() is "/Users/x/Pictures", its last component
  // "Pictures", and the package name without extension "Family", giving "Pictures+Family".
  return QStringLiteral("%1+%2").arg(QFileInfo(info.path()).fileName(),
                                     KXString::fileNameMinusExtension(info.filePath()));
}

bool ZPLibraryPackage::isSafeCacheFolderName(const QString& name, const QString& cacheRoot) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  if (name.contains(QLatin1Char('/')) || name.contains(QChar(0))) return false;
  // The limit is on the encoded bytes of the name, not its characters.
  if (QFile::encodeName(name).size() > 255) return false;
  const QString path = QDir(cacheRoot).filePath(name);
  struct stat st;
  // lstat does not follow links, so a link (even one to a folder) or a plain file is refused,
  // while a name with nothing there yet is accepted.
  if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode)) return false;
  return true;
}

ZPLibraryPackage::ThumbnailFolder ZPLibraryPackage::chooseThumbnailFolder(const QString& packagePath,
                                                                          const QString& currentName, bool advancedUser,
                                                                          const QStringList& namesInUse,
                                                                          const QString& cacheRoot) {
  ThumbnailFolder result;
  const QString canonical = CanonicalPath(packagePath);
  const QString root = RootPath();
  // Appending "/" keeps a path that only shares the root's prefix from counting as inside it.
  const bool onBootVolume = canonical == root || canonical.startsWith(root + QLatin1Char('/'));
  if (advancedUser && !onBootVolume) {
    result.privateDocument = true;
    // The current name is kept as it is, unchecked, because the path here is built from the
    // package, not from the cache root.
    result.cacheFolderName = currentName;
    result.path = QDir(packagePath).filePath(thumbnailsFolderName());
    return result;
  }
  const QString defaultName = defaultCacheFolderName(canonical);
  // A name from the catalogue that fails the check, such as "../x", is replaced by the default.
  QString name = isSafeCacheFolderName(currentName, cacheRoot) ? currentName : defaultName;
  bool taken = false;
  // Compared case-insensitively, so "Pictures+Family" and "pictures+family" count as the same
  // folder.
  for (const QString& other : namesInUse)
    if (other.compare(name, Qt::CaseInsensitive) == 0) taken = true;
  if (taken || !isSafeCacheFolderName(name, cacheRoot)) {
    // First a name made unique in the cache root from the default; if even that fails the check, a
    // temporary name there.
    name = QFileInfo(UniqueFileName(cacheRoot, defaultName, QString())).fileName();
    if (!isSafeCacheFolderName(name, cacheRoot)) name = QFileInfo(KXFileOps::temporaryPathIn(cacheRoot, {})).fileName();
  }
  result.cacheFolderName = name;
  result.path = QDir(cacheRoot).filePath(name);
  return result;
}

void ZPLibraryPackage::removeBuiltinLibraryContents(const QString& folder, const QString& spared) {
  // Compared as real paths, so a link on the way to either can't hide that one holds the other.
  const QString keep = RealPath(spared);
  const QString real = RealPath(folder);
  const QStringList names =
      QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    // Items whose names begin with "." are left alone.
    if (name.startsWith(QLatin1Char('.'))) continue;
    // Built on the real folder path so it compares like with like against keep; the removal itself
    // uses the path as given.
    const QString inside = real + QLatin1Char('/') + name;
    // An item is spared when it is the kept path or one of its ancestors; an empty keep spares
    // nothing.
    if (!keep.isEmpty() && (keep == inside || keep.startsWith(inside + QLatin1Char('/')))) continue;
    KXFileOps::removeItem(QDir(folder).filePath(name));
  }
}
