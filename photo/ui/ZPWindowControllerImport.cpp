// The library window's imports: Add Files, Add Folder and paths handed in from outside (drops,
// the command line, a second start). The file system is read on a worker; the library changes
// on the main thread in one step.

#include "KXInterfaceHelpers.h"
#include "ZPWindowController.h"

#include "KXAlert.h"
#include "KXDocumentWindow.h"
#include "KXFilePanel.h"
#include "ZPAppSettings.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPNavigatorModel.h"
#include "ZPOutlineView.h"
#include "ZPPhoto.h"
#include "ZPThumbnailView.h"

#include <QApplication>
#include <QDir>
#include <QItemSelectionModel>
#include <QProgressDialog>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

// How deep a folder lies: a top-level folder is 1, a group 0.
int ImportDepthOf(const ZPGroup* item) {
  // Counts folders on the way up until a non-folder or null: a folder directly in a group gives 1,
  // a folder inside it 2, and a group or null gives 0.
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

// A clause is added only for a nonzero count: 2 unreadable folders and 0 skipped items give the
// first sentence plus the folders clause.
QString ImportNothingText(const ZPImportScanResult& result) {
  QString text = QStringLiteral("I found no image files to import.");
  if (result.unreadableFolders > 0)
    text += QStringLiteral(" %1 of the folders could not be read.").arg(result.unreadableFolders);
  if (result.skippedCount > 0)
    text += QStringLiteral(
                " I skipped %1 items that are not image files I can read; the log names each one "
                "with the reason.")
                .arg(result.skippedCount);
  return text;
}

// Milliseconds the progress sheet waits before it opens; zero or less opens it at once. Shared by
// every window in this file, set through setImportSheetDelay.
int g_importSheetDelayMs = 300;

}  // namespace

void ZPWindowController::setImportSheetDelay(int ms) { g_importSheetDelayMs = ms; }

// ---- Commands

void ZPWindowController::addFiles() {
  // queueImport checks the lock again when the panel answers, since the sheet stays open while the
  // document may change.
  if (!doc() || doc()->isLocked()) return;
  KXFilePanelRequest request;
  request.multiple = true;
  request.isSheet = true;
  request.message = QStringLiteral("Select one or more files to import");
  request.allowedTypes = g_fileTypes;
  request.directory = QDir::homePath();
  auto* panel = new KXFilePanel(request, window());
  // The panel answers later: the QPointer turns the callback into a no-op once the controller is
  // gone.
  QPointer<ZPWindowController> self(this);
  panel->beginSheet(window(), [self](const QStringList& paths) {
    if (!self || paths.isEmpty()) return;
    // New photos go after the grid's last selected photo; -1 without a grid, which finishImport
    // treats as appending at the end.
    std::int64_t index = self->m_thumbnailView ? self->m_thumbnailView->lastSelectedIndex() : -1;
    self->openFiles(paths, self->m_shownFolder.get(), index, kAddPhoto);
  });
}

void ZPWindowController::addFolder() {
  if (!doc() || doc()->isLocked()) return;
  KXFilePanelRequest request;
  request.directories = true;
  request.isSheet = true;
  request.message = QStringLiteral("Select a folder to import");
  request.directory = QDir::homePath();
  auto* panel = new KXFilePanel(request, window());
  QPointer<ZPWindowController> self(this);
  panel->beginSheet(window(), [self](const QStringList& paths) {
    if (!self || paths.isEmpty()) return;
    // The new folder's parent is the shown folder, else the navigator's first selected row, else
    // null, which leaves the choice to finishImport.
    ZPGroup* parent = self->m_shownFolder.get();
    if (!parent) {
      const QModelIndexList rows = self->m_outline->selectionModel()->selectedRows();
      if (!rows.isEmpty()) parent = self->m_navigatorModel->itemForIndex(rows.first());
    }
    // Only the first chosen path is imported; passing true makes an empty result raise the
    // "Nothing was imported." alert.
    self->importFolder(paths.first(), parent, kAddFolder, true);
  });
}

// ---- Starting

bool ZPWindowController::openFiles(const QStringList& given, ZPGroup* folder, qint64 index, qint32 undoName) {
  if (given.isEmpty()) return false;
  ImportRequest request;
  // Drops hand in URL strings, other callers plain paths: local file URLs become paths, anything
  // else is kept as given.
  for (const QString& item : given) {
    const QUrl url(item);
    request.paths << (url.isLocalFile() ? url.toLocalFile() : item);
  }
  // The target is held weakly: sharedContainer finds the shared pointer owning the container in
  // the library tree, or null if it isn't there.
  request.target = sharedContainer(folder);
  request.index = index;
  request.undoName = undoName;
  return queueImport(std::move(request));
}

bool ZPWindowController::importFolder(const QString& path, ZPGroup* parent, qint32 undoName, bool alertIfEmpty) {
  if (path.isEmpty()) return false;
  ImportRequest request;
  request.asFolder = true;
  request.paths << path;
  request.target = sharedContainer(parent);
  request.undoName = undoName;
  request.alertIfEmpty = alertIfEmpty;
  return queueImport(std::move(request));
}

// Requests run one at a time in arrival order: a request waits while another runs, and each
// finished import starts the next.
bool ZPWindowController::queueImport(ImportRequest request) {
  if (!library() || !doc() || doc()->isLocked()) {
    QApplication::beep();
    return false;
  }
  m_importQueue.push_back(std::move(request));
  if (!m_import) startNextImport();
  return true;
}

// Only the running import is cancelled; queued requests still start after it.
void ZPWindowController::cancelImport() {
  if (m_import) m_import->cancel();
}

void ZPWindowController::startNextImport() {
  if (m_import || m_importQueue.empty()) return;
  // The request moves into m_importRequest, where the completion callback reads it.
  m_importRequest = std::move(m_importQueue.front());
  m_importQueue.pop_front();

  ZPImportOperation::Options options;
  for (const QString& type : g_fileTypes) options.fileTypes.insert(type);
  // Room below the container the new folders go into (a folder import's root is one level).
  std::shared_ptr<ZPGroup> target = m_importRequest.target.lock();
  ZPGroup* container = target ? target.get() : m_shownFolder.get();
  if (!container) {
    const QModelIndexList rows = m_outline->selectionModel()->selectedRows();
    container = rows.isEmpty() ? nullptr : m_navigatorModel->itemForIndex(rows.first());
  }
  if (!container && library() && !library()->groups().empty()) container = library()->groups().back().get();
  if (container && !container->isFolder() && !container->folders().empty())
    container = container->folders().back().get();
  // A group still counts as one level: a group or a top-level folder leaves 255 levels for the
  // walk, a folder three levels deep 253.
  options.maxDepth = kImportMaxFolderDepth - std::max(ImportDepthOf(container), 1);

  m_import = std::make_unique<ZPImportOperation>();
  // The raw pointer lets each callback tell whether the import it belongs to is still m_import.
  ZPImportOperation* operation = m_import.get();
  QPointer<ZPWindowController> self(this);
  m_import->start(
      m_importRequest.paths, options,
      [self, operation](std::shared_ptr<ZPImportScanResult> result) {
        // A result that arrives after the window is gone or another operation became current is
        // dropped.
        if (!self || self->m_import.get() != operation) return;
        const ImportRequest request = self->m_importRequest;
        // The sheet is deleted later, so its timer may still fire; the timer's own check of
        // m_import makes that harmless.
        if (self->m_importProgress) {
          self->m_importProgress->hide();
          self->m_importProgress->deleteLater();
        }
        // A cancel from the sheet or cancelImport marks the result, so finishImport changes
        // nothing.
        if (operation->isCancelled()) result->cancelled = true;
        self->finishImport(request, *result);
        // finishImport emits importFinished and a receiver may destroy the window, so self is
        // checked again before members are touched.
        if (!self) return;
        self->m_import.reset();
        // The next request starts on a later event-loop pass, once this callback has returned.
        QTimer::singleShot(0, self, [self] {
          if (self) self->startNextImport();
        });
      },
      this);

  // The progress sheet appears only when the walk takes a moment, so small imports don't flash.
  auto* progress = new QProgressDialog(window());
  progress->setObjectName(QStringLiteral("importProgress"));
  progress->setWindowModality(Qt::WindowModal);
  progress->setWindowTitle(QStringLiteral("Import"));
  progress->setLabelText(QStringLiteral("Looking for photos…"));
  progress->setCancelButtonText(QStringLiteral("Cancel"));
  // A range of 0 to 0 makes a busy bar: the walk's total isn't known.
  progress->setRange(0, 0);
  progress->setAutoClose(false);
  progress->setAutoReset(false);
  // The largest minimum duration keeps QProgressDialog from showing itself; only the open() calls
  // below show it.
  progress->setMinimumDuration(std::numeric_limits<int>::max());
  progress->setMinimumWidth(340);
  progress->hide();
  // Cancel stops only the operation this sheet was made for.
  OnProgressCancel(progress, this, [self, operation] {
    if (self && self->m_import.get() == operation) operation->cancel();
  });
  m_importProgress = progress;
  // A child of the sheet, the timer dies with it; every 100 ms it shows how many items were
  // checked.
  auto* timer = new QTimer(progress);
  timer->setInterval(100);
  // The sheet goes later than the operation (deferred deletion): the operation is looked up anew.
  connect(timer, &QTimer::timeout, progress, [self, progress, operation] {
    if (!self || self->m_import.get() != operation) return;
    progress->setLabelText(QStringLiteral("Looking for photos…\n%L1 items checked").arg(operation->progress()));
  });
  timer->start();
  if (g_importSheetDelayMs <= 0) {
    progress->open();
  } else {
    QTimer::singleShot(g_importSheetDelayMs, progress, [progress] { progress->open(); });
  }
}

// ---- Finishing

std::shared_ptr<ZPGroup> ZPWindowController::sharedContainer(ZPGroup* item) const {
  // Walks every group and, depth first, all their folders and subfolders for the shared pointer
  // that owns item; null for a null item, no library or an item no longer in the tree, which
  // finishImport uses to drop a stale target.
  if (!item || !library()) return nullptr;
  std::shared_ptr<ZPGroup> found;
  std::function<void(const ZPFolderList&)> walk = [&](const ZPFolderList& folders) {
    for (const std::shared_ptr<ZPFolder>& folder : folders) {
      if (found) return;
      if (folder.get() == item) found = folder;
      walk(folder->folders());
    }
  };
  for (const std::shared_ptr<ZPGroup>& group : library()->groups()) {
    if (group.get() == item) return group;
    walk(group->folders());
    if (found) return found;
  }
  return nullptr;
}

// The library supplies the file reference for the path; when it gives none, the item yields null
// and is left out.
std::shared_ptr<ZPPhoto> ZPWindowController::importedPhoto(const ZPImportItem& item) {
  ZPLibrary* lib = library();
  std::shared_ptr<ZPFileRef> ref = lib->fileRefForPath(item.path);
  if (!ref) return nullptr;
  // The header was read on the worker: the grid and searches need not read it again.
  if (item.pixelSize.isValid() && !item.pixelSize.isEmpty()) ref->setPhotoSize(QSizeF(item.pixelSize));
  auto photo = std::make_shared<ZPPhoto>(lib);
  photo->setFileRef(std::move(ref));
  return photo;
}

// Subdirectories become subfolders, in scan order, through buildImportedFolder, so the recursion
// follows the scanned tree; files that importedPhoto rejects are left out.
void ZPWindowController::fillImportedFolder(ZPFolder& folder, const ZPImportDirectory& directory) {
  for (const ZPImportItem& entry : directory.entries) {
    if (entry.isDirectory()) {
      folder.folders().push_back(buildImportedFolder(*entry.directory, &folder));
    } else if (std::shared_ptr<ZPPhoto> photo = importedPhoto(entry)) {
      folder.photos().push_back(std::move(photo));
    }
  }
}

// The folder names parent but isn't added to its folder list here: the caller appends it.
std::shared_ptr<ZPFolder> ZPWindowController::buildImportedFolder(const ZPImportDirectory& directory, ZPGroup* parent) {
  auto folder = std::make_shared<ZPFolder>(library());
  folder->setName(directory.name);
  folder->setParent(parent);
  fillImportedFolder(*folder, directory);
  return folder;
}

// The steps run in order: log skipped items, give up on a cancel or no library, recheck the lock,
// alert on an empty scan, choose places, register undo, change the library, show the result. Every
// early return emits importFinished(false).
void ZPWindowController::finishImport(const ImportRequest& request, const ZPImportScanResult& result) {
  ZPImportOperation::logSkipped(result);
  ZPLibrary* lib = library();
  if (result.cancelled || !lib) {
    Q_EMIT importFinished(false);
    return;
  }
  // The document may have been locked while the worker scanned.
  if (doc()->isLocked()) {
    QApplication::beep();
    Q_EMIT importFinished(false);
    return;
  }
  std::vector<const ZPImportItem*> files;
  std::vector<const ZPImportItem*> directories;
  for (const ZPImportItem& item : result.items) (item.isDirectory() ? directories : files).push_back(&item);
  if (files.empty() && directories.empty()) {
    if (request.alertIfEmpty)
      KXAlert::sharedInstance().giveAlertMessage(QStringLiteral("Nothing was imported."), ImportNothingText(result));
    Q_EMIT importFinished(false);
    return;
  }

  // Where things go. The target must still be in the tree (an undo may have taken it out).
  std::shared_ptr<ZPGroup> target = request.target.lock();
  // The target must still be in the tree: an undo may have removed it since the request was
  // queued.
  if (target && sharedContainer(target.get()) != target) target.reset();
  ZPFolder* photoFolder = nullptr;  // receives the files
  ZPGroup* container = nullptr;     // receives the directories as new folders
  qint64 index = request.index;
  ZPGroup* group = nullptr;
  bool newGroup = false;
  bool newFolder = false;
  // With asFolder the target receives the scanned directories as new folders; a folder target also
  // receives files; a group gives its last folder, or a new one when it has none.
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
    ZPFolder* chosen = m_shownFolder.get();
    if (chosen && !request.asFolder) index = gridFirstSelected();
    if (!chosen) {
      const QModelIndexList rows = m_outline->selectionModel()->selectedRows();
      ZPGroup* item = rows.isEmpty() ? nullptr : m_navigatorModel->itemForIndex(rows.first());
      if (item && item->isFolder()) {
        chosen = static_cast<ZPFolder*>(item);
      } else {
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
    const auto name = UndoName(request.undoName);
    bool registered = false;
    if (newGroup)
      registered = registerUndo(UndoAllGroupsShallow{}, name);
    else if (newFolder)
      registered = registerUndo(UndoContainerFolders{group}, name);
    else if (request.asFolder || files.empty())
      registered = registerUndo(UndoContainerFolders{container}, name);
    else if (directories.empty())
      registered = registerUndo(UndoFolderPhotos{photoFolder}, name);
    else
      registered = registerUndo(UndoAllGroupsDeep{}, name);
    if (!registered) {
      Q_EMIT importFinished(false);
      return;
    }
  } else {
    markDirty();
  }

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
      directories.clear();
      firstNewFolder = made.get();
    }
  }

  std::size_t first = 0;
  std::size_t inserted = 0;
  // Example: 5 photos and index 2 insert after the third photo, at 3; index -1 or 7 appends at 5.
  if (photoFolder && !files.empty()) {
    ZPPhotoList photos;
    for (const ZPImportItem* item : files)
      if (std::shared_ptr<ZPPhoto> photo = importedPhoto(*item)) photos.push_back(std::move(photo));
    ZPPhotoList& list = photoFolder->photos();
    first = index >= 0 && !list.empty() && std::size_t(index) < list.size() ? std::size_t(index) + 1 : list.size();
    list.insert(list.begin() + qint64(first), photos.begin(), photos.end());
    inserted = photos.size();
  }
  for (const ZPImportItem* item : directories) {
    std::shared_ptr<ZPFolder> folder = buildImportedFolder(*item->directory, container);
    if (!firstNewFolder) firstNewFolder = folder.get();
    container->folders().push_back(std::move(folder));
  }

  // When photos were added, or no new folder exists but a photo folder does, the photo folder is
  // shown with the inserted range selected; otherwise the first new folder is shown with all its
  // photos selected.
  if (inserted > 0 || (!firstNewFolder && photoFolder))
    showImportResult(photoFolder, first, inserted);
  else
    showImportResult(firstNewFolder, 0, firstNewFolder ? firstNewFolder->photos().size() : 0);
  Q_EMIT importFinished(true);
}

// A null folder clears the list. The range is selected only if resetList ended up showing this
// folder: first 3 and count 2 select 3 through 4, count 0 selects nothing.
void ZPWindowController::showImportResult(ZPFolder* folder, std::size_t first, std::size_t count) {
  if (!folder) {
    resetList(nullptr);
    return;
  }
  folder->enforceVisibility();
  resetList(folder);
  if (m_shownFolder.get() != folder) return;
  if (m_thumbnailView) m_thumbnailView->setFocus();
  ZPIndexSet range;
  if (count > 0) range.addRange(first, first + count - 1);
  selectInGrid(range);
}

// ---- Adding photos that exist already (pastes and drops)

qint64 ZPWindowController::gridFirstSelected() const {
  // -1 without a grid, when the grid shows another folder than m_shownFolder, or with nothing
  // selected; otherwise the first index of the grid's selection.
  if (!m_thumbnailView || m_thumbnailView->folder() != m_shownFolder || m_thumbnailView->selection.empty()) return -1;
  return qint64(*m_thumbnailView->selection.begin());
}

// The folder comes from the shown folder (index = its first selected photo), a folder selected in
// the navigator, or else the selected or last group, making a "New Group" when there is none.
// Before each change an undo step is registered unless the name is kUndoAlreadyRegistered; after
// registering the name becomes that value, handed back through undoName so the caller doesn't
// register twice. *created tells whether the group had no folders before lastFolder() was asked.
ZPFolder* ZPWindowController::selectOrCreateFolder(bool* created, qint64* index, qint32* undoName) {
  ZPLibrary* lib = library();
  if (created) *created = false;
  if (!lib) return nullptr;
  if (m_shownFolder) {
    if (index) *index = gridFirstSelected();
    return m_shownFolder.get();
  }
  if (index) *index = -1;
  const QModelIndexList rows = m_outline->selectionModel()->selectedRows();
  ZPGroup* item = rows.isEmpty() ? nullptr : m_navigatorModel->itemForIndex(rows.first());
  if (item && item->isFolder()) return static_cast<ZPFolder*>(item);
  qint32 name = undoName ? *undoName : kAddPhoto;
  ZPGroup* group = item ? item : (lib->groups().empty() ? nullptr : lib->groups().back().get());
  if (!group) {
    if (name != kUndoAlreadyRegistered) {
      if (!registerUndo(UndoAllGroupsShallow{}, UndoName(name))) return nullptr;
      name = kUndoAlreadyRegistered;
    }
    auto made = std::make_shared<ZPGroup>(lib);
    made->setName(QStringLiteral("New Group"));
    lib->groups().push_back(made);
    group = made.get();
  }
  const bool makeFolder = group->folders().empty();
  if (makeFolder && name != kUndoAlreadyRegistered) {
    if (!registerUndo(UndoContainerFolders{group}, UndoName(name))) return nullptr;
    name = kUndoAlreadyRegistered;
  }
  if (created) *created = makeFolder;
  if (undoName) *undoName = name;
  return group->lastFolder().get();
}

// One UndoFolderPhotos step unless the name says one is registered; an empty list still shows the
// chosen folder but returns false. Placement follows finishImport: after index, or at the end.
bool ZPWindowController::addPhotos(const ZPPhotoList& photos, ZPFolder* folder, qint64 index, qint32* undoName) {
  if (!library() || !doc() || doc()->isLocked()) return false;
  qint32 name = undoName ? *undoName : kAddPhoto;
  if (!folder) {
    folder = selectOrCreateFolder(nullptr, &index, &name);
    if (!folder) return false;
  }
  if (photos.empty()) {
    resetList(folder);
    return false;
  }
  if (name != kUndoAlreadyRegistered) {
    if (!registerUndo(UndoFolderPhotos{folder}, UndoName(name))) return false;
    name = kUndoAlreadyRegistered;
  }
  if (undoName) *undoName = name;
  ZPPhotoList& list = folder->photos();
  const std::size_t first =
      index >= 0 && !list.empty() && std::size_t(index) < list.size() ? std::size_t(index) + 1 : list.size();
  list.insert(list.begin() + qint64(first), photos.begin(), photos.end());
  showImportResult(folder, first, photos.size());
  return true;
}
