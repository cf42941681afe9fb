// The help window over the program's own help document: requests reuse the open window, jump to
// topics and bookmarks and record history; Back and Forward walk it; the topic, position and
// expanded topics survive the window; damaged and missing documents open nothing.

#include "AlertKeys.h"
#include "Defaults.h"
#include "KXArrayCP.h"
#include "KXKernel.h"
#include "KXLogger.h"
#include "KXQuintorHelpView.h"
#include "KXQuintorHelpViewHooks.h"
#include "KXQuintorHelpWC.h"
#include "KXQuintorHelpWCTopics.h"
#include "NotificationCenter.h"
#include "QNBookmarks.h"
#include "QNDocument.h"
#include "QNEngine.h"
#include "QNHitTest.h"
#include "QNKnot.h"
#include "QNNotifications.h"
#include "QNPane.h"
#include "QuintorDoc.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <random>

namespace {

constexpr quint64 kNone = KXQuintorHelpWC::kNotFound;
const QString kHelpSource = QStringLiteral(ZV_SOURCE_DIR "/resources/Help.ZVwrite");

class HelpWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Defaults::resetForTesting();
    KXLogger::sharedInstance().shutDown();
    ASSERT_TRUE(StartQuintorEngine());
    KXQuintorHelpWC::resetOpenTopicsForTesting();
    KXQuintorHelpWC::setHelpPathForTesting(kHelpSource);
    SetHelpDesktopHandlers({{}, {}, [this] { ++beeps; }});
    // The kernel takes the name again from the application when the appearance changes (as a
    // first window shows).
    savedAppName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("Zarvo Photo"));
    g_appName = QStringLiteral("Zarvo Photo");
  }
  void TearDown() override {
    closeHelp();
    KXQuintorHelpWC::setHelpPathForTesting(QString());
    SetHelpDesktopHandlers({});
    QCoreApplication::setApplicationName(savedAppName);
    g_appName = savedAppName;
    StopQuintorEngine();
    KXLogger::sharedInstance().shutDown();
    Defaults::resetForTesting();
  }

  // Closes the open help window and waits until its controller is gone.
  void closeHelp() {
    QPointer<KXQuintorHelpWC> wc = KXQuintorHelpWC::applicationHelpController();
    if (!wc) return;
    wc->window()->close();
    EXPECT_TRUE(zvtest::waitUntil([&] { return wc.isNull(); }, 3000));
  }
  // The window's own menu of that title, and a menu's item for a command.
  static QMenu* menuNamed(KXQuintorHelpWC* wc, const char* title) {
    for (QAction* a : wc->window()->menuBar()->actions())
      if (a->text() == QLatin1String(title)) return a->menu();
    return nullptr;
  }
  static QAction* itemNamed(QMenu* menu, const char* name) {
    for (QAction* a : menu ? menu->actions() : QList<QAction*>())
      if (a->objectName() == QLatin1String(name)) return a;
    return nullptr;
  }
  // Asks for a topic; the program's help window that shows it (null when none opened).
  static KXQuintorHelpWC* show(quint64 topic) {
    KXQuintorHelpWC::displayHelp(topic);
    return KXQuintorHelpWC::applicationHelpController();
  }
  QString logText() const { return QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath())); }
  static QString topicName(KXQuintorHelpWC* wc, quint64 topic) { return wc->topics()->topicForChapter(topic)->name; }
  static uint32_t bookmarksIn(QuintorDoc* qd, uint32_t topic, uint32_t* firstIndex) {
    KXArrayCP* list = qd->bookmarkList.get();
    const quint64 f = list->indexOfCpAfter(qint32(ChapterCp(qd, topic)));
    uint32_t n = 0;
    while (f + n < list->count() && uint32_t(list->cpAtIndex(f + n)) < ChapterCp(qd, topic + 1)) ++n;
    if (firstIndex) *firstIndex = uint32_t(f);
    return n;
  }
  // A copy of the help package in the test's home, named name, for damaging.
  QString copyOfHelp(const QString& name) {
    const QString target = home.file(name);
    QDir().mkpath(target + QStringLiteral("/Images"));
    for (const QString& part : QDir(kHelpSource).entryList(QDir::Files))
      EXPECT_TRUE(QFile::copy(kHelpSource + QLatin1Char('/') + part, target + QLatin1Char('/') + part));
    for (const QString& part : QDir(kHelpSource + QStringLiteral("/Images")).entryList(QDir::Files))
      QFile::copy(kHelpSource + QStringLiteral("/Images/") + part, target + QStringLiteral("/Images/") + part);
    return target;
  }

  zvtest::ScopedHome home;
  int beeps = 0;
  QString savedAppName;
};

// A table of requests against one window: each reuses it, lands on its topic (or beeps), titles
// it and records history as the request says.
TEST_F(HelpWindowTest, RequestsReuseTheWindowJumpAndRecordHistory) {
  KXQuintorHelpWC::displayHelp(kNone);
  QPointer<KXQuintorHelpWC> wc = KXQuintorHelpWC::applicationHelpController();
  ASSERT_TRUE(wc);
  QuintorDoc* qd = wc->quintorDoc();
  const uint32_t count = ChapterCount(qd);
  ASSERT_GT(count, 20u);
  EXPECT_TRUE(wc->window()->isVisible());
  EXPECT_EQ(qd->kind, kHelpDoc);
  EXPECT_TRUE(wc->doc()->isLocked());
  uint32_t twoBookmarks = 0;  // a topic with two bookmarks or more
  for (uint32_t t = 1; t < count && !twoBookmarks; ++t)
    if (bookmarksIn(qd, t, nullptr) >= 2) twoBookmarks = t;
  ASSERT_NE(twoBookmarks, 0u);
  uint32_t firstBookmark = 0;
  bookmarksIn(qd, twoBookmarks, &firstBookmark);
  const uint32_t secondBookmarkCp = uint32_t(qd->bookmarkList->cpAtIndex(firstBookmark + 1));

  const struct {
    quint64 topic;
    quint64 bookmark;
    bool beep;
    quint64 topicAfter;
    qint64 historyAfter;
    bool atBookmark;  // the second bookmark's sentence is selected
  } steps[] = {
      {17, kNone, false, 17, 2, false},
      {twoBookmarks, 1, false, twoBookmarks, 3, true},
      {twoBookmarks, 999, false, twoBookmarks, 4, false},  // no such bookmark: the topic's start
      {twoBookmarks, kNone - 1, false, twoBookmarks, 5, false},
      {count, kNone, true, twoBookmarks, 5, false},  // past the chapters
      {~0ull, kNone, true, twoBookmarks, 5, false},
      {kNone, kNone, false, twoBookmarks, 5, false},  // the topic last shown: the window stays as it is
      {0, kNone, false, 0, 6, false},
  };
  // The first request, with nothing stored, showed topic 0 at its start.
  EXPECT_EQ(wc->currentTopic(), 0u);
  EXPECT_EQ(wc->historyPosition(), 0);
  EXPECT_EQ(wc->window()->windowTitle(), QStringLiteral("Zarvo Photo Help — ") + topicName(wc, 0));
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "topic " << step.topic << " bookmark " << step.bookmark);
    beeps = 0;
    KXQuintorHelpWC::displayHelp(step.topic, step.bookmark);
    ASSERT_EQ(KXQuintorHelpWC::applicationHelpController(), wc.data());
    EXPECT_EQ(beeps, step.beep ? 1 : 0);
    EXPECT_EQ(wc->currentTopic(), step.topicAfter);
    EXPECT_EQ(CurrentPane(qd)->chapterIndex, step.topicAfter);
    EXPECT_EQ(wc->historyPosition(), step.historyAfter - 1);
    EXPECT_EQ(qint64(wc->history().size()), step.historyAfter);
    EXPECT_EQ(wc->window()->windowTitle(), QStringLiteral("Zarvo Photo Help — ") + topicName(wc, step.topicAfter));
    const QModelIndexList rows = wc->topicList()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(wc->topics()->topicForIndex(rows.first())->index, step.topicAfter);
    const Pane* pane = CurrentPane(qd);
    if (step.beep || step.topic == kNone) continue;
    if (step.atBookmark) {
      // The bookmark's sentence, from its first visible unit.
      EXPECT_GE(pane->selStart, secondBookmarkCp);
      EXPECT_LT(pane->selStart, ChapterCp(qd, twoBookmarks + 1));
      EXPECT_GT(pane->selEnd, pane->selStart);
    } else {
      EXPECT_EQ(pane->selStart, pane->selEnd);
      EXPECT_GE(pane->selStart, ChapterCp(qd, uint32_t(step.topicAfter)));
      EXPECT_LT(pane->selStart, ChapterCp(qd, uint32_t(step.topicAfter) + 1));
    }
  }
  // One window only.
  int helpWindows = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("KXQuintorHelp") && w->isVisible()) ++helpWindows;
  EXPECT_EQ(helpWindows, 1);
}

// Back and Forward walk the recorded places; a new jump after Back drops the forward entries;
// walking records nothing.
TEST_F(HelpWindowTest, BackAndForwardWalkTheHistory) {
  KXQuintorHelpWC* wc = show(3);
  ASSERT_NE(wc, nullptr);
  KXQuintorHelpWC::displayHelp(8);
  KXQuintorHelpWC::displayHelp(12);
  ASSERT_EQ(wc->history().size(), 3u);
  EXPECT_TRUE(wc->canGoBack());
  EXPECT_FALSE(wc->canGoForward());
  wc->navigate(true);
  EXPECT_EQ(wc->currentTopic(), 8u);
  EXPECT_EQ(wc->historyPosition(), 1);
  EXPECT_EQ(CurrentPane(wc->quintorDoc())->selStart, wc->history()[1].cpFirst);
  wc->navigate(true);
  EXPECT_EQ(wc->currentTopic(), 3u);
  wc->navigate(true);  // at the oldest entry: nothing
  EXPECT_EQ(wc->currentTopic(), 3u);
  EXPECT_EQ(wc->historyPosition(), 0);
  wc->navigate(false);
  EXPECT_EQ(wc->currentTopic(), 8u);
  EXPECT_EQ(wc->history().size(), 3u);
  // The Go menu follows.
  QMenu* go = menuNamed(wc, "&Go");
  ASSERT_NE(go, nullptr);
  Q_EMIT go->aboutToShow();
  QAction* back = itemNamed(go, "goBack:");
  QAction* forward = itemNamed(go, "goForward:");
  ASSERT_TRUE(back && forward);
  EXPECT_TRUE(back->isEnabled());
  EXPECT_TRUE(forward->isEnabled());
  KXQuintorHelpWC::displayHelp(15);
  EXPECT_EQ(wc->history().size(), 3u);  // 3, 8, 15: the entry for 12 is gone
  EXPECT_EQ(wc->historyPosition(), 2);
  EXPECT_FALSE(wc->canGoForward());
  forward->trigger();  // validated again by the command: nothing
  EXPECT_EQ(wc->currentTopic(), 15u);
  // Topic stepping from the menu records too.
  wc->jumpPreviousChapter();
  EXPECT_EQ(wc->currentTopic(), 14u);
  EXPECT_EQ(wc->history().size(), 4u);
}

// Closing stores the topic, the first shown position and the expanded topics; the Help menu's
// request (the topic last shown) opens a new window there. A stored position outside the topic
// gives its start, a stored topic outside the document the first topic.
TEST_F(HelpWindowTest, TheStoredTopicAndPositionComeBack) {
  KXQuintorHelpWC* wc = show(9);
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  const uint32_t first = ChapterCp(qd, 9);
  const uint32_t limit = ChapterCp(qd, 10);
  ASSERT_GT(limit - first, 100u);
  qd->panes[0].firstCp = first + 60;  // as if scrolled
  closeHelp();
  EXPECT_EQ(Defaults::standard().integerValue(QStringLiteral("kx.helpTopic"), -1), 9);
  EXPECT_EQ(Defaults::standard().integerValue(QStringLiteral("kx.helpPosition"), -1), 60);
  EXPECT_TRUE(Defaults::standard().contains(QStringLiteral("kx.helpOpenTopics")));

  const struct {
    qint64 topic;
    qint64 position;
    quint64 topicShown;
    qint64 positionShown;  // from the topic's start
  } cases[] = {
      {9, 60, 9, 60},   {9, 0, 9, 0},   {9, -3, 9, 0}, {9, 1000000, 9, 0}, {9, qint64(limit - first), 9, 0},
      {5000, 10, 0, 0}, {-2, 10, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.topic << " at " << c.position);
    Defaults::standard().setValue(QStringLiteral("kx.helpTopic"), c.topic);
    Defaults::standard().setValue(QStringLiteral("kx.helpPosition"), c.position);
    beeps = 0;
    KXQuintorHelpWC::displayHelp(kNone);
    wc = KXQuintorHelpWC::applicationHelpController();
    ASSERT_NE(wc, nullptr);
    qd = wc->quintorDoc();
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(wc->currentTopic(), c.topicShown);
    const uint32_t start = ChapterCp(qd, uint32_t(c.topicShown));
    EXPECT_EQ(qd->panes[0].firstCp, start + c.positionShown);
    // The caret stands at the first place there where it may (past a heading's hidden parts).
    EXPECT_GE(qd->panes[0].selStart, start + c.positionShown);
    EXPECT_LT(qd->panes[0].selStart, ChapterCp(qd, uint32_t(c.topicShown) + 1));
    closeHelp();
  }
}

// Collapsing a topic survives the window; with nothing stored every topic opens expanded and is
// marked so.
TEST_F(HelpWindowTest, ExpandedTopicsSurviveTheWindow) {
  KXQuintorHelpWC* wc = show(0);
  ASSERT_NE(wc, nullptr);
  KXQuintorHelpTopic* expandable = nullptr;
  for (KXQuintorHelpTopic* t : wc->topics()->topLevel())
    if (KXQuintorHelpWCTopics::isExpandable(t) && t->index != 0) expandable = t;
  ASSERT_NE(expandable, nullptr);
  const QString name = expandable->name;
  const uint32_t expandableChapter = expandable->index;
  const uint32_t insideChapter = expandable->topics.front()->index;
  for (KXQuintorHelpTopic* t : wc->topics()->topLevel()) {
    if (!KXQuintorHelpWCTopics::isExpandable(t)) continue;
    EXPECT_TRUE(wc->topicList()->isExpanded(wc->topics()->indexForTopic(t)));
  }
  wc->topicList()->collapse(wc->topics()->indexForTopic(expandable));
  closeHelp();
  EXPECT_FALSE(Defaults::standard().mapValue(QStringLiteral("kx.helpOpenTopics")).value(name).toBool());

  KXQuintorHelpWC::resetOpenTopicsForTesting();  // as in a new run of the program
  KXQuintorHelpWC::displayHelp(0);
  wc = KXQuintorHelpWC::applicationHelpController();
  ASSERT_NE(wc, nullptr);
  for (KXQuintorHelpTopic* t : wc->topics()->topLevel()) {
    if (!KXQuintorHelpWCTopics::isExpandable(t)) continue;
    EXPECT_EQ(wc->topicList()->isExpanded(wc->topics()->indexForTopic(t)), t->name != name) << t->name.toStdString();
  }
  // Showing a topic inside the collapsed one opens it.
  KXQuintorHelpWC::displayHelp(insideChapter);
  EXPECT_TRUE(
      wc->topicList()->isExpanded(wc->topics()->indexForTopic(wc->topics()->topicForChapter(expandableChapter))));
}

// Choosing a topic in the outline jumps there and records it.
TEST_F(HelpWindowTest, ClickingATopicJumpsThere) {
  KXQuintorHelpWC* wc = show(0);
  ASSERT_NE(wc, nullptr);
  const QModelIndex row = wc->topics()->indexForTopic(wc->topics()->topicForChapter(20));
  ASSERT_TRUE(row.isValid());
  wc->topicList()->setCurrentIndex(row);
  EXPECT_EQ(wc->currentTopic(), 20u);
  EXPECT_EQ(wc->history().size(), 2u);
}

// A cross-reference to a bookmark shows the bookmark's topic with its sentence selected; cps
// outside the text or before any bookmark of their topic are handled without a jump there.
TEST_F(HelpWindowTest, FollowingALinkJumpsToTheBookmark) {
  KXQuintorHelpWC* wc = show(0);
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  KXArrayCP* bookmarks = qd->bookmarkList.get();
  ASSERT_GT(bookmarks->count(), 3u);
  const quint64 last = bookmarks->count() - 1;
  const uint32_t cp = uint32_t(bookmarks->cpAtIndex(last));
  const quint64 topic = qd->chapterList->indexOfCp(qint32(cp));
  wc->followLink(qint32(cp) + 1);  // inside the bookmark
  EXPECT_EQ(wc->currentTopic(), topic);
  // The bookmark's sentence from its first visible unit.
  EXPECT_GE(CurrentPane(qd)->selStart, cp);
  EXPECT_LT(CurrentPane(qd)->selStart, ChapterCp(qd, uint32_t(topic) + 1));
  EXPECT_GT(CurrentPane(qd)->selEnd, CurrentPane(qd)->selStart);
  EXPECT_EQ(wc->history().size(), 2u);
  for (const qint32 outside : {-1, qint32(qd->cpMac), qint32(qd->cpMac) + 10, std::numeric_limits<qint32>::min()}) {
    wc->followLink(outside);
    EXPECT_EQ(wc->currentTopic(), topic);
    EXPECT_EQ(wc->history().size(), 2u);
  }
}

// A find result for this window shows its topic with the range selected and records it; one for
// another window is not this window's business.
TEST_F(HelpWindowTest, FindResultsForThisWindowAreShown) {
  KXQuintorHelpWC* wc = show(0);
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  // A range of the body text of topic 14 (its first visible unit is where a jump puts the caret).
  KXQuintorHelpWC::displayHelp(14);
  const uint32_t at = CurrentPane(qd)->selStart + 10;
  KXQuintorHelpWC::displayHelp(0);
  QVariantMap info{{QStringLiteral("range"), QVariantList{at, 5}}};
  NotificationCenter::defaultCenter().post(QNNotification::kHelpFound, nullptr, info);
  EXPECT_EQ(wc->currentTopic(), 0u);
  NotificationCenter::defaultCenter().post(QNNotification::kHelpFound, wc->window(), info);
  EXPECT_EQ(wc->currentTopic(), 14u);
  EXPECT_EQ(CurrentPane(qd)->selStart, at);
  EXPECT_EQ(CurrentPane(qd)->selEnd, at + 5);
  EXPECT_EQ(wc->history().size(), 4u);
  // A range past the text is dropped.
  info[QStringLiteral("range")] = QVariantList{qd->cpMac, 5};
  NotificationCenter::defaultCenter().post(QNNotification::kHelpFound, wc->window(), info);
  EXPECT_EQ(wc->currentTopic(), 14u);
}

// Damaged, later-version, oversized and missing help documents open no window; the reason is
// logged and told in an alert.
TEST_F(HelpWindowTest, BadHelpDocumentsOpenNoWindow) {
  const QString damaged = copyOfHelp(QStringLiteral("damaged/Help.ZVwrite"));
  ASSERT_TRUE(zvtest::writeFile(damaged + QStringLiteral("/structure.xml"), "<structure><ver>2</ver><length>9"));
  const QString later = copyOfHelp(QStringLiteral("later/Help.ZVwrite"));
  QByteArray structure = zvtest::readFile(later + QStringLiteral("/structure.xml"));
  structure.replace("<ver>2</ver>", "<ver>3</ver>");
  ASSERT_TRUE(zvtest::writeFile(later + QStringLiteral("/structure.xml"), structure));
  const QString noText = copyOfHelp(QStringLiteral("notext/Help.ZVwrite"));
  ASSERT_TRUE(QFile::remove(noText + QStringLiteral("/document.txt")));
  // Refusals with no failure text of their own still log why and where.
  const QString cut = copyOfHelp(QStringLiteral("cut/Help.ZVwrite"));
  ASSERT_TRUE(zvtest::writeFile(cut + QStringLiteral("/structure.xml"),
                                "<?xml version=\"1.0\"?>\n<structure><ver>2</ver><length>9"));
  const QString badRoot = copyOfHelp(QStringLiteral("root/Help.ZVwrite"));
  QByteArray format = zvtest::readFile(badRoot + QStringLiteral("/format.xml"));
  format.replace("format>", "formal>");
  ASSERT_TRUE(zvtest::writeFile(badRoot + QStringLiteral("/format.xml"), format));
  // Records a writer kept by the hundred thousand: 27 MB of them, past the size of a document's
  // file, are refused unread; 4 MB of them at the first record past what a document can have.
  auto withRecords = [&](const QString& name, int records) {
    const QString path = copyOfHelp(name + QStringLiteral("/Help.ZVwrite"));
    QByteArray bytes = zvtest::readFile(path + QStringLiteral("/format.xml"));
    QByteArray extra;
    for (int i = 0; i < records; ++i) extra += "<prop type=\"char\"><size>24</size><bold>1</bold></prop>\n";
    bytes.replace("</properties>", QByteArray(extra + "</properties>"));
    EXPECT_TRUE(zvtest::writeFile(path + QStringLiteral("/format.xml"), bytes));
    return path;
  };
  const QString manyRecords = withRecords(QStringLiteral("records500k"), 500000);
  const QString someRecords = withRecords(QStringLiteral("records80k"), 80000);

  const struct {
    QString path;
    const char* logged;
    const char* told;  // the alert's text after its title
  } cases[] = {
      {damaged, "Can't read help file: I don't understand the file format (structure.xml)",
       "I don't understand the file format (structure.xml)"},
      {cut, "Can't read help file: the text ends on line 2 before <length> is closed (structure.xml, line 2)",
       "The text ends on line 2 before <length> is closed (structure.xml, line 2)"},
      {badRoot, "Can't read help file: the root element is <formal>, not <format> (format.xml, line ",
       "The root element is <formal>, not <format> (format.xml, line "},
      {later, "Can't read help file: This file was created by a later version of Zarvo Write.",
       "This file was created by a later version of Zarvo Write."},
      {noText, "Can't read help file: The document has been damaged.", "The document has been damaged."},
      {manyRecords, "Can't read help file: The file is too big (format.xml)", "The file is too big (format.xml)"},
      {someRecords, "Can't read help file: there are more property records than a document can have (format.xml, line ",
       "There are more property records than a document can have (format.xml, line "},
      {QStringLiteral(""), "Can't load help file", "The help file is missing."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    KXLogger::sharedInstance().shutDown();
    QFile::remove(KXLogger::logFilePath());
    KXQuintorHelpWC::setHelpPathForTesting(c.path);
    zvtest::AlertKeyPress ok(Qt::Key_Return);
    KXQuintorHelpWC::displayHelp(3);
    EXPECT_TRUE(zvtest::waitUntil([&] { return ok.answered(); }, 3000)) << "no alert";
    EXPECT_FALSE(ok.stuck);
    EXPECT_TRUE(ok.asked.startsWith(QStringLiteral("I can't open the help. | ") + QString::fromUtf8(c.told)))
        << ok.asked.toStdString();
    EXPECT_EQ(KXQuintorHelpWC::applicationHelpController(), nullptr);
    EXPECT_TRUE(logText().contains(QString::fromUtf8(c.logged))) << logText().toStdString();
    for (QWidget* w : QApplication::topLevelWidgets())
      EXPECT_FALSE(w->objectName() == QLatin1String("KXQuintorHelp") && w->isVisible());
  }
  // The program goes on: the good document still opens.
  KXQuintorHelpWC::setHelpPathForTesting(kHelpSource);
  KXQuintorHelpWC::displayHelp(3);
  EXPECT_NE(KXQuintorHelpWC::applicationHelpController(), nullptr);
}

// Over a modal dialog the help window comes up application-modal so that it takes input; closing
// it deletes its controller.
TEST_F(HelpWindowTest, OverAModalDialogTheHelpIsModalItself) {
  QPointer<KXQuintorHelpWC> wc = show(2);
  ASSERT_TRUE(wc);
  EXPECT_EQ(wc->window()->windowModality(), Qt::NonModal);
  QDialog modal;
  modal.setWindowModality(Qt::ApplicationModal);
  modal.show();
  ASSERT_TRUE(zvtest::waitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 2000));
  KXQuintorHelpWC::displayHelp(13);  // the open window, now above the dialog
  ASSERT_EQ(KXQuintorHelpWC::applicationHelpController(), wc.data());
  EXPECT_EQ(wc->currentTopic(), 13u);
  EXPECT_EQ(wc->window()->windowModality(), Qt::ApplicationModal);
  EXPECT_TRUE(wc->window()->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), wc->window());
  wc->window()->close();
  EXPECT_TRUE(zvtest::waitUntil([&] { return wc.isNull(); }, 3000));
  modal.close();
}

// Another engine file shown as help is titled by its name and does not take the place of the
// program's help.
TEST_F(HelpWindowTest, AFileShownAsHelpIsTitledByItsName) {
  const QString guide = copyOfHelp(QStringLiteral("docs/Guide.ZVwrite"));
  QPointer<KXQuintorHelpWC> wc = KXQuintorHelpWC::displayFileAsHelp(guide);
  ASSERT_TRUE(wc);
  EXPECT_EQ(wc->filePath(), guide);
  EXPECT_EQ(wc->window()->windowTitle(), QStringLiteral("Guide — ") + topicName(wc, 0));
  EXPECT_EQ(KXQuintorHelpWC::applicationHelpController(), nullptr);
  EXPECT_EQ(KXQuintorHelpWC::displayFileAsHelp(guide), wc.data());
  wc->window()->close();
  EXPECT_TRUE(zvtest::waitUntil([&] { return wc.isNull(); }, 3000));
  // The file's window stores nothing of the program's help.
  EXPECT_FALSE(Defaults::standard().contains(QStringLiteral("kx.helpTopic")));
}

// The framework's help requests come as text.
TEST_F(HelpWindowTest, TopicRequestsAsText) {
  KXQuintorHelpWC::displayHelpTopic(QStringLiteral("18"));
  KXQuintorHelpWC* wc = KXQuintorHelpWC::applicationHelpController();
  ASSERT_NE(wc, nullptr);
  EXPECT_EQ(wc->currentTopic(), 18u);
  KXQuintorHelpWC::displayHelpTopic(QString());  // the topic last shown: stays
  EXPECT_EQ(wc->currentTopic(), 18u);
  KXQuintorHelpWC::displayHelpTopic(QStringLiteral("12"));
  EXPECT_EQ(wc->currentTopic(), 12u);
}

// Clicking a cross-reference in the text shows the topic it names, through the window (which
// records it); Back returns.
TEST_F(HelpWindowTest, ClickingACrossReferenceJumpsAndBackReturns) {
  KXQuintorHelpWC* wc = show(0);
  ASSERT_NE(wc, nullptr);
  wc->window()->resize(900, 640);
  wc->window()->show();
  QApplication::setActiveWindow(wc->window());
  QuintorDoc* qd = wc->quintorDoc();
  KXQuintorHelpView* view = wc->textView();
  (void)view->grab();  // lays the first lines out
  // The first cross-reference of topic 0 and the topic of the bookmark it names.
  uint32_t refCp = kQNNone;
  for (uint32_t i = 0; i < KnotCount(qd) && refCp == kQNNone; ++i) {
    uint32_t cp = 0;
    const Knot k = KnotAt(qd, i, &cp);
    if (k.type == kKnotVariable && cp < ChapterCp(qd, 1)) refCp = cp;
  }
  ASSERT_NE(refCp, kQNNone);
  KnotInfo info{};
  FetchKnot(qd, refCp, &info, kKnotVariable);
  const uint32_t bookmark = BookmarkIndexForGuidIndex(qd, info.entry.value2);
  ASSERT_LT(bookmark, qd->bookmarkList->count());
  const quint64 target = qd->chapterList->indexOfCp(qd->bookmarkList->cpAtIndex(bookmark));
  ASSERT_NE(target, 0u);
  CpLocator where;
  where.doc = qd;
  where.pane = CurrentPane(qd);
  where.cp = refCp;
  QRectF rect;
  ASSERT_TRUE(GetRectContainingCp(&where, false, &rect));
  const QPoint click = (rect.center() * view->zoomValue()).toPoint();
  view->setInitialClick(true);  // the click that brings the text into focus follows the reference too
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, click);
  EXPECT_EQ(wc->currentTopic(), target);
  EXPECT_EQ(wc->history().size(), 2u);
  wc->navigate(true);
  EXPECT_EQ(wc->currentTopic(), 0u);
}

// The Edit menu's Copy waits for a selection of text; Select All takes the whole topic; the topic
// items stop at the ends.
TEST_F(HelpWindowTest, MenuItemsFollowTheSelectionAndTheTopic) {
  KXQuintorHelpWC* wc = show(0);
  ASSERT_NE(wc, nullptr);
  wc->doc()->setActive(true);  // as when the window becomes the key window
  QMenu* edit = menuNamed(wc, "&Edit");
  QMenu* go = menuNamed(wc, "&Go");
  QAction* copy = itemNamed(edit, "copy:");
  QAction* selectAll = itemNamed(edit, "selectAll:");
  QAction* previous = itemNamed(go, "jumpPreviousChapter:");
  QAction* next = itemNamed(go, "jumpNextChapter:");
  ASSERT_TRUE(copy && selectAll && previous && next);
  Q_EMIT edit->aboutToShow();
  EXPECT_FALSE(copy->isEnabled());  // a caret
  QuintorDoc* qd = wc->quintorDoc();
  const uint32_t topicStart = CurrentPane(qd)->selStart;  // the first place of the topic's text
  selectAll->trigger();
  EXPECT_LE(CurrentPane(qd)->selStart, topicStart);
  EXPECT_GE(CurrentPane(qd)->selEnd + 1, ChapterCp(qd, 1));
  EXPECT_LE(CurrentPane(qd)->selEnd, ChapterCp(qd, 1));
  Q_EMIT edit->aboutToShow();
  EXPECT_TRUE(copy->isEnabled());
  Q_EMIT go->aboutToShow();
  EXPECT_FALSE(previous->isEnabled());
  EXPECT_TRUE(next->isEnabled());
  KXQuintorHelpWC::displayHelp(ChapterCount(qd) - 1);
  Q_EMIT go->aboutToShow();
  EXPECT_TRUE(previous->isEnabled());
  EXPECT_FALSE(next->isEnabled());
  beeps = 0;
  next->trigger();  // validated again by the command: nothing, not even a beep
  EXPECT_EQ(wc->currentTopic(), ChapterCount(qd) - 1);
  EXPECT_EQ(beeps, 0);
}

// A seeded sweep of requests in any order — topics and bookmark offsets in and out of range,
// links to any cp, history walks, outline clicks, find results — keeps the window consistent.
TEST_F(HelpWindowTest, ASweepOfRequestsKeepsTheWindowConsistent) {
  KXQuintorHelpWC* wc = show(0);
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  const uint32_t count = ChapterCount(qd);
  std::mt19937 random(36);
  auto pick = [&](quint64 n) { return quint64(random() % n); };
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    switch (pick(7)) {
      case 0:
        KXQuintorHelpWC::displayHelp(pick(count + 3), pick(4) == 0 ? kNone : pick(8));
        break;
      case 1:
        wc->followLink(qint32(pick(quint64(qd->cpMac) + 20)) - 10);
        break;
      case 2:
        wc->navigate(pick(2) == 0);
        break;
      case 3:
        pick(2) == 0 ? wc->jumpNextChapter() : wc->jumpPreviousChapter();
        break;
      case 4: {
        const QModelIndex row = wc->topics()->indexForTopic(wc->topics()->topicForChapter(pick(count)));
        if (row.isValid()) wc->topicList()->setCurrentIndex(row);
        break;
      }
      case 5: {
        const quint64 at = pick(quint64(qd->cpMac) + 5);
        const QVariantMap info{{QStringLiteral("range"), QVariantList{at, pick(40)}}};
        NotificationCenter::defaultCenter().post(QNNotification::kHelpFound, wc->window(), info);
        break;
      }
      default:
        KXQuintorHelpWC::displayHelpTopic(QString::number(qint64(pick(count + 2)) - 1));
        break;
    }
    ASSERT_EQ(KXQuintorHelpWC::applicationHelpController(), wc);
    ASSERT_LT(wc->currentTopic(), count);
    const Pane* pane = CurrentPane(qd);
    ASSERT_EQ(pane->chapterIndex, wc->currentTopic());
    ASSERT_LE(pane->selStart, pane->selEnd);
    ASSERT_LE(pane->selEnd, qd->cpMac);
    ASSERT_GE(wc->historyPosition(), 0);
    ASSERT_LT(wc->historyPosition(), qint64(wc->history().size()));
    ASSERT_EQ(wc->window()->windowTitle(), QStringLiteral("Zarvo Photo Help — ") + topicName(wc, wc->currentTopic()));
  }
  (void)wc->window()->grab();  // and it still draws
}

}  // namespace
