#include "QNBorderPaint.h"
#include "QNDrawing.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A white canvas with a painter that is the engine's current one.
struct Canvas {
  QImage image;
  QPainter painter;
  QNPainterScope scope;
  explicit Canvas(int w = 200, int h = 160, double scale = 1.0) : image(init(w, h)), painter(&image), scope(&painter) {
    painter.scale(scale, scale);
  }
  static QImage init(int w, int h) {
    QImage i(w, h, QImage::Format_ARGB32_Premultiplied);
    i.fill(Qt::white);
    return i;
  }
  QImage done() {
    painter.end();
    return image;
  }
};

bool Dark(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }
bool White(const QImage& image, int x, int y) { return image.pixel(x, y) == qRgb(255, 255, 255); }

BorderBlock Block(uint32_t kind, uint32_t style, double widthPoints, Kolor back = kKolorNone) {
  BorderBlock b{};
  b.kind = kind;
  b.lineStyle = style;
  b.width = static_cast<int32_t>(widthPoints * 12700);
  b.thickness = 0;
  b.offset = 0;
  b.color = kKolorBlack;
  b.innerColor = 0x64FFFFFF;
  b.backColor = back;
  return b;
}

BorderDisplay Display(uint32_t kind, uint32_t row, uint32_t rows, uint32_t column, uint32_t columns) {
  BorderDisplay d{};
  SetBorderDisplay(kind, row, rows, column, columns, &d);
  return d;
}

struct JoinCase {
  uint32_t kind, row, rows, column, columns, expected;
};

TEST(QNBorderPaintTest, JoinClassOfEachPosition) {
  const JoinCase cases[] = {
      // Box around one cell, a column, a row and a 3 x 3 grid.
      {kBorderBox, 0, 1, 0, 1, 21},
      {kBorderBox, 0, 3, 0, 1, 27},
      {kBorderBox, 2, 3, 0, 1, 28},
      {kBorderBox, 1, 3, 0, 1, 30},
      {kBorderBox, 0, 1, 0, 3, 22},
      {kBorderBox, 0, 1, 2, 3, 23},
      {kBorderBox, 0, 1, 1, 3, 25},
      {kBorderBox, 0, 3, 0, 3, 5},
      {kBorderBox, 0, 3, 2, 3, 6},
      {kBorderBox, 0, 3, 1, 3, 3},
      {kBorderBox, 2, 3, 0, 3, 7},
      {kBorderBox, 2, 3, 2, 3, 8},
      {kBorderBox, 2, 3, 1, 3, 4},
      {kBorderBox, 1, 3, 0, 3, 1},
      {kBorderBox, 1, 3, 2, 3, 2},
      {kBorderBox, 1, 3, 1, 3, 0},
      // Sides only.
      {kBorderLeft, 1, 3, 0, 3, 1},
      {kBorderLeft, 1, 3, 1, 3, 0},
      {kBorderRight, 1, 3, 2, 3, 2},
      {kBorderLeftRight, 0, 2, 0, 1, 30},
      {kBorderTop, 0, 2, 1, 2, 3},
      {kBorderBottom, 1, 2, 1, 2, 4},
      {kBorderTopBottom, 0, 1, 0, 2, 25},
      // Between: nothing on the first cell, the left line on the first row, the top line in the
      // first column, both elsewhere.
      {kBorderBetween, 0, 2, 0, 2, 0},
      {kBorderBetween, 0, 2, 1, 2, 1},
      {kBorderBetween, 1, 2, 0, 2, 3},
      {kBorderBetween, 1, 2, 1, 2, 9},
      // Box+between on 2 x 2 and 3 x 3.
      {kBorderBoxBetween, 0, 2, 0, 2, 5},
      {kBorderBoxBetween, 0, 2, 1, 2, 11},
      {kBorderBoxBetween, 1, 2, 0, 2, 14},
      {kBorderBoxBetween, 1, 2, 1, 2, 16},
      {kBorderBoxBetween, 1, 3, 1, 3, 9},
      {kBorderBoxBetween, 1, 3, 0, 3, 12},
      {kBorderBoxBetween, 1, 3, 2, 3, 13},
      {kBorderBoxBetween, 0, 3, 1, 3, 10},
      {kBorderBoxBetween, 2, 3, 1, 3, 15},
      {kBorderBoxBetween, 0, 1, 1, 3, 26},
      {kBorderBoxBetween, 1, 3, 0, 1, 31},
      // Box+row1: a two-row table's second row is its last.
      {kBorderBoxRow1, 1, 2, 0, 3, 14},
      {kBorderBoxRow1, 1, 2, 2, 3, 34},
      {kBorderBoxRow1, 1, 2, 1, 3, 25},
      {kBorderBoxRow1, 1, 3, 0, 3, 12},
      {kBorderBoxRow1, 1, 3, 2, 3, 17},
      {kBorderBoxRow1, 1, 2, 0, 1, 29},
      {kBorderBoxRow1, 1, 3, 0, 1, 31},
      {kBorderBoxRow1, 2, 3, 0, 1, 28},
      // Box+column1.
      {kBorderBoxColumn1, 0, 3, 1, 2, 11},
      {kBorderBoxColumn1, 2, 3, 1, 2, 33},
      {kBorderBoxColumn1, 2, 3, 1, 3, 18},
      {kBorderBoxColumn1, 0, 1, 1, 2, 24},
      {kBorderBoxColumn1, 0, 1, 1, 3, 26},
      // Box+row1+column1.
      {kBorderBoxRow1Column1, 1, 2, 1, 2, 16},
      {kBorderBoxRow1Column1, 1, 3, 1, 2, 13},
      {kBorderBoxRow1Column1, 2, 3, 1, 2, 33},
      {kBorderBoxRow1Column1, 1, 2, 1, 3, 15},
      {kBorderBoxRow1Column1, 0, 3, 1, 3, 10},
      {kBorderBoxRow1Column1, 1, 3, 1, 3, 9},
      {kBorderBoxRow1Column1, 2, 3, 1, 3, 18},
      {kBorderBoxRow1Column1, 2, 4, 1, 3, 1},
      // Row1, Row1box+between, Row1+columns.
      {kBorderRow1, 0, 1, 0, 2, 4},
      {kBorderRow1, 1, 3, 0, 2, 3},
      {kBorderRow1, 2, 3, 0, 2, 0},
      {kBorderRow1BoxBetween, 1, 2, 0, 2, 37},
      {kBorderRow1BoxBetween, 1, 2, 1, 2, 35},
      {kBorderRow1BoxBetween, 1, 3, 0, 2, 19},
      {kBorderRow1BoxBetween, 1, 3, 1, 2, 20},
      {kBorderRow1BoxBetween, 2, 3, 0, 2, 25},
      {kBorderRow1BoxBetween, 3, 5, 0, 2, 3},
      {kBorderRow1BoxBetween, 1, 2, 0, 1, 36},
      {kBorderRow1Columns, 0, 1, 0, 1, 4},
      {kBorderRow1Columns, 0, 1, 1, 2, 18},
      {kBorderRow1Columns, 2, 3, 1, 2, 1},
      {kBorderNone, 0, 1, 0, 1, 0},
      {99, 0, 1, 0, 1, 0},
  };
  for (const JoinCase& c : cases) {
    const BorderDisplay d = Display(c.kind, c.row, c.rows, c.column, c.columns);
    EXPECT_EQ(DoubleJoinClass(c.kind, d), c.expected)
        << "kind " << c.kind << " row " << c.row << "/" << c.rows << " column " << c.column << "/" << c.columns;
  }
}

TEST(QNBorderPaintTest, SingleBoxHasFourSegmentsOutsideTheContent) {
  Canvas canvas;
  const BorderBlock b = Block(kBorderBox, kBorderSingle, 2);
  DrawBorder(nullptr, &b, true, Display(kBorderBox, 0, 1, 0, 1), QRectF(40, 30, 100, 50));
  const QImage image = canvas.done();
  // The line lies just outside the rectangle: x 38-39, y 28-29, x 140-141, y 80-81.
  for (int y : {28, 29}) EXPECT_TRUE(Dark(image, 90, y)) << y;
  for (int y : {80, 81}) EXPECT_TRUE(Dark(image, 90, y)) << y;
  for (int x : {38, 39}) EXPECT_TRUE(Dark(image, x, 55)) << x;
  for (int x : {140, 141}) EXPECT_TRUE(Dark(image, x, 55)) << x;
  // Corners are covered; the content and the outside stay white.
  EXPECT_TRUE(Dark(image, 38, 28));
  EXPECT_TRUE(Dark(image, 141, 81));
  EXPECT_TRUE(White(image, 90, 55));
  EXPECT_TRUE(White(image, 90, 27));
  EXPECT_TRUE(White(image, 90, 30));
  EXPECT_TRUE(White(image, 37, 55));
}

TEST(QNBorderPaintTest, DotsAndDashesAlternate) {
  Canvas canvas(300, 60);
  BorderBlock dots = Block(kBorderTop, kBorderDots, 2);
  DrawBorder(nullptr, &dots, true, Display(kBorderTop, 0, 1, 0, 1), QRectF(10, 10, 240, 10));
  BorderBlock dashes = Block(kBorderTop, kBorderDashes, 2);
  DrawBorder(nullptr, &dashes, true, Display(kBorderTop, 0, 1, 0, 1), QRectF(10, 40, 240, 10));
  const QImage image = canvas.done();
  // Dots {w, 2w}: 2 on, 4 off from x 10; dashes {4w, 2w}: 8 on, 4 off.
  for (int x = 10; x < 200; ++x) {
    const bool dotOn = (x - 10) % 6 < 2, dashOn = (x - 10) % 12 < 8;
    EXPECT_EQ(Dark(image, x, 9), dotOn) << "dot x " << x;
    EXPECT_EQ(Dark(image, x, 39), dashOn) << "dash x " << x;
  }
}

TEST(QNBorderPaintTest, DoubleBoxAroundOneCellIsTwoRectangles) {
  Canvas canvas;
  const BorderBlock b = Block(kBorderBox, kBorderDouble, 2);
  DrawBorder(nullptr, &b, false, Display(kBorderBox, 0, 1, 0, 1), QRectF(40, 40, 100, 60));
  const QImage image = canvas.done();
  // Strokes of width 2 centred 1 and 5 outside: bands 38-40 and 34-36 on every side.
  for (int y = 32; y < 42; ++y) EXPECT_EQ(Dark(image, 90, y), (y >= 34 && y < 36) || (y >= 38 && y < 40)) << y;
  for (int x = 138; x < 148; ++x) EXPECT_EQ(Dark(image, x, 70), (x >= 140 && x < 142) || (x >= 144 && x < 146)) << x;
  // Closed corners: the outer square's corner pixel and the inner one's.
  EXPECT_TRUE(Dark(image, 34, 34));
  EXPECT_TRUE(Dark(image, 38, 38));
  EXPECT_TRUE(White(image, 36, 36));
  EXPECT_TRUE(White(image, 90, 70));
}

// Four cells of a Box+between table with 3w of room between them: the inner double lines cross
// as a double cross, their gap open through the crossing in both directions.
TEST(QNBorderPaintTest, BoxBetweenCrossingLeavesTheGapsOpen) {
  Canvas canvas;
  const BorderBlock b = Block(kBorderBoxBetween, kBorderDouble, 2);
  const double w = 2, gap = 3 * w;
  const QRectF cells[2][2] = {{QRectF(20, 20, 60, 40), QRectF(80 + gap, 20, 60, 40)},
                              {QRectF(20, 60 + gap, 60, 40), QRectF(80 + gap, 60 + gap, 60, 40)}};
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t c = 0; c < 2; ++c)
      DrawBorder(nullptr, &b, false, Display(kBorderBoxBetween, r, 2, c, 2), cells[r][c]);
  const QImage image = canvas.done();
  // The vertical double line between the columns: strokes at x 80-81 and 84-85 (gap at 82-83);
  // the horizontal one: y 60-61 and 64-65 (gap at 62-63).
  for (int y : {40, 90}) {
    EXPECT_TRUE(Dark(image, 80, y)) << y;
    EXPECT_TRUE(White(image, 82, y)) << y;
    EXPECT_TRUE(Dark(image, 85, y)) << y;
  }
  for (int x : {50, 110}) {
    EXPECT_TRUE(Dark(image, x, 60)) << x;
    EXPECT_TRUE(White(image, x, 62)) << x;
    EXPECT_TRUE(Dark(image, x, 65)) << x;
  }
  // Through the crossing the gaps stay open.
  for (int y = 56; y < 70; ++y) EXPECT_TRUE(White(image, 82, y) && White(image, 83, y)) << y;
  for (int x = 76; x < 90; ++x) EXPECT_TRUE(White(image, x, 62) && White(image, x, 63)) << x;
  // Each quarter has its corner: the four innermost corner pixels are drawn.
  EXPECT_TRUE(Dark(image, 81, 61));
  EXPECT_TRUE(Dark(image, 84, 61));
  EXPECT_TRUE(Dark(image, 81, 64));
  EXPECT_TRUE(Dark(image, 84, 64));
}

TEST(QNBorderPaintTest, BackColourWithoutLineFillsOnly) {
  Canvas canvas;
  BorderBlock b = Block(kBorderBox, kBorderSingle, 1, 0x640000FF);
  b.color = kKolorNone;
  b.offset = 4 * 12700;
  DrawBorder(nullptr, &b, false, Display(kBorderBox, 0, 1, 0, 1), QRectF(40, 40, 50, 30));
  const QImage image = canvas.done();
  // Widened by the offset on every side.
  EXPECT_EQ(image.pixel(36, 36), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(93, 73), qRgb(255, 0, 0));
  EXPECT_TRUE(White(image, 35, 55));
  EXPECT_TRUE(White(image, 94, 55));
}

TEST(QNBorderPaintTest, GradientBandsShadeFromTheLineColourOutward) {
  Canvas canvas;
  BorderBlock b = Block(kBorderBox, kBorderGradient, 1);
  b.thickness = 10 * 12700;
  b.innerColor = 0x64FFFFFF;
  DrawBorder(nullptr, &b, false, Display(kBorderBox, 0, 1, 0, 1), QRectF(50, 50, 80, 60));
  const QImage image = canvas.done();
  // The top band: dark at its outer edge, light next to the content.
  EXPECT_LT(qGray(image.pixel(90, 40)), 40);
  EXPECT_GT(qGray(image.pixel(90, 49)), 200);
  // Bands meet on the diagonal in the corner: above the diagonal the top band (its shade
  // follows y), below it the left band (its shade follows x).
  EXPECT_LT(std::abs(qGray(image.pixel(45, 42)) - qGray(image.pixel(90, 42))), 20);
  EXPECT_LT(std::abs(qGray(image.pixel(42, 45)) - qGray(image.pixel(42, 80))), 20);
  EXPECT_TRUE(White(image, 90, 80));
}

TEST(QNBorderPaintTest, SerratedAndScallopsStayBounded) {
  const double thicknesses[] = {
      7.0, 1e-30, 0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -3};
  for (uint32_t style : {uint32_t(kBorderSerrated), uint32_t(kBorderScallops)}) {
    for (double t : thicknesses) {
      Canvas canvas;
      BorderPaintParams p{};
      p.style = style;
      p.width = 1;
      p.thickness = static_cast<float>(t);
      p.lineColour = kKolorBlack;
      p.backColour = 0x6400FF00;
      p.innerColour = kKolorNone;
      DrawBorderCore(&p, kMaskLeft | kMaskRight | kMaskTop | kMaskBottom, 0, QRectF(50, 50, 100, 60));
      const QImage image = canvas.done();
      // Filled inside, a line on the top edge.
      EXPECT_EQ(image.pixel(100, 80), qRgb(0, 255, 0)) << style << " " << t;
      EXPECT_TRUE(White(image, 100, 20)) << style << " " << t;
    }
  }
  // Thickness 7 on a 100-unit side: 14 scallops whose bulges reach 50 / 14 above the edge.
  Canvas canvas;
  BorderPaintParams p{};
  p.style = kBorderScallops;
  p.width = 1;
  p.thickness = 7;
  p.lineColour = kKolorBlack;
  p.backColour = kKolorNone;
  DrawBorderCore(&p, kMaskTop, 0, QRectF(50, 50, 100, 60));
  const QImage image = canvas.done();
  int peaks = 0;
  const int peakY = static_cast<int>(std::floor(50 - 100.0 / 14 / 2 + 0.5));
  for (int x = 50; x < 150; ++x)
    if (Dark(image, x, peakY) && !Dark(image, x - 1, peakY)) ++peaks;
  EXPECT_EQ(peaks, 14);
}

}  // namespace
