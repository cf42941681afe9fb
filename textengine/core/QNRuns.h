#pragma once

// The property-run side of editing: run boundaries and giving a range new properties.

#include "QNProps.h"
#include "QNTypes.h"

#include <cstdint>

// Makes run boundaries at out.first and out.lim in the char runs (kind 0) or para runs (kind 1);
// out is range, widened to whole paragraphs when kind is 1 and expand is set. The run at
// out.first gets propsIndex (or keeps its own for kQNNone). Answers the index of the run at
// out.first and stores the index of the run at out.lim; kQNNone when an entry can't be added.
uint32_t SplitRuns(const DocRange* range, DocRange* out, uint32_t kind, uint32_t* limitIndex, uint32_t propsIndex,
                   bool expand);
// Gives a char record to the visible pieces of range, or a para record to the paragraphs that
// range touches; NO for other kinds or when interning fails.
bool ApplyPropsToRange(DocRange* range, Props* props);
// Widens range to whole units: 0 words, 1 paragraphs, 2 chapters, 4 the enclosing table,
// 5 the enclosing list; other units leave it unchanged.
void ExpandDocRange(DocRange* range, uint32_t unit);
// Cuts the remaining range into the next piece an operation of mode (EditMode) may touch and
// advances remaining; NO when it is exhausted. pane nullptr: the current pane; source: the
// range being pasted (mode 7).
bool NextEditRange(DocRange* remaining, DocRange* piece, Pane* pane, uint32_t mode, const DocRange* source);
// The cp of the first beg or single kink at or after cp within the main text; kQNNone if none.
uint32_t NextKnotCp(QuintorDoc* doc, uint32_t cp);
