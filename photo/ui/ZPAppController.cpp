#include "ZPAppController.h"

#include "AppPaths.h"
#include "Defaults.h"
#include "KXAlert.h"
#include "KXDocument.h"
#include "KXDocumentWindow.h"
#include "KXFileOps.h"
#include "KXFilePanel.h"
#include "KXLogger.h"
#include "KXPaths.h"
#include "KXStringOps.h"
#include "KXUndoManager.h"
#include "KXWindowTabManager.h"
#include "KXXmlDecoder.h"
#include "KXXmlEncoder.h"
#include "NotificationCenter.h"
#include "WorkQueue.h"
#include "ZPAppSettings.h"
#include "ZPCatalogueFile.h"
#include "ZPCatalogueTags.h"
#include "ZPClearOperation.h"
#include "ZPEffectRenderer.h"
#include "ZPEffectSetDialog.h"
#include "ZPEffectSets.h"
#include "ZPEmailer.h"
#include "ZPLibrary.h"
#include "ZPLibraryPackage.h"
#include "ZPLocatorManager.h"
#include "ZPNotifications.h"
#include "ZPPrefController.h"
#include "ZPThumbnails.h"
#include "ZPWindowController.h"
#include "ZPWindowImport.h"
#include "ZPWindowPasteboard.h"
#include "ZPWindowSave.h"
#include "ZPWindowUndo.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPrinter>
#include <QTimer>

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

static ZPAppController* appControllerShared = nullptr;

ZPAppController::ZPAppController() {
  if (!appControllerShared) appControllerShared = this;
  ZPLibrary::DocumentHooks hooks;
  hooks.clearUndo = [](KXDocumentWindowLink* link) {
    if (auto* window = dynamic_cast<ZPWindowController*>(link)) window->undo().manager()->clearUndo();
  };
  hooks.shutDown = [](KXDocumentWindowLink* link) {
    if (auto* window = dynamic_cast<ZPWindowController*>(link)) window->shutDown();
  };
  // The panel comes up once the alert that offered it has gone.
  hooks.saveAs = [](KXDocumentWindowLink* link) {
    if (auto* window = dynamic_cast<ZPWindowController*>(link)) {
      QPointer<ZPWindowController> target(window);
      QTimer::singleShot(0, window, [target] {
        if (target && target->doc()) target->showSavePanel(KXDocumentWC::kSaveAs, false);
      });
    }
  };
  // Each library that opens queues the deletion of thumbnails its photos no longer use.
  hooks.cleanThumbnails = [](const QStringList& photoGuids, const QString& folder) {
    ZPAppController* controller = ZPAppController::sharedInstance();
    if (!controller || !controller->operationQueue() || folder.isEmpty()) return;
    KXAsyncOperation::addToQueue(ZPClearOperation::initWithGuids(photoGuids, folder), *controller->operationQueue());
  };
  ZPLibrary::setDocumentHooks(std::move(hooks));
}

ZPAppController::~ZPAppController() {
  NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  if (appControllerShared == this) appControllerShared = nullptr;
}

ZPAppController* ZPAppController::sharedInstance() { return appControllerShared; }

// ---- Launch

void ZPAppController::preliminaryInit() {
  const QString support = AppPaths::supportFolder();
  if (support.isEmpty()) {
    LogString("Can't locate Application Support folder");
    terminateAtLaunch(1);
    return;
  }
  g_builtinLibraryPath = QDir(support).filePath(QStringLiteral("Photo"));
  QString reason;
  if (!QFileInfo(g_builtinLibraryPath).isDir() && !AppPaths::ensureFolder(g_builtinLibraryPath, &reason)) {
    LogString("Can't create support folder %@: %@", g_builtinLibraryPath, reason);
    terminateAtLaunch(1);
    return;
  }
  const QString caches = AppPaths::cachesFolder();
  if (caches.isEmpty()) {
    LogString("Can't locate cache folder");
    terminateAtLaunch(1);
    return;
  }
  g_thumbnailCacheFolder = QDir(caches).filePath(QStringLiteral("Thumbnails"));
  if (!QFileInfo::exists(g_thumbnailCacheFolder) && !AppPaths::ensureFolder(g_thumbnailCacheFolder)) {
    terminateAtLaunch(1);
    return;
  }
  ZPLibraryPackage::setThumbnailCacheFolder(g_thumbnailCacheFolder);
  ZPLibraryPackage::setAdvancedUser(g_advancedUser);
  g_dateFormatter = std::make_unique<ZPDateFormatter>();
}

void ZPAppController::initOnLaunch() {
  ZPThumbnails::queue();
  ZPEffectRenderer::installThumbnailEffects();
  ZPAppSettings::load();
  m_operationQueue = WorkQueue::createSerial(QStringLiteral("zvphoto.operations"));
  // Copies made for e-mails of earlier sessions, whose messages were handed over long ago, leave
  // the temporary folder.
  m_operationQueue->async([] { ZPEmailer::removeOldMessageFolders(ZPEmailer::kMessageFolderAge); });
  ZPEffectSets::shared().sets().clear();
  ZPAppSettings::buildFileTypes();
  KXDocumentWC::setSaveTypes({QStringLiteral("ZVphoto")});
  ZPAppSettings::loadPrintInfo();
  readEffectSetsDefault();
  NotificationCenter::defaultCenter().addObserver(
      ZPNotification::kEffectSets, nullptr, [this](const Notification&) { effectSetsChanged(); }, this);
  QPointer<ZPAppController> self(this);
  QTimer::singleShot(100, this, [self] {
    if (self) self->effectSetsChanged();
  });
  KXWindowTabManager::sharedInstance().setTabOverride(
      qint32(Defaults::standard().integerValue(ZPAppSettings::key(ZPAppSettings::kTabOverride), 0)));
  libraryOptionChanged();
  if (!Defaults::standard().boolValue(ZPAppSettings::key(ZPAppSettings::kRun), false))
    QTimer::singleShot(0, this, [self] {
      if (self) self->showAppHelp();
    });
}

void ZPAppController::readEffectSetsDefault() {
  const QString text = Defaults::standard().stringValue(ZPAppSettings::key(ZPAppSettings::kEffectSets));
  if (text.isEmpty()) return;
  std::unique_ptr<KXXmlDecoder> decoder = ZPCatalogueTags::decoderWithString(text);
  if (!decoder || !decoder->getNextTag() || decoder->key() != ZPTag::Effects) return;
  ZPEffectSets::shared().readEffectSets(*decoder);
}

// ---- Hooks

// Linux desktops have no application menu bar that stays when the last window closes, so a
// program without windows could not be reached: it quits in both library modes.
bool ZPAppController::applicationShouldTerminateAfterLastWindowClosed() { return true; }

bool ZPAppController::applicationShouldHandleReopen(bool hasVisibleWindows) { return hasVisibleWindows; }

void ZPAppController::allowTabbing(QWidget* window) {
  if (ZPAppSettings::multipleLibraries()) KXDocumentAppDelegate::allowTabbing(window);
}

bool ZPAppController::rememberShoeboxFile(const QString& path) {
  return ZPAppSettings::multipleLibraries() && path.compare(g_builtinLibraryPath, Qt::CaseInsensitive) == 0;
}

QString ZPAppController::reopenFilesKey() const { return ZPAppSettings::key(ZPAppSettings::kOpenFiles); }

bool ZPAppController::shouldOpenAfterLaunch(const QString& path) { return path != g_builtinLibraryPath; }

bool ZPAppController::shouldRecordInRecents(const QString& path) {
  if (!g_advancedUser) return true;
  // Only files on the startup volume, whose canonical paths lie below its root path.
  return CanonicalPath(path).startsWith(RootPath() + QLatin1Char('/'));
}

QStringList ZPAppController::packageExtensions() const { return {ZPLibraryPackage::packageExtension()}; }

QString ZPAppController::libraryPathFor(const QString& path) {
  const QFileInfo info(path);
  if (info.fileName() == QStringLiteral("Photo.xml") && info.isFile()) {
    const QString folder = info.absolutePath();
    if (ZPLibraryPackage::isPackagePath(folder) || folder == g_builtinLibraryPath) return folder;
  }
  return path;
}

// ---- Opening

QWidget* ZPAppController::openFileWithTabIdentifier(const QString& givenPath, const QString& tabIdentifier) {
  const QString path = libraryPathFor(givenPath);
  if (path != givenPath)
    if (QWidget* window = windowForFile(path)) {
      orderFront(window);
      return nullptr;
    }
  if (path.compare(g_builtinLibraryPath, Qt::CaseInsensitive) == 0 || ZPLibraryPackage::isPackagePath(path))
    return openLibrary(path, tabIdentifier);
  // Any other path is an image file or a folder of them, imported into the front library window.
  if (m_pendingImports.isEmpty()) {
    QPointer<ZPAppController> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->importPendingPaths();
    });
  }
  // The document base opens a batch from its last path to its first (so that the first one ends
  // up in front), and at launch it queues them that way and opens the queue in turn: each path
  // goes before those that came before it, so the import takes them in the order they were given.
  if (!m_pendingImports.contains(givenPath)) m_pendingImports.prepend(givenPath);
  return nullptr;
}

// Everything handed in during one event becomes one import (one undo step), in the order the
// paths were given ("zvphoto c.jpg a.jpg b.jpg" adds c, a, b). At launch the library window opens
// after the paths arrived, so they are taken only afterwards.
void ZPAppController::importPendingPaths() {
  if (m_pendingImports.isEmpty()) return;
  auto* controller = qobject_cast<ZPWindowController*>(frontmostController());
  // A window just opened (at launch) shows the folder it was left on only a moment later: the
  // paths wait for it, so that they go where they go when handed to a window already shown.
  if (controller && controller->isRestoringState()) {
    QPointer<ZPAppController> self(this);
    const auto again = [self] {
      QTimer::singleShot(0, self, [self] {
        if (self) self->importPendingPaths();
      });
    };
    connect(controller, &ZPWindowController::stateRestored, this, again, Qt::SingleShotConnection);
    // A window closed before that: the paths go to whichever window is in front then.
    connect(controller, &QObject::destroyed, this, again, Qt::SingleShotConnection);
    return;
  }
  QStringList paths = std::exchange(m_pendingImports, {});
  QString reason = QStringLiteral("The library can't take them.");
  if (!controller)
    reason = QStringLiteral("No photo library is open.");
  else if (!controller->doc() || controller->doc()->isLocked())
    reason = QStringLiteral("The library is locked.");
  if (controller && controller->doc() && !controller->doc()->isLocked() &&
      controller->parts().import->openFiles(paths, nullptr, -1, ZPWindowController::kAddPhoto))
    return;
  LogString(QStringLiteral("Nothing was imported from %1: %2").arg(paths.join(QStringLiteral(", ")), reason));
  KXAlert::sharedInstance().giveAlertMessage(
      QStringLiteral("Nothing was imported."),
      QStringLiteral("I can't import %1. %2")
          .arg(paths.size() == 1 ? QStringLiteral("\"%1\"").arg(QFileInfo(paths.first()).fileName())
                                 : QStringLiteral("these %1 items").arg(paths.size()),
               reason));
}

QWidget* ZPAppController::openLibrary(const QString& path, const QString& tabIdentifier) {
  auto* controller = new ZPWindowController;
  if (!controller->library()->loadNativeFile(path)) {
    const bool builtin = path.compare(g_builtinLibraryPath, Qt::CaseInsensitive) == 0;
    closeWindow(controller->window(), controller);
    KXAlert::sharedInstance().giveAlertMessage(
        QStringLiteral("Can't open file."),
        builtin ? QStringLiteral("The built-in library can't be opened.")
                : QStringLiteral("The file \"%1\" can't be opened.").arg(QFileInfo(path).fileName()));
    return nullptr;
  }
  KXWindowTabManager::sharedInstance().setTabIdentifier(tabIdentifier, controller->window());
  installMenus(controller);
  controller->prepareToShow();
  orderFront(controller->window());
  return controller->window();
}

QWidget* ZPAppController::openUntitledWithTabIdentifier(const QString& tabIdentifier) {
  if (ZPAppSettings::multipleLibraries()) {
    // At launch, with nothing else open, the built-in library is the window a person can start
    // from: without a menu bar of its own a program with no window can't be reached.
    if (finishingLaunch()) return openLibrary(g_builtinLibraryPath, QString());
    const QString path = createLibraryPackage();
    if (path.isEmpty()) return nullptr;
    auto* controller = new ZPWindowController;
    ZPLibrary* library = controller->library();
    library->loadNativeFile(path);
    // The new library is written whole at once: a package holding only its locator store would
    // open later as an empty library that asks to be saved though nobody changed it.
    library->save();
    KXWindowTabManager::sharedInstance().setTabIdentifier(tabIdentifier, controller->window());
    installMenus(controller);
    controller->prepareToShow();
    orderFront(controller->window());
    return controller->window();
  }
  if (QWidget* window = windowForFile(g_builtinLibraryPath)) return window;
  return openLibrary(g_builtinLibraryPath, QString());
}

bool ZPAppController::isReplaceableLibrary(const QString& path) {
  const QFileInfo info(path);
  if (!info.isDir() || info.isSymLink() || !ZPLibraryPackage::isPackagePath(path)) return false;
  static const QStringList own{ZPCatalogueFile::catalogueName(), ZPCatalogueFile::backupCatalogueName(),
                               QString::fromLatin1(ZPLocatorManager::kDatabaseName),
                               QString::fromLatin1(ZPLocatorManager::kMapName),
                               ZPLibraryPackage::thumbnailsFolderName()};
  const QStringList entries = QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QString& name : entries)
    if (!name.startsWith(QLatin1Char('.')) && !own.contains(name)) return false;
  return true;
}

bool ZPAppController::mayReplaceForLibrary(const QString& path, QWidget* window) {
  const QFileInfo info(path);
  // A link goes as a link, and what it leads to stays, as the chooser's question has said; a
  // library is what the chooser asked about. Otherwise the chooser has just asked about the name:
  // a Return pressed once more must not take away what someone keeps there.
  if (info.isSymLink() || !info.exists() || isReplaceableLibrary(path)) return true;
  return OkToReplace(QStringLiteral("Replace \"%1\"?").arg(info.fileName()),
                     QStringLiteral("\"%1\" is not a photo library. If I replace it, everything in it will "
                                    "be moved to the Trash.")
                         .arg(info.fileName()),
                     window);
}

bool ZPAppController::clearPlaceForLibrary(const QString& path, QString* reason) {
  const QFileInfo info(path);
  const bool link = info.isSymLink();
  if (!info.exists() && !link) return true;
  if (!mayReplaceForLibrary(path, nullptr)) return false;
  KXError error;
  if (link ? KXFileOps::removeItem(path, &error) : KXFileOps::moveToTrash(path, &error)) return true;
  LogString("Can't remove %@ for a library: %@", path, error.reasonText());
  // The reason tells whether the Trash refused it.
  if (reason) *reason = QStringLiteral("I can't remove what is there now. %1").arg(error.reasonSentence());
  return false;
}

bool ZPAppController::isOpenLibrary(const QString& path) const { return controllerUsingFile(path) != nullptr; }

// Asks for the place and name of a new library and makes its package folder. Something that is
// there already is replaced without a further question only when it is a library itself, which
// goes to the Trash, or a link, which goes as a link; anything else goes to the Trash when the user
// agrees once more.
QString ZPAppController::createLibraryPackage() {
  KXFilePanelRequest request;
  request.save = true;
  request.message = QStringLiteral("Select a location and a name for the new photo library");
  request.name = QStringLiteral("Untitled");
  request.directory = QDir::homePath();
  request.allowedTypes = {ZPLibraryPackage::packageExtension()};
  KXFilePanel panel(request);
  panel.setPackageExtensions(request.allowedTypes);
  panel.setReplaceExplanation([](const QString& path) {
    return QFileInfo(path).isSymLink() ? KXDocument::whatReplacingALinkDoes() : QString();
  });
  const QStringList chosen = panel.runModal();
  if (chosen.isEmpty()) return QString();
  const QString path = chosen.first();
  const QFileInfo info(path);
  // Replacing a library that is open would leave its window saving over the new one.
  if (isOpenLibrary(path)) {
    KXAlert::sharedInstance().giveAlertMessage(QStringLiteral("Can't create library."),
                                               QStringLiteral("I can't create the photo library %1. %2")
                                                   .arg(info.fileName(), QStringLiteral("It is open in a window.")));
    return QString();
  }
  QString reason;
  if (!clearPlaceForLibrary(path, &reason)) {
    if (!reason.isEmpty())
      KXAlert::sharedInstance().giveAlertMessage(
          QStringLiteral("Can't create library."),
          QStringLiteral("I can't create the photo library %1. %2").arg(info.fileName(), reason));
    return QString();
  }
  if (!AppPaths::ensureFolder(path, &reason)) {
    KXAlert::sharedInstance().giveAlertMessage(
        QStringLiteral("Can't create library."),
        QStringLiteral("I can't create the photo library %1. %2").arg(info.fileName(), reason));
    return QString();
  }
  return path;
}

// ---- Commands

void ZPAppController::newUntitledDocument() { applicationOpenUntitledFile(); }

void ZPAppController::openDocument() {
  KXFilePanelRequest request;
  request.multiple = true;
  request.message = QStringLiteral("Select one or more libraries to open");
  request.allowedTypes = {ZPLibraryPackage::packageExtension(), QStringLiteral("xml")};
  request.directory = QDir::homePath();
  auto* panel = new KXFilePanel(request);
  panel->setPackageExtensions({ZPLibraryPackage::packageExtension()});
  const QStringList chosen = panel->runModal();
  panel->deleteLater();
  if (chosen.isEmpty()) return;
  QStringList paths;
  for (const QString& path : chosen) paths << libraryPathFor(path);
  QPointer<ZPAppController> self(this);
  QTimer::singleShot(0, this, [self, paths] {
    if (self) self->openFiles(paths);
  });
}

void ZPAppController::acceptHandOver(const QStringList& paths) {
  if (!paths.isEmpty()) {
    applicationOpenFiles(paths);
    return;
  }
  const QList<QWidget*> windows = orderedWindows();
  if (!windows.isEmpty()) {
    if (applicationShouldHandleReopen(true)) orderFront(windows.first());
    return;
  }
  // A start of the program that shows nothing would leave the user with nothing to work in: a
  // program without a window opens what a fresh start would, the reopen list or else the
  // built-in library.
  if (!reopenFiles(filesToReopen())) openBuiltinLibrary();
}

void ZPAppController::openBuiltinLibrary() { openFiles({g_builtinLibraryPath}); }

// The Effects menu's Manage Effect Sets item.
void ZPAppController::manageEffectSets() { ZPEffectSetDialog::manageEffectSets(QApplication::activeWindow()); }

// Removes the thumbnails below the folder. Only what the program made goes: files named and made
// as its thumbnails, as a library's own clear-out removes them; a picture someone keeps in the
// cache stays. Each folder is held by its handle while its files go, so that it can't be swapped
// for another (a link) meanwhile.
static void clearCachesWalk(const QString& folder, quint64* bytes, quint64* count) {
  const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folderFd < 0) return;
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    if (info.fileName().startsWith(QLatin1Char('.')) || info.isSymLink()) continue;
    if (info.isDir()) {
      clearCachesWalk(info.filePath(), bytes, count);
    } else if (!ZPThumbnails::guidOfThumbnailFileName(info.fileName()).isEmpty()) {
      const qint64 size = info.size();
      if (ZPThumbnails::removeThumbnailFileAt(folderFd, info.fileName())) {
        *bytes += quint64(size);
        ++*count;
      }
    }
  }
  ::close(folderFd);
}

void ZPAppController::clearCaches() {
  quint64 bytes = 0, count = 0;
  if (!g_thumbnailCacheFolder.isEmpty()) clearCachesWalk(g_thumbnailCacheFolder, &bytes, &count);
  if (bytes > 0) {
    const QString items = count == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(count);
    KXAlert::sharedInstance().giveAlertMessage(
        QStringLiteral("Cache cleared."),
        QStringLiteral("%1 deleted. %2 reclaimed.").arg(items, FileSizeString(bytes)));
  } else {
    KXAlert::sharedInstance().giveAlertMessage(QStringLiteral("Cache already cleared."),
                                               QStringLiteral("Nothing needed to be deleted."));
  }
}

void ZPAppController::showPreferences(const QWidget* owner) { ZPPrefController::showPreferences(owner); }

void ZPAppController::libraryOptionChanged() {
  if (ZPAppSettings::multipleLibraries()) return;
  for (QWidget* window : orderedDocumentWindows()) {
    auto* controller = qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(window));
    if (!controller || controller->isClosing() || !controller->library()) continue;
    if (!controller->library()->isBuiltin() && !controller->doc()->isDirty()) closeWindow(window, controller);
  }
  openBuiltinLibrary();
}

// ---- Quit

void ZPAppController::normalize() {}

bool ZPAppController::holdTermination() {
  // A photo still being written holds the quit, one window at a time, without holding up the
  // windows: the quit goes on once the last file has landed and its library has heard of it.
  for (QWidget* window : orderedDocumentWindows()) {
    auto* wc = qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(window));
    if (!wc || !wc->parts().save->hasPendingSaves()) continue;
    QPointer<ZPAppController> self(this);
    wc->parts().save->whenSavesLanded([self] {
      if (self) self->terminate();
    });
    return true;
  }
  return false;
}

void ZPAppController::prepareToQuit() {
  // A picture still being made for the clipboard is dropped: nobody can paste it any more, and
  // the program ends at once (what the clipboard holds already stays offered to a manager).
  ZPWindowPasteboard::dropCopiedPictures();
  // A quit that closed no window (a signal) still writes every photo being saved.
  ZPWindowSave::waitForSaves();
  ZPEffectSets& sets = ZPEffectSets::shared();
  if (sets.sets().isEmpty()) {
    Defaults::standard().remove(ZPAppSettings::key(ZPAppSettings::kEffectSets));
  } else if (sets.isDirty()) {
    KXXmlEncoder encoder;
    sets.writeEffectSets(encoder);
    Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kEffectSets), encoder.xml());
  }
  ZPAppSettings::storeSaveSettings();
  Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kRun), true);
  Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kTabOverride),
                                KXWindowTabManager::sharedInstance().tabOverride());
  // The printer settings hold Qt's print system: they go while the application still stands,
  // not in the static destructors after it.
  ZPAppSettings::releasePrintInfo();
}

QString ZPAppController::aboutString() const {
  return QStringLiteral("Photo library for people who know where their files are and want to keep them there.");
}
