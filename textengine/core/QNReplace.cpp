// Replacing a range by units or by a range of a document: the edit is cut into pieces that keep
// knots whole, and text, properties, styles, knots, bookmarks and pictures are copied.

#include "QNBookmarks.h"
#include "QNEdit.h"
#include "QNEngine.h"
#include "QNKnot.h"
#include "QNLists.h"
#include "QNMolecule.h"
#include "QNPane.h"
#include "QNStyles.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"
#include "KXArrayString.h"
#include "KXStringOps.h"

#include <QHash>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// What one paste call carries from piece to piece.
struct CopyState {
  QuintorDoc* src = nullptr;
  // Each source picture is copied into the destination table once per paste; later picture knots
  // with the same source index reuse the destination index stored here.
  QHash<uint32_t, uint32_t> pictures;  // source picture index -> destination index
  // Set through CopyStyle when a style is created in the destination; ReplaceRangeCore then
  // rebuilds the style list once, at the end, if the document has a window.
  bool stylesAdded = false;
};

// Reads entry i of a run array as a props index; v stays 0 if getEntry writes nothing.
uint32_t ReplaceRunValue(KXArrayCP* runs, quint64 i) {
  uint32_t v = 0;
  runs->getEntry(&v, i);
  return v;
}

// The style record a record's differences are measured from.
bool ReplaceStyleBase(QuintorDoc* doc, const Props& record, uint32_t style, Props* base) {
  StyleEntry entry;
  if (!GetStyleEntry(doc, style, &entry) || entry.kind == kStyleDeletedKind) return false;
  // A char record whose style entry is not itself a char style is measured from that style's
  // charProps record rather than its props record.
  const uint32_t index = record.kind == kCharPropsKind && entry.kind != kCharPropsKind ? entry.charProps : entry.props;
  const Props* p = PropsPtr(doc, index);
  // A base of another kind can't be compared with the record, so this fails and the caller keeps
  // the record as CopyStyle left it.
  if (!p || p->kind != record.kind) return false;
  *base = *p;
  return true;
}

// Imports the record's style into dst and keeps the record's differences from its style.
// paraCp: the start of the source paragraph the record belongs to; sourceLimit: the end of the
// copied source.
bool MakePropsRelative(QuintorDoc* dst, QuintorDoc* src, Props* record, uint32_t paraCp, uint32_t sourceLimit,
                       bool* created) {
  // Kinds past kListPropsKind have no style to import and are kept unchanged.
  if (record->kind > kListPropsKind) return true;
  // The record before CopyStyle rewrites its style field; differences are measured from its style
  // in the source.
  Props original = *record;
  if (!CopyStyle(dst, src, record, created)) return false;
  // With style mapping turned off in either document, the imported record is kept as absolute
  // values.
  if (dst->noStyleMapping || src->noStyleMapping) return true;
  if (record->kind != kCharPropsKind && record->kind != kParaPropsKind) return true;
  const uint32_t srcStyle = PropsStyleField(original);
  Props srcBase, dstBase;
  // A record with its own style, or any paragraph record, is compared with its style in both
  // documents; if either base is missing, the record stays absolute.
  if (srcStyle != 0 || record->kind == kParaPropsKind) {
    if (!ReplaceStyleBase(src, original, srcStyle, &srcBase) ||
        !ReplaceStyleBase(dst, *record, PropsStyleField(*record), &dstBase))
      return true;
  } else {
    // A char record with style 0 is measured from style 0 in the source, but in the destination
    // from its paragraph's style where that can be imported.
    if (!ReplaceStyleBase(src, original, 0, &srcBase)) return true;
    DocRange para;
    Props paraProps;
    FetchParaProps(src, nullptr, paraCp, &para, &paraProps);
    uint32_t dstStyle = 0;
    // The paragraph's style is imported only when the paragraph ends within the copied source.
    // Example: copying 10..20 out of a paragraph 5..30 with sourceLimit 20 gives 30 > 20, so
    // dstStyle stays 0.
    if (para.cpLim <= sourceLimit) {
      Props imported = paraProps;
      if (!CopyStyle(dst, src, &imported, created)) return false;
      dstStyle = PropsStyleField(imported);
    }
    // Falls back to style 0 in the destination when the paragraph's style gives no usable base.
    if (!ReplaceStyleBase(dst, original, dstStyle, &dstBase) && !ReplaceStyleBase(dst, original, 0, &dstBase))
      return true;
  }
  // The unique_ptr frees the molecule with FreeMolecule on every return below.
  std::unique_ptr<Molecule, void (*)(Molecule*)> differences(MoleculeWithDifferences(&original, &srcBase),
                                                             FreeMolecule);
  if (!differences) return true;
  const uint32_t style = PropsStyleField(*record);
  // Starting from the destination base and applying the source differences keeps the text looking
  // as it did where the two styles differ; ownIndex is cleared so the result is a new record, and
  // the style CopyStyle chose is put back afterwards.
  Props result = dstBase;
  result.ownIndex = kQNNone;
  ApplyMoleculeToProps(dst, 0, &result, differences.get());
  SetPropsStyleField(&result, style);
  *record = result;
  return true;
}

// The source's units, chunk by chunk, in place of dstPiece; result.lim follows the copy.
bool CopyText(const DocRange* dstPiece, const DocRange* sourcePiece, DocRange* result) {
  QuintorDoc* src = sourcePiece->doc;
  // The source text is gathered first: nothing in the destination changes if a chunk can't be read
  // or makes no progress.
  std::vector<std::pair<uint32_t, uint32_t>> chunks;
  for (uint32_t cp = sourcePiece->cpFirst; cp < sourcePiece->cpLim;) {
    uint32_t pieceLim = 0;
    const char16_t* p = DocumentTextPtr(src, cp, &pieceLim);
    if (!p || pieceLim <= cp) return false;
    // Each chunk runs to the end of the contiguous units DocumentTextPtr returns, clipped to the
    // piece.
    const uint32_t n = std::min(pieceLim, sourcePiece->cpLim) - cp;
    chunks.emplace_back(cp, n);
    cp += n;
  }
  // The last chunk replaces the piece and earlier ones go in front of it, so that no chunk is
  // ever appended at the very end of the text.
  DocRange at = *dstPiece;
  // An empty source piece only deletes the destination piece.
  if (chunks.empty()) return ReplaceRangeSimple(&at, nullptr, nullptr, 0);
  uint32_t total = 0;
  // Example: chunks (0,4) and (4,3) at cpFirst 100: (4,3) replaces the piece first, then (0,4) is
  // inserted at 100 ahead of it, leaving the units in source order over 100..107.
  for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) {
    const char16_t* p = DocumentTextPtr(src, it->first, nullptr);
    DocRange r = at;
    if (!ReplaceRangeSimple(&r, nullptr, p, it->second)) return false;
    // After the first chunk, every later one is inserted into an empty range at cpFirst.
    at = DocRange{at.doc, at.cpFirst, at.cpFirst};
    total += it->second;
  }
  // The result ends at the piece start plus all units copied, e.g. 100 + 7 = 107.
  if (result) result->cpLim = dstPiece->cpFirst + total;
  return true;
}

// The source runs of one kind over the piece, given to the copied text at dstPos.
bool CopyProperties(QuintorDoc* dst, uint32_t dstPos, const DocRange* sourcePiece, uint32_t sourceLimit, bool isPara,
                    CopyState* state) {
  QuintorDoc* src = sourcePiece->doc;
  const uint32_t length = sourcePiece->cpLim - sourcePiece->cpFirst;
  // An empty piece carries no runs.
  if (length == 0) return true;
  KXArrayCP* from = isPara ? src->paraRuns.get() : src->charRuns.get();
  KXArrayCP* to = isPara ? dst->paraRuns.get() : dst->charRuns.get();
  std::vector<std::pair<uint32_t, uint32_t>> copied;  // destination cp, props index
  // The run holding cpFirst; an index past the table starts the scan at 0 instead, and runs ending
  // before the piece are skipped by the check below.
  quint64 i = from->indexOfCp(static_cast<qint32>(sourcePiece->cpFirst));
  if (i >= from->count()) i = 0;
  for (; i < from->count(); ++i) {
    const auto runFirst = static_cast<uint32_t>(from->cpAtIndex(i));
    if (runFirst >= sourcePiece->cpLim) break;
    // A run ends where the next starts, clipped to the end of the piece.
    const auto runLim = std::min(static_cast<uint32_t>(from->cpAtIndex(i + 1)), sourcePiece->cpLim);
    uint32_t s = std::max(runFirst, sourcePiece->cpFirst);
    if (runLim <= s) continue;
    const Props record = PropsAtIndex(src, ReplaceRunValue(from, i));
    // A char run is made relative paragraph by paragraph.
    while (s < runLim) {
      DocRange para;
      FetchParaProps(src, nullptr, s, &para, nullptr);
      // A paragraph run is copied whole; a char run is cut at the paragraph end, always at least
      // one unit ahead so the loop moves on.
      const uint32_t e = isPara ? runLim : std::min(runLim, std::max(para.cpLim, s + 1));
      Props p = record;
      // A base record becomes an empty paragraph or char record so that it can be made relative
      // like any other.
      if (p.kind == kBasePropsKind) p = MakeProps(isPara ? kParaPropsKind : kCharPropsKind);
      if (!MakePropsRelative(dst, src, &p, para.cpFirst, sourceLimit, &state->stylesAdded)) return false;
      p.ownIndex = kQNNone;
      const uint32_t index = IndexForProperties(dst, &p);
      if (index == kQNNone) return false;
      // Offsets carry over: with dstPos 50, a piece starting at 200 and a run starting at 230, the
      // copied run starts at 80.
      copied.emplace_back(dstPos + (s - sourcePiece->cpFirst), index);
      s = e;
    }
  }
  // With nothing copied, the destination runs stay as they are.
  if (copied.empty()) return true;
  const uint32_t end = dstPos + length;
  // The run that held the copy's end continues after it.
  const quint64 endIndex = to->indexOfCpAfter(static_cast<qint32>(end));
  if (endIndex == KXArray::NotFound) return false;
  // When the copy ends inside the text and no run starts exactly at its end, a run is put there
  // with the value of the run that covered the end (or the last copied value when there is none),
  // so the text after the copy keeps its properties once the runs inside the copy are replaced.
  if (end < static_cast<uint32_t>(to->maxCp()) &&
      (endIndex >= to->count() || static_cast<uint32_t>(to->cpAtIndex(endIndex)) != end)) {
    quint64 h = to->indexOfCp(static_cast<qint32>(end));
    uint32_t v = h < to->count() ? ReplaceRunValue(to, h) : copied.back().second;
    if (!to->insertEntry(&v, endIndex, static_cast<qint32>(end))) return false;
  }
  quint64 a = to->indexOfCpAfter(static_cast<qint32>(dstPos));
  quint64 b = to->indexOfCpAfter(static_cast<qint32>(end));
  if (a == KXArray::NotFound || b == KXArray::NotFound) return false;
  // The entries from a up to b, those starting inside the copy, are removed and the copied runs
  // inserted in their place.
  if (b > a) to->deleteEntries(b - a, a);
  for (size_t k = 0; k < copied.size(); ++k) {
    if (!to->insertEntry(&copied[k].second, a + k, static_cast<qint32>(copied[k].first))) {
      // On failure the runs already inserted are taken out again.
      if (k > 0) to->deleteEntries(k, a);
      return false;
    }
  }
  // A copied run that starts where the next one does is empty.
  for (quint64 j = a; j + 1 < to->count();) {
    if (to->cpAtIndex(j + 1) <= to->cpAtIndex(j)) {
      to->deleteEntryAtIndex(j);
    } else {
      ++j;
      if (static_cast<uint32_t>(to->cpAtIndex(j)) > end) break;
    }
  }
  return true;
}

// The source's knot entries of the piece, given to the copied text at dstCp.
bool CopyKnots(QuintorDoc* dst, uint32_t dstCp, const DocRange* sourcePiece, CopyState* state) {
  QuintorDoc* src = sourcePiece->doc;
  KXArrayCP* knots = src->knots.get();
  // Starts at the first knot entry at or after the piece start; none means nothing to copy.
  quint64 i = knots->indexOfCpAfter(static_cast<qint32>(sourcePiece->cpFirst));
  if (i == KXArray::NotFound) return true;
  for (; i < knots->count(); ++i) {
    Knot k;
    const auto cp = static_cast<uint32_t>(knots->cpGetEntry(&k, i));
    if (cp >= sourcePiece->cpLim) break;
    // Only whole knots are copied: part of one would read as no knot where it lands.
    KnotInfo whole;
    FetchKnot(src, cp, &whole, 0);
    // A knot made of several parts that reaches outside the piece makes the whole copy fail.
    if (whole.index != kQNNone && k.kink != kKinkSingle &&
        (whole.cpFirst < sourcePiece->cpFirst || whole.cpLim > sourcePiece->cpLim))
      return false;
    if (k.props != kQNNone) {
      Props p = PropsAtIndex(src, k.props);
      // A knot with a base record keeps no props in the destination.
      if (p.kind == kBasePropsKind) {
        k.props = kQNNone;
      } else {
        // Only kinds up to kListPropsKind carry a style to import.
        if (p.kind <= kListPropsKind && !CopyStyle(dst, src, &p, &state->stylesAdded)) return false;
        p.ownIndex = kQNNone;
        k.props = IndexForProperties(dst, &p);
        if (k.props == kQNNone) return false;
      }
    }
    if (k.type == kKnotPicture) {
      // A picture index outside the table is damage: refused rather than followed.
      if (k.value >= src->pictures->count()) return false;
      auto found = state->pictures.constFind(k.value);
      if (found == state->pictures.constEnd()) {
        PictureEntry copy;
        // The entry is copied with CopyPictureEntry, and the copy is released again if the table
        // refuses it.
        if (!CopyPictureEntry(*static_cast<const PictureEntry*>(src->pictures->entryAtIndex(k.value)), &copy))
          return false;
        const quint64 index = dst->pictures->addEntry(&copy);
        if (index == KXArray::NotFound) {
          ReleasePictureEntry(&copy);
          return false;
        }
        found = state->pictures.insert(k.value, static_cast<uint32_t>(index));
      }
      k.value = *found;
    }
    const uint32_t newCp = dstCp + (cp - sourcePiece->cpFirst);
    uint32_t bookmarkIndex = kQNNone;
    // Only the beginning part of a bookmark, chapter, list or table knot gets an entry in the
    // matching destination list; a bookmark's list index is kept for its GUID.
    if (k.kink == kKinkBeg) {
      KXArrayCP* list = k.type == kKnotBookmark  ? dst->bookmarkList.get()
                        : k.type == kKnotChapter ? dst->chapterList.get()
                        : k.type == kKnotList    ? dst->listList.get()
                        : k.type == kKnotTable   ? dst->tableList.get()
                                                 : nullptr;
      if (list) {
        const quint64 at = list->indexOfCpAfter(static_cast<qint32>(newCp));
        if (at == KXArray::NotFound || !list->insertEntry(nullptr, at, static_cast<qint32>(newCp))) return false;
        if (k.type == kKnotBookmark) bookmarkIndex = static_cast<uint32_t>(at);
      }
    }
    const quint64 at = dst->knots->indexOfCpAfter(static_cast<qint32>(newCp));
    if (at == KXArray::NotFound || !dst->knots->insertEntry(&k, at, static_cast<qint32>(newCp))) return false;
    if (bookmarkIndex != kQNNone) {
      qint32 srcAt = 0;
      const quint64 srcIndex = src->bookmarkList->indexOfCp(static_cast<qint32>(cp), &srcAt);
      const QString guid = BookmarkGuid(src, static_cast<uint32_t>(srcIndex));
      KXArrayString* guids = dst->bookmarkGuids.get();
      const uint32_t n = bookmarkIndex;
      // The new bookmark takes index n, so GUID entries that hold an index at or above n move up
      // by one; values negative as an int32 are left alone.
      for (quint64 g = 0; g < guids->count(); ++g) {
        uint32_t v = 0;
        guids->getEntry(&v, g);
        if (static_cast<int32_t>(v) >= 0 && v >= n) {
          ++v;
          guids->replaceEntryAtIndex(g, &v);
        }
      }
      quint64 g = 0;
      // Looks for an entry in the destination with the same GUID text.
      for (; g < guids->count(); ++g)
        if (guids->stringAtIndex(g) == guid) break;
      uint32_t value = n;
      if (g < guids->count()) {
        uint32_t old = 0;
        guids->getEntry(&old, g);
        // An existing entry holding kQNNone is reused for this bookmark, and the continue moves on
        // to the next knot without adding an entry.
        if (old == kQNNone) {
          guids->replaceEntryAtIndex(g, &value);
          continue;
        }
        // The GUID is already in use: the new entry is stored as -2 - n, a pending rename; e.g. n
        // = 3 is stored as -5 and decoded back to 3 by RepairPastedGuids.
        value = static_cast<uint32_t>(-2 - static_cast<int64_t>(n));
      }
      if (guids->addEntry(&value, guid) == KXArray::NotFound) return false;
    }
  }
  return true;
}

// One copy step: the source piece in place of the destination piece.
bool CopyPiece(DocRange* dstPiece, const DocRange* sp, uint32_t sourceLimit, DocRange* dst, CopyState* state) {
  QuintorDoc* doc = dstPiece->doc;
  DocRange result = *dst;
  // Text goes first so that runs and knots land on units that are already there; dst then ends
  // where the copied text ends.
  if (!CopyText(dstPiece, sp, &result)) return false;
  dst->cpLim = result.cpLim;
  // Paragraph runs are copied with kQNNone as sourceLimit; only char runs get the real limit,
  // which MakePropsRelative uses to decide whether the paragraph's style is imported.
  if (!CopyProperties(doc, dstPiece->cpFirst, sp, kQNNone, true, state)) return false;
  if (!CopyProperties(doc, dstPiece->cpFirst, sp, sourceLimit, false, state)) return false;
  return CopyKnots(doc, dstPiece->cpFirst, sp, state);
}

// Bookmark references and GUIDs after a paste.
void RepairPastedGuids(QuintorDoc* doc, QuintorDoc* source, uint32_t first, uint32_t lim) {
  KXArrayString* guids = doc->bookmarkGuids.get();
  // Only for a paste from another document: a variable knot whose value2 names a source GUID entry
  // is pointed at the destination entry with the same GUID text; knots with value 12, without a
  // reference or with a reference past the source table are skipped.
  if (source && source != doc) {
    KXArrayCP* knots = doc->knots.get();
    quint64 i = knots->indexOfCpAfter(static_cast<qint32>(first));
    for (; i != KXArray::NotFound && i < knots->count(); ++i) {
      Knot k;
      const auto cp = static_cast<uint32_t>(knots->cpGetEntry(&k, i));
      if (cp >= lim) break;
      if (k.type != kKnotVariable || k.value == 12 || k.value2 == kQNNone) continue;
      if (k.value2 >= source->bookmarkGuids->count()) continue;
      const QString guid = source->bookmarkGuids->stringAtIndex(k.value2);
      for (quint64 g = 0; g < guids->count(); ++g) {
        if (guids->stringAtIndex(g) == guid) {
          k.value2 = static_cast<uint32_t>(g);
          knots->replaceEntryAtIndex(i, &k);
          NoteLayoutChange();
          break;
        }
      }
    }
  }
  // Pending renames first become plain entries with new GUIDs; the bookmarks' texts follow,
  // each read afresh, since replacing one GUID text moves the bookmarks (and entries) after it.
  std::vector<quint64> renamed;
  for (quint64 g = 0; g < guids->count(); ++g) {
    uint32_t v = 0;
    guids->getEntry(&v, g);
    // Only values below -1 as an int32 are pending renames; -2 - v decodes the index, e.g. v = -5
    // gives n = 3.
    if (static_cast<int32_t>(v) >= -1) continue;
    const auto n = static_cast<uint32_t>(-2 - static_cast<int64_t>(static_cast<int32_t>(v)));
    // The entry becomes a plain index with a newly generated GUID string.
    guids->replaceEntry(&n, KXString::guidString(), g);
    renamed.push_back(g);
  }
  for (quint64 g : renamed) {
    uint32_t n = kQNNone;
    guids->getEntry(&n, g);
    // An index past the bookmark list has no bookmark to update.
    if (n >= doc->bookmarkList->count()) continue;
    KnotInfo info;
    FetchKnot(doc, static_cast<uint32_t>(doc->bookmarkList->cpAtIndex(n)), &info, kKnotBookmark);
    // The bookmark's text lies from the unit after its start to its second kink, so at least two
    // kinks are needed.
    if (info.index == kQNNone || info.kinkCount < 2) continue;
    DocRange text{doc, info.cpFirst + 1, info.kinks[1]};
    RegisteredRangeScope keep(&text, 0);
    ReplaceRangeSimpleWithString(&text, nullptr, guids->stringAtIndex(g));
  }
}

// Whether a paste of the source range may carry a whole chapter knot (one it covers from its
// first part on).
bool ReplaceSourceHasChapter(const DocRange* source) {
  KXArrayCP* chapters = source->doc->chapterList.get();
  // Looks back one unit from the source start, so a chapter starting just before the range is
  // found too; without it, a range starting at 0 would look at -1.
  const uint32_t from = source->cpFirst > 0 ? source->cpFirst - 1 : 0;
  const quint64 i = chapters->indexOfCpAfter(static_cast<qint32>(from));
  return i < chapters->count() && static_cast<uint32_t>(chapters->cpAtIndex(i)) < source->cpLim;
}

// Whether text put at cp would lie inside a knot (chapters never nest in anything).
bool ReplaceInsideKnot(QuintorDoc* doc, uint32_t cp) {
  KnotInfo k;
  FetchKnot(doc, cp, &k, 0);
  if (k.index == kQNNone) return false;
  // A cp past a knot's start lies inside it; at the start itself it counts as inside only when the
  // knot has an outer knot.
  if (k.cpFirst < cp) return true;
  DocRange outer;
  return FindOuterKnot(&k, &outer);
}

// A copy of the whole source document, read instead of the source when a paste goes into the
// document it comes from (the insertion would otherwise shift the text being read).
QuintorDocPtr SnapshotDocument(QuintorDoc* source) {
  QuintorDocPtr copy(NewQuintorDoc(kTemporaryDoc));
  if (!copy) return nullptr;
  copy->wholeDocInPane = 1;
  copy->noStyleMapping = source->noStyleMapping;
  DocRange all{copy.get(), 0, copy->cpMac};
  DocRange from{source, 0, source->cpMac};
  // A forced replace of the whole new document by the whole source; cpEndMain is copied after it.
  if (!ReplaceRangeCore(&all, &from, nullptr, 0, true)) return nullptr;
  copy->cpEndMain = source->cpEndMain;
  return copy;
}

}  // namespace

bool ReplaceRangeCore(DocRange* dst, const DocRange* source, const char16_t* units, uint32_t count, bool force) {
  if (!dst || !dst->doc) return false;
  QuintorDoc* doc = dst->doc;
  // The destination must start before cpMac and end no later than it.
  if (dst->cpFirst > dst->cpLim || dst->cpFirst >= doc->cpMac || dst->cpLim > doc->cpMac) return false;
  if (source) {
    if (!source->doc || source->cpFirst > source->cpLim || source->cpLim > source->doc->cpMac) return false;
    // The source length takes the place of count, and units are ignored.
    count = source->cpLim - source->cpFirst;
    units = nullptr;
    // An empty source that isn't forced is handled as a plain deletion.
    if (count == 0 && !force) source = nullptr;
  }
  if (!source && count > 0 && !units) return false;
  // Example: cpEndMain 1000, 10 units inserted in place of 4 gives 1006, refused only if that
  // passes kQNMaxMainText; the failure is also recorded in editFailed.
  if (static_cast<int64_t>(doc->cpEndMain) + count - (dst->cpLim - dst->cpFirst) >
      static_cast<int64_t>(kQNMaxMainText)) {
    doc->editFailed = 1;
    return false;
  }
  const bool pureDeletion = !source && count == 0;
  QuintorDoc* originalSource = source ? source->doc : nullptr;
  QuintorDocPtr snapshot;
  DocRange snapshotRange;
  // A paste within one document reads from the snapshot, over the same range, instead of the
  // document.
  if (source && source->doc == doc) {
    snapshot = SnapshotDocument(doc);
    if (!snapshot) return false;
    snapshotRange = DocRange{snapshot.get(), source->cpFirst, source->cpLim};
    source = &snapshotRange;
  }
  CopyState state;
  state.src = source ? source->doc : nullptr;

  DocRange w = *dst;
  RegisteredRangeScope keepW(&w, kRegisterMoveAtLimit);
  Pane* pane = CurrentPane(doc);
  DocRange paneRange;
  GetPaneRange(doc, pane, &paneRange);
  // The list cache is cleared over the destination, at least one unit long and clipped to cpMac.
  DocRange listRange{doc, dst->cpFirst, std::min(doc->cpMac, std::max(dst->cpFirst + 1, dst->cpLim))};
  InvalListCache(&listRange);

  // A forced edit is one step without cutting into pieces; on failure whatever was put into dst is
  // deleted again.
  if (force) {
    FlagScope forced(g_forceEdit);
    bool ok;
    if (!source) {
      DocRange copy = *dst;
      ok = ReplaceRangeSimple(&copy, dst, units, count);
    } else {
      DocRange piece = *dst;
      ok = CopyPiece(&piece, source, source->cpLim, dst, &state);
    }
    if (!ok) {
      if (dst->cpLim > doc->cpMac) dst->cpLim = doc->cpMac;
      ReplaceRangeSimple(dst, dst, nullptr, 0);
      return false;
    }
  } else {
    uint32_t post = kQNNone;
    DeferScope defer(doc->window != nullptr);
    // A range that ends at the pane's end and starts at its first visible cp leaves its last unit
    // out of the edit.
    if (w.cpLim == paneRange.cpLim && w.cpLim > w.cpFirst &&
        w.cpFirst == VisibleCpCore(doc, pane, paneRange.cpFirst, true, true))
      w.cpLim -= 1;
    // The mode tells NextEditRange how to cut the range; a leading paragraph-end unit starts in
    // kEditParaFirst.
    uint32_t mode = source                    ? kEditPasteFirst
                    : count == 0              ? kEditDelete
                    : IsParaEndUnit(units[0]) ? kEditParaFirst
                                              : kEditTyping;
    if (w.cpFirst >= doc->cpMac) return false;
    DocRange piece;
    bool any = false;
    for (;;) {
      // An empty range still takes the new text: its one piece is the insertion point.
      const bool more = NextEditRange(&w, &piece, pane, mode, source);
      if (!more) {
        if (any || (count == 0 && !source)) break;
        piece = DocRange{doc, w.cpFirst, w.cpFirst};
        w.cpLim = w.cpFirst;
      }
      any = true;
      // In a deletion an empty piece changes nothing; it only moves the mode on from
      // kEditParaFirst.
      if (piece.cpFirst >= piece.cpLim && count == 0 && !source) {
        if (mode == kEditParaFirst) mode = kEditTyping;
        continue;
      }
      dst->cpFirst = std::min(dst->cpFirst, piece.cpFirst);
      if (!source) {
        // Only an insertion or the first deleted piece reports into dst; post keeps the cp just
        // after the first change.
        DocRange* result = count > 0 || post == kQNNone ? dst : nullptr;
        if (!ReplaceRangeSimple(&piece, result, units, count)) return false;
        if (post == kQNNone) post = piece.cpFirst + count;
      } else {
        // A chapter is never put inside another knot: such a paste is refused before anything
        // changes (this is the first piece).
        if (mode == kEditPasteFirst && ReplaceSourceHasChapter(source) && ReplaceInsideKnot(doc, piece.cpFirst))
          return false;
        DocRange s = *source;
        RegisteredRangeScope keepS(&s, 0);
        DocRange sp;
        DocRange at = piece;
        bool first = true;
        // The source is cut into pieces too; each one is copied in at `at`, which then moves past
        // the units just copied.
        while (NextEditRange(&s, &sp, nullptr, kEditCopySource, nullptr)) {
          if (sp.cpFirst >= sp.cpLim && at.cpFirst >= at.cpLim) continue;
          if (!CopyPiece(&at, &sp, source->cpLim, dst, &state)) {
            // A failed copy deletes everything pasted so far over dst, clipped to the text's end.
            DocRange gone{doc, dst->cpFirst, std::min(dst->cpLim, doc->cpMac)};
            ReplaceRangeSimple(&gone, dst, nullptr, 0);
            return false;
          }
          const uint32_t length = sp.cpLim - sp.cpFirst;
          at = DocRange{doc, at.cpFirst + length, at.cpFirst + length};
          first = false;
        }
        // When no source piece was copied, the destination piece is still deleted.
        if (first && piece.cpLim > piece.cpFirst) {
          DocRange gone = piece;
          ReplaceRangeSimple(&gone, nullptr, nullptr, 0);
          at = DocRange{doc, piece.cpFirst, piece.cpFirst};
        }
        dst->cpLim = std::max(dst->cpFirst, at.cpFirst);
        if (post == kQNNone) post = at.cpFirst;
        if (mode == kEditPasteFirst) mode = kEditPasteRest;
      }
      // The new content goes into the first piece only; every later piece is just deleted.
      units = nullptr;
      count = 0;
      source = nullptr;
      if (mode == kEditParaFirst) mode = kEditTyping;
      if (!more) break;
    }
    // A deletion that found no piece succeeds only while its start lies inside the text.
    if (!any && pureDeletion) return w.cpFirst < doc->cpMac;
    if (post == kQNNone) post = dst->cpFirst;
    // When a deletion leaves post at a chapter's start or one unit after it, outside the first
    // chapter, and the unit before the chapter isn't a line feed, a line feed is put in front of
    // the chapter.
    if (pureDeletion && ChapterCount(doc) > 1) {
      KXArrayCP* chapters = doc->chapterList.get();
      const quint64 k = chapters->indexOfCp(static_cast<qint32>(post));
      if (k > 0 && k < chapters->count()) {
        const auto begCp = static_cast<uint32_t>(chapters->cpAtIndex(k));
        if ((post == begCp || post == begCp + 1) && DocumentUnitAt(doc, begCp - 1) != kQNLineFeed) {
          const char16_t lf = kQNLineFeed;
          DocRange at{doc, begCp, begCp};
          ReplaceRangeSimple(&at, nullptr, &lf, 1);
        }
      }
    }
    // GUID repair covers the whole pasted range, up to whichever of w and dst ends later.
    if (originalSource) RepairPastedGuids(doc, originalSource, dst->cpFirst, std::max(w.cpLim, dst->cpLim));
  }
  // The style list is rebuilt once, here, rather than after each style is created.
  if (state.stylesAdded && doc->window) RebuildStyleList(doc);
  return true;
}
