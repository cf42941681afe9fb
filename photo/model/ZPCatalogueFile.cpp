#include "ZPCatalogueFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include "KXAlertHook.h"
#include "KXFileOps.h"
#include "KXLogger.h"
#include "KXOldVersion.h"
#include "RegularFile.h"

QString ZPCatalogueFile::catalogueName() { return QStringLiteral("Photo.xml"); }
QString ZPCatalogueFile::backupCatalogueName() { return QStringLiteral("Photo~.xml"); }
QString ZPCatalogueFile::cataloguePath(const QString& folder) { return QDir(folder).filePath(catalogueName()); }

QString ZPCatalogueFile::backupCataloguePath(const QString& folder) {
  return QDir(folder).filePath(backupCatalogueName());
}

QString ZPCatalogueFile::unusedDamagedCataloguePath(const QString& folder) {
  for (int n = 1;; ++n) {
    const QString path = QDir(folder).filePath(n == 1 ? QStringLiteral("Photo (damaged).xml")
                                                      : QStringLiteral("Photo (damaged %1).xml").arg(n));
    if (!KXFileOps::itemExists(path)) return path;
  }
}

bool ZPCatalogueFile::writeCatalogue(const QString& folder, const QByteArray& text, KXError* error,
                                     const Stamp* readable, Stamp* written) {
  const QString mainPath = cataloguePath(folder);
  const QString backupPath = backupCataloguePath(folder);

  // Where the old catalogue went, for undoing when the new one can't take its place.
  KXOldVersion old;
  // The framework's durable write puts the new text in place; the old catalogue steps aside
  // once the new one is on the disk, just before the rename.
  KXFileOps::DurableWrite how = KXFileOps::DurableWrite::ofBytes(text);
  how.beforeRename = [&](const QString&, KXError* asideError) {
    if (KXFileOps::itemExists(mainPath)) {
      if (readable && stampOf(mainPath) != *readable) {
        // Not the catalogue the library came from: it may be the one that failed to read, and
        // must neither become the backup nor be lost.
        const QString damagedPath = unusedDamagedCataloguePath(folder);
        old = KXOldVersion::setAside(mainPath, damagedPath, KXOldVersion::Aside::SecondName, asideError);
        if (!old.isKept()) return false;
        LogString("The catalogue that could not be read is kept as %@", damagedPath);
      } else {
        // The old catalogue gets its backup name as a second name; where the file system has no
        // hard links it is renamed instead, and an open then finds only the backup until the
        // rename.
        old = KXOldVersion::setAside(mainPath, backupPath, KXOldVersion::Aside::SecondNameOver, asideError);
        if (!old.isKept()) return false;
      }
    }
    // The old catalogue's new name reaches the disk before "Photo.xml" changes.
    return KXFileOps::syncFolder(folder, asideError);
  };
  if (KXFileOps::writeDurably(mainPath, how, error)) {
    if (written) *written = stampOf(mainPath);
    return true;
  }
  // "Photo.xml" gets the old catalogue back.
  KXError restoreError;
  if (!old.restore(KXOldVersion::NewVersion::NotInPlace, &restoreError))
    LogString("Can't restore database after failure %@: %@", old.asidePath(), restoreError.reasonText());
  return false;
}

void ZPCatalogueFile::removeInterruptedSaves(const QString& folder) {
  KXFileOps::removeInterruptedWrites(folder);
  // The second name the old catalogue takes on its way to the backup: a GUID and ".tmp" (and the
  // temporary files of earlier versions, which had the same names).
  static const QRegularExpression pattern(
      QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.tmp$"));
  const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    const QString path = QDir(folder).filePath(name);
    if (pattern.match(name).hasMatch() && KXFileOps::isRegularFile(path)) KXFileOps::removeItem(path);
  }
}

bool ZPCatalogueFile::isReadable(const QString& path) {
  RegularFile file(path);
  if (!file.openForReading()) return false;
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
