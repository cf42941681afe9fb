#include "ZPTrash.h"

#include "KXFileOps.h"

#include <QFile>

namespace {

ZPTrash::Refuser& TrashRefuser() {
  static ZPTrash::Refuser refuser;
  return refuser;
}

}  // namespace

void ZPTrash::setRefuser(Refuser refuser) { TrashRefuser() = std::move(refuser); }

ZPTrash::Result ZPTrash::moveToTrash(const QStringList& paths) {
  Result result;
  const bool homeReady = KXFileOps::ensureHomeTrash();
  for (const QString& path : paths) {
    QString reason;
    bool moved = false;
    if (TrashRefuser() && TrashRefuser()(path, &reason)) {
      if (reason.isEmpty()) reason = QStringLiteral("The file could not be moved to the trash.");
    } else if (!homeReady) {
      reason = QStringLiteral("The trash folder could not be made.");
    } else {
      QFile file(path);
      moved = file.moveToTrash();
      if (!moved) reason = file.errorString();
    }
    if (moved) {
      result.trashed << path;
    } else {
      result.refused << path;
      if (result.failureReason.isEmpty()) result.failureReason = reason;
    }
  }
  return result;
}
