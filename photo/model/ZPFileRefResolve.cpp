// ZPFileRef: finding the file through its locator, loading its picture and reading its
// attributes lazily.
//
// Opening a library refreshes every reference; that must stay cheap for a hundred thousand of
// them. A reference's locator answers "found" from one stat() when the file is where it was, and
// only a missing file is searched for through its bookmark (a bounded search). File size, date
// and pixel size are read on first request, the pixel size from the image header alone.
//
// Threads: image() and photoSize() are also called from background queues (look-alikes). The
// reference's own fields are guarded by its lock and the locator store has its own, but the
// library's registry belongs to the main thread: a moved file re-found off the main thread is
// loaded from where it was found and its fresh locator is stored, while the reference's path and
// the registry entry are left for the main thread (the next refresh on it, at the latest the next
// opening, finds the file through that stored locator and moves both).
#include "ZPFileRef.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSize>
#include <QThread>

#include <atomic>
#include <utility>

#include "ImageIO.h"
#include "KXError.h"
#include "KXImage.h"
#include "KXLogger.h"
#include "ZPFailureLog.h"
#include "ZPLibrary.h"
#include "ZPLocatorManager.h"

namespace {

std::atomic<int> refResolveMainThreadSizeReads{0};

bool refResolveOnMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

template <typename Read>
auto refResolveUnderLock(std::mutex& lock, Read read) {
  std::lock_guard<std::mutex> guard(lock);
  return read();
}

}  // namespace

void ZPFileRef::finishInit(ZPLibrary* library) {
  m_link = library ? library->link() : nullptr;
  update(false);
}

void ZPFileRef::withLocatorStore(const std::function<void(ZPLocatorManager*)>& use) const {
  if (!m_link) return use(nullptr);
  m_link->with([&](ZPLibrary* library) { use(library ? library->locatorManager() : nullptr); });
}

void ZPFileRef::storeLocator(const KXFileLocator& locator) const {
  withLocatorStore([&](ZPLocatorManager* store) {
    if (store) store->setLocator(locator, m_guid);
  });
}

void ZPFileRef::update(bool force) { update(force, nullptr); }

void ZPFileRef::update(bool force, const QSet<QString>* namedByOthers) {
  QString path;
  {
    std::lock_guard<std::mutex> guard(m_refLock);
    path = m_path;
  }
  std::optional<KXFileLocator> stored;
  if (!force)
    withLocatorStore([&](ZPLocatorManager* store) {
      if (store) stored = store->locatorForGuid(m_guid);
    });
  const bool made = !stored;
  KXFileLocator locator = made ? KXFileLocator(path) : std::move(*stored);
  const KXFileLocator before = locator;
  bool changed = false;
  bool found = locator.verify(&changed);
  if (found && namedByOthers && locator.path() != path && namedByOthers->contains(locator.path())) {
    // Another photo's file: the search found whatever file was given this one's old inode and
    // looks like it. This one stays lost, and its locator stays as it was.
    found = false;
    changed = false;
    locator = before;
  }
  // A locator made for a file that is not there holds nothing to find it by: storing it would
  // only cost a write per lost file each time the library opens. A forced refresh (a new path)
  // stores it all the same, so the store never keeps the locator of the file left behind.
  if ((made && (found || force)) || changed) storeLocator(locator);

  std::lock_guard<std::mutex> guard(m_refLock);
  m_fileLost = !found;
  if (found) m_lostLogged = false;
  if (found && !locator.path().isEmpty()) m_path = locator.path();
  m_locator = std::move(locator);
  m_creationTime = 0;
  m_fileSize = 0;
}

void ZPFileRef::noteLostFileMet() const {
  if (!m_fileLost) return;
  const QString path = refResolveUnderLock(m_refLock, [this] { return m_path; });
  if (!m_lostLogged.exchange(true)) LogString("The image file %@ is lost", path);
}

KXFileLocator ZPFileRef::locator() const {
  std::lock_guard<std::mutex> guard(m_refLock);
  return m_locator;
}

bool ZPFileRef::verifyFile(QString* foundPath) {
  KXFileLocator locator;
  QString knownPath;
  {
    std::lock_guard<std::mutex> guard(m_refLock);
    locator = m_locator;
    knownPath = m_path;
    if (locator.path().isEmpty()) locator.setPath(m_path);
  }
  bool changed = false;
  bool found = locator.verify(&changed);
  const QString filePath = locator.path();
  // A locator that a background load already moved on counts as moved for the main thread.
  const bool moved = found && filePath != knownPath;
  const bool onMainThread = refResolveOnMainThread();
  // The library closes on the main thread only, so it can't go away under us there.
  ZPLibrary* library = onMainThread ? this->library() : nullptr;
  if (moved && library) {
    // A file another photo's reference names is that photo's file, whatever its inode says: two
    // photos never share a file through a search.
    const std::shared_ptr<ZPFileRef> holder = library->fileRefForPathIfExists(filePath);
    if (holder && holder.get() != this && library->isFileRefInUse(holder.get())) found = false;
  }
  if (!found) {
    m_fileLost = true;
    noteLostFileMet();
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(m_refLock);
    m_fileLost = false;
    m_lostLogged = false;
  }
  if (moved && onMainThread) {
    // The registry follows the path; setPath refreshes the reference and stores its locator.
    std::shared_ptr<ZPFileRef> self = library ? library->fileRefForGuid(m_guid) : nullptr;
    if (self.get() == this)
      library->updatePath(filePath, self);
    else
      setPath(filePath);
  } else if (moved || changed) {
    // Found where it was with its bookmark renewed, or moved off the main thread: the path and
    // the registry are left for the main thread.
    storeLocator(locator);
    std::lock_guard<std::mutex> guard(m_refLock);
    m_locator = locator;
  }
  if (foundPath) *foundPath = filePath;
  return true;
}

QImage ZPFileRef::image(bool store) {
  QString filePath;
  if (!verifyFile(&filePath)) return QImage();
  if (m_link) {
    const QImage cached =
        m_link->with([&](ZPLibrary* library) { return library ? library->imageForGuid(m_guid) : QImage(); });
    if (!cached.isNull()) return cached;
  }

  KXError error;
  // Stamped before it is read: a change while it is read shows as a change at the next look.
  const FileStamp source = FileStamp::of(filePath);
  const KXImage loaded = KXImage::fromFile(filePath, &error);
  const QImage bitmap = loaded.bitmap();
  if (bitmap.isNull()) {
    ZPFailureLog::note(ZPFailureLog::Kind::Image, filePath, error.reasonText());
    return QImage();
  }
  {
    std::lock_guard<std::mutex> guard(m_refLock);
    if (loaded.size() != m_photoSize) m_orientation = 0;
    m_photoSize = loaded.size();
  }
  notePictureMadeOf(source);
  if (store && m_link)
    m_link->with([&](ZPLibrary* library) {
      if (library) library->storeImage(bitmap, m_guid);
    });
  return bitmap;
}

bool ZPFileRef::setFileAttributes() {
  QString path;
  {
    std::lock_guard<std::mutex> guard(m_refLock);
    if (m_fileLost) return false;
    path = m_path;
  }
  const QFileInfo info(path);
  if (!info.exists()) return false;
  // What took the file's place and is no file (a named pipe, a link to a device) has neither a
  // size nor a date of the photo's: none is shown, and none is offered to change. Nor has it the
  // old picture's pixel size.
  if (!info.isFile()) {
    std::lock_guard<std::mutex> guard(m_refLock);
    m_fileSize = 0;
    m_creationTime = 0;
    m_photoSize = QSizeF();
    m_orientation = 0;
    return !std::exchange(m_noRegularFile, true);
  }
  // Linux keeps no settable birth time: the file's "creation date" is its modification time.
  const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime);
  std::lock_guard<std::mutex> guard(m_refLock);
  m_noRegularFile = false;
  m_fileSize = static_cast<quint64>(info.size());
  if (modified.isValid()) m_creationTime = static_cast<double>(modified.toMSecsSinceEpoch()) / 1000.0;
  return false;
}

double ZPFileRef::creationTime() {
  if (refResolveUnderLock(m_refLock, [this] { return m_creationTime == 0; })) setFileAttributes();
  return refResolveUnderLock(m_refLock, [this] { return m_creationTime; });
}

quint64 ZPFileRef::fileSize() {
  if (refResolveUnderLock(m_refLock, [this] { return m_fileSize == 0; })) setFileAttributes();
  return refResolveUnderLock(m_refLock, [this] { return m_fileSize; });
}

int ZPFileRef::sizeReadsOnMainThread() { return refResolveMainThreadSizeReads.load(); }

QSizeF ZPFileRef::photoSize() { return readPhotoSize(false); }

QSizeF ZPFileRef::readPhotoSize(bool withOrientation) {
  QString path;
  {
    std::lock_guard<std::mutex> guard(m_refLock);
    if (m_photoSize.width() > 0 && m_photoSize.height() > 0 && (!withOrientation || m_orientation != 0))
      return m_photoSize;
    if (m_fileLost) return m_photoSize;
    path = m_path;
  }
  if (refResolveOnMainThread()) ++refResolveMainThreadSizeReads;
  // The header says the size (after orientation); the pixels are not decoded for it. Only a
  // regular file is opened: a named pipe or a device would hold the reader until someone writes.
  QSize size;
  int orientation = 0;
  if (!QFileInfo(path).isFile() || !ImageIO::readSize(path, &size, nullptr, &orientation) || size.isEmpty())
    return knownPhotoSize();
  std::lock_guard<std::mutex> guard(m_refLock);
  m_photoSize = QSizeF(size);
  m_orientation = orientation;
  return m_photoSize;
}

void ZPFileRef::notePictureMadeOf(const FileStamp& stamp, const QByteArray& digest) {
  {
    std::lock_guard<std::mutex> guard(m_refLock);
    if (!m_pictureSource.isValid()) {
      m_pictureSource = stamp;
      m_pictureDigest = digest;
    } else if (m_pictureSource == stamp && m_pictureDigest.isEmpty()) {
      // A picture of the same state, whose maker also read the bytes.
      m_pictureDigest = digest;
    }
  }
  // The file was just read where the path says (by a thumbnail or a picture being made).
  if (stamp.isValid()) followFileAtPath();
}

ZPFileRef::SincePictureMade ZPFileRef::changedSincePictureMade() {
  const SincePictureMade since = compareWithPictureSource();
  // Another program wrote the file, most often as a new file under its name: what finds it again
  // follows it now, before the folder it is in is renamed or moved.
  if (since == SincePictureMade::Changed) followFileAtPath();
  return since;
}

ZPFileRef::SincePictureMade ZPFileRef::compareWithPictureSource() {
  const FileStamp now = FileStamp::of(refResolveUnderLock(m_refLock, [this] { return m_path; }));
  std::lock_guard<std::mutex> guard(m_refLock);
  // A file that is not there is lost, not changed: when the same file comes back, its pictures
  // still hold.
  if (!m_pictureSource.isValid() || !now.isValid() || now == m_pictureSource) return SincePictureMade::Same;
  // The same file at its length and time: its bytes tell, read off the main thread.
  if (now.sameButStatus(m_pictureSource) && !m_pictureDigest.isEmpty()) return SincePictureMade::ContentToCompare;
  m_pictureSource = now;
  m_pictureDigest.clear();
  return SincePictureMade::Changed;
}

void ZPFileRef::followFileAtPath() {
  KXFileLocator locator;
  QString path;
  {
    std::lock_guard<std::mutex> guard(m_refLock);
    locator = m_locator;
    path = m_path;
  }
  // A locator a background load moved on is the main thread's to follow.
  if (!locator.path().isEmpty() && locator.path() != path) return;
  locator.setPath(path);
  bool changed = false;
  if (!locator.followItemAtPath(&changed) || !changed) return;
  storeLocator(locator);
  std::lock_guard<std::mutex> guard(m_refLock);
  if (m_path == path) m_locator = std::move(locator);
}

void ZPFileRef::picturesRenewed() {
  const FileStamp now = FileStamp::of(refResolveUnderLock(m_refLock, [this] { return m_path; }));
  {
    std::lock_guard<std::mutex> guard(m_refLock);
    m_pictureSource = now;
    m_pictureDigest.clear();
  }
  followFileAtPath();
}

void ZPFileRef::dateWasSet() {
  const FileStamp now = FileStamp::of(refResolveUnderLock(m_refLock, [this] { return m_path; }));
  {
    std::lock_guard<std::mutex> guard(m_refLock);
    // Only the date moved (and with it the status-change time): the same file, of the same
    // length, as the pictures were made of. Another file put in its place meanwhile is still found.
    if (m_pictureSource.isValid() && now.isValid() && now.device == m_pictureSource.device &&
        now.inode == m_pictureSource.inode && now.size == m_pictureSource.size)
      m_pictureSource = now;
  }
  // The time the locator keeps is the file's old one.
  followFileAtPath();
}
