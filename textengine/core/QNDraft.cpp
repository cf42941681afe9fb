// The draft line table: laying out the lines that fill a pane's view, line starts, measuring
// upward one paragraph at a time, and vertical scrolling.

#include "QNDraft.h"

#include "QNEngine.h"
#include "QNKnot.h"
#include "QNLayout.h"
#include "QNPaneView.h"
#include "QNProps.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"
#include "Typesetter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Floor for a draft line's width, applied in DrMakeLine, so a line whose extent is zero or not
// finite still gets a width of 3 in its entry and in the rects it adds to redisplay.
constexpr double kDrMinLineWidth = 3.0;

// A pane with no view gets an empty rect, so its height is 0 and the layout loops that stop at the
// view's bottom stop at once.
QRectF DrBounds(const Pane* pane) {
  QNPaneView* view = PaneViewOf(pane);
  return view ? view->paneBounds() : QRectF();
}

// The entry is copied into a zero-filled record rather than read in place.
DraftLine DrLineAt(const Pane* pane, quint64 index) {
  DraftLine d{};
  pane->lineTable->getEntry(&d, index);
  return d;
}

// A pane without a line table counts as having no lines, so callers can test the count without
// checking the table first.
uint32_t DrCount(const Pane* pane) { return pane->lineTable ? static_cast<uint32_t>(pane->lineTable->count()) : 0; }

// The pane must have a line table; the cp key stored with the entry is narrowed to 32 bits.
uint32_t DrCpAt(const Pane* pane, quint64 index) { return static_cast<uint32_t>(pane->lineTable->cpAtIndex(index)); }

DocRange DrPaneRange(QuintorDoc* doc, Pane* pane) {
  DocRange r;
  GetPaneRange(doc, pane, &r);
  return r;
}

// The row knot around cp inside table t, clamped into the table's interior; NO when none.
bool DrRowAround(QuintorDoc* doc, const DocRange& t, uint32_t cp, DocRange* row) {
  // A table of fewer than three cps has no interior. Otherwise cp is pulled inside the table's
  // first and last cps, so the row lookup never lands on the table's own edges: for a table [10,
  // 20), cp 5 looks up 11 and cp 25 looks up 18.
  if (t.cpLim < t.cpFirst + 3) return false;
  const uint32_t c = std::clamp(cp, t.cpFirst + 1, t.cpLim - 2);
  return CpIsWithinKnot(doc, c, kKnotRow, row);
}

// The table whose rows are the pane's lines around cp, and its row there. A table inside a cell
// is laid out within the line of the row that holds it, so this is the outermost table around
// cp: a line never starts inside a cell (a topic that starts with a table in a first cell would
// otherwise show the inner rows as lines of their own and leave out the table around them).
bool DrLineRow(QuintorDoc* doc, uint32_t cp, DocRange* table, DocRange* row) {
  // Each round steps out one level, but only while the table's enclosing knot starts where a row
  // knot starts and that row's enclosing knot starts where a table knot starts; the first check
  // that fails keeps the table and row found so far.
  if (!CpIsWithinKnot(doc, cp, kKnotTable, table) || !DrRowAround(doc, *table, cp, row)) return false;
  // The reader allows far less nesting than this.
  for (int level = 0; level < 256; ++level) {
    KnotInfo inner;
    FetchKnot(doc, table->cpFirst, &inner, kKnotTable);
    DocRange around;
    if (inner.index == kQNNone || inner.cpFirst != table->cpFirst || !FindOuterKnot(&inner, &around)) break;
    KnotInfo cell;
    FetchKnot(doc, around.cpFirst, &cell, kKnotRow);
    if (cell.index == kQNNone || cell.entry.type != kKnotRow || cell.cpFirst != around.cpFirst) break;
    DocRange outer;
    if (!FindOuterKnot(&cell, &outer)) break;
    KnotInfo outerTable;
    FetchKnot(doc, outer.cpFirst, &outerTable, kKnotTable);
    if (outerTable.index == kQNNone || outerTable.entry.type != kKnotTable || outerTable.cpFirst != outer.cpFirst)
      break;
    *row = RangeOfKnot(cell);
    *table = RangeOfKnot(outerTable);
  }
  // Answers YES even when no outer level was found: table and row are then the ones found around
  // cp.
  return true;
}

// reach is capped at 100 to fit its 16-bit field, and each new entry starts clean (dirty 0), so
// PostScrollCheck may reuse it.
DraftLine DrMakeLine(const FormattedLine& line, double x, double y) {
  DraftLine d{};
  d.lineKind = line.lineKind;
  d.reach = static_cast<uint16_t>(std::min<uint32_t>(line.reach, 100));
  d.dirty = 0;
  d.x = x;
  d.y = y;
  d.width = std::max<double>(std::isfinite(line.extent) ? line.extent : 0.0, kDrMinLineWidth);
  d.height = line.lineHeight;
  return d;
}

}  // namespace

// A missing pane, or a scale that is NaN, infinite, zero or negative, counts as 1, so every caller
// can divide by the result.
float PaneScale(const Pane* pane) {
  const float s = pane ? pane->scale : 1.0f;
  return std::isfinite(s) && s > 0 ? s : 1.0f;
}

// Only help documents get the inset unless the configuration asks for it everywhere. It is divided
// by the scale, so at scale 2 an inset of 12 takes 6 units of the pane.
float DraftTopInset(QuintorDoc* doc, const Pane* pane) {
  if (!g_quintorConfig.topInsetEverywhere && doc->kind != kHelpDoc) return 0;
  const float inset = g_quintorConfig.topInset;
  return std::isfinite(inset) && inset > 0 ? inset / PaneScale(pane) : 0.0f;
}

// The result is in EMUs: points times kEmuPerPoint. When margins are ignored it is the view's
// width less the pane's left margin on both sides; otherwise it is the page width less the
// document's two margins. cp is not used. It is clamped to the int32 range because every caller
// casts it to int32_t.
uint32_t DraftWidth(QuintorDoc* doc, Pane* pane, uint32_t cp) {
  (void)cp;
  if (!doc) return 0;
  if (!pane) pane = CurrentPane(doc);
  double width;
  QNPaneView* view = PaneViewOf(pane);
  if (doc->docProps.ignoreMargins && view) {
    width = (view->paneBounds().width() - 2.0 * double(pane->leftMargin) / PaneScale(pane)) * kEmuPerPoint;
  } else {
    width =
        double(doc->pageWidth) * kEmuPerPoint - double(doc->docProps.leftMargin) - double(doc->docProps.rightMargin);
  }
  // A view narrower than its margins lays out at width 0, never at a width wrapped round.
  if (!std::isfinite(width) || width <= 0) return 0;
  return static_cast<uint32_t>(std::min<double>(width, std::numeric_limits<int32_t>::max()));
}

// When margins are ignored the tabs follow the pane's layout width; the cast cannot wrap because
// DraftWidth never exceeds the int32 maximum.
void AddHeaderTabs(QuintorDoc* doc, Pane* pane, ParaProps* para) {
  if (!doc || !para) return;
  const int32_t width =
      doc->docProps.ignoreMargins ? static_cast<int32_t>(DraftWidth(doc, pane, 0)) : HeaderTabsTextWidth(doc);
  AddHeaderTabsForWidth(width, para);
}

// Lays out lines from *cpInOut and puts them into the table until the previous line (held in
// scratch) reaches bottom. Appending (before false) adds them after the existing entries.
// Inserting in front (before true) stops at the old first line's cp, so no line is laid out twice.
// The last line added may run past bottom.
uint32_t DrawNewLines(QuintorDoc* doc, Pane* pane, FormattedLine* line, uint32_t* cpInOut, DraftLine* scratch,
                      bool before, const QRectF& clipRect, double bottom) {
  KXArrayCP* table = pane->lineTable.get();
  if (!table) return 0;
  QNPaneView* view = PaneViewOf(pane);
  const QRectF bounds = DrBounds(pane);
  const double left = bounds.x() + pane->leftMargin / PaneScale(pane);
  const double x = left - (view ? view->paneHorizontalPosition() : 0.0);
  quint64 index = before ? 0 : table->count();
  const DocRange range = DrPaneRange(doc, pane);
  const uint32_t layoutLimit = before && table->count() > 0 ? DrCpAt(pane, 0) : range.cpLim;
  uint32_t cp = *cpInOut;
  const auto width = static_cast<int32_t>(DraftWidth(doc, pane, cp));
  uint32_t inserted = 0;
  // Each new line starts where the previous one (scratch) ends, so the first call needs scratch
  // seeded with the y and height of whatever lies above.
  while (cp < layoutLimit) {
    const double y = scratch->y + scratch->height;
    if (scratch->y >= bottom || float(y) >= bottom) break;
    FormatLine(cp, width, line);
    DraftLine d = DrMakeLine(*line, x, y);
    // A failed insert ends the layout; cp is left at the line that could not be stored.
    if (!table->insertEntry(&d, index, static_cast<qint32>(cp))) break;
    // Only lines whose top lies above the clip rect's bottom are handed to the drawing hook; with
    // an empty clip rect at the origin only lines starting above y 0 are drawn.
    if (d.y < clipRect.y() + clipRect.height() && g_drawFormattedLineHook)
      g_drawFormattedLineHook(line, QRectF(d.x, d.y, d.width, d.height), clipRect, bounds.x() + bounds.width());
    ++index;
    ++inserted;
    // cp always moves on by at least 1, so a line that formats to no text cannot stall the loop.
    cp = std::max(line->cpLim, cp + 1);
    *scratch = d;
  }
  *cpInOut = cp;
  // When the lines reach the view's bottom, entries after the last one laid out are cut off and cp
  // is recorded as the table's limit; in front mode that drops old lines pushed out of view. An
  // append that ran out of text only records its end cp.
  if (scratch->y + scratch->height >= bottom)
    table->setCount(index, static_cast<qint32>(cp));
  else if (!before)
    table->setMaxCp(static_cast<qint32>(cp));
  return inserted;
}

// Empties the table and lays out the view afresh from the pane's first cp. Answers NO only when
// the document, the pane, its table or the line formatter is missing.
bool CalculateLines(QuintorDoc* doc, Pane* pane, uint32_t* countOut) {
  if (!doc || !pane || !pane->lineTable) return false;
  FormattedLine line;
  if (!InitFormatLine(doc, pane, &line, kFormatDrawing)) return false;
  const DocRange range = DrPaneRange(doc, pane);
  pane->lineTable->setCount(0, static_cast<qint32>(range.cpLim));
  const QRectF bounds = DrBounds(pane);
  DraftLine scratch{};
  scratch.x = bounds.x();
  // Where the drawing puts them: a first line scrolled up within itself starts above the view,
  // and the lines below it come into view by as much.
  scratch.y = bounds.y() - pane->firstLineOffset;
  scratch.width = bounds.width();
  // The seed line's height is the top inset, so the first real line starts that far below the
  // scrolled top.
  scratch.height = DraftTopInset(doc, pane);
  uint32_t cp = pane->firstCp;
  DrawNewLines(doc, pane, &line, &cp, &scratch, false, QRectF(), bounds.y() + bounds.height());
  DisposeFormattedLine(&line);
  if (countOut) *countOut = DrCount(pane);
  return true;
}

// Measures one unit around cp, a table row or a paragraph, line by line. Each line's height is
// stored as a float keyed by the line's start cp. Answers the unit's first cp, or kQNNone when the
// array cannot be made or filled. The caller must have set line up with InitFormatLine.
uint32_t GetParaLineHeights(QuintorDoc* doc, Pane* pane, uint32_t cp, uint32_t cpLimit, FormattedLine* line,
                            float* totalOut, std::unique_ptr<KXArrayCP>* heights) {
  const DocRange range = DrPaneRange(doc, pane);
  if (!*heights) {
    *heights = KXArrayCP::create(sizeof(float), 20, static_cast<qint32>(range.cpLim), 0);
    if (!*heights) return kQNNone;
  } else {
    (*heights)->setCount(0, static_cast<qint32>(range.cpLim));
  }
  uint32_t start, end;
  DocRange t;
  DocRange row;
  // Rows: the first row's line also takes the table's opening cp and the last row's line its
  // closing cp. For table [100, 150), row [101, 120) starts at 100 and row [130, 149) ends at 150;
  // the sum is taken in 64 bits so a row ending at the top cp cannot wrap.
  if (DrLineRow(doc, cp, &t, &row)) {
    start = row.cpFirst == t.cpFirst + 1 ? t.cpFirst : row.cpFirst;
    end = uint64_t(row.cpLim) + 1 >= t.cpLim ? t.cpLim : row.cpLim;
  } else {
    DocRange para;
    // cp is kept on the document's last cp, or 0 in an empty document, so a paragraph is always
    // found.
    cp = std::min(cp, doc->cpMac ? doc->cpMac - 1 : 0);
    FetchParaProps(doc, pane, cp, &para, nullptr);
    if (para.cpFirst > cp) {
      // cp lies in a hidden part (a list's end kink): the paragraph is the shown one before it.
      const uint32_t shown = VisibleCpCore(doc, pane, cp, false, true);
      if (shown < cp) FetchParaProps(doc, pane, shown, &para, nullptr);
    }
    start = para.cpFirst;
    // end stops at cpLimit, so a walk upward measures only the lines above the first one already
    // shown; an empty span still formats one line.
    end = std::min(para.cpLim, cpLimit);
    if (end <= start) end = start + 1;
  }
  float total = 0;
  const auto width = static_cast<int32_t>(DraftWidth(doc, pane, start));
  uint32_t c = start;
  quint64 i = 0;
  while (c < end) {
    FormatLine(c, width, line);
    const float h = line->lineHeight;
    if (!(*heights)->insertEntry(&h, i++, static_cast<qint32>(c))) {
      ReleaseLineRuns(line);
      return kQNNone;
    }
    total += h;
    c = std::max(line->cpLim, c + 1);
  }
  (*heights)->setMaxCp(static_cast<qint32>(std::max(end, c)));
  ReleaseLineRuns(line);
  if (totalOut) *totalOut = total;
  return start;
}

// mode 0 answers the start of the line holding cp (first made visible), mode 1 the cp after that
// line, and any other mode the line's last cp, less a break at its end. Answers kQNNone when
// formatting cannot be set up or the measuring fails.
uint32_t DraftLineStart(QuintorDoc* doc, Pane* pane, uint32_t cp, uint32_t mode) {
  if (!doc) return kQNNone;
  if (!pane) pane = CurrentPane(doc);
  const DocRange range = DrPaneRange(doc, pane);
  const uint32_t v = VisibleCpCore(doc, pane, cp, true, true);
  if (mode == 0 && v == range.cpFirst) return v;
  DocRange t;
  DocRange row;
  if (DrLineRow(doc, v, &t, &row)) {
    // A row is one line; the last row's line also holds the table's end kink.
    const uint32_t rowLineLim = uint64_t(row.cpLim) + 1 >= t.cpLim ? t.cpLim : row.cpLim;
    if (mode == 0) {
      const uint32_t start = row.cpFirst == t.cpFirst + 1 ? t.cpFirst : row.cpFirst;
      // As for a paragraph: the range's first line starts at the range's start.
      return start <= FirstVisibleCpInPara(doc, pane, range.cpFirst) ? range.cpFirst : start;
    }
    // In a table a row is the line, so mode 1 is the row line's limit and other modes the cp just
    // before it.
    return mode == 1 ? rowLineLim : rowLineLim - 1;
  }
  FormattedLine line;
  if (!InitFormatLine(doc, pane, &line, 0)) return kQNNone;
  std::unique_ptr<KXArrayCP> heights;
  float total = 0;
  uint32_t answer = kQNNone;
  if (GetParaLineHeights(doc, pane, v, range.cpLim, &line, &total, &heights) != kQNNone && heights->count() > 0) {
    quint64 i = heights->indexOfCp(static_cast<qint32>(v));
    // A cp before the first measured line maps to the first line; one past the last maps to the
    // last.
    if (i >= heights->count()) i = i == KXArrayCP::NoIndex ? 0 : heights->count() - 1;
    const auto first = static_cast<uint32_t>(heights->cpAtIndex(i));
    if (mode == 0) {
      // The range's first line starts at the range's start, before the hidden text that
      // precedes its first visible cp.
      answer = first <= FirstVisibleCpInPara(doc, pane, range.cpFirst) ? range.cpFirst : first;
    } else if (mode == 1) {
      answer = static_cast<uint32_t>(heights->cpAtIndex(i + 1));
    } else {
      // The line is formatted again to learn its end kind. A break is not counted as text on the
      // line, and when the line also reaches the range's end one more cp is stepped back; neither
      // step goes before the line's first cp.
      FormatLine(first, static_cast<int32_t>(DraftWidth(doc, pane, first)), &line);
      answer = line.cpLim;
      if (IsBreakLineEnd(line.lineEndKind) && answer > first) {
        answer -= 1;
        if (line.cpLim >= range.cpLim && answer > first) answer -= 1;
      }
    }
  }
  DisposeFormattedLine(&line);
  return answer;
}

// Walks upward one unit at a time from cp, summing line heights until about target is filled, and
// answers the cp of the line that should then be the first, or kQNNone if the first measuring
// fails. *heightOut gets the height taken. For example, a target of 100 met by a unit whose lines
// are 30, 40 and 50 high (top to bottom) takes the 50 and the 40; adding the 30 would make 120, so
// the answer is the 40-high line's cp, with 90 taken.
uint32_t PrecedingPageCpCore(QuintorDoc* doc, Pane* pane, uint32_t cp, uint32_t cpLimit, FormattedLine* line,
                             float* heightOut, float target) {
  const DocRange range = DrPaneRange(doc, pane);
  const uint32_t top = FirstVisibleCpInPara(doc, pane, range.cpFirst);
  float total = 0;
  bool passed = false;
  uint32_t result = kQNNone;
  std::unique_ptr<KXArrayCP> heights;
  // Each round measures the unit above the last one, so the walk ends at the range's start.
  for (;;) {
    float h = 0;
    const uint32_t start = GetParaLineHeights(doc, pane, cp, cpLimit, line, &h, &heights);
    if (start == kQNNone) break;
    if (total + h >= target) {
      // The whole unit lies at or before the range's first visible cp, so the view goes to the
      // very top.
      if (static_cast<uint32_t>(heights->maxCp()) <= top) {
        result = range.cpFirst;
      } else if (total + h == target) {
        total += h;
        result = start;
      } else {
        const auto n = static_cast<uint32_t>(heights->count());
        for (uint32_t i = n; i-- > 0;) {
          float lh = 0;
          heights->getEntry(&lh, i);
          const auto lineCp = static_cast<uint32_t>(heights->cpAtIndex(i));
          // Something is always taken, so that a page up moves; beyond that a line that would
          // overshoot stays below, keeping the old first line in view.
          if (!passed && result == kQNNone && (i + 1 == n || i == 0)) {
            total += lh;
            result = lineCp;
            if (i == 0) break;
            continue;
          }
          if (total + lh > target) {
            // The line that would overshoot stays out; the line below it becomes the first.
            result = static_cast<uint32_t>(heights->cpAtIndex(i + 1));
            break;
          }
          total += lh;
          result = lineCp;
          if (total == target) break;
        }
      }
      break;
    }
    total += h;
    // The unit just measured reaches the range's top, so nothing lies above to measure.
    if (start <= top || start <= range.cpFirst) {
      result = range.cpFirst;
      break;
    }
    passed = true;
    // The next round measures the unit ending just before this one's start, and only up to that
    // start.
    cp = start - 1;
    cpLimit = start;
  }
  ReleaseLineRuns(line);
  if (heightOut) *heightOut = total;
  return result;
}

// Sets up line (keeping its runs) and finds where a backward scroll measures from: *limitOut is
// the cp of the first laid-out line, and *cpOut a cp in the unit above it. The table is laid out
// first if empty. Answers NO only when formatting cannot be set up.
bool SetupBackwardScroll(QuintorDoc* doc, Pane* pane, FormattedLine* line, uint32_t* cpOut, uint32_t* limitOut) {
  if (!InitFormatLine(doc, pane, line, kFormatKeepRuns)) return false;
  const DocRange range = DrPaneRange(doc, pane);
  if (DrCount(pane) == 0) CalculateLines(doc, pane, nullptr);
  const uint32_t start = DrCount(pane) > 0 ? DrCpAt(pane, 0) : range.cpFirst;
  *limitOut = start;
  *cpOut = start;
  DocRange t, row;
  // A first line that starts a table or row measures the unit before it, unless the row is the
  // range's first; a first line right after a paragraph end measures the previous paragraph. In
  // any other case cp stays, so the same paragraph's lines above the first are measured.
  if (DrLineRow(doc, start, &t, &row) && (start == t.cpFirst || start == row.cpFirst)) {
    if (row.cpFirst > range.cpFirst + 1) *cpOut = start - 1;
  } else if (start > range.cpFirst && IsParaEndUnit(DocumentUnitAt(doc, start - 1))) {
    *cpOut = start - 1;
  }
  return true;
}

float TallLinePartialScroll(QuintorDoc* doc, Pane* pane, uint32_t cp, float lineHeight) {
  if (cp == kQNNone || !(lineHeight >= kTallLineMinimum)) return 0;
  Props cprops;
  FetchCharProps(doc, cp, nullptr, &cprops);
  const QFont font = FontForProperties(&cprops.ch);
  // The step is a line of the font, never less than a point.
  const float step = std::max(
      1.0f, std::ceil(float(Typesetter::ascent(font) + Typesetter::descent(font) + Typesetter::leading(font))));
  Props pprops;
  DocRange para;
  FetchParaProps(doc, pane, cp, &para, &pprops);
  const ParaProps& pp = pprops.para;
  float effective = lineHeight;
  const float m = float(pp.lineMultiple) / kEmuPerPoint;
  if (m > 1.0f && std::isfinite(m)) effective -= (m - 1.0f) * step;
  if (DrCount(pane) > 1 && DrCpAt(pane, 1) >= para.cpLim) effective -= float(pp.spaceAfter) / kEmuPerPoint;
  if (pane->firstCp == para.cpFirst) effective -= float(pp.spaceBefore) / kEmuPerPoint;
  return effective >= 2 * step ? step : 0.0f;
}

// When the first line can be scrolled within and a step still leaves some of it in view, the
// offset grows by a step and the answer is YES; the caller must then run PostScrollCheck.
bool IsTallFirstLine(QuintorDoc* doc, Pane* pane) {
  if (DrCount(pane) == 0) return false;
  const DraftLine first = DrLineAt(pane, 0);
  const float step = TallLinePartialScroll(doc, pane, pane->firstCp, float(first.height));
  if (step != 0 && pane->firstLineOffset + step < first.height) {
    pane->firstLineOffset += step;
    return true;
  }
  return false;
}

namespace {

// The single laid-out line: scroll within it while it doesn't fit (answers kQNNone then).
uint32_t DrSingleLineDown(Pane* pane, double viewHeight, bool* postScroll) {
  const DraftLine only = DrLineAt(pane, 0);
  if (only.height - pane->firstLineOffset <= viewHeight) return static_cast<uint32_t>(pane->lineTable->maxCp());
  pane->firstLineOffset += static_cast<float>(viewHeight);
  *postScroll = true;
  return kQNNone;
}

}  // namespace

namespace {

// Scrolling keeps the laid-out lines that stay in view: they move by the height of the lines
// that went or came, and only the lines that come into view are laid out. Answers NO (and
// changes nothing) when the lines can't be reused; the caller then lays everything out anew.
bool DrMoveLines(QuintorDoc* doc, Pane* pane, uint32_t target) {
  // Needs a window, no full redisplay pending, no offset within the first line, and laid-out
  // lines; the new first line then sits exactly at the old top.
  KXArrayCP* table = pane->lineTable.get();
  if (!doc->window || doc->fullRedisplayPending || pane->firstLineOffset != 0 || !table || table->count() == 0)
    return false;
  const QRectF bounds = DrBounds(pane);
  const double bottom = bounds.y() + bounds.height();
  const DraftLine top = DrLineAt(pane, 0);
  const uint32_t topCp = DrCpAt(pane, 0);
  FormattedLine line;
  if (!InitFormatLine(doc, pane, &line, kFormatDrawing)) return false;
  bool moved = false;
  if (target > topCp) {
    // Down: the lines from target on stay, moved up.
    qint32 actual = 0;
    const quint64 i = table->indexOfCp(static_cast<qint32>(target), &actual);
    // target must be the exact start of a laid-out line below the first; otherwise nothing moves
    // and the caller lays out anew.
    if (i < table->count() && static_cast<uint32_t>(actual) == target && i > 0) {
      // shift is how far target's line lies below the old first line; each remaining entry moves
      // up by it.
      const double shift = DrLineAt(pane, i).y - top.y;
      table->deleteEntries(i, 0);
      // Line-table payloads follow a 4-byte cp and are not aligned for their doubles: copy them.
      for (quint64 k = 0; k < table->count(); ++k) {
        DraftLine d{};
        table->getEntry(&d, k);
        d.y -= shift;
        table->replaceEntryAtIndex(k, &d);
      }
      moved = true;
    }
  } else {
    // Up: the lines from target to the old first line are laid out and put in front.
    std::vector<std::pair<uint32_t, DraftLine>> fresh;
    const auto width = static_cast<int32_t>(DraftWidth(doc, pane, target));
    double y = top.y;
    uint32_t cp = target;
    // Lines are laid out from target until they reach the old first line, or until they fill more
    // than the view's height.
    while (cp < topCp && y - top.y < bounds.height() + 1) {
      FormatLine(cp, width, &line);
      fresh.push_back({cp, DrMakeLine(line, top.x, y)});
      y += line.lineHeight;
      cp = std::max(line.cpLim, cp + 1);
    }
    // The old lines are reused only when the new lines end exactly at the old first line's cp; an
    // overshoot or a stop on height leaves the table as it was.
    if (cp == topCp) {
      const double shift = y - top.y;
      // Line-table payloads follow a 4-byte cp and are not aligned for their doubles: copy them.
      for (quint64 k = 0; k < table->count(); ++k) {
        DraftLine d{};
        table->getEntry(&d, k);
        d.y += shift;
        table->replaceEntryAtIndex(k, &d);
      }
      quint64 at = 0;
      moved = true;
      for (const auto& [c, d] : fresh)
        if (!table->insertEntry(&d, at++, static_cast<qint32>(c))) moved = false;
      // Lines pushed below the view go.
      quint64 keep = 0;
      while (keep < table->count() && DrLineAt(pane, keep).y < bottom) ++keep;
      if (moved && keep < table->count()) table->setCount(keep, static_cast<qint32>(DrCpAt(pane, keep)));
      // A failed insert leaves a part-filled table, so it is emptied and the caller lays out
      // everything anew.
      if (!moved) table->setCount(0);
    }
  }
  if (moved) {
    pane->firstCp = target;
    pane->firstLineOffset = 0;
    // Lines that come into view at the bottom.
    const quint64 n = table->count();
    if (n > 0) {
      // Layout continues below the last kept line from the table's limit cp, and only when that
      // line ends above the view's bottom.
      DraftLine scratch = DrLineAt(pane, n - 1);
      uint32_t cp = static_cast<uint32_t>(table->maxCp());
      if (scratch.y + scratch.height < bottom) DrawNewLines(doc, pane, &line, &cp, &scratch, false, QRectF(), bottom);
    }
    if (QNPaneView* view = PaneViewOf(pane)) view->paneNeedsDisplay();
  }
  DisposeFormattedLine(&line);
  return moved;
}

}  // namespace

// Scrolls the pane vertically: by a line (down for positive amounts), by a page (down unless
// amount is negative or the page hint says up), or to the line holding the cp in amount. A new
// first cp is applied by moving the reused lines, else by laying out anew. A change of offset only
// ends in PostScrollCheck. Every path that reaches the end clears the page hint.
void ScrollVertDraft(QuintorDoc* doc, Pane* pane, int64_t amount, uint32_t mode) {
  if (!doc || !pane || !pane->lineTable) return;
  const DocRange range = DrPaneRange(doc, pane);
  const double viewHeight = DrBounds(pane).height();
  uint32_t target = kQNNone;
  bool postScroll = false;
  const uint32_t hint = doc->pageKeyHint;

  if (mode == kScrollByLine && hint == 0 && amount > 0) {
    if (DrCount(pane) == 0) {
      uint32_t n = 0;
      if (!CalculateLines(doc, pane, &n) || n == 0) return;
    }
    if (IsTallFirstLine(doc, pane)) {
      postScroll = true;
    } else if (DrCount(pane) == 1) {
      target = DrSingleLineDown(pane, viewHeight, &postScroll);
    } else {
      target = DrCpAt(pane, 1);
    }
  } else if (mode == kScrollByLine && hint == 0) {
    if (pane->firstLineOffset == 0) {
      FormattedLine line;
      uint32_t cp = 0, limit = 0;
      if (SetupBackwardScroll(doc, pane, &line, &cp, &limit)) {
        const uint32_t first = DrCount(pane) > 0 ? DrCpAt(pane, 0) : range.cpFirst;
        if (first > range.cpFirst) {
          std::unique_ptr<KXArrayCP> heights;
          float total = 0;
          if (GetParaLineHeights(doc, pane, cp, limit, &line, &total, &heights) != kQNNone && heights->count() > 0) {
            const quint64 last = heights->count() - 1;
            float h = 0;
            heights->getEntry(&h, last);
            target = static_cast<uint32_t>(heights->cpAtIndex(last));
            const float step = TallLinePartialScroll(doc, pane, target, h);
            if (step != 0) {
              const uint32_t shown = VisibleCpCore(doc, pane, target, true, true);
              pane->firstCp = shown == FirstVisibleCpInPara(doc, pane, range.cpFirst) ? range.cpFirst : target;
              pane->firstLineOffset = h - step;
              DisposeFormattedLine(&line);
              PostScrollCheck(doc, pane);
              return;
            }
          }
        }
      }
      DisposeFormattedLine(&line);
    } else {
      const float step =
          DrCount(pane) > 0 ? TallLinePartialScroll(doc, pane, pane->firstCp, float(DrLineAt(pane, 0).height)) : 0;
      if (step != 0 && pane->firstLineOffset > step)
        pane->firstLineOffset -= step;
      else
        pane->firstLineOffset = std::max(0.0f, pane->firstLineOffset - static_cast<float>(viewHeight));
      postScroll = true;
    }
  } else if (mode == kScrollToCp) {
    // The cp is kept within range so kQNNone can't be passed on as a cp.
    target = DraftLineStart(doc, pane, static_cast<uint32_t>(std::clamp<int64_t>(amount, 0, kQNNone - 1)), 0);
  } else {
    const bool down = amount >= 0 && hint != kPageKeyUp;
    if (down) {
      if (DrCount(pane) == 0) {
        uint32_t n = 0;
        if (!CalculateLines(doc, pane, &n) || n == 0) {
          doc->pageKeyHint = 0;
          return;
        }
      }
      const uint32_t n = DrCount(pane);
      if (n == 1) {
        target = DrSingleLineDown(pane, viewHeight, &postScroll);
      } else {
        const DraftLine last = DrLineAt(pane, n - 1);
        const QRectF bounds = DrBounds(pane);
        const bool cutOff = bounds.y() + viewHeight < last.y + last.height;
        // When the last line runs past the view's bottom and more than two lines are laid out, the
        // line before it becomes the first; otherwise the last line becomes the first.
        target = DrCpAt(pane, n > 2 && cutOff ? n - 2 : n - 1);
      }
    } else if (pane->firstLineOffset != 0) {
      pane->firstLineOffset = std::max(0.0f, pane->firstLineOffset - static_cast<float>(viewHeight));
      postScroll = true;
    } else {
      FormattedLine line;
      uint32_t cp = 0, limit = 0;
      if (SetupBackwardScroll(doc, pane, &line, &cp, &limit) && limit > range.cpFirst &&
          limit > FirstVisibleCpInPara(doc, pane, range.cpFirst)) {
        float goal = static_cast<float>(viewHeight);
        // The page above fills the view less the old first line's height, so that line stays in
        // view when it is shorter than the view.
        if (DrCount(pane) > 0 && DrLineAt(pane, 0).height < viewHeight) goal -= float(DrLineAt(pane, 0).height);
        target = PrecedingPageCpCore(doc, pane, cp, limit, &line, nullptr, goal);
      }
      DisposeFormattedLine(&line);
    }
  }

  if (postScroll) {
    doc->pageKeyHint = 0;
    PostScrollCheck(doc, pane);
    return;
  }
  doc->pageKeyHint = 0;
  // A target at or after the range's last cp becomes the start of the last line.
  if (target != kQNNone && range.cpLim > 0 && target >= range.cpLim - 1)
    target = DraftLineStart(doc, pane, range.cpLim - 1, 0);
  if (target == kQNNone || target == pane->firstCp) return;
  // A target with only hidden text before the range's first visible cp is snapped to the range's
  // start, as in DraftLineStart.
  if (VisibleCpCore(doc, pane, target, true, true) == FirstVisibleCpInPara(doc, pane, range.cpFirst))
    target = range.cpFirst;
  if (target == pane->firstCp) return;
  if (DrMoveLines(doc, pane, target)) {
    NoteNewScrollPosition(doc, pane);
    return;
  }
  TrashDraft(doc, pane, false);
  pane->firstCp = target;
  pane->firstLineOffset = 0;
  NoteNewScrollPosition(doc, pane);
}

// Makes lineCp the first line and shows it from offset, which is kept within 0 and one less than
// the line's height; a NaN offset counts as 0. PostScrollCheck runs only when the offset changes.
void ShowDraftLineFrom(QuintorDoc* doc, Pane* pane, uint32_t lineCp, float offset) {
  if (!doc || !pane || !pane->lineTable) return;
  if (lineCp != pane->firstCp) ScrollVertDraft(doc, pane, lineCp, kScrollToCp);
  if (DrCount(pane) == 0) {
    // Laid out here rather than by the next drawing, which then has nothing new to report.
    CalculateLines(doc, pane, nullptr);
    NoteNewScrollPosition(doc, pane);
  }
  if (DrCount(pane) == 0) return;
  const double height = DrLineAt(pane, 0).height;
  offset = std::isfinite(offset) ? std::clamp(offset, 0.0f, float(std::max(0.0, height - 1.0))) : 0.0f;
  if (offset == pane->firstLineOffset) return;
  pane->firstLineOffset = offset;
  PostScrollCheck(doc, pane);
}

// Scrolls down just far enough that the line starting at cp ends within the view. Answers YES when
// it already does or when the line is laid out afterwards, NO when cp is neither a laid-out line's
// start nor the cp right after the laid-out lines.
bool ScrollDraftDownToLine(QuintorDoc* doc, Pane* pane, uint32_t cp) {
  if (!doc || !pane || !pane->lineTable) return false;
  if (DrCount(pane) == 0) {
    if (!CalculateLines(doc, pane, nullptr)) return false;
    NoteNewScrollPosition(doc, pane);
  }
  const uint32_t n = DrCount(pane);
  if (n == 0) return false;
  const DocRange range = DrPaneRange(doc, pane);
  const QRectF bounds = DrBounds(pane);
  const double top = bounds.y() + DraftTopInset(doc, pane);
  const double bottom = bounds.y() + bounds.height();
  // The line: one laid out, or the one right after the laid-out lines.
  qint32 at = 0;
  uint32_t j = static_cast<uint32_t>(std::min<quint64>(pane->lineTable->indexOfCp(static_cast<qint32>(cp), &at), n));
  double lineY = 0, lineHeight = 0;
  if (j < n && static_cast<uint32_t>(at) == cp) {
    const DraftLine d = DrLineAt(pane, j);
    lineY = d.y;
    lineHeight = d.height;
  } else if (cp == static_cast<uint32_t>(pane->lineTable->maxCp()) && cp < range.cpLim) {
    j = n;
    FormattedLine line;
    if (!InitFormatLine(doc, pane, &line, 0)) return false;
    FormatLine(cp, static_cast<int32_t>(DraftWidth(doc, pane, cp)), &line);
    lineHeight = line.lineHeight;
    DisposeFormattedLine(&line);
    const DraftLine last = DrLineAt(pane, n - 1);
    lineY = last.y + last.height;
  } else {
    return false;
  }
  if (lineY + lineHeight <= bottom) return true;
  // The view's top goes down by as much as the line's bottom lies below the view's bottom; a
  // line taller than the view is shown from its top.
  const double want = top + (lineY + lineHeight - bottom);
  uint32_t first = cp;
  float offset = 0;
  // A line taller than the view, or one already below want, is shown from its own top, as first
  // stays cp.
  if (lineHeight < bottom - top && want < lineY) {
    for (uint32_t i = 0; i < j; ++i) {
      const DraftLine d = DrLineAt(pane, i);
      if (want >= d.y + d.height) continue;
      first = DrCpAt(pane, i);
      if (want > d.y) {
        // Within a tall line the view stops part-way down it; a line that can't be shown in part
        // goes out of view whole.
        if (d.height > bottom - top || TallLinePartialScroll(doc, pane, first, float(d.height)) != 0)
          offset = float(want - d.y);
        else
          first = i + 1 < j ? DrCpAt(pane, i + 1) : cp;
      }
      break;
    }
  }
  ShowDraftLineFrom(doc, pane, first, offset);
  // Whatever the lines above it did, the line is laid out now.
  const quint64 now = pane->lineTable->indexOfCp(static_cast<qint32>(cp), &at);
  if (now < pane->lineTable->count() && static_cast<uint32_t>(at) == cp) return true;
  ShowDraftLineFrom(doc, pane, cp, 0);
  // The answer after a second try: the laid-out lines start at or before cp and run past it.
  return DrCount(pane) > 0 && DrCpAt(pane, 0) <= cp && static_cast<uint32_t>(pane->lineTable->maxCp()) > cp;
}

// Makes the pane's first cp a line start. When the first cp lies in [cpFirst, cpLim), it is left
// alone if the first line is clean or the cp is already a line start; otherwise the line start of
// cpFirst is used. With replaceKey the first entry is rekeyed to match. Answers YES when the first
// cp changed.
bool ShouldSetNewFirstCp(QuintorDoc* doc, Pane* pane, uint32_t cpFirst, uint32_t cpLim, bool replaceKey) {
  const bool inside = cpFirst <= pane->firstCp && pane->firstCp < cpLim;
  const uint32_t s = DraftLineStart(doc, pane, inside ? pane->firstCp : cpFirst, 0);
  if (inside && DrCount(pane) > 0 && !DrLineAt(pane, 0).dirty) return false;
  if (inside && s == pane->firstCp) return false;
  if (s == kQNNone) return false;
  pane->firstCp = s;
  pane->firstLineOffset = 0;
  if (replaceKey && DrCount(pane) > 0) pane->lineTable->replaceCp(static_cast<qint32>(s), 0);
  return true;
}

// Lays out the view again after the first cp or offset changed. Lines are reused only where a
// clean entry has the same cp and the same y; other entries are replaced and their area is
// redrawn. The first entry is always marked dirty, so it is always laid out again.
void PostScrollCheck(QuintorDoc* doc, Pane* pane) {
  if (!doc || !pane || !pane->lineTable) return;
  KXArrayCP* table = pane->lineTable.get();
  // An offset within the first line changes the scroll position even when the lines stay.
  if (pane->firstLineOffset != 0) NoteNewScrollPosition(doc, pane);
  if (table->count() == 0) {
    TrashDraft(doc, pane, false);
    return;
  }
  DraftLine first{};
  table->getEntry(&first, 0);
  first.dirty = 1;
  table->replaceEntryAtIndex(0, &first);
  if (doc->fullRedisplayPending) {
    TrashDraft(doc, pane, false);
    if (pane->firstLineOffset == 0) NoteNewScrollPosition(doc, pane);
    return;
  }
  const DocRange range = DrPaneRange(doc, pane);
  const uint32_t oldFirst = pane->firstCp;
  ShouldSetNewFirstCp(doc, pane, range.cpFirst, range.cpLim, true);
  FormattedLine line;
  if (!InitFormatLine(doc, pane, &line, kFormatDrawing | kFormatKeepRuns)) {
    NoteNewScrollPosition(doc, pane);
    return;
  }
  QNPaneView* view = PaneViewOf(pane);
  const QRectF bounds = DrBounds(pane);
  double y = bounds.y() - pane->firstLineOffset + DraftTopInset(doc, pane);
  const double bottom = bounds.y() + bounds.height();
  double oldBottom = -1;
  {
    const DraftLine last = DrLineAt(pane, table->count() - 1);
    // A dirty last line gives no old bottom (-1), so the end compares as changed.
    if (!last.dirty) oldBottom = last.y + last.height;
  }
  const double x = pane->leftMargin / PaneScale(pane) + bounds.x() - (view ? view->paneHorizontalPosition() : 0.0);
  const auto width = static_cast<int32_t>(DraftWidth(doc, pane, pane->firstCp));
  uint32_t cp = pane->firstCp;
  quint64 index = 0;
  while (y < bottom && cp < range.cpLim) {
    if (index < table->count()) {
      const DraftLine d = DrLineAt(pane, index);
      if (!d.dirty && DrCpAt(pane, index) == cp && d.y == y) {
        y += d.height;
        cp = DrCpAt(pane, index + 1);
        ++index;
        continue;
      }
    }
    FormatLine(cp, width, &line);
    DraftLine d = DrMakeLine(line, x, y);
    QRectF joined(d.x, d.y, d.width, d.height);
    while (index < table->count()) {
      const DraftLine old = DrLineAt(pane, index);
      const uint32_t oldCp = DrCpAt(pane, index);
      // Stale entries go: dirty ones and those the new line now covers.
      if (!old.dirty && oldCp >= line.cpLim) break;
      joined = joined.united(QRectF(old.x, old.y, old.width, old.height));
      table->deleteEntryAtIndex(index);
    }
    if (view) view->paneNeedsDisplayInRect(joined);
    if (!table->insertEntry(&d, index, static_cast<qint32>(cp))) break;
    ++index;
    y += d.height;
    cp = std::max(line.cpLim, cp + 1);
  }
  DisposeFormattedLine(&line);
  // Entries beyond the last one laid out go; the table's limit becomes the cp where layout
  // stopped.
  table->setCount(index, static_cast<qint32>(cp));
  const double newBottom =
      table->count() > 0 ? DrLineAt(pane, table->count() - 1).y + DrLineAt(pane, table->count() - 1).height : -1;
  // Skipped only when the first cp and the bottom are as before and the offset is non-zero, since
  // that case was already noted above.
  if (!(pane->firstCp == oldFirst && newBottom == oldBottom && pane->firstLineOffset != 0))
    NoteNewScrollPosition(doc, pane);
}

// Needs the document's window. Empties the table so the next drawing lays out anew; the first cp
// goes back to the range's start when asked, or when it lies past the range.
void TrashDraft(QuintorDoc* doc, Pane* pane, bool resetFirst) {
  if (!doc || !pane || !doc->window) return;
  const DocRange range = DrPaneRange(doc, pane);
  if (resetFirst || pane->firstCp >= range.cpLim) pane->firstCp = range.cpFirst;
  pane->firstLineOffset = 0;
  if (pane->lineTable) pane->lineTable->setCount(0, static_cast<qint32>(range.cpLim));
  if (QNPaneView* view = PaneViewOf(pane)) view->paneNeedsDisplay();
  NoteNewScrollPosition(doc, pane);
}

// Limits are set before the position, so the position is taken within the new limits.
void NoteNewScrollPosition(QuintorDoc* doc, Pane* pane) {
  QNPaneView* view = PaneViewOf(pane);
  if (!doc || !view) return;
  view->paneSetScrollLimits();
  view->paneScrollToVertical(DraftScrollPosition(doc, pane), false, false);
}

// The position counts cps from the range's start; a first cp outside the range reports 0. With a
// single laid-out line scrolled within, the offset adds a fraction: firstCp 150 in a range from
// 100, with an offset of 50 in a 200-high line, gives 50.25.
double DraftScrollPosition(QuintorDoc* doc, Pane* pane) {
  if (!doc || !pane) return 0;
  const DocRange range = DrPaneRange(doc, pane);
  if (pane->firstCp < range.cpFirst || pane->firstCp >= range.cpLim) return 0;
  double position = double(pane->firstCp) - double(range.cpFirst);
  if (pane->firstLineOffset != 0 && DrCount(pane) == 1) {
    const double h = DrLineAt(pane, 0).height;
    // A line of no height reports no fraction.
    if (h > 0 && std::isfinite(h)) position += pane->firstLineOffset / h;
  }
  return position;
}
