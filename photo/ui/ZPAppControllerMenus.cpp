#include "ZPAppController.h"

#include "KXActionHandler.h"
#include "KXCharacterClasses.h"
#include "KXDocumentWindow.h"
#include "KXKernel.h"
#include "KXPopoverBaseVC.h"
#include "KXRecentDocuments.h"
#include "KXStringOps.h"
#include "KXWindowTabManager.h"
#include "ZPAppSettings.h"
#include "ZPEffectSetDialog.h"
#include "ZPEffectSets.h"
#include "ZPOutlineView.h"
#include "ZPThumbnailView.h"
#include "ZPWindowController.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QToolButton>

#include <algorithm>
#include <utility>

// The application's own commands carry this property; they are disabled while a modal window runs.
static const char* const menuAppCommand = "zvAppCommand";
// Items of the effect-set list at the end of an Effects menu.
static const char* const menuEffectSet = "zvEffectSet";

static QAction* menuAdd(QMenu* menu, const QString& title, const QKeySequence& keys, bool appCommand) {
  QAction* action = menu->addAction(title);
  if (!keys.isEmpty()) action->setShortcut(keys);
  if (appCommand) action->setProperty(menuAppCommand, true);
  return action;
}

// ---- The library window's commands: their rows in the window's command table say where each
// goes (ZPWindowController::addCommandItems); the menus here are made with the application's own
// items and ask the table for the rest.

// Items of the window's commands: validated when their menu opens, and enabled again when it
// closes so that their shortcuts reach the window, which validates again before it acts.
static void menuValidateWindowCommands(QMenu* menu, ZPWindowController* controller, bool opening) {
  for (QAction* item : menu->actions()) {
    if (QMenu* sub = item->menu()) menuValidateWindowCommands(sub, controller, opening);
    if (!item->objectName().endsWith(QLatin1Char(':'))) continue;
    item->setEnabled(!opening || (controller && controller->validateMenuItem(item)));
  }
}

static void menuFollowWindowCommands(QMenu* menu, ZPWindowController* controller) {
  QPointer<ZPWindowController> wc(controller);
  QObject::connect(menu, &QMenu::aboutToShow, controller, [menu, wc] {
    if (wc) menuValidateWindowCommands(menu, wc, true);
  });
  QObject::connect(menu, &QMenu::aboutToHide, controller, [menu, wc] {
    if (wc) menuValidateWindowCommands(menu, wc, false);
  });
}

void ZPAppController::validateMenu(QMenu* menu) {
  KXPopoverBaseVC::closePopovers();
  const bool modal = QApplication::activeModalWidget() != nullptr;
  for (QAction* action : menu->actions())
    if (action->property(menuAppCommand).toBool()) action->setEnabled(!modal);
}

// ---- The framework's application commands (About, the maker's pages, mail, logs, Next Window):
// each item names its command by objectName; the shared action handler validates and runs it.

static QAction* menuAddAppAction(QMenu* menu, const QString& title, const char* selector,
                                 const QKeySequence& keys = QKeySequence()) {
  QAction* action = menu->addAction(title);
  action->setObjectName(QString::fromLatin1(selector));
  if (!keys.isEmpty()) action->setShortcut(keys);
  QObject::connect(action, &QAction::triggered, action,
                   [action] { KXActionHandler::sharedInstance().perform(action); });
  return action;
}

static void menuFollowAppActions(QMenu* menu) {
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
    for (QAction* item : menu->actions())
      if (!item->isSeparator() && !item->objectName().isEmpty())
        item->setEnabled(KXActionHandler::sharedInstance().validateMenuItem(item));
  });
}

static void menuAddApplicationActions(QMenuBar* bar, KXDocumentWindow* page) {
  QMenu* window = bar->addMenu(QStringLiteral("&Window"));
  menuAddAppAction(window, QStringLiteral("Next Window"), "nextWindow:", QKeySequence(QStringLiteral("Ctrl+`")));
  menuFollowAppActions(window);
  // Window tabs: the next or previous tab of this library window's group comes forward, this
  // window leaves its group, or every library window joins this one's.
  window->addSeparator();
  QPointer<KXDocumentWindow> tab(page);
  QAction* previousTab =
      menuAdd(window, QStringLiteral("Show Previous Tab"), QKeySequence(QStringLiteral("Ctrl+PgUp")), false);
  QObject::connect(previousTab, &QAction::triggered, window, [tab] {
    if (tab) KXWindowTabManager::sharedInstance().showPreviousTab(tab);
  });
  QAction* nextTab =
      menuAdd(window, QStringLiteral("Show Next Tab"), QKeySequence(QStringLiteral("Ctrl+PgDown")), false);
  QObject::connect(nextTab, &QAction::triggered, window, [tab] {
    if (tab) KXWindowTabManager::sharedInstance().showNextTab(tab);
  });
  // Enabled again as the menu closes, so that their keys reach the manager, which checks again.
  QObject::connect(window, &QMenu::aboutToHide, window, [previousTab, nextTab] {
    previousTab->setEnabled(true);
    nextTab->setEnabled(true);
  });
  QAction* moveTab = window->addAction(QStringLiteral("Move Tab to New Window"));
  QObject::connect(moveTab, &QAction::triggered, window, [tab] {
    if (tab) KXWindowTabManager::sharedInstance().moveTabToNewWindow(tab);
  });
  QAction* merge = window->addAction(QStringLiteral("Merge All Windows"));
  QObject::connect(merge, &QAction::triggered, window, [] { KXWindowTabManager::sharedInstance().mergeAllWindows(); });
  QObject::connect(window, &QMenu::aboutToShow, window, [tab, previousTab, nextTab, moveTab, merge] {
    KXWindowTabManager& tabs = KXWindowTabManager::sharedInstance();
    const bool anotherTab = tab && tabs.canShowAnotherTab(tab);
    previousTab->setEnabled(anotherTab);
    nextTab->setEnabled(anotherTab);
    moveTab->setEnabled(tab && tabs.canMoveTabToNewWindow(tab));
    merge->setEnabled(tabs.canMergeAllWindows());
  });

  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  // The help window at the topic last shown; it opens over a modal window too. F1 belongs to the
  // effect sets.
  QAction* appHelp = help->addAction(QStringLiteral("Zarvo Photo Help"));
  appHelp->setShortcut(QKeySequence(QStringLiteral("Ctrl+?")));
  QObject::connect(appHelp, &QAction::triggered, appHelp, [] {
    if (KXDocumentAppDelegate* app = KXDocumentAppDelegate::sharedInstance()) app->showAppHelp();
  });
  help->addSeparator();
  menuAddAppAction(help, QStringLiteral("Visit Website"), "visitWebsite:");
  menuAddAppAction(help, QStringLiteral("Donations…"), "donations:");
  help->addSeparator();
  menuAddAppAction(help, QStringLiteral("Contact Zarvosoft…"), "contactZarvosoft:");
  menuAddAppAction(help, QStringLiteral("Report a Problem…"), "contactZarvosoft:")->setProperty("isZVProblem", true);
  menuAddAppAction(help, QStringLiteral("Email Logs…"), "emailLogs:");
  menuAddAppAction(help, QStringLiteral("Copy Logs"), "copyLogs:");
  help->addSeparator();
  menuAddAppAction(help, QStringLiteral("Check for Updates…"), "checkUpdates:");
  menuAddAppAction(help, QStringLiteral("Check for News…"), "checkNewsUpdates:");
  help->addSeparator();
  QAction* about = menuAddAppAction(help, QStringLiteral("About Zarvo Photo"), "showAbout:");
  about->setMenuRole(QAction::AboutRole);
  menuFollowAppActions(help);
}

void ZPAppController::installMenus(ZPWindowController* controller) {
  KXDocumentWindow* window = controller->window();
  QMenuBar* bar = window->menuBar();
  bar->clear();
  QPointer<ZPWindowController> wc(controller);

  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  connect(menuAdd(file, QStringLiteral("New Library…"), QKeySequence(QStringLiteral("Ctrl+N")), true),
          &QAction::triggered, this, [this] { newUntitledDocument(); });
  connect(menuAdd(file, QStringLiteral("Open Library…"), QKeySequence(QStringLiteral("Ctrl+O")), true),
          &QAction::triggered, this, [this] { openDocument(); });
  // The desktop's recent documents, as the document base records them.
  QMenu* recent = file->addMenu(QStringLiteral("Open Recent"));
  recent->menuAction()->setProperty(menuAppCommand, true);
  connect(recent, &QMenu::aboutToShow, this, [this, recent] {
    recent->clear();
    const QStringList paths = KXRecentDocuments::recentDocuments();
    for (const QString& path : paths) {
      QAction* item = recent->addAction(KXString::fileNameMinusExtension(path));
      item->setToolTip(path);
      connect(item, &QAction::triggered, this, [this, path] { openFiles({path}); });
    }
    if (!paths.isEmpty()) recent->addSeparator();
    QAction* clear = recent->addAction(QStringLiteral("Clear Menu"));
    clear->setEnabled(!paths.isEmpty());
    connect(clear, &QAction::triggered, this, [] { KXRecentDocuments::clearRecentDocuments(); });
  });
  connect(menuAdd(file, QStringLiteral("Open Built-in Library"), QKeySequence(), true), &QAction::triggered, this,
          [this] { openBuiltinLibrary(); });
  controller->addCommandItems(file, ZPWindowController::CommandMenu::File, 0);
  file->addSeparator();
  connect(menuAdd(file, QStringLiteral("Close"), QKeySequence(QStringLiteral("Ctrl+W")), false), &QAction::triggered,
          window, [window] { window->close(); });
  QAction* save = menuAdd(file, QStringLiteral("Save"), QKeySequence(QStringLiteral("Ctrl+S")), false);
  // Whether Save is offered is the window's rule for "saveDocument:", asked when the menu opens
  // and again when the item or its shortcut is chosen: an unchanged library is not written
  // (that would only replace its backup catalogue with the same catalogue and clear its redo
  // history), nor a locked one.
  const auto saveAllowed = [wc] {
    QAction command(QStringLiteral("Save"));
    command.setObjectName(QStringLiteral("saveDocument:"));
    return wc && wc->doc() && wc->validateMenuItem(&command);
  };
  connect(save, &QAction::triggered, this, [wc, saveAllowed] {
    if (saveAllowed()) wc->doc()->save();
  });
  connect(menuAdd(file, QStringLiteral("Save As…"), QKeySequence(QStringLiteral("Ctrl+Shift+S")), false),
          &QAction::triggered, this, [wc] {
            if (wc) wc->showSavePanel(KXDocumentWC::kSaveAs, false);
          });
  controller->addCommandItems(file, ZPWindowController::CommandMenu::File, 1);
  menuFollowWindowCommands(file, controller);
  file->addSeparator();
  connect(menuAdd(file, QStringLiteral("Clear Caches"), QKeySequence(), true), &QAction::triggered, this,
          [this] { clearCaches(); });
  file->addSeparator();
  connect(menuAdd(file, QStringLiteral("Preferences…"), QKeySequence(QStringLiteral("Ctrl+,")), true),
          &QAction::triggered, window, [this, window] { showPreferences(window); });
  file->addSeparator();
  QAction* quit = menuAdd(file, QStringLiteral("Quit"), QKeySequence(QStringLiteral("Ctrl+Q")), false);
  quit->setMenuRole(QAction::QuitRole);
  connect(quit, &QAction::triggered, this, [this] { terminate(); });
  connect(file, &QMenu::aboutToShow, this, [this, file, save, saveAllowed] {
    validateMenu(file);
    save->setEnabled(saveAllowed());
  });
  // Enabled again once the menu closes, as the window's commands are, so that its shortcut
  // reaches the item, which asks the rule again before it saves.
  connect(file, &QMenu::aboutToHide, save, [save] { save->setEnabled(true); });

  // Edit, Photos and Folder hold the window's commands only.
  QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
  controller->addCommandItems(edit, ZPWindowController::CommandMenu::Edit);
  menuFollowWindowCommands(edit, controller);
  QMenu* photo = bar->addMenu(QStringLiteral("&Photos"));
  controller->addCommandItems(photo, ZPWindowController::CommandMenu::Photos);
  menuFollowWindowCommands(photo, controller);
  QMenu* folder = bar->addMenu(QStringLiteral("F&older"));
  controller->addCommandItems(folder, ZPWindowController::CommandMenu::Folder);
  menuFollowWindowCommands(folder, controller);

  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  QAction* heading = view->addAction(QStringLiteral("Under Thumbnails"));
  heading->setEnabled(false);
  const struct {
    const char* title;
    void (*set)(bool);
  } toggles[] = {{"Captions", &ZPAppSettings::setShowCaptions},
                 {"Dates", &ZPAppSettings::setShowDates},
                 {"File Names", &ZPAppSettings::setShowFileNames}};
  for (const auto& toggle : toggles) {
    QAction* action = view->addAction(QString::fromLatin1(toggle.title));
    action->setCheckable(true);
    void (*set)(bool) = toggle.set;
    connect(action, &QAction::triggered, this, [set, wc](bool checked) {
      set(checked);
      if (wc && wc->thumbnailView()) wc->thumbnailView()->reloadData();
    });
  }
  view->addSeparator();
  QAction* back = menuAdd(view, QStringLiteral("Back"), QKeySequence(QStringLiteral("Ctrl+[")), false);
  connect(back, &QAction::triggered, this, [wc] {
    if (wc) wc->navigateFolders(0);
  });
  QAction* forward = menuAdd(view, QStringLiteral("Forward"), QKeySequence(QStringLiteral("Ctrl+]")), false);
  connect(forward, &QAction::triggered, this, [wc] {
    if (wc) wc->navigateFolders(1);
  });
  connect(view, &QMenu::aboutToShow, this, [view, back, forward, wc] {
    KXPopoverBaseVC::closePopovers();
    if (!wc) return;
    wc->menuNeedsUpdate(view);
    back->setEnabled(wc->backFolders().size() >= 2);
    forward->setEnabled(!wc->forwardFolders().empty());
  });
  controller->addCommandItems(view, ZPWindowController::CommandMenu::View);
  menuFollowWindowCommands(view, controller);

  QMenu* effects = bar->addMenu(QStringLiteral("Effe&cts"));
  QAction* manage = menuAdd(effects, QStringLiteral("Manage Effect Sets…"), QKeySequence(), true);
  connect(effects, &QMenu::aboutToShow, this, [this, effects] { validateMenu(effects); });
  connect(manage, &QAction::triggered, this, [this] { manageEffectSets(); });
  controller->addCommandItems(effects, ZPWindowController::CommandMenu::Effects);
  // The effect sets at the end of the menu: their items are remade whenever the sets change.
  m_effectSetsMenus.append(effects);
  effectSetsChanged();
  connect(effects, &QMenu::triggered, controller, [wc](QAction* item) {
    if (wc && item->objectName() == QLatin1String("applyEffectSet:")) wc->performMenuItem(item);
  });
  menuFollowWindowCommands(effects, controller);

  menuAddApplicationActions(bar, window);
}

// The tail of every Effects menu lists the sets by name; the first fifteen get F1 to F15.
void ZPAppController::effectSetsChanged() {
  const QStringList names = ZPEffectSetDialog::sortedNames(ZPEffectSets::shared().sets());
  m_effectSetsMenus.removeAll(QPointer<QMenu>());
  for (const QPointer<QMenu>& menu : m_effectSetsMenus) {
    QList<QAction*> actions = menu->actions();
    while (!actions.isEmpty() && (actions.last()->isSeparator() || actions.last()->property(menuEffectSet).toBool())) {
      menu->removeAction(actions.last());
      delete actions.takeLast();
    }
    if (names.isEmpty()) continue;
    menu->addSeparator();
    for (qsizetype i = 0; i < names.size(); ++i) {
      // The title is for showing only ("&" is no mnemonic here); the set is found by the name
      // the item keeps (effectSetNameOfItem).
      QAction* action = menu->addAction(ZPEffectSetDialog::menuTitle(names.at(i)));
      action->setProperty(menuEffectSet, true);
      action->setData(names.at(i));
      action->setObjectName(QStringLiteral("applyEffectSet:"));
      if (i < 15) action->setShortcut(QKeySequence(Qt::Key(Qt::Key_F1 + i)));
    }
  }
}

QString ZPAppController::effectSetNameOfItem(const QAction* item) {
  return item && item->property(menuEffectSet).toBool() ? item->data().toString() : QString();
}

void UpdateKeyWordPopup(const QStringList& keywords, QToolButton* popup) {
  if (!popup) return;
  QMenu* menu = popup->menu();
  if (!menu) {
    menu = new QMenu(popup);
    popup->setMenu(menu);
    popup->setPopupMode(QToolButton::InstantPopup);
  }
  menu->clear();
  // A pull-down's first item is its title.
  popup->setText(QStringLiteral("+"));
  auto sortKey = [](const QString& keyword) {
    qsizetype first = 0, last = keyword.size();
    while (first < last && TypeOfChar(keyword.at(first).unicode()) == kCharPunct) ++first;
    while (last > first && TypeOfChar(keyword.at(last - 1).unicode()) == kCharPunct) --last;
    return keyword.mid(first, last - first);
  };
  QList<std::pair<QString, QString>> sorted;
  for (const QString& keyword : keywords) sorted.append({sortKey(keyword), keyword});
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
  for (const auto& entry : sorted) menu->addAction(entry.second);
}
