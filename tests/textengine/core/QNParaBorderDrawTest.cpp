// Drawing the border of a paragraph group: a boxed paragraph that wraps is one box, its top rule
// over its first line and its bottom rule under its last, its sides unbroken between them.

#include "QNEngineFixture.h"
#include "QNLayoutSupport.h"

#include "QNBorders.h"
#include "QNDrawLine.h"
#include "QNDrawing.h"
#include "QuintorDoc.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace qntest;

namespace {

constexpr uint32_t B = kBodyStart;
constexpr int32_t kPt = 12700;

class ParaBorderDrawTest : public EngineTest {};

struct DrawnLine {
  uint32_t first, lim;
  double top, height;
};

bool IsDark(QRgb p) { return qGray(p) < 96; }

// The longest run of dark pixels in row y between x0 and x1.
int LongestDarkRun(const QImage& image, int y, int x0, int x1) {
  int best = 0, run = 0;
  for (int x = x0; x < x1; ++x) {
    run = IsDark(image.pixel(x, y)) ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

// A boxed (or bottom-ruled) paragraph between two plain ones, laid out 150 points wide so that it
// wraps, each line drawn below the last as the view draws them. The rules a person sees are the
// rows crossed by one unbroken dark run over most of the box's width.
TEST_F(ParaBorderDrawTest, AWrappedBorderedParagraphHasOneRuleAboveAndOneBelow) {
  struct Case {
    const char* what;
    uint32_t kind;
    bool topRule, sides;
  };
  const Case cases[] = {
      {"box", kBorderBox, true, true},
      {"bottom", kBorderBottom, false, false},
      {"top and bottom", kBorderTopBottom, true, false},
      {"box and between", kBorderBoxBetween, true, true},
  };
  const QString body = QStringLiteral("above\nthe boxed words wrap over several lines of this narrow column\nbelow\n");
  const uint32_t boxedFirst = B + 6;
  const uint32_t boxedLim = B + 6 + 62;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocSpec spec;
    spec.body = body;
    spec.paras.push_back({boxedFirst, [&c](ParaProps& p) {
                            p.border.kind = c.kind;
                            p.border.lineStyle = 0;
                            p.border.width = kPt;
                            p.border.offset = 2 * kPt;
                            p.border.color = kQNBlack;
                          }});
    QuintorDocPtr doc = LayoutDoc(spec);
    ASSERT_TRUE(doc);
    ASSERT_EQ(RawTextString(doc.get(), boxedLim - 1, boxedLim), QStringLiteral("\n"));
    QImage image(200, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    std::vector<DrawnLine> boxed;
    {
      QPainter painter(&image);
      QNPainterScope scope(&painter);
      LineScope s(doc.get(), kFormatKeepRuns | kFormatDrawing);
      double y = 10;
      for (uint32_t cp = B; cp < doc->cpEndMain;) {
        Format(s, cp, 150);
        DrawFormattedLine(s.get(), kKolorNone, 0, QRectF(10, y, 170, s->lineHeight), QRectF());
        if (cp >= boxedFirst && cp < boxedLim) boxed.push_back({s->cpFirst, s->cpLim, y, s->lineHeight});
        y += s->lineHeight;
        cp = s->cpLim;
      }
    }
    ASSERT_GE(boxed.size(), 3u) << "the paragraph must wrap";
    // The rules: rows crossed by a run longer than 120 of the box's 150 points.
    std::vector<int> rules;
    int lastRuleRow = -10;
    for (int y = 0; y < image.height(); ++y) {
      if (LongestDarkRun(image, y, 5, 195) <= 120) continue;
      if (y > lastRuleRow + 1) rules.push_back(y);  // a new rule; a thick one spans several rows
      lastRuleRow = y;
    }
    const double groupTop = boxed.front().top, groupBottom = boxed.back().top + boxed.back().height;
    ASSERT_EQ(rules.size(), c.topRule ? 2u : 1u) << "one rule under the group, not one under each line";
    // The top rule lies on the first line, the bottom rule on the last, near their outer edges.
    if (c.topRule) {
      EXPECT_GE(rules.front(), groupTop - 1);
      EXPECT_LT(rules.front(), boxed.front().top + boxed.front().height / 2);
    }
    EXPECT_GT(rules.back(), boxed.back().top + boxed.back().height / 2);
    EXPECT_LE(rules.back(), groupBottom + 1);
    // A box's sides run unbroken from its top rule to its bottom rule.
    if (c.sides) {
      int leftmost = -1;
      const int mid = int((groupTop + groupBottom) / 2);
      for (int x = 0; x < 40 && leftmost < 0; ++x)
        if (IsDark(image.pixel(x, mid))) leftmost = x;
      ASSERT_GE(leftmost, 0);
      for (int y = rules.front(); y <= rules.back(); ++y) EXPECT_TRUE(IsDark(image.pixel(leftmost, y))) << y;
    }
  }
}

}  // namespace
