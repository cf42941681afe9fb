// Lays out a help topic and a document with lists, tabs, tables and bordered paragraphs at 400
// points and draws the laid-out lines into PNGs (text, tab and object runs, cell and border
// rectangles), checking what a reader would see: every line within the width, lines stacked
// without overlap, text drawn in each line.

#include "QNEngineFixture.h"
#include "QNLayoutSupport.h"

#include "QNBorders.h"
#include "QNEngine.h"
#include "QNReader.h"
#include "QNStyles.h"
#include "QNTables.h"
#include "Typesetter.h"

#include "KXArrayCP.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace qntest;

namespace {

// Layout units per point: cell indents are divided by it to get points, and widths and tab stops
// are multiplied by it (120 * kPt is 120 points).
constexpr int32_t kPt = 12700;
// Layout width in points; the image adds a margin on each side, 424 pixels wide in all.
constexpr double kWidth = 400;
constexpr double kMargin = 12;  // the pane's left margin

class LayoutPictureTest : public EngineTest {};

// Draws the runs of a formatted line whose box starts at (x, y).
void DrawRuns(QPainter& p, FormattedLine* line, double x, double y) {
  // Runs are placed from the line's baseline, and each run's x is an offset from lineStartX, so rx
  // = x + lineStartX + r->x.
  const double baseline = y + line->baseline;
  for (uint32_t i = 0; i < LineRunCount(line); ++i) {
    const LineRun* r = LineRunAt(line, i);
    const double rx = x + line->lineStartX + r->x;
    switch (r->kind) {
      case kRunSegment:
        p.setPen(Qt::black);
        // A segment with no laid-out text line draws nothing; the segment's baseline shift moves
        // it off the line's baseline.
        if (r->segment && r->segment->line)
          r->segment->line->draw(&p, QPointF(rx, baseline + r->segment->baselineShift));
        break;
      case kRunTab:
        // A tab shows as a 2-point blue bar sitting on the baseline across the tab's width.
        p.fillRect(QRectF(rx, baseline - 2, r->width, 2), QColor(120, 170, 255));
        break;
      case kRunCheckBox:
        p.setPen(Qt::black);
        p.drawRect(QRectF(rx, baseline - 9, 9, 9));
        break;
      case kRunPicture:
        // A picture is a teal block rising objectHeight above the baseline.
        p.fillRect(QRectF(rx, baseline - r->objectHeight, r->width, r->objectHeight), QColor(0, 128, 128));
        break;
      case kRunUnderline:
        p.fillRect(QRectF(rx, baseline + 1.5, r->width, 0.8), Qt::black);
        break;
      case kRunBarTab:
        // Bar tabs take x + r->x without lineStartX and span the line's full height from its top.
        p.fillRect(QRectF(x + r->x, y, 0.8, line->lineHeight), Qt::darkGray);
        break;
      default:
        break;
    }
  }
}

// Lays out and draws the cells of a row line whose box starts at (x, y).
void DrawRow(QPainter& p, QuintorDoc* doc, Pane* pane, FormattedLine* row, double x, double y) {
  KnotInfo tableInfo, rowInfo;
  TableProps tp{};
  // A row whose table can't be fetched is skipped and draws nothing.
  if (!FetchTable(doc, row->rowFirst, &tableInfo, &rowInfo, &tp)) return;
  // Starts at 1 and is passed by pointer, so ApproximateRowNumber may change it.
  uint32_t rowCount = 1;
  const uint32_t number = ApproximateRowNumber(&tableInfo, &rowInfo, &tp, row->paneFirst, row->paneLim, &rowCount);
  // Cells are measured in a row rect at the origin, full layout width by the row line's height,
  // then translated to (x, y) when drawn.
  QRectF rowRect(0, 0, kWidth, row->lineHeight);
  QRectF cells[kMaxCellColumns];
  // Receives each column's text width, which is then the width its cell lines are formatted at.
  int32_t widths[kMaxCellColumns] = {};
  GetCellRects(&tp, number, rowCount, &tableInfo, &rowInfo, &rowRect, 1.0f, cells, widths);
  // One line record serves every cell, in table-cell mode with runs kept so DrawRuns has runs; it
  // is released when DrawRow returns.
  LineScope cell(doc, kFormatKeepRuns | kFormatTableCell, pane);
  for (int32_t c = 0; c < int32_t(TableColumnCount(&tp)); ++c) {
    DocRange range;
    // A negative index ends the loop, so no later cells of the row are drawn.
    if (IndexAndRangeForCell(&tableInfo, &rowInfo, 0, c, &range) < 0) break;
    p.setPen(QPen(QColor(200, 60, 60), 0.8));
    p.drawRect(cells[c].translated(x, y));
    const CellIndents indents = GetCellIndents(&tp, uint32_t(c), &tableInfo, &rowInfo);
    // Cell text starts below the cell's top by its before-indent, converted from units to points
    // (2 * kPt gives 2 points).
    double cy = y + cells[c].y() + double(indents.before) / kPt;
    for (uint32_t at = range.cpFirst; at < range.cpLim;) {
      FormatLine(at, widths[c], cell.get());
      DrawRuns(p, cell.get(), x + cells[c].x() + double(indents.left) / kPt, cy);
      cy += cell->lineHeight;
      // Steps at least one unit, so a line whose cpLim doesn't pass at can't loop forever.
      at = std::max(cell->cpLim, at + 1);
    }
  }
}

// Result of drawing: the image, how many lines were formatted, how many non-row lines reported
// overflow, and whether each line's top stayed at or below the previous line's bottom.
struct Drawn {
  QImage image;
  int lines = 0;
  int overflowing = 0;
  bool stacked = true;
};

// Lays the pane's lines out (the view as tall as needed) and draws them.
Drawn DrawDocument(QuintorDoc* doc, Pane* pane, FakePaneView* view, double height) {
  Drawn out;
  // The view gets the requested height before CalculateLines fills the pane's line table, so lines
  // are computed for that size.
  view->setBounds(QRectF(0, 0, kWidth + 2 * kMargin, height));
  uint32_t n = 0;
  CalculateLines(doc, pane, &n);
  out.image = QImage(int(kWidth + 2 * kMargin), int(height), QImage::Format_RGB32);
  out.image.fill(Qt::white);
  QPainter p(&out.image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(QPen(QColor(0, 160, 0), 0.5, Qt::DotLine));
  p.drawLine(QPointF(kMargin + kWidth, 0), QPointF(kMargin + kWidth, height));  // the right edge
  LineScope line(doc, kFormatKeepRuns, pane);
  KXArrayCP* table = pane->lineTable.get();
  double previousBottom = 0;
  for (quint64 i = 0; i < table->count(); ++i) {
    DraftLine d{};
    // Each entry gives a line's first cp and fills d with its box in view coordinates.
    const auto cp = uint32_t(table->cpGetEntry(&d, i));
    // A 0.01 tolerance absorbs float rounding; a top more than that above the previous bottom
    // counts as overlap.
    if (d.y < previousBottom - 0.01) out.stacked = false;
    previousBottom = d.y + d.height;
    // Re-formatted at the pane's draft width for this cp to get its runs and overflow flag.
    FormatLine(cp, static_cast<int32_t>(DraftWidth(doc, pane, cp)), line.get());
    ++out.lines;
    // Row lines are left out of the overflow count.
    if (line->lineKind != kLineTableRow && line->overflow) ++out.overflowing;
    p.setPen(QPen(QColor(225, 225, 225), 0.5));
    p.drawRect(QRectF(d.x, d.y, d.width, d.height));
    // A box is drawn only for lines in a paragraph frame with a nonzero border on at least one
    // side.
    if (line->paraFrame &&
        line->paraBorder.left + line->paraBorder.right + line->paraBorder.top + line->paraBorder.bottom > 0) {
      // The paragraph's box: its sides as the border display gives them.
      p.setPen(QPen(QColor(60, 60, 200), 1.0));
      const QRectF box(d.x + line->paraLeftEdge, d.y, line->paraRightEdge - line->paraLeftEdge, d.height);
      if (line->paraBorder.left) p.drawLine(box.topLeft(), box.bottomLeft());
      if (line->paraBorder.right) p.drawLine(box.topRight(), box.bottomRight());
      // Top and bottom sides are drawn only on a line with space above or below it, so lines
      // without that spacing show the sides alone.
      if (line->paraBorder.top && line->spaceAbove > 0) p.drawLine(box.topLeft(), box.topRight());
      if (line->paraBorder.bottom && line->spaceBelow > 0) p.drawLine(box.bottomLeft(), box.bottomRight());
    }
    if (line->lineKind == kLineTableRow)
      DrawRow(p, doc, pane, line.get(), d.x, d.y);
    else
      DrawRuns(p, line.get(), d.x, d.y);
  }
  return out;
}

void Save(const QImage& image, const char* name) {
  // Pictures are written to the build directory under the given name; the result of save is not
  // checked.
  const QString path = QStringLiteral(ZV_BINARY_DIR "/") + QString::fromLatin1(name);
  image.save(path);
}

// How many rows of the image hold anything but the background and the guide lines.
int InkedRows(const QImage& image) {
  int rows = 0;
  for (int y = 0; y < image.height(); ++y) {
    int dark = 0;
    // A pixel is ink when its gray level is below 120; more than two such pixels are needed, so a
    // thin vertical guide line crossing a row doesn't make it count.
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 120;
    rows += dark > 2;
  }
  return rows;
}

// Saves the picture and checks what a reader would see: enough lines, none past the right
// edge, lines stacked without overlap, text drawn.
void ExpectReadable(const Drawn& d, int minLines, const char* name) {
  Save(d.image, name);
  // Strictly more than minLines lines must be drawn.
  EXPECT_GT(d.lines, minLines) << name;
  EXPECT_EQ(d.overflowing, 0) << name;
  EXPECT_TRUE(d.stacked) << name;
  EXPECT_GT(InkedRows(d.image), 100) << name;
}

TEST_F(LayoutPictureTest, HelpTopic) {
  // The help document is looked up relative to the fixtures directory.
  const QString path = QFileInfo(QStringLiteral(ZV_FIXTURES_DIR "/../../resources/Help.ZVwrite")).absoluteFilePath();
  ASSERT_TRUE(QFileInfo::exists(path)) << "no help document at " << path.toStdString();
  QuintorDocPtr doc(NewQuintorDoc(kHelpDoc));
  QString failure;
  ASSERT_TRUE(ReadQuintorDocument(path, doc.get(), &failure)) << failure.toStdString();
  FakePaneView view(QRectF(0, 0, kWidth + 2 * kMargin, 100));
  Pane* pane = ShowInView(doc.get(), &view);
  doc->readOnly = 1;
  doc->docProps.ignoreMargins = 1;
  // The topic about the photo grid: a list with bold words in it.
  uint32_t topic = 1;
  for (uint32_t i = 0; i < ChapterCount(doc.get()); ++i)
    if (ChapterName(doc.get(), i).contains(QStringLiteral("grid"), Qt::CaseInsensitive)) {
      topic = i;
      break;
    }
  pane->chapterIndex = topic;
  // The pane starts at the chapter's first cp, so the lines drawn belong to that topic.
  pane->firstCp = ChapterCp(doc.get(), topic);
  const Drawn d = DrawDocument(doc.get(), pane, &view, 900);
  ExpectReadable(d, 8, "layout-help-topic.png");
  // The view is destroyed before the document, so the document's window pointer is cleared first.
  doc->window = nullptr;
}

TEST_F(LayoutPictureTest, TablesAndBorderedParagraphs) {
  DocSpec spec;
  spec.body = QStringLiteral(
      "Layout at 400 points: bold, italic and plain words in one paragraph that wraps over more than one "
      "line.\n"
      "Name\tCount\tPrice\n"
      "Apples\t12\t3.50\n"
      "{list First item in a list\nSecond item, long enough to wrap onto a second line under the first.\n}"
      "A bordered paragraph, boxed on every side, that also wraps onto a second line.\n"
      "The second bordered paragraph of the same group.\n"
      "{table{row Cell one\n|Cell two has more text that wraps\n|3\n}{row Second row\n|x\n|y\n}}"
      "After the table.\n");
  // A box border one point wide, set four points out from the text.
  auto box = [](ParaProps& p) {
    p.border.kind = kBorderBox;
    p.border.width = kPt;
    p.border.offset = 4 * kPt;
    p.border.color = 0x64000000;
  };
  QuintorDocPtr doc = BuildDoc(spec);
  ASSERT_TRUE(doc);
  const QString text = RawTextString(doc.get(), 0, doc->cpMac);
  // Maps a string to the cp where it first appears in the document's raw text.
  auto at = [&](const char* s) { return uint32_t(text.indexOf(QString::fromUtf8(s))); };
  // list is the unit just before "First item", the list's opening kink that SetKnotProps targets
  // below.
  const uint32_t tabs = at("Name\t"), apples = at("Apples"), list = at("First item") - 1, item2 = at("Second item"),
                 boxed = at("A bordered"), boxed2 = at("The second bordered");
  const uint32_t bold = at("bold"), italic = at("italic");
  auto stops = [](ParaProps& p) {
    p.tabCount = 2;
    // Kinds 2 and 3 are the right and decimal stops the checks at the end rely on.
    p.tabs[0] = MakeTabStop(150 * kPt, 2);
    p.tabs[1] = MakeTabStop(250 * kPt, 3);
  };
  SetParaProps(doc.get(), tabs, stops);
  SetParaProps(doc.get(), apples, stops);
  // The list paragraphs as "list 1" with a quarter-inch indent.
  for (uint32_t cp : {list + 1, item2}) {
    DocRange para{doc.get(), cp, cp + 1};
    ForceRangeToStyleId(&para, kStyleIdList1);
  }
  Props lp = MakeProps(kListPropsKind);
  SetBaseProperties(kListPropsKind, &lp);
  // 228600 / 12700 = 18 points.
  lp.list.indent = 228600;
  SetKnotProps(doc.get(), list, lp);
  // UseTestFont sets font and size over the whole document; the bold and italic edits after it set
  // only their own flags.
  UseTestFont(doc.get());
  SetCharProps(doc.get(), bold, bold + 4, [](CharProps& c) { c.bold = 1; });
  SetCharProps(doc.get(), italic, italic + 6, [](CharProps& c) { c.italic = 1; });
  SetParaProps(doc.get(), boxed, box);
  SetParaProps(doc.get(), boxed2, box);
  // The first table in the document's table list; its knot receives the table props.
  const uint32_t tableCp = uint32_t(doc->tableList->cpAtIndex(0));
  Props tp;
  SetBaseProperties(kTablePropsKind, &tp);
  tp.table.columns = 3;
  // The columns add up to 120 + 160 + 60 = 340 points, inside the 400-point width.
  tp.table.columnWidths[0] = 120 * kPt;
  tp.table.columnWidths[1] = 160 * kPt;
  tp.table.columnWidths[2] = 60 * kPt;
  tp.table.cellLeft = tp.table.cellRight = 4 * kPt;
  tp.table.cellBefore = tp.table.cellAfter = 2 * kPt;
  tp.table.border.kind = kBorderBoxBetween;
  tp.table.border.width = kPt;
  tp.table.border.color = 0x64000000;
  ASSERT_TRUE(SetKnotProps(doc.get(), tableCp, tp));
  // Cached table layout is dropped so the new props are used.
  InvalidateTableCaches(doc.get());
  // Page width equals the layout width, with no margins.
  doc->pageWidth = uint32_t(kWidth);
  doc->docProps.leftMargin = doc->docProps.rightMargin = 0;
  FakePaneView view(QRectF(0, 0, kWidth + 2 * kMargin, 100));
  Pane* pane = ShowInView(doc.get(), &view);
  const Drawn d = DrawDocument(doc.get(), pane, &view, 420);
  ExpectReadable(d, 10, "layout-tables-borders.png");
  // The right tab puts "Count" and "12" flush against 150 points; the decimal tab lines the
  // points of "3.50" up at 250.
  LineScope s(doc.get(), kFormatKeepRuns, pane);
  // In "Apples\t12\t3.50", apples + 9 is the tab after "12", where "12" ends, and apples + 11 is
  // the decimal point of "3.50".
  Format(s, apples, float(kWidth));
  EXPECT_NEAR(s->lineStartX + LineXFromCpCore(s.get(), apples + 9, nullptr), 150.0f, 0.05);
  EXPECT_NEAR(s->lineStartX + LineXFromCpCore(s.get(), apples + 11, nullptr), 250.0f, 0.05);
  // Cleared before the view goes out of scope, as in HelpTopic.
  doc->window = nullptr;
}

}  // namespace
