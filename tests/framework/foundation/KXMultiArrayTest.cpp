/*
 * Checks a table whose rows each hold a fixed number of variant objects: adding, inserting,
 * reading, replacing and deleting rows, growth past the first allocation, and that a copy keeps
 * its rows after the source is emptied.
 */
#include "KXMultiArray.h"

#include <gtest/gtest.h>

TEST(KXMultiArray, RowsHoldTheirObjects) {
  EXPECT_FALSE(KXMultiArray::create(0));
  auto a = KXMultiArray::create(2);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->objectCount(), 2u);
  for (int i = 0; i < 30; ++i)  // past the first growth, so rows are moved
    ASSERT_EQ(a->addEntryWithObjects({QStringLiteral("name %1").arg(i), QStringLiteral("value %1").arg(i)}),
              quint64(i));
  EXPECT_TRUE(a->insertEntryAtIndex(0, {QStringLiteral("first"), QVariant(), QStringLiteral("ignored")}));
  EXPECT_EQ(a->addEntry(nullptr), 31u);
  EXPECT_EQ(a->count(), 32u);
  QVariant row[3] = {1, 2, 3};
  a->getEntry(row, 0, 3);
  EXPECT_EQ(row[0].toString(), QStringLiteral("first"));
  EXPECT_FALSE(row[1].isValid());  // a nil ends the list early
  EXPECT_FALSE(row[2].isValid());  // beyond N
  // The insert at 0 shifted every row down one, so row 15 holds what was added as 14.
  a->getEntry(row, 15, 2);
  EXPECT_EQ(row[1].toString(), QStringLiteral("value 14"));
  a->getEntry(row, 99, 2);
  EXPECT_FALSE(row[0].isValid());
  EXPECT_FALSE(a->objectAt(31, 0).isValid());

  const QVariant repl[2] = {QStringLiteral("a"), QStringLiteral("b")};
  // After replacing row 1 and deleting row 0, the replaced row comes first and the row added as 1
  // comes second.
  a->replaceEntryAtIndex(1, repl);
  a->deleteEntryAtIndex(0);
  EXPECT_EQ(a->objectAt(0, 1).toString(), QStringLiteral("b"));
  EXPECT_EQ(a->objectAt(1, 0).toString(), QStringLiteral("name 1"));

  auto c = a->copy();
  a->deleteAllEntries();
  EXPECT_EQ(a->count(), 0u);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->count(), 31u);
  EXPECT_EQ(c->objectAt(29, 0).toString(), QStringLiteral("name 29"));
}
