/*
 * Tests list numbering and list edits. Each test builds a document from markup with `BuildDoc`,
 * gives paragraphs list levels by forcing list style ids, and reads each paragraph's marker
 * through `ListEntryMarker` and the document's number cache. The edits covered are inserting
 * paragraphs, restyling, indenting, deleting and inserting lists, and the tests check that numbers
 * follow them and that inserting a list is refused where it must be. Every document is expected to
 * pass `CheckIntegrity` with an empty report after the edit.
 */
#include "QNEngineFixture.h"
#include "QNTestDocs.h"

#include "QNEdit.h"
#include "QNEngine.h"
#include "QNKnot.h"
#include "QNLists.h"
#include "QNStyles.h"
#include "QuintorDoc.h"

#include "KXAlertHook.h"
#include "KXArrayCP.h"

#include <gtest/gtest.h>

#include <functional>

using qntest::BuildDoc;
using qntest::CheckIntegrity;
using qntest::DescribeText;
using qntest::kBodyStart;

namespace {

class ListsTest : public qntest::EngineTest {
 protected:
  // The refusal test installs an alert handler that captures a local list by reference, so the
  // handler must be cleared here before that list is gone.
  void TearDown() override {
    KXAlertHook::setHandler(nullptr);
    EngineTest::TearDown();
  }
};

// All cps in these tests are offsets from the body's start, so `B + 1` is the first body cp after
// a list's beg kink at `B`.
constexpr uint32_t B = kBodyStart;

// Gives the paragraphs at the cps the list levels (1 to 9, 0 = Normal).
void SetLevels(QuintorDoc* doc, const std::vector<std::pair<uint32_t, uint32_t>>& levels) {
  // Each pair gives a paragraph's cp and a level. Level 0 applies style index 0 (Normal); level n
  // forces style id `kStyleIdList1 + n - 1`, so level 3 becomes `kStyleIdList1 + 2`. The range
  // covers the single cp, which is enough to reach that paragraph.
  for (const auto& [cp, level] : levels) {
    DocRange para{doc, cp, cp + 1};
    if (level == 0)
      ApplyParaStyle(&para, 0);
    else
      ForceRangeToStyleId(&para, kStyleIdList1 + level - 1);
  }
}

// The markers of the paragraphs starting at the cps, level taken from their styles.
QStringList Markers(QuintorDoc* doc, uint32_t listCp, const ListProps& props, const std::vector<uint32_t>& paras) {
  QStringList out;
  for (uint32_t cp : paras) {
    Props pp;
    FetchParaProps(doc, nullptr, cp, nullptr, &pp);
    StyleEntry e;
    GetStyleEntry(doc, pp.para.style, &e);
    // The level passed on is 0-based, so `kStyleIdList1 + 1` gives 1, the second level. Any id
    // outside the nine list styles, a Normal paragraph's included, is asked for as level 0, the
    // first level.
    const uint32_t level = e.id >= kStyleIdList1 && e.id < kStyleIdList1 + 9 ? e.id - kStyleIdList1 : 0;
    const QString m = ListEntryMarker(doc, nullptr, doc->listNumberCache.get(), cp, listCp, level, &props);
    out << (m.isNull() ? QStringLiteral("<none>") : m);
  }
  return out;
}

// All markers are zero-initialized. The marker test shows that such props number the first level
// with a trailing full stop.
ListProps Plain() {
  ListProps p{};
  return p;
}

}  // namespace

TEST_F(ListsTest, NumberFormats) {
  struct Case {
    uint32_t format;
    int64_t n;
    const char* want;
  };
  // Formats 0 to 12 each have a case. The expected values show 9 as hex (255 → "FF"), 10 as octal
  // padded to 11 digits (8 → "00000000010") and 11 as binary padded to 32 digits; format 12 gives
  // no text.
  const Case cases[] = {
      {0, 1234, "1,234"},
      {1, 14, "XIV"},
      {2, 9, "ix"},
      {3, 27, "AA"},
      {4, 2, "b"},
      {5, 21, "21st"},
      {5, 11, "11th"},
      {5, 3, "3rd"},
      {6, 3, "Third"},
      {7, 21, "Twenty-one"},
      {8, 7, "**"},
      {9, 255, "FF"},
      {10, 8, "00000000010"},
      {11, 5, "00000000000000000000000000000101"},
      {12, 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ListNumberText(c.format, c.n), QString::fromUtf8(c.want)) << c.format;
}

TEST_F(ListsTest, MarkerTexts) {
  // Paragraph starts: a 15, b 17, c 19, d 21, e 23, f 25 (list beg at 14).
  const std::vector<uint32_t> paras{B + 1, B + 3, B + 5, B + 7, B + 9, B + 11};
  // Levels 1, 1, 2, 2, 2, 1: the two first-level paragraphs around the nested run let the cases
  // show numbering resume ("3") after it.
  const std::vector<std::pair<uint32_t, uint32_t>> levels{{B + 1, 1}, {B + 3, 1}, {B + 5, 2},
                                                          {B + 7, 2}, {B + 9, 2}, {B + 11, 1}};
  ListProps undefined = Plain();
  ListProps allLevels = Plain();
  allLevels.showAllLevels = 1;
  allLevels.markers[0] = ListMarker{3, 0, 0, 0};
  // With format 4 (lowercase letters, as in `NumberFormats`) the second level reads "a", "b", "c"
  // after its parent's "2.".
  allLevels.markers[1] = ListMarker{3, 4, 0, 0};
  ListProps withBox = allLevels;
  // A type-2 marker on any level, here the sixth, makes every paragraph show only its own level.
  withBox.markers[5] = ListMarker{2, 0, 0, 0};
  ListProps withPicture = allLevels;
  // A type-4 marker on the ninth level suppresses every marker, even those of levels 1 and 2.
  withPicture.markers[8] = ListMarker{4, 0, 0, 0};
  ListProps bullets = Plain();
  bullets.markers[0] = ListMarker{1, 0, u'-', 0};
  ListProps boxes = Plain();
  boxes.markers[1] = ListMarker{2, 0, 0, 0};
  ListProps nested = Plain();
  nested.showAllLevels = 1;
  nested.markers[0] = ListMarker{3, 0, 0, 0};
  nested.markers[1] = ListMarker{3, 0, 0, 0};
  // The fourth field is added after the number: level 3 of the trailing case ends in ")".
  nested.markers[2] = ListMarker{3, 4, 0, u')'};
  struct Case {
    const char* what;
    ListProps props;
    QStringList want;
  };
  const Case cases[] = {
      {"undefined first level numbers with a full stop", undefined, {"1.", "2.", "1.", "2.", "3.", "3."}},
      {"all levels", allLevels, {"1", "2", "2.a", "2.b", "2.c", "3"}},
      {"a check box anywhere shows one level", withBox, {"1", "2", "a", "b", "c", "3"}},
      {"a picture anywhere shows none", withPicture, {"<none>", "<none>", "<none>", "<none>", "<none>", "<none>"}},
      {"bullets", bullets, {"-", "-", "-", "-", "-", "-"}},
      {"a check box level has no text", boxes, {"1.", "2.", "<none>", "<none>", "<none>", "3."}},
      {"outer numbers joined by full stops", nested, {"1", "2", "2.1", "2.2", "2.3", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh document per case, so that no number cache or renumber flag carries over from the
    // last case.
    QuintorDocPtr doc = BuildDoc(QStringLiteral("{list a\nb\nc\nd\ne\nf\n}x\n"));
    SetLevels(doc.get(), levels);
    EXPECT_EQ(Markers(doc.get(), B, c.props, paras), c.want);
    EXPECT_EQ(CheckIntegrity(doc.get()), QString());
  }
  // Three levels shown: 1.2.c)
  QuintorDocPtr doc = BuildDoc(QStringLiteral("{list a\nb\nc\nd\ne\nf\n}x\n"));
  // Levels 1, 2, 2, 3, 3, 3: the last paragraph is the third at level 3 under the second at level
  // 2, hence "1.2.c)".
  SetLevels(doc.get(), {{B + 1, 1}, {B + 3, 2}, {B + 5, 2}, {B + 7, 3}, {B + 9, 3}, {B + 11, 3}});
  ListProps three = nested;
  EXPECT_EQ(Markers(doc.get(), B, three, {B + 11}), QStringList{QStringLiteral("1.2.c)")});
}

TEST_F(ListsTest, EditsMarkTheListForRenumbering) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("{list a\nb\nc\n}x\n"));
  SetLevels(doc.get(), {{B + 1, 1}, {B + 3, 1}, {B + 5, 1}});
  const ListProps props = Plain();
  EXPECT_EQ(Markers(doc.get(), B, props, {B + 5}), QStringList{QStringLiteral("3.")});
  uint32_t cp = 0;
  // The low byte of the knot at 8 holds `kListRenumberFlag`; the `Markers` call above has just
  // renumbered, so it is clear.
  EXPECT_EQ(KnotAt(doc.get(), 8, &cp).value & 0xFF, 0u);  // renumbered: the flag is clear
  EXPECT_GT(doc->listNumberCache->count(), 0u);

  // A new paragraph inside the list: the list is marked and renumbered on the next request.
  const char16_t text[] = {u'n', u'\n'};
  DocRange at{doc.get(), B + 3, B + 3};
  ASSERT_TRUE(ReplaceRangeCore(&at, nullptr, text, 2, false));
  EXPECT_EQ(KnotAt(doc.get(), 8, &cp).value & 0xFF, kListRenumberFlag);
  EXPECT_EQ(CheckIntegrity(doc.get()), QString());
  SetLevels(doc.get(), {{B + 3, 1}});
  // Only after the new paragraph is given level 1 do four consecutive numbers result, and asking
  // for them clears the flag again.
  EXPECT_EQ(Markers(doc.get(), B, props, {B + 1, B + 3, B + 5, B + 7}),
            (QStringList{QStringLiteral("1."), QStringLiteral("2."), QStringLiteral("3."), QStringLiteral("4.")}));
  EXPECT_EQ(KnotAt(doc.get(), 8, &cp).value & 0xFF, 0u);
}

TEST_F(ListsTest, InsertListRefusalsAndPlaces) {
  QStringList alerts;
  // Each alert is recorded as "message|more"; returning 0 answers the alert without user input.
  KXAlertHook::setHandler([&](const QString& message, const QString& more, const QStringList&) {
    alerts << message + QLatin1Char('|') + more;
    return 0;
  });
  struct Case {
    const char* what;
    const char* body;
    uint32_t selStart, selEnd;
    const char* alert;  // nullptr: the list is made
  };
  const Case cases[] = {
      {"caret in a TOC", "a\n{toc one\n}b\n", 3, 3,
       "I can't insert a list there.|The selection lies within a link, list, TOC entry, or something similar. I "
       "can't put a list there."},
      {"caret in a note's text", "a\n{note 1\n|one\n}b\n", 6, 6, nullptr},
      {"selection holding a divider", "a\n{divider}b\n", 0, 4,
       "I can't insert a list there.|The selection contains a divider. I can't convert it to a list."},
      {"selection holding a table", "a\n{table{row c\n}}b\n", 0, 7,
       "I can't insert a list there.|The selection contains a table. I can't convert it to a list."},
      {"plain paragraphs", "a\nb\nc\n", 0, 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    alerts.clear();
    QuintorDocPtr doc = BuildDoc(QString::fromUtf8(c.body));
    Pane* pane = CurrentPane(doc.get());
    pane->selStart = B + c.selStart;
    pane->selEnd = B + c.selEnd;
    // The list count before the call tells a refusal (count unchanged) from a made list (one
    // more).
    const uint32_t lists = static_cast<uint32_t>(doc->listList->count());
    Props props = PropsAtIndex(doc.get(), doc->normalListProps);
    InsertList(doc.get(), &props, true, true);
    if (c.alert) {
      EXPECT_EQ(alerts, QStringList{QString::fromUtf8(c.alert)});
      EXPECT_EQ(doc->listList->count(), lists);
    } else {
      EXPECT_TRUE(alerts.isEmpty());
      EXPECT_EQ(doc->listList->count(), lists + 1);
    }
    EXPECT_EQ(CheckIntegrity(doc.get()), QString());
    // Whether refused or not, `InsertList` must leave no deferral open.
    EXPECT_EQ(DeferDepth(), 0u);
  }
}

TEST_F(ListsTest, IndentAndDelete) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("{list a\nb\nc\n}x\n"));
  // The middle paragraph is at level 9, the deepest, to check that indenting stops there.
  SetLevels(doc.get(), {{B + 1, 1}, {B + 3, 9}, {B + 5, 1}});
  auto styleId = [&](uint32_t cp) {
    Props pp;
    FetchParaProps(doc.get(), nullptr, cp, nullptr, &pp);
    StyleEntry e;
    GetStyleEntry(doc.get(), pp.para.style, &e);
    return pp.para.style == 0 ? 0u : e.id;
  };
  uint32_t cp = B + 3;
  ChangeIndent(doc.get(), &cp, B + 5, B + 5, true, 255);
  EXPECT_EQ(styleId(B + 3), kStyleIdList1 + 8);  // list 9 stays
  cp = B + 1;
  // Outdenting from level 1 has no list level left, so the paragraph becomes Normal (style 0).
  ChangeIndent(doc.get(), &cp, B + 3, B + 3, false, 255);
  EXPECT_EQ(styleId(B + 1), 0u);  // list 1 outdents to Normal

  Pane* pane = CurrentPane(doc.get());
  pane->selStart = pane->selEnd = B + 3;
  // With the caret inside, the whole list is removed. Its kinks go, so "b" now starts at `B + 2`,
  // and its level-9 style is dropped too.
  EXPECT_TRUE(DeleteList(doc.get()));
  EXPECT_EQ(DescribeText(doc.get(), B, doc->cpMac - 1), QStringLiteral("a\nb\nc\nx\n"));
  EXPECT_EQ(styleId(B + 2), 0u);
  EXPECT_EQ(CheckIntegrity(doc.get()), QString());
}

// Making a list of selected paragraphs wraps those paragraphs, marks and all: the list holds
// exactly them, as if it had been written so, with no empty paragraph added inside or after it.
TEST_F(ListsTest, InsertListWrapsTheSelectedParagraphs) {
  struct Case {
    const char* what;
    const char* body;
    uint32_t selStart, selEnd;
    const char* written;  // the same document written with the list
  };
  const Case cases[] = {
      {"paragraphs before more text", "one\ntwo\nthree\nx\n", 0, 13, "{list one\ntwo\nthree\n}x\n"},
      {"a selection ending after a mark", "one\ntwo\nx\n", 0, 8, "{list one\ntwo\n}x\n"},
      {"one paragraph in the middle", "a\nmid\nz\n", 3, 4, "a\n{list mid\n}z\n"},
      // The chapter's last mark stays after the list: the list's last paragraph gets one of its own.
      {"the chapter's last paragraphs", "one\ntwo\n", 0, 7, "{list one\ntwo\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuintorDocPtr doc = BuildDoc(QString::fromUtf8(c.body));
    Pane* pane = CurrentPane(doc.get());
    pane->selStart = B + c.selStart;
    pane->selEnd = B + c.selEnd;
    Props props = PropsAtIndex(doc.get(), doc->normalListProps);
    InsertList(doc.get(), &props, false, false);
    QuintorDocPtr written = BuildDoc(QString::fromUtf8(c.written));
    // Comparing against the same text written with the list checks that kinks and marks sit
    // exactly where markup would put them.
    EXPECT_EQ(DescribeText(doc.get(), B, doc->cpMac), DescribeText(written.get(), B, written->cpMac));
    ASSERT_EQ(doc->listList->count(), 1u);
    EXPECT_EQ(CheckIntegrity(doc.get()), QString());
    // The selection is the new list.
    KnotInfo list;
    // `selStart + 1` lies inside the new list, so `FetchList` finds it. The selection must span
    // from the list's beg kink to its lim.
    FetchList(doc.get(), pane->selStart + 1, &list, nullptr);
    EXPECT_EQ(pane->selStart, list.cpFirst);
    EXPECT_EQ(pane->selEnd, list.cpLim);
  }
}

// A paragraph's style is its list level: restyling a list's paragraph renumbers the paragraphs
// after it, however the numbers were last asked for.
TEST_F(ListsTest, RestylingRenumbersTheList) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> levels;  // before
    std::function<void(QuintorDoc*)> restyle;
    QStringList markers;  // after, of a, b, c, d
  };
  const Case cases[] = {
      {"a paragraph made Normal",
       {{B + 1, 1}, {B + 3, 1}, {B + 5, 1}, {B + 7, 1}},
       [](QuintorDoc* d) {
         // `B + 3` to `B + 4` is the paragraph "b".
         DocRange b{d, B + 3, B + 4};
         ApplyParaStyle(&b, 0);
       },
       // The helper asks a Normal paragraph for a first-level marker.
       {"1.", "2.", "2.", "3."}},
      {"a paragraph forced to the second level",
       {{B + 1, 1}, {B + 3, 1}, {B + 5, 1}, {B + 7, 1}},
       [](QuintorDoc* d) {
         DocRange b{d, B + 3, B + 4};
         ForceRangeToStyleId(&b, kStyleIdList1 + 1);
       },
       {"1.", "1.", "2.", "3."}},
      {"a paragraph given the first level's style",
       {{B + 1, 1}, {B + 3, 0}, {B + 5, 1}, {B + 7, 1}},
       [](QuintorDoc* d) {
         DocRange b{d, B + 3, B + 4};
         ApplyParaStyle(&b, StyleIndexForStyleId(d, kStyleIdList1, true));
       },
       {"1.", "2.", "3.", "4."}},
      // New list props at a selection of paragraphs without a list style: they get the first level.
      {"list props given inside a list",
       {{B + 1, 1}, {B + 3, 0}, {B + 5, 0}, {B + 7, 1}},
       [](QuintorDoc* d) {
         Pane* pane = CurrentPane(d);
         pane->selStart = B + 3;
         pane->selEnd = B + 6;
         Props props = PropsAtIndex(d, d->normalListProps);
         InsertList(d, &props, true, false);
       },
       {"1.", "2.", "3.", "4."}},
  };
  const std::vector<uint32_t> paras{B + 1, B + 3, B + 5, B + 7};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuintorDocPtr doc = BuildDoc(QStringLiteral("{list a\nb\nc\nd\n}x\n"));
    SetLevels(doc.get(), c.levels);
    (void)Markers(doc.get(), B, Plain(), paras);  // the numbers as the list was
    c.restyle(doc.get());
    EXPECT_EQ(Markers(doc.get(), B, Plain(), paras), c.markers);
    EXPECT_EQ(CheckIntegrity(doc.get()), QString());
  }
}
