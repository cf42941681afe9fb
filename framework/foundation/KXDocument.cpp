#include "KXDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "KXAlertHook.h"
#include "KXFileOps.h"
#include "KXLogger.h"
#include "KXNotifications.h"
#include "KXRecentDocuments.h"
#include "KXStringOps.h"
#include "NotificationCenter.h"

static const QString documentSaveFailed() { return QStringLiteral("Save failed."); }

// Every failed save is logged with the target and the reason, as well as shown.
static void documentFailureAlert(const QString& targetPath, const QString& text) {
  LogString("Can't save %@: %@", targetPath, text);
  KXAlertHook::giveAlertMessage(documentSaveFailed(), text);
}

// The new item could not take the target's name: the save has failed, and the new version is
// kept under its temporary name.
static void documentRequestedNameFailed(const QString& targetPath, const QString& temporaryPath, const KXError& error) {
  documentFailureAlert(
      targetPath, QStringLiteral("I can't save \"%1\" to the requested name; it was saved with the name \"%2\": %3")
                      .arg(QFileInfo(targetPath).fileName(), QFileInfo(temporaryPath).fileName(), error.reasonText()));
}

// The old version could not step aside: with backups, the alert names the backup it was to become.
static void documentAsideFailed(const QString& targetPath, const QString& backupPath, bool keepBackup,
                                const KXError& error) {
  const QString targetName = QFileInfo(targetPath).fileName();
  documentFailureAlert(
      targetPath, keepBackup
                      ? QStringLiteral("I can't rename the old version of \"%1\" to the backup name \"%2\": %3")
                            .arg(targetName, backupPath, error.reasonText())
                      : QStringLiteral("I can't save the document to \"%1\". %2").arg(targetName, error.reasonText()));
}

// The new version is at the final path and the old one under its aside name: the old one goes
// back to the final path and the new one is removed. Swapped in one step where the file system
// can; otherwise a plain file is renamed over the new one and a package changes places with it
// through a third name. If even that fails, the old version stays under its aside name.
static void documentPutOldVersionBack(const QString& asidePath, const QString& finalPath, const QString& folder) {
  bool unsupported = false;
  if (KXFileOps::exchangeItems(asidePath, finalPath, &unsupported, nullptr)) {
    KXFileOps::removeItem(asidePath);
    return;
  }
  bool restored = false;
  if (KXFileOps::isRegularFile(asidePath)) {
    restored = KXFileOps::renameItem(asidePath, finalPath, nullptr);
  } else {
    const QString newPath = KXFileOps::temporaryPathIn(folder, KXString::pathExtension(finalPath));
    if (KXFileOps::renameItem(finalPath, newPath, nullptr)) {
      restored = KXFileOps::renameItem(asidePath, finalPath, nullptr);
      if (restored)
        KXFileOps::removeItem(newPath);
      else
        KXFileOps::renameItem(newPath, finalPath, nullptr);
    }
  }
  if (!restored) LogString("Can't restore %@ from %@", finalPath, asidePath);
}

static KXDocument::OpenItemCheck& documentOpenItemCheck() {
  static KXDocument::OpenItemCheck check;
  return check;
}

void KXDocument::setOpenItemCheck(OpenItemCheck check) { documentOpenItemCheck() = std::move(check); }

bool KXDocument::isOpenElsewhere(const QString& path, const KXDocument* except) {
  const OpenItemCheck& check = documentOpenItemCheck();
  return check && !path.isEmpty() && KXFileOps::itemExists(path) && check(path, except);
}

KXDocument::KXDocument() = default;

KXDocument::~KXDocument() {
  NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  if (m_fileHold >= 0) ::close(m_fileHold);
}

void KXDocument::setFilePath(const QString& path) {
  m_filePath = path;
  if (m_fileHold >= 0) ::close(m_fileHold);
  m_fileHold = path.isEmpty() ? -1 : ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
}

bool KXDocument::followFile() {
  if (m_filePath.isEmpty()) return true;
  struct stat held, there;
  if (m_fileHold < 0 || ::fstat(m_fileHold, &held) != 0) return KXFileOps::itemExists(m_filePath);
  const bool stillThere = ::stat(QFile::encodeName(m_filePath).constData(), &there) == 0;
  if (stillThere && there.st_dev == held.st_dev && there.st_ino == held.st_ino) return true;
  // The system knows where the held item is now; a removed one has no name any more.
  const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_fileHold);
  char target[4096];
  const ssize_t length = ::readlink(link.constData(), target, sizeof target);
  const QString now =
      length > 0 && length < ssize_t(sizeof target) ? QFile::decodeName(QByteArray(target, length)) : QString();
  if (held.st_nlink == 0 || now.isEmpty() || now.endsWith(QLatin1String(" (deleted)")) ||
      ::stat(QFile::encodeName(now).constData(), &there) != 0 || there.st_dev != held.st_dev ||
      there.st_ino != held.st_ino)
    return false;
  const QString oldPath = m_filePath;
  m_filePath = now;
  LogString("%@ was moved to %@", oldPath, now);
  fileMoved(oldPath);
  setWindowTitle();
  return true;
}

void KXDocument::fileMoved(const QString&) {}

void KXDocument::setPrintInfo(std::unique_ptr<QObject> info) { m_printInfo = std::move(info); }

void KXDocument::setWindowEdited(bool edited) {
  m_windowEdited = edited;
  if (m_windowController) m_windowController->showDocumentEdited(edited);
}

bool KXDocument::loadNativeFile(const QString& path) {
  setFilePath(path);
  setWindowTitle();
  return true;
}

bool KXDocument::save() {
  if (m_filePath.isEmpty()) return false;
  followFile();  // saved where the file is now, when it moved while open
  return saveTo(m_filePath, true, false);
}

void KXDocument::prepareToSave(QObject*) {}
bool KXDocument::saveCore(const QString&, bool, KXError*) { return false; }
bool KXDocument::makeBackups() { return true; }
bool KXDocument::modifyFinderAttributes(KXFinderAttributes*) { return false; }
void KXDocument::attachToSavedFile() {}
QString KXDocument::windowTitleSuffix() { return {}; }
QString KXDocument::untitledWindowName() { return QStringLiteral("Untitled"); }
void KXDocument::prepareToClose() {}

// The safe save. Unlike a plain "remove, then rename" it never lets go of the replaced item
// or of the previous backup before the new item has its final name: the replaced item is kept
// under a second name (a hard link for a plain file, so the target never disappears; a rename
// for a package) and only becomes the backup once the new item is in place. If the new item
// cannot take its name, the old one is put back and the save fails.
bool KXDocument::saveTo(const QString& targetPath, bool inPlace, bool asCopy) {
  m_finalSavePath = targetPath;
  struct FinalPathReset {
    QString& path;
    ~FinalPathReset() { path.clear(); }
  } finalPathReset{m_finalSavePath};

  const QFileInfo targetInfo(targetPath);
  const QString targetName = targetInfo.fileName();
  const QString extension = KXString::pathExtension(targetPath);
  const QString baseName = extension.isEmpty() ? targetName : targetName.left(targetName.size() - extension.size() - 1);
  const QString folder = targetInfo.absolutePath();
  const bool htmlSave = extension.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0;
  const QString temporaryPath = KXFileOps::temporaryPathIn(folder, extension);

  KXFinderAttributes attributes;
  const bool hadFile = !m_filePath.isEmpty();
  if (hadFile) GetFinderAttributes(m_filePath, &attributes);

  m_forceSaveCopy = false;
  KXError error;
  // Another window's document is never replaced: both windows would save over each other.
  if (isOpenElsewhere(htmlSave ? QDir(folder).filePath(baseName) : targetPath, this)) {
    const QString reason = QStringLiteral("It is open in a window.");
    documentFailureAlert(targetPath, QStringLiteral("I can't save the document to \"%1\". %2").arg(targetName, reason));
    return false;
  }
  if (!saveCore(temporaryPath, inPlace, &error)) {
    documentFailureAlert(targetPath,
                         QStringLiteral("I can't save the document to \"%1\". %2").arg(targetName, error.reasonText()));
    if (KXFileOps::itemExists(temporaryPath)) KXFileOps::removeItem(temporaryPath);
    return false;
  }

  const QDir dir(folder);
  QString backupPath, finalPath;
  if (htmlSave) {
    backupPath = dir.filePath(baseName + QLatin1Char('~'));
    finalPath = dir.filePath(baseName);
  } else {
    QString backupName = baseName + QLatin1Char('~');
    if (!extension.isEmpty()) backupName += QLatin1Char('.') + extension;
    backupPath = dir.filePath(backupName);
    finalPath = targetPath;
  }
  const bool keepBackup = makeBackups();

  // Where the old version steps aside until the new one is in place.
  QString asidePath;
  bool asideIsLink = false;
  if (KXFileOps::isRegularFile(temporaryPath)) {
    // A plain file takes its place through the framework's durable write: flushed, then (the old
    // version kept under a second name) renamed over the target, and the folder flushed.
    bool asideFailed = false, renaming = false;
    KXFileOps::DurableWrite how;
    how.keepTemporaryIfRenameFails = true;  // the alert tells the user where the new version is
    how.beforeRename = [&](const QString&, KXError* asideError) {
      if (KXFileOps::itemExists(finalPath)) {
        // A second name keeps the target in place until the new file replaces it atomically;
        // without hard links the old version is renamed away just before the move.
        asidePath = KXFileOps::temporaryPathIn(folder, QString());
        if (KXFileOps::isRegularFile(finalPath) && KXFileOps::linkItem(finalPath, asidePath, nullptr)) {
          asideIsLink = true;
        } else if (!KXFileOps::renameItem(finalPath, asidePath, asideError)) {
          asidePath.clear();
          asideFailed = true;
          return false;
        }
      }
      renaming = true;
      return true;
    };
    if (!KXFileOps::putInPlaceDurably(temporaryPath, finalPath, how, &error)) {
      if (asideFailed) {
        documentAsideFailed(targetPath, backupPath, keepBackup, error);
      } else if (!renaming) {
        // The new version could not be put on the disk: it is gone, and the target untouched.
        documentFailureAlert(
            targetPath, QStringLiteral("I can't save the document to \"%1\". %2").arg(targetName, error.reasonText()));
      } else {
        // The old version goes back to its name; the new one stays where it was written.
        if (!asidePath.isEmpty()) {
          if (asideIsLink)
            KXFileOps::removeItem(asidePath);
          else if (!KXFileOps::renameItem(asidePath, finalPath, nullptr))
            LogString("Can't restore %@ from %@", finalPath, asidePath);
        }
        documentRequestedNameFailed(targetPath, temporaryPath, error);
      }
      return false;
    }
  } else {
    // A package (a folder) keeps its own steps. It takes the permission bits of the package it
    // replaces: a save must not open a private package to others, nor change who may write it.
    struct stat oldStat, newStat;
    if (::lstat(QFile::encodeName(finalPath).constData(), &oldStat) == 0 &&
        ::lstat(QFile::encodeName(temporaryPath).constData(), &newStat) == 0 && S_ISDIR(oldStat.st_mode) &&
        S_ISDIR(newStat.st_mode) && (oldStat.st_mode & 0777) != (newStat.st_mode & 0777))
      ::chmod(QFile::encodeName(temporaryPath).constData(), oldStat.st_mode & 0777);

    // The old package is swapped with the new one in one step where the file system can, and
    // otherwise renamed away just before the move.
    bool exchanged = false;
    if (KXFileOps::itemExists(finalPath)) {
      asidePath = KXFileOps::temporaryPathIn(folder, QString());
      bool unsupported = true;
      if (KXFileOps::exchangeItems(temporaryPath, finalPath, &unsupported, &error)) {
        // The old version now has the temporary name.
        exchanged = true;
        if (!KXFileOps::renameItem(temporaryPath, asidePath, nullptr)) asidePath = temporaryPath;
      } else if (!unsupported) {
        documentRequestedNameFailed(targetPath, temporaryPath, error);
        return false;
      } else if (!KXFileOps::renameItem(finalPath, asidePath, &error)) {
        documentAsideFailed(targetPath, backupPath, keepBackup, error);
        KXFileOps::removeItem(temporaryPath);
        return false;
      }
    }

    if (!exchanged && !KXFileOps::renameItem(temporaryPath, finalPath, &error)) {
      // The old version goes back to its name; the new one stays where it was written.
      if (!asidePath.isEmpty() && !KXFileOps::renameItem(asidePath, finalPath, nullptr))
        LogString("Can't restore %@ from %@", finalPath, asidePath);
      documentRequestedNameFailed(targetPath, temporaryPath, error);
      return false;
    }
    KXFileOps::syncFolder(folder);
  }

  // The new item is in place: only now may the previous backup and the old version go.
  if (keepBackup && !asidePath.isEmpty() && isOpenElsewhere(backupPath, this)) {
    // The previous backup is open in a window: it is not replaced, and the old version goes
    // as it would without backups.
    KXFileOps::removeItem(asidePath);
  } else if (keepBackup && !asidePath.isEmpty()) {
    if (KXFileOps::isFolder(backupPath) || (KXFileOps::itemExists(backupPath) && KXFileOps::isFolder(asidePath)))
      KXFileOps::removeItem(backupPath);
    if (!KXFileOps::renameItem(asidePath, backupPath, &error)) {
      // The old version can't become the backup: rather than let it go, it takes the target's
      // name again (the new version goes) and the save fails as if nothing had been replaced.
      documentPutOldVersionBack(asidePath, finalPath, folder);
      documentFailureAlert(targetPath,
                           QStringLiteral("I can't rename the old version of \"%1\" to the backup name \"%2\": %3")
                               .arg(targetName, backupPath, error.reasonText()));
      KXFileOps::syncFolder(folder);
      return false;
    }
  } else if (!asidePath.isEmpty()) {
    // Without backups nothing of that name was made by the program: an item at the backup name
    // is the user's (another library called "Holiday~" beside "Holiday") and stays.
    KXFileOps::removeItem(asidePath);
  }
  KXFileOps::syncFolder(folder);

  // Linux can set none of the Finder attributes (and the creation time is the modification
  // time, which must reflect the save), so the hook is asked but nothing is applied.
  if (!inPlace && hadFile) modifyFinderAttributes(&attributes);

  if (!m_forceSaveCopy && !htmlSave && !asCopy) {
    setFilePath(finalPath);
    attachToSavedFile();
    setWindowTitle();
    setWindowEdited(false);
    NotificationCenter::defaultCenter().post(KXNotification::kDocumentRename, this);
    KXRecentDocuments::recordRecentFile(finalPath);
    m_dirty = false;
  }
  return true;
}

void KXDocument::setWindowTitle() {
  QString name;
  const QString suffix = windowTitleSuffix();
  if (!m_filePath.isEmpty()) {
    KXFinderAttributes attributes;
    GetFinderAttributes(m_filePath, &attributes);
    if (attributes.immutable) {
      m_locked = true;
    } else {
      const QByteArray native = QFile::encodeName(m_filePath);
      struct stat st;
      unsigned permissions = 0;
      if (::stat(native.constData(), &st) == 0)
        permissions = st.st_mode & 07777;
      else
        LogString("Can't get permissions for %@. %@", m_filePath, QString::fromLocal8Bit(std::strerror(errno)));
      m_locked = ::access(native.constData(), W_OK) != 0 || (permissions & 0600) != 0600;
    }
    name = attributes.extensionHidden ? KXString::fileNameMinusExtension(m_filePath) : QFileInfo(m_filePath).fileName();
    if (!suffix.isNull()) name += suffix;
    if (m_locked) name += QString::fromUtf8(" \u2014 [Locked]");
  } else {
    name = untitledWindowName();
    if (!suffix.isNull()) name += suffix;
  }
  m_windowTitle = name;
  if (m_windowController) m_windowController->showDocumentTitle(name, m_filePath);
}

void KXDocument::revert() {
  setWindowEdited(false);
  if (m_windowController) m_windowController->redisplayDocument();
  m_dirty = false;
}
