/*
 * Presents the library as a Qt item tree: groups are the top-level rows, and folders and
 * subfolders are their children. Each index's internal pointer is the ZPGroup itself. parent()
 * rebuilds a row by scanning the parent's folders, or the library's groups, in rowOf. setLibrary
 * and reload reset the whole model, so views drop every index after any tree change. Renaming and
 * dragging are handed to std::function handlers that the owner installs; without them, drops are
 * refused and names are set directly.
 */
#include "ZPNavigatorModel.h"

#include "KXFormatString.h"
#include "ZPFolder.h"
#include "ZPLibrary.h"
#include "ZPPhotoPasteboard.h"

#include <QApplication>
#include <QFont>
#include <QMimeData>
#include <QPalette>

ZPNavigatorModel::ZPNavigatorModel(QObject* parent) : QAbstractItemModel(parent) {}

// The reset brackets the pointer swap, so that no view keeps indexes pointing into the old
// library.
void ZPNavigatorModel::setLibrary(ZPLibrary* library) {
  beginResetModel();
  m_library = library;
  endResetModel();
}

// An empty reset makes views query everything again, in place of row insert and remove signals.
void ZPNavigatorModel::reload() {
  beginResetModel();
  endResetModel();
}

ZPGroup* ZPNavigatorModel::itemForIndex(const QModelIndex& index) const {
  return index.isValid() ? static_cast<ZPGroup*>(index.internalPointer()) : nullptr;
}

bool ZPNavigatorModel::isRenamable(const ZPGroup* item) {
  return item && (item->isFolder() || item->groupType() == ZPGroup::Normal);
}

// Linear scan. An item with a parent container is looked for among that parent's folders,
// otherwise among the top-level groups. It gives -1 when absent, such as for an item of another
// library.
int ZPNavigatorModel::rowOf(const ZPGroup* item) const {
  if (!item || !m_library) return -1;
  if (const ZPGroup* parent = item->parentContainer()) {
    const ZPFolderList& folders = parent->folders();
    for (std::size_t i = 0; i < folders.size(); ++i)
      if (folders[i].get() == item) return static_cast<int>(i);
    return -1;
  }
  const ZPGroupList& groups = m_library->groups();
  for (std::size_t i = 0; i < groups.size(); ++i)
    if (groups[i].get() == item) return static_cast<int>(i);
  return -1;
}

QModelIndex ZPNavigatorModel::indexForItem(const ZPGroup* item, int column) const {
  const int row = rowOf(item);
  // The const_cast is there because createIndex stores a non-const pointer.
  return row < 0 ? QModelIndex() : createIndex(row, column, const_cast<ZPGroup*>(item));
}

QModelIndex ZPNavigatorModel::index(int row, int column, const QModelIndex& parent) const {
  // Only the name and count columns exist.
  if (!m_library || row < 0 || column < 0 || column > 1) return {};
  if (!parent.isValid()) {
    const ZPGroupList& groups = m_library->groups();
    return row < static_cast<int>(groups.size()) ? createIndex(row, column, groups[row].get()) : QModelIndex();
  }
  ZPGroup* container = itemForIndex(parent);
  if (!container || row >= static_cast<int>(container->folders().size())) return {};
  // The upcast keeps every internal pointer a ZPGroup*, whatever the depth; data() casts back to
  // ZPFolder after checking isFolder.
  return createIndex(row, column, static_cast<ZPGroup*>(container->folders()[row].get()));
}

QModelIndex ZPNavigatorModel::parent(const QModelIndex& child) const {
  ZPGroup* item = itemForIndex(child);
  if (!item) return {};
  ZPGroup* parent = item->parentContainer();
  // indexForItem defaults to column 0, and a top-level group, having no parent container, gets the
  // root.
  return parent ? indexForItem(parent) : QModelIndex();
}

int ZPNavigatorModel::rowCount(const QModelIndex& parent) const {
  if (!m_library) return 0;
  if (!parent.isValid()) return static_cast<int>(m_library->groups().size());
  // Only column 0 has children, so the count column never shows expand arrows.
  if (parent.column() != 0) return 0;
  ZPGroup* container = itemForIndex(parent);
  return container ? static_cast<int>(container->folders().size()) : 0;
}

int ZPNavigatorModel::columnCount(const QModelIndex&) const { return 2; }

QVariant ZPNavigatorModel::data(const QModelIndex& index, int role) const {
  ZPGroup* item = itemForIndex(index);
  if (!item) return {};
  const bool isFolder = item->isFolder();
  if (index.column() == NameColumn) {
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole:
      case Qt::ToolTipRole:
        return item->name();
      case Qt::FontRole:
        // Groups are shown bold, while folders keep the view's default font.
        if (!isFolder) {
          QFont bold = QApplication::font();
          bold.setBold(true);
          return bold;
        }
        return {};
      case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
      default:
        return {};
    }
  }
  // Groups have no count, so their count cell is empty.
  if (!isFolder) return {};
  if (role == Qt::DisplayRole) {
    // A collapsed folder counts its subfolders' photos too.
    const quint64 count = static_cast<ZPFolder*>(item)->photoCount(false);
    // A zero count shows an empty cell rather than "0".
    return count == 0 ? QVariant() : QVariant(FormatString(QStringLiteral("%,d"), qint64(count)));
  }
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

bool ZPNavigatorModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  ZPGroup* item = itemForIndex(index);
  // Refuses other roles, the count column, and items that isRenamable rejects.
  if (role != Qt::EditRole || index.column() != NameColumn || !isRenamable(item)) return false;
  const QString name = value.toString();
  // An unchanged name returns false, so neither the handler nor dataChanged fires.
  if (name == item->name()) return false;
  // With a handler installed, the handler applies the name and may refuse it. Only without one is
  // the name set here.
  if (m_renameHandler ? !m_renameHandler(item, name) : false) return false;
  if (!m_renameHandler) item->setName(name);
  Q_EMIT dataChanged(index, index);
  return true;
}

Qt::ItemFlags ZPNavigatorModel::flags(const QModelIndex& index) const {
  ZPGroup* item = itemForIndex(index);
  // The view asks the root whether drops between top-level rows and on the empty area below
  // them may happen at all; the drop handler judges each one.
  if (!item) return index.isValid() ? Qt::NoItemFlags : Qt::ItemIsDropEnabled;
  // Every item can be dragged and dropped on; whether a given drop is accepted is left to the drop
  // handler.
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  if (index.column() == NameColumn && isRenamable(item)) f |= Qt::ItemIsEditable;
  return f;
}

QVariant ZPNavigatorModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The count column's header is left blank.
  return section == NameColumn ? QStringLiteral("name") : QString();
}

// ---- Drags

QStringList ZPNavigatorModel::mimeTypes() const {
  // Views offer a drop only for data carrying one of these types.
  return {ZPPhotoPasteboard::kFolderDrag, ZPPhotoPasteboard::kGroupDrag, ZPPhotoPasteboard::kDragPhoto,
          ZPPhotoPasteboard::kFileNames};
}

QMimeData* ZPNavigatorModel::mimeData(const QModelIndexList& indexes) const {
  // One row at a time (its cells come as several indexes).
  ZPGroup* item = nullptr;
  for (const QModelIndex& index : indexes) {
    ZPGroup* at = itemForIndex(index);
    // Indexes from two different rows give no drag data, which cancels the drag.
    if (item && at != item) return nullptr;
    item = at;
  }
  return item && m_dragDataHandler ? m_dragDataHandler(item) : nullptr;
}

bool ZPNavigatorModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                       const QModelIndex& parent) const {
  // The drop action and column are ignored; the handler alone judges, with perform false.
  return m_dropHandler && m_dropHandler(data, itemForIndex(parent), row, false);
}

bool ZPNavigatorModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) {
  // The same handler carries out the drop with perform true; it returns false when no handler is
  // installed.
  return m_dropHandler && m_dropHandler(data, itemForIndex(parent), row, true);
}
