/*
 * Checks text measuring and centred drawing from KXStringDrawing. Text is rendered into a white
 * RGB32 image, and the bounding box of the non-white pixels is measured. Every drawing uses DejaVu
 * Sans at 13 points, so results can be compared with QFontMetricsF for the same font. Tolerances
 * of a few pixels allow for glyph bearings and antialiasing.
 */
#include "KXStringDrawing.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

QFont testFont(qreal points) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(points);
  return font;
}

// The rectangle covered by pixels that differ from the white ground.
QRect inkBounds(const QImage& image) {
  // ink starts as a null QRect, and each inked pixel's 1x1 rect is united into it. An all-white
  // image therefore gives an empty rect, which is why tests assert non-empty first.
  QRect ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != qRgb(255, 255, 255)) ink |= QRect(x, y, 1, 1);
  return ink;
}

// The colour defaults to black; passing std::nullopt leaves the choice of colour to
// DrawCenteredString.
QImage draw(const QString& text, bool wrap, const QRectF& rect, const std::optional<QColor>& colour = QColor(Qt::black),
            QSize canvas = QSize(300, 200)) {
  QImage image(canvas, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  DrawCenteredString(p, text, testFont(13), colour, wrap, rect);
  p.end();
  return image;
}

}  // namespace

TEST(StringDrawing, SizeOfTextInFont) {
  const QFont font = testFont(13);
  const QFontMetricsF metrics(font);
  // Null and empty text both measure zero width but one line's height.
  EXPECT_EQ(SizeOfTextInFont(QString(), font), QSizeF(0, metrics.height()));
  EXPECT_EQ(SizeOfTextInFont(QStringLiteral(""), font), QSizeF(0, metrics.height()));
  const QSizeF one = SizeOfTextInFont(QStringLiteral("No Selection"), font);
  EXPECT_NEAR(one.width(), metrics.horizontalAdvance(QStringLiteral("No Selection")), 0.01);
  EXPECT_NEAR(one.height(), metrics.height(), 0.01);
  // A newline starts a second line, so the height exceeds one and a half lines.
  EXPECT_GT(SizeOfTextInFont(QStringLiteral("two\nlines"), font).height(), 1.5 * metrics.height());
}

TEST(StringDrawing, OneLineIsCentredInTheRectangle) {
  const QRectF rect(50, 50, 200, 100);
  const QRect ink = inkBounds(draw(QStringLiteral("No Selection"), true, rect));
  ASSERT_FALSE(ink.isEmpty());
  // The ink centre must match the rect centre within 2.5 px across and 4 px down, and its height
  // must stay under 25 px, i.e. one line.
  EXPECT_NEAR(ink.center().x(), rect.center().x(), 2.5);
  EXPECT_NEAR(ink.center().y(), rect.center().y(), 4);
  EXPECT_LT(ink.height(), 25);
}

TEST(StringDrawing, LongTextWrapsIntoACentredBlockOrIsCutAtTheTail) {
  const QRectF rect(50, 20, 200, 160);
  const QString text = QStringLiteral("This folder holds no photos yet. Drag image files here to add them.");
  const QRect wrapped = inkBounds(draw(text, true, rect));
  // Over 40 px tall means the text wrapped onto several lines, still within the 200 px width.
  EXPECT_GT(wrapped.height(), 40);  // several lines
  EXPECT_LE(wrapped.width(), 200);
  EXPECT_NEAR(wrapped.center().x(), rect.center().x(), 3);
  EXPECT_NEAR(wrapped.center().y(), rect.center().y(), 5);

  // With wrap off, the text stays on one line cut at its tail, inside the rect's width and not
  // left of x = 50.
  const QRect cut = inkBounds(draw(text, false, rect));
  EXPECT_LT(cut.height(), 25);  // one line
  EXPECT_LE(cut.width(), 200);
  EXPECT_GE(cut.left(), 50);

  // Taller than the rectangle: it reaches out equally on both sides.
  const QRect over = inkBounds(draw(text, true, QRectF(100, 95, 100, 10)));
  // The rect's centre is at y = 95 + 10 / 2 = 100, so text overflowing on both sides keeps its ink
  // centre near 100.
  EXPECT_NEAR(over.center().y(), 100, 5);
}

TEST(StringDrawing, NoColourFollowsTheAppearancesTextColour) {
  const QPalette saved = QGuiApplication::palette();
  QPalette dark = saved;
  dark.setColor(QPalette::Text, QColor(255, 0, 0));
  QGuiApplication::setPalette(dark);
  const QImage image = draw(QStringLiteral("Message"), true, QRectF(0, 0, 300, 200), std::nullopt);
  // The palette is restored straight after drawing, before any check can fail, so later tests see
  // the original colours.
  QGuiApplication::setPalette(saved);
  bool red = false;
  // Any strongly red pixel counts, since antialiased glyphs need not contain pure (255, 0, 0).
  for (int y = 0; y < image.height() && !red; ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 60) red = true;
  EXPECT_TRUE(red);
}

TEST(StringDrawing, EmptySelectionStringIsLargeAndCentred) {
  QImage image(400, 200, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  // No font is passed here. Ink over 20 px tall, against under 25 px for 13-point text, shows a
  // larger size, centred on x = 200 of the 400 px rect.
  DrawEmptySelectionString(p, QStringLiteral("No Selection"), QColor(Qt::black), QRectF(0, 0, 400, 200));
  p.end();
  const QRect ink = inkBounds(image);
  EXPECT_GT(ink.height(), 20);
  EXPECT_NEAR(ink.center().x(), 200, 3);
}
