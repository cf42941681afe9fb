#include "KXQuintorHelpWC.h"

#include "KXPopoverBaseVC.h"
#include "KXQuintorHelpTools.h"
#include "KXQuintorHelpView.h"
#include "QNDocument.h"
#include "QNFind.h"
#include "QuintorDoc.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

// Every item's object name is its command's action name: the validation table goes by it, and
// tests find items by it. A command whose shortcut is pressed checks the table again before it
// runs, so a shortcut never does what the menu would not offer.

void KXQuintorHelpWC::buildMenus() {
  QMenuBar* bar = m_window->menuBar();
  KXQuintorHelpTools* tools = m_tools;
  auto add = [this](QMenu* menu, const QString& title, const char* name, auto&& run) {
    QAction* item = menu->addAction(title);
    item->setObjectName(QString::fromLatin1(name));
    connect(item, &QAction::triggered, this, [this, item, run] {
      // A shortcut reaches the command without its menu opening: the command checks again.
      if (validateMenuItem(item)) run(item);
    });
    return item;
  };
  auto keys = [](QAction* item, QKeySequence::StandardKey key) { item->setShortcuts(key); };

  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  add(file, QStringLiteral("Save a Copy…"), "saveHelpFile:", [tools](QAction* item) { tools->saveHelpFile(item); });
  file->addSeparator();
  keys(add(file, QStringLiteral("Close"), "closeWindow:", [this](QAction*) { closeWindow(); }), QKeySequence::Close);

  QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
  keys(add(edit, QStringLiteral("Copy"), "copy:", [this](QAction*) { copy(); }), QKeySequence::Copy);
  keys(add(edit, QStringLiteral("Select All"), "selectAll:", [this](QAction*) { selectAll(nullptr); }),
       QKeySequence::SelectAll);
  edit->addSeparator();
  QMenu* find = edit->addMenu(QStringLiteral("Find"));
  find->menuAction()->setObjectName(QStringLiteral("findMenu"));
  keys(add(find, QStringLiteral("Find…"), "find:", [tools](QAction* item) { tools->find(item); }), QKeySequence::Find);
  keys(add(find, QStringLiteral("Find Next"), "findNext:", [tools](QAction* item) { tools->findNext(item); }),
       QKeySequence::FindNext);
  keys(add(find, QStringLiteral("Find Previous"),
           "findPrevious:", [tools](QAction* item) { tools->findPrevious(item); }),
       QKeySequence::FindPrevious);
  add(find, QStringLiteral("Use Selection for Find"), "useSelectionForFind:", [tools](QAction* item) {
    tools->useSelectionForFind(item);
  })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  add(find, QStringLiteral("Find from Start"),
      "findFromStart:", [tools](QAction* item) { tools->findFromStart(item); });
  find->addSeparator();
  // The options' tags are their bit numbers in the search option mask.
  const char* const options[] = {"Whole Word", "Ignore Case", "Wrap Around", "Start from Beginning"};
  for (int bit = 0; bit < 4; ++bit) {
    QAction* item = add(find, QString::fromLatin1(options[bit]),
                        "setSearchOption:", [tools](QAction* sender) { tools->setSearchOption(sender); });
    item->setCheckable(true);
    item->setData(bit);
    item->setChecked((m_searchOptionMask >> bit) & 1);
    // Qt flips the check mark itself as the item triggers; the mask alone decides it.
    connect(item, &QAction::triggered, this, [this, item, bit] { item->setChecked((m_searchOptionMask >> bit) & 1); });
  }
  QMenu* speech = edit->addMenu(QStringLiteral("Speech"));
  speech->menuAction()->setObjectName(QStringLiteral("speechMenu"));
  add(speech, QStringLiteral("Start Speaking"),
      "startSpeaking:", [tools](QAction* item) { tools->startSpeaking(item); });

  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  keys(add(view, QStringLiteral("Zoom In"), "zoomIn:", [tools](QAction* item) { tools->zoomIn(item); }),
       QKeySequence::ZoomIn);
  keys(add(view, QStringLiteral("Zoom Out"), "zoomOut:", [tools](QAction* item) { tools->zoomOut(item); }),
       QKeySequence::ZoomOut);
  view->addSeparator();
  add(view, QStringLiteral("Show Fonts"), "showFonts:", [tools](QAction* item) { tools->showFonts(item); });

  QMenu* go = bar->addMenu(QStringLiteral("&Go"));
  m_backItem = add(go, QStringLiteral("Back"), "goBack:", [this](QAction*) { navigate(true); });
  m_backItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+[")));
  m_forwardItem = add(go, QStringLiteral("Forward"), "goForward:", [this](QAction*) { navigate(false); });
  m_forwardItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+]")));
  go->addSeparator();
  m_previousTopicItem =
      add(go, QStringLiteral("Previous Topic"), "jumpPreviousChapter:", [this](QAction*) { jumpPreviousChapter(); });
  m_previousTopicItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+PgUp")));
  m_nextTopicItem = add(go, QStringLiteral("Next Topic"), "jumpNextChapter:", [this](QAction*) { jumpNextChapter(); });
  m_nextTopicItem->setShortcut(QKeySequence(QStringLiteral("Ctrl+PgDown")));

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

bool KXQuintorHelpWC::validateMenuItem(QAction* item) {
  KXPopoverBaseVC::closePopovers();
  if (!item || m_closed) return false;
  if (textViewSelectionInProgress()) return false;
  const QString name = item->objectName();
  const uint32_t mask = m_doc ? m_doc->selectionMask() : 0;
  if (name == QLatin1String("copy:")) return mask & kQNMaskRange;
  if (name == QLatin1String("startSpeaking:")) return !(mask & (kQNMaskCaret | kQNMaskPicture));
  if (name == QLatin1String("jumpPreviousChapter:")) return m_currentTopic != 0;
  if (name == QLatin1String("jumpNextChapter:")) return m_currentTopic + 1 < chapterCount();
  if (name == QLatin1String("goBack:")) return canGoBack();
  if (name == QLatin1String("goForward:")) return canGoForward();
  if (name == QLatin1String("findNext:") || name == QLatin1String("findFromStart:")) return g_findType != kFindNothing;
  if (name == QLatin1String("findPrevious:")) {
    switch (g_findType) {
      case kFindBrokenLink:
      case kFindCheckbox:
      case kFindLink:
      case kFindDivider:
      case kFindPicture:
        return true;
      case kFindText:
        // A text holding a picture, a paragraph end or a line or page break is sought forward only.
        for (const char16_t unit : {char16_t(0x0001), char16_t(u'\n'), char16_t(0x000B), char16_t(0x000C)})
          if (g_findString.contains(QChar(unit))) return false;
        return true;
      default:
        return false;
    }
  }
  if (name == QLatin1String("setSearchOption:")) {
    bool number = false;
    const int bit = item->data().toInt(&number);
    if (number && bit >= 0 && bit < 64) item->setChecked((m_searchOptionMask >> bit) & 1);
    return true;
  }
  if (name == QLatin1String("plain:")) return false;
  return true;
}

void KXQuintorHelpWC::copy() {
  if (m_doc) m_doc->copySelection();
}

void KXQuintorHelpWC::closeWindow() {
  if (m_window) m_window->close();
}
