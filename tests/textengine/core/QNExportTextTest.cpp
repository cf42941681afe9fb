/*
 * Tests ExportAttributedText, which turns a cp range of a QuintorDoc into a QTextDocument, and
 * ListMarkerFormat, which turns a list marker into a format string. Each test builds a document
 * from body markup, plus character runs, paragraph props or knot props where it needs them. It
 * then exports the document and walks the output's blocks, fragments, lists and tables to check
 * the formats that came through. ExportAll exports the whole main text at scale 1.0. BlockWithText
 * finds a paragraph by its text, and LogText reads the log file to check the message written for a
 * refused link.
 */
#include "QNEngineFixture.h"
#include "QNTestDocs.h"

#include "QNExportText.h"
#include "QNKnot.h"
#include "QNStyles.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"
#include "KXLogger.h"

#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>
#include <QTextTable>

#include <gtest/gtest.h>

using qntest::kBodyStart;

namespace {

// Adds nothing of its own; setup and teardown come from qntest::EngineTest.
class QNExportTextTest : public qntest::EngineTest {};

// Short alias for the cp where body text starts, so B + 6 is the seventh unit of the body.
constexpr uint32_t B = kBodyStart;

// Exports from cp 0 to cpEndMain at scale 1.0, and passes the flags through; the paragraph test
// uses flags 1 to ask for plain paragraphs.
std::unique_ptr<QTextDocument> ExportAll(QuintorDoc* doc, uint32_t flags = 0) {
  return ExportAttributedText(doc, 0, doc->cpEndMain, flags, 1.0);
}

// The first block whose text is text.
QTextBlock BlockWithText(QTextDocument* doc, const QString& text) {
  // Walks every block in document order, so when two blocks have the same text the earlier one
  // wins.
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
    if (b.text() == text) return b;
  // An invalid QTextBlock stands for no match.
  return QTextBlock();
}

QString LogText() {
  QFile f(KXLogger::logFilePath());
  // A log that cannot be opened yields an empty string, so any contains() check on it fails.
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}

}  // namespace

// An empty range (first equal to lim), a reversed range and a null document must each give an
// empty document, not null, since the result is dereferenced at once.
TEST_F(QNExportTextTest, EmptyRangeGivesEmptyDocument) {
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("abc\n"));
  ASSERT_TRUE(doc);
  EXPECT_TRUE(ExportAttributedText(doc.get(), B + 1, B + 1, 0, 1.0)->isEmpty());
  EXPECT_TRUE(ExportAttributedText(doc.get(), B + 2, B + 1, 0, 1.0)->isEmpty());
  EXPECT_TRUE(ExportAttributedText(nullptr, 0, 10, 0, 1.0)->isEmpty());
}

TEST_F(QNExportTextTest, ParagraphsRunsAndTheChapterHeadLeftOut) {
  qntest::DocSpec spec;
  spec.body = QStringLiteral("plain bold\nsecond\n");
  // The run covers body cps 6 to 10, the word "bold" in "plain bold"; the checks below expect a
  // red foreground and superscript alignment from these props.
  spec.charRuns.push_back({B + 6, B + 10, [](CharProps& c) {
                             c.bold = 1;
                             c.color = 0x640000FFu;
                             c.strike = 1;
                             c.subscript = -3000;
                           }});
  // The paragraph starting at B + 11 is "second"; with flags 0 its alignment value of 3 is
  // expected to export as right alignment.
  spec.paras.push_back({B + 11, [](ParaProps& p) {
                          p.alignment = 3;
                          p.leftIndent = 2 * kEmuPerInch;
                          p.tabCount = 1;
                          p.tabs[0] = MakeTabStop(3 * kEmuPerInch, 2);
                        }});
  QuintorDocPtr doc = qntest::BuildDoc(spec);
  ASSERT_TRUE(doc);
  auto out = ExportAll(doc.get());
  // Although the export starts at cp 0, the output starts with the body text, and the last
  // paragraph mark adds no trailing newline.
  EXPECT_EQ(out->toPlainText(), QStringLiteral("plain bold\nsecond"));

  QTextBlock first = out->begin();
  bool sawBold = false;
  // Fragments split wherever the format changes, so the run can be picked out by its exact text.
  for (auto it = first.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    if (f.text() != QLatin1String("bold")) continue;
    sawBold = true;
    EXPECT_TRUE(f.charFormat().font().bold());
    EXPECT_TRUE(f.charFormat().fontStrikeOut());
    EXPECT_EQ(f.charFormat().foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(f.charFormat().verticalAlignment(), QTextCharFormat::AlignSuperScript);
  }
  EXPECT_TRUE(sawBold);

  for (uint32_t flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    auto o = ExportAll(doc.get(), flags);
    const QTextBlockFormat f = BlockWithText(o.get(), QStringLiteral("second")).blockFormat();
    // A right tab at 3 inches is a right tab at 216 points, with or without plain paragraphs.
    ASSERT_EQ(f.tabPositions().size(), 1);
    // 3 inches times 72 points per inch gives 216.
    EXPECT_DOUBLE_EQ(f.tabPositions()[0].position, 216.0);
    EXPECT_EQ(f.tabPositions()[0].type, QTextOption::RightTab);
    // Plain paragraphs drop alignment and indents.
    EXPECT_EQ(f.alignment() & Qt::AlignHorizontal_Mask, flags ? Qt::AlignLeft : Qt::AlignRight);
    // 2 inches times 72 gives 144 points of left margin when paragraphs are not plain.
    EXPECT_DOUBLE_EQ(f.leftMargin(), flags ? 0.0 : 144.0);
  }

  // A scale multiplies every font size.
  auto scaled = ExportAttributedText(doc.get(), B, B + 5, 0, 2.0);
  auto plain = ExportAttributedText(doc.get(), B, B + 5, 0, 1.0);
  const double big = scaled->begin().begin().fragment().charFormat().font().pointSizeF();
  const double small = plain->begin().begin().fragment().charFormat().font().pointSizeF();
  EXPECT_DOUBLE_EQ(big, small * 2.0);
}

TEST_F(QNExportTextTest, ListLevelsGetMarkerFormatsOfTheirLevels) {
  // A list whose level-1 marker is undefined and whose level-2 marker is a lower-case roman
  // number with ")" after.
  Props list = MakeProps(kListPropsKind);
  // Index 1 is list level 2; index 0 is left as MakeProps set it.
  list.list.markers[1] = ListMarker{3, 2, 0, u')'};
  qntest::DocSpec spec;
  spec.body = QStringLiteral("{list one\ntwo\n}after\n");
  spec.knotProps.push_back({B, list});
  // Runs once with showAllLevels 0 and once with 1; only the prepend property is expected to
  // follow it.
  for (uint8_t all : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(all);
    qntest::DocSpec s = spec;
    s.knotProps[0].props.list.showAllLevels = all;
    QuintorDocPtr doc = qntest::BuildDoc(s);
    ASSERT_TRUE(doc);
    // One-unit ranges inside "one" and "two"; forcing their styles puts the two paragraphs at list
    // levels 1 and 2.
    DocRange one{doc.get(), B + 1, B + 2}, two{doc.get(), B + 5, B + 6};
    ASSERT_TRUE(ForceRangeToStyleId(&one, kStyleIdList1));
    ASSERT_TRUE(ForceRangeToStyleId(&two, kStyleIdList1 + 1));
    auto out = ExportAll(doc.get());
    QTextBlock b1 = BlockWithText(out.get(), QStringLiteral("one"));
    QTextBlock b2 = BlockWithText(out.get(), QStringLiteral("two"));
    ASSERT_TRUE(b1.textList() && b2.textList());
    const QTextListFormat f1 = b1.textList()->format(), f2 = b2.textList()->format();
    // The undefined level-1 marker still exports as "{decimal}.".
    EXPECT_EQ(f1.stringProperty(kQNListMarkerFormatProperty), QStringLiteral("{decimal}."));
    EXPECT_EQ(f2.stringProperty(kQNListMarkerFormatProperty), QStringLiteral("{lower-roman})"));
    EXPECT_EQ(f1.style(), QTextListFormat::ListDecimal);
    EXPECT_EQ(f2.style(), QTextListFormat::ListLowerRoman);
    EXPECT_EQ(f2.numberSuffix(), QStringLiteral(")"));
    // The list indent equals the level, 2.
    EXPECT_EQ(f2.indent(), 2);
    EXPECT_EQ(f2.boolProperty(kQNListPrependProperty), all != 0);
    EXPECT_FALSE(BlockWithText(out.get(), QStringLiteral("after")).textList());
  }
}

TEST_F(QNExportTextTest, MarkerFormatTable) {
  // For bullet markers the third field picks the symbol: zero gives disc, and an unlisted symbol
  // such as '*' is written as itself. For numbered markers the second field picks the style, and
  // the third and fourth wrap it, as "(" and ")" around upper-roman.
  struct Case {
    ListMarker marker;
    const char* want;
  } cases[] = {
      {{1, 0, u'-', 0}, "{hyphen}"},
      {{1, 0, 0, 0}, "{disc}"},
      {{1, 0, 0x25AA, 0}, "{square}"},
      {{1, 0, 0x25AB, 0}, "{box}"},
      {{1, 0, 0x25C6, 0}, "{diamond}"},
      {{1, 0, 0x25E6, 0}, "{circle}"},
      {{1, 0, 0x2714, 0}, "{check}"},
      {{1, 0, u'*', 0}, "*"},
      {{2, 0, 0, 0}, "{box}"},
      {{3, 1, u'(', u')'}, "({upper-roman})"},
      {{3, 4, 0, u'.'}, "{lower-alpha}."},
      {{3, 9, 0, 0}, "{lower-hexadecimal}"},
      {{3, 10, 0, 0}, "{octal}"},
      {{3, 5, 0, 0}, "{decimal}"},
      {{4, 0, 0, 0}, "{disc}"},
  };
  // Streaming the wanted string names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(ListMarkerFormat(c.marker), QString::fromUtf8(c.want)) << c.want;
}

TEST_F(QNExportTextTest, TableExportsBlocksWithCellColoursAndWidths) {
  Props table = MakeProps(kTablePropsKind);
  SetBaseProperties(kTablePropsKind, &table);
  table.table.columns = 2;
  table.table.columnWidths[0] = 2 * kEmuPerInch;
  table.table.columnWidths[1] = kEmuPerInch;
  // Four points of left cell padding, expected back as leftPadding 4.0 in every cell.
  table.table.cellLeft = 4 * kEmuPerPoint;
  qntest::DocSpec spec;
  spec.body = QStringLiteral("x\n{table{row a|b}{row c|d}}y\n");
  // "x\n" fills B and B + 1, so the table knot sits at B + 2.
  spec.knotProps.push_back({B + 2, table});
  QuintorDocPtr doc = qntest::BuildDoc(spec);
  ASSERT_TRUE(doc);
  // The cell b closes at the row's kink 2 (cp B + 7) and carries a colour.
  ASSERT_TRUE(qntest::SetKinkValues(doc.get(), B + 7, 0x6400FF00u, 0, 0));

  auto out = ExportAll(doc.get());
  QTextTable* t = nullptr;
  // Searches only the root frame's direct children and keeps the first QTextTable found.
  for (QTextFrame* f : out->rootFrame()->childFrames())
    if ((t = qobject_cast<QTextTable*>(f))) break;
  ASSERT_TRUE(t);
  EXPECT_EQ(t->rows(), 2);
  EXPECT_EQ(t->columns(), 2);
  const char* texts[2][2] = {{"a", "b"}, {"c", "d"}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      QTextTableCell cell = t->cellAt(r, c);
      QTextCursor cur = cell.firstCursorPosition();
      // Selecting from the cell's first cursor position to its last makes selectedText exactly the
      // cell's text.
      cur.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
      EXPECT_EQ(cur.selectedText(), QString::fromLatin1(texts[r][c]));
      EXPECT_DOUBLE_EQ(cell.format().toTableCellFormat().leftPadding(), 4.0);
    }
  EXPECT_EQ(t->cellAt(0, 1).format().background().color(), QColor(0, 255, 0));
  // Only cell b got a colour, so its neighbour has no brush.
  EXPECT_EQ(t->cellAt(0, 0).format().background().style(), Qt::NoBrush);
  const auto widths = t->format().columnWidthConstraints();
  ASSERT_EQ(widths.size(), 2);
  // 2 inches is 144 points and 1 inch is 72.
  EXPECT_DOUBLE_EQ(widths[0].rawValue(), 144.0);
  EXPECT_DOUBLE_EQ(widths[1].rawValue(), 72.0);
  // The paragraphs before and after the table stay outside it in the plain text.
  EXPECT_TRUE(out->toPlainText().startsWith(QLatin1String("x\n")));
  EXPECT_TRUE(out->toPlainText().endsWith(QLatin1String("\ny")));
}

TEST_F(QNExportTextTest, LinksBecomeAnchorsOnlyForWebMailAndFileAddresses) {
  struct Case {
    const char* address;
    bool anchor;
  } cases[] = {
      {"https://example.org/a?b=c", true}, {"http://example.org", true},   {"mailto:someone@example.org", true},
      {"file:///tmp/x.txt", true},         {"javascript:alert(1)", false}, {"data:text/html,<b>x</b>", false},
      {"not a url at all", false},         {"relative/path.html", false},  {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    QString address = QString::fromLatin1(c.address);
    // The link markup separates address from name with '|', so any '|' in the address is escaped.
    QString body = QStringLiteral("a{link ") + address.replace(QLatin1Char('|'), QStringLiteral("\\|")) +
                   QStringLiteral("|name}b\n");
    QuintorDocPtr doc = qntest::BuildDoc(body);
    ASSERT_TRUE(doc);
    auto out = ExportAll(doc.get());
    // The link's address is the text exported for it.
    EXPECT_EQ(out->toPlainText(), QStringLiteral("a") + QString::fromLatin1(c.address) + QStringLiteral("b"));
    bool anchored = false;
    for (auto it = out->begin().begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (f.isAnchor()) {
        anchored = true;
        // Compared as QUrl values, so the check goes by the parsed URL rather than by raw string
        // equality.
        EXPECT_EQ(QUrl(f.anchorHref()), QUrl(QString::fromLatin1(c.address)));
      }
    }
    EXPECT_EQ(anchored, c.anchor);
    // Each refused non-empty address must leave "Can't export link: " followed by the address in
    // the log.
    if (!c.anchor && *c.address) {
      EXPECT_TRUE(LogText().contains(QStringLiteral("Can't export link: ") + QString::fromLatin1(c.address)));
    }
  }
}

TEST_F(QNExportTextTest, NestedTablesExportAsTheTextOfTheirCells) {
  // Tables nested 40 deep in first cells: one table, the inner ones as their cells' text.
  QuintorDocPtr doc = qntest::BuildDoc(qntest::NestedTablesBody(40, QStringLiteral("core")));
  ASSERT_TRUE(doc);
  auto out = ExportAll(doc.get());
  EXPECT_TRUE(out->toPlainText().contains(QLatin1String("core")));
  int tables = 0;
  // Counts only top-level frames, so inner tables written out as their cells' text add nothing
  // here.
  for (QTextFrame* f : out->rootFrame()->childFrames()) tables += qobject_cast<QTextTable*>(f) ? 1 : 0;
  EXPECT_EQ(tables, 1);
}
