// ZPWindowController: the detail panel at the right edge of the window.
#include "ZPWindowController.h"

#include <QApplication>
#include <QSplitter>

#include "Defaults.h"
#include "KXDocumentWindow.h"
#include "KXSidePanelAnimation.h"
#include "ZPAppSettings.h"
#include "ZPDetailController.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"

void ZPWindowController::buildDetailPanel(KXDocumentWindow* window) {
  // The panes and the panel share one host without a layout: the panel's slide moves both.
  m_detailHost = new QWidget(window);
  m_detailHost->setObjectName(QStringLiteral("detailHost"));
  m_paneSplitter->setParent(m_detailHost);
  m_detailController = new ZPDetailController(this);
  ZPDetailView* panel = m_detailController->view();
  panel->setParent(m_detailHost);
  m_detailHost->installEventFilter(this);
  window->setCentralWidget(m_detailHost);
  m_paneSplitter->show();
  panel->show();
  layoutDetailHost();
}

void ZPWindowController::windowDidResignMain() {
  KXDocumentWC::windowDidResignMain();
  QWidget* panel = detailView();
  QWidget* frame = panel ? panel->window() : nullptr;
  QWidget* focus = frame ? frame->focusWidget() : nullptr;
  if (focus && m_thumbnailView && panel->isAncestorOf(focus)) m_thumbnailView->setFocus(Qt::OtherFocusReason);
}

QWidget* ZPWindowController::detailView() const { return m_detailController ? m_detailController->view() : nullptr; }

void ZPWindowController::layoutDetailHost() {
  QWidget* panel = detailView();
  if (!m_detailHost || !panel || m_detailAnimation) return;
  const int width = m_detailHost->width();
  const int height = m_detailHost->height();
  const bool shown = panel->parentWidget() == m_detailHost && !panel->isHidden();
  const int panelWidth = shown ? panel->width() : 0;
  m_paneSplitter->setGeometry(0, 0, std::max(0, width - panelWidth), height);
  if (shown) panel->setGeometry(width - panelWidth, 0, panelWidth, height);
}

void ZPWindowController::toggleDetail(bool animate) {
  QWidget* panel = detailView();
  if (!panel || m_detailAnimation) return;
  const bool wasShown = m_detailShown;
  m_detailShown = !wasShown;
  Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kShowDetail), !wasShown);
  if (!animate) {
    panel->setVisible(!wasShown);
    layoutDetailHost();
    return;
  }
  // The navigator and the grid keep their widths: the image view gives up or takes the room.
  auto* slide = new KXSidePanelAnimation(0.33, QEasingCurve::InOutQuad, this);
  slide->setPanel(panel);
  slide->setDonor(m_paneSplitter);
  slide->setRight(true);
  m_detailAnimation = slide;
  connect(slide, &QAbstractAnimation::finished, this, [this, slide] {
    m_detailAnimation = nullptr;
    slide->deleteLater();
    // Hides a panel that slid out (its animation is gone by the next pass).
    QMetaObject::invokeMethod(
        this, [this] { layoutDetailHost(); }, Qt::QueuedConnection);
  });
  slide->startAnimation();
}

void ZPWindowController::stepDetailPhoto(bool forward) {
  if (forward)
    nextPhoto();
  else
    previousPhoto();
}

void ZPWindowController::deleteDetailPhoto() { deletePhotos(true); }

void ZPWindowController::trashDetailPhoto() { trash(true); }

// The file pane offers Trash only for a photo whose image file is there to move, in a library
// that may change.
bool ZPWindowController::canTrashDetailPhoto() const {
  const ZPLibrary* lib = library();
  return lib && !lib->isLocked() && m_detailPhoto && m_detailPhoto->fileRef() && !m_detailPhoto->isFileLost();
}
