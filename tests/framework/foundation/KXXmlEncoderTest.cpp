/*
 * Checks the XML writer against exact expected text and against the reader. Fixed output is built
 * from calls that open, close and self-close tags and add attributes, then compared after the
 * declaration line, with children indented one tab per level. Attributes added before a tag is
 * opened are written on that tag. Character filtering is checked on its own through the static
 * escape(). An insertion point lets later calls write earlier in the output, and a pass through
 * KXXmlDecoder shows that every written text and number reads back unchanged.
 */
#include "KXXmlEncoder.h"

#include "KXXmlDecoder.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// A default-built encoder's output begins with exactly this line (the first test checks it), so
// body() can cut it off by length.
const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

// Drops the first kDeclaration.size() characters and converts the rest to std::string, so a
// failing EXPECT_EQ prints both whole texts.
std::string body(const KXXmlEncoder& e) { return e.xml().mid(kDeclaration.size()).toStdString(); }

}  // namespace

TEST(KXXmlEncoder, LinesIndentationAndEscaping) {
  KXXmlEncoder fresh;
  // Before any tag the output is only the declaration, and isEmpty() holds until the first
  // openTag.
  EXPECT_EQ(fresh.xml(), kDeclaration);
  EXPECT_TRUE(fresh.isEmpty());

  KXXmlEncoder e;
  // Held until the next tag opens: it appears as ver="0" on <a>.
  e.addAttributeWithNumber(QStringLiteral("ver"), 0);
  e.openTag(QStringLiteral("a"));
  EXPECT_FALSE(e.isEmpty());
  e.addTagWithString(QStringLiteral("b"), QStringLiteral("x<y"));
  // A null value adds no attribute at all; the expected <c> carries only name.
  e.addAttributeWithString(QStringLiteral("empty"), QString());
  // Inside an attribute the double quotes become &quot; while the apostrophe is left as is.
  e.addAttributeWithString(QStringLiteral("name"), QStringLiteral("it's < 5 & \"ok\""));
  e.openAndCloseTag(QStringLiteral("c"));
  // Open and close with nothing between gives <d></d> on one line, not the self-closing form that
  // openAndCloseTag writes.
  e.openTag(QStringLiteral("d"));
  e.closeTag(QStringLiteral("d"));
  e.addTagWithNumber(QStringLiteral("n"), -12);
  e.addTagWithLongNumber(QStringLiteral("thumb"), 1234567890123LL);
  // The expected text holds a single <s/> for these two calls, so one of a null and an empty value
  // writes no tag.
  e.addTagWithString(QStringLiteral("s"), QString());
  e.addTagWithString(QStringLiteral("s"), QStringLiteral(""));
  // In element text & and < are escaped but the apostrophe is not.
  e.addTagWithString(QStringLiteral("t"), QStringLiteral("it's < 5 & ok"));
  e.closeTag(QStringLiteral("a"));
  EXPECT_EQ(body(e),
            "<a ver=\"0\">\n"
            "\t<b>x&lt;y</b>\n"
            "\t<c name=\"it's &lt; 5 &amp; &quot;ok&quot;\"/>\n"
            "\t<d></d>\n"
            "\t<n>-12</n>\n"
            "\t<thumb>1234567890123</thumb>\n"
            "\t<s/>\n"
            "\t<t>it's &lt; 5 &amp; ok</t>\n"
            "</a>\n");
  // Each closeTag undid one openTag, so the depth is back to zero.
  EXPECT_EQ(e.level(), 0u);
}

// Only what XML 1.0 can't carry becomes a space; format characters are the user's text.
TEST(KXXmlEncoder, OnlyWhatXmlCannotHoldBecomesASpace) {
  // Each case gives the input and the exact escape() result, with one space per removed UTF-16
  // unit.
  const struct {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"a\fb", u"a b"},                                         // form feed
      {u"t\tl\nr\r", u"t\tl\nr\r"},                              // kept
      {u"\u0001\u007F\u0085", u"   "},                           // C0, DEL, C1
      {u"a\uFFFEb\uFFFF", u"a b "},                              // the two non-characters
      {std::u16string(u"x") + char16_t(0xD83D) + u"y", u"x y"},  // a high surrogate alone
      {char16_t(0xDE00) + std::u16string(u"z"), u" z"},          // a low surrogate alone
      {u"\U0001F600 ok", u"\U0001F600 ok"},                      // a pair is one character
      {u"caf\u00E9 \u00A0", u"caf\u00E9 \u00A0"},
      // Joiners, a soft hyphen, direction marks, a byte-order mark and a flag's tag characters.
      {u"\U0001F468\u200D\U0001F469 \u062E\u0627\u0646\u0647\u200C\u0647\u0627",
       u"\U0001F468\u200D\U0001F469 \u062E\u0627\u0646\u0647\u200C\u0647\u0627"},
      {u"co\u00ADop \u200Fx\u200E \uFEFF", u"co\u00ADop \u200Fx\u200E \uFEFF"},
      {u"\U0001F3F4\U000E0067\U000E0062\U000E007F", u"\U0001F3F4\U000E0067\U000E0062\U000E007F"},
  };
  for (const auto& c : cases) {
    // The length comes from the std::u16string, so lone surrogates and other odd units in the case
    // reach escape() as written.
    const QString in = QString::fromUtf16(c.in.data(), qsizetype(c.in.size()));
    EXPECT_EQ(KXXmlEncoder::escape(in).toStdU16String(), c.out);
  }
}

// saveInsertionPoint marks the spot just after <root>; writes between beginInsertion and
// endInsertion go there, so <early> comes out before <later> at the same indentation.
TEST(KXXmlEncoder, EmptyContainerAndInsertionPoints) {
  KXXmlEncoder e;
  e.openTag(QStringLiteral("root"));
  e.saveInsertionPoint();
  e.openTag(QStringLiteral("later"));
  e.closeTag(QStringLiteral("later"));
  e.beginInsertion();
  e.addTagWithNumber(QStringLiteral("early"), 1);
  e.endInsertion();
  e.closeTag(QStringLiteral("root"));
  EXPECT_EQ(body(e), "<root>\n\t<early>1</early>\n\t<later></later>\n</root>\n");

  // The SVG encoder starts with no declaration and puts its namespace attribute first on the root
  // tag, ahead of the width given by the caller.
  auto svg = KXXmlEncoder::createForSvg();
  EXPECT_TRUE(svg->xml().isEmpty());
  svg->addAttributeWithNumber(QStringLiteral("width"), 10);
  svg->openTag(QStringLiteral("svg"));
  svg->openAndCloseTag(QStringLiteral("g"));
  svg->closeTag(QStringLiteral("svg"));
  EXPECT_EQ(svg->xml().toStdString(), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\">\n\t<g/>\n</svg>\n");
}

TEST(KXXmlEncoder, RoundTripsHostileText) {
  // Texts that look like markup, entities, CDATA ends, comments and processing instructions, plus
  // edge whitespace, CR LF pairs and multi-unit characters, must all come back unchanged.
  const QStringList texts = {
      QStringLiteral("plain"),
      QStringLiteral("  leading and trailing  "),
      QStringLiteral("<tag attr=\"v\">&amp; &lt; &#65; &#x41; &nbsp; &copy;</tag>"),
      QStringLiteral("]]> <![CDATA[ x ]]>"),
      QStringLiteral("quotes \" and ' and \"\""),
      QStringLiteral("&&&&;;;;&#;&#x;"),
      QStringLiteral("<!-- not a comment -->"),
      QStringLiteral("line\nbreaks\r\nand\ttabs"),
      QString::fromUtf16(u"\u00A0nbsp first"),
      QString::fromUtf16(u"caf\u00E9 \u4E2D\u6587 \U0001F600 \u2028 sep"),
      QStringLiteral("?> <?xml version='1.0'?>"),
      QStringLiteral("&amp;lt;"),
      QStringLiteral("ends with &"),
      QStringLiteral("&averyveryverylongentityname;"),
      QString::fromUtf16(
          u"\U0001F468\u200D\U0001F469\u200D\U0001F467 family \u062E\u0627\u0646\u0647\u200C\u0647\u0627"),
      // QString::fromUtf16 would take a first U+FEFF for a byte-order mark: it is put in whole.
      QChar(0xFEFF) + QString::fromUtf16(u"co\u00ADop \u200Fx\u200E \U0001F3F4\U000E0067\U000E0062\U000E007F"),
      QString(2, QChar(0xFEFF)),
  };
  KXXmlEncoder e;
  e.openTag(QStringLiteral("root"));
  for (const QString& t : texts) {
    e.addAttributeWithString(QStringLiteral("a"), t);
    // An extra trailing apostrophe and a hyphenated attribute name vary the quoting of each text.
    e.addAttributeWithString(QStringLiteral("b-2"), t + QStringLiteral("'"));
    e.addTagWithString(QStringLiteral("item"), t);
  }
  e.openTag(QStringLiteral("empty"));
  e.closeTag(QStringLiteral("empty"));
  // The extreme values of both integer widths check that numbers keep their sign and every digit.
  e.addTagWithNumber(QStringLiteral("n"), std::numeric_limits<qint32>::min());
  e.addTagWithLongNumber(QStringLiteral("l"), std::numeric_limits<qint64>::max());
  e.closeTag(QStringLiteral("root"));

  // The decoder reads the UTF-8 bytes, so any character the writer altered would show up as a
  // mismatch.
  auto d = KXXmlDecoder::createWithData(e.xml().toUtf8());
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->getNextTag());
  EXPECT_EQ(d->xmlTag(), QStringLiteral("root"));
  EXPECT_EQ(d->level(), 1);
  for (const QString& t : texts) {
    ASSERT_TRUE(d->getNextTag()) << d->error().toStdString();
    EXPECT_EQ(d->xmlTag(), QStringLiteral("item"));
    // Each item is reported whole, its value and both attributes at once.
    EXPECT_TRUE(d->endTag());
    EXPECT_EQ(d->value().toStdU16String(), t.toStdU16String());
    EXPECT_EQ(d->stringAttributeForTag("a").toStdU16String(), t.toStdU16String());
    EXPECT_EQ(d->stringAttributeForTag("b-2").toStdU16String(), QString(t + QStringLiteral("'")).toStdU16String());
  }
  ASSERT_TRUE(d->getNextTag());
  EXPECT_EQ(d->xmlTag(), QStringLiteral("empty"));
  EXPECT_TRUE(d->endTag());
  // The open-close pair with nothing between reads back as a tag without a value.
  EXPECT_FALSE(d->hasValue());
  ASSERT_TRUE(d->getNextTag());
  EXPECT_EQ(d->integerValue(), std::numeric_limits<qint32>::min());
  ASSERT_TRUE(d->getNextTag());
  EXPECT_EQ(d->longValue(), std::numeric_limits<qint64>::max());
  // The last tag read is the closing of root at level zero, after which the reader stops with a
  // null error.
  ASSERT_TRUE(d->getNextTag());
  EXPECT_EQ(d->level(), 0);
  EXPECT_FALSE(d->getNextTag());
  EXPECT_TRUE(d->error().isNull());
}
