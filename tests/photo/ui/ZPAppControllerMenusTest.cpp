#include "KXAboutController.h"
#include "KXActionHandler.h"
#include "KXAppUpdater.h"
#include "KXKernel.h"
#include "KXNewsUpdater.h"
#include "KXPictureCollection.h"
#include "ZPEffectSets.h"
#include "ZPFolder.h"
#include "ZPImageView.h"
#include "ZPOutlineView.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTest>

#include <functional>

namespace {

using namespace zpuitest;

class ZPAppMenusTest : public TripsLibraryTest {
 protected:
  // The Trips window, active, showing Rome with a photo of a file on disk appended and selected.
  ZPWindowController* openRomeWithAPhotoSelected() {
    ZPWindowController* wc = openTripsWindow();
    auto* rome = wc ? static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Rome"))) : nullptr;
    if (!rome) return nullptr;
    appendPhotoOfFile(wc->library(), rome,
                      writeSolidJpeg(home.file(QStringLiteral("p/a.jpg")), QSize(640, 480), Qt::darkGreen));
    wc->resetList(rome);
    wc->thumbnailView()->selectIndexes({0});
    settle(50);
    controller->orderFront(wc->window());
    return QTest::qWaitForWindowActive(wc->window()->window()) ? wc : nullptr;
  }
};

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

// The library window's whole menu bar as a person sees it: every menu and submenu, each item's
// title, shortcuts and command name, its check mark and enabling as built and again once its
// menu is opened (after "|"). A command placed in another menu, group or order, or shown with
// another title, shortcut, separator or state, changes this tree.
//
// One line per item, two spaces per level: "---" is a separator, "[…]" the shortcuts, "#" the
// command name, ">" a submenu; "checkable", "checked" and "off" (disabled) as the item shows them.
// A "+" in the first column marks an item of the advanced mode only.
constexpr const char* kMenuBar = R"(&File >
  New Library… [Ctrl+N]
  Open Library… [Ctrl+O]
  Open Recent >
  Open Built-in Library
  ---
  Add Files… [Ctrl+Shift+I] #addFiles:
  Add Folder… #addFolder:
  ---
  Close [Ctrl+W]
  Save [Ctrl+S] | off
  Save As… [Ctrl+Shift+S]
  ---
  Save Photo As… [Ctrl+Alt+S] #saveImageAs: | off
  E-mail Photos… #emailPhotos: | off
  Page Setup… [Ctrl+Shift+P] #pageSetup:
  Print Folder… #printFolder: | off
  Print Selected… [Ctrl+P] #printSelected: | off
  ---
  Clear Caches
  ---
  Preferences… [Ctrl+,]
  ---
  Quit [Ctrl+Q]
&Edit >
  Undo [Ctrl+Z] #undoEdit: | off
  Redo [Ctrl+Shift+Z] #redoEdit: | off
  ---
  Select All [Ctrl+A] #selectAll: | off
  Delete #delete: | off
  ---
  Cut [Ctrl+X] #cut: | off
  Copy [Ctrl+C] #copy: | off
  Paste [Ctrl+V] #paste: | off
  ---
  Find… [Ctrl+F] #find:
  Find Next [Ctrl+G] #findNext: | off
  ---
  Select Marked #selectMarked: | off
  Select Unmarked #selectMarked: | off
  Select Uncropped #selectUncropped: | off
  Show Selection [Ctrl+L] #showSelection: | off
&Photos >
  Rename Files… #renameFiles: | off
  Adjust Dates… #adjustDate: | off
  Date Series… #incrementDate: | off
  Add Keyword… #addKeyword: | off
  Keywords… #manageKeywords:
  ---
  Mark [Ctrl+K] #toggleMark: | off
  Next Photo [Ctrl+Right] #nextPhoto: | off
  Previous Photo [Ctrl+Left] #previousPhoto: | off
  ---
  Crop [Ctrl+R] #crop: | off
  Clear Crop #clearCrop: | off
  Crop Size >
    Free #setCropSize: | checkable checked
    2 × 3.5 #setCropSize: | checkable
    3.5 × 4 #setCropSize: | checkable
    4 × 6 #setCropSize: | checkable
    5 × 7 #setCropSize: | checkable
    8 × 10 #setCropSize: | checkable
    11 × 14 #setCropSize: | checkable
  ---
  Preview Selection #previewSelection: | off
  Preview Folder #previewFolder: | off
  Show in File Manager [Ctrl+Shift+R] #reveal: | off
  Move to Trash [Ctrl+Backspace] #trash: | off
F&older >
  New Folder [Ctrl+Shift+N] #newFolder:
  New Group #newGroup:
  ---
  Copy to New Folder #extractFolder: | off
  Move to New Folder #extractFolder: | off
  ---
  Sort >
    By Date #sortFolder: | off
    By Name #sortFolder: | off
    Shuffle #sortFolder: | off
  ---
  Find Orphans… #findOrphans:
+ Find Duplicates… #findDuplicates:
&View >
  Under Thumbnails off
  Captions checkable | checkable checked
  Dates checkable | checkable checked
  File Names checkable | checkable checked
  ---
  Back [Ctrl+[] | off
  Forward [Ctrl+]] | off
  ---
  Show Detail #toggleDetail: | checkable
  ---
  Columns >
    1 #setColumnCount:
    2 #setColumnCount:
    3 #setColumnCount:
    4 #setColumnCount:
    5 #setColumnCount:
    6 #setColumnCount:
Effe&cts >
  Manage Effect Sets…
  ---
  Bright [F1] #applyEffectSet: | off
  Old Times [F2] #applyEffectSet: | off
&Window >
  Next Window [Ctrl+`] #nextWindow:
  ---
  Show Previous Tab [Ctrl+PgUp] | off
  Show Next Tab [Ctrl+PgDown] | off
  Move Tab to New Window | off
  Merge All Windows | off
&Help >
  Zarvo Photo Help [Ctrl+?]
  ---
  Visit Website #visitWebsite:
  Donations… #donations:
  ---
  Contact Zarvosoft… #contactZarvosoft:
  Report a Problem… #contactZarvosoft:
  Email Logs… #emailLogs:
  Copy Logs #copyLogs:
  ---
  Check for Updates… #checkUpdates:
  Check for News… #checkNewsUpdates:
  ---
  About Zarvo Photo #showAbout:
)";

// The item as a line of kMenuBar, without its indentation and state.
QString describeItem(const QAction* item) {
  if (item->isSeparator()) return QStringLiteral("---");
  QStringList parts{item->text()};
  QStringList keys;
  for (const QKeySequence& sequence : item->shortcuts()) keys << sequence.toString(QKeySequence::PortableText);
  if (!keys.isEmpty()) parts << QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
  if (!item->objectName().isEmpty()) parts << QLatin1Char('#') + item->objectName();
  if (item->menu()) parts << QStringLiteral(">");
  return parts.join(QLatin1Char(' '));
}

// The item's check mark and enabling, as kMenuBar writes them.
QString itemState(const QAction* item) {
  QStringList state;
  if (item->isCheckable()) state << QStringLiteral("checkable");
  if (item->isChecked()) state << QStringLiteral("checked");
  if (!item->isEnabled()) state << QStringLiteral("off");
  return state.join(QLatin1Char(' '));
}

// One item of a menu: its indentation, description and state.
struct MenuLine {
  QString indent, item, state;
};

// The menu's items; `open`: each menu is opened as a person opens it (aboutToShow, its submenus
// in turn, then aboutToHide) and its items are described while it is open.
void describeMenu(QMenu* menu, int depth, bool open, QList<MenuLine>& lines) {
  if (open) Q_EMIT menu->aboutToShow();
  for (QAction* item : menu->actions()) {
    lines.append({QString(depth * 2, QLatin1Char(' ')), describeItem(item), itemState(item)});
    // The recent libraries are the desktop's list, not the menus' layout.
    if (item->menu() && !(open && item->text() == QLatin1String("Open Recent")))
      describeMenu(item->menu(), depth + 1, open, lines);
  }
  if (open) Q_EMIT menu->aboutToHide();
}

// Each line as built, then after "|" what the open menu shows where that differs: the item's
// state ("on" for none), after its title when a rule changed that.
QString describeMenuBar(ZPWindowController* wc) {
  QList<MenuLine> built, opened;
  for (QAction* menu : wc->window()->menuBar()->actions()) {
    built.append({QString(), describeItem(menu), QString()});
    opened.append(built.last());
    describeMenu(menu->menu(), 1, false, built);
    describeMenu(menu->menu(), 1, true, opened);
  }
  QString text;
  for (qsizetype i = 0; i < built.size(); ++i) {
    const MenuLine& line = built.at(i);
    const MenuLine open = opened.value(i);
    text += line.indent + line.item;
    if (!line.state.isEmpty()) text += QLatin1Char(' ') + line.state;
    if (open.item != line.item)
      text += QStringLiteral(" | ") + open.item + (open.state.isEmpty() ? QString() : QLatin1Char(' ') + open.state);
    else if (open.state != line.state)
      text += QStringLiteral(" | ") + (open.state.isEmpty() ? QStringLiteral("on") : open.state);
    text += QLatin1Char('\n');
  }
  return text;
}

class ZPMenuBarTest : public TripsLibraryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ZPMenuBarTest, TheLibraryWindowsMenusAreLaidOutAsWrittenHere) {
  // Paste's state below is the one of an empty clipboard, whatever an earlier test of this
  // process copied.
  QGuiApplication::clipboard()->clear();
  const bool advanced = g_advancedUser;
  const QMap<QString, ZPEffectChain> sets = ZPEffectSets::shared().sets();
  g_advancedUser = GetParam();
  ZPWindowController* wc = openTripsWindow();
  g_advancedUser = advanced;
  ASSERT_NE(wc, nullptr);
  // The Effects menu ends with the effect sets.
  ZPEffectSets::shared().sets()[QStringLiteral("Old Times")] = {};
  ZPEffectSets::shared().sets()[QStringLiteral("Bright")] = {};
  controller->effectSetsChanged();

  QStringList expected;
  for (const QString& line : QString::fromUtf8(kMenuBar).split(QLatin1Char('\n'))) {
    if (!line.startsWith(QLatin1Char('+')))
      expected << line;
    else if (GetParam())
      expected << QLatin1Char(' ') + line.mid(1);
  }
  EXPECT_EQ(describeMenuBar(wc).toStdString(), expected.join(QLatin1Char('\n')).toStdString());

  ZPEffectSets::shared().sets() = sets;
  controller->effectSetsChanged();
}

INSTANTIATE_TEST_SUITE_P(NormalAndAdvanced, ZPMenuBarTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Advanced" : "Normal"; });

// A command whose item is enabled works by its key wherever the focus is in the library window:
// right after a crop size is chosen from the Photos menu (which starts a crop), the menu offers
// Cancel Crop and Ctrl+R ends the crop, with the focus in the navigator or in the grid alike,
// and with one photo selected or several (a library reopens with its whole folder selected; the
// crop runs on the photo shown).
TEST_F(ZPAppMenusTest, CropsKeyWorksRightAfterACropSizeIsChosenWhereverTheFocusIs) {
  ZPWindowController* wc = openTripsWindow();
  ASSERT_NE(wc, nullptr);
  auto* rome = static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Rome")));
  ASSERT_NE(rome, nullptr);
  for (const char* name : {"a.jpg", "b.jpg"})
    appendPhotoOfFile(
        wc->library(), rome,
        writeSolidJpeg(home.file(QStringLiteral("p/") + QLatin1String(name)), QSize(640, 480), Qt::darkGreen));
  const qint64 savedCropSize = ZPAppSettings::cropSize();
  wc->resetList(rome);
  controller->orderFront(wc->window());
  ASSERT_TRUE(QTest::qWaitForWindowActive(wc->window()->window()));

  const std::pair<const char*, KXPictureCollection::IndexSet> selections[] = {{"one photo", {0}},
                                                                              {"two photos", {0, 1}}};
  const std::pair<const char*, QWidget*> places[] = {{"navigator", wc->outline()}, {"grid", wc->thumbnailView()}};
  for (const auto& [selected, indexes] : selections) {
    SCOPED_TRACE(selected);
    wc->thumbnailView()->selectIndexes(indexes);
    settle(50);
    for (const auto& [name, place] : places) {
      SCOPED_TRACE(name);
      place->setFocus(Qt::MouseFocusReason);
      settle(20);
      // Photos > Crop Size > 4 × 6, as a person chooses it: the menus open, close, and the item runs.
      QMenu* photos = menuNamed(wc, QStringLiteral("&Photos"));
      ASSERT_NE(photos, nullptr);
      Q_EMIT photos->aboutToShow();
      QAction* sizes = menuItem(photos, QStringLiteral("Crop Size"));
      ASSERT_NE(sizes, nullptr);
      Q_EMIT sizes->menu()->aboutToShow();
      QAction* size = menuItem(sizes->menu(), QStringLiteral("4 × 6"));
      ASSERT_NE(size, nullptr);
      ASSERT_TRUE(size->isEnabled());
      Q_EMIT sizes->menu()->aboutToHide();
      Q_EMIT photos->aboutToHide();
      size->trigger();
      settle(20);
      ASSERT_TRUE(wc->imageView()->isCropping());

      // The menu as it shows now: the crop can be cancelled.
      Q_EMIT photos->aboutToShow();
      QAction* cancel = menuItem(photos, QStringLiteral("Cancel Crop"));
      ASSERT_NE(cancel, nullptr);
      EXPECT_TRUE(cancel->isEnabled());
      EXPECT_EQ(cancel->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
      Q_EMIT photos->aboutToHide();

      QWidget* focus = QApplication::focusWidget();
      ASSERT_NE(focus, nullptr);
      QTest::keyClick(focus, Qt::Key_R, Qt::ControlModifier);
      settle(20);
      EXPECT_FALSE(wc->imageView()->isCropping())
          << "Ctrl+R ends the crop, with the focus in " << focus->metaObject()->className();
      wc->imageView()->cancelCrop();
    }
  }
  ZPAppSettings::setCropSize(savedCropSize);
}

// The crop commands and their rules belong to the window's picture part; the menus still ask them
// as they open. Through the real menus: Crop starts a crop, and the Photos menu opened again offers
// "Cancel Crop", which ends it; a proportion chosen from Crop Size starts a crop of it, is checked
// when its submenu opens, and makes Select Uncropped available, which selects the photo whose crop
// doesn't fit; in a locked library none of them is offered.
TEST_F(ZPAppMenusTest, CropItemsFollowTheCropAndTheLockThroughTheRealMenus) {
  const qint64 savedCropSize = ZPAppSettings::cropSize();
  ZPAppSettings::setCropSize(0);
  ZPWindowController* wc = openRomeWithAPhotoSelected();
  ASSERT_NE(wc, nullptr);
  QWidget* window = wc->window();
  const QString photos = QStringLiteral("&Photos");
  const QString edit = QStringLiteral("&Edit");
  const QString sizes = QStringLiteral("Crop Size");
  const QString fourBySix = QStringLiteral("4 × 6");

  EXPECT_FALSE(zvtest::menuPathEnabled(window, {edit, QStringLiteral("Select Uncropped")}));
  ASSERT_TRUE(zvtest::chooseMenuPath(window, {photos, QStringLiteral("Crop")}));
  settle(20);
  EXPECT_TRUE(wc->imageView()->isCropping());
  ASSERT_TRUE(zvtest::chooseMenuPath(window, {photos, QStringLiteral("Cancel Crop")}));
  settle(20);
  EXPECT_FALSE(wc->imageView()->isCropping());

  ASSERT_TRUE(zvtest::chooseMenuPath(window, {photos, sizes, fourBySix}));
  settle(20);
  EXPECT_TRUE(wc->imageView()->isCropping());
  QAction* size = zvtest::openMenuPath(window, {photos, sizes, fourBySix});
  ASSERT_NE(size, nullptr);
  EXPECT_TRUE(size->isChecked());
  zvtest::closeOpenMenus();
  wc->imageView()->cancelCrop();
  wc->thumbnailView()->selectIndexes({});
  settle(20);
  ASSERT_TRUE(zvtest::chooseMenuPath(window, {edit, QStringLiteral("Select Uncropped")}));
  settle(20);
  EXPECT_FALSE(wc->selectedIndexes().empty()) << "a photo without a crop of the proportion is selected";

  wc->library()->setLocked(true);
  EXPECT_FALSE(zvtest::menuPathEnabled(window, {photos, QStringLiteral("Crop")}));
  EXPECT_FALSE(zvtest::menuPathEnabled(window, {photos, sizes, fourBySix}));
  EXPECT_FALSE(zvtest::menuPathEnabled(window, {edit, QStringLiteral("Select Uncropped")}));
  wc->library()->setLocked(false);
  ZPAppSettings::setCropSize(savedCropSize);
}

}  // namespace
