// The selection of a pane: setting it, its typing props, showing and hiding it (marking only the
// lines whose part of the selection changed) and growing a mouse selection by its granularity.

#include "QNSelection.h"

#include "QNDraft.h"
#include "QNEngine.h"
#include "QNFormattedLine.h"
#include "QNHitTest.h"
#include "QNKnot.h"
#include "QNLayout.h"
#include "QNNotifications.h"
#include "QNPane.h"
#include "QNPaneView.h"
#include "QNProps.h"
#include "QNStyles.h"
#include "QNTables.h"
#include "QNWordScan.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"
#include "NotificationCenter.h"

#include <QPointF>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

// Starts from an empty range at cp 0, so if GetPaneRange leaves the range untouched the result is
// [0, 0).
DocRange SlPaneRange(QuintorDoc* doc, Pane* pane) {
  DocRange r{doc, 0, 0};
  GetPaneRange(doc, pane, &r);
  return r;
}

// Equal ends mean a caret; any other pair is a range.
bool SlIsRange(const Pane* pane) { return pane->selStart != pane->selEnd; }

// Copies the line entry into a zero-filled DraftLine; the line's cps are not part of it and are
// read from the table's cp column.
DraftLine SlLineAt(KXArrayCP* table, quint64 index) {
  DraftLine d{};
  table->getEntry(&d, index);
  return d;
}

// The char props of the Normal style.
Props SlNormalCharProps(QuintorDoc* doc) {
  StyleEntry entry{};
  // Style 0's char record is used only when the entry exists, names a record, and that record
  // really is of the char kind; any other case falls back to a fresh char record with the
  // document's defaults.
  if (GetStyleEntry(doc, 0, &entry) && entry.charProps != kQNNone) {
    Props p = PropsAtIndex(doc, entry.charProps);
    if (p.kind == kCharPropsKind) return p;
  }
  Props p = MakeProps(kCharPropsKind);
  SetDefaultProperties(doc, kCharPropsKind, &p);
  return p;
}

bool SlIsLinkStyle(QuintorDoc* doc, uint32_t style) {
  // Style 0 is never a link. The built-in link reference counts as a link directly, and a document
  // style below kStyleLimit counts when its entry carries the link id.
  if (style == 0) return false;
  if (style == kStyleBuiltinRef + kStyleIdLink) return true;
  StyleEntry entry{};
  return style < kStyleLimit && GetStyleEntry(doc, style, &entry) && entry.id == kStyleIdLink;
}

}  // namespace

// ---- The tracking record ----

PaneSelectionState SavePaneSelection(const Pane* pane) {
  // Aggregate initialisation follows the struct's declared field order, so this list must change
  // whenever PaneSelectionState gains, loses or reorders a field.
  return PaneSelectionState{pane->selectionShown, pane->caretAtLineEnd, pane->lastMove,        pane->selStart,
                            pane->selEnd,         pane->columnFirst,    pane->columnLast,      pane->goalX,
                            pane->caretX,         pane->granularity,    pane->previousSelStart};
}

void RestorePaneSelection(Pane* pane, const PaneSelectionState& s) {
  // Writes back every saved field without redrawing anything; the caller must mark the view if
  // what is shown changes.
  pane->selectionShown = s.selectionShown;
  pane->caretAtLineEnd = s.caretAtLineEnd;
  pane->lastMove = s.lastMove;
  pane->selStart = s.selStart;
  pane->selEnd = s.selEnd;
  pane->columnFirst = s.columnFirst;
  pane->columnLast = s.columnLast;
  pane->goalX = s.goalX;
  pane->caretX = s.caretX;
  pane->granularity = s.granularity;
  pane->previousSelStart = s.previousSelStart;
}

SelectionTracking* DocSelectionTracking(QuintorDoc* doc) {
  // The document holds the record as an untyped pointer; a null document gives null.
  return doc ? static_cast<SelectionTracking*>(doc->selectionTracking) : nullptr;
}

SelectionTracking* NewSelectionTracking(QuintorDoc* doc) {
  if (!doc) return nullptr;
  // Any older record is freed first, so a document holds at most one.
  FreeSelectionTracking(doc);
  void* memory = std::calloc(1, sizeof(SelectionTracking));
  if (!memory) return nullptr;
  // calloc zero-fills the memory and the placement new value-initialises it; lastCp then becomes
  // kQNNone, so the first cp applied during tracking never matches it at the lastCp check.
  auto* t = new (memory) SelectionTracking{};
  t->lastCp = kQNNone;
  doc->selectionTracking = t;
  return t;
}

void FreeSelectionTracking(QuintorDoc* doc) {
  if (!doc || !doc->selectionTracking) return;
  // Released with free to match the calloc, and the pointer is cleared so DocSelectionTracking
  // answers null afterwards.
  std::free(doc->selectionTracking);
  doc->selectionTracking = nullptr;
}

// ---- Setting the selection ----

uint32_t RangeSelectionLimit(QuintorDoc* doc, uint32_t limit) {
  // The help is read, never edited: its final mark (the empty paragraph after the main text) is
  // no text of the last topic.
  return doc->kind == kHelpDoc ? std::min(limit, doc->cpEndMain) : limit;
}

uint32_t VisibleSelectionEnd(QuintorDoc* doc, uint32_t end, uint32_t start) {
  // When end is already the visible cp, it is kept; otherwise the end is rebuilt from the visible
  // cp v.
  uint32_t v = VisibleCpCore(doc, nullptr, end, false, true);
  if (v == end) return end;
  // A cell's closing kink is the caret's place at the cell's end, not a unit for a selection to
  // end with: a selection that would end just past it ends at the cell's text.
  while (v > start && v < end && IsCellEndKink(doc, v)) {
    const uint32_t before = VisibleCpCore(doc, nullptr, v - 1, false, true);
    // A step that fails to move lower stops the walk, so a kink with no visible text before it
    // cannot loop.
    if (before >= v) break;
    v = before;
  }
  // The end becomes one past the last visible cp, but never below start. For example, with end 20,
  // v 19 gives 20, v 15 gives 16, and v 3 with start 10 gives 10.
  if (v + 1 == end) return end;
  return std::max(v + 1, start);
}

void StartSelection(QuintorDoc* doc, uint32_t start, uint32_t end) {
  Pane* pane = CurrentPane(doc);
  if (!pane) return;
  const uint32_t before = pane->selStart;
  // The old selection is hidden first, while selStart and selEnd still hold the old ends that must
  // be redrawn.
  TurnOffSel(doc);
  const DocRange r = SlPaneRange(doc, pane);
  uint32_t limit = r.cpLim;
  // Outside pane kinds 0, 1 and 4, the pane range's last cp cannot be selected. The guard keeps an
  // empty range from wrapping below zero.
  if (pane->kind != 0 && pane->kind != 1 && pane->kind != 4 && limit > 0) --limit;
  pane->selectionShown = 0;
  pane->caretAtLineEnd = 0;
  pane->lastMove = kLastMoveNone;
  pane->columnFirst = pane->columnLast = kQNNone;
  pane->granularity = kGrainCharacter;
  const bool caret = start == end;
  // In an empty range there is no last unit to clamp to: the caret goes to the range start.
  const uint32_t first = limit > r.cpFirst ? std::min(start, limit - 1) : r.cpFirst;
  const uint32_t s = VisibleCpCore(doc, pane, first, true, true);
  // The end is clamped to the pane limit, and in a help document also to cpEndMain.
  uint32_t e = std::min(end, RangeSelectionLimit(doc, limit));
  // A caret collapses onto s. A range end is raised to at least s and then moved past hidden
  // cell-end kinks.
  e = caret ? s : VisibleSelectionEnd(doc, std::max(s, e), s);
  pane->selStart = s;
  pane->selEnd = std::max(s, e);
  pane->goalX = -1.0f;
  // On the first call previousSelStart takes the new start; afterwards it keeps the start the pane
  // had before this call.
  pane->previousSelStart = pane->previousSelStart == kQNNone ? s : before;
  // Only a caret takes typing props from the text; a range leaves insertionProps unchanged.
  if (caret) SetInsertionPropsFromText(doc, pane);
}

void SelectCpsCore(QuintorDoc* doc, uint32_t start, uint32_t end, bool scroll, bool atEnd) {
  Pane* pane = CurrentPane(doc);
  if (!pane) return;
  // The final mark of a read-only document is never selected.
  if (doc->readOnly && end == doc->cpEndMain && end > start) --end;
  StartSelection(doc, start, end);
  pane->caretAtLineEnd = atEnd;
  if (SlIsRange(pane)) {
    DocRange sel{doc, pane->selStart, pane->selEnd};
    DocRange list{doc, 0, 0};
    // A range that covers a list's whole content grows to the list knot's full range, kinks
    // included.
    if (SelectStreamEdge(doc, &sel, &list)) {
      pane->selStart = std::min(pane->selStart, list.cpFirst);
      pane->selEnd = std::max(pane->selEnd, list.cpLim);
    }
  }
  bool caretShown = false;
  // Scrolling needs both a window and a view, and it brings selStart into view.
  if (scroll && doc->window && pane->view) {
    CpLocator loc;
    loc.doc = doc;
    loc.pane = pane;
    loc.cp = pane->selStart;
    IsLocationVisible(&loc, nullptr, true);
    // A caret is turned on here right after scrolling. A range is left to InvalidateSel, which
    // marks its lines.
    if (!SlIsRange(pane)) {
      pane->selectionShown = 0;
      TurnOnSel(doc);
      caretShown = true;
    }
  }
  InvalidateParaCache(pane);
  // When the caret was just shown, nothing more is marked; otherwise InvalidateSel marks the range
  // or hides the caret.
  if (!caretShown && doc->window) InvalidateSel(doc);
}

void SetInsertionPropsFromText(QuintorDoc* doc, Pane* pane) {
  if (!doc || !pane || SlIsRange(pane)) return;
  const uint32_t caret = pane->selStart;
  const DocRange r = SlPaneRange(doc, pane);
  uint32_t low = r.cpFirst;
  // In pane kinds 0 and 1, the search never goes below the limit of knot 0.
  if (pane->kind <= 1) {
    const uint32_t afterHead = KnotLimitCp(doc, 0);
    if (afterHead != kQNNone) low = std::max(low, afterHead);
  }
  const uint32_t startLow = low;
  uint32_t high = r.cpLim;
  uint32_t c = caret;
  if (caret > 0) {
    DocRange para{doc, caret, caret};
    FetchParaProps(doc, pane, caret, &para, nullptr);
    // Inside a paragraph, the props come from the cp before the caret, so typing continues the
    // preceding text. At the paragraph's first visible cp, the caret's own cp is used.
    if (FirstVisibleCpInPara(doc, pane, para.cpFirst) != caret) c = caret - 1;
  }
  uint32_t v = VisibleCpCore(doc, pane, c, false, true);
  // The search runs only when c lies strictly above low and within the pane range.
  if (low < high && low < c && c <= high) {
    bool forward = true;
    // Each pass moves c or narrows [low, high); the count only guards against a damaged table.
    for (int guard = 0; guard < 10000 && c + 1 < high; ++guard) {
      KnotInfo k{};
      FetchKnot(doc, v, &k, 0);
      const uint32_t type = k.index != kQNNone ? k.entry.type : kKnotEmpty;
      // A note knot is skipped as a whole. When c lies past its second cp, c jumps to the knot's
      // limit and low rises to it; otherwise c falls to the knot's start and high drops to it. An
      // unchanged visible cp ends the walk.
      if (pane->kind <= 1 && type == kKnotNote) {
        uint32_t nv;
        if (c > k.cpFirst + 1) {
          c = k.cpLim;
          low = k.cpLim;
          nv = VisibleCpCore(doc, pane, c, true, true);
        } else {
          c = k.cpFirst;
          high = k.cpFirst;
          nv = VisibleCpCore(doc, pane, c > 0 ? c - 1 : 0, false, true);
        }
        if (nv == v) break;
        v = nv;
      } else if (type == kKnotVariable || type == kKnotLink) {
        Props p;
        FetchCharProps(doc, v, nullptr, &p);
        if (p.ch.style == 0) {
          c = v;
          break;
        }
        if (forward) {
          c += 1;
          low = c;
        } else {
          if (c == 0) break;
          c -= 1;
          high = c;
        }
        forward = !forward;
        v = c;
      } else {
        // With no knot, or a knot of any other type, the visible cp itself supplies the props.
        c = v;
        break;
      }
      if (low >= high || c < low || c <= startLow || c > high) break;
    }
  }
  // Example: startLow 5, high 40 and c 60 give c = 39. An empty window leaves c as it is.
  if (high > startLow) c = std::clamp(c, startLow, high - 1);
  Props props;
  FetchCharProps(doc, c, nullptr, &props);
  // Typing after the document's end mark or after a link starts in plain text.
  if ((doc->readOnly && doc->cpEndMain > 0 && c == doc->cpEndMain - 1) || SlIsLinkStyle(doc, props.ch.style))
    props = SlNormalCharProps(doc);
  // The props are stored as a whole record and replace any earlier typing props.
  pane->insertionProps = props;
}

bool SelectStreamEdge(QuintorDoc* doc, const DocRange* selection, DocRange* listRange) {
  // An empty or inverted selection never matches.
  if (!doc || !selection || selection->cpLim <= selection->cpFirst) return false;
  DocRange list{doc, 0, 0};
  // The first case is a selection starting just after the list's begin kink and reaching at least
  // to its last cp. For example, list [10, 30) matches selection [11, 29).
  if (CpIsWithinKnot(doc, selection->cpFirst, kKnotList, &list) && selection->cpFirst == list.cpFirst + 1 &&
      list.cpLim > 0 && selection->cpLim >= list.cpLim - 1) {
    if (listRange) *listRange = list;
    return true;
  }
  // The second case is a selection whose last cp is inside a list, which starts no later than just
  // after the list's begin kink and reaches at least to the list's last cp.
  if (CpIsWithinKnot(doc, selection->cpLim - 1, kKnotList, &list) && list.cpLim > 0 &&
      selection->cpLim >= list.cpLim - 1 && selection->cpFirst <= list.cpFirst + 1) {
    if (listRange) *listRange = list;
    return true;
  }
  return false;
}

void FixBookmarkSelection(QuintorDoc* doc, DocRange* selection, uint32_t knotType) {
  if (!doc || !selection) return;
  DocRange k{doc, 0, 0};
  bool hit = false;
  // A start inside a knot moves to the knot's start. Failing that, a selection of two or more cps
  // whose last cp lies inside a knot starts no later than that knot's start.
  if (CpIsWithinKnot(doc, selection->cpFirst, knotType, &k)) {
    selection->cpFirst = k.cpFirst;
    hit = true;
  } else if (selection->cpLim >= selection->cpFirst + 2 && CpIsWithinKnot(doc, selection->cpLim - 1, knotType, &k)) {
    selection->cpFirst = std::min(selection->cpFirst, k.cpFirst);
    hit = true;
  }
  // Either case extends the end to at least the knot's limit. For example, selection [8, 9) inside
  // knot [5, 12) becomes [5, 12).
  if (hit) selection->cpLim = std::max(selection->cpLim, k.cpLim);
}

// ---- Showing and hiding ----

void MarkCps(QuintorDoc* doc, Pane* pane, uint32_t cpA, uint32_t cpB) {
  if (!doc || !pane || !doc->window) return;
  QNPaneView* view = PaneViewOf(pane);
  if (!view) return;
  // A column selection does not follow cp order, so the whole pane is redrawn.
  if (pane->columnFirst != kQNNone) {
    view->paneNeedsDisplay();
    return;
  }
  KXArrayCP* table = pane->lineTable.get();
  const quint64 n = table ? table->count() : 0;
  if (n == 0) return;
  // The ends may come in either order. They are clamped to the span the line table covers, and
  // nothing is marked when that leaves the span empty.
  uint32_t start = std::max(std::min(cpA, cpB), static_cast<uint32_t>(table->cpAtIndex(0)));
  const uint32_t end = std::min(std::max(cpA, cpB), static_cast<uint32_t>(table->maxCp()));
  if (start >= end) return;
  // The walk starts at the laid-out line that holds start.
  quint64 i = table->indexOfCpSafe(static_cast<qint32>(start));
  if (i >= n) return;
  const QRectF bounds = view->paneBounds();
  while (i < n && start < end) {
    const DraftLine d = SlLineAt(table, i);
    const auto lineFirst = static_cast<uint32_t>(table->cpAtIndex(i));
    const auto lineLim = static_cast<uint32_t>(table->cpAtIndex(i + 1));
    // Table rows are marked by cell lines. When the span starts at or before the row's first
    // visible cp and ends within the row, the whole pane is redrawn instead.
    if (d.lineKind == kLineTableRow) {
      const uint32_t shownFirst = VisibleCpCore(doc, pane, lineFirst, true, true);
      if (start <= shownFirst && end <= lineLim) {
        view->paneNeedsDisplay();
        return;
      }
      CpLocator from;
      from.doc = doc;
      from.pane = pane;
      from.cp = start;
      MarkTableLines(&from, lineFirst, end, QRectF(d.x, d.y, d.width, d.height));
    } else {
      // The whole width: a selected line end is drawn beyond the text.
      view->paneNeedsDisplayInRect(QRectF(bounds.x(), d.y, bounds.width(), d.height));
    }
    // The next line begins at this line's limit, so start follows the walk forward.
    start = lineLim;
    ++i;
  }
}

void MarkRange(uint32_t cpA, uint32_t cpB, QuintorDoc* doc) { MarkCps(doc, CurrentPane(doc), cpA, cpB); }

void MarkTableLines(const CpLocator* locator, uint32_t cpRow, uint32_t cpLim, const QRectF& rowRect) {
  if (!locator || !locator->doc || !locator->pane) return;
  QuintorDoc* doc = locator->doc;
  Pane* pane = locator->pane;
  QNPaneView* view = PaneViewOf(pane);
  if (!view) return;
  KnotInfo table{}, row{};
  TableProps T{};
  // The table, its row and the table props are looked up from the row's first visible cp; nothing
  // is marked when that cp is not in a table.
  if (!FetchTable(doc, VisibleCpCore(doc, pane, cpRow, true, true), &table, &row, &T)) return;
  // The draft width is in EMUs and is converted to points for the row rectangle below.
  const auto width = static_cast<int32_t>(DraftWidth(doc, pane, cpRow));
  // The row laid out as drawing lays it out, for its number among the shown rows (its borders).
  FormattedLine line;
  if (!InitFormatLine(doc, pane, &line, kFormatKeepRuns)) return;
  // For the table's first row, formatting starts at the table knot itself so that the row is laid
  // out as drawing lays it out.
  FormatLine(row.cpFirst <= table.cpFirst + 1 ? table.cpFirst : row.cpFirst, width, &line);
  uint32_t rowCount = 1;
  // The row number and row count are what GetCellRects needs to place the cells.
  const uint32_t rowNumber = ApproximateRowNumber(&table, &row, &T, line.scanFirst, line.scanLim, &rowCount);
  DisposeFormattedLine(&line);
  FormattedLine cell;
  if (!InitFormatLine(doc, pane, &cell, kFormatKeepRuns | kFormatTableCell)) return;
  QRectF rect(rowRect.x(), rowRect.y(), double(width) / kEmuPerPoint, rowRect.height());
  QRectF cellRects[kMaxCellColumns];
  int32_t widths[kMaxCellColumns] = {};
  GetCellRects(&T, rowNumber, rowCount, &table, &row, &rect, 1.0f, cellRects, widths);
  const uint32_t columns = TableColumnCount(&T);
  // c tracks how far marking has reached. Cells ending before it are skipped, and within a cell
  // only lines whose limit is at or after c are marked.
  uint32_t c = locator->cp;
  for (uint32_t i = 0; i < columns; ++i) {
    DocRange range{doc, 0, 0};
    // The loop stops at the first cell that cannot be found or that starts at or after cpLim.
    if (IndexAndRangeForCell(&table, &row, kQNNone, static_cast<int32_t>(i), &range) < 0 || range.cpFirst >= cpLim)
      break;
    if (c > range.cpLim) continue;
    c = std::max(c, range.cpFirst);
    const CellIndents ind = GetCellIndents(&T, i, &table, &row);
    // The left indent is floored to whole points, and the text width is the cell width less both
    // indents.
    const double left = std::floor(double(ind.left) / kEmuPerPoint);
    const double textWidth = cellRects[i].width() - double(ind.right) / kEmuPerPoint - left;
    double top = cellRects[i].y() + double(ind.before) / kEmuPerPoint;
    uint32_t cp = range.cpFirst;
    // An empty cell has one line all the same, its closing mark's, drawn selected when the
    // selection takes that mark.
    const bool empty = range.cpFirst >= range.cpLim;
    while (cp < range.cpLim || (empty && cp == range.cpFirst)) {
      FormatLine(cp, widths[i], &cell);
      if (c <= cell.cpLim) {
        view->paneNeedsDisplayInRect(QRectF(cellRects[i].x() + left, top, textWidth, cell.lineHeight));
        c = cell.cpLim;
      }
      // A line that does not advance ends the cell: a damaged document must not loop here.
      if (cell.cpLim >= cpLim || cell.cpLim >= range.cpLim || cell.cpLim <= cp) break;
      cp = cell.cpLim;
      top += cell.lineHeight;
    }
  }
  DisposeFormattedLine(&cell);
}

void ToggleSel(QuintorDoc* doc) {
  Pane* pane = CurrentPane(doc);
  if (!pane || !doc->window || !pane->selectionDrawingEnabled) return;
  // A range is always marked as shown, and its lines are redrawn; toggling does not hide it.
  if (SlIsRange(pane)) {
    pane->selectionShown = 1;
    MarkCps(doc, pane, pane->selStart, pane->selEnd);
    return;
  }
  pane->selectionShown = !pane->selectionShown;
  // In an inactive document the caret's flag still flips on, but nothing is drawn.
  if (pane->selectionShown && !doc->active) return;
  QRectF r;
  if (!CaretRect(doc, pane, &r)) return;
  const float scale = PaneScale(pane);
  // The strip spans two caret widths on each side. For example, scale 2 without a wide caret gives
  // width 0.5 and a strip from x-1 to x+1.5.
  const double width = (g_quintorConfig.wideCaret ? 3.0 : 1.0) / scale;
  if (QNPaneView* view = PaneViewOf(pane))
    view->paneNeedsDisplayInRect(QRectF(r.x() - 2 * width, r.y(), width * 5, r.height()));
}

bool CaretRect(QuintorDoc* doc, Pane* pane, QRectF* rect) {
  if (!doc || !pane) return false;
  CpLocator loc;
  loc.doc = doc;
  loc.pane = pane;
  // At a line end, the caret is drawn after the previous cp, at the right edge of that cp's
  // rectangle.
  loc.cp = pane->caretAtLineEnd && pane->selStart > 0 ? pane->selStart - 1 : pane->selStart;
  QRectF r;
  if (!GetRectContainingCp(&loc, true, &r)) return false;
  const float scale = PaneScale(pane);
  // Otherwise the caret sits one point left of the cp's rectangle, but never left of the pane's
  // left margin in view units.
  const double x = pane->caretAtLineEnd ? r.right() : std::max(r.x() - 1.0, double(pane->leftMargin) / scale);
  // Computing the rectangle also updates the pane's caretX as a side effect.
  pane->caretX = float(x);
  const double width = (g_quintorConfig.wideCaret ? 3.0 : 1.0) / scale;
  *rect = QRectF(x, r.y(), width, r.height());
  return true;
}

void TurnOnSel(QuintorDoc* doc) {
  Pane* pane = CurrentPane(doc);
  if (!pane) return;
  // Toggles only when that shows something: a hidden caret, or a range, which ToggleSel always
  // marks.
  if (!pane->selectionShown || SlIsRange(pane)) ToggleSel(doc);
}

void TurnOffSel(QuintorDoc* doc) {
  Pane* pane = CurrentPane(doc);
  if (!pane) return;
  // After a toggle, the flag is cleared regardless, because ToggleSel leaves a range marked as
  // shown.
  if (pane->selectionShown || SlIsRange(pane)) ToggleSel(doc);
  pane->selectionShown = 0;
}

void InvalidateSel(QuintorDoc* doc) {
  Pane* pane = CurrentPane(doc);
  if (!pane) return;
  // A range has its lines marked; a caret is hidden.
  if (SlIsRange(pane))
    MarkCps(doc, pane, pane->selStart, pane->selEnd);
  else
    TurnOffSel(doc);
}

void ShowSelection(QuintorDoc* doc, bool collapse, bool flash) {
  Pane* pane = CurrentPane(doc);
  if (!pane) return;
  // Collapsing puts a caret at the previous start without scrolling, then the scroll below brings
  // it into view.
  if (collapse && pane->previousSelStart != kQNNone) {
    const uint32_t prev = pane->previousSelStart;
    SelectCpsCore(doc, prev, prev, false, false);
  }
  CpLocator loc;
  loc.doc = doc;
  loc.pane = pane;
  loc.cp = pane->selStart;
  IsLocationVisible(&loc, nullptr, true);
  // The notification carries the pane's view as its object.
  if (flash && pane->view) NotificationCenter::defaultCenter().post(QNNotification::kFlash, pane->view.data());
}

// ---- Mouse tracking ----

bool ChangeLinearSelection(uint32_t cp, uint32_t* anchor, uint32_t* start, uint32_t* end, uint32_t unitFirst,
                           uint32_t unitLimit, MarkRangeFunction mark, QuintorDoc* doc) {
  auto marks = [&](uint32_t a, uint32_t b) {
    // Each changed span is marked with its ends in order; empty spans are skipped.
    if (mark && a != b) mark(std::min(a, b), std::max(a, b), doc);
  };
  // For a cp at or after the anchor, a start left behind the anchor means the drag crossed back.
  // The anchor moves to max(start, unitFirst), so the clicked unit stays selected. For example:
  // anchor 20, unitFirst 18, start 10, end 20, cp 25 marks 10–18 and 20–25 and gives [18, 25).
  if (cp >= *anchor) {
    if (*start < *anchor) {
      *anchor = std::max(*start, unitFirst);
      marks(*start, *anchor);
      *start = *anchor;
    }
    if (*end != cp) {
      marks(*end, cp);
      *end = cp;
    }
  } else {
    // Mirror case: for a cp before the anchor, an end left past the anchor is cut back to min(end,
    // unitLimit).
    if (*end > *anchor) {
      *anchor = std::min(*end, unitLimit);
      marks(*anchor, *end);
      *end = *anchor;
    }
    if (*start != cp) {
      marks(cp, *start);
      *start = cp;
    }
  }
  // Answers whether a non-empty range remains, which the caller uses as the shown flag.
  return *end > *start;
}

namespace {

// The view's scroll view scrolls towards the point when it lies outside the visible rect.
void SlAutoScroll(Pane* pane, double x, double y) {
  QNPaneView* view = PaneViewOf(pane);
  if (!view) return;
  const QRectF visible = view->paneVisibleRect();
  // The pane's left margin counts as part of the left edge.
  const double left = std::max(visible.x(), double(pane->leftMargin) / PaneScale(pane));
  // Horizontal scrolling happens only while y is within the visible rows, and vertical scrolling
  // only while x is within the visible columns.
  if (y >= visible.top() && y < visible.bottom()) {
    if (x < left)
      view->paneAutoScroll(3, false);
    else if (x >= visible.right())
      view->paneAutoScroll(0, false);
  }
  if (x >= visible.left() && x < visible.right()) {
    if (y < visible.top())
      view->paneAutoScroll(3, true);
    else if (y >= visible.bottom())
      view->paneAutoScroll(0, true);
  }
}

// The cp widened by the granularity toward the side of the anchor it lies on.
uint32_t SlWidenByGrain(QuintorDoc* doc, Pane* pane, const SelectionTracking* t, uint32_t cp) {
  // A cp before the anchor takes the start of its unit; any other cp takes the unit's end.
  const bool before = cp < t->anchor;
  switch (t->granularity) {
    case kGrainLine: {
      const uint32_t s = DraftLineStart(doc, pane, cp, before ? 0 : 1);
      return s == kQNNone ? cp : s;
    }
    case kGrainParagraph: {
      Props p;
      DocRange para{doc, cp, cp};
      FetchParaProps(doc, pane, cp, &para, &p);
      return before ? para.cpFirst : para.cpLim;
    }
    case kGrainSentence:
      return before ? SentenceStart(doc, cp) : SentenceLimit(doc, cp);
    case kGrainWord: {
      // A cp already at a selection end is kept, so repeated moves do not keep growing the word.
      if (cp == pane->selStart || cp == pane->selEnd) return cp;
      if (before) {
        const DocRange r = SlPaneRange(doc, pane);
        return StartOfWord(cp, r.cpFirst, r.cpLim, FetchDocWordChar, doc);
      }
      // Modifier bit 32 is passed negated to WordLimit.
      return WordLimit(doc, pane, cp, !(t->modifiers & 32));
    }
    default:
      return cp;
  }
}

void SlTrackColumns(QuintorDoc* doc, Pane* pane, SelectionTracking* t, double x, double y) {
  CpLocator& loc = t->trackingLocator;
  loc.doc = doc;
  loc.pane = pane;
  LocatePointInDoc(&loc, 7, QPointF(x, y));
  if (loc.cp == kQNNone) return;
  // Without a column from the locator, the column is found from the cell holding the cp, but only
  // when that cp lies inside the current selection.
  uint32_t column = loc.columnLast;
  if (column == kQNNone) {
    if (loc.cp < pane->selStart || loc.cp >= pane->selEnd) return;
    KnotInfo table{}, row{};
    if (!FetchTable(doc, loc.cp, &table, &row, nullptr)) return;
    const int32_t c = IndexAndRangeForCell(&table, &row, loc.cp, -1, nullptr);
    if (c < 0) return;
    column = static_cast<uint32_t>(c);
  }
  const uint32_t anchor = t->clickLocator.columnLast;
  if (anchor == kQNNone) return;
  const uint32_t first = std::min(anchor, column);
  // The block runs from the anchor column to the pointer's column inclusive; columnLast is
  // exclusive. For example, anchor 3 and column 1 give [1, 4).
  const uint32_t limit = std::max(anchor, column) + 1;
  // An unchanged block skips the redraw.
  if (first == pane->columnFirst && limit == pane->columnLast) return;
  pane->columnFirst = first;
  pane->columnLast = limit;
  MarkCps(doc, pane, pane->selStart, pane->selEnd);
}

}  // namespace

void ContinueTextSelectionTracking(QuintorDoc* doc, double x, double y) {
  SelectionTracking* t = DocSelectionTracking(doc);
  if (!t) return;
  Pane* pane = CurrentPane(doc);
  if (!pane) return;
  if (t->selectionType == kSelectionTypeColumns) {
    SlTrackColumns(doc, pane, t, x, y);
    return;
  }
  CpLocator& loc = t->trackingLocator;
  loc.doc = doc;
  loc.pane = pane;
  const DocRange range = SlPaneRange(doc, pane);
  uint32_t cp;
  // Dragging below the text (not beside its last line, whose end is before its mark) selects to
  // its very end.
  auto pastTheText = [&] {
    return range.cpLim > 0 && cp == range.cpLim - 1 && loc.locationKind != kLocationOnLine &&
           loc.locationKind != kLocationLeftOfLine && loc.locationKind != kLocationRightOfLine;
  };
  // The first call takes the cp the locator holds from the click without locating the point again.
  if (!t->moved) {
    t->moved = 1;
    cp = loc.cp;
  } else {
    LocatePointInDoc(&loc, 7, QPointF(x, y));
    cp = loc.cp;
    if (pastTheText()) cp = range.cpLim;
    // An object knot counts as a single unit while dragging, so its kinks are not split.
    if (cp != kQNNone && cp > t->anchor && cp > 0) {
      // Moving forward, a cp just after an object's begin kink goes back onto the kink.
      KnotInfo k{};
      FetchKnot(doc, cp - 1, &k, 0);
      if (k.index != kQNNone && k.structure != 0 && k.cpFirst == cp - 1) cp -= 1;
    } else if (cp != kQNNone && cp < t->anchor) {
      // Moving backward, a cp on an object's end kink moves past it.
      KnotInfo k{};
      FetchKnot(doc, cp, &k, 0);
      if (k.index != kQNNone && k.structure != 0 && k.cpLim > 0 && k.cpLim - 1 == cp) cp += 1;
    }
  }
  if (loc.locationKind != kLocationOnLine) {
    KXArrayCP* table = pane->lineTable.get();
    // With line or paragraph granularity, a point beside a line takes that line's first cp.
    if ((t->granularity == kGrainLine || t->granularity == kGrainParagraph) &&
        (loc.locationKind == kLocationLeftOfLine || loc.locationKind == kLocationRightOfLine) && table &&
        loc.lineIndex != kQNNone && loc.lineIndex < table->count()) {
      cp = static_cast<uint32_t>(table->cpAtIndex(loc.lineIndex));
    } else if (t->moved && t->grainApplied) {
      pane->caretAtLineEnd = loc.atEnd;
      SlAutoScroll(pane, x, y);
      LocatePointInDoc(&loc, 7, QPointF(x, y));
      if (loc.lineIndex == kQNNone) return;
      cp = loc.cp;
      if (pastTheText()) cp = range.cpLim;
    }
  }
  // Both values mean the point gave no cp.
  if (cp == kQNNone || cp == kQNNone - 1) return;
  cp = std::min(cp, RangeSelectionLimit(doc, range.cpLim));
  // The first applied cp is taken as it is; later ones are widened by the granularity.
  if (!t->grainApplied) {
    t->grainApplied = 1;
  } else {
    InvalidateParaCache(pane);
    cp = SlWidenByGrain(doc, pane, t, cp);
  }
  // An unchanged cp returns early, so nothing is redrawn.
  if (cp == t->lastCp) return;
  t->lastCp = cp;
  // The changed spans are marked through MarkRange, and the shown flag follows whether a range
  // remains.
  pane->selectionShown = ChangeLinearSelection(cp, &t->anchor, &pane->selStart, &pane->selEnd, t->anchorUnitFirst,
                                               t->anchorUnitLimit, MarkRange, doc);
}

void CollapseColumnSelection(QuintorDoc* doc, bool toStart) {
  Pane* pane = CurrentPane(doc);
  if (!pane || pane->columnFirst == kQNNone) return;
  KnotInfo table{}, row{};
  TableProps props{};
  uint32_t cp = pane->selStart;
  if (FetchTable(doc, pane->selStart, &table, &row, &props)) {
    // The column count is one less than the row's kinks, and never below 1.
    const uint32_t columns = row.kinkCount > 1 ? row.kinkCount - 1 : 1;
    DocRange cell{doc, 0, 0};
    if (toStart) {
      if (IndexAndRangeForCell(&table, &row, kQNNone, static_cast<int32_t>(pane->columnFirst), &cell) >= 0)
        cp = cell.cpFirst;
    } else if (pane->columnLast >= columns) {
      cp = row.cpLim > 0 ? row.cpLim - 1 : row.cpLim;
    } else if (IndexAndRangeForCell(&table, &row, kQNNone, static_cast<int32_t>(pane->columnLast - 1), &cell) >= 0) {
      cp = cell.cpLim;
    }
  }
  SelectCpsCore(doc, cp, cp, true, false);
}

bool IsSelectionPicture(QuintorDoc* doc, uint32_t* pictureIndex) {
  Pane* pane = CurrentPane(doc);
  // Exactly one cp must be selected, and that cp must begin a picture knot; pictureIndex receives
  // the knot's value.
  if (!pane || pane->selEnd != pane->selStart + 1) return false;
  KnotInfo k{};
  FetchKnot(doc, pane->selStart, &k, kKnotPicture);
  if (k.index == kQNNone || k.entry.type != kKnotPicture || k.cpFirst != pane->selStart) return false;
  if (pictureIndex) *pictureIndex = k.entry.value;
  return true;
}
