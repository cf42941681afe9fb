/*
 * Checks the text that VariableString gives for time, date and bookmark variables, and the counted
 * buffer that GetVariableUstring fills. The Time and Date helpers store the value in the
 * document's time or date field before each call, because the string is read from the document
 * rather than passed in. The bookmark cases run IdentifyBookmarks first so the GUID list exists.
 * They then delete one bookmark to show that its GUID entry stays but no longer gives a name.
 */
#include "QNEngineFixture.h"
#include "QNTestDocs.h"

#include "QNBookmarks.h"
#include "QNEdit.h"
#include "QNEngine.h"
#include "QNKnot.h"
#include "QNVariables.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"
#include "KXArrayString.h"

#include <gtest/gtest.h>

using qntest::BuildDoc;
using qntest::kBodyStart;

namespace {

class VariablesTest : public qntest::EngineTest {};

constexpr uint32_t B = kBodyStart;

// t is seconds since midnight: 43200 reads as noon.
QString Time(QuintorDoc* doc, uint32_t t, uint32_t format) {
  doc->time = t;
  return VariableString(doc, nullptr, B, kVarTime, format, kQNNone);
}

// date is packed as yyyymmdd, so 20171225 is December 25, 2017.
QString Date(QuintorDoc* doc, int32_t date, uint32_t format) {
  doc->date = date;
  return VariableString(doc, nullptr, B, kVarDate, format, kQNNone);
}

}  // namespace

TEST_F(VariablesTest, Times) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("\n"));
  // 13:05:09 is 13*3600 + 5*60 + 9 = 47109 s. Formats 0 and 1 use the 12-hour clock without am/pm,
  // 2 and 3 add it, 4 and 5 use the 24-hour clock, 6 gives digits only, and 7 and 8 match format
  // 0.
  const uint32_t t = 13 * 3600 + 5 * 60 + 9;
  const char* want[] = {"1:05", "1:05:09", "1:05 pm", "1:05:09 pm", "13:05", "13:05:09", "130509", "1:05", "1:05"};
  for (uint32_t f = 0; f < 9; ++f) EXPECT_EQ(Time(doc.get(), t, f), QString::fromUtf8(want[f])) << f;
  // Midnight reads as 12 on the 12-hour clock; 3599 s is still in the 12 o'clock hour.
  EXPECT_EQ(Time(doc.get(), 0, 3), QStringLiteral("12:00:00 am"));
  EXPECT_EQ(Time(doc.get(), 43200, 2), QStringLiteral("12:00 pm"));
  EXPECT_EQ(Time(doc.get(), 3599, 0), QStringLiteral("12:59"));
}

TEST_F(VariablesTest, Dates) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("\n"));
  // Format 2 follows the system's day-first setting, while format 5 is day first on every system.
  const QString numeric = SystemPutsDayFirst() ? QStringLiteral("25/12/2017") : QStringLiteral("12/25/2017");
  const QString want[] = {
      QStringLiteral("December 25, 2017"), QStringLiteral("Dec 25, 2017"), numeric,
      QStringLiteral("2017 December 25"),  QStringLiteral("2017 Dec 25"),  QStringLiteral("25/12/2017"),
      QStringLiteral("2017/12/25"),        QStringLiteral("20171225"),     QStringLiteral("2017 Dec 25")};
  for (uint32_t f = 0; f < 9; ++f) EXPECT_EQ(Date(doc.get(), 20171225, f), want[f]) << f;
  // 0 and 9999 are not valid yyyymmdd dates, so they read as <Unknown>.
  EXPECT_EQ(Date(doc.get(), 0, 2), QStringLiteral("<Unknown>"));
  EXPECT_EQ(Date(doc.get(), 9999, 2), QStringLiteral("<Unknown>"));
  EXPECT_EQ(Date(doc.get(), 20171325, 0), QStringLiteral(" 25, 2017"));  // no month 13
  // Variable kind 9 has no text and reads as "?".
  EXPECT_EQ(VariableString(doc.get(), nullptr, B, 9, 0, kQNNone), QStringLiteral("?"));
}

TEST_F(VariablesTest, BookmarkNames) {
  QuintorDocPtr doc = BuildDoc(QStringLiteral("{bookmark g1|Intro}{bookmark g2|}x\n"));
  IdentifyBookmarks(doc.get());
  // The bookmark with an empty name still gets a GUID entry.
  ASSERT_EQ(doc->bookmarkGuids->count(), 2u);
  EXPECT_EQ(VariableString(doc.get(), nullptr, B, kVarBookRef, 0, 0), QStringLiteral("Intro"));
  EXPECT_EQ(VariableString(doc.get(), nullptr, B, kVarLink, 0, 1), QStringLiteral("???"));  // empty name
  EXPECT_EQ(VariableString(doc.get(), nullptr, B, kVarBookRef, 0, kQNNone), QStringLiteral("???"));
  EXPECT_EQ(VariableString(doc.get(), nullptr, B, kVarBookRef, 0, 7), QStringLiteral("???"));
  // Deleting the bookmark leaves its GUID entry without a bookmark.
  DocRange first{doc.get(), B, B + 10};
  // B to B + 10 covers the first bookmark, and it is replaced by nothing. The surviving bookmark
  // moves to bookmark index 0 while keeping GUID index 1.
  ASSERT_TRUE(ReplaceRangeCore(&first, nullptr, nullptr, 0, false));
  EXPECT_EQ(BookmarkIndexForGuidIndex(doc.get(), 0), kQNNone);
  EXPECT_EQ(BookmarkIndexForGuidIndex(doc.get(), 1), 0u);
  EXPECT_EQ(VariableString(doc.get(), nullptr, B, kVarBookRef, 0, 0), QStringLiteral("???"));
}

TEST_F(VariablesTest, CountedBuffer) {
  QuintorDocPtr doc =
      BuildDoc(QString(QStringLiteral("{bookmark g|")) + QString(300, QLatin1Char('n')) + QStringLiteral("}{var}\n"));
  IdentifyBookmarks(doc.get());
  // The variable follows the bookmark's 300-unit name and its 4 other units.
  const uint32_t varCp = B + 4 + 300;
  KnotInfo info;
  FetchKnot(doc.get(), varCp, &info, kKnotVariable);
  ASSERT_NE(info.index, kQNNone);
  Knot k = KnotAt(doc.get(), info.index, nullptr);
  // Rewrites the variable's knot entry so that it refers to GUID 0, the 300-unit name.
  k.value = kVarBookRef;
  k.value2 = 0;
  doc->knots->replaceEntryAtIndex(info.index, &k);
  // Slot 0 holds the count, then up to 255 units and a terminating zero: 257 units in all.
  char16_t buffer[257];
  GetVariableUstring(&info, nullptr, buffer);
  // The 300-unit name is cut to 255 units, and the zero lands at index 256.
  EXPECT_EQ(buffer[0], 255);
  EXPECT_EQ(buffer[1], u'n');
  EXPECT_EQ(buffer[256], 0);
  k.value = 5;  // a kind with no text of its own here
  doc->knots->replaceEntryAtIndex(info.index, &k);
  GetVariableUstring(&info, nullptr, buffer);
  // "?" is one unit, so the count is 1 and the zero sits at index 2.
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[1], u'?');
  EXPECT_EQ(buffer[2], 0);
}
