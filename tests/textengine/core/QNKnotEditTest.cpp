/*
 * Tests knot editing: finding the knot around another, inserting a knot in each mode, refusing bad
 * inserts, placing carets around hidden parts of knots, deleting knots, and growing ranges to
 * words or units. Each test builds a document from brace markup with BuildDoc and compares its
 * text through DescribeText, which is why the expected strings carry kink markers. CheckIntegrity
 * must return an empty string after each change. ExpectClosed then checks that the engine's global
 * edit state is back to rest, both after edits that succeed and after edits that are refused.
 */
#include "QNEngineFixture.h"
#include "QNTestDocs.h"

#include "QNBookmarks.h"
#include "QNEdit.h"
#include "QNEngine.h"
#include "QNKnot.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"

#include <QImage>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

using qntest::BuildDoc;
using qntest::CheckIntegrity;
using qntest::DescribeText;
using qntest::kBodyStart;

namespace {

class KnotEditTest : public qntest::EngineTest {};

constexpr uint32_t B = kBodyStart;

// Describes the text from the body start to cpMac - 1, so the expected strings leave out
// everything before B.
QString Body(QuintorDoc* doc) { return DescribeText(doc, B, doc->cpMac - 1); }

// The state an edit must leave behind whatever its outcome.
void ExpectClosed() {
  // Checked after successes and refusals alike, so any early return that leaves a flag raised or a
  // range queued fails the calling test.
  EXPECT_EQ(g_knotEditing, 0);
  EXPECT_EQ(DeferDepth(), 0u);
  EXPECT_EQ(g_forceEdit, 0);
  ASSERT_TRUE(QuintorThreadStorage());
  EXPECT_TRUE(QuintorThreadStorage()->ranges.empty());
}

}  // namespace

TEST_F(KnotEditTest, OuterKnotsAndLimits) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("a{list x{link u|n}y\n}b{pic}\n"));
  // a=0, list beg 1, x 2, link beg 3, u 4, mid 5, n 6, end 7, y 8, LF 9, list end 10, b 11, pic 12
  KnotInfo link;
  // Cp B+6 is the link's "n". The list around the link runs from its beg at B+1 to its end at
  // B+10, so the outer range's lim is B+11.
  FetchKnot(doc.get(), B + 6, &link, 0);
  ASSERT_EQ(link.entry.type, kKnotLink);
  DocRange outer;
  ASSERT_TRUE(FindOuterKnot(&link, &outer));
  EXPECT_EQ(outer.cpFirst, B + 1);
  EXPECT_EQ(outer.cpLim, B + 11);
  KnotInfo list;
  FetchKnot(doc.get(), B + 2, &list, 0);
  ASSERT_EQ(list.entry.type, kKnotList);
  EXPECT_FALSE(FindOuterKnot(&list, &outer));  // a chapter's body is not inside its knot
  KnotInfo pic;
  FetchKnot(doc.get(), B + 12, &pic, 0);
  EXPECT_FALSE(FindOuterKnot(&pic, &outer));
  EXPECT_EQ(KnotLimitCp(doc.get(), 0), 14u);
}

TEST_F(KnotEditTest, InsertKnotCoreShapes) {
  struct Case {
    const char* what;
    uint32_t type, kinks, mode, first, lim;
    const char* want;
    uint32_t wantFirst, wantLim;
  };
  // The offsets count from B, and each wanted range follows from the number of kinks added.
  // Wrapping "abc" (1..4) in a list puts a beg at 1 and an end after "c", giving 1..6. A link
  // wrapping its second part adds two kinks before the text and one after, giving 1..7. The
  // chapter's eight kinks at a caret give 4..12. A four-kink row around "a" gives 1..6, and an
  // empty wrap gives 2..4.
  const Case cases[] = {
      {"list wraps its first part", kKnotList, 0, kKnotWrapFirst, 1, 4, "x^0abc^1y\n", 1, 6},
      {"link wraps its second part", kKnotLink, 0, kKnotWrapSecond, 1, 4, "x^0^0abc^0y\n", 1, 7},
      {"picture replaces the selection", kKnotPicture, 0, kKnotAtCaret, 1, 4, "x^0y\n", 1, 2},
      {"chapter at a caret", kKnotChapter, 0, kKnotAtCaret, 4, 4, "xabc^0^1^1^1^1^1^1^1y\n", 4, 12},
      {"row with its own kink count", kKnotRow, 4, kKnotWrapFirst, 1, 2, "x^0a^1^1^1bcy\n", 1, 6},
      {"empty wrap", kKnotTag, 0, kKnotWrapFirst, 2, 2, "xa^0^0bcy\n", 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuintorDocPtr doc = BuildDoc(QStringLiteral("xabcy\n"));
    // Each fresh document first gets a 2x2 image stored, and that call must return 0.
    ASSERT_EQ(StorePicture(doc.get(), QImage(2, 2, QImage::Format_RGB32)), 0u);
    DocRange r{doc.get(), B + c.first, B + c.lim};
    // r is rewritten in place to the extent of the new knot.
    ASSERT_TRUE(InsertKnotCore(&r, c.type, c.kinks, 0, nullptr, 0, nullptr, c.mode));
    EXPECT_EQ(Body(doc.get()), QString::fromUtf8(c.want));
    EXPECT_EQ(r.cpFirst, B + c.wantFirst);
    EXPECT_EQ(r.cpLim, B + c.wantLim);
    KnotInfo info;
    // Fetching the new knot by type must give back exactly the range the insert reported.
    FetchKnot(doc.get(), r.cpFirst, &info, c.type);
    EXPECT_EQ(info.cpFirst, r.cpFirst);
    EXPECT_EQ(info.cpLim, r.cpLim);
    EXPECT_EQ(CheckIntegrity(doc.get()), QString());
    ExpectClosed();
  }
  // A chapter knot enters the chapter list; a new document's one has 8 kinks.
  QuintorDocPtr doc = BuildDoc(QStringLiteral("xabcy\n"));
  DocRange r{doc.get(), B + 4, B + 4};
  ASSERT_TRUE(InsertKnotCore(&r, kKnotChapter, 0, 0, nullptr, 0, nullptr, kKnotAtCaret));
  // The new document already holds one chapter, so the inserted chapter knot makes two.
  EXPECT_EQ(ChapterCount(doc.get()), 2u);
  KnotInfo chapter;
  FetchKnot(doc.get(), B + 4, &chapter, kKnotChapter);
  EXPECT_EQ(chapter.kinkCount, 8u);
}

TEST_F(KnotEditTest, InsertKnotCoreRefusesAndLeavesNothing) {
  struct Case {
    const char* what;
    uint32_t type, kinks, mode, first, lim;
  };
  // Unlike the table above, first and lim here are absolute cps, so the "at cp 0" case really
  // targets cp 0.
  const Case cases[] = {
      {"more kinks than a knot record holds", kKnotRow, 103, kKnotWrapFirst, B + 1, B + 2},
      {"the empty type", kKnotEmpty, 1, kKnotAtCaret, B + 1, B + 1},
      {"an unknown type", 40, 1, kKnotAtCaret, B + 1, B + 1},
      {"first after lim", kKnotList, 0, kKnotWrapFirst, B + 3, B + 2},
      {"past the text", kKnotList, 0, kKnotWrapFirst, B + 2, B + 60},
      {"at cp 0", kKnotPicture, 0, kKnotAtCaret, 0, 0},
      {"second part of a two-kink knot", kKnotList, 0, kKnotWrapSecond, B + 1, B + 2},
      {"a single knot with kinks", kKnotPicture, 3, kKnotAtCaret, B + 1, B + 1},
      {"an unknown mode", kKnotList, 0, 3, B + 1, B + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuintorDocPtr doc = BuildDoc(QStringLiteral("xabcy\n"));
    // Snapshotted from cp 0, not from B, so a stray kink anywhere in the document, chapter head
    // included, changes the string.
    const QString before = DescribeText(doc.get(), 0, doc->cpMac);
    const uint32_t knots = KnotCount(doc.get());
    DocRange r{doc.get(), c.first, c.lim};
    EXPECT_FALSE(InsertKnotCore(&r, c.type, c.kinks, 0, nullptr, 0, nullptr, c.mode));
    EXPECT_EQ(DescribeText(doc.get(), 0, doc->cpMac), before);
    EXPECT_EQ(KnotCount(doc.get()), knots);
    EXPECT_EQ(CheckIntegrity(doc.get()), QString());
    ExpectClosed();
  }
}

TEST_F(KnotEditTest, InsertAtCaretMovesOutOfKnotsThatCantHoldIt) {
  // x=0, link beg 1, u 2, mid 3, n 4, end 5, y 6
  struct Case {
    uint32_t caret, want;
  };
  // Caret 2 sits on "u", so the checkbox moves back to the link's beg at 1. Caret 4 sits on "n",
  // so it moves past the end at 5 to 6. Caret 6 is already outside the link and stays.
  for (const Case& c : {Case{2, 1}, Case{4, 6}, Case{6, 6}}) {
    SCOPED_TRACE(c.caret);
    QuintorDocPtr doc = BuildDoc(QStringLiteral("x{link u|n}y\n"));
    DocRange r{doc.get(), B + c.caret, B + c.caret};
    ASSERT_TRUE(InsertKnotCore(&r, kKnotCheckbox, 0, 0, nullptr, 0, nullptr, kKnotAtCaret));
    EXPECT_EQ(r.cpFirst, B + c.want);
    KnotInfo box;
    FetchKnot(doc.get(), B + c.want, &box, kKnotCheckbox);
    EXPECT_NE(box.index, kQNNone);
    EXPECT_EQ(CheckIntegrity(doc.get()), QString());
  }
}

TEST_F(KnotEditTest, DeleteKnotKeepsContentsAndIsAllOrNothing) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("a\n{list one\ntwo\n}b\n"));
  KnotInfo list;
  FetchKnot(doc.get(), B + 3, &list, kKnotList);
  ASSERT_NE(list.index, kQNNone);
  const uint32_t lim = list.cpLim;
  ASSERT_TRUE(DeleteKnot(&list));
  // Only the beg and end kinks go, so the range shrinks by two while "one\ntwo\n" stays.
  EXPECT_EQ(list.cpLim, lim - 2);
  EXPECT_EQ(Body(doc.get()), QStringLiteral("a\none\ntwo\nb\n"));
  EXPECT_EQ(doc->listList->count(), 0u);
  EXPECT_EQ(CheckIntegrity(doc.get()), QString());
  ExpectClosed();

  // The first chapter's knot at cp 0 can't go: nothing of it is removed.
  KnotInfo chapter;
  // Fetched at cp 0, where the first chapter's knot begins.
  FetchKnot(doc.get(), 0, &chapter, kKnotChapter);
  const QString before = DescribeText(doc.get(), 0, doc->cpMac);
  EXPECT_FALSE(DeleteKnot(&chapter));
  EXPECT_EQ(DescribeText(doc.get(), 0, doc->cpMac), before);

  // A record that no longer describes the knot is refused.
  QuintorDocPtr other = BuildDoc(QStringLiteral("{link u|n}\n"));
  KnotInfo link;
  FetchKnot(other.get(), B, &link, kKnotLink);
  // Widening cpLim by one makes the record disagree with the table.
  link.cpLim += 1;
  EXPECT_FALSE(DeleteKnot(&link));
  // The count is still the new document's eight chapter kinks plus the link's beg, mid and end.
  EXPECT_EQ(KnotCount(other.get()), 8u + 3u);
  ExpectClosed();
}

TEST_F(KnotEditTest, CaretPositions) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("a{bookmark g|name}b{link u|n}c\n"));
  // a 0, bookmark beg 1, g 2, mid 3, name 4-7, end 8, b 9, link beg 10, u 11, mid 12, n 13, end 14, c 15
  Pane* pane = CurrentPane(doc.get());
  pane->kind = 1;
  struct Case {
    uint32_t cp;
    bool forward;
    uint32_t want;
  };
  const Case cases[] = {
      {1, true, 1},                   // the bookmark's marker is a caret position in a kind 1 pane
      {4, true, 9},                   // its name is hidden: past its end
      {4, false, 0},                  // or back before it
      {11, true, 15},                 // a link's address is hidden
      {12, false, 10}, {0, true, B},  // the chapter head is skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    // A cp of 0 stays absolute, and every other case is a body offset.
    const uint32_t cp = c.cp == 0 ? 0 : B + c.cp;
    EXPECT_EQ(VisibleCpCore(doc.get(), pane, cp, c.forward, true), c.cp == 0 ? c.want : B + c.want);
  }
  // Showing hidden objects makes every cp a caret position.
  pane->showHiddenObjects = 1;
  for (uint32_t cp = 0; cp < doc->cpMac; ++cp) EXPECT_EQ(VisibleCpCore(doc.get(), pane, cp, true, true), cp);
  pane->showHiddenObjects = 0;

  // In the help document a bookmark is invisible, its marker included.
  QuintorDocPtr help = BuildDoc(QStringLiteral("a{bookmark g|name}b\n"), kHelpDoc);
  Pane* helpPane = CurrentPane(help.get());
  helpPane->kind = 1;
  EXPECT_EQ(VisibleCpCore(help.get(), helpPane, B + 1, true, true), B + 9);
  KnotInfo mark;
  FetchKnot(help.get(), B + 1, &mark, kKnotBookmark);
  uint32_t cp = B + 1;
  // The call moves cp forward past the hidden bookmark to B+9, one past its end kink at B+8.
  EXPECT_FALSE(IsKinkVisible(help.get(), helpPane, &cp, &mark, true));
  EXPECT_EQ(cp, B + 9);
}

TEST_F(KnotEditTest, FirstShownCpOfAParagraphByPaneKind) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("{bookmark g|name}b\n{link u|n}c\n{list x\n}z\n"));
  // bookmark beg 0, g 1, mid 2, name 3-6, end 7, b 8, LF 9, link beg 10, u 11, mid 12, n 13,
  // end 14, c 15, LF 16, list beg 17, x 18, LF 19, list end 20, z 21
  Pane* pane = CurrentPane(doc.get());
  struct Case {
    const char* what;
    uint32_t kind, cp, want;  // cp and want are body offsets, except a cp of 0
    bool hidden = false;
  };
  const Case cases[] = {
      {"main draft pane: a bookmark's marker starts the paragraph", 1, B + 0, B + 0},
      {"pane of kind 0: the bookmark is skipped", 0, B + 0, B + 8},
      {"kind 2: the marker is a caret position there too", 2, B + 0, B + 0},
      {"kind 3: as kind 2", 3, B + 0, B + 0},
      {"kind 4: bookmarks are hidden, so it is skipped", 4, B + 0, B + 8},
      {"main draft pane: a cp without a kink is taken as it is", 1, B + 11, B + 11},
      {"kind 2: a link's hidden address is passed over", 2, B + 11, B + 15},
      {"kind 4: as kind 2", 4, B + 11, B + 15},
      {"main draft pane: a list's beg kink is stepped over", 1, B + 17, B + 18},
      {"kind 2: the same", 2, B + 17, B + 18},
      {"kind 2: the chapter head is skipped", 2, 0, B + 0},
      {"kind 2 showing hidden objects: every cp is shown", 2, B + 11, B + 11, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same pane serves every case, so both kind and showHiddenObjects are set each time.
    pane->kind = c.kind;
    pane->showHiddenObjects = c.hidden ? 1 : 0;
    EXPECT_EQ(FirstVisibleCpInPara(doc.get(), pane, c.cp), c.want);
  }
}

TEST_F(KnotEditTest, InsertKnotCoreFailingHalfwayTakesItsKinksBack) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("xabcy\n"));
  const QString before = DescribeText(doc.get(), 0, doc->cpMac);
  const uint32_t realEnd = doc->cpEndMain;
  // Room for one more unit only: the beg kink goes in, the end kink can't.
  doc->cpEndMain = static_cast<uint32_t>(kQNMaxMainText) - 1;
  DocRange r{doc.get(), B + 1, B + 4};
  EXPECT_FALSE(InsertKnotCore(&r, kKnotList, 0, 0, nullptr, 0, nullptr, kKnotWrapFirst));
  // The end is back at the lowered value, so the beg kink that did go in has been taken out again.
  EXPECT_EQ(doc->cpEndMain, static_cast<uint32_t>(kQNMaxMainText) - 1);
  // Restored before the comparison so that DescribeText covers the real text.
  doc->cpEndMain = realEnd;
  EXPECT_EQ(DescribeText(doc.get(), 0, doc->cpMac), before);
  EXPECT_EQ(r.cpFirst, B + 1);
  EXPECT_EQ(r.cpLim, B + 4);
  EXPECT_EQ(doc->listList->count(), 0u);
  EXPECT_EQ(CheckIntegrity(doc.get()), QString());
  ExpectClosed();
}

TEST_F(KnotEditTest, VisiblePiecesSkipHiddenKnots) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("a{link u|n}b\n"));
  // a 0, link 1-5, b 6
  DocRange remaining{doc.get(), 0, doc->cpEndMain};
  DocRange piece;
  std::vector<std::pair<uint32_t, uint32_t>> pieces;
  while (NextEditRange(&remaining, &piece, nullptr, kEditVisible, nullptr))
    if (piece.cpLim > piece.cpFirst) pieces.emplace_back(piece.cpFirst, piece.cpLim);
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], std::make_pair(B, B + 1));      // the chapter head is skipped whole
  EXPECT_EQ(pieces[1], std::make_pair(B + 1, B + 6));  // the link from its beg to its end
}

TEST_F(KnotEditTest, ExpandToUnits) {
  // a 0, b 1, LF 2, c 3, d 4, LF 5, list 6, one 7-10, two 11-14, end 15, e 16, f 17, LF 18
  QuintorDocPtr doc = BuildDoc(QStringLiteral("ab\ncd\n{list one\ntwo\n}ef\n"));
  struct Case {
    const char* what;
    uint32_t unit, first, lim;
    uint32_t wantFirst, wantLim;
  };
  const uint32_t end = doc->cpMac;
  // The case names give the meaning of each unit number. Paragraphs over 1..4 grow from B to B+6,
  // one past the LF at 5. The list grows from its beg at 6 to B+16, one past its end at 15. Units
  // 3 and 4 find nothing here and leave the range as it was.
  const Case cases[] = {
      {"paragraphs", 1, B + 1, B + 4, B, B + 6},    {"paragraphs in a list", 1, B + 8, B + 12, B + 6, B + 15},
      {"chapter", 2, B + 3, B + 4, 0, end},         {"no table around", 4, B + 3, B + 4, B + 3, B + 4},
      {"the list", 5, B + 8, B + 9, B + 6, B + 16}, {"an unknown unit", 3, B + 3, B + 4, B + 3, B + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocRange r{doc.get(), c.first, c.lim};
    ExpandDocRange(&r, c.unit);
    EXPECT_EQ(r.cpFirst, c.wantFirst);
    EXPECT_EQ(r.cpLim, c.wantLim);
  }
}

TEST_F(KnotEditTest, ExpandToWords) {
  // alpha 0-4, beta 6-9, gamma 11-15, LF 16, next 17-20, LF 21
  QuintorDocPtr doc = BuildDoc(QStringLiteral("alpha beta gamma\nnext\n"));
  struct Case {
    const char* what;
    uint32_t first, lim;
    uint32_t wantFirst, wantLim;
  };
  // Each end grows to the edge of its word. For 12..18, the start in "gamma" goes to 11 and the
  // end in "next" (17-20) goes to 21. For 14..15 the range stops at 16, the LF that ends "gamma".
  const Case cases[] = {
      {"inside a word", B + 7, B + 9, B + 6, B + 10},
      {"across a space", B + 1, B + 8, B, B + 10},
      {"a caret in a word", B + 7, B + 7, B + 6, B + 10},
      {"a whole word stays", B + 6, B + 10, B + 6, B + 10},
      {"into the next paragraph", B + 12, B + 18, B + 11, B + 21},
      {"never past the paragraph", B + 14, B + 15, B + 11, B + 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocRange r{doc.get(), c.first, c.lim};
    ExpandDocRange(&r, 0);
    EXPECT_EQ(r.cpFirst, c.wantFirst);
    EXPECT_EQ(r.cpLim, c.wantLim);
  }
}
