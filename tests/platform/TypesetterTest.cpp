// The typesetter measures in points on a 72-dpi device, breaks lines at words, never inside a
// surrogate pair, and stretches a justified line itself.

#include "Typesetter.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <vector>

namespace {

TypesetAttributes Plain(double size = 12) {
  TypesetAttributes a;
  a.font = Typesetter::font(QStringLiteral("DejaVu Sans"), size);
  return a;
}

void Append(TypesetText& t, const QString& s, const TypesetAttributes& a = Plain()) {
  t.append(reinterpret_cast<const char16_t*>(s.utf16()), int(s.size()), a);
}

TEST(TypesetterTest, FontsMeasureInPointsWhateverTheScreen) {
  const QFont f = Typesetter::font(QStringLiteral("DejaVu Sans"), 12);
  EXPECT_EQ(QFontInfo(f).family(), QStringLiteral("DejaVu Sans"));
  // DejaVu Sans is 0.928 em above and 0.236 em below its baseline.
  EXPECT_NEAR(Typesetter::ascent(f), 12 * 0.928, 0.3);
  EXPECT_NEAR(Typesetter::descent(f), 12 * 0.236, 0.3);
  // Twice the size measures twice as wide.
  TypesetText a, b;
  Append(a, QStringLiteral("Measure me"));
  Append(b, QStringLiteral("Measure me"), Plain(24));
  const double w12 = a.createLine(a.length())->width();
  const double w24 = b.createLine(b.length())->width();
  EXPECT_GT(w12, 50);
  EXPECT_LT(w12, 80);
  EXPECT_NEAR(w24, 2 * w12, 0.5);
}

TEST(TypesetterTest, BreaksAtWordsAndReportsWhenNothingFits) {
  TypesetText t;
  Append(t, QStringLiteral("alpha beta gamma"));
  const double wordsTwo = [&] {
    TypesetText p;
    Append(p, QStringLiteral("alpha beta"));
    return p.createLine(p.length())->width();
  }();
  EXPECT_EQ(t.suggestLineBreak(wordsTwo + 3), 11);  // "alpha beta " with its trailing space
  EXPECT_EQ(t.suggestLineBreak(1.0), 0);            // not even "a" fits
  EXPECT_EQ(t.suggestLineBreak(1.0e6), t.length());
  // A word wider than the line is broken inside when nothing else fits.
  TypesetText w;
  Append(w, QStringLiteral("Incomprehensibilities"));
  const int b = w.suggestLineBreak(40);
  EXPECT_GT(b, 0);
  EXPECT_LT(b, w.length());
}

TEST(TypesetterTest, NeverBreaksInsideASurrogatePair) {
  TypesetText t;
  // Letters and a character outside the basic plane, wider than the line together.
  Append(t, QStringLiteral("ab") + QString::fromUcs4(U"\U0001D400\U0001D401\U0001D402\U0001D403"));
  for (double width = 1; width < 120; width += 0.5) {
    const int b = t.suggestLineBreak(width);
    if (b > 0 && b < t.length()) {
      EXPECT_FALSE(QChar::isHighSurrogate(t.unitAt(b - 1)) && QChar::isLowSurrogate(t.unitAt(b))) << width;
    }
  }
}

TEST(TypesetterTest, JustifiedLineStretchesItsSpacesAndHitTestsAgree) {
  TypesetText t;
  Append(t, QStringLiteral("one two three "));
  auto line = t.createLine(t.length());
  const double natural = line->width() - line->trailingWhitespaceWidth();
  EXPECT_GT(line->trailingWhitespaceWidth(), 0);
  ASSERT_TRUE(line->justify(natural + 20));
  EXPECT_NEAR(line->width() - line->trailingWhitespaceWidth(), natural + 20, 0.01);
  // The room went into the two inner spaces: "two" moves 10, "three" 20, "o" of "one" not at all.
  TypesetText p;
  Append(p, QStringLiteral("one two three "));
  auto plain = p.createLine(p.length());
  EXPECT_NEAR(line->offsetForIndex(1), plain->offsetForIndex(1), 0.01);
  EXPECT_NEAR(line->offsetForIndex(5), plain->offsetForIndex(5) + 10, 0.01);
  EXPECT_NEAR(line->offsetForIndex(9), plain->offsetForIndex(9) + 20, 0.01);
  // Positions map back to their indexes on the stretched line.
  for (int i = 0; i < line->length(); ++i) EXPECT_EQ(line->indexForPosition(line->offsetForIndex(i) + 0.1), i) << i;
  // Narrower than natural is refused.
  auto again = p.createLine(p.length());
  EXPECT_FALSE(again->justify(natural - 5));
}

// Text measured word by word gives the very positions, metrics and breaks of a layout of the
// whole text: random texts of words in mixed fonts, sizes, letter spacing, colours and outline,
// with accents, combining marks after spaces, no-break and zero-width spaces, and now and then
// units that are laid out whole (a soft hyphen, right-to-left letters, a character outside the
// basic plane).
QImage DrawLine(const TypesetLine& line) {
  QImage image(200, 80, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  line.draw(&painter, QPointF(10, 50));
  return image;
}

// A line broken from a longer text draws just as the same units alone: on the same baseline,
// and with nothing of the text past its end, even where that text is larger.
TEST(TypesetterTest, LineDrawsAsItsOwnUnitsAlone) {
  const QString head = QStringLiteral("photo library ");
  TypesetText longer, alone;
  Append(longer, head);
  Append(longer, QStringLiteral("Tall fjord"), Plain(30));
  Append(alone, head);
  const std::unique_ptr<TypesetLine> broken = longer.createLine(int(head.size()));
  const std::unique_ptr<TypesetLine> own = alone.createLine(int(head.size()));
  const QImage drawn = DrawLine(*broken);
  EXPECT_EQ(drawn, DrawLine(*own));
  QImage blank(drawn.size(), drawn.format());
  blank.fill(Qt::white);
  EXPECT_NE(drawn, blank);
}

TEST(TypesetterTest, WordByWordMeasuresAsTheWholeLayout) {
  const char* const words[] = {"photo", "library", "the",      "AV",       "To",     "Wa",   "fi",     "ffl",
                               "--",    "12.50",   "\"q\"",    "(x)",      "Yo,",    "T.",   "L'",     "Café",
                               "ÅÄÖ",   "e\u0301", "x\u00a0y", "a\u200bb", "\u2192", "WAVY", "\u0301", "Tomorrow's"};
  const char* const rare[] = {"co\u00adop", "\u05e9\u05dc\u05d5\u05dd", "\U0001D400"};
  std::vector<TypesetAttributes> styles;
  for (const char* family : {"DejaVu Sans", "DejaVu Serif"})
    for (double size : {11.0, 17.5}) {
      TypesetAttributes a;
      a.font = Typesetter::font(QString::fromUtf8(family), size);
      styles.push_back(a);
      a.font.setBold(true);
      styles.push_back(a);
      a.font.setBold(false);
      a.font.setItalic(true);
      a.kern = 0.75;
      styles.push_back(a);
      a.kern = 0;
      a.colour = QColor(200, 30, 30);
      a.outline = size > 12;
      styles.push_back(a);
    }
  std::mt19937 rnd(11);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    TypesetText measured, whole;
    size_t style = rnd() % styles.size();
    if (round == 0) {
      for (const TypesetAttributes& a : styles) EXPECT_TRUE(TypesetText::measuresWordByWord(a));
    }
    const int count = 1 + int(rnd() % 14);
    for (int w = 0; w < count; ++w) {
      if (rnd() % 4 == 0) style = rnd() % styles.size();
      QString word = QString::fromUtf8(rnd() % 40 == 0 ? rare[rnd() % 3] : words[rnd() % std::size(words)]);
      word += QString(int(rnd() % 3), QLatin1Char(' '));
      Append(measured, word, styles[style]);
      Append(whole, word, styles[style]);
    }
    const int n = measured.length();
    TypesetText::setWordMeasuring(false);
    auto wholeLine = whole.createLine(n);
    std::vector<int> wholeBreaks;
    for (double width : {0.5, 8.0, 30.0, 75.0, 150.0}) wholeBreaks.push_back(whole.suggestLineBreak(width));
    TypesetText::setWordMeasuring(true);
    auto line = measured.createLine(n);
    EXPECT_EQ(line->width(), wholeLine->width());
    EXPECT_EQ(line->ascent(), wholeLine->ascent());
    EXPECT_EQ(line->descent(), wholeLine->descent());
    EXPECT_EQ(line->leading(), wholeLine->leading());
    EXPECT_EQ(line->trailingWhitespaceWidth(), wholeLine->trailingWhitespaceWidth());
    for (int i = 0; i <= n; ++i) ASSERT_EQ(line->offsetForIndex(i), wholeLine->offsetForIndex(i)) << i;
    for (double x = 0; x < line->width() + 5; x += 1.7)
      ASSERT_EQ(line->indexForPosition(x), wholeLine->indexForPosition(x)) << x;
    size_t b = 0;
    for (double width : {0.5, 8.0, 30.0, 75.0, 150.0}) EXPECT_EQ(measured.suggestLineBreak(width), wholeBreaks[b++]);
  }
  TypesetText::setWordMeasuring(true);
}

}  // namespace
