/*
 * Checks the text tidying in KXTextCleanUp: whitespace and control-character clean-up, the stop
 * list and title casing, and sort keys for titles. Also checked are snippet extraction around a
 * hit, smart-quote substitution driven by the user's or a locale's quote characters, and splitting
 * camel-case names. The quote test changes the shared user quote characters and restores the
 * defaults before it ends.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QString>

#include "KXTextCleanUp.h"

using namespace KXString;

TEST(KXTextCleanUp, CleanUp) {
  // By default, runs of spaces and tabs collapse to one, the ends are trimmed and a newline
  // becomes a space.
  EXPECT_EQ(cleanUp("  a\t\tb \n"), "a b");
  // The first flag keeps line breaks, folding blank lines and turning CR LF into LF. The second
  // removes punctuation.
  EXPECT_EQ(cleanUp("a\n\n\nb", true, false), "a\nb");
  EXPECT_EQ(cleanUp("a\r\nb", true, false), "a\nb");
  EXPECT_EQ(cleanUp("a\n b"), "a  b");  // the space after a line end stays a second space
  // The result is null when nothing survives: all spaces, empty text, or control characters only.
  // A control character inside text is dropped without leaving a space.
  EXPECT_TRUE(cleanUp("    ").isNull());
  EXPECT_TRUE(cleanUp("").isNull());
  EXPECT_TRUE(cleanUp("\x01\n\x02").isNull());
  EXPECT_EQ(cleanUp("a\x01"
                    "b"),
            "ab");
  // With punctuation removal, the comma and "!" go; "!!" leaves nothing and gives null.
  EXPECT_EQ(cleanUp("Hello, world!", false, true), "Hello world");
  EXPECT_TRUE(cleanUp("!!", false, true).isNull());
}

TEST(KXTextCleanUp, TitleCaseAndStopWords) {
  // The lookup ignores case and takes single words only.
  EXPECT_TRUE(isOnStopList("THE"));
  EXPECT_TRUE(isOnStopList("towards"));
  EXPECT_TRUE(isOnStopList("a"));
  EXPECT_TRUE(isOnStopList("with"));
  EXPECT_FALSE(isOnStopList("lord"));
  EXPECT_FALSE(isOnStopList("the lord"));

  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"the lord of the rings", "The Lord of the Rings"},
      {"don't stop", "Don't Stop"},
      {"you're", "You're"},
      {"NASA report", "Nasa Report"},
      {"we'll go", "We'll Go"},
      {"of mice and men", "Of Mice and Men"},
      {"rock 'n' roll", "Rock 'N' Roll"},
      {"o\u2019neill\u2019s 2nd", "O\u2019Neill\u2019s 2nd"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(titleCaseString(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(KXTextCleanUp, SortTitles) {
  // Stop words, the text after a colon and bracketed parts are dropped, and the rest is
  // lower-cased: "The Lord of the Rings: Part 2" gives "lord rings".
  EXPECT_EQ(sortTitleString("The Lord of the Rings: Part 2"), "lord rings");
  EXPECT_EQ(sortTitleString("A Tale [abridged]"), "tale");
  // When no word would remain, the input comes back unchanged.
  EXPECT_EQ(sortTitleString(": nothing"), ": nothing");
  EXPECT_EQ(sortTitleString("The, And"), "The, And");  // no word stays
  // Hyphens are removed, joining the words, and a trailing full stop and leading dashes go.
  EXPECT_EQ(sortTitleString("Rock-n-Roll forever."), "rocknroll forever");
  EXPECT_EQ(sortTitleString("-- Dash"), "dash");
}

TEST(KXTextCleanUp, Extract) {
  const QString text = "first line\nthe quick brown fox jumps over the lazy dog\nlast";
  const qsizetype hit = text.indexOf("fox");
  // The snippet stays within the hit's line.
  EXPECT_EQ(extract(text, hit, 3), "brown fox jumps over the lazy dog");
  EXPECT_EQ(extract(text, text.indexOf("quick"), 5), "the quick brown fox jumps over the lazy dog");
  // A fourth argument shortens the result, a hit past the end gives "", and the last flag also
  // drops punctuation.
  EXPECT_EQ(extract(text, hit, 3, 20), "brown fox jumps");
  EXPECT_EQ(extract("", 0, 0), "");
  EXPECT_EQ(extract(text, text.size() + 5, 3), "");
  EXPECT_EQ(extract("a, b, c", 3, 1, 0, true), "a b c");
}

TEST(KXTextCleanUp, Quotes) {
  setUserQuoteCharacters(KXQuoteCharacters());
  // The neighbours decide: after a space and before a letter the quote opens, and after a letter
  // it closes. Before a digit an apostrophe closes, after "(" it opens, and a straight quote after
  // a curly opening one also opens. Any other character is returned unchanged.
  EXPECT_EQ(quoteForCurrentChar('"', ' ', 'a'), QChar(0x201C));
  EXPECT_EQ(quoteForCurrentChar('"', 'a', ' '), QChar(0x201D));
  EXPECT_EQ(quoteForCurrentChar('\'', ' ', '9'), QChar(0x2019));  // '90s
  EXPECT_EQ(quoteForCurrentChar('\'', '(', 'x'), QChar(0x2018));
  EXPECT_EQ(quoteForCurrentChar('"', QChar(0x201C), 'x'), QChar(0x201C));
  EXPECT_EQ(quoteForCurrentChar('x', ' ', ' '), QChar('x'));
  // Inside a word the apostrophe becomes a closing single quote.
  EXPECT_EQ(stringBySubstitutingQuotes("He said \"it's 'fine' now\"", ' '),
            QString::fromUtf8("He said \u201Cit\u2019s \u2018fine\u2019 now\u201D"));
  // A previous character of QChar(0) acts like the start of text.
  EXPECT_EQ(stringBySubstitutingQuotes("\"a\"", QChar(0)), QString::fromUtf8("\u201Ca\u201D"));
  // The previous character passed on is the straight one as it stood in the text.
  EXPECT_EQ(stringBySubstitutingQuotes("\"'", ' '), QString::fromUtf8("\u201C\u2018"));

  // Only the double marks are changed. The defaults are restored afterwards because the setting is
  // shared by later calls.
  KXQuoteCharacters french;
  french.leftDouble = QChar(0x00AB);
  french.rightDouble = QChar(0x00BB);
  setUserQuoteCharacters(french);
  EXPECT_EQ(quoteForCurrentChar('"', ' ', 'a'), QChar(0x00AB));
  setUserQuoteCharacters(KXQuoteCharacters());

  // The first punctuation character is returned, or the fallback when there is none.
  EXPECT_EQ(FirstPunctuation("ab,c.", '?'), QChar(','));
  EXPECT_EQ(FirstPunctuation("abc", '?'), QChar('?'));
}

TEST(KXTextCleanUp, CamelCase) {
  QString s = "camelCaseName";
  qsizetype first = -1;
  // A space is put before each capital that starts a new word, and first reports 5, where 'C'
  // stood. With true, a capital followed by a lower-case letter is lower-cased.
  EXPECT_TRUE(removeCamelCase(s, false, &first));
  EXPECT_EQ(s, "camel Case Name");
  EXPECT_EQ(first, 5);
  s = "exifVersion";
  EXPECT_TRUE(removeCamelCase(s, true, &first));
  EXPECT_EQ(s, "exif version");
  s = "ISOSpeed";
  // A run of capitals is not split: false is returned and first is 0.
  EXPECT_FALSE(removeCamelCase(s, true, &first));
  EXPECT_EQ(s, "ISOSpeed");
  EXPECT_EQ(first, 0);
  s = "aB";
  EXPECT_TRUE(removeCamelCase(s, true, &first));
  EXPECT_EQ(s, "a B");  // no lower-case letter after it: kept upper
  s = "x";
  EXPECT_FALSE(removeCamelCase(s, false, &first));
  // Text that already has a space returns false, with first at 3, where the space is.
  s = "has space";
  EXPECT_FALSE(removeCamelCase(s, false, &first));
  EXPECT_EQ(first, 3);
}

// A locale's quotation marks become the quote characters, except straight ones: a C or POSIX
// locale offers only those, and taking them would turn every quote back into a straight one.
TEST(KXTextCleanUp, QuoteCharactersOfALocale) {
  struct Case {
    QLocale locale;
    char16_t leftDouble, rightDouble, leftSingle, rightSingle;
  };
  // The C locale offers only straight marks, so the defaults stand. de_DE gives low-high pairs,
  // and fr_FR gives guillemets for both.
  const Case cases[] = {
      {QLocale::c(), 0x201C, 0x201D, 0x2018, 0x2019},
      {QLocale(QStringLiteral("en_US")), 0x201C, 0x201D, 0x2018, 0x2019},
      {QLocale(QStringLiteral("de_DE")), 0x201E, 0x201C, 0x201A, 0x2018},
      {QLocale(QStringLiteral("fr_FR")), 0x00AB, 0x00BB, 0x00AB, 0x00BB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString());
    const KXQuoteCharacters q = quoteCharactersForLocale(c.locale);
    EXPECT_EQ(q.leftDouble, QChar(c.leftDouble));
    EXPECT_EQ(q.rightDouble, QChar(c.rightDouble));
    EXPECT_EQ(q.leftSingle, QChar(c.leftSingle));
    EXPECT_EQ(q.rightSingle, QChar(c.rightSingle));
  }
}
