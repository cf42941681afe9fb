#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// How code without widgets (documents, the photo model) puts an alert in front of the user.
// The application shell installs a handler that runs the shared alert service; until then an
// alert is logged and answered with its default button (0).
class KXAlertHook {
 public:
  // Answers the index (0 to 2) of the button that ended the alert.
  using Handler = std::function<int(const QString& message, const QString& moreInfo, const QStringList& buttons)>;

  static void setHandler(Handler handler);
  static int giveAlertMessage(const QString& message, const QString& moreInfo = {},
                              const QStringList& buttonStrings = {});

  // The question before something is lost (its first button does it, the second leaves everything
  // as it is), which the shell asks with the second button as the answer to Return and Escape.
  // Without a handler of its own it goes to the plain one; without any, it is logged and
  // answered with the second button (1).
  static void setCautiousHandler(Handler handler);
  static int giveCautiousAlert(const QString& message, const QString& moreInfo, const QStringList& buttonStrings);
};
