/*
 * Tests for the engine's range replacement, ReplaceRangeCore and ReplaceRangeSimple, covering
 * plain edits, same-document and cross-document pastes, and refused ranges. Each test builds fresh
 * documents with BuildDoc, edits them, then compares DescribeText output and requires
 * CheckIntegrity to return an empty string, meaning every table still agrees with the text.
 * Several tests also require the thread storage's registered-range list to be empty afterwards, so
 * no edit leaves a registration behind. Two randomized tests drive hundreds of edits from a
 * fixed-seed generator, so a failure repeats on every run.
 */
#include "QNEngineFixture.h"
#include "QNTestDocs.h"

#include "QNBookmarks.h"
#include "QNEdit.h"
#include "QNEngine.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QNRuns.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"
#include "KXArrayString.h"

#include <QImage>
#include <QObject>

#include <vector>

#include <gtest/gtest.h>

using qntest::BuildDoc;
using qntest::CheckIntegrity;
using qntest::DescribeText;
using qntest::kBodyStart;

namespace {

// Adds nothing to EngineTest; it only gives these tests their own suite name.
class ReplaceTest : public qntest::EngineTest {};

// Short alias so case tables can hold offsets relative to the body's first cp.
constexpr uint32_t B = kBodyStart;

// Whole-body description from B to cpMac, used only in failure messages.
QString Body(QuintorDoc* doc) { return DescribeText(doc, B, doc->cpMac); }

// Replaces [first, lim) with text through ReplaceRangeCore with no source range, passing the
// QString's UTF-16 buffer and length; returns whether the engine accepted the edit.
bool Replace(QuintorDoc* doc, uint32_t first, uint32_t lim, const QString& text) {
  DocRange r{doc, first, lim};
  return ReplaceRangeCore(&r, nullptr, reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<uint32_t>(text.size()), false);
}

// Same as Replace but through ReplaceRangeSimple, which takes no source range and no final flag.
bool Simple(QuintorDoc* doc, uint32_t first, uint32_t lim, const QString& text) {
  DocRange r{doc, first, lim};
  return ReplaceRangeSimple(&r, nullptr, reinterpret_cast<const char16_t*>(text.utf16()),
                            static_cast<uint32_t>(text.size()));
}

}  // namespace

// Each case registers [first, lim), replaces [editFirst, editLim) with `inserted` x's, and checks
// where the range ends up. For example, "insert at the start" puts 3 units at 5 in [5, 10): the
// first stays at 5 and the limit moves to 13, while kRegisterMoveAtLimit moves the first to 8 as
// well. "delete over the start" removes [3, 6) from [4, 9), so the first collapses to 3 and the
// limit drops to 6.
TEST_F(ReplaceTest, RegisteredRangesFollowEdits) {
  struct Case {
    const char* what;
    uint32_t first, lim, flags;
    uint32_t editFirst, editLim, inserted;
    uint32_t wantFirst, wantLim;
  };
  const Case cases[] = {
      {"insert at the end", 5, 10, 0, 10, 10, 3, 5, 13},
      {"insert at the start", 5, 10, 0, 5, 5, 3, 5, 13},
      {"insert at the start, moving", 5, 10, kRegisterMoveAtLimit, 5, 5, 3, 8, 13},
      {"empty kept empty", 5, 5, kRegisterKeepEmpty, 5, 5, 3, 5, 5},
      {"delete over the start", 4, 9, 0, 3, 6, 0, 3, 6},
      {"delete up to the start", 6, 9, 0, 3, 6, 0, 3, 6},
      {"same length", 5, 10, 0, 2, 7, 5, 5, 10},
      {"before the edit", 1, 2, 0, 3, 6, 0, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh document per case, so earlier edits cannot shift later cases.
    QuintorDocPtr doc = BuildDoc(QStringLiteral("0123456789abcdefghij\n"));
    DocRange r{doc.get(), B + c.first, B + c.lim};
    // Keeps r registered while the edit runs, with the case's flags deciding how its ends move.
    RegisteredRangeScope keep(&r, c.flags);
    ASSERT_TRUE(Simple(doc.get(), B + c.editFirst, B + c.editLim, QString(c.inserted, QLatin1Char('x'))));
    EXPECT_EQ(r.cpFirst, B + c.wantFirst);
    EXPECT_EQ(r.cpLim, B + c.wantLim);
    EXPECT_EQ(CheckIntegrity(doc.get()), QString());
  }
}

// Deletes, or overwrites with "XY", every range starting in the body and up to 11 units long, each
// on a fresh copy. Return values are ignored: a refused edit passes as long as the document stays
// consistent.
TEST_F(ReplaceTest, SmokeKnotsSurviveDeletionsAndInsertions) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("a{link http://x|name}b\n{list one\ntwo\n}after\n"));
  ASSERT_EQ(CheckIntegrity(doc.get()), QString());
  for (uint32_t f = B; f < doc->cpMac; ++f) {
    // The limit stops at cpMac and at f + 11, so each start yields at most 12 ranges, including
    // the empty one.
    for (uint32_t l = f; l <= doc->cpMac && l < f + 12; ++l) {
      QuintorDocPtr d = BuildDoc(QStringLiteral("a{link http://x|name}b\n{list one\ntwo\n}after\n"));
      Replace(d.get(), f, l, QString());
      ASSERT_EQ(CheckIntegrity(d.get()), QString()) << f << "-" << l << " " << Body(d.get()).toStdString();
      QuintorDocPtr e = BuildDoc(QStringLiteral("a{link http://x|name}b\n{list one\ntwo\n}after\n"));
      Replace(e.get(), f, l, QStringLiteral("XY"));
      ASSERT_EQ(CheckIntegrity(e.get()), QString()) << f << "-" << l << " " << Body(e.get()).toStdString();
    }
  }
}

// Edits that start, end or lie inside knots. The wanted string is what DescribeText reports for
// the body, which shows how the surrounding structure survived. For example, deleting all of
// "abc\ndef\n" still leaves one paragraph end.
TEST_F(ReplaceTest, EditPiecesAroundKinks) {
  struct Case {
    const char* what;
    const char* body;
    uint32_t first, lim;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"text before a list keeps its mark", "ab\n{list one\n}cd\n", 0, 3, "", "\n^0one\n^1cd\n"},
      {"deleting on through the list into text", "ab\n{list one\n}cd\n", 0, 10, "", "d\n"},
      {"deleting to the end keeps the last mark", "ab\n{list one\n}cd\n", 0, 12, "", "\n"},
      {"from a link's beg into its name", "a{link http://x|name}b\n", 1, 14, "", "ab\n"},
      {"exactly a knot's content, deleted", "a{list one}b\n", 2, 5, "", "ab\n"},
      {"exactly a knot's content, typed over", "a{list one}b\n", 2, 5, "Z", "a^0Z^1b\n"},
      {"one cell's text", "x{table{row c1\n|c2\n}}after\n", 3, 6, "", "x^0^0\n^1c2\n^1^1after\n"},
      {"a table's only row", "x{table{row c1\n|c2\n}}after\n", 2, 11, "", "xafter\n"},
      {"a row and its table's end", "x{table{row c1\n|c2\n}}after\n", 2, 12, "", "xafter\n"},
      {"typing inside a cell", "x{table{row c1\n|c2\n}}after\n", 4, 8, "Q", "x^0^0cQ\n^12\n^1^1after\n"},
      {"a checkbox inside a deleted range", "ab{checkbox}cd\n", 1, 4, "", "ad\n"},
      {"paragraph end typed before a divider", "ab\n{divider}cd\n", 1, 3, "\n", "a\n^1cd\n"},
      {"everything", "abc\ndef\n", 0, 8, "", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuintorDocPtr doc = BuildDoc(QString::fromUtf8(c.body));
    ASSERT_TRUE(Replace(doc.get(), B + c.first, B + c.lim, QString::fromUtf8(c.text)));
    // Stops at cpMac - 1, so the document's final unit is left out of the comparison.
    EXPECT_EQ(DescribeText(doc.get(), B, doc->cpMac - 1), QString::fromUtf8(c.want));
    EXPECT_EQ(CheckIntegrity(doc.get()), QString());
  }
}

// Every case must be refused by ReplaceRangeSimple and, unless it starts at cp 0, by
// ReplaceRangeCore too. Neither the text nor the piece count may change.
TEST_F(ReplaceTest, BadRangesAreRefusedAndChangeNothing) {
  struct Case {
    const char* what;
    uint32_t first, lim;
  };
  const Case cases[] = {
      {"first after lim", B + 3, B + 2},  {"lim past the text", B + 2, 400}, {"first at cpMac", 20, 20},
      {"wrapping round", B + 2, kQNNone}, {"cp 0 unforced", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuintorDocPtr doc = BuildDoc(QStringLiteral("abcd\n"));
    // The "first at cpMac" case hardcodes 20, so the document's length is pinned here.
    ASSERT_EQ(doc->cpMac, 20u);
    const QString before = DescribeText(doc.get(), 0, doc->cpMac);
    const quint64 pieces = doc->pieces->count();
    DocRange r{doc.get(), c.first, c.lim};
    EXPECT_FALSE(ReplaceRangeSimple(&r, nullptr, u"x", 1));
    if (c.first != 0) {  // range replacement cuts a range at cp 0 into pieces it may edit
      DocRange core{doc.get(), c.first, c.lim};
      EXPECT_FALSE(ReplaceRangeCore(&core, nullptr, u"x", 1, false));
    }
    EXPECT_EQ(DescribeText(doc.get(), 0, doc->cpMac), before);
    EXPECT_EQ(doc->pieces->count(), pieces);
    DocRange piece;
    DocRange remaining{doc.get(), c.first, c.lim};
    // NextEditRange is checked only for ranges whose limit runs past the text.
    if (c.lim > doc->cpMac) {
      EXPECT_FALSE(NextEditRange(&remaining, &piece, nullptr, kEditDelete, nullptr));
    }
    // A refused edit must not leave a temporary registration behind.
    EXPECT_TRUE(QuintorThreadStorage()->ranges.empty());
  }
}

// Raising cpEndMain to one below kQNMaxMainText makes a two-unit insert overflow the limit,
// through either entry point. Each failure sets editFailed to 1 and leaves the text as it was.
TEST_F(ReplaceTest, SizeLimitAndStoredQuotes) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("abcd\n"));
  // Pretend the main text is almost at its limit: one more unit fits, two don't.
  const uint32_t realEnd = doc->cpEndMain;
  doc->cpEndMain = static_cast<uint32_t>(kQNMaxMainText) - 1;
  EXPECT_FALSE(Simple(doc.get(), B + 1, B + 1, QStringLiteral("xy")));
  EXPECT_EQ(doc->editFailed, 1);
  EXPECT_EQ(DescribeText(doc.get(), B, B + 4), QStringLiteral("abcd"));
  // Reset so the second failure can be seen on its own.
  doc->editFailed = 0;
  EXPECT_FALSE(Replace(doc.get(), B + 1, B + 1, QStringLiteral("xy")));
  EXPECT_EQ(doc->editFailed, 1);
  // One unit still fits and brings cpEndMain exactly to the limit.
  EXPECT_TRUE(Simple(doc.get(), B + 1, B + 1, QStringLiteral("x")));
  EXPECT_EQ(doc->cpEndMain, static_cast<uint32_t>(kQNMaxMainText));
  // The one-unit insert really added a unit, so the restored end is the real end plus one.
  doc->cpEndMain = realEnd + 1;
  EXPECT_EQ(CheckIntegrity(doc.get()), QString());

  QuintorDocPtr plain = BuildDoc(QStringLiteral("ab\n"));
  // With typographic quotes turned off, curly double and single quotes are stored straight, while
  // U+201A and U+201B are kept as typed.
  plain->docProps.noTypographicQuotes = 1;
  ASSERT_TRUE(Simple(plain.get(), B + 1, B + 1, QString::fromUtf16(u"\u201Ca\u201D\u2018\u2019\u201A\u201B")));
  // Nine units: "a", the seven inserted units, then "b".
  EXPECT_EQ(RawTextString(plain.get(), B, B + 9), QString::fromUtf16(u"a\"a\"''\u201A\u201Bb"));
}

// An insert placed right after the previous insertion grows that insertion instead of adding
// pieces, so the piece count after "x" still holds after "y" and "z".
TEST_F(ReplaceTest, TypingAppendsToTheLastInsertion) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("abcd\n"));
  ASSERT_TRUE(Simple(doc.get(), B + 2, B + 2, QStringLiteral("x")));
  const quint64 pieces = doc->pieces->count();
  ASSERT_TRUE(Simple(doc.get(), B + 3, B + 3, QStringLiteral("y")));
  ASSERT_TRUE(Simple(doc.get(), B + 4, B + 4, QStringLiteral("z")));
  EXPECT_EQ(doc->pieces->count(), pieces);
  EXPECT_EQ(DescribeText(doc.get(), B, doc->cpEndMain), QStringLiteral("abxyzcd\n"));
  // A caret at the insertion point stays before the inserted text; a later one moves.
  Pane* pane = CurrentPane(doc.get());
  // A caret exactly at the insertion point stays before the inserted "--".
  pane->selStart = pane->selEnd = B + 1;
  Pane* other = &doc->panes[0];
  ASSERT_EQ(pane, other);
  ASSERT_TRUE(Simple(doc.get(), B + 1, B + 1, QStringLiteral("--")));
  EXPECT_EQ(pane->selStart, B + 1);
  EXPECT_EQ(pane->selEnd, B + 1);
  // Selection [B+4, B+6) lies after the deleted [B+1, B+3), so both ends shift back by 2.
  pane->selStart = B + 4;
  pane->selEnd = B + 6;
  ASSERT_TRUE(Simple(doc.get(), B + 1, B + 3, QString()));
  EXPECT_EQ(pane->selStart, B + 2);
  EXPECT_EQ(pane->selEnd, B + 4);
  EXPECT_EQ(CheckIntegrity(doc.get()), QString());
}

// The source is read as it was before the edit, even when the paste lands inside or before it. For
// example, pasting [0, 3) "abc" at 1 gives "a" + "abc" + "bc…", and dst ends up covering exactly
// the pasted units.
TEST_F(ReplaceTest, PasteWithinOneDocumentReadsTheTextAsItWas) {
  struct Case {
    const char* what;
    uint32_t first, lim, at;
    const char* want;
  };
  // a 0, b 1, c 2, link beg 3, u 4, mid 5, n 6, end 7, d 8, e 9
  const Case cases[] = {
      {"into the middle of itself", 0, 3, 1, "aabcbc^0u^0n^0de\n"},
      {"a link before itself", 3, 8, 1, "a^0u^0n^0bc^0u^0n^0de\n"},
      {"text and a link after themselves", 0, 8, 9, "abc^0u^0n^0dabc^0u^0n^0e\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuintorDocPtr doc = BuildDoc(QStringLiteral("abc{link u|n}de\n"));
    DocRange src{doc.get(), B + c.first, B + c.lim};
    DocRange dst{doc.get(), B + c.at, B + c.at};
    ASSERT_TRUE(ReplaceRangeCore(&dst, &src, nullptr, 0, false));
    EXPECT_EQ(DescribeText(doc.get(), B, doc->cpEndMain), QString::fromUtf8(c.want));
    EXPECT_EQ(dst.cpFirst, B + c.at);
    EXPECT_EQ(dst.cpLim, B + c.at + (c.lim - c.first));
    EXPECT_EQ(CheckIntegrity(doc.get()), QString());
    EXPECT_TRUE(QuintorThreadStorage()->ranges.empty());
  }
}

// IdentifyBookmarks assigns GUID entries. The placeholder given in the text becomes entry 0, and a
// second call adds nothing.
TEST_F(ReplaceTest, PastedBookmarksKeepOrRenewTheirGuids) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("{bookmark G1|one}x{var}\n"));
  IdentifyBookmarks(doc.get());
  ASSERT_EQ(doc->bookmarkGuids->count(), 1u);
  EXPECT_EQ(BookmarkGuid(doc.get(), 0), QStringLiteral("G1"));
  EXPECT_EQ(BookmarkGuid(doc.get(), 1), QString());
  IdentifyBookmarks(doc.get());
  EXPECT_EQ(doc->bookmarkGuids->count(), 1u);  // nothing new the second time

  // A copy of the bookmark pasted next to it gets a GUID of its own.
  DocRange src{doc.get(), B, B + 8};
  DocRange dst{doc.get(), B + 8, B + 8};
  ASSERT_TRUE(ReplaceRangeCore(&dst, &src, nullptr, 0, false));
  ASSERT_EQ(doc->bookmarkList->count(), 2u);
  EXPECT_EQ(BookmarkGuid(doc.get(), 0), QStringLiteral("G1"));
  const QString renewed = BookmarkGuid(doc.get(), 1);
  EXPECT_NE(renewed, QStringLiteral("G1"));
  // 36 characters is the length of a hyphenated GUID string.
  EXPECT_EQ(renewed.size(), 36);
  EXPECT_EQ(BookmarkIndexForGuidIndex(doc.get(), 0), 0u);
  EXPECT_EQ(CheckIntegrity(doc.get()), QString());

  // Deleted and pasted back from a copy: the old GUID entry names it again.
  QuintorDocPtr clip = BuildDoc(QStringLiteral("\n"));
  DocRange toClip{clip.get(), B, B};
  DocRange first{doc.get(), B, B + 8};
  ASSERT_TRUE(ReplaceRangeCore(&toClip, &first, nullptr, 0, false));
  // No source and no text makes this a deletion of [B, B+8).
  ASSERT_TRUE(ReplaceRangeCore(&first, nullptr, nullptr, 0, false));
  EXPECT_EQ(BookmarkIndexForGuidIndex(doc.get(), 0), kQNNone);
  DocRange back{doc.get(), B, B};
  DocRange fromClip{clip.get(), B, B + 8};
  ASSERT_TRUE(ReplaceRangeCore(&back, &fromClip, nullptr, 0, false));
  EXPECT_EQ(BookmarkGuid(doc.get(), 0), QStringLiteral("G1"));
  EXPECT_EQ(BookmarkIndexForGuidIndex(doc.get(), 0), 0u);
  EXPECT_EQ(CheckIntegrity(doc.get()), QString());
  EXPECT_EQ(CheckIntegrity(clip.get()), QString());
}

// Pasting two kinks that name the same picture adds a single picture entry to the destination. Its
// image and name are separate objects with the same name, and they still hold the pixels after the
// source document is destroyed.
TEST_F(ReplaceTest, PastedPicturesAreOwnCopies) {
  QuintorDocPtr src = BuildDoc(QStringLiteral("a{pic}{pic}b\n"));
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_EQ(StorePicture(src.get(), image), 0u);
  QuintorDocPtr dst = BuildDoc(QStringLiteral("xy\n"));
  DocRange from{src.get(), B, B + 4};
  DocRange to{dst.get(), B + 1, B + 1};
  ASSERT_TRUE(ReplaceRangeCore(&to, &from, nullptr, 0, false));
  ASSERT_EQ(dst->pictures->count(), 1u);  // one copy for both kinks of the same picture
  auto* copy = static_cast<PictureEntry*>(dst->pictures->entryAtIndex(0));
  auto* original = static_cast<PictureEntry*>(src->pictures->entryAtIndex(0));
  EXPECT_NE(copy->image, original->image);
  EXPECT_NE(copy->name, original->name);
  EXPECT_EQ(*copy->name, *original->name);
  EXPECT_EQ(copy->image->size(), QSize(4, 3));
  EXPECT_EQ(CheckIntegrity(dst.get()), QString());
  src.reset();  // the copy lives on its own
  EXPECT_EQ(copy->image->pixelColor(0, 0), QColor(Qt::red));

  // A picture kink that names a picture the table does not hold is refused.
  QuintorDocPtr broken = BuildDoc(QStringLiteral("a{pic}b\n"));
  QuintorDocPtr target = BuildDoc(QStringLiteral("xy\n"));
  const QString before = DescribeText(target.get(), 0, target->cpMac);
  DocRange bad{broken.get(), B, B + 3};
  DocRange into{target.get(), B + 1, B + 1};
  EXPECT_FALSE(ReplaceRangeCore(&into, &bad, nullptr, 0, false));
  EXPECT_EQ(DescribeText(target.get(), 0, target->cpMac), before);
  EXPECT_EQ(CheckIntegrity(target.get()), QString());

  // Insertion of a picture knot: an index outside the table is refused; replacing a picture
  // keeps its placement, zoom and opacity.
  EXPECT_FALSE(InsertPictureWithIndex(dst.get(), 5));
  EXPECT_EQ(DescribeText(dst.get(), B, dst->cpEndMain), QStringLiteral("xa^0^0by\n"));
  uint32_t cp = 0;
  quint64 k = dst->knots->indexOfCp(static_cast<qint32>(B + 2));
  Knot pic = KnotAt(dst.get(), static_cast<uint32_t>(k), &cp);
  ASSERT_EQ(pic.type, kKnotPicture);
  // Values set on the knot only so they can be checked after the picture is replaced.
  pic.value2 = 2;
  pic.value3 = 0x00320200;
  dst->knots->replaceEntryAtIndex(k, &pic);
  // Selecting exactly the picture knot makes InsertPictureWithIndex replace it rather than insert
  // beside it; afterwards the caret sits just past it.
  Pane* pane = CurrentPane(dst.get());
  pane->selStart = B + 2;
  pane->selEnd = B + 3;
  ASSERT_TRUE(InsertPictureWithIndex(dst.get(), 0));
  Knot replaced = KnotAt(dst.get(), static_cast<uint32_t>(dst->knots->indexOfCp(static_cast<qint32>(B + 2))), &cp);
  EXPECT_EQ(cp, B + 2);
  EXPECT_EQ(replaced.value2, 2u);
  EXPECT_EQ(replaced.value3, 0x00320200u);
  EXPECT_EQ(pane->selStart, B + 3);
  EXPECT_EQ(CheckIntegrity(dst.get()), QString());
}

// Destroying a document must drop its range registrations and clear a deferred display range that
// points at it. Registrations on other documents keep following their edits: inserting "yy" at B
// moves onKept's limit from B+2 to B+4.
TEST_F(ReplaceTest, DestroyedDocumentsLeaveNoRegistrations) {
  QuintorDocPtr kept = BuildDoc(QStringLiteral("abcd\n"));
  QuintorDocPtr gone = BuildDoc(QStringLiteral("efgh\n"));
  QObject window;
  gone->window = &window;
  DocRange onGone{gone.get(), B, B + 2};
  DocRange onKept{kept.get(), B, B + 2};
  RegisterRange(&onGone, 0);
  RegisterRange(&onKept, 0);
  // With display deferred, the edit to gone is recorded as the deferred range.
  DeferDisplay();
  ASSERT_TRUE(Simple(gone.get(), B + 1, B + 1, QStringLiteral("x")));
  EXPECT_EQ(DeferredRange().doc, gone.get());
  gone.reset();
  EXPECT_EQ(DeferredRange().doc, nullptr);
  ASSERT_EQ(QuintorThreadStorage()->ranges.size(), 1u);
  EXPECT_EQ(QuintorThreadStorage()->ranges[0].range, &onKept);
  ASSERT_TRUE(Simple(kept.get(), B, B, QStringLiteral("yy")));
  EXPECT_EQ(onKept.cpLim, B + 4);
  UndeferDisplay();
  UnregisterRange(&onKept);
  EXPECT_TRUE(QuintorThreadStorage()->ranges.empty());
  // A range registered to be invalidated loses its document on the next edit of any document.
  DocRange stale{kept.get(), B, B + 1};
  RegisteredRangeScope scope(&stale, kRegisterInvalidate);
  QuintorDocPtr other = BuildDoc(QStringLiteral("z\n"));
  ASSERT_TRUE(Simple(other.get(), B, B, QStringLiteral("q")));
  EXPECT_EQ(stale.doc, nullptr);
}

// The source text has two chapters. After the deletion, the unit just before the second chapter's
// cp must be a line feed.
TEST_F(ReplaceTest, ChapterBoundaryKeepsAParagraphEndBeforeTheChapter) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("ab\n{chapter|\n|\n|\n|\n|\n|\n}cd\n"));
  ASSERT_EQ(ChapterCount(doc.get()), 2u);
  // Deleting "b\n" leaves "a" right before the second chapter's knot; a LF comes back.
  ASSERT_TRUE(Replace(doc.get(), B + 1, B + 3, QString()));
  const uint32_t chapter = ChapterCp(doc.get(), 1);
  EXPECT_EQ(DocumentUnitAt(doc.get(), chapter - 1), kQNLineFeed);
  EXPECT_EQ(CheckIntegrity(doc.get()), QString());
}

// Plain-text edits are mirrored in a QString model, and the document's description must match the
// model's after every step.
TEST_F(ReplaceTest, RandomEditsKeepEveryTableInStep) {
  // Plain text between the chapter head and the final mark: what ends up in the text is
  // predictable, so a QString follows every edit. Knots come in through pastes from a second
  // document and must come out whole.
  QuintorDocPtr doc = BuildDoc(QStringLiteral("The quick brown fox\njumps over\nthe lazy dog.\n"));
  QuintorDocPtr donor = BuildDoc(QStringLiteral("ab{link u|n}c\n{list one\n}de\n"));
  QString model = RawTextString(doc.get(), 0, doc->cpMac);
  // Fixed seed, so every run makes the same 400 edits.
  uint32_t state = 12345;
  // Linear congruential step; the low 8 bits are dropped before taking the remainder, and n == 0
  // yields 0.
  auto next = [&](uint32_t n) {
    state = state * 1103515245u + 12345u;
    return n == 0 ? 0 : (state >> 8) % n;
  };
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    // Edits stay in plain text: between the chapter head and the last mark, outside knots.
    auto plainCp = [&]() {
      for (int tries = 0; tries < 50; ++tries) {
        const uint32_t cp = B + next(doc->cpEndMain - B);
        KnotInfo info;
        FetchKnot(doc.get(), cp, &info, 0);
        qint32 at = 0;
        quint64 i = doc->knots->indexOfCp(static_cast<qint32>(cp), &at);
        if (info.index == kQNNone && !(i < doc->knots->count() && static_cast<uint32_t>(at) == cp)) return cp;
      }
      return B;
    };
    const uint32_t op = next(4);
    uint32_t a = plainCp(), b = plainCp();
    if (a > b) std::swap(a, b);
    // A plain stretch only: no kink between a and b.
    for (uint32_t c = a; c < b; ++c) {
      if (DocumentUnitAt(doc.get(), c) <= 1) {
        b = c;
        break;
      }
    }
    if (op == 0) {
      const QString text = QStringLiteral("x%1\n").arg(step);
      ASSERT_TRUE(Simple(doc.get(), a, a, text));
      model.insert(a, text);
    } else if (op == 1 && b > a) {
      ASSERT_TRUE(Simple(doc.get(), a, b, QString()));
      model.remove(a, b - a);
    } else if (op == 2 && b > a && b + 1 < doc->cpEndMain) {
      // Same-document paste of plain text over plain text.
      const uint32_t at = plainCp();
      DocRange src{doc.get(), a, b};
      DocRange dst{doc.get(), at, at};
      const QString piece = model.mid(a, b - a);
      ASSERT_TRUE(ReplaceRangeCore(&dst, &src, nullptr, 0, false));
      model.insert(at, piece);
    } else {
      // A whole link or list from the donor.
      const bool list = next(2) == 1;
      // Donor [B+2, B+7) is the whole link and [B+9, B+15) the whole list.
      DocRange src{donor.get(), B + (list ? 9 : 2), B + (list ? 15 : 7)};
      DocRange dst{doc.get(), a, a};
      // A list is pasted only at a paragraph start; otherwise the step is skipped.
      if (list && (a == B || !IsParaEndUnit(DocumentUnitAt(doc.get(), a - 1)))) continue;
      ASSERT_TRUE(ReplaceRangeCore(&dst, &src, nullptr, 0, false));
      // The model takes the donor's raw units, so DescribeString shows the knots the same way the
      // document does.
      model.insert(a, RawTextString(donor.get(), src.cpFirst, src.cpLim));
    }
    ASSERT_EQ(DescribeText(doc.get(), 0, doc->cpMac), qntest::DescribeString(model))
        << "op " << op << " " << a << "-" << b;
    ASSERT_EQ(CheckIntegrity(doc.get()), QString());
    ASSERT_TRUE(QuintorThreadStorage()->ranges.empty());
    ASSERT_EQ(DeferDepth(), 0u);
  }
}

// Random deletes, typed text, line breaks and pastes at random ranges over documents full of
// knots. Return values are ignored; after each call only the invariants matter, including that the
// nesting counters and deferral depth are back to zero.
TEST_F(ReplaceTest, RandomCutsNeverLeaveHalfKnots) {
  const char* bodies[] = {
      "ab{link http://x|name}cd\n{list one\ntwo\n}ef{pic}\n",
      "x{table{row c1\n|c2\n}{row d1\n|d2\n}}after\n{note 1\n|text\n}z\n",
      "{bookmark G|mark}a{toc t1\n{toce e|1}\n}b{var}{checkbox}\n{divider}c\n",
  };
  QuintorDocPtr donor = BuildDoc(QString::fromUtf8(bodies[0]));
  StorePicture(donor.get(), QImage(2, 2, QImage::Format_RGB32));
  uint32_t state = 777;
  auto next = [&](uint32_t n) {
    state = state * 1103515245u + 12345u;
    return n == 0 ? 0 : (state >> 8) % n;
  };
  for (const char* body : bodies) {
    for (int round = 0; round < 100; ++round) {
      QuintorDocPtr doc = BuildDoc(QString::fromUtf8(body));
      // Picture entry 0 is stored so the pic kinks in the body name an existing picture.
      StorePicture(doc.get(), QImage(2, 2, QImage::Format_RGB32));
      ASSERT_EQ(CheckIntegrity(doc.get()), QString());
      IdentifyBookmarks(doc.get());
      for (int step = 0; step < 25; ++step) {
        SCOPED_TRACE(QStringLiteral("%1 round %2 step %3").arg(QLatin1String(body)).arg(round).arg(step).toStdString());
        // Offsets start at 1, so cp 0 is never part of the edited or source range.
        uint32_t a = 1 + next(doc->cpMac - 1), b = 1 + next(doc->cpMac - 1);
        if (a > b) std::swap(a, b);
        DocRange dst{doc.get(), a, b};
        const QString before = DescribeText(doc.get(), 0, doc->cpMac);
        // 0 deletes, 1 types "xy", 2 types "\nz", 3 pastes from the donor, 4 pastes from the same
        // document.
        const uint32_t op = next(5);
        uint32_t s = 1 + next(op == 3 ? donor->cpMac - 1 : doc->cpMac - 1);
        uint32_t e = 1 + next(op == 3 ? donor->cpMac - 1 : doc->cpMac - 1);
        if (s > e) std::swap(s, e);
        switch (op) {
          case 0:
            ReplaceRangeCore(&dst, nullptr, nullptr, 0, false);
            break;
          case 1:
            ReplaceRangeCore(&dst, nullptr, u"xy", 2, false);
            break;
          case 2:
            ReplaceRangeCore(&dst, nullptr, u"\nz", 2, false);
            break;
          case 3: {
            DocRange src{donor.get(), s, e};
            ReplaceRangeCore(&dst, &src, nullptr, 0, false);
            break;
          }
          default: {
            DocRange src{doc.get(), s, e};
            ReplaceRangeCore(&dst, &src, nullptr, 0, false);
            break;
          }
        }
        ASSERT_EQ(CheckIntegrity(doc.get()), QString())
            << "op " << op << " [" << a << "," << b << ") source [" << s << "," << e << ")\nbefore "
            << before.toStdString() << "\nafter  " << DescribeText(doc.get(), 0, doc->cpMac).toStdString();
        ASSERT_TRUE(QuintorThreadStorage()->ranges.empty());
        ASSERT_EQ(DeferDepth(), 0u);
        ASSERT_EQ(g_knotEditing, 0);
        ASSERT_EQ(g_forceEdit, 0);
      }
    }
  }
  // Repeated pastes out of the donor must leave it consistent.
  EXPECT_EQ(CheckIntegrity(donor.get()), QString());
}

// A pane's line table must follow edits. Each case loads given line starts, edits, and reads them
// back. For example, lines at 4, 8 and 12 with [2, 6) deleted become 2, 4 and 8: the line inside
// the deletion moves to its start.
TEST_F(ReplaceTest, LineTablesFollowEdits) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("0123456789abcdefghij\n"));
  QObject view;
  ASSERT_TRUE(SetupPane(doc.get(), &view, 2, 0));
  Pane* pane = CurrentPane(doc.get());
  ASSERT_TRUE(pane->lineTable);
  struct Case {
    const char* what;
    std::vector<uint32_t> lines;
    uint32_t first, lim, inserted;
    std::vector<uint32_t> want;
  };
  const Case cases[] = {
      {"lines after a deletion move up", {0, 5, 10, 15}, 3, 8, 0, {0, 5, 10}},
      {"the first line stays at the edit", {4, 8, 12}, 2, 6, 0, {2, 4, 8}},
      {"lines after an insertion move down", {0, 5, 10}, 5, 5, 2, {0, 7, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KXArrayCP* lines = pane->lineTable.get();
    // Empties the table before loading this case's line starts.
    lines->setCount(0, static_cast<qint32>(doc->cpEndMain));
    for (uint32_t cp : c.lines) {
      DraftLine line{};
      lines->insertEntry(&line, lines->count(), static_cast<qint32>(B + cp));
    }
    const uint32_t mac = doc->cpMac;
    ASSERT_TRUE(Simple(doc.get(), B + c.first, B + c.lim, QString(c.inserted, QLatin1Char('x'))));
    std::vector<uint32_t> got;
    for (quint64 i = 0; i < lines->count(); ++i) got.push_back(static_cast<uint32_t>(lines->cpAtIndex(i)) - B);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(CheckIntegrity(doc.get()), QString());
    // Back to the same length for the next case.
    const QString refill(mac > doc->cpMac ? mac - doc->cpMac : 0, QLatin1Char('y'));
    ASSERT_TRUE(Simple(doc.get(), B, B + (doc->cpMac > mac ? doc->cpMac - mac : 0), refill));
  }
}
