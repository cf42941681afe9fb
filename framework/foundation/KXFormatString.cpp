/*
 * Expands printf-like format strings in which each '%' starts a piece: optional flags, width and
 * precision, then one directive letter that takes the next KXFormatArg, with the rest of the piece
 * copied as text. FormatStringArgs parses each piece into a FormatState and passes it, with the
 * letter and the argument, to formatDirective. formatDirective dispatches to helpers for integers,
 * floats, hex, binary and octal digits, letters, Roman numerals, footnote marks, ordinals, English
 * number words and measurements. formatWord, formatArgFloat and formatText turn any argument
 * alternative into the kind a directive needs, and most widths are capped at kFormatFieldMax.
 */
#include "KXFormatString.h"

#include <QtGlobal>

#include <cmath>
#include <cstring>
#include <numeric>

#include "KXKernel.h"
#include "KXStringOps.h"

namespace {

// Upper bound on padding widths, decimals and letter counts, so a huge width like %99999d cannot
// build a huge string.
constexpr int kFormatFieldMax = 64;

enum class FormatCase { None, Upper, Lower };

struct FormatState {
  // The leading '0' of a width sets '0' here, '#' sets U+2007 and '=' sets U+00A0.
  QChar pad = QLatin1Char(' ');
  unsigned width = 0;
  unsigned precision = 0;
  bool hasPrecision = false;
  bool left = false;
  bool zeroBlank = false;
  bool thousands = false;
  bool exponent = false;
  FormatCase letterCase = FormatCase::None;
  // 13 means no unit flag was given; formatMeasure then asks the app delegate. The ',' flag sets
  // 0, '"' sets 1 and '!' sets 5.
  int unit = 13;
};

bool formatIsDirective(char16_t c) {
  // The c < 128 check keeps the char conversion exact. c != 0 is needed because strchr also finds
  // the string's terminating NUL.
  return c < 128 && std::strchr("@abcCdDfgiIlLmorRsStxXyYz", char(c)) != nullptr && c != 0;
}

// --- reading arguments -------------------------------------------------------------------

// The argument as a 64-bit word: integers as they are, reals truncated toward zero, pointers
// read through (null counts 0), text 0.
std::uint64_t formatWord(const KXFormatArg* arg) {
  if (!arg) return 0;
  return std::visit(
      [](const auto& v) -> std::uint64_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
          return std::uint64_t(v);
        } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
          const double d = double(v);
          if (!std::isfinite(d)) return 0;
          // Out-of-range reals saturate before conversion, because converting a double outside the
          // integer range is undefined.
          if (d <= -9.2e18) return std::uint64_t(INT64_MIN);
          if (d >= 1.8e19) return UINT64_MAX;
          // Negative values go through int64 so that -3.7 gives the two's-complement word of -3.
          return d < 0 ? std::uint64_t(std::int64_t(d)) : std::uint64_t(d);
        } else if constexpr (std::is_same_v<T, const std::int64_t*> || std::is_same_v<T, const std::uint64_t*>) {
          return v ? std::uint64_t(*v) : 0;
        } else {
          return 0;
        }
      },
      arg->value);
}

float formatArgFloat(const KXFormatArg* arg) {
  if (!arg) return 0;
  if (auto f = std::get_if<float>(&arg->value)) return *f;
  if (auto d = std::get_if<double>(&arg->value)) return float(*d);
  if (auto i = std::get_if<std::int64_t>(&arg->value)) return float(*i);
  if (auto u = std::get_if<std::uint64_t>(&arg->value)) return float(*u);
  // Anything else, such as a pointer, is read as a signed word, so a null pointer gives 0.
  return float(std::int64_t(formatWord(arg)));
}

QString formatText(const KXFormatArg* arg, bool macRomanBytes) {
  if (!arg) return QString();
  if (auto s = std::get_if<QString>(&arg->value)) return *s;
  if (auto b = std::get_if<QByteArray>(&arg->value))
    return macRomanBytes ? KXString::fromMacRoman(b->constData(), b->size()) : QString::fromUtf8(*b);
  if (auto f = std::get_if<float>(&arg->value)) return QString::number(double(*f), 'g', 7);
  if (auto d = std::get_if<double>(&arg->value)) return QString::number(*d, 'g', 15);
  if (auto u = std::get_if<std::uint64_t>(&arg->value)) return QString::number(quint64(*u));
  if (std::holds_alternative<std::monostate>(arg->value)) return QString();
  // Signed integers and pointers reach this line and print as signed values.
  return QString::number(qint64(formatWord(arg)));
}

// --- pieces --------------------------------------------------------------------------------

QString formatApplyCase(const QString& s, FormatCase c) {
  if (c == FormatCase::Upper) return s.toUpper();
  if (c == FormatCase::Lower) return s.toLower();
  return s;
}

QString formatCapitaliseFirst(const QString& s) {
  if (s.isEmpty()) return s;
  return s.left(1).toUpper() + s.mid(1);
}

// Pads a number to the width: zeros go in front (behind a leading sign), any other pad
// character is appended, leaving the number left-aligned.
QString formatPadNumber(QString text, const FormatState& st) {
  // For example, "-42" at width 5 with pad '0' becomes "-0042", and "42" with pad ' ' becomes "42
  // ".
  const unsigned width = std::min<unsigned>(st.width, kFormatFieldMax);
  if (unsigned(text.size()) >= width) return text;
  const qsizetype missing = width - text.size();
  if (st.pad == QLatin1Char('0') && !st.left) {
    const qsizetype at = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    text.insert(at, QString(missing, QLatin1Char('0')));
  } else {
    // Zeros behind a left-aligned number would change its value (42 into 42000): use spaces.
    text.append(QString(missing, st.pad == QLatin1Char('0') ? QLatin1Char(' ') : st.pad));
  }
  return text;
}

QString formatHex(std::uint64_t v, unsigned width) {
  // Width and pad flags other than the width itself are ignored here, so %4x of 255 is always
  // "00FF".
  static const char digits[] = "0123456789ABCDEF";
  QString s;
  do {
    s.prepend(QLatin1Char(digits[v & 0xF]));
    v >>= 4;
  } while (v);
  width = std::min<unsigned>(width, kFormatFieldMax);
  if (unsigned(s.size()) < width) s.prepend(QString(width - s.size(), QLatin1Char('0')));
  return s;
}

QString formatFixedDigits(std::uint64_t v, int count, int bitsPerDigit) {
  QString s(count, QLatin1Char('0'));
  // Writes exactly count digits from the low bits up and drops higher bits. For example, 5 with
  // 'b' gives 29 zeros then "101".
  const std::uint64_t mask = (1u << bitsPerDigit) - 1;
  for (int i = count - 1; i >= 0; --i) {
    s[i] = QLatin1Char(char('0' + (v & mask)));
    v >>= bitsPerDigit;
  }
  return s;
}

QString formatLetters(std::uint64_t n, bool upper) {
  if (n == 0) return QStringLiteral("0");
  QString s;
  // Bijective base 26: 1 is "a", 26 is "z", 27 is "aa". For 27, --n gives 26, which is 'a' with n
  // = 1, then --n gives 0, another 'a'. Results longer than 64 letters give "!".
  while (n > 0) {
    if (s.size() >= kFormatFieldMax) return QStringLiteral("!");
    --n;
    s.prepend(QLatin1Char(char((upper ? 'A' : 'a') + n % 26)));
    n /= 26;
  }
  return s;
}

QString formatRomanBelow4000(std::uint64_t n, const char* letters, bool overline, bool thousandsAsM) {
  // letters: i v x l c d m
  QString s;
  auto put = [&](char c) {
    s += QLatin1Char(c);
    // U+0304 is a combining macron placed after each letter, used for the thousands part of large
    // numbers.
    if (overline) s += QChar(0x0304);
  };
  if (thousandsAsM)
    for (std::uint64_t k = 0; k < n / 1000; ++k) put(letters[6]);
  const int places[3] = {int(n / 100 % 10), int(n / 10 % 10), int(n % 10)};
  for (int p = 0; p < 3; ++p) {
    // Index pairs for hundreds, tens and ones: p = 0 uses c/d/m, p = 1 uses x/l/c, p = 2 uses
    // i/v/x.
    const char one = letters[(2 - p) * 2], five = letters[(2 - p) * 2 + 1], ten = letters[(2 - p) * 2 + 2];
    const int d = places[p];
    if (d == 9) {
      put(one);
      put(ten);
    } else if (d == 4) {
      put(one);
      put(five);
    } else {
      if (d >= 5) put(five);
      for (int k = 0; k < d % 5; ++k) put(one);
    }
  }
  return s;
}

QString formatRoman(std::uint64_t n, bool upper) {
  if (n == 0) return QStringLiteral("0");
  // 3999999 is the largest value whose thousands part (3999) the overlined form can write.
  if (n > 3999999) return QStringLiteral("!");
  const char* letters = upper ? "IVXLCDM" : "ivxlcdm";
  if (n >= 4000)
    return formatRomanBelow4000(n / 1000, letters, true, true) + formatRomanBelow4000(n % 1000, letters, false, false);
  return formatRomanBelow4000(n, letters, false, true);
}

QString formatFootnote(std::int64_t n) {
  if (n < 1) return QStringLiteral("0");
  if (n > 385) return QStringLiteral("!");
  static const char16_t symbols[6] = {u'*', 0x2020, 0x2021, 0x00A7, 0x2016, u'#'};
  // The six symbols cycle and the repeat count grows every six: 1 is "*", 6 is "#", 7 is "**".
  return QString((n - 1) / 6 + 1, QChar(symbols[(n - 1) % 6]));
}

QString formatOrdinalSuffix(std::uint64_t n) {
  const std::uint64_t h = n % 100;
  // Covers 11-13 in every hundred, so 112 gets "th" while 122 gets "nd".
  if (h >= 11 && h <= 19) return QStringLiteral("th");
  switch (n % 10) {
    case 1:
      return QStringLiteral("st");
    case 2:
      return QStringLiteral("nd");
    case 3:
      return QStringLiteral("rd");
    default:
      return QStringLiteral("th");
  }
}

// A float's value to the 7 significant digits single precision carries, as integer digits and
// decimal digits; the decimals are then cut, not rounded, so 2.9 at no decimals stays 2 while
// 2.3 (stored as 2.2999999) still shows 2.30.
void formatSplitFloat(double x, std::uint64_t* intPart, QString* decimals) {
  int intDigits = 1;
  // Counts the integer digits, up to 20, so that integer and decimal digits together total 7. For
  // example, 2.3 gives places 6, the text "2.300000", integer 2 and decimals "300000".
  for (double t = 10; t <= x && intDigits < 20; t *= 10) ++intDigits;
  const int places = std::max(0, 7 - intDigits);
  const QString text = QString::number(x, 'f', places);
  const qsizetype dot = text.indexOf(QLatin1Char('.'));
  const QString ip = dot < 0 ? text : text.left(dot);
  std::uint64_t v = 0;
  for (QChar c : ip) {
    const unsigned d = c.unicode() - '0';
    if (d > 9) continue;
    // Integer parts beyond the 64-bit range clamp to UINT64_MAX instead of wrapping.
    if (v > (UINT64_MAX - d) / 10) {
      v = UINT64_MAX;
      break;
    }
    v = v * 10 + d;
  }
  *intPart = v;
  *decimals = dot < 0 ? QString() : text.mid(dot + 1);
}

QString formatFloat(float value, const FormatState& st) {
  if (std::isnan(value)) return QStringLiteral("nan");
  const bool negative = value < 0;
  const QString sign = negative ? QStringLiteral("-") : QString();
  if (std::isinf(value)) return sign + QStringLiteral("inf");
  // Work on the decimal value the float stands for (its 7 significant digits): 0.01f is stored
  // as 0.0099999998 and must still read as 1E-2, and 2.3f as 2.30, not 2.29.
  double x = QString::number(double(negative ? -value : value), 'g', 7).toDouble();
  const int p = int(std::min<unsigned>(st.precision, kFormatFieldMax));

  // With '^' (zero or above 1), or beyond 2^64, the mantissa is reduced below 10 and printed with
  // "E+". For example, 1500 at precision 2 gives "1.50E+3".
  if ((st.exponent && (x == 0 || x > 1)) || x > 18446744073709551616.0) {
    int e = 0;
    while (x >= 10) {
      x /= 10;
      ++e;
    }
    return formatPadNumber(sign + QString::number(x, 'f', p) + QStringLiteral("E+") + QString::number(e), st);
  }
  // Counts how many times ×10 brings the fraction to at least 1. The 1e-9 slack absorbs binary
  // error, and the cap of 99 stops runaway loops. For example, 0.01 at precision 1 gives e = 2 >
  // 1, so the result is "1.0E-2"; at precision 3 it falls through to "0.010".
  if ((x > 0 && x < 1) || (st.exponent && x != 0 && x <= 1)) {
    double m = x;
    int e = 0;
    while (m < 1 - 1e-9 && e < 99) {
      m *= 10;
      ++e;
    }
    if (st.exponent || e > p)
      return formatPadNumber(sign + QString::number(m, 'f', p) + QStringLiteral("E-") + QString::number(e), st);
  }
  std::uint64_t ip;
  QString decimals;
  formatSplitFloat(x, &ip, &decimals);
  // The sign survives a blank zero: -0.25 with "!" is "-.25", never ".25".
  QString text = KXFormatInteger(ip, st.zeroBlank, st.thousands, false);
  if (negative) text.prepend(QLatin1Char('-'));
  // Decimals appear only with an explicit precision. They are cut to fit inside the width, keeping
  // one place for the dot, and inside 64 characters. For example, width 5 with "12" allows at most
  // 2 decimals.
  int d = st.hasPrecision ? p : 0;
  if (st.width > 0) d = std::min<int>(d, int(st.width) - int(text.size()) - 1);
  d = std::min<int>(d, kFormatFieldMax - 1 - int(text.size()));
  if (d > 0) {
    QString digits = decimals.left(d);
    if (digits.size() < d) digits += QString(d - digits.size(), QLatin1Char('0'));
    text += QLatin1Char('.') + digits;
  }
  return formatPadNumber(text, st);
}

// --- measurement ---------------------------------------------------------------------------

struct FormatMeasureUnit {
  const char* suffix;
  std::int64_t emu;
  bool hundredths;
};

// Indexed by unit number. The value is divided by emu to give whole units; "hundredths" rounds the
// remainder to two places. Unit 3 splits its remainder further in 914400 steps.
const FormatMeasureUnit muSpecs[8] = {
    {"pt", 12700, true}, {"\"", 914400, false}, {"\"", 914400, false},  {"", 10972800, false},
    {"mm", 36000, true}, {"cm", 360000, false}, {"m", 36000000, false}, {"%", 12700, true},
};

QString formatMeasure(std::int32_t v, const FormatState& st) {
  if (v == 0) return QStringLiteral("0");
  // The maximum int32 prints as "-".
  if (v == 0x7FFFFFFF) return QStringLiteral("-");
  int unit = st.unit;
  if (unit == 13) {
    unit = 0;
    if (KXAppDelegateHooks* delegate = KXKernel::sharedInstance().appDelegate()) {
      const std::optional<int> u = delegate->currentDistanceUnit();
      // The delegate's answer is used only when it is a valid index 0-7; otherwise unit 0 applies.
      if (u && *u >= 0 && *u <= 7) unit = *u;
    }
  }
  if (unit < 0 || unit > 7) unit = 0;
  const std::int64_t value = v;
  // Small exact multiples of 12700 print in unit 0. For example, 25400 with unit 5 gives 2, no
  // remainder, and so "2 pt".
  if (unit != 0 && unit != 7 && value % 12700 == 0 && std::llabs(value) < 114300) unit = 0;
  const FormatMeasureUnit& spec = muSpecs[unit];
  std::int64_t w = value / spec.emu;
  std::int64_t r = value % spec.emu;
  std::int64_t inches = 0;
  std::int64_t perFraction = spec.emu;
  // Unit 3 prints whole units and inches, as in 1'6", with the inch count taken from the
  // remainder.
  if (unit == 3) {
    inches = r / 914400;
    r = r % 914400;
    perFraction = 914400;
  }
  QString text;
  bool done = false;
  if (unit == 2 && r != 0) {
    std::int64_t a = std::llabs(r);
    std::int64_t g = std::gcd(a, std::int64_t(914400));
    // A reduced denominator of 33 or more is snapped down to a multiple of 28575 (914400 / 32), so
    // fractions stay in 32nds or coarser. For example, a remainder of 457200 reduces to "1/2", and
    // w = 1 gives `1 1/2"`.
    if (914400 / g >= 33) {
      a -= a % 28575;
      g = a ? std::gcd(a, std::int64_t(914400)) : 1;
    }
    if (a != 0) {
      const std::int64_t den = 914400 / g;
      text = w != 0 ? QStringLiteral("%1 %2/%3").arg(std::llabs(w)).arg(a / g).arg(den)
                    : QStringLiteral("%1/%2").arg(a / g).arg(den);
      if (r < 0) text.prepend(QLatin1Char('-'));
      done = true;
    } else {
      r = 0;
    }
  }
  if (!done) {
    // t is the remainder in thousandths. Hundredths units round it to tens, and 1000 carries into
    // the whole part. For example, 35900 in mm gives t = 997, then 1000, so the result is "2 mm".
    std::int64_t t = std::llabs(r * 1000 / perFraction);
    if (spec.hundredths) {
      t = (t + 5) / 10 * 10;
      if (t == 1000) {
        w += value < 0 ? -1 : 1;
        t = 0;
      }
    }
    if (t == 0)
      text = unit == 3 ? QStringLiteral("%1'%2\"").arg(w).arg(std::llabs(inches)) : QString::number(w);
    else if (unit == 3)
      text = QStringLiteral("%1'%2.%3\"").arg(w).arg(std::llabs(inches)).arg(t / 100);
    else if (t % 100 == 0)
      text = QStringLiteral("%1.%2").arg(w).arg(t / 100);
    else if (t % 10 == 0)
      text = QStringLiteral("%1.%2").arg(w).arg(t / 10, 2, 10, QLatin1Char('0'));
    else
      text = QStringLiteral("%1.%2").arg(w).arg(t, 3, 10, QLatin1Char('0'));
    if (st.precision > 0) {
      const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
      if (dot >= 0) {
        qsizetype end = dot + 1;
        while (end < text.size() && text.at(end).isDigit()) ++end;
        // The precision only cuts decimal digits and never rounds. For example, "1.25" at
        // precision 1 becomes "1.2".
        if (end - dot - 1 > qsizetype(st.precision)) text.remove(dot + 1 + st.precision, end - dot - 1 - st.precision);
      }
    }
    // When w is 0, the whole part cannot carry the sign, so -18000 in mm prints "-0.5 mm" instead
    // of "0.5 mm".
    if (value < 0 && w == 0 && !text.startsWith(QLatin1Char('-'))) text.prepend(QLatin1Char('-'));
  }
  if (unit != 3) {
    const QString suffix = QString::fromLatin1(spec.suffix);
    // Word suffixes such as "mm" get a space; punctuation suffixes such as " or % attach directly.
    if (!suffix.isEmpty() && !suffix.at(0).isPunct() && !suffix.at(0).isSymbol()) text += QLatin1Char(' ');
    text += suffix;
  }
  return text;
}

// --- one directive -------------------------------------------------------------------------

QString formatDirective(char16_t letter, const FormatState& st, const KXFormatArg* arg) {
  // No argument left: the directive writes nothing.
  if (!arg) return QString();
  const std::uint64_t word = formatWord(arg);
  // Appends min(width, 64) pad characters after the text, whatever its length.
  auto countPad = [&](const QString& s) -> QString {
    const unsigned n = std::min<unsigned>(st.width, kFormatFieldMax);
    return n ? s + QString(n, st.pad) : s;
  };
  switch (letter) {
    case '@':
      return countPad(formatText(arg, false));
    case 'a': {
      // Values of 10^12 and up are beyond the word tables' four scales, so they print as digits
      // with commas.
      QString s = word >= 1000000000000ull ? KXFormatInteger(word, false, true, false)
                                           : KXFormatTextNumber(word, false, st.letterCase == FormatCase::Upper);
      return countPad(s);
    }
    case 'I': {
      QString s = word >= 1000000000000ull ? KXFormatInteger(word, false, true, false) + formatOrdinalSuffix(word)
                                           : KXFormatTextNumber(word, true, st.letterCase == FormatCase::Upper);
      return countPad(s);
    }
    case 'b':
      return countPad(formatFixedDigits(word & 0xFFFFFFFFu, 32, 1));
    case 'o':
      // Keeps 33 bits, exactly the 11 octal digits printed.
      return countPad(formatFixedDigits(word & 0x1FFFFFFFFull, 11, 3));
    case 'c': {
      const unsigned char byte = static_cast<unsigned char>(word & 0xFF);
      if (std::holds_alternative<QString>(arg->value))
        return countPad(formatApplyCase(std::get<QString>(arg->value).left(1), st.letterCase));
      return countPad(byte ? formatApplyCase(QString(KXString::macRomanCharacter(byte)), st.letterCase) : QString());
    }
    case 'C': {
      if (std::holds_alternative<QString>(arg->value))
        return countPad(formatApplyCase(std::get<QString>(arg->value).left(1), st.letterCase));
      const char16_t unit = char16_t(word & 0xFFFF);
      return countPad(unit ? formatApplyCase(QString(QChar(unit)), st.letterCase) : QString());
    }
    case 'd':
    case 'D': {
      // 'd' sign-extends the low 32 bits, so 0xFFFFFFFF prints "-1"; 'D' reads all 64 bits as
      // signed.
      std::int64_t n = letter == 'd' ? std::int64_t(std::int32_t(std::uint32_t(word))) : std::int64_t(word);
      const bool negative = n < 0;
      // Negating in unsigned arithmetic keeps INT64_MIN correct, because its magnitude does not
      // fit in int64.
      const std::uint64_t magnitude = negative ? std::uint64_t(0) - std::uint64_t(n) : std::uint64_t(n);
      return formatPadNumber(KXFormatInteger(magnitude, st.zeroBlank, st.thousands, negative), st);
    }
    case 'f':
      return formatFloat(formatArgFloat(arg), st);
    case 'g': {
      QString s;
      // The low 32 bits are read as up to four Mac Roman characters from the high byte down,
      // stopping at the first zero. For example, 0x41424300 gives "ABC".
      for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char byte = static_cast<unsigned char>((word >> shift) & 0xFF);
        if (!byte) break;
        s += KXString::macRomanCharacter(byte);
      }
      return countPad(s);
    }
    case 'i':
      return countPad(KXFormatInteger(word, false, true, false) + formatOrdinalSuffix(word));
    case 'l':
    case 'L':
      return countPad(formatLetters(word, letter == 'L'));
    case 'm':
      return countPad(formatMeasure(std::int32_t(std::uint32_t(word)), st));
    case 'r':
    case 'R':
      return countPad(formatRoman(word, letter == 'R'));
    case 's':
    case 'S':
      return countPad(formatApplyCase(formatText(arg, letter == 's'), st.letterCase));
    case 't':
      return countPad(QString());
    case 'x':
    case 'X':
    case 'y':
    case 'Y':
      // All four hex letters use uppercase digits and zero fill to the width, with no pad flag or
      // countPad.
      return formatHex(word, st.width);
    case 'z':
      return countPad(formatFootnote(std::int64_t(word)));
    default:
      return QString();
  }
}

}  // namespace

QString KXFormatInteger(std::uint64_t magnitude, bool zeroBlank, bool thousands, bool negative) {
  QString s;
  // With zeroBlank, a zero magnitude prints no digits, but the '-' is still added for a negative
  // sign.
  if (!(magnitude == 0 && zeroBlank)) {
    int digits = 0;
    do {
      // A comma goes in before every complete group of three digits, so 1234567 gives "1,234,567".
      if (thousands && digits > 0 && digits % 3 == 0) s.prepend(QLatin1Char(','));
      s.prepend(QLatin1Char(char('0' + magnitude % 10)));
      magnitude /= 10;
      ++digits;
    } while (magnitude);
  }
  if (negative) s.prepend(QLatin1Char('-'));
  return s;
}

static const char* const formatUnits[10] = {"zero", "one", "two",   "three", "four",
                                            "five", "six", "seven", "eight", "nine"};
static const char* const formatTeens[10] = {"ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                            "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
static const char* const formatTens[10] = {"",      "",      "twenty",  "thirty", "forty",
                                           "fifty", "sixty", "seventy", "eighty", "ninety"};
static const char* const formatUnitOrdinals[10] = {"zeroth", "first", "second",  "third",  "fourth",
                                                   "fifth",  "sixth", "seventh", "eighth", "ninth"};
static const char* const formatScales[4] = {"", "thousand", "million", "billion"};

static QString formatOrdinalWord(const QString& word) {
  // A hyphenated word turns its last part ("twenty-second").
  const qsizetype hyphen = word.lastIndexOf(QLatin1Char('-'));
  const QString head = hyphen >= 0 ? word.left(hyphen + 1) : QString();
  const QString last = hyphen >= 0 ? word.mid(hyphen + 1) : word;
  for (int i = 0; i < 10; ++i)
    if (last == QLatin1String(formatUnits[i])) return head + QLatin1String(formatUnitOrdinals[i]);
  if (last == QLatin1String("twelve")) return head + QStringLiteral("twelfth");
  // Words ending in 'y' (twenty, ninety) become "-ieth". Others such as "eleven" or "thousand"
  // take "th".
  if (last.endsWith(QLatin1Char('y'))) return head + last.left(last.size() - 1) + QStringLiteral("ieth");
  return head + last + QStringLiteral("th");
}

QString KXFormatTextNumber(std::uint64_t number, bool ordinal, bool capitalise) {
  QString text;
  if (number == 0) {
    text = QLatin1String(ordinal ? "zeroth" : "zero");
  } else {
    QStringList words;
    int scale = 0;
    std::uint64_t n = number;
    // Walks groups of three digits from the right, up to the billions. Each non-empty group is put
    // in front of the words so far. For example, 1002003 gives "one million two thousand three",
    // and as an ordinal it ends in "third".
    while (n > 0 && scale < 4) {
      const int group = int(n % 1000);
      n /= 1000;
      if (group != 0) {
        QStringList g;
        if (group / 100) {
          g << QLatin1String(formatUnits[group / 100]) << QStringLiteral("hundred");
        }
        const int tu = group % 100;
        if (tu >= 10 && tu < 20) {
          g << QLatin1String(formatTeens[tu - 10]);
        } else if (tu >= 20) {
          if (tu % 10)
            g << QLatin1String(formatTens[tu / 10]) + QLatin1Char('-') + QLatin1String(formatUnits[tu % 10]);
          else
            g << QLatin1String(formatTens[tu / 10]);
        } else if (tu > 0) {
          g << QLatin1String(formatUnits[tu]);
        }
        if (scale > 0) g << QLatin1String(formatScales[scale]);
        words = g + words;
      }
      ++scale;
    }
    if (ordinal && !words.isEmpty()) words.last() = formatOrdinalWord(words.last());
    text = words.join(QLatin1Char(' '));
  }
  return capitalise ? formatCapitaliseFirst(text) : text;
}

QString FormatStringArgs(QStringView format, const KXFormatArg* args, std::size_t count) {
  QString out;
  out.reserve(format.size() + 16);
  std::size_t next = 0;
  // Once the arguments run out, nextArg answers null and the directive writes nothing.
  auto nextArg = [&]() -> const KXFormatArg* { return next < count ? &args[next++] : nullptr; };

  qsizetype pos = format.indexOf(QLatin1Char('%'));
  if (pos < 0) return format.toString();
  out += format.left(pos);
  // Pieces after each "%".
  while (pos >= 0) {
    const qsizetype start = pos + 1;
    qsizetype end = format.indexOf(QLatin1Char('%'), start);
    const bool last = end < 0;
    if (last) end = format.size();
    // A piece runs from just after one '%' to just before the next, so a directive's text can't
    // contain another '%'.
    const QStringView piece = format.mid(start, end - start);
    if (piece.isEmpty()) {
      // "%%" writes "%"; an empty last piece (a trailing "%") writes nothing.
      if (!last) out += QLatin1Char('%');
    } else {
      FormatState st;
      qsizetype j = 0;
      bool plain = false;
      bool inWidth = false;
      char16_t letter = 0;
      for (; j < piece.size(); ++j) {
        const char16_t c = piece.at(j).unicode();
        if (c >= '0' && c <= '9') {
          if (!inWidth) {
            // A new run of digits restarts the width. A leading '0' selects zero padding, so
            // "%05d" of -42 gives "-0042".
            st.width = 0;
            if (c == '0') st.pad = QLatin1Char('0');
            inWidth = true;
          }
          st.width = std::min<unsigned>(st.width * 10 + (c - '0'), 100000);
          continue;
        }
        inWidth = false;
        if (c == '-') {
          // A '-' is the left-align flag only as the piece's first character; anywhere else the
          // piece is copied as plain text.
          if (j != 0) {
            plain = true;
            break;
          }
          st.left = true;
        } else if (c == '.') {
          st.hasPrecision = true;
          st.precision = 0;
          // The precision's digits are consumed here, so they never reach the width branch.
          while (j + 1 < piece.size() && piece.at(j + 1).unicode() >= '0' && piece.at(j + 1).unicode() <= '9') {
            st.precision = std::min<unsigned>(st.precision * 10 + (piece.at(j + 1).unicode() - '0'), 100000);
            ++j;
          }
        } else if (c == ',') {
          st.thousands = true;
          st.unit = 0;
        } else if (c == '!') {
          st.zeroBlank = true;
          st.unit = 5;
        } else if (c == '"') {
          st.unit = 1;
        } else if (c == '#') {
          st.pad = QChar(0x2007);
        } else if (c == '=') {
          st.pad = QChar(0x00A0);
        } else if (c == '>') {
          st.letterCase = FormatCase::Upper;
        } else if (c == '<') {
          st.letterCase = FormatCase::Lower;
        } else if (c == '^') {
          st.exponent = true;
        } else if (formatIsDirective(c)) {
          letter = c;
          break;
        } else {
          plain = true;
          break;
        }
      }
      if (plain || letter == 0) {
        // A piece with an unknown character or no directive letter is copied as written, without
        // its '%', and consumes no argument.
        out += piece;
      } else {
        out += formatDirective(letter, st, nextArg());
        out += piece.mid(j + 1);
      }
    }
    // The '%' that ended this piece starts the next one.
    pos = last ? -1 : end;
  }
  return out;
}
