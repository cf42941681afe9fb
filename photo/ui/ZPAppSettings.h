#pragma once

#include <QLocale>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>

class QPageLayout;
class QPrinter;

// Process-wide values made at launch by the application controller (main thread). They are
// the program's folders and the types it reads, not the user's settings (those are
// ZPAppSettings below).
extern QString g_builtinLibraryPath;    // the built-in library's folder
extern QString g_thumbnailCacheFolder;  // the thumbnail cache root
extern QStringList g_pasteTypes;        // "zvphoto.copyPhoto"
extern QStringList g_fileTypes;         // "ZVphoto" and the readable image extensions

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

// The user's settings of the photo program, one entry each: type, accessor, setter, key
// constant, defaults key, default. A new setting is one line here; its accessor, its loading at
// launch and its storing come from the entry. A setter stores the value under its key at once.
#define ZP_APP_STORED_SETTINGS(X)                                                            \
  X(qint64, cropSize, setCropSize, kCropSize, "zvphoto.cropSize", 0)                         \
  X(bool, cropMarks, setCropMarks, kCropMarks, "zvphoto.cropMarks", false)                   \
  X(qint64, printLayout, setPrintLayout, kPrintLayout, "zvphoto.printLayout", 0)             \
  X(qint64, saveFormat, setSaveFormat, kSaveFormat, "zvphoto.saveFormat", 0)                 \
  X(qint64, saveSizeOption, setSaveSizeOption, kSaveSizeOption, "zvphoto.saveSizeOption", 0) \
  X(double, saveJpeg, setSaveJpeg, kSaveJpeg, "zvphoto.saveJpeg", 7.0)                       \
  X(bool, saveTiff, setSaveTiff, kSaveTiff, "zvphoto.saveTiff", true)                        \
  X(qint64, quickFindOption, setQuickFindOption, kQuickFindOption, "zvphoto.quickFindOption", 0)

// Choices that last for the session only (the lines under the thumbnails): type, accessor,
// setter, default.
#define ZP_APP_SESSION_SETTINGS(X)             \
  X(bool, showCaptions, setShowCaptions, true) \
  X(bool, showDates, setShowDates, true)       \
  X(bool, showFileNames, setShowFileNames, true)

// The settings' one home (main thread). Values are read from the defaults at launch (load())
// and kept here; a job never reads them while it runs, it takes a snapshot when it starts
// (ZPSaveSettings, ZPPrintSettings).
class ZPAppSettings {
 public:
#define ZP_APP_SETTING_DECLARE(Type, name, setter, keyName, keyText, fallback) \
  static constexpr const char* keyName = keyText;                              \
  static constexpr Type name##Default = fallback;                              \
  static Type name();                                                          \
  static void setter(Type value);
  ZP_APP_STORED_SETTINGS(ZP_APP_SETTING_DECLARE)
#undef ZP_APP_SETTING_DECLARE
#define ZP_APP_SESSION_DECLARE(Type, name, setter, fallback) \
  static constexpr Type name##Default = fallback;            \
  static Type name();                                        \
  static void setter(Type value);
  ZP_APP_SESSION_SETTINGS(ZP_APP_SESSION_DECLARE)
#undef ZP_APP_SESSION_DECLARE

  // Keys of values other parts keep in the defaults themselves (window state, the run marker).
  static constexpr const char* kPrintInfo = "zvphoto.printInfo";
  static constexpr const char* kTabOverride = "zvphoto.tabOverride";
  static constexpr const char* kRun = "zvphoto.run";
  static constexpr const char* kEffectSets = "zvphoto.effectSets";
  static constexpr const char* kOpenFiles = "zvphoto.openFiles";
  static constexpr const char* kShowDetail = "zvphoto.showDetail";
  static constexpr const char* kSplit0 = "zvphoto.split0";
  static constexpr const char* kSplit1 = "zvphoto.split1";
  static constexpr const char* kMultipleLibraries = "multipleLibraries";

  static QString key(const char* name);

  // Every stored setting from the defaults; an absent key gives the entry's default. The
  // session's choices go back to their defaults.
  static void load();
  // The save settings under their keys (at quit, so the file holds them even when unchanged).
  static void storeSaveSettings();
  // g_pasteTypes and g_fileTypes (the types are the image reader's, not a choice of the user).
  static void buildFileTypes();

  // The page set-up: from its stored text; absent or unreadable, the default printer's set-up.
  // Null until loaded, and again after releasePrintInfo().
  static QPrinter* printInfo();
  static void loadPrintInfo();
  static void storePrintInfo();
  // Takes the page layout a Page Setup accepted and stores it.
  static void setPageLayout(const QPageLayout& layout);
  // Qt's print system goes while the application still stands.
  static void releasePrintInfo();

  // Read from the defaults each time: the Preferences window writes it and the controller
  // follows at once.
  static bool multipleLibraries();
  static void setMultipleLibraries(bool multiple);

  ZPAppSettings() = delete;
};

// What a save, export or e-mail copy is written with, taken once when the job starts: a change
// to the settings while it waits on its queue never reaches it.
struct ZPSaveSettings {
  qint64 format = ZPAppSettings::saveFormatDefault;  // 0 JPEG, 1 PDF, 2 PNG, 3 TIFF
  qint64 sizeOption = ZPAppSettings::saveSizeOptionDefault;
  double jpegQuality = ZPAppSettings::saveJpegDefault;  // 0-10
  bool tiffCompression = ZPAppSettings::saveTiffDefault;

  static ZPSaveSettings current();
  // The pixel size an image of `size` is written at (size options: 0 full size, 1 2000, 2 1000,
  // 3 600, 4 300 pixels for the longer side).
  QSizeF finalImageSize(const QSizeF& size) const;
  // The image writer's quality value for the format.
  double compression() const;
  // The format's file extension.
  QString extension() const;
};

// What a print job lays out and draws with, taken once when the job starts.
struct ZPPrintSettings {
  qint64 printLayout = ZPAppSettings::printLayoutDefault;
  qint64 cropSize = ZPAppSettings::cropSizeDefault;
  bool cropMarks = ZPAppSettings::cropMarksDefault;

  static ZPPrintSettings current();
};
