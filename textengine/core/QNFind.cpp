// Find: text scans both ways, object finders, broken links, property runs, caret codes.

#include "QNFind.h"

#include "QNBookmarks.h"
#include "QNEdit.h"
#include "QNEngine.h"
#include "QNKnot.h"
#include "QNLists.h"
#include "QNNotifications.h"
#include "QNPane.h"
#include "QNStyles.h"
#include "QNVariables.h"
#include "QNWordScan.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"
#include "KXCharacterClasses.h"
#include "NotificationCenter.h"

#include <QChar>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cstring>

// Shared find state. PerformFindCore dispatches on this type. FindBrokenLink sets it to
// kFindBrokenLink. ForgetKnotFind resets it to kFindNothing for bookmark references, and for
// pictures when g_knotIndex is even.
uint32_t g_findType = kFindNothing;
// The string FindText searches for. A one-unit string from kFindPictureCode through kFindLinkCode
// makes FindText return false at once.
QString g_findString;
// Wrap and whole-word bits read by the object, broken-link and property finders. FindText passes a
// copy with the from-start bit replaced. ScanTextInRange swaps it in and out around a backward
// scan.
uint32_t g_findOptions = 0;
// FindBookmarkRefs searches only while this is 0, and matches references whose bookmark index
// equals it. ForgetKnotFind sets it to 1.
uint8_t g_knotIndex = 0;
// The props PropertiesMatch compares each run against: paragraph props for kFindParaProps,
// otherwise character props or only their style.
Props g_findProps{};
// An optional callback; while it is null, failed searches make no sound.
void (*g_findBeepHook)() = nullptr;

namespace {

void FdBeep() {
  if (g_findBeepHook) g_findBeepHook();
}

// ---- Reading units ----

// The unit at cp of what the scan reads: a variable's text, or the document through a cached
// piece pointer (refetched forward or backward when cp leaves the cached piece).
char16_t FdUnitAt(TextScan* scan, uint32_t cp) {
  // A variable's text lies wholly in the buffer: cp is an index into it, pieceLim is its length,
  // and any index past that reads 0.
  if (scan->variable) return cp < scan->pieceLim ? scan->text[cp] : 0;
  // Fast path: cp inside the cached piece is read directly, offset from pieceFirst.
  if (scan->text && cp >= scan->pieceFirst && cp < scan->pieceLim) return scan->text[cp - scan->pieceFirst];
  QuintorDoc* doc = scan->doc;
  // No document, or a cp at or past cpMac, reads 0.
  if (!doc || cp >= doc->cpMac) return 0;
  // Refetching backward happens only when a piece is cached and cp lies below it, as happens when
  // the backward scanner steps down. text is rebased so that text[0] is the piece's first cp. With
  // first 100 and cp 140, the cp range 100 to 140 then reads from the cache.
  if (scan->text && cp < scan->pieceFirst) {
    uint32_t first = 0;
    const char16_t* p = DocumentTextPtrBackward(doc, cp, &first);
    if (!p || first > cp) return 0;
    scan->text = p - (cp - first);
    scan->pieceFirst = first;
    scan->pieceLim = cp + 1;
    return *p;
  }
  // With no cache, or with cp past the cached piece, a piece is fetched that starts at cp and runs
  // to lim.
  uint32_t lim = 0;
  const char16_t* p = DocumentTextPtr(doc, cp, &lim);
  // A fetch that returns no text, or a piece that doesn't reach past cp, reads as 0.
  if (!p || lim <= cp) return 0;
  scan->text = p;
  scan->pieceFirst = cp;
  scan->pieceLim = lim;
  return *p;
}

// The unit at index of a variable's text for the word scanners.
struct FdStringText {
  const char16_t* units;
  uint32_t length;
};
// Matches the fetcher signature the word scanners take. A variable's text holds no objects, so
// isObject is cleared. Indexes at or past length read 0.
char16_t FdStringFetcher(uint32_t index, void* context, bool* isObject) {
  if (isObject) *isObject = false;
  const auto* t = static_cast<const FdStringText*>(context);
  return index < t->length ? t->units[index] : 0;
}

// Whether [first, lim) is exactly one word: the word scanners' start of the word at first is
// first and their end of it is lim (over the pane range, or over a variable's text).
bool FdIsWholeWord(TextScan* scan, Pane* pane, uint32_t first, uint32_t lim) {
  // A variable's word bounds are taken over its own text, [0, length).
  if (scan->variable) {
    FdStringText text{scan->text, scan->pieceLim};
    return StartOfWord(first, 0, text.length, FdStringFetcher, &text) == first &&
           EndOfWord(first, 0, text.length, FdStringFetcher, false, &text) == lim;
  }
  // Document word bounds are limited to the pane range. The start comes from StartOfWord and the
  // end from WordLimit. For "cat" inside "concatenate" the hit starts at 3, but the word starts at
  // 0, so the hit is rejected.
  DocRange r;
  GetPaneRange(scan->doc, pane, &r);
  return StartOfWord(first, r.cpFirst, r.cpLim, FetchDocWordChar, scan->doc) == first &&
         WordLimit(scan->doc, pane, first, false) == lim;
}

// Whether the piece is searched, and where: document text, a variable's text, or a link's
// visible text (its target is never searched).
bool FdExamineFindText(TextScan* scan, DocRange* piece, KnotInfo* knot, Pane* pane) {
  // The read state is reset so that FdUnitAt refetches for this piece. With no knot, the piece is
  // plain document text and stays as given.
  scan->text = nullptr;
  scan->variable = false;
  scan->pieceFirst = scan->pieceLim = 0;
  if (!knot) return true;
  // A variable is searched in its shown text. variableText holds the length in element 0 and the
  // units from element 1, and at most 255 units are read.
  if (knot->entry.type == kKnotVariable) {
    GetVariableUstring(knot, pane, scan->variableText);
    scan->variable = true;
    scan->text = scan->variableText + 1;
    scan->pieceFirst = 0;
    scan->pieceLim = std::min<uint32_t>(scan->variableText[0], 255);
    return true;
  }
  // A link is searched only in the units past its second kink, up to its end, and only when the
  // piece starts at or before the link and the link has at least two kinks. With kinks[1] 40 and
  // cpLim 50 the piece becomes [41, 50). An empty result is not searched.
  if (knot->entry.type == kKnotLink && piece->cpFirst <= knot->cpFirst && knot->kinkCount >= 2) {
    piece->cpFirst = knot->kinks[1] + 1;
    piece->cpLim = knot->cpLim;
    return piece->cpFirst < piece->cpLim;
  }
  // A knot of any other kind is not searched; FindInRange then moves the piece's end at least to
  // the knot's end.
  return false;
}

// A hit in a variable's text selects the whole variable knot, and takes its document from the
// knot, because indexes into that text are not document cps. Any other hit is the matched units.
void FdHit(TextScan* scan, KnotInfo* knot, uint32_t first, uint32_t lim) {
  if (scan->variable && knot) {
    scan->doc = knot->doc;
    scan->hitFirst = knot->cpFirst;
    scan->hitLim = knot->cpLim;
  } else {
    scan->hitFirst = first;
    scan->hitLim = lim;
  }
}

// Declared here so the object finders below can share one definition.
uint32_t FdNextPictureLikeKnot(QuintorDoc* doc, uint32_t type, uint32_t from, uint32_t limit, const uint8_t* stop);

// The units a scan of this piece reads: a variable's own text, or the piece (read afresh).
// False when the pattern is empty or can't fit.
bool FdScanWindow(TextScan* scan, const DocRange* piece, uint32_t* first, uint32_t* lim) {
  // An empty pattern has nothing to match.
  const uint32_t n = scan->patternLength;
  if (n == 0) return false;
  *first = piece->cpFirst;
  *lim = piece->cpLim;
  // In a variable, the window is indexes into its text, not document cps.
  if (scan->variable) {
    *first = 0;
    *lim = scan->pieceLim;
  } else {
    // For document text the cache is cleared, so the first read fetches afresh at the window's
    // start.
    scan->text = nullptr;
  }
  // lim >= n is tested first so that lim - n can't wrap below zero. With first 10, lim 12 and n 3,
  // 10 <= 9 fails and the piece is skipped.
  return *lim >= n && *first <= *lim - n;
}

}  // namespace

// ---- Text scans ----

void SetupTextScan(QuintorDoc* doc, const QString& pattern, uint32_t options, TextScan* scan) {
  // Zeroing also leaves hitFirst == hitLim, which ScanTextInRange reads as no hit.
  std::memset(scan, 0, sizeof *scan);
  // With ignore case the pattern is lowered once here; AreCharactersEqual lowers only the text
  // unit.
  QString p = (options & kFindIgnoreCase) ? pattern.toLower() : pattern;
  // The scan holds 255 units; a pattern cut there keeps surrogate pairs whole.
  qsizetype n = std::min<qsizetype>(p.size(), kTextScanPatternMax - 1);
  // When the last kept unit is a high surrogate and the pattern goes on past it, that unit is
  // dropped too, so no half pair is searched.
  if (n > 0 && n < p.size() && p[n - 1].isHighSurrogate()) --n;
  scan->doc = doc;
  scan->options = options;
  scan->patternLength = static_cast<uint32_t>(n);
  // No terminator is written; patternLength carries the length.
  std::memcpy(scan->pattern, p.utf16(), static_cast<size_t>(n) * sizeof(char16_t));
}

// p is a pattern unit, already lowered for ignore case, and t is a text unit.
bool AreCharactersEqual(char16_t p, char16_t t, uint32_t options) {
  if (p == t) return true;
  if ((options & kFindIgnoreCase) && LowerCaseChar(t) == p) return true;
  // With quote-blind find, straight and curly quotes of the same kind are equal: ' matches ’, and
  // " matches “. A single quote never matches a double one.
  if (g_quintorConfig.quoteBlindFind) {
    auto single = [](char16_t c) { return c == 0x0027 || c == 0x2018 || c == 0x2019; };
    auto dbl = [](char16_t c) { return c == 0x0022 || c == 0x201C || c == 0x201D; };
    if ((single(p) && single(t)) || (dbl(p) && dbl(t))) return true;
  }
  return false;
}

// The forward callback of FetchVisibleText. It returns true to keep walking and false to stop,
// either on a hit recorded in scan or when the stop flag is set.
bool FindInRange(DocRange* piece, Pane* pane, KnotInfo* knot, void* refcon) {
  auto* scan = static_cast<TextScan*>(refcon);
  if (scan->stop && *scan->stop) return false;
  if (!FdExamineFindText(scan, piece, knot, pane)) {
    if (knot) piece->cpLim = std::max(piece->cpLim, knot->cpLim);
    return true;
  }
  uint32_t first = 0, lim = 0;
  if (!FdScanWindow(scan, piece, &first, &lim)) return true;
  const uint32_t n = scan->patternLength;
  // last is one past the highest start where all n units still fit: with lim 20 and n 3, starts
  // run up to 17 and last is 18.
  const uint32_t last = lim - n + 1;
  uint32_t i = first;
  while (i < last) {
    while (i < last && !AreCharactersEqual(scan->pattern[0], FdUnitAt(scan, i), scan->options)) ++i;
    if (i >= last) return true;
    uint32_t k = 1;
    while (k < n && AreCharactersEqual(scan->pattern[k], FdUnitAt(scan, i + k), scan->options)) ++k;
    // On a mismatch only the next start is tried, so overlapping candidates are not skipped.
    if (k < n) {
      ++i;
      continue;
    }
    // A hit that isn't a whole word makes the scan step past all n units, so starts inside that
    // hit are not tried.
    if ((scan->options & kFindWholeWord) && !FdIsWholeWord(scan, pane, i, i + n)) {
      i += n;
      continue;
    }
    FdHit(scan, knot, i, i + n);
    return false;
  }
  return true;
}

// The backward callback of FetchVisibleTextBackward, with the same return contract as FindInRange.
// Units are compared from the pattern's last unit downward, so within a piece the match ending
// highest is found first.
bool FindInRangeBackward(DocRange* piece, Pane* pane, KnotInfo* knot, void* refcon) {
  auto* scan = static_cast<TextScan*>(refcon);
  if (!FdExamineFindText(scan, piece, knot, pane)) return true;
  uint32_t first = 0, lim = 0;
  if (!FdScanWindow(scan, piece, &first, &lim)) return true;
  const uint32_t n = scan->patternLength;
  // The lowest index a match can end at. With first 10 and n 3 that is 12.
  const int64_t smallestEnd = static_cast<int64_t>(first) + n - 1;
  // The options come from g_findOptions plus the scan's ignore-case bit; ScanTextInRange sets the
  // global to the caller's options for the duration of the call.
  const uint32_t options = g_findOptions | (scan->options & kFindIgnoreCase);
  int64_t s = static_cast<int64_t>(lim) - 1;
  while (s >= smallestEnd) {
    int64_t e = s;
    // Finds the next position, going down, that holds the pattern's last unit.
    while (e >= smallestEnd &&
           !AreCharactersEqual(scan->pattern[n - 1], FdUnitAt(scan, static_cast<uint32_t>(e)), options))
      --e;
    if (e < smallestEnd) return true;
    // The remaining n - 1 pattern units are compared against the units below e.
    int64_t k = static_cast<int64_t>(n) - 2;
    int64_t m = e - 1;
    while (k >= 0 && AreCharactersEqual(scan->pattern[k], FdUnitAt(scan, static_cast<uint32_t>(m)), options)) {
      --k;
      --m;
    }
    // The next round ends one unit lower: a match ending between here and the mismatch would
    // be passed over by a longer step.
    if (k >= 0) {
      s = e - 1;
      continue;
    }
    // With e 25 and n 3, the hit is [23, 26).
    const auto hitFirst = static_cast<uint32_t>(e - n + 1), hitLim = static_cast<uint32_t>(e + 1);
    // Unlike the forward scan, a rejected whole-word candidate moves only one unit lower.
    if ((options & kFindWholeWord) && !FdIsWholeWord(scan, pane, hitFirst, hitLim)) {
      s = e - 1;
      continue;
    }
    FdHit(scan, knot, hitFirst, hitLim);
    return false;
  }
  return true;
}

// Returns true and fills *hit when the pattern occurs in the range, with the range's end clipped
// to cpMac. An empty range, a missing document or an empty pattern gives false.
bool ScanTextInRange(QuintorDoc* doc, const QString& pattern, uint32_t options, bool forward, const DocRange& range,
                     DocRange* hit) {
  if (!doc || range.cpFirst >= range.cpLim) return false;
  TextScan scan;
  SetupTextScan(doc, pattern, options, &scan);
  if (scan.patternLength == 0) return false;
  DocRange r{doc, range.cpFirst, std::min(range.cpLim, doc->cpMac)};
  if (forward) {
    FetchVisibleText(&r, nullptr, FindInRange, &scan);
  } else {
    // The backward walk compares with the global options; the scan's own stand in for them.
    const uint32_t saved = g_findOptions;
    g_findOptions = options;
    FetchVisibleTextBackward(&r, FindInRangeBackward, &scan);
    g_findOptions = saved;
  }
  // SetupTextScan zeroed the hit, so an empty hit means no piece matched.
  if (scan.hitFirst == scan.hitLim) return false;
  // The document comes from the scan, which FdHit may have set from a variable knot.
  if (hit) *hit = DocRange{scan.doc, scan.hitFirst, scan.hitLim};
  return true;
}

// Searches g_findString in the current pane, forward or backward from the selection, with one wrap
// pass when the wrap option is set, and selects the hit.
bool FindText(QuintorDoc* doc, bool forward, bool fromStart) {
  if (!doc) return false;
  if (g_findString.size() == 1) {
    const char16_t u = g_findString[0].unicode();
    if (u >= kFindPictureCode && u <= kFindLinkCode) return false;
  }
  Pane* pane = CurrentPane(doc);
  if (!pane) return false;
  // A help document is searched whole, not only the pane's chapter.
  const uint8_t savedWhole = doc->wholeDocInPane;
  if (doc->kind == kHelpDoc) doc->wholeDocInPane = 1;
  DocRange paneRange;
  GetPaneRange(doc, pane, &paneRange);
  // The from-start bit follows the argument, not the global.
  const uint32_t options = (g_findOptions & ~kFindFromStart) | (fromStart ? kFindFromStart : 0);
  DocRange hit{};
  bool found = false;
  if (forward) {
    DocRange range;
    GetScanRange(doc, fromStart, &range);
    if (range.cpLim > range.cpFirst) range.cpLim -= 1;
    const uint32_t start = range.cpFirst;
    found = ScanTextInRange(doc, g_findString, options, true, range, &hit);
    // The wrap pass runs from the pane start up to the first pass's start. With pane [0, 500) and
    // start 200, [200, …) is searched first and then [0, 200).
    if (!found && (options & kFindWrap) && start > paneRange.cpFirst)
      found = ScanTextInRange(doc, g_findString, options, true, DocRange{doc, paneRange.cpFirst, start}, &hit);
  } else {
    // Going backward, the search starts at the selection start, raised to the pane start if lower.
    // When a frame is selected (neither kQNNone nor 0), it starts at the pane's end instead.
    const uint32_t start = pane->selectedFrame == kQNNone || pane->selectedFrame == 0
                               ? std::max(pane->selStart, paneRange.cpFirst)
                               : paneRange.cpLim;
    // Backward searching goes from start down to the pane start; the wrap pass covers [start, pane
    // end).
    found = ScanTextInRange(doc, g_findString, options, false, DocRange{doc, paneRange.cpFirst, start}, &hit);
    if (!found && (options & kFindWrap) && start < paneRange.cpLim)
      found = ScanTextInRange(doc, g_findString, options, false, DocRange{doc, start, paneRange.cpLim}, &hit);
  }
  // Restored before the hit is selected; no return lies between this and the change above.
  doc->wholeDocInPane = savedWhole;
  if (found) SelectFoundText(&hit, true, false);
  return found;
}

namespace {

using FdObjectFinder = bool (*)(QuintorDoc*, bool, bool, const uint8_t*, bool);

// Maps the four object kinds to their finders. Any other type gives null, so PerformFindCore goes
// on to the text, bookmark, link and property cases.
FdObjectFinder FdFinderForType(uint32_t type) {
  switch (type) {
    case kFindCheckbox:
      return FindCheckbox;
    case kFindLink:
      return FindLink;
    case kFindDivider:
      return FindDivider;
    case kFindPicture:
      return FindPicture;
    default:
      return nullptr;
  }
}

}  // namespace

bool PerformFindCore(QuintorDoc* doc, bool fromStart, bool forward) {
  if (!doc) return false;
  bool found = false;
  const uint32_t type = g_findType;
  // Forward, a help document finds text only; backward, props and bookmark references are not
  // sought.
  const bool helpForward = forward && doc->kind == kHelpDoc;
  if (FdObjectFinder finder = FdFinderForType(type)) {
    // fromStart counts only when going forward. A forward search in a help document fails without
    // calling the finder.
    found = !helpForward && finder(doc, forward, forward && fromStart, nullptr, false);
  } else if (type == kFindText) {
    found = FindText(doc, forward, fromStart);
  } else if (type == kFindBookmarkRefs && forward && !helpForward) {
    found = FindBookmarkRefs(doc, fromStart);
  } else if (type == kFindBrokenLink && !helpForward) {
    // The forward result returns at once, so the general beep below is not reached; FindBrokenLink
    // beeps on its own failures.
    if (forward) return FindBrokenLink(doc, true, fromStart);
    found = FindBrokenLink(doc, false, false);
  } else if ((type == kFindCharProps || type == kFindParaProps || type == kFindStyle) && forward && !helpForward) {
    found = FindProperties(doc, fromStart, nullptr, false);
  }
  if (!found && g_quintorConfig.beepOnFailedSearch) FdBeep();
  return found;
}

// ---- Where searching is allowed ----

bool MaySearchAtCp(QuintorDoc* doc, uint32_t cp) {
  // Tells whether a search may land on cp, depending on the pane kind; with no pane, kind 1
  // applies.
  Pane* pane = CurrentPane(doc);
  const uint32_t kind = pane ? pane->kind : 1;
  // Pane kind 2 allows any cp outside chapters, notes included.
  if (kind == 2) return !CpIsWithinKnot(doc, cp, kKnotChapter, nullptr);
  // For every other kind, cps inside notes are excluded.
  if (CpIsWithinKnot(doc, cp, kKnotNote, nullptr)) return false;
  // Kinds 0 and 3 allow the rest. Any other kind also excludes chapters, so for kind 1 a cp inside
  // a chapter gives false.
  if (kind == 0 || kind == 3) return true;
  return !CpIsWithinKnot(doc, cp, kKnotChapter, nullptr);
}

// ---- Object finders ----

namespace {

// The knot entries of one type, walked from before cp (backward) or from cp on (forward); the
// cp of the first that searching allows, kQNNone when none lies within limit.
uint32_t FdNextPictureLikeKnot(QuintorDoc* doc, uint32_t type, uint32_t from, uint32_t limit, const uint8_t* stop) {
  (void)stop;
  // The stop flag is not consulted here.
  KXArrayCP* knots = doc->knots.get();
  for (quint64 i = knots->indexOfCpAfter(static_cast<qint32>(from)); i < knots->count(); ++i) {
    Knot k{};
    const auto cp = static_cast<uint32_t>(knots->cpGetEntry(&k, i));
    // The walk ends at the first entry at or past limit, so limit is exclusive.
    if (cp >= limit) break;
    // Entry 0 is never taken as a hit.
    if (i != 0 && k.type == type && MaySearchAtCp(doc, cp)) return cp;
  }
  return kQNNone;
}

// Finds the nearest knot of the type strictly before *cp and not below limit. *cp changes only on
// success.
bool FdFindInTextBackward(QuintorDoc* doc, uint32_t type, uint32_t* cp, int64_t limit) {
  KXArrayCP* knots = doc->knots.get();
  if (knots->count() == 0) return false;
  quint64 i = knots->indexOfCpSafe(static_cast<qint32>(*cp));
  // An index past the end is clamped to the last entry.
  if (i >= knots->count()) i = knots->count() - 1;
  // An entry at or past *cp steps one back; with nothing before it there is no hit.
  if (static_cast<uint32_t>(knots->cpAtIndex(i)) >= *cp) {
    if (i == 0) return false;
    --i;
  }
  for (; i > 0; --i) {
    Knot k{};
    const auto at = static_cast<uint32_t>(knots->cpGetEntry(&k, i));
    // limit is an inclusive floor: with limit 100 a knot at 100 is found, while one at 99 ends the
    // walk.
    if (static_cast<int64_t>(at) < limit) return false;
    if (at >= *cp) continue;
    if (k.type == type && MaySearchAtCp(doc, at)) {
      *cp = at;
      return true;
    }
  }
  return false;
}

bool FdFindInText(QuintorDoc* doc, uint32_t type, uint32_t* cp, int64_t limit, bool forward) {
  if (!forward) return FdFindInTextBackward(doc, type, cp, limit);
  // The forward limit is clamped to 0 before the unsigned call, so a negative limit finds nothing.
  const uint32_t at =
      FdNextPictureLikeKnot(doc, type, *cp, static_cast<uint32_t>(std::max<int64_t>(limit, 0)), nullptr);
  if (at == kQNNone) return false;
  *cp = at;
  return true;
}

// Selection start and end of the current pane.
void FdSelection(QuintorDoc* doc, uint32_t* s, uint32_t* e) {
  // With no pane both ends read 0.
  Pane* pane = CurrentPane(doc);
  *s = pane ? pane->selStart : 0;
  *e = pane ? pane->selEnd : 0;
}

// Pictures and dividers: one-unit hits in the pane range.
bool FdFindSingle(QuintorDoc* doc, uint32_t type, bool forward, bool fromStart, const uint8_t* stop, bool quiet) {
  if (!doc || (stop && *stop)) return false;
  DocRange pane;
  GetPaneRange(doc, CurrentPane(doc), &pane);
  uint32_t s = 0, e = 0;
  FdSelection(doc, &s, &e);
  uint32_t cp;
  bool found;
  if (forward) {
    // Going forward, the search runs from the selection end (or the pane start) to the pane end.
    // The wrap pass runs from the pane start up to the selection start, capped at the pane end.
    cp = fromStart ? pane.cpFirst : e;
    found = FdFindInText(doc, type, &cp, pane.cpLim, true);
    if (!found && (g_findOptions & kFindWrap)) {
      cp = pane.cpFirst;
      found = FdFindInText(doc, type, &cp, std::min(pane.cpLim, s), true);
    }
  } else {
    // Going backward, the search runs from the selection start down to the pane start. The wrap
    // pass runs from the pane end down to the selection end.
    cp = s;
    found = FdFindInText(doc, type, &cp, pane.cpFirst, false);
    if (!found && (g_findOptions & kFindWrap)) {
      cp = pane.cpLim;
      found = FdFindInText(doc, type, &cp, e, false);
    }
  }
  if (!found) return false;
  // Pictures and dividers are selected as one unit at their knot cp.
  DocRange hit{doc, cp, cp + 1};
  SelectFoundText(&hit, true, quiet);
  return true;
}

using FdRangeFinder = bool (*)(QuintorDoc*, uint32_t*, int64_t, bool, DocRange*, const uint8_t*);

// Check boxes and links: hits of any length in the main text, once around with the wrap option.
bool FdFindInMainText(QuintorDoc* doc, bool forward, bool fromStart, const uint8_t* stop, bool quiet,
                      FdRangeFinder finder) {
  // Works like FdFindSingle, but over the main text [0, cpEndMain) instead of the pane range, and
  // the finder supplies the hit range.
  if (!doc || (stop && *stop)) return false;
  uint32_t s = 0, e = 0;
  FdSelection(doc, &s, &e);
  DocRange hit{};
  uint32_t cp;
  bool found;
  if (forward) {
    cp = fromStart ? 0 : e;
    found = finder(doc, &cp, doc->cpEndMain, true, &hit, stop);
    if (!found && (g_findOptions & kFindWrap)) {
      cp = 0;
      found = finder(doc, &cp, s, true, &hit, stop);
    }
  } else {
    cp = s;
    found = finder(doc, &cp, 0, false, &hit, stop);
    if (!found && (g_findOptions & kFindWrap)) {
      cp = doc->cpEndMain;
      found = finder(doc, &cp, e, false, &hit, stop);
    }
  }
  if (!found) return false;
  SelectFoundText(&hit, true, quiet);
  return true;
}

}  // namespace

// A null cp or a set stop flag gives false before any search.
bool FindPictureInText(QuintorDoc* doc, uint32_t* cp, int64_t limit, bool forward, const uint8_t* stop) {
  if (!doc || !cp || (stop && *stop)) return false;
  return FdFindInText(doc, kKnotPicture, cp, limit, forward);
}

bool FindDividerInText(QuintorDoc* doc, uint32_t* cp, int64_t limit, bool forward, const uint8_t* stop) {
  if (!doc || !cp || (stop && *stop)) return false;
  return FdFindInText(doc, kKnotDivider, cp, limit, forward);
}

bool FindPicture(QuintorDoc* doc, bool forward, bool fromStart, const uint8_t* stop, bool quiet) {
  return FdFindSingle(doc, kKnotPicture, forward, fromStart, stop, quiet);
}

bool FindDivider(QuintorDoc* doc, bool forward, bool fromStart, const uint8_t* stop, bool quiet) {
  return FdFindSingle(doc, kKnotDivider, forward, fromStart, stop, quiet);
}

// A hit is either a variable of kind kVarLink or 15, selected as one unit at kinkCp, or a link
// knot, whose whole range comes from FetchKnot. kinkCp must pass MaySearchAtCp first.
bool IsLinkKnot(QuintorDoc* doc, uint32_t knotIndex, uint32_t kinkCp, DocRange* rangeOut) {
  if (!doc || knotIndex >= doc->knots->count()) return false;
  Knot k{};
  doc->knots->getEntry(&k, knotIndex);
  if (!MaySearchAtCp(doc, kinkCp)) return false;
  if (k.type == kKnotVariable && (k.value == kVarLink || k.value == 15)) {
    if (rangeOut) *rangeOut = DocRange{doc, kinkCp, kinkCp + 1};
    return true;
  }
  if (k.type == kKnotLink) {
    KnotInfo info;
    FetchKnot(doc, kinkCp, &info, kKnotLink);
    // When FetchKnot finds no link at kinkCp, the index is kQNNone and the knot doesn't count.
    if (info.index == kQNNone) return false;
    if (rangeOut) *rangeOut = RangeOfKnot(info);
    return true;
  }
  return false;
}

bool FindLinkInText(QuintorDoc* doc, uint32_t* cp, int64_t limit, bool forward, DocRange* rangeOut,
                    const uint8_t* stop) {
  if (!doc || !cp || (stop && *stop)) return false;
  KXArrayCP* knots = doc->knots.get();
  if (forward) {
    for (quint64 i = knots->indexOfCpAfter(static_cast<qint32>(*cp)); i < knots->count(); ++i) {
      Knot k{};
      const auto at = static_cast<uint32_t>(knots->cpGetEntry(&k, i));
      // limit is exclusive going forward.
      if (static_cast<int64_t>(at) >= limit) return false;
      // Entry 0 is skipped, and so are link entries at any kink other than beg, so each link is
      // met once, at its start.
      if (i == 0 || (k.type == kKnotLink && k.kink != kKinkBeg)) continue;
      if (IsLinkKnot(doc, static_cast<uint32_t>(i), at, rangeOut)) {
        *cp = at;
        return true;
      }
    }
    return false;
  }
  if (knots->count() == 0) return false;
  // Going backward the index is clamped to the last entry, entries at or past *cp are skipped, and
  // the walk ends below limit.
  quint64 i = knots->indexOfCpSafe(static_cast<qint32>(*cp));
  if (i >= knots->count()) i = knots->count() - 1;
  for (; i > 0; --i) {
    Knot k{};
    const auto at = static_cast<uint32_t>(knots->cpGetEntry(&k, i));
    if (at >= *cp) continue;
    if (static_cast<int64_t>(at) < limit) return false;
    // A link is met at its end first: its beg kink names it.
    if (k.type == kKnotLink && k.kink != kKinkBeg) continue;
    if (IsLinkKnot(doc, static_cast<uint32_t>(i), at, rangeOut)) {
      *cp = at;
      return true;
    }
  }
  return false;
}

bool FindLink(QuintorDoc* doc, bool forward, bool fromStart, const uint8_t* stop, bool quiet) {
  return FdFindInMainText(doc, forward, fromStart, stop, quiet, FindLinkInText);
}

// Tells whether the paragraph at paragraph->cpFirst shows a check box, and widens *paragraph to
// that paragraph. listRange and listInfo carry the enclosing list between calls; a cp inside the
// cached list skips the CpIsWithinKnot look-up.
bool ParaHasCheckbox(DocRange* paragraph, DocRange* listRange, KnotInfo* listInfo) {
  QuintorDoc* doc = paragraph->doc;
  Props para;
  const uint32_t cp = paragraph->cpFirst;
  FetchParaProps(doc, nullptr, cp, paragraph, &para);
  // Props of any other kind mean no check box.
  if (para.kind != kParaPropsKind) return false;
  bool inList = listRange && listRange->doc == doc && listRange->cpFirst <= cp && cp < listRange->cpLim;
  KnotInfo local;
  KnotInfo* info = listInfo ? listInfo : &local;
  Props listProps = MakeProps(kListPropsKind);
  // The list is looked up only when the cache misses, and a list that is found is stored back for
  // the next call.
  if (!inList) {
    DocRange list;
    if (CpIsWithinKnot(doc, cp, kKnotList, &list)) {
      inList = true;
      if (listRange) *listRange = list;
    }
  }
  if (inList) {
    FetchList(doc, cp, info, &listProps);
    StyleEntry style{};
    // A list paragraph whose style is one of the nine list levels takes its level from the style
    // id: kStyleIdList1 + 2 gives level 2. A null marker from ListEntryMarker marks a check box.
    if (info->index != kQNNone && listProps.kind == kListPropsKind && GetStyleEntry(doc, para.para.style, &style) &&
        style.id >= kStyleIdList1 && style.id < kStyleIdList1 + 9) {
      const QString marker = ListEntryMarker(doc, nullptr, doc->listNumberCache.get(), paragraph->cpFirst,
                                             info->cpFirst, style.id - kStyleIdList1, &listProps.list);
      return marker.isNull();
    }
  }
  // Otherwise the paragraph counts when its prefix is exactly one unit and that unit is 0.
  return para.para.prefix.count == 1 && para.para.prefix.units[0] == 0;
}

// A check box is either a knot, hit as one unit, or a paragraph, hit as its range; whichever is
// nearer in the search direction wins.
bool FindCheckboxInText(QuintorDoc* doc, uint32_t* cp, int64_t limit, bool forward, DocRange* rangeOut,
                        const uint8_t* stop) {
  if (!doc || !cp || (stop && *stop)) return false;
  if (forward) {
    // Forward: the nearest check-box knot or check-box paragraph at or after cp.
    uint32_t knotCp =
        FdNextPictureLikeKnot(doc, kKnotCheckbox, *cp, static_cast<uint32_t>(std::max<int64_t>(limit, 0)), stop);
    DocRange list{};
    KnotInfo listInfo;
    // Paragraphs are walked forward from *cp; each ParaHasCheckbox call widens para to the whole
    // paragraph.
    for (uint32_t p = *cp; static_cast<int64_t>(p) < limit && p < doc->cpMac;) {
      // Once past the knot, the knot is nearer.
      if (knotCp != kQNNone && p > knotCp) break;
      DocRange para{doc, p, p + 1};
      // A paragraph that starts before *cp, as when cp is mid-paragraph, doesn't count.
      if (ParaHasCheckbox(&para, &list, &listInfo) && para.cpFirst >= *cp) {
        // With a knot at 120, a check-box paragraph at 80 wins, while one at 150 or at 120 leaves
        // the knot.
        if (knotCp == kQNNone || para.cpFirst < knotCp) {
          *cp = para.cpFirst;
          if (rangeOut) *rangeOut = para;
          return true;
        }
        break;
      }
      // Stops if the paragraph gave no forward progress.
      if (para.cpLim <= p) break;
      p = para.cpLim;
    }
    if (knotCp == kQNNone) return false;
    *cp = knotCp;
    if (rangeOut) *rangeOut = DocRange{doc, knotCp, knotCp + 1};
    return true;
  }
  // (1) The nearest check-box knot before cp.
  uint32_t knotCp = *cp;
  const bool knotFound = FdFindInTextBackward(doc, kKnotCheckbox, &knotCp, limit);
  // A paragraph must start above this cp to win. With no knot it is limit - 1, so any paragraph
  // above limit qualifies.
  const int64_t candidate = knotFound ? static_cast<int64_t>(knotCp) : limit - 1;
  // (2) Check-box paragraphs down to the candidate.
  DocRange para;
  // A cp at or past the document end is moved to the last cp so that a paragraph is found.
  FetchParaProps(doc, nullptr, *cp < doc->cpMac ? *cp : doc->cpMac - 1, &para, nullptr);
  int64_t p = para.cpFirst;
  // When cp lies at or before the paragraph's first visible cp, that paragraph is not before the
  // caret, so the walk starts just below it.
  if (FirstVisibleCpInPara(doc, CurrentPane(doc), para.cpFirst) >= *cp) p = static_cast<int64_t>(para.cpFirst) - 1;
  DocRange list{};
  KnotInfo listInfo;
  // The walk goes down one paragraph at a time while it stays above limit and not below 0.
  while (p > limit && p >= 0) {
    DocRange r{doc, static_cast<uint32_t>(p), static_cast<uint32_t>(p) + 1};
    if (ParaHasCheckbox(&r, &list, &listInfo)) {
      // A check-box paragraph above the knot wins; at or below it, the knot is the nearer hit.
      if (static_cast<int64_t>(r.cpFirst) > candidate) {
        *cp = r.cpFirst;
        if (rangeOut) *rangeOut = r;
        return true;
      }
      break;
    }
    // Always downward, also where the paragraph found lies past p (a stretch the pane hides).
    p = std::min<int64_t>(r.cpFirst, p) - 1;
  }
  if (!knotFound) return false;
  *cp = knotCp;
  if (rangeOut) *rangeOut = DocRange{doc, knotCp, knotCp + 1};
  return true;
}

bool FindCheckbox(QuintorDoc* doc, bool forward, bool fromStart, const uint8_t* stop, bool quiet) {
  return FdFindInMainText(doc, forward, fromStart, stop, quiet, FindCheckboxInText);
}

// ---- Broken links ----

void ForgetKnotFind() {
  // Bookmark-reference searches are dropped, and so are picture searches when g_knotIndex is even.
  // Setting g_knotIndex to 1 then blocks FindBookmarkRefs.
  if (g_findType == kFindBookmarkRefs || (g_findType == kFindPicture && (g_knotIndex & 1) == 0))
    g_findType = kFindNothing;
  g_knotIndex = 1;
}

// Selects the next variable knot, other than a picture number, whose bookmark index is g_knotIndex
// and where searching is allowed.
bool FindBookmarkRefs(QuintorDoc* doc, bool fromStart) {
  if (!doc || g_knotIndex != 0) return false;
  KXArrayCP* knots = doc->knots.get();
  DocRange range{};
  GetScanRange(doc, fromStart, &range);
  const quint64 count = knots->count();
  // The scan range is turned into knot indexes, each clamped to count.
  const quint64 first = std::min(count, knots->indexOfCpAfter(static_cast<qint32>(range.cpFirst)));
  const quint64 lim = std::min(count, knots->indexOfCpAfter(static_cast<qint32>(range.cpLim)));
  auto select = [&](quint64 i) {
    Knot k{};
    const auto cp = static_cast<uint32_t>(knots->cpGetEntry(&k, i));
    if (k.type != kKnotVariable || k.value == kVarPictureNumber) return false;
    if (BookmarkIndexForGuidIndex(doc, k.value2) != g_knotIndex || !MaySearchAtCp(doc, cp)) return false;
    DocRange hit{doc, cp, cp + 1};
    SelectFoundText(&hit, true, false);
    return true;
  };
  for (quint64 i = first; i < lim; ++i)
    if (select(i)) return true;
  // The wrap pass covers the entries from index 0 up to the first one tested.
  if (g_findOptions & kFindWrap)
    for (quint64 i = 0; i < first && i < count; ++i)
      if (select(i)) return true;
  return false;
}

// A variable of one of the listed kinds counts as broken when its guid maps to no bookmark. The
// hit is one unit at its cp.
bool IsBrokenLinkKnot(QuintorDoc* doc, uint32_t i, DocRange* rangeOut) {
  if (!doc || i >= doc->knots->count()) return false;
  Knot k{};
  const auto cp = static_cast<uint32_t>(doc->knots->cpGetEntry(&k, i));
  if (k.type != kKnotVariable) return false;
  const uint32_t kind = k.value;
  if (kind != 0 && kind != 7 && kind != 11 && kind != 14 && kind != 15) return false;
  if (BookmarkIndexForGuidIndex(doc, k.value2) != kQNNone) return false;
  if (rangeOut) *rangeOut = DocRange{doc, cp, cp + 1};
  return true;
}

// Walks the knot indexes of the main text, [first, lim), in a circle when wrapping, and tests each
// at most once.
bool FindBrokenLink(QuintorDoc* doc, bool forward, bool fromStart) {
  if (!doc) return false;
  KXArrayCP* knots = doc->knots.get();
  uint32_t s = 0, e = 0;
  FdSelection(doc, &s, &e);
  uint32_t start;
  if (fromStart) {
    // Searching from the start is always forward, beginning at cp 0.
    forward = true;
    start = 0;
  } else {
    // Going backward, the search starts one cp below the selection start.
    start = forward ? e : (s > 0 ? s - 1 : 0);
  }
  const quint64 count = knots->count();
  quint64 first = knots->indexOfCpAfter(0);
  if (first > count) first = count;
  quint64 lim = knots->indexOfCpAfter(static_cast<qint32>(doc->cpEndMain));
  lim = std::min(count, lim);
  // Set so that PerformFindCore sends later repeats to this finder.
  g_findType = kFindBrokenLink;
  const bool wrap = (g_findOptions & kFindWrap) != 0;
  auto fail = [] {
    FdBeep();
    return false;
  };
  // With no knots in the main text, the search fails.
  if (first >= lim) return fail();
  DocRange hit{};
  if (forward) {
    // A start past the main text wraps to the first knot, or fails without wrap.
    quint64 s0 = knots->indexOfCpAfter(static_cast<qint32>(start));
    if (s0 >= lim) {
      if (!wrap) return fail();
      s0 = first;
    }
    quint64 i = s0;
    for (quint64 tested = 0; tested < lim - first; ++tested) {
      if (IsBrokenLinkKnot(doc, static_cast<uint32_t>(i), &hit)) {
        SelectFoundText(&hit, true, false);
        return true;
      }
      ++i;
      if (i >= lim) {
        // At the end, the walk wraps to first, unless it began there and so has gone all the way
        // around.
        if (!wrap || first == s0) return fail();
        i = first;
      }
      // Back at the start index means every knot was tested: with first 2, lim 6 and start 4, it
      // tests 4, 5, 2, 3 and then fails.
      if (i == s0) return fail();
    }
    return fail();
  }
  // A start outside the main text's knots wraps to the last one, or fails without wrap.
  quint64 s0 = knots->indexOfCp(static_cast<qint32>(start));
  if (s0 >= count || s0 < first) {
    if (!wrap) return fail();
    s0 = lim - 1;
  }
  if (s0 >= lim) s0 = lim - 1;
  quint64 i = s0;
  for (quint64 tested = 0; tested < lim - first; ++tested) {
    if (IsBrokenLinkKnot(doc, static_cast<uint32_t>(i), &hit)) {
      SelectFoundText(&hit, true, false);
      return true;
    }
    // At the first knot, the walk wraps to lim - 1, unless it began there.
    if (i == first) {
      if (!wrap || lim - 1 == s0) return fail();
      i = lim - 1;
    } else {
      --i;
    }
    if (i == s0) return fail();
  }
  return fail();
}

// ---- Property runs ----

bool PropertiesMatch(QuintorDoc* doc, uint32_t cp, uint32_t* limitOut) {
  // *limitOut gets the end of the run at cp, at least cp + 1, so callers always move forward.
  DocRange r;
  Props p;
  if (g_findType == kFindParaProps) {
    FetchParaProps(doc, CurrentPane(doc), cp, &r, &p);
    if (limitOut) *limitOut = std::max(r.cpLim, cp + 1);
    return p.kind == kParaPropsKind && g_findProps.kind == kParaPropsKind && p.para == g_findProps.para;
  }
  FetchCharProps(doc, cp, &r, &p);
  if (limitOut) *limitOut = std::max(r.cpLim, cp + 1);
  if (p.kind != kCharPropsKind) return false;
  // A style find compares only the character style.
  if (g_findType == kFindStyle) return p.ch.style == g_findProps.ch.style;
  return g_findType == kFindCharProps && g_findProps.kind == kCharPropsKind && p.ch == g_findProps.ch;
}

// Scans from the visible start of the scan range for the first matching run, with one wrap pass
// through the pane range, then extends the hit over the adjacent matching runs. setOnly sets the
// pane selection fields without selecting, and only when there is a window.
bool FindProperties(QuintorDoc* doc, bool fromStart, const uint8_t* stop, bool setOnly) {
  if (!doc) return false;
  DocRange range;
  GetScanRange(doc, fromStart, &range);
  range.cpFirst = VisibleCpCore(doc, nullptr, range.cpFirst, true, false);
  const uint32_t start = range.cpFirst;
  if (stop && *stop) return false;
  uint32_t cp = start;
  bool wrapped = false;
  uint32_t hitFirst = 0, limit = 0;
  for (;;) {
    // At the range end, the walk wraps once to the pane start when the wrap option is set.
    if (cp >= range.cpLim) {
      if (!(g_findOptions & kFindWrap) || wrapped) return false;
      GetPaneRange(doc, CurrentPane(doc), &range);
      cp = range.cpFirst;
      wrapped = true;
    }
    // After the wrap, reaching the first start ends the search, so no cp is tried twice.
    if (wrapped && cp >= start) return false;
    if (PropertiesMatch(doc, cp, &limit)) {
      hitFirst = cp;
      break;
    }
    // Jumps to the end of the current run.
    cp = limit;
    if (stop && *stop) return false;
  }
  uint32_t hitLim = std::min(limit, range.cpLim);
  while (hitLim < range.cpLim && PropertiesMatch(doc, hitLim, &limit)) hitLim = std::min(limit, range.cpLim);
  // A paragraph find widens the hit to the paragraphs holding its first and last cps.
  if (g_findType == kFindParaProps) {
    DocRange first, last;
    FetchParaProps(doc, CurrentPane(doc), hitFirst, &first, nullptr);
    FetchParaProps(doc, CurrentPane(doc), hitLim > 0 ? hitLim - 1 : 0, &last, nullptr);
    hitFirst = first.cpFirst;
    hitLim = std::max(hitLim, last.cpLim);
  }
  if (!setOnly) {
    SelectCpsCore(doc, hitFirst, hitLim, true, false);
  } else if (doc->window) {
    Pane* pane = CurrentPane(doc);
    pane->selStart = hitFirst;
    pane->selEnd = hitLim;
  }
  return true;
}

// ---- Hits ----

void SelectFoundText(const DocRange* range, bool select, bool quiet) {
  (void)quiet;
  // The quiet flag is not used; when select is false nothing happens.
  if (!range || !range->doc || !select) return;
  QuintorDoc* doc = range->doc;
  // A help document posts kHelpFound to its window with the range as start and length, [40, 45) as
  // [40, 5], instead of selecting. With no window, nothing happens.
  if (doc->kind == kHelpDoc) {
    if (!doc->window) return;
    QVariantMap info;
    info.insert(QStringLiteral("range"),
                QVariantList{QVariant::fromValue(range->cpFirst), QVariant::fromValue(range->cpLim - range->cpFirst)});
    NotificationCenter::defaultCenter().post(QNNotification::kHelpFound, doc->window, info);
    return;
  }
  SelectCpsCore(doc, range->cpFirst, range->cpLim, true, false);
}

void InvalidateFindResults(QuintorDoc* doc) {
  // Each stored hit, a cp with a length, is redrawn clipped to cpMac, and then the list is
  // emptied.
  if (!doc || !doc->findHits || doc->findHits->count() == 0) return;
  KXArrayCP* hits = doc->findHits.get();
  // Walks from the last hit down; the i-- > 0 form stops at 0 without unsigned wrap.
  for (quint64 i = hits->count(); i-- > 0;) {
    uint32_t length = 0;
    const auto cp = static_cast<uint32_t>(hits->cpGetEntry(&length, i));
    DocRange r{doc, cp, std::min(doc->cpMac, cp + length)};
    InvalText(&r, false);
  }
  hits->setCount(0, static_cast<qint32>(doc->cpMac));
}

// ---- Caret codes ----

void TranslateCodes(QString* s, bool knotCodes) {
  // Replaces caret codes in place; a string shorter than two units is left as it is.
  if (!s || s->size() < 2) return;
  // Object codes are kept only when the whole string is one code, so "^g" becomes a single picture
  // code, while in "a^gb" the pair is removed, giving "ab".
  const bool knotMode = knotCodes && s->size() == 2;
  qsizetype i = 0;
  // The loop runs while a caret could still have a code after it.
  while (s->size() - i >= 2) {
    if ((*s)[i] != QLatin1Char('^')) {
      ++i;
      continue;
    }
    const char16_t code = (*s)[i + 1].unicode();
    char16_t out = 0;
    bool knot = false;
    switch (code) {
      case u't':
        out = u'\t';
        break;
      case u'p':
        out = u'\n';
        break;
      case u'm':
        out = 0x000B;
        break;
      case u'n':
        out = 0x000C;
        break;
      case u'l':
        out = 0x2028;
        break;
      case u'-':
        out = 0x00AD;
        break;
      case u'^':
        out = u'^';
        break;
      case u'g':
        out = kFindPictureCode, knot = true;
        break;
      case u'c':
        out = kFindCheckboxCode, knot = true;
        break;
      case u'd':
        out = kFindDividerCode, knot = true;
        break;
      case u'>':
        out = kFindLinkCode, knot = true;
        break;
      default:
        ++i;  // a caret before any other character stays
        continue;
    }
    if (knot && !knotMode) {
      s->remove(i, 2);  // the pair goes; the same position is looked at again
      continue;
    }
    // The replaced unit is not looked at again, so "^^t" becomes "^t" and not a tab.
    s->replace(i, 2, QChar(out));
    ++i;
  }
}
