#include "ZPTrash.h"

#include "KXFileOps.h"

#include <QFileInfo>

ZPTrash::Result ZPTrash::moveToTrash(const QStringList& paths) {
  Result result;
  for (const QString& path : paths) {
    KXError error;
    // A link goes as a link, as the program removes links everywhere: what it leads to stays.
    const bool moved =
        QFileInfo(path).isSymLink() ? KXFileOps::removeItem(path, &error) : KXFileOps::moveToTrash(path, &error);
    if (moved) {
      result.trashed << path;
    } else {
      result.refused << path;
      if (result.failureReason.isEmpty()) result.failureReason = error.reasonSentence();
    }
  }
  return result;
}
