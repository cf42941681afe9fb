#include "ZPFileMove.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString FileMoveErrno(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// rename() that fails with EEXIST instead of replacing; link() + unlink() where the file system
// doesn't offer that.
int FileMoveRenameNoReplace(const QByteArray& from, const QByteArray& to) {
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::link(from.constData(), to.constData()) != 0) return -1;
  if (::unlink(from.constData()) != 0) {
    const int saved = errno;
    ::unlink(to.constData());
    errno = saved;
    return -1;
  }
  return 0;
}

// Copies the bytes and the modification time into a new file; false (errno set) on any failure,
// with the partial copy removed.
bool FileMoveCopy(const QByteArray& from, const QByteArray& to) {
  const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0) {
    const int saved = errno;
    ::close(in);
    errno = saved;
    return false;
  }
  const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    const int saved = errno;
    ::close(in);
    errno = saved;
    return false;
  }
  bool ok = true;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, std::size_t(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  int saved = errno;
  if (ok) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    if (::fsync(out) != 0) {
      ok = false;
      saved = errno;
    }
  }
  if (::close(out) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  ::close(in);
  if (!ok) {
    ::unlink(to.constData());
    errno = saved;
  }
  return ok;
}

}  // namespace

namespace ZPFileMove {

bool moveIntoDirectory(const QString& from, const QString& directory, QString* movedTo, QString* reason) {
  const QString target = directory + QLatin1Char('/') + QFileInfo(from).fileName();
  if (movedTo) *movedTo = target;
  auto fail = [&](const QString& why) {
    if (reason) *reason = why;
    return false;
  };
  if (QFileInfo(from).absoluteFilePath() == QFileInfo(target).absoluteFilePath()) return true;
  const QByteArray src = QFile::encodeName(from);
  const QByteArray dst = QFile::encodeName(target);
  if (FileMoveRenameNoReplace(src, dst) == 0) return true;
  if (errno == EEXIST) return fail(QStringLiteral("A file with that name is there already."));
  if (errno != EXDEV) return fail(FileMoveErrno(errno));

  // Another file system: copy under a temporary name, name it without replacing, then remove the
  // original. Until the last step the original is untouched.
  const QByteArray temporary =
      QFile::encodeName(directory + QStringLiteral("/.zvphoto-move-") + QString::number(::getpid()) + QLatin1Char('-') +
                        QFileInfo(from).fileName());
  if (!FileMoveCopy(src, temporary)) return fail(FileMoveErrno(errno));
  if (FileMoveRenameNoReplace(temporary, dst) != 0) {
    const int saved = errno;
    ::unlink(temporary.constData());
    return fail(saved == EEXIST ? QStringLiteral("A file with that name is there already.") : FileMoveErrno(saved));
  }
  if (::unlink(src.constData()) != 0) {
    // The original can't go: take the copy back, so the file stays in one place only.
    const int saved = errno;
    ::unlink(dst.constData());
    return fail(FileMoveErrno(saved));
  }
  return true;
}

}  // namespace ZPFileMove
