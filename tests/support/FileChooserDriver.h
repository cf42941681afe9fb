#pragma once

// Answers the program's file chooser the way a person does: the real (non-native) dialog on
// screen, the path typed into its name field, Return pressed. For widget tests only.

#include "TestEnv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

namespace zvtest {

// The file chooser on screen (a sheet on a window or a window of its own), or null.
inline QFileDialog* visibleFileChooser() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
  return nullptr;
}

// Waits for a chooser to come up; null when none did.
inline QFileDialog* waitForFileChooser(int limitMs = 5000) {
  QFileDialog* dialog = nullptr;
  waitUntil([&] { return (dialog = visibleFileChooser()) != nullptr; }, limitMs);
  return dialog;
}

// The chooser's Open or Save button.
inline QPushButton* fileChooserAcceptButton(QFileDialog* dialog) {
  if (auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
    for (QAbstractButton* button : box->buttons())
      if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) return qobject_cast<QPushButton*>(button);
  return nullptr;
}

// Types the text into the chooser's name field (replacing what is there) and presses a key. As a
// person does, Return waits until the button takes it (a folder just opened is still being read);
// a name the chooser never takes gets the key all the same.
inline void typeIntoFileChooser(QFileDialog* dialog, const QString& text, Qt::Key key = Qt::Key_Return) {
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!edit) {
    ADD_FAILURE() << "the chooser has no name field";
    return;
  }
  // The person's click into the field: the chooser becomes the active window and the field has
  // the focus (the dialog follows what is typed into a focused field only).
  dialog->activateWindow();
  edit->setFocus(Qt::MouseFocusReason);
  waitUntil([&] { return edit->hasFocus(); }, 2000);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
  if (key == Qt::Key_Return) {
    QPointer<QPushButton> button = fileChooserAcceptButton(dialog);
    waitUntil([&] { return !button || button->isEnabled(); }, 2000);
  }
  QTest::keyClick(edit, key);
}

// Waits for the chooser, types the path and presses Return; then waits until that chooser is
// gone. Answers whether the chooser came up and closed.
inline bool chooseInFileChooser(const QString& path, int limitMs = 5000) {
  QPointer<QFileDialog> dialog = waitForFileChooser(limitMs);
  if (!dialog) return false;
  typeIntoFileChooser(dialog, path);
  if (waitUntil([&] { return !dialog || !dialog->isVisible(); }, limitMs)) return true;
  const QPushButton* button = fileChooserAcceptButton(dialog);
  ADD_FAILURE() << "the chooser stayed open in " << dialog->directory().absolutePath().toStdString() << " with \""
                << dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text().toStdString()
                << "\", choosing \"" << dialog->selectedFiles().join(QLatin1Char('|')).toStdString()
                << "\", its button " << (button && button->isEnabled() ? "enabled" : "disabled");
  return false;
}

// Waits for the chooser and closes it with Escape (Cancel); answers whether it closed.
inline bool cancelFileChooser(int limitMs = 5000) {
  QPointer<QFileDialog> dialog = waitForFileChooser(limitMs);
  if (!dialog) return false;
  QTest::keyClick(dialog, Qt::Key_Escape);
  return waitUntil([&] { return !dialog || !dialog->isVisible(); }, limitMs);
}

// For a chooser that runs modally (the command returns only after it closes): the answer is
// given from inside the chooser's own event loop. The folder the chooser showed when it came up
// is kept in `shownFolder` when given. Call before the command; the result says later whether the
// chooser came up and closed.
inline std::shared_ptr<bool> chooseInNextFileChooser(const QString& path, QString* shownFolder = nullptr) {
  auto done = std::make_shared<bool>(false);
  QTimer::singleShot(0, [done, path, shownFolder] {
    QPointer<QFileDialog> dialog = waitForFileChooser();
    if (!dialog) return;
    if (shownFolder) *shownFolder = dialog->directory().absolutePath();
    *done = path.isNull() ? cancelFileChooser() : chooseInFileChooser(path);
  });
  return done;
}

}  // namespace zvtest
