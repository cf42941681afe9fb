#pragma once

// The selection of a pane: a cp range (start == end is a caret) or a block of table columns.
// Setting it, its typing props, showing and hiding it by marking the parts of the view that
// changed, scrolling it into view, and growing a mouse selection by its granularity.

#include "QNCpLocator.h"
#include "QNTypes.h"

#include <QRectF>

#include <cstdint>

struct Pane;

// What a mouse selection grows by.
enum SelectionGranularity : uint32_t {
  kGrainCharacter = 0,
  kGrainTableColumns = 1,
  kGrainLine = 2,
  kGrainParagraph = 3,
  kGrainSentence = 4,
  kGrainWord = 5,
};

// The selection type of a column selection in a table (the view's gesture code).
constexpr uint32_t kSelectionTypeColumns = 9;

// The last-move code of a selection set afresh.
constexpr uint8_t kLastMoveNone = 23;

// The pane's selection fields from the selection-shown flag through the previous selection
// start, kept at a click for a later restore.
struct PaneSelectionState {
  uint8_t selectionShown;
  uint8_t caretAtLineEnd;
  uint8_t lastMove;
  uint32_t selStart;
  uint32_t selEnd;
  uint32_t columnFirst;
  uint32_t columnLast;
  float goalX;
  float caretX;
  uint32_t granularity;
  uint32_t previousSelStart;
};
PaneSelectionState SavePaneSelection(const Pane* pane);
void RestorePaneSelection(Pane* pane, const PaneSelectionState& state);

// One mouse selection while the button is down; the document record points to it.
struct SelectionTracking {
  CpLocator trackingLocator;  // the pointer's current position
  CpLocator clickLocator;     // the click; columnLast is the anchor column of a column selection
  uint32_t clickCp;
  uint32_t lastCp;  // the cp last applied, kQNNone at the start
  uint32_t anchor;
  uint32_t anchorUnitFirst;  // the unit around the click, which stays selected
  uint32_t anchorUnitLimit;
  uint32_t clickSelStart;
  uint32_t clickSelEnd;
  double clickX;
  double clickY;
  uint8_t moved;
  uint8_t grainApplied;
  uint32_t granularity;
  uint32_t selectionType;
  uint32_t paneKind;
  uint32_t modifiers;  // engine modifier bits (32 Option)
  PaneSelectionState paneState;
  DocRange tableRange;
};
// The document's tracking record, null when no mouse selection runs.
SelectionTracking* DocSelectionTracking(QuintorDoc* doc);
// Makes a zero-filled record for the document (freeing an old one); null when out of memory.
SelectionTracking* NewSelectionTracking(QuintorDoc* doc);
void FreeSelectionTracking(QuintorDoc* doc);

// ---- Setting the selection ----
void SelectCpsCore(QuintorDoc* doc, uint32_t start, uint32_t end, bool scroll, bool atEnd);
void StartSelection(QuintorDoc* doc, uint32_t start, uint32_t end);
// The furthest a range selection reaches within a pane range ending at limit: the help's final
// mark is never selected.
uint32_t RangeSelectionLimit(QuintorDoc* doc, uint32_t limit);
uint32_t VisibleSelectionEnd(QuintorDoc* doc, uint32_t end, uint32_t start);
// For a caret, the typing props of the text before it become the pane's insertion props.
void SetInsertionPropsFromText(QuintorDoc* doc, Pane* pane);
// YES when selection covers a list's whole content; listRange receives the list knot's range.
bool SelectStreamEdge(QuintorDoc* doc, const DocRange* selection, DocRange* listRange);
// Moves the selection's edges out of knots of knotType (bookmarks, tags).
void FixBookmarkSelection(QuintorDoc* doc, DocRange* selection, uint32_t knotType);

// ---- Showing and hiding ----
void TurnOnSel(QuintorDoc* doc);
void TurnOffSel(QuintorDoc* doc);
void ToggleSel(QuintorDoc* doc);
void InvalidateSel(QuintorDoc* doc);
// The caret's rectangle in the view (its x also becomes the pane's caret x); NO when its line is
// not laid out.
bool CaretRect(QuintorDoc* doc, Pane* pane, QRectF* rect);
// Marks for redisplay the laid-out lines (or cell lines) that [cpA, cpB) touches.
void MarkCps(QuintorDoc* doc, Pane* pane, uint32_t cpA, uint32_t cpB);
void MarkRange(uint32_t cpA, uint32_t cpB, QuintorDoc* doc);
// Marks for redisplay the cell lines of one table row from the line that reaches the locator's cp
// up to cpLim, across the row's cells (locator gives doc, pane and that cp; cpRow is a cp of the
// row, rowRect the row's line rectangle in view coordinates). Only those lines are redrawn when a
// selection changes inside a row.
void MarkTableLines(const CpLocator* locator, uint32_t cpRow, uint32_t cpLim, const QRectF& rowRect);
// Scrolls the selection start into view; collapse makes it a caret at the previous start; flash
// posts "qnv.flash" with the pane's view.
void ShowSelection(QuintorDoc* doc, bool collapse, bool flash);

// ---- Mouse tracking ----
void ContinueTextSelectionTracking(QuintorDoc* doc, double x, double y);
using MarkRangeFunction = void (*)(uint32_t cpA, uint32_t cpB, QuintorDoc* doc);
bool ChangeLinearSelection(uint32_t cp, uint32_t* anchor, uint32_t* start, uint32_t* end, uint32_t unitFirst,
                           uint32_t unitLimit, MarkRangeFunction mark, QuintorDoc* doc);

void CollapseColumnSelection(QuintorDoc* doc, bool toStart);
bool IsSelectionPicture(QuintorDoc* doc, uint32_t* pictureIndex);
