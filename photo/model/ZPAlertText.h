#pragma once

#include <QString>

#include <functional>

// An alert the model wants shown: its title and its explanation. The model never shows
// windows; whoever shows alerts (the application shell) installs a presenter.
struct ZPAlertText {
  QString title;
  QString text;
  bool isEmpty() const { return title.isEmpty() && text.isEmpty(); }
};

namespace ZPAlertPresenter {

using Handler = std::function<void(const ZPAlertText&)>;
// Installs the process-wide presenter (an empty handler removes it).
void setHandler(Handler handler);
// Hands the alert to the presenter, when one is installed.
void present(const ZPAlertText& alert);

}  // namespace ZPAlertPresenter
