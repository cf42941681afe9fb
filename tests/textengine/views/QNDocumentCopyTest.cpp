// Copy: what each kind of selection puts on the clipboard, and when Copy answers NO.

#include "QNDocument.h"

#include "QNDocViewSupport.h"

#include "../core/QNTestDocs.h"

#include "QNBookmarks.h"
#include "QNEdit.h"
#include "QNEngine.h"
#include "QNKnot.h"
#include "QNLists.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QNSelection.h"
#include "QNTables.h"
#include "QuintorDoc.h"

#include <QImage>
#include <QImageReader>
#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>

using qnviewtest::DocFixture;
using qnviewtest::kBody;

namespace {

// Holds the MIME data last handed to the clipboard sink, owned here and replaced on each call, and
// how many times the sink ran since the last reset.
struct Captured {
  std::unique_ptr<QMimeData> data;
  int calls = 0;
};

class DocCopyFixture : public DocFixture {
 protected:
  void SetUp() override {
    DocFixture::SetUp();
    // The reader's allocation limit is process-wide, so it is saved here for TearDown to restore
    // after the zoom test lowers it.
    m_limit = QImageReader::allocationLimit();
    // The sink stands in for the system clipboard: it takes ownership of the data and answers
    // accept, which lets a test make the clipboard refuse.
    SetQNClipboardSink([this](QMimeData* data, QClipboard*) {
      ++captured.calls;
      captured.data.reset(data);
      return accept;
    });
  }
  void TearDown() override {
    // The sink and the copy options are global, so they are cleared here to keep one test's
    // settings out of the next.
    SetQNClipboardSink({});
    QImageReader::setAllocationLimit(m_limit);
    g_quintorConfig.copyAsRtf = 0;
    g_quintorConfig.copyAsHtml = 0;
    DocFixture::TearDown();
  }

  // Puts the body (test markup) into the document object, with picture 0 = image when given.
  void Load(QNDocument* doc, const qntest::DocSpec& spec, const QImage& image = QImage()) {
    QuintorDocPtr src = qntest::BuildDoc(spec);
    ASSERT_TRUE(src);
    if (!image.isNull()) {
      // The image must be stored as picture 0 for the spec's picture to show it, which the picture
      // tests later read back from the target document.
      ASSERT_EQ(StorePicture(src.get(), image), 0u);
    }
    // Copies the built body from kBody up to, but not including, its final paragraph mark into
    // this document's body start, so the target keeps its own final mark.
    DocRange from{src.get(), kBody, src->cpEndMain - 1};
    DocRange to{doc->quintorDoc(), kBody, kBody};
    ASSERT_TRUE(ReplaceRangeCore(&to, &from, nullptr, 0, false));
  }

  // Sets the current pane's selection straight to [start, end) and answers what copySelection
  // answers, which is Copy's YES or NO.
  bool Copy(QNDocument* doc, uint32_t start, uint32_t end) {
    Pane* pane = CurrentPane(doc->quintorDoc());
    pane->selStart = start;
    pane->selEnd = end;
    return doc->copySelection();
  }

  Captured captured;
  bool accept = true;

 private:
  int m_limit = 0;
};

// Two-column table after "x\n": 16 table beg; row at 17: a1 18-19, kink 20, b2 21-22, kink 23;
// row at 24: c3 25-26, kink 27, d4 28-29, kink 30; 31 table end; "y" at 32.
qntest::DocSpec TableSpec() {
  qntest::DocSpec spec;
  spec.body = QStringLiteral("x\n{table{row a1|b2}{row c3|d4}}y\n");
  Props p;
  SetBaseProperties(kTablePropsKind, &p);
  p.table.columns = 2;
  p.table.columnWidths[0] = p.table.columnWidths[1] = 100000;
  // The table knot sits at kBody + 2, right after "x\n", so its properties are attached there.
  spec.knotProps.push_back({kBody + 2, p});
  return spec;
}

TEST_F(DocCopyFixture, TextSelectionsPutTheirFormatsOnTheClipboard) {
  struct Case {
    const char* name;
    bool table;
    uint32_t start, end;
    bool rtf, html;
    QStringList formats;
    QStringList texts;  // each must be in the plain text
  };
  const QString text = QStringLiteral("text/plain");
  const QString rtf = QStringLiteral("text/rtf");
  const QString html = QStringLiteral("text/html");
  // Text cases use "hello world\n" from kBody: +0 to +5 is "hello" and +6 to +11 is "world". Table
  // cases use the positions in TableSpec's comment; for example, 25 to 33 runs from c3 through the
  // table end to "y".
  const Case cases[] = {
      {"plain text", false, kBody, kBody + 5, false, false, {text}, {QStringLiteral("hello")}},
      // HTML only comes together with RTF.
      {"html alone is off", false, kBody, kBody + 5, false, true, {text}, {QStringLiteral("hello")}},
      {"rtf", false, kBody + 6, kBody + 11, true, false, {rtf, text}, {QStringLiteral("world")}},
      {"rtf and html", false, kBody, kBody + 11, true, true, {rtf, html, text}, {QStringLiteral("hello world")}},
      {"inside one table", true, 18, 30, false, false, {text}, {QStringLiteral("a1"), QStringLiteral("d4")}},
      {"text into a table", true, kBody, 22, false, false, {text}, {QStringLiteral("x"), QStringLiteral("a1")}},
      // The last row ends its line before the text after the table.
      {"table into text", true, 25, 33, false, false, {text}, {QStringLiteral("c3\td4\ny")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QNDocument doc;
    if (c.table)
      Load(&doc, TableSpec());
    else
      qnviewtest::SetText(&doc, QStringLiteral("hello world\n"));
    g_quintorConfig.copyAsRtf = c.rtf;
    g_quintorConfig.copyAsHtml = c.html;
    // Reset before each copy so that calls counts only this copy and stale data cannot pass the
    // checks.
    captured = Captured{};
    ASSERT_TRUE(Copy(&doc, c.start, c.end));
    ASSERT_EQ(captured.calls, 1);
    const QStringList formats = captured.data->formats();
    for (const QString& f : c.formats) EXPECT_TRUE(formats.contains(f)) << f.toStdString();
    // RTF must be present exactly when it is enabled. HTML must be present only when both options
    // are set, and never alone.
    EXPECT_EQ(formats.contains(rtf), c.rtf);
    EXPECT_EQ(formats.contains(html), c.rtf && c.html);
    // A text selection must not carry the picture GUID format.
    EXPECT_FALSE(formats.contains(QString::fromLatin1(kQNPictureGuidMime)));
    for (const QString& t : c.texts)
      EXPECT_TRUE(captured.data->text().contains(t)) << captured.data->text().toStdString();
    if (c.rtf) {
      EXPECT_TRUE(captured.data->data(rtf).startsWith("{\\rtf"));
    }
    if (c.rtf && c.html) {
      EXPECT_TRUE(captured.data->html().contains(QStringLiteral("hello world")));
    }
  }
}

TEST_F(DocCopyFixture, APictureGoesAsImageWithItsGuidScaledByItsZoom) {
  QImage image(5, 3, QImage::Format_RGB32);
  image.fill(Qt::red);
  struct Case {
    const char* name;
    uint32_t zoom;
    QSize size;
  };
  // The low 16 bits of the kink's third value hold the zoom in thousandths. For example, 500 turns
  // 5x3 into 2.5x1.5, which is rounded up to 3x2. The value 0x3FFF counts as unset and keeps the
  // stored size.
  const Case cases[] = {
      {"unset", 0x3FFF, QSize(5, 3)},
      {"actual size", 1000, QSize(5, 3)},
      {"half, rounded up", 500, QSize(3, 2)},
      {"double", 2000, QSize(10, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QNDocument doc;
    qntest::DocSpec spec;
    spec.body = QStringLiteral("a{pic}b\n");
    Load(&doc, spec, image);
    Knot pic{};
    ASSERT_TRUE(KnotEntryAtCp(doc.quintorDoc(), kBody + 1, &pic));
    // Keeps value, value2 and the high bits of value3, and replaces only the zoom field.
    ASSERT_TRUE(
        qntest::SetKinkValues(doc.quintorDoc(), kBody + 1, pic.value, pic.value2, (pic.value3 & ~0xFFFFu) | c.zoom));
    captured = Captured{};
    ASSERT_TRUE(Copy(&doc, kBody + 1, kBody + 2));
    ASSERT_EQ(captured.calls, 1);
    ASSERT_TRUE(captured.data->hasImage());
    const QImage copied = qvariant_cast<QImage>(captured.data->imageData());
    EXPECT_EQ(copied.size(), c.size);
    EXPECT_EQ(copied.pixelColor(0, 0), QColor(Qt::red));
    PictureEntry entry{};
    doc.quintorDoc()->pictures->getEntry(&entry, 0);
    ASSERT_NE(entry.name, nullptr);
    // The GUID format carries picture 0's stored name as UTF-8. A selection of only the picture
    // gives no text format.
    EXPECT_EQ(captured.data->data(QString::fromLatin1(kQNPictureGuidMime)), entry.name->toUtf8());
    EXPECT_FALSE(captured.data->hasText());
  }
}

TEST_F(DocCopyFixture, AZoomPastTheImageLimitCopiesTheUnscaledPicture) {
  QImage image(600, 600, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QNDocument doc;
  qntest::DocSpec spec;
  spec.body = QStringLiteral("{pic}\n");
  Load(&doc, spec, image);
  Knot pic{};
  ASSERT_TRUE(KnotEntryAtCp(doc.quintorDoc(), kBody, &pic));
  // 16x: 9600 x 9600 pixels, about 350 MB, past a 256 MB limit.
  ASSERT_TRUE(qntest::SetKinkValues(doc.quintorDoc(), kBody, pic.value, pic.value2, (pic.value3 & ~0xFFFFu) | 16000));
  // The limit is in megabytes. At 256 the 16x image no longer fits, and the copy still succeeds by
  // handing over the 600x600 original.
  QImageReader::setAllocationLimit(256);
  ASSERT_TRUE(Copy(&doc, kBody, kBody + 1));
  ASSERT_TRUE(captured.data && captured.data->hasImage());
  EXPECT_EQ(qvariant_cast<QImage>(captured.data->imageData()).size(), QSize(600, 600));
}

TEST_F(DocCopyFixture, NothingCopiedAnswersNo) {
  QNDocument doc;
  qnviewtest::SetText(&doc, QStringLiteral("hello world\n"));
  // An empty selection.
  EXPECT_FALSE(Copy(&doc, kBody + 2, kBody + 2));
  // A selection with no text to give (a bare bookmark) writes nothing: NO.
  QNDocument marks;
  qntest::DocSpec spec;
  spec.body = QStringLiteral("a{bookmark}b\n");
  Load(&marks, spec);
  // The range holds the bookmark and "b", yet Copy answers NO because no data is written.
  EXPECT_FALSE(Copy(&marks, kBody + 1, kBody + 3));
  EXPECT_EQ(captured.calls, 0);
  EXPECT_GT(g_clipboardDoc->cpEndMain, kBody + 1);  // the engine copy itself went through
  // A clipboard that refuses the data: NO.
  accept = false;
  // calls rises from 0 to 1: the sink ran and refused, and that refusal alone makes Copy answer
  // NO.
  EXPECT_FALSE(Copy(&doc, kBody, kBody + 5));
  EXPECT_EQ(captured.calls, 1);
}

TEST_F(DocCopyFixture, CopyToPasteboardHandsOverItsOwnClipboardDocument) {
  QNDocument doc;
  qnviewtest::SetText(&doc, QStringLiteral("hello world\n"));
  QuintorDoc* before = g_clipboardDoc;
  Pane* pane = CurrentPane(doc.quintorDoc());
  pane->selStart = kBody;
  pane->selEnd = kBody + 5;
  // Unlike copySelection, copyToPasteboard returns a new clipboard document that the caller owns,
  // held in QuintorDocPtr. It leaves g_clipboardDoc untouched, while the sink still receives the
  // text.
  QuintorDocPtr made(doc.copyToPasteboard(nullptr));
  ASSERT_TRUE(made);
  EXPECT_EQ(g_clipboardDoc, before);
  EXPECT_EQ(qntest::DescribeText(made.get(), kBody, made->cpEndMain - 1), QStringLiteral("hello"));
  EXPECT_EQ(captured.data->text(), QStringLiteral("hello"));
  pane->selEnd = kBody;
  // An empty selection gives nullptr, and the global clipboard document is still left as it was.
  EXPECT_EQ(doc.copyToPasteboard(nullptr), nullptr);
  EXPECT_EQ(g_clipboardDoc, before);
}

// ---- Where a text copy starts and ends, the chapter name, columns and lists ----

// The clipboard document's content in the markup's placeholder escapes.
QString ClipContent() {
  QuintorDoc* clip = g_clipboardDoc;
  KnotInfo head{};
  FetchKnot(clip, 0, &head, kKnotChapter);
  // Starts at the chapter head's cpLim to skip the head at cp 0, and stops before the final
  // paragraph mark, so only the copied body is described.
  return qntest::DescribeText(clip, head.cpLim, clip->cpEndMain - 1);
}

TEST_F(DocCopyFixture, CopyStartsAndEndsOnWholeKnotsOrVisibleText) {
  // "a" 14, link beg 15, "http://x" 16-23, mid 24, "name" 25-28, end 29, "b" 30, "\n" 31.
  qntest::DocSpec spec;
  spec.body = QStringLiteral("a{link http://x|name}b\n");
  struct Case {
    const char* name;
    uint32_t start, end;
    const char* text;     // plain text on the clipboard
    const char* content;  // the clipboard document's content
  };
  // ^0 stands for each link kink, so a whole link shows as beg, address, mid, name, end. For
  // example, 18 to 31 starts inside the address, so the copy begins after the end kink at 29 and
  // holds only "b" at 30. In contrast, 16 to 24 covers the address exactly and widens to the whole
  // link 15 to 30, whose plain text is "name".
  const Case cases[] = {
      // The link began before the selection: its hidden address is not copied, nor the link.
      {"from inside the address", 18, 31, "b", "b"},
      {"from inside the name", 26, 31, "b", "b"},
      // Exactly the shown name (or the address) is the whole link.
      {"the whole name", 25, 29, "name", "^0http://x^0name^0"},
      {"the whole address", 16, 24, "name", "^0http://x^0name^0"},
      // A link that begins inside the selection is copied to its end.
      {"into the name", 14, 26, "aname", "a^0http://x^0name^0"},
      {"part of the name", 26, 28, "am", "am"},
      {"plain text", 30, 32, "b\n", "b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QNDocument doc;
    Load(&doc, spec);
    captured = Captured{};
    ASSERT_TRUE(Copy(&doc, c.start, c.end));
    ASSERT_TRUE(captured.data);
    EXPECT_EQ(captured.data->text(), QString::fromLatin1(c.text));
    EXPECT_EQ(ClipContent(), QString::fromLatin1(c.content));
    // Every copied document must pass the integrity check, including after the start or end has
    // been widened.
    EXPECT_EQ(qntest::CheckIntegrity(g_clipboardDoc), QString());
  }
  // Nothing visible left after the start: NO, and nothing reaches the clipboard.
  QNDocument doc;
  qntest::DocSpec tail;
  // With no text after the link, a start at 18 skips to the link's end and finds nothing visible.
  tail.body = QStringLiteral("a{link http://x|name}");
  Load(&doc, tail);
  captured = Captured{};
  EXPECT_FALSE(Copy(&doc, 18, 30));
  EXPECT_EQ(captured.calls, 0);
}

TEST_F(DocCopyFixture, TheChapterNameGoesIntoTheClipboardDocument) {
  struct Case {
    const char* name;
    const char* chapter;
  };
  const Case cases[] = {{"named", "Getting started"}, {"unnamed", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QNDocument doc;
    qnviewtest::SetText(&doc, QStringLiteral("hello world\n"));
    const QString chapter = QString::fromLatin1(c.chapter);
    // Inserting at cp 1 puts the name inside the chapter head, which shifts the body by the name's
    // length; "world" then lies at body + 6 to body + 11.
    DocRange namePart{doc.quintorDoc(), 1, 1};
    ReplaceRangeSimpleWithString(&namePart, nullptr, chapter);
    const uint32_t body = kBody + uint32_t(chapter.size());
    ASSERT_TRUE(Copy(&doc, body + 6, body + 11));
    EXPECT_EQ(ChapterName(g_clipboardDoc, 0), chapter);
    // The name is not part of the copied text.
    EXPECT_EQ(captured.data->text(), QStringLiteral("world"));
    EXPECT_EQ(ClipContent(), QStringLiteral("world"));
    EXPECT_EQ(qntest::CheckIntegrity(g_clipboardDoc), QString());
    // Nor of the formatted forms.
    g_quintorConfig.copyAsRtf = 1;
    g_quintorConfig.copyAsHtml = 1;
    ASSERT_TRUE(Copy(&doc, body + 6, body + 11));
    EXPECT_TRUE(captured.data->html().contains(QStringLiteral("world")));
    // An empty name is skipped because every string contains the empty string.
    if (!chapter.isEmpty()) {
      EXPECT_FALSE(captured.data->html().contains(chapter));
      EXPECT_FALSE(captured.data->data(QStringLiteral("text/rtf")).contains(chapter.toLatin1()));
    }
    g_quintorConfig.copyAsRtf = 0;
    g_quintorConfig.copyAsHtml = 0;
  }
}

// Three columns, two rows: table beg 16; row 17: a1 18-19 |20 b1 21-22 |23 c1 24-25 end 26;
// row 27: a2 28-29 |30 b2 31-32 |33 c2 34-35 end 36; table end 37; "y" 38.
qntest::DocSpec ThreeColumnSpec() {
  qntest::DocSpec spec;
  spec.body = QStringLiteral("x\n{table{row a1|b1|c1}{row a2|b2|c2}}y\n");
  Props p;
  SetBaseProperties(kTablePropsKind, &p);
  p.table.columns = 3;
  p.table.columnWidths[0] = 100000;
  p.table.columnWidths[1] = 200000;
  p.table.columnWidths[2] = 300000;
  spec.knotProps.push_back({kBody + 2, p});
  return spec;
}

TEST_F(DocCopyFixture, AColumnSelectionCopiesThoseColumnsOfEveryRow) {
  struct Case {
    const char* name;
    uint32_t first, limit;
    const char* text;
    std::vector<int32_t> widths;
  };
  const Case cases[] = {
      {"last two", 1, 3, "b1\tc1\nb2\tc2", {200000, 300000}},
      {"first", 0, 1, "a1\na2", {100000}},
      {"middle", 1, 2, "b1\nb2", {200000}},
      {"all three", 0, 3, "a1\tb1\tc1\na2\tb2\tc2", {100000, 200000, 300000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QNDocument doc;
    Load(&doc, ThreeColumnSpec());
    Pane* pane = CurrentPane(doc.quintorDoc());
    // Under column granularity, columnFirst and columnLimit-style columnLast select the half-open
    // columns [first, limit) of every row. For example, 1 to 3 gives b and c, and 0 to 1 gives
    // only a.
    pane->granularity = kGrainTableColumns;
    pane->columnFirst = c.first;
    pane->columnLast = c.limit;
    captured = Captured{};
    // The range 18 to 36 spans both rows, from a1 through c2.
    ASSERT_TRUE(Copy(&doc, 18, 36));
    EXPECT_EQ(captured.data->text().trimmed(), QString::fromLatin1(c.text));
    QuintorDoc* clip = g_clipboardDoc;
    EXPECT_EQ(CurrentPane(clip)->granularity, uint32_t(kGrainTableColumns));
    KnotInfo table{}, row{};
    TableProps props{};
    KnotInfo head{};
    FetchKnot(clip, 0, &head, kKnotChapter);
    // In the clipboard document the table begins one cp after the chapter head's cpLim.
    ASSERT_TRUE(FetchTable(clip, head.cpLim + 1, &table, &row, &props));
    ASSERT_EQ(props.columns, c.widths.size());
    // Kept columns carry their original widths in order, and the remaining slots must read 0. Each
    // row has one more kink than there are copied columns.
    for (size_t i = 0; i < size_t(kMaxTableColumns); ++i)
      EXPECT_EQ(props.columnWidths[i], i < c.widths.size() ? c.widths[i] : 0) << i;
    EXPECT_EQ(row.kinkCount, c.widths.size() + 1);
    EXPECT_EQ(qntest::CheckIntegrity(clip), QString());
  }
}

TEST_F(DocCopyFixture, OneCellsTextCopiesAsThatText) {
  QNDocument doc;
  Load(&doc, ThreeColumnSpec());
  // The range 21 to 23 is b1 and its cell kink. It copies as bare text, with no table.
  ASSERT_TRUE(Copy(&doc, 21, 23));
  EXPECT_EQ(captured.data->text(), QStringLiteral("b1"));
  EXPECT_EQ(ClipContent(), QStringLiteral("b1"));
}

TEST_F(DocCopyFixture, WholeListParagraphsCopyAsAListAndPartOfOneAsText) {
  // "x\n" 14-15, list beg 16, "one\n" 17-20, "two\n" 21-24, "three" 25-29, end kink 30, "y" 31.
  qntest::DocSpec spec;
  spec.body = QStringLiteral("x\n{list one\ntwo\nthree}y\n");
  Props list = MakeProps(kListPropsKind);
  list.list.indent = 360000;
  list.list.markers[0].kind = 1;
  list.list.markers[0].charBefore = u'*';
  spec.knotProps.push_back({kBody + 2, list});
  struct Case {
    const char* name;
    uint32_t start, end;
    bool makesList;
    const char* text;
  };
  // A selection becomes a list only when it covers whole paragraphs. For example, 21 to 25 is all
  // of "two\n", while 21 to 23 covers only "tw" and so copies as text. Running to the end kink at
  // 30 or past it still counts as whole.
  const Case cases[] = {
      {"one paragraph", 21, 25, true, "two\n"},
      {"two paragraphs", 17, 25, true, "one\ntwo\n"},
      {"to the list's end", 21, 30, true, "two\nthree"},
      {"with the end kink", 21, 31, true, "two\nthree"},
      {"the whole content", 17, 30, true, "one\ntwo\nthree"},
      {"part of a paragraph", 21, 23, false, "tw"},
      {"from inside a paragraph", 22, 25, false, "wo\n"},
      {"to inside a paragraph", 21, 27, false, "two\nth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QNDocument doc;
    Load(&doc, spec);
    captured = Captured{};
    ASSERT_TRUE(Copy(&doc, c.start, c.end));
    EXPECT_EQ(captured.data->text().trimmed(), QString::fromLatin1(c.text).trimmed());
    QuintorDoc* clip = g_clipboardDoc;
    KnotInfo head{};
    FetchKnot(clip, 0, &head, kKnotChapter);
    DocRange inClip{clip, 0, 0};
    // The content after the chapter head sits in a list knot only when whole paragraphs were
    // copied.
    const bool isList = CpIsWithinKnot(clip, head.cpLim + 1, kKnotList, &inClip);
    EXPECT_EQ(isList, c.makesList) << ClipContent().toStdString();
    if (isList) {
      KnotInfo info{};
      Props props = MakeProps(kListPropsKind);
      // The clipboard list keeps the source's indent and first marker.
      FetchList(clip, inClip.cpFirst, &info, &props);
      EXPECT_EQ(props.list.indent, 360000);
      EXPECT_EQ(props.list.markers[0].charBefore, u'*');
    }
    EXPECT_EQ(qntest::CheckIntegrity(clip), QString());
  }
}

TEST_F(DocCopyFixture, EverySelectionCopiesAWellFormedClipboardDocument) {
  // Links, a list holding a table, nested tables, a picture and an automatic number: every
  // selection of every granularity either copies a consistent clipboard document or answers NO.
  qntest::DocSpec spec;
  spec.body = QStringLiteral(
      "a{link http://x|name}b\n{list one\n{table{row c1|{link http://y|c2}}}two}\n"
      "{table{row d1|{table{row e1|e2}}}{row f|g}}z{pic}{autonum}\n{link |}q\n");
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::green);
  QNDocument doc;
  Load(&doc, spec, image);
  QuintorDoc* qd = doc.quintorDoc();
  Pane* pane = CurrentPane(qd);
  int copies = 0;
  for (uint32_t grain : {uint32_t(0), uint32_t(kGrainTableColumns)}) {
    for (uint32_t start = kBody; start < qd->cpEndMain; ++start) {
      for (uint32_t end = start + 1; end <= qd->cpEndMain; ++end) {
        SCOPED_TRACE(testing::Message() << "grain " << grain << " [" << start << ", " << end << ")");
        pane->granularity = grain;
        // columnFirst cycles from 0 to 2 with start + end, and columnLast is one or two past it,
        // so both one- and two-column ranges are tried against tables of different widths.
        pane->columnFirst = grain ? (start + end) % 3 : kQNNone;
        pane->columnLast = grain ? pane->columnFirst + 1 + end % 2 : kQNNone;
        captured = Captured{};
        const bool ok = Copy(&doc, start, end);
        // Both documents are checked after every attempt, including those that answer NO, so a
        // refused copy must also leave them consistent.
        ASSERT_EQ(qntest::CheckIntegrity(g_clipboardDoc), QString());
        if (ok) {
          ++copies;
          ASSERT_TRUE(captured.data);
          ASSERT_FALSE(captured.data->formats().isEmpty());
        }
        ASSERT_EQ(qntest::CheckIntegrity(qd), QString());
      }
    }
  }
  // Requiring more than 1000 successful copies stops the loop from passing when nearly every
  // selection answers NO.
  EXPECT_GT(copies, 1000);
}

}  // namespace
