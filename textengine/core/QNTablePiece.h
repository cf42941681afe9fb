#pragma once

// Copying a selection that lies inside one table into another document (the clipboard
// document): a whole table stays a table, whole rows become a table of those rows, a block of
// cells of one row becomes a one-row table of those cells, and any other piece of a table is
// copied as the text of its cells. A column selection copies those columns of every row.

#include "QNTypes.h"

// Copies src, whose first cp lies inside a table knot, to dst (an insertion point in another
// document). On return dst is the empty range after what was copied, so further pieces append.
// NO when a style can't be mapped, a knot can't be inserted or a copy fails; what was copied so
// far stays.
bool CopyTablePiece(DocRange* dst, const DocRange* src);

// Copies the columns [firstColumn, limitColumn) of every row of the table around cp in src to
// dst (an insertion point in another document) as a table of those columns alone, with the
// source table's props and the selected columns' widths. On return dst is the empty range after
// the new table. NO when there is no table, no column to copy, or a step fails.
bool CopyTableColumns(DocRange* dst, QuintorDoc* src, uint32_t cp, uint32_t firstColumn, uint32_t limitColumn);
