#pragma once

#include "KXAlert.h"
#include "KXAlertController.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace zpuitest {

// Answers the next alert, modal or sheet, by clicking its button with the title once it is up,
// and keeps what the alert said. An alert without such a button is ended with its second
// button, so that a test never waits on it.
class AlertClicker {
 public:
  explicit AlertClicker(QString title) : m_title(std::move(title)) {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start();
  }
  QString asked;  // "message | more info"
  bool clicked = false;

 private:
  void poll() {
    for (QWidget* widget : QApplication::allWidgets()) {
      auto* alert = qobject_cast<KXAlertController*>(widget);
      if (!alert || !alert->isVisible()) continue;
      m_timer.stop();
      asked = alert->messageField()->text() + QStringLiteral(" | ") + alert->infoField()->text();
      for (int tag = 0; tag < 3; ++tag) {
        QPushButton* button = alert->button(tag);
        if (!button || !button->isVisible() || button->text().remove(QLatin1Char('&')) != m_title) continue;
        clicked = true;
        QTest::mouseClick(button, Qt::LeftButton);
        return;
      }
      alert->closeAlert(1);
      return;
    }
  }
  QString m_title;
  QTimer m_timer;
};

// While it lives, alerts come up for real and are answered by their buttons. Afterwards they are
// answered as the window tests answer them (the last of three buttons, else the first), so a
// window left changed closes without a question.
class RealAlerts {
 public:
  RealAlerts() { KXAlert::setResponder({}); }
  ~RealAlerts() {
    KXAlert::setResponder([](const KXAlertRequest& r, bool*) { return r.buttonStrings.size() >= 3 ? 2 : 0; });
  }
  RealAlerts(const RealAlerts&) = delete;
  RealAlerts& operator=(const RealAlerts&) = delete;
};

}  // namespace zpuitest
