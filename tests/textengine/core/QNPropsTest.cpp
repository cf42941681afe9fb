/*
 * Tests for the property-record layer, in five groups. First come the per-kind atom tables. Then
 * come the interning of records into the document's props table, and molecules of atom differences
 * that are taken between two records and applied back. After those come the editing of tab-stop
 * lists, the font-size ladder, header tabs and enum-word lookup. Last is fetching char, paragraph
 * and chapter props by cp. Every test runs between an engine start and stop in the fixture, on a
 * document from NewQuintorDoc or BuildDoc, or on bare Props records.
 */
#include "QNTestDocs.h"

#include "QNEngine.h"
#include "QNMolecule.h"
#include "QNProps.h"
#include "QNTags.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

using qntest::BuildDoc;

namespace {

class QNPropsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works on an engine that
  // failed to start.
  void SetUp() override { ASSERT_TRUE(StartQuintorEngine()); }
  void TearDown() override { StopQuintorEngine(); }
};

// The index a plain newest-first scan of the table would answer.
uint32_t linearIntern(QuintorDoc* doc, const Props& p) {
  // The post-decrement walks from count-1 down to 0: with 3 records it visits 2, 1, 0 and stops
  // when i is 0. Among duplicates the newest, highest index therefore wins, and kQNNone means no
  // record matched.
  for (quint64 i = doc->props->count(); i-- > 0;)
    if (PropsEqual(*static_cast<const Props*>(doc->props->entryAtIndex(i)), p)) return static_cast<uint32_t>(i);
  return kQNNone;
}

// Each test starts from the base record of a kind and changes only the fields it checks.
Props baseProps(uint32_t kind) {
  Props p;
  SetBaseProperties(kind, &p);
  return p;
}

}  // namespace

TEST_F(QNPropsTest, AtomTablesDescribeTheirFields) {
  const struct {
    uint32_t kind;
    uint32_t rows;
  } kinds[] = {{kCharPropsKind, 23},  {kParaPropsKind, 39}, {kChapterPropsKind, 35}, {kFramePropsKind, 26},
               {kTablePropsKind, 52}, {kListPropsKind, 14}, {kBorderPropsKind, 9},   {kDocPropsKind, 35}};
  // For each kind, the row count must match its table and each row's id must equal its position.
  // Each non-tab-stop atom must lie inside the kind's data, and each keyed atom must have a stored
  // key that is not zero.
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    uint32_t count = 0;
    const AtomDesc* table = AtomTable(k.kind, &count);
    ASSERT_EQ(count, k.rows);
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(table[i].id, i);
      if (table[i].type != kAtomTabStop) {
        EXPECT_LE(table[i].offset + table[i].size, PropsDataSize(k.kind));
      }
      if (table[i].key) {
        EXPECT_NE(AtomStoredKey(table[i]), 0u) << table[i].key;
      }
    }
  }
  // The empty kind has no table, and a null count pointer is accepted.
  EXPECT_EQ(AtomTable(kEmptyPropsKind, nullptr), nullptr);
}

TEST_F(QNPropsTest, InterningFindsEqualRecordsOnce) {
  QuintorDocPtr doc(NewQuintorDoc(kTemporaryDoc));
  QuintorDoc* d = doc.get();
  // A fresh document already holds records, so the first new record lands at index start, not 0.
  const quint64 start = d->props->count();

  Props para = baseProps(kParaPropsKind);
  para.para.leftIndent = 12345;
  // Interning a record that is not yet in the table appends it, returns its index and remembers it
  // as the last paragraph record.
  uint32_t a = IndexForProperties(d, &para);
  EXPECT_EQ(a, start);
  EXPECT_EQ(d->lastParaIndex, a);
  Props again = para;
  // An equal copy finds the same index, so the table grows by one only.
  EXPECT_EQ(IndexForProperties(d, &again), a);
  EXPECT_EQ(d->props->count(), start + 1);
  EXPECT_EQ(PropsPtr(d, a)->ownIndex, a);

  // Borders of kind "None" differing only in unused settings intern to one record.
  Props b1 = baseProps(kBorderPropsKind), b2 = baseProps(kBorderPropsKind);
  b1.border.offset = 100;
  b2.border.offset = 900;
  b2.border.innerColor = 0x64112233;
  uint32_t i1 = IndexForProperties(d, &b1);
  // Borders whose offset and inner colour differ both intern to i1. The stored record's offset
  // reads 0, so these unused settings are reset before the record is stored.
  EXPECT_EQ(IndexForProperties(d, &b2), i1);
  EXPECT_EQ(PropsPtr(d, i1)->border.offset, 0);
  // ... but a real border keeps its settings.
  Props b3 = b1;
  b3.border.kind = 7;
  b3.border.offset = 900;
  EXPECT_NE(IndexForProperties(d, &b3), i1);

  // Bytes between fields never count: a record whose padding holds other bytes is still equal.
  Props dirty;
  // Filling every byte, padding included, with 0xAB and then copying each char field from the
  // clean record leaves them unequal only in padding. Equality, hash and interning must all ignore
  // it.
  std::memset(&dirty, 0xAB, sizeof dirty);
  dirty.kind = kCharPropsKind;
  dirty.ownIndex = kQNNone;
  const Props clean = *PropsPtr(d, 2);  // Normal's char props
  dirty.ch.style = clean.ch.style;
  dirty.ch.bold = clean.ch.bold;
  dirty.ch.italic = clean.ch.italic;
  dirty.ch.strike = clean.ch.strike;
  dirty.ch.outline = clean.ch.outline;
  dirty.ch.shadow = clean.ch.shadow;
  dirty.ch.flag22 = clean.ch.flag22;
  dirty.ch.unleaded = clean.ch.unleaded;
  dirty.ch.noLink = clean.ch.noLink;
  dirty.ch.flag6 = clean.ch.flag6;
  dirty.ch.underline = clean.ch.underline;
  dirty.ch.caps = clean.ch.caps;
  dirty.ch.relSize = clean.ch.relSize;
  dirty.ch.font = clean.ch.font;
  dirty.ch.size = clean.ch.size;
  dirty.ch.expand = clean.ch.expand;
  dirty.ch.subscript = clean.ch.subscript;
  dirty.ch.color = clean.ch.color;
  dirty.ch.backColor = clean.ch.backColor;
  EXPECT_TRUE(PropsEqual(dirty, clean));
  EXPECT_EQ(PropsHash(dirty), PropsHash(clean));
  // The dirty record finds record 2 and so adds nothing to the table.
  EXPECT_EQ(IndexForProperties(d, &dirty), 2u);
}

// The index answers what a scan from the newest record back would answer, also when the table
// holds duplicates (as a stored document's table may) and after the index is dropped.
TEST_F(QNPropsTest, InterningIndexMatchesNewestFirstScan) {
  QuintorDocPtr doc(NewQuintorDoc(kTemporaryDoc));
  QuintorDoc* d = doc.get();
  // The fixed seed makes the sequence repeatable, so a failing index reproduces.
  std::mt19937 rng(7);
  auto randomRecord = [&]() {
    // Each record varies only a few fields over a small range, such as sizes 40, 44 or 48, so
    // equal records recur often.
    const uint32_t kinds[] = {kCharPropsKind, kParaPropsKind, kTablePropsKind, kListPropsKind};
    Props p = baseProps(kinds[rng() % 4]);
    switch (p.kind) {
      case kCharPropsKind:
        p.ch.bold = rng() % 2;
        p.ch.size = static_cast<uint16_t>(40 + 4 * (rng() % 3));
        break;
      case kParaPropsKind:
        p.para.leftIndent = static_cast<int32_t>(rng() % 3) * 1000;
        p.para.tabCount = rng() % 2;
        p.para.tabs[0] = p.para.tabCount ? MakeTabStop(914400, rng() % 2) : 0;
        break;
      case kTablePropsKind:
        p.table.columnWidths[rng() % 100] = static_cast<int32_t>(rng() % 2);
        break;
      default:
        p.list.markers[rng() % 9].kind = rng() % 3;
        break;
    }
    return p;
  };
  // addEntry bypasses interning, so duplicates stay in the table. ownIndex is set to the position
  // each record takes.
  for (int i = 0; i < 40; ++i) {  // duplicates appended the way a reader stores records
    Props p = randomRecord();
    p.ownIndex = static_cast<uint32_t>(d->props->count());
    d->props->addEntry(&p);
  }
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 400; ++i) {
      Props p = randomRecord();
      // The border is sanitized first, so the scan and the interning call compare the same record.
      SanitizeBorder(&p);
      uint32_t expected = linearIntern(d, p);
      d->lastCharIndex = d->lastParaIndex = kQNNone;  // compare the search, not the shortcut
      uint32_t got = IndexForProperties(d, &p);
      // When the scan finds nothing, interning appends, so the only check left is that the answer
      // holds an equal record.
      if (expected != kQNNone) {
        ASSERT_EQ(got, expected) << i;
      }
      ASSERT_TRUE(PropsEqual(*PropsPtr(d, got), p));
    }
    // The second round runs with the index dropped, over a table that now also holds the records
    // that round one appended.
    InvalidatePropsIndex(d);
  }
}

TEST_F(QNPropsTest, MoleculeDiffAndApplyRoundTrip) {
  struct Case {
    const char* name;
    uint32_t kind;
    std::function<void(Props&)> change;
  } cases[] = {
      {"char flags and values", kCharPropsKind,
       [](Props& p) {
         p.ch.bold = 1;
         p.ch.italic = 1;
         p.ch.underline = 3;
         p.ch.caps = 4;
         p.ch.size = 72;
         p.ch.relSize = -3;
         p.ch.expand = -12700;
         p.ch.subscript = 3000;
         p.ch.color = 0x64D92B27;
         p.ch.backColor = 0x64FFFF00;
         p.ch.noLink = 1;
         p.ch.unleaded = 1;
       }},
      {"para fields, affixes and tabs", kParaPropsKind,
       [](Props& p) {
         p.para.alignment = 2;
         p.para.firstIndent = -457200;
         p.para.leftIndent = 914400;
         p.para.spaceAfter = 12700;
         p.para.lineMultiple = 1500;
         p.para.prefix = ShortText{3, {u'1', u'.', u' ', 0}};
         p.para.suffix = ShortText{1, {u':', 0, 0, 0}};
         p.para.keepNext = 1;
         p.para.firstLineFormat = 3;
         p.para.border.kind = 7;
         p.para.border.width = 12700;
         p.para.tabCount = 3;
         p.para.tabs[0] = MakeTabStop(100, 0);
         p.para.tabs[1] = MakeTabStop(914400, 1, 1);
         p.para.tabs[2] = MakeTabStop(2000000, 3);
       }},
      {"chapter columns", kChapterPropsKind,
       [](Props& p) {
         p.chap.columns = 3;
         p.chap.columnWidths[0] = 1000;
         p.chap.columnWidths[9] = 2000;
         p.chap.pageNumberFormat = 2;
         p.chap.titlePage = 1;
         p.chap.firstPageNumber = 5;
       }},
      {"frame", kFramePropsKind,
       [](Props& p) {
         p.frame.pictureIndex = 4;
         p.frame.wrap = 5;
         p.frame.yOffset = -100;
         p.frame.vertPosition = 3;
         p.frame.border.kind = 7;
         p.frame.border.thickness = 50;
       }},
      {"table with every column atom", kTablePropsKind,
       [](Props& p) {
         p.table.columns = 25;
         for (int c = 0; c < 25; ++c) p.table.columnWidths[c] = 1000 * (c + 1);
         p.table.stripe = 1;
         p.table.stripeColor = 0x64C0C0C0;
         p.table.autoFit = 1;
         p.table.cellBefore = 10;
         p.table.border.kind = 9;
         p.table.border.innerColor = 0x64000080;
       }},
      {"list markers", kListPropsKind,
       [](Props& p) {
         p.list.indent = 100;
         p.list.flushLeft = 1;
         p.list.markers[8] = ListMarker{3, 2, u'(', u')'};
         p.list.markers[0] = ListMarker{2, 0, 0, 0};
       }},
      {"border", kBorderPropsKind,
       [](Props& p) {
         p.border.kind = 4;
         p.border.lineStyle = 6;
         p.border.offset = 7;
         p.border.backColor = 0x64010203;
       }},
      {"doc", kDocPropsKind,
       [](Props& p) {
         p.doc.defaultTab = 1;
         p.doc.facingPages = 1;
         p.doc.backScale = 500;
         p.doc.enum14 = 2;
         p.doc.hideBookmarks = 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Applying the differences from old to changed onto a copy of old must give exactly changed.
    const Props old = baseProps(c.kind);
    Props changed = old;
    c.change(changed);
    Molecule* m = MoleculeWithDifferences(&changed, &old);
    ASSERT_TRUE(m);
    EXPECT_GT(m->count, 0u);
    Props applied = old;
    // No document and no record index are passed; the molecule is applied to the Props alone.
    ApplyMoleculeToProps(nullptr, kQNNone, &applied, m);
    EXPECT_TRUE(PropsEqual(applied, changed));
    // Undoing: the reverse differences bring the old record back.
    Molecule* back = MoleculeWithDifferences(&old, &changed);
    ASSERT_TRUE(back);
    ApplyMoleculeToProps(nullptr, kQNNone, &applied, back);
    EXPECT_TRUE(PropsEqual(applied, old));
    FreeMolecule(back);
    FreeMolecule(m);
    // Identical records still give a molecule, with no atoms.
    Molecule* none = MoleculeWithDifferences(&changed, &changed);
    EXPECT_EQ(none->count, 0u);
    FreeMolecule(none);
  }
}

TEST_F(QNPropsTest, TabStopChangeIsOneRemovalThenOneAddition) {
  Props old = baseProps(kParaPropsKind);
  old.para.tabCount = 1;
  old.para.tabs[0] = MakeTabStop(914400, 0);
  Props changed = old;
  changed.para.tabs[0] = MakeTabStop(914400, 1);
  Molecule* m = MoleculeWithDifferences(&changed, &old);
  ASSERT_TRUE(m);
  // Changing only the alignment of a stop at the same position gives two atoms, the removal sorted
  // before the addition.
  ASSERT_EQ(m->count, 2u);
  uint32_t off = 0;
  AtomRef a;
  ASSERT_TRUE(NextAtom(m, &off, &a));
  EXPECT_EQ(a.id, kAtomTabDel);
  ASSERT_TRUE(NextAtom(m, &off, &a));
  EXPECT_EQ(a.id, kAtomTabAdd);
  TabStop t;
  // The atom's first 4 bytes hold the TabStop.
  std::memcpy(&t, a.value, 4);
  EXPECT_EQ(TabAlignment(t), 1u);
  Props applied = old;
  ApplyMoleculeToProps(nullptr, kQNNone, &applied, m);
  EXPECT_TRUE(PropsEqual(applied, changed));
  FreeMolecule(m);
}

TEST_F(QNPropsTest, TabIntoAFullListDropsTheLastStop) {
  Props p = baseProps(kParaPropsKind);
  p.para.tabCount = 25;
  for (int i = 0; i < 25; ++i) p.para.tabs[i] = MakeTabStop(1000 * (i + 1), 0);
  Molecule* m = NewMolecule();
  TabStop between = MakeTabStop(1500, 2);
  TabStop beyond = MakeTabStop(999999, 0);
  // Either order gives the same list. The stop at 1500 goes in at index 1 and pushes 25000 off the
  // end. The stop at 999999 lies past the last stop of a full list and is never added.
  ASSERT_TRUE(AddAtomToMolecule(m, kParaPropsKind, kAtomTabAdd, &beyond));
  ASSERT_TRUE(AddAtomToMolecule(m, kParaPropsKind, kAtomTabAdd, &between));
  ApplyMoleculeToProps(nullptr, kQNNone, &p, m);
  EXPECT_EQ(p.para.tabCount, 25);
  EXPECT_EQ(p.para.tabs[1], between);
  EXPECT_EQ(TabPosition(p.para.tabs[24]), 24000u);  // 25000 dropped, 999999 never added
  FreeMolecule(m);
}

TEST_F(QNPropsTest, MoleculesStaySortedAndGrow) {
  Molecule* m = NewMolecule();
  int32_t w = 5;
  // Added in reverse order, with a repeat that replaces the earlier value.
  for (uint8_t id = 49; id >= 35; --id) ASSERT_TRUE(AddAtomToMolecule(m, kTablePropsKind, id, &w));
  // The ids 49 down to 35 give 15 table atoms and 24 down to 15 give 10, which is 25 in all.
  for (uint8_t id = 24; id >= 15; --id) ASSERT_TRUE(AddAtomToMolecule(m, kTablePropsKind, id, &w));
  uint16_t style = 3;
  ASSERT_TRUE(AddAtomToMolecule(m, kCharPropsKind, 1, &style));
  uint8_t on = 1;
  for (int rep = 0; rep < 60; ++rep) {
    TabStop t = MakeTabStop(1000 * (60 - rep), 0);
    ASSERT_TRUE(AddAtomToMolecule(m, kParaPropsKind, kAtomTabAdd, &t));
  }
  ASSERT_TRUE(AddAtomToMolecule(m, kCharPropsKind, 3, &on));
  ASSERT_TRUE(AddAtomToMolecule(m, kCharPropsKind, 3, &on));
  EXPECT_GT(m->capacity, 256u);
  // The 25 table atoms, 1 char style atom, 60 tab additions and char atom 3, counted once though
  // added twice, make 87.
  EXPECT_EQ(m->count, 25u + 1 + 60 + 1);
  uint32_t off = 0, lastKey = 0, lastTab = 0;
  AtomRef a;
  uint32_t n = 0;
  while (NextAtom(m, &off, &a)) {
    // The key orders by kind, then by id: kind 1 with id 3 gives 259. Keys may not decrease.
    uint32_t key = a.kind * 256u + a.id;
    EXPECT_GE(key, lastKey);
    if (a.kind == kParaPropsKind) {
      uint32_t t;
      std::memcpy(&t, a.value, 4);
      // Tabs were added from 60000 down to 1000, yet they must come out at strictly rising
      // positions.
      EXPECT_GT(TabPosition(t), lastTab);
      lastTab = TabPosition(t);
    }
    lastKey = key;
    ++n;
  }
  EXPECT_EQ(n, m->count);
  // An atom id beyond the kind's table, or text boxes (too big for an atom), is refused.
  EXPECT_FALSE(AddAtomToMolecule(m, kCharPropsKind, 40, &on));
  uint8_t boxes[80] = {};
  EXPECT_FALSE(AddAtomToMolecule(m, kChapterPropsKind, 34, boxes));
  FreeMolecule(m);
  // A null molecule is accepted.
  FreeMolecule(nullptr);
}

TEST_F(QNPropsTest, RelativeSizeSurvivesOnlyItsLowByte) {
  Props old = baseProps(kCharPropsKind), changed = old;
  changed.ch.relSize = 300;
  Molecule* m = MoleculeWithDifferences(&changed, &old);
  ApplyMoleculeToProps(nullptr, kQNNone, &old, m);
  // 300 is 0x12C, and only its low byte 0x2C, 44, comes back.
  EXPECT_EQ(old.ch.relSize, static_cast<int8_t>(300 & 0xFF));
  FreeMolecule(m);
}

TEST_F(QNPropsTest, FontSizeLadder) {
  const struct {
    int32_t size, steps, result;
  } cases[] = {{11, 1, 12},  {12, 1, 14}, {24, 1, 36},     {24, 3, 36}, {72, -1, 60}, {72, -2, 60},
               {30, -3, 20}, {4, -5, 4},  {2000, 1, 2000}, {9, 1, 10},  {5, -1, 4},   {36, -1, 24}};
  // The cases pin the ladder. A size off it moves to the next rung, as 11 goes to 12 and 9 to 10.
  // Extra steps may give the same result as one: 24 by 3 or by 1 gives 36, and 72 by -2 or -1
  // gives 60. A size of 4 stepped down stays 4, and 2000 stepped up stays 2000.
  for (const auto& c : cases) EXPECT_EQ(StepOffsetFontSize(c.size, c.steps), c.result) << c.size << " " << c.steps;
}

TEST_F(QNPropsTest, HeaderTabs) {
  ParaProps p{};
  // For a width of 9000000 an empty list gets a centre stop at half the width, alignment 1, and a
  // right stop at the full width, alignment 2.
  AddHeaderTabsForWidth(9000000, &p);
  ASSERT_EQ(p.tabCount, 2);
  EXPECT_EQ(TabPosition(p.tabs[0]), 4500000u);
  EXPECT_EQ(TabAlignment(p.tabs[0]), 1u);
  EXPECT_EQ(TabPosition(p.tabs[1]), 9000000u);
  EXPECT_EQ(TabAlignment(p.tabs[1]), 2u);

  ParaProps beyondCentre{};
  beyondCentre.tabCount = 1;
  beyondCentre.tabs[0] = MakeTabStop(6000000, 0);
  // A stop already past the centre keeps the centre stop out: only the right stop is added.
  AddHeaderTabsForWidth(9000000, &beyondCentre);
  ASSERT_EQ(beyondCentre.tabCount, 2);
  EXPECT_EQ(TabAlignment(beyondCentre.tabs[1]), 2u);

  ParaProps beyondRight{};
  beyondRight.tabCount = 1;
  beyondRight.tabs[0] = MakeTabStop(9500000, 0);
  // A stop past the width leaves no room, so nothing is added.
  AddHeaderTabsForWidth(9000000, &beyondRight);
  EXPECT_EQ(beyondRight.tabCount, 1);

  ParaProps full{};
  full.tabCount = 25;
  // A full list of 25 stops takes no more.
  AddHeaderTabsForWidth(9000000, &full);
  EXPECT_EQ(full.tabCount, 25);
}

TEST_F(QNPropsTest, EnumNamesIgnoreCase) {
  const QString single = QStringLiteral("single");
  EXPECT_EQ(EnumAtomValueForString(&single, g_underlineWords.words, g_underlineWords.count), 1u);
  const QString unknown = QStringLiteral("wavy");
  EXPECT_EQ(EnumAtomValueForString(&unknown, g_underlineWords.words, g_underlineWords.count), 0u);
  const QString box = QStringLiteral("BOX+ROW1+COLUMN1");
  // Matching ignores case, and a word that is not in the list gives 0.
  EXPECT_EQ(EnumAtomValueForString(&box, g_borderKindWords.words, g_borderKindWords.count), 12u);
  const char* const withNull[] = {"a", nullptr, "b"};
  // A null string matches the null entry of the list, at index 1.
  EXPECT_EQ(EnumAtomValueForString(nullptr, withNull, 3), 1u);
}

TEST_F(QNPropsTest, FetchingFormattingByCp) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("ab{link u|name}c{bookmark g|m}d\n"));
  QuintorDoc* d = doc.get();
  // The link's text is bold; the link's beg kink reads the formatting of the text it opens.
  ASSERT_TRUE(qntest::SetCharProps(d, 17, 23, [](CharProps& c) { c.bold = 1; }));
  ASSERT_TRUE(qntest::SetCharProps(d, 16, 17, [](CharProps& c) { c.italic = 1; }));
  Props p;
  // With no range asked, the beg kink reads the bold of the text it opens.
  FetchCharProps(d, 16, nullptr, &p);
  EXPECT_EQ(p.ch.bold, 1);
  DocRange run;
  FetchCharProps(d, 16, &run, &p);  // with a range asked, the kink's own run
  EXPECT_EQ(p.ch.italic, 1);
  EXPECT_EQ(run.cpFirst, 16u);
  EXPECT_EQ(run.cpLim, 17u);
  // A bookmark's beg kink reads its own run.
  ASSERT_TRUE(qntest::SetCharProps(d, 25, 26, [](CharProps& c) { c.strike = 1; }));
  // A bookmark's beg kink at 25 reads its own run, struck through, even without a range.
  FetchCharProps(d, 25, nullptr, &p);
  EXPECT_EQ(p.ch.strike, 1);

  // A stored size outside 16..8000 quarter points reads as 12 points; the table keeps it.
  ASSERT_TRUE(qntest::SetCharProps(d, 14, 15, [](CharProps& c) { c.size = 0; }));
  DocRange r;
  FetchCharProps(d, 14, &r, &p);
  // A size of 0 lies outside 16 to 8000 quarter points and reads as 48, which is 12 points, while
  // the stored record keeps its 0.
  EXPECT_EQ(p.ch.size, 48);
  uint32_t index = 0;
  d->charRuns->getEntry(&index, d->charRuns->indexOfCp(14));
  EXPECT_EQ(PropsPtr(d, index)->ch.size, 0);

  // A run naming a record of the wrong kind is repaired to Normal's char props.
  const uint32_t wrong = d->normalTableProps;
  // The run at 14 is pointed at the normal table record, which is not a char record. The fetch
  // then rewrites the run to record 2.
  d->charRuns->replaceEntryAtIndex(d->charRuns->indexOfCp(14), &wrong);
  FetchCharProps(d, 14, &r, &p);
  EXPECT_EQ(p.kind, kCharPropsKind);
  d->charRuns->getEntry(&index, d->charRuns->indexOfCp(14));
  EXPECT_EQ(index, 2u);

  // The selection's char props drop the keyless flag.
  Pane* pane = CurrentPane(d);
  pane->selStart = 17;
  pane->selEnd = 19;
  ASSERT_TRUE(qntest::SetCharProps(d, 17, 19, [](CharProps& c) { c.flag6 = 1; }));
  CharProps sel;
  FetchCharPropsFromSelection(d, &sel);
  EXPECT_EQ(sel.bold, 1);
  EXPECT_EQ(sel.flag6, 0);
}

TEST_F(QNPropsTest, ParagraphsAndChapters) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("one\vtwo\nthree\n{chapter II||||||}four\n"));
  QuintorDoc* d = doc.get();
  Pane* pane = CurrentPane(d);
  pane->kind = 1;
  pane->chapterIndex = kQNNone;
  DocRange para;
  Props props;
  // The body starts at 14: "one" is 14 to 16 and the VT is at 17, so the paragraph is 14 to 18.
  // "two" and its LF are 18 to 22.
  FetchParaProps(d, pane, 15, &para, &props);
  EXPECT_EQ(para.cpFirst, 14u);
  EXPECT_EQ(para.cpLim, 18u);  // VT ends the paragraph
  EXPECT_EQ(props.kind, kParaPropsKind);
  FetchParaProps(d, pane, 20, &para, nullptr);
  EXPECT_EQ(para.cpFirst, 18u);
  EXPECT_EQ(para.cpLim, 22u);
  // The paragraph after the second chapter head starts after the hidden head.
  FetchParaProps(d, pane, 39, &para, nullptr);
  EXPECT_EQ(para.cpFirst, 38u);
  EXPECT_EQ(para.cpLim, 43u);

  // Setting space before at 19 changes only the paragraph 18 to 22. A fetch at 21 sees 777, and a
  // fetch at 23, in the paragraph from 22, sees 0.
  ASSERT_TRUE(qntest::SetParaProps(d, 19, [](ParaProps& p) { p.spaceBefore = 777; }));
  FetchParaProps(d, pane, 21, nullptr, &props);
  EXPECT_EQ(props.para.spaceBefore, 777);
  FetchParaProps(d, pane, 23, nullptr, &props);
  EXPECT_EQ(props.para.spaceBefore, 0);

  DocRange chapter;
  // The second chapter runs from its knot at 28 to cpMac, and the first runs from 0 to 28.
  FetchChapterProps(d, 40, &chapter, &props);
  EXPECT_EQ(chapter.cpFirst, 28u);
  EXPECT_EQ(chapter.cpLim, d->cpMac);
  EXPECT_EQ(props.kind, kChapterPropsKind);
  EXPECT_EQ(props.chap.columns, 1);
  FetchChapterProps(d, 3, &chapter, nullptr);
  EXPECT_EQ(chapter.cpFirst, 0u);
  EXPECT_EQ(chapter.cpLim, 28u);

  // A placeholder in no knot is repaired to a bullet by the paragraph scan.
  QuintorDocPtr bare = BuildDoc(QStringLiteral("x^0y^1z\n"));
  // In "x^0y^1z" the placeholders take cps 15 and 17, so the text from 14 to 20 shows two bullets.
  // The fetch passes no pane.
  FetchParaProps(bare.get(), nullptr, 19, &para, nullptr);
  EXPECT_EQ(qntest::DescribeText(bare.get(), 14, 20), QStringLiteral("x\u2022y\u2022z\n"));
  EXPECT_EQ(para.cpFirst, 14u);
}
