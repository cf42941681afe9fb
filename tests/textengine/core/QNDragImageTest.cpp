// The selection's drag rectangle and drag image: a caret, a selection over two lines, text in
// one table cell, whole table rows, a picture, and selections that have no rectangle.

#include "QNEngineFixture.h"
#include "QNLayoutSupport.h"

#include "QNBookmarks.h"
#include "QNDragImage.h"
#include "QNDrawing.h"
#include "QNKnot.h"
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
constexpr int32_t kPt = 12700;

class DragImageTest : public EngineTest {
 protected:
  void Show(QuintorDocPtr made) {
    doc = std::move(made);
    ASSERT_TRUE(doc);
    doc->pageWidth = 200;
    doc->docProps.leftMargin = doc->docProps.rightMargin = 0;
    pane = ShowInView(doc.get(), &view);
    uint32_t n = 0;
    ASSERT_TRUE(CalculateLines(doc.get(), pane, &n));
    ASSERT_GT(n, 0u);
  }
  void Select(uint32_t start, uint32_t end) {
    pane->selStart = start;
    pane->selEnd = end;
  }
  bool DragRect(QRectF* rect, CpLocator* startLoc = nullptr) {
    LineScope s(doc.get(), kFormatKeepRuns, pane);
    CpLocator a, b;
    const bool ok = GetTextDragRect(doc.get(), s.get(), &a, &b, rect);
    if (startLoc) *startLoc = a;
    return ok;
  }
  DraftLine Line(uint32_t i) const {
    DraftLine d{};
    pane->lineTable->getEntry(&d, i);
    return d;
  }
  uint32_t LineCp(uint32_t i) const { return uint32_t(pane->lineTable->cpAtIndex(i)); }
  // The line of the pane's table at i laid out again, and the view x of cp on it.
  double ViewX(uint32_t i, uint32_t cp) {
    LineScope s(doc.get(), kFormatKeepRuns, pane);
    Format(s, LineCp(i), 200);
    return Line(i).x + s->lineStartX + LineXFromCpCore(s.get(), cp, nullptr);
  }
  QImage DragImage(QRectF pictureRect = QRectF()) {
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    {
      QNPainterScope scope(&painter);
      DrawDragImage(doc.get(), pictureRect);
    }
    painter.end();
    return image;
  }
  void UseTable(uint32_t borderKind) {
    Props tp;
    SetBaseProperties(kTablePropsKind, &tp);
    tp.table.columns = 2;
    tp.table.columnWidths[0] = tp.table.columnWidths[1] = 90 * kPt;
    tp.table.border.kind = borderKind;
    tp.table.border.width = kPt;
    tp.table.border.color = kKolorBlack;
    tp.table.border.backColor = kKolorNone;
    ASSERT_TRUE(SetKnotProps(doc.get(), uint32_t(doc->tableList->cpAtIndex(0)), tp));
    InvalidateTableCaches(doc.get());
  }
  void TearDown() override {
    doc.reset();
    EngineTest::TearDown();
  }
  FakePaneView view{QRectF(0, 0, 300, 200)};
  QuintorDocPtr doc;
  Pane* pane = nullptr;
};

bool Dark(QRgb p) { return qGray(p) < 128; }

// Dark pixels of the image within rows [y0, y1): their leftmost and rightmost x and count.
struct Ink {
  int left = 1 << 20, right = -1, count = 0;
};
Ink InkIn(const QImage& image, int y0, int y1, int x0 = 0, int x1 = -1) {
  Ink ink;
  if (x1 < 0) x1 = image.width();
  for (int y = std::max(0, y0); y < std::min(y1, image.height()); ++y)
    for (int x = std::max(0, x0); x < std::min(x1, image.width()); ++x)
      if (Dark(image.pixel(x, y))) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ++ink.count;
      }
  return ink;
}

const char* kTwoLines = "The quick brown fox jumps over the lazy dog and on.\n";

TEST_F(DragImageTest, CaretGivesAZeroWidthRectangleAtItsXOnItsLine) {
  Show(LayoutDoc(QString::fromLatin1(kTwoLines)));
  Select(B + 5, B + 5);
  QRectF rect;
  ASSERT_TRUE(DragRect(&rect));
  EXPECT_EQ(rect.width(), 0);
  EXPECT_NEAR(rect.x(), ViewX(0, B + 5), 0.01);
  EXPECT_NEAR(rect.y(), Line(0).y, 0.01);
  EXPECT_NEAR(rect.height(), Line(0).height, 0.01);
}

TEST_F(DragImageTest, SelectionOverTwoLinesGivesTheUnionOfTheirSelectedParts) {
  Show(LayoutDoc(QString::fromLatin1(kTwoLines)));
  ASSERT_GE(pane->lineTable->count(), 2u);  // the text wraps
  const uint32_t second = LineCp(1);
  ASSERT_GT(second, B + 10);
  const uint32_t start = B + 4, end = second + 3;  // "quick ..." to "the" of the next line, say
  Select(start, end);
  QRectF rect;
  ASSERT_TRUE(DragRect(&rect));
  // Line 1 from the start's x to the end of its text, line 2 from its start to the end's x.
  const double left = std::min(ViewX(0, start), ViewX(1, second));
  const double right = std::max(ViewX(0, second), ViewX(1, end));
  EXPECT_NEAR(rect.left(), left, 0.01);
  EXPECT_NEAR(rect.right(), right, 0.01);
  EXPECT_NEAR(rect.top(), Line(0).y, 0.01);
  EXPECT_NEAR(rect.bottom(), Line(1).y + Line(1).height, 0.01);

  // The image shows the selected characters only: on the first line nothing left of the
  // start, on the second nothing right of the end, and no selection grey.
  const QImage image = DragImage();
  const int y0 = int(Line(0).y), y1 = int(Line(1).y), y2 = int(Line(1).y + Line(1).height);
  const Ink first = InkIn(image, y0, y1), secondInk = InkIn(image, y1, y2);
  ASSERT_GT(first.count, 20);
  ASSERT_GT(secondInk.count, 20);
  EXPECT_GE(first.left, int(std::floor(ViewX(0, start))) - 1);
  EXPECT_LE(secondInk.right, int(std::ceil(ViewX(1, end))) + 1);
  // Drawn in full, the first line has ink left of the start: the clip took it away.
  EXPECT_GT(ViewX(0, start) - Line(0).x, 20);
  int grey = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) grey += image.pixel(x, y) == qRgb(192, 192, 192);
  EXPECT_LT(grey, 5);
  // Below the selected lines nothing is drawn.
  EXPECT_EQ(InkIn(image, y2 + 1, image.height()).count, 0);
}

// Text inside one cell: the rectangle and the image cover that cell's selected characters only.
TEST_F(DragImageTest, SelectionInOneCellIsMeasuredAndDrawnInThatCell) {
  Show(LayoutDoc(QStringLiteral("{table{row alpha\n|gamma\ndelta zeta\n}{row d1\n|d2\n}}after\n")));
  UseTable(kBorderBoxBetween);
  uint32_t n = 0;
  ASSERT_TRUE(CalculateLines(doc.get(), pane, &n));
  // "zeta", on the second line of the second cell: after the table and row beg kinks,
  // "alpha\n", the mid kink, "gamma\n" and "delta ".
  const uint32_t zetaFirst = B + 2 + 6 + 1 + 6 + 6;
  ASSERT_EQ(DocumentUnitAt(doc.get(), zetaFirst), u'z');
  Select(zetaFirst, zetaFirst + 4);
  QRectF rect;
  ASSERT_TRUE(DragRect(&rect));
  const DraftLine row = Line(0);
  ASSERT_EQ(row.lineKind, uint32_t(kLineTableRow));
  // Within the second cell (which starts 90 points into the row) and the row's height.
  EXPECT_GT(rect.left(), row.x + 90 + 20);
  EXPECT_LT(rect.right(), row.x + 180);
  EXPECT_GT(rect.width(), 15);
  // The cell's second line, not the whole cell.
  EXPECT_GT(rect.top(), row.y + row.height / 3);
  EXPECT_LT(rect.bottom(), row.y + row.height + 0.01);
  EXPECT_LT(rect.height(), row.height / 1.5);

  const QImage image = DragImage();
  const Ink ink = InkIn(image, 0, image.height());
  ASSERT_GT(ink.count, 20);
  // Only "zeta": no borders, no "alpha", "gamma" or "delta", nothing of the next row.
  EXPECT_GE(ink.left, int(rect.left()) - 1);
  EXPECT_LE(ink.right, int(rect.right()) + 1);
  EXPECT_EQ(InkIn(image, 0, int(rect.top()) - 1).count, 0);
  EXPECT_EQ(InkIn(image, int(row.y + row.height) + 1, image.height()).count, 0);
}

TEST_F(DragImageTest, SelectionsWithoutARectangle) {
  Show(LayoutDoc(QStringLiteral("{table{row alpha\n|gamma\n}{row d1\n|d2\n}}after\n")));
  UseTable(kBorderBoxBetween);
  const uint32_t alpha = B + 2;
  ASSERT_EQ(DocumentUnitAt(doc.get(), alpha), u'a');
  struct Case {
    const char* what;
    uint32_t start, end;
  } cases[] = {
      {"from one cell into the next", alpha + 2, alpha + 8},
      {"from before the table into a cell", B + 0, alpha + 8},
  };
  for (const Case& c : cases) {
    Select(c.start, c.end);
    QRectF rect(1, 2, 3, 4);
    EXPECT_FALSE(DragRect(&rect)) << c.what;
    EXPECT_TRUE(rect.isNull()) << c.what;
    EXPECT_EQ(InkIn(DragImage(), 0, 200).count, 0) << c.what;
  }
}

TEST_F(DragImageTest, SelectionBelowTheLaidOutLinesHasNoRectangle) {
  QString body;
  for (int i = 0; i < 40; ++i) body += QStringLiteral("Paragraph %1\n").arg(i, 2, 10, QLatin1Char('0'));
  Show(LayoutDoc(body));
  const uint32_t maxCp = uint32_t(pane->lineTable->maxCp());
  ASSERT_LT(maxCp, B + 40 * 13 - 30);  // the view holds only the first lines
  Select(maxCp + 15, maxCp + 18);
  QRectF rect(1, 2, 3, 4);
  EXPECT_FALSE(DragRect(&rect));
  EXPECT_TRUE(rect.isNull());
  EXPECT_EQ(InkIn(DragImage(), 0, 200).count, 0);
}

TEST_F(DragImageTest, WholeRowsAreDrawnAsRowsWithTheirBorders) {
  Show(LayoutDoc(QStringLiteral("{table{row alpha\n|gamma\n}{row d1\n|d2\n}}after\n")));
  UseTable(kBorderBoxBetween);
  uint32_t n = 0;
  ASSERT_TRUE(CalculateLines(doc.get(), pane, &n));
  const uint32_t tableFirst = uint32_t(doc->tableList->cpAtIndex(0));
  const uint32_t afterTable = uint32_t(KnotLimitCp(doc.get(), tableFirst));
  Select(tableFirst, afterTable);
  QRectF rect;
  ASSERT_TRUE(DragRect(&rect));
  const DraftLine row0 = Line(0), row1 = Line(1);
  EXPECT_NEAR(rect.top(), row0.y, 0.01);
  EXPECT_NEAR(rect.bottom(), row1.y + row1.height, 0.01);
  EXPECT_GT(rect.width(), 170);

  const QImage image = DragImage();
  // Vertical border lines at the left edge, between the cells and at the right edge: columns
  // dark over most of the first row's height.
  const int yTop = int(std::ceil(row0.y)) + 2, yBottom = int(row0.y + row0.height) - 2;
  ASSERT_GT(yBottom - yTop, 5);
  int columns = 0;
  for (int x = 0; x < image.width(); ++x) {
    int dark = 0;
    for (int y = yTop; y < yBottom; ++y) dark += Dark(image.pixel(x, y));
    if (dark == yBottom - yTop && !(x > 0 && columns > 0 && Dark(image.pixel(x - 1, yTop)))) ++columns;
  }
  EXPECT_EQ(columns, 3);
  // The cells' text is there too, with no selection grey over it.
  EXPECT_GT(InkIn(image, yTop, yBottom, int(row0.x) + 4, int(row0.x) + 80).count, 20);
}

TEST_F(DragImageTest, OnePictureSelectedIsDrawnIntoThePictureRectangle) {
  Show(LayoutDoc(QStringLiteral("x{pic}y\n")));
  QImage red(8, 8, QImage::Format_ARGB32);
  red.fill(qRgb(220, 0, 0));
  const uint32_t index = StorePicture(doc.get(), red);
  ASSERT_NE(index, kQNNone);
  qint32 actual = 0;
  const quint64 i = doc->knots->indexOfCp(qint32(B + 1), &actual);
  ASSERT_EQ(uint32_t(actual), B + 1);
  static_cast<Knot*>(doc->knots->entryAtIndex(i))->value = index;
  Select(B + 1, B + 2);
  const QImage image = DragImage(QRectF(40, 50, 30, 20));
  EXPECT_EQ(image.pixel(55, 60), qRgb(220, 0, 0));
  EXPECT_EQ(image.pixel(41, 51), qRgb(220, 0, 0));
  EXPECT_EQ(image.pixel(38, 60), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(72, 60), qRgb(255, 255, 255));
  // With the x before it the selection is text, drawn at its line, not into the rectangle.
  Select(B, B + 2);
  EXPECT_EQ(DragImage(QRectF(40, 150, 30, 20)).pixel(55, 160), qRgb(255, 255, 255));
}

}  // namespace
