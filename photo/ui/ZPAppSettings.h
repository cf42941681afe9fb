#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>

class QPrinter;

// Process-wide settings of the photo application: made or loaded by the application controller
// at launch and read by windows, views and dialogs (main thread).
extern QString g_builtinLibraryPath;           // the built-in library's folder
extern QString g_thumbnailCacheFolder;         // the thumbnail cache root
extern qint64 g_cropSizeIndex;                 // "zvphoto.cropSize", 0
extern bool g_cropMarks;                       // "zvphoto.cropMarks", NO
extern qint64 g_printLayout;                   // "zvphoto.printLayout", 0
extern std::unique_ptr<QPrinter> g_printInfo;  // "zvphoto.printInfo"
extern QStringList g_pasteTypes;               // "zvphoto.copyPhoto"
extern QStringList g_fileTypes;                // "ZVphoto" and the readable image extensions
extern qint64 g_saveFormat;                    // "zvphoto.saveFormat", 0 (0 JPEG, 1 PDF, 2 PNG, 3 TIFF)
extern qint64 g_sizeOption;                    // "zvphoto.saveSizeOption", 0
extern double g_jpegCompression;               // "zvphoto.saveJpeg", 7.0
extern bool g_tiffCompression;                 // "zvphoto.saveTiff", YES
extern bool g_showCaptions;                    // not stored
extern bool g_showDates;
extern bool g_showFileNames;

// Dates as the user's locale writes them in its medium style: the month abbreviated, the full
// year, no weekday and no time ("Jan 5, 2024", "5 Jan 2024", "5. Jan. 2024").
class ZPDateFormatter {
 public:
  explicit ZPDateFormatter(const QLocale& locale = QLocale());
  QString stringFromDate(const QDate& date) const;
  const QString& format() const { return m_format; }

 private:
  QLocale m_locale;
  QString m_format;
};
extern std::unique_ptr<ZPDateFormatter> g_dateFormatter;  // made by the launch's set-up

namespace ZPAppSettings {

// The settings' defaults keys.
inline constexpr const char* kCropSize = "zvphoto.cropSize";
inline constexpr const char* kCropMarks = "zvphoto.cropMarks";
inline constexpr const char* kPrintLayout = "zvphoto.printLayout";
inline constexpr const char* kPrintInfo = "zvphoto.printInfo";
inline constexpr const char* kSaveFormat = "zvphoto.saveFormat";
inline constexpr const char* kSaveSizeOption = "zvphoto.saveSizeOption";
inline constexpr const char* kSaveJpeg = "zvphoto.saveJpeg";
inline constexpr const char* kSaveTiff = "zvphoto.saveTiff";
inline constexpr const char* kTabOverride = "zvphoto.tabOverride";
inline constexpr const char* kRun = "zvphoto.run";
inline constexpr const char* kEffectSets = "zvphoto.effectSets";
inline constexpr const char* kOpenFiles = "zvphoto.openFiles";
inline constexpr const char* kShowDetail = "zvphoto.showDetail";
inline constexpr const char* kSplit0 = "zvphoto.split0";
inline constexpr const char* kSplit1 = "zvphoto.split1";
inline constexpr const char* kMultipleLibraries = "multipleLibraries";

QString key(const char* name);

void loadCropAndPrintSettings();
void loadSaveSettings();
void buildFileTypes();
// Page set-up from its stored text; absent or unreadable: the default printer's set-up.
void loadPrintInfo();
void storePrintInfo();
void storeSaveSettings();

bool multipleLibraries();

}  // namespace ZPAppSettings
