// The library window's detail panel at the right edge of the window.
#include "ZPWindowDetail.h"

#include <QApplication>
#include <QSplitter>

#include "Defaults.h"
#include "KXDocumentWindow.h"
#include "KXSidePanelAnimation.h"
#include "ZPAppSettings.h"
#include "ZPDetailController.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPWindowContext.h"
#include "ZPWindowFind.h"
#include "ZPWindowParts.h"
#include "ZPWindowPhotos.h"
#include "ZPWindowTrash.h"

ZPWindowDetail::ZPWindowDetail(ZPWindowContext& context, const ZPWindowParts& parts)
    : m_context(context), m_parts(parts) {}

ZPLibrary* ZPWindowDetail::library() const { return m_context.library(); }

void ZPWindowDetail::buildDetailPanel(KXDocumentWindow* window, QSplitter* panes) {
  // The panes and the panel share one host without a layout: the panel's slide moves both.
  m_panes = panes;
  m_detailHost = new QWidget(window);
  m_detailHost->setObjectName(QStringLiteral("detailHost"));
  panes->setParent(m_detailHost);
  m_detailController = new ZPDetailController(&m_context, this);
  ZPDetailView* panel = m_detailController->view();
  panel->setParent(m_detailHost);
  m_detailHost->installEventFilter(m_context.lifetime());
  window->setCentralWidget(m_detailHost);
  panes->show();
  panel->show();
  layoutDetailHost();
}

void ZPWindowDetail::windowDidResignMain() {
  QWidget* panel = detailView();
  QWidget* frame = panel ? panel->window() : nullptr;
  QWidget* focus = frame ? frame->focusWidget() : nullptr;
  if (focus && panel->isAncestorOf(focus)) m_context.focusGrid();
}

ZPDetailController* ZPWindowDetail::detailController() const { return m_detailController; }

QWidget* ZPWindowDetail::detailView() const { return m_detailController ? m_detailController->view() : nullptr; }

bool ZPWindowDetail::isDetailSliding() const { return m_detailAnimation != nullptr; }

void ZPWindowDetail::layoutDetailHost() {
  QWidget* panel = detailView();
  if (!m_detailHost || !panel || m_detailAnimation) return;
  const int width = m_detailHost->width();
  const int height = m_detailHost->height();
  const bool shown = panel->parentWidget() == m_detailHost && !panel->isHidden();
  const int panelWidth = shown ? panel->width() : 0;
  if (m_panes) m_panes->setGeometry(0, 0, std::max(0, width - panelWidth), height);
  if (shown) panel->setGeometry(width - panelWidth, 0, panelWidth, height);
}

void ZPWindowDetail::toggleDetail(bool animate) {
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
  // The slide is a child of the window's lifetime object, as is the panel's controller.
  auto* slide = new KXSidePanelAnimation(0.33, QEasingCurve::InOutQuad, m_context.lifetime());
  slide->setPanel(panel);
  slide->setDonor(m_panes);
  slide->setRight(true);
  m_detailAnimation = slide;
  QObject::connect(slide, &QAbstractAnimation::finished, m_context.lifetime(), [this, slide] {
    m_detailAnimation = nullptr;
    slide->deleteLater();
    // Hides a panel that slid out (its animation is gone by the next pass).
    QMetaObject::invokeMethod(
        m_context.lifetime(), [this] { layoutDetailHost(); }, Qt::QueuedConnection);
  });
  slide->startAnimation();
}

void ZPWindowDetail::stepDetailPhoto(bool forward) {
  if (forward)
    m_parts.photos->nextPhoto();
  else
    m_parts.photos->previousPhoto();
}

void ZPWindowDetail::deleteDetailPhoto() { m_parts.photos->deletePhotos(true); }

void ZPWindowDetail::trashDetailPhoto() { m_parts.trash->trash(true); }

// Finds the next photo matching the criteria, as the find sheet's Find does.
void ZPWindowDetail::quickSearch(ZPFindCriteria* criteria) { m_parts.find->findSheetFinished(nullptr, true, criteria); }

// The file pane offers Trash only for a photo whose image file is there to move, in a library
// that may change.
bool ZPWindowDetail::canTrashDetailPhoto() const {
  const ZPLibrary* lib = library();
  const std::shared_ptr<ZPPhoto>& photo = m_context.detailPhoto();
  return lib && !lib->isLocked() && photo && photo->fileRef() && !photo->isFileLost();
}
