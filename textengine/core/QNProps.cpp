// The props table of a document: defaults, interning and fetching the formatting of a cp.

#include "QNProps.h"

#include "QNEngine.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QNPropsIndex.h"
#include "QNStyles.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"

#include <cstring>
#include <new>

namespace {

// Keeps a document's table of interned property records and reads the formatting that applies at a
// cp. IndexForProperties finds or appends a record, helped by a one-record cache for the char and
// para kinds and by a hash index of record numbers. That index is brought up to the table lazily
// and dropped when memory runs out. The fetch functions read record numbers from the char, para or
// chapter run tables, rewriting entries that name a missing or wrong-kind record to the Normal
// style's record. FetchParaProps also finds paragraph bounds and caches them on the pane. Code
// that changes records in place must call InvalidatePropsIndex, since the index only notices the
// table growing or shrinking.
constexpr quint64 kPropsNotFound = KXArray::NotFound;

// Brings the interning index up to the table; answers NO when it can't be kept (the caller
// then searches the table itself).
bool propsSyncIndex(QuintorDoc* doc) {
  PropsIndex* index = doc->propsIndex.get();
  if (!index) return false;
  const quint64 n = doc->props->count();
  try {
    // indexedCount is how many leading records are hashed; a shorter table means records went
    // away, so hashing starts over, otherwise only new records are added.
    if (n < index->indexedCount) {
      index->buckets.clear();
      index->indexedCount = 0;
    }
    for (quint64 i = index->indexedCount; i < n; ++i) {
      const auto* p = static_cast<const Props*>(doc->props->entryAtIndex(i));
      index->buckets[PropsHash(*p)].push_back(static_cast<uint32_t>(i));
      index->indexedCount = i + 1;
    }
  } catch (const std::bad_alloc&) {
    // Any allocation failure discards the whole index; later searches scan the table until
    // InvalidatePropsIndex makes a new one.
    doc->propsIndex.reset();
    return false;
  }
  return true;
}

// The newest record equal to props, or kQNNone.
uint32_t propsFindEqual(QuintorDoc* doc, const Props& props) {
  if (propsSyncIndex(doc)) {
    auto it = doc->propsIndex->buckets.find(PropsHash(props));
    if (it == doc->propsIndex->buckets.end()) return kQNNone;
    const std::vector<uint32_t>& v = it->second;
    // Buckets hold indices in ascending order, so walking backwards returns the newest equal
    // record, as the backward scan below does.
    for (auto r = v.rbegin(); r != v.rend(); ++r) {
      const auto* p = static_cast<const Props*>(doc->props->entryAtIndex(*r));
      if (PropsEqual(*p, props)) return *r;
    }
    return kQNNone;
  }
  for (quint64 i = doc->props->count(); i-- > 0;) {
    const auto* p = static_cast<const Props*>(doc->props->entryAtIndex(i));
    if (PropsEqual(*p, props)) return static_cast<uint32_t>(i);
  }
  return kQNNone;
}

// One record per kind; IndexForProperties compares only char or para data against it, so other
// kinds always search.
void propsRemember(QuintorDoc* doc, const Props& props, uint32_t index) {
  if (props.kind == kCharPropsKind) {
    doc->lastCharProps = props.ch;
    doc->lastCharIndex = index;
  } else if (props.kind == kParaPropsKind) {
    doc->lastParaProps = props.para;
    doc->lastParaIndex = index;
  }
}

// Index of the Normal style's record of kind (its char props for kind 0).
uint32_t propsNormalStyleRecord(QuintorDoc* doc, uint32_t kind) {
  StyleEntry normal;
  if (!GetStyleEntry(doc, 0, &normal)) return kQNNone;
  // Style 0 is Normal; kind 0 takes its char record, any other kind its paragraph record.
  return kind == kCharPropsKind ? normal.charProps : normal.props;
}

}  // namespace

const Props* PropsPtr(QuintorDoc* doc, uint32_t index) {
  // A null doc, no table, or an index at or past the count (kQNNone included) gives null.
  if (!doc || !doc->props || index >= doc->props->count()) return nullptr;
  return static_cast<const Props*>(doc->props->entryAtIndex(index));
}

Props PropsAtIndex(QuintorDoc* doc, uint32_t index) {
  const Props* p = PropsPtr(doc, index);
  return p ? *p : MakeProps(kBasePropsKind);
}

void InvalidatePropsIndex(QuintorDoc* doc) {
  if (!doc) return;
  NoteLayoutChange();
  // The index is recreated if it was dropped; if that allocation fails too, interning keeps
  // scanning linearly. The last-record caches are cleared because their indices may now hold other
  // data.
  if (!doc->propsIndex) doc->propsIndex.reset(new (std::nothrow) PropsIndex);
  if (doc->propsIndex) {
    doc->propsIndex->buckets.clear();
    doc->propsIndex->indexedCount = 0;
  }
  doc->lastCharIndex = doc->lastParaIndex = kQNNone;
}

uint32_t IndexForProperties(QuintorDoc* doc, Props* props) {
  if (!doc || !props || !doc->props) return kQNNone;
  // The caller's record is sanitised before comparing, so the search and any stored copy see the
  // sanitised border.
  SanitizeBorder(props);
  // Fast path: the record most recently interned or found for the same kind.
  if (props->kind == kCharPropsKind && doc->lastCharIndex != kQNNone && doc->lastCharProps == props->ch)
    return doc->lastCharIndex;
  if (props->kind == kParaPropsKind && doc->lastParaIndex != kQNNone && doc->lastParaProps == props->para)
    return doc->lastParaIndex;
  uint32_t index = propsFindEqual(doc, *props);
  if (index == kQNNone) {
    // ownIndex is set to the expected index before adding, then both the stored copy and the
    // caller's record get the index addEntry returned. A found equal record leaves the caller's
    // ownIndex as it was; a failed add returns kQNNone and caches nothing.
    Props copy = *props;
    copy.ownIndex = static_cast<uint32_t>(doc->props->count());
    quint64 added = doc->props->addEntry(&copy);
    if (added == kPropsNotFound) return kQNNone;
    index = static_cast<uint32_t>(added);
    auto* stored = static_cast<Props*>(doc->props->entryAtIndex(added));
    stored->ownIndex = index;
    props->ownIndex = index;
  }
  propsRemember(doc, *props, index);
  return index;
}

// Fills props with the default of kind. Char and para come from the Normal style; chapter, table
// and list come from the document's normal records, falling back to the zeroed base record when
// that record is missing or of another kind. Border and base are zeroed, doc props get fixed
// defaults, and frame and kind 6 records are not touched.
void SetDefaultProperties(QuintorDoc* doc, uint32_t kind, Props* props) {
  uint32_t index = kQNNone;
  switch (kind) {
    case kCharPropsKind:
    case kParaPropsKind:
      index = propsNormalStyleRecord(doc, kind);
      break;
    case kChapterPropsKind:
      index = doc->normalChapterProps;
      break;
    case kTablePropsKind:
      index = doc->normalTableProps;
      break;
    case kListPropsKind:
      index = doc->normalListProps;
      break;
    case kBorderPropsKind:
    case kBasePropsKind:
      SetBaseProperties(kind, props);
      return;
    case kDocPropsKind:
      SetBaseProperties(kind, props);
      props->doc.defaultTab = 457200;
      props->doc.btColor = kQNBlack;
      props->doc.firstPageNumber = 1;
      props->doc.widowControl = 1;
      props->doc.headerPush = 1;
      props->doc.footerPush = 1;
      return;
    default:
      return;  // frame and kind 6: left as they are
  }
  const Props* p = PropsPtr(doc, index);
  if (p && p->kind == kind)
    *props = *p;
  else
    SetBaseProperties(kind, props);
}

bool SetNormalListProps(QuintorDoc* doc) {
  Props list;
  const Props* pref = nullptr;
  // Documents with a window, and object documents, copy the preferences document's normal list
  // when that document exists, is another document and holds a list record. Otherwise the built-in
  // list is used: indent 457200, level 1 bullet U+2022, level 2 '-'.
  if ((doc->window || doc->kind == kObjectDoc) && g_prefDoc && g_prefDoc != doc)
    pref = PropsPtr(g_prefDoc, g_prefDoc->normalListProps);
  if (pref && pref->kind == kListPropsKind) {
    list = *pref;
  } else {
    list = MakeProps(kListPropsKind);
    list.list.indent = 457200;
    list.list.markers[0].kind = 1;
    list.list.markers[0].charBefore = 0x2022;
    list.list.markers[1].kind = 1;
    list.list.markers[1].charBefore = u'-';
  }
  uint32_t index = IndexForProperties(doc, &list);
  // On failure normalListProps keeps its old value.
  if (index == kQNNone) return false;
  doc->normalListProps = index;
  return true;
}

// ---- Fetching ----

void FetchCharProps(QuintorDoc* doc, uint32_t cp, DocRange* range, Props* props) {
  if (!doc) return;
  // With no range asked and cp not 0, a cp exactly on a knot's kink reads a neighbour's
  // formatting. Middle and begin kinks read the unit after, except begin kinks of bookmarks and
  // tags; end kinks read the unit before.
  if (cp != 0 && !range) {
    qint32 actual = 0;
    quint64 i = doc->knots->indexOfCp(static_cast<qint32>(cp), &actual);
    if (i < doc->knots->count() && static_cast<uint32_t>(actual) == cp) {
      Knot k;
      doc->knots->getEntry(&k, i);
      switch (k.kink) {
        case kKinkMid:
          cp += 1;
          break;
        case kKinkEnd:
          cp -= 1;
          break;
        case kKinkBeg:
          if (k.type != kKnotBookmark && k.type != kKnotTag) cp += 1;
          break;
        default:
          break;
      }
    }
  }
  KXArrayCP* runs = doc->charRuns.get();
  const quint64 n = runs->count();
  // An empty run table means the whole document is one run of base char props.
  if (n == 0) {
    if (range) *range = DocRange{doc, 0, doc->cpMac};
    if (props) SetBaseProperties(kCharPropsKind, props);
    return;
  }
  quint64 i = runs->indexOfCp(static_cast<qint32>(cp));
  // NoIndex maps to run 0 and any other out-of-range result to the last run.
  if (i >= n) i = i == KXArrayCP::NoIndex ? 0 : n - 1;
  if (range)
    *range = DocRange{doc, static_cast<uint32_t>(runs->cpAtIndex(i)), static_cast<uint32_t>(runs->cpAtIndex(i + 1))};
  if (!props) return;
  uint32_t index = 0;
  runs->getEntry(&index, i);
  const Props* p = PropsPtr(doc, index);
  // A run naming a missing or non-char record is rewritten in the run table to the Normal style's
  // char record, so the repair persists.
  if (!p || p->kind != kCharPropsKind) {
    index = propsNormalStyleRecord(doc, kCharPropsKind);
    runs->replaceEntryAtIndex(i, &index);
    p = PropsPtr(doc, index);
  }
  if (p)
    *props = *p;
  else
    SetBaseProperties(kCharPropsKind, props);
  // Sizes are quarter points: anything outside 16 to 8000 (4 to 2000 points) becomes 48, which is
  // 12 points.
  if (props->ch.size < 16 || props->ch.size > 8000) props->ch.size = 48;
}

void FetchCharPropsFromSelection(QuintorDoc* doc, CharProps* data) {
  Pane* pane = CurrentPane(doc);
  if (!pane || !data) return;
  if (pane->selStart != pane->selEnd) {
    Props p;
    FetchCharProps(doc, pane->selStart, nullptr, &p);
    *data = p.ch;
  } else {
    *data = pane->insertionProps.ch;
  }
  // flag6 is always 0 in selection props.
  data->flag6 = 0;
}

// A unit of the text in no knot (or only in one of the empty type) is repaired to a bullet.
static bool propsUnitInNoKnot(QuintorDoc* doc, uint32_t cp) {
  KnotInfo info;
  FetchKnot(doc, cp, &info, 0);
  return info.index == kQNNone || info.entry.type == kKnotEmpty;
}

static bool propsIsKnotsFirstKink(QuintorDoc* doc, uint32_t cp, bool last) {
  qint32 actual = 0;
  quint64 i = doc->knots->indexOfCp(static_cast<qint32>(cp), &actual);
  if (i >= doc->knots->count() || static_cast<uint32_t>(actual) != cp) return false;
  Knot k;
  doc->knots->getEntry(&k, i);
  return last ? (k.kink == kKinkEnd || k.kink == kKinkSingle) : (k.kink == kKinkBeg || k.kink == kKinkSingle);
}

// The stretch a pane hides around cp (NO when cp is shown or lies in no knot).
static bool propsHiddenAt(QuintorDoc* doc, const Pane* pane, uint32_t cp, DocRange* hidden, uint32_t* type) {
  KnotInfo info;
  FetchKnot(doc, cp, &info, 0);
  if (info.index == kQNNone) return false;
  if (ShouldShowKnot(&info, cp, pane, hidden)) return false;
  if (type) *type = info.entry.type;
  return hidden->cpLim > cp;
}

static DocRange propsFindParagraph(QuintorDoc* doc, Pane* pane, uint32_t cp) {
  DocRange paneRange;
  GetPaneRange(doc, pane, &paneRange);
  // limit is the pane's last unit; cp is clamped to the document's last unit.
  uint32_t limit = paneRange.cpLim > 0 ? paneRange.cpLim - 1 : 0;
  if (cp >= doc->cpMac) cp = doc->cpMac ? doc->cpMac - 1 : 0;

  // Hidden knot parts hold no paragraph ends: move past them.
  DocRange hidden;
  // At most 64 hidden stretches in a row are skipped forward, stopping at one that reaches the
  // document end.
  for (uint32_t guard = 0; guard < 64; ++guard) {
    if (!propsHiddenAt(doc, pane, cp, &hidden, nullptr) || hidden.cpLim >= doc->cpMac) break;
    cp = hidden.cpLim;
  }

  uint32_t start = paneRange.cpFirst;
  // Backward scan for the start: a line feed, vertical tab or form feed ends the paragraph before;
  // other text units are passed.
  for (uint32_t c = cp; c > paneRange.cpFirst;) {
    --c;
    char16_t u = DocumentUnitAt(doc, c);
    if (u == kQNLineFeed || u == kQNVerticalTab || u == kQNFormFeed) {
      start = c + 1;
      break;
    }
    if (u >= 2) continue;
    // A kink unit (0 or 1) in no knot is overwritten in the document with a bullet and the scan
    // goes on, so this lookup can change the text.
    if (propsUnitInNoKnot(doc, c)) {
      const char16_t bullet = kQNBullet;
      OverwriteDocumentUnits(doc, c, &bullet, 1);
      continue;
    }
    uint32_t hiddenType = 0;
    // A hidden chapter before this unit that ends at or before cp makes the paragraph start after
    // it. For pane kinds 3 and 6 the start moves to the chapter's second kink when that is later.
    // Any other hidden stretch is skipped by going on from its first cp.
    if (!propsIsKnotsFirstKink(doc, c, false) && c > 0 && propsHiddenAt(doc, pane, c - 1, &hidden, &hiddenType)) {
      if (hiddenType == kKnotChapter && hidden.cpLim <= cp) {
        start = c + 1;
        if (pane && (pane->kind == 3 || pane->kind == 6)) {
          KnotInfo chapter;
          FetchKnot(doc, c, &chapter, kKnotChapter);
          if (chapter.index != kQNNone && chapter.kinkCount > 1 && start < chapter.kinks[1]) start = chapter.kinks[1];
        }
        break;
      }
      c = hidden.cpFirst;  // go on before the hidden stretch
      continue;
    }
    if (u == kQNKink1) {
      start = c + 1;
      break;
    }
  }

  // Forward scan for the end runs from cp to the later of cp and the pane's last unit, capped at
  // the document's last unit; if no end is found the bound is the end.
  uint32_t bound = limit > cp ? limit : cp;
  if (bound >= doc->cpMac) bound = doc->cpMac - 1;
  uint32_t end = bound;
  // The text is read a piece at a time: looking up each unit's piece cost more than the scan.
  const char16_t* piece = nullptr;
  uint32_t pieceFirst = 0, pieceLim = 0;
  for (uint32_t c = cp; c <= bound; ++c) {
    if (!piece || c < pieceFirst || c >= pieceLim) {
      piece = c < doc->cpMac ? DocumentTextPtr(doc, c, &pieceLim) : nullptr;
      pieceFirst = c;
      // When no text pointer comes back, the piece covers only c and reads as unit 0.
      if (!piece || pieceLim <= c) pieceLim = c + 1;
    }
    char16_t u = piece ? piece[c - pieceFirst] : 0;
    if (u >= 2 && !IsParaEndUnit(u)) continue;
    // A kink unit that is not a knot's last kink and is followed by a hidden stretch jumps to the
    // stretch's last unit. Kink 0 units are passed. A paragraph end or any other kink unit ends
    // the paragraph and is included in the range.
    if (u < 2 && !propsIsKnotsFirstKink(doc, c, true) && c + 1 < doc->cpMac &&
        propsHiddenAt(doc, pane, c + 1, &hidden, nullptr) && hidden.cpLim > c + 1) {
      c = hidden.cpLim - 1;  // jump past the hidden stretch
      continue;
    }
    if (u == kQNKink0) continue;
    end = c;
    break;
  }
  return DocRange{doc, start, end + 1};
}

void FetchParaProps(QuintorDoc* doc, Pane* pane, uint32_t cp, DocRange* range, Props* props) {
  if (!doc) return;
  if (!pane) pane = CurrentPane(doc);
  DocRange para;
  // The paragraph cache is used on the main thread only.
  const bool mainThread = QuintorOnMainThread();
  // The pane's cached paragraph is reused when cp lies inside it.
  if (mainThread && pane && pane->paraCacheFirst != kQNNone && pane->paraCacheFirst <= cp && cp < pane->paraCacheLim) {
    para = DocRange{doc, pane->paraCacheFirst, pane->paraCacheLim};
  } else {
    para = propsFindParagraph(doc, pane, cp);
    if (mainThread && pane) {
      // Panes of kind 2 and up always cache. Others cache only when the paragraph does not start
      // exactly at a chapter list entry, and otherwise drop any cached paragraph.
      bool cacheable = pane->kind >= 2;
      if (!cacheable) {
        qint32 actual = 0;
        quint64 i = doc->chapterList->indexOfCp(static_cast<qint32>(para.cpFirst), &actual);
        cacheable = !(i < doc->chapterList->count() && static_cast<uint32_t>(actual) == para.cpFirst);
      }
      if (cacheable) {
        pane->paraCacheFirst = para.cpFirst;
        pane->paraCacheLim = para.cpLim;
      } else {
        InvalidateParaCache(pane);
      }
    }
  }
  if (range) *range = para;
  if (!props) return;
  KXArrayCP* runs = doc->paraRuns.get();
  // Paragraph props come from the para run holding the paragraph's last unit.
  const uint32_t mark = para.cpLim > 0 ? para.cpLim - 1 : 0;
  quint64 i = runs->indexOfCp(static_cast<qint32>(mark));
  // NoIndex or an empty table gives run 0, any other out-of-range result the last run; an empty
  // table leaves index kQNNone, so the Normal record is used without being written back.
  if (i >= runs->count()) i = i == KXArrayCP::NoIndex || runs->count() == 0 ? 0 : runs->count() - 1;
  uint32_t index = kQNNone;
  if (runs->count()) runs->getEntry(&index, i);
  const Props* p = PropsPtr(doc, index);
  if (!p || p->kind != kParaPropsKind) {
    index = propsNormalStyleRecord(doc, kParaPropsKind);
    if (runs->count()) runs->replaceEntryAtIndex(i, &index);
    p = PropsPtr(doc, index);
  }
  if (p)
    *props = *p;
  else
    SetBaseProperties(kParaPropsKind, props);
}

void FetchChapterProps(QuintorDoc* doc, uint32_t cp, DocRange* range, Props* props) {
  if (!doc) return;
  KXArrayCP* chapters = doc->chapterList.get();
  const quint64 n = chapters->count();
  quint64 i = chapters->indexOfCp(static_cast<qint32>(cp));
  // A cp outside the chapter list falls back to chapter 0.
  if (i >= n) i = 0;
  if (range)
    *range = DocRange{doc, ChapterCp(doc, static_cast<uint32_t>(i)), ChapterCp(doc, static_cast<uint32_t>(i + 1))};
  if (!props) return;
  // The result starts as base chapter props and is replaced only by a chapter-kind record on a
  // knot that starts exactly at the chapter's cp.
  SetBaseProperties(kChapterPropsKind, props);
  if (n == 0) return;
  uint32_t chapterCp = ChapterCp(doc, static_cast<uint32_t>(i));
  qint32 actual = 0;
  quint64 k = doc->knots->indexOfCp(static_cast<qint32>(chapterCp), &actual);
  if (k >= doc->knots->count() || static_cast<uint32_t>(actual) != chapterCp) return;
  Knot knot;
  doc->knots->getEntry(&knot, k);
  const Props* p = PropsPtr(doc, knot.props);
  if (p && p->kind == kChapterPropsKind) *props = *p;
}

QString ChapterName(QuintorDoc* doc, uint32_t index) {
  if (!doc || index >= ChapterCount(doc)) return QString(QLatin1String(""));
  KnotInfo info;
  FetchKnot(doc, ChapterCp(doc, index), &info, kKnotChapter);
  if (info.index == kQNNone || info.kinkCount < 2) return QString(QLatin1String(""));
  // The name is the text between the chapter knot's first unit and its second kink; a bad index or
  // a knot with fewer than two kinks gives an empty string.
  return RawTextString(doc, info.cpFirst + 1, info.kinks[1]);
}

int32_t HeaderTabsTextWidth(QuintorDoc* doc) {
  const DocProps& d = doc->docProps;
  // Page width in points is converted with kEmuPerPoint in 64 bits before the margins, and the
  // gutter with mirrored margins, are taken off; the result is truncated to 32 bits.
  int64_t width = static_cast<int64_t>(doc->pageWidth) * kEmuPerPoint - d.leftMargin - d.rightMargin;
  if (d.mirrorMargins) width -= d.gutter;
  return static_cast<int32_t>(width);
}
