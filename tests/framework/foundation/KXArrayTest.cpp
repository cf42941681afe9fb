/*
 * Tests a growable block of fixed-length records: which lengths and sizes create accepts, growth
 * by a quarter of the room but at least ten records, insertion and deletion at the edges, and what
 * reads past the end return. It checks sorting against std::sort on scattered, reversed and fully
 * permuted input, along with the gap sequence seen in the first comparison. It also covers the
 * sort adapter, copying, inserting a record taken from the array itself while it grows, and
 * stopping an enumeration. Helpers build qint32 arrays and read them back as vectors so each test
 * compares whole contents.
 */
#include "KXArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A 6-byte record, used to check that a length that is not a multiple of 4 is accepted.
struct Rec6 {
  quint16 a, b, c;
};

std::unique_ptr<KXArray> arrayOfInts(std::initializer_list<qint32> values) {
  auto a = KXArray::create(sizeof(qint32));
  for (qint32 v : values) a->addEntry(&v);
  return a;
}

std::vector<qint32> ints(const KXArray& a) {
  std::vector<qint32> out(a.count());
  // Records are copied out one by one through getEntry, so the result does not depend on the block
  // staying put.
  for (quint64 i = 0; i < a.count(); ++i) a.getEntry(&out[i], i);
  return out;
}

}  // namespace

TEST(KXArray, CreationRules) {
  EXPECT_TRUE(KXArray::create(6));
  // Length 7 is refused, like 0, while 6 is accepted.
  EXPECT_FALSE(KXArray::create(7));
  EXPECT_FALSE(KXArray::create(0));
  // A request below 10 is raised to 10; 33 is kept as asked.
  EXPECT_EQ(KXArray::create(4, 3)->allocatedCount(), 10u);
  EXPECT_EQ(KXArray::create(4, 33)->allocatedCount(), 33u);
  // Asking for records in use from the start with a size of 0 is refused.
  EXPECT_FALSE(KXArray::create(4, 0, true));
  auto all = KXArray::create(6, 5, true);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->count(), 5u);
  EXPECT_EQ(all->allocatedCount(), 5u);
  // Records in use from the start read as zeros rather than stale heap bytes.
  for (quint64 i = 0; i < 5; ++i) {
    const Rec6* r = static_cast<const Rec6*>(all->entryAtIndex(i));
    EXPECT_EQ(r->a | r->b | r->c, 0);
  }
}

TEST(KXArray, GrowthByAQuarterAtLeastTen) {
  auto a = KXArray::create(8);
  const struct {
    quint64 records, capacity;
  } steps[] = {{10, 10}, {11, 20}, {20, 20}, {21, 30}, {30, 30}, {31, 40}, {51, 62}};
  quint64 added = 0;
  for (const auto& s : steps) {
    while (added < s.records) {
      quint64 v = added;
      ASSERT_EQ(a->addEntry(&v), added);
      ++added;
    }
    EXPECT_EQ(a->allocatedCount(), s.capacity) << "after " << s.records << " records";
  }
  for (quint64 i = 0; i < added; ++i) EXPECT_EQ(*static_cast<quint64*>(a->entryAtIndex(i)), i);
  // Past 40 records a quarter is more than 10: a full array of 200 grows to 250.
  auto big = KXArray::create(8, 200);
  for (quint64 i = 0; i < 200; ++i) big->addEntry(&i);
  EXPECT_EQ(big->allocatedCount(), 200u);
  // A null record still takes a slot, so this 201st record forces growth.
  big->addEntry(nullptr);
  EXPECT_EQ(big->allocatedCount(), 250u);
}

TEST(KXArray, InsertionAtTheEdgesAndDeletion) {
  auto a = arrayOfInts({1, 2, 3});
  qint32 v = 0;
  EXPECT_TRUE(a->insertEntry(&v, 0));
  v = 4;
  EXPECT_TRUE(a->insertEntry(&v, a->count()));
  v = 9;
  // Inserting at count plus one is refused, while inserting at the count appends.
  EXPECT_FALSE(a->insertEntry(&v, a->count() + 1));
  EXPECT_EQ(ints(*a), (std::vector<qint32>{0, 1, 2, 3, 4}));
  a->deleteEntryAtIndex(0);
  a->deleteEntryAtIndex(a->count() - 1);
  // Deleting and replacing past the end do nothing, leaving 1, 7, 3.
  a->deleteEntryAtIndex(99);
  EXPECT_EQ(ints(*a), (std::vector<qint32>{1, 2, 3}));
  v = 7;
  a->replaceEntryAtIndex(1, &v);
  a->replaceEntryAtIndex(3, &v);
  EXPECT_EQ(ints(*a), (std::vector<qint32>{1, 7, 3}));
  // A full array grows on insertion in the middle and keeps every record.
  auto full = KXArray::create(4, 10, true);
  for (qint32 i = 0; i < 10; ++i) full->replaceEntryAtIndex(i, &i);
  v = 100;
  EXPECT_TRUE(full->insertEntry(&v, 5));
  EXPECT_EQ(ints(*full), (std::vector<qint32>{0, 1, 2, 3, 4, 100, 5, 6, 7, 8, 9}));
}

TEST(KXArray, OutOfRangeReads) {
  auto a = arrayOfInts({10, 20, 30, 40, 50});
  // A read past the end gives the last record, 50, while getEntry past the end zeroes its output.
  EXPECT_EQ(*static_cast<qint32*>(a->entryAtIndex(99)), 50);
  qint32 v = -1;
  a->getEntry(&v, 99);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(*static_cast<qint32*>(a->firstEntry()), 10);
  EXPECT_EQ(*static_cast<qint32*>(a->lastEntry()), 50);
  a->deleteAllEntries();
  EXPECT_EQ(a->firstEntry(), nullptr);
  EXPECT_EQ(a->lastEntry(), nullptr);
  // After deleting everything, first and last are null, but an indexed read still points at the
  // block, whose room stays at 10.
  EXPECT_NE(a->entryAtIndex(0), nullptr);  // the start of the block
  EXPECT_EQ(a->allocatedCount(), 10u);
  // Setting a count back up shows the bytes left there before the deletion.
  a->setCount(3);  // old bytes come back
  EXPECT_EQ(ints(*a), (std::vector<qint32>{10, 20, 30}));
  // A count above the room is held to the room, 10.
  a->setCount(1000);
  EXPECT_EQ(a->count(), 10u);
  EXPECT_EQ(*static_cast<qint32*>(a->entryAtIndex(9)), 0);  // never written: zeros
}

// Reads both records with memcpy and returns their sign of difference, counting each call through
// the context.
static int testCompareInts(const void* a, const void* b, void* context) {
  auto* calls = static_cast<int*>(context);
  ++*calls;
  qint32 x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  return x > y ? 1 : (x < y ? -1 : 0);
}

TEST(KXArray, SortOrdersAndUsesTheGapSequence) {
  for (int n : {0, 1, 2, 3, 7, 8, 9, 100, 1000}) {
    auto a = KXArray::create(4);
    std::vector<qint32> expected;
    for (int i = 0; i < n; ++i) {
      // The values are distinct for these sizes, since 1009 is prime and n stays below it, and
      // they lie from -500 to 508 in a scattered order.
      qint32 v = (i * 7919) % 1009 - 500;
      a->addEntry(&v);
      expected.push_back(v);
    }
    int calls = 0;
    a->sortEntriesWithContext(&calls, testCompareInts);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ints(*a), expected) << n;
  }
  // The gap sequence shows in the pairs compared first: 8 records start with gap 7, 7 records with 3.
  for (auto [n, firstGap] : {std::pair{8, 7}, std::pair{7, 3}, std::pair{3, 1}}) {
    auto a = KXArray::create(4);
    for (qint32 i = 0; i < n; ++i) a->addEntry(&i);
    const char* base = static_cast<const char*>(a->firstEntry());
    std::ptrdiff_t gap = -1;
    // The comparison always answers -1 and records only the distance, in records, between the
    // first pair it is given.
    a->sortEntries([&](const void* x, const void* y) {
      if (gap < 0) gap = (static_cast<const char*>(y) - static_cast<const char*>(x)) / 4;
      (void)base;
      return -1;
    });
    EXPECT_EQ(gap, firstGap) << n;
  }
}

TEST(KXArray, SortOrdersReversedInputAndEveryPermutationOfAFewRecords) {
  auto sorted = [](const std::vector<qint32>& input) {
    auto a = KXArray::create(4);
    for (qint32 v : input) a->addEntry(&v);
    int calls = 0;
    a->sortEntriesWithContext(&calls, testCompareInts);
    return ints(*a);
  };
  // Reversed runs of every length up to 70 reach past each gap of the sequence (1, 3, 7, 15, 31, 63).
  for (int n = 0; n <= 70; ++n) {
    std::vector<qint32> input(std::size_t(n), 0);
    // Input runs n, n-1, …, 1, the order that most needs each gap.
    for (int i = 0; i < n; ++i) input[std::size_t(i)] = n - i;
    std::vector<qint32> expected = input;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted(input), expected) << "reversed " << n;
  }
  // Every order of up to 8 distinct records, and of records with repeated values.
  std::vector<std::vector<qint32>> sets;
  for (int n = 1; n <= 8; ++n) {
    sets.emplace_back();
    for (int i = 0; i < n; ++i) sets.back().push_back(i);
  }
  // Repeated values check that equal records still end in order.
  sets.push_back({1, 1, 2, 2, 3, 3, 3});
  for (std::vector<qint32> permutation : sets) {
    const std::vector<qint32> expected = permutation;
    int failures = 0;
    do {
      // Each wrong order is counted, but only the first three are reported, to keep the output
      // short.
      if (sorted(permutation) != expected && failures++ < 3) ADD_FAILURE() << "n " << expected.size();
    } while (std::next_permutation(permutation.begin(), permutation.end()));
    EXPECT_EQ(failures, 0) << "orders of " << expected.size() << " records sorted wrongly";
  }
}

// A record comes after another when it is smaller, so the adapter sorts in descending order.
static bool testAfter(const void* a, const void* b, void*) {
  return *static_cast<const qint32*>(a) < *static_cast<const qint32*>(b);
}

TEST(KXArray, SortAdapterAndCopy) {
  auto a = arrayOfInts({3, 9, 1, 7});
  SortDynamicArray(a.get(), testAfter, nullptr);  // descending
  EXPECT_EQ(ints(*a), (std::vector<qint32>{9, 7, 3, 1}));
  auto c = a->copy();
  ASSERT_TRUE(c);
  // The copy keeps the same room, and adding to it leaves the original at 4 records.
  EXPECT_EQ(c->allocatedCount(), a->allocatedCount());
  EXPECT_EQ(ints(*c), ints(*a));
  qint32 v = 5;
  c->addEntry(&v);
  EXPECT_EQ(a->count(), 4u);
}

TEST(KXArray, CopyEntriesGrowsInsteadOfOverrunning) {
  auto a = KXArray::create(4);
  std::vector<qint32> src(25);
  for (int i = 0; i < 25; ++i) src[i] = i * 3;
  // 25 records into room for 10 make the array grow first.
  ASSERT_TRUE(a->copyEntries(src.data(), src.size()));
  EXPECT_GE(a->allocatedCount(), 25u);
  EXPECT_EQ(ints(*a), src);
}

TEST(KXArray, RecordsOfTheArrayItselfCanBeInsertedWhileItGrows) {
  auto a = KXArray::create(4, 10, true);
  for (qint32 i = 0; i < 10; ++i) a->replaceEntryAtIndex(i, &i);
  // Full: the insertion moves the block, and the record handed in lives in the old one.
  ASSERT_TRUE(a->insertEntry(a->entryAtIndex(9), 0));
  EXPECT_EQ(*static_cast<qint32*>(a->entryAtIndex(0)), 9);
  // After the shift, index 10 holds the old record 9, and inserting it at 1 puts it there too.
  ASSERT_TRUE(a->insertEntry(a->entryAtIndex(10), 1));
  EXPECT_EQ(*static_cast<qint32*>(a->entryAtIndex(1)), 9);
  EXPECT_EQ(a->count(), 12u);
}

TEST(KXArray, EnumerationStops) {
  auto a = arrayOfInts({1, 2, 3, 4});
  std::vector<quint64> seen;
  a->enumerateEntriesUsingBlock([&](void*, quint64 i, bool* stop) {
    seen.push_back(i);
    // Setting stop at index 2 ends the walk there, so index 3 is never visited.
    if (i == 2) *stop = true;
  });
  EXPECT_EQ(seen, (std::vector<quint64>{0, 1, 2}));
}
