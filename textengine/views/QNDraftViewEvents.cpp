// The draft view's keys, mouse gestures and standard editing actions.

#include "QNDraftView.h"

#include "QNDocument.h"
#include "QNDraftScrollView.h"
#include "QNViewService.h"

#include "QNEngine.h"
#include "QNHitTest.h"
#include "QNPane.h"
#include "QuintorDoc.h"

#include "KXPopoverBaseVC.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <iterator>

namespace {

using Action = QNDraftView::Action;
using Command = QNDraftView::Command;

// Engine key codes.
constexpr int32_t kDeKeyDown = 0;
constexpr int32_t kDeKeyLeft = 1;
constexpr int32_t kDeKeyRight = 2;
constexpr int32_t kDeKeyUp = 3;
constexpr int32_t kDeKeyPageDown = 4;
constexpr int32_t kDeKeyPageUp = 5;
constexpr int32_t kDeKeyEnd = 6;
constexpr int32_t kDeKeyHome = 7;
// Engine modifier bits the moves force: word or paragraph, line edge, extend.
constexpr int32_t kDeWord = 2;
// The bits are combined; actionCommand uses, for example, kDeWord | kDeExtend = 66 for a word-wise
// move that extends the selection.
constexpr int32_t kDeLineEdge = 32;
constexpr int32_t kDeExtend = 64;

// The four modifier keys; masking with them leaves out the keypad flag, so tests on it see only
// these four.
constexpr Qt::KeyboardModifiers kDeFour = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// The desktop's standard bindings and the actions they reach, first match first.
struct DeBinding {
  QKeySequence::StandardKey key;
  Action action;
};
// standardKeyAction walks this table in order and returns the first binding the key matches.
const DeBinding kDeBindings[] = {
    {QKeySequence::MoveToNextChar, Action::MoveRight},
    {QKeySequence::MoveToPreviousChar, Action::MoveLeft},
    {QKeySequence::MoveToNextWord, Action::MoveWordRight},
    {QKeySequence::MoveToPreviousWord, Action::MoveWordLeft},
    {QKeySequence::MoveToNextLine, Action::MoveDown},
    {QKeySequence::MoveToPreviousLine, Action::MoveUp},
    {QKeySequence::MoveToNextPage, Action::PageDown},
    {QKeySequence::MoveToPreviousPage, Action::PageUp},
    {QKeySequence::MoveToStartOfLine, Action::MoveToBeginningOfLine},
    {QKeySequence::MoveToEndOfLine, Action::MoveToEndOfLine},
    {QKeySequence::MoveToStartOfBlock, Action::MoveToBeginningOfParagraph},
    {QKeySequence::MoveToEndOfBlock, Action::MoveToEndOfParagraph},
    {QKeySequence::MoveToStartOfDocument, Action::MoveToBeginningOfDocument},
    {QKeySequence::MoveToEndOfDocument, Action::MoveToEndOfDocument},
    {QKeySequence::SelectNextChar, Action::MoveRightAndModifySelection},
    {QKeySequence::SelectPreviousChar, Action::MoveLeftAndModifySelection},
    {QKeySequence::SelectNextWord, Action::MoveWordRightAndModifySelection},
    {QKeySequence::SelectPreviousWord, Action::MoveWordLeftAndModifySelection},
    {QKeySequence::SelectNextLine, Action::MoveDownAndModifySelection},
    {QKeySequence::SelectPreviousLine, Action::MoveUpAndModifySelection},
    {QKeySequence::SelectNextPage, Action::PageDownAndModifySelection},
    {QKeySequence::SelectPreviousPage, Action::PageUpAndModifySelection},
    {QKeySequence::SelectStartOfLine, Action::MoveToBeginningOfLineAndModifySelection},
    {QKeySequence::SelectEndOfLine, Action::MoveToEndOfLineAndModifySelection},
    {QKeySequence::SelectStartOfBlock, Action::MoveToBeginningOfParagraphAndModifySelection},
    {QKeySequence::SelectEndOfBlock, Action::MoveToEndOfParagraphAndModifySelection},
    {QKeySequence::SelectStartOfDocument, Action::MoveToBeginningOfDocumentAndModifySelection},
    {QKeySequence::SelectEndOfDocument, Action::MoveToEndOfDocumentAndModifySelection},
    {QKeySequence::SelectAll, Action::SelectAll},
    {QKeySequence::Backspace, Action::DeleteBackward},
    {QKeySequence::Delete, Action::DeleteForward},
    {QKeySequence::DeleteStartOfWord, Action::DeleteWordBackward},
    {QKeySequence::DeleteEndOfWord, Action::DeleteWordForward},
    {QKeySequence::DeleteEndOfLine, Action::DeleteToEndOfLine},
    {QKeySequence::InsertParagraphSeparator, Action::InsertNewline},
    {QKeySequence::InsertLineSeparator, Action::InsertLineBreak},
    {QKeySequence::Cancel, Action::CancelOperation},
};

// What the key bindings make of a key press: a standard binding's action, Tab and Shift-Tab as
// tab insertions; other keys with text reach no binding and go on.
Command DeInterpret(const QKeyEvent* event) {
  // A standard binding wins over the fixed keys below. Example: Shift+Right reaches
  // MoveRightAndModifySelection.
  if (const std::optional<Action> action = QNDraftView::standardKeyAction(event)) return Command::perform(*action);
  // Keys that every desktop binds the same way, also where Qt's scheme lists no binding.
  switch (event->key()) {
    case Qt::Key_Tab:
      return Command::perform(Action::InsertTab);
    case Qt::Key_Backtab:
      return Command::perform(Action::InsertBacktab);
    case Qt::Key_Backspace:
      return Command::perform(Action::DeleteBackward);
    case Qt::Key_Delete:
      return Command::perform(Action::DeleteForward);
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return Command::perform(Action::InsertNewline);
    default:
      // A key with no binding passes on; perform then ignores the event, so it travels on to the
      // parent widget.
      return Command::make(Command::PassOn);
  }
}

bool DeFirstIsControl(const QKeyEvent* event) {
  const QString text = event->text();
  // Example: the text "\t" (0x09) is a control character, "a" is not, and empty text (a bare
  // modifier press) gives false.
  return !text.isEmpty() && text.at(0).unicode() < 0x20;
}

}  // namespace

// ---- Key maps ----

int QNDraftView::functionKeyNumber(int qtKey) {
  // F1 to F16 are consecutive in Qt's key enum, so Key_F5 gives 5; F17 and above give 0.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F16) return qtKey - Qt::Key_F1 + 1;
  return 0;
}

int32_t QNDraftView::engineModifiers(Qt::KeyboardModifiers modifiers) {
  // The bit conversion belongs to QNDocument, so the bits match what its key calls expect.
  return static_cast<int32_t>(QNDocument::convertModifiers(modifiers));
}

std::optional<QNDraftView::Action> QNDraftView::standardKeyAction(const QKeyEvent* event) {
  // Key events are matched without the keypad flag, as the desktop's bindings are.
  QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::KeypadModifier, event->text());
  for (const DeBinding& b : kDeBindings)
    if (plain.matches(b.key)) return b.action;
  return std::nullopt;
}

QNDraftView::Command QNDraftView::quintorKeyCommand(const QKeyEvent* event) const {
  const Qt::KeyboardModifiers mods = event->modifiers();
  const bool alt = mods & Qt::AltModifier;
  const bool ctrl = mods & Qt::ControlModifier;
  const bool meta = mods & Qt::MetaModifier;
  const bool shift = mods & Qt::ShiftModifier;
  const int32_t engineMods = engineModifiers(mods);
  switch (event->key()) {
    // With keypadEnterNotReturn set, keypad Enter shows the selection; otherwise it falls through
    // and acts as Return.
    case Qt::Key_Enter:
      // The keypad's Enter is Return unless the settings make it show the selection.
      if (g_quintorConfig.keypadEnterNotReturn) return Command::make(Command::ShowSelection);
      [[fallthrough]];
    case Qt::Key_Return:
      // Alt+Return inserts U+2028, the line separator, instead of a newline.
      return Command::insert(alt ? u'\u2028' : u'\n');
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      // Tab and Backtab reach InsertTab and InsertBacktab, which actionCommand turns into ObeyTab.
      return DeInterpret(event);
    case Qt::Key_Backspace:
      // Alt+Backspace deletes backward by line; otherwise Meta makes the delete go forward and
      // Ctrl makes it go by word.
      if (alt) return Command::deleteByParagraph(false, false);
      return Command::deleteByWord(meta, ctrl, false);
    case Qt::Key_Home:
      return Command::selectionKey(kDeKeyHome, engineMods);
    case Qt::Key_PageUp:
      // In zoom type 2, Page Up without Shift scrolls a page up and leaves the selection; with
      // Shift it extends through the selection key.
      if (m_zoomType == 2 && !shift) return Command::withFlag(Command::ScrollByPage, true);
      return Command::selectionKey(kDeKeyPageUp, engineMods);
    case Qt::Key_Delete:
      if (alt) return Command::deleteByParagraph(true, false);
      return Command::deleteByWord(true, ctrl, false);
    case Qt::Key_End:
      return Command::selectionKey(kDeKeyEnd, engineMods);
    case Qt::Key_PageDown:
      if (m_zoomType == 2 && !shift) return Command::withFlag(Command::ScrollByPage, false);
      return Command::selectionKey(kDeKeyPageDown, engineMods);
    case Qt::Key_Left:
      // Without any of the four modifiers, Left and Right go through the bindings (plain Left
      // becomes MoveLeft, engine modifiers 0); with a modifier the engine gets its own modifier
      // bits.
      if (!(mods & kDeFour) || variantPopupWindow()) return DeInterpret(event);
      return Command::selectionKey(kDeKeyLeft, engineMods);
    case Qt::Key_Right:
      if (!(mods & kDeFour) || variantPopupWindow()) return DeInterpret(event);
      return Command::selectionKey(kDeKeyRight, engineMods);
    case Qt::Key_Down:
      // Up and Down always go to the engine with their modifiers.
      return Command::selectionKey(kDeKeyDown, engineMods);
    case Qt::Key_Up:
      return Command::selectionKey(kDeKeyUp, engineMods);
    default:
      break;
  }
  // Any other key with Ctrl passes on to the parent's shortcuts.
  if (ctrl) return Command::make(Command::PassOn);
  // A control character without Ctrl is swallowed; the remaining keys take the bindings, and those
  // with no binding pass on.
  if (DeFirstIsControl(event)) return Command::make(Command::Drop);
  return DeInterpret(event);
}

QNDraftView::Command QNDraftView::systemKeyCommand(const QKeyEvent* event) const {
  // Only the four modifiers, so the keypad flag does not spoil the exact comparisons below.
  const Qt::KeyboardModifiers four = event->modifiers() & kDeFour;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Backspace:
    case Qt::Key_Home:
    case Qt::Key_PageUp:
    case Qt::Key_Delete:
    case Qt::Key_End:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Right:
      // These keys follow the desktop bindings entirely, with their fixed fallbacks in
      // DeInterpret.
      return DeInterpret(event);
    case Qt::Key_Down:
      // Only exactly Shift+Alt with no Ctrl or Meta extends to the paragraph end; the Up case
      // mirrors it toward the start.
      if (four == (Qt::ShiftModifier | Qt::AltModifier))
        return Command::perform(Action::MoveToEndOfParagraphAndModifySelection);
      return DeInterpret(event);
    case Qt::Key_Up:
      if (four == (Qt::ShiftModifier | Qt::AltModifier))
        return Command::perform(Action::MoveToBeginningOfParagraphAndModifySelection);
      return DeInterpret(event);
    case Qt::Key_Enter:
      // keypadEnterNotReturn applies under both key maps.
      if (g_quintorConfig.keypadEnterNotReturn) return Command::make(Command::ShowSelection);
      return DeInterpret(event);
    default:
      break;
  }
  if (DeFirstIsControl(event) && !(event->modifiers() & Qt::ControlModifier)) return Command::make(Command::Drop);
  // With Ctrl a key reaches its binding when it has one, else it goes on (to the window's
  // shortcuts and menus).
  return DeInterpret(event);
}

QNDraftView::Command QNDraftView::keyCommand(const QKeyEvent* event) const {
  const int key = event->key();
  const Qt::KeyboardModifiers mods = event->modifiers();
  // While the mouse selects, every key but Escape is dropped.
  if (selectionInProgress() && key != Qt::Key_Escape) return Command::make(Command::Drop);
  // Escape becomes Cancel, whose cancelOperation does nothing in this class.
  if (key == Qt::Key_Escape) return Command::make(Command::Cancel);
  // Ctrl+Space goes to the host's plain.
  if (key == Qt::Key_Space && (mods & Qt::ControlModifier)) return Command::make(Command::Plain);
  // Clear deletes backward, one unit, preserving structure.
  if (key == Qt::Key_Clear) return Command::deleteByWord(false, false, true);
  // Function keys are handled before either map, with their number and engine modifiers.
  if (const int n = functionKeyNumber(key)) {
    Command c = Command::make(Command::FunctionKey);
    c.key = n;
    c.modifiers = engineModifiers(mods);
    return c;
  }
  // Shift+Alt with Tab or Backtab (Shift+Tab often arrives as Backtab) gives a backward forced
  // tab, whatever the map.
  if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && (mods & kDeFour) == (Qt::ShiftModifier | Qt::AltModifier))
    return Command::withFlag(Command::ObeyForcedTab, true);
  // The host picks the map; without a host the engine map applies.
  const bool standard = m_viewService && m_viewService->useStandardKeys();
  return standard ? systemKeyCommand(event) : quintorKeyCommand(event);
}

// Example: MoveWordLeftAndModifySelection becomes Left with 2 | 64 = 66.
QNDraftView::Command QNDraftView::actionCommand(Action action) const {
  switch (action) {
    case Action::MoveDown:
      return Command::selectionKey(kDeKeyDown, 0);
    case Action::MoveDownAndModifySelection:
      return Command::selectionKey(kDeKeyDown, kDeExtend);
    case Action::MoveLeft:
      return Command::selectionKey(kDeKeyLeft, 0);
    case Action::MoveLeftAndModifySelection:
      return Command::selectionKey(kDeKeyLeft, kDeExtend);
    case Action::MoveRight:
      return Command::selectionKey(kDeKeyRight, 0);
    case Action::MoveRightAndModifySelection:
      return Command::selectionKey(kDeKeyRight, kDeExtend);
    case Action::MoveUp:
      return Command::selectionKey(kDeKeyUp, 0);
    case Action::MoveUpAndModifySelection:
      return Command::selectionKey(kDeKeyUp, kDeExtend);
    case Action::MoveWordLeft:
      return Command::selectionKey(kDeKeyLeft, kDeWord);
    case Action::MoveWordLeftAndModifySelection:
      return Command::selectionKey(kDeKeyLeft, kDeWord | kDeExtend);
    case Action::MoveWordRight:
      return Command::selectionKey(kDeKeyRight, kDeWord);
    case Action::MoveWordRightAndModifySelection:
      return Command::selectionKey(kDeKeyRight, kDeWord | kDeExtend);
    // The logical and the left-side line starts go to the same key; the line ends below do
    // likewise.
    case Action::MoveToBeginningOfLine:
    case Action::MoveToLeftEndOfLine:
      return Command::selectionKey(kDeKeyLeft, kDeLineEdge);
    case Action::MoveToBeginningOfLineAndModifySelection:
    case Action::MoveToLeftEndOfLineAndModifySelection:
      return Command::selectionKey(kDeKeyLeft, kDeLineEdge | kDeExtend);
    case Action::MoveToEndOfLine:
    case Action::MoveToRightEndOfLine:
      return Command::selectionKey(kDeKeyRight, kDeLineEdge);
    case Action::MoveToEndOfLineAndModifySelection:
    case Action::MoveToRightEndOfLineAndModifySelection:
      return Command::selectionKey(kDeKeyRight, kDeLineEdge | kDeExtend);
    // Paragraph moves are Up and Down with the word bit.
    case Action::MoveToBeginningOfParagraph:
      return Command::selectionKey(kDeKeyUp, kDeWord);
    case Action::MoveToBeginningOfParagraphAndModifySelection:
      return Command::selectionKey(kDeKeyUp, kDeWord | kDeExtend);
    case Action::MoveToEndOfParagraph:
      return Command::selectionKey(kDeKeyDown, kDeWord);
    case Action::MoveToEndOfParagraphAndModifySelection:
      return Command::selectionKey(kDeKeyDown, kDeWord | kDeExtend);
    case Action::MoveToBeginningOfDocument:
      return Command::selectionKey(kDeKeyHome, 0);
    case Action::MoveToBeginningOfDocumentAndModifySelection:
      return Command::selectionKey(kDeKeyHome, kDeExtend);
    case Action::MoveToEndOfDocument:
      return Command::selectionKey(kDeKeyEnd, 0);
    case Action::MoveToEndOfDocumentAndModifySelection:
      return Command::selectionKey(kDeKeyEnd, kDeExtend);
    case Action::PageDownAndModifySelection:
      return Command::selectionKey(kDeKeyPageDown, kDeExtend);
    case Action::PageUpAndModifySelection:
      return Command::selectionKey(kDeKeyPageUp, kDeExtend);
    // PageDown and PageUp become ViewScroll, which perform turns into ScrollPageDown and
    // ScrollPageUp below.
    case Action::PageDown:
      return Command::withFlag(Command::ViewScroll, false);
    case Action::PageUp:
      return Command::withFlag(Command::ViewScroll, true);
    case Action::ScrollPageDown:
      // In zoom type 2 a page scroll leaves the selection alone; otherwise the selection moves
      // with the page key and no modifiers.
      if (m_zoomType == 2) return Command::withFlag(Command::ScrollByPage, false);
      return Command::selectionKey(kDeKeyPageDown, 0);
    case Action::ScrollPageUp:
      if (m_zoomType == 2) return Command::withFlag(Command::ScrollByPage, true);
      return Command::selectionKey(kDeKeyPageUp, 0);
    // Scrolling to the start or the end moves the selection there.
    case Action::ScrollToBeginningOfDocument:
      return Command::selectionKey(kDeKeyHome, 0);
    case Action::ScrollToEndOfDocument:
      return Command::selectionKey(kDeKeyEnd, 0);
    case Action::CenterSelectionInVisibleArea:
      return Command::make(Command::ShowSelection);
    case Action::SelectAll:
      return Command::make(Command::SelectAll);
    case Action::ChangeCaseOfLetter:
      return Command::make(Command::ChangeCase);
    // Character and word deletes share one call: (forward, byWord, preserve false).
    case Action::DeleteBackward:
      return Command::deleteByWord(false, false, false);
    case Action::DeleteForward:
      return Command::deleteByWord(true, false, false);
    case Action::DeleteWordBackward:
      return Command::deleteByWord(false, true, false);
    case Action::DeleteWordForward:
      return Command::deleteByWord(true, true, false);
    // Line deletes pass byParagraph false and paragraph deletes true, each in either direction.
    case Action::DeleteToBeginningOfLine:
      return Command::deleteByParagraph(false, false);
    case Action::DeleteToEndOfLine:
      return Command::deleteByParagraph(true, false);
    case Action::DeleteToBeginningOfParagraph:
      return Command::deleteByParagraph(false, true);
    case Action::DeleteToEndOfParagraph:
      return Command::deleteByParagraph(true, true);
    // The flag holds "backward": InsertTab passes false and InsertBacktab true.
    case Action::InsertTab:
      return Command::withFlag(Command::ObeyTab, false);
    case Action::InsertBacktab:
      return Command::withFlag(Command::ObeyTab, true);
    case Action::InsertTabIgnoringFieldEditor:
      return Command::withFlag(Command::ObeyForcedTab, false);
    // All newline variants insert '\n'; only InsertLineBreak inserts U+2028.
    case Action::InsertNewline:
    case Action::InsertNewlineIgnoringFieldEditor:
    case Action::InsertParagraphSeparator:
      return Command::insert(u'\n');
    case Action::InsertLineBreak:
      return Command::insert(u'\u2028');
    case Action::CancelOperation:
      return Command::make(Command::Cancel);
  }
  // Reached only for a value outside the enum.
  return Command::make(Command::None);
}

void QNDraftView::performAction(Action action) { perform(actionCommand(action)); }

void QNDraftView::perform(const Command& command, QKeyEvent* event) {
  // Only PassOn leaves the event ignored, so Qt passes it to the parent; every other command
  // accepts it, even when no document is set.
  if (command.kind == Command::PassOn) {
    if (event) event->ignore();
    return;
  }
  if (event) event->accept();
  // Perform is resolved again through actionCommand, without the event, so it is accepted once.
  if (command.kind == Command::Perform) {
    perform(actionCommand(command.action), nullptr);
    return;
  }
  if (command.kind == Command::Cancel) {
    cancelOperation();
    return;
  }
  // The recursion ends at once: ScrollPageUp and ScrollPageDown never map to ViewScroll.
  if (command.kind == Command::ViewScroll) {
    performAction(command.forward ? Action::ScrollPageUp : Action::ScrollPageDown);
    return;
  }
  // Document commands need the document; with none they are dropped silently after the event was
  // accepted.
  QNDocument* doc = m_document.data();
  switch (command.kind) {
    case Command::SelectionKey:
      if (doc) doc->performSelectionKey(command.key, static_cast<uint32_t>(command.modifiers), this);
      break;
    case Command::Insert:
      // One UTF-16 unit, passed as typed with no control check.
      if (doc) doc->insert(QString(QChar(command.unit)), true, false);
      break;
    case Command::DeleteByWord:
      if (doc) doc->deleteForwardByWord(command.forward, command.byUnit, command.preserve);
      break;
    case Command::DeleteByParagraph:
      if (doc) doc->deleteForwardByParagraph(command.forward, command.byUnit);
      break;
    case Command::ScrollByPage:
      if (doc) doc->scrollByPage(!command.forward, this);  // forward holds "up"
      break;
    case Command::ShowSelection:
      if (doc) doc->showSelection();
      break;
    case Command::SelectAll:
      if (m_viewService) m_viewService->selectAll(this);
      break;
    case Command::Plain:
      if (m_viewService) m_viewService->plain(this);
      break;
    case Command::ChangeCase:
      if (doc) doc->changeCase();
      break;
    case Command::ObeyTab:
      if (doc) doc->insertOrObeyTab(command.forward);
      break;
    case Command::ObeyForcedTab:
      if (doc) doc->insertOrObeyForcedTab(command.forward);
      break;
    case Command::FunctionKey:
      if (doc) doc->handleFkey(command.key, command.modifiers);
      break;
    default:
      break;
  }
}

bool QNDraftView::event(QEvent* event) {
  // Tab and Shift-Tab are keys of the text, not focus moves. Ctrl+Tab and Ctrl+Shift+Tab move
  // the focus on and back instead, as in every widget that keeps Tab for itself, so that the
  // keyboard can always leave the text.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      // Shift is left out of the test, so Ctrl+Tab and Ctrl+Shift+Tab both count.
      const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
      // During a mouse selection Ctrl+Tab goes to keyPressEvent instead, where keyCommand drops
      // it.
      if (mods == Qt::ControlModifier && !selectionInProgress()) {
        key->accept();
        // Tab without Shift moves forward; Backtab or Shift moves back.
        focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        return true;
      }
      // The key goes straight to keyPressEvent, so the base event handling never uses Tab to move
      // the focus.
      keyPressEvent(key);
      return true;
    }
  }
  return KXView::event(event);
}

void QNDraftView::keyPressEvent(QKeyEvent* event) {
  // Open popovers close on every key press, before the key is handled.
  KXPopoverBaseVC::closePopovers();
  perform(keyCommand(event), event);
}

// ---- Mouse ----

int32_t QNDraftView::gestureForClick(int clickCount, Qt::KeyboardModifiers modifiers, bool initialClick,
                                     bool tableHover, bool tripleClickSelectsSentence) {
  // The checks go in order: a double click wins over modifiers, and Ctrl over a triple click.
  // Example: a triple click with Shift and the sentence setting gives 6, since the triple is
  // tested before Shift.
  if (clickCount == 2) return kGestureDoubleClick;
  if (modifiers & Qt::ControlModifier) return kGestureCommandClick;
  if (clickCount == 3) return tripleClickSelectsSentence ? kGestureTripleSentence : kGestureCommandClick;
  if (modifiers & Qt::ShiftModifier) return kGestureExtend;
  if (initialClick) return kGestureFocusClick;
  if (tableHover) return kGestureTableHover;
  return kGestureClick;
}

int QNDraftView::clickCountFor(const QMouseEvent* event) {
  // A press soon after the last one, near it, counts on (3 at most, then it starts again).
  const QStyleHints* hints = QGuiApplication::styleHints();
  // A press counts as near when it lies within the start-drag distance on both axes. Example with
  // distance 10: (100,50) then (108,55) is near.
  const QPointF pos = event->position();
  const bool near = std::abs(pos.x() - m_lastClickPoint.x()) <= hints->startDragDistance() &&
                    std::abs(pos.y() - m_lastClickPoint.y()) <= hints->startDragDistance();
  // After the platform's double click (2), a third close, quick press makes 3; a fourth starts
  // again at 1, because the count is already 3.
  if (event->type() == QEvent::MouseButtonDblClick)
    m_clickCount = 2;  // the platform has counted this one
  else if (m_lastClickTime.isValid() && m_lastClickTime.elapsed() <= hints->mouseDoubleClickInterval() && near &&
           m_clickCount < 3)
    ++m_clickCount;
  else
    m_clickCount = 1;
  // The time and the point restart on every press, so each press is measured against the one just
  // before it.
  m_lastClickTime.start();
  m_lastClickPoint = pos;
  return m_clickCount;
}

void QNDraftView::mousePressEvent(QMouseEvent* event) {
  // Other buttons are ignored and go on to the parent.
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  mouseDown(event);
}

void QNDraftView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt sends the second press of a double click as its own event.
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  mouseDown(event);
}

void QNDraftView::mouseDown(QMouseEvent* event) {
  // The press is accepted even when one of the checks below ends it.
  event->accept();
  const QPointF point = viewPoint(event->position());
  const Qt::KeyboardModifiers mods = event->modifiers();
  // Clicks are counted before the host is asked, so counting goes on even for presses the host
  // refuses.
  const int clicks = clickCountFor(event);
  if (m_viewService && !m_viewService->mayRespond()) return;
  // A press while a selection still runs (its release was lost) ends that one first.
  if (m_selectionType != kGestureNone) endMouseSelection();
  if (!m_document || !m_quintorDoc) return;
  // The caret's blinking is blocked for the gesture, and unblocked at the end or when tracking
  // doesn't start.
  if (m_canBlockBlink) m_viewService->setBlockBlink(true);
  int32_t gesture =
      gestureForClick(clicks, mods, m_initialClick, m_tableHover, g_quintorConfig.tripleClickSelectsSentence != 0);
  // Only a plain click becomes a column resize: the located point must lie on a column and the
  // document must be unlocked.
  if (gesture == kGestureClick) {
    if (Pane* p = pane()) {
      CpLocator locator;
      locator.doc = m_quintorDoc;
      locator.pane = p;
      LocatePointInDoc(&locator, 7, point);
      if (locator.columnFirst != kQNNone && !m_document->isLocked()) gesture = kGestureColumnResize;
    }
  }
  // Set before startSelection, so selectionInProgress() is already true while it runs.
  m_selectionType = gesture;
  m_document->startSelection(point, this, gesture, mods);
  // The hover and the initial-click state are used up by this press.
  m_tableHover = false;
  m_initialClick = false;
  // The drag follows only when the engine began tracking; a shut-down may also have come in the
  // meantime (a link that closed the document).
  if (!m_document || !m_quintorDoc || !m_document->mouseTracking()) {
    m_selectionType = kGestureNone;
    if (m_canBlockBlink && m_viewService) m_viewService->setBlockBlink(false);
    return;
  }
  // Kept for dragStep, which repeats the last point while the pointer rests outside.
  m_lastDragPoint = point;
}

void QNDraftView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF point = viewPoint(event->position());
  if (m_selectionType != kGestureNone) {
    // The release went elsewhere (a popup took the grab): the selection ends as it would have.
    if (!(event->buttons() & Qt::LeftButton)) {
      endMouseSelection();
    } else {
      // The latest point is kept so that the timer repeats where the pointer is.
      m_lastDragPoint = point;
      // The timer starts only once while outside and stops when the pointer comes back inside the
      // bounds.
      if (m_document) m_document->continueSelection(point);
      // Resting outside the view, the selection keeps extending and the text scrolling.
      if (bounds().contains(point))
        m_dragRepeat->stop();
      else if (!m_dragRepeat->isActive())
        m_dragRepeat->start();
      return;
    }
  }
  // Without a selection the move only updates the cursor shape through the document.
  if (!m_quintorDoc || !m_document) return;
  m_tableHover = false;
  CpLocator locator;
  m_document->setCursor(point, this, &locator);
}

void QNDraftView::dragStep() {
  // The timer stops itself once the gesture is over, the document is gone or the button is up; a
  // button that is up while a gesture still runs ends it, as a missed release would.
  if (m_selectionType == kGestureNone || !m_document || !(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
    m_dragRepeat->stop();
    if (m_selectionType != kGestureNone && !(QGuiApplication::mouseButtons() & Qt::LeftButton)) endMouseSelection();
    return;
  }
  // Repeating the same point every 50 ms lets the document keep extending and scrolling while the
  // pointer stays still.
  m_document->continueSelection(m_lastDragPoint);
}

void QNDraftView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // Only the left button's release ends the gesture.
  endMouseSelection();
}

void QNDraftView::endMouseSelection() {
  // The drag timer stops before anything else.
  m_dragRepeat->stop();
  // An edit left open by the gesture is closed once (its count never falls by itself).
  if (m_document && m_document->changeLockCount() != 0) m_document->documentDidChange();
  // A later call returns here, so endSelection and the host resets run once for each gesture.
  if (m_selectionType == kGestureNone) return;
  m_selectionType = kGestureNone;
  if (m_canBlockBlink && m_viewService) m_viewService->setBlockBlink(false);
  // The host's status message is cleared at the end of the gesture.
  if (m_doesStatusMessage && m_viewService) m_viewService->setStatusMessage(nullptr, false, true);
  if (m_document) m_document->endSelection();
}

void QNDraftView::leaveEvent(QEvent* event) {
  m_tableHover = false;
  // Leaving the view resets the hover and shows the arrow cursor.
  setCursor(Qt::ArrowCursor);
  KXView::leaveEvent(event);
}

void QNDraftView::wheelEvent(QWheelEvent* event) {
  // The wheel goes to the scroll view; with none the event is ignored and goes to the parent.
  if (QNDraftScrollView* sv = scrollView())
    sv->scrollWheel(event);
  else
    event->ignore();
}

void QNDraftView::focusOutEvent(QFocusEvent* event) {
  // Losing the focus (to a popup, another window) ends a mouse selection as a release does;
  // otherwise every later key would be dropped.
  if (m_selectionType != kGestureNone) endMouseSelection();
  KXView::focusOutEvent(event);
}

void QNDraftView::hideEvent(QHideEvent* event) {
  // Hiding ends a gesture and stops the flash, so no animation goes on repainting a hidden view.
  if (m_selectionType != kGestureNone) endMouseSelection();
  stopFlash();
  KXView::hideEvent(event);
}

void QNDraftView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) {
    if (isActiveWindow()) {
      // activate acts only when the view has the focus.
      activate();
    } else {
      // Losing activation ends a mouse selection, as losing the focus does.
      if (m_selectionType != kGestureNone) endMouseSelection();
      deactivate();
    }
  }
  KXView::changeEvent(event);
}

bool QNDraftView::lookUpAt(const QPointF& point) {
  Q_UNUSED(point);
  // No definition panel on this platform: the document answers no and the gesture passes on.
  return m_document ? m_document->lookupInDictionary() : false;
}
