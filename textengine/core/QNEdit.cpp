// The primitive replacement of a range, the run and position bookkeeping that follows every
// edit, registered-range moves and display deferral.

#include "QNEdit.h"

#include "QNEngine.h"
#include "QNFind.h"
#include "QNKnot.h"
#include "QNLists.h"
#include "QNPane.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"
#include "KXArrayString.h"
#include "KXMemory.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

// A nonzero value lets ReplaceRangeSimple edit at cp 0 and skips its check that an edit takes only
// whole knots.
uint8_t g_forceEdit = 0;

namespace {

// Display deferral: depth and the accumulated range (registered while it holds a document).
uint32_t g_deferDepth = 0;
// Holds the union of ranges edited while deferral is open; doc is null when nothing has been
// gathered. It is registered with kRegisterOnce, so later edits move it along with the text.
DocRange g_deferRange{nullptr, 0, 0};

// Deferral is counted only on the application's thread, or when no application object exists; the
// deferral calls do nothing on any other thread.
bool EditOnMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

// The entry's bytes hold a char16_t pointer. It is read with memcpy rather than a pointer cast.
const char16_t* EditPieceBase(KXArrayCP* pieces, quint64 i) {
  const char16_t* base = nullptr;
  std::memcpy(&base, pieces->entryAtIndex(i), sizeof(base));
  return base;
}

// Makes a piece start at cp (cp inside the text); NO when the entry can't be added.
bool EditSplitPieceAt(KXArrayCP* pieces, uint32_t cp) {
  // Example: a piece at cp 10 pointing at P, split at 14, gains an entry at 14 pointing at P + 4,
  // so the text reads the same. If a piece already starts at cp, or cp lies past the last piece,
  // nothing changes and the result is true.
  qint32 start = 0;
  const quint64 i = pieces->indexOfCp(static_cast<qint32>(cp), &start);
  if (i >= pieces->count() || static_cast<uint32_t>(start) == cp) return true;
  const char16_t* p = EditPieceBase(pieces, i) + (cp - static_cast<uint32_t>(start));
  return pieces->insertEntry(&p, i + 1, static_cast<qint32>(cp));
}

// Adds delta to the cps of the entries at or after cp and to the sentinel.
void EditShiftFrom(KXArrayCP* array, uint32_t cp, int64_t delta) {
  // Example: entries {0, 5, 12} shifted from cp 5 by 3 become {0, 8, 15}. The sentinel maxCp moves
  // only when it lies at or after cp.
  if (!array || delta == 0) return;
  const quint64 n = array->count();
  quint64 i = array->indexOfCpAfter(static_cast<qint32>(cp));
  if (i == KXArray::NotFound) i = n;
  for (; i < n; ++i) array->replaceCp(static_cast<qint32>(array->cpAtIndex(i) + delta), i);
  const int64_t maxCp = array->maxCp();
  if (maxCp >= static_cast<int64_t>(cp)) array->setMaxCp(static_cast<qint32>(maxCp + delta));
}

// Index range [a, b) of the entries whose cps lie in [first, lim).
void EditEntriesIn(KXArrayCP* array, uint32_t first, uint32_t lim, quint64* a, quint64* b) {
  // A NotFound index, or one past count, is clamped to n. When lim <= first, the result is the
  // empty interval a == b.
  const quint64 n = array->count();
  *a = array->indexOfCpAfter(static_cast<qint32>(first));
  if (*a == KXArray::NotFound || *a > n) *a = n;
  *b = lim > first ? array->indexOfCpAfter(static_cast<qint32>(lim)) : *a;
  if (*b == KXArray::NotFound || *b > n) *b = n;
  if (*b < *a) *b = *a;
}

// Acts only when a list knot starts exactly at listCp. It sets the low eight bits of the knot's
// value to 1 and keeps the higher bits.
void EditSetRenumber(QuintorDoc* doc, uint32_t listCp) {
  qint32 actual = 0;
  quint64 i = doc->knots->indexOfCp(static_cast<qint32>(listCp), &actual);
  if (i >= doc->knots->count() || static_cast<uint32_t>(actual) != listCp) return;
  Knot k;
  doc->knots->getEntry(&k, i);
  if (k.type != kKnotList) return;
  k.value = (k.value & ~0xFFu) | 1u;
  doc->knots->replaceEntryAtIndex(i, &k);
  NoteLayoutChange();
}

// The list around cp when it begins before cp.
bool EditListBefore(QuintorDoc* doc, uint32_t cp, uint32_t* listCp) {
  DocRange list;
  // The result is false when cp is not in a list, or when the list starts at cp itself.
  if (!CpIsWithinKnot(doc, cp, kKnotList, &list) || list.cpFirst >= cp) return false;
  *listCp = list.cpFirst;
  return true;
}

// Drops each pane's paragraph cache, including the override pane's. The table and row caches are
// reset to kQNNone so they are fetched again.
void EditInvalidateCaches(QuintorDoc* doc) {
  NoteLayoutChange();
  for (uint32_t p = 0; p < doc->paneCount; ++p) InvalidateParaCache(&doc->panes[p]);
  if (doc->overridePane) InvalidateParaCache(doc->overridePane);
  for (KnotInfo* cache : {doc->tableCache.get(), doc->rowCache.get()}) {
    if (!cache) continue;
    cache->index = kQNNone;
    cache->cpFirst = cache->cpLim = kQNNone;
  }
}

// Removes the line entries that start inside the edited range, shifts the later ones by delta, and
// moves the selection the same way.
void EditMovePane(Pane* pane, uint32_t first, uint32_t lim, int64_t delta, uint32_t newCpMac) {
  InvalidateParaCache(pane);
  if (KXArrayCP* lines = pane->lineTable.get()) {
    quint64 a, b;
    EditEntriesIn(lines, first, lim, &a, &b);
    if (a == 0 && b > 0) {
      // The first line entry stays; a start the edit removed becomes the edit's start.
      a = 1;
      // Example: with first 0, lim 10 and line entries at 0 and 4, a becomes 1, entry 0 gets cp 0,
      // and the entry at 4 is deleted.
      lines->replaceCp(static_cast<qint32>(first), 0);
    }
    if (b > a) lines->deleteEntries(b - a, a);
    EditShiftFrom(lines, lim, delta);
    if (static_cast<uint32_t>(lines->maxCp()) > newCpMac) lines->setMaxCp(static_cast<qint32>(newCpMac));
  }
  // The selection is moved only when no frame is selected; in either case it is clamped to the new
  // length below.
  if (pane->selectedFrame == kQNNone) {
    const bool caret = pane->selStart == pane->selEnd;
    // Example with first 10, lim 20, delta -10: 5 stays 5, 15 becomes 10, 20 becomes 10, and 25
    // becomes 15. An end exactly at lim is shifted, and a caret stays a caret because its end is
    // set to its start.
    auto moveStart = [&](uint32_t s) -> uint32_t {
      if (s < first) return s;
      return s > lim ? static_cast<uint32_t>(s + delta) : first;
    };
    const uint32_t s = moveStart(pane->selStart);
    uint32_t e = pane->selEnd;
    if (caret)
      e = s;
    else if (e >= first)
      e = e >= lim ? static_cast<uint32_t>(e + delta) : first;
    pane->selStart = s;
    pane->selEnd = e;
    pane->goalX = -1.0f;
    pane->previousSelStart = kQNNone;
  }
  // After this, the selection never passes the new text end and its end never comes before its
  // start.
  pane->selStart = std::min(pane->selStart, newCpMac);
  pane->selEnd = std::min(std::max(pane->selEnd, pane->selStart), newCpMac);
  if (pane->firstCp > newCpMac) pane->firstCp = newCpMac;
}

void EditMoveRegisteredRanges(QuintorDoc* doc, uint32_t first, uint32_t lim, int64_t delta) {
  QuintorStorage* storage = QuintorThreadStorage();
  if (!storage) return;
  for (RegisteredRange& slot : storage->ranges) {
    DocRange* r = slot.range;
    if (!r) continue;
    // Ranges flagged kRegisterInvalidate lose their document on any edit, of any document, even
    // when delta is 0.
    if (slot.flags & kRegisterInvalidate) {
      r->doc = nullptr;
      continue;
    }
    if (r->doc != doc || delta == 0) continue;
    const uint32_t f = r->cpFirst, l = r->cpLim;
    uint32_t nf = f;
    // Example: first 10, lim 15, delta +5. A range starting at 15 moves to 10 without
    // kRegisterMoveAtLimit and to 20 with it. A start inside [10, 15) always goes to 10.
    if (f >= first) {
      if (f < lim)
        nf = first;
      else if (f == lim && !(slot.flags & kRegisterMoveAtLimit))
        nf = first;
      else
        nf = static_cast<uint32_t>(f + delta);
    }
    uint32_t nl = l;
    // An empty range flagged kRegisterKeepEmpty stays empty at its new start. Otherwise an end at
    // or after lim is shifted.
    if (f == l && (slot.flags & kRegisterKeepEmpty))
      nl = nf;
    else if (l >= first)
      nl = l < lim ? first : static_cast<uint32_t>(l + delta);
    r->cpFirst = nf;
    // Taking the max keeps a range from turning inside out when its end collapsed to first.
    r->cpLim = std::max(nl, nf);
  }
}

// Each bookmarkGuids value is an index into bookmarkList. Example: when entries 3 and 4 are
// removed, index 4 becomes kQNNone, 7 becomes 5, and 2 is left alone.
void EditDeleteBookmarks(QuintorDoc* doc, uint32_t first, uint32_t lim) {
  quint64 k1, k2;
  EditEntriesIn(doc->bookmarkList.get(), first, lim, &k1, &k2);
  if (k2 <= k1) return;
  const auto removed = static_cast<uint32_t>(k2 - k1);
  KXArrayString* guids = doc->bookmarkGuids.get();
  for (quint64 g = 0; g < guids->count(); ++g) {
    uint32_t v = 0;
    guids->getEntry(&v, g);
    if (v == kQNNone || static_cast<int32_t>(v) < -1) continue;  // none, or a pending rename
    if (v >= k1 && v < k2)
      v = kQNNone;
    else if (v >= k2)
      v -= removed;
    else
      continue;
    guids->replaceEntryAtIndex(g, &v);
  }
  doc->bookmarkList->deleteEntries(k2 - k1, k1);
  // A pending search for references to a bookmark may name one that is gone.
  ForgetKnotFind();
}

// Puts an invalid (-1) list-number entry at cp, replacing one that starts there.
void EditMarkCacheInvalid(KXArrayCP* cache, uint32_t cp) {
  const int32_t invalid = -1;
  qint32 at = 0;
  const quint64 i = cache->indexOfCp(static_cast<qint32>(cp), &at);
  if (i < cache->count() && static_cast<uint32_t>(at) == cp)
    cache->replaceEntryAtIndex(i, &invalid);
  else
    cache->insertEntry(&invalid, cache->indexOfCpAfter(static_cast<qint32>(cp)), static_cast<qint32>(cp));
}

// Whether every knot with a kink in [first, lim) lies wholly inside it: an edit never takes
// part of a knot (knot code that removes kinks one by one sets the knot-editing flag).
bool EditTakesWholeKnots(QuintorDoc* doc, uint32_t first, uint32_t lim) {
  // Example: a knot spanning 5 to 21 with a kink at 5 makes an edit of [0, 10) fail, because 21 >
  // 10.
  quint64 a, b;
  EditEntriesIn(doc->knots.get(), first, lim, &a, &b);
  for (quint64 i = a; i < b; ++i) {
    const auto cp = static_cast<uint32_t>(doc->knots->cpAtIndex(i));
    KnotInfo info;
    FetchKnot(doc, cp, &info, 0);
    if (info.index == kQNNone) continue;  // a kink of no readable knot
    bool own = false;
    // A kink counts only if the knot that FetchKnot returns lists it.
    for (uint32_t k = 0; k < info.kinkCount && !own; ++k) own = info.kinks[k] == cp;
    if (!own) continue;
    if (info.cpFirst < first || info.cpLim > lim) return false;
  }
  return true;
}

}  // namespace

bool SplitPiecesAt(QuintorDoc* doc, uint32_t cp) {
  // A null document, cp 0, and cp at or past cpMac succeed without change, because no piece split
  // is needed there.
  if (!doc || cp == 0 || cp >= doc->cpMac) return true;
  return EditSplitPieceAt(doc->pieces.get(), cp);
}

// With keepFirst set, entry 0 is never removed. If entries remain after the deleted ones, text
// from cpFirst to at least cpEndMain is invalidated.
void DeleteEntriesInRange(const DocRange* range, KXArrayCP* array, bool keepFirst) {
  if (!range || !array || range->cpLim <= range->cpFirst) return;
  quint64 a, b;
  EditEntriesIn(array, range->cpFirst, range->cpLim, &a, &b);
  if (keepFirst && a == 0) a = 1;
  if (b <= a) return;
  array->deleteEntries(b - a, a);
  if (a < array->count() && range->doc) {
    DocRange rest{range->doc, range->cpFirst, std::max(range->cpFirst, range->doc->cpEndMain)};
    InvalText(&rest, false);
  }
}

void AdjustPropIndexes(KXArrayCP* runs, const DocRange* range, int64_t delta) {
  if (!runs || !range) return;
  const uint32_t first = range->cpFirst, lim = range->cpLim;
  auto value = [&](quint64 i) {
    uint32_t v = 0;
    runs->getEntry(&v, i);
    return v;
  };
  // The value of the first run is saved so that a run can be put back at 0 if every run is
  // removed.
  uint32_t valueAtZero = runs->count() > 0 ? value(0) : 0;
  // Neighbours with the props of the run holding first are one run.
  quint64 h = runs->indexOfCp(static_cast<qint32>(first));
  // Example: runs 0(v1), 5(v1), 9(v2) with first 3 lose the entry at 5, leaving 0(v1), 9(v2).
  if (h < runs->count()) {
    const uint32_t v = value(h);
    while (h + 1 < runs->count() && value(h + 1) == v) runs->deleteEntryAtIndex(h + 1);
  }
  quint64 a, b;
  EditEntriesIn(runs, first, lim, &a, &b);
  qint64 keep = -1;    // the run that survives from inside the range
  bool stays = false;  // it keeps its start at first
  if (lim == first) {
    // For an insertion, a run that starts exactly at first keeps that start; later runs are
    // shifted.
    if (a < runs->count() && static_cast<uint32_t>(runs->cpAtIndex(a)) == first) {
      keep = static_cast<qint64>(a);
      stays = true;
    }
  } else if (b > a && static_cast<uint32_t>(runs->cpAtIndex(b)) > lim) {
    // Example: runs at 0, 4, 8, 20 with [6, 12) replaced by 2 units (delta -4). The run at 8
    // survives and is moved to 12, then shifted to 8, and 20 becomes 16.
    keep = static_cast<qint64>(b) - 1;
    if (static_cast<uint32_t>(runs->cpAtIndex(static_cast<quint64>(keep))) == first && delta <= 0) {
      stays = true;
    } else {
      runs->replaceCp(static_cast<qint32>(lim), static_cast<quint64>(keep));
    }
  }
  if (lim > first) {
    // Every other run that starts inside the range goes.
    const quint64 lastGone = keep >= 0 ? static_cast<quint64>(keep) : b;
    // Runs from a up to the kept one are deleted, so the kept run ends up at index a.
    if (lastGone > a) runs->deleteEntries(lastGone - a, a);
    if (keep >= 0) keep = static_cast<qint64>(a);
  }
  // A run that stays at first is not shifted. A run moved to lim is shifted along with everything
  // after it. With no kept run, shifting starts at a.
  const quint64 shiftFrom = keep >= 0 && stays ? static_cast<quint64>(keep) + 1 : (keep >= 0 ? keep : a);
  for (quint64 i = shiftFrom; i < runs->count(); ++i)
    runs->replaceCp(static_cast<qint32>(runs->cpAtIndex(i) + delta), i);
  runs->setMaxCp(static_cast<qint32>(runs->maxCp() + delta));
  // The text always starts with a run.
  if (runs->count() == 0)
    runs->insertEntry(&valueAtZero, 0, 0);
  else if (runs->cpAtIndex(0) != 0)
    runs->replaceCp(0, 0);
}

// Replaces [cpFirst, cpLim) with count units written to the newest text buffer. It then updates
// pieces, list numbering, knots, runs, panes and registered ranges. Steps that can fail come
// before any change to the text.
bool ReplaceRangeSimple(DocRange* range, DocRange* result, const char16_t* units, uint32_t count) {
  if (!range || !range->doc) return false;
  QuintorDoc* doc = range->doc;
  const uint32_t first = range->cpFirst, lim = range->cpLim;
  // The range must lie inside the text and start before cpMac.
  if (first > lim || first >= doc->cpMac || lim > doc->cpMac) return false;
  if (count > 0 && !units) return false;
  // Without g_forceEdit, an edit may not start at cp 0.
  if (first == 0 && !g_forceEdit) return false;
  // Example: replacing [10, 15) with 2 units gives a delta of -3.
  const int64_t delta = static_cast<int64_t>(count) - static_cast<int64_t>(lim - first);
  const int64_t newMain = static_cast<int64_t>(doc->cpEndMain) + (first <= doc->cpEndMain ? delta : 0);
  if (newMain > static_cast<int64_t>(kQNMaxMainText) ||
      static_cast<int64_t>(doc->cpMac) + delta > std::numeric_limits<int32_t>::max()) {
    // editFailed is set only for these size limits; the other false returns leave it alone.
    doc->editFailed = 1;
    return false;
  }
  KXArrayCP* pieces = doc->pieces.get();
  // The whole-knot check is skipped for pure insertions, where lim == first.
  if (lim > first && !g_forceEdit && !g_knotEditing && !EditTakesWholeKnots(doc, first, lim)) return false;

  // What can fail comes first: the buffer for the new units and the piece splits (a split
  // leaves the same text).
  bool paraEndRemoved = false;
  // Walks the replaced text piece by piece looking for a paragraph end. Finding one makes
  // InvalText start from the paragraph's start.
  for (uint32_t cp = first; cp < lim && !paraEndRemoved;) {
    uint32_t pieceLim = 0;
    const char16_t* p = DocumentTextPtr(doc, cp, &pieceLim);
    if (!p || pieceLim <= cp) break;
    const uint32_t n = std::min(pieceLim, lim) - cp;
    for (uint32_t k = 0; k < n; ++k)
      if (IsParaEndUnit(p[k])) paraEndRemoved = true;
    cp += n;
  }
  char16_t* target = nullptr;
  bool extendsPrevious = false;
  if (count > 0) {
    // When the newest buffer lacks room, a new one of at least kNewDocBufferUnits is added. The
    // room left in the old buffer is no longer used, because lastBufferFree is reset.
    if (count > doc->lastBufferFree) {
      const uint32_t size = std::max<uint32_t>(kNewDocBufferUnits, count);
      auto* buffer = static_cast<char16_t*>(AllocateMemory(size_t(size) * sizeof(char16_t)));
      if (!buffer) return false;
      if (doc->buffers->addEntry(&buffer) == KXArray::NotFound) {
        std::free(buffer);
        return false;
      }
      doc->lastBufferCapacity = doc->lastBufferFree = size;
    }
    char16_t* last = nullptr;
    doc->buffers->getEntry(&last, doc->buffers->count() - 1);
    // target is the first unused unit of the newest buffer. The units are written there only after
    // every step that can fail.
    target = last + (doc->lastBufferCapacity - doc->lastBufferFree);
  }
  if (lim < doc->cpMac && !EditSplitPieceAt(pieces, lim)) return false;
  if (!EditSplitPieceAt(pieces, first)) return false;
  quint64 fi = pieces->indexOfCpAfter(static_cast<qint32>(first));
  // After both splits, the pieces at indexes fi up to li cover exactly [first, lim).
  quint64 li = lim < doc->cpMac ? pieces->indexOfCpAfter(static_cast<qint32>(lim)) : pieces->count();
  if (fi == KXArray::NotFound || li == KXArray::NotFound || li < fi) return false;
  // When the previous piece's text would continue straight into target, as in successive typing,
  // that piece simply grows and no entry is added.
  if (count > 0 && fi > 0) {
    const uint32_t prevCp = static_cast<uint32_t>(pieces->cpAtIndex(fi - 1));
    extendsPrevious = EditPieceBase(pieces, fi - 1) + (first - prevCp) == target;
  }
  if (count > 0 && !extendsPrevious) {
    const char16_t* start = target;
    // The new piece is inserted at li. Once [fi, li) is deleted it lands at index fi, and its cp
    // is set to first.
    if (!pieces->insertEntry(&start, li, static_cast<qint32>(lim))) return false;
  }

  // From here on nothing fails.
  if (li > fi) pieces->deleteEntries(li - fi, fi);
  quint64 shiftFrom = fi;
  if (count > 0 && !extendsPrevious) {
    pieces->replaceCp(static_cast<qint32>(first), fi);
    shiftFrom = fi + 1;
  }
  // Every piece after the edited place, and the sentinel, moves by delta.
  for (quint64 i = shiftFrom; i < pieces->count(); ++i)
    pieces->replaceCp(static_cast<qint32>(pieces->cpAtIndex(i) + delta), i);
  pieces->setMaxCp(static_cast<qint32>(pieces->maxCp() + delta));
  if (count > 0) {
    // When the document has noTypographicQuotes, curly single and double quotes are written as
    // straight ones.
    const bool plainQuotes = doc->docProps.noTypographicQuotes;
    for (uint32_t k = 0; k < count; ++k) {
      char16_t u = units[k];
      if (plainQuotes) {
        if (u == 0x2018 || u == 0x2019) u = 0x0027;
        if (u == 0x201C || u == 0x201D) u = 0x0022;
      }
      target[k] = u;
    }
    doc->lastBufferFree -= count;
  }

  // Invalidated while the old positions still hold.
  InvalText(range, paraEndRemoved);

  // List numbering, read against the knots as they were before the edit.
  KXArrayCP* cache = doc->listNumberCache.get();
  bool listEdited = false;
  if (!g_knotEditing && cache->count() > 0) {
    uint32_t listCp = 0;
    // When lim lies inside a list that began earlier, that list is marked by EditSetRenumber and
    // an invalid entry is put at lim. The same is then checked for first.
    if (static_cast<uint32_t>(cache->cpAtIndex(0)) <= lim && EditListBefore(doc, lim, &listCp)) {
      EditSetRenumber(doc, listCp);
      listEdited = true;
      EditMarkCacheInvalid(cache, lim);
    }
    quint64 after = cache->indexOfCpAfter(static_cast<qint32>(first));
    if (after < cache->count() && EditListBefore(doc, first, &listCp)) {
      EditSetRenumber(doc, listCp);
      listEdited = true;
      quint64 holding = cache->indexOfCp(static_cast<qint32>(first));
      if (holding < cache->count() && static_cast<uint32_t>(cache->cpAtIndex(holding)) <= first) {
        const uint32_t invalid = kQNNone;
        cache->replaceEntryAtIndex(holding, &invalid);
      }
    }
  }
  {
    quint64 a, b;
    // Cache entries inside the replaced text are dropped, and those after it are shifted.
    EditEntriesIn(cache, first, lim, &a, &b);
    if (b > a) cache->deleteEntries(b - a, a);
    EditShiftFrom(cache, lim, delta);
    if (listEdited && first < doc->cpMac + delta) {
      // The mark at lim moved on with the text after the edit; the edited stretch itself must
      // be looked at again too, or renumbering would trust the entry before it and step over
      // paragraphs the edit made.
      EditMarkCacheInvalid(cache, first);
    }
  }

  // Knots and the beg-kink lists.
  bool chaptersGone = false;
  // Knots, bookmarks and knot lists lose entries only when text was removed. Removing a chapter
  // knot invalidates the caches.
  if (lim > first) {
    quint64 a, b;
    EditEntriesIn(doc->knots.get(), first, lim, &a, &b);
    if (b > a) {
      for (quint64 i = a; i < b; ++i) {
        Knot k;
        doc->knots->getEntry(&k, i);
        if (k.type == kKnotChapter) chaptersGone = true;
      }
      doc->knots->deleteEntries(b - a, a);
    }
    EditDeleteBookmarks(doc, first, lim);
    if (chaptersGone) EditInvalidateCaches(doc);
    for (KXArrayCP* list : {doc->chapterList.get(), doc->listList.get(), doc->tableList.get(), doc->findHits.get(),
                            doc->markedRanges.get()}) {
      quint64 la, lb;
      EditEntriesIn(list, first, lim, &la, &lb);
      if (lb > la) list->deleteEntries(lb - la, la);
    }
  }
  // All position lists shift by delta, insertions included.
  for (KXArrayCP* list : {doc->knots.get(), doc->bookmarkList.get(), doc->chapterList.get(), doc->listList.get(),
                          doc->tableList.get(), doc->findHits.get(), doc->markedRanges.get()})
    EditShiftFrom(list, lim, delta);

  AdjustPropIndexes(doc->charRuns.get(), range, delta);
  AdjustPropIndexes(doc->paraRuns.get(), range, delta);

  for (KnotInfo* tableCache : {doc->tableCache.get(), doc->rowCache.get()}) {
    // A table or row cache that ends after first no longer matches the text.
    if (tableCache && tableCache->index != kQNNone && tableCache->cpLim > first) {
      EditInvalidateCaches(doc);
      break;
    }
  }

  const auto newCpMac = static_cast<uint32_t>(doc->cpMac + delta);
  for (uint32_t p = 0; p < doc->paneCount; ++p) EditMovePane(&doc->panes[p], first, lim, delta, newCpMac);
  // The override pane is skipped when it points at one of the first two entries of panes.
  if (doc->overridePane && (doc->overridePane < doc->panes || doc->overridePane >= doc->panes + 2))
    EditMovePane(doc->overridePane, first, lim, delta, newCpMac);

  EditMoveRegisteredRanges(doc, first, lim, delta);

  // Example: replacing [10, 15) with 2 units gives done = [10, 12). Inserting 4 units at 10 gives
  // [10, 14).
  DocRange done{
      doc, first,
      delta >= 0 ? std::max<uint32_t>(first + count, range->cpLim) : static_cast<uint32_t>(range->cpLim + delta)};
  if (done.cpLim < first) done.cpLim = first;
  // Only cpLim is written to result, plus doc when result has none; its cpFirst is left alone.
  if (result) {
    if (!result->doc) result->doc = doc;
    result->cpLim = done.cpLim;
  }

  // cpMac and cpEndMain change only now. The helpers above worked against the old values, and
  // panes were given newCpMac explicitly.
  doc->cpMac = newCpMac;
  if (first <= doc->cpEndMain) doc->cpEndMain = static_cast<uint32_t>(doc->cpEndMain + delta);
  doc->dirty = 1;
  NoteLayoutChange();

  if (g_deferDepth > 0) AccumulateDefer(&done);
  // When removing chapters leaves one chapter and the current pane's kind is 1, TrashDraft is
  // called.
  if (chaptersGone && ChapterCount(doc) == 1) {
    Pane* pane = CurrentPane(doc);
    if (pane && pane->kind == 1) TrashDraft(doc, pane, false);
  }
  return true;
}

void ReplaceRangeSimpleWithString(DocRange* range, DocRange* result, const QString& string) {
  // The string is passed as UTF-16 units; the success flag is discarded.
  ReplaceRangeSimple(range, result, reinterpret_cast<const char16_t*>(string.utf16()),
                     static_cast<uint32_t>(string.size()));
}

// ---- Display deferral ----

void DeferDisplay() {
  // Depth counts nested calls. Opening the outermost level drops any range gathered before.
  if (!EditOnMainThread()) return;
  if (g_deferDepth == 0) {
    UnregisterRange(&g_deferRange);
    g_deferRange.doc = nullptr;
  }
  ++g_deferDepth;
}

void UndeferDisplay() {
  if (!EditOnMainThread() || g_deferDepth == 0) return;
  // After the outermost close, DeferredRange returns an empty range even though g_deferRange still
  // holds its old values.
  if (--g_deferDepth == 0 && g_deferRange.doc) UnregisterRange(&g_deferRange);
}

void AccumulateDefer(const DocRange* range) {
  // Only documents with a window are gathered. Example: {5, 9} followed by {2, 6} gives {2, 9}.
  // Ranges of a second document are ignored.
  if (!range || !range->doc || !range->doc->window) return;
  InvalText(range, false);
  if (!g_deferRange.doc) {
    g_deferRange = *range;
    RegisterRange(&g_deferRange, kRegisterOnce);
    return;
  }
  if (g_deferRange.doc != range->doc) return;
  g_deferRange.cpFirst = std::min(g_deferRange.cpFirst, range->cpFirst);
  g_deferRange.cpLim = std::max(g_deferRange.cpLim, range->cpLim);
}

uint32_t DeferDepth() { return g_deferDepth; }
DocRange DeferredRange() { return g_deferDepth > 0 ? g_deferRange : DocRange{}; }

// m_open is false off the main thread, so the destructor never closes a deferral that was never
// opened.
DeferScope::DeferScope(bool open) : m_open(open && EditOnMainThread()) {
  if (m_open) DeferDisplay();
}
DeferScope::~DeferScope() {
  if (m_open) UndeferDisplay();
}

void ForgetDocumentEdits(QuintorDoc* doc) {
  if (!doc) return;
  // Clears the gathered range when it belongs to doc, then drops doc's other registered ranges.
  if (g_deferRange.doc == doc) {
    UnregisterRange(&g_deferRange);
    g_deferRange.doc = nullptr;
  }
  DropRegisteredRangesOfDoc(doc);
}

// ---- Calls into the panes ----

void InvalText(const DocRange* range, bool toParagraphStart) {
  if (!range || !range->doc || !range->doc->window) return;
  QuintorDoc* doc = range->doc;
  // Example: start 40, not at a paragraph start, becomes 39. When toParagraphStart is set, it
  // walks back to just after the previous paragraph end.
  uint32_t start = std::min(range->cpFirst, doc->cpMac);
  if (toParagraphStart) {
    while (start > 0 && !IsParaEndUnit(DocumentUnitAt(doc, start - 1))) --start;
  } else if (start > 0) {
    --start;
  }
  for (uint32_t p = 0; p < doc->paneCount; ++p) {
    Pane& pane = doc->panes[p];
    KXArrayCP* lines = pane.lineTable.get();
    if (!pane.view || !lines || lines->count() == 0) continue;
    // A pane whose first line starts after cpLim is skipped.
    if (static_cast<uint32_t>(lines->cpAtIndex(0)) > range->cpLim) continue;
    const quint64 n = lines->count();
    auto holding = [&](uint32_t cp) -> quint64 {
      // A cp at or past the sentinel maps to n; a cp before the first line maps to 0.
      if (cp >= static_cast<uint32_t>(lines->maxCp())) return n;
      quint64 i = lines->indexOfCp(static_cast<qint32>(cp));
      return i >= n ? 0 : i;
    };
    // Line entries are marked dirty up to two past the one holding cpLim.
    const quint64 hi = std::min<quint64>(n, holding(range->cpLim) + 2);
    if (static_cast<uint32_t>(lines->cpAtIndex(hi)) < start) continue;
    quint64 lo = holding(start);
    if (lo >= n) continue;
    if (lo > 0) {
      // Line-table payloads are not aligned for a DraftLine: read and write them by copy.
      DraftLine prev{};
      lines->getEntry(&prev, lo - 1);
      // The previous line is marked too when start lies within reach units of the start of line
      // lo.
      if (start < static_cast<uint32_t>(lines->cpAtIndex(lo)) + prev.reach) --lo;
    }
    // Each entry is copied out, marked dirty and written back, because the payloads are not
    // aligned.
    for (quint64 i = lo; i < hi; ++i) {
      DraftLine d{};
      lines->getEntry(&d, i);
      d.dirty = 1;
      lines->replaceEntryAtIndex(i, &d);
    }
  }
}
