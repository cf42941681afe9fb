#include <gtest/gtest.h>

#include <QColor>

#include "KXKernel.h"
#include "Kolor.h"

TEST(Kolor, WordsToColoursAndBack) {
  EXPECT_EQ(ColorFromKolor(0x00FF0000).alpha(), 0);
  EXPECT_EQ(ColorFromKolor(0xFFFFFFFF).alpha(), 0);
  EXPECT_EQ(ColorFromKolor(0x65000000).alpha(), 0);  // opacity above 100 %
  const QColor halfRed = ColorFromKolor(0x320000FF);
  EXPECT_EQ(halfRed.red(), 255);
  EXPECT_EQ(halfRed.green(), 0);
  EXPECT_NEAR(halfRed.alphaF(), 0.5, 0.002);

  EXPECT_EQ(KolorFromColorCore(QColor()), 0xFFFFFFFFu);
  for (Kolor k : {0x64102030u, 0x64FFFFFFu, 0x64000000u, 0x320000FFu, 0x01ABCDEFu, 0x21808080u})
    EXPECT_EQ(KolorFromColorCore(ColorFromKolor(k)), k) << std::hex << k;
  EXPECT_EQ(KolorFromColorCore(QColor::fromCmykF(0, 0, 0, 1)), 0x64000000u);
}

TEST(Kolor, LightenGreysAndText) {
  EXPECT_EQ(LightenKolor(0x64102030), 0x64506070u);
  EXPECT_EQ(LightenKolor(0x64FFFFFF), 0x64FFFFFFu);
  EXPECT_EQ(LightenKolor(0x32BFC0C1), 0x32FFFFFFu);

  EXPECT_EQ(GrayColor(0).alpha(), 0);
  EXPECT_EQ(KolorFromColorCore(GrayColor(1)), 0x64FFFFFFu);
  EXPECT_EQ(KolorFromColorCore(GrayColor(4)), 0x64808080u);
  EXPECT_EQ(KolorFromColorCore(GrayColor(7)), 0x64000000u);
  EXPECT_EQ(KolorFromColorCore(GrayColor(200)), 0x64000000u);

  EXPECT_EQ(KolorFromString("(1, 2, 3)"), 0x64030201u);
  EXPECT_EQ(KolorFromString("(255, 128, 0, 50)"), 0x320080FFu);
  EXPECT_EQ(KolorFromString("(1, 2)"), 0xFFFFFFFFu);
  EXPECT_EQ(KolorFromString("(1,2,3)"), 0xFFFFFFFFu);
  EXPECT_EQ(KolorFromString("(1, 2, 3, 0)"), 0x00030201u);
  EXPECT_FALSE(KolorIsColor(KolorFromString("(1, 2, 3, 0)")));
  EXPECT_EQ(KolorFromString("(300, 2, 3)"), 0x6403022Cu);  // masked to 8 bits

  // The accent colour follows the system level, which the kernel sets; ctest runs each test
  // in a process of its own, so don't rely on another test having made the kernel.
  KXKernel::sharedInstance();
  EXPECT_EQ(AccentColor(false, 0xFFFFFFFF).isValid(), true);
  EXPECT_TRUE(LinkColor().isValid());
}
