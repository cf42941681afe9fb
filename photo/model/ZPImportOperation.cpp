/*
 * Walks the paths handed in and builds a tree of ZPImportItem values, counting and naming
 * everything left out. ImportWalk holds one walk's state: the options, the optional cancel flag
 * and progress counter, the result being filled and the directories already entered. scan calls
 * take for each top-level path, and take calls walk for a directory, which calls take again for
 * each entry, so the recursion goes depth-first in name order. start runs scan once on a serial
 * work queue and hands the result to the main thread; logSkipped writes a finished result to the
 * log.
 */
#include "ZPImportOperation.h"

#include "ImageIO.h"
#include "KXJobStep.h"
#include "KXLogger.h"
#include "KXStringOps.h"
#include "WorkQueue.h"

#include <QFile>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// visited lives for the whole scan, so a directory reached through two of the handed-in paths is
// also entered only once.
struct ImportWalk {
  const ZPImportOperation::Options& options;
  const std::atomic<bool>* cancel;
  std::atomic<qint64>* progress;
  ZPImportScanResult& result;
  std::set<std::pair<dev_t, ino_t>> visited;

  bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }

  // Every skip is counted, but only the first kSkippedListed (200) get a "path: reason" line.
  void skip(const QString& path, const QString& reason) {
    ++result.skippedCount;
    if (result.skipped.size() < ZPImportScanResult::kSkippedListed)
      result.skipped << path + QStringLiteral(": ") + reason;
  }

  static QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

  // One path with its stat answer: a file, a directory to walk, or something skipped.
  bool take(const QString& path, const struct stat& st, int level, ZPImportItem* item) {
    // Counts every entry looked at, including directories and entries that end up skipped.
    if (progress) progress->fetch_add(1, std::memory_order_relaxed);
    if (S_ISDIR(st.st_mode)) {
      // Handed-in paths are level 1 and their children level 2, so with maxDepth 256 a directory
      // 256 levels down is still walked and one 257 levels down is skipped.
      if (level > options.maxDepth) {
        skip(path, QStringLiteral("folders nest too deeply"));
        return false;
      }
      if (!visited.insert({st.st_dev, st.st_ino}).second) {
        skip(path, QStringLiteral("folder already imported (a link loop or a second link)"));
        return false;
      }
      // Trailing slashes go, so "/a/b//" becomes "/a/b"; "/" stays as it is, and its empty last
      // component makes the name "/".
      QString clean = path;
      while (clean.size() > 1 && clean.endsWith(QLatin1Char('/'))) clean.chop(1);
      auto directory = std::make_unique<ZPImportDirectory>();
      directory->name = clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
      if (directory->name.isEmpty()) directory->name = clean;
      walk(clean, level, *directory);
      // empty is set only by the listing, so a folder whose visible entries were all skipped still
      // imports as an empty folder, while one with nothing visible, or one that couldn't be
      // opened, gives no item.
      if (directory->empty) return false;
      ++result.folderCount;
      item->path = clean;
      item->directory = std::move(directory);
      return true;
    }
    if (!S_ISREG(st.st_mode)) {
      skip(path, QStringLiteral("not a regular file"));
      return false;
    }
    if (!options.fileTypes.contains(KXString::pathExtension(path))) {
      skip(path, QStringLiteral("not an image file type"));
      return false;
    }
    item->path = path;
    KXJobStep::pass("import", result.fileCount);
    if (options.readHeaders) {
      QSize size;
      QString reason;
      // A file whose header fails keeps an empty pixelSize but is still counted and imported
      // below.
      if (ImageIO::readSize(path, &size, &reason, &item->orientation) && !size.isEmpty()) {
        item->pixelSize = size;
      } else {
        ++result.unreadableHeaders;
        if (reason.isEmpty()) reason = QStringLiteral("the image has no size");
        if (result.unreadable.size() < ZPImportScanResult::kSkippedListed)
          result.unreadable << path + QStringLiteral(": ") + reason;
      }
    }
    ++result.fileCount;
    return true;
  }

  void walk(const QString& path, int level, ZPImportDirectory& into) {
    const QByteArray encoded = QFile::encodeName(path);
    DIR* dir = ::opendir(encoded.constData());
    if (!dir) {
      ++result.unreadableFolders;
      skip(path, QStringLiteral("can't read the folder: ") + errnoText(errno));
      return;
    }
    QStringList names;
    while (dirent* entry = ::readdir(dir)) {
      const char* name = entry->d_name;
      // "." and ".." are passed over without a count; any other dot-named entry counts as skipped.
      if (name[0] == '.') {
        if (name[1] != 0 && !(name[1] == '.' && name[2] == 0))
          skip(path + QLatin1Char('/') + QFile::decodeName(name), QStringLiteral("hidden"));
        continue;
      }
      names << QFile::decodeName(name);
    }
    ::closedir(dir);
    if (names.isEmpty()) return;
    into.empty = false;
    // QString::compare is case-sensitive and orders by UTF-16 code units, so "Z.jpg" sorts before
    // "a.jpg".
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    for (const QString& name : names) {
      // A cancel stops the listing here, and the entries already taken stay in the directory.
      if (cancelled()) return;
      const QString full = prefix + name;
      struct stat st;
      // stat follows links, so a link to a missing target fails here with ENOENT.
      if (::stat(QFile::encodeName(full).constData(), &st) != 0) {
        skip(full, errno == ENOENT ? QStringLiteral("gone, or a link to nothing") : errnoText(errno));
        continue;
      }
      ZPImportItem item;
      if (take(full, st, level + 1, &item)) into.entries.push_back(std::move(item));
    }
  }
};

}  // namespace

ZPImportScanResult ZPImportOperation::scan(const QStringList& paths, const Options& options,
                                           const std::atomic<bool>* cancel, std::atomic<qint64>* progress) {
  ZPImportScanResult result;
  ImportWalk walk{options, cancel, progress, result, {}};
  for (const QString& path : paths) {
    if (walk.cancelled()) break;
    struct stat st;
    // A relative path is rejected before stat, so the result never depends on the worker's working
    // directory.
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/'))) {
      walk.skip(path, QStringLiteral("not an absolute path"));
      continue;
    }
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
      walk.skip(path, errno == ENOENT ? QStringLiteral("does not exist") : ImportWalk::errnoText(errno));
      continue;
    }
    ZPImportItem item;
    if (walk.take(path, st, 1, &item)) result.items.push_back(std::move(item));
  }
  result.cancelled = walk.cancelled();
  return result;
}

ZPImportOperation::ZPImportOperation() = default;

ZPImportOperation::~ZPImportOperation() {
  // Setting the flag first keeps the wait short, since the walk polls it before each entry.
  cancel();
  m_queue.reset();  // waits for the walk, which stops at the next entry
}

void ZPImportOperation::start(const QStringList& paths, const Options& options,
                              std::function<void(std::shared_ptr<ZPImportScanResult>)> done, QObject* context) {
  // A second call is ignored, even after the first walk has finished.
  if (m_queue) return;
  m_queue = WorkQueue::createSerial(QStringLiteral("zvphoto.import"));
  QPointer<QObject> guard(context);
  // hasContext tells a null context, which always gets done, from one that existed and has since
  // been destroyed, which gets nothing.
  const bool hasContext = context != nullptr;
  // The worker keeps its own reference, so the cancel flag and counter it writes stay valid while
  // it runs.
  std::shared_ptr<State> state = m_state;
  m_queue->async([paths, options, state, done = std::move(done), guard, hasContext] {
    auto result = std::make_shared<ZPImportScanResult>(scan(paths, options, &state->cancel, &state->progress));
    WorkQueue::runOnMain([result, done, guard, hasContext] {
      if (hasContext && !guard) return;
      done(result);
    });
  });
}

void ZPImportOperation::logSkipped(const ZPImportScanResult& result) {
  // Nothing is logged for a clean import; unreadable folders are always among the skipped entries
  // too.
  if (result.skippedCount == 0 && result.unreadableHeaders == 0) return;
  LogString(QStringLiteral("Import: %1 image files, %2 folders; %3 entries skipped, %4 folders unreadable, %5 image "
                           "headers unreadable")
                .arg(result.fileCount)
                .arg(result.folderCount)
                .arg(result.skippedCount)
                .arg(result.unreadableFolders)
                .arg(result.unreadableHeaders));
  for (const QString& line : result.skipped) LogString(QStringLiteral("Import skipped ") + line);
  // Entries beyond the listed 200 are logged as one count line instead of one line each.
  if (result.skippedCount > result.skipped.size())
    LogString(QStringLiteral("Import skipped %1 more entries").arg(result.skippedCount - result.skipped.size()));
  for (const QString& line : result.unreadable) LogString(QStringLiteral("Import: header unreadable ") + line);
  if (result.unreadableHeaders > result.unreadable.size())
    LogString(QStringLiteral("Import: %1 more image headers unreadable")
                  .arg(result.unreadableHeaders - result.unreadable.size()));
}
