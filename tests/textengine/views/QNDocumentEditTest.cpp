// The document object's edits: the help font given to the Normal style and the text that uses it.

#include "QNDocument.h"

#include "QNDocViewSupport.h"

#include "../core/QNTestDocs.h"

#include "QNLineSegment.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QNStyles.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"

#include <QFont>
#include <QImage>

#include <gtest/gtest.h>

using qnviewtest::DocFixture;
using qnviewtest::FakeView;
using qnviewtest::kBody;

namespace {

CharProps NormalCharProps(QuintorDoc* doc) {
  StyleEntry normal{};
  EXPECT_TRUE(GetStyleEntry(doc, 0, &normal));
  return PropsAtIndex(doc, normal.charProps).ch;
}

CharProps CharPropsAt(QuintorDoc* doc, uint32_t cp) {
  Props p;
  FetchCharProps(doc, cp, nullptr, &p);
  return p.ch;
}

// The rightmost inked column of rows [y0, y1), -1 when none.
int RightmostInk(const QImage& image, int y0, int y1) {
  int right = -1;
  for (int y = std::max(0, y0); y < std::min(image.height(), y1); ++y)
    for (int x = image.width() - 1; x > right; --x)
      if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
        right = x;
        break;
      }
  return right;
}

TEST_F(DocFixture, NormalFontReachesTextByForceOrByMatchingTheOldNormal) {
  // Body "plain serif sized both\n": "serif" has its own font, "sized" its own size, "both" both.
  const uint32_t plain = kBody, serif = kBody + 6, sized = kBody + 12, both = kBody + 18;
  struct Case {
    const char* name;
    bool force;
    // Whether each word ends with the new font / the new size.
    bool serifFont, sizedSize, bothFont, bothSize;
  };
  const Case cases[] = {
      {"without force only what followed Normal", false, false, false, false, false},
      {"with force everything", true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QNDocument doc;
    QuintorDoc* qd = doc.quintorDoc();
    qnviewtest::SetText(&doc, QStringLiteral("plain serif sized both\n"));
    doc.setNormalFont(QFont(QStringLiteral("DejaVu Sans"), 12), true);
    const CharProps before = NormalCharProps(qd);
    const uint16_t otherFont = uint16_t(IndexOfFont(QStringLiteral("DejaVu Serif")));
    const uint16_t otherSize = uint16_t(before.size + 20);
    ASSERT_NE(otherFont, before.font);
    ASSERT_TRUE(qntest::SetCharProps(qd, serif, serif + 5, [&](CharProps& ch) { ch.font = otherFont; }));
    ASSERT_TRUE(qntest::SetCharProps(qd, sized, sized + 5, [&](CharProps& ch) { ch.size = otherSize; }));
    ASSERT_TRUE(qntest::SetCharProps(qd, both, both + 4, [&](CharProps& ch) {
      ch.font = otherFont;
      ch.size = otherSize;
    }));

    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(17.5);
    doc.setNormalFont(font, c.force);
    const uint16_t newFont = uint16_t(IndexOfFont(QStringLiteral("DejaVu Sans Mono")));
    const uint16_t newSize = 70;  // quarter points

    const CharProps normal = NormalCharProps(qd);
    EXPECT_EQ(normal.font, newFont);
    EXPECT_EQ(normal.size, newSize);
    EXPECT_EQ(CharPropsAt(qd, plain).font, newFont);
    EXPECT_EQ(CharPropsAt(qd, plain).size, newSize);
    // Each of font and size follows on its own.
    EXPECT_EQ(CharPropsAt(qd, serif).font, c.serifFont ? newFont : otherFont);
    EXPECT_EQ(CharPropsAt(qd, serif).size, newSize);
    EXPECT_EQ(CharPropsAt(qd, sized).font, newFont);
    EXPECT_EQ(CharPropsAt(qd, sized).size, c.sizedSize ? newSize : otherSize);
    EXPECT_EQ(CharPropsAt(qd, both).font, c.bothFont ? newFont : otherFont);
    EXPECT_EQ(CharPropsAt(qd, both).size, c.bothSize ? newSize : otherSize);
    // Normal is now a style of its own.
    StyleEntry entry{};
    ASSERT_TRUE(GetStyleEntry(qd, 0, &entry));
    EXPECT_EQ(entry.base, kStyleNone);
    // Records changed in place are found by their new fields when props are interned again.
    Props fresh = PropsAtIndex(qd, entry.charProps);
    EXPECT_TRUE(PropsEqual(PropsAtIndex(qd, IndexForProperties(qd, &fresh)), fresh));
    EXPECT_EQ(qntest::CheckIntegrity(qd), QString());
  }
}

TEST_F(DocFixture, NormalFontLaysTheShownLinesOutAgain) {
  QNDocument doc;
  qnviewtest::SetText(&doc, QStringLiteral("Some words\nMore\n"));
  QFont small(QStringLiteral("DejaVu Sans"));
  small.setPointSize(10);
  doc.setNormalFont(small, true);
  FakeView view(QRectF(0, 0, 600, 300));
  Pane* pane = qnviewtest::Show(&doc, &view);
  const QImage before = qnviewtest::Draw(&doc, &view, QRectF(0, 0, 600, 300));
  DraftLine first{};
  ASSERT_GE(pane->lineTable->count(), 2u);
  pane->lineTable->getEntry(&first, 0);
  const int widthBefore = RightmostInk(before, 0, int(first.y + first.height));
  const int inkBefore = qnviewtest::InkedRows(before, 0, int(first.y + first.height));
  ASSERT_GT(widthBefore, 0);

  const int redraws = view.fullRedraws;
  QFont big(QStringLiteral("DejaVu Sans"));
  big.setPointSize(24);
  doc.setNormalFont(big, false);
  // The view is told to draw again and the old lines are gone.
  EXPECT_GT(view.fullRedraws, redraws);
  const QImage after = qnviewtest::Draw(&doc, &view, QRectF(0, 0, 600, 300));
  DraftLine line{};
  ASSERT_GE(pane->lineTable->count(), 2u);
  pane->lineTable->getEntry(&line, 0);
  EXPECT_GT(line.height, first.height * 1.8);
  const int widthAfter = RightmostInk(after, 0, int(line.y + line.height));
  EXPECT_GT(widthAfter, widthBefore * 2);
  EXPECT_GT(qnviewtest::InkedRows(after, 0, int(line.y + line.height)), inkBefore * 2);
}

TEST_F(DocFixture, NormalFontWithoutPointSizeKeepsTheSize) {
  QNDocument doc;
  QuintorDoc* qd = doc.quintorDoc();
  qnviewtest::SetText(&doc, QStringLiteral("text\n"));
  const uint16_t size = NormalCharProps(qd).size;
  QFont pixels(QStringLiteral("DejaVu Serif"));
  pixels.setPixelSize(30);
  doc.setNormalFont(pixels, false);
  EXPECT_EQ(NormalCharProps(qd).size, size);
  EXPECT_EQ(NormalCharProps(qd).font, IndexOfFont(QStringLiteral("DejaVu Serif")));
  EXPECT_EQ(CharPropsAt(qd, kBody).size, size);
}

}  // namespace
