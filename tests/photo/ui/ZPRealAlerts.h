#pragma once

#include "AlertKeys.h"
#include "KXAlert.h"
#include "KXAlertController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace zpuitest {

// Answers the next alert, modal or sheet, by clicking its button with the title once it is up,
// and keeps what the alert said and whether a progress window stood up with it. An alert without
// such a button is ended with its second button, so that a test never waits on it.
class AlertClicker {
 public:
  explicit AlertClicker(QString title) : m_title(std::move(title)) {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start();
  }
  QString asked;  // "message | more info"
  bool clicked = false;
  bool progressWithAlert = false;  // a progress window was up while the alert was

 private:
  void poll() {
    for (QWidget* widget : QApplication::allWidgets()) {
      auto* alert = qobject_cast<KXAlertController*>(widget);
      if (!alert || !alert->isVisible()) continue;
      m_timer.stop();
      for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QProgressDialog*>(w) && w->isVisible()) progressWithAlert = true;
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

// Watches for the next alert that comes up for real (RealAlerts), keeps what it said, lets it
// stand well past every delay a job's progress window could have, noting a progress window that
// comes up over it, then presses Return. An alert that doesn't take Return is ended (with
// whatever progress window held it) so the test goes on. answered(): the alert has gone.
class AlertReturnWatch {
 public:
  static constexpr qint64 kStandMs = 5000;
  AlertReturnWatch() {
    m_timer.setInterval(20);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start();
  }
  bool answered() const {
    if (!returned) return false;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<KXAlertController*>(w) && w->isVisible()) return false;
    return true;
  }
  QString asked;  // "message | more info"
  bool progressOverAlert = false, returned = false, stuck = false;

 private:
  void poll() {
    KXAlertController* alert = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* a = qobject_cast<KXAlertController*>(w); a && a->isVisible()) alert = a;
    if (!alert) return;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QProgressDialog*>(w) && w->isVisible()) progressOverAlert = true;
    if (!m_up.isValid()) {
      m_up.start();
      asked = alert->messageField()->text() + QStringLiteral(" | ") + alert->infoField()->text();
      return;
    }
    const qint64 waited = m_up.elapsed();
    if (!returned && waited > kStandMs) {
      returned = true;
      QTest::keyClick(alert->windowHandle(), Qt::Key_Return);
    } else if (returned && waited > kStandMs + 3000) {
      stuck = true;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* progress = qobject_cast<QProgressDialog*>(w)) progress->cancel();
      alert->closeAlert(0);
    }
  }
  QElapsedTimer m_up;
  QTimer m_timer;
};

// The answer to a second alert, started once the first has been answered by a key: each answerer
// takes the next alert that comes up, so the second may watch only after the first has gone.
// `answer` is null until then.
template <typename Answer>
class AfterAlert {
 public:
  AfterAlert(const zvtest::AlertKeyPress& first, std::function<std::unique_ptr<Answer>()> make) {
    QObject::connect(&m_timer, &QTimer::timeout, [this, &first, make = std::move(make)] {
      if (first.answered() && !answer) answer = make();
    });
    m_timer.start(5);
  }
  std::unique_ptr<Answer> answer;

 private:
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
