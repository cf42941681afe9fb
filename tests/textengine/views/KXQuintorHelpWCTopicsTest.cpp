// The topic outline built from chapter names: TABs nest a topic under the last one of the level
// above; a topic with no such parent has its item (reachable by number) but no row.

#include "KXQuintorHelpWCTopics.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(HelpTopicsTest, TabsNestTopicsAndOrphansStayOutOfTheOutline) {
  KXQuintorHelpWCTopics topics;
  topics.build({QStringLiteral("\tEarly"),                               // level 1 before any top-level topic
                QStringLiteral("Welcome"), QStringLiteral("\t\tStray"),  // level 2 with no level-1 parent
                QStringLiteral("\tLibraries"), QStringLiteral("\t\tSaving"), QStringLiteral("\t\tLost files"),
                QStringLiteral(""), QStringLiteral("Tools"), QStringLiteral("\tFind")});
  ASSERT_EQ(topics.chapterCount(), 9u);
  EXPECT_EQ(topics.topicForChapter(9), nullptr);
  EXPECT_EQ(topics.topicForChapter(~0ull), nullptr);

  const struct {
    const char* name;
    int level;
    int row;
    int parentChapter;  // -1: top level or none
  } expected[] = {
      {"Early", 1, -1, -1},    {"Welcome", 0, 0, -1}, {"Stray", 2, -1, -1}, {"Libraries", 1, 0, 1}, {"Saving", 2, 0, 3},
      {"Lost files", 2, 1, 3}, {"", 0, 1, -1},        {"Tools", 0, 2, -1},  {"Find", 1, 0, 7},
  };
  for (uint32_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    const KXQuintorHelpTopic* t = topics.topicForChapter(i);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->index, i);
    EXPECT_EQ(t->name, QString::fromUtf8(expected[i].name));
    EXPECT_EQ(t->level, expected[i].level);
    EXPECT_EQ(t->row, expected[i].row);
    EXPECT_EQ(t->parent, expected[i].parentChapter < 0 ? nullptr : topics.topicForChapter(expected[i].parentChapter));
    const QModelIndex index = topics.indexForTopic(t);
    EXPECT_EQ(index.isValid(), expected[i].row >= 0);
    if (index.isValid()) {
      EXPECT_EQ(topics.topicForIndex(index), t);
      EXPECT_EQ(index.data().toString(), t->name);
      EXPECT_EQ(topics.topicForIndex(index.parent()), t->parent);
    }
  }
  // What the tree view sees.
  EXPECT_EQ(topics.rowCount(), 3);
  EXPECT_EQ(topics.columnCount(), 1);
  const QModelIndex welcome = topics.index(0, 0);
  EXPECT_EQ(topics.rowCount(welcome), 1);
  EXPECT_EQ(topics.rowCount(topics.index(0, 0, welcome)), 2);
  EXPECT_FALSE(topics.index(3, 0).isValid());
  EXPECT_FALSE(topics.index(0, 1).isValid());
  EXPECT_TRUE(KXQuintorHelpWCTopics::isExpandable(topics.topicForChapter(1)));
  EXPECT_TRUE(KXQuintorHelpWCTopics::isExpandable(topics.topicForChapter(3)));
  EXPECT_FALSE(KXQuintorHelpWCTopics::isExpandable(topics.topicForChapter(4)));
  EXPECT_FALSE(KXQuintorHelpWCTopics::isExpandable(topics.topicForChapter(6)));
}

}  // namespace
