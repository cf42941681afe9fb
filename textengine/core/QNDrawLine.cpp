/*
 * Draws one laid-out line on the current painter. DrawFormattedLine fills the background and
 * paints the paragraph's border or shading. It then hands a table row to DrawTableRow, or clips
 * and draws either the line's runs (DlDrawRuns) or a divider (DlDrawDivider). DlDrawRuns
 * dispatches each run by kind to highlights, bar tabs, check boxes, underlines, find hits,
 * invisible marks, typeset text, pictures placed by FindPictureOnLine, selection fills and tab
 * leaders. The selection colour comes from TextSelectionKolor through DrawLineHighlight. Mark
 * glyphs are one-glyph typeset lines kept in a static map that is never emptied. The plain flag
 * and the pane's flashDrawing each suppress some of these parts.
 */
#include "QNDrawLine.h"
#include "QNReader.h"

#include "QNBorderPaint.h"
#include "QNBorders.h"
#include "QNDraft.h"
#include "QNDrawing.h"
#include "QNEngine.h"
#include "QNLayout.h"
#include "QNLineSegment.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QuintorDoc.h"
#include "Typesetter.h"

#include "KXArray.h"
#include "KXArrayCP.h"
#include "KXCharacterClasses.h"
#include "KXKernel.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace {

constexpr Kolor kDlSelectionKolor = 0x64C0C0C0u;
constexpr Kolor kDlMarkKolor = 0x64808080u;
constexpr uint8_t kDlInactiveSelection = 23;
// Indexed by the tab's leader. Entries 1 to 3 are repeated as glyphs; 4 and 5 are drawn as ruled
// lines instead, and 0 draws nothing.
const char16_t kDlLeaderChars[6] = {u' ', u'.', u'-', u'=', u' ', u' '};

// Any NaN or infinite coordinate makes a rectangle unusable, and callers then draw nothing.
bool DlFinite(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// The application palette's Base colour, used in place of white paragraph shading when the line
// has an automatic background.
Kolor DlPlatformTextBackground() { return KolorFromColorCore(QGuiApplication::palette().color(QPalette::Base)); }
Kolor DlPlatformText() { return KolorFromColorCore(QGuiApplication::palette().color(QPalette::Text)); }

bool DlKnotAt(QuintorDoc* doc, uint32_t index, Knot* out) {
  if (!doc || !doc->knots || index >= doc->knots->count()) return false;
  doc->knots->getEntry(out, index);
  return true;
}

// Succeeds only for a knot whose entry lies exactly at cp, not at an earlier cp.
bool DlKnotAtCp(QuintorDoc* doc, uint32_t cp, Knot* out, uint32_t* indexOut) {
  if (!doc || !doc->knots) return false;
  qint32 actual = 0;
  const quint64 i = doc->knots->indexOfCp(static_cast<qint32>(cp), &actual);
  if (i >= doc->knots->count() || static_cast<uint32_t>(actual) != cp) return false;
  doc->knots->getEntry(out, i);
  if (indexOut) *indexOut = static_cast<uint32_t>(i);
  return true;
}

// Null for a missing picture table or an index past its end.
const QImage* DlPictureImage(QuintorDoc* doc, uint32_t index) {
  if (!doc || !doc->pictures || index >= doc->pictures->count()) return nullptr;
  return PictureImage(doc, index);
}

// The character properties at cp. rangeOut receives the range FetchCharProps reports, which the
// word underline uses to stop at the end of the run's properties.
CharProps DlCharProps(QuintorDoc* doc, uint32_t cp, DocRange* rangeOut) {
  Props props = MakeProps(kCharPropsKind);
  DocRange range{doc, cp, cp};
  FetchCharProps(doc, cp, &range, &props);
  if (rangeOut) *rangeOut = range;
  return props.ch;
}

// The cached one-glyph lines of invisible marks, by glyph.
std::map<char16_t, std::shared_ptr<TypesetLine>>& DlCharacterLines() {
  // Function-local static, so it is built on first use; shared_ptr lets a caller keep a line while
  // the map holds it too.
  static std::map<char16_t, std::shared_ptr<TypesetLine>> lines;
  return lines;
}

std::shared_ptr<TypesetLine> DlMarkLine(char16_t glyph) {
  auto& lines = DlCharacterLines();
  auto it = lines.find(glyph);
  if (it != lines.end()) return it->second;
  RunCharProps props{};
  // Built once per glyph from the user font's family, in the mark colour with no background; later
  // calls return the same line.
  const QFont small = Typesetter::userFont(10);
  props.ch.font = static_cast<uint16_t>(IndexOfFont(small.family()));
  props.ch.size = 40;
  props.ch.color = kDlMarkKolor;
  props.ch.backColor = kKolorNone;
  std::shared_ptr<TypesetLine> line(CreateLineForSingleCharacter(glyph, &props).release());
  lines[glyph] = line;
  return line;
}

// A short text of one font and colour set as one line in points (null when it can't be).
std::unique_ptr<TypesetLine> DlTypesetText(const QString& text, const QFont& font, const QColor& colour) {
  if (text.isEmpty()) return nullptr;
  TypesetAttributes attributes;
  attributes.font = font;
  attributes.colour = colour;
  TypesetText typeset;
  // The whole text is appended as a single run of the given attributes, so it makes one line.
  typeset.append(reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()), attributes);
  return typeset.createLine(int(text.size()));
}

void DlDrawTypesetLine(QPainter* painter, const TypesetLine* line, double x, double y, bool shadow) {
  if (!line || !std::isfinite(x) || !std::isfinite(y)) return;
  if (shadow) {
    // A copy in black at a third of full opacity, 4 right and 4 down, under the text.
    const double w = line->width() + 2, h = line->ascent() + line->descent() + 2;
    const QTransform device = painter->deviceTransform();
    const double s = std::max(1.0, std::min(8.0, std::hypot(device.m11(), device.m12())));
    if (w > 0 && h > 0 && w * s < 8192 && h * s < 8192) {
      QImage layer(int(std::ceil(w * s)), int(std::ceil(h * s)), QImage::Format_ARGB32_Premultiplied);
      layer.fill(Qt::transparent);
      {
        QPainter p(&layer);
        p.scale(s, s);
        // Drawn with a 1-unit margin. SourceIn then turns every drawn pixel black while keeping
        // its alpha.
        line->draw(&p, QPointF(1, 1 + line->ascent()));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(0, 0, w, h), Qt::black);
      }
      painter->save();
      painter->setOpacity(painter->opacity() * 0.33);
      // Placed 4 right and 4 down of the text, minus the 1-unit margin, with its top at the
      // baseline less the ascent.
      painter->drawImage(QRectF(x + 4 - 1, y + 4 - 1 - line->ascent(), w, h), layer);
      painter->restore();
    }
  }
  // Text without a colour of its own is black: the painter's pen follows the widget's palette,
  // which is light in a dark appearance (the selection's dark text would vanish on its grey).
  const QPen pen = painter->pen();
  painter->setPen(QColor(Qt::black));
  line->draw(painter, QPointF(x, y));
  painter->setPen(pen);
}

bool DlIsWordChar(QuintorDoc* doc, uint32_t cp, char16_t unit) {
  // Units 0 and 1 count as word characters unless they lie inside a picture knot; every other unit
  // counts when its TypeOfChar class is 1 to 3.
  if (unit == 0 || unit == 1) return !CpIsWithinKnot(doc, cp, kKnotPicture, nullptr);
  const int type = TypeOfChar(unit);
  return type >= 1 && type <= 3;
}

// Finds the nearest earlier segment run whose first cp is at or before this run's limit. That
// segment gives the baseline shift, ascent and typeset line. Run index 0 has nothing before it and
// draws nothing.
void DlDrawUnderline(const FormattedLine* line, uint32_t runIndex, const LineRun* run, const QRectF& lineRect,
                     double lineX, double scale) {
  QuintorDoc* doc = line->doc;
  if (run->cpFirst < 0 || static_cast<uint32_t>(run->cpFirst) >= line->cpLim || runIndex == 0) return;
  const LineRun* segRun = nullptr;
  for (uint32_t j = runIndex; j-- > 0;) {
    const LineRun* r = LineRunAt(line, j);
    if (r && r->kind == kRunSegment && r->cpFirst <= run->cpLim) {
      segRun = r;
      break;
    }
  }
  if (!segRun || !segRun->segment || segRun->cpLim < run->cpFirst) return;
  const LineSegment* seg = segRun->segment;
  DocRange propsRange{};
  CharProps ch = DlCharProps(doc, static_cast<uint32_t>(run->cpFirst), &propsRange);
  // Font metrics come from the document's properties, but the strike and underline kinds come from
  // the run.
  ch.strike = run->strike;
  ch.underline = run->underline;
  float position = 0;
  const float t = FontUnderlineMetrics(&ch, &position);
  // The line goes in the colour its text was drawn in, so that it stays visible on a dark ground.
  const Kolor colour = RunTextKolor(ch.color, run->darkText != 0);
  const double base = lineRect.y() + line->baseline + seg->baselineShift;
  const float x1 = static_cast<float>(lineX + run->x), x2 = x1 + run->width;
  if (run->strike) {
    // The strike sits a quarter of the segment's ascent above the baseline, rounded to a device
    // pixel. With base 100.3, ascent 12 and scale 2: (100.3 - 3) × 2 = 194.6, which rounds to 195
    // and gives y 97.5.
    const float y = static_cast<float>(std::rint((base - 0.25 * seg->ascent) * scale) / scale);
    DrawLineCore(x1, y, x2, y, t, colour, nullptr, 0);
  }
  const uint32_t code = run->underline;
  if (code == 0) return;
  const float yu = static_cast<float>(std::rint((base + position) * scale) / scale);
  switch (code) {
    // Strokes only under runs of word characters, from the cp range this run's properties cover,
    // using the segment's map to turn cps into typeset positions.
    case 2: {
      QPainter* painter = QNCurrentPainter();
      if (!painter || !seg->line || !KolorIsColor(colour)) return;
      const double segX = lineX + segRun->x;
      const double y = yu + t / 2.0;
      const uint32_t from = static_cast<uint32_t>(run->cpFirst);
      const uint32_t to = std::max(propsRange.cpLim, from);
      QPainterPath path;
      for (size_t e = 0; e < seg->map.size(); ++e) {
        const SegmentMapEntry& entry = seg->map[e];
        if (entry.cpFirst < 0 || entry.cpLim <= entry.cpFirst) continue;
        const uint32_t ef = static_cast<uint32_t>(entry.cpFirst), el = static_cast<uint32_t>(entry.cpLim);
        if (el <= from || ef >= to) continue;
        // nextIndex is where the next map entry begins, or the line's length after the last entry.
        // indexOf never passes it. Example: entry cps 50..60 at index 7 and next index 17 give cp
        // 53 index 10.
        const uint32_t nextIndex = e + 1 < seg->map.size() ? seg->map[e + 1].index : uint32_t(seg->line->length());
        uint32_t cp = std::max(ef, from);
        const uint32_t lim = std::min(el, to);
        auto indexOf = [&](uint32_t c) { return c >= el ? nextIndex : std::min(entry.index + (c - ef), nextIndex); };
        // Skips non-word units one by one, then draws one stroke across each stretch of
        // consecutive word units.
        while (cp < lim) {
          if (!DlIsWordChar(doc, cp, DocumentUnitAt(doc, cp))) {
            ++cp;
            continue;
          }
          path.moveTo(segX + PositionOfLineSegmentIndex(segRun, indexOf(cp)), y);
          while (cp < lim && DlIsWordChar(doc, cp, DocumentUnitAt(doc, cp))) ++cp;
          path.lineTo(segX + PositionOfLineSegmentIndex(segRun, indexOf(cp)), y);
        }
      }
      painter->save();
      painter->setPen(QNPen(colour, t));
      painter->drawPath(path);
      painter->restore();
      return;
    }
    case 3:
      // Two lines of thickness t, the second 2t below the first.
      DrawLineCore(x1, yu, x2, yu, t, colour, nullptr, 0);
      DrawLineCore(x1, yu + 2 * t, x2, yu + 2 * t, t, colour, nullptr, 0);
      return;
    case 4: {
      // Dashes t long with gaps of 3t.
      const double dashes[2] = {t, 3.0 * t};
      DrawLineCore(x1, yu, x2, yu, t, colour, dashes, 2);
      return;
    }
    case 5: {
      // Dashes 5t long with gaps of 2t.
      const double dashes[2] = {5.0 * t, 2.0 * t};
      DrawLineCore(x1, yu, x2, yu, t, colour, dashes, 2);
      return;
    }
    case 6:
      DrawLineCore(x1, yu, x2, yu, 2 * t, colour, nullptr, 0);
      return;
    case 8:
    case 9:
    case 10: {
      // Drawn only while the document is active. These use fixed colours and a width of 2 device
      // pixels, not the text colour and font thickness.
      if (!doc->active) return;
      const Kolor mark = code == 8 ? 0x640000F0u : code == 9 ? 0x64F00000u : 0x6400F000u;
      const float w = static_cast<float>(2.0 / scale);
      const double dashes[2] = {1.5 * w, w};
      DrawLineCore(x1, yu, x2, yu, w, mark, dashes, 2);
      return;
    }
    default:
      // Any other non-zero code draws one plain line.
      DrawLineCore(x1, yu, x2, yu, t, colour, nullptr, 0);
      return;
  }
}

// Leaders 1 to 3 repeat the leader glyph; 4 and 5 draw a rule along the baseline. With marks
// shown, the tab arrow is drawn on top.
void DlDrawTab(const FormattedLine* line, const LineRun* run, const QRectF& lineRect, double lineX) {
  QPainter* painter = QNCurrentPainter();
  const uint32_t leader = TabLeader(run->tabStop);
  const double baseY = lineRect.y() + line->baseline;
  const double xs = lineX + run->x, xe = xs + run->width;
  if (leader >= 1 && leader <= 3 && run->cpFirst >= 0) {
    RunCharProps props{};
    props.ch = DlCharProps(line->doc, static_cast<uint32_t>(run->cpFirst), nullptr);
    const std::unique_ptr<TypesetLine> glyph = CreateLineForSingleCharacter(kDlLeaderChars[leader], &props);
    if (glyph) {
      const double w = glyph->width();
      const QFont font = FontForProperties(&props.ch);
      QFontMetricsF metrics(font, Typesetter::device());
      double pad = 0.25 * metrics.maxWidth();
      // When the font metrics give no maximum width, the pad is derived from the properties' size
      // instead.
      if (!(pad > 0)) pad = 0.3125 * props.ch.size / 4.0;
      const double step = std::max(2 * pad + w, 9.0);
      // Glyphs sit on a grid of step counted from the line rectangle's left, so leaders on
      // different lines line up. With step 10 and the tab starting 23 from the left, the first
      // glyph is at 30.
      double x = std::floor((xs - lineRect.x() + step - 1.0) / step) * step + lineRect.x();
      // The guard caps the glyphs at 10000 even if a width misbehaves.
      for (int guard = 0; x <= xe - (w + pad) && guard < 10000; ++guard, x += step)
        glyph->draw(painter, QPointF(x, baseY));
    }
  } else if ((leader == 4 || leader == 5) && xe > xs) {
    const float y = static_cast<float>(std::rint(baseY));
    DrawLineCore(static_cast<float>(xs), y, static_cast<float>(xe), y, leader == 4 ? 1.0f : 2.0f, kKolorBlack, nullptr,
                 0);
  }
  if (line->pane && line->pane->showMarks) DrawInvisibleChar(line, run, lineRect);
}

void DlDrawCheckBox(const LineRun* run, const QRectF& lineRect, const FormattedLine* line, double lineX) {
  QPainter* painter = QNCurrentPainter();
  const double scale = PaneScale(line->pane);
  // The box is the run width less 2, at least 10. Its bottom is the baseline moved by the
  // subscript offset divided by 12700. Example: run width 14 gives size 12 and a box 10 high.
  const double size = std::max(10.0, static_cast<double>(run->width) - 2.0);
  double sub = 0;
  if (run->cpFirst >= 0) sub = DlCharProps(line->doc, static_cast<uint32_t>(run->cpFirst), nullptr).subscript / 12700.0;
  const double bottom = std::rint(lineRect.y() + line->baseline + sub);
  QRectF box(std::rint(lineX + run->x), bottom - size + 2.0, size, size - 2.0);
  if (!DlFinite(box) || box.width() <= 0 || box.height() <= 0) return;
  QLinearGradient gradient(box.topLeft(), box.bottomLeft());
  gradient.setColorAt(0, Qt::white);
  gradient.setColorAt(1, run->checked ? QColor(109, 129, 255) : QColor(217, 227, 255));
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  QPainterPath rounded;
  rounded.addRoundedRect(box, 2.0, 2.0);
  painter->fillPath(rounded, gradient);
  // Dividing by the pane scale keeps the outline one device pixel thick at any zoom.
  painter->setPen(QNPen(0x64808080u, 1.0 / scale));
  painter->drawPath(rounded);
  if (run->checked) {
    QPen tick = QNPen(kKolorBlack, 2.0);
    tick.setCapStyle(Qt::RoundCap);
    painter->setPen(tick);
    const double w = box.width(), h = box.height();
    QPainterPath path;
    // The tick goes from a quarter across to half way down the middle, then up past the box's top
    // right.
    path.moveTo(box.x() + 0.25 * w, box.y() + 0.33 * h);
    path.lineTo(box.x() + 0.5 * w, box.y() + 0.66 * h);
    path.lineTo(box.x() + w + 0.5, box.y() - 0.5);
    painter->drawPath(path);
  }
  painter->restore();
}

// Draws each run in the order LineRunAt gives them, so later runs paint over earlier ones. Run x
// values are relative to the line's start x.
void DlDrawRuns(FormattedLine* line, const QRectF& lineRect, const QRectF& inner, double scale) {
  QPainter* painter = QNCurrentPainter();
  QuintorDoc* doc = line->doc;
  Pane* pane = line->pane;
  const bool plain = line->flags & kFormatPlain;
  const bool flash = pane && pane->flashDrawing;
  const double lineX = lineRect.x() + line->lineStartX;
  const uint32_t count = LineRunCount(line);
  for (uint32_t i = 0; i < count; ++i) {
    const LineRun* run = LineRunAt(line, i);
    if (!run) continue;
    const double rx = lineX + run->x;
    switch (run->kind) {
      case kRunHighlight:
        if (!plain)
          DrawRectangleCore(run->frame, run->fill, false, 1.0f, QRectF(rx, inner.y(), run->width, inner.height()));
        break;
      case kRunBarTab: {
        // Bar tabs are placed from the line rectangle's left, not from the line's start x.
        const float x = static_cast<float>(lineRect.x() + run->x);
        DrawLineCore(x, static_cast<float>(inner.y()), x, static_cast<float>(inner.y() + inner.height()), 1.0f,
                     doc->docProps.btColor, nullptr, 0);
        break;
      }
      case kRunCheckBox:
        DlDrawCheckBox(run, lineRect, line, lineX);
        break;
      case kRunUnderline:
        DlDrawUnderline(line, i, run, lineRect, lineX, scale);
        break;
      case kRunFindHit:
        if (!flash && !plain)
          painter->fillRect(QRectF(rx, lineRect.y(), run->width, lineRect.height()), QColor(192, 192, 192));
        break;
      case kRunMark:
        DrawInvisibleChar(line, run, lineRect);
        break;
      case kRunSegment: {
        const LineSegment* seg = run->segment;
        // Generated segments are left out of plain drawing.
        if (!seg || !seg->line || (plain && seg->generated)) break;
        DlDrawTypesetLine(painter, seg->line.get(), rx, lineRect.y() + line->baseline + seg->baselineShift,
                          seg->shadow);
        break;
      }
      case kRunPicture: {
        QRectF rect;
        Knot knot{};
        BorderBlock border{};
        BorderDisplay display{};
        if (!FindPictureOnLine(&rect, line, run, &knot, &border, &display, static_cast<float>(rx), lineRect.y(),
                               lineRect.height()))
          break;
        if (knot.props != kQNNone) DrawBorder(doc, &border, false, display, rect);
        // The top 16 bits of value3 hold the opacity: 0 means fully opaque, otherwise (value - 1)
        // / 1000. So 501 gives 0.5.
        const uint32_t opacity = knot.value3 >> 16;
        // A stored opacity past 1001 would be over 100 %.
        const float alpha = opacity ? std::clamp((static_cast<float>(opacity) - 1.0f) / 1000.0f, 0.0f, 1.0f) : 1.0f;
        DrawPicture(DlPictureImage(doc, knot.value), alpha, rect);
        if (pane && pane->showMarks) DrawOutline(rect, static_cast<float>(scale));
        break;
      }
      case kRunSelection:
        if (!flash && !plain) DrawLineHighlight(line, QRectF(rx, lineRect.y(), run->width, lineRect.height()));
        break;
      case kRunTab:
        DlDrawTab(line, run, lineRect, lineX);
        break;
      default:
        break;
    }
  }
}

// D is the paragraph's width from the line's start x, less the space above and below. The divider
// knot is looked for at the line's last cp, or else at the first visible cp from the line's start.
void DlDrawDivider(FormattedLine* line, const QRectF& lineRect, double scale) {
  QPainter* painter = QNCurrentPainter();
  QuintorDoc* doc = line->doc;
  Pane* pane = line->pane;
  const QRectF D(lineRect.x() + line->lineStartX, lineRect.y() + line->spaceAbove,
                 line->paraRightEdge - line->lineStartX, lineRect.height() - line->spaceAbove - line->spaceBelow);
  if (!DlFinite(D)) return;
  Knot knot{};
  uint32_t kcp = kQNNone;
  bool found = line->cpLim > 0 && DlKnotAtCp(doc, line->cpLim - 1, &knot, nullptr) && knot.type == kKnotDivider;
  if (found) {
    kcp = line->cpLim - 1;
  } else {
    const uint32_t cp = VisibleCpCore(doc, pane, line->cpFirst, true, false);
    found = cp != kQNNone && DlKnotAtCp(doc, cp, &knot, nullptr) && knot.type == kKnotDivider;
    if (found) kcp = cp;
  }
  bool draw = found;
  if (found) {
    // A selected divider gets the selection fill and is still drawn.
    if (pane && pane->selStart <= kcp && kcp < pane->selEnd) {
      DrawLineHighlight(line, D);
    } else if ((knot.value2 & 0xFF) && !(pane && pane->showMarks)) {
      // With this bit set and marks hidden, the divider shows only on the last line of the pane's
      // range or at the pane's first visible cp.
      draw = line->cpLim == line->paneLim || kcp == VisibleCpCore(doc, pane, line->paneFirst, true, false);
    }
  }
  Kolor colour = kKolorNone;
  CharProps ch{};
  if (draw) {
    ch = DlCharProps(doc, kcp, nullptr);
    colour = ch.color;
    if (!KolorIsColor(colour)) draw = false;
    // Black text in dark colours is swapped for the palette's text colour, so the divider stays
    // visible.
    if (line->darkColours && colour == kKolorBlack) colour = DlPlatformText();
    if (!KolorIsColor(colour)) draw = false;
  }
  // Knot values 0 to 10 pick a shape; any other value draws only the marks outline.
  if (draw && knot.value <= 10) {
    const QColor c = ColorFromKolor(colour);
    const double cx = D.x() + D.width() / 2, cy = D.y() + D.height() / 2;
    // len is a third of the width, at most 144; the shapes reach len to each side of the centre.
    const double len = std::min(D.width() / 3, 144.0);
    QPainterPath P;
    bool fill = true, stroke = true;
    // Draws the text centred on each given x and returns its width, or 0 when it can't be set.
    auto drawText = [&](const QString& text, const QList<double>& xs) {
      // Typeset like the body text, in points, so that it is as large and as centred on any
      // device as it was measured.
      const std::unique_ptr<TypesetLine> typeset = DlTypesetText(text, FontForProperties(&ch), c);
      if (!typeset) return 0.0;
      const double sw = typeset->width(), sh = typeset->ascent() + typeset->descent();
      for (double x : xs)
        typeset->draw(painter, QPointF(x - sw / 2, D.y() + (D.height() - sh) / 2 + typeset->ascent()));
      return sw;
    };
    switch (knot.value) {
      case 0:
        // Three stars, at the centre and len to each side; nothing is left to fill or stroke.
        drawText(QStringLiteral("*"), {cx - len, cx, cx + len});
        fill = stroke = false;
        break;
      case 1: {
        // Two diamonds, a + 8 from the centre, where a is a twelfth of the width. Three line
        // pieces of equal length run left of the first, between them and right of the second.
        const double a = D.width() / 12;
        QRectF b1, b2;
        AddDiamondToPath(&P, &b1, cx - a - 8.0, D.y(), D.height());
        AddDiamondToPath(&P, &b2, cx + a + 8.0, D.y(), D.height());
        const double gap = b2.x() - (b1.x() + b1.width()) - 16.0;
        const double y = b1.y() + (b1.height() + 0.5) / 2;
        P.moveTo(b1.x() - 8.0, y);
        P.lineTo(b1.x() - 8.0 - gap, y);
        P.moveTo(b1.x() + b1.width() + 8.0, y);
        P.lineTo(b1.x() + b1.width() + 8.0 + gap, y);
        P.moveTo(b2.x() + b2.width() + 8.0, y);
        P.lineTo(b2.x() + b2.width() + 8.0 + gap, y);
        break;
      }
      case 2:
      case 3: {
        QRectF b;
        AddDiamondToPath(&P, &b, cx, D.y(), D.height());
        if (knot.value == 2) {
          AddSideLines(&P, true, D.width(), b);
        } else {
          P.moveTo(cx - len, b.y() + (b.height() + 0.5) / 2);
          P.lineTo(cx + len, b.y() + (b.height() + 0.5) / 2);
        }
        break;
      }
      case 4:
      case 5:
      case 6:
      case 7: {
        // An odd side length, so the shape centres on a pixel: height 20 gives 2 × 2 + 1 = 5.
        // Values 4 and 5 are squares, 6 and 7 circles; 4 and 6 get side lines, 5 and 7 a straight
        // line.
        const double s = 2 * std::floor(D.height() * 0.125) + 1;
        const QRectF Q(cx - s / 2, cy - s / 2, s, s);
        if (knot.value >= 6)
          P.addEllipse(Q);
        else
          P.addRect(Q);
        if (knot.value == 4 || knot.value == 6) {
          AddSideLines(&P, true, D.width(), Q);
        } else {
          P.moveTo(cx - len, Q.y() + (Q.height() + 0.5) / 2);
          P.lineTo(cx + len, Q.y() + (Q.height() + 0.5) / 2);
        }
        break;
      }
      case 8: {
        const double y = cy + 0.25;
        // Three stacked centred lines, 0.5, 2 and 4 thick, drawn directly; the two thicker ones
        // are shorter.
        const double lens[3] = {len, len * 0.67, len * 0.67};
        const double widths[3] = {0.5, 2.0, 4.0};
        painter->save();
        for (int k = 0; k < 3; ++k) {
          painter->setPen(QNPen(colour, widths[k]));
          painter->drawLine(QPointF(cx - lens[k], y), QPointF(cx + lens[k], y));
        }
        painter->restore();
        fill = stroke = false;
        break;
      }
      case 9:
        // One line across the full width at the middle.
        P.moveTo(D.x(), D.y() + (D.height() + 0.5) / 2);
        P.lineTo(D.x() + D.width(), D.y() + (D.height() + 0.5) / 2);
        break;
      case 10: {
        // The text is centred with side lines up to it. Those lines are stroked but never filled.
        const double sw = drawText(QStringLiteral("The End"), {cx});
        AddSideLines(&P, false, D.width(), QRectF(cx - sw / 2, D.y(), sw, D.height()));
        fill = false;
        break;
      }
      default:
        break;
    }
    // Whatever the case built into P is filled in the divider colour and/or stroked 0.5 thick.
    painter->save();
    if (fill) painter->fillPath(P, c);
    if (stroke) {
      painter->setPen(QNPen(colour, 0.5));
      painter->setBrush(Qt::NoBrush);
      painter->drawPath(P);
    }
    painter->restore();
  }
  if (pane && pane->showMarks) DrawOutline(D, static_cast<float>(scale));
}

}  // namespace

// Ignores both arguments and returns the same value, so TextSelectionKolor always answers
// kDlSelectionKolor.
uint8_t ShouldHighlightSelection(QuintorDoc* doc, Pane* pane) {
  (void)doc, (void)pane;
  return kDlInactiveSelection;
}

Kolor TextSelectionKolor(QuintorDoc* doc, Pane* pane) {
  return ShouldHighlightSelection(doc, pane) == kDlInactiveSelection ? kDlSelectionKolor : kKolorNone;
}

// Draws nothing and answers NO without a painter, a selection colour or a finite rectangle.
bool DrawLineHighlight(const FormattedLine* line, const QRectF& rect) {
  QPainter* painter = QNCurrentPainter();
  const Kolor k = TextSelectionKolor(line->doc, line->pane);
  if (!painter || !KolorIsColor(k) || !DlFinite(rect)) return false;
  painter->fillRect(rect, ColorFromKolor(k));
  return true;
}

void DrawOutline(const QRectF& rect, float scale) {
  const double s = std::isfinite(scale) && scale > 0 ? scale : 1.0;
  // At a whole-number scale the rectangle is drawn as given. Otherwise the origin is moved to a
  // pixel at or before it and the size to one at or beyond it, so the outline covers the whole
  // rectangle.
  if (s == std::floor(s)) {
    DrawRectangleCore(kDlSelectionKolor, kKolorNone, true, static_cast<float>(s), rect);
    return;
  }
  auto origin = [&](double v) {
    const double r = SnapToPixel(v, s);
    return r > v ? r - 1 / s : r;
  };
  auto size = [&](double v) {
    const double r = SnapToPixel(v, s);
    return r < v ? r + 1 / s : r;
  };
  DrawRectangleCore(kDlSelectionKolor, kKolorNone, false, static_cast<float>(s),
                    QRectF(origin(rect.x()), origin(rect.y()), size(rect.width()), size(rect.height())));
}

// The picture's width leaves out the run's border allowance. Its left edge sits inside the left
// border, and its top depends on the knot's value2.
bool FindPictureOnLine(QRectF* rectOut, const FormattedLine* line, const LineRun* run, Knot* knotOut,
                       BorderBlock* borderOut, BorderDisplay* displayOut, float x, double y, double height) {
  QuintorDoc* doc = line->doc;
  Knot knot{};
  if (!DlKnotAt(doc, run->knotIndex, &knot) || knot.type != kKnotPicture) return false;
  const double width = run->width - run->borderAllowance;
  const double imageHeight = run->objectHeight;
  BorderBlock border{};
  BorderDisplay display{};
  BorderSides sides{0, 0, 0, 0};
  if (knot.props != kQNNone) {
    // The same border that gave the picture its room when the line was laid out.
    border = PictureKnotBorder(doc, knot);
    display.top = display.left = display.right = kSideOuter;
    // The bottom side depends on the border kind, matching the border used when the line was laid
    // out.
    display.bottom = border.kind == kBorderRow1BoxBetween ? kSideBelowRow1 : kSideOuter;
    display.rowCount = display.columnCount = 1;
    sides = BorderThickness(&border, display);
  }
  double sub = 0;
  if (run->cpFirst >= 0) sub = DlCharProps(doc, static_cast<uint32_t>(run->cpFirst), nullptr).subscript / 12700.0;
  const double baseline = y + line->baseline;
  double top;
  switch (knot.value2) {
    case 1:
      // Bottom-aligned above the bottom border: y 100, line height 30, bottom border 2 and image
      // 20 give a top of 108.
      top = y + height - sides.bottom - imageHeight;
      break;
    case 2:
      // Centred, border included, on the baseline moved by the subscript offset.
      top = std::floor(baseline + sub + sides.top - (sides.top + imageHeight + sides.bottom) / 2);
      break;
    case 3:
      // The picture and its bottom border stand on the shifted baseline.
      top = baseline + sub - sides.bottom - imageHeight;
      break;
    default:
      // By default the picture hangs from the line's top, below the top border.
      top = std::floor(y) + sides.top;
      break;
  }
  *rectOut = QRectF(std::floor(x) + sides.left, top, width, imageHeight);
  if (knotOut) *knotOut = knot;
  if (borderOut) *borderOut = border;
  if (displayOut) *displayOut = display;
  return DlFinite(*rectOut);
}

void DrawInvisibleChar(const FormattedLine* line, const LineRun* run, const QRectF& lineRect) {
  QPainter* painter = QNCurrentPainter();
  if (!painter) return;
  // Marks are placed at the run's x from the line's start x.
  const double x = lineRect.x() + line->lineStartX + run->x;
  char16_t glyph = 0;
  if (run->kind == kRunTab) {
    glyph = u'\u2192';
  } else if (run->kind == kRunMark) {
    switch (run->markCode) {
      case 0:
        glyph = g_quintorConfig.markGlyph;
        break;
      case kMarkSingleKink:
      case kMarkBegKink:
      case kMarkEndKink:
      case kMarkMidKink: {
        static const char16_t prefixes[5] = {0, u'\u2022', u'<', u'>', u'|'};
        // The prefix for the mark code, then markChar as two uppercase hex digits: markChar 0x3A
        // gives 3A.
        const QString text = QString(QChar(prefixes[run->markCode])) +
                             QStringLiteral("%1").arg(run->markChar, 2, 16, QLatin1Char('0')).toUpper();
        const std::unique_ptr<TypesetLine> label =
            DlTypesetText(text, Typesetter::userFont(9), ColorFromKolor(kDlMarkKolor));
        // From the line's top left, running on as far as it needs.
        if (label) label->draw(painter, QPointF(x, lineRect.y() + label->ascent()));
        return;
      }
      case kMarkCharacter:
        // Only the listed characters have a glyph; any other character draws nothing.
        switch (run->markChar) {
          case 0x0000:
            glyph = u'\u2016';
            break;
          case 0x0009:
            glyph = u'\u2192';
            break;
          case 0x000A:
            glyph = u'\u00B6';
            break;
          case 0x000B:
            glyph = u'\u25FB';
            break;
          case 0x000C:
            glyph = u'\u25EB';
            break;
          case 0x0020:
            glyph = u'\u00B7';
            break;
          case 0x00A0:
          case 0x2011:
          case 0x202F:
            glyph = u'_';
            break;
          case 0x2028:
            glyph = u'\u21A9';
            break;
          default:
            return;
        }
        break;
      case kMarkVariable:
        // Variables are outlined over the run's width and the line's height, not drawn as a glyph.
        DrawOutline(QRectF(x, lineRect.y(), run->width, lineRect.height()), PaneScale(line->pane));
        return;
      default:
        return;
    }
  }
  if (!glyph) return;
  const std::shared_ptr<TypesetLine> mark = DlMarkLine(glyph);
  if (!mark) return;
  double gx = x;
  // A glyph is centred in a run that has width: run 20 and glyph 6 give an offset of 7. The arrow
  // stays at the run's left.
  if (run->width != 0 && glyph != u'\u2192') gx += (run->width - mark->width()) * 0.5;
  mark->draw(painter, QPointF(gx, lineRect.y() + line->baseline));
}

void DrawFormattedLine(FormattedLine* line, Kolor background, float clipRight, QRectF lineRect, QRectF clipRect) {
  QPainter* painter = QNCurrentPainter();
  if (!painter || !line || !line->doc || !DlFinite(lineRect)) return;
  QuintorDoc* doc = line->doc;
  const double scale = PaneScale(line->pane);
  const bool plain = line->flags & kFormatPlain;

  double y = lineRect.y(), h = lineRect.height();
  // At a fractional scale the top moves to a pixel at or above and the height to one at or beyond,
  // so the background band leaves no gap between lines.
  if (scale != std::floor(scale)) {
    y = SnapToPixel(y, scale);
    if (y > lineRect.y()) y -= 1 / scale;
    h = SnapToPixel(h, scale);
    if (h < lineRect.height()) h += 1 / scale;
  }
  // Plain drawing skips the background.
  if (!plain && KolorIsColor(background))
    painter->fillRect(QRectF(lineRect.x(), y, lineRect.width(), h), ColorFromKolor(background));

  Props para = MakeProps(kParaPropsKind);
  DocRange paraRange{doc, line->cpFirst, line->cpFirst};
  // Fetched only for the paragraph's border or shading on framed text lines.
  FetchParaProps(doc, line->pane, line->cpFirst, &paraRange, &para);
  QRectF inner = lineRect;
  if (line->lineKind == kLineText && line->paraFrame && !plain) {
    const BorderBlock& border = para.para.border;
    if (border.kind != kBorderNone) {
      BorderDisplay copy = line->paraBorder;
      // The sides are measured without top and bottom spacing, which gives the inner rectangle the
      // border encloses.
      copy.noTopBottomSpacing = 1;
      const BorderSides sides = BorderThickness(&border, copy);
      inner = QRectF(lineRect.x() + line->paraLeftEdge, lineRect.y() + sides.top,
                     line->paraRightEdge - line->paraLeftEdge, lineRect.height() - sides.top - sides.bottom);
      DrawBorder(doc, &border, true, line->paraBorder, inner);
    } else if (KolorIsColor(border.backColor)) {
      inner = QRectF(lineRect.x() + line->paraLeftEdge, y, line->paraRightEdge - line->paraLeftEdge, h);
      Kolor fill = border.backColor;
      // White shading on an automatic background becomes the palette's Base colour.
      if (line->automaticBackground && fill == 0x64FFFFFFu) fill = DlPlatformTextBackground();
      if (KolorIsColor(fill)) painter->fillRect(inner, ColorFromKolor(fill));
    }
  }

  if (line->lineKind == kLineTableRow) {
    // Rows are drawn whole without the clip, so clipRect has no effect on them.
    DrawTableRow(line, lineRect);
    return;
  }
  // A non-text line with a non-zero clipRight is clipped at clipRight; text lines keep their own
  // width.
  const double width = line->lineKind != kLineText && clipRight != 0 ? clipRight - lineRect.x() : lineRect.width();
  QRectF clip(lineRect.x(), y, width, h);
  // An empty caller clip means no limit; a non-empty one narrows the line's own clip.
  if (clipRect.width() > 0 && clipRect.height() > 0) clip = clip.intersected(clipRect);
  // A clip with no area draws nothing, not even the runs.
  if (!(clip.width() > 0) || !(clip.height() > 0)) return;
  // Each call pairs its own save and restore, so nested calls never undo another's clip.
  painter->save();
  painter->setClipRect(clip, Qt::IntersectClip);
  if (line->lineKind == kLineText)
    DlDrawRuns(line, lineRect, inner, scale);
  else if (line->lineKind == kLineDivider)
    DlDrawDivider(line, lineRect, scale);
  painter->restore();
}
