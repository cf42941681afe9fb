// Border side codes, the room a border takes, and the grouping of bordered paragraphs.

#include "QNBorders.h"

#include "QNKnot.h"
#include "QNTables.h"
#include "QuintorDoc.h"

#include <algorithm>
#include <cmath>

namespace {

// Only the outer code survives; every other side code, such as inner, below-row-1 or spacing,
// becomes none, so single-side kinds draw just the group's outer edge.
inline uint32_t BdrKeepOuter(uint32_t code) { return code == kSideOuter ? kSideOuter : kSideNone; }

// Two paragraphs share one bordered group only when both indents match and their whole border
// blocks compare equal, so a change in width or colour alone starts a new group.
bool BdrSameGroup(const ParaProps& a, const ParaProps& b) {
  return a.leftIndent == b.leftIndent && a.rightIndent == b.rightIndent && a.border == b.border;
}

}  // namespace

// Codes each side from where the line or cell sits in a grid of rowCount by columnCount, and
// returns the top code. For example, row 0 of 1 and column 0 of 1 gives outer on all four sides.
uint32_t SetBorderDisplay(uint32_t kind, uint32_t row, uint32_t rowCount, uint32_t column, uint32_t columnCount,
                          BorderDisplay* display) {
  BorderDisplay& d = *display;
  const bool lastRow = row + 1 == rowCount;
  const bool lastColumn = column + 1 == columnCount;
  d.top = row == 0 ? kSideOuter : row == 1 ? kSideBelowRow1 : kSideInner;
  if (kind == kBorderRow1BoxBetween) {
    // Under Row1BoxBetween, row 0 gets a below-row-1 bottom even when it is the only row.
    // ModifyBorderDisplayForKind later turns it back into outer when rowCount is 1.
    d.bottom = row == 0 ? kSideBelowRow1 : lastRow ? kSideOuter : kSideInner;
    if (column == 0)
      d.left = row == 0 ? kSideOuter : kSideRow1BoxOuter;
    else
      d.left = kSideInner;
    if (lastColumn)
      d.right = row == 0 ? kSideOuter : kSideRow1BoxOuter;
    else
      d.right = kSideInner;
  } else {
    // The last row is tested first, so a single row gets an outer bottom rather than below-row-1.
    d.bottom = lastRow ? kSideOuter : row == 0 ? kSideBelowRow1 : kSideInner;
    // Column 0's right side and column 1's left side both get the right-of-column-1 code, so both
    // sides of that line are known to be the same boundary.
    d.left = column == 0 ? kSideOuter : column == 1 ? kSideRightOfColumn1 : kSideInner;
    d.right = lastColumn ? kSideOuter : column == 0 ? kSideRightOfColumn1 : kSideInner;
  }
  d.row = row;
  d.rowCount = rowCount;
  d.column = column;
  d.columnCount = columnCount;
  // Both flags are cleared here, so a caller that needs plainBoxJoins must set it after this call.
  d.plainBoxJoins = 0;
  d.noTopBottomSpacing = 0;
  return d.top;
}

// Reduces the position codes to the sides the border kind draws, turning each side into outer,
// inner, spacing or none.
void ModifyBorderDisplayForKind(uint32_t kind, BorderDisplay* display) {
  BorderDisplay& d = *display;
  // The original codes are kept because several cases read one side after another side has already
  // been rewritten.
  const uint32_t t = d.top, b = d.bottom, l = d.left, r = d.right;
  switch (kind) {
    case kBorderNone:
      d.top = d.bottom = d.left = d.right = kSideNone;
      break;
    case kBorderLeft:
      d.left = BdrKeepOuter(l);
      d.top = d.bottom = d.right = kSideNone;
      break;
    case kBorderRight:
      d.right = BdrKeepOuter(r);
      d.top = d.bottom = d.left = kSideNone;
      break;
    case kBorderLeftRight:
      d.left = BdrKeepOuter(l);
      d.right = BdrKeepOuter(r);
      d.top = d.bottom = kSideNone;
      break;
    case kBorderTop:
      d.top = BdrKeepOuter(t);
      d.bottom = d.left = d.right = kSideNone;
      break;
    case kBorderBottom:
      d.bottom = BdrKeepOuter(b);
      d.top = d.left = d.right = kSideNone;
      break;
    case kBorderTopBottom:
      d.top = BdrKeepOuter(t);
      d.bottom = BdrKeepOuter(b);
      d.left = d.right = kSideNone;
      break;
    case kBorderBox:
      d.top = BdrKeepOuter(t);
      d.bottom = BdrKeepOuter(b);
      d.left = BdrKeepOuter(l);
      d.right = BdrKeepOuter(r);
      break;
    case kBorderBetween:
      d.top = t == kSideInner || t == kSideBelowRow1 ? kSideInner : kSideNone;
      // On an inner boundary the top and left sides get inner, while the bottom and right sides
      // get the spacing code instead. Each shared edge therefore has one code of each kind.
      d.bottom = b == kSideInner || b == kSideBelowRow1 ? kSideSpacing : kSideNone;
      d.left = l == kSideInner || l == kSideRightOfColumn1 ? kSideInner : kSideNone;
      d.right = r == kSideInner || r == kSideRightOfColumn1 ? kSideSpacing : kSideNone;
      break;
    case kBorderBoxBetween:
    case kBorderRow1BoxBetween:
      if (t == kSideBelowRow1) d.top = kSideInner;
      if (b == kSideInner || b == kSideBelowRow1)
        d.bottom = kind == kBorderRow1BoxBetween && d.rowCount == 1 ? kSideOuter : kSideSpacing;
      else if (b != kSideOuter)
        d.bottom = kSideNone;
      if (l == kSideRightOfColumn1) d.left = kSideInner;
      if (r == kSideInner || r == kSideRightOfColumn1)
        d.right = kSideSpacing;
      else if (r != kSideOuter && r != kSideRow1BoxOuter)
        d.right = kSideNone;
      break;
    case kBorderBoxRow1:
      if (t == kSideBelowRow1)
        d.top = d.row + 1 == d.rowCount || b != kSideOuter ? kSideInner : kSideNone;
      else
        d.top = BdrKeepOuter(t);
      d.bottom = b == kSideOuter ? kSideOuter : b == kSideBelowRow1 ? kSideSpacing : kSideNone;
      d.left = BdrKeepOuter(l);
      d.right = BdrKeepOuter(r);
      break;
    case kBorderBoxColumn1:
      d.top = BdrKeepOuter(t);
      d.bottom = BdrKeepOuter(b);
      if (l == kSideRightOfColumn1)
        d.left = d.column + 1 == d.columnCount || r != kSideOuter ? kSideInner : kSideNone;
      else
        d.left = BdrKeepOuter(l);
      d.right = r == kSideOuter ? kSideOuter : r == kSideRightOfColumn1 ? kSideSpacing : kSideNone;
      break;
    case kBorderBoxRow1Column1:
      d.top = t == kSideOuter ? kSideOuter : t == kSideBelowRow1 ? kSideInner : kSideNone;
      d.bottom = b == kSideOuter ? kSideOuter : b == kSideBelowRow1 ? kSideSpacing : kSideNone;
      d.left = l == kSideOuter ? kSideOuter : l == kSideRightOfColumn1 ? kSideInner : kSideNone;
      d.right = r == kSideOuter ? kSideOuter : r == kSideRightOfColumn1 ? kSideSpacing : kSideNone;
      break;
    case kBorderRow1:
    case kBorderRow1Columns:
      d.top = t == kSideBelowRow1 ? kSideInner : kSideNone;
      if (t == kSideOuter && b == kSideOuter)
        d.bottom = b;
      else
        d.bottom = b == kSideBelowRow1 ? kSideSpacing : kSideNone;
      d.left = kind == kBorderRow1Columns && (l == kSideInner || l == kSideRightOfColumn1) ? kSideInner : kSideNone;
      d.right = kSideNone;
      break;
    // An unknown kind leaves the display exactly as it was given.
    default:
      return;
  }
  // A side that started as none stays none, whatever the kind's case assigned.
  if (t == kSideNone) d.top = kSideNone;
  if (b == kSideNone) d.bottom = kSideNone;
  if (l == kSideNone) d.left = kSideNone;
  if (r == kSideNone) d.right = kSideNone;
}

// Returns the room each side takes, in points: the full line room on drawn outer-like sides, the
// offset alone on spacing sides, and 0 where nothing is drawn.
BorderSides BorderThickness(const BorderBlock* border, BorderDisplay display) {
  if (!border) return BorderSides{0, 0, 0, 0};
  // Styles beyond Gradient are treated as Single. Kinds numbered at or after Between cannot use
  // Serrated or Scallops, so those fall back to Single as well.
  uint32_t style = border->lineStyle > kBorderGradient ? kBorderSingle : border->lineStyle;
  if (border->kind >= kBorderBetween && (style == kBorderSerrated || style == kBorderScallops)) style = kBorderSingle;

  // Lengths in 64 bits: rounding a width near the i32 limit up to whole points must not wrap.
  int64_t width = std::max<int64_t>(border->width, 0);
  // A Double line's width is rounded up to whole points. Any other style gets at least half a
  // point.
  if (style == kBorderDouble)
    width = (width + kEmuPerPoint - 1) / kEmuPerPoint * kEmuPerPoint;
  else
    width = std::max<int64_t>(width, kEmuPerPoint / 2);
  const float offset = static_cast<float>(std::max<int32_t>(border->offset, 0)) / kEmuPerPoint;
  const float thickness = static_cast<float>(std::max<int32_t>(border->thickness, 0)) / kEmuPerPoint;

  float full = offset;
  // A line that is not a colour adds no room, so every drawn side takes just the offset.
  if (KolorIsColor(border->color)) {
    const float line = std::max(static_cast<float>(static_cast<double>(width) / kEmuPerPoint), 1.0f);
    float extra;
    switch (style) {
      case kBorderDouble:
        extra = 3 * line;
        break;
      case kBorderSerrated:
      case kBorderScallops:
        extra = line + thickness;
        break;
      case kBorderGradient:
        extra = thickness;
        break;
      default:
        extra = line;
        break;
    }
    full = offset + extra;
    // The ceiling applies only when the line adds room. A gradient with zero thickness leaves full
    // at the bare, possibly fractional, offset.
    if (full > offset) full = std::ceil(full);
  }

  // The unmodified codes are kept because the side lambda needs both the position code and the
  // code after the kind is applied.
  BorderDisplay given = display;
  ModifyBorderDisplayForKind(border->kind, &display);
  auto side = [&](uint32_t code, uint32_t modified, bool vertical, bool noSpacing) -> float {
    if (code == kSideNone) return 0;
    // An inner boundary that the kind drops takes no room at all. Below-row-1 counts as inner only
    // for top and bottom, and right-of-column-1 only for left and right.
    const bool inner = code == kSideInner || code == (vertical ? kSideBelowRow1 : kSideRightOfColumn1);
    if (modified == kSideNone && inner) return 0;
    if (modified >= kSideOuter) return full;
    return noSpacing ? 0 : offset;
  };
  // Skipping the spacing affects only top and bottom; left and right always keep the offset.
  const bool noSpacing = given.noTopBottomSpacing != 0;
  return BorderSides{side(given.left, display.left, false, false), side(given.top, display.top, true, noSpacing),
                     side(given.right, display.right, false, false),
                     side(given.bottom, display.bottom, true, noSpacing)};
}

// Decides whether this line starts or ends its bordered group, then maps the kind to a position in
// a small made-up grid. SetBorderDisplay turns that position into side codes, and the function
// returns the top code.
uint32_t GetParagraphBorderEdges(QuintorDoc* doc, Pane* pane, const DocRange* para, const ParaProps* props,
                                 uint32_t cpLine, uint32_t cpLineLim, uint32_t cpPaneFirst, uint32_t cpPaneLim,
                                 BorderDisplay* display) {
  const uint32_t kind = props ? props->border.kind : kBorderNone;
  // With a null doc, paragraph or props, the line is treated as the single cell of a 1 by 1 grid,
  // so every side is outer.
  if (!doc || !para || !props) return SetBorderDisplay(kind, 0, 1, 0, 1, display);
  const uint32_t paraFirst = para->cpFirst;
  const uint32_t paraLim = para->cpLim;

  const uint32_t firstVisible = FirstVisibleCpInPara(doc, pane, paraFirst);
  // True when the line begins no later than the paragraph's first visible cp, meaning it holds the
  // paragraph's first visible text.
  const bool firstLine = firstVisible >= cpLine;
  const bool inTable = CpIsWithinKnot(doc, cpLine, kKnotTable, nullptr);

  // The cell that holds the line: the one whose closing kink is the first at or after cpLine.
  KnotInfo table, row;
  DocRange cell{};
  bool haveCell = false;
  if (inTable && FetchTable(doc, cpLine, &table, &row, nullptr))
    haveCell = IndexAndRangeForCell(&table, &row, cpLine, -1, &cell) >= 0;

  // Whether the paragraph found at cp is a neighbour in the same group.
  auto sameGroupAt = [&](uint32_t cp, bool before) {
    DocRange other;
    Props otherProps = MakeProps(kParaPropsKind);
    FetchParaProps(doc, pane, cp, &other, &otherProps);
    // The lookup must land strictly before this paragraph, or at or after its end. Landing inside
    // the paragraph itself does not count as a neighbour.
    const bool neighbour = before ? other.cpFirst < paraFirst : other.cpFirst >= paraLim;
    return neighbour && otherProps.kind == kParaPropsKind && BdrSameGroup(otherProps.para, *props);
  };

  bool starts;
  if (!firstLine) {
    starts = false;
  } else if (inTable && paraFirst <= VisibleCpCore(doc, pane, cpPaneFirst, true, true)) {
    starts = true;
  } else if (paraFirst == 0) {
    starts = true;  // nothing precedes the first cp
  } else {
    const uint32_t prev = VisibleCpCore(doc, pane, paraFirst - 1, false, true);
    // A paragraph that opens its cell, or follows table text while lying outside any table, always
    // starts a new group.
    if (inTable && haveCell && paraFirst <= cell.cpFirst)
      starts = true;
    else if (!inTable && CpIsWithinKnot(doc, prev, kKnotTable, nullptr))
      starts = true;
    else
      starts = !sameGroupAt(prev, true);
  }

  const bool reachesEnd = paraLim <= cpLineLim;
  // Outside tables this initial value is replaced whenever the line reaches the paragraph end. A
  // pane ending within the line therefore forces an end only in tables.
  bool ends = reachesEnd && cpPaneLim <= cpLineLim;
  if (reachesEnd && !(inTable && cpPaneLim <= cpLineLim)) {
    if (inTable && haveCell && cell.cpLim <= paraLim)
      ends = true;
    else if (!inTable && CpIsWithinKnot(doc, paraLim, kKnotTable, nullptr))
      ends = true;
    else
      ends = !sameGroupAt(VisibleCpCore(doc, pane, paraLim, true, true), false);
  }

  // Box example: starting and ending gives row 0 of 1, so top and bottom are outer. Starting only
  // gives row 0 of 2, so the bottom is below-row-1. Neither gives row 1 of 3, so top is
  // below-row-1 and bottom is inner.
  uint32_t r = 0, rc = 1, c = 0, cc = 1;
  uint8_t plainBoxJoins = 0;
  switch (kind) {
    case kBorderLeft:
    case kBorderLeftRight:
      r = 1, rc = 3;
      break;
    case kBorderRight:
      // Column 1 of 2 gives an outer right side and a right-of-column-1 left side.
      r = 1, rc = 3, c = 1, cc = 2;
      break;
    case kBorderTop:
      r = starts ? 0 : 1, rc = starts ? 2 : 3, c = 1, cc = 3;
      break;
    case kBorderBottom:
      r = ends ? 2 : 1, rc = 3, c = 1, cc = 3;
      break;
    case kBorderTopBottom:
      r = starts ? 0 : 1;
      rc = r + (ends ? 1 : 2);
      c = 1, cc = 3;
      break;
    case kBorderBox:
      r = starts ? 0 : 1;
      rc = r + (ends ? 1 : 2);
      break;
    case kBorderBetween:
      // Only the first line of a paragraph that continues a group gets row 1, so its top marks the
      // boundary with the paragraph above. Because rc is r+1, the bottom is always outer.
      r = firstLine && !starts ? 1 : 0;
      rc = r + 1;
      break;
    case kBorderBoxBetween:
      r = starts ? 0 : 1;
      rc = r + (ends ? 1 : 2);
      // Since a line that is not the first can never start a group, this is set exactly on lines
      // after the paragraph's first line.
      plainBoxJoins = !starts && !firstLine;
      break;
    // Kinds not listed here, such as the Row1 kinds, keep the 1 by 1 cell.
    default:
      break;
  }
  SetBorderDisplay(kind, r, rc, c, cc, display);
  display->plainBoxJoins = plainBoxJoins;
  if (kind == kBorderBetween) display->left = display->right = kSideNone;
  return display->top;
}

// The border comes from the knot's props: either a border block directly, or the border of a
// frame. Any other props kind, a missing doc, no props, or an unresolved pointer gives a default
// BorderBlock.
BorderBlock PictureKnotBorder(QuintorDoc* doc, const Knot& knot) {
  if (!doc || knot.props == kQNNone) return BorderBlock{};
  const Props* p = PropsPtr(doc, knot.props);
  if (!p) return BorderBlock{};
  if (p->kind == kBorderPropsKind) return p->border;
  if (p->kind == kFramePropsKind) return p->frame.border;
  return BorderBlock{};
}
