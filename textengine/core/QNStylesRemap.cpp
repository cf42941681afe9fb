// Re-basing a document's text, tables and lists on a redefined style, and applying styles.

#include "QNStyles.h"

#include "QNKnot.h"
#include "QNLists.h"
#include "QNMolecule.h"
#include "QNPane.h"
#include "QNRuns.h"
#include "QNTables.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"

namespace {

// base + (props - oldRecord), answered in out; false when memory runs out.
bool remapApplyDiff(QuintorDoc* doc, uint32_t cp, const Props& props, const Props& oldRecord, Props base, Props* out) {
  // base is a copy, so the caller's record is never changed; the difference is applied at cp.
  Molecule* diff = MoleculeWithDifferences(&props, &oldRecord);
  if (!diff) return false;
  ApplyMoleculeToProps(doc, cp, &base, diff);
  FreeMolecule(diff);
  *out = base;
  return true;
}

// The char props record of the paragraph style at cp.
Props remapParaStyleChar(QuintorDoc* doc, uint32_t cp) {
  // A paragraph whose style field names no para style falls back to Normal's char record.
  Props para;
  FetchParaProps(doc, nullptr, cp, nullptr, &para);
  StyleEntry e;
  if (!GetStyleEntry(doc, para.para.style, &e) || e.kind != kParaPropsKind) GetStyleEntry(doc, 0, &e);
  return PropsAtIndex(doc, e.charProps);
}

// Re-bases the knots listed in a beg-kink list whose props (of kind) name the style.
void remapKnotProps(QuintorDoc* doc, KXArrayCP* list, uint32_t kind, uint32_t index, const Props& oldRecord,
                    const Props& newRecord) {
  // Each listed cp must start a knot exactly; knots whose props are of another kind or name
  // another style are skipped, and a failed rebase or intern skips that knot without stopping the
  // rest.
  if (!list) return;
  for (quint64 i = 0; i < list->count(); ++i) {
    const uint32_t cp = static_cast<uint32_t>(list->cpAtIndex(i));
    qint32 actual = 0;
    quint64 k = doc->knots->indexOfCp(static_cast<qint32>(cp), &actual);
    if (k >= doc->knots->count() || static_cast<uint32_t>(actual) != cp) continue;
    Knot knot;
    doc->knots->getEntry(&knot, k);
    const Props own = PropsAtIndex(doc, knot.props);
    if (own.kind != kind || PropsStyleField(own) != index) continue;
    Props result;
    if (!remapApplyDiff(doc, cp, own, oldRecord, newRecord, &result)) continue;
    SetPropsStyleField(&result, index);
    // Column widths are adjusted only when the knot's autoFit equals the new record's, and the
    // knot always keeps its own autoFit. With autoFit on and an equal column count, every width
    // comes from the new record.
    if (kind == kTablePropsKind) {
      TableProps& r = result.table;
      const uint8_t ownAutoFit = own.table.autoFit;
      if (ownAutoFit == newRecord.table.autoFit) {
        if (!ownAutoFit) {
          for (int c = 0; c < kMaxTableColumns; ++c) {
            // Widths past the column count are zeroed.
            if (c >= r.columns) {
              r.columnWidths[c] = 0;
            } else if (r.columnWidths[c] == 0) {
              // A width that came out zero is restored from the knot, e.g. own 80, old 80, new 0
              // gives 80.
              r.columnWidths[c] = own.table.columnWidths[c];
            } else if (oldRecord.table.columnWidths[c] == 0 && newRecord.table.columnWidths[c] != 0) {
              // A width the old record lacked but the new one sets wins, e.g. own 50, old 0, new
              // 100 gives 100.
              r.columnWidths[c] = newRecord.table.columnWidths[c];
            }
          }
        } else if (r.columns == newRecord.table.columns) {
          for (int c = 0; c < kMaxTableColumns; ++c) r.columnWidths[c] = newRecord.table.columnWidths[c];
        }
      }
      r.autoFit = ownAutoFit;
    }
    uint32_t interned = IndexForProperties(doc, &result);
    if (interned == kQNNone) continue;
    knot.props = interned;
    doc->knots->replaceEntryAtIndex(k, &knot);
    NoteLayoutChange();
    if (kind == kTablePropsKind) {
      // Cached table geometry no longer matches.
      InvalidateTableCaches(doc);
    }
  }
}

}  // namespace

bool RemapCharStyle(DocRange* range, Props* props, uint32_t style, const StyleEntry* oldEntry) {
  QuintorDoc* doc = range->doc;
  // A char style's old record is its props; for a para style (the Normal case) it is its char
  // record.
  const Props oldRecord = PropsAtIndex(doc, oldEntry->kind == kCharPropsKind ? oldEntry->props : oldEntry->charProps);
  Props base;
  if (style != 0) {
    StyleEntry e;
    if (!GetStyleEntry(doc, style, &e)) return false;
    base = PropsAtIndex(doc, e.props);
  } else {
    // Style 0 re-bases the text on the char record of the paragraph's own style at the start of
    // the range.
    base = remapParaStyleChar(doc, range->cpFirst);
  }
  if (base.kind != kCharPropsKind) return false;
  Props result;
  if (!remapApplyDiff(doc, range->cpFirst, *props, oldRecord, base, &result)) return false;
  return ApplyPropsToRange(range, &result);
}

bool RemapParaStyle(DocRange* range, Props* props, uint32_t style, const StyleEntry* oldEntry) {
  QuintorDoc* doc = range->doc;
  const Props oldRecord = PropsAtIndex(doc, oldEntry->props);
  // kQNNone re-bases the paragraph on its current style after a redefinition; any other value
  // switches the paragraph to that style.
  const uint32_t target = style != kQNNone ? style : props->para.style;
  StyleEntry e;
  if (!GetStyleEntry(doc, target, &e)) return false;
  Props base = PropsAtIndex(doc, e.props);
  if (base.kind != kParaPropsKind) base = *props;
  if (style != kQNNone) base.para.style = static_cast<uint16_t>(kStyleNone);
  Props result;
  if (!remapApplyDiff(doc, range->cpFirst, *props, oldRecord, base, &result)) return false;
  // The result's style field is set explicitly to the new style, whatever the difference carried.
  if (style != kQNNone) result.para.style = static_cast<uint16_t>(style);
  if (!ApplyPropsToRange(range, &result)) return false;

  StyleEntry resulting;
  if (!GetStyleEntry(doc, result.para.style, &resulting) || resulting.kind != kParaPropsKind) return false;
  // Re-base every char run of the paragraph on the new style's char props.
  DocRange para;
  FetchParaProps(doc, nullptr, range->cpFirst, &para, nullptr);
  const Props oldChar = PropsAtIndex(doc, oldEntry->charProps);
  const Props newChar = PropsAtIndex(doc, resulting.charProps);
  // Char runs are left as they are, with success, when either char record is not of char kind.
  if (oldChar.kind != kCharPropsKind || newChar.kind != kCharPropsKind) return true;
  uint32_t cp = para.cpFirst;
  while (cp < para.cpLim) {
    DocRange run;
    Props runProps;
    FetchCharProps(doc, cp, &run, &runProps);
    // Each run is clipped to the paragraph, and its char style field is kept, so only formatting
    // that differs from the old char record survives.
    DocRange piece{doc, cp, run.cpLim < para.cpLim ? run.cpLim : para.cpLim};
    if (piece.cpLim <= cp) break;
    Props charResult;
    if (!remapApplyDiff(doc, cp, runProps, oldChar, newChar, &charResult)) return false;
    charResult.ch.style = runProps.ch.style;
    if (!ApplyPropsToRange(&piece, &charResult)) return false;
    cp = piece.cpLim;
  }
  return true;
}

bool RemapStyle(QuintorDoc* doc, uint32_t index, uint32_t kind, const StyleEntry* oldEntry, uint32_t oldPropsIndex) {
  Pane* pane = CurrentPane(doc);
  if (!pane) return false;
  // Hidden objects and object internals are shown for the walk so every piece of text is reached;
  // both flags are restored at the end.
  const uint8_t hidden = pane->showHiddenObjects, internals = pane->showObjectInternals;
  pane->showHiddenObjects = 1;
  pane->showObjectInternals = 1;
  InvalidateParaCache(pane);
  doc->wholeDocInPane = 1;
  bool ok = true;

  StyleEntry current;
  GetStyleEntry(doc, index, &current);
  if (kind == kCharPropsKind) {
    uint32_t cp = 0;
    // The cpMac > 0 test keeps cpMac - 1 from wrapping; the last character is not walked.
    while (ok && doc->cpMac > 0 && cp < doc->cpMac - 1) {
      DocRange run;
      Props props;
      FetchCharProps(doc, cp, &run, &props);
      if (run.cpLim <= cp) break;
      DocRange piece{doc, cp, run.cpLim};
      // Text on Normal is split at paragraph ends because its char base depends on each
      // paragraph's style.
      if (index == 0) {
        DocRange para;
        FetchParaProps(doc, pane, cp, &para, nullptr);
        if (para.cpLim > cp && para.cpLim < piece.cpLim) piece.cpLim = para.cpLim;
      }
      if (props.ch.style == index) ok = RemapCharStyle(&piece, &props, index, oldEntry);
      cp = piece.cpLim;
    }
  } else if (kind == kParaPropsKind) {
    uint32_t cp = 0;
    while (ok && cp < doc->cpMac) {
      DocRange para;
      Props props;
      FetchParaProps(doc, pane, cp, &para, &props);
      if (para.cpLim <= cp) break;
      if (props.para.style == index) {
        DocRange r = para;
        // A paragraph that fails to re-base does not stop the walk or change the result.
        RemapParaStyle(&r, &props, kQNNone, oldEntry);
        InvalidateParaCache(pane);
      }
      cp = para.cpLim;
    }
  } else if (kind == kTablePropsKind || kind == kListPropsKind) {
    const Props oldRecord = PropsAtIndex(doc, oldPropsIndex);
    uint32_t newIndex = current.props;
    // Normal's table and list records live in document fields rather than its entry.
    if (index == 0) newIndex = kind == kTablePropsKind ? doc->normalTableProps : doc->normalListProps;
    const Props newRecord = PropsAtIndex(doc, newIndex);
    if (oldRecord.kind == kind && newRecord.kind == kind)
      remapKnotProps(doc, kind == kTablePropsKind ? doc->tableList.get() : doc->listList.get(), kind, index, oldRecord,
                     newRecord);
  }

  pane->showHiddenObjects = hidden;
  pane->showObjectInternals = internals;
  InvalidateParaCache(pane);
  doc->wholeDocInPane = 0;
  return ok;
}

bool ApplyParaStyle(DocRange* range, uint32_t style) {
  QuintorDoc* doc = range->doc;
  // 5000 and above stand for Normal.
  if (style >= kStyleNormalRef) style = 0;
  uint32_t cp = range->cpFirst;
  // The do-while handles at least one paragraph, even for an empty range. A paragraph whose style
  // field names no entry is treated as Normal.
  do {
    DocRange para;
    Props props;
    FetchParaProps(doc, nullptr, cp, &para, &props);
    StyleEntry old;
    if (!GetStyleEntry(doc, props.para.style, &old)) GetStyleEntry(doc, 0, &old);
    DocRange r = para;
    // A failure in one paragraph is ignored; the function always answers true.
    RemapParaStyle(&r, &props, style, &old);
    if (Pane* pane = CurrentPane(doc)) InvalidateParaCache(pane);
    if (para.cpLim <= cp) break;
    cp = para.cpLim;
  } while (cp < range->cpLim);
  // A paragraph's style is its list level: the numbers after it change with it.
  InvalListCache(range);
  return true;
}

bool ForceRangeToStyleId(DocRange* range, uint32_t id) {
  QuintorDoc* doc = range->doc;
  // A missing built-in style is created; id 0 is Normal.
  const uint32_t index = id == 0 ? 0 : StyleIndexForStyleId(doc, id, true);
  if (index == kQNNone) return false;
  StyleEntry e;
  if (!GetStyleEntry(doc, index, &e)) return false;
  Props record = PropsAtIndex(doc, e.props);
  bool ok;
  if (id == kStyleIdLink) {
    Pane* pane = CurrentPane(doc);
    const uint8_t hidden = pane ? pane->showHiddenObjects : 0;
    if (pane) pane->showHiddenObjects = 1;
    // The link record's font is set to 0xFFFE before applying, with hidden objects shown
    // meanwhile.
    record.ch.font = 0xFFFE;
    ok = ApplyPropsToRange(range, &record);
    if (pane) pane->showHiddenObjects = hidden;
  } else {
    ok = ApplyPropsToRange(range, &record);
  }
  // Para ids (0, or 7 and above) also apply the style's char record to the text and refresh list
  // numbering.
  if (ok && (id == 0 || id >= 7)) {
    Props ch = PropsAtIndex(doc, e.charProps);
    if (ch.kind == kCharPropsKind) ok = ApplyPropsToRange(range, &ch);
    InvalListCache(range);
  }
  return ok;
}
