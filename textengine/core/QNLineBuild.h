#pragma once

// The working record of one FormatLine call and the steps that the line formatting sources
// share (paragraph set-up and tabs, objects and table rows). Private to line formatting.

#include "QNLayout.h"
#include "QNProps.h"

#include <QString>

#include <cstdint>
#include <vector>

constexpr uint32_t kChunkUnits = 256;

struct LineBuildState {
  uint32_t cp = 0;
  uint32_t runStart = 0;
  uint32_t chunkLim = 0;
  uint32_t nextMarkedStart = 0;
  uint32_t markedLim = 0;
  uint32_t unitCount = 0;
  uint32_t objectCount = 0;
  float penX = 0;
  float penXNoTrail = 0;
  float rightEdge = 0;
  float ascent = 0;
  float descent = 0;
  bool keepRuns = false;
  bool showMarks = false;
  bool noWrap = false;
  bool mayHighlight = false;
  bool selectionStyle = false;
  uint32_t openSegment = kQNNone;
  uint32_t lineFirstVisible = 0;
  uint32_t skipTarget = kQNNone;
  uint32_t listEnd = kQNNone;
  uint32_t paraFirstVisible = 0;
  DocRange para{};
  Props paraProps{};
  RunCharProps charProps{};
  RunCharProps underlineProps{};
  bool hasUnderlineProps = false;
  float leftBorder = 0;
  bool finishNext = false;
  QString listMarker;
  bool hasListMarker = false;
  char16_t text[kChunkUnits]{};
  uint32_t textFirst = 0;  // cp of text[0]
  uint32_t textCount = 0;
  char16_t previousChar = u' ';
  float defaultTab = 36.0f;
  float lastBarTabX = 0;
  uint32_t nextTab = 0;
  uint32_t tabRun = kQNNone;
  uint32_t tabSequence = 0;
  uint32_t tabWord = 0;
  float tabStartX = 0;
  uint32_t decimalCp = kQNNone;
  bool placingError = false;
  bool dropSuffix = false;
  bool cellLineEnded = false;  // a cell's line reached its closing kink
};

// ---- Shared steps ----
LineRun* AppendLineRun(FormattedLine* line, uint32_t kind, uint32_t sequence, int32_t cpFirst, int32_t cpLim);
LineRun* CurrentLineSegmentCore(FormattedLine* line, LineBuildState* state, uint32_t sequence, int32_t cpFirst);
void FinishLineSegment(FormattedLine* line, LineBuildState* state);
void StartRun(FormattedLine* line, LineBuildState* state, bool propsOnly);
void EnsureLineHeightSet(FormattedLine* line, LineBuildState* state);
void HandleLineBreak(FormattedLine* line, LineBuildState* state, uint32_t kind, char16_t character);
void EnforceCase(char16_t* units, uint32_t count, uint32_t capsMode, bool afterSpace);
// Adds a mark run (kind 5) at cp.
void AddMarkRun(FormattedLine* line, LineBuildState* state, uint32_t cp, uint32_t code, uint16_t character);
// Adds an object to the line's object list (nothing past the 25th).
void AddLineObject(FormattedLine* line, LineBuildState* state, uint32_t cp, uint32_t objectClass);

// Paragraph set-up, tabs and alignment.
void AdjustParaProps(FormattedLine* line, LineBuildState* state);
void SkipBarTabs(FormattedLine* line, LineBuildState* state);
void MoveToTabStop(FormattedLine* line, LineBuildState* state, bool consumesCp);
void AdjustTab(FormattedLine* line, LineBuildState* state);
void AlignLine(FormattedLine* line, LineBuildState* state);

// Objects: the kink at state->cp; answers whether the chunk scan stops.
void HandleKink(FormattedLine* line, LineBuildState* state);
// Lays the table row at state->cp out as the whole line.
void LayoutTableRow(FormattedLine* line, LineBuildState* state);

// One line of a table cell: where it starts and how high it is.
struct CellLine {
  uint32_t cp;
  float height;
};
// The lines of the cell that starts at cellFirst, laid out at width in pane, as the last layout
// of its row found them; null when the row has not been laid out so since the last change.
const std::vector<CellLine>* LaidOutCellLines(QuintorDoc* doc, const Pane* pane, uint32_t cellFirst, int32_t width);

// Sorts the run list into drawing order: by class, then by the order the runs were made.
void SortLineRuns(FormattedLine* line);

// Lengths summed without overflow: EMU sums and products are kept within i32.
int32_t ClampEmu(int64_t emu);
// A float that is finite (non-finite values become fallback).
inline float FiniteOr(float v, float fallback) { return v == v && v - v == 0 ? v : fallback; }
