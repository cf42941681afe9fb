/*
 * Tests the text forms used to store effect chains: number and colour values, a whole chain
 * written by ArchiveFilters and read back by UnarchiveFilters, and malformed input. effectTestRead
 * prepends an XML declaration and scans tags up to the first opening Filters tag. It returns
 * UnarchiveFilters' verdict, or false if there is no such tag.
 */
#include <gtest/gtest.h>

#include "KXXmlDecoder.h"
#include "KXXmlEncoder.h"
#include "ZPCatalogueTags.h"
#include "ZPEffectChain.h"

namespace {

// Reads the first "filters" element of a text.
bool effectTestRead(const QString& body, ZPEffectChain* chain) {
  auto d = ZPCatalogueTags::decoderWithString(QStringLiteral("<?xml version=\"1.0\"?>\n") + body);
  if (!d) return false;
  while (d->getNextTag())
    if (d->key() == ZPTag::Filters && d->startTag()) return UnarchiveFilters(*d, chain);
  return false;
}

// The cases pin what the parser returns, both for its own stored form and for inputs outside it;
// empty text reads as 0.
TEST(ZPEffectChain, NumberParserReadsTheStoredForm) {
  const struct {
    const char16_t* text;
    double value;
  } cases[] = {
      {u"0.25000000", 0.25}, {u"-3.00000000", -3}, {u"7", 7}, {u"-0.50000000", -0.5}, {u"12", 12}, {u"", 0}, {u"5.", 5},
      {u"1-2", 12},          {u"1e3", 633},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(FilterNumberFromString(QString::fromUtf16(c.text)), c.value)
        << QString::fromUtf16(c.text).toStdString();
  // Hundreds of digits overflow to infinity: read as 0 rather than a non-number.
  EXPECT_EQ(FilterNumberFromString(QString(QString(400, QLatin1Char('9')) + "." + QString(400, QLatin1Char('9')))), 0);
  // Numbers are written with exactly eight decimals, including a leading minus.
  EXPECT_EQ(FilterNumberText(1), "1.00000000");
  EXPECT_EQ(FilterNumberText(-0.5), "-0.50000000");
}

TEST(ZPEffectChain, ColourTextIsEightBitAndReadsBackOpaque) {
  // Components are scaled by 255 and cut to whole values, so 0.5 gives 127. Opacity is not
  // written, and reading back yields opacity 1.
  EXPECT_EQ(FilterColorText({1.0, 0.5, 0, 0.3}), "{255, 127, 0}");
  const ZPFilterColor c = FilterColorFromString(u"{255, 127, 0}");
  EXPECT_EQ(c, (ZPFilterColor{1.0, 127 / 255.0, 0, 1.0}));
  EXPECT_EQ(FilterColorText(c), "{255, 127, 0}");
  // A colour with fewer than three components, or with opacity 0, reads as the cleared colour.
  EXPECT_EQ(FilterColorFromString(u"{1, 2}"), ZPFilterColor{});        // too short: clear
  EXPECT_EQ(FilterColorFromString(u"{1, 2, 3, 0}"), ZPFilterColor{});  // opacity 0: clear
  EXPECT_EQ(FilterColorText({std::nan(""), 1e300, -1.0 / 255}), "{0, 0, 255}");
}

TEST(ZPEffectChain, ChainRoundTripsThroughItsElement) {
  ZPFilterEntry a("CIColorControls");
  a.setValue("inputSaturation", 1.25);
  a.setValue("inputBrightness", -0.1);
  ZPFilterEntry b("CIVignetteEffect");
  b.setValue("inputCenter", ZPFilterVector{0.5, -1});
  b.setValue("inputColor", ZPFilterColor{1, 0, 0, 1});
  b.setValue("inputLabel", QString("a<b & \"c\""));
  const ZPEffectChain chain{a, b};

  KXXmlEncoder e;
  ArchiveFilters(e, chain);
  const QString text = e.xml();
  // Each value is an attr element with key, type and value. The filter's name is stored as the
  // string attr CIAttributeFilterName.
  EXPECT_TRUE(text.contains("<attr key=\"CIAttributeFilterName\" type=\"string\" value=\"CIColorControls\"/>"));
  EXPECT_TRUE(text.contains("<attr key=\"inputSaturation\" type=\"number\" value=\"1.25000000\"/>"));
  EXPECT_TRUE(text.contains("<attr key=\"inputCenter\" type=\"vector\" value=\"{0.5, -1}\"/>"));
  EXPECT_TRUE(text.contains("<attr key=\"inputColor\" type=\"color\" value=\"{255, 0, 0}\"/>"));

  ZPEffectChain read;
  // The encoder's first line is dropped because effectTestRead adds its own declaration.
  ASSERT_TRUE(effectTestRead(text.mid(text.indexOf('\n') + 1), &read));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].filterName(), "CIColorControls");
  EXPECT_EQ(std::get<double>(*read[0].value("inputBrightness")), -0.1);
  EXPECT_EQ(read[1], b);
}

TEST(ZPEffectChain, MalformedChainsGiveNoEffects) {
  const char* bad[] = {
      "<filters><filter><attr key=\"k\" type=\"Number\" value=\"1\"/></filter></filters>",
      "<filters><filter><attr key=\"k\" type=\"blob\" value=\"1\"/></filter></filters>",
      "<filters><x/></filters>",
      "<filters><filter><y/></filter></filters>",
      "<filters><filter><attr key=\"k\" type=\"number\" value=\"1\"/>",
  };
  for (const char* text : bad) {
    // The chain starts with an entry, so an empty result shows that a failed read clears it.
    ZPEffectChain chain{ZPFilterEntry("old")};
    EXPECT_FALSE(effectTestRead(QString::fromUtf8(text), &chain)) << text;
    EXPECT_TRUE(chain.empty()) << text;
  }
  // Missing values: a string sets nothing, the other kinds read as empty text.
  ZPEffectChain chain;
  ASSERT_TRUE(
      effectTestRead("<filters><filter><attr key=\"s\" type=\"string\"/><attr key=\"n\" type=\"number\"/>"
                     "<attr key=\"v\" type=\"vector\"/></filter><filter></filter></filters>",
                     &chain));
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].value("s"), nullptr);
  // A number or vector with no value reads as empty text, giving 0 and {0, 0}, while a string
  // without one is left unset.
  EXPECT_EQ(std::get<double>(*chain[0].value("n")), 0);
  EXPECT_EQ(std::get<ZPFilterVector>(*chain[0].value("v")), (ZPFilterVector{0, 0}));
  EXPECT_TRUE(chain[1].isEmpty());
}

}  // namespace
