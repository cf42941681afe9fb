// List markers, the list-number cache and the list commands.

#include "QNLists.h"

#include "QNEdit.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QNRuns.h"
#include "QNStyles.h"
#include "QuintorDoc.h"

#include "KXAlertHook.h"
#include "KXArrayCP.h"
#include "KXFormatString.h"

#include <QSet>

#include <algorithm>

namespace {

// Kinds of ListMarker.kind. ListEntryMarker fills in any level left undefined (0).
constexpr uint32_t kMarkerUndefined = 0;
constexpr uint32_t kMarkerBullet = 1;
constexpr uint32_t kMarkerCheckBox = 2;
constexpr uint32_t kMarkerNumber = 3;
constexpr uint32_t kMarkerPicture = 4;

// v starts at -1, the value InvalListCache writes, so an entry that getEntry leaves unwritten
// reads as invalid.
int32_t ListCacheValue(KXArrayCP* cache, quint64 i) {
  int32_t v = -1;
  cache->getEntry(&v, i);
  return v;
}

// The list level (1 to 9) of a paragraph style, 0 for any other style.
int32_t ListLevelOfStyle(QuintorDoc* doc, uint32_t style) {
  StyleEntry entry;
  // Deleted styles count as no list. Ids kStyleIdList1 through kStyleIdList1 + 8 map to levels 1
  // to 9; for example, kStyleIdList1 + 2 gives 3.
  if (!GetStyleEntry(doc, style, &entry) || entry.kind == kStyleDeletedKind) return 0;
  if (entry.id >= kStyleIdList1 && entry.id < kStyleIdList1 + 9)
    return static_cast<int32_t>(entry.id - kStyleIdList1 + 1);
  return 0;
}

bool ListKnotEntry(QuintorDoc* doc, uint32_t listCp, quint64* index, Knot* knot) {
  qint32 actual = 0;
  *index = doc->knots->indexOfCp(static_cast<qint32>(listCp), &actual);
  if (*index >= doc->knots->count() || static_cast<uint32_t>(actual) != listCp) return false;
  doc->knots->getEntry(knot, *index);
  return knot->type == kKnotList && knot->kink == kKinkBeg;
}

// Recomputes the cached levels of the list's paragraphs (those the cache already holds right
// are trusted while nothing has changed).
void ListRenumber(QuintorDoc* doc, Pane* pane, KXArrayCP* cache, uint32_t listCp, uint32_t endKink) {
  // The cache maps the first cp of each list paragraph to its level; the scan starts just after
  // the begin kink.
  uint32_t cp = listCp + 1;
  int changes = 0;
  while (cp < endKink) {
    quint64 idx = cache->indexOfCpAfter(static_cast<qint32>(cp));
    // While nothing has changed, a valid entry at cp is trusted and the scan jumps to the next
    // cached cp. The next > cp test stops a jump that would not advance.
    if (changes == 0 && idx < cache->count() && static_cast<uint32_t>(cache->cpAtIndex(idx)) == cp &&
        ListCacheValue(cache, idx) >= 0) {
      const auto next = static_cast<uint32_t>(cache->cpAtIndex(idx + 1));
      if (next > cp) {
        cp = next;
        continue;
      }
    }
    DocRange para;
    Props props;
    FetchParaProps(doc, pane, cp, &para, &props);
    const int32_t level = ListLevelOfStyle(doc, props.para.style);
    // The first paragraph may start before the begin kink, so keys are clamped to listCp + 1.
    const uint32_t key = std::max(para.cpFirst, listCp + 1);
    qint32 at = 0;
    quint64 i = cache->indexOfCp(static_cast<qint32>(key), &at);
    // changes counts rewrites not yet confirmed. Each rewritten or inserted entry adds one and
    // each entry found already right takes one off, so after one fix and one match the fast skip
    // resumes.
    if (i < cache->count() && static_cast<uint32_t>(at) == key) {
      const int32_t old = ListCacheValue(cache, i);
      if (old != level) {
        cache->replaceEntryAtIndex(i, &level);
        ++changes;
      } else if (changes > 0) {
        --changes;
      }
    } else {
      i = cache->indexOfCpAfter(static_cast<qint32>(key));
      // When the entry cannot be placed, renumbering stops and later entries stay as they are.
      if (i == KXArray::NotFound || !cache->insertEntry(&level, i, static_cast<qint32>(key))) return;
      ++changes;
    }
    // At least cp + 1 so the loop always advances, and no further than one past the end kink.
    const uint32_t paraLim = std::min(std::max(para.cpLim, cp + 1), endKink + 1);
    quint64 a = i + 1;
    quint64 b = cache->indexOfCpAfter(static_cast<qint32>(paraLim));
    // Entries for cps inside the paragraph, after its own entry, are stale and are deleted.
    if (b != KXArray::NotFound && b > a) cache->deleteEntries(b - a, a);
    cp = paraLim;
  }
  // Entries left from the last paragraph's end through the end kink belong to paragraphs no longer
  // in the list and are deleted.
  quint64 a = cache->indexOfCpAfter(static_cast<qint32>(cp));
  quint64 b = cache->indexOfCpAfter(static_cast<qint32>(endKink + 1));
  if (a != KXArray::NotFound && b != KXArray::NotFound && b > a) cache->deleteEntries(b - a, a);
}

}  // namespace

QString ListNumberText(uint32_t format, int64_t n) {
  // Twelve FormatString patterns indexed by the marker's number format; any other format gives an
  // empty string.
  static const char* const formats[12] = {"%,d", "%R", "%r", "%L", "%l", "%i", "%>I", "%>a", "%z", "%x", "%o", "%b"};
  if (format >= 12) return QString(QLatin1String(""));
  return FormatString(formats[format], n);
}

QString ListEntryMarker(QuintorDoc* doc, Pane* pane, KXArrayCP* cache, uint32_t paraCp, uint32_t listCp, uint32_t level,
                        const ListProps* listProps) {
  if (!doc || !listProps) return QString();
  ListProps lp = *listProps;
  // An undefined first level defaults to a number marker, and each later undefined level copies
  // the level above it.
  if (lp.markers[0].kind == kMarkerUndefined) lp.markers[0] = ListMarker{kMarkerNumber, 0, 0, u'.'};
  for (int i = 1; i < 9; ++i)
    if (lp.markers[i].kind == kMarkerUndefined) lp.markers[i] = lp.markers[i - 1];
  bool showAll = lp.showAllLevels != 0;
  // A picture marker at any level gives no text for any entry, and a check box at any level turns
  // off showing all levels.
  for (const ListMarker& m : lp.markers) {
    if (m.kind == kMarkerPicture) return QString();
    if (m.kind == kMarkerCheckBox) showAll = false;
  }
  // level is a 0-based index into the nine markers, while cached levels run from 1 to 9.
  level = std::min<uint32_t>(level, 8);
  const ListMarker& own = lp.markers[level];
  if (own.kind == kMarkerCheckBox) return QString();
  // With all levels shown, the markers from level 0 through level are joined; otherwise only the
  // entry's own marker is built.
  const uint32_t firstBuilt = showAll ? 0 : level;
  bool needNumbers = false;
  for (uint32_t k = firstBuilt; k <= level; ++k)
    if (lp.markers[k].kind == kMarkerNumber) needNumbers = true;

  // Each counter starts at 1, which counts the entry itself; the backward walk adds the earlier
  // siblings.
  int64_t counters[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  if (needNumbers && cache) {
    quint64 knotIndex;
    Knot knot;
    KnotInfo list;
    FetchKnot(doc, listCp, &list, kKnotList);
    // The list must be found both as a knot entry and by FetchKnot, and must start at listCp.
    if (ListKnotEntry(doc, listCp, &knotIndex, &knot) && list.index != kQNNone && list.cpFirst == listCp) {
      const uint32_t key = std::max(paraCp, listCp + 1);
      const quint64 holding = cache->indexOfCp(static_cast<qint32>(key));
      // cached holds when indexOfCp gives an entry inside this list for the paragraph's key.
      const bool cached = holding < cache->count() && static_cast<uint32_t>(cache->cpAtIndex(holding)) > listCp;
      // A renumber flag in the low byte (set by InvalListCache or InsertList) or a missing entry
      // clears the flag and rebuilds the list's levels before counting.
      if ((knot.value & 0xFFu) || !cached) {
        knot.value &= ~0xFFu;
        doc->knots->replaceEntryAtIndex(knotIndex, &knot);
        NoteLayoutChange();
        ListRenumber(doc, pane, cache, listCp, list.cpLim - 1);
      }
      quint64 own = cache->indexOfCp(static_cast<qint32>(key));
      if (own < cache->count()) {
        int32_t t = static_cast<int32_t>(level);
        // Walks back from the entry before the own one to the list's start. A cached level one
        // above t counts as an earlier sibling at t, a shallower one moves t up to that level, and
        // deeper or invalid entries are passed over. For levels 1, 2, 2, 1, 2 with the last as own
        // (t = 1): the fourth moves t to 0, the third and second are skipped, and the first makes
        // counters[0] 2, so the entry is number 2's first sub-item.
        for (quint64 j = own; j-- > 0;) {
          if (static_cast<uint32_t>(cache->cpAtIndex(j)) <= listCp) break;
          const int32_t v = ListCacheValue(cache, j);
          if (v <= 0) continue;
          if (v == t + 1)
            ++counters[t];
          else if (v - 1 < t)
            t = v - 1;
        }
      }
    }
  }

  QString text;
  // Pieces are built from the own level outward and each is prepended, so the text reads from the
  // outermost level in.
  for (uint32_t k = level + 1; k-- > firstBuilt;) {
    const ListMarker& m = lp.markers[k];
    QString piece;
    if (m.kind == kMarkerNumber) {
      // A number level with no char after, followed by another number level, gets "." as a
      // separator.
      if (m.charAfter != 0)
        piece = QChar(m.charAfter);
      else if (k < level && lp.markers[k + 1].kind == kMarkerNumber)
        piece = QStringLiteral(".");
      piece.prepend(ListNumberText(m.numberFormat, counters[k]));
      if (m.charBefore != 0) piece.prepend(QChar(m.charBefore));
    } else {
      // Non-number kinds draw a bullet: the marker's own char before for a bullet marker,
      // kQNBullet otherwise.
      piece = QChar(m.kind == kMarkerBullet && m.charBefore != 0 ? m.charBefore : kQNBullet);
    }
    text.prepend(piece);
  }
  return text;
}

void FetchList(QuintorDoc* doc, uint32_t cp, KnotInfo* info, Props* props) {
  DocRange list;
  if (!CpIsWithinKnot(doc, cp, kKnotList, &list)) {
    // Outside any list, info is reset and its index set to kQNNone, which callers test. props is
    // filled only when a list is found.
    FetchKnot(doc, kQNNone, info, kKnotList);
    info->index = kQNNone;
    return;
  }
  FetchKnot(doc, list.cpFirst, info, kKnotList);
  if (props && info->index != kQNNone) *props = PropsAtIndex(doc, info->entry.props);
}

void InvalListCache(const DocRange* range) {
  if (!range || !range->doc) return;
  QuintorDoc* doc = range->doc;
  KXArrayCP* cache = doc->listNumberCache.get();
  if (cache->count() == 0) return;
  // Starts at the entry that holds the range's first cp, or at the first entry when there is none.
  quint64 i = cache->indexOfCp(static_cast<qint32>(range->cpFirst));
  if (i >= cache->count()) i = 0;
  // Each enclosing list is flagged and invalidated once, however many of its entries lie in the
  // range.
  QSet<uint32_t> handled;
  const int32_t invalid = -1;
  for (; i < cache->count(); ++i) {
    const auto cp = static_cast<uint32_t>(cache->cpAtIndex(i));
    if (cp >= range->cpLim) break;
    DocRange list;
    if (CpIsWithinKnot(doc, cp, kKnotList, &list) && !handled.contains(list.cpFirst)) {
      handled.insert(list.cpFirst);
      quint64 index;
      Knot knot;
      if (ListKnotEntry(doc, list.cpFirst, &index, &knot)) {
        // The low byte is replaced by kListRenumberFlag, which makes the next ListEntryMarker call
        // for the list rebuild its levels.
        knot.value = (knot.value & ~0xFFu) | kListRenumberFlag;
        doc->knots->replaceEntryAtIndex(index, &knot);
        NoteLayoutChange();
      }
      InvalText(&list, false);
    }
    // Every entry before the range's limit is marked -1, whether or not it lies in a list.
    cache->replaceEntryAtIndex(i, &invalid);
  }
}

void InsertList(QuintorDoc* doc, Props* props, bool applyListStyle, bool alert) {
  if (!doc || doc->readOnly || !props) return;
  Pane* pane = CurrentPane(doc);
  if (!pane) return;
  DocRange s{doc, std::min(pane->selStart, pane->selEnd), std::max(pane->selStart, pane->selEnd)};
  // The begin kink carries the renumber flag, so the new list's levels are built on the first
  // marker request.
  const KinkValues values[2] = {{kListRenumberFlag, 0, 0}, {0, 0, 0}};
  DocRange inside;
  // Inside a list, the command gives the existing list the new props instead of nesting another
  // list.
  if (CpIsWithinKnot(doc, s.cpFirst, kKnotList, &inside)) {
    Props copy = *props;
    const uint32_t index = IndexForProperties(doc, &copy);
    if (index == kQNNone) return;
    DeferScope defer;
    qint32 actual = 0;
    SetPropsOnKink(doc, static_cast<uint32_t>(doc->knots->indexOfCp(static_cast<qint32>(inside.cpFirst), &actual)),
                   index);
    // The new props may number the list differently.
    InvalListCache(&inside);
    ExpandDocRange(&s, 1);
    // The range is clipped to end before the list's end kink.
    s.cpLim = std::min(s.cpLim, inside.cpLim - 1);
    bool anyList = false;
    // List 1 style is applied only when no selected paragraph has a list level yet, so existing
    // levels are kept.
    for (uint32_t cp = s.cpFirst; cp < s.cpLim;) {
      DocRange para;
      Props pp;
      FetchParaProps(doc, nullptr, cp, &para, &pp);
      if (ListLevelOfStyle(doc, pp.para.style) > 0) anyList = true;
      cp = std::max(para.cpLim, cp + 1);
    }
    if (!anyList) ForceRangeToStyleId(&s, kStyleIdList1);
    SelectCpsCore(doc, s.cpFirst, s.cpLim, false, false);
    AccumulateDefer(&s);
    return;
  }
  DocRange para;
  FetchParaProps(doc, nullptr, s.cpFirst, &para, nullptr);
  // An empty selection at the visible start of a paragraph gets a new, empty list at the caret.
  if (s.cpFirst == s.cpLim && s.cpFirst == VisibleCpCore(doc, pane, para.cpFirst, true, true)) {
    KnotInfo k;
    FetchKnot(doc, s.cpFirst, &k, 0);
    // Walks outward through the enclosing knots, with the knot count as a bound. Any structural
    // knot other than a chapter or a note that does not start at the caret causes a refusal.
    for (uint32_t guard = 0; k.index != kQNNone && guard <= KnotCount(doc); ++guard) {
      const uint32_t structure = g_knotDescs[k.entry.type].structure;
      if (structure != 0 && k.entry.type != kKnotChapter && k.entry.type != kKnotNote && k.cpFirst != s.cpFirst) {
        if (alert)
          KXAlertHook::giveAlertMessage(QStringLiteral("I can't insert a list there."),
                                        QStringLiteral("The selection lies within a link, list, TOC entry, or "
                                                       "something similar. I can't put a list there."));
        return;
      }
      DocRange outer;
      if (!FindOuterKnot(&k, &outer)) break;
      FetchKnot(doc, outer.cpFirst, &k, 0);
    }
    DeferScope defer;
    DocRange caret = s;
    if (!InsertKnotCore(&caret, kKnotList, 0, 1, props, 2, values, kKnotWrapFirst)) return;
    const char16_t lf = kQNLineFeed;
    // A line feed right after the begin kink gives the list one empty paragraph, and the caret is
    // placed there.
    DocRange between{doc, caret.cpFirst + 1, caret.cpFirst + 1};
    if (!ReplaceRangeSimple(&between, nullptr, &lf, 1)) return;
    // Reaches one past caret.cpLim to take in the inserted line feed.
    DocRange list{doc, caret.cpFirst, caret.cpLim + 1};
    if (applyListStyle) ForceRangeToStyleId(&list, kStyleIdList1);
    SelectCpsCore(doc, caret.cpFirst + 1, caret.cpFirst + 1, false, false);
    AccumulateDefer(&list);
    return;
  }
  ExpandDocRange(&s, 1);
  s.cpFirst = VisibleCpCore(doc, pane, s.cpFirst, true, true);
  if (s.cpFirst >= s.cpLim) return;
  // What the selection holds decides whether it can become a list.
  const char* refusal = nullptr;
  {
    KXArrayCP* knots = doc->knots.get();
    int depth = 0;
    // depth counts begin kinks opened inside the selection, so an end or mid kink at depth 0
    // belongs to a knot opened before the selection.
    quint64 i = knots->indexOfCpAfter(static_cast<qint32>(s.cpFirst));
    for (; i != KXArray::NotFound && i < knots->count() && !refusal; ++i) {
      Knot k;
      const auto cp = static_cast<uint32_t>(knots->cpGetEntry(&k, i));
      if (cp >= s.cpLim) break;
      if (k.kink == kKinkEnd) {
        if (depth == 0)
          refusal = "a part of something like a table or a TOC entry";
        else
          --depth;
        continue;
      }
      if (k.kink == kKinkMid) {
        if (depth == 0) refusal = "a part of something like a table or a TOC entry";
        continue;
      }
      if (k.kink == kKinkSingle) {
        if (k.type == kKnotDivider) refusal = "a divider";
        continue;
      }
      if (k.type == kKnotTable || k.type == kKnotRow) {
        refusal = "a table";
      } else if (k.type == kKnotList) {
        const uint32_t lim = KnotLimitCp(doc, cp);
        // A list is accepted only when it alone spans the selection, with its limit at the
        // selection's end or one before it; in that case nothing is done.
        if (!(depth == 0 && cp == s.cpFirst && (lim == s.cpLim || lim + 1 == s.cpLim)))
          refusal = "a list plus other text";
        else
          return;  // already exactly a list
      } else if (k.type != kKnotBookmark && k.type != kKnotLink && k.type != kKnotTag) {
        refusal = "something unexpected";
      }
      ++depth;
    }
  }
  if (refusal) {
    if (alert)
      KXAlertHook::giveAlertMessage(
          QStringLiteral("I can't insert a list there."),
          FormatString("The selection contains %@. I can't convert it to a list.", QString::fromLatin1(refusal)));
    return;
  }
  DeferScope defer;
  const uint32_t chapterEnd =
      ChapterCp(doc, static_cast<uint32_t>(doc->chapterList->indexOfCp(static_cast<qint32>(s.cpFirst))) + 1);
  if (s.cpLim == chapterEnd || s.cpLim >= doc->cpEndMain) {
    // The selection's last mark stays after the list, which gets a mark of its own.
    const char16_t lf = kQNLineFeed;
    DocRange at{doc, s.cpLim - 1, s.cpLim - 1};
    if (!ReplaceRangeSimple(&at, nullptr, &lf, 1)) return;
  }
  // The selected paragraphs, marks and all: the end kink follows the last one's mark.
  DocRange wrap = s;
  if (!InsertKnotCore(&wrap, kKnotList, 0, 1, props, 2, values, kKnotWrapFirst)) return;
  if (applyListStyle) {
    bool anyList = false;
    // Only the paragraphs between the new kinks are checked and restyled.
    for (uint32_t cp = wrap.cpFirst + 1; cp + 1 < wrap.cpLim;) {
      DocRange p;
      Props pp;
      FetchParaProps(doc, nullptr, cp, &p, &pp);
      if (ListLevelOfStyle(doc, pp.para.style) > 0) anyList = true;
      cp = std::max(p.cpLim, cp + 1);
    }
    if (!anyList) {
      DocRange inner{doc, wrap.cpFirst + 1, wrap.cpLim - 1};
      ApplyParaStyle(&inner, StyleIndexForStyleId(doc, kStyleIdList1, true));
    }
  }
  // The whole new list, kinks included, is selected.
  SelectCpsCore(doc, wrap.cpFirst, wrap.cpLim, false, false);
  AccumulateDefer(&wrap);
}

bool DeleteList(QuintorDoc* doc) {
  Pane* pane = CurrentPane(doc);
  if (!pane) return false;
  KnotInfo info;
  FetchList(doc, std::min(pane->selStart, pane->selEnd), &info, nullptr);
  if (info.index == kQNNone) return false;
  // Selection display is turned off before the list's kinks are removed.
  TurnOffSel(doc);
  if (!DeleteKnot(&info)) return false;
  // The former list's range is reset to paragraph style 0, and the result is that of
  // ApplyParaStyle.
  DocRange former = RangeOfKnot(info);
  return ApplyParaStyle(&former, 0);
}

void ChangeIndent(QuintorDoc* doc, uint32_t* cp, uint32_t limit, uint32_t end, bool deeper, uint32_t stopLevel) {
  if (!doc || !cp) return;
  // Paragraphs from *cp up to the lesser of limit and end are adjusted, and *cp is left where the
  // pass stopped.
  const uint32_t stop = std::min(limit, end);
  while (*cp < stop) {
    DocRange para;
    Props pp;
    FetchParaProps(doc, nullptr, *cp, &para, &pp);
    const int32_t level = ListLevelOfStyle(doc, pp.para.style);
    const uint32_t next = std::max(para.cpLim, *cp + 1);
    DocRange target{doc, para.cpFirst, std::min(para.cpLim, doc->cpMac)};
    if (level > 0) {
      const uint32_t id = kStyleIdList1 + static_cast<uint32_t>(level) - 1;
      // stopLevel 255 marks a top-level pass. A nested pass returns at the first list paragraph
      // whose style id is at or below the stopping item's id, that is, at the same or a shallower
      // level, which ends that item's sub-items.
      if (stopLevel != 255 && id <= stopLevel) return;
      if (deeper) {
        // A level-9 paragraph stays at 9 when made deeper, and outdenting level 1 gives paragraph
        // style 0.
        if (level < 9) ForceRangeToStyleId(&target, id + 1);
      } else if (level == 1) {
        ApplyParaStyle(&target, 0);
      } else {
        ForceRangeToStyleId(&target, id - 1);
      }
      *cp = next;
      // Example: for L1, L2, L2, L1 made deeper, the first becomes L2, the nested pass turns both
      // L2 into L3 and returns at the second L1, which the outer loop then handles the same way.
      if (stopLevel == 255) {
        // Its sub-items move with it.
        ChangeIndent(doc, cp, limit, limit, deeper, id);
      }
      continue;
    }
    // Outside a list, deeper makes a paragraph List 1, and outdenting leaves it as it is.
    if (deeper) ForceRangeToStyleId(&target, kStyleIdList1);
    *cp = next;
  }
}
