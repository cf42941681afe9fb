/*
 * Checks that TypeOfChar sorts single UTF-16 units into lower, upper, digit, space, punctuation,
 * control and other classes, and that UpperCaseChar and LowerCaseChar map single units. Each test
 * walks a table of cases, so a new unit is covered by adding a row.
 */
#include "KXCharacterClasses.h"

#include <gtest/gtest.h>

TEST(KXCharacterClasses, TypeOfChar) {
  const struct {
    char16_t unit;
    int cls;
  } cases[] = {
      {u'a', kCharLower},   {u'A', kCharUpper},   {u'5', kCharDigit},     {u' ', kCharSpace},
      {0x00A0, kCharSpace}, {u',', kCharPunct},   {u'+', kCharPunct},     {0x0007, kCharControl},
      {0x4E00, kCharOther}, {u'\t', kCharSpace},  {u'\n', kCharSpace},    {0x0085, kCharSpace},
      {0x2028, kCharSpace}, {0x2029, kCharSpace}, {0x01C5, kCharUpper},   {0x00DF, kCharLower},
      {0x0663, kCharDigit}, {0x20AC, kCharPunct}, {0x200D, kCharControl}, {0xFEFF, kCharControl},
      {0xD800, kCharOther}, {0x0301, kCharOther}, {0x00AD, kCharControl}, {0x00D7, kCharPunct},
  };
  // EnsureCharSets is called before the first TypeOfChar lookup.
  EnsureCharSets();
  // The unit is printed in hex so a failing row can be found in the table.
  for (const auto& c : cases) EXPECT_EQ(TypeOfChar(c.unit), c.cls) << std::hex << int(c.unit);
  // Carriage return counts as a line separator, but a plain space does not.
  EXPECT_TRUE(IsLineSeparatorChar(u'\r'));
  EXPECT_FALSE(IsLineSeparatorChar(u' '));
}

TEST(KXCharacterClasses, CaseMapping) {
  const struct {
    char16_t in, upper, lower;
  } cases[] = {
      {u'a', u'A', u'a'},       {u'Z', u'Z', u'z'},       {0x00FF, 0x0178, 0x00FF}, {0x00F7, 0x00F7, 0x00F7},
      {0x00DF, 0x00DF, 0x00DF}, {0x00E9, 0x00C9, 0x00E9}, {0x00C9, 0x00C9, 0x00E9}, {0x00D7, 0x00D7, 0x00D7},
      {0x03B1, 0x0391, 0x03B1}, {0x0391, 0x0391, 0x03B1}, {u'5', u'5', u'5'},       {0x0149, 0x0149, 0x0149},
      {0x0130, 0x0130, 0x0130},  // its lower case is two units {u'{', u'{', u'{'},       {0x00B5, 0x00B5, 0x00B5},
  };
  // Units with no single-unit counterpart, such as digits, map to themselves both ways.
  for (const auto& c : cases) {
    // Both sides are cast to int so that failures print numbers rather than raw char16_t values.
    EXPECT_EQ(int(UpperCaseChar(c.in)), int(c.upper)) << std::hex << int(c.in);
    EXPECT_EQ(int(LowerCaseChar(c.in)), int(c.lower)) << std::hex << int(c.in);
  }
}
