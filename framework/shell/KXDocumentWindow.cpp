#include "KXDocumentWindow.h"

#include "KXDocumentWC.h"
#include "KXWindowTabsFrame.h"

#include <QCloseEvent>
#include <QEvent>

KXDocumentWC* KXDocumentWindow::controller() const { return m_controller; }

void KXDocumentWindow::clearController() { m_controller = nullptr; }

KXDocumentWindow::KXDocumentWindow(KXDocumentWC* controller, QWidget* parent)
    : QMainWindow(parent), m_controller(controller) {}

// The window manager's close button and Ctrl+W both land here: a dirty document keeps the window
// open while its save question runs; the controller closes it when the question ends.
void KXDocumentWindow::closeEvent(QCloseEvent* event) {
  KXDocumentWC* controller = m_controller;
  if (controller && !controller->isClosing()) {
    if (!controller->windowShouldClose(nullptr)) {
      event->ignore();
      return;
    }
    controller->windowWillClose();
  }
  event->accept();
  // A page of a tab group leaves its frame.
  if (KXWindowTabsFrame* frame = KXWindowTabsFrame::frameOf(this)) frame->pageDidClose(this);
}

void KXDocumentWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && m_controller) {
    if (isActiveWindow())
      m_controller->windowDidBecomeMain();
    else
      m_controller->windowDidResignMain();
  }
}
