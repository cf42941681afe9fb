/*
 * Makes and removes private per-message folders in the temporary folder, writes rendered
 * attachment copies into one, and starts xdg-email on the attachments. writeCopies renders and
 * encodes items in order on any thread. carriablePath gives awkward paths a plain-named link or
 * copy in the same folder. send runs the process and turns its outcome into at most one sent or
 * failed signal. Every removal goes through isMessageFolder, so only a GUID-named folder directly
 * in the temporary folder that belongs to the user is deleted.
 */
#include "ZPEmailer.h"

#include "KXFileOps.h"
#include "KXJobStep.h"
#include "KXLogger.h"
#include "KXPaths.h"
#include "KXStringOps.h"
#include "RegularFile.h"
#include "ZPFileRef.h"
#include "ZPMetadataCopy.h"
#include "ZPPhoto.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

bool ZPEmailer::sendsOwnFile(const ZPPhoto& photo, qint64 sizeOption, const QString& extension) {
  // A crop, any effect or a size other than the photo's own (option 0) needs a rendered copy. So
  // does a photo with no file.
  if (!photo.fileRef() || !photo.cropRect().isEmpty() || !photo.filterDicts().empty() || sizeOption != 0) return false;
  // The extension is compared without regard to letter case, so "JPG" matches "jpg".
  return KXString::pathExtension(photo.fileRef()->path()).compare(extension, Qt::CaseInsensitive) == 0;
}

QString ZPEmailer::makeMessageFolder(KXError* error) {
  // Only inside a real temporary folder: never in the current folder or anywhere relative.
  const QFileInfo temporary(QDir::tempPath());
  if (!temporary.isAbsolute() || !temporary.isDir()) {
    if (error) *error = KXError::withReason(QStringLiteral("There is no temporary folder."));
    return {};
  }
  const QString folder =
      QDir(temporary.absoluteFilePath()).filePath(QLatin1String(kMessageFolderPrefix) + KXString::guidString());
  // Made with owner-only permissions. mkdir fails rather than reuses a folder that already exists.
  if (!QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
    if (error) *error = KXError::withReason(QStringLiteral("The folder \"%1\" can't be made.").arg(folder));
    return {};
  }
  return folder;
}

namespace {
namespace ZV_UNITY_ID {
// Negative means no test owner is set, so isMessageFolder compares with the real user id.
std::atomic<qint64> g_ownerForTesting{-1};
}  // namespace ZV_UNITY_ID
}  // namespace

void ZPEmailer::setOwnerForTesting(qint64 userId) { ZV_UNITY_ID::g_ownerForTesting.store(userId); }

bool ZPEmailer::isMessageFolder(const QString& folder) {
  static const QRegularExpression name(QStringLiteral("^") + QLatin1String(kMessageFolderPrefix) +
                                       QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
  if (folder.isEmpty()) return false;
  const QFileInfo info(folder);
  // The name must be the prefix plus an upper-case hex GUID, and the parent must be the temporary
  // folder itself. A path into a subfolder or elsewhere is refused.
  if (!name.match(info.fileName()).hasMatch() || info.absolutePath() != QDir(QDir::tempPath()).absolutePath())
    return false;
  // Judged on the entry itself, never on what a link points to.
  struct stat st {};
  const qint64 owner = ZV_UNITY_ID::g_ownerForTesting.load();
  return ::lstat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
         qint64(st.st_uid) == (owner >= 0 ? owner : qint64(::getuid()));
}

int ZPEmailer::removeOldMessageFolders(qint64 age) {
  const QDir temporary(QDir::tempPath());
  // A relative temporary folder is refused, so nothing is removed relative to the current folder.
  if (!QFileInfo(temporary.absolutePath()).isAbsolute()) return 0;
  const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-age);
  int removed = 0;
  // Symbolic links are left out of the listing, and isMessageFolder checks each name again with
  // lstat.
  const QStringList names = temporary.entryList({QLatin1String(kMessageFolderPrefix) + QLatin1Char('*')},
                                                QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QString& name : names) {
    const QString folder = temporary.absoluteFilePath(name);
    if (!isMessageFolder(folder)) continue;
    // Kept when modified after the cutoff. With age 3600, a folder touched 30 minutes ago stays
    // and one touched two hours ago goes.
    if (QFileInfo(folder).lastModified().toUTC() > before) continue;
    if (removeMessageFolder(folder)) ++removed;
  }
  return removed;
}

bool ZPEmailer::removeMessageFolder(const QString& folder) {
  if (folder.isEmpty() || !isMessageFolder(folder)) return false;
  // Links inside are removed as links; what they point to is left alone.
  return KXFileOps::removeItem(folder);
}

QStringList ZPEmailer::writeCopies(const std::vector<Item>& items, const QString& folder, qint64 saveFormat,
                                   const QString& extension, double compression, const std::atomic<bool>& cancel,
                                   const std::function<void(int)>& progress, KXError* error, int* failedItem,
                                   QString* failedPath) {
  QStringList paths;
  // What the copies lack of their photos' metadata: one log line for the message, however many
  // photos it carries.
  QList<QPair<QString, ZPMetadataCopy::Outcome>> copies;
  // The destructor logs on every exit, including cancel and failure returns, covering the copies
  // written so far.
  struct LogAtEnd {
    const QList<QPair<QString, ZPMetadataCopy::Outcome>>& copies;
    ~LogAtEnd() { ZPMetadataCopy::logLacking(copies); }
  } logAtEnd{copies};
  for (std::size_t i = 0; i < items.size(); ++i) {
    KXJobStep::pass("email", qint64(i));
    if (cancel.load()) return {};
    // A copy, so filling in the size and request below never changes the caller's items.
    Item item = items[i];
    if (!item.ownPath.isEmpty()) {
      paths << item.ownPath;
    } else {
      if (item.size.isEmpty() && item.sizeFor) {
        // A photo whose size was never learnt: its file's header is read here, off the main thread.
        item.request.fullSize = ZPPhoto::renderedSize(item.request.job);
        // When the header gives no size, item.size stays empty and the request gets an empty size.
        if (!item.request.fullSize.isEmpty()) item.size = item.sizeFor(QSizeF(item.request.fullSize));
        item.request.size = item.size.toSize();
      }
      const QString path = UniqueFileName(folder, item.baseName, extension);
      const QImage image = ZPSaveImage::renderAtSize(item.request);
      KXJobStep::pass("emailCopy", qint64(i));
      // Encoding a large copy takes longer than rendering it: a Cancel that came meanwhile
      // stops the work here, before anything more is encoded or written.
      if (cancel.load()) return {};
      KXError writeError;
      ZPMetadataCopy::Outcome metadata;
      // A null render skips writing and counts as a failed item.
      const QString written = image.isNull()
                                  ? QString()
                                  : ZPSaveImage::write(image, path, saveFormat, compression, item.size, false,
                                                       &writeError, item.request.imagePath, &metadata);
      if (!written.isEmpty()) copies.append({QFileInfo(written).fileName(), metadata});
      if (written.isEmpty()) {
        if (failedItem) *failedItem = int(i);
        if (failedPath) *failedPath = path;
        if (error) {
          *error = image.isNull() ? KXError::withReason(QStringLiteral("The photo's image file can't be read."))
                                  : writeError;
          error->failed = true;
        }
        // Drops any partly written file of the failed item. Copies of earlier items stay in the
        // folder.
        KXFileOps::removeFile(path);
        return {};
      }
      paths << written;
    }
    // Reports the count of items finished, so the last call passes items.size().
    if (progress) progress(int(i) + 1);
  }
  return paths;
}

bool ZPEmailer::needsCarriableName(const QString& path) {
  // Also used on a single character by carriablePath, which turns each offending character into an
  // underscore.
  for (const QChar c : path)
    if (c == QLatin1Char(',') || c == QLatin1Char('\'') || c == QLatin1Char('\\') ||
        c.category() == QChar::Other_Control)
      return true;
  return false;
}

QString ZPEmailer::carriablePath(const QString& path, const QString& folder, KXError* error) {
  if (!needsCarriableName(path)) return path;
  const QFileInfo info(path);
  QString base = KXString::fileNameMinusExtension(path);
  for (QChar& c : base)
    if (needsCarriableName(QString(c))) c = QLatin1Char('_');
  // A name made only of replaced characters is not emptied by this. The fallback covers a path
  // with no base name at all.
  if (base.isEmpty()) base = QStringLiteral("Photo");
  QString extension = KXString::pathExtension(path);
  // An extension holding such a character is dropped entirely, not rewritten.
  if (needsCarriableName(extension)) extension.clear();
  const QString target = UniqueFileName(folder, base, extension);
  const QByteArray from = QFile::encodeName(path);
  const QByteArray to = QFile::encodeName(target);
  // Only a regular file is carried: a named pipe would hold the copy, and the mail program after it.
  if (RegularFile::isReadable(path) && (::link(from.constData(), to.constData()) == 0 || QFile::copy(path, target)))
    return target;
  if (error) *error = KXError::withReason(QStringLiteral("The file \"%1\" can't be attached.").arg(info.fileName()));
  return {};
}

QString ZPEmailer::subjectFor(qsizetype attachments) {
  // The subject depends only on the count: exactly one attachment reads singular.
  return attachments == 1 ? QStringLiteral("A pretty good photo") : QStringLiteral("Some pretty good photos");
}

QStringList ZPEmailer::xdgEmailArguments(const QStringList& attachments) {
  QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), subjectFor(attachments.size())};
  // Each path is its own argument after --attach, so no quoting is needed.
  for (const QString& path : attachments) arguments << QStringLiteral("--attach") << path;
  return arguments;
}

QString ZPEmailer::reasonForExitCode(int code) {
  switch (code) {
    case 1:
      return QStringLiteral("The mail program was given a message it did not understand.");
    case 2:
      return QStringLiteral("One of the photos' files could not be found.");
    case 3:
      return QStringLiteral("No mail program is set up on this computer.");
    case 4:
      return QStringLiteral("The mail program could not make the message.");
    case 5:
      return QStringLiteral("The mail program may not read the photos' files.");
    default:
      // Also the answer for -1, which send passes when xdg-email crashed.
      return QStringLiteral("An unrecognized error has occurred.");
  }
}

ZPEmailer::ZPEmailer(QObject* parent) : QObject(parent) {}

void ZPEmailer::send(const QStringList& attachments, const QString& messageFolder) {
  m_folder = messageFolder;
  // The test override wins. Otherwise xdg-email is looked up on PATH, and its absence fails before
  // any process is made.
  const QString executable = program.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("xdg-email")) : program;
  if (executable.isEmpty()) {
    fail(QStringLiteral("The program xdg-email, which hands messages to the mail program, is not installed."));
    return;
  }
  m_process = new QProcess(this);
  m_process->setProgram(executable);
  m_process->setArguments(xdgEmailArguments(attachments));
  // Standard input is the null device, so xdg-email never waits on input.
  m_process->setStandardInputFile(QProcess::nullDevice());
  connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
    // Only a failed start is handled here. Other process errors are left to finished, which
    // reports the exit.
    if (e == QProcess::FailedToStart) fail(m_process->errorString());
  });
  connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit)
      fail(reasonForExitCode(-1));
    else if (code != 0)
      fail(reasonForExitCode(code));
    else if (!m_done) {
      m_done = true;
      Q_EMIT sent();
    }
  });
  m_process->start();
}

void ZPEmailer::fail(const QString& reason) {
  // Ignores a second failure, and a failure after sent, so the folder is removed and the signal
  // emitted at most once.
  if (m_done) return;
  m_done = true;
  LogString(QStringLiteral("Email send failure: %1").arg(reason));
  removeMessageFolder(m_folder);
  Q_EMIT failed(reason);
}
