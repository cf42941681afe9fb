/*
 * Exercises the document application delegate through launch, file opening, the stored reopen list
 * and quit. RecordingDelegate appends each hook it receives to its steps list, and the fixture
 * installs program hooks that log engine start and stop and help requests into the shared
 * hookCalls list. Tests call applicationWillFinishLaunching and applicationDidFinishLaunching,
 * then openFile or terminate, applicationShouldTerminate and applicationWillTerminate. They then
 * compare the steps, the front-to-back window order and the stored reopen list. The reopen list
 * lives in Defaults under the delegate's key, so a delegate created after another one quits reads
 * what that one wrote.
 */
#include "KXDocumentAppDelegate.h"

#include "AppPaths.h"
#include "Defaults.h"
#include "KXAlert.h"
#include "KXDocumentWindow.h"
#include "KXFileLocator.h"
#include "KXRecentDocuments.h"
#include "TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A document whose saves write a small file and can be made to fail.
int g_recordingSaves = 0;
// The test document the delegate opens, so quit-time save questions and saves can be counted and
// made to fail.
class RecordingDoc : public KXDocument {
 public:
  bool failSave = false;
  bool save() override {
    // Both save paths bump the shared counter, so a test can check how many saves ran whichever
    // path the document takes.
    ++g_recordingSaves;
    if (failSave) return false;
    setDirty(false);
    return true;
  }
  bool saveCore(const QString& temporaryPath, bool, KXError*) override {
    ++g_recordingSaves;
    // When failSave is set, this returns false without writing the temporary file; otherwise the
    // result is whether the write succeeded.
    return !failSave && zvtest::writeFile(temporaryPath, "saved");
  }
};

// Records every hook in the order the launch and quit call them.
// What the program's hooks were asked, in order (the fixture installs recording hooks).
QStringList hookCalls;
// Set and cleared only by the fixture's engine hooks; initOnLaunch samples it to show the engine
// was already started.
bool engineRunning = false;

class RecordingDelegate : public KXDocumentAppDelegate {
 public:
  QStringList steps;
  bool engineStartedBeforeInit = false;
  bool launchingInInit = false;
  bool finishingInInit = false;
  // Returned from rememberShoeboxFile; the support-folder test expects it to decide whether a path
  // in that folder is stored for reopening.
  bool remember = false;

  void preliminaryInit() override { steps << QStringLiteral("preliminaryInit"); }
  void initOnLaunch() override {
    steps << QStringLiteral("initOnLaunch");
    // These are snapshots, because launching() and finishingLaunch() are false again once
    // applicationDidFinishLaunching has returned.
    engineStartedBeforeInit = engineRunning;
    launchingInInit = launching();
    finishingInInit = finishingLaunch();
  }
  void initAfterLaunch() override { steps << QStringLiteral("initAfterLaunch"); }
  void startAutoChecks() override { steps << QStringLiteral("autoChecks"); }
  void prepareToQuit() override { steps << QStringLiteral("prepareToQuit"); }
  // A test-only key keeps these reopen lists apart from other Defaults entries; the tests also
  // read and write it directly.
  QString reopenFilesKey() const override { return QStringLiteral("test.openFiles"); }
  bool rememberShoeboxFile(const QString&) override { return remember; }
  // Each open builds a RecordingDoc on the file and a KXDocumentWC for it, and returns that
  // window. The step records only the file name, so expectations don't depend on the scoped home's
  // path.
  QWidget* openFileWithTabIdentifier(const QString& path, const QString&) override {
    steps << QStringLiteral("open ") + QFileInfo(path).fileName();
    auto doc = std::make_unique<RecordingDoc>();
    doc->loadNativeFile(path);
    auto* controller = new KXDocumentWC(std::move(doc));
    return controller->window();
  }
  // Used when there is nothing to reopen; the new window is brought to the front through the
  // delegate itself.
  QWidget* openUntitledWithTabIdentifier(const QString&) override {
    steps << QStringLiteral("untitled");
    auto* controller = new KXDocumentWC(std::make_unique<RecordingDoc>());
    orderFront(controller->window());
    return controller->window();
  }
};

// Writes a one-byte file under docs/ in the scoped home and returns its full path.
QString makeFile(const zvtest::ScopedHome& home, const QString& name) {
  const QString path = home.file(QStringLiteral("docs/") + name);
  zvtest::writeFile(path, "x");
  return path;
}

// Runs each controller's close handling before closing the widget. It then waits one millisecond
// and flushes deferred deletes, so closed windows are destroyed before the caller's next step.
void closeAllWindows() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (KXDocumentWC* c = KXDocumentWC::controllerForWindow(w)) c->windowWillClose();
    w->close();
  }
  QTest::qWait(1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Launches with nothing to reopen (an untitled window), closes that and opens the paths in order.
void launchAndOpen(RecordingDelegate& delegate, const QStringList& paths) {
  delegate.applicationWillFinishLaunching();
  delegate.applicationDidFinishLaunching();
  closeAllWindows();
  // An ASSERT inside a void helper only returns from the helper; the calling test carries on
  // unless it checks for fatal failures.
  for (const QString& path : paths) ASSERT_TRUE(delegate.openFile(path, true));
  // Gives queued events a short chance to run before the caller inspects window order.
  QTest::qWait(5);
}

// Returns the file names of the windows in front-to-back order; top-level widgets without a
// controller are skipped.
QStringList openFileNames(KXDocumentAppDelegate& delegate) {
  QStringList names;
  for (QWidget* w : delegate.orderedWindows())
    if (KXDocumentWC* c = KXDocumentWC::controllerForWindow(w)) names << QFileInfo(c->filePath()).fileName();
  return names;
}

class KXDocumentAppDelegateTest : public ::testing::Test {
 protected:
  // Program hooks are static on the class, so each test installs fresh recording ones here and
  // TearDown clears them again.
  void SetUp() override {
    hookCalls.clear();
    engineRunning = false;
    KXDocumentAppDelegate::ProgramHooks hooks;
    hooks.startEngine = [] {
      hookCalls << QStringLiteral("start engine");
      engineRunning = true;
    };
    hooks.stopEngine = [] {
      hookCalls << QStringLiteral("stop engine");
      engineRunning = false;
    };
    hooks.openHelp = [](const QString& topic) { hookCalls << QStringLiteral("help ") + topic; };
    KXDocumentAppDelegate::setProgramHooks(std::move(hooks));
  }
  void TearDown() override {
    KXDocumentAppDelegate::setProgramHooks({});
    KXAlert::setResponder({});
    KXDocumentAppDelegate::setReopenSuppressed(false);
    closeAllWindows();
  }
  zvtest::ScopedHome home;
};

}  // namespace

TEST_F(KXDocumentAppDelegateTest, LaunchRunsItsStepsInOrder) {
  const QString a = makeFile(home, QStringLiteral("a.txt"));
  const QString b = makeFile(home, QStringLiteral("b.txt"));
  const QString late = makeFile(home, QStringLiteral("late.txt"));
  {
    // A throwaway delegate writes a reopen list of a then b before the delegate under test exists.
    RecordingDelegate writer;
    writer.saveFilesToReopen({KXFileLocator(a).archive(false), KXFileLocator(b).archive(false)});
  }
  RecordingDelegate delegate;
  delegate.applicationWillFinishLaunching();
  // A file handed in before the launch finished is kept and opened after the reopened ones.
  EXPECT_TRUE(delegate.applicationOpenFile(late));
  EXPECT_EQ(delegate.openFilePaths(), QStringList{late});
  delegate.applicationDidFinishLaunching();

  // b opens before a although a was stored first: stored entries are opened from the back of the
  // list. Then come the file handed in during launch, the auto checks and initAfterLaunch.
  const QStringList expected{QStringLiteral("preliminaryInit"), QStringLiteral("initOnLaunch"),
                             QStringLiteral("open b.txt"),      QStringLiteral("open a.txt"),
                             QStringLiteral("open late.txt"),   QStringLiteral("autoChecks"),
                             QStringLiteral("initAfterLaunch")};
  EXPECT_EQ(delegate.steps, expected);
  EXPECT_TRUE(delegate.engineStartedBeforeInit);
  EXPECT_TRUE(delegate.launchingInInit);
  EXPECT_TRUE(delegate.finishingInInit);
  EXPECT_FALSE(delegate.launching());
  EXPECT_FALSE(delegate.finishingLaunch());
  // The pending list is emptied once the launch has opened its files.
  EXPECT_TRUE(delegate.openFilePaths().isEmpty());

  // Help goes to the program's help window; the engine stops at quit, while the application stands.
  delegate.showAppHelp();
  delegate.showHelpTopic(QStringLiteral("Keywords"));
  delegate.applicationWillTerminate();
  // showAppHelp reaches the help hook with an empty topic, which is why the entry reads "help "
  // with nothing after it.
  EXPECT_EQ(hookCalls, QStringList({"start engine", "help ", "help Keywords", "stop engine"}));
  // Without hooks the framework neither starts anything nor fails.
  KXDocumentAppDelegate::setProgramHooks({});
  RecordingDelegate bare;
  bare.applicationWillFinishLaunching();
  bare.applicationDidFinishLaunching();
  bare.showAppHelp();
  EXPECT_FALSE(bare.engineStartedBeforeInit);
  EXPECT_TRUE(bare.steps.contains(QStringLiteral("initAfterLaunch")));
}

TEST_F(KXDocumentAppDelegateTest, SuppressedReopenOpensUntitledAndSkipsMissingEntries) {
  const QString a = makeFile(home, QStringLiteral("a.txt"));
  {
    RecordingDelegate writer;
    writer.saveFilesToReopen({KXFileLocator(a).archive(false)});
  }
  {
    // Suppression is static; it is reset here and again in TearDown so that it can't leak into
    // later tests.
    KXDocumentAppDelegate::setReopenSuppressed(true);
    RecordingDelegate delegate;
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(delegate.steps.contains(QStringLiteral("open a.txt")));
    EXPECT_TRUE(delegate.steps.contains(QStringLiteral("untitled")));
    KXDocumentAppDelegate::setReopenSuppressed(false);
    closeAllWindows();
  }
  // An entry whose file is gone, and one that is no locator at all, are skipped silently.
  QFile::remove(a);
  // Writing the Defaults key directly stores a locator for a file that no longer exists and a
  // string that is no locator.
  Defaults::standard().setValue(QStringLiteral("test.openFiles"),
                                QStringList{KXFileLocator(a).archive(false), QStringLiteral("rubbish")});
  RecordingDelegate delegate;
  delegate.applicationWillFinishLaunching();
  delegate.applicationDidFinishLaunching();
  EXPECT_FALSE(delegate.steps.contains(QStringLiteral("open a.txt")));
  // With no usable entry, the launch falls back to an untitled window, as if the list were empty.
  EXPECT_TRUE(delegate.steps.contains(QStringLiteral("untitled")));
}

TEST_F(KXDocumentAppDelegateTest, ReopenListRoundTripKeepsTheFrontWindowInFront) {
  const QString a = makeFile(home, QStringLiteral("a.txt"));
  const QString b = makeFile(home, QStringLiteral("b.txt"));
  const QString c = makeFile(home, QStringLiteral("c.txt"));
  {
    RecordingDelegate delegate;
    launchAndOpen(delegate, {a, b, c});
    // Opening a file that is open only brings it forward and starts no batch.
    const quint64 batch = delegate.openBatch();
    ASSERT_TRUE(delegate.openFile(b, true));
    EXPECT_EQ(delegate.openBatch(), batch);
    EXPECT_TRUE(zvtest::waitUntil([&] { return openFileNames(delegate).value(0) == QStringLiteral("b.txt"); }));
    EXPECT_EQ(openFileNames(delegate),
              (QStringList{QStringLiteral("b.txt"), QStringLiteral("c.txt"), QStringLiteral("a.txt")}));
    // With no dirty window, quit is allowed at once and openFilePaths is filled front-most first.
    EXPECT_EQ(delegate.applicationShouldTerminate(), KXDocumentAppDelegate::kTerminateNow);
    EXPECT_EQ(delegate.openFilePaths(), (QStringList{b, c, a}));
    delegate.applicationWillTerminate();
    closeAllWindows();
  }
  RecordingDelegate relaunched;
  // The stored list is readable before any launch step, from Defaults alone.
  ASSERT_EQ(relaunched.filesToReopen().size(), 3);
  relaunched.applicationWillFinishLaunching();
  relaunched.applicationDidFinishLaunching();
  EXPECT_TRUE(zvtest::waitUntil([&] { return openFileNames(relaunched).value(0) == QStringLiteral("b.txt"); }));
  // Steps 0 and 1 are preliminaryInit and initOnLaunch. The stored list b, c, a is opened from its
  // end, so b, stored first, ends up in front.
  EXPECT_EQ(relaunched.steps.mid(2, 3),
            (QStringList{QStringLiteral("open a.txt"), QStringLiteral("open c.txt"), QStringLiteral("open b.txt")}));
  EXPECT_EQ(openFileNames(relaunched).value(0), QStringLiteral("b.txt"));

  // Quitting with nothing open removes the key.
  closeAllWindows();
  EXPECT_EQ(relaunched.applicationShouldTerminate(), KXDocumentAppDelegate::kTerminateNow);
  relaunched.applicationWillTerminate();
  // An empty open list removes the key rather than storing an empty list.
  EXPECT_FALSE(Defaults::standard().contains(QStringLiteral("test.openFiles")));
}

// Quit records where each document's file is now: one renamed, one moved to another folder the
// moment before Quit (before anything else noticed), one in place; the next launch opens all
// three. A document whose file went to the Trash is not reopened.
TEST_F(KXDocumentAppDelegateTest, QuitRecordsWhereMovedFilesAreNow) {
  const QString a = makeFile(home, QStringLiteral("a.txt"));
  const QString b = makeFile(home, QStringLiteral("b.txt"));
  const QString c = makeFile(home, QStringLiteral("c.txt"));
  const QString d = makeFile(home, QStringLiteral("d.txt"));
  // Builds a Trash with the files and info folders of the freedesktop trash layout, so moveToTrash
  // can work without touching the real one.
  const QString trash =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
  ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/files")) && QDir().mkpath(trash + QStringLiteral("/info")));
  const QString renamedA = home.file(QStringLiteral("docs/renamed a.txt"));
  const QString movedB = home.file(QStringLiteral("elsewhere/b.txt"));
  {
    RecordingDelegate delegate;
    launchAndOpen(delegate, {a, b, c, d});
    ASSERT_TRUE(QDir().mkpath(QFileInfo(movedB).path()));
    ASSERT_TRUE(QFile::rename(a, renamedA));
    ASSERT_TRUE(QFile::rename(b, movedB));
    ASSERT_TRUE(QFile::moveToTrash(d));
    EXPECT_EQ(delegate.applicationShouldTerminate(), KXDocumentAppDelegate::kTerminateNow);
    // Open order was a, b, c, d, so front to back is d, c, b, a. a and b are reported at their new
    // paths, and d is still listed at its old path.
    EXPECT_EQ(delegate.openFilePaths(), (QStringList{d, c, movedB, renamedA}));
    delegate.applicationWillTerminate();
    closeAllWindows();
  }
  RecordingDelegate relaunched;
  relaunched.applicationWillFinishLaunching();
  relaunched.applicationDidFinishLaunching();
  // d is left out when the list is stored, so the three opens are renamed a, b and c, taken from
  // the back of the stored list.
  EXPECT_EQ(relaunched.steps.mid(2, 3), (QStringList{QStringLiteral("open renamed a.txt"), QStringLiteral("open b.txt"),
                                                     QStringLiteral("open c.txt")}));
  EXPECT_FALSE(relaunched.steps.contains(QStringLiteral("open d.txt")));
  QStringList paths;
  for (QWidget* w : relaunched.orderedWindows())
    if (KXDocumentWC* controller = KXDocumentWC::controllerForWindow(w)) paths << controller->filePath();
  // Step names carry only file names, so the full paths confirm that b reopened from its new
  // folder.
  EXPECT_TRUE(paths.contains(movedB));
  EXPECT_TRUE(paths.contains(renamedA));
  closeAllWindows();
}

TEST_F(KXDocumentAppDelegateTest, FilesInTheMakersSupportFolderAreRememberedOnlyWhenAsked) {
  // The parent of the support folder plus Photo/lib, treated here as a location in the maker's
  // support folder.
  const QString inside = QFileInfo(AppPaths::supportFolder()).path() + QStringLiteral("/Photo/lib");
  QDir().mkpath(inside);
  const QString outside = makeFile(home, QStringLiteral("o.txt"));
  for (bool remember : {false, true}) {
    RecordingDelegate delegate;
    delegate.remember = remember;
    // openFilePaths() is assigned to directly, so the list is set without launching or opening any
    // window.
    delegate.openFilePaths() = {inside, outside};
    // applicationWillTerminate alone both stores the list and calls prepareToQuit.
    delegate.applicationWillTerminate();
    const QStringList stored = delegate.filesToReopen();
    ASSERT_EQ(stored.size(), remember ? 2 : 1);
    // In both passes the last stored entry is the outside file, so the inside path, when it is
    // kept, comes first.
    EXPECT_EQ(KXFileLocator::fromArchive(stored.last())->path(), outside);
    EXPECT_TRUE(delegate.steps.contains(QStringLiteral("prepareToQuit")));
  }
}

TEST_F(KXDocumentAppDelegateTest, QuitWalksDirtyWindowsOneByOne) {
  const QString a = makeFile(home, QStringLiteral("a.txt"));
  const QString b = makeFile(home, QStringLiteral("b.txt"));
  const QString c = makeFile(home, QStringLiteral("c.txt"));
  RecordingDelegate delegate;
  launchAndOpen(delegate, {a, b, c});
  auto docFor = [&](const QString& path) {
    // The window's document is the RecordingDoc that openFileWithTabIdentifier created, so the
    // downcast matches.
    return static_cast<RecordingDoc*>(KXDocumentWC::controllerForWindow(delegate.windowForFile(path))->doc());
  };
  docFor(a)->setDirty(true);
  docFor(c)->setDirty(true);

  // Cancel at the first question: the quit is cancelled, the dirty windows stay, b (clean) closed.
  QStringList asked;
  // Answer 1 is Cancel. c is asked about first because it was opened last and so is front-most.
  KXAlert::setResponder([&](const KXAlertRequest& r, bool*) {
    asked << r.message;
    return 1;
  });
  delegate.terminate();
  QTest::qWait(5);
  EXPECT_FALSE(delegate.hasTerminated());
  EXPECT_FALSE(delegate.isTerminationPending());
  // Only one question is asked: cancelling ends the walk before a is reached.
  EXPECT_EQ(asked, QStringList{QStringLiteral("Save changes to c.txt?")});
  EXPECT_NE(delegate.windowForFile(a), nullptr);
  EXPECT_NE(delegate.windowForFile(c), nullptr);
  // The clean b was closed before the question came, and it stays closed although the quit was
  // cancelled.
  EXPECT_EQ(delegate.windowForFile(b), nullptr);

  // Save for the front one, Don't Save for the next: the program terminates; both documents
  // lead the reopen list, front-most first.
  asked.clear();
  int answer = 0;
  KXAlert::setResponder([&](const KXAlertRequest& r, bool*) {
    asked << r.message;
    // The first answer is 0 (Save), for c; every later one is 2 (Don't Save), for a.
    return answer++ == 0 ? 0 : 2;
  });
  g_recordingSaves = 0;
  delegate.terminate();
  EXPECT_TRUE(zvtest::waitUntil([&] { return delegate.hasTerminated(); }));
  EXPECT_EQ(asked.size(), 2);
  // Exactly one save ran, for c; a was discarded unsaved.
  EXPECT_EQ(g_recordingSaves, 1);
  EXPECT_TRUE(delegate.hasTerminated());
  const QStringList stored = delegate.filesToReopen();
  ASSERT_EQ(stored.size(), 2);
  // The stored list keeps c before a, front-most first, the same order in which the questions were
  // asked.
  EXPECT_EQ(KXFileLocator::fromArchive(stored.at(0))->path(), c);
  EXPECT_EQ(KXFileLocator::fromArchive(stored.at(1))->path(), a);
}

TEST_F(KXDocumentAppDelegateTest, FailedSaveDuringQuitCancelsIt) {
  const QString a = makeFile(home, QStringLiteral("a.txt"));
  RecordingDelegate delegate;
  launchAndOpen(delegate, {a});
  auto* doc = static_cast<RecordingDoc*>(KXDocumentWC::controllerForWindow(delegate.windowForFile(a))->doc());
  doc->setDirty(true);
  doc->failSave = true;
  // The responder always answers Save, so the failing save is the only thing that can stop the
  // quit.
  KXAlert::setResponder([](const KXAlertRequest&, bool*) { return 0; });
  delegate.terminate();
  EXPECT_FALSE(delegate.hasTerminated());
  EXPECT_NE(delegate.windowForFile(a), nullptr);
}

TEST_F(KXDocumentAppDelegateTest, OpenRefusesTheRootAndQueuesDuringLaunchOnlyWhatTheHookAccepts) {
  // After launch, only no.txt is refused. Before launch, openFile still answers true for it but
  // doesn't queue it.
  struct Refusing : RecordingDelegate {
    bool shouldOpenAfterLaunch(const QString& path) override { return !path.endsWith(QStringLiteral("no.txt")); }
  } delegate;
  // The root folder is refused outright, even during launch.
  EXPECT_FALSE(delegate.openFile(QStringLiteral("/"), true));
  EXPECT_TRUE(delegate.openFile(QStringLiteral("/tmp/no.txt"), true));
  // A file URL is queued as its local path.
  EXPECT_TRUE(delegate.openFile(QStringLiteral("file:///tmp/yes.txt"), true));
  EXPECT_EQ(delegate.openFilePaths(), QStringList{QStringLiteral("/tmp/yes.txt")});
}

TEST_F(KXDocumentAppDelegateTest, ASecondDelegateGoneLeavesRecentFilesToTheFirst) {
  struct Noting : RecordingDelegate {
    QStringList noted;
    bool shouldRecordInRecents(const QString& path) override {
      noted << path;
      return true;
    }
  } first;
  // Destroying the second delegate must leave recent-file recording with the first one, which the
  // next lines check.
  auto second = std::make_unique<Noting>();
  second.reset();
  const QString path = makeFile(home, QStringLiteral("recent.txt"));
  KXRecentDocuments::recordRecentFile(path);
  EXPECT_EQ(first.noted, QStringList{path});
  EXPECT_EQ(KXRecentDocuments::recentDocuments().value(0), path);
}
