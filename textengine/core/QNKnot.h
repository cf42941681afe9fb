#pragma once

// Knots: inline structures marked in the text by placeholder units (kinks), one `Knot` entry
// per kink in the document's knot array. This header holds the records and the lookups that
// the document model needs.

#include "QNTypes.h"

#include <cstdint>

struct Props;

enum KnotType : uint32_t {
  kKnotEmpty = 0,
  kKnotAutonum = 1,
  kKnotBookmark = 2,
  kKnotChapter = 3,
  kKnotCheckbox = 4,
  kKnotDivider = 5,
  kKnotLink = 6,
  kKnotList = 7,
  kKnotNote = 8,
  kKnotPicture = 9,
  kKnotShort = 10,
  kKnotTable = 11,
  kKnotRow = 12,
  kKnotTag = 13,
  kKnotToc = 14,
  kKnotTocEntry = 15,
  kKnotVariable = 16,
  kKnotTypeCount = 17,
};

enum KinkKind : uint32_t {
  kKinkSingle = 0,
  kKinkBeg = 1,
  kKinkMid = 2,
  kKinkEnd = 3,
};

// Payload of one entry of the knot array (keyed by the kink's cp).
struct Knot {
  uint32_t type;
  uint32_t kink;
  uint32_t props;  // props index, kQNNone for none
  uint32_t value;
  uint32_t value2;
  uint32_t value3;
};

// One row of the constant knot-type table.
struct KnotDesc {
  const char* name;
  uint32_t structure;  // 0 single, 1 paired, 2 table structure
  uint32_t lineClass;
  char16_t midChar;
  char16_t endChar;
  uint32_t kinksAtCreation;
};
extern const KnotDesc g_knotDescs[kKnotTypeCount];

constexpr int kKnotInfoMaxKinks = 102;

// Result of `FetchKnot`; callers keep it on the stack. index kQNNone means no knot.
struct KnotInfo {
  QuintorDoc* doc;
  uint32_t cpFirst;
  uint32_t cpLim;
  Knot entry;
  uint32_t index;
  uint32_t structure;
  uint32_t kinkCount;
  uint32_t kinkAtCp;
  uint32_t kinks[kKnotInfoMaxKinks];
};

inline DocRange RangeOfKnot(const KnotInfo& info) { return DocRange{info.doc, info.cpFirst, info.cpLim}; }

// How many knot entries the look-ups below have read on this thread so far: a measure of their
// work that grows with what they walk over, for checks that a command's work grows with the
// document and not with its square.
uint64_t KnotEntriesRead();

// The innermost knot that contains cp or has a kink at cp (of type when type is not 0).
void FetchKnot(QuintorDoc* doc, uint32_t cp, KnotInfo* info, uint32_t type);
// For a beg kink at cp, the cp after the next end kink of the same type; cp + 1 for a single
// kink; kQNNone otherwise.
uint32_t KnotLimitCp(QuintorDoc* doc, uint32_t cp);
// The knot entry whose kink stands at cp; NO (knot untouched) when no kink stands there.
bool KnotEntryAtCp(QuintorDoc* doc, uint32_t cp, Knot* knot);
// Whether cp lies within a knot of type; range receives the knot's range.
bool CpIsWithinKnot(QuintorDoc* doc, uint32_t cp, uint32_t type, DocRange* range);
// Whether cp, which lies in the knot of info, is displayed in a pane (nullptr: a plain draft
// pane); range receives the displayed or hidden stretch around it.
bool ShouldShowKnot(const KnotInfo* info, uint32_t cp, const Pane* pane, DocRange* range);
// The first cp of a paragraph at which text is shown, from cp.
uint32_t FirstVisibleCpInPara(QuintorDoc* doc, const Pane* pane, uint32_t cp);

// The range {doc, beg, end + 1} of the knot that directly encloses the knot of info (kink
// nesting counted); NO when it has none.
bool FindOuterKnot(const KnotInfo* info, DocRange* range);
// Whether the caret may stand at *cp inside the knot of info; when not, *cp moves past the
// hidden stretch in the direction of travel.
bool IsKinkVisible(QuintorDoc* doc, const Pane* pane, uint32_t* cp, const KnotInfo* info, bool forward);
// The nearest cp at or from cp, in the direction given, where a caret may stand, kept inside
// the pane range (pane nullptr: the current pane). A cell's closing kink is one: the cell's end.
uint32_t VisibleCpCore(QuintorDoc* doc, Pane* pane, uint32_t cp, bool forward, bool retry);
// Whether cp holds a row's kink that closes a cell (a caret place, the cell's end).
bool IsCellEndKink(QuintorDoc* doc, uint32_t cp);

// Knot creation modes of InsertKnotCore.
enum KnotInsertMode : uint32_t {
  kKnotAtCaret = 0,     // the range is replaced by the new knot
  kKnotWrapFirst = 1,   // the range's text becomes the knot's first part
  kKnotWrapSecond = 2,  // the range's text becomes the knot's second part
};
// A value triple of one kink: value, second value, third value.
struct KinkValues {
  uint32_t value;
  uint32_t value2;
  uint32_t value3;
};
// Creates a knot of type with kinkCount kinks (0: the type's default) around or at range; on
// success range covers the new knot. NO when a kink can't be stored (nothing of the knot stays,
// wrapped text is kept) or when more kinks than a KnotInfo holds are asked for.
bool InsertKnotCore(DocRange* range, uint32_t type, uint32_t kinkCount, uint32_t propsCount, const Props* props,
                    uint32_t valueCount, const KinkValues* values, uint32_t mode);
// Removes every kink of the knot of info, keeping its contents. All or nothing: a knot that no
// longer reads consistently, or whose kinks can't all go, is left whole (answers NO).
bool DeleteKnot(KnotInfo* info);
// Sets the props index of the knot entry at kinkIndex (ignored out of range).
void SetPropsOnKink(QuintorDoc* doc, uint32_t kinkIndex, uint32_t propsIndex);
// Set while InsertKnotCore or DeleteKnot runs: edits then leave list renumbering marks alone.
extern uint8_t g_knotEditing;
