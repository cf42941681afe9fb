// The library window's crop and effect-set commands (their rows are in
// ZPWindowControllerCommands.cpp).

#include "ZPWindowPicture.h"

#include "Defaults.h"
#include "NotificationCenter.h"
#include "ZPAppSettings.h"
#include "ZPEffectSets.h"
#include "ZPFolder.h"
#include "ZPIndexSet.h"
#include "ZPLibrary.h"
#include "ZPNotifications.h"
#include "ZPThumbnails.h"
#include "ZPWindowContext.h"

#include <QAction>

ZPWindowPicture::ZPWindowPicture(ZPWindowContext& context) : m_context(context) {}

bool ZPWindowPicture::isLocked() const {
  ZPLibrary* lib = m_context.library();
  return !lib || lib->isLocked();
}

// ---- Cropping

bool ZPWindowPicture::mayStartCrop() {
  const std::shared_ptr<ZPPhoto> photo = m_context.viewed().photo;
  return !photo || m_context.photosMayChange({photo});
}

void ZPWindowPicture::crop() {
  if (m_context.viewed().crop)
    m_context.endCrop(false);
  else if (!isLocked() && mayStartCrop())
    m_context.startCrop(true);
}

bool ZPWindowPicture::validateCrop(QAction* item) const {
  // A crop in progress can always be cancelled: a crop size chosen with several photos
  // selected starts one on the photo shown.
  if (m_context.viewed().crop) {
    item->setText(QStringLiteral("Cancel Crop"));
    return true;
  }
  item->setText(QStringLiteral("Crop"));
  const std::shared_ptr<ZPPhoto>& photo = m_context.detailPhoto();
  return !isLocked() && m_context.selectedIndexes().size() == 1 && photo && !photo->isFileLost();
}

void ZPWindowPicture::clearCrop() {
  ZPLibrary* lib = m_context.library();
  const std::shared_ptr<ZPFolder> folder = m_context.sharedShownFolder();
  const std::vector<std::size_t> indexes = m_context.selectedIndexes();
  if (!lib || lib->isLocked() || !folder || indexes.empty()) return;
  ZPPhotoList cropped;
  std::vector<std::size_t> changed;
  for (std::size_t i : indexes)
    if (!folder->photos()[i]->cropRect().isEmpty()) {
      cropped.push_back(folder->photos()[i]);
      changed.push_back(i);
    }
  // Nothing to clear is no command at all: it beeps. (A "Crop" step of one photo would join that
  // photo's last crop step, so the step can't tell that this one changed nothing.)
  if (cropped.empty()) {
    m_context.commandBeep();
    return;
  }
  ZPWindowUndo& undo = m_context.undo();
  const bool registered = indexes.size() == 1 ? undo.registerUndo(UndoPhoto{cropped.front().get()}, kCrop)
                                              : undo.registerFolderPhotosUndo(kCrop, folder.get(), cropped);
  if (!registered) return;
  if (m_context.viewed().crop) m_context.endCrop(false);
  for (const std::shared_ptr<ZPPhoto>& photo : cropped) {
    photo->updateForFilters();
    photo->setCropChanged(true);
    photo->setCropRect(QRectF(0, 0, 0, 0));
    ZPThumbnails::thumbnail(photo);
  }
  ZPIndexSet selection;
  for (std::size_t i : changed) selection.addIndex(i);
  m_context.selectInGrid(selection);
  m_context.redrawGrid();
}

void ZPWindowPicture::setCropSize(int tag) {
  if (isLocked()) return;
  // A proportion chosen starts a crop of the photo shown: while a save writes over its file the
  // command waits like any edit, the proportion included.
  if (tag != 0 && !m_context.viewed().crop && !mayStartCrop()) return;
  ZPAppSettings::setCropSize(tag);
  NotificationCenter::defaultCenter().post(ZPNotification::kCropSize, nullptr);
  // The stored crop stays as it is: the editor starts a crop of the new proportion, and only
  // accepting it changes the photo (as one undoable step).
  if (tag != 0)
    m_context.startCrop(false);
  else
    m_context.endCrop(false);
}

bool ZPWindowPicture::validateCropSize(QAction* item) const {
  const QVariant tag = item->property("tag");
  item->setCheckable(true);
  item->setChecked(tag.isValid() && tag.toLongLong() == ZPAppSettings::cropSize());
  return !isLocked();
}

void ZPWindowPicture::selectUncropped() {
  ZPFolder* folder = m_context.shownFolder();
  if (!folder) return;
  const ZPPhotoList& photos = folder->photos();
  ZPIndexSet selection;
  for (std::size_t i = 0; i < photos.size(); ++i)
    if (!photos[i]->goodCrop(int(ZPAppSettings::cropSize()))) selection.addIndex(i);
  m_context.selectInGrid(selection);
}

bool ZPWindowPicture::canSelectUncropped() const {
  return !isLocked() && m_context.shownFolder() && ZPAppSettings::cropSize() != 0;
}

bool ZPWindowPicture::recordCrop(const std::shared_ptr<ZPPhoto>& photo) {
  return photo && m_context.undo().registerUndo(UndoPhoto{photo.get()}, kCrop);
}

// ---- Effect sets

void ZPWindowPicture::applyEffectSet(const QString& name) {
  const auto& sets = ZPEffectSets::shared().sets();
  const auto set = sets.constFind(name);
  ZPLibrary* lib = m_context.library();
  const std::shared_ptr<ZPFolder> folder = m_context.sharedShownFolder();
  if (set == sets.constEnd() || !lib || lib->isLocked() || !folder) return;
  const ZPPhotoList photos = m_context.selectedPhotos();
  if (photos.empty()) return;
  if (!m_context.undo().registerFolderPhotosUndo(kEffects, folder.get(), photos)) return;
  // Entries are values: each photo gets its own, so editing one never touches another or the set.
  for (const std::shared_ptr<ZPPhoto>& photo : photos) photo->setFilterDicts(*set);
  // A set every photo has already changes nothing.
  if (m_context.undo().withdrawIfUnchanged()) return;
  for (const std::shared_ptr<ZPPhoto>& photo : photos) photo->updateForFilters();
  m_context.redrawGrid();
  m_context.postSelectionChange(m_context.detailPhoto());
}
