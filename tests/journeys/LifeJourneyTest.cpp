// The program's life as a person meets it from a terminal and the desktop: what a start takes in,
// and that closing the last window ends the program (or a later start answers with a window).

#include "CostlyDrawings.h"
#include "Defaults.h"
#include "FifoGuard.h"
#include "JourneySupport.h"
#include "KXFileLocator.h"
#include "WorkQueue.h"
#include "ZPAppSettings.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPThumbnailView.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTimer>
#include <QWindow>

#include <functional>

#include <gtest/gtest.h>

using namespace journey;

namespace {

std::size_t photosBelow(const ZPFolderList& folders) {
  std::size_t count = 0;
  for (const std::shared_ptr<ZPFolder>& folder : folders)
    count += folder->photos().size() + photosBelow(folder->folders());
  return count;
}

std::size_t photosIn(const ZPLibrary* library) {
  std::size_t count = 0;
  if (library)
    for (const auto& group : library->groups()) count += photosBelow(group->folders());
  return count;
}

// A start with the greeting help already seen.
void notAFirstStart() {
  Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kRun), true);
  Defaults::standard().synchronize();
}

// Runs the steps inside the program's event loop, as the program runs for a person, and answers
// whether the program ended (told its event loop to end) within the limit.
bool programEndsAfter(const std::function<void()>& steps, int limitMs = 20000) {
  bool timedOut = false;
  QTimer::singleShot(0, qApp, steps);
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    timedOut = true;
    QCoreApplication::exit(1);
  });
  guard.start(limitMs);
  QApplication::exec();
  return !timedOut;
}

bool anyWindowShown() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->windowType() != Qt::ToolTip && window->windowType() != Qt::Popup) return true;
  return false;
}

// The window manager's close button: the window system asks the window to close.
void closeFromTitleBar(QWidget* window) {
  QCloseEvent close;
  QCoreApplication::sendEvent(window->windowHandle(), &close);
}

void pressKeys(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  window->raise();
  window->activateWindow();
  zvtest::waitUntil([&] { return window->isActiveWindow(); }, 2000);
  QTest::keyClick(window, key, modifiers);
}

// A small dark green JPEG at the path: whether it was written.
bool writeSmallJpeg(const QString& file) {
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  return QDir().mkpath(QFileInfo(file).path()) && picture.save(file, "JPEG");
}

// A library at `package` whose group Travel holds the folder Rome with a photo of each file; its
// window opens on the folder, as the person left it.
void writeRomeLibrary(const QString& package, const QStringList& files) {
  ASSERT_TRUE(QDir().mkpath(package));
  ZPLibrary library;
  ASSERT_TRUE(library.loadNativeFile(package));
  library.groups().clear();
  auto group = std::make_shared<ZPGroup>(&library);
  group->setName(QStringLiteral("Travel"));
  std::shared_ptr<ZPFolder> rome = group->makeNewFolder();
  rome->setName(QStringLiteral("Rome"));
  for (const QString& file : files) {
    auto photo = std::make_shared<ZPPhoto>(&library);
    photo->setFileRef(library.fileRefForPath(file));
    rome->photos().push_back(photo);
  }
  library.groups().push_back(group);
  library.setSelectedFolder(rome);
  ASSERT_TRUE(library.save());
  library.prepareToClose();
}

}  // namespace

// The library window closed with Ctrl+W while the preferences or the help window is open, and
// then that window closed by its title bar, Ctrl+W or Escape: the program ends, in both library
// modes, and a start after it shows a window.
TEST(LifeJourney, ClosingTheLastWindowEndsTheProgramWhicheverItIs) {
  struct Case {
    const char* name;
    QStringList open;  // the menu item that opens the other window
    QString other;     // its title or object name
    std::function<void(QWidget*)> close;
  };
  const QStringList preferences{QStringLiteral("File"), QStringLiteral("Preferences…")};
  const QStringList help{QStringLiteral("Help"), QStringLiteral("Zarvo Photo Help")};
  const QString prefsTitle = QStringLiteral("Preferences"), helpName = QStringLiteral("KXQuintorHelp");
  const auto titleBar = [](QWidget* w) { closeFromTitleBar(w); };
  const auto ctrlW = [](QWidget* w) { pressKeys(w, Qt::Key_W, Qt::ControlModifier); };
  const auto escape = [](QWidget* w) { pressKeys(w, Qt::Key_Escape); };
  const Case cases[] = {
      {"preferences, title bar", preferences, prefsTitle, titleBar},
      {"preferences, Ctrl+W", preferences, prefsTitle, ctrlW},
      {"preferences, Escape", preferences, prefsTitle, escape},
      {"help, title bar", help, helpName, titleBar},
      {"help, Ctrl+W", help, helpName, ctrlW},
  };
  for (const bool several : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (several ? ", several libraries" : ", one library"));
      zvtest::ScopedHome home;
      notAFirstStart();
      Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kMultipleLibraries), several);
      Defaults::standard().synchronize();
      auto program = std::make_unique<RunningProgram>();
      ASSERT_TRUE(program->running());
      ASSERT_TRUE(zvtest::waitUntil([] { return !libraryWindows().isEmpty(); }));
      QPointer<QWidget> library = libraryWindows().front()->window();
      const bool ended = programEndsAfter([&] {
        ASSERT_TRUE(choose(library, c.open));
        QPointer<QWidget> other = waitForWindow(c.other);
        ASSERT_NE(other, nullptr) << "the other window did not open";
        pressKeys(library, Qt::Key_W, Qt::ControlModifier);
        ASSERT_TRUE(zvtest::waitUntil([] { return libraryWindows().isEmpty(); })) << "the library window stayed";
        ASSERT_TRUE(other && other->isVisible()) << "the other window closed with the library";
        c.close(other);
      });
      EXPECT_TRUE(ended) << "the program stayed on with " << (anyWindowShown() ? "a window" : "no window");
      program.reset();
      if (!ended) continue;

      // A start after it shows a window.
      program = std::make_unique<RunningProgram>();
      ASSERT_TRUE(program->running());
      EXPECT_TRUE(zvtest::waitUntil([] { return !libraryWindows().isEmpty(); })) << "a new start showed nothing";
      if (!libraryWindows().isEmpty()) choose(libraryWindows().front()->window(), {"File", "Quit"});
      zvtest::waitUntil([] { return libraryWindows().isEmpty(); });
      program.reset();
    }
  }
}

// A start naming the root folder, however it is spelled or reached, takes nothing in: the
// built-in library opens as it was and no import begins; the same paths handed to the running
// program by a later start are refused as well.
TEST(LifeJourney, TheRootFolderIsNeverTakenIn) {
  zvtest::ScopedHome home;
  notAFirstStart();
  const QString linkToRoot = home.path() + QStringLiteral("/to the root");
  ASSERT_TRUE(QFile::link(QStringLiteral("/"), linkToRoot));
  AppLaunch::Options options;
  options.paths = AppLaunch::pathsFrom({QStringLiteral("//"), QStringLiteral("/./"), QStringLiteral("/tmp/.."),
                                        QStringLiteral("/tmp/../."), linkToRoot});

  auto program = std::make_unique<RunningProgram>(options);
  ASSERT_TRUE(program->running());
  ASSERT_TRUE(zvtest::waitUntil([] { return !libraryWindows().isEmpty(); }));
  ZPWindowController* wc = libraryWindows().front();
  auto nothingTakenIn = [&](const char* when) {
    SCOPED_TRACE(when);
    // An import shows its sheet after a moment; it is given the time to.
    zvtest::waitUntil([] { return visibleWindow(QStringLiteral("importProgress")) != nullptr; }, 1500);
    QWidget* sheet = visibleWindow(QStringLiteral("importProgress"));
    EXPECT_EQ(sheet, nullptr) << "an import began";
    if (sheet) clickButton(sheet, QStringLiteral("Cancel"));
    EXPECT_EQ(visibleAlert(), nullptr) << alertText(visibleAlert()).toStdString();
    EXPECT_EQ(photosIn(wc->library()), 0u);
    EXPECT_FALSE(wc->doc()->isDirty());
  };
  nothingTakenIn("at the start");

  // A later start hands the same paths to the running program and ends.
  {
    AppLaunch later;
    EXPECT_EQ(later.start(options), 0);
  }
  nothingTakenIn("handed over by a later start");

  ASSERT_TRUE(choose(wc->window(), {"File", "Quit"}));
  EXPECT_TRUE(zvtest::waitUntil([] { return libraryWindows().isEmpty(); }));
  program.reset();
}

// A library holding a photo whose file was replaced by a named pipe: the program opens it on the
// photo's folder with the detail panel shown, the person clicks the photo (so its thumbnail, size,
// picture and metadata are asked for) and then the next one, and quits. No work is left running
// after the quit, so the program ends: no worker waits on the pipe.
TEST(LifeJourney, AQuitEndsThoughAPhotosFileIsAPipe) {
  zvtest::ScopedHome home;
  notAFirstStart();
  Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kMultipleLibraries), true);
  Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kShowDetail), true);
  Defaults::standard().synchronize();
  const QString package = home.file(QStringLiteral("Pictures/Piped.ZVphoto"));
  const QString piped = home.file(QStringLiteral("Pictures/Rome/piped.jpg"));
  const QString forum = home.file(QStringLiteral("Pictures/Rome/forum.jpg"));
  ASSERT_TRUE(writeSmallJpeg(piped) && writeSmallJpeg(forum));
  ASSERT_NO_FATAL_FAILURE(writeRomeLibrary(package, {piped, forum}));
  ASSERT_TRUE(QFile::remove(piped));
  // Freed when the test ends, so that a worker stuck on it fails the test instead of hanging it.
  zvtest::FifoGuard pipe(piped, std::chrono::minutes(2));
  ASSERT_TRUE(pipe.made());

  AppLaunch::Options options;
  options.paths = AppLaunch::pathsFrom({package});
  auto program = std::make_unique<RunningProgram>(options);
  ASSERT_TRUE(program->running());
  ASSERT_TRUE(zvtest::waitUntil([] { return !libraryWindows().isEmpty(); }));
  ZPWindowController* wc = libraryWindows().front();
  ZPThumbnailView* grid = wc->thumbnailView();
  ASSERT_TRUE(zvtest::waitUntil([&] { return grid->rectForPicture(1).isValid(); })) << "the folder is not shown";
  for (int picture : {0, 1}) {
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(picture).center().toPoint());
    zvtest::waitUntil([] { return false; }, 300);
  }
  ASSERT_TRUE(choose(wc->window(), {"File", "Quit"}));
  EXPECT_TRUE(zvtest::waitUntil([] { return libraryWindows().isEmpty(); }));
  program.reset();
  EXPECT_TRUE(zvtest::waitUntil([] { return WorkQueue::runningTaskCount() == 0; }, 10000))
      << "work still running after the quit: the program would never end";
  pipe.free();
  EXPECT_FALSE(pipe.readerWasHeld()) << "a worker waited on the pipe";
}

// A library whose folder holds a drawing that takes for ever to draw (a turbulence of a million
// octaves) beside a photo: the program opens it on the folder, the person clicks the drawing (so
// its thumbnail and picture are being drawn) and quits while they are. Quitting never waits for a
// picture: the drawing children are ended, no work is left running, and the program ends.
TEST(LifeJourney, AQuitEndsWhileADrawingIsBeingDrawn) {
  zvtest::ScopedHome home;
  notAFirstStart();
  Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kMultipleLibraries), true);
  Defaults::standard().synchronize();
  const QString package = home.file(QStringLiteral("Pictures/Costly.ZVphoto"));
  const QString drawing = home.file(QStringLiteral("Pictures/Rome/turbulence.svg"));
  const QString forum = home.file(QStringLiteral("Pictures/Rome/forum.jpg"));
  ASSERT_TRUE(zvtest::writeFile(drawing, zvtest::turbulenceDrawing()) && writeSmallJpeg(forum));
  ASSERT_NO_FATAL_FAILURE(writeRomeLibrary(package, {drawing, forum}));

  AppLaunch::Options options;
  options.paths = AppLaunch::pathsFrom({package});
  auto program = std::make_unique<RunningProgram>(options);
  ASSERT_TRUE(program->running());
  ASSERT_TRUE(zvtest::waitUntil([] { return !libraryWindows().isEmpty(); }));
  ZPWindowController* wc = libraryWindows().front();
  ZPThumbnailView* grid = wc->thumbnailView();
  ASSERT_TRUE(zvtest::waitUntil([&] { return grid->rectForPicture(1).isValid(); })) << "the folder is not shown";
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(0).center().toPoint());
  EXPECT_TRUE(zvtest::waitUntil([] { return !zvtest::drawingChildren().isEmpty(); }, 60000))
      << "the drawing is not being drawn";
  ASSERT_TRUE(choose(wc->window(), {"File", "Quit"}));
  EXPECT_TRUE(zvtest::waitUntil([] { return libraryWindows().isEmpty(); }));
  program.reset();
  EXPECT_TRUE(zvtest::waitUntil([] { return WorkQueue::runningTaskCount() == 0; }, 60000))
      << "work still running after the quit: the program would never end";
  EXPECT_TRUE(zvtest::waitUntil([] { return zvtest::drawingChildren().isEmpty(); }, 60000))
      << "a drawing child outlived the quit";
}

// "zvphoto photo.jpg" with the program not running: the library of the last session comes back on
// the folder it was left on, and the photo goes into that folder, as it would if handed to the
// program running with that folder shown; the same when the folder is a look-alike search's
// results. Saved, the catalogue holds the photo there.
TEST(LifeJourney, APhotoNamedAtTheStartJoinsTheFolderTheWindowComesBackOn) {
  for (const QString& left : {QStringLiteral("Holiday"), QStringLiteral("Duplicates in Dups")}) {
    SCOPED_TRACE(left.toStdString());
    zvtest::ScopedHome home;
    notAFirstStart();
    Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kMultipleLibraries), true);
    const QString package = home.file(QStringLiteral("Pictures/Places.ZVphoto"));
    const QString photoFile = home.file(QStringLiteral("Incoming/photo.jpg"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkYellow);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(photoFile).path()));
    ASSERT_TRUE(picture.save(photoFile, "JPEG"));
    {
      // Folders before and after the one the window was left on; a new photo with no folder to
      // go to would land in the last one.
      ASSERT_TRUE(QDir().mkpath(package));
      ZPLibrary library;
      ASSERT_TRUE(library.loadNativeFile(package));
      library.groups().clear();
      const struct {
        const char* name;
        qint32 type;
        QStringList folders;
      } groups[] = {
          {"Places", ZPGroup::Normal, {"New Folder", "Holiday", "Garden"}},
          {"Search Results", ZPGroup::SearchResults, {"Duplicates in Dups", "Found beach"}},
      };
      for (const auto& g : groups) {
        auto group = std::make_shared<ZPGroup>(&library);
        group->setName(QString::fromLatin1(g.name));
        group->setGroupType(g.type);
        for (const QString& name : g.folders) {
          std::shared_ptr<ZPFolder> folder = group->makeNewFolder();
          folder->setName(name);
          if (name == left) library.setSelectedFolder(folder);
        }
        library.groups().push_back(group);
      }
      ASSERT_TRUE(library.save());
      library.prepareToClose();
    }
    Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kOpenFiles),
                                  QStringList{KXFileLocator(package).archive(false)});
    Defaults::standard().synchronize();

    AppLaunch::Options options;
    options.paths = AppLaunch::pathsFrom({photoFile});
    auto program = std::make_unique<RunningProgram>(options);
    ASSERT_TRUE(program->running());
    ASSERT_TRUE(zvtest::waitUntil([] { return !libraryWindows().isEmpty(); }));
    ZPWindowController* wc = libraryWindows().front();
    ASSERT_TRUE(zvtest::waitUntil([&] { return photosIn(wc->library()) == 1; })) << "the photo was not added";
    // Whatever follows the import has had its moment.
    zvtest::waitUntil([] { return false; }, 300);
    ASSERT_NE(wc->shownFolder(), nullptr);
    EXPECT_EQ(wc->shownFolder()->name(), left);
    EXPECT_EQ(wc->shownFolder()->photos().size(), 1u);
    EXPECT_EQ(photosIn(wc->library()), 1u);
    ASSERT_TRUE(choose(wc->window(), {"File", "Save"}));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->doc()->isDirty(); }));
    ASSERT_TRUE(choose(wc->window(), {"File", "Quit"}));
    EXPECT_TRUE(zvtest::waitUntil([] { return libraryWindows().isEmpty(); }));
    program.reset();

    ZPLibrary saved;
    ASSERT_TRUE(saved.loadNativeFile(package));
    QStringList holding;
    for (const auto& group : saved.groups())
      for (const auto& folder : group->folders())
        for (const auto& photo : folder->photos())
          if (photo->fileRef() && photo->fileRef()->path() == photoFile) holding << folder->name();
    EXPECT_EQ(holding, QStringList{left});
    saved.prepareToClose();
  }
}
