/*
 * Checks how ZPImageMetadata turns a photo's Exif and XMP into named display rows, a creation date
 * and a GPS position. Files are written with exiv2 and read back through readFile or readData. The
 * value converters are called directly, and fromTags is fed hand-made Tag lists under rules
 * installed with setRulesForTesting. TearDown restores the saved locale and the shipped rules, and
 * the log checks shut the logger down before they read its file. ZPFileRef and ZPMetadataSource
 * are checked for reads on a worker and for reads of the file already opened.
 */
#include "ZPImageMetadata.h"

#include "DrawingLinks.h"
#include "FifoGuard.h"
#include "KXLogger.h"
#include "TestEnv.h"
#include "ZPFileRef.h"
#include "ZPMetadataSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include <functional>

namespace {

using Tag = ZPImageMetadata::Tag;

QString metaValueOf(const ZPImageMetadata& table, const QString& name) {
  for (const ZPImageMetadata::Row& row : table.rows)
    if (row.name == name) return row.value;
  return QStringLiteral("<none>");
}

// Row names in table order, used both for order checks and for asserting that a name is absent.
QStringList metaNames(const ZPImageMetadata& table) {
  QStringList names;
  for (const ZPImageMetadata::Row& row : table.rows) names << row.name;
  return names;
}

// One text item under the given name; kind keeps Tag's default, which fromTags treats as a plain
// value.
Tag metaText(const QString& name, const QString& value) {
  Tag tag;
  tag.name = name;
  tag.items = {value};
  return tag;
}

// A small image whose Exif block exiv2 writes from the given tags ("Exif.Photo.FNumber" -> "28/10").
bool metaWriteImage(const QString& path, const char* format,
                    const std::vector<std::pair<const char*, const char*>>& exif,
                    const std::function<void(Exiv2::XmpData&)>& xmp = {}) {
  // QImage::save doesn't create folders, so the parent folder under the scoped home is made first.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(32, 24, QImage::Format_RGB32);
  image.fill(Qt::darkYellow);
  // Qt writes the pixels; exiv2 then opens that file and writes the given Exif into it, and also
  // the XMP when a filler is given.
  if (!image.save(path, format)) return false;
  // exiv2 reports a bad key or value by throwing; any exception becomes false, so the caller's
  // ASSERT fails instead of the test aborting.
  try {
    std::unique_ptr<Exiv2::Image> file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    Exiv2::ExifData data;
    // Each string is parsed by the key's own type, which is why rationals are written as n/d and
    // byte arrays as spaced numbers.
    for (const auto& [key, value] : exif) data[key] = value;
    file->setExifData(data);
    if (xmp) {
      Exiv2::XmpData packet;
      xmp(packet);
      file->setXmpData(packet);
    }
    file->writeMetadata();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool metaWriteJpeg(const QString& path, const std::vector<std::pair<const char*, const char*>>& exif,
                   const std::function<void(Exiv2::XmpData&)>& xmp = {}) {
  return metaWriteImage(path, "JPG", exif, xmp);
}

// Writes each case's Exif into a JPEG of its own and checks the rows read back ("<none>": no row
// of that name).
template <typename Cases>
void expectRowsOfWrittenFiles(const zvtest::ScopedHome& home, const Cases& cases) {
  // Cases supply file, exif and rows; each row pairs a display name with its expected value.
  for (const auto& c : cases) {
    const QString path = home.file(QStringLiteral("Pictures/") + QLatin1String(c.file));
    // An ASSERT inside this helper returns from the helper only, so a failed write skips the
    // remaining cases of the table.
    ASSERT_TRUE(metaWriteJpeg(path, c.exif)) << c.file;
    const ZPImageMetadata table = ZPImageMetadata::readFile(path);
    for (const auto& [name, value] : c.rows)
      EXPECT_EQ(metaValueOf(table, QString::fromUtf8(name)), QString::fromUtf8(value)) << c.file << ": " << name;
  }
}

class ZPImageMetadataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The logger is shut down here and in TearDown; the log checks shut it down again before they
    // read the log file.
    KXLogger::sharedInstance().shutDown();
    // Dates show in the user's locale: these tests are written for American English.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void TearDown() override {
    // savedLocale was built with the fixture, before SetUp changed the default; the shipped rules
    // come back for tests that replaced them.
    QLocale::setDefault(savedLocale);
    ZPImageMetadata::setRulesForTesting(std::nullopt);
    KXLogger::sharedInstance().shutDown();
  }
  zvtest::ScopedHome home;
  const QLocale savedLocale;
};

// A camera's Exif block, read back through the XMP conversion and the shipped rules.
TEST_F(ZPImageMetadataTest, CameraExifBecomesReadableRows) {
  const QString path = home.file(QStringLiteral("Pictures/camera.jpg"));
  // Rationals are written as n/d and ExifVersion as four spaced byte values. Each GPS coordinate
  // is written as degrees, minutes and seconds rationals, with a separate reference letter.
  ASSERT_TRUE(metaWriteJpeg(path, {{"Exif.Image.Make", "Canon"},
                                   {"Exif.Image.Model", "EOS 5D"},
                                   {"Exif.Image.Orientation", "6"},
                                   {"Exif.Photo.FNumber", "28/10"},
                                   {"Exif.Photo.ExposureTime", "1/200"},
                                   {"Exif.Photo.ShutterSpeedValue", "5/1"},
                                   {"Exif.Photo.ApertureValue", "297/100"},
                                   {"Exif.Photo.DateTimeOriginal", "2019:05:17 14:30:12"},
                                   {"Exif.Photo.SubSecTimeOriginal", "25"},
                                   {"Exif.Photo.Flash", "16"},
                                   {"Exif.Photo.ExposureProgram", "3"},
                                   {"Exif.Photo.MeteringMode", "255"},
                                   {"Exif.Photo.WhiteBalance", "1"},
                                   {"Exif.Photo.ColorSpace", "65535"},
                                   {"Exif.Photo.PixelXDimension", "32"},
                                   {"Exif.Photo.PixelYDimension", "24"},
                                   {"Exif.Photo.ExifVersion", "48 50 51 50"},
                                   {"Exif.GPSInfo.GPSLatitudeRef", "N"},
                                   {"Exif.GPSInfo.GPSLatitude", "48/1 51/1 24/1"},
                                   {"Exif.GPSInfo.GPSLongitudeRef", "W"},
                                   {"Exif.GPSInfo.GPSLongitude", "2/1 21/1 3/1"}}));
  const ZPImageMetadata table = ZPImageMetadata::readFile(path);
  ASSERT_FALSE(table.noMetadata);
  const struct {
    const char* name;
    const char* value;
  } expected[] = {
      {"Make", "Canon"},
      {"Model", "EOS 5D"},
      {"Orientation", "Rotate 90°⤸"},
      {"F-number", "f/2.8"},
      {"Exposure time", "1/200"},
      {"Shutter speed", "1/30"},
      {"Date taken", "5/17/2019 2:30:12 PM"},
      {"Flash", "Off, did not fire"},
      {"Exposure program", "Aperture-priority AE"},
      {"Metering mode", "Other"},
      {"White balance", "Manual"},
      {"Color space", "Uncalibrated"},
      {"Pixel size", "32 x 24"},
  };
  for (const auto& e : expected)
    EXPECT_EQ(metaValueOf(table, QString::fromUtf8(e.name)), QString::fromUtf8(e.value)) << e.name;
  // APEX apertures, versions and sub-second tags make no rows.
  for (const char* hidden : {"Aperture", "Exif version", "Subsec time original", "SubSecTimeOriginal"})
    EXPECT_FALSE(metaNames(table).contains(QString::fromLatin1(hidden))) << hidden;
  // SubSecTimeOriginal 25 adds 0.25 s, so the date carries 250 ms that the Date taken row leaves
  // out.
  EXPECT_EQ(table.creationDate, QDateTime(QDate(2019, 5, 17), QTime(14, 30, 12, 250)));
  // 48 + 51/60 + 24/3600 = 48.856667. The longitude 2 + 21/60 + 3/3600 = 2.350833 turns negative
  // for W. Each has six decimals, latitude first.
  EXPECT_EQ(table.gpsCoordinates, QStringLiteral("48.856667,-2.350833"));
  // Sorted by name without regard to case.
  const QStringList names = metaNames(table);
  QStringList sorted = names;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  // stable_sort leaves an already ordered list as it is, so equality means the rows came in
  // case-insensitive order.
  EXPECT_EQ(names, sorted);
}

// XMP of the file itself: arrays join, alternatives give their default text, a structure other
// than Flash is left out.
TEST_F(ZPImageMetadataTest, XmpArraysAlternativesAndFlashStructure) {
  const QString path = home.file(QStringLiteral("Pictures/xmp.jpg"));
  ASSERT_TRUE(metaWriteJpeg(path, {}, [](Exiv2::XmpData& xmp) {
    // A bag of two items. 1/2 shows as 0.50, so array items go through the fraction conversion
    // too, and they are joined with a comma and a space.
    std::unique_ptr<Exiv2::Value> bag = Exiv2::Value::create(Exiv2::xmpBag);
    bag->read("beach");
    bag->read("1/2");
    xmp.add(Exiv2::XmpKey("Xmp.dc.subject"), bag.get());
    // The lang prefix makes an alternative whose x-default text, Summer, is what the Title row
    // shows.
    xmp["Xmp.dc.title"] = "lang=\"x-default\" Summer";
    // One empty structure value serves as the parent of both Flash and DerivedFrom before their
    // fields are set. Flash's fields become words, and DerivedFrom makes no row.
    Exiv2::XmpTextValue structure;
    structure.setXmpStruct();
    xmp.add(Exiv2::XmpKey("Xmp.exif.Flash"), &structure);
    xmp.add(Exiv2::XmpKey("Xmp.xmpMM.DerivedFrom"), &structure);
    xmp["Xmp.exif.Flash/exif:Fired"] = "True";
    xmp["Xmp.exif.Flash/exif:Mode"] = "3";
    xmp["Xmp.xmpMM.DerivedFrom/stRef:documentID"] = "abc";
    xmp["Xmp.xmp.Rating"] = "3";
  }));
  const ZPImageMetadata table = ZPImageMetadata::readFile(path);
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Subject")), QStringLiteral("beach, 0.50"));
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Title")), QStringLiteral("Summer"));
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Flash")), QStringLiteral("Auto, fired"));
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Rating")), QStringLiteral("3"));
  EXPECT_EQ(metaNames(table).filter(QStringLiteral("Derived")), QStringList());
  // Nothing written here is a date or a position, so neither one is derived.
  EXPECT_FALSE(table.creationDate.isValid());
  EXPECT_TRUE(table.gpsCoordinates.isEmpty());
}

TEST_F(ZPImageMetadataTest, FilesWithoutMetadataGiveNoTable) {
  const QString plain = home.file(QStringLiteral("Pictures/plain.jpg"));
  ASSERT_TRUE(metaWriteJpeg(plain, {}));
  const QString notImage = home.file(QStringLiteral("Pictures/notes.jpg"));
  ASSERT_TRUE(zvtest::writeFile(notImage, "just some text, not a picture"));
  // A JPEG without metadata, a text file named .jpg and a path with no file all give the same
  // empty table, not an error.
  for (const QString& path : {plain, notImage, home.file(QStringLiteral("Pictures/missing.jpg"))}) {
    const ZPImageMetadata table = ZPImageMetadata::readFile(path);
    EXPECT_TRUE(table.noMetadata) << path.toStdString();
    EXPECT_TRUE(table.rows.empty());
    EXPECT_FALSE(table.creationDate.isValid());
  }
}

TEST_F(ZPImageMetadataTest, Fractions) {
  // Each case gives resolveFraction a text, a count of decimals and whether to keep a fraction
  // form, then checks the text shown and the number written back.
  const struct {
    const char* value;
    int digits;
    bool keep;
    const char* shown;
    double number;  // NAN: none given back
  } cases[] = {
      {"28/10", 2, false, "2.80", 2.8},
      {"4/1", 2, false, "4", 4},
      {"1/200", 0, true, "1/200", 0.005},
      {"1/200", 0, false, "0.005", 0.005},
      {"10/2000", 0, true, "1/200", 0.005},
      {"1/3", 2, false, "0.33", 1.0 / 3},
      {"-1/3", 2, false, "-0.33", -1.0 / 3},
      {"-2/6", 0, true, "-1/3", -1.0 / 3},
      {"0/5", 2, false, "0", 0},
      {"0/0", 2, false, "0", 0},
      {"6/3", 3, false, "2", 2},
      {"7/7", 3, true, "1", 1},
      {"5/0", 2, false, "5/0", NAN},
      {"/5", 2, false, "/5", NAN},
      {"5/", 2, false, "5/", NAN},
      {"1/2/3", 2, false, "1/2/3", NAN},
      {"1-/2", 2, false, "1-/2", NAN},
      {"a/b", 2, false, "a/b", NAN},
      {"2.5", 2, false, "2.5", NAN},
      // Beyond 64 bits: shown as written, never wrapped.
      {"99999999999999999999/3", 2, false, "99999999999999999999/3", NAN},
      {"-9223372036854775808/2", 2, false, "-4611686018427387904", -4.611686018427387904e18},
      {"-9223372036854775808/3", 0, true, "-9223372036854775808/3", -3.0744573456182584e18},
  };
  // The cases show these rules. A whole quotient drops its decimals (4/1 → 4, 6/3 → 2), and keep
  // reduces by the common divisor (10/2000 → 1/200, 7/7 → 1). 0/0 gives 0. n/0, and anything but
  // one integer over another, comes back as written with no number. The lowest 64-bit numerator
  // still divides, giving -4611686018427387904 for /2.
  for (const auto& c : cases) {
    // Starting at NAN lets a case that expects no number fail if resolveFraction writes one.
    double number = NAN;
    const QString shown = ZPImageMetadata::resolveFraction(QString::fromLatin1(c.value), c.digits, c.keep, &number);
    EXPECT_EQ(shown, QString::fromLatin1(c.shown)) << c.value;
    // A NAN expectation means no number. Otherwise a tolerance of 1e-12 of the magnitude, plus
    // 1e-12 for zero, absorbs double rounding of values near 4.6e18.
    if (std::isnan(c.number))
      EXPECT_TRUE(std::isnan(number)) << c.value;
    else
      EXPECT_NEAR(number, c.number, std::fabs(c.number) * 1e-12 + 1e-12) << c.value;
  }
}

TEST_F(ZPImageMetadataTest, ShutterSpeedsAsApexValues) {
  // shutterSpeedText reads an APEX value v as 2^-v seconds: 5 gives 1/32, shown as 1/30; -1 gives
  // 2 s; 0 gives 1/1; 19868/4049 ≈ 4.907 gives about 1/30. Values of 100 and -70, text and n/0
  // convert to nothing.
  const struct {
    const char* value;
    const char* shown;  // null: not converted
  } cases[] = {
      {"5/1", "1/30"},
      {"8/1", "1/255"},
      {"-1/1", "2"},
      {"0/1", "1/1"},
      {"4/1", "1/16"},
      {"19868/4049", "1/30"},
      {"7", "1/125"},
      {"-3", "8"},
      {"100/1", nullptr},
      {"-70/1", nullptr},
      {"abc", nullptr},
      {"1/0", nullptr},
      // Short of 10 the tenths stay, so that the speed agrees with the exposure time (0.4 s).
      {"1321928/1000000", "1/2.5"},
      {"-1321928/1000000", "2.5"},
      {"3/2", "1/2.8"},
      {"1/1", "1/2"},
      {"1584963/1000000", "1/3"},
      {"678072/1000000", "1/1.6"},
      {"3321928/1000000", "1/10"},
  };
  // Worked cases: 1.321928 ≈ log2 2.5 gives 1/2.5, and 2^1.5 ≈ 2.83 gives 1/2.8. 1.584963 ≈ log2 3
  // gives 1/3 with no zero tenth, and 3.321928 ≈ log2 10 gives 1/10.
  for (const auto& c : cases) {
    const std::optional<QString> shown = ZPImageMetadata::shutterSpeedText(QString::fromLatin1(c.value));
    if (c.shown)
      EXPECT_EQ(shown.value_or(QStringLiteral("<none>")), QString::fromLatin1(c.shown)) << c.value;
    else
      EXPECT_FALSE(shown.has_value()) << c.value;
  }
  // An APEX value that can't be shown keeps its own text through the plain conversion.
  ZPImageMetadata::setRulesForTesting(
      ZPImageMetadata::Rules{{QStringLiteral("ShutterSpeedValue"), {9, false, 0, false, {}}}});
  // The row is found as Shutter speed: the display name drops the Value ending even when the value
  // itself isn't converted.
  EXPECT_EQ(
      metaValueOf(ZPImageMetadata::fromTags({metaText(QStringLiteral("ShutterSpeedValue"), QStringLiteral("100/1"))}),
                  QStringLiteral("Shutter speed")),
      QStringLiteral("100"));
}

TEST_F(ZPImageMetadataTest, Dates) {
  const struct {
    // convertDate rewrites value in place and fills date only when a pointer is given; a false
    // return, as for the 0000-01-01 case, drops the value.
    const char* value;
    bool wanted;
    const char* shown;  // null: the value is removed
    QDateTime date;
  } cases[] = {
      // In the user's locale, to the second: the date keeps the fraction.
      {"2019-05-17T14:30:12", true, "5/17/2019 2:30:12 PM", QDateTime(QDate(2019, 5, 17), QTime(14, 30, 12))},
      {"2019-05-17T14:30:12.25", true, "5/17/2019 2:30:12 PM", QDateTime(QDate(2019, 5, 17), QTime(14, 30, 12, 250))},
      {"2019-05-17T14:30:12.25", false, "5/17/2019 2:30:12 PM", {}},
      {"2019-05-17T14:30:12.123456", false, "5/17/2019 2:30:12 PM", {}},
      {"2019-05-17T14:30:12-05:00", true, "5/17/2019 2:30:12 PM -05:00",
       QDateTime(QDate(2019, 5, 17), QTime(14, 30, 12), QTimeZone(-5 * 3600))},
      {"2019-05-17T14:30:12+02:00", true, "5/17/2019 2:30:12 PM +02:00",
       QDateTime(QDate(2019, 5, 17), QTime(14, 30, 12), QTimeZone(2 * 3600))},
      {"2019-05-17T14:30:12.5Z", true, "5/17/2019 2:30:12 PM UTC",
       QDateTime(QDate(2019, 5, 17), QTime(14, 30, 12, 500), QTimeZone::utc())},
      {"0000-01-01T00:00:00", true, nullptr, {}},
      // Not a date of this form: shown unchanged, no date.
      {"2019-05-17", true, "2019-05-17", {}},
      {"2019.05-17T14:30:12", true, "2019.05-17T14:30:12", {}},
      {"19-05-17T14:30:12", true, "19-05-17T14:30:12", {}},
      {"2019-05-17T14:30:12T1", true, "2019-05-17T14:30:12T1", {}},
      {"2019-05-17-01T14:30:12", true, "2019-05-17-01T14:30:12", {}},
      // Unreadable parts: converted for display, but no date.
      {"2019-13-17T14:30:12", true, "13/17/2019 14:30:12.000", {}},
      {"2019-05-17T14:30", true, "5/17/2019 2:30:00 PM", {}},
  };
  // The cases show these rules. The row keeps seconds but drops a fraction that the date keeps
  // (.25 → 250 ms, .5Z → 500 ms UTC). An offset shows as ±hh:mm, and Z shows as UTC. A month of
  // 13, or a time without seconds, is still rewritten but yields no date.
  for (const auto& c : cases) {
    QString value = QString::fromLatin1(c.value);
    QDateTime date;
    // A null pointer asks for no date, so date stays default and matches the cases' empty
    // QDateTime.
    const bool kept = ZPImageMetadata::convertDate(value, c.wanted ? &date : nullptr);
    if (!c.shown) {
      EXPECT_FALSE(kept) << c.value;
      continue;
    }
    EXPECT_TRUE(kept) << c.value;
    EXPECT_EQ(value, QString::fromLatin1(c.shown)) << c.value;
    EXPECT_EQ(date, c.date) << c.value;
    // QDateTime equality compares moments only, so the offset is checked on its own: 14:30:12 at
    // -05:00 must not pass as the same moment in another zone.
    if (c.date.isValid()) {
      EXPECT_EQ(date.offsetFromUtc(), c.date.offsetFromUtc()) << c.value;
    }
  }
}

TEST_F(ZPImageMetadataTest, GpsCoordinates) {
  // convertGpsCoordinate takes degrees, a comma, decimal minutes and a hemisphere letter, plus a
  // bound of 90 or 180 degrees; the result has six decimals.
  const struct {
    const char* text;
    int max;
    const char* degrees;  // null: not understood
  } cases[] = {
      {"48,51.40N", 90, "48.856667"},
      {"2,21.05E", 180, "2.350833"},
      {"2,21.05W", 180, "-2.350833"},
      {"33,52.2S", 90, "-33.870000"},
      {"2,21.05w", 180, "-2.350833"},
      {"48,51.4000200N", 90, "48.856667"},
      {"48", 90, "48.000000"},
      {"48,", 90, "48.000000"},
      {"48,30", 90, "48.500000"},
      {"48,30N", 90, nullptr},
      {"N48,30.0", 90, nullptr},
      {"48;30.0N", 90, nullptr},
      {"", 90, nullptr},
      {"91,0.0N", 90, nullptr},
      {"90,30.0N", 90, nullptr},
      {"181,0.0E", 180, nullptr},
      {"179,59.9E", 180, "179.998333"},
      {"48,60.0N", 90, nullptr},
      {"99999999999,0.0N", 90, nullptr},
  };
  // Worked: 48 + 51.40/60 = 48.856667, and S or W in either case makes it negative. A bare 48, or
  // 48,30, reads without a letter, but 48,30N with whole minutes does not. 179 + 59.9/60 =
  // 179.998333 is accepted, while 90,30.0N passes 90 and 48,60.0N has one minute too many.
  for (const auto& c : cases) {
    const std::optional<QString> degrees = ZPImageMetadata::convertGpsCoordinate(QString::fromLatin1(c.text), c.max);
    if (c.degrees)
      EXPECT_EQ(degrees.value_or(QStringLiteral("<none>")), QString::fromLatin1(c.degrees)) << c.text;
    else
      EXPECT_FALSE(degrees.has_value()) << c.text;
  }
  // Both are needed for a position.
  ZPImageMetadata::setRulesForTesting(
      ZPImageMetadata::Rules{{QStringLiteral("GPSLatitude"), {30, false, 0, false, {}}},
                             {QStringLiteral("GPSLongitude"), {31, false, 0, false, {}}}});
  // Under the test's rules, codes 30 and 31 mark latitude and longitude; either one alone gives no
  // position.
  EXPECT_TRUE(ZPImageMetadata::fromTags({metaText(QStringLiteral("GPSLatitude"), QStringLiteral("48,51.40N"))})
                  .gpsCoordinates.isEmpty());
  const ZPImageMetadata both =
      ZPImageMetadata::fromTags({metaText(QStringLiteral("GPSLatitude"), QStringLiteral("48,51.40N")),
                                 metaText(QStringLiteral("GPSLongitude"), QStringLiteral("2,21.05E"))});
  EXPECT_EQ(both.gpsCoordinates, QStringLiteral("48.856667,2.350833"));
  // The rows turn decimal minutes into minutes and seconds: 51.40' is 51' plus 0.40 × 60 = 24",
  // and 21.05' is 21' 3". The names stay GPSLatitude and GPSLongitude under these rules.
  EXPECT_EQ(metaValueOf(both, QStringLiteral("GPSLatitude")), QStringLiteral("48° 51' 24\" N"));
  EXPECT_EQ(metaValueOf(both, QStringLiteral("GPSLongitude")), QStringLiteral("2° 21' 3\" E"));
}

TEST_F(ZPImageMetadataTest, LabelsByCode) {
  const struct {
    int code;
    const char* value;
    const char* label;
  } cases[] = {
      {6, "3", "Aperture-priority AE"},
      {6, "10", "Undefined"},
      {6, "-1", "Undefined"},
      {12, "2", "Auto bracket"},
      {13, "255", "Other"},
      {13, "6", "Partial"},
      {14, "8", "Rotate 270°⤸"},
      {15, "2", "Inches"},
      {16, "3", "Night"},
      {16, "7", "Other"},
      {16, "-2", "Other"},
      {17, "2", "1-chip color area"},
      {19, "8", "Portrait"},
      {20, "1", "Low"},
      {24, "2", "High"},
      {25, "9", "Normal"},
      {21, "50331648", "Digital camera"},
      {21, "3", "Digital camera"},
      {22, "4", "High gain down"},
      {23, "255", "Other"},
      {23, "24", "ISO studio tungsten"},
      {23, "25", "Unknown"},
      {26, "7", "Standard output & recommended exposure index & ISO speed"},
      {27, "3", "Distant"},
      {29, "1", "Mirror vertical "},
      {29, "8", "Horizontal (normal)"},
      {6, "text", "Undefined"},
      {14, "99999999999999999999", "Unknown"},
  };
  // Each code picks labels for the value. A value outside them gets a fallback (Undefined, Other
  // or Unknown), and that includes text and a number beyond 64 bits. 50331648 (3 << 24) gets the
  // label of 3. Codes 4 and 0 give no label at all.
  for (const auto& c : cases)
    EXPECT_EQ(ZPImageMetadata::labelForCode(c.code, QString::fromLatin1(c.value)).value_or(QStringLiteral("<none>")),
              QString::fromUtf8(c.label))
        << c.code << " " << c.value;
  EXPECT_FALSE(ZPImageMetadata::labelForCode(4, QStringLiteral("1")).has_value());
  EXPECT_FALSE(ZPImageMetadata::labelForCode(0, QStringLiteral("1")).has_value());
}

// Codes, names and order through the whole table, with rules of the test's own.
TEST_F(ZPImageMetadataTest, TableFromTags) {
  using R = ZPImageMetadata::Rule;
  // Rule fields as used here are the code, whether to ignore the tag, a count of decimals, a
  // further flag and a display name. Codes 7 and 8 join the pixel sizes into one row under the
  // second rule's name, Pixels; the first rule's name, Size, never shows.
  ZPImageMetadata::setRulesForTesting(ZPImageMetadata::Rules{
      {QStringLiteral("ColorSpace"), R{1, false, 0, false, {}}},
      {QStringLiteral("DateCreated"), R{2, false, 0, false, {}}},
      {QStringLiteral("DateTimeOriginal"), R{2, false, 0, false, {}}},
      {QStringLiteral("ModifyDate"), R{5, false, 0, false, {}}},
      {QStringLiteral("Version"), R{3, false, 0, false, {}}},
      {QStringLiteral("PixelXDimension"), R{7, false, 0, false, QStringLiteral("Size")}},
      {QStringLiteral("PixelYDimension"), R{8, false, 0, false, QStringLiteral("Pixels")}},
      {QStringLiteral("XResolution"), R{10, false, 0, false, {}}},
      {QStringLiteral("YResolution"), R{11, false, 0, false, {}}},
      {QStringLiteral("WhiteBalance"), R{18, false, 0, false, {}}},
      {QStringLiteral("Hidden"), R{0, true, 0, false, {}}},
      {QStringLiteral("Focal"), R{0, false, 2, false, {}}},
  });
  // A flash given as a structure whose fired field is the text false shows simply as No.
  Tag flashOff;
  flashOff.name = QStringLiteral("Flash");
  flashOff.kind = Tag::kFlash;
  flashOff.fired = QStringLiteral("false");
  // An array's items are joined, with 3/4 becoming 0.75, giving sea, 0.75 under Subject.
  Tag keywords;
  keywords.name = QStringLiteral("subject");
  keywords.kind = Tag::kArray;
  keywords.items = {QStringLiteral("sea"), QStringLiteral("3/4")};
  // A copy of the array with no items makes no Creator row.
  Tag emptyArray = keywords;
  emptyArray.name = QStringLiteral("creator");
  emptyArray.items = {};
  // A tag of kind kOther makes no row, so Strange is absent from the names.
  Tag other;
  other.name = QStringLiteral("Strange");
  other.kind = Tag::kOther;
  // These tags are left out of the expected names: Hidden by its rule, SubsecTime, [abc, the blank
  // value, XResolution without its partner, the empty array and Strange. make and subject become
  // Make and Subject.
  const ZPImageMetadata table = ZPImageMetadata::fromTags({
      metaText(QStringLiteral("Model"), QStringLiteral("X100")),
      metaText(QStringLiteral("make"), QStringLiteral("Fuji")),
      metaText(QStringLiteral("ColorSpace"), QStringLiteral("2")),
      metaText(QStringLiteral("DateCreated"), QStringLiteral("2020-02-03T04:05:06")),
      metaText(QStringLiteral("DateTimeOriginal"), QStringLiteral("2021-02-03T04:05:06")),
      metaText(QStringLiteral("ModifyDate"), QStringLiteral("2022-02-03T04:05:06.5")),
      metaText(QStringLiteral("Version"), QStringLiteral("1/2")),
      metaText(QStringLiteral("PixelXDimension"), QStringLiteral("4000")),
      metaText(QStringLiteral("PixelYDimension"), QStringLiteral("3000/1")),
      metaText(QStringLiteral("XResolution"), QStringLiteral("72/1")),  // its partner never comes
      metaText(QStringLiteral("WhiteBalance"), QStringLiteral("0")),
      metaText(QStringLiteral("Hidden"), QStringLiteral("secret")),
      metaText(QStringLiteral("SubsecTime"), QStringLiteral("25")),
      metaText(QStringLiteral("[abc"), QStringLiteral("x")),
      metaText(QStringLiteral("[1"), QStringLiteral("first")),
      metaText(QStringLiteral("Focal"), QStringLiteral("35/3")),
      metaText(QStringLiteral("Exposure"), QStringLiteral("1/3")),
      metaText(QStringLiteral("ApertureValue"), QStringLiteral("1/4")),
      metaText(QStringLiteral("Blank"), QStringLiteral("   ")),
      metaText(QStringLiteral("Auto"), QStringLiteral("TRUE")),
      metaText(QStringLiteral("Manual"), QStringLiteral("false")),
      flashOff,
      keywords,
      emptyArray,
      other,
  });
  // Case-insensitive order puts [1 before every letter, because [ comes before a in the folded
  // comparison.
  const QStringList expectedNames = {
      QStringLiteral("[1"),          QStringLiteral("Aperture"),      QStringLiteral("Auto"),
      QStringLiteral("Color space"), QStringLiteral("Date created"),  QStringLiteral("Date time original"),
      QStringLiteral("Exposure"),    QStringLiteral("Flash"),         QStringLiteral("Focal"),
      QStringLiteral("Make"),        QStringLiteral("Manual"),        QStringLiteral("Model"),
      QStringLiteral("Modify date"), QStringLiteral("Pixels"),        QStringLiteral("Subject"),
      QStringLiteral("Version"),     QStringLiteral("White balance"),
  };
  EXPECT_EQ(metaNames(table), expectedNames);
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Color space")), QStringLiteral("Adobe RGB"));
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Date created")), QStringLiteral("2/3/2020 4:05:06 AM"));
  // Only the first date found is wanted.
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Date time original")), QStringLiteral("2/3/2021 4:05:06 AM"));
  // The .5 of ModifyDate is left out of the row, as it is in convertDate.
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Modify date")), QStringLiteral("2/3/2022 4:05:06 AM"));
  // The year is 2020 from DateCreated, not 2021 from DateTimeOriginal, though both tags carry code
  // 2.
  EXPECT_EQ(table.creationDate, QDateTime(QDate(2020, 2, 3), QTime(4, 5, 6)));
  // Code 3 leaves 1/2 as written, unlike an array item or a plain value.
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Version")), QStringLiteral("1/2"));
  // 3000/1 resolves to 3000 before the two sizes are joined.
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Pixels")), QStringLiteral("4000 x 3000"));
  EXPECT_EQ(metaValueOf(table, QStringLiteral("White balance")), QStringLiteral("Auto"));
  // Focal's rule asks for 2 decimals, so 35/3 = 11.666… shows as 11.67. Exposure has no rule and
  // gets the plain 3 decimals, 0.333.
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Focal")), QStringLiteral("11.67"));
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Exposure")), QStringLiteral("0.333"));
  // TRUE and false show as Yes and No.
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Auto")), QStringLiteral("Yes"));
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Manual")), QStringLiteral("No"));
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Flash")), QStringLiteral("No"));
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Subject")), QStringLiteral("sea, 0.75"));
  EXPECT_FALSE(table.noMetadata);
}

TEST_F(ZPImageMetadataTest, DisplayNames) {
  // displayName splits camel case into words that are lower case after the first, and keeps a run
  // of capitals with the word after it (ISOSpeed, FNumber, GPSLatitude). It drops a trailing Value
  // in any case, capitalises the first letter, and leaves a bare Value alone.
  const struct {
    const char* tag;
    const char* name;
  } cases[] = {
      {"ExposureTime", "Exposure time"},
      {"ApertureValue", "Aperture"},
      {"exposureBiasValue", "Exposure bias"},
      {"FNumber", "FNumber"},
      {"GPSLatitude", "GPSLatitude"},
      {"subject", "Subject"},
      {"Value", "Value"},
      {"ISOSpeedRatings", "ISOSpeed ratings"},
      {"BrightnessVALUE", "Brightness"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZPImageMetadata::displayName(QString::fromLatin1(c.tag)), QString::fromLatin1(c.name)) << c.tag;
}

TEST_F(ZPImageMetadataTest, RulesResourceAndItsAbsence) {
  // A few of the shipped rules' codes and flags are pinned. parseRules reads the plist form and
  // gives empty rules, not part of them, for a cut-off plist or other text.
  const ZPImageMetadata::Rules& shipped = ZPImageMetadata::rules();
  ASSERT_FALSE(shipped.isEmpty());
  EXPECT_EQ(shipped.value(QStringLiteral("FNumber")).code, 4);
  EXPECT_EQ(shipped.value(QStringLiteral("DateCreated")).code, 2);
  EXPECT_EQ(shipped.value(QStringLiteral("CreateDate")).code, 5);
  EXPECT_EQ(shipped.value(QStringLiteral("ShutterSpeedValue")).code, 9);
  EXPECT_TRUE(shipped.value(QStringLiteral("ExposureTime")).keepFraction);
  EXPECT_TRUE(shipped.value(QStringLiteral("GPSVersionID")).ignore);
  EXPECT_TRUE(ZPImageMetadata::parseRules("<plist><dict><key>A</key><dict><key>code</key>").isEmpty());
  EXPECT_TRUE(ZPImageMetadata::parseRules("not a list").isEmpty());
  // Without rules every tag gets the plain conversion and its own name.
  ZPImageMetadata::setRulesForTesting(ZPImageMetadata::Rules{});
  const ZPImageMetadata table =
      ZPImageMetadata::fromTags({metaText(QStringLiteral("FNumber"), QStringLiteral("28/10")),
                                 metaText(QStringLiteral("ExposureTime"), QStringLiteral("1/200")),
                                 metaText(QStringLiteral("DateCreated"), QStringLiteral("2019-05-17T14:30:12"))});
  // Plain conversion shows 28/10 with 3 decimals as 2.800 and 1/200 as 0.005. A date with no rule
  // stays as written and sets no creationDate.
  EXPECT_EQ(metaValueOf(table, QStringLiteral("FNumber")), QStringLiteral("2.800"));
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Exposure time")), QStringLiteral("0.005"));
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Date created")), QStringLiteral("2019-05-17T14:30:12"));
  EXPECT_FALSE(table.creationDate.isValid());
}

// Hostile metadata: many tags, long values, control characters and invalid text never make more
// than the limits allow (how long they take is zv-bench-metadata's figure).
TEST_F(ZPImageMetadataTest, HostileTagsStayWithinLimits) {
  std::vector<Tag> tags;
  // 100,001 tags, of which only kMaxRows become rows.
  for (int i = 0; i < 100000; ++i) tags.push_back(metaText(QStringLiteral("Tag%1").arg(i), QStringLiteral("v")));
  tags.push_back(metaText(QStringLiteral("Long"), QString(50000, QLatin1Char('x'))));
  ZPImageMetadata many = ZPImageMetadata::fromTags(tags);
  EXPECT_EQ(many.rows.size(), std::size_t(ZPImageMetadata::kMaxRows));

  Tag longArray;
  longArray.name = QStringLiteral("Keywords");
  longArray.kind = Tag::kArray;
  // 100,000 words joined would run to about 600,000 characters, so the row is cut at
  // kMaxValueLength.
  for (int i = 0; i < 100000; ++i) longArray.items << QStringLiteral("word");
  const ZPImageMetadata odd = ZPImageMetadata::fromTags(
      {metaText(QStringLiteral("Long"), QString(50000, QLatin1Char('x'))),
       metaText(QStringLiteral("Controls"), QStringLiteral("a") + QChar(0) + QStringLiteral("b\x01\nc\x7f")),
       metaText(QStringLiteral("Bad") + QChar(0) + QStringLiteral("Name"), QStringLiteral("v")),
       metaText(QStringLiteral("Invalid"), QString::fromUtf8("\xff\xfe ok")), longArray});
  EXPECT_EQ(metaValueOf(odd, QStringLiteral("Long")).size(), ZPImageMetadata::kMaxValueLength);
  EXPECT_EQ(metaValueOf(odd, QStringLiteral("Keywords")).size(), ZPImageMetadata::kMaxValueLength);
  // Each control character becomes one space, so b followed by \x01 and a newline gives two spaces
  // before c.
  EXPECT_EQ(metaValueOf(odd, QStringLiteral("Controls")), QStringLiteral("a b  c "));
  // A NUL in the name becomes a space too.
  EXPECT_EQ(metaValueOf(odd, QStringLiteral("Bad Name")), QStringLiteral("v"));
  // fromUtf8 turns the invalid bytes into replacement characters, so only the readable tail is
  // checked.
  EXPECT_TRUE(metaValueOf(odd, QStringLiteral("Invalid")).endsWith(QStringLiteral(" ok")));

  // A file whose XMP packet holds thousands of properties (a PNG: a JPEG's XMP segment can't
  // be that large).
  const QString path = home.file(QStringLiteral("Pictures/many.png"));
  ASSERT_TRUE(metaWriteImage(path, "PNG", {{"Exif.Image.Make", "Canon"}}, [](Exiv2::XmpData& xmp) {
    // 5000 XMP properties plus the Exif make, enough to reach the row cap.
    for (int i = 0; i < 5000; ++i) xmp["Xmp.dc.T" + std::to_string(i)] = std::string(20, char('a' + i % 26));
  }));
  const ZPImageMetadata fromFile = ZPImageMetadata::readFile(path);
  EXPECT_EQ(fromFile.rows.size(), std::size_t(ZPImageMetadata::kMaxRows));
}

// Damaged files: every cut of a file with metadata, and bytes changed in its Exif block, read
// without a crash; what can be read is kept.
TEST_F(ZPImageMetadataTest, DamagedFilesReadWithoutCrashing) {
  const QString path = home.file(QStringLiteral("Pictures/whole.jpg"));
  ASSERT_TRUE(metaWriteJpeg(path, {{"Exif.Image.Make", "Canon"},
                                   {"Exif.Photo.FNumber", "28/10"},
                                   {"Exif.Photo.DateTimeOriginal", "2019:05:17 14:30:12"},
                                   {"Exif.GPSInfo.GPSLatitude", "48/1 51/1 24/1"}}));
  const QByteArray whole = zvtest::readFile(path);
  ASSERT_FALSE(ZPImageMetadata::readData(whole).noMetadata);
  int readable = 0;
  // Cuts are made every 3 bytes over the first 400; how many still give rows is reported, not
  // checked.
  for (qsizetype cut = 0; cut < std::min<qsizetype>(whole.size(), 400); cut += 3)
    if (!ZPImageMetadata::readData(whole.left(cut)).noMetadata) ++readable;
  for (qsizetype at = 2; at < std::min<qsizetype>(whole.size(), 300); at += 5) {
    QByteArray damaged = whole;
    // Each position every 5 bytes from 2 is first inverted, then set to 0xFF together with its
    // neighbour, which reads as a marker byte in a JPEG; only the absence of a crash is checked.
    damaged[at] = char(~damaged[at]);
    (void)ZPImageMetadata::readData(damaged);
    damaged[at] = char(0xFF);
    // At the last byte the neighbour would be past the end, so the same byte is written again.
    damaged[at + 1 < damaged.size() ? at + 1 : at] = char(0xFF);
    (void)ZPImageMetadata::readData(damaged);
  }
  // An empty buffer and 1000 zero bytes are no image at all and give an empty table.
  EXPECT_TRUE(ZPImageMetadata::readData(QByteArray()).noMetadata);
  EXPECT_TRUE(ZPImageMetadata::readData(QByteArray(1000, '\0')).noMetadata);
  SUCCEED() << readable << " cut files still had rows";
}

// A date taken with its time zone keeps the zone, whether the Exif offset tags or the XMP date
// itself carry it: the row shows it and the creation date is that moment.
TEST_F(ZPImageMetadataTest, DatesKeepTheirTimeZones) {
  const struct {
    const char* file;
    std::vector<std::pair<const char*, const char*>> exif;
    const char* xmpDate;  // Xmp.photoshop.DateCreated of the file's own XMP, or null
    const char* row;
    const char* rowValue;
    QDateTime utc;
  } cases[] = {
      {"offset.jpg",
       {{"Exif.Photo.DateTimeOriginal", "2023:07:14 18:30:45"}, {"Exif.Photo.OffsetTimeOriginal", "+02:00"}},
       nullptr,
       "Date taken",
       "7/14/2023 6:30:45 PM +02:00",
       QDateTime(QDate(2023, 7, 14), QTime(16, 30, 45), Qt::UTC)},
      {"offset.png",
       {{"Exif.Photo.DateTimeOriginal", "2023:07:14 18:30:45"}, {"Exif.Photo.OffsetTimeOriginal", "+11:00"}},
       nullptr,
       "Date taken",
       "7/14/2023 6:30:45 PM +11:00",
       QDateTime(QDate(2023, 7, 14), QTime(7, 30, 45), Qt::UTC)},
      {"xmpzone.jpg",
       {{"Exif.Photo.DateTimeOriginal", "2023:07:14 18:30:45"}},
       "2023-07-14T18:30:45+02:00",
       "Date taken",
       "7/14/2023 6:30:45 PM +02:00",
       QDateTime(QDate(2023, 7, 14), QTime(16, 30, 45), Qt::UTC)},
      {"xmponly.jpg",
       {},
       "2023-07-14T18:30:45-05:00",
       "Date taken",
       "7/14/2023 6:30:45 PM -05:00",
       QDateTime(QDate(2023, 7, 14), QTime(23, 30, 45), Qt::UTC)},
      {"digitized.jpg",
       {{"Exif.Photo.DateTimeDigitized", "2023:07:14 18:30:45"},
        {"Exif.Photo.OffsetTimeDigitized", "-03:30"},
        {"Exif.Image.DateTime", "2023:07:15 08:00:00"},
        {"Exif.Photo.OffsetTime", "+01:00"}},
       nullptr,
       "Date digitized",
       "7/14/2023 6:30:45 PM -03:30",
       QDateTime()},
  };
  // Worked: 18:30:45 at +02:00 is 16:30:45 UTC, at +11:00 it is 07:30:45, and at -05:00 it is
  // 23:30:45. The XMP date lends its zone to the same Exif time, and a digitized date sets no
  // creationDate.
  for (const auto& c : cases) {
    const QString path = home.file(QStringLiteral("Pictures/") + QLatin1String(c.file));
    // A std::string that outlives the lambda, which captures it by reference; empty means no XMP
    // date.
    const std::string xmpDate = c.xmpDate ? c.xmpDate : "";
    ASSERT_TRUE(metaWriteImage(path, path.endsWith(QLatin1String(".png")) ? "PNG" : "JPG", c.exif,
                               [&xmpDate](Exiv2::XmpData& xmp) {
                                 if (!xmpDate.empty()) xmp["Xmp.photoshop.DateCreated"] = xmpDate;
                               }))
        << c.file;
    const ZPImageMetadata table = ZPImageMetadata::readFile(path);
    EXPECT_EQ(metaValueOf(table, QLatin1String(c.row)), QLatin1String(c.rowValue)) << c.file;
    // Compared in UTC, so the check is about the moment; an invalid date stays invalid through
    // toUTC.
    EXPECT_EQ(table.creationDate.toUTC(), c.utc) << c.file;
    if (QLatin1String(c.file) == QLatin1String("digitized.jpg")) {
      // Exif.Image.DateTime takes OffsetTime's zone and shows as Date modified, separate from the
      // digitized date's -03:30.
      EXPECT_EQ(metaValueOf(table, QStringLiteral("Date modified")), QStringLiteral("7/15/2023 8:00:00 AM +01:00"));
    }
  }
}

// What a lens tells: its model; a lens without contacts writes 0 for its aperture and focal
// length, which show no row. The flash in words; pixel sizes only when they are the picture's.
TEST_F(ZPImageMetadataTest, LensFlashAndPixelSizeRows) {
  const struct {
    const char* file;
    std::vector<std::pair<const char*, const char*>> exif;
    std::vector<std::pair<const char*, const char*>> rows;  // "<none>": no row of that name
  } cases[] = {
      {"lens.jpg",
       {{"Exif.Photo.LensModel", "EF50mm f/1.8 STM"},
        {"Exif.Photo.LensMake", "Canon"},
        {"Exif.Photo.FNumber", "18/10"},
        {"Exif.Photo.FocalLength", "50/1"},
        {"Exif.Photo.Flash", "65"},
        {"Exif.Photo.PixelXDimension", "24"},
        {"Exif.Photo.PixelYDimension", "32"}},
       {{"Lens model", "EF50mm f/1.8 STM"},
        {"Lens make", "Canon"},
        {"F-number", "f/1.8"},
        {"Focal length", "50 mm"},
        {"Flash", "Fired, red-eye reduction"},
        {"Pixel size", "24 x 32"}}},
      {"manual.jpg",
       {{"Exif.Image.Make", "Zenit"},
        {"Exif.Photo.FNumber", "0/1"},
        {"Exif.Photo.FocalLength", "0/1"},
        {"Exif.Photo.FocalLengthIn35mmFilm", "0"},
        {"Exif.Photo.Flash", "0"},
        {"Exif.Photo.PixelXDimension", "4000"},
        {"Exif.Photo.PixelYDimension", "3000"}},
       {{"Make", "Zenit"},
        {"F-number", "<none>"},
        {"Focal length", "<none>"},
        {"Focal length (35 mm)", "<none>"},
        {"Flash", "No flash"},
        {"Pixel size", "<none>"}}},
      {"undefined.jpg",
       {{"Exif.Photo.FNumber", "0/0"}, {"Exif.Photo.FocalLength", "35/0"}, {"Exif.Photo.Flash", "24"}},
       {{"F-number", "<none>"}, {"Focal length", "<none>"}, {"Flash", "Auto, did not fire"}}},
  };
  // The cases show f-numbers as f/1.8 and focal lengths with mm, and zero or n/0 values make no
  // row. The claimed 4000 x 3000 matches neither side of the 32 x 24 picture and is dropped, while
  // 24 x 32, its sides swapped, shows.
  expectRowsOfWrittenFiles(home, cases);

  // Every flash value in words.
  const struct {
    int value;
    const char* text;
  } flashes[] = {
      {0x00, "No flash"},
      {0x01, "Fired"},
      {0x05, "Fired, return not detected"},
      {0x07, "Fired, return detected"},
      {0x08, "On, did not fire"},
      {0x09, "On, fired"},
      {0x10, "Off, did not fire"},
      {0x18, "Auto, did not fire"},
      {0x1F, "Auto, fired, return detected"},
      {0x20, "No flash function"},
      {0x30, "Off, no flash function"},
      {0x41, "Fired, red-eye reduction"},
      {0x59, "Auto, fired, red-eye reduction"},
  };
  for (const auto& f : flashes) EXPECT_EQ(ZPImageMetadata::flashText(f.value), QLatin1String(f.text)) << f.value;
}

// A segment exiv2 refuses after it read the Exif (a colour profile longer than its segment)
// keeps what was read and logs one line with the path and the reason, and no call stack; a
// drawing (SVG), which exiv2 doesn't know, holds no camera metadata and logs nothing.
TEST_F(ZPImageMetadataTest, ARefusedSegmentKeepsWhatWasReadAndLogsOneLine) {
  const QString path = home.file(QStringLiteral("Pictures/icc.jpg"));
  ASSERT_TRUE(metaWriteJpeg(path, {{"Exif.Image.Make", "Canon"}, {"Exif.Photo.FNumber", "28/10"}}));
  QByteArray bytes = zvtest::readFile(path);
  // After the APP0 and APP1 segments: an ICC profile of one chunk declaring 100000 bytes.
  qsizetype at = 2;
  // Starting just after the start marker, skip each APP0 and APP1 segment. Its big-endian length
  // at at+2 counts itself but not the two marker bytes, so the next marker is 2 + length further
  // on.
  while (at + 4 < bytes.size() && (uchar(bytes[at + 1]) == 0xE0 || uchar(bytes[at + 1]) == 0xE1))
    at += 2 + (uchar(bytes[at + 2]) << 8 | uchar(bytes[at + 3]));
  // The identifier with its terminating NUL (12 bytes), six header bytes and 40 zeros make a
  // profile far shorter than the size it declares.
  QByteArray icc = QByteArray("ICC_PROFILE", 12) + QByteArray("\x01\x01\x00\x01\x86\xA0", 6) + QByteArray(40, '\0');
  QByteArray segment("\xFF\xE2", 2);
  // The length field is the body plus its own 2 bytes, high byte first.
  segment.append(char((icc.size() + 2) >> 8)).append(char((icc.size() + 2) & 0xFF)).append(icc);
  bytes.insert(at, segment);
  ASSERT_TRUE(zvtest::writeFile(path, bytes));
  const ZPImageMetadata table = ZPImageMetadata::readFile(path);
  EXPECT_EQ(metaValueOf(table, QStringLiteral("Make")), QStringLiteral("Canon"));
  EXPECT_EQ(metaValueOf(table, QStringLiteral("F-number")), QStringLiteral("f/2.8"));

  const QString svg = home.file(QStringLiteral("Pictures/drawing.svg"));
  ASSERT_TRUE(zvtest::writeFile(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>"));
  EXPECT_TRUE(ZPImageMetadata::readFile(svg).noMetadata);
  KXLogger::sharedInstance().shutDown();
  const QStringList lines =
      QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Exactly one line may name the file, and it must mention the profile.
  const QStringList iccLines = lines.filter(path);
  ASSERT_EQ(iccLines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(iccLines.first().contains(QLatin1String("ICC"))) << iccLines.first().toStdString();
  EXPECT_EQ(lines.filter(svg), QStringList()) << "a drawing has no camera data to miss";
  // A line that starts with three spaces is taken as a frame of a printed call stack.
  for (const QString& line : lines) EXPECT_FALSE(line.startsWith(QLatin1String("   "))) << "no call stack";
}

// The reference reads on a worker, answers by queued call and keeps the table.
TEST_F(ZPImageMetadataTest, FileReferenceReadsOnAWorkerAndKeepsTheTable) {
  const QString path = home.file(QStringLiteral("Pictures/ref.jpg"));
  ASSERT_TRUE(metaWriteJpeg(path, {{"Exif.Image.Model", "EOS"}}));
  // No parent object is passed; metadata() is null until a read has finished.
  auto ref = std::make_shared<ZPFileRef>(path, nullptr);
  EXPECT_EQ(ref->metadata(), nullptr);
  std::shared_ptr<const ZPImageMetadata> got;
  bool answeredSynchronously = true;
  QThread* answeredOn = nullptr;
  ZPFileRef::requestMetadata(ref, [&](std::shared_ptr<const ZPImageMetadata> m) {
    got = std::move(m);
    answeredOn = QThread::currentThread();
  });
  // got is checked the moment requestMetadata returns; if it is still null, the answer wasn't
  // given during the call.
  answeredSynchronously = got != nullptr;
  EXPECT_FALSE(answeredSynchronously);
  ASSERT_TRUE(zvtest::waitUntil([&] { return got != nullptr; }));
  // The answer arrives on the test's own thread, though the read ran on a worker.
  EXPECT_EQ(answeredOn, QThread::currentThread());
  EXPECT_EQ(metaValueOf(*got, QStringLiteral("Model")), QStringLiteral("EOS"));
  // The reference keeps the very table it handed out, as the same shared pointer.
  EXPECT_EQ(ref->metadata(), got);
  // Kept: the second request is answered with the same table.
  std::shared_ptr<const ZPImageMetadata> again;
  ZPFileRef::requestMetadata(ref, [&](std::shared_ptr<const ZPImageMetadata> m) { again = std::move(m); });
  ASSERT_TRUE(zvtest::waitUntil([&] { return again != nullptr; }));
  // The same pointer, not just an equal table.
  EXPECT_EQ(again, got);
  // A context that went away drops the answer.
  auto context = std::make_unique<QObject>();
  bool called = false;
  ZPFileRef::requestMetadata(
      ref, [&](std::shared_ptr<const ZPImageMetadata>) { called = true; }, context.get());
  // The context is destroyed before any event is processed, so any answer queued for it finds it
  // gone and the callback never runs.
  context.reset();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
}

// The log's lines that name a file.
QStringList metaLogLinesNaming(const QString& path) {
  KXLogger::sharedInstance().shutDown();
  const QStringList lines =
      QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  return lines.filter(path);
}

// A colour profile exiv2 refuses, placed before the camera data, loses no row: the Exif and XMP
// segments after it are read on their own; the log names the file once.
TEST_F(ZPImageMetadataTest, ARefusedProfileBeforeTheCameraDataLosesNoRow) {
  const QString path = home.file(QStringLiteral("Pictures/icc-first.jpg"));
  ASSERT_TRUE(metaWriteJpeg(path, {{"Exif.Image.Make", "Canon"}, {"Exif.Photo.FNumber", "28/10"}},
                            [](Exiv2::XmpData& xmp) { xmp["Xmp.dc.title"] = "Harbour"; }));
  QByteArray bytes = zvtest::readFile(path);
  // Right after the start of the image, before every other segment.
  QByteArray icc = QByteArray("ICC_PROFILE", 12) + QByteArray("\x01\x01\x00\x01\x86\xA0", 6) + QByteArray(40, '\0');
  QByteArray segment("\xFF\xE2", 2);
  segment.append(char((icc.size() + 2) >> 8)).append(char((icc.size() + 2) & 0xFF)).append(icc);
  // Inserted at offset 2, right after the start marker, so exiv2 meets the refused profile before
  // the Exif and XMP segments.
  bytes.insert(2, segment);
  ASSERT_TRUE(zvtest::writeFile(path, bytes));
  // Read both from the path and from the same bytes in memory, so both ways must skip the profile
  // alike.
  for (const ZPImageMetadata& table : {ZPImageMetadata::readFile(path), ZPImageMetadata::readData(bytes)}) {
    EXPECT_EQ(metaValueOf(table, QStringLiteral("Make")), QStringLiteral("Canon"));
    EXPECT_EQ(metaValueOf(table, QStringLiteral("F-number")), QStringLiteral("f/2.8"));
    EXPECT_EQ(metaValueOf(table, QStringLiteral("Title")), QStringLiteral("Harbour"));
  }
  const QStringList lines = metaLogLinesNaming(path);
  ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(lines.first().count(path), 1) << lines.first().toStdString();
}

// A refused profile followed by a profile of 255 full segments (16 MB, as a wide-gamut camera
// profile can be) before the camera data: the pane reads on through all of them, within the
// metadata budget, to the Exif and XMP.
TEST_F(ZPImageMetadataTest, ARefusedProfileOfManySegmentsBeforeTheCameraDataLosesNoRow) {
  const QString path = home.file(QStringLiteral("Pictures/wide-profile.jpg"));
  ASSERT_TRUE(metaWriteJpeg(path, {{"Exif.Image.Make", "Canon"}, {"Exif.Photo.FNumber", "28/10"}},
                            [](Exiv2::XmpData& xmp) { xmp["Xmp.dc.title"] = "Harbour"; }));
  QByteArray bytes = zvtest::readFile(path);
  const QByteArray refused =
      QByteArray("ICC_PROFILE", 12) + QByteArray("\x01\x01\x00\x01\x86\xA0", 6) + QByteArray(40, '\0');
  QByteArray segments("\xFF\xE2", 2);
  segments.append(char((refused.size() + 2) >> 8)).append(char((refused.size() + 2) & 0xFF)).append(refused);
  for (int chunk = 1; chunk <= 255; ++chunk) {
    // Each body is the 12-byte identifier, the chunk number and 255, then 65519 bytes of filler,
    // 65533 bytes in all. With its length field that makes 65535, the largest a segment can
    // declare.
    const QByteArray body = QByteArray("ICC_PROFILE", 12) + char(chunk) + char(255) + QByteArray(65533 - 14, 'p');
    segments.append("\xFF\xE2", 2).append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF));
    segments.append(body);
  }
  // 255 segments of 65537 bytes each come to about 16.7 million bytes; being over 8 MB confirms
  // the large case was built.
  ASSERT_GT(segments.size(), 8 << 20);
  bytes.insert(2, segments);
  ASSERT_TRUE(zvtest::writeFile(path, bytes));
  for (const ZPImageMetadata& table : {ZPImageMetadata::readFile(path), ZPImageMetadata::readData(bytes)}) {
    EXPECT_EQ(metaValueOf(table, QStringLiteral("Make")), QStringLiteral("Canon"));
    EXPECT_EQ(metaValueOf(table, QStringLiteral("F-number")), QStringLiteral("f/2.8"));
    EXPECT_EQ(metaValueOf(table, QStringLiteral("Title")), QStringLiteral("Harbour"));
  }
}

// exiv2 reads the very file that was looked at and opened, never the name again: a named pipe
// put in its place between the look and the reading (where a worker would wait on it for ever)
// is never opened, and the photo's metadata reads as the file held it.
TEST_F(ZPImageMetadataTest, APipeSwappedInAfterTheLookIsNeverOpened) {
  const QString path = home.file(QStringLiteral("Pictures/swapped.jpg"));
  ASSERT_TRUE(metaWriteJpeg(path, {{"Exif.Image.Make", "Canon"}}));
  // The source is used directly here, so the library is set up by hand first.
  ZPImageMetadata::initializeLibrary();
  ZPMetadataSource source;
  QString refusal;
  // openFile opens the file under the path now, and everything after it reads from that open file.
  ASSERT_TRUE(source.openFile(path, &refusal)) << refusal.toStdString();
  // Removing the name keeps the opened file's bytes readable through the open handle, since POSIX
  // keeps an unlinked file's data while it is open.
  ASSERT_TRUE(QFile::remove(path));
  zvtest::FifoGuard pipe(path, std::chrono::seconds(5));
  const ZPMetadataSource::Metadata read = source.read();
  EXPECT_FALSE(pipe.readerWasHeld()) << "the pipe put under the name was opened";
  EXPECT_TRUE(read.known);
  const auto make = read.exif.findKey(Exiv2::ExifKey("Exif.Image.Make"));
  ASSERT_NE(make, read.exif.end());
  EXPECT_EQ(make->toString(), "Canon");
}

// What exiv2 says while it reads a file is logged in one line that names the file: a damaged
// XMP packet, a file with nothing in it (asked for twice, as the panes do). A drawing, plain or
// compressed, which exiv2 doesn't know either, has no camera data to miss: nothing is logged.
TEST_F(ZPImageMetadataTest, EveryComplaintAboutAFileIsOneLineNamingIt) {
  const QString duplicate = home.file(QStringLiteral("Pictures/duplicate.jpg"));
  ASSERT_TRUE(metaWriteJpeg(duplicate, {{"Exif.Image.Make", "Canon"}}));
  // Two Rating elements in one description, a duplicate property exiv2 complains of while the rest
  // of the file still reads.
  const QByteArray packet(
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
      "<xmp:Rating>1</xmp:Rating><xmp:Rating>2</xmp:Rating></rdf:Description></rdf:RDF></x:xmpmeta>");
  // The XMP segment's identifier with its terminating NUL, 28 characters plus one, placed before
  // the packet.
  const QByteArray body = QByteArray("http://ns.adobe.com/xap/1.0/", 29) + packet;
  QByteArray bytes = zvtest::readFile(duplicate);
  // An APP1 segment right after the start marker, ahead of the Exif segment, with a big-endian
  // length that counts itself.
  bytes.insert(2, QByteArray("\xFF\xE1", 2) + char((body.size() + 2) >> 8) + char((body.size() + 2) & 0xFF) + body);
  ASSERT_TRUE(zvtest::writeFile(duplicate, bytes));
  EXPECT_EQ(metaValueOf(ZPImageMetadata::readFile(duplicate), QStringLiteral("Make")), QStringLiteral("Canon"));

  const QString empty = home.file(QStringLiteral("Pictures/empty.jpg"));
  ASSERT_TRUE(zvtest::writeFile(empty, QByteArray()));
  auto ref = std::make_shared<ZPFileRef>(empty, nullptr);
  int answers = 0;
  // Each of the two answers must be a non-null table with noMetadata set, and answers counts them.
  for (int i = 0; i < 2; ++i)
    ZPFileRef::requestMetadata(ref, [&](std::shared_ptr<const ZPImageMetadata> m) { answers += m && m->noMetadata; });
  ASSERT_TRUE(zvtest::waitUntil([&] { return answers == 2; }));

  const QByteArray drawing("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>");
  const QString svg = home.file(QStringLiteral("Pictures/drawing.svg"));
  ASSERT_TRUE(zvtest::writeFile(svg, drawing));
  const QString svgz = home.file(QStringLiteral("Pictures/drawing.svgz"));
  ASSERT_TRUE(zvtest::writeFile(svgz, zvtest::gzipped(drawing)));
  for (const QString& path : {svg, svgz}) {
    EXPECT_TRUE(ZPImageMetadata::readFile(path).noMetadata);
    // Neither the plain drawing nor the gzipped one may leave a line naming it.
    EXPECT_EQ(metaLogLinesNaming(path), QStringList()) << path.toStdString();
  }

  const struct {
    QString path;
    const char* says;
  } files[] = {{duplicate, "Duplicate property"}, {empty, ""}};
  for (const auto& f : files) {
    const QStringList lines = metaLogLinesNaming(f.path);
    // One line per file, even though the empty file was asked for twice.
    ASSERT_EQ(lines.size(), 1) << f.path.toStdString() << "\n" << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.first().count(f.path), 1) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(QLatin1String(f.says))) << lines.first().toStdString();
  }
  KXLogger::sharedInstance().shutDown();
  const QString log = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()));
  // A line carrying exiv2's own prefix would be a message logged without its file.
  EXPECT_FALSE(log.contains(QLatin1String("exiv2:"))) << "no line without its file:\n" << log.toStdString();
}

// What a person reads in the rows: positions in degrees, minutes and seconds with the
// hemisphere, the altitude with its unit and side of the sea, focal lengths in millimetres, the
// date in their own locale, a shutter speed that agrees with the exposure time, and the lens a
// Canon camera names only in its maker note.
TEST_F(ZPImageMetadataTest, ValuesReadAsAPersonWritesThem) {
  const struct {
    const char* file;
    std::vector<std::pair<const char*, const char*>> exif;
    std::vector<std::pair<const char*, const char*>> rows;
  } cases[] = {
      {"paris.jpg",
       {{"Exif.GPSInfo.GPSLatitudeRef", "N"},
        {"Exif.GPSInfo.GPSLatitude", "48/1 51/1 2412/100"},
        {"Exif.GPSInfo.GPSLongitudeRef", "E"},
        {"Exif.GPSInfo.GPSLongitude", "2/1 21/1 3/1"},
        {"Exif.GPSInfo.GPSAltitudeRef", "0"},
        {"Exif.GPSInfo.GPSAltitude", "352/10"},
        {"Exif.Photo.FocalLength", "50/1"},
        {"Exif.Photo.FocalLengthIn35mmFilm", "75"},
        {"Exif.Photo.ExposureTime", "2/5"},
        {"Exif.Photo.ShutterSpeedValue", "1321928/1000000"},
        {"Exif.Photo.DateTimeOriginal", "2019:05:17 14:30:12"}},
       {{"Latitude", "48° 51' 24.12\" N"},
        {"Longitude", "2° 21' 3\" E"},
        {"Altitude", "35.2 m above sea level"},
        {"Focal length", "50 mm"},
        {"Focal length (35 mm)", "75 mm"},
        {"Exposure time", "2/5"},
        {"Shutter speed", "1/2.5"},
        {"Date taken", "5/17/2019 2:30:12 PM"},
        {"GPSAltitude ref", "<none>"},
        {"GPSAltitudeRef", "<none>"}}},
      {"deadsea.jpg",
       {{"Exif.GPSInfo.GPSLatitudeRef", "S"},
        {"Exif.GPSInfo.GPSLatitude", "33/1 52/1 12/1"},
        {"Exif.GPSInfo.GPSLongitudeRef", "W"},
        {"Exif.GPSInfo.GPSLongitude", "70/1 40/1 0/1"},
        {"Exif.GPSInfo.GPSAltitudeRef", "1"},
        {"Exif.GPSInfo.GPSAltitude", "430/1"}},
       {{"Latitude", "33° 52' 12\" S"}, {"Longitude", "70° 40' 0\" W"}, {"Altitude", "430 m below sea level"}}},
      {"canon.jpg",
       {{"Exif.Image.Make", "Canon"},
        {"Exif.Image.Model", "Canon EOS 5D"},
        {"Exif.Canon.LensModel", "EF24-105mm f/4L IS USM"}},
       {{"Lens model", "EF24-105mm f/4L IS USM"}}},
  };
  // Worked: 2412/100 seconds is 24.12", and the altitude 352/10 = 35.2 m uses reference 0 for
  // above the sea and 1 for below. 50/1 shows as 50 mm. The exposure 2/5 stays a fraction, and
  // APEX 1.321928 gives 1/2.5, the same 0.4 s. The altitude reference makes no row of its own, and
  // the lens comes from a maker-note tag.
  expectRowsOfWrittenFiles(home, cases);

  // The date as each locale writes it, to the second.
  const struct {
    QLocale locale;
    const char* shown;
  } locales[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), "5/17/2019 2:30:12 PM +02:00"},
      {QLocale(QLocale::German, QLocale::Germany), "17.05.2019 14:30:12 +02:00"},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), "17/05/2019 14:30:12 +02:00"},
  };
  for (const auto& l : locales) {
    // Each locale becomes the default in turn, and TearDown restores the saved one.
    QLocale::setDefault(l.locale);
    QString value = QStringLiteral("2019-05-17T14:30:12.000+02:00");
    ASSERT_TRUE(ZPImageMetadata::convertDate(value, nullptr));
    // In every locale's form the .000 fraction is left out and the +02:00 offset is kept.
    EXPECT_EQ(value, QString::fromUtf8(l.shown)) << l.locale.name().toStdString();
  }
}

}  // namespace
