/*
 * Holds two process-wide handlers, plain and cautious, each in a function-local static built on
 * first use, so they can be set before any alert without any start-up order. Setting a handler
 * replaces the previous one, and an empty handler brings back logging.
 */
#include "KXAlertHook.h"

#include <QDebug>

static KXAlertHook::Handler& alertHookHandler() {
  static KXAlertHook::Handler handler;
  return handler;
}

static KXAlertHook::Handler& alertHookCautiousHandler() {
  static KXAlertHook::Handler handler;
  return handler;
}

void KXAlertHook::setHandler(Handler handler) { alertHookHandler() = std::move(handler); }

int KXAlertHook::giveAlertMessage(const QString& message, const QString& moreInfo, const QStringList& buttonStrings) {
  const Handler& handler = alertHookHandler();
  if (handler) return handler(message, moreInfo, buttonStrings);
  qWarning().noquote() << "Alert:" << message << moreInfo;
  return 0;
}

void KXAlertHook::setCautiousHandler(Handler handler) { alertHookCautiousHandler() = std::move(handler); }

// Tries the cautious handler, then the plain one; with neither it answers 1 and keeps the second
// button, where a plain alert logs and answers 0.
int KXAlertHook::giveCautiousAlert(const QString& message, const QString& moreInfo, const QStringList& buttonStrings) {
  if (const Handler& cautious = alertHookCautiousHandler()) return cautious(message, moreInfo, buttonStrings);
  if (const Handler& handler = alertHookHandler()) return handler(message, moreInfo, buttonStrings);
  qWarning().noquote() << "Alert:" << message << moreInfo;
  return 1;
}
