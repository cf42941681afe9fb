// The library window's Trash command (the photos' image files go to the desktop's Trash, and the
// photos of the files that went leave the whole library), the look-alike search and the search
// for orphan files.

#include "ZPWindowTrash.h"
#include "ZPPictureRequest.h"

#include "KXInterfaceHelpers.h"
#include "KXPaths.h"
#include "ZPWindowContext.h"
#include "ZPWindowFind.h"
#include "ZPWindowImport.h"
#include "ZPWindowParts.h"

#include "KXAlert.h"
#include "KXDocumentWindow.h"
#include "KXFilePanel.h"
#include "KXJobProgress.h"
#include "KXUndoManager.h"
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
#include "ZPTrash.h"
#include "ZPWindowUndo.h"

#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_set>

namespace {
namespace ZV_UNITY_ID {

// "N other photos in this library use this file and go with it. ", or nothing when only the
// chosen photos use the files. Photos gathering files the Trash refused are not removed, so they
// don't count. Only this library's photos are counted: libraries not open can't be known.
QString trashOthersSentence(const ZPLibrary& library, const ZPPhotoList& chosen,
                            const std::vector<const ZPFileRef*>& refs, bool oneFile) {
  const std::unordered_set<const ZPFileRef*> files(refs.begin(), refs.end());
  std::unordered_set<const ZPPhoto*> going;
  for (const auto& group : library.groups()) {
    if (group->groupType() == ZPGroup::UndeletedFiles) continue;
    for (const auto& folder : group->folders()) folder->collectPhotosForFileRefs(files, &going);
  }
  for (const auto& photo : chosen) going.erase(photo.get());
  if (going.empty()) return QString();
  const bool one = going.size() == 1;
  return QStringLiteral("%1 other %2 in this library %3 %4 and %5 with %6. ")
      .arg(going.size())
      .arg(one ? QStringLiteral("photo") : QStringLiteral("photos"),
           one ? QStringLiteral("uses") : QStringLiteral("use"),
           oneFile ? QStringLiteral("this file") : QStringLiteral("these files"),
           one ? QStringLiteral("goes") : QStringLiteral("go"),
           oneFile ? QStringLiteral("it") : QStringLiteral("them"));
}

// "The library \"Family\" also uses this file and will find it missing. ", naming every other
// open library with a photo of one of the files; nothing when none does.
QString trashOtherLibrariesSentence(const ZPLibrary& library, const QStringList& paths, bool oneFile) {
  QStringList names;
  for (ZPLibrary* other : ZPLibrary::openLibraries()) {
    if (other == &library || !other->windowController()) continue;
    const bool uses = std::any_of(paths.begin(), paths.end(), [&](const QString& path) {
      for (const auto& ref : other->fileRefsForFile(path))
        if (PathLeadsThrough(ref->path(), path) && other->isFileRefInUse(ref.get())) return true;
      return false;
    });
    if (uses) names << QLatin1Char('"') + QFileInfo(other->filePath()).completeBaseName() + QLatin1Char('"');
  }
  if (names.isEmpty()) return QString();
  const QString listed = names.size() == 1 ? names.front()
                                           : names.mid(0, names.size() - 1).join(QStringLiteral(", ")) +
                                                 QStringLiteral(" and ") + names.back();
  return QStringLiteral("The %1 %2 also %3 %4 and will find %5 missing. ")
      .arg(names.size() == 1 ? QStringLiteral("library") : QStringLiteral("libraries"), listed,
           names.size() == 1 ? QStringLiteral("uses") : QStringLiteral("use"),
           oneFile ? QStringLiteral("this file") : QStringLiteral("these files"),
           oneFile ? QStringLiteral("it") : QStringLiteral("them"));
}

}  // namespace ZV_UNITY_ID
}  // namespace

ZPWindowTrash::ZPWindowTrash(ZPWindowContext& context, const ZPWindowParts& parts)
    : m_context(context), m_parts(parts) {}

void ZPWindowTrash::trash(bool detailPhotoOnly) {
  ZPLibrary* lib = m_context.library();
  if (!lib || lib->isLocked()) return;
  const std::vector<std::size_t> selected = m_context.selectedIndexes();
  ZPPhotoList photos;
  if (detailPhotoOnly) {
    if (m_context.detailPhoto()) photos.push_back(m_context.detailPhoto());
  } else {
    photos = m_context.selectedPhotos();
  }
  std::erase_if(photos, [](const std::shared_ptr<ZPPhoto>& p) { return !p->fileRef() || p->isFileLost(); });
  if (photos.empty()) {
    m_context.commandBeep();
    return;
  }
  // A file a save is writing over goes to the Trash once it has landed, not from under the save.
  if (!m_context.photosMayChange(photos)) return;

  // Distinct items, from the end of the list: an item reached under two spellings is trashed once,
  // while two names of one file (a link and what it leads to, two hard links) are two items, and
  // the Trash takes the one a photo names.
  QStringList paths;
  QHash<QString, QString> itemOfEntry;
  std::vector<std::pair<const ZPFileRef*, QString>> refFiles;  // each reference and an item it reaches
  for (auto it = photos.rbegin(); it != photos.rend(); ++it) {
    const ZPFileRef* ref = (*it)->fileRef().get();
    const QString entry = EntryPath(ref->path());
    QString& item = itemOfEntry[entry.isEmpty() ? ref->path() : entry];
    if (item.isEmpty()) paths << (item = ref->path());
    if (std::find(refFiles.begin(), refFiles.end(), std::make_pair(ref, item)) == refFiles.end())
      refFiles.emplace_back(ref, item);
  }
  // Every other reference of the library that reaches an item goes with it: the same item under
  // another spelling, or a link to it (either would be left on what is now in the Trash). Another
  // name of the file stays where it is, and so do its photos.
  for (const QString& path : paths)
    for (const auto& ref : lib->fileRefsForFile(path)) {
      const std::pair<const ZPFileRef*, QString> pair{ref.get(), path};
      if (std::find(refFiles.begin(), refFiles.end(), pair) == refFiles.end() && PathLeadsThrough(ref->path(), path))
        refFiles.push_back(pair);
    }
  std::vector<const ZPFileRef*> refs;
  for (const auto& pair : refFiles)
    if (std::find(refs.begin(), refs.end(), pair.first) == refs.end()) refs.push_back(pair.first);

  // Every photo of a trashed file leaves the library, with its caption and keywords: the
  // question says how many go besides the chosen ones, and which other open libraries use it.
  const bool oneFile = paths.size() == 1;
  const QString others = ZV_UNITY_ID::trashOthersSentence(*lib, photos, refs, oneFile) +
                         ZV_UNITY_ID::trashOtherLibrariesSentence(*lib, paths, oneFile);
  const QString explanation =
      QStringLiteral(
          "Are you sure you want to trash %1? %2You can't undo this, and all undo history "
          "will be cleared by this action.")
          .arg(photos.size() == 1
                   ? QLatin1Char('"') + QFileInfo(photos.front()->fileRef()->path()).fileName() + QLatin1Char('"')
                   : QStringLiteral("the selected photos"),
               others);
  // What goes can't be taken back: a Return pressed once too often must not be the answer.
  if (!OkToReplace(
          photos.size() == 1 ? QStringLiteral("Trash 1 photo?") : QStringLiteral("Trash %1 photos?").arg(photos.size()),
          explanation, m_context.window()))
    return;

  // The files go first, and only the photos of files that really went leave the library: a photo
  // whose file stayed keeps its place and everything set on it.
  const ZPTrash::Result result = ZPTrash::moveToTrash(paths);
  const QSet<QString> trashed(result.trashed.begin(), result.trashed.end());
  std::unordered_set<const ZPFileRef*> gone;
  if (!trashed.isEmpty()) {
    for (const auto& [ref, path] : refFiles)
      if (trashed.contains(path)) gone.insert(ref);
    // Every folder of the library loses them, except those collecting files the Trash refused.
    for (const auto& group : lib->groups()) {
      if (group->groupType() == ZPGroup::UndeletedFiles) continue;
      for (const auto& folder : group->folders()) folder->removePhotosForFileRefs(gone);
    }
    const std::shared_ptr<ZPFolder> shown = m_context.sharedShownFolder();
    m_context.resetList(shown.get());
    if (shown && !selected.empty() && selected.front() < shown->photos().size()) {
      ZPIndexSet again;
      again.addIndex(selected.front());
      m_context.selectInGrid(again);
    }
    m_context.undo().manager()->clearUndo();
    m_context.markDirty();
  }

  if (result.refused.isEmpty()) return;
  // The photos of the files that stayed are also gathered in a folder of their own, so the user
  // finds them together.
  const std::shared_ptr<ZPFolder> undeleted = m_parts.find->makeSpecialGroupFolder(ZPGroup::UndeletedFiles);
  if (undeleted) {
    for (const std::shared_ptr<ZPPhoto>& photo : photos)
      if (!gone.count(photo->fileRef().get())) undeleted->photos().push_back(photo->copyWithNewGuid());
    undeleted->enforceVisibility();
    m_context.resetList(undeleted.get());
    m_context.focusGrid();
  }
  // Says what became of them: the files and their photos stayed, and copies joined the group.
  KXAlert::sharedInstance().giveAlertMessage(
      QStringLiteral("Move to trash failed."),
      QStringLiteral("Some files could not be moved to the trash, so I left them and their photos where they "
                     "were%1. %2")
          .arg(undeleted ? QStringLiteral(", and put copies of those photos in the \"Undeleted Files\" group")
                         : QString(),
               result.failureReason));
}

// ---- Look-alikes

void ZPWindowTrash::findDuplicates() {
  ZPLibrary* lib = m_context.library();
  if (!lib || lib->isLocked() || !m_context.shownFolder()) {
    m_context.commandBeep();
    return;
  }
  // The pictures compared are of the files as they are now.
  ZPPictureRequest::freshen(m_context.shownFolder()->photos());
  ZPDuplicateDialog::findDuplicates(m_context.shownFolder()->photos(), &m_context, this);
}

void ZPWindowTrash::displayDuplicates(const ZPPhotoList& photos) {
  if (photos.empty()) {
    KXAlert::sharedInstance().giveAlertMessage(QStringLiteral("No duplicates found."),
                                               QStringLiteral("No similar photos were found in this folder."));
    return;
  }
  const QString shownName = m_context.shownFolder() ? m_context.shownFolder()->name() : QString();
  if (std::shared_ptr<ZPFolder> folder = m_parts.find->makeSpecialGroupFolder(ZPGroup::SearchResults)) {
    folder->setName(QStringLiteral("Duplicates in %1").arg(shownName));
    folder->photos() = photos;
    folder->enforceVisibility();
    m_context.resetList(folder.get());
    m_context.focusGrid();
  }
  m_context.commandBeep();
}

// ---- Orphan files

void ZPWindowTrash::findOrphans() {
  ZPLibrary* lib = m_context.library();
  if (!lib || lib->isLocked()) return;
  KXFilePanelRequest request;
  request.isSheet = true;
  request.message = QStringLiteral("Select a folder in which to search for orphan files");
  const auto folders = [](KXFilePanel& panel) {
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
  };
  m_context.beginFileSheet(request, folders, [this](const QStringList& paths) {
    if (!paths.isEmpty()) findOrphansCore(paths.first());
  });
}

void ZPWindowTrash::findOrphansCore(const QString& directory) {
  ZPLibrary* lib = m_context.library();
  if (!lib || directory.isEmpty()) return;
  // The walk reads only the file system, on a worker; a sheet offers Cancel meanwhile.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // Its window comes up only when the walk takes a while: a short one never flashes it.
  auto* progress =
      new KXJobProgress(QStringLiteral("Looking for orphan files…"), QStringLiteral("Cancel"), 0, m_context.window());
  progress->setObjectName(QStringLiteral("orphanProgress"));
  OnProgressCancel(progress, progress, [cancel] { cancel->store(true); });
  QObject::connect(progress, &QObject::destroyed, m_context.lifetime(), [cancel] { cancel->store(true); });
  QStringList types = g_fileTypes;
  QStringList skip{ZPLibraryPackage::thumbnailCacheFolder(), lib->cacheFolder()};
  if (!lib->filePath().isEmpty()) skip << lib->filePath();
  QPointer<QObject> self(m_context.lifetime());
  QPointer<KXJobProgress> sheet(progress);
  // The walk lists files by name; the library then drops the files it knows, and only the rest
  // are looked into, back on a worker: a file the library knows is never opened.
  QThreadPool::globalInstance()->start([self, this, sheet, cancel, directory, types, skip] {
    QStringList named = ZPOrphanFinder::walk(directory, types, skip, cancel.get());
    WorkQueue::runOnMain([self, this, sheet, cancel, directory, named = std::move(named)] {
      ZPLibrary* library = self && !cancel->load() ? m_context.library() : nullptr;
      if (!library) {
        if (sheet) sheet->end();
        return;
      }
      QStringList unknown = ZPOrphanFinder::unknownTo(*library, directory, named);
      QThreadPool::globalInstance()->start([self, this, sheet, cancel, directory, unknown = std::move(unknown)] {
        QStringList found = ZPOrphanFinder::holdingPictures(directory, unknown, cancel.get());
        WorkQueue::runOnMain([self, this, sheet, cancel, directory, found = std::move(found)] {
          const bool cancelled = cancel->load();
          if (sheet) sheet->end();
          if (self && !cancelled) orphansFound(directory, found);
        });
      });
    });
  });
}

void ZPWindowTrash::orphansFound(const QString& directory, const QStringList& pictures) {
  ZPLibrary* lib = m_context.library();
  if (!lib) return;
  // The library is asked again: it may have come to know some of them while they were looked into.
  const QStringList orphans = ZPOrphanFinder::unknownTo(*lib, directory, pictures);
  if (orphans.isEmpty()) {
    KXAlert::sharedInstance().giveAlertMessage(
        QStringLiteral("No orphan files found."),
        QStringLiteral("No unused photo files were found in \"%1\".").arg(directory));
    return;
  }
  QPointer<QObject> self(m_context.lifetime());
  ZPOrphanDialog::pickOrphans(orphans, directory, &m_context, [self, this](ZPOrphanDialog* dialog, bool success) {
    if (self) orphansPicked(dialog, success);
  });
}

void ZPWindowTrash::orphansPicked(ZPOrphanDialog* dialog, bool success) {
  ZPLibrary* lib = m_context.library();
  if (!success || !dialog || !lib) return;
  // The library's files may have been locked while the sheet was open: their state is read
  // again before anything is added, and the window's title, with its folder and photo, says it.
  lib->setWindowTitle();
  m_context.updateTitle();
  if (lib->isLocked()) return;
  ZPPhotoList photos;
  for (const ZPOrphanRecord& record : dialog->orphans()) {
    if (!record.add) continue;
    std::shared_ptr<ZPFileRef> ref = lib->fileRefForPath(dialog->folderPath() + QLatin1Char('/') + record.path);
    if (!ref) continue;
    auto photo = std::make_shared<ZPPhoto>(lib);
    photo->setFileRef(std::move(ref));
    photos.push_back(std::move(photo));
  }
  if (photos.empty()) return;
  // The new folder's undo step covers the photos put into it; they are added as an import
  // adds, so the grid shows them selected.
  const std::shared_ptr<ZPFolder> folder = m_parts.find->makeSpecialGroupFolder(ZPGroup::SearchResults);
  if (!folder) return;
  qint32 undoName = ZPWindowUndo::kUndoAlreadyRegistered;
  m_parts.import->addPhotos(photos, folder.get(), -1, &undoName);
}
