#include "ZPOutlineView.h"

#include "KXPopoverBaseVC.h"
#include "ZPGroup.h"
#include "ZPNavigatorModel.h"
#include "ZPWindowController.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>

ZPOutlineView::ZPOutlineView(ZPWindowController* controller, QWidget* parent)
    : QTreeView(parent), m_controller(controller) {
  setHeaderHidden(true);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  setAllColumnsShowFocus(true);
  setRootIsDecorated(true);
  setIndentation(14);
}

bool ZPOutlineView::validateDelete(QAction* item) const {
  KXPopoverBaseVC::closePopovers();
  const QModelIndex current = currentIndex();
  auto* navigator = qobject_cast<ZPNavigatorModel*>(model());
  ZPGroup* group = navigator && selectionModel() && selectionModel()->hasSelection() ? navigator->itemForIndex(current)
                                                                                      : nullptr;
  if (!group) return false;
  if (item) item->setText(group->isFolder() ? QStringLiteral("Delete Folder") : QStringLiteral("Delete Group"));
  return true;
}

void ZPOutlineView::deleteSelected() {
  if (m_controller) m_controller->deleteSelectedNavigatorItem();
}

void ZPOutlineView::selectAllPhotos() {
  if (m_controller) m_controller->selectAll();
}

void ZPOutlineView::keyPressEvent(QKeyEvent* event) {
  KXPopoverBaseVC::closePopovers();
  if (HandleCroppingKey(this, event)) return;
  if (state() != QAbstractItemView::EditingState &&
      (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && event->modifiers() == Qt::NoModifier) {
    deleteSelected();
    return;
  }
  QTreeView::keyPressEvent(event);
}

bool HandleCroppingKey(QWidget* view, QKeyEvent* event) {
  if (!view || !event || view->window()->focusWidget() != view) return false;
  const int key = event->key();
  if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) return false;
  auto* controller = qobject_cast<ZPWindowController*>(ZPWindowController::controllerForView(view));
  if (!controller || !controller->isCropping()) return false;
  if (key == Qt::Key_Escape)
    controller->cancelCrop();
  else
    controller->acceptCrop();
  return true;
}
