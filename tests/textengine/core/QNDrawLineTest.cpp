// Drawing laid-out lines into images: what a person would see of selections, underlines, tab
// leaders, pictures and damaged documents.

#include "QNEngineFixture.h"
#include "QNLayoutSupport.h"

#include "QNBookmarks.h"
#include "QNBorders.h"
#include "QNDrawLine.h"
#include "QNDrawing.h"
#include "QNKnot.h"
#include "QNLineSegment.h"
#include "QNPane.h"
#include "QNTables.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace qntest;

namespace {

constexpr uint32_t B = kBodyStart;

class DrawLineTest : public EngineTest {};

// Lays out the line at cp (width 300 points) and draws it at lineRect's origin into a white
// image, at a scale.
QImage DrawLineImage(QuintorDoc* doc, uint32_t cp, uint32_t flags, double scale = 1.0, FormattedLine* keep = nullptr,
                     QPointF origin = QPointF(10, 10)) {
  QImage image(int(400 * scale), int(60 * scale), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  LineScope s(doc, flags);
  Format(s, cp, 300);
  QPainter painter(&image);
  painter.scale(scale, scale);
  QNPainterScope scope(&painter);
  DrawFormattedLine(s.get(), kKolorNone, 0, QRectF(origin.x(), origin.y(), 320, s->lineHeight), QRectF());
  painter.end();
  if (keep) {
    keep->lineStartX = s->lineStartX;
    keep->baseline = s->baseline;
    keep->lineHeight = s->lineHeight;
  }
  return image;
}

bool IsGrey(QRgb p) { return qRed(p) == 192 && qGreen(p) == 192 && qBlue(p) == 192; }

TEST_F(DrawLineTest, SelectionGreyCoversExactlyTheSelectedCharacters) {
  auto doc = LayoutDoc(QStringLiteral("abcdefgh\n"));
  Pane* pane = CurrentPane(doc.get());
  pane->selectedFrame = kQNNone;
  pane->selStart = B + 2;
  pane->selEnd = B + 5;
  LineScope s(doc.get(), kFormatKeepRuns | kFormatDrawing);
  Format(s, B, 300);
  const double x0 = 10 + s->lineStartX + LineXFromCpCore(s.get(), B + 2, nullptr);
  const double x1 = 10 + s->lineStartX + LineXFromCpCore(s.get(), B + 5, nullptr);
  ASSERT_GT(x1, x0 + 10);
  FormattedLine g;
  const QImage image = DrawLineImage(doc.get(), B, kFormatKeepRuns | kFormatDrawing, 1.0, &g);
  // Just under the baseline: below every glyph but the g's descender.
  const int y = int(std::lround(10 + g.baseline)) + 2;
  for (int x = 12; x < int(x1) + 4; ++x) {
    const bool inside = x >= std::ceil(x0) && x < std::floor(x1);
    const bool outside = x < std::floor(x0) - 1 || x > std::ceil(x1) + 1;
    if (inside) {
      EXPECT_TRUE(IsGrey(image.pixel(x, y))) << x;
    }
    if (outside) {
      EXPECT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x;
    }
  }
  // A plain line (the drag image) shows the text without the selection.
  const QImage plain = DrawLineImage(doc.get(), B, kFormatKeepRuns | kFormatDrawing | kFormatPlain);
  EXPECT_EQ(plain.pixel(int((x0 + x1) / 2), y), qRgb(255, 255, 255));
}

int DarkInRow(const QImage& image, int y, int x0, int x1) {
  int n = 0;
  for (int x = x0; x < x1; ++x) n += qGray(image.pixel(x, y)) < 200;
  return n;
}

TEST_F(DrawLineTest, UnderlineLiesBelowTheBaselineUnderTheUnderlinedTextOnly) {
  auto doc = LayoutDoc(QStringLiteral("abcd efgh\n"));
  ASSERT_TRUE(SetCharProps(doc.get(), B, B + 4, [](CharProps& c) { c.underline = 1; }));
  FormattedLine geometry;
  const QImage image = DrawLineImage(doc.get(), B, kFormatKeepRuns | kFormatDrawing, 1.0, &geometry);
  LineScope s(doc.get(), kFormatKeepRuns | kFormatDrawing);
  Format(s, B, 300);
  const int xEnd = int(10 + s->lineStartX + LineXFromCpCore(s.get(), B + 4, nullptr));
  const int xSecond = int(10 + s->lineStartX + LineXFromCpCore(s.get(), B + 5, nullptr));
  const int base = int(std::lround(10 + geometry.baseline));  // the first row below the baseline
  int underlineRow = -1;
  for (int y = base; y < base + 6; ++y)
    if (DarkInRow(image, y, 12, xEnd - 1) >= (xEnd - 13) * 4 / 5) underlineRow = y;
  ASSERT_NE(underlineRow, -1) << "no underline below the baseline " << base;
  // Under the second word only the g's descender crosses that row.
  EXPECT_LT(DarkInRow(image, underlineRow, xSecond + 1, xSecond + 25), 5);
  // Nothing like it inside the letters.
  EXPECT_LT(DarkInRow(image, base - 2, 12, xEnd - 1), (xEnd - 13) * 4 / 5);
}

TEST_F(DrawLineTest, LeaderDotsOfTwoLinesStandInTheSameColumns) {
  auto doc = LayoutDoc(QStringLiteral("a\tb\nabcdefg\tb\n"));
  for (uint32_t cp : {B, B + 4})
    ASSERT_TRUE(SetParaProps(doc.get(), cp, [](ParaProps& p) {
      p.tabCount = 1;
      p.tabs[0] = MakeTabStop(200 * 12700, 0, 1);
    }));
  const QImage one = DrawLineImage(doc.get(), B, kFormatKeepRuns | kFormatDrawing);
  const QImage two = DrawLineImage(doc.get(), B + 4, kFormatKeepRuns | kFormatDrawing);
  FormattedLine g;
  DrawLineImage(doc.get(), B, kFormatKeepRuns | kFormatDrawing, 1.0, &g);
  const int y = int(std::lround(10 + g.baseline)) - 1;
  // Columns where the dots of each line are drawn, over the stretch both lines have dots.
  std::vector<int> a, b;
  for (int x = 90; x < 190; ++x) {
    if (qGray(one.pixel(x, y)) < 160 && qGray(one.pixel(x - 1, y)) >= 160) a.push_back(x);
    if (qGray(two.pixel(x, y)) < 160 && qGray(two.pixel(x - 1, y)) >= 160) b.push_back(x);
  }
  ASSERT_GE(a.size(), 5u);
  EXPECT_EQ(a, b);
}

TEST_F(DrawLineTest, PictureWithoutImageOrBeyondThePictureTableShowsMissingImage) {
  auto doc = LayoutDoc(QStringLiteral("x{pic}y\n"));
  // The picture knot names an index past the document's picture table.
  qint32 actual = 0;
  const quint64 i = doc->knots->indexOfCp(static_cast<qint32>(B + 1), &actual);
  ASSERT_EQ(uint32_t(actual), B + 1);
  Knot* knot = static_cast<Knot*>(doc->knots->entryAtIndex(i));
  ASSERT_EQ(knot->type, kKnotPicture);
  for (uint32_t value3 : {0u, 0xFFFF0000u}) {
    knot->value = 999;
    knot->value3 = value3;  // opacity 65535 is drawn fully opaque, not 65 times over
    const QImage image = DrawLineImage(doc.get(), B, kFormatKeepRuns | kFormatDrawing);
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        red += qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) < 90;
      }
    EXPECT_GT(red, 10) << value3;
  }
}

TEST_F(DrawLineTest, DamagedRunsDrawNothingAndDoNotCrash) {
  auto doc = LayoutDoc(QStringLiteral("x{pic}y\n"));
  LineScope s(doc.get(), kFormatKeepRuns | kFormatDrawing);
  Format(s, B, 300);
  QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  QNPainterScope scope(&painter);
  for (uint32_t r = 0; r < LineRunCount(s.get()); ++r) {
    LineRun* run = LineRunAt(s.get(), r);
    if (run->kind == kRunPicture) run->knotIndex = 100000;  // past the knot array
  }
  DrawFormattedLine(s.get(), kKolorNone, 0, QRectF(0, 0, 200, s->lineHeight), QRectF());
  // Non-finite rectangles draw nothing.
  DrawFormattedLine(s.get(), kKolorNone, 0, QRectF(0, std::nan(""), 200, 20), QRectF());
  painter.end();
  SUCCEED();
}

TEST_F(DrawLineTest, SnapsTheLineBackgroundToDevicePixels) {
  auto doc = LayoutDoc(QStringLiteral("x\n"));
  Pane* pane = CurrentPane(doc.get());
  pane->scale = 1.5f;
  LineScope s(doc.get(), kFormatKeepRuns | kFormatDrawing);
  Format(s, B, 300);
  QImage image(300, 60, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.scale(1.5, 1.5);
  QNPainterScope scope(&painter);
  // y 10.4 -> 10.0, height 14.1 -> 14.667: device rows 15 to 36, each filled whole.
  DrawFormattedLine(s.get(), 0x640000FFu, 0, QRectF(10, 10.4, 100, 14.1), QRectF());
  painter.end();
  EXPECT_EQ(image.pixel(150, 15), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(150, 36), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(150, 14), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(150, 37), qRgb(255, 255, 255));
}

// A table of two rows of two 100-point cells without a border, after the chapter head.
QuintorDocPtr BorderlessTableDoc() {
  auto doc = LayoutDoc(QStringLiteral("{table{row c1\n|c2\n}{row d1\n|d2\n}}after\n"));
  Props tp;
  SetBaseProperties(kTablePropsKind, &tp);
  tp.table.columns = 2;
  tp.table.columnWidths[0] = tp.table.columnWidths[1] = 100 * 12700;
  tp.table.border.kind = kBorderNone;
  if (!SetKnotProps(doc.get(), uint32_t(doc->tableList->cpAtIndex(0)), tp)) return nullptr;
  InvalidateTableCaches(doc.get());
  return doc;
}

// The first row laid out from the pane's state and drawn at (10, 10) at a zoom of 1.5; the row's
// height through lineHeight, 0 when the first line is no table row.
QImage DrawFirstRow(QuintorDoc* doc, Pane* pane, float* lineHeight) {
  QImage image(600, 120, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  LineScope s(doc, kFormatKeepRuns | kFormatDrawing, pane);
  Format(s, B, 300);
  *lineHeight = s->lineKind == uint32_t(kLineTableRow) ? s->lineHeight : 0;
  QPainter painter(&image);
  painter.scale(1.5, 1.5);
  {
    QNPainterScope scope(&painter);
    DrawFormattedLine(s.get(), kKolorNone, 0, QRectF(10, 10, 320, s->lineHeight), QRectF());
  }
  painter.end();
  return image;
}

// A borderless table in a pane that shows bounds gets light guides one device pixel wide, also
// at a zoom that is not whole; cell text is drawn inside its cell.
TEST_F(DrawLineTest, BorderlessTableGetsOneDevicePixelGuides) {
  auto doc = BorderlessTableDoc();
  ASSERT_TRUE(doc);
  FakePaneView view(QRectF(0, 0, 400, 300));
  Pane* pane = ShowInView(doc.get(), &view);
  pane->showBounds1 = 1;
  pane->scale = 1.5f;
  float lineHeight = 0;
  const QImage image = DrawFirstRow(doc.get(), pane, &lineHeight);
  ASSERT_GT(lineHeight, 0);
  auto guideRow = [&](int y) {
    int n = 0;
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == qRgb(224, 224, 224);
    return n;
  };
  // The top guide: one full device row, the rows next to it without guide grey.
  int top = -1;
  for (int y = 0; y < image.height() && top < 0; ++y)
    if (guideRow(y) > 100) top = y;
  ASSERT_GE(top, 0);
  EXPECT_LT(guideRow(top + 1), 10);
  EXPECT_LT(guideRow(top - 1), 10);
  // Vertical guides: at the left edge, between the cells and at the right edge, one pixel wide.
  const int y = top + 8;
  int lines = 0;
  for (int x = 1; x < image.width(); ++x)
    if (image.pixel(x, y) == qRgb(224, 224, 224)) {
      ++lines;
      EXPECT_NE(image.pixel(x + 1, y), qRgb(224, 224, 224)) << x;
    }
  EXPECT_EQ(lines, 3);
  // The cells' text is drawn.
  int dark = 0;
  for (int yy = top; yy < top + int(lineHeight * 1.5); ++yy)
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, yy)) < 100;
  EXPECT_GT(dark, 20);
}

}  // namespace

namespace {

// The vertical guide lines (one-pixel light grey columns) across the middle of a table row drawn
// from the pane's state, and the number of its rows that are a horizontal guide.
struct Guides {
  int vertical = 0, horizontal = 0;
};

Guides GuidesOfFirstRow(QuintorDoc* doc, Pane* pane) {
  float lineHeight = 0;
  const QImage image = DrawFirstRow(doc, pane, &lineHeight);
  if (lineHeight <= 0) return Guides{-1, -1};
  const QRgb guide = qRgb(224, 224, 224);
  Guides g;
  const int mid = int((10 + lineHeight / 2) * 1.5);
  for (int x = 1; x < image.width(); ++x)
    g.vertical += image.pixel(x, mid) == guide && image.pixel(x - 1, mid) != guide;
  for (int y = 0; y < image.height(); ++y) {
    int n = 0;
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == guide;
    g.horizontal += n > 100;
  }
  return g;
}

}  // namespace

// A table without a border shows light guides where its cells lie when the pane shows bounds, or
// when the whole table is selected as text (no frame selected): three vertical lines (the outer
// edges and between the two cells) and the line above the row.
TEST_F(DrawLineTest, ABorderlessTableSelectedWholeShowsItsGuides) {
  struct Case {
    const char* what;
    bool bounds;
    uint32_t selStart, selEnd;  // body-relative
    uint32_t frame;
    bool guides;
  };
  // table beg 0, row beg 1, "c1\n" 2-4, mid 5, "c2\n" 6-8, end 9, row 10-18, table end 19.
  const Case cases[] = {
      {"bounds shown", true, 21, 21, kQNNone, true},
      {"the whole table selected", false, 0, 20, kQNNone, true},
      {"the table's content selected", false, 2, 18, kQNNone, true},
      {"a caret after the table", false, 21, 21, kQNNone, false},
      {"one cell's text selected", false, 2, 4, kQNNone, false},
      {"a frame selected", false, 0, 20, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = BorderlessTableDoc();
    ASSERT_TRUE(doc);
    ASSERT_EQ(KnotLimitCp(doc.get(), B), B + 20);
    FakePaneView view(QRectF(0, 0, 400, 300));
    Pane* pane = ShowInView(doc.get(), &view);
    pane->showBounds1 = c.bounds;
    pane->scale = 1.5f;
    pane->selStart = B + c.selStart;
    pane->selEnd = B + c.selEnd;
    pane->selectedFrame = c.frame;
    const Guides g = GuidesOfFirstRow(doc.get(), pane);
    EXPECT_EQ(g.vertical, c.guides ? 3 : 0);
    EXPECT_EQ(g.horizontal, c.guides ? 1 : 0);
    FreeAllPanes(doc.get());
    doc->window = nullptr;
  }
}

namespace {

// The rows and columns that hold dark pixels in a rectangle of an image.
struct Ink {
  int top = -1, bottom = -1, left = -1, right = -1;
  int height() const { return top < 0 ? 0 : bottom - top + 1; }
};

Ink InkIn(const QImage& image, QRect r, int below = 128) {
  Ink ink;
  r = r.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      if (qGray(image.pixel(x, y)) >= below) continue;
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
      ink.left = ink.left < 0 ? x : std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
    }
  return ink;
}

}  // namespace

// A divider's ornament text is set like body text: "The End" on a divider line stands as tall as
// the same words in the same font on a text line, centred in the line, on a device of 96 dpi as
// on one of 72.
TEST_F(DrawLineTest, DividerTextIsAsLargeAsBodyTextAndCentred) {
  for (const int dpi : {72, 96}) {
    SCOPED_TRACE(dpi);
    DocSpec spec;
    spec.body = QStringLiteral("The End\n{divider}\n");
    spec.charRuns.push_back({B, B + 10, [](CharProps& c) { c.color = kQNBlack; }});
    auto doc = LayoutDoc(spec);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(SetKinkValues(doc.get(), B + 8, 10, 0, 0));  // "The End"
    QImage image(400, 120, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    image.fill(Qt::white);
    LineScope s(doc.get(), kFormatKeepRuns | kFormatDrawing);
    QRectF rects[2];
    double dividerCentre = 0;
    {
      QPainter painter(&image);
      QNPainterScope scope(&painter);
      double y = 10;
      uint32_t cp = B;
      for (int i = 0; i < 2; ++i) {
        Format(s, cp, 300);
        rects[i] = QRectF(10, y, 320, s->lineHeight);
        if (i == 1) {
          ASSERT_EQ(s->lineKind, uint32_t(kLineDivider));
          dividerCentre = 10 + (s->lineStartX + s->paraRightEdge) / 2;
        }
        DrawFormattedLine(s.get(), kKolorNone, 0, rects[i], QRectF());
        y += s->lineHeight;
        cp = s->cpLim;
      }
    }
    const Ink body = InkIn(image, rects[0].toAlignedRect());
    const Ink divider = InkIn(image, rects[1].toAlignedRect());
    ASSERT_GT(body.height(), 5);
    // Equal within a pixel of rounding: the words' capitals and ascenders set the height.
    EXPECT_NEAR(divider.height(), body.height(), 1);
    // The words' tops (above the side rules at mid-height) are centred in the line.
    const Ink words = InkIn(image, QRect(0, divider.top, image.width(), std::max(1, divider.height() / 3)));
    EXPECT_NEAR((words.left + words.right + 1) / 2.0, dividerCentre, 2.0);
    EXPECT_NEAR(words.right - words.left, body.right - body.left, 2);
  }
}

// The labels of kinks shown with the marks are 9-point text, as tall on a device of 96 dpi as on
// one of 72.
TEST_F(DrawLineTest, KinkLabelsAreTheSameSizeOnEveryDevice) {
  auto doc = LayoutDoc(QStringLiteral("a{bookmark g|name}b\n"));
  ASSERT_TRUE(doc);
  FakePaneView view(QRectF(0, 0, 400, 300));
  Pane* pane = ShowInView(doc.get(), &view);
  pane->showMarks = 1;
  pane->showHiddenObjects = 1;
  int heights[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const int dpi = i == 0 ? 72 : 96;
    SCOPED_TRACE(dpi);
    QImage image(400, 60, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    image.fill(Qt::white);
    LineScope s(doc.get(), kFormatKeepRuns | kFormatDrawing, pane);
    Format(s, B, 300);
    const QRectF lineRect(10, 10, 320, s->lineHeight);
    {
      QPainter painter(&image);
      QNPainterScope scope(&painter);
      DrawFormattedLine(s.get(), kKolorNone, 0, lineRect, QRectF());
    }
    const LineRun* label = nullptr;
    for (uint32_t r = 0; r < LineRunCount(s.get()) && !label; ++r) {
      const LineRun* run = LineRunAt(s.get(), r);
      if (run->kind == kRunMark && run->markCode >= kMarkSingleKink && run->markCode <= kMarkMidKink) label = run;
    }
    ASSERT_NE(label, nullptr);
    const double x = lineRect.x() + s->lineStartX + label->x;
    // The label's first characters: the text after the kink starts further right.
    const Ink ink = InkIn(image, QRectF(x, lineRect.y(), 10, lineRect.height()).toAlignedRect(), 200);
    heights[i] = ink.height();
    EXPECT_GT(heights[i], 3);
  }
  EXPECT_NEAR(heights[1], heights[0], 1);
}

// A picture's border comes from its knot's props, a border record or a frame record alike: the
// room the line gives it on the left is where its left rule is drawn, beside the image.
TEST_F(DrawLineTest, APicturesBorderIsDrawnInTheRoomItTakes) {
  struct Case {
    const char* what;
    uint32_t kind;  // of the knot's props; 255: none
    bool border;
  };
  const Case cases[] = {
      {"a border record", kBorderPropsKind, true},
      {"a frame record", kFramePropsKind, true},
      {"no props", 255, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = LayoutDoc(QStringLiteral(" {pic}y\n"));
    QImage red(20, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    const uint32_t picture = StorePicture(doc.get(), red);
    qint32 actual = 0;
    const quint64 i = doc->knots->indexOfCp(static_cast<qint32>(B + 1), &actual);
    ASSERT_EQ(uint32_t(actual), B + 1);
    Knot* knot = static_cast<Knot*>(doc->knots->entryAtIndex(i));
    ASSERT_EQ(knot->type, kKnotPicture);
    knot->value = picture;
    if (c.kind != 255) {
      Props p = MakeProps(c.kind);
      SetBaseProperties(c.kind, &p);
      BorderBlock& b = c.kind == kFramePropsKind ? p.frame.border : p.border;
      b.kind = kBorderBox;
      b.lineStyle = 0;
      b.width = 2 * 12700;
      b.offset = 3 * 12700;
      b.color = kQNBlack;
      Props copy = p;
      knot->props = IndexForProperties(doc.get(), &copy);
      ASSERT_NE(knot->props, kQNNone);
    }
    const QImage image = DrawLineImage(doc.get(), B, kFormatKeepRuns | kFormatDrawing);
    LineScope s(doc.get(), kFormatKeepRuns | kFormatDrawing);
    Format(s, B, 300);
    const LineRun* pic = nullptr;
    for (uint32_t r = 0; r < LineRunCount(s.get()) && !pic; ++r)
      if (LineRunAt(s.get(), r)->kind == kRunPicture) pic = LineRunAt(s.get(), r);
    ASSERT_NE(pic, nullptr);
    EXPECT_NEAR(pic->borderAllowance, c.border ? 10.0 : 0.0, 0.01);  // 2 + 3 points each side
    // Across the middle of the image: the red image, and left of it within the room, the rule.
    int firstRed = -1;
    int y = -1;
    for (int yy = 0; yy < image.height() && firstRed < 0; ++yy)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, yy) == qRgb(255, 0, 0)) {
          firstRed = x;
          y = yy + 8;
          break;
        }
    ASSERT_GE(firstRed, 0);
    int dark = 0;
    for (int x = std::max(0, firstRed - 6); x < firstRed; ++x) dark += qGray(image.pixel(x, y)) < 100;
    EXPECT_EQ(dark > 0, c.border);
  }
}
