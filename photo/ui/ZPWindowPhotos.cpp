// The library window's commands on the shown folder's photos (their rows are in
// ZPWindowControllerCommands.cpp). A command that changes the library registers its undo step
// first and changes nothing when that is refused.

#include "ZPWindowPhotos.h"
#include "ZPPictureRequest.h"

#include "KXDocumentWindow.h"
#include "KXUndoManager.h"
#include "ZPDetailController.h"
#include "ZPDetailWordsVC.h"
#include "ZPFolder.h"
#include "ZPIndexSet.h"
#include "ZPLibrary.h"
#include "ZPPreviewController.h"
#include "ZPThumbnails.h"
#include "ZPWindowContext.h"
#include "ZPWindowDetail.h"
#include "ZPWindowEffects.h"
#include "ZPWindowParts.h"
#include "ZPWindowPasteboard.h"

#include <algorithm>
#include <optional>

ZPWindowPhotos::ZPWindowPhotos(ZPWindowContext& context, const ZPWindowParts& parts)
    : m_context(context), m_parts(parts) {}

void ZPWindowPhotos::removeIndexes(ZPPhotoList& photos, const std::vector<std::size_t>& indexes) {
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

// ---- Selection

void ZPWindowPhotos::selectAll() {
  ZPFolder* folder = m_context.shownFolder();
  if (!folder) return;
  ZPIndexSet all;
  if (!folder->photos().empty()) all.addRange(0, folder->photos().size() - 1);
  m_context.selectInGrid(all);
}

void ZPWindowPhotos::selectMarked(int tag) {
  ZPFolder* folder = m_context.shownFolder();
  if (!folder) return;
  const ZPPhotoList& photos = folder->photos();
  ZPIndexSet selection;
  for (std::size_t i = 0; i < photos.size(); ++i)
    if (photos[i]->isMarked() == (tag == 0)) selection.addIndex(i);
  if (selection.isEmpty()) {
    // Nothing qualifies: the selection becomes empty.
    m_context.clearGridSelection();
    m_context.commandBeep();
    return;
  }
  m_context.selectInGrid(selection);
}

void ZPWindowPhotos::showSelection() { m_context.showGridSelection(); }

void ZPWindowPhotos::nextPhoto() { stepPhoto(true); }
void ZPWindowPhotos::previousPhoto() { stepPhoto(false); }

void ZPWindowPhotos::stepPhoto(bool forward) {
  const std::shared_ptr<ZPFolder> folder = m_context.sharedShownFolder();
  if (!folder) return;
  const ZPPhotoList& photos = folder->photos();
  const std::shared_ptr<ZPPhoto>& shown = m_context.detailPhoto();
  const auto it = shown ? std::find(photos.begin(), photos.end(), shown) : photos.end();
  if (it == photos.end()) {
    m_context.commandBeep();
    return;
  }
  const std::size_t i = std::size_t(it - photos.begin());
  const std::vector<std::size_t> selected = m_context.selectedIndexes();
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
    m_context.commandBeep();
    return;
  }
  if (*next == i) return;
  // Typing goes on in the caption or keyword field it was in: the grid takes the focus, which
  // ends the edit for the photo it was typed for, and the field has it back once the next photo
  // is shown.
  auto wordPane = [this] {
    ZPDetailController* detail = m_parts.detail->detailController();
    return detail ? detail->wordController() : nullptr;
  };
  const int field = wordPane() ? wordPane()->activeWordField() : 0;
  m_context.focusGrid();
  if (selected.size() == 1) {
    ZPIndexSet one;
    one.addIndex(*next);
    m_context.selectInGrid(one);
  }
  m_context.postSelectionChange(photos[*next]);
  if (field != 0 && wordPane()) wordPane()->setActiveWordField(field);
}

// ---- Changing the photos

void ZPWindowPhotos::toggleMark() {
  ZPLibrary* lib = m_context.library();
  const std::shared_ptr<ZPFolder> folder = m_context.sharedShownFolder();
  const ZPPhotoList photos = m_context.selectedPhotos();
  if (!lib || !folder || photos.empty()) return;
  // A locked library is marked for the eye only: no step, and nothing to save.
  if (!lib->isLocked() && !m_context.undo().registerFolderPhotosUndo(kMark, folder.get(), photos)) return;
  for (const std::shared_ptr<ZPPhoto>& photo : photos) {
    photo->setMarked(!photo->isMarked());
    Q_EMIT lib->notifier()->thumbnailChanged(photo.get());
  }
  // A photo listed twice in the folder is marked and unmarked again: then nothing changed.
  if (!lib->isLocked()) m_context.undo().withdrawIfUnchanged();
}

void ZPWindowPhotos::deletePhotos(bool detailPhotoOnly) {
  ZPLibrary* lib = m_context.library();
  const std::shared_ptr<ZPFolder> folder = m_context.sharedShownFolder();
  if (!lib || lib->isLocked() || !folder) return;
  if (!m_context.undo().registerFolderPhotosUndo(kDeletePhoto, folder.get(), {})) return;
  ZPPhotoList& photos = folder->photos();
  std::vector<std::size_t> removed;
  if (detailPhotoOnly) {
    const std::shared_ptr<ZPPhoto>& shown = m_context.detailPhoto();
    const auto it = std::find(photos.begin(), photos.end(), shown);
    if (shown && it != photos.end()) removed.push_back(std::size_t(it - photos.begin()));
  } else {
    removed = m_context.selectedIndexes();
  }
  if (removed.empty()) {
    // Nothing left the folder (the shown photo is not in it): no step, and the clean state stays.
    m_context.undo().withdrawIfUnchanged();
    return;
  }
  for (std::size_t i : removed) ZPThumbnails::deleteThumbnail(*photos[i]);
  removeIndexes(photos, removed);
  m_context.resetList(folder.get());
  m_context.focusGrid();
  if (!photos.empty()) {
    ZPIndexSet selection;
    selection.addIndex(std::min(removed.front(), photos.size() - 1));
    m_context.selectInGrid(selection);
  }
}

void ZPWindowPhotos::cut() {
  ZPCopier* copier = m_copier ? m_copier : &m_parts.pasteboard->copier();
  copier->copy();
  deletePhotos(false);
}

void ZPWindowPhotos::setCopier(ZPCopier* copier) { m_copier = copier; }

// ---- Preview window

void ZPWindowPhotos::previewSelection() { preview(m_context.selectedPhotos(), m_context.shownFolder()); }

void ZPWindowPhotos::previewFolder() {
  ZPFolder* folder = m_context.shownFolder();
  if (!folder) {
    m_context.commandBeep();
    return;
  }
  preview(folder->photos(), folder);
}

void ZPWindowPhotos::preview(const ZPPhotoList& photos, ZPFolder* folder) {
  if (photos.empty()) {
    m_context.commandBeep();
    return;
  }
  // A crop in progress is settled before the photos are shown as they are, of their files as they
  // are now.
  if (ZPLibrary* lib = m_context.library()) Q_EMIT lib->notifier()->normalizeEdits();
  ZPPictureRequest::freshen(photos);
  ZPPreviewController controller(m_context.window());
  controller.setPhotos(photos);
  controller.setFolder(folder);
  controller.setParentController(&m_context);
  controller.windowDidLoad();
  controller.setWindowState(controller.windowState() | Qt::WindowMaximized);
  controller.exec();
}
