#include "ZPFileMove.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include "KXFileOps.h"

namespace {
namespace ZV_UNITY_ID {

QString FileMoveReason(const KXError& error) {
  if (error.systemError == EEXIST) return QStringLiteral("A file with that name is there already.");
  // The system's own words where there are some, as the sentence that ends the alert.
  KXError shown = error;
  if (!error.description.isEmpty()) shown.reason = error.description;
  return shown.reasonSentence();
}

}  // namespace ZV_UNITY_ID
}  // namespace

namespace ZPFileMove {

bool moveIntoDirectory(const QString& from, const QString& directory, QString* movedTo, QString* reason) {
  const QString target = directory + QLatin1Char('/') + QFileInfo(from).fileName();
  if (movedTo) *movedTo = target;
  auto fail = [&](const KXError& error) {
    if (reason) *reason = ZV_UNITY_ID::FileMoveReason(error);
    return false;
  };
  if (QFileInfo(from).absoluteFilePath() == QFileInfo(target).absoluteFilePath()) return true;
  KXError error;
  if (KXFileOps::moveItemNoReplace(from, target, &error)) return true;
  if (error.systemError != EXDEV) return fail(error);

  // Another file system: the framework's durable write copies the file beside its new name,
  // flushes it and gives it that name without replacing anything; only then is the original
  // removed. Until the last step the original is untouched.
  struct stat st;
  if (::stat(QFile::encodeName(from).constData(), &st) != 0)
    return fail(KXFileOps::errorFromErrno(errno, kKXFileOperationOpen));
  KXFileOps::DurableWrite how;
  how.replace = false;
  how.permissions = st.st_mode & 0777;
  how.content = [&](QIODevice& file, KXError* copyError) { return KXFileOps::copyFileContent(from, file, copyError); };
  // The copy keeps the file's dates.
  how.finish = [&](const QString& temporaryPath, KXError*) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, QFile::encodeName(temporaryPath).constData(), times, 0);
    return true;
  };
  if (!KXFileOps::writeDurably(target, how, &error)) return fail(error);
  if (!KXFileOps::removeItem(from, &error)) {
    // The original can't go: take the copy back, so the file stays in one place only.
    const KXError cause = error;
    KXFileOps::removeItem(target);
    return fail(cause);
  }
  return true;
}

}  // namespace ZPFileMove
