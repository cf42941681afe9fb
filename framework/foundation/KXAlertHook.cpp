#include "KXAlertHook.h"

#include <QDebug>

static KXAlertHook::Handler& alertHookHandler() {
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
