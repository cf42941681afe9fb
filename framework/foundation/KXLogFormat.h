#pragma once

#include <QByteArray>
#include <QChar>
#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// Type-safe message formatting for the log.
//
// A format is always one of our own string literals, checked at compile time; text that
// comes from outside (file names, metadata, network replies) can only ever be an argument,
// never a format. Placeholders are printf-like ("%@", "%d", "%lu", "%02d", "%s", "%x", "%.2f",
// "%p", "%%"): each one takes the next argument, and the argument's C++ type decides how it is
// shown; the conversion letter only adds width, padding, precision and the number base.

// One argument, already converted to a tagged value.
struct KXLogArg {
  enum class Kind { Text, Signed, Unsigned, Real, Pointer };
  Kind kind = Kind::Text;
  QString text;
  std::int64_t s = 0;
  std::uint64_t u = 0;
  double d = 0.0;
  const void* p = nullptr;

  KXLogArg(const QString& v) : kind(Kind::Text), text(v) {}
  KXLogArg(QStringView v) : kind(Kind::Text), text(v.toString()) {}
  KXLogArg(QLatin1String v) : kind(Kind::Text), text(v) {}
  KXLogArg(QChar v) : kind(Kind::Text), text(v) {}
  KXLogArg(const QByteArray& v) : kind(Kind::Text), text(QString::fromUtf8(v)) {}
  KXLogArg(const char* v) : kind(Kind::Text), text(v ? QString::fromUtf8(v) : QStringLiteral("(null)")) {}
  KXLogArg(char* v) : KXLogArg(static_cast<const char*>(v)) {}
  KXLogArg(const std::string& v)
      : kind(Kind::Text), text(QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()))) {}
  KXLogArg(std::string_view v)
      : kind(Kind::Text), text(QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()))) {}
  KXLogArg(char v) : kind(Kind::Text), text(QString::fromLatin1(&v, 1)) {}
  KXLogArg(bool v) : kind(Kind::Signed), s(v ? 1 : 0) {}
  KXLogArg(std::nullptr_t) : kind(Kind::Pointer) {}

  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) KXLogArg(T v) {
    if constexpr (std::is_signed_v<T>) {
      kind = Kind::Signed;
      s = static_cast<std::int64_t>(v);
    } else {
      kind = Kind::Unsigned;
      u = static_cast<std::uint64_t>(v);
    }
  }
  template <typename T>
  requires std::is_enum_v<T> KXLogArg(T v) : KXLogArg(static_cast<std::underlying_type_t<T>>(v)) {}
  template <typename T>
  requires std::is_floating_point_v<T> KXLogArg(T v) : kind(Kind::Real), d(static_cast<double>(v)) {}
  template <typename T>
  requires(!std::is_same_v<std::remove_cv_t<T>, char>) KXLogArg(T* v)
      : kind(Kind::Pointer), p(static_cast<const void*>(v)) {}
};

namespace kxlogformat {

constexpr bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '0' || c == '#' || c == '\''; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isLength(char c) {
  return c == 'h' || c == 'l' || c == 'q' || c == 'L' || c == 'z' || c == 't' || c == 'j';
}
constexpr bool isConversion(char c) {
  for (const char* p = "@dDiuUxXoOcCsSpfFeEgGaA"; *p; ++p)
    if (*p == c) return true;
  return false;
}

// Length of the placeholder that starts at s[0] == '%' (0 when it isn't one); "%%" is 2.
constexpr std::size_t placeholderLength(const char* s) {
  if (s[0] != '%') return 0;
  if (s[1] == '%') return 2;
  std::size_t i = 1;
  while (isFlag(s[i])) ++i;
  while (isDigit(s[i])) ++i;
  if (s[i] == '.') {
    ++i;
    while (isDigit(s[i])) ++i;
  }
  while (isLength(s[i])) ++i;
  return isConversion(s[i]) ? i + 1 : 0;
}

// Number of placeholders that take an argument.
constexpr std::size_t countPlaceholders(const char* s) {
  std::size_t n = 0;
  for (std::size_t i = 0; s[i];) {
    std::size_t len = placeholderLength(s + i);
    if (len == 0) {
      ++i;
      continue;
    }
    if (!(len == 2 && s[i + 1] == '%')) ++n;
    i += len;
  }
  return n;
}

// Deliberately not constexpr: reaching it while checking a format stops the compilation.
void formatArgumentCountMismatch();

}  // namespace kxlogformat

// A format literal whose placeholder count matches the arguments, checked at compile time.
template <typename... Args>
class KXLogFormat {
 public:
  template <std::size_t N>
  consteval KXLogFormat(const char (&s)[N]) : m_text(s) {
    if (kxlogformat::countPlaceholders(s) != sizeof...(Args)) kxlogformat::formatArgumentCountMismatch();
  }
  const char* text() const { return m_text; }

 private:
  const char* m_text;
};

// Fills the placeholders of our own format (UTF-8) from the arguments. A placeholder without an
// argument stays as it is written; "%%" gives "%".
QString KXFormatLogText(const char* format, const KXLogArg* args, std::size_t count);

template <typename... Args>
QString KXFormatLogText(KXLogFormat<std::type_identity_t<Args>...> format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return KXFormatLogText(format.text(), nullptr, 0);
  } else {
    const KXLogArg list[] = {KXLogArg(args)...};
    return KXFormatLogText(format.text(), list, sizeof...(Args));
  }
}
