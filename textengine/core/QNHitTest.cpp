// Hit tests: a point in a pane's view to a cp, a cp to its x on its line and to its line's
// rectangle, and whether a cp's line is visible (scrolling it into view on request).

#include "QNHitTest.h"

#include "QNDraft.h"
#include "QNEngine.h"
#include "QNKnot.h"
#include "QNLayout.h"
#include "QNPane.h"
#include "QNPaneView.h"
#include "QNTableNav.h"
#include "QNTables.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"
#include "Typesetter.h"

#include <QChar>
#include <QObject>

#include <algorithm>
#include <cmath>

// Null for a null pane or for a view that is not a QNPaneView; callers then use an empty QRectF,
// so no point counts as visible.
QNPaneView* PaneViewOf(const Pane* pane) { return pane ? dynamic_cast<QNPaneView*>(pane->view.data()) : nullptr; }

// False for any view that is not a QNPaneView, as well as for an unfocused one.
bool ViewIsFocused(QObject* view) {
  auto* paneView = dynamic_cast<QNPaneView*>(view);
  return paneView && paneView->paneIsFocused();
}

namespace {

// Copies entry i of the line table into a zeroed DraftLine and returns it by value, so callers
// hold a snapshot rather than a reference into the table.
DraftLine HtLine(KXArrayCP* table, quint64 i) {
  DraftLine d{};
  table->getEntry(&d, i);
  return d;
}

// The x right of which a line holds no more text.
float HtTextRight(const FormattedLine* line) {
  // Table row lines are bounded by the paragraph's right edge; other lines are bounded by the
  // right x of their content.
  return line->lineKind == kLineTableRow ? line->paraRightEdge : line->contentRightX;
}

// The cp at the end of a line's text: before its last unit when that is a mark or a space (a
// paragraph's end, the space a line wraps at), else (a line broken inside a word) the line's limit.
uint32_t HtLineEndCp(const FormattedLine* line) {
  // An empty or inverted line yields its first cp. Example: cpFirst 10 and cpLim 20, ending full.
  // If unit 19 is a letter, the result is 20; if it is a space, the result is 19. Any other end
  // kind always gives 19.
  if (line->cpLim <= line->cpFirst) return line->cpFirst;
  const bool full = line->lineEndKind == kLineEndFull || line->lineEndKind == kLineEndUnitLimit;
  if (full && line->doc && !QChar(DocumentUnitAt(line->doc, line->cpLim - 1)).isSpace()) return line->cpLim;
  return line->cpLim - 1;
}

// The cp a segment's string index stands for (x relative to the segment's start).
uint32_t HtCpFromSegment(const FormattedLine* line, const LineRun* run, float rx, bool characterMode, QuintorDoc* doc) {
  const LineSegment* seg = run->segment;
  // With no segment, no laid-out text or an empty map, the run's first cp is used, or the line's
  // when the run has none (negative).
  if (!seg || !seg->line || seg->map.empty()) return run->cpFirst >= 0 ? uint32_t(run->cpFirst) : line->cpFirst;
  int index = seg->line->indexForPosition(rx);
  // Character mode snaps the index to the character whose cell holds rx. It steps back when the
  // index's boundary lies right of rx, and forward when the next boundary is at or left of rx and
  // still inside the segment.
  if (characterMode) {
    if (index > 0 && seg->line->offsetForIndex(index) > rx) index -= 1;
    if (index + 1 <= int(seg->length) && seg->line->offsetForIndex(index + 1) <= rx && index < int(seg->length))
      index += 1;
  }
  const auto& map = seg->map;
  size_t k = 0;
  // Backward scan for the last map entry starting at or before the index; k stays 0 when none
  // does.
  for (size_t i = map.size(); i-- > 0;)
    if (map[i].index <= uint32_t(index)) {
      k = i;
      break;
    }
  const SegmentMapEntry& e = map[k];
  const uint32_t entryEnd = k + 1 < map.size() ? map[k + 1].index : seg->length;
  // The entry's midpoint x decides which neighbouring cp a point inside it belongs to.
  const float mid =
      (float(seg->line->offsetForIndex(int(e.index))) + float(seg->line->offsetForIndex(int(entryEnd)))) * 0.5f;
  // An entry without a cp is text with no document position. Its right half gives the next entry
  // that has a cp (else the run's or line's limit); its left half gives the limit of the nearest
  // earlier entry with a cp (else the run's or line's first cp).
  if (e.cpFirst < 0) {
    if (rx > mid) {
      for (size_t j = k + 1; j < map.size(); ++j)
        if (map[j].cpFirst >= 0) return uint32_t(map[j].cpFirst);
      return run->cpLim >= 0 ? uint32_t(run->cpLim) : line->cpLim;
    }
    for (size_t j = k; j-- > 0;)
      if (map[j].cpFirst >= 0) return uint32_t(map[j].cpLim);
    return run->cpFirst >= 0 ? uint32_t(run->cpFirst) : line->cpFirst;
  }
  // One cp drawn as several string units. Example: cp 40 drawn as indices 5 to 8. Left of the
  // midpoint, or in character mode, the result is 40. Otherwise it is the knot limit after 40 when
  // KnotLimitCp finds one, else 41.
  const bool oneShownAsMany = e.cpLim - e.cpFirst == 1 && entryEnd - e.index > 1;
  if (oneShownAsMany) {
    if (rx < mid || characterMode) return uint32_t(e.cpFirst);
    const uint32_t knotLim = KnotLimitCp(doc, uint32_t(e.cpFirst));
    return knotLim != kQNNone ? knotLim : uint32_t(e.cpLim);
  }
  // One unit per cp. Example: an entry at index 3 with cpFirst 100, and index 6, give cp 103.
  return uint32_t(e.cpFirst) + (uint32_t(index) - e.index);
}

}  // namespace

// Every result field is reset first, so a failed call leaves the locator at kQNNone with kind
// Outside. The return is true only when the point ends on a line.
bool LocatePointInDoc(CpLocator* locator, uint32_t flags, const QPointF& point) {
  locator->cp = kQNNone;
  locator->lineIndex = kQNNone;
  locator->columnFirst = locator->columnLast = kQNNone;
  locator->baseline = 0;
  locator->locationKind = kLocationOutside;
  locator->atEnd = locator->generatedBoxHit = locator->generatedTextHit = 0;
  Pane* pane = locator->pane;
  QuintorDoc* doc = locator->doc;
  if (!pane || !doc) return false;
  QNPaneView* view = PaneViewOf(pane);
  const QRectF visible = view ? view->paneVisibleRect() : QRectF();
  if (visible.contains(point)) {
    locator->locationKind = kLocationInGap;
  } else if (!(flags & kLocateOffLines)) {
    return false;
  }
  // From here, the kind changes only while it is still InGap. AboveInset and Outside therefore
  // survive the line search, although a cp may still be resolved under kLocateOffLines.
  if (point.y() < g_quintorConfig.topInset) {
    locator->locationKind = kLocationAboveInset;
    if (!(flags & kLocateOffLines)) return false;
  }
  KXArrayCP* table = pane->lineTable.get();
  const quint64 n = table ? table->count() : 0;
  quint64 found = kQNNone;
  bool byY = false;
  // Lines are scanned in table order. The first line whose vertical span holds the point wins
  // (byY). Failing that, the first line starting below the point is taken, as the line the gap
  // above it belongs to.
  for (quint64 i = 0; i < n; ++i) {
    const DraftLine d = HtLine(table, i);
    if (d.y <= point.y() && point.y() < d.y + d.height) {
      found = i;
      byY = true;
      break;
    }
    if (d.y > point.y()) {
      found = i;
      break;
    }
  }
  DocRange range;
  GetPaneRange(doc, pane, &range);
  if (found != kQNNone) {
    const DraftLine d = HtLine(table, found);
    locator->lineIndex = static_cast<uint32_t>(found);
    const bool inside = byY && d.x <= point.x() && point.x() < d.x + d.width;
    if (byY) {
      if (inside) {
        if (locator->locationKind == kLocationInGap) locator->locationKind = kLocationOnLine;
      } else {
        if (locator->locationKind == kLocationInGap)
          locator->locationKind = point.x() < d.x ? kLocationLeftOfLine : kLocationRightOfLine;
        // In a read-only document, a point beside a line counts as on it; without kLocateOffLines
        // the call still fails below.
        if (doc->readOnly &&
            (locator->locationKind == kLocationLeftOfLine || locator->locationKind == kLocationRightOfLine))
          locator->locationKind = kLocationOnLine;
        if (!(flags & kLocateOffLines)) return false;
      }
    }
    const auto lineCp = static_cast<uint32_t>(table->cpAtIndex(found));
    // Without kLocateResolveCp, only the first cp of the found line is reported.
    if (!(flags & kLocateResolveCp)) {
      locator->cp = lineCp;
    } else if ((flags & kLocateOffLines) && !inside) {
      // Off the line in its left half, the first visible cp is searched from the line's first cp.
      if (point.x() < d.x + d.width * 0.5) {
        locator->cp = VisibleCpCore(doc, pane, lineCp, true, true);
      } else if (byY && d.lineKind == kLineText) {
        // Right of a text line: its end, as a point right of its text within it gives.
        CpFromLineX(locator, table, false, float(d.width), float(point.y() - d.y));
      } else {
        // For a gap above a line, or the right half of a non-text line, the search runs back from
        // the cp just before the next line's first cp.
        const auto lim = static_cast<uint32_t>(table->cpAtIndex(found + 1));
        locator->cp = VisibleCpCore(doc, pane, lim > 0 ? lim - 1 : 0, false, true);
      }
    } else {
      // Coordinates are made relative to the line's origin. The match is strict, rejecting x
      // outside the text, when off-line points are not allowed.
      CpFromLineX(locator, table, !(flags & kLocateOffLines), float(point.x() - d.x), float(point.y() - d.y));
    }
  } else {
    if (locator->locationKind == kLocationInGap) locator->locationKind = kLocationBelowLines;
    if (n > 0) {
      locator->lineIndex = static_cast<uint32_t>(n - 1);
      if (!(flags & kLocateResolveCp)) {
        locator->cp = static_cast<uint32_t>(table->cpAtIndex(n - 1));
      } else {
        const auto after = static_cast<uint32_t>(table->maxCp());
        // Below every line, the search starts at the table's maxCp or the pane's last cp,
        // whichever is smaller.
        const uint32_t from = std::min(after, range.cpLim > 0 ? range.cpLim - 1 : 0);
        locator->cp = VisibleCpCore(doc, pane, from, false, true);
        // A visible cp short of maxCp gets its own line, clamped to the last one. atEnd marks a cp
        // equal to the next line's first cp.
        if (locator->cp != after) {
          quint64 i = table->indexOfCp(static_cast<qint32>(locator->cp));
          if (i >= n) i = n - 1;
          locator->lineIndex = static_cast<uint32_t>(i);
          locator->atEnd = locator->cp == static_cast<uint32_t>(table->cpAtIndex(i + 1));
        }
      }
    }
  }
  return locator->locationKind == kLocationOnLine;
}

// Re-formats the line at the locator's line index with its runs kept, then resolves x and y within
// it. The cp is both stored in the locator and returned.
uint32_t CpFromLineX(CpLocator* locator, KXArrayCP* lineTable, bool strict, float x, float y) {
  QuintorDoc* doc = locator->doc;
  Pane* pane = locator->pane;
  if (!lineTable || locator->lineIndex >= lineTable->count()) return locator->cp = kQNNone;
  const auto cp = static_cast<uint32_t>(lineTable->cpAtIndex(locator->lineIndex));
  locator->cp = cp;
  locator->atEnd = 0;
  DocRange range;
  GetPaneRange(doc, pane, &range);
  // A line at or past the pane's last cp resolves to that cp. Example: cpLim 500 and line cp 499
  // give 499.
  if (range.cpLim > 0 && cp >= range.cpLim - 1) return locator->cp = range.cpLim - 1;
  FormattedLine line;
  if (!InitFormatLine(doc, pane, &line, kFormatKeepRuns)) return locator->cp = kQNNone;
  FormatLine(cp, static_cast<int32_t>(DraftWidth(doc, pane, cp)), &line);
  // Under strict matching, x at or left of 0, or at or right of the text's right edge, gives
  // kQNNone.
  if (strict && (x <= 0 || x >= HtTextRight(&line))) {
    locator->cp = kQNNone;
  } else if (line.lineKind == kLineTableRow) {
    LocateCpInTableRow(locator, &line, x, y);
    // When no cell cp is found in the row, the first visible cp from the row's first cp is used.
    if (locator->cp == kQNNone) locator->cp = VisibleCpCore(doc, pane, line.rowFirst, true, true);
  } else {
    LocateCpInLine(locator, &line, x);
  }
  // Pairs with the successful InitFormatLine above; every path after it reaches here.
  DisposeFormattedLine(&line);
  return locator->cp;
}

void LocateCpInLine(CpLocator* locator, FormattedLine* line, float x) {
  QuintorDoc* doc = line->doc;
  // A divider line gives its first cp. Past its midpoint, outside character mode, it gives the cp
  // after it with atEnd set. Example: lineStartX 0 and paraRightEdge 400, with x 250, give
  // cpFirst+1.
  if (line->lineKind == kLineDivider) {
    locator->cp = line->cpFirst;
    if (!locator->characterMode && x > (line->lineStartX + line->paraRightEdge) * 0.5f) {
      locator->cp = line->cpFirst + 1;
      locator->atEnd = 1;
    }
    return;
  }
  // The place at the line's end: before the mark or the space that ends it (a pane's range ends
  // with its last paragraph's own mark, as every other paragraph does); after the last letter of
  // a line broken inside a word, which has neither, so the caret stays at that line's end.
  const uint32_t last = HtLineEndCp(line);
  const uint8_t lastAtEnd = last == line->cpLim ? 1 : 0;
  if (x >= HtTextRight(line)) {
    locator->cp = last;
    locator->atEnd = lastAtEnd;
    // On a paragraph's last line, a paragraph reported as ending before the line's limit pulls the
    // cp back to the paragraph's last cp.
    if (line->lineEndKind == kLineEndParagraph) {
      DocRange para;
      FetchParaProps(doc, line->pane, line->cpFirst, &para, nullptr);
      if (para.cpLim < line->cpLim && para.cpLim > 0) locator->cp = para.cpLim - 1;
    }
    return;
  }
  uint32_t cp = kQNNone;
  const uint32_t n = LineRunCount(line);
  // With no runs, or with x left of the line's start, the result is the line's first cp.
  if (n == 0 || x < line->lineStartX) {
    cp = line->cpFirst;
  } else {
    const float rx = x - line->lineStartX;
    // Runs are taken in stored order. A run counts as hit when rx lies left of its right edge, and
    // the first hit run that yields a cp decides. Hit runs that yield nothing let the scan go on.
    for (uint32_t i = 0; i < n && cp == kQNNone; ++i) {
      const LineRun* r = LineRunAt(line, i);
      const bool hit = rx < r->x + r->width;
      switch (r->kind) {
        case kRunCheckBox:
          if (!hit) break;
          // A box with no cp of its own is generated, so it maps to the line's first visible cp
          // and is flagged.
          if (r->cpFirst >= 0) {
            cp = uint32_t(r->cpFirst);
          } else {
            cp = VisibleCpCore(doc, line->pane, line->cpFirst, true, true);
            locator->generatedBoxHit = 1;
          }
          break;
        case kRunSegment:
          if (!hit) break;
          if (r->cpFirst < 0) {
            // Generated text without a cp maps to the line's first visible cp, unless a generated
            // box has already been hit.
            if (r->segment && r->segment->generated && !locator->generatedBoxHit) {
              cp = VisibleCpCore(doc, line->pane, line->cpFirst, true, true);
              locator->generatedTextHit = 1;
            }
          } else {
            cp = HtCpFromSegment(line, r, rx - r->x, locator->characterMode != 0, doc);
          }
          break;
        case kRunPicture:
        case kRunTag:
        case kRunTab:
          if (!hit || r->cpFirst < 0) break;
          cp = uint32_t(r->cpFirst);
          // The right half of a picture, tag or tab gives the cp after it, except in character
          // mode.
          if (!locator->characterMode && rx > r->x + r->width * 0.5f) cp += 1;
          break;
        default:
          break;
      }
    }
  }
  // When no run decides, the line's end is used. atEnd is 0 for break line ends and 1 otherwise.
  if (cp == kQNNone) {
    locator->cp = last;
    locator->atEnd = IsBreakLineEnd(line->lineEndKind) ? 0 : 1;
    return;
  }
  // Clamping keeps the cp from passing the line's end cp. atEnd is set only when the cp equals the
  // line's limit.
  locator->cp = std::min(cp, last);
  locator->atEnd = locator->cp == line->cpLim ? 1 : 0;
}

// The x of cp plus xOffset, with the width to cpEnd's x written through width when that pointer is
// non-null. Equal cps give width 0.
float XAndWidthForCpOnLine(FormattedLine* line, uint32_t cp, uint32_t cpEnd, float* width, float xOffset) {
  const float x = LineXFromCpCore(line, cp, nullptr);
  float w = 0;
  if (cpEnd != cp) {
    float x2 = LineXFromCpCore(line, cpEnd, nullptr);
    // When cpEnd lies left of cp, the x of cpEnd+1 (at least x) is used instead, or the text's
    // width when cpEnd is at the line's limit. Example: x 50, cpEnd at 30, cpEnd+1 at 40 give x2
    // 50 and width 0.
    if (x2 < x) {
      if (cpEnd < line->cpLim)
        x2 = std::max(x, LineXFromCpCore(line, cpEnd + 1, nullptr));
      else
        x2 = line->textWidth - line->lineStartX;
    }
    w = x2 - x;
  }
  if (width) *width = w;
  return x + xOffset;
}

// rect comes in holding the line's rectangle and goes out narrowed to the span from cp to cpEnd.
// The new left x is returned.
float XAndWidthForCp(CpLocator* locator, uint32_t cpEnd, QRectF* rect) {
  QuintorDoc* doc = locator->doc;
  Pane* pane = locator->pane;
  FormattedLine line;
  // When the line cannot be set up, the width is zeroed and x is left unchanged.
  if (!InitFormatLine(doc, pane, &line, kFormatKeepRuns)) {
    rect->setWidth(0);
    return float(rect->x());
  }
  KXArrayCP* table = pane->lineTable.get();
  // An unknown line index is looked up from the cp.
  if (locator->lineIndex == kQNNone && table && table->count() > 0) {
    const quint64 i = table->indexOfCp(static_cast<qint32>(locator->cp));
    if (i < table->count()) locator->lineIndex = static_cast<uint32_t>(i);
  }
  if (!table || locator->lineIndex >= table->count()) {
    DisposeFormattedLine(&line);
    rect->setWidth(0);
    return float(rect->x());
  }
  const auto lineCp = static_cast<uint32_t>(table->cpAtIndex(locator->lineIndex));
  const auto width = static_cast<int32_t>(DraftWidth(doc, pane, lineCp));
  FormatLine(lineCp, width, &line);
  // The whole line's baseline, replaced below by the cell line's baseline for a table row.
  locator->baseline = line.baseline;
  const uint32_t cp = locator->cp;
  if (line.lineKind != kLineTableRow) {
    float w = 0;
    const float x = XAndWidthForCpOnLine(&line, cp, cpEnd, &w, line.lineStartX);
    rect->setX(rect->x() + x);
    rect->setWidth(w);
    DisposeFormattedLine(&line);
    return float(rect->x());
  }
  // A table row: the cell holding the cp, laid out line by line down to the cp's line.
  KnotInfo tableInfo, rowInfo;
  TableProps tp{};
  DocRange t;
  uint32_t c = cp;
  // A cp outside any table knot is retried from the first visible cp after it.
  if (!CpIsWithinKnot(doc, c, kKnotTable, &t)) {
    c = VisibleCpCore(doc, pane, cp, true, true);
    CpIsWithinKnot(doc, c, kKnotTable, &t);
  }
  // A table range of at least 4 cps clamps c inward by 2 at each end. Example: range 100 to 140
  // keeps c within 102 to 138.
  if (t.cpLim >= t.cpFirst + 4) c = std::clamp(c, t.cpFirst + 2, t.cpLim - 2);
  if (FetchTable(doc, c, &tableInfo, &rowInfo, &tp)) {
    uint32_t rowCount = 1;
    const uint32_t row = ApproximateRowNumber(&tableInfo, &rowInfo, &tp, line.paneFirst, line.paneLim, &rowCount);
    // The row's width converts the line width from EMU to points, never below 0; its height is
    // taken from the incoming rect.
    QRectF rowRect(0, 0, std::max(0.0, double(width) / kEmuPerPoint), rect->height());
    QRectF cells[kMaxCellColumns];
    int32_t widths[kMaxCellColumns] = {};
    GetCellRects(&tp, row, rowCount, &tableInfo, &rowInfo, &rowRect, 1.0f, cells, widths);
    DocRange cellRange;
    const int32_t column = IndexAndRangeForCell(&tableInfo, &rowInfo, c, -1, &cellRange);
    // An unusable column leaves rect as it came in.
    if (column >= 0 && uint32_t(column) < kMaxCellColumns) {
      const CellIndents indents = GetCellIndents(&tp, uint32_t(column), &tableInfo, &rowInfo);
      const uint32_t end = std::max(cpEnd, c);
      FormattedLine cell;
      if (InitFormatLine(doc, pane, &cell, kFormatKeepRuns | kFormatTableCell)) {
        double y = cells[column].y() + double(indents.before) / kEmuPerPoint;
        // Cell lines are laid out from the cell's first cp, adding each height to y, until the
        // line holding c or the cell's last line. at advances at least one cp, so a line that does
        // not advance cannot loop forever.
        for (uint32_t at = cellRange.cpFirst;;) {
          FormatLine(at, widths[column], &cell);
          if (c < cell.cpLim || cell.cpLim >= cellRange.cpLim) break;
          y += cell.lineHeight;
          at = std::max(cell.cpLim, at + 1);
        }
        float w = 0;
        const float x = XAndWidthForCpOnLine(
            &cell, c, end, &w, cell.lineStartX + float(cells[column].x()) + float(indents.left) / kEmuPerPoint);
        // The rect becomes the cell line's: offset by the cell's left edge, left indent, top,
        // before indent and the heights of earlier lines.
        rect->setRect(rect->x() + x, rect->y() + y, w, cell.lineHeight);
        locator->baseline = cell.baseline;
      }
      DisposeFormattedLine(&cell);
    }
  }
  DisposeFormattedLine(&line);
  return float(rect->x());
}

namespace {

// Scrolls within a line taller than the view (lineRect, at the locator's line index) so that the
// part holding the locator's cp (a table cell's line, or the line itself) comes into view, moving
// the view no further than that takes. The locator's line index follows the line.
void HtShowCpInTallLine(CpLocator* locator, const QRectF& lineRect, const QRectF& visible) {
  QuintorDoc* doc = locator->doc;
  Pane* pane = locator->pane;
  KXArrayCP* table = pane->lineTable.get();
  CpLocator at = *locator;
  QRectF part = lineRect;
  // A copy of the locator measures the cp's part, so XAndWidthForCp's writes to line index and
  // baseline stay off the caller's locator.
  XAndWidthForCp(&at, at.cp + 1, &part);
  const double top = visible.top() + DraftTopInset(doc, pane);
  double shift = 0;
  if (part.height() >= visible.bottom() - top) {
    // A part as tall as the view (a picture) shows from its top when none of it is in view.
    if (part.bottom() > visible.top() && part.top() < visible.bottom()) return;
    shift = part.top() - top;
  } else if (part.top() < top) {
    // Above the usable top, the shift is negative. Below the view, it is the overflow. Example:
    // bottom 600 and part bottom 650 give a shift of 50.
    shift = part.top() - top;
  } else if (part.bottom() > visible.bottom()) {
    shift = part.bottom() - visible.bottom();
  } else {
    return;
  }
  // As the first line, the line's top lies at the view's top less its offset.
  QNPaneView* view = PaneViewOf(pane);
  const double boundsTop = (view ? view->paneBounds().y() : 0.0) + DraftTopInset(doc, pane);
  const auto lineCp = static_cast<uint32_t>(table->cpAtIndex(locator->lineIndex));
  // A positive shift lays the line out that much higher, bringing the part below into view.
  ShowDraftLineFrom(doc, pane, lineCp, float(boundsTop - (lineRect.top() - shift)));
  // The line table is rebuilt by the new layout, so the line index is looked up again.
  const quint64 i = table->indexOfCpSafe(static_cast<qint32>(locator->cp));
  locator->lineIndex = i < table->count() ? static_cast<uint32_t>(i) : kQNNone;
}

bool HtLocationVisible(CpLocator* locator, QRectF* lineRect, bool scroll, bool partOfTallLine) {
  QuintorDoc* doc = locator->doc;
  Pane* pane = locator->pane;
  if (!doc || !doc->window || !pane || !pane->lineTable) return false;
  DocRange range;
  GetPaneRange(doc, pane, &range);
  // The cp is clamped to the pane's last cp before lookup.
  if (range.cpLim > 0) locator->cp = std::min(locator->cp, range.cpLim - 1);
  KXArrayCP* table = pane->lineTable.get();
  const quint64 i = table->indexOfCpSafe(static_cast<qint32>(locator->cp));
  locator->lineIndex = i < table->count() ? static_cast<uint32_t>(i) : kQNNone;
  QNPaneView* view = PaneViewOf(pane);
  const QRectF visible = view ? view->paneVisibleRect() : QRectF();
  if (locator->lineIndex != kQNNone) {
    const DraftLine d = HtLine(table, locator->lineIndex);
    const QRectF r(d.x, d.y, d.width, d.height);
    if (lineRect) *lineRect = r;
    // Any vertical overlap with the view counts as shown; the test compares values as floats.
    const bool shown = float(r.bottom()) >= float(visible.top()) && float(r.top()) < float(visible.bottom());
    if (shown && !scroll) return true;
    // When scrolling is asked for, a line wholly in view needs no change.
    if (shown && scroll && r.top() >= visible.top() && r.bottom() <= visible.bottom()) return true;
    // A line taller than the view is shown where it holds the cp.
    if (shown && scroll && visible.bottom() < r.height()) {
      if (partOfTallLine) HtShowCpInTallLine(locator, r, visible);
      return true;
    }
  }
  if (!scroll) return false;
  FormattedLine line;
  uint32_t target = locator->cp;
  if (InitFormatLine(doc, pane, &line, kFormatKeepRuns)) {
    // Looks back half the view's height from the cp, so that the cp's line lands near the view's
    // middle. When nothing is found, the cp itself is used.
    const uint32_t above =
        PrecedingPageCpCore(doc, pane, locator->cp, locator->cp, &line, nullptr, float(visible.height() * 0.5));
    if (above != kQNNone) target = above;
  }
  DisposeFormattedLine(&line);
  ScrollVertDraft(doc, pane, target, kScrollToCp);
  // Brought to the view's middle, a line taller than the view may still hold the cp below it.
  if (table->count() == 0) {
    // Laid out here rather than by the next drawing, which then has nothing new to report.
    CalculateLines(doc, pane, nullptr);
    NoteNewScrollPosition(doc, pane);
  }
  // Scrolling changed the table, so the line index is found anew.
  const quint64 now = table->indexOfCpSafe(static_cast<qint32>(locator->cp));
  locator->lineIndex = now < table->count() ? static_cast<uint32_t>(now) : kQNNone;
  if (locator->lineIndex != kQNNone) {
    const DraftLine d = HtLine(table, locator->lineIndex);
    const QRectF r(d.x, d.y, d.width, d.height);
    if (partOfTallLine && visible.bottom() < r.height()) HtShowCpInTallLine(locator, r, visible);
  }
  // After scrolling, the result is true whether or not the cp's line was found.
  return true;
}

}  // namespace

// Also shows the cp's part of a line taller than the view.
bool IsLocationVisible(CpLocator* locator, QRectF* lineRect, bool scroll) {
  return HtLocationVisible(locator, lineRect, scroll, true);
}

// Scrolls whole lines only, never within a tall line.
bool IsLocationLineVisible(CpLocator* locator, QRectF* lineRect, bool scroll) {
  return HtLocationVisible(locator, lineRect, scroll, false);
}

// Fails only when the cp's line is not visible and there is no pane or line index. Otherwise the
// line rect is narrowed to the cp's own width.
bool GetRectContainingCp(CpLocator* locator, bool clipToView, QRectF* rect) {
  if (!IsLocationVisible(locator, rect, false) && (!locator->pane || locator->lineIndex == kQNNone)) return false;
  XAndWidthForCp(locator, locator->cp + 1, rect);
  if (!clipToView) return true;
  QNPaneView* view = PaneViewOf(locator->pane);
  const QRectF bounds = view ? view->paneBounds() : QRectF();
  // A rect at the bounds' right edge is moved one point left and counts as in view.
  if (rect->x() == bounds.right()) {
    rect->moveLeft(rect->x() - 1.0);
    return true;
  }
  // A zero width becomes 1, so a caret-wide rect can still intersect.
  if (rect->width() == 0) rect->setWidth(1.0);
  QRectF usable = bounds;
  // The usable area excludes the pane's left margin, scaled by PaneScale.
  usable.setLeft(bounds.left() + locator->pane->leftMargin / PaneScale(locator->pane));
  return rect->intersects(usable);
}
