#pragma once

// Painting a border around one paragraph line, picture or table cell: the back colour and the
// lines in the block's style (Single, Dots, Dashes, Double with joined corners, Serrated,
// Scallops, Gradient), on the current painter, in view units with y growing downward.

#include "QNBorders.h"
#include "QNProps.h"
#include "QNTypes.h"

#include "Kolor.h"

#include <QRectF>

#include <cstdint>

struct BorderPaintParams {
  uint32_t style;
  float width;      // points
  float thickness;  // points
  float offset;     // points
  Kolor lineColour;
  Kolor innerColour;
  Kolor backColour;
  uint32_t doubleJoin;  // join class of a Double border, 0 when not computed
  uint8_t leftIsKind14Side;
  uint8_t rightIsKind14Side;
  uint8_t kind14;
};

// Line mask bits.
enum BorderMaskBit : uint32_t {
  kMaskLeft = 0x1,
  kMaskRight = 0x2,
  kMaskTop = 0x4,
  kMaskBottom = 0x8,
  kMaskTopBetween = 0x10,
  kMaskLeftBetween = 0x20,
  kMaskTopAfterRow1 = 0x40,
  kMaskLeftOuter = 0x100,
  kMaskRightOuter = 0x200,
  kMaskTopOuter = 0x400,
  kMaskBottomOuter = 0x800,
};

// The join class (0 to 37) of a Double border at the display's position under a join kind.
uint32_t DoubleJoinClass(uint32_t joinKind, const BorderDisplay& display);

void DrawBorder(QuintorDoc* doc, const BorderBlock* border, bool paragraphMode, BorderDisplay display, QRectF rect);
void DrawBorderCore(const BorderPaintParams* params, uint32_t lineMask, uint32_t spacingMask, QRectF rect);
