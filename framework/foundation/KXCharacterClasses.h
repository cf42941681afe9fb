#pragma once

#include <cstdint>

// Character classes of single UTF-16 units, as every text routine of the framework and the text
// engine sees them. A unit in two Unicode sets gets the class of the first test that takes it:
// lower-case letter, upper-case (or title-case) letter, whitespace or line end, decimal digit,
// punctuation or symbol, control or format character.
enum KXCharClass : int {
  kCharOther = 0,
  kCharUpper = 1,
  kCharLower = 2,
  kCharDigit = 3,
  kCharSpace = 4,   // Zs, tab, U+000A to U+000D, U+0085, U+2028, U+2029
  kCharPunct = 5,   // P* and S*
  kCharControl = 6  // Cc and Cf
};

int TypeOfChar(char16_t unit);
// Makes the sets and the Latin-1 table; TypeOfChar does it on first use too, and it is safe to call
// from any thread.
void EnsureCharSets();
// The platform's newline set: U+000A to U+000D, U+0085, U+2028 and U+2029.
bool IsLineSeparatorChar(char16_t unit);

// Simple one-unit case mapping; the unit itself when there is no one-unit form.
char16_t UpperCaseChar(char16_t unit);
char16_t LowerCaseChar(char16_t unit);
