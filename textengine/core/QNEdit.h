#pragma once

// Range replacement: every change of a document's text goes through here, and every
// position-keyed table of the document (knots and beg-kink lists, property runs, list numbering,
// find hits, marked ranges, line tables and selections, registered ranges) is kept in step.

#include "QNKnot.h"
#include "QNRuns.h"
#include "QNSelection.h"
#include "QNTypes.h"

#include <QString>

#include <cstdint>

class KXArrayCP;

// The longest main text a document may have, in UTF-16 units.
constexpr uint64_t kQNMaxMainText = 2000000000u;

// Edit modes of NextEditRange.
enum EditMode : uint32_t {
  kEditPasteRest = 0,   // pieces after the first of a range replaced by pasted text
  kEditCopySource = 1,  // reading the pieces of a source range that is copied
  kEditDelete = 2,      // deletion
  kEditVisible = 3,     // visible pieces: applying properties, scanning visible text
  kEditTyping = 4,      // typing; also the pieces after the first in mode 5
  kEditParaFirst = 5,   // first piece of a replacement that begins with a paragraph end
  kEditPasteFirst = 7,  // first piece of a paste
};

// The primitive replacement of range by count units (units may be null when count is 0).
// result (optional) receives as its limit the end of the inserted text. NO, with nothing
// changed, for a bad range (first > lim, first >= cpMac or lim > cpMac), an edit at cp 0
// without the force flag, a text beyond the size limit (the edit-failed flag is set), or when
// memory runs out.
bool ReplaceRangeSimple(DocRange* range, DocRange* result, const char16_t* units, uint32_t count);
// Replaces range by the units of a string; an empty string deletes the range.
void ReplaceRangeSimpleWithString(DocRange* range, DocRange* result, const QString& string);
// Replaces dst by the source range (source not null) or by count units, cutting the edit into
// pieces that keep knots whole. On return dst covers the inserted text. force edits dst as one
// piece with no knot protection.
bool ReplaceRangeCore(DocRange* dst, const DocRange* source, const char16_t* units, uint32_t count, bool force);
// The run side of ReplaceRangeSimple: the runs of one kind (old positions) after range is
// replaced by text delta units longer.
void AdjustPropIndexes(KXArrayCP* runs, const DocRange* range, int64_t delta);
// Deletes the entries of array whose cps lie in [range.first, range.lim) (entry 0 kept with
// keepFirst).
void DeleteEntriesInRange(const DocRange* range, KXArrayCP* array, bool keepFirst);
// Makes a piece of the piece table start at cp (a split leaves the text as it is), so that a
// later deletion there needs no new entry; NO when the entry can't be added.
bool SplitPiecesAt(QuintorDoc* doc, uint32_t cp);
// Set by ReplaceRangeCore while it edits without piece cutting: only then may an edit touch cp 0.
extern uint8_t g_forceEdit;

// Sets a process-wide byte flag for its scope and puts back what it found (such scopes nest).
class FlagScope {
 public:
  explicit FlagScope(uint8_t& flag) : m_flag(flag), m_saved(flag) { flag = 1; }
  ~FlagScope() { m_flag = m_saved; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  uint8_t& m_flag;
  uint8_t m_saved;
};

// Lowers piece.lim by one where a paragraph mark has to stay (see NextEditRange).
void ProtectParaMark(DocRange* piece, DocRange* remaining, Pane* pane, const KnotInfo* info, uint32_t part,
                     uint32_t mode, const DocRange* source);

// ---- Display deferral ----
// Opens a deferral (main thread only): edits until the matching UndeferDisplay gather their
// stretch in one accumulated range.
void DeferDisplay();
void UndeferDisplay();
// Marks range's lines for redrawing and adds it to the accumulated range (documents with a
// window).
void AccumulateDefer(const DocRange* range);
uint32_t DeferDepth();
// The accumulated range of the open deferral (doc null when nothing was gathered).
DocRange DeferredRange();
// Opens a deferral for its scope.
class DeferScope {
 public:
  explicit DeferScope(bool open = true);
  ~DeferScope();
  DeferScope(const DeferScope&) = delete;
  DeferScope& operator=(const DeferScope&) = delete;

 private:
  bool m_open;
};
// Forgets a document that is being destroyed: its registered ranges and the deferred range.
void ForgetDocumentEdits(QuintorDoc* doc);

// ---- Calls into the panes ----
// Marks dirty the laid-out lines of every pane that range touches.
void InvalText(const DocRange* range, bool toParagraphStart);
// Empties a pane's line table (documents with a window).
void TrashDraft(QuintorDoc* doc, Pane* pane, bool resetFirst);
