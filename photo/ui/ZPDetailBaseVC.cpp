/*
 * Base of the detail panel's panes. The controller is held weakly, so every accessor that goes
 * through it returns null once the controller is gone. selectionChanged() works out two states
 * from the shown photo and enables the registered controls to match; a registered control that has
 * been deleted is skipped.
 */
#include "ZPDetailBaseVC.h"

#include "ZPDetailController.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"

ZPDetailBaseVC::ZPDetailBaseVC(ZPDetailController* detail, QWidget* parent)
    : QWidget(parent), m_detail(detail), m_library(detail ? detail->library() : nullptr) {
  // Without a library there is no updateDetail connection, so the pane refreshes only when
  // selectionChanged() is called directly.
  if (m_library)
    connect(m_library->notifier(), &ZPLibraryNotifier::updateDetail, this, &ZPDetailBaseVC::selectionChanged);
}

ZPDetailBaseVC::~ZPDetailBaseVC() = default;

ZPDetailController* ZPDetailBaseVC::detail() const { return m_detail; }

ZPWindowContext* ZPDetailBaseVC::context() const { return m_detail ? m_detail->context() : nullptr; }

ZPWindowDetail* ZPDetailBaseVC::part() const { return m_detail ? m_detail->part() : nullptr; }

ZPLibrary* ZPDetailBaseVC::library() const { return m_detail ? m_detail->library() : nullptr; }

std::shared_ptr<ZPPhoto> ZPDetailBaseVC::photo() const { return m_detail ? m_detail->photo() : nullptr; }

void ZPDetailBaseVC::selectionChanged() {
  const std::shared_ptr<ZPPhoto> shown = photo();
  m_havePhoto = shown != nullptr;
  // No photo also counts as a missing file, so file controls are disabled whenever photo controls
  // are.
  m_missingFile = !shown || shown->isFileLost();
  for (const QPointer<QWidget>& control : m_photoControls)
    if (control) control->setEnabled(m_havePhoto);
  for (const QPointer<QWidget>& control : m_fileControls)
    if (control) control->setEnabled(!m_missingFile);
}

void ZPDetailBaseVC::postRedraw(const std::shared_ptr<ZPPhoto>& photo) const {
  if (!photo) return;
  // A null photo, or a pane with no library, posts nothing.
  if (m_library) Q_EMIT m_library->notifier()->redrawPhoto(photo.get());
}
