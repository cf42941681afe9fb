// The help document's own text as it leaves the help window: Copy (the clipboard's plain text,
// and the RTF a reader of the clipboard gets when the engine writes it), speech and Use
// Selection for Find give the text the window shows: a cross-reference's shown name, a line
// break after a list's last item, and the last topic copied to its end; a picture gives the
// search no text.

#include "KXQuintorHelpTools.h"
#include "KXQuintorHelpView.h"
#include "KXQuintorHelpWC.h"
#include "KXSpeechManager.h"
#include "KXToolbarSearchField.h"
#include "KXToolbarView.h"
#include "QNDocument.h"
#include "QNEngine.h"
#include "QNFind.h"
#include "QNHitTest.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QNSelection.h"
#include "QuintorDoc.h"
#include "SpokenText.h"
#include "TestEnv.h"

#include "HelpWindowFixture.h"

#include "../core/QNTestDocs.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// The last topic, as the window shows it.
const QString kLastTopicBody =
    QStringLiteral("The list of topics at the left leads to every page of this help; click a topic to read it.");
const QString kLastTopicListEnd = QStringLiteral(
    "Start Speaking in Edit > Speech reads the selected text aloud, and Stop Speaking stops the speech.\nKeys of "
    "the help window\n");
const QString kLastTopicEnd = QStringLiteral("the help buttons of the dialogs open the page about that dialog.\n");

class HelpTextOutTest : public helptest::HelpWindowFixture {
 protected:
  void SetUp() override {
    HelpWindowFixture::SetUp();
    savedConfig = g_quintorConfig;
    g_findType = kFindNothing;
    g_findString.clear();
    g_findOptions = 0;
    QGuiApplication::clipboard()->clear();
  }
  void TearDown() override {
    closeHelp();
    g_quintorConfig = savedConfig;
    g_findType = kFindNothing;
    g_findString.clear();
    g_findOptions = 0;
    QGuiApplication::clipboard()->clear();
    HelpWindowFixture::TearDown();
  }

  // What Start Speaking hands the voice for the window's selection; the speech is stopped after.
  static QStringList speakSelection(KXQuintorHelpWC* wc) {
    QStringList said;
    {
      zvtest::SpokenText spoken;
      QAction* speak = menuItem(wc, QStringLiteral("startSpeaking:"));
      EXPECT_TRUE(speak && speak->isEnabled());
      if (speak && speak->isEnabled()) speak->trigger();
      said = spoken.said;
    }
    KXSpeechManager::sharedInstance().stopSpeaking();
    return said;
  }
  static QString clipboardText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data ? data->text() : QString();
  }
  // The clipboard's RTF as `unrtf --text` reads it (its header lines dropped).
  QString clipboardRtfAsText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(QStringLiteral("text/rtf"))) return QString();
    const QString path = home.file(QStringLiteral("copied.rtf"));
    EXPECT_TRUE(zvtest::writeFile(path, data->data(QStringLiteral("text/rtf"))));
    QProcess unrtf;
    // unrtf writes the pictures it meets into its working folder: keep them in the test's home.
    unrtf.setWorkingDirectory(QFileInfo(path).absolutePath());
    unrtf.start(QStringLiteral("unrtf"), {QStringLiteral("--text"), path});
    EXPECT_TRUE(unrtf.waitForFinished(10000));
    QString text;
    for (const QString& line : QString::fromUtf8(unrtf.readAllStandardOutput()).split(QLatin1Char('\n')))
      if (!line.startsWith(QLatin1String("###")) && !line.startsWith(QLatin1String("-----")))
        text += line + QLatin1Char('\n');
    return text;
  }
  // A press on the first line of the text, a drag to the given point and the release there.
  static void drag(KXQuintorHelpWC* wc, QPoint to) {
    KXQuintorHelpView* view = wc->textView();
    const QPoint from(20, 14);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view, (from + to) / 2);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_TRUE(settle(wc));
  }

  QuintorConfig savedConfig = g_quintorConfig;
};

// Copies of whole topics and of a drag past the last line: what the clipboard holds, whether
// Edit > Copy was enabled for it, and (with the engine writing RTF as well) the RTF read back.
TEST_F(HelpTextOutTest, CopiesHoldTheTextTheWindowShows) {
  ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("unrtf")).isEmpty()) << "unrtf reads the RTF back";
  const struct {
    const char* name;
    quint64 topic;
    bool drag;  // a drag from the first line to below the last one, else Select All
    bool rtf;
    QStringList holds;  // in this order
  } cases[] = {
      {"first topic, Select All",
       0,
       false,
       false,
       {QStringLiteral("Welcome to Zarvo Photo\n"),
        QStringLiteral("the folders inside them. See Groups and folders.\n"),
        QStringLiteral("See Captions, keywords and marks.\nGetting started\n"),
        QStringLiteral("save copies in another format. See Printing and sharing.\nZarvo Photo saves a library")}},
      {"first topic, Select All, RTF",
       0,
       false,
       true,
       {QStringLiteral("See Groups and folders."), QStringLiteral("See Captions, keywords and marks."),
        QStringLiteral("Getting started")}},
      {"last topic, Select All",
       27,
       false,
       false,
       {QStringLiteral("Using this help\n"), kLastTopicBody, kLastTopicListEnd, kLastTopicEnd}},
      {"last topic, Select All, RTF", 27, false, true, {kLastTopicBody, QStringLiteral("page about that dialog.")}},
      {"last topic, a drag below the last line", 27, true, false, {kLastTopicBody, kLastTopicListEnd, kLastTopicEnd}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_quintorConfig.copyAsRtf = c.rtf ? 1 : 0;
    QGuiApplication::clipboard()->clear();
    KXQuintorHelpWC* wc = openHelp(c.topic, QSize(1000, 1000));
    ASSERT_NE(wc, nullptr);
    if (c.drag) {
      drag(wc, QPoint(wc->textView()->width() / 2, wc->textView()->height() - 4));
    } else {
      QTest::keyClick(wc->window(), Qt::Key_A, Qt::ControlModifier);
      ASSERT_TRUE(settle(wc));
    }
    QAction* copy = menuItem(wc, QStringLiteral("copy:"));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isEnabled());
    QTest::keyClick(wc->window(), Qt::Key_C, Qt::ControlModifier);
    if (!zvtest::waitUntil([] { return !clipboardText().isEmpty(); }, 3000)) {
      ADD_FAILURE() << "nothing was copied";
      closeHelp();
      continue;
    }
    const QString text = c.rtf ? clipboardRtfAsText() : clipboardText();
    EXPECT_FALSE(text.contains(QLatin1String("???")));
    qsizetype at = 0;
    for (const QString& part : c.holds) {
      const qsizetype found = text.indexOf(part, at);
      EXPECT_GE(found, 0) << "missing: " << part.toStdString() << "\nin: " << text.toStdString();
      if (found >= 0) at = found + part.size();
    }
    // A copy of the last topic runs to its end.
    if (c.topic == 27 && !c.rtf) {
      EXPECT_TRUE(text.endsWith(kLastTopicEnd)) << text.toStdString();
    }
    closeHelp();
  }
}

// Every topic of the help, Select All and Copy: the clipboard holds the topic's text with the
// name of every bookmark its cross-references lead to (as the topic sources name them) and no
// unknown reference, and each list's last item ends its line.
TEST_F(HelpTextOutTest, EveryTopicCopiesWithItsReferencesNamed) {
  // The bookmarks of the sources: each topic file's id names its title; {#id Name} marks others.
  const QDir sources(QStringLiteral(ZV_SOURCE_DIR "/resources/help"));
  const QStringList files = sources.entryList({QStringLiteral("[0-9][0-9]-*.txt")}, QDir::Files, QDir::Name);
  ASSERT_GE(files.size(), 28);
  std::map<QString, QString> names;
  std::vector<QString> texts;
  const QRegularExpression mark(QStringLiteral("\\{#([^ }]+) ([^}]+)\\}"));
  for (const QString& file : files) {
    const QString text = QString::fromUtf8(zvtest::readFile(sources.filePath(file)));
    texts.push_back(text);
    const QString id = file.mid(3, file.size() - 7);
    names[id] = text.section(QLatin1Char('\n'), 0, 0).remove(QRegularExpression(QStringLiteral("^#+ ")));
    for (const QRegularExpressionMatch& m : mark.globalMatch(text)) names[m.captured(1)] = m.captured(2).trimmed();
  }
  const QRegularExpression see(QStringLiteral("\\{see ([^}]+)\\}"));
  KXQuintorHelpWC* wc = openHelp(0);
  ASSERT_NE(wc, nullptr);
  for (int topic = 0; topic < files.size(); ++topic) {
    SCOPED_TRACE(files[topic].toStdString());
    QGuiApplication::clipboard()->clear();
    KXQuintorHelpWC::displayHelp(quint64(topic));
    ASSERT_TRUE(settle(wc));
    QTest::keyClick(wc->window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(wc->window(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(zvtest::waitUntil([] { return !clipboardText().isEmpty(); }, 3000)) << "nothing was copied";
    const QString copied = clipboardText();
    EXPECT_TRUE(copied.startsWith(names[files[topic].mid(3, files[topic].size() - 7)] + QLatin1Char('\n')))
        << copied.toStdString();
    EXPECT_FALSE(copied.contains(QLatin1String("???")));
    EXPECT_TRUE(copied.endsWith(QLatin1Char('\n')));
    for (const QRegularExpressionMatch& m : see.globalMatch(texts[size_t(topic)])) {
      ASSERT_TRUE(names.count(m.captured(1))) << m.captured(1).toStdString();
      EXPECT_TRUE(copied.contains(names[m.captured(1)])) << m.captured(1).toStdString() << "\n" << copied.toStdString();
    }
    // No list item runs into the paragraph after the list: a word never ends a sentence (with
    // "." or ":") right before the next word's capital.
    EXPECT_FALSE(copied.contains(QRegularExpression(QStringLiteral("[a-z)][.:][A-Z][a-z]")))) << copied.toStdString();
  }
}

// Select All, a drag below the text and Shift+End in the last topic select the topic up to its
// last paragraph's end, never the empty final mark after it (no empty highlighted line under the
// text).
TEST_F(HelpTextOutTest, TheLastTopicsSelectionStopsBeforeTheFinalMark) {
  enum { kSelectAll, kDrag, kShiftEnd };
  for (const int how : {kSelectAll, kDrag, kShiftEnd}) {
    SCOPED_TRACE(how == kDrag ? "a drag below the last line" : how == kShiftEnd ? "Shift+End" : "Select All");
    KXQuintorHelpWC* wc = openHelp(27, QSize(1000, 1000));
    ASSERT_NE(wc, nullptr);
    QuintorDoc* qd = wc->quintorDoc();
    if (how == kDrag) {
      drag(wc, QPoint(wc->textView()->width() / 2, wc->textView()->height() - 4));
    } else if (how == kShiftEnd) {
      wc->textView()->setFocus(Qt::OtherFocusReason);
      QTest::keyClick(wc->textView(), Qt::Key_End, Qt::ShiftModifier);
      ASSERT_TRUE(settle(wc));
    } else {
      QTest::keyClick(wc->window(), Qt::Key_A, Qt::ControlModifier);
      ASSERT_TRUE(settle(wc));
    }
    const Pane* pane = CurrentPane(qd);
    EXPECT_LT(pane->selStart, pane->selEnd);
    EXPECT_EQ(pane->selEnd, qd->cpEndMain) << "cpMac " << qd->cpMac;
    closeHelp();
  }
}

// A topic with a list right after a table.
const char* const kTableThenList =
    "# Tables and lists\n"
    "\n"
    "Before the table.\n"
    "\n"
    "| Key | Command |\n"
    "| Ctrl+C | Copy |\n"
    "| Ctrl+A | Select All |\n"
    "\n"
    "Between the two.\n"
    "\n"
    "- First item of the list.\n"
    "- Second item of the list.\n"
    "\n"
    "After the list.\n";

// Selections that start or end inside a table or a list, dragged with the mouse: Copy, speech
// and Use Selection for Find each give the text of just what is selected, cells apart by a TAB,
// rows and paragraphs (a list's last one too) by a line end.
TEST_F(HelpTextOutTest, PartialSelectionsGiveTheSelectedText) {
  const struct {
    const char* name;
    quint64 topic;
    const char* from;  // the selection starts at this text's first unit, plus fromOffset
    int fromOffset;
    const char* to;  // and ends there
    int toOffset;
    const char* copied;  // also what Use Selection for Find seeks
    const char* spoken;  // the selection widened to whole words, then a space
    const char* help;    // the source of a help of one topic to select in, or nullptr: the program's
  } cases[] = {
      {"inside a table cell", 26, "the selection", 4, "the selection", 7, "sel", "selection ", nullptr},
      {"across a row's end", 26, "Arrow keys", 6, "Return or Enter", 11, "keys\tmove the selection\nReturn or E",
       "keys\tmove the selection\nReturn or Enter ", nullptr},
      {"from within a row into the next", 26, " selection", 0, "Return or Enter", 11, " selection\nReturn or E",
       "the selection\nReturn or Enter ", nullptr},
      {"out of a table", 26, "match", 0, "In the preview", 6, "match\nIn the", "match\nIn the ", nullptr},
      {"into a table", 26, "window:", 0, "Arrow keys", 3, "window:\nKey\tIn the grid and navigator\nArr",
       "window:\nKey\tIn the grid and navigator\nArrow ", nullptr},
      {"inside a list", 27, "underlined", 0, "underlined", 10, "underlined", "underlined ", nullptr},
      {"out of a list", 27, "speech.", 0, "Keys of the help window", 4, "speech.\nKeys", "speech.\nKeys ", nullptr},
      {"into a list", 27, "left open.", 0, "The Navigate arrows", 12,
       "left open.\nBlue, underlined words lead to another page: click them to go there.\nThe Navigate",
       "left open.\nBlue, underlined words lead to another page: click them to go there.\nThe Navigate ", nullptr},
      {"from a list across a heading into a table", 27, "speech.", 0, "Ctrl+G", 2,
       "speech.\nKeys of the help window\nKey\tCommand\nCtrl+F\tFind\nCt",
       "speech.\nKeys of the help window\nKey\tCommand\nCtrl+F\tFind\nCtrl ", nullptr},
      {"from a table across a paragraph into a list", 0, "Ctrl+A", 0, "Second item", 6,
       "Ctrl+A\tSelect All\nBetween the two.\nFirst item of the list.\nSecond",
       "Ctrl+A\tSelect All\nBetween the two.\nFirst item of the list.\nSecond ", kTableThenList},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KXQuintorHelpWC::setHelpPathForTesting(c.help ? helpOfOneTopic(QString::fromUtf8(c.help)) : helptest::kHelpSource);
    KXQuintorHelpWC* wc = openHelp(c.topic, QSize(1000, 1000));
    ASSERT_NE(wc, nullptr);
    QuintorDoc* qd = wc->quintorDoc();
    Pane* pane = CurrentPane(qd);
    DocRange topic{qd, 0, 0};
    GetPaneRange(qd, pane, &topic);
    const QString shown = RawTextString(qd, topic.cpFirst, topic.cpLim);
    const qsizetype from = shown.indexOf(QString::fromUtf8(c.from)), to = shown.indexOf(QString::fromUtf8(c.to));
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    const uint32_t start = topic.cpFirst + uint32_t(from + c.fromOffset),
                   end = topic.cpFirst + uint32_t(to + c.toOffset);
    // The left edge of the unit at cp, on screen.
    auto pointAt = [&](uint32_t cp) {
      CpLocator where;
      where.doc = qd;
      where.pane = pane;
      where.cp = cp;
      QRectF rect;
      EXPECT_TRUE(GetRectContainingCp(&where, false, &rect));
      return (QPointF(rect.left() + 0.5, rect.center().y()) * wc->textView()->zoomValue()).toPoint();
    };
    const QPoint a = pointAt(start), b = pointAt(end);
    KXQuintorHelpView* view = wc->textView();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(view, (a + b) / 2);
    QTest::mouseMove(view, b);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, b);
    ASSERT_TRUE(settle(wc));
    ASSERT_EQ(pane->selStart, start);
    ASSERT_EQ(pane->selEnd, end);

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(wc->window(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(zvtest::waitUntil([] { return !clipboardText().isEmpty(); }, 3000));
    EXPECT_EQ(clipboardText().toStdString(), c.copied);

    const QStringList said = speakSelection(wc);
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said[0].toStdString(), c.spoken);

    QTest::keyClick(wc->window(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(settle(wc));
    EXPECT_EQ(g_findString.toStdString(), c.copied);
    auto* field =
        qobject_cast<KXToolbarSearchField*>(wc->tools()->toolbar()->viewForAction(QStringLiteral("quickSearch:")));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), KXQuintorHelpTools::fieldTextForPattern(QString::fromUtf8(c.copied)));
    closeHelp();
  }
}

// Speech and Use Selection for Find take the selection's text as shown: the cross-reference's
// name is in it.
TEST_F(HelpTextOutTest, SpeechAndTheSearchFieldGetTheShownText) {
  KXQuintorHelpWC* wc = openHelp(0);
  ASSERT_NE(wc, nullptr);
  auto* field =
      qobject_cast<KXToolbarSearchField*>(wc->tools()->toolbar()->viewForAction(QStringLiteral("quickSearch:")));
  ASSERT_NE(field, nullptr);
  // The words before the first cross-reference are found, and the selection is extended over
  // the reference and the full stop after it.
  field->setFocus();
  QTest::keyClicks(field, QStringLiteral("inside them. See"));
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(settle(wc));
  const Pane* pane = CurrentPane(wc->quintorDoc());
  ASSERT_EQ(pane->selEnd - pane->selStart, 16u);
  QTest::keyClick(wc->textView(), Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(wc->textView(), Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(wc->textView(), Qt::Key_Right, Qt::ShiftModifier);
  ASSERT_TRUE(settle(wc));
  ASSERT_EQ(pane->selEnd - pane->selStart, 19u);  // " ", the reference, "."

  const QStringList said = speakSelection(wc);
  ASSERT_EQ(said.size(), 1);
  EXPECT_EQ(said[0].toStdString(), "inside them. See Groups and folders. ");

  QTest::keyClick(wc->window(), Qt::Key_E, Qt::ControlModifier);
  ASSERT_TRUE(settle(wc));
  EXPECT_EQ(field->text().toStdString(), "inside them. See Groups and folders.");
  EXPECT_EQ(g_findString.toStdString(), "inside them. See Groups and folders.");
}

// A selection without text to seek, the first topic's picture clicked, leaves the search field and
// what is sought as they were: Use Selection for Find has nothing to put there.
TEST_F(HelpTextOutTest, UseSelectionForFindKeepsTheSearchForAPicture) {
  KXQuintorHelpWC* wc = openHelp(0, QSize(1000, 1000));
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  const Pane* pane = CurrentPane(qd);
  auto* field =
      qobject_cast<KXToolbarSearchField*>(wc->tools()->toolbar()->viewForAction(QStringLiteral("quickSearch:")));
  ASSERT_NE(field, nullptr);
  field->setFocus();
  QTest::keyClicks(field, QStringLiteral("library"));
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(settle(wc));
  ASSERT_EQ(g_findString, QStringLiteral("library"));
  // The topic's picture, clicked in its middle.
  const uint32_t picture = firstPicture(wc);
  ASSERT_GT(picture, 0u);
  CpLocator loc;
  loc.doc = qd;
  loc.pane = CurrentPane(qd);
  loc.cp = picture;
  QRectF rect;
  ASSERT_TRUE(GetRectContainingCp(&loc, true, &rect));
  ASSERT_LT(rect.center().y(), wc->textView()->height()) << "the picture is out of view";
  QTest::mouseClick(wc->textView(), Qt::LeftButton, Qt::NoModifier, rect.center().toPoint());
  ASSERT_TRUE(settle(wc));
  ASSERT_EQ(pane->selStart, picture);
  ASSERT_EQ(pane->selEnd, picture + 1);

  QTest::keyClick(wc->window(), Qt::Key_E, Qt::ControlModifier);
  ASSERT_TRUE(settle(wc));
  EXPECT_EQ(field->text(), QStringLiteral("library"));
  EXPECT_EQ(g_findString, QStringLiteral("library"));
  EXPECT_EQ(g_findType, uint32_t(kFindText));
}

}  // namespace

namespace {

// Tables inside tables, Select All and Copy: each row of a table is a line and its cells are
// apart by a TAB, whatever the cells hold (a table, a line of text and a table, paragraphs, which
// a line end parts within their cell); the line of the table's last row ends before the text
// after the table.
TEST_F(HelpTextOutTest, NestedTablesCopyAsTheirRowsAndCells) {
  const struct {
    const char* name;
    const char* body;
    const char* copied;  // the whole clipboard text
  } cases[] = {
      {"a table in the first cell", "Before\n{table{row {table{row a|b}{row c|d}}|e}{row f|g}}After\n",
       "Before\na\tb\nc\td\te\nf\tg\nAfter\n"},
      {"a table in the last cell", "Before\n{table{row e|{table{row a|b}{row c|d}}}{row f|g}}After\n",
       "Before\ne\ta\tb\nc\td\nf\tg\nAfter\n"},
      {"a table in a table in a cell", "Before\n{table{row x|{table{row {table{row a|b}}|c}}}}After\n",
       "Before\nx\ta\tb\tc\nAfter\n"},
      {"a flat table", "Before\n{table{row a|b}{row c|d}}After\n", "Before\na\tb\nc\td\nAfter\n"},
      // A cell of a line of text and a table, as the layout bench nests them: the table's rows
      // follow the line, and the tables around it keep their row ends.
      {"a line and a table in a cell",
       "Before\n{table{row Level 1.\n{table{row Level 2.\nThe beach with.}{row Family Z\u00fcrich in.}}}}After the "
       "nest.\n",
       "Before\nLevel 1.\nLevel 2.\nThe beach with.\nFamily Z\u00fcrich in.\nAfter the nest.\n"},
      {"a line and a table in a middle cell", "Before\n{table{row p|q\n{table{row a|b}{row c|d}}|r}{row s|t|u}}After\n",
       "Before\np\tq\na\tb\nc\td\tr\ns\tt\tu\nAfter\n"},
      {"cells of two paragraphs", "Before\n{table{row a\nx\n|b\n}{row c|d\ne}}After\n",
       "Before\na\nx\tb\nc\td\ne\nAfter\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qntest::DocSpec spec;
    spec.body = QString::fromUtf8(c.body);
    QString error;
    QuintorDocPtr doc = qntest::BuildDoc(spec, &error);
    ASSERT_TRUE(doc) << error.toStdString();
    const QString path = home.file(QStringLiteral("nested%1/Help.ZVwrite").arg(n++));
    ASSERT_TRUE(qntest::WriteStoredPackage(doc.get(), path));
    KXQuintorHelpWC::setHelpPathForTesting(path);
    QGuiApplication::clipboard()->clear();
    KXQuintorHelpWC* wc = openHelp(0, QSize(1000, 1000));
    ASSERT_NE(wc, nullptr);
    QTest::keyClick(wc->window(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(settle(wc));
    QTest::keyClick(wc->window(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(zvtest::waitUntil([] { return !clipboardText().isEmpty(); }, 3000)) << "nothing was copied";
    EXPECT_EQ(clipboardText(), QString::fromUtf8(c.copied));
    closeHelp();
  }
}

}  // namespace

namespace {

// A topic holding a long table, Select All and Copy: the clipboard holds every row as a line of
// TAB-separated cells, and the work of the copy grows with the table: four times the rows cost
// about four times the knot look-ups, not sixteen.
TEST_F(HelpTextOutTest, ALongTableCopiesWhole) {
  std::vector<uint64_t> work;
  for (const int rows : {300, 1200}) {
    SCOPED_TRACE(rows);
    QString body = QStringLiteral("Before\n{table");
    QString copied = QStringLiteral("Before\n");
    for (int r = 0; r < rows; ++r) {
      body += QStringLiteral("{row a%1|b%1|c%1}").arg(r);
      copied += QStringLiteral("a%1\tb%1\tc%1\n").arg(r);
    }
    body += QStringLiteral("}After\n");
    copied += QStringLiteral("After\n");
    KXQuintorHelpWC::setHelpPathForTesting(package(QStringLiteral("long%1").arg(rows), body));
    QGuiApplication::clipboard()->clear();
    KXQuintorHelpWC* wc = openHelp(0, QSize(1000, 1000));
    ASSERT_NE(wc, nullptr);
    QTest::keyClick(wc->window(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(settle(wc));
    const uint64_t before = KnotEntriesRead();
    QTest::keyClick(wc->window(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(zvtest::waitUntil([] { return !clipboardText().isEmpty(); }, 30000)) << "nothing was copied";
    work.push_back(KnotEntriesRead() - before);
    EXPECT_EQ(clipboardText(), copied);
    closeHelp();
  }
  ASSERT_EQ(work.size(), 2u);
  EXPECT_LT(work[1], 6 * work[0]) << work[0] << " knot entries read for 300 rows, " << work[1] << " for 1200";
}

}  // namespace

namespace {

// A selection in a table's empty cells copies what it shows: Shift+Right from the caret in a cell
// of an empty row selects that cell's end, which is drawn (pixels of the selection's colour in the
// row, more than before) as the end of a cell with text is, Copy is offered, and Ctrl+C puts on the
// clipboard the separator it stands for, as for a cell with text: the TAB after a first cell, the
// line end after a row's last cell.
TEST_F(HelpTextOutTest, ASelectionOfEmptyCellsCopiesWhatItShows) {
  KXQuintorHelpWC::setHelpPathForTesting(helpOfOneTopic(QStringLiteral(
      "# Empty cells\n\nA table with an empty row.\n\n| Key | Command |\n| a1 | b1 |\n|  |  |\n| e1 | f1 |\n\n"
      "After the table.\n")));
  KXQuintorHelpWC* wc = openHelp(0);
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  const Pane* pane = CurrentPane(qd);
  const QString text = RawTextString(qd, 0, qd->cpMac);
  const auto a1 = uint32_t(text.indexOf(QStringLiteral("a1")));
  const auto b1 = uint32_t(text.indexOf(QStringLiteral("b1")));
  const auto e1 = uint32_t(text.indexOf(QStringLiteral("e1")));
  // b1's cell closes its row at b1 + 2; the empty row's marks: its start, the first cell's end and
  // the last cell's end; then e1's row.
  const uint32_t emptyRow = b1 + 3;
  ASSERT_EQ(e1, emptyRow + 4) << "the empty row is no longer three marks";
  const struct {
    const char* name;
    uint32_t clicked;  // a click right of this cell's text
    int downs;         // then Down this many times
    uint32_t caret;
    const char* copied;
  } cases[] = {
      {"the empty row's first cell", a1, 1, emptyRow + 1, "\t"},
      {"the empty row's last cell", b1, 1, emptyRow + 2, "\n"},
      {"the end of a cell with text, b1", b1, 0, b1 + 2, "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QRectF cell = unitRect(wc, c.clicked + 1);
    ASSERT_TRUE(cell.isValid());
    clickText(wc, QPoint(int(cell.right()) + 3, int(cell.center().y())));
    for (int i = 0; i < c.downs; ++i) pressKey(wc, Qt::Key_Down);
    ASSERT_TRUE(settle(wc, 50));
    ASSERT_EQ(pane->selStart, c.caret);
    ASSERT_EQ(pane->selEnd, c.caret);
    QRectF at;
    ASSERT_TRUE(CaretRect(qd, CurrentPane(qd), &at));
    // The band of the caret's row, across the view.
    const QRect row(0, int(at.top()), wc->textView()->width(), int(at.height()));
    const int before = selectionPixels(shownText(wc), row);
    pressKey(wc, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_TRUE(settle(wc, 50));
    ASSERT_LT(pane->selStart, pane->selEnd);
    EXPECT_GT(selectionPixels(shownText(wc), row) - before, int(at.height()) * 3) << "the selection does not show";
    QAction* copy = menuItem(wc, QStringLiteral("copy:"));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isEnabled()) << "Copy is not offered";
    EXPECT_EQ(copiedByKeys(wc), c.copied);
  }
}

}  // namespace

namespace {

// Selections grown by Shift and the arrow keys over a table's empty cells: each key's change is
// drawn at once (the view on the screen after the key, drawn only where the change marked it, is
// the view drawn whole), and Copy gives what is shown selected: the TAB a selected cell end
// stands for, the line end for a row's last cell; a block of whole cells of a row copies as a row
// of those cells (their ends a TAB apart, then the row's line end), so two empty cells of three
// are two cells, not the whole row; and a selection that starts at a cell's end or ends in the
// table's last empty cell copies each cell end it shows and no text it doesn't.
TEST_F(HelpTextOutTest, SelectionsOverEmptyCellsShowAtOnceAndCopyWhatTheyShow) {
  KXQuintorHelpWC::setHelpPathForTesting(helpOfOneTopic(QStringLiteral(
      "# Empty cells\n\nA table with empty cells.\n\n| Key | Command | Note |\n| a1 | b1 | c1 |\n|  |  |  |\n"
      "| e1 |  |  |\n\nAfter the table.\n")));
  KXQuintorHelpWC* wc = openHelp(0);
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  const Pane* pane = CurrentPane(qd);
  const QString text = RawTextString(qd, 0, qd->cpMac);
  const auto a1 = uint32_t(text.indexOf(QStringLiteral("a1")));
  const auto b1 = uint32_t(text.indexOf(QStringLiteral("b1")));
  const auto c1 = uint32_t(text.indexOf(QStringLiteral("c1")));
  const auto e1 = uint32_t(text.indexOf(QStringLiteral("e1")));
  // c1's cell closes its row at c1 + 2; the empty row: its start, then its three cells' ends.
  const uint32_t emptyRow = c1 + 3;
  ASSERT_EQ(e1, emptyRow + 5) << "the empty row is no longer four marks";
  const uint32_t emptyEnds[3] = {emptyRow + 1, emptyRow + 2, emptyRow + 3};
  const uint32_t lastEnds[3] = {e1 + 2, e1 + 3, e1 + 4};  // e1's cell, then the last row's two empty cells
  enum Key { kRight, kDown };
  const struct {
    const char* name;
    uint32_t clicked;  // a click right of this cell's text
    int downs;         // then Down this many times
    uint32_t caret;
    std::vector<Key> keys;  // then these with Shift
    uint32_t selEnd;
    const char* copied;
  } cases[] = {
      {"one empty cell", a1, 1, emptyEnds[0], {kRight}, emptyEnds[1], "\t"},
      {"two of three empty cells", a1, 1, emptyEnds[0], {kRight, kRight}, emptyEnds[2], "\t\n"},
      {"a whole row of empty cells", a1, 1, emptyEnds[0], {kRight, kRight, kRight}, emptyEnds[2] + 1, "\t\t\n"},
      {"the second and third empty cells", b1, 1, emptyEnds[1], {kRight, kRight}, emptyEnds[2] + 1, "\t\n"},
      {"down from a row's end over empty cells", c1, 0, c1 + 2, {kDown}, emptyEnds[2], "\n\t\t"},
      {"to the end of the table's last empty cell",
       e1,
       0,
       lastEnds[0],
       {kRight, kRight, kRight},
       lastEnds[2] + 1,
       "\t\t\n"},
      {"into the table's last empty cell", e1, 0, lastEnds[0], {kRight, kRight}, lastEnds[2], "\t\t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QRectF cell = unitRect(wc, c.clicked + 1);
    ASSERT_TRUE(cell.isValid());
    clickText(wc, QPoint(int(cell.right()) + 3, int(cell.center().y())));
    for (int i = 0; i < c.downs; ++i) pressKey(wc, Qt::Key_Down);
    ASSERT_TRUE(settle(wc, 50));
    ASSERT_EQ(pane->selStart, c.caret);
    ASSERT_EQ(pane->selEnd, c.caret);
    for (const Key key : c.keys) {
      pressKey(wc, key == kRight ? Qt::Key_Right : Qt::Key_Down, Qt::ShiftModifier);
      ASSERT_TRUE(settle(wc, 50));
      const QImage onScreen = onScreenText(wc);
      const QImage whole = shownText(wc);
      ASSERT_EQ(onScreen.size(), whole.size());
      int stale = 0;
      for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) stale += onScreen.pixel(x, y) != whole.pixel(x, y);
      EXPECT_EQ(stale, 0) << "the selection " << pane->selStart << ".." << pane->selEnd
                          << " is not drawn where it changed";
    }
    ASSERT_LT(pane->selStart, pane->selEnd);
    EXPECT_EQ(pane->selEnd, c.selEnd);
    EXPECT_EQ(copiedByKeys(wc), c.copied);
  }
}

}  // namespace
