// The library window's command table: every command's name, menu title, shortcut, enabling rule,
// the member that performs it (the window's or one of its parts') and its place in the menus, in
// one row. The menus are built by walking it, validateMenuItem() answers by its rules and
// performMenuItem() runs its members, so a command is named once.

#include "ZPWindowController.h"

#include "KXCommandTable.h"
#include "KXDocumentWindow.h"
#include "KXKernel.h"
#include "KXPopoverBaseVC.h"
#include "KXUndoManager.h"
#include "KXWindowTabManager.h"
#include "ZPAppSettings.h"
#include "ZPImageView.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPThumbnailView.h"
#include "ZPWindowDetail.h"
#include "ZPWindowEmail.h"
#include "ZPWindowFiles.h"
#include "ZPWindowFind.h"
#include "ZPWindowFolders.h"
#include "ZPWindowImport.h"
#include "ZPWindowPasteboard.h"
#include "ZPWindowPhotos.h"
#include "ZPWindowPicture.h"
#include "ZPWindowPrint.h"
#include "ZPWindowSave.h"
#include "ZPWindowTrash.h"
#include "ZPWindowUndo.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QPointer>

#include <type_traits>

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
  Crop,             // cropping; or not locked, n = 1, a shown photo whose file is there
  Save,             // the library has changes and is not locked: File > Save's one rule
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
  Listed,  // one per entry of the row's list, with its title and tag: the crop proportions
  Made,    // made by the application as they change, at the end of the row's menu: the effect sets
};

using Menu = ZPWindowController::CommandMenu;

// Where a command's items go: the menu, its group there (groups are numbered from 0 in menu
// order; a separator falls between two) and the submenu of that title, if any, that holds them.
// Within a group the items keep the table's order. Menu::None: no menu item, the command is
// asked for by name only (the View menu's toggles and Save are the application's own items).
struct Place {
  Menu menu = Menu::None;
  int group = 0;
  const char* submenu = nullptr;
};

// A row's place: In(Menu::Folder, 2, "Sort").
constexpr Place In(Menu menu, int group, const char* submenu = nullptr) { return {menu, group, submenu}; }

// An item of a listed command.
struct ListedItem {
  QString title;
  int tag;
};
using List = QList<ListedItem> (*)();

// The crop proportions, free first, tagged by their index.
QList<ListedItem> CropSizeItems() {
  QList<ListedItem> items;
  for (int i = 0; i < ZPImageView::kCropSizeCount; ++i) {
    const ZPImageView::CropSize size = ZPImageView::cropSize(i);
    items.append({i == 0 ? QStringLiteral("Free") : QStringLiteral("%1 × %2").arg(size.height).arg(size.width), i});
  }
  return items;
}

using Perform = void (*)(ZPWindowController& wc, const QAction& item);

// The class a member function belongs to.
template <typename>
struct MemberOf;
template <typename R, typename C, typename... A>
struct MemberOf<R (C::*)(A...)> {
  using Class = C;
};
template <typename R, typename C, typename... A>
struct MemberOf<R (C::*)(A...) const> {
  using Class = C;
};

// Who performs a member: the window for its own, else the window's part of the member's class.
template <auto member>
auto& Performer(ZPWindowController& wc) {
  using Class = typename MemberOf<decltype(member)>::Class;
  if constexpr (std::is_same_v<Class, ZPWindowController>)
    return wc;
  else
    return wc.parts().of<Class>();
}

// The member that performs a command, without an argument or with the item's tag (its variant):
// a member of the window or of one of its parts.
template <auto member>
void Run(ZPWindowController& wc, const QAction&) {
  (Performer<member>(wc).*member)();
}
template <auto member>
void RunTag(ZPWindowController& wc, const QAction& item) {
  (Performer<member>(wc).*member)(item.property("tag").toInt());
}

// The toggles shared by every window; each grid shows the change on its next redraw.
template <bool (*get)(), void (*set)(bool)>
void Toggle(ZPWindowController& wc, const QAction&) {
  set(!get());
  if (wc.thumbnailView()) wc.thumbnailView()->reloadData();
}

void ApplyEffectSet(ZPWindowController& wc, const QAction& item) {
  // The item keeps the set's name; its title may be changed for showing.
  wc.parts().picture->applyEffectSet(item.data().isValid() ? item.data().toString() : item.text());
}

struct Command {
  const char* name;             // the menu item's objectName
  const char* title = nullptr;  // see Items
  KXCommandKeys keys = {};
  Rule rule;
  Perform perform;   // null: nothing this window performs
  Place place = {};  // none: asked for by name only
  Items items = Items::Titled;
  // The member checks for itself, so a chosen item runs it without asking the rule again (the
  // rule's side effects stay with the menu: the undo manager's validation disables the item).
  bool checksItself = false;
  int firstTag = 0;
  bool advancedOnly = false;  // offered in the advanced mode only
  List list = nullptr;        // Items::Listed
};

using W = ZPWindowController;

constexpr KXCommandKeys kNoKeys;  // a row without a shortcut

// In menu order: the menus are placed by walking the table (addCommandItems). A command added
// later adds its row here.
constexpr Command kCommands[] = {
    // File: adding photos, after the application's own Open items; then what goes out of the
    // library, after Save As
    {"addFiles:", "Add Files…", "Ctrl+Shift+I", Rule::Unlocked, Run<&ZPWindowImport::addFiles>, In(Menu::File, 0)},
    {"addFolder:", "Add Folder…", kNoKeys, Rule::Unlocked, Run<&ZPWindowImport::addFolder>, In(Menu::File, 0)},
    {"saveImageAs:", "Save Photo As…", "Ctrl+Alt+S", Rule::OneSelected, Run<&ZPWindowSave::saveImageAs>,
     In(Menu::File, 1)},
    {"emailPhotos:", "E-mail Photos…", kNoKeys, Rule::Selection, Run<&ZPWindowEmail::emailPhotos>, In(Menu::File, 1)},
    {"pageSetup:", "Page Setup…", "Ctrl+Shift+P", Rule::Always, Run<&ZPWindowPrint::pageSetup>, In(Menu::File, 1)},
    {"printFolder:", "Print Folder…", kNoKeys, Rule::FolderShown, Run<&ZPWindowPrint::printFolder>, In(Menu::File, 1)},
    {"printSelected:", "Print Selected…", "Ctrl+P", Rule::Selection, Run<&ZPWindowPrint::printSelected>,
     In(Menu::File, 1)},
    // Edit
    {"undoEdit:", "Undo", "Ctrl+Z", Rule::Undo, Run<&ZPWindowUndo::undoEdit>, In(Menu::Edit, 0), Items::Titled, true},
    {"redoEdit:", "Redo", "Ctrl+Shift+Z", Rule::Redo, Run<&ZPWindowUndo::redoEdit>, In(Menu::Edit, 0), Items::Titled,
     true},
    {"selectAll:", "Select All", "Ctrl+A", Rule::FolderShown, Run<&ZPWindowPhotos::selectAll>, In(Menu::Edit, 1)},
    {"delete:", "Delete", kNoKeys, Rule::DeletePhoto, Run<&W::deleteCommand>, In(Menu::Edit, 1)},
    {"cut:", "Cut", QKeySequence::Cut, Rule::SelectionUnlocked, Run<&ZPWindowPhotos::cut>, In(Menu::Edit, 2)},
    {"copy:", "Copy", QKeySequence::Copy, Rule::Selection, Run<&ZPWindowPasteboard::copy>, In(Menu::Edit, 2)},
    {"paste:", "Paste", QKeySequence::Paste, Rule::Paste, Run<&ZPWindowPasteboard::paste>, In(Menu::Edit, 2)},
    {"find:", "Find…", "Ctrl+F", Rule::Always, Run<&ZPWindowFind::find>, In(Menu::Edit, 3), Items::Titled, true},
    {"findNext:", "Find Next", "Ctrl+G", Rule::FindNext, Run<&ZPWindowFind::findNext>, In(Menu::Edit, 3), Items::Titled,
     true},
    {"selectMarked:", "Select Marked|Select Unmarked", kNoKeys, Rule::FolderShown,
     RunTag<&ZPWindowPhotos::selectMarked>, In(Menu::Edit, 4)},
    {"selectUncropped:", "Select Uncropped", kNoKeys, Rule::SelectUncropped, Run<&ZPWindowPicture::selectUncropped>,
     In(Menu::Edit, 4)},
    {"showSelection:", "Show Selection", "Ctrl+L", Rule::Selection, Run<&ZPWindowPhotos::showSelection>,
     In(Menu::Edit, 4)},
    // Photos: the commands that hand the selection to a dialog, then stepping, marking and cropping
    {"renameFiles:", "Rename Files…", kNoKeys, Rule::SelectionUnlocked, Run<&ZPWindowFiles::renameFiles>,
     In(Menu::Photos, 0), Items::Titled, true},
    {"adjustDate:", "Adjust Dates…", kNoKeys, Rule::SelectionUnlocked, Run<&ZPWindowFiles::adjustDate>,
     In(Menu::Photos, 0), Items::Titled, true},
    {"incrementDate:", "Date Series…", kNoKeys, Rule::SeveralUnlocked, Run<&ZPWindowFiles::incrementDate>,
     In(Menu::Photos, 0), Items::Titled, true},
    {"addKeyword:", "Add Keyword…", kNoKeys, Rule::SelectionUnlocked, Run<&ZPWindowFiles::addKeyword>,
     In(Menu::Photos, 0), Items::Titled, true},
    {"manageKeywords:", "Keywords…", kNoKeys, Rule::Library, Run<&ZPWindowFiles::manageKeywords>, In(Menu::Photos, 0),
     Items::Titled, true},
    {"toggleMark:", "Mark", "Ctrl+K", Rule::Selection, Run<&ZPWindowPhotos::toggleMark>, In(Menu::Photos, 1)},
    {"nextPhoto:", "Next Photo", "Ctrl+Right", Rule::Selection, Run<&ZPWindowPhotos::nextPhoto>, In(Menu::Photos, 1)},
    {"previousPhoto:", "Previous Photo", "Ctrl+Left", Rule::Selection, Run<&ZPWindowPhotos::previousPhoto>,
     In(Menu::Photos, 1)},
    {"crop:", "Crop", "Ctrl+R", Rule::Crop, Run<&ZPWindowPicture::crop>, In(Menu::Photos, 2)},
    {"clearCrop:", "Clear Crop", kNoKeys, Rule::SelectionUnlocked, Run<&ZPWindowPicture::clearCrop>,
     In(Menu::Photos, 2)},
    {.name = "setCropSize:",
     .rule = Rule::CropSize,
     .perform = RunTag<&ZPWindowPicture::setCropSize>,
     .place = In(Menu::Photos, 2, "Crop Size"),
     .items = Items::Listed,
     .list = CropSizeItems},
    {"previewSelection:", "Preview Selection", kNoKeys, Rule::Selection, Run<&ZPWindowPhotos::previewSelection>,
     In(Menu::Photos, 3)},
    {"previewFolder:", "Preview Folder", kNoKeys, Rule::FolderShown, Run<&ZPWindowPhotos::previewFolder>,
     In(Menu::Photos, 3)},
    {"reveal:", "Show in File Manager", "Ctrl+Shift+R", Rule::Selection, Run<&ZPWindowFiles::reveal>,
     In(Menu::Photos, 3)},
    {"trash:", "Move to Trash", "Ctrl+Backspace", Rule::SelectionUnlocked,
     [](W& wc, const QAction&) { wc.parts().trash->trash(false); }, In(Menu::Photos, 3)},
    // Folder
    {"newFolder:", "New Folder", "Ctrl+Shift+N", Rule::Unlocked, Run<&ZPWindowFolders::newFolder>, In(Menu::Folder, 0)},
    {"newGroup:", "New Group", kNoKeys, Rule::Unlocked, Run<&ZPWindowFolders::newGroup>, In(Menu::Folder, 0)},
    {"extractFolder:", "Copy to New Folder|Move to New Folder", kNoKeys, Rule::SelectionUnlocked,
     RunTag<&ZPWindowFolders::extractFolder>, In(Menu::Folder, 1)},
    {"sortFolder:", "By Date|By Name|Shuffle", kNoKeys, Rule::FolderShown, RunTag<&ZPWindowFolders::sortFolder>,
     In(Menu::Folder, 2, "Sort")},
    {"findOrphans:", "Find Orphans…", kNoKeys, Rule::Unlocked, Run<&ZPWindowTrash::findOrphans>, In(Menu::Folder, 3)},
    // The look-alike search is offered in the advanced mode only.
    {.name = "findDuplicates:",
     .title = "Find Duplicates…",
     .rule = Rule::Unlocked,
     .perform = Run<&ZPWindowTrash::findDuplicates>,
     .place = In(Menu::Folder, 3),
     .advancedOnly = true},
    // View: after the application's own toggles and Back and Forward
    {"toggleDetail:", "Show Detail", kNoKeys, Rule::Detail,
     [](W& wc, const QAction&) { wc.parts().detail->toggleDetail(true); }, In(Menu::View, 0)},
    {"setColumnCount:", "1|2|3|4|5|6", kNoKeys, Rule::Always, RunTag<&W::setColumnCount>, In(Menu::View, 1, "Columns"),
     Items::Titled, false, 1},
    // Effects: one item per effect set
    {"applyEffectSet:", nullptr, kNoKeys, Rule::EffectSet, ApplyEffectSet, In(Menu::Effects, 0), Items::Made},
    // Asked for by name only
    {"saveDocument:", nullptr, kNoKeys, Rule::Save, nullptr},
    {"toggleShowCaption:", nullptr, kNoKeys, Rule::ShowCaptions,
     Toggle<&ZPAppSettings::showCaptions, &ZPAppSettings::setShowCaptions>},
    {"toggleShowDate:", nullptr, kNoKeys, Rule::ShowDates,
     Toggle<&ZPAppSettings::showDates, &ZPAppSettings::setShowDates>},
    {"toggleShowFile:", nullptr, kNoKeys, Rule::ShowFileNames,
     Toggle<&ZPAppSettings::showFileNames, &ZPAppSettings::setShowFileNames>},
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

void ZPWindowController::addCommandItems(QMenu* menu, CommandMenu place, int group) {
  using ZV_UNITY_ID::Items;
  if (!menu) return;
  const ZV_UNITY_ID::Command* previous = nullptr;
  QMenu* submenu = nullptr;
  for (const ZV_UNITY_ID::Command& command : ZV_UNITY_ID::kCommands) {
    if (command.place.menu != place || (group != kAllCommandGroups && command.place.group != group)) continue;
    // Made items are the application's, and the advanced commands wait for the advanced mode.
    if (command.items == Items::Made || (command.advancedOnly && !g_advancedUser)) continue;
    const bool newGroup = previous ? previous->place.group != command.place.group : !menu->isEmpty();
    if (newGroup) menu->addSeparator();
    // Rows after each other that name the same submenu share it.
    if (!command.place.submenu)
      submenu = nullptr;
    else if (newGroup || !submenu || qstrcmp(previous->place.submenu, command.place.submenu) != 0)
      submenu = menu->addMenu(QString::fromUtf8(command.place.submenu));
    QMenu* target = submenu ? submenu : menu;
    if (command.items == Items::Listed) {
      for (const ZV_UNITY_ID::ListedItem& item : command.list())
        ZV_UNITY_ID::AddItem(target, this, command, item.title, item.tag);
    } else {
      const QStringList titles = QString::fromUtf8(command.title).split(QLatin1Char('|'));
      for (qsizetype i = 0; i < titles.size(); ++i)
        ZV_UNITY_ID::AddItem(target, this, command, titles.at(i), titles.size() > 1 ? command.firstTag + int(i) : -1);
    }
    previous = &command;
  }
}

QStringList ZPWindowController::commandNames() {
  QStringList names;
  for (const ZV_UNITY_ID::Command& command : ZV_UNITY_ID::kCommands) names << QString::fromLatin1(command.name);
  return names;
}

bool ZPWindowController::commandHasMenuItems(const QString& name) {
  const ZV_UNITY_ID::Command* command = ZV_UNITY_ID::CommandNamed(name);
  return command && command->place.menu != ZV_UNITY_ID::Menu::None;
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
      return m_parts.picture->canSelectUncropped();
    case Rule::FindNext:
      return ZPWindowFind::validateFindNext();
    case Rule::Crop:
      return m_parts.picture->validateCrop(item);
    case Rule::Save:
      return lib && lib->isDirty() && !locked;
    case Rule::OneSelected:
      return n == 1;
    case Rule::SeveralUnlocked:
      return m_parts.files->canIncrementDate();
    case Rule::Library:
      return m_parts.files->canManageKeywords();
    case Rule::Undo:
    case Rule::Redo:
      return undo().manager()->validateMenuItem(item);
    case Rule::ShowCaptions:
      item->setCheckable(true);
      item->setChecked(ZPAppSettings::showCaptions());
      return true;
    case Rule::ShowDates:
      item->setCheckable(true);
      item->setChecked(ZPAppSettings::showDates());
      return true;
    case Rule::ShowFileNames:
      item->setCheckable(true);
      item->setChecked(ZPAppSettings::showFileNames());
      return true;
    case Rule::Detail: {
      item->setCheckable(true);
      item->setChecked(m_parts.detail->isDetailShown());
      const QWidget* modal = QApplication::activeModalWidget();
      return !(modal && modal->parentWidget() &&
               modal->parentWidget()->window() == KXWindowTabManager::topLevelFor(window()));
    }
    case Rule::CropSize:
      return m_parts.picture->validateCropSize(item);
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
