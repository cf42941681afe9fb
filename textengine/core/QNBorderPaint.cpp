/*
 * Paints paragraph and table-cell borders with the painter from QNCurrentPainter, so one must be
 * current before drawing. DrawBorder turns a BorderBlock, whose sizes are in EMU, and a
 * BorderDisplay into BorderPaintParams in points. It also builds a line mask of the sides that get
 * a line and a spacing mask of the sides pushed out by the offset. DrawBorderCore snaps the
 * rectangle, clamps width and thickness, and picks a painter by style. Double lines are drawn from
 * the kBpJoinClasses stroke table using the class from DoubleJoinClass. Serrated and scalloped
 * lines become ornament paths, gradients become filled bands, and every other style is drawn as
 * single lines.
 */
#include "QNBorderPaint.h"

#include "QNDrawing.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// 12700 EMU make one point, so a border width of 25400 EMU is 2 points.
constexpr double kBpEmuPerPoint = 12700.0;

// The strokes of each Double join class, as box-drawing double lines. A stroke is a polyline
// of points "X,Y" where X is L or R (the rectangle's left or right) and Y is T or B, each
// optionally followed by an offset in line widths; strokes are separated by ';'. "box0.5" and
// "box2.5" are closed rectangles around r widened by that many widths. The second string names
// the sides on which the back fill grows by 3w.
struct BpJoinClass {
  const char* strokes;
  const char* fillSides;
};

// Indexed by the class that DoubleJoinClass returns, 0 to 37, so the table has 38 rows. Row 0
// draws nothing. In row 1, for example, the strokes are two vertical lines at 0.5w and 2.5w left
// of r, and the back fill grows 3w to the left.
const BpJoinClass kBpJoinClasses[38] = {
    {"", ""},
    {"L-0.5,T L-0.5,B; L-2.5,T L-2.5,B", "l"},
    {"R+0.5,T R+0.5,B; R+2.5,T R+2.5,B", "r"},
    {"L,T-0.5 R,T-0.5; L,T-2.5 R,T-2.5", "t"},
    {"L,B+0.5 R,B+0.5; L,B+2.5 R,B+2.5", "b"},
    {"L-0.5,B L-0.5,T-0.5 R,T-0.5; L-2.5,B L-2.5,T-2.5 R,T-2.5", "lt"},
    {"L,T-0.5 R+0.5,T-0.5 R+0.5,B; L,T-2.5 R+2.5,T-2.5 R+2.5,B", "tr"},
    {"L-0.5,T L-0.5,B+0.5 R,B+0.5; L-2.5,T L-2.5,B+2.5 R,B+2.5", "lb"},
    {"L,B+0.5 R+0.5,B+0.5 R+0.5,T; L,B+2.5 R+2.5,B+2.5 R+2.5,T", "rb"},
    {"L-0.5,B L-0.5,T-0.5 R,T-0.5; L-3,T-2.5 L-2,T-2.5; L-1,T-2.5 R,T-2.5; L-2.5,T-1 L-2.5,B", "lt"},
    {"L-0.5,B L-0.5,T-0.5 R,T-0.5; L-3,T-2.5 R,T-2.5; L-2.5,T-1 L-2.5,B", "lt"},
    {"L-0.5,B L-0.5,T-0.5 R+0.5,T-0.5 R+0.5,B; L-3,T-2.5 R+2.5,T-2.5 R+2.5,B; L-2.5,T-1 L-2.5,B", "ltr"},
    {"L-0.5,B L-0.5,T-0.5 R,T-0.5; L-1,T-2.5 R,T-2.5; L-2.5,T-3 L-2.5,B", "lt"},
    {"L-0.5,B L-0.5,T-0.5 R+0.5,T-0.5 R+0.5,B; L-3,T-2.5 L-2,T-2.5; L-1,T-2.5 R+1,T-2.5; L-2.5,T-1 L-2.5,B; "
     "R+2.5,T-3 R+2.5,B",
     "ltr"},
    {"R,T-0.5 L-0.5,T-0.5 L-0.5,B+0.5 R,B+0.5; L-1,T-2.5 R,T-2.5; L-2.5,T-3 L-2.5,B+2.5 R,B+2.5", "ltb"},
    {"R,T-0.5 L-0.5,T-0.5 L-0.5,B+0.5 R,B+0.5; L-3,T-2.5 L-2,T-2.5; L-1,T-2.5 R,T-2.5; L-3,B+2.5 R,B+2.5; "
     "L-2.5,T-1 L-2.5,B+1",
     "ltb"},
    {"box0.5; L-3,T-2.5 L-2,T-2.5; L-1,T-2.5 R+1,T-2.5; L-3,B+2.5 R+2.5,B+2.5 R+2.5,T-3; L-2.5,T-1 L-2.5,B+1", "ltrb"},
    {"L,T-0.5 R+0.5,T-0.5 R+0.5,B; L,T-2.5 R+1,T-2.5; R+2.5,T-3 R+2.5,B", "tr"},
    {"L-0.5,T L-0.5,B+0.5 R,B+0.5; L-2.5,T L-2.5,B+1; L-3,B+2.5 R,B+2.5", "lb"},
    {"L-2.5,T-3 L-2.5,T-0.5 R,T-0.5; L-1,T-2.5 R,T-2.5", "lt"},
    {"L-0.5,B L-0.5,T-0.5 R+2.5,T-0.5 R+2.5,T-3; L-3,T-2.5 L-2,T-2.5; L-1,T-2.5 R+1,T-2.5; L-2.5,T-1 L-2.5,B", "ltr"},
    {"box0.5; box2.5", "ltrb"},
    {"R,T-0.5 L-0.5,T-0.5 L-0.5,B+0.5 R,B+0.5; R,T-2.5 L-2.5,T-2.5 L-2.5,B+2.5 R,B+2.5", "ltb"},
    {"L,T-0.5 R+0.5,T-0.5 R+0.5,B+0.5 L,B+0.5; L,T-2.5 R+2.5,T-2.5 R+2.5,B+2.5 L,B+2.5", "trb"},
    {"box0.5; L-3,T-2.5 R+2.5,T-2.5 R+2.5,B+2.5 L-3,B+2.5; L-2.5,T-1 L-2.5,B+1", "ltrb"},
    {"L,T-0.5 R,T-0.5; L,B+0.5 R,B+0.5; L,T-2.5 R,T-2.5; L,B+2.5 R,B+2.5", "tb"},
    {"R,T-0.5 L-0.5,T-0.5 L-0.5,B+0.5 R,B+0.5; L-3,T-2.5 R,T-2.5; L-3,B+2.5 R,B+2.5; L-2.5,T-1 L-2.5,B+1", "ltb"},
    {"L-0.5,B L-0.5,T-0.5 R+0.5,T-0.5 R+0.5,B; L-2.5,B L-2.5,T-2.5 R+2.5,T-2.5 R+2.5,B", "ltr"},
    {"L-0.5,T L-0.5,B+0.5 R+0.5,B+0.5 R+0.5,T; L-2.5,T L-2.5,B+2.5 R+2.5,B+2.5 R+2.5,T", "lrb"},
    {"box0.5; L-1,T-2.5 R+1,T-2.5; L-2.5,T-3 L-2.5,B+2.5 R+2.5,B+2.5 R+2.5,T-3", "ltrb"},
    {"L-0.5,T L-0.5,B; R+0.5,T R+0.5,B; L-2.5,T L-2.5,B; R+2.5,T R+2.5,B", "lr"},
    {"L-0.5,B L-0.5,T-0.5 R+0.5,T-0.5 R+0.5,B; L-1,T-2.5 R+1,T-2.5; L-2.5,T-3 L-2.5,B; R+2.5,T-3 R+2.5,B", "ltr"},
    {"L-2.5,T-3 L-2.5,T-0.5 R+2.5,T-0.5 R+2.5,T-3; L-1,T-2.5 R+1,T-2.5", "ltr"},
    {"L-0.5,T L-0.5,B+0.5 R+0.5,B+0.5 R+0.5,T; L-2.5,T L-2.5,B+1; L-3,B+2.5 R+2.5,B+2.5 R+2.5,T", "lrb"},
    {"L,T-0.5 R+0.5,T-0.5 R+0.5,B+0.5 L,B+0.5; L,T-2.5 R+1,T-2.5; L,B+2.5 R+2.5,B+2.5 R+2.5,T-3", "trb"},
    {"L-3,T-2.5 L-2,T-2.5; L-1,T-2.5 R+1,T-2.5; L-3,B+2.5 R+3,B+2.5; R+2.5,T-3 R+2.5,T-0.5 L-0.5,T-0.5 "
     "L-0.5,B+0.5 R+3,B+0.5; L-2.5,T-1 L-2.5,B+1",
     "ltrb"},
    {"L-2.5,T-3 L-2.5,T-0.5 R+2.5,T-0.5 R+2.5,T-3; L-1,T-2.5 R+1,T-2.5; L-3,B+0.5 R+3,B+0.5; L-3,B+2.5 R+3,B+2.5",
     "ltrb"},
    {"L-2.5,T-3 L-2.5,T-0.5 R,T-0.5; L-1,T-2.5 R,T-2.5; L-3,B+0.5 R,B+0.5; L-3,B+2.5 R,B+2.5", "ltb"},
};

// One coordinate "L-2.5": the base edge and an offset in widths.
const char* BpParseCoordinate(const char* s, double lo, double hi, double w, double* out) {
  // L and T pick lo; any other letter picks hi.
  const double base = (*s == 'L' || *s == 'T') ? lo : hi;
  ++s;
  double offset = 0;
  // An offset is read only when a sign follows the letter. For example, "R+2.5" with hi 110 and w
  // 2 gives 110 + 2.5 × 2 = 115.
  if (*s == '+' || *s == '-') {
    char* end = nullptr;
    offset = std::strtod(s, &end);
    s = end;
  }
  *out = base + offset * w;
  return s;
}

// Builds the strokes of a join class. extendLeft/extendRight move the L or R ends of
// horizontal strokes 3w outward (the kind-14 sides).
QPainterPath BpJoinPath(uint32_t joinClass, const QRectF& r, double w, bool extendLeft, bool extendRight) {
  QPainterPath path;
  // Class 0 and classes above 37 give an empty path.
  if (joinClass < 1 || joinClass > 37) return path;
  const double L = r.x(), R = r.x() + r.width(), T = r.y(), B = r.y() + r.height();
  const char* s = kBpJoinClasses[joinClass].strokes;
  bool first = true;
  while (*s) {
    // Spaces separate points and ';' separates strokes, so the first point after a ';' starts a
    // new subpath with moveTo.
    while (*s == ' ' || *s == ';') {
      if (*s == ';') first = true;
      ++s;
    }
    if (!*s) break;
    // A "box" token adds a whole closed rectangle, r grown by k widths on every side, as its own
    // subpath.
    if (std::strncmp(s, "box", 3) == 0) {
      char* end = nullptr;
      const double k = std::strtod(s + 3, &end);
      s = end;
      path.addRect(r.adjusted(-k * w, -k * w, k * w, k * w));
      continue;
    }
    const char xBase = *s;
    double x = 0, y = 0;
    s = BpParseCoordinate(s, L, R, w, &x);
    if (*s == ',') ++s;
    s = BpParseCoordinate(s, T, B, w, &y);
    // The shift uses the letter the X coordinate came from, so it moves every point based on R (or
    // L), whatever the stroke's direction.
    if (extendRight && xBase == 'R') x += 3 * w;
    if (extendLeft && xBase == 'L') x -= 3 * w;
    if (first)
      path.moveTo(x, y);
    else
      path.lineTo(x, y);
    first = false;
  }
  return path;
}

// Only finiteness is checked; negative or zero sizes pass.
bool BpValid(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// Fills the back colour and strokes the path in the border's style.
void BpDrawSimpleLine(const BorderPaintParams* p, const QPainterPath* path, const QRectF& fillRect) {
  QPainter* painter = QNCurrentPainter();
  if (!painter) return;
  // The back fill is snapped with IntegralRect and drawn before the lines, so lines paint over it.
  if (KolorIsColor(p->backColour)) {
    const QRectF fill = IntegralRect(fillRect);
    if (!fill.isEmpty()) painter->fillRect(fill, ColorFromKolor(p->backColour));
  }
  if (!path || path->isEmpty() || !KolorIsColor(p->lineColour)) return;
  const double w = p->width;
  QPen pen = QNPen(p->lineColour, w);
  // Dot and dash patterns are given as multiples of the width: dots are w on and 2w off, dashes 4w
  // on and 2w off.
  if (p->style == kBorderDots) {
    const double dashes[2] = {w, 2 * w};
    QNSetDashes(&pen, dashes, 2);
  } else if (p->style == kBorderDashes) {
    const double dashes[2] = {4 * w, 2 * w};
    QNSetDashes(&pen, dashes, 2);
  }
  // Pen and brush changes are kept between save and restore so they do not reach later drawing.
  painter->save();
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(*path);
  painter->restore();
}

// How many teeth or scallops a side of length len gets: one per thickness, never more than
// one per device pixel (a tiny or broken thickness must not make millions of path elements).
int BpOrnamentCount(double len, double t, double deviceScale) {
  // For example, len 100 and t 3 give 33 teeth. A device scale of 0.1 caps this at 10. A NaN or
  // sub-1 count becomes 1, and 1e6 is a hard ceiling.
  double n = std::floor(len / t);
  if (!std::isfinite(n) || n < 1) n = 1;
  const double cap = std::max(1.0, std::floor(len * deviceScale));
  return static_cast<int>(std::min({n, cap, 1.0e6}));
}

double BpDeviceScale(QPainter* painter) {
  const QTransform m = painter->deviceTransform();
  // The scale is the longer of the lengths the device transform gives the x and y unit vectors. A
  // NaN, infinite or zero scale falls back to 1.
  const double s = std::max(std::hypot(m.m11(), m.m12()), std::hypot(m.m21(), m.m22()));
  return std::isfinite(s) && s > 0 ? s : 1.0;
}

// Saw teeth (scallops false) or half circles (scallops true) on the sides of the line mask,
// clockwise on screen from the top-left corner.
void BpDrawOrnaments(const BorderPaintParams* p, uint32_t lineMask, bool fillPass, bool scallops, const QRectF& r) {
  QPainter* painter = QNCurrentPainter();
  if (!painter) return;
  const double x = r.x(), y = r.y(), W = r.width(), H = r.height();
  const double t = p->thickness;
  const double device = BpDeviceScale(painter);
  QPainterPath path;
  // The path starts at the top-left corner and walks the four sides clockwise on screen.
  path.moveTo(x, y);
  struct Side {
    uint32_t bit;
    QPointF start, end;
    QPointF out;  // outward unit vector
    double arcStart;
  };
  const Side sides[4] = {
      {kMaskTop, {x, y}, {x + W, y}, {0, -1}, 180},
      {kMaskRight, {x + W, y}, {x + W, y + H}, {1, 0}, 90},
      {kMaskBottom, {x + W, y + H}, {x, y + H}, {0, 1}, 0},
      {kMaskLeft, {x, y + H}, {x, y}, {-1, 0}, 270},
  };
  int ornamented = 0;
  for (const Side& side : sides) {
    // A side without a line is a straight edge in the fill pass, so the fill region stays closed.
    // In the stroke pass the pen jumps over it with moveTo, so nothing is drawn there.
    if (!(lineMask & side.bit)) {
      if (fillPass)
        path.lineTo(side.end);
      else
        path.moveTo(side.end);
      continue;
    }
    ++ornamented;
    const QPointF along = side.end - side.start;
    const double len = std::hypot(along.x(), along.y());
    const int n = BpOrnamentCount(len, t, device);
    const QPointF step = along / n;
    const double d = len / n;
    // The pen jumps only when the path is not already at this side's start, so neighbouring
    // ornamented sides join into one subpath.
    if (path.currentPosition() != side.start) path.moveTo(side.start);
    for (int i = 0; i < n; ++i) {
      const QPointF a = side.start + step * i;
      if (scallops) {
        const QPointF centre = a + step / 2;
        // Each segment gets a half circle with diameter d, centred on the segment. It starts at
        // arcStart and sweeps -180 degrees, so it bulges outward from r.
        path.arcTo(QRectF(centre.x() - d / 2, centre.y() - d / 2, d, d), side.arcStart, -180);
      } else {
        // Each tooth's tip is at the segment's midpoint, pushed outward by the thickness t.
        path.lineTo(a + step / 2 + side.out * t);
        path.lineTo(a + step);
      }
    }
  }
  path.closeSubpath();
  painter->save();
  // The back fill is drawn in the fill pass, or when all four sides are ornamented and the path is
  // one closed outline.
  if ((fillPass || ornamented == 4) && KolorIsColor(p->backColour))
    painter->fillPath(path, ColorFromKolor(p->backColour));
  if (KolorIsColor(p->lineColour)) {
    painter->setPen(QNPen(p->lineColour, p->width));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
  }
  painter->restore();
}

void BpDrawOrnamentStyle(const BorderPaintParams* p, uint32_t lineMask, bool scallops, const QRectF& r) {
  if (KolorIsColor(p->backColour)) {
    // With a back colour there are two passes: a fill-only pass with the line colour removed, then
    // a stroke-only pass with the back removed. The stroke pass then skips unlined sides that the
    // fill pass had to close. Without a line colour only the fill pass runs.
    BorderPaintParams fill = *p;
    fill.lineColour = kKolorNone;
    BpDrawOrnaments(&fill, lineMask, true, scallops, r);
    if (!KolorIsColor(p->lineColour)) return;
    BorderPaintParams stroke = *p;
    stroke.backColour = kKolorNone;
    BpDrawOrnaments(&stroke, lineMask, false, scallops, r);
  } else {
    BpDrawOrnaments(p, lineMask, false, scallops, r);
  }
}

// Each lined side gets a band t thick outside r, shaded from the outer line colour at its far edge
// to the inner colour at r's edge. A band's outer corners reach a further t along its length when
// the neighbouring side is lined, so the bands meet at the corners. Kind-14 left and right sides
// get no band.
void BpDrawGradient(const BorderPaintParams* p, uint32_t lineMask, const QRectF& r) {
  QPainter* painter = QNCurrentPainter();
  if (!painter) return;
  if (KolorIsColor(p->backColour)) painter->fillRect(r, ColorFromKolor(p->backColour));
  const double x = r.x(), y = r.y(), W = r.width(), H = r.height(), t = p->thickness;
  const bool top = lineMask & kMaskTop, right = lineMask & kMaskRight, bottom = lineMask & kMaskBottom,
             left = lineMask & kMaskLeft;
  const QColor outer = ColorFromKolor(p->lineColour), inner = ColorFromKolor(p->innerColour);
  auto band = [&](const QPolygonF& corners, QPointF from, QPointF to) {
    QLinearGradient gradient(from, to);
    gradient.setColorAt(0.0, outer);
    gradient.setColorAt(1.0, inner);
    QPainterPath path;
    path.addPolygon(corners);
    path.closeSubpath();
    painter->fillPath(path, gradient);
  };
  if (top)
    band(QPolygonF({{left ? x - t : x, y - t}, {right ? x + W + t : x + W, y - t}, {x + W, y}, {x, y}}), {x, y - t},
         {x, y});
  if (right && !p->rightIsKind14Side)
    band(QPolygonF({{x + W + t, top ? y - t : y}, {x + W + t, bottom ? y + H + t : y + H}, {x + W, y + H}, {x + W, y}}),
         {x + W + t, y}, {x + W, y});
  if (bottom)
    band(QPolygonF({{right ? x + W + t : x + W, y + H + t}, {left ? x - t : x, y + H + t}, {x, y + H}, {x + W, y + H}}),
         {x, y + H + t}, {x, y + H});
  if (left && !p->leftIsKind14Side)
    band(QPolygonF({{x - t, bottom ? y + H + t : y + H}, {x - t, top ? y - t : y}, {x, y}, {x, y + H}}), {x - t, y},
         {x, y});
}

void BpDrawDouble(const BorderPaintParams* p, const QRectF& r, double w) {
  const uint32_t joinClass = p->doubleJoin;
  bool extendLeft = false, extendRight = false;
  // Only the kind-14 border extends ends by 3w: both sides for classes 3 and 25, the right side
  // only for 9 and 15.
  if (p->kind14) {
    if (joinClass == 3 || joinClass == 25) {
      extendLeft = p->leftIsKind14Side;
      extendRight = p->rightIsKind14Side;
    } else if (joinClass == 9 || joinClass == 15) {
      extendRight = p->rightIsKind14Side;
    }
  }
  QRectF fill = r;
  // For a class above 37 the fill stays r. BpJoinPath then returns an empty path, so only the fill
  // is drawn.
  if (joinClass <= 37) {
    const char* sides = kBpJoinClasses[joinClass].fillSides;
    if (std::strchr(sides, 'l') || extendLeft) fill.setLeft(fill.left() - 3 * w);
    if (std::strchr(sides, 'r') || extendRight) fill.setRight(fill.right() + 3 * w);
    if (std::strchr(sides, 't')) fill.setTop(fill.top() - 3 * w);
    if (std::strchr(sides, 'b')) fill.setBottom(fill.bottom() + 3 * w);
  }
  const QPainterPath path = BpJoinPath(joinClass, r, w, extendLeft, extendRight);
  BpDrawSimpleLine(p, &path, fill);
}

void BpDrawSingle(const BorderPaintParams* p, uint32_t mask, const QRectF& r, double w) {
  const double x = r.x(), y = r.y(), W = r.width(), H = r.height();
  const bool left = mask & kMaskLeft, right = mask & kMaskRight, top = mask & kMaskTop, bottom = mask & kMaskBottom;
  const bool rightOuter = mask & kMaskRightOuter;
  // a is how far horizontal lines reach past the left edge: 0 with no left line, w on a kind-14
  // left side, w/2 otherwise.
  const double a = !left ? 0 : p->leftIsKind14Side ? w : w / 2;
  QRectF fill = r;
  QPainterPath path;
  // Vertical lines reach w above r when a top line is drawn. They reach w below r unless the
  // bottom-outer fact is set without a bottom line.
  const double verticalTop = y - (top ? w : 0);
  const double verticalBottom = y + H + ((mask & kMaskBottomOuter) && !bottom ? 0 : w);
  if (top) {
    // Horizontal lines sit w/2 outside r. For example, with x 10, W 100 and w 2, and ordinary left
    // and right lines, the top line runs from x 9 to x 111 at y minus 1.
    const double b = right ? (p->rightIsKind14Side ? w : w / 2) : (rightOuter ? 0 : w / 2);
    path.moveTo(x - a, y - w / 2);
    path.lineTo(x + W + b, y - w / 2);
  }
  if (right) {
    // A kind-14 side draws no vertical line; the back fill grows by w on that side instead.
    if (p->rightIsKind14Side) {
      fill.setWidth(fill.width() + w);
    } else {
      path.moveTo(x + W + w / 2, verticalTop);
      path.lineTo(x + W + w / 2, verticalBottom);
    }
  }
  if (bottom) {
    const double c = right ? (p->rightIsKind14Side ? w : 0) : (rightOuter ? 0 : w / 2);
    path.moveTo(x - a, y + H + w / 2);
    path.lineTo(x + W + c, y + H + w / 2);
  }
  if (left) {
    if (p->leftIsKind14Side) {
      fill.setLeft(fill.left() - w);
    } else {
      path.moveTo(x - w / 2, verticalTop);
      path.lineTo(x - w / 2, verticalBottom);
    }
  }
  // An empty path is passed as null, which leaves only the back fill.
  BpDrawSimpleLine(p, path.isEmpty() ? nullptr : &path, fill);
}

bool BpIs(uint32_t index, uint32_t count, int which) {
  // which: 0 first, 1 second, 2 last
  switch (which) {
    case 0:
      return index == 0;
    case 1:
      return index == 1;
    default:
      // With count 1, index 0 counts as both first and last.
      return index + 1 == count;
  }
}

}  // namespace

// Maps a border kind and the cell's place in the table to a row of kBpJoinClasses. One row or one
// column (count 1 or less) is handled before the first, second and last tests. For example,
// kBorderBox in a 3 × 3 table, middle row and first column, reaches byCol(1, 2, 0) and gives 1, a
// double line on the left only.
uint32_t DoubleJoinClass(uint32_t joinKind, const BorderDisplay& d) {
  const uint32_t row = d.row, rows = d.rowCount, col = d.column, cols = d.columnCount;
  const bool onlyRow = rows <= 1, onlyCol = cols <= 1;
  const bool firstRow = row == 0, secondRow = BpIs(row, rows, 1), lastRow = BpIs(row, rows, 2);
  const bool firstCol = col == 0, secondCol = BpIs(col, cols, 1), lastCol = BpIs(col, cols, 2);
  const bool onlyCell = onlyRow && onlyCol;
  // By column within a row: first, last, other.
  auto byCol = [&](uint32_t first, uint32_t last, uint32_t other) { return firstCol ? first : lastCol ? last : other; };
  auto byRow = [&](uint32_t first, uint32_t last, uint32_t other) { return firstRow ? first : lastRow ? last : other; };
  switch (joinKind) {
    case kBorderLeft:
      return firstCol ? 1 : 0;
    case kBorderRight:
      return lastCol ? 2 : 0;
    case kBorderLeftRight:
      // A single column gets class 30, lines on both sides.
      return onlyCol ? 30 : firstCol ? 1 : lastCol ? 2 : 0;
    case kBorderTop:
      return firstRow ? 3 : 0;
    case kBorderBottom:
      return lastRow ? 4 : 0;
    case kBorderTopBottom:
      return onlyRow ? 25 : firstRow ? 3 : lastRow ? 4 : 0;
    case kBorderBox:
      if (onlyCell) return 21;
      if (onlyCol) return byRow(27, 28, 30);
      if (onlyRow) return byCol(22, 23, 25);
      if (firstRow) return byCol(5, 6, 3);
      if (lastRow) return byCol(7, 8, 4);
      return byCol(1, 2, 0);
    case kBorderBetween:
      if (firstRow) return firstCol ? 0 : 1;
      return firstCol ? 3 : 9;
    case kBorderBoxBetween:
      if (onlyCell) return 21;
      if (onlyCol) return byRow(27, 29, 31);
      if (onlyRow) return byCol(22, 24, 26);
      if (firstRow) return byCol(5, 11, 10);
      if (lastRow) return byCol(14, 16, 15);
      return byCol(12, 13, 9);
    case kBorderBoxRow1:
    case kBorderBoxColumn1:
    case kBorderBoxRow1Column1: {
      if (onlyCell) return 21;
      // Kinds without Column1 draw rules under the first row, and kinds without Row1 draw rules
      // after the first column; kBorderBoxRow1Column1 has both.
      const bool rowRules = joinKind != kBorderBoxColumn1;
      const bool colRules = joinKind != kBorderBoxRow1;
      if (onlyCol) {
        if (!rowRules) return byRow(27, 28, 30);
        if (firstRow) return 27;
        if (secondRow) return lastRow ? 29 : 31;
        return lastRow ? 28 : 30;
      }
      if (onlyRow) {
        if (!colRules) return byCol(22, 23, 25);
        if (firstCol) return 22;
        if (secondCol) return lastCol ? 24 : 26;
        return lastCol ? 23 : 25;
      }
      if (joinKind == kBorderBoxRow1) {
        if (secondRow && lastRow) return byCol(14, 34, 25);
        if (firstRow) return byCol(5, 6, 3);
        if (lastRow) return byCol(7, 8, 4);
        if (secondRow) return byCol(12, 17, 3);
        return byCol(1, 2, 0);
      }
      if (joinKind == kBorderBoxColumn1) {
        if (secondCol && lastCol) return byRow(11, 33, 30);
        if (firstCol) return byRow(5, 7, 1);
        if (lastCol) return byRow(6, 8, 2);
        if (secondCol) return byRow(10, 18, 1);
        return byRow(3, 4, 0);
      }
      // This branch is exactly two columns, where the second column is also the last.
      if (secondCol && lastCol) {
        if (firstRow) return 11;
        if (secondRow) return lastRow ? 16 : 13;
        return lastRow ? 33 : 30;
      }
      // The last column is tested before the second, but with two columns the branch above has
      // already returned.
      auto byCol4 = [&](uint32_t first, uint32_t second, uint32_t last, uint32_t other) {
        return firstCol ? first : lastCol ? last : secondCol ? second : other;
      };
      if (secondRow && lastRow) return byCol4(14, 15, 34, 25);
      if (firstRow) return byCol4(5, 10, 6, 3);
      if (lastRow) return byCol4(7, 18, 8, 4);
      if (secondRow) return byCol4(12, 9, 17, 3);
      return byCol4(1, 1, 2, 0);
    }
    case kBorderRow1:
      if (onlyRow) return 4;
      return secondRow ? 3 : 0;
    case kBorderRow1BoxBetween:
      if (onlyCell) return 21;
      if (onlyCol) {
        if (firstRow) return 27;
        if (secondRow) return lastRow ? 36 : 32;
        return lastRow ? 25 : 3;
      }
      if (onlyRow) return byCol(22, 24, 26);
      if (firstRow) return byCol(5, 11, 10);
      if (secondRow && lastRow) return byCol(37, 35, 15);
      if (secondRow) return byCol(19, 20, 9);
      if (lastRow) return firstCol ? 25 : 15;
      return firstCol ? 3 : 9;
    case kBorderRow1Columns:
      if (onlyCell) return 4;
      if (onlyRow) return firstCol ? 4 : 18;
      if (secondRow) return firstCol ? 3 : 9;
      return firstCol ? 0 : 1;
    // Any other kind gets class 0, which draws no double lines.
    default:
      return 0;
  }
}

void DrawBorder(QuintorDoc* doc, const BorderBlock* border, bool paragraphMode, BorderDisplay display, QRectF rect) {
  (void)doc;
  if (!border || !BpValid(rect)) return;
  // The rewritten display sets the line and spacing masks. The original display sets the kind-14
  // side flags, the position facts and the join class.
  BorderDisplay rewritten = display;
  ModifyBorderDisplayForKind(border->kind, &rewritten);
  // plainBoxJoins makes the double-line joins those of a plain box, whatever the border kind.
  const uint32_t joinKind = display.plainBoxJoins ? uint32_t(kBorderBox) : border->kind;

  BorderPaintParams params{};
  params.style = border->lineStyle;
  // Kinds numbered 8 and above draw serrated and scalloped borders as single lines.
  if (joinKind >= 8 && (params.style == kBorderSerrated || params.style == kBorderScallops))
    params.style = kBorderSingle;
  // A negative width counts as 0. Double lines round up to whole points, so 19050 EMU (1.5 points)
  // gives 2 for a double line and 1.5 for other styles.
  double width = std::max<int64_t>(border->width, 0);
  if (params.style == kBorderDouble)
    width = std::ceil(width / kBpEmuPerPoint);
  else
    width /= kBpEmuPerPoint;
  params.width = static_cast<float>(width);
  params.thickness = static_cast<float>(std::max<int32_t>(border->thickness, 0) / kBpEmuPerPoint);
  params.offset = static_cast<float>(std::max<int32_t>(border->offset, 0) / kBpEmuPerPoint);
  params.lineColour = border->color;
  params.innerColour = border->innerColor;
  params.backColour = border->backColor;
  if (joinKind == kBorderRow1BoxBetween) {
    params.leftIsKind14Side = display.left == kSideRow1BoxOuter;
    params.rightIsKind14Side = display.right == kSideRow1BoxOuter;
    params.kind14 = 1;
  }

  uint32_t lineMask = 0, spacingMask = 0;
  // A line goes on the left or top for any side value at or above kSideOuter. The right needs
  // kSideOuter or kSideRow1BoxOuter, and the bottom needs kSideOuter only.
  if (rewritten.left >= kSideOuter) lineMask |= kMaskLeft;
  if (rewritten.right == kSideOuter || rewritten.right == kSideRow1BoxOuter) lineMask |= kMaskRight;
  if (rewritten.top >= kSideOuter) lineMask |= kMaskTop;
  if (rewritten.bottom == kSideOuter) lineMask |= kMaskBottom;
  uint32_t facts = 0;
  if (rewritten.top == kSideInner) facts |= kMaskTopBetween;
  if (rewritten.left == kSideInner) facts |= kMaskLeftBetween;
  if (display.top == kSideBelowRow1) facts |= kMaskTopAfterRow1;
  if (display.left == kSideOuter) facts |= kMaskLeftOuter;
  if (display.right == kSideOuter) facts |= kMaskRightOuter;
  if (display.top == kSideOuter) facts |= kMaskTopOuter;
  if (display.bottom == kSideOuter) facts |= kMaskBottomOuter;
  if (rewritten.left) spacingMask |= kMaskLeft;
  if (rewritten.right) spacingMask |= kMaskRight;
  if (rewritten.top) spacingMask |= kMaskTop;
  if (rewritten.bottom) spacingMask |= kMaskBottom;
  // Every fact bit goes into the line mask, but only the two between bits and the after-row-1 bit
  // go into the spacing mask.
  lineMask |= facts;
  spacingMask |= facts & (kMaskTopBetween | kMaskLeftBetween | kMaskTopAfterRow1);

  if (params.style == kBorderDouble) params.doubleJoin = DoubleJoinClass(joinKind, display);
  // A double border in paragraph mode uses the line mask as its spacing mask, so the offset pushes
  // out exactly the lined sides.
  if (paragraphMode && params.style == kBorderDouble)
    DrawBorderCore(&params, lineMask, lineMask, rect);
  else
    DrawBorderCore(&params, lineMask, spacingMask, rect);
}

void DrawBorderCore(const BorderPaintParams* params, uint32_t lineMask, uint32_t spacingMask, QRectF rect) {
  if (!params || !QNCurrentPainter() || !BpValid(rect)) return;
  // The rectangle is snapped with IntegralRect. If the result is null, a zero-size rectangle at
  // the floored origin is used instead.
  QRectF r = IntegralRect(rect);
  if (r.isNull()) r = QRectF(std::floor(rect.x()), std::floor(rect.y()), 0, 0);
  // A NaN or infinite offset counts as 0. Each side in the spacing mask moves outward by the
  // offset.
  const double offset = std::isfinite(params->offset) ? params->offset : 0.0;
  if (spacingMask & kMaskLeft) r.setLeft(r.left() - offset);
  if (spacingMask & kMaskRight) r.setWidth(r.width() + offset);
  if (spacingMask & kMaskTop) r.setTop(r.top() - offset);
  if (spacingMask & kMaskBottom) r.setHeight(r.height() + offset);
  if (!BpValid(r)) return;

  BorderPaintParams p = *params;
  // The width is at least 0.5 (and 0.5 when not finite). A thickness that is zero, negative or not
  // finite becomes 1, which keeps ornament counts bounded.
  p.width = std::isfinite(p.width) ? std::max(p.width, 0.5f) : 0.5f;
  if (!std::isfinite(p.thickness) || p.thickness <= 0) p.thickness = 1.0f;
  const double w = p.width;
  // Styles above kBorderGradient are drawn as single lines.
  switch (p.style > kBorderGradient ? uint32_t(kBorderSingle) : p.style) {
    case kBorderDouble:
      BpDrawDouble(&p, r, w);
      break;
    case kBorderSerrated:
      BpDrawOrnamentStyle(&p, lineMask, false, r);
      break;
    case kBorderScallops:
      BpDrawOrnamentStyle(&p, lineMask, true, r);
      break;
    case kBorderGradient:
      BpDrawGradient(&p, lineMask, r);
      break;
    default:
      // The style is set to kBorderSingle as well, so later style checks, such as the dot and dash
      // test, see a single line.
      if (p.style > kBorderGradient) p.style = kBorderSingle;
      BpDrawSingle(&p, lineMask, r, w);
      break;
  }
}
