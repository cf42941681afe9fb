#include "Defaults.h"
#include "TestEnv.h"
#include "ZPAppSettings.h"
#include "ZPThumbnailView.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QSettings>
#include <QVariant>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

// The date line is the locale's medium date: month abbreviated, full year, no weekday.
TEST(ZPDateFormatter, MediumDateOfEachLocale) {
  const QDate date(2024, 1, 5);
  const struct {
    const char* locale;
    const char* text;
  } cases[] = {
      {"en_US", "Jan 5, 2024"},
      {"en_GB", "5 Jan 2024"},
      {"fr_FR", "5 janv. 2024"},
      {"ja_JP", "2024年1月5日"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const ZPDateFormatter formatter{QLocale(QString::fromLatin1(c.locale))};
    EXPECT_EQ(formatter.stringFromDate(date), QString::fromUtf8(c.text)) << formatter.format().toStdString();
  }
}

TEST(ZPDateFormatter, TheGridsDateLineUsesTheProcessFormatter) {
  const QLocale saved;
  QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  g_dateFormatter = std::make_unique<ZPDateFormatter>();
  const double time = double(QDateTime(QDate(2023, 7, 14), QTime(12, 0)).toSecsSinceEpoch());
  EXPECT_EQ(ZPThumbnailView::dateText(time), QStringLiteral("Jul 14, 2023"));
  EXPECT_EQ(ZPThumbnailView::dateText(0), QString());
  QLocale::setDefault(saved);
  g_dateFormatter.reset();
}

namespace {

// One setting as the test knows it: its key as the program has always written it, its default,
// another value, and the typed accessor and setter.
struct SettingRow {
  const char* key;
  QVariant fallback;
  QVariant changed;
  std::function<QVariant()> get;
  std::function<void(const QVariant&)> set;
};

#define ZP_SETTING_ROW(keyText, fallbackValue, changedValue, name, setter, Type)                \
  SettingRow {                                                                                  \
    keyText, QVariant::fromValue(Type(fallbackValue)), QVariant::fromValue(Type(changedValue)), \
        [] { return QVariant::fromValue(ZPAppSettings::name()); },                              \
        [](const QVariant& v) { ZPAppSettings::setter(v.value<Type>()); }                       \
  }

std::vector<SettingRow> settingRows() {
  return {
      ZP_SETTING_ROW("zvphoto.cropSize", 0, 3, cropSize, setCropSize, qint64),
      ZP_SETTING_ROW("zvphoto.cropMarks", false, true, cropMarks, setCropMarks, bool),
      ZP_SETTING_ROW("zvphoto.printLayout", 0, -1, printLayout, setPrintLayout, qint64),
      ZP_SETTING_ROW("zvphoto.saveFormat", 0, 2, saveFormat, setSaveFormat, qint64),
      ZP_SETTING_ROW("zvphoto.saveSizeOption", 0, 4, saveSizeOption, setSaveSizeOption, qint64),
      ZP_SETTING_ROW("zvphoto.saveJpeg", 7.0, 4.5, saveJpeg, setSaveJpeg, double),
      ZP_SETTING_ROW("zvphoto.saveTiff", true, false, saveTiff, setSaveTiff, bool),
      ZP_SETTING_ROW("zvphoto.quickFindOption", 0, 2, quickFindOption, setQuickFindOption, qint64),
  };
}
#undef ZP_SETTING_ROW

// Puts every setting back as it was before a test.
class SettingsScope {
 public:
  SettingsScope() {
    for (const SettingRow& row : settingRows()) m_saved.push_back(row.get());
  }
  ~SettingsScope() {
    const std::vector<SettingRow> rows = settingRows();
    for (size_t i = 0; i < rows.size(); ++i) rows[i].set(m_saved[i]);
  }

 private:
  std::vector<QVariant> m_saved;
};

// The stored text of a key in the settings file on disk, read past the program's own layer.
QString storedText(const QString& file, const char* key) {
  return QSettings(file, QSettings::IniFormat).value(QString::fromLatin1(key)).toString();
}

}  // namespace

// Every stored setting is one row: with nothing stored it has its default; set, it lands on disk
// under its key, and a launch reads it back from there.
TEST(ZPAppSettings, EachSettingRoundTripsThroughItsKeyFromItsDefault) {
  zvtest::ScopedHome home;
  SettingsScope scope;
  const std::vector<SettingRow> rows = settingRows();
#define ZP_COUNT_SETTING(...) +1
  ASSERT_EQ(rows.size(), size_t(0 ZP_APP_STORED_SETTINGS(ZP_COUNT_SETTING))) << "a setting without a row here";
#undef ZP_COUNT_SETTING
  ZPAppSettings::load();
  for (const SettingRow& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(row.get(), row.fallback);
    EXPECT_FALSE(Defaults::standard().contains(QString::fromLatin1(row.key)));
    row.set(row.changed);
    EXPECT_EQ(row.get(), row.changed);
  }
  Defaults::standard().synchronize();
  const QString file = Defaults::standard().filePath();
  for (const SettingRow& row : rows) EXPECT_EQ(storedText(file, row.key), row.changed.toString()) << row.key;
  // A later launch reads each key from the file, whatever the process still holds.
  Defaults::resetForTesting();
  {
    QSettings written(file, QSettings::IniFormat);
    for (const SettingRow& row : rows) written.setValue(QString::fromLatin1(row.key), row.fallback);
  }
  ZPAppSettings::load();
  for (const SettingRow& row : rows) EXPECT_EQ(row.get(), row.fallback) << row.key;
}

// A settings file as earlier versions wrote it (the INI text itself) reads as it always did.
TEST(ZPAppSettings, ReadsTheSettingsFileEarlierVersionsWrote) {
  zvtest::ScopedHome home;
  SettingsScope scope;
  const QString file = Defaults::standard().filePath();
  Defaults::resetForTesting();
  ASSERT_TRUE(zvtest::writeFile(file,
                                "[General]\n"
                                "zvphoto.cropSize=5\n"
                                "zvphoto.cropMarks=true\n"
                                "zvphoto.printLayout=6\n"
                                "zvphoto.saveFormat=3\n"
                                "zvphoto.saveSizeOption=2\n"
                                "zvphoto.saveJpeg=9.5\n"
                                "zvphoto.saveTiff=false\n"
                                "zvphoto.quickFindOption=1\n"));
  ZPAppSettings::load();
  EXPECT_EQ(ZPAppSettings::cropSize(), 5);
  EXPECT_TRUE(ZPAppSettings::cropMarks());
  EXPECT_EQ(ZPAppSettings::printLayout(), 6);
  EXPECT_EQ(ZPAppSettings::quickFindOption(), 1);
  const ZPSaveSettings save = ZPSaveSettings::current();
  EXPECT_EQ(save.format, 3);
  EXPECT_EQ(save.sizeOption, 2);
  EXPECT_DOUBLE_EQ(save.jpegQuality, 9.5);
  EXPECT_FALSE(save.tiffCompression);
  EXPECT_EQ(save.extension(), QStringLiteral("tiff"));
  EXPECT_DOUBLE_EQ(save.compression(), 0.0);
  // Quitting writes the save settings back under the same keys, unchanged.
  ZPAppSettings::storeSaveSettings();
  Defaults::standard().synchronize();
  const QString text = QString::fromUtf8(zvtest::readFile(file));
  for (const char* line : {"zvphoto.saveFormat=3", "zvphoto.saveSizeOption=2", "zvphoto.saveJpeg=9.5",
                           "zvphoto.saveTiff=false", "zvphoto.cropSize=5"})
    EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.toStdString();
}
