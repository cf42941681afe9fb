#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class KXAlertController;
class QWidget;

// What an alert asked, as handed to an automatic responder (used where no person can answer,
// such as headless tests and scripted runs).
struct KXAlertRequest {
  QString message;
  QString moreInfo;
  QStringList buttonStrings;
  bool showsSuppressButton = false;
  bool isSheet = false;
  // A question before something is replaced or lost: Return answers the second button.
  bool cancelIsDefault = false;
};

// The one alert service: every message the program puts in front of the user goes through it.
class KXAlert {
 public:
  using SheetHandler = std::function<void(KXAlertController* controller, int result)>;
  using Responder = std::function<int(const KXAlertRequest& request, bool* suppress)>;

  static KXAlert& sharedInstance();
  static bool isAlertActive();
  static qint64 nestingCount();

  // Application-modal; answers 0, 1 or 2 for the button that ended it.
  int giveAlertMessage(const QString& message, const QString& moreInfo = {}, const QStringList& buttonStrings = {},
                       bool* suppressFutureAlerts = nullptr);
  int giveAlertMessage(const QString& message, const QString& moreInfo, const QStringList& buttonStrings,
                       bool* suppressFutureAlerts, bool allowDelay);
  // Application-modal too, but with `window` (the window the alert is about) as its parent, so
  // that no window manager can put it behind that window.
  int giveAlertMessageFor(QWidget* window, const QString& message, const QString& moreInfo = {},
                          const QStringList& buttonStrings = {});
  // The question before something is replaced or lost (its first button does it, the second,
  // "Cancel", leaves everything as it is): Return and Escape both answer the second button, and
  // only the first button itself, or its mnemonic (Alt and its first letter), answers 0. A
  // person who pressed Return once too often, as after a panel's Return, loses nothing.
  int giveCautiousAlert(QWidget* window, const QString& message, const QString& moreInfo,
                        const QStringList& buttonStrings);
  void giveAlertWithStrings(const QStringList& messageAndInfo);
  KXAlertController* createAlertWithMessage(const QString& message, const QString& moreInfo,
                                            const QStringList& buttonStrings, bool* suppressFutureAlerts);
  // Sheet form: the handler receives the controller (and owns it from then on) and the result.
  void startAlertMessage(const QString& message, const QString& moreInfo, const QStringList& buttonStrings,
                         bool showSuppressButton, QWidget* hostWindow, SheetHandler handler);

  // The checkbox state of the last sheet alert that showed the checkbox.
  static bool sheetSuppressionFlag();

  // While set, alerts are answered by the responder instead of being shown.
  static void setResponder(Responder responder);

 private:
  KXAlert() = default;
  int runAlert(QWidget* window, const QString& message, const QString& moreInfo, const QStringList& buttonStrings,
               bool* suppressFutureAlerts, bool allowDelay, bool cancelIsDefault = false);
};

// OK/Cancel question; true for OK.
bool OkToProceed(const QString& message, const QString& moreInfo = {});
// OK/Cancel question before something is replaced or lost: Cancel is the default
// (giveCautiousAlert), about `window` when there is one; true for OK.
bool OkToReplace(const QString& message, const QString& moreInfo = {}, QWidget* window = nullptr);
