#pragma once

#include <QAction>
#include <QByteArray>
#include <QKeySequence>
#include <QString>

#include <cstddef>

// Pieces shared by the windows' command tables, where each row names a command once with its
// title, shortcut, rule and what it runs.

// A row's shortcut: portable text ("Ctrl+Shift+N"; several keys as "Ctrl+G; F3", the first one
// shown in the menu) or one of the desktop's standard keys (Copy, Find). Rows are constant data,
// so it converts from either without a call.
struct KXCommandKeys {
  constexpr KXCommandKeys() = default;
  constexpr KXCommandKeys(const char* portable) : text(portable) {}          // NOLINT(google-explicit-constructor)
  constexpr KXCommandKeys(QKeySequence::StandardKey key) : standard(key) {}  // NOLINT(google-explicit-constructor)

  // The text's (first) sequence, or the standard key's first binding; empty for none.
  QKeySequence sequence() const {
    if (text) return QKeySequence::listFromString(QString::fromLatin1(text)).value(0);
    return standard == QKeySequence::UnknownKey ? QKeySequence() : QKeySequence(standard);
  }
  // Gives the item the text's sequences, or every binding the desktop has for the standard key.
  void applyAllBindings(QAction* item) const {
    if (text)
      item->setShortcuts(QKeySequence::listFromString(QString::fromLatin1(text)));
    else if (standard != QKeySequence::UnknownKey)
      item->setShortcuts(standard);
  }

  const char* text = nullptr;
  QKeySequence::StandardKey standard = QKeySequence::UnknownKey;
};

// The row of the table whose `name` is the command's name (an item's objectName); null for none.
template <typename Row, std::size_t N>
const Row* KXCommandRow(const Row (&table)[N], const QString& name) {
  const QByteArray latin = name.toLatin1();
  for (const Row& row : table)
    if (latin == row.name) return &row;
  return nullptr;
}
