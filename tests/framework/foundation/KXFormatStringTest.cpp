/*
 * Checks FormatString, a printf-like formatter with its own directive letters and flags, by
 * comparing its output with UTF-8 expectations. expectCases runs single-argument cases held as
 * KXFormatArg values, and other checks pass several arguments directly. The measurement test swaps
 * the kernel's app delegate for a FixedUnitDelegate to choose the distance unit, then restores the
 * saved one. The last test feeds random formats through it to show that output size stays bounded.
 */
#include <gtest/gtest.h>

#include <QString>

#include <cstdint>

#include "KXFormatString.h"
#include "KXKernel.h"

namespace {

struct FormatCase {
  const char* format;
  KXFormatArg arg;
  const char* expected;  // UTF-8
};

void expectCases(const std::initializer_list<FormatCase>& cases) {
  for (const FormatCase& c : cases)
    EXPECT_EQ(FormatString(c.format, c.arg), QString::fromUtf8(c.expected)) << c.format << " -> " << c.expected;
}

// Makes a flagless %m use a fixed unit. The delegates below use 2 for inch fractions, 3 for feet,
// 4 for millimetres and 7 for percent.
class FixedUnitDelegate : public KXAppDelegateHooks {
 public:
  explicit FixedUnitDelegate(int unit) : m_unit(unit) {}
  std::optional<int> currentDistanceUnit() const override { return m_unit; }
  int m_unit;
};

}  // namespace

TEST(KXFormatString, IntegersWidthsAndSeparators) {
  // Width pads on the right with spaces, "0" pads on the left with zeros, and "-" wins over "0".
  // "#" pads with figure spaces (U+2007), and "!" prints zero as nothing.
  expectCases({
      {"%d", 42, "42"},
      {"%,d", 1234567, "1,234,567"},
      {"%,d", -1234567, "-1,234,567"},
      {"%5d", 42, "42   "},
      {"%05d", 42, "00042"},
      {"%-05d", 42, "42   "},
      {"%#4d", 7, "7\u2007\u2007\u2007"},
      {"%!d", 0, ""},
      {"%d", std::int64_t(0x100000005LL), "5"},  // "d" reads the low 32 bits
      {"%d", -2147483647 - 1, "-2147483648"},
      {"%,d", 999, "999"},
      {"%,d", 1000, "1,000"},
  });
}

TEST(KXFormatString, NegativeNumbersWithZeroPaddingKeepTheSignInFront) {
  // Zero padding goes between the sign and the digits: "-0042", never "00-42".
  expectCases({
      {"%05d", -42, "-0042"},
      {"%03d", -42, "-42"},
      {"%5d", -42, "-42  "},
      {"%08.2f", -3.5f, "-0003.50"},
      {"%07,d", -1234, "-01,234"},
  });
  // %D takes a pointer to a 64-bit value. "-9,000,000,000" is already 14 characters, so width 12
  // adds nothing and width 15 adds one zero after the sign. A null pointer prints "0".
  const std::int64_t big = -9000000000LL;
  EXPECT_EQ(FormatString("%012,D", &big), "-9,000,000,000");
  EXPECT_EQ(FormatString("%015,D", &big), "-09,000,000,000");
  EXPECT_EQ(FormatString("%D", static_cast<const std::int64_t*>(nullptr)), "0");
}

TEST(KXFormatString, HexOctalBinary) {
  // %X with a width and %b and %o without one give fixed digit counts (8, 32 and 11). %x prints
  // only the digits it needs, also in uppercase.
  expectCases({
      {"%8X", 255, "000000FF"},
      {"%x", 255, "FF"},
      {"%x", 0, "0"},
      {"%02x", 10, "0A"},
      {"%x", std::uint64_t(0xDEADBEEFCAFEULL), "DEADBEEFCAFE"},
      {"%b", 5, "00000000000000000000000000000101"},
      {"%o", 8, "00000000010"},
      {"%o", std::uint64_t(0x1FFFFFFFFULL), "77777777777"},
  });
  const std::uint64_t v = 0xABC;
  // %y takes a pointer to a 64-bit value and zero-pads its hex digits to the width: 0xABC becomes
  // "000ABC".
  EXPECT_EQ(FormatString("%6y", &v), "000ABC");
}

TEST(KXFormatString, OrdinalsWordsRomanLettersFootnotes) {
  const struct {
    std::uint64_t n;
    const char* suffix;
  } ordinals[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},     {4, "4th"},     {11, "11th"},      {12, "12th"},
                  {13, "13th"}, {21, "21st"}, {111, "111th"}, {112, "112th"}, {1001, "1,001st"}, {0, "0th"}};
  // 11 to 13 and 111 to 112 take "th" whatever their last digit. Thousands get commas, as in
  // "1,001st".
  for (const auto& o : ordinals) EXPECT_EQ(FormatString("%i", o.n), o.suffix);
  // Above 3999, %R and %r mark thousands with a combining macron (U+0304); 4000000 is out of range
  // and gives "!". %l counts in letters without a zero digit: 702 = 26*26 + 26 is "zz" and 703 is
  // "aaa". %z cycles through six symbols, repeating the symbol once more each round: 7 is "**" and
  // 8 is two daggers.
  expectCases({
      {"%a", 0, "zero"},
      {"%a", 21, "twenty-one"},
      {"%a", 40, "forty"},
      {"%a", 115, "one hundred fifteen"},
      {"%a", 1001, "one thousand one"},
      {"%a", 1000000, "one million"},
      {"%a", std::uint64_t(999999999999ULL),
       "nine hundred ninety-nine billion nine hundred ninety-nine million nine hundred ninety-nine thousand nine "
       "hundred ninety-nine"},
      {"%>a", 7, "Seven"},
      {"%I", 12, "twelfth"},
      {"%I", 20, "twentieth"},
      {"%I", 101, "one hundred first"},
      {"%I", 1000, "one thousandth"},
      {"%I", 22, "twenty-second"},
      {"%I", 0, "zeroth"},
      {"%>I", 3, "Third"},
      {"%R", 1999, "MCMXCIX"},
      {"%r", 4, "iv"},
      {"%R", 3999, "MMMCMXCIX"},
      {"%r", 4000, "i\u0304v\u0304"},
      {"%r", 14000, "x\u0304i\u0304v\u0304"},
      {"%R", 0, "0"},
      {"%R", 3999999, "M\u0304M\u0304M\u0304C\u0304M\u0304X\u0304C\u0304I\u0304X\u0304CMXCIX"},
      {"%R", 4000000, "!"},
      {"%L", 28, "AB"},
      {"%l", 1, "a"},
      {"%l", 26, "z"},
      {"%l", 702, "zz"},
      {"%l", 703, "aaa"},
      {"%l", 0, "0"},
      {"%z", 1, "*"},
      {"%z", 7, "**"},
      {"%z", 8, "\u2020\u2020"},
      {"%z", 0, "0"},
      {"%z", -3, "0"},
      {"%z", 386, "!"},
  });
  // 385 = 6*64 + 1 is the first symbol 65 times, and 384 is the sixth symbol, "#", 64 times. 386
  // is past the limit and gives "!".
  EXPECT_EQ(FormatString("%z", 385), QString(65, QLatin1Char('*')));
  EXPECT_EQ(FormatString("%z", 384), QString(64, QLatin1Char('#')));
}

// %c and %s read bytes as Mac OS Roman, while %C takes a UTF-16 code. %g prints a four-byte code
// with its high byte first, so 0x41420043 stops at its zero byte after "AB".
TEST(KXFormatString, CharactersTextAndCodes) {
  expectCases({
      {"%c", 0xA5, "\u2022"},  // Mac OS Roman bullet
      {"%c", 0, ""},
      {"%>C", u'e', "E"},
      {"%C", 0x263A, "\u263A"},
      {"%s", "caf\x8e", "caf\u00e9"},  // bytes read as Mac OS Roman
      {"%>S", QStringLiteral("abc"), "ABC"},
      {"%<s", "ABC", "abc"},
      {"%S", QString(), ""},
      {"%g", 0x54455854, "TEXT"},
      {"%g", 0x41420043, "AB"},  // a zero byte ends the code
      {"%@", QStringLiteral("x"), "x"},
      {"%@", 12, "12"},
      {"%3@", QStringLiteral("x"), "x   "},
  });
  EXPECT_EQ(FormatString("%s", static_cast<const char*>(nullptr)), "");
}

// Without a precision, %f uses exponent form. With one, a value too small to show a nonzero digit
// (0.001 at two decimals, 0.01 at one) switches to exponent form too. "^" forces exponent form.
TEST(KXFormatString, FloatsTruncateAndSwitchToExponents) {
  expectCases({
      {"%.2,f %@", 1536.5f, "1,536.50 "},  // the second directive has no argument: nothing
      {"%f", 0.5f, "5E-1"},
      {"%.2f", 0.5f, "0.50"},
      {"%.0f", 2.9f, "2"},
      {"%!.2f", 0.25f, ".25"},
      {"%!.2f", -0.25f, "-.25"},
      {"%.2f", 0.001f, "1.00E-3"},
      {"%.2f", -0.001f, "-1.00E-3"},
      {"%.2f", 0.01f, "0.01"},
      {"%.1f", 0.01f, "1.0E-2"},
      {"%.2f", 2.3f, "2.30"},  // 2.3f is 2.2999999 in binary: still 2.30
      {"%.2f", 1.15f, "1.15"},
      {"%.2f", 2.999f, "2.99"},  // cut, never rounded up
      {"%.3f", 12.0f, "12.000"},
      {"%6.3f", 12.3456f, "12.345"},
      {"%5.3f", 12.3456f, "12.34"},  // the width limits the decimals
      {"%^.2f", 1234.0f, "1.23E+3"},
      {"%.1f", 3e20f, "3.0E+20"},
      {"%.2f", 0.0f, "0.00"},
  });
  // Given a second argument, the %@ that printed nothing above now appends "MB".
  EXPECT_EQ(FormatString("%.2,f %@", 1536.5f, QStringLiteral("MB")), "1,536.50 MB");
}

TEST(KXFormatString, Measurements) {
  // A point is 12700 units, a centimetre 360000 and an inch 914400, so 457200 is half an inch. ","
  // selects points, "!" metric and a double quote inches, and 0x7FFFFFFF prints "-".
  expectCases({
      {"%,m", 12700, "1 pt"},
      {"%!m", 360000, "1 cm"},
      {"%\"m", 457200, "0.5\""},
      {"%,m", 0, "0"},
      {"%,m", 0x7FFFFFFF, "-"},
      {"%,m", 19050, "1.5 pt"},
      {"%,m", -6350, "-0.5 pt"},
      {"%!m", 12700, "1 pt"},  // whole points below 9 pt stay in points
      {"%!m", 180000, "0.5 cm"},
      {"%!m", -180000, "-0.5 cm"},
      {"%,.1m", 12827, "1.0 pt"},  // 1.01 pt cut to one decimal
      {"%,m", 12826, "1.01 pt"},
  });
  FixedUnitDelegate inchFractions(2), feet(3), mm(4), percent(7);
  KXKernel& kernel = KXKernel::sharedInstance();
  KXAppDelegateHooks* saved = kernel.appDelegate();
  kernel.setAppDelegate(&inchFractions);
  // 1371600 is 1.5 inches and 228600 a quarter inch. 914400/3 is a third. 64008 is 0.07 inch,
  // which comes down to 2/32, printed as 1/16.
  EXPECT_EQ(FormatString("%m", 1371600), "1 1/2\"");
  EXPECT_EQ(FormatString("%m", 228600), "1/4\"");
  EXPECT_EQ(FormatString("%m", -228600), "-1/4\"");
  EXPECT_EQ(FormatString("%m", 914400 / 3), "1/3\"");
  EXPECT_EQ(FormatString("%m", 64008), "1/16\"");  // 7/100 inch is lowered to 32nds
  kernel.setAppDelegate(&feet);
  // 10972800 is 12 inches, so this value is one foot and two inches.
  EXPECT_EQ(FormatString("%m", 10972800 + 2 * 914400), "1'2\"");
  kernel.setAppDelegate(&mm);
  EXPECT_EQ(FormatString("%m", 36000 * 25), "25 mm");
  kernel.setAppDelegate(&percent);
  EXPECT_EQ(FormatString("%m", 12700 * 50), "50%");
  kernel.setAppDelegate(saved);
  // With the saved delegate back, 25400 units print as 2 points.
  EXPECT_EQ(FormatString("%m", 25400), "2 pt");  // without a delegate: points
}

TEST(KXFormatString, PiecesPercentSignsAndArguments) {
  // %t takes the 30 and writes nothing here, so %@ still gets "am".
  EXPECT_EQ(FormatString("%d:%02d%t %@", 9, 5, 30, QStringLiteral("am")), "9:05 am");
  EXPECT_EQ(FormatString("100%% done"), "100% done");
  // A lone "%" at the end is dropped, and an unknown letter such as "Q" is printed as itself.
  EXPECT_EQ(FormatString("abc%"), "abc");
  EXPECT_EQ(FormatString("%Q"), "Q");
  EXPECT_EQ(FormatString("%Q%d", 4), "Q4");  // "%Q" consumed no argument
  EXPECT_EQ(FormatString("%%d", 7), "%7");
  EXPECT_EQ(FormatString("%1-d", 3), "1-d");  // "-" after the first character: plain text
  EXPECT_EQ(FormatString("no directives"), "no directives");
  EXPECT_EQ(FormatString("%@-%d.%@", QStringLiteral("a"), 2, QStringLiteral("jpg")), "a-2.jpg");
  // Directives without arguments write nothing; extra arguments are ignored.
  EXPECT_EQ(FormatString("[%d][%@][%s][%D][%y][%f]"), "[][][][][][]");
  EXPECT_EQ(FormatString("%d", 1, 2, 3), "1");
  // Mismatched kinds are converted, never reinterpreted as memory.
  EXPECT_EQ(FormatString("%d", QStringLiteral("12")), "0");
  EXPECT_EQ(FormatString("%S", 12), "12");
  EXPECT_EQ(FormatString("%d", 2.9), "2");
  // Huge widths stay within the field limit.
  EXPECT_EQ(FormatString("%999999999d", 1).size(), 64);
  EXPECT_EQ(FormatString("%999x", 1).size(), 64);
}

TEST(KXFormatString, RandomFormatsStayWithinTheirArgumentsAndFields) {
  // Formats made of every flag and directive letter, with fewer arguments than directives.
  const QString alphabet = QStringLiteral("%%%%-0123456789.,!\"#=><^@abcCdDfgiIlLmorRsStxXyYzQ ");
  // A linear congruential generator with a fixed seed, so every run tests the same 3000 formats.
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  const std::int64_t big = -123456789012345LL;
  for (int round = 0; round < 3000; ++round) {
    QString format;
    const int length = int(next() % 24);
    for (int i = 0; i < length; ++i) format += alphabet.at(int(next() % alphabet.size()));
    // The arguments mix every kind a directive may read: integer, float, string, pointer to a
    // 64-bit value and unsigned 64-bit.
    const QString out = FormatString(format, std::int64_t(next()) - 16000, -2.75f, QStringLiteral("text"), &big,
                                     std::uint64_t(0xFFFFFFFFFFFFFFFFULL));
    // No directive writes more than a 64-character field plus its own text, so the output
    // stays proportional to the format.
    EXPECT_LT(out.size(), 400) << format.toStdString();
  }
}
