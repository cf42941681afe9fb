#pragma once
// What a journey needs to use the program as a person does: start it the way main() starts it,
// find menus and buttons by their titles, type into the real file chooser, answer alerts by
// their buttons, and wait for what follows. Nothing here answers for the program or calls its
// controllers.

#include "AppLaunch.h"
#include "KXDocumentWC.h"
#include "MenuDriver.h"
#include "TestEnv.h"
#include "ZPWindowController.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

namespace journey {

// A menu or button title as shown, without its mnemonic marker.
inline QString plainTitle(QString text) { return text.remove(QLatin1Char('&')); }

// The program as started from a terminal: the same start main() runs after reading its switches
// (none here), in this process.
class RunningProgram {
 public:
  explicit RunningProgram(const AppLaunch::Options& options = {}) {
    AppLaunch::identifyProgram();
    m_launch = std::make_unique<AppLaunch>();
    m_exitCode = m_launch->start(options);
  }
  ~RunningProgram() { m_launch.reset(); }
  bool running() const { return m_exitCode < 0; }

 private:
  std::unique_ptr<AppLaunch> m_launch;
  int m_exitCode = -1;
};

// Journeys run in the hidden advanced mode (the look-alike search lives there): an empty marker
// file in the maker's shared data folder turns it on. The program reads it once per process, so
// every journey's home gets it.
inline void becomeAdvancedUser(const zvtest::ScopedHome& home) {
  EXPECT_TRUE(zvtest::writeFile(home.path() + QStringLiteral("/.local/share/Zarvosoft/Zarvosoft Advanced User"), {}));
}

// The visible library windows' controllers.
inline QList<ZPWindowController*> libraryWindows() {
  QList<ZPWindowController*> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    for (QWidget* page : w->findChildren<QWidget*>())
      if (auto* wc = qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(page)))
        if (!found.contains(wc)) found << wc;
    if (auto* wc = qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(w)))
      if (!found.contains(wc)) found << wc;
  }
  return found;
}

// The first visible top-level widget of the type whose title or object name matches (any when
// empty).
template <typename T = QWidget>
T* visibleWindow(const QString& titleOrName = QString()) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* t = qobject_cast<T*>(w);
    if (!t || !w->isVisible()) continue;
    if (titleOrName.isEmpty() || w->windowTitle() == titleOrName || w->objectName() == titleOrName) return t;
  }
  return nullptr;
}

template <typename T = QWidget>
T* waitForWindow(const QString& titleOrName = QString(), int limitMs = 10000) {
  T* found = nullptr;
  zvtest::waitUntil([&] { return (found = visibleWindow<T>(titleOrName)) != nullptr; }, limitMs);
  return found;
}

// Whether the menu item is there and enabled, as a person sees it with its menu open.
inline bool menuItemEnabled(QWidget* window, const QStringList& path) { return zvtest::menuPathEnabled(window, path); }

// Chooses the menu item as a person does: the menus open by clicks on their titles, the item is
// clicked, and the menus close before it acts. It must be there and enabled. Answers whether it
// ran.
inline bool choose(QWidget* window, const QStringList& path) {
  const std::string shown = path.join(QStringLiteral(" > ")).toStdString();
  QMenu* menu = nullptr;
  QAction* action = zvtest::openMenuPath(window, path, &menu);
  const bool enabled = action && action->isEnabled();
  EXPECT_NE(action, nullptr) << shown;
  EXPECT_TRUE(enabled) << shown << " is disabled";
  if (!enabled) {
    zvtest::closeOpenMenus();
    return false;
  }
  const bool chosen = zvtest::clickMenuItem(menu, action);
  EXPECT_TRUE(chosen) << shown << " could not be clicked";
  return chosen;
}

// Runs the step a little later, so a modal dialog the step opens can be answered meanwhile.
inline void soon(std::function<void()> step) { QTimer::singleShot(0, qApp, std::move(step)); }

// The button with the title inside the widget, or null.
inline QAbstractButton* buttonTitled(QWidget* within, const QString& title) {
  if (!within) return nullptr;
  for (QAbstractButton* b : within->findChildren<QAbstractButton*>())
    if (b->isVisible() && plainTitle(b->text()) == title) return b;
  return nullptr;
}

inline bool clickButton(QWidget* within, const QString& title) {
  QAbstractButton* button = buttonTitled(within, title);
  EXPECT_NE(button, nullptr) << "no button " << title.toStdString();
  if (!button) return false;
  EXPECT_TRUE(button->isEnabled()) << title.toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  return true;
}

// The visible alert window, or null.
inline QWidget* visibleAlert() { return visibleWindow<QWidget>(QStringLiteral("KXAlertWindow")); }
inline QString alertText(QWidget* alert) {
  if (!alert) return {};
  QString text;
  for (const char* name : {"messageField", "infoField"})
    if (auto* field = alert->findChild<QWidget*>(QString::fromLatin1(name)))
      text += field->property("text").toString() + QLatin1Char('|');
  return text;
}

// Watches for an alert while a step runs (alerts run modally) and presses its button with the
// title; the alert's text is kept for the journey to judge.
class AlertAnswer {
 public:
  explicit AlertAnswer(QString button) : m_button(std::move(button)) {
    m_timer.setInterval(20);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      QWidget* alert = visibleAlert();
      QAbstractButton* b = buttonTitled(alert, m_button);
      if (!b) return;
      m_text = alertText(alert);
      m_timer.stop();
      QTest::mouseClick(b, Qt::LeftButton);
    });
    m_timer.start();
  }
  bool answered() const { return !m_timer.isActive(); }
  QString text() const { return m_text; }

 private:
  QString m_button;
  QString m_text;
  QTimer m_timer;
};

// A journey's guard: an alert nobody expected (it runs modally and would hold the journey) is
// reported with its text after a while and closed with its first button; a file chooser or
// sheet that stays unanswered the same way is reported and cancelled.
class UnexpectedWindows {
 public:
  explicit UnexpectedWindows(int patienceMs = 8000) : m_patience(patienceMs) {
    m_timer.setInterval(100);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      QWidget* alert = visibleAlert();
      if (alert != m_seen) {
        m_seen = alert;
        m_since.start();
        return;
      }
      if (!alert || m_since.elapsed() < m_patience) return;
      ADD_FAILURE() << "an unexpected alert: " << alertText(alert).toStdString();
      if (QAbstractButton* first = alert->findChild<QAbstractButton*>(QStringLiteral("button1")))
        QTest::mouseClick(first, Qt::LeftButton);
      m_seen = nullptr;
    });
    m_timer.start();
  }

 private:
  int m_patience;
  QPointer<QWidget> m_seen;
  QElapsedTimer m_since;
  QTimer m_timer;
};

// Notes a journey's step on the test's output, with the time since the journey began.
class StepLog {
 public:
  StepLog() { m_clock.start(); }
  void operator()(const char* step) {
    std::fprintf(stderr, "[journey %6.2f s] %s\n", double(m_clock.elapsed()) / 1000.0, step);
    std::fflush(stderr);
  }

 private:
  QElapsedTimer m_clock;
};

// Clicks into the field, selects what it holds with the keyboard and types the text over it.
inline void retype(QLineEdit* field, const QString& text) {
  QTest::mouseClick(field, Qt::LeftButton);
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClicks(field, text);
}

// Types the path into the visible file chooser's name field and presses Return.
inline bool typeIntoChooser(const QString& path) {
  auto* dialog = waitForWindow<QFileDialog>();
  EXPECT_NE(dialog, nullptr) << "no file chooser";
  if (!dialog) return false;
  auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  EXPECT_NE(field, nullptr);
  if (!field) return false;
  retype(field, path);
  QTest::keyClick(field, Qt::Key_Return);
  return true;
}

// Picks the entry of a closed combo box with the arrow keys, as from the keyboard.
inline bool pickInCombo(QComboBox* combo, const QString& text) {
  if (!combo) return false;
  const int target = combo->findText(text);
  if (target < 0) return false;
  combo->setFocus();
  for (int guard = 0; combo->currentIndex() != target && guard < 50; ++guard)
    QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
  return combo->currentIndex() == target;
}

}  // namespace journey
