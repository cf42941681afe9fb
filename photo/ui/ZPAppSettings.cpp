/*
 * Keeps the photo program's user settings in one shared in-memory record. load() fills that record
 * from Defaults, and each stored setter updates it and writes the value to Defaults at once;
 * session choices live only in memory. The X-macro lists in the header produce the record's
 * fields, accessors, setters and load steps, so one entry reaches all four. The file also builds
 * the file and paste type lists and formats dates by locale. It keeps a page set-up printer whose
 * layout is stored as text; that printer is null until loadPrintInfo() and again after
 * releasePrintInfo().
 */
#include "ZPAppSettings.h"

#include "ColourProfile.h"
#include "Defaults.h"

#include <QByteArray>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QRegularExpression>

#include <type_traits>

QString g_builtinLibraryPath;
QString g_thumbnailCacheFolder;
QStringList g_pasteTypes;
QStringList g_fileTypes;
std::unique_ptr<ZPDateFormatter> g_dateFormatter;

// The locale's long date without its weekday and with the month abbreviated: Qt has no medium
// style of its own, and the long form is the one that orders day, month and year as the
// locale does with words rather than numbers.
ZPDateFormatter::ZPDateFormatter(const QLocale& locale) : m_locale(locale) {
  // Given a long format such as "dddd, MMMM d, yyyy", the weekday removal leaves "MMMM d, yyyy",
  // and the month step turns that into "MMM d, yyyy".
  QString format = locale.dateFormat(QLocale::LongFormat);
  // Matches the weekday with the comma (ASCII or full-width) and spaces after it when it leads, or
  // before it when it trails; being static, it is compiled only once.
  static const QRegularExpression weekday(QStringLiteral("d{4}[,，]?\\s*|[,，]?\\s*d{4}"));
  format.remove(weekday);
  static const QRegularExpression fullMonth(QStringLiteral("M{4}"));
  format.replace(fullMonth, QStringLiteral("MMM"));
  // Trimming drops any space left at either end once the weekday is gone.
  m_format = format.trimmed();
}

// Uses the locale kept at construction, not the current default, so a formatter keeps writing in
// the locale it was made for.
QString ZPDateFormatter::stringFromDate(const QDate& date) const { return m_locale.toString(date, m_format); }

namespace {

// The settings' values, each starting at its entry's default.
struct ZPAppSettingValues {
// Each stored entry becomes a field initialised to its default, so accessors called before load()
// return the defaults.
#define ZP_APP_SETTING_VALUE(Type, name, setter, keyName, keyText, fallback) Type name = fallback;
  ZP_APP_STORED_SETTINGS(ZP_APP_SETTING_VALUE)
#undef ZP_APP_SETTING_VALUE
#define ZP_APP_SESSION_VALUE(Type, name, setter, fallback) Type name = fallback;
  ZP_APP_SESSION_SETTINGS(ZP_APP_SESSION_VALUE)
#undef ZP_APP_SESSION_VALUE
  std::unique_ptr<QPrinter> printInfo;
};

// A function-local static is built on first use, so no other file's static initialisation can
// reach it before it exists.
ZPAppSettingValues& settingValues() {
  static ZPAppSettingValues values;
  return values;
}

// A stored value read back in its entry's type.
template <typename Type>
Type readSetting(const Defaults& d, const QString& key, Type fallback) {
  // The branch is chosen at compile time: bool and double entries have their own readers, and
  // every other type (the qint64 entries) is read as an integer and converted.
  if constexpr (std::is_same_v<Type, bool>)
    return d.boolValue(key, fallback);
  else if constexpr (std::is_same_v<Type, double>)
    return d.doubleValue(key, fallback);
  else
    return Type(d.integerValue(key, fallback));
}

}  // namespace

// The memory copy is updated before the write, so the accessor returns the new value even if the
// write to Defaults has not taken effect.
#define ZP_APP_SETTING_DEFINE(Type, name, setter, keyName, keyText, fallback) \
  Type ZPAppSettings::name() { return settingValues().name; }                 \
  void ZPAppSettings::setter(Type value) {                                    \
    settingValues().name = value;                                             \
    Defaults::standard().setValue(key(keyName), value);                       \
  }
ZP_APP_STORED_SETTINGS(ZP_APP_SETTING_DEFINE)
#undef ZP_APP_SETTING_DEFINE

#define ZP_APP_SESSION_DEFINE(Type, name, setter, fallback)   \
  Type ZPAppSettings::name() { return settingValues().name; } \
  void ZPAppSettings::setter(Type value) { settingValues().name = value; }
ZP_APP_SESSION_SETTINGS(ZP_APP_SESSION_DEFINE)
#undef ZP_APP_SESSION_DEFINE

QString ZPAppSettings::key(const char* name) { return QString::fromLatin1(name); }

void ZPAppSettings::load() {
  const Defaults& d = Defaults::standard();
  ZPAppSettingValues& values = settingValues();
#define ZP_APP_SETTING_LOAD(Type, name, setter, keyName, keyText, fallback) \
  values.name = readSetting<Type>(d, key(keyName), fallback);
  // Overwrites every stored value; calling load() again discards unsaved memory-only changes.
  ZP_APP_STORED_SETTINGS(ZP_APP_SETTING_LOAD)
#undef ZP_APP_SETTING_LOAD
#define ZP_APP_SESSION_LOAD(Type, name, setter, fallback) values.name = fallback;
  ZP_APP_SESSION_SETTINGS(ZP_APP_SESSION_LOAD)
#undef ZP_APP_SESSION_LOAD
}

// Writes only the four save entries, taken from memory; the crop, print and quick-find entries are
// not written here.
void ZPAppSettings::storeSaveSettings() {
  Defaults& d = Defaults::standard();
  const ZPAppSettingValues& values = settingValues();
  d.setValue(key(kSaveFormat), values.saveFormat);
  d.setValue(key(kSaveSizeOption), values.saveSizeOption);
  d.setValue(key(kSaveTiff), values.saveTiff);
  d.setValue(key(kSaveJpeg), values.saveJpeg);
}

// The package extension, then every extension the image reader knows, then the JPEG type.
void ZPAppSettings::buildFileTypes() {
  // Plain assignment rather than append, so a second call rebuilds both lists from scratch.
  g_pasteTypes = {QStringLiteral("zvphoto.copyPhoto")};
  g_fileTypes = {QStringLiteral("ZVphoto")};
  // Keeps the reader's order and skips a format already in the list.
  for (const QByteArray& format : QImageReader::supportedImageFormats()) {
    const QString extension = QString::fromLatin1(format);
    if (!g_fileTypes.contains(extension)) g_fileTypes.append(extension);
  }
  // Added whether or not the reader lists them.
  for (const char* extra : {"heic", "heif"})
    if (!g_fileTypes.contains(QLatin1String(extra))) g_fileTypes.append(QString::fromLatin1(extra));
  if (!g_fileTypes.contains(QStringLiteral("jpeg"))) g_fileTypes.append(QStringLiteral("jpeg"));
  // The extension decides, compared exactly: cameras and cards write upper case (IMG_0001.JPG).
  const qsizetype count = g_fileTypes.size();
  // Starts at 1 so the package type gets no upper-case twin, and stops at the count taken before
  // the loop, so appended entries are not visited again; "jpg" adds "JPG", while an entry that is
  // already upper case adds nothing.
  for (qsizetype i = 1; i < count; ++i) {
    const QString upper = g_fileTypes.at(i).toUpper();
    if (!g_fileTypes.contains(upper)) g_fileTypes.append(upper);
  }
}

// The printer stays owned by the record; this pointer is valid until releasePrintInfo() or the
// next loadPrintInfo() replaces it.
QPrinter* ZPAppSettings::printInfo() { return settingValues().printInfo.get(); }

// The page set-up is kept as text: "paper id;orientation;left top right bottom margins in
// points". Anything else falls back to the printer's defaults.
void ZPAppSettings::loadPrintInfo() {
  std::unique_ptr<QPrinter>& info = settingValues().printInfo;
  // Replacing the pointer deletes any previous printer, so earlier printInfo() pointers must not
  // be kept across a reload.
  info = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // Photos are drawn in sRGB; the print job says so, so the printer keeps their colours.
  ColourProfile::declareSRgb(info.get());
  // For example "0;1;36 36 36 36" gives paper id 0, orientation 1 (landscape) and four margins of
  // 36 points.
  const QStringList parts = Defaults::standard().stringValue(key(kPrintInfo)).split(QLatin1Char(';'));
  if (parts.size() != 3) return;
  bool okSize = false, okOrientation = false;
  const int sizeId = parts.at(0).toInt(&okSize);
  const int orientation = parts.at(1).toInt(&okOrientation);
  const QStringList margins = parts.at(2).split(QLatin1Char(' '));
  // Ids and orientation are checked before the casts below, so no value outside the enums is ever
  // cast.
  if (!okSize || !okOrientation || margins.size() != 4 || sizeId < 0 || sizeId > QPageSize::LastPageSize ||
      (orientation != 0 && orientation != 1))
    return;
  double m[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    m[i] = margins.at(i).toDouble(&ok);
    // One bad margin leaves the whole layout at the printer's defaults; nothing is half-applied.
    if (!ok || m[i] < 0 || m[i] > 1000) return;
  }
  // Margin order is left, top, right, bottom, the same order storePrintInfo() writes.
  const QPageLayout layout(QPageSize(static_cast<QPageSize::PageSizeId>(sizeId)),
                           static_cast<QPageLayout::Orientation>(orientation), QMarginsF(m[0], m[1], m[2], m[3]),
                           QPageLayout::Point);
  info->setPageLayout(layout);
}

void ZPAppSettings::storePrintInfo() {
  const QPrinter* info = printInfo();
  if (!info) return;
  const QPageLayout layout = info->pageLayout();
  const QMarginsF m = layout.margins(QPageLayout::Point);
  // The args fill %1 to %6 in order, giving exactly the three-part text that loadPrintInfo()
  // parses.
  Defaults::standard().setValue(key(kPrintInfo), QStringLiteral("%1;%2;%3 %4 %5 %6")
                                                     .arg(int(layout.pageSize().id()))
                                                     .arg(int(layout.orientation()))
                                                     .arg(m.left())
                                                     .arg(m.top())
                                                     .arg(m.right())
                                                     .arg(m.bottom()));
}

// With no printer loaded, the layout is neither applied nor stored.
void ZPAppSettings::setPageLayout(const QPageLayout& layout) {
  if (QPrinter* info = printInfo()) {
    info->setPageLayout(layout);
    storePrintInfo();
  }
}

void ZPAppSettings::releasePrintInfo() { settingValues().printInfo.reset(); }

// Unlike the entries above, this value is not cached in the record.
bool ZPAppSettings::multipleLibraries() { return Defaults::standard().boolValue(key(kMultipleLibraries), false); }

void ZPAppSettings::setMultipleLibraries(bool multiple) {
  Defaults::standard().setValue(key(kMultipleLibraries), multiple);
}

// The values follow the struct's member order: format, size option, JPEG quality, then TIFF
// compression.
ZPSaveSettings ZPSaveSettings::current() {
  return {ZPAppSettings::saveFormat(), ZPAppSettings::saveSizeOption(), ZPAppSettings::saveJpeg(),
          ZPAppSettings::saveTiff()};
}

ZPPrintSettings ZPPrintSettings::current() {
  return {ZPAppSettings::printLayout(), ZPAppSettings::cropSize(), ZPAppSettings::cropMarks()};
}
