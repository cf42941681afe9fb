#include "ZPSizeWait.h"

#include "KXJobProgress.h"
#include "ZPFileRef.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

void ZPSizeWait::whenMeasured(const ZPPhotoList& photos, QWidget* window, QObject* context,
                              std::function<void()> then) {
  std::vector<std::shared_ptr<ZPFileRef>> unknown;
  std::unordered_set<const ZPFileRef*> seen;
  for (const std::shared_ptr<ZPPhoto>& photo : photos) {
    const std::shared_ptr<ZPFileRef>& ref = photo ? photo->fileRef() : nullptr;
    if (!ref || ref->isFileLost() || !ref->knownPhotoSize().isEmpty() || !seen.insert(ref.get()).second) continue;
    unknown.push_back(ref);
  }
  if (unknown.empty()) {
    then();
    return;
  }
  struct Wait {
    std::size_t left = 0;
    QPointer<KXJobProgress> progress;
    std::function<void()> then;
  };
  auto wait = std::make_shared<Wait>();
  wait->left = unknown.size();
  wait->then = std::move(then);
  wait->progress = new KXJobProgress(QStringLiteral("Reading the photos…"), QString(), 0, window);
  wait->progress->setObjectName(QStringLiteral("sizeWaitProgress"));
  // A wait whose command has gone takes its window with it.
  if (context)
    QObject::connect(context, &QObject::destroyed, wait->progress, [progress = wait->progress] {
      if (progress) progress->end();
    });
  QPointer<QObject> alive(context);
  for (const std::shared_ptr<ZPFileRef>& ref : unknown) {
    ZPFileRef::requestPhotoSize(
        ref,
        [wait, alive](QSizeF) {
          if (--wait->left > 0) return;
          if (wait->progress) wait->progress->end();
          if (alive) wait->then();
        },
        context);
  }
}
