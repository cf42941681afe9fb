// The library as a document: opening a library folder, saving in place and under a new name,
// the thumbnail folder, the image cache and closing.

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <vector>

#include "KXAlertHook.h"
#include "KXFileOps.h"
#include "KXLogger.h"
#include "KXNotifications.h"
#include "KXRecentDocuments.h"
#include "NotificationCenter.h"
#include "ZPCatalogueFile.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPLibraryPackage.h"
#include "ZPLocatorManager.h"

// The libraries open now, for keeping thumbnail folder names apart.
static std::vector<ZPLibrary*>& libraryDocumentsOpen() {
  static std::vector<ZPLibrary*> libraries;
  return libraries;
}

static ZPLibrary::DocumentHooks& libraryDocumentHooks() {
  static ZPLibrary::DocumentHooks hooks;
  return hooks;
}

void ZPLibrary::setDocumentHooks(DocumentHooks hooks) { libraryDocumentHooks() = std::move(hooks); }

std::vector<ZPLibrary*> ZPLibrary::openLibraries() { return libraryDocumentsOpen(); }

bool ZPLibrary::loadNativeFile(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  KXError error;
  if (!ZPLibraryPackage::checkLibraryFolder(path, &error)) {
    LogString("Can't open the library %@: %@", path, error.reasonText());
    KXAlertHook::giveAlertMessage(QStringLiteral("Can't read photo library."),
                                  QStringLiteral("The library could not be opened. ") + error.reasonSentence());
    return false;
  }
  m_builtin = !ZPLibraryPackage::isPackagePath(path);
  // A locked package is never written: what its references learn of their files while it is open
  // stays with them in memory.
  replaceLocatorManager(ZPLocatorManager::open(path, isFileLocked(path)));

  const auto result = ZPCatalogueFile::readCatalogue(
      path, name,
      [this](const QString& catalogue) {
        ZPAlertText alert;
        const bool read = readLibrary(catalogue, &alert);
        if (!read) LogString("Can't read the library catalogue %@: %@", catalogue, alert.text);
        return read;
      },
      [this] { resetContents(); });
  if (result == ZPCatalogueFile::OpenResult::Failed) {
    LogString("Can't open the library %@", path);
    replaceLocatorManager(nullptr);
    return false;
  }
  ZPCatalogueFile::removeInterruptedSaves(path);
  if (m_groups.empty()) {
    auto group = std::make_shared<ZPGroup>(this);
    group->setName(QStringLiteral("New Group"));
    group->makeNewFolder();
    m_groups.push_back(group);
    // The built-in library shows this group at every start until something is put in it: that
    // is no change of the user's. A new package is marked, so that its first save writes it.
    if (!m_builtin) setDirty(true);
  }
  // A library read from its previous catalogue differs from the one the user last saved.
  if (result == ZPCatalogueFile::OpenResult::Backup) setDirty(true);

  m_cacheFolder = m_builtin ? ZPLibraryPackage::thumbnailCacheFolder() : assignCacheFolder(path);
  QDir().mkpath(m_cacheFolder);  // without it thumbnails are simply not kept

  KXDocument::loadNativeFile(path);

  if (m_locatorManager) m_locatorManager->trimUnusedFiles(m_orderedFileRefs);
  m_orderedFileRefs.clear();
  if (const auto& cleaner = libraryDocumentHooks().cleanThumbnails) cleaner(m_photoGuids, m_cacheFolder);
  m_photoGuids.clear();

  auto& open = libraryDocumentsOpen();
  if (std::find(open.begin(), open.end(), this) == open.end()) open.push_back(this);
  return true;
}

void ZPLibrary::resetContents() {
  shutDownContents();
  m_groups.clear();
  m_keywords.clear();
  m_fileRefs.clear();
  m_fileRefsByGuid.clear();
  m_fileRefsByGuidBuilt = false;
  m_fileRefsByIdentity.clear();
  m_fileRefsByIdentityBuilt = false;
  m_orderedFileRefs.clear();
  m_photoGuids.clear();
  m_cacheFolderName.clear();
  m_selectedFolderIndex = -1;
  m_selectedFolder.reset();
  m_selectedPhotoIndex = -1;
  m_selectedPhoto.reset();
  m_selection = ZPIndexSet();
  m_windowFrame.reset();
}

bool ZPLibrary::save() {
  if (filePath().isEmpty()) return false;
  // A package moved or renamed while open is saved where it is now; one that can't be found
  // is not recreated at its old place behind the user's back: Save As puts it somewhere.
  if (!followFile()) {
    const QString name = QFileInfo(filePath()).fileName();
    LogString("Can't save the library %@: it was moved or removed", filePath());
    const int answer = KXAlertHook::giveAlertMessage(
        QStringLiteral("Save failed."),
        QStringLiteral("I can't save \"%1\". The library was moved or removed since it was opened; use Save As to "
                       "save it somewhere else.")
            .arg(name),
        {QStringLiteral("Save As…"), QStringLiteral("Cancel")});
    if (answer == 0)
      if (const auto& saveAs = libraryDocumentHooks().saveAs)
        if (windowController()) saveAs(windowController());
    return false;
  }
  if (m_locatorManager) m_locatorManager->save();
  KXError error;
  if (!saveLibrary(filePath(), true, &error)) {
    LogString("Can't save the library %@: %@", filePath(), error.reasonText());
    KXAlertHook::giveAlertMessage(
        QStringLiteral("Save failed."),
        QStringLiteral("I can't save \"%1\". %2").arg(QFileInfo(filePath()).fileName(), error.reasonSentence()));
    return false;
  }
  if (m_locatorManager) m_locatorManager->save();
  if (const auto& clearUndo = libraryDocumentHooks().clearUndo) clearUndo(windowController());
  setWindowEdited(false);
  setDirty(false);
  KXRecentDocuments::recordRecentFile(filePath());
  return true;
}

bool ZPLibrary::saveCore(const QString& temporaryPath, bool, KXError* error) {
  if (!KXFileOps::makeFolder(temporaryPath, error)) return false;
  if (m_builtin) {
    // Everything in the built-in library's folder goes for good: Delete is never the answer to a
    // key pressed once too often.
    m_removeBuiltin = KXAlertHook::giveCautiousAlert(
                          QStringLiteral("Remove built-in library after save?"),
                          QStringLiteral("The library you're saving is the built-in library. Do you want to delete it "
                                         "when the save is complete?"),
                          {QStringLiteral("Delete"), QStringLiteral("Keep")}) == 0;
    m_builtinFolderSaved = filePath();
  }
  // The copy gets a thumbnail folder of its own, as a new package does: sharing the original's
  // would let each library's cleaner delete the other's thumbnails. Saved onto its own package,
  // the library replaces itself: it keeps its folder, which no other library would name.
  // The library takes the new place on only once the saved package is its own: until then it
  // keeps its thumbnail folder, the catalogue it last wrote and its undo history, so a save that
  // fails after this (the replaced library not taken by the Trash) leaves it as it was.
  m_saveAsOutcome.reset();
  const SaveAsOutcome before{m_cacheFolder, m_cacheFolderName, m_thumbnailsInPackage, privateDocument(),
                             m_catalogueStamp};
  const QString ownPackage = QFileInfo(filePath()).canonicalFilePath();
  const bool ontoItself =
      !m_builtin && !ownPackage.isEmpty() && QFileInfo(m_finalSavePath).canonicalFilePath() == ownPackage;
  if (!ontoItself) m_cacheFolderName.clear();
  const QString newCacheFolder = assignCacheFolder(m_finalSavePath, ontoItself ? QString() : before.cacheFolderName);
  const bool saved = saveLibrary(temporaryPath, false, error);
  // The locator store goes along compactly: only the references the catalogue numbered.
  if (saved && m_locatorManager) m_locatorManager->saveTo(temporaryPath, m_fileRefs);
  // A thumbnail folder inside the new package is made in the temporary package, which becomes it.
  QString folderToMake = newCacheFolder;
  const QString finalPrefix = QDir::cleanPath(m_finalSavePath) + QLatin1Char('/');
  if (newCacheFolder.startsWith(finalPrefix))
    folderToMake = QDir(temporaryPath).filePath(newCacheFolder.mid(finalPrefix.size()));
  if (saved) {
    SaveAsOutcome outcome{newCacheFolder, m_cacheFolderName, m_thumbnailsInPackage, privateDocument(),
                          m_catalogueStamp};
    if (!QDir().mkpath(folderToMake)) {
      outcome.cacheFolder = before.cacheFolder;
      outcome.cacheFolderName = before.cacheFolderName;
    }
    m_saveAsOutcome = outcome;
  }
  takeSaveAsOutcome(before);
  return saved;
}

void ZPLibrary::takeSaveAsOutcome(const SaveAsOutcome& outcome) {
  m_cacheFolder = outcome.cacheFolder;
  m_cacheFolderName = outcome.cacheFolderName;
  m_thumbnailsInPackage = outcome.thumbnailsInPackage;
  setPrivateDocument(outcome.privateDocument);
  m_catalogueStamp = outcome.catalogueStamp;
}

void ZPLibrary::attachToSavedFile() {
  if (m_saveAsOutcome) takeSaveAsOutcome(*m_saveAsOutcome);
  m_saveAsOutcome.reset();
  replaceLocatorManager(nullptr);  // saves and closes the old store
  replaceLocatorManager(ZPLocatorManager::open(filePath()));
  if (const auto& clearUndo = libraryDocumentHooks().clearUndo) clearUndo(windowController());
  if (m_builtin && m_removeBuiltin && !m_builtinFolderSaved.isEmpty())
    ZPLibraryPackage::removeBuiltinLibraryContents(m_builtinFolderSaved, filePath());
  m_builtin = false;
  m_removeBuiltin = false;
  m_builtinFolderSaved.clear();
}

void ZPLibrary::fileMoved(const QString& oldPath) {
  // What lives inside the package moved with it.
  const QString oldPrefix = QDir::cleanPath(oldPath) + QLatin1Char('/');
  if (m_cacheFolder.startsWith(oldPrefix))
    m_cacheFolder = QDir::cleanPath(filePath()) + QLatin1Char('/') + m_cacheFolder.mid(oldPrefix.size());
  if (m_locatorManager) m_locatorManager->followFolder(filePath());
}

void ZPLibrary::fileGoneChanged() {
  // A package that is gone takes nothing more: not even the locator store, whose open database
  // would still reach the removed folder.
  if (m_locatorManager) m_locatorManager->setFolderGone(isFileGone());
}

void ZPLibrary::prepareToSave(QObject*) {
  // Saved where the package is now; nothing is written into one that is gone.
  followFile();
  if (m_locatorManager) m_locatorManager->save();
}

void ZPLibrary::replaceLocatorManager(std::unique_ptr<ZPLocatorManager> store) {
  if (store) store->setFolderGone(isFileGone());
  std::unique_ptr<ZPLocatorManager> old;
  m_link->exclusively([&] { old = std::exchange(m_locatorManager, std::move(store)); });
}

void ZPLibrary::prepareToClose() {
  // Background work that reached the library through a file reference finishes first, and none
  // starts afterwards.
  m_link->cut();
  if (m_locatorManager) {
    followFile();
    m_locatorManager->save();
    m_locatorManager->close();
    m_locatorManager.reset();
  }
  auto& open = libraryDocumentsOpen();
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
  NotificationCenter::defaultCenter().post(KXNotification::kDocClosing, this);
  shutDownContents();
  if (const auto& shutDown = libraryDocumentHooks().shutDown)
    if (windowController()) shutDown(windowController());
}

QString ZPLibrary::assignCacheFolder(const QString& packagePath, const QString& alsoInUse) {
  QStringList namesInUse;
  if (!alsoInUse.isEmpty()) namesInUse.append(alsoInUse);
  for (ZPLibrary* other : libraryDocumentsOpen())
    if (other != this && !other->m_cacheFolderName.isEmpty()) namesInUse.append(other->m_cacheFolderName);
  const auto choice =
      ZPLibraryPackage::chooseThumbnailFolder(packagePath, m_cacheFolderName, ZPLibraryPackage::advancedUser(),
                                              namesInUse, ZPLibraryPackage::thumbnailCacheFolder());
  setPrivateDocument(choice.privateDocument);
  setThumbnailsInPackage(choice.privateDocument);
  m_cacheFolderName = choice.cacheFolderName;
  return choice.path;
}
