// Saving libraries through the window's commands, as a person does it: File > Save and Save As…
// with the real chooser, the real alerts, Quit with its questions; judged by the files written.

#include "FileChooserDriver.h"
#include "KXWindowTabManager.h"
#include "KXWindowTabsFrame.h"
#include "ZPRealAlerts.h"
#include "ZPUiTestSupport.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>

namespace {

using namespace zpuitest;

// The thumbnail folder name a catalogue names ("cache"), empty when none.
QString cacheNameIn(const QString& library) {
  const QString xml = QString::fromUtf8(zvtest::readFile(library + QStringLiteral("/Photo.xml")));
  const QRegularExpressionMatch found = QRegularExpression(QStringLiteral("<cache>([^<]*)</cache>")).match(xml);
  return found.hasMatch() ? found.captured(1) : QString();
}

QByteArray catalogueOf(const QString& library) { return zvtest::readFile(library + QStringLiteral("/Photo.xml")); }
QByteArray backupOf(const QString& library) { return zvtest::readFile(library + QStringLiteral("/Photo~.xml")); }

// The Trips library and a second one, Travel, each open in a window of its own; questions and
// the file chooser come up for real.
class ZPLibrarySaveTest : public TripsLibraryTest {
 protected:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    travelPath = package(QStringLiteral("Travel"));
    writeLibrary(travelPath, {{QStringLiteral("Work"), {QStringLiteral("Office")}}});
    KXFilePanel::setResponder({});
  }

  ZPWindowController* openWindow(const QString& library) {
    controller->openLibrary(library, QString());
    settle(250);
    ZPWindowController* wc = windowControllerFor(*controller, library);
    if (wc) controller->orderFront(wc->window());
    settle(20);
    return wc;
  }

  // A change the user makes from the menus: Folder > New Folder.
  static bool makeNewFolder(ZPWindowController* wc) {
    QAction* item = menuPathItem(wc, {QStringLiteral("F&older"), QStringLiteral("New Folder")});
    if (!item) item = menuPathItem(wc, {QStringLiteral("&Folder"), QStringLiteral("New Folder")});
    if (!item || !item->isEnabled()) return false;
    item->trigger();
    settle(20);
    return true;
  }

  // Whether File > Save is enabled as the open menu shows it.
  static bool saveEnabled(ZPWindowController* wc) {
    QMenu* file = menuNamed(wc, QStringLiteral("&File"));
    Q_EMIT file->aboutToShow();
    const bool enabled = menuItem(file, QStringLiteral("Save"))->isEnabled();
    Q_EMIT file->aboutToHide();
    return enabled;
  }

  // Presses the Save shortcut in the window.
  void pressSave(ZPWindowController* wc) {
    controller->orderFront(wc->window());
    settle(20);
    QTest::keyClick(wc->window()->window(), Qt::Key_S, Qt::ControlModifier);
    settle(50);
  }

  QString travelPath;
};

// Save As onto a library that another window has open is refused in the chooser, which stays
// up for another name; the other library's catalogue is untouched, and its own next save
// writes it as usual, keeping no catalogue aside as damaged.
TEST_F(ZPLibrarySaveTest, SaveAsOntoALibraryOpenInAnotherWindowIsRefused) {
  QPointer<ZPWindowController> travel = openWindow(travelPath);
  QPointer<ZPWindowController> trips = openWindow(path);
  ASSERT_TRUE(travel && trips);
  const QByteArray travelBefore = catalogueOf(travelPath);
  RealAlerts realAlerts;

  ASSERT_TRUE(chooseMenuItem(trips, QStringLiteral("&File"), QStringLiteral("Save As…")));
  QPointer<QFileDialog> chooser = zvtest::waitForFileChooser();
  ASSERT_TRUE(chooser);
  AlertClicker ok(QStringLiteral("OK"));
  zvtest::typeIntoFileChooser(chooser, travelPath);
  ASSERT_TRUE(zvtest::waitUntil([&] { return !ok.asked.isEmpty(); }));
  EXPECT_EQ(ok.asked, QStringLiteral("Save failed. | I can't save the document to \"Travel.ZVphoto\". It is open "
                                     "in a window."));
  settle(50);
  EXPECT_TRUE(chooser && chooser->isVisible()) << "the chooser stays up for another name";
  ASSERT_TRUE(zvtest::cancelFileChooser());
  settle(50);
  EXPECT_EQ(catalogueOf(travelPath), travelBefore);
  ASSERT_TRUE(trips);
  EXPECT_EQ(trips->doc()->filePath(), path);

  ASSERT_TRUE(makeNewFolder(travel));
  pressSave(travel);
  EXPECT_FALSE(travel->doc()->isDirty());
  EXPECT_EQ(backupOf(travelPath), travelBefore);
  EXPECT_GT(catalogueOf(travelPath).count("<folder"), travelBefore.count("<folder"));
  EXPECT_FALSE(QFileInfo::exists(travelPath + QStringLiteral("/Photo (damaged).xml")));
}

// A catalogue that another program saved into the package meanwhile reads: the window's next
// save keeps it as the previous catalogue, not aside as a damaged one.
TEST_F(ZPLibrarySaveTest, ACatalogueSavedMeanwhileThatReadsBecomesTheBackup) {
  QPointer<ZPWindowController> travel = openWindow(travelPath);
  ASSERT_TRUE(travel);
  writeLibrary(travelPath, {{QStringLiteral("Saved elsewhere"), {QStringLiteral("Desk")}}});
  const QByteArray elsewhere = catalogueOf(travelPath);
  ASSERT_TRUE(elsewhere.contains("Saved elsewhere"));

  ASSERT_TRUE(makeNewFolder(travel));
  pressSave(travel);
  EXPECT_FALSE(travel->doc()->isDirty());
  EXPECT_EQ(backupOf(travelPath), elsewhere);
  EXPECT_TRUE(catalogueOf(travelPath).contains("Office"));
  EXPECT_FALSE(QFileInfo::exists(travelPath + QStringLiteral("/Photo (damaged).xml")));
}

// Save is offered only for a changed library: the shortcut on an unchanged one writes nothing,
// so the backup catalogue keeps the earlier version; after a change it saves.
TEST_F(ZPLibrarySaveTest, SaveWritesOnlyAChangedLibrary) {
  // Two saves: the backup holds the earlier catalogue.
  writeLibrary(path, {{QStringLiteral("Travel"), {QStringLiteral("Rome")}}, {QStringLiteral("Later"), {}}});
  const QByteArray earlier = backupOf(path);
  const QByteArray current = catalogueOf(path);
  ASSERT_FALSE(earlier.isEmpty());
  ASSERT_NE(earlier, current);
  QPointer<ZPWindowController> trips = openWindow(path);
  ASSERT_TRUE(trips);

  EXPECT_FALSE(saveEnabled(trips));
  pressSave(trips);
  EXPECT_EQ(backupOf(path), earlier);
  EXPECT_EQ(catalogueOf(path), current);

  // A change: Save is offered and writes it.
  ASSERT_TRUE(makeNewFolder(trips));
  EXPECT_TRUE(saveEnabled(trips));
  pressSave(trips);
  EXPECT_FALSE(trips->doc()->isDirty());
  EXPECT_EQ(backupOf(path), current);
  EXPECT_GT(catalogueOf(path).count("<folder"), current.count("<folder"));
  EXPECT_FALSE(saveEnabled(trips));
}

// A library saved under a new name gets a thumbnail folder of its own, named after where it
// went, also when that place has the original's folder and package names.
TEST_F(ZPLibrarySaveTest, SaveAsGivesTheCopyItsOwnThumbnailFolder) {
  const QString original = cacheNameIn(path);
  ASSERT_FALSE(original.isEmpty());
  const QString cacheRoot = ZPLibraryPackage::thumbnailCacheFolder();
  const struct {
    const char* name;
    QString target;
  } cases[] = {
      {"beside the original", package(QStringLiteral("Trips copy"))},
      {"same names in another folder", home.file(QStringLiteral("Elsewhere/Libraries/Trips.ZVphoto"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    closeAllWindows();
    QDir().mkpath(QFileInfo(c.target).path());
    QPointer<ZPWindowController> trips = openWindow(path);
    ASSERT_TRUE(trips);
    ASSERT_TRUE(chooseMenuItem(trips, QStringLiteral("&File"), QStringLiteral("Save As…")));
    ASSERT_TRUE(zvtest::chooseInFileChooser(c.target));
    ASSERT_TRUE(zvtest::waitUntil([&] { return QFileInfo::exists(c.target + QStringLiteral("/Photo.xml")); }));
    settle(50);
    EXPECT_EQ(cacheNameIn(path), original) << "the original is untouched";
    const QString copy = cacheNameIn(c.target);
    EXPECT_FALSE(copy.isEmpty());
    EXPECT_NE(copy.toLower(), original.toLower());
    EXPECT_TRUE(QFileInfo(QDir(cacheRoot).filePath(copy)).isDir()) << copy.toStdString();
  }
}

// Save As onto the library's own package replaces it: the library goes on with its thumbnail
// folder (its thumbnails kept), the catalogue names that folder, and no second folder is left
// in the cache that no library names.
TEST_F(ZPLibrarySaveTest, SaveAsOntoItsOwnPackageKeepsItsThumbnailFolder) {
  const QString original = cacheNameIn(path);
  ASSERT_FALSE(original.isEmpty());
  const QDir cacheRoot(ZPLibraryPackage::thumbnailCacheFolder());
  QPointer<ZPWindowController> trips = openWindow(path);
  ASSERT_TRUE(trips);
  ASSERT_TRUE(cacheRoot.exists(original));
  ASSERT_TRUE(zvtest::writeFile(cacheRoot.filePath(original + QStringLiteral("/kept.jpg")), "thumbnail"));
  const QStringList foldersBefore = cacheRoot.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  const QByteArray before = catalogueOf(path);
  ASSERT_TRUE(makeNewFolder(trips));
  RealAlerts realAlerts;
  AlertClicker replace(QStringLiteral("Replace"));

  ASSERT_TRUE(chooseMenuItem(trips, QStringLiteral("&File"), QStringLiteral("Save As…")));
  ASSERT_TRUE(zvtest::chooseInFileChooser(path));
  ASSERT_TRUE(zvtest::waitUntil([&] { return trips && !trips->doc()->isDirty(); }));
  settle(50);
  EXPECT_TRUE(replace.clicked) << replace.asked.toStdString();
  EXPECT_EQ(trips->doc()->filePath(), path);
  EXPECT_GT(catalogueOf(path).count("<folder"), before.count("<folder")) << "the library was saved";
  EXPECT_EQ(cacheNameIn(path), original);
  EXPECT_EQ(cacheRoot.entryList(QDir::Dirs | QDir::NoDotAndDotDot), foldersBefore);
  EXPECT_TRUE(cacheRoot.exists(original + QStringLiteral("/kept.jpg")));
}

// Libraries of one tab group saved (or not) from the quit questions come back as one tab group
// at the next start, as clean ones do.
TEST_F(ZPLibrarySaveTest, LibrariesAnsweredInTheQuitQuestionsKeepTheirTabGroup) {
  const struct {
    const char* name;
    QStringList answers;
  } cases[] = {
      {"both saved", {QStringLiteral("Save"), QStringLiteral("Save")}},
      {"one saved, one not", {QStringLiteral("Save"), QStringLiteral("Don't Save")}},
      {"neither saved", {QStringLiteral("Don't Save"), QStringLiteral("Don't Save")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!controller) {
      controller = std::make_unique<ZPAppController>();
      controller->applicationWillFinishLaunching();
      controller->applicationDidFinishLaunching();
      settle(250);
    }
    closeAllWindows();
    QPointer<ZPWindowController> trips = openWindow(path);
    QPointer<ZPWindowController> travel = openWindow(travelPath);
    ASSERT_TRUE(trips && travel);
    QAction* merge = menuItem(menuNamed(travel, QStringLiteral("&Window")), QStringLiteral("Merge All Windows"));
    ASSERT_NE(merge, nullptr);
    merge->trigger();
    settle(50);
    ASSERT_NE(KXWindowTabsFrame::frameOf(trips->window()), nullptr);
    ASSERT_EQ(KXWindowTabsFrame::frameOf(trips->window()), KXWindowTabsFrame::frameOf(travel->window()));
    for (ZPWindowController* wc : {trips.data(), travel.data()}) ASSERT_TRUE(makeNewFolder(wc));

    {
      RealAlerts realAlerts;
      QAction* quit = menuItem(menuNamed(travel, QStringLiteral("&File")), QStringLiteral("Quit"));
      ASSERT_NE(quit, nullptr);
      quit->trigger();
      for (const QString& answer : c.answers) {
        AlertClicker clicker(answer);
        ASSERT_TRUE(zvtest::waitUntil([&] { return clicker.clicked; })) << answer.toStdString();
        settle(20);
      }
      ASSERT_TRUE(zvtest::waitUntil([&] { return controller->hasTerminated(); }));
    }
    closeAllWindows();
    controller.reset();
    settle(20);

    // The next start.
    controller = std::make_unique<ZPAppController>();
    controller->applicationWillFinishLaunching();
    controller->applicationDidFinishLaunching();
    ASSERT_TRUE(
        zvtest::waitUntil([&] { return controller->windowForFile(path) && controller->windowForFile(travelPath); }));
    settle(250);
    KXWindowTabsFrame* frame = KXWindowTabsFrame::frameOf(controller->windowForFile(path));
    EXPECT_NE(frame, nullptr) << "reopened as tabs";
    EXPECT_EQ(KXWindowTabsFrame::frameOf(controller->windowForFile(travelPath)), frame);
  }
}

}  // namespace
