// A document line is drawn the same whether its words' kept glyphs draw it or a layout of its
// text does: underline, strike-through, colours, shadow, sizes and faces all in their places.

#include "QNEngineFixture.h"
#include "QNLayoutSupport.h"

#include "ImageDiff.h"

#include "QNDrawLine.h"
#include "QNDrawing.h"
#include "QNLineSegment.h"
#include "QuintorDoc.h"
#include "Typesetter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace qntest;

namespace {

using zvtest::DifferingPixels;

constexpr uint32_t B = kBodyStart;

class DrawGlyphRunTest : public EngineTest {
 protected:
  void TearDown() override {
    TypesetText::setWordMeasuring(true);
    EngineTest::TearDown();
  }
};

// Lays out the document's first line (300 points wide) measuring word by word or not, and
// draws it at (10.25, 10.5) into a white image.
QImage DrawFirstLine(QuintorDoc* doc, bool words) {
  TypesetText::setWordMeasuring(words);
  QImage image(400, 80, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  LineScope s(doc, kFormatKeepRuns | kFormatDrawing);
  Format(s, B, 300);
  QPainter painter(&image);
  QNPainterScope scope(&painter);
  DrawFormattedLine(s.get(), kKolorNone, 0, QRectF(10.25, 10.5, 320, s->lineHeight), QRectF());
  painter.end();
  TypesetText::setWordMeasuring(true);
  return image;
}

int ColouredPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      n += qRed(p) > qBlue(p) + 60 && qRed(p) > qGreen(p) + 60;
    }
  return n;
}

struct Styled {
  uint32_t first, lim;  // offsets into the body
  std::function<void(CharProps&)> edit;
};

TEST_F(DrawGlyphRunTest, StyledLineLooksTheSameDrawnFromWordGlyphsOrALayout) {
  const uint32_t serif = IndexOfFont(QStringLiteral("DejaVu Serif"));
  const struct {
    const char* name;
    std::vector<Styled> styles;
    bool coloured;
  } cases[] = {
      {"plain", {}, false},
      {"underlined words", {{6, 13, [](CharProps& c) { c.underline = 1; }}}, false},
      {"struck through", {{0, 12, [](CharProps& c) { c.strike = 1; }}}, false},
      {"red inside a word", {{2, 9, [](CharProps& c) { c.color = 0x640000FFu; }}}, true},
      {"red and underlined",
       {{6, 20,
         [](CharProps& c) {
           c.color = 0x640000FFu;
           c.underline = 1;
         }}},
       true},
      {"bold, italic, larger, another face",
       {{0, 5, [](CharProps& c) { c.bold = 1; }},
        {6, 13, [](CharProps& c) { c.italic = 1; }},
        {14, 20,
         [serif](CharProps& c) {
           c.font = static_cast<uint16_t>(serif);
           c.size = 72;
         }}},
       false},
      {"shadow", {{0, 13, [](CharProps& c) { c.shadow = 1; }}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = LayoutDoc(QStringLiteral("Photo library fjord album Wavy AV\n"));
    for (const Styled& s : c.styles) ASSERT_TRUE(SetCharProps(doc.get(), B + s.first, B + s.lim, s.edit));
    const QImage words = DrawFirstLine(doc.get(), true);
    const QImage layout = DrawFirstLine(doc.get(), false);
    EXPECT_EQ(DifferingPixels(words, layout), 0);
    EXPECT_EQ(ColouredPixels(words) > 20, c.coloured);
  }
}

}  // namespace
