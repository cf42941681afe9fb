#include "ZPClearOperation.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KXFileOps.h"
#include "ZPThumbnails.h"

namespace {

// Closes the folder on every way out.
struct ClearOpDir {
  DIR* dir = nullptr;
  ~ClearOpDir() {
    if (dir) closedir(dir);
  }
};

// Whether the open file starts like a JPEG file: only what the thumbnail maker wrote is removed.
bool clearOpIsJpegFile(int fd) {
  unsigned char head[3] = {0, 0, 0};
  return ::read(fd, head, sizeof head) == ssize_t(sizeof head) && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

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
  const QString extension = QStringLiteral(".jpg");
  while (const dirent* entry = ::readdir(listing.dir)) {
    const QString name = QFile::decodeName(entry->d_name);
    if (name.startsWith(QLatin1Char('.')) || !name.endsWith(extension)) continue;
    const QString guid = name.left(name.size() - extension.size());
    if (kept.contains(guid) || !ZPThumbnails::isSafeThumbnailName(guid)) continue;
    if (KXFileOps::removeOwnFileAt(folderFd, name, clearOpIsJpegFile)) ++m_deleted;
  }
  return true;
}
