#include "FileDates.h"

#include "RegularFile.h"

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
  // Only a regular file takes a date: a link followed to a device, a pipe or a folder is left
  // alone. The date goes on the very file that was looked at, through its descriptor, so nothing
  // can be put in its place in between. A file that can't be opened for reading (yet may be the
  // caller's to date) is looked at by its name instead.
  const QByteArray native = QFile::encodeName(path);
  int failure = 0;
  const int fd = RegularFile::openDescriptor(path);
  if (fd >= 0) {
    if (::futimens(fd, times) != 0) failure = errno;
    ::close(fd);
  } else {
    failure = errno;
    struct stat st;
    if (failure == EACCES && ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode))
      failure = ::utimensat(AT_FDCWD, native.constData(), times, 0) == 0 ? 0 : errno;
  }
  if (failure == 0) return true;
  if (error) {
    struct stat st;
    const bool notAFile = failure == EINVAL && ::stat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode);
    *error =
        notAFile ? RegularFile::notAFileReason(unsigned(st.st_mode)) : QString::fromLocal8Bit(std::strerror(failure));
  }
  return false;
}

bool isImmutable(const QString& path) {
  // The flags are asked of what was opened and looked at: a regular file, or a folder (which
  // opens as nothing else). A pipe or a device put under the name is never opened.
  int fd = RegularFile::openDescriptor(path);
  if (fd < 0 && errno == EINVAL)
    fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  const bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  return ok && (flags & FS_IMMUTABLE_FL);
}

}  // namespace FileDates
