// Copying a piece of a table: whole table, whole rows, a block of cells of one row, or the
// text of the cells.

#include "QNTablePiece.h"

#include "QNEdit.h"
#include "QNEngine.h"
#include "QNKnot.h"
#include "QNStyles.h"
#include "QNTables.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"

#include <algorithm>
#include <vector>

namespace {

// The values of the knot entry at a kink (none: the values of an empty cell kink).
KinkValues TpKinkValues(QuintorDoc* doc, uint32_t cp) {
  Knot k{};
  if (!KnotEntryAtCp(doc, cp, &k)) return KinkValues{kQNNone, 0, 0};
  return KinkValues{k.value, k.value2, k.value3};
}

// A new table knot with the props at dst (mapped into dst's document); dst moves inside it,
// between its beg and end kinks.
bool TpInsertTable(DocRange* dst, QuintorDoc* src, const TableProps& tableProps) {
  Props props = MakeProps(kTablePropsKind);
  props.table = tableProps;
  bool created = false;
  if (!CopyStyle(dst->doc, src, &props, &created)) return false;
  props.ownIndex = kQNNone;
  DocRange at{dst->doc, dst->cpFirst, dst->cpFirst};
  if (!InsertKnotCore(&at, kKnotTable, 0, 1, &props, 0, nullptr, kKnotAtCaret)) return false;
  *dst = DocRange{dst->doc, at.cpFirst + 1, at.cpFirst + 1};
  return true;
}

// Appends the source range at dst; dst becomes empty after it. whole: the source is whole
// knots (rows, a cell's text) that go exactly where dst stands, even inside a new table or row,
// where a guarded paste would move out of the knot or widen the source to its table.
bool TpAppend(DocRange* dst, const DocRange& source, bool whole) {
  if (source.cpFirst >= source.cpLim) return true;
  DocRange at{dst->doc, dst->cpFirst, dst->cpFirst};
  if (!ReplaceRangeCore(&at, &source, nullptr, 0, whole)) return false;
  *dst = DocRange{dst->doc, at.cpLim, at.cpLim};
  return true;
}

// Appends one unit at dst; dst becomes empty after it.
bool TpAppendUnit(DocRange* dst, char16_t unit) {
  DocRange at{dst->doc, dst->cpFirst, dst->cpFirst};
  if (!ReplaceRangeCore(&at, nullptr, &unit, 1, false)) return false;
  *dst = DocRange{dst->doc, at.cpLim, at.cpLim};
  return true;
}

// A new row at dst (inside a table) of the n cells of row from column first on, with their kink
// values and text; a column the row does not have gives an empty cell. dst becomes empty after
// the new row.
bool TpAppendCells(DocRange* dst, QuintorDoc* doc, const KnotInfo& row, uint32_t first, uint32_t n) {
  std::vector<KinkValues> values(n + 1);
  values[0] = TpKinkValues(doc, row.kinks[0]);
  for (uint32_t i = 0; i < n; ++i)
    values[i + 1] =
        first + i + 1 < row.kinkCount ? TpKinkValues(doc, row.kinks[first + i + 1]) : KinkValues{kQNNone, 0, 0};
  // Wrapping the empty range puts the kinks where it stands (a caret would move out of the table).
  DocRange rowAt{dst->doc, dst->cpFirst, dst->cpFirst};
  if (!InsertKnotCore(&rowAt, kKnotRow, n + 1, 0, nullptr, n + 1, values.data(), kKnotWrapFirst)) return false;
  DocRange newRow = rowAt;
  RegisteredRangeScope keepRow(&newRow, 0);
  const uint32_t rowFirst = rowAt.cpFirst;
  // From the last cell back, so that the new cells before it keep their places.
  for (uint32_t i = n; i-- > 0;) {
    const uint32_t c = first + i;
    if (c + 1 >= row.kinkCount) continue;
    DocRange cell{doc, row.kinks[c] + 1, row.kinks[c + 1]};
    if (cell.cpFirst >= cell.cpLim) continue;
    DocRange at{dst->doc, rowFirst + i + 1, rowFirst + i + 1};
    if (!TpAppend(&at, cell, true)) return false;
  }
  *dst = DocRange{dst->doc, newRow.cpLim, newRow.cpLim};
  return true;
}

// Where a selection must reach to take cell c of row whole: the end of its text, or for an empty
// cell past its closing mark, which is all of it that shows selected.
uint32_t TpCellEnd(const KnotInfo& row, uint32_t c) {
  if (c + 1 >= row.kinkCount) return row.cpLim;
  const uint32_t closing = row.kinks[c + 1];
  return row.kinks[c] + 1 >= closing ? closing + 1 : closing;
}

// Where a selection must reach to take the row's last cell whole.
uint32_t TpLastCellEnd(const KnotInfo& row) {
  return row.kinkCount >= 2 ? TpCellEnd(row, row.kinkCount - 2) : row.cpLim - 1;
}

// The table props with only the n columns from first on, their widths moved to the front.
TableProps TpColumnProps(const TableProps& tableProps, uint32_t first, uint32_t n) {
  TableProps props = tableProps;
  props.columns = static_cast<uint8_t>(n);
  for (uint32_t i = 0; i < static_cast<uint32_t>(kMaxTableColumns); ++i)
    props.columnWidths[i] =
        i < n && first + i < static_cast<uint32_t>(kMaxTableColumns) ? tableProps.columnWidths[first + i] : 0;
  return props;
}

// A one-row table of the cells first to final of row.
bool TpCopyCells(DocRange* dst, const DocRange* src, const KnotInfo& row, const TableProps& tableProps, uint32_t first,
                 uint32_t final) {
  QuintorDoc* doc = src->doc;
  const uint32_t n = final - first + 1;
  if (!TpInsertTable(dst, doc, TpColumnProps(tableProps, first, n))) return false;
  DocRange table{dst->doc, dst->cpFirst - 1, dst->cpFirst + 1};
  RegisteredRangeScope keepTable(&table, 0);
  DocRange at = *dst;
  if (!TpAppendCells(&at, doc, row, first, n)) return false;
  *dst = DocRange{dst->doc, table.cpLim, table.cpLim};
  return true;
}

}  // namespace

bool CopyTablePiece(DocRange* dst, const DocRange* src) {
  if (!dst || !dst->doc || !src || !src->doc || src->cpFirst >= src->cpLim) return false;
  QuintorDoc* doc = src->doc;
  KnotInfo table, row;
  TableProps tableProps;
  if (!FetchTable(doc, src->cpFirst, &table, &row, &tableProps)) return false;
  if (table.cpLim < table.cpFirst + 3) return false;

  // Nothing but one cell's closing mark is copied as the separator it shows (below), also where
  // empty cells around it let it reach from a row's first cell to its last.
  bool cellEndAlone = false;
  for (uint32_t k = 1; src->cpLim == src->cpFirst + 1 && k < row.kinkCount && k < uint32_t(kKnotInfoMaxKinks); ++k)
    cellEndAlone = cellEndAlone || row.kinks[k] == src->cpFirst;

  // Whole table: the selection reaches from the first cell to the last, the last one's closing
  // mark included when that cell is empty (nothing else of it shows selected).
  KnotInfo tableLastRow;
  FetchKnot(doc, table.cpLim - 2, &tableLastRow, kKnotRow);
  const uint32_t tableLast = tableLastRow.index != kQNNone && tableLastRow.cpLim + 1 == table.cpLim
                                 ? TpLastCellEnd(tableLastRow)
                                 : table.cpLim - 2;
  if (!cellEndAlone && src->cpFirst <= table.cpFirst + 2 && src->cpLim >= tableLast) {
    DocRange whole = RangeOfKnot(table);
    return TpAppend(dst, whole, false);
  }

  const uint32_t last = std::min(src->cpLim, table.cpLim - 1);
  KnotInfo lastRow = row;
  if (last > row.cpLim) {
    FetchKnot(doc, last - 1, &lastRow, kKnotRow);
    if (lastRow.index == kQNNone || lastRow.cpFirst < row.cpFirst || lastRow.cpLim > table.cpLim) lastRow = row;
  }

  // Whole rows: a table of those rows with the same props.
  if (!cellEndAlone && src->cpFirst <= row.cpFirst + 1 && last >= TpLastCellEnd(lastRow)) {
    if (!TpInsertTable(dst, doc, tableProps)) return false;
    if (!TpAppend(dst, DocRange{doc, row.cpFirst, lastRow.cpLim}, true)) return false;
    *dst = DocRange{dst->doc, dst->cpFirst + 1, dst->cpFirst + 1};
    return true;
  }

  DocRange firstCell, finalCell;
  const int32_t first = IndexAndRangeForCell(nullptr, &row, src->cpFirst, -1, &firstCell);
  const int32_t final = IndexAndRangeForCell(nullptr, &lastRow, last > 0 ? last - 1 : 0, -1, &finalCell);
  if (first < 0 || final < 0) return false;

  // A block of whole cells of one row: from the first one's text (a selection that starts at a
  // cell's closing mark shows none of its text) to the final one's end.
  if (row.cpFirst == lastRow.cpFirst && src->cpFirst >= row.kinks[first] && src->cpFirst <= row.kinks[first] + 1 &&
      last >= TpCellEnd(row, uint32_t(final)) && last <= row.kinks[final + 1] + 1 && first < final)
    return TpCopyCells(dst, src, row, tableProps, static_cast<uint32_t>(first), static_cast<uint32_t>(final));

  // Anything else: the text of the cells, from the cell holding the start to the one holding the
  // end. A cell's closing kink ends its paragraph but is not copied, so cells whose text does
  // not end a paragraph of its own are kept apart by a TAB within a row and a line feed between
  // rows, as the plain text of a whole table reads.
  const uint32_t columns = tableProps.columns;
  KnotInfo current = row;
  uint32_t c = static_cast<uint32_t>(first);
  bool pendingSeparator = false;
  char16_t separator = u'\t';
  // The kink that closes the last cell copied, and whether it ends its row.
  uint32_t closedAt = 0;
  bool rowEnd = false;
  bool took = false;         // any text or separator copied
  bool closedEmpty = false;  // the last cell copied has no text: its closing mark is all it shows
  for (uint32_t guard = 0; guard <= table.cpLim; ++guard) {
    for (; c + 1 < current.kinkCount; ++c) {
      const uint32_t cellFirst = current.kinks[c] + 1;
      const uint32_t cellLim = current.kinks[c + 1];
      closedAt = cellLim;
      closedEmpty = cellFirst >= cellLim;
      rowEnd = c + 2 == current.kinkCount || c + 1 == columns;
      DocRange piece{doc, std::max(cellFirst, src->cpFirst), std::min(cellLim, last)};
      if (pendingSeparator && !TpAppendUnit(dst, separator)) return false;
      took = took || pendingSeparator;
      pendingSeparator = false;
      if (piece.cpFirst < piece.cpLim) {
        if (!TpAppend(dst, piece, false)) return false;
        took = true;
        pendingSeparator = !IsParaEndUnit(DocumentUnitAt(doc, piece.cpLim - 1));
      } else {
        pendingSeparator = true;
      }
      separator = u'\t';
      if (cellLim + 1 >= last || c + 1 == columns) {
        ++c;
        break;
      }
    }
    if (current.cpLim >= last || current.cpLim >= table.cpLim - 1) break;
    KnotInfo next;
    FetchKnot(doc, current.cpLim, &next, kKnotRow);
    if (next.index == kQNNone || next.cpFirst != current.cpLim || next.cpLim > table.cpLim) break;
    current = next;
    c = 0;
    separator = u'\n';
  }
  // A piece that runs past the last cell's closing kink on out of the table takes that cell's
  // separator too, so the row ends its line before the text that follows the table; so does a
  // piece of nothing but a cell's closing kink, which copies as the separator it reads as, and
  // one that ends past an empty cell's closing kink, which is all that cell shows selected.
  if (pendingSeparator && last > closedAt && (last > table.cpLim - 2 || !took || closedEmpty) &&
      !TpAppendUnit(dst, rowEnd ? u'\n' : u'\t'))
    return false;
  return true;
}

bool CopyTableColumns(DocRange* dst, QuintorDoc* src, uint32_t cp, uint32_t firstColumn, uint32_t limitColumn) {
  if (!dst || !dst->doc || !src) return false;
  KnotInfo table, row;
  TableProps tableProps;
  if (!FetchTable(src, cp, &table, &row, &tableProps)) return false;
  limitColumn = std::min(limitColumn, static_cast<uint32_t>(kMaxTableColumns));
  if (firstColumn >= limitColumn) return false;
  const uint32_t n = limitColumn - firstColumn;
  if (!TpInsertTable(dst, src, TpColumnProps(tableProps, firstColumn, n))) return false;
  DocRange newTable{dst->doc, dst->cpFirst - 1, dst->cpFirst + 1};
  RegisteredRangeScope keepTable(&newTable, 0);
  DocRange at = *dst;
  // Every row of the source table, in order; the walk ends at the table's end kink.
  KnotInfo current;
  FetchKnot(src, table.cpFirst + 1, &current, kKnotRow);
  for (uint32_t guard = 0; guard <= table.cpLim; ++guard) {
    if (current.index == kQNNone || current.entry.type != kKnotRow || current.cpFirst <= table.cpFirst ||
        current.cpLim > table.cpLim || current.kinkCount < 2)
      break;
    if (!TpAppendCells(&at, src, current, firstColumn, n)) return false;
    if (current.cpLim >= table.cpLim - 1) break;
    KnotInfo next;
    FetchKnot(src, current.cpLim, &next, kKnotRow);
    if (next.index == kQNNone || next.cpFirst != current.cpLim) break;
    current = next;
  }
  *dst = DocRange{dst->doc, newTable.cpLim, newTable.cpLim};
  return true;
}
