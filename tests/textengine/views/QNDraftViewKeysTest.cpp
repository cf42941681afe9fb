// Keys in the draft view: which document call each key press comes to through the engine's own
// key map and through the desktop's standard bindings, what each standard action does, and the
// keys that are decided before either map (busy, Escape, function keys, forced tabs).

#include "QNDraftView.h"
#include "QNViewService.h"

#include "QNEngine.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QString>

#include <gtest/gtest.h>

namespace {

using Action = QNDraftView::Action;
using Command = QNDraftView::Command;

// A view service that counts the plain and select-all calls it receives. The test sets standard to
// choose between the desktop's standard bindings and the engine's own map. mayRespond always
// answers yes, so no key is held back for that reason.
class KeysHost : public QNViewService {
 public:
  bool standard = false;
  int plains = 0;
  int selectAlls = 0;
  void plain(QObject*) override { ++plains; }
  void selectAll(QObject*) override { ++selectAlls; }
  bool useStandardKeys() override { return standard; }
  bool mayRespond() override { return true; }
};

// Shorthands for the Command factories, so each case row reads as one expected command. From the
// rows below, Key takes a direction and a modifier sum: 0 down, 1 left, 2 right, 3 up, 4 page
// down, 5 page up, 6 end, 7 home; Shift adds 64, Alt 32 and Ctrl 2. So Shift-Ctrl-Up is Key(3, 64
// + 2) = Key(3, 66).
const auto Make = Command::make;
const auto Key = Command::selectionKey;
const auto Act = Command::perform;
const auto Ins = Command::insert;
const auto DelWord = Command::deleteByWord;
const auto DelPara = Command::deleteByParagraph;
const auto Flag = Command::withFlag;

// Spells out every field of a Command for failure messages. The cases compare with == inside
// EXPECT_TRUE, which cannot print the two commands itself.
std::string Describe(const Command& c) {
  return "kind " + std::to_string(c.kind) + " action " + std::to_string(int(c.action)) + " key " +
         std::to_string(c.key) + " mods " + std::to_string(c.modifiers) + " fwd " + std::to_string(c.forward) +
         " unit-flag " + std::to_string(c.byUnit) + " preserve " + std::to_string(c.preserve) + " unit " +
         std::to_string(int(c.unit));
}

// One key press and the command it must become. text is the UTF-8 text the event carries; control
// keys such as Return ("\r") and Ctrl-C ("\x03") carry their control character.
struct KeyCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers modifiers;
  const char* text;
  Command expected;
};

// Builds a key press from a case. Its text is converted from UTF-8, so an empty text gives an
// event with no text.
QKeyEvent Press(const KeyCase& k) { return QKeyEvent(QEvent::KeyPress, k.key, k.modifiers, QString::fromUtf8(k.text)); }

constexpr auto kNone = Qt::NoModifier;
constexpr auto kShift = Qt::ShiftModifier;
constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kAlt = Qt::AltModifier;
constexpr auto kMeta = Qt::MetaModifier;

class DraftViewKeys : public ::testing::Test {
 protected:
  // The global settings are copied before each test and put back after it.
  // KeysDecidedBeforeTheMaps changes keypadEnterNotReturn, and without this the change would leak
  // into later tests.
  void SetUp() override {
    saved = g_quintorConfig;
    view.setViewService(&host);
  }
  void TearDown() override { g_quintorConfig = saved; }
  // Each case is traced by its name, so a failure names the key row rather than its index.
  void Check(const KeyCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(cases[i].name);
      QKeyEvent e = Press(cases[i]);
      const Command got = view.keyCommand(&e);
      EXPECT_TRUE(got == cases[i].expected) << "got " << Describe(got) << "\nwant " << Describe(cases[i].expected);
    }
  }
  QuintorConfig saved{};
  KeysHost host;
  QNDraftView view;
};

TEST_F(DraftViewKeys, EngineKeyMap) {
  // With standard off, the engine's own map decides. Only unmodified Left and Right still go
  // through the bindings, as Act rows; their shifted, Ctrl or Alt forms come out directly as Key
  // commands.
  host.standard = false;
  const KeyCase cases[] = {
      {"Return", Qt::Key_Return, kNone, "\r", Ins(u'\n')},
      {"Alt-Return inserts a line break", Qt::Key_Return, kAlt, "\r", Ins(u'\u2028')},
      {"keypad Enter is Return", Qt::Key_Enter, Qt::KeypadModifier, "\r", Ins(u'\n')},
      {"Tab", Qt::Key_Tab, kNone, "\t", Act(Action::InsertTab)},
      {"Shift-Tab", Qt::Key_Backtab, kShift, "", Act(Action::InsertBacktab)},
      {"Backspace", Qt::Key_Backspace, kNone, "\b", DelWord(false, false, false)},
      {"Meta-Backspace deletes forward", Qt::Key_Backspace, kMeta, "", DelWord(true, false, false)},
      {"Ctrl-Backspace deletes a word back", Qt::Key_Backspace, kCtrl, "", DelWord(false, true, false)},
      {"Alt-Backspace deletes to the line start", Qt::Key_Backspace, kAlt, "", DelPara(false, false)},
      {"Delete", Qt::Key_Delete, kNone, "", DelWord(true, false, false)},
      {"Ctrl-Delete deletes a word forward", Qt::Key_Delete, kCtrl, "", DelWord(true, true, false)},
      {"Alt-Delete deletes to the line end", Qt::Key_Delete, kAlt, "", DelPara(true, false)},
      {"Home", Qt::Key_Home, kNone, "", Key(7, 0)},
      {"End", Qt::Key_End, kNone, "", Key(6, 0)},
      {"Shift-End", Qt::Key_End, kShift, "", Key(6, 64)},
      {"Page Up", Qt::Key_PageUp, kNone, "", Key(5, 0)},
      {"Page Down", Qt::Key_PageDown, kNone, "", Key(4, 0)},
      {"Left goes through the bindings", Qt::Key_Left, kNone, "", Act(Action::MoveLeft)},
      {"Right goes through the bindings", Qt::Key_Right, kNone, "", Act(Action::MoveRight)},
      {"Shift-Left goes straight to key 1", Qt::Key_Left, kShift, "", Key(1, 64)},
      {"Ctrl-Right is key 2 by word", Qt::Key_Right, kCtrl, "", Key(2, 2)},
      {"Alt-Left is key 1 to the line edge", Qt::Key_Left, kAlt, "", Key(1, 32)},
      {"Down", Qt::Key_Down, kNone, "", Key(0, 0)},
      {"Up", Qt::Key_Up, kNone, "", Key(3, 0)},
      {"Shift-Ctrl-Up", Qt::Key_Up, kShift | kCtrl, "", Key(3, 66)},
      {"Ctrl-C goes on", Qt::Key_C, kCtrl, "\x03", Make(Command::PassOn)},
      {"a control character is dropped", Qt::Key_unknown, kNone, "\x01", Make(Command::Drop)},
      {"a letter reaches no binding", Qt::Key_A, kNone, "a", Make(Command::PassOn)},
      {"Ctrl-Space is plain", Qt::Key_Space, kCtrl, " ", Make(Command::Plain)},
      {"keypad Clear", Qt::Key_Clear, Qt::KeypadModifier, "", DelWord(false, false, true)},
      {"Shift-Alt-Tab forces a tab", Qt::Key_Backtab, kShift | kAlt, "", Flag(Command::ObeyForcedTab, true)},
      {"Escape cancels", Qt::Key_Escape, kNone, "\x1b", Make(Command::Cancel)},
  };
  Check(cases, std::size(cases));
}

TEST_F(DraftViewKeys, StandardKeyMap) {
  // With standard on, most keys become named actions. What each action then does is checked
  // separately in WhatEachActionDoes.
  host.standard = true;
  // Bindings every desktop keyboard scheme of Qt shares.
  const KeyCase cases[] = {
      {"Return", Qt::Key_Return, kNone, "\r", Act(Action::InsertNewline)},
      {"Shift-Return", Qt::Key_Return, kShift, "\r", Act(Action::InsertLineBreak)},
      {"Tab", Qt::Key_Tab, kNone, "\t", Act(Action::InsertTab)},
      {"Backspace", Qt::Key_Backspace, kNone, "\b", Act(Action::DeleteBackward)},
      {"Delete", Qt::Key_Delete, kNone, "", Act(Action::DeleteForward)},
      {"Ctrl-Backspace", Qt::Key_Backspace, kCtrl, "", Act(Action::DeleteWordBackward)},
      {"Ctrl-Delete", Qt::Key_Delete, kCtrl, "", Act(Action::DeleteWordForward)},
      {"Left", Qt::Key_Left, kNone, "", Act(Action::MoveLeft)},
      {"Shift-Right", Qt::Key_Right, kShift, "", Act(Action::MoveRightAndModifySelection)},
      {"Ctrl-Right", Qt::Key_Right, kCtrl, "", Act(Action::MoveWordRight)},
      {"Shift-Ctrl-Left", Qt::Key_Left, kShift | kCtrl, "", Act(Action::MoveWordLeftAndModifySelection)},
      {"Down", Qt::Key_Down, kNone, "", Act(Action::MoveDown)},
      {"Shift-Up", Qt::Key_Up, kShift, "", Act(Action::MoveUpAndModifySelection)},
      {"Shift-Alt-Down selects to the paragraph end", Qt::Key_Down, kShift | kAlt, "",
       Act(Action::MoveToEndOfParagraphAndModifySelection)},
      {"Shift-Alt-Up selects to the paragraph start", Qt::Key_Up, kShift | kAlt, "",
       Act(Action::MoveToBeginningOfParagraphAndModifySelection)},
      {"Home", Qt::Key_Home, kNone, "", Act(Action::MoveToBeginningOfLine)},
      {"Ctrl-End", Qt::Key_End, kCtrl, "", Act(Action::MoveToEndOfDocument)},
      {"Page Down", Qt::Key_PageDown, kNone, "", Act(Action::PageDown)},
      {"Ctrl-A", Qt::Key_A, kCtrl, "\x01", Act(Action::SelectAll)},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", Act(Action::InsertNewline)},
      {"Ctrl-C goes on to the window", Qt::Key_C, kCtrl, "\x03", Make(Command::PassOn)},
      {"a control character is dropped", Qt::Key_unknown, kNone, "\x01", Make(Command::Drop)},
      {"F5 is a function key", Qt::Key_F5, kNone, "",
       [] {
         // No factory takes a function key's number, so this row builds a FunctionKey command and
         // then stores 5 in its key field.
         Command c = Make(Command::FunctionKey);
         c.key = 5;
         return c;
       }()},
  };
  Check(cases, std::size(cases));
}

TEST_F(DraftViewKeys, KeysDecidedBeforeTheMaps) {
  // Function keys 1-16 reach the document with their number and modifiers; F17 falls through.
  for (int n = 1; n <= 16; ++n) {
    // This relies on Qt's F1 to F16 key codes being consecutive, so n = 5 gives Key_F5. With Shift
    // held, the modifiers come out as 64, the same Shift value the Key rows use.
    QKeyEvent e(QEvent::KeyPress, Qt::Key_F1 + n - 1, kShift);
    const Command c = view.keyCommand(&e);
    EXPECT_EQ(c.kind, Command::FunctionKey) << n;
    EXPECT_EQ(c.key, n);
    EXPECT_EQ(c.modifiers, 64);
  }
  QKeyEvent f17(QEvent::KeyPress, Qt::Key_F17, kNone);
  EXPECT_EQ(view.keyCommand(&f17).kind, Command::PassOn);

  // While the mouse selects, everything but Escape is dropped; Escape still cancels.
  view.setSelectionType(QNDraftView::kGestureClick);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, kNone);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, kNone);
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, kNone);
  EXPECT_EQ(view.keyCommand(&down).kind, Command::Drop);
  EXPECT_EQ(view.keyCommand(&f5).kind, Command::Drop);
  EXPECT_EQ(view.keyCommand(&escape).kind, Command::Cancel);
  // Clearing the gesture restores normal handling: the same Down press becomes a selection key
  // again.
  view.setSelectionType(QNDraftView::kGestureNone);
  EXPECT_EQ(view.keyCommand(&down).kind, Command::SelectionKey);

  // Page keys scroll by a page when the zoom type asks for it, unless Shift extends.
  view.setZoomType(2);
  QKeyEvent pageUp(QEvent::KeyPress, Qt::Key_PageUp, kNone);
  QKeyEvent shiftPageDown(QEvent::KeyPress, Qt::Key_PageDown, kShift);
  EXPECT_TRUE(view.keyCommand(&pageUp) == Flag(Command::ScrollByPage, true));
  EXPECT_TRUE(view.keyCommand(&shiftPageDown) == Key(4, 64));

  // The keypad Enter shows the selection when the settings say so, in both maps.
  g_quintorConfig.keypadEnterNotReturn = 1;
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"));
  EXPECT_EQ(view.keyCommand(&enter).kind, Command::ShowSelection);
  host.standard = true;
  EXPECT_EQ(view.keyCommand(&enter).kind, Command::ShowSelection);

  // Without a host the engine's map serves.
  QNDraftView bare;
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, kShift);
  EXPECT_TRUE(bare.keyCommand(&left) == Key(1, 64));
}

TEST_F(DraftViewKeys, WhatEachActionDoes) {
  struct ActionCase {
    Action action;
    Command expected;
  };
  // Line moves use left and right with the Alt value 32, and paragraph moves use up and down with
  // the Ctrl value 2. For example, MoveToEndOfLineAndModifySelection is right with 64 + 32 = 96.
  const ActionCase cases[] = {
      {Action::MoveDown, Key(0, 0)},
      {Action::MoveDownAndModifySelection, Key(0, 64)},
      {Action::MoveLeft, Key(1, 0)},
      {Action::MoveRightAndModifySelection, Key(2, 64)},
      {Action::MoveUp, Key(3, 0)},
      {Action::MoveWordLeft, Key(1, 2)},
      {Action::MoveWordRightAndModifySelection, Key(2, 66)},
      {Action::MoveToBeginningOfLine, Key(1, 32)},
      {Action::MoveToLeftEndOfLineAndModifySelection, Key(1, 96)},
      {Action::MoveToRightEndOfLine, Key(2, 32)},
      {Action::MoveToEndOfLineAndModifySelection, Key(2, 96)},
      {Action::MoveToBeginningOfParagraph, Key(3, 2)},
      {Action::MoveToEndOfParagraphAndModifySelection, Key(0, 66)},
      {Action::MoveToBeginningOfDocument, Key(7, 0)},
      {Action::MoveToEndOfDocumentAndModifySelection, Key(6, 64)},
      {Action::PageDownAndModifySelection, Key(4, 64)},
      {Action::PageUpAndModifySelection, Key(5, 64)},
      {Action::PageDown, Flag(Command::ViewScroll, false)},
      {Action::PageUp, Flag(Command::ViewScroll, true)},
      {Action::ScrollPageDown, Key(4, 0)},
      {Action::ScrollPageUp, Key(5, 0)},
      {Action::ScrollToBeginningOfDocument, Key(7, 0)},
      {Action::ScrollToEndOfDocument, Key(6, 0)},
      {Action::CenterSelectionInVisibleArea, Make(Command::ShowSelection)},
      {Action::SelectAll, Make(Command::SelectAll)},
      {Action::ChangeCaseOfLetter, Make(Command::ChangeCase)},
      {Action::DeleteBackward, DelWord(false, false, false)},
      {Action::DeleteWordForward, DelWord(true, true, false)},
      {Action::DeleteToBeginningOfLine, DelPara(false, false)},
      {Action::DeleteToEndOfParagraph, DelPara(true, true)},
      {Action::InsertTab, Flag(Command::ObeyTab, false)},
      {Action::InsertBacktab, Flag(Command::ObeyTab, true)},
      {Action::InsertTabIgnoringFieldEditor, Flag(Command::ObeyForcedTab, false)},
      {Action::InsertParagraphSeparator, Ins(u'\n')},
      {Action::InsertLineBreak, Ins(u'\u2028')},
  };
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(int(c.action));
    const Command got = view.actionCommand(c.action);
    EXPECT_TRUE(got == c.expected) << "got " << Describe(got);
  }
  view.setZoomType(2);
  EXPECT_TRUE(view.actionCommand(Action::ScrollPageDown) == Flag(Command::ScrollByPage, false));
  EXPECT_TRUE(view.actionCommand(Action::ScrollPageUp) == Flag(Command::ScrollByPage, true));

  // The host's services are reached through the actions.
  view.performAction(Action::SelectAll);
  EXPECT_EQ(host.selectAlls, 1);
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, kCtrl, QStringLiteral(" "));
  view.perform(view.keyCommand(&space), &space);
  EXPECT_EQ(host.plains, 1);
}

// gestureForClick turns a click count, modifiers and three flags into a gesture number; each
// expected number is listed here. Ctrl changes only a single click (7 to 8). The sentence flag
// changes a triple click from 8 to 6. A focusing click gives 5 unless Shift makes it 4. Hovering
// over a table column gives 9.
TEST(DraftViewGestures, ClicksBecomeGestures) {
  struct GestureCase {
    const char* name;
    int clicks;
    Qt::KeyboardModifiers modifiers;
    bool initial, hover, sentence;
    int32_t expected;
  };
  const GestureCase cases[] = {
      {"plain click", 1, kNone, false, false, false, 7},
      {"double click", 2, kNone, false, false, false, 3},
      {"double click with Ctrl stays a double click", 2, kCtrl, false, false, false, 3},
      {"triple click", 3, kNone, false, false, false, 8},
      {"triple click with Ctrl", 3, kCtrl, false, false, false, 8},
      {"triple click selecting sentences", 3, kNone, false, false, true, 6},
      {"Ctrl-click", 1, kCtrl, false, false, false, 8},
      {"Shift-click", 1, kShift, false, false, false, 4},
      {"Shift-click that focused the view", 1, kShift, true, false, false, 4},
      {"the click that focused the view", 1, kNone, true, false, false, 5},
      {"click over a table column", 1, kNone, false, true, false, 9},
  };
  for (const GestureCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QNDraftView::gestureForClick(c.clicks, c.modifiers, c.initial, c.hover, c.sentence), c.expected);
  }
}

}  // namespace
