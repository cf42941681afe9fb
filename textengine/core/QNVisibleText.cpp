// Walking the visible text of a range and extracting it as plain text.

#include "QuintorDoc.h"

#include "QNEngine.h"
#include "QNKnot.h"
#include "QNRuns.h"
#include "QNVariables.h"

#include "KXArrayCP.h"

#include <algorithm>

void FetchVisibleText(DocRange* range, Pane* pane, VisibleTextCallback callback, void* refcon) {
  QuintorDoc* doc = range->doc;
  if (!doc || !callback) return;
  if (!pane) pane = CurrentPane(doc);
  RegisterRange(range, 0);
  while (range->cpFirst < range->cpLim) {
    DocRange piece;
    if (!NextEditRange(range, &piece, pane, 3, nullptr)) break;
    if (piece.cpFirst >= piece.cpLim) continue;
    KnotInfo knot;
    FetchKnot(doc, piece.cpFirst, &knot, 0);
    KnotInfo* handed = nullptr;
    if (knot.index != kQNNone) {
      const uint32_t type = knot.entry.type;
      if (type == kKnotChapter && knot.kinkAtCp == 0 && knot.cpFirst == piece.cpFirst) continue;
      if (type == kKnotTable) {
        if (piece.cpFirst == knot.cpFirst) range->cpFirst = std::max(range->cpFirst, knot.cpFirst + 2);
        continue;
      }
      if (piece.cpFirst == knot.cpFirst && type != kKnotRow) {
        piece.cpLim = std::min(piece.cpLim, knot.cpLim);
        range->cpFirst = piece.cpLim;
        handed = &knot;
      } else {
        uint32_t part = knot.kinkAtCp;
        if (part < knot.kinkCount && knot.kinks[part] == piece.cpFirst) piece.cpFirst += 1;
        if (part + 1 < knot.kinkCount) {
          const uint32_t nextKink = knot.kinks[part + 1];
          piece.cpLim = std::min(piece.cpLim, nextKink);
          range->cpFirst = std::min(range->cpFirst, nextKink + 1);
        }
      }
    }
    if (piece.cpFirst >= piece.cpLim) continue;
    if (!callback(&piece, pane, handed, refcon)) break;
    range->cpFirst = std::max(range->cpFirst, piece.cpLim);
  }
  UnregisterRange(range);
}

void FetchVisibleTextBackward(DocRange* range, VisibleTextCallback callback, void* refcon) {
  QuintorDoc* doc = range->doc;
  if (!doc || !callback || range->cpLim == 0) return;
  Pane* pane = CurrentPane(doc);
  DocRange paneRange;
  GetPaneRange(doc, pane, &paneRange);
  const uint32_t floor = std::max(range->cpFirst, paneRange.cpFirst);
  int64_t cp = static_cast<int64_t>(range->cpLim) - 1;
  while (cp >= static_cast<int64_t>(floor)) {
    DocRange para;
    FetchParaProps(doc, pane, static_cast<uint32_t>(cp), &para, nullptr);
    if (para.cpFirst > static_cast<uint32_t>(cp)) {
      // cp lies in a stretch the pane hides (the paragraph search moved past it): go below it.
      KnotInfo hiddenKnot;
      DocRange hidden{doc, static_cast<uint32_t>(cp), static_cast<uint32_t>(cp) + 1};
      FetchKnot(doc, static_cast<uint32_t>(cp), &hiddenKnot, 0);
      if (hiddenKnot.index != kQNNone) ShouldShowKnot(&hiddenKnot, static_cast<uint32_t>(cp), pane, &hidden);
      cp = std::min<int64_t>(static_cast<int64_t>(hidden.cpFirst), cp) - 1;
      continue;
    }
    RegisterRange(&para, 0);
    // The visible pieces of the paragraph up to the current cp; the last one at or before it.
    DocRange remaining{doc, std::max(para.cpFirst, floor), static_cast<uint32_t>(cp) + 1};
    DocRange piece{doc, 0, 0}, candidate;
    bool found = false;
    while (NextEditRange(&remaining, &candidate, pane, 3, nullptr)) {
      if (candidate.cpFirst >= candidate.cpLim) continue;
      piece = candidate;
      found = true;
    }
    UnregisterRange(&para);
    if (!found) {
      cp = static_cast<int64_t>(std::max(para.cpFirst, floor)) - 1;
      continue;
    }
    piece.cpLim = std::min(piece.cpLim, static_cast<uint32_t>(cp) + 1);
    KnotInfo knot;
    FetchKnot(doc, piece.cpLim - 1, &knot, 0);
    KnotInfo* handed = nullptr;
    bool skip = false;
    if (knot.index == kQNNone) {
      // Start after the last knot entry at or before the piece's last cp.
      quint64 k = doc->knots->indexOfCp(static_cast<qint32>(piece.cpLim - 1));
      if (k < doc->knots->count()) {
        const auto kcp = static_cast<uint32_t>(doc->knots->cpAtIndex(k));
        if (kcp + 1 > piece.cpFirst && kcp < piece.cpLim) piece.cpFirst = kcp + 1;
      }
    } else if (knot.entry.type == kKnotChapter && knot.cpFirst == piece.cpLim - 1) {
      skip = true;
    } else if (knot.entry.type == kKnotTable) {
      skip = true;
      if (piece.cpLim - 1 == knot.cpLim - 1 && knot.cpLim >= 2) {
        cp = static_cast<int64_t>(knot.cpLim) - 2;
        continue;
      }
    } else if (piece.cpFirst == knot.cpFirst && knot.entry.type != kKnotRow) {
      piece.cpLim = std::min(piece.cpLim, knot.cpLim);
      handed = &knot;
    } else {
      const uint32_t part = knot.kinkAtCp;
      if (knot.kinks[part] >= piece.cpFirst) piece.cpFirst = knot.kinks[part] + 1;
      if (part + 1 < knot.kinkCount) piece.cpLim = std::min(piece.cpLim, knot.kinks[part + 1]);
    }
    if (!skip && piece.cpFirst < piece.cpLim && !callback(&piece, pane, handed, refcon)) break;
    cp = static_cast<int64_t>(std::min(piece.cpFirst, static_cast<uint32_t>(cp))) - 1;
  }
}

namespace {

// Whether the cell between the kinks at opening and closing holds one paragraph at most. A table
// in it is one line of its own text apart from the cell's: it counts as nothing more when it is
// tabbed itself and the cell ends with it (its end kink then ends no paragraph of the cell).
bool tabbedCell(QuintorDoc* doc, uint32_t opening, uint32_t closing) {
  for (uint32_t c = opening + 1; c + 1 < closing; ++c) {
    const char16_t unit = DocumentUnitAt(doc, c);
    if (unit == kQNKink0) {
      KnotInfo inner;
      FetchKnot(doc, c, &inner, kKnotTable);
      if (inner.index != kQNNone && inner.cpFirst == c) {
        const DocRange innerRange{doc, inner.cpFirst, inner.cpLim};
        if (!IsTabbedTable(&innerRange) || inner.cpLim < closing) return false;
        break;
      }
    }
    if (IsParaEndUnit(unit)) return false;
  }
  return true;
}

}  // namespace

// Whether every cell of every row of the table holds at most one paragraph (a tabbed table in a
// cell counting as none of the cell's).
bool IsTabbedTable(const DocRange* range) {
  if (!range || !range->doc) return false;
  const DocRange& table = *range;
  QuintorDoc* doc = table.doc;
  uint32_t cp = table.cpFirst + 1;
  while (cp + 1 < table.cpLim) {
    KnotInfo row;
    FetchKnot(doc, cp, &row, kKnotRow);
    if (row.index == kQNNone || row.cpFirst != cp) return false;
    for (uint32_t k = 0; k + 1 < row.kinkCount; ++k)
      if (!tabbedCell(doc, row.kinks[k], row.kinks[k + 1])) return false;
    cp = row.cpLim;
  }
  return true;
}

namespace {

struct ExtractContext {
  QString text;
  uint32_t tableCp;
  uint8_t withAffixes;
  uint32_t limit;      // the end of the range extracted
  uint32_t first = 0;  // its start
};

uint32_t extractNextTable(QuintorDoc* doc, uint32_t cp) {
  quint64 i = doc->tableList->indexOfCpAfter(static_cast<qint32>(cp));
  if (i >= doc->tableList->count()) return doc->cpMac;
  return static_cast<uint32_t>(doc->tableList->cpAtIndex(i));
}

void extractAffix(QString* text, const ShortText& affix) {
  const uint32_t n = std::min<uint32_t>(affix.count, 4);
  for (uint32_t i = 0; i < n; ++i) text->append(QChar(affix.units[i]));
}

bool AppendExtract(DocRange* piece, Pane* pane, KnotInfo* knot, void* refcon);

// Whether the paragraph mark at mark is a kink that the visible pieces leave out (a list's last
// paragraph ends at the list's end kink), met where the piece ends and inside the range: that
// paragraph end is a line end in the text like any other. A table's and a row's kinks part cells
// and end no line of the text.
bool endsAtHiddenKink(QuintorDoc* doc, uint32_t mark, uint32_t pieceLim, uint32_t rangeLim) {
  if (mark != pieceLim || mark >= rangeLim || DocumentUnitAt(doc, mark) != 0x0001) return false;
  KnotInfo knot;
  FetchKnot(doc, mark, &knot, 0);
  if (knot.index == kQNNone || knot.kinkAtCp >= knot.kinkCount || knot.kinks[knot.kinkAtCp] != mark) return false;
  const uint32_t type = knot.entry.type;
  return type != kKnotTable && type != kKnotRow && type != kKnotChapter;
}

// The innermost table around cp, nesting counted: knot by knot outward from the innermost knot
// that holds cp (the walks that find a table's kinks by the nearest ones of its type take an
// inner table's kinks for the outer one's).
bool extractTableAround(QuintorDoc* doc, uint32_t cp, DocRange* table) {
  KnotInfo knot;
  FetchKnot(doc, cp, &knot, 0);
  while (knot.index != kQNNone && knot.entry.type != kKnotTable) {
    DocRange outer;
    if (knot.entry.type == kKnotChapter || !FindOuterKnot(&knot, &outer)) return false;
    FetchKnot(doc, outer.cpFirst, &knot, 0);
    if (knot.cpFirst != outer.cpFirst) return false;
  }
  if (knot.index == kQNNone) return false;
  *table = DocRange{doc, knot.cpFirst, knot.cpLim};
  return true;
}

// The table whose cell holds table, when that begins at or after from: a table in a cell is
// extracted with the table around it, as part of one of its cells.
bool extractOuterTable(QuintorDoc* doc, const DocRange& table, uint32_t from, DocRange* outer) {
  return table.cpFirst > 0 && extractTableAround(doc, table.cpFirst - 1, outer) && outer->cpFirst >= from &&
         outer->cpLim > table.cpFirst;
}

// The table an extraction from cp tracks: the outermost table that holds cp and begins before it,
// at or after floor (a range that starts in a cell takes its part of every table around that cell,
// so that their cells are told apart too); otherwise the next table at or after cp.
uint32_t extractTrackedTable(QuintorDoc* doc, uint32_t cp, uint32_t floor) {
  DocRange table{doc, 0, 0};
  if (!extractTableAround(doc, cp, &table) || table.cpFirst >= cp || table.cpFirst < floor)
    return extractNextTable(doc, cp);
  for (DocRange outer; extractOuterTable(doc, table, floor, &outer);) table = outer;
  return table.cpFirst;
}

// The cells of the table's rows that [from, to) reaches, as TAB-separated lines, one line per
// row, whatever the cells hold. A cell's closing paragraph mark becomes the TAB; a cell without
// one of its own (its paragraph ends at its kink) gets the TAB after its text, so no text is lost
// and empty cells keep their place. The paragraphs of a cell that holds several are parted by
// line ends, and a table in a cell gives its own rows and cells there. A range that starts or
// ends inside the table takes only its part of the cells at its edges, as the table copy does: a
// separator goes between the cells taken, and after the last one only when the range runs on out
// of the table, or when it takes nothing but that cell's closing mark: a range of a cell's end
// alone reads as the separator it stands for.
void extractTable(const DocRange& table, Pane* pane, ExtractContext* ctx, uint32_t from, uint32_t to) {
  QuintorDoc* doc = table.doc;
  uint32_t cp = table.cpFirst + 1;
  bool pending = false;
  QChar separator = QLatin1Char('\t');
  uint32_t closed = 0;  // the closing mark of the last cell reached
  bool took = false;    // any text or separator taken
  bool done = false;
  while (!done && cp + 1 < table.cpLim) {
    KnotInfo row;
    FetchKnot(doc, cp, &row, kKnotRow);
    if (row.index == kQNNone || row.cpFirst != cp || row.kinkCount < 2) break;
    for (uint32_t k = 0; k + 1 < row.kinkCount; ++k) {
      const uint32_t opening = row.kinks[k], closing = row.kinks[k + 1];
      if (closing < from) continue;
      if (opening + 1 >= to) {
        done = true;
        break;
      }
      closed = closing;
      if (pending) {
        ctx->text += separator;
        took = true;
      }
      const uint32_t first = std::max(opening + 1, from), lim = std::min(closing, to);
      // A cell taken from its start holds no table begun before it: the next one is tracked. Only
      // a cell the range starts inside looks for the tables around its start, once; finding them
      // walks the whole of this table, which cell after cell would make the copy of a long table
      // take time as the square of its size.
      const uint32_t tracked =
          first == opening + 1 ? extractNextTable(doc, first) : extractTrackedTable(doc, first, opening + 1);
      ExtractContext cell{QString(), tracked, ctx->withAffixes, lim, first};
      DocRange r{doc, first, lim};
      if (r.cpFirst < r.cpLim) FetchVisibleText(&r, pane, AppendExtract, &cell);
      if (cell.text.endsWith(QLatin1Char('\n'))) cell.text.chop(1);
      ctx->text += cell.text;
      took = took || !cell.text.isEmpty();
      pending = true;
      separator = k + 2 == row.kinkCount ? QLatin1Char('\n') : QLatin1Char('\t');
    }
    cp = row.cpLim;
  }
  if (pending && ((table.cpLim >= 2 && to > table.cpLim - 2) || (!took && to > closed))) ctx->text += separator;
}

// The tables the walk has passed, up to upTo, with no visible text in them (their cells are all
// empty, so no piece led to them): each reads as its rows' TABs and line ends, as a table with
// text does.
void extractPassedTables(QuintorDoc* doc, Pane* pane, ExtractContext* ctx, uint32_t upTo) {
  while (ctx->tableCp < upTo) {
    KnotInfo table;
    FetchKnot(doc, ctx->tableCp, &table, kKnotTable);
    if (table.index == kQNNone || table.cpFirst != ctx->tableCp || table.cpLim > upTo) return;
    extractTable(RangeOfKnot(table), pane, ctx, ctx->first, ctx->limit);
    ctx->tableCp = extractNextTable(doc, table.cpLim);
  }
}

bool AppendExtract(DocRange* piece, Pane* pane, KnotInfo* knot, void* refcon) {
  auto* ctx = static_cast<ExtractContext*>(refcon);
  QuintorDoc* doc = piece->doc;
  extractPassedTables(doc, pane, ctx, piece->cpFirst);
  if (piece->cpFirst > ctx->tableCp) {
    DocRange table;
    if (extractTableAround(doc, piece->cpFirst, &table)) {
      // The outermost table the walk has come to.
      for (DocRange outer; extractOuterTable(doc, table, ctx->tableCp, &outer);) table = outer;
      extractTable(table, pane, ctx, ctx->first, ctx->limit);
      ctx->tableCp = extractNextTable(doc, table.cpLim);
      piece->cpLim = table.cpLim;
      return true;
    }
    ctx->tableCp = extractNextTable(doc, piece->cpLim);
  }
  if (!knot) {
    uint32_t cp = piece->cpFirst;
    while (cp < piece->cpLim) {
      DocRange para;
      Props props;
      FetchParaProps(doc, pane, cp, &para, &props);
      const uint32_t mark = para.cpLim > 0 ? para.cpLim - 1 : 0;
      if (ctx->withAffixes && cp == para.cpFirst) extractAffix(&ctx->text, props.para.prefix);
      const uint32_t end = std::min(piece->cpLim, mark);
      if (end > cp) ctx->text += RawTextString(doc, cp, end);
      if ((mark >= cp && mark < piece->cpLim) || endsAtHiddenKink(doc, mark, piece->cpLim, ctx->limit)) {
        if (ctx->withAffixes) extractAffix(&ctx->text, props.para.suffix);
        ctx->text += QLatin1Char('\n');
      }
      uint32_t next = std::min(piece->cpLim, para.cpLim);
      if (next <= cp) break;
      cp = next;
    }
    return true;
  }
  if (knot->entry.type == kKnotLink && knot->kinkCount >= 3)
    ctx->text += RawTextString(doc, knot->kinks[1] + 1, knot->kinks[2]);
  else if (knot->entry.type == kKnotVariable)
    ctx->text +=
        VariableString(doc, pane, knot->cpFirst, knot->entry.value, knot->entry.value3 & 0xFFFFu, knot->entry.value2);
  piece->cpLim = knot->cpLim;
  return true;
}

}  // namespace

QString ExtractPlainText(DocRange* range, uint8_t withAffixes) {
  QuintorDoc* doc = range->doc;
  if (!doc) return QString();
  // A range that starts inside a table tracks that table, so that its cells are told apart.
  ExtractContext ctx{QString(), extractTrackedTable(doc, range->cpFirst, 0), withAffixes, range->cpLim, range->cpFirst};
  DocRange copy = *range;
  FetchVisibleText(&copy, nullptr, AppendExtract, &ctx);
  extractPassedTables(doc, nullptr, &ctx, range->cpLim);
  // A range of nothing but a cell's end shows no text of its own, yet it reads as the separator
  // it stands for in the table whose cell it ends, as a copy of it does.
  DocRange table{doc, 0, 0};
  if (ctx.text.isEmpty() && extractTableAround(doc, range->cpFirst, &table) && table.cpFirst < range->cpFirst)
    extractTable(table, nullptr, &ctx, range->cpFirst, range->cpLim);
  return ctx.text.isEmpty() ? QString() : ctx.text;
}
