#pragma once

#include <mutex>

#include "KXFileReader.h"

// A file reader that also writes at positions, flushes and truncates. Each of these holds the
// object's own lock while the system call runs, so one writer may be shared by threads (the log
// file's writer is). Every one of them marks the cached size stale, successful or not.
class KXFileReaderWriter : public KXFileReader {
 public:
  // Opens an existing file read-write (never creates it); see KXFileReader::create.
  static std::unique_ptr<KXFileReaderWriter> create(const QString& path, int* outError = nullptr, int mutexOption = 1,
                                                    const void* owner = nullptr);

  int readType() const override;

  // True only when every byte was written at `offset`; a short write is a failure.
  bool writeData(const void* bytes, std::size_t length, std::uint64_t offset);
  // Writing without a position is not offered: always false with error 12.
  bool writeData(const void* bytes, std::size_t length);
  bool sync();
  bool truncateToLength(std::uint64_t length);

 private:
  KXFileReaderWriter() = default;
  std::mutex m_lock;
};
