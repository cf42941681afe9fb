// The library window's imports: Add Files, Add Folder and paths handed in from outside (drops,
// the command line, a second start). The file system is read on a worker; the library changes
// on the main thread in one step.

#include "ZPWindowImport.h"

#include "KXInterfaceHelpers.h"
#include "ZPWindowContext.h"

#include "KXAlert.h"
#include "KXDocumentWindow.h"
#include "KXFilePanel.h"
#include "KXJobProgress.h"
#include "ZPAppSettings.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPImportOperation.h"
#include "ZPLibrary.h"
#include "ZPLibraryTree.h"
#include "ZPPhoto.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

// How deep a folder lies: a top-level folder is 1, a group 0.
int ImportDepthOf(const ZPGroup* item) {
  // Climbs parent containers while the item is a folder. A folder inside a top-level folder of a
  // group gives 2; a group or null gives 0.
  int depth = 0;
  while (item && item->isFolder()) {
    ++depth;
    item = item->parentContainer();
  }
  return depth;
}

// The catalogue reader takes folders nested this deep; deeper ones would make the saved library
// unreadable.
constexpr int kImportMaxFolderDepth = 256;

// Each extra sentence appears only when its count is above zero, and the skipped count picks the
// singular or plural wording.
QString ImportNothingText(const ZPImportScanResult& result) {
  QString text = QStringLiteral("I found no image files to import.");
  if (result.unreadableFolders > 0)
    text += QStringLiteral(" %1 of the folders could not be read.").arg(result.unreadableFolders);
  if (result.skippedCount == 1)
    text += QStringLiteral(" I skipped 1 item that is not an image file I can read; the log names it with the reason.");
  else if (result.skippedCount > 1)
    text += QStringLiteral(
                " I skipped %1 items that are not image files I can read; the log names each one "
                "with the reason.")
                .arg(result.skippedCount);
  return text;
}

// File-scope, so a change through setSheetDelay holds for later imports in every window. A value
// of zero or below opens the sheet at once.
int g_importSheetDelayMs = KXJobProgress::kDelayMs;

}  // namespace

void ZPWindowImport::setSheetDelay(int ms) { g_importSheetDelayMs = ms; }

ZPWindowImport::ZPWindowImport(ZPWindowContext& context) : m_context(context) {}

ZPWindowImport::~ZPWindowImport() = default;

// The queue is emptied before the running operation goes, and resetting m_import makes its
// finishing callback's identity check fail. So neither finishImport nor startNextImport runs for
// it afterwards.
void ZPWindowImport::shutDown() {
  // An import under way ends unseen: the library is going.
  m_importQueue.clear();
  if (m_import) {
    m_import->cancel();
    m_import.reset();
  }
  if (m_importProgress) m_importProgress->end();
}

// ---- Commands

bool ZPWindowImport::libraryLocked() const {
  // A window with no library counts as locked, so every command and queued request refuses.
  ZPLibrary* lib = m_context.library();
  return !lib || lib->isLocked();
}

void ZPWindowImport::addFiles() {
  if (libraryLocked()) return;
  KXFilePanelRequest request;
  request.multiple = true;
  request.isSheet = true;
  request.message = QStringLiteral("Select one or more files to import");
  request.allowedTypes = g_fileTypes;
  request.directory = QDir::homePath();
  m_context.beginFileSheet(request, {}, [this](const QStringList& paths) {
    if (paths.isEmpty()) return;
    const std::vector<std::size_t> selected = m_context.selectedIndexes();
    const qint64 index = selected.empty() ? -1 : qint64(selected.back());
    // With nothing selected the index is -1, and the files are appended at the end of the folder.
    openFiles(paths, m_context.shownFolder(), index, kAddPhoto);
  });
}

void ZPWindowImport::addFolder() {
  if (libraryLocked()) return;
  KXFilePanelRequest request;
  request.directories = true;
  request.isSheet = true;
  request.message = QStringLiteral("Select a folder to import");
  request.directory = QDir::homePath();
  m_context.beginFileSheet(request, {}, [this](const QStringList& paths) {
    if (paths.isEmpty()) return;
    // The folder lands in the shown folder, else in the navigator's selected item. Add Folder asks
    // for an alert when nothing is found.
    ZPGroup* parent = m_context.shownFolder();
    if (!parent) parent = m_context.selectedNavigatorItem();
    importFolder(paths.first(), parent, kAddFolder, true);
  });
}

// ---- Starting

bool ZPWindowImport::openFiles(const QStringList& given, ZPGroup* folder, qint64 index, qint32 undoName) {
  if (given.isEmpty()) return false;
  Request request;
  for (const QString& item : given) {
    // Drops hand in file URLs, which become local paths; any string that isn't a local-file URL is
    // kept as given.
    const QUrl url(item);
    request.paths << (url.isLocalFile() ? url.toLocalFile() : item);
  }
  // The target is held weakly. By the time the request runs it may be gone, and finishImport then
  // chooses a place itself.
  request.target = ZPLibraryTree::sharedContainer(m_context.library(), folder);
  request.index = index;
  request.undoName = undoName;
  return queueImport(std::move(request));
}

bool ZPWindowImport::importFolder(const QString& path, ZPGroup* parent, qint32 undoName, bool alertIfEmpty) {
  if (path.isEmpty()) return false;
  Request request;
  request.asFolder = true;
  request.paths << path;
  request.target = ZPLibraryTree::sharedContainer(m_context.library(), parent);
  request.undoName = undoName;
  request.alertIfEmpty = alertIfEmpty;
  return queueImport(std::move(request));
}

// Requests run one at a time in the order queued. A new one starts at once only when no operation
// is running.
bool ZPWindowImport::queueImport(Request request) {
  if (libraryLocked()) {
    QApplication::beep();
    return false;
  }
  m_importQueue.push_back(std::move(request));
  if (!m_import) startNextImport();
  return true;
}

void ZPWindowImport::cancelImport() {
  if (m_import) m_import->cancel();
}

void ZPWindowImport::startNextImport() {
  if (m_import || m_importQueue.empty()) return;
  // The request is kept in m_importRequest until its operation finishes, because the finishing
  // callback reads it from there.
  m_importRequest = std::move(m_importQueue.front());
  m_importQueue.pop_front();

  ZPImportOperation::Options options;
  for (const QString& type : g_fileTypes) options.fileTypes.insert(type);
  // Room below the container the new folders go into (a folder import's root is one level).
  std::shared_ptr<ZPGroup> target = m_importRequest.target.lock();
  ZPGroup* container = target ? target.get() : m_context.shownFolder();
  if (!container) container = m_context.selectedNavigatorItem();
  if (!container && m_context.library() && !m_context.library()->groups().empty())
    container = m_context.library()->groups().back().get();
  if (container && !container->isFolder() && !container->folders().empty())
    container = container->folders().back().get();
  // Leaves room for the import's own levels below the container. A group counts as depth 1, since
  // the import's root becomes a folder under it. For example, a container at depth 3 gives 253 and
  // a group gives 255.
  options.maxDepth = kImportMaxFolderDepth - std::max(ImportDepthOf(container), 1);

  m_import = std::make_unique<ZPImportOperation>();
  // Callbacks compare this pointer with m_import, so one belonging to a cancelled or replaced
  // operation does nothing.
  ZPImportOperation* operation = m_import.get();
  QPointer<QObject> self(m_context.lifetime());
  m_import->start(
      m_importRequest.paths, options,
      [self, this, operation](std::shared_ptr<ZPImportScanResult> result) {
        if (!self || m_import.get() != operation) return;
        const Request request = m_importRequest;
        if (m_importProgress) m_importProgress->end();
        // A Cancel that arrived after the walk ended still marks the result cancelled, so
        // finishImport adds nothing.
        if (operation->isCancelled()) result->cancelled = true;
        finishImport(request, *result);
        // finishImport can end with the window gone; then nothing of it is touched.
        if (!self) return;
        m_import.reset();
        // The next request starts on a later turn of the event loop, not inside this callback.
        QTimer::singleShot(0, self, [self, this] {
          if (self) startNextImport();
        });
      },
      m_context.lifetime());

  // The progress sheet appears only when the walk takes a moment, so small imports don't flash.
  auto* progress = new KXJobProgress(QStringLiteral("Looking for photos…"), QStringLiteral("Cancel"), 0,
                                     m_context.window(), std::max(0, g_importSheetDelayMs));
  progress->setObjectName(QStringLiteral("importProgress"));
  progress->setWindowTitle(QStringLiteral("Import"));
  progress->setMinimumWidth(340);
  // Cancel reaches the operation only while it is still the running one.
  OnProgressCancel(progress, m_context.lifetime(), [self, this, operation] {
    if (self && m_import.get() == operation) operation->cancel();
  });
  m_importProgress = progress;
  // Parented to the sheet, the timer dies with it. Every 100 ms it shows how many items the walk
  // has checked.
  auto* timer = new QTimer(progress);
  timer->setInterval(100);
  // The sheet goes later than the operation (deferred deletion): the operation is looked up anew.
  QObject::connect(timer, &QTimer::timeout, progress, [self, this, progress, operation] {
    if (!self || m_import.get() != operation) return;
    progress->setLabelText(QStringLiteral("Looking for photos…\n%L1 items checked").arg(operation->progress()));
  });
  timer->start();
  if (g_importSheetDelayMs <= 0) progress->open();
}

// ---- Finishing

std::shared_ptr<ZPPhoto> ZPWindowImport::importedPhoto(const ZPImportItem& item) {
  ZPLibrary* lib = m_context.library();
  std::shared_ptr<ZPFileRef> ref = lib->fileRefForPath(item.path);
  // The library may refuse a reference for the path; the caller then leaves that file out.
  if (!ref) return nullptr;
  // The header was read on the worker: the grid and searches need not read it again.
  if (item.pixelSize.isValid() && !item.pixelSize.isEmpty())
    ref->setPhotoSize(QSizeF(item.pixelSize), item.orientation);
  auto photo = std::make_shared<ZPPhoto>(lib);
  photo->setFileRef(std::move(ref));
  return photo;
}

// Recurses through buildImportedFolder. Subdirectories become subfolders and readable files become
// photos, in the directory's entry order.
void ZPWindowImport::fillImportedFolder(ZPFolder& folder, const ZPImportDirectory& directory) {
  for (const ZPImportItem& entry : directory.entries) {
    if (entry.isDirectory()) {
      folder.folders().push_back(buildImportedFolder(*entry.directory, &folder));
    } else if (std::shared_ptr<ZPPhoto> photo = importedPhoto(entry)) {
      folder.photos().push_back(std::move(photo));
    }
  }
}

std::shared_ptr<ZPFolder> ZPWindowImport::buildImportedFolder(const ZPImportDirectory& directory, ZPGroup* parent) {
  auto folder = std::make_shared<ZPFolder>(m_context.library());
  folder->setName(directory.name);
  // The parent is set before filling, so nested folders are built under an already-placed folder.
  folder->setParent(parent);
  fillImportedFolder(*folder, directory);
  return folder;
}

void ZPWindowImport::finishImport(const Request& request, const ZPImportScanResult& result) {
  // The skipped items are logged even when the import is cancelled or refused.
  ZPImportOperation::logSkipped(result);
  ZPLibrary* lib = m_context.library();
  if (result.cancelled || !lib) {
    Q_EMIT finished(false);
    return;
  }
  // The library may have been locked while the worker walked: nothing is added, with a beep.
  if (lib->isLocked()) {
    QApplication::beep();
    Q_EMIT finished(false);
    return;
  }
  std::vector<const ZPImportItem*> files;
  std::vector<const ZPImportItem*> directories;
  for (const ZPImportItem& item : result.items) (item.isDirectory() ? directories : files).push_back(&item);
  if (files.empty() && directories.empty()) {
    // Only requests asking for it, as Add Folder does, alert about an empty result; the others
    // finish quietly.
    if (request.alertIfEmpty)
      KXAlert::sharedInstance().giveAlertMessage(QStringLiteral("Nothing was imported."), ImportNothingText(result));
    Q_EMIT finished(false);
    return;
  }

  // Where things go. The target must still be in the tree (an undo may have taken it out).
  std::shared_ptr<ZPGroup> target = request.target.lock();
  // A target that an undo has taken out no longer resolves to itself, and is dropped.
  if (target && ZPLibraryTree::sharedContainer(m_context.library(), target.get()) != target) target.reset();
  ZPFolder* photoFolder = nullptr;  // receives the files
  ZPGroup* container = nullptr;     // receives the directories as new folders
  qint64 index = request.index;
  ZPGroup* group = nullptr;
  bool newGroup = false;
  bool newFolder = false;
  // A folder import puts its directories into the target. A target folder takes both files and
  // directories.
  if (target && request.asFolder) {
    container = target.get();
  } else if (target && target->isFolder()) {
    photoFolder = static_cast<ZPFolder*>(target.get());
    container = photoFolder;
  } else if (target) {
    // Files handed to a group go to its last folder.
    group = target.get();
    newFolder = group->folders().empty();
    if (!newFolder) photoFolder = group->folders().back().get();
    container = photoFolder;
  } else {
    // As selectOrCreateFolder chooses, decided here before anything changes.
    ZPFolder* chosen = m_context.shownFolder();
    // Files go after the first selected photo of the shown folder.
    if (chosen && !request.asFolder) index = gridFirstSelected();
    if (!chosen) {
      ZPGroup* item = m_context.selectedNavigatorItem();
      if (item && item->isFolder()) {
        chosen = static_cast<ZPFolder*>(item);
      } else {
        // Failing a shown or selected folder, the selected group or else the last group is used.
        // With no group at all, a new group and folder are made.
        group = item ? item : (lib->groups().empty() ? nullptr : lib->groups().back().get());
        newGroup = group == nullptr;
        newFolder = newGroup || group->folders().empty();
        if (!newFolder) chosen = group->folders().back().get();
      }
    }
    photoFolder = chosen;
    container = chosen;
  }
  // A folder made just now for one directory takes that directory's name and contents.
  const bool directoryFillsNewFolder = newFolder && files.empty() && directories.size() == 1;

  // One undo step covering every place that changes.
  if (request.undoName != kUndoAlreadyRegistered) {
    // The scope is the smallest that covers every change: a new group, a group's folder list, one
    // container's folders, one folder's photos, or the whole tree when files and directories both
    // land.
    const auto name = UndoName(request.undoName);
    bool registered = false;
    if (newGroup)
      registered = m_context.undo().registerUndo(UndoAllGroupsShallow{}, name);
    else if (newFolder)
      registered = m_context.undo().registerUndo(UndoContainerFolders{group}, name);
    else if (request.asFolder || files.empty())
      registered = m_context.undo().registerUndo(UndoContainerFolders{container}, name);
    else if (directories.empty())
      registered = m_context.undo().registerUndo(UndoFolderPhotos{photoFolder}, name);
    else
      registered = m_context.undo().registerUndo(UndoAllGroupsDeep{}, name);
    // A refused step leaves the library untouched.
    if (!registered) {
      Q_EMIT finished(false);
      return;
    }
  }
  // Otherwise the caller's step, registered already, has marked the library changed.

  if (newGroup) {
    auto made = std::make_shared<ZPGroup>(lib);
    made->setName(QStringLiteral("New Group"));
    lib->groups().push_back(made);
    group = made.get();
  }
  ZPFolder* firstNewFolder = nullptr;
  if (newFolder) {
    std::shared_ptr<ZPFolder> made = group->makeNewFolder();
    photoFolder = made.get();
    container = made.get();
    if (directoryFillsNewFolder) {
      made->setName(directories.front()->directory->name);
      fillImportedFolder(*made, *directories.front()->directory);
      // Cleared so the loop below doesn't add the same directory a second time.
      directories.clear();
      firstNewFolder = made.get();
    }
  }

  std::size_t first = 0;
  std::size_t inserted = 0;
  if (photoFolder && !files.empty()) {
    ZPPhotoList photos;
    for (const ZPImportItem* item : files)
      if (std::shared_ptr<ZPPhoto> photo = importedPhoto(*item)) photos.push_back(std::move(photo));
    ZPPhotoList& list = photoFolder->photos();
    // An index inside the list inserts after that photo; otherwise the photos are appended. With 5
    // photos, index 2 gives 3, while -1 or 7 gives 5.
    first = index >= 0 && !list.empty() && std::size_t(index) < list.size() ? std::size_t(index) + 1 : list.size();
    list.insert(list.begin() + qint64(first), photos.begin(), photos.end());
    inserted = photos.size();
  }
  // New folders go after the container's existing subfolders. The first one made is remembered for
  // showing.
  for (const ZPImportItem* item : directories) {
    std::shared_ptr<ZPFolder> folder = buildImportedFolder(*item->directory, container);
    if (!firstNewFolder) firstNewFolder = folder.get();
    container->folders().push_back(std::move(folder));
  }
  // Files of which no photo could be made (their references refused) added nothing.
  if (request.undoName != kUndoAlreadyRegistered) m_context.undo().withdrawIfUnchanged();

  // Inserted photos are shown selected in their folder. Failing that, the first new folder is
  // shown with all its photos selected, unless there is no new folder and a photo folder exists,
  // which is shown with nothing selected.
  if (inserted > 0 || (!firstNewFolder && photoFolder))
    showImportResult(photoFolder, first, inserted);
  else
    showImportResult(firstNewFolder, 0, firstNewFolder ? firstNewFolder->photos().size() : 0);
  Q_EMIT finished(true);
}

void ZPWindowImport::showImportResult(ZPFolder* folder, std::size_t first, std::size_t count) {
  if (!folder) {
    m_context.resetList(nullptr);
    return;
  }
  folder->enforceVisibility();
  m_context.resetList(folder);
  // When the list didn't switch to this folder, nothing is focused or selected.
  if (m_context.shownFolder() != folder) return;
  m_context.focusGrid();
  ZPIndexSet range;
  // The range is inclusive, so first 3 and count 2 select 3 and 4. A count of 0 gives an empty set
  // that clears the selection.
  if (count > 0) range.addRange(first, first + count - 1);
  m_context.selectInGrid(range);
}

// ---- Adding photos that exist already (pastes and drops)

qint64 ZPWindowImport::gridFirstSelected() const {
  const std::vector<std::size_t> selected = m_context.selectedIndexes();
  // -1 means nothing is selected, which the insertion rule turns into appending.
  return selected.empty() ? -1 : qint64(selected.front());
}

ZPFolder* ZPWindowImport::selectOrCreateFolder(bool* created, qint64* index, qint32* undoName) {
  ZPLibrary* lib = m_context.library();
  if (created) *created = false;
  if (!lib) return nullptr;
  // The shown folder wins, with its first selected photo as the insertion point.
  if (m_context.shownFolder()) {
    if (index) *index = gridFirstSelected();
    return m_context.shownFolder();
  }
  if (index) *index = -1;
  ZPGroup* item = m_context.selectedNavigatorItem();
  if (item && item->isFolder()) return static_cast<ZPFolder*>(item);
  // Each group or folder list this has to change registers its own step unless the caller's step
  // already covers it. Afterwards the name reads as registered, so no second step is made.
  qint32 name = undoName ? *undoName : kAddPhoto;
  ZPGroup* group = item ? item : (lib->groups().empty() ? nullptr : lib->groups().back().get());
  if (!group) {
    if (name != kUndoAlreadyRegistered) {
      // A refused step returns null with nothing made.
      if (!m_context.undo().registerUndo(UndoAllGroupsShallow{}, UndoName(name))) return nullptr;
      name = kUndoAlreadyRegistered;
    }
    auto made = std::make_shared<ZPGroup>(lib);
    made->setName(QStringLiteral("New Group"));
    lib->groups().push_back(made);
    group = made.get();
  }
  const bool makeFolder = group->folders().empty();
  if (makeFolder && name != kUndoAlreadyRegistered) {
    if (!m_context.undo().registerUndo(UndoContainerFolders{group}, UndoName(name))) return nullptr;
    name = kUndoAlreadyRegistered;
  }
  // created reports that the group had no folder before this call.
  if (created) *created = makeFolder;
  if (undoName) *undoName = name;
  return group->lastFolder().get();
}

bool ZPWindowImport::addPhotos(const ZPPhotoList& photos, ZPFolder* folder, qint64 index, qint32* undoName) {
  if (libraryLocked()) return false;
  qint32 name = undoName ? *undoName : kAddPhoto;
  if (!folder) {
    folder = selectOrCreateFolder(nullptr, &index, &name);
    if (!folder) return false;
  }
  // With nothing to add the folder is still shown, but the call returns false.
  if (photos.empty()) {
    m_context.resetList(folder);
    return false;
  }
  if (name != kUndoAlreadyRegistered) {
    if (!m_context.undo().registerUndo(UndoFolderPhotos{folder}, UndoName(name))) return false;
    name = kUndoAlreadyRegistered;
  }
  // Writing the name back means a later call given the same variable joins this undo step instead
  // of registering a new one.
  if (undoName) *undoName = name;
  ZPPhotoList& list = folder->photos();
  // The same insertion rule as finishImport: after the index when it falls inside the list, else
  // at the end.
  const std::size_t first =
      index >= 0 && !list.empty() && std::size_t(index) < list.size() ? std::size_t(index) + 1 : list.size();
  list.insert(list.begin() + qint64(first), photos.begin(), photos.end());
  showImportResult(folder, first, photos.size());
  return true;
}
