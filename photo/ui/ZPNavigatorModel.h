#pragma once

#include <QAbstractItemModel>
#include <QFont>

#include <functional>

class ZPGroup;
class ZPLibrary;

// The navigator's data: the library's groups at the top, each group's folders and each folder's
// subfolders below. Column 0 is the name ("name"), column 1 a folder's photo count. Items are the
// model's groups and folders themselves; the model is reloaded whenever the tree changes.
class ZPNavigatorModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Column { NameColumn = 0, CountColumn = 1 };

  explicit ZPNavigatorModel(QObject* parent = nullptr);

  void setLibrary(ZPLibrary* library);
  ZPLibrary* library() const { return m_library; }
  void reload();

  ZPGroup* itemForIndex(const QModelIndex& index) const;
  QModelIndex indexForItem(const ZPGroup* item, int column = 0) const;

  // Renaming: the controller checks and applies a new name (and marks the library dirty).
  using RenameHandler = std::function<bool(ZPGroup* item, const QString& name)>;
  void setRenameHandler(RenameHandler handler) { m_renameHandler = std::move(handler); }

  // Drags: the data of a dragged item, and judging (perform false) or performing a drop on an
  // item (null: between top-level rows) at a child index (-1: onto the item).
  using DragDataHandler = std::function<QMimeData*(ZPGroup* item)>;
  using DropHandler = std::function<bool(const QMimeData* data, ZPGroup* item, int childIndex, bool perform)>;
  void setDragHandlers(DragDataHandler dragData, DropHandler drop) {
    m_dragDataHandler = std::move(dragData);
    m_dropHandler = std::move(drop);
  }
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }

  // Only ordinary groups and folders may be renamed.
  static bool isRenamable(const ZPGroup* item);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  int rowOf(const ZPGroup* item) const;

  ZPLibrary* m_library = nullptr;
  RenameHandler m_renameHandler;
  DragDataHandler m_dragDataHandler;
  DropHandler m_dropHandler;
};
