#include "FileStamp.h"

#include <QFile>

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

FileStamp fileStampOf(const struct stat& st) {
  return FileStamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                   qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec),
                   qint64(st.st_ctim.tv_sec) * 1000000000 + qint64(st.st_ctim.tv_nsec)};
}

}  // namespace

FileStamp FileStamp::of(const QString& path, bool followLink) {
  struct stat st;
  if (path.isEmpty()) return {};
  const QByteArray native = QFile::encodeName(path);
  if ((followLink ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) != 0) return {};
  return fileStampOf(st);
}

QByteArray FileStamp::digestOf(const QString& path, const FileStamp& expected) {
  if (path.isEmpty() || !expected.isValid()) return {};
  // sodium_init may be called from any thread and any number of times.
  static const bool ready = sodium_init() >= 0;
  if (!ready) return {};
  // Opened without waiting (a named pipe put in the file's place would hold a reader), and read
  // from the descriptor whose stamp was compared, so nothing can be swapped in between.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(fileStampOf(st) == expected)) {
    ::close(fd);
    return {};
  }
  crypto_generichash_state state;
  unsigned char digest[16];
  crypto_generichash_init(&state, nullptr, 0, sizeof digest);
  std::vector<unsigned char> buffer(1 << 20);
  bool read = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      read = false;
      break;
    }
    crypto_generichash_update(&state, buffer.data(), std::size_t(got));
  }
  // A write while it was read moves the modification or status-change time: the digest is then
  // of no one state of the file.
  const bool steady = read && ::fstat(fd, &st) == 0 && fileStampOf(st) == expected;
  ::close(fd);
  if (!steady) return {};
  crypto_generichash_final(&state, digest, sizeof digest);
  return QByteArray(reinterpret_cast<const char*>(digest), int(sizeof digest));
}
