#pragma once

// Copying a selection that lies inside one table into another document (the clipboard
// document): a whole table stays a table, whole rows become a table of those rows, a block of
// cells of one row becomes a one-row table of those cells, and any other piece of a table is
// copied as the text of its cells.

#include "QNTypes.h"

// Copies src, whose first cp lies inside a table knot, to dst (an insertion point in another
// document). On return dst is the empty range after what was copied, so further pieces append.
// NO when a style can't be mapped, a knot can't be inserted or a copy fails; what was copied so
// far stays.
bool CopyTablePiece(DocRange* dst, const DocRange* src);
