// The library window's command table: every command's name, menu title, shortcut, enabling rule
// and the member that performs it, in one row. The menus are built from it, validateMenuItem()
// answers by its rules and performMenuItem() runs its members, so a command is named once.

#include "ZPWindowController.h"

#include "KXCommandTable.h"
#include "KXDocumentWindow.h"
#include "KXPopoverBaseVC.h"
#include "KXUndoManager.h"
#include "KXWindowTabManager.h"
#include "ZPAppSettings.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPThumbnailView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QPointer>

namespace {
namespace ZV_UNITY_ID {

// When a command is offered. The rules, by the state they look at: n = the number of selected
// photos, locked = the library can't be written.
enum class Rule {
  Always,
  SelectionUnlocked,  // n > 0 and not locked
  Selection,          // n > 0
  Unlocked,
  EffectSet,        // not locked, n > 0 and this is the active window
  DeletePhoto,      // the navigator's own rule while it has the focus; else n > 0, not locked
  Paste,            // not locked and the clipboard holds photos
  FolderShown,      // a folder is shown
  SelectUncropped,  // not locked, a folder is shown and a crop proportion is chosen
  FindNext,         // a search has run
  Crop,             // not locked, n = 1, a shown photo whose file is there
  Save,             // the library has changes
  OneSelected,      // n = 1
  SeveralUnlocked,  // n >= 2 and not locked
  Library,          // the window has a library
  Undo,
  Redo,
  ShowCaptions,  // always, checked by the flag
  ShowDates,
  ShowFileNames,
  Detail,    // no sheet open; checked while the detail panel shows
  CropSize,  // not locked; checked for the chosen proportion
};

// Where a command's menu items come from.
enum class Items {
  Titled,  // the row's title; "A|B" makes one item per variant, tagged in order from the first tag
  Made,    // the menus make them: the crop proportions, the effect sets
  None,    // no menu item: asked for by name only (the View menu's toggles and Save are the
           // application's own items)
};

using Perform = void (*)(ZPWindowController& wc, const QAction& item);

// The member that performs a command, without an argument or with the item's tag (its variant).
template <auto member>
void Run(ZPWindowController& wc, const QAction&) {
  (wc.*member)();
}
template <auto member>
void RunTag(ZPWindowController& wc, const QAction& item) {
  (wc.*member)(item.property("tag").toInt());
}

// The toggles shared by every window; each grid shows the change on its next redraw.
template <bool* flag>
void Toggle(ZPWindowController& wc, const QAction&) {
  *flag = !*flag;
  if (wc.thumbnailView()) wc.thumbnailView()->reloadData();
}

void ApplyEffectSet(ZPWindowController& wc, const QAction& item) {
  // The item keeps the set's name; its title may be changed for showing.
  wc.applyEffectSet(item.data().isValid() ? item.data().toString() : item.text());
}

struct Command {
  const char* name;   // the menu item's objectName
  const char* title;  // see Items
  KXCommandKeys keys;
  Rule rule;
  Perform perform;  // null: nothing this window performs
  Items items = Items::Titled;
  // The member checks for itself, so a chosen item runs it without asking the rule again (the
  // rule's side effects stay with the menu: the undo manager's validation disables the item).
  bool checksItself = false;
  int firstTag = 0;
};

using W = ZPWindowController;

// The menus place the commands by name (ZPAppController::installMenus); a command added later
// adds its row here.
constexpr Command kCommands[] = {
    // File
    {"addFiles:", "Add Files…", "Ctrl+Shift+I", Rule::Unlocked, Run<&W::addFiles>},
    {"addFolder:", "Add Folder…", {}, Rule::Unlocked, Run<&W::addFolder>},
    {"saveImageAs:", "Save Photo As…", "Ctrl+Alt+S", Rule::OneSelected, Run<&W::saveImageAs>},
    {"emailPhotos:", "E-mail Photos…", {}, Rule::Selection, Run<&W::emailPhotos>},
    {"pageSetup:", "Page Setup…", "Ctrl+Shift+P", Rule::Always, Run<&W::pageSetup>},
    {"printFolder:", "Print Folder…", {}, Rule::FolderShown, Run<&W::printFolder>},
    {"printSelected:", "Print Selected…", "Ctrl+P", Rule::Selection, Run<&W::printSelected>},
    // Edit
    {"undoEdit:", "Undo", "Ctrl+Z", Rule::Undo, Run<&W::undoEdit>, Items::Titled, true},
    {"redoEdit:", "Redo", "Ctrl+Shift+Z", Rule::Redo, Run<&W::redoEdit>, Items::Titled, true},
    {"selectAll:", "Select All", "Ctrl+A", Rule::FolderShown, Run<&W::selectAll>},
    {"delete:", "Delete", {}, Rule::DeletePhoto, Run<&W::deleteCommand>},
    {"cut:", "Cut", QKeySequence::Cut, Rule::SelectionUnlocked, Run<&W::cut>},
    {"copy:", "Copy", QKeySequence::Copy, Rule::Selection, Run<&W::copy>},
    {"paste:", "Paste", QKeySequence::Paste, Rule::Paste, Run<&W::paste>},
    {"find:", "Find…", "Ctrl+F", Rule::Always, Run<&W::find>, Items::Titled, true},
    {"findNext:", "Find Next", "Ctrl+G", Rule::FindNext, Run<&W::findNext>, Items::Titled, true},
    {"selectMarked:", "Select Marked|Select Unmarked", {}, Rule::FolderShown, RunTag<&W::selectMarked>},
    {"selectUncropped:", "Select Uncropped", {}, Rule::SelectUncropped, Run<&W::selectUncropped>},
    {"showSelection:", "Show Selection", "Ctrl+L", Rule::Selection, Run<&W::showSelection>},
    // Photos: the commands that hand the selection to a dialog, then the window's own
    {"renameFiles:", "Rename Files…", {}, Rule::SelectionUnlocked, Run<&W::renameFiles>, Items::Titled, true},
    {"adjustDate:", "Adjust Dates…", {}, Rule::SelectionUnlocked, Run<&W::adjustDate>, Items::Titled, true},
    {"incrementDate:", "Date Series…", {}, Rule::SeveralUnlocked, Run<&W::incrementDate>, Items::Titled, true},
    {"addKeyword:", "Add Keyword…", {}, Rule::SelectionUnlocked, Run<&W::addKeyword>, Items::Titled, true},
    {"manageKeywords:", "Keywords…", {}, Rule::Library, Run<&W::manageKeywords>, Items::Titled, true},
    {"toggleMark:", "Mark", "Ctrl+K", Rule::Selection, Run<&W::toggleMark>},
    {"nextPhoto:", "Next Photo", "Ctrl+Right", Rule::Selection, Run<&W::nextPhoto>},
    {"previousPhoto:", "Previous Photo", "Ctrl+Left", Rule::Selection, Run<&W::previousPhoto>},
    {"crop:", "Crop", "Ctrl+R", Rule::Crop, Run<&W::crop>},
    {"clearCrop:", "Clear Crop", {}, Rule::SelectionUnlocked, Run<&W::clearCrop>},
    {"setCropSize:", nullptr, {}, Rule::CropSize, RunTag<&W::setCropSize>, Items::Made},
    {"previewSelection:", "Preview Selection", {}, Rule::Selection, Run<&W::previewSelection>},
    {"previewFolder:", "Preview Folder", {}, Rule::FolderShown, Run<&W::previewFolder>},
    {"reveal:", "Show in File Manager", "Ctrl+Shift+R", Rule::Selection, Run<&W::reveal>},
    {"trash:", "Move to Trash", "Ctrl+Backspace", Rule::SelectionUnlocked,
     [](W& wc, const QAction&) { wc.trash(false); }},
    // Folder
    {"newFolder:", "New Folder", "Ctrl+Shift+N", Rule::Unlocked, Run<&W::newFolder>},
    {"newGroup:", "New Group", {}, Rule::Unlocked, Run<&W::newGroup>},
    {"extractFolder:", "Copy to New Folder|Move to New Folder", {}, Rule::SelectionUnlocked, RunTag<&W::extractFolder>},
    {"sortFolder:", "By Date|By Name|Shuffle", {}, Rule::FolderShown, RunTag<&W::sortFolder>},
    {"findOrphans:", "Find Orphans…", {}, Rule::Unlocked, Run<&W::findOrphans>},
    {"findDuplicates:", "Find Duplicates…", {}, Rule::Unlocked, Run<&W::findDuplicates>},
    // View
    {"setColumnCount:", "1|2|3|4|5|6", {}, Rule::Always, RunTag<&W::setColumnCount>, Items::Titled, false, 1},
    {"toggleDetail:", "Show Detail", {}, Rule::Detail, [](W& wc, const QAction&) { wc.toggleDetail(true); }},
    // Effects: one item per effect set
    {"applyEffectSet:", nullptr, {}, Rule::EffectSet, ApplyEffectSet, Items::Made},
    // Asked for by name only
    {"saveDocument:", nullptr, {}, Rule::Save, nullptr, Items::None},
    {"toggleShowCaption:", nullptr, {}, Rule::ShowCaptions, Toggle<&g_showCaptions>, Items::None},
    {"toggleShowDate:", nullptr, {}, Rule::ShowDates, Toggle<&g_showDates>, Items::None},
    {"toggleShowFile:", nullptr, {}, Rule::ShowFileNames, Toggle<&g_showFileNames>, Items::None},
};

const Command* CommandNamed(const QString& name) { return KXCommandRow(kCommands, name); }

// Whether the clipboard holds photos in one of the forms this program pastes: the type itself or
// its MIME form ("zvphoto.copyPhoto" -> "application/x-zvphoto-copyphoto"; MIME types are
// written in lower case).
bool ClipboardOffersPhotos() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (!data) return false;
  for (const QString& type : g_pasteTypes) {
    QString mime = type;
    mime.replace(QLatin1Char('.'), QLatin1Char('-'));
    if (data->hasFormat(type) || data->hasFormat(QStringLiteral("application/x-") + mime.toLower())) return true;
  }
  return false;
}

// One menu item of a command: named by it, its variant in "tag", run through the window.
QAction* AddItem(QMenu* menu, ZPWindowController* controller, const Command& command, const QString& title, int tag) {
  QAction* item = menu->addAction(title);
  item->setObjectName(QString::fromLatin1(command.name));
  if (tag >= 0) item->setProperty("tag", tag);
  const QKeySequence keys = command.keys.sequence();
  if (!keys.isEmpty()) item->setShortcut(keys);
  QPointer<ZPWindowController> wc(controller);
  const Command* row = &command;
  // A shortcut reaches the item however its menu was last validated: the rule is asked again
  // (performMenuItem), unless the member checks for itself.
  QObject::connect(item, &QAction::triggered, controller, [wc, item, row] {
    if (!wc) return;
    if (row->checksItself)
      row->perform(*wc, *item);
    else
      wc->performMenuItem(item);
  });
  return item;
}

}  // namespace ZV_UNITY_ID
}  // namespace

// ---- Building

QList<QAction*> ZPWindowController::addCommandItems(QMenu* menu, const char* name) {
  QList<QAction*> items;
  const ZV_UNITY_ID::Command* command = ZV_UNITY_ID::CommandNamed(QString::fromLatin1(name));
  if (!command || command->items != ZV_UNITY_ID::Items::Titled || !menu) {
    qWarning("No menu items for the window command %s", name);
    return items;
  }
  const QStringList titles = QString::fromUtf8(command->title).split(QLatin1Char('|'));
  for (qsizetype i = 0; i < titles.size(); ++i)
    items.append(
        ZV_UNITY_ID::AddItem(menu, this, *command, titles.at(i), titles.size() > 1 ? command->firstTag + int(i) : -1));
  return items;
}

QAction* ZPWindowController::addCommandItem(QMenu* menu, const char* name, const QString& title, int tag) {
  const ZV_UNITY_ID::Command* command = ZV_UNITY_ID::CommandNamed(QString::fromLatin1(name));
  if (!command || command->items != ZV_UNITY_ID::Items::Made || !menu) {
    qWarning("No made menu items for the window command %s", name);
    return nullptr;
  }
  return ZV_UNITY_ID::AddItem(menu, this, *command, title, tag);
}

QStringList ZPWindowController::commandNames() {
  QStringList names;
  for (const ZV_UNITY_ID::Command& command : ZV_UNITY_ID::kCommands) names << QString::fromLatin1(command.name);
  return names;
}

bool ZPWindowController::commandHasMenuItems(const QString& name) {
  const ZV_UNITY_ID::Command* command = ZV_UNITY_ID::CommandNamed(name);
  return command && command->items != ZV_UNITY_ID::Items::None;
}

// ---- Validation

bool ZPWindowController::validateMenuItem(QAction* item) {
  using ZV_UNITY_ID::Rule;
  if (!item) return false;
  KXPopoverBaseVC::closePopovers();
  const ZV_UNITY_ID::Command* command = ZV_UNITY_ID::CommandNamed(item->objectName());
  if (!command) return true;
  ZPLibrary* lib = library();
  const bool locked = !lib || lib->isLocked();
  const std::size_t n = selectedIndexes().size();
  const QVariant tag = item->property("tag");
  switch (command->rule) {
    case Rule::Always:
      return true;
    case Rule::SelectionUnlocked:
      return canChangeSelectedPhotos();
    case Rule::Selection:
      return n > 0;
    case Rule::Unlocked:
      return !locked;
    case Rule::EffectSet:
      return !locked && n > 0 && window() && window()->isActiveWindow() && KXWindowTabManager::isCurrentPage(window());
    case Rule::DeletePhoto:
      return validateDeleteCommand(item);
    case Rule::Paste:
      return !locked && ZV_UNITY_ID::ClipboardOffersPhotos();
    case Rule::FolderShown:
      return m_shownFolder != nullptr;
    case Rule::SelectUncropped:
      return !locked && m_shownFolder && g_cropSizeIndex != 0;
    case Rule::FindNext:
      return validateFindNext();
    case Rule::Crop:
      item->setText(isCropping() ? QStringLiteral("Cancel Crop") : QStringLiteral("Crop"));
      return !locked && n == 1 && m_detailPhoto && !m_detailPhoto->isFileLost();
    case Rule::Save:
      return lib && lib->isDirty();
    case Rule::OneSelected:
      return n == 1;
    case Rule::SeveralUnlocked:
      return canIncrementDate();
    case Rule::Library:
      return canManageKeywords();
    case Rule::Undo:
    case Rule::Redo:
      return undoManager()->validateMenuItem(item);
    case Rule::ShowCaptions:
      item->setCheckable(true);
      item->setChecked(g_showCaptions);
      return true;
    case Rule::ShowDates:
      item->setCheckable(true);
      item->setChecked(g_showDates);
      return true;
    case Rule::ShowFileNames:
      item->setCheckable(true);
      item->setChecked(g_showFileNames);
      return true;
    case Rule::Detail: {
      item->setCheckable(true);
      item->setChecked(isDetailShown());
      const QWidget* modal = QApplication::activeModalWidget();
      return !(modal && modal->parentWidget() &&
               modal->parentWidget()->window() == KXWindowTabManager::topLevelFor(window()));
    }
    case Rule::CropSize:
      item->setCheckable(true);
      item->setChecked(tag.isValid() && tag.toLongLong() == g_cropSizeIndex);
      return !locked;
  }
  return true;
}

// ---- Performing

bool ZPWindowController::performMenuItem(QAction* item) {
  // A shortcut reaches the item however its menu was last validated: the rules are asked again.
  if (!item || !validateMenuItem(item)) return false;
  const ZV_UNITY_ID::Command* command = ZV_UNITY_ID::CommandNamed(item->objectName());
  if (!command || !command->perform) return false;
  command->perform(*this, *item);
  return true;
}
