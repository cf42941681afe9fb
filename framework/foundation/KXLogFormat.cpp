/*
 * Expands a printf-like log format into a QString, one argument per placeholder. KXFormatLogText
 * walks the format and copies literal text as it goes. For each placeholder that has an argument,
 * logFormatParse reads the flags, width, precision and conversion into a LogFormatSpec.
 * logFormatArg then renders the argument by its tagged kind and reports whether the result is
 * numeric, and logFormatPad widens it with zeros or spaces accordingly. Length letters are
 * skipped, since the argument's kind, not the format, sets its size.
 */
#include "KXLogFormat.h"

#include <algorithm>

namespace kxlogformat {

// The empty body is never run for a valid format. Only its being called during the consteval check
// of a mismatched count matters, since that call can't be constant-evaluated.
void formatArgumentCountMismatch() {}

}  // namespace kxlogformat

namespace {

struct LogFormatSpec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool zero = false;
  bool alternate = false;
  int width = 0;
  int precision = -1;
  // '@' marks a spec whose conversion was never read; logFormatParse always replaces it.
  char conversion = '@';
};

// Starts after the '%'. For "%-08.3lf" it gives left and zero, width 8, precision 3 and conversion
// 'f'. The 'l' is passed over because the conversion is taken from the last character. The "'"
// flag is accepted but sets nothing.
LogFormatSpec logFormatParse(const char* s, std::size_t len) {
  LogFormatSpec spec;
  std::size_t i = 1;
  for (; i < len && kxlogformat::isFlag(s[i]); ++i) {
    switch (s[i]) {
      case '-':
        spec.left = true;
        break;
      case '+':
        spec.plus = true;
        break;
      case ' ':
        spec.space = true;
        break;
      case '0':
        spec.zero = true;
        break;
      case '#':
        spec.alternate = true;
        break;
      default:
        break;
    }
  }
  // Widths and precisions are our own literals, but keep them small anyway.
  for (; i < len && kxlogformat::isDigit(s[i]); ++i) spec.width = std::min(spec.width * 10 + (s[i] - '0'), 1000);
  if (i < len && s[i] == '.') {
    spec.precision = 0;
    for (++i; i < len && kxlogformat::isDigit(s[i]); ++i)
      spec.precision = std::min(spec.precision * 10 + (s[i] - '0'), 100);
  }
  spec.conversion = s[len - 1];
  return spec;
}

// Left alignment wins over zero padding. With zero padding, "-42" at width 6 becomes "-00042" and
// "0x1f" becomes "0x001f". Text, characters and "(null)" are padded only with spaces.
QString logFormatPad(QString body, const LogFormatSpec& spec, bool numeric) {
  const qsizetype width = spec.width;
  if (body.size() >= width) return body;
  if (spec.left) return body.leftJustified(width, QLatin1Char(' '));
  if (numeric && spec.zero) {
    // Zeros go between the sign (or "0x") and the digits.
    qsizetype prefix = 0;
    if (!body.isEmpty() && (body[0] == QLatin1Char('-') || body[0] == QLatin1Char('+') || body[0] == QLatin1Char(' ')))
      prefix = 1;
    if (body.mid(prefix, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) prefix += 2;
    body.insert(prefix, QString(width - body.size(), QLatin1Char('0')));
    return body;
  }
  return body.rightJustified(width, QLatin1Char(' '));
}

// '+' wins over ' ' when both are given; negative numbers already carry their '-'.
QString logFormatSigned(std::int64_t v, const LogFormatSpec& spec) {
  QString body = QString::number(v);
  if (v >= 0 && spec.plus)
    body.prepend(QLatin1Char('+'));
  else if (v >= 0 && spec.space)
    body.prepend(QLatin1Char(' '));
  return body;
}

// 'a' and 'A' fall back to 'g'. The precision defaults to 6, so 1.5 with "%f" gives "1.500000".
// Only the '+' flag adds a sign to a non-negative value.
QString logFormatReal(double v, const LogFormatSpec& spec) {
  char c = spec.conversion;
  char qtFormat = 'g';
  if (c == 'f' || c == 'F')
    qtFormat = 'f';
  else if (c == 'e')
    qtFormat = 'e';
  else if (c == 'E')
    qtFormat = 'E';
  else if (c == 'G')
    qtFormat = 'G';
  int precision = spec.precision >= 0 ? spec.precision : 6;
  QString body = QString::number(v, qtFormat, precision);
  if (v >= 0 && spec.plus) body.prepend(QLatin1Char('+'));
  return body;
}

QString logFormatArg(const KXLogArg& arg, const LogFormatSpec& spec, bool* numeric) {
  const char c = spec.conversion;
  const bool hex = c == 'x' || c == 'X';
  const bool octal = c == 'o' || c == 'O';
  const bool real = c == 'f' || c == 'F' || c == 'e' || c == 'E' || c == 'g' || c == 'G' || c == 'a' || c == 'A';
  *numeric = arg.kind != KXLogArg::Kind::Text;
  switch (arg.kind) {
    case KXLogArg::Kind::Text:
      // A precision truncates text: "%.3@" on "abcdef" gives "abc".
      if (spec.precision >= 0 && (c == 's' || c == 'S' || c == '@')) return arg.text.left(spec.precision);
      return arg.text;
    case KXLogArg::Kind::Signed:
    case KXLogArg::Kind::Unsigned: {
      const bool isSigned = arg.kind == KXLogArg::Kind::Signed;
      if (real) return logFormatReal(isSigned ? double(arg.s) : double(arg.u), spec);
      if (c == 'c' || c == 'C') {
        *numeric = false;
        // The value is cut to 16 bits and shown as that UTF-16 unit.
        return QString(QChar(char16_t(isSigned ? arg.s : std::int64_t(arg.u))));
      }
      if (hex || octal) {
        // A negative signed value shows as its 64-bit two's complement, so -1 with "%x" gives
        // "ffffffffffffffff". The '#' prefix is left off for 0.
        std::uint64_t bits = isSigned ? static_cast<std::uint64_t>(arg.s) : arg.u;
        QString body = QString::number(bits, hex ? 16 : 8);
        if (c == 'X') body = body.toUpper();
        if (spec.alternate && bits != 0)
          body.prepend(hex ? (c == 'X' ? QStringLiteral("0X") : QStringLiteral("0x")) : QStringLiteral("0"));
        return body;
      }
      if (isSigned) return logFormatSigned(arg.s, spec);
      return (spec.plus ? QStringLiteral("+") : QString()) + QString::number(arg.u);
    }
    case KXLogArg::Kind::Real:
      if (c == 'd' || c == 'D' || c == 'i' || c == 'u' || c == 'U' || hex || octal)
        return logFormatSigned(static_cast<std::int64_t>(arg.d), spec);
      return logFormatReal(arg.d, spec);
    case KXLogArg::Kind::Pointer:
      if (!arg.p && c == '@') {
        *numeric = false;
        return QStringLiteral("(null)");
      }
      // Any other pointer, including null under "%p", is shown as "0x" followed by lowercase hex,
      // so null gives "0x0".
      return QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(arg.p), 16);
  }
  return QString();
}

}  // namespace

QString KXFormatLogText(const char* format, const KXLogArg* args, std::size_t count) {
  QString out;
  if (!format) return out;
  std::size_t next = 0;
  const char* literal = format;
  // Appends the literal text from the end of the last placeholder up to `end`, decoded as UTF-8.
  auto flushLiteral = [&](const char* end) {
    if (end > literal) out += QString::fromUtf8(literal, static_cast<qsizetype>(end - literal));
  };
  const char* s = format;
  while (*s) {
    std::size_t len = kxlogformat::placeholderLength(s);
    // A '%' that doesn't start a valid placeholder stays in the literal run and is copied as
    // written.
    if (len == 0) {
      ++s;
      continue;
    }
    flushLiteral(s);
    if (len == 2 && s[1] == '%') {
      out += QLatin1Char('%');
    } else if (next < count) {
      LogFormatSpec spec = logFormatParse(s, len);
      bool numeric = false;
      QString body = logFormatArg(args[next++], spec, &numeric);
      out += logFormatPad(std::move(body), spec, numeric);
    } else {
      out += QString::fromUtf8(s, static_cast<qsizetype>(len));
    }
    s += len;
    literal = s;
  }
  // Copies whatever literal text follows the last placeholder.
  flushLiteral(s);
  return out;
}
