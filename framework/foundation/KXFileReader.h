#pragma once

#include <QString>

class QByteArray;

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "KXErrorCodes.h"

// Positioned, block-wise read access to one existing file. Failures answer false or null and
// leave a file error code (KXErrorCodes.h) in error(); the code stays until the next failure.
// Reads take no lock; several threads may read at once (pread keeps no shared position).
class KXFileReader {
 public:
  static constexpr int kBlockSize = 4096;
  static int blockSize() { return kBlockSize; }

  // Opens an existing file read-only (a file is never created). On failure answers null and
  // hands out the code through outError; on success outError is set to 0. The mutex option
  // and the owner are accepted for callers that pass them and are not used.
  static std::unique_ptr<KXFileReader> create(const QString& path, int* outError = nullptr, int mutexOption = 1,
                                              const void* owner = nullptr);

  // Reads a whole regular file of at most `limit` bytes into *out. Anything else (a pipe, a
  // device, a folder, a larger file) is refused without reading: answers false with the code in
  // outError (kKXErrorFileTooBig past the limit).
  static bool readWholeFile(const QString& path, std::uint64_t limit, QByteArray* out, int* outError = nullptr);

  virtual ~KXFileReader();
  KXFileReader(const KXFileReader&) = delete;
  KXFileReader& operator=(const KXFileReader&) = delete;

  // open(2) flags of this class: read-only for the reader, read-write for the writer.
  virtual int readType() const;

  // The cached size, refreshed first when a write, flush or truncation happened since.
  std::uint64_t fileSize();
  // Asks the system for the size; on failure logs and keeps the cached size.
  std::uint64_t actualFileSize();

  // True when exactly `length` bytes were read at `offset`. A range ending beyond the cached
  // size answers false without touching error().
  bool readDataTo(void* buffer, std::size_t length, std::uint64_t offset);
  // Reads min(4096, size - offset) bytes into the reader's own block and answers it (valid
  // until the next read through this object); null with *outLength 0 on failure or at the end.
  const unsigned char* readDataFrom(std::uint64_t offset, std::size_t* outLength);
  const unsigned char* readBlock(std::uint64_t block, std::size_t* outLength);

  int error() const { return m_error.load(); }
  QString filePath() const { return m_filePath; }
  bool isOpen() const { return m_fileNumber >= 0; }

 protected:
  KXFileReader() = default;
  // Opens with readType(); answers the code (0 on success).
  int openFile(const QString& path);
  // The shared end of every create(): `made` is the new object or null when memory ran out.
  template <class T>
  static std::unique_ptr<T> openMade(T* made, const QString& path, int* outError) {
    std::unique_ptr<T> file(made);
    const int code = file ? file->openFile(path) : kKXErrorOutOfMemory;
    if (outError) *outError = code;
    if (code != kKXErrorNone) return nullptr;
    return file;
  }
  void setError(int code) { m_error.store(code); }

  QString m_filePath;
  int m_fileNumber = -1;
  std::atomic<std::uint64_t> m_fileSize{0};
  std::unique_ptr<unsigned char[]> m_readBuffer;
  std::atomic<int> m_error{0};
  std::atomic<bool> m_fileSizeChanged{false};
};
