#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include "KXError.h"

// The file-system steps of a crash-safe save, each answering success and filling a KXError
// whose reason is the framework's sentence for the system error. Documents and the photo
// catalogue build their saves from these so that every step can be made to fail in tests.
class KXFileOps {
 public:
  enum class Op { Write, Sync, Rename, Exchange, Link, Remove, MakeFolder };
  // Consulted before each step; a non-zero answer is the errno the step fails with.
  using FaultInjector = std::function<int(Op op, const QString& path, const QString& other)>;
  static void setFaultInjectorForTesting(FaultInjector injector);
  // Told of every flush to the disk that succeeded (a file's or a folder's), with its path. A
  // save that drops a flush loses nothing a killed process can show, so tests count them.
  using SyncObserver = std::function<void(const QString& path)>;
  static void setSyncObserverForTesting(SyncObserver observer);

  // Creates `path` (it must not exist), writes every byte, flushes it to the disk and closes it.
  // On failure the partial file is removed.
  static bool writeFileDurably(const QString& path, const QByteArray& data, KXError* error);
  // rename(2): atomic, replaces an existing file at `to`.
  static bool renameItem(const QString& from, const QString& to, KXError* error);
  // Gives a file a new name without ever replacing an item at `to` (renameat2 RENAME_NOREPLACE).
  // Where the file system can't promise that, a hard link to the new name followed by removing
  // the old one does the same; a file system that has neither refuses the move.
  static bool moveItemNoReplace(const QString& from, const QString& to, KXError* error);
  // Swaps two existing items atomically (renameat2 RENAME_EXCHANGE). `unsupported` is set when the
  // file system can't, so the caller may fall back to plain renames.
  static bool exchangeItems(const QString& from, const QString& to, bool* unsupported, KXError* error);
  // A second name for a regular file (hard link); `to` must not exist.
  static bool linkItem(const QString& from, const QString& to, KXError* error);
  // Removes a file, a link (not what it points at) or a folder with everything in it.
  static bool removeItem(const QString& path, KXError* error = nullptr);
  // Flushes a folder's entries, so renames in it survive a power loss.
  static bool syncFolder(const QString& path, KXError* error = nullptr);
  static bool makeFolder(const QString& path, KXError* error);

  // lstat-based: links are never followed.
  static bool itemExists(const QString& path);
  static bool isFolder(const QString& path);
  static bool isRegularFile(const QString& path);

  // A name not yet used in `folder`: a fresh GUID, then ".ext" when `extension` is not empty.
  static QString temporaryPathIn(const QString& folder, const QString& extension);

  static KXError errorFromErrno(int systemError, int operationKind);

 private:
  static int fault(Op op, const QString& path, const QString& other = {});
  // fsync(2) of an open file or folder, through the fault injector and the observer: 0 or the errno.
  static int flush(int fd, const QString& path);
};
