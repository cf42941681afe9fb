// Word and sentence bounds: the scanners over plain strings (objects written as U+0000), and
// sentences in documents.

#include "QNWordScan.h"

#include "QNEngineFixture.h"
#include "QNTestDocs.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

using qntest::kBodyStart;

// A fetch over a QString: U+0000 and U+0001 are objects, read as "a"; past the end a line feed.
char16_t StringFetch(uint32_t cp, void* context, bool* isObject) {
  // context is the QString that Start or End passes in.
  const QString& s = *static_cast<const QString*>(context);
  *isObject = false;
  // A cp at or past the end of the string reads as a line feed, so the scan is not given units
  // from outside the string.
  if (cp >= uint32_t(s.size())) return u'\n';
  const char16_t u = s.at(cp).unicode();
  // Both U+0000 and U+0001 count as objects. They read as a letter with isObject set, so the
  // scanner can keep an object apart from the letters around it.
  if (u == 0 || u == 1) {
    *isObject = true;
    return u'a';
  }
  return u;
}

// "^" in a text stands for an object placeholder.
QString Objects(const QString& s) {
  QString copy = s;
  // Lets the cases write objects as '^' rather than as embedded NULs.
  copy.replace(QLatin1Char('^'), QChar(0));
  return copy;
}

// cp is signed so that a case can start before the text (-1). The scan range is the whole string,
// [0, size).
uint32_t Start(const QString& s, int64_t cp) {
  QString copy = Objects(s);
  return StartOfWord(cp, 0, uint32_t(copy.size()), StringFetch, &copy);
}

uint32_t End(const QString& s, uint32_t cp, bool includeSpaces) {
  QString copy = Objects(s);
  return EndOfWord(cp, 0, uint32_t(copy.size()), StringFetch, includeSpaces, &copy);
}

struct StartCase {
  const char16_t* text;
  int64_t cp;
  uint32_t expected;
  const char* what;
};

TEST(WordScan, StartOfWord) {
  // Each case gives the cp the scan starts from and the start it should find. In the spaces after
  // a word, the start found is that word's start; a cp of -1 gives 0.
  const StartCase cases[] = {
      {u"see 1,234.56 now", 9, 4, "a number with a thousands comma and a decimal point"},
      {u"see 3.5 now", 6, 4, "a decimal point between digits"},
      {u"say don't go", 8, 4, "an apostrophe between letters"},
      {u"say don\u2019t go", 8, 4, "a typographic apostrophe"},
      {u"hello world", 8, 6, "inside a word"},
      {u"hello world", 6, 6, "at the word's start"},
      {u"hello   world", 7, 0, "in the spaces after a word"},
      {u"foo_bar baz", 5, 0, "the underscore joins"},
      {u"co\u00ADop x", 3, 0, "a soft hyphen between letters"},
      {u"wait... then", 6, 4, "a run of full stops"},
      {u"ab,.(cd", 4, 2, "a run of punctuation"},
      {u"ab\u0085?", 2, 2, "a line end of another class is not in the run"},
      {u"one\ntwo", 5, 4, "a line end stops the scan"},
      {u"one\ntwo", 3, 3, "on the line end itself"},
      {u"ab^cd", 4, 3, "an object ends the scan"},
      {u"ab^cd", 2, 2, "at the object itself"},
      {u"x \t\ty", 3, 2, "TABs form a run"},
      {u"end. ", 3, 3, "a full stop after a word is its own run"},
      {u"abc", -1, 0, "a cp before the text"},
  };
  // fromUtf16 reads each text up to its terminating NUL.
  for (const StartCase& c : cases) EXPECT_EQ(Start(QString::fromUtf16(c.text), c.cp), c.expected) << c.what;
}

struct EndCase {
  const char16_t* text;
  uint32_t cp;
  bool includeSpaces;
  uint32_t expected;
  const char* what;
};

TEST(WordScan, EndOfWord) {
  // With includeSpaces the end moves past the blanks after the word, up to the next word or the
  // limit. A line end is never taken. A cp at or past the limit comes back unchanged.
  const EndCase cases[] = {
      {u"word   next", 0, true, 7, "the spaces after the word up to the next word"},
      {u"word   next", 0, false, 4, "without the spaces"},
      {u"word   next", 2, false, 4, "from inside the word"},
      {u"1,234.56 x", 0, false, 8, "a number"},
      {u"1,234.56 x", 0, true, 9, "a number and its space"},
      {u"don't x", 0, false, 5, "an apostrophe between letters"},
      {u"a...b", 1, false, 4, "a punctuation run"},
      {u"ab^cd", 0, false, 2, "an object ends the word"},
      {u"ab^cd", 2, false, 3, "the object alone"},
      {u"ab\ncd", 0, true, 2, "a line end ends the word and is not taken"},
      {u"ab", 2, false, 2, "at the limit"},
      {u"ab", 5, false, 5, "beyond the limit"},
      {u"ab  ", 0, true, 4, "trailing spaces to the limit"},
  };
  for (const EndCase& c : cases)
    EXPECT_EQ(End(QString::fromUtf16(c.text), c.cp, c.includeSpaces), c.expected) << c.what;
}

class SentenceTest : public qntest::EngineTest {};

TEST_F(SentenceTest, SentenceBounds) {
  // Body: two sentences, the first ending in a full stop, a closing quote and a space.
  const QString body = QStringLiteral("He said \"Stop.\" Then he left. It cost 3.50 here! Why? Done\n");
  auto doc = qntest::BuildDoc(body);
  ASSERT_TRUE(doc);
  // Maps the first occurrence of needle to its document cp. Each needle is chosen to occur first
  // where the case means it.
  auto at = [&](const char* needle) { return kBodyStart + uint32_t(body.indexOf(QLatin1String(needle))); };
  struct Case {
    uint32_t cp;
    uint32_t start, limit;
    const char* what;
  };
  // Each case checks both bounds for one cp: the sentence's start and its limit, the limit being
  // where the next sentence begins.
  const Case cases[] = {
      {at("said"), kBodyStart, at("Then"), "the quote and the space belong to the first sentence"},
      {at("Then") + 2, at("Then"), at("It "), "a plain sentence"},
      {at("3.50") + 1, at("It "), at("Why"), "a full stop inside a number does not end it"},
      {at("Why") + 1, at("Why"), at("Done"), "a question mark"},
      {at("Done") + 1, at("Done"), at("Done") + 4, "the last sentence ends before the paragraph mark"},
      {at(" It"), at("Then"), at("It "), "the gap after a sentence belongs to it"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SentenceStart(doc.get(), c.cp), c.start) << c.what;
    EXPECT_EQ(SentenceLimit(doc.get(), c.cp), c.limit) << c.what;
  }
}

TEST_F(SentenceTest, LineBreaksAndTabsEndSentences) {
  // The body holds a TAB, a paragraph's line feed and a U+2028 line separator.
  const QString body = QStringLiteral("Name\tValue\nNext line\u2028more\n");
  auto doc = qntest::BuildDoc(body);
  ASSERT_TRUE(doc);
  const uint32_t value = kBodyStart + uint32_t(body.indexOf(QLatin1String("Value")));
  const uint32_t more = kBodyStart + uint32_t(body.indexOf(QLatin1String("more")));
  // The TAB ends the first sentence, and "Value" begins the next one.
  EXPECT_EQ(SentenceLimit(doc.get(), kBodyStart), value);
  EXPECT_EQ(SentenceStart(doc.get(), value + 2), value);
  // A line separator ends the sentence before it; the next starts after it.
  EXPECT_EQ(SentenceLimit(doc.get(), more - 3), more - 1);
  EXPECT_EQ(SentenceStart(doc.get(), more + 1), more);
}

TEST_F(SentenceTest, DocumentWordScanReadsObjectsAsLetters) {
  // The picture's knot is the single unit at kBodyStart + 2.
  auto doc = qntest::BuildDoc(QStringLiteral("ab{pic}cd\n"));
  ASSERT_TRUE(doc);
  bool object = false;
  // In a document the picture reads as 'a' with the object flag set; a real letter reads as itself
  // with the flag cleared.
  EXPECT_EQ(FetchWordChar(kBodyStart + 2, doc.get(), &object), u'a');
  EXPECT_TRUE(object);
  EXPECT_EQ(FetchWordChar(kBodyStart, doc.get(), &object), u'a');
  EXPECT_FALSE(object);
  // The picture is a word of its own.
  EXPECT_EQ(StartOfWord(kBodyStart + 4, 0, doc->cpMac, FetchDocWordChar, doc.get()), kBodyStart + 3);
  // From the picture, the end found is one past it: the object is a one-unit word.
  EXPECT_EQ(EndOfWord(kBodyStart + 2, 0, doc->cpMac, FetchDocWordChar, false, doc.get()), kBodyStart + 3);
}

}  // namespace
