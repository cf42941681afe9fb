// The typesetter measures in points on a 72-dpi device, breaks lines at words, never inside a
// surrogate pair, and stretches a justified line itself.

#include "Typesetter.h"

#include <QFontInfo>

#include <gtest/gtest.h>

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

}  // namespace
