#include "RegularFile.h"

#include "TestSeam.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {
namespace ZV_UNITY_ID {

TestSeam<RegularFile::OpenHook>& regularFileOpenHook() {
  static TestSeam<RegularFile::OpenHook> seam;
  return seam;
}

// Opens without waiting (O_NONBLOCK: a pipe opens at once instead of waiting for a writer) and
// looks at what was opened; only a regular file is kept, with blocking reads again unless
// `keepFlags`: a regular file's reads never wait whichever way the flag is set, so only a
// descriptor handed on to other readers needs it cleared (two calls fewer for a short look).
// `size`: the opened file's size.
int regularFileOpen(const QString& path, QString* reason, bool keepFlags = false, qint64* size = nullptr) {
  const QByteArray native = QFile::encodeName(path);
  if (path.isEmpty() || native.contains('\0')) {
    errno = ENOENT;
    if (reason) *reason = QString::fromLocal8Bit(std::strerror(ENOENT));
    return -1;
  }
  // A device is not even opened: opening one may do something (rewind a tape, wake a modem).
  struct stat named;
  if (::stat(native.constData(), &named) != 0) {
    const int err = errno;
    if (reason) *reason = QString::fromLocal8Bit(std::strerror(err));
    errno = err;
    return -1;
  }
  if (!S_ISREG(named.st_mode)) {
    if (reason) *reason = RegularFile::notAFileReason(named.st_mode);
    errno = EINVAL;
    return -1;
  }
  regularFileOpenHook().pass(path);
  int fd;
  do {
    fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    if (reason) *reason = QString::fromLocal8Bit(std::strerror(err));
    errno = err;
    return -1;
  }
  // What was opened decides: the name may have been given to something else since it was looked at.
  struct stat opened;
  const bool looked = ::fstat(fd, &opened) == 0;
  if (!looked || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    if (reason) *reason = RegularFile::notAFileReason(looked ? unsigned(opened.st_mode) : 0u);
    errno = EINVAL;
    return -1;
  }
  if (size) *size = qint64(opened.st_size);
  if (keepFlags) return fd;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace ZV_UNITY_ID
}  // namespace

bool RegularFile::openForReading(QString* error) { return openForReading(m_path, error); }

bool RegularFile::openForReading(const QString& path, QString* error) {
  if (isOpen()) close();
  m_path = path;
  if (isResource(path)) {
    // Built into the program: nothing outside can put a pipe or a device there.
    setFileName(path);
    if (open(QIODevice::ReadOnly)) return true;
    if (error) *error = errorString();
    return false;
  }
  QString reason;
  const int fd = ZV_UNITY_ID::regularFileOpen(path, &reason);
  if (fd < 0) {
    setErrorString(reason);
    if (error) *error = reason;
    return false;
  }
  if (!open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    if (error) *error = errorString();
    return false;
  }
  return true;
}

int RegularFile::openDescriptor(const QString& path) { return ZV_UNITY_ID::regularFileOpen(path, nullptr); }

qint64 RegularFile::readHead(const QString& path, char* buffer, qint64 max, qint64* size) {
  const int fd = ZV_UNITY_ID::regularFileOpen(path, nullptr, true, size);
  if (fd < 0) return -1;
  qint64 got = 0;
  while (got < max) {
    const ssize_t n = ::read(fd, buffer + got, size_t(max - got));
    if (n > 0) {
      got += n;
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      got = -1;
      break;
    }
  }
  ::close(fd);
  return got;
}

bool RegularFile::isReadable(const QString& path, QString* error) {
  if (isResource(path)) {
    if (QFile::exists(path)) return true;
    if (error) *error = QString::fromLocal8Bit(std::strerror(ENOENT));
    return false;
  }
  const int fd = ZV_UNITY_ID::regularFileOpen(path, error);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void RegularFile::setOpenHookForTesting(OpenHook hook) { ZV_UNITY_ID::regularFileOpenHook().set(std::move(hook)); }

bool RegularFile::isResource(const QString& path) {
  return path.startsWith(QLatin1Char(':')) || path.startsWith(QLatin1String("qrc:"));
}

QString RegularFile::notAFileReason(unsigned mode) {
  if (S_ISFIFO(mode)) return QStringLiteral("It is a named pipe, not a file.");
  if (S_ISDIR(mode)) return QStringLiteral("It is a folder, not a file.");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("It is a device, not a file.");
  if (S_ISSOCK(mode)) return QStringLiteral("It is a socket, not a file.");
  return QStringLiteral("It is not a file.");
}
