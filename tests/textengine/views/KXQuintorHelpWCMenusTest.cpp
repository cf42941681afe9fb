// The help window's menu bar: the toolbar's commands with their shortcuts, each enabled (and the
// search options checked) by the selection and the find state, checked again when a shortcut
// runs it; Use Selection for Find, the search options, the help font read at opening, and speech
// over a selection of table columns.

#include "Defaults.h"
#include "KXQuintorHelpTools.h"
#include "KXQuintorHelpView.h"
#include "KXQuintorHelpViewHooks.h"
#include "KXQuintorHelpWC.h"
#include "KXSpeechManager.h"
#include "KXToolbarSearchField.h"
#include "KXToolbarView.h"
#include "QNDocument.h"
#include "QNEdit.h"
#include "QNEngine.h"
#include "QNFind.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QNSelection.h"
#include "QNStyles.h"
#include "QNTables.h"
#include "QuintorDoc.h"
#include "Speech.h"
#include "SpokenText.h"
#include "TestEnv.h"

#include "HelpWindowFixture.h"

#include "../core/QNTestDocs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using helptest::kHelpSource;
// A word every topic of the help uses more than once.
const QString kWord = QStringLiteral("photo");
constexpr int kWordLength = 5;

class HelpMenusTest : public helptest::HelpWindowFixture {
 protected:
  void SetUp() override {
    HelpWindowFixture::SetUp();
    SetQNClipboardSink([this](QMimeData* data, QClipboard*) {
      ++clipboardWrites;
      delete data;
      return true;
    });
    g_findType = kFindNothing;
    g_findString.clear();
    g_findOptions = 0;
  }
  void TearDown() override {
    closeHelp();
    SetQNClipboardSink({});
    Speech::setEngineFactory({});
    g_findType = kFindNothing;
    g_findString.clear();
    g_findOptions = 0;
    HelpWindowFixture::TearDown();
  }

  KXQuintorHelpWC* open(quint64 topic = 0) {
    KXQuintorHelpWC::displayHelp(topic);
    KXQuintorHelpWC* wc = KXQuintorHelpWC::applicationHelpController();
    if (wc) wc->doc()->setActive(true);  // as when the window becomes the key window
    return wc;
  }
  // Every item of the window's menus (submenus included) by its command's name; the search
  // options by "setSearchOption:<bit>".
  static std::map<QString, QAction*> items(KXQuintorHelpWC* wc) {
    std::map<QString, QAction*> found;
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
      for (QAction* a : menu->actions()) {
        if (a->menu()) {
          walk(a->menu());
        } else if (!a->isSeparator()) {
          QString name = a->objectName();
          if (name == QLatin1String("setSearchOption:")) name += QString::number(a->data().toInt());
          found[name] = a;
        }
      }
    };
    for (QAction* a : wc->window()->menuBar()->actions())
      if (a->menu()) walk(a->menu());
    return found;
  }
  // The window's menus (submenus included) as they open: each validates its items.
  static void openMenus(KXQuintorHelpWC* wc) {
    std::function<void(QMenu*)> show = [&](QMenu* menu) {
      Q_EMIT menu->aboutToShow();
      for (QAction* a : menu->actions())
        if (a->menu()) show(a->menu());
    };
    for (QAction* a : wc->window()->menuBar()->actions())
      if (a->menu()) show(a->menu());
  }
  static void closeMenus(KXQuintorHelpWC* wc) {
    std::function<void(QMenu*)> hide = [&](QMenu* menu) {
      Q_EMIT menu->aboutToHide();
      for (QAction* a : menu->actions())
        if (a->menu()) hide(a->menu());
    };
    for (QAction* a : wc->window()->menuBar()->actions())
      if (a->menu()) hide(a->menu());
  }
  static void select(KXQuintorHelpWC* wc, uint32_t start, uint32_t end) {
    wc->doc()->setSelection(QNRange{start, end - start});
  }
  static Pane* pane(KXQuintorHelpWC* wc) { return CurrentPane(wc->quintorDoc()); }
  // The first cp of word in the help text as a search from the start finds it (the window then
  // shows its topic, with the word selected), or kQNNone.
  static uint32_t firstHit(KXQuintorHelpWC* wc, const QString& word) {
    g_findType = kFindText;
    g_findString = word;
    g_findOptions = kFindIgnoreCase;
    g_knotIndex = 1;
    const bool found = wc->doc()->performFind(true, true);
    g_findType = kFindNothing;
    g_findString.clear();
    g_findOptions = 0;
    const Pane* p = pane(wc);
    return found && p->selEnd - p->selStart == uint32_t(word.size()) ? p->selStart : kQNNone;
  }
  static void activate(KXQuintorHelpWC* wc) {
    wc->window()->resize(1000, 640);
    wc->window()->show();
    QApplication::setActiveWindow(wc->window());
    ASSERT_TRUE(zvtest::waitUntil([&] { return wc->window()->isActiveWindow(); }, 3000));
  }

  // Keys as the desktop sends them: to the window that has the focus (the help window's when
  // none has).
  static QWindow* keyWindow(KXQuintorHelpWC* wc) {
    QWindow* focus = QGuiApplication::focusWindow();
    return focus ? focus : wc->window()->windowHandle();
  }
  static void press(KXQuintorHelpWC* wc, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(keyWindow(wc), key, modifiers);
  }
  static void type(KXQuintorHelpWC* wc, const QString& text) {
    for (const QChar c : text) QTest::keyClick(keyWindow(wc), char(c.unicode()));
  }

  int clipboardWrites = 0;
};

TEST_F(HelpMenusTest, TheMenusCarryTheToolsCommandsWithTheirShortcuts) {
  KXQuintorHelpWC* wc = open();
  ASSERT_NE(wc, nullptr);
  QStringList titles;
  for (QAction* a : wc->window()->menuBar()->actions()) titles << a->text();
  EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&View", "&Go"}));

  struct Case {
    const char* name;
    const char* title;
    QList<QKeySequence> keys;
  };
  // The window's own keys, the same on every desktop (the desktops' standard ones differ).
  const Case cases[] = {
      {"saveHelpFile:", "Save a Copy…", {}},
      {"closeWindow:", "Close", {QKeySequence(Qt::CTRL | Qt::Key_W)}},
      {"quit:", "Quit", {QKeySequence(Qt::CTRL | Qt::Key_Q)}},
      {"copy:", "Copy", {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}},
      {"selectAll:", "Select All", {QKeySequence(Qt::CTRL | Qt::Key_A)}},
      {"find:", "Find…", {QKeySequence(Qt::CTRL | Qt::Key_F)}},
      // Not the desktop's standard keys, which differ between desktops (some have F3 only).
      {"findNext:", "Find Next", {QKeySequence(Qt::CTRL | Qt::Key_G), QKeySequence(Qt::Key_F3)}},
      {"findPrevious:",
       "Find Previous",
       {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G), QKeySequence(Qt::SHIFT | Qt::Key_F3)}},
      {"useSelectionForFind:", "Use Selection for Find", {QKeySequence(Qt::CTRL | Qt::Key_E)}},
      {"findFromStart:", "Find from Start", {}},
      {"setSearchOption:0", "Whole Word", {}},
      {"setSearchOption:1", "Ignore Case", {}},
      {"setSearchOption:2", "Wrap Around", {}},
      {"setSearchOption:3", "Start from Beginning", {}},
      {"startSpeaking:", "Start Speaking", {}},
      {"stopSpeaking:", "Stop Speaking", {}},
      // Ctrl+= too, for the keyboards whose + needs Shift.
      {"zoomIn:", "Zoom In", {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}},
      {"zoomOut:", "Zoom Out", {QKeySequence(Qt::CTRL | Qt::Key_Minus)}},
      {"showFonts:", "Show Fonts", {}},
      {"goBack:", "Back", {QKeySequence(QStringLiteral("Ctrl+[")), QKeySequence(Qt::ALT | Qt::Key_Left)}},
      {"goForward:", "Forward", {QKeySequence(QStringLiteral("Ctrl+]")), QKeySequence(Qt::ALT | Qt::Key_Right)}},
      {"jumpNextChapter:", "Next Topic", {QKeySequence(QStringLiteral("Ctrl+PgDown"))}},
  };
  const std::map<QString, QAction*> all = items(wc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto it = all.find(QString::fromLatin1(c.name));
    ASSERT_NE(it, all.end());
    EXPECT_EQ(it->second->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(it->second->shortcuts(), c.keys);
  }
  // The Find and Speech submenus sit in the Edit menu.
  QStringList editItems;
  for (QAction* a : wc->window()->menuBar()->actions().at(1)->menu()->actions())
    if (!a->isSeparator()) editItems << a->text();
  EXPECT_EQ(editItems, (QStringList{"Copy", "Select All", "Find", "Speech"}));
  // The options start as the window's mask does: ignore case and from the start.
  EXPECT_EQ(wc->searchOptionMask(), 10u);
  for (int bit = 0; bit < 4; ++bit) {
    QAction* option = all.at(QStringLiteral("setSearchOption:%1").arg(bit));
    EXPECT_TRUE(option->isCheckable());
    EXPECT_EQ(option->isChecked(), bit == 1 || bit == 3) << bit;
  }
}

// Every command item of the help window's menus (submenus included) resolves to exactly one row
// of the window's command table, and every row is in the menus: a misspelt name on either side,
// or an item added beside the table, fails here.
TEST_F(HelpMenusTest, EveryMenuCommandResolvesToOneRowOfTheWindowsTable) {
  KXQuintorHelpWC* wc = open();
  ASSERT_NE(wc, nullptr);
  const QStringList table = KXQuintorHelpWC::commandNames();
  EXPECT_EQ(QSet<QString>(table.begin(), table.end()).size(), table.size()) << "one row per command";
  QSet<QString> placed;
  int commands = 0;
  std::function<void(QMenu*)> walk = [&](QMenu* menu) {
    for (QAction* item : menu->actions()) {
      if (item->menu()) {
        walk(item->menu());
      } else if (!item->isSeparator()) {
        ++commands;
        EXPECT_EQ(table.count(item->objectName()), 1)
            << item->text().toStdString() << " names " << item->objectName().toStdString();
        placed.insert(item->objectName());
      }
    }
  };
  for (QAction* menu : wc->window()->menuBar()->actions())
    if (menu->menu()) walk(menu->menu());
  EXPECT_EQ(commands, 23);  // the search options are four items of one command
  for (const QString& name : table)
    EXPECT_EQ(placed.contains(name), KXQuintorHelpWC::commandHasMenuItems(name)) << name.toStdString();
  // A command without items is still answered by its rule: "plain:" is never offered.
  QAction plain;
  plain.setObjectName(QStringLiteral("plain:"));
  EXPECT_FALSE(wc->validateMenuItem(&plain));
}

// Each state of the selection and of the find state against the enabled commands, read from the
// real window's items after their menus opened.
TEST_F(HelpMenusTest, ValidationFollowsTheSelectionAndTheFindState) {
  KXQuintorHelpWC* wc = open(2);
  ASSERT_NE(wc, nullptr);
  const uint32_t word = firstHit(wc, kWord);
  ASSERT_NE(word, kQNNone);
  const uint32_t topicStart = ChapterCp(wc->quintorDoc(), 2);

  enum Sel { kCaret, kText };
  struct Case {
    const char* name;
    Sel selection;
    uint32_t findType;
    const char* pattern;
    bool copy, speak, next, fromStart, previous;
  };
  const Case cases[] = {
      {"caret, nothing sought", kCaret, kFindNothing, "", false, false, false, false, false},
      {"text, a word sought", kText, kFindText, "photo", true, true, true, true, true},
      {"a paragraph end sought", kText, kFindText, "a\nb", true, true, true, true, false},
      {"a tab sought", kText, kFindText, "a\tb", true, true, true, true, true},
      {"a line break sought", kCaret, kFindText, "a\x0B", false, false, true, true, false},
      {"a page break sought", kCaret, kFindText, "\x0C", false, false, true, true, false},
      {"a picture in a text", kCaret, kFindText, "x\x01", false, false, true, true, false},
      {"an empty text", kCaret, kFindText, "", false, false, true, true, true},
      {"a picture sought", kText, kFindPicture, "\x01", true, true, true, true, true},
      {"a check box sought", kCaret, kFindCheckbox, "", false, false, true, true, true},
      {"a divider sought", kCaret, kFindDivider, "", false, false, true, true, true},
      {"a link sought", kCaret, kFindLink, "", false, false, true, true, true},
      {"a broken link sought", kCaret, kFindBrokenLink, "", false, false, true, true, true},
      {"char props sought", kCaret, kFindCharProps, "", false, false, true, true, false},
      {"a style sought", kText, kFindStyle, "", true, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.selection == kCaret)
      select(wc, topicStart, topicStart);
    else
      select(wc, word, word + kWordLength);
    g_findType = c.findType;
    g_findString = QString::fromLatin1(c.pattern);
    openMenus(wc);
    const std::map<QString, QAction*> all = items(wc);
    EXPECT_EQ(all.at("copy:")->isEnabled(), c.copy);
    EXPECT_EQ(all.at("startSpeaking:")->isEnabled(), c.speak);
    EXPECT_EQ(all.at("findNext:")->isEnabled(), c.next);
    EXPECT_EQ(all.at("findFromStart:")->isEnabled(), c.fromStart);
    EXPECT_EQ(all.at("findPrevious:")->isEnabled(), c.previous);
    // Whatever the state, these are always offered.
    for (const char* always : {"saveHelpFile:", "closeWindow:", "selectAll:", "find:", "useSelectionForFind:",
                               "setSearchOption:0", "setSearchOption:3", "zoomIn:", "zoomOut:", "showFonts:"})
      EXPECT_TRUE(all.at(always)->isEnabled()) << always;
    closeMenus(wc);
  }
  // Topic stepping stops at the ends.
  KXQuintorHelpWC::displayHelp(0);
  openMenus(wc);
  EXPECT_FALSE(items(wc).at("jumpPreviousChapter:")->isEnabled());
  EXPECT_TRUE(items(wc).at("jumpNextChapter:")->isEnabled());

  // While a mouse selection is in progress nothing is offered.
  activate(wc);
  KXQuintorHelpView* view = wc->textView();
  (void)view->grab();
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
  ASSERT_TRUE(view->selectionInProgress());
  openMenus(wc);
  for (const auto& [name, item] : items(wc)) EXPECT_FALSE(item->isEnabled()) << name.toStdString();
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
  EXPECT_FALSE(view->selectionInProgress());
  openMenus(wc);
  EXPECT_TRUE(items(wc).at("selectAll:")->isEnabled());
}

// A shortcut runs its command only when the menu would offer it, also after the menu was last
// seen in another state.
TEST_F(HelpMenusTest, ShortcutsObeyTheSameRules) {
  KXQuintorHelpWC* wc = open(2);
  ASSERT_NE(wc, nullptr);
  activate(wc);
  const uint32_t topicStart = ChapterCp(wc->quintorDoc(), 2);
  select(wc, topicStart, topicStart);
  openMenus(wc);
  const std::map<QString, QAction*> all = items(wc);
  EXPECT_FALSE(all.at("copy:")->isEnabled());
  closeMenus(wc);

  QWidget* window = wc->window();
  QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);  // a caret: nothing to copy
  EXPECT_EQ(clipboardWrites, 0);
  QTest::keyClick(window, Qt::Key_F3);  // nothing sought: no search, no beep
  EXPECT_EQ(beeps, 0);
  QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);  // Select All
  EXPECT_LT(pane(wc)->selStart, pane(wc)->selEnd);
  QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);  // now there is text: copied
  EXPECT_EQ(clipboardWrites, 1);

  // Ctrl+E takes the selection for the search.
  const uint32_t word = firstHit(wc, kWord);
  ASSERT_NE(word, kQNNone);
  select(wc, word, word + kWordLength);
  QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(g_findType, uint32_t(kFindText));
  EXPECT_EQ(g_findString.toLower(), kWord);
  // Find Next's key finds the next one.
  QTest::keyClick(window, Qt::Key_F3);
  EXPECT_EQ(beeps, 0);
  EXPECT_GT(pane(wc)->selStart, word);
  EXPECT_EQ(pane(wc)->selEnd - pane(wc)->selStart, uint32_t(kWordLength));

  // Zoom In's key steps the zoom.
  wc->tools()->performZoom(1.0);
  QTest::keyClick(window, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(wc->textView()->zoomValue(), 1.25);
  QTest::keyClick(window, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(wc->textView()->zoomValue(), 1.0);

  // A mouse selection in progress stops every shortcut.
  KXQuintorHelpView* view = wc->textView();
  (void)view->grab();
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
  ASSERT_TRUE(view->selectionInProgress());
  QTest::keyClick(window, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(wc->textView()->zoomValue(), 1.0);
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
  QTest::keyClick(window, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(wc->textView()->zoomValue(), 1.25);
}

// Find Next and Find Previous answer to Ctrl+G and Ctrl+Shift+G, as in the library window, and
// to F3 and Shift+F3, on every desktop: the window's own keys, not the desktop's standard ones
// (some desktops have F3 alone). Key events to the window do it all: Ctrl+F, the word typed,
// Return, then the keys step to and fro through the matches.
TEST_F(HelpMenusTest, FindKeysAreTheSameOnEveryDesktop) {
  KXQuintorHelpWC* wc = open(2);
  ASSERT_NE(wc, nullptr);
  activate(wc);
  const std::map<QString, QAction*> all = items(wc);
  auto keys = [&](const char* command) {
    return QKeySequence::listToString(all.at(command)->shortcuts()).toStdString();
  };
  EXPECT_EQ(keys("findNext:"), "Ctrl+G; F3")
      << "the desktop's standard keys here: "
      << QKeySequence::listToString(QKeySequence::keyBindings(QKeySequence::FindNext)).toStdString();
  EXPECT_EQ(keys("findPrevious:"), "Ctrl+Shift+G; Shift+F3");
  EXPECT_EQ(keys("quit:"), "Ctrl+Q");

  press(wc, Qt::Key_F, Qt::ControlModifier);
  type(wc, kWord);
  press(wc, Qt::Key_Return);
  ASSERT_TRUE(zvtest::waitUntil([&] { return pane(wc)->selEnd - pane(wc)->selStart == uint32_t(kWordLength); }));
  const uint32_t first = pane(wc)->selStart;
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool second;  // at the second match, else at the first
  };
  const Step steps[] = {{Qt::Key_G, Qt::ControlModifier, true},
                        {Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier, false},
                        {Qt::Key_F3, Qt::NoModifier, true},
                        {Qt::Key_F3, Qt::ShiftModifier, false}};
  uint32_t second = kQNNone;
  for (const Step& step : steps) {
    SCOPED_TRACE(QKeySequence(step.key | step.modifiers).toString().toStdString());
    press(wc, step.key, step.modifiers);
    EXPECT_EQ(pane(wc)->selEnd - pane(wc)->selStart, uint32_t(kWordLength));
    if (step.second) {
      EXPECT_GT(pane(wc)->selStart, first);
      if (second == kQNNone) second = pane(wc)->selStart;
      EXPECT_EQ(pane(wc)->selStart, second);
    } else {
      EXPECT_EQ(pane(wc)->selStart, first);
    }
  }
  EXPECT_EQ(beeps, 0);
}

// With the window so narrow that the search field is left out of the toolbar, Ctrl+F still gives
// a search field the keys go to: what is typed next is searched for, and the field is back in
// the toolbar afterwards, where a wide window shows it.
TEST_F(HelpMenusTest, CtrlFGivesASearchFieldWhenTheToolbarHasNoRoomForIt) {
  KXQuintorHelpWC* wc = open(0);
  ASSERT_NE(wc, nullptr);
  activate(wc);
  KXToolbarView* toolbar = wc->tools()->toolbar();
  auto* field = qobject_cast<KXToolbarSearchField*>(toolbar->viewForAction(QStringLiteral("quickSearch:")));
  ASSERT_NE(field, nullptr);
  wc->window()->resize(wc->window()->minimumSize());
  ASSERT_TRUE(zvtest::waitUntil([&] { return toolbar->layoutWidth() == toolbar->width(); }));
  ASSERT_FALSE(field->isVisible()) << "the narrow toolbar has no room for the field";
  ASSERT_FALSE(toolbar->isViewToolVisible(field));
  wc->textView()->setFocus();

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    press(wc, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(zvtest::waitUntil([&] { return field->isVisible() && field->hasFocus(); }, 3000))
        << "a search field is shown and takes the keys";
    type(wc, QStringLiteral("WebP"));
    EXPECT_EQ(field->text(), QStringLiteral("WebP"));
    press(wc, Qt::Key_Return);
    EXPECT_TRUE(zvtest::waitUntil([&] {
      return wc->window()->windowTitle().endsWith(QStringLiteral(" Help — Adding photos"));
    })) << wc->window()->windowTitle().toStdString();
    EXPECT_EQ(pane(wc)->selEnd - pane(wc)->selStart, 4u) << "the word found is selected";
    // The field is the toolbar's again, out of sight while the window stays narrow.
    EXPECT_TRUE(zvtest::waitUntil([&] { return toolbar->viewPopup() == nullptr && field->parent() == toolbar; }));
    EXPECT_FALSE(field->isVisible());
    EXPECT_TRUE(wc->textView()->hasFocus());
    KXQuintorHelpWC::displayHelp(0);
  }
  // Escape leaves the field without a search.
  press(wc, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(zvtest::waitUntil([&] { return field->isVisible() && field->hasFocus(); }, 3000));
  press(wc, Qt::Key_Escape);
  EXPECT_TRUE(zvtest::waitUntil([&] { return toolbar->viewPopup() == nullptr && field->parent() == toolbar; }));
  EXPECT_EQ(wc->currentTopic(), 0u);

  wc->window()->resize(1000, 640);
  EXPECT_TRUE(zvtest::waitUntil([&] { return field->isVisible() && toolbar->isViewToolVisible(field); }))
      << "a wide window shows the field in the toolbar";
  press(wc, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(zvtest::waitUntil([&] { return field->hasFocus(); }));
  EXPECT_EQ(toolbar->viewPopup(), nullptr);
}

TEST(KXQuintorHelpToolsFind, SelectedTextBecomesAPatternAndFieldText) {
  struct Case {
    const char* name;
    QString selected;
    uint32_t options;
    QString pattern, field;
  };
  const QString longText = QString(254, QLatin1Char('a')) + QString::fromUtf16(u"\U0001F600") + QStringLiteral("zz");
  const Case cases[] = {
      {"plain", QStringLiteral("photo"), 0, QStringLiteral("photo"), QStringLiteral("photo")},
      {"kept ends without whole word", QStringLiteral(" photo\n"), 0, QStringLiteral(" photo\n"),
       QStringLiteral(" photo^p")},
      {"trimmed with whole word", QStringLiteral("\t photo \n"), kFindWholeWord, QStringLiteral("photo"),
       QStringLiteral("photo")},
      {"line separator trimmed", QString::fromUtf16(u"\u2028word\u00A0"), kFindWholeWord | kFindIgnoreCase,
       QStringLiteral("word"), QStringLiteral("word")},
      {"only white space", QStringLiteral(" \n\t"), kFindWholeWord, QString(), QString()},
      {"every code", QString::fromUtf16(u"\x01\x02\x03\x04\t\n\x0B\x0C^\u00AD\u2028"), 0,
       QString::fromUtf16(u"\x01\x02\x03\x04\t\n\x0B\x0C^\u00AD\u2028"), QStringLiteral("^g^c^d^>^t^p^m^n^^^-^l")},
      {"a lone picture", QString::fromUtf16(u"\x01"), kFindWholeWord, QString::fromUtf16(u"\x01"),
       QStringLiteral("^g")},
      {"a caret in text", QStringLiteral("a^b"), 0, QStringLiteral("a^b"), QStringLiteral("a^^b")},
      {"cut at 255", QString(300, QLatin1Char('q')), 0, QString(255, QLatin1Char('q')), QString(255, QLatin1Char('q'))},
      {"cut before a pair", longText, 0, QString(254, QLatin1Char('a')), QString(254, QLatin1Char('a'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString pattern = KXQuintorHelpTools::patternFromSelectedText(c.selected, c.options);
    EXPECT_EQ(pattern, c.pattern);
    EXPECT_EQ(KXQuintorHelpTools::fieldTextForPattern(pattern), c.field);
    // What the field shows reads back as the pattern (an object code only as the whole pattern).
    bool objects = false;
    for (const QChar u : pattern) objects = objects || (u.unicode() >= 1 && u.unicode() <= 4);
    if (objects && pattern.size() > 1) continue;
    QString back = c.field;
    TranslateCodes(&back, true);
    EXPECT_EQ(back, pattern);
  }
}

// Use Selection for Find fills the find state and the search field; Find Next then goes on from
// there; the search options toggle their bits; Find… puts the focus into the search field.
TEST_F(HelpMenusTest, UseSelectionOptionsAndFindFocus) {
  KXQuintorHelpWC* wc = open(2);
  ASSERT_NE(wc, nullptr);
  activate(wc);
  const std::map<QString, QAction*> all = items(wc);
  auto* field =
      qobject_cast<KXToolbarSearchField*>(wc->tools()->toolbar()->viewForAction(QStringLiteral("quickSearch:")));
  ASSERT_NE(field, nullptr);
  const uint32_t word = firstHit(wc, kWord);
  ASSERT_NE(word, kQNNone);

  // With whole word on, the white space around the word is left out.
  all.at("setSearchOption:0")->trigger();
  EXPECT_EQ(wc->searchOptionMask(), 11u);
  EXPECT_EQ(g_findOptions, 3u);  // never the from-start bit
  EXPECT_TRUE(all.at("setSearchOption:0")->isChecked());
  select(wc, word > 0 ? word - 1 : word, word + kWordLength + 1);
  all.at("useSelectionForFind:")->trigger();
  EXPECT_EQ(g_findType, uint32_t(kFindText));
  EXPECT_EQ(g_findString.toLower(), kWord);
  EXPECT_EQ(g_knotIndex, 1);
  EXPECT_EQ(field->text().toLower(), kWord);
  EXPECT_EQ(wc->searchString(), field->text());
  all.at("findNext:")->trigger();
  EXPECT_EQ(beeps, 0);
  EXPECT_EQ(pane(wc)->selEnd - pane(wc)->selStart, uint32_t(kWordLength));
  const uint32_t second = pane(wc)->selStart;
  EXPECT_GT(second, word);
  // Find from Start goes back to the first one (start from beginning is an option, not needed).
  all.at("findFromStart:")->trigger();
  EXPECT_LE(pane(wc)->selStart, word);
  EXPECT_EQ(pane(wc)->selEnd - pane(wc)->selStart, uint32_t(kWordLength));

  // Options toggle back; the from-start bit never reaches the global options.
  all.at("setSearchOption:0")->trigger();
  all.at("setSearchOption:3")->trigger();
  EXPECT_EQ(wc->searchOptionMask(), 2u);
  EXPECT_EQ(g_findOptions, 2u);
  EXPECT_FALSE(all.at("setSearchOption:0")->isChecked());
  EXPECT_FALSE(all.at("setSearchOption:3")->isChecked());
  openMenus(wc);
  EXPECT_TRUE(all.at("setSearchOption:1")->isChecked());
  EXPECT_FALSE(all.at("setSearchOption:2")->isChecked());
  closeMenus(wc);

  // A caret: nothing is sought any more, and Find Next is not offered.
  select(wc, word, word);
  all.at("useSelectionForFind:")->trigger();
  EXPECT_EQ(g_findType, uint32_t(kFindNothing));
  EXPECT_TRUE(field->text().isEmpty());
  openMenus(wc);
  EXPECT_FALSE(all.at("findNext:")->isEnabled());
  closeMenus(wc);

  // The search field's text is cut as a selection's is: never between a surrogate pair's units.
  field->setText(QString(254, QLatin1Char('a')) + QString::fromUtf16(u"\U0001F600"));
  wc->tools()->quickSearch(field);
  EXPECT_EQ(g_findString, QString(254, QLatin1Char('a')));
  EXPECT_EQ(wc->searchString().size(), 256);

  // Find… focuses the search field.
  wc->textView()->setFocus();
  all.at("find:")->trigger();
  EXPECT_TRUE(zvtest::waitUntil([&] { return field->hasFocus(); }, 2000));
  // Close closes the window.
  QPointer<KXQuintorHelpWC> guard(wc);
  all.at("closeWindow:")->trigger();
  EXPECT_TRUE(zvtest::waitUntil([&] { return guard.isNull(); }, 3000));
}

// At opening the stored help font becomes the window's font (and so the default font the engine
// gives the help document's built-in styles); a missing or damaged one, or the font the text
// already has, changes nothing and stays stored as it was.
TEST_F(HelpMenusTest, TheStoredHelpFontIsReadAtOpening) {
  const QString key = Defaults::sharedKey(QStringLiteral("helpfont"));
  QString normalFont;
  {
    KXQuintorHelpWC* wc = open();
    ASSERT_NE(wc, nullptr);
    normalFont = wc->tools()->normalStyleFont().toString();
    wc->window()->close();
    QPointer<KXQuintorHelpWC> guard(wc);
    ASSERT_TRUE(zvtest::waitUntil([&] { return guard.isNull(); }, 3000));
  }
  struct Case {
    const char* name;
    QVariant stored;  // invalid: none stored
    bool applied;
    const char* family;
    int quarterPoints;
  };
  const Case cases[] = {
      {"none stored", QVariant(), false, "", 0},
      {"a font", QStringLiteral("DejaVu Serif,15,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"), true, "DejaVu Serif", 60},
      {"half points", QStringLiteral("DejaVu Sans,13.5,-1,5,400,0,0,0,0,0,0,0,0,0,0,1"), true, "DejaVu Sans", 54},
      {"empty", QStringLiteral(""), false, "", 0},
      {"commas only", QStringLiteral(",,,,,,,"), false, "", 0},
      {"control characters", QStringLiteral("\x01\x02DejaVu Sans,12"), false, "", 0},
      {"not text", QVariant(42), false, "", 0},
      {"the text's own font", normalFont, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored.isValid())
      Defaults::shared().setValue(key, c.stored);
    else
      Defaults::shared().remove(key);
    KXQuintorHelpWC* wc = open();
    ASSERT_NE(wc, nullptr);
    EXPECT_EQ(wc->hasFont(), c.applied);
    CharProps props{};
    SetDefaultFont(wc->quintorDoc(), &props);
    if (c.applied) {
      EXPECT_EQ(wc->font().family(), QString::fromLatin1(c.family));
      EXPECT_EQ(props.size, c.quarterPoints);
    } else {
      EXPECT_EQ(props.size, 48);  // no help font: the engine's own 12 points
    }
    // Opening never rewrites what is stored.
    EXPECT_EQ(Defaults::shared().value(key), c.stored);
    QPointer<KXQuintorHelpWC> guard(wc);
    wc->window()->close();
    ASSERT_TRUE(zvtest::waitUntil([&] { return guard.isNull(); }, 3000));
  }
}

// Speech over a selection of table columns says, row by row, the selected cells' words; an empty
// cell adds nothing. Other selections say the selection widened to words.
// Speech started on a whole topic can be stopped from the Speech menu: Stop Speaking is offered
// only while the help speaks, and stops the voice.
TEST_F(HelpMenusTest, SpeechCanBeStopped) {
  bool speaking = false;
  int stops = 0;
  struct Voice : SpeechEngine {
    bool* speaking;
    int* stops;
    Voice(bool* s, int* n) : speaking(s), stops(n) {}
    void say(const QString&) override { *speaking = true; }
    void stop() override {
      if (*speaking) ++*stops;
      *speaking = false;
    }
    bool isSpeaking() const override { return *speaking; }
  };
  Speech::setEngineFactory([&] { return std::make_unique<Voice>(&speaking, &stops); });
  KXSpeechManager::sharedInstance().setSpeaker(nullptr);  // the next speech makes this voice
  // The voice refers to this test's state: it goes with the test, whatever happens.
  struct Release {
    ~Release() { KXSpeechManager::sharedInstance().setSpeaker(nullptr); }
  } release;
  KXQuintorHelpWC* wc = open(0);
  ASSERT_NE(wc, nullptr);
  items(wc).at("selectAll:")->trigger();
  auto offered = [&](const char* name) {
    openMenus(wc);
    const bool enabled = items(wc).at(name)->isEnabled();
    closeMenus(wc);
    return enabled;
  };
  EXPECT_TRUE(offered("startSpeaking:"));
  EXPECT_FALSE(offered("stopSpeaking:"));
  openMenus(wc);
  items(wc).at("startSpeaking:")->trigger();
  closeMenus(wc);
  ASSERT_TRUE(speaking);
  EXPECT_TRUE(offered("stopSpeaking:"));
  openMenus(wc);
  items(wc).at("stopSpeaking:")->trigger();
  closeMenus(wc);
  EXPECT_FALSE(speaking);
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(KXSpeechManager::sharedInstance().isSpeaking());
  EXPECT_FALSE(offered("stopSpeaking:"));
}

// The Fonts panel opens on the font the help text is shown in, at its size, not on the
// application's font.
TEST_F(HelpMenusTest, TheFontsPanelOpensOnTheHelpsFont) {
  KXQuintorHelpWC* wc = open(0);
  ASSERT_NE(wc, nullptr);
  const QFont help = wc->tools()->normalStyleFont();
  ASSERT_FALSE(help.family() == QApplication::font().family() &&
               help.pointSizeF() == QApplication::font().pointSizeF());
  QFont offered;
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* panel = qobject_cast<QFontDialog*>(QApplication::activeModalWidget())) {
      offered = panel->currentFont();
      seen = true;
      panel->reject();
    }
  });
  poll.start(20);
  items(wc).at("showFonts:")->trigger();
  poll.stop();
  ASSERT_TRUE(seen);
  EXPECT_EQ(offered.family(), help.family());
  EXPECT_EQ(offered.pointSizeF(), help.pointSizeF());
}

// The Fonts panel opens on the upright style of the usual width the help text is set in, and OK
// without a change keeps the text as it is: no oblique and no condensed face is chosen, nor
// stored (every style of some families reports the same width: the letters are measured).
TEST_F(HelpMenusTest, TheFontsPanelOpensOnTheUprightStyleAndOkKeepsIt) {
  KXQuintorHelpWC* wc = open(0);
  ASSERT_NE(wc, nullptr);
  const QFont help = wc->tools()->normalStyleFont();
  ASSERT_FALSE(help.italic());
  const QString sample = QStringLiteral("The quick brown fox jumps over the lazy dog");
  // The help's family at its size in the face the font system gives for it, measured as the
  // panel's font is.
  QFont usual(QFontInfo(help).family());
  usual.setPointSizeF(help.pointSizeF());
  const double helpWidth = QFontMetricsF(usual).horizontalAdvance(sample);
  QString offeredStyle;
  bool offeredItalic = true, seen = false;
  double offeredWidth = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* panel = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
    if (!panel || seen) return;
    seen = true;
    offeredStyle = QFontDatabase::styleString(panel->currentFont());
    offeredItalic = panel->currentFont().italic();
    QFont offered = panel->currentFont();
    offered.setPointSizeF(help.pointSizeF());
    offeredWidth = QFontMetricsF(offered).horizontalAdvance(sample);
    // OK, as a person clicks it.
    for (QPushButton* button : panel->findChildren<QPushButton*>())
      if (button->text().remove(QLatin1Char('&')) == QLatin1String("OK")) QTest::mouseClick(button, Qt::LeftButton);
  });
  poll.start(20);
  items(wc).at("showFonts:")->trigger();
  poll.stop();
  ASSERT_TRUE(seen);
  EXPECT_FALSE(offeredItalic) << offeredStyle.toStdString();
  EXPECT_EQ(QFontDatabase::font(help.family(), offeredStyle, 12).style(), QFont::StyleNormal)
      << offeredStyle.toStdString();
  // The letters as wide as the help's own.
  EXPECT_NEAR(offeredWidth, helpWidth, helpWidth * 0.01) << offeredStyle.toStdString();
  // OK on the font the text already has changes nothing: no help font is stored.
  const QVariant stored = Defaults::shared().value(Defaults::sharedKey(QStringLiteral("helpfont")));
  EXPECT_FALSE(stored.isValid()) << stored.toString().toStdString();
  EXPECT_FALSE(wc->hasFont());
  EXPECT_FALSE(wc->tools()->normalStyleFont().italic());
}

TEST_F(HelpMenusTest, SpeechOverTableColumnsSaysTheSelectedCells) {
  KXQuintorHelpWC* wc = open(0);
  ASSERT_NE(wc, nullptr);
  QuintorDoc* qd = wc->quintorDoc();
  // A three-column table put at the start of the topic.
  qntest::DocSpec spec;
  spec.body = QStringLiteral("{table{row one two||three}{row four|five six|seven}}\n");
  Props p;
  SetBaseProperties(kTablePropsKind, &p);
  p.table.columns = 3;
  p.table.columnWidths[0] = p.table.columnWidths[1] = p.table.columnWidths[2] = 100000;
  spec.knotProps.push_back({qntest::kBodyStart, p});
  QuintorDocPtr src = qntest::BuildDoc(spec);
  ASSERT_TRUE(src);
  const uint32_t at = ChapterCp(qd, 0) + 1;
  DocRange from{src.get(), qntest::kBodyStart, src->cpEndMain - 1};
  DocRange to{qd, at, at};
  ASSERT_TRUE(ReplaceRangeCore(&to, &from, nullptr, 0, false));
  InvalidateTableCaches(qd);
  KnotInfo table{}, row{};
  ASSERT_TRUE(FetchTable(qd, at + 2, &table, &row, nullptr));

  zvtest::SpokenText spoken;
  QStringList& said = spoken.said;

  struct Case {
    const char* name;
    uint32_t columnFirst, columnLast;
    const char* spoken;
  };
  const Case cases[] = {
      {"first column", 0, 1, "one two four "},
      {"second and third", 1, 3, "three five six seven "},
      {"all three", 0, 3, "one two three four five six seven "},
      {"the empty column's neighbour", 1, 2, "five six "},
      {"past the last column", 2, 9, "three seven "},
  };
  Pane* current = pane(wc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current->selStart = table.cpFirst;
    current->selEnd = table.cpLim;
    current->granularity = kGrainTableColumns;
    current->columnFirst = c.columnFirst;
    current->columnLast = c.columnLast;
    said.clear();
    wc->tools()->startSpeaking();
    KXSpeechManager::sharedInstance().stopSpeaking();
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said[0], QString::fromLatin1(c.spoken));
  }
  // Part of a word in a cell, as a plain selection: the whole word, then a space.
  current->granularity = kGrainCharacter;
  current->columnFirst = current->columnLast = kQNNone;
  const QString text = RawTextString(qd, table.cpFirst, table.cpLim);  // one unit per cp
  const qsizetype fiveAt = text.indexOf(QStringLiteral("five"));
  ASSERT_GE(fiveAt, 0);
  current->selStart = table.cpFirst + uint32_t(fiveAt) + 1;
  current->selEnd = current->selStart + 2;
  said.clear();
  wc->tools()->startSpeaking();
  KXSpeechManager::sharedInstance().stopSpeaking();
  ASSERT_EQ(said.size(), 1);
  EXPECT_EQ(said[0], QStringLiteral("five "));
}

// The help text as a person sees it: opened with a large stored help font it is set in that
// font (fewer lines fill the view), and the Normal style carries it; a damaged stored font
// shows the text exactly as no stored font does.
TEST_F(HelpMenusTest, TheHelpTextOpensInTheStoredFont) {
  const QString key = Defaults::sharedKey(QStringLiteral("helpfont"));
  // The text of topic 0 grabbed as the window opens; the number of bands of inked rows (lines).
  auto look = [&](QImage* image, QFont* normal) {
    KXQuintorHelpWC* wc = open(0);
    ASSERT_NE(wc, nullptr);
    wc->window()->resize(900, 600);
    wc->window()->show();
    *image = wc->textView()->grab().toImage();
    *normal = wc->tools()->normalStyleFont();
    QPointer<KXQuintorHelpWC> guard(wc);
    wc->window()->close();
    ASSERT_TRUE(zvtest::waitUntil([&] { return guard.isNull(); }, 3000));
  };
  auto bands = [](const QImage& image) {
    int count = 0;
    bool inked = false;
    for (int y = 0; y < image.height(); ++y) {
      bool row = false;
      for (int x = 0; x < image.width() && !row; ++x) row = qGray(image.pixel(x, y)) < 128;
      if (row && !inked) ++count;
      inked = row;
    }
    return count;
  };
  QImage plain, large, damaged;
  QFont plainFont, largeFont, damagedFont;
  look(&plain, &plainFont);
  Defaults::shared().setValue(key, QFont(QStringLiteral("DejaVu Serif"), 26).toString());
  look(&large, &largeFont);
  Defaults::shared().setValue(key, QStringLiteral("\x01 not a font"));
  look(&damaged, &damagedFont);
  ASSERT_FALSE(plain.isNull());

  EXPECT_EQ(largeFont.family(), QStringLiteral("DejaVu Serif"));
  EXPECT_EQ(largeFont.pointSizeF(), 26.0);
  EXPECT_NE(plainFont.pointSizeF(), 26.0);
  const int plainLines = bands(plain), largeLines = bands(large);
  EXPECT_GT(plainLines, 6);
  EXPECT_LT(largeLines, plainLines) << plainLines << " " << largeLines;
  EXPECT_EQ(damaged, plain);
  EXPECT_EQ(damagedFont, plainFont);
  EXPECT_EQ(Defaults::shared().value(key).toString(), QStringLiteral("\x01 not a font"));
}

}  // namespace
