#pragma once

// Drives a window's menus as a person does: a click on the title in the menu bar opens the menu
// (it brings its items up to date as it shows), a click on a submenu's item opens the submenu,
// and a click on the item chooses it; the menus close before the item acts, as they do on screen.
// What a menu does when it opens and when it closes runs exactly as it does for a person.
// Menus open and close without the event loop running in between, so a step a test scheduled to
// answer what the item brings up (a file chooser, an alert) runs only once the item has acted.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace zvtest {

// A menu or item title as shown, without its mnemonic marker.
inline QString shownMenuTitle(const QString& text) {
  QString shown = text;
  shown.remove(QLatin1Char('&'));
  return shown;
}

// Whether the title matches the one looked for: as typed (with its "&" or without), or, for a
// title ending in "*", the start of an item whose title changes ("Undo *").
inline bool menuTitleMatches(const QString& text, const QString& wanted) {
  if (wanted.endsWith(QLatin1Char('*'))) return shownMenuTitle(text).startsWith(shownMenuTitle(wanted.chopped(1)));
  return text == wanted || shownMenuTitle(text) == shownMenuTitle(wanted);
}

inline QAction* menuActionTitled(const QList<QAction*>& actions, const QString& wanted) {
  for (QAction* action : actions)
    if (!action->isSeparator() && menuTitleMatches(action->text(), wanted)) return action;
  return nullptr;
}

// Closes every menu that is open (the innermost first), as Escape does.
inline void closeOpenMenus() {
  for (int guard = 0; guard < 8; ++guard) {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!popup) break;
    popup->hide();
  }
}

// Opens the menu bar's menu whose title action is given, by a click on its title (or, when the
// bar is not on screen, by popping the menu up beneath where it would be). The menu, once shown,
// or null.
inline QMenu* openMenuBarMenu(QMenuBar* bar, QAction* title) {
  QMenu* menu = title ? title->menu() : nullptr;
  if (!bar || !menu) return nullptr;
  closeOpenMenus();
  const QRect where = bar->actionGeometry(title);
  if (bar->isVisible() && where.isValid()) {
    QTest::mouseClick(bar, Qt::LeftButton, {}, where.center());
  }
  if (!menu->isVisible()) {
    // A window that was never shown has no bar on screen to click: the menu opens where it
    // would drop down, through the menu's own popup, so its opening runs as on screen.
    menu->popup(bar->mapToGlobal(QPoint(where.left(), bar->height())));
  }
  return menu->isVisible() ? menu : nullptr;
}

// Opens the submenu of the open menu's item by a click on the item. The submenu, or null.
inline QMenu* openSubmenu(QMenu* menu, QAction* item) {
  QMenu* sub = item ? item->menu() : nullptr;
  if (!menu || !sub) return nullptr;
  const QRect where = menu->actionGeometry(item);
  QTest::mouseClick(menu, Qt::LeftButton, {}, where.center());
  if (!sub->isVisible()) sub->popup(menu->mapToGlobal(where.topRight()));
  return sub->isVisible() ? sub : nullptr;
}

// Opens the menus along the path of titles in the window's menu bar ("&File", "Sort", ...) and
// answers the last item, with every menu on the way open; null (and every menu closed) when a
// title is missing. The caller clicks the item or closes the menus.
inline QAction* openMenuPath(QWidget* window, const QStringList& path, QMenu** itemMenu = nullptr) {
  QMenuBar* bar = window ? window->findChild<QMenuBar*>() : nullptr;
  if (!bar || path.isEmpty()) return nullptr;
  QAction* found = menuActionTitled(bar->actions(), path.first());
  QMenu* open = found ? openMenuBarMenu(bar, found) : nullptr;
  if (path.size() == 1) {
    if (itemMenu) *itemMenu = nullptr;
    return open ? found : nullptr;
  }
  for (qsizetype i = 1; open && i < path.size(); ++i) {
    found = menuActionTitled(open->actions(), path.at(i));
    if (!found) break;
    if (i + 1 == path.size()) {
      if (itemMenu) *itemMenu = open;
      return found;
    }
    open = openSubmenu(open, found);
  }
  closeOpenMenus();
  return nullptr;
}

// Whether the item along the path is there and enabled, as a person sees it with its menu open;
// the menus are closed again.
inline bool menuPathEnabled(QWidget* window, const QStringList& path) {
  QAction* item = openMenuPath(window, path);
  const bool enabled = item && item->isEnabled();
  closeOpenMenus();
  return enabled;
}

// Clicks the item of the open menu, as a person does: the menus close, then the item acts.
// Answers whether the click chose it (a click on a disabled item leaves the menus open; they are
// closed then). What the item does runs inside the click, so a modal dialog it opens must be
// answered by a step scheduled beforehand.
inline bool clickMenuItem(QMenu* menu, QAction* item) {
  QPointer<QMenu> open(menu);
  if (!open || !item || item->menu()) {
    closeOpenMenus();
    return false;
  }
  QTest::mouseClick(open, Qt::LeftButton, {}, open->actionGeometry(item).center());
  if (open && open->isVisible()) {
    closeOpenMenus();
    return false;
  }
  return true;
}

// Chooses the item along the path as a person does: the menus open, the item is clicked when it
// is enabled; a disabled or missing item leaves the menus closed and nothing done. Answers
// whether the item was chosen.
inline bool chooseMenuPath(QWidget* window, const QStringList& path) {
  QMenu* menu = nullptr;
  QAction* item = openMenuPath(window, path, &menu);
  if (!item || !item->isEnabled()) {
    closeOpenMenus();
    return false;
  }
  return clickMenuItem(menu, item);
}

}  // namespace zvtest
