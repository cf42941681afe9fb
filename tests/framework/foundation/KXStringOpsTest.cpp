/*
 * Checks the KXString helpers. Covered are home-path abbreviation and path splicing, the one rule
 * that splits a name at its extension, and case-insensitive comparison and search. Also covered
 * are encoding detection, percent and HTML entity coding, replacement, sorted-list lookup, typed
 * map and Defaults lookups, Base64 and printf-style formatting. Path tests use RootPath from
 * KXPaths and a ScopedHome, and Defaults is reset before and after it is written.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "Defaults.h"
#include "KXPaths.h"
#include "KXStringOps.h"
#include "TestEnv.h"

using namespace KXString;

TEST(KXStringOps, Paths) {
  zvtest::ScopedHome home;
  // The home path is normalised so the expected strings are built from the same form.
  const QString h = QDir::cleanPath(home.path());
  EXPECT_EQ(abbreviateHomeFolderPath(h + "/Pictures"), "~/Pictures");
  // Only a path strictly inside home is shortened. Home itself stays as is, and h + "x/y" shares
  // the prefix but not at a folder boundary.
  EXPECT_EQ(abbreviateHomeFolderPath(h), h);
  EXPECT_EQ(abbreviateHomeFolderPath(h + "x/y"), h + "x/y");  // not a component boundary
  // A path with the boot-volume root in front also counts as inside home, and the root is matched
  // regardless of case.
  EXPECT_EQ(abbreviateHomeFolderPath(RootPath() + h + "/x"), "~/x");
  EXPECT_EQ(abbreviateHomeFolderPath(RootPath().toUpper() + h + "/x"), "~/x");
  EXPECT_EQ(abbreviateHomeFolderPath("/etc/passwd"), "/etc/passwd");

  // Only the last extension is removed, and a leading dot on its own is not an extension.
  EXPECT_EQ(fileNameMinusExtension("/a/b/photo.tar.gz"), "photo.tar");
  EXPECT_EQ(fileNameMinusExtension("/a/b/.hidden"), ".hidden");
  EXPECT_EQ(fileNameMinusExtension("name"), "name");
  // An empty or null extension adds no dot.
  EXPECT_EQ(stringByAppendingFile("/a", "b", ""), "/a/b");
  EXPECT_EQ(stringByAppendingFile("/a", "b", QString()), "/a/b");
  EXPECT_EQ(stringByAppendingFile("/a", "b", "jpg"), "/a/b.jpg");
  EXPECT_EQ(stringByReplacingExtension("/a/b.png", "jpg"), "/a/b.jpg");
  EXPECT_EQ(stringByReplacingExtension("/a/b.png", ""), "/a/b");
  // A dot in a folder name is ignored; only the last component is looked at.
  EXPECT_EQ(stringByReplacingExtension("/a.d/b", "jpg"), "/a.d/b.jpg");
  EXPECT_EQ(stringByReplacingFile("/a/b.png", "c", "tif"), "/a/c.tif");
  // The folder part "/" is kept, the name is replaced, and an empty extension adds no dot.
  EXPECT_EQ(stringByReplacingFile("/b.png", "c", ""), "/c");
}

// One rule splits every name at its extension: import, orphans, renaming, search and saving go
// through it, so none judges ".hidden", "a." or "St. Mawes" differently from another.
TEST(KXStringOps, ExtensionsOfTrickyNames) {
  struct Case {
    const char* path;
    const char* extension;
    const char* base;
  };
  // Each case gives the path, its expected extension and its expected base. With no later dot, the
  // text after "St." counts as the extension, leading space included. A trailing slash is ignored,
  // so "/a/b.png/" gives "png" and "b".
  const Case cases[] = {
      {"photo.jpg", "jpg", "photo"},
      {"photo.JPG", "JPG", "photo"},
      {"/a/St. Mawes.jpg", "jpg", "St. Mawes"},
      {"St. Mawes", " Mawes", "St"},
      {".hidden", "", ".hidden"},
      {"/a/.x.jpg", "jpg", ".x"},
      {"a.", "", "a"},
      {"a.tar.gz", "gz", "a.tar"},
      {"/folder.d/name", "", "name"},
      {"/a/b.png/", "png", "b"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pathExtension(c.path), QString::fromUtf8(c.extension));
    EXPECT_EQ(fileNameMinusExtension(c.path), QString::fromUtf8(c.base));
    // The view variant must agree with the QString one on every case.
    EXPECT_EQ(fileNameMinusExtensionView(QString::fromUtf8(c.path)), QString::fromUtf8(c.base));
  }

  struct Plain {
    QString name;
    bool plain;
  };
  // A plain name is non-empty, not "." or "..", and has no slash or NUL; a backslash is allowed.
  // Its limit is 255 bytes of UTF-8: 255 x's pass and 256 fail, and é takes two bytes, so 127 give
  // 254 and 128 give 256.
  const Plain names[] = {
      {"IMG_0042.jpg", true},
      {".hidden", true},
      {"a\\b.jpg", true},
      {QString(255, 'x'), true},
      {QString(256, 'x'), false},
      {QString(127, QChar(0xE9)), true},
      {QString(128, QChar(0xE9)), false},  // two bytes each: 256
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {QString("a") + QChar(0) + "b", false},
  };
  for (const Plain& p : names) EXPECT_EQ(isPlainFileName(p.name), p.plain) << p.name.left(20).toStdString();
}

TEST(KXStringOps, ComparisonAndSearch) {
  // Fuzzy means case-insensitive. A null string is never equal, and an empty suffix never matches.
  EXPECT_TRUE(isFuzzyEqualToString("ABC", "abc"));
  EXPECT_FALSE(isFuzzyEqualToString("ABC", QString()));
  EXPECT_TRUE(hasFuzzyPrefix("Hello", "hE"));
  EXPECT_TRUE(hasFuzzySuffix("Hello", "LO"));
  EXPECT_FALSE(hasFuzzySuffix("Hello", QString()));
  // Starting at 1 skips the first "abc", so the case-insensitive hit is at 3. Starting at the
  // length, or searching for a null string, gives kKXNotFound.
  EXPECT_EQ(indexOfString("abcABC", "abc", 1), 3);
  EXPECT_EQ(indexOfString("abc", "abc", 3), kKXNotFound);
  EXPECT_EQ(indexOfString("abc", QString(), 0), kKXNotFound);
  // Matches are counted without overlap, so "aaaa" has two "aa". Case counts: "aAa" holds two
  // lower-case a.
  EXPECT_EQ(numberOfOccurrencesOfString("aaaa", "aa"), 2);
  EXPECT_EQ(numberOfOccurrencesOfString("aAa", "a"), 2);
  // The end is exclusive and clamped, so a huge end or kKXNotFound runs to the string's end: (1,
  // 3) gives "bc". A start past the end, or an end before the start, gives "".
  EXPECT_EQ(substringFrom("abcdef", 2, 0xFFFFFFFF), "cdef");
  EXPECT_EQ(substringFrom("abcdef", 2, kKXNotFound), "cdef");
  EXPECT_EQ(substringFrom("abcdef", 9, 12), "");
  EXPECT_EQ(substringFrom("abcdef", 1, 3), "bc");
  EXPECT_EQ(substringFrom("abcdef", 4, 2), "");
  // The codes seen are 2 for lower case, 1 for upper case, 3 for a digit, 4 for a space, 5 for a
  // comma, and 0 past the end.
  EXPECT_EQ(typeOfChar("aB1 ,", 0), 2);
  EXPECT_EQ(typeOfChar("aB1 ,", 1), 1);
  EXPECT_EQ(typeOfChar("aB1 ,", 2), 3);
  EXPECT_EQ(typeOfChar("aB1 ,", 3), 4);
  EXPECT_EQ(typeOfChar("aB1 ,", 4), 5);
  EXPECT_EQ(typeOfChar("aB1 ,", 99), 0);
  QChar c;
  // Spaces and newlines are skipped from the start index, and the index and character found are
  // returned. If only spaces remain, the length (4) comes back and c holds a space.
  EXPECT_EQ(nextNonSpace("  \n x", 0, &c), 4);
  EXPECT_EQ(c, QLatin1Char('x'));
  EXPECT_EQ(nextNonSpace("ab  ", 2, &c), 4);
  EXPECT_EQ(c, QLatin1Char(' '));
  // Exactly one valid code unit is accepted; two characters, or a lone high surrogate, give 0.
  EXPECT_EQ(validateFirstUnicodeCharacter("A"), u'A');
  EXPECT_EQ(validateFirstUnicodeCharacter("AB"), 0);
  EXPECT_EQ(validateFirstUnicodeCharacter(QString(QChar(0xD800))), 0);
}

TEST(KXStringOps, EncodingsAndMakingStrings) {
  // An encoding name not recognised (koi8-r here) gives 0.
  EXPECT_EQ(identifyStringEncoding("UTF-8"), kKXEncodingUTF8);
  EXPECT_EQ(identifyStringEncoding("Shift_JIS"), kKXEncodingShiftJIS);
  EXPECT_EQ(identifyStringEncoding("windows-1254"), kKXEncodingWindowsCP1254);
  EXPECT_EQ(identifyStringEncoding("koi8-r"), 0u);

  const QString guid = guidString();
  // The GUID is 36 characters of upper-case hex grouped 8-4-4-4-12, and successive calls differ.
  EXPECT_EQ(guid.size(), 36);
  EXPECT_TRUE(
      QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(guid).hasMatch());
  EXPECT_NE(guid, guidString());
  EXPECT_EQ(numberString(-5), "-5");
  EXPECT_EQ(longNumberString(-9000000000LL), "-9000000000");
  EXPECT_EQ(stringWithMacString("caf\x8e \xa5"), QString::fromUtf8("café •"));
  EXPECT_EQ(stringWithASCIIString("plain"), "plain");

  QString s = "ab";
  const char16_t units[] = {u'c', u'd'};
  // A count of 0 appends nothing.
  AppendCharactersToString(s, units, 0);
  EXPECT_EQ(s, "ab");
  AppendCharactersToString(s, units, 2);
  EXPECT_EQ(s, "abcd");

  // enc starts at 99 so each call is seen to overwrite it.
  std::uint32_t enc = 99;
  // Bytes FF FE at the start select UTF-16 little-endian, and FE FF select big-endian. Valid UTF-8
  // without these is read as UTF-8, and bytes that are not valid UTF-8 fall back to Mac OS Roman.
  EXPECT_EQ(stringFromDataInUnknownFormat(QByteArray("\xFF\xFE"
                                                     "a\0b\0",
                                                     6),
                                          QString(), &enc),
            "ab");
  EXPECT_EQ(enc, kKXEncodingUTF16LittleEndian);
  EXPECT_EQ(stringFromDataInUnknownFormat(QByteArray("\xFE\xFF\0a\0b", 6), QString(), &enc), "ab");
  EXPECT_EQ(enc, kKXEncodingUTF16BigEndian);
  EXPECT_EQ(stringFromDataInUnknownFormat(QByteArray("caf\xC3\xA9"), QString(), &enc), QString::fromUtf8("café"));
  EXPECT_EQ(enc, kKXEncodingUTF8);
  EXPECT_EQ(stringFromDataInUnknownFormat(QByteArray("caf\x8e"), QString(), &enc), QString::fromUtf8("café"));
  EXPECT_EQ(enc, kKXEncodingMacOSRoman);
  EXPECT_EQ(stringFromDataInUnknownFormat(QByteArray("x"), QString(), &enc), "x");
}

TEST(KXStringOps, PercentEncoding) {
  // The second flag encodes periods and the third encodes control characters such as newline.
  // Letters, digits, '-', '~' and '_' always stay. Other characters become their UTF-8 bytes as
  // upper-case %XX, the slash included.
  EXPECT_EQ(encodeIncludingPeriods("a.b c", true, false), "a%2Eb%20c");
  EXPECT_EQ(encodeIncludingPeriods("a.b c", false, false), "a.b%20c");
  EXPECT_EQ(encodeIncludingPeriods("a\nb", false, false), "a\nb");
  EXPECT_EQ(encodeIncludingPeriods("a\nb", false, true), "a%0Ab");
  EXPECT_EQ(encodeIncludingPeriods("Az09-~_", true, true), "Az09-~_");
  EXPECT_EQ(encodeIncludingPeriods(QString::fromUtf8("é/😀"), false, false), "%C3%A9%2F%F0%9F%98%80");
  EXPECT_EQ(encodeIncludingPeriods("", true, true), "");

  EXPECT_EQ(decode("a%2Eb%20c"), "a.b c");
  EXPECT_EQ(decode("%C3%A9%2F%F0%9F%98%80"), QString::fromUtf8("é/😀"));
  // Characters that are not ASCII already pass through decode unchanged.
  EXPECT_EQ(decode(QString::fromUtf8("😀%20")), QString::fromUtf8("😀 "));
  // A bad escape, a cut-off sequence or invalid UTF-8 makes decode return a null string rather
  // than a partial one.
  EXPECT_TRUE(decode("%C3").isNull());     // cut-off UTF-8
  EXPECT_TRUE(decode("%FF%FE").isNull());  // not UTF-8
  EXPECT_TRUE(decode("%G1").isNull());
  EXPECT_TRUE(decode("abc%2").isNull());
  // Encoding with both flags and then decoding restores the text, a literal "%" included.
  for (const QString& s : {QString("plain"), QString::fromUtf8("ü .\n~"), QString("100%")})
    EXPECT_EQ(decode(encodeIncludingPeriods(s, true, true)), s);
}

TEST(KXStringOps, Entities) {
  // & < > and " become entities, \x01 becomes a space, and the tab and zero-width space are kept.
  EXPECT_EQ(createEscapedStringForHtml(QString::fromUtf8("a&b<c>\"d\"\x01\te\u200B")),
            QString::fromUtf8("a&amp;b&lt;c&gt;&quot;d&quot; \te\u200B"));
  QString t = "&quot;x&quot; &lt;&gt; &apos;&nbsp;&amp;lt; &unknown; & &toolongentityname; a&b";
  // One pass only, so "&amp;lt;" ends as "&lt;". An unknown entity is dropped, while a bare & or
  // an over-long entity name is left as it was.
  unescapeForHtml(t);
  EXPECT_EQ(t, "\"x\" <> ' &lt;  & &toolongentityname; a&b");
  EXPECT_EQ(createUnescapedStringForHtml("&amp;amp;"), "&amp;");
  EXPECT_EQ(createUnescapedStringForHtml("tail &"), "tail &");

  QString d = "abcdef";
  // Characters from the first index up to the second, exclusive, are removed: (1, 3) takes out
  // "bc". An end past the length is clamped, and a start past it or an empty range changes
  // nothing.
  deleteCharactersFrom(d, 1, 3);
  EXPECT_EQ(d, "adef");
  deleteCharactersFrom(d, 2, 100);
  EXPECT_EQ(d, "ad");
  deleteCharactersFrom(d, 5, 9);
  deleteCharactersFrom(d, 1, 0);
  EXPECT_EQ(d, "ad");
}

TEST(KXStringOps, ReplaceArraysDictionariesDefaults) {
  QString s = "aXa xa";
  // The count of replacements is returned, and inserted text is not searched again. An empty
  // target replaces nothing.
  EXPECT_EQ(replace(s, "a", "aa", false), 3);
  EXPECT_EQ(s, "aaXaa xaa");
  EXPECT_EQ(replace(s, "", "z", false), 0);
  int n = -1;
  // With true, matching ignores case, so "Cat" and "cat" both change and n is 2. When nothing
  // matches, the result is null and n is 0.
  EXPECT_EQ(stringByReplacing("Cat cat", "CAT", "dog", true, &n), "dog dog");
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(stringByReplacing("Cat", "x", "y", true, &n).isNull());
  EXPECT_EQ(n, 0);

  const QStringList sorted = {"apple", "Banana", "cherry"};
  qsizetype at = -1;
  // The lookup ignores case. On a miss, at receives the insertion point: "blue" sorts between
  // "Banana" and "cherry", so 2.
  EXPECT_TRUE(isStringInSortedArray(sorted, "BANANA", &at));
  EXPECT_EQ(at, 1);
  EXPECT_FALSE(isStringInSortedArray(sorted, "blue", &at));
  EXPECT_EQ(at, 2);
  EXPECT_EQ(indexOfString(sorted, "CHERRY"), 2);
  EXPECT_EQ(indexOfString(sorted, ""), kKXNotFound);
  EXPECT_TRUE(containsString(sorted, "Apple"));
  // The string "22" is converted to an integer.
  EXPECT_EQ(integerAtIndex(QVariantList{1, "22", 3}, 1), 22);

  const QVariantMap m = {{"t", true}, {"i", 7}, {"f", 1.5}, {"no", false}};
  // A missing key reads false from boolForKey but true from defaultYesBoolForKey, while a stored
  // false is still honoured.
  EXPECT_TRUE(boolForKey(m, "t"));
  EXPECT_FALSE(boolForKey(m, "missing"));
  EXPECT_EQ(integerForKey(m, "i"), 7);
  EXPECT_FLOAT_EQ(floatForKey(m, "f"), 1.5f);
  EXPECT_TRUE(defaultYesBoolForKey(m, "missing"));
  EXPECT_FALSE(defaultYesBoolForKey(m, "no"));

  zvtest::ScopedHome home;
  // Reset inside the scoped home so writes land in the temporary folder, and again at the end so
  // "zv.test.off" does not carry over.
  Defaults::resetForTesting();
  EXPECT_TRUE(defaultYesBoolForKey(Defaults::standard(), "zv.test.neverSet"));
  // The fallback true is not stored: a plain lookup still returns its own default, false.
  EXPECT_FALSE(Defaults::standard().boolValue("zv.test.neverSet", false));
  Defaults::standard().setValue("zv.test.off", false);
  EXPECT_FALSE(defaultYesBoolForKey(Defaults::standard(), "zv.test.off"));
  Defaults::resetForTesting();
}

TEST(KXStringOps, Base64) {
  EXPECT_EQ(NewDataFromBase64String("aGVsbG8="), QByteArray("hello"));
  // CR/LF are skipped and padding is optional. An empty string gives empty data, not nullopt. Text
  // after the padding is ignored, while a space or '*' inside the data gives nullopt.
  EXPECT_EQ(NewDataFromBase64String("aGVs\r\nbG8"), QByteArray("hello"));
  EXPECT_EQ(NewDataFromBase64String(""), QByteArray());
  EXPECT_EQ(NewDataFromBase64String("AAEC/w==ignored"), QByteArray("\x00\x01\x02\xFF", 4));
  EXPECT_FALSE(NewDataFromBase64String("aGV sbG8=").has_value());
  EXPECT_FALSE(NewDataFromBase64String("aGVs*").has_value());
  // All 256 byte values round-trip through Qt's own encoder.
  const QByteArray all = [] {
    QByteArray b;
    for (int i = 0; i < 256; ++i) b += char(i);
    return b;
  }();
  EXPECT_EQ(NewDataFromBase64String(QString::fromLatin1(all.toBase64())), all);
}

TEST(KXStringOps, PlatformFormatting) {
  // %@ takes a QString, %d and %ld take integers, and %% gives a literal percent sign.
  EXPECT_EQ(NewStringWithFormat("%@ has %d items", QStringLiteral("Folder"), 3), "Folder has 3 items");
  EXPECT_EQ(NewStringWithFormat("%ld%%", 50L), "50%");
}
