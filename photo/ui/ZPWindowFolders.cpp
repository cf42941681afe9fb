// The library window's Folder commands (their rows are in ZPWindowControllerCommands.cpp).

#include "ZPWindowFolders.h"

#include "FileDates.h"
#include "KXRandom.h"
#include "KXStringOps.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPIndexSet.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPWindowContext.h"
#include "ZPWindowPhotos.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace {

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

ZPWindowFolders::ZPWindowFolders(ZPWindowContext& context) : m_context(context) {}

// ---- Folders and groups

void ZPWindowFolders::newFolder() {
  ZPLibrary* lib = m_context.library();
  if (!lib || lib->isLocked()) return;
  ZPGroup* container = m_context.selectedNavigatorItem();
  if (!container && !lib->groups().empty()) container = lib->groups().back().get();
  if (!container) {
    newGroup();
    return;
  }
  if (!m_context.undo().registerUndo(UndoContainerFolders{container}, kAddFolder)) return;
  container->setClosed(false);
  std::shared_ptr<ZPFolder> folder = container->makeNewFolder();
  m_context.resetList(folder.get());
  m_context.editNavigatorName(folder.get());
}

void ZPWindowFolders::newGroup() {
  ZPLibrary* lib = m_context.library();
  if (!lib || lib->isLocked()) return;
  if (!m_context.undo().registerUndo(UndoAllGroupsShallow{}, kAddGroup)) return;
  auto group = std::make_shared<ZPGroup>(lib);
  group->setName(QStringLiteral("New Group"));
  group->makeNewFolder();
  lib->groups().push_back(group);
  m_context.resetList(group.get());
  m_context.editNavigatorName(group.get());
}

void ZPWindowFolders::extractFolder(int tag) {
  ZPLibrary* lib = m_context.library();
  const std::shared_ptr<ZPFolder> folder = m_context.sharedShownFolder();
  const std::vector<std::size_t> indexes = m_context.selectedIndexes();
  if (!lib || lib->isLocked() || !folder || indexes.empty()) return;
  if (!m_context.undo().registerUndo(UndoAllGroupsDeep{}, kAddFolder)) return;
  const bool move = tag != 0;
  std::shared_ptr<ZPFolder> target = folder->makeNewFolder();
  for (std::size_t i : indexes) {
    const std::shared_ptr<ZPPhoto>& photo = folder->photos()[i];
    target->photos().push_back(move ? photo : photo->copyWithNewGuid());
  }
  if (move) {
    ZPWindowPhotos::removeIndexes(folder->photos(), indexes);
    // The photo after the moved block, or the last one, is selected when the folder is shown again.
    if (!folder->photos().empty()) {
      const std::size_t count = folder->photos().size();
      const std::size_t at = std::min(count - 1, indexes.back() - indexes.size() + 1);
      ZPIndexSet selection;
      selection.addIndex(at);
      m_context.selectInGrid(selection);
    } else {
      folder->setSelection(ZPIndexSet());
    }
  }
  m_context.resetList(target.get());
  m_context.editNavigatorName(target.get());
}

// ---- Order

std::vector<std::size_t> ZPWindowFolders::shuffledOrder(std::size_t n) {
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

void ZPWindowFolders::sortFolder(int tag) {
  ZPLibrary* lib = m_context.library();
  const std::shared_ptr<ZPFolder> folder = m_context.sharedShownFolder();
  if (!lib || !folder) return;
  // A locked library is sorted for the eye only: no step, and nothing to save.
  if (!lib->isLocked() && !m_context.undo().registerFolderPhotosUndo(kSortFolder, folder.get(), {})) return;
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
  if (std::is_sorted(order.begin(), order.end())) {
    // The photos were in that order already: no step, and Redo and the saved state stay.
    if (!lib->isLocked()) m_context.undo().withdrawIfUnchanged();
    m_context.focusGrid();
    return;
  }
  ZPPhotoList sorted;
  sorted.reserve(photos.size());
  for (std::size_t i : order) sorted.push_back(std::move(photos[i]));
  photos = std::move(sorted);
  m_context.photosChanged();
  m_context.focusGrid();
}
