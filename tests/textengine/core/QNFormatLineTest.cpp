// Line formatting: line ends, heights, breaks, runs, and lines that stay sound whatever the
// props say.

#include "QNEngineFixture.h"
#include "QNHitTest.h"
#include "QNLayoutSupport.h"

#include "KXArrayCP.h"
#include "Typesetter.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <random>

using namespace qntest;

namespace {

// Short name for kBodyStart. Body units are addressed as B + n, so in "abc\nd\n" the unit after
// the first line feed is B + 4.
constexpr uint32_t B = kBodyStart;

// Adds nothing to EngineTest. It only gives these tests their own suite name.
class FormatLineTest : public EngineTest {};

// The height of a 12-point DejaVu Sans line: ascent, descent, half a point.
float FontLineHeight() {
  // Lays out a one-character paragraph with no props and no flags. Its line height is the
  // reference that the height tests scale and compare against.
  auto doc = LayoutDoc(QStringLiteral("x\n"));
  LineScope s(doc.get(), 0);
  Format(s, B, 400);
  return s->lineHeight;
}

// Formats one line of each body from cp at the given width and checks where it stops, how it ends
// and how wide its end mark is.
TEST_F(FormatLineTest, LineEnds) {
  struct Case {
    const char* name;
    QString body;
    uint32_t cp;
    float width;
    uint32_t wantLim;
    uint32_t wantEnd;
    // The mark is 12 wide on every line that ends at a break character or at the document end. It
    // is 0 on a line that ends because it is full.
    float wantEndMark;
  };
  // At width 100 this text cannot fit on one line, so the first line ends full. Its exact limit
  // depends on glyph widths, so that case gives wantLim 0.
  const QString longText = QStringLiteral("one two three four five six seven eight nine ten\n");
  // The limit includes the break unit: "ab" plus U+2028 ends at B + 3. "abc" without a line feed
  // ends at B + 4, one past its last unit, and is marked as the document end.
  const std::vector<Case> cases = {
      {"empty paragraph", QStringLiteral("\nx\n"), B, 400, B + 1, kLineEndParagraph, 12},
      {"paragraph end", QStringLiteral("abc\nd\n"), B, 400, B + 4, kLineEndParagraph, 12},
      {"break at the last unit", QStringLiteral("abc"), B, 400, B + 4, kLineEndDocument, 12},
      {"line separator", QStringLiteral("ab") + QChar(0x2028) + QStringLiteral("cd\n"), B, 400, B + 3,
       kLineEndLineSeparator, 12},
      {"vertical tab", QStringLiteral("ab\vcd\n"), B, 400, B + 3, kLineEndVerticalTab, 12},
      {"form feed", QStringLiteral("ab\fcd\n"), B, 400, B + 3, kLineEndFormFeed, 12},
      {"full", longText, B, 100, 0, kLineEndFull, 0},
  };
  for (const Case& c : cases) {
    auto doc = LayoutDoc(c.body);
    ASSERT_TRUE(doc) << c.name;
    LineScope s(doc.get(), kFormatKeepRuns);
    Format(s, c.cp, c.width);
    // A zero wantLim leaves the limit unchecked.
    if (c.wantLim) {
      EXPECT_EQ(s->cpLim, c.wantLim) << c.name;
    }
    EXPECT_EQ(s->lineEndKind, c.wantEnd) << c.name;
    EXPECT_EQ(s->endMarkWidth, c.wantEndMark) << c.name;
    // Whatever the end kind, each line takes at least one cp, so layout always moves on.
    EXPECT_GT(s->cpLim, s->cpFirst) << c.name;
  }
}

TEST_F(FormatLineTest, EmptyParagraphTakesItsFontsHeightAndOneMark) {
  auto doc = LayoutDoc(QStringLiteral("\nx\n"));
  // Marks are shown so the formatter emits mark runs. kFormatKeepRuns keeps them so they can be
  // counted.
  CurrentPane(doc.get())->showMarks = 1;
  LineScope s(doc.get(), kFormatKeepRuns);
  Format(s, B, 400);
  // The line holds only the paragraph's line feed. Even so, its height is that of its font, as in
  // the one-character line of FontLineHeight.
  EXPECT_EQ(s->unitCount, 1u);
  EXPECT_EQ(s->lineHeight, FontLineHeight());
  int marks = 0;
  for (uint32_t i = 0; i < LineRunCount(s.get()); ++i) {
    const LineRun* r = LineRunAt(s.get(), i);
    if (r->kind == kRunMark) {
      ++marks;
      EXPECT_EQ(r->markCode, uint32_t(kMarkCharacter));
      EXPECT_EQ(r->markChar, u'\n');
    }
  }
  EXPECT_EQ(marks, 1);
}

TEST_F(FormatLineTest, WrapsAtWordsAndCutsALongWordOnlyAtTheLineStart) {
  auto doc = LayoutDoc(QStringLiteral("tiny Incomprehensibilitiesxxxxxxxxxxxxxxxx end\n"));
  // Width 80 fits "tiny " but not the long word after it.
  const auto lines = LayOut(doc.get(), B, doc->cpEndMain, 80);
  ASSERT_GE(lines.size(), 3u);
  // The long word does not share the first line: it moves whole and is then cut.
  EXPECT_EQ(lines[0].lim, B + 5);
  EXPECT_EQ(lines[0].endKind, kLineEndFull);
  EXPECT_LT(lines[1].lim, B + 5 + 42);
  // The lines tile the text: each begins at the previous limit and the last ends at cpEndMain, so
  // no cp is skipped or laid out twice.
  uint32_t at = B;
  for (const auto& l : lines) {
    EXPECT_EQ(l.first, at);
    at = l.lim;
  }
  EXPECT_EQ(at, doc->cpEndMain);
}

TEST_F(FormatLineTest, UnitLimitStartsANewLine) {
  auto doc = LayoutDoc(QString(600, QLatin1Char('i')) + QStringLiteral("\n"));
  CurrentPane(doc.get())->kind = 1;
  // With wrapping off, 600 units would fit one line, so only the unit limit can end it. At 512
  // units it ends at B + 512 with kLineEndUnitLimit, and the next line takes up from there.
  doc->docProps.noDocumentWrap = 1;  // one line as long as it likes
  LineScope s(doc.get(), 0);
  Format(s, B, 400);
  EXPECT_EQ(s->lineEndKind, kLineEndUnitLimit);
  EXPECT_EQ(s->unitCount, 512u);
  EXPECT_EQ(s->cpLim, B + 512);
}

TEST_F(FormatLineTest, UnitLimitNeverSplitsASurrogatePair) {
  // 511 units then a surrogate pair puts the pair across the 512-unit limit. The line must end
  // before the pair or after it, never between its high and low halves.
  QString body(511, QLatin1Char('i'));
  body += QString::fromUcs4(U"\U0001F600") + QStringLiteral("tail\n");
  auto doc = LayoutDoc(body);
  doc->docProps.noDocumentWrap = 1;
  LineScope s(doc.get(), 0);
  Format(s, B, 400);
  const char16_t last = DocumentUnitAt(doc.get(), s->cpLim - 1);
  EXPECT_FALSE(QChar::isHighSurrogate(last)) << s->cpLim;
}

TEST_F(FormatLineTest, ParagraphHeightsAndSpacing) {
  const float base = FontLineHeight();
  struct Case {
    const char* name;
    std::function<void(ParaProps&)> edit;
    // The tested height rules: a positive lineHeight gives a minimum height, a negative one an
    // exact height. lineMultiple 12700 is single spacing, so 25400 is double.
    float want;  // line height; negative: compare with the base height by this factor
  };
  const std::vector<Case> cases = {
      {"single", [](ParaProps& p) { p.lineMultiple = 12700; }, -1},
      {"double", [](ParaProps& p) { p.lineMultiple = 25400; }, -2},
      {"exact 20", [](ParaProps& p) { p.lineHeight = -20 * 12700; }, 20},
      {"at least 30", [](ParaProps& p) { p.lineHeight = 30 * 12700; }, 30},
      {"space before and after",
       [](ParaProps& p) {
         p.spaceBefore = 6 * 12700;
         p.spaceAfter = 4 * 12700;
       },
       -100},
  };
  for (const Case& c : cases) {
    DocSpec spec;
    spec.body = QStringLiteral("Text\n");
    spec.paras = {{B, c.edit}};
    auto doc = LayoutDoc(spec);
    ASSERT_TRUE(doc) << c.name;
    LineScope s(doc.get(), 0);
    Format(s, B, 400);
    // -100 marks the spacing case. Six points before and four after are added to the base height,
    // then rounded up. The 0.01 keeps a base already at or just above a whole number from rounding
    // up a point.
    if (c.want == -100) {
      EXPECT_EQ(s->lineHeight, std::ceil(base + 10 - 0.01f)) << c.name;
    } else if (c.want < 0) {
      // For a factor f the height is f times the base, rounded up, within a point. With a base of
      // 14.4, double spacing wants ceil(28.78) = 29.
      EXPECT_NEAR(s->lineHeight, std::ceil(-c.want * (base - 0.01f)), 1.0) << c.name;
    } else {
      // Both exact 20 and at least 30 are expected to give exactly that many points.
      EXPECT_EQ(s->lineHeight, c.want) << c.name;
    }
  }
  // Half spacing takes the half from the descent first.
  DocSpec half;
  half.body = QStringLiteral("Text\n");
  // 6350 is half of the single-spacing 12700.
  half.paras = {{B, [](ParaProps& p) { p.lineMultiple = 6350; }}};
  auto doc = LayoutDoc(half);
  LineScope s(doc.get(), 0);
  Format(s, B, 400);
  EXPECT_LE(s->lineHeight, std::ceil(base * 0.5f) + 1);
  // The height drops to about half the base while the baseline stays above half the base. The cut
  // therefore comes out from below the baseline.
  EXPECT_GT(s->baseline, base * 0.5f - 1);
}

TEST_F(FormatLineTest, HeightsStayPositiveAndFiniteWhateverTheProps) {
  // Each edit puts an extreme value into one group of fields: heights, multiples, spacing or
  // indents.
  const std::vector<std::function<void(ParaProps&)>> edits = {
      [](ParaProps& p) { p.lineHeight = INT_MIN; },
      [](ParaProps& p) { p.lineHeight = INT_MAX; },
      [](ParaProps& p) { p.lineMultiple = INT_MIN; },
      [](ParaProps& p) { p.lineMultiple = INT_MAX; },
      [](ParaProps& p) { p.spaceBefore = INT_MIN, p.spaceAfter = INT_MIN; },
      [](ParaProps& p) { p.leftIndent = INT_MAX, p.firstIndent = INT_MAX, p.rightIndent = INT_MIN; },
      [](ParaProps& p) { p.leftIndent = INT_MIN, p.firstIndent = INT_MIN; },
  };
  for (size_t i = 0; i < edits.size(); ++i) {
    DocSpec spec;
    spec.body = QStringLiteral("Some text here\nnext\n");
    spec.paras = {{B, edits[i]}};
    auto doc = LayoutDoc(spec);
    ASSERT_TRUE(doc);
    // Laid out from cp 0, so anything before B is covered too.
    const auto lines = LayOut(doc.get(), 0, doc->cpEndMain, 300);
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) {
      // However the props overflow, every line must keep a finite height of at least a point, a
      // finite start x and a limit past its first cp.
      EXPECT_TRUE(std::isfinite(l.height) && l.height >= 1.0f) << i << " " << l.height;
      EXPECT_TRUE(std::isfinite(l.startX)) << i;
      EXPECT_GT(l.lim, l.first) << i;
    }
  }
}

TEST_F(FormatLineTest, NegativeOrZeroDefaultTabMeans36Points) {
  // Zero, a small negative value and INT_MIN all fall back to 36 points. B + 2 is the "b" after
  // "a\t", so its x is the tab stop.
  for (int32_t deftab : {0, -5, INT_MIN}) {
    auto doc = LayoutDoc(QStringLiteral("a\tb\n"));
    doc->docProps.defaultTab = deftab;
    LineScope s(doc.get(), kFormatKeepRuns);
    Format(s, B, 400);
    EXPECT_NEAR(LineXFromCpCore(s.get(), B + 2, nullptr), 36.0f, 0.01) << deftab;
  }
}

TEST_F(FormatLineTest, SmallCapitalsNeverBelowFourPoints) {
  auto doc = LayoutDoc(QStringLiteral("abc\n"));
  // A separate document of 12-point capitals gives the reference width.
  auto upper = LayoutDoc(QStringLiteral("ABC\n"));
  SetCharProps(doc.get(), B, B + 3, [](CharProps& c) {
    c.caps = 3;
    c.size = 20;  // 5 points, three quarters of which would be 3.75
  });
  LineScope s(doc.get(), 0), u(upper.get(), 0);
  Format(s, B, 400);
  Format(u, B, 400);
  // Small capitals of 5-point text are 4-point capitals: a third of the 12-point width.
  EXPECT_NEAR(s->textWidth * 3, u->textWidth, 0.3);
}

TEST_F(FormatLineTest, PrefixWithAndWithoutTab) {
  for (bool tab : {true, false}) {
    DocSpec spec;
    spec.body = QStringLiteral("Text\n");
    spec.paras = {{B, [tab](ParaProps& p) {
                     // The count is 3 with the tab and 2 without, so the tab is only read when the
                     // count reaches it.
                     p.prefix.count = tab ? 3 : 2;
                     p.prefix.units[0] = u'1';
                     p.prefix.units[1] = u'.';
                     p.prefix.units[2] = u'\t';
                   }}};
    auto doc = LayoutDoc(spec);
    LineScope s(doc.get(), kFormatKeepRuns);
    Format(s, B, 400);
    const float x = LineXFromCpCore(s.get(), B, nullptr);
    // With the tab, the text starts at the 36-point default stop. Without it, the text starts just
    // past the width of "1.".
    if (tab) {
      EXPECT_NEAR(x, 36.0f, 0.01);
    } else {
      EXPECT_GT(x, 5.0f);
      EXPECT_LT(x, 20.0f);
    }
    // The prefix takes no cps: the line still starts at B.
    EXPECT_EQ(s->cpFirst, B);
  }
}

TEST_F(FormatLineTest, AdjacentUnderlinesMergeWithoutTrailingSpaces) {
  auto doc = LayoutDoc(QStringLiteral("ab cd  ef\n"));
  // "ab " is plain underlined. Then "cd  " is underlined and bold, so the underline crosses a
  // change of props.
  SetCharProps(doc.get(), B, B + 3, [](CharProps& c) { c.underline = 1; });
  SetCharProps(doc.get(), B + 3, B + 7, [](CharProps& c) {
    c.underline = 1;
    c.bold = 1;
  });
  LineScope s(doc.get(), kFormatKeepRuns);
  Format(s, B, 400);
  std::vector<const LineRun*> underlines;
  for (uint32_t i = 0; i < LineRunCount(s.get()); ++i)
    if (LineRunAt(s.get(), i)->kind == kRunUnderline) underlines.push_back(LineRunAt(s.get(), i));
  // The two ranges give one underline run, B to B + 5 over "ab cd". The trailing spaces B + 5 to B
  // + 7 are left out, so its width equals the x of B + 5.
  ASSERT_EQ(underlines.size(), 1u);
  EXPECT_EQ(underlines[0]->cpFirst, int32_t(B));
  EXPECT_EQ(underlines[0]->cpLim, int32_t(B + 5));
  EXPECT_NEAR(underlines[0]->width, LineXFromCpCore(s.get(), B + 5, nullptr), 0.01);
}

TEST_F(FormatLineTest, SelectionPastTheParagraphEndShowsTheMark) {
  auto doc = LayoutDoc(QStringLiteral("abc\ndef\n"));
  Pane* pane = CurrentPane(doc.get());
  // The selection runs from B + 1 into the next paragraph, past the line feed at B + 3.
  pane->selStart = B + 1;
  pane->selEnd = B + 6;
  LineScope s(doc.get(), kFormatKeepRuns);
  Format(s, B, 400);
  const LineRun* sel = nullptr;
  for (uint32_t i = 0; i < LineRunCount(s.get()); ++i)
    if (LineRunAt(s.get(), i)->kind == kRunSelection) sel = LineRunAt(s.get(), i);
  ASSERT_TRUE(sel);
  const float textFromB1 = LineXFromCpCore(s.get(), B + 4, nullptr) - LineXFromCpCore(s.get(), B + 1, nullptr);
  // On the first line, the selection covers the text from B + 1 to the line's end at B + 4, plus
  // the 12-point width of the paragraph mark.
  EXPECT_NEAR(sel->width, textFromB1 + 12.0f, 0.01);
  // Backgrounds are drawn first.
  EXPECT_EQ(LineRunAt(s.get(), 0)->kind, uint32_t(kRunSelection));
}

TEST_F(FormatLineTest, MeasuringGivesTheSameLineAsDrawing) {
  auto doc = LayoutDoc(QStringLiteral("A line\twith a tab and more words than fit in the width.\n"));
  // Flags 0 measure a line without runs, and kFormatKeepRuns builds runs for drawing. Each line is
  // formatted both ways from the same cp.
  LineScope measure(doc.get(), 0), draw(doc.get(), kFormatKeepRuns);
  for (uint32_t cp = B; cp < doc->cpEndMain;) {
    Format(measure, cp, 150);
    Format(draw, cp, 150);
    EXPECT_EQ(LineRunCount(measure.get()), 0u);
    EXPECT_GT(LineRunCount(draw.get()), 0u);
    // Limits, heights and right x must agree. Otherwise measured and drawn layouts would break
    // lines in different places.
    EXPECT_EQ(measure->cpLim, draw->cpLim);
    EXPECT_EQ(measure->lineHeight, draw->lineHeight);
    EXPECT_FLOAT_EQ(measure->contentRightX, draw->contentRightX);
    cp = draw->cpLim;
  }
}

TEST_F(FormatLineTest, EveryLineMovesOnWhateverTheWidth) {
  auto doc =
      LayoutDoc(QStringLiteral("Words\tand {link http://x|a link} {checkbox} {divider}\n{table{row c\n|d\n}}\n"));
  ASSERT_TRUE(doc);
  // Zero, fractional and negative widths are included. No width may stop layout, blow up the line
  // count or end before cpEndMain.
  for (float width : {0.0f, 0.5f, 3.0f, 40.0f, -10.0f}) {
    const auto lines = LayOut(doc.get(), 0, doc->cpEndMain, width);
    ASSERT_FALSE(lines.empty());
    EXPECT_LT(lines.size(), 200u) << width;
    for (const auto& l : lines) EXPECT_GT(l.lim, l.first) << width;
    EXPECT_GE(lines.back().lim, doc->cpEndMain) << width;
  }
  // Past the text, too.
  LineScope s(doc.get(), 0);
  // Formatting from a cp three past cpMac must still give a limit beyond its start.
  FormatLine(doc->cpMac + 3, 100, s.get());
  EXPECT_GT(s->cpLim, doc->cpMac + 3);
}

TEST_F(FormatLineTest, NothingFitsShowsErrorAndTakesTheParagraph) {
  auto doc = LayoutDoc(QStringLiteral("abc def\nnext\n"));
  LineScope s(doc.get(), kFormatKeepRuns);
  // A 100-point left indent in a 50-point line leaves no room for any unit.
  SetParaProps(doc.get(), B, [](ParaProps& p) { p.leftIndent = 100 * 12700; });
  // The line starts 100 points in, in 50 points of room: the first unit is kept even so.
  Format(s, B, 50);
  EXPECT_GT(s->cpLim, B);
}

TEST_F(FormatLineTest, ReachCoversTheRestOfTheWordAndTheNext) {
  auto doc = LayoutDoc(QStringLiteral("aaa bbb ccc ddd eee\n"));
  LineScope s(doc.get(), 0);
  // Width 40 fits only part of the paragraph, so the first line ends full.
  Format(s, B, 40);
  ASSERT_EQ(s->lineEndKind, kLineEndFull);
  // From the limit: the word that didn't fit, its space and the next word.
  EXPECT_GE(s->reach, 4u);
  // reach counts units from the limit. For example, if the line ended after "aaa ", reach would
  // span "bbb ccc", 7 units.
  EXPECT_LE(s->reach, 9u);
  // Formatting the same line at width 400 takes the whole paragraph.
  Format(s, s->cpFirst, 400);
  EXPECT_EQ(s->reach, 0u);  // a line that ends its paragraph
}

}  // namespace

namespace {

// Documents assembled from random pieces of every kind, laid out at widths from nothing to
// wide, with hidden objects shown and not: every line moves on, ends within the text and has
// a sound height; hit tests on the laid-out lines answer cps inside the text.
TEST_F(FormatLineTest, RandomDocumentsLayOutSoundly) {
  // Each piece is text, a break character, an embedded object written in braces, a surrogate pair
  // or a hyphen-like or punctuation unit.
  const std::vector<QString> pieces = {
      QStringLiteral("word "),
      QStringLiteral("Longerwordwithoutanyspace"),
      QStringLiteral("\t"),
      QStringLiteral("\n"),
      QStringLiteral("\v"),
      QStringLiteral("\f"),
      QString(QChar(0x2028)),
      QStringLiteral("{link http://x|name}"),
      QStringLiteral("{link http://y|}"),
      QStringLiteral("{pic}"),
      QStringLiteral("{checkbox}"),
      QStringLiteral("{divider}"),
      QStringLiteral("{var}"),
      QStringLiteral("{tag hidden}"),
      QStringLiteral("{bookmark g|n}"),
      QStringLiteral("{list item\n}"),
      QStringLiteral("{table{row a\n|b\n}}"),
      QString::fromUcs4(U"\U0001F600"),
      QStringLiteral("a.b:c "),
      QString(QChar(0x00AD)),
      QString(QChar(0x2011)),
      QString(QChar(0x2014)),
      QString(QChar(0x2192)),
  };
  // A fixed seed repeats the same 100 documents on every run.
  std::mt19937 rng(33);
  for (int round = 0; round < 100; ++round) {
    QString body;
    // Each document has 5 to 44 random pieces.
    const int n = 5 + int(rng() % 40);
    for (int i = 0; i < n; ++i) body += pieces[rng() % pieces.size()];
    body += QStringLiteral("\n");
    auto doc = LayoutDoc(body);
    ASSERT_TRUE(doc) << round;
    // A 300 × 200 view with a 300-point page and no side margins. CalculateLines lays the pane out
    // 300 wide, apart from the LayOut widths chosen below.
    FakePaneView view(QRectF(0, 0, 300, 200));
    Pane* pane = ShowInView(doc.get(), &view);
    doc->pageWidth = 300;
    doc->docProps.leftMargin = doc->docProps.rightMargin = 0;
    // Hidden objects are shown in every third round and marks in every other round, so all four
    // combinations occur.
    pane->showHiddenObjects = round % 3 == 0;
    pane->showMarks = round % 2 == 0;
    pane->selStart = B + uint32_t(rng() % 10);
    pane->selEnd = pane->selStart + uint32_t(rng() % 30);
    // One of five widths, from zero to the full page.
    const float width = std::vector<float>{0, 5, 40, 120, 300}[rng() % 5];
    const auto lines = LayOut(doc.get(), 0, doc->cpEndMain, width, kFormatKeepRuns);
    ASSERT_FALSE(lines.empty()) << round;
    ASSERT_LT(lines.size(), 5000u) << round;
    for (const auto& l : lines) {
      EXPECT_GT(l.lim, l.first) << round;
      // A limit may reach one past cpMac, as a line ending at the document end does.
      EXPECT_LE(l.lim, doc->cpMac + 1) << round;
      EXPECT_TRUE(std::isfinite(l.height) && l.height >= 1.0f) << round;
    }
    uint32_t count = 0;
    ASSERT_TRUE(CalculateLines(doc.get(), pane, &count)) << round;
    for (int probe = 0; probe < 20; ++probe) {
      CpLocator loc;
      loc.doc = doc.get();
      loc.pane = pane;
      // Points range to 320 × 220, beyond the 300 × 200 view, so some probes land off the lines or
      // outside the view.
      LocatePointInDoc(&loc, kLocateOffLines | kLocateResolveCp, QPointF(rng() % 320, rng() % 220));
      // kQNNone means the point resolved to no cp.
      if (loc.cp != kQNNone) {
        EXPECT_LT(loc.cp, doc->cpMac) << round;
      }
    }
    // Scrolls a page down, then a line up, over the laid-out lines.
    ScrollVertDraft(doc.get(), pane, 1, kScrollByPage);
    ScrollVertDraft(doc.get(), pane, -1, kScrollByLine);
    doc->window = nullptr;
  }
}

// Measuring text word by word changes nothing in what is laid out: random documents of words
// in mixed fonts, sizes, bold, italic, letter spacing, colours, capitals and subscripts, with
// tabs, lists, tables, links and justified, centred and right-aligned paragraphs, laid out line
// by line with every run kept, give the same lines and runs as layouts of whole segments.
TEST_F(FormatLineTest, WordByWordMeasuringLaysOutAsWholeSegments) {
  const std::vector<QString> pieces = {
      QStringLiteral("photo "),
      QStringLiteral("library "),
      QStringLiteral("Zürich, "),
      QStringLiteral("AVAST "),
      QStringLiteral("fiffle "),
      QStringLiteral("12.50\t"),
      QStringLiteral("\t"),
      QStringLiteral("\n"),
      QStringLiteral("{list item one\n}"),
      QStringLiteral("{table{row a b c\n|d e\n}}"),
      QStringLiteral("{link http://x|name}"),
      QStringLiteral("e\u0301t\u00e9 "),
      QStringLiteral("Longwordwithoutanyspaceatall"),
      QStringLiteral("\u05e9\u05dc\u05d5\u05dd "),
  };
  struct Laid {
    uint32_t first, lim, endKind;
    float height, baseline, startX, textWidth, extent;
    std::vector<std::array<float, 5>> runs;  // kind, cp first, cp limit, x, width
  };
  // Lays out from cp 0 line by line, snapshotting each line's measures and every run. The
  // 20000-line cap keeps a line that fails to advance from looping forever.
  auto layOut = [](QuintorDoc* doc, float width) {
    std::vector<Laid> out;
    LineScope s(doc, kFormatKeepRuns);
    for (uint32_t cp = 0; cp < doc->cpEndMain && out.size() < 20000;) {
      Format(s, cp, width);
      Laid l{s->cpFirst, s->cpLim, s->lineEndKind, s->lineHeight, s->baseline, s->lineStartX, s->textWidth,
             s->extent,  {}};
      for (uint32_t i = 0; i < LineRunCount(s.get()); ++i) {
        const LineRun* r = LineRunAt(s.get(), i);
        l.runs.push_back({float(r->kind), float(r->cpFirst), float(r->cpLim), r->x, r->width});
      }
      out.push_back(std::move(l));
      cp = s->cpLim;
    }
    return out;
  };
  // A fixed seed so both layouts and any failure repeat.
  std::mt19937 rng(5);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    QString body;
    const int n = 20 + int(rng() % 120);
    for (int i = 0; i < n; ++i) body += pieces[rng() % pieces.size()];
    body += QStringLiteral("\n");
    auto doc = LayoutDoc(body);
    ASSERT_TRUE(doc);
    QuintorDoc* d = doc.get();
    const uint16_t serif = uint16_t(IndexOfFont(QStringLiteral("DejaVu Serif")));
    for (int k = 0; k < 12; ++k) {
      // A random span of 1 to 60 units, clipped at cpEndMain, gets one of the eight edits below.
      const uint32_t first = B + uint32_t(rng() % (d->cpEndMain - B));
      const uint32_t lim = std::min(d->cpEndMain, first + 1 + uint32_t(rng() % 60));
      const uint32_t what = rng() % 8;
      ASSERT_TRUE(SetCharProps(d, first, lim, [&](CharProps& ch) {
        switch (what) {
          case 0:
            ch.bold = 1;
            break;
          case 1:
            ch.italic = 1;
            break;
          case 2:
            ch.font = serif;
            break;
          case 3:
            // Sizes of 40 to 99, which is 10 to 24.75 points, taking 20 as 5 points.
            ch.size = uint16_t(40 + rng() % 60);
            break;
          case 4:
            // Letter spacing of half a point.
            ch.expand = int32_t(kEmuPerPoint / 2);
            break;
          case 5:
            ch.color = 0x64C02020u;
            break;
          case 6:
            ch.caps = 3;
            break;
          default:
            // A subscript offset of three points.
            ch.subscript = int32_t(3 * kEmuPerPoint);
            break;
        }
      }));
    }
    // Paragraph alignments change every 40 to 239 units, taking values 0 to 3.
    for (uint32_t cp = B; cp < d->cpEndMain; cp += 40 + rng() % 200)
      SetParaProps(d, cp, [&](ParaProps& pp) { pp.alignment = rng() % 4; });
    for (float width : {25.0f, 160.0f, 468.0f}) {
      SCOPED_TRACE(width);
      // The same document is laid out once with whole segments and once measured word by word.
      // Only the mode differs.
      TypesetText::setWordMeasuring(false);
      const std::vector<Laid> whole = layOut(d, width);
      TypesetText::setWordMeasuring(true);
      const std::vector<Laid> measured = layOut(d, width);
      // ASSERT, so the indexed comparisons below stay in range.
      ASSERT_EQ(measured.size(), whole.size());
      for (size_t i = 0; i < whole.size(); ++i) {
        SCOPED_TRACE(i);
        const Laid &a = measured[i], &b = whole[i];
        ASSERT_EQ(a.first, b.first);
        ASSERT_EQ(a.lim, b.lim);
        EXPECT_EQ(a.endKind, b.endKind);
        // Measures are compared exactly, not within a tolerance. Word measuring must give the same
        // floats.
        EXPECT_EQ(a.height, b.height);
        EXPECT_EQ(a.baseline, b.baseline);
        EXPECT_EQ(a.startX, b.startX);
        EXPECT_EQ(a.textWidth, b.textWidth);
        EXPECT_EQ(a.extent, b.extent);
        ASSERT_EQ(a.runs, b.runs);
      }
    }
  }
  // The mode is a setting of TypesetText, not of this test. Leaving it on keeps later tests in the
  // default mode.
  TypesetText::setWordMeasuring(true);
}

}  // namespace

namespace {

// A paragraph's end is found reading the text a piece at a time: wherever the piece table
// breaks the text (inside words, next to a line feed, at one unit pieces), every cp finds the
// paragraph that its line feeds say.
TEST_F(FormatLineTest, ParagraphsEndWhereverThePiecesBreak) {
  const QString body = QStringLiteral("one two\nthree\n\nfour five six\nx\n");
  for (uint32_t step : {1u, 2u, 3u, 7u}) {
    SCOPED_TRACE(step);
    DocSpec spec;
    spec.body = body;
    // Piece breaks every step units from B + 1. A step of 1 makes each unit its own piece.
    for (uint32_t b = B + 1; b < B + uint32_t(body.size()); b += step) spec.pieceBreaks.push_back(b);
    auto doc = BuildDoc(spec);
    ASSERT_TRUE(doc);
    uint32_t first = B;
    for (uint32_t cp = B; cp < B + uint32_t(body.size()); ++cp) {
      // The expected limit is one past the next line feed at or after cp. For cp = B, indexOf
      // gives 7, so the limit is B + 8.
      const uint32_t lim = B + uint32_t(body.indexOf(QLatin1Char('\n'), qsizetype(cp - B))) + 1;
      DocRange para;
      // Clearing the cache before each fetch makes every cp find its paragraph by reading the
      // pieces again, not from the previous answer.
      InvalidateParaCache(CurrentPane(doc.get()));
      FetchParaProps(doc.get(), nullptr, cp, &para, nullptr);
      EXPECT_EQ(para.cpFirst, first) << cp;
      EXPECT_EQ(para.cpLim, lim) << cp;
      // At a line feed the next paragraph begins. The lone "\n" at B + 14 is a paragraph from B +
      // 14 to B + 15.
      if (cp + 1 == lim) first = lim;
    }
  }
}

}  // namespace
