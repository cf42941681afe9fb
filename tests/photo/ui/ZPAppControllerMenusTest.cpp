#include "KXAboutController.h"
#include "KXActionHandler.h"
#include "KXAppUpdater.h"
#include "KXKernel.h"
#include "KXNewsUpdater.h"
#include "ZPEffectSets.h"
#include "ZPUiTestSupport.h"

#include <QAction>
#include <QDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

#include <functional>

namespace {

using namespace zpuitest;

class ZPAppMenusTest : public TripsLibraryTest {};

// The library window's Help and Window menus carry the application commands; opening a menu
// validates them (all but Visit Website wait while a modal window is up) and choosing About
// shows the photo library's own description.
TEST_F(ZPAppMenusTest, HelpAndWindowMenusRunTheApplicationCommands) {
  ZPWindowController* wc = openTripsWindow();
  ASSERT_NE(wc, nullptr);
  QMenu* help = menuNamed(wc, QStringLiteral("&Help"));
  QMenu* window = menuNamed(wc, QStringLiteral("&Window"));
  ASSERT_NE(help, nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(menuItem(window, QStringLiteral("Next Window")), nullptr);
  QAction* about = menuItem(help, QStringLiteral("About Zarvo Photo"));
  QAction* appHelp = menuItem(help, QStringLiteral("Zarvo Photo Help"));
  ASSERT_NE(appHelp, nullptr);
  EXPECT_EQ(help->actions().first(), appHelp);
  EXPECT_NE(appHelp->shortcut(), QKeySequence(Qt::Key_F1));  // F1 belongs to the effect sets
  QAction* website = menuItem(help, QStringLiteral("Visit Website"));
  ASSERT_NE(about, nullptr);
  ASSERT_NE(website, nullptr);
  EXPECT_TRUE(menuItem(help, QStringLiteral("Report a Problem…"))->property("isZVProblem").toBool());

  {
    QDialog modal;
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    settle();
    Q_EMIT help->aboutToShow();
    EXPECT_FALSE(about->isEnabled());
    EXPECT_TRUE(website->isEnabled());
    // The help opens over a modal window too, at the topic last shown (an empty topic).
    EXPECT_TRUE(appHelp->isEnabled());
    QStringList topics;
    KXDocumentAppDelegate::ProgramHooks hooks;
    hooks.openHelp = [&topics](const QString& topic) { topics << topic; };
    KXDocumentAppDelegate::setProgramHooks(hooks);
    appHelp->trigger();
    KXDocumentAppDelegate::setProgramHooks({});
    EXPECT_EQ(topics, QStringList{QString()});
  }
  settle();
  Q_EMIT help->aboutToShow();
  EXPECT_TRUE(about->isEnabled());

  about->trigger();
  KXAboutController* box = KXAboutController::openController();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->description(), controller->aboutString());
  box->window()->close();
  settle();
}

// Help's check commands open the update and news dialogs; while one is up, the commands wait.
TEST_F(ZPAppMenusTest, CheckCommandsOpenTheUpdateAndNewsDialogs) {
  ZPWindowController* wc = openTripsWindow();
  ASSERT_NE(wc, nullptr);
  QMenu* help = menuNamed(wc, QStringLiteral("&Help"));
  ASSERT_NE(help, nullptr);
  QAction* updates = menuItem(help, QStringLiteral("Check for Updates…"));
  QAction* news = menuItem(help, QStringLiteral("Check for News…"));
  ASSERT_NE(updates, nullptr);
  ASSERT_NE(news, nullptr);
  EXPECT_EQ(updates->objectName(), QStringLiteral("checkUpdates:"));
  EXPECT_EQ(news->objectName(), QStringLiteral("checkNewsUpdates:"));

  Q_EMIT help->aboutToShow();
  ASSERT_TRUE(updates->isEnabled());
  updates->trigger();
  KXAppUpdater* updater = KXAppUpdater::sharedInstance();
  ASSERT_NE(updater, nullptr);
  EXPECT_TRUE(updater->window()->isVisible());
  EXPECT_EQ(updater->currentPane(), updater->mainPane());
  settle();
  Q_EMIT help->aboutToShow();
  EXPECT_FALSE(updates->isEnabled());
  EXPECT_FALSE(news->isEnabled());
  updater->cancel();
  settle();

  Q_EMIT help->aboutToShow();
  ASSERT_TRUE(news->isEnabled());
  news->trigger();
  KXNewsUpdater* newsUpdater = KXNewsUpdater::sharedInstance();
  ASSERT_NE(newsUpdater, nullptr);
  EXPECT_TRUE(newsUpdater->window()->isVisible());
  EXPECT_EQ(newsUpdater->currentPane(), newsUpdater->mainPane());
  newsUpdater->cancel();
  settle();
  KXAppUpdater::resetSharedInstance();
  KXNewsUpdater::resetSharedInstance();
}

// Every item of the library window's menus that names a command resolves to exactly one row of
// the window's command table, or is one of the application's framework commands; every command
// of the table that has menu items is in the menus. A misspelt name on either side fails here.
TEST_F(ZPAppMenusTest, EveryMenuCommandResolvesToOneRowOfTheWindowsTable) {
  const bool advanced = g_advancedUser;
  const QMap<QString, ZPEffectChain> sets = ZPEffectSets::shared().sets();
  g_advancedUser = true;  // Find Duplicates is offered in the advanced mode only
  ZPWindowController* wc = openTripsWindow();
  g_advancedUser = advanced;
  ASSERT_NE(wc, nullptr);
  // The Effects menu lists the effect sets: at least one.
  ZPEffectSets::shared().sets()[QStringLiteral("Old Times")] = {};
  controller->effectSetsChanged();

  const QStringList table = ZPWindowController::commandNames();
  EXPECT_EQ(QSet<QString>(table.begin(), table.end()).size(), table.size()) << "one row per command";
  // Run by the framework's action handler, not by the window.
  const QStringList application = {
      QStringLiteral("nextWindow:"),       QStringLiteral("visitWebsite:"),     QStringLiteral("donations:"),
      QStringLiteral("contactZarvosoft:"), QStringLiteral("emailLogs:"),        QStringLiteral("copyLogs:"),
      QStringLiteral("checkUpdates:"),     QStringLiteral("checkNewsUpdates:"), QStringLiteral("showAbout:")};
  QSet<QString> placed;
  int items = 0;
  std::function<void(QMenu*)> walk = [&](QMenu* menu) {
    for (QAction* item : menu->actions()) {
      if (item->menu()) walk(item->menu());
      const QString name = item->objectName();
      if (name.isEmpty()) continue;
      ++items;
      const qsizetype rows = table.count(name);
      if (application.contains(name))
        EXPECT_EQ(rows, 0) << name.toStdString();
      else
        EXPECT_EQ(rows, 1) << item->text().toStdString() << " names " << name.toStdString();
      placed.insert(name);
    }
  };
  for (QAction* menu : wc->window()->menuBar()->actions())
    if (menu->menu()) walk(menu->menu());
  EXPECT_GT(items, 60);
  for (const QString& name : table)
    EXPECT_EQ(placed.contains(name), ZPWindowController::commandHasMenuItems(name)) << name.toStdString();
  // Asked for by name only: Save and the View menu's toggles are the application's own items.
  for (const char* name : {"saveDocument:", "toggleShowCaption:", "toggleShowDate:", "toggleShowFile:"}) {
    EXPECT_TRUE(table.contains(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(ZPWindowController::commandHasMenuItems(QString::fromLatin1(name))) << name;
  }
  ZPEffectSets::shared().sets() = sets;
  controller->effectSetsChanged();
}

}  // namespace
