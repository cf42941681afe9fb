#pragma once

// Lists: "list" knots around whole paragraphs, their markers, the per-document list-number
// cache and the list commands.

#include "QNKnot.h"
#include "QNProps.h"
#include "QNTypes.h"

#include <QString>

#include <cstdint>

class KXArrayCP;

// The renumber flag of a list knot entry lives in the lowest byte of its value.
constexpr uint32_t kListRenumberFlag = 1;

// The marker text of the paragraph at paraCp inside the list whose beg kink is at listCp;
// level is 0-based. A null string means no text (a check box or a picture shows instead).
QString ListEntryMarker(QuintorDoc* doc, Pane* pane, KXArrayCP* cache, uint32_t paraCp, uint32_t listCp, uint32_t level,
                        const ListProps* listProps);
// The text of number n in one of the twelve number formats ("" outside 0 to 11).
QString ListNumberText(uint32_t format, int64_t n);
// The list knot around cp and, when props is given, a copy of its props record.
void FetchList(QuintorDoc* doc, uint32_t cp, KnotInfo* info, Props* props);
// Invalidates the list numbering at and after range.first within range.
void InvalListCache(const DocRange* range);
// Turns the selected paragraphs of the current pane into a list with props, or gives the
// enclosing list those props. Refusals are shown (with alert) as alerts.
void InsertList(QuintorDoc* doc, Props* props, bool applyListStyle, bool alert);
// Removes the list around the selection start, keeping its paragraphs (given the Normal style).
bool DeleteList(QuintorDoc* doc);
// Moves list paragraphs one level deeper or shallower from *cp while before min(limit, end);
// stopLevel 255 for the outermost call. *cp receives where the walk stopped.
void ChangeIndent(QuintorDoc* doc, uint32_t* cp, uint32_t limit, uint32_t end, bool deeper, uint32_t stopLevel);
