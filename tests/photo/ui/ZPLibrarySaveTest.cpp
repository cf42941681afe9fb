// Saving libraries through the window's commands, as a person does it: File > Save and Save As…
// with the real chooser, the real alerts, Quit with its questions; judged by the files written.

#include "FileChooserDriver.h"
#include "KXFileLocator.h"
#include "KXFileOps.h"
#include "KXLogger.h"
#include "KXWindowTabManager.h"
#include "KXWindowTabsFrame.h"
#include "ZPLocatorManager.h"
#include "ZPRealAlerts.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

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

  // Presses Save in a window whose library can't be saved in place, answers the alert with its
  // Save As… button and chooses the new package in the chooser; what the alert said (empty when
  // no alert or no chooser came).
  QString saveElsewhereAfterTheAlert(ZPWindowController* wc, const QString& newPackage) {
    RealAlerts realAlerts;
    AlertClicker saveAs(QStringLiteral("Save As…"));
    pressSave(wc);
    if (!zvtest::waitUntil([&] { return saveAs.clicked; }) || !zvtest::chooseInFileChooser(newPackage)) return {};
    return saveAs.asked;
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

// File > Save has one rule, whether the open menu shows the item or its shortcut chooses it: a
// changed library is saved; an unchanged one is not, nor a changed one whose files became
// locked meanwhile (its package made read-only while it was open), which stays changed and gets
// no failure alert.
TEST_F(ZPLibrarySaveTest, SaveIsOfferedAndDoneForAChangedUnlockedLibraryOnly) {
  const struct {
    const char* what;
    bool changed;
    bool locked;
  } cases[] = {
      {"changed", true, false},
      {"unchanged", false, false},
      {"changed, then locked", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    closeAllWindows();
    ::chmod(QFile::encodeName(path).constData(), 0755);
    writeLibrary(path, {{QStringLiteral("Travel"), {QStringLiteral("Rome")}}});
    const QByteArray before = catalogueOf(path);
    QPointer<ZPWindowController> trips = openWindow(path);
    ASSERT_TRUE(trips);
    if (c.changed) {
      ASSERT_TRUE(makeNewFolder(trips));
    }
    if (c.locked) {
      ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0555), 0);
      trips->doc()->setWindowTitle();  // the title shows the lock, as the window notices it
      ASSERT_TRUE(trips->doc()->isLocked());
    }
    alerts.clear();
    const bool saves = c.changed && !c.locked;
    EXPECT_EQ(saveEnabled(trips), saves);
    pressSave(trips);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QStringLiteral("; ")).toStdString();
    if (saves) {
      EXPECT_GT(catalogueOf(path).count("<folder"), before.count("<folder"));
    } else {
      EXPECT_EQ(catalogueOf(path), before);
    }
    EXPECT_EQ(trips->doc()->isDirty(), c.changed && !saves);
  }
  closeAllWindows();
  ::chmod(QFile::encodeName(path).constData(), 0755);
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

// Libraries keep no backups, so a library named "Holiday~" beside the target of a Save As is the
// user's: Save As "Holiday" leaves it as it is, also while it is open in a window of its own.
TEST_F(ZPLibrarySaveTest, SaveAsLeavesALibraryWithTheBackupNameAlone) {
  const QString tilde = package(QStringLiteral("Holiday~"));
  writeLibrary(tilde, {{QStringLiteral("Beach"), {QStringLiteral("Day 1")}}});
  const QByteArray tildeBefore = catalogueOf(tilde);
  QPointer<ZPWindowController> open = openWindow(tilde);
  QPointer<ZPWindowController> trips = openWindow(path);
  ASSERT_TRUE(open && trips);
  ASSERT_TRUE(chooseMenuItem(trips, QStringLiteral("&File"), QStringLiteral("Save As…")));
  ASSERT_TRUE(zvtest::chooseInFileChooser(package(QStringLiteral("Holiday"))));
  ASSERT_TRUE(
      zvtest::waitUntil([&] { return trips && trips->doc()->filePath() == package(QStringLiteral("Holiday")); }));
  settle(50);
  EXPECT_TRUE(catalogueOf(package(QStringLiteral("Holiday"))).contains("Rome"));
  EXPECT_EQ(catalogueOf(tilde), tildeBefore);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->doc()->filePath(), tilde);
  ASSERT_TRUE(makeNewFolder(open));
  pressSave(open);
  EXPECT_FALSE(open->doc()->isDirty());
  EXPECT_GT(catalogueOf(tilde).count("<folder"), tildeBefore.count("<folder"));
}

// Save As over a folder of someone's files, the questions answered at the keyboard: after the
// chooser's Replace (Alt+R) the program asks again, as the folder is no library. A Return there,
// pressed once too often, leaves every file in place and the library where it was; OK chosen on
// purpose puts the folder with everything in it in the Trash, where it can be got back, and
// saves the library in its place.
TEST_F(ZPLibrarySaveTest, SaveAsOverAFolderOfFilesAsksAgainAndPutsItInTheTrash) {
  QPointer<ZPWindowController> trips = openWindow(path);
  ASSERT_TRUE(trips);
  const FolderOfFiles work{home.file(QStringLiteral("Work.ZVphoto"))};
  ASSERT_TRUE(work.write());
  RealAlerts realAlerts;
  const QString asked = QStringLiteral(
      "Replace \"Work.ZVphoto\"? | \"Work.ZVphoto\" is not a photo library. If I replace it, everything in it will be "
      "moved to the Trash.");

  {
    zvtest::AlertKeyPress replace(Qt::Key_R, Qt::AltModifier);
    AfterAlert<zvtest::AlertKeyPress> second(replace,
                                             [] { return std::make_unique<zvtest::AlertKeyPress>(Qt::Key_Return); });
    ASSERT_TRUE(chooseMenuItem(trips, QStringLiteral("&File"), QStringLiteral("Save As…")));
    ASSERT_TRUE(zvtest::chooseInFileChooser(work.path));
    // Without the question the save goes on, and what it did is judged below.
    EXPECT_TRUE(zvtest::waitUntil([&] { return second.answer && second.answer->answered(); }));
    settle(50);
    EXPECT_EQ(second.answer ? second.answer->asked : QString(), asked);
    ASSERT_TRUE(trips);
    EXPECT_EQ(trips->doc()->filePath(), path);
    work.expectInPlace();
  }
  {
    zvtest::AlertKeyPress replace(Qt::Key_R, Qt::AltModifier);
    AfterAlert<AlertClicker> ok(replace, [] { return std::make_unique<AlertClicker>(QStringLiteral("OK")); });
    ASSERT_TRUE(chooseMenuItem(trips, QStringLiteral("&File"), QStringLiteral("Save As…")));
    ASSERT_TRUE(zvtest::chooseInFileChooser(work.path));
    ASSERT_TRUE(zvtest::waitUntil([&] { return trips && trips->doc()->filePath() == work.path; }));
    settle(50);
    EXPECT_EQ(ok.answer ? ok.answer->asked : QString(), asked);
    EXPECT_TRUE(catalogueOf(work.path).contains("Rome"));
    work.expectInTrash();
  }
}

// Save As over another library, the chooser's Replace answered at the keyboard (Alt+R): the
// library saved takes its place, and the library that was there, with everything set in it, goes
// to the Trash whole, under its own name and recorded as coming from its place, where the user
// can get it back. When the Trash can't take it (its folder of files is a file), the save fails
// with its alert and both libraries stay as they were.
TEST_F(ZPLibrarySaveTest, SaveAsOverAnotherLibraryPutsItInTheTrash) {
  QPointer<ZPWindowController> trips = openWindow(path);
  ASSERT_TRUE(trips);
  const QByteArray travel = catalogueOf(travelPath);
  ASSERT_TRUE(travel.contains("Office"));
  const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
  const QStringList libraries{QStringLiteral("Travel.ZVphoto"), QStringLiteral("Trips.ZVphoto")};
  const auto librariesFolder = [&] {
    return QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  };
  RealAlerts realAlerts;
  const auto saveAsOverTravel = [&](const zvtest::AlertKeyPress& replace) {
    ASSERT_TRUE(chooseMenuItem(trips, QStringLiteral("&File"), QStringLiteral("Save As…")));
    ASSERT_TRUE(zvtest::chooseInFileChooser(travelPath));
    ASSERT_TRUE(zvtest::waitUntil([&] { return replace.answered(); }));
    EXPECT_TRUE(replace.asked.startsWith(QStringLiteral("\"Travel.ZVphoto\" already exists.")))
        << replace.asked.toStdString();
  };

  {
    ASSERT_TRUE(zvtest::writeFile(trash + QStringLiteral("/files"), "in the way"));
    zvtest::AlertKeyPress replace(Qt::Key_R, Qt::AltModifier);
    AfterAlert<AlertClicker> failed(replace, [] { return std::make_unique<AlertClicker>(QStringLiteral("OK")); });
    saveAsOverTravel(replace);
    ASSERT_TRUE(zvtest::waitUntil([&] { return failed.answer && failed.answer->clicked; }));
    settle(50);
    EXPECT_TRUE(failed.answer->asked.startsWith(
        QStringLiteral("Save failed. | I can't save the document to \"Travel.ZVphoto\". ")))
        << failed.answer->asked.toStdString();
    ASSERT_TRUE(trips);
    EXPECT_EQ(trips->doc()->filePath(), path);
    EXPECT_EQ(catalogueOf(travelPath), travel);
    EXPECT_TRUE(catalogueOf(path).contains("Rome"));
    EXPECT_EQ(librariesFolder(), libraries);
    ASSERT_TRUE(QFile::remove(trash + QStringLiteral("/files")));
  }
  {
    zvtest::AlertKeyPress replace(Qt::Key_R, Qt::AltModifier);
    saveAsOverTravel(replace);
    ASSERT_TRUE(zvtest::waitUntil([&] { return trips && trips->doc()->filePath() == travelPath; }));
    settle(50);
    EXPECT_TRUE(catalogueOf(travelPath).contains("Rome"));
    EXPECT_EQ(zvtest::readFile(trash + QStringLiteral("/files/Travel.ZVphoto/Photo.xml")), travel);
    EXPECT_EQ(zvtest::trashedFrom(QStringLiteral("Travel.ZVphoto")), travelPath);
    EXPECT_EQ(librariesFolder(), libraries);
  }
}

// Save As over another library that fails once the library was written, the Trash refusing the
// library it would replace (the Trash's folder can't be made; the Trash refuses it as it is
// handed over): the alert says the Trash refused it, and the library goes on as it was before the
// save. It stays at its place, changed, its undo history there to be undone; the photo added
// afterwards gets its thumbnail in the library's own thumbnail folder, which File > Save names in
// the catalogue. After a relaunch, opening the other library (whose cleaner removes what its own
// folder holds of no photo of it) takes none of them, and both catalogues are as saved.
TEST_F(ZPLibrarySaveTest, ASaveAsTheTrashRefusesLeavesTheLibraryAsItWas) {
  const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
  const QDir cacheRoot(ZPLibraryPackage::thumbnailCacheFolder());
  const QString beach = home.file(QStringLiteral("pictures/beach.jpg"));
  ASSERT_TRUE(zvtest::writeFile(beach, zvtest::smallPicture("JPEG")));
  enum class Refusal { NoTrashFolder, AtHandOver };
  const struct {
    const char* name;
    Refusal refusal;
    const char* why;
  } cases[] = {
      {"the Trash's folder can't be made", Refusal::NoTrashFolder, "its folder can't be made."},
      {"the Trash refuses it as it is handed over", Refusal::AtHandOver, "Invalid cross-device link."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    closeAllWindows();
    QDir(path).removeRecursively();
    writeLibrary(path, {{QStringLiteral("Travel"), {QStringLiteral("Rome")}}});
    const QString tripsCache = cacheNameIn(path);
    const QString travelCache = cacheNameIn(travelPath);
    ASSERT_FALSE(tripsCache.isEmpty());
    ASSERT_FALSE(travelCache.isEmpty());
    ASSERT_NE(tripsCache, travelCache);
    const QByteArray travel = catalogueOf(travelPath);
    QPointer<ZPWindowController> trips = openWindow(path);
    ASSERT_TRUE(trips);
    const auto rome = [&] { return static_cast<ZPFolder*>(containerNamed(trips->library(), QStringLiteral("Rome"))); };
    trips->resetList(rome());
    ASSERT_TRUE(makeNewFolder(trips));
    ASSERT_TRUE(containerNamed(trips->library(), QStringLiteral("New Folder")));

    if (c.refusal == Refusal::NoTrashFolder) {
      ASSERT_TRUE(zvtest::writeFile(trash + QStringLiteral("/files"), "in the way"));
    } else {
      KXFileOps::setFaultInjectorForTesting(
          [](KXFileOps::Op op, const QString&, const QString&) { return op == KXFileOps::Op::Trash ? EXDEV : 0; });
    }
    {
      RealAlerts realAlerts;
      zvtest::AlertKeyPress replace(Qt::Key_R, Qt::AltModifier);
      AfterAlert<AlertClicker> failed(replace, [] { return std::make_unique<AlertClicker>(QStringLiteral("OK")); });
      ASSERT_TRUE(chooseMenuItem(trips, QStringLiteral("&File"), QStringLiteral("Save As…")));
      ASSERT_TRUE(zvtest::chooseInFileChooser(travelPath));
      ASSERT_TRUE(zvtest::waitUntil([&] { return failed.answer && failed.answer->clicked; }));
      settle(50);
      EXPECT_EQ(replace.asked, QStringLiteral("\"Travel.ZVphoto\" already exists. Do you want to replace it? | "
                                              "Replacing it will move it to the Trash."));
      EXPECT_EQ(failed.answer->asked.toStdString(),
                QStringLiteral("Save failed. | I can't save the document to \"Travel.ZVphoto\". The Trash refused "
                               "\"Travel.ZVphoto\": %1 I left what was there as it was.")
                    .arg(QString::fromLatin1(c.why))
                    .toStdString());
    }
    KXFileOps::setFaultInjectorForTesting({});
    QFile::remove(trash + QStringLiteral("/files"));
    ASSERT_TRUE(trips);
    EXPECT_EQ(trips->doc()->filePath(), path);
    EXPECT_EQ(catalogueOf(travelPath), travel);
    EXPECT_TRUE(trips->doc()->isDirty());
    EXPECT_TRUE(saveEnabled(trips));

    // The change before the save can still be undone, from the Edit menu.
    ASSERT_TRUE(chooseMenuItem(trips, QStringLiteral("&Edit"), QStringLiteral("Undo Add Folder")));
    settle(20);
    EXPECT_FALSE(containerNamed(trips->library(), QStringLiteral("New Folder")));

    // A photo added now gets its thumbnail in the library's own folder.
    trips->resetList(rome());
    ASSERT_TRUE(chooseMenuItem(trips, QStringLiteral("&File"), QStringLiteral("Add Files…")));
    ASSERT_TRUE(zvtest::chooseInFileChooser(beach));
    ASSERT_TRUE(zvtest::waitUntil([&] { return rome() && rome()->photos().size() == 1; }));
    const QString thumbnail = rome()->photos().front()->guid() + QStringLiteral(".jpg");
    trips->thumbnailView()->grab();  // the grid on screen asks for its thumbnail
    ASSERT_TRUE(zvtest::waitUntil([&] { return cacheRoot.exists(tripsCache + QLatin1Char('/') + thumbnail); }))
        << "not in " << tripsCache.toStdString() << "; in " << travelCache.toStdString() << ": "
        << cacheRoot.exists(travelCache + QLatin1Char('/') + thumbnail);
    EXPECT_FALSE(cacheRoot.exists(travelCache + QLatin1Char('/') + thumbnail));
    pressSave(trips);
    EXPECT_FALSE(trips->doc()->isDirty());
    EXPECT_EQ(cacheNameIn(path), tripsCache);

    // After a relaunch: the other library opens and cleans its own folder, then this one opens.
    closeAllWindows();
    ASSERT_TRUE(openWindow(travelPath));
    controller->operationQueue()->waitUntilIdle();
    closeAllWindows();
    QPointer<ZPWindowController> again = openWindow(path);
    ASSERT_TRUE(again);
    controller->operationQueue()->waitUntilIdle();
    EXPECT_TRUE(cacheRoot.exists(tripsCache + QLatin1Char('/') + thumbnail));
    EXPECT_EQ(cacheNameIn(path), tripsCache);
    EXPECT_EQ(again->library()->cacheFolder(), cacheRoot.filePath(tripsCache));
    EXPECT_EQ(catalogueOf(travelPath), travel);
  }
}

// The library's Save As panel says what its button does: "Save" while the name field names a
// library it would save over, "Open" while it names a plain folder, or a plain folder is picked in
// its list, which it then opens. Pressed over the other library, the question says that library
// goes to the Trash; Return and Escape answer it with Cancel, and the panel stays up with both
// libraries as they were.
TEST_F(ZPLibrarySaveTest, TheSavePanelsButtonSaysSaveOverALibrary) {
  const QString plain = home.file(QStringLiteral("Libraries/Plain"));
  ASSERT_TRUE(QDir().mkpath(plain));
  QPointer<ZPWindowController> trips = openWindow(path);
  ASSERT_TRUE(trips);
  const QByteArray travel = catalogueOf(travelPath);
  const QByteArray ownCatalogue = catalogueOf(path);
  RealAlerts realAlerts;
  ASSERT_TRUE(chooseMenuItem(trips, QStringLiteral("&File"), QStringLiteral("Save As…")));
  QPointer<QFileDialog> chooser = zvtest::waitForFileChooser();
  ASSERT_TRUE(chooser);
  const auto buttonText = [&] {
    const QPushButton* button = zvtest::fileChooserAcceptButton(chooser);
    return button ? button->text().remove(QLatin1Char('&')) : QString();
  };
  const struct {
    QString typed;
    const char* button;
  } typed[] = {
      {QStringLiteral("Travel.ZVphoto"), "Save"}, {QStringLiteral("Plain"), "Open"},
      {QStringLiteral("Holiday"), "Save"},        {travelPath, "Save"},
      {QStringLiteral("Trips.ZVphoto"), "Save"},
  };
  for (const auto& c : typed) {
    SCOPED_TRACE(c.typed.toStdString());
    zvtest::typeIntoFileChooser(chooser, c.typed, Qt::Key_End);
    EXPECT_EQ(buttonText(), QString::fromLatin1(c.button));
  }

  // A plain folder picked in the list while the name field names a library: the panel opens it.
  zvtest::typeIntoFileChooser(chooser, QStringLiteral("Travel.ZVphoto"), Qt::Key_End);
  auto* list = chooser->findChild<QAbstractItemView*>(QStringLiteral("listView"));
  auto* model = list ? qobject_cast<QFileSystemModel*>(list->model()) : nullptr;
  ASSERT_TRUE(list && model);
  const QModelIndex folder = model->index(plain);
  ASSERT_TRUE(zvtest::waitUntil([&] { return !list->visualRect(folder).isEmpty(); }));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(folder).center());
  EXPECT_EQ(buttonText(), QStringLiteral("Open"));
  QTest::mouseClick(zvtest::fileChooserAcceptButton(chooser), Qt::LeftButton);
  ASSERT_TRUE(zvtest::waitUntil([&] { return chooser && chooser->directory().absolutePath() == plain; }));
  EXPECT_TRUE(chooser->isVisible());

  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
    zvtest::AlertKeyPress press(key);
    zvtest::typeIntoFileChooser(chooser, travelPath, Qt::Key_End);
    EXPECT_EQ(buttonText(), QStringLiteral("Save"));
    zvtest::typeIntoFileChooser(chooser, travelPath);
    ASSERT_TRUE(zvtest::waitUntil([&] { return press.answered(); }));
    EXPECT_FALSE(press.stuck);
    EXPECT_EQ(press.asked, QStringLiteral("\"Travel.ZVphoto\" already exists. Do you want to replace it? | Replacing "
                                          "it will move it to the Trash."));
    settle(50);
    ASSERT_TRUE(chooser && chooser->isVisible()) << "the panel stays up for another name";
  }
  ASSERT_TRUE(zvtest::cancelFileChooser());
  settle(50);
  ASSERT_TRUE(trips);
  EXPECT_EQ(trips->doc()->filePath(), path);
  EXPECT_EQ(catalogueOf(travelPath), travel);
  EXPECT_EQ(catalogueOf(path), ownCatalogue);
}

// The built-in library saved under a new name inside its own folder, with "Delete" answered to
// the question whether the built-in library goes: the clear-out spares the saved library (and
// the folder holding it), and a link in the built-in folder goes as a link, the folder it led to
// keeping everything in it.
TEST_F(ZPLibrarySaveTest, TheBuiltInLibrarySavedInsideItsOwnFolderOutlivesItsClearOut) {
  controller->openBuiltinLibrary();
  settle(250);
  QPointer<ZPWindowController> builtin = windowControllerFor(*controller, g_builtinLibraryPath);
  ASSERT_TRUE(builtin);
  ASSERT_TRUE(makeNewFolder(builtin));
  const QString albums = g_builtinLibraryPath + QStringLiteral("/Albums");
  ASSERT_TRUE(QDir().mkpath(albums));
  const QString pictures = home.file(QStringLiteral("Pictures"));
  ASSERT_TRUE(zvtest::writeFile(pictures + QStringLiteral("/beach.jpg"), "beach"));
  ASSERT_TRUE(QFile::link(pictures, g_builtinLibraryPath + QStringLiteral("/Pictures")));
  const QString kept = albums + QStringLiteral("/Kept.ZVphoto");

  RealAlerts realAlerts;
  AlertClicker remove(QStringLiteral("Delete"));
  ASSERT_TRUE(chooseMenuItem(builtin, QStringLiteral("&File"), QStringLiteral("Save As…")));
  ASSERT_TRUE(zvtest::chooseInFileChooser(albums + QStringLiteral("/Kept")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return builtin && builtin->doc()->filePath() == kept; }));
  settle(50);
  EXPECT_TRUE(remove.clicked) << remove.asked.toStdString();
  EXPECT_TRUE(catalogueOf(kept).contains("New Folder"));
  EXPECT_EQ(QDir(g_builtinLibraryPath).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("Albums")});
  EXPECT_EQ(zvtest::readFile(pictures + QStringLiteral("/beach.jpg")), QByteArray("beach"));

  const qsizetype folders = catalogueOf(kept).count("<folder");
  ASSERT_TRUE(makeNewFolder(builtin));
  pressSave(builtin);
  EXPECT_FALSE(builtin->doc()->isDirty());
  EXPECT_GT(catalogueOf(kept).count("<folder"), folders);
}

// Save As of the built-in library asks whether the built-in library goes once the save is done,
// which takes everything in its folder, the user's own files too, for good. Return, Enter, Escape
// and Space (a key pressed once too often after the chooser's Return) keep it; only Delete
// itself, by its mnemonic, clears the folder out.
TEST_F(ZPLibrarySaveTest, OnlyADeliberateDeleteClearsOutTheBuiltInLibraryAfterItsSaveAs) {
  RealAlerts realAlerts;
  const std::vector<zvtest::CautiousKey> cases = zvtest::cautiousKeys(Qt::Key_D, "Alt+D");
  const QString notes = g_builtinLibraryPath + QStringLiteral("/Notes/plan.txt");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.label);
    controller->openBuiltinLibrary();
    settle(250);
    QPointer<ZPWindowController> builtin = windowControllerFor(*controller, g_builtinLibraryPath);
    ASSERT_TRUE(builtin);
    ASSERT_TRUE(zvtest::writeFile(notes, "the plan"));
    ASSERT_TRUE(makeNewFolder(builtin));
    const QString saved = package(QStringLiteral("Saved%1").arg(i));
    zvtest::AlertKeyPress press(c.key, c.modifiers);
    ASSERT_TRUE(chooseMenuItem(builtin, QStringLiteral("&File"), QStringLiteral("Save As…")));
    ASSERT_TRUE(zvtest::chooseInFileChooser(saved));
    ASSERT_TRUE(zvtest::waitUntil([&] { return builtin && builtin->doc()->filePath() == saved; }));
    settle(50);
    EXPECT_TRUE(press.answered());
    EXPECT_FALSE(press.stuck) << "the key did not answer the question";
    EXPECT_EQ(press.asked, QStringLiteral("Remove built-in library after save? | The library you're saving is the "
                                          "built-in library. Do you want to delete it when the save is complete?"));
    EXPECT_TRUE(catalogueOf(saved).contains("New Folder"));
    EXPECT_EQ(zvtest::readFile(notes), c.doesIt ? QByteArray() : QByteArray("the plan"));
  }
}

// A library moved away while open, and another library put at its old path: Save follows the
// open library to its new place and leaves the other one as it was.
TEST_F(ZPLibrarySaveTest, SaveFollowsAMovedLibraryNotAnotherPutAtItsOldPath) {
  QPointer<ZPWindowController> trips = openWindow(path);
  ASSERT_TRUE(trips);
  const QString moved = home.file(QStringLiteral("Elsewhere/Trips.ZVphoto"));
  ASSERT_TRUE(QDir().mkpath(QFileInfo(moved).path()));
  ASSERT_TRUE(QDir().rename(path, moved));
  writeLibrary(path, {{QStringLiteral("Garden"), {QStringLiteral("Roses")}}});
  const QByteArray other = catalogueOf(path);
  const QStringList otherItems = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  const QByteArray before = catalogueOf(moved);

  ASSERT_TRUE(makeNewFolder(trips));
  pressSave(trips);
  EXPECT_FALSE(trips->doc()->isDirty());
  EXPECT_EQ(catalogueOf(path), other);
  EXPECT_EQ(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), otherItems);
  EXPECT_GT(catalogueOf(moved).count("<folder"), before.count("<folder"));
  EXPECT_TRUE(catalogueOf(moved).contains("New Folder"));
  EXPECT_EQ(trips->doc()->filePath(), moved);
}

namespace {
// The library windows open now.
int openLibraryWindowCount() {
  int count = 0;
  for (QWidget* window : QApplication::topLevelWidgets())
    for (QWidget* page : KXWindowTabManager::documentWindowsIn(window))
      if (qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(page)) && page->isVisible()) ++count;
  return count;
}

// The log as written so far.
QString savedLogText() {
  KXLogger::sharedInstance().shutDown();
  return QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()));
}
}  // namespace

// A library reached through a bind mount of its folder (same device and inode, another real
// path) is the library already open: File > Open brings its window forward, no second window.
TEST_F(ZPLibrarySaveTest, ALibraryThroughABindMountIsTheOpenOne) {
  const QString mountPoint = home.file(QStringLiteral("bound"));
  ASSERT_TRUE(QDir().mkpath(mountPoint));
  const QString libraries = QFileInfo(path).path();
  if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), libraries, mountPoint}) != 0)
    GTEST_SKIP() << "mount --bind is refused here";
  struct Unmount {
    QString point;
    ~Unmount() { QProcess::execute(QStringLiteral("umount"), {point}); }
  } unmount{mountPoint};
  const QString bound = mountPoint + QStringLiteral("/Trips.ZVphoto");
  ASSERT_NE(QFileInfo(bound).canonicalFilePath(), QFileInfo(path).canonicalFilePath());

  QPointer<ZPWindowController> trips = openWindow(path);
  QPointer<ZPWindowController> travel = openWindow(travelPath);
  ASSERT_TRUE(trips && travel);
  ASSERT_EQ(openLibraryWindowCount(), 2);
  auto chosen = zvtest::chooseInNextFileChooser(bound);
  ASSERT_TRUE(chooseMenuItem(travel, QStringLiteral("&File"), QStringLiteral("Open Library…")));
  EXPECT_TRUE(*chosen);
  ASSERT_TRUE(
      zvtest::waitUntil([&] { return trips && controller->orderedDocumentWindows().value(0) == trips->window(); }));
  settle(100);
  EXPECT_EQ(openLibraryWindowCount(), 2);
  EXPECT_EQ(trips->doc()->filePath(), path);
}

// A library renamed (as in the file manager) while open follows its package: Save writes the
// catalogue where it is now and makes nothing at the old place; opening it at its new path
// brings its window forward.
TEST_F(ZPLibrarySaveTest, ALibraryMovedWhileOpenIsSavedWhereItIsNow) {
  QPointer<ZPWindowController> trips = openWindow(path);
  QPointer<ZPWindowController> travel = openWindow(travelPath);
  ASSERT_TRUE(trips && travel);
  const QString moved = home.file(QStringLiteral("Elsewhere/Trips 2024.ZVphoto"));
  ASSERT_TRUE(QDir().mkpath(QFileInfo(moved).path()));
  ASSERT_TRUE(QDir().rename(path, moved));
  const QByteArray before = catalogueOf(moved);

  ASSERT_TRUE(makeNewFolder(trips));
  pressSave(trips);
  EXPECT_FALSE(trips->doc()->isDirty());
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_EQ(backupOf(moved), before);
  EXPECT_GT(catalogueOf(moved).count("<folder"), before.count("<folder"));
  EXPECT_EQ(trips->doc()->filePath(), moved);
  EXPECT_EQ(trips->window()->windowTitle().remove(QStringLiteral("[*]")), QStringLiteral("Trips 2024"));

  auto chosen = zvtest::chooseInNextFileChooser(moved);
  ASSERT_TRUE(chooseMenuItem(travel, QStringLiteral("&File"), QStringLiteral("Open Library…")));
  EXPECT_TRUE(*chosen);
  ASSERT_TRUE(
      zvtest::waitUntil([&] { return trips && controller->orderedDocumentWindows().value(0) == trips->window(); }));
  settle(100);
  EXPECT_EQ(openLibraryWindowCount(), 2);
}

// A library removed while open can't be saved in place: the alert says it was moved or removed
// (not "A new file already exists, or an old file doesn't exist"), offers Save As, which
// saves it where the user chooses; nothing is made at the old place, and the failure is logged
// with the path.
TEST_F(ZPLibrarySaveTest, ALibraryRemovedWhileOpenOffersSaveAs) {
  KXLogger::sharedInstance().shutDown();  // the next entry opens the log in this test's home
  QPointer<ZPWindowController> trips = openWindow(path);
  ASSERT_TRUE(trips);
  ASSERT_TRUE(makeNewFolder(trips));
  ASSERT_TRUE(QDir(path).removeRecursively());
  const QString rescued = package(QStringLiteral("Rescued"));
  EXPECT_EQ(saveElsewhereAfterTheAlert(trips, rescued),
            QStringLiteral("Save failed. | I can't save \"Trips.ZVphoto\". The library was moved or "
                           "removed since it was opened; use Save As to save it somewhere else."));
  ASSERT_TRUE(zvtest::waitUntil([&] { return QFileInfo::exists(rescued + QStringLiteral("/Photo.xml")); }));
  settle(50);
  EXPECT_TRUE(catalogueOf(rescued).contains("New Folder"));
  EXPECT_FALSE(QFileInfo::exists(path));
  ASSERT_TRUE(trips);
  EXPECT_EQ(trips->doc()->filePath(), rescued);
  EXPECT_TRUE(savedLogText().contains(QStringLiteral("Can't save the library ") + path))
      << savedLogText().toStdString();
}

// The folder tree of a test home's trash, which must exist before anything is moved there.
QString makeTrash() {
  const QString trash =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
  QDir().mkpath(trash + QStringLiteral("/files"));
  QDir().mkpath(trash + QStringLiteral("/info"));
  return trash;
}

// Moves an item with the system's own mv, as a shell or a script does it.
bool moveWithMv(const QString& from, const QString& to) {
  QDir().mkpath(QFileInfo(to).path());
  return QProcess::execute(QStringLiteral("mv"), {from, to}) == 0 && QFileInfo::exists(to);
}

QStringList namesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A library put in the Trash while open (a file manager's Delete) counts as removed: Save shows
// the alert that offers Save As and writes nothing into the trashed package, which keeps its
// catalogue as it was; the window keeps its title and stays unsaved.
TEST_F(ZPLibrarySaveTest, ALibraryMovedToTheTrashWhileOpenCountsAsRemoved) {
  const QString trash = makeTrash();
  QPointer<ZPWindowController> trips = openWindow(path);
  ASSERT_TRUE(trips);
  ASSERT_TRUE(makeNewFolder(trips));
  const QByteArray before = catalogueOf(path);
  const QStringList namesBefore = namesIn(path);
  QString trashed;
  ASSERT_TRUE(QFile::moveToTrash(path, &trashed));
  ASSERT_TRUE(trashed.startsWith(trash + QStringLiteral("/files/"))) << trashed.toStdString();
  settle(100);

  RealAlerts realAlerts;
  AlertClicker cancel(QStringLiteral("Cancel"));
  pressSave(trips);
  ASSERT_TRUE(zvtest::waitUntil([&] { return cancel.clicked; }));
  settle(50);
  EXPECT_EQ(cancel.asked, QStringLiteral("Save failed. | I can't save \"Trips.ZVphoto\". The library was moved or "
                                         "removed since it was opened; use Save As to save it somewhere else."));
  EXPECT_EQ(catalogueOf(trashed), before);
  EXPECT_EQ(namesIn(trashed), namesBefore);
  EXPECT_FALSE(QFileInfo::exists(path)) << "nothing is made at the old place";
  ASSERT_TRUE(trips);
  EXPECT_TRUE(trips->doc()->isDirty());
  EXPECT_EQ(trips->doc()->filePath(), path);
  EXPECT_EQ(trips->window()->windowTitle().remove(QStringLiteral("[*]")), QStringLiteral("Trips"));
}

// A library moved or renamed while open is followed at once: the window's title shows the new
// name in its usual form (no extension) before any save, and the next save writes it there.
TEST_F(ZPLibrarySaveTest, AMovedLibrarysTitleFollowsAtOnce) {
  QPointer<ZPWindowController> trips = openWindow(path);
  ASSERT_TRUE(trips);
  const QString renamed = home.file(QStringLiteral("Elsewhere/Renamed.ZVphoto"));
  ASSERT_TRUE(moveWithMv(path, renamed));
  EXPECT_TRUE(zvtest::waitUntil([&] {
    return trips && trips->window()->windowTitle().remove(QStringLiteral("[*]")) == QStringLiteral("Renamed");
  })) << trips->window()->windowTitle().toStdString();
  EXPECT_EQ(trips->doc()->filePath(), renamed);

  ASSERT_TRUE(makeNewFolder(trips));
  pressSave(trips);
  EXPECT_FALSE(trips->doc()->isDirty());
  EXPECT_TRUE(catalogueOf(renamed).contains("New Folder"));
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_EQ(trips->window()->windowTitle().remove(QStringLiteral("[*]")), QStringLiteral("Renamed"));
}

// Libraries moved while open, clean or with changes saved at the question, are reopened from
// where they are now: Quit records their new paths, and the next launch opens them there.
TEST_F(ZPLibrarySaveTest, QuitRecordsWhereAMovedLibraryIsNow) {
  QPointer<ZPWindowController> trips = openWindow(path);
  QPointer<ZPWindowController> travel = openWindow(travelPath);
  ASSERT_TRUE(trips && travel);
  ASSERT_TRUE(makeNewFolder(travel));
  const QString tripsNow = home.file(QStringLiteral("Moved/Trips Renamed.ZVphoto"));
  const QString travelNow = home.file(QStringLiteral("Moved/Travel Renamed.ZVphoto"));
  ASSERT_TRUE(moveWithMv(path, tripsNow));
  ASSERT_TRUE(moveWithMv(travelPath, travelNow));

  RealAlerts realAlerts;
  AlertClicker save(QStringLiteral("Save"));
  ASSERT_TRUE(chooseMenuItem(travel, QStringLiteral("&File"), QStringLiteral("Quit")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return controller->hasTerminated(); }, 5000));
  EXPECT_TRUE(save.clicked);
  EXPECT_TRUE(catalogueOf(travelNow).contains("New Folder"));
  QStringList recorded;
  for (const QString& archive : controller->filesToReopen())
    if (auto locator = KXFileLocator::fromArchive(archive)) recorded << locator->path();
  EXPECT_EQ(recorded, (QStringList{travelNow, tripsNow}));
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_FALSE(QFileInfo::exists(travelPath));

  // The next launch opens both where they are.
  relaunch();
  EXPECT_NE(windowControllerFor(*controller, tripsNow), nullptr);
  EXPECT_NE(windowControllerFor(*controller, travelNow), nullptr);
}

// A library whose disk went away while open (here its folder is removed, as a lazy unmount
// leaves it unreachable): Save says so and offers Save As, which saves it elsewhere; nothing is
// written into the old package's files, not even the locator store that was still open, and
// each failure logged names the path and the reason.
TEST_F(ZPLibrarySaveTest, ALibraryWhoseDiskWentAwayWritesNothingThere) {
  KXLogger::sharedInstance().shutDown();  // the next entry opens the log in this test's home
  QPointer<ZPWindowController> trips = openWindow(path);
  ASSERT_TRUE(trips);
  ASSERT_TRUE(makeNewFolder(trips));
  // A locator learnt since the last save: the store has something to write.
  ZPLocatorManager* store = trips->library()->locatorManager();
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->setArchiveForGuid(QByteArray(64, 'x'), QStringLiteral("learnt")));
  ASSERT_TRUE(store->isDirty());
  // The store's files are kept reachable under a second name, to see whether anything reaches
  // them after their folder is gone.
  const QString keptDatabase = home.file(QStringLiteral("kept/locators.database"));
  QDir().mkpath(QFileInfo(keptDatabase).path());
  ASSERT_EQ(::link(QFile::encodeName(path + QStringLiteral("/locators.database")).constData(),
                   QFile::encodeName(keptDatabase).constData()),
            0);
  const QByteArray databaseBefore = zvtest::readFile(keptDatabase);
  ASSERT_TRUE(QDir(path).removeRecursively());

  const QString rescued = package(QStringLiteral("Rescued"));
  EXPECT_TRUE(saveElsewhereAfterTheAlert(trips, rescued)
                  .startsWith(QStringLiteral("Save failed. | I can't save \"Trips.ZVphoto\".")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return QFileInfo::exists(rescued + QStringLiteral("/Photo.xml")); }));
  settle(50);
  EXPECT_TRUE(catalogueOf(rescued).contains("New Folder"));
  ASSERT_TRUE(trips);
  EXPECT_EQ(trips->doc()->filePath(), rescued);
  EXPECT_FALSE(QFileInfo::exists(path)) << "nothing is made at the old place";
  EXPECT_EQ(zvtest::readFile(keptDatabase), databaseBefore);
  // Closing the window closes the old store, which writes nothing either.
  trips->window()->close();
  settle(50);

  const QString log = savedLogText();
  EXPECT_FALSE(log.contains(QStringLiteral("A new file already exists, or an old file doesn't exist")))
      << log.toStdString();
  for (const QString& line : log.split(QLatin1Char('\n'))) {
    if (line.contains(QStringLiteral("Can't"))) {
      EXPECT_TRUE(line.contains(QLatin1Char('/'))) << "a failure line names its path: " << line.toStdString();
    }
  }
  EXPECT_EQ(zvtest::readFile(keptDatabase), databaseBefore);
  QFile::remove(keptDatabase);
}

}  // namespace

// Save As over a link in the libraries' folder, whatever it leads to (another library, a folder of
// someone's files, a file, nothing): one question, the chooser's, saying what the save does. Return
// and Escape there leave the link, what it leads to and the library as they were (the chooser is
// then cancelled); Replace (Alt+R) asks nothing more, and the library saved takes the link's place
// while what the link led to stays as it was and nothing goes to the Trash.
TEST_F(ZPLibrarySaveTest, SaveAsOverALinkAsksOneQuestionThatSaysWhatTheSaveDoes) {
  QPointer<ZPWindowController> trips = openWindow(path);
  ASSERT_TRUE(trips);
  const QString documents = home.file(QStringLiteral("Documents"));
  const FolderOfFiles thesis{documents + QStringLiteral("/Thesis")};
  ASSERT_TRUE(thesis.write());
  ASSERT_TRUE(zvtest::writeFile(documents + QStringLiteral("/letter.txt"), "dear all"));
  const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
  // Everything a link may lead to, read back: each file under Documents and Travel with its bytes.
  const auto world = [&] {
    QStringList seen;
    for (const QString& top : {documents, travelPath}) {
      QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                      QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString item = it.next();
        seen << item + QStringLiteral(": ") + QString::fromUtf8(zvtest::readFile(item));
      }
    }
    seen.sort();
    return seen;
  };
  const struct {
    const char* name;
    QString to;
  } targets[] = {
      {"a link to a library", travelPath},
      {"a link to a folder of someone's files", thesis.path},
      {"a link to a file", documents + QStringLiteral("/letter.txt")},
      {"a link that leads nowhere", documents + QStringLiteral("/Gone.ZVphoto")},
  };
  RealAlerts realAlerts;
  char letter = 'C';
  for (const auto& target : targets) {
    SCOPED_TRACE(target.name);
    const QString link = QFileInfo(path).path() + QLatin1Char('/') + QLatin1Char(letter++) + QStringLiteral(".ZVphoto");
    ASSERT_TRUE(QFile::link(target.to, link));
    const QStringList before = world();
    for (const zvtest::CautiousKey& key :
         {zvtest::cautiousKeys(Qt::Key_R, "Alt+R")[0], zvtest::cautiousKeys(Qt::Key_R, "Alt+R")[2],
          zvtest::cautiousKeys(Qt::Key_R, "Alt+R")[4]}) {
      SCOPED_TRACE(key.label);
      ASSERT_TRUE(trips);
      const QString wasAt = trips->doc()->filePath();
      zvtest::AlertKeyPress press(key.key, key.modifiers);
      AfterAlert<AlertClicker> second(press, [] { return std::make_unique<AlertClicker>(QStringLiteral("OK")); });
      ASSERT_TRUE(chooseMenuItem(trips, QStringLiteral("&File"), QStringLiteral("Save As…")));
      QPointer<QFileDialog> chooser = zvtest::waitForFileChooser();
      ASSERT_TRUE(chooser);
      zvtest::typeIntoFileChooser(chooser, link);
      ASSERT_TRUE(zvtest::waitUntil([&] { return press.answered(); }));
      EXPECT_FALSE(press.stuck);
      EXPECT_EQ(press.asked, QStringLiteral("\"%1\" already exists. Do you want to replace it? | Replacing it will "
                                            "remove the link; what it leads to stays as it is.")
                                 .arg(QFileInfo(link).fileName()));
      if (key.doesIt) {
        ASSERT_TRUE(zvtest::waitUntil([&] { return trips && trips->doc()->filePath() == link; }));
        settle(50);
        EXPECT_FALSE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(catalogueOf(link).contains("Rome"));
      } else {
        ASSERT_TRUE(zvtest::cancelFileChooser());
        settle(50);
        ASSERT_TRUE(trips);
        EXPECT_EQ(trips->doc()->filePath(), wasAt);
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), target.to);
      }
      EXPECT_TRUE(!second.answer || second.answer->asked.isEmpty()) << second.answer->asked.toStdString();
      EXPECT_EQ(world(), before);
      EXPECT_TRUE(QDir(trash + QStringLiteral("/files")).isEmpty());
    }
  }
}

// Save As over what is at the name when the disk is full: the save fails with its alert, and what
// was there stays as it was until a saved library could take its place. A link still leads where
// it did, a folder of someone's files or another library keeps everything in it, a file keeps its
// bytes; nothing goes to the Trash, and the library stays where it was.
TEST_F(ZPLibrarySaveTest, SaveAsOnAFullDiskLeavesWhatIsAtTheNameAsItWas) {
  QPointer<ZPWindowController> trips = openWindow(path);
  ASSERT_TRUE(trips);
  const QString folder = QFileInfo(path).path();
  const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
  const QByteArray travel = catalogueOf(travelPath);
  const FolderOfFiles work{folder + QStringLiteral("/Work.ZVphoto")};
  ASSERT_TRUE(work.write());
  ASSERT_TRUE(zvtest::writeFile(folder + QStringLiteral("/Notes.ZVphoto"), "my notes"));
  ASSERT_TRUE(QFile::link(travelPath, folder + QStringLiteral("/ToTravel.ZVphoto")));
  ASSERT_TRUE(QFile::link(home.file(QStringLiteral("Gone.ZVphoto")), folder + QStringLiteral("/Nowhere.ZVphoto")));
  // Everything at the libraries' folder, each item with what it is and holds.
  const auto world = [&] {
    QStringList seen;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QFileInfo item(it.next());
      seen << item.filePath() + (item.isSymLink()
                                     ? QStringLiteral(" -> ") + item.symLinkTarget()
                                     : QStringLiteral(": ") + QString::fromUtf8(zvtest::readFile(item.filePath())));
    }
    seen.sort();
    return seen;
  };
  const QStringList before = world();
  // The chooser's Replace, the question about something that is not a library, and the failure's
  // alert, each answered by its button.
  alertAnswer = [](const KXAlertRequest& r) {
    const qsizetype at =
        std::max(r.buttonStrings.indexOf(QStringLiteral("Replace")), r.buttonStrings.indexOf(QStringLiteral("OK")));
    return int(std::max<qsizetype>(at, 0));
  };
  KXFileOps::setDiskSpaceForTesting([](const QString&) { return qint64(0); });
  const struct {
    const char* what;
    const char* name;
  } cases[] = {{"a link to another library", "ToTravel.ZVphoto"},
               {"a link that leads nowhere", "Nowhere.ZVphoto"},
               {"a folder of someone's files", "Work.ZVphoto"},
               {"another library", "Travel.ZVphoto"},
               {"a file", "Notes.ZVphoto"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    alerts.clear();
    ASSERT_TRUE(chooseMenuItem(trips, QStringLiteral("&File"), QStringLiteral("Save As…")));
    ASSERT_TRUE(zvtest::chooseInFileChooser(folder + QLatin1Char('/') + QLatin1String(c.name)));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !alerts.isEmpty() && alerts.back().startsWith("Save failed."); }))
        << alerts.join(QStringLiteral("\n")).toStdString();
    settle(50);
    ASSERT_TRUE(trips);
    EXPECT_EQ(trips->doc()->filePath(), path);
    EXPECT_EQ(world(), before);
    EXPECT_EQ(catalogueOf(travelPath), travel);
    EXPECT_TRUE(QDir(trash + QStringLiteral("/files")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  }
  KXFileOps::setDiskSpaceForTesting({});
}

// Save As into a folder the library can't be written to (its folder refusing it, its disk full):
// the alert ends its reason with a full stop, and the library stays where it was with nothing
// written at the name chosen.
TEST_F(ZPLibrarySaveTest, ASaveAsThatCantWriteEndsItsReasonWithAFullStop) {
  QPointer<ZPWindowController> trips = openWindow(path);
  ASSERT_TRUE(trips);
  const QString folder = home.file(QStringLiteral("Shared"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString target = folder + QStringLiteral("/Work.ZVphoto");
  const struct {
    const char* what;
    int systemError;
    QString reason;
  } cases[] = {
      {"a folder that can't be written", EACCES,
       QStringLiteral("You don't have permission to access the file or the folder it's in.")},
      {"a full disk", ENOSPC, QStringLiteral("The disk is full.")},
  };
  RealAlerts realAlerts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& at, const QString&) {
      return op == KXFileOps::Op::MakeFolder && at.startsWith(folder + QLatin1Char('/')) ? c.systemError : 0;
    });
    AlertClicker failed(QStringLiteral("OK"));
    ASSERT_TRUE(chooseMenuItem(trips, QStringLiteral("&File"), QStringLiteral("Save As…")));
    ASSERT_TRUE(zvtest::chooseInFileChooser(target));
    ASSERT_TRUE(zvtest::waitUntil([&] { return failed.clicked; }));
    KXFileOps::setFaultInjectorForTesting({});
    settle(20);
    EXPECT_EQ(failed.asked,
              QStringLiteral("Save failed. | I can't save the document to \"Work.ZVphoto\". ") + c.reason);
    ASSERT_TRUE(trips);
    EXPECT_EQ(trips->doc()->filePath(), path);
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  }
}
