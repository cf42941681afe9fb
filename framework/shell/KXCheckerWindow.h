#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QDialog;
class QLabel;
class QLayout;
class QObject;
class QTimer;
class QWidget;

// What the update and news checkers' dialogs share: a window that shows one of its panes at a
// time, panes of a text with widgets and a row of buttons below it, the application-modal run,
// and the repeating timer of the automatic checks. Main thread only.
class KXCheckerWindow {
 public:
  struct Button {
    QString title;
    std::function<void()> action;
  };

  static std::unique_ptr<QDialog> makeWindow(const QString& name, const QString& title, int width);
  // A hidden pane of the window: a wrapping plain text at its top (none when empty); *label is it.
  static QWidget* addPane(QDialog* window, const QString& name, const QString& text, QLabel** label = nullptr);
  static void addToPane(QWidget* pane, QWidget* widget);
  static void addToPane(QWidget* pane, QLayout* layout);
  // The pane's bottom row, right-aligned; the last button is the default one.
  static void addButtons(QWidget* pane, QObject* context, const std::vector<Button>& buttons);
  // Puts the pane in place of the window's current one, keeping the window's width and top edge;
  // the height becomes the pane's own.
  static void setPane(QDialog* window, QWidget* pane);
  // Centres the window on the primary screen and shows it application-modal.
  static void runModal(QDialog* window);
  // On: a repeating timer every `seconds` (made once; a new one fires at once). Off: the timer goes.
  static void followAutoCheck(QObject* owner, QTimer** timer, bool on, int seconds, const std::function<void()>& fired);
};
