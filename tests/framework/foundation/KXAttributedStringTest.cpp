/*
 * Draws attributed strings into a 300 by 30 white image and finds the leftmost and rightmost dark
 * columns. This checks what fromString fills in, left, centre and right alignment, a right indent,
 * and tail truncation against word wrap. The kernel is set up first, and the default font is
 * compared with g_systemFont.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "KXAttributedString.h"
#include "KXKernel.h"

namespace {

// The leftmost and rightmost columns holding ink.
std::pair<int, int> inkColumns(const QImage& image) {
  // Starting at width and -1, an image with no ink gives -1 as its right edge, which the check
  // that text was drawn catches.
  int left = image.width(), right = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return {left, right};
}

QImage render(const KXAttributedString& s) {
  QImage image(300, 30, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  s.draw(painter, QRectF(0, 0, 300, 30));
  return image;
}

}  // namespace

TEST(KXAttributedString, DefaultsAlignmentAndTruncation) {
  KXKernel::sharedInstance();
  EXPECT_FALSE(KXAttributedString::fromString(QString(), std::nullopt, 0, QColor()).has_value());
  auto left = KXAttributedString::fromString("Hello", std::nullopt, 0, QColor(Qt::black));
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(left->font, g_systemFont);
  EXPECT_EQ(left->breakMode, KXAttributedString::kTruncateTail);
  EXPECT_TRUE(KXAttributedString::fromString("x", std::nullopt, 0, QColor())->color.isValid());

  auto right = *KXAttributedString::fromString("Hello", std::nullopt, 102, QColor(Qt::black));
  // An alignment argument of 102 reads back as Qt::AlignRight, and 101 draws centred text.
  auto centre = *KXAttributedString::fromString("Hello", std::nullopt, 101, QColor(Qt::black));
  EXPECT_EQ(right.alignment(), Qt::AlignRight);
  const auto l = inkColumns(render(*left));
  const auto r = inkColumns(render(right));
  const auto c = inkColumns(render(centre));
  ASSERT_GE(l.second, 0) << "no text drawn";
  EXPECT_LT(l.first, 20);
  EXPECT_GT(r.second, 280);
  // Centred ink starts more than 50 columns right of left-aligned ink and ends more than 50
  // columns left of right-aligned ink.
  EXPECT_GT(c.first, l.first + 50);
  EXPECT_LT(c.second, r.second - 50);

  // A right indent keeps the text off the right edge.
  right.rightIndent = 100;
  // With 100 of the 300 columns held back, right-aligned ink now ends before column 205.
  EXPECT_LT(inkColumns(render(right)).second, 205);

  const QString longText(200, QLatin1Char('w'));
  auto tail = *KXAttributedString::fromString(longText, std::nullopt, 0, QColor(Qt::black));
  // 200 w characters in 100 wide end in an ellipsis, U+2026, while word wrap returns the text
  // whole.
  EXPECT_TRUE(tail.fittedText(100).endsWith(QChar(0x2026)));
  tail.breakMode = KXAttributedString::kWordWrap;
  EXPECT_EQ(tail.fittedText(100), longText);
}
