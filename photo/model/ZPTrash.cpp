#include "ZPTrash.h"

#include "KXFileOps.h"

ZPTrash::Result ZPTrash::moveToTrash(const QStringList& paths) {
  Result result;
  for (const QString& path : paths) {
    KXError error;
    // A link goes to the Trash as a link, where the user can get it back; what it leads to stays.
    if (KXFileOps::moveToTrash(path, &error)) {
      result.trashed << path;
    } else {
      result.refused << path;
      if (result.failureReason.isEmpty()) result.failureReason = error.reasonSentence();
    }
  }
  return result;
}
