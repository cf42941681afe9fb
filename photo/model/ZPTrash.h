#pragma once

#include <QString>
#include <QStringList>

// Moves photos' image files to the desktop's Trash, one file at a time, through the framework's
// one way into the Trash (KXFileOps), and says which went and which stayed. A file the Trash
// refuses (read-only media, another filesystem without a trash of its own, a file gone meanwhile)
// stays where it is and is reported with the reason.
class ZPTrash {
 public:
  struct Result {
    QStringList trashed;
    QStringList refused;
    // Why the first refused file stayed; empty when none did.
    QString failureReason;
  };

  static Result moveToTrash(const QStringList& paths);
};
