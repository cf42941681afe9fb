#pragma once

// Answers the program's alerts the way a person at the keyboard does: once the real alert is up,
// a key goes to its window, where the keyboard is. For widget tests only.

#include "KXAlertController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <vector>

namespace zvtest {

// A key pressed at a question before something is lost, and whether it does what the question
// asks.
struct CautiousKey {
  const char* label;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  bool doesIt;
};

// The keys a person may press at such a question: Return, Enter, Escape and Space, which all leave
// everything as it is, and Alt with `mnemonic`, the first letter of the button that does it.
inline std::vector<CautiousKey> cautiousKeys(Qt::Key mnemonic, const char* label) {
  return {{"Return", Qt::Key_Return, Qt::NoModifier, false},
          {"Enter", Qt::Key_Enter, Qt::KeypadModifier, false},
          {"Escape", Qt::Key_Escape, Qt::NoModifier, false},
          {"Space", Qt::Key_Space, Qt::NoModifier, false},
          {label, mnemonic, Qt::AltModifier, true}};
}

// Presses `key` (with `modifiers`) in the next alert that comes up for real, and keeps what it
// said ("message | more info"). An alert the key leaves standing is ended with its second
// button after a while and noted as stuck, so a test never waits on it.
class AlertKeyPress {
 public:
  static constexpr qint64 kStuckMs = 3000;
  explicit AlertKeyPress(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
      : m_key(key), m_modifiers(modifiers) {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start();
  }
  QString asked;
  bool pressed = false, stuck = false;
  // The key was pressed and the alert has gone.
  bool answered() const { return pressed && !m_alert; }

 private:
  void poll() {
    if (pressed && !m_alert) {
      m_timer.stop();
      return;
    }
    if (m_alert) {
      if (!m_alert->isVisible()) {
        m_alert = nullptr;
        m_timer.stop();
      } else if (m_pressedAt.elapsed() > kStuckMs) {
        stuck = true;
        m_alert->closeAlert(1);
      }
      return;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* alert = qobject_cast<KXAlertController*>(widget);
      if (!alert || !alert->isVisible() || !alert->windowHandle()) continue;
      asked = alert->messageField()->text() + QStringLiteral(" | ") + alert->infoField()->text();
      m_alert = alert;
      pressed = true;
      m_pressedAt.start();
      QTest::keyClick(alert->windowHandle(), m_key, m_modifiers);
      return;
    }
  }
  Qt::Key m_key;
  Qt::KeyboardModifiers m_modifiers;
  QPointer<KXAlertController> m_alert;
  QElapsedTimer m_pressedAt;
  QTimer m_timer;
};

}  // namespace zvtest
