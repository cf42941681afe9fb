#include "KXFileOps.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

static KXFileOps::FaultInjector& fileOpsInjector() {
  static KXFileOps::FaultInjector injector;
  return injector;
}

void KXFileOps::setFaultInjectorForTesting(FaultInjector injector) { fileOpsInjector() = std::move(injector); }

static KXFileOps::SyncObserver& fileOpsSyncObserver() {
  static KXFileOps::SyncObserver observer;
  return observer;
}

void KXFileOps::setSyncObserverForTesting(SyncObserver observer) { fileOpsSyncObserver() = std::move(observer); }

int KXFileOps::flush(int fd, const QString& path) {
  if (int injected = fault(Op::Sync, path)) return injected;
  if (::fsync(fd) != 0) return errno;
  if (const SyncObserver& observer = fileOpsSyncObserver()) observer(path);
  return 0;
}

int KXFileOps::fault(Op op, const QString& path, const QString& other) {
  const FaultInjector& injector = fileOpsInjector();
  return injector ? injector(op, path, other) : 0;
}

KXError KXFileOps::errorFromErrno(int systemError, int operationKind) {
  const KXErrorCode code = ConvertUnixErrorCore(operationKind, systemError);
  KXError e = KXError::withCode(code != kKXErrorNone ? code : kKXErrorCantWrite);
  e.description = QString::fromLocal8Bit(std::strerror(systemError));
  return e;
}

static bool fileOpsFail(KXError* error, int systemError, int kind) {
  KXSetError(error, KXFileOps::errorFromErrno(systemError, kind));
  return false;
}

bool KXFileOps::writeFileDurably(const QString& path, const QByteArray& data, KXError* error) {
  const QByteArray native = QFile::encodeName(path);
  int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fileOpsFail(error, errno, kKXFileOperationOpen);
  const char* p = data.constData();
  qsizetype left = data.size();
  int err = 0;
  // A write fault stands for a disk that fills up half way: part of the data reaches the file.
  if (int injected = fault(Op::Write, path)) {
    left = left / 2;
    while (left > 0) {
      ssize_t n = ::write(fd, p, size_t(left));
      if (n <= 0) break;
      p += n;
      left -= n;
    }
    err = injected;
  }
  while (!err && left > 0) {
    ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
    } else if (n == 0) {
      err = ENOSPC;
    } else {
      p += n;
      left -= n;
    }
  }
  if (!err) err = flush(fd, path);
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    ::unlink(native.constData());
    return fileOpsFail(error, err, kKXFileOperationWrite);
  }
  return true;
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
  if (::lstat(native.constData(), &st) != 0) return fileOpsFail(error, errno, kKXFileOperationOpen);
  if (S_ISDIR(st.st_mode)) {
    // QDir::removeRecursively does not follow links out of the folder.
    if (!QDir(path).removeRecursively()) return fileOpsFail(error, errno ? errno : EACCES, kKXFileOperationWrite);
    return true;
  }
  if (::unlink(native.constData()) != 0) return fileOpsFail(error, errno, kKXFileOperationWrite);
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

QString KXFileOps::temporaryPathIn(const QString& folder, const QString& extension) {
  for (;;) {
    QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!extension.isEmpty()) name += QLatin1Char('.') + extension;
    QString path = QDir(folder).filePath(name);
    if (!itemExists(path)) return path;
  }
}
