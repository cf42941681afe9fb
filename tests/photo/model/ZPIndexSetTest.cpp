/*
 * Tests ZPIndexSet, which holds unsigned indices as ranges: adding an index or a range merges it
 * with any range it overlaps or touches, archive() writes the ranges in ascending order as
 * space-separated "a-b" or single "n" tokens, and fromArchive() reads that text back, dropping a
 * reversed range.
 */
#include <gtest/gtest.h>

#include "ZPIndexSet.h"

namespace {

TEST(ZPIndexSet, ArchivesRangesAndReadsThemBack) {
  ZPIndexSet set;
  for (quint64 i : {7u, 0u, 1u, 2u, 3u, 9u, 8u, 20u}) set.addIndex(i);
  // The eight indices form three runs: 0, 1, 2, 3 give 0-3; 7, 8, 9 give 7-9; 20 stays alone.
  EXPECT_EQ(set.archive(), "0-3 7-9 20");
  EXPECT_EQ(ZPIndexSet::fromArchive(set.archive()), set);
  EXPECT_EQ(set.count(), 8u);
  EXPECT_TRUE(set.contains(8));
  EXPECT_FALSE(set.contains(10));

  ZPIndexSet other;
  other.addIndex(0);
  other.addRange(5, 7);
  other.addIndex(9);
  EXPECT_EQ(other.archive(), "0 5-7 9");
}

TEST(ZPIndexSet, MergesOverlappingAndAdjacentRanges) {
  ZPIndexSet set;
  set.addRange(10, 20);
  set.addRange(0, 4);
  // 5-9 touches both 0-4 and 10-20, so all three fuse into 0-20.
  set.addRange(5, 9);
  EXPECT_EQ(set.archive(), "0-20");
  set.addRange(30, 40);
  set.addRange(15, 35);
  EXPECT_EQ(set.archive(), "0-40");
}

TEST(ZPIndexSet, ReadsOddTextsWithoutHarm) {
  EXPECT_TRUE(ZPIndexSet::fromArchive(u"").isEmpty());
  EXPECT_EQ(ZPIndexSet::fromArchive(u"1 2 ").archive(), "1-2");
  EXPECT_TRUE(ZPIndexSet::fromArchive(u"9-3").isEmpty());  // reversed range
  // A huge range stays one record instead of being spelled out.
  ZPIndexSet huge = ZPIndexSet::fromArchive(u"0-18446744073709551615");
  EXPECT_EQ(huge.ranges().size(), 1u);
  EXPECT_TRUE(huge.contains(1234567890123ull));
}

}  // namespace
