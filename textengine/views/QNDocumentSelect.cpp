// The document object's selection role: mouse tracking from the view's gestures, the selection
// mask the menus read, and the selection as a range.

#include "QNDocument.h"

#include "KXQuintorHelpView.h"
#include "KXQuintorHelpViewHooks.h"
#include "KXQuintorHelpWC.h"
#include "QNBookmarks.h"
#include "QNDraft.h"
#include "QNEngine.h"
#include "QNHitTest.h"
#include "QNKeyMove.h"
#include "QNKnot.h"
#include "QNLists.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QNSelection.h"
#include "QNStyles.h"
#include "QNTables.h"
#include "QNVariables.h"
#include "QNWordScan.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"

#include <QGuiApplication>

#include <algorithm>

namespace {

// A click (no drag) that ended on an object acts on it: a link is followed (with Alt selected),
// a cross-reference shows its bookmark (in the help, through the help window), a picture or tag
// hit inside is selected and beside it gets the caret, a divider is selected.
// The head knot (name, headers and footers) of the chapter that holds cp; kQNNone edges when
// there is none.
DocRange ChapterHeadHolding(QuintorDoc* doc, uint32_t cp) {
  // The chapter is found by its index at cp; with no chapter there, both edges are kQNNone.
  const uint32_t index = ChapterIndexAt(doc, cp);
  if (index == kQNNone) return DocRange{doc, kQNNone, kQNNone};
  const uint32_t first = ChapterCp(doc, index);
  // When the head knot has no limit, the first edge is set to kQNNone as well, so callers only
  // need to test cpLim against kQNNone.
  const uint32_t lim = KnotLimitCp(doc, first);
  return DocRange{doc, lim == kQNNone ? kQNNone : first, lim};
}

// The click point is hit-tested again in character mode; if that finds no cp, the cp from the
// press's locator is used instead. Nothing happens for a generated box, a cp at or past cpMac, or
// a knot other than the five object types.
void EndSelectionOnObject(QuintorDoc* doc, Pane* pane, SelectionTracking* t) {
  const QPointF point(t->clickX, t->clickY);
  CpLocator again;
  again.doc = doc;
  again.pane = pane;
  again.characterMode = 1;
  // If the new hit test fails or gives kQNNone, the click locator recorded at the press supplies
  // the cp.
  const bool found = LocatePointInDoc(&again, 7, point) && again.cp != kQNNone;
  const uint32_t cp = found ? again.cp : t->clickLocator.cp;
  if (again.generatedBoxHit || cp >= doc->cpMac) return;
  KnotInfo info{};
  FetchKnot(doc, cp, &info, 0);
  if (info.index == kQNNone) return;
  const uint32_t type = info.entry.type;
  // Divider, link, picture, tag and variable are the only types that act; text and every other
  // knot type leave the selection as the drag ended.
  const bool object =
      type == kKnotDivider || type == kKnotLink || type == kKnotPicture || type == kKnotTag || type == kKnotVariable;
  if (!object) return;
  // The selection is hidden while the state saved at the press is put back, and shown again
  // afterwards.
  if (t->selectionType == kQNGestureFocusClick) {
    // The click that focused the view on an object keeps the selection it found (the object
    // acts, or is selected, below); a click on text keeps the caret where it landed.
    TurnOffSel(doc);
    RestorePaneSelection(pane, t->paneState);
    TurnOnSel(doc);
  }
  const bool option = t->modifiers & kQNModOption;
  // True only when the rectangle of the one unit at `at` contains the click point. This tells a
  // click on an object from one that merely landed on its cp beside it.
  auto hitsUnit = [&](uint32_t at) {
    CpLocator unit;
    unit.doc = doc;
    unit.pane = pane;
    unit.cp = at;
    QRectF rect;
    return GetRectContainingCp(&unit, false, &rect) && rect.contains(point);
  };
  // Selects the single cp under the click; a focus click skips this and keeps the selection
  // restored above.
  auto selectUnit = [&] {
    if (t->selectionType != kQNGestureFocusClick) SelectCpsCore(doc, cp, cp + 1, true, false);
  };
  switch (info.entry.type) {
    case kKnotDivider:
      selectUnit();
      return;
    case kKnotLink:
      if (option) {
        SelectCpsCore(doc, info.cpFirst, info.cpLim, false, false);
      } else if (cp == info.cpFirst && !hitsUnit(cp)) {
        SelectCpsCore(doc, info.cpFirst, info.cpFirst, true, false);
      } else if (info.kinkCount >= 3 && info.kinks[1] > info.cpFirst) {
        // The address is the knot's first part; a knot without its middle kink has none.
        FollowHyperLink(RawTextString(doc, info.cpFirst + 1, info.kinks[1]), g_quintorConfig.clickOpensFileLinks);
      }
      return;
    case kKnotPicture:
    case kKnotTag:
      if (hitsUnit(cp))
        SelectCpsCore(doc, info.cpFirst, info.cpLim, true, false);
      else
        SelectCpsCore(doc, info.cpFirst, info.cpFirst, true, false);
      return;
    case kKnotVariable: {
      // value holds the variable's kind and value2 a guid index, which is mapped to a bookmark
      // index. Any other kind, an unmapped bookmark, a missing list or an index past the list's
      // count falls back to selecting the unit.
      const uint32_t kind = info.entry.value;
      const uint32_t bookmark = BookmarkIndexForGuidIndex(doc, info.entry.value2);
      if ((kind != kVarLink && kind != 15) || bookmark == kQNNone || !doc->bookmarkList ||
          bookmark >= doc->bookmarkList->count()) {
        selectUnit();
        return;
      }
      t->selectionType = kQNGesturePlainClick;
      const uint32_t bookmarkCp = uint32_t(doc->bookmarkList->cpAtIndex(bookmark));
      // Help documents forward the bookmark's cp to the window controller; this does nothing if
      // the view is not a help view or has no controller.
      if (doc->kind == kHelpDoc) {
        // A cross-reference in the help goes through its window, which records the jump.
        auto* view = qobject_cast<KXQuintorHelpView*>(pane->view);
        if (KXQuintorHelpWC* controller = view ? view->windowController() : nullptr)
          controller->followLink(qint32(bookmarkCp));
      } else if (!option) {
        KnotInfo mark{};
        FetchKnot(doc, bookmarkCp, &mark, kKnotBookmark);
        // A bookmark cp with no bookmark knot at it leaves the selection unchanged.
        if (mark.index == kQNNone) return;
        SelectCpsCore(doc, mark.cpFirst, mark.cpLim, true, false);
        ShowSelection(doc, false, false);
      } else {
        SelectCpsCore(doc, info.cpFirst, info.cpLim, false, false);
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace

// Qt's Control maps to kQNModCommand and Meta to kQNModControl. For example, Ctrl+Shift gives
// kQNModCommand | kQNModShift, and Alt gives kQNModOption.
uint32_t QNDocument::convertModifiers(Qt::KeyboardModifiers modifiers) {
  uint32_t m = 0;
  if (modifiers & Qt::ControlModifier) m |= kQNModCommand;
  if (modifiers & Qt::MetaModifier) m |= kQNModControl;
  if (modifiers & Qt::KeypadModifier) m |= kQNModKeypad;
  if (modifiers & Qt::AltModifier) m |= kQNModOption;
  if (modifiers & Qt::ShiftModifier) m |= kQNModShift;
  return m;
}

uint64_t QNDocument::selectionMask() { return selectionMaskCore(nullptr); }

// Style slots are filled with -1 first, so the slots no branch writes stay -1, even on the early
// returns. Slot 0 gets the char style, 1 the paragraph, 2 the chapter, 4 the table and 5 the list;
// slot 3 is never written here.
uint64_t QNDocument::selectionMaskCore(QNSelectionStyles* styles) {
  if (styles) styles->slots.fill(-1);
  // While loading, or without a document, the mask is 0, so kQNMaskLoaded is clear too.
  if (m_loading || !m_doc) return 0;
  Pane* pane = CurrentPane(m_doc);
  if (!pane) return 0;
  uint64_t mask = kQNMaskLoaded;
  if (m_doc->readOnly) mask |= kQNMaskReadOnly;
  // Caret, picture and plain range are exclusive cases; a picture selection sets the range bit as
  // well.
  if (pane->selStart == pane->selEnd) {
    mask |= kQNMaskCaret;
  } else if (IsSelectionPicture(m_doc, nullptr)) {
    mask |= kQNMaskPicture | kQNMaskRange;
  } else {
    mask |= kQNMaskRange;
    KnotInfo k{};
    FetchKnot(m_doc, pane->selStart, &k, 0);
    // With no knot at selStart the type counts as kKnotEmpty, which matches none of the object
    // types below.
    const uint32_t type = k.index != kQNNone ? k.entry.type : kKnotEmpty;
    if (type == kKnotBookmark || type == kKnotCheckbox || type == kKnotDivider || type == kKnotTag ||
        type == kKnotVariable)
      mask |= kQNMaskStructureObject;
  }
  DocRange table{m_doc, 0, 0};
  if (isTableSelected(pane, &table)) {
    mask |= kQNMaskInTable;
    if (pane->granularity == kGrainTableColumns) mask |= kQNMaskTableCells;
    if (styles) {
      TableProps props{};
      // The table's style is read one cp past its first cp, inside the table knot.
      if (FetchTable(m_doc, table.cpFirst + 1, nullptr, nullptr, &props)) styles->slots[4] = props.style;
    }
  }
  DocRange list{m_doc, 0, 0};
  if (CpIsWithinKnot(m_doc, pane->selStart, kKnotList, &list)) {
    mask |= kQNMaskInList;
    if (styles) {
      Props props;
      KnotInfo listKnot{};  // FetchList writes the knot it finds
      FetchList(m_doc, pane->selStart, &listKnot, &props);
      styles->slots[5] = PropsStyleField(props);
    }
  }
  DocRange link{m_doc, 0, 0};
  // The link bit needs a non-empty selection that starts inside a link knot; a caret in a link
  // does not set it.
  if (int32_t(pane->selEnd) > int32_t(pane->selStart) && CpIsWithinKnot(m_doc, pane->selStart, kKnotLink, &link))
    mask |= kQNMaskInLink;
  if (styles) {
    Props ch = MakeProps(kCharPropsKind);
    FetchCharPropsFromSelection(m_doc, &ch.ch);
    styles->slots[0] = ch.ch.style;
    Props para;
    FetchParaProps(m_doc, pane, pane->selStart, nullptr, &para);
    styles->slots[1] = PropsStyleField(para);
    Props chapter;
    FetchChapterProps(m_doc, pane->selStart, nullptr, &chapter);
    styles->slots[2] = PropsStyleField(chapter);
  }
  return mask;
}

// With no pane, or when a frame is selected, the range is NotFound. A selEnd before selStart gives
// length 0.
QNRange QNDocument::selectionRange() {
  Pane* pane = currentPane();
  if (!pane || pane->selectedFrame != kQNNone) return QNRange{QNRange::NotFound, 0};
  return QNRange{pane->selStart, pane->selEnd >= pane->selStart ? uint64_t(pane->selEnd - pane->selStart) : 0};
}

// Both ends are clamped to cpMac. For example, with cpMac 100, location 90 and length 50, start is
// 90 and end is min(140, 100) = 100.
void QNDocument::setSelection(QNRange range) {
  if (!m_doc || range.location == QNRange::NotFound) return;
  const uint64_t start = std::min<uint64_t>(range.location, m_doc->cpMac);
  const uint64_t end = std::min<uint64_t>(start + std::min<uint64_t>(range.length, m_doc->cpMac), m_doc->cpMac);
  SelectCpsCore(m_doc, static_cast<uint32_t>(start), static_cast<uint32_t>(end), true, false);
}

void QNDocument::showSelection() {
  if (!m_doc) return;
  // Alt held at the moment of the call makes ShowSelection flash the selection.
  const bool flash = QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
  ShowSelection(m_doc, false, flash);
}

// The press is recorded in a new SelectionTracking, then handled in one of three ways: a column
// gesture in a table, an extend gesture, or a fresh click that picks a unit grain. m_mouseTracking
// becomes true only if the press gets through to the end. After an early return past this point,
// m_selectionBegun is still set, so continueSelection and endSelection keep running.
void QNDocument::startSelection(QPointF point, QObject* view, int32_t selectionType, Qt::KeyboardModifiers modifiers) {
  Pane* pane = paneForView(view);
  m_mouseTracking = false;
  if (!pane) return;
  m_loading = false;
  m_selectionBegun = true;
  // The view's pane becomes current, found by its offset in the panes array.
  m_doc->currentPane = static_cast<uint32_t>(pane - m_doc->panes);
  const uint32_t mods = convertModifiers(modifiers);

  CpLocator hit;
  hit.doc = m_doc;
  hit.pane = pane;
  LocatePointInDoc(&hit, 7, point);
  // A press that hits no cp starts no tracking record.
  if (hit.cp == kQNNone) return;
  SelectionTracking* t = NewSelectionTracking(m_doc);
  if (!t) return;
  t->trackingLocator = hit;
  t->clickLocator = hit;
  t->selectionType = static_cast<uint32_t>(selectionType);
  t->lastCp = kQNNone;
  t->clickSelStart = pane->selStart;
  t->clickSelEnd = pane->selEnd;
  t->clickX = point.x();
  t->clickY = point.y();
  t->paneKind = pane->kind;
  t->modifiers = mods;
  // A focus click on an object later restores this saved state in EndSelectionOnObject.
  t->paneState = SavePaneSelection(pane);
  DocRange range{m_doc, 0, 0};
  GetPaneRange(m_doc, pane, &range);

  // The whole table is selected, and the column span becomes the one hit column, from columnLast
  // to columnLast + 1.
  if (selectionType == kQNGestureTableColumn && hit.columnLast != kQNNone) {
    KnotInfo table{};
    if (FetchTable(m_doc, hit.cp, &table, nullptr, nullptr)) {
      t->tableRange = RangeOfKnot(table);
      SelectCpsCore(m_doc, table.cpFirst, table.cpLim, false, false);
      pane->columnFirst = hit.columnLast;
      pane->columnLast = hit.columnLast + 1;
      pane->granularity = t->granularity = kGrainTableColumns;
      InvalidateSel(m_doc);
    }
  } else if (selectionType == kQNGestureExtend) {
    if (pane->granularity == kGrainTableColumns) {
      const bool within = hit.columnLast != kQNNone && hit.columnLast <= pane->columnFirst;
      // The anchor column is the far edge of the current span. For example, with columnFirst 2 and
      // columnLast 4, a hit in column 1 anchors at 3, and a hit in column 5 anchors at 2.
      t->clickLocator.columnLast = within && pane->columnLast > 0 ? pane->columnLast - 1 : pane->columnFirst;
      t->selectionType = kSelectionTypeColumns;
      t->granularity = kGrainTableColumns;
    } else {
      if (pane->selStart == pane->selEnd) TurnOffSel(m_doc);
      // The edge away from the click anchors. For example, with a selection of 10..20, a click at
      // 5 anchors at 20, and a click at 15 anchors at 10.
      const uint32_t anchor = hit.cp <= pane->selStart ? pane->selEnd : pane->selStart;
      t->clickCp = t->anchor = anchor;
      t->granularity = pane->granularity;
      // At a coarser grain the whole current selection is the anchor unit, so extending never
      // selects less than it.
      if (pane->granularity != kGrainCharacter) {
        t->anchorUnitFirst = pane->selStart;
        t->anchorUnitLimit = pane->selEnd;
      } else {
        t->anchorUnitFirst = t->anchorUnitLimit = anchor;
      }
    }
    // The tracking step below extends to the press point at once.
    t->grainApplied = 1;
    ContinueTextSelectionTracking(m_doc, point.x(), point.y());
  } else {
    // A hit on generated text starts at paragraph grain, and a hit beside a line at line grain;
    // otherwise the grain is character.
    uint32_t grain = kGrainCharacter;
    if (hit.generatedTextHit)
      grain = kGrainParagraph;
    else if (hit.locationKind == kLocationLeftOfLine || hit.locationKind == kLocationRightOfLine)
      grain = kGrainLine;
    const uint32_t computed = grain;
    // A plain click right of a line puts the caret at that line's end (the cp the hit test gives
    // there), as one on the line's last letter does; only left of a line does a click take the
    // line's start, by the line.
    if (grain == kGrainLine && hit.locationKind == kLocationRightOfLine) grain = kGrainCharacter;
    uint32_t cp = hit.cp;
    if (selectionType == kQNGestureCommandClick) grain = kGrainSentence;
    // A double-click takes a word, or the paragraph when the press was beside a line.
    if (selectionType == kQNGestureDoubleClick) grain = computed == kGrainLine ? kGrainParagraph : kGrainWord;
    // A triple-click takes the line start, or the next line's start when the press is at or below
    // the line's middle. For example, with a line at y 100 and height 20, any y of 110 or more
    // uses line index + 1.
    if (selectionType == kQNGestureTripleClickSentence) {
      grain = kGrainLine;
      KXArrayCP* lines = pane->lineTable.get();
      if (lines && hit.lineIndex != kQNNone && hit.lineIndex < lines->count()) {
        DraftLine d{};
        lines->getEntry(&d, hit.lineIndex);
        const bool lower = point.y() >= d.y + d.height / 2;
        cp = static_cast<uint32_t>(lines->cpAtIndex(hit.lineIndex + (lower ? 1 : 0)));
      }
    }
    t->clickCp = t->anchor = cp;
    StartSelection(m_doc, cp, cp);
    if (grain == kGrainCharacter) pane->caretAtLineEnd = hit.atEnd;
    pane->granularity = grain;
    t->granularity = grain;
    if (grain == kGrainCharacter) {
      t->anchorUnitFirst = t->anchorUnitLimit = t->lastCp = cp;
      // The click itself was the first step: the first drag already extends.
      t->moved = t->grainApplied = 1;
    } else {
      uint32_t c = t->trackingLocator.cp;
      // A hit at the end of a unit steps back one cp, so the unit before the hit is taken rather
      // than the one after.
      if ((grain == kGrainLine || grain == kGrainSentence || grain == kGrainWord) && t->trackingLocator.atEnd && c > 0)
        --c;
      uint32_t unitFirst = c, unitLimit = c;
      switch (grain) {
        case kGrainLine:
          unitFirst = DraftLineStart(m_doc, pane, c, 0);
          unitLimit = DraftLineStart(m_doc, pane, c, 1);
          break;
        case kGrainParagraph: {
          Props p;
          DocRange para{m_doc, c, c};
          FetchParaProps(m_doc, pane, c, &para, &p);
          unitFirst = para.cpFirst;
          unitLimit = para.cpLim;
          break;
        }
        case kGrainSentence:
          unitFirst = SentenceStart(m_doc, c);
          unitLimit = SentenceLimit(m_doc, c);
          break;
        case kGrainWord:
          unitFirst = StartOfWord(c, range.cpFirst, range.cpLim, FetchDocWordChar, m_doc);
          unitLimit = WordLimit(m_doc, pane, c, !(mods & kQNModOption));
          break;
        default:
          break;
      }
      // Unknown edges fall back to c, and a limit below the first edge collapses to max(unitFirst,
      // c).
      if (unitFirst == kQNNone) unitFirst = c;
      if (unitLimit == kQNNone || unitLimit < unitFirst) unitLimit = std::max(unitFirst, c);
      t->anchorUnitFirst = unitFirst;
      t->anchorUnitLimit = unitLimit;
      DocRange tableRange{m_doc, 0, 0};
      // A double-click beside a line inside a table selects the whole table and drops tracking at
      // once; m_mouseTracking stays false.
      const bool besideLine =
          selectionType == kQNGestureDoubleClick && grain == kGrainParagraph && !hit.generatedTextHit;
      if (besideLine && CpIsWithinKnot(m_doc, VisibleCpCore(m_doc, pane, cp, true, true), kKnotTable, &tableRange)) {
        SelectCpsCore(m_doc, tableRange.cpFirst, tableRange.cpLim, true, false);
        FreeSelectionTracking(m_doc);
        return;
      }
      // The unit's edge nearer the click anchors; the first tracking step selects to the other.
      uint32_t edge;
      // For example, with a unit of 10..30 and cp 25, 5 < 15, so the anchor is 10 and tracking
      // starts at 30, which selects the whole unit. Equal distances anchor at the limit.
      if (unitLimit - cp < cp - unitFirst) {
        edge = unitFirst;
        t->trackingLocator.cp = unitLimit;
      } else {
        edge = unitLimit;
        t->trackingLocator.cp = unitFirst;
      }
      t->clickCp = t->anchor = edge;
      pane->selStart = pane->selEnd = edge;
      ContinueTextSelectionTracking(m_doc, point.x(), point.y());
    }
  }
  if (pane->kind >= 4) InvalidateParaCache(pane);
  m_mouseTracking = true;
}

// Tracking continues only between startSelection and endSelection.
void QNDocument::continueSelection(QPointF point) {
  if (m_selectionBegun && m_doc) ContinueTextSelectionTracking(m_doc, point.x(), point.y());
}

// A drag is first trimmed to visible cps, with bookmark and tag edges fixed and chapter heads kept
// out. Then the click acts on an object, or a Ctrl-click takes a table or list, or the selection
// is widened to a stream edge. The tracking record is freed last.
void QNDocument::endSelection() {
  if (!m_selectionBegun) return;
  m_selectionBegun = false;
  m_mouseTracking = false;
  if (!m_doc) return;
  Pane* pane = CurrentPane(m_doc);
  SelectionTracking* t = DocSelectionTracking(m_doc);
  if (!pane || !t) return;
  InvalidateParaCache(pane);
  // Column selections skip the text trimming below.
  if (t->selectionType != kSelectionTypeColumns && t->selectionType != kQNGestureColumnEdge) {
    if (pane->selStart == pane->selEnd) {
      pane->caretAtLineEnd = t->trackingLocator.atEnd;
    } else {
      DocRange sel{m_doc, pane->selStart, pane->selEnd};
      FixBookmarkSelection(m_doc, &sel, kKnotBookmark);
      FixBookmarkSelection(m_doc, &sel, kKnotTag);
      uint32_t start = VisibleCpCore(m_doc, pane, sel.cpFirst, true, true);
      uint32_t end = VisibleSelectionEnd(m_doc, sel.cpLim, start);
      if (pane->kind != 3) {
        // A drag that ends just after a chapter's head stops before that head: the head belongs
        // to the chapter that follows, not to the text selected.
        const DocRange head = ChapterHeadHolding(m_doc, end > 0 ? end - 1 : 0);
        // For example, with a head of 200..212, a drag ending at 212 ends at 200.
        if (head.cpLim != kQNNone && end == head.cpLim) end = head.cpFirst;
        // In a read-only document the selection ends one cp before cpEndMain, provided something
        // is still selected.
        if (m_doc->readOnly && end == m_doc->cpEndMain && end > start) --end;
      }
      if (end <= start) {
        // Nothing shown is selected. Inside the head of a later chapter of a main draft pane the
        // head is taken whole, as one object; otherwise a caret remains.
        const DocRange head = ChapterHeadHolding(m_doc, sel.cpFirst);
        // This applies only to pane kind 1, a head that does not start at cp 0, and a selection
        // lying within that head.
        if (pane->kind == 1 && head.cpLim != kQNNone && head.cpFirst > 0 && sel.cpFirst < head.cpLim &&
            pane->selEnd <= head.cpLim) {
          start = head.cpFirst;
          end = head.cpLim;
        } else {
          end = start;
        }
      }
      if (start != pane->selStart || end != pane->selEnd) {
        // The shown flag is kept across the reselect so that trimming does not change whether the
        // selection is displayed.
        const uint8_t shown = pane->selectionShown;
        SelectCpsCore(m_doc, start, end, false, false);
        pane->selectionShown = shown;
      }
    }
  }
  DocRange sel{m_doc, pane->selStart, pane->selEnd};
  DocRange list{m_doc, 0, 0};
  const CpLocator& click = t->clickLocator;
  DocRange around{m_doc, 0, 0};
  // An object acts only when a caret remains, the press was on a line, and its visible cp is where
  // the caret sits.
  if (pane->selStart == pane->selEnd && click.locationKind == kLocationOnLine &&
      VisibleCpCore(m_doc, pane, click.cp, true, true) == pane->selStart) {
    EndSelectionOnObject(m_doc, pane, t);
  } else if (t->selectionType == kQNGestureCommandClick &&
             (click.locationKind == kLocationLeftOfLine || click.locationKind == kLocationRightOfLine)) {
    // Ctrl-click beside a line takes the table or list it belongs to.
    if (CpIsWithinKnot(m_doc, click.cp, kKnotTable, &around) || CpIsWithinKnot(m_doc, click.cp, kKnotList, &around))
      SelectCpsCore(m_doc, around.cpFirst, around.cpLim, true, false);
  } else if (pane->selStart != pane->selEnd && SelectStreamEdge(m_doc, &sel, &list)) {
    // The selection is widened to cover both itself and the range SelectStreamEdge reports.
    SelectCpsCore(m_doc, std::min(pane->selStart, list.cpFirst), std::max(pane->selEnd, list.cpLim), false, false);
  }
  // A click shows a steady caret where it went.
  showSteadyCaret();
  // The tracking record is freed after EndSelectionOnObject has read it; t must not be used past
  // this point.
  FreeSelectionTracking(m_doc);
}

void QNDocument::performSelectionKey(int32_t key, uint32_t forcedModifiers, QObject* view) {
  Pane* pane = paneForView(view);
  if (!pane || key < 0) return;
  // Nonzero forced modifiers replace the keyboard state read at call time.
  const uint32_t modifiers =
      forcedModifiers ? forcedModifiers : convertModifiers(QGuiApplication::queryKeyboardModifiers());
  // The key moves the selection of the view's own pane, whichever pane is current.
  Pane* saved = m_doc->overridePane;
  m_doc->overridePane = pane;
  SelectKeyDraft(m_doc, static_cast<uint32_t>(key), modifiers, false);
  // The previous override is restored, whether or not it was set, so nested calls leave it as they
  // found it.
  m_doc->overridePane = saved;
}
