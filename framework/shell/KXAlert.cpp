/*
 * Runs the program's alert dialogs and the OK/Cancel questions built on them: modal alerts go
 * through runAlert and sheets through startAlertMessage. When a responder is set, it answers every
 * alert in place of a dialog. Otherwise runAlert shows a KXAlertController modally, counts nested
 * alerts in g_alertNesting while it runs, and returns the chosen button's index. Sheets pass their
 * result to a handler instead and share g_sheetSuppression as their suppression flag.
 */
#include "KXAlert.h"

#include "KXAlertController.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

namespace {
qint64 g_alertNesting = 0;
bool g_sheetSuppression = false;
KXAlert::Responder& alertResponder() {
  static KXAlert::Responder r;
  return r;
}
}  // namespace

KXAlert& KXAlert::sharedInstance() {
  static KXAlert* instance = new KXAlert();
  return *instance;
}

bool KXAlert::isAlertActive() { return g_alertNesting != 0; }
qint64 KXAlert::nestingCount() { return g_alertNesting; }
bool KXAlert::sheetSuppressionFlag() { return g_sheetSuppression; }
void KXAlert::setResponder(Responder responder) { alertResponder() = std::move(responder); }

int KXAlert::giveAlertMessage(const QString& message, const QString& moreInfo, const QStringList& buttonStrings,
                              bool* suppressFutureAlerts) {
  // An alert without buttons of its own may be shown later when it can't be shown now, since its
  // answer carries no choice.
  return giveAlertMessage(message, moreInfo, buttonStrings, suppressFutureAlerts, buttonStrings.isEmpty());
}

int KXAlert::giveAlertMessage(const QString& message, const QString& moreInfo, const QStringList& buttonStrings,
                              bool* suppressFutureAlerts, bool allowDelay) {
  return runAlert(nullptr, message, moreInfo, buttonStrings, suppressFutureAlerts, allowDelay);
}

int KXAlert::giveAlertMessageFor(QWidget* window, const QString& message, const QString& moreInfo,
                                 const QStringList& buttonStrings) {
  return runAlert(window, message, moreInfo, buttonStrings, nullptr, buttonStrings.isEmpty());
}

int KXAlert::giveCautiousAlert(QWidget* window, const QString& message, const QString& moreInfo,
                               const QStringList& buttonStrings) {
  // Never delayed; with two or more buttons, the cancelling one is made the default.
  return runAlert(window, message, moreInfo, buttonStrings, nullptr, false, buttonStrings.size() >= 2);
}

int KXAlert::runAlert(QWidget* window, const QString& message, const QString& moreInfo,
                      const QStringList& buttonStrings, bool* suppressFutureAlerts, bool allowDelay,
                      bool cancelIsDefault) {
  // Cleared first, so the flag reads false unless the user or the responder sets it.
  if (suppressFutureAlerts) *suppressFutureAlerts = false;
  if (auto& responder = alertResponder()) {
    KXAlertRequest request{message, moreInfo, buttonStrings, suppressFutureAlerts != nullptr, false, cancelIsDefault};
    return responder(request, suppressFutureAlerts);
  }
  // Without a running application there is nobody to answer. That must not read as the first
  // button ("Save", "OK"): with a choice to make it reads as the second, the cancelling one.
  const int cancelled = buttonStrings.size() >= 2 ? 1 : 0;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || QCoreApplication::closingDown()) {
    if (allowDelay && app) {
      QStringList texts{message, moreInfo};
      // This happens only while the application is closing down. The texts are copied into the
      // lambda and shown as a plain alert once the event loop runs it.
      QTimer::singleShot(0, app, [texts] { KXAlert::sharedInstance().giveAlertWithStrings(texts); });
    }
    return cancelled;
  }
  // A hidden window is no parent to show over: the alert then stands on its own.
  QWidget* host = window && window->window()->isVisible() ? window->window() : nullptr;
  KXAlertController* controller =
      host ? new KXAlertController(message, moreInfo, buttonStrings, suppressFutureAlerts, host)
           : createAlertWithMessage(message, moreInfo, buttonStrings, suppressFutureAlerts);
  if (cancelIsDefault) controller->makeCancelTheDefault();
  // The count is raised only around the modal run, so isAlertActive reports any alert now on
  // screen, nested ones included.
  ++g_alertNesting;
  int result = controller->runModal();
  // Any index outside 0-2 from the dialog is read as the cancelling answer.
  if (result < 0 || result > 2) result = cancelled;
  controller->hide();
  controller->deleteLater();
  --g_alertNesting;
  return result;
}

void KXAlert::giveAlertWithStrings(const QStringList& messageAndInfo) {
  // allowDelay is false, so an alert that still can't be shown is not queued again.
  giveAlertMessage(messageAndInfo.value(0), messageAndInfo.value(1), {}, nullptr, false);
}

KXAlertController* KXAlert::createAlertWithMessage(const QString& message, const QString& moreInfo,
                                                   const QStringList& buttonStrings, bool* suppressFutureAlerts) {
  return new KXAlertController(message, moreInfo, buttonStrings, suppressFutureAlerts);
}

void KXAlert::startAlertMessage(const QString& message, const QString& moreInfo, const QStringList& buttonStrings,
                                bool showSuppressButton, QWidget* hostWindow, SheetHandler handler) {
  if (auto& responder = alertResponder()) {
    KXAlertRequest request{message, moreInfo, buttonStrings, showSuppressButton, true};
    // The responder may set the flag that every sheet shares; the handler gets no controller.
    int result = responder(request, showSuppressButton ? &g_sheetSuppression : nullptr);
    if (handler) handler(nullptr, result);
    return;
  }
  auto* controller = new KXAlertController(message, moreInfo, buttonStrings,
                                           showSuppressButton ? &g_sheetSuppression : nullptr, hostWindow);
  // The guard reads null if the controller is destroyed before the sheet ends, so the handler may
  // receive null.
  QPointer<KXAlertController> guard(controller);
  controller->beginSheetModalForWindow(hostWindow, [guard, handler](int result) {
    // The handler takes the controller over; without one it goes away with the sheet.
    if (handler)
      handler(guard.data(), result);
    else if (guard)
      guard->deleteLater();
  });
}

bool OkToProceed(const QString& message, const QString& moreInfo) {
  // True only for OK. With no application the answer is 1, Cancel, so the result is false.
  return KXAlert::sharedInstance().giveAlertMessage(message, moreInfo, {QStringLiteral("OK"), QStringLiteral("Cancel")},
                                                    nullptr) == 0;
}

bool OkToReplace(const QString& message, const QString& moreInfo, QWidget* window) {
  // Cancel is the default button and the alert is never delayed; with no application the answer is
  // also Cancel.
  return KXAlert::sharedInstance().giveCautiousAlert(window, message, moreInfo,
                                                     {QStringLiteral("OK"), QStringLiteral("Cancel")}) == 0;
}
