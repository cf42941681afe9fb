#pragma once

// The document object: the object face of one engine document. It owns exactly one QuintorDoc
// and gives views, windows and menus an object interface to it, in four roles:
//   state, find and the fixed answers            QNDocument.cpp
//   mouse and key selection                      QNDocumentSelect.cpp
//   drawing, panes, scrolling and the cursor     QNDocumentDisplay.cpp
//   copying and the few document edits           QNDocumentCopy.cpp, QNDocumentEdit.cpp
// It carries the interface of a full editor; where this program has no editing service behind an
// entry point, the entry point does nothing or answers a fixed value, so that callers find every
// entry they may send.
//
// Views are passed as the QObject that a pane records as its view (a draft view implements
// QNPaneView next to its QObject base). Everything runs on the main thread.

#include "QNDocumentOwner.h"
#include "QNTypes.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

class KXUndoManager;
class QClipboard;
class QMimeData;

// Where Copy hands its formats: the sink takes the data (owned) and answers whether it was
// accepted. The default puts it on the board given to copyToPasteboard, else the system
// clipboard; tests replace it. An empty function restores the default.
using QNClipboardSink = std::function<bool(QMimeData* data, QClipboard* board)>;
void SetQNClipboardSink(QNClipboardSink sink);
// The private format that carries a copied picture's GUID text.
inline constexpr const char* kQNPictureGuidMime = "application/x-zvphoto-picture-guid";
class QFont;
class QImage;
class QPainter;
struct CpLocator;
struct FormattedLine;
struct Pane;
struct Props;

// A location and a length in cps; location NotFound means none.
struct QNRange {
  static constexpr uint64_t NotFound = uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t location = 0;
  uint64_t length = 0;
  friend bool operator==(const QNRange&, const QNRange&) = default;
};

// A size in EMU.
struct QNPageSize {
  int32_t width = 0;
  int32_t height = 0;
};

// The positions of the objects of one line, kept for a context menu built over that line; a menu
// item's tag indexes them.
struct QNKinkInfo {
  int32_t cp = 0;
  uint32_t charIndex = 0;
  int32_t lineKink = 0;
};
constexpr int kQNKinkInfoCount = 25;

// The style indexes of the selection's properties by property kind (0 char, 1 para, 2 chapter,
// 3 frame, 4 table, 5 list, 6 none, 7 border, 8 doc); −1 where not filled.
struct QNSelectionStyles {
  std::array<int64_t, 9> slots{};
};

// Selection mask bits (selectionMask).
enum QNSelectionMaskBit : uint64_t {
  kQNMaskLoaded = 0x0001,
  kQNMaskStructureObject = 0x0080,
  kQNMaskCaret = 0x0100,
  kQNMaskRange = 0x0200,
  kQNMaskPicture = 0x0400,
  kQNMaskInTable = 0x0800,
  kQNMaskTableCells = 0x1000,
  kQNMaskInList = 0x2000,
  kQNMaskReadOnly = 0x4000,
  kQNMaskInLink = 0x8000,
};

// Gesture codes of a mouse-down (startSelection's selectionType).
enum QNGesture : int32_t {
  kQNGestureDoubleClick = 3,
  kQNGestureExtend = 4,
  kQNGestureFocusClick = 5,
  kQNGestureTripleClickSentence = 6,
  kQNGesturePlainClick = 7,
  kQNGestureCommandClick = 8,
  kQNGestureTableColumn = 9,
  kQNGestureColumnEdge = 10,
};

// Engine modifier bits.
enum QNModifier : uint32_t {
  kQNModCapsLock = 1,
  kQNModCommand = 2,
  kQNModControl = 4,
  kQNModKeypad = 8,
  kQNModFunction = 16,
  kQNModOption = 32,
  kQNModShift = 64,
};

// No pane (createPane, paneForDisplayMode).
constexpr uint32_t kQNNoPane = 0xFFFFFFFFu;

class QNDocument : public QObject, public QNDocumentOwner {
  Q_OBJECT
 public:
  // Makes the engine document (a window document); quintorDoc() is null when that failed, and
  // then every entry point does nothing.
  explicit QNDocument(QObject* parent = nullptr);
  // Closes the document (documentWillClose) and destroys the engine document.
  ~QNDocument() override;
  QNDocument(const QNDocument&) = delete;
  QNDocument& operator=(const QNDocument&) = delete;

  // ---- Life and state ----
  QuintorDoc* quintorDoc() const { return m_doc; }
  KXUndoManager* undoManager() const { return nullptr; }
  // Follows the application becoming active or not.
  void awake();
  void activate();
  void deactivate();
  // Marks the document closing, frees its panes and posts "qnv.docClosing".
  void documentWillClose();
  void documentWillChange() {}
  void documentDidChange() { m_everEdited = true; }
  bool isDirty() const;
  bool isLocked() const { return m_locked; }
  void setLocked(bool locked) { m_locked = locked; }
  bool isClosing() const { return m_closing; }
  int32_t userLength() const;
  int32_t totalLength() const;
  // The window is key (YES) or not.
  void setActive(bool active);
  // Page width and height in points.
  QSizeF paperSize() const;
  // Page size less the margins, in EMU.
  QNPageSize pageSize() const;
  void selectionChanged() { m_undoDomain = 1; }
  void redrawDocument() {}
  // Forgets a pending find that refers to this document's knots (nothing in the program calls it).
  void wipeDocMemory();

  uint64_t changeLockCount() const { return m_changeLockCount; }
  bool everEdited() const { return m_everEdited; }
  int32_t linkCandidate() const { return m_linkCandidate; }
  int32_t spellCandidate() const { return m_spellCandidate; }
  bool backgroundChanges() const { return m_backgroundChanges; }
  void setBackgroundChanges(bool value) { m_backgroundChanges = value; }
  bool blockChanges() const { return m_blockChanges; }
  void setBlockChanges(bool value) { m_blockChanges = value; }
  bool blockSelection() const { return m_blockSelection; }
  void setBlockSelection(bool value) { m_blockSelection = value; }
  uint32_t findSequenceID() const { return m_findSequenceID; }
  void setFindSequenceID(uint32_t value) { m_findSequenceID = value; }
  bool isLoading() const { return m_loading; }
  void setLoading(bool value) { m_loading = value; }
  QStringList localDictionary() const { return m_localDictionary; }
  void setLocalDictionary(const QStringList& value) { m_localDictionary = value; }
  int64_t spellerTag() const { return m_spellerTag; }
  void setSpellerTag(int64_t value) { m_spellerTag = value; }
  bool suppressUndo() const { return m_suppressUndo; }
  void setSuppressUndo(bool value) { m_suppressUndo = value; }
  int32_t undoDomain() const { return m_undoDomain; }
  uint64_t undoFrameIndex() const { return m_undoFrameIndex; }
  int32_t undoStartCp() const { return m_undoStartCp; }
  int32_t undoLimitCp() const { return m_undoLimitCp; }
  int32_t linkInvalidation() const { return m_linkInvalidation; }
  // YES from a mouse-down that hit text until the matching endSelection.
  bool selectionBegun() const { return m_selectionBegun; }
  // YES while a mouse-down really began tracking; the view keeps tracking while it is set.
  bool mouseTracking() const { return m_mouseTracking; }
  const std::array<QNKinkInfo, kQNKinkInfoCount>& kinkInfos() const { return m_kinkInfos; }
  // How many entries of kinkInfos the last saveKinkInfo filled.
  uint32_t kinkInfoCount() const { return m_kinkInfoCount; }

  // ---- Find ----
  bool performFind(bool fromStart, bool forward);
  void findBrokenLink(bool forward);

  // ---- Fixed answers: no service of this program stands behind these ----
  void bounceOutOfSubtextPane() {}
  void showBadWord() {}
  void operationFinished() {}
  bool registerPrivatePictures() const { return false; }
  bool shouldFindLinks() const { return false; }
  bool shouldCheckSpelling() const { return false; }
  bool shouldCorrectSpelling() const { return false; }
  bool skipNotesWhenSpelling() const { return true; }
  QObject* spellChecker() const { return nullptr; }
  bool replace(bool all, bool findAgain, bool forward, bool setUndo);
  bool insertOrChangeLevel(DocRange* range, int32_t level, uint64_t* backup);

  // ---- Selection (QNDocumentSelect.cpp) ----
  // Qt's keyboard modifiers as engine modifier bits: Ctrl → Command, Alt → Option, Meta →
  // Control, Shift, keypad.
  static uint32_t convertModifiers(Qt::KeyboardModifiers modifiers);
  uint64_t selectionMask();
  uint64_t selectionMaskCore(QNSelectionStyles* styles);
  // The current pane's text selection; {NotFound, 0} when it holds none.
  QNRange selectionRange();
  void setSelection(QNRange range);
  // Scrolls the selection into view; flashes it when Alt is held.
  void showSelection();
  // Mouse tracking: a mouse-down at point (view coordinates) with its gesture code, each drag,
  // the mouse-up. endSelection may be called at any time (a lost grab or focus ends tracking
  // as a mouse-up does); it does nothing when no tracking runs.
  void startSelection(QPointF point, QObject* view, int32_t selectionType, Qt::KeyboardModifiers modifiers);
  void continueSelection(QPointF point);
  void endSelection();
  // A selection key (engine key code); forced modifiers 0 take the keyboard's.
  void performSelectionKey(int32_t key, uint32_t forcedModifiers, QObject* view);

  // ---- Display (QNDocumentDisplay.cpp) ----
  // Draws the view's pane's visible lines inside clip on painter (null: the current painter).
  void drawView(QObject* view, const QRectF& clip, QPainter* painter = nullptr);
  int32_t draftWidth(QObject* view);
  bool draftFitsToWindow(QObject* view);
  float maxDraftWidth(QObject* view) const;
  void trashDisplay(QObject* view);
  void blinkInsertionPoint();
  void hideInsertionPoint();
  bool showingBounds();
  void toggleShowBounds();
  bool showingMarks();
  void toggleShowMarks();
  Pane* paneForView(QObject* view) const;
  uint32_t paneForDisplayMode(int32_t mode) const {
    (void)mode;
    return kQNNoPane;
  }
  void setDisplayMode(int32_t mode, QObject* view) { (void)mode, (void)view; }
  void selectPane(uint32_t index) { (void)index; }
  bool createAnnotationPaneForRange(DocRange* range) {
    (void)range;
    return false;
  }
  uint32_t createPane(int32_t kind, void* context, bool reuseFirstPane) {
    (void)kind, (void)context, (void)reuseFirstPane;
    return kQNNoPane;
  }
  QObject* currentPaneView();
  Pane* currentPane();
  void closeAllPanes();
  // A view that is going away: its pane keeps no pointer to it.
  void forgetView(QObject* view);
  double leftPaneEdge(QObject* view) const;
  void focusView(QObject* view);
  void unfocusView(QObject* view);
  void focusPane(uint64_t index);
  QNRange paneRange(QObject* view);
  int32_t draftCpExtent(QObject* view, QNRange range);
  // unit: the scroll modes of the draft (0 lines, 1 pages, 2 to a position in the pane range).
  void scrollDraft(QObject* view, int32_t position, int32_t unit, bool vertical);
  void scrollByPage(bool down, QObject* view) { (void)down, (void)view; }
  // Lines to scroll for a wheel or touchpad delta in points (positive towards the start): 1 to 40.
  uint64_t lineCountForDelta(double delta, QObject* view);
  // Chooses the cursor for a point of the view (the view is asked to show it) and answers it;
  // locator is left filled with the hit. Qt::ArrowCursor without a pane, nothing being set.
  Qt::CursorShape setCursor(QPointF point, QObject* view, CpLocator* locator);

  // ---- Copying and document edits (QNDocumentCopy.cpp, QNDocumentEdit.cpp) ----
  bool copySelection();
  // Copies into board and answers the clipboard document the copy made (the caller owns it).
  QuintorDoc* copyToPasteboard(QClipboard* board);
  void setNormalFont(const QFont& font, bool force);
  void changeListIndent(bool indent);
  void insertList(const Props* listProps);
  void convertList() { insertList(nullptr); }
  void getDefaultProps(Props* props, char16_t listType);
  bool isTableSelected(Pane* pane, DocRange* range);
  void selectList();
  void selectTable();
  void selectTableRows();
  uint64_t pictureCount() const;
  QList<QImage> pictures() const;
  QImage pictureForIndex(uint64_t index) const;
  uint64_t addPicture(const QImage& image);
  void addAndInsertPicture(const QImage& image);
  void insertPictureWithIndex(uint64_t index);
  // Keeps the objects of the line under a context menu; the menu's items name them by tag. A tag
  // that names no saved entry does nothing below.
  void saveKinkInfo(const FormattedLine* line);
  void executeSpecial(int tag) { (void)tag; }
  // Puts the address of the link named by tag on the clipboard, as text and, for a web, mail or
  // file address, as a URL.
  void copyLink(int tag);
  // Follows the link named by tag as a click on it would.
  void openLinkFile(int tag);
  // No definition panel here.
  bool lookupInDictionary() { return false; }
  // Entry points of a full editor that do nothing here.
  void cut() {}
  void handleFkey(int key, uint32_t modifiers) { (void)key, (void)modifiers; }
  void insertCheckbox() {}
  void insertDivider(int32_t kind, int32_t magic) { (void)kind, (void)magic; }
  void insertLink(const QString& address, const QString& shownAs) { (void)address, (void)shownAs; }
  void changeBaseline(int32_t amount, bool toDefault) { (void)amount, (void)toDefault; }
  void changeCase() {}
  void insertOrObeyTab(bool backward) { (void)backward; }
  void insertOrObeyForcedTab(bool backward) { (void)backward; }
  void paste(bool matchStyle) { (void)matchStyle; }
  void createBookmark(const QString& name) { (void)name; }
  void updateBookmark(const QString& name, uint32_t cp) { (void)name, (void)cp; }
  void renumber() {}
  void sortWithOptions(uint32_t options) { (void)options; }
  void setLastUndoName(const QString& name) { (void)name; }
  void changeParaIndent(bool indent) { (void)indent; }
  void insertNewTableRows(int32_t rows, int32_t columns, int32_t width) { (void)rows, (void)columns, (void)width; }
  void convertTable() {}
  void fitColumns(bool toWindow) { (void)toWindow; }
  void insertTableDelimiter(int32_t kind) { (void)kind; }
  void insertInTable(bool rows, bool after) { (void)rows, (void)after; }
  void deleteInTable(bool rows) { (void)rows; }
  void addRow() {}
  void checkboxTableColumns() {}
  void deactivateLink(int tag) { (void)tag; }
  bool deleteForwardByWord(bool forward, bool byWord, bool preserveStructure) {
    (void)forward, (void)byWord, (void)preserveStructure;
    return false;
  }
  bool deleteForwardByParagraph(bool forward, bool byParagraph) {
    (void)forward, (void)byParagraph;
    return false;
  }
  bool insert(const QString& text, bool typed, bool checkControl) {
    (void)text, (void)typed, (void)checkControl;
    return false;
  }
  bool pasteInternal(bool plain, bool matchStyle) {
    (void)plain, (void)matchStyle;
    return false;
  }
  bool autoCreateList() { return false; }
  bool handleListTab(bool backward) {
    (void)backward;
    return false;
  }
  uint32_t newUndoID() { return 0; }

 private:
  // A locked document's caret never blinks: it shows steadily whenever its text has the keys.
  // Shows it when it is hidden (whatever change of view or selection hid it on the way); the one
  // place that turns it on for a locked document.
  void showSteadyCaret();

  QuintorDoc* m_doc = nullptr;
  QClipboard* m_copyBoard = nullptr;  // set by copyToPasteboard for one copy
  int32_t m_colorApplication = 0;
  uint32_t m_undoID = 0;
  int32_t m_undoDomain = 0;
  int32_t m_undoProperty = 0;
  uint64_t m_undoFrameIndex = 0;
  int32_t m_undoStartCp = 0;
  int32_t m_undoLimitCp = 0;
  bool m_suppressUndo = false;
  bool m_selectionBegun = false;
  bool m_mouseTracking = false;
  bool m_blockSelection = false;
  bool m_blockChanges = false;
  bool m_locked = false;
  bool m_everEdited = false;
  bool m_loading = false;
  bool m_closing = false;
  uint64_t m_changeLockCount = 0;
  std::array<QNKinkInfo, kQNKinkInfoCount> m_kinkInfos{};
  uint32_t m_kinkInfoCount = 0;
  // The link knot at the saved entry that tag names; false for a tag that names none.
  bool linkForTag(int tag, QString* address, QString* name);
  int64_t m_spellerTag = 0;
  QStringList m_localDictionary;
  int32_t m_spellCandidate = 0;
  int32_t m_linkCandidate = 0;
  int32_t m_linkInvalidation = 0;
  uint32_t m_findSequenceID = 0;
  bool m_backgroundChanges = false;
  // Each char record's font and size, and the Normal ones, before the first help font was
  // applied: a record follows the Normal font when it had the Normal font then, and its size
  // stays in the proportion to the Normal size it had then, through any number of changes.
  struct FontBase {
    uint16_t font = 0, size = 0;
    bool known = false;
  };
  std::vector<FontBase> m_fontBases;
  FontBase m_normalBase;
  // Notes the font and size of the char records below count that have none noted yet, as they
  // would be beside the first Normal font given that they now stand beside normalFont and size.
  void noteFontBases(uint64_t count, uint16_t normalFont, uint16_t normalSize);
};
