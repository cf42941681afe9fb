#pragma once

// Table rows for the hit test and the keys: a point in a row to a cp in its cells' lines, the
// edges of the cell line holding a cp, and the cell line above or below a cp.

#include "QNCpLocator.h"
#include "QNTypes.h"

#include <cstdint>

struct FormattedLine;

// Fills the locator's cp and table column fields for the point (x, y), relative to the row
// line's rectangle.
void LocateCpInTableRow(CpLocator* locator, FormattedLine* rowLine, float x, float y);
// The start (mode 0) or end (other modes; 2: before a closing break) of the cell line that holds
// cp; kQNNone when there is none. otherEnd receives the line's first cp or limit.
uint32_t LineEdgeInTable(QuintorDoc* doc, Pane* pane, uint32_t cp, const DocRange* tableRange, uint32_t* otherEnd,
                         uint32_t mode);
// The cp on the cell line above (direction 3) or below the locator's cp at x, crossing into the
// neighbouring row or table; a move out of the table is handed to the keys (answer kQNNone).
uint32_t FindUpOrDownInTable(CpLocator* locator, const DocRange* tableRange, uint32_t direction, uint32_t modifiers,
                             float x);
