// A line of words measured one by one is drawn from the glyphs kept with the words, without
// shaping it again. What it shows must be what a layout of the whole text shows: the same
// glyphs in the same places and colours, in every font, cut where the line ends, stretched
// where the line is justified; never glyphs kept for another font.

#include "Typesetter.h"

#include "ImageDiff.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using zvtest::DifferingPixels;

TypesetAttributes Style(const char* family = "DejaVu Sans", double size = 12) {
  TypesetAttributes a;
  a.font = Typesetter::font(QString::fromUtf8(family), size);
  return a;
}

TypesetAttributes Coloured(QColor colour, TypesetAttributes a = Style()) {
  a.colour = colour;
  return a;
}

TypesetAttributes Bold(TypesetAttributes a) {
  a.font.setBold(true);
  return a;
}

TypesetAttributes ItalicSpaced(TypesetAttributes a, double kern) {
  a.font.setItalic(true);
  a.kern = kern;
  return a;
}

using Pieces = std::vector<std::pair<QString, TypesetAttributes>>;

void Fill(TypesetText& text, const Pieces& pieces) {
  for (const auto& [s, a] : pieces) text.append(reinterpret_cast<const char16_t*>(s.utf16()), int(s.size()), a);
}

QImage Draw(const TypesetLine& line, QPointF origin = QPointF(10, 50), double scale = 1) {
  QImage image(int(420 * scale), int(90 * scale), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.scale(scale, scale);
  // The pen is the text's colour where the attributes give none.
  painter.setPen(QColor(20, 40, 160));
  line.draw(&painter, origin);
  return image;
}

struct Drawn {
  QImage image;
  bool fromWordGlyphs = false;
};

// The first count units of the pieces (all when count < 0), justified to natural + stretch
// when stretch > 0, drawn at origin under a scale; measured word by word or laid out whole.
Drawn DrawPieces(const Pieces& pieces, int count, double stretch, QPointF origin, double scale, bool words) {
  TypesetText::setWordMeasuring(words);
  TypesetText text;
  Fill(text, pieces);
  const std::unique_ptr<TypesetLine> line = text.createLine(count < 0 ? text.length() : count);
  TypesetText::setWordMeasuring(true);
  if (stretch > 0) line->justify(line->width() - line->trailingWhitespaceWidth() + stretch);
  Drawn drawn;
  drawn.image = Draw(*line, origin, scale);
  drawn.fromWordGlyphs = line->drawsFromWordGlyphs();
  return drawn;
}

int InkedPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) != qRgb(255, 255, 255);
  return n;
}

struct LineCase {
  const char* name;
  Pieces pieces;
  int count = -1;
  double stretch = 0;
  bool fromWordGlyphs = true;
  QPointF origin = QPointF(10, 50);
  double scale = 1;
};

TEST(TypesetterGlyphRunTest, LineDrawnFromWordGlyphsLooksAsTheWholeLayoutDrawn) {
  const QColor red(200, 30, 30), green(20, 140, 40);
  const TypesetAttributes sans = Style(), serif = Style("DejaVu Serif", 17.5);
  const std::vector<LineCase> cases = {
      {"plain", {{QStringLiteral("photo library of the fjord, 12.50 "), sans}}},
      {"coloured", {{QStringLiteral("Tomorrow's photo album "), Coloured(red)}}},
      {"colour changes inside a word",
       {{QStringLiteral("pho"), sans}, {QStringLiteral("tograph"), Coloured(red)}, {QStringLiteral(" album"), sans}}},
      {"mixed fonts, sizes, bold, italic and letter spacing",
       {{QStringLiteral("Café "), sans},
        {QStringLiteral("Wavy AV "), Bold(serif)},
        {QStringLiteral("To, \"fjord\" "), ItalicSpaced(Style("DejaVu Serif", 11), 0.75)},
        {QStringLiteral("ffl end"), Coloured(green, Style("DejaVu Sans", 20))}}},
      {"broken inside a word", {{QStringLiteral("Incomprehensibilities"), sans}}, 9},
      {"broken inside a word of a second font",
       {{QStringLiteral("Jökulsárlón "), sans}, {QStringLiteral("glacier"), Bold(serif)}},
       15},
      {"broken before larger text",
       {{QStringLiteral("photo library "), sans}, {QStringLiteral("Tall"), Style("DejaVu Sans", 30)}},
       14},
      {"accents and combining marks",
       {{QStringLiteral("e\u0301te\u0301 nai\u0308ve \u00c5\u00c4\u00d6 x\u00a0y "), sans}}},
      {"symbols", {{QStringLiteral("\u2192 \u2026 \u2013 \u201cq\u201d \u2230 \u2a0c "), sans}}},
      {"justified", {{QStringLiteral("one two three four "), sans}}, -1, 36},
      {"justified with runs of spaces", {{QStringLiteral("one  two   three "), Coloured(red)}}, -1, 24},
      {"justified between letters", {{QStringLiteral("Incomprehensible"), sans}}, -1, 30, false},
      {"outline",
       {{QStringLiteral("outlined words "),
         [] {
           TypesetAttributes a = Style("DejaVu Sans", 20);
           a.outline = true;
           return a;
         }()}},
       -1,
       0,
       false},
      {"between pixels",
       {{QStringLiteral("photo library "), sans}, {QStringLiteral("album"), Coloured(red)}},
       -1,
       0,
       true,
       QPointF(10.37, 50.61)},
      {"scaled",
       {{QStringLiteral("Wavy "), serif}, {QStringLiteral("photo"), Coloured(green)}},
       -1,
       0,
       true,
       QPointF(4.5, 30.25),
       2.0},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Drawn words = DrawPieces(c.pieces, c.count, c.stretch, c.origin, c.scale, true);
    // A layout of the line's own units: a layout of more is clipped at the line's end, where
    // the next glyph may reach back in by a pixel.
    Pieces own;
    int left = c.count < 0 ? 1 << 20 : c.count;
    for (const auto& [s, a] : c.pieces) {
      if (left > 0) own.emplace_back(s.left(left), a);
      left -= int(s.size());
    }
    const Drawn whole = DrawPieces(own, -1, c.stretch, c.origin, c.scale, false);
    EXPECT_EQ(words.fromWordGlyphs, c.fromWordGlyphs);
    EXPECT_FALSE(whole.fromWordGlyphs);
    EXPECT_GT(InkedPixels(words.image), 100);
    EXPECT_LE(DifferingPixels(words.image, whole.image), 0);
  }
}

// Glyphs are kept per font: the same words in another font, size, weight or letter spacing
// are drawn in that font, not from the glyphs kept for the first.
TEST(TypesetterGlyphRunTest, SameWordsInAnotherFontAreNotDrawnFromTheFirstFontsGlyphs) {
  const QString words = QStringLiteral("Wave photo fjord ");
  const std::vector<TypesetAttributes> fonts = {Style(), Bold(Style()), Style("DejaVu Sans", 14),
                                                ItalicSpaced(Style(), 1.0), Style("DejaVu Serif")};
  QImage previous;
  for (size_t i = 0; i < fonts.size(); ++i) {
    SCOPED_TRACE(i);
    const Pieces pieces = {{words, fonts[i]}};
    const Drawn drawn = DrawPieces(pieces, -1, 0, QPointF(10, 50), 1, true);
    EXPECT_TRUE(drawn.fromWordGlyphs);
    EXPECT_EQ(DifferingPixels(drawn.image, DrawPieces(pieces, -1, 0, QPointF(10, 50), 1, false).image), 0);
    if (!previous.isNull()) {
      EXPECT_GT(DifferingPixels(drawn.image, previous), 50);
    }
    previous = drawn.image;
  }
}

// A line keeps what it draws: text added later, a justification made after it was drawn, and
// word stores forgotten since (more fonts met than are kept) change nothing it should not.
TEST(TypesetterGlyphRunTest, LineDrawsWhatItHoldsWhateverHappensAfterItWasMade) {
  auto draw = [](const TypesetLine& line) { return Draw(line); };
  const TypesetAttributes font = Style("DejaVu Serif", 13);
  const Pieces head = {{QStringLiteral("photo libra"), font}};
  const Drawn reference = DrawPieces(head, -1, 0, QPointF(10, 50), 1, false);

  // Made from "photo library " and then more text added: the line is still its own units.
  TypesetText text;
  Fill(text, {{QStringLiteral("photo library "), font}});
  const std::unique_ptr<TypesetLine> line = text.createLine(11);
  Fill(text, {{QStringLiteral("album"), Coloured(Qt::red, font)}});
  EXPECT_EQ(DifferingPixels(draw(*line), reference.image), 0);
  const std::unique_ptr<TypesetLine> longer = text.createLine(text.length());
  EXPECT_EQ(DifferingPixels(draw(*longer), DrawPieces({{QStringLiteral("photo library "), font},
                                                       {QStringLiteral("album"), Coloured(Qt::red, font)}},
                                                      -1, 0, QPointF(10, 50), 1, false)
                                               .image),
            0);

  // Drawn, then justified: drawn again stretched.
  TypesetText spaced;
  Fill(spaced, {{QStringLiteral("one two three "), font}});
  const std::unique_ptr<TypesetLine> stretched = spaced.createLine(spaced.length());
  const QImage before = draw(*stretched);
  ASSERT_TRUE(stretched->justify(stretched->width() - stretched->trailingWhitespaceWidth() + 40));
  const QImage after = draw(*stretched);
  EXPECT_GT(DifferingPixels(after, before), 50);
  EXPECT_EQ(DifferingPixels(
                after, DrawPieces({{QStringLiteral("one two three "), font}}, -1, 40, QPointF(10, 50), 1, false).image),
            0);

  // Words met in many other fonts since: the store forgets the first font's words, the line
  // (which ends inside a word, so its last word is measured when it is drawn) still draws.
  TypesetText early;
  Fill(early, head);
  const std::unique_ptr<TypesetLine> kept = early.createLine(9);
  for (int size = 6; size < 80; ++size) {
    TypesetText other;
    Fill(other, {{QStringLiteral("photo"), Style("DejaVu Sans", size)}});
    other.createLine(other.length());
  }
  EXPECT_EQ(DifferingPixels(draw(*kept), DrawPieces(head, 9, 0, QPointF(10, 50), 1, false).image), 0);
  EXPECT_TRUE(kept->drawsFromWordGlyphs());
}

// A justified line that is not drawn from its words' glyphs (outline, or room added between
// letters) keeps its colour and outline: the first word, which the stretching does not move,
// looks as it does on the line unstretched.
TEST(TypesetterGlyphRunTest, JustifiedLineFromALayoutKeepsItsColourAndOutline) {
  TypesetAttributes outlined = Coloured(QColor(200, 30, 30), Style("DejaVu Sans", 24));
  outlined.outline = true;
  const struct {
    const char* name;
    TypesetAttributes attributes;
    const char* text;
  } cases[] = {
      {"coloured, room between letters", Coloured(QColor(200, 30, 30), Style("DejaVu Sans", 24)), "Wave"},
      {"outline", outlined, "Wave photo "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Pieces pieces = {{QString::fromUtf8(c.text), c.attributes}};
    const Drawn plain = DrawPieces(pieces, -1, 0, QPointF(10, 50), 1, true);
    const Drawn stretched = DrawPieces(pieces, -1, 60, QPointF(10, 50), 1, true);
    EXPECT_FALSE(stretched.fromWordGlyphs);
    // Up to the middle of the W (not moved when room goes between letters) is alike.
    const QRect first(0, 0, 22, 90);
    EXPECT_GT(InkedPixels(plain.image.copy(first)), 30);
    EXPECT_EQ(DifferingPixels(stretched.image.copy(first), plain.image.copy(first)), 0);
    EXPECT_GT(DifferingPixels(stretched.image, plain.image), 30);
  }
}

}  // namespace
