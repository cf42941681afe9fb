// The library window's commands that hand the selected photos to a dialog: renaming their image
// files, changing the files' dates, and keywords.

#include "ZPWindowController.h"

#include "ZPDateDialog.h"
#include "ZPKeywordDialog.h"
#include "ZPLibrary.h"
#include "ZPRenameDialog.h"
#include "ZPThumbnailView.h"

// True only with at least one selected photo and a library that isn't locked; each dialog command
// below checks it again itself, so a call that skipped the menu's validation does nothing when it
// fails.
bool ZPWindowController::canChangeSelectedPhotos() const {
  return !selectedIndexes().empty() && library() && !library()->isLocked();
}

// A date series needs two or more photos: with one selected photo this is false even in an
// unlocked library.
bool ZPWindowController::canIncrementDate() const { return canChangeSelectedPhotos() && selectedIndexes().size() >= 2; }

void ZPWindowController::renameFiles() {
  if (canChangeSelectedPhotos()) ZPRenameDialog::performRenameForWindow(this);
}

void ZPWindowController::adjustDate() {
  if (canChangeSelectedPhotos()) ZPDateAdjustDialog::adjustPhotoDates(m_thumbnailView->selectedPhotos(), this);
}

void ZPWindowController::incrementDate() {
  if (canIncrementDate()) ZPDateSeriesDialog::redatePhotos(m_thumbnailView->selectedPhotos(), this);
}

void ZPWindowController::addKeyword() {
  if (canChangeSelectedPhotos()) ZPAddKeywordDialog::addKeyword(this);
}

// Only a library is asked for: neither the lock nor the selection matters here.
bool ZPWindowController::canManageKeywords() const { return library() != nullptr; }

void ZPWindowController::manageKeywords() {
  if (canManageKeywords()) ZPKeywordDialog::manageKeywords(this);
}
