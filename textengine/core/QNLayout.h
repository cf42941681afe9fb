#pragma once

// Line formatting: a document's text from one cp onwards becomes one laid-out line (a
// FormattedLine with its runs), within a width. Prepare the record once with InitFormatLine,
// then call FormatLine for each line; the line's limit cp is where the next one starts.

#include "QNFormattedLine.h"
#include "QNLineSegment.h"
#include "QNTypes.h"

#include <QRectF>

#include <cstdint>

// How a line ended.
enum LineEndKind : uint32_t {
  kLineEndNone = 0,
  kLineEndFull = 1,
  kLineEndUnitLimit = 2,
  kLineEndRow = 4,
  kLineEndDocument = 6,
  kLineEndParagraph = 7,
  kLineEndLineSeparator = 8,
  kLineEndFormFeed = 9,
  kLineEndVerticalTab = 10,
};
inline bool IsBreakLineEnd(uint32_t kind) { return kind >= kLineEndDocument && kind <= 11; }

// The most units one line holds.
constexpr uint32_t kMaxLineUnits = 512;

bool InitFormatLine(QuintorDoc* doc, Pane* pane, FormattedLine* line, uint32_t flags);
void FormatLine(uint32_t cp, int32_t width, FormattedLine* line);
// How many lines this thread has laid out: what a scroll or a repaint costs, counted.
uint64_t FormatLineCount();
// Frees the runs' resources and empties the run list (the list itself stays).
void ReleaseLineRuns(FormattedLine* line);
// Releases the runs and the run list: the record is done with.
void DisposeFormattedLine(FormattedLine* line);

uint32_t LineRunCount(const FormattedLine* line);
LineRun* LineRunAt(const FormattedLine* line, uint32_t index);

// x of cp on the line, relative to the line start x; nextX receives where the unit at cp ends.
float LineXFromCpCore(FormattedLine* line, uint32_t cp, float* nextX);

// Line drawing: called for each newly laid-out line that lies in the clip rectangle. Nothing is
// drawn until a drawing layer installs it.
using DrawFormattedLineHook = void (*)(FormattedLine* line, const QRectF& lineRect, const QRectF& clip,
                                       double rightEdge);
extern DrawFormattedLineHook g_drawFormattedLineHook;
