#include "ZPFailureLog.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include "DrawingChild.h"
#include "KXLogger.h"

namespace {
namespace ZV_UNITY_ID {

struct FailureLogState {
  QMutex lock;
  // The kind, the path and the reason, each ended by a character no path or reason holds.
  QSet<QString> logged;
};

FailureLogState& failureLogState() {
  static FailureLogState state;
  return state;
}

}  // namespace ZV_UNITY_ID
}  // namespace

void ZPFailureLog::note(Kind kind, const QString& path, const QString& reason) {
  // A picture nobody waits for any more was given up, which says nothing of its file.
  if (reason == DrawingChild::noLongerWanted()) return;
  ZV_UNITY_ID::FailureLogState& state = ZV_UNITY_ID::failureLogState();
  const QString key = QString::number(int(kind)) + QChar(0) + path + QChar(0) + reason;
  {
    QMutexLocker guard(&state.lock);
    if (state.logged.contains(key)) return;
    state.logged.insert(key);
  }
  switch (kind) {
    case Kind::Thumbnail:
      LogString("Can't make a thumbnail of %@: %@", path, reason);
      break;
    case Kind::Display:
      LogString("Can't show the image %@: %@", path, reason);
      break;
    case Kind::Picture:
      LogString("Can't make a picture of %@: %@", path, reason);
      break;
    case Kind::Image:
      LogString("Can't read the image %@: %@", path, reason);
      break;
  }
}
