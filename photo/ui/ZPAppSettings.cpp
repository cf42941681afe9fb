#include "ZPAppSettings.h"

#include "ColourProfile.h"
#include "Defaults.h"

#include <QByteArray>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QRegularExpression>

QString g_builtinLibraryPath;
QString g_thumbnailCacheFolder;
qint64 g_cropSizeIndex = 0;
bool g_cropMarks = false;
qint64 g_printLayout = 0;
std::unique_ptr<QPrinter> g_printInfo;
QStringList g_pasteTypes;
QStringList g_fileTypes;
qint64 g_saveFormat = 0;
qint64 g_sizeOption = 0;
double g_jpegCompression = 7.0;
bool g_tiffCompression = true;
bool g_showCaptions = true;
bool g_showDates = true;
bool g_showFileNames = true;
std::unique_ptr<ZPDateFormatter> g_dateFormatter;

// The locale's long date without its weekday and with the month abbreviated: Qt has no medium
// style of its own, and the long form is the one that orders day, month and year as the
// locale does with words rather than numbers.
ZPDateFormatter::ZPDateFormatter(const QLocale& locale) : m_locale(locale) {
  QString format = locale.dateFormat(QLocale::LongFormat);
  static const QRegularExpression weekday(QStringLiteral("d{4}[,，]?\\s*|[,，]?\\s*d{4}"));
  format.remove(weekday);
  static const QRegularExpression fullMonth(QStringLiteral("M{4}"));
  format.replace(fullMonth, QStringLiteral("MMM"));
  m_format = format.trimmed();
}

QString ZPDateFormatter::stringFromDate(const QDate& date) const { return m_locale.toString(date, m_format); }

namespace ZPAppSettings {

QString key(const char* name) { return QString::fromLatin1(name); }

void loadCropAndPrintSettings() {
  const Defaults& d = Defaults::standard();
  g_cropSizeIndex = d.integerValue(key(kCropSize), 0);
  g_cropMarks = d.boolValue(key(kCropMarks), false);
  g_printLayout = d.integerValue(key(kPrintLayout), 0);
}

void loadSaveSettings() {
  const Defaults& d = Defaults::standard();
  g_saveFormat = d.integerValue(key(kSaveFormat), 0);
  g_sizeOption = d.integerValue(key(kSaveSizeOption), 0);
  if (d.contains(key(kSaveJpeg))) g_jpegCompression = d.doubleValue(key(kSaveJpeg), 7.0);
  g_tiffCompression = d.boolValue(key(kSaveTiff), true);
}

void storeSaveSettings() {
  Defaults& d = Defaults::standard();
  d.setValue(key(kSaveFormat), g_saveFormat);
  d.setValue(key(kSaveSizeOption), g_sizeOption);
  d.setValue(key(kSaveTiff), g_tiffCompression);
  d.setValue(key(kSaveJpeg), g_jpegCompression);
}

// The package extension, then every extension the image reader knows, then the JPEG type.
void buildFileTypes() {
  g_pasteTypes = {QStringLiteral("zvphoto.copyPhoto")};
  g_fileTypes = {QStringLiteral("ZVphoto")};
  for (const QByteArray& format : QImageReader::supportedImageFormats()) {
    const QString extension = QString::fromLatin1(format);
    if (!g_fileTypes.contains(extension)) g_fileTypes.append(extension);
  }
  for (const char* extra : {"heic", "heif"})
    if (!g_fileTypes.contains(QLatin1String(extra))) g_fileTypes.append(QString::fromLatin1(extra));
  if (!g_fileTypes.contains(QStringLiteral("jpeg"))) g_fileTypes.append(QStringLiteral("jpeg"));
  // The extension decides, compared exactly: cameras and cards write upper case (IMG_0001.JPG).
  const qsizetype count = g_fileTypes.size();
  for (qsizetype i = 1; i < count; ++i) {
    const QString upper = g_fileTypes.at(i).toUpper();
    if (!g_fileTypes.contains(upper)) g_fileTypes.append(upper);
  }
}

// The page set-up is kept as text: "paper id;orientation;left top right bottom margins in
// points". Anything else falls back to the printer's defaults.
void loadPrintInfo() {
  g_printInfo = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // Photos are drawn in sRGB; the print job says so, so the printer keeps their colours.
  ColourProfile::declareSRgb(g_printInfo.get());
  const QStringList parts = Defaults::standard().stringValue(key(kPrintInfo)).split(QLatin1Char(';'));
  if (parts.size() != 3) return;
  bool okSize = false, okOrientation = false;
  const int sizeId = parts.at(0).toInt(&okSize);
  const int orientation = parts.at(1).toInt(&okOrientation);
  const QStringList margins = parts.at(2).split(QLatin1Char(' '));
  if (!okSize || !okOrientation || margins.size() != 4 || sizeId < 0 || sizeId > QPageSize::LastPageSize ||
      (orientation != 0 && orientation != 1))
    return;
  double m[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    m[i] = margins.at(i).toDouble(&ok);
    if (!ok || m[i] < 0 || m[i] > 1000) return;
  }
  const QPageLayout layout(QPageSize(static_cast<QPageSize::PageSizeId>(sizeId)),
                           static_cast<QPageLayout::Orientation>(orientation), QMarginsF(m[0], m[1], m[2], m[3]),
                           QPageLayout::Point);
  g_printInfo->setPageLayout(layout);
}

void storePrintInfo() {
  if (!g_printInfo) return;
  const QPageLayout layout = g_printInfo->pageLayout();
  const QMarginsF m = layout.margins(QPageLayout::Point);
  Defaults::standard().setValue(key(kPrintInfo), QStringLiteral("%1;%2;%3 %4 %5 %6")
                                                     .arg(int(layout.pageSize().id()))
                                                     .arg(int(layout.orientation()))
                                                     .arg(m.left())
                                                     .arg(m.top())
                                                     .arg(m.right())
                                                     .arg(m.bottom()));
}

bool multipleLibraries() { return Defaults::standard().boolValue(key(kMultipleLibraries), false); }

}  // namespace ZPAppSettings
