// The keys of the real help window as a person presses them: Up and Down through the shipped key
// table keep their column, Left and Right step over whole characters, every key the "Using this
// help" page lists runs its command, Ctrl+Tab leads out of the text, and the text shows a caret
// only while the keys go to it, and always where a key put it; a selection of a cell's end copies
// what it shows.

#include "KXQuintorHelpTools.h"
#include "KXQuintorHelpView.h"
#include "KXQuintorHelpWC.h"
#include "KXToolbarSearchField.h"
#include "KXToolbarView.h"
#include "QNHitTest.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QNSelection.h"
#include "QuintorDoc.h"
#include "TestEnv.h"

#include "HelpCaretInk.h"
#include "HelpWindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QWindow>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr quint64 kUsingThisHelp = 27;
const QString kUsingThisHelpSource = QStringLiteral(ZV_SOURCE_DIR "/resources/help/27-help-window.txt");

class HelpKeysTest : public helptest::HelpWindowFixture {
 protected:
  // Keys as the desktop sends them: to the window that has the focus.
  static void press(KXQuintorHelpWC* wc, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWindow* focus = QGuiApplication::focusWindow();
    QTest::keyClick(focus ? focus : wc->window()->windowHandle(), Qt::Key(key), modifiers);
  }

  // Where the caret is drawn before cp (in the text view): the left edge of the character there.
  static QPointF caretPoint(KXQuintorHelpWC* wc, uint32_t cp) {
    const QRectF rect = unitRect(wc, cp);
    EXPECT_FALSE(rect.isNull()) << cp;
    return QPointF(rect.left(), rect.center().y());
  }

  // A click that puts the caret before cp, checked. A click elsewhere first, so that the click
  // never counts as the second of a double click.
  static void clickCaretAt(KXQuintorHelpWC* wc, uint32_t cp) {
    KXQuintorHelpView* view = wc->textView();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(view->width() - 4, 12));
    const QPointF at = caretPoint(wc, cp);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(std::lround(at.x() + 1)), int(std::lround(at.y()))));
    ASSERT_TRUE(settle(wc, 50));
    const Pane* pane = CurrentPane(wc->quintorDoc());
    ASSERT_EQ(pane->selStart, cp);
    ASSERT_EQ(pane->selEnd, cp);
  }

  static QString docText(KXQuintorHelpWC* wc) {
    QuintorDoc* qd = wc->quintorDoc();
    return RawTextString(qd, 0, qd->cpMac);
  }
};

// The first cp of the nth table cell after from that holds exactly text (the units around it are
// the cell's marks).
uint32_t hkCellCp(const QString& doc, uint32_t from, const QString& text, int nth = 0) {
  for (qsizetype at = doc.indexOf(text, from); at > 0; at = doc.indexOf(text, at + 1)) {
    const qsizetype end = at + text.size();
    if (doc.at(at - 1).unicode() >= 0x20 || end >= doc.size() || doc.at(end).unicode() >= 0x20) continue;
    if (nth-- == 0) return uint32_t(at);
  }
  return kQNNone;
}

// Up and Down in the shipped key table: the caret goes to the cell of its own column in the row
// above or below, to the caret place in it nearest the caret's x (the cell's end included); from
// the first and the last row it leaves the table for the line before or after it.
TEST_F(HelpKeysTest, UpAndDownInTheKeyTableKeepTheColumn) {
  KXQuintorHelpWC* wc = openHelp(kUsingThisHelp, QSize(1000, 1000));
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  const Pane* pane = CurrentPane(qd);
  const QString text = docText(wc);
  const uint32_t topic = ChapterCp(qd, uint32_t(kUsingThisHelp));
  const uint32_t ctrlF = hkCellCp(text, topic, QStringLiteral("Ctrl+F"));
  ASSERT_NE(ctrlF, kQNNone);
  DocRange table;
  ASSERT_TRUE(CpIsWithinKnot(qd, ctrlF, kKnotTable, &table));
  const auto heading = uint32_t(text.indexOf(QStringLiteral("Keys of the help window")));
  const auto after = uint32_t(text.indexOf(QStringLiteral("The help window stays open")));
  ASSERT_LT(heading, table.cpFirst);
  ASSERT_GT(after, table.cpLim - 1);
  ASSERT_GT(shownCps(wc).second, after) << "the table is not in view whole";

  struct Cell {
    const char* text;
    int nth;  // which cell holding that text
  };
  struct Case {
    const char* name;
    Cell from;
    int offset;  // the caret's place in the cell; -1: before its last character
    Qt::Key key;
    Cell to;      // the cell the caret lands in; null text: out of the table
    bool before;  // out of the table: on the line before it, else after it
  };
  const Case cases[] = {
      {"Down into a shorter cell", {"Ctrl+G", 0}, 2, Qt::Key_Down, {"F3", 0}, false},
      {"Down into a shorter cell from its end", {"Ctrl+G", 0}, -1, Qt::Key_Down, {"F3", 0}, false},
      {"Up into a longer cell", {"F3", 0}, 1, Qt::Key_Up, {"Ctrl+G", 0}, false},
      {"Down into a longer cell", {"F3", 0}, 1, Qt::Key_Down, {"Ctrl+Shift+G", 0}, false},
      {"Down from the end into a shorter cell", {"Ctrl+Shift+G", 0}, -1, Qt::Key_Down, {"Shift+F3", 0}, false},
      {"Down in the second column", {"Find", 0}, 2, Qt::Key_Down, {"Find Next", 0}, false},
      {"Up in the second column", {"Find Next", 1}, -1, Qt::Key_Up, {"Find Next", 0}, false},
      {"Up into the title row", {"Ctrl+F", 0}, 3, Qt::Key_Up, {"Key", 0}, false},
      {"Up in the title row leaves the table", {"Key", 0}, 1, Qt::Key_Up, {nullptr, 0}, true},
      {"Down in the last row leaves the table", {"Ctrl+Q", 0}, 2, Qt::Key_Down, {nullptr, 0}, false},
      {"Down in the last row's second column leaves", {"Quit", 0}, 2, Qt::Key_Down, {nullptr, 0}, false},
  };
  wc->textView()->setFocus(Qt::OtherFocusReason);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString fromText = QString::fromLatin1(c.from.text);
    const uint32_t from = hkCellCp(text, topic, fromText, c.from.nth);
    ASSERT_NE(from, kQNNone);
    const uint32_t start = from + uint32_t(c.offset < 0 ? fromText.size() - 1 : c.offset);
    clickCaretAt(wc, start);
    const double x = caretPoint(wc, start).x();

    press(wc, c.key);
    ASSERT_TRUE(settle(wc, 50));
    EXPECT_EQ(pane->selStart, pane->selEnd);
    if (!c.to.text) {
      if (c.before) {
        EXPECT_GE(pane->selStart, heading);
        EXPECT_LT(pane->selStart, table.cpFirst);
      } else {
        // On the paragraph's first line, the line after the table.
        EXPECT_GE(pane->selStart, after);
        QRectF caret;
        ASSERT_TRUE(CaretRect(qd, CurrentPane(qd), &caret));
        EXPECT_EQ(caret.center().y(), caretPoint(wc, after).y());
      }
      continue;
    }
    // The place in the target cell nearest the caret's x.
    const QString toText = QString::fromLatin1(c.to.text);
    const uint32_t to = hkCellCp(text, topic, toText, c.to.nth);
    ASSERT_NE(to, kQNNone);
    uint32_t nearest = to;
    double best = 1e9;
    for (uint32_t cp = to; cp <= to + uint32_t(toText.size()); ++cp) {
      const double d = std::fabs(caretPoint(wc, cp).x() - x);
      if (d < best) {
        best = d;
        nearest = cp;
      }
    }
    EXPECT_EQ(pane->selStart, nearest) << "landed in \"" << text.mid(pane->selStart - 3, 12).toStdString() << "\"";
  }
}

// A click in a cell of the shipped key table puts the caret in that cell, at the place nearest the
// click: right of the text (in either column, the last one up to the row's right end) or on the
// right half of the last character, at the cell's end, drawn there; Shift+Left from there selects
// back through the cell, and a copy holds that cell's text.
TEST_F(HelpKeysTest, AClickInACellPutsTheCaretInThatCell) {
  KXQuintorHelpWC* wc = openHelp(kUsingThisHelp, QSize(1000, 1000));
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  Pane* pane = CurrentPane(qd);
  KXQuintorHelpView* view = wc->textView();
  const QString text = docText(wc);
  const uint32_t topic = ChapterCp(qd, uint32_t(kUsingThisHelp));

  enum Where { kRightOfText, kRightHalfOfLast, kLeftHalfOfLast, kNearRowEnd };
  struct Case {
    const char* name;
    const char* cell;
    Where where;
    int caret;  // the caret's place in the cell; -1: its end
    const char* copied;
  };
  const Case cases[] = {
      {"right of F3", "F3", kRightOfText, -1, "F3"},
      {"on the right half of the G", "Ctrl+Shift+G", kRightHalfOfLast, -1, "Ctrl+Shift+G"},
      {"on the left half of the G", "Ctrl+Shift+G", kLeftHalfOfLast, 11, "Ctrl+Shift+"},
      {"in the empty part of a second-column cell", "Find Next", kRightOfText, -1, "Find Next"},
      {"near the right end of the last column", "Select All", kNearRowEnd, -1, "Select All"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString cellText = QString::fromLatin1(c.cell);
    const uint32_t cell = hkCellCp(text, topic, cellText);
    ASSERT_NE(cell, kQNNone);
    const uint32_t end = cell + uint32_t(cellText.size());
    const QPointF last = caretPoint(wc, end - 1), after = caretPoint(wc, end);
    double x = after.x() + 20;
    if (c.where == kRightHalfOfLast) x = last.x() + (after.x() - last.x()) * 0.75;
    if (c.where == kLeftHalfOfLast) x = last.x() + (after.x() - last.x()) * 0.25;
    if (c.where == kNearRowEnd) x = view->width() - 24;
    ASSERT_GT(view->width() - 24, after.x() + 100) << "the cell's text reaches the row's end";
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(view->width() - 4, 12));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(int(std::lround(x)), int(std::lround(after.y()))));
    ASSERT_TRUE(settle(wc, 50));

    const uint32_t expected = c.caret < 0 ? end : cell + uint32_t(c.caret);
    EXPECT_EQ(pane->selStart, expected) << "landed in \"" << text.mid(pane->selStart - 3, 12).toStdString() << "\"";
    EXPECT_EQ(pane->selEnd, pane->selStart);
    QRectF caret;
    ASSERT_TRUE(CaretRect(qd, pane, &caret));
    const QPointF place = caretPoint(wc, expected);
    EXPECT_NEAR(caret.left(), place.x(), 1.0);
    EXPECT_NEAR(caret.center().y(), place.y(), 1.0);

    QGuiApplication::clipboard()->clear();
    for (qsizetype i = 0; i < qsizetype(strlen(c.copied)); ++i) press(wc, Qt::Key_Left, Qt::ShiftModifier);
    press(wc, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(zvtest::waitUntil([] { return !QGuiApplication::clipboard()->text().isEmpty(); }, 3000));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(c.copied));
  }
}

// Up and Down through a table keep the column: into an empty cell (its one caret place, drawn in
// its column) and on to the next row's cell of that column, in the first column and in the last;
// and where cells touch (no border, no padding), from a caret on the boundary between them.
TEST_F(HelpKeysTest, UpAndDownKeepTheColumnThroughEmptyCells) {
  const QString withEmptyCells = helpOfOneTopic(QStringLiteral(
      "# Empty cells\n\nA table with empty cells.\n\n| Key | Command |\n| a1 | b1 |\n| c1 |  |\n| e1 | f1 |\n"
      "|  | h1 |\n| i1 | j1 |\n\nAfter the table.\n"));
  const QString touching = package(QStringLiteral("touching"), QStringLiteral("x\n{table{row a1|b1}{row c1|d1}}y\n"));
  struct Step {
    Qt::Key key;
    const char* cell;  // the cell the caret goes to, by its own text or its neighbour's
    int offset;        // the caret's place from that text's start (an empty cell's one place is
                       // its closing mark, right after the mark that opens it)
    const char* name;
  };
  const struct {
    const QString& help;
    const char* from;
    std::vector<Step> steps;
  } walks[] = {
      {withEmptyCells,
       "b1",
       {{Qt::Key_Down, "c1", 3, "into the empty cell"},
        {Qt::Key_Down, "f1", 0, "on to the row below"},
        {Qt::Key_Up, "c1", 3, "back into the empty cell"},
        {Qt::Key_Up, "b1", 0, "on to the row above"}}},
      {withEmptyCells,
       "e1",
       {{Qt::Key_Down, "h1", -1, "into the empty cell"},
        {Qt::Key_Down, "i1", 0, "on to the row below"},
        {Qt::Key_Up, "h1", -1, "back into the empty cell"},
        {Qt::Key_Up, "e1", 0, "on to the row above"}}},
      {touching, "b1", {{Qt::Key_Down, "d1", 0, "down where cells touch"}, {Qt::Key_Up, "b1", 0, "and up"}}},
  };
  for (const auto& walk : walks) {
    SCOPED_TRACE(walk.from);
    KXQuintorHelpWC::setHelpPathForTesting(walk.help);
    KXQuintorHelpWC* wc = openHelp(0);
    ASSERT_NE(wc, nullptr);
    QuintorDoc* qd = wc->quintorDoc();
    Pane* pane = CurrentPane(qd);
    const QString text = docText(wc);
    const uint32_t from = hkCellCp(text, 0, QString::fromLatin1(walk.from));
    ASSERT_NE(from, kQNNone);
    clickCaretAt(wc, from);
    const double column = caretPoint(wc, from).x();
    for (const Step& step : walk.steps) {
      SCOPED_TRACE(step.name);
      const uint32_t cell = hkCellCp(text, 0, QString::fromLatin1(step.cell));
      ASSERT_NE(cell, kQNNone);
      const uint32_t to = cell + uint32_t(step.offset);
      ASSERT_TRUE(step.offset == 0 || (text.at(to - 1).unicode() < 0x20 && text.at(to).unicode() < 0x20));
      press(wc, step.key);
      ASSERT_TRUE(settle(wc, 50));
      EXPECT_EQ(pane->selStart, to) << "landed in \"" << text.mid(pane->selStart - 3, 8).toStdString() << "\"";
      EXPECT_EQ(pane->selEnd, pane->selStart);
      // Drawn in the column it started in, on the row of the cell it went to.
      QRectF caret;
      ASSERT_TRUE(CaretRect(qd, pane, &caret));
      EXPECT_NEAR(caret.left(), column, 1.0);
      EXPECT_NEAR(caret.center().y(), caretPoint(wc, to).y(), 1.0);
    }
    closeHelp();
  }
}

// Left and Right, with and without Shift, step over whole characters: a surrogate pair, a letter
// with its combining accent and a letter with forty of them (longer than any usual character)
// are one step each, so a copy never holds part of one.
TEST_F(HelpKeysTest, ArrowKeysStepOverWholeCharacters) {
  QString accented = QStringLiteral("o");
  for (char16_t mark = 0x0300; mark < 0x0328; ++mark) accented += QChar(mark);
  ASSERT_EQ(accented.size(), 41);
  const QString line = QStringLiteral(u"a\U0001F600b ce\u0301d ") + accented + QStringLiteral("g");
  KXQuintorHelpWC::setHelpPathForTesting(package(QStringLiteral("clusters"), line + QStringLiteral("\n")));
  KXQuintorHelpWC* wc = openHelp(0);
  ASSERT_NE(wc, nullptr);
  const auto first = uint32_t(docText(wc).indexOf(line));
  ASSERT_NE(first, kQNNone);

  struct Case {
    int right, left, shiftRight, shiftLeft;
    QString copied;
  };
  const Case cases[] = {
      {1, 0, 1, 0, QStringLiteral(u"\U0001F600")},
      {2, 0, 1, 0, QStringLiteral(u"b")},
      {0, 0, 2, 0, QStringLiteral(u"a\U0001F600")},
      {3, 0, 2, 0, QStringLiteral(u" c")},
      {5, 0, 1, 0, QStringLiteral(u"e\u0301")},
      {6, 0, 1, 0, QStringLiteral(u"d")},
      {3, 0, 0, 2, QStringLiteral(u"\U0001F600b")},
      {3, 2, 1, 0, QStringLiteral(u"\U0001F600")},
      {7, 0, 0, 2, QStringLiteral(u"e\u0301d")},
      {7, 1, 0, 1, QStringLiteral(u"e\u0301")},
      {8, 0, 1, 0, accented},
      {8, 0, 2, 0, accented + QStringLiteral("g")},
      {9, 0, 0, 1, accented},
      {9, 1, 1, 0, accented},
      {10, 0, 0, 2, accented + QStringLiteral("g")},
  };
  wc->textView()->setFocus(Qt::OtherFocusReason);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Right " << c.right << ", Left " << c.left << ", Shift+Right " << c.shiftRight
                                    << ", Shift+Left " << c.shiftLeft);
    clickCaretAt(wc, first);
    QGuiApplication::clipboard()->clear();
    for (int i = 0; i < c.right; ++i) press(wc, Qt::Key_Right);
    for (int i = 0; i < c.left; ++i) press(wc, Qt::Key_Left);
    for (int i = 0; i < c.shiftRight; ++i) press(wc, Qt::Key_Right, Qt::ShiftModifier);
    for (int i = 0; i < c.shiftLeft; ++i) press(wc, Qt::Key_Left, Qt::ShiftModifier);
    press(wc, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(zvtest::waitUntil([] { return !QGuiApplication::clipboard()->text().isEmpty(); }, 3000));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
  }
}

// Every item of the window's menus, by its title as shown.
std::map<QString, QAction*> hkItemsByTitle(KXQuintorHelpWC* wc) {
  std::map<QString, QAction*> items;
  std::function<void(QMenu*)> walk = [&](QMenu* menu) {
    for (QAction* a : menu->actions()) {
      if (a->menu())
        walk(a->menu());
      else if (!a->isSeparator())
        items[a->text().remove(QLatin1Char('&')).remove(QChar(0x2026))] = a;
    }
  };
  for (QAction* a : wc->window()->menuBar()->actions())
    if (a->menu()) walk(a->menu());
  return items;
}

// The "Using this help" page lists the keys the window's menus have, on every desktop: each key
// it lists runs its command when pressed in the text, and each key an item has is listed. No key
// is listed that only some desktops give a command (the window has its own keys, not the
// desktop's standard ones): Ctrl+F4 closes on Windows-like schemes only, F16 copies on X11 only.
TEST_F(HelpKeysTest, EveryKeyThePageListsRunsItsCommand) {
  // Close's key deletes the controller: it is read only through a guard that notices.
  QPointer<KXQuintorHelpWC> wc = openHelp(kUsingThisHelp);
  ASSERT_NE(wc, nullptr);
  QPointer<QWidget> window = wc->window();
  const QString page = QString::fromUtf8(zvtest::readFile(kUsingThisHelpSource));
  static const QRegularExpression row(QStringLiteral(R"(^\| (\S+) \| ([^|]+) \|$)"),
                                      QRegularExpression::MultilineOption);
  std::vector<std::pair<QString, QString>> listed;  // key, title
  for (auto it = row.globalMatch(page); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    if (match.captured(1) != QLatin1String("Key")) listed.emplace_back(match.captured(1), match.captured(2).trimmed());
  }
  ASSERT_GT(listed.size(), 15u);

  const std::map<QString, QAction*> items = hkItemsByTitle(wc);
  for (const QString& desktopOnly : {QStringLiteral("Ctrl+F4"), QStringLiteral("F16")}) {
    for (const auto& [key, title] : listed) EXPECT_NE(key, desktopOnly) << title.toStdString();
    for (const auto& [title, item] : items)
      EXPECT_FALSE(item->shortcuts().contains(QKeySequence(desktopOnly))) << title.toStdString();
  }
  for (const auto& [title, item] : items)
    for (const QKeySequence& key : item->shortcuts())
      EXPECT_NE(
          std::find(listed.begin(), listed.end(), std::make_pair(key.toString(QKeySequence::PortableText), title)),
          listed.end())
          << title.toStdString() << " (" << key.toString().toStdString() << ") is not listed";

  // Places visited, so that Back and Forward (pressed twice each) have somewhere to go.
  for (const quint64 topic : {kUsingThisHelp - 3, kUsingThisHelp - 2, kUsingThisHelp - 1, kUsingThisHelp})
    KXQuintorHelpWC::displayHelp(topic);
  ASSERT_TRUE(settle(wc, 50));
  // Pressed one by one in the text, Close last; Quit is left to the program's journeys.
  std::stable_partition(listed.begin(), listed.end(),
                        [](const auto& entry) { return entry.second != QLatin1String("Close"); });
  for (const auto& [key, title] : listed) {
    SCOPED_TRACE(key.toStdString() + " " + title.toStdString());
    if (title == QLatin1String("Quit")) continue;
    ASSERT_FALSE(wc.isNull()) << "the window closed before its last key";
    const auto found = items.find(title);
    ASSERT_NE(found, items.end()) << "the page lists a command the menus lack";
    QAction* item = found->second;
    EXPECT_TRUE(item->shortcuts().contains(QKeySequence(key)))
        << "the item's keys: " << QKeySequence::listToString(item->shortcuts()).toStdString();
    wc->textView()->setFocus(Qt::OtherFocusReason);
    QSignalSpy triggered(item, &QAction::triggered);
    const QKeySequence sequence(key);
    ASSERT_EQ(sequence.count(), 1);
    press(wc, sequence[0].key(), sequence[0].keyboardModifiers());
    EXPECT_EQ(triggered.count(), 1);
  }
  EXPECT_TRUE(zvtest::waitUntil([&] { return window.isNull() || !window->isVisible(); }, 3000))
      << "Close's key closed nothing";
}

// Tab and Shift+Tab are keys of the text and change nothing; Ctrl+Tab and Ctrl+Shift+Tab take
// the focus out of the text to the next and the previous widget of the window.
TEST_F(HelpKeysTest, CtrlTabLeadsOutOfTheText) {
  KXQuintorHelpWC* wc = openHelp(kUsingThisHelp);
  ASSERT_NE(wc, nullptr);
  KXQuintorHelpView* view = wc->textView();
  const Pane* pane = CurrentPane(wc->quintorDoc());
  // The widget the focus goes to from the text, along the window's focus chain.
  auto neighbour = [&](bool next) -> QWidget* {
    QWidget* w = view;
    for (int i = 0; i < 1000; ++i) {
      w = next ? w->nextInFocusChain() : w->previousInFocusChain();
      if (w == view) return nullptr;
      if (w->window() == wc->window() && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
          !w->focusProxy())
        return w;
    }
    return nullptr;
  };
  ASSERT_NE(neighbour(true), nullptr);
  ASSERT_NE(neighbour(false), nullptr);

  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int moves;  // 0 the focus stays in the text, 1 on, -1 back
  };
  const Case cases[] = {
      {Qt::Key_Tab, Qt::NoModifier, 0},
      {Qt::Key_Backtab, Qt::ShiftModifier, 0},
      {Qt::Key_Tab, Qt::ControlModifier, 1},
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1},
      {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
    view->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(zvtest::waitUntil([&] { return view->hasFocus(); }, 3000));
    const uint32_t start = pane->selStart, end = pane->selEnd;
    const quint64 topic = wc->currentTopic();
    press(wc, c.key, c.modifiers);
    QApplication::processEvents();
    QWidget* expected = c.moves == 0 ? view : neighbour(c.moves > 0);
    EXPECT_EQ(QApplication::focusWidget(), expected)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    EXPECT_EQ(pane->selStart, start);
    EXPECT_EQ(pane->selEnd, end);
    EXPECT_EQ(wc->currentTopic(), topic);
  }
}

// The keys go round the window's controls, the topics, the text, the search field and the zoom
// box, and back to the topics: Ctrl+Tab leads on and Ctrl+Shift+Tab back from every one of them,
// as Tab and Shift+Tab do from all but the text, which keeps those keys. Each control that has
// the keys shows it: it looks otherwise than while another has them.
TEST_F(HelpKeysTest, CtrlTabAndCtrlShiftTabGoRoundTheControlsAndEachShowsItHasTheKeys) {
  KXQuintorHelpWC* wc = openHelp(0);
  ASSERT_NE(wc, nullptr);
  QMainWindow* window = wc->window();
  auto* list = window->findChild<QTreeView*>(QStringLiteral("topicList"));
  auto* search = window->findChild<QLineEdit*>();
  auto* zoom = window->findChild<QComboBox*>();
  ASSERT_NE(list, nullptr);
  ASSERT_NE(search, nullptr);
  ASSERT_NE(zoom, nullptr);
  const std::vector<QWidget*> ring{list, wc->textView(), search, zoom};
  auto name = [](QWidget* w) -> std::string {
    return w ? w->metaObject()->className() + std::string(" ") + w->objectName().toStdString() : "none";
  };
  // A person clicks a topic, so the list has the keys.
  const QModelIndex second = list->model()->index(1, 0);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(second).center());
  ASSERT_TRUE(settle(wc, 50));
  ASSERT_EQ(QApplication::focusWidget(), list);

  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int moves;  // 1 on, -1 back
  };
  const Step steps[] = {
      {Qt::Key_Tab, Qt::ControlModifier, 1},
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1},
      {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, -1},
      {Qt::Key_Tab, Qt::NoModifier, 1},
      {Qt::Key_Backtab, Qt::ShiftModifier, -1},
  };
  const int n = int(ring.size());
  for (int at = 0; at < n; ++at) {
    for (const Step& step : steps) {
      const bool textKey = ring[size_t(at)] == wc->textView() && !(step.modifiers & Qt::ControlModifier);
      if (textKey) continue;  // Tab and Shift+Tab are keys of the text
      SCOPED_TRACE(name(ring[size_t(at)]) + " " + QKeySequence(step.key | step.modifiers).toString().toStdString());
      // The control has the keys, reached by the keyboard as a person reaches it.
      for (int guard = 0; guard < 2 * n && QApplication::focusWidget() != ring[size_t(at)]; ++guard)
        press(wc, Qt::Key_Tab, Qt::ControlModifier);
      ASSERT_EQ(QApplication::focusWidget(), ring[size_t(at)]) << name(QApplication::focusWidget());
      press(wc, step.key, step.modifiers);
      QApplication::processEvents();
      QWidget* expected = ring[size_t((at + step.moves + n) % n)];
      EXPECT_EQ(QApplication::focusWidget(), expected)
          << name(QApplication::focusWidget()) << " instead of " << name(expected);
    }
  }
  // Each control but the text (whose mark is its caret, drawn in its blink) looks otherwise
  // while it has the keys than once they have gone on.
  for (QWidget* control : {static_cast<QWidget*>(list), static_cast<QWidget*>(search), static_cast<QWidget*>(zoom)}) {
    SCOPED_TRACE(name(control));
    for (int guard = 0; guard < 2 * n && QApplication::focusWidget() != control; ++guard)
      press(wc, Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), control);
    QApplication::processEvents();
    const QImage withKeys = control->grab().toImage();
    press(wc, Qt::Key_Tab, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_NE(QApplication::focusWidget(), control);
    EXPECT_NE(withKeys, control->grab().toImage()) << "no focus mark";
  }
}

// After a click on a topic the list has the keys (Page Down walks the list) and the text shows
// no caret, in either phase of its blink; a click in the text brings the keys and the caret back.
TEST_F(HelpKeysTest, TheCaretShowsOnlyWhileTheTextHasTheKeys) {
  KXQuintorHelpWC* wc = openHelp(0);
  ASSERT_NE(wc, nullptr);
  QTreeView* list = wc->window()->findChild<QTreeView*>(QStringLiteral("topicList"));
  ASSERT_NE(list, nullptr);
  const Pane* pane = CurrentPane(wc->quintorDoc());

  // A click on the second topic in the list, then Page Down through the list.
  const QModelIndex second = list->model()->index(1, 0);
  ASSERT_TRUE(second.isValid());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(second).center());
  ASSERT_TRUE(settle(wc, 50));
  ASSERT_TRUE(list->hasFocus());
  const quint64 clicked = wc->currentTopic();
  ASSERT_GT(clicked, 0u);
  press(wc, Qt::Key_PageDown);
  ASSERT_TRUE(settle(wc, 50));
  EXPECT_GT(wc->currentTopic(), clicked) << "Page Down did not go to the list";
  ASSERT_TRUE(list->hasFocus());
  ASSERT_EQ(pane->selStart, pane->selEnd);
  // Both phases: the caret shown and, after a toggle, hidden; neither draws it.
  for (int phase = 0; phase < 2; ++phase) {
    SCOPED_TRACE(phase);
    EXPECT_LT(zvtest::helpCaretInk(wc), 0.5) << "a caret is drawn in the text while the list has the keys";
    ToggleSel(wc->quintorDoc());
  }

  // A click in the text: the caret is drawn where it went.
  KXQuintorHelpView* view = wc->textView();
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(view->width() / 2, view->height() - 20));
  ASSERT_TRUE(settle(wc, 50));
  ASSERT_TRUE(view->hasFocus());
  ASSERT_EQ(pane->selStart, pane->selEnd);
  EXPECT_GT(zvtest::helpCaretInk(wc), 0.8) << "no caret drawn after the click in the text";
}

}  // namespace

namespace {

// Keys pressed one after another in a test case, with what they hold down.
struct HkKey {
  Qt::Key key;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// Every key that moves the caret shows it at once where it went, drawn whole, as after a click:
// the help's caret does not blink, so what a key leaves drawn is all a person sees. Each case
// starts from a click in a paragraph.
TEST_F(HelpKeysTest, EveryMoveShowsTheCaretWhereItWent) {
  KXQuintorHelpWC* wc = openHelp(kUsingThisHelp, QSize(1000, 1000));
  ASSERT_NE(wc, nullptr);
  const Pane* pane = CurrentPane(wc->quintorDoc());
  const QString text = docText(wc);
  // In the middle of the first line of a paragraph of two lines.
  const auto from = uint32_t(text.indexOf(QStringLiteral("open help from the Help menu")));
  ASSERT_NE(from, kQNNone);
  const struct {
    const char* name;
    HkKey key;
  } cases[] = {
      {"Left", {Qt::Key_Left}},
      {"Right", {Qt::Key_Right}},
      {"Home", {Qt::Key_Home}},
      {"End", {Qt::Key_End}},
      {"Up", {Qt::Key_Up}},
      {"Down", {Qt::Key_Down}},
      {"Ctrl+Left", {Qt::Key_Left, Qt::ControlModifier}},
      {"Ctrl+Right", {Qt::Key_Right, Qt::ControlModifier}},
      {"Ctrl+Home", {Qt::Key_Home, Qt::ControlModifier}},
      {"Ctrl+End", {Qt::Key_End, Qt::ControlModifier}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clickCaretAt(wc, from);
    ASSERT_GT(zvtest::helpCaretInk(wc), 0.9) << "no caret drawn after the click";
    const QImage before = wc->textView()->grab().toImage();
    press(wc, c.key.key, c.key.modifiers);
    ASSERT_TRUE(settle(wc, 50));
    ASSERT_EQ(pane->selStart, pane->selEnd);
    EXPECT_NE(pane->selStart, from);
    EXPECT_GT(zvtest::helpCaretInk(wc), 0.9) << "no caret drawn at " << pane->selStart;
    EXPECT_NE(wc->textView()->grab().toImage(), before) << "the text looks as before the key";
  }
}

// The text taking the keys shows its caret at once, however they come: by Ctrl+Tab from the
// topic list, and by Shift+Tab or Ctrl+Shift+Tab back from the search field.
TEST_F(HelpKeysTest, TheTextTakingTheKeysShowsItsCaret) {
  KXQuintorHelpWC* wc = openHelp(kUsingThisHelp, QSize(1000, 1000));
  ASSERT_NE(wc, nullptr);
  QMainWindow* window = wc->window();
  auto* list = window->findChild<QTreeView*>(QStringLiteral("topicList"));
  auto* search = window->findChild<QLineEdit*>();
  ASSERT_NE(list, nullptr);
  ASSERT_NE(search, nullptr);
  const Pane* pane = CurrentPane(wc->quintorDoc());
  const auto from = uint32_t(docText(wc).indexOf(QStringLiteral("open help from the Help menu")));
  ASSERT_NE(from, kQNNone);
  const struct {
    const char* name;
    QWidget* away;  // where the keys go first, by Ctrl+Tab and Ctrl+Shift+Tab from the text
    HkKey back;
  } cases[] = {
      {"Ctrl+Tab from the topics", list, {Qt::Key_Tab, Qt::ControlModifier}},
      {"Shift+Tab from the search field", search, {Qt::Key_Backtab, Qt::ShiftModifier}},
      {"Ctrl+Shift+Tab from the search field", search, {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clickCaretAt(wc, from);
    const Qt::KeyboardModifiers away =
        c.away == list ? Qt::ControlModifier | Qt::ShiftModifier : Qt::KeyboardModifiers(Qt::ControlModifier);
    press(wc, c.away == list ? Qt::Key_Backtab : Qt::Key_Tab, away);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), c.away);
    ASSERT_TRUE(settle(wc, 50));
    EXPECT_LT(zvtest::helpCaretInk(wc), 0.5) << "a caret is drawn while the keys are elsewhere";
    press(wc, c.back.key, c.back.modifiers);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), wc->textView());
    ASSERT_TRUE(settle(wc, 50));
    EXPECT_EQ(pane->selStart, from);
    EXPECT_GT(zvtest::helpCaretInk(wc), 0.9) << "no caret drawn when the text took the keys";
  }
}

// A selection of nothing but a cell's end in the key table (Shift+Right from right of the cell's
// text) shows, offers Copy, and copies what it stands for: the TAB that parts a row's cells, or
// the line end after its last cell, as a copy of the whole table reads; Use Selection for Find
// seeks the same. Nothing stale is left on the clipboard.
TEST_F(HelpKeysTest, ASelectionOfACellsEndCopiesWhatItShows) {
  KXQuintorHelpWC* wc = openHelp(kUsingThisHelp, QSize(1000, 1000));
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  const Pane* pane = CurrentPane(qd);
  const QString text = docText(wc);
  const uint32_t topic = ChapterCp(qd, uint32_t(kUsingThisHelp));
  auto* field =
      qobject_cast<KXToolbarSearchField*>(wc->tools()->toolbar()->viewForAction(QStringLiteral("quickSearch:")));
  ASSERT_NE(field, nullptr);
  const struct {
    const char* cell;
    int nth;
    const char* copied;
  } cases[] = {
      {"F3", 0, "\t"}, {"Find Next", 1, "\n"},  // the second column of F3's row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    const QString cellText = QString::fromLatin1(c.cell);
    const uint32_t cell = hkCellCp(text, topic, cellText, c.nth);
    ASSERT_NE(cell, kQNNone);
    clickCaretAt(wc, cell + uint32_t(cellText.size()));
    const QImage before = wc->textView()->grab().toImage();
    press(wc, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_TRUE(settle(wc, 50));
    ASSERT_LT(pane->selStart, pane->selEnd);
    EXPECT_NE(wc->textView()->grab().toImage(), before) << "the selection does not show";
    QAction* copy = menuItem(wc, QStringLiteral("copy:"));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isEnabled());

    QGuiApplication::clipboard()->setText(QStringLiteral("copied before"));
    press(wc, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(
        zvtest::waitUntil([] { return QGuiApplication::clipboard()->text() != QLatin1String("copied before"); }, 3000))
        << "the copy left the clipboard as it was";
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.copied);

    field->setText(QStringLiteral("sought before"));
    press(wc, Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(settle(wc, 50));
    EXPECT_EQ(field->text(), KXQuintorHelpTools::fieldTextForPattern(QString::fromLatin1(c.copied)));
  }
}

}  // namespace
