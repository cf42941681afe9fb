#pragma once

#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QObject;
class WorkQueue;

// What an import found on disk, listed and checked on a worker thread before the library is
// touched: the paths handed in, in their order, each an image file (with its pixel size from the
// header) or a directory tree (entries in plain, case-sensitive name order). The main thread then
// turns it into photos and folders in one step.
//
// Rules of the walk:
// - a file counts when it is a regular file (after following links) whose extension is one of
//   the file types, compared exactly; its header is read for the pixel size, and a file whose
//   header doesn't read still counts (it shows as an image that can't be loaded);
// - FIFOs, sockets and devices are never opened; hidden (dot-named) entries inside a directory
//   are skipped;
// - links to files and directories are followed, but each directory (device, inode) is entered
//   once, so a link loop ends; directories nest at most `maxDepth` levels below the target;
// - a directory with no visible entries, or one that can't be listed, imports nothing.
// Everything skipped, and every file imported without a readable header, is counted and named
// with its reason.
struct ZPImportDirectory;

struct ZPImportItem {
  QString path;
  QSize pixelSize;                               // files: from the header; empty when it didn't read
  int orientation = 0;                           // files: the header's EXIF orientation, 1 to 8 (0: unread)
  std::unique_ptr<ZPImportDirectory> directory;  // directories only
  bool isDirectory() const { return directory != nullptr; }
};

struct ZPImportDirectory {
  QString name;  // the directory's last path component
  std::vector<ZPImportItem> entries;
  bool empty = true;  // nothing visible was listed
};

struct ZPImportScanResult {
  std::vector<ZPImportItem> items;
  qint64 fileCount = 0;     // image files found
  qint64 folderCount = 0;   // directories that will become folders
  qint64 skippedCount = 0;  // entries left out, for any reason
  qint64 unreadableFolders = 0;
  qint64 unreadableHeaders = 0;
  QStringList skipped;  // "path: reason", the first kSkippedListed of them
  // Image files imported though their header could not be read: "path: reason", the first
  // kSkippedListed of them.
  QStringList unreadable;
  bool cancelled = false;
  static constexpr int kSkippedListed = 200;
};

class ZPImportOperation {
 public:
  struct Options {
    QSet<QString> fileTypes;  // extensions without the dot, exact case
    int maxDepth = 256;       // directory levels allowed below the target container
    bool readHeaders = true;
  };

  // The walk itself, on the calling thread. `cancel` (may be null) is polled between entries;
  // `progress` (may be null) counts the entries looked at.
  static ZPImportScanResult scan(const QStringList& paths, const Options& options,
                                 const std::atomic<bool>* cancel = nullptr, std::atomic<qint64>* progress = nullptr);

  // The same on a worker; `done` runs on the main thread with the result unless `context` has
  // gone by then. An operation runs once.
  ZPImportOperation();
  ~ZPImportOperation();  // cancels and waits for the worker
  ZPImportOperation(const ZPImportOperation&) = delete;
  ZPImportOperation& operator=(const ZPImportOperation&) = delete;

  void start(const QStringList& paths, const Options& options,
             std::function<void(std::shared_ptr<ZPImportScanResult>)> done, QObject* context);
  void cancel() { m_state->cancel = true; }
  bool isCancelled() const { return m_state->cancel; }
  qint64 progress() const { return m_state->progress; }

  // Writes the counts to the log, and each entry skipped or imported without a readable header
  // with its path and reason.
  static void logSkipped(const ZPImportScanResult& result);

 private:
  struct State {
    std::atomic<bool> cancel{false};
    std::atomic<qint64> progress{0};
  };
  std::shared_ptr<State> m_state = std::make_shared<State>();
  std::shared_ptr<WorkQueue> m_queue;
};
