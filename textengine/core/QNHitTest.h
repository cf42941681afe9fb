#pragma once

// Hit tests of a pane: a point in the view to a cp, and a cp back to x positions and the
// rectangle of its line. Results travel in a CpLocator.

#include "QNCpLocator.h"
#include "QNTypes.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>

class KXArrayCP;
struct FormattedLine;

// Location kinds set by LocatePointInDoc.
enum LocationKind : uint32_t {
  kLocationOutside = 0,
  kLocationOnLine = 1,
  kLocationLeftOfLine = 3,
  kLocationRightOfLine = 4,
  kLocationAboveInset = 5,
  kLocationBelowLines = 6,
  kLocationInGap = 10,
};
// Flags of LocatePointInDoc.
constexpr uint32_t kLocateOffLines = 1;   // accept points off the lines
constexpr uint32_t kLocateResolveCp = 4;  // resolve the cp (else the found line's first cp)

bool LocatePointInDoc(CpLocator* locator, uint32_t flags, const QPointF& point);
uint32_t CpFromLineX(CpLocator* locator, KXArrayCP* lineTable, bool strict, float x, float y);
void LocateCpInLine(CpLocator* locator, FormattedLine* line, float x);
float XAndWidthForCp(CpLocator* locator, uint32_t cpEnd, QRectF* rect);
float XAndWidthForCpOnLine(FormattedLine* line, uint32_t cp, uint32_t cpEnd, float* width, float xOffset);
// Whether the locator's line is in view; with scroll it is brought into view, and within a line
// taller than the view, the part that holds the cp.
bool IsLocationVisible(CpLocator* locator, QRectF* lineRect, bool scroll);
// As IsLocationVisible, but a line taller than the view counts as in view wherever it holds the
// cp: for a caller that only needs the line, and shows the cp itself later.
bool IsLocationLineVisible(CpLocator* locator, QRectF* lineRect, bool scroll);
bool GetRectContainingCp(CpLocator* locator, bool clipToView, QRectF* rect);
