#include "KXXmlDecoder.h"

#include "TestEnv.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <QFile>

#include <functional>

#include <sys/stat.h>

namespace {

// One line per step: name, level, s (start) and/or e (end), key, value (or <nil>) and attributes.
QString trace(const QString& xml, std::shared_ptr<KXXmlKeyTable> table = nullptr, bool strict = false,
              bool mixed = false) {
  auto d = KXXmlDecoder::createWithString(xml);
  if (!d) return QStringLiteral("refused");
  if (table) d->setKeyDecoder(table);
  d->setStrict(strict);
  d->setMixedContent(mixed);
  QStringList lines;
  while (d->getNextTag()) {
    QString line = (d->isMixedText() ? QStringLiteral("TEXT") : d->xmlTag()) + QLatin1Char(' ') +
                   QString::number(d->level()) + QLatin1Char(' ') + (d->startTag() ? QStringLiteral("s") : QString()) +
                   (d->endTag() ? QStringLiteral("e") : QString());
    if (d->key()) line += QStringLiteral(" k") + QString::number(d->key());
    line += d->hasValue() ? QStringLiteral(" [") + d->value() + QLatin1Char(']') : QStringLiteral(" <nil>");
    for (const auto& [n, v] : d->attributes()) line += QLatin1Char(' ') + n + QStringLiteral("=") + v;
    lines << line;
    if (lines.size() > 100) break;
  }
  if (!d->error().isNull()) lines << QStringLiteral("ERROR ") + d->error() + (d->endedEarly() ? " (early)" : "");
  return lines.join(QLatin1Char('|'));
}

QString valueOf(const QString& body) {
  auto d = KXXmlDecoder::createWithString(QStringLiteral("<?xml?>") + body + QStringLiteral("\n"));
  if (!d || !d->getNextTag()) return QStringLiteral("FAILED");
  return d->hasValue() ? d->value() : QStringLiteral("<nil>");
}

}  // namespace

TEST(KXXmlDecoder, StepsLevelsAndValues) {
  const struct {
    const char* xml;
    const char* expected;
  } cases[] = {
      {"<?xml version='1.0'?><a x='1'><b>t</b><c/></a>", "a 1 s <nil> x=1|b 1 se [t]|c 1 se <nil>|a 0 e <nil>"},
      {"<?xml?><a>\n\t<b/></a>", "a 1 s [\n\t]|b 1 se <nil>|a 0 e <nil>"},
      {"<?xml?><a>x<![CDATA[<y>]]>z</a>", "a 0 se [x<y>z]"},
      {"<?xml?><a><![CDATA[]]></a>", "a 0 se []"},
      {"<?xml?><a></a>", "a 0 se <nil>"},
      {"<?xml?><a>t</b>", "a 0 se [t]"},  // end tag matched by number: both names unknown
      {"<?xml?><a y=\"<>\" z='\"'  w=\"&amp;&lt;\"/>", "a 0 se <nil> y=<> z=\" w=&<"},
      {"<?xml?><a x='1' x='2'/>", "a 0 se <nil> x=2"},
      {"<?xml?><r><a x=''/></r>", "r 1 s <nil>|a 1 se <nil> x=|r 0 e <nil>"},
      {"<?xml?><a x='1'y='2'></a>", "a 0 se <nil> x=1 y=2"},
      {"<!-- c --> \n<!DOCTYPE x [<!ENTITY y 'z'>]><?xml?><a/>", "a 0 se <nil>"},
      {"<?xml?><!-- c --><a><!-- inner --><b/></a>", "a 1 s <nil>|b 1 se <nil>|a 0 e <nil>"},
      {"<?xml?><a>  <b>1</b>  <c>2</c>  </a>\n", "a 1 s [  ]|b 1 se [1]|c 1 se [2]|a 0 e <nil>"},
      {"<?xml?><ns:a-b.c_d>v</ns:a-b.c_d>", "ns:a-b.c_d 0 se [v]"},
      {"<?xml?><caf\xc3\xa9>\xe2\x82\xac</caf\xc3\xa9>", "caf\xc3\xa9 0 se [\xe2\x82\xac]"},
      {"<?xml?><a>&#0;x</a>", "a 0 se [\xef\xbf\xbdx]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trace(QString::fromUtf8(c.xml)).toStdString(), std::string(c.expected)) << c.xml;
}

// Strict mode matches end tags by name and refuses a text that stops inside an element, naming
// the line; well-formed texts step exactly as in the default mode.
TEST(KXXmlDecoder, StrictModeRefusesMismatchedAndMissingEndTags) {
  auto table = std::make_shared<KXXmlKeyTable>();
  table->add(1, QStringLiteral("a"));
  table->add(2, QStringLiteral("b"));
  const struct {
    const char* xml;
    const char* steps;
  } cases[] = {
      {"<?xml?><a>t</b>", "a 1 s k1 [t]|ERROR the end tag </b> on line 1 doesn't close <a>"},
      {"<?xml?>\n<r>\n<a>\n<c>t</c>\n</r>",
       "r 1 s [\n]|a 2 s k1 [\n]|c 2 se [t]|ERROR the end tag </r> on line 5 doesn't close <a>"},
      {"<?xml?><r><x>t</y></r>", "r 1 s <nil>|x 2 s [t]|ERROR the end tag </y> on line 1 doesn't close <x>"},
      {"<?xml?><r/></r>", "r 0 se <nil>|ERROR the text goes on after the end of the document on line 1"},
      {"<?xml?><r></r>\n<r/>", "r 0 se <nil>|ERROR the text goes on after the end of the document on line 2"},
      // One character after the root, the text's very last, counts as much as more would.
      {"<?xml?><r></r>#", "r 0 se <nil>|ERROR the text goes on after the end of the document on line 1"},
      {"<?xml?><r/>\n\xc3\xa9", "r 0 se <nil>|ERROR the text goes on after the end of the document on line 2"},
      {"<?xml?><r></r> ", "r 0 se <nil>"},
      {"<?xml?></r>", "ERROR the end tag </r> on line 1 closes no element"},
      {"<?xml?><r>\n<a>t</a>\n", "r 1 s [\n]|a 1 se k1 [t]|ERROR the text ends on line 3 before <r> is closed (early)"},
      {"<?xml?><r><a>t", "r 1 s <nil>|ERROR the text ends on line 1 before <a> is closed (early)"},
      {"<?xml?><r><a>t</a", "r 1 s <nil>|a 2 s k1 [t]|ERROR the text ends on line 1 before <a> is closed (early)"},
      {"<?xml?><r><a>t</ab", "r 1 s <nil>|a 2 s k1 [t]|ERROR the text ends on line 1 before <a> is closed (early)"},
      {"<?xml?><r><a x=\"1", "r 1 s <nil>|ERROR the text ends on line 1 before <r> is closed (early)"},
      {"<?xml?><r></r", "r 1 s <nil>|ERROR the text ends on line 1 before <r> is closed (early)"},
      {"<?xml?><r><a", "r 1 s <nil>|ERROR the text ends on line 1 before <r> is closed (early)"},
      // Text that can't be read says what stands where, and inside which element.
      {"<?xml?><r>\n<a x='1' ?></a></r>",
       "r 1 s [\n]|ERROR this is not a valid XML file (offset 0x14): the tag on line 2 is not well formed (inside "
       "<r>)"},
      {"<?xml?><r><a>t</a>\n junk <b/></r>",
       "r 1 s <nil>|a 1 se k1 [t]|ERROR this is not a valid XML file (offset 0x14): text stands between the elements "
       "on "
       "line 2 (inside <r>)"},
      // Well-formed: the same steps as without strict mode.
      {"<?xml?><r><a>t</a><b x=\"1\"/><c></c></r>",
       "r 1 s <nil>|a 1 se k1 [t]|b 1 se k2 <nil> x=1|c 1 se <nil>|r 0 e <nil>"},
      {"<?xml?><r>\n</r>\n", "r 0 se [\n]"},
  };
  for (const auto& c : cases) {
    const QString xml = QString::fromUtf8(c.xml);
    EXPECT_EQ(trace(xml, table, true).toStdString(), c.steps) << c.xml;
    if (!QString::fromUtf8(c.steps).contains("ERROR")) {
      EXPECT_EQ(trace(xml, table, true), trace(xml, table)) << c.xml;
    }
  }
  // Comments may follow the root (the default mode, which is not told where a document ends,
  // refuses the text after them).
  EXPECT_EQ(trace("<?xml?><r></r>\n<!-- c -->\n\n", table, true), "r 0 se <nil>");
}

// With mixed content on, text between an element's children is a step of its own (neither start
// nor end, its level that of the children), in strict mode too; everything else steps as without
// it, and what is not XML is still refused.
TEST(KXXmlDecoder, MixedContentHandsOutTheTextBetweenChildren) {
  const struct {
    const char* xml;
    const char* steps;
  } cases[] = {
      {"<?xml?><r><z a=\"1\"><y/>junk</z></r>",
       "r 1 s <nil>|z 2 s <nil> a=1|y 2 se <nil>|TEXT 2  k55555 [junk]|z 1 e <nil>|r 0 e <nil>"},
      {"<?xml?><r><a>t</a> and &amp; <b/></r>",
       "r 1 s <nil>|a 1 se [t]|TEXT 1  k55555 [and & ]|b 1 se <nil>|r 0 e <nil>"},
      {"<?xml?><r><a>t</a>\n  <b/></r>", "r 1 s <nil>|a 1 se [t]|b 1 se <nil>|r 0 e <nil>"},
      {"<?xml?><r><a>t</a>x<!-- c -->y</r>", "r 1 s <nil>|a 1 se [t]|TEXT 1  k55555 [xy]|r 0 e <nil>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trace(QString::fromUtf8(c.xml), nullptr, true, true).toStdString(), c.steps) << c.xml;
  // What is not XML is refused just as without it.
  for (const char* xml :
       {"<?xml?><r><a>t</b>x</r>", "<?xml?><r><a x='1></a>x</r>", "<?xml?><r><a/>x", "<?xml?><r><1a/>x</r>"}) {
    const QString mixed = trace(QString::fromUtf8(xml), nullptr, true, true);
    EXPECT_TRUE(mixed.contains(QStringLiteral("ERROR"))) << xml;
    EXPECT_EQ(mixed, trace(QString::fromUtf8(xml), nullptr, true)) << xml;
  }
  // Without it the text between children is refused.
  EXPECT_TRUE(trace(QStringLiteral("<?xml?><r><z a=\"1\"><y/>junk</z></r>"), nullptr, true).contains("ERROR"));
  // An element read whole as one value leaves the mode on for what follows.
  auto d = KXXmlDecoder::createWithString(QStringLiteral("<?xml?><r><p>a<i>b</i>c</p><q/>d</r>"));
  d->setStrict(true);
  d->setMixedContent(true);
  ASSERT_TRUE(d->getNextTag());
  ASSERT_TRUE(d->getNextTag());
  d->coalesceMixedContent();
  EXPECT_EQ(d->value(), QStringLiteral("a b c"));
  ASSERT_TRUE(d->getNextTag());
  EXPECT_EQ(d->xmlTag(), QStringLiteral("q"));
  ASSERT_TRUE(d->getNextTag());
  EXPECT_TRUE(d->isMixedText());
  EXPECT_EQ(d->value(), QStringLiteral("d"));
  ASSERT_TRUE(d->getNextTag());
  EXPECT_EQ(d->xmlTag(), QStringLiteral("r"));
  EXPECT_TRUE(d->endTag());
}

// With mixed content on, comments and processing instructions are stepped over wherever they
// stand, CDATA is text wherever it stands, and an element's value is the whole of its text; text
// outside the root is refused, and a refusal names the line and the element. Without the mode
// the same texts step as they always have.
TEST(KXXmlDecoder, MixedContentTakesEveryPieceOfTextAndNothingElse) {
  auto table = std::make_shared<KXXmlKeyTable>();
  table->add(1, QStringLiteral("size"));
  const struct {
    const char* xml;
    const char* mixed;
    const char* plain;
  } cases[] = {
      {"<?xml?><r><size>8<!-- eighty -->0</size></r>", "r 1 s <nil>|size 1 se k1 [80]|r 0 e <nil>",
       "r 1 s <nil>|size 2 s k1 [8]|ERROR this is not a valid XML file (offset 0x20): text stands between the "
       "elements on line 1 (inside <size>)"},
      {"<?xml?><r><ver><!-- v -->3</ver></r>", "r 1 s <nil>|ver 1 se [3]|r 0 e <nil>",
       "r 1 s <nil>|ver 2 s <nil>|ERROR this is not a valid XML file (offset 0x19): text stands between the "
       "elements on line 1 (inside <ver>)"},
      {"<?xml?><r><v>1<?pi x?>2<![CDATA[3]]><!--c-->4</v></r>", "r 1 s <nil>|v 1 se [1234]|r 0 e <nil>",
       "r 1 s <nil>|v 2 s [1]|ERROR this is not a valid XML file (offset 0xf): the tag on line 1 is not well "
       "formed (inside <v>)"},
      {"<?xml?>\n<r>\n<a/>\n<![CDATA[ if a < b ]]>\n<b/>\n</r>\n",
       "r 1 s [\n]|a 1 se <nil>|TEXT 1  k55555 [ if a < b \n]|b 1 se <nil>|r 0 e <nil>",
       "r 1 s [\n]|a 1 se <nil>|ERROR the text ends on line 7 before <r> is closed (early)"},
      {"<?xml?>\n<?xml-stylesheet href='s'?>\n<r><?pi?><a/>\n<?pi a='<'?>\n</r>",
       "r 1 s <nil>|a 1 se <nil>|r 0 e <nil>",
       "ERROR this is not a valid XML file (offset 0x9): the tag on line 2 is not well formed"},
      {"<?xml?><r><a/>&#x1F600;&amp;<b/></r>",
       "r 1 s <nil>|a 1 se <nil>|TEXT 1  k55555 [\xf0\x9f\x98\x80&]|b 1 "
       "se <nil>|r 0 e <nil>",
       "r 1 s <nil>|a 1 se <nil>|b 1 se <nil>|r 0 e <nil>"},
      {"<?xml?>\n<!-- c -->\nstray\n<r/>",
       "ERROR this is not a valid XML file (offset 0x13): text stands before "
       "the root element on line 3",
       "ERROR this is not a valid XML file (offset 0x13): text stands before the root "
       "element on line 3"},
      {"<?xml?><r><a>x<!-- never closed</a></r>",
       "r 1 s <nil>|ERROR the text ends on line 1 before <a> is closed (early)",
       "r 1 s <nil>|a 2 s [x]|ERROR this is not a valid XML file (offset 0xe): text stands between the elements on "
       "line 1 (inside <a>)"},
  };
  for (const auto& c : cases) {
    const QString xml = QString::fromUtf8(c.xml);
    EXPECT_EQ(trace(xml, table, true, true).toStdString(), c.mixed) << c.xml;
    EXPECT_EQ(trace(xml, table, true, false).toStdString(), c.plain) << c.xml;
  }
  // A step of text tells the line its text starts on.
  auto d = KXXmlDecoder::createWithString(QStringLiteral("<?xml?>\n<r>\n<a/>\n<!-- c\n -->\n x\n</r>\n"));
  d->setStrict(true);
  d->setMixedContent(true);
  ASSERT_TRUE(d->getNextTag() && d->getNextTag() && d->getNextTag());
  EXPECT_TRUE(d->isMixedText());
  EXPECT_EQ(d->tagLine(), 6);
}

namespace {

// Reads the first element still open after its start tag with coalesceMixedContent, as a reader
// of mixed text does; its value, or the error that ended the read.
QString coalesced(const QString& xml) {
  auto d = KXXmlDecoder::createWithString(xml);
  if (!d) return QStringLiteral("refused");
  while (d->getNextTag()) {
    if (d->startTag() && !d->endTag()) {
      d->coalesceMixedContent();
      return d->error().isNull() ? d->value() : QStringLiteral("ERROR ") + d->error();
    }
  }
  return QStringLiteral("ERROR ") + d->error();
}

// Whether the reads below end at all, checked in a child process first: a read that steps on the
// same text for ever fails the test there instead of hanging it.
bool readsEnd(const std::function<void()>& read) {
  return zvtest::runInBoundedChild(
             [&] {
               read();
               return 0;
             },
             qint64(1) << 30, 60000) == 0;
}

}  // namespace

// A CDATA section with mixed content on, or while an element is coalesced, is text wherever its
// opener stands, to the very end of the text: one never closed ends the read with the CDATA
// error, one closed at the end is read, and no read steps on the same text for ever.
TEST(KXXmlDecoder, CdataAtTheEndOfMixedContentEndsTheRead) {
  const struct {
    const char* xml;
    const char* mixed;      // strict, with mixed content
    const char* coalesced;  // the first open element coalesced, default mode
  } cases[] = {
      {"<?xml?><doc><p k=\"v\">amp\xef\xbb\xbf"
       "a<![CDATA[",
       "doc 1 s <nil>|ERROR malformed CDATA at offset 0x1a", "ERROR malformed CDATA at offset 0x1a"},
      {"<?xml?><structure><ver>1</ver>amp a<![CDATA[",
       "structure 1 s <nil>|ver 1 se [1]|ERROR malformed CDATA at offset 0x23", "ERROR malformed CDATA at offset 0x23"},
      {"<?xml?><r><a/><![CDATA[", "r 1 s <nil>|a 1 se <nil>|ERROR malformed CDATA at offset 0xe",
       "ERROR malformed CDATA at offset 0xe"},
      {"<?xml?><r><a/><![CDATA[x]]", "r 1 s <nil>|a 1 se <nil>|ERROR malformed CDATA at offset 0xe",
       "ERROR malformed CDATA at offset 0xe"},
      {"<?xml?><r><a/><![CDATA[]]>",
       "r 1 s <nil>|a 1 se <nil>|ERROR the text ends on line 1 before <r> is closed (early)",
       "ERROR this is not a valid XML file (offset 0x1a)"},
      {"<?xml?><r><a/>t<![CDATA[x]]></r>", "r 1 s <nil>|a 1 se <nil>|TEXT 1  k55555 [tx]|r 0 e <nil>", "tx"},
  };
  for (const auto& c : cases) {
    const QString xml = QString::fromUtf8(c.xml);
    SCOPED_TRACE(c.xml);
    ASSERT_TRUE(readsEnd([&] {
      (void)trace(xml, nullptr, true, true);
      (void)coalesced(xml);
    }));
    EXPECT_EQ(trace(xml, nullptr, true, true).toStdString(), c.mixed);
    EXPECT_EQ(coalesced(xml).toStdString(), c.coalesced);
  }
}

TEST(KXXmlDecoder, Errors) {
  const struct {
    const char* xml;
    const char* expected;
  } cases[] = {
      {"<?xml?><a>x</a>\n\n", "a 0 se [x]|ERROR this is not a valid XML file (offset 0x11)"},
      {"<?xml?><a/><!-- c -->", "a 0 se <nil>|ERROR this is not a valid XML file (offset 0x15)"},
      // Unknown names all have key 0, so "</a>" closes "r" here.
      {"<?xml?><r></a> text <b></r>", "r 0 se <nil>|ERROR this is not a valid XML file (offset 0xf)"},
      {"<?xml?><r><a><!-- c -->text</a></r>",
       "r 1 s <nil>|a 2 s <nil>|ERROR this is not a valid XML file (offset 0x17)"},
      {"<?xml?><r><a x='1></a></r>", "r 1 s <nil>|ERROR this is not a valid XML file (offset 0x1a)"},
      {"<?xml?><r><a x = '1'></a></r>", "r 1 s <nil>|ERROR this is not a valid XML file (offset 0xe)"},
      {"<?xml?><r><a x='1' ?></a></r>", "r 1 s <nil>|ERROR this is not a valid XML file (offset 0x13)"},
      {"<?xml?><r><a><![CDATA[abc</a></r>", "r 1 s <nil>|ERROR malformed CDATA at offset 0xd"},
      {"<?xml?><r><1a/></r>", "r 1 s <nil>|ERROR this is not a valid XML file (offset 0xb)"},
      {"<?xml<a/>", "ERROR this is not a valid XML file (offset 0x0)"},
      {"<?xml?><a", "ERROR this is not a valid XML file (offset 0x7)"},
      {"<?xml?><a x='1'", "ERROR this is not a valid XML file (offset 0xb)"},
      {"<?xml?><a>text", "ERROR this is not a valid XML file (offset 0xd)"},
      {"<?xml?><a/ ></a>", "ERROR this is not a valid XML file (offset 0x9)"},
      // The end tag is recognised without checking for its ">".
      {"<?xml?><a></a >\n", "a 0 se <nil>|ERROR this is not a valid XML file (offset 0xe)"},
      // A non-ASCII character before the fault counts one unit, one outside the BMP two.
      {"<?xml?><a>\xc3\xa9\xf0\x9f\x98\x80</a>\n\n",
       "a 0 se [\xc3\xa9\xf0\x9f\x98\x80]|ERROR this is not a valid XML file (offset 0x13)"},
      // The end of the text between elements is a clean end.
      {"<?xml?><r><b/>", "r 1 s <nil>|b 1 se <nil>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trace(QString::fromUtf8(c.xml)).toStdString(), std::string(c.expected)) << c.xml;
}

TEST(KXXmlDecoder, RefusedTexts) {
  for (const char* xml : {"", "   ", "hello <?xml?><a/>", "<a/>", "<!-- open", "\xef\xbb\xbfx"})
    EXPECT_EQ(KXXmlDecoder::createWithString(QString::fromUtf8(xml)), nullptr) << xml;
  EXPECT_TRUE(KXXmlDecoder::createWithString(QStringLiteral("  <!-- c --><?xml?><a/>")));
  // Bytes must be valid UTF-8: overlong forms, encoded surrogates and truncated sequences are refused.
  for (const char* bytes : {"<?xml?><a>\xc0\xaf</a>", "<?xml?><a>\xed\xa0\x80</a>", "<?xml?><a>\xe2\x82</a>",
                            "<?xml?><a>\xf5\x80\x80\x80</a>", "<?xml?><a>\xff</a>"})
    EXPECT_EQ(KXXmlDecoder::createWithData(QByteArray(bytes)), nullptr) << bytes;
  auto bom = KXXmlDecoder::createWithData(QByteArray("\xef\xbb\xbf<?xml?><a>v</a>"));
  ASSERT_TRUE(bom);
  ASSERT_TRUE(bom->getNextTag());
  EXPECT_EQ(bom->value(), QStringLiteral("v"));
}

TEST(KXXmlDecoder, EndOfTextAndDoneState) {
  auto d = KXXmlDecoder::createWithString(QStringLiteral("<?xml?><a><b/></a>\n"));
  EXPECT_TRUE(d->isDone());  // nothing read yet
  EXPECT_TRUE(d->getNextTag());
  EXPECT_FALSE(d->isDone());
  EXPECT_TRUE(d->getNextTag());
  EXPECT_TRUE(d->getNextTag());
  EXPECT_FALSE(d->getNextTag());
  EXPECT_TRUE(d->error().isNull());
  EXPECT_TRUE(d->isDone());
  EXPECT_FALSE(d->getNextTag());
  // After a failure the error stays and reading does not go on.
  auto bad = KXXmlDecoder::createWithString(QStringLiteral("<?xml?><a>x</a>junk<b/>"));
  EXPECT_TRUE(bad->getNextTag());
  EXPECT_FALSE(bad->getNextTag());
  const QString error = bad->error();
  EXPECT_FALSE(error.isNull());
  EXPECT_TRUE(bad->xmlTag().isNull());
  EXPECT_FALSE(bad->getNextTag());
  EXPECT_EQ(bad->error(), error);
  EXPECT_TRUE(bad->isDone());
}

// Each reference and entity is decoded once, from the text as written; a numeric reference is
// digits and its ";", without which it stays text.
TEST(KXXmlDecoder, Entities) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"1 &lt; 2 &#x41; &#66; C", "1 < 2 A B C"},
      {"&quot;&apos;&gt;&amp;&nbsp;", "\"'>& "},
      {"a&copy;b", "ab"},
      {"&unterminated", "&unterminated"},
      {"x & y", "x & y"},
      {"&averyveryverylongname;", "&averyveryverylongname;"},
      {"no entities", "no entities"},
      {"&", "&"},
      {"a&b;c", "ac"},
      // What a reference or an entity stands for is text, never read again.
      {"&amp;lt;", "&lt;"},
      {"&#38;lt;", "&lt;"},
      {"&#x26;#65;", "&#65;"},
      {"&#38;#x41;", "&#x41;"},
      {"&#x26;amp;", "&amp;"},
      {"&amp;#65;", "&#65;"},
      {"&#38;&#38;", "&&"},
      // Without its ";" a reference is text: a space does not end it, nor does the end of the text.
      {"a&#65 b", "a&#65 b"},
      {"1 &#x41 2", "1 &#x41 2"},
      {"&#x1f600 x", "&#x1f600 x"},
      {"&#x", "&#x"},
      {"tail &#12", "tail &#12"},
      {"&#65&#66;", "&#65B"},
      {"AT&T&amp;", "AT&T&"},
      {"&#x4A;&#x4a;", "JJ"},
      // Digits of another base, or none, make no reference.
      {"&#X41;|&#4A;|&#xG;|&#;|&#x;", "||||"},
      {"&#x263A;", "\xe2\x98\xba"},
      {"&#x10041;", "\xf0\x90\x81\x81"},  // beyond the BMP: a surrogate pair
      {"&#x1F600;|&#128512;", "\xf0\x9f\x98\x80|\xf0\x9f\x98\x80"},
      {"&#x10FFFF;&#1114111;", "\xf4\x8f\xbf\xbf\xf4\x8f\xbf\xbf"},
      // Past the last character no number wraps round to one: each is a bad reference.
      {"&#x110000;|&#1114112;|&#xFFFFFFFF00041;|&#99999999999999999999965;",
       "\xef\xbf\xbd|\xef\xbf\xbd|\xef\xbf\xbd|\xef\xbf\xbd"},
      {"&#x0;&#00;", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"&#xDFFF;&#55296;", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"&#0;", "\xef\xbf\xbd"},        // never a NUL
      {"&#xD800;x", "\xef\xbf\xbdx"},  // never an unpaired surrogate
      {"&#xDC00;&#xD83D;", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"&#xD83D;&#xDE00;", "\xf0\x9f\x98\x80"},  // a pair of references is one character
      {"&#55357;&#x26;#56832;", "\xef\xbf\xbd&#56832;"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KXXmlDecoder::decodeEscapes(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  // The same rules apply to element text and attribute values.
  EXPECT_EQ(valueOf(QStringLiteral("<a>1 &lt; 2 &#x41; &#66 C</a>")), QStringLiteral("1 < 2 A &#66 C"));
  EXPECT_EQ(valueOf(QStringLiteral("<a>&#38;lt;b&#38;gt;</a>")), QStringLiteral("&lt;b&gt;"));
  auto d = KXXmlDecoder::createWithString(QStringLiteral("<?xml?><a x=\"&#x26;#65; a&#65 b\"/>"));
  ASSERT_TRUE(d && d->getNextTag());
  EXPECT_EQ(d->stringAttributeForTag("x"), QStringLiteral("&#65; a&#65 b"));
  EXPECT_EQ(valueOf(QStringLiteral("<a>&lt;<![CDATA[&lt;]]>&gt;</a>")), QStringLiteral("<&lt;>"));
  // A character beyond the BMP is two units of the value, as it is of the text it stands for.
  const QString smile = valueOf(QStringLiteral("<a>&#x1F600;</a>"));
  EXPECT_EQ(smile.size(), 2);
  EXPECT_EQ(smile, QString::fromUtf8("\xf0\x9f\x98\x80"));
}

TEST(KXXmlDecoder, KeyTables) {
  auto photo = std::make_shared<KXXmlKeyTable>();
  photo->add(6, QStringLiteral("Photo"));
  photo->add(27, QStringLiteral("photo"));
  auto previous = KXXmlDecoder::classKeyDecoder();
  KXXmlDecoder::setClassKeyDecoder(photo);
  KXXmlDecoder::addDecoderKey(19, QStringLiteral("id"));
  EXPECT_EQ(photo->keyFor(u"id"), 19);
  EXPECT_EQ(trace(QStringLiteral("<?xml?><Photo><photo>id</photo><x/></Photo>")),
            QStringLiteral("Photo 1 s k6 <nil>|photo 1 se k27 [id]|x 1 se <nil>|Photo 0 e k6 <nil>"));
  // A decoder's own table wins over the process-wide one.
  auto own = std::make_shared<KXXmlKeyTable>();
  own->add(1000, QStringLiteral("x"));
  EXPECT_EQ(trace(QStringLiteral("<?xml?><Photo><x/></Photo>"), own),
            QStringLiteral("Photo 1 s <nil>|x 1 se k1000 <nil>|Photo 0 e <nil>"));
  // An end tag with another name but the same number closes the element.
  photo->add(27, QStringLiteral("other"));
  EXPECT_EQ(trace(QStringLiteral("<?xml?><photo>v</other>")), QStringLiteral("photo 0 se k27 [v]"));
  auto d = KXXmlDecoder::createWithString(QStringLiteral("<?xml?><a>photo</a>"));
  d->getNextTag();
  EXPECT_EQ(d->decodeValue(), 27);
  KXXmlDecoder::setClassKeyDecoder(previous);
}

TEST(KXXmlDecoder, ReadersWithTheirOwnTablesInterleave) {
  // Two readers of one dialect with different numbers (a photo catalogue and an engine document,
  // say) step in turn while the process-wide table changes under them: each keeps its own numbers.
  auto first = std::make_shared<KXXmlKeyTable>();
  first->add(6, QStringLiteral("Photo"));
  first->add(27, QStringLiteral("photo"));
  auto second = std::make_shared<KXXmlKeyTable>();
  second->add(1075, QStringLiteral("Photo"));
  second->add(1032, QStringLiteral("photo"));
  const QString text = QStringLiteral("<?xml?><Photo><photo>a</photo><photo>b</photo></Photo>");
  auto a = KXXmlDecoder::createWithString(text);
  auto b = KXXmlDecoder::createWithString(text);
  ASSERT_TRUE(a && b);
  a->setKeyDecoder(first);
  b->setKeyDecoder(second);

  auto previous = KXXmlDecoder::classKeyDecoder();
  auto other = std::make_shared<KXXmlKeyTable>();
  other->add(1, QStringLiteral("Photo"));
  other->add(2, QStringLiteral("photo"));
  QList<int> keysA, keysB;
  for (int step = 0; step < 4; ++step) {
    KXXmlDecoder::setClassKeyDecoder(step % 2 ? other : nullptr);
    ASSERT_TRUE(a->getNextTag());
    keysA << a->key();
    KXXmlDecoder::setClassKeyDecoder(step % 2 ? nullptr : other);
    ASSERT_TRUE(b->getNextTag());
    keysB << b->key();
  }
  EXPECT_EQ(keysA, (QList<int>{6, 27, 27, 6}));
  EXPECT_EQ(keysB, (QList<int>{1075, 1032, 1032, 1075}));
  // A reader without a table of its own takes the process-wide default.
  KXXmlDecoder::setClassKeyDecoder(other);
  auto plain = KXXmlDecoder::createWithString(text);
  ASSERT_TRUE(plain && plain->getNextTag());
  EXPECT_EQ(plain->key(), 1);
  EXPECT_EQ(plain->keyDecoder(), nullptr);
  KXXmlDecoder::setClassKeyDecoder(previous);
}

TEST(KXXmlDecoder, NumbersAndChoices) {
  auto d = KXXmlDecoder::createWithString(QStringLiteral(
      "<?xml?><r><a n=' -42x' m='+7' big='99999999999999999999'>  123456789012 tail</a><b>x</b><c>Blue</c></r>"));
  ASSERT_TRUE(d->getNextTag());
  ASSERT_TRUE(d->getNextTag());
  EXPECT_EQ(d->longValue(), 123456789012LL);
  EXPECT_EQ(d->integerAttributeForTag(u"n"), -42);
  EXPECT_EQ(d->integerAttributeForTag("m"), 7);
  EXPECT_EQ(d->integerAttributeForTag(QLatin1StringView("big")), std::numeric_limits<qint64>::max());
  EXPECT_EQ(d->integerAttributeForTag("missing"), 0);
  EXPECT_TRUE(d->stringAttributeForTag("missing").isNull());
  EXPECT_TRUE(d->tagHasAttributes());
  ASSERT_TRUE(d->getNextTag());
  EXPECT_EQ(d->integerValue(), 0);
  EXPECT_FALSE(d->tagHasAttributes());
  ASSERT_TRUE(d->getNextTag());
  const QStringList colours{"none", "red", "blue"};
  EXPECT_EQ(d->decodeValueFromValues(colours, 3), 2);
  EXPECT_EQ(d->decodeValueFromValues(colours, 2), 0);
  EXPECT_EQ(KXXmlDecoder::decodeValue(QString(), colours, 3), 0);
  EXPECT_EQ(KXXmlDecoder::decodeValue(QStringLiteral("RED"), colours, 99), 1);
}

TEST(KXXmlDecoder, SvgMode) {
  auto d = KXXmlDecoder::createWithString(QStringLiteral("<svg w='1' h='2' w='3'>\n  <g>\n</g><t>x</t></svg>"));
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->isSvg());
  EXPECT_EQ(d->xmlTag(), QStringLiteral("svg"));
  ASSERT_TRUE(d->getNextTag());
  EXPECT_EQ(d->orderedAttributes(), (QStringList{"w", "1", "h", "2", "w", "3"}));
  EXPECT_EQ(d->stringAttributeForTag("w"), QStringLiteral("3"));
  EXPECT_FALSE(d->hasValue());  // the first run of whitespace is not text in SVG mode
  ASSERT_TRUE(d->getNextTag());
  EXPECT_EQ(d->xmlTag(), QStringLiteral("g"));
  EXPECT_TRUE(d->endTag());
  ASSERT_TRUE(d->getNextTag());
  EXPECT_EQ(d->value(), QStringLiteral("x"));
  // An ordinary document whose root is "svg" switches the mode on too.
  auto o = KXXmlDecoder::createWithString(QStringLiteral("<?xml?><svg a='1'><b/></svg>"));
  ASSERT_TRUE(o->getNextTag());
  EXPECT_TRUE(o->isSvg());
  EXPECT_EQ(o->orderedAttributes(), (QStringList{"a", "1"}));
}

TEST(KXXmlDecoder, MixedContentAndNavigation) {
  auto d = KXXmlDecoder::createWithString(
      QStringLiteral("<?xml?><doc><p k='v'>hello <b>bold</b> world</p><q>after</q></doc>"));
  ASSERT_TRUE(d->getNextTag());
  ASSERT_TRUE(d->getNextTag());
  EXPECT_EQ(d->xmlTag(), QStringLiteral("p"));
  EXPECT_EQ(d->level(), 2);
  d->coalesceMixedContent();
  EXPECT_EQ(d->value(), QStringLiteral("hello bold world"));
  EXPECT_TRUE(d->startTag());
  EXPECT_TRUE(d->endTag());
  EXPECT_EQ(d->level(), 1);
  EXPECT_EQ(d->stringAttributeForTag("k"), QStringLiteral("v"));
  KXXmlDecoder::Attributes attrs;
  QString value;
  EXPECT_EQ(d->followingTagWithAttributes(&attrs, &value), QStringLiteral("q"));
  EXPECT_EQ(value, QStringLiteral("after"));
  EXPECT_EQ(d->xmlTag(), QStringLiteral("p"));  // put back
  ASSERT_TRUE(d->getNextTag());
  EXPECT_EQ(d->xmlTag(), QStringLiteral("q"));

  auto e = KXXmlDecoder::createWithString(QStringLiteral("<?xml?><doc><raw a='1'><x>y</x></raw><n/></doc>"));
  e->getNextTag();
  e->getNextTag();
  EXPECT_EQ(e->extractTag(), QStringLiteral("<raw a='1'><x>y</x></raw>"));
  ASSERT_TRUE(e->getNextTag());
  EXPECT_EQ(e->xmlTag(), QStringLiteral("n"));
  EXPECT_EQ(e->level(), 1);

  auto f = KXXmlDecoder::createWithString(QStringLiteral("<?xml?><doc><a/><target>t</target></doc>"));
  EXPECT_TRUE(f->skipToTag(QStringLiteral("target")));
  EXPECT_EQ(f->xmlTag(), QStringLiteral("target"));
  EXPECT_FALSE(f->skipToTag(QStringLiteral("absent")));
}

TEST(KXXmlDecoder, FileErrors) {
  zvtest::ScopedHome home;
  KXError error;
  EXPECT_FALSE(KXXmlDecoder::createWithFile(home.file("missing.xml"), &error));
  EXPECT_TRUE(error.failed);
  const QString path = home.file("junk.xml");
  ASSERT_TRUE(zvtest::writeFile(path, "not xml"));
  error = KXError();
  EXPECT_FALSE(KXXmlDecoder::createWithFile(path, &error));
  EXPECT_EQ(error.reason, QStringLiteral("I don't understand the file format"));
  ASSERT_TRUE(zvtest::writeFile(path, "<?xml?><a>ok</a>"));
  auto d = KXXmlDecoder::createWithFile(path, nullptr);
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->getNextTag());
  EXPECT_EQ(d->value(), QStringLiteral("ok"));

  // Past the caller's bound the file is refused unread.
  error = KXError();
  EXPECT_FALSE(KXXmlDecoder::createWithFile(path, &error, 8));
  EXPECT_EQ(error.reason, QStringLiteral("The file is too big"));
  // A pipe would wait for a writer and a device never ends: neither is read.
  const QString pipe = home.file("pipe.xml");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  const QString zero = home.file("zero.xml");
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
  for (const QString& p : {pipe, zero}) {
    SCOPED_TRACE(p.toStdString());
    error = KXError();
    EXPECT_FALSE(KXXmlDecoder::createWithFile(p, &error));
    EXPECT_EQ(error.reason, QStringLiteral("The file can't be opened"));
  }
}

TEST(KXXmlDecoder, TruncatedInputNeverReadsPastTheEnd) {
  // Every prefix of a document that uses each construct is read to a clean end or a clean error
  // (run under the address sanitizer, this shows that no read leaves the text).
  const QByteArray doc =
      "<!-- lead --><?xml version=\"1.0\"?>\n<Photo ver=\"0\">\n\t<window><frame>{{0, 0}, {1, 2}}</frame></window>\n"
      "\t<p a='x&amp;y' b=\"&#x41;\">t&lt;<![CDATA[c]]>\xc3\xa9</p>\n\t<e></e>\n</Photo>\n";
  for (qsizetype n = 0; n <= doc.size(); ++n) {
    auto d = KXXmlDecoder::createWithData(QByteArray(doc.constData(), n));
    if (!d) continue;
    int steps = 0;
    while (d->getNextTag() && steps < 100) {
      d->value();
      d->attributes();
      ++steps;
    }
    EXPECT_LT(steps, 100);
  }
}
