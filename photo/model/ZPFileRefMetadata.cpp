// ZPFileRef: what the file holds beyond its picture (embedded metadata, the header's pixel size),
// read on queues of their own and handed to the main thread, which never reads a file's header.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <mutex>

#include "DrawingChild.h"
#include "FileStamp.h"
#include "KXJobStep.h"
#include "WorkQueue.h"
#include "ZPFileRef.h"
#include "ZPImageMetadata.h"

namespace {
namespace ZV_UNITY_ID {

std::shared_ptr<WorkQueue> g_metadataQueue;
std::shared_ptr<WorkQueue> g_headerQueue;

// Header and metadata reads go through Qt's image plugins and exiv2, which are gone once the
// application object is: at quit, unstarted reads are dropped and running ones are waited for
// while the application still stands. A drawing measured by building it is abandoned, not
// waited for.
void shutDownFileQueues() {
  DrawingChild::abandonAll();
  for (std::shared_ptr<WorkQueue>* queue : {&g_headerQueue, &g_metadataQueue}) {
    if (!*queue) continue;
    (*queue)->cancelPending();
    (*queue)->waitUntilIdle();
  }
}

WorkQueue& fileQueue(std::shared_ptr<WorkQueue>* queue, const QString& name, int width) {
  // Guards the making of the two queues, which a worker may ask for first.
  static std::mutex making;
  std::lock_guard<std::mutex> guard(making);
  if (!*queue) {
    if (!g_headerQueue && !g_metadataQueue && QCoreApplication::instance()) qAddPostRoutine(&shutDownFileQueues);
    *queue = WorkQueue::createConcurrent(name, width);
  }
  return **queue;
}

// One queue for the whole program: reading metadata is quick, and one file at a time keeps exiv2
// on one thread.
WorkQueue& metadataQueue() { return fileQueue(&g_metadataQueue, QStringLiteral("zvphoto.metadata"), 1); }

// Headers on a queue of their own: a metadata read of a large file never keeps the image view
// and the file pane waiting for a size. A few at once, so that one slow file (a drive asleep)
// does not hold the sizes of the photos selected after it.
WorkQueue& headerQueue() { return fileQueue(&g_headerQueue, QStringLiteral("zvphoto.header"), 4); }

// `done` wrapped to run on the main thread, always queued; dropped when `context` was given and
// has gone by then.
template <typename Value>
std::function<void(Value)> onMainWhileAlive(std::function<void(Value)> done, QObject* context) {
  const bool hasContext = context != nullptr;
  QPointer<QObject> guard(context);
  return [done = std::move(done), guard, hasContext](Value value) {
    WorkQueue::runOnMain([done, guard, hasContext, value] {
      if (hasContext && !guard) return;
      done(value);
    });
  };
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
  auto deliver = ZV_UNITY_ID::onMainWhileAlive(std::move(done), context);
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

void ZPFileRef::requestPhotoSize(const std::shared_ptr<ZPFileRef>& ref, std::function<void(QSizeF)> done,
                                 QObject* context) {
  auto deliver = ZV_UNITY_ID::onMainWhileAlive(std::move(done), context);
  if (!ref || ref->isFileLost()) {
    deliver(QSizeF());
    return;
  }
  // A crop fitted to the size needs the orientation too: a size learnt by a decode or an import
  // is read again with it, once.
  const QSizeF known = ref->knownPhotoSize();
  if (!known.isEmpty() && ref->knownOrientation() != 0) {
    deliver(known);
    return;
  }
  ZV_UNITY_ID::headerQueue().async([ref, deliver] {
    KXJobStep::pass("header", 0);
    // Learnt once: the reference keeps the size, so later requests (and searches) need no read.
    deliver(ref->readPhotoSize(true));
  });
}

void ZPFileRef::requestContentCheck(const std::shared_ptr<ZPFileRef>& ref, std::function<void(bool changed)> done,
                                    QObject* context) {
  if (!ref || ref->m_contentCheckPending.exchange(true)) return;
  auto deliver = ZV_UNITY_ID::onMainWhileAlive(std::move(done), context);
  ZV_UNITY_ID::headerQueue().async([ref, deliver] {
    KXJobStep::pass("content", 0);
    FileStamp made;
    QByteArray madeDigest;
    QString path;
    {
      std::lock_guard<std::mutex> lock(ref->m_refLock);
      made = ref->m_pictureSource;
      madeDigest = ref->m_pictureDigest;
      path = ref->m_path;
    }
    const FileStamp now = FileStamp::of(path);
    const QByteArray digest = FileStamp::digestOf(path, now);
    bool changed = false;
    {
      std::lock_guard<std::mutex> lock(ref->m_refLock);
      // Only what the pictures were made of when the check began is answered for: a change found
      // meanwhile by another look has been taken in by it.
      if (ref->m_pictureSource == made && ref->m_pictureDigest == madeDigest && now.isValid() && !(now == made)) {
        const bool same = !digest.isEmpty() && !madeDigest.isEmpty() && digest == madeDigest && now.sameButStatus(made);
        ref->m_pictureSource = now;
        // Unchanged: the pictures are of the file as it is now, and these are its bytes. Changed:
        // the pictures made of it next bring their own digest.
        ref->m_pictureDigest = same ? digest : QByteArray();
        changed = !same;
      }
    }
    ref->m_contentCheckPending = false;
    deliver(changed);
  });
}
