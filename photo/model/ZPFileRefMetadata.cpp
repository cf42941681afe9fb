#include <QObject>
#include <QPointer>

#include "WorkQueue.h"
#include "ZPFileRef.h"
#include "ZPImageMetadata.h"

namespace {
namespace ZV_UNITY_ID {

// One queue for the whole program: reading metadata is quick, and one file at a time keeps exiv2
// on one thread.
WorkQueue& metadataQueue() {
  static std::shared_ptr<WorkQueue> queue = WorkQueue::createSerial(QStringLiteral("zvphoto.metadata"));
  return *queue;
}

}  // namespace ZV_UNITY_ID
}  // namespace

std::shared_ptr<const ZPImageMetadata> ZPFileRef::metadata() const {
  std::lock_guard<std::mutex> guard(m_refLock);
  return m_metadata;
}

void ZPFileRef::forgetMetadata() {
  std::lock_guard<std::mutex> guard(m_refLock);
  m_metadata.reset();
}

void ZPFileRef::requestMetadata(const std::shared_ptr<ZPFileRef>& ref,
                                std::function<void(std::shared_ptr<const ZPImageMetadata>)> done, QObject* context) {
  const bool hasContext = context != nullptr;
  QPointer<QObject> guard(context);
  auto deliver = [done = std::move(done), guard, hasContext](std::shared_ptr<const ZPImageMetadata> metadata) {
    WorkQueue::runOnMain([done, guard, hasContext, metadata] {
      if (hasContext && !guard) return;
      done(metadata);
    });
  };
  if (!ref || ref->isFileLost()) {
    deliver(std::make_shared<const ZPImageMetadata>());
    return;
  }
  if (std::shared_ptr<const ZPImageMetadata> kept = ref->metadata()) {
    deliver(kept);
    return;
  }
  const QString path = ref->path();
  ZV_UNITY_ID::metadataQueue().async([ref, path, deliver] {
    {
      // Asked twice before the first answer came (the panes follow every selection change):
      // the queue is serial, so the first read has kept its table by now.
      std::lock_guard<std::mutex> lock(ref->m_refLock);
      if (ref->m_metadata && ref->m_path == path) {
        deliver(ref->m_metadata);
        return;
      }
    }
    auto metadata = std::make_shared<const ZPImageMetadata>(ZPImageMetadata::readFile(path));
    {
      // Kept only when the reference still names the file that was read.
      std::lock_guard<std::mutex> lock(ref->m_refLock);
      if (ref->m_path == path) ref->m_metadata = metadata;
    }
    deliver(metadata);
  });
}
