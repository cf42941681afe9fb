// The library window's find role: the find sheet, Find Next, and showing what a search found.

#include "ZPWindowController.h"

#include "KXDocument.h"
#include "KXDocumentWindow.h"
#include "ZPFindCriteria.h"
#include "ZPFindDialog.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPPhotoSearch.h"
#include "ZPThumbnailView.h"

void ZPWindowController::find() { ZPFindDialog::performFindForWindow(this); }

bool ZPWindowController::validateFindNext() { return ZPFindDialog::currentFindCriteria().valid; }

void ZPWindowController::findNext() {
  // Ctrl+G works without the menu (a search in another window makes it valid): it checks here.
  if (!validateFindNext()) return;
  const ZPFindCriteria& criteria = ZPFindDialog::currentFindCriteria();
  findAgain(criteria, ZPFindWordArrays::fromCriteria(criteria), true, nullptr);
}

std::shared_ptr<ZPFolder> ZPWindowController::makeSpecialGroupFolder(qint32 type) {
  ZPLibrary* lib = library();
  if (!lib) return nullptr;
  // A new group changes the library's group list; a folder in an existing group changes only
  // that group's folder list. Either is one "Add Search Results" step.
  return ZPMakeSpecialGroupFolder(*lib, type, [this](int kind, ZPGroup* group) {
    return registerUndo(kind == kUndoAllGroupsShallow ? UndoStep(UndoAllGroupsShallow{}) : UndoContainerFolders{group},
                        kAddSearchResults);
  });
}

void ZPWindowController::findSheetFinished(QDialog*, bool success, ZPFindCriteria* criteria) {
  if (!success || !criteria || !library()) return;
  std::shared_ptr<ZPFolder> store;
  // Nothing is added to a library that can't be written; such a search shows the next match.
  if (criteria->findAction == ZPFindCriteria::CollectResults && !(doc() && doc()->isLocked())) {
    store = makeSpecialGroupFolder(ZPGroup::SearchResults);
    if (!store) return;
  }
  findAgain(*criteria, ZPFindWordArrays::fromCriteria(*criteria), false, store.get());
  if (!store) return;
  store->enforceVisibility();
  resetList(store.get());
  if (m_thumbnailView) m_thumbnailView->setFocus();
}

void ZPWindowController::findAgain(const ZPFindCriteria& criteria, const ZPFindWordArrays& words,
                                   bool startAfterSelection, ZPFolder* storeFolder) {
  ZPLibrary* lib = library();
  if (!lib) return;
  const bool gridShowsFolder = m_thumbnailView && m_shownFolder && m_thumbnailView->folder() == m_shownFolder;
  const qint64 lastSelected = gridShowsFolder ? qint64(m_thumbnailView->lastSelectedIndex()) : -1;
  ZPPhotoSearch search(*lib, criteria, words);
  const ZPPhotoSearch::Outcome outcome =
      search.run(m_shownFolder.get(), lastSelected, startAfterSelection, storeFolder);
  switch (outcome.kind) {
    case ZPPhotoSearch::Outcome::Nothing:
      commandBeep();
      break;
    case ZPPhotoSearch::Outcome::Found: {
      ZPFolder* folder = outcome.folder;
      folder->enforceVisibility();
      resetList(folder);
      if (m_thumbnailView) m_thumbnailView->setFocus();
      ZPIndexSet one;
      one.addIndex(outcome.photoIndex);
      selectInGrid(one);
      if (outcome.photoIndex < folder->photos().size()) postSelectionChange(folder->photos()[outcome.photoIndex]);
      break;
    }
    case ZPPhotoSearch::Outcome::Selected:
      selectInGrid(outcome.selection);
      if (m_thumbnailView) m_thumbnailView->setFocus();
      break;
    case ZPPhotoSearch::Outcome::Collected:
      break;
  }
}
