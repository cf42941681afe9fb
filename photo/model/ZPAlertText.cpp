/*
 * Holds one process-wide alert handler, built on first use; present() hands each alert to it and
 * does nothing while none is set.
 */
#include "ZPAlertText.h"

namespace {
ZPAlertPresenter::Handler& _alertPresenterHandler() {
  static ZPAlertPresenter::Handler handler;
  return handler;
}
}  // namespace

namespace ZPAlertPresenter {

void setHandler(Handler handler) { _alertPresenterHandler() = std::move(handler); }

void present(const ZPAlertText& alert) {
  if (_alertPresenterHandler()) _alertPresenterHandler()(alert);
}

}  // namespace ZPAlertPresenter
