#pragma once

#include <QDateTime>
#include <QVariant>

#include <cstdint>

// A calendar date as one number: year * 10000 + month * 100 + day (3 March 2024 is 20240303),
// always in the Gregorian calendar and the local time zone. 0 means no date.
using KXDayIndex = std::int32_t;

KXDayIndex DayIndexForDate(const QDateTime& date);
// Days in that index's month (the day part is ignored).
int LastDayOfMonth(KXDayIndex dayIndex);
// Days in a month of a year (Gregorian leap years); 0 for a month outside 1-12.
int DaysInMonth(int year, int month);
// Shifts a day index by years, months and days; a day past the new month's end is lowered to
// its last day (31 January plus one month is 28 or 29 February). 0 stays 0.
KXDayIndex AddToDayIndex(KXDayIndex dayIndex, int years, int months, int days);

// A day index boxed as a number is stored as an unsigned 32-bit number.
inline QVariant NumberWithDayIndex(KXDayIndex dayIndex) { return QVariant::fromValue(quint32(dayIndex)); }
inline KXDayIndex DayIndexValue(const QVariant& number) { return KXDayIndex(number.toUInt()); }
