// The library window's menu commands (their table is ZPWindowControllerCommands.cpp). They act on
// the folder the grid shows and on the photos selected in it; a command that changes the library
// registers its undo step first and changes nothing when that is refused.

#include "ZPNotifications.h"
#include "ZPWindowController.h"

#include "Defaults.h"
#include "FileDates.h"
#include "FileManager.h"
#include "KXDocumentWindow.h"
#include "KXRandom.h"
#include "KXStringOps.h"
#include "KXUndoManager.h"
#include "NotificationCenter.h"
#include "ZPAppSettings.h"
#include "ZPDetailController.h"
#include "ZPDetailWordsVC.h"
#include "ZPEffectSets.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPImageView.h"
#include "ZPIndexSet.h"
#include "ZPLibrary.h"
#include "ZPNavigatorModel.h"
#include "ZPOutlineView.h"
#include "ZPPhoto.h"
#include "ZPThumbnailView.h"
#include "ZPThumbnails.h"
#include "ZPWindowPasteboard.h"

#include <QFileInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

// Removes the photos at the indexes (ascending) from the list in one pass.
void ActionRemoveIndexes(ZPPhotoList& photos, const std::vector<std::size_t>& indexes) {
  std::size_t next = 0;
  std::size_t out = 0;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    if (next < indexes.size() && indexes[next] == i) {
      ++next;
      continue;
    }
    photos[out++] = std::move(photos[i]);
  }
  photos.resize(out);
}

// Picks the r-th (from 0) of the positions not taken yet, in ascending order, in O(log n): a
// Fenwick tree counts the free positions.
class ActionFreePositions {
 public:
  explicit ActionFreePositions(std::size_t n) : m_tree(n + 1, 0) {
    for (std::size_t i = 1; i <= n; ++i) {
      m_tree[i] += 1;
      const std::size_t parent = i + (i & (~i + 1));
      if (parent <= n) m_tree[parent] += m_tree[i];
    }
    m_step = 1;
    while (m_step * 2 <= n) m_step *= 2;
  }
  std::size_t take(std::size_t r) {
    std::size_t pos = 0;
    std::size_t remaining = r + 1;
    for (std::size_t step = m_step; step > 0; step /= 2) {
      if (pos + step < m_tree.size() && m_tree[pos + step] < remaining) {
        pos += step;
        remaining -= m_tree[pos];
      }
    }
    // pos + 1 is the 1-based position; mark it taken.
    for (std::size_t i = pos + 1; i < m_tree.size(); i += i & (~i + 1)) --m_tree[i];
    return pos;
  }

 private:
  std::vector<std::size_t> m_tree;
  std::size_t m_step = 1;
};

}  // namespace

// ---- What the commands act on

std::vector<std::size_t> ZPWindowController::selectedIndexes() const {
  std::vector<std::size_t> indexes;
  if (!m_shownFolder) return indexes;
  const std::size_t count = m_shownFolder->photos().size();
  if (m_thumbnailView && m_thumbnailView->folder() == m_shownFolder) {
    for (std::uint32_t i : m_thumbnailView->selectedIndexes())
      if (i < count) indexes.push_back(i);
    return indexes;
  }
  for (const ZPIndexSet::Range& r : m_shownFolder->selection().ranges())
    for (quint64 i = r.first; i <= r.last && i < count; ++i) indexes.push_back(std::size_t(i));
  return indexes;
}

ZPPhotoList ZPWindowController::selectedPhotos() const {
  ZPPhotoList photos;
  if (!m_shownFolder) return photos;
  for (std::size_t i : selectedIndexes()) photos.push_back(m_shownFolder->photos()[i]);
  return photos;
}

void ZPWindowController::commandBeep() { m_beeper->beep(); }

void ZPWindowController::setBeeper(ZPBeeper* beeper) { m_beeper = beeper ? beeper : &ZPBeeper::system(); }

void ZPWindowController::setCopier(ZPCopier* copier) { m_copier = copier ? copier : &m_pasteboard->copier(); }

void ZPWindowController::editNavigatorName(ZPGroup* item) {
  const QModelIndex index = m_navigatorModel->indexForItem(item);
  if (!index.isValid()) return;
  m_outline->setFocus();
  m_outline->edit(index);
}

// ---- Folders and groups

void ZPWindowController::newFolder() {
  ZPLibrary* lib = library();
  if (!lib || lib->isLocked()) return;
  const QModelIndexList rows = m_outline->selectionModel()->selectedRows();
  ZPGroup* container = rows.isEmpty() ? nullptr : m_navigatorModel->itemForIndex(rows.first());
  if (!container && !lib->groups().empty()) container = lib->groups().back().get();
  if (!container) {
    newGroup();
    return;
  }
  if (!m_undo->registerUndo(UndoContainerFolders{container}, kAddFolder)) return;
  container->setClosed(false);
  std::shared_ptr<ZPFolder> folder = container->makeNewFolder();
  resetList(folder.get());
  editNavigatorName(folder.get());
}

void ZPWindowController::newGroup() {
  ZPLibrary* lib = library();
  if (!lib || lib->isLocked()) return;
  if (!m_undo->registerUndo(UndoAllGroupsShallow{}, kAddGroup)) return;
  auto group = std::make_shared<ZPGroup>(lib);
  group->setName(QStringLiteral("New Group"));
  group->makeNewFolder();
  lib->groups().push_back(group);
  resetList(group.get());
  editNavigatorName(group.get());
}

void ZPWindowController::extractFolder(int tag) {
  ZPLibrary* lib = library();
  const std::shared_ptr<ZPFolder> folder = m_shownFolder;
  const std::vector<std::size_t> indexes = selectedIndexes();
  if (!lib || lib->isLocked() || !folder || indexes.empty()) return;
  if (!m_undo->registerUndo(UndoAllGroupsDeep{}, kAddFolder)) return;
  const bool move = tag != 0;
  std::shared_ptr<ZPFolder> target = folder->makeNewFolder();
  for (std::size_t i : indexes) {
    const std::shared_ptr<ZPPhoto>& photo = folder->photos()[i];
    target->photos().push_back(move ? photo : photo->copyWithNewGuid());
  }
  if (move) {
    ActionRemoveIndexes(folder->photos(), indexes);
    // The photo after the moved block, or the last one, is selected when the folder is shown again.
    if (!folder->photos().empty()) {
      const std::size_t count = folder->photos().size();
      const std::size_t at = std::min(count - 1, indexes.back() - indexes.size() + 1);
      ZPIndexSet selection;
      selection.addIndex(at);
      selectInGrid(selection);
    } else {
      folder->setSelection(ZPIndexSet());
    }
  }
  resetList(target.get());
  editNavigatorName(target.get());
}

// ---- Photos

void ZPWindowController::deletePhotos(bool detailPhotoOnly) {
  ZPLibrary* lib = library();
  const std::shared_ptr<ZPFolder> folder = m_shownFolder;
  if (!lib || lib->isLocked() || !folder) return;
  if (!m_undo->registerFolderPhotosUndo(kDeletePhoto, folder.get(), {})) return;
  ZPPhotoList& photos = folder->photos();
  std::vector<std::size_t> removed;
  if (detailPhotoOnly) {
    const auto it = std::find(photos.begin(), photos.end(), m_detailPhoto);
    if (m_detailPhoto && it != photos.end()) removed.push_back(std::size_t(it - photos.begin()));
  } else {
    removed = selectedIndexes();
  }
  if (removed.empty()) {
    // Nothing left the folder (the shown photo is not in it): no step, and the clean state stays.
    m_undo->manager()->popUndo();
    return;
  }
  for (std::size_t i : removed) ZPThumbnails::deleteThumbnail(*photos[i]);
  ActionRemoveIndexes(photos, removed);
  resetList(folder.get());
  if (m_thumbnailView) m_thumbnailView->setFocus();
  if (!photos.empty()) {
    ZPIndexSet selection;
    selection.addIndex(std::min(removed.front(), photos.size() - 1));
    selectInGrid(selection);
  }
}

void ZPWindowController::cut() {
  if (!m_copier) return;
  m_copier->copy();
  deletePhotos(false);
}

void ZPWindowController::clearCrop() {
  ZPLibrary* lib = library();
  const std::shared_ptr<ZPFolder> folder = m_shownFolder;
  const std::vector<std::size_t> indexes = selectedIndexes();
  if (!lib || lib->isLocked() || !folder || indexes.empty()) return;
  ZPPhotoList cropped;
  std::vector<std::size_t> changed;
  for (std::size_t i : indexes)
    if (!folder->photos()[i]->cropRect().isEmpty()) {
      cropped.push_back(folder->photos()[i]);
      changed.push_back(i);
    }
  // Checked before registering: a "Crop" step of one photo joins that photo's last crop step,
  // and withdrawing it afterwards would take the earlier crop's step with it.
  if (cropped.empty()) {
    commandBeep();
    return;
  }
  const bool registered = indexes.size() == 1 ? m_undo->registerUndo(UndoPhoto{cropped.front().get()}, kCrop)
                                              : m_undo->registerFolderPhotosUndo(kCrop, folder.get(), cropped);
  if (!registered) return;
  if (isCropping()) cancelCrop();
  for (const std::shared_ptr<ZPPhoto>& photo : cropped) {
    photo->updateForFilters();
    photo->setCropChanged(true);
    photo->setCropRect(QRectF(0, 0, 0, 0));
    ZPThumbnails::thumbnail(photo);
  }
  ZPIndexSet selection;
  for (std::size_t i : changed) selection.addIndex(i);
  selectInGrid(selection);
  if (m_thumbnailView) m_thumbnailView->update();
}

void ZPWindowController::applyEffectSet(const QString& name) {
  const auto& sets = ZPEffectSets::shared().sets();
  const auto set = sets.constFind(name);
  ZPLibrary* lib = library();
  const std::shared_ptr<ZPFolder> folder = m_shownFolder;
  if (set == sets.constEnd() || !lib || lib->isLocked() || !folder) return;
  const ZPPhotoList photos = selectedPhotos();
  if (photos.empty()) return;
  if (!m_undo->registerFolderPhotosUndo(kEffects, folder.get(), photos)) return;
  // Entries are values: each photo gets its own, so editing one never touches another or the set.
  for (const std::shared_ptr<ZPPhoto>& photo : photos) {
    photo->setFilterDicts(*set);
    photo->updateForFilters();
  }
  if (m_thumbnailView) m_thumbnailView->update();
  postSelectionChange(m_detailPhoto);
}

void ZPWindowController::toggleMark() {
  ZPLibrary* lib = library();
  const std::shared_ptr<ZPFolder> folder = m_shownFolder;
  const ZPPhotoList photos = selectedPhotos();
  if (!lib || !folder || photos.empty()) return;
  // A locked library is marked for the eye only: no step, and nothing to save.
  if (!lib->isLocked() && !m_undo->registerFolderPhotosUndo(kMark, folder.get(), photos)) return;
  for (const std::shared_ptr<ZPPhoto>& photo : photos) {
    photo->setMarked(!photo->isMarked());
    Q_EMIT lib->notifier()->thumbnailChanged(photo.get());
  }
}

std::vector<std::size_t> ZPWindowController::shuffledOrder(std::size_t n) {
  std::vector<std::size_t> order;
  order.reserve(n);
  ActionFreePositions free(n);
  for (std::size_t k = n; k >= 1; --k) {
    // One number is drawn for each pick but the last, whose choice is forced.
    const std::size_t r = k == 1 ? 0 : KXRandom::numberBelow(quint32(std::min<std::size_t>(k, 0xFFFFFFFFu)));
    order.push_back(free.take(r));
  }
  return order;
}

void ZPWindowController::sortFolder(int tag) {
  ZPLibrary* lib = library();
  const std::shared_ptr<ZPFolder> folder = m_shownFolder;
  if (!lib || !folder) return;
  // A locked library is sorted for the eye only: no step, and nothing to save.
  if (!lib->isLocked() && !m_undo->registerFolderPhotosUndo(kSortFolder, folder.get(), {})) return;
  ZPPhotoList& photos = folder->photos();
  std::vector<std::size_t> order(photos.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (tag == 1) {
    std::vector<QString> names(photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i)
      if (const std::shared_ptr<ZPFileRef>& ref = photos[i]->fileRef())
        names[i] = KXString::fileNameMinusExtension(ref->path());
    std::stable_sort(order.begin(), order.end(), [&names](std::size_t a, std::size_t b) {
      return names[a].compare(names[b], Qt::CaseInsensitive) < 0;
    });
  } else if (tag == 2) {
    order = shuffledOrder(photos.size());
  } else {
    // Each file's date is read once per sort; a file that can't be read counts as oldest.
    std::vector<qint64> times(photos.size(), std::numeric_limits<qint64>::min());
    for (std::size_t i = 0; i < photos.size(); ++i)
      if (const std::shared_ptr<ZPFileRef>& ref = photos[i]->fileRef()) {
        const QDateTime date = FileDates::creationDate(ref->path());
        if (date.isValid()) times[i] = date.toMSecsSinceEpoch();
      }
    std::stable_sort(order.begin(), order.end(),
                     [&times](std::size_t a, std::size_t b) { return times[a] < times[b]; });
  }
  ZPPhotoList sorted;
  sorted.reserve(photos.size());
  for (std::size_t i : order) sorted.push_back(std::move(photos[i]));
  photos = std::move(sorted);
  if (m_thumbnailView) {
    m_thumbnailView->reloadData();
    m_thumbnailView->setFocus();
  }
}

// ---- Cropping

void ZPWindowController::setCropSize(int tag) {
  if (!library() || library()->isLocked()) return;
  g_cropSizeIndex = tag;
  Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kCropSize), qint64(tag));
  NotificationCenter::defaultCenter().post(ZPNotification::kCropSize, nullptr);
  if (!m_imageView) return;
  // The stored crop stays as it is: the editor starts a crop of the new proportion, and only
  // accepting it changes the photo (as one undoable step).
  if (tag != 0)
    m_imageView->startCrop(false);
  else
    m_imageView->cancelCrop();
}

void ZPWindowController::crop() {
  if (!m_imageView) return;
  if (m_imageView->isCropping())
    m_imageView->cancelCrop();
  else if (library() && !library()->isLocked())
    m_imageView->startCrop();
}

// ---- Selection

void ZPWindowController::nextPhoto() { stepPhoto(true); }
void ZPWindowController::previousPhoto() { stepPhoto(false); }

void ZPWindowController::stepPhoto(bool forward) {
  const std::shared_ptr<ZPFolder> folder = m_shownFolder;
  if (!folder) return;
  const ZPPhotoList& photos = folder->photos();
  const auto it = m_detailPhoto ? std::find(photos.begin(), photos.end(), m_detailPhoto) : photos.end();
  if (it == photos.end()) {
    commandBeep();
    return;
  }
  const std::size_t i = std::size_t(it - photos.begin());
  const std::vector<std::size_t> selected = selectedIndexes();
  std::optional<std::size_t> next;
  if (selected.size() == 1) {
    next = forward ? (i + 1 < photos.size() ? i + 1 : 0) : (i > 0 ? i - 1 : photos.size() - 1);
  } else if (!selected.empty()) {
    // Several selected photos: the walk stays inside the selection and the selection stays.
    if (forward) {
      const auto above = std::upper_bound(selected.begin(), selected.end(), i);
      next = above != selected.end() ? *above : selected.front();
    } else {
      const auto below = std::lower_bound(selected.begin(), selected.end(), i);
      next = below != selected.begin() ? *(below - 1) : selected.back();
    }
  }
  if (!next || *next >= photos.size()) {
    commandBeep();
    return;
  }
  if (*next == i) return;
  // Typing goes on in the caption or keyword field it was in: the grid takes the focus, which
  // ends the edit for the photo it was typed for, and the field has it back once the next photo
  // is shown.
  auto wordPane = [this] {
    ZPDetailController* detail = m_detail->detailController();
    return detail ? detail->wordController() : nullptr;
  };
  const int field = wordPane() ? wordPane()->activeWordField() : 0;
  if (m_thumbnailView) m_thumbnailView->setFocus();
  if (selected.size() == 1) {
    ZPIndexSet one;
    one.addIndex(*next);
    selectInGrid(one);
  }
  postSelectionChange(photos[*next]);
  if (field != 0 && wordPane()) wordPane()->setActiveWordField(field);
}

void ZPWindowController::selectMarked(int tag) {
  if (!m_shownFolder) return;
  const ZPPhotoList& photos = m_shownFolder->photos();
  ZPIndexSet selection;
  for (std::size_t i = 0; i < photos.size(); ++i)
    if (photos[i]->isMarked() == (tag == 0)) selection.addIndex(i);
  if (selection.isEmpty()) {
    // Nothing qualifies: the selection becomes empty (the grid's own call would keep the first).
    m_shownFolder->setSelection(selection);
    if (m_thumbnailView && m_thumbnailView->folder() == m_shownFolder) {
      m_thumbnailView->selection.clear();
      m_thumbnailView->update();
      m_thumbnailView->pictureCollectionSelectionChanged(m_thumbnailView);
    }
    commandBeep();
    return;
  }
  selectInGrid(selection);
}

void ZPWindowController::selectUncropped() {
  if (!m_shownFolder) return;
  const ZPPhotoList& photos = m_shownFolder->photos();
  ZPIndexSet selection;
  for (std::size_t i = 0; i < photos.size(); ++i)
    if (!photos[i]->goodCrop(int(g_cropSizeIndex))) selection.addIndex(i);
  selectInGrid(selection);
}

void ZPWindowController::showSelection() {
  if (m_thumbnailView) m_thumbnailView->ensureSelectionVisible();
}

void ZPWindowController::setColumnCount(int columns) {
  if (columns < 1 || !m_thumbnailScroll) return;
  const int scroller = m_thumbnailScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_thumbnailScroll);
  const int grid = std::clamp(ZPThumbnailView::paneWidthForColumns(columns, scroller), int(kGridMin), int(kGridMax));
  QList<int> sizes = m_paneSplitter->sizes();
  if (sizes.size() < 3) return;
  const int total = sizes[0] + sizes[1] + sizes[2];
  sizes[1] = grid;
  sizes[2] = total - sizes[0] - grid;
  m_paneSplitter->setSizes(sizes);
  splitsChanged();
  if (m_thumbnailView) m_thumbnailView->setFocus();
}

void ZPWindowController::reveal() {
  QStringList paths;
  for (const std::shared_ptr<ZPPhoto>& photo : selectedPhotos())
    if (!photo->isFileLost() && photo->fileRef()) paths << photo->fileRef()->path();
  if (!FileManager::showItems(paths)) commandBeep();
}
