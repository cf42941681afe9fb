/*
 * Tests the date rules behind the file-dates dialog and how those dates reach the files. Each of
 * the six field texts is validated into an absolute value or a signed offset, and an Adjustment
 * built from them is applied to a date through the calendar. seriesDates steps a series from a
 * first date, and the dates are then written to files. datesRead and datesExpect drive
 * validateValue field by field and then adjustedDate. The last test swaps the creation-date writer
 * through setAccessForTesting and puts it back with an empty access before its checks.
 */
#include "ZPFileDates.h"

#include "FileDates.h"
#include "TestEnv.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

namespace {

// Defaults to 10:00:00 local time, so cases that name only a day still carry a fixed time that
// must survive the adjustment.
QDateTime datesLocal(int y, int mo, int d, int h = 10, int mi = 0, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// Reads six field texts as the dialog does; false at the first one refused.
bool datesRead(const QStringList& fields, ZPFileDates::Adjustment* adjustment) {
  // fields.value gives an empty string past the end of a short list, and an empty text validates
  // as an offset of 0, so omitted trailing fields change nothing.
  for (int f = 0; f < ZPFileDates::kFieldCount; ++f)
    if (!ZPFileDates::validateValue(fields.value(f), ZPFileDates::fieldRange(f), &(*adjustment)[std::size_t(f)]))
      return false;
  return true;
}

// A date, the six field texts typed (year, month, day, hour, minute, second) and the date they give.
struct DatesCase {
  QDateTime from;
  QStringList fields;
  QDateTime to;
};

void datesExpect(const DatesCase& c) {
  // Value-initialized: each entry starts as a non-absolute 0, which leaves its field as it is, as
  // the all-"+0" case shows.
  ZPFileDates::Adjustment adjustment{};
  ASSERT_TRUE(datesRead(c.fields, &adjustment)) << c.fields.join(QLatin1Char(',')).toStdString();
  EXPECT_EQ(ZPFileDates::adjustedDate(c.from, adjustment), c.to)
      << c.from.toString(Qt::ISODate).toStdString() << " " << c.fields.join(QLatin1Char(',')).toStdString();
}

}  // namespace

// Unsigned digits give an absolute value checked against the field's range, for example years 1900
// to 2200 and months from 1. A leading sign gives an offset with limits of its own: "-100" years
// is taken but "+101" is not, and "+24" hours passes where "+25" fails. Any other character, a
// space included, refuses the text.
TEST(ZPFileDates, FieldsAreReadByTheirRules) {
  struct Case {
    int field;
    const char* text;
    bool ok;
    qint64 value;
    bool absolute;
  } cases[] = {
      {ZPFileDates::kYear, "", true, 0, false},
      {ZPFileDates::kYear, "+0", true, 0, false},
      {ZPFileDates::kYear, "+", true, 0, false},
      {ZPFileDates::kYear, "-", true, 0, false},
      {ZPFileDates::kYear, "2010", true, 2010, true},
      {ZPFileDates::kYear, "1900", true, 1900, true},
      {ZPFileDates::kYear, "2200", true, 2200, true},
      {ZPFileDates::kYear, "1899", false, 0, false},
      {ZPFileDates::kYear, "2201", false, 0, false},
      {ZPFileDates::kYear, "-100", true, -100, false},
      {ZPFileDates::kYear, "+101", false, 0, false},
      {ZPFileDates::kMonth, "0", false, 0, false},
      {ZPFileDates::kMonth, "12", true, 12, true},
      {ZPFileDates::kMonth, "-12", true, -12, false},
      {ZPFileDates::kDay, "31", true, 31, true},
      {ZPFileDates::kDay, "+32", false, 0, false},
      {ZPFileDates::kHour, "25", false, 0, false},
      {ZPFileDates::kHour, "+25", false, 0, false},
      {ZPFileDates::kHour, "+24", true, 24, false},
      {ZPFileDates::kHour, "0", true, 0, true},
      {ZPFileDates::kMinute, "60", false, 0, false},
      {ZPFileDates::kMinute, "-60", true, -60, false},
      {ZPFileDates::kSecond, "59", true, 59, true},
      {ZPFileDates::kDay, "1a", false, 0, false},
      {ZPFileDates::kDay, " 5", false, 0, false},
      {ZPFileDates::kDay, "+-1", false, 0, false},
      {ZPFileDates::kDay, "5.0", false, 0, false},
      // Digits that overflow are out of range, never wrapped into it.
      {ZPFileDates::kYear, "99999999999999999999", false, 0, false},
      {ZPFileDates::kYear, "18446744073709553610", false, 0, false},  // 2^64 + 2010
      {ZPFileDates::kDay, "-18446744073709551617", false, 0, false},
  };
  for (const Case& c : cases) {
    // The sentinel {99, true} must be overwritten on success, so a value or flag left unset would
    // show as a mismatch; refused texts are not checked further.
    AdjustValue value{99, true};
    EXPECT_EQ(ZPFileDates::validateValue(QString::fromLatin1(c.text), ZPFileDates::fieldRange(c.field), &value), c.ok)
        << c.field << " '" << c.text << "'";
    if (!c.ok) continue;
    EXPECT_EQ(value.value, c.value) << c.text;
    EXPECT_EQ(value.isAbsolute, c.absolute) << c.text;
  }
}

// Months and years land on the same day number clamped to the month's end. From 2004-03-31, "-1"
// month lands in February 2004 and day 31 becomes 29. From 2004-02-29, "+1" year gives 2005-02-28.
// Hour and second offsets carry across days and years.
TEST(ZPFileDates, AdjustmentsFollowTheCalendar) {
  const DatesCase cases[] = {
      {datesLocal(2004, 3, 15), {"2010", "+1"}, datesLocal(2010, 4, 15)},
      {datesLocal(2004, 1, 15), {"", "+1", "31"}, datesLocal(2004, 2, 29)},  // day 31, then a month on
      {datesLocal(2005, 1, 15), {"", "+1", "31"}, datesLocal(2005, 2, 28)},
      {datesLocal(2010, 4, 10), {"", "", "31"}, datesLocal(2010, 4, 30)},   // 31 April is its last day
      {datesLocal(2010, 4, 10), {"", "2", "30"}, datesLocal(2010, 2, 28)},  // and so is 30 February
      {datesLocal(2012, 4, 10), {"", "2", "31"}, datesLocal(2012, 2, 29)},
      {datesLocal(2010, 4, 10), {"", "2", "31", "+24"}, datesLocal(2010, 3, 1)},  // a day on from the 28th
      {datesLocal(2004, 3, 31), {"", "-1"}, datesLocal(2004, 2, 29)},
      {datesLocal(2004, 2, 29), {"+1"}, datesLocal(2005, 2, 28)},
      {datesLocal(2010, 12, 31), {"", "", "+1"}, datesLocal(2011, 1, 1)},
      {datesLocal(2010, 6, 7, 10, 45), {"", "", "", "", "+30"}, datesLocal(2010, 6, 7, 11, 15)},
      {datesLocal(2010, 6, 7, 10, 45), {"", "", "", "+24"}, datesLocal(2010, 6, 8, 10, 45)},
      {datesLocal(2010, 6, 7, 10, 45), {"", "", "", "-24"}, datesLocal(2010, 6, 6, 10, 45)},
      {datesLocal(2010, 12, 31, 23, 59, 30), {"", "", "", "", "", "+60"}, datesLocal(2011, 1, 1, 0, 0, 30)},
      {datesLocal(2010, 1, 1, 0, 0, 10), {"", "", "", "", "", "-20"}, datesLocal(2009, 12, 31, 23, 59, 50)},
      {datesLocal(2010, 6, 7, 10, 45, 5), {"", "", "", "3", "0", "0"}, datesLocal(2010, 6, 7, 3, 0, 0)},
      {datesLocal(2010, 6, 7, 10, 45, 5), {"+0", "+0", "+0", "+0", "+0", "+0"}, datesLocal(2010, 6, 7, 10, 45, 5)},
  };
  for (const DatesCase& c : cases) datesExpect(c);
  // Milliseconds stay: "+0" everywhere gives the very same date.
  const QDateTime precise = datesLocal(2010, 6, 7).addMSecs(250);
  // Even with every field zero, adjustedDate must not round the date to whole seconds: the 250
  // milliseconds stay.
  ZPFileDates::Adjustment none{};
  EXPECT_EQ(ZPFileDates::adjustedDate(precise, none), precise);
}

// The day asked for is limited to the end of the month the years and months land in, never to
// the end of the month they start from.
TEST(ZPFileDates, TheDayIsLimitedInTheMonthTheDateLandsIn) {
  // Years and months are applied first and the typed day is clamped afterwards. From 2003-06-10,
  // "+1" year and month "2" land in February 2004, so day 29 is kept. The result may leave the
  // range the year field accepts: 2000-03-15 with -100 years and -12 months is 1899-03-15, and -31
  // days then gives 1899-02-12.
  const DatesCase cases[] = {
      {datesLocal(2010, 2, 15), {"", "+1", "30"}, datesLocal(2010, 3, 30)},
      {datesLocal(2010, 2, 15), {"", "+1", "31"}, datesLocal(2010, 3, 31)},
      {datesLocal(2003, 2, 10), {"+1", "", "29"}, datesLocal(2004, 2, 29)},  // into a leap year
      {datesLocal(2003, 2, 10), {"+2", "", "29"}, datesLocal(2005, 2, 28)},
      {datesLocal(2003, 2, 10), {"", "+12", "29"}, datesLocal(2004, 2, 29)},
      {datesLocal(2003, 6, 10), {"+1", "2", "29"}, datesLocal(2004, 2, 29)},  // month typed, year moved
      {datesLocal(2099, 2, 10), {"+1", "", "29"}, datesLocal(2100, 2, 28)},   // 2100 is no leap year
      {datesLocal(2010, 1, 31), {"", "+1"}, datesLocal(2010, 2, 28)},
      {datesLocal(2012, 1, 31), {"", "+1"}, datesLocal(2012, 2, 29)},
      {datesLocal(2010, 12, 15), {"", "+1", "31"}, datesLocal(2011, 1, 31)},  // December carries the year
      {datesLocal(2010, 11, 15), {"", "+3", "29"}, datesLocal(2011, 2, 28)},
      {datesLocal(2010, 3, 15), {"", "-1", "31"}, datesLocal(2010, 2, 28)},
      {datesLocal(2012, 3, 15), {"", "-1", "30"}, datesLocal(2012, 2, 29)},
      {datesLocal(2010, 1, 15), {"", "-1", "31"}, datesLocal(2009, 12, 31)},
      {datesLocal(2010, 5, 15), {"", "+1", "31"}, datesLocal(2010, 6, 30)},  // a 30-day month
      {datesLocal(2010, 7, 15), {"", "-12", "31"}, datesLocal(2009, 7, 31)},
      {datesLocal(2010, 1, 31), {"", "+1", "+1"}, datesLocal(2010, 3, 1)},  // last of February, a day on
      {datesLocal(2010, 2, 15), {"", "+1", "30", "+24"}, datesLocal(2010, 3, 31)},
      // The furthest the sheet allows either way.
      {datesLocal(2100, 2, 15), {"+100", "+12", "31"}, datesLocal(2201, 2, 28)},
      {datesLocal(2000, 3, 15), {"-100", "-12", "-31"}, datesLocal(1899, 2, 12)},
      {datesLocal(2010, 2, 15), {"2200", "+12", "31"}, datesLocal(2201, 2, 28)},
  };
  for (const DatesCase& c : cases) datesExpect(c);
}

TEST(ZPFileDates, SeriesStepFromTheFirstDateAndStayWithinTheYears) {
  std::vector<QDateTime> dates;
  // The first date counts as one of the count: from 09:00, step 2 and count 3 give 09:00, 11:00
  // and 13:00.
  ASSERT_TRUE(ZPFileDates::seriesDates(datesLocal(2010, 6, 7, 9), 2, 2, 3, &dates));
  EXPECT_EQ(dates, (std::vector<QDateTime>{datesLocal(2010, 6, 7, 9), datesLocal(2010, 6, 7, 11),
                                           datesLocal(2010, 6, 7, 13)}));
  ASSERT_TRUE(ZPFileDates::seriesDates(datesLocal(2010, 6, 7, 9), 3, 1, 2, &dates));
  EXPECT_EQ(dates.back(), datesLocal(2010, 6, 8, 9));
  ASSERT_TRUE(ZPFileDates::seriesDates(datesLocal(2010, 6, 7, 9), 7, 30, 2, &dates));  // unknown unit: seconds
  EXPECT_EQ(dates.back(), datesLocal(2010, 6, 7, 9, 0, 30));
  // Leaving 1900 to 2200 is refused as a whole, as is a step that overflows.
  EXPECT_FALSE(ZPFileDates::seriesDates(datesLocal(2200, 12, 31, 9), 3, 1, 2, &dates));
  // On refusal the vector is emptied, not left with the two dates of the previous call.
  EXPECT_TRUE(dates.empty());
  // With a step of 40000 from 2010 the second date, near 2119, still fits but the third, near
  // 2229, does not, so the whole series is refused.
  EXPECT_FALSE(ZPFileDates::seriesDates(datesLocal(2010, 6, 7), 3, 40000, 3, &dates));
  // Steps of 2^62 and of the largest quint64 cannot be added to a date, and the call refuses them
  // rather than wrapping.
  EXPECT_FALSE(ZPFileDates::seriesDates(datesLocal(2010, 6, 7), 3, quint64(1) << 62, 2, &dates));
  EXPECT_FALSE(ZPFileDates::seriesDates(datesLocal(2010, 6, 7), 3, ~quint64(0), 2, &dates));
  // A first date of 1899-12-31 is itself outside 1900 to 2200, so even a one-date series is
  // refused.
  EXPECT_FALSE(ZPFileDates::seriesDates(datesLocal(1899, 12, 31, 23), 0, 1, 1, &dates));
}

TEST(ZPFileDates, ADateTheDiskDoesNotKeepCountsAsNotSet) {
  zvtest::ScopedHome home;
  const QString kept = home.file(QStringLiteral("Pictures/kept.jpg"));
  const QString clamped = home.file(QStringLiteral("Pictures/clamped.jpg"));
  ASSERT_TRUE(zvtest::writeFile(kept, "a"));
  ASSERT_TRUE(zvtest::writeFile(clamped, "b"));
  ZPLibrary library;
  auto photoOf = [&](const QString& path) {
    auto photo = std::make_shared<ZPPhoto>(&library);
    photo->setFileRef(library.fileRefForPath(path));
    return photo;
  };
  auto a = photoOf(kept), aAgain = photoOf(kept), b = photoOf(clamped),
       lost = photoOf(home.file(QStringLiteral("Pictures/gone.jpg")));

  // A disk like FAT: dates before 1980 are clamped without an error.
  const QDateTime fatFloor = datesLocal(1980, 1, 1, 0);
  // The injected writer acts like a FAT disk: a date before 1980 is stored as 1980-01-01 while the
  // call still reports success. Only comparing the kept date with the one asked for can therefore
  // mark clamped.jpg as failed.
  ZPFileDates::setAccessForTesting({[&](const QString& path, const QDateTime& date, QString* error) {
                                      return FileDates::setCreationDate(path, date < fatFloor ? fatFloor : date, error);
                                    },
                                    {}});
  QStringList notChanged;
  // Two photos of kept.jpg share one target, and gone.jpg, which can't be read, goes to notChanged
  // instead, leaving two targets.
  const auto targets = ZPFileDates::targets({a, aAgain, b, lost}, &notChanged);
  ASSERT_EQ(targets.size(), 2u) << "each file once; the lost one can't be read";
  EXPECT_EQ(notChanged, QStringList({home.file(QStringLiteral("Pictures/gone.jpg"))}));
  QList<ZPPhoto*> told;
  // Dates pair with targets in order: kept.jpg gets 2004-05-06 and clamped.jpg gets 1975-05-06.
  // The callback must hear of both photos of kept.jpg and of no other photo.
  const QStringList failed =
      ZPFileDates::applyDates(targets, {datesLocal(2004, 5, 6), datesLocal(1975, 5, 6)}, {a, aAgain, b, lost},
                              [&](const std::shared_ptr<ZPPhoto>& p) { told << p.get(); });
  // Restored before the checks so a failing expectation cannot leave the clamping writer in place.
  ZPFileDates::setAccessForTesting({});
  EXPECT_EQ(failed, QStringList({clamped}));
  EXPECT_EQ(told, QList<ZPPhoto*>({a.get(), aAgain.get()}));
  EXPECT_EQ(FileDates::creationDate(kept), datesLocal(2004, 5, 6));
  // The reference's creation time is compared in seconds since the epoch, so applyDates must have
  // refreshed the photo's file reference from the disk.
  EXPECT_EQ(a->fileRef()->creationTime(), double(datesLocal(2004, 5, 6).toSecsSinceEpoch())) << "re-read";
}
