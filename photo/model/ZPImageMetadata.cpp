#include "ZPImageMetadata.h"

#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numeric>

#include "KXCharacterClasses.h"
#include "KXLogger.h"
#include "KXTextCleanUp.h"
#include "RegularFile.h"
#include "ZPMetadataSource.h"

namespace {
namespace ZV_UNITY_ID {

using namespace Qt::StringLiterals;

// Raw values longer than this are cut before they are converted: no tag the rules know is
// anywhere near as long, and a hostile one must not cost time in the conversions.
constexpr qsizetype kMaxRawLength = 4 * ZPImageMetadata::kMaxValueLength;
// Tags taken from one file: far more than any camera writes, few enough to stay quick.
constexpr std::size_t kMaxTags = 20000;

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool allDigits(QStringView text) {
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return isAsciiDigit(c); });
}

QString cutRaw(const QString& text) { return text.size() > kMaxRawLength ? text.left(kMaxRawLength) : text; }

std::optional<ZPImageMetadata::Rules>& testRules() {
  static std::optional<ZPImageMetadata::Rules> rules;
  return rules;
}

const ZPImageMetadata::Rules& resourceRules() {
  static const ZPImageMetadata::Rules rules = [] {
    QFile file(QStringLiteral(":/exif.plist"));
    if (!file.open(QIODevice::ReadOnly)) {
      LogString("The metadata rules \":/exif.plist\" can't be read: every tag is shown as it is");
      return ZPImageMetadata::Rules();
    }
    return ZPImageMetadata::parseRules(file.readAll());
  }();
  return rules;
}

// Reads one plist value element the reader stands on: integer, true/false, string; anything
// else is skipped.
QVariant readPlistScalar(QXmlStreamReader& xml) {
  const QStringView name = xml.name();
  if (name == u"true" || name == u"false") {
    const bool value = name == u"true";
    xml.skipCurrentElement();
    return value;
  }
  if (name == u"integer") return xml.readElementText().trimmed().toLongLong();
  if (name == u"real") return xml.readElementText().trimmed().toDouble();
  if (name == u"string") return xml.readElementText();
  xml.skipCurrentElement();
  return {};
}

// A dictionary from whole numbers to words ("labels"); entries of another form are skipped.
QHash<qint64, QString> readPlistLabels(QXmlStreamReader& xml) {
  QHash<qint64, QString> labels;
  QString key;
  while (xml.readNextStartElement()) {
    if (xml.name() == u"key") {
      key = xml.readElementText();
      continue;
    }
    const QVariant value = readPlistScalar(xml);
    bool ok = false;
    const qint64 number = key.trimmed().toLongLong(&ok);
    if (ok && value.typeId() == QMetaType::QString) labels.insert(number, value.toString());
    key.clear();
  }
  return labels;
}

ZPImageMetadata::Rule readRule(QXmlStreamReader& xml) {
  ZPImageMetadata::Rule rule;
  QString key;
  while (xml.readNextStartElement()) {
    if (xml.name() == u"key") {
      key = xml.readElementText();
      continue;
    }
    if (key == u"labels" && xml.name() == u"dict") {
      rule.labels = readPlistLabels(xml);
      key.clear();
      continue;
    }
    const QVariant value = readPlistScalar(xml);
    if (key == u"code")
      rule.code = int(value.toLongLong());
    else if (key == u"ignore")
      rule.ignore = value.toBool();
    else if (key == u"digits")
      rule.digits = int(value.toLongLong());
    else if (key == u"keepfrac")
      rule.keepFraction = value.toBool();
    else if (key == u"disp")
      rule.display = value.toString();
    else if (key == u"nonzero")
      rule.nonZero = value.toBool();
    else if (key == u"unit")
      rule.unit = value.toString();
    else if (key == u"trimzeros")
      rule.trimZeros = value.toBool();
    key.clear();
  }
  return rule;
}

// The label tables, indexed by the tag's integer value.
const QStringList* labelTable(int code) {
  static const QHash<int, QStringList> tables = {
      {6,
       {u"Undefined"_s, u"Manual"_s, u"Normal"_s, u"Aperture-priority AE"_s, u"Shutter speed priority AE"_s,
        u"Creative (Slow speed)"_s, u"Action (High speed)"_s, u"Portrait"_s, u"Landscape"_s, u"Bulb"_s}},
      {12, {u"Auto"_s, u"Manual"_s, u"Auto bracket"_s}},
      {13,
       {u"Unknown"_s, u"Average"_s, u"Center-weighted average"_s, u"Spot"_s, u"Multi-spot"_s, u"Multi-segment"_s,
        u"Partial"_s}},
      {14,
       {u"Unknown"_s, u"Horizontal"_s, u"Mirror horizontal"_s, u"Rotate 180°"_s, u"Mirror vertical"_s,
        u"Mirror horiz. & rotate 270°⤸"_s, u"Rotate 90°⤸"_s, u"Mirror horiz. & rotate 90°⤸"_s, u"Rotate 270°⤸"_s}},
      {15, {u"None"_s, u"None"_s, u"Inches"_s, u"Centimeters"_s}},
      {16, {u"Standard"_s, u"Landscape"_s, u"Portrait"_s, u"Night"_s, u"Other"_s}},
      {17,
       {u"Unknown"_s, u"Monochrome area"_s, u"1-chip color area"_s, u"2-chip color area"_s, u"3-chip color area"_s,
        u"Color sequential area"_s, u"Monochrome linear"_s, u"Trilinear"_s, u"Color sequential linear"_s}},
      {19,
       {u"Normal"_s, u"Custom"_s, u"HDR (no original saved)"_s, u"HDR (original saved)"_s, u"Original (for HDR)"_s,
        u"Unknown"_s, u"Panorama"_s, u"Portrait HDR"_s, u"Portrait"_s}},
      {20, {u"Normal"_s, u"Low"_s, u"High"_s}},
      {24, {u"Normal"_s, u"Low"_s, u"High"_s}},
      {25, {u"Normal"_s, u"Low"_s, u"High"_s}},
      {21, {u"Unknown"_s, u"Film scanner"_s, u"Print Scanner"_s, u"Digital camera"_s}},
      {22, {u"None"_s, u"Low gain up"_s, u"High gain up"_s, u"Low gain down"_s, u"High gain down"_s}},
      {23,
       {u"Unknown"_s,
        u"Daylight"_s,
        u"Fluorescent"_s,
        u"Incandescent"_s,
        u"Flash"_s,
        u"Unknown"_s,
        u"Unknown"_s,
        u"Unknown"_s,
        u"Unknown"_s,
        u"Fine weather"_s,
        u"Cloudy"_s,
        u"Shade"_s,
        u"Daylight fluorescent"_s,
        u"Day white fluorescent"_s,
        u"Cool white fluorescent"_s,
        u"White fluorescent"_s,
        u"Warm white fluorescent"_s,
        u"Standard light A"_s,
        u"Standard light B"_s,
        u"Standard light C"_s,
        u"D55"_s,
        u"D65"_s,
        u"D75"_s,
        u"D50"_s,
        u"ISO studio tungsten"_s}},
      {26,
       {u"Unknown"_s, u"Standard output"_s, u"Recommended exposure index"_s, u"ISO speed"_s,
        u"Standard output & recommended exposure index"_s, u"Standard output and ISO speed"_s,
        u"Recommended exposure index & ISO speed"_s, u"Standard output & recommended exposure index & ISO speed"_s}},
      {27, {u"Unknown"_s, u"Macro"_s, u"Close"_s, u"Distant"_s}},
      {29,
       {u"Horizontal (normal)"_s, u"Mirror vertical "_s, u"Mirror horizontal"_s, u"Rotate 180°"_s, u"Rotate 90°⤸"_s,
        u"Mirror horizontal & rotate 90°⤸"_s, u"Mirror horizontal & rotate 270°⤸"_s, u"Rotate 270°⤸"_s}},
  };
  auto it = tables.constFind(code);
  return it == tables.constEnd() ? nullptr : &it.value();
}

// A coded value as a whole number; text that is no number counts as 0.
qint64 integerValue(const QString& value) {
  bool ok = false;
  const qint64 n = value.trimmed().toLongLong(&ok);
  if (ok) return n;
  const double d = value.trimmed().toDouble(&ok);
  return ok && std::isfinite(d) && std::fabs(d) < 9e18 ? qint64(d) : 0;
}

// A number or fraction of 0, or a fraction over 0: what cameras write for "unknown".
bool isZeroOrUndefined(const QString& value) {
  const QString text = value.trimmed();
  double number = 1;
  if (ZPImageMetadata::resolveFraction(text, 3, false, &number) != text) return number == 0;
  const qsizetype slash = text.indexOf(QLatin1Char('/'));
  if (slash > 0) {
    bool numberOk = false, zeroOk = false;
    (void)text.left(slash).toLongLong(&numberOk);
    const qint64 denominator = text.mid(slash + 1).toLongLong(&zeroOk);
    return numberOk && zeroOk && denominator == 0;
  }
  bool ok = false;
  const double plain = text.toDouble(&ok);
  return ok && plain == 0;
}

// A date and time in the user's locale: its short date with the year in full, and its short
// time with the seconds a photo's date is known to ("5/17/2019 2:30:12 PM", "17.05.2019 14:30:12").
QString localeDateTimeText(const QDate& day, const QTime& time) {
  const QLocale locale;
  QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
  if (!dateFormat.contains(QLatin1String("yyyy"))) dateFormat.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
  if (!timeFormat.contains(QLatin1String("ss"))) {
    const qsizetype minutes = timeFormat.indexOf(QLatin1String("mm"));
    if (minutes > 0) {
      const QChar separator = timeFormat.at(minutes - 1).isLetter() ? QLatin1Char(':') : timeFormat.at(minutes - 1);
      timeFormat.insert(minutes + 2, separator + QStringLiteral("ss"));
    }
  }
  return locale.toString(day, dateFormat) + QLatin1Char(' ') + locale.toString(time, timeFormat);
}

// A decimal number as the rule shows it: with "trimzeros", without the zeros that end its
// fraction (and without a point left alone). Any other text is left as it is.
QString decimalText(const QString& value, const ZPImageMetadata::Rule& rule) {
  static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+\\.[0-9]+$"));
  if (!rule.trimZeros || !decimal.match(value).hasMatch()) return value;
  QString text = value;
  while (text.endsWith(QLatin1Char('0'))) text.chop(1);
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  return text;
}

QString colourSpaceText(const QString& value) {
  switch (integerValue(value)) {
    case 1:
      return QStringLiteral("sRGB");
    case 2:
      return QStringLiteral("Adobe RGB");
    case 65533:
      return QStringLiteral("Wide Gamut RGB");
    case 65534:
      return QStringLiteral("ICC Profile");
    default:
      return QStringLiteral("Uncalibrated");
  }
}

// What went wrong while one file is read on this thread: exiv2's own messages and its refusals,
// logged together in one line that names the file.
thread_local QStringList* t_metadataProblems = nullptr;

void metadataNoteProblem(const QString& problem) {
  const QString text = problem.trimmed();
  if (text.isEmpty() || !t_metadataProblems) return;
  // exiv2 often says the same thing twice: in its log and in the error it throws.
  for (const QString& known : *t_metadataProblems)
    if (known.contains(text) || text.contains(known)) return;
  if (t_metadataProblems->size() < 8) t_metadataProblems->append(text);
}

// The file exiv2 is working on for this thread outside a read (a copy's metadata being written).
thread_local const QString* t_metadataLogFile = nullptr;

// exiv2's messages go to our log; only errors, so that a damaged file can't flood it. Outside a
// read they are logged on their own, naming the file when the caller said which it is.
void metadataLogHandler(int, const char* message) {
  const QString text = QString::fromUtf8(message).trimmed();
  if (t_metadataProblems)
    metadataNoteProblem(text);
  else if (t_metadataLogFile)
    LogString("exiv2: \"%@\": %@", *t_metadataLogFile, text);
  else
    LogString("exiv2: %@", text);
}

// XMP parsing is not thread-safe unless the toolkit is given a lock.
std::recursive_mutex& xmpMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

void xmpLock(void* data, bool lock) {
  auto* mutex = static_cast<std::recursive_mutex*>(data);
  if (lock)
    mutex->lock();
  else
    mutex->unlock();
}

QString fromExiv(const std::string& text) {
  // Invalid UTF-8 becomes replacement characters; NUL and other controls are cleaned later.
  return cutRaw(QString::fromUtf8(text.data(), qsizetype(std::min<std::size_t>(text.size(), kMaxRawLength * 4))));
}

void collectTags(const Exiv2::XmpData& xmp, std::vector<ZPImageMetadata::Tag>& tags) {
  std::optional<std::size_t> flash;
  int flashFired = 0;
  auto flashTag = [&]() -> ZPImageMetadata::Tag& {
    if (!flash) {
      ZPImageMetadata::Tag tag;
      tag.name = QStringLiteral("Flash");
      tag.kind = ZPImageMetadata::Tag::kFlash;
      tags.push_back(tag);
      flash = tags.size() - 1;
    }
    return tags[*flash];
  };
  for (const Exiv2::Xmpdatum& datum : xmp) {
    if (tags.size() >= kMaxTags) break;
    const QString name = fromExiv(datum.tagName());
    const qsizetype slash = name.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
      // A member of a structure (or of an array of them): only the flash's members count.
      if (name.left(slash).compare(QLatin1String("Flash"), Qt::CaseInsensitive) != 0) continue;
      QString member = name.mid(slash + 1);
      member = member.mid(member.indexOf(QLatin1Char(':')) + 1);
      ZPImageMetadata::Tag& tag = flashTag();
      const QString text = fromExiv(datum.toString()).trimmed();
      const bool yes = text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
      // The members hold the bits of the Exif flash value.
      int bits = 0;
      if (member.compare(QLatin1String("Fired"), Qt::CaseInsensitive) == 0) {
        tag.fired = fromExiv(datum.toString());
        flashFired = yes ? 0x01 : 0;
        continue;
      }
      if (member.compare(QLatin1String("Return"), Qt::CaseInsensitive) == 0)
        bits = (text.toInt() & 3) << 1;
      else if (member.compare(QLatin1String("Mode"), Qt::CaseInsensitive) == 0)
        bits = (text.toInt() & 3) << 3;
      else if (member.compare(QLatin1String("Function"), Qt::CaseInsensitive) == 0)
        bits = yes ? 0x20 : 0;
      else if (member.compare(QLatin1String("RedEyeMode"), Qt::CaseInsensitive) == 0)
        bits = yes ? 0x40 : 0;
      else
        continue;
      tag.flashValue = tag.flashValue.value_or(0) | bits;
      continue;
    }
    const Exiv2::Value& value = datum.value();
    ZPImageMetadata::Tag tag;
    tag.name = name;
    switch (value.typeId()) {
      case Exiv2::xmpText: {
        const auto& xmpValue = static_cast<const Exiv2::XmpValue&>(value);
        if (xmpValue.xmpStruct() != Exiv2::XmpValue::xsNone) {
          if (name.compare(QLatin1String("Flash"), Qt::CaseInsensitive) == 0) flashTag();
          continue;
        }
        tag.kind = ZPImageMetadata::Tag::kText;
        tag.items.append(fromExiv(value.toString()));
        break;
      }
      case Exiv2::xmpBag:
      case Exiv2::xmpSeq: {
        tag.kind = ZPImageMetadata::Tag::kArray;
        qsizetype length = 0;
        for (long i = 0; i < value.count() && length <= kMaxRawLength; ++i) {
          tag.items.append(fromExiv(value.toString(i)));
          length += tag.items.last().size() + 2;
        }
        break;
      }
      case Exiv2::xmpAlt:
        tag.kind = ZPImageMetadata::Tag::kAlternative;
        if (value.count() > 0) tag.items.append(fromExiv(value.toString(0)));
        break;
      case Exiv2::langAlt: {
        // The default language's text, else the first; never exiv2's printed "lang=" form.
        tag.kind = ZPImageMetadata::Tag::kAlternative;
        const auto* alt = dynamic_cast<const Exiv2::LangAltValue*>(&value);
        if (alt && !alt->value_.empty()) {
          auto it = alt->value_.find("x-default");
          if (it == alt->value_.end()) it = alt->value_.begin();
          tag.items.append(fromExiv(it->second));
        }
        break;
      }
      default:
        tag.kind = ZPImageMetadata::Tag::kOther;
        break;
    }
    tags.push_back(tag);
  }
  if (flash && tags[*flash].flashValue) *tags[*flash].flashValue |= flashFired;
}

// An Exif text value, or empty when the tag isn't there.
std::string exifText(const Exiv2::ExifData& exif, const char* group, uint16_t tag) {
  for (const Exiv2::Exifdatum& datum : exif)
    if (datum.tag() == tag && datum.groupName() == group) return datum.toString();
  return {};
}

// Whether an XMP date carries a zone after its time ("Z", "+hh:mm", "-hh:mm").
bool hasZone(const std::string& date) {
  const std::size_t t = date.find('T');
  return t != std::string::npos && date.find_first_of("+-Z", t) != std::string::npos;
}

// An Exif offset as written ("+02:00"), or empty when it is none.
std::string validOffset(std::string offset) {
  while (!offset.empty() && (offset.back() == ' ' || offset.back() == '\0')) offset.pop_back();
  const bool ok = offset.size() == 6 && (offset[0] == '+' || offset[0] == '-') && offset[3] == ':' &&
                  std::isdigit(uchar(offset[1])) && std::isdigit(uchar(offset[2])) && std::isdigit(uchar(offset[4])) &&
                  std::isdigit(uchar(offset[5]));
  return ok ? offset : std::string();
}

// A lens name as exiv2 tells it: a name, not a number in brackets or a word for "don't know".
bool isLensName(const std::string& text) {
  if (text.empty() || text.front() == '(') return false;
  if (text == "Unknown" || text == "n/a" || text == "None") return false;
  return std::any_of(text.begin(), text.end(), [](char c) { return std::isalpha(uchar(c)); });
}

std::string trimmedText(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// The lens a camera names only in its maker note (Canon's cameras before the Exif lens tags):
// the lens type exiv2 knows by number, else the model text the note carries.
std::string makerNoteLens(const Exiv2::ExifData& exif) {
  for (const char* key : {"Exif.CanonCs.LensType", "Exif.Canon.LensModel"}) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end()) continue;
    const std::string name = trimmedText(it->print(&exif));
    if (isLensName(name)) return name;
  }
  return {};
}

// Adds to the converted XMP what the conversion leaves out: each Exif date's time zone (or the
// zone of the file's own XMP date for the same moment), and the lens.
void addExifExtras(const Exiv2::ExifData& exif, const Exiv2::XmpData& fileXmp, Exiv2::XmpData& xmp) {
  // Exif offset tag, and the XMP dates the Exif date beside it becomes.
  static const struct {
    uint16_t offsetTag;
    const char* xmpKeys[2];
  } dates[] = {
      {0x9010, {"Xmp.xmp.ModifyDate", nullptr}},
      {0x9011, {"Xmp.photoshop.DateCreated", "Xmp.exif.DateTimeOriginal"}},
      {0x9012, {"Xmp.xmp.CreateDate", "Xmp.exif.DateTimeDigitized"}},
  };
  for (const auto& date : dates) {
    const std::string offset = validOffset(exifText(exif, "Photo", date.offsetTag));
    for (const char* key : date.xmpKeys) {
      if (!key) continue;
      auto it = xmp.findKey(Exiv2::XmpKey(key));
      if (it == xmp.end() || it->typeId() != Exiv2::xmpText) continue;
      const std::string value = it->toString();
      if (value.find('T') == std::string::npos || hasZone(value)) continue;
      if (!offset.empty()) {
        it->setValue(value + offset);
        continue;
      }
      auto own = fileXmp.findKey(Exiv2::XmpKey(key));
      if (own == fileXmp.end()) continue;
      const std::string ownValue = own->toString();
      if (hasZone(ownValue) && ownValue.compare(0, value.size(), value) == 0) it->setValue(ownValue);
    }
  }
  const struct {
    uint16_t tag;
    const char* xmpKey;
  } lens[] = {{0xa433, "Xmp.exifEX.LensMake"}, {0xa434, "Xmp.exifEX.LensModel"}};
  for (const auto& entry : lens) {
    std::string text = exifText(exif, "Photo", entry.tag);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    if (!text.empty() && xmp.findKey(Exiv2::XmpKey(entry.xmpKey)) == xmp.end()) xmp[entry.xmpKey] = text;
  }
  if (xmp.findKey(Exiv2::XmpKey("Xmp.exifEX.LensModel")) == xmp.end()) {
    const std::string name = makerNoteLens(exif);
    if (!name.empty()) xmp["Xmp.exifEX.LensModel"] = name;
  }
}

// Leaves out the pixel sizes written in the metadata when they aren't the picture's own (a
// scaled or cropped copy keeps the camera's): a pair is kept only when it matches the size, in
// either orientation.
void dropForeignPixelSizes(Exiv2::XmpData& xmp, long width, long height) {
  if (width <= 0 || height <= 0) return;
  static const char* const pairs[][2] = {{"Xmp.exif.PixelXDimension", "Xmp.exif.PixelYDimension"},
                                         {"Xmp.tiff.ImageWidth", "Xmp.tiff.ImageLength"}};
  for (const auto& pair : pairs) {
    long sizes[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
      auto it = xmp.findKey(Exiv2::XmpKey(pair[i]));
      if (it != xmp.end()) sizes[i] = std::atol(it->toString().c_str());
    }
    const bool straight = (sizes[0] < 0 || sizes[0] == width) && (sizes[1] < 0 || sizes[1] == height);
    const bool turned = (sizes[0] < 0 || sizes[0] == height) && (sizes[1] < 0 || sizes[1] == width);
    if (straight || turned) continue;
    for (const char* key : pair)
      if (auto it = xmp.findKey(Exiv2::XmpKey(key)); it != xmp.end()) xmp.erase(it);
  }
}

// A file whose metadata is not read (not a regular file, chunks far larger than a picture
// needs, layers that can't be left out) is said once per run: the panes ask again at every look.
void metadataLogRefusal(const QString& what, const QString& reason) {
  static QMutex lock;
  static QSet<QString> said;
  {
    QMutexLocker guard(&lock);
    const QString key = what + QLatin1Char('\n') + reason;
    if (said.contains(key) || said.size() >= 10000) return;
    said.insert(key);
  }
  LogString("Can't read the metadata of %@: %@", what, reason);
}

ZPImageMetadata readImage(const ZPMetadataSource& source, const QString& path, const QString& what) {
  ZPImageMetadata::initializeLibrary();
  std::vector<ZPImageMetadata::Tag> tags;
  // exiv2's refusals (a type it doesn't know, a damaged segment) and its messages are what the
  // file is, not faults of the program: one line for the file, naming it once.
  QStringList problems;
  QStringList* const outer = t_metadataProblems;
  t_metadataProblems = &problems;
  const QString context = QStringLiteral("Reading the metadata of %1 failed").arg(what);
  try {
    // Past a part exiv2 refuses, as every copy of the photo reads it.
    const ZPMetadataSource::Metadata read = source.read();
    for (const QString& problem : read.problems) metadataNoteProblem(problem);
    if (read.known) {
      Exiv2::XmpData xmp = read.xmp;
      try {
        Exiv2::copyExifToXmp(read.exif, xmp);
        addExifExtras(read.exif, read.xmp, xmp);
        dropForeignPixelSizes(xmp, read.width, read.height);
      } catch (const Exiv2::AnyError& e) {
        metadataNoteProblem(QString::fromUtf8(e.what()));
      }
      collectTags(xmp, tags);
    }
  } catch (const Exiv2::AnyError& e) {
    metadataNoteProblem(QString::fromUtf8(e.what()));
  } catch (const std::exception& e) {
    LogException(e, context);
  }
  t_metadataProblems = outer;
  // exiv2 starts some of its messages with the path: the line names the file once, in front.
  if (!path.isEmpty())
    for (QString& problem : problems) problem.remove(path + QStringLiteral(": ")).remove(path);
  problems.removeAll(QString());
  if (!problems.isEmpty())
    LogString("Can't read all the metadata of %@: %@", what, problems.join(QStringLiteral("; ")));
  return ZPImageMetadata::fromTags(tags);
}

}  // namespace ZV_UNITY_ID
}  // namespace

// ---- Reading

void ZPImageMetadata::initializeLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::error);
    Exiv2::LogMsg::setHandler(ZV_UNITY_ID::metadataLogHandler);
#ifdef EXV_ENABLE_BMFF
    Exiv2::enableBMFF(true);
#endif
    Exiv2::XmpParser::initialize(ZV_UNITY_ID::xmpLock, &ZV_UNITY_ID::xmpMutex());
  });
}

ZPImageMetadata::LogNaming::LogNaming(const QString& file) : m_file(file), m_outer(ZV_UNITY_ID::t_metadataLogFile) {
  ZV_UNITY_ID::t_metadataLogFile = &m_file;
}

ZPImageMetadata::LogNaming::~LogNaming() { ZV_UNITY_ID::t_metadataLogFile = m_outer; }

ZPImageMetadata ZPImageMetadata::readFile(const QString& path) {
  const QString what = QLatin1Char('"') + path + QLatin1Char('"');
  ZPMetadataSource source;
  QString reason;
  if (!source.openFile(path, &reason)) {
    ZV_UNITY_ID::metadataLogRefusal(what, reason);
    return {};
  }
  return ZV_UNITY_ID::readImage(source, path, what);
}

ZPImageMetadata ZPImageMetadata::readData(const QByteArray& bytes) {
  const QString what = QStringLiteral("an image in memory");
  ZPMetadataSource source;
  QString reason;
  if (!source.openData(bytes, &reason)) {
    LogString("Can't read the metadata of %@: %@", what, reason);
    return {};
  }
  return ZV_UNITY_ID::readImage(source, QString(), what);
}

// ---- Rules

const ZPImageMetadata::Rules& ZPImageMetadata::rules() {
  if (const std::optional<Rules>& forTests = ZV_UNITY_ID::testRules()) return *forTests;
  return ZV_UNITY_ID::resourceRules();
}

void ZPImageMetadata::setRulesForTesting(std::optional<Rules> rules) { ZV_UNITY_ID::testRules() = std::move(rules); }

ZPImageMetadata::Rules ZPImageMetadata::parseRules(const QByteArray& plist) {
  Rules rules;
  QXmlStreamReader xml(plist);
  if (!xml.readNextStartElement() || xml.name() != u"plist") return rules;
  if (!xml.readNextStartElement() || xml.name() != u"dict") return rules;
  QString tagName;
  while (xml.readNextStartElement()) {
    if (xml.name() == u"key") {
      tagName = xml.readElementText();
    } else if (xml.name() == u"dict" && !tagName.isEmpty()) {
      rules.insert(tagName, ZV_UNITY_ID::readRule(xml));
      tagName.clear();
    } else {
      xml.skipCurrentElement();
    }
  }
  if (xml.hasError()) {
    LogString("The metadata rules can't be read: %@", xml.errorString());
    return {};
  }
  return rules;
}

// ---- Conversions

QString ZPImageMetadata::cleanText(const QString& text) {
  QString out = text.size() > kMaxValueLength ? text.left(kMaxValueLength) : text;
  // Never half a surrogate pair at the cut.
  if (out.size() < text.size() && !out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
  for (QChar& c : out)
    if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0)) c = QLatin1Char(' ');
  return out;
}

QString ZPImageMetadata::displayName(const QString& tagName) {
  QString name = tagName;
  bool changed = false;
  if (!name.isEmpty() && TypeOfChar(name.at(0).unicode()) == kCharLower) {
    name[0] = QChar(UpperCaseChar(name.at(0).unicode()));
    changed = true;
  }
  if (KXString::removeCamelCase(name, true)) changed = true;
  if (name.size() > 6 && name.endsWith(QLatin1String(" value"), Qt::CaseInsensitive)) {
    name.chop(6);
    changed = true;
  }
  return changed ? name : tagName;
}

QString ZPImageMetadata::resolveFraction(const QString& value, int digits, bool keepFraction, double* number) {
  const qsizetype slash = value.indexOf(QLatin1Char('/'));
  if (slash <= 0 || slash == value.size() - 1 || value.indexOf(QLatin1Char('/'), slash + 1) >= 0) return value;
  const QStringView numText = QStringView(value).left(slash);
  const QStringView denText = QStringView(value).mid(slash + 1);
  const QStringView numDigits = numText.startsWith(QLatin1Char('-')) ? numText.mid(1) : numText;
  if (!ZV_UNITY_ID::allDigits(numDigits) || !ZV_UNITY_ID::allDigits(denText)) return value;
  if (value.at(0) == QLatin1Char('0') && value.at(1) == QLatin1Char('/')) {
    if (number) *number = 0;
    return QStringLiteral("0");
  }
  if (denText == u"1") {
    if (number) *number = numText.toDouble();
    return numText.toString();
  }
  // Digits beyond 64 bits stay as they were typed: no number is made from them.
  bool numOk = false, denOk = false;
  const qint64 num = numText.toLongLong(&numOk);
  const qint64 den = denText.toLongLong(&denOk);
  if (!numOk || !denOk || den == 0) return value;
  if (num == den) {
    if (number) *number = 1;
    return QStringLiteral("1");
  }
  if (number) *number = double(num) / double(den);
  if (keepFraction) {
    if (num == 0) return QStringLiteral("0");
    const quint64 magnitude = num < 0 ? quint64(0) - quint64(num) : quint64(num);
    const quint64 divisor = std::gcd(magnitude, quint64(den));
    const QString sign = num < 0 ? QStringLiteral("-") : QString();
    return sign + QString::number(magnitude / divisor) + QLatin1Char('/') + QString::number(quint64(den) / divisor);
  }
  if (num % den == 0) return QString::number(num / den);
  return QString::asprintf(digits == 2 ? "%0.02f" : "%0.03f", double(num) / double(den));
}

bool ZPImageMetadata::convertDate(QString& value, QDateTime* date) {
  const qsizetype t = value.indexOf(QLatin1Char('T'));
  if (t < 0) return true;
  QString datePart = value.left(t);
  const QString rest = value.mid(t + 1);
  if (datePart.contains(QLatin1Char('.')) || rest.contains(QLatin1Char('T'))) return true;
  int separators = 0;
  qsizetype firstSeparator = -1;
  for (qsizetype i = 0; i < datePart.size(); ++i)
    if (datePart.at(i) == QLatin1Char('-')) {
      datePart[i] = QLatin1Char('/');
      if (separators++ == 0) firstSeparator = i;
    }
  if (separators != 2 || firstSeparator != 4) return true;
  bool yearOk = false;
  const int year = datePart.left(4).toInt(&yearOk);
  if (!yearOk) return true;
  if (year == 0) return false;

  // The zone: "Z", or "+" or "-" with hours and minutes.
  qsizetype zoneStart = -1;
  for (qsizetype i = 0; i < rest.size() && zoneStart < 0; ++i)
    if (rest.at(i) == QLatin1Char('+') || rest.at(i) == QLatin1Char('-') || rest.at(i) == QLatin1Char('Z'))
      zoneStart = i;
  QString time = zoneStart < 0 ? rest : rest.left(zoneStart);
  const QString zone = zoneStart < 0 ? QString() : rest.mid(zoneStart);
  QString fraction;
  bool hasFraction = false;
  if (const qsizetype dot = time.indexOf(QLatin1Char('.')); dot >= 0) {
    hasFraction = true;
    qsizetype end = dot + 1;
    while (end < time.size() && end - dot - 1 < 3 && ZV_UNITY_ID::isAsciiDigit(time.at(end))) ++end;
    fraction = time.mid(dot + 1, end - dot - 1);
    time.truncate(dot);
  }

  const QDate day = QDate::fromString(datePart, QStringLiteral("yyyy/MM/dd"));
  if (date) {
    fraction = fraction.leftJustified(3, QLatin1Char('0'));
    hasFraction = true;
    const QTime clock = QTime::fromString(time + QLatin1Char('.') + fraction, QStringLiteral("HH:mm:ss.zzz"));
    std::optional<QTimeZone> timeZone;
    bool zoneOk = true;
    if (zone == u"Z") {
      timeZone = QTimeZone::utc();
    } else if (!zone.isEmpty()) {
      const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
      bool ok = digits.size() == 4 && ZV_UNITY_ID::allDigits(digits);
      const int hours = digits.left(2).toInt();
      const int minutes = digits.mid(2).toInt();
      ok = ok && hours <= 14 && minutes < 60;
      if (ok)
        timeZone = QTimeZone((zone.at(0) == QLatin1Char('-') ? -1 : 1) * (hours * 3600 + minutes * 60));
      else
        zoneOk = false;
    }
    if (day.isValid() && clock.isValid() && zoneOk)
      *date = timeZone ? QDateTime(day, clock, *timeZone) : QDateTime(day, clock);
  }

  // Shown as the user writes dates and times, to the second, with the zone it was written in.
  QTime shownTime = QTime::fromString(time, QStringLiteral("HH:mm:ss"));
  if (!shownTime.isValid()) shownTime = QTime::fromString(time, QStringLiteral("HH:mm"));
  if (day.isValid() && shownTime.isValid()) {
    value = ZV_UNITY_ID::localeDateTimeText(day, shownTime);
    if (zone == u"Z")
      value += QStringLiteral(" UTC");
    else if (!zone.isEmpty())
      value += QLatin1Char(' ') + zone;
    return true;
  }
  value = datePart.mid(5) + QLatin1Char('/') + datePart.left(4) + QLatin1Char(' ') + time;
  if (hasFraction) value += QLatin1Char('.') + fraction;
  if (!zone.isEmpty()) value += QLatin1Char(' ') + zone;
  return true;
}

std::optional<QString> ZPImageMetadata::convertGpsCoordinate(const QString& text, int maxDegrees) {
  const qsizetype n = text.size();
  qsizetype i = 0;
  auto readWhole = [&](qint64* value) {
    const qsizetype start = i;
    *value = 0;
    while (i < n && ZV_UNITY_ID::isAsciiDigit(text.at(i))) {
      if (i - start >= 6) return false;  // no coordinate needs more digits
      *value = *value * 10 + (text.at(i).unicode() - '0');
      ++i;
    }
    return i > start;
  };
  qint64 degrees = 0, minutes = 0;
  double fraction = 0;
  bool negative = false;
  if (!readWhole(&degrees)) return std::nullopt;
  if (i < n) {
    if (text.at(i) != QLatin1Char(',')) return std::nullopt;
    ++i;
    if (i < n) {
      if (!readWhole(&minutes)) return std::nullopt;
      if (i < n) {
        if (text.at(i) != QLatin1Char('.')) return std::nullopt;
        const qsizetype start = ++i;
        while (i < n && ZV_UNITY_ID::isAsciiDigit(text.at(i))) ++i;
        if (i > start)
          fraction = QString(QStringLiteral("0.") + text.mid(start, std::min<qsizetype>(i - start, 15))).toDouble();
        if (i < n) {
          const QChar direction = text.at(i).toUpper();
          negative = direction == QLatin1Char('S') || direction == QLatin1Char('W');
        }
      }
    }
  }
  const double total = double(degrees) + (double(minutes) + fraction) / 60.0;
  if (minutes >= 60 || total > maxDegrees) return std::nullopt;
  return QString::asprintf("%.6f", negative ? -total : total);
}

std::optional<QString> ZPImageMetadata::gpsCoordinateText(const QString& text, bool latitude) {
  const std::optional<QString> degrees = convertGpsCoordinate(text, latitude ? 90 : 180);
  if (!degrees) return std::nullopt;
  const double value = degrees->toDouble();
  // Hundredths of a second of arc: about 30 cm on the ground, finer than any camera's GPS.
  const qint64 hundredths = std::llround(std::fabs(value) * 360000.0);
  const qint64 wholeDegrees = hundredths / 360000;
  const qint64 minutes = hundredths / 6000 % 60;
  const double seconds = double(hundredths % 6000) / 100.0;
  const QChar hemisphere = latitude ? (value < 0 ? u'S' : u'N') : (value < 0 ? u'W' : u'E');
  return QStringLiteral("%1° %2' %3\" %4")
      .arg(wholeDegrees)
      .arg(minutes)
      .arg(QString::number(seconds, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$"))))
      .arg(hemisphere);
}

std::optional<QString> ZPImageMetadata::altitudeText(const QString& value, bool belowSeaLevel) {
  double metres = 0;
  if (resolveFraction(value, 3, false, &metres) == value) {
    bool ok = false;
    metres = value.trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
  }
  if (!std::isfinite(metres) || std::fabs(metres) > 1e7) return std::nullopt;
  // A negative altitude over a "below" reference is below all the same.
  const bool below = belowSeaLevel || metres < 0;
  const QString shown = QString::number(std::round(std::fabs(metres) * 10) / 10, 'f', 1)
                            .remove(QRegularExpression(QStringLiteral("\\.0$")));
  return shown + (below ? QStringLiteral(" m below sea level") : QStringLiteral(" m above sea level"));
}

std::optional<QString> ZPImageMetadata::shutterSpeedText(const QString& value) {
  double v = 0;
  const QString shown = resolveFraction(value, 3, false, &v);
  if (shown == value && !value.contains(QLatin1Char('/'))) {
    bool ok = false;
    v = value.trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
  } else if (shown == value) {
    return std::nullopt;  // a text that is no fraction
  }
  if (!std::isfinite(v)) return std::nullopt;
  // 2^62 is the largest power a signed 64-bit number rounds to safely.
  constexpr double limit = 4.6e18;
  // Short of 10, whole numbers would contradict the exposure time beside them (0.4 s is 1/2.5,
  // not 1/3): the tenths are kept there, as the cameras' own speeds (1/1.6, 1/2.5) have them.
  const auto tenths = [](double n) {
    const double r = std::round(n * 10) / 10;
    return r == std::round(r) ? QString::number(std::llround(r)) : QString::number(r, 'f', 1);
  };
  if (v < 0) {
    const double seconds = std::exp2(-v);
    if (!(seconds < limit)) return std::nullopt;
    return seconds < 10 ? tenths(seconds) : QString::number(std::llround(seconds));
  }
  const double speed = std::exp2(v);
  if (!(speed < limit)) return std::nullopt;
  if (speed < 9.95) return QStringLiteral("1/") + tenths(speed);
  qint64 n = std::llround(speed);
  if (n >= 29) n = ((n + 1) / 5) * 5;
  return QStringLiteral("1/") + QString::number(n);
}

std::optional<QString> ZPImageMetadata::labelForCode(int code, const QString& value) {
  const QStringList* table = ZV_UNITY_ID::labelTable(code);
  if (!table) return std::nullopt;
  const qint64 n = ZV_UNITY_ID::integerValue(value);
  if ((code == 13 || code == 23) && n == 255) return QStringLiteral("Other");
  if (code == 16 && (n < 0 || n > 3)) return table->at(4);
  if (code == 21 && n == 50331648) return table->at(3);
  return n >= 0 && n < table->size() ? table->at(n) : table->at(0);
}

QString ZPImageMetadata::flashText(int value) {
  QStringList words;
  switch ((value >> 3) & 3) {
    case 1:
      words << QStringLiteral("on");
      break;
    case 2:
      words << QStringLiteral("off");
      break;
    case 3:
      words << QStringLiteral("auto");
      break;
  }
  if (value & 0x20)
    words << QStringLiteral("no flash function");
  else if (value & 0x01)
    words << QStringLiteral("fired");
  else
    words << (words.isEmpty() ? QStringLiteral("no flash") : QStringLiteral("did not fire"));
  switch ((value >> 1) & 3) {
    case 2:
      words << QStringLiteral("return not detected");
      break;
    case 3:
      words << QStringLiteral("return detected");
      break;
  }
  if (value & 0x40) words << QStringLiteral("red-eye reduction");
  QString text = words.join(QStringLiteral(", "));
  text[0] = text.at(0).toUpper();
  return text;
}

std::optional<QString> ZPImageMetadata::tagValue(const Tag& tag, const Rules& rules) {
  const QString& name = tag.name;
  if (name.isEmpty()) return std::nullopt;
  if (name.at(0) == QLatin1Char('[') && (name.size() < 2 || !ZV_UNITY_ID::isAsciiDigit(name.at(1))))
    return std::nullopt;
  if (name.startsWith(QLatin1String("Subsec"), Qt::CaseInsensitive)) return std::nullopt;
  if (auto it = rules.constFind(name); it != rules.constEnd() && it->ignore) return std::nullopt;
  switch (tag.kind) {
    case Tag::kText:
      if (tag.items.isEmpty()) return std::nullopt;
      return ZV_UNITY_ID::cutRaw(tag.items.first());
    case Tag::kArray: {
      QString joined;
      for (const QString& item : tag.items) {
        if (joined.size() > ZV_UNITY_ID::kMaxRawLength) break;
        if (!joined.isEmpty()) joined += QStringLiteral(", ");
        joined += resolveFraction(ZV_UNITY_ID::cutRaw(item), 2, false);
      }
      if (joined.isEmpty()) return std::nullopt;
      return ZV_UNITY_ID::cutRaw(joined);
    }
    case Tag::kAlternative:
      if (tag.items.isEmpty()) return std::nullopt;
      return resolveFraction(ZV_UNITY_ID::cutRaw(tag.items.first()), 2, false);
    case Tag::kFlash:
      if (name.compare(QLatin1String("Flash"), Qt::CaseInsensitive) != 0) return std::nullopt;
      if (tag.flashValue) return flashText(*tag.flashValue);
      return !tag.fired || tag.fired->compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Yes")
                                                                                               : QStringLiteral("No");
    case Tag::kOther:
      break;
  }
  return std::nullopt;
}

ZPImageMetadata ZPImageMetadata::fromTags(const std::vector<Tag>& tags) {
  ZPImageMetadata table;
  const Rules& allRules = rules();
  // The two pairs: each slot keeps its part until the other one arrives.
  std::optional<QString> pairA[2], pairB[2];
  std::optional<QString> latitude, longitude;
  QDateTime created;
  // The altitude's reference may come before or after it: 1 means below sea level.
  bool altitudeBelow = false;
  for (const Tag& tag : tags)
    if (auto it = allRules.constFind(tag.name); it != allRules.constEnd() && it->code == 33 && !tag.items.isEmpty())
      altitudeBelow = ZV_UNITY_ID::integerValue(tag.items.first()) == 1;
  for (const Tag& tag : tags) {
    if (table.rows.size() >= std::size_t(kMaxRows)) break;
    std::optional<QString> raw = tagValue(tag, allRules);
    if (!raw) continue;
    const Rule rule = allRules.value(tag.name);
    QString value = *raw;
    bool formatted = false;
    switch (rule.code) {
      case 1:
        value = ZV_UNITY_ID::colourSpaceText(value);
        formatted = true;
        break;
      case 2: {
        QDateTime date;
        if (!convertDate(value, created.isValid() ? nullptr : &date)) continue;
        if (!created.isValid() && date.isValid()) created = date;
        formatted = true;
        break;
      }
      case 3:
        formatted = true;
        break;
      case 4:
        if (rule.nonZero && ZV_UNITY_ID::isZeroOrUndefined(value)) continue;
        value = QStringLiteral("f/") + ZV_UNITY_ID::decimalText(resolveFraction(value, 2, false), rule);
        formatted = true;
        break;
      case 5:
      case 28:
        if (!convertDate(value, nullptr)) continue;
        formatted = true;
        break;
      case 7:
      case 8:
      case 10:
      case 11: {
        std::optional<QString>* slots = rule.code <= 8 ? pairA : pairB;
        slots[(rule.code == 8 || rule.code == 11) ? 1 : 0] = value;
        if (!slots[0] || !slots[1]) continue;
        value = resolveFraction(*slots[0], 2, false) + QStringLiteral(" x ") + resolveFraction(*slots[1], 2, false);
        slots[0].reset();
        slots[1].reset();
        formatted = true;
        break;
      }
      case 9:
        if (std::optional<QString> speed = shutterSpeedText(value)) {
          value = *speed;
          formatted = true;
        }
        break;
      case 18:
        value = ZV_UNITY_ID::integerValue(value) == 1 ? QStringLiteral("Manual") : QStringLiteral("Auto");
        formatted = true;
        break;
      case 30:
      case 31:
        (rule.code == 30 ? latitude : longitude) = value;
        // Degrees, minutes and seconds with the hemisphere, as a map or a GPS device shows them.
        if (std::optional<QString> shown = gpsCoordinateText(value, rule.code == 30)) {
          value = *shown;
          formatted = true;
        }
        break;
      case 32:
        if (std::optional<QString> shown = altitudeText(value, altitudeBelow)) {
          value = *shown;
          formatted = true;
        }
        break;
      case 33:
        continue;  // told with the altitude
      default:
        if (std::optional<QString> label = labelForCode(rule.code, value)) {
          value = *label;
          formatted = true;
        } else if (auto word = rule.labels.constFind(ZV_UNITY_ID::integerValue(value));
                   word != rule.labels.constEnd()) {
          value = *word;
          formatted = true;
        }
        break;
    }
    if (!formatted) {
      // Cameras pad their texts with blanks ("Canon ").
      value = value.trimmed();
      if (value.isEmpty()) continue;
      if (rule.nonZero && ZV_UNITY_ID::isZeroOrUndefined(value)) continue;
      if (value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        value = QStringLiteral("Yes");
      else if (value.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        value = QStringLiteral("No");
      else
        value = ZV_UNITY_ID::decimalText(resolveFraction(value, rule.digits, rule.keepFraction), rule);
      // A measure says its unit ("50 mm"); a text that is no number is left as it is.
      bool number = false;
      value.toDouble(&number);
      if (number && !rule.unit.isEmpty()) value += QLatin1Char(' ') + rule.unit;
    }
    const QString name = cleanText(rule.display.isEmpty() ? displayName(tag.name) : rule.display);
    value = cleanText(value);
    if (name.isEmpty() || value.isEmpty()) continue;
    // After every row of an equal name, before the first greater one.
    auto at = std::upper_bound(table.rows.begin(), table.rows.end(), name, [](const QString& n, const Row& row) {
      return n.compare(row.name, Qt::CaseInsensitive) < 0;
    });
    table.rows.insert(at, Row{name, value});
  }
  if (table.rows.empty()) return table;
  table.noMetadata = false;
  table.creationDate = created;
  if (latitude && longitude) {
    std::optional<QString> lat = convertGpsCoordinate(*latitude, 90);
    std::optional<QString> lon = convertGpsCoordinate(*longitude, 180);
    if (lat && lon) table.gpsCoordinates = *lat + QLatin1Char(',') + *lon;
  }
  return table;
}
