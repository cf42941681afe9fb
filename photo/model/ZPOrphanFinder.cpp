#include "ZPOrphanFinder.h"

#include "ImageIO.h"
#include "KXStringOps.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct OrphanFolder {
  QByteArray path;   // encoded, absolute
  QString relative;  // decoded, relative to the searched folder ("" for the folder itself)
};

// Whether the file's first bytes are those of a picture in a format the program reads: a name
// ending in ".jpg" says nothing about what a file holds. Only a regular file is opened, and
// never in a way that waits (a pipe put in its place meanwhile).
bool orphanHoldsImage(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  if (ImageIO::isHeif(file.peek(32))) return true;
  // A file whose chunks are far more than a picture needs is no photo to offer.
  if (!ImageIO::checkChunks(&file, true)) return false;
  QImageReader reader(&file);
  reader.setDecideFormatFromContent(true);
  return reader.canRead();
}

}  // namespace

QStringList ZPOrphanFinder::walk(const QString& directory, const QStringList& fileTypes, const QStringList& skipFolders,
                                 const std::atomic<bool>* cancel) {
  QStringList found;
  if (directory.isEmpty()) return found;
  const QSet<QString> types(fileTypes.begin(), fileTypes.end());
  std::set<std::pair<dev_t, ino_t>> skipped;
  for (const QString& folder : skipFolders) {
    struct stat st;
    if (!folder.isEmpty() && ::stat(QFile::encodeName(folder).constData(), &st) == 0)
      skipped.emplace(st.st_dev, st.st_ino);
  }
  std::set<std::pair<dev_t, ino_t>> seen;
  std::vector<OrphanFolder> pending;
  pending.push_back({QFile::encodeName(QDir::cleanPath(directory)), QString()});
  while (!pending.empty()) {
    if (cancel && cancel->load()) break;
    const OrphanFolder current = std::move(pending.back());
    pending.pop_back();
    struct stat st;
    if (::stat(current.path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (skipped.count({st.st_dev, st.st_ino}) || !seen.emplace(st.st_dev, st.st_ino).second) continue;
    DIR* dir = ::opendir(current.path.constData());
    if (!dir) continue;  // unreadable: passed over
    std::vector<OrphanFolder> below;
    while (const dirent* entry = ::readdir(dir)) {
      const QByteArray name(entry->d_name);
      // Hidden entries (and the folder itself and its parent) are passed over, as an import
      // passes them over.
      if (name.startsWith('.')) continue;
      const QString decoded = QFile::decodeName(name);
      // A name that does not come back the same could not be opened again by its path.
      if (QFile::encodeName(decoded) != name) continue;
      const QByteArray full = current.path + '/' + name;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat entryStat;
        if (::lstat(full.constData(), &entryStat) != 0) continue;
        type = S_ISDIR(entryStat.st_mode) ? DT_DIR : S_ISREG(entryStat.st_mode) ? DT_REG : DT_LNK;
      }
      const QString relative = current.relative.isEmpty() ? decoded : current.relative + QLatin1Char('/') + decoded;
      if (type == DT_DIR) {
        below.push_back({full, relative});
        continue;
      }
      if (type != DT_REG) continue;  // links, devices, sockets
      const QString extension = KXString::pathExtension(decoded);
      if (extension.isEmpty()) continue;
      if ((types.contains(extension) || types.contains(extension.toUpper())) && orphanHoldsImage(full))
        found << relative;
    }
    ::closedir(dir);
    // Depth first, in the order the folder listed them.
    for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back(std::move(*it));
  }
  return found;
}

QStringList ZPOrphanFinder::unknownTo(const ZPLibrary& library, const QString& directory,
                                      const QStringList& relativePaths) {
  const QString base = QDir::cleanPath(directory) + QLatin1Char('/');
  QStringList unknown;
  for (const QString& relative : relativePaths)
    if (!library.fileRefForPathIfExists(base + relative)) unknown << relative;
  std::stable_sort(unknown.begin(), unknown.end(), [](const QString& a, const QString& b) {
    return KXString::fileNameMinusExtensionView(a).compare(KXString::fileNameMinusExtensionView(b),
                                                           Qt::CaseInsensitive) < 0;
  });
  return unknown;
}
