#pragma once

// The draft: one column of lines laid out from the pane's first cp down to the bottom of its
// view, kept in the pane's line table, and vertical scrolling by line, by page and to a cp
// (also within a line taller than the view). The scroll position is a cp plus an offset
// inside the first line.

#include "QNPane.h"
#include "QNTypes.h"

#include <QRectF>

#include <cstdint>
#include <memory>

class KXArrayCP;
struct FormattedLine;
struct ParaProps;

// Scroll modes of ScrollVertDraft.
enum DraftScrollMode : uint32_t {
  kScrollByLine = 0,
  kScrollByPage = 1,
  kScrollToCp = 2,
};
// Page-key hints of a document.
constexpr uint32_t kPageKeyUp = 1;
constexpr uint32_t kPageKeyDown = 2;

// A line shorter than this never scrolls partially.
constexpr float kTallLineMinimum = 56.0f;

// The pane's zoom, 1 when it is not a usable positive number.
float PaneScale(const Pane* pane);
// The inset above the first line, in view units (the help document's, or everywhere when set).
float DraftTopInset(QuintorDoc* doc, const Pane* pane);

// The width (EMU) at which draft lines are laid out; pane null: the current pane.
uint32_t DraftWidth(QuintorDoc* doc, Pane* pane, uint32_t cp);
// Adds the header tabs of a paragraph laid out in the pane.
void AddHeaderTabs(QuintorDoc* doc, Pane* pane, ParaProps* para);

uint32_t DrawNewLines(QuintorDoc* doc, Pane* pane, FormattedLine* line, uint32_t* cpInOut, DraftLine* scratch,
                      bool before, const QRectF& clipRect, double bottom);
bool CalculateLines(QuintorDoc* doc, Pane* pane, uint32_t* countOut);
// Mode 0 the first cp of the line holding cp, 1 the next line's first cp, 2 the line's last cp.
uint32_t DraftLineStart(QuintorDoc* doc, Pane* pane, uint32_t cp, uint32_t mode);
// Heights of the lines of cp's paragraph (or table row) keyed by their first cps; answers the
// unit's first cp, or kQNNone. heights is made or emptied.
uint32_t GetParaLineHeights(QuintorDoc* doc, Pane* pane, uint32_t cp, uint32_t cpLimit, FormattedLine* line,
                            float* totalOut, std::unique_ptr<KXArrayCP>* heights);
uint32_t PrecedingPageCpCore(QuintorDoc* doc, Pane* pane, uint32_t cp, uint32_t cpLimit, FormattedLine* line,
                             float* heightOut, float target);
bool SetupBackwardScroll(QuintorDoc* doc, Pane* pane, FormattedLine* line, uint32_t* cpOut, uint32_t* limitOut);
float TallLinePartialScroll(QuintorDoc* doc, Pane* pane, uint32_t cp, float lineHeight);
bool IsTallFirstLine(QuintorDoc* doc, Pane* pane);
void ScrollVertDraft(QuintorDoc* doc, Pane* pane, int64_t amount, uint32_t mode);
// Shows the line that starts at lineCp as the first line, scrolled up within itself by offset
// (view units, kept inside the line): how a line taller than the view is shown part by part.
void ShowDraftLineFrom(QuintorDoc* doc, Pane* pane, uint32_t lineCp, float offset);
// Scrolls down just far enough to show whole the line that starts at cp, a laid-out line or the
// one right after the laid-out lines (its top when it is taller than the view), whatever the
// height of the lines it passes. NO when cp is neither or can't be laid out.
bool ScrollDraftDownToLine(QuintorDoc* doc, Pane* pane, uint32_t cp);
bool ShouldSetNewFirstCp(QuintorDoc* doc, Pane* pane, uint32_t cpFirst, uint32_t cpLim, bool replaceKey);
void PostScrollCheck(QuintorDoc* doc, Pane* pane);
void TrashDraft(QuintorDoc* doc, Pane* pane, bool resetFirst);
void NoteNewScrollPosition(QuintorDoc* doc, Pane* pane);
// The pane's vertical scroll position: its first cp counted from the pane range's start, plus the
// part of a tall first line scrolled past (as a fraction of that line). A first cp outside the
// pane range (a pane just moved to another chapter) counts as the range's start.
double DraftScrollPosition(QuintorDoc* doc, Pane* pane);
