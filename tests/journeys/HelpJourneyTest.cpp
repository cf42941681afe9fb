// The help as a reader meets it: opened from the Help menu, searched, a cross-reference followed
// and Back pressed, the last topic read, its text selected and copied, the window closed and
// opened again, and the program quit from it; a damaged help told in an alert. The judge is what the window shows (its
// title, the outline's row), what lands on the clipboard and the library saved on the way out.

#include "HelpCaretInk.h"
#include "JourneySupport.h"
#include "KXArrayCP.h"
#include "KXQuintorHelpView.h"
#include "KXQuintorHelpWC.h"
#include "KXToolbarSearchField.h"
#include "QNHitTest.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QuintorDoc.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QRectF>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <memory>
#include <utility>

#include <tuple>

#include <gtest/gtest.h>

using namespace journey;

namespace {

const QString kHelpTitle = QStringLiteral("Zarvo Photo Help — %1");

class HelpJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    becomeAdvancedUser(home);
    program = std::make_unique<RunningProgram>();
    ASSERT_TRUE(program->running());
    ASSERT_TRUE(zvtest::waitUntil([] { return !libraryWindows().isEmpty(); }));
    // A first start greets with the help; the reader closes it with its own File > Close.
    QMainWindow* greeting = waitForWindow<QMainWindow>(QStringLiteral("KXQuintorHelp"));
    ASSERT_NE(greeting, nullptr) << "the help greets a first start";
    ASSERT_TRUE(choose(greeting, {"File", "Close"}));
    ASSERT_TRUE(zvtest::waitUntil([] { return !visibleWindow(QStringLiteral("KXQuintorHelp")); }));
  }
  void TearDown() override {
    if (QWidget* help = visibleWindow(QStringLiteral("KXQuintorHelp"))) help->close();
    if (!libraryWindows().isEmpty()) {
      AlertAnswer dontSave(QStringLiteral("Don't Save"));
      choose(libraryWindows().front()->window(), {"File", "Quit"});
      zvtest::waitUntil([] { return libraryWindows().isEmpty(); });
    }
    program.reset();
  }

  // Opens the help from the library window's Help menu: its window and controller (nulls when
  // none opened).
  static std::pair<QMainWindow*, KXQuintorHelpWC*> openHelp() {
    if (!choose(libraryWindows().front()->window(), {"Help", "Zarvo Photo Help"})) return {};
    auto* window = waitForWindow<QMainWindow>(QStringLiteral("KXQuintorHelp"));
    return {window, window ? KXQuintorHelpWC::applicationHelpController() : nullptr};
  }

  // Clicks the text at a cross-reference of the topic shown (the first one after `from`), as a
  // reader clicks the blue words; answers false when the topic has none.
  static bool clickCrossReference(KXQuintorHelpWC* wc) {
    QuintorDoc* qd = wc->quintorDoc();
    const uint32_t start = ChapterCp(qd, uint32_t(wc->currentTopic()));
    const uint32_t end = ChapterCp(qd, uint32_t(wc->currentTopic()) + 1);
    uint32_t refCp = kQNNone;
    for (uint32_t i = 0; i < KnotCount(qd) && refCp == kQNNone; ++i) {
      uint32_t cp = 0;
      const Knot k = KnotAt(qd, i, &cp);
      if (k.type == kKnotVariable && cp >= start && cp < end) refCp = cp;
    }
    if (refCp == kQNNone) return false;
    KXQuintorHelpView* view = wc->textView();
    // Where the reference is drawn, read from the layout the reader sees.
    CpLocator where;
    where.doc = qd;
    where.pane = CurrentPane(qd);
    where.cp = refCp;
    QRectF rect;
    if (!GetRectContainingCp(&where, true, &rect)) return false;
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, (rect.center() * view->zoomValue()).toPoint());
    return true;
  }

  // Clicks the outline's last row (the last topic, as the outline is left collapsed).
  static void clickLastTopic(KXQuintorHelpWC* wc) {
    QTreeView* outline = wc->topicList();
    ASSERT_NE(outline, nullptr);
    const QModelIndex last = outline->model()->index(outline->model()->rowCount() - 1, 0);
    ASSERT_EQ(outline->model()->rowCount(last), 0) << "the last topic has no subtopics";
    outline->scrollTo(last);
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(last).center());
  }

  zvtest::ScopedHome home;
  std::unique_ptr<RunningProgram> program;
  StepLog step;
  UnexpectedWindows guard;
};

}  // namespace

TEST_F(HelpJourney, SearchFollowALinkGoBackAndReadTheLastTopic) {
  step("Open the help from the Help menu.");
  QMainWindow* window = nullptr;
  KXQuintorHelpWC* wc = nullptr;
  std::tie(window, wc) = openHelp();
  ASSERT_TRUE(window && wc);
  window->resize(900, 640);
  EXPECT_EQ(window->windowTitle(), kHelpTitle.arg(QStringLiteral("Welcome to Zarvo Photo")));

  step("Search a word in the toolbar's search field.");
  auto* search = window->findChild<KXToolbarSearchField*>();
  ASSERT_NE(search, nullptr);
  QTest::mouseClick(search, Qt::LeftButton);
  QTest::keyClicks(search, QStringLiteral("WebP"));
  QTest::keyClick(search, Qt::Key_Return);
  ASSERT_TRUE(zvtest::waitUntil([&] {
    return window->windowTitle() == kHelpTitle.arg(QStringLiteral("Adding photos"));
  })) << window->windowTitle().toStdString();
  ASSERT_TRUE(choose(window, {"Edit", "Copy"})) << "the word found is selected";
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("WebP"));

  step("Follow a cross-reference.");
  ASSERT_TRUE(clickCrossReference(wc)) << "the topic refers to another";
  ASSERT_TRUE(zvtest::waitUntil([&] {
    return window->windowTitle() == kHelpTitle.arg(QStringLiteral("Image files that no photo uses"));
  })) << window->windowTitle().toStdString();

  step("Back.");
  ASSERT_TRUE(choose(window, {"Go", "Back"}));
  EXPECT_EQ(window->windowTitle(), kHelpTitle.arg(QStringLiteral("Adding photos")));
  EXPECT_TRUE(menuItemEnabled(window, {"Go", "Forward"}));

  step("Put the caret at the topic's start and zoom in and out by the keys: the caret stays drawn.");
  KXQuintorHelpView* view = wc->textView();
  // The reader's window is the active one (the offscreen desktop leaves the library window in front).
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(zvtest::waitUntil([&] { return window->isActiveWindow(); }));
  ASSERT_EQ(QApplication::focusWidget(), view) << "Back gives the keys to the text";
  QTest::keyClick(window->windowHandle(), Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClick(window->windowHandle(), Qt::Key_Equal, Qt::ControlModifier);
  ASSERT_TRUE(zvtest::waitUntil([&] { return view->zoomValue() > 1.0; }));
  EXPECT_TRUE(zvtest::waitUntil([&] { return zvtest::helpCaretInk(wc) > 0.9; })) << "no caret drawn after zooming in";
  const uint32_t caret = CurrentPane(wc->quintorDoc())->selStart;
  QTest::keyClick(window->windowHandle(), Qt::Key_Right);
  EXPECT_EQ(CurrentPane(wc->quintorDoc())->selStart, caret + 1) << "Right moves on from the caret shown";
  QTest::keyClick(window->windowHandle(), Qt::Key_Minus, Qt::ControlModifier);
  ASSERT_TRUE(zvtest::waitUntil([&] { return view->zoomValue() == 1.0; }));
  EXPECT_TRUE(zvtest::waitUntil([&] { return zvtest::helpCaretInk(wc) > 0.9; })) << "no caret drawn after zooming out";

  step("Go to the last topic through the outline.");
  clickLastTopic(wc);
  ASSERT_TRUE(zvtest::waitUntil([&] {
    return window->windowTitle() == kHelpTitle.arg(QStringLiteral("Using this help"));
  })) << window->windowTitle().toStdString();
  EXPECT_FALSE(menuItemEnabled(window, {"Go", "Next Topic"})) << "it is the last";
}

// The end of the same journey: the last topic's whole text copied, and the help closed and
// opened again where it was being read.
TEST_F(HelpJourney, CopyTheLastTopicThenCloseAndReopenAtTheSamePlace) {
  step("Open the help from the Help menu and go to the last topic.");
  QMainWindow* window = nullptr;
  KXQuintorHelpWC* wc = nullptr;
  std::tie(window, wc) = openHelp();
  ASSERT_TRUE(window && wc);
  // Small enough that the last topic scrolls.
  window->resize(520, 300);
  clickLastTopic(wc);
  ASSERT_TRUE(zvtest::waitUntil([&] {
    return window->windowTitle() == kHelpTitle.arg(QStringLiteral("Using this help"));
  })) << window->windowTitle().toStdString();

  step("Select All and Copy.");
  ASSERT_TRUE(choose(window, {"Edit", "Select All"}));
  ASSERT_TRUE(choose(window, {"Edit", "Copy"}));
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(copied.startsWith(QStringLiteral("Using this help"))) << copied.left(80).toStdString();
  EXPECT_TRUE(copied.contains(QStringLiteral("The list of topics at the left leads to every page of this help")));
  EXPECT_TRUE(
      copied.trimmed().endsWith(QStringLiteral("the help buttons of the dialogs open the page about that dialog.")))
      << copied.right(80).toStdString();

  step("Read further down, close, open again.");
  KXQuintorHelpView* view = wc->textView();
  QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(40, 40));
  QTest::keyClick(view, Qt::Key_PageDown);
  QuintorDoc* qd = wc->quintorDoc();
  const uint32_t reading = CurrentPane(qd)->firstCp;
  EXPECT_GT(reading, ChapterCp(qd, uint32_t(wc->currentTopic()))) << "the text scrolled";
  ASSERT_TRUE(choose(window, {"File", "Close"}));
  ASSERT_TRUE(zvtest::waitUntil([] { return !visibleWindow(QStringLiteral("KXQuintorHelp")); }));
  QMainWindow* reopened = nullptr;
  KXQuintorHelpWC* reopenedWc = nullptr;
  std::tie(reopened, reopenedWc) = openHelp();
  ASSERT_TRUE(reopened && reopenedWc);
  EXPECT_EQ(reopened->windowTitle(), kHelpTitle.arg(QStringLiteral("Using this help")));
  // The help opens at its own size, so its lines may wrap elsewhere than in the smaller window:
  // the place that was read is on the first line shown.
  const Pane* pane = CurrentPane(reopenedWc->quintorDoc());
  ASSERT_TRUE(zvtest::waitUntil([&] { return pane->lineTable && pane->lineTable->count() > 1; }));
  EXPECT_LE(pane->lineTable->cpAtIndex(0), reading) << "the same place";
  EXPECT_GT(pane->lineTable->cpAtIndex(1), reading) << "the same place";
}

// Ctrl+Q with the help window in front quits the program as the library window's Quit does: the
// unsaved change is asked about, saved, and every window closes.
TEST_F(HelpJourney, CtrlQInTheHelpWindowQuitsAndSavesTheLibrary) {
  step("Add a group to the library and leave it unsaved.");
  ZPWindowController* library = libraryWindows().front();
  ASSERT_TRUE(choose(library->window(), {"Folder", "New Group"}));
  ASSERT_TRUE(zvtest::waitUntil([&] { return library->doc()->isDirty(); }));

  step("Open the help and press Ctrl+Q in it.");
  QMainWindow* window = nullptr;
  KXQuintorHelpWC* wc = nullptr;
  std::tie(window, wc) = openHelp();
  ASSERT_TRUE(window && wc);
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(zvtest::waitUntil([&] { return window->isActiveWindow(); }));
  AlertAnswer save(QStringLiteral("Save"));
  QTest::keyClick(window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
  ASSERT_TRUE(zvtest::waitUntil([] { return libraryWindows().isEmpty(); }, 20000)) << "the program quit";
  EXPECT_TRUE(save.answered()) << "the unsaved change was asked about";
  program.reset();
  const QString catalogue = home.path() + QStringLiteral("/.local/share/Zarvosoft/Zarvo Photo/Photo/Photo.xml");
  EXPECT_TRUE(QString::fromUtf8(zvtest::readFile(catalogue)).contains(QStringLiteral("New Group")))
      << "the library was saved with the new group";
}

// A help that can't be read is told in an alert over the window the Help menu was chosen in, with
// the reason; no help window opens, the program goes on, and a sound help opens again after.
TEST_F(HelpJourney, ADamagedHelpIsToldInAnAlertWithTheReason) {
  step("Damage a copy of the program's help and let the program read it instead.");
  const QString shipped = KXQuintorHelpWC::helpPath();
  ASSERT_FALSE(shipped.isEmpty());
  const QString damaged = home.path() + QStringLiteral("/Damaged/Help.ZVwrite");
  ASSERT_TRUE(QDir().mkpath(damaged + QStringLiteral("/Images")));
  for (const char* part : {"format.xml", "document.txt", "Images/window.png"})
    ASSERT_TRUE(QFile::copy(shipped + QLatin1Char('/') + QLatin1String(part),
                            damaged + QLatin1Char('/') + QLatin1String(part)));
  ASSERT_TRUE(zvtest::writeFile(damaged + QStringLiteral("/structure.xml"),
                                "<?xml version=\"1.0\"?>\n<structure><ver>2</ver><length>9"));
  // The program's own help can't be damaged in place; the damaged copy takes its place meanwhile.
  struct HelpInPlaceOf {
    explicit HelpInPlaceOf(const QString& path) { KXQuintorHelpWC::setHelpPathForTesting(path); }
    ~HelpInPlaceOf() { KXQuintorHelpWC::setHelpPathForTesting(QString()); }
  };
  std::unique_ptr<HelpInPlaceOf> damage = std::make_unique<HelpInPlaceOf>(damaged);

  step("Choose Help > Zarvo Photo Help; read the alert and press OK.");
  QWidget* library = libraryWindows().front()->window()->window();
  // The window a person works in is the active one, as the desktop makes it.
  QApplication::setActiveWindow(library);
  ASSERT_TRUE(zvtest::waitUntil([&] { return library->isActiveWindow(); }));
  QString told;
  QPointer<QWidget> over;
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* alert = visibleAlert();
    QAbstractButton* ok = buttonTitled(alert, QStringLiteral("OK"));
    if (!ok) return;
    told = alertText(alert);
    over = alert->parentWidget();
    answer.stop();
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  answer.start();
  ASSERT_TRUE(choose(library, {"Help", "Zarvo Photo Help"}));
  ASSERT_TRUE(zvtest::waitUntil([&] { return !answer.isActive() && !visibleAlert(); })) << "no alert";
  EXPECT_EQ(told, QStringLiteral("I can't open the help.|"
                                 "The text ends on line 2 before <length> is closed (structure.xml, line 2)|"));
  EXPECT_EQ(over.data(), library) << "the alert stands over the library window";
  EXPECT_EQ(visibleWindow(QStringLiteral("KXQuintorHelp")), nullptr);
  EXPECT_EQ(libraryWindows().size(), 1);

  step("With the help sound again, it opens.");
  damage.reset();
  QMainWindow* window = nullptr;
  KXQuintorHelpWC* wc = nullptr;
  std::tie(window, wc) = openHelp();
  ASSERT_TRUE(window && wc);
  EXPECT_EQ(window->windowTitle(), kHelpTitle.arg(QStringLiteral("Welcome to Zarvo Photo")));
}
