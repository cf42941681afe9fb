// Paragraph set-up, tabs and alignment of a line.

#include "QNEngineFixture.h"
#include "QNLayoutSupport.h"

#include "QNStyles.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qntest;

namespace {

constexpr uint32_t B = kBodyStart;
constexpr int32_t kPt = 12700;

class ParaSetupTest : public EngineTest {};

// The x (from the line box's left edge) where the unit at cp starts on the line from first.
float AbsoluteX(QuintorDoc* doc, uint32_t first, uint32_t cp, float width = 400) {
  LineScope s(doc, kFormatKeepRuns);
  Format(s, first, width);
  return s->lineStartX + LineXFromCpCore(s.get(), cp, nullptr);
}

float TextWidth(const QString& text) {
  auto doc = LayoutDoc(text + QStringLiteral("\n"));
  return AbsoluteX(doc.get(), B, B + uint32_t(text.size()), 1000);
}

QuintorDocPtr ListDoc(bool flushLeft) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("{list Item\n}after\n"));
  DocRange para{doc.get(), B + 1, B + 2};
  ForceRangeToStyleId(&para, kStyleIdList1 + 1);  // "list 2"
  Props lp = MakeProps(kListPropsKind);
  SetBaseProperties(kListPropsKind, &lp);
  lp.list.indent = 228600;  // a quarter inch
  lp.list.flushLeft = flushLeft;
  SetKnotProps(doc.get(), B, lp);
  UseTestFont(doc.get());
  return doc;
}

TEST_F(ParaSetupTest, ListParagraphsHangTheirMarkers) {
  for (bool flushLeft : {false, true}) {
    auto doc = ListDoc(flushLeft);
    LineScope s(doc.get(), kFormatKeepRuns);
    Format(s, B, 400);
    // Marker at the first-line indent, text at the hanging stop (the left indent).
    const float left = flushLeft ? 36.0f : 54.0f;
    EXPECT_NEAR(s->lineStartX, left - 18.0f, 0.01) << flushLeft;
    EXPECT_NEAR(s->lineStartX + LineXFromCpCore(s.get(), B + 1, nullptr), left, 0.01) << flushLeft;
    // The list enters the line's object list.
    EXPECT_EQ(s->objects[0].cp, B);
    EXPECT_EQ(s->objects[0].objectClass, 5u);
    // The marker is a generated segment before the text.
    const LineRun* first = LineRunAt(s.get(), 0);
    ASSERT_EQ(first->kind, uint32_t(kRunSegment));
    EXPECT_EQ(first->cpFirst, -1);
    EXPECT_TRUE(first->segment->generated);
  }
}

TEST_F(ParaSetupTest, TabStops) {
  struct Case {
    const char* name;
    QString body;
    std::function<void(ParaProps&)> edit;
    int32_t deftab;
    uint32_t cp;  // the cp whose x is measured
    float want;   // its x from the line box's left edge
  };
  const float abc = TextWidth(QStringLiteral("abc"));
  const float upToDot = TextWidth(QStringLiteral("12"));
  const std::vector<Case> cases = {
      // A stop 1 point right of the pen is too close: the pen goes to the next.
      {"2-point rule", QStringLiteral("\tX\n"),
       [](ParaProps& p) {
         p.leftIndent = 99 * kPt;
         p.tabCount = 2;
         p.tabs[0] = MakeTabStop(100 * kPt, 0);
         p.tabs[1] = MakeTabStop(200 * kPt, 0);
       },
       0, B + 1, 200},
      {"default stops of 36", QStringLiteral("\tX\n"), [](ParaProps& p) { p.leftIndent = 35 * kPt; }, 0, B + 1, 72},
      {"default stops of deftab", QStringLiteral("a\tX\n"), [](ParaProps&) {}, 50 * kPt, B + 2, 50},
      {"centre", QStringLiteral("\tabc\n"),
       [](ParaProps& p) {
         p.tabCount = 1;
         p.tabs[0] = MakeTabStop(216 * kPt, 1);
       },
       0, B + 1, 216 - abc / 2},
      {"right", QStringLiteral("\tabc\n"),
       [](ParaProps& p) {
         p.tabCount = 1;
         p.tabs[0] = MakeTabStop(216 * kPt, 2);
       },
       0, B + 1, 216 - abc},
      {"decimal", QStringLiteral("\t12.5\n"),
       [](ParaProps& p) {
         p.tabCount = 1;
         p.tabs[0] = MakeTabStop(216 * kPt, 3);
       },
       0, B + 3, 216},
      {"text already past a right stop", QStringLiteral("\tabcabcabcabcabcabc\n"),
       [](ParaProps& p) {
         p.tabCount = 1;
         p.tabs[0] = MakeTabStop(20 * kPt, 2);
       },
       0, B + 1, 0},
      // A bar stop never stops the pen; default stops start to its right.
      {"bar then left stop", QStringLiteral("\tX\n"),
       [](ParaProps& p) {
         p.tabCount = 2;
         p.tabs[0] = MakeTabStop(50 * kPt, 4);
         p.tabs[1] = MakeTabStop(100 * kPt, 0);
       },
       0, B + 1, 100},
      {"bar then default", QStringLiteral("\tX\n"),
       [](ParaProps& p) {
         p.tabCount = 1;
         p.tabs[0] = MakeTabStop(50 * kPt, 4);
       },
       0, B + 1, 72},
  };
  (void)upToDot;
  for (const Case& c : cases) {
    DocSpec spec;
    spec.body = c.body;
    spec.paras = {{B, c.edit}};
    auto doc = LayoutDoc(spec);
    ASSERT_TRUE(doc) << c.name;
    doc->docProps.defaultTab = c.deftab;
    EXPECT_NEAR(AbsoluteX(doc.get(), B, c.cp), c.want, 0.05) << c.name;
  }
}

TEST_F(ParaSetupTest, BarStopsBecomeBarRuns) {
  DocSpec spec;
  spec.body = QStringLiteral("\tX\n");
  spec.paras = {{B, [](ParaProps& p) {
                   p.tabCount = 1;
                   p.tabs[0] = MakeTabStop(50 * kPt, 4);
                 }}};
  auto doc = LayoutDoc(spec);
  LineScope s(doc.get(), kFormatKeepRuns);
  Format(s, B, 400);
  int bars = 0;
  for (uint32_t i = 0; i < LineRunCount(s.get()); ++i) {
    const LineRun* r = LineRunAt(s.get(), i);
    if (r->kind == kRunBarTab) {
      ++bars;
      EXPECT_EQ(r->x, 50.0f);
      EXPECT_EQ(r->width, 0.0f);
    }
  }
  EXPECT_EQ(bars, 1);
}

TEST_F(ParaSetupTest, Alignments) {
  const QString text = QStringLiteral("Some words that wrap over more than one line in this paragraph.\n");
  for (uint32_t align : {0u, 1u, 2u, 3u}) {
    DocSpec spec;
    spec.body = text;
    spec.paras = {{B, [align](ParaProps& p) { p.alignment = align; }}};
    auto doc = LayoutDoc(spec);
    const auto lines = LayOut(doc.get(), B, doc->cpEndMain, 150, kFormatKeepRuns);
    ASSERT_GE(lines.size(), 2u);
    const LaidLine& first = lines.front();
    const LaidLine& last = lines.back();
    switch (align) {
      case 0:
        EXPECT_EQ(first.startX, 0.0f);
        break;
      case 1:  // centred: as much room left as right
        EXPECT_GT(first.startX, 0.0f);
        break;
      case 2:  // justified lines reach the right edge; the last line stays left
        EXPECT_EQ(first.startX, 0.0f);
        EXPECT_NEAR(first.penRight, 150.0f, 0.01);
        EXPECT_LT(last.penRight, 150.0f);
        EXPECT_EQ(last.startX, 0.0f);
        break;
      case 3:
        EXPECT_GT(first.startX, 0.0f);
        EXPECT_NEAR(first.penRight, 150.0f, 0.01);
        break;
    }
  }
}

TEST_F(ParaSetupTest, JustificationStretchesOnlyTextAfterTheLastTab) {
  DocSpec spec;
  spec.body = QStringLiteral("ab\tcd ef gh ij kl mn op qr st uv wx yz ab cd ef gh\n");
  spec.paras = {{B, [](ParaProps& p) { p.alignment = 2; }}};
  auto doc = LayoutDoc(spec);
  auto plain = LayoutDoc(QStringLiteral("ab\tcd ef gh ij kl mn op qr st uv wx yz ab cd ef gh\n"));
  LineScope s(doc.get(), kFormatKeepRuns), p(plain.get(), kFormatKeepRuns);
  Format(s, B, 200);
  Format(p, B, 200);
  ASSERT_EQ(s->lineEndKind, kLineEndFull);
  // Before the tab nothing moves; after it the words spread.
  EXPECT_NEAR(LineXFromCpCore(s.get(), B + 1, nullptr), LineXFromCpCore(p.get(), B + 1, nullptr), 0.01);
  EXPECT_NEAR(LineXFromCpCore(s.get(), B + 3, nullptr), LineXFromCpCore(p.get(), B + 3, nullptr), 0.01);
  EXPECT_GT(LineXFromCpCore(s.get(), B + 9, nullptr), LineXFromCpCore(p.get(), B + 9, nullptr) + 1);
  // A line ended by a line separator is not justified.
  DocSpec sep;
  sep.body = QStringLiteral("ab cd") + QChar(0x2028) + QStringLiteral("ef\n");
  sep.paras = {{B, [](ParaProps& p) { p.alignment = 2; }}};
  auto sdoc = LayoutDoc(sep);
  LineScope t(sdoc.get(), kFormatKeepRuns);
  Format(t, B, 200);
  EXPECT_EQ(t->lineEndKind, kLineEndLineSeparator);
  EXPECT_LT(t->contentRightX, 100.0f);
}

TEST_F(ParaSetupTest, VariableIsOneCpShownAsItsText) {
  auto doc = LayoutDoc(QStringLiteral("a{var}b\n"));
  LineScope s(doc.get(), kFormatKeepRuns);
  Format(s, B, 400);
  float next = 0;
  const float x = LineXFromCpCore(s.get(), B + 1, &next);
  EXPECT_NEAR(x, TextWidth(QStringLiteral("a")), 0.05);
  // The variable's text ("?" without a value) ends where "b" starts.
  EXPECT_GT(next, x);
  EXPECT_NEAR(next, LineXFromCpCore(s.get(), B + 2, nullptr), 0.05);
  EXPECT_EQ(s->objects[0].objectClass, 11u);
}

TEST_F(ParaSetupTest, HeaderTabsFollowTheDraftWidthWhenIgnoringMargins) {
  DocSpec spec;
  spec.body = QStringLiteral("\tcentre\n");
  spec.paras = {{B, [](ParaProps& p) { p.headerTabs = 1; }}};
  auto doc = LayoutDoc(spec);
  FakePaneView view(QRectF(0, 0, 424, 300));
  ShowInView(doc.get(), &view);
  doc->docProps.ignoreMargins = 1;
  // 424 - 2 x 12 = 400 points of text width: the centre stop at 200.
  EXPECT_EQ(DraftWidth(doc.get(), nullptr, 0), uint32_t(400 * kPt));
  const float w = TextWidth(QStringLiteral("centre"));
  EXPECT_NEAR(AbsoluteX(doc.get(), B, B + 1), 200 - w / 2, 0.05);
}

}  // namespace
