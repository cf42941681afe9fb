// The library window's commands that hand the selected photos to a dialog: renaming their image
// files, changing the files' dates, and keywords.

#include "ZPWindowController.h"

#include "KXDocumentWindow.h"
#include "KXPopoverBaseVC.h"
#include "ZPDateDialog.h"
#include "ZPKeywordDialog.h"
#include "ZPLibrary.h"
#include "ZPRenameDialog.h"
#include "ZPThumbnailView.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

bool ZPWindowController::canChangeSelectedPhotos() const {
  return m_thumbnailView && !m_thumbnailView->selection.empty() && doc() && !doc()->isLocked();
}

bool ZPWindowController::canIncrementDate() const {
  return canChangeSelectedPhotos() && m_thumbnailView->selection.size() >= 2;
}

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

bool ZPWindowController::canManageKeywords() const { return library() != nullptr; }

void ZPWindowController::manageKeywords() {
  if (canManageKeywords()) ZPKeywordDialog::manageKeywords(this);
}

void ZPWindowController::installDialogCommands(QMenuBar* bar) {
  if (!bar) return;
  QMenu* menu = nullptr;
  for (QAction* action : bar->actions())
    if (action->menu() && action->text() == QLatin1String("&Photos")) menu = action->menu();
  if (!menu)
    menu = bar->addMenu(QStringLiteral("&Photos"));
  else
    menu->addSeparator();
  QPointer<ZPWindowController> self(this);
  struct Command {
    const char* title;
    void (ZPWindowController::*run)();
    bool (ZPWindowController::*enabled)() const;
  };
  const Command commands[] = {
      {"Rename Files…", &ZPWindowController::renameFiles, &ZPWindowController::canChangeSelectedPhotos},
      {"Adjust Dates…", &ZPWindowController::adjustDate, &ZPWindowController::canChangeSelectedPhotos},
      {"Date Series…", &ZPWindowController::incrementDate, &ZPWindowController::canIncrementDate},
      {"Add Keyword…", &ZPWindowController::addKeyword, &ZPWindowController::canChangeSelectedPhotos},
      {"Keywords…", &ZPWindowController::manageKeywords, &ZPWindowController::canManageKeywords},
  };
  QList<std::pair<QAction*, bool (ZPWindowController::*)() const>> items;
  for (const Command& command : commands) {
    QAction* action = menu->addAction(QString::fromUtf8(command.title));
    auto run = command.run;
    connect(action, &QAction::triggered, this, [self, run] {
      if (self) (self.get()->*run)();
    });
    items.append({action, command.enabled});
  }
  connect(menu, &QMenu::aboutToShow, this, [self, items] {
    KXPopoverBaseVC::closePopovers();
    for (const auto& [action, enabled] : items) action->setEnabled(self && (self.get()->*enabled)());
  });
}
