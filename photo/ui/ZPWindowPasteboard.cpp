// The library window's Copy and Paste, and what drops on the navigator and the grid do: photos
// copied or moved, folders and groups moved or copied in from another library, files imported.

#include "ZPWindowPasteboard.h"

#include "ZPWindowContext.h"
#include "ZPWindowImport.h"
#include "ZPWindowParts.h"

#include "KXAlert.h"
#include "KXDocumentWindow.h"
#include "KXKernel.h"
#include "KXLogger.h"
#include "KXUndoManager.h"
#include "WorkQueue.h"
#include "ZPFileMove.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPLibraryTree.h"
#include "ZPNavigatorModel.h"
#include "ZPOutlineView.h"
#include "ZPPhoto.h"
#include "ZPPhotoPasteboard.h"
#include "ZPWindowUndo.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <optional>

namespace PB = ZPPhotoPasteboard;

namespace {

bool PasteboardContains(const ZPGroup* ancestor, const ZPGroup* item) {
  for (const ZPGroup* at = item; at; at = at->parentContainer())
    if (at == ancestor) return true;
  return false;
}

// The top-level group a folder lies in (a group is its own).
ZPGroup* PasteboardGroupOf(ZPGroup* item) {
  while (item && item->isFolder() && item->parentContainer()) item = item->parentContainer();
  return item;
}

namespace ZV_UNITY_ID {

// The window's own copier: Edit > Copy.
class PasteboardCopier final : public ZPCopier {
 public:
  explicit PasteboardCopier(ZPWindowPasteboard& pasteboard) : m_pasteboard(pasteboard) {}
  void copy() override { m_pasteboard.copy(); }

 private:
  ZPWindowPasteboard& m_pasteboard;
};

// Where copied pictures are made, one at a time.
const QString pasteboardPictureQueue = QStringLiteral("zvphoto.copyPicture");

// Copies made by any library window, counted: a picture still being made for an earlier copy
// is dropped.
std::atomic<quint64> pasteboardCopySerial{0};

void pasteboardCopyFailed() {
  LogString(QStringLiteral("Copy failed: the clipboard did not keep the photos"));
  KXAlert::sharedInstance().giveAlertMessage(
      QStringLiteral("Copy failed."),
      QStringLiteral("I could not copy the photo. Try using File > Save Photo As… instead."));
}

}  // namespace ZV_UNITY_ID

}  // namespace

ZPWindowPasteboard::ZPWindowPasteboard(ZPWindowContext& context, const ZPWindowParts& parts)
    : m_context(context), m_parts(parts), m_copier(std::make_unique<ZV_UNITY_ID::PasteboardCopier>(*this)) {}

ZPWindowPasteboard::~ZPWindowPasteboard() = default;

// ---- Copy and Paste

bool ZPWindowPasteboard::libraryLocked() const {
  ZPLibrary* lib = m_context.library();
  return !lib || lib->isLocked();
}

bool ZPWindowPasteboard::validatePaste() const {
  if (libraryLocked()) return false;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && data->hasFormat(PB::kCopyPhoto);
}

bool ZPWindowPasteboard::copy() {
  const ZPPhotoList photos = m_context.selectedPhotos();
  if (photos.empty()) return false;
  const quint64 serial = ++ZV_UNITY_ID::pasteboardCopySerial;
  // The copy form goes on the clipboard at once (a paste right after finds it, and Cut goes on
  // from it); the model's request for the photos' pictures then brings it to their files as they
  // are now (another program may have changed one: its crop fitted to the new picture), and the
  // picture of a single photo is made of what the model hands back.
  QMimeData* data = PB::copiedPhotosData(photos);
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setMimeData(data);
  const QMimeData* back = clipboard->mimeData();
  if (!back || !back->hasFormat(PB::kCopyPhoto)) {
    ZV_UNITY_ID::pasteboardCopyFailed();
    return false;
  }
  // What is copied is the photos as they are now: an edit made before the model answers is not.
  ZPPhotoList taken;
  for (const std::shared_ptr<ZPPhoto>& photo : photos) {
    taken.push_back(photo->copy());
    // The copy form names the thumbnail the photo has.
    taken.back()->setThumbnailDate(photo->thumbnailDate());
  }
  QPointer<QMimeData> first(data);
  ZPPictureRequest::request(
      photos,
      [serial, first, taken](const std::vector<ZPPictureRequest::Answer>& answers) {
        copyPictures(serial, first, taken, answers);
      },
      m_context.lifetime());
  return true;
}

void ZPWindowPasteboard::copyPictures(quint64 serial, const QPointer<QMimeData>& first, const ZPPhotoList& taken,
                                      const std::vector<ZPPictureRequest::Answer>& answers) {
  // A copy made meanwhile, here or in another program, has taken the clipboard's place.
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (serial != ZV_UNITY_ID::pasteboardCopySerial.load() || !first || clipboard->mimeData() != first) return;
  // The photos as they were at the Copy, their crops fitted to the pictures their files hold now.
  const ZPPhotoList& photos = taken;
  bool fitted = false;
  for (std::size_t i = 0; i < photos.size() && i < answers.size(); ++i)
    if (answers[i].ready() && photos[i]->fileRef() &&
        photos[i]->fitCropToPicture(photos[i]->fileRef()->knownPhotoSize()) != ZPPhoto::CropFit::Kept)
      fitted = true;
  // The copy form is put again only when a file changed under a crop: otherwise it stands as put.
  QMimeData* data = first.data();
  if (fitted) {
    data = PB::copiedPhotosData(photos);
    clipboard->setMimeData(data);
    const QMimeData* back = clipboard->mimeData();
    if (!back || !back->hasFormat(PB::kCopyPhoto)) {
      ZV_UNITY_ID::pasteboardCopyFailed();
      return;
    }
  }
  if (answers.size() != 1 || !answers.front().ready()) return;
  std::optional<ZPPhoto::RenderJob> job = PB::copiedPictureJob(photos);
  if (!job) return;
  // The picture of a single photo is made on a worker, and the copy on the clipboard is replaced
  // by one carrying it too once it is ready: another program reading the clipboard (a paste
  // elsewhere, a clipboard manager reading every copy at once) is answered on this thread, which
  // must never render or encode a whole picture to do so. Until then the copy form alone is
  // offered. A copy made meanwhile, here or in another program, drops the picture.
  QPointer<QMimeData> copied(data);
  WorkQueue::programQueue(ZV_UNITY_ID::pasteboardPictureQueue).async([serial, copied, job = std::move(*job)] {
    const auto current = [serial] { return serial == ZV_UNITY_ID::pasteboardCopySerial.load(); };
    if (!current()) return;
    QByteArray png = PB::copiedPicturePng(job, current);
    WorkQueue::runOnMain([serial, copied, png = std::move(png)] {
      QClipboard* board = QGuiApplication::clipboard();
      if (serial != ZV_UNITY_ID::pasteboardCopySerial.load() || !copied || board->mimeData() != copied) return;
      // A picture that can't be read leaves the copy form alone on the clipboard.
      if (png.isEmpty()) return;
      QMimeData* withPicture = PB::withPicture(*copied, png);
      board->setMimeData(withPicture);
      const QMimeData* kept = board->mimeData();
      if (!kept || !kept->hasFormat(PB::kPng)) ZV_UNITY_ID::pasteboardCopyFailed();
    });
  });
}

void ZPWindowPasteboard::waitForCopiedPictures() {
  WorkQueue::waitForProgramQueue(ZV_UNITY_ID::pasteboardPictureQueue);
}

void ZPWindowPasteboard::dropCopiedPictures() { ++ZV_UNITY_ID::pasteboardCopySerial; }

void ZPWindowPasteboard::paste() {
  if (!validatePaste()) {
    m_context.commandBeep();
    return;
  }
  const QByteArray text = QGuiApplication::clipboard()->mimeData()->data(PB::kCopyPhoto);
  bool complete = false;
  const ZPPhotoList photos = PB::readPhotosXml(QString::fromUtf8(text), m_context.library(), &complete);
  if (!complete) m_context.commandBeep();
  if (photos.empty()) return;
  // A copy of a photo whose file is being written over would keep the crop and effects the new
  // file holds: the paste waits until it has landed.
  if (!m_context.photosMayChange(photos)) return;
  qint32 name = kPaste;
  const std::vector<std::size_t> selected = m_context.selectedIndexes();
  const qint64 index = selected.empty() ? -1 : qint64(selected.back());
  if (!m_parts.import->addPhotos(photos, m_context.shownFolder(), index, &name)) m_context.commandBeep();
}

// ---- Copying and moving

bool ZPWindowPasteboard::copyPhotos(const ZPPhotoList& photos, ZPGroup* item, bool move, bool moveFiles) {
  ZPLibrary* lib = m_context.library();
  if (photos.empty() || !lib || lib->isLocked() || !item) return false;
  // Copies or moved files of a photo whose file is being written over wait until it has landed.
  if (!m_context.photosMayChange(photos)) return false;
  const bool sameLibrary = photos.front()->library() == lib;
  move = move && sameLibrary;
  moveFiles = moveFiles && move && g_advancedUser;

  ZPFolder* target = nullptr;
  ZPGroup* emptyGroup = nullptr;
  if (item->isFolder())
    target = static_cast<ZPFolder*>(item);
  else if (!item->folders().empty())
    target = item->folders().back().get();
  else
    emptyGroup = item;
  // The file move needs a folder with photos to learn where their files lie.
  if (moveFiles && (!target || target->photos().empty())) moveFiles = false;

  // One record covers everything: a move changes two folders, a copy only the target (or the
  // group that gets its first folder).
  qint32 name = kAddPhoto;
  if (moveFiles) {
    m_context.undo().manager()->clearUndo();
    m_context.markDirty();
    name = kUndoAlreadyRegistered;
  } else if (move) {
    if (!m_context.undo().registerUndo(UndoAllGroupsDeep{}, kAddPhoto)) return false;
    name = kUndoAlreadyRegistered;
  } else if (emptyGroup) {
    if (!m_context.undo().registerUndo(UndoContainerFolders{emptyGroup}, kAddPhoto)) return false;
    name = kUndoAlreadyRegistered;
  }
  if (emptyGroup) target = emptyGroup->makeNewFolder().get();

  ZPPhotoList list;
  std::vector<std::size_t> removedAt;
  ZPFolder* source = m_context.shownFolder();
  if (sameLibrary) {
    const QString destination =
        moveFiles ? QFileInfo(target->photos().back()->fileRef()->path()).absolutePath() : QString();
    for (const std::shared_ptr<ZPPhoto>& photo : photos) {
      list.push_back(move ? photo : photo->copyWithNewGuid());
      if (!moveFiles) continue;
      const std::shared_ptr<ZPFileRef>& ref = photo->fileRef();
      if (!ref || QFileInfo(ref->path()).absolutePath() == destination) continue;
      QString movedTo, reason;
      if (!ZPFileMove::moveIntoDirectory(ref->path(), destination, &movedTo, &reason)) {
        KXAlert::sharedInstance().giveAlertMessage(
            QStringLiteral("File move failed."),
            QStringLiteral("I can't move \"%1\" to \"%2\". %3").arg(ref->path(), movedTo, reason));
        break;
      }
      // The registry and the locator store follow the file.
      lib->updatePath(movedTo, ref);
      ref->update(true);
    }
  } else {
    PB::copyOtherLibraryPhotos(lib, photos, list, 0);
  }
  if (move) {
    // The moved photos leave wherever they are; they may come back when that is the target.
    for (const std::shared_ptr<ZPPhoto>& photo : list) {
      ZPFolder* holder = ZPLibraryTree::folderForPhoto(m_context.library(), photo.get());
      if (!holder) continue;
      ZPPhotoList& photosThere = holder->photos();
      auto at = std::find(photosThere.begin(), photosThere.end(), photo);
      if (holder == source) removedAt.push_back(std::size_t(at - photosThere.begin()));
      photosThere.erase(at);
    }
    if (source && source != target && !source->photos().empty() && !removedAt.empty()) {
      const std::size_t last = *std::max_element(removedAt.begin(), removedAt.end());
      const std::size_t count = source->photos().size();
      std::size_t keep = last + 1 >= removedAt.size() ? last + 1 - removedAt.size() : 0;
      keep = std::min(count - 1, keep);
      ZPIndexSet selection;
      selection.addIndex(keep);
      source->setSelection(selection);
    }
  }
  const bool added = m_parts.import->addPhotos(list, target, -1, &name);
  // Photos moved to where they were already (the end of their own folder) changed nothing.
  if (added && move && !moveFiles && m_context.undo().withdrawIfUnchanged()) return false;
  return added;
}

bool ZPWindowPasteboard::moveFolder(const std::shared_ptr<ZPFolder>& folder, ZPGroup* item, int childIndex,
                                    bool sameLibrary) {
  ZPLibrary* lib = m_context.library();
  if (!folder || !lib || lib->isLocked()) return false;
  if (sameLibrary && item && PasteboardContains(folder.get(), item)) return false;
  ZPGroup* container = item;
  std::size_t position = 0;
  if (container) {
    position = childIndex >= 0 && std::size_t(childIndex) < container->folders().size() ? std::size_t(childIndex)
                                                                                        : container->folders().size();
  } else {
    if (lib->groups().empty()) return false;
    const std::size_t count = lib->groups().size();
    container = childIndex >= 0 && std::size_t(childIndex) < count ? lib->groups()[std::size_t(childIndex)].get()
                                                                   : lib->groups().back().get();
    position = container->folders().size();
  }
  const bool sameList = sameLibrary && folder->parentContainer() == container;
  if (!m_context.undo().registerUndo(sameList ? UndoStep(UndoContainerFolders{container}) : UndoAllGroupsDeep{},
                                     kMoveFolder))
    return false;

  std::shared_ptr<ZPFolder> moved = folder;
  if (sameLibrary) {
    ZPGroup* oldParent = folder->parentContainer();
    ZPFolderList& oldList = oldParent->folders();
    auto at = std::find(oldList.begin(), oldList.end(), folder);
    if (at != oldList.end()) {
      const std::size_t oldPosition = std::size_t(at - oldList.begin());
      oldList.erase(at);
      if (oldParent == container && oldPosition < position) --position;
    }
    m_context.forgetFolderHistory(folder.get());
  } else {
    moved = std::static_pointer_cast<ZPFolder>(PB::copyContainerToLibrary(*folder, lib));
    if (!moved) {
      m_context.undo().withdrawIfUnchanged();
      return false;
    }
  }
  moved->setParent(container);
  ZPFolderList& list = container->folders();
  list.insert(list.begin() + qint64(std::min(position, list.size())), moved);
  moved->enforceVisibility();
  m_context.resetList(moved.get());
  // A folder dropped where it was changed nothing.
  if (sameLibrary && m_context.undo().withdrawIfUnchanged()) return false;
  if (KXDocumentWindow* w = m_context.window()) {
    w->raise();
    w->activateWindow();
  }
  return true;
}

bool ZPWindowPasteboard::moveGroup(const std::shared_ptr<ZPGroup>& group, int childIndex, bool sameLibrary) {
  ZPLibrary* lib = m_context.library();
  if (!group || group->isFolder() || !lib || lib->isLocked()) return false;
  ZPGroup* selected = m_context.selectedNavigatorItem();
  if (!m_context.undo().registerUndo(UndoAllGroupsShallow{}, kMoveGroup)) return false;
  ZPGroupList& groups = lib->groups();
  std::shared_ptr<ZPGroup> moved = group;
  qint64 position = childIndex;
  if (sameLibrary) {
    auto at = std::find(groups.begin(), groups.end(), group);
    if (at != groups.end()) {
      if (position >= 0 && at - groups.begin() < position) --position;
      groups.erase(at);
    }
  } else {
    moved = PB::copyContainerToLibrary(*group, lib);
    if (!moved) {
      m_context.undo().withdrawIfUnchanged();
      return false;
    }
  }
  if (position < 0 || std::size_t(position) >= groups.size()) position = qint64(groups.size());
  groups.insert(groups.begin() + position, moved);
  m_context.resetList(selected && PasteboardGroupOf(selected) == moved.get() ? selected : moved.get());
  // A group dropped where it was changed nothing.
  if (sameLibrary && m_context.undo().withdrawIfUnchanged()) return false;
  return true;
}

// ---- Navigator drags

QMimeData* ZPWindowPasteboard::navigatorMimeData(ZPGroup* item) const {
  std::shared_ptr<ZPGroup> shared = ZPLibraryTree::sharedContainer(m_context.library(), item);
  if (!shared) return nullptr;
  auto* data = new QMimeData;
  PB::writeContainerDrag(data, shared);
  return data;
}

ZPWindowPasteboard::NavigatorDrop ZPWindowPasteboard::judgeNavigatorDrop(const QMimeData* data, bool fromThisProcess,
                                                                         ZPGroup* item, int childIndex) const {
  NavigatorDrop drop;
  ZPLibrary* lib = m_context.library();
  if (!data || !lib || lib->isLocked()) return drop;
  const bool ours =
      data->hasFormat(PB::kFolderDrag) || data->hasFormat(PB::kGroupDrag) || data->hasFormat(PB::kDragPhoto);
  if (data->hasFormat(PB::kFolderDrag)) {
    std::shared_ptr<ZPGroup> folder = PB::readContainerDrag(data, PB::kFolderDrag, fromThisProcess);
    if (!folder) return drop;
    if (folder->library() == lib && item && PasteboardContains(folder.get(), item)) return drop;
    drop = {NavigatorDrop::Folder, item, childIndex, Qt::MoveAction, folder, {}};
    return drop;
  }
  if (data->hasFormat(PB::kGroupDrag)) {
    std::shared_ptr<ZPGroup> group = PB::readContainerDrag(data, PB::kGroupDrag, fromThisProcess);
    if (!group) return drop;
    const ZPGroupList& groups = lib->groups();
    int index = -1;
    if (item) {
      ZPGroup* top = PasteboardGroupOf(item);
      const auto at = std::find_if(groups.begin(), groups.end(), [top](const auto& g) { return g.get() == top; });
      if (at == groups.end()) return drop;
      index = int(at - groups.begin()) + (item == top && childIndex == -1 ? 0 : 1);
    } else {
      // Between top-level rows the view draws its line above the group at the index: the group
      // lands there, where the line showed.
      if (childIndex < 0) return drop;
      index = std::size_t(childIndex) >= groups.size() ? int(groups.size()) : childIndex;
    }
    drop = {NavigatorDrop::Group, nullptr, index, Qt::MoveAction, group, {}};
    return drop;
  }
  if (data->hasFormat(PB::kDragPhoto)) {
    std::optional<ZPPhotoList> photos = PB::readPhotoDrag(data, fromThisProcess);
    if (!photos || photos->empty() || !item) return drop;
    drop = {NavigatorDrop::Photos, item, -1, Qt::CopyAction, nullptr, std::move(*photos)};
    return drop;
  }
  if (!ours && !PB::filePaths(data).isEmpty()) drop = {NavigatorDrop::Files, item, -1, Qt::CopyAction, nullptr, {}};
  return drop;
}

bool ZPWindowPasteboard::acceptNavigatorDrop(const QMimeData* data, bool fromThisProcess, ZPGroup* item, int childIndex,
                                             Qt::KeyboardModifiers modifiers) {
  const NavigatorDrop drop = judgeNavigatorDrop(data, fromThisProcess, item, childIndex);
  switch (drop.kind) {
    case NavigatorDrop::Folder:
      return moveFolder(std::static_pointer_cast<ZPFolder>(drop.container), drop.item, drop.childIndex,
                        drop.container->library() == m_context.library());
    case NavigatorDrop::Group:
      return moveGroup(drop.container, drop.childIndex, drop.container->library() == m_context.library());
    case NavigatorDrop::Photos:
      // Ctrl held as the photos land copies them; Shift moves their files too.
      return copyPhotos(drop.photos, drop.item, !modifiers.testFlag(Qt::ControlModifier),
                        modifiers.testFlag(Qt::ShiftModifier));
    case NavigatorDrop::Files:
      return m_parts.import->openFiles(PB::filePaths(data), drop.item, -1, kAddPhoto);
    case NavigatorDrop::None:
      break;
  }
  return false;
}

// ---- Grid drops of photos

bool ZPWindowPasteboard::dropPhotosOnGrid(const ZPPhotoList& photos, bool copyFlag, qint64 dropIndex) {
  ZPLibrary* lib = m_context.library();
  ZPFolder* folder = m_context.shownFolder();
  if (photos.empty() || !lib || !folder || lib->isLocked()) return false;
  if (!m_context.photosMayChange(photos)) return false;
  if (!m_context.undo().registerUndo(UndoFolderPhotos{folder}, kMovePhoto)) return false;
  ZPPhotoList& list = folder->photos();
  dropIndex = std::clamp<qint64>(dropIndex, 0, qint64(list.size()));
  const bool sameLibrary = photos.back()->library() == lib;
  std::size_t inserted = 0;
  if (sameLibrary && !copyFlag) {
    // A move within the folder: the dragged photos' own places decide.
    std::vector<std::size_t> at;
    for (const std::shared_ptr<ZPPhoto>& photo : photos) {
      auto it = std::find(list.begin(), list.end(), photo);
      if (it == list.end()) {
        m_context.undo().withdrawIfUnchanged();
        return false;
      }
      at.push_back(std::size_t(it - list.begin()));
    }
    const auto [low, high] = std::minmax_element(at.begin(), at.end());
    if (dropIndex >= qint64(*low) && dropIndex <= qint64(*high) + 1) {
      m_context.undo().withdrawIfUnchanged();
      return false;
    }
    dropIndex -=
        qint64(std::count_if(at.begin(), at.end(), [dropIndex](std::size_t i) { return qint64(i) < dropIndex; }));
    for (const std::shared_ptr<ZPPhoto>& photo : photos) list.erase(std::find(list.begin(), list.end(), photo));
    dropIndex = std::min<qint64>(dropIndex, qint64(list.size()));
    list.insert(list.begin() + dropIndex, photos.begin(), photos.end());
    inserted = photos.size();
    // Photos dropped back into the order they had changed nothing.
    if (m_context.undo().withdrawIfUnchanged()) return false;
  } else if (sameLibrary) {
    for (const std::shared_ptr<ZPPhoto>& photo : photos) {
      list.insert(list.begin() + dropIndex + qint64(inserted), photo->copyWithNewGuid());
      ++inserted;
    }
  } else {
    inserted = PB::copyOtherLibraryPhotos(lib, photos, list, std::size_t(dropIndex));
  }
  m_context.photosChanged();
  ZPIndexSet range;
  if (inserted > 0) range.addRange(quint64(dropIndex), quint64(dropIndex) + inserted - 1);
  m_context.selectInGrid(range);
  return true;
}

// ---- Hooks of the views

void ZPWindowPasteboard::installDropHandlers(ZPNavigatorModel& navigator, ZPOutlineView& outline) {
  // The model and the outline are the window's views: the handlers never outlive them.
  navigator.setDragHandlers([this](ZPGroup* item) { return navigatorMimeData(item); },
                            [this, &outline](const QMimeData* data, ZPGroup* item, int childIndex, bool perform) {
                              const bool fromHere = outline.dragFromThisProcess();
                              if (!perform)
                                return judgeNavigatorDrop(data, fromHere, item, childIndex).kind != NavigatorDrop::None;
                              return acceptNavigatorDrop(data, fromHere, item, childIndex, outline.dropModifiers());
                            });
}
