// Objects in a line (check boxes, dividers, pictures, links, tags, hidden objects) and table
// rows laid out as one line.

#include "QNEngineFixture.h"
#include "QNLayoutSupport.h"

#include "QNBookmarks.h"
#include "QNTables.h"

#include "KXArrayCP.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace qntest;

namespace {

constexpr uint32_t B = kBodyStart;
constexpr int32_t kPt = 12700;

class LineObjectsTest : public EngineTest {};

// Sets the values of the knot entry at cp.
void SetKnotValues(QuintorDoc* doc, uint32_t cp, uint32_t value, uint32_t value2, uint32_t value3) {
  qint32 actual = 0;
  const quint64 i = doc->knots->indexOfCp(static_cast<qint32>(cp), &actual);
  ASSERT_EQ(uint32_t(actual), cp);
  Knot k;
  doc->knots->getEntry(&k, i);
  k.value = value;
  k.value2 = value2;
  k.value3 = value3;
  doc->knots->replaceEntryAtIndex(i, &k);
}

// A picture of w x h points (72 dpi) in the document's picture table.
uint32_t AddPicture(QuintorDoc* doc, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  image.setDotsPerMeterX(2835);
  image.setDotsPerMeterY(2835);
  return StorePicture(doc, image);
}

const LineRun* FindRun(FormattedLine* line, uint32_t kind) {
  for (uint32_t i = 0; i < LineRunCount(line); ++i)
    if (LineRunAt(line, i)->kind == kind) return LineRunAt(line, i);
  return nullptr;
}

TEST_F(LineObjectsTest, DividerTakesALineOfItsOwn) {
  auto doc = LayoutDoc(QStringLiteral("ab{divider}cd\n"));
  const auto lines = LayOut(doc.get(), B, doc->cpEndMain, 400);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].lim, B + 2);
  EXPECT_EQ(lines[1].first, B + 2);
  EXPECT_EQ(lines[1].kind, uint32_t(kLineDivider));
  EXPECT_EQ(lines[1].endKind, kLineEndParagraph);
  EXPECT_EQ(lines[1].lim, B + 3);
  EXPECT_EQ(lines[2].first, B + 3);
}

TEST_F(LineObjectsTest, PictureSizes) {
  struct Case {
    const char* name;
    int w, h;
    uint32_t zoom;
    bool validIndex;
    float wantWidth;
  };
  const std::vector<Case> cases = {
      {"natural", 120, 60, 0, true, 120},
      {"half", 120, 60, 500, true, 60},
      {"fit to the paragraph", 800, 400, 0x3FFF, true, 400},
      {"fit leaves a small one alone", 100, 50, 0x3FFF, true, 100},
      {"tiny zoom is still a point", 100, 50, 1, true, 1},
      {"index outside the picture table", 100, 50, 0, false, 32},
  };
  for (const Case& c : cases) {
    auto doc = LayoutDoc(QStringLiteral("{pic}\n"));
    doc->pageHeight = 792;
    const uint32_t index = AddPicture(doc.get(), c.w, c.h);
    SetKnotValues(doc.get(), B, c.validIndex ? index : 77, 0, c.zoom);
    LineScope s(doc.get(), kFormatKeepRuns);
    Format(s, B, 400);
    const LineRun* pic = FindRun(s.get(), kRunPicture);
    ASSERT_TRUE(pic) << c.name;
    EXPECT_NEAR(pic->width, c.wantWidth, 0.5) << c.name;
    EXPECT_GE(pic->objectHeight, 1.0f) << c.name;
    EXPECT_EQ(s->objects[0].objectClass, 8u) << c.name;
  }
}

TEST_F(LineObjectsTest, PictureThatDoesNotFitStartsTheNextLine) {
  auto doc = LayoutDoc(QStringLiteral("abc{pic}\n"));
  SetKnotValues(doc.get(), B + 3, AddPicture(doc.get(), 390, 20), 0, 0);
  const auto lines = LayOut(doc.get(), B, doc->cpEndMain, 400);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].lim, B + 3);
  EXPECT_EQ(lines[0].endKind, kLineEndFull);
  // Alone on its line it stays, even wider than the line.
  auto wide = LayoutDoc(QStringLiteral("{pic}\n"));
  SetKnotValues(wide.get(), B, AddPicture(wide.get(), 600, 20), 0, 0);
  const auto one = LayOut(wide.get(), B, wide->cpEndMain, 400);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_GE(one[0].height, 20.0f);
}

TEST_F(LineObjectsTest, LinkIsOneUnitShowingItsNameOrAddress) {
  auto doc = LayoutDoc(QStringLiteral("{link http://example.org|}x\n"));
  auto text = LayoutDoc(QStringLiteral("http://example.org\n"));
  LineScope s(doc.get(), kFormatKeepRuns), t(text.get(), 0);
  Format(s, B, 400);
  Format(t, B, 400);
  float next = 0;
  EXPECT_EQ(LineXFromCpCore(s.get(), B, &next), 0.0f);
  EXPECT_NEAR(next, t->textWidth, 0.05);
  // The x after the link is where "x" starts: the whole link is one cp.
  const uint32_t after = KnotLimitCp(doc.get(), B);
  EXPECT_NEAR(LineXFromCpCore(s.get(), after, nullptr), t->textWidth, 0.05);
  EXPECT_EQ(s->objects[0].cp, B);
  EXPECT_EQ(s->objects[0].objectClass, 4u);
}

TEST_F(LineObjectsTest, TagShowsOnlyItsMarker) {
  auto doc = LayoutDoc(QStringLiteral("a{tag secret}b\n"));
  auto plain = LayoutDoc(QStringLiteral("ab\n"));
  LineScope s(doc.get(), kFormatKeepRuns), p(plain.get(), 0);
  Format(s, B, 400);
  Format(p, B, 400);
  const LineRun* tag = FindRun(s.get(), kRunTag);
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->width, 16.0f);
  EXPECT_NEAR(s->textWidth, p->textWidth + 16.0f, 0.05);
}

TEST_F(LineObjectsTest, HiddenObjectsShownAsSpaces) {
  auto doc = LayoutDoc(QStringLiteral("a{checkbox}b\n"));
  auto plain = LayoutDoc(QStringLiteral("ab\n"));
  CurrentPane(doc.get())->showHiddenObjects = 1;
  LineScope s(doc.get(), kFormatKeepRuns), p(plain.get(), 0);
  Format(s, B, 400);
  Format(p, B, 400);
  EXPECT_NEAR(s->textWidth, p->textWidth + 20.0f, 0.05);
  // A kink that ends a paragraph ends the line.
  auto list = LayoutDoc(QStringLiteral("{list x}y\n"));
  CurrentPane(list.get())->showHiddenObjects = 1;
  LineScope l(list.get(), 0);
  Format(l, B, 400);
  EXPECT_EQ(l->cpLim, B + 3);
  EXPECT_EQ(l->lineEndKind, kLineEndParagraph);
}

TEST_F(LineObjectsTest, ParagraphEndedByAnEndKinkEndsTheLine) {
  // The list's last item ends at the list's end kink, without a line feed of its own.
  auto doc = LayoutDoc(QStringLiteral("{list one\ntwo}after\n"));
  const auto lines = LayOut(doc.get(), B, doc->cpEndMain, 400);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].first, B + 5);
  EXPECT_EQ(lines[1].lim, B + 9);
  EXPECT_EQ(lines[1].endKind, kLineEndParagraph);
  EXPECT_EQ(lines[2].first, B + 9);
}

TEST_F(LineObjectsTest, CutInsideABookmarkCarriesItWhole) {
  // With hidden objects shown a bookmark's text is on the line; a cut inside it moves the whole
  // bookmark to the next line.
  auto doc = LayoutDoc(QStringLiteral("aaa {bookmark guid|name} bbb\n"));
  auto words = LayoutDoc(QStringLiteral("aaa gu\n"));
  CurrentPane(doc.get())->showHiddenObjects = 1;
  LineScope w(words.get(), 0);
  Format(w, B, 400);
  const auto lines = LayOut(doc.get(), B, doc->cpEndMain, w->textWidth + 20.5f);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].lim, B + 4);
  EXPECT_EQ(lines[0].endKind, kLineEndFull);
  EXPECT_EQ(lines[1].first, B + 4);
}

TEST_F(LineObjectsTest, CheckBoxTakesTheRoomItIsDrawnIn) {
  // The box is drawn at least 10 points wide: the character after it must start beyond it, not
  // under it, with runs kept (drawing) and without (measuring).
  auto doc = LayoutDoc(QStringLiteral("a{checkbox}b\n"));
  auto plain = LayoutDoc(QStringLiteral("ab\n"));
  LineScope s(doc.get(), kFormatKeepRuns), m(doc.get(), 0), p(plain.get(), 0);
  Format(s, B, 400);
  Format(m, B, 400);
  Format(p, B, 400);
  const LineRun* box = FindRun(s.get(), kRunCheckBox);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->width, 12.0f, 0.01);
  EXPECT_NEAR(s->textWidth, p->textWidth + 12.0f, 0.05);
  EXPECT_NEAR(m->textWidth, s->textWidth, 0.05);
  const float boxX = LineXFromCpCore(s.get(), B + 1, nullptr);
  EXPECT_GE(LineXFromCpCore(s.get(), B + 2, nullptr), boxX + 10.0f);
  EXPECT_NEAR(LineXFromCpCore(s.get(), B + 2, nullptr), boxX + box->width, 0.05);
  EXPECT_EQ(s->objects[0].objectClass, 1u);
  // A line too narrow for the box after text ends before it.
  auto four = LayoutDoc(QStringLiteral("aaaa\n"));
  auto narrow = LayoutDoc(QStringLiteral("aaaa{checkbox}\n"));
  LineScope f(four.get(), 0), n(narrow.get(), 0);
  Format(f, B, 400);
  Format(n, B, f->textWidth + 5);
  EXPECT_EQ(n->cpLim, B + 4);
}

TEST_F(LineObjectsTest, TwentySixthObjectIsNotListed) {
  QString body;
  for (int i = 0; i < 30; ++i) body += QStringLiteral("{checkbox}");
  auto doc = LayoutDoc(body + QStringLiteral("\n"));
  LineScope s(doc.get(), 0);
  Format(s, B, 400);
  EXPECT_EQ(s->objectsBeforeLimit, 25u);
}

// "x\n", a table of one row of two cells, "y\n".
constexpr const char* kOneRow = "x\n{table{row c\n|d\n}}y\n";
constexpr uint32_t kTable = B + 2;

void EditTable(QuintorDoc* doc, const std::function<void(TableProps&)>& edit) {
  Props p;
  SetBaseProperties(kTablePropsKind, &p);
  p.table.columns = 2;
  edit(p.table);
  ASSERT_TRUE(SetKnotProps(doc, kTable, p));
  InvalidateTableCaches(doc);
}

TEST_F(LineObjectsTest, TableRowIsOneLine) {
  struct Case {
    const char* name;
    std::function<void(TableProps&)> edit;
    float want;  // row height; negative: at least the cell's text
  };
  const float text = [] {
    auto d = LayoutDoc(QStringLiteral("c\n"));
    LineScope s(d.get(), 0);
    Format(s, B, 100);
    return s->lineHeight;
  }();
  const std::vector<Case> cases = {
      {"exact 20 points",
       [](TableProps& t) {
         t.rowHeight = -20 * kPt;
         t.cellBefore = t.cellAfter = 5 * kPt;
       },
       20},
      {"exact plus margins",
       [](TableProps& t) {
         t.rowHeight = -20 * kPt;
         t.top = 3 * kPt;
         t.bottom = 4 * kPt;
       },
       27},
      {"at least 50", [](TableProps& t) { t.rowHeight = 50 * kPt; }, 50},
      {"paddings", [](TableProps& t) { t.cellBefore = t.cellAfter = 5 * kPt; }, text + 10},
      {"interior spacing only: one row has neither",
       [](TableProps& t) {
         t.cellBefore = t.cellAfter = 5 * kPt;
         t.insideOnly = 1;
       },
       text},
  };
  for (const Case& c : cases) {
    auto doc = LayoutDoc(QString::fromLatin1(kOneRow));
    ASSERT_TRUE(doc) << c.name;
    EditTable(doc.get(), c.edit);
    const auto lines = LayOut(doc.get(), B, doc->cpEndMain, 400);
    ASSERT_EQ(lines.size(), 3u) << c.name;
    const LaidLine& row = lines[1];
    EXPECT_EQ(row.first, kTable) << c.name;
    EXPECT_EQ(row.kind, uint32_t(kLineTableRow)) << c.name;
    EXPECT_EQ(row.endKind, uint32_t(kLineEndRow)) << c.name;
    // The row's line holds the table's end kink too.
    EXPECT_EQ(row.lim, kTable + 9) << c.name;
    EXPECT_NEAR(row.height, std::ceil(c.want - 0.001f), 0.01) << c.name;
  }
}

TEST_F(LineObjectsTest, CellLinesEndAfterTheirClosingKink) {
  auto doc = LayoutDoc(QStringLiteral("{table{row ab|cd}}y\n"));
  LineScope s(doc.get(), kFormatTableCell);
  // The first cell, from the table's beg kink: both opening kinks are stepped over.
  Format(s, B, 100);
  EXPECT_EQ(s->cpLim, B + 5);
  EXPECT_EQ(s->lineEndKind, kLineEndNone);
  Format(s, B + 5, 100);
  EXPECT_EQ(s->cpLim, B + 8);
}

}  // namespace

// With hidden objects shown every kink takes room on a line. Wherever the text puts it, near the
// right edge or past it, the kink lies on exactly one line and that line holds its room: a sweep
// of text lengths that brings a bookmark's beg kink to every place at the end of a line.
TEST_F(LineObjectsTest, AShownHiddenKinkNeverVanishesAtALinesEnd) {
  for (int n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    const QString body = QString(n, QLatin1Char('x')) + QStringLiteral("{bookmark g|name} after\n");
    auto doc = LayoutDoc(body);
    ASSERT_TRUE(doc);
    Pane* pane = CurrentPane(doc.get());
    pane->showHiddenObjects = 1;
    const uint32_t kink = B + uint32_t(n);
    int holders = 0;
    LineScope s(doc.get(), kFormatKeepRuns, pane);
    uint32_t cp = B;
    for (int guard = 0; cp < doc->cpEndMain && guard < 100; ++guard) {
      Format(s, cp, 60);
      ASSERT_GT(s->cpLim, cp);
      if (s->cpFirst <= kink && kink < s->cpLim) {
        ++holders;
        bool room = false;
        for (uint32_t r = 0; r < LineRunCount(s.get()); ++r) {
          const LineRun* run = LineRunAt(s.get(), r);
          room = room || (run->kind == kRunSegment && run->cpFirst == int32_t(kink) && run->width >= 19.9f);
        }
        EXPECT_TRUE(room) << "the line [" << s->cpFirst << ", " << s->cpLim << ") holds the kink but not its room";
      }
      cp = s->cpLim;
    }
    EXPECT_EQ(holders, 1);
  }
}
