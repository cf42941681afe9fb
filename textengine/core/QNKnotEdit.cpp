// Creating and removing knots.

#include "QNEdit.h"
#include "QNEngine.h"
#include "QNKnot.h"
#include "QNLists.h"
#include "QNRuns.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"
#include "KXArrayString.h"

#include <algorithm>
#include <vector>

uint8_t g_knotEditing = 0;

namespace {

// Paired knots of these four types also have their beg kink's cp recorded in a list of their own;
// other types return nullptr, so InsertKnotCore skips that step for them.
KXArrayCP* KnotEditBegList(QuintorDoc* doc, uint32_t type) {
  switch (type) {
    case kKnotBookmark:
      return doc->bookmarkList.get();
    case kKnotChapter:
      return doc->chapterList.get();
    case kKnotList:
      return doc->listList.get();
    case kKnotTable:
      return doc->tableList.get();
    default:
      return nullptr;
  }
}

// Moves a caret out of the knots that can't hold a new one.
uint32_t KnotEditCaret(QuintorDoc* doc, uint32_t c) {
  // Walks from the innermost knot at c outward, at most KnotCount steps. A bookmark, tag or link
  // sends c to its start when c lies before its second kink and to its limit otherwise: for kinks
  // 10, 11 and 15, c = 10 stays at 10 and c = 11 becomes 16. Only the innermost table pushes c
  // past itself, and a row keeps c after its beg kink.
  KnotInfo info;
  FetchKnot(doc, c, &info, 0);
  bool innermost = true;
  for (uint32_t guard = 0; info.index != kQNNone && guard <= KnotCount(doc); ++guard) {
    const uint32_t type = info.entry.type;
    if (type == kKnotBookmark || type == kKnotTag || type == kKnotLink) {
      c = info.kinkCount > 1 && c < info.kinks[1] ? info.cpFirst : info.cpLim;
    } else if (type == kKnotTable && innermost) {
      c = info.cpLim;
    } else if (type == kKnotRow) {
      c = std::max(c, info.cpFirst + 1);
    }
    innermost = false;
    DocRange outer;
    if (!FindOuterKnot(&info, &outer)) break;
    FetchKnot(doc, outer.cpFirst, &info, 0);
    // The walk stops when the knot found at the outer range's start does not begin there.
    if (info.cpFirst != outer.cpFirst) break;
  }
  return c;
}

// Removes the units at cps (highest first) by forced deletions.
void KnotEditRemoveUnits(QuintorDoc* doc, std::vector<uint32_t> cps) {
  FlagScope force(g_forceEdit);
  // cps is a copy, so sorting it leaves the caller's list alone; deleting from the highest cp down
  // keeps the lower cps pointing at their units.
  std::sort(cps.begin(), cps.end());
  for (auto it = cps.rbegin(); it != cps.rend(); ++it) {
    DocRange r{doc, *it, *it + 1};
    ReplaceRangeSimple(&r, nullptr, nullptr, 0);
  }
}

}  // namespace

bool InsertKnotCore(DocRange* range, uint32_t type, uint32_t kinkCount, uint32_t propsCount, const Props* props,
                    uint32_t valueCount, const KinkValues* values, uint32_t mode) {
  if (!range || !range->doc || type == kKnotEmpty || type >= kKnotTypeCount || mode > kKnotWrapSecond) return false;
  QuintorDoc* doc = range->doc;
  const KnotDesc& desc = g_knotDescs[type];
  if (kinkCount == 0) kinkCount = desc.kinksAtCreation;
  // A knot that no KnotInfo could describe would read as no knot: refused.
  if (kinkCount == 0 || kinkCount > static_cast<uint32_t>(kKnotInfoMaxKinks)) return false;
  // Single-structure types take exactly one kink.
  if (desc.structure == 0 && kinkCount != 1) return false;
  // Wrapping as the second part needs two kinks before the text and one after it.
  if (mode == kKnotWrapSecond && kinkCount < 3) return false;
  // A range starting at cp 0 is refused.
  if (range->cpFirst > range->cpLim || range->cpLim > doc->cpMac || range->cpFirst >= doc->cpMac || range->cpFirst == 0)
    return false;

  FlagScope editing(g_knotEditing);
  DeferScope defer;
  InvalText(range, false);

  // Props are interned before the text changes, so that a failure leaves nothing behind.
  std::vector<uint32_t> propsIndex(kinkCount, kQNNone);
  for (uint32_t i = 0; i < kinkCount && i < propsCount && props; ++i) {
    // Base props keep kQNNone as their index.
    if (props[i].kind == kBasePropsKind) continue;
    Props copy = props[i];
    propsIndex[i] = IndexForProperties(doc, &copy);
    if (propsIndex[i] == kQNNone) return false;
  }

  std::vector<uint32_t> cps(kinkCount);
  // Selected text is deleted first, then the new knot's kinks follow one another from the caret
  // position.
  if (mode == kKnotAtCaret) {
    if (range->cpLim > range->cpFirst) {
      if (!ReplaceRangeCore(range, nullptr, nullptr, 0, false)) return false;
      range->cpLim = range->cpFirst;
    }
    const uint32_t c = KnotEditCaret(doc, range->cpFirst);
    if (c != range->cpFirst) {
      range->cpFirst = range->cpLim = c;
      SelectCpsCore(doc, c, c, false, false);
    }
    if (c >= doc->cpMac) return false;
    for (uint32_t i = 0; i < kinkCount; ++i) cps[i] = c + i;
  } else {
    // Kinks before the text take the first cps, and later ones move past it: cpFirst 20, length 5,
    // 3 kinks, kKnotWrapFirst gives cps 20, 26, 27. The text lies at 21..25, between kink 0 and
    // kink 1.
    const uint32_t before = mode == kKnotWrapFirst ? 1 : 2;
    const uint32_t length = range->cpLim - range->cpFirst;
    for (uint32_t i = 0; i < kinkCount; ++i) cps[i] = range->cpFirst + i + (i >= before ? length : 0);
  }

  std::vector<uint32_t> inserted;
  bool ok = true;
  for (uint32_t i = 0; i < kinkCount && ok; ++i) {
    Knot k{type, kKinkSingle, propsIndex[i], 0, 0, 0};
    // A single kink uses the type's end char, a beg kink kQNKink0, mid kinks midChar and the last
    // kink endChar.
    char16_t unit = desc.endChar;
    if (kinkCount > 1) {
      if (i == 0) {
        k.kink = kKinkBeg;
        unit = kQNKink0;
      } else if (i + 1 < kinkCount) {
        k.kink = kKinkMid;
        unit = desc.midChar;
      } else {
        k.kink = kKinkEnd;
      }
    }
    if (i < valueCount && values) {
      k.value = values[i].value;
      k.value2 = values[i].value2;
      k.value3 = values[i].value3;
    }
    DocRange at{doc, cps[i], cps[i]};
    if (!ReplaceRangeSimple(&at, nullptr, &unit, 1)) {
      ok = false;
      break;
    }
    inserted.push_back(cps[i]);
    // The knot entry goes in at the index for its cp, after its unit is in the text.
    const quint64 index = doc->knots->indexOfCpAfter(static_cast<qint32>(cps[i]));
    if (index == KXArray::NotFound || !doc->knots->insertEntry(&k, index, static_cast<qint32>(cps[i]))) ok = false;
  }
  if (ok && kinkCount > 1) {
    if (KXArrayCP* list = KnotEditBegList(doc, type)) {
      const quint64 at = list->indexOfCpAfter(static_cast<qint32>(cps[0]));
      ok = at != KXArray::NotFound && list->insertEntry(nullptr, at, static_cast<qint32>(cps[0]));
      if (ok && type == kKnotBookmark) {
        // Later bookmarks move up one place; the GUID table follows them.
        KXArrayString* guids = doc->bookmarkGuids.get();
        // GUID entries equal to kQNNone, or negative as int32, are left unchanged.
        for (quint64 g = 0; g < guids->count(); ++g) {
          uint32_t v = 0;
          guids->getEntry(&v, g);
          if (v != kQNNone && static_cast<int32_t>(v) >= 0 && v >= at) {
            ++v;
            guids->replaceEntryAtIndex(g, &v);
          }
        }
      }
    }
  }
  if (!ok) {
    KnotEditRemoveUnits(doc, inserted);
    // After the units are removed, a wrap range returns to its text: cps 20, 26, 27 give cpLim =
    // 20 + (27 - 20 + 1 - 3) = 25.
    if (mode != kKnotAtCaret) range->cpLim = range->cpFirst + (cps.back() - cps.front() + 1 - kinkCount);
    return false;
  }
  range->cpFirst = cps.front();
  range->cpLim = cps.back() + 1;
  if (kinkCount > 1) {
    DocRange out;
    uint32_t limit = 0;
    // Paragraph-prop runs are split over the new knot's range.
    SplitRuns(range, &out, kParaPropsKind, &limit, kQNNone, false);
  }
  DocRange rest{doc, range->cpFirst, doc->cpMac};
  // List data is invalidated from the knot to the end of the document, since numbering after it
  // may change.
  InvalListCache(&rest);
  return true;
}

bool DeleteKnot(KnotInfo* info) {
  if (!info || !info->doc || info->index == kQNNone || info->kinkCount == 0) return false;
  QuintorDoc* doc = info->doc;
  // Only a knot that still reads as itself is edited, and never half.
  KnotInfo fresh;
  // The knot is fetched again with its type, and its start, limit and kink count must all still
  // match.
  FetchKnot(doc, info->cpFirst, &fresh, info->entry.type);
  if (fresh.index == kQNNone || fresh.cpFirst != info->cpFirst || fresh.cpLim != info->cpLim ||
      fresh.kinkCount != info->kinkCount)
    return false;
  // A knot starting at cp 0 is removed only under g_forceEdit.
  if (fresh.cpFirst == 0 && !g_forceEdit) return false;
  // Pieces are split around every kink before any unit goes, so a failed split returns with the
  // text unchanged.
  for (uint32_t k = 0; k < fresh.kinkCount; ++k)
    if (!SplitPiecesAt(doc, fresh.kinks[k]) || !SplitPiecesAt(doc, fresh.kinks[k] + 1)) return false;

  const bool open = DeferDepth() == 0;
  DeferScope defer(open);
  DocRange whole = RangeOfKnot(fresh);
  AccumulateDefer(&whole);
  FlagScope editing(g_knotEditing);
  // Removing from the last kink backward keeps the earlier kink cps valid.
  for (uint32_t k = fresh.kinkCount; k-- > 0;) {
    DocRange r{doc, fresh.kinks[k], fresh.kinks[k] + 1};
    ReplaceRangeSimple(&r, nullptr, nullptr, 0);
  }
  // Kinks at 10, 14 and 20 give cpLim 21 → 18, and the contents then fill cps 10..17.
  info->cpLim -= fresh.kinkCount;
  return true;
}

void SetPropsOnKink(QuintorDoc* doc, uint32_t kinkIndex, uint32_t propsIndex) {
  if (!doc || kinkIndex >= KnotCount(doc)) return;
  Knot k;
  doc->knots->getEntry(&k, kinkIndex);
  k.props = propsIndex;
  doc->knots->replaceEntryAtIndex(kinkIndex, &k);
  NoteLayoutChange();
  // The cached table and row records are emptied so that the next look-up reads the new props.
  if (k.type == kKnotTable || k.type == kKnotRow) {
    for (KnotInfo* cache : {doc->tableCache.get(), doc->rowCache.get()}) {
      if (!cache) continue;
      cache->index = kQNNone;
      cache->cpFirst = cache->cpLim = kQNNone;
    }
  }
}
