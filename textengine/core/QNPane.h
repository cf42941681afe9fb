#pragma once

// Panes: one view of a document with its selection and its table of laid-out lines.

#include "QNProps.h"
#include "QNTypes.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>

class KXArrayCP;

// Payload of one entry of a pane's line table (keyed by the line's first cp).
struct DraftLine {
  uint32_t lineKind;  // 0 text, 2 one object, 3 a table row
  uint16_t reach;
  uint8_t dirty;
  double x, y, width, height;
};

struct Pane {
  QPointer<QObject> view;  // the view that shows the pane, not owned; cleared when it goes
  float scale = 0;
  uint32_t kind = 0;
  uint8_t showHiddenObjects = 0;
  uint8_t showObjectInternals = 0;
  uint8_t showMarks = 0;
  uint8_t showBounds1 = 0;
  uint8_t showBounds2 = 0;
  uint32_t selectedFrame = 0;
  uint8_t selectionShown = 0;
  uint8_t caretAtLineEnd = 0;
  uint8_t lastMove = 0;
  uint32_t selStart = 0;
  uint32_t selEnd = 0;
  uint32_t columnFirst = 0;
  uint32_t columnLast = 0;
  float goalX = 0;
  float caretX = 0;
  uint32_t granularity = 0;
  Props insertionProps{};
  uint32_t previousSelStart = 0;
  uint32_t paraCacheFirst = 0;
  uint32_t paraCacheLim = 0;
  uint32_t chapterIndex = 0;
  uint8_t flashDrawing = 0;
  uint8_t selectionDrawingEnabled = 0;
  std::unique_ptr<KXArrayCP> lineTable;
  uint32_t firstCp = 0;
  float firstLineOffset = 0;
  float leftMargin = 0;

  Pane();
  ~Pane();
  Pane(Pane&&) noexcept;
  Pane& operator=(Pane&&) noexcept;
};

// Clears every field of a pane and releases its line table.
void ClearPane(Pane* pane);

// The document's override pane, else its current pane (made on demand); nullptr for no document.
Pane* CurrentPane(QuintorDoc* doc);
bool SetupPane(QuintorDoc* doc, QObject* view, uint32_t kind, uint32_t chapterIndex);
bool InitPane(QuintorDoc* doc, Pane* pane, QObject* view, uint32_t kind, uint32_t chapterIndex);
void FreePane(QuintorDoc* doc, uint32_t index);
void FreeAllPanes(QuintorDoc* doc);
// A view that is going away: no pane of the document keeps it (a view calls this from its
// destructor, before its QObject base clears the pane's guarded pointer).
void ForgetPaneView(QuintorDoc* doc, QObject* view);
// Laid-out table rows are kept between layouts (LayoutTableRow) until something that may change
// a layout happens. Changes of the text, knot and run tables show in their stamps; records and
// styles changed in place, and edits, call NoteLayoutChange, and LayoutChangeCount tells them
// apart.
void NoteLayoutChange();
uint64_t LayoutChangeCount();

inline void InvalidateParaCache(Pane* pane) {
  if (pane) pane->paraCacheFirst = pane->paraCacheLim = kQNNone;
}
