#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

// The framework's formatter: a format with "%" directives and a list of arguments give a new
// string. Besides decimal, hexadecimal, octal and binary numbers it writes ordinals ("21st"),
// numbers and ordinals in English words, roman numerals, letters, footnote symbols,
// four-character codes and measurements.
//
// Arguments are typed values: each directive consumes the next one and reads it according to
// its kind. A directive with no argument left writes nothing (a defined result, never a read
// of memory the caller did not pass); a value of another kind than the directive expects is
// converted (a number for a text directive is written in decimal; text for a number reads 0).
struct KXFormatArg {
  using Value = std::variant<std::monostate, std::int64_t, std::uint64_t, double, float, QString, QByteArray,
                             const std::int64_t*, const std::uint64_t*>;
  Value value;

  KXFormatArg() = default;
  KXFormatArg(const QString& v) : value(v) {}
  KXFormatArg(QStringView v) : value(v.toString()) {}
  KXFormatArg(QLatin1String v) : value(QString(v)) {}
  KXFormatArg(QChar v) : value(std::uint64_t(v.unicode())) {}
  KXFormatArg(char16_t v) : value(std::uint64_t(v)) {}
  KXFormatArg(char v) : value(std::uint64_t(static_cast<unsigned char>(v))) {}
  // Zero-ended bytes ("s" reads them as Mac OS Roman); null stays null.
  KXFormatArg(const char* v) : value(v ? Value(QByteArray(v)) : Value(std::monostate())) {}
  KXFormatArg(const std::string& v) : value(QByteArray::fromStdString(v)) {}
  KXFormatArg(const QByteArray& v) : value(v) {}
  KXFormatArg(bool v) : value(std::int64_t(v ? 1 : 0)) {}
  KXFormatArg(float v) : value(v) {}
  KXFormatArg(double v) : value(v) {}
  KXFormatArg(const std::int64_t* v) : value(v) {}
  KXFormatArg(const std::uint64_t* v) : value(v) {}
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) KXFormatArg(T v) {
    if constexpr (std::is_signed_v<T>)
      value = std::int64_t(v);
    else
      value = std::uint64_t(v);
  }
  template <typename T>
  requires std::is_enum_v<T> KXFormatArg(T v) : KXFormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
};

QString FormatStringArgs(QStringView format, const KXFormatArg* args, std::size_t count);

template <typename... Args>
QString FormatString(QStringView format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return FormatStringArgs(format, nullptr, 0);
  } else {
    const KXFormatArg list[] = {KXFormatArg(args)...};
    return FormatStringArgs(format, list, sizeof...(Args));
  }
}

template <typename... Args>
QString FormatString(const QString& format, const Args&... args) {
  return FormatString(QStringView(format), args...);
}

// A format written as a literal (UTF-8).
template <typename... Args>
QString FormatString(const char* format, const Args&... args) {
  return FormatString(QStringView(QString::fromUtf8(format)), args...);
}

// The pieces the formatter is built from, for callers that need one alone.
// The digits of a magnitude (with "," between groups of three when thousands is set, and a
// leading "-" when negative); a zero magnitude with zeroBlank writes no digits.
QString KXFormatInteger(std::uint64_t magnitude, bool zeroBlank, bool thousands, bool negative);
// A number in English words ("twenty-one", "one hundred first" as an ordinal).
QString KXFormatTextNumber(std::uint64_t number, bool ordinal, bool capitalise);
