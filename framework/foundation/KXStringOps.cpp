/*
 * String helpers for the KXString namespace: path components and extensions, case-insensitive
 * search and comparison, decoding bytes by encoding constant, percent-encoding, HTML escaping, and
 * lookups in lists and variant maps. The path helpers share stringOpsLastComponentStart and
 * stringOpsExtensionDot, which work on views to find the last component and its dot without
 * copying. decodeBytes picks a strict Qt decoder, a decoder looked up by name, or the fromMacRoman
 * table. stringFromDataInUnknownFormat tries byte order marks, then UTF-8, then that table.
 * Positions are unsigned 64-bit, are checked against the string's length before use, and absence
 * is kKXNotFound.
 */
#include "KXStringOps.h"

#include <QFile>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <cstring>

#include "Defaults.h"
#include "KXCharacterClasses.h"
#include "KXPaths.h"

namespace {

// Indexed by byte minus 128: macRomanCharacter maps bytes below 128 to themselves and the rest
// through this table.
const char16_t macRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

struct StringOpsEncodingName {
  const char* name;
  std::uint32_t encoding;
};

// identifyStringEncoding searches this table in order, ignoring case; names not listed give 0.
const StringOpsEncodingName kEncodings[18] = {
    {"utf-8", kKXEncodingUTF8},
    {"utf-16", kKXEncodingUnicode},
    {"iso-8859-1", kKXEncodingISOLatin1},
    {"windows-1252", kKXEncodingWindowsCP1252},
    {"us-ascii", kKXEncodingASCII},
    {"utf-16be", kKXEncodingUTF16BigEndian},
    {"utf-16le", kKXEncodingUTF16LittleEndian},
    {"iso-8859-2", kKXEncodingISOLatin2},
    {"iso-2022-jp", kKXEncodingISO2022JP},
    {"euc-jp", kKXEncodingJapaneseEUC},
    {"shift_jis", kKXEncodingShiftJIS},
    {"utf-32", kKXEncodingUTF32},
    {"utf-32be", kKXEncodingUTF32BigEndian},
    {"utf-32le", kKXEncodingUTF32LittleEndian},
    {"windows-1250", kKXEncodingWindowsCP1250},
    {"windows-1251", kKXEncodingWindowsCP1251},
    {"windows-1253", kKXEncodingWindowsCP1253},
    {"windows-1254", kKXEncodingWindowsCP1254},
};

// Start of the last path component, trailing slashes ignored.
qsizetype stringOpsLastComponentStart(QStringView path, qsizetype* outEnd) {
  // A lone "/" keeps its size of 1. Example: "a/b.txt/" gives end 7 and start 2.
  qsizetype end = path.size();
  while (end > 1 && path.at(end - 1) == QLatin1Char('/')) --end;
  if (outEnd) *outEnd = end;
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
  return slash < 0 ? 0 : slash + 1;
}

// Position of the extension's dot in the last component, or -1. A leading dot names a hidden
// file, not an extension.
qsizetype stringOpsExtensionDot(QStringView path, qsizetype* outEnd) {
  const qsizetype start = stringOpsLastComponentStart(path, outEnd);
  // The search runs backwards from the component's end, so the last dot wins: "a.tar.gz" has its
  // dot at 5. A dot at the start of the component, as in ".profile", or a dot only in an earlier
  // component gives -1. outEnd must not be null, because its value is read back here.
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'), *outEnd - 1);
  return dot > start ? dot : -1;
}

int stringOpsHexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

std::optional<QString> stringOpsDecodeStrict(const QByteArray& bytes, QStringConverter::Encoding encoding) {
  // Stateless: a sequence cut off at the end is an error, not state kept for a next call.
  QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
  QString s = decoder.decode(bytes);
  // Any invalid sequence fails the whole decode instead of inserting replacement characters.
  if (decoder.hasError()) return std::nullopt;
  return s;
}

std::optional<QString> stringOpsDecodeNamed(const QByteArray& bytes, const char* name) {
  QStringDecoder decoder(name);
  // A name this Qt build can't decode makes the decoder invalid, and nullopt is answered rather
  // than a fallback.
  if (!decoder.isValid()) return std::nullopt;
  QString s = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return s;
}

}  // namespace

namespace KXString {

// Tries the home folder at the start of the path, then after the root prefix. With home
// "/home/ann" and boot name "Linux", both "/home/ann/x" and "/Volumes/Linux/home/ann/x" become
// "~/x". A path equal to the home folder stays as it is because a "/" must follow. An empty home,
// or "/", would match everything and is never abbreviated.
QString abbreviateHomeFolderPath(const QString& path) {
  const QString home = HomeFolderPath();
  if (home.isEmpty() || home == QLatin1String("/")) return path;
  auto abbreviateAt = [&](qsizetype at) -> QString {
    // The home folder must end at a component boundary: "/home/ann" is no prefix of "/home/anna".
    if (path.size() > at + home.size() && path.at(at + home.size()) == QLatin1Char('/') &&
        QStringView(path).mid(at, home.size()) == home)
      return QLatin1Char('~') + path.mid(at + home.size());
    return QString();
  };
  QString r = abbreviateAt(0);
  if (!r.isNull()) return r;
  const QString root = RootPath();
  if (path.startsWith(root, Qt::CaseInsensitive)) {
    r = abbreviateAt(root.size());
    if (!r.isNull()) return r;
  }
  return path;
}

QString fileNameMinusExtension(const QString& path) { return fileNameMinusExtensionView(path).toString(); }

QStringView fileNameMinusExtensionView(QStringView path) {
  qsizetype end;
  const qsizetype start = stringOpsLastComponentStart(path, &end);
  const qsizetype dot = stringOpsExtensionDot(path, &end);
  return path.mid(start, (dot < 0 ? end : dot) - start);
}

// The 255 limit is on the length in the local file name encoding, not in characters. Under UTF-8,
// 100 characters of three bytes each (300 bytes) fail.
bool isPlainFileName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  if (name.contains(QLatin1Char('/')) || name.contains(QChar(0))) return false;
  return QFile::encodeName(name).size() <= 255;
}

// With no dot the answer is empty but not null. "dir/a.JPG/" gives "JPG" because trailing slashes
// are ignored.
QString pathExtension(const QString& path) {
  qsizetype end;
  const qsizetype dot = stringOpsExtensionDot(path, &end);
  return dot < 0 ? QString(QLatin1String("")) : path.mid(dot + 1, end - dot - 1);
}

// Trailing slashes go along with the extension: both "a/b.txt/" and "a/b/" give "a/b".
QString stringByDeletingPathExtension(const QString& path) {
  qsizetype end;
  const qsizetype dot = stringOpsExtensionDot(path, &end);
  return dot < 0 ? path.left(end) : path.left(dot);
}

// An empty extension adds no dot, and a path already ending in "/" gets no second one.
QString stringByAppendingFile(const QString& path, const QString& name, const QString& extension) {
  QString r = path;
  if (!r.endsWith(QLatin1Char('/'))) r += QLatin1Char('/');
  r += name;
  if (!extension.isEmpty()) r += QLatin1Char('.') + extension;
  return r;
}

QString stringByReplacingExtension(const QString& path, const QString& extension) {
  QString r = stringByDeletingPathExtension(path);
  if (!extension.isEmpty()) r += QLatin1Char('.') + extension;
  return r;
}

QString stringByReplacingFile(const QString& path, const QString& name, const QString& extension) {
  qsizetype end;
  const qsizetype start = stringOpsLastComponentStart(path, &end);
  // start 1 means the item sits directly under the root, so the folder is "/".
  QString folder = start > 0 ? path.left(start - 1) : QString();
  if (start == 1) folder = QStringLiteral("/");
  return stringByAppendingFile(folder, name, extension);
}

// A null other never matches, not even a null s. An empty non-null other compares like any other
// string.
bool isFuzzyEqualToString(const QString& s, const QString& other) {
  return !other.isNull() && s.compare(other, Qt::CaseInsensitive) == 0;
}

bool hasFuzzyPrefix(const QString& s, const QString& other) {
  return !other.isNull() && s.startsWith(other, Qt::CaseInsensitive);
}

bool hasFuzzySuffix(const QString& s, const QString& other) {
  return !other.isNull() && s.endsWith(other, Qt::CaseInsensitive);
}

std::int64_t indexOfString(const QString& s, const QString& other, std::uint64_t start) {
  // A start at or beyond the length answers kKXNotFound without searching; the search itself
  // ignores case.
  if (other.isNull() || start >= std::uint64_t(s.size())) return kKXNotFound;
  const qsizetype at = s.indexOf(other, qsizetype(start), Qt::CaseInsensitive);
  return at < 0 ? kKXNotFound : at;
}

// Matches are counted case-sensitively and without overlap, so "aaaa" holds "aa" twice.
std::int64_t numberOfOccurrencesOfString(const QString& s, const QString& other) {
  if (other.isEmpty()) return 0;
  std::int64_t n = 0;
  for (qsizetype at = s.indexOf(other); at >= 0; at = s.indexOf(other, at + other.size())) ++n;
  return n;
}

QString substringFrom(const QString& s, std::uint64_t start, std::uint64_t end) {
  const std::uint64_t length = std::uint64_t(s.size());
  // end is exclusive, and 0xFFFFFFFF, kKXNotFound or anything past the length all mean "to the
  // end". A start at or after end gives an empty non-null string. For example, "photo" from 1 to 3
  // gives "ho".
  if (end == 0xFFFFFFFFull || end == std::uint64_t(kKXNotFound) || end > length) end = length;
  if (start >= end) return QString(QLatin1String(""));
  return s.mid(qsizetype(start), qsizetype(end - start));
}

int typeOfChar(const QString& s, std::uint64_t position) {
  return position < std::uint64_t(s.size()) ? TypeOfChar(s.at(qsizetype(position)).unicode()) : 0;
}

// Answers the index of the first non-space at or after position and writes that character. When
// none is left it answers the length and writes " ". A position past the end is clamped, so "ab"
// from 9 gives 2.
std::int64_t nextNonSpace(const QString& s, std::uint64_t position, QChar* outCharacter) {
  for (qsizetype i = qsizetype(std::min<std::uint64_t>(position, std::uint64_t(s.size()))); i < s.size(); ++i) {
    if (!s.at(i).isSpace()) {
      if (outCharacter) *outCharacter = s.at(i);
      return i;
    }
  }
  if (outCharacter) *outCharacter = QLatin1Char(' ');
  return s.size();
}

char16_t validateFirstUnicodeCharacter(const QString& s) {
  // Only a one-unit string that is not half of a surrogate pair yields its character; anything
  // else gives 0.
  if (s.size() != 1 || s.at(0).isSurrogate()) return 0;
  return s.at(0).unicode();
}

std::uint32_t identifyStringEncoding(const QString& name) {
  for (const auto& e : kEncodings)
    if (name.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0) return e.encoding;
  return 0;
}

// The Unicode forms decode strictly. Latin-1 always succeeds. ASCII first rejects any byte above
// 127. The fromMacRoman table always succeeds. The Windows, ISO and Japanese encodings depend on
// the codec names Qt knows. An unlisted constant gives nullopt.
std::optional<QString> decodeBytes(const QByteArray& bytes, std::uint32_t encoding) {
  switch (encoding) {
    case kKXEncodingUTF8:
      return stringOpsDecodeStrict(bytes, QStringConverter::Utf8);
    case kKXEncodingUnicode:
      return stringOpsDecodeStrict(bytes, QStringConverter::Utf16);
    case kKXEncodingUTF16BigEndian:
      return stringOpsDecodeStrict(bytes, QStringConverter::Utf16BE);
    case kKXEncodingUTF16LittleEndian:
      return stringOpsDecodeStrict(bytes, QStringConverter::Utf16LE);
    case kKXEncodingUTF32:
      return stringOpsDecodeStrict(bytes, QStringConverter::Utf32);
    case kKXEncodingUTF32BigEndian:
      return stringOpsDecodeStrict(bytes, QStringConverter::Utf32BE);
    case kKXEncodingUTF32LittleEndian:
      return stringOpsDecodeStrict(bytes, QStringConverter::Utf32LE);
    case kKXEncodingISOLatin1:
      return QString::fromLatin1(bytes);
    case kKXEncodingASCII:
      for (char c : bytes)
        if (static_cast<unsigned char>(c) > 127) return std::nullopt;
      return QString::fromLatin1(bytes);
    case kKXEncodingMacOSRoman:
      return fromMacRoman(bytes.constData(), bytes.size());
    case kKXEncodingWindowsCP1252:
      return stringOpsDecodeNamed(bytes, "windows-1252");
    case kKXEncodingWindowsCP1250:
      return stringOpsDecodeNamed(bytes, "windows-1250");
    case kKXEncodingWindowsCP1251:
      return stringOpsDecodeNamed(bytes, "windows-1251");
    case kKXEncodingWindowsCP1253:
      return stringOpsDecodeNamed(bytes, "windows-1253");
    case kKXEncodingWindowsCP1254:
      return stringOpsDecodeNamed(bytes, "windows-1254");
    case kKXEncodingISOLatin2:
      return stringOpsDecodeNamed(bytes, "iso-8859-2");
    case kKXEncodingISO2022JP:
      return stringOpsDecodeNamed(bytes, "iso-2022-jp");
    case kKXEncodingJapaneseEUC:
      return stringOpsDecodeNamed(bytes, "euc-jp");
    case kKXEncodingShiftJIS:
      return stringOpsDecodeNamed(bytes, "shift_jis");
    default:
      return std::nullopt;
  }
}

// Uppercase and without braces: 36 characters in groups of 8-4-4-4-12.
QString guidString() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString numberString(int number) { return QString::number(number); }

QString longNumberString(std::int64_t number) { return QString::number(qint64(number)); }

QString stringWithASCIIString(const char* bytes) { return bytes ? QString::fromLatin1(bytes) : QString(); }

QString stringWithMacString(const char* bytes) {
  return bytes ? fromMacRoman(bytes, qsizetype(std::strlen(bytes))) : QString();
}

QChar macRomanCharacter(unsigned char byte) {
  return byte < 128 ? QChar(char16_t(byte)) : QChar(macRomanHigh[byte - 128]);
}

QString fromMacRoman(const char* bytes, qsizetype length) {
  QString s;
  s.reserve(length);
  for (qsizetype i = 0; i < length; ++i) s += macRomanCharacter(static_cast<unsigned char>(bytes[i]));
  return s;
}

// Letters, digits, "-", "~" and "_" pass through. Periods and newlines are encoded only when their
// flag is set. Everything else becomes %XX for each of its UTF-8 bytes, so a space gives "%20" and
// "é" gives "%C3%A9". A string that needs no change is returned before any output is built.
QString encodeIncludingPeriods(const QString& s, bool periods, bool returns) {
  static const char hex[] = "0123456789ABCDEF";
  auto keeps = [&](char16_t u) {
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) return true;
    if (u == '-' || u == '~' || u == '_') return true;
    if (u == '.') return !periods;
    if (u == '\n') return !returns;
    return false;
  };
  bool any = false;
  for (QChar c : s)
    if (!keeps(c.unicode())) any = true;
  if (!any) return s;
  QString out;
  out.reserve(s.size() * 3);
  qsizetype i = 0;
  while (i < s.size()) {
    const char16_t u = s.at(i).unicode();
    if (keeps(u)) {
      out += QChar(u);
      ++i;
      continue;
    }
    // One code point (a surrogate pair stays together) as its UTF-8 bytes.
    const qsizetype n = (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ? 2 : 1;
    const QByteArray utf8 = QStringView(s).mid(i, n).toUtf8();
    for (char b : utf8) {
      out += QLatin1Char('%');
      out += QLatin1Char(hex[(static_cast<unsigned char>(b) >> 4) & 0xF]);
      out += QLatin1Char(hex[static_cast<unsigned char>(b) & 0xF]);
    }
    i += n;
  }
  return out;
}

// Literal text between escapes is turned back into UTF-8, so escaped and literal characters form
// one byte stream that is then decoded strictly. A "%" without two hex digits after it, or bytes
// that are not valid UTF-8, make the result a null string. "a%C3%A9" gives "aé", while "a%2" gives
// null.
QString decode(const QString& s) {
  if (!s.contains(QLatin1Char('%'))) return s;
  QByteArray bytes;
  bytes.reserve(s.size());
  qsizetype i = 0;
  while (i < s.size()) {
    if (s.at(i) != QLatin1Char('%')) {
      qsizetype next = s.indexOf(QLatin1Char('%'), i);
      if (next < 0) next = s.size();
      bytes += QStringView(s).mid(i, next - i).toUtf8();
      i = next;
      continue;
    }
    if (i + 2 >= s.size()) return QString();
    const int hi = stringOpsHexValue(s.at(i + 1)), lo = stringOpsHexValue(s.at(i + 2));
    if (hi < 0 || lo < 0) return QString();
    bytes += char(hi * 16 + lo);
    i += 3;
  }
  auto decoded = stringOpsDecodeStrict(bytes, QStringConverter::Utf8);
  return decoded ? *decoded : QString();
}

// Walks by code point so that a surrogate pair is copied whole, while each character XML can't
// carry becomes one space. Only "&", "<", ">" and the double quote are escaped; the apostrophe is
// kept as it is. For example, "a<b" gives "a&lt;b".
QString createEscapedStringForHtml(const QString& text) {
  QString s;
  s.reserve(text.size() + 16);
  qsizetype i = 0;
  while (i < text.size()) {
    char32_t cp = text.at(i).unicode();
    qsizetype n = 1;
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
      n = 2;
    }
    // Only what an XML 1.0 document can't carry is replaced: control characters other than tab,
    // line feed and carriage return, the two non-characters U+FFFE and U+FFFF and a surrogate
    // without its partner. Format characters (joiners, direction marks, soft hyphens, the tag
    // characters of flags) are legal XML and belong to the user's text, so they are kept.
    const bool loneSurrogate = n == 1 && QChar::isSurrogate(cp);
    const bool control = QChar::category(cp) == QChar::Other_Control && cp != '\t' && cp != '\n' && cp != '\r';
    if (control || loneSurrogate || cp == 0xFFFE || cp == 0xFFFF) {
      s += QLatin1Char(' ');
    } else {
      switch (cp) {
        case '&':
          s += QLatin1String("&amp;");
          break;
        case '>':
          s += QLatin1String("&gt;");
          break;
        case '<':
          s += QLatin1String("&lt;");
          break;
        case '"':
          s += QLatin1String("&quot;");
          break;
        default:
          s += QStringView(text).mid(i, n);
      }
    }
    i += n;
  }
  return s;
}

// For each "&" it looks ahead for a ";" within 13 characters; a "<", ">" or whitespace found first
// ends the look-ahead with no entity. Six entities are mapped, and "&nbsp;" becomes a plain space.
// Any other "&...;" that short, such as "&#39;", is replaced by nothing. Scanning resumes after
// the replacement, so "&amp;lt;" gives "&lt;", not "<".
void unescapeForHtml(QString& text) {
  qsizetype from = 0;
  while (true) {
    const qsizetype amp = text.indexOf(QLatin1Char('&'), from);
    if (amp < 0 || amp == text.size() - 1) return;
    qsizetype semi = -1;
    bool stopPass = false;
    for (qsizetype j = amp + 1;; ++j) {
      if (j >= text.size()) {
        // Reaching the end with no ";" stops the whole pass only when the "&" lies within 14
        // characters of the end; otherwise the scan moves past this "&".
        if (text.size() - amp < 14) stopPass = true;
        break;
      }
      const QChar c = text.at(j);
      if (c == QLatin1Char(';')) {
        if (j - amp <= 13) semi = j;
        break;
      }
      if (c == QLatin1Char('<') || c == QLatin1Char('>') || c.isSpace()) break;
    }
    if (stopPass) return;
    if (semi < 0) {
      from = amp + 1;
      continue;
    }
    const QStringView entity = QStringView(text).mid(amp, semi - amp + 1);
    QString replacement;
    if (entity == u"&quot;")
      replacement = QStringLiteral("\"");
    else if (entity == u"&lt;")
      replacement = QStringLiteral("<");
    else if (entity == u"&gt;")
      replacement = QStringLiteral(">");
    else if (entity == u"&apos;")
      replacement = QStringLiteral("'");
    else if (entity == u"&nbsp;")
      replacement = QStringLiteral(" ");
    else if (entity == u"&amp;")
      replacement = QStringLiteral("&");
    text.replace(amp, semi - amp + 1, replacement);
    from = amp + replacement.size();
  }
}

QString createUnescapedStringForHtml(const QString& text) {
  QString s = text;
  unescapeForHtml(s);
  return s;
}

// end is exclusive and clamped to the length. A start past the end, or after end, does nothing.
// "abcdef" with 1 and 3 becomes "adef".
void deleteCharactersFrom(QString& s, std::uint64_t start, std::uint64_t end) {
  const std::uint64_t length = std::uint64_t(s.size());
  if (start >= length || start > end) return;
  if (end > length) end = length;
  s.remove(qsizetype(start), qsizetype(end - start));
}

QString stringFromDataInUnknownFormat(const QByteArray& data, const QString& path, std::uint32_t* outEncoding) {
  auto done = [&](const QString& s, std::uint32_t enc) {
    if (outEncoding) *outEncoding = enc;
    return s;
  };
  // A byte order mark selects the UTF-16 byte order and is stripped. If the rest fails to decode,
  // UTF-8 is tried on the whole data, mark included.
  if (data.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(data[0]), b1 = static_cast<unsigned char>(data[1]);
    if (b0 == 0xFF && b1 == 0xFE) {
      if (auto s = decodeBytes(data.mid(2), kKXEncodingUTF16LittleEndian))
        return done(*s, kKXEncodingUTF16LittleEndian);
    } else if (b0 == 0xFE && b1 == 0xFF) {
      if (auto s = decodeBytes(data.mid(2), kKXEncodingUTF16BigEndian)) return done(*s, kKXEncodingUTF16BigEndian);
    }
  }
  if (auto s = decodeBytes(data, kKXEncodingUTF8)) return done(*s, kKXEncodingUTF8);
  // Every byte has a Mac OS Roman character, so this always succeeds; the detection by path
  // that would follow is never reached.
  (void)path;
  return done(fromMacRoman(data.constData(), data.size()), kKXEncodingMacOSRoman);
}

// The next search starts after the inserted text, so a replacement containing the target, such as
// "a" to "aa", is not replaced again. Replacing "cat" with "dog" in "Cat cat" while ignoring case
// gives "dog dog" and answers 2. An empty target does nothing and answers 0.
int replace(QString& s, const QString& target, const QString& replacement, bool ignoreCase) {
  if (target.isEmpty()) return 0;
  const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
  int n = 0;
  for (qsizetype at = s.indexOf(target, 0, cs); at >= 0; at = s.indexOf(target, at + replacement.size(), cs)) {
    s.replace(at, target.size(), replacement);
    ++n;
  }
  return n;
}

QString stringByReplacing(const QString& s, const QString& target, const QString& replacement, bool ignoreCase,
                          int* outCount) {
  QString copy = s;
  const int n = replace(copy, target, replacement, ignoreCase);
  if (outCount) *outCount = n;
  // When nothing was replaced the answer is a null string, not the unchanged copy, so callers must
  // test the count or isNull.
  return n ? copy : QString();
}

// The list must be sorted ascending, ignoring case. On a miss, outIndex receives the position
// where s would keep that order, so "b" in ["a", "c"] answers false with index 1.
bool isStringInSortedArray(const QStringList& sorted, const QString& s, qsizetype* outIndex) {
  qsizetype lo = 0, hi = sorted.size();
  while (lo < hi) {
    const qsizetype mid = lo + (hi - lo) / 2;
    const int c = s.compare(sorted.at(mid), Qt::CaseInsensitive);
    if (c == 0) {
      if (outIndex) *outIndex = mid;
      return true;
    }
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  if (outIndex) *outIndex = lo;
  return false;
}

std::int64_t indexOfString(const QStringList& list, const QString& s) {
  // The search is linear and ignores case. An empty s is never found, even when the list holds an
  // empty string.
  if (s.isEmpty()) return kKXNotFound;
  for (qsizetype i = 0; i < list.size(); ++i)
    if (list.at(i).compare(s, Qt::CaseInsensitive) == 0) return i;
  return kKXNotFound;
}

bool containsString(const QStringList& list, const QString& s) { return indexOfString(list, s) != kKXNotFound; }

qint64 integerAtIndex(const QVariantList& list, qsizetype index) {
  // An index out of range gives 0, as does a value that toLongLong can't convert.
  if (index < 0 || index >= list.size()) return 0;
  return list.at(index).toLongLong();
}

bool boolForKey(const QVariantMap& map, const QString& key) {
  const auto it = map.constFind(key);
  return it != map.constEnd() && it->toBool();
}

qint64 integerForKey(const QVariantMap& map, const QString& key) { return map.value(key).toLongLong(); }

float floatForKey(const QVariantMap& map, const QString& key) { return map.value(key).toFloat(); }

bool defaultYesBoolForKey(const QVariantMap& map, const QString& key) {
  // A missing key counts as true, while a key that is present counts by its value, so an explicit
  // false stays false.
  const auto it = map.constFind(key);
  return it == map.constEnd() || it->toBool();
}

bool defaultYesBoolForKey(const Defaults& defaults, const QString& key) { return defaults.boolValue(key, true); }

}  // namespace KXString

void AppendCharactersToString(QString& s, const char16_t* units, qsizetype count) {
  // char16_t and QChar both hold one UTF-16 unit, which the cast relies on. A null pointer or a
  // non-positive count appends nothing.
  if (count > 0 && units) s.append(reinterpret_cast<const QChar*>(units), count);
}

// Each character adds six bits to acc, and once eight or more are held, the top eight leave as a
// byte. acc keeps shifting left, but only its low bits are read, so bits lost off the top never
// matter. Line breaks are skipped, the first "=" ends decoding, and any other character outside
// the alphabet gives nullopt. "TWE=" gives "Ma": three characters add 18 bits, two bytes leave,
// and 2 bits remain unused.
std::optional<QByteArray> NewDataFromBase64String(const QString& text) {
  QByteArray out;
  out.reserve(text.size() * 3 / 4 + 3);
  std::uint32_t acc = 0;
  int bits = 0;
  for (QChar qc : text) {
    const char16_t c = qc.unicode();
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '\r' || c == '\n')
      continue;
    else if (c == '=')
      break;
    else
      return std::nullopt;
    acc = (acc << 6) | std::uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xFF);
    }
  }
  return out;
}
