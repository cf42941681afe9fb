#include "QNEngineFixture.h"
#include "QNNotifications.h"
#include "QNTestDocs.h"

#include "QNBookmarks.h"
#include "QNEdit.h"
#include "QNEngine.h"
#include "QNFind.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QNReader.h"
#include "QNStyles.h"
#include "QNVariables.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"
#include "NotificationCenter.h"

#include <QObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

using qntest::kBodyStart;

namespace {

constexpr uint32_t B = kBodyStart;

int g_beeps = 0;
void CountBeep() { ++g_beeps; }

class QNFindTest : public qntest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_findType = kFindText;
    g_findString.clear();
    g_findOptions = 0;
    g_knotIndex = 1;
    g_beeps = 0;
    g_findBeepHook = CountBeep;
  }
  void TearDown() override {
    g_findBeepHook = nullptr;
    g_findOptions = 0;
    g_findString.clear();
    g_findType = kFindNothing;
    EngineTest::TearDown();
  }
};

// The hit as body-relative (first, lim), or (-1, -1) for none.
std::pair<int, int> Scan(QuintorDoc* doc, const QString& pattern, uint32_t options, bool forward, uint32_t first,
                         uint32_t lim) {
  DocRange hit;
  if (!ScanTextInRange(doc, pattern, options, forward, DocRange{doc, first, lim}, &hit)) return {-1, -1};
  return {static_cast<int>(hit.cpFirst) - static_cast<int>(B), static_cast<int>(hit.cpLim) - static_cast<int>(B)};
}

void Select(QuintorDoc* doc, uint32_t start, uint32_t end) { SelectCpsCore(doc, start, end, false, false); }

std::pair<int, int> Selection(QuintorDoc* doc) {
  Pane* pane = CurrentPane(doc);
  return {static_cast<int>(pane->selStart) - static_cast<int>(B), static_cast<int>(pane->selEnd) - static_cast<int>(B)};
}

}  // namespace

TEST_F(QNFindTest, TranslateCodesTable) {
  struct Case {
    QString in;
    bool knotCodes;
    QString out;
  } cases[] = {
      {QStringLiteral("^^t"), true, QStringLiteral("^t")},  // the caret made from ^^ is not read again
      {QStringLiteral("a^pb"), false, QStringLiteral("a\nb")},
      {QStringLiteral("^t^m^n^l^-"), false, QStringLiteral("\t\v\f\u2028\u00AD")},
      {QStringLiteral("^g"), true, QString(QChar(0x0001))},
      {QStringLiteral("^c"), true, QString(QChar(0x0002))},
      {QStringLiteral("^d"), true, QString(QChar(0x0003))},
      {QStringLiteral("^>"), true, QString(QChar(0x0004))},
      {QStringLiteral("^g"), false, QString()},                   // not knot mode: the pair goes
      {QStringLiteral("a^g"), true, QStringLiteral("a")},         // three units: not knot mode
      {QStringLiteral("^g^gx"), true, QStringLiteral("x")},       // deleted pairs, looked at again
      {QStringLiteral("^T^x^"), false, QStringLiteral("^T^x^")},  // upper case and others stay
      {QStringLiteral("^"), true, QStringLiteral("^")},
      {QStringLiteral("^^^"), false, QStringLiteral("^^")},
      {QStringLiteral("^^^^p"), false, QStringLiteral("^^p")},
      {QString(QChar(0xD800)) + QStringLiteral("^t"), false, QString(QChar(0xD800)) + QStringLiteral("\t")},
      {QStringLiteral("^") + QChar(0xDC00), false, QStringLiteral("^") + QChar(0xDC00)},
      {QString(), true, QString()},
  };
  for (const Case& c : cases) {
    QString s = c.in;
    TranslateCodes(&s, c.knotCodes);
    EXPECT_EQ(s, c.out) << c.in.toStdString();
  }
  // A long string of codes: every pair becomes one unit.
  QString many = QStringLiteral("^t").repeated(5000);
  TranslateCodes(&many, true);
  EXPECT_EQ(many, QString(5000, QLatin1Char('\t')));
  TranslateCodes(nullptr, true);
}

TEST_F(QNFindTest, TextScansBothWaysWithEveryOption) {
  // Body: "The cat scattered cats. CAT!" at body offsets 0...
  //        0123456789012345678901234567
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("The cat scattered cats. CAT!\n"));
  ASSERT_TRUE(doc);
  const uint32_t end = B + 28;
  struct Case {
    const char* pattern;
    uint32_t options;
    bool forward;
    uint32_t first, lim;  // body-relative scan range
    std::pair<int, int> hit;
  } cases[] = {
      {"cat", 0, true, 0, 28, {4, 7}},
      {"cat", 0, true, 5, 28, {9, 12}},                // inside "scattered"
      {"cat", kFindWholeWord, true, 5, 28, {-1, -1}},  // "scattered" and "cats" are no whole words
      {"cat", kFindWholeWord | kFindIgnoreCase, true, 5, 28, {24, 27}},
      {"CAT", kFindIgnoreCase, true, 0, 28, {4, 7}},  // the pattern is lower-cased
      {"CAT", 0, true, 0, 28, {24, 27}},
      {"cat", 0, false, 0, 28, {18, 21}},  // the last one before the end
      {"cat", kFindIgnoreCase, false, 0, 28, {24, 27}},
      {"cat", kFindWholeWord, false, 0, 28, {4, 7}},
      {"cat", kFindWholeWord, false, 0, 4, {-1, -1}},
      {"s", 0, false, 0, 28, {21, 22}},
      {"The", kFindWholeWord, true, 0, 28, {0, 3}},  // at the range's start
      {"CAT", kFindWholeWord, false, 0, 28, {24, 27}},
      {"CAT!", kFindWholeWord, false, 0, 28, {-1, -1}},  // a word and a mark are not one word
      {"dog", kFindIgnoreCase, true, 0, 28, {-1, -1}},
      {"", 0, true, 0, 28, {-1, -1}},
      {"cats. CAT!x", 0, true, 0, 28, {-1, -1}},  // longer than what is left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " options " << c.options << (c.forward ? " forward" : " back"));
    EXPECT_EQ(Scan(doc.get(), QString::fromLatin1(c.pattern), c.options, c.forward, B + c.first, B + c.lim), c.hit);
  }
  (void)end;
}

TEST_F(QNFindTest, BackwardScanFindsMatchesThatOverlapAFailedOne) {
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("xabbb\n"));
  ASSERT_TRUE(doc);
  // From the end: "abb" fails against "bbb" and must still find "abb" one unit lower.
  EXPECT_EQ(Scan(doc.get(), QStringLiteral("abb"), 0, false, B, B + 5), (std::pair<int, int>{1, 4}));
  EXPECT_EQ(Scan(doc.get(), QStringLiteral("bb"), 0, false, B, B + 5), (std::pair<int, int>{3, 5}));
  EXPECT_EQ(Scan(doc.get(), QStringLiteral("bb"), 0, true, B, B + 5), (std::pair<int, int>{2, 4}));
}

TEST_F(QNFindTest, LinksAreSearchedByTheirTextAndVariablesAsAWhole) {
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("see {link http://hidden.example|shown name} here {var} end\n"));
  ASSERT_TRUE(doc);
  const uint32_t var = B + 44;
  ASSERT_EQ(DocumentUnitAt(doc.get(), var), 0);
  ASSERT_TRUE(qntest::SetKinkValues(doc.get(), var, kVarDate, 0, 0));
  doc->date = 20240315;
  KnotInfo info;
  FetchKnot(doc.get(), var, &info, kKnotVariable);
  ASSERT_NE(info.index, kQNNone);
  char16_t buffer[257];
  GetVariableUstring(&info, nullptr, buffer);
  const QString shown = QString::fromUtf16(buffer + 1, buffer[0]);
  ASSERT_GE(shown.size(), 3);
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward);
    const uint32_t lim = doc->cpEndMain;
    EXPECT_EQ(Scan(doc.get(), QStringLiteral("hidden"), 0, forward, B, lim), (std::pair<int, int>{-1, -1}));
    EXPECT_EQ(Scan(doc.get(), QStringLiteral("http"), 0, forward, B, lim), (std::pair<int, int>{-1, -1}));
    const auto name = Scan(doc.get(), QStringLiteral("shown"), 0, forward, B, lim);
    EXPECT_EQ(QStringView(QStringLiteral("see {link http://hidden.example|shown name}")).size() > 0, true);
    EXPECT_EQ(qntest::DescribeText(doc.get(), B + name.first, B + name.second), QStringLiteral("shown"));
    // A hit in a variable's text is the whole variable.
    EXPECT_EQ(Scan(doc.get(), shown.mid(1, 2), 0, forward, B, lim), (std::pair<int, int>{44, 45}));
  }
}

TEST_F(QNFindTest, HostilePatternsAreCutAndNeverRunPastTheText) {
  QuintorDocPtr doc = qntest::BuildDoc(QString(300, QLatin1Char('a')) + QStringLiteral("\n"));
  ASSERT_TRUE(doc);
  // 10,000 units: the scan holds the first 255.
  TextScan scan;
  SetupTextScan(doc.get(), QString(10000, QLatin1Char('A')), kFindIgnoreCase, &scan);
  EXPECT_EQ(scan.patternLength, 255u);
  EXPECT_EQ(Scan(doc.get(), QString(10000, QLatin1Char('a')), 0, true, B, B + 300), (std::pair<int, int>{0, 255}));
  EXPECT_EQ(Scan(doc.get(), QString(10000, QLatin1Char('a')), 0, false, B, B + 300), (std::pair<int, int>{45, 300}));
  // A cut never splits a surrogate pair.
  SetupTextScan(doc.get(), QString(254, QLatin1Char('a')) + QStringLiteral("\U0001F600"), 0, &scan);
  EXPECT_EQ(scan.patternLength, 254u);
  // Lone surrogates and a lone caret are units like any other.
  QuintorDocPtr odd = qntest::BuildDoc(QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y^z\n"));
  ASSERT_TRUE(odd);
  EXPECT_EQ(Scan(odd.get(), QString(QChar(0xD800)), 0, true, B, B + 5), (std::pair<int, int>{1, 2}));
  // A lone surrogate between letters is a word of its own to the word scanners.
  EXPECT_EQ(Scan(odd.get(), QString(QChar(0xD800)), kFindWholeWord, false, B, B + 5), (std::pair<int, int>{1, 2}));
  EXPECT_EQ(Scan(odd.get(), QStringLiteral("^"), kFindIgnoreCase, false, B, B + 5), (std::pair<int, int>{3, 4}));
}

TEST_F(QNFindTest, FindTextStartsAtTheSelectionAndWraps) {
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("one two one two\n"));
  ASSERT_TRUE(doc);
  g_findString = QStringLiteral("one");
  Select(doc.get(), B + 1, B + 2);
  ASSERT_TRUE(FindText(doc.get(), true, false));
  EXPECT_EQ(Selection(doc.get()), (std::pair<int, int>{8, 11}));
  EXPECT_FALSE(FindText(doc.get(), true, false));  // nothing after, no wrap
  g_findOptions = kFindWrap;
  ASSERT_TRUE(FindText(doc.get(), true, false));
  EXPECT_EQ(Selection(doc.get()), (std::pair<int, int>{0, 3}));
  ASSERT_TRUE(FindText(doc.get(), true, true));  // from the start
  EXPECT_EQ(Selection(doc.get()), (std::pair<int, int>{0, 3}));
  // Backward from the selection start, then around from the end.
  g_findOptions = 0;
  EXPECT_FALSE(FindText(doc.get(), false, false));
  g_findOptions = kFindWrap;
  ASSERT_TRUE(FindText(doc.get(), false, false));
  EXPECT_EQ(Selection(doc.get()), (std::pair<int, int>{8, 11}));
  // A one-unit object code is no text.
  g_findString = QString(QChar(kFindPictureCode));
  EXPECT_FALSE(FindText(doc.get(), true, true));
}

TEST_F(QNFindTest, HitsInTheHelpDocumentArePostedToItsWindow) {
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("alpha beta\n"), kHelpDoc);
  ASSERT_TRUE(doc);
  QObject window;
  doc->window = &window;
  QVariantList got;
  const void* sender = nullptr;
  const auto token =
      NotificationCenter::defaultCenter().addObserver(QNNotification::kHelpFound, nullptr, [&](const Notification& n) {
        sender = n.object;
        got = n.userInfo.value(QStringLiteral("range")).toList();
      });
  g_findString = QStringLiteral("beta");
  EXPECT_TRUE(PerformFindCore(doc.get(), true, true));
  NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(sender, &window);
  ASSERT_EQ(got.size(), 2);
  EXPECT_EQ(got[0].toUInt(), B + 6);
  EXPECT_EQ(got[1].toUInt(), 4u);
  // Forward, a help document finds text only; a failure is silent unless the settings ask.
  g_findType = kFindPicture;
  EXPECT_FALSE(PerformFindCore(doc.get(), true, true));
  EXPECT_EQ(g_beeps, 0);
  g_quintorConfig.beepOnFailedSearch = 1;
  EXPECT_FALSE(PerformFindCore(doc.get(), true, true));
  g_quintorConfig.beepOnFailedSearch = 0;
  EXPECT_EQ(g_beeps, 1);
  doc->window = nullptr;
}

TEST_F(QNFindTest, ObjectFindersSelectThePreviousObject) {
  // a{pic}b{divider}c{checkbox}d{link http://x|y}e
  // 0 1    2 3        4 5         6 7 ...
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("a{pic}b{divider}c{checkbox}d{link http://x|y}e\n"));
  ASSERT_TRUE(doc);
  const uint32_t end = doc->cpEndMain - 1;
  struct Case {
    bool (*finder)(QuintorDoc*, bool, bool, const uint8_t*, bool);
    std::pair<int, int> hit;
  } cases[] = {
      {FindPicture, {1, 2}},
      {FindDivider, {3, 4}},
      {FindCheckbox, {5, 6}},
      {FindLink, {7, 7 + 12}},
  };
  for (const Case& c : cases) {
    Select(doc.get(), end, end);
    ASSERT_TRUE(c.finder(doc.get(), false, false, nullptr, false));
    EXPECT_EQ(Selection(doc.get()), c.hit);
    // Nothing before the object: found only with wrap, from the end.
    Select(doc.get(), B, B);
    g_findOptions = 0;
    EXPECT_FALSE(c.finder(doc.get(), false, false, nullptr, false));
    g_findOptions = kFindWrap;
    EXPECT_TRUE(c.finder(doc.get(), false, false, nullptr, false));
    EXPECT_EQ(Selection(doc.get()), c.hit);
    g_findOptions = 0;
    // A set stop byte ends the search.
    const uint8_t stop = 1;
    Select(doc.get(), end, end);
    EXPECT_FALSE(c.finder(doc.get(), false, false, &stop, false));
  }
}

TEST_F(QNFindTest, PreviousCheckboxSelectsAListParagraphWithACheckboxMarker) {
  Props list = MakeProps(kListPropsKind);
  list.list.markers[0] = ListMarker{2, 0, 0, 0};  // check box
  qntest::DocSpec spec;
  spec.body = QStringLiteral("x{checkbox}\n{list one\ntwo\n}after\n");
  spec.knotProps.push_back({B + 3, list});
  QuintorDocPtr doc = qntest::BuildDoc(spec);
  ASSERT_TRUE(doc);
  DocRange two{doc.get(), B + 8, B + 9};
  ASSERT_TRUE(ForceRangeToStyleId(&two, kStyleIdList1));
  Select(doc.get(), B + 14, B + 14);  // in "after"
  ASSERT_TRUE(FindCheckbox(doc.get(), false, false, nullptr, false));
  EXPECT_EQ(Selection(doc.get()), (std::pair<int, int>{8, 12}));  // the whole paragraph "two\n"
  ASSERT_TRUE(FindCheckbox(doc.get(), false, false, nullptr, false));
  EXPECT_EQ(Selection(doc.get()), (std::pair<int, int>{1, 2}));  // then the check-box knot
}

TEST_F(QNFindTest, BrokenLinksAreVariablesNamingNoBookmark) {
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("a{var}b{var}c\n"));
  ASSERT_TRUE(doc);
  ASSERT_TRUE(qntest::SetKinkValues(doc.get(), B + 1, kVarDate, 0, 0));           // a date: never broken
  ASSERT_TRUE(qntest::SetKinkValues(doc.get(), B + 3, kVarBookRef, kQNNone, 0));  // names no bookmark
  Select(doc.get(), B, B);
  EXPECT_TRUE(FindBrokenLink(doc.get(), true, false));
  EXPECT_EQ(g_findType, static_cast<uint32_t>(kFindBrokenLink));
  EXPECT_EQ(Selection(doc.get()), (std::pair<int, int>{3, 4}));
  EXPECT_FALSE(FindBrokenLink(doc.get(), true, false));  // nothing after it
  EXPECT_EQ(g_beeps, 1);
  EXPECT_FALSE(FindBrokenLink(doc.get(), false, false));  // backward from the found one: nothing before
  Select(doc.get(), B + 5, B + 5);
  EXPECT_TRUE(FindBrokenLink(doc.get(), false, false));
  EXPECT_EQ(Selection(doc.get()), (std::pair<int, int>{3, 4}));
  g_findOptions = kFindWrap;
  Select(doc.get(), B + 5, B + 5);
  EXPECT_TRUE(FindBrokenLink(doc.get(), true, false));
  EXPECT_EQ(Selection(doc.get()), (std::pair<int, int>{3, 4}));
  ASSERT_TRUE(qntest::SetKinkValues(doc.get(), B + 3, kVarDate, 0, 0));
  EXPECT_FALSE(FindBrokenLink(doc.get(), false, false));  // every entry tested once, none broken
}

TEST_F(QNFindTest, PropertyRunsMatchTheFindProps) {
  qntest::DocSpec spec;
  spec.body = QStringLiteral("plain bold plain bold\n");
  for (uint32_t at : {6u, 17u}) spec.charRuns.push_back({B + at, B + at + 4, [](CharProps& c) { c.bold = 1; }});
  QuintorDocPtr doc = qntest::BuildDoc(spec);
  ASSERT_TRUE(doc);
  Props bold;
  FetchCharProps(doc.get(), B + 7, nullptr, &bold);
  g_findType = kFindCharProps;
  g_findProps = bold;
  Select(doc.get(), B, B);
  ASSERT_TRUE(FindProperties(doc.get(), false, nullptr, false));
  EXPECT_EQ(Selection(doc.get()), (std::pair<int, int>{6, 10}));
  ASSERT_TRUE(FindProperties(doc.get(), false, nullptr, false));
  EXPECT_EQ(Selection(doc.get()), (std::pair<int, int>{17, 21}));
  EXPECT_FALSE(FindProperties(doc.get(), false, nullptr, false));
  g_findOptions = kFindWrap;
  ASSERT_TRUE(FindProperties(doc.get(), false, nullptr, false));
  EXPECT_EQ(Selection(doc.get()), (std::pair<int, int>{6, 10}));
  g_findProps = MakeProps(kCharPropsKind);
}

TEST_F(QNFindTest, TheHelpDocumentIsSearchedWholeBothWays) {
  QuintorDocPtr doc(NewQuintorDoc(kHelpDoc));
  QString failure;
  ASSERT_TRUE(ReadQuintorDocument(QStringLiteral(ZV_SOURCE_DIR "/resources/Help.ZVwrite"), doc.get(), &failure))
      << failure.toStdString();
  // A word of the last topic is found from the start of the document, forward and backward.
  const uint32_t last = ChapterCount(doc.get()) - 1;
  DocRange topic{doc.get(), KnotLimitCp(doc.get(), ChapterCp(doc.get(), last)), doc->cpEndMain};
  // The pane shows the last topic while its words are read, then the first one again: the
  // search still reaches the last topic.
  CurrentPane(doc.get())->chapterIndex = last;
  const QString plain = ExtractPlainText(&topic, 0);
  CurrentPane(doc.get())->chapterIndex = 0;
  const QString word = QRegularExpression(QStringLiteral("\\b[A-Za-z]{6,}\\b")).match(plain).captured(0);
  ASSERT_FALSE(word.isEmpty());
  QObject window;
  doc->window = &window;
  std::vector<std::pair<uint32_t, uint32_t>> hits;
  const auto token =
      NotificationCenter::defaultCenter().addObserver(QNNotification::kHelpFound, &window, [&](const Notification& n) {
        const QVariantList r = n.userInfo.value(QStringLiteral("range")).toList();
        hits.emplace_back(r.value(0).toUInt(), r.value(1).toUInt());
      });
  g_findString = word.toUpper();
  g_findOptions = kFindIgnoreCase | kFindWholeWord;
  SelectCpsCore(doc.get(), 0, 0, false, false);
  EXPECT_TRUE(FindText(doc.get(), true, true));
  // Backward from the first topic's end: around from the end of the document.
  SelectCpsCore(doc.get(), doc->cpEndMain, doc->cpEndMain, false, false);
  g_findOptions |= kFindWrap;
  EXPECT_TRUE(FindText(doc.get(), false, false));
  NotificationCenter::defaultCenter().removeObserver(token);
  doc->window = nullptr;
  ASSERT_EQ(hits.size(), 2u);
  for (const auto& [first, length] : hits)
    EXPECT_EQ(RawTextString(doc.get(), first, first + length).toUpper(), word.toUpper());
  EXPECT_GE(hits[1].first, topic.cpFirst);  // the last one, in the last topic
}

TEST_F(QNFindTest, InvalidatingFindResultsEmptiesTheHitList) {
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("one two one\n"));
  ASSERT_TRUE(doc);
  KXArrayCP* hits = doc->findHits.get();
  for (uint32_t cp : {B, B + 8}) {
    const uint32_t length = 3;
    ASSERT_TRUE(hits->insertEntry(&length, hits->count(), static_cast<qint32>(cp)));
  }
  ASSERT_EQ(hits->count(), 2u);
  InvalidateFindResults(doc.get());
  EXPECT_EQ(hits->count(), 0u);
  EXPECT_EQ(static_cast<uint32_t>(hits->maxCp()), doc->cpMac);
  EXPECT_EQ(qntest::CheckIntegrity(doc.get()), QString());
  InvalidateFindResults(doc.get());  // an empty list stays empty
  InvalidateFindResults(nullptr);
}

// References to a bookmark: variables of every kind but the picture number whose GUID names the
// bookmark the knot index gives; only forward, never in a help document, never with "any".
TEST_F(QNFindTest, BookmarkReferencesAreFoundForward) {
  // Bookmarks at 0 and 8; "a" 16, variables at 17, 19, 21 and 23.
  QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("{bookmark g1|One}{bookmark g2|Two}a{var}b{var}c{var}d{var}\n"));
  ASSERT_TRUE(doc);
  IdentifyBookmarks(doc.get());
  ASSERT_EQ(BookmarkIndexForGuidIndex(doc.get(), 0), 0u);
  ASSERT_EQ(BookmarkIndexForGuidIndex(doc.get(), 1), 1u);
  ASSERT_TRUE(qntest::SetKinkValues(doc.get(), B + 17, kVarBookRef, 1, 0));        // the other bookmark
  ASSERT_TRUE(qntest::SetKinkValues(doc.get(), B + 19, kVarBookRef, 0, 0));        // a reference
  ASSERT_TRUE(qntest::SetKinkValues(doc.get(), B + 21, kVarPictureNumber, 0, 0));  // not a reference
  ASSERT_TRUE(qntest::SetKinkValues(doc.get(), B + 23, kVarLink, 0, 0));           // a reference
  g_findType = kFindBookmarkRefs;
  g_knotIndex = 0;
  Select(doc.get(), B, B);
  struct Step {
    const char* what;
    bool fromStart, forward;
    uint32_t options;
    std::pair<int, int> selection;  // after the step; a failed step leaves it
    bool found;
  };
  const Step steps[] = {
      {"from the start", true, true, 0, {19, 20}, true},
      {"the next one", false, true, 0, {23, 24}, true},
      {"none after the last", false, true, 0, {23, 24}, false},
      {"around with wrap", false, true, kFindWrap, {19, 20}, true},
      {"never backward", false, false, kFindWrap, {19, 20}, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    g_findOptions = s.options;
    EXPECT_EQ(PerformFindCore(doc.get(), s.fromStart, s.forward), s.found);
    EXPECT_EQ(Selection(doc.get()), s.selection);
  }
  g_findOptions = 0;
  g_knotIndex = 1;  // "any": no bookmark is named
  EXPECT_FALSE(PerformFindCore(doc.get(), true, true));
  g_knotIndex = 0;
  doc->kind = kHelpDoc;  // a help document finds text only
  EXPECT_FALSE(PerformFindCore(doc.get(), true, true));
}

// A pending find that names knots is forgotten when bookmarks go: an edit that deletes a bookmark
// clears a search for bookmark references or for a picture by its index; others stay.
TEST_F(QNFindTest, DeletingABookmarkForgetsAFindOfKnots) {
  struct Case {
    const char* what;
    uint32_t type;
    uint8_t knotIndex;
    bool deleteBookmark;
    uint32_t typeAfter;
  };
  const Case cases[] = {
      {"bookmark references", kFindBookmarkRefs, 0, true, kFindNothing},
      {"a picture by its index", kFindPicture, 0, true, kFindNothing},
      {"any picture", kFindPicture, 1, true, kFindPicture},
      {"text", kFindText, 0, true, kFindText},
      {"bookmark references, no bookmark deleted", kFindBookmarkRefs, 0, false, kFindBookmarkRefs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuintorDocPtr doc = qntest::BuildDoc(QStringLiteral("x{bookmark g1|One}yz\n"));
    IdentifyBookmarks(doc.get());
    g_findType = c.type;
    g_knotIndex = c.knotIndex;
    DocRange cut = c.deleteBookmark ? DocRange{doc.get(), B, B + 9} : DocRange{doc.get(), B + 9, B + 10};
    ASSERT_TRUE(ReplaceRangeCore(&cut, nullptr, nullptr, 0, false));
    EXPECT_EQ(doc->bookmarkList->count(), c.deleteBookmark ? 0u : 1u);
    EXPECT_EQ(g_findType, c.typeAfter);
    EXPECT_EQ(g_knotIndex, c.deleteBookmark ? 1 : c.knotIndex);
  }
}
