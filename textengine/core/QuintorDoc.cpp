// The document record: creation, destruction, reading the piece-table text and pane ranges.

#include "QuintorDoc.h"

#include "QNEdit.h"
#include "QNPropsIndex.h"
#include "QNStyles.h"
#include "QNTables.h"

#include "KXArray.h"
#include "KXArrayCP.h"
#include "KXArrayString.h"
#include "KXMemory.h"

#include <QImage>
#include <QVariant>

#include <cstdlib>
#include <cstring>

namespace {

// The 16 units of a new document: the chapter knot (name, header and footer parts, each one
// empty paragraph) and the body's single empty paragraph, then the final mark.
const char16_t newDocText[16] = {0x0000, 0x0001, 0x000A, 0x0001, 0x000A, 0x0001, 0x000A, 0x0001,
                                 0x000A, 0x0001, 0x000A, 0x0001, 0x000A, 0x0001, 0x000A, 0x000A};
// This is the length of newDocText. A new document's cpMac is set from it, and it is passed to
// every cp array as it is created.
constexpr uint32_t newDocUnits = 16;

// Each cp array of a new document is created against the 16-unit text, and by default adjusts at
// the edit cp.
std::unique_ptr<KXArrayCP> docCPArray(quint64 payload, quint64 room, quint64 options = KXArrayCP::AdjustAtEditCp) {
  return KXArrayCP::create(payload, room, static_cast<qint32>(newDocUnits), options);
}

bool docInsertKnot(QuintorDoc* doc, quint64 index, uint32_t cp, const Knot& k) {
  return doc->knots->insertEntry(&k, index, static_cast<qint32>(cp));
}

}  // namespace

// Deletes the owned objects and nulls their pointers, so a second call deletes nothing. The
// entry's own storage is left to its array.
void ReleasePictureEntry(PictureEntry* entry) {
  if (!entry) return;
  delete entry->image;
  delete entry->path;
  delete entry->name;
  delete entry->other1;
  delete entry->other2;
  entry->image = nullptr;
  entry->path = entry->name = nullptr;
  entry->other1 = entry->other2 = nullptr;
}

QuintorDoc::QuintorDoc() = default;

QuintorDoc::~QuintorDoc() {
  // Ranges that name this document must not be moved by later edits of other documents.
  ForgetDocumentEdits(this);
  if (buffers) {
    for (quint64 i = buffers->count(); i-- > 0;) {
      char16_t* b = nullptr;
      buffers->getEntry(&b, i);
      std::free(b);
    }
  }
  std::free(selectionTracking);
  FreeAllPanes(this);
  if (pictures) {
    for (quint64 i = pictures->count(); i-- > 0;)
      ReleasePictureEntry(static_cast<PictureEntry*>(pictures->entryAtIndex(i)));
  }
}

void DestroyDocument(QuintorDoc* doc) { delete doc; }

QuintorDoc* NewQuintorDoc(uint32_t kind) {
  auto* doc = new (std::nothrow) QuintorDoc;
  if (!doc) return nullptr;
  // The guard deletes the document on every early nullptr return below. It lets go only at the
  // final return.
  QuintorDocPtr guard(doc);
  doc->kind = kind;

  doc->buffers = KXArray::create(sizeof(char16_t*), 4);
  doc->styleMenu = KXArray::create(sizeof(uint32_t), 20);
  doc->pictures = KXArray::create(sizeof(PictureEntry), 1);
  doc->props = KXArray::create(sizeof(Props), 100);
  doc->charRuns = docCPArray(sizeof(uint32_t), 20);
  doc->paraRuns = docCPArray(sizeof(uint32_t), 20);
  doc->bookmarkList = docCPArray(0, 1);
  doc->chapterList = docCPArray(0, 1);
  doc->knots = docCPArray(sizeof(Knot), 10);
  doc->pieces = docCPArray(sizeof(const char16_t*), 50);
  doc->findHits = docCPArray(sizeof(uint32_t), 20);
  doc->markedRanges = docCPArray(sizeof(uint32_t), 20);
  doc->tableList = docCPArray(0, 1);
  doc->listList = docCPArray(0, 1);
  doc->listNumberCache = docCPArray(sizeof(uint32_t), 20);
  doc->styles = KXArrayString::create(sizeof(StyleEntry), 20);
  doc->bookmarkGuids = KXArrayString::create(sizeof(uint32_t), 1);
  doc->tableCache.reset(new (std::nothrow) KnotInfo{});
  doc->rowCache.reset(new (std::nothrow) KnotInfo{});
  doc->propsIndex.reset(new (std::nothrow) PropsIndex);
  // If any one allocation fails, the half-built document is destroyed through the guard.
  if (!doc->buffers || !doc->styleMenu || !doc->pictures || !doc->props || !doc->charRuns || !doc->paraRuns ||
      !doc->bookmarkList || !doc->chapterList || !doc->knots || !doc->pieces || !doc->findHits || !doc->markedRanges ||
      !doc->tableList || !doc->listList || !doc->listNumberCache || !doc->styles || !doc->bookmarkGuids ||
      !doc->tableCache || !doc->rowCache || !doc->propsIndex)
    return nullptr;

  auto* buffer = static_cast<char16_t*>(AllocateMemory(kNewDocBufferUnits * sizeof(char16_t)));
  if (!buffer) return nullptr;
  // The buffer is recorded in buffers before any piece uses it, so the destructor frees it from
  // then on. If recording fails, it is freed here.
  if (doc->buffers->addEntry(&buffer) == KXArray::NotFound) {
    std::free(buffer);
    return nullptr;
  }
  const char16_t* first = buffer;
  // A single piece at cp 0 points at the buffer start, so the whole new text lies in one piece.
  if (!doc->pieces->insertEntry(&first, 0, 0)) return nullptr;
  doc->lastBufferCapacity = kNewDocBufferUnits;
  doc->lastBufferFree = kNewDocBufferUnits - newDocUnits;
  doc->cpMac = newDocUnits;
  // cpEndMain is 15, which leaves the final mark at 15 outside the main text.
  doc->cpEndMain = newDocUnits - 1;

  Props chapter = MakeProps(kChapterPropsKind);
  chapter.chap.columns = 1;
  chapter.chap.between = 457200;
  chapter.chap.headerOffset = 457200;
  chapter.chap.footerOffset = 457200;
  chapter.chap.singleSpaceHeaderFooter = 1;
  doc->normalChapterProps = IndexForProperties(doc, &chapter);
  if (doc->normalChapterProps == kQNNone) return nullptr;

  std::memcpy(buffer, newDocText, sizeof(newDocText));

  // Kinks sit where newDocText has its 0x0000 and 0x0001 units. The begin kink is at 0, the middle
  // kinks at 1, 3, 5, 7, 9 and 11 (1 + 2m), and the end kink at 13. The body paragraph follows at
  // 14, then the final mark.
  if (doc->knots->count() == 0) {
    if (!docInsertKnot(doc, 0, 0, Knot{kKnotChapter, kKinkBeg, doc->normalChapterProps, 0, 0, 0})) return nullptr;
    for (uint32_t m = 0; m < 6; ++m)
      if (!docInsertKnot(doc, 1 + m, 1 + 2 * m, Knot{kKnotChapter, kKinkMid, kQNNone, 0, 0, 0})) return nullptr;
    if (!docInsertKnot(doc, 7, 13, Knot{kKnotChapter, kKinkEnd, kQNNone, 0, 0, 0})) return nullptr;
    // The chapter list gets one entry at cp 0 with no payload, so ChapterCount is 1.
    if (!doc->chapterList->insertEntry(nullptr, 0, 0)) return nullptr;
  }

  // Cleared after the knots are set, so the table and row caches hold nothing from before them.
  InvalidateTableCaches(doc);

  StyleEntry normal;
  Props para, ch;
  GetBuiltinStyleDef(doc, kParaPropsKind, 0, &normal, &para, &ch);
  normal.props = IndexForProperties(doc, &para);
  normal.charProps = IndexForProperties(doc, &ch);
  if (normal.props == kQNNone || normal.charProps == kQNNone) return nullptr;
  if (doc->styles->addEntry(&normal, QStringLiteral("Normal")) == KXArray::NotFound) return nullptr;
  // This runs only after the "Normal" entry is added, since the indexes it sets depend on that
  // style.
  if (!SetNormalStyleIndexes(doc)) return nullptr;

  // One character run and one paragraph run, both from cp 0, give the whole text the Normal
  // style's props.
  if (!doc->charRuns->insertEntry(&normal.charProps, 0, 0)) return nullptr;
  if (!doc->paraRuns->insertEntry(&normal.props, 0, 0)) return nullptr;
  doc->lastCharIndex = kQNNone;
  doc->lastParaIndex = kQNNone;

  Props table = MakeProps(kTablePropsKind);
  table.table.cellLeft = 25400;
  table.table.cellRight = 25400;
  table.table.stripeColor = kQNNoColor;
  table.table.border.color = kQNBlack;
  table.table.border.innerColor = kQNNoColor;
  table.table.border.backColor = kQNNoColor;
  doc->normalTableProps = IndexForProperties(doc, &table);
  if (doc->normalTableProps == kQNNone) return nullptr;
  if (!SetNormalListProps(doc)) return nullptr;

  // Only an object document rebuilds its style list. The other kinds set up their current pane
  // instead.
  if (kind == kObjectDoc && !RebuildStyleList(doc)) return nullptr;

  Props dp = MakeProps(kDocPropsKind);
  SetDefaultProperties(doc, kDocPropsKind, &dp);
  doc->docProps = dp.doc;

  if (kind != kObjectDoc) {
    Pane* pane = CurrentPane(doc);
    // The override pane is left untouched, and nothing is reset when the document has no panes.
    if (pane && pane != doc->overridePane && doc->paneCount > 0) {
      ClearPane(pane);
      pane->kind = 4;
      pane->selectedFrame = kQNNone;
      Props normalChar = PropsAtIndex(doc, normal.charProps);
      pane->insertionProps = normalChar;
    }
  }
  return guard.release();
}

// ---- Text ----

// The unit at cp (clamped to the last unit) and its piece's bounds.
static const char16_t* docPieceUnit(QuintorDoc* doc, uint32_t cp, uint32_t* pieceFirst, uint32_t* pieceLim) {
  if (!doc || doc->cpMac == 0) return nullptr;
  // A cp past the text is clamped to the last unit. For example, with pieces starting at 0 and 10,
  // cp 12 yields the second piece's base + 2, with pieceFirst 10.
  if (cp >= doc->cpMac) cp = doc->cpMac - 1;
  KXArrayCP* pieces = doc->pieces.get();
  qint32 first = 0;
  quint64 i = pieces->indexOfCp(static_cast<qint32>(cp), &first);
  if (i >= pieces->count()) return nullptr;
  // The payload follows the 4-byte cp, so the pointer is copied out rather than read in place.
  const char16_t* base = nullptr;
  std::memcpy(&base, pieces->entryAtIndex(i), sizeof(base));
  if (pieceFirst) *pieceFirst = static_cast<uint32_t>(first);
  if (pieceLim) *pieceLim = static_cast<uint32_t>(pieces->cpAtIndex(i + 1));
  return base + (cp - static_cast<uint32_t>(first));
}

const char16_t* DocumentTextPtr(QuintorDoc* doc, uint32_t cp, uint32_t* cpLimOut) {
  return docPieceUnit(doc, cp, nullptr, cpLimOut);
}

const char16_t* DocumentTextPtrBackward(QuintorDoc* doc, uint32_t cp, uint32_t* cpFirstOut) {
  return docPieceUnit(doc, cp, cpFirstOut, nullptr);
}

char16_t DocumentUnitAt(QuintorDoc* doc, uint32_t cp) {
  // Past the text this returns 0, the same value as a 0x0000 unit.
  if (!doc || cp >= doc->cpMac) return 0;
  const char16_t* p = DocumentTextPtr(doc, cp, nullptr);
  return p ? *p : 0;
}

bool OverwriteDocumentUnits(QuintorDoc* doc, uint32_t cp, const char16_t* units, uint32_t count) {
  // Checking count against cpMac - cp, rather than against cp + count, keeps the test from
  // overflowing.
  if (!doc || cp > doc->cpMac || count > doc->cpMac - cp) return false;
  NoteLayoutChange();
  // Units are written in place, piece by piece. Text length, runs and knots stay as they are. If a
  // piece lookup fails partway, the units already written stay overwritten.
  while (count > 0) {
    uint32_t lim = 0;
    auto* p = const_cast<char16_t*>(DocumentTextPtr(doc, cp, &lim));
    if (!p || lim <= cp) return false;
    uint32_t n = lim - cp < count ? lim - cp : count;
    std::memcpy(p, units, n * sizeof(char16_t));
    cp += n, units += n, count -= n;
  }
  return true;
}

void FetchText(QuintorDoc* doc, Pane* pane, uint32_t cpFirst, uint32_t cpLim, char16_t* buffer, uint32_t* count) {
  if (!doc || !count) return;
  // With a pane, the copy stops at the end of cpFirst's paragraph, mark included. A cpLim of
  // kQNNone means the pane's end.
  if (pane) {
    if (cpLim == kQNNone) {
      DocRange r;
      GetPaneRange(doc, pane, &r);
      cpLim = r.cpLim;
    }
    DocRange para;
    FetchParaProps(doc, pane, cpFirst, &para, nullptr);
    if (para.cpLim < cpLim) cpLim = para.cpLim;
  }
  if (cpLim > doc->cpMac) cpLim = doc->cpMac;
  if (cpLim <= cpFirst) {
    *count = 0;
    return;
  }
  // *count is the buffer's capacity on entry and the number copied on return. For example, cpFirst
  // 20, cpLim 30 and *count 100 give 10.
  uint32_t n = cpLim - cpFirst < *count ? cpLim - cpFirst : *count;
  *count = n;
  uint32_t cp = cpFirst;
  while (n > 0) {
    uint32_t lim = 0;
    const char16_t* p = DocumentTextPtr(doc, cp, &lim);
    if (!p || lim <= cp) break;
    uint32_t take = lim - cp < n ? lim - cp : n;
    std::memcpy(buffer, p, take * sizeof(char16_t));
    buffer += take, cp += take, n -= take;
  }
}

QString RawTextString(QuintorDoc* doc, uint32_t cpFirst, uint32_t cpLim) {
  QString s;
  if (!doc) return s;
  if (cpLim > doc->cpMac) cpLim = doc->cpMac;
  // A null doc gives a null QString, while an empty range gives an empty, non-null one.
  if (cpLim <= cpFirst) return QString(QLatin1String(""));
  s.reserve(static_cast<qsizetype>(cpLim - cpFirst));
  uint32_t cp = cpFirst;
  while (cp < cpLim) {
    uint32_t lim = 0;
    const char16_t* p = DocumentTextPtr(doc, cp, &lim);
    if (!p || lim <= cp) break;
    uint32_t take = (lim < cpLim ? lim : cpLim) - cp;
    s.append(reinterpret_cast<const QChar*>(p), static_cast<qsizetype>(take));
    cp += take;
  }
  return s;
}

// ---- Record-array helpers ----

uint32_t ChapterCount(QuintorDoc* doc) { return doc && doc->chapterList ? doc->chapterList->count() : 0; }

uint32_t ChapterCp(QuintorDoc* doc, uint32_t index) {
  if (!doc || !doc->chapterList) return 0;
  // An index past the last chapter gives the array's max cp. That lets ChapterCp(i + 1) serve as
  // the last chapter's end.
  if (index >= doc->chapterList->count()) return static_cast<uint32_t>(doc->chapterList->maxCp());
  return static_cast<uint32_t>(doc->chapterList->cpAtIndex(index));
}

uint32_t ChapterIndexAt(QuintorDoc* doc, uint32_t cp) {
  if (!doc || !doc->chapterList) return kQNNone;
  const quint64 count = doc->chapterList->count();
  if (count == 0) return kQNNone;
  // From the last chapter's start on, up to the end of the text and past it, the last holds it.
  if (cp >= static_cast<uint32_t>(doc->chapterList->cpAtIndex(count - 1))) return static_cast<uint32_t>(count - 1);
  const quint64 i = doc->chapterList->indexOfCp(static_cast<qint32>(cp));
  return i < count ? static_cast<uint32_t>(i) : kQNNone;
}

uint32_t KnotCount(QuintorDoc* doc) { return doc && doc->knots ? doc->knots->count() : 0; }

Knot KnotAt(QuintorDoc* doc, uint32_t index, uint32_t* cp) {
  Knot k{};
  // The entry is copied out of the knots array along with its cp. The index is not checked against
  // KnotCount.
  qint32 c = doc->knots->cpGetEntry(&k, index);
  if (cp) *cp = static_cast<uint32_t>(c);
  return k;
}

// ---- Pane ranges ----

void GetPaneRange(QuintorDoc* doc, Pane* pane, DocRange* range) {
  if (!doc->wholeDocInPane && pane && pane->chapterIndex < ChapterCount(doc)) {
    const uint32_t first = ChapterCp(doc, pane->chapterIndex);
    uint32_t lim = ChapterCp(doc, pane->chapterIndex + 1);
    // The last chapter ends with the main text, as every other ends before the next one: the
    // document's final mark after it is no line of the chapter.
    if (lim > doc->cpEndMain && doc->cpEndMain > first) lim = doc->cpEndMain;
    *range = DocRange{doc, first, lim};
    return;
  }
  *range = DocRange{doc, 0, doc->cpEndMain};
}

void GetScanRange(QuintorDoc* doc, bool fromStart, DocRange* range) {
  Pane* pane = CurrentPane(doc);
  GetPaneRange(doc, pane, range);
  // For a scan that is not from the start, the scan begins at the selection's end instead of the
  // pane range's first cp.
  if (!fromStart && pane) range->cpFirst = pane->selEnd;
}

uint32_t FirstVisibleCp(QuintorDoc* doc) {
  Pane* pane = CurrentPane(doc);
  // Returns 0 when the pane shows hidden objects or is of kind 3 or 6.
  if (!pane || pane->showHiddenObjects || pane->kind == 3 || pane->kind == 6) return 0;
  // The search runs with a blank pane of kind 1, not with the current pane's own settings.
  Pane blank;
  blank.kind = 1;
  return FirstVisibleCpInPara(doc, &blank, 0);
}
