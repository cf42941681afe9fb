// Table rows: the table's back colour under the row, each cell's border and background, the
// selected columns, title-row and stripe shading, the cells' text lines clipped to their cells
// and the light guide lines of a borderless table.

#include "QNBorderPaint.h"
#include "QNDraft.h"
#include "QNDrawLine.h"
#include "QNDrawing.h"
#include "QNEngine.h"
#include "QNLayout.h"
#include "QNLineBuild.h"
#include "QNPane.h"
#include "QNPaneView.h"
#include "QNTables.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Divides the row width and the cell indents to turn them into view units; 12700 of them make one
// point.
constexpr double kDtEmuPerPoint = 12700.0;

// Reads kinks[column + 1], the cp of the cell's closing kink, and returns the value of the knot
// found at exactly that cp. For example, column 2 reads kinks[3]. A column past the row's kink
// count or past kKnotInfoMaxKinks gives kKolorNone, as does a document without knots.
Kolor DtCellColour(QuintorDoc* doc, const KnotInfo& row, uint32_t column) {
  // The cell's closing kink carries its colour.
  if (column + 1 >= row.kinkCount || column + 1 >= static_cast<uint32_t>(kKnotInfoMaxKinks)) return kKolorNone;
  const uint32_t cp = row.kinks[column + 1];
  if (!doc->knots) return kKolorNone;
  qint32 actual = 0;
  const quint64 i = doc->knots->indexOfCp(static_cast<qint32>(cp), &actual);
  // A miss, or a nearest entry whose cp differs from the kink's, means the cell carries no colour
  // knot.
  if (i >= doc->knots->count() || static_cast<uint32_t>(actual) != cp) return kKolorNone;
  Knot knot{};
  doc->knots->getEntry(&knot, i);
  return knot.value;
}

// The row's position among its table's rows, 0 for the first: its stripe parity. The row number
// used for borders stops counting at the third row, so it can't tell odd rows from even ones.
uint32_t DtRowPosition(QuintorDoc* doc, const KnotInfo& table, const KnotInfo& row) {
  // A row that starts at or before the table's first cp is counted as the first row.
  if (!doc->knots || row.cpFirst <= table.cpFirst) return 0;
  qint32 actual = 0;
  // Scanning starts at the first knot after the table's opening cp. NoIndex falls back to index 0,
  // and the cp checks below skip anything before the table.
  quint64 i = doc->knots->indexOfCp(static_cast<qint32>(table.cpFirst + 1), &actual);
  if (i == KXArrayCP::NoIndex) i = 0;
  uint32_t n = 0;
  for (const quint64 count = doc->knots->count(); i < count; ++i) {
    const auto cp = static_cast<uint32_t>(doc->knots->cpAtIndex(i));
    // The scan stops at the row's own start, so n counts the row-opening knots strictly between
    // the table's start and this row. The third row gets 2.
    if (cp >= row.cpFirst) break;
    if (cp <= table.cpFirst) continue;
    Knot knot{};
    doc->knots->getEntry(&knot, i);
    if (knot.type == kKnotRow && knot.kink == kKinkBeg) ++n;
  }
  return n;
}

// The fill grows darker toward the middle band and lighter toward the top and bottom. It shades
// title-row cells that have no configured colour, and the dark set is used under replaced dark
// colours.
void DtFillGradient(QPainter* painter, const QRectF& rect, bool dark) {
  QLinearGradient g(rect.topLeft(), rect.bottomLeft());
  if (dark) {
    g.setColorAt(0.0, QColor(96, 96, 96));
    g.setColorAt(0.5, QColor(48, 48, 48));
    g.setColorAt(1.0, QColor(96, 96, 96));
  } else {
    g.setColorAt(0.0, Qt::white);
    g.setColorAt(0.5, QColor(226, 226, 226));
    g.setColorAt(1.0, Qt::white);
  }
  painter->fillRect(rect, g);
}

}  // namespace

// Fetches the table and row from rowLine->rowFirst. For each column it then draws the border, the
// fill and the visible text lines, and it draws the guide frame last. It returns early without a
// painter, line or document, or when FetchTable or InitFormatLine fails.
void DrawTableRow(FormattedLine* rowLine, QRectF rect) {
  QPainter* painter = QNCurrentPainter();
  if (!painter || !rowLine || !rowLine->doc) return;
  QuintorDoc* doc = rowLine->doc;
  Pane* pane = rowLine->pane;
  const float scale = PaneScale(pane);
  const bool plain = rowLine->flags & kFormatPlain;

  KnotInfo table{}, row{};
  TableProps T{};
  if (!FetchTable(doc, rowLine->rowFirst, &table, &row, &T)) return;
  // Whole columns are highlighted only at granularity 1, outside flash drawing, when the selection
  // overlaps the row. Cell lines then get kFormatNoSelection so they do not draw their own
  // selection over the column fill.
  const bool columnHighlight = pane && !pane->flashDrawing && pane->granularity == 1 && row.cpFirst <= pane->selEnd &&
                               pane->selStart <= row.cpLim && ShouldHighlightSelection(doc, pane) != 0;

  // visible is the pane's bounds cut at the left margin. Bounds at x 0, width 500, with leftEdge
  // 20 become x 20, width 480. Without a view it is an empty rect at the margin.
  QRectF visible;
  const double leftEdge = pane ? pane->leftMargin / scale : 0.0;
  if (QNPaneView* view = PaneViewOf(pane)) {
    visible = view->paneBounds();
    if (leftEdge > visible.x()) {
      visible.setWidth(visible.width() - (leftEdge - visible.x()));
      visible.moveLeft(leftEdge);
    }
  } else {
    visible = QRectF(leftEdge, 0, 0, 0);
  }

  QRectF rowRect(rect.x(), rect.y(), rowLine->width / kDtEmuPerPoint, rect.height());
  // One FormattedLine is reused for every line of every cell and disposed once after the loop.
  FormattedLine cell;
  if (!InitFormatLine(doc, pane, &cell,
                      rowLine->flags | kFormatTableCell | (columnHighlight ? uint32_t(kFormatNoSelection) : 0u)))
    return;

  const bool dark = rowLine->darkColours;
  // Only the table's first row, starting within one cp of the table, is a title row.
  const bool titleRow = T.titleRow && row.cpFirst <= table.cpFirst + 1;
  BorderBlock border = T.border;
  const bool backFill = !plain && KolorIsColor(border.backColor);
  bool backReplaced = false;
  // Under dark colours, that back colour or a non-colour is replaced by the palette's Base colour.
  // A result below 0x01000000 becomes kKolorNone. backReplaced later steers the cell, title and
  // stripe colours.
  if (dark && (border.backColor == 0x64FFFFFFu || !KolorIsColor(border.backColor))) {
    Kolor k = KolorFromColorCore(QGuiApplication::palette().color(QPalette::Base));
    if (k < 0x01000000u) k = kKolorNone;
    border.backColor = k;
    backReplaced = true;
  }
  uint32_t rowCount = 1;
  const uint32_t rowNumber = ApproximateRowNumber(&table, &row, &T, rowLine->scanFirst, rowLine->scanLim, &rowCount);
  bool stripeOdd = false;
  // The stripe position is counted from 0, minus one when a title row comes first, so the first
  // body row is even. Position 3 after a title row gives 2, which is not striped.
  if (T.stripe && !titleRow) {
    uint32_t n = DtRowPosition(doc, table, row);
    if (T.titleRow && n > 0) --n;
    stripeOdd = n % 2 == 1;
  }
  // Guides are drawn only for borderless, non-plain tables. They appear when the pane shows
  // bounds, or when no frame is selected and the selection reaches to within two cps of both table
  // ends.
  const bool guides =
      border.kind == kBorderNone && !plain &&
      (pane &&
       (pane->showBounds1 || pane->showBounds2 ||
        (pane->selectedFrame == kQNNone && pane->selStart <= table.cpFirst + 2 && pane->selEnd >= table.cpLim - 2)));
  bool titleDrawn = false;

  const uint32_t columns = TableColumnCount(&T);
  QRectF cellRects[kMaxCellColumns];
  int32_t widths[kMaxCellColumns] = {};
  GetCellRects(&T, rowNumber, rowCount, &table, &row, &rowRect, 1.0f, cellRects, widths);
  // rowRect is reset to rect's vertical extent before the fill, whatever GetCellRects left in it.
  if (backFill) {
    rowRect.setY(rect.y());
    rowRect.setHeight(rect.height());
    painter->fillRect(rowRect, ColorFromKolor(border.backColor));
  }

  double guideLeft[kMaxCellColumns] = {}, guideRight[kMaxCellColumns] = {};
  const bool inColumns = pane && pane->columnFirst <= pane->columnLast;
  for (uint32_t i = 0; i < columns; ++i) {
    const bool selectedColumn = columnHighlight && inColumns && i >= pane->columnFirst && i <= pane->columnLast;
    // A plain drawing with a column highlight draws only the selected columns, with no borders.
    if (columnHighlight && plain && !selectedColumn) continue;
    const QRectF& cellRect = cellRects[i];
    const CellIndents ind = GetCellIndents(&T, i, &table, &row);
    QRectF textRect(cellRect.x() + ind.left / kDtEmuPerPoint, cellRect.y() + ind.before / kDtEmuPerPoint,
                    cellRect.width() - (ind.left + ind.right) / kDtEmuPerPoint, cellRect.height());
    // This is reset for each column because cell carries the previous column's background.
    cell.background = kKolorNone;
    BorderDisplay display{};
    if (border.kind != kBorderNone || backFill) {
      // border is a local copy, so clearing its back colour keeps DrawBorder from painting it.
      // T.border stays intact for the stripe and thickness checks.
      if (border.kind != kBorderNone && !backFill) border.backColor = kKolorNone;
      if (backFill && !backReplaced) cell.background = border.backColor;
      SetBorderDisplay(border.kind, rowNumber, rowCount, i, columns, &display);
      if (!(columnHighlight && plain)) DrawBorder(doc, &border, false, display, cellRect);
    }
    DocRange range{doc, 0, 0};
    // A missing cell still gets its border and shading but no text. range receives the cell's cp
    // span.
    const bool exists = IndexAndRangeForCell(&table, &row, kQNNone, static_cast<int32_t>(i), &range) >= 0;
    const Kolor c = exists ? DtCellColour(doc, row, i) : kKolorNone;
    Kolor passed = kKolorNone;
    // The fill is chosen in this order: selected column, the cell's own colour, title-row shading,
    // then stripe. passed becomes the background that DrawFormattedLine gets for each text line.
    if (selectedColumn) {
      if (!plain) DrawLineHighlight(rowLine, cellRect);
      passed = c;
    } else if (KolorIsColor(c)) {
      Kolor fill = c;
      if (dark && backReplaced) {
        cell.background = c;
        if (c == 0x64FFFFFFu) fill = KolorFromColorCore(QGuiApplication::palette().color(QPalette::Base));
      } else if (dark) {
        cell.background = kKolorBlack;
      }
      if (KolorIsColor(fill)) painter->fillRect(cellRect, ColorFromKolor(fill));
      passed = fill;
    } else if (titleRow) {
      titleDrawn = true;
      if (g_quintorConfig.titleRowColorOn) {
        Kolor K = g_quintorConfig.titleRowColor;
        bool replaced = false;
        if (K == 0x64E6E6E6u && dark && backReplaced) {
          K = 0x644D4141u;
          replaced = true;
        }
        if (KolorIsColor(K)) painter->fillRect(cellRect, ColorFromKolor(K));
        cell.background = replaced || !KolorIsColor(K) ? 0x64FFFFFFu : 0x64C0C0C0u;
      } else if (dark && backReplaced) {
        DtFillGradient(painter, cellRect, true);
        cell.background = 0x64FFFFFFu;
      } else {
        DtFillGradient(painter, cellRect, false);
        cell.background = 0x64C0C0C0u;
      }
    } else if (stripeOdd) {
      const Kolor S = T.stripeColor;
      if (dark && S == 0x64FAF6F3u &&
          (backReplaced || T.border.backColor == 0x64FFFFFFu || !KolorIsColor(T.border.backColor))) {
        cell.background = 0x64FFFFFFu;
        painter->fillRect(cellRect, ColorFromKolor(0x64781404u));
        passed = 0x64781404u;
      } else {
        cell.background = 0x64C0C0C0u;
        if (KolorIsColor(S)) {
          painter->fillRect(cellRect, ColorFromKolor(S));
          passed = S;
        }
      }
    }
    // The guide extents include the border thickness on each side, so guides run outside drawn
    // borders.
    guideLeft[i] = cellRect.x();
    guideRight[i] = cellRect.x() + cellRect.width();
    if (border.kind != kBorderNone) {
      const BorderSides sides = BorderThickness(&T.border, display);
      guideLeft[i] -= sides.left;
      guideRight[i] += sides.right;
    }
    if (!exists) continue;
    // Flash drawing clips to the visible area alone, otherwise to the cell within it. An empty
    // clip skips the text.
    QRectF clip = pane && pane->flashDrawing ? visible : cellRect.intersected(visible);
    if (!(clip.width() > 0) || !(clip.height() > 0)) continue;
    uint32_t cp = range.cpFirst;
    const bool flash = pane && pane->flashDrawing;
    // A cell may hold thousands of lines (tables nested in it): the lines above the clip are
    // stepped over by the heights its row's layout kept, and those below it are not laid out.
    if (const std::vector<CellLine>* kept = flash ? nullptr : LaidOutCellLines(doc, pane, range.cpFirst, widths[i])) {
      // Kept lines that end at or above the clip top are stepped over. cp moves to the next kept
      // line's start, or to range.cpLim after the last one.
      for (size_t k = 0; k < kept->size(); ++k) {
        if (textRect.y() + (*kept)[k].height > clip.top()) break;
        textRect.translate(0, (*kept)[k].height);
        cp = k + 1 < kept->size() ? (*kept)[k + 1].cp : range.cpLim;
      }
    }
    // An empty cell has one line, its closing mark's: drawn when the selection takes that mark,
    // which then shows as the end of a cell with text does.
    const bool emptySelected = range.cpFirst >= range.cpLim && pane && pane->selStart <= range.cpFirst &&
                               pane->selEnd > range.cpFirst && pane->selectedFrame == kQNNone;
    // A line that does not advance ends the cell: a damaged document must not loop here.
    while (cp < range.cpLim || (emptySelected && cp == range.cpFirst)) {
      // Outside flash drawing, layout stops at the first line starting below the clip.
      if (!flash && textRect.y() >= clip.bottom()) break;
      FormatLine(cp, widths[i], &cell);
      // In flash drawing, a line that would overflow the cell's bottom is not drawn.
      if (pane && pane->flashDrawing && textRect.y() + cell.lineHeight > cellRect.y() + cellRect.height()) break;
      DrawFormattedLine(&cell, passed, 0.0f, QRectF(textRect.x(), textRect.y(), textRect.width(), cell.lineHeight),
                        clip);
      if (cell.cpLim <= cp) break;
      cp = cell.cpLim;
      textRect.translate(0, cell.lineHeight);
    }
  }
  DisposeFormattedLine(&cell);

  // A frame is also drawn around a shaded title row of a borderless table.
  if (columns > 0 && (guides || (titleDrawn && border.kind == kBorderNone && !plain))) {
    const double widen = g_quintorConfig.wideCaret ? 6.0 : 2.0;
    // The clip is widened by 6 or 2 units depending on wideCaret and intersected with the current
    // one. save and restore confine it to the guides.
    QRectF clip = visible.adjusted(-widen, 0, widen, 0);
    painter->save();
    if (clip.width() > 0 && clip.height() > 0) painter->setClipRect(clip, Qt::IntersectClip);
    const Kolor colour = titleDrawn ? 0x64C0C0C0u : 0x64E0E0E0u;
    // px is one device pixel in view units. The guide positions are snapped to device pixels.
    const double px = 1.0 / scale;
    double top = SnapToPixel(cellRects[0].y(), scale);
    double bottom = SnapToPixel(cellRects[0].y() + cellRects[0].height(), scale);
    // The left guide sits one pixel left of the first column's outer edge, and the right one just
    // inside the last column's edge.
    const double xL = SnapToPixel(guideLeft[0], scale) - px;
    const double xR = SnapToPixel(guideRight[columns - 1] - 1, scale);
    const float w = static_cast<float>(px);
    DrawLineCore(float(xL), float(top), float(xR), float(top), w, colour, nullptr, 0);
    // A row ending within one cp of the table's end is the last row. Only it or a title row gets a
    // bottom line, and the side guides then stop above that line.
    const bool lastRow = row.cpLim + 1 >= table.cpLim;
    if (lastRow || titleDrawn) {
      DrawLineCore(float(xL), float(bottom - px), float(xR + px), float(bottom - px), w, colour, nullptr, 0);
      bottom -= px;
    }
    DrawLineCore(float(xL), float(top), float(xL), float(bottom), w, colour, nullptr, 0);
    DrawLineCore(float(xR), float(top), float(xR), float(bottom), w, colour, nullptr, 0);
    for (uint32_t i = 0; i + 1 < columns; ++i) {
      // Each divider sits midway between one column's right guide and the next column's left
      // guide.
      const double x = SnapToPixel((guideRight[i] + guideLeft[i + 1]) * 0.5, scale) - px;
      DrawLineCore(float(x), float(top), float(x), float(bottom), w, colour, nullptr, 0);
    }
    painter->restore();
  }
}
