#pragma once

// The view that shows one pane of a document object and turns what the user does in it into
// engine calls: painting goes to the document's drawing, mouse gestures become selection
// tracking, keys become the engine's key codes or the desktop's standard key bindings, and the
// standard editing actions become document calls. What it needs of its surroundings it asks of
// a host (QNViewService). It also draws the short selection flash that the engine asks for with
// "qnv.flash".
//
// Coordinates: the view's bounds are its widget rectangle divided by zoomValue(); points handed
// to the engine and rectangles the engine marks are in bounds units. Only subclasses that zoom
// change zoomValue() (storeZoomValue); the painter is scaled to match.

#include "KXView.h"
#include "QNPaneView.h"
#include "QNTypes.h"

#include <QElapsedTimer>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <cstdint>
#include <optional>

class QKeyEvent;
class QNDocument;
class QNDraftScrollView;
class QNViewService;
class QTimer;
class QVariantAnimation;
struct Pane;
struct QuintorDoc;

class QNDraftView : public KXView, public QNPaneView {
  Q_OBJECT
 public:
  // Gesture codes of a mouse selection (selectionType()).
  enum Gesture : int32_t {
    kGestureNone = 0,
    kGestureDoubleClick = 3,
    kGestureExtend = 4,          // Shift-click
    kGestureFocusClick = 5,      // the click that gave the view the focus
    kGestureTripleSentence = 6,  // triple click when the settings ask for sentences
    kGestureClick = 7,           // plain click
    kGestureCommandClick = 8,    // Ctrl-click, or triple click
    kGestureTableHover = 9,      // plain click while a table column is under the pointer
    kGestureColumnResize = 10,   // plain click on a table column edge of an unlocked document
  };

  // The standard editing actions a key binding reaches.
  enum class Action {
    MoveDown,
    MoveDownAndModifySelection,
    MoveLeft,
    MoveLeftAndModifySelection,
    MoveRight,
    MoveRightAndModifySelection,
    MoveUp,
    MoveUpAndModifySelection,
    MoveWordLeft,
    MoveWordLeftAndModifySelection,
    MoveWordRight,
    MoveWordRightAndModifySelection,
    MoveToBeginningOfLine,
    MoveToBeginningOfLineAndModifySelection,
    MoveToLeftEndOfLine,
    MoveToLeftEndOfLineAndModifySelection,
    MoveToEndOfLine,
    MoveToEndOfLineAndModifySelection,
    MoveToRightEndOfLine,
    MoveToRightEndOfLineAndModifySelection,
    MoveToBeginningOfParagraph,
    MoveToBeginningOfParagraphAndModifySelection,
    MoveToEndOfParagraph,
    MoveToEndOfParagraphAndModifySelection,
    MoveToBeginningOfDocument,
    MoveToBeginningOfDocumentAndModifySelection,
    MoveToEndOfDocument,
    MoveToEndOfDocumentAndModifySelection,
    PageDown,
    PageDownAndModifySelection,
    PageUp,
    PageUpAndModifySelection,
    ScrollPageDown,
    ScrollPageUp,
    ScrollToBeginningOfDocument,
    ScrollToEndOfDocument,
    CenterSelectionInVisibleArea,
    SelectAll,
    ChangeCaseOfLetter,
    DeleteBackward,
    DeleteForward,
    DeleteWordBackward,
    DeleteWordForward,
    DeleteToBeginningOfLine,
    DeleteToEndOfLine,
    DeleteToBeginningOfParagraph,
    DeleteToEndOfParagraph,
    InsertTab,
    InsertBacktab,
    InsertTabIgnoringFieldEditor,
    InsertNewline,
    InsertNewlineIgnoringFieldEditor,
    InsertParagraphSeparator,
    InsertLineBreak,
    CancelOperation,
  };

  // One document call a key or an action comes to, as the key maps decide it (tests compare
  // these; perform() carries them out).
  struct Command {
    enum Kind {
      None,               // nothing
      Drop,               // the key is swallowed
      PassOn,             // the key goes on to the parent widget
      Perform,            // a standard action (action)
      SelectionKey,       // performSelectionKey(key, modifiers)
      Insert,             // insert(one unit, typed, no control check)
      DeleteByWord,       // deleteForward(forward, byWord, preserveStructure)
      DeleteByParagraph,  // deleteForward(forward, byParagraph)
      ScrollByPage,       // scrollByPage(up)
      ViewScroll,         // the view's own scrollPageDown (up false) / scrollPageUp (up true)
      ShowSelection,
      SelectAll,  // the host's selectAll
      Plain,      // the host's plain
      ChangeCase,
      ObeyTab,        // insertOrObeyTab(backward)
      ObeyForcedTab,  // insertOrObeyForcedTab(backward)
      FunctionKey,    // handleFkey(key, modifiers)
      Cancel,         // cancelOperation
    };
    Kind kind = None;
    Action action = Action::CancelOperation;
    int32_t key = 0;        // engine key code, function key number
    int32_t modifiers = 0;  // engine modifier bits
    bool forward = false;   // deletes: forward; page scrolls and tabs: up / backward
    bool byUnit = false;    // deletes: by word / by paragraph
    bool preserve = false;  // deleteByWord: preserve structure
    char16_t unit = 0;      // Insert

    static Command make(Kind kind) {
      Command c;
      c.kind = kind;
      return c;
    }
    static Command perform(Action action) {
      Command c = make(Perform);
      c.action = action;
      return c;
    }
    static Command selectionKey(int32_t key, int32_t modifiers) {
      Command c = make(SelectionKey);
      c.key = key;
      c.modifiers = modifiers;
      return c;
    }
    static Command insert(char16_t unit) {
      Command c = make(Insert);
      c.unit = unit;
      return c;
    }
    static Command deleteByWord(bool forward, bool byWord, bool preserve) {
      Command c = make(DeleteByWord);
      c.forward = forward;
      c.byUnit = byWord;
      c.preserve = preserve;
      return c;
    }
    static Command deleteByParagraph(bool forward, bool byParagraph) {
      Command c = make(DeleteByParagraph);
      c.forward = forward;
      c.byUnit = byParagraph;
      return c;
    }
    // A kind whose one flag is forward (page scrolls: up; tabs: backward).
    static Command withFlag(Kind kind, bool flag) {
      Command c = make(kind);
      c.forward = flag;
      return c;
    }
    bool operator==(const Command& o) const {
      return kind == o.kind && (kind != Perform || action == o.action) && key == o.key && modifiers == o.modifiers &&
             forward == o.forward && byUnit == o.byUnit && preserve == o.preserve && unit == o.unit;
    }
  };

  explicit QNDraftView(QWidget* parent = nullptr);
  ~QNDraftView() override;

  QNDocument* document() const;
  // Stops following the previous document and follows this one ("qnv.docClosing" cuts the view
  // loose).
  void setDocument(QNDocument* document);
  QuintorDoc* quintorDoc() const { return m_quintorDoc; }
  // The view's pane in its document, or null.
  Pane* pane() const;
  QNViewService* viewService() const { return m_viewService; }
  void setViewService(QNViewService* service);
  double zoomValue() const { return m_zoomValue; }
  // Zooming is a subclass's: the base view stays at 1.
  virtual void setZoomValue(double zoom);
  int32_t zoomType() const { return m_zoomType; }
  // 2 makes Page Up and Page Down scroll by a page instead of moving the selection.
  void setZoomType(int32_t type) { m_zoomType = type; }
  int32_t selectionType() const { return m_selectionType; }
  void setSelectionType(int32_t type) { m_selectionType = type; }
  bool initialClick() const { return m_initialClick; }
  void setInitialClick(bool initial) { m_initialClick = initial; }
  bool selectionInProgress() const { return m_selectionType != kGestureNone; }
  bool columnResizeInProgress() const { return m_selectionType == kGestureColumnResize; }
  // The lines must be laid out afresh when the view changes size.
  bool shouldTrashOnResize() const;
  // The scroll view around the view, or null.
  QNDraftScrollView* scrollView() const;
  // The view's bounds (widget rectangle in zoomed units).
  QRectF bounds() const;
  // A widget point in bounds units, each coordinate rounded down.
  QPointF viewPoint(const QPointF& widgetPoint) const;

  // Drag rule: a finite x draws a vertical blue rule; a finite y marks a horizontal one.
  QPointF rulePosition() const { return m_rulePosition; }
  void setRulePosition(const QPointF& position);
  void invalidateDragRule();

  // The selection flash.
  QRectF flashRect() const { return m_flashRect; }
  float flashProgress() const { return m_flashProgress; }
  bool flashRunning() const;
  void flashSelection();
  // A frame of the flash: stores the progress and redraws the flash area.
  void setFlashProgress(float progress);
  // The area a flash may cover, snapped to the zoom grid.
  QRectF flashArea() const;
  // The highlighted rectangle of a flash frame at progress p (grows in, stays, shrinks out).
  QRectF flashFrameRect(float progress) const;

  // Hooks for subclasses; empty here.
  virtual void drawSetup(const QRectF& rect);
  virtual void setScrollLimits();
  virtual void fixZoomValue(QObject* sender);

  // Key handling: the engine's key map and the standard-keys map, each for one key press.
  Command quintorKeyCommand(const QKeyEvent* event) const;
  Command systemKeyCommand(const QKeyEvent* event) const;
  // The whole key decision for a press (busy state, function keys, forced tabs, the maps).
  Command keyCommand(const QKeyEvent* event) const;
  // The desktop's standard binding of a key press, when it has one.
  static std::optional<Action> standardKeyAction(const QKeyEvent* event);
  // What an action does.
  Command actionCommand(Action action) const;
  void performAction(Action action);
  void perform(const Command& command, QKeyEvent* event = nullptr);
  // The function key number 1-16 of a key, 0 for other keys.
  static int functionKeyNumber(int qtKey);
  // Engine modifier bits of keyboard modifiers: Ctrl 2, Meta 4, keypad 8, Alt 32, Shift 64.
  static int32_t engineModifiers(Qt::KeyboardModifiers modifiers);
  // The gesture of a click before the point is located (7 may still become 10).
  static int32_t gestureForClick(int clickCount, Qt::KeyboardModifiers modifiers, bool initialClick, bool tableHover,
                                 bool tripleClickSelectsSentence);

  // Ends a mouse selection as a mouse-up does (also when the release never comes).
  void endMouseSelection();
  void cancelOperation() {}
  // The press-and-hold character popup; this platform has none.
  QWidget* variantPopupWindow() const { return nullptr; }
  // There is no system definition panel: a look-up passes on.
  bool lookUpAt(const QPointF& point);

  // QNPaneView
  QRectF paneBounds() const override;
  QRectF paneVisibleRect() const override;
  double paneHorizontalPosition() const override;
  bool paneIsFocused() const override;
  void paneNeedsDisplay() override;
  void paneNeedsDisplayInRect(const QRectF& rect) override;
  void paneSetScrollLimits() override;
  void paneScrollToVertical(double position, bool relative, bool redraw) override;
  void paneAutoScroll(int direction, bool vertical) override;
  void paneTakeFocus() override;
  void paneSetCursor(Qt::CursorShape shape) override;

 protected:
  // For zooming subclasses: the view's bounds become the widget size divided by zoom.
  void storeZoomValue(double zoom);
  // The widget rectangle covering a rectangle in bounds units.
  QRect widgetRect(const QRectF& rect) const;
  virtual void activate();
  virtual void deactivate();
  void horizontalScrolling();
  void didResize();

  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void observe();
  void shutDown();
  void forgetPane();
  void forceCursorChange();
  void drawFlash();
  void mouseDown(QMouseEvent* event);
  void updateTracking();
  int clickCountFor(const QMouseEvent* event);
  void dragStep();
  float flashMargin() const;
  void stopFlash();

  QPointer<QNDocument> m_document;
  QuintorDoc* m_quintorDoc = nullptr;
  QNViewService* m_viewService = nullptr;
  double m_zoomValue = 1.0;
  int32_t m_zoomType = 0;
  QPointF m_rulePosition;
  QRectF m_flashRect;
  float m_flashProgress = 0;
  bool m_canBlockBlink = false;
  bool m_doesStatusMessage = false;
  int32_t m_selectionType = kGestureNone;
  bool m_initialClick = false;
  bool m_tableHover = false;
  QVariantAnimation* m_flash = nullptr;
  float m_flashAreaMargin = 6.0f;
  // Multi-click counting: Qt reports single and double clicks only.
  QElapsedTimer m_lastClickTime;
  QPointF m_lastClickPoint;
  int m_clickCount = 0;
  // While a drag rests outside the view, the selection keeps extending (and scrolling).
  QTimer* m_dragRepeat = nullptr;
  QPointF m_lastDragPoint;
};
