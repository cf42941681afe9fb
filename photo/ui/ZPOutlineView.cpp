/*
 * Tree view that shows the navigator and adds its own delete, crop-key, drag and selection
 * behaviour. The constructor sets it up for single selection, in-place editing and drag and drop.
 * Each drag event first records whether the drag began in this program and which modifiers are
 * held, then lets the base class handle it, so anything reached from that handling can read the
 * values through the getters. Key and mouse handling set m_choosingRow only while the base class
 * runs. Delete goes to the window controller.
 */
#include "ZPOutlineView.h"

#include "KXPopoverBaseVC.h"
#include "ZPGroup.h"
#include "ZPNavigatorModel.h"
#include "ZPPhotoPasteboard.h"
#include "ZPWindowController.h"
#include "ZPWindowPhotos.h"

#include <QAction>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopedValueRollback>

ZPOutlineView::ZPOutlineView(ZPWindowController* controller, QWidget* parent)
    : QTreeView(parent), m_controller(controller) {
  setHeaderHidden(true);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  setAllColumnsShowFocus(true);
  setRootIsDecorated(true);
  setIndentation(14);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
}

// The drag is started here rather than by the view, which would remove the rows of a drag
// that ended in a move: the drop itself rearranges the library.
void ZPOutlineView::startDrag(Qt::DropActions) {
  // Only a single selected row is dragged; with none or several selected, no drag starts.
  const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
  if (rows.size() != 1 || !model()) return;
  QMimeData* data = model()->mimeData(rows);
  if (!data) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  // exec runs until the drag ends, and a move is chosen when both actions are allowed.
  drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

bool ZPOutlineView::dragStartedHere(const QDropEvent* event) {
  // Qt gives a source only for drags from this application, so the pasteboard mark covers drags
  // whose data was written here.
  return event->source() != nullptr || ZPPhotoPasteboard::writtenHere(event->mimeData());
}

void ZPOutlineView::dragEnterEvent(QDragEnterEvent* event) {
  // Both values are recorded before the base handler runs, so it works with this event's state.
  m_dragFromThisProcess = dragStartedHere(event);
  m_dropModifiers = event->modifiers();
  QTreeView::dragEnterEvent(event);
}

void ZPOutlineView::dragMoveEvent(QDragMoveEvent* event) {
  m_dragFromThisProcess = dragStartedHere(event);
  m_dropModifiers = event->modifiers();
  QTreeView::dragMoveEvent(event);
}

void ZPOutlineView::dropEvent(QDropEvent* event) {
  m_dragFromThisProcess = dragStartedHere(event);
  m_dropModifiers = event->modifiers();
  QTreeView::dropEvent(event);
}

// Closes open popovers as a side effect, and returns false when the model is not the navigator,
// nothing is selected, or the current row maps to no group.
bool ZPOutlineView::validateDelete(QAction* item) const {
  KXPopoverBaseVC::closePopovers();
  const QModelIndex current = currentIndex();
  auto* navigator = qobject_cast<ZPNavigatorModel*>(model());
  ZPGroup* group =
      navigator && selectionModel() && selectionModel()->hasSelection() ? navigator->itemForIndex(current) : nullptr;
  if (!group) return false;
  if (item) item->setText(group->isFolder() ? QStringLiteral("Delete Folder") : QStringLiteral("Delete Group"));
  return true;
}

void ZPOutlineView::deleteSelected() {
  if (m_controller) m_controller->deleteSelectedNavigatorItem();
}

void ZPOutlineView::selectAllPhotos() {
  if (m_controller) m_controller->parts().photos->selectAll();
}

void ZPOutlineView::keyPressEvent(QKeyEvent* event) {
  KXPopoverBaseVC::closePopovers();
  // Crop keys are checked first, so Return, Enter and Escape during a crop never reach the tree.
  if (HandleCroppingKey(this, event)) return;
  // The editing check keeps Delete and Backspace working as text keys inside a rename editor.
  if (state() != QAbstractItemView::EditingState &&
      (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && event->modifiers() == Qt::NoModifier) {
    deleteSelected();
    return;
  }
  // The rollback puts back the flag's earlier value when the base handler returns.
  const QScopedValueRollback<bool> choosing(m_choosingRow, true);
  QTreeView::keyPressEvent(event);
}

void ZPOutlineView::mousePressEvent(QMouseEvent* event) {
  const QScopedValueRollback<bool> choosing(m_choosingRow, true);
  QTreeView::mousePressEvent(event);
}

void ZPOutlineView::mouseReleaseEvent(QMouseEvent* event) {
  const QScopedValueRollback<bool> choosing(m_choosingRow, true);
  QTreeView::mouseReleaseEvent(event);
}

bool HandleCroppingKey(QWidget* view, QKeyEvent* event) {
  // Acts only when this view holds focus in its window.
  if (!view || !event || view->window()->focusWidget() != view) return false;
  const int key = event->key();
  if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) return false;
  auto* controller = qobject_cast<ZPWindowController*>(ZPWindowController::controllerForView(view));
  // With no controller or no crop in progress, false lets the caller handle the key normally.
  if (!controller || !controller->isCropping()) return false;
  if (key == Qt::Key_Escape)
    controller->cancelCrop();
  else
    controller->acceptCrop();
  return true;
}
