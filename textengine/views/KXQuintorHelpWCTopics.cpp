/*
 * Builds the topic outline model and answers the tree view from it. build turns the chapter names
 * into items, owning one per chapter in m_chapterMap, and links each item that has a parent into a
 * tree whose top level is m_topics. Each QModelIndex carries its item as the internal pointer.
 * index, parent and rowCount walk the children vectors, with an invalid parent standing for the
 * top level. An item keeps row −1 when it is left out, so indexForTopic gives it no index.
 */
#include "KXQuintorHelpWCTopics.h"

KXQuintorHelpWCTopics::KXQuintorHelpWCTopics(QObject* parent) : QAbstractItemModel(parent) {}

KXQuintorHelpWCTopics::~KXQuintorHelpWCTopics() = default;

void KXQuintorHelpWCTopics::build(const QStringList& chapterNames) {
  // The reset is required because freeing the old items leaves any existing index pointing at
  // freed memory.
  beginResetModel();
  m_topics.clear();
  m_chapterMap.clear();
  KXQuintorHelpTopic* level0 = nullptr;
  KXQuintorHelpTopic* level1 = nullptr;
  for (qsizetype i = 0; i < chapterNames.size(); ++i) {
    const QString& name = chapterNames.at(i);
    auto topic = std::make_unique<KXQuintorHelpTopic>();
    topic->index = uint32_t(i);
    // The leading TABs set the level: "\t\tFonts" becomes a level-2 item named Fonts.
    if (!name.startsWith(QLatin1Char('\t'))) {
      topic->name = name;
      topic->row = int(m_topics.size());
      m_topics.push_back(topic.get());
      level0 = topic.get();
      // A new top-level item ends the current level-1 one, so level-2 names that follow before a
      // new level-1 item are left out.
      level1 = nullptr;
    } else if (!name.startsWith(QLatin1String("\t\t"))) {
      topic->name = name.mid(1);
      topic->level = 1;
      // A second-level topic before any top-level one has no place in the outline.
      if (level0) {
        topic->parent = level0;
        topic->row = int(level0->topics.size());
        level0->topics.push_back(topic.get());
        level1 = topic.get();
      }
    } else {
      topic->name = name.mid(2);
      topic->level = 2;
      // A level-2 name with no current level-1 item keeps row −1 and stays out of the outline.
      if (level1) {
        topic->parent = level1;
        topic->row = int(level1->topics.size());
        level1->topics.push_back(topic.get());
      }
    }
    // Every chapter is owned here, even one left out, so topicForChapter can index by chapter
    // number.
    m_chapterMap.push_back(std::move(topic));
  }
  endResetModel();
}

KXQuintorHelpTopic* KXQuintorHelpWCTopics::topicForChapter(quint64 chapter) const {
  return chapter < m_chapterMap.size() ? m_chapterMap[chapter].get() : nullptr;
}

bool KXQuintorHelpWCTopics::isExpandable(const KXQuintorHelpTopic* topic) {
  return topic && topic->level < 2 && !topic->topics.empty();
}

QModelIndex KXQuintorHelpWCTopics::indexForTopic(const KXQuintorHelpTopic* topic) const {
  if (!topic || topic->row < 0) return QModelIndex();
  return createIndex(topic->row, 0, const_cast<KXQuintorHelpTopic*>(topic));
}

KXQuintorHelpTopic* KXQuintorHelpWCTopics::topicForIndex(const QModelIndex& index) const {
  // An index from another model, or an invalid one, gives null, which childrenOf reads as the top
  // level.
  return index.isValid() && index.model() == this ? static_cast<KXQuintorHelpTopic*>(index.internalPointer()) : nullptr;
}

const std::vector<KXQuintorHelpTopic*>& KXQuintorHelpWCTopics::childrenOf(const KXQuintorHelpTopic* topic) const {
  return topic ? topic->topics : m_topics;
}

QModelIndex KXQuintorHelpWCTopics::index(int row, int column, const QModelIndex& parent) const {
  // Only column 0 exists, under any parent.
  if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0)) return QModelIndex();
  const std::vector<KXQuintorHelpTopic*>& children = childrenOf(topicForIndex(parent));
  if (size_t(row) >= children.size()) return QModelIndex();
  return createIndex(row, 0, children[size_t(row)]);
}

QModelIndex KXQuintorHelpWCTopics::parent(const QModelIndex& child) const {
  const KXQuintorHelpTopic* topic = topicForIndex(child);
  // A top-level item's parent is null, so its parent index is the invalid root.
  return topic ? indexForTopic(topic->parent) : QModelIndex();
}

int KXQuintorHelpWCTopics::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return int(childrenOf(topicForIndex(parent)).size());
}

int KXQuintorHelpWCTopics::columnCount(const QModelIndex&) const { return 1; }

QVariant KXQuintorHelpWCTopics::data(const QModelIndex& index, int role) const {
  const KXQuintorHelpTopic* topic = topicForIndex(index);
  // The tooltip shows the same name as the display text.
  if (!topic || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return QVariant();
  return topic->name;
}

Qt::ItemFlags KXQuintorHelpWCTopics::flags(const QModelIndex& index) const {
  return topicForIndex(index) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
