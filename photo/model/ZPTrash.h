#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Moves files to the desktop's Trash (the freedesktop Trash folders), one file at a time, and says
// which went and which stayed. A file the Trash refuses (read-only media, another filesystem
// without a trash of its own, a file gone meanwhile) stays where it is and is reported with the
// reason.
class ZPTrash {
 public:
  struct Result {
    QStringList trashed;
    QStringList refused;
    // Why the first refused file stayed; empty when none did.
    QString failureReason;
  };

  static Result moveToTrash(const QStringList& paths);

  // Where no real refusal can be arranged (tests): a file for which the refuser answers true is
  // refused with the reason it writes, and left alone. Null: every file is tried.
  using Refuser = std::function<bool(const QString& path, QString* reason)>;
  static void setRefuser(Refuser refuser);
};
