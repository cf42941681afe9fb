#pragma once

// The help window's topic outline: one item per chapter of the help document. A chapter's name
// says its level by leading TABs: none for a top-level topic, one for a topic inside the last
// top-level one, two for a topic inside the last second-level one. Every chapter has its item
// (reachable by number); a chapter whose level has no parent to go into is left out of the
// outline. The model shows the outline to a QTreeView (one column, the names).

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

struct KXQuintorHelpTopic {
  QString name;  // without its leading TABs
  int level = 0;
  uint32_t index = 0;                       // the chapter number
  KXQuintorHelpTopic* parent = nullptr;     // null at the top level
  std::vector<KXQuintorHelpTopic*> topics;  // the items inside (levels 0 and 1 only)
  int row = -1;                             // position among its siblings; -1 when not shown
};

class KXQuintorHelpWCTopics : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit KXQuintorHelpWCTopics(QObject* parent = nullptr);
  ~KXQuintorHelpWCTopics() override;

  // Builds the items from the chapters' names, in chapter order.
  void build(const QStringList& chapterNames);

  uint32_t chapterCount() const { return uint32_t(m_chapterMap.size()); }
  // The item of a chapter; null for a number past the chapters.
  KXQuintorHelpTopic* topicForChapter(quint64 chapter) const;
  const std::vector<KXQuintorHelpTopic*>& topLevel() const { return m_topics; }
  // Whether an item shows a disclosure triangle: a level-0 or level-1 item with items inside.
  static bool isExpandable(const KXQuintorHelpTopic* topic);
  // The item's place in the model; invalid for an item outside the outline.
  QModelIndex indexForTopic(const KXQuintorHelpTopic* topic) const;
  KXQuintorHelpTopic* topicForIndex(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  const std::vector<KXQuintorHelpTopic*>& childrenOf(const KXQuintorHelpTopic* topic) const;

  std::vector<std::unique_ptr<KXQuintorHelpTopic>> m_chapterMap;
  std::vector<KXQuintorHelpTopic*> m_topics;
};
