#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <optional>

#include "KXLogFormat.h"

class Defaults;

// The framework's general string operations: paths, case-insensitive comparison, GUIDs,
// escaping and simple conversions. Positions and lengths count UTF-16 units. A null QString
// stands for "no string" where an operation distinguishes it from an empty one.

// "Not found" as positions report it.
inline constexpr std::int64_t kKXNotFound = 0x7FFFFFFFFFFFFFFFLL;

// Identifiers of text encodings (the values the rest of the program stores and compares).
enum KXStringEncoding : std::uint32_t {
  kKXEncodingNone = 0,
  kKXEncodingASCII = 1,
  kKXEncodingJapaneseEUC = 3,
  kKXEncodingUTF8 = 4,
  kKXEncodingISOLatin1 = 5,
  kKXEncodingShiftJIS = 8,
  kKXEncodingISOLatin2 = 9,
  kKXEncodingUnicode = 10,  // UTF-16 with a byte-order mark
  kKXEncodingWindowsCP1251 = 11,
  kKXEncodingWindowsCP1252 = 12,
  kKXEncodingWindowsCP1253 = 13,
  kKXEncodingWindowsCP1254 = 14,
  kKXEncodingWindowsCP1250 = 15,
  kKXEncodingISO2022JP = 21,
  kKXEncodingMacOSRoman = 30,
  kKXEncodingUTF16BigEndian = 0x90000100,
  kKXEncodingUTF16LittleEndian = 0x94000100,
  kKXEncodingUTF32 = 0x8c000100,
  kKXEncodingUTF32BigEndian = 0x98000100,
  kKXEncodingUTF32LittleEndian = 0x9c000100,
};

namespace KXString {

// Paths. A file name's extension is what follows its last dot, unless that dot is the name's
// first character: ".profile" has none, "a." has an empty one (and the name less extension
// "a"), "St. Mawes" has " Mawes", "photo.JPG" has "JPG". Every part of the program that splits
// a name at its extension goes through these, so import, orphans, renaming, search and saving
// judge a name alike.
QString abbreviateHomeFolderPath(const QString& path);
QString fileNameMinusExtension(const QString& path);
// The same as a view into `path` (for scans over many names that must not allocate).
QStringView fileNameMinusExtensionView(QStringView path);
QString pathExtension(const QString& path);
// A name one folder entry can have: not empty, not "." or "..", no "/" or NUL, and at most 255
// bytes as the file system encodes it.
bool isPlainFileName(const QString& name);
QString stringByDeletingPathExtension(const QString& path);
QString stringByAppendingFile(const QString& path, const QString& name, const QString& extension);
QString stringByReplacingExtension(const QString& path, const QString& extension);
QString stringByReplacingFile(const QString& path, const QString& name, const QString& extension);

// Comparison and search. A null `other` never matches.
bool isFuzzyEqualToString(const QString& s, const QString& other);
bool hasFuzzyPrefix(const QString& s, const QString& other);
bool hasFuzzySuffix(const QString& s, const QString& other);
std::int64_t indexOfString(const QString& s, const QString& other, std::uint64_t start = 0);
std::int64_t numberOfOccurrencesOfString(const QString& s, const QString& other);
// Units from start up to end (exclusive), end clipped; 0xFFFFFFFF or kKXNotFound reach the end.
QString substringFrom(const QString& s, std::uint64_t start, std::uint64_t end);
// The character class (TypeOfChar) of the unit at a position; 0 beyond the end.
int typeOfChar(const QString& s, std::uint64_t position);
// First position at or after `position` whose unit is not whitespace, and that unit; at the
// end: the length and a space.
std::int64_t nextNonSpace(const QString& s, std::uint64_t position, QChar* outCharacter = nullptr);
// The unit of a one-unit string that survives a round trip (no lone surrogate), else 0.
char16_t validateFirstUnicodeCharacter(const QString& s);
// The encoding of a character-set name ("utf-8", "shift_jis", ...; case ignored), 0 if unknown.
std::uint32_t identifyStringEncoding(const QString& name);
// Decodes bytes in one of the encodings above; nullopt when they are not valid in it.
std::optional<QString> decodeBytes(const QByteArray& bytes, std::uint32_t encoding);

// Making strings.
QString guidString();  // 36 characters, upper-case hexadecimal, hyphenated
QString numberString(int number);
QString longNumberString(std::int64_t number);
QString stringWithASCIIString(const char* bytes);
QString stringWithMacString(const char* bytes);
QString fromMacRoman(const char* bytes, qsizetype length);
QChar macRomanCharacter(unsigned char byte);

// Percent encoding: everything but ASCII letters, digits, "-", "~" and "_" is escaped as the
// percent escapes of its UTF-8 bytes; "." only when `periods`, a line feed only when `returns`.
QString encodeIncludingPeriods(const QString& s, bool periods, bool returns);
// Standard percent-decoding of UTF-8; a null string when the escapes are malformed or do not
// form valid UTF-8.
QString decode(const QString& s);

// Entities.
QString createEscapedStringForHtml(const QString& text);
void unescapeForHtml(QString& text);
QString createUnescapedStringForHtml(const QString& text);
void deleteCharactersFrom(QString& s, std::uint64_t start, std::uint64_t end);
// Text from bytes of an undeclared encoding: a UTF-16 byte-order mark, else UTF-8, else
// Mac OS Roman; the encoding that worked goes to outEncoding (0 when none).
QString stringFromDataInUnknownFormat(const QByteArray& data, const QString& path = QString(),
                                      std::uint32_t* outEncoding = nullptr);

// Replaces every occurrence (the inserted text is not searched again); answers the count.
int replace(QString& s, const QString& target, const QString& replacement, bool ignoreCase);
// The same on a copy; a null string when nothing was found.
QString stringByReplacing(const QString& s, const QString& target, const QString& replacement, bool ignoreCase,
                          int* outCount = nullptr);

// Arrays of strings sorted ignoring case.
bool isStringInSortedArray(const QStringList& sorted, const QString& s, qsizetype* outIndex = nullptr);
std::int64_t indexOfString(const QStringList& list, const QString& s);
bool containsString(const QStringList& list, const QString& s);
qint64 integerAtIndex(const QVariantList& list, qsizetype index);

// Dictionaries and defaults: missing keys read NO, 0, 0.0; defaultYesBoolForKey reads YES.
bool boolForKey(const QVariantMap& map, const QString& key);
qint64 integerForKey(const QVariantMap& map, const QString& key);
float floatForKey(const QVariantMap& map, const QString& key);
bool defaultYesBoolForKey(const QVariantMap& map, const QString& key);
bool defaultYesBoolForKey(const Defaults& defaults, const QString& key);

}  // namespace KXString

// Appends `count` UTF-16 units; a count of 0 does nothing.
void AppendCharactersToString(QString& s, const char16_t* units, qsizetype count);

// Standard base64 (CR and LF skipped, decoding stops at "="); nullopt when the text holds any
// other character.
std::optional<QByteArray> NewDataFromBase64String(const QString& text);

// The platform-style formatting of arguments ("%@", "%d", "%lu", "%.2f", ...) with a format
// checked against the argument count at compile time; the same formatting as the log's.
template <typename... Args>
QString NewStringWithFormat(KXLogFormat<std::type_identity_t<Args>...> format, const Args&... args) {
  return KXFormatLogText(format, args...);
}
