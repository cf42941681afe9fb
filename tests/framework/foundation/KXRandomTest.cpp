/*
 * Checks the shared KXRandom generator against fixed expected words after seeding with a known
 * array, and checks that numberBelow stays within its limit.
 */
#include "KXRandom.h"

#include <gtest/gtest.h>

#include <set>

TEST(KXRandom, MatchesThePublishedIsaacVectors) {
  const quint32 zeros[256] = {};
  KXRandom::seedWithWords(zeros);  // initialisation ends with one generation
  KXRandom::generateNumbers();
  EXPECT_EQ(KXRandom::resultAt(0), 0xf650e4c8u);
  EXPECT_EQ(KXRandom::resultAt(1), 0xe448e96du);
  EXPECT_EQ(KXRandom::resultAt(7), 0x46ca4f9au);
  KXRandom::generateNumbers();
  EXPECT_EQ(KXRandom::resultAt(255), 0x4bb5af29u);
  // Results are handed out from index 0 after each generation.
  KXRandom::generateNumbers();
  const quint32 first = KXRandom::resultAt(0);
  EXPECT_EQ(KXRandom::nextResult(), first);
}

TEST(KXRandom, NumbersBelowALimit) {
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(KXRandom::numberBelow(1), 0u);
    // Limits 0 and 1 both give 0; the loop repeats because each draw is random.
    EXPECT_EQ(KXRandom::numberBelow(0), 0u);
    EXPECT_LT(KXRandom::numberBelow(7), 7u);
  }
  std::set<quint32> seen;
  // 2000 draws below 10 are expected to reach all ten values.
  for (int i = 0; i < 2000; ++i) seen.insert(KXRandom::numberBelow(10));
  EXPECT_EQ(seen.size(), 10u);
  // Even the largest limit is kept strictly below.
  EXPECT_EQ(KXRandom::numberBelow(0xFFFFFFFFu) < 0xFFFFFFFFu, true);
}
