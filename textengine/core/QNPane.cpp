// Pane records and their life: set-up, the current pane, freeing.

#include "QNPane.h"

#include "QNKnot.h"
#include "QNSelection.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"

#include <atomic>
#include <utility>

namespace {

// Returned by CurrentPane when a pane can't be made; belongs to no document.
Pane failsafePane;

}  // namespace

Pane::Pane() = default;
Pane::~Pane() = default;
Pane::Pane(Pane&&) noexcept = default;
Pane& Pane::operator=(Pane&&) noexcept = default;

namespace {
// Relaxed order is enough: the value is only compared against an earlier reading and guards no
// other data.
std::atomic<uint64_t> g_layoutChanges{1};
}  // namespace

void NoteLayoutChange() { g_layoutChanges.fetch_add(1, std::memory_order_relaxed); }

uint64_t LayoutChangeCount() { return g_layoutChanges.load(std::memory_order_relaxed); }

// Assigning a fresh Pane drops the view pointer and releases the line table through its
// unique_ptr.
void ClearPane(Pane* pane) { *pane = Pane(); }

bool InitPane(QuintorDoc* doc, Pane* pane, QObject* view, uint32_t kind, uint32_t chapterIndex) {
  ClearPane(pane);
  pane->view = view;
  pane->scale = 1.0f;
  pane->kind = kind;
  // Only kinds above 1 keep a chapter index. This is set before GetPaneRange, which reads the
  // pane.
  pane->chapterIndex = kind > 1 ? chapterIndex : kQNNone;
  pane->selectedFrame = kQNNone;
  InvalidateParaCache(pane);
  DocRange r;
  GetPaneRange(doc, pane, &r);
  pane->firstCp = r.cpFirst;
  // The first place in the pane range where a caret may stand.
  pane->selStart = pane->selEnd = VisibleCpCore(doc, pane, r.cpFirst, true, true);
  // If this fails, the pane is left half set up; SetupPane clears it.
  pane->lineTable = KXArrayCP::create(sizeof(DraftLine), 50, static_cast<qint32>(r.cpLim), KXArrayCP::FirstOfEquals);
  if (!pane->lineTable) return false;
  pane->columnFirst = pane->columnLast = kQNNone;
  pane->goalX = -1.0f;
  pane->caretX = -1.0f;
  // Typing at the caret takes the formatting of the text before it.
  SetInsertionPropsFromText(doc, pane);
  InvalidateParaCache(pane);
  pane->leftMargin = 12.0f;
  return true;
}

bool SetupPane(QuintorDoc* doc, QObject* view, uint32_t kind, uint32_t chapterIndex) {
  // A document holds at most two panes. The new pane becomes current before InitPane runs, and
  // both the count and the current index are restored if it fails.
  if (!doc || doc->paneCount >= 2) return false;
  const uint32_t previous = doc->currentPane;
  const uint32_t slot = doc->paneCount;
  Pane* pane = &doc->panes[slot];
  ClearPane(pane);
  doc->paneCount += 1;
  doc->currentPane = slot;
  if (!InitPane(doc, pane, view, kind, chapterIndex)) {
    ClearPane(pane);
    doc->paneCount -= 1;
    doc->currentPane = previous;
    return false;
  }
  return true;
}

void ForgetPaneView(QuintorDoc* doc, QObject* view) {
  if (!doc || !view) return;
  for (Pane& pane : doc->panes)
    if (pane.view == view) pane.view = nullptr;
}

Pane* CurrentPane(QuintorDoc* doc) {
  if (!doc) return nullptr;
  if (doc->overridePane) return doc->overridePane;
  if (doc->paneCount == 0) {
    doc->currentPane = 0;
    // If no pane can be made, a shared pane outside the document is set up again on every such
    // call.
    if (!SetupPane(doc, nullptr, 1, kQNNone)) {
      ClearPane(&failsafePane);
      InitPane(doc, &failsafePane, nullptr, 1, kQNNone);
      return &failsafePane;
    }
  }
  // An out-of-range current index falls back to the first pane.
  if (doc->currentPane >= doc->paneCount) doc->currentPane = 0;
  return &doc->panes[doc->currentPane];
}

// Later panes move down one slot and the vacated last slot is cleared. The current index drops
// only when the freed pane was the last, so freeing pane 1 of two with current 1 leaves current 0.
void FreePane(QuintorDoc* doc, uint32_t index) {
  if (!doc || index >= doc->paneCount) return;
  const bool wasLastSlot = index == doc->paneCount - 1;
  ClearPane(&doc->panes[index]);
  for (uint32_t i = index; i + 1 < doc->paneCount; ++i) doc->panes[i] = std::move(doc->panes[i + 1]);
  doc->paneCount -= 1;
  ClearPane(&doc->panes[doc->paneCount]);
  if (wasLastSlot && doc->currentPane > 0) doc->currentPane -= 1;
}

void FreeAllPanes(QuintorDoc* doc) {
  if (!doc) return;
  // Frees from the end, so each freed pane is the last slot and nothing is moved.
  for (uint32_t i = doc->paneCount; i-- > 0;) FreePane(doc, i);
  doc->paneCount = 0;
  doc->currentPane = 0;
}
