#include "FileDates.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace FileDates {

QDateTime creationDate(const QString& path) {
  if (path.isEmpty()) return QDateTime();
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QDateTime();
  return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

QDateTime statusChangeTime(const QString& path) {
  if (path.isEmpty()) return QDateTime();
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QDateTime();
  return QDateTime::fromMSecsSinceEpoch(qint64(st.st_ctim.tv_sec) * 1000 + st.st_ctim.tv_nsec / 1000000);
}

bool setCreationDate(const QString& path, const QDateTime& date, QString* error) {
  if (path.isEmpty() || !date.isValid()) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(EINVAL));
    return false;
  }
  const qint64 ms = date.toMSecsSinceEpoch();
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time kept
  times[1].tv_sec = time_t(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  times[1].tv_nsec = long(((ms % 1000) + 1000) % 1000) * 1000000L;
  if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  return true;
}

bool isImmutable(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  const bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  return ok && (flags & FS_IMMUTABLE_FL);
}

}  // namespace FileDates
