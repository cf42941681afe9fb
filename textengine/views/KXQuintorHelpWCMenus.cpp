#include "KXQuintorHelpWC.h"

#include "KXCommandTable.h"
#include "KXDocumentAppDelegate.h"
#include "KXPopoverBaseVC.h"
#include "KXQuintorHelpTools.h"
#include "KXQuintorHelpView.h"
#include "KXSpeechManager.h"
#include "QNDocument.h"
#include "QNFind.h"
#include "QuintorDoc.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

// The help window's command table: every command's name, menu title, shortcut, enabling rule and
// what it runs, in one row. buildMenus() makes the items from it, validateMenuItem() answers by
// its rules and a chosen item runs its row, so a command is named once. Every item's object name
// is its command's name: tests find items by it. A command whose shortcut is pressed checks its
// rule again before it runs, so a shortcut never does what the menu would not offer.

namespace {
namespace ZV_UNITY_ID {

// The menu a command's items go into.
// None: no menu item; the command is only asked about by name.
enum class Place { File, Edit, Find, Speech, View, Go, None };

// When a command is offered (m = the document's selection mask).
enum class Rule {
  Always,
  NoModalWindow,  // no window is modal (the help window itself included, when it runs modal)
  TextOrPicture,  // m has a range: text or a picture is selected
  NoCaretNoPicture,
  Speaking,  // the program is speaking
  NotFirstTopic,
  NotLastTopic,
  CanGoBack,
  CanGoForward,
  FindSet,       // a search is set up
  FindBackward,  // the search set up can run backward
  SearchOption,  // always; checked by the option its tag stands for
  Never,
};

using Perform = void (*)(KXQuintorHelpWC& wc, QAction* item);

// The window's own member, without an argument.
template <auto member>
void Run(KXQuintorHelpWC& wc, QAction*) {
  (wc.*member)();
}
// The toolbar's member shared with the menus, given the item as its sender.
template <auto member>
void RunTool(KXQuintorHelpWC& wc, QAction* item) {
  if (KXQuintorHelpTools* tools = wc.tools()) (tools->*member)(item);
}

struct Command {
  const char* name;   // the menu item's objectName
  const char* title;  // "A|B": one checkable item per variant, tagged (setData) 0, 1, … in order
  KXCommandKeys keys;
  Rule rule;
  Perform perform;
  Place place;
  bool separatorBefore = false;
};

using W = KXQuintorHelpWC;
using T = KXQuintorHelpTools;

// In menu order; buildMenus() gives each menu its place in the bar.
constexpr Command kCommands[] = {
    {"saveHelpFile:", "Save a Copy…", {}, Rule::Always, RunTool<&T::saveHelpFile>, Place::File},
    // Fixed keys, the ones Linux desktops agree on, rather than the desktop's standard bindings:
    // those differ between desktops (Ctrl+F4 closes on some, F16 copies on others), and the help's
    // own page lists the window's keys.
    {"closeWindow:", "Close", "Ctrl+W", Rule::Always, Run<&W::closeWindow>, Place::File, true},
    {"quit:", "Quit", "Ctrl+Q", Rule::NoModalWindow, Run<&W::quit>, Place::File, true},
    {"copy:", "Copy", "Ctrl+C; Ctrl+Ins", Rule::TextOrPicture, Run<&W::copy>, Place::Edit},
    {"selectAll:", "Select All", "Ctrl+A", Rule::Always, [](W& wc, QAction*) { wc.selectAll(nullptr); }, Place::Edit},
    {"find:", "Find…", "Ctrl+F", Rule::Always, RunTool<&T::find>, Place::Find},
    // The same keys on every desktop (the desktop's standard ones differ: some have F3 only), and
    // Ctrl+G as in the library window.
    {"findNext:", "Find Next", "Ctrl+G; F3", Rule::FindSet, RunTool<&T::findNext>, Place::Find},
    {"findPrevious:", "Find Previous", "Ctrl+Shift+G; Shift+F3", Rule::FindBackward, RunTool<&T::findPrevious>,
     Place::Find},
    {"useSelectionForFind:", "Use Selection for Find", "Ctrl+E", Rule::Always, RunTool<&T::useSelectionForFind>,
     Place::Find},
    {"findFromStart:", "Find from Start", {}, Rule::FindSet, RunTool<&T::findFromStart>, Place::Find},
    // The tags are the options' bit numbers in the search option mask.
    {"setSearchOption:",
     "Whole Word|Ignore Case|Wrap Around|Start from Beginning",
     {},
     Rule::SearchOption,
     RunTool<&T::setSearchOption>,
     Place::Find,
     true},
    {"startSpeaking:", "Start Speaking", {}, Rule::NoCaretNoPicture, RunTool<&T::startSpeaking>, Place::Speech},
    {"stopSpeaking:", "Stop Speaking", {}, Rule::Speaking, RunTool<&T::stopSpeaking>, Place::Speech},
    // Ctrl+= as well: on most keyboards + is a shifted key, and the zoom goes in with or without
    // the Shift.
    {"zoomIn:", "Zoom In", "Ctrl++; Ctrl+=", Rule::Always, RunTool<&T::zoomIn>, Place::View},
    {"zoomOut:", "Zoom Out", "Ctrl+-", Rule::Always, RunTool<&T::zoomOut>, Place::View},
    {"showFonts:", "Show Fonts", {}, Rule::Always, RunTool<&T::showFonts>, Place::View, true},
    // Alt+Left and Alt+Right as well: the back and forward keys of the desktops' browsers and
    // help viewers.
    {"goBack:", "Back", "Ctrl+[; Alt+Left", Rule::CanGoBack, [](W& wc, QAction*) { wc.navigate(true); }, Place::Go},
    {"goForward:", "Forward", "Ctrl+]; Alt+Right", Rule::CanGoForward, [](W& wc, QAction*) { wc.navigate(false); },
     Place::Go},
    {"jumpPreviousChapter:", "Previous Topic", "Ctrl+PgUp", Rule::NotFirstTopic, Run<&W::jumpPreviousChapter>,
     Place::Go, true},
    {"jumpNextChapter:", "Next Topic", "Ctrl+PgDown", Rule::NotLastTopic, Run<&W::jumpNextChapter>, Place::Go},
    // The view's Ctrl+Space reaches the window's plain() directly; an item of this name would
    // never be offered.
    {"plain:", "", {}, Rule::Never, [](W&, QAction*) {}, Place::None},
};

const Command* CommandNamed(const QString& name) { return KXCommandRow(kCommands, name); }

// Whether a text search can run backward: a text holding a picture, a paragraph end or a line
// or page break is sought forward only.
bool FindsBackward() {
  switch (g_findType) {
    case kFindBrokenLink:
    case kFindCheckbox:
    case kFindLink:
    case kFindDivider:
    case kFindPicture:
      return true;
    case kFindText:
      for (const char16_t unit : {char16_t(0x0001), char16_t(u'\n'), char16_t(0x000B), char16_t(0x000C)})
        if (g_findString.contains(QChar(unit))) return false;
      return true;
    default:
      return false;
  }
}

}  // namespace ZV_UNITY_ID
}  // namespace

void KXQuintorHelpWC::buildMenus() {
  using ZV_UNITY_ID::Place;
  using ZV_UNITY_ID::Rule;
  // Every row placed in menu, in the table's order.
  auto addItems = [this](QMenu* menu, Place place) {
    for (const ZV_UNITY_ID::Command& command : ZV_UNITY_ID::kCommands) {
      if (command.place != place) continue;
      if (command.separatorBefore) menu->addSeparator();
      const QStringList titles = QString::fromUtf8(command.title).split(QLatin1Char('|'));
      for (qsizetype tag = 0; tag < titles.size(); ++tag) {
        QAction* item = menu->addAction(titles.at(tag));
        item->setObjectName(QString::fromLatin1(command.name));
        command.keys.applyAllBindings(item);
        const ZV_UNITY_ID::Command* row = &command;
        connect(item, &QAction::triggered, this, [this, item, row] {
          // A shortcut reaches the command without its menu opening: the command checks again.
          if (validateMenuItem(item)) row->perform(*this, item);
        });
        if (titles.size() > 1) {
          const int bit = int(tag);
          item->setCheckable(true);
          item->setData(bit);
          item->setChecked((m_searchOptionMask >> bit) & 1);
          // Qt flips the check mark itself as the item triggers; the mask alone decides it.
          connect(item, &QAction::triggered, this,
                  [this, item, bit] { item->setChecked((m_searchOptionMask >> bit) & 1); });
        }
        // The Go items follow the history and the topic as they change (updateNavTool,
        // updateTopicTool).
        switch (command.rule) {
          case Rule::CanGoBack:
            m_backItem = item;
            break;
          case Rule::CanGoForward:
            m_forwardItem = item;
            break;
          case Rule::NotFirstTopic:
            m_previousTopicItem = item;
            break;
          case Rule::NotLastTopic:
            m_nextTopicItem = item;
            break;
          default:
            break;
        }
      }
    }
  };

  QMenuBar* bar = m_window->menuBar();
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  addItems(file, Place::File);
  QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
  addItems(edit, Place::Edit);
  edit->addSeparator();
  QMenu* find = edit->addMenu(QStringLiteral("Find"));
  find->menuAction()->setObjectName(QStringLiteral("findMenu"));
  addItems(find, Place::Find);
  QMenu* speech = edit->addMenu(QStringLiteral("Speech"));
  speech->menuAction()->setObjectName(QStringLiteral("speechMenu"));
  addItems(speech, Place::Speech);
  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  addItems(view, Place::View);
  QMenu* go = bar->addMenu(QStringLiteral("&Go"));
  addItems(go, Place::Go);

  for (QMenu* menu : {file, edit, find, speech, view, go}) {
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
      for (QAction* item : menu->actions())
        if (!item->isSeparator() && !item->menu()) item->setEnabled(validateMenuItem(item));
    });
    // The Go items follow the history and the topic as they change; the others are checked
    // only as their menu opens, and so are enabled again when it closes: a disabled item's
    // shortcut would not even reach its command once the command became possible.
    if (menu == go) continue;
    connect(menu, &QMenu::aboutToHide, this, [menu] {
      for (QAction* item : menu->actions())
        if (!item->isSeparator() && !item->menu()) item->setEnabled(true);
    });
  }
  updateNavTool();
  updateTopicTool();
}

bool KXQuintorHelpWC::commandHasMenuItems(const QString& name) {
  const ZV_UNITY_ID::Command* command = ZV_UNITY_ID::CommandNamed(name);
  return command && command->place != ZV_UNITY_ID::Place::None;
}

QStringList KXQuintorHelpWC::commandNames() {
  QStringList names;
  for (const ZV_UNITY_ID::Command& command : ZV_UNITY_ID::kCommands) names << QString::fromLatin1(command.name);
  return names;
}

bool KXQuintorHelpWC::validateMenuItem(QAction* item) {
  using ZV_UNITY_ID::Rule;
  KXPopoverBaseVC::closePopovers();
  if (!item || m_closed) return false;
  if (textViewSelectionInProgress()) return false;
  const ZV_UNITY_ID::Command* command = ZV_UNITY_ID::CommandNamed(item->objectName());
  if (!command) return true;
  const uint32_t mask = m_doc ? m_doc->selectionMask() : 0;
  switch (command->rule) {
    case Rule::Always:
      return true;
    case Rule::NoModalWindow:
      return QApplication::activeModalWidget() == nullptr;
    case Rule::TextOrPicture:
      return mask & kQNMaskRange;
    case Rule::NoCaretNoPicture:
      return !(mask & (kQNMaskCaret | kQNMaskPicture));
    case Rule::Speaking:
      return KXSpeechManager::sharedInstance().isSpeaking();
    case Rule::NotFirstTopic:
      return m_currentTopic != 0;
    case Rule::NotLastTopic:
      return m_currentTopic + 1 < chapterCount();
    case Rule::CanGoBack:
      return canGoBack();
    case Rule::CanGoForward:
      return canGoForward();
    case Rule::FindSet:
      return g_findType != kFindNothing;
    case Rule::FindBackward:
      return ZV_UNITY_ID::FindsBackward();
    case Rule::SearchOption: {
      bool number = false;
      const int bit = item->data().toInt(&number);
      if (number && bit >= 0 && bit < 64) item->setChecked((m_searchOptionMask >> bit) & 1);
      return true;
    }
    case Rule::Never:
      return false;
  }
  return true;
}

void KXQuintorHelpWC::copy() {
  if (m_doc) m_doc->copySelection();
}

void KXQuintorHelpWC::closeWindow() {
  if (m_window) m_window->close();
}

void KXQuintorHelpWC::quit() {
  // The program's own Quit, which asks about unsaved libraries first.
  if (KXDocumentAppDelegate* app = KXDocumentAppDelegate::sharedInstance())
    app->terminate();
  else
    QCoreApplication::quit();
}
