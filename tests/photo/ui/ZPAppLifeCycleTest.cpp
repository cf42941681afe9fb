#include "KXFileLocator.h"
#include "KXWindowTabManager.h"
#include "KXWindowTabsFrame.h"
#include "SingleInstance.h"
#include "ZPUiTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

namespace {

using namespace zpuitest;

// The save question on screen, or null.
QWidget* visibleQuestion() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("KXAlertWindow") && w->isVisible()) return w;
  return nullptr;
}

// Waits for the next question, notes its text and clicks the button with the title.
bool answerQuestion(const QString& button, QStringList* asked) {
  if (!zvtest::waitUntil([] { return visibleQuestion() != nullptr; }, 5000)) return false;
  QWidget* question = visibleQuestion();
  asked->append(question->findChild<QLabel*>(QStringLiteral("messageField"))->text());
  for (QPushButton* b : question->findChildren<QPushButton*>())
    if (b->text() == button && b->isVisible()) {
      QTest::mouseClick(b, Qt::LeftButton);
      settle(20);
      return true;
    }
  return false;
}

// Two libraries with unsaved changes, merged into one tab group through the Window menu; each
// has a group renamed so that its saved catalogue shows whether it was written.
class ZPAppLifeCycleTest : public TripsLibraryTest {
 protected:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    trips = openTripsWindow();
    ASSERT_NE(trips, nullptr);
    otherPath = package(QStringLiteral("Travel"));
    writeLibrary(otherPath, {{QStringLiteral("Work"), {QStringLiteral("Office")}}});
    controller->openLibrary(otherPath, QString());
    settle(100);
    other = windowControllerFor(*controller, otherPath);
    ASSERT_NE(other, nullptr);
    controller->orderFront(other->window());
    QAction* merge = menuItem(menuNamed(other, QStringLiteral("&Window")), QStringLiteral("Merge All Windows"));
    ASSERT_NE(merge, nullptr);
    merge->trigger();
    settle(50);
    ASSERT_NE(KXWindowTabsFrame::frameOf(trips->window()), nullptr);
    ASSERT_EQ(KXWindowTabsFrame::frameOf(other->window()), KXWindowTabsFrame::frameOf(trips->window()));
    for (ZPWindowController* wc : {trips.data(), other.data()}) {
      wc->library()->groups().front()->setName(QStringLiteral("Renamed ") + wc->miniwindowTitle());
      wc->markDirty();
    }
    // Questions are answered by clicking their buttons.
    KXAlert::setResponder({});
  }

  void quitFromMenu(ZPWindowController* front) {
    QAction* quit = menuItem(menuNamed(front, QStringLiteral("&File")), QStringLiteral("Quit"));
    ASSERT_NE(quit, nullptr);
    quit->trigger();
  }

  static bool savedWithRename(const QString& library) {
    return zvtest::readFile(library + QStringLiteral("/Photo.xml")).contains("Renamed ");
  }

  QPointer<ZPWindowController> trips;
  QPointer<ZPWindowController> other;
  QString otherPath;
};

// Quit asks about each library of the tab group in turn; saving both writes both catalogues and
// the program ends.
TEST_F(ZPAppLifeCycleTest, QuitAsksAboutEveryDirtyLibraryOfATabGroup) {
  quitFromMenu(other);
  QStringList asked;
  ASSERT_TRUE(answerQuestion(QStringLiteral("Save"), &asked));
  ASSERT_TRUE(answerQuestion(QStringLiteral("Save"), &asked)) << asked.join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(asked, (QStringList{QStringLiteral("Save changes to Travel?"), QStringLiteral("Save changes to Trips?")}));
  EXPECT_TRUE(zvtest::waitUntil([&] { return controller->hasTerminated(); }));
  EXPECT_TRUE(savedWithRename(path));
  EXPECT_TRUE(savedWithRename(otherPath));
}

// Cancel at the second question ends the quit cleanly: the unsaved library stays open, and the
// next Quit (its shortcut) asks about it again and ends the program.
TEST_F(ZPAppLifeCycleTest, ACancelledQuitCanBeAskedAgain) {
  quitFromMenu(other);
  QStringList asked;
  ASSERT_TRUE(answerQuestion(QStringLiteral("Save"), &asked));
  ASSERT_TRUE(answerQuestion(QStringLiteral("Cancel"), &asked)) << asked.join(QStringLiteral(", ")).toStdString();
  settle(50);
  EXPECT_FALSE(controller->hasTerminated());
  EXPECT_FALSE(controller->isTerminationPending());
  EXPECT_TRUE(savedWithRename(otherPath));
  EXPECT_FALSE(savedWithRename(path));
  ASSERT_TRUE(trips);
  ASSERT_NE(controller->windowForFile(path), nullptr);
  EXPECT_TRUE(controller->windowForFile(path)->isVisible());

  QWidget* window = controller->windowForFile(path);
  controller->orderFront(window);
  settle(20);
  QTest::keyClick(window->window(), Qt::Key_Q, Qt::ControlModifier);
  ASSERT_TRUE(answerQuestion(QStringLiteral("Don't Save"), &asked));
  EXPECT_EQ(asked.size(), 3);
  EXPECT_EQ(asked.value(2), QStringLiteral("Save changes to Trips?"));
  EXPECT_TRUE(zvtest::waitUntil([&] { return controller->hasTerminated(); }));
  EXPECT_FALSE(savedWithRename(path));
}

// A quit cancelled after the first tab closed leaves the other library as a window of its own
// exactly where the tab group was: it neither drops by the strip's height nor leaves its band.
TEST_F(ZPAppLifeCycleTest, AWindowLeftByAQuitKeepsItsPlace) {
  KXWindowTabsFrame* frame = KXWindowTabsFrame::frameOf(trips->window());
  ASSERT_NE(frame, nullptr);
  const QRect screen = frame->screen()->availableGeometry();
  frame->setGeometry(screen.x() + 40, screen.y() + 30, 600, 420);
  settle(20);
  const QRect place = frame->geometry();
  quitFromMenu(other);
  QStringList asked;
  ASSERT_TRUE(answerQuestion(QStringLiteral("Save"), &asked));
  ASSERT_TRUE(answerQuestion(QStringLiteral("Cancel"), &asked)) << asked.join(QStringLiteral(", ")).toStdString();
  settle(50);
  QWidget* window = controller->windowForFile(path);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(zvtest::waitUntil([&] { return window->isWindow() && window->isVisible(); }));
  EXPECT_EQ(window->geometry(), place);
}

class ZPHandOverTest : public TripsLibraryTest {};

// A later start without paths, while the running program shows no window, opens what a fresh
// start would: the libraries of the reopen list, else the built-in library. With a window shown
// it only brings that one forward.
TEST_F(ZPHandOverTest, AStartWithoutPathsShowsAWindowWhenNoneIsShown) {
  SingleInstance running(QStringLiteral("zvtest-handover-empty"));
  ASSERT_TRUE(running.claim({}));
  QObject::connect(&running, &SingleInstance::filesReceived, controller.get(),
                   [this](const QStringList& paths) { controller->acceptHandOver(paths); });
  auto startAgain = [] {
    SingleInstance later(QStringLiteral("zvtest-handover-empty"));
    EXPECT_FALSE(later.claim({}));
  };
  auto shownLibraries = [this] {
    QStringList shown;
    for (QWidget* window : controller->orderedDocumentWindows())
      if (KXDocumentWC* wc = KXDocumentWC::controllerForWindow(window)) shown << QFileInfo(wc->filePath()).fileName();
    return shown;
  };
  struct Case {
    const char* name;
    QStringList reopen;
    QString expected;
  };
  const Case cases[] = {
      {"reopen list", {path}, QStringLiteral("Trips.ZVphoto")},
      {"nothing to reopen", {}, QFileInfo(g_builtinLibraryPath).fileName()},
  };
  for (const Case& c : cases) {
    closeAllWindows();
    ASSERT_TRUE(shownLibraries().isEmpty()) << c.name;
    QStringList archives;
    for (const QString& library : c.reopen) archives << KXFileLocator(library).archive(false);
    controller->saveFilesToReopen(archives);
    startAgain();
    EXPECT_TRUE(zvtest::waitUntil([&] { return !shownLibraries().isEmpty(); }, 5000)) << c.name;
    settle(50);
    EXPECT_EQ(shownLibraries(), QStringList{c.expected}) << c.name;
  }

  // A window is shown: nothing else opens.
  startAgain();
  settle(200);
  EXPECT_EQ(shownLibraries(), QStringList{QFileInfo(g_builtinLibraryPath).fileName()});
}

// A fresh start shows the built-in library unchanged: no edited mark, and Quit asks nothing.
TEST_F(UiTest, AFreshStartShowsTheBuiltInLibraryUnchanged) {
  Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kRun), true);
  ZPAppController controller;
  controller.applicationWillFinishLaunching();
  controller.applicationDidFinishLaunching();
  settle(400);  // the window state is restored 0.2 s after showing
  ZPWindowController* wc = windowControllerFor(controller, g_builtinLibraryPath);
  ASSERT_NE(wc, nullptr);
  EXPECT_FALSE(wc->window()->isWindowModified());
  EXPECT_FALSE(wc->doc()->isDirty());

  QAction* quit = menuItem(menuNamed(wc, QStringLiteral("&File")), QStringLiteral("Quit"));
  ASSERT_NE(quit, nullptr);
  quit->trigger();
  EXPECT_TRUE(zvtest::waitUntil([&] { return controller.hasTerminated(); }));
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QStringLiteral("; ")).toStdString();
}

}  // namespace
