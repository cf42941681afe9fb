#include "FileStamp.h"

#include <QFile>

#include <xxhash.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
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
  // Opened without waiting (a named pipe put in the file's place would hold a reader), and read
  // from the descriptor whose stamp was compared, so nothing can be swapped in between.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(fileStampOf(st) == expected)) {
    ::close(fd);
    return {};
  }
  // A digest only tells whether the bytes changed since a thumbnail was made of them: no one
  // gains by forging it, so the fastest sound one serves (a cryptographic digest reads a photo's
  // bytes several times slower than its thumbnail is made).
  const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
  if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) {
    ::close(fd);
    return {};
  }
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
    XXH3_128bits_update(state.get(), buffer.data(), std::size_t(got));
  }
  // A write while it was read moves the modification or status-change time: the digest is then
  // of no one state of the file.
  const bool steady = read && ::fstat(fd, &st) == 0 && fileStampOf(st) == expected;
  ::close(fd);
  if (!steady) return {};
  XXH128_canonical_t digest;
  XXH128_canonicalFromHash(&digest, XXH3_128bits_digest(state.get()));
  return QByteArray(reinterpret_cast<const char*>(digest.digest), int(sizeof digest.digest));
}
