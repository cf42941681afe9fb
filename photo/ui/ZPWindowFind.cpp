// The library window's find role: the find sheet, Find Next, and showing what a search found.

#include "ZPWindowFind.h"

#include "ZPWindowContext.h"

#include "KXDocumentWindow.h"
#include "ZPFindCriteria.h"
#include "ZPFindDialog.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPPhotoSearch.h"
#include "ZPWindowUndo.h"

ZPWindowFind::ZPWindowFind(ZPWindowContext& context) : m_context(context) {}

ZPLibrary* ZPWindowFind::library() const { return m_context.library(); }

void ZPWindowFind::find() { ZPFindDialog::performFindForWindow(&m_context, this); }

bool ZPWindowFind::validateFindNext() { return ZPFindDialog::currentFindCriteria().valid; }

void ZPWindowFind::findNext() {
  // Ctrl+G works without the menu (a search in another window makes it valid): it checks here.
  if (!validateFindNext()) return;
  const ZPFindCriteria& criteria = ZPFindDialog::currentFindCriteria();
  findAgain(criteria, ZPFindWordArrays::fromCriteria(criteria), true, nullptr);
}

std::shared_ptr<ZPFolder> ZPWindowFind::makeSpecialGroupFolder(qint32 type) {
  ZPLibrary* lib = library();
  if (!lib) return nullptr;
  // A new group changes the library's group list; a folder in an existing group changes only
  // that group's folder list. Either is one "Add Search Results" step.
  using W = ZPWindowUndo;
  return ZPMakeSpecialGroupFolder(*lib, type, [this](int kind, ZPGroup* group) {
    return m_context.undo().registerUndo(
        kind == W::kUndoAllGroupsShallow ? W::UndoStep(W::UndoAllGroupsShallow{}) : W::UndoContainerFolders{group},
        W::kAddSearchResults);
  });
}

void ZPWindowFind::findSheetFinished(QDialog*, bool success, ZPFindCriteria* criteria) {
  if (!success || !criteria || !library()) return;
  std::shared_ptr<ZPFolder> store;
  // Nothing is added to a library that can't be written; such a search shows the next match.
  if (criteria->findAction == ZPFindCriteria::CollectResults && !library()->isLocked()) {
    store = makeSpecialGroupFolder(ZPGroup::SearchResults);
    if (!store) return;
  }
  findAgain(*criteria, ZPFindWordArrays::fromCriteria(*criteria), false, store.get());
  if (!store) return;
  store->enforceVisibility();
  m_context.resetList(store.get());
  m_context.focusGrid();
}

void ZPWindowFind::findAgain(const ZPFindCriteria& criteria, const ZPFindWordArrays& words, bool startAfterSelection,
                             ZPFolder* storeFolder) {
  ZPLibrary* lib = library();
  if (!lib) return;
  const std::vector<std::size_t> selected = m_context.selectedIndexes();
  const qint64 lastSelected = selected.empty() ? -1 : qint64(selected.back());
  ZPPhotoSearch search(*lib, criteria, words);
  const ZPPhotoSearch::Outcome outcome =
      search.run(m_context.shownFolder(), lastSelected, startAfterSelection, storeFolder);
  switch (outcome.kind) {
    case ZPPhotoSearch::Outcome::Nothing:
      m_context.commandBeep();
      break;
    case ZPPhotoSearch::Outcome::Found: {
      ZPFolder* folder = outcome.folder;
      folder->enforceVisibility();
      m_context.resetList(folder);
      m_context.focusGrid();
      ZPIndexSet one;
      one.addIndex(outcome.photoIndex);
      m_context.selectInGrid(one);
      if (outcome.photoIndex < folder->photos().size())
        m_context.postSelectionChange(folder->photos()[outcome.photoIndex]);
      break;
    }
    case ZPPhotoSearch::Outcome::Selected:
      m_context.selectInGrid(outcome.selection);
      m_context.focusGrid();
      break;
    case ZPPhotoSearch::Outcome::Collected:
      break;
  }
}
