#include "ZPClearOperation.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ZPThumbnails.h"

namespace {

// Closes the folder on every way out.
struct ClearOpDir {
  DIR* dir = nullptr;
  ~ClearOpDir() {
    if (dir) closedir(dir);
  }
};

}  // namespace

ZPClearOperation::ZPClearOperation(QStringList photoGuids, QString cacheFolder)
    : m_photoGuids(std::move(photoGuids)), m_cacheFolder(std::move(cacheFolder)) {}

std::shared_ptr<ZPClearOperation> ZPClearOperation::initWithGuids(const QStringList& photoGuids,
                                                                  const QString& cacheFolder) {
  return std::make_shared<ZPClearOperation>(photoGuids, cacheFolder);
}

bool ZPClearOperation::performOperation() {
  m_deleted = 0;
  // Only a plain absolute path: no "." or ".." steps that could lead somewhere else.
  if (m_cacheFolder.isEmpty() || !QDir::isAbsolutePath(m_cacheFolder) ||
      QDir::cleanPath(m_cacheFolder) != m_cacheFolder)
    return true;
  // The folder itself must not be a link; everything below works relative to this handle, so
  // the folder can't be swapped for another while the cleaner runs.
  const int folderFd =
      ::open(QFile::encodeName(m_cacheFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folderFd < 0) return true;
  ClearOpDir listing;
  listing.dir = ::fdopendir(folderFd);
  if (!listing.dir) {
    ::close(folderFd);
    return true;
  }
  const QSet<QString> kept(m_photoGuids.cbegin(), m_photoGuids.cend());
  while (const dirent* entry = ::readdir(listing.dir)) {
    const QString name = QFile::decodeName(entry->d_name);
    const QString guid = ZPThumbnails::guidOfThumbnailFileName(name);
    if (guid.isEmpty() || kept.contains(guid)) continue;
    if (ZPThumbnails::removeThumbnailFileAt(folderFd, name)) ++m_deleted;
  }
  return true;
}
