#include "ZPSizeWait.h"

#include "KXJobProgress.h"
#include "ZPFileRef.h"
#include "ZPPictureRequest.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

void ZPSizeWait::whenMeasured(const ZPPhotoList& photos, QWidget* window, QObject* context,
                              std::function<void()> then) {
  // Sizes never learnt are read from the files: that may take a while, and the window says so.
  const bool reading = std::any_of(photos.cbegin(), photos.cend(), [](const std::shared_ptr<ZPPhoto>& photo) {
    const std::shared_ptr<ZPFileRef>& ref = photo ? photo->fileRef() : nullptr;
    return ref && !ref->isFileLost() && ref->knownPhotoSize().isEmpty();
  });
  QPointer<KXJobProgress> progress;
  if (reading) {
    progress = new KXJobProgress(QStringLiteral("Reading the photos…"), QString(), 0, window);
    progress->setObjectName(QStringLiteral("sizeWaitProgress"));
    // A wait whose command has gone takes its window with it.
    if (context)
      QObject::connect(context, &QObject::destroyed, progress, [progress] {
        if (progress) progress->end();
      });
  }
  ZPPictureRequest::request(
      photos,
      [progress, then = std::move(then)](const std::vector<ZPPictureRequest::Answer>&) {
        if (progress) progress->end();
        then();
      },
      context);
}
