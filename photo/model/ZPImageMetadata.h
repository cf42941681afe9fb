#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// An image file's embedded metadata as the detail panel shows it: rows of (name, value) text
// sorted by name, the creation date found among them and the GPS position.
//
// The file is read through exiv2: its XMP together with its Exif converted to XMP form, so every
// value arrives as XMP text (dates "2019-05-17T14:30:12.25", positions "48,51.4000200N",
// fractions "14/5"). How each tag is shown is decided by the rules resource ":/exif.plist": a
// dictionary from tag name to a dictionary with the optional keys
//   code      (integer) the conversion (Codes below); 0 or absent: the plain conversion
//   ignore    (Boolean) the tag is left out
//   digits    (integer) 2: fractions shown with two decimals; anything else three
//   keepfrac  (Boolean) fractions shown reduced ("1/200") rather than as a decimal number
//   disp      (string)  the row's name instead of the one made from the tag name
//   unit      (string)  said after a value that is a number ("mm": "50 mm")
//   nonzero   (Boolean) a value of 0, or a fraction over 0 (undefined), gives no row: a lens
//                       without contacts writes FNumber 0/1 and FocalLength 0/1
// Without the resource every tag gets the plain conversion and its own name.
//
// Exif that the XMP conversion doesn't carry is added to it: the time zones of the dates
// (OffsetTime, OffsetTimeOriginal, OffsetTimeDigitized) and the lens (also one named only in a
// Canon maker note). Pixel sizes written in the metadata that differ from the file's own picture
// are left out. A segment that can't be read (a damaged colour profile, say) keeps the metadata
// read before it, and a JPEG's Exif and XMP segments after it are read on their own. What exiv2
// says about a file is logged in one line that names it.
//
// Besides the conversions of the codes below, two codes of our own: 32 shows an altitude in
// metres above or below sea level, taken with the tag of code 33, its reference (no row).
//
// Hostile files never crash or hang the reader: at most kMaxRows rows are made, values are cut at
// kMaxValueLength characters and control characters show as spaces.
class ZPImageMetadata {
 public:
  static constexpr int kMaxRows = 2000;
  static constexpr int kMaxValueLength = 1000;

  struct Row {
    QString name;
    QString value;
  };

  // Sorted by name without regard to case; rows of equal names keep their reading order.
  std::vector<Row> rows;
  // The first creation date among the tags (valid only when there are rows).
  QDateTime creationDate;
  // "%.6f,%.6f" latitude and longitude in decimal degrees (south and west negative), when both
  // were found and understood.
  QString gpsCoordinates;
  // No table could be made (no file, no metadata, no tags or no rows).
  bool noMetadata = true;

  // Reads a file's metadata (on any thread; workers do it for the panes).
  static ZPImageMetadata readFile(const QString& path);
  // The same from bytes in memory.
  static ZPImageMetadata readData(const QByteArray& bytes);
  // Makes exiv2 ready for use from several threads (once; every reader calls it).
  static void initializeLibrary();
  // While one lives, exiv2's messages on this thread are logged naming the file (a copy being
  // written, whose own path is a temporary name), so a complaint in the log says where it is.
  class LogNaming {
   public:
    explicit LogNaming(const QString& file);
    ~LogNaming();
    LogNaming(const LogNaming&) = delete;
    LogNaming& operator=(const LogNaming&) = delete;

   private:
    QString m_file;
    const QString* m_outer;
  };

  // ---- The conversions, exposed for tests.
  struct Rule {
    int code = 0;
    bool ignore = false;
    int digits = 0;
    bool keepFraction = false;
    QString display;
    bool nonZero = false;
    QString unit = QString();
    // A decimal number shown without the zeros that end it ("f/5.6", not "f/5.60").
    bool trimZeros = false;
    // Words for the values of a coded tag that the fixed label tables don't know (a file's
    // compression, its colour model); a value without words is shown as it is.
    QHash<qint64, QString> labels = {};
  };
  using Rules = QHash<QString, Rule>;
  // The rules resource, read once per process.
  static const Rules& rules();
  // Reads a rules dictionary from a property list; empty when the text is not one.
  static Rules parseRules(const QByteArray& plist);
  // Replaces the process-wide rules (for tests); nullopt brings back the resource's.
  static void setRulesForTesting(std::optional<Rules> rules);

  // One tag as exiv2 gives it, before conversion.
  struct Tag {
    enum Kind { kText, kArray, kAlternative, kFlash, kOther };
    QString name;
    Kind kind = kText;
    QStringList items;             // text: one item; arrays: every item; alternatives: the first
    std::optional<QString> fired;  // Flash: its Fired member, when present
    // Flash: the Exif flash value rebuilt from the structure's other members (Return, Mode,
    // Function, RedEyeMode), when any of them is present; then the value is told in words.
    std::optional<int> flashValue;
  };
  // The table made from tags in reading order (the pure part of reading).
  static ZPImageMetadata fromTags(const std::vector<Tag>& tags);
  // The tag's raw text value, or nullopt when it is left out (the name decides too).
  static std::optional<QString> tagValue(const Tag& tag, const Rules& rules);
  // The row name made from a tag name: first letter capitalised, camel case split, a final
  // " value" cut ("ExposureTime" -> "Exposure time", "ApertureValue" -> "Aperture").
  static QString displayName(const QString& tagName);
  // A fraction "n/d" as display text: "0/x" -> "0", "n/1" -> "n", "n/n" -> "1", reduced "%d/%d"
  // with keepFraction, else the quotient ("%0.02f" with 2 digits, "%0.03f" otherwise, whole
  // numbers without decimals). Other texts, numbers beyond 64 bits and a denominator of 0 are
  // left as they are and give no number.
  static QString resolveFraction(const QString& value, int digits, bool keepFraction, double* number = nullptr);
  // An XMP date as display text in the user's locale, to the second, with the zone it was
  // written with ("5/17/2019 2:30:12 PM +02:00"; "Z" shows as "UTC"); a text whose date or time
  // can't be read shows as "05/17/2019 14:30:12.25". When date is given, also the date itself
  // (with its fraction of a second). Answers false when the value is to be removed (a year of 0).
  static bool convertDate(QString& value, QDateTime* date);
  // "48,51.40N" -> "48.856667"; nullopt when not understood or beyond maxDegrees.
  static std::optional<QString> convertGpsCoordinate(const QString& text, int maxDegrees);
  // An XMP GPS coordinate ("48,51.4000000N") as degrees, minutes and seconds with the
  // hemisphere ("48° 51' 24\" N"); nullopt when not understood.
  static std::optional<QString> gpsCoordinateText(const QString& text, bool latitude);
  // An altitude in metres (a fraction or a number) with its reference: "35 m above sea level".
  static std::optional<QString> altitudeText(const QString& value, bool belowSeaLevel);
  // A shutter speed as an APEX value: "1/n" of n = 2^v, with tenths below 10 ("1/2.5"), whole
  // above and made a multiple of 5 from 29 on; or the seconds 2^-v for negative v (tenths below
  // 10). nullopt when v can't be read or 2^|v| is beyond 64 bits.
  static std::optional<QString> shutterSpeedText(const QString& value);
  // A value of a coded tag as its label (code 6, 12 to 17, 19 to 27, 29), or nullopt when the
  // code has no label table.
  static std::optional<QString> labelForCode(int code, const QString& value);
  // An Exif flash value in words: "No flash", "Fired", "Fired, red-eye reduction",
  // "Auto, did not fire", "Off, no flash function"...
  static QString flashText(int value);
  // Control characters as spaces and the length cut to kMaxValueLength.
  static QString cleanText(const QString& text);
};
