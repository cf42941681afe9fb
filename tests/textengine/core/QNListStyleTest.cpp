// Paragraph styles must reach every paragraph the range touches, including one whose mark is a
// kink the pane hides (a list's end kink, the kink closing a table cell), whether or not the
// pane shows hidden kinks.

#include "QNEngineFixture.h"
#include "QNTestDocs.h"

#include "QNLists.h"
#include "QNPane.h"
#include "QNStyles.h"
#include "QuintorDoc.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using qntest::BuildDoc;
using qntest::CheckIntegrity;
using qntest::kBodyStart;

namespace {

class ListStyleTest : public qntest::EngineTest {};

constexpr uint32_t B = kBodyStart;

void ShowHidden(QuintorDoc* doc, bool shown) {
  Pane* pane = CurrentPane(doc);
  pane->showHiddenObjects = shown ? 1 : 0;
  InvalidateParaCache(pane);
}

// The list level of the paragraph holding cp (1 to 9; 0 for any other style), fetched the way
// the pane sees it.
uint32_t LevelAt(QuintorDoc* doc, uint32_t cp) {
  Props pp;
  FetchParaProps(doc, nullptr, cp, nullptr, &pp);
  if (pp.para.style == 0) return 0;
  StyleEntry e;
  if (!GetStyleEntry(doc, pp.para.style, &e)) return 0;
  return e.id >= kStyleIdList1 && e.id < kStyleIdList1 + 9 ? e.id - kStyleIdList1 + 1 : 0;
}

// Gives the paragraph holding cp a level, with hidden kinks shown so that the setup itself
// cannot miss a list's last paragraph.
void SetLevel(QuintorDoc* doc, uint32_t cp, uint32_t level) {
  ShowHidden(doc, true);
  DocRange para{doc, cp, cp + 1};
  if (level == 0)
    ApplyParaStyle(&para, 0);
  else
    ForceRangeToStyleId(&para, kStyleIdList1 + level - 1);
  ShowHidden(doc, false);
}

uint32_t ListLevelIndex(QuintorDoc* doc, uint32_t level) {
  return StyleIndexForStyleId(doc, kStyleIdList1 + level - 1, true);
}

void SelectBody(QuintorDoc* doc, uint32_t first, uint32_t lim) {
  Pane* pane = CurrentPane(doc);
  pane->selStart = B + first;
  pane->selEnd = B + lim;
}

struct Case {
  const char* what;
  const char* body;
  std::vector<std::pair<uint32_t, uint32_t>> before;  // body cp → level, set up first
  std::function<void(QuintorDoc*)> edit;
  std::vector<std::pair<uint32_t, uint32_t>> after;  // body cp → level expected
};

TEST_F(ListStyleTest, StylesReachEveryListParagraph) {
  // "{list one\ntwo\nthree}x\n": the list's beg kink at 0, paragraphs at 1, 5 and 9, the end
  // kink (the last paragraph's mark) at 14.
  const char* plainList = "{list one\ntwo\nthree}x\n";
  // A list holding a table between its first and last paragraphs: "a\n" at 1, the table 3..11,
  // "z" at 12, the end kink at 13.
  const char* listWithTable = "{list a\n{table{row c\n|d\n}}z}x\n";
  // A list ending in a table: its end kink at 12 follows the table's end kink.
  const char* listEndingInTable = "{list a\n{table{row c\n|d\n}}}x\n";
  const Case cases[] = {
      {"style on the last paragraph",
       plainList,
       {{1, 1}, {5, 1}, {9, 1}},
       [](QuintorDoc* d) {
         DocRange r{d, B + 10, B + 10};
         ApplyParaStyle(&r, ListLevelIndex(d, 2));
       },
       {{1, 1}, {5, 1}, {9, 2}, {15, 0}}},
      {"style on a middle paragraph",
       plainList,
       {{1, 1}, {5, 1}, {9, 1}},
       [](QuintorDoc* d) {
         DocRange r{d, B + 6, B + 6};
         ApplyParaStyle(&r, ListLevelIndex(d, 3));
       },
       {{1, 1}, {5, 3}, {9, 1}, {15, 0}}},
      {"style on the whole list",
       plainList,
       {{1, 1}, {5, 2}, {9, 3}},
       [](QuintorDoc* d) {
         DocRange r{d, B + 1, B + 14};
         ApplyParaStyle(&r, 0);
       },
       {{1, 0}, {5, 0}, {9, 0}, {15, 0}}},
      {"forced style on the last two paragraphs",
       plainList,
       {},
       [](QuintorDoc* d) {
         DocRange r{d, B + 6, B + 12};
         ForceRangeToStyleId(&r, kStyleIdList1 + 4);
       },
       {{1, 0}, {5, 5}, {9, 5}, {15, 0}}},
      {"a list made of plain paragraphs",
       "one\ntwo\nthree\nx\n",
       {},
       [](QuintorDoc* d) {
         SelectBody(d, 0, 13);
         Props props = PropsAtIndex(d, d->normalListProps);
         InsertList(d, &props, true, false);
       },
       // The list's beg kink is now at 0: the paragraphs start at 1, 5 and 9.
       {{1, 1}, {5, 1}, {9, 1}, {15, 0}}},
      {"new list props on a list without levels",
       plainList,
       {},
       [](QuintorDoc* d) {
         SelectBody(d, 2, 11);
         Props props = PropsAtIndex(d, d->normalListProps);
         InsertList(d, &props, true, false);
       },
       {{1, 1}, {5, 1}, {9, 1}, {15, 0}}},
      {"indenting the last paragraph",
       plainList,
       {{1, 1}, {5, 1}, {9, 1}},
       [](QuintorDoc* d) {
         uint32_t cp = B + 9;
         ChangeIndent(d, &cp, B + 14, B + 14, true, 255);
       },
       {{1, 1}, {5, 1}, {9, 2}, {15, 0}}},
      {"outdenting the whole list",
       plainList,
       {{1, 2}, {5, 1}, {9, 3}},
       [](QuintorDoc* d) {
         uint32_t cp = B + 1;
         ChangeIndent(d, &cp, B + 14, B + 14, false, 255);
       },
       {{1, 1}, {5, 0}, {9, 2}, {15, 0}}},
      {"indenting a middle paragraph",
       plainList,
       {{1, 1}, {5, 1}, {9, 1}},
       [](QuintorDoc* d) {
         uint32_t cp = B + 5;
         ChangeIndent(d, &cp, B + 9, B + 9, true, 255);
       },
       {{1, 1}, {5, 2}, {9, 1}, {15, 0}}},
      {"style on the last paragraph after a table",
       listWithTable,
       {{1, 1}, {12, 1}},
       [](QuintorDoc* d) {
         DocRange r{d, B + 12, B + 12};
         ApplyParaStyle(&r, ListLevelIndex(d, 4));
       },
       {{1, 1}, {12, 4}, {14, 0}}},
      {"indenting a list that holds a table",
       listWithTable,
       {{1, 1}, {12, 1}},
       [](QuintorDoc* d) {
         uint32_t cp = B + 1;
         ChangeIndent(d, &cp, B + 13, B + 13, true, 255);
       },
       {{1, 2}, {12, 2}, {14, 0}}},
      {"style on a list ending in a table",
       listEndingInTable,
       {{1, 1}},
       [](QuintorDoc* d) {
         DocRange r{d, B + 1, B + 12};
         ApplyParaStyle(&r, ListLevelIndex(d, 6));
       },
       {{1, 6}, {13, 0}}},
      // A cell's paragraph is ended by the kink that closes the cell, hidden the same way.
      {"style on a table cell's paragraph",
       "{table{row ab|cd}}x\n",
       {},
       [](QuintorDoc* d) {
         DocRange r{d, B + 3, B + 3};
         ApplyParaStyle(&r, ListLevelIndex(d, 2));
       },
       {{2, 2}, {5, 0}, {9, 0}}},
      {"style on a whole row",
       "{table{row ab|cd}}x\n",
       {},
       [](QuintorDoc* d) {
         DocRange r{d, B + 2, B + 7};
         ApplyParaStyle(&r, ListLevelIndex(d, 3));
       },
       {{2, 3}, {5, 3}, {9, 0}}},
  };
  for (const Case& c : cases) {
    for (const bool shown : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (shown ? " (hidden kinks shown)" : " (hidden kinks hidden)"));
      QuintorDocPtr doc = BuildDoc(QString::fromUtf8(c.body));
      ASSERT_TRUE(doc);
      QuintorDoc* d = doc.get();
      for (const auto& [cp, level] : c.before) SetLevel(d, B + cp, level);
      ShowHidden(d, shown);
      c.edit(d);
      for (const bool fetchShown : {false, true}) {
        ShowHidden(d, fetchShown);
        for (const auto& [cp, level] : c.after)
          EXPECT_EQ(LevelAt(d, B + cp), level) << "paragraph at body cp " << cp << (fetchShown ? ", shown" : "");
      }
      EXPECT_EQ(CheckIntegrity(d), QString());
    }
  }
}

}  // namespace
