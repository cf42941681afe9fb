// What a line does at a kink: objects that take room (check boxes, dividers, pictures, tags,
// variables, links), knots that only enter the object list or are stepped over, hidden
// objects shown as spaces, and table rows laid out as one line.

#include "QNBorders.h"
#include "QNDrawLine.h"
#include "QNKnot.h"
#include "QNLineBuild.h"
#include "QNPane.h"
#include "QNReader.h"
#include "QNTables.h"
#include "QNVariables.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"
#include "KXCharacterClasses.h"
#include "KXDrawing.h"

#include <QImage>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr float kLoHiddenObjectWidth = 20.0f;
constexpr float kLoTagSize = 16.0f;
constexpr float kLoCheckBoxWidth = 12.0f;
constexpr float kLoMissingPicture = 32.0f;
constexpr uint32_t kLoZoomFit = 0x3FFF;

float LoFinite(double v, float fallback) {
  return std::isfinite(v) ? static_cast<float>(std::clamp(v, -1.0e7, 1.0e7)) : fallback;
}

// Raise and lower of the run's vertical offset (negative raises, positive lowers).
void LoRaiseLower(const LineBuildState* st, float* raise, float* lower) {
  const float s = LoFinite(double(st->charProps.ch.subscript) / kEmuPerPoint, 0);
  *raise = s < 0 ? -s : 0;
  *lower = s > 0 ? s : 0;
}

bool LoLineHoldsUnits(const FormattedLine* line, const LineBuildState* st) {
  (void)line;
  return st->unitCount > 0 && st->cp > st->lineFirstVisible && !st->noWrap;
}

// Places an object of width at cp unless the line already holds units and has no room left
// for it (then the line is full and the answer NO). With runs kept, the object's run is added
// (run, when given, receives it).
bool LoPlaceObject(FormattedLine* line, LineBuildState* st, uint32_t cp, uint32_t kind, float width,
                   const KnotInfo& info, float height, LineRun** run) {
  if (LoLineHoldsUnits(line, st) && st->penX + width > st->rightEdge) {
    line->lineEndKind = kLineEndFull;
    return false;
  }
  st->penX += width;
  st->penXNoTrail = st->penX;
  if (st->keepRuns) {
    if (LineRun* r = AppendLineRun(line, kind, st->unitCount, static_cast<int32_t>(cp), static_cast<int32_t>(cp + 1))) {
      r->width = width;
      r->knotIndex = info.index;
      r->objectHeight = height;
      if (run) *run = r;
    }
  }
  return true;
}

// The size of a picture entry's image in points; 32 x 32 without one.
QSizeF LoPictureSize(QuintorDoc* doc, uint32_t index) {
  if (!doc->pictures || index >= doc->pictures->count()) return QSizeF(kLoMissingPicture, kLoMissingPicture);
  const QImage* read = PictureImage(doc, index);
  if (!read || read->isNull()) return QSizeF(kLoMissingPicture, kLoMissingPicture);
  const QImage& image = *read;
  auto points = [](int pixels, int dotsPerMeter) {
    return dotsPerMeter > 0 ? double(pixels) * 72.0 / (dotsPerMeter * 0.0254) : double(pixels);
  };
  return QSizeF(points(image.width(), image.dotsPerMeterX()), points(image.height(), image.dotsPerMeterY()));
}

// The border of a picture knot's props as the room each side takes.
BorderSides LoPictureBorder(QuintorDoc* doc, const Knot& knot) {
  const BorderBlock border = PictureKnotBorder(doc, knot);
  if (border.kind == 0) return BorderSides{0, 0, 0, 0};
  BorderDisplay display{};
  SetBorderDisplay(kBorderBox, 0, 1, 0, 1, &display);
  return BorderThickness(&border, display);
}

void LoPicture(FormattedLine* line, LineBuildState* st, const KnotInfo& info) {
  QuintorDoc* doc = line->doc;
  Pane* pane = line->pane;
  const uint32_t cp = st->cp;
  FinishLineSegment(line, st);
  if (line->lineEndKind != kLineEndNone) return;
  QSizeF size = LoPictureSize(doc, info.entry.value);
  double w = size.width(), h = size.height();
  const uint32_t zoom = info.entry.value3 & 0xFFFFu;
  if (zoom == kLoZoomFit) {
    const ParaProps& pp = st->paraProps.para;
    double W = double(line->paraRightEdge) - line->paraLeftEdge;
    if (pp.firstIndent > 0)
      W -= double(pp.firstIndent) / kEmuPerPoint;
    else if (pp.firstIndent < 0 && line->cpFirst > st->paraFirstVisible)
      W -= -double(pp.firstIndent) / kEmuPerPoint;
    const double H =
        double(doc->pageHeight) - (double(doc->docProps.topMargin) + double(doc->docProps.bottomMargin)) / kEmuPerPoint;
    if ((w > W || h > H) && W >= 1.0 && H >= 1.0) {
      QRectF r(0, 0, w, h);
      CenterRectangle(r, QRectF(0, 0, W, H));
      w = r.width();
      h = r.height();
    }
  } else if (zoom != 0) {
    w = w * zoom / 1000.0;
    h = h * zoom / 1000.0;
  }
  // Whatever the zoom or the fitting gives, a picture is at least a point each way.
  w = std::max(1.0, std::isfinite(w) ? std::min(w, 1.0e6) : 1.0);
  h = std::max(1.0, std::isfinite(h) ? std::min(h, 1.0e6) : 1.0);
  const BorderSides b = LoPictureBorder(doc, info.entry);
  const float total = static_cast<float>(w) + b.left + b.right;
  LineRun* r = nullptr;
  if (!LoPlaceObject(line, st, cp, kRunPicture, total, info, static_cast<float>(h), &r)) return;
  if (r) {
    r->borderAllowance = b.left + b.right;
    r->selected = pane && !pane->flashDrawing && !(line->flags & kFormatPlain) && pane->selectedFrame == kQNNone &&
                  pane->granularity != 1 && pane->selStart <= cp && cp < pane->selEnd;
  }
  st->cp = cp + 1;
  st->unitCount += 1;
  const float T = static_cast<float>(h) + b.top + b.bottom;
  float raise, lower;
  LoRaiseLower(st, &raise, &lower);
  switch (info.entry.value2) {
    case 0:
      st->ascent = std::max(st->ascent, T);
      break;
    case 1:
      st->descent = std::max(st->descent, T);
      break;
    case 2:
      st->ascent = std::max(st->ascent, T * 0.5f + raise - lower);
      st->descent = std::max(st->descent, T - T * 0.5f - raise + lower);
      break;
    case 3:
      st->ascent = std::max(st->ascent, T + raise - lower);
      st->descent = std::max(st->descent, lower);
      break;
    default:
      break;
  }
  AddLineObject(line, st, cp, 8);
}

// Text of a link: its name, or its address when the name is empty (at most 255 units).
uint32_t LoLinkText(QuintorDoc* doc, const KnotInfo& info, char16_t* buffer) {
  uint32_t n = 0;
  if (info.kinkCount >= 3) {
    n = 255;
    FetchText(doc, nullptr, info.kinks[1] + 1, info.kinks[2], buffer, &n);
  }
  if (n == 0 && info.kinkCount >= 2) {
    n = 255;
    FetchText(doc, nullptr, info.kinks[0] + 1, info.kinks[1], buffer, &n);
  }
  return std::min<uint32_t>(n, 255);
}

void LoAddShownText(FormattedLine* line, LineBuildState* st, char16_t* units, uint32_t n, uint32_t cp) {
  if (st->charProps.ch.caps != 0) {
    const int t = TypeOfChar(st->previousChar);
    EnforceCase(units, n, st->charProps.ch.caps, t == kCharSpace || t == kCharPunct);
  }
  if (LineRun* seg = CurrentLineSegmentCore(line, st, st->unitCount, static_cast<int32_t>(cp)))
    AddRunToLineSegment(seg, units, n, static_cast<int32_t>(cp), static_cast<int32_t>(cp + 1), &st->charProps);
  st->unitCount += n;
  if (n > 0) st->previousChar = units[n - 1];
}

void LoShowHidden(FormattedLine* line, LineBuildState* st, const KnotInfo& info, char16_t unit) {
  const uint32_t cp = st->cp;
  FinishLineSegment(line, st);
  if (line->lineEndKind != kLineEndNone || st->cp < cp) {
    line->lineEndKind = kLineEndFull;
    return;
  }
  const char16_t figureSpace = 0x2007;
  if (LineRun* seg = CurrentLineSegmentCore(line, st, st->unitCount, static_cast<int32_t>(cp))) {
    AddRunToLineSegment(seg, &figureSpace, 1, static_cast<int32_t>(cp), static_cast<int32_t>(cp + 1), &st->charProps);
    const uint32_t index = st->openSegment;
    st->cp = cp + 1;
    FinishLineSegment(line, st);
    if (st->cp <= cp) {
      // The kink's room did not fit: it starts the next line rather than vanish from both.
      line->lineEndKind = kLineEndFull;
      return;
    }
    if (index < LineRunCount(line)) {
      LineRun* r = LineRunAt(line, index);
      if (r->kind == kRunSegment && r->cpFirst == static_cast<int32_t>(cp)) {
        st->penX += kLoHiddenObjectWidth - r->width;
        st->penXNoTrail = st->penX;
        r->width = kLoHiddenObjectWidth;
      }
    }
  }
  if (st->showMarks) {
    const uint32_t code = info.kinkCount <= 1                   ? kMarkSingleKink
                          : info.kinkAtCp == 0                  ? kMarkBegKink
                          : info.kinkAtCp + 1 == info.kinkCount ? kMarkEndKink
                                                                : kMarkMidKink;
    AddMarkRun(line, st, cp, code, static_cast<uint16_t>(info.entry.type));
  }
  st->cp = cp + 1;
  if (unit == kQNKink1) line->lineEndKind = kLineEndParagraph;
}

// ---- Laid-out rows
//
// A row's height is the height of its tallest cell, and a cell holds every table nested in it:
// at the deepest nesting a document may hold, one row is thousands of lines. The engine lays a
// row out many times for one scroll or repaint (to find line starts, to measure a page, to draw),
// so each row's cell lines are kept, per width, until anything that could change them changes.

struct LoRowLayout {
  const QuintorDoc* doc = nullptr;
  const Pane* pane = nullptr;
  uint64_t changes = 0;  // LayoutChangeCount() then
  quint64 piecesStamp = 0, knotsStamp = 0, charStamp = 0, paraStamp = 0;
  uint32_t cpMac = 0;
  quint64 propsCount = 0, picturesCount = 0;
  uint32_t paneBits = 0;
  uint32_t rowFirst = 0, limit = 0, paneFirst = 0, paneLim = 0;
  int32_t width = 0;
  double content = 0;
  struct Cell {
    uint32_t first;
    int32_t width;
    std::vector<CellLine> lines;
  };
  std::vector<Cell> cells;
};

constexpr size_t kLoKeptRows = 64;

// Rows are laid out by the thread that draws: each thread keeps its own.
std::vector<LoRowLayout>& LoKeptRows() {
  thread_local std::vector<LoRowLayout> rows;
  return rows;
}

// What a row's layout depends on besides its cps and width.
LoRowLayout LoRowKey(QuintorDoc* doc, const Pane* pane) {
  LoRowLayout key;
  key.doc = doc;
  key.pane = pane;
  key.changes = LayoutChangeCount();
  key.piecesStamp = doc->pieces ? doc->pieces->stamp() : 0;
  key.knotsStamp = doc->knots ? doc->knots->stamp() : 0;
  key.charStamp = doc->charRuns ? doc->charRuns->stamp() : 0;
  key.paraStamp = doc->paraRuns ? doc->paraRuns->stamp() : 0;
  key.cpMac = doc->cpMac;
  key.propsCount = doc->props ? doc->props->count() : 0;
  key.picturesCount = doc->pictures ? doc->pictures->count() : 0;
  key.paneBits = pane ? (pane->kind << 8) | (uint32_t(pane->showHiddenObjects) << 1) |
                            uint32_t(pane->showObjectInternals) | (uint32_t(pane->showMarks) << 2)
                      : 0xFFFFFFFFu;
  return key;
}

bool LoSameState(const LoRowLayout& a, const LoRowLayout& b) {
  return a.doc == b.doc && a.pane == b.pane && a.changes == b.changes && a.piecesStamp == b.piecesStamp &&
         a.knotsStamp == b.knotsStamp && a.charStamp == b.charStamp && a.paraStamp == b.paraStamp &&
         a.cpMac == b.cpMac && a.propsCount == b.propsCount && a.picturesCount == b.picturesCount &&
         a.paneBits == b.paneBits;
}

// Drops the rows laid out before the last change.
void LoForgetStaleRows(const LoRowLayout& now) {
  std::vector<LoRowLayout>& rows = LoKeptRows();
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [&](const LoRowLayout& r) { return r.doc == now.doc && !LoSameState(r, now); }),
             rows.end());
}

}  // namespace

const std::vector<CellLine>* LaidOutCellLines(QuintorDoc* doc, const Pane* pane, uint32_t cellFirst, int32_t width) {
  if (!doc) return nullptr;
  const LoRowLayout now = LoRowKey(doc, pane);
  for (const LoRowLayout& r : LoKeptRows()) {
    if (!LoSameState(r, now)) continue;
    for (const LoRowLayout::Cell& c : r.cells)
      if (c.first == cellFirst && c.width == width) return &c.lines;
  }
  return nullptr;
}

BorderSides PictureBorderSides(QuintorDoc* doc, const Knot& knot) {
  return doc ? LoPictureBorder(doc, knot) : BorderSides{0, 0, 0, 0};
}

void HandleKink(FormattedLine* line, LineBuildState* st) {
  QuintorDoc* doc = line->doc;
  Pane* pane = line->pane;
  const uint32_t cp = st->cp;
  const char16_t unit = st->text[cp - st->textFirst];
  KnotInfo info;
  FetchKnot(doc, cp, &info, 0);
  const bool atKink = info.index != kQNNone && info.kinkAtCp < info.kinkCount && info.kinks[info.kinkAtCp] == cp;
  if (!atKink) {
    st->cp = cp + 1;
    if (line->lineKind == kLineDivider) line->lineEndKind = kLineEndParagraph;
    return;
  }
  if (pane && pane->showHiddenObjects) {
    LoShowHidden(line, st, info, unit);
    return;
  }
  const uint32_t type = info.entry.type;
  const uint32_t structure = type < kKnotTypeCount ? g_knotDescs[type].structure : 0;
  const bool beg = info.kinkAtCp == 0 && info.cpFirst == cp;

  if (structure == 2) {
    if (line->flags & kFormatTableCell) {
      // A cell's own line ends after its closing kink (a row's later kink); the row's and the
      // table's opening kinks are stepped over.
      const bool closing = type == kKnotRow && info.kinkAtCp > 0;
      st->cp = cp + (type == kKnotTable && beg ? 2 : 1);
      if (closing) {
        // An empty cell's line is as tall as its font, as an empty paragraph's line is: the row
        // keeps the height of a line of text, and the caret in the cell is a whole line high.
        if (st->unitCount == 0 && info.kinks[info.kinkAtCp - 1] + 1 == cp) EnsureLineHeightSet(line, st);
        st->unitCount += 1;
        st->cellLineEnded = true;
      }
      return;
    }
    if (st->unitCount > 0) {
      // Text before a table ends its own line; the row starts the next.
      line->lineEndKind = kLineEndParagraph;
      return;
    }
    LayoutTableRow(line, st);
    return;
  }

  if (structure == 1) {
    if (beg && info.kinkCount > 0) {
      const uint32_t cls = g_knotDescs[type].lineClass;
      if (cls != 5 && cls != 12 && (!pane || pane->kind < 2 || type != 0)) AddLineObject(line, st, cp, cls);
    }
    if (type == kKnotTag && beg) {
      FinishLineSegment(line, st);
      if (line->lineEndKind != kLineEndNone) return;
      if (!LoPlaceObject(line, st, cp, kRunTag, kLoTagSize, info, kLoTagSize, nullptr)) return;
      st->unitCount += 1;
      st->cp = std::max(info.cpLim, cp + 1);
      float raise, lower;
      LoRaiseLower(st, &raise, &lower);
      st->ascent = std::max(st->ascent, kLoTagSize + raise - lower);
      st->descent = std::max(st->descent, lower);
      return;
    }
    if (type == kKnotLink) {
      char16_t text[256];
      const uint32_t n = LoLinkText(doc, info, text);
      FinishLineSegment(line, st);
      if (line->lineEndKind != kLineEndNone || st->cp < cp) {
        line->lineEndKind = kLineEndFull;
        return;
      }
      LoAddShownText(line, st, text, n, cp);
      st->cp = std::max(info.cpLim, cp + 1);
      return;
    }
    if (info.kinkAtCp + 1 == info.kinkCount && info.kinkCount > 1) {
      st->cp = cp + 1;
      // An end kink that closes the paragraph (a list whose last item has no line feed of its
      // own) ends the line too: a line never runs on into the next paragraph's text.
      if (unit == kQNKink1 && st->unitCount > 0 && st->cp >= st->para.cpLim) {
        st->unitCount += 1;
        line->lineEndKind = doc->cpMac > 0 && cp == doc->cpMac - 1 ? kLineEndDocument : kLineEndParagraph;
      }
      return;
    }
    DocRange shown;
    if (ShouldShowKnot(&info, cp + 1, pane, &shown)) {
      st->cp = cp + 1;
      if (type == kKnotBookmark || type == kKnotTag) st->skipTarget = info.cpLim;
    } else {
      st->cp = std::max(shown.cpLim, cp + 1);
      st->skipTarget = (type == kKnotNote && beg && pane && pane->kind == 2) ? info.cpLim : kQNNone;
    }
    return;
  }

  switch (type) {
    case kKnotCheckbox: {
      FinishLineSegment(line, st);
      if (line->lineEndKind != kLineEndNone) return;
      // The box takes the room it is drawn in (a 10-point box and its gap), so the text after
      // it starts beyond the box instead of under it.
      LineRun* r = nullptr;
      if (!LoPlaceObject(line, st, cp, kRunCheckBox, kLoCheckBoxWidth, info, 0, &r)) return;
      if (r) r->checked = static_cast<uint8_t>(info.entry.value & 0xFFu);
      float raise, lower;
      LoRaiseLower(st, &raise, &lower);
      st->ascent = std::max(st->ascent, raise - lower);
      st->descent = std::max(st->descent, lower);
      st->cp = cp + 1;
      st->unitCount += 1;
      AddLineObject(line, st, cp, 1);
      return;
    }
    case kKnotDivider:
      if (st->unitCount > 0 && cp > st->lineFirstVisible) {
        line->lineEndKind = kLineEndFull;
        return;
      }
      st->cp = cp + 1;
      line->lineKind = kLineDivider;
      EnsureLineHeightSet(line, st);
      AddLineObject(line, st, cp, 2);
      line->lineEndKind = kLineEndParagraph;
      return;
    case kKnotPicture:
      LoPicture(line, st, info);
      return;
    case kKnotVariable: {
      char16_t buffer[258] = {};
      GetVariableUstring(&info, pane, buffer);
      const uint32_t n = std::min<uint32_t>(buffer[0], 255);
      LoAddShownText(line, st, buffer + 1, n, cp);
      if (st->showMarks) AddMarkRun(line, st, cp, kMarkVariable, static_cast<uint16_t>(type));
      st->cp = cp + 1;
      AddLineObject(line, st, cp, 11);
      return;
    }
    default:
      // Other single kinks take no room.
      st->cp = cp + 1;
      return;
  }
}

void LayoutTableRow(FormattedLine* line, LineBuildState* st) {
  QuintorDoc* doc = line->doc;
  Pane* pane = line->pane;
  const uint32_t cp = st->cp;
  KnotInfo tableInfo, rowInfo;
  TableProps tp{};
  if (!FetchTable(doc, cp, &tableInfo, &rowInfo, &tp)) {
    st->cp = cp + 1;
    return;
  }
  uint32_t limit = rowInfo.cpLim;
  if (uint64_t(rowInfo.cpLim) + 1 >= tableInfo.cpLim) limit = tableInfo.cpLim;
  line->rowFirst = rowInfo.cpFirst;
  line->lineKind = kLineTableRow;
  line->lineStartX = 0;
  line->spaceAbove = line->spaceBelow = 0;
  uint32_t rowCount = 1;
  const uint32_t row = ApproximateRowNumber(&tableInfo, &rowInfo, &tp, line->paneFirst, line->paneLim, &rowCount);
  const uint32_t columns = TableColumnCount(&tp);
  QRectF rowRect(0, 0, std::max(0.0, double(line->width) / kEmuPerPoint), 0);
  QRectF cellRects[kMaxCellColumns];
  int32_t widths[kMaxCellColumns] = {};
  GetCellRects(&tp, row, rowCount, &tableInfo, &rowInfo, &rowRect, 1.0f, cellRects, widths);

  const int32_t h = tp.rowHeight;
  double content = 0;
  if (h >= 0) {
    LoRowLayout laid = LoRowKey(doc, pane);
    laid.rowFirst = rowInfo.cpFirst;
    laid.limit = limit;
    laid.paneFirst = line->paneFirst;
    laid.paneLim = line->paneLim;
    laid.width = line->width;
    const LoRowLayout* kept = nullptr;
    LoForgetStaleRows(laid);
    for (const LoRowLayout& r : LoKeptRows())
      if (LoSameState(r, laid) && r.rowFirst == laid.rowFirst && r.limit == laid.limit &&
          r.paneFirst == laid.paneFirst && r.paneLim == laid.paneLim && r.width == laid.width)
        kept = &r;
    if (kept) {
      content = kept->content;
    } else {
      FormattedLine cell;
      if (InitFormatLine(doc, pane, &cell, kFormatTableCell)) {
        for (int32_t c = 0; c < int32_t(kMaxCellColumns); ++c) {
          DocRange range;
          if (IndexAndRangeForCell(&tableInfo, &rowInfo, 0, c, &range) < 0) break;
          const int32_t width = uint32_t(c) < columns ? widths[c] : 0;
          LoRowLayout::Cell lines{range.cpFirst, width, {}};
          double sum = 0;
          for (uint32_t at = range.cpFirst; at < range.cpLim;) {
            FormatLine(at, width, &cell);
            sum += cell.lineHeight;
            lines.lines.push_back(CellLine{at, cell.lineHeight});
            at = std::max(cell.cpLim, at + 1);
          }
          content = std::max(content, sum);
          laid.cells.push_back(std::move(lines));
        }
      }
      DisposeFormattedLine(&cell);
      laid.content = content;
      std::vector<LoRowLayout>& rows = LoKeptRows();
      if (rows.size() >= kLoKeptRows) rows.erase(rows.begin());
      rows.push_back(std::move(laid));
    }
    if (h > 0) content = std::max(content, double(h) / kEmuPerPoint);
  }
  const bool firstRow = rowInfo.cpFirst == tableInfo.cpFirst + 1;
  const bool lastRow = uint64_t(rowInfo.cpLim) + 1 >= tableInfo.cpLim;
  int64_t top = std::max(0, tp.cellBefore), bottom = std::max(0, tp.cellAfter);
  if (tp.insideOnly) {
    if (firstRow) top = 0;
    if (lastRow) bottom = 0;
  }
  // An exact height is the whole room the row takes besides its margins and border.
  if (h < 0) {
    top = -int64_t(h);
    bottom = 0;
  }
  int64_t extra = top + bottom;
  if (firstRow) extra += tp.top;
  if (lastRow) extra += tp.bottom;
  double height = content + double(extra) / kEmuPerPoint;
  BorderDisplay first{};
  BorderSides firstSides{0, 0, 0, 0};
  if (tp.border.kind != 0) {
    SetBorderDisplay(tp.border.kind, row, rowCount, 0, columns, &first);
    firstSides = BorderThickness(&tp.border, first);
    height += firstSides.top + firstSides.bottom;
  }
  line->lineStartX = LoFinite(rowRect.x(), 0);
  line->contentRightX = LoFinite(rowRect.x() + rowRect.width(), 0);
  line->paraLeftEdge = line->lineStartX;
  line->paraRightEdge = line->contentRightX;
  if (tp.border.kind != 0) {
    line->paraLeftEdge -= firstSides.left;
    BorderDisplay last{};
    SetBorderDisplay(tp.border.kind, row, rowCount, columns - 1, columns, &last);
    line->paraRightEdge += BorderThickness(&tp.border, last).right;
  }
  line->extent = line->paraRightEdge;
  line->lineHeight = std::max(1.0f, LoFinite(height, 1.0f));
  line->baseline = 0;
  st->penX = st->penXNoTrail = line->extent;
  st->cp = std::max(limit, cp + 1);
  st->unitCount += 1;
  line->lineEndKind = kLineEndRow;
  line->paginationMark = 0;
}
