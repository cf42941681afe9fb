#include "KXFileOps.h"

#include "KXLogger.h"
#include "RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// The test seams are read on whatever thread does a step (an image written by a worker), so they
// are swapped and read under a lock and called outside it.
namespace {
namespace ZV_UNITY_ID {
struct FileOpsSeams {
  std::mutex lock;
  std::shared_ptr<const KXFileOps::FaultInjector> injector;
  std::shared_ptr<const KXFileOps::SyncObserver> observer;
  std::shared_ptr<const KXFileOps::SpaceLeft> space;
};
FileOpsSeams& fileOpsSeams() {
  static FileOpsSeams seams;
  return seams;
}
// The folders whose leftovers of interrupted writes this run has removed: once a folder is clean,
// only a crash of this very run could leave another, and then the next run cleans it.
struct FileOpsSweptFolders {
  std::mutex lock;
  std::set<QString> folders;
};
FileOpsSweptFolders& fileOpsSweptFolders() {
  static FileOpsSweptFolders swept;
  return swept;
}
// The new file of a durable write. Under the disk-space seam it fills after a number of bytes:
// the write that reaches the limit takes what fits, and from then on the descriptor is one the
// system refuses every write to with ENOSPC, so what follows is the system's own answer.
class FileOpsNewFile final : public QFile {
 public:
  explicit FileOpsNewFile(qint64 left) : m_left(left) {}

 protected:
  qint64 writeData(const char* data, qint64 length) override {
    if (m_left < 0 || length <= m_left) {
      const qint64 written = QFile::writeData(data, length);
      if (m_left >= 0 && written > 0) m_left -= written;
      return written;
    }
    const qint64 taken = m_left > 0 ? QFile::writeData(data, m_left) : 0;
    fill();
    return taken > 0 ? taken : QFile::writeData(data, length);
  }

 private:
  void fill() {
    QFile::flush();
    m_left = -1;
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) return;
    ::dup2(full, handle());
    ::close(full);
  }

  qint64 m_left;
};
// A temporary file of the durable write: hidden, a GUID in capitals, ".tmp".
QString fileOpsTemporaryPathIn(const QString& folder) {
  for (;;) {
    const QString path = QDir(folder).filePath(
        QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp"));
    if (!KXFileOps::itemExists(path)) return path;
  }
}
// Empties and removes the folder `name` of the open folder `parentFd`, never following a link:
// the folder is opened with O_NOFOLLOW, each entry is judged by fstatat without following it, and
// a link is removed as a link. 0 or the first errno met (what could be removed is removed).
int fileOpsRemoveTreeAt(int parentFd, const char* name) {
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  int failure = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st;
    int err = 0;
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      err = errno == ENOENT ? 0 : errno;
    else if (S_ISDIR(st.st_mode))
      err = fileOpsRemoveTreeAt(fd, entry->d_name);
    else if (::unlinkat(fd, entry->d_name, 0) != 0)
      err = errno == ENOENT ? 0 : errno;
    if (err && !failure) failure = err;
  }
  ::closedir(dir);
  if (failure) return failure;
  return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}
}  // namespace ZV_UNITY_ID
}  // namespace

void KXFileOps::setFaultInjectorForTesting(FaultInjector injector) {
  auto next = injector ? std::make_shared<const FaultInjector>(std::move(injector)) : nullptr;
  std::lock_guard<std::mutex> guard(ZV_UNITY_ID::fileOpsSeams().lock);
  ZV_UNITY_ID::fileOpsSeams().injector = std::move(next);
}

void KXFileOps::setSyncObserverForTesting(SyncObserver observer) {
  auto next = observer ? std::make_shared<const SyncObserver>(std::move(observer)) : nullptr;
  std::lock_guard<std::mutex> guard(ZV_UNITY_ID::fileOpsSeams().lock);
  ZV_UNITY_ID::fileOpsSeams().observer = std::move(next);
}

void KXFileOps::setDiskSpaceForTesting(SpaceLeft space) {
  auto next = space ? std::make_shared<const SpaceLeft>(std::move(space)) : nullptr;
  std::lock_guard<std::mutex> guard(ZV_UNITY_ID::fileOpsSeams().lock);
  ZV_UNITY_ID::fileOpsSeams().space = std::move(next);
}

int KXFileOps::flush(int fd, const QString& path) {
  if (int injected = fault(Op::Sync, path)) return injected;
  if (::fsync(fd) != 0) return errno;
  std::shared_ptr<const SyncObserver> observer;
  {
    std::lock_guard<std::mutex> guard(ZV_UNITY_ID::fileOpsSeams().lock);
    observer = ZV_UNITY_ID::fileOpsSeams().observer;
  }
  if (observer) (*observer)(path);
  return 0;
}

int KXFileOps::fault(Op op, const QString& path, const QString& other) {
  std::shared_ptr<const FaultInjector> injector;
  {
    std::lock_guard<std::mutex> guard(ZV_UNITY_ID::fileOpsSeams().lock);
    injector = ZV_UNITY_ID::fileOpsSeams().injector;
  }
  return injector ? (*injector)(op, path, other) : 0;
}

KXError KXFileOps::errorFromErrno(int systemError, int operationKind) {
  const KXErrorCode code = ConvertUnixErrorCore(operationKind, systemError);
  KXError e = KXError::withCode(code != kKXErrorNone ? code : kKXErrorCantWrite);
  // The code's sentence covers two opposite cases; the reason says which one it was.
  if (code == kKXErrorExistence && systemError == EEXIST)
    e.reason = QStringLiteral("An item with that name already exists");
  else if (code == kKXErrorExistence && systemError == ENOENT)
    e.reason = QStringLiteral("The item or the folder it is in can't be found; it may have been moved or removed");
  e.description = QString::fromLocal8Bit(std::strerror(systemError));
  e.systemError = systemError;
  return e;
}

static bool fileOpsFail(KXError* error, int systemError, int kind) {
  KXSetError(error, KXFileOps::errorFromErrno(systemError, kind));
  return false;
}

KXFileOps::DurableWrite KXFileOps::DurableWrite::ofBytes(const QByteArray& data) {
  DurableWrite how;
  how.content = [data](QIODevice& file, KXError* error) {
    errno = 0;
    if (file.write(data) == data.size()) return true;
    return fileOpsFail(error, errno ? errno : EIO, kKXFileOperationWrite);
  };
  return how;
}

bool KXFileOps::writeDurably(const QString& target, const DurableWrite& how, KXError* error, QString* temporaryPath) {
  // Nothing is written for a name that is taken and may not be replaced.
  if (!how.replace && itemExists(target)) return fileOpsFail(error, EEXIST, kKXFileOperationWrite);
  const QString folder = QFileInfo(target).absolutePath();
  {
    auto& swept = ZV_UNITY_ID::fileOpsSweptFolders();
    std::unique_lock<std::mutex> guard(swept.lock);
    if (swept.folders.insert(folder).second) {
      guard.unlock();
      removeInterruptedWrites(folder);
    }
  }
  // The replaced file's permission bits from the start, so the new content is never open to
  // more people than the old was.
  struct stat old;
  const bool replacing =
      how.replace && ::lstat(QFile::encodeName(target).constData(), &old) == 0 && S_ISREG(old.st_mode);
  const mode_t mode = replacing ? mode_t(old.st_mode & 0777) : mode_t(how.permissions & 0777);
  const QString temporary = ZV_UNITY_ID::fileOpsTemporaryPathIn(folder);
  if (temporaryPath) *temporaryPath = temporary;
  const QByteArray native = QFile::encodeName(temporary);
  const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fileOpsFail(error, errno, kKXFileOperationOpen);
  // The lock says "a write is using this file" to whoever looks for leftovers of interrupted
  // writes (another window's save, another instance); a second descriptor of the same open file
  // keeps it until the file has its name.
  ::flock(fd, LOCK_EX | LOCK_NB);
  const int holder = ::dup(fd);
  struct HolderClose {
    int fd;
    ~HolderClose() {
      if (fd >= 0) ::close(fd);
    }
  } holderClose{holder};
  if (replacing) ::fchmod(fd, mode);

  std::shared_ptr<const SpaceLeft> space;
  {
    std::lock_guard<std::mutex> guard(ZV_UNITY_ID::fileOpsSeams().lock);
    space = ZV_UNITY_ID::fileOpsSeams().space;
  }
  KXError failure;
  bool written = false;
  {
    ZV_UNITY_ID::FileOpsNewFile file(space ? (*space)(target) : -1);
    if (file.open(fd, QIODevice::ReadWrite, QFileDevice::DontCloseHandle)) {
      written = !how.content || how.content(file, &failure);
      if (written && !file.flush()) written = fileOpsFail(&failure, errno ? errno : EIO, kKXFileOperationWrite);
      file.close();
    } else {
      fileOpsFail(&failure, EIO, kKXFileOperationWrite);
    }
  }
  // A write fault stands for a disk that fills up half way: part of the data reached the file.
  if (written) {
    if (int injected = fault(Op::Write, temporary)) {
      struct stat st;
      if (::fstat(fd, &st) == 0 && ::ftruncate(fd, st.st_size / 2) != 0) {
        // the fault stands either way
      }
      written = fileOpsFail(&failure, injected, kKXFileOperationWrite);
    }
  }
  // Some file systems report a write that failed only when the file is closed: the new file is
  // then incomplete and must not take the target's place.
  int closeError = ::close(fd) != 0 ? errno : 0;
  if (!closeError) closeError = fault(Op::Close, temporary);
  if (closeError && written) written = fileOpsFail(&failure, closeError, kKXFileOperationWrite);
  if (!written) {
    ::unlink(native.constData());
    KXSetError(error, failure.failed ? failure : KXError::withCode(kKXErrorCantWrite));
    return false;
  }
  return putInPlaceDurably(temporary, target, how, error);
}

bool KXFileOps::flushFile(const QString& path, KXError* error) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fileOpsFail(error, errno, kKXFileOperationOpen);
  const int err = flush(fd, path);
  ::close(fd);
  return err ? fileOpsFail(error, err, kKXFileOperationWrite) : true;
}

bool KXFileOps::putInPlaceDurably(const QString& temporaryPath, const QString& target, const DurableWrite& how,
                                  KXError* error) {
  const QByteArray native = QFile::encodeName(temporaryPath);
  // The temporary file never outlives a failure (unless the caller keeps it when only the rename
  // failed); removed directly, as a failed step's own clean-up.
  auto giveUp = [&](const KXError& cause, bool keep = false) {
    if (!keep) ::unlink(native.constData());
    KXSetError(error, cause.failed ? cause : KXError::withCode(kKXErrorCantWrite));
    return false;
  };
  KXError failure;
  if (how.finish && !how.finish(temporaryPath, &failure)) return giveUp(failure);
  if (how.replace) {
    // What finishing did to the file (a library writing a new file in its place) must not
    // change the replaced file's bits either.
    struct stat old, now;
    if (::lstat(QFile::encodeName(target).constData(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::lstat(native.constData(), &now) == 0 && S_ISREG(now.st_mode) && (old.st_mode & 0777) != (now.st_mode & 0777))
      ::chmod(native.constData(), old.st_mode & 0777);
  }
  // The content reaches the disk before the name does: a crash after the rename must not find
  // an empty or partial file under the target's name.
  if (how.flush && !flushFile(temporaryPath, &failure)) return giveUp(failure);
  if (how.beforeRename && !how.beforeRename(temporaryPath, &failure)) return giveUp(failure);
  const bool moved =
      how.replace ? renameItem(temporaryPath, target, &failure) : moveItemNoReplace(temporaryPath, target, &failure);
  if (!moved) return giveUp(failure, how.keepTemporaryIfRenameFails);
  // The new name reaches the disk. The file has its name either way: a folder that can't be
  // flushed leaves the old or the new file after a crash, so it is not a failure.
  if (how.flush) syncFolder(QFileInfo(target).absolutePath());
  return true;
}

bool KXFileOps::copyFileContent(const QString& sourcePath, QIODevice& file, KXError* error) {
  // Only a regular file, opened without waiting: a named pipe in its place would hold the copy.
  const int in = RegularFile::openDescriptor(sourcePath);
  if (in < 0) return fileOpsFail(error, errno, kKXFileOperationOpen);
  int err = 0;
  int kind = kKXFileOperationRead;
  std::vector<char> buffer(std::size_t(1) << 16);
  while (!err) {
    // A read that fails is the end of the copy, never the end of the file. An injected fault is
    // the read's own answer, so it takes the path a failed read takes.
    ssize_t n = -1;
    if (const int injected = fault(Op::Read, sourcePath))
      errno = injected;
    else
      n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    errno = 0;
    if (file.write(buffer.data(), n) != n) {
      err = errno ? errno : EIO;
      kind = kKXFileOperationWrite;
    }
  }
  ::close(in);
  return err ? fileOpsFail(error, err, kind) : true;
}

bool KXFileOps::writeFileDurably(const QString& path, const QByteArray& data, KXError* error) {
  DurableWrite how = DurableWrite::ofBytes(data);
  how.replace = false;
  return writeDurably(path, how, error);
}

bool KXFileOps::renameItem(const QString& from, const QString& to, KXError* error) {
  if (int err = fault(Op::Rename, from, to)) return fileOpsFail(error, err, kKXFileOperationWrite);
  if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
    return fileOpsFail(error, errno, kKXFileOperationWrite);
  return true;
}

bool KXFileOps::moveItemNoReplace(const QString& from, const QString& to, KXError* error) {
  int err = fault(Op::Rename, from, to);
  if (!err && ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                          RENAME_NOREPLACE) == 0)
    return true;
  if (!err) err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return fileOpsFail(error, err, kKXFileOperationWrite);
  // A link never replaces an existing name either; the old name goes once the new one stands.
  if (!isRegularFile(from)) return fileOpsFail(error, err, kKXFileOperationWrite);
  if (!linkItem(from, to, error)) return false;
  if (!removeItem(from, error)) {
    removeItem(to);  // both names are the same file: the old one stays as it was
    return false;
  }
  return true;
}

bool KXFileOps::exchangeItems(const QString& from, const QString& to, bool* unsupported, KXError* error) {
  *unsupported = false;
  int err = fault(Op::Exchange, from, to);
  if (err || ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                         RENAME_EXCHANGE) != 0) {
    if (!err) err = errno;
    *unsupported = err == EINVAL || err == ENOSYS || err == ENOTSUP;
    return fileOpsFail(error, err, kKXFileOperationWrite);
  }
  return true;
}

bool KXFileOps::linkItem(const QString& from, const QString& to, KXError* error) {
  if (int err = fault(Op::Link, from, to)) return fileOpsFail(error, err, kKXFileOperationWrite);
  if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
    return fileOpsFail(error, errno, kKXFileOperationWrite);
  return true;
}

bool KXFileOps::removeItem(const QString& path, KXError* error) {
  if (int err = fault(Op::Remove, path)) return fileOpsFail(error, err, kKXFileOperationWrite);
  const QByteArray native = QFile::encodeName(path);
  struct stat st;
  if (path.isEmpty() || ::lstat(native.constData(), &st) != 0)
    return fileOpsFail(error, path.isEmpty() ? ENOENT : errno, kKXFileOperationOpen);
  if (S_ISDIR(st.st_mode)) {
    // The folder is emptied through handles that never follow a link, so a folder swapped for a
    // link while it is emptied leads nowhere else.
    const QFileInfo info(QDir::cleanPath(path));
    const QByteArray name = QFile::encodeName(info.fileName());
    if (name.isEmpty() || name == "." || name == "..") return fileOpsFail(error, EINVAL, kKXFileOperationWrite);
    const int parent = ::open(QFile::encodeName(info.absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return fileOpsFail(error, errno, kKXFileOperationOpen);
    const int err = ZV_UNITY_ID::fileOpsRemoveTreeAt(parent, name.constData());
    ::close(parent);
    return err ? fileOpsFail(error, err, kKXFileOperationWrite) : true;
  }
  if (::unlink(native.constData()) != 0) return fileOpsFail(error, errno, kKXFileOperationWrite);
  return true;
}

bool KXFileOps::ensureHomeTrash() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty()) return false;
  const QString trash = data + QStringLiteral("/Trash");
  return QDir().mkpath(trash + QStringLiteral("/files")) && QDir().mkpath(trash + QStringLiteral("/info"));
}

namespace {
namespace ZV_UNITY_ID {
// The Trash keeps, beside each item, where it was taken from: "Path=" in its ".trashinfo", a
// path percent-encoded (below the disk's top for a disk's own trash). For the item `trashed`
// taken from `holder`/`name`, the record is made to name `name` where the holder was.
bool fileOpsRecordTrashedAs(const QString& trashed, const QByteArray& holder, const QByteArray& name) {
  const QFileInfo entry(trashed);
  const QString info = QDir::cleanPath(entry.absolutePath() + QStringLiteral("/../info/") + entry.fileName() +
                                       QStringLiteral(".trashinfo"));
  // A record is a few lines; one much larger is not the one the Trash just wrote.
  constexpr qint64 kMaxRecord = 64 * 1024;
  QByteArray record(kMaxRecord, '\0');
  qint64 size = 0;
  const qint64 read = RegularFile::readHead(info, record.data(), kMaxRecord, &size);
  if (read < 0 || size != read) return false;
  record.truncate(read);
  QList<QByteArray> lines = record.split('\n');
  const QByteArray tail = QByteArray(holder + '/' + name);
  const QByteArray belowFolder = QByteArray('/' + tail);
  for (QByteArray& line : lines) {
    if (!line.startsWith("Path=")) continue;
    const QByteArray from = QByteArray::fromPercentEncoding(line.mid(5));
    QByteArray place;
    if (from == tail)
      place = name;
    else if (from.endsWith(belowFolder))
      place = from.left(from.size() - tail.size()) + name;
    else
      return false;
    line = "Path=" + place.toPercentEncoding("/");
    // Replaced by a rename, so no reader sees half a record; it is the Trash's own note, which a
    // crash at worst leaves naming the folder the item went from.
    KXFileOps::DurableWrite how = KXFileOps::DurableWrite::ofBytes(lines.join('\n'));
    how.flush = false;
    KXError error;
    return KXFileOps::writeDurably(info, how, &error);
  }
  return false;
}
// A Trash folder (the Trash itself, its "files" or "info") made or found: a folder of this user
// and no link, so what goes in stays on the disk it is taken from.
bool fileOpsTrashFolder(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}
// The Trash of the disk `device` for an item of the folder `folder` (a real path), as the desktop
// finds it: the home Trash when that is on the disk, else the disk's own: ".Trash/<uid>" in the
// shared folder an administrator made (sticky, not a link), else ".Trash-<uid>" at the disk's top.
// `top` receives that top (empty for the home Trash): a disk's Trash records paths below it.
// Empty when no Trash can be made there.
QString fileOpsTrashOfDisk(const QString& folder, dev_t device, QString* top) {
  top->clear();
  struct stat st;
  // The home Trash serves the disk it is on, whether or not it can be made now: a home Trash that
  // can't be made refuses the item rather than send it to the disk's top.
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  QString probe = data.isEmpty() ? QString() : QDir::cleanPath(data);
  while (!probe.isEmpty() && ::stat(QFile::encodeName(probe).constData(), &st) != 0) {
    const QString up = QFileInfo(probe).path();
    probe = up == probe ? QString() : up;
  }
  if (!probe.isEmpty() && st.st_dev == device)
    return KXFileOps::ensureHomeTrash() ? QDir::cleanPath(data) + QStringLiteral("/Trash") : QString();
  QString at = folder;
  for (QString up = QFileInfo(at).path(); up != at; up = QFileInfo(at).path()) {
    if (::stat(QFile::encodeName(up).constData(), &st) != 0 || st.st_dev != device) break;
    at = up;
  }
  const QString own = QString::number(::getuid());
  const QString base = at == QLatin1String("/") ? QString() : at;
  const QString shared = base + QStringLiteral("/.Trash");
  QStringList candidates;
  if (::lstat(QFile::encodeName(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))
    candidates << shared + QLatin1Char('/') + own;
  candidates << base + QStringLiteral("/.Trash-") + own;
  for (const QString& trash : candidates)
    if (fileOpsTrashFolder(trash) && fileOpsTrashFolder(trash + QStringLiteral("/files")) &&
        fileOpsTrashFolder(trash + QStringLiteral("/info"))) {
      *top = at;
      return trash;
    }
  return {};
}
// Puts the link `path` in the Trash of its own disk as a link, with its record. The system's trash
// call judges an item by what it leads to: a link leading nowhere is "not found", and one leading
// to another disk is taken to that disk's Trash, which can't take it. 0, -1 when no Trash can be
// made, or the errno; `trashedAs` is the link's path in the Trash.
int fileOpsTrashLink(const QString& path, QString* trashedAs) {
  const QFileInfo item(path);
  const QString folder = QFileInfo(item.absolutePath()).canonicalFilePath();
  if (folder.isEmpty()) return ENOENT;
  const QString name = item.fileName();
  const QString source = (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') + name;
  struct stat st;
  if (::lstat(QFile::encodeName(source).constData(), &st) != 0) return errno;
  QString top;
  const QString trash = fileOpsTrashOfDisk(folder, st.st_dev, &top);
  if (trash.isEmpty()) return -1;
  const QByteArray place =
      QFile::encodeName(top.isEmpty() ? source : source.mid(top == QLatin1String("/") ? 1 : top.size() + 1));
  const QByteArray record = "[Trash Info]\nPath=" + place.toPercentEncoding("/") + "\nDeletionDate=" +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() +
                            "\n";
  // A name the Trash doesn't hold yet: the record is claimed first, so two trashes never share it.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString extension = dot > 0 ? name.mid(dot) : QString();
  constexpr int kMaxTries = 10000;
  for (int n = 1; n <= kMaxTries; ++n) {
    const QString entry = n == 1 ? name : QStringLiteral("%1 %2").arg(stem).arg(n) + extension;
    const QString files = trash + QStringLiteral("/files/") + entry;
    const QByteArray info = QFile::encodeName(trash + QStringLiteral("/info/") + entry + QStringLiteral(".trashinfo"));
    const int fd = ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    struct stat taken;
    const bool vacant = ::lstat(QFile::encodeName(files).constData(), &taken) != 0;
    int err = 0;
    if (vacant && ::write(fd, record.constData(), size_t(record.size())) != ssize_t(record.size()))
      err = errno ? errno : EIO;
    ::close(fd);
    if (vacant && !err && ::rename(QFile::encodeName(source).constData(), QFile::encodeName(files).constData()) == 0) {
      *trashedAs = files;
      return 0;
    }
    if (vacant && !err) err = errno;
    ::unlink(info.constData());
    if (err) return err;
  }
  return EEXIST;
}
// The Trash would not take the item called `name`: the reason says so, with the system's own
// words for why (`why`), or that its folder can't be made (`why` empty).
bool fileOpsTrashRefused(KXError* error, const QString& name, QString why, int systemError) {
  if (why.isEmpty()) why = QStringLiteral("its folder can't be made");
  if (!why.endsWith(QLatin1Char('.'))) why += QLatin1Char('.');
  KXError refused =
      KXError::withReason(QStringLiteral("The Trash refused \"%1\": %2").arg(name, why), kKXErrorCantWrite);
  refused.systemError = systemError;
  KXSetError(error, refused);
  return false;
}
}  // namespace ZV_UNITY_ID
}  // namespace

bool KXFileOps::moveToTrash(const QString& path, KXError* error) { return trashItem(path, QString(), error); }

bool KXFileOps::moveToTrashAs(const QString& path, const QString& name, KXError* error) {
  const QByteArray nativeName = QFile::encodeName(name);
  if (nativeName.isEmpty() || nativeName.contains('/') || nativeName == "." || nativeName == "..")
    return fileOpsFail(error, EINVAL, kKXFileOperationWrite);
  return trashItem(path, name, error);
}

bool KXFileOps::trashItem(const QString& path, const QString& name, KXError* error) {
  struct stat st;
  if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
    return fileOpsFail(error, path.isEmpty() ? ENOENT : errno, kKXFileOperationOpen);
  // A link goes as a link, to the Trash of the disk it is on, and what it leads to stays.
  const bool link = S_ISLNK(st.st_mode);
  const QString shownName = name.isEmpty() ? QFileInfo(path).fileName() : name;
  if (!link && !ensureHomeTrash()) return ZV_UNITY_ID::fileOpsTrashRefused(error, shownName, QString(), 0);
  // Every item reaches the system's trash call here, the one step a test makes the Trash refuse:
  // after the item was moved to its holder folder too, so the way back is walked as well.
  const auto handOver = [&](const QString& item, QString* trashedAs) {
    if (const int err = fault(Op::Trash, item, item == path ? QString() : path))
      return ZV_UNITY_ID::fileOpsTrashRefused(error, shownName, QString::fromLocal8Bit(std::strerror(err)), err);
    if (link) {
      const int err = ZV_UNITY_ID::fileOpsTrashLink(item, trashedAs);
      if (err == 0) return true;
      // -1: no Trash could be made on the link's disk.
      return ZV_UNITY_ID::fileOpsTrashRefused(
          error, shownName, err > 0 ? QString::fromLocal8Bit(std::strerror(err)) : QString(), std::max(err, 0));
    }
    QFile file(item);
    if (!file.moveToTrash()) return ZV_UNITY_ID::fileOpsTrashRefused(error, shownName, file.errorString(), 0);
    *trashedAs = file.fileName();
    return true;
  };
  QString trashedAs;
  if (name.isEmpty()) return handOver(path, &trashedAs);
  // The system's trash call names what it takes after the item and records the folder it came
  // from. So the item goes from a new folder of its own, beside where it is, under `name`; the
  // record then says where that folder stood in for.
  const QString folder = QFileInfo(path).absolutePath();
  const QString holder = temporaryPathIn(folder, QString());
  const QByteArray nativeHolder = QFile::encodeName(holder);
  if (::mkdir(nativeHolder.constData(), 0700) != 0) return fileOpsFail(error, errno, kKXFileOperationWrite);
  const QString named = holder + QLatin1Char('/') + name;
  if (!renameItem(path, named, error)) {
    ::rmdir(nativeHolder.constData());
    return false;
  }
  const bool trashed = handOver(named, &trashedAs);
  // Refused, the item goes back to its own name: left in the holder, it would look lost.
  if (!trashed && !renameItem(named, path, nullptr))
    LogString("Can't put %@ back at %@ after the Trash refused it", named, path);
  ::rmdir(nativeHolder.constData());
  if (trashed && !ZV_UNITY_ID::fileOpsRecordTrashedAs(trashedAs, QFile::encodeName(QFileInfo(holder).fileName()),
                                                      QFile::encodeName(name)))
    LogString("Can't record in the Trash that %@ came from %@", trashedAs, QDir(folder).filePath(name));
  return trashed;
}

bool KXFileOps::removeFile(const QString& path, KXError* error) {
  if (int err = fault(Op::Remove, path)) return fileOpsFail(error, err, kKXFileOperationWrite);
  const QByteArray native = QFile::encodeName(path);
  struct stat st;
  if (path.isEmpty() || ::lstat(native.constData(), &st) != 0)
    return fileOpsFail(error, path.isEmpty() ? ENOENT : errno, kKXFileOperationOpen);
  if (S_ISDIR(st.st_mode)) return fileOpsFail(error, EISDIR, kKXFileOperationWrite);
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return fileOpsFail(error, EINVAL, kKXFileOperationWrite);
  // unlink(2) never removes a folder, whatever took the name meanwhile.
  if (::unlink(native.constData()) != 0) return fileOpsFail(error, errno, kKXFileOperationWrite);
  return true;
}

bool KXFileOps::removeOwnFileAt(int folderFd, const QString& name, const std::function<bool(int fd)>& isOurs,
                                KXError* error) {
  if (int err = fault(Op::Remove, name)) return fileOpsFail(error, err, kKXFileOperationWrite);
  const QByteArray native = QFile::encodeName(name);
  if (native.isEmpty() || native.contains('/') || native == "." || native == "..")
    return fileOpsFail(error, EINVAL, kKXFileOperationWrite);
  // Anything but a regular file is not even opened (opening a device may do something).
  struct stat seen;
  if (::fstatat(folderFd, native.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
    return fileOpsFail(error, errno, kKXFileOperationOpen);
  if (!S_ISREG(seen.st_mode)) return fileOpsFail(error, EINVAL, kKXFileOperationWrite);
  // Opened without following a link and without waiting on a pipe; what is open is what is judged.
  const int fd = ::openat(folderFd, native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fileOpsFail(error, errno == ELOOP ? EINVAL : errno, kKXFileOperationOpen);
  struct stat held;
  const bool ours = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && (!isOurs || isOurs(fd));
  ::close(fd);
  if (!ours) return fileOpsFail(error, EINVAL, kKXFileOperationWrite);
  // Still that file under that name: another put in its place meanwhile stays.
  struct stat named;
  if (::fstatat(folderFd, native.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
      named.st_ino != held.st_ino)
    return fileOpsFail(error, EINVAL, kKXFileOperationWrite);
  if (::unlinkat(folderFd, native.constData(), 0) != 0) return fileOpsFail(error, errno, kKXFileOperationWrite);
  return true;
}

bool KXFileOps::syncFolder(const QString& path, KXError* error) {
  int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fileOpsFail(error, errno, kKXFileOperationOpen);
  const int err = flush(fd, path);
  ::close(fd);
  // Some file systems cannot flush a folder; that is no reason to fail a save.
  if (err && err != EINVAL && err != EROFS) return fileOpsFail(error, err, kKXFileOperationWrite);
  return true;
}

bool KXFileOps::makeFolder(const QString& path, KXError* error) {
  if (int err = fault(Op::MakeFolder, path)) return fileOpsFail(error, err, kKXFileOperationWrite);
  if (isFolder(path)) return true;
  if (!QDir().mkpath(path)) return fileOpsFail(error, errno ? errno : EACCES, kKXFileOperationWrite);
  return true;
}

bool KXFileOps::itemExists(const QString& path) {
  struct stat st;
  return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool KXFileOps::isFolder(const QString& path) {
  struct stat st;
  return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool KXFileOps::isRegularFile(const QString& path) {
  struct stat st;
  return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool KXFileOps::isInterruptedWriteName(const QString& name) {
  static const QRegularExpression pattern(
      QStringLiteral("^\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.tmp$"));
  return pattern.match(name).hasMatch();
}

void KXFileOps::removeInterruptedWrites(const QString& folder) {
  const QStringList names =
      QDir(folder).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    if (!isInterruptedWriteName(name)) continue;
    const QString path = QDir(folder).filePath(name);
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    // Only a plain file that no running write holds, and still the one of that name.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(native.constData(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      ::unlink(native.constData());
    ::close(fd);
  }
}

bool KXFileOps::mayChange(const QString& path) {
  if (int injected = fault(Op::Access, path)) {
    errno = injected;
    return false;
  }
  return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

QString KXFileOps::temporaryPathIn(const QString& folder, const QString& extension) {
  for (;;) {
    QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!extension.isEmpty()) name += QLatin1Char('.') + extension;
    QString path = QDir(folder).filePath(name);
    if (!itemExists(path)) return path;
  }
}
