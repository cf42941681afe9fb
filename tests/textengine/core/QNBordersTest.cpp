/*
 * Tests the border engine in four stages. SetBorderDisplay turns a member's row and column in its
 * group into side codes. ModifyBorderDisplayForKind keeps, drops or recodes each side for a border
 * kind. BorderThickness turns a border block into points of room per side. GetParagraphBorderEdges
 * places one line of a paragraph within a run of paragraphs that share a border. Cases are checked
 * one at a time under SCOPED_TRACE, so a failure names its kind and position.
 */
#include "QNTestDocs.h"

#include "QNBorders.h"
#include "QNEngine.h"
#include "QNPane.h"
#include "QuintorDoc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using qntest::kBodyStart;

namespace {

// The engine is started for each test and stopped after it. A failing ASSERT in SetUp keeps the
// test body from running.
class QNBordersTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartQuintorEngine()); }
  void TearDown() override { StopQuintorEngine(); }
};

// Zero-based row and column of a member, with the group's row and column counts.
struct Position {
  uint32_t row, rowCount, column, columnCount;
};
// Corners and middle of a 3 x 3 group, and a group of one.
constexpr Position kTopLeft{0, 3, 0, 3};
constexpr Position kMiddle{1, 3, 1, 3};
constexpr Position kBottomRight{2, 3, 2, 3};
constexpr Position kAlone{0, 1, 0, 1};
// Used where the kind treats the left and right outer sides differently below the first row.
constexpr Position kBottomLeft{2, 3, 0, 3};

// Side codes, or the sides a kind keeps, compared as a whole through the defaulted equality.
struct Sides {
  uint32_t top, bottom, left, right;
  bool operator==(const Sides&) const = default;
};

// Lets gtest print both sides of a failed comparison as {T B L R} rather than raw bytes.
std::ostream& operator<<(std::ostream& os, const Sides& s) {
  return os << "{T" << s.top << " B" << s.bottom << " L" << s.left << " R" << s.right << "}";
}

// Keeps the four sides only; row, column and flags are left out of comparisons.
Sides SidesOf(const BorderDisplay& d) { return Sides{d.top, d.bottom, d.left, d.right}; }

// Relies on SetBorderDisplay to fill the record. SideCodesFromPosition checks that it sets the
// sides, position and counts and clears both flags.
BorderDisplay DisplayAt(uint32_t kind, Position p) {
  BorderDisplay d;
  SetBorderDisplay(kind, p.row, p.rowCount, p.column, p.columnCount, &d);
  return d;
}

// The arguments take offset before thickness, but the aggregate is filled in member order kind,
// style, width, thickness, offset, colour, followed by two colours left at kQNNoColor.
BorderBlock Border(uint32_t kind, uint32_t style, int32_t width, int32_t offset, int32_t thickness = 0,
                   Kolor color = kQNBlack) {
  return BorderBlock{kind, style, width, thickness, offset, color, kQNNoColor, kQNNoColor};
}

}  // namespace

// In a 3-row group, row 0 expects top 2 and bottom 4, row 1 top 4 and bottom 3, and row 2 top 3
// and bottom 2. Code 2 is the outer edge, 4 the boundary under the first row and 3 any other inner
// boundary. Columns use 5 for the boundary after the first column. Row 3 of 5 therefore expects
// all 3s.
TEST_F(QNBordersTest, SideCodesFromPosition) {
  struct Case {
    uint32_t kind;
    Position at;
    Sides codes;
  } cases[] = {
      {kBorderBox, kTopLeft, {2, 4, 2, 5}},
      {kBorderBox, kMiddle, {4, 3, 5, 3}},
      {kBorderBox, kBottomRight, {3, 2, 3, 2}},
      {kBorderBox, kAlone, {2, 2, 2, 2}},
      {kBorderBox, {3, 5, 3, 5}, {3, 3, 3, 3}},
      // "Row1box+between": the first row always has the line under it; rows below have outer
      // sides of their own code.
      {kBorderRow1BoxBetween, kTopLeft, {2, 4, 2, 3}},
      {kBorderRow1BoxBetween, kMiddle, {4, 3, 3, 3}},
      {kBorderRow1BoxBetween, kBottomRight, {3, 2, 3, 6}},
      {kBorderRow1BoxBetween, kBottomLeft, {3, 2, 6, 3}},
      {kBorderRow1BoxBetween, kAlone, {2, 4, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " row " << c.at.row << "/" << c.at.rowCount << " column "
                                    << c.at.column << "/" << c.at.columnCount);
    BorderDisplay d;
    // Both flags start at 1, so the checks below show that the call clears them.
    d.plainBoxJoins = d.noTopBottomSpacing = 1;
    // The return value is the top code.
    EXPECT_EQ(SetBorderDisplay(c.kind, c.at.row, c.at.rowCount, c.at.column, c.at.columnCount, &d), c.codes.top);
    EXPECT_EQ(SidesOf(d), c.codes);
    EXPECT_EQ(d.row, c.at.row);
    EXPECT_EQ(d.rowCount, c.at.rowCount);
    EXPECT_EQ(d.column, c.at.column);
    EXPECT_EQ(d.columnCount, c.at.columnCount);
    EXPECT_EQ(d.plainBoxJoins, 0);
    EXPECT_EQ(d.noTopBottomSpacing, 0);
  }
}

// The kind is applied to the codes of the position. For example, Box at the top left starts from
// {2,4,2,5}, keeps only the outer 2s and gives {2,0,2,0}.
TEST_F(QNBordersTest, EveryKindKeepsOrDropsEachSide) {
  struct Case {
    uint32_t kind;
    Position at;
    Sides result;
  } cases[] = {
      {kBorderNone, kAlone, {0, 0, 0, 0}},
      {kBorderLeft, kTopLeft, {0, 0, 2, 0}},
      {kBorderLeft, kMiddle, {0, 0, 0, 0}},
      {kBorderLeft, kAlone, {0, 0, 2, 0}},
      {kBorderRight, kTopLeft, {0, 0, 0, 0}},
      {kBorderRight, kBottomRight, {0, 0, 0, 2}},
      {kBorderLeftRight, kAlone, {0, 0, 2, 2}},
      {kBorderLeftRight, kBottomRight, {0, 0, 0, 2}},
      {kBorderTop, kTopLeft, {2, 0, 0, 0}},
      {kBorderTop, kBottomRight, {0, 0, 0, 0}},
      {kBorderBottom, kTopLeft, {0, 0, 0, 0}},
      {kBorderBottom, kBottomRight, {0, 2, 0, 0}},
      {kBorderTopBottom, kAlone, {2, 2, 0, 0}},
      {kBorderBox, kTopLeft, {2, 0, 2, 0}},
      {kBorderBox, kMiddle, {0, 0, 0, 0}},
      {kBorderBox, kBottomRight, {0, 2, 0, 2}},
      {kBorderBox, kAlone, {2, 2, 2, 2}},
      // "Between": nothing above the first row or left of the first column; the member below
      // or to the right draws the shared line (3), its neighbour keeps only spacing (1).
      {kBorderBetween, kTopLeft, {0, 1, 0, 1}},
      {kBorderBetween, kMiddle, {3, 1, 3, 1}},
      {kBorderBetween, kBottomRight, {3, 0, 3, 0}},
      {kBorderBetween, kAlone, {0, 0, 0, 0}},
      {kBorderBoxBetween, kTopLeft, {2, 1, 2, 1}},
      {kBorderBoxBetween, kMiddle, {3, 1, 3, 1}},
      {kBorderBoxBetween, kBottomRight, {3, 2, 3, 2}},
      {kBorderBoxBetween, kAlone, {2, 2, 2, 2}},
      {kBorderBoxRow1, kTopLeft, {2, 1, 2, 0}},
      {kBorderBoxRow1, kMiddle, {3, 0, 0, 0}},
      {kBorderBoxRow1, {1, 2, 0, 1}, {3, 2, 2, 2}},
      {kBorderBoxRow1, kBottomRight, {0, 2, 0, 2}},
      {kBorderBoxColumn1, kTopLeft, {2, 0, 2, 1}},
      {kBorderBoxColumn1, kMiddle, {0, 0, 3, 0}},
      {kBorderBoxColumn1, {0, 1, 1, 2}, {2, 2, 3, 2}},
      {kBorderBoxColumn1, kBottomRight, {0, 2, 0, 2}},
      {kBorderBoxRow1Column1, kTopLeft, {2, 1, 2, 1}},
      {kBorderBoxRow1Column1, kMiddle, {3, 0, 3, 0}},
      {kBorderBoxRow1Column1, kBottomRight, {0, 2, 0, 2}},
      {kBorderRow1, kTopLeft, {0, 1, 0, 0}},
      {kBorderRow1, kMiddle, {3, 0, 0, 0}},
      {kBorderRow1, kBottomRight, {0, 0, 0, 0}},
      {kBorderRow1, kAlone, {0, 2, 0, 0}},
      {kBorderRow1Columns, kTopLeft, {0, 1, 0, 0}},
      {kBorderRow1Columns, kMiddle, {3, 0, 3, 0}},
      {kBorderRow1Columns, kBottomRight, {0, 0, 3, 0}},
      {kBorderRow1Columns, kAlone, {0, 2, 0, 0}},
      {kBorderRow1BoxBetween, kTopLeft, {2, 1, 2, 1}},
      {kBorderRow1BoxBetween, kMiddle, {3, 1, 3, 1}},
      {kBorderRow1BoxBetween, kBottomRight, {3, 2, 3, 6}},
      {kBorderRow1BoxBetween, kBottomLeft, {3, 2, 6, 1}},
      // A single-row table draws the line under its only row.
      {kBorderRow1BoxBetween, kAlone, {2, 2, 2, 2}},
      // Kinds beyond the table leave the codes as they are.
      {16, kTopLeft, {2, 4, 2, 5}},
      {0xFFFFFFFFu, kMiddle, {4, 3, 5, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " row " << c.at.row << "/" << c.at.rowCount << " column "
                                    << c.at.column << "/" << c.at.columnCount);
    BorderDisplay d = DisplayAt(c.kind, c.at);
    // Changes d in place.
    ModifyBorderDisplayForKind(c.kind, &d);
    EXPECT_EQ(SidesOf(d), c.result);
  }
}

// For every kind from 0 to 16, a side whose code is 0 at the middle position stays 0.
TEST_F(QNBordersTest, SidesWithoutCodeStayEmptyForEveryKind) {
  for (uint32_t kind = 0; kind <= 16; ++kind) {
    SCOPED_TRACE(kind);
    BorderDisplay d = DisplayAt(kind, kMiddle);
    d.top = d.left = 0;
    ModifyBorderDisplayForKind(kind, &d);
    EXPECT_EQ(d.top, 0u);
    EXPECT_EQ(d.left, 0u);
  }
}

// Lengths are in EMU, kEmuPerPoint to a point, and the room comes out in points per side. A double
// line of width pt+1 rounds up to 2 points and counts three times, giving 6.
TEST_F(QNBordersTest, ThicknessOfEachSide) {
  constexpr int32_t pt = kEmuPerPoint;
  struct Case {
    const char* what;
    BorderBlock border;
    Position at;
    bool noTopBottomSpacing;
    BorderSides expected;  // left, top, right, bottom
  } cases[] = {
      {"double of width 0 counts a 1-point line three times",
       Border(kBorderBox, kBorderDouble, 0, 0),
       kAlone,
       false,
       {3, 3, 3, 3}},
      {"double width rounds up to whole points",
       Border(kBorderBox, kBorderDouble, pt + 1, 0),
       kAlone,
       false,
       {6, 6, 6, 6}},
      {"gradient of thickness 0 reserves the offset alone",
       Border(kBorderBox, kBorderGradient, 5 * pt, pt),
       kAlone,
       false,
       {1, 1, 1, 1}},
      {"gradient band is its thickness",
       Border(kBorderBox, kBorderGradient, 5 * pt, 0, 2 * pt),
       kAlone,
       false,
       {2, 2, 2, 2}},
      {"no line colour reserves the offset",
       Border(kBorderBox, kBorderSingle, pt, 2 * pt, 0, kQNNoColor),
       kAlone,
       false,
       {2, 2, 2, 2}},
      {"0.3 offset with a half-point line rounds up to 2",
       Border(kBorderLeft, kBorderSingle, pt / 2, 3810),
       kAlone,
       false,
       {2.0f, 0.3f, 0.3f, 0.3f}},
      {"serrated adds its teeth", Border(kBorderBox, kBorderSerrated, pt, 0, 2 * pt), kAlone, false, {3, 3, 3, 3}},
      {"serrated between members is a single line",
       Border(kBorderBoxBetween, kBorderSerrated, pt, 0, 2 * pt),
       kAlone,
       false,
       {1, 1, 1, 1}},
      {"scallops between members is a single line",
       Border(kBorderRow1, kBorderScallops, pt, 0, 2 * pt),
       kAlone,
       false,
       {0, 0, 0, 1}},
      {"dots and dashes count as their width",
       Border(kBorderBox, kBorderDashes, 2 * pt, 0),
       kAlone,
       false,
       {2, 2, 2, 2}},
      {"inner sides no kind draws cost nothing",
       Border(kBorderBox, kBorderSingle, pt, pt),
       kMiddle,
       false,
       {0, 0, 0, 0}},
      {"between: line above and left, spacing below and right",
       Border(kBorderBetween, kBorderSingle, pt, pt),
       kMiddle,
       false,
       {2, 2, 1, 1}},
      {"kind 14 outer sides below the first row",
       Border(kBorderRow1BoxBetween, kBorderSingle, pt, 0),
       kBottomRight,
       false,
       {1, 1, 1, 1}},
      {"no top and bottom spacing drops the offset there",
       Border(kBorderLeft, kBorderSingle, pt, pt),
       kAlone,
       true,
       {2, 0, 1, 0}},
      {"top and bottom lines are kept without spacing",
       Border(kBorderBox, kBorderSingle, pt, pt),
       kAlone,
       true,
       {2, 2, 2, 2}},
      {"negative width, offset and thickness count as 0",
       Border(kBorderBox, kBorderSerrated, -5, -100, std::numeric_limits<int32_t>::min()),
       kAlone,
       false,
       {1, 1, 1, 1}},
      {"an unknown line style is Single", Border(kBorderBox, 99, 2 * pt, 0, 7 * pt), kAlone, false, {2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BorderDisplay d = DisplayAt(c.border.kind, c.at);
    // The flag is set after SetBorderDisplay, which would otherwise clear it.
    d.noTopBottomSpacing = c.noTopBottomSpacing;
    // Copy kept to check that BorderThickness leaves the record's sides as they were.
    const BorderDisplay before = d;
    const BorderSides s = BorderThickness(&c.border, d);
    EXPECT_FLOAT_EQ(s.left, c.expected.left);
    EXPECT_FLOAT_EQ(s.top, c.expected.top);
    EXPECT_FLOAT_EQ(s.right, c.expected.right);
    EXPECT_FLOAT_EQ(s.bottom, c.expected.bottom);
    EXPECT_EQ(SidesOf(d), SidesOf(before));  // the caller's record is not changed
  }
}

TEST_F(QNBordersTest, ParagraphSidesOfTheSimpleKinds) {
  // A left line in a middle row: top and bottom are inner and cost nothing, the right side
  // keeps the offset as spacing. A right line sits in column 1 of 2: nothing on the left.
  constexpr int32_t pt = kEmuPerPoint;
  const BorderBlock left = Border(kBorderLeft, kBorderSingle, pt, pt);
  const BorderBlock right = Border(kBorderRight, kBorderSingle, pt, pt);
  BorderSides s = BorderThickness(&left, DisplayAt(kBorderLeft, {1, 3, 0, 1}));
  EXPECT_FLOAT_EQ(s.left, 2);
  EXPECT_FLOAT_EQ(s.top, 0);
  EXPECT_FLOAT_EQ(s.right, 1);
  EXPECT_FLOAT_EQ(s.bottom, 0);
  s = BorderThickness(&right, DisplayAt(kBorderRight, {1, 3, 1, 2}));
  EXPECT_FLOAT_EQ(s.left, 0);
  EXPECT_FLOAT_EQ(s.right, 2);
}

// Every style 0 to 7 with the largest, smallest, zero and one-EMU lengths must give finite room
// that is never negative.
TEST_F(QNBordersTest, ExtremeLengthsGiveFiniteRoom) {
  constexpr int32_t big = std::numeric_limits<int32_t>::max();
  constexpr int32_t small = std::numeric_limits<int32_t>::min();
  for (uint32_t style = 0; style <= 7; ++style) {
    for (int32_t v : {big, small, 0, 1}) {
      for (uint32_t kind : {kBorderBox, kBorderBoxBetween, kBorderRow1BoxBetween}) {
        SCOPED_TRACE(testing::Message() << "style " << style << " value " << v << " kind " << kind);
        const BorderBlock b = Border(kind, style, v, v, v);
        for (Position p : {kTopLeft, kMiddle, kBottomRight, kAlone}) {
          const BorderSides s = BorderThickness(&b, DisplayAt(kind, p));
          for (float f : {s.left, s.top, s.right, s.bottom}) {
            EXPECT_TRUE(std::isfinite(f));
            EXPECT_GE(f, 0.0f);
          }
        }
      }
    }
  }
  // A double line as wide as an i32 holds is rounded up to whole points without wrapping.
  const BorderBlock wide = Border(kBorderBox, kBorderDouble, big, 0);
  // INT32_MAX EMU is 2147483647 / 12700, about 169093.98 points. That rounds up to 169094, and a
  // double line counts it three times.
  EXPECT_FLOAT_EQ(BorderThickness(&wide, DisplayAt(kBorderBox, kAlone)).left, 3.0f * 169094);
}

namespace {

// Lines of a bordered paragraph as the layout would ask about them: each paragraph one line.
struct ParaLine {
  // Cps of one line, first inclusive and lim exclusive.
  uint32_t first, lim;
};

// Builds what the layout would pass: the current pane's cp range, the paragraph's range and its
// para props fetched at paraFirst. It then asks for the edges of the given line and checks that
// the return value is d.top.
BorderDisplay EdgesOfLine(QuintorDoc* doc, ParaLine line, uint32_t paraFirst, uint32_t paraLim) {
  Pane* pane = CurrentPane(doc);
  DocRange paneRange;
  GetPaneRange(doc, pane, &paneRange);
  DocRange para{doc, paraFirst, paraLim};
  Props props = MakeProps(kParaPropsKind);
  FetchParaProps(doc, pane, paraFirst, nullptr, &props);
  BorderDisplay d;
  const uint32_t top = GetParagraphBorderEdges(doc, pane, &para, &props.para, line.first, line.lim, paneRange.cpFirst,
                                               paneRange.cpLim, &d);
  EXPECT_EQ(top, d.top);
  return d;
}

// A single 1-point border with no offset. The right indent is a way to make two paragraphs' props
// differ.
void SetBorder(QuintorDoc* doc, uint32_t cp, uint32_t kind, int32_t rightIndent = 0) {
  ASSERT_TRUE(qntest::SetParaProps(doc, cp, [&](ParaProps& p) {
    p.border = Border(kind, kBorderSingle, kEmuPerPoint, 0);
    p.rightIndent = rightIndent;
  }));
}

}  // namespace

// Paragraphs are B..B+4, B+4..B+8, B+8..B+14 and B+14..B+19.
TEST_F(QNBordersTest, ConsecutiveParagraphsFormOneBox) {
  // one\n two\n three\n four\n — the fourth has another right indent.
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("one\ntwo\nthree\nfour\n"));
  ASSERT_TRUE(doc);
  const uint32_t b = kBodyStart;
  const ParaLine paras[4] = {{b, b + 4}, {b + 4, b + 8}, {b + 8, b + 14}, {b + 14, b + 19}};
  for (int i = 0; i < 3; ++i) SetBorder(doc.get(), paras[i].first, kBorderBox);
  // The fourth paragraph's larger right indent keeps it out of the group of the first three.
  SetBorder(doc.get(), paras[3].first, kBorderBox, kEmuPerInch);

  // The rows encode neighbours only. Row is 1 when the group goes on before the line, and rowCount
  // adds 1 for a member after it. So the middle paragraph is row 1 of 3 and the last is row 1 of
  // 2, whatever the group's size.
  struct Expect {
    uint32_t row, rowCount;
    Sides box;
  } expected[4] = {
      {0, 2, {2, 0, 2, 2}},  // starts the box: top line
      {1, 3, {0, 0, 2, 2}},  // in the middle: left and right only
      {1, 2, {0, 2, 2, 2}},  // ends the box: bottom line
      {0, 1, {2, 2, 2, 2}},  // a box of its own
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    BorderDisplay d = EdgesOfLine(doc.get(), paras[i], paras[i].first, paras[i].lim);
    EXPECT_EQ(d.row, expected[i].row);
    EXPECT_EQ(d.rowCount, expected[i].rowCount);
    // With the position fixed, the Box kind turns it into the sides drawn.
    ModifyBorderDisplayForKind(kBorderBox, &d);
    EXPECT_EQ(SidesOf(d), expected[i].box);
  }

  // A line inside the first paragraph that is not its first: never starts the group.
  BorderDisplay d = EdgesOfLine(doc.get(), {paras[0].first + 2, paras[0].lim}, paras[0].first, paras[0].lim);
  // The line starts at B+2, past its paragraph's first cp, so it counts as having a member before
  // it.
  EXPECT_EQ(d.row, 1u);
  // A line that does not reach its paragraph's end never ends the group.
  d = EdgesOfLine(doc.get(), {paras[3].first, paras[3].first + 2}, paras[3].first, paras[3].lim);
  // This paragraph stands alone, yet a line ending at B+16 short of B+19 still counts a member
  // after it: row 0 of 2.
  EXPECT_EQ(d.row, 0u);
  EXPECT_EQ(d.rowCount, 2u);
}

// Each kind gets the same two paragraphs. The expected positions show that side-only kinds report
// a fixed middle place, while Top, Bottom and the box kinds show where each paragraph sits in the
// pair.
TEST_F(QNBordersTest, ParagraphPositionForEachKind) {
  // Two paragraphs of one group; the row and column each kind hands on decide the sides.
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("one\ntwo\n"));
  ASSERT_TRUE(doc);
  const uint32_t b = kBodyStart;
  const ParaLine first{b, b + 4}, second{b + 4, b + 8};
  struct Case {
    uint32_t kind;
    Position firstAt, secondAt;
    uint8_t secondPlainJoins;
  } cases[] = {
      {kBorderLeft, {1, 3, 0, 1}, {1, 3, 0, 1}, 0},        {kBorderLeftRight, {1, 3, 0, 1}, {1, 3, 0, 1}, 0},
      {kBorderRight, {1, 3, 1, 2}, {1, 3, 1, 2}, 0},       {kBorderTop, {0, 2, 1, 3}, {1, 3, 1, 3}, 0},
      {kBorderBottom, {1, 3, 1, 3}, {2, 3, 1, 3}, 0},      {kBorderTopBottom, {0, 2, 1, 3}, {1, 2, 1, 3}, 0},
      {kBorderBox, {0, 2, 0, 1}, {1, 2, 0, 1}, 0},         {kBorderBetween, {0, 1, 0, 1}, {1, 2, 0, 1}, 0},
      {kBorderBoxBetween, {0, 2, 0, 1}, {1, 2, 0, 1}, 0},  {kBorderBoxRow1, {0, 1, 0, 1}, {0, 1, 0, 1}, 0},
      {kBorderRow1Columns, {0, 1, 0, 1}, {0, 1, 0, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    SetBorder(doc.get(), first.first, c.kind);
    SetBorder(doc.get(), second.first, c.kind);
    int i = 0;
    for (auto [line, at] : {std::pair{first, c.firstAt}, std::pair{second, c.secondAt}}) {
      SCOPED_TRACE(i++);
      const BorderDisplay d = EdgesOfLine(doc.get(), line, line.first, line.lim);
      EXPECT_EQ(d.row, at.row);
      EXPECT_EQ(d.rowCount, at.rowCount);
      EXPECT_EQ(d.column, at.column);
      EXPECT_EQ(d.columnCount, at.columnCount);
      // For Between, the edges leave the left and right sides at 0.
      if (c.kind == kBorderBetween) {
        EXPECT_EQ(d.left, 0u);
        EXPECT_EQ(d.right, 0u);
      }
    }
  }
  // "Box+between": the lines after a paragraph's first join as for a plain box.
  SetBorder(doc.get(), first.first, kBorderBoxBetween);
  SetBorder(doc.get(), second.first, kBorderBoxBetween);
  // A line starting after its paragraph's first cp joins as a plain box. The paragraph's first
  // line does not.
  EXPECT_EQ(EdgesOfLine(doc.get(), {second.first + 1, second.lim}, second.first, second.lim).plainBoxJoins, 1);
  EXPECT_EQ(EdgesOfLine(doc.get(), second, second.first, second.lim).plainBoxJoins, 0);
}

// A cell's end closes a group even when the next cell's paragraph has the same border.
TEST_F(QNBordersTest, TableCellsBoundParagraphGroups) {
  // Cell 0 holds two paragraphs, cell 1 one; all three have the same box.
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("{table{row a\nb|c}}after\n"));
  ASSERT_TRUE(doc);
  const uint32_t t = kBodyStart;  // table beg kink; row beg kink at t + 1
  const ParaLine a{t, t + 4}, bPara{t + 4, t + 6}, c{t + 6, t + 8};
  for (ParaLine p : {a, bPara, c}) SetBorder(doc.get(), p.first, kBorderBox);

  // Paragraph a starts its cell with b after it: row 0 of 2.
  BorderDisplay d = EdgesOfLine(doc.get(), a, a.first, a.lim);
  EXPECT_EQ(d.row, 0u);
  EXPECT_EQ(d.rowCount, 2u);  // starts the cell, continues in it
  d = EdgesOfLine(doc.get(), bPara, bPara.first, bPara.lim);
  EXPECT_EQ(d.row, 1u);
  EXPECT_EQ(d.rowCount, 2u);  // ends the cell even though the next cell has the same box
  d = EdgesOfLine(doc.get(), c, c.first, c.lim);
  EXPECT_EQ(d.row, 0u);
  EXPECT_EQ(d.rowCount, 1u);  // begins its cell
}

// "x\n" is B..B+2, the table's text fills B+2..B+7, then "after\n" is B+7..B+13 and "more\n"
// B+13..B+18.
TEST_F(QNBordersTest, ParagraphAfterATableStartsAGroup) {
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("x\n{table{row a}}after\nmore\n"));
  ASSERT_TRUE(doc);
  const uint32_t b = kBodyStart;
  const ParaLine x{b, b + 2}, after{b + 7, b + 13}, more{b + 13, b + 18};
  for (ParaLine p : {x, after, more}) SetBorder(doc.get(), p.first, kBorderBox);
  BorderDisplay d = EdgesOfLine(doc.get(), x, x.first, x.lim);
  EXPECT_EQ(d.rowCount, 1u);  // the table follows: ends
  d = EdgesOfLine(doc.get(), after, after.first, after.lim);
  EXPECT_EQ(d.row, 0u);  // the table precedes: starts
  EXPECT_EQ(d.rowCount, 2u);
}

TEST_F(QNBordersTest, GroupAtTheVeryStartOfTheText) {
  // A paragraph at cp 0 has nothing before it: asking for the cp before it never wraps round.
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("one\n"));
  ASSERT_TRUE(doc);
  // The text before kBodyStart gets the same box, so a neighbour would be found if the search
  // stepped before cp 0.
  SetBorder(doc.get(), 0, kBorderBox);
  SetBorder(doc.get(), kBodyStart, kBorderBox);
  Pane* pane = CurrentPane(doc.get());
  Props props = MakeProps(kParaPropsKind);
  FetchParaProps(doc.get(), pane, kBodyStart, nullptr, &props);
  // The paragraph range starts at 0 and so includes everything before kBodyStart.
  const DocRange para{doc.get(), 0, kBodyStart + 4};  // the chapter head shown as part of the paragraph
  BorderDisplay d;
  GetParagraphBorderEdges(doc.get(), pane, &para, &props.para, 0, para.cpLim, 0, doc->cpEndMain, &d);
  EXPECT_EQ(d.row, 0u);
  // Damaged arguments fall back to a group of one.
  EXPECT_EQ(GetParagraphBorderEdges(doc.get(), pane, nullptr, &props.para, 0, 1, 0, 1, &d), 2u);
  EXPECT_EQ(d.rowCount, 1u);
}
