/*
 * Tests an array whose records pair a string with a fixed-length payload: which payload lengths
 * create accepts, reading a string and its payload together, and that the array keeps its own
 * string copies through growth, deletion, replacement and copying. It also covers search in sorted
 * and unsorted mode and sorting with the default or a custom comparison. The helpers build arrays
 * with 4-byte payloads numbered in order of addition and read the strings back, so a test can see
 * both where each string went and which payload followed it.
 */
#include "KXArrayString.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A null pointer in the list adds a null QString, which the search and sort tests use; payloads
// count 0, 1, 2… so after a sort each payload still shows the string's starting position.
std::unique_ptr<KXArrayString> stringArray(std::initializer_list<const char*> strings) {
  auto a = KXArrayString::create(4);
  qint32 n = 0;
  for (const char* s : strings) {
    a->addEntry(&n, s ? QString::fromUtf8(s) : QString());
    ++n;
  }
  return a;
}

QStringList strings(const KXArrayString& a) {
  QStringList out;
  for (quint64 i = 0; i < a.count(); ++i) out << a.stringAtIndex(i);
  return out;
}

}  // namespace

TEST(KXArrayString, PayloadAndStringAccess) {
  // A payload length of 3 is refused, while 4 here and 0 below are accepted.
  EXPECT_FALSE(KXArrayString::create(3));
  auto a = KXArrayString::create(4, 2);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->entryLength(), 4u);
  // Room for only 2 records is asked for, yet 10 are allocated.
  EXPECT_EQ(a->allocatedCount(), 10u);
  qint32 p = 42;
  EXPECT_EQ(a->addEntry(&p, QStringLiteral("x")), 0u);
  p = 43;
  EXPECT_EQ(a->addEntry(&p), 1u);
  qint32 out = 0;
  EXPECT_EQ(a->stringAndEntry(&out, 0), QStringLiteral("x"));
  EXPECT_EQ(out, 42);
  EXPECT_TRUE(a->stringAtIndex(1).isNull());
  EXPECT_EQ(*static_cast<qint32*>(a->entryAtIndex(1)), 43);
  out = 7;
  // An index past the end gives a null string and zeroes the payload, overwriting the 7.
  EXPECT_TRUE(a->stringAndEntry(&out, 5).isNull());
  EXPECT_EQ(out, 0);
  // Without payload, payload pointers are null.
  auto bare = KXArrayString::create(0);
  bare->addEntry(nullptr, QStringLiteral("only"));
  EXPECT_EQ(bare->entryAtIndex(0), nullptr);
  EXPECT_EQ(bare->stringAtIndex(0), QStringLiteral("only"));
}

TEST(KXArrayString, OwnsCopiesAcrossGrowthAndDeletion) {
  auto a = KXArrayString::create(2);
  for (int i = 0; i < 50; ++i) {
    QString s = QStringLiteral("item %1").arg(i);
    quint16 p = quint16(i);
    // Each string goes in at index 0, so the order ends reversed with item 49 first, and 50
    // records push the array through several growths.
    ASSERT_TRUE(a->insertEntry(&p, s, 0));
    s[0] = QLatin1Char('X');  // the array holds its own copy
  }
  EXPECT_EQ(a->stringAtIndex(0), QStringLiteral("item 49"));
  EXPECT_EQ(a->stringAtIndex(49), QStringLiteral("item 0"));
  a->deleteEntryAtIndex(0);
  EXPECT_EQ(a->stringAtIndex(0), QStringLiteral("item 48"));
  quint16 p = 0;
  EXPECT_TRUE(a->replaceEntry(&p, QStringLiteral("new"), 3));
  EXPECT_EQ(a->stringAtIndex(3), QStringLiteral("new"));
  // A null string deletes the record: 50 inserted, one deleted gives 49, and this makes 48.
  EXPECT_TRUE(a->replaceEntry(nullptr, QString(), 3));  // null string deletes
  EXPECT_EQ(a->count(), 48u);
  // An index equal to the count appends, bringing the count back to 49.
  EXPECT_TRUE(a->replaceEntry(&p, QStringLiteral("end"), a->count()));  // count appends
  EXPECT_EQ(a->stringAtIndex(48), QStringLiteral("end"));
  // An index past the count is refused rather than appending.
  EXPECT_FALSE(a->replaceEntry(&p, QStringLiteral("far"), 100));
  auto c = a->copy();
  // Clearing the original after copying shows the copy holds its own strings: it keeps all 49.
  a->deleteAllEntries();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->count(), 49u);
  EXPECT_EQ(c->stringAtIndex(48), QStringLiteral("end"));
  // The forms that would break string ownership do nothing.
  c->setCount(2);
  EXPECT_EQ(c->count(), 49u);
}

TEST(KXArrayString, CopyEntriesFromItself) {
  auto a = stringArray({"x", "y", "z"});
  // The source is taken 8 bytes before record 1's payload, where the test takes record 1 to start;
  // copying two records from there over the array itself leaves y and z.
  ASSERT_TRUE(a->copyEntries(a->entryAtIndex(1) ? static_cast<char*>(a->entryAtIndex(1)) - 8 : nullptr, 2));
  EXPECT_EQ(strings(*a), (QStringList{"y", "z"}));
  auto b = stringArray({"p"});
  // The same source, in another array, replaces b's single record with two.
  ASSERT_TRUE(b->copyEntries(static_cast<char*>(a->entryAtIndex(0)) - 8, 2));
  EXPECT_EQ(strings(*b), (QStringList{"y", "z"}));
}

TEST(KXArrayString, FindString) {
  auto sorted = stringArray({"A", "C", "e"});
  const struct {
    const char* needle;
    bool found;
    quint64 index;
  } cases[] = {{"b", false, 1}, {"a", true, 0},  {"E", true, 2},
               {"0", false, 0}, {"z", false, 3}, {"", false, KXArray::NotFound}};
  for (const auto& c : cases) {
    quint64 index = 12345;
    EXPECT_EQ(sorted->findString(QString::fromUtf8(c.needle), true, &index), c.found) << c.needle;
    EXPECT_EQ(index, c.index) << c.needle;
  }
  auto unsorted = stringArray({"q", nullptr, "B", "b"});
  quint64 index = 0;
  // Unsorted search scans in order past the null entry and stops at the first case-insensitive
  // match, B at 2, not b at 3.
  EXPECT_TRUE(unsorted->findString(QStringLiteral("b"), false, &index));
  EXPECT_EQ(index, 2u);
  EXPECT_FALSE(unsorted->findString(QStringLiteral("x"), false, &index));
  // A miss in unsorted mode sets the index to the count, 4.
  EXPECT_EQ(index, 4u);
}

TEST(KXArrayString, SortedInsertionAndSort) {
  auto a = KXArrayString::create(4);
  for (const char* s : {"pear", "Apple", "fig", "banana", "apple2", "Zed"}) {
    qint32 p = 0;
    // Each insertion lands in case-insensitive order, which is why Zed ends last and Apple
    // precedes apple2.
    EXPECT_TRUE(a->insertEntryWithSortedString(&p, QString::fromUtf8(s)));
  }
  // A null string is refused by sorted insertion.
  EXPECT_FALSE(a->insertEntryWithSortedString(nullptr, QString()));
  EXPECT_EQ(strings(*a), (QStringList{"Apple", "apple2", "banana", "fig", "pear", "Zed"}));

  auto b = stringArray({"delta", nullptr, "Alpha", "charlie", "Bravo"});
  // With no comparison given, the null string sorts first and the rest in case-insensitive order.
  b->sortStringEntriesWithContext(nullptr, nullptr);
  EXPECT_EQ(strings(*b), (QStringList{QString(), "Alpha", "Bravo", "charlie", "delta"}));
  // Payloads travel with their strings; a custom comparison sorts by payload, descending.
  b->sortStringEntriesWithContext(nullptr, [](const QString&, const void* pa, const QString&, const void* pb, void*) {
    const qint32 x = *static_cast<const qint32*>(pa), y = *static_cast<const qint32*>(pb);
    return x < y ? 1 : (x > y ? -1 : 0);
  });
  // The payloads were delta 0, null 1, Alpha 2, charlie 3, Bravo 4; answering 1 when the first
  // payload is smaller puts them 4, 3, 2, 1, 0.
  EXPECT_EQ(strings(*b), (QStringList{"Bravo", "charlie", "Alpha", QString(), "delta"}));
}
