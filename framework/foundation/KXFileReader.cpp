#include "KXFileReader.h"

#include "KXLogger.h"

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <limits>
#include <new>

KXFileReader::~KXFileReader() {
  if (m_fileNumber >= 0) ::close(m_fileNumber);
}

std::unique_ptr<KXFileReader> KXFileReader::create(const QString& path, int* outError, int, const void*) {
  return openMade(new (std::nothrow) KXFileReader(), path, outError);
}

int KXFileReader::readType() const { return O_RDONLY; }

int KXFileReader::openFile(const QString& path) {
  if (path.isEmpty()) return kKXErrorNotFound;
  const QByteArray native = QFile::encodeName(path);
  if (native.contains('\0')) return kKXErrorNotFound;
  int fd;
  do {
    // Without O_NONBLOCK, opening a pipe for reading waits for a writer that may never come.
    fd = ::open(native.constData(), readType() | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int code = ConvertUnixErrorCore(kKXFileOperationOpen, errno);
    if (code == 0) m_filePath = path;  // kept with its path but without an open file
    return code;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return kKXErrorCantOpen;
  }
  // A folder opens read-only without complaint on Linux; refuse it the way a write open would.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return ConvertUnixErrorCore(kKXFileOperationOpen, EISDIR);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  m_readBuffer.reset(new (std::nothrow) unsigned char[kBlockSize]);
  if (!m_readBuffer) {
    ::close(fd);
    return kKXErrorOutOfMemory;
  }
  m_fileNumber = fd;
  m_fileSize.store(static_cast<std::uint64_t>(st.st_size));
  m_filePath = path;
  return kKXErrorNone;
}

std::uint64_t KXFileReader::fileSize() {
  if (m_fileSizeChanged.load()) return actualFileSize();
  return m_fileSize.load();
}

std::uint64_t KXFileReader::actualFileSize() {
  struct stat st;
  if (m_fileNumber >= 0 && ::fstat(m_fileNumber, &st) == 0) {
    m_fileSize.store(static_cast<std::uint64_t>(st.st_size));
  } else {
    const int err = m_fileNumber >= 0 ? errno : EBADF;
    LogString("actualFileSize: Can't get size of file %@: %d", m_filePath, err);
  }
  m_fileSizeChanged.store(false);
  return m_fileSize.load();
}

bool KXFileReader::readDataTo(void* buffer, std::size_t length, std::uint64_t offset) {
  const std::uint64_t size = fileSize();
  if (offset > size || length > size - offset) return false;
  if (length == 0) return true;
  if (m_fileNumber < 0) {
    setError(kKXErrorCantRead);
    return false;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(m_fileNumber, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      setError(ConvertUnixErrorCore(kKXFileOperationRead, errno));
      return false;
    }
    if (n == 0) {
      // The file shrank behind our back: a short read is a failure, never silent success.
      setError(kKXErrorCantRead);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

const unsigned char* KXFileReader::readDataFrom(std::uint64_t offset, std::size_t* outLength) {
  if (outLength) *outLength = 0;
  const std::uint64_t size = fileSize();
  if (offset >= size || !m_readBuffer) return nullptr;
  const std::uint64_t left = size - offset;
  const std::size_t length = left < kBlockSize ? static_cast<std::size_t>(left) : kBlockSize;
  if (!readDataTo(m_readBuffer.get(), length, offset)) {
    if (error() == kKXErrorNone) setError(kKXErrorCantRead);
    return nullptr;
  }
  if (outLength) *outLength = length;
  return m_readBuffer.get();
}

const unsigned char* KXFileReader::readBlock(std::uint64_t block, std::size_t* outLength) {
  // A block whose offset can't be expressed lies past any file; the product must not wrap.
  if (block > ~std::uint64_t(0) / kBlockSize) {
    if (outLength) *outLength = 0;
    return nullptr;
  }
  return readDataFrom(block * kBlockSize, outLength);
}

bool KXFileReader::readWholeFile(const QString& path, std::uint64_t limit, QByteArray* out, int* outError) {
  int code = kKXErrorNone;
  auto fail = [&](int c) {
    if (outError) *outError = c;
    return false;
  };
  std::unique_ptr<KXFileReader> reader = create(path, &code);
  if (!reader) return fail(code);
  // A pipe, a device or a socket has no size to bound the read by and may never end (a link to
  // /dev/zero reads forever): only a regular file is read whole.
  struct stat st;
  if (::fstat(reader->m_fileNumber, &st) != 0 || !S_ISREG(st.st_mode)) return fail(kKXErrorCantOpen);
  const std::uint64_t size = reader->fileSize();
  if (size > limit || size > std::uint64_t(std::numeric_limits<qsizetype>::max())) return fail(kKXErrorFileTooBig);
  QByteArray bytes;
  bytes.resize(qsizetype(size));
  if (size && !reader->readDataTo(bytes.data(), std::size_t(size), 0))
    return fail(reader->error() != kKXErrorNone ? reader->error() : kKXErrorCantRead);
  if (out) *out = std::move(bytes);
  if (outError) *outError = kKXErrorNone;
  return true;
}
