/*
 * Hosts the effect view and routes its change records and unchanged checks to the window's undo
 * manager, giving the view the detail photo on every selection change.
 */
#include "ZPDetailEffectVC.h"

#include <QVBoxLayout>

#include "ZPDetailController.h"
#include "ZPEffectView.h"
#include "ZPPhoto.h"
#include "ZPWindowContext.h"
#include "ZPWindowUndo.h"

ZPDetailEffectVC::ZPDetailEffectVC(ZPDetailController* detail, QWidget* parent) : ZPDetailBaseVC(detail, parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_effectView = new ZPEffectView(library(), this);
  m_effectView->setObjectName(QStringLiteral("effectView"));
  layout->addWidget(m_effectView);
  // Guarded: once the controller is destroyed or shut down, both callbacks find no window and
  // return false.
  QPointer<ZPDetailController> panel = detail;
  m_effectView->setChangeRecorder([panel](const std::shared_ptr<ZPPhoto>& photo, bool joinsCurrent) {
    ZPWindowContext* window = panel ? panel->context() : nullptr;
    return window && window->undo().recordEffectsChange(photo, joinsCurrent);
  });
  m_effectView->setUnchangedCheck([panel](const std::shared_ptr<ZPPhoto>&) {
    ZPWindowContext* window = panel ? panel->context() : nullptr;
    return window && window->undo().withdrawIfUnchanged();
  });
}

void ZPDetailEffectVC::selectionChanged() {
  ZPDetailBaseVC::selectionChanged();
  // The photo's chain may have changed (an undo, the effect dialog): the controls are made anew.
  m_effectView->setPhoto(photo());
}
