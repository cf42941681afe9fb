// Attributed-text export into a QTextDocument.

#include "QNExportText.h"

#include "QNKnot.h"
#include "QNLineSegment.h"
#include "QNLists.h"
#include "QNPane.h"
#include "QNStyles.h"
#include "QNTables.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"
#include "KXLogger.h"
#include "Kolor.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextListFormat>
#include <QTextOption>
#include <QTextTable>
#include <QTextTableCell>
#include <QTextTableCellFormat>
#include <QTextTableFormat>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

// Document lengths are divided by this to get the point values that Qt formats take.
constexpr double kEtPoint = kEmuPerPoint;

// Marker kinds of a ListMarker.
constexpr uint32_t kEtMarkerUndefined = 0;
constexpr uint32_t kEtMarkerBullet = 1;
constexpr uint32_t kEtMarkerCheckbox = 2;
// Only the number kind gets a Qt numbering style, a prefix and a suffix; every kind's marker
// format string is also stored on the list format.
constexpr uint32_t kEtMarkerNumber = 3;

// Walk state shared by the export functions: the cursor writes into result while cp moves through
// the document, and the list fields follow the list knot that the walk is in or is heading for.
struct EtContext {
  QuintorDoc* doc = nullptr;
  QTextDocument* result = nullptr;
  QTextCursor cursor;
  bool blockUsed = false;  // the cursor's block already holds an exported paragraph
  // The next document position to export.
  uint32_t cp = 0;
  // End of the whole export, already clipped to the document's length.
  uint32_t limit = 0;
  // The bound a paragraph may not pass: the next table's start at the top level, or the end of the
  // current cell's kink inside a table.
  uint32_t stepLimit = 0;
  // The low byte of the caller's flags; when nonzero, alignment, indents, fixed line height and
  // spacing are dropped, but line multiples and tabs are kept.
  uint8_t plain = 0;
  double fontScale = 1.0;
  // An empty range (cpFirst == cpLim) means no list starts there, and paragraphs skip list
  // handling.
  DocRange listRange{};
  ListProps listProps{};
  bool listsMade = false;
  std::array<QTextListFormat, 9> listFormats{};
  // One text list per level; it is created at that level's first item and extended after that, and
  // all are cleared when the walk moves to another list.
  std::array<QTextList*, 9> lists{};
};

// Takes the list entry that indexOfCpAfter gives for cp; if none is left, the range collapses to
// max(cp, limit), so it is empty and at or past the end of the export. The range is also left
// empty unless a list knot starts exactly at that position.
void EtSetNextListRange(EtContext* ctx, uint32_t cp) {
  QuintorDoc* doc = ctx->doc;
  const quint64 i = doc->listList->indexOfCpAfter(static_cast<qint32>(cp));
  const uint32_t listCp =
      i < doc->listList->count() ? static_cast<uint32_t>(doc->listList->cpAtIndex(i)) : std::max(cp, ctx->limit);
  ctx->listRange = DocRange{doc, listCp, listCp};
  if (listCp >= ctx->limit) return;
  DocRange list;
  if (CpIsWithinKnot(doc, listCp, kKnotList, &list) && list.cpFirst == listCp) ctx->listRange = list;
}

Qt::Alignment EtAlignment(uint32_t align) {
  switch (align) {
    case 1:
      return Qt::AlignHCenter;
    case 2:
      return Qt::AlignJustify;
    case 3:
      return Qt::AlignRight;
    default:
      return Qt::AlignLeft;
  }
}

// Code 3 becomes a delimiter tab, and EtBlockFormat sets its delimiter to '.'.
QTextOption::TabType EtTabType(uint32_t alignment) {
  switch (alignment) {
    case 1:
      return QTextOption::CenterTab;
    case 2:
      return QTextOption::RightTab;
    case 3:
      return QTextOption::DelimiterTab;
    default:
      return QTextOption::LeftTab;
  }
}

// Codes other than 4 and 5 fall back to a single line.
QTextCharFormat::UnderlineStyle EtUnderline(uint32_t code) {
  switch (code) {
    case 4:
      return QTextCharFormat::DotLine;
    case 5:
      return QTextCharFormat::DashUnderline;
    default:
      return QTextCharFormat::SingleUnderline;  // single, double and thick alike: Qt has one line
  }
}

// Numbered markers map formats 1 to 4; any other format, hexadecimal and octal included, shows as
// decimal. Other markers are judged by their format string: circle, square or box, and a disc for
// everything else, such as hyphens, diamonds, checks or custom characters.
QTextListFormat::Style EtListStyle(const ListMarker& m) {
  if (m.kind == kEtMarkerNumber) {
    switch (m.numberFormat) {
      case 1:
        return QTextListFormat::ListUpperRoman;
      case 2:
        return QTextListFormat::ListLowerRoman;
      case 3:
        return QTextListFormat::ListUpperAlpha;
      case 4:
        return QTextListFormat::ListLowerAlpha;
      default:
        return QTextListFormat::ListDecimal;
    }
  }
  const QString f = ListMarkerFormat(m);
  if (f == QLatin1String("{circle}")) return QTextListFormat::ListCircle;
  if (f == QLatin1String("{square}") || f == QLatin1String("{box}")) return QTextListFormat::ListSquare;
  return QTextListFormat::ListDisc;
}

// The nine text-list formats of the current list, its undefined levels filled as its markers show.
void EtMakeListFormats(EtContext* ctx) {
  Props props = MakeProps(kListPropsKind);
  KnotInfo info;
  FetchList(ctx->doc, ctx->listRange.cpFirst, &info, &props);
  // If the fetch yields some other kind of props, default list props are used.
  ListProps lp = props.kind == kListPropsKind ? props.list : MakeProps(kListPropsKind).list;
  if (lp.markers[0].kind == kEtMarkerUndefined) lp.markers[0] = ListMarker{kEtMarkerNumber, 0, 0, u'.'};
  // Each undefined level copies the level above it. For example, if only levels 0 and 2 are
  // defined, level 1 repeats level 0 and levels 3 to 8 repeat level 2.
  for (int k = 1; k < 9; ++k)
    if (lp.markers[k].kind == kEtMarkerUndefined) lp.markers[k] = lp.markers[k - 1];
  ctx->listProps = lp;
  for (int k = 0; k < 9; ++k) {
    const ListMarker& m = lp.markers[k];
    QTextListFormat f;
    f.setStyle(EtListStyle(m));
    // Level k gets indent k + 1, so even the top level is indented one step.
    f.setIndent(k + 1);
    if (m.kind == kEtMarkerNumber) {
      f.setNumberPrefix(m.charBefore ? QString(QChar(m.charBefore)) : QString());
      f.setNumberSuffix(m.charAfter ? QString(QChar(m.charAfter)) : QString());
    }
    // Qt list formats have no field for the marker string or the show-all-levels flag, so they are
    // carried as custom properties.
    f.setProperty(kQNListMarkerFormatProperty, ListMarkerFormat(m));
    f.setProperty(kQNListPrependProperty, lp.showAllLevels != 0);
    ctx->listFormats[k] = f;
    // Cleared so that the first item of each level creates a fresh QTextList for this list.
    ctx->lists[k] = nullptr;
  }
  ctx->listsMade = true;
}

QTextBlockFormat EtBlockFormat(EtContext* ctx, const ParaProps& para) {
  QTextBlockFormat f;
  const bool plain = ctx->plain != 0;
  f.setAlignment(EtAlignment(plain ? 0 : para.alignment));
  if (!plain) {
    if (para.rightIndent != 0) f.setRightMargin(para.rightIndent / kEtPoint);
    if (para.leftIndent != 0) f.setLeftMargin(para.leftIndent / kEtPoint);
    if (para.firstIndent != 0) f.setTextIndent(para.firstIndent / kEtPoint);
    // A negative line height means a fixed height and a positive one a minimum. For example, -12 *
    // kEtPoint gives a fixed 12 pt.
    if (para.lineHeight != 0)
      f.setLineHeight(std::abs(static_cast<double>(para.lineHeight)) / kEtPoint,
                      para.lineHeight < 0 ? QTextBlockFormat::FixedHeight : QTextBlockFormat::MinimumHeight);
    if (para.spaceBefore != 0) f.setTopMargin(para.spaceBefore / kEtPoint);
    if (para.spaceAfter != 0) f.setBottomMargin(para.spaceAfter / kEtPoint);
  }
  // A line multiple is used only when no line height is set, and in plain mode too. A multiple of
  // 1.5 * kEtPoint becomes 150 percent proportional height.
  if (para.lineMultiple != 0 && para.lineHeight == 0)
    f.setLineHeight(para.lineMultiple / kEtPoint * 100.0, QTextBlockFormat::ProportionalHeight);
  QList<QTextOption::Tab> tabs;
  // The count is clamped to kMaxTabStops, so the loop stays within the tabs array.
  const int count = std::min<int>(para.tabCount, kMaxTabStops);
  for (int i = 0; i < count; ++i) {
    const TabStop t = para.tabs[i];
    QTextOption::Tab tab(TabPosition(t) / kEtPoint, EtTabType(TabAlignment(t)));
    if (tab.type == QTextOption::DelimiterTab) tab.delimiter = QLatin1Char('.');
    tabs.append(tab);
  }
  f.setTabPositions(tabs);
  return f;
}

QTextCharFormat EtCharFormat(EtContext* ctx, const CharProps& ch, const ParaProps& para) {
  QTextCharFormat f;
  QFont font = FontForProperties(&ch);
  // Scaling is applied only for a finite, positive factor other than 1, and sizes are kept at 1 pt
  // or more: 10 pt at scale 0.05 gives 0.5, which becomes 1.
  if (ctx->fontScale != 1.0 && std::isfinite(ctx->fontScale) && ctx->fontScale > 0)
    font.setPointSizeF(std::max(1.0, font.pointSizeF() * ctx->fontScale));
  f.setFont(font);
  // The traits are the record's own, also where the font table does not know the font.
  if (ch.bold) f.setFontWeight(QFont::Bold);
  if (ch.italic) f.setFontItalic(true);
  // Black is left unset, so such text takes the document's default foreground.
  if (ch.color != kQNBlack && KolorIsColor(ch.color)) f.setForeground(ColorFromKolor(ch.color));
  // The run's own back color wins; otherwise the paragraph border's back color shades the run.
  if (KolorIsColor(ch.backColor))
    f.setBackground(ColorFromKolor(ch.backColor));
  else if (KolorIsColor(para.border.backColor))
    f.setBackground(ColorFromKolor(para.border.backColor));
  if (ch.underline != 0) f.setUnderlineStyle(EtUnderline(ch.underline));
  // The outline pen uses the text color, or black when the record holds no color.
  if (ch.outline) f.setTextOutline(QPen(ColorFromKolor(KolorIsColor(ch.color) ? ch.color : kQNBlack), 1.0));
  if (ch.strike) f.setFontStrikeOut(true);
  if (ch.expand != 0) {
    f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    f.setFontLetterSpacing(ch.expand / kEtPoint);
  }
  // A negative subscript value raises the text and a positive one lowers it.
  if (ch.subscript < 0) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
  if (ch.subscript > 0) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
  return f;
}

// Appends text to the current block; a paragraph end inside it becomes a line break, the one at
// its end is dropped (blocks are the paragraphs).
void EtAppend(EtContext* ctx, QString text, const QTextCharFormat& format) {
  // For example, "ab\ncd\n" is inserted as "ab", a line separator, then "cd". Text that ends up
  // empty inserts nothing.
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  text.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
  if (!text.isEmpty()) ctx->cursor.insertText(text, format);
}

// Exports one paragraph from ctx->cp as one block, with its list membership and character runs,
// and leaves ctx->cp at or past the paragraph's end, which is clipped to stepLimit.
void EtExportParagraph(EtContext* ctx) {
  QuintorDoc* doc = ctx->doc;
  // The chapter head (name, headers, footers) is not part of the text.
  DocRange head;
  // Positions inside a chapter knot's head are skipped to the head's end, clipped to stepLimit,
  // and no block is made.
  if (CpIsWithinKnot(doc, ctx->cp, kKnotChapter, &head) && head.cpLim > ctx->cp) {
    ctx->cp = std::min(head.cpLim, ctx->stepLimit);
    return;
  }
  DocRange paraRange;
  Props paraProps = MakeProps(kParaPropsKind);
  FetchParaProps(doc, CurrentPane(doc), ctx->cp, &paraRange, &paraProps);
  const ParaProps para = paraProps.kind == kParaPropsKind ? paraProps.para : MakeProps(kParaPropsKind).para;
  uint32_t end = std::min(paraRange.cpLim, ctx->stepLimit);
  // An empty or stale paragraph range still moves the walk one position forward. When cp already
  // equals stepLimit, end stays at cp, and the caller forces the step.
  if (end <= ctx->cp) end = std::min(ctx->cp + 1, ctx->stepLimit);

  const QTextBlockFormat blockFormat = EtBlockFormat(ctx, para);
  // The first paragraph reuses the empty block under the cursor, at the document's start or in a
  // fresh cell; later ones open new blocks.
  if (ctx->blockUsed)
    ctx->cursor.insertBlock(blockFormat, QTextCharFormat());
  else
    ctx->cursor.setBlockFormat(blockFormat);
  ctx->blockUsed = true;

  // Lists.
  if (ctx->listRange.cpFirst < ctx->listRange.cpLim && ctx->listRange.cpFirst <= ctx->cp) {
    if (!ctx->listsMade) EtMakeListFormats(ctx);
    StyleEntry style{};
    // Only paragraphs whose style is one of the nine list styles become items; the level is the
    // style's offset from kStyleIdList1.
    if (GetStyleEntry(doc, para.style, &style) && style.id >= kStyleIdList1 && style.id < kStyleIdList1 + 9) {
      const uint32_t level = style.id - kStyleIdList1;
      if (!ctx->lists[level])
        ctx->lists[level] = ctx->cursor.createList(ctx->listFormats[level]);
      else
        ctx->lists[level]->add(ctx->cursor.block());
    }
    // The list ends when the paragraph reaches its last position. For a list [100, 200), a
    // paragraph ending at 199 gives 200 >= 200, and the walk moves on to the next list with
    // cleared formats.
    if (end + 1 >= ctx->listRange.cpLim) {
      EtSetNextListRange(ctx, ctx->listRange.cpLim);
      ctx->listsMade = false;
      ctx->lists.fill(nullptr);
    }
  }

  // Character runs.
  uint32_t cp = ctx->cp;
  while (cp < end) {
    DocRange run;
    Props charProps = MakeProps(kCharPropsKind);
    FetchCharProps(doc, cp, &run, &charProps);
    // Each run covers at least one position and never passes the paragraph's end.
    uint32_t runLim = std::min(end, run.cpLim > cp ? run.cpLim : cp + 1);
    // A link starts a run of its own, also where its text has the props of the text before it.
    for (quint64 i = doc->knots->indexOfCpAfter(static_cast<qint32>(cp + 1)); i < doc->knots->count(); ++i) {
      Knot k{};
      const auto kcp = static_cast<uint32_t>(doc->knots->cpGetEntry(&k, i));
      if (kcp >= runLim) break;
      if (k.type == kKnotLink && k.kink == kKinkBeg) {
        runLim = kcp;
        break;
      }
    }
    const CharProps ch = charProps.kind == kCharPropsKind ? charProps.ch : MakeProps(kCharPropsKind).ch;
    QTextCharFormat format = EtCharFormat(ctx, ch, para);
    DocRange link;
    // A link's text is replaced by its address, read from the raw text between the knot's first
    // position + 1 and its second kink.
    if (CpIsWithinKnot(doc, cp, kKnotLink, &link)) {
      KnotInfo info;
      FetchKnot(doc, link.cpFirst, &info, kKnotLink);
      QString address;
      if (info.index != kQNNone && info.kinkCount >= 2) address = RawTextString(doc, info.cpFirst + 1, info.kinks[1]);
      if (IsExportableLinkAddress(address)) {
        format.setAnchor(true);
        // The address is parsed strictly and written fully encoded as the anchor target.
        format.setAnchorHref(QUrl(address, QUrl::StrictMode).toString(QUrl::FullyEncoded));
      } else {
        LogString("Can't export link: %@", address);
      }
      // An address that cannot be exported is still written, as plain text without an anchor.
      EtAppend(ctx, address, format);
      // The link's own text stands for its address; what follows it in the run goes on.
      cp = link.cpLim > cp ? link.cpLim : runLim;
      continue;
    }
    DocRange piece{doc, cp, runLim};
    EtAppend(ctx, ExtractPlainText(&piece, 1), format);
    cp = runLim;
  }
  // Runs can end past end when a link is longer than the paragraph, so the larger value is kept.
  ctx->cp = std::max(end, cp);
}

// The rows of the table knot from its first row up to min(limit, the table's end), as a table.
void EtExportTable(EtContext* ctx, const KnotInfo& table, const TableProps& props) {
  QuintorDoc* doc = ctx->doc;
  // The table's last two positions are never scanned for rows; for a table [50, 90), rows must
  // start before min(limit, 88).
  const uint32_t rowsLim = std::min(ctx->limit, table.cpLim >= 2 ? table.cpLim - 2 : table.cpLim);
  std::vector<KnotInfo> rows;
  for (uint32_t cp = table.cpFirst + 1; cp < rowsLim;) {
    KnotInfo row;
    FetchKnot(doc, cp, &row, kKnotRow);
    // The scan stops at the first row that is missing, does not start where the previous one
    // ended, or runs past the table's end.
    if (row.index == kQNNone || row.cpFirst != cp || row.cpLim <= cp || row.cpLim > table.cpLim) break;
    rows.push_back(row);
    cp = row.cpLim;
  }
  const auto columns = static_cast<int>(TableColumnCount(&props));
  if (rows.empty()) return;

  QTextTableFormat tableFormat;
  QList<QTextLength> widths;
  // Column widths become fixed lengths in points.
  for (int c = 0; c < columns; ++c)
    widths.append(QTextLength(QTextLength::FixedLength, props.columnWidths[c] / kEtPoint));
  tableFormat.setColumnWidthConstraints(widths);
  tableFormat.setCellPadding(0);
  tableFormat.setCellSpacing(0);
  // A table cannot share a block that already holds a paragraph, so a fresh block is opened first.
  if (ctx->blockUsed) {
    ctx->cursor.insertBlock();
    ctx->blockUsed = false;
  }
  QTextTable* textTable = ctx->cursor.insertTable(static_cast<int>(rows.size()), columns, tableFormat);
  const uint32_t savedStep = ctx->stepLimit;
  for (size_t r = 0; r < rows.size(); ++r) {
    const KnotInfo& row = rows[r];
    // A row counts as the last one when its end lies within one position of the table's end.
    const bool lastRow = row.cpLim + 1 >= table.cpLim;
    for (int c = 0; c < columns; ++c) {
      QTextTableCell cell = textTable->cellAt(static_cast<int>(r), c);
      QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
      const auto column = static_cast<uint32_t>(c);
      Knot kink{};
      // Kink column + 1 closes the cell, and its value, if it is a color, shades the cell.
      if (column + 1 < row.kinkCount && KnotEntryAtCp(doc, row.kinks[column + 1], &kink) && KolorIsColor(kink.value))
        cellFormat.setBackground(ColorFromKolor(kink.value));
      // With insideOnly set, padding is applied only on the table's outer edges: the first and
      // last column, and the first and last row.
      const bool inside = props.insideOnly != 0;
      if (props.cellLeft != 0 && (!inside || c == 0)) cellFormat.setLeftPadding(props.cellLeft / kEtPoint);
      if (props.cellRight != 0 && (!inside || c + 1 == columns)) cellFormat.setRightPadding(props.cellRight / kEtPoint);
      if (props.cellBefore != 0 && (!inside || r == 0)) cellFormat.setTopPadding(props.cellBefore / kEtPoint);
      if (props.cellAfter != 0 && (!inside || lastRow)) cellFormat.setBottomPadding(props.cellAfter / kEtPoint);
      cell.setFormat(cellFormat);
      // Cells without a closing kink keep only their format and stay empty.
      if (column + 1 >= row.kinkCount) continue;
      ctx->cursor = cell.firstCursorPosition();
      ctx->blockUsed = false;
      // The cell's text runs from just after its opening kink up to its closing kink.
      ctx->cp = row.kinks[column] + 1;
      ctx->stepLimit = row.kinks[column + 1];
      while (ctx->cp < ctx->stepLimit) EtExportParagraph(ctx);
    }
  }
  // The cursor moves to the block after the table, so later paragraphs land outside it.
  ctx->cursor = textTable->lastCursorPosition();
  ctx->cursor.movePosition(QTextCursor::NextBlock);
  ctx->blockUsed = false;
  // The walk resumes at the table's end even if that lies past limit, which ends the caller's
  // loop.
  ctx->cp = table.cpLim;
  ctx->stepLimit = savedStep;
}

}  // namespace

QString ListNumberFormatName(uint32_t numberFormat) {
  switch (numberFormat) {
    case 1:
      return QStringLiteral("upper-roman");
    case 2:
      return QStringLiteral("lower-roman");
    case 3:
      return QStringLiteral("upper-alpha");
    case 4:
      return QStringLiteral("lower-alpha");
    case 9:
      return QStringLiteral("lower-hexadecimal");
    case 10:
      return QStringLiteral("octal");
    default:
      return QStringLiteral("decimal");
  }
}

// Bullets use charBefore, or kQNBullet when it is zero; known characters map to brace names, and
// any other character is returned as itself. Numbers give charBefore, the brace name and
// charAfter: format 2 with ')' after gives "{lower-roman})".
QString ListMarkerFormat(const ListMarker& m) {
  if (m.kind == kEtMarkerBullet) {
    const char16_t bullet = m.charBefore ? m.charBefore : kQNBullet;
    switch (bullet) {
      case u'-':
        return QStringLiteral("{hyphen}");
      case 0x2022:
        return QStringLiteral("{disc}");
      case 0x25A0:
      case 0x25AA:
        return QStringLiteral("{square}");
      case 0x25A1:
      case 0x25AB:
        return QStringLiteral("{box}");
      case 0x25C6:
        return QStringLiteral("{diamond}");
      case 0x25CB:
      case 0x25E6:
        return QStringLiteral("{circle}");
      case 0x2713:
      case 0x2714:
        return QStringLiteral("{check}");
      default:
        return QString(QChar(bullet));
    }
  }
  if (m.kind == kEtMarkerCheckbox) return QStringLiteral("{box}");
  if (m.kind == kEtMarkerNumber) {
    QString f;
    if (m.charBefore) f += QChar(m.charBefore);
    f += QLatin1Char('{') + ListNumberFormatName(m.numberFormat) + QLatin1Char('}');
    if (m.charAfter) f += QChar(m.charAfter);
    return f;
  }
  return QStringLiteral("{disc}");
}

bool IsExportableLinkAddress(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  // Relative addresses are rejected, including an empty one, since it has no scheme; the scheme
  // test is case-insensitive.
  if (!url.isValid() || url.isRelative()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto") ||
         scheme == QLatin1String("file");
}

// Returns an empty document when doc or its knots are null, or when the range is empty after
// clipping to cpMac. Otherwise it alternates between tables and paragraphs until limit.
std::unique_ptr<QTextDocument> ExportAttributedText(QuintorDoc* doc, uint32_t cpFirst, uint32_t cpLim, uint32_t flags,
                                                    double scale) {
  auto result = std::make_unique<QTextDocument>();
  if (!doc || !doc->knots) return result;
  cpLim = std::min(cpLim, doc->cpMac);
  if (cpFirst >= cpLim) return result;
  EtContext ctx;
  ctx.doc = doc;
  ctx.result = result.get();
  ctx.cursor = QTextCursor(result.get());
  ctx.cp = cpFirst;
  ctx.limit = cpLim;
  ctx.stepLimit = cpLim;
  ctx.plain = static_cast<uint8_t>(flags & 0xFF);
  ctx.fontScale = scale;
  // The current pane is forced to 0 for the export and restored before returning.
  const uint32_t savedPane = doc->currentPane;
  doc->currentPane = 0;
  // A positive document default tab becomes the default tab distance.
  if (doc->docProps.defaultTab > 0) {
    QTextOption option = result->defaultTextOption();
    option.setTabStopDistance(doc->docProps.defaultTab / kEtPoint);
    result->setDefaultTextOption(option);
  }

  // Gives the position of the table entry that indexOfCpAfter yields for cp, or cpMac when none is
  // left.
  auto nextTable = [&](uint32_t cp) {
    const quint64 i = doc->tableList->indexOfCpAfter(static_cast<qint32>(cp));
    return i < doc->tableList->count() ? static_cast<uint32_t>(doc->tableList->cpAtIndex(i)) : doc->cpMac;
  };
  uint32_t table = nextTable(cpFirst);
  EtSetNextListRange(&ctx, cpFirst);
  while (ctx.cp < ctx.limit) {
    if (ctx.cp == table) {
      KnotInfo tableInfo, rowInfo;
      TableProps props;
      if (FetchTable(doc, table, &tableInfo, &rowInfo, &props) && tableInfo.cpFirst == table &&
          tableInfo.cpLim > table) {
        EtExportTable(&ctx, tableInfo, props);
        // The walk never moves backwards, even if the table handler stopped early.
        ctx.cp = std::max(ctx.cp, tableInfo.cpLim);
      } else {
        ctx.cp = table + 1;  // a damaged table: its kink is passed
      }
      table = nextTable(ctx.cp);
      // A list that ended before the table's end is dropped, and the next list range is sought
      // from the new position.
      if (ctx.listRange.cpLim <= ctx.cp && ctx.listRange.cpFirst < ctx.listRange.cpLim) {
        EtSetNextListRange(&ctx, ctx.cp);
        ctx.listsMade = false;
        ctx.lists.fill(nullptr);
      }
      continue;
    }
    // Paragraphs stop at the next table so that the table branch above picks it up.
    ctx.stepLimit = std::min(table, ctx.limit);
    const uint32_t before = ctx.cp;
    EtExportParagraph(&ctx);
    // Guarantees progress when a paragraph step did not move the walk.
    if (ctx.cp <= before) ctx.cp = before + 1;
  }
  doc->currentPane = savedPane;
  return result;
}
