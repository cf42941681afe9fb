// The library window's commands that hand the selected photos to a dialog, and Show in File
// Manager (their rows are in ZPWindowControllerCommands.cpp).

#include "ZPWindowFiles.h"

#include "FileManager.h"
#include "ZPDateDialog.h"
#include "ZPFileRef.h"
#include "ZPKeywordDialog.h"
#include "ZPLibrary.h"
#include "ZPRenameDialog.h"
#include "ZPWindowContext.h"

#include <QStringList>

ZPWindowFiles::ZPWindowFiles(ZPWindowContext& context) : m_context(context) {}

bool ZPWindowFiles::canIncrementDate() const {
  return m_context.canChangeSelectedPhotos() && m_context.selectedIndexes().size() >= 2;
}

// A file being written over by a save keeps its name and date until it has landed: the dialogs
// open once it has (the window holds meanwhile).
void ZPWindowFiles::renameFiles() {
  if (m_context.canChangeSelectedPhotos() && m_context.photosMayChange(m_context.selectedPhotos()))
    ZPRenameDialog::performRenameForWindow(&m_context);
}

void ZPWindowFiles::adjustDate() {
  if (m_context.canChangeSelectedPhotos() && m_context.photosMayChange(m_context.selectedPhotos()))
    ZPDateAdjustDialog::adjustPhotoDates(m_context.selectedPhotos(), &m_context);
}

void ZPWindowFiles::incrementDate() {
  if (canIncrementDate() && m_context.photosMayChange(m_context.selectedPhotos()))
    ZPDateSeriesDialog::redatePhotos(m_context.selectedPhotos(), &m_context);
}

void ZPWindowFiles::addKeyword() {
  if (m_context.canChangeSelectedPhotos()) ZPAddKeywordDialog::addKeyword(&m_context);
}

bool ZPWindowFiles::canManageKeywords() const { return m_context.library() != nullptr; }

void ZPWindowFiles::manageKeywords() {
  if (canManageKeywords()) ZPKeywordDialog::manageKeywords(&m_context);
}

void ZPWindowFiles::reveal() {
  QStringList paths;
  for (const std::shared_ptr<ZPPhoto>& photo : m_context.selectedPhotos())
    if (!photo->isFileLost() && photo->fileRef()) paths << photo->fileRef()->path();
  if (!FileManager::showItems(paths)) m_context.commandBeep();
}
