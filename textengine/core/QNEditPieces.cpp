// Cutting an edit range into the pieces that may be edited without breaking knots, and the
// widening of ranges to whole units.

#include "QNEdit.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QNRuns.h"
#include "QNWordScan.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"

#include <algorithm>

namespace {

// Types whose kink at the start of a part needs the paragraph mark before it.
bool PieceNeedsMarkAtStart(uint32_t type) {
  // Only these seven types answer YES here. Notes are added by ProtectParaMark itself, for last
  // parts and for one-part notes.
  switch (type) {
    case kKnotChapter:
    case kKnotDivider:
    case kKnotList:
    case kKnotShort:
    case kKnotTable:
    case kKnotRow:
    case kKnotToc:
      return true;
    default:
      return false;
  }
}

// Units at or below kQNKink1 never count as a real mark, whatever IsParaEndUnit says of them.
bool PieceIsRealMark(char16_t u) { return u > kQNKink1 && IsParaEndUnit(u); }

// With no pane the kind is taken as 1, so the callers' `<= 1` tests treat a missing pane like a
// kind-1 pane.
uint32_t PiecePaneKind(const Pane* pane) { return pane ? pane->kind : 1; }

// The body start of the chapter holding cp.
uint32_t PieceChapterBody(QuintorDoc* doc, uint32_t cp) {
  KXArrayCP* chapters = doc->chapterList.get();
  quint64 i = chapters->indexOfCp(static_cast<qint32>(cp));
  // An index that is not below the count means the chapter list had no entry for cp, and kQNNone
  // is answered.
  if (i >= chapters->count()) return kQNNone;
  // The cp of the chapter's entry goes to KnotLimitCp, and its answer is taken as the body start.
  return KnotLimitCp(doc, static_cast<uint32_t>(chapters->cpAtIndex(i)));
}

// Mode 3: the visible pieces.
bool PieceVisible(QuintorDoc* doc, DocRange* remaining, DocRange* piece, Pane* pane, const KnotInfo& k) {
  const uint32_t first = remaining->cpFirst;
  uint32_t advance;
  const uint32_t type = k.entry.type;
  // When hidden objects are shown, or for bookmarks, links and tags, the piece runs from first to
  // the nearer of the knot's end and remaining's end. The walk resumes there.
  if ((pane && pane->showHiddenObjects) || type == kKnotBookmark || type == kKnotLink || type == kKnotTag) {
    piece->cpLim = std::min(k.cpLim, remaining->cpLim);
    advance = piece->cpLim;
  } else {
    DocRange s;
    // ShouldShowKnot fills s with a stretch. When the knot isn't shown, the piece is empty and the
    // walk jumps to the end of that stretch, capped at remaining's end.
    bool shown = ShouldShowKnot(&k, first, pane, &s);
    if (!shown) {
      piece->cpLim = first;
      advance = std::min(s.cpLim, remaining->cpLim);
    } else if (first == s.cpLim) {
      piece->cpLim = first;
      advance = std::min(first + 1, remaining->cpLim);
    } else {
      // Inside a shown stretch the piece stops at the nearest of the stretch end, the knot end,
      // remaining's end and the next knot cp after first, so no inner knot is taken in.
      uint32_t nextInside = NextKnotCp(doc, first + 1);
      piece->cpFirst = std::max(s.cpFirst, first);
      piece->cpLim = std::min({s.cpLim, k.cpLim, remaining->cpLim, nextInside == kQNNone ? s.cpLim : nextInside});
      // If the stretch starts beyond all those limits, the piece is clamped to empty rather than
      // inverted.
      if (piece->cpLim < piece->cpFirst) piece->cpLim = piece->cpFirst;
      advance = std::min(piece->cpLim, remaining->cpLim);
    }
  }
  // The walk always moves on, whatever a damaged knot table says.
  remaining->cpFirst = advance > first ? advance : first + 1;
  return true;
}

// The part of a knot that first lies in: the index of the kink that closes it (kinkCount when
// first is at the end kink).
uint32_t PieceClosingKink(const KnotInfo& k, uint32_t first) {
  // Example: kinks {10, 15, 20}. first 12 gives 1, first 10 gives 1 (a kink belongs to the part it
  // opens), and first 20 gives 3, the kink count.
  for (uint32_t j = 0; j < k.kinkCount; ++j)
    if (k.kinks[j] > first) return j;
  return k.kinkCount;
}

// A partial piece inside the part of K that holds first. NO when first stands on K's end kink
// (nothing of the knot can be taken from there).
bool PiecePartial(QuintorDoc* doc, DocRange* remaining, DocRange* piece, Pane* pane, const KnotInfo& k, uint32_t first,
                  uint32_t mode, const DocRange* source, uint32_t* nextFirst) {
  const uint32_t closing = PieceClosingKink(k, first);
  // first is on the last kink or past it: an empty piece at first, and the walk steps one unit.
  if (closing >= k.kinkCount) {
    *piece = DocRange{doc, first, first};
    *nextFirst = first + 1;
    return true;
  }
  const uint32_t p = k.kinks[closing];
  // The piece ends at the nearest of the closing kink p, remaining's end and the next knot after
  // first.
  uint32_t lim = std::min(remaining->cpLim, p);
  const uint32_t inner = NextKnotCp(doc, first + 1);
  if (inner != kQNNone) lim = std::min(lim, inner);
  // When first is the kink that opens this part, the kink itself is left out. Example: kinks {10,
  // 15, 20}, first 10, remaining to 30 gives the piece [11, 15).
  const bool opensPart = closing > 0 && k.kinks[closing - 1] == first;
  uint32_t start = first;
  if (opensPart && lim > first) start = first + 1;
  // The clamp keeps the piece from inverting. Next, the walk resumes at lim; when the piece ends
  // exactly on p and remaining goes past it, it resumes at p + 1 instead, so the kink is never
  // handed out as a piece.
  if (lim < start) lim = start;
  *piece = DocRange{doc, start, lim};
  *nextFirst = remaining->cpLim > p && lim == p ? p + 1 : lim;
  // Copy reads take the piece as it is. Every other mode may drop its last unit to keep a needed
  // paragraph mark. remaining is passed as null, so the first-part deletion rule always lowers.
  if (mode != kEditCopySource) ProtectParaMark(piece, nullptr, pane, &k, closing, mode, source);
  return true;
}

}  // namespace

void ProtectParaMark(DocRange* piece, DocRange* remaining, Pane* pane, const KnotInfo* info, uint32_t part,
                     uint32_t mode, const DocRange* source) {
  // An empty or doc-less piece is left unchanged.
  if (!piece || !piece->doc || piece->cpFirst >= piece->cpLim) return;
  QuintorDoc* doc = piece->doc;
  if (!pane) pane = CurrentPane(doc);
  // lower takes the last unit off the piece, so that unit is not edited.
  auto lower = [&] { piece->cpLim -= 1; };
  // A first paste piece keeps its full length only when the source range ends in a real paragraph
  // mark. Otherwise its last unit is kept out of the edit.
  auto pasteRule = [&] {
    if (source && source->doc && source->cpLim > 0 && source->cpLim > source->cpFirst &&
        PieceIsRealMark(DocumentUnitAt(source->doc, source->cpLim - 1)))
      return;
    lower();
  };
  // Several rules below let the mark go only when a real mark already stands right before the
  // piece.
  const bool realMarkBefore = piece->cpFirst > 0 && PieceIsRealMark(DocumentUnitAt(doc, piece->cpFirst - 1));

  // No knot governs the piece (no info, no index or no kinks): only the end of the main text
  // matters.
  if (!info || info->index == kQNNone || info->kinkCount == 0) {
    // Mode 5 and pieces ending before cpEndMain stay as they are. A piece running past cpEndMain
    // is first cut back to it.
    if (mode == kEditParaFirst || piece->cpLim < doc->cpEndMain) return;
    piece->cpLim = doc->cpEndMain;
    if (piece->cpLim <= piece->cpFirst) return;
    if (mode == kEditPasteFirst) return pasteRule();
    KnotInfo before;
    // The final main-text mark is edited only when a real mark comes right before the piece, the
    // piece starts past the first body cp, and no knot holds the unit before it. Otherwise the
    // last unit is kept.
    FetchKnot(doc, piece->cpFirst - 1, &before, 0);
    const uint32_t body = KnotLimitCp(doc, 0);
    if (body != kQNNone && body < piece->cpFirst && before.index == kQNNone && realMarkBefore) return;
    return lower();
  }
  // A piece that ends before the kink closing its part doesn't reach the unit before that kink, so
  // nothing is lowered.
  if (part < info->kinkCount && piece->cpLim < info->kinks[part]) return;
  const uint32_t type = info->entry.type;
  const bool last = part + 1 >= info->kinkCount;
  bool needs;
  // needs: whether this part's closing kink wants the mark before it. It is YES for first and last
  // parts of the start-mark types, for last parts of notes (and for a note's only part), and for
  // middle parts of chapters, notes and rows.
  if (part == 0)
    needs = PieceNeedsMarkAtStart(type) || (last && type == kKnotNote);
  else if (last)
    needs = PieceNeedsMarkAtStart(type) || type == kKnotNote;
  else
    needs = type == kKnotChapter || type == kKnotNote || type == kKnotRow;
  if (!needs) return;
  // Mode 5 never lowers. First paste pieces follow pasteRule. Paste-rest and delete pieces go on
  // to the deletion rule below. Every other mode lowers.
  switch (mode) {
    case kEditParaFirst:
      return;
    case kEditPasteFirst:
      return pasteRule();
    case kEditPasteRest:
    case kEditDelete:
      break;
    default:
      return lower();
  }
  // The deletion rule.
  const uint32_t opening = part > 0 ? info->kinks[part - 1] : 0;
  // In a later part of a note or row, a piece starting at the unit right after the opening kink
  // keeps its last unit.
  if (part != 0 && (type == kKnotNote || type == kKnotRow) && piece->cpFirst == opening + 1) return lower();
  DocRange paneRange;
  GetPaneRange(doc, pane, &paneRange);
  // f is the first body cp (KnotLimitCp of 0) in panes of kind 0 or 1, and the pane range's start
  // in other panes. A piece starting there is edited whole unless the knot is a chapter.
  const uint32_t f = PiecePaneKind(pane) <= 1 ? KnotLimitCp(doc, 0) : paneRange.cpFirst;
  if (piece->cpFirst == f && type != kKnotChapter) return;
  // In a later part, a piece starting at or just after the opening kink keeps its mark. Further
  // in, the mark goes only when a real mark stands before the piece.
  if (part != 0) {
    if (piece->cpFirst <= opening + 1) return lower();
    if (realMarkBefore) return;
    return lower();
  }
  // In a first part, a real mark before the piece lets the mark go. A piece with no remaining
  // range (a partial piece) keeps it.
  if (realMarkBefore) return;
  if (!remaining) return lower();
  // In a kind-0 or kind-1 pane with no source, a piece running from its chapter's body start up to
  // the knot where remaining resumes is edited whole. A chapter, or a short knot with the piece
  // before the main text end, falls through to the chain check instead.
  if (PiecePaneKind(pane) <= 1 && !source && piece->cpFirst == PieceChapterBody(doc, piece->cpFirst) &&
      piece->cpLim == info->cpFirst && piece->cpLim == remaining->cpFirst) {
    if (type != kKnotChapter && (type != kKnotShort || piece->cpFirst >= doc->cpEndMain)) return;
  }
  KnotInfo cur = *info;
  // This walks the knots that start exactly where the previous one ends, while each stays inside
  // remaining. A break in the chain, or a knot that needs no mark at its start, lets the mark go.
  // If every knot up to remaining's end needs one, the last unit is kept. The guard caps the walk
  // at the knot count.
  for (uint32_t guard = 0; cur.cpLim <= remaining->cpLim && guard <= KnotCount(doc); ++guard) {
    KnotInfo nextKnot;
    FetchKnot(doc, cur.cpLim, &nextKnot, 0);
    if (nextKnot.index == kQNNone || nextKnot.cpFirst != cur.cpLim || !PieceNeedsMarkAtStart(nextKnot.entry.type))
      return;
    cur = nextKnot;
  }
  lower();
}

// Cuts the next piece off the front of remaining and moves remaining past it; an empty piece still
// advances remaining. It answers NO for an unknown mode, an empty remaining, or one past cpMac.
// The plain-text branch also answers NO once the piece starts at or after the document's last
// unit.
bool NextEditRange(DocRange* remaining, DocRange* piece, Pane* pane, uint32_t mode, const DocRange* source) {
  *piece = *remaining;
  QuintorDoc* doc = remaining->doc;
  // Mode 6 and values above 7 are refused. Even then, piece has already been set to a copy of
  // remaining.
  if (!doc || mode > kEditPasteFirst || mode == 6) return false;
  if (remaining->cpFirst >= remaining->cpLim) return false;
  if (remaining->cpLim > doc->cpMac) return false;  // a range past the text is refused, not wrapped
  if (!pane) pane = CurrentPane(doc);
  const uint32_t startFirst = remaining->cpFirst;
  uint32_t first = startFirst;
  KnotInfo k;
  FetchKnot(doc, first, &k, 0);
  // Visible scanning inside a knot is settled by PieceVisible alone.
  if (mode == kEditVisible && k.index != kQNNone) return PieceVisible(doc, remaining, piece, pane, k);

  DocRange paneRange;
  GetPaneRange(doc, pane, &paneRange);
  // next is the next knot cp from first. When there is none, the end of the pane's range bounds
  // the piece.
  uint32_t next = NextKnotCp(doc, first);
  if (next == kQNNone) next = paneRange.cpLim;

  // first lies in no knot.
  if (k.index == kQNNone) {
    if (next <= first) {
      // A kink that reads as no knot: it is left where it is.
      qint32 actual = 0;
      // When the knot table has an entry exactly at first, that kink is handed out as an empty
      // piece, and the walk steps one unit.
      quint64 i = doc->knots->indexOfCp(static_cast<qint32>(first), &actual);
      if (i < doc->knots->count() && static_cast<uint32_t>(actual) == first) {
        *piece = DocRange{doc, first, first};
        remaining->cpFirst = first + 1;
        return true;
      }
      // Otherwise the plain stretch runs to remaining's end.
      next = remaining->cpLim;
    }
    // The plain piece stops at the next knot, and remaining resumes there.
    piece->cpLim = std::min(remaining->cpLim, next);
    remaining->cpFirst = piece->cpLim;
    // Edits of plain text check the knot that starts exactly at next, if any, treating its first
    // kink as part 0 for the paragraph-mark rule.
    if (mode != kEditCopySource && mode != kEditVisible) {
      KnotInfo atNext;
      FetchKnot(doc, next, &atNext, 0);
      if (atNext.index != kQNNone && atNext.cpFirst != next) atNext.index = kQNNone;
      ProtectParaMark(piece, remaining, pane, &atNext, 0, mode, source);
    }
    return doc->cpMac > 0 && piece->cpFirst < doc->cpMac - 1;
  }

  // lim is the far end of the range. Both first and lim may widen as the loop grows into enclosing
  // knots.
  uint32_t lim = remaining->cpLim;
  const bool showHidden = pane && pane->showHiddenObjects;
  const uint32_t paneKind = PiecePaneKind(pane);
  uint32_t nextFirst = first;
  // Each round either settles the piece or moves to a strictly larger enclosing knot.
  for (uint32_t guard = 0; guard <= KnotCount(doc) + 1; ++guard) {
    const uint32_t type = k.entry.type;
    bool noteCase = false;
    bool partial = false;
    bool whole = false;
    // One-kink knots, and types whose description has structure 0, are taken whole. An autonumber
    // switches to its outer knot, handled as a note, when the range starts within one unit of that
    // knot and reaches its kinks[1].
    if (k.kinkCount == 1 || g_knotDescs[type < kKnotTypeCount ? type : 0].structure == 0) {
      whole = true;
      if (type == kKnotAutonum) {
        DocRange outer;
        KnotInfo o;
        if (FindOuterKnot(&k, &outer)) {
          FetchKnot(doc, outer.cpFirst, &o, 0);
          if (o.index != kQNNone && o.kinkCount > 1 && first <= o.cpFirst + 1 && o.kinks[1] <= lim) {
            k = o;
            noteCase = true;
            whole = false;
          }
        }
      }
    } else if (first > k.cpFirst + 1 || lim < k.cpLim - 1) {
      // Bookmarks, links and tags starting at first are taken whole. A note goes to the note case
      // when hidden objects aren't shown, a paste or delete starts within one unit of it, and the
      // range reaches its kinks[1]. Anything else is cut by part.
      if ((type == kKnotBookmark || type == kKnotLink || type == kKnotTag) && k.cpFirst == first)
        whole = true;
      else if (type == kKnotNote && !showHidden &&
               (mode == kEditPasteRest || mode == kEditDelete || mode == kEditPasteFirst) && first <= k.cpFirst + 1 &&
               k.kinkCount > 1 && k.kinks[1] <= lim)
        noteCase = true;
      else
        partial = true;
    } else {
      // The range covers the knot.
      if (mode == kEditPasteRest || mode == kEditPasteFirst) {
        partial = type == kKnotRow;
        whole = !partial;
      } else if (type == kKnotRow && (mode == kEditCopySource || mode == kEditDelete)) {
        DocRange table;
        const bool inTable = CpIsWithinKnot(doc, k.cpFirst, kKnotTable, &table);
        // A delete takes the table only when the row fills it exactly. Example: table [40, 61) and
        // row [41, 60) give the table; any other table gives just the row.
        if (inTable && (mode == kEditCopySource || (table.cpFirst + 1 == k.cpFirst && table.cpLim - 1 == k.cpLim))) {
          // A copy takes the row's table with it: a row never stands outside a table, and the
          // rest of the range may end inside other knots, which a copy must never take in part.
          *piece = table;
        } else {
          *piece = RangeOfKnot(k);
        }
        break;
      } else if (type == kKnotRow) {
        // Rows in the remaining modes are cut by part.
        partial = true;
      } else if ((mode == kEditCopySource || mode == kEditTyping || mode == kEditParaFirst) && k.kinkCount == 2 &&
                 first == k.cpFirst + 1 && (lim == k.cpLim || lim == k.cpLim - 1)) {
        *piece = DocRange{doc, first, k.cpLim - 1};
        // For copy, typing or mode 5 over a two-kink knot, from just inside its start to its end
        // (or one before it), the piece is the inside [first, k.cpLim - 1) and both kinks stay.
        break;
      } else {
        // Every other covered knot is taken whole.
        whole = true;
      }
    }
    if (noteCase) {
      // In panes of kind 2 or more, the first part is skipped and the rules apply again from
      // kinks[1] + 1 to a knot starting there, or else the rest is cut by part. When nothing
      // follows before lim, an empty piece at the knot's end is handed out. Lower kinds take the
      // knot whole.
      if (paneKind >= 2) {
        if (k.kinks[1] + 1 < lim) {
          first = k.kinks[1] + 1;
          // A knot that starts right there is the one the rules apply to next.
          KnotInfo inner;
          FetchKnot(doc, first, &inner, 0);
          if (inner.index != kQNNone && inner.cpFirst != k.cpFirst) {
            k = inner;
            continue;
          }
          partial = true;
        } else {
          *piece = DocRange{doc, k.cpLim, k.cpLim};
          break;
        }
      } else {
        whole = true;
      }
    }
    if (partial) {
      // PiecePartial sets the piece and the resume point. remaining only moves forward, and its
      // limit is kept at or beyond its start.
      PiecePartial(doc, remaining, piece, pane, k, first, mode, source, &nextFirst);
      remaining->cpFirst = std::max(nextFirst, remaining->cpFirst);
      remaining->cpLim = std::max(remaining->cpLim, remaining->cpFirst);
      return true;
    }
    // Neither partial nor whole: the piece was already set above (a row, a table or a knot's
    // inside), and the loop ends.
    if (!whole) break;
    *piece = RangeOfKnot(k);
    // Growing outward: a range that covers the enclosing knot takes it whole.
    DocRange outer;
    // An outer knot is taken instead when the combined span [min(first, piece start), max(lim,
    // piece end)) reaches within one unit of both of its ends.
    if (!FindOuterKnot(&k, &outer)) break;
    const uint32_t f = std::min(first, piece->cpFirst);
    const uint32_t l = std::max(lim, piece->cpLim);
    if (!(f <= outer.cpFirst + 1 && l + 1 >= outer.cpLim)) break;
    KnotInfo o;
    FetchKnot(doc, outer.cpFirst, &o, 0);
    // The walk never grows into a chapter.
    if (o.index == kQNNone || o.cpFirst != outer.cpFirst || o.entry.type == kKnotChapter) break;
    // An outer row is replaced by its table when the span reaches within two units of both table
    // ends. Example: table [40, 61) and span [42, 59) give the table.
    if (o.entry.type == kKnotRow) {
      DocRange table;
      if (CpIsWithinKnot(doc, o.cpFirst, kKnotTable, &table) && f <= table.cpFirst + 2 && l + 2 >= table.cpLim) {
        KnotInfo t;
        FetchKnot(doc, table.cpFirst, &t, kKnotTable);
        if (t.index != kQNNone && t.cpFirst == table.cpFirst) o = t;
      }
    }
    if (o.cpLim <= piece->cpLim && o.cpFirst >= piece->cpFirst) break;  // no growth: stop
    k = o;
    first = f;
    lim = l;
  }
  // remaining resumes past the piece, and at least one unit past where this call began, so the
  // walk can't stall. A piece grown beyond remaining stretches remaining's limit too.
  remaining->cpFirst = std::max(piece->cpLim, startFirst + 1);
  remaining->cpLim = std::max(piece->cpLim, remaining->cpLim);
  if (remaining->cpLim < remaining->cpFirst) remaining->cpLim = remaining->cpFirst;
  return true;
}

// Widens range to whole units: 0 words, 1 paragraphs, 2 chapters, 4 tables, 5 lists. Other values,
// a bad range, or a word widening with no current pane leave it as it is.
void ExpandDocRange(DocRange* range, uint32_t unit) {
  QuintorDoc* doc = range ? range->doc : nullptr;
  if (!doc || range->cpFirst > range->cpLim || range->cpLim > doc->cpMac) return;
  switch (unit) {
    case 0: {
      // From the start of the word holding first to the end of the word holding the last cp,
      // never past that cp's paragraph.
      Pane* pane = CurrentPane(doc);
      if (!pane) break;
      DocRange paneRange{doc, 0, 0};
      GetPaneRange(doc, pane, &paneRange);
      // last is the final cp inside the range. An empty range uses its first cp.
      const uint32_t last = std::max(range->cpFirst, range->cpLim > 0 ? range->cpLim - 1 : 0);
      DocRange para{doc, 0, 0};
      FetchParaProps(doc, nullptr, last, &para, nullptr);
      const uint32_t first = StartOfWord(range->cpFirst, paneRange.cpFirst, paneRange.cpLim, FetchDocWordChar, doc);
      const uint32_t lim = std::min(para.cpLim, WordLimit(doc, pane, last, false));
      // min and max make sure the range only grows.
      range->cpFirst = std::min(first, range->cpFirst);
      range->cpLim = std::max(lim, range->cpLim);
      break;
    }
    case 1: {
      DocRange firstPara, lastPara;
      FetchParaProps(doc, nullptr, range->cpFirst, &firstPara, nullptr);
      uint32_t lim = range->cpLim;
      // The start is never moved before FirstVisibleCp.
      const uint32_t start = std::max(firstPara.cpFirst, FirstVisibleCp(doc));
      // A range whose last cp lies in a list or TOC whose end kink falls inside the range is
      // pulled back before that kink, keeping at least one unit. This way the kink's paragraph is
      // not added.
      if (lim > range->cpFirst) {
        for (uint32_t type : {kKnotList, kKnotToc}) {
          DocRange knot;
          if (CpIsWithinKnot(doc, lim - 1, type, &knot) && knot.cpLim - 1 < lim && knot.cpLim > 0) {
            lim = std::max(knot.cpLim - 1, range->cpFirst + 1);
            break;
          }
        }
      }
      const uint32_t lastCp = lim > range->cpFirst ? lim - 1 : range->cpFirst;
      FetchParaProps(doc, nullptr, lastCp, &lastPara, nullptr);
      range->cpFirst = start;
      // The larger of the two paragraph ends wins.
      range->cpLim = lastPara.cpLim > firstPara.cpLim ? lastPara.cpLim : firstPara.cpLim;
      break;
    }
    case 2: {
      DocRange chapter, lastChapter;
      FetchChapterProps(doc, range->cpFirst, &chapter, nullptr);
      // The last cp of a nonempty range names the last chapter. An empty range uses its first cp.
      FetchChapterProps(doc, range->cpLim > range->cpFirst ? range->cpLim - 1 : range->cpFirst, &lastChapter, nullptr);
      range->cpFirst = chapter.cpFirst;
      range->cpLim = std::max(chapter.cpLim, lastChapter.cpLim);
      break;
    }
    case 4:
    case 5: {
      // Each end moves out to the enclosing table (4) or list (5) when it lies in one. The limit
      // only grows.
      const uint32_t type = unit == 4 ? kKnotTable : kKnotList;
      DocRange knot;
      if (CpIsWithinKnot(doc, range->cpFirst, type, &knot)) range->cpFirst = knot.cpFirst;
      const uint32_t probe = std::max(range->cpFirst, range->cpLim > 0 ? range->cpLim - 1 : 0);
      if (CpIsWithinKnot(doc, probe, type, &knot)) range->cpLim = std::max(range->cpLim, knot.cpLim);
      break;
    }
    default:
      break;
  }
}
