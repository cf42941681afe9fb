/*
 * Counts the live popover controllers in one file-wide number and closes them all through a single
 * notification. Each controller registers when it is built and subscribes to the close-popovers
 * notice. popoverWillClose is reached from the popover's Close event, or directly when the popover
 * is already hidden. It records the input that closed the popover, tells the dependent,
 * unregisters, and schedules the popover and the controller for deletion. The remembered close is
 * cleared on the next event-loop turn, and also when a new controller is created.
 */
#include "KXPopoverBaseVC.h"

#include "KXNotifications.h"
#include "NotificationCenter.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTimer>

namespace {

unsigned popoverCount = 0;
// Cleared by a zero-delay timer after each close, so callers see it only while the input that
// closed the popover is still being handled.
std::optional<KXPopoverCloseEvent> popoverLastClose;

}  // namespace

KXPopoverBaseVC::KXPopoverBaseVC(QObject* parent) : QObject(parent) {
  NotificationCenter::defaultCenter().addObserver(
      KXNotification::kClosePopovers, nullptr, [this](const Notification&) { closePopover(); }, this);
  ++popoverCount;
  m_registered = true;
  popoverLastClose.reset();
}

KXPopoverBaseVC::~KXPopoverBaseVC() {
  if (m_popover) m_popover->removeEventFilter(this);
  unregister();
}

void KXPopoverBaseVC::unregister() {
  NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  if (!m_registered) return;
  m_registered = false;
  // The guard keeps the unsigned count from wrapping below zero if unregister ever runs with the
  // count already at 0.
  if (popoverCount > 0) --popoverCount;
}

void KXPopoverBaseVC::setPopover(QWidget* popover) {
  if (m_popover) m_popover->removeEventFilter(this);
  m_popover = popover;
  if (!popover) return;
  popover->setWindowFlag(Qt::Popup);
  popover->installEventFilter(this);
}

void KXPopoverBaseVC::closePopover() {
  // A hidden popover sends no Close event, so the filter would never run; the close path is called
  // directly instead.
  if (m_popover && m_popover->isVisible())
    m_popover->close();
  else if (m_popover)
    popoverWillClose();
}

bool KXPopoverBaseVC::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_popover && event->type() == QEvent::Close) popoverWillClose();
  return QObject::eventFilter(watched, event);
}

void KXPopoverBaseVC::popoverWillClose() {
  // The input that closed the popover, remembered until the event loop turns once more.
  KXPopoverCloseEvent close;
  close.type = QGuiApplication::mouseButtons() ? QEvent::MouseButtonPress : QEvent::None;
  close.globalPosition = QCursor::pos();
  close.buttons = QGuiApplication::mouseButtons();
  popoverLastClose = close;
  QTimer::singleShot(0, [] { forgetLastCloseEvent(); });
  // When reached again after the controller has already let go of its popover, only the close
  // record is refreshed and nothing is released twice.
  if (!m_popover) return;
  if (m_dependent) m_dependent->popoverWillClose();
  QWidget* popover = m_popover;
  popover->removeEventFilter(this);
  m_popover = nullptr;
  unregister();
  popover->deleteLater();
  deleteLater();
}

void KXPopoverBaseVC::closePopovers() {
  if (popoverCount == 0) return;
  NotificationCenter::defaultCenter().post(KXNotification::kClosePopovers);
}

bool KXPopoverBaseVC::arePopoversRegistered() { return popoverCount != 0; }

unsigned KXPopoverBaseVC::registeredCount() { return popoverCount; }

std::optional<KXPopoverCloseEvent> KXPopoverBaseVC::lastCloseEvent() { return popoverLastClose; }

void KXPopoverBaseVC::forgetLastCloseEvent() { popoverLastClose.reset(); }
