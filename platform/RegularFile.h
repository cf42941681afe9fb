#pragma once

#include <QFile>
#include <QString>

#include <functional>

// A file read from outside (a photo, a picture, a document) opened only when it is a regular file,
// and without ever waiting to open it: a named pipe put where a photo was holds whoever opens it
// for reading until a writer comes, which may be never, and a device may not answer at all. The
// item is opened without waiting, the opened descriptor is asked what it is, and only a regular
// file is read, from that very descriptor, so nothing can be swapped in between.
//
// The program's own resources (":/...") are read as they are: they are in the program itself.
//
// The file keeps the path it was opened by as its name (readers guess a format from its
// extension, and logs name it). Any thread.
class RegularFile : public QFile {
 public:
  RegularFile() = default;
  explicit RegularFile(const QString& path) : m_path(path) {}

  // Opens `path` (or the path given at construction) for reading. False with the reason when it
  // can't be opened or is not a regular file (errorString() says it too).
  bool openForReading(QString* error = nullptr);
  bool openForReading(const QString& path, QString* error = nullptr);

  QString fileName() const override { return m_path; }

  // A descriptor of `path` open for reading (blocking reads), or -1 with errno set: ENOENT and
  // the like from open(2), EINVAL for an item that is not a regular file.
  static int openDescriptor(const QString& path);

  // Reads the first bytes of the regular file at `path`, up to `max`, into `buffer`: how many
  // were read (fewer for a shorter file), or -1 when it is not a regular file or can't be read.
  // `size` (optional): the whole file's size. For looking at many files: one open, one read.
  static qint64 readHead(const QString& path, char* buffer, qint64 max, qint64* size = nullptr);

  // For a library that opens a file by its path itself (exiv2, libheif): whether `path` names a
  // regular file now, found out without ever waiting. False with the reason otherwise.
  static bool isReadable(const QString& path, QString* error = nullptr);

  // Whether `path` names one of the program's own resources (":/..."), which is read as it is.
  static bool isResource(const QString& path);

  // The reason given for an item of the kind `mode` (st_mode) that is not a regular file.
  static QString notAFileReason(unsigned mode);

  // Called with the path after it was looked at and before it is opened, on the opening thread:
  // a test puts another item under the name there, as a race would. Empty: none.
  using OpenHook = std::function<void(const QString& path)>;
  static void setOpenHookForTesting(OpenHook hook);

 private:
  QString m_path;
};
