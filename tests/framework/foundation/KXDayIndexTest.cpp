/*
 * Checks day indexes, which are dates held as YYYYMMDD integers. It covers shifts by years, months
 * and days, including month-end clamping, leap years and century rules, and conversion from
 * QDateTime and to and from a QVariant number.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "KXDayIndex.h"

// Years are applied first, then months, then days. For example, 20240310 shifted by -1 year gives
// 20230310, then -2 months gives 20230110, then -10 days gives 20221231. A month shift onto a
// shorter month clamps the day, so 20240131 plus one month is 20240229.
TEST(KXDayIndex, ArithmeticAcrossMonthAndYearEnds) {
  const struct {
    KXDayIndex d;
    int y, m, days;
    KXDayIndex expected;
  } cases[] = {
      {20240131, 0, 1, 0, 20240229},
      {20230131, 0, 1, 0, 20230228},
      {20241231, 0, 0, 1, 20250101},
      {20240301, 0, 0, -1, 20240229},
      {20240305, 0, 0, -5, 20240229},
      {20240115, 0, -13, 0, 20221215},
      {20240101, 0, 0, -1, 20231231},
      {20231231, 0, 0, 366, 20241231},
      {20240229, 1, 0, 0, 20250228},
      {20240229, 4, 0, 0, 20280229},
      {20241130, 0, 2, 0, 20250130},
      {20240115, 0, 12, 0, 20250115},
      {20240115, 0, -12, 0, 20230115},
      {20240115, 0, 0, 0, 20240115},
      {20240131, 0, 0, 30, 20240301},
      {20000228, 0, 0, 1, 20000229},
      {19000228, 0, 0, 1, 19000301},
      {20240310, -1, -2, -10, 20221231},
      {0, 1, 1, 1, 0},
  };
  // The failure message prints the start index and the year/month/day shift.
  for (const auto& c : cases)
    EXPECT_EQ(AddToDayIndex(c.d, c.y, c.m, c.days), c.expected) << c.d << " " << c.y << "/" << c.m << "/" << c.days;
  // A shift that lands on year 0 answers the index unchanged.
  EXPECT_EQ(AddToDayIndex(20240115, -2024, 0, 0), 20240115);
}

TEST(KXDayIndex, MonthLengthsAndDates) {
  EXPECT_EQ(LastDayOfMonth(19000215), 28);
  EXPECT_EQ(LastDayOfMonth(20000201), 29);
  // A day part of 00 still yields the month's length, because only the year and month digits
  // count.
  EXPECT_EQ(LastDayOfMonth(20240400), 30);
  EXPECT_EQ(LastDayOfMonth(20241231), 31);
  // A month outside 1 to 12 has zero days.
  EXPECT_EQ(DaysInMonth(2024, 13), 0);
  EXPECT_EQ(DayIndexForDate(QDateTime(QDate(2024, 3, 3), QTime(23, 59), Qt::LocalTime)), 20240303);
  // An invalid QDateTime has day index 0, which is the same value the table uses for "no date".
  EXPECT_EQ(DayIndexForDate(QDateTime()), 0);
  // A file date far outside what a day index can hold (a damaged time stamp) has no day index.
  EXPECT_EQ(DayIndexForDate(QDateTime(QDate(300000, 1, 2), QTime(12, 0), Qt::LocalTime)), 0);
  EXPECT_EQ(DayIndexForDate(QDateTime(QDate(-300000, 1, 2), QTime(12, 0), Qt::LocalTime)), 0);
  // The wrapped index is an unsigned QVariant, and DayIndexValue unwraps it to the same integer.
  EXPECT_EQ(NumberWithDayIndex(20240303).typeId(), QMetaType::UInt);
  EXPECT_EQ(DayIndexValue(NumberWithDayIndex(20240303)), 20240303);
}
