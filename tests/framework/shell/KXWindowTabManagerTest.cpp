#include "KXWindowTabManager.h"

#include "Defaults.h"
#include "KXActionHandler.h"
#include "KXAlert.h"
#include "KXDocumentAppDelegate.h"
#include "KXDocumentWindow.h"
#include "KXFileLocator.h"
#include "KXWindowTabs.h"
#include "KXWindowTabsFrame.h"
#include "TestEnv.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

class TabDoc : public KXDocument {
 public:
  bool save() override {
    setDirty(false);
    return true;
  }
};

// Opens documents as the program does: the window gets the tab identifier it is given and is
// brought forward (which is when it joins a group).
class TabDelegate : public KXDocumentAppDelegate {
 public:
  QStringList opened;
  QString reopenFilesKey() const override { return QStringLiteral("test.tabFiles"); }
  QWidget* openFileWithTabIdentifier(const QString& path, const QString& identifier) override {
    opened << QFileInfo(path).fileName();
    auto doc = std::make_unique<TabDoc>();
    doc->loadNativeFile(path);
    auto* controller = new KXDocumentWC(std::move(doc));
    controller->window()->resize(700, 400);
    KXWindowTabManager::sharedInstance().setTabIdentifier(identifier, controller->window());
    orderFront(controller->window());
    return controller->window();
  }
  QWidget* openUntitledWithTabIdentifier(const QString&) override { return nullptr; }
};

Qt::KeyboardModifiers g_held = Qt::NoModifier;

void settle() {
  QTest::qWait(1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

void closeAllWindows() {
  for (QWidget* w : QApplication::topLevelWidgets())
    for (QWidget* window : KXWindowTabManager::documentWindowsIn(w))
      if (KXDocumentWC* c = KXDocumentWC::controllerForWindow(window)) c->windowWillClose();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<KXWindowTabsFrame*>(w))
      w->deleteLater();  // with its pages
    else
      w->close();
  }
  settle();
  settle();
}

QString nameOf(const QWidget* window) {
  const KXDocumentWC* c = KXDocumentWC::controllerForWindow(window);
  return c ? QFileInfo(c->filePath()).fileName() : QString();
}

QStringList pageNames(const KXWindowTabsFrame* frame) {
  QStringList names;
  if (frame)
    for (QWidget* page : frame->pages()) names << nameOf(page);
  return names;
}

// The visible top-level windows' document names: "a" for a lone window, "[b c]" for a group.
QStringList layoutOf(const KXDocumentAppDelegate& delegate) {
  QStringList result;
  for (QWidget* w : delegate.orderedWindows()) {
    if (auto* frame = qobject_cast<KXWindowTabsFrame*>(w))
      result << QLatin1Char('[') + pageNames(frame).join(QLatin1Char(' ')) + QLatin1Char(']');
    else if (KXDocumentWC::controllerForWindow(w))
      result << nameOf(w);
  }
  std::sort(result.begin(), result.end());
  return result;
}

class KXWindowTabManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_held = Qt::NoModifier;
    KXWindowTabManager::setModifierSource([] { return g_held; });
    tabs().setTabOverride(0);
  }
  void TearDown() override {
    closeAllWindows();
    KXAlert::setResponder({});
    KXWindowTabManager::setModifierSource({});
    tabs().setTabOverride(0);
  }
  static KXWindowTabManager& tabs() { return KXWindowTabManager::sharedInstance(); }
  QString file(const QString& name) {
    const QString path = home.file(QStringLiteral("docs/") + name);
    zvtest::writeFile(path, "x");
    return path;
  }
  void launch(TabDelegate& delegate) {
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
  }
  QWidget* open(TabDelegate& delegate, const QString& name) {
    const QString path = file(name);
    EXPECT_TRUE(delegate.openFile(path, true));
    settle();
    return delegate.windowForFile(path);
  }
  // Opens the file with Alt held: it joins the front-most window's group.
  QWidget* openTabbed(TabDelegate& delegate, const QString& name) {
    g_held = Qt::AltModifier;
    QWidget* window = open(delegate, name);
    g_held = Qt::NoModifier;
    return window;
  }
  zvtest::ScopedHome home;
};

}  // namespace

// Following the system (manual tabbing here) a window tabs only when Alt is held as it opens;
// "always" tabs unless Alt is held, "never" only when it is.
TEST_F(KXWindowTabManagerTest, JoiningFollowsTheOverrideAndTheAltKey) {
  TabDelegate delegate;
  launch(delegate);
  QWidget* a = open(delegate, QStringLiteral("a"));
  QWidget* b = open(delegate, QStringLiteral("b"));
  EXPECT_EQ(layoutOf(delegate), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_FALSE(tabs().canTabWindows());

  QWidget* c = openTabbed(delegate, QStringLiteral("c"));
  KXWindowTabsFrame* frame = KXWindowTabsFrame::frameOf(c);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(KXWindowTabsFrame::frameOf(b), frame);
  EXPECT_EQ(pageNames(frame), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
  EXPECT_EQ(frame->currentPage(), c);
  EXPECT_FALSE(c->isWindow());
  EXPECT_TRUE(KXWindowTabManager::frameOf(a) == nullptr && a->isWindow());
  EXPECT_EQ(layoutOf(delegate), (QStringList{QStringLiteral("[b c]"), QStringLiteral("a")}));
  // The frame is found through the page's controller, and the frame answers with its current page.
  EXPECT_EQ(delegate.windowForFile(file(QStringLiteral("b"))), b);
  EXPECT_EQ(KXDocumentWC::controllerForWindow(frame), KXDocumentWC::controllerForWindow(c));
  EXPECT_EQ(frame->windowTitle().remove(QStringLiteral("[*]")), c->windowTitle().remove(QStringLiteral("[*]")));

  tabs().setTabOverride(2);
  EXPECT_TRUE(tabs().canTabWindows());
  QWidget* d = open(delegate, QStringLiteral("d"));
  EXPECT_NE(KXWindowTabsFrame::frameOf(d), nullptr);
  g_held = Qt::AltModifier;
  QWidget* e = open(delegate, QStringLiteral("e"));
  EXPECT_EQ(KXWindowTabsFrame::frameOf(e), nullptr);

  tabs().setTabOverride(1);
  QWidget* f = open(delegate, QStringLiteral("f"));
  EXPECT_NE(KXWindowTabsFrame::frameOf(f), nullptr);
  g_held = Qt::NoModifier;
  QWidget* g = open(delegate, QStringLiteral("g"));
  EXPECT_EQ(KXWindowTabsFrame::frameOf(g), nullptr);
}

TEST_F(KXWindowTabManagerTest, AltIsIgnoredDuringLaunch) {
  TabDelegate delegate;
  delegate.applicationWillFinishLaunching();
  g_held = Qt::AltModifier;
  EXPECT_FALSE(tabs().shouldTabWithWindow(nullptr));
  tabs().setTabOverride(2);
  EXPECT_TRUE(tabs().shouldTabWithWindow(nullptr));
  delegate.applicationDidFinishLaunching();
  EXPECT_FALSE(tabs().shouldTabWithWindow(nullptr));
}

// Move out, merge, and a frame left with one page handing it back.
TEST_F(KXWindowTabManagerTest, MoveMergeAndSplit) {
  TabDelegate delegate;
  launch(delegate);
  QWidget* a = open(delegate, QStringLiteral("a"));
  QWidget* b = open(delegate, QStringLiteral("b"));
  QWidget* c = open(delegate, QStringLiteral("c"));
  EXPECT_FALSE(tabs().canMoveTabToNewWindow(a));
  ASSERT_TRUE(tabs().canMergeAllWindows());
  const QSize bSize = b->size();
  delegate.orderFront(b);
  tabs().mergeAllWindows();
  settle();
  KXWindowTabsFrame* frame = KXWindowTabsFrame::frameOf(a);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(pageNames(frame).first(), QStringLiteral("b"));
  EXPECT_EQ(pageNames(frame).size(), 3);
  EXPECT_EQ(frame->currentPage(), b);
  EXPECT_EQ(layoutOf(delegate).size(), 1);
  EXPECT_FALSE(tabs().canMergeAllWindows());
  EXPECT_EQ(frame->tabs()->count(), 3);
  EXPECT_EQ(frame->tabs()->selectedTab(), frame->tabs()->identifierAt(0));

  // Clicking a tab brings its page forward.
  QTest::mouseClick(frame->tabs(), Qt::LeftButton, {}, frame->tabs()->rectForTab(2).center().toPoint());
  EXPECT_EQ(frame->currentPage(), frame->pages().at(2));
  EXPECT_EQ(KXDocumentWC::controllerForWindow(frame), KXDocumentWC::controllerForWindow(frame->pages().at(2)));

  ASSERT_TRUE(tabs().canMoveTabToNewWindow(c));
  const QRect pagePlace = frame->pageGeometry();
  tabs().moveTabToNewWindow(c);
  settle();
  EXPECT_TRUE(c->isWindow());
  EXPECT_TRUE(c->isVisible());
  EXPECT_EQ(c->geometry().size(), pagePlace.size());
  EXPECT_EQ(pageNames(frame), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));

  // Closing a (clean) page leaves one: it becomes a window of its own at the frame's place,
  // not dropping by the strip's height, with the size it had before the merge (the strip's
  // height is not added to it).
  QPointer<KXWindowTabsFrame> guard(frame);
  const QRect place = frame->geometry();
  a->close();
  EXPECT_TRUE(zvtest::waitUntil([&] { return guard.isNull(); }));
  EXPECT_TRUE(b->isWindow());
  EXPECT_TRUE(b->isVisible());
  EXPECT_EQ(b->geometry(), QRect(place.topLeft(), bSize));
  EXPECT_EQ(layoutOf(delegate), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
}

// A tab's close asks its own document's question, with that page in front; the frame's close
// closes the page in front.
TEST_F(KXWindowTabManagerTest, ClosingATabAsksThatDocument) {
  TabDelegate delegate;
  launch(delegate);
  QWidget* a = open(delegate, QStringLiteral("a"));
  QWidget* b = openTabbed(delegate, QStringLiteral("b"));
  QWidget* c = openTabbed(delegate, QStringLiteral("c"));
  KXWindowTabsFrame* frame = KXWindowTabsFrame::frameOf(a);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(pageNames(frame), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
  KXDocumentWC::controllerForWindow(a)->doc()->setDirty(true);
  ASSERT_EQ(frame->currentPage(), c);

  // The question is a sheet on the frame, with the closing tab's page in front.
  auto question = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QStringLiteral("KXAlertWindow") && w->isVisible()) return w;
    return static_cast<QWidget*>(nullptr);
  };
  const QString tabA = frame->tabs()->identifierAt(0);
  frame->closeTab(frame->tabs(), tabA);
  settle();
  QWidget* sheet = question();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("messageField"))->text(), QStringLiteral("Save changes to a?"));
  EXPECT_EQ(frame->currentPage(), a);
  EXPECT_TRUE(frame->isBlockedBySheet());
  QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("button2")), Qt::LeftButton);  // Cancel
  settle();
  EXPECT_FALSE(frame->isBlockedBySheet());
  EXPECT_EQ(pageNames(frame).size(), 3);

  frame->closeTab(frame->tabs(), tabA);
  settle();
  sheet = question();
  ASSERT_NE(sheet, nullptr);
  QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("button3")), Qt::LeftButton);  // Don't Save
  settle();
  EXPECT_EQ(pageNames(frame), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));

  // The frame's own close button closes only the page in front.
  frame->setCurrentPage(b);
  frame->close();
  settle();
  EXPECT_TRUE(zvtest::waitUntil([&] { return c->isWindow(); }));
  EXPECT_EQ(layoutOf(delegate), QStringList{QStringLiteral("c")});
}

// A sheet on a page holds its whole frame: no switching, closing or moving tabs until it ends.
TEST_F(KXWindowTabManagerTest, ASheetOnAPageBlocksItsFrame) {
  TabDelegate delegate;
  launch(delegate);
  QWidget* a = open(delegate, QStringLiteral("a"));
  QWidget* b = openTabbed(delegate, QStringLiteral("b"));
  KXWindowTabsFrame* frame = KXWindowTabsFrame::frameOf(a);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->currentPage(), b);

  auto* sheet = new QDialog(b);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
  settle();
  EXPECT_TRUE(frame->isBlockedBySheet());
  QTest::mouseClick(frame->tabs(), Qt::LeftButton, {}, frame->tabs()->rectForTab(0).center().toPoint());
  EXPECT_EQ(frame->currentPage(), b);
  EXPECT_EQ(frame->tabs()->currentTab(), 1);
  EXPECT_FALSE(frame->canCloseTab(frame->tabs(), frame->tabs()->identifierAt(0)));
  EXPECT_FALSE(tabs().canMoveTabToNewWindow(b));
  delegate.orderFront(a);
  EXPECT_EQ(frame->currentPage(), b);
  frame->close();
  settle();
  EXPECT_EQ(pageNames(frame).size(), 2);

  sheet->close();
  settle();
  EXPECT_FALSE(frame->isBlockedBySheet());
  delegate.orderFront(a);
  EXPECT_EQ(frame->currentPage(), a);
  EXPECT_TRUE(tabs().canMoveTabToNewWindow(b));
}

// Quitting with the group p1 p2 p3 (p2 in front) and the window q stores two records; relaunching
// puts every window back in its group and place whatever order they reopen in.
TEST_F(KXWindowTabManagerTest, GroupsAreStoredAtQuitAndRestoredInAnyOrder) {
  QStringList archives;
  QRect groupPlace;
  {
    TabDelegate delegate;
    launch(delegate);
    QWidget* p1 = open(delegate, QStringLiteral("p1"));
    QWidget* p2 = openTabbed(delegate, QStringLiteral("p2"));
    openTabbed(delegate, QStringLiteral("p3"));
    QWidget* q = open(delegate, QStringLiteral("q"));
    KXWindowTabsFrame* frame = KXWindowTabsFrame::frameOf(p1);
    ASSERT_NE(frame, nullptr);
    frame->setGeometry(60, 80, 500, 340);
    q->setGeometry(300, 200, 320, 240);
    delegate.orderFront(p2);
    groupPlace = frame->pageGeometry();
    EXPECT_EQ(delegate.applicationShouldTerminate(), KXDocumentAppDelegate::kTerminateNow);
    delegate.applicationWillTerminate();
    archives = delegate.filesToReopen();
    closeAllWindows();
  }
  ASSERT_EQ(archives.size(), 4);
  const QVariantList stored = Defaults::standard().listValue(KXWindowTabManager::defaultsKey());
  ASSERT_EQ(stored.size(), 2);
  QVariantMap group = stored.at(0).toMap(), single = stored.at(1).toMap();
  if (group.value(QStringLiteral("paths")).toStringList().size() == 1) std::swap(group, single);
  EXPECT_EQ(group.value(QStringLiteral("paths")).toStringList(),
            (QStringList{file(QStringLiteral("p1")), file(QStringLiteral("p2")), file(QStringLiteral("p3"))}));
  EXPECT_EQ(group.value(QStringLiteral("active")).toString(), file(QStringLiteral("p2")));
  EXPECT_EQ(group.value(QStringLiteral("frame")).toString(), KXWindowTabManager::stringFromRect(groupPlace));
  EXPECT_EQ(single.value(QStringLiteral("paths")).toStringList(), QStringList{file(QStringLiteral("q"))});
  EXPECT_EQ(single.value(QStringLiteral("active")).toString(), file(QStringLiteral("q")));
  EXPECT_EQ(single.value(QStringLiteral("frame")).toString(), QStringLiteral("{{300, 200}, {320, 240}}"));

  // Every order of the reopen list (the windows reopen from its end).
  QList<int> order{0, 1, 2, 3};
  int tried = 0;
  do {
    SCOPED_TRACE(tried);
    QStringList reopen;
    for (int i : order) reopen << archives.at(i);
    Defaults::standard().setValue(QStringLiteral("test.tabFiles"), reopen);
    Defaults::standard().setValue(KXWindowTabManager::defaultsKey(), stored);
    TabDelegate delegate;
    g_held = Qt::AltModifier;  // held at launch: means nothing
    launch(delegate);
    g_held = Qt::NoModifier;
    EXPECT_EQ(delegate.opened.size(), 4);
    QWidget* p2 = delegate.windowForFile(file(QStringLiteral("p2")));
    KXWindowTabsFrame* frame = KXWindowTabsFrame::frameOf(p2);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(pageNames(frame), (QStringList{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")}));
    EXPECT_EQ(frame->pageGeometry(), groupPlace);
    QWidget* q = delegate.windowForFile(file(QStringLiteral("q")));
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->isWindow());
    EXPECT_EQ(q->geometry(), QRect(300, 200, 320, 240));
    // The group's front-most document comes to the front after a moment.
    if (tried % 7 == 0) {
      EXPECT_TRUE(zvtest::waitUntil([&] { return frame->currentPage() == p2; }, 3000));
    }
    EXPECT_TRUE(tabs().windowTabDicts().isEmpty());
    closeAllWindows();
    ++tried;
  } while (std::next_permutation(order.begin(), order.end()) && tried < 24);
  EXPECT_EQ(tried, 24);
}

// Stored groups are outside input: records and values of the wrong form are left out, a place on
// no screen is ignored, and nothing stored names a tab identifier that is used.
TEST_F(KXWindowTabManagerTest, DamagedStoredGroupsAreIgnored) {
  const QVariantList stored{
      QStringLiteral("not a record"),
      QVariantMap{{QStringLiteral("paths"), QStringLiteral("/not/a/list")}},
      QVariantMap{{QStringLiteral("paths"), QVariantList{1, QVariant(), QString()}}},
      QVariantMap{{QStringLiteral("tab"), QStringLiteral("evil")},
                  {QStringLiteral("group"), 7},
                  {QStringLiteral("paths"), QVariantList{QStringLiteral("/a"), 5, QStringLiteral("/b")}},
                  {QStringLiteral("frame"), QStringLiteral("{{10, 10}, {-5, 20}}")},
                  {QStringLiteral("active"), QStringLiteral("/elsewhere")}},
      QVariantMap{{QStringLiteral("paths"), QStringList{QStringLiteral("/c")}},
                  {QStringLiteral("frame"), QStringLiteral("{{50000, 50000}, {300, 200}}")},
                  {QStringLiteral("active"), 3}},
      QVariantMap{{QStringLiteral("paths"), QStringList{QStringLiteral("/d")}},
                  {QStringLiteral("frame"), QStringLiteral("{{20, 30}, {300, 200}}")},
                  {QStringLiteral("active"), QStringLiteral("/d")}},
  };
  Defaults::standard().setValue(KXWindowTabManager::defaultsKey(), stored);
  tabs().loadWindowTabDicts();
  ASSERT_EQ(tabs().windowTabDicts().size(), 3);
  const QVariantMap ab = tabs().windowTabDicts().at(0).toMap();
  EXPECT_EQ(ab.value(QStringLiteral("paths")).toStringList(),
            (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
  EXPECT_FALSE(ab.contains(QStringLiteral("tab")));
  EXPECT_FALSE(ab.contains(QStringLiteral("group")));
  EXPECT_FALSE(ab.contains(QStringLiteral("frame")));
  EXPECT_FALSE(ab.contains(QStringLiteral("active")));
  EXPECT_FALSE(tabs().windowTabDicts().at(1).toMap().contains(QStringLiteral("frame")));
  EXPECT_FALSE(tabs().windowTabDicts().at(1).toMap().contains(QStringLiteral("active")));
  EXPECT_TRUE(tabs().windowTabDicts().at(2).toMap().contains(QStringLiteral("frame")));
  QString identifier = QStringLiteral("x");
  EXPECT_EQ(tabs().tabDictForFile(QStringLiteral("/b"), &identifier), 0);
  EXPECT_TRUE(identifier.isEmpty());
  EXPECT_EQ(tabs().tabDictForFile(QStringLiteral("/nowhere"), &identifier), -1);

  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"{{10, 20}, {300, 200}}", true},
      {"{{10.5, 20}, {300.25, 200}}", true},
      {"{{-100, -50}, {300, 200}}", true},
      {"{{10, 20}, {0, 200}}", false},
      {"{{10, 20}, {300}}", false},
      {"{{1e9, 20}, {300, 200}}", false},
      {"10 20 300 200", false},
      {"", false},
      {"{{10, 20}, {300, 200}} x", false},
      {"{{99999, 99999}, {10, 10}}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KXWindowTabManager::rectFromString(QString::fromLatin1(c.text)).has_value(), c.valid);
  }
  tabs().restoreFrontmostTabbedWindows();
  EXPECT_TRUE(tabs().windowTabDicts().isEmpty());
}

// With nothing to record, the key goes away at quit.
TEST_F(KXWindowTabManagerTest, NothingRecordedRemovesTheKey) {
  Defaults::standard().setValue(KXWindowTabManager::defaultsKey(), QVariantList{QVariantMap{}});
  QWidget window;
  tabs().registerWindowTab(&window, QStringLiteral("/p"));  // before prepareToSaveState: ignored
  tabs().prepareToSaveState();
  tabs().registerWindowTab(&window, QString());
  tabs().saveStateToPrefs();
  EXPECT_FALSE(Defaults::standard().contains(KXWindowTabManager::defaultsKey()));
}

// Next Window counts a tab group once: it alternates between the group and the lone window.
TEST_F(KXWindowTabManagerTest, NextWindowCountsAGroupOnce) {
  TabDelegate delegate;
  launch(delegate);
  QWidget* a = open(delegate, QStringLiteral("a"));
  QWidget* b = openTabbed(delegate, QStringLiteral("b"));
  QWidget* c = open(delegate, QStringLiteral("c"));
  KXWindowTabsFrame* frame = KXWindowTabsFrame::frameOf(a);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame, KXWindowTabsFrame::frameOf(b));
  delegate.orderFront(c);
  ASSERT_EQ(delegate.orderedWindows().size(), 2);
  KXActionHandler::sharedInstance().nextWindow();
  EXPECT_EQ(delegate.orderedWindows().first(), frame);
  EXPECT_EQ(frame->currentPage(), b);
  KXActionHandler::sharedInstance().nextWindow();
  EXPECT_EQ(delegate.orderedWindows().first(), c);
  KXActionHandler::sharedInstance().nextWindow();
  EXPECT_EQ(delegate.orderedWindows().first(), frame);
}

// A group stored under one spelling of its documents' paths (a link to their folder) takes its
// windows back when the reopen list names them under another: the group's paths are compared
// as real paths.
TEST_F(KXWindowTabManagerTest, AGroupTakesBackItsWindowsUnderAnotherSpellingOfTheirPaths) {
  const QString p1 = file(QStringLiteral("p1")), p2 = file(QStringLiteral("p2"));
  ASSERT_TRUE(QFile::link(home.file(QStringLiteral("docs")), home.path() + QStringLiteral("/Link")));
  const QString linked1 = home.path() + QStringLiteral("/Link/p1");
  const QString linked2 = home.path() + QStringLiteral("/Link/../Link/p2");
  QVariantMap group;
  group.insert(QStringLiteral("paths"), QStringList{linked1, linked2});
  group.insert(QStringLiteral("active"), linked2);
  group.insert(QStringLiteral("frame"), QStringLiteral("{{60, 80}, {500, 340}}"));
  Defaults::standard().setValue(KXWindowTabManager::defaultsKey(), QVariantList{group});
  Defaults::standard().setValue(QStringLiteral("test.tabFiles"),
                                QStringList{KXFileLocator(p2).archive(false), KXFileLocator(p1).archive(false)});
  TabDelegate delegate;
  launch(delegate);
  settle();
  EXPECT_EQ(delegate.opened, (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
  QWidget* second = delegate.windowForFile(linked2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second, delegate.windowForFile(p2));
  KXWindowTabsFrame* frame = KXWindowTabsFrame::frameOf(second);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(pageNames(frame), (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
  EXPECT_EQ(layoutOf(delegate), QStringList{QStringLiteral("[p1 p2]")});
  // Opened again under either spelling, a document stays in its one window.
  EXPECT_TRUE(delegate.openFile(linked1, true));
  settle();
  EXPECT_EQ(delegate.opened.size(), 2);
  EXPECT_EQ(layoutOf(delegate), QStringList{QStringLiteral("[p1 p2]")});
}
