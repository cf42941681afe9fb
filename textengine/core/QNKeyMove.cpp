// Keyboard movement in a draft pane. Every loop that walks positions is bounded: positions that
// answer each other (a visible cp that leads back to where the walk started) end the walk at
// the last settled place instead of spinning.

#include "QNKeyMove.h"

#include "QNDraft.h"
#include "QNFind.h"
#include "QNHitTest.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QNPaneView.h"
#include "QNProps.h"
#include "QNSelection.h"
#include "QNTableNav.h"
#include "QNWordScan.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"
#include "KXCharacterClasses.h"

#include <QRectF>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// Walks give up after this many steps; each step moves at least a unit or a line, so a real
// walk ends far sooner and a longer one is a cycle.
constexpr int kKmWalkLimit = 100000;

struct KmContext {
  QuintorDoc* doc;
  Pane* pane;
  DocRange range;
  uint32_t last;  // the last caret position of the pane range
};

bool KmSetup(QuintorDoc* doc, KmContext* k) {
  if (!doc) return false;
  k->doc = doc;
  k->pane = CurrentPane(doc);
  if (!k->pane) return false;
  GetPaneRange(doc, k->pane, &k->range);
  if (k->range.cpLim <= k->range.cpFirst) return false;
  const uint32_t kind = k->pane->kind;
  const uint32_t back = (kind == 0 || kind == 1 || kind == 4) ? 1 : 2;
  k->last = k->range.cpLim >= k->range.cpFirst + back ? k->range.cpLim - back : k->range.cpFirst;
  return true;
}

// The character boundary next to cp, one whole character (a surrogate pair, a letter with all
// its combining marks, however many) forward or backward, as the line layout and the hit test
// keep them: a caret never stands inside one, and a selection never cuts one. The text around cp
// is read, and read further while the boundary found is only where the reading stopped; a
// boundary the scan cannot see gives a single unit.
constexpr uint32_t kKmClusterReach = 32;
uint32_t KmClusterStep(const KmContext& k, uint32_t cp, bool forward) {
  const uint32_t unit = forward ? cp + 1 : (cp > 0 ? cp - 1 : 0);
  if (cp < k.range.cpFirst || cp > k.range.cpLim) return unit;
  const uint32_t whole = k.range.cpLim - k.range.cpFirst;
  for (uint32_t reach = kKmClusterReach;; reach = reach > whole / 2 ? whole : reach * 2) {
    const uint32_t lo = cp - k.range.cpFirst > reach ? cp - reach : k.range.cpFirst;
    const uint32_t hi = k.range.cpLim - cp > reach ? cp + reach : k.range.cpLim;
    if (hi <= lo) return unit;
    const QString text = RawTextString(k.doc, lo, hi);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(int(cp - lo));
    const qsizetype at = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    if (at < 0 || (forward && lo + uint32_t(at) <= cp) || (!forward && lo + uint32_t(at) >= cp)) return unit;
    const uint32_t boundary = lo + uint32_t(at);
    const bool cut = forward ? boundary == hi && hi < k.range.cpLim : boundary == lo && lo > k.range.cpFirst;
    if (!cut || reach >= whole) return boundary;
  }
}

uint32_t KmFirstVisible(const KmContext& k) { return VisibleCpCore(k.doc, k.pane, k.range.cpFirst, true, true); }

void KmScrollTo(const KmContext& k, uint32_t cp) {
  CpLocator loc;
  loc.doc = k.doc;
  loc.pane = k.pane;
  loc.cp = cp;
  IsLocationVisible(&loc, nullptr, true);
}

// A caret at cp; the goal x survives so that vertical moves keep their column. Scrolled to, the
// caret is shown there at once: a person sees where the key put it without waiting for a blink
// (and a caret that never blinks would otherwise not show at all). A move that scrolls its own
// way shows the caret itself once the view has followed.
void KmCaret(const KmContext& k, uint32_t cp, bool atEnd, bool scroll) {
  const float goal = k.pane->goalX;
  SelectCpsCore(k.doc, cp, cp, false, atEnd);
  k.pane->caretAtLineEnd = atEnd ? 1 : 0;
  k.pane->lastMove = kLastMoveNone;
  if (scroll) {
    KmScrollTo(k, cp);
    TurnOnSel(k.doc);
  }
  k.pane->goalX = goal;
}

// After a vertical move the view shows the caret, moving no further than that takes: a line cut
// off at the view's bottom (or a first line shown from part-way down) comes whole into view, a
// line taller than the view shows its part that holds the caret, and a line reached through a
// table past the lines in view is scrolled into view.
void KmShowCaretLine(const KmContext& k, uint32_t cp) {
  CpLocator loc;
  loc.doc = k.doc;
  loc.pane = k.pane;
  loc.cp = cp;
  QRectF line;
  const bool shown = IsLocationVisible(&loc, &line, false);
  QNPaneView* view = PaneViewOf(k.pane);
  const QRectF visible = view ? view->paneVisibleRect() : QRectF();
  if (!shown || loc.lineIndex == kQNNone || visible.bottom() < line.height()) {
    IsLocationVisible(&loc, nullptr, true);
    return;
  }
  const auto lineCp = static_cast<uint32_t>(k.pane->lineTable->cpAtIndex(loc.lineIndex));
  if (line.bottom() > visible.bottom())
    ScrollDraftDownToLine(k.doc, k.pane, lineCp);
  else if (loc.lineIndex == 0 && k.pane->firstLineOffset != 0)
    ShowDraftLineFrom(k.doc, k.pane, lineCp, 0);
}

// Moves one edge of the selection to cp: the end when moveEnd, else the start; an edge that
// crosses the other swaps roles.
void KmExtend(const KmContext& k, uint32_t cp, bool moveEnd, uint32_t key) {
  Pane* pane = k.pane;
  cp = std::min(cp, RangeSelectionLimit(k.doc, k.range.cpLim));
  uint32_t start = pane->selStart, end = pane->selEnd;
  const uint32_t old = moveEnd ? end : start;
  if (moveEnd) {
    if (cp < start) {
      end = start;
      start = cp;
    } else {
      end = cp;
    }
  } else {
    if (cp > end) {
      start = end;
      end = cp;
    } else {
      start = cp;
    }
  }
  if (start == pane->selStart && end == pane->selEnd) return;
  if (pane->selStart == pane->selEnd) TurnOffSel(k.doc);
  const uint8_t lastMove = pane->lastMove;
  const bool endMoved = end != pane->selEnd;
  const bool startMoved = start != pane->selStart;
  pane->selStart = start;
  pane->selEnd = end;
  pane->selectionShown = end > start;
  MarkCps(k.doc, pane, std::min(old, cp), std::max(old, cp) + 1);
  if (start == end) {
    pane->lastMove = kLastMoveNone;
  } else if (lastMove == 0 && endMoved && !startMoved) {
    pane->lastMove = 1;
  } else if (lastMove == 1 && startMoved && !endMoved) {
    pane->lastMove = 0;
  } else if (key == kKeyDown || key == kKeyRight || key == kKeyEnd || key == kKeyPageDown) {
    // A page key moves an edge like the arrow of its direction, and that edge is the one kept
    // in view: a selection grown by pages never runs off the screen.
    pane->lastMove = 1;
  } else if (key == kKeyLeft || key == kKeyUp || key == kKeyHome || key == kKeyPageUp) {
    pane->lastMove = 0;
  }
  uint32_t edge = pane->lastMove == 1 ? pane->selEnd : pane->selStart;
  if (pane->lastMove == 1 && edge > k.range.cpFirst) edge -= 1;
  KmScrollTo(k, edge);
}

bool KmIsParaEnd(QuintorDoc* doc, Pane* pane, uint32_t cp) {
  if (!IsParaEndUnit(DocumentUnitAt(doc, cp))) return false;
  DocRange para;
  FetchParaProps(doc, pane, cp, &para, nullptr);
  return para.cpLim == cp + 1;
}

bool KmIsWordStart(QuintorDoc* doc, uint32_t cp) {
  const char16_t u = DocumentUnitAt(doc, cp);
  const int t = TypeOfChar(u);
  if (t >= 1 && t <= 3) return true;
  if (u == kQNKink0 || u == kQNKink1) {
    KnotInfo info;
    FetchKnot(doc, cp, &info, 0);
    if (info.index != kQNNone && info.cpFirst == cp) {
      const uint32_t type = info.entry.type;
      return type == kKnotLink || type == kKnotPicture || type == kKnotTag || type == kKnotVariable;
    }
  }
  return false;
}

// The range of a bookmark or tag knot around cp (strictly inside it), if any.
bool KmInsideMarkerKnot(QuintorDoc* doc, uint32_t cp, DocRange* r) {
  return (CpIsWithinKnot(doc, cp, kKnotBookmark, r) || CpIsWithinKnot(doc, cp, kKnotTag, r)) && cp > r->cpFirst &&
         cp < r->cpLim;
}

uint32_t SafeMoveCore(const KmContext& k, uint32_t cp, uint32_t limit, uint32_t flags);

}  // namespace

uint32_t SafeMoveCp(QuintorDoc* doc, uint32_t cp, uint32_t limit, uint32_t flags) {
  KmContext k;
  if (!KmSetup(doc, &k)) return cp;
  // Nothing before the range's first shown place is a caret position, whichever way the walk
  // went.
  return std::max(SafeMoveCore(k, cp, limit, flags), KmFirstVisible(k));
}

namespace {

uint32_t SafeMoveCore(const KmContext& k, uint32_t cp, uint32_t limit, uint32_t flags) {
  QuintorDoc* doc = k.doc;
  bool backward = flags & kSafeBackward;
  cp = std::clamp(cp, k.range.cpFirst, (flags & kSafeSelectionEnd) && !backward ? k.range.cpLim : k.last);
  uint32_t previous = kQNNone, beforePrevious = kQNNone;
  for (int step = 0; step < kKmWalkLimit; ++step) {
    uint32_t c = cp;
    if (!(flags & kSafeKeepParaEnds) && KmIsParaEnd(doc, k.pane, c)) {
      if (!backward && c < k.last) {
        c += 1;
      } else if (backward && c > k.range.cpFirst) {
        DocRange para;
        FetchParaProps(doc, k.pane, c, &para, nullptr);
        const bool empty = para.cpFirst == c;
        if (!empty) c -= 1;
      }
    }
    if ((flags & kSafeSelectionEnd) && !backward) {
      if (doc->readOnly && c == doc->cpEndMain && c > k.range.cpFirst) return c - 1;
      DocRange marker;
      if (KmInsideMarkerKnot(doc, c, &marker)) return std::min(marker.cpLim, k.range.cpLim);
      if (c <= k.range.cpFirst || VisibleCpCore(doc, k.pane, c - 1, true, false) == c - 1) return c;
    }
    uint32_t v = std::min(VisibleCpCore(doc, k.pane, c, !backward, true), k.last);
    DocRange marker;
    if (KmInsideMarkerKnot(doc, v, &marker)) v = backward ? marker.cpFirst : std::min(marker.cpLim, k.last);
    if (backward && limit != kQNNone) {
      DocRange list;
      if (CpIsWithinKnot(doc, v, kKnotList, &list) && list.cpFirst == v) {
        const uint32_t first = VisibleCpCore(doc, k.pane, v, true, true);
        if (first < limit) v = first;
      }
    }
    if (v == cp) return cp;
    // Two positions that lead to each other never settle: keep the one reached first.
    if (v == previous || v == beforePrevious) return cp;
    if (v < cp) backward = true;
    beforePrevious = previous;
    previous = cp;
    cp = v;
  }
  return cp;
}

}  // namespace

uint32_t StartOfRealText(QuintorDoc* doc, uint32_t cp, uint32_t low) {
  KmContext k;
  if (!KmSetup(doc, &k)) return cp;
  for (int step = 0; step < kKmWalkLimit; ++step) {
    const uint32_t s = StartOfWord(cp, k.range.cpFirst, k.range.cpLim, FetchDocWordChar, doc);
    if (s <= low) return low;
    if (KmIsWordStart(doc, s)) return s;
    cp = s - 1;
  }
  return low;
}

uint32_t EndOfRealText(QuintorDoc* doc, uint32_t cp, uint32_t high) {
  KmContext k;
  if (!KmSetup(doc, &k)) return cp;
  const uint32_t given = cp;
  for (int step = 0; step < kKmWalkLimit && cp < high; ++step) {
    uint32_t s = StartOfWord(cp, k.range.cpFirst, k.range.cpLim, FetchDocWordChar, doc);
    if (s < cp) s = cp;
    const uint32_t end = WordLimit(doc, k.pane, s, false);
    if (end > given && KmIsWordStart(doc, s)) return std::min(end, high);
    const uint32_t next = WordLimit(doc, k.pane, s, true);
    // A scanner that does not advance would hold the walk in place: step a unit instead.
    cp = next > cp ? next : cp + 1;
  }
  return std::min(cp, high);
}

namespace {

// The line of the probe cp, scrolled into view; the locator then holds its index. Within a line
// taller than the view the move needs only the line: it shows the caret where it ends.
bool KmLocateLine(const KmContext& k, uint32_t probe, CpLocator* loc) {
  loc->doc = k.doc;
  loc->pane = k.pane;
  loc->cp = probe;
  loc->lineIndex = kQNNone;
  loc->columnFirst = loc->columnLast = kQNNone;
  loc->atEnd = 0;
  if (!IsLocationLineVisible(loc, nullptr, true)) return false;
  IsLocationVisible(loc, nullptr, false);
  return loc->lineIndex != kQNNone;
}

float KmCaretX(CpLocator* loc, uint32_t cp) {
  CpLocator l = *loc;
  l.cp = cp;
  QRectF rect;
  XAndWidthForCp(&l, cp, &rect);
  // Relative to the line, as the hit test on a line takes it.
  return float(rect.x());
}

void KmMoveEnd(const KmContext& k, uint32_t modifiers) {
  InvalidateFindResults(k.doc);
  if (k.pane->firstLineOffset != 0) {
    k.pane->firstLineOffset = 0;
    TrashDraft(k.doc, k.pane, false);
  }
  if (!(modifiers & kModShift)) {
    KmCaret(k, k.last, false, true);
    return;
  }
  KmExtend(k, SafeMoveCp(k.doc, k.range.cpLim, kQNNone, kSafeKeepParaEnds | kSafeSelectionEnd), true, kKeyEnd);
  k.pane->lastMove = k.pane->selEnd > k.pane->selStart ? 1 : kLastMoveNone;
}

void KmMoveHome(const KmContext& k, uint32_t modifiers) {
  InvalidateFindResults(k.doc);
  if (k.pane->firstLineOffset != 0) {
    k.pane->firstLineOffset = 0;
    TrashDraft(k.doc, k.pane, false);
  }
  const uint32_t first = KmFirstVisible(k);
  if (!(modifiers & kModShift)) {
    KmCaret(k, first, false, true);
    return;
  }
  KmExtend(k, SafeMoveCp(k.doc, k.range.cpFirst, kQNNone, kSafeBackward | kSafeKeepParaEnds), false, kKeyHome);
  k.pane->lastMove = k.pane->selEnd > k.pane->selStart ? 0 : kLastMoveNone;
}

void KmVertical(const KmContext& k, uint32_t key, uint32_t modifiers, bool noTables) {
  Pane* pane = k.pane;
  const bool down = key == kKeyDown;
  const bool shift = modifiers & kModShift;
  InvalidateFindResults(k.doc);
  const bool caret = pane->selStart == pane->selEnd;
  uint32_t probe;
  if (down)
    probe = caret ? (pane->caretAtLineEnd && pane->selStart > k.range.cpFirst ? pane->selStart - 1 : pane->selStart)
                  : pane->selEnd - 1;
  else
    probe = caret && pane->caretAtLineEnd && pane->selStart > k.range.cpFirst ? pane->selStart - 1 : pane->selStart;
  CpLocator loc;
  if (!KmLocateLine(k, probe, &loc)) return;
  const uint32_t edge = down ? pane->selEnd : pane->selStart;
  uint32_t target = kQNNone;
  uint8_t atEnd = 0;
  if (modifiers & kModCommand) {
    if (down) {
      uint32_t c = loc.cp;
      for (int step = 0; step < kKmWalkLimit && c < k.range.cpLim; ++step) {
        DocRange para;
        FetchParaProps(k.doc, pane, c, &para, nullptr);
        if (para.cpLim <= c) break;
        c = para.cpLim;
        if (c > edge) break;
      }
      target = std::min(c, k.last);
    } else {
      DocRange para;
      FetchParaProps(k.doc, pane, edge, &para, nullptr);
      target = para.cpFirst;
      if (target >= edge && edge > k.range.cpFirst) {
        FetchParaProps(k.doc, pane, edge - 1, &para, nullptr);
        target = para.cpFirst;
      }
      target = std::max(target, k.range.cpFirst);
    }
  } else {
    const float x = KmCaretX(&loc, caret ? pane->selStart : probe);
    KXArrayCP* table = pane->lineTable.get();
    if (!table) return;
    DocRange tableRange;
    if (!noTables && CpIsWithinKnot(k.doc, loc.cp, kKnotTable, &tableRange)) {
      CpLocator t = loc;
      target = FindUpOrDownInTable(&t, &tableRange, key, modifiers, x);
      if (target == kQNNone) return;
      atEnd = t.atEnd;
    }
    uint32_t index = loc.lineIndex;
    const bool acceptEqual = !shift && !caret;
    for (int step = 0; step < kKmWalkLimit && target == kQNNone; ++step) {
      if (down) {
        if (index + 1 < table->count()) {
          ++index;
        } else {
          // The laid-out lines end here: past the last line of the range the caret goes to its
          // last place. Otherwise the view scrolls down as far as it takes to show the next line,
          // whatever the height of the line it leaves (a line scroll would only move inside a
          // line taller than the view, and the next line would never come).
          const auto next = static_cast<uint32_t>(table->maxCp());
          if (next >= k.range.cpLim) {
            target = k.last;
            break;
          }
          if (!ScrollDraftDownToLine(k.doc, pane, next)) return;
          table = pane->lineTable.get();
          if (!table) return;
          qint32 at = 0;
          const quint64 i = table->indexOfCp(static_cast<qint32>(next), &at);
          if (i >= table->count() || static_cast<uint32_t>(at) != next) return;
          index = static_cast<uint32_t>(i);
        }
      } else {
        if (index > 0) {
          --index;
        } else {
          const uint32_t firstCp = static_cast<uint32_t>(table->cpAtIndex(0));
          if (firstCp <= k.range.cpFirst || firstCp <= KmFirstVisible(k)) {
            target = firstCp;
            break;
          }
          // A tall first line shown from part-way down (as a line scroll up onto it leaves it): a
          // line scroll would only move inside that line and never bring the one above it, so the
          // caret would stay. It is leaving the line, so the line is shown from its top first.
          if (pane->firstLineOffset != 0) TrashDraft(k.doc, pane, false);
          if (QNPaneView* view = PaneViewOf(pane)) view->paneAutoScroll(3, true);
          CalculateLines(k.doc, pane, nullptr);
          table = pane->lineTable.get();
          if (!table || !table->count() || static_cast<uint32_t>(table->cpAtIndex(0)) >= firstCp) {
            target = firstCp;
            break;
          }
          index = 0;
        }
      }
      CpLocator l = loc;
      l.lineIndex = index;
      l.atEnd = 0;
      const uint32_t cp = CpFromLineX(&l, table, false, x, down ? 0.0f : 2147483648.0f);
      if (cp == kQNNone) continue;
      if (down ? (cp > edge || (acceptEqual && cp == edge)) : (cp < edge || (acceptEqual && cp == edge))) {
        target = cp;
        atEnd = l.atEnd;
      } else if (!down) {
        continue;
      }
    }
  }
  if (target == kQNNone) return;
  if (!shift) {
    target = SafeMoveCp(k.doc, target, kQNNone, down ? kSafeKeepParaEnds : (kSafeBackward | kSafeKeepParaEnds));
    KmCaret(k, target, atEnd, false);
    KmShowCaretLine(k, atEnd && target > k.range.cpFirst ? target - 1 : target);
    TurnOnSel(k.doc);
    return;
  }
  if (down) {
    if (pane->granularity == kGrainWord) {
      const uint32_t w = WordLimit(k.doc, pane, std::max(target > 0 ? target - 1 : 0, pane->selStart), true);
      target = w < target ? WordLimit(k.doc, pane, target, true) : w;
    }
    KmExtend(k, SafeMoveCp(k.doc, target, kQNNone, kSafeKeepParaEnds | kSafeSelectionEnd), true, key);
  } else {
    if (pane->granularity == kGrainWord) {
      target = StartOfWord(target, k.range.cpFirst, k.range.cpLim, FetchDocWordChar, k.doc);
      target = SafeMoveCp(k.doc, target, kQNNone, kSafeBackward | kSafeKeepParaEnds);
      target = StartOfWord(target, k.range.cpFirst, k.range.cpLim, FetchDocWordChar, k.doc);
    }
    KmExtend(k, SafeMoveCp(k.doc, target, kQNNone, kSafeBackward | kSafeKeepParaEnds), false, key);
  }
}

void KmLeft(const KmContext& k, uint32_t modifiers, bool noTables) {
  Pane* pane = k.pane;
  const uint32_t first = KmFirstVisible(k);
  const bool shift = modifiers & kModShift;
  InvalidateFindResults(k.doc);
  if (!(modifiers & (kModShift | kModOption | kModControl))) {
    uint32_t cp;
    if (pane->selStart == pane->selEnd) {
      if (pane->selStart <= first) return;
      cp = std::max(KmClusterStep(k, pane->selStart, false), first);
    } else if (pane->granularity == kGrainTableColumns) {
      CollapseColumnSelection(k.doc, true);
      return;
    } else {
      KmCaret(k, pane->selStart, false, true);
      return;
    }
    if (modifiers & kModCommand) {
      cp = StartOfRealText(k.doc, cp, first);
      cp = SafeMoveCp(k.doc, cp, kQNNone, kSafeBackward);
      cp = StartOfRealText(k.doc, cp, first);
    }
    KmCaret(k, SafeMoveCp(k.doc, cp, kQNNone, kSafeBackward | kSafeKeepParaEnds), false, true);
    return;
  }
  uint32_t target = kQNNone;
  if (modifiers & kModControl) {
    if (pane->selStart <= k.range.cpFirst) return;
    target = SentenceStart(k.doc, pane->selStart);
    if (target >= pane->selStart) target = SentenceStart(k.doc, pane->selStart - 1);
    pane->granularity = kGrainSentence;
  } else if (modifiers & kModOption) {
    if (pane->selStart <= k.range.cpFirst) return;
    DocRange t;
    const uint32_t start = pane->selStart;
    if (!noTables && CpIsWithinKnot(k.doc, start - 1, kKnotTable, &t) && t.cpFirst + 2 < start) {
      uint32_t lineFirst = kQNNone;
      target = LineEdgeInTable(k.doc, pane, start, &t, &lineFirst, 0);
      if (target == start && start > t.cpFirst + 3) target = LineEdgeInTable(k.doc, pane, start - 1, &t, &lineFirst, 0);
    } else if (!noTables && CpIsWithinKnot(k.doc, start - 1, kKnotTable, &t)) {
      target = t.cpFirst > k.range.cpFirst ? DraftLineStart(k.doc, pane, t.cpFirst - 1, 0) : t.cpFirst;
    } else {
      target = DraftLineStart(k.doc, pane, start, 0);
      if (target == start) target = DraftLineStart(k.doc, pane, start - 1, 0);
    }
    if (target == kQNNone) return;
  } else {
    if ((modifiers & kModCommand) && pane->granularity != kGrainWord) {
      const uint32_t start = StartOfRealText(k.doc, pane->selStart, first);
      uint32_t end = WordLimit(k.doc, pane, std::max(pane->selEnd > 0 ? pane->selEnd - 1 : 0, first), true);
      if (end < pane->selEnd) end = WordLimit(k.doc, pane, pane->selEnd, true);
      pane->granularity = kGrainWord;
      if (start != pane->selStart || end != pane->selEnd) {
        SelectCpsCore(k.doc, start, end, true, false);
        pane->granularity = kGrainWord;
        return;
      }
    }
    if (pane->selStart <= first) return;
    uint32_t cp = std::max(KmClusterStep(k, pane->selStart, false), first);
    if (pane->granularity == kGrainWord) cp = StartOfRealText(k.doc, cp, first);
    if (pane->granularity == kGrainSentence) cp = SentenceStart(k.doc, cp);
    pane->caretAtLineEnd = 0;
    const uint32_t grain = pane->granularity;
    KmExtend(k, SafeMoveCp(k.doc, cp, kQNNone, kSafeBackward | kSafeKeepParaEnds), false, kKeyLeft);
    pane->granularity = grain;
    return;
  }
  if (!shift) {
    const uint32_t grain = pane->granularity;
    KmCaret(k, SafeMoveCp(k.doc, target, pane->selStart, kSafeBackward | kSafeKeepParaEnds), false, true);
    pane->granularity = grain;
  } else {
    KmExtend(k, SafeMoveCp(k.doc, target, kQNNone, kSafeBackward | kSafeKeepParaEnds), false, kKeyLeft);
  }
}

void KmRight(const KmContext& k, uint32_t modifiers, bool noTables) {
  Pane* pane = k.pane;
  const bool shift = modifiers & kModShift;
  InvalidateFindResults(k.doc);
  if (!(modifiers & (kModShift | kModOption | kModControl))) {
    uint32_t cp;
    if (pane->selEnd < k.last) {
      if (pane->selStart == pane->selEnd) {
        cp = std::min(KmClusterStep(k, pane->selEnd, true), k.last);
      } else if (pane->granularity == kGrainTableColumns) {
        CollapseColumnSelection(k.doc, false);
        return;
      } else {
        KmCaret(k, pane->selEnd, false, true);
        return;
      }
    } else {
      if (pane->selStart == pane->selEnd) return;
      KmCaret(k, k.last, false, true);
      return;
    }
    if (modifiers & kModCommand) cp = EndOfRealText(k.doc, pane->selEnd, k.last);
    KmCaret(k, SafeMoveCp(k.doc, cp, kQNNone, kSafeKeepParaEnds), false, true);
    return;
  }
  uint32_t target = kQNNone;
  bool option = false;
  if (modifiers & kModControl) {
    target = SentenceLimit(k.doc, pane->selEnd);
    pane->granularity = kGrainSentence;
  } else if (modifiers & kModOption) {
    option = true;
    const uint32_t mode = shift ? 1 : 2;
    DocRange t;
    const uint32_t end = pane->selEnd;
    if (!noTables && CpIsWithinKnot(k.doc, end + 1, kKnotTable, &t) && end + 3 < t.cpLim) {
      uint32_t lineLim = kQNNone;
      target = LineEdgeInTable(k.doc, pane, end, &t, &lineLim, mode);
      if (target == end && end + 4 < t.cpLim) target = LineEdgeInTable(k.doc, pane, end + 1, &t, &lineLim, mode);
    } else if (!noTables && CpIsWithinKnot(k.doc, end + 1, kKnotTable, &t) && t.cpLim < k.range.cpLim) {
      target = DraftLineStart(k.doc, pane, t.cpLim, mode);
    } else {
      target = DraftLineStart(k.doc, pane, end, mode);
      if (target == end && end < k.last) target = DraftLineStart(k.doc, pane, end + 1, mode);
    }
    if (target == kQNNone) return;
  } else {
    if ((modifiers & kModCommand) && pane->granularity != kGrainWord) {
      const uint32_t start = StartOfWord(pane->selStart, k.range.cpFirst, k.range.cpLim, FetchDocWordChar, k.doc);
      const uint32_t end = EndOfRealText(k.doc, pane->selEnd, k.last);
      pane->granularity = kGrainWord;
      if (start != pane->selStart || end != pane->selEnd) {
        SelectCpsCore(k.doc, start, end, true, false);
        pane->granularity = kGrainWord;
        pane->lastMove = 1;
        return;
      }
    }
    if (pane->selEnd > k.last) return;
    uint32_t cp;
    if (pane->granularity == kGrainWord) {
      cp = EndOfRealText(k.doc, pane->selEnd, k.last);
    } else if (pane->granularity == kGrainSentence) {
      cp = SentenceLimit(k.doc, pane->selEnd);
      if (cp == pane->selEnd && pane->selEnd < k.last) cp = SentenceLimit(k.doc, pane->selEnd + 1);
    } else {
      cp = KmClusterStep(k, pane->selEnd, true);
    }
    const uint32_t grain = pane->granularity;
    KmExtend(k, SafeMoveCp(k.doc, cp, kQNNone, kSafeKeepParaEnds | kSafeSelectionEnd), true, kKeyRight);
    pane->granularity = grain;
    return;
  }
  target = std::min(target, k.last);
  if (!shift) {
    const uint32_t grain = pane->granularity;
    target = SafeMoveCp(k.doc, target, kQNNone, option ? kSafeKeepParaEnds : 0);
    DocRange para;
    FetchParaProps(k.doc, pane, target, &para, nullptr);
    KmCaret(k, target, para.cpFirst != target, true);
    pane->granularity = grain;
  } else {
    KmExtend(k, SafeMoveCp(k.doc, target, kQNNone, kSafeSelectionEnd | (option ? kSafeKeepParaEnds : 0)), true,
             kKeyRight);
  }
}

void KmPage(const KmContext& k, uint32_t key, uint32_t modifiers) {
  Pane* pane = k.pane;
  QNPaneView* view = PaneViewOf(pane);
  if (!(modifiers & kModShift)) {
    k.doc->pageKeyHint = key == kKeyPageDown ? 2 : 1;
    if (view) view->paneAutoScroll(key == kKeyPageDown ? 4 : 5, true);
    return;
  }
  // Extending by a page is a move like any other: the last search's marks go.
  InvalidateFindResults(k.doc);
  KXArrayCP* table = pane->lineTable.get();
  if (!table || !table->count()) return;
  if (key == kKeyPageDown) {
    // Nothing lies past the end of the text: a press there leaves the view where it is.
    if (pane->selEnd >= k.last) return;
    const uint32_t flags = kSafeKeepParaEnds | kSafeSelectionEnd;
    const uint32_t shownFirst = pane->firstCp;
    const float shownOffset = pane->firstLineOffset;
    uint32_t end = SafeMoveCp(k.doc, static_cast<uint32_t>(table->maxCp()), kQNNone, flags);
    // Scrolling that brings no new lines in would repeat forever: stop when the line table's
    // reach stops growing.
    uint32_t reach = static_cast<uint32_t>(table->maxCp());
    for (int step = 0; step < 64 && end <= pane->selEnd && end < k.range.cpLim; ++step) {
      if (end == pane->selEnd && view)
        view->paneAutoScroll(4, true);
      else
        ScrollVertDraft(k.doc, pane, pane->selEnd, 2);
      CalculateLines(k.doc, pane, nullptr);
      table = pane->lineTable.get();
      if (!table) return;
      const uint32_t now = static_cast<uint32_t>(table->maxCp());
      end = SafeMoveCp(k.doc, now, kQNNone, flags);
      if (now <= reach) break;
      reach = now;
    }
    if (end == pane->selEnd) {
      // A press that extends nothing leaves the view as it was.
      if (pane->firstCp != shownFirst || pane->firstLineOffset != shownOffset) {
        ScrollVertDraft(k.doc, pane, shownFirst, kScrollToCp);
        pane->firstLineOffset = shownOffset;
        CalculateLines(k.doc, pane, nullptr);
      }
      return;
    }
    KmExtend(k, end, true, key);
  } else {
    const uint32_t start =
        SafeMoveCp(k.doc, static_cast<uint32_t>(table->cpAtIndex(0)), kQNNone, kSafeBackward | kSafeKeepParaEnds);
    if (start == pane->selStart) return;
    if (view) view->paneAutoScroll(5, true);
    KmExtend(k, start, false, key);
  }
}

}  // namespace

void SelectKeyDraft(QuintorDoc* doc, uint32_t key, uint32_t modifiers, bool noTables) {
  if (key > kKeyHome) return;
  KmContext k;
  if (!KmSetup(doc, &k)) return;
  Pane* pane = k.pane;
  // A selection left outside the range by an edit is brought back before it moves.
  pane->selStart = std::clamp(pane->selStart, k.range.cpFirst, k.range.cpLim);
  pane->selEnd = std::clamp(pane->selEnd, pane->selStart, k.range.cpLim);
  switch (key) {
    case kKeyDown:
    case kKeyUp:
      if (modifiers & kModOption) {
        if (key == kKeyDown)
          KmMoveEnd(k, modifiers);
        else
          KmMoveHome(k, modifiers);
        return;
      }
      KmVertical(k, key, modifiers, noTables);
      return;
    case kKeyLeft:
      KmLeft(k, modifiers, noTables);
      return;
    case kKeyRight:
      KmRight(k, modifiers, noTables);
      return;
    case kKeyPageDown:
    case kKeyPageUp:
      KmPage(k, key, modifiers);
      return;
    case kKeyEnd:
      KmMoveEnd(k, modifiers);
      return;
    case kKeyHome:
      KmMoveHome(k, modifiers);
      return;
    default:
      return;
  }
}
