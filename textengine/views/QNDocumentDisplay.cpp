// The document object's display role: drawing a view's pane from its line table, the panes, the
// caret blink, marks and bounds, scrolling, wheel line counts and the mouse cursor.

#include "QNDocument.h"

#include "QNDraft.h"
#include "QNDrawLine.h"
#include "QNDrawing.h"
#include "QNEdit.h"
#include "QNEngine.h"
#include "QNHitTest.h"
#include "QNKnot.h"
#include "QNLayout.h"
#include "QNNotifications.h"
#include "QNPane.h"
#include "QNPaneView.h"
#include "QNSelection.h"
#include "QNVariables.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"
#include "KXKernel.h"
#include "NotificationCenter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Wheel and touchpad steps never scroll more lines than this at once.
constexpr uint64_t kDispMaxWheelLines = 40;
// Line rectangles are tested against the clip as if they reached across any view.
constexpr double kDispWideLine = 1000000.0;

// Copies the line record at index out of the pane's line table, so callers can read it by value.
DraftLine DispLineAt(KXArrayCP* table, quint64 index) {
  DraftLine d{};
  table->getEntry(&d, index);
  return d;
}

// Closes a prepared line record on every way out.
struct DispLineScope {
  // The record InitFormatLine prepares; the destructor disposes of it only once ready is set.
  FormattedLine line;
  // Set just after InitFormatLine succeeds, so a record whose setup failed is never disposed of.
  bool ready = false;
  ~DispLineScope() {
    if (ready) DisposeFormattedLine(&line);
  }
};

// The draft width of the chapter being drawn, taken again only when a line enters another
// chapter.
struct DispChapterWidth {
  // Starts as an empty range: with lim 0 every cp meets cp >= lim, so the first call to at always
  // takes a width.
  uint32_t first = 1, lim = 0;  // the chapter it was taken for; empty at first
  int32_t width = 0;
  // Returns the cached width while cp stays in [first, lim). Otherwise it finds cp's chapter and
  // takes that chapter's bounds (0 up to chapter 0's start when cp is in none) and the draft width
  // at cp.
  int32_t at(QuintorDoc* doc, Pane* pane, uint32_t cp) {
    if (cp < first || cp >= lim) {
      const uint32_t index = ChapterIndexAt(doc, cp);
      first = index == kQNNone ? 0 : ChapterCp(doc, index);
      lim = ChapterCp(doc, index == kQNNone ? 0 : index + 1);
      width = static_cast<int32_t>(DraftWidth(doc, pane, cp));
    }
    return width;
  }
};

}  // namespace

// ---- Drawing ----

void QNDocument::drawView(QObject* view, const QRectF& clip, QPainter* painter) {
  // Views that belong to no pane of this document, or panes without a line table, draw nothing.
  Pane* pane = paneForView(view);
  if (!pane || !m_doc || !pane->lineTable) return;
  QNPaneView* paneView = PaneViewOf(pane);
  const QRectF bounds = paneView ? paneView->paneBounds() : QRectF();
  // Checking !(width > 0) rather than width <= 0 also rejects a NaN size.
  QRectF drawRect = clip.intersected(bounds);
  // A clip outside the view draws nothing and leaves the line table as it was.
  if (!(drawRect.width() > 0) || !(drawRect.height() > 0)) return;
  // Draws with the given painter, or with the current one when none is passed.
  const QNPainterScope painterScope(painter ? painter : QNCurrentPainter());
  DocRange range{m_doc, 0, 0};
  GetPaneRange(m_doc, pane, &range);
  KXArrayCP* table = pane->lineTable.get();
  // A pane whose first cp has to be chosen again, or a pending full redisplay, empties the line
  // table, so every line is laid out anew below.
  if (ShouldSetNewFirstCp(m_doc, pane, range.cpFirst, range.cpLim, false) || m_doc->fullRedisplayPending)
    table->setCount(0, static_cast<qint32>(range.cpLim));
  uint32_t cp = pane->firstCp;
  // The pending flag is read once above and cleared here, so only this draw pays for the full
  // redisplay.
  m_doc->fullRedisplayPending = 0;
  const float scale = PaneScale(pane);
  // Keeps drawing right of the pane's left margin, converted by the pane's scale: a margin of 20
  // at scale 2 moves the left edge to at least 10.
  drawRect.setLeft(std::max(drawRect.left(), double(pane->leftMargin) / scale));
  const double bottom = bounds.y() + bounds.height();

  DispLineScope scope;
  // If the line record cannot be prepared, nothing is drawn and the table stays as it was.
  if (!InitFormatLine(m_doc, pane, &scope.line, kFormatDrawing | kFormatKeepRuns)) return;
  scope.ready = true;
  FormattedLine* line = &scope.line;

  // Stands for the line above the first one: its bottom is the pane's top less the first line's
  // offset plus the top inset. The check after the loop uses its bottom as the last line's bottom.
  DraftLine scratch{};
  scratch.x = bounds.x();
  scratch.width = bounds.width();
  scratch.y = bounds.y() - pane->firstLineOffset;
  scratch.height = DraftTopInset(m_doc, pane);
  bool newLines = false;
  quint64 index = 0;
  // A table that is empty or does not start at the pane's first cp is rebuilt from there. The
  // lines laid out now are already drawn, so index jumps to the end and the loop below draws
  // nothing twice.
  if (table->count() == 0 || static_cast<uint32_t>(table->cpAtIndex(0)) != pane->firstCp) {
    table->setCount(0, static_cast<qint32>(range.cpLim));
    DrawNewLines(m_doc, pane, line, &cp, &scratch, false, drawRect, bottom);
    index = table->count();
    newLines = true;
  }
  DispChapterWidth width;
  bool reachedBottom = false;
  // Walks the stored lines, drawing only those that meet drawRect. It still steps through the
  // others to keep cp and scratch current.
  while (index < table->count() && cp < range.cpLim) {
    cp = static_cast<uint32_t>(table->cpAtIndex(index));
    // The next entry's cp ends this line; setCount keeps a cp at the count index, so the last line
    // has one too.
    const auto next = static_cast<uint32_t>(table->cpAtIndex(index + 1));
    const DraftLine d = DispLineAt(table, index);
    // A line that starts at or below the pane's bottom is cut from the table there, with its cp as
    // the table's end.
    if (d.y >= bottom) {
      table->setCount(index, static_cast<qint32>(cp));
      reachedBottom = true;
      break;
    }
    // The very wide rectangle makes only the vertical overlap with drawRect count.
    if (QRectF(d.x, d.y, kDispWideLine, d.height).intersects(drawRect)) {
      // The cached chapter width means consecutive lines of one chapter share a single DraftWidth
      // call.
      FormatLine(cp, width.at(m_doc, pane, cp), line);
      DrawFormattedLine(line, kKolorNone, float(bounds.x() + bounds.width()), QRectF(d.x, d.y, d.width, d.height),
                        drawRect);
    }
    scratch = d;
    cp = next;
    ++index;
    // A line that reaches the bottom is drawn in part, and no line after it is needed.
    if (d.y + d.height >= bottom) {
      reachedBottom = true;
      break;
    }
  }
  // The stored lines ran out above the bottom of what must be drawn, so further lines are laid out
  // and drawn from cp, below scratch.
  if (!reachedBottom && cp < range.cpLim && scratch.y + scratch.height < drawRect.bottom()) {
    DrawNewLines(m_doc, pane, line, &cp, &scratch, false, drawRect, bottom);
    newLines = true;
  }
  // The caret (the selection's range is drawn with its lines), only where the keys go: a caret
  // in a view without the focus would tell a person that typing moves it. Every change of view
  // (zoom, a resize, a jump, a font) ends in drawing, and may have hidden a caret that does not
  // blink on its own: the view that has the keys shows it again here.
  const bool keys = m_doc->active && ViewIsFocused(pane->view);
  // showSteadyCaret only acts on a locked document, and only the current pane's view gets it.
  if (keys && pane == CurrentPane(m_doc)) showSteadyCaret();
  // Only a collapsed caret with no selected frame is filled here. It is white in dark mode and
  // black otherwise.
  if (pane->selectionShown && pane->selStart == pane->selEnd && pane->selectedFrame == kQNNone && keys &&
      QNCurrentPainter()) {
    QRectF caret;
    if (CaretRect(m_doc, pane, &caret) && caret.intersects(drawRect))
      QNCurrentPainter()->fillRect(caret, g_darkMode ? QColor(Qt::white) : QColor(Qt::black));
  }
  // The runs kept by kFormatKeepRuns are released before the scope disposes of the line.
  ReleaseLineRuns(line);
  // Only a draw that laid out new lines reports a new scroll position.
  if (newLines) NoteNewScrollPosition(m_doc, pane);
}

// Gives 0 for a view without a pane; otherwise the draft width at the pane's first cp.
int32_t QNDocument::draftWidth(QObject* view) {
  Pane* pane = paneForView(view);
  return pane ? static_cast<int32_t>(DraftWidth(m_doc, pane, pane->firstCp)) : 0;
}

// Documents that ignore margins always fit; otherwise only a pane whose kind is 2 does.
bool QNDocument::draftFitsToWindow(QObject* view) {
  if (m_doc && m_doc->docProps.ignoreMargins) return true;
  Pane* pane = paneForView(view);
  return pane && pane->kind == 2;
}

float QNDocument::maxDraftWidth(QObject* view) const {
  (void)view;
  // Falls back to 612 without a document or page width. Otherwise it subtracts the sum of both
  // margins, divided by 12700, from the page width.
  if (!m_doc || m_doc->pageWidth == 0) return 612.0f;
  const DocProps& d = m_doc->docProps;
  return float(double(m_doc->pageWidth) - (double(d.leftMargin) + double(d.rightMargin)) / 12700.0);
}

void QNDocument::trashDisplay(QObject* view) {
  Pane* pane = paneForView(view);
  // Panes with selection drawing off are left alone. The current pane's selection is turned off
  // before the draft is trashed.
  if (!pane || !pane->selectionDrawingEnabled) return;
  if (pane == CurrentPane(m_doc)) TurnOffSel(m_doc);
  if (pane->view) {
    TrashDraft(m_doc, pane, false);
    return;
  }
  // A pane without a view instead invalidates the main text from the first knot's limit (0 when
  // there is none), with the full-redisplay flag set only for that call.
  m_doc->fullRedisplayPending = 1;
  uint32_t first = KnotLimitCp(m_doc, 0);
  if (first == kQNNone) first = 0;
  const DocRange main{m_doc, first, m_doc->cpEndMain};
  InvalText(&main, false);
  m_doc->fullRedisplayPending = 0;
}

// ---- The caret ----

void QNDocument::blinkInsertionPoint() {
  // Locked documents never blink; showSteadyCaret shows their caret instead. Only a collapsed
  // caret with no selected frame blinks. With blinking off in the settings, a shown caret is
  // hidden.
  m_loading = false;
  if (!m_doc || m_locked) return;
  Pane* pane = CurrentPane(m_doc);
  if (!pane || pane->selectedFrame != kQNNone || pane->selStart != pane->selEnd) return;
  if (g_quintorConfig.noCaretBlink == 0)
    ToggleSel(m_doc);
  else if (pane->selectionShown)
    TurnOffSel(m_doc);
}

void QNDocument::showSteadyCaret() {
  // The counterpart of blinkInsertionPoint: it acts only when m_locked is set, turning on a
  // collapsed caret that is not shown.
  if (!m_doc || !m_locked) return;
  Pane* pane = CurrentPane(m_doc);
  if (pane && pane->selectedFrame == kQNNone && pane->selStart == pane->selEnd && !pane->selectionShown)
    TurnOnSel(m_doc);
}

void QNDocument::hideInsertionPoint() {
  if (!m_doc) return;
  Pane* pane = CurrentPane(m_doc);
  if (pane && pane->selectedFrame == kQNNone && pane->selStart == pane->selEnd) TurnOffSel(m_doc);
}

// ---- Marks and bounds ----

bool QNDocument::showingBounds() {
  // Bounds count as shown when either of the pane's two flags is on.
  Pane* pane = currentPane();
  return pane && (pane->showBounds1 || pane->showBounds2);
}

void QNDocument::toggleShowBounds() {
  Pane* pane = currentPane();
  if (!pane) return;
  // Both flags get one value. With flag 1 on and flag 2 off, bounds count as shown, so both turn
  // off.
  const uint8_t on = showingBounds() ? 0 : 1;
  pane->showBounds1 = pane->showBounds2 = on;
  TurnOffSel(m_doc);
  NotificationCenter::defaultCenter().post(QNNotification::kBoundsTool, m_doc->window);
  if (QNPaneView* view = PaneViewOf(pane)) view->paneNeedsDisplay();
}

bool QNDocument::showingMarks() {
  Pane* pane = currentPane();
  return pane && pane->showMarks;
}

void QNDocument::toggleShowMarks() {
  Pane* pane = currentPane();
  if (!pane) return;
  pane->showMarks = pane->showMarks ? 0 : 1;
  TurnOffSel(m_doc);
  NotificationCenter::defaultCenter().post(QNNotification::kMarksTool, m_doc->window);
  if (QNPaneView* view = PaneViewOf(pane)) view->paneNeedsDisplay();
}

// ---- Panes ----

Pane* QNDocument::paneForView(QObject* view) const {
  // Only the first two panes are searched, however many paneCount reports.
  if (!m_doc || !view) return nullptr;
  for (uint32_t i = 0; i < m_doc->paneCount && i < 2; ++i)
    if (m_doc->panes[i].view == view) return &m_doc->panes[i];
  return nullptr;
}

QObject* QNDocument::currentPaneView() {
  Pane* pane = currentPane();
  return pane ? pane->view.data() : nullptr;
}

Pane* QNDocument::currentPane() { return m_doc ? CurrentPane(m_doc) : nullptr; }

void QNDocument::closeAllPanes() {
  if (m_doc) FreeAllPanes(m_doc);
}

void QNDocument::forgetView(QObject* view) { ForgetPaneView(m_doc, view); }

double QNDocument::leftPaneEdge(QObject* view) const {
  const Pane* pane = paneForView(view);
  return pane ? double(pane->leftMargin) : 0.0;
}

void QNDocument::focusView(QObject* view) {
  Pane* pane = paneForView(view);
  if (!pane) return;
  // The pane's index is its offset in the panes array.
  focusPane(static_cast<uint64_t>(pane - m_doc->panes));
}

void QNDocument::unfocusView(QObject* view) {
  if (m_doc && m_doc->paneCount > 0 && paneForView(view)) InvalidateSel(m_doc);
}

void QNDocument::focusPane(uint64_t index) {
  if (!m_doc || m_doc->paneCount == 0) return;
  // An index out of range falls back to pane 0: index 3 with two panes focuses pane 0.
  if (index >= 2 || index >= m_doc->paneCount) index = 0;
  Pane* pane = &m_doc->panes[index];
  if (QNPaneView* view = PaneViewOf(pane); view && !view->paneIsFocused()) view->paneTakeFocus();
  m_doc->currentPane = static_cast<uint32_t>(index);
  // Clearing selectionShown first lets showSteadyCaret turn the caret on again right away.
  pane->selectionShown = 0;
  InvalidateSel(m_doc);
  // From the moment the text takes the keys, however they came (a click, Tab or Ctrl+Tab).
  showSteadyCaret();
  NotificationCenter::defaultCenter().post(QNNotification::kBoundsTool, m_doc->window);
}

QNRange QNDocument::paneRange(QObject* view) {
  Pane* pane = paneForView(view);
  if (!pane) return QNRange{};
  DocRange r{m_doc, 0, 0};
  GetPaneRange(m_doc, pane, &r);
  // The length is 0 when the range's limit lies before its first cp.
  return QNRange{r.cpFirst, r.cpLim >= r.cpFirst ? uint64_t(r.cpLim - r.cpFirst) : 0};
}

// Counts the cps in the lines that are wholly shown: a last line reaching past the view's height
// is left out, and so is a first line partly scrolled away.
int32_t QNDocument::draftCpExtent(QObject* view, QNRange range) {
  Pane* pane = paneForView(view);
  if (!pane || !pane->lineTable || pane->lineTable->count() == 0) return 0;
  KXArrayCP* table = pane->lineTable.get();
  const quint64 n = table->count();
  QNPaneView* paneView = PaneViewOf(pane);
  const double h = paneView ? paneView->paneBounds().height() : 0.0;
  quint64 shown = 1;
  if (n > 1) {
    const DraftLine last = DispLineAt(table, n - 1);
    shown = last.y + last.height >= h ? n - 1 : n;
  }
  uint32_t first = static_cast<uint32_t>(table->cpAtIndex(pane->firstLineOffset != 0 && n > 1 ? 1 : 0));
  // Only a location that fits in 32 bits is tested. When it leads to the same visible cp as the
  // first line, the extent is counted from it: location 10 with first visible cp 12 counts from
  // 10.
  if (pane->firstLineOffset == 0 && shown == n && range.location < 0xFFFFFFFFull) {
    const auto location = static_cast<uint32_t>(range.location);
    if (first == VisibleCpCore(m_doc, pane, location, true, true)) first = location;
  }
  // The cp stored at index shown ends the last counted line.
  const auto end = static_cast<uint32_t>(table->cpAtIndex(shown));
  return static_cast<int32_t>(int64_t(end) - int64_t(first));
}

// ---- Scrolling ----

void QNDocument::scrollDraft(QObject* view, int32_t position, int32_t unit, bool vertical) {
  Pane* pane = paneForView(view);
  if (!pane) return;
  // A horizontal scroll only trashes the draft.
  if (!vertical) {
    TrashDraft(m_doc, pane, false);
    return;
  }
  int64_t amount = position;
  // For kScrollToCp the position counts from the pane range's first cp. A negative unit is passed
  // as 0.
  if (unit == kScrollToCp) {
    DocRange r{m_doc, 0, 0};
    GetPaneRange(m_doc, pane, &r);
    amount += r.cpFirst;
  }
  ScrollVertDraft(m_doc, pane, amount, static_cast<uint32_t>(std::max(unit, 0)));
}

// Always returns between 1 and 40 lines. A partly scrolled first line is scrolled by its partial
// step. A positive delta sums heights of the lines before the first cp, last line first. A
// negative delta sums heights of the shown lines from the top.
uint64_t QNDocument::lineCountForDelta(double delta, QObject* view) {
  Pane* pane = paneForView(view);
  // Without a pane or for a delta that is no number there is nothing to measure.
  if (!pane || !pane->lineTable || !std::isfinite(delta)) return 1;
  const auto d = float(delta);
  // A finite double can still become infinite as a float (1e300, for example), so the check is
  // repeated.
  if (!std::isfinite(d)) return 1;
  KXArrayCP* table = pane->lineTable.get();
  uint64_t count = 0;
  if (pane->firstLineOffset != 0) {
    if (table->count() == 0) {
      uint32_t n = 0;
      if (!CalculateLines(m_doc, pane, &n) || n == 0) return 1;
    }
    const float step = TallLinePartialScroll(m_doc, pane, pane->firstCp, float(DispLineAt(table, 0).height));
    // The count is capped at 1e6 before the cast. A delta of 30 with a step of 12 gives ceil(2.5)
    // = 3 lines.
    count = step > 0 ? static_cast<uint64_t>(std::min(std::ceil(std::fabs(d) / step), 1e6f)) : 0;
  } else if (d >= 0) {
    DispLineScope scope;
    if (InitFormatLine(m_doc, pane, &scope.line, kFormatKeepRuns)) {
      scope.ready = true;
      DocRange r{m_doc, 0, 0};
      GetPaneRange(m_doc, pane, &r);
      const uint32_t firstVisible = FirstVisibleCpInPara(m_doc, pane, r.cpFirst);
      uint32_t cur = pane->firstCp;
      float sum = 0;
      std::unique_ptr<KXArrayCP> heights;
      // Stops at the pane's first visible cp, once the delta is covered, or at 40 lines.
      while (d > 0 && firstVisible < cur && sum < d && count < kDispMaxWheelLines) {
        float total = 0;
        const uint32_t start = GetParaLineHeights(m_doc, pane, cur - 1, cur, &scope.line, &total, &heights);
        // A paragraph start that does not move back before cur ends the walk, so it cannot loop
        // forever.
        if (start == kQNNone || !heights || heights->count() == 0 || start >= cur) break;
        for (quint64 i = heights->count(); i > 0 && sum < d; --i) {
          float h = 0;
          heights->getEntry(&h, i - 1);
          ++count;
          sum += h;
        }
        cur = start;
      }
    }
  } else {
    if (table->count() == 0) {
      uint32_t n = 0;
      if (!CalculateLines(m_doc, pane, &n) || n == 0) return 1;
    }
    float sum = 0;
    // With heights of 12 each and a delta of -25, the sums 12, 24 and 36 give 3 lines.
    for (quint64 i = 0; i < table->count() && sum < -d; ++i) {
      sum += float(DispLineAt(table, i).height);
      ++count;
    }
  }
  // A count of 0 (nothing to measure) still scrolls one line.
  count = std::min(count, kDispMaxWheelLines);
  return count == 0 ? 1 : count;
}

// ---- The cursor ----

Qt::CursorShape QNDocument::setCursor(QPointF point, QObject* view, CpLocator* locator) {
  Pane* pane = paneForView(view);
  if (!pane) return Qt::ArrowCursor;
  CpLocator local;
  // A caller's locator receives the hit result; otherwise a local one is used.
  CpLocator& loc = locator ? *locator : local;
  loc = CpLocator{};
  loc.doc = m_doc;
  loc.pane = pane;
  loc.characterMode = 1;
  LocatePointInDoc(&loc, 7, point);
  // Tells whether the point lies within the rectangle of the unit at cp.
  auto unitHolds = [&](uint32_t cp) {
    CpLocator probe = loc;
    probe.cp = cp;
    QRectF r;
    return GetRectContainingCp(&probe, false, &r) && r.contains(point);
  };
  Qt::CursorShape shape = Qt::IBeamCursor;
  if (loc.locationKind == kLocationBelowLines) {
    shape = Qt::IBeamCursor;
  } else if (loc.locationKind == kLocationOnLine && loc.cp != kQNNone) {
    KnotInfo k{};
    FetchKnot(m_doc, loc.cp, &k, 0);
    const uint32_t type = k.index != kQNNone ? k.entry.type : kKnotEmpty;
    switch (type) {
      case kKnotCheckbox:
        shape = Qt::ArrowCursor;
        break;
      case kKnotLink:
        // Inside a link past its first cp, the hand shows. On its first cp, the hand shows only
        // when the point is within that unit's rectangle.
        shape = loc.cp != k.cpFirst || unitHolds(loc.cp) ? Qt::PointingHandCursor : Qt::IBeamCursor;
        break;
      case kKnotPicture:
      case kKnotTag:
        shape = unitHolds(loc.cp) ? Qt::ArrowCursor : Qt::IBeamCursor;
        break;
      case kKnotRow:
        // A row shows a split cursor only in an unlocked document and when the locator found a
        // column.
        shape = !m_locked && loc.columnFirst != kQNNone ? Qt::SplitHCursor : Qt::IBeamCursor;
        break;
      case kKnotVariable:
        shape = k.entry.value == kVarLink || k.entry.value == 15 ? Qt::PointingHandCursor : Qt::IBeamCursor;
        break;
      default:
        // Text the layout generated, or its box, takes the arrow.
        shape = loc.generatedBoxHit || loc.generatedTextHit ? Qt::ArrowCursor : Qt::IBeamCursor;
        break;
    }
  } else {
    shape = Qt::ArrowCursor;
  }
  // The shape is set on the pane's view as well as returned.
  if (QNPaneView* paneView = PaneViewOf(pane)) paneView->paneSetCursor(shape);
  return shape;
}
