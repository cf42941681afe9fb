// Property runs: run boundaries, giving a range new properties, and the visible pieces of a
// range that property changes and text walks work on.

#include "QNRuns.h"

#include "QNEdit.h"
#include "QNEngine.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"

#include <algorithm>

uint32_t NextKnotCp(QuintorDoc* doc, uint32_t cp) {
  if (!doc || !doc->knots) return kQNNone;
  KXArrayCP* knots = doc->knots.get();
  for (quint64 i = knots->indexOfCpAfter(static_cast<qint32>(cp)); i < knots->count(); ++i) {
    Knot k;
    const auto kcp = static_cast<uint32_t>(knots->cpGetEntry(&k, i));
    if (kcp >= doc->cpEndMain) break;
    if (k.kink == kKinkBeg || k.kink == kKinkSingle) return kcp;
  }
  return kQNNone;
}

uint32_t SplitRuns(const DocRange* range, DocRange* out, uint32_t kind, uint32_t* limitIndex, uint32_t propsIndex,
                   bool expand) {
  QuintorDoc* doc = range->doc;
  KXArrayCP* runs = kind == kCharPropsKind ? doc->charRuns.get() : doc->paraRuns.get();
  *out = *range;
  if (kind == kParaPropsKind && expand) ExpandDocRange(out, 1);
  const auto maxCp = static_cast<uint32_t>(runs->maxCp());
  if (out->cpLim > maxCp) out->cpLim = maxCp;
  if (out->cpFirst > out->cpLim) out->cpFirst = out->cpLim;

  auto holdingValue = [&](uint32_t cp) {
    uint32_t v = 0;
    quint64 h = runs->indexOfCp(static_cast<qint32>(cp));
    if (h < runs->count()) runs->getEntry(&v, h);
    return v;
  };

  quint64 li = runs->indexOfCpAfter(static_cast<qint32>(out->cpLim));
  if (li == KXArray::NotFound) return kQNNone;
  if (static_cast<uint32_t>(runs->cpAtIndex(li)) != out->cpLim) {
    uint32_t v = holdingValue(out->cpLim);
    if (!runs->insertEntry(&v, li, static_cast<qint32>(out->cpLim))) return kQNNone;
  }
  quint64 fi = runs->indexOfCpAfter(static_cast<qint32>(out->cpFirst));
  if (fi == KXArray::NotFound) return kQNNone;
  if (fi >= runs->count() || static_cast<uint32_t>(runs->cpAtIndex(fi)) != out->cpFirst) {
    uint32_t v = propsIndex != kQNNone ? propsIndex : holdingValue(out->cpFirst);
    if (!runs->insertEntry(&v, fi, static_cast<qint32>(out->cpFirst))) return kQNNone;
    li += 1;
  } else if (propsIndex != kQNNone) {
    runs->replaceEntryAtIndex(fi, &propsIndex);
  }
  if (limitIndex) *limitIndex = static_cast<uint32_t>(li);
  return static_cast<uint32_t>(fi);
}

bool ApplyPropsToRange(DocRange* range, Props* props) {
  QuintorDoc* doc = range->doc;
  if (!doc || !props) return false;
  const uint32_t kind = props->kind;
  if (kind == kParaPropsKind)
    ExpandDocRange(range, 1);
  else if (kind != kCharPropsKind)
    return false;
  const bool runFonts = kind == kCharPropsKind && props->ch.font == 0xFFFE;
  uint32_t propsIndex = kQNNone;
  if (!runFonts) {
    propsIndex = IndexForProperties(doc, props);
    if (propsIndex == kQNNone) return false;
  }
  DocRange copy = *range;
  RegisterRange(&copy, 0);
  Pane* pane = CurrentPane(doc);
  KXArrayCP* runs = kind == kCharPropsKind ? doc->charRuns.get() : doc->paraRuns.get();
  bool ok = true;
  DocRange piece;
  while (ok && NextEditRange(&copy, &piece, pane, 3, nullptr)) {
    if (piece.cpFirst >= piece.cpLim) continue;
    if (kind == kParaPropsKind && pane && piece.cpLim < range->cpLim) {
      // A paragraph's props are read from its mark. A hidden kink can be that mark (a list's end
      // kink ends its last paragraph), and the visible piece stops short of it: the mark must
      // take the props all the same, or the paragraph keeps its old ones.
      DocRange para;
      FetchParaProps(doc, pane, piece.cpLim - 1, &para, nullptr);
      if (para.cpLim == piece.cpLim + 1) piece.cpLim += 1;
    }
    uint32_t index = propsIndex;
    if (runFonts) {
      Props own;
      FetchCharProps(doc, piece.cpFirst, nullptr, &own);
      Props mine = *props;
      mine.ch.font = own.ch.font;
      index = IndexForProperties(doc, &mine);
      if (index == kQNNone) {
        ok = false;
        break;
      }
    }
    DocRange out;
    uint32_t limit = 0;
    uint32_t first = SplitRuns(&piece, &out, kind, &limit, index, false);
    if (first == kQNNone) {
      ok = false;
      break;
    }
    if (limit > first + 1) runs->deleteEntries(limit - first - 1, first + 1);
  }
  UnregisterRange(&copy);
  if (Pane* p = CurrentPane(doc)) InvalidateParaCache(p);
  // The restyled stretch is drawn again, with the rest of the group of edits when one is open.
  InvalText(range, false);
  if (DeferDepth() > 0) AccumulateDefer(range);
  return ok;
}
