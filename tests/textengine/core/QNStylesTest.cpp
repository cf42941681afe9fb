/*
 * Tests for a document's style table: built-in styles made on demand and drawn from preferences,
 * the cap on style count, redefining a style and passing the change to records and styles built on
 * it, applying styles, and copying or importing styles between documents. The helpers in the
 * anonymous namespace build default property records, create user styles, read entries by index or
 * name and list the style menu. Tests then read results back through `PropsPtr` on the entry's
 * record indices. Each test runs on a freshly started engine.
 */
#include "QNTestDocs.h"

#include "QNEngine.h"
#include "QNStyles.h"
#include "QuintorDoc.h"

#include "KXAlertHook.h"
#include "KXArray.h"
#include "KXArrayCP.h"
#include "KXArrayString.h"

#include <gtest/gtest.h>

using qntest::BuildDoc;

namespace {

// Every test gets a started engine. TearDown clears the alert handler before stopping the engine,
// so a handler that captured a test's local list can't be reached after that test ends.
class QNStylesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartQuintorEngine()); }
  void TearDown() override {
    KXAlertHook::setHandler(nullptr);
    StopQuintorEngine();
  }
};

// Builds a record of the given kind and fills it with the document's defaults for that kind.
Props defaultProps(QuintorDoc* doc, uint32_t kind) {
  Props p = MakeProps(kind);
  SetDefaultProperties(doc, kind, &p);
  return p;
}

// Creates a user paragraph style with the given base index, 0 by default, and next set to
// kStyleNone. `edit` changes only the paragraph record, so the char record keeps the document
// defaults. It returns the new index, or kQNNone when creation fails.
uint32_t userParaStyle(QuintorDoc* doc, const QString& name, uint32_t base = 0,
                       const std::function<void(ParaProps&)>& edit = nullptr) {
  Props p = defaultProps(doc, kParaPropsKind);
  Props c = defaultProps(doc, kCharPropsKind);
  if (edit) edit(p.para);
  return CreateStyle(doc, name, kStyleUserId, base, kStyleNone, &p, &c);
}

// The char record is passed as the style's own record, with nullptr for the second one and base 0.
uint32_t userCharStyle(QuintorDoc* doc, const QString& name, const std::function<void(CharProps&)>& edit = nullptr) {
  Props c = defaultProps(doc, kCharPropsKind);
  if (edit) edit(c.ch);
  return CreateStyle(doc, name, kStyleUserId, 0, kStyleNone, &c, nullptr);
}

// A failed lookup is recorded as a test failure, but the test carries on with the zeroed entry.
StyleEntry styleEntry(QuintorDoc* doc, uint32_t index, QString* name = nullptr) {
  StyleEntry e{};
  EXPECT_TRUE(GetStyleEntry(doc, index, &e, name));
  return e;
}

// Linear scan by name that skips entries of the deleted kind, so a deleted style with the same
// name is never returned. `GetStyleEntry`'s result is not checked here.
uint32_t styleNamed(QuintorDoc* doc, const QString& name) {
  for (uint32_t i = 0; i < StyleCount(doc); ++i) {
    QString n;
    StyleEntry e;
    GetStyleEntry(doc, i, &e, &n);
    if (n == name && e.kind != kStyleDeletedKind) return i;
  }
  return kQNNone;
}

// Menu values at or above kStyleNormalRef are printed as "#n" rather than looked up as style
// indices. The expected string in the first test relies on this.
QStringList menuNames(QuintorDoc* doc) {
  QStringList out;
  for (quint64 i = 0; i < doc->styleMenu->count(); ++i) {
    uint32_t v = 0;
    doc->styleMenu->getEntry(&v, i);
    if (v >= kStyleNormalRef) {
      out << QStringLiteral("#%1").arg(v);
    } else {
      QString n;
      StyleEntry e;
      GetStyleEntry(doc, v, &e, &n);
      out << n;
    }
  }
  return out;
}

}  // namespace

// With create false, a missing built-in gives kQNNone. With create true it is appended; only
// Normal exists at index 0, so "list 3" lands at index 1.
TEST_F(QNStylesTest, BuiltinStylesAreMadeOnDemand) {
  QuintorDocPtr doc(NewQuintorDoc(kTemporaryDoc));
  QuintorDoc* d = doc.get();
  EXPECT_EQ(StyleIndexForStyleId(d, 0, false), 0u);
  EXPECT_EQ(StyleIndexForStyleId(d, 23, false), kQNNone);

  const uint32_t list3 = StyleIndexForStyleId(d, 23, true);
  ASSERT_EQ(list3, 1u);
  QString name;
  StyleEntry e = styleEntry(d, list3, &name);
  EXPECT_EQ(name, QStringLiteral("list 3"));
  EXPECT_EQ(e.id, 23u);
  EXPECT_EQ(e.kind, kParaPropsKind);
  EXPECT_EQ(e.base, 0u);
  // A newly made built-in names itself as its next style.
  EXPECT_EQ(e.next, list3);
  const Props& para = *PropsPtr(d, e.props);
  EXPECT_EQ(para.para.leftIndent, 2 * 914400);
  EXPECT_EQ(para.para.firstIndent, -457200);
  EXPECT_EQ(para.para.style, list3);
  const Props& ch = *PropsPtr(d, e.charProps);
  StyleEntry normal = styleEntry(d, 0);
  // The built-in's char record matches Normal's, so only its paragraph record carries its own
  // settings.
  EXPECT_TRUE(PropsEqual(ch, *PropsPtr(d, normal.charProps)));
  EXPECT_EQ(StyleIndexForStyleId(d, 23, true), list3);  // not made twice

  // "link" is a char-kind built-in, and its record's style field points back at its own index, as
  // `para.style` does for list 3.
  const uint32_t link = StyleIndexForStyleId(d, kStyleIdLink, true);
  StyleEntry le = styleEntry(d, link, &name);
  EXPECT_EQ(name, QStringLiteral("link"));
  EXPECT_EQ(le.kind, kCharPropsKind);
  EXPECT_EQ(PropsPtr(d, le.props)->ch.color, 0x64D92B27u);
  EXPECT_EQ(PropsPtr(d, le.props)->ch.underline, 1u);
  EXPECT_EQ(PropsPtr(d, le.props)->ch.style, link);

  // A base given as 4000 + id makes that built-in first.
  Props p = defaultProps(d, kParaPropsKind);
  Props c = defaultProps(d, kCharPropsKind);
  const uint32_t mine = CreateStyle(d, QStringLiteral("mine"), kStyleUserId, 4000 + 15, 5000, &p, &c);
  ASSERT_NE(mine, kQNNone);
  // With create false this finds header only because CreateStyle made it while resolving mine's
  // base.
  const uint32_t header = StyleIndexForStyleId(d, 15, false);
  ASSERT_NE(header, kQNNone);
  EXPECT_EQ(styleEntry(d, mine).base, header);
  EXPECT_EQ(styleEntry(d, mine).next, 0u);  // 5000 stands for Normal

  // The menu: headers first in their group, names ignoring case within it.
  userParaStyle(d, QStringLiteral("beta"));
  userParaStyle(d, QStringLiteral("Alpha"));
  // The "#5000"-style entries are menu values at or above kStyleNormalRef. Between them sit link,
  // then the paragraph styles Alpha, beta, header, list 3 and mine in that order.
  EXPECT_EQ(menuNames(d).join(QLatin1Char(',')),
            QStringLiteral("#5000,link,#5001,Alpha,beta,header,list 3,mine,#5002,#5004,#5005"));
}

// Asking for a built-in in a kObjectDoc copies the version customised in g_prefDoc. A
// kTemporaryDoc gets the stock colour instead.
TEST_F(QNStylesTest, WindowDocumentsTakeCustomisedBuiltinsFromPreferences) {
  // The preference document holds a customised "link".
  const uint32_t prefLink = StyleIndexForStyleId(g_prefDoc, kStyleIdLink, true);
  StyleEntry old = styleEntry(g_prefDoc, prefLink);
  StyleEntry updated = old;
  Props custom = *PropsPtr(g_prefDoc, old.props);
  custom.ch.color = 0x64008000;
  // A char style has no second record, so a base-kind record fills that argument.
  Props none = MakeProps(kBasePropsKind);
  ASSERT_TRUE(UpdateStyle(g_prefDoc, prefLink, kCharPropsKind, &updated, &old, &custom, &none));

  QuintorDocPtr shown(NewQuintorDoc(kObjectDoc));
  const uint32_t link = StyleIndexForStyleId(shown.get(), kStyleIdLink, true);
  EXPECT_EQ(PropsPtr(shown.get(), styleEntry(shown.get(), link).props)->ch.color, 0x64008000u);

  QuintorDocPtr plain(NewQuintorDoc(kTemporaryDoc));
  const uint32_t plainLink = StyleIndexForStyleId(plain.get(), kStyleIdLink, true);
  EXPECT_EQ(PropsPtr(plain.get(), styleEntry(plain.get(), plainLink).props)->ch.color, 0x64D92B27u);
}

// Normal holds index 0, so each CreateStyle in the loop returns i and the table reaches exactly
// kStyleLimit entries. The next creation is refused, raises one alert and leaves the count
// unchanged.
TEST_F(QNStylesTest, TheStyleTableRefusesThe4001stStyle) {
  QStringList alerts;
  // The handler records the message and its detail as two list items, which is why two alerts mean
  // one call.
  KXAlertHook::setHandler([&](const QString& message, const QString& more, const QStringList&) {
    alerts << message << more;
    return 0;
  });
  QuintorDocPtr doc(NewQuintorDoc(kTemporaryDoc));
  QuintorDoc* d = doc.get();
  Props c = defaultProps(d, kCharPropsKind);
  for (uint32_t i = 1; i < kStyleLimit; ++i) {
    Props p = c;
    ASSERT_EQ(CreateStyle(d, QStringLiteral("s%1").arg(i), kStyleUserId, 0, kStyleNone, &p, nullptr), i);
  }
  EXPECT_TRUE(alerts.isEmpty());
  Props p = c;
  EXPECT_EQ(CreateStyle(d, QStringLiteral("one too many"), kStyleUserId, 0, kStyleNone, &p, nullptr), kQNNone);
  EXPECT_EQ(StyleCount(d), kStyleLimit);
  ASSERT_EQ(alerts.size(), 2);
  EXPECT_EQ(alerts[0], QStringLiteral("Can't create style."));
  EXPECT_EQ(alerts[1],
            QStringLiteral("I can't create the new style. You have exceeded the limit for the number of styles in a "
                           "document."));
  // A built-in asked for then fails too, and nothing is left behind.
  EXPECT_EQ(StyleIndexForStyleId(d, 13, true), kQNNone);
  EXPECT_EQ(StyleCount(d), kStyleLimit);
}

// cps 14, 19 and 23 fall in the three words: the first has no run of its own, the second is the
// 18–21 run with font 5, and the third gets Emph. The 5 at 18 in DescribeRuns matches the font
// given to that run.
TEST_F(QNStylesTest, RedefiningNormalKeepsEachRunsOwnDifferences) {
  qntest::DocSpec spec;
  spec.body = QStringLiteral("aaa bbb ccc\n");
  spec.charRuns = {{18, 21, [](CharProps& c) { c.font = 5; }}};
  QuintorDocPtr doc = BuildDoc(spec);
  QuintorDoc* d = doc.get();
  EXPECT_EQ(qntest::DescribeRuns(d), QStringLiteral("0:2 18:5 21:2"));
  const uint32_t emph = userCharStyle(d, QStringLiteral("Emph"), [](CharProps& c) { c.italic = 1; });
  ASSERT_NE(emph, kQNNone);
  // Copying the whole char record, style field included, makes the run carry Emph as its char
  // style.
  ASSERT_TRUE(qntest::SetCharProps(d, 22, 25, [&](CharProps& c) { c = PropsPtr(d, styleEntry(d, emph).props)->ch; }));
  // A para style based on Normal with its own indent.
  const uint32_t heading = userParaStyle(d, QStringLiteral("Heading"), 0, [](ParaProps& p) { p.leftIndent = 100; });

  // Normal is redefined with spaceAfter 50 in its paragraph record and font 3 in its char record.
  StyleEntry old = styleEntry(d, 0);
  StyleEntry updated = old;
  Props para = *PropsPtr(d, old.props);
  para.para.spaceAfter = 50;
  Props ch = *PropsPtr(d, old.charProps);
  ch.ch.font = 3;
  ASSERT_TRUE(UpdateStyle(d, 0, kParaPropsKind, &updated, &old, &para, &ch));

  Props p;
  FetchCharProps(d, 14, nullptr, &p);
  EXPECT_EQ(p.ch.font, 3);  // had Normal's font
  FetchCharProps(d, 19, nullptr, &p);
  EXPECT_EQ(p.ch.font, 5);  // kept its own font
  FetchCharProps(d, 23, nullptr, &p);
  EXPECT_EQ(p.ch.style, emph);  // kept its char style
  EXPECT_EQ(p.ch.italic, 1);
  FetchParaProps(d, nullptr, 15, nullptr, &p);
  EXPECT_EQ(p.para.spaceAfter, 50);

  // Styles based on Normal take the change and keep their differences.
  const Props& h = *PropsPtr(d, styleEntry(d, heading).props);
  EXPECT_EQ(h.para.spaceAfter, 50);
  EXPECT_EQ(h.para.leftIndent, 100);
  EXPECT_EQ(h.para.style, heading);
  EXPECT_EQ(PropsPtr(d, styleEntry(d, heading).charProps)->ch.font, 3);
  const Props& e = *PropsPtr(d, styleEntry(d, emph).props);
  EXPECT_EQ(e.ch.font, 3);
  EXPECT_EQ(e.ch.italic, 1);

  // Redefining with the same records changes nothing.
  const quint64 records = d->props->count();
  StyleEntry same = styleEntry(d, 0), sameOld = same;
  Props p2 = *PropsPtr(d, same.props), c2 = *PropsPtr(d, same.charProps);
  ASSERT_TRUE(UpdateStyle(d, 0, kParaPropsKind, &same, &sameOld, &p2, &c2));
  // No new property records were added, so identical records are reused rather than stored again.
  EXPECT_EQ(d->props->count(), records);
}

// The first paragraph gets rightIndent 4 before the style is applied, so that value is a
// difference of its own that ApplyParaStyle must keep. The paragraph at 19 lies outside the range
// and stays on style 0.
TEST_F(QNStylesTest, ApplyingParaStylesAndBuiltins) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("one\ntwo\n"));
  QuintorDoc* d = doc.get();
  const uint32_t heading = userParaStyle(d, QStringLiteral("Heading"), 0, [](ParaProps& p) { p.spaceBefore = 9; });
  ASSERT_TRUE(qntest::SetParaProps(d, 14, [](ParaProps& p) { p.rightIndent = 4; }));
  DocRange r{d, 14, 15};
  ASSERT_TRUE(ApplyParaStyle(&r, heading));
  Props p;
  FetchParaProps(d, nullptr, 14, nullptr, &p);
  EXPECT_EQ(p.para.style, heading);
  EXPECT_EQ(p.para.spaceBefore, 9);
  EXPECT_EQ(p.para.rightIndent, 4);  // its own difference stays
  FetchParaProps(d, nullptr, 19, nullptr, &p);
  EXPECT_EQ(p.para.style, 0);

  DocRange second{d, 18, 22};
  // Forcing an id makes that built-in on demand. list 3 had 2 * 914400, that is 4 * 457200, and
  // list 5 is expected at 6 * 457200.
  ASSERT_TRUE(ForceRangeToStyleId(&second, 25));  // "list 5"
  FetchParaProps(d, nullptr, 19, nullptr, &p);
  EXPECT_EQ(p.para.leftIndent, 6 * 457200);
}

// A and B are set to name each other as next by writing the entries directly. Copying a record
// that uses A must bring B as well, remap the record's style field to the destination index and
// relink both next fields there.
TEST_F(QNStylesTest, CopyingStylesFollowsNextStylesBothWays) {
  QuintorDocPtr src(NewQuintorDoc(kTemporaryDoc));
  QuintorDocPtr dst(NewQuintorDoc(kClipboardDoc));
  const uint32_t a = userParaStyle(src.get(), QStringLiteral("A"));
  const uint32_t b = userParaStyle(src.get(), QStringLiteral("B"));
  StyleEntry ea = styleEntry(src.get(), a), eb = styleEntry(src.get(), b);
  ea.next = b;
  eb.next = a;
  src->styles->replaceEntryAtIndex(a, &ea);
  src->styles->replaceEntryAtIndex(b, &eb);

  Props text = *PropsPtr(src.get(), ea.props);
  bool created = false;
  ASSERT_TRUE(CopyStyle(dst.get(), src.get(), &text, &created));
  EXPECT_TRUE(created);
  const uint32_t da = styleNamed(dst.get(), QStringLiteral("A"));
  const uint32_t db = styleNamed(dst.get(), QStringLiteral("B"));
  ASSERT_NE(da, kQNNone);
  ASSERT_NE(db, kQNNone);
  EXPECT_EQ(text.para.style, da);
  EXPECT_EQ(styleEntry(dst.get(), da).next, db);
  EXPECT_EQ(styleEntry(dst.get(), db).next, da);
  // Marks set on destination entries during the copy must all be cleared to kStyleNone afterwards.
  for (uint32_t i = 0; i < StyleCount(dst.get()); ++i) EXPECT_EQ(styleEntry(dst.get(), i).mark, kStyleNone);

  // A second copy finds the styles by name and creates nothing.
  const uint32_t count = StyleCount(dst.get());
  Props again = *PropsPtr(src.get(), eb.props);
  created = false;
  ASSERT_TRUE(CopyStyle(dst.get(), src.get(), &again, &created));
  EXPECT_FALSE(created);
  EXPECT_EQ(again.para.style, db);
  EXPECT_EQ(StyleCount(dst.get()), count);

  // A record whose style is of another kind can't be copied; no-style-mapping leaves it alone.
  Props wrong = defaultProps(src.get(), kCharPropsKind);
  wrong.ch.style = static_cast<uint16_t>(a);
  EXPECT_FALSE(CopyStyle(dst.get(), src.get(), &wrong, &created));
  // With noStyleMapping set, CopyStyle succeeds but leaves the source index a in the record
  // unchanged.
  dst->noStyleMapping = 1;
  Props kept = *PropsPtr(src.get(), ea.props);
  EXPECT_TRUE(CopyStyle(dst.get(), src.get(), &kept, &created));
  EXPECT_EQ(kept.para.style, a);
}

// Base chains that loop can come from a stored document; copying, importing and redefining
// must end.
TEST_F(QNStylesTest, LoopingBaseChainsEnd) {
  // A's base is B and B's base is A, written directly into the table. Copying, importing and
  // redefining must each still terminate.
  QuintorDocPtr src(NewQuintorDoc(kTemporaryDoc));
  const uint32_t a = userParaStyle(src.get(), QStringLiteral("A"), 0, [](ParaProps& p) { p.leftIndent = 1; });
  const uint32_t b = userParaStyle(src.get(), QStringLiteral("B"), 0, [](ParaProps& p) { p.leftIndent = 2; });
  StyleEntry ea = styleEntry(src.get(), a), eb = styleEntry(src.get(), b);
  ea.base = b;
  eb.base = a;
  src->styles->replaceEntryAtIndex(a, &ea);
  src->styles->replaceEntryAtIndex(b, &eb);

  QuintorDocPtr copyDst(NewQuintorDoc(kClipboardDoc));
  Props text = *PropsPtr(src.get(), ea.props);
  bool created = false;
  ASSERT_TRUE(CopyStyle(copyDst.get(), src.get(), &text, &created));
  EXPECT_NE(styleNamed(copyDst.get(), QStringLiteral("A")), kQNNone);
  EXPECT_NE(styleNamed(copyDst.get(), QStringLiteral("B")), kQNNone);

  QuintorDocPtr importDst(NewQuintorDoc(kHelpDoc));
  auto map = qntest::NewImportMap(src.get());
  // Importing A also brings in its base B. A keeps its own leftIndent of 1 rather than taking B's.
  const uint32_t ia = ImportStyle(importDst.get(), src.get(), a, map.get());
  ASSERT_NE(ia, kQNNone);
  EXPECT_NE(styleNamed(importDst.get(), QStringLiteral("B")), kQNNone);
  EXPECT_EQ(PropsPtr(importDst.get(), styleEntry(importDst.get(), ia).props)->para.leftIndent, 1);

  // Redefining A passes the change to B, which passes it back to A: once round is enough.
  StyleEntry old = styleEntry(src.get(), a), updated = old;
  Props p = *PropsPtr(src.get(), old.props), c = *PropsPtr(src.get(), old.charProps);
  p.para.spaceAfter = 33;
  ASSERT_TRUE(UpdateStyle(src.get(), a, kParaPropsKind, &updated, &old, &p, &c));
  EXPECT_EQ(PropsPtr(src.get(), styleEntry(src.get(), b).props)->para.spaceAfter, 33);
  // B takes A's new spaceAfter but keeps its own leftIndent of 2, so it is still rebased rather
  // than overwritten.
  EXPECT_EQ(PropsPtr(src.get(), styleEntry(src.get(), b).props)->para.leftIndent, 2);
}

// The destination holds char styles named Heading, Heading1 and Heading9. An imported paragraph
// style of a clashing name gets a digit appended, trying further numbers while the name is taken.
TEST_F(QNStylesTest, ImportingRenamesOnAClashOfKinds) {
  QuintorDocPtr src(NewQuintorDoc(kTemporaryDoc));
  QuintorDocPtr dst(NewQuintorDoc(kHelpDoc));
  const uint32_t heading = userParaStyle(src.get(), QStringLiteral("Heading"), 0, [](ParaProps& p) { p.keep = 1; });
  const uint32_t heading9 = userParaStyle(src.get(), QStringLiteral("Heading9"));
  const uint32_t same = userParaStyle(src.get(), QStringLiteral("Body"), 0, [](ParaProps& p) { p.spaceAfter = 8; });
  userCharStyle(dst.get(), QStringLiteral("Heading"));
  userCharStyle(dst.get(), QStringLiteral("Heading1"));
  userCharStyle(dst.get(), QStringLiteral("Heading9"));
  const uint32_t dstBody = userParaStyle(dst.get(), QStringLiteral("Body"));

  auto map = qntest::NewImportMap(src.get());
  const uint32_t h = ImportStyle(dst.get(), src.get(), heading, map.get());
  QString name;
  StyleEntry e = styleEntry(dst.get(), h, &name);
  // Heading clashes and Heading1 is also taken, so the import settles on Heading2.
  EXPECT_EQ(name, QStringLiteral("Heading2"));  // Heading and Heading1 are char styles there
  EXPECT_EQ(e.kind, kParaPropsKind);
  // The imported style's next points at itself, at its destination index.
  EXPECT_EQ(e.next, h);
  EXPECT_EQ(PropsPtr(dst.get(), e.props)->para.keep, 1);
  EXPECT_EQ(ImportStyle(dst.get(), src.get(), heading, map.get()), h);  // the map remembers

  styleEntry(dst.get(), ImportStyle(dst.get(), src.get(), heading9, map.get()), &name);
  // Heading9 clashes, so 1 is appended to give Heading91.
  EXPECT_EQ(name, QStringLiteral("Heading91"));

  // A style of the same name and kind is redefined in place.
  EXPECT_EQ(ImportStyle(dst.get(), src.get(), same, map.get()), dstBody);
  EXPECT_EQ(PropsPtr(dst.get(), styleEntry(dst.get(), dstBody).props)->para.spaceAfter, 8);
}

// Two tables use style Grid with column 0 at 1000. Table t1 adds 2222 in column 1. Table t2
// auto-fits and has 3333 in column 1. Grid is then redefined with both widths 0 and cellLeft 99.
TEST_F(QNStylesTest, RedefiningATableStyleReconcilesColumnWidths) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("{table{row a\n|b\n}}{table{row c\n|d\n}}x\n"));
  QuintorDoc* d = doc.get();
  Props t = defaultProps(d, kTablePropsKind);
  t.table.columns = 2;
  t.table.columnWidths[0] = 1000;
  const uint32_t style = CreateStyle(d, QStringLiteral("Grid"), kStyleUserId, 0, kStyleNone, &t, nullptr);
  ASSERT_NE(style, kQNNone);
  // First table: does not auto-fit, own width in column 1 only. Second: auto-fits.
  auto setTable = [&](uint32_t cp, const std::function<void(TableProps&)>& edit) {
    Props own = *PropsPtr(d, styleEntry(d, style).props);
    edit(own.table);
    ASSERT_TRUE(qntest::SetKnotProps(d, cp, own));
  };
  const uint32_t t1 = 14, t2 = 23;
  setTable(t1, [](TableProps& p) { p.columnWidths[1] = 2222; });
  setTable(t2, [](TableProps& p) {
    p.autoFit = 1;
    p.columnWidths[1] = 3333;
  });

  StyleEntry old = styleEntry(d, style), updated = old;
  Props redefined = *PropsPtr(d, old.props);
  redefined.table.columnWidths[0] = 0;
  redefined.table.columnWidths[1] = 0;
  redefined.table.cellLeft = 99;
  Props none = MakeProps(kBasePropsKind);
  ASSERT_TRUE(UpdateStyle(d, style, kTablePropsKind, &updated, &old, &redefined, &none));

  // Reads the table knot that holds cp; the actual start cp that indexOfCp reports is ignored.
  auto tableProps = [&](uint32_t cp) {
    qint32 actual;
    Knot knot;
    d->knots->getEntry(&knot, d->knots->indexOfCp(static_cast<qint32>(cp), &actual));
    return *PropsPtr(d, knot.props);
  };
  const Props a = tableProps(t1);
  EXPECT_EQ(a.table.cellLeft, 99);
  // Table t1 does not auto-fit, so where the redefined style has 0 it keeps its former width, 1000
  // from the old style and 2222 of its own.
  EXPECT_EQ(a.table.columnWidths[0], 1000);  // where the result has 0 the table's former width stays
  EXPECT_EQ(a.table.columnWidths[1], 2222);
  const Props b = tableProps(t2);
  EXPECT_EQ(b.table.cellLeft, 99);
  EXPECT_EQ(b.table.autoFit, 1);
  EXPECT_EQ(b.table.columnWidths[0], 0);  // as the differences give
  // Table t2 auto-fits, so column 0 takes the style's new 0, while its own 3333 in column 1
  // survives as a difference.
  EXPECT_EQ(b.table.columnWidths[1], 3333);
}
