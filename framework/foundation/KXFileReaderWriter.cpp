/*
 * Adds positioned writes, flushing and truncation to the reader. Each runs its system call under
 * m_lock, then marks the cached size stale so the next fileSize() asks the system again. Objects
 * come from create(), which opens an existing file read-write through the shared openMade path.
 * Failures answer false and leave their code in error().
 */
#include "KXFileReaderWriter.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <new>

std::unique_ptr<KXFileReaderWriter> KXFileReaderWriter::create(const QString& path, int* outError, int, const void*) {
  return openMade(new (std::nothrow) KXFileReaderWriter(), path, outError);
}

// openFile in the base class opens with readType(), so this override is all it takes to make the
// same open code give a read-write descriptor.
int KXFileReaderWriter::readType() const { return O_RDWR; }

bool KXFileReaderWriter::writeData(const void* bytes, std::size_t length, std::uint64_t offset) {
  int code = kKXErrorNone;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto* in = static_cast<const unsigned char*>(bytes);
    std::size_t done = 0;
    if (m_fileNumber < 0) code = kKXErrorCantWrite;
    // pwrite may write fewer bytes than asked, so the loop resumes at offset + done until every
    // byte is out. EINTR retries the same remaining span.
    while (code == kKXErrorNone && done < length) {
      const ssize_t n = ::pwrite(m_fileNumber, in + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        code = ConvertUnixErrorCore(kKXFileOperationWrite, errno);
        // A conversion that yields 0 would report a failed call as success, so it falls back to
        // kKXErrorCantWrite.
        if (code == kKXErrorNone) code = kKXErrorCantWrite;
      } else if (n == 0) {
        code = kKXErrorCantWrite;  // no progress and no reason: still a failed write
      } else {
        done += static_cast<std::size_t>(n);
      }
    }
  }
  // Set even after a failed or partial write, since some bytes may already have reached the file
  // and changed its size.
  m_fileSizeChanged.store(true);
  if (code != kKXErrorNone) setError(code);
  return code == kKXErrorNone;
}

// Writing without a position always fails and leaves kKXErrorCantAccess in error().
bool KXFileReaderWriter::writeData(const void*, std::size_t) {
  setError(kKXErrorCantAccess);
  return false;
}

bool KXFileReaderWriter::sync() {
  int code = kKXErrorNone;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_fileNumber < 0) {
      code = kKXErrorCantWrite;
    } else if (::fsync(m_fileNumber) != 0) {
      code = ConvertUnixErrorCore(kKXFileOperationWrite, errno);
      // As in writeData, a converted code of 0 must not turn a failed fsync into success.
      if (code == kKXErrorNone) code = kKXErrorCantWrite;
    }
  }
  m_fileSizeChanged.store(true);
  if (code != kKXErrorNone) setError(code);
  return code == kKXErrorNone;
}

bool KXFileReaderWriter::truncateToLength(std::uint64_t length) {
  int code = kKXErrorNone;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_fileNumber < 0) {
      code = kKXErrorCantWrite;
    } else {
      int rc;
      do {
        // An interrupted ftruncate is retried; any other failure is converted once below.
        rc = ::ftruncate(m_fileNumber, static_cast<off_t>(length));
      } while (rc != 0 && errno == EINTR);
      if (rc != 0) {
        code = ConvertUnixErrorCore(kKXFileOperationWrite, errno);
        if (code == kKXErrorNone) code = kKXErrorCantWrite;
      }
    }
  }
  m_fileSizeChanged.store(true);
  if (code != kKXErrorNone) setError(code);
  return code == kKXErrorNone;
}
