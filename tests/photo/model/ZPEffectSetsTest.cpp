/*
 * Checks that the shared effect-set dictionary reads an effects element and writes it back
 * unchanged. The guard struct saves the process-wide dictionary, empties it for the test and puts
 * it back when it goes out of scope. The test reads odd input and checks the keys, then writes the
 * sets out. It then clears the dictionary, reads the written text back and expects the same sets
 * and the same text a second time.
 */
#include <gtest/gtest.h>

#include "KXXmlDecoder.h"
#include "KXXmlEncoder.h"
#include "ZPCatalogueTags.h"
#include "ZPEffectSets.h"

namespace {

// Reads stored sets into a fresh dictionary (the process-wide one is saved and restored).
struct EstSets {
  // Copied before the constructor clears the shared dictionary; the destructor puts it back even
  // when an assertion ends the test early.
  QMap<QString, ZPEffectChain> saved = ZPEffectSets::shared().sets();
  EstSets() { ZPEffectSets::shared().sets().clear(); }
  ~EstSets() { ZPEffectSets::shared().sets() = saved; }
  static bool read(const QString& xml) {
    std::unique_ptr<KXXmlDecoder> d = ZPCatalogueTags::decoderWithString(xml);
    if (!d) return false;
    // readEffectSets is handed a decoder already positioned on the effects element; any other
    // first tag is reported as a test failure instead.
    if (!d->getNextTag() || d->key() != ZPTag::Effects) {
      ADD_FAILURE() << "no effects element: " << xml.left(200).toStdString();
      return false;
    }
    return ZPEffectSets::shared().readEffectSets(*d);
  }
  static QString write() {
    KXXmlEncoder encoder;
    ZPEffectSets::shared().writeEffectSets(encoder);
    return encoder.xml();
  }
};

}  // namespace

// Odd names and odd chains are kept as they are and come back unchanged; a chain that can't be
// read adds no set, and the sets after it are still read.
TEST(ZPEffectSets, OddSetsRoundTripAndUnreadableChainsAddNothing) {
  EstSets sets;
  const QString longName(4000, QLatin1Char('n'));
  const QString xml =
      QStringLiteral(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<effects>"
          "<effect name=\"Salt &amp; Pepper\"/><filters><filter>"
          "<attr key=\"CIAttributeFilterName\" type=\"string\" value=\"CISepiaTone\"/>"
          "<attr key=\"inputIntensity\" type=\"number\" value=\"0.25000000\"/></filter></filters>"
          "<effect name=\"Broken\"/><filters><filter><photo/></filter></filters>"
          "<effect name=\"&lt;unknown&gt;\"/><filters><filter>"
          "<attr key=\"CIAttributeFilterName\" type=\"string\" value=\"NoSuchFilter\"/>"
          "<attr key=\"inputRadius\" type=\"number\" value=\"99999999999999999999999\"/>"
          "<attr key=\"inputCenter\" type=\"vector\" value=\"{nan, 1e400}\"/></filter></filters>"
          "<effect name=\"tab\tline\nend\"/><filters></filters>"
          "<effect name=\"%1\"/><filters><filter>"
          "<attr key=\"CIAttributeFilterName\" type=\"string\" value=\"CIGaussianBlur\"/></filter></filters>"
          "</effects>")
          .arg(longName);
  ASSERT_TRUE(EstSets::read(xml));
  const auto& read = ZPEffectSets::shared().sets();
  // QMap keys come back sorted, so "<unknown>" comes before "Salt & Pepper", then the
  // 4000-character name that replaced %1, then the tab name; "Broken" is absent although the sets
  // after it were read.
  EXPECT_EQ(read.keys(), (QStringList{"<unknown>", "Salt & Pepper", longName, "tab\tline\nend"}))
      << "the set whose chain can't be read is not added";
  ASSERT_EQ(read.value("Salt & Pepper").size(), 1u);
  EXPECT_EQ(read.value("Salt & Pepper")[0].filterName(), QStringLiteral("CISepiaTone"));

  const QMap<QString, ZPEffectChain> first = read;
  const QString written = EstSets::write();
  // Cleared so the sets compared next come only from the written text, not from the first read.
  ZPEffectSets::shared().sets().clear();
  ASSERT_TRUE(EstSets::read(written));
  EXPECT_EQ(ZPEffectSets::shared().sets(), first);
  // A second write must give identical text, so the output is stable over a read and write round
  // trip.
  EXPECT_EQ(EstSets::write(), written);
}
