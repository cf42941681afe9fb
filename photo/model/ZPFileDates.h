#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "ZPPhoto.h"

class ZPFileRef;

// One date field as read: an amount to add, or a value that replaces the part.
struct AdjustValue {
  qint64 value = 0;
  bool isAbsolute = false;
};

// Changing the "creation dates" of photos' image files (the files' modification times): the
// field rules and calendar arithmetic of the date adjust and date series dialogs, and setting the
// dates with a read-back, so that a date the file system can't keep counts as not set.
class ZPFileDates {
 public:
  enum Field : int { kYear = 0, kMonth, kDay, kHour, kMinute, kSecond, kFieldCount };
  struct Range {
    qint64 absoluteMin;
    qint64 absoluteMax;
    qint64 relativeMin;
    qint64 relativeMax;
  };
  static Range fieldRange(int field);
  // Reads one field: empty is a relative 0; a leading "+" or "-" makes the value relative; every
  // other character must be a decimal digit, and the value must lie in its range. Digits that
  // overflow are out of range.
  static bool validateValue(const QString& text, const Range& range, AdjustValue* value);

  using Adjustment = std::array<AdjustValue, kFieldCount>;
  // The date with each part replaced or shifted, in the local time zone: an absolute year, month
  // or day replaces that part (a day past the month's end carries into the next month, as the
  // calendar does); relative years, months and days are then added with day-index arithmetic (a
  // day past the new month's end becomes its last day); hours, minutes and seconds replace or add,
  // carrying into the larger parts. Milliseconds are kept.
  static QDateTime adjustedDate(const QDateTime& date, const Adjustment& adjustment);

  // Seconds of a series unit: 0 seconds, 1 minutes, 2 hours, 3 days; others count as seconds.
  static qint64 unitSeconds(quint64 unit);
  static constexpr int kFirstYear = 1900;
  static constexpr int kLastYear = 2200;
  // Dates first + i × step for i = 0 … count − 1; false when the step overflows or any date
  // falls outside the years 1900 to 2200.
  static bool seriesDates(const QDateTime& first, quint64 unit, quint64 increment, std::size_t count,
                          std::vector<QDateTime>* dates);

  // How dates are set and read (the platform's, unless a test replaces them).
  struct Access {
    std::function<bool(const QString& path, const QDateTime& date, QString* error)> set;
    std::function<QDateTime(const QString& path)> get;
  };
  static void setAccessForTesting(Access access);  // empty functions restore the platform's
  // Sets the date and reads it back; a date the file system did not keep (beyond its two-second
  // granularity) counts as a failure.
  static bool setFileDate(const QString& path, const QDateTime& date, QString* error);
  // The image file's date; invalid when it can't be read or the path leads to no regular file
  // (a named pipe, a device, even through a link), which has no date of a photo's.
  static QDateTime fileDate(const QString& path);
  // Sets the date of a photo's file, as the detail panes do: a failure is logged; the reference
  // hears that only the date moved (its pictures still show the file) and takes the date the
  // file has now, whichever it is. Answers whether the date was set.
  static bool setDateOfFile(ZPFileRef& ref, const QDateTime& date);

  // The files of photos, each once in order of its first photo, with their dates now.
  struct Target {
    std::shared_ptr<ZPFileRef> ref;
    QString path;
    QDateTime date;
    std::size_t position = 0;  // of the file's first photo in the list
  };
  // Lost files and files whose date can't be read are left out and named in notChanged.
  static std::vector<Target> targets(const ZPPhotoList& photos, QStringList* notChanged);
  // The dates of a date series for the targets: the photo at position i gets first + i × step,
  // where every photo counts (lost and unreadable ones too) and first is the first photo's date
  // (read from its file, else the one its reference remembers, else reckoned back from the
  // first date known). False when the dates would leave the years.
  static bool seriesForTargets(const std::vector<Target>& targets, const ZPPhotoList& photos, quint64 unit,
                               quint64 increment, std::vector<QDateTime>* dates);
  // Sets each target's new date (an invalid date leaves it alone); each changed file's reference
  // re-reads it and changed() hears of each photo of that file. Answers the files not changed.
  static QStringList applyDates(const std::vector<Target>& targets, const std::vector<QDateTime>& dates,
                                const ZPPhotoList& photos,
                                const std::function<void(const std::shared_ptr<ZPPhoto>&)>& changed);
};
