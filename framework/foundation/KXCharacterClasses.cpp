/*
 * Classifies UTF-16 units by their Unicode category in a fixed order, with a table built on first
 * use for the 256 Latin-1 units and a direct category look-up for every other unit, and maps
 * single units between cases with a Latin-1 fast path.
 */
#include "KXCharacterClasses.h"

#include <QChar>

#include <array>

static int charClassUncached(char16_t u) {
  const QChar c(u);
  switch (c.category()) {
    case QChar::Letter_Lowercase:
      return kCharLower;
    case QChar::Letter_Uppercase:
    case QChar::Letter_Titlecase:
      return kCharUpper;
    default:
      break;
  }
  // Tested before the control case, so tab and the line ends, whose category is control, still
  // class as space.
  if (c.category() == QChar::Separator_Space || u == 0x09 || IsLineSeparatorChar(u)) return kCharSpace;
  switch (c.category()) {
    case QChar::Number_DecimalDigit:
      return kCharDigit;
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
      return kCharPunct;
    case QChar::Other_Control:
    case QChar::Other_Format:
      return kCharControl;
    default:
      return kCharOther;
  }
}

static const std::array<unsigned char, 256>& charClassLowCache() {
  // Built once, thread-safely, on first use.
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(charClassUncached(char16_t(i)));
    return t;
  }();
  return table;
}

void EnsureCharSets() { (void)charClassLowCache(); }

int TypeOfChar(char16_t unit) {
  // Units below 256 cost one table read; any other repeats the category tests on each call.
  if (unit < 256) return charClassLowCache()[unit];
  return charClassUncached(unit);
}

bool IsLineSeparatorChar(char16_t u) { return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029; }

char16_t UpperCaseChar(char16_t u) {
  if (u < u'a') return u;
  if (u <= u'z') return char16_t(u - 32);
  if (u <= 0xDF) return u;
  // From U+00E0 to U+00FE the capital is 32 below, except U+00F7, which is not a letter.
  if (u <= 0xFE) return u == 0xF7 ? u : char16_t(u - 32);
  const QChar c(u);
  if (c.category() != QChar::Letter_Lowercase) return u;
  const char32_t up = QChar::toUpper(char32_t(u));
  // A mapping outside the BMP would need two units, so the unit comes back unchanged.
  return up <= 0xFFFF ? char16_t(up) : u;
}

char16_t LowerCaseChar(char16_t u) {
  if (u < u'A') return u;
  if (u <= u'Z') return char16_t(u + 32);
  if (u <= 0xBF) return u;
  // Likewise U+00C0 to U+00DE lie 32 below their small forms, U+00D7 excepted.
  if (u <= 0xDE) return u == 0xD7 ? u : char16_t(u + 32);
  const QChar c(u);
  if (c.category() != QChar::Letter_Uppercase && c.category() != QChar::Letter_Titlecase) return u;
  const char32_t low = QChar::toLower(char32_t(u));
  return low <= 0xFFFF ? char16_t(low) : u;
}
