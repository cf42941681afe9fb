#include "KXArrayCP.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Records at cps 0, 10, 10, 20 with maxCp 30; each payload is the record's number.
std::unique_ptr<KXArrayCP> sample(quint64 options) {
  auto a = KXArrayCP::create(4, 0, 30, options);
  const qint32 cps[] = {0, 10, 10, 20};
  for (qint32 i = 0; i < 4; ++i) EXPECT_TRUE(a->insertEntry(&i, a->count(), cps[i]));
  return a;
}

std::vector<qint32> cps(const KXArrayCP& a) {
  std::vector<qint32> out;
  for (quint64 i = 0; i <= a.count(); ++i) out.push_back(a.cpAtIndex(i));
  return out;
}

}  // namespace

TEST(KXArrayCP, SentinelAndCounts) {
  auto a = KXArrayCP::create(4, 9, 100, 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->allocatedCount(), 10u);
  EXPECT_EQ(KXArrayCP::create(4, 20, 0, 0)->allocatedCount(), 21u);
  EXPECT_FALSE(KXArrayCP::create(3, 0, 0, 0));
  EXPECT_EQ(a->count(), 0u);
  EXPECT_EQ(a->entryLength(), 4u);
  EXPECT_EQ(a->maxCp(), 100);
  EXPECT_EQ(a->cpAtIndex(0), 100);
  EXPECT_EQ(a->cpAtIndex(1), KXArrayCP::NoCp);
  EXPECT_EQ(*static_cast<qint32*>(a->entryAtIndex(5)), 0);  // the sentinel's zero payload
  qint32 p = 1;
  EXPECT_EQ(a->addEntry(&p), KXArray::NotFound);
  EXPECT_FALSE(a->insertEntry(&p, 0));
  EXPECT_FALSE(a->insertEntry(&p, 1, 5));  // never after the sentinel
  EXPECT_TRUE(a->insertEntry(&p, 0, 5));
  EXPECT_EQ(a->count(), 1u);
  a->setMaxCp(200);
  EXPECT_EQ(cps(*a), (std::vector<qint32>{5, 200}));
  a->deleteAllEntries();
  EXPECT_EQ(cps(*a), (std::vector<qint32>{200}));
}

TEST(KXArrayCP, IndexOfCp) {
  auto plain = sample(0);
  auto first = sample(KXArrayCP::FirstOfEquals);
  const struct {
    qint32 cp;
    quint64 plain, first;
  } cases[] = {{15, 2, 2}, {10, 2, 1}, {35, 3, 3}, {0, 0, 0}, {30, 4, 4}, {-5, KXArrayCP::NoIndex, KXArrayCP::NoIndex}};
  for (const auto& c : cases) {
    EXPECT_EQ(plain->indexOfCp(c.cp), c.plain) << c.cp;
    EXPECT_EQ(first->indexOfCp(c.cp), c.first) << c.cp;
  }
  qint32 actual = 0;
  EXPECT_EQ(plain->indexOfCp(19, &actual), 2u);
  EXPECT_EQ(actual, 10);
  EXPECT_EQ(plain->count(), 4u);
  // Safe form: inside (first, maxCp) as indexOfCp, the first cp itself 0, else not found.
  EXPECT_EQ(plain->indexOfCpSafe(15), 2u);
  EXPECT_EQ(plain->indexOfCpSafe(0), 0u);
  EXPECT_EQ(plain->indexOfCpSafe(30), KXArray::NotFound);
  EXPECT_EQ(plain->indexOfCpSafe(-1), KXArray::NotFound);
  // After: the first record at or after the cp.
  EXPECT_EQ(plain->indexOfCpAfter(11), 3u);
  EXPECT_EQ(plain->indexOfCpAfter(21), 4u);  // the sentinel
  EXPECT_EQ(plain->indexOfCpAfter(31), KXArray::NotFound);
  EXPECT_EQ(plain->indexOfCpAfter(10), 2u);  // the record the search hit
  EXPECT_EQ(first->indexOfCpAfter(10), 1u);
  quint64 index = 0;
  EXPECT_EQ(plain->cpAfterCp(11, &index), 20);
  EXPECT_EQ(index, 3u);
  EXPECT_EQ(plain->cpAfterCp(25, &index), KXArrayCP::NoCp);
  EXPECT_EQ(index, KXArray::NotFound);
  auto empty = KXArrayCP::create(4, 0, 10, 0);
  EXPECT_EQ(empty->indexOfCp(5), 0u);
  EXPECT_EQ(empty->indexOfCpAfter(5), 0u);
}

TEST(KXArrayCP, AdjustCpsAfterAnEdit) {
  const struct {
    quint64 options;
    std::vector<qint32> expected;
  } cases[] = {
      {0, {0, 10, 10, 25, 35}},
      {KXArrayCP::FirstOfEquals | KXArrayCP::AdjustAtEditCp, {0, 15, 15, 25, 35}},
      {KXArrayCP::AdjustAtEditCp, {0, 10, 15, 25, 35}},
  };
  for (const auto& c : cases) {
    auto a = sample(c.options);
    a->adjustCpsAfter(10, 5);
    EXPECT_EQ(cps(*a), c.expected) << c.options;
    a->adjustCpsAfter(10, 0);
    EXPECT_EQ(cps(*a), c.expected) << c.options;
  }
  auto a = sample(0);
  a->adjustCpsAfter(0, -3, 1);  // explicit start: record 0 never moves
  EXPECT_EQ(cps(*a), (std::vector<qint32>{0, 7, 7, 17, 27}));
}

TEST(KXArrayCP, InsertAndDeleteRuns) {
  auto a = sample(0);
  ASSERT_TRUE(a->insertEntries(3, 1));
  EXPECT_EQ(a->count(), 7u);
  EXPECT_EQ(a->cpAtIndex(4), 10);
  EXPECT_EQ(a->maxCp(), 30);
  for (qint32 i = 0; i < 3; ++i) {
    a->replaceCp(1 + i, 1 + i);
    qint32 p = 100 + i;
    a->replaceEntryAtIndex(1 + i, &p);
  }
  EXPECT_EQ(cps(*a), (std::vector<qint32>{0, 1, 2, 3, 10, 10, 20, 30}));
  qint32 p = 0;
  EXPECT_EQ(a->cpGetEntry(&p, 2), 2);
  EXPECT_EQ(p, 101);
  EXPECT_EQ(a->cpGetEntry(&p, 7), 0);  // the sentinel is no real record
  EXPECT_EQ(p, 0);
  EXPECT_FALSE(a->insertEntries(1, 8));
  EXPECT_TRUE(a->insertEntries(0, 0));
  // Growth: room + max(missing, room / 4, 10).
  ASSERT_EQ(a->allocatedCount(), 10u);
  ASSERT_TRUE(a->insertEntries(10, a->count()));  // 8 missing: grows by 10
  EXPECT_EQ(a->allocatedCount(), 20u);
  ASSERT_TRUE(a->insertEntries(30, a->count()));  // 28 missing
  EXPECT_EQ(a->allocatedCount(), 48u);
  ASSERT_TRUE(a->insertEntries(1, a->count()));  // full: a quarter of 48 is 12
  EXPECT_EQ(a->allocatedCount(), 60u);
  EXPECT_EQ(a->maxCp(), 30);
  a->deleteEntries(1000, 3);  // never the sentinel
  EXPECT_EQ(cps(*a), (std::vector<qint32>{0, 1, 2, 30}));
  a->deleteEntries(5, 3);
  EXPECT_EQ(a->count(), 0u + 3);
  a->deleteEntryAtIndex(3);  // the sentinel is not deletable
  EXPECT_EQ(a->count(), 3u);
  a->setCount(1, 50);
  EXPECT_EQ(cps(*a), (std::vector<qint32>{0, 50}));
  a->setCount(5, 60);  // above the count: nothing
  EXPECT_EQ(cps(*a), (std::vector<qint32>{0, 50}));
  auto c = a->copy();
  ASSERT_TRUE(c);
  EXPECT_EQ(cps(*c), cps(*a));
  EXPECT_EQ(c->options(), a->options());
  // Copying records in keeps a sentinel: none at all is refused.
  EXPECT_FALSE(c->copyEntries(a->firstEntry(), 0));
  EXPECT_EQ(cps(*c), cps(*a));
}

// Tables built from an array check its stamp: every change moves it on, reading does not, and
// no two arrays (a copy included) share one.
TEST(KXArrayCP, StampMovesOnWithEveryChange) {
  auto a = sample(0);
  auto b = sample(0);
  EXPECT_NE(a->stamp(), b->stamp());
  EXPECT_NE(a->copy()->stamp(), a->stamp());
  qint32 v = 7;
  const qint32 sentinelOnly[2] = {30, 0};  // one whole record: cp, payload
  const std::vector<std::function<void()>> changes = {
      [&] { a->replaceEntryAtIndex(1, &v); },
      [&] { a->replaceCp(11, 1); },
      [&] { a->setMaxCp(40); },
      [&] { a->adjustCpsAfter(5, 3); },
      [&] { a->insertEntry(&v, 2, 12); },
      [&] { a->insertEntries(1, 0); },
      [&] { a->deleteEntryAtIndex(0); },
      [&] { a->deleteEntries(1, 0); },
      [&] { a->setCount(1); },
      [&] { a->deleteAllEntries(); },
      [&] { a->copyEntries(sentinelOnly, 1); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    const quint64 before = a->stamp();
    changes[i]();
    EXPECT_NE(a->stamp(), before);
    const quint64 after = a->stamp();
    a->indexOfCp(10);
    a->cpAtIndex(0);
    EXPECT_EQ(a->stamp(), after);
  }
}
