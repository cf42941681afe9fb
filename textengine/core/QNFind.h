#pragma once

// Find: the process-wide find state, the text scan that walks the visible text forward or
// backward comparing it with a pattern, the finders of pictures, check boxes, dividers, links,
// broken links and property runs, what happens with a hit, and the caret codes of the search
// field.

#include "QNKnot.h"
#include "QNProps.h"
#include "QNTypes.h"

#include <QString>

#include <cstdint>

struct KnotInfo;
struct Pane;

// What a search looks for.
enum FindType : uint32_t {
  kFindNothing = 0,
  kFindBookmarkRefs = 1,
  kFindBrokenLink = 2,
  kFindCharProps = 3,
  kFindCheckbox = 4,
  kFindLink = 5,
  kFindDivider = 6,
  kFindParaProps = 7,
  kFindPicture = 8,
  kFindStyle = 9,
  kFindText = 10,
};

// Option bits of a search.
constexpr uint32_t kFindWholeWord = 1;
constexpr uint32_t kFindIgnoreCase = 2;
constexpr uint32_t kFindWrap = 4;
constexpr uint32_t kFindFromStart = 8;

// The units that stand, as a pattern of exactly one unit, for a picture, a check box, a divider
// and a link (made from "^g", "^c", "^d" and "^>").
constexpr char16_t kFindPictureCode = 0x0001;
constexpr char16_t kFindCheckboxCode = 0x0002;
constexpr char16_t kFindDividerCode = 0x0003;
constexpr char16_t kFindLinkCode = 0x0004;

// The process-wide find state (main thread): what is sought, the pattern, the options and the
// knot index (1: any object of the sought kind is a hit), and the props a props search seeks.
extern uint32_t g_findType;
extern QString g_findString;
extern uint32_t g_findOptions;
extern uint8_t g_knotIndex;
extern Props g_findProps;

// The sound of a search that found nothing; without one nothing sounds (the views install the
// platform's beep).
extern void (*g_findBeepHook)();

// The longest pattern a scan holds; a longer one is cut by the scan to kTextScanPatternMax - 1
// units (never between the two units of a surrogate pair).
constexpr uint32_t kTextScanPatternMax = 256;

// One text search.
struct TextScan {
  QuintorDoc* doc;
  uint32_t hitFirst, hitLim;  // both 0 until a hit makes them differ
  uint32_t options;
  uint32_t patternLength;
  char16_t pattern[kTextScanPatternMax];  // lower-cased with kFindIgnoreCase
  const uint8_t* stop;                    // a set byte ends a forward scan (may be null)
  const char16_t* text;                   // the text being read: a document piece or a variable's text
  uint32_t pieceFirst, pieceLim;          // what text covers: document cps, or 0 and the variable's length
  bool variable;                          // text is a variable's text
  char16_t variableText[257];             // a variable's text as GetVariableUstring gives it
};

void SetupTextScan(QuintorDoc* doc, const QString& pattern, uint32_t options, TextScan* scan);
// The callbacks of FetchVisibleText and FetchVisibleTextBackward: YES goes on, NO ends the walk
// (a hit, or a forward scan stopped).
bool FindInRange(DocRange* piece, Pane* pane, KnotInfo* knot, void* scan);
bool FindInRangeBackward(DocRange* piece, Pane* pane, KnotInfo* knot, void* scan);
bool AreCharactersEqual(char16_t patternUnit, char16_t textUnit, uint32_t options);

// Scans range for pattern: the first hit (forward) or the last (backward), into hit. The scan
// reads the visible text only (a link's hidden target is never searched; a hit in a variable's
// text is the whole variable).
bool ScanTextInRange(QuintorDoc* doc, const QString& pattern, uint32_t options, bool forward, const DocRange& range,
                     DocRange* hit);

// The text search of the find state in the current pane (forward from the selection end or the
// pane's start with fromStart; backward from the selection start), once around with the wrap
// option; a hit is handed to SelectFoundText. A one-unit object code is no text pattern.
bool FindText(QuintorDoc* doc, bool forward, bool fromStart);
// The document object's find: chooses the finder by the find type (in a help document only
// text is found forward); a failure beeps when the settings block asks.
bool PerformFindCore(QuintorDoc* doc, bool fromStart, bool forward);

// Object finders: find and select the previous (or next) object of the kind in the current pane.
bool FindPicture(QuintorDoc* doc, bool forward, bool fromStart, const uint8_t* stop, bool quiet);
bool FindDivider(QuintorDoc* doc, bool forward, bool fromStart, const uint8_t* stop, bool quiet);
bool FindCheckbox(QuintorDoc* doc, bool forward, bool fromStart, const uint8_t* stop, bool quiet);
bool FindLink(QuintorDoc* doc, bool forward, bool fromStart, const uint8_t* stop, bool quiet);
bool FindPictureInText(QuintorDoc* doc, uint32_t* cp, int64_t limit, bool forward, const uint8_t* stop);
bool FindDividerInText(QuintorDoc* doc, uint32_t* cp, int64_t limit, bool forward, const uint8_t* stop);
bool FindCheckboxInText(QuintorDoc* doc, uint32_t* cp, int64_t limit, bool forward, DocRange* rangeOut,
                        const uint8_t* stop);
bool FindLinkInText(QuintorDoc* doc, uint32_t* cp, int64_t limit, bool forward, DocRange* rangeOut,
                    const uint8_t* stop);
bool IsLinkKnot(QuintorDoc* doc, uint32_t knotIndex, uint32_t kinkCp, DocRange* rangeOut);
bool ParaHasCheckbox(DocRange* paragraph, DocRange* listRange, KnotInfo* listInfo);
bool MaySearchAtCp(QuintorDoc* doc, uint32_t cp);

// Forgets a pending find that refers to a document's knots (bookmark references, or a picture
// sought by its knot index): there is nothing to find any more, and any object is a hit again.
void ForgetKnotFind();

// Bookmark references, forward: the next variable that refers to the bookmark the knot index
// names (it must be 0; with 1, "any", nothing is sought), once around with the wrap option.
bool FindBookmarkRefs(QuintorDoc* doc, bool fromStart);

// Broken links: variables that refer to a bookmark that does not exist.
bool FindBrokenLink(QuintorDoc* doc, bool forward, bool fromStart);
bool IsBrokenLinkKnot(QuintorDoc* doc, uint32_t entryIndex, DocRange* rangeOut);

// Property runs matching g_findProps (types 3, 7, 9).
bool FindProperties(QuintorDoc* doc, bool fromStart, const uint8_t* stop, bool setOnly);
bool PropertiesMatch(QuintorDoc* doc, uint32_t cp, uint32_t* limitOut);

// Hands a hit on: in a help document with a window, "qnv.helpFound"; elsewhere the hit becomes
// the selection.
void SelectFoundText(const DocRange* range, bool select, bool quiet);
// Forgets the document's recorded find hits (redrawing them).
void InvalidateFindResults(QuintorDoc* doc);

// Turns the caret codes of a search pattern into the units searched for, in place ("^t" TAB,
// "^p" LF, "^m" VT, "^n" FF, "^l" U+2028, "^-" soft hyphen, "^^" a caret; with knotCodes and a
// two-unit string "^g", "^c", "^d", "^>" become the object codes, otherwise they are deleted).
void TranslateCodes(QString* s, bool knotCodes);
