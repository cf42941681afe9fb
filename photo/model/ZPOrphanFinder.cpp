#include "ZPOrphanFinder.h"

#include "ImageSignature.h"
#include "KXStringOps.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <numeric>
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
      if (types.contains(extension) || types.contains(extension.toUpper())) found << relative;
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
  // Each name is split from its path once, not at every comparison of the sort.
  std::vector<std::pair<QStringView, const QString*>> keyed;
  // A hard link to a photo's file is another name of a file the library has, not an orphan. The
  // walk lists files folder by folder: each folder is looked up once, each file it doesn't know
  // by name once.
  ZPLibrary::FolderIds folders;
  for (const QString& relative : relativePaths)
    if (!library.knowsFile(base + relative, &folders))
      keyed.emplace_back(KXString::fileNameMinusExtensionView(relative), &relative);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
  QStringList unknown;
  unknown.reserve(qsizetype(keyed.size()));
  for (const auto& entry : keyed) unknown << *entry.second;
  return unknown;
}

QStringList ZPOrphanFinder::holdingPictures(const QString& directory, const QStringList& relativePaths,
                                            const std::atomic<bool>* cancel) {
  const QString base = QDir::cleanPath(directory) + QLatin1Char('/');
  // Each look is one short read of its own: workers look side by side, which also lets a disk
  // that seeks serve the reads in the order it likes. They have threads of their own: the caller
  // is itself a worker of the shared pool, whose only thread on a one-core machine it holds
  // while it waits (and the window's drawing waits on that pool too).
  std::vector<char> picture(std::size_t(relativePaths.size()), 0);
  std::vector<std::size_t> order(picture.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  QThreadPool lookers;
  lookers.setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
  QtConcurrent::blockingMap(&lookers, order, [&](std::size_t i) {
    if (!(cancel && cancel->load())) picture[i] = ImageSignature::fileIsPicture(base + relativePaths[qsizetype(i)]);
  });
  QStringList pictures;
  for (std::size_t i = 0; i < picture.size(); ++i)
    if (picture[i]) pictures << relativePaths[qsizetype(i)];
  return pictures;
}
