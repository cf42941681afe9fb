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
#include "KXOldVersion.h"
#include "KXPaths.h"
#include "KXRecentDocuments.h"
#include "KXStringOps.h"
#include "NotificationCenter.h"

static const QString documentSaveFailed() { return QStringLiteral("Save failed."); }

// Every failed save is logged with the target and the reason, as well as shown.
static void documentFailureAlert(const QString& targetPath, const QString& text) {
  LogString("Can't save %@: %@", targetPath, text);
  KXAlertHook::giveAlertMessage(documentSaveFailed(), text);
}

static void documentCantSave(const QString& targetPath, const QString& reason) {
  documentFailureAlert(
      targetPath,
      QStringLiteral("I can't save the document to \"%1\". %2").arg(QFileInfo(targetPath).fileName(), reason));
}

namespace {
namespace ZV_UNITY_ID {
// Where a safe save writes the new item, what it replaces, and whether the replaced item becomes
// the backup.
struct SafeSavePlan {
  QString targetPath;
  QString folder;
  // The new item while it is written: a GUID with the target's extension, beside the target so
  // that the final move is a rename.
  QString temporaryPath;
  // An HTML save ("Page.html") goes to the target's name without its extension ("Page"), and the
  // document stays on its own file.
  bool html = false;
  QString finalPath;
  // The target's name without its extension, "~", then the extension ("Notes~.txt", "Page~").
  QString backupPath;
  bool keepBackup = true;
  // The target is the document's own file: what the save replaces is its own earlier version.
  bool ownFile = false;
};

SafeSavePlan safeSavePlan(const QString& targetPath) {
  SafeSavePlan plan;
  const QFileInfo targetInfo(targetPath);
  const QString targetName = targetInfo.fileName();
  const QString extension = KXString::pathExtension(targetPath);
  const QString baseName = extension.isEmpty() ? targetName : targetName.left(targetName.size() - extension.size() - 1);
  const QDir dir(targetInfo.absolutePath());
  plan.targetPath = targetPath;
  plan.folder = targetInfo.absolutePath();
  plan.temporaryPath = KXFileOps::temporaryPathIn(plan.folder, extension);
  plan.html = extension.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0;
  plan.finalPath = plan.html ? dir.filePath(baseName) : targetPath;
  plan.backupPath = dir.filePath(baseName + QLatin1Char('~') +
                                 (plan.html || extension.isEmpty() ? QString() : QLatin1Char('.') + extension));
  return plan;
}
}  // namespace ZV_UNITY_ID
}  // namespace

// The new item could not take the target's name: the save has failed, and the new version is
// kept under its temporary name.
static void documentRequestedNameFailed(const ZV_UNITY_ID::SafeSavePlan& plan, const KXError& error) {
  documentFailureAlert(
      plan.targetPath,
      QStringLiteral("I can't save \"%1\" to the requested name; it was saved with the name \"%2\": %3")
          .arg(QFileInfo(plan.targetPath).fileName(), QFileInfo(plan.temporaryPath).fileName(),
               error.reasonSentence()));
}

// The old version could not step aside, or not become the backup: with backups, the alert names
// the backup it was to become.
static void documentAsideFailed(const ZV_UNITY_ID::SafeSavePlan& plan, const KXError& error) {
  if (!plan.keepBackup) return documentCantSave(plan.targetPath, error.reasonSentence());
  documentFailureAlert(plan.targetPath,
                       QStringLiteral("I can't rename the old version of \"%1\" to the backup name \"%2\": %3")
                           .arg(QFileInfo(plan.targetPath).fileName(), plan.backupPath, error.reasonSentence()));
}

// A failed save puts the old version back; if even that fails, it stays under its aside name.
static bool documentRestore(const KXOldVersion& old, KXOldVersion::NewVersion newVersion) {
  if (old.restore(newVersion)) return true;
  LogString("Can't restore %@ from %@", old.path(), old.asidePath());
  return false;
}

// A plain file takes its place through the framework's durable write: flushed, then (the old
// version kept under a second name, so the target never disappears) renamed over the target, and
// the folder flushed. Shows its own alert on failure.
static bool documentPlaceFile(const ZV_UNITY_ID::SafeSavePlan& plan, KXOldVersion* old) {
  KXError error;
  bool asideFailed = false, renaming = false;
  KXFileOps::DurableWrite how;
  how.keepTemporaryIfRenameFails = true;  // the alert tells the user where the new version is
  how.beforeRename = [&](const QString&, KXError* asideError) {
    if (KXFileOps::itemExists(plan.finalPath)) {
      *old = KXOldVersion::setAside(plan.finalPath, KXFileOps::temporaryPathIn(plan.folder, QString()),
                                    KXOldVersion::Aside::SecondName, asideError);
      asideFailed = !old->isKept();
      if (asideFailed) return false;
    }
    renaming = true;
    return true;
  };
  if (KXFileOps::putInPlaceDurably(plan.temporaryPath, plan.finalPath, how, &error)) return true;
  if (asideFailed) {
    documentAsideFailed(plan, error);
  } else if (!renaming) {
    // The new version could not be put on the disk: it is gone, and the target untouched.
    documentCantSave(plan.targetPath, error.reasonSentence());
  } else {
    // The old version goes back to its name; the new one stays where it was written.
    documentRestore(*old, KXOldVersion::NewVersion::NotInPlace);
    documentRequestedNameFailed(plan, error);
  }
  return false;
}

// A package (a folder) is swapped with the old one in one step where the file system can, and
// otherwise takes its place once the old one is renamed away. Shows its own alert on failure.
static bool documentPlacePackage(const ZV_UNITY_ID::SafeSavePlan& plan, KXOldVersion* old) {
  // It takes the permission bits of the package it replaces: a save must not open a private
  // package to others, nor change who may write it.
  struct stat oldStat, newStat;
  if (::lstat(QFile::encodeName(plan.finalPath).constData(), &oldStat) == 0 &&
      ::lstat(QFile::encodeName(plan.temporaryPath).constData(), &newStat) == 0 && S_ISDIR(oldStat.st_mode) &&
      S_ISDIR(newStat.st_mode) && (oldStat.st_mode & 0777) != (newStat.st_mode & 0777))
    ::chmod(QFile::encodeName(plan.temporaryPath).constData(), oldStat.st_mode & 0777);

  KXError error;
  bool exchanged = false;
  if (KXFileOps::itemExists(plan.finalPath)) {
    const QString asidePath = KXFileOps::temporaryPathIn(plan.folder, QString());
    bool unsupported = true;
    if (KXFileOps::exchangeItems(plan.temporaryPath, plan.finalPath, &unsupported, &error)) {
      // The old version now has the temporary name.
      exchanged = true;
      const bool renamed = KXFileOps::renameItem(plan.temporaryPath, asidePath, nullptr);
      *old = KXOldVersion::movedAside(plan.finalPath, renamed ? asidePath : plan.temporaryPath);
    } else if (!unsupported) {
      documentRequestedNameFailed(plan, error);
      return false;
    } else {
      *old = KXOldVersion::setAside(plan.finalPath, asidePath, KXOldVersion::Aside::Renamed, &error);
      if (!old->isKept()) {
        documentAsideFailed(plan, error);
        KXFileOps::removeItem(plan.temporaryPath);
        return false;
      }
    }
  }
  if (!exchanged && !KXFileOps::renameItem(plan.temporaryPath, plan.finalPath, &error)) {
    // The old version goes back to its name; the new one stays where it was written.
    documentRestore(*old, KXOldVersion::NewVersion::NotInPlace);
    documentRequestedNameFailed(plan, error);
    return false;
  }
  KXFileOps::syncFolder(plan.folder);
  return true;
}

// The old version is not kept as the backup. The document's own earlier version goes, as any save
// of it replaces it. Whatever else was there (another document, another library with everything
// set in it) goes to the Trash under its own name, where the user can get it back; a link goes
// as a link, which loses nothing. When the Trash won't take it, it takes the target's name again
// (the new version goes) and the save fails as if nothing had been replaced.
static bool documentLetOldVersionGo(const ZV_UNITY_ID::SafeSavePlan& plan, const KXOldVersion& old) {
  if (plan.ownFile || QFileInfo(old.asidePath()).isSymLink()) {
    KXFileOps::removeItem(old.asidePath());
    return true;
  }
  KXError error;
  if (KXFileOps::moveToTrashAs(old.asidePath(), QFileInfo(plan.finalPath).fileName(), &error)) return true;
  // The reason says that the Trash refused it; the alert says where it is now.
  const QString where =
      documentRestore(old, KXOldVersion::NewVersion::InPlace)
          ? QStringLiteral("I left what was there as it was.")
          : QStringLiteral("What was there is kept as \"%1\".").arg(QFileInfo(old.asidePath()).fileName());
  documentCantSave(plan.targetPath, error.reasonSentence() + QLatin1Char(' ') + where);
  KXFileOps::syncFolder(plan.folder);
  return false;
}

// The new item is in place: only now may the previous backup and the old version go. When the old
// version can't become the backup, rather than let it go, it takes the target's name again (the
// new version goes) and the save fails as if nothing had been replaced.
static bool documentSettleOldVersion(const ZV_UNITY_ID::SafeSavePlan& plan, const KXOldVersion& old,
                                     const KXDocument* document) {
  if (!old.isKept()) return true;
  // Without backups nothing of that name was made by the program: an item at the backup name is
  // the user's (another library called "Holiday~" beside "Holiday") and stays. A previous backup
  // open in a window is not replaced either, and the old version goes as it would without backups.
  if (!plan.keepBackup || KXDocument::isOpenElsewhere(plan.backupPath, document))
    return documentLetOldVersionGo(plan, old);
  if (KXFileOps::isFolder(plan.backupPath) ||
      (KXFileOps::itemExists(plan.backupPath) && KXFileOps::isFolder(old.asidePath())))
    KXFileOps::removeItem(plan.backupPath);
  KXError error;
  if (KXFileOps::renameItem(old.asidePath(), plan.backupPath, &error)) return true;
  documentRestore(old, KXOldVersion::NewVersion::InPlace);
  documentAsideFailed(plan, error);
  KXFileOps::syncFolder(plan.folder);
  return false;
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
  m_fileGone = false;
  if (m_fileHold >= 0) ::close(m_fileHold);
  m_fileHold = path.isEmpty() ? -1 : ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
}

bool KXDocument::followFile() {
  if (m_filePath.isEmpty()) return true;
  QString movedTo, goneBecause;
  struct stat held, there;
  if (m_fileHold < 0 || ::fstat(m_fileHold, &held) != 0) {
    if (!KXFileOps::itemExists(m_filePath)) goneBecause = QStringLiteral("it was removed");
  } else if (::stat(QFile::encodeName(m_filePath).constData(), &there) != 0 || there.st_dev != held.st_dev ||
             there.st_ino != held.st_ino) {
    // The system knows where the held item is now; a removed one has no name any more, and one
    // on a disk that went away has none that reaches it.
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_fileHold);
    char target[4096];
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    const QString now =
        length > 0 && length < ssize_t(sizeof target) ? QFile::decodeName(QByteArray(target, length)) : QString();
    if (held.st_nlink == 0 || now.isEmpty() || now.endsWith(QLatin1String(" (deleted)")) ||
        ::stat(QFile::encodeName(now).constData(), &there) != 0 || there.st_dev != held.st_dev ||
        there.st_ino != held.st_ino)
      goneBecause = QStringLiteral("it was removed, or the disk it is on went away");
    // What the user put in a trash is removed, even though it can still be found there: saving
    // into it would keep the user's work where emptying the trash destroys it.
    else if (IsInTrash(now) && !IsInTrash(m_filePath))
      goneBecause = QStringLiteral("it was moved to the Trash");
    else
      movedTo = now;
  }
  const bool gone = !goneBecause.isEmpty();
  if (gone != m_fileGone) {
    m_fileGone = gone;
    if (gone)
      LogString("Can't find %@ any more: %@", m_filePath, goneBecause);
    else
      LogString("%@ is back", m_filePath);
    fileGoneChanged();
  }
  if (gone || movedTo.isEmpty()) return !gone;
  const QString oldPath = m_filePath;
  m_filePath = movedTo;
  LogString("%@ was moved to %@", oldPath, movedTo);
  fileMoved(oldPath);
  setWindowTitle();
  // The window shows the new name at once, in its usual form.
  NotificationCenter::defaultCenter().post(KXNotification::kDocumentRename, this);
  return true;
}

void KXDocument::fileMoved(const QString&) {}
void KXDocument::fileGoneChanged() {}

void KXDocument::setPrintInfo(std::unique_ptr<QObject> info) { m_printInfo = std::move(info); }

void KXDocument::setDirty(bool dirty) {
  if (dirty) newChangeGeneration();
  m_dirty = dirty;
}

void KXDocument::markChanged() {
  setDirty(true);
  setWindowEdited(true);
}

void KXDocument::restoreChangeMark(quint64 leftAt, const ChangeMark& mark) {
  if (m_generation == leftAt) {
    m_generation = mark.generation;
    m_dirty = mark.dirty;
  } else {
    setDirty(true);
  }
  setWindowEdited(m_dirty);
}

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
  ZV_UNITY_ID::SafeSavePlan plan = ZV_UNITY_ID::safeSavePlan(targetPath);

  KXFinderAttributes attributes;
  const bool hadFile = !m_filePath.isEmpty();
  if (hadFile) GetFinderAttributes(m_filePath, &attributes);

  m_forceSaveCopy = false;
  // Another window's document is never replaced: both windows would save over each other.
  if (isOpenElsewhere(plan.finalPath, this)) {
    documentCantSave(targetPath, QStringLiteral("It is open in a window."));
    return false;
  }
  KXError error;
  if (!saveCore(plan.temporaryPath, inPlace, &error)) {
    documentCantSave(targetPath, error.reasonSentence());
    if (KXFileOps::itemExists(plan.temporaryPath)) KXFileOps::removeItem(plan.temporaryPath);
    return false;
  }
  plan.keepBackup = makeBackups();
  plan.ownFile = hadFile && !QFileInfo(plan.finalPath).isSymLink() && IsSameItem(plan.finalPath, m_filePath);

  // Where the old version steps aside until the new one is in place.
  KXOldVersion old;
  const bool placed =
      KXFileOps::isRegularFile(plan.temporaryPath) ? documentPlaceFile(plan, &old) : documentPlacePackage(plan, &old);
  if (!placed || !documentSettleOldVersion(plan, old, this)) return false;
  KXFileOps::syncFolder(plan.folder);

  // Linux can set none of the Finder attributes (and the creation time is the modification
  // time, which must reflect the save), so the hook is asked but nothing is applied.
  if (!inPlace && hadFile) modifyFinderAttributes(&attributes);

  if (!m_forceSaveCopy && !plan.html && !asCopy) {
    setFilePath(plan.finalPath);
    attachToSavedFile();
    setWindowTitle();
    setWindowEdited(false);
    NotificationCenter::defaultCenter().post(KXNotification::kDocumentRename, this);
    KXRecentDocuments::recordRecentFile(plan.finalPath);
    m_dirty = false;
  }
  return true;
}

QString KXDocument::whatReplacingDoes(const QString& targetPath) {
  const ZV_UNITY_ID::SafeSavePlan plan = ZV_UNITY_ID::safeSavePlan(targetPath);
  const bool link = QFileInfo(plan.finalPath).isSymLink();
  const bool ownFile = !m_filePath.isEmpty() && !link && IsSameItem(plan.finalPath, m_filePath);
  // As documentSettleOldVersion decides.
  if (makeBackups() && !isOpenElsewhere(plan.backupPath, this))
    return QStringLiteral("Replacing it will keep its current contents as \"%1\".")
        .arg(QFileInfo(plan.backupPath).fileName());
  if (link) return whatReplacingALinkDoes();
  if (ownFile) return QStringLiteral("Replacing it will overwrite its current contents.");
  return QStringLiteral("Replacing it will move it to the Trash.");
}

QString KXDocument::whatReplacingALinkDoes() {
  return QStringLiteral("Replacing it will remove the link; what it leads to stays as it is.");
}

bool KXDocument::isFileLocked(const QString& path, const KXFinderAttributes* known) {
  KXFinderAttributes attributes;
  if (known)
    attributes = *known;
  else
    GetFinderAttributes(path, &attributes);
  if (attributes.immutable) return true;
  const QByteArray native = QFile::encodeName(path);
  struct stat st;
  unsigned permissions = 0;
  if (::stat(native.constData(), &st) == 0)
    permissions = st.st_mode & 07777;
  else
    LogString("Can't get permissions for %@. %@", path, QString::fromLocal8Bit(std::strerror(errno)));
  return ::access(native.constData(), W_OK) != 0 || (permissions & 0600) != 0600;
}

void KXDocument::setWindowTitle() {
  QString name;
  const QString suffix = windowTitleSuffix();
  if (!m_filePath.isEmpty()) {
    KXFinderAttributes attributes;
    GetFinderAttributes(m_filePath, &attributes);
    m_locked = isFileLocked(m_filePath, &attributes);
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
