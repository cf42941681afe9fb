/*
 * Edits and reads file creation dates for a set of photos. One path shifts each field of a date by
 * a typed amount, absolute or relative. The other sets all dates to a series spaced by a fixed
 * step. targets picks one entry per distinct file, with its date and its photo's position.
 * seriesForTargets anchors a series on the first photo and hands each target the date at its
 * position. applyDates writes those dates and reports each changed photo. Reading and writing go
 * through a replaceable Access, so tests can stand in for the disk.
 */
#include "ZPFileDates.h"

#include <QDate>
#include <QFileInfo>
#include <QTime>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <unordered_set>

#include "FileDates.h"
#include "KXDayIndex.h"
#include "KXLogger.h"
#include "ZPFileRef.h"

namespace {

ZPFileDates::Access& fileDatesAccess() {
  static ZPFileDates::Access access;
  return access;
}

// Floor division for seconds that may be negative.
qint64 fileDatesFloorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

ZPFileDates::Range ZPFileDates::fieldRange(int field) {
  // Absolute bounds come first, then relative ones: a year may be set to 1900 to 2200 or moved by
  // up to 100 years.
  switch (field) {
    case kYear:
      return {1900, 2200, -100, 100};
    case kMonth:
      return {1, 12, -12, 12};
    case kDay:
      return {1, 31, -31, 31};
    case kHour:
      return {0, 23, -24, 24};
    default:  // minute and second
      return {0, 59, -60, 60};
  }
}

bool ZPFileDates::validateValue(const QString& text, const Range& range, AdjustValue* value) {
  *value = AdjustValue();
  // Empty text is accepted and leaves the default AdjustValue.
  if (text.isEmpty()) return true;
  qsizetype i = 0;
  bool negative = false;
  bool absolute = true;
  // A leading sign makes the value relative. Bare digits set the field. A lone "+" or "-" is
  // accepted as a relative change of zero.
  if (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-')) {
    negative = text.at(0) == QLatin1Char('-');
    absolute = false;
    i = 1;
  }
  qint64 amount = 0;
  for (; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    if (__builtin_mul_overflow(amount, qint64(10), &amount) ||
        __builtin_add_overflow(amount, qint64(c.unicode() - u'0'), &amount))
      return false;  // out of any range
  }
  if (negative) amount = -amount;
  if (absolute ? (amount < range.absoluteMin || amount > range.absoluteMax)
               : (amount < range.relativeMin || amount > range.relativeMax))
    return false;
  value->value = amount;
  value->isAbsolute = absolute;
  return true;
}

QDateTime ZPFileDates::adjustedDate(const QDateTime& date, const Adjustment& a) {
  if (!date.isValid()) return {};
  const QDateTime local = date.toLocalTime();
  const QDate day = local.date();
  const QTime time = local.time();
  qint64 y = day.year(), m = day.month(), d = day.day();
  // Absolute fields replace the current ones first, and relative shifts then run from the replaced
  // values.
  if (a[kYear].isAbsolute) y = a[kYear].value;
  if (a[kMonth].isAbsolute) m = a[kMonth].value;
  if (a[kDay].isAbsolute) d = a[kDay].value;
  // The first of the month checks year and month alone. Month 13 returns an invalid date here,
  // before the day is looked at.
  const QDate first(int(y), int(m), 1);
  if (!first.isValid()) return {};
  const qint64 years = a[kYear].isAbsolute ? 0 : a[kYear].value;
  const qint64 months = a[kMonth].isAbsolute ? 0 : a[kMonth].value;
  const qint64 days = a[kDay].isAbsolute ? 0 : a[kDay].value;
  QDate base;
  if (years != 0 || months != 0 || days != 0) {
    // A day index holds years 1 to 200000; a file dated outside them has no date to shift.
    if (y < 1 || y > 200000) return {};
    // The day is limited to the end of the month the years and months land in, not the month
    // they start from: day 30 and a month on from February is 30 March, not 28 March.
    const KXDayIndex index = KXDayIndex(y * 10000 + m * 100 + d);
    const KXDayIndex shifted = AddToDayIndex(index, int(years), int(months), int(days));
    base = QDate(shifted / 10000, (shifted / 100) % 100, shifted % 100);
  } else {
    // A day past the month's end is its last day (31 February is the 28th or 29th): nobody
    // asked for a day of the next month.
    base = first.addDays(std::min<qint64>(d, first.daysInMonth()) - 1);
  }
  if (!base.isValid()) return {};
  qint64 h = time.hour(), mi = time.minute(), s = time.second();
  // Hours, minutes and seconds may leave their range after a relative shift. The carry below folds
  // them back into a day.
  h = a[kHour].isAbsolute ? a[kHour].value : h + a[kHour].value;
  mi = a[kMinute].isAbsolute ? a[kMinute].value : mi + a[kMinute].value;
  s = a[kSecond].isAbsolute ? a[kSecond].value : s + a[kSecond].value;
  // Wall-clock carry: hour 25 is one o'clock the next day, whatever the clocks did meanwhile.
  const qint64 total = h * 3600 + mi * 60 + s;
  const qint64 carriedDays = fileDatesFloorDiv(total, 86400);
  // For 00:10 with the hour moved by -1, the total is -3000 seconds. That carries -1 day and
  // leaves 83400 seconds, 23:10 of the previous day.
  const qint64 rest = total - carriedDays * 86400;
  const QDate finalDay = base.addDays(carriedDays);
  // Milliseconds of the original time are kept, and the result is read as local wall-clock time.
  const QTime finalTime = QTime(0, 0).addSecs(int(rest)).addMSecs(time.msec());
  return QDateTime(finalDay, finalTime, Qt::LocalTime);
}

qint64 ZPFileDates::unitSeconds(quint64 unit) {
  switch (unit) {
    case 1:
      return 60;
    case 2:
      return 3600;
    case 3:
      return 86400;
    default:
      // Any other unit, 0 included, counts in seconds.
      return 1;
  }
}

bool ZPFileDates::seriesDates(const QDateTime& first, quint64 unit, quint64 increment, std::size_t count,
                              std::vector<QDateTime>* dates) {
  dates->clear();
  if (!first.isValid()) return false;
  qint64 step = 0;
  // An increment past the signed range, or a step that overflows, refuses the series.
  if (increment > quint64(std::numeric_limits<qint64>::max()) ||
      __builtin_mul_overflow(unitSeconds(unit), qint64(increment), &step))
    return false;
  const qint64 start = first.toMSecsSinceEpoch();
  dates->reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    qint64 offset = 0;
    qint64 ms = 0;
    // Date i is the first plus i steps of elapsed time. A daily step across a clock change shows a
    // different hour.
    if (__builtin_mul_overflow(step, qint64(i), &offset) || __builtin_mul_overflow(offset, qint64(1000), &offset) ||
        __builtin_add_overflow(start, offset, &ms)) {
      dates->clear();
      return false;
    }
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    const int year = date.date().year();
    // One date outside kFirstYear to kLastYear rejects the whole series, leaving dates empty.
    if (!date.isValid() || year < kFirstYear || year > kLastYear) {
      dates->clear();
      return false;
    }
    dates->push_back(date);
  }
  return true;
}

void ZPFileDates::setAccessForTesting(Access access) { fileDatesAccess() = std::move(access); }

QDateTime ZPFileDates::fileDate(const QString& path) {
  const Access& access = fileDatesAccess();
  if (access.get) return access.get(path);
  // A folder or missing path has no date. The test Access, when set, replaces this completely.
  return QFileInfo(path).isFile() ? FileDates::creationDate(path) : QDateTime();
}

bool ZPFileDates::setFileDate(const QString& path, const QDateTime& date, QString* error) {
  const Access& access = fileDatesAccess();
  const bool set = access.set ? access.set(path, date, error) : FileDates::setCreationDate(path, date, error);
  if (!set) return false;
  // The kernel clamps a date some file systems can't hold (FAT before 1980) without an error.
  const QDateTime kept = fileDate(path);
  // The date is read back: more than two seconds away from the one asked for, or unreadable,
  // counts as a failure.
  if (!kept.isValid() || std::llabs(kept.toMSecsSinceEpoch() - date.toMSecsSinceEpoch()) > 2000) {
    if (error) *error = QStringLiteral("The disk can't keep that date");
    return false;
  }
  return true;
}

std::vector<ZPFileDates::Target> ZPFileDates::targets(const ZPPhotoList& photos, QStringList* notChanged) {
  std::vector<Target> result;
  std::unordered_set<const ZPFileRef*> seen;
  for (std::size_t position = 0; position < photos.size(); ++position) {
    const auto& photo = photos[position];
    const auto& ref = photo ? photo->fileRef() : nullptr;
    // Photos sharing a file reference yield one target, for the first photo that holds it. Later
    // duplicates are skipped silently.
    if (!ref || !seen.insert(ref.get()).second) continue;
    const QString path = ref->path();
    // A lost file or an unreadable date is reported in notChanged and gets no target.
    const QDateTime date = ref->isFileLost() ? QDateTime() : fileDate(path);
    if (!date.isValid()) {
      if (notChanged) notChanged->append(path);
      continue;
    }
    result.push_back({ref, path, date, position});
  }
  return result;
}

bool ZPFileDates::seriesForTargets(const std::vector<Target>& targets, const ZPPhotoList& photos, quint64 unit,
                                   quint64 increment, std::vector<QDateTime>* dates) {
  dates->clear();
  if (targets.empty() || photos.empty()) return true;
  QDateTime first;
  // The series is anchored on photo 0. Its own date is used when it is the first target.
  if (targets.front().position == 0) {
    first = targets.front().date;
  } else if (const auto& ref = photos.front() ? photos.front()->fileRef() : nullptr) {
    // The first photo's file is gone or unreadable: the date its reference remembers.
    if (const double remembered = ref->creationTime(); remembered != 0)
      first = QDateTime::fromMSecsSinceEpoch(qint64(remembered * 1000)).toLocalTime();
  }
  if (!first.isValid()) {
    // Nothing known of the first photo's date: the first date the series reaches back to, so
    // that every photo keeps its place in it.
    qint64 back = 0;
    if (increment > quint64(std::numeric_limits<qint64>::max()) ||
        __builtin_mul_overflow(unitSeconds(unit), qint64(increment), &back) ||
        __builtin_mul_overflow(back, qint64(targets.front().position), &back))
      return false;
    // Step times position, counted back from the first target. With a one-minute step and that
    // target at position 3, the series starts 180 seconds before its date.
    first = targets.front().date.addSecs(-back);
  }
  std::vector<QDateTime> all;
  if (!seriesDates(first, unit, increment, photos.size(), &all)) return false;
  dates->reserve(targets.size());
  // The series covers every photo, and each target takes the date at its own position, so gaps
  // from skipped photos keep their spacing.
  for (const Target& target : targets) dates->push_back(all[target.position]);
  return true;
}

bool ZPFileDates::setDateOfFile(ZPFileRef& ref, const QDateTime& date) {
  const QString path = ref.path();
  QString error;
  const bool set = setFileDate(path, date, &error);
  if (set)
    ref.dateWasSet();
  else
    LogString("Can't set the date of \"%@\": %@", path, error);
  // Refreshed from the disk whether or not setting worked, so the reference holds the date the
  // file really has.
  const QDateTime now = fileDate(path);
  if (now.isValid()) ref.setCreationTime(double(now.toMSecsSinceEpoch()) / 1000.0);
  return set;
}

QStringList ZPFileDates::applyDates(const std::vector<Target>& targets, const std::vector<QDateTime>& dates,
                                    const ZPPhotoList& photos,
                                    const std::function<void(const std::shared_ptr<ZPPhoto>&)>& changed) {
  QStringList notChanged;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const Target& target = targets[i];
    // Dates pair with targets by index. A target with no date, or an invalid one, is left
    // unchanged without a log line.
    const QDateTime date = i < dates.size() ? dates[i] : QDateTime();
    QString error;
    if (!date.isValid() || !setFileDate(target.path, date, &error)) {
      if (date.isValid()) LogString("Can't set the date of %@: %@", target.path, error);
      notChanged.append(target.path);
      continue;
    }
    target.ref->update(false);
    target.ref->dateWasSet();
    // Every photo on the same file reference is reported, not just the one that made the target.
    if (changed)
      for (const auto& photo : photos)
        if (photo && photo->fileRef() == target.ref) changed(photo);
  }
  return notChanged;
}
