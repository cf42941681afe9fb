/*
 * Tests for the RTF export, each on a freshly started engine. Every test builds a small document
 * from markup or a spec and exports a range through ExportRtf with option bits. CheckGroups then
 * checks that the output is one balanced group, and Body cuts out the text after the stylesheet so
 * checks do not match header tables. The tests expect option 1 to leave out chapter heads, header
 * settings and \deftab. They expect option 2 to write pictures as references and option 8 to write
 * plain rows. The last tests feed the export to the external unrtf reader and export every topic
 * of the real help document.
 */
#include "QNEngineFixture.h"
#include "QNTestDocs.h"

#include "QNBookmarks.h"
#include "QNEdit.h"
#include "QNEngine.h"
#include "QNExportRtf.h"
#include "QNExportText.h"
#include "QNKnot.h"
#include "QNReader.h"
#include "QNVariables.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

using qntest::kBodyStart;

namespace {

// The fixture adds nothing: the EngineTest base starts the engine before each test and stops it
// afterwards.
class QNExportRtfTest : public qntest::EngineTest {};

// Short name for the first body cp, so text offsets read as B plus a count; in "one two three", B
// + 4 to B + 7 is "two".
constexpr uint32_t B = kBodyStart;

// With first left at 0 the range also takes in the chapter head before the body, up to the end of
// the main text.
QString Export(QuintorDoc* doc, uint32_t options = 0, uint32_t first = 0) {
  DocRange r{doc, first, doc->cpEndMain};
  return ExportRtf(&r, options);
}

// Reads the RTF back far enough to check its structure: every group closes, nothing follows the
// outermost group, and "\rtf" begins only that group. Answers "" or what is wrong.
QString CheckGroups(const QString& rtf) {
  // Counts brace depth; closed turns on when the outermost group ends, and from then on only
  // whitespace may follow.
  int depth = 0;
  bool closed = false;
  for (qsizetype i = 0; i < rtf.size(); ++i) {
    const QChar c = rtf[i];
    if (closed && !c.isSpace()) return QStringLiteral("text after the document's group at %1").arg(i);
    if (c == QLatin1Char('\\')) {
      // A backslash before a non-letter is a control symbol, so its second character is skipped;
      // otherwise the brace in \{ would change the depth.
      if (i + 1 < rtf.size() && !rtf[i + 1].isLetter()) {
        ++i;  // a control symbol: \{ \} \\ \~ \' and the like
        continue;
      }
      // Only index 1, right after the opening brace, may start \rtf; the letters of a control word
      // are then scanned as plain characters, which never touch the depth.
      if (rtf.mid(i, 4) == QLatin1String("\\rtf") && i != 1) return QStringLiteral("a second \\rtf at %1").arg(i);
      continue;
    }
    if (c == QLatin1Char('{')) ++depth;
    if (c == QLatin1Char('}') && --depth == 0) closed = true;
    // Checked after each closing brace, so a stray "}" at depth 0 is reported at its own position.
    if (depth < 0) return QStringLiteral("a group closes before it opens at %1").arg(i);
  }
  // An empty string never sets closed and is reported as "0 groups left open".
  if (!closed || depth != 0) return QStringLiteral("%1 groups left open").arg(depth);
  return QString();
}

// The body: what follows the stylesheet (and the document properties).
QString Body(const QString& rtf) {
  // Searches for the first \pard at or after the stylesheet's start; if no \pard is found the
  // result is empty.
  const qsizetype at = rtf.indexOf(QLatin1String("\\pard"), rtf.indexOf(QLatin1String("{\\stylesheet")));
  return at < 0 ? QString() : rtf.mid(at);
}

}  // namespace

TEST_F(QNExportRtfTest, EmptyRangeIsAWholeDocumentOfHeaderAndTables) {
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("abc\n"));
  ASSERT_TRUE(doc);
  for (uint32_t options : {0u, 1u}) {
    SCOPED_TRACE(options);
    // An empty range inside the body still exports a full document with header and tables, but
    // none of the text.
    DocRange empty{doc.get(), B + 1, B + 1};
    const QString rtf = ExportRtf(&empty, options);
    EXPECT_TRUE(
        rtf.startsWith(QLatin1String("{\\rtf1\\ansi\\ansicpg1252\\uc0{\\*\\generator Zarvosoft Quintor 2.2.2}\n")));
    EXPECT_TRUE(rtf.contains(QLatin1String("{\\fonttbl")));
    EXPECT_TRUE(rtf.contains(QLatin1String("{\\colortbl;")));
    EXPECT_TRUE(rtf.contains(QLatin1String("{\\stylesheet")));
    EXPECT_TRUE(rtf.contains(QLatin1String(" Normal;}")));
    // \deftab is expected only when option 1 is off.
    EXPECT_EQ(rtf.contains(QLatin1String("\\deftab")), options == 0);
    EXPECT_FALSE(rtf.contains(QLatin1String("abc")));
    EXPECT_TRUE(rtf.endsWith(QLatin1String("}\n")));
    EXPECT_EQ(CheckGroups(rtf), QString());
  }
  // A null range must still give balanced output.
  EXPECT_EQ(CheckGroups(ExportRtf(nullptr, 0)), QString());
}

TEST_F(QNExportRtfTest, TextIsEscapedUnitByUnit) {
  struct Case {
    QString text;
    const char* rtf;
  } cases[] = {
      {QStringLiteral("a\\{b\\}c\\\\"), " a\\{b\\}c\\\\"},  // markup escapes: a{b}c\ in the document
      {QString(QChar(0x20AC)), "\\u8364"},
      {QStringLiteral("x\ty"), " x\\tab y"},
      {QString(QChar(0xFF21)), "\\u-223"},  // above 32767: negative, as \u takes a signed number
      {QString(QChar(0x00A0)), "\\~"},
      {QString(QChar(0x2014)), "\\emdash"},
      {QString(QChar(0x201C)), "\\ldblquote"},
      {QString(QChar(0x2022)), "\\bullet"},
      {QString(QChar(0x0007)), "\\'07"},
      {QString(QChar(0x2028)), "\\line"},
      {QStringLiteral("1"), " 1"},  // a digit after a control word keeps its delimiter
  };
  // Each case is a one-line document exported with option 1 from B, so only the body's escaping is
  // checked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rtf);
    QuintorDocPtr doc = qntest::BuildDoc(c.text + QStringLiteral("\n"));
    ASSERT_TRUE(doc);
    const QString body = Body(Export(doc.get(), 1, B));
    EXPECT_TRUE(body.contains(QLatin1String(c.rtf))) << body.toStdString();
  }
  // A surrogate pair is written unit by unit, a lone surrogate as itself: nothing is lost or
  // merged into a control word.
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("\U0001F600") + QChar(0xD800) + QStringLiteral("z\n"));
  ASSERT_TRUE(doc);
  const QString body = Body(Export(doc.get(), 1, B));
  // U+1F600 is the units D83D and DE00; as signed 16-bit numbers 55357 − 65536 = −10179 and 56832
  // − 65536 = −8704, and the lone D800 gives −10240. The same rule turns FF21 into −223 above.
  EXPECT_TRUE(body.contains(QLatin1String("\\u-10179\\u-8704\\u-10240 z"))) << body.toStdString();
}

TEST_F(QNExportRtfTest, BoldOnAndOffAroundAWordAndTranslucentColours) {
  qntest::DocSpec spec;
  spec.body = QStringLiteral("one two three\n");
  // The run covers exactly "two" (B + 4 to B + 7); the top byte 0x32 is 50, which the test expects
  // back as \qntralpha50.
  spec.charRuns.push_back({B + 4, B + 7, [](CharProps& c) {
                             c.bold = 1;
                             c.color = 0x320000FFu;  // red at 50 % opacity
                           }});
  QuintorDocPtr doc = qntest::BuildDoc(spec);
  ASSERT_TRUE(doc);
  const QString rtf = Export(doc.get());
  const QString body = Body(rtf);
  // Bold opens before the word and is closed after it, by \b0 or by the group's end.
  const QRegularExpression bold(QStringLiteral("one (\\{\\\\b\\\\cf(\\d+) two\\}|\\\\b\\\\cf(\\d+) two\\\\b0)"));
  const auto m = bold.match(body);
  ASSERT_TRUE(m.hasMatch()) << body.toStdString();
  const QString index = m.captured(2).isEmpty() ? m.captured(3) : m.captured(2);
  EXPECT_TRUE(rtf.contains(QStringLiteral("{\\*\\qntralpha \\cf%1\\qntralpha50").arg(index))) << rtf.toStdString();
  EXPECT_TRUE(rtf.contains(QLatin1String("\\red255\\green0\\blue0;")));
  // The paragraph end is expected as a backslash right before the newline.
  EXPECT_TRUE(body.contains(QLatin1String(" three\\\n")));
  EXPECT_EQ(CheckGroups(rtf), QString());
}

TEST_F(QNExportRtfTest, PicturesArePngDataFromTheImageInMemory) {
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("a{pic}b\n"));
  ASSERT_TRUE(doc);
  QImage image(7, 5, QImage::Format_ARGB32);
  image.fill(QColor(10, 200, 30));
  // StorePicture answers the picture's index, or kQNNone if it could not store it.
  const uint32_t index = StorePicture(doc.get(), image);
  ASSERT_NE(index, kQNNone);
  // The entry names a file holding another picture: the export never reads it.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("other.png"));
  QImage other(3, 3, QImage::Format_ARGB32);
  other.fill(Qt::blue);
  ASSERT_TRUE(other.save(path));
  auto* entry = static_cast<PictureEntry*>(doc->pictures->entryAtIndex(index));
  // The old path string is freed before the entry is pointed at the blue file with source 2; the
  // data checks below prove the green image in memory is written instead.
  delete entry->path;
  entry->path = new QString(path);
  entry->source = 2;

  // The kink's zoom decides the scale words: the test expects 16383 to mean fit, 500 to become
  // \picscalex50, and 0 to become \picscalex100.
  for (uint32_t zoom : {16383u, 0u, 500u}) {
    SCOPED_TRACE(zoom);
    // B + 1 is the pic kink right after "a".
    ASSERT_TRUE(qntest::SetKinkValues(doc.get(), B + 1, index, 0, zoom));
    const QString rtf = Export(doc.get(), 1, B);
    EXPECT_EQ(CheckGroups(rtf), QString());
    EXPECT_TRUE(rtf.contains(QLatin1String("{\\pict\\pngblip\\picw7\\pich5")));
    EXPECT_EQ(rtf.contains(QLatin1String("\\qntrfitpic")), zoom == 16383);
    EXPECT_EQ(rtf.contains(QLatin1String("\\picscalex50\\picscaley50")), zoom == 500);
    EXPECT_EQ(rtf.contains(QLatin1String("\\picscalex100\\picscaley100")), zoom == 0);
    // The hexadecimal data, 100 digits a line, is the image itself.
    const QRegularExpression data(QStringLiteral("\\\\pict[^\\n]*\\n((?:[0-9a-f]+\\n)+)\\}"));
    const auto m = data.match(rtf);
    ASSERT_TRUE(m.hasMatch());
    const QStringList lines = m.captured(1).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The last line may be shorter; every earlier one holds exactly 100 digits.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 100);
    QImage back;
    // Decoding the hex back to a PNG and finding 7 by 5 green pixels shows that the in-memory
    // image was written, not the blue 3 by 3 file.
    ASSERT_TRUE(back.loadFromData(QByteArray::fromHex(lines.join(QString()).toLatin1()), "PNG"));
    EXPECT_EQ(back.size(), QSize(7, 5));
    EXPECT_EQ(back.pixelColor(3, 2), QColor(10, 200, 30));
  }
  // As a reference (option 2) the path is text, escaped like any other.
  *entry->path = QStringLiteral("/tmp/a}b{\\c.png");
  // Options 1 and 2 together: the picture goes out as \qntrrefpic with its path escaped like text.
  const QString refs = Export(doc.get(), 1 | 2, B);
  EXPECT_TRUE(refs.contains(QLatin1String("\\qntrrefpic")));
  EXPECT_TRUE(refs.contains(QLatin1String("/tmp/a\\}b\\{\\\\c.png}")));
  EXPECT_EQ(CheckGroups(refs), QString());
}

TEST_F(QNExportRtfTest, LinksAreFieldsWithEscapedAddressesOnlyForWebMailAndFile) {
  struct Case {
    QString address;
    bool field;
  } cases[] = {
      {QStringLiteral("http://example.org/a?b=1"), true},
      {QStringLiteral("mailto:me@example.org"), true},
      {QStringLiteral("file:///tmp/x}}{\\rtf1 evil"), false},  // not a URL Qt accepts strictly
      {QStringLiteral("https://example.org/\"}}}{\\*\\evil x}"), false},
      {QStringLiteral("javascript:alert(1)"), false},
      {QStringLiteral("https://example.org/q?a=\"b\""), false},  // a raw quote is no strict URL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    QString escaped = c.address;
    // Backslashes are doubled first, so the backslashes added for braces and bars are not doubled
    // again.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('{'), QLatin1String("\\{"))
        .replace(QLatin1Char('}'), QLatin1String("\\}"))
        .replace(QLatin1Char('|'), QLatin1String("\\|"));
    QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("a{link ") + escaped + QStringLiteral("|na\\}me}b\n"));
    ASSERT_TRUE(doc);
    const QString rtf = Export(doc.get(), 1, B);
    EXPECT_EQ(CheckGroups(rtf), QString()) << rtf.toStdString();
    EXPECT_EQ(rtf.contains(QLatin1String("HYPERLINK")), c.field);
    // Whatever the address holds, no injected control word may reach the output.
    EXPECT_FALSE(rtf.contains(QLatin1String("\\evil")));
    EXPECT_TRUE(rtf.contains(QLatin1String("na\\}me")));
    if (c.field) {
      const qsizetype at = rtf.indexOf(QLatin1String("HYPERLINK \"")) + 11;
      const QString inField = rtf.mid(at, rtf.indexOf(QLatin1Char('"'), at) - at);
      EXPECT_FALSE(inField.contains(QLatin1Char('"')));
      // The field holds no raw quote, and its part before any "?" must begin the original address.
      EXPECT_TRUE(c.address.startsWith(inField.section(QLatin1Char('?'), 0, 0)));
    }
  }
}

TEST_F(QNExportRtfTest, NamesAndTagsAreEscapedAndOption1LeavesOutChapterHeads) {
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("x{tag t\\}a\\{g}y\n"));
  ASSERT_TRUE(doc);
  {
    // The chapter's name part (between cps 0 and 1) gets a name that tries to close groups.
    FlagScope force(g_forceEdit);
    const QString name = QStringLiteral("Ch}{\\b1");
    DocRange at{doc.get(), 1, 1};
    ASSERT_TRUE(ReplaceRangeSimple(&at, nullptr, reinterpret_cast<const char16_t*>(name.utf16()),
                                   static_cast<uint32_t>(name.size())));
  }
  const uint32_t body = kBodyStart + 7;
  const QString full = Export(doc.get(), 0);
  EXPECT_EQ(CheckGroups(full), QString()) << full.toStdString();
  // In the name, "}" becomes \}, "{" becomes \{ and "\" becomes \\, so the \b1 stays text.
  EXPECT_TRUE(full.contains(QLatin1String("{\\*\\qntrchap Ch\\}\\{\\\\b1}")));
  EXPECT_TRUE(full.contains(QLatin1String("\\sectd")));
  EXPECT_TRUE(full.contains(QLatin1String("{\\*\\qntrtag t\\}a\\{g}")));
  // Option 1 drops the chapter head group, the header settings and \deftab.
  const QString plain = Export(doc.get(), 1);
  EXPECT_EQ(CheckGroups(plain), QString());
  EXPECT_FALSE(plain.contains(QLatin1String("qntrchap")));
  EXPECT_FALSE(plain.contains(QLatin1String("\\headery")));
  EXPECT_FALSE(plain.contains(QLatin1String("\\deftab")));
  (void)body;
}

TEST_F(QNExportRtfTest, TablesWriteRowsCellsAndCellColours) {
  Props table = MakeProps(kTablePropsKind);
  SetBaseProperties(kTablePropsKind, &table);
  table.table.columns = 2;
  table.table.columnWidths[0] = kEmuPerInch;
  // Columns of 1 and 2 inches with a half-inch left indent, applied at B + 2, the table's start
  // after "x\n".
  table.table.columnWidths[1] = 2 * kEmuPerInch;
  table.table.left = kEmuPerInch / 2;
  qntest::DocSpec spec;
  spec.body = QStringLiteral("x\n{table{row a1|b1}{row a2|b2}}y\n");
  spec.knotProps.push_back({B + 2, table});
  QuintorDocPtr doc = qntest::BuildDoc(spec);
  ASSERT_TRUE(doc);
  // Value 0x640000FF on b1's closing kink gives that cell its colour.
  ASSERT_TRUE(qntest::SetKinkValues(doc.get(), B + 9, 0x640000FFu, 0, 0));  // b1's closing kink: red
  for (uint32_t options : {0u, 8u}) {
    SCOPED_TRACE(options);
    const QString rtf = Export(doc.get(), options | 1, B);
    EXPECT_EQ(CheckGroups(rtf), QString());
    EXPECT_EQ(rtf.count(QLatin1String("\\trowd")), 2);
    EXPECT_EQ(rtf.count(QLatin1String("\\cell\n")), 4);
    EXPECT_EQ(rtf.count(QLatin1String("\\row\n")), 2);
    EXPECT_TRUE(rtf.contains(QLatin1String("{\\*\\qntrtable")));
    for (const char* cell : {" a1\\cell", " b1\\cell", " a2\\cell", " b2\\cell"})
      EXPECT_TRUE(rtf.contains(QLatin1String(cell))) << cell;
    // Half an inch is 720 twips; this full row header is expected only without option 8.
    EXPECT_EQ(rtf.contains(QLatin1String("\\trowd\\trql\\trleft720\\trrh0\\trgaph0\n")), options == 0);
    // Cell edges run from the left edge: 720 + 0 gap + 1440, then + 2880.
    EXPECT_TRUE(rtf.contains(QLatin1String("\\cellx2160\n")));
    EXPECT_TRUE(rtf.contains(QLatin1String("\\cellx5040\n")));
    // Plain rows define their cells only where a cell has a colour (the first row).
    EXPECT_EQ(rtf.count(QLatin1String("\\cellx")), options == 0 ? 4 : 2);
    const QRegularExpression red(QStringLiteral("\\\\clcfpat(\\d+)"));
    // The coloured cell keeps its definition also when plain rows leave the others out.
    EXPECT_EQ(rtf.count(red), 1);
    EXPECT_TRUE(Body(rtf).endsWith(QLatin1String(" y\\\n}\n")));
  }
}

TEST_F(QNExportRtfTest, DeeplyNestedTablesStayBounded) {
  // Tables nested in first cells, 40 deep: the export ends and stays one balanced group.
  QuintorDocPtr doc = qntest::BuildDoc(qntest::NestedTablesBody(40, QStringLiteral("core")));
  ASSERT_TRUE(doc);
  const QString rtf = Export(doc.get(), 1, B);
  EXPECT_EQ(CheckGroups(rtf), QString());
  EXPECT_TRUE(rtf.contains(QLatin1String("core")));
  // Fewer than 40 \trowd for 40 levels means the export stops nesting rows at some depth, yet
  // keeps the inner text.
  EXPECT_LT(rtf.count(QLatin1String("\\trowd")), 40);
}

// A real reader: unrtf turns the export into HTML, and what a reader must see comes through.
TEST_F(QNExportRtfTest, UnrtfReadsTheExportBack) {
  const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
  // A missing unrtf fails the test rather than skipping it.
  ASSERT_FALSE(unrtf.isEmpty()) << "unrtf (installed by tools/setup.sh) reads the export back";
  qntest::DocSpec spec;
  const QString nonAscii[] = {QStringLiteral("\u00E9"), QStringLiteral("\u20AC"), QStringLiteral("\u00FC"),
                              QStringLiteral("\u4E2D"), QStringLiteral("\uFF21")};
  QString line = QStringLiteral("plain bold \\{braced\\}");
  for (const QString& c : nonAscii) line += QStringLiteral(" ") + c + QStringLiteral(" w");
  spec.body = line + QStringLiteral("\n{table{row cellone|celltwo}}{link http://example.org/page|the link}end\n");
  spec.charRuns.push_back({B + 6, B + 10, [](CharProps& c) { c.bold = 1; }});
  QuintorDocPtr doc = qntest::BuildDoc(spec);
  ASSERT_TRUE(doc);
  const QString rtf = Export(doc.get(), 1, B);
  ASSERT_EQ(CheckGroups(rtf), QString());

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile file(dir.filePath(QStringLiteral("export.rtf")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(rtf.toLatin1());
  file.close();
  QProcess p;
  p.setWorkingDirectory(dir.path());  // where unrtf leaves any pictures
  p.start(unrtf, {QStringLiteral("--html"), file.fileName()});
  // unrtf gets 30 seconds to finish.
  ASSERT_TRUE(p.waitForFinished(30000));
  const QString html = QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_TRUE(html.contains(QLatin1String("<b>bold</b>"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QLatin1String("http://example.org/page")));
  QTextDocument read;
  // Parsing the HTML strips tags and decodes entities, so braces and non-ASCII characters can be
  // compared as plain text.
  read.setHtml(html);
  const QString text = read.toPlainText();
  EXPECT_TRUE(text.contains(QLatin1String("{braced}"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String("cellone")));
  EXPECT_TRUE(text.contains(QLatin1String("celltwo")));
  for (const QString& c : nonAscii) EXPECT_TRUE(text.contains(c)) << c.toStdString();
}

// The real help document: every topic and the whole document export as balanced RTF and as
// attributed text holding the topic's words.
TEST_F(QNExportRtfTest, TheHelpDocumentExports) {
  QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
  QString failure;
  ASSERT_TRUE(ReadQuintorDocument(QStringLiteral(ZV_SOURCE_DIR "/resources/Help.ZVwrite"), doc.get(), &failure))
      << failure.toStdString();
  DocRange all{doc.get(), 0, doc->cpEndMain};
  // The whole document is checked both with and without option 1.
  for (uint32_t options : {0u, 1u}) EXPECT_EQ(CheckGroups(ExportRtf(&all, options)), QString()) << options;
  ASSERT_GT(ChapterCount(doc.get()), 1u);
  for (uint32_t i = 0; i < ChapterCount(doc.get()); ++i) {
    SCOPED_TRACE(i);
    // Each topic starts past its chapter head knot and ends at the next chapter, or at the end of
    // the main text for the last one.
    const uint32_t first = KnotLimitCp(doc.get(), ChapterCp(doc.get(), i));
    const uint32_t lim = i + 1 < ChapterCount(doc.get()) ? ChapterCp(doc.get(), i + 1) : doc->cpEndMain;
    DocRange topic{doc.get(), first, lim};
    const QString rtf = ExportRtf(&topic, 1);
    EXPECT_EQ(CheckGroups(rtf), QString());
    const QString plain = ExtractPlainText(&topic, 1);
    const auto attributed = ExportAttributedText(doc.get(), first, lim, 0, 1.0);
    // The topic's first word of five letters or more stands in both exports.
    const QRegularExpression word(QStringLiteral("\\b[A-Za-z]{5,}\\b"));
    const QString w = word.match(plain).captured(0);
    // A topic whose plain text has no word of five or more letters is skipped.
    if (w.isEmpty()) continue;
    EXPECT_TRUE(rtf.contains(w)) << w.toStdString();
    EXPECT_TRUE(attributed->toPlainText().contains(w)) << w.toStdString();
  }
}

TEST_F(QNExportRtfTest, VariablesWriteTheTextTheyShow) {
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("on {var} at\n"));
  ASSERT_TRUE(doc);
  ASSERT_TRUE(qntest::SetKinkValues(doc.get(), B + 3, kVarDate, 0, 0));
  doc->date = 20240315;
  KnotInfo info;
  FetchKnot(doc.get(), B + 3, &info, kKnotVariable);
  // The variable's text comes back length-prefixed: shown[0] is the count and the characters
  // follow, so 257 leaves room for 256 of them.
  char16_t shown[257];
  GetVariableUstring(&info, nullptr, shown);
  const QString text = QString::fromUtf16(shown + 1, shown[0]);
  ASSERT_FALSE(text.isEmpty());
  const QString body = Body(Export(doc.get(), 1, B));
  // The body must hold exactly what the variable shows, not its kind.
  EXPECT_TRUE(body.contains(text)) << body.toStdString() << " / " << text.toStdString();
}
