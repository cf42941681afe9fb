#pragma once

// Borders of paragraphs, pictures and table cells: which side of one member of a border group
// gets a line, only spacing or nothing, and how much room (in points) each side takes.
//
// One `BorderBlock` describes a whole group (a run of paragraphs, a picture, every cell of a
// table); where a member stands in its group is given as a row and column position.

#include "QNProps.h"
#include "QNTypes.h"

#include <cstdint>

struct Knot;

enum BorderKind : uint32_t {
  kBorderNone = 0,
  kBorderLeft = 1,
  kBorderRight = 2,
  kBorderLeftRight = 3,
  kBorderTop = 4,
  kBorderBottom = 5,
  kBorderTopBottom = 6,
  kBorderBox = 7,
  kBorderBetween = 8,
  kBorderBoxBetween = 9,
  kBorderBoxRow1 = 10,
  kBorderBoxColumn1 = 11,
  kBorderBoxRow1Column1 = 12,
  kBorderRow1 = 13,
  kBorderRow1BoxBetween = 14,
  kBorderRow1Columns = 15,
};

enum BorderLineStyle : uint32_t {
  kBorderSingle = 0,
  kBorderDouble = 1,
  kBorderDots = 2,
  kBorderDashes = 3,
  kBorderSerrated = 4,
  kBorderScallops = 5,
  kBorderGradient = 6,
};

// Side codes. As made from a position: where the side lies. After the kind has been applied:
// what the side gets (0 nothing, 1 spacing only, 2 or 6 an outer line, 3 a line between members).
enum BorderSideCode : uint32_t {
  kSideNone = 0,
  kSideSpacing = 1,
  kSideOuter = 2,
  kSideInner = 3,
  kSideBelowRow1 = 4,
  kSideRightOfColumn1 = 5,
  kSideRow1BoxOuter = 6,  // outer left or right side of a row below the first, kind 14 only
};

// The four sides of one member and the position they were made from.
struct BorderDisplay {
  uint32_t top;
  uint32_t bottom;
  uint32_t left;
  uint32_t right;
  uint32_t row;
  uint32_t rowCount;
  uint32_t column;
  uint32_t columnCount;
  // Lines of a "Box+between" paragraph other than its first: double lines join as for "Box".
  uint8_t plainBoxJoins;
  // Set by line drawing on its own copy: top and bottom sides without a line cost nothing.
  uint8_t noTopBottomSpacing;
};

// Room taken by a border on each side, in points.
struct BorderSides {
  float left;
  float top;
  float right;
  float bottom;
};

// Fills the side codes for a position in a group; returns the top code.
uint32_t SetBorderDisplay(uint32_t kind, uint32_t row, uint32_t rowCount, uint32_t column, uint32_t columnCount,
                          BorderDisplay* display);
// Rewrites the side codes into what each side gets under a border kind. A side whose code is 0
// stays 0; kinds above 15 leave the codes alone.
void ModifyBorderDisplayForKind(uint32_t kind, BorderDisplay* display);
// The room each side of a member takes. Negative widths, offsets and thicknesses count as 0 and
// an unknown line style as Single.
BorderSides BorderThickness(const BorderBlock* border, BorderDisplay display);
// The border a picture knot's props give it: a border record's, or the border of a frame record;
// none (kind 0) for other props or none.
BorderBlock PictureKnotBorder(QuintorDoc* doc, const Knot& knot);

// For one line of a bordered paragraph: whether the line starts and ends its paragraph's
// border group, expressed as a position in display; returns the top code. para holds the
// paragraph's first and limit cps, props its para props; [cpLine, cpLineLim) is the line and
// [cpPaneFirst, cpPaneLim) the pane range it was laid out in.
uint32_t GetParagraphBorderEdges(QuintorDoc* doc, Pane* pane, const DocRange* para, const ParaProps* props,
                                 uint32_t cpLine, uint32_t cpLineLim, uint32_t cpPaneFirst, uint32_t cpPaneLim,
                                 BorderDisplay* display);
