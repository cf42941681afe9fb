// The generated text of variables.

#include "QNVariables.h"

#include "QNBookmarks.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"
#include "KXFormatString.h"

#include <QLocale>

#include <algorithm>
#include <cstring>

namespace {

const char* const kLongMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QString VariableBookmarkName(QuintorDoc* doc, uint32_t guidIndex) {
  const QString unknown = QStringLiteral("???");
  if (guidIndex == kQNNone) return unknown;
  const uint32_t bookmark = BookmarkIndexForGuidIndex(doc, guidIndex);
  if (bookmark == kQNNone || bookmark >= doc->bookmarkList->count()) return unknown;
  KnotInfo info;
  FetchKnot(doc, static_cast<uint32_t>(doc->bookmarkList->cpAtIndex(bookmark)), &info, kKnotBookmark);
  if (info.index == kQNNone || info.kinkCount < 3) return unknown;
  const QString name = RawTextString(doc, info.kinks[1] + 1, info.kinks[2]);
  return name.isEmpty() ? unknown : name;
}

QString VariableDate(int32_t date, uint32_t format) {
  // The date is packed as year x 10000 + month x 100 + day. A month outside 1 to 12 leaves the
  // month names empty instead of indexing past the tables.
  const int32_t y = date / 10000, m = (date / 100) % 100, d = date % 100;
  const bool validMonth = m >= 1 && m <= 12;
  const QString longMonth = validMonth ? QString::fromLatin1(kLongMonths[m - 1]) : QString(QLatin1String(""));
  const QString shortMonth = validMonth ? QString::fromLatin1(kShortMonths[m - 1]) : QString(QLatin1String(""));
  switch (format) {
    case 0:
      return FormatString("%@ %d, %02d", longMonth, d, y);
    case 1:
      return FormatString("%@ %d, %02d", shortMonth, d, y);
    case 2:
      // A packed value within ±9999 has a year of 0, and this format answers "<Unknown>" for it.
      if (date >= -9999 && date <= 9999) return QStringLiteral("<Unknown>");
      return SystemPutsDayFirst() ? FormatString("%d/%d/%d", d, m, y) : FormatString("%d/%d/%d", m, d, y);
    case 3:
      return FormatString("%02d %@ %d", y, longMonth, d);
    case 5:
      return FormatString("%d/%d/%02d", d, m, y);
    case 6:
      return FormatString("%02d/%d/%d", y, m, d);
    case 7:
      return FormatString("%02d%02d%02d", y, m, d);
    default:
      return FormatString("%02d %@ %d", y, shortMonth, d);
  }
}

QString VariableTime(uint32_t t, uint32_t format) {
  // t is a second of the day. h12 shows the first hour as 12 and the hours from 13 onward less 12,
  // and the suffix turns to "pm" at 43200. For example, 45000 gives 12:30 pm and 50400 gives 2:00
  // pm.
  const uint32_t h = t / 3600, m = (t % 3600) / 60, s = t % 60;
  const uint32_t h12 = t < 3600 ? 12 : t < 46800 ? h : h - 12;
  const QString suffix = t < 43200 ? QStringLiteral("am") : QStringLiteral("pm");
  switch (format) {
    case 1:
      return FormatString("%d:%02d:%02d", h12, m, s);
    case 2:
      return FormatString("%d:%02d%t %@", h12, m, s, suffix);
    case 3:
      return FormatString("%d:%02d:%02d %@", h12, m, s, suffix);
    case 4:
      return FormatString("%02d:%02d", h, m);
    case 5:
      return FormatString("%02d:%02d:%02d", h, m, s);
    case 6:
      return FormatString("%02d%02d%02d", h, m, s);
    default:
      return FormatString("%d:%02d", h12, m);
  }
}

}  // namespace

bool SystemPutsDayFirst() {
  // The order of the short date format's fields: year-first formats put the month before the
  // day, which a look at the first character of a formatted date would miss.
  static const bool dayFirst = [] {
    const QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    const qsizetype day = format.indexOf(QLatin1Char('d'));
    const qsizetype month = format.indexOf(QLatin1Char('M'));
    return day >= 0 && month >= 0 && day < month;
  }();
  return dayFirst;
}

QString VariableString(QuintorDoc* doc, Pane* pane, uint32_t cp, uint32_t kind, uint32_t format, uint32_t guidIndex) {
  (void)pane;
  (void)cp;
  if (!doc) return QStringLiteral("?");
  switch (kind) {
    case kVarBookRef:
    case kVarLink:
      return VariableBookmarkName(doc, guidIndex);
    case kVarDate:
      // Only the low 16 bits of format choose the layout, and time is wrapped to a second of the
      // day before formatting.
      return VariableDate(doc->date, format & 0xFFFFu);
    case kVarTime:
      return VariableTime(doc->time % 86400u, format & 0xFFFFu);
    default:
      return QStringLiteral("?");
  }
}

void GetVariableUstring(const KnotInfo* info, Pane* pane, char16_t* buffer) {
  if (!buffer) return;
  QString text;
  // The knot supplies the variable's kind in value, its guid index in value2 and its format in the
  // low 16 bits of value3.
  if (info && info->doc && info->index != kQNNone && info->index < KnotCount(info->doc)) {
    uint32_t cp = 0;
    const Knot k = KnotAt(info->doc, info->index, &cp);
    text = VariableString(info->doc, pane, info->cpFirst, k.value, k.value3 & 0xFFFFu, k.value2);
  }
  if (text.isEmpty()) text = QStringLiteral("?");
  // buffer is length-prefixed: unit 0 holds the length, at most 255 units of text follow, and a 0
  // ends them. The buffer must therefore hold 257 units, and longer text is cut at 255.
  const auto n = static_cast<uint16_t>(std::min<qsizetype>(text.size(), 255));
  buffer[0] = n;
  std::memcpy(buffer + 1, text.utf16(), n * sizeof(char16_t));
  buffer[1 + n] = 0;
}
