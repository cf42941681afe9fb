#include "ZPCatalogueFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include "KXAlertHook.h"
#include "KXFileOps.h"
#include "KXLogger.h"

QString ZPCatalogueFile::catalogueName() { return QStringLiteral("Photo.xml"); }
QString ZPCatalogueFile::backupCatalogueName() { return QStringLiteral("Photo~.xml"); }
QString ZPCatalogueFile::cataloguePath(const QString& folder) { return QDir(folder).filePath(catalogueName()); }

QString ZPCatalogueFile::backupCataloguePath(const QString& folder) {
  return QDir(folder).filePath(backupCatalogueName());
}

bool ZPCatalogueFile::writeCatalogue(const QString& folder, const QByteArray& text, KXError* error) {
  const QString mainPath = cataloguePath(folder);
  const QString backupPath = backupCataloguePath(folder);
  const QString newPath = KXFileOps::temporaryPathIn(folder, QStringLiteral("tmp"));
  if (!KXFileOps::writeFileDurably(newPath, text, error)) return false;

  bool movedAway = false;
  if (KXFileOps::itemExists(mainPath)) {
    // The old catalogue gets its backup name as a second name; where the file system has no hard
    // links it is renamed instead, and an open then finds only the backup until the next step.
    const QString linkPath = KXFileOps::temporaryPathIn(folder, QStringLiteral("tmp"));
    KXError backupError;
    if (KXFileOps::isRegularFile(mainPath) && KXFileOps::linkItem(mainPath, linkPath, nullptr)) {
      if (!KXFileOps::renameItem(linkPath, backupPath, &backupError)) {
        KXFileOps::removeItem(linkPath);
        KXFileOps::removeItem(newPath);
        KXSetError(error, backupError);
        return false;
      }
    } else if (KXFileOps::renameItem(mainPath, backupPath, &backupError)) {
      movedAway = true;
    } else {
      KXFileOps::removeItem(newPath);
      KXSetError(error, backupError);
      return false;
    }
  }

  KXError moveError;
  if (!KXFileOps::renameItem(newPath, mainPath, &moveError)) {
    KXFileOps::removeItem(newPath);
    KXError restoreError;
    if (movedAway && !KXFileOps::renameItem(backupPath, mainPath, &restoreError))
      LogString("Can't restore database after failure %@: %@", backupPath, restoreError.reasonText());
    KXSetError(error, moveError);
    return false;
  }
  KXFileOps::syncFolder(folder);
  return true;
}

void ZPCatalogueFile::removeInterruptedSaves(const QString& folder) {
  // Only names this class makes: a GUID and ".tmp".
  static const QRegularExpression pattern(
      QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.tmp$"));
  const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    const QString path = QDir(folder).filePath(name);
    if (pattern.match(name).hasMatch() && KXFileOps::isRegularFile(path)) KXFileOps::removeItem(path);
  }
}

bool ZPCatalogueFile::isReadable(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  char byte;
  return file.read(&byte, 1) == 1;
}

bool ZPCatalogueFile::offerBackupCatalogue(const QString& libraryName) {
  const int answer = KXAlertHook::giveAlertMessage(
      QStringLiteral("Open the previous catalogue?"),
      QStringLiteral("The catalogue of \"%1\" is missing or can't be read, but the catalogue it replaced can be. "
                     "Changes made since that save are not in it.")
          .arg(libraryName),
      {QStringLiteral("Open Previous"), QStringLiteral("Cancel")});
  return answer == 0;
}

ZPCatalogueFile::OpenResult ZPCatalogueFile::readCatalogue(const QString& folder, const QString& libraryName,
                                                           const std::function<bool(const QString&)>& read,
                                                           const std::function<void()>& reset) {
  const QString mainPath = cataloguePath(folder);
  const QString backupPath = backupCataloguePath(folder);
  const bool hasCatalogue = KXFileOps::itemExists(mainPath);
  if (hasCatalogue && read(mainPath)) return OpenResult::Catalogue;
  if (!isReadable(backupPath)) return hasCatalogue ? OpenResult::Failed : OpenResult::Empty;
  if (!offerBackupCatalogue(libraryName)) return OpenResult::Failed;
  if (reset) reset();
  return read(backupPath) ? OpenResult::Backup : OpenResult::Failed;
}
