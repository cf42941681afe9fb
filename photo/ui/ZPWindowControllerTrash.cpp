// The library window's Trash command (the photos' image files go to the desktop's Trash, and the
// photos of the files that went leave the whole library), the look-alike search and the search
// for orphan files.

#include "KXInterfaceHelpers.h"
#include "ZPWindowController.h"

#include "KXAlert.h"
#include "KXFilePanel.h"
#include "WorkQueue.h"
#include "ZPAppSettings.h"
#include "ZPDuplicateDialog.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPIndexSet.h"
#include "ZPLibrary.h"
#include "ZPLibraryPackage.h"
#include "ZPOrphanDialog.h"
#include "ZPOrphanFinder.h"
#include "ZPPhoto.h"
#include "ZPThumbnailView.h"
#include "ZPTrash.h"

#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_set>

// Works on the selection, or with detailPhotoOnly on the detail photo alone. A missing or locked
// library ends it silently, while a list with nothing to trash beeps.
void ZPWindowController::trash(bool detailPhotoOnly) {
  ZPLibrary* lib = library();
  if (!lib || lib->isLocked()) return;
  // Taken before anything changes, so that the first selected index can be selected again once the
  // list is rebuilt.
  const std::vector<std::size_t> selected = selectedIndexes();
  ZPPhotoList photos;
  if (detailPhotoOnly) {
    if (m_detailPhoto) photos.push_back(m_detailPhoto);
  } else {
    photos = selectedPhotos();
  }
  // Only photos that have a file reference and whose file is not lost can go, because their files
  // are what the Trash receives.
  std::erase_if(photos, [](const std::shared_ptr<ZPPhoto>& p) { return !p->fileRef() || p->isFileLost(); });
  if (photos.empty()) {
    commandBeep();
    return;
  }

  const QString explanation = QStringLiteral(
      "Are you sure you want to trash %1? You can't undo this, and all undo history will be cleared by this "
      "action.");
  // A single photo names its file in the question, such as "Trash 1 photo?" about "IMG_1.jpg";
  // three photos ask "Trash 3 photos?".
  const bool proceed =
      photos.size() == 1
          ? OkToProceed(QStringLiteral("Trash 1 photo?"),
                        explanation.arg(QLatin1Char('"') + QFileInfo(photos.front()->fileRef()->path()).fileName() +
                                        QLatin1Char('"')))
          : OkToProceed(QStringLiteral("Trash %1 photos?").arg(photos.size()),
                        explanation.arg(QStringLiteral("the selected photos")));
  if (!proceed) return;

  // Distinct references and files, from the end of the list.
  std::vector<const ZPFileRef*> refs;
  QStringList paths;
  for (auto it = photos.rbegin(); it != photos.rend(); ++it) {
    const ZPFileRef* ref = (*it)->fileRef().get();
    // A file shared by several photos is kept once in each list, so the Trash is asked to move
    // each path only once.
    if (std::find(refs.begin(), refs.end(), ref) == refs.end()) refs.push_back(ref);
    if (!paths.contains(ref->path())) paths << ref->path();
  }

  // The files go first, and only the photos of files that really went leave the library: a photo
  // whose file stayed keeps its place and everything set on it.
  const ZPTrash::Result result = ZPTrash::moveToTrash(paths);
  const QSet<QString> trashed(result.trashed.begin(), result.trashed.end());
  if (!trashed.isEmpty()) {
    // Removing by reference takes out every photo of a trashed file, not just the selected ones.
    std::unordered_set<const ZPFileRef*> gone;
    for (const ZPFileRef* ref : refs)
      if (trashed.contains(ref->path())) gone.insert(ref);
    // Every folder of the library loses them, except those collecting files the Trash refused.
    for (const auto& group : lib->groups()) {
      if (group->groupType() == ZPGroup::UndeletedFiles) continue;
      for (const auto& folder : group->folders()) folder->removePhotosForFileRefs(gone);
    }
    // The local copy keeps the shown folder alive while resetList rebuilds the grid.
    const std::shared_ptr<ZPFolder> shown = m_shownFolder;
    resetList(shown.get());
    // Selects the first previously selected index again if the folder still reaches it. With {3,
    // 5} selected and ten photos left, index 3 is selected.
    if (shown && !selected.empty() && selected.front() < shown->photos().size()) {
      ZPIndexSet again;
      again.addIndex(selected.front());
      selectInGrid(again);
    }
    // Photos whose files went to the Trash can't be brought back by undo, so the history is
    // cleared, as the question warned.
    m_undoManager->clearUndo();
    markDirty();
  }

  if (result.refused.isEmpty()) return;
  // The photos of the files that stayed are also gathered in a folder of their own, so the user
  // finds them together.
  if (std::shared_ptr<ZPFolder> undeleted = makeSpecialGroupFolder(ZPGroup::UndeletedFiles)) {
    // A photo whose path is not among the trashed ones enters the folder as copyWithNewGuid's
    // result, while the photo itself stays in its own folders.
    for (const std::shared_ptr<ZPPhoto>& photo : photos)
      if (!trashed.contains(photo->fileRef()->path())) undeleted->photos().push_back(photo->copyWithNewGuid());
    undeleted->enforceVisibility();
    resetList(undeleted.get());
    if (m_thumbnailView) m_thumbnailView->setFocus();
  }
  KXAlert::sharedInstance().giveAlertMessage(
      QStringLiteral("Move to trash failed."),
      QStringLiteral("Some files could not be moved to the trash and were instead moved to the \"Undeleted\" "
                     "group. %1")
          .arg(result.failureReason));
}

// ---- Look-alikes

void ZPWindowController::findDuplicates() {
  ZPLibrary* lib = library();
  // Needs an unlocked library and a shown folder, because the search covers that folder's photos.
  if (!lib || lib->isLocked() || !m_shownFolder) {
    commandBeep();
    return;
  }
  ZPDuplicateDialog::findDuplicates(m_shownFolder->photos(), this);
}

// An empty result only shows an alert. Otherwise a search-results folder named after the shown
// folder, such as "Duplicates in Holiday", receives the photos and the grid is reset to it.
void ZPWindowController::displayDuplicates(const ZPPhotoList& photos) {
  if (photos.empty()) {
    KXAlert::sharedInstance().giveAlertMessage(QStringLiteral("No duplicates found."),
                                               QStringLiteral("No similar photos were found in this folder."));
    return;
  }
  const QString shownName = m_shownFolder ? m_shownFolder->name() : QString();
  if (std::shared_ptr<ZPFolder> folder = makeSpecialGroupFolder(ZPGroup::SearchResults)) {
    folder->setName(QStringLiteral("Duplicates in %1").arg(shownName));
    folder->photos() = photos;
    folder->enforceVisibility();
    resetList(folder.get());
    if (m_thumbnailView) m_thumbnailView->setFocus();
  }
  // Beeps once the results are in place, and also when no folder could be made.
  commandBeep();
}

// ---- Orphan files

void ZPWindowController::findOrphans() {
  ZPLibrary* lib = library();
  if (!lib || lib->isLocked()) return;
  KXFilePanelRequest request;
  request.isSheet = true;
  request.message = QStringLiteral("Select a folder in which to search for orphan files");
  auto* panel = new KXFilePanel(request, window());
  panel->setFileMode(QFileDialog::Directory);
  panel->setOption(QFileDialog::ShowDirsOnly, true);
  // The sheet answers later. The guard drops the answer if the controller is gone by then, and an
  // empty answer does nothing.
  QPointer<ZPWindowController> self(this);
  panel->beginSheet(window(), [self](const QStringList& paths) {
    if (self && !paths.isEmpty()) self->findOrphansCore(paths.first());
  });
}

void ZPWindowController::findOrphansCore(const QString& directory) {
  ZPLibrary* lib = library();
  if (!lib || directory.isEmpty()) return;
  // The walk reads only the file system, on a worker; a sheet offers Cancel meanwhile.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // A range of 0 to 0 makes the dialog a busy indicator, since the length of the walk isn't known.
  auto* progress =
      new QProgressDialog(QStringLiteral("Looking for orphan files…"), QStringLiteral("Cancel"), 0, 0, window());
  progress->setAttribute(Qt::WA_DeleteOnClose, true);
  progress->setWindowModality(Qt::WindowModal);
  progress->setMinimumDuration(0);
  OnProgressCancel(progress, progress, [cancel] { cancel->store(true); });
  // Closing the sheet by any path, and so deleting it, also stops the walk.
  connect(progress, &QObject::destroyed, this, [cancel] { cancel->store(true); });
  progress->open();
  // The worker gets its own copies of the file types and the skip list, and it never touches the
  // controller.
  QStringList types = g_fileTypes;
  // The thumbnail cache, the library's cache folder and the library file are kept out of the walk,
  // so they are not reported.
  QStringList skip{ZPLibraryPackage::thumbnailCacheFolder(), lib->cacheFolder()};
  if (!lib->filePath().isEmpty()) skip << lib->filePath();
  QPointer<ZPWindowController> self(this);
  QPointer<QProgressDialog> sheet(progress);
  QThreadPool::globalInstance()->start([self, sheet, cancel, directory, types, skip] {
    QStringList found = ZPOrphanFinder::walk(directory, types, skip, cancel.get());
    // Results go back to the main thread, where the QPointers for the controller and the sheet are
    // checked.
    WorkQueue::runOnMain([self, sheet, cancel, directory, found = std::move(found)] {
      // Read before the close, because closing deletes the sheet and its destroyed handler sets
      // this same flag.
      const bool cancelled = cancel->load();
      if (sheet) sheet->close();
      if (self && !cancelled) self->orphansFound(directory, found);
    });
  });
}

void ZPWindowController::orphansFound(const QString& directory, const QStringList& walked) {
  ZPLibrary* lib = library();
  if (!lib) return;
  // Keeps the walked files the library doesn't know. If none are left, an alert names the folder.
  const QStringList orphans = ZPOrphanFinder::unknownTo(*lib, directory, walked);
  if (orphans.isEmpty()) {
    KXAlert::sharedInstance().giveAlertMessage(
        QStringLiteral("No orphan files found."),
        QStringLiteral("No unused photo files were found in \"%1\".").arg(directory));
    return;
  }
  QPointer<ZPWindowController> self(this);
  ZPOrphanDialog::pickOrphans(orphans, directory, this, [self](ZPOrphanDialog* dialog, bool success) {
    if (self) self->orphansPicked(dialog, success);
  });
}

void ZPWindowController::orphansPicked(ZPOrphanDialog* dialog, bool success) {
  ZPLibrary* lib = library();
  if (!success || !dialog || !lib || lib->isLocked()) return;
  ZPPhotoList photos;
  for (const ZPOrphanRecord& record : dialog->orphans()) {
    if (!record.add) continue;
    // Record paths are joined to the dialog's folder: "/Pics" and "a/b.jpg" give "/Pics/a/b.jpg".
    // A path that yields no file reference is skipped.
    std::shared_ptr<ZPFileRef> ref = lib->fileRefForPath(dialog->folderPath() + QLatin1Char('/') + record.path);
    if (!ref) continue;
    auto photo = std::make_shared<ZPPhoto>(lib);
    photo->setFileRef(std::move(ref));
    photos.push_back(std::move(photo));
  }
  if (photos.empty()) return;
  // The new folder's undo step covers the photos put into it; they are added as an import
  // adds, so the grid shows them selected.
  const std::shared_ptr<ZPFolder> folder = makeSpecialGroupFolder(ZPGroup::SearchResults);
  if (!folder) return;
  qint32 undoName = kUndoAlreadyRegistered;
  addPhotos(photos, folder.get(), -1, &undoName);
}
