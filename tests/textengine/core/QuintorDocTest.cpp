#include "QNTestDocs.h"

#include "QNEngine.h"
#include "QNKnot.h"
#include "QNStyles.h"
#include "QNTags.h"
#include "QNVariables.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"
#include "KXArrayString.h"
#include "KXXmlDecoder.h"
#include "KXXmlKeyTable.h"

#include <utility>

#include <gtest/gtest.h>

using qntest::BuildDoc;
using qntest::DescribeText;

namespace {

class QuintorDocTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartQuintorEngine()); }
  void TearDown() override { StopQuintorEngine(); }
};

const char16_t kNewText[16] = {0, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 10};

}  // namespace

TEST_F(QuintorDocTest, NewDocumentOfEveryKindHoldsTheSameStart) {
  for (uint32_t kind = 0; kind <= 4; ++kind) {
    SCOPED_TRACE(kind);
    QuintorDocPtr doc(NewQuintorDoc(kind));
    ASSERT_TRUE(doc);
    QuintorDoc* d = doc.get();
    EXPECT_EQ(d->kind, kind);
    EXPECT_EQ(d->cpMac, 16u);
    EXPECT_EQ(d->cpEndMain, 15u);
    EXPECT_EQ(d->lastBufferCapacity, 4096u);
    EXPECT_EQ(d->lastBufferFree, 4080u);
    EXPECT_EQ(RawTextString(d, 0, 16), QString::fromUtf16(kNewText, 16));

    // One chapter knot of 8 kinks: beg at 0 with the normal chapter props, mids, end at 13.
    ASSERT_EQ(KnotCount(d), 8u);
    const uint32_t cps[8] = {0, 1, 3, 5, 7, 9, 11, 13};
    for (uint32_t i = 0; i < 8; ++i) {
      uint32_t cp;
      Knot k = KnotAt(d, i, &cp);
      EXPECT_EQ(cp, cps[i]);
      EXPECT_EQ(k.type, kKnotChapter);
      EXPECT_EQ(k.kink, i == 0 ? kKinkBeg : i == 7 ? kKinkEnd : kKinkMid);
      EXPECT_EQ(k.props, i == 0 ? d->normalChapterProps : kQNNone);
    }
    ASSERT_EQ(ChapterCount(d), 1u);
    EXPECT_EQ(ChapterCp(d, 0), 0u);
    EXPECT_EQ(ChapterCp(d, 1), 16u);

    // Five props records in their order, each knowing its own index.
    ASSERT_EQ(d->props->count(), 5u);
    const uint32_t kinds[5] = {kChapterPropsKind, kParaPropsKind, kCharPropsKind, kTablePropsKind, kListPropsKind};
    for (uint32_t i = 0; i < 5; ++i) {
      EXPECT_EQ(PropsPtr(d, i)->kind, kinds[i]);
      EXPECT_EQ(PropsPtr(d, i)->ownIndex, i);
    }
    EXPECT_EQ(d->normalChapterProps, 0u);
    EXPECT_EQ(d->normalTableProps, 3u);
    EXPECT_EQ(d->normalListProps, 4u);
    const Props& chapter = *PropsPtr(d, 0);
    EXPECT_EQ(chapter.chap.columns, 1);
    EXPECT_EQ(chapter.chap.between, 457200);
    EXPECT_EQ(chapter.chap.headerOffset, 457200);
    EXPECT_EQ(chapter.chap.footerOffset, 457200);
    EXPECT_EQ(chapter.chap.singleSpaceHeaderFooter, 1);
    const Props& table = *PropsPtr(d, 3);
    EXPECT_EQ(table.table.cellLeft, 25400);
    EXPECT_EQ(table.table.cellRight, 25400);
    EXPECT_EQ(table.table.stripeColor, kQNNoColor);
    const Props& list = *PropsPtr(d, 4);
    EXPECT_EQ(list.list.indent, 457200);
    EXPECT_EQ(list.list.markers[0].kind, 1u);
    EXPECT_EQ(list.list.markers[0].charBefore, 0x2022);
    EXPECT_EQ(list.list.markers[1].charBefore, u'-');
    EXPECT_EQ(list.list.markers[2].kind, 0u);

    // One style, Normal; one char run and one para run at 0.
    ASSERT_EQ(StyleCount(d), 1u);
    StyleEntry normal;
    QString name;
    ASSERT_TRUE(GetStyleEntry(d, 0, &normal, &name));
    EXPECT_EQ(name, QStringLiteral("Normal"));
    EXPECT_EQ(normal.id, 0u);
    EXPECT_EQ(normal.props, 1u);
    EXPECT_EQ(normal.charProps, 2u);
    EXPECT_EQ(qntest::DescribeRuns(d), QStringLiteral("0:2"));
    EXPECT_EQ(qntest::DescribeRuns(d, true), QStringLiteral("0:1"));
    EXPECT_EQ(d->lastCharIndex, kQNNone);
    EXPECT_EQ(d->lastParaIndex, kQNNone);

    // The style menu: the five group headers (kind 4 rebuilds the same list).
    ASSERT_EQ(d->styleMenu->count(), 5u);
    const uint32_t headers[5] = {5000, 5001, 5002, 5004, 5005};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(*static_cast<uint32_t*>(d->styleMenu->entryAtIndex(i)), headers[i]);

    EXPECT_EQ(d->docProps.defaultTab, 457200);
    EXPECT_EQ(d->docProps.btColor, kQNBlack);
    EXPECT_EQ(d->docProps.firstPageNumber, 1);
    EXPECT_EQ(d->docProps.leftMargin, 914400);
    EXPECT_EQ(d->docProps.bottomMargin, 914400);
    EXPECT_EQ(d->docProps.widowControl, 1);
    EXPECT_EQ(d->docProps.headerPush, 1);
    EXPECT_EQ(d->docProps.footerPush, 1);
    EXPECT_EQ(d->docProps.backColor, kQNNoColor);
    EXPECT_EQ(d->docProps.backPicture, kQNNone);
    EXPECT_EQ(d->docProps.backOpacity, 100u);
    EXPECT_EQ(d->docProps.backScale, 1000u);
    EXPECT_EQ(d->docProps.gutter, 0);

    EXPECT_EQ(d->tableCache->cpFirst, kQNNone);
    EXPECT_EQ(d->rowCache->cpLim, kQNNone);

    // Every kind but 4 has one blank pane of kind 4 with the Normal char props for typing.
    if (kind == kObjectDoc) {
      EXPECT_EQ(d->paneCount, 0u);
    } else {
      ASSERT_EQ(d->paneCount, 1u);
      EXPECT_EQ(d->panes[0].kind, 4u);
      EXPECT_FALSE(d->panes[0].lineTable);
      EXPECT_EQ(d->panes[0].chapterIndex, 0u);
      EXPECT_TRUE(PropsEqual(d->panes[0].insertionProps, *PropsPtr(d, 2)));
    }
  }
}

TEST_F(QuintorDocTest, TextAccessAcrossPieces) {
  qntest::DocSpec spec;
  spec.body = QStringLiteral("Hello world\nSecond\n");
  spec.pieceBreaks = {16, 20, 27};
  QuintorDocPtr doc = BuildDoc(spec);
  ASSERT_TRUE(doc);
  QuintorDoc* d = doc.get();
  ASSERT_EQ(d->pieces->count(), 4u);

  uint32_t lim = 0;
  const char16_t* p = DocumentTextPtr(d, 17, &lim);
  EXPECT_EQ(*p, u'l');
  EXPECT_EQ(lim, 20u);
  uint32_t first = 0;
  p = DocumentTextPtrBackward(d, 22, &first);
  EXPECT_EQ(*p, u'r');
  EXPECT_EQ(first, 20u);
  // A cp past the end reads as the last unit.
  p = DocumentTextPtr(d, 500, &lim);
  EXPECT_EQ(*p, u'\n');
  EXPECT_EQ(lim, d->cpMac);

  EXPECT_EQ(RawTextString(d, 14, 33), QStringLiteral("Hello world\nSecond\n"));
  EXPECT_EQ(RawTextString(d, 5, 5), QStringLiteral(""));
  EXPECT_FALSE(RawTextString(d, 5, 5).isNull());

  char16_t buffer[64];
  uint32_t count = 64;
  FetchText(d, nullptr, 15, 30, buffer, &count);
  EXPECT_EQ(count, 15u);
  EXPECT_EQ(QString::fromUtf16(buffer, count), QStringLiteral("ello world\nSeco"));
  count = 3;
  FetchText(d, nullptr, 15, 30, buffer, &count);
  EXPECT_EQ(count, 3u);
  count = 64;
  FetchText(d, nullptr, 30, 30, buffer, &count);
  EXPECT_EQ(count, 0u);
  // With a pane, the copy stops at the end of the paragraph.
  count = 64;
  FetchText(d, CurrentPane(d), 20, kQNNone, buffer, &count);
  EXPECT_EQ(QString::fromUtf16(buffer, count), QStringLiteral("world\n"));
}

TEST_F(QuintorDocTest, PaneAndScanRanges) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("one\n{chapter Two||||||}two\n"));
  ASSERT_TRUE(doc);
  QuintorDoc* d = doc.get();
  ASSERT_EQ(ChapterCount(d), 2u);
  EXPECT_EQ(ChapterName(d, 1), QStringLiteral("Two"));
  EXPECT_EQ(ChapterName(d, 0), QStringLiteral(""));
  EXPECT_EQ(ChapterName(d, 2), QStringLiteral(""));
  // The chapter that holds a cp: its head and its text alike.
  const std::pair<uint32_t, uint32_t> holding[] = {{0, 0},  {14, 0},           {17, 0},       {18, 1},
                                                   {19, 1}, {d->cpEndMain, 1}, {d->cpMac, 1}, {kQNNone, 1}};
  for (const auto& [cp, index] : holding) EXPECT_EQ(ChapterIndexAt(d, cp), index) << cp;
  EXPECT_EQ(ChapterIndexAt(nullptr, 0), kQNNone);

  Pane* pane = CurrentPane(d);
  DocRange r;
  pane->chapterIndex = 1;
  GetPaneRange(d, pane, &r);
  EXPECT_EQ(r.cpFirst, 18u);  // the second chapter
  // The last chapter ends with the main text, before the document's final mark.
  EXPECT_EQ(r.cpLim, d->cpEndMain);
  pane->chapterIndex = kQNNone;
  GetPaneRange(d, pane, &r);
  EXPECT_EQ(r.cpFirst, 0u);
  EXPECT_EQ(r.cpLim, d->cpEndMain);
  pane->chapterIndex = 0;
  d->wholeDocInPane = 1;
  GetPaneRange(d, pane, &r);
  EXPECT_EQ(r.cpLim, d->cpEndMain);
  d->wholeDocInPane = 0;
  GetPaneRange(d, pane, &r);
  EXPECT_EQ(r.cpLim, 18u);

  pane->selStart = 15;
  pane->selEnd = 16;
  GetScanRange(d, false, &r);
  EXPECT_EQ(r.cpFirst, 16u);
  EXPECT_EQ(r.cpLim, 18u);
  GetScanRange(d, true, &r);
  EXPECT_EQ(r.cpFirst, 0u);

  // The first visible cp is the body after the chapter head, unless hidden objects show.
  EXPECT_EQ(FirstVisibleCp(d), 14u);
  pane->showHiddenObjects = 1;
  EXPECT_EQ(FirstVisibleCp(d), 0u);
}

TEST_F(QuintorDocTest, KnotLookups) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("a{link http://x|name}b{pic}\n{list one\ntwo\n}end\n"));
  ASSERT_TRUE(doc);
  QuintorDoc* d = doc.get();
  EXPECT_EQ(KnotLimitCp(d, 0), 14u);
  KnotInfo info;
  FetchKnot(d, 15, &info, 0);  // the link's beg kink
  ASSERT_NE(info.index, kQNNone);
  EXPECT_EQ(info.entry.type, kKnotLink);
  EXPECT_EQ(info.cpFirst, 15u);
  EXPECT_EQ(info.kinkCount, 3u);
  EXPECT_EQ(info.cpLim, 30u);
  FetchKnot(d, 29, &info, 0);  // its end kink
  EXPECT_EQ(info.entry.type, kKnotLink);
  EXPECT_EQ(info.kinkAtCp, 2u);
  FetchKnot(d, 26, &info, kKnotLink);  // inside the name part
  EXPECT_EQ(info.kinkAtCp, 1u);
  FetchKnot(d, 31, &info, 0);  // the picture
  EXPECT_EQ(info.entry.type, kKnotPicture);
  EXPECT_EQ(info.kinkCount, 1u);
  FetchKnot(d, 30, &info, 0);  // plain text
  EXPECT_EQ(info.index, kQNNone);
  FetchKnot(d, 31, &info, kKnotLink);  // the knot at cp is of another type
  EXPECT_EQ(info.index, kQNNone);
  DocRange r;
  EXPECT_TRUE(CpIsWithinKnot(d, 38, kKnotList, &r));
  EXPECT_EQ(r.cpFirst, 33u);
  EXPECT_EQ(r.cpLim, 43u);
  EXPECT_FALSE(CpIsWithinKnot(d, 44, kKnotList, &r));
}

// A knot with more kinks than a KnotInfo can hold reads as no knot instead of overrunning it.
TEST_F(QuintorDocTest, OversizedKnotIsRefusedNotOverrun) {
  QString body = QStringLiteral("{note ");
  for (int i = 0; i < 150; ++i) body += QStringLiteral("x|");
  body += QStringLiteral("y}\n");
  QuintorDocPtr doc = BuildDoc(body);
  ASSERT_TRUE(doc);
  KnotInfo info;
  FetchKnot(doc.get(), 14, &info, 0);
  EXPECT_EQ(info.index, kQNNone);
  FetchKnot(doc.get(), 300, &info, 0);
  EXPECT_EQ(info.index, kQNNone);
}

TEST_F(QuintorDocTest, ExtractPlainText) {
  struct Case {
    const char* body;
    const char* text;  // nullptr: no text at all
  } cases[] = {
      {"one\ntwo\n", "one\ntwo\n"},
      {"line\vbreak\ffeed\n", "line\nbreak\nfeed\n"},
      {"a{link http://x|name}b\n", "anameb\n"},
      {"{pic}", nullptr},
      {"{bookmark guid|mark}text\n", "text\n"},
      {"before\n{list item one\nitem two\n}after\n", "before\nitem one\nitem two\nafter\n"},
      // Tables whose cells hold one paragraph each become TAB-separated lines.
      {"{table{row a\n|b\n}{row c\n|d\n}}after\n", "a\tb\nc\td\nafter\n"},
      {"{table{row a|b}}z\n", "a\tb\nz\n"},
      {"{table{row |b\n|}}z\n", "\tb\t\nz\n"},
      {"x\n{table{row a{link u|nm}\n|b\n}}z\n", "x\nanm\tb\nz\n"},
      // So do the cells of any other table; a cell's paragraphs are parted by line ends.
      {"{table{row a\nx\n|b\n}}after\n", "a\nx\tb\nafter\n"},
      {"{table{row a\n{table{row b|c}{row d|e}}|f}{row g|h}}z\n", "a\nb\tc\nd\te\tf\ng\th\nz\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    QuintorDocPtr doc = BuildDoc(QString::fromUtf8(c.body));
    ASSERT_TRUE(doc);
    DocRange r{doc.get(), 0, doc->cpEndMain};
    QString text = ExtractPlainText(&r, 0);
    if (!c.text)
      EXPECT_TRUE(text.isNull());
    else
      EXPECT_EQ(text, QString::fromUtf8(c.text));
  }
}

// A list's last paragraph ends at the list's end kink, which the visible text leaves out: that
// paragraph end is a line end like any other, when the range holds it. A variable gives the text
// it shows.
TEST_F(QuintorDocTest, ExtractPlainTextEndsListsAndShowsVariables) {
  const uint32_t B = qntest::kBodyStart;
  QuintorDocPtr list = BuildDoc(QStringLiteral("before\n{list item one\nitem two}after\n"));
  ASSERT_TRUE(list);
  ASSERT_EQ(DocumentUnitAt(list.get(), B + 25), u'\x0001');  // the list's end kink
  QuintorDocPtr dated = BuildDoc(QStringLiteral("on {var} at\n"));
  ASSERT_TRUE(dated);
  ASSERT_TRUE(qntest::SetKinkValues(dated.get(), B + 3, kVarDate, 0, 0));
  dated->date = 20240315;
  const struct {
    QuintorDoc* doc;
    uint32_t first, lim;
    const char* text;
  } cases[] = {
      {list.get(), 0, list->cpEndMain, "before\nitem one\nitem two\nafter\n"},
      {list.get(), B + 8, B + 26, "item one\nitem two\n"},
      {list.get(), B + 17, B + 27, "item two\na"},
      // A range that stops before the end kink stops before that paragraph's end.
      {list.get(), 0, B + 25, "before\nitem one\nitem two"},
      {dated.get(), 0, dated->cpEndMain, "on March 15, 2024 at\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "-" << c.lim);
    DocRange r{c.doc, c.first, c.lim};
    EXPECT_EQ(ExtractPlainText(&r, 0), QString::fromUtf8(c.text));
  }
}

// A range that starts or ends inside a table takes its part of the cells, told apart as the
// whole table's text tells them apart: a TAB between cells, a line end between rows, and the
// separator after the last cell only when the range runs on out of the table, or when it holds
// nothing but that cell's end. One that starts in a table inside a cell takes its part of that
// table and of every table around it alike.
TEST_F(QuintorDocTest, ExtractPlainTextOfPartOfATable) {
  // x 14, table 16; row 17: a1 18-19, kink 20, b2 21-22, kink 23; row 24: c3 25-26, kink 27,
  // d4 28-29, kink 30; table end 31; y 32.
  QuintorDocPtr doc = BuildDoc(QStringLiteral("x\n{table{row a1|b2}{row c3|d4}}y\n"));
  ASSERT_TRUE(doc);
  ASSERT_EQ(DocumentUnitAt(doc.get(), 32), u'y');
  // x 14; table 16, row 17: a 18, kink 19; inner table 20, row 21: b1 22-23, kink 24, b2 25-26,
  // kink 27; row 28: c1 29-30, kink 31, c2 32-33, kink 34; inner end 35; kink 36; row 37: d 38,
  // kink 39, e 40, kink 41; table end 42; y 43.
  QuintorDocPtr nested = BuildDoc(QStringLiteral("x\n{table{row a|{table{row b1|b2}{row c1|c2}}}{row d|e}}y\n"));
  ASSERT_TRUE(nested);
  ASSERT_EQ(DocumentUnitAt(nested.get(), 43), u'y');
  // x 14; table 16, row 17: kinks 18, 19; row 20: kinks 21, 22; table end 23; y 24.
  QuintorDocPtr empty = BuildDoc(QStringLiteral("x\n{table{row |}{row |}}y\n"));
  ASSERT_TRUE(empty);
  ASSERT_EQ(DocumentUnitAt(empty.get(), 24), u'y');
  const struct {
    QuintorDoc* doc;
    uint32_t first, lim;
    const char* text;
  } cases[] = {
      {doc.get(), 25, 27, "c3"},                       // inside one cell
      {doc.get(), 19, 22, "1\tb"},                     // across a cell's end
      {doc.get(), 19, 26, "1\tb2\nc"},                 // across a row's end
      {doc.get(), 22, 33, "2\nc3\td4\ny"},             // from inside the table out of it
      {doc.get(), 14, 26, "x\na1\tb2\nc"},             // from before the table into it
      {doc.get(), 14, 21, "x\na1"},                    // up to the start of a cell
      {doc.get(), 20, 21, "\t"},                       // a cell's end alone
      {doc.get(), 23, 24, "\n"},                       // a row's last cell's end alone
      {doc.get(), 14, 34, "x\na1\tb2\nc3\td4\ny\n"},   // the whole table
      {nested.get(), 26, 45, "2\nc1\tc2\nd\te\ny\n"},  // from inside the inner table out of both
      {nested.get(), 23, 40, "1\tb2\nc1\tc2\nd"},      // from an inner cell to the start of an outer one
      {nested.get(), 14, 45, "x\na\tb1\tb2\nc1\tc2\nd\te\ny\n"},
      {nested.get(), 24, 25, "\t"},  // an inner cell's end alone
      // A table of empty cells reads as its TABs and line ends, whole or in part.
      {empty.get(), 14, 26, "x\n\t\n\t\ny\n"},
      {empty.get(), 16, 24, "\t\n\t\n"},
      {empty.get(), 18, 22, "\t\n"},
      {empty.get(), 21, 22, "\t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.doc == doc.get()     ? "flat "
                                        : c.doc == empty.get() ? "empty "
                                                               : "nested ")
                                    << c.first << "-" << c.lim);
    DocRange r{c.doc, c.first, c.lim};
    EXPECT_EQ(ExtractPlainText(&r, 0), QString::fromUtf8(c.text));
  }
}

TEST_F(QuintorDocTest, ExtractPlainTextKeepsAffixes) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("item\n"));
  ASSERT_TRUE(qntest::SetParaProps(doc.get(), 14, [](ParaProps& p) {
    p.prefix = ShortText{2, {u'-', u' ', 0, 0}};
    p.suffix = ShortText{1, {u';', 0, 0, 0}};
  }));
  DocRange r{doc.get(), 14, doc->cpEndMain};
  EXPECT_EQ(ExtractPlainText(&r, 1), QStringLiteral("- item;\n"));
  EXPECT_EQ(ExtractPlainText(&r, 0), QStringLiteral("item\n"));
}

TEST_F(QuintorDocTest, WalksVisitVisiblePiecesBothWays) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("ab{link u|nm}cd\nef\n"));
  ASSERT_TRUE(doc);
  struct Seen {
    QStringList pieces;
  } seen;
  auto record = [](DocRange* piece, Pane*, KnotInfo* knot, void* refcon) {
    auto* s = static_cast<Seen*>(refcon);
    s->pieces << (knot ? QStringLiteral("[%1]").arg(g_knotDescs[knot->entry.type].name)
                       : DescribeText(piece->doc, piece->cpFirst, piece->cpLim));
    return true;
  };
  DocRange r{doc.get(), 0, doc->cpEndMain};
  FetchVisibleText(&r, nullptr, record, &seen);
  EXPECT_EQ(seen.pieces.join(QLatin1Char('/')), QStringLiteral("ab/[link]/cd\nef\n"));

  seen.pieces.clear();
  DocRange back{doc.get(), 0, doc->cpEndMain};
  FetchVisibleTextBackward(&back, record, &seen);
  EXPECT_EQ(seen.pieces.join(QLatin1Char('/')), QStringLiteral("ef\n/cd\n/[link]/ab"));

  // The callback ends the walk.
  seen.pieces.clear();
  DocRange once{doc.get(), 0, doc->cpEndMain};
  FetchVisibleText(
      &once, nullptr,
      [](DocRange*, Pane*, KnotInfo*, void* refcon) {
        static_cast<Seen*>(refcon)->pieces << QStringLiteral("x");
        return false;
      },
      &seen);
  EXPECT_EQ(seen.pieces.size(), 1);
}

TEST_F(QuintorDocTest, EngineStartMakesTheProcessWideDocumentsAndTables) {
  ASSERT_TRUE(g_prefDoc);
  EXPECT_EQ(g_prefDoc->kind, kPreferenceDoc);
  EXPECT_EQ(g_prefDoc->paneCount, 1u);
  ASSERT_TRUE(g_clipboardDoc);
  EXPECT_EQ(g_clipboardDoc->kind, kClipboardDoc);
  ASSERT_TRUE(QuintorThreadStorage());
  ASSERT_TRUE(g_documentKeyDecoder);
  // The engine's table is its readers' own, not the process-wide default.
  EXPECT_NE(KXXmlDecoder::classKeyDecoder(), g_documentKeyDecoder);
  EXPECT_EQ(g_documentKeyDecoder->count(), 222);
  EXPECT_EQ(g_keyEncoder->size(), 136);
  EXPECT_EQ(g_documentKeyDecoder->keyFor(u"quintor"), 1075);
  EXPECT_EQ(g_keyEncoder->value(QStringLiteral("mark")), 1032);
  EXPECT_FALSE(g_keyEncoder->contains(QStringLiteral("lead")));
  ASSERT_TRUE(g_fontNames);

  // Each clipboard document replaces the previous one; its content range is the empty body.
  QuintorDoc* before = g_clipboardDoc;
  DocRange r;
  ASSERT_TRUE(NewGlobalClipDocument(&r));
  EXPECT_NE(g_clipboardDoc, before);
  EXPECT_EQ(r.doc, g_clipboardDoc);
  EXPECT_EQ(r.cpFirst, 14u);
  EXPECT_EQ(r.cpLim, 14u);
  EXPECT_EQ(g_clipboardDoc->cpMac, 16u);

  // Stored keys of the atoms are tag numbers of the table.
  uint32_t n = 0;
  const AtomDesc* para = AtomTable(kParaPropsKind, &n);
  EXPECT_EQ(AtomStoredKey(para[3]), 1089u);   // "align"
  EXPECT_EQ(AtomStoredKey(para[24]), 1206u);  // "tab"
  EXPECT_EQ(AtomStoredKey(para[2]), 0u);
}

TEST_F(QuintorDocTest, RegisteredRangeTableGrowsAndUnregisters) {
  // More ranges than the old fixed table held: every one is registered (a range left out
  // would silently go stale under the next edit).
  DocRange ranges[20];
  for (DocRange& r : ranges) RegisterRange(&r, 0);
  QuintorStorage* s = QuintorThreadStorage();
  ASSERT_EQ(s->ranges.size(), 20u);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(s->ranges[i].range, &ranges[i]);
  RegisterRange(&ranges[0], kRegisterOnce);  // once: already there
  EXPECT_EQ(s->ranges.size(), 20u);
  UnregisterRange(&ranges[3]);
  EXPECT_EQ(s->ranges.size(), 19u);
  for (const RegisteredRange& slot : s->ranges) EXPECT_NE(slot.range, &ranges[3]);
  for (DocRange& r : ranges) UnregisterRange(&r);
  EXPECT_TRUE(s->ranges.empty());
  {
    RegisteredRangeScope scoped(&ranges[5], 0);
    EXPECT_EQ(s->ranges.size(), 1u);
  }
  EXPECT_TRUE(s->ranges.empty());
}

TEST_F(QuintorDocTest, TestDocumentBuilderReportsBadDescriptions) {
  for (const char* bad : {"{nope x}", "a}", "{list x", "|", "{pic"}) {
    qntest::DocSpec spec;
    spec.body = QString::fromUtf8(bad);
    QString error;
    EXPECT_FALSE(BuildDoc(spec, &error)) << bad;
    EXPECT_FALSE(error.isEmpty()) << bad;
  }
  qntest::DocSpec spec;
  spec.body = QStringLiteral("x{table{row a|b}}\n");
  spec.paras = {{14, [](ParaProps& p) { p.keep = 1; }}};
  Props wide = MakeProps(kTablePropsKind);
  wide.table.columns = 2;
  spec.knotProps = {{15, wide}};
  QuintorDocPtr doc = BuildDoc(spec);
  ASSERT_TRUE(doc);
  EXPECT_EQ(DescribeText(doc.get(), 14, doc->cpMac), QStringLiteral("x^0^0a^1b^1^1\n\n"));
  uint32_t cp;
  EXPECT_EQ(PropsPtr(doc.get(), KnotAt(doc.get(), 8, &cp).props)->table.columns, 2);
  EXPECT_EQ(cp, 15u);
  Props para;
  FetchParaProps(doc.get(), nullptr, 14, nullptr, &para);
  EXPECT_EQ(para.para.keep, 1);
}
