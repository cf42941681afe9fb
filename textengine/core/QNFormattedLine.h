#pragma once

// The record of one laid-out line: line formatting fills it from a cp and a width, drawing and
// hit testing read it. Table rows are laid out as one such line each.

#include "QNBorders.h"
#include "QNTypes.h"

#include "KXArray.h"
#include "Kolor.h"

#include <cstdint>
#include <memory>

class KXArrayCP;

// Format flags of a line.
enum FormatFlag : uint32_t {
  kFormatDrawing = 0x1,
  kFormatKeepRuns = 0x2,
  kFormatPlain = 0x4,
  kFormatDraft = 0x8,
  kFormatNoLineMultiple = 0x10,
  kFormatNoSelection = 0x20,
  kFormatTableCell = 0x40,
};

// Line kinds.
enum LineKind : uint32_t {
  kLineText = 0,
  kLineDivider = 2,
  kLineTableRow = 3,
};

// One object that begins on a line: its cp and its line object class.
struct LineObject {
  uint32_t cp;
  uint32_t objectClass;
};
constexpr int kMaxLineObjects = 25;

struct FormattedLine {
  QuintorDoc* doc = nullptr;
  Pane* pane = nullptr;
  KXArrayCP* listNumberCache = nullptr;  // the document's, not owned
  uint32_t flags = 0;
  uint32_t unitCount = 0;
  uint32_t cpFirst = 0;
  uint32_t cpLim = 0;
  uint32_t paneFirst = 0;  // pane range the line was laid out in
  uint32_t paneLim = 0;
  uint32_t scanFirst = 0;
  uint32_t scanLim = 0;
  uint32_t rowFirst = 0;  // first cp of the row, for a table row line
  int32_t width = 0;      // EMU, the width asked for
  float lineStartX = 0;
  float contentRightX = 0;
  float extent = 0;
  float textWidth = 0;
  float lineHeight = 0;
  float spaceAbove = 0;
  float spaceBelow = 0;
  float baseline = 0;
  float paraLeftEdge = 0;
  float paraRightEdge = 0;
  uint32_t lineEndKind = 0;
  uint32_t lineKind = kLineText;
  uint32_t reach = 0;
  uint8_t paraFrame = 0;
  uint8_t paginationMark = 0;
  uint8_t overflow = 0;
  uint8_t takesListEnd = 0;
  uint8_t darkColours = 0;
  uint8_t automaticBackground = 0;
  std::unique_ptr<KXArray> runs;
  float endMarkWidth = 0;
  uint32_t objectsBeforeLimit = 0;
  LineObject objects[kMaxLineObjects] = {};
  BorderDisplay paraBorder = {};
  Kolor background = 0;
};
