/*
 * Works on dates packed as year*10000 + month*100 + day, taking them apart by division and
 * remainder; month shifts carry into years, and day shifts walk month by month using the table and
 * the leap-year rule.
 */
#include "KXDayIndex.h"

#include <QDate>

#include "KXKernel.h"

// Indexed by month 1-12; February holds 29 and is lowered to 28 outside leap years.
static const int daysInMonth[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

static bool dayIndexIsLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

KXDayIndex DayIndexForDate(const QDateTime& date) {
  if (!date.isValid()) return 0;
  const QDate d = date.toLocalTime().date();
  const QCalendar::YearMonthDay ymd = g_calendar.partsFromDate(d);
  if (!ymd.isValid()) return 0;
  // Years beyond what the index holds (a damaged time stamp) give no day index.
  const std::int64_t index = std::int64_t(ymd.year) * 10000 + ymd.month * 100 + ymd.day;
  if (index > INT32_MAX || index < INT32_MIN) return 0;
  return KXDayIndex(index);
}

int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  if (month == 2 && !dayIndexIsLeapYear(year)) return 28;
  return daysInMonth[month];
}

int LastDayOfMonth(KXDayIndex dayIndex) { return DaysInMonth(dayIndex / 10000, (dayIndex / 100) % 100); }

KXDayIndex AddToDayIndex(KXDayIndex d, int years, int months, int days) {
  if (d == 0) return 0;
  // 64-bit while shifting: large offsets must not overflow into a wrong date.
  std::int64_t y = std::int64_t(d / 10000) + years;
  std::int64_t m = std::int64_t((d / 100) % 100) + months;
  // Bring the month into 1-12, carrying whole years.
  std::int64_t m0 = m - 1;
  // Floor division for negative months: January minus three months gives m0 = -3 and carry -1, so
  // the year drops by one and the month is 10.
  std::int64_t carry = m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12);
  y += carry;
  m = m0 - carry * 12 + 1;
  if (y == 0) return d;
  auto monthLength = [&]() -> std::int64_t {
    if (m == 2 && !dayIndexIsLeapYear(y)) return 28;
    return daysInMonth[m];
  };
  std::int64_t day = d % 100;
  // 31 January 2024 plus one month lands on 31 February, lowered to 29.
  if (day > monthLength()) day = monthLength();
  std::int64_t rest = days;
  if (rest > 0) {
    // 30 January plus 5 days uses 2 to reach 1 February and ends on 4 February; 3 March minus 5
    // days steps back to 29 February and ends on 27 February.
    while (day + rest > monthLength()) {
      rest -= monthLength() - day + 1;
      day = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
    day += rest;
  } else if (rest < 0) {
    while (day + rest <= 0) {
      rest += day;
      if (--m < 1) {
        m = 12;
        --y;
      }
      day = monthLength();
    }
    day += rest;
  }
  const std::int64_t result = y * 10000 + m * 100 + day;
  if (result > INT32_MAX || result < INT32_MIN) return d;
  return KXDayIndex(result);
}
