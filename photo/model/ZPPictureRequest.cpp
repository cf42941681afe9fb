#include "ZPPictureRequest.h"

#include <QFileInfo>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "WorkQueue.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPLibraryNotifier.h"
#include "ZPSaveImage.h"

namespace {

// Waits for several steps: `then` runs once the last one is done.
struct PictureRequestGate {
  int left = 1;  // the call that sets it up holds one until it has started every step
  std::function<void()> then;
  void done() {
    if (--left > 0) return;
    if (std::function<void()> call = std::exchange(then, {})) call();
  }
};

// The files being brought to their photos now (a bytes comparison or a new size on its way), with
// whoever waits for them. Main thread only: a file found changed is taken in once, and a request
// that meets one on its way waits for that instead of finding it unchanged.
struct PictureRequestInFlight {
  std::shared_ptr<ZPFileRef> ref;
  std::vector<std::shared_ptr<PictureRequestGate>> waiting;
};
std::unordered_map<const ZPFileRef*, PictureRequestInFlight>& pictureRequestInFlight() {
  static std::unordered_map<const ZPFileRef*, PictureRequestInFlight> files;
  return files;
}

void pictureRequestFinished(const std::shared_ptr<ZPFileRef>& ref) {
  auto& files = pictureRequestInFlight();
  const auto it = files.find(ref.get());
  if (it == files.end()) return;
  const std::vector<std::shared_ptr<PictureRequestGate>> waiting = std::move(it->second.waiting);
  files.erase(it);
  for (const std::shared_ptr<PictureRequestGate>& gate : waiting) gate->done();
}

// The file changed since its pictures were made: what was decoded of it is dropped at once, its
// new size is read on the header worker, and then its photos are brought to it.
void pictureRequestRenew(const std::shared_ptr<ZPFileRef>& ref) {
  if (ZPLibrary* lib = ref->library()) {
    lib->storeImage(QImage(), ref->guid());
    for (const std::shared_ptr<ZPPhoto>& photo : ZPSaveImage::photosOfFile(lib, ref.get()))
      lib->storeImage(QImage(), photo->guid());
  }
  const QSizeF oldSize = ref->knownPhotoSize();
  ref->setPhotoSize(QSizeF());
  ZPFileRef::requestPhotoSize(ref, [ref, oldSize](QSizeF newSize) {
    ZPLibrary* lib = ref->library();
    if (lib && !ref->isBeingRewritten()) {
      // A locked library can't be saved into its package: its crops are fitted in memory only.
      if (ZPSaveImage::fileChangedOutside(lib, ref, oldSize, newSize) && !lib->isLocked()) lib->markChanged();
      // The views showing a photo of the file show the new picture.
      for (const std::shared_ptr<ZPPhoto>& photo : ZPSaveImage::photosOfFile(lib, ref.get()))
        Q_EMIT lib->notifier()->photoChanged(photo.get());
    }
    pictureRequestFinished(ref);
  });
}

}  // namespace

QString ZPPictureRequest::Answer::fileName() const {
  return photo && photo->fileRef() ? QFileInfo(photo->fileRef()->path()).fileName() : QString();
}

QString ZPPictureRequest::Answer::reason() const {
  switch (failure) {
    case Failure::None:
      return {};
    case Failure::Lost:
      return QStringLiteral("The image file \"%1\" is lost.").arg(fileName());
    case Failure::Unreadable:
      break;
  }
  return QStringLiteral("The image file \"%1\" can't be read.").arg(fileName());
}

void ZPPictureRequest::freshen(const ZPPhotoList& photos, std::function<void()> then) {
  auto gate = std::make_shared<PictureRequestGate>();
  gate->then = std::move(then);
  auto& files = pictureRequestInFlight();
  for (const std::shared_ptr<ZPPhoto>& photo : photos) {
    const std::shared_ptr<ZPFileRef> ref = photo ? photo->fileRef() : nullptr;
    // A file the program is writing over is brought to its photos when it lands.
    if (!ref || ref->isFileLost() || ref->isBeingRewritten()) continue;
    if (const auto it = files.find(ref.get()); it != files.end()) {
      ++gate->left;
      it->second.waiting.push_back(gate);
      continue;
    }
    switch (ref->changedSincePictureMade()) {
      case ZPFileRef::SincePictureMade::Same:
        break;
      case ZPFileRef::SincePictureMade::Changed:
        ++gate->left;
        files[ref.get()] = {ref, {gate}};
        pictureRequestRenew(ref);
        break;
      case ZPFileRef::SincePictureMade::ContentToCompare:
        // Its permissions, links or times changed, or its bytes with its time put back: the
        // pictures go only when the bytes did.
        ++gate->left;
        files[ref.get()] = {ref, {gate}};
        ZPFileRef::requestContentCheck(ref, [ref](bool changed) {
          if (changed && ref->library() && !ref->isBeingRewritten())
            pictureRequestRenew(ref);
          else
            pictureRequestFinished(ref);
        });
        break;
    }
  }
  gate->done();
}

void ZPPictureRequest::request(const ZPPhotoList& photos, Done done, QObject* context) {
  const bool hasContext = context != nullptr;
  QPointer<QObject> alive(context);
  // A crop being drawn is the one the user sees: it is settled before anything is measured.
  std::unordered_set<ZPLibrary*> libraries;
  for (const std::shared_ptr<ZPPhoto>& photo : photos)
    if (ZPLibrary* lib = photo ? photo->library() : nullptr; lib && libraries.insert(lib).second)
      Q_EMIT lib->notifier()->normalizeEdits();
  // A photo flagged lost may have its file back (one still lost is logged as met).
  for (const std::shared_ptr<ZPPhoto>& photo : photos)
    if (photo) photo->lookForLostFile();

  const auto answer = [photos, done = std::move(done), alive, hasContext] {
    if (hasContext && !alive) return;
    std::vector<Answer> answers;
    answers.reserve(photos.size());
    for (const std::shared_ptr<ZPPhoto>& photo : photos) {
      Answer a;
      a.photo = photo;
      const std::shared_ptr<ZPFileRef> ref = photo ? photo->fileRef() : nullptr;
      if (!ref || ref->isFileLost() || !QFileInfo::exists(ref->path())) {
        a.failure = Answer::Failure::Lost;
      } else {
        // The crop is brought to the picture the file holds (nothing is read here: the size was
        // learnt on the worker).
        ZPPhoto::fitCropToFile(*photo);
        a.size = photo->knownRenderedSize();
        if (a.size.isEmpty()) a.failure = Answer::Failure::Unreadable;
      }
      answers.push_back(std::move(a));
    }
    done(answers);
  };

  // The files as they are now, then the sizes never learnt, read on the header worker.
  freshen(photos, [photos, answer = std::move(answer)]() mutable {
    auto gate = std::make_shared<PictureRequestGate>();
    gate->then = [answer = std::move(answer)] { WorkQueue::runOnMain(answer); };
    std::unordered_set<const ZPFileRef*> asked;
    for (const std::shared_ptr<ZPPhoto>& photo : photos) {
      const std::shared_ptr<ZPFileRef> ref = photo ? photo->fileRef() : nullptr;
      if (!ref || ref->isFileLost() || !ref->knownPhotoSize().isEmpty() || !asked.insert(ref.get()).second) continue;
      ++gate->left;
      ZPFileRef::requestPhotoSize(ref, [gate](QSizeF) { gate->done(); });
    }
    gate->done();
  });
}
