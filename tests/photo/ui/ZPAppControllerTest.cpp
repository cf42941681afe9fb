#include "ZPAppController.h"

#include "Defaults.h"
#include "FileChooserDriver.h"
#include "KXDocumentWindow.h"
#include "KXFileLocator.h"
#include "KXLogger.h"
#include "KXPaths.h"
#include "KXRecentDocuments.h"
#include "KXWindowTabManager.h"
#include "KXXmlDecoder.h"
#include "SingleInstance.h"
#include "ZPAppSettings.h"
#include "ZPCatalogueTags.h"
#include "ZPEffectSetDialog.h"
#include "ZPEffectSets.h"
#include "ZPImageView.h"
#include "ZPPrefController.h"
#include "ZPThumbnailView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include "ZPRealAlerts.h"
#include "ZPUiTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// Records the launch's steps around the photo application's own behaviour.
class RecordingController : public ZPAppController {
 public:
  QStringList steps;
  bool settingsLoadedInInit = false;

  void preliminaryInit() override {
    steps << QStringLiteral("preliminaryInit");
    ZPAppController::preliminaryInit();
  }
  void initOnLaunch() override {
    steps << QStringLiteral("initOnLaunch");
    ZPAppController::initOnLaunch();
    settingsLoadedInInit = true;
  }
  QWidget* openFileWithTabIdentifier(const QString& path, const QString& identifier) override {
    steps << QStringLiteral("open ") + QFileInfo(path).fileName();
    return ZPAppController::openFileWithTabIdentifier(path, identifier);
  }
  QWidget* openUntitledWithTabIdentifier(const QString& identifier) override {
    steps << QStringLiteral("untitled");
    return ZPAppController::openUntitledWithTabIdentifier(identifier);
  }
  void startAutoChecks() override { steps << QStringLiteral("autoChecks"); }
  void initAfterLaunch() override { steps << QStringLiteral("initAfterLaunch"); }
  void showAppHelp() override { steps << QStringLiteral("help"); }
};

void launch(ZPAppController& controller, const QStringList& handedIn = {}) {
  controller.applicationWillFinishLaunching();
  if (!handedIn.isEmpty()) controller.applicationOpenFiles(handedIn);
  controller.applicationDidFinishLaunching();
  settle();
}

// A thumbnail's name as the program gives it: a photo GUID with ".jpg".
const char* const kThumbName = "3F2504E0-4F89-11D3-9A0C-0305E82C3301.jpg";

void setMultipleLibraries(bool on) {
  Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kMultipleLibraries), on);
}

class ZPAppControllerTest : public UiTest {
 protected:
  // A small JPEG picture, as the thumbnail maker writes them.
  QByteArray thumbnailBytes() {
    return zvtest::readFile(
        writeSolidJpeg(home.file(QStringLiteral("scratch/picture.jpg")), QSize(24, 24), Qt::darkGreen));
  }
  // Launched with several libraries on and the real file chooser, one library's window open (its
  // controller) to choose the commands from.
  ZPWindowController* launchWithRealChooser(ZPAppController& controller) {
    KXFilePanel::setResponder({});
    setMultipleLibraries(true);
    launch(controller);
    return openSmallLibrary(controller, QStringLiteral("A"));
  }
  // A library with one folder, written and opened in its window; the window's controller.
  ZPWindowController* openSmallLibrary(ZPAppController& controller, const QString& name) {
    closeAllWindows();
    const QString a = package(name);
    writeLibrary(a, {{QStringLiteral("G"), {QStringLiteral("F")}}});
    if (!controller.openFile(a, true)) return nullptr;
    settle();
    return windowControllerFor(controller, a);
  }
};

}  // namespace

TEST_F(ZPAppControllerTest, LaunchRunsItsStepsInOrderWithEverySetting) {
  setMultipleLibraries(true);
  const QString a = package(QStringLiteral("A"));
  const QString b = package(QStringLiteral("B"));
  writeLibrary(a, {{QStringLiteral("Trips"), {QStringLiteral("Rome")}}});
  writeLibrary(b, {{QStringLiteral("Family"), {QStringLiteral("2024")}}});
  Defaults& d = Defaults::standard();
  d.setValue(QStringLiteral("zvphoto.openFiles"), QStringList{KXFileLocator(a).archive(false)});
  d.setValue(QStringLiteral("zvphoto.cropSize"), 3);
  d.setValue(QStringLiteral("zvphoto.printLayout"), -1);
  d.setValue(QStringLiteral("zvphoto.saveFormat"), 2);
  d.setValue(QStringLiteral("zvphoto.saveJpeg"), 4.5);
  d.setValue(QStringLiteral("zvphoto.saveTiff"), false);
  d.setValue(QStringLiteral("zvphoto.tabOverride"), 1);

  RecordingController controller;
  launch(controller, {b});
  const QStringList expected{QStringLiteral("preliminaryInit"),
                             QStringLiteral("initOnLaunch"),
                             QStringLiteral("open A.ZVphoto"),
                             QStringLiteral("open B.ZVphoto"),
                             QStringLiteral("autoChecks"),
                             QStringLiteral("initAfterLaunch"),
                             QStringLiteral("help")};
  EXPECT_EQ(controller.steps, expected);
  EXPECT_TRUE(QFileInfo(g_builtinLibraryPath).isDir());
  EXPECT_TRUE(QFileInfo(g_thumbnailCacheFolder).isDir());
  EXPECT_EQ(ZPAppSettings::cropSize(), 3);
  EXPECT_FALSE(ZPAppSettings::cropMarks());
  EXPECT_EQ(ZPAppSettings::printLayout(), -1);
  EXPECT_EQ(ZPAppSettings::saveFormat(), 2);
  EXPECT_EQ(ZPAppSettings::saveSizeOption(), 0);
  EXPECT_DOUBLE_EQ(ZPAppSettings::saveJpeg(), 4.5);
  EXPECT_FALSE(ZPAppSettings::saveTiff());
  EXPECT_EQ(g_pasteTypes, QStringList{QStringLiteral("zvphoto.copyPhoto")});
  ASSERT_FALSE(g_fileTypes.isEmpty());
  EXPECT_EQ(g_fileTypes.first(), QStringLiteral("ZVphoto"));
  EXPECT_TRUE(g_fileTypes.contains(QStringLiteral("jpg")));
  // Both cases: cards name their files IMG_0001.JPG.
  EXPECT_TRUE(g_fileTypes.contains(QStringLiteral("JPG")));
  EXPECT_FALSE(g_fileTypes.contains(QStringLiteral("ZVPHOTO")));
  EXPECT_EQ(KXDocumentWC::saveTypes(), QStringList{QStringLiteral("ZVphoto")});
  EXPECT_EQ(KXWindowTabManager::sharedInstance().tabOverride(), 1);
  EXPECT_NE(controller.windowForFile(a), nullptr);
  EXPECT_NE(controller.windowForFile(b), nullptr);
  // Launching leaves the process-wide tag table alone: photo readers bring their own.
  EXPECT_NE(KXXmlDecoder::classKeyDecoder(), ZPCatalogueTags::keyTable());

  // Quitting writes the settings; the next launch shows no help.
  controller.terminate();
  settle();
  EXPECT_TRUE(controller.hasTerminated());
  EXPECT_EQ(ZPAppSettings::printInfo(), nullptr);  // released before the application goes
  EXPECT_TRUE(d.boolValue(QStringLiteral("zvphoto.run"), false));
  EXPECT_EQ(d.integerValue(QStringLiteral("zvphoto.saveFormat"), 0), 2);
}

TEST_F(ZPAppControllerTest, SingleLibraryModeOpensTheBuiltInLibraryWhenNothingElseOpened) {
  RecordingController controller;
  launch(controller);
  EXPECT_TRUE(controller.steps.contains(QStringLiteral("untitled")));
  auto* window = windowControllerFor(controller, g_builtinLibraryPath);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->library()->isBuiltin());
  EXPECT_EQ(window->baseWindowTitle(), QStringLiteral("Photo"));
  EXPECT_TRUE(controller.applicationShouldTerminateAfterLastWindowClosed());
  // New leads to the built-in library's window too.
  EXPECT_EQ(controller.openUntitledWithTabIdentifier(QString()), window->window());
}

TEST_F(ZPAppControllerTest, AFolderThatCantBeMadeEndsTheLaunch) {
  const QString blocker = home.file(QStringLiteral("blocked"));
  zvtest::writeFile(blocker, "a file where the data folder should be");
  qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));
  RecordingController controller;
  launch(controller);
  EXPECT_TRUE(controller.launchFailed());
  EXPECT_EQ(controller.steps, QStringList{QStringLiteral("preliminaryInit")});
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() || controller.orderedWindows().isEmpty());
}

TEST_F(ZPAppControllerTest, NewNeverDeletesSomethingThatIsNotALibraryWithoutAsking) {
  setMultipleLibraries(true);
  ZPAppController controller;
  launch(controller);
  closeAllWindows();

  // A folder with the package extension holding someone's own files.
  const QString foreign = package(QStringLiteral("Stuff"));
  zvtest::writeFile(foreign + QStringLiteral("/thesis.txt"), "years of work");
  panelAnswer = {foreign};
  alertAnswer = [](const KXAlertRequest&) { return 1; };  // Cancel
  EXPECT_EQ(controller.openUntitledWithTabIdentifier(QString()), nullptr);
  EXPECT_EQ(zvtest::readFile(foreign + QStringLiteral("/thesis.txt")), QByteArray("years of work"));
  ASSERT_FALSE(alerts.isEmpty());
  EXPECT_TRUE(alerts.last().startsWith(QStringLiteral("Replace \"Stuff.ZVphoto\"?")));

  // A name typed without the extension gets it, so a folder of that bare name is never touched.
  const QString bare = home.file(QStringLiteral("Libraries/photos.old"));
  zvtest::writeFile(bare + QStringLiteral("/keep.jpg"), "x");
  panelAnswer = {bare};
  alertAnswer = nullptr;
  QWidget* window = controller.openUntitledWithTabIdentifier(QString());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(KXDocumentWC::controllerForWindow(window)->filePath(), bare + QStringLiteral(".ZVphoto"));
  EXPECT_TRUE(QFile::exists(bare + QStringLiteral("/keep.jpg")));
  closeAllWindows();

  // An existing library is replaced by an empty one without a further question; the one that was
  // there goes to the Trash whole, where it can be got back.
  const QString old = package(QStringLiteral("Old"));
  writeLibrary(old, {{QStringLiteral("G"), {QStringLiteral("F")}}});
  alerts.clear();
  panelAnswer = {old};
  window = controller.openUntitledWithTabIdentifier(QString());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(alerts.isEmpty());
  // The package holds the new library's own catalogue: nothing of the old one is left.
  const QByteArray catalogue = zvtest::readFile(old + QStringLiteral("/Photo.xml"));
  EXPECT_TRUE(catalogue.contains("name=\"New Group\"")) << catalogue.toStdString();
  EXPECT_FALSE(catalogue.contains("name=\"F\""));
  EXPECT_FALSE(QFile::exists(old + QStringLiteral("/Photo~.xml")));
  EXPECT_TRUE(
      zvtest::readFile(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/Old.ZVphoto/Photo.xml"))
          .contains("name=\"F\""));
  EXPECT_EQ(zvtest::trashedFrom(QStringLiteral("Old.ZVphoto")), old);

  // Cancel in the panel makes nothing.
  panelAnswer.clear();
  EXPECT_EQ(controller.openUntitledWithTabIdentifier(QString()), nullptr);
}

TEST_F(ZPAppControllerTest, NewNeverReplacesALibraryThatIsOpen) {
  setMultipleLibraries(true);
  ZPAppController controller;
  launch(controller);
  closeAllWindows();

  const QString open = package(QStringLiteral("Open"));
  writeLibrary(open, {{QStringLiteral("G"), {QStringLiteral("F")}}});
  ASSERT_NE(controller.openLibrary(open, QString()), nullptr);
  const QByteArray catalogue = zvtest::readFile(open + QStringLiteral("/Photo.xml"));

  alerts.clear();
  panelAnswer = {open};
  EXPECT_EQ(controller.openUntitledWithTabIdentifier(QString()), nullptr);
  EXPECT_EQ(zvtest::readFile(open + QStringLiteral("/Photo.xml")), catalogue);
  ASSERT_FALSE(alerts.isEmpty());
  EXPECT_TRUE(alerts.last().startsWith(QStringLiteral("Can't create library."))) << alerts.last().toStdString();
  closeAllWindows();
}

// New Library… named over a link to someone's folder replaces the link, once the user agreed to
// the one question, which says so: the new library is a folder of its own at that name, and the
// folder the link led to keeps everything in it.
TEST_F(ZPAppControllerTest, NewLibraryOverALinkReplacesTheLinkNotTheFolderBehindIt) {
  ZPAppController controller;
  ZPWindowController* first = launchWithRealChooser(controller);
  ASSERT_NE(first, nullptr);
  const QString behind = home.file(QStringLiteral("Documents/Thesis"));
  ASSERT_TRUE(zvtest::writeFile(behind + QStringLiteral("/thesis.txt"), "years of work"));
  ASSERT_TRUE(zvtest::writeFile(behind + QStringLiteral("/figures/plot.png"), "plot"));
  const QString link = package(QStringLiteral("Thesis"));
  ASSERT_TRUE(QFile::link(behind, link));

  // The chooser asks whether to replace what is there, saying what replacing the link does, and
  // nothing more is asked. An alert after that (another question, "Can't create library.") is
  // answered too, and kept.
  RealAlerts realAlerts;
  AlertClicker replace(QStringLiteral("Replace"));
  std::unique_ptr<AlertClicker> after;
  QTimer next;
  QObject::connect(&next, &QTimer::timeout, [&] {
    if (replace.clicked && !after) after = std::make_unique<AlertClicker>(QStringLiteral("OK"));
  });
  next.start(5);
  auto chosen = zvtest::chooseInNextFileChooser(link);
  ASSERT_TRUE(chooseMenuItem(first, QStringLiteral("&File"), QStringLiteral("New Library…")));
  EXPECT_TRUE(*chosen);
  const bool made = zvtest::waitUntil([&] { return windowControllerFor(controller, link) != nullptr; });
  settle(50);
  EXPECT_EQ(zvtest::readFile(behind + QStringLiteral("/thesis.txt")), QByteArray("years of work"));
  EXPECT_EQ(zvtest::readFile(behind + QStringLiteral("/figures/plot.png")), QByteArray("plot"));
  EXPECT_EQ(QDir(behind).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("figures"), QStringLiteral("thesis.txt")}));
  EXPECT_TRUE(replace.clicked);
  EXPECT_EQ(replace.asked, QStringLiteral("\"Thesis.ZVphoto\" already exists. Do you want to replace it? | Replacing "
                                          "it will remove the link; what it leads to stays as it is."));
  EXPECT_TRUE(!after || after->asked.isEmpty()) << after->asked.toStdString();
  EXPECT_TRUE(made);
  EXPECT_FALSE(QFileInfo(link).isSymLink());
  EXPECT_TRUE(QFileInfo(link + QStringLiteral("/Photo.xml")).isFile());
  closeAllWindows();
}

// New Library… named over a folder of someone's files, the questions answered at the keyboard:
// the chooser's with its Replace (Alt+R), then the program's, that the folder is no library. A
// Return there, pressed once too often, leaves every file in place and makes nothing; OK chosen
// on purpose puts the folder with everything in it in the Trash, where it can be got back, and
// makes the new library in its place.
TEST_F(ZPAppControllerTest, NewLibraryOverAFolderOfFilesAsksAgainAndPutsItInTheTrash) {
  ZPAppController controller;
  ZPWindowController* first = launchWithRealChooser(controller);
  ASSERT_NE(first, nullptr);
  const FolderOfFiles work{home.file(QStringLiteral("Work.ZVphoto"))};
  ASSERT_TRUE(work.write());
  RealAlerts realAlerts;
  auto newLibrary = [&] {
    auto chosen = zvtest::chooseInNextFileChooser(work.path);
    EXPECT_TRUE(chooseMenuItem(first, QStringLiteral("&File"), QStringLiteral("New Library…")));
    return chosen;
  };

  {
    zvtest::AlertKeyPress replace(Qt::Key_R, Qt::AltModifier);
    AfterAlert<zvtest::AlertKeyPress> second(replace,
                                             [] { return std::make_unique<zvtest::AlertKeyPress>(Qt::Key_Return); });
    const auto chosen = newLibrary();
    // Without the question the command goes on, and what it did is judged below.
    EXPECT_TRUE(zvtest::waitUntil([&] { return second.answer && second.answer->answered(); }));
    settle(50);
    EXPECT_TRUE(*chosen);
    EXPECT_EQ(second.answer ? second.answer->asked : QString(),
              QStringLiteral("Replace \"Work.ZVphoto\"? | \"Work.ZVphoto\" is not a photo library. If I "
                             "replace it, everything in it will be moved to the Trash."));
    EXPECT_EQ(windowControllerFor(controller, work.path), nullptr);
    work.expectInPlace();
  }
  {
    zvtest::AlertKeyPress replace(Qt::Key_R, Qt::AltModifier);
    AfterAlert<AlertClicker> ok(replace, [] { return std::make_unique<AlertClicker>(QStringLiteral("OK")); });
    const auto chosen = newLibrary();
    ASSERT_TRUE(zvtest::waitUntil([&] { return windowControllerFor(controller, work.path) != nullptr; }));
    settle(50);
    EXPECT_TRUE(*chosen);
    EXPECT_TRUE(ok.answer && ok.answer->clicked);
    EXPECT_TRUE(QFileInfo(work.path + QStringLiteral("/Photo.xml")).isFile());
    work.expectInTrash();
  }
  closeAllWindows();
}

TEST_F(ZPAppControllerTest, AdvancedModeRecordsRecentFilesOnlyFromTheStartupVolume) {
  ZPAppController controller;
  const bool was = g_advancedUser;
  g_advancedUser = false;
  EXPECT_TRUE(controller.shouldRecordInRecents(QStringLiteral("/media/ann/USB/Trip.ZVphoto")));
  g_advancedUser = true;
  EXPECT_TRUE(controller.shouldRecordInRecents(QStringLiteral("/home/ann/Trip.ZVphoto")));
  for (const char* removable : {"/media/ann/USB/Trip.ZVphoto", "/media/USB/Trip.ZVphoto",
                                "/run/media/ann/USB/Trip.ZVphoto", "/mnt/Backup/Trip.ZVphoto"})
    EXPECT_FALSE(controller.shouldRecordInRecents(QString::fromLatin1(removable))) << removable;
  g_advancedUser = was;
}

TEST_F(ZPAppControllerTest, ClearCachesDeletesThumbnailsAndSaysSo) {
  ZPAppController controller;
  launch(controller);
  zvtest::writeFile(g_thumbnailCacheFolder + QStringLiteral("/lib+A/") + QLatin1String(kThumbName), thumbnailBytes());
  zvtest::writeFile(g_thumbnailCacheFolder + QStringLiteral("/.hidden.jpg"), "x");
  zvtest::writeFile(g_thumbnailCacheFolder + QStringLiteral("/notes.txt"), "x");
  alerts.clear();
  controller.clearCaches();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Cache cleared. | 1 item deleted. ")))
      << alerts.first().toStdString();
  EXPECT_TRUE(alerts.first().endsWith(QStringLiteral(" reclaimed.")));
  EXPECT_TRUE(QFile::exists(g_thumbnailCacheFolder + QStringLiteral("/.hidden.jpg")));
  EXPECT_TRUE(QFile::exists(g_thumbnailCacheFolder + QStringLiteral("/notes.txt")));
  alerts.clear();
  controller.clearCaches();
  EXPECT_EQ(alerts, QStringList{QStringLiteral("Cache already cleared. | Nothing needed to be deleted.")});
}

// Clear Caches removes only what the program made: thumbnails, named by a photo's GUID with
// ".jpg" and holding a JPEG picture, in the cache and in each library's folder below it. A
// picture someone keeps in the cache, and a file named as a thumbnail that holds something else,
// stay as they are.
TEST_F(ZPAppControllerTest, ClearCachesRemovesOnlyTheThumbnailsTheProgramMade) {
  ZPAppController controller;
  launch(controller);
  ZPWindowController* window = openSmallLibrary(controller, QStringLiteral("Cached"));
  ASSERT_NE(window, nullptr);
  const QByteArray picture = thumbnailBytes();
  const struct {
    const char* name;
    QByteArray bytes;
    bool removed;
  } files[] = {
      {"lib+A/3F2504E0-4F89-11D3-9A0C-0305E82C3301.jpg", picture, true},
      {"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d.jpg", picture, true},
      {"lib+A/holiday.jpg", picture, false},
      {"lib+A/IMG_0001.JPG", picture, false},
      {"3F2504E0.jpg", picture, false},
      {"lib+A/9D2504E0-4F89-11D3-9A0C-0305E82C3301.JPG", picture, false},
      {"lib+A/8C2504E0-4F89-11D3-9A0C-0305E82C3301.jpg", "my notes", false},
      {"lib+A/7B2504E0-4F89-11D3-9A0C-0305E82C3301.jpg.txt", picture, false},
  };
  for (const auto& f : files)
    ASSERT_TRUE(zvtest::writeFile(g_thumbnailCacheFolder + QLatin1Char('/') + QLatin1String(f.name), f.bytes));
  alerts.clear();
  ASSERT_TRUE(chooseMenuItem(window, QStringLiteral("&File"), QStringLiteral("Clear Caches")));
  settle();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Cache cleared. | 2 items deleted. ")))
      << alerts.first().toStdString();
  for (const auto& f : files) {
    const QString path = g_thumbnailCacheFolder + QLatin1Char('/') + QLatin1String(f.name);
    if (f.removed)
      EXPECT_FALSE(QFileInfo::exists(path)) << f.name;
    else
      EXPECT_EQ(zvtest::readFile(path), f.bytes) << f.name;
  }
  closeAllWindows();
}

// The cache may hold links (made by hand, or a cache folder linked elsewhere): Clear Caches takes
// away only the thumbnails in the cache itself, never the photos a link leads to.
TEST_F(ZPAppControllerTest, ClearCachesNeverFollowsALinkOutOfTheCache) {
  ZPAppController controller;
  launch(controller);
  ZPWindowController* window = openSmallLibrary(controller, QStringLiteral("Cached"));
  ASSERT_NE(window, nullptr);
  const QString photos = home.file(QStringLiteral("Pictures/Trip"));
  zvtest::writeFile(photos + QStringLiteral("/beach.jpg"), "photo");
  zvtest::writeFile(photos + QStringLiteral("/Day 2/sea.JPG"), "photo");
  const QString thumb = g_thumbnailCacheFolder + QStringLiteral("/lib+A/") + QLatin1String(kThumbName);
  zvtest::writeFile(thumb, thumbnailBytes());
  ASSERT_TRUE(QFile::link(photos, g_thumbnailCacheFolder + QStringLiteral("/lib+B")));
  ASSERT_TRUE(
      QFile::link(photos + QStringLiteral("/beach.jpg"), g_thumbnailCacheFolder + QStringLiteral("/lib+A/beach.jpg")));
  alerts.clear();
  ASSERT_TRUE(chooseMenuItem(window, QStringLiteral("&File"), QStringLiteral("Clear Caches")));
  settle();
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Cache cleared. | 1 item deleted. ")))
      << alerts.first().toStdString();
  EXPECT_FALSE(QFileInfo::exists(thumb));
  EXPECT_EQ(zvtest::readFile(photos + QStringLiteral("/beach.jpg")), "photo");
  EXPECT_EQ(zvtest::readFile(photos + QStringLiteral("/Day 2/sea.JPG")), "photo");
  EXPECT_TRUE(QFileInfo(g_thumbnailCacheFolder + QStringLiteral("/lib+B")).isSymLink());
  EXPECT_TRUE(QFileInfo(g_thumbnailCacheFolder + QStringLiteral("/lib+A/beach.jpg")).isSymLink());
  closeAllWindows();
}

TEST_F(ZPAppControllerTest, OpenAcceptsThePackageOrItsCatalogueAndOpensItOnce) {
  setMultipleLibraries(true);
  ZPAppController controller;
  launch(controller);
  const QString a = package(QStringLiteral("A"));
  writeLibrary(a, {{QStringLiteral("G"), {QStringLiteral("F")}}});
  panelAnswer = {a + QStringLiteral("/Photo.xml")};
  controller.openDocument();
  settle();
  ASSERT_EQ(panels.size(), 1);
  EXPECT_EQ(panels.first().message, QStringLiteral("Select one or more libraries to open"));
  ZPWindowController* window = windowControllerFor(controller, a);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->baseWindowTitle(), QStringLiteral("A"));
  controller.openFiles({a + QStringLiteral("/Photo.xml")});
  controller.openFiles({a});
  settle();
  int windows = 0;
  for (QWidget* w : controller.orderedWindows())
    if (KXDocumentWC::controllerForWindow(w) && KXDocumentWC::controllerForWindow(w)->filePath() == a) ++windows;
  EXPECT_EQ(windows, 1);

  // A library that can't be read gives its alert and no window.
  alerts.clear();
  EXPECT_EQ(controller.openLibrary(home.file(QStringLiteral("missing.ZVphoto")), QString()), nullptr);
  EXPECT_TRUE(alerts.contains(QStringLiteral("Can't open file. | The file \"missing.ZVphoto\" can't be opened.")));
}

// The library commands answered in the real chooser: New Library… (which starts in the home
// folder) makes the typed package and opens it; Save As… (starting in the library's folder)
// writes the library where typed and the window follows it; Open Library… opens the typed
// package.
TEST_F(ZPAppControllerTest, LibraryCommandsInTheRealChooser) {
  KXFilePanel::setResponder({});
  setMultipleLibraries(true);
  ZPAppController controller;
  launch(controller);
  ZPWindowController* first = openSmallLibrary(controller, QStringLiteral("A"));
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("Made"))) && QDir().mkpath(home.file(QStringLiteral("Kept"))));

  QString shownFolder;
  auto chosen = zvtest::chooseInNextFileChooser(home.file(QStringLiteral("Made/Trip")), &shownFolder);
  ASSERT_TRUE(chooseMenuItem(first, QStringLiteral("&File"), QStringLiteral("New Library…")));
  EXPECT_TRUE(*chosen);
  EXPECT_EQ(shownFolder, home.path());
  const QString made = home.file(QStringLiteral("Made/Trip.ZVphoto"));
  ASSERT_TRUE(zvtest::waitUntil([&] { return windowControllerFor(controller, made) != nullptr; }));
  ZPWindowController* trip = windowControllerFor(controller, made);
  EXPECT_TRUE(QFileInfo(made).isDir());

  ASSERT_TRUE(chooseMenuItem(trip, QStringLiteral("&File"), QStringLiteral("Save As…")));
  QPointer<QFileDialog> panel = zvtest::waitForFileChooser();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->directory().absolutePath(), home.file(QStringLiteral("Made")));
  ASSERT_TRUE(zvtest::chooseInFileChooser(home.file(QStringLiteral("Kept/Trip copy"))));
  const QString kept = home.file(QStringLiteral("Kept/Trip copy.ZVphoto"));
  ASSERT_TRUE(zvtest::waitUntil([&] { return trip->doc()->filePath() == kept; }));
  EXPECT_TRUE(QFile::exists(kept + QStringLiteral("/Photo.xml")));

  const QString b = package(QStringLiteral("B"));
  writeLibrary(b, {{QStringLiteral("Holidays"), {QStringLiteral("Alps")}}});
  chosen = zvtest::chooseInNextFileChooser(b, &shownFolder);
  ASSERT_TRUE(chooseMenuItem(trip, QStringLiteral("&File"), QStringLiteral("Open Library…")));
  EXPECT_TRUE(*chosen);
  EXPECT_EQ(shownFolder, home.path());
  ASSERT_TRUE(zvtest::waitUntil([&] { return windowControllerFor(controller, b) != nullptr; }));
  EXPECT_EQ(windowControllerFor(controller, b)->library()->groups().front()->name(), QStringLiteral("Holidays"));
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
  closeAllWindows();
}

// A library made with File > New Library… is written whole at once: its package holds a catalogue,
// its window is unchanged and closes without a question, and opened again later it is the same
// unchanged library, not an empty one asking to be saved.
TEST_F(ZPAppControllerTest, ANewLibraryIsWrittenWholeWhenMade) {
  KXFilePanel::setResponder({});
  setMultipleLibraries(true);
  ZPAppController controller;
  launch(controller);
  ZPWindowController* first = openSmallLibrary(controller, QStringLiteral("A"));
  ASSERT_NE(first, nullptr);
  auto chosen = zvtest::chooseInNextFileChooser(home.file(QStringLiteral("Fresh")));
  ASSERT_TRUE(chooseMenuItem(first, QStringLiteral("&File"), QStringLiteral("New Library…")));
  EXPECT_TRUE(*chosen);
  const QString made = home.file(QStringLiteral("Fresh.ZVphoto"));
  ASSERT_TRUE(zvtest::waitUntil([&] { return windowControllerFor(controller, made) != nullptr; }));
  ZPWindowController* fresh = windowControllerFor(controller, made);
  settle(50);
  EXPECT_TRUE(QFileInfo(made + QStringLiteral("/Photo.xml")).isFile());
  EXPECT_FALSE(fresh->doc()->isDirty());
  EXPECT_FALSE(fresh->window()->isWindowModified());

  alerts.clear();
  ASSERT_TRUE(chooseMenuItem(fresh, QStringLiteral("&File"), QStringLiteral("Close")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return windowControllerFor(controller, made) == nullptr; }));
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();

  ASSERT_TRUE(controller.openFile(made, true));
  settle();
  ZPWindowController* again = windowControllerFor(controller, made);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->doc()->isDirty());
  EXPECT_FALSE(again->window()->isWindowModified());
  ASSERT_EQ(again->library()->groups().size(), 1u);
  EXPECT_EQ(again->library()->groups().front()->name(), QStringLiteral("New Group"));
  closeAllWindows();
}

TEST_F(ZPAppControllerTest, ImageFilesJoinTheShownFolderOfTheFrontLibrary) {
  ZPAppController controller;
  // With no library window an image file opens nothing.
  controller.applicationWillFinishLaunching();
  controller.applicationDidFinishLaunching();
  closeAllWindows();
  const QString image = home.file(QStringLiteral("pic.jpg"));
  zvtest::writeFile(image, "jpeg");
  EXPECT_FALSE(controller.openFile(image, true));
  settle();
  // ...and says so rather than dropping it silently.
  EXPECT_TRUE(
      alerts.contains(QStringLiteral("Nothing was imported. | I can't import \"pic.jpg\". No photo library is open.")));

  controller.openBuiltinLibrary();
  settle();
  ZPWindowController* window = windowControllerFor(controller, g_builtinLibraryPath);
  ASSERT_NE(window, nullptr);
  window->resetList(window->library()->groups().front()->folders().front().get());
  ASSERT_NE(window->shownFolder(), nullptr);
  controller.applicationOpenFiles({image});
  ASSERT_TRUE(zvtest::waitUntil([&] { return window->shownFolder()->photos().size() == 1u; }));
  EXPECT_FALSE(window->shownFolder()->photos()[0]->isFileLost());
  EXPECT_TRUE(window->library()->isDirty());
}

// Image files named at the start ("zvphoto c.jpg a.jpg b.jpg"), or handed to the running program
// by a later start, are added in the order they were named, not in name order.
TEST_F(ZPAppControllerTest, ImageFilesAreAddedInTheOrderTheyWereNamed) {
  setMultipleLibraries(true);
  const QString library = package(QStringLiteral("Named"));
  writeLibrary(library, {{QStringLiteral("G"), {QStringLiteral("F")}}});
  Defaults::standard().setValue(QStringLiteral("zvphoto.openFiles"),
                                QStringList{KXFileLocator(library).archive(false)});
  auto picture = [&](const char* name) {
    const QString file = home.file(QStringLiteral("pics/") + QLatin1String(name));
    QDir().mkpath(QFileInfo(file).path());
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    EXPECT_TRUE(image.save(file, "JPEG"));
    return file;
  };
  // The file names of the library's photos, folder by folder.
  auto photoNames = [](ZPWindowController* wc) {
    QStringList names;
    std::function<void(const ZPFolderList&)> walk = [&](const ZPFolderList& folders) {
      for (const auto& folder : folders) {
        for (const auto& photo : folder->photos()) names << QFileInfo(photo->fileRef()->path()).fileName();
        walk(folder->folders());
      }
    };
    for (const auto& group : wc->library()->groups()) walk(group->folders());
    return names;
  };

  ZPAppController controller;
  launch(controller, {picture("c.jpg"), picture("a.jpg"), picture("b.jpg")});
  ZPWindowController* wc = windowControllerFor(controller, library);
  ASSERT_NE(wc, nullptr);
  ASSERT_TRUE(zvtest::waitUntil([&] { return photoNames(wc).size() == 3; }));
  EXPECT_EQ(photoNames(wc), (QStringList{"c.jpg", "a.jpg", "b.jpg"}));

  SingleInstance running(QStringLiteral("zvtest-named-order"));
  ASSERT_TRUE(running.claim({}));
  QObject::connect(&running, &SingleInstance::filesReceived, &controller,
                   [&controller](const QStringList& paths) { controller.acceptHandOver(paths); });
  SingleInstance later(QStringLiteral("zvtest-named-order"));
  EXPECT_FALSE(later.claim({picture("f.jpg"), picture("d.jpg"), picture("e.jpg")}));
  ASSERT_TRUE(zvtest::waitUntil([&] { return photoNames(wc).size() == 6; }));
  // The second batch goes where the selection leads; in the order it was named.
  QStringList second = photoNames(wc);
  second.removeIf([](const QString& name) { return name < QStringLiteral("d"); });
  EXPECT_EQ(second, (QStringList{"f.jpg", "d.jpg", "e.jpg"}));
}

TEST_F(ZPAppControllerTest, ALaterStartHandsItsPathsToTheRunningProgram) {
  setMultipleLibraries(true);
  ZPAppController controller;
  launch(controller);
  const QString a = package(QStringLiteral("Handed"));
  writeLibrary(a, {{QStringLiteral("G"), {QStringLiteral("F")}}});

  SingleInstance running(QStringLiteral("zvtest-handover"));
  ASSERT_TRUE(running.claim({}));
  QObject::connect(&running, &SingleInstance::filesReceived, &controller,
                   [&controller](const QStringList& paths) { controller.acceptHandOver(paths); });
  SingleInstance later(QStringLiteral("zvtest-handover"));
  EXPECT_FALSE(later.claim({a}));
  for (int i = 0; i < 100 && !controller.windowForFile(a); ++i) settle(10);
  EXPECT_NE(controller.windowForFile(a), nullptr);
}

TEST_F(ZPAppControllerTest, TurningSeveralLibrariesOffKeepsDirtyWindowsAndOpensTheBuiltInOne) {
  setMultipleLibraries(true);
  ZPAppController controller;
  launch(controller);
  closeAllWindows();
  const QString clean = package(QStringLiteral("Clean"));
  const QString dirty = package(QStringLiteral("Dirty"));
  writeLibrary(clean, {{QStringLiteral("G"), {QStringLiteral("F")}}});
  writeLibrary(dirty, {{QStringLiteral("G"), {QStringLiteral("F")}}});
  controller.openFiles({clean, dirty});
  settle();
  ASSERT_NE(windowControllerFor(controller, dirty), nullptr);
  windowControllerFor(controller, dirty)->markDirty();

  ZPPrefController* preferences = ZPPrefController::showPreferences();
  preferences->libraryCheckBox()->setChecked(false);  // what the check box does when clicked
  settle();
  EXPECT_FALSE(Defaults::standard().boolValue(QStringLiteral("multipleLibraries"), true));
  EXPECT_EQ(controller.windowForFile(clean), nullptr);
  EXPECT_NE(controller.windowForFile(dirty), nullptr);
  EXPECT_NE(controller.windowForFile(g_builtinLibraryPath), nullptr);
  preferences->close();
}

TEST_F(ZPAppControllerTest, MenusUseCtrlAndAreDisabledWhileAModalWindowRuns) {
  setMultipleLibraries(true);
  ZPAppController controller;
  launch(controller);
  closeAllWindows();
  const QString a = package(QStringLiteral("Menus"));
  writeLibrary(a, {{QStringLiteral("G"), {QStringLiteral("F")}}});
  ASSERT_TRUE(controller.openFile(a, true));
  settle();
  ZPWindowController* wc = windowControllerFor(controller, a);
  ASSERT_NE(wc, nullptr);
  QMenu* file = menuNamed(wc, QStringLiteral("&File"));
  ASSERT_NE(file, nullptr);
  auto item = [&](const QString& title) { return menuItem(file, title); };
  ASSERT_NE(item(QStringLiteral("New Library…")), nullptr);
  EXPECT_EQ(item(QStringLiteral("New Library…"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
  EXPECT_EQ(item(QStringLiteral("Open Library…"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
  EXPECT_EQ(item(QStringLiteral("Save"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
  EXPECT_EQ(item(QStringLiteral("Quit"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

  // The library just opened is among the recent documents.
  QAction* recent = item(QStringLiteral("Open Recent"));
  ASSERT_NE(recent, nullptr);
  Q_EMIT recent->menu()->aboutToShow();
  EXPECT_EQ(recent->menu()->actions().value(0)->text(), QStringLiteral("Menus"));

  QDialog modal;
  modal.setWindowModality(Qt::ApplicationModal);
  modal.show();
  settle();
  controller.validateMenu(file);
  EXPECT_FALSE(item(QStringLiteral("New Library…"))->isEnabled());
  EXPECT_FALSE(item(QStringLiteral("Clear Caches"))->isEnabled());
  EXPECT_TRUE(item(QStringLiteral("Save"))->isEnabled());
  modal.close();
  settle();
  controller.validateMenu(file);
  EXPECT_TRUE(item(QStringLiteral("New Library…"))->isEnabled());
}

// The window-tab choice can be made: its current row is selected and clicking a row changes it.
TEST_F(ZPAppControllerTest, PreferencesOfferTheWindowTabChoice) {
  KXWindowTabManager::sharedInstance().setTabOverride(2);
  ZPPrefController* preferences = ZPPrefController::showPreferences();
  QButtonGroup* matrix = preferences->tabOverrideMatrix();
  ASSERT_EQ(matrix->buttons().size(), 3);
  EXPECT_TRUE(matrix->button(2)->isChecked());
  for (QAbstractButton* row : matrix->buttons()) EXPECT_TRUE(row->isEnabled()) << row->text().toStdString();
  matrix->button(1)->click();
  EXPECT_EQ(KXWindowTabManager::sharedInstance().tabOverride(), 1);
  KXWindowTabManager::sharedInstance().setTabOverride(0);
  preferences->close();
  settle();
}

// Preferences, chosen from a library window's File menu, opens over that window wherever the
// window is, inside the screen, as the dialogs do.
TEST_F(ZPAppControllerTest, PreferencesOpenOverTheWindowTheyWereAskedFrom) {
  setMultipleLibraries(true);
  ZPAppController controller;
  launch(controller);
  closeAllWindows();
  const QString path = package(QStringLiteral("Prefs"));
  writeLibrary(path, {{QStringLiteral("G"), {QStringLiteral("F")}}});
  ASSERT_TRUE(controller.openFile(path, true));
  settle();
  ZPWindowController* wc = windowControllerFor(controller, path);
  ASSERT_NE(wc, nullptr);
  QWidget* window = wc->window()->window();
  const QRect screen = window->screen()->availableGeometry();
  window->setGeometry(screen.right() - 420, screen.bottom() - 320, 400, 300);
  window->show();
  settle();

  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Preferences…")));
  settle();
  ZPPrefController* preferences = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<ZPPrefController*>(w); found && found->isVisible()) preferences = found;
  ASSERT_NE(preferences, nullptr);
  const QRect shown = preferences->frameGeometry();
  EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height()
                                      << " in " << screen.width() << "x" << screen.height() << " window "
                                      << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
                                      << window->frameGeometry().width() << "x" << window->frameGeometry().height();
  // Over the window: its middle as near to the window's middle as the screen allows.
  EXPECT_TRUE(window->frameGeometry().intersects(shown));
  EXPECT_GT(shown.center().x(), screen.center().x());
  EXPECT_GT(shown.center().y(), screen.center().y());
  preferences->close();
  settle();
}

// The keyword pull-down: "+" as its title, then the keywords ordered without regard to case or
// to punctuation at their ends, each keeping its own title; filling it again replaces the items.
TEST(ZPKeywordPopup, KeywordsAreSortedIgnoringCaseAndOuterPunctuation) {
  QToolButton popup;
  UpdateKeyWordPopup({QStringLiteral("old"), QStringLiteral("stale")}, &popup);
  UpdateKeyWordPopup({QStringLiteral("zebra"), QStringLiteral("\"Apple pie\""), QStringLiteral("banana"),
                      QStringLiteral("#cat"), QStringLiteral("Dog!")},
                     &popup);
  EXPECT_EQ(popup.text(), QStringLiteral("+"));
  ASSERT_NE(popup.menu(), nullptr);
  QStringList titles;
  for (QAction* action : popup.menu()->actions()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("\"Apple pie\""), QStringLiteral("banana"), QStringLiteral("#cat"),
                                 QStringLiteral("Dog!"), QStringLiteral("zebra")}));
}

// The Effects menu lists the sets by name after a separator; the first fifteen get F1 to F15 and
// the sixteenth none. Deleting every set takes the separator away too.
TEST_F(ZPAppControllerTest, EffectSetMenuGivesTheFirstFifteenSetsFunctionKeys) {
  setMultipleLibraries(true);
  ZPAppController controller;
  launch(controller);
  ZPWindowController* wc = openSmallLibrary(controller, QStringLiteral("Effects"));
  ASSERT_NE(wc, nullptr);
  QMenu* effects = menuNamed(wc, QStringLiteral("Effe&cts"));
  ASSERT_NE(effects, nullptr);
  const int fixedItems = int(effects->actions().size());

  ZPEffectSets& sets = ZPEffectSets::shared();
  for (int i = 16; i >= 1; --i)
    sets.sets().insert(QStringLiteral("Set %1").arg(i, 2, 10, QLatin1Char('0')),
                       {ZPFilterEntry(QStringLiteral("CISepiaTone"))});
  controller.effectSetsChanged();
  QList<QAction*> items = effects->actions();
  ASSERT_EQ(items.size(), fixedItems + 1 + 16);
  EXPECT_TRUE(items.at(fixedItems)->isSeparator());
  for (int i = 0; i < 16; ++i) {
    QAction* item = items.at(fixedItems + 1 + i);
    EXPECT_EQ(item->text(), QStringLiteral("Set %1").arg(i + 1, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(item->shortcut(), i < 15 ? QKeySequence(Qt::Key(Qt::Key_F1 + i)) : QKeySequence()) << i;
  }

  sets.sets().clear();
  controller.effectSetsChanged();
  EXPECT_EQ(effects->actions().size(), fixedItems);
  EXPECT_FALSE(effects->actions().last()->isSeparator());
}

// Effect sets changed during a run are written at quit and come back at the next launch.
TEST_F(ZPAppControllerTest, EffectSetsWrittenAtQuitReadBackAtLaunch) {
  setMultipleLibraries(true);
  {
    ZPAppController controller;
    launch(controller);
    ZPEffectSets& sets = ZPEffectSets::shared();
    ZPFilterEntry sepia(QStringLiteral("CISepiaTone"));
    sepia.setValue(QStringLiteral("inputIntensity"), ZPFilterValue(0.75));
    sets.sets().insert(QStringLiteral("Warm"), {sepia});
    sets.setDirty(true);
    controller.terminate();
    settle();
    ASSERT_TRUE(controller.hasTerminated());
  }
  closeAllWindows();
  ZPEffectSets::shared().sets().clear();
  ZPAppController controller;
  launch(controller);
  const QMap<QString, ZPEffectChain>& sets = ZPEffectSets::shared().sets();
  ASSERT_TRUE(sets.contains(QStringLiteral("Warm")));
  const ZPEffectChain warm = sets.value(QStringLiteral("Warm"));
  ASSERT_EQ(warm.size(), 1u);
  const ZPFilterEntry& entry = warm.front();
  EXPECT_EQ(entry.filterName(), QStringLiteral("CISepiaTone"));
  ASSERT_NE(entry.value(QStringLiteral("inputIntensity")), nullptr);
  EXPECT_EQ(*entry.value(QStringLiteral("inputIntensity")), ZPFilterValue(0.75));
  controller.terminate();
  settle();
}

// Sets with odd names (a mnemonic "&", control characters, thousands of characters) show in
// the Effects menu as themselves, each item keeping its set's name, go through the settings
// unchanged, and Manage Effect Sets is offered.
TEST_F(ZPAppControllerTest, OddEffectSetNamesShowLiterallyAndRoundTrip) {
  setMultipleLibraries(true);
  const QStringList names{QStringLiteral("Salt & Pepper"), QStringLiteral("tab\there\nline"),
                          QStringLiteral("bell\x07"), QStringLiteral("<b>\"quoted\"</b>"),
                          QString(5000, QLatin1Char('y'))};
  {
    ZPAppController controller;
    launch(controller);
    ZPWindowController* wc = openSmallLibrary(controller, QStringLiteral("Odd"));
    ASSERT_NE(wc, nullptr);
    QMenu* effects = menuNamed(wc, QStringLiteral("Effe&cts"));
    ASSERT_NE(effects, nullptr);
    QAction* manage = menuItem(effects, QStringLiteral("Manage Effect Sets…"));
    ASSERT_NE(manage, nullptr);
    EXPECT_TRUE(manage->isEnabled());

    ZPEffectSets& sets = ZPEffectSets::shared();
    sets.sets().clear();
    for (const QString& name : names) sets.sets().insert(name, {ZPFilterEntry(QStringLiteral("CISepiaTone"))});
    sets.setDirty(true);
    controller.effectSetsChanged();
    QStringList kept;
    for (QAction* item : effects->actions()) {
      const QString name = ZPAppController::effectSetNameOfItem(item);
      if (name.isEmpty()) continue;
      kept << name;
      EXPECT_EQ(item->text(), ZPEffectSetDialog::menuTitle(name));
      EXPECT_FALSE(item->text().contains(QLatin1Char('\t')));
      EXPECT_LE(item->text().size(), 81);
    }
    EXPECT_EQ(kept, ZPEffectSetDialog::sortedNames(sets.sets()));
    EXPECT_EQ(menuItem(effects, QStringLiteral("Salt && Pepper"))->data().toString(), QStringLiteral("Salt & Pepper"));
    controller.terminate();
    settle();
    ASSERT_TRUE(controller.hasTerminated());
  }
  closeAllWindows();
  ZPEffectSets::shared().sets().clear();
  ZPAppController controller;
  launch(controller);
  QStringList back = ZPEffectSets::shared().sets().keys();
  // The settings' XML holds tabs, line feeds and carriage returns; the writer stores other
  // control characters as spaces.
  QStringList expected = names;
  expected.replaceInStrings(QStringLiteral("\x07"), QStringLiteral(" "));
  back.sort();
  expected.sort();
  EXPECT_EQ(back, expected);
  controller.terminate();
  settle();
  ZPEffectSets::shared().sets().clear();
  ZPEffectSets::shared().setDirty(false);
}

// At a first start the window shows no folder yet: paths handed in are not dropped but imported
// into the new library (a folder as a folder tree); a path that doesn't exist is skipped.
TEST_F(ZPAppControllerTest, PathsHandedInAtFirstStartAreImportedIntoTheNewLibrary) {
  ZPAppController controller;
  const QString holiday = home.file(QStringLiteral("Holiday"));
  QDir().mkpath(holiday);
  QImage picture(20, 10, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(holiday + QStringLiteral("/beach.jpg"), "JPEG"));
  launch(controller, {holiday, home.file(QStringLiteral("missing.jpg"))});
  ZPWindowController* window = windowControllerFor(controller, g_builtinLibraryPath);
  ASSERT_NE(window, nullptr);
  ZPFolder* imported = nullptr;
  ASSERT_TRUE(zvtest::waitUntil([&] {
    for (const auto& group : window->library()->groups())
      for (const auto& folder : group->folders())
        for (const auto& sub : folder->folders())
          if (sub->name() == QStringLiteral("Holiday")) imported = sub.get();
    return imported != nullptr;
  }));
  ASSERT_EQ(imported->photos().size(), 1u);
  EXPECT_EQ(window->shownFolder(), imported);
  EXPECT_EQ(window->library()->fileRefForPathIfExists(home.file(QStringLiteral("missing.jpg"))), nullptr);
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
}

// A library whose photos lie on a drive that is not plugged in opens with one line in the log
// for all its lost files (how many, and the first few paths), not a line each; a lost file is
// logged on its own when its photo is shown, and only once however often it is shown.
TEST_F(ZPAppControllerTest, ALibraryWhoseDriveIsAwayLogsItsLostFilesAsOneLine) {
  KXFilePanel::setResponder({});
  setMultipleLibraries(true);
  ZPAppController controller;
  launch(controller);
  ZPWindowController* first = openSmallLibrary(controller, QStringLiteral("A"));
  ASSERT_NE(first, nullptr);

  // The library's five photos lie on the drive; the drive is then taken away.
  const QString drive = home.file(QStringLiteral("Drive"));
  const QString away = package(QStringLiteral("Away"));
  QStringList files;
  {
    QDir().mkpath(away);
    ZPLibrary library;
    ASSERT_TRUE(library.loadNativeFile(away));
    library.groups().clear();
    auto group = std::make_shared<ZPGroup>(&library);
    group->setName(QStringLiteral("Trips"));
    std::shared_ptr<ZPFolder> folder = group->makeNewFolder();
    folder->setName(QStringLiteral("Alps"));
    library.groups().push_back(group);
    QDir().mkpath(drive);
    for (int i = 0; i < 5; ++i) {
      files << writeSolidJpeg(drive + QStringLiteral("/IMG_%1.jpg").arg(i), QSize(40, 30), Qt::darkGreen);
      appendPhotoOfFile(&library, folder.get(), files.last());
    }
    ASSERT_TRUE(library.save());
    library.prepareToClose();
  }
  ASSERT_TRUE(QDir(drive).removeRecursively());

  KXLogger::sharedInstance().shutDown();
  QFile::remove(KXLogger::logFilePath());
  auto logLinesNaming = [&](const QStringList& paths) {
    KXLogger::sharedInstance().shutDown();
    QStringList found;
    for (const QString& line : QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath())).split(QLatin1Char('\n')))
      for (const QString& path : paths)
        if (line.contains(path)) {
          found << line;
          break;
        }
    return found;
  };

  auto chosen = zvtest::chooseInNextFileChooser(away);
  ASSERT_TRUE(chooseMenuItem(first, QStringLiteral("&File"), QStringLiteral("Open Library…")));
  EXPECT_TRUE(*chosen);
  ASSERT_TRUE(zvtest::waitUntil([&] { return windowControllerFor(controller, away) != nullptr; }));
  ZPWindowController* wc = windowControllerFor(controller, away);
  ASSERT_TRUE(zvtest::waitUntil([&] { return wc->window()->isVisible(); }));
  settle(100);
  QStringList lines = logLinesNaming(files);
  ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(lines.first().contains(QStringLiteral("5 of the library's 5 image files are lost: \"") + files.at(0) +
                                     QStringLiteral("\", \"") + files.at(1) + QStringLiteral("\", \"") + files.at(2) +
                                     QStringLiteral("\", …")))
      << lines.first().toStdString();

  // Showing a lost photo (a click on its thumbnail) logs its file once; showing it again and
  // showing another photo in between adds nothing for it.
  wc->resetList(containerNamed(wc->library(), QStringLiteral("Alps")));
  wc->window()->show();
  settle(50);
  ZPThumbnailView* grid = wc->thumbnailView();
  ASSERT_NE(grid, nullptr);
  for (int index : {3, 4, 3}) {
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(std::uint32_t(index)).center().toPoint());
    ASSERT_TRUE(zvtest::waitUntil([&] {
      const std::shared_ptr<ZPPhoto>& shown = wc->imageView()->photo();
      return shown && shown->fileRef()->path() == files.at(index);
    })) << index;
  }
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const QStringList own = logLinesNaming({files.at(i)}).filter(QStringLiteral("The image file "));
    // Shown twice, logged once; a photo never shown (the grid may show its first one by itself)
    // at most once.
    if (i == 3 || i == 4)
      ASSERT_EQ(own.size(), 1) << own.join(QLatin1Char('\n')).toStdString();
    else
      ASSERT_LE(own.size(), 1) << own.join(QLatin1Char('\n')).toStdString();
    if (!own.isEmpty()) {
      EXPECT_TRUE(own.first().endsWith(QStringLiteral("The image file ") + files.at(i) + QStringLiteral(" is lost")))
          << own.first().toStdString();
    }
  }
  EXPECT_EQ(logLinesNaming(files).filter(QStringLiteral("image files are lost")).size(), 1);
  closeAllWindows();
}

namespace {

// The open windows whose library is the package, however their paths are spelled.
int windowsOfLibrary(const QString& package) {
  int count = 0;
  for (QWidget* top : QApplication::topLevelWidgets())
    for (QWidget* window : KXWindowTabManager::documentWindowsIn(top))
      if (const KXDocumentWC* c = KXDocumentWC::controllerForWindow(window))
        if (!c->isClosing() && c->doc() && RealPath(c->doc()->filePath()) == RealPath(package)) ++count;
  return count;
}

// The Open Recent items as the menu shows them: their paths.
QStringList openRecentPaths(ZPWindowController* wc) {
  QAction* recent = menuItem(menuNamed(wc, QStringLiteral("&File")), QStringLiteral("Open Recent"));
  if (!recent || !recent->menu()) return {};
  Q_EMIT recent->menu()->aboutToShow();
  QStringList paths;
  for (QAction* item : recent->menu()->actions())
    if (!item->isSeparator() && !item->toolTip().isEmpty() && item->text() != QStringLiteral("Clear Menu"))
      paths << item->toolTip();
  return paths;
}

}  // namespace

// A library reached under another spelling of its path (a link to its folder, "..") is the one
// already open: every way of opening it brings its window forward instead of opening a second
// window that would save over the first one's work, and Open Recent lists it once.
TEST_F(ZPAppControllerTest, ALibraryUnderAnotherSpellingOfItsPathIsTheOneOpen) {
  KXFilePanel::setResponder({});
  setMultipleLibraries(true);
  const QString a = package(QStringLiteral("A"));
  const QString linked = home.path() + QStringLiteral("/Link/A.ZVphoto");
  const QString dotted = home.path() + QStringLiteral("/Libraries/../Libraries/A.ZVphoto");
  {
    ZPAppController controller;
    launch(controller);
    ZPWindowController* first = openSmallLibrary(controller, QStringLiteral("A"));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("Libraries")), home.path() + QStringLiteral("/Link")));
    ASSERT_NE(QFileInfo(linked).absoluteFilePath(), QFileInfo(a).absoluteFilePath());

    SingleInstance running(QStringLiteral("zvtest-handover-spelling"));
    ASSERT_TRUE(running.claim({}));
    QObject::connect(&running, &SingleInstance::filesReceived, &controller,
                     [&controller](const QStringList& paths) { controller.acceptHandOver(paths); });

    struct Case {
      const char* name;
      std::function<void()> open;
    };
    auto choose = [&](const QString& path) {
      auto chosen = zvtest::chooseInNextFileChooser(path);
      ASSERT_TRUE(chooseMenuItem(first, QStringLiteral("&File"), QStringLiteral("Open Library…")));
      EXPECT_TRUE(*chosen);
    };
    auto handOver = [&](const QString& path) {
      SingleInstance later(QStringLiteral("zvtest-handover-spelling"));
      EXPECT_FALSE(later.claim({path}));
    };
    const Case cases[] = {
        {"Open Library… through a link", [&] { choose(linked); }},
        {"Open Library… with ..", [&] { choose(dotted); }},
        {"Open Library… of its catalogue through a link", [&] { choose(linked + QStringLiteral("/Photo.xml")); }},
        {"a later start hands over a link", [&] { handOver(linked); }},
        {"a later start hands over ..", [&] { handOver(dotted); }},
        {"Open Recent lists it through a link",
         [&] {
           // A list written while each spelling was listed apart.
           Defaults::standard().setValue(KXRecentDocuments::defaultsKey(), QStringList{linked, dotted, a});
           const QStringList listed = openRecentPaths(first);
           ASSERT_EQ(listed.size(), 1) << listed.join(QLatin1Char('|')).toStdString();
           QAction* recent = menuItem(menuNamed(first, QStringLiteral("&File")), QStringLiteral("Open Recent"));
           recent->menu()->actions().first()->trigger();
         }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      c.open();
      settle(300);
      EXPECT_EQ(windowsOfLibrary(a), 1);
      // Every way of opening it lists it once, as the package.
      const QStringList listed = openRecentPaths(first);
      ASSERT_EQ(listed.size(), 1) << listed.join(QLatin1Char('|')).toStdString();
      EXPECT_EQ(RealPath(listed.first()), RealPath(a));
    }
    closeAllWindows();
  }

  // The next start reopens a list that names it twice (two windows left at quit under two
  // spellings) as one window.
  Defaults::standard().setValue(QStringLiteral("zvphoto.openFiles"),
                                QStringList{KXFileLocator(linked).archive(false), KXFileLocator(dotted).archive(false),
                                            KXFileLocator(a).archive(false)});
  ZPAppController next;
  launch(next);
  settle(300);
  EXPECT_EQ(windowsOfLibrary(a), 1);
  closeAllWindows();
}
