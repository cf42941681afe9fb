#pragma once

#include <QImage>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "FileStamp.h"
#include "KXFileLocator.h"

#include "ZPFilterEntry.h"
#include "ZPLibraryLink.h"

#include "ZPSaveSequencer.h"

class QObject;
class ZPImageMetadata;
class ZPLibrary;
class ZPLocatorManager;

// One image file where it lies, shared by every photo of that file. Holds the file's current
// path (its key in the library's registry), its GUID and its lost flag; the library's
// registry is the only maker of new references (ZPLibrary::fileRefForPath).
class ZPFileRef {
 public:
  // A new reference for a path, with a new GUID.
  ZPFileRef(const QString& path, ZPLibrary* library);
  // A reference as a catalogue names it.
  ZPFileRef(const QString& guid, const QString& path, ZPLibrary* library);
  // The same, not refreshed yet: the catalogue reader refreshes a whole list of references side
  // by side (update(false) on each) before it registers them.
  struct Unrefreshed {};
  ZPFileRef(const QString& guid, const QString& path, ZPLibrary* library, Unrefreshed);
  ZPFileRef(const ZPFileRef&) = delete;
  ZPFileRef& operator=(const ZPFileRef&) = delete;

  const QString& path() const { return m_path; }
  const QString& guid() const { return m_guid; }
  // The library, null once it closed. Background work reaches the library through the link
  // instead, which keeps it from closing while in use.
  ZPLibrary* library() const { return m_link ? m_link->library() : nullptr; }

  bool isFileLost() const { return m_fileLost; }
  void setFileLost(bool lost) { m_fileLost = lost; }
  // A save is writing over the file (set when it is asked, cleared once it has landed or failed;
  // main thread). Its photos' crops and effects go into the new file and come off them when it
  // lands, so nothing may change them, nor the file, its name or its date, meanwhile: every path
  // that would asks this first and waits.
  bool isBeingRewritten() const { return m_rewrites > 0; }
  void beginRewrite() { ++m_rewrites; }
  void endRewrite() {
    if (m_rewrites > 0) --m_rewrites;
  }
  // A save over the file that has landed gave it a new picture: every crop made on the old one no
  // longer fits, the saved photo's effects are in the file now, and no undo takes the new picture
  // back. What was recorded of a photo of the file before (an undo step, a copy on the clipboard,
  // a deleted photo kept for Undo) and is used after is brought to the file as it is now by
  // fitRecorded(), where it is used, and nowhere else. Records take a stamp when they are made;
  // the landings are the program's (ZPFileLandings, recorded by ZPSaveImage::recordLanding), so
  // every library's references of the file see the same ones, whichever window wrote it.
  static quint64 stampNow();
  bool rewrittenSince(quint64 stamp) const;
  // The one check of what was recorded at `stamp` of the photo `photoGuid` of this file: after a
  // landing since, the crop goes (it was made on the old picture); when that landing wrote this
  // photo, the effects the file holds go, so only what the record adds to them stays (a record
  // that doesn't start with them loses them all). `stamp` becomes now. Answers whether anything
  // went. Main thread.
  bool fitRecorded(const QString& photoGuid, quint64& stamp, QRectF& crop, ZPEffectChain& filters) const;
  // The user met the photo of this file (showing, printing, saving or mailing it): a lost file
  // is logged then, once, and again only after it was found in between. Refreshing a reference
  // (a library opening) logs nothing of its own: the library logs one line for all it lost.
  void noteLostFileMet() const;

  // Read from the file on first request (0 / empty until then, and while the file is lost).
  double creationTime();
  void setCreationTime(double t) {
    std::lock_guard<std::mutex> guard(m_refLock);
    m_creationTime = t;
  }
  quint64 fileSize();
  void setFileSize(quint64 size) {
    std::lock_guard<std::mutex> guard(m_refLock);
    m_fileSize = size;
  }
  // The pixel size, from the image header when not learnt yet (the pixels are not decoded). Reads
  // the file: off the main thread, or through requestPhotoSize().
  QSizeF photoSize();
  // The same, reading the header also when the size is known but its orientation is not.
  QSizeF readPhotoSize(bool withOrientation);
  // How many times photoSize() went to a file on the main thread (tests: none should).
  static int sizeReadsOnMainThread();
  // The pixel size learnt so far (by an import, a decode or an earlier header read), empty when
  // none was; the file is not touched.
  QSizeF knownPhotoSize() const {
    std::lock_guard<std::mutex> guard(m_refLock);
    return m_photoSize;
  }
  // Hands the pixel size to `done` on the main thread, always by queued call: the size learnt so
  // far, or the one read from the header on the header queue (empty for a lost file or a header
  // that can't be read). Selection and the panes ask this way, so that a slow or hostile file
  // never holds the window. `done` is dropped when `context` is given and has gone by then.
  // (ZPFileRefMetadata.cpp, beside the metadata read the same way.)
  static void requestPhotoSize(const std::shared_ptr<ZPFileRef>& ref, std::function<void(QSizeF)> done,
                               QObject* context = nullptr);
  // Another size than the one known leaves the orientation unknown unless it is given with it.
  void setPhotoSize(const QSizeF& size, int orientation = 0) {
    std::lock_guard<std::mutex> guard(m_refLock);
    if (size != m_photoSize || orientation != 0) m_orientation = orientation;
    m_photoSize = size;
  }
  // The file's EXIF orientation (1 to 8) as read from its header with the pixel size; 0 while not
  // known (a size learnt another way). Tells a crop how its picture turned since it was cut.
  int knownOrientation() const {
    std::lock_guard<std::mutex> guard(m_refLock);
    return m_orientation;
  }
  // The way the file's pixels were seen to turn a quarter (1 clockwise, -1 the other way) from a
  // picture of `from` to one of `to` (as shown): a crop recorded on the old picture (an undo step,
  // a copy, another photo of the file) turns the same way. 0 when no such turn was seen.
  void notePixelTurn(const QSizeF& from, const QSizeF& to, int turn) {
    std::lock_guard<std::mutex> guard(m_refLock);
    m_pixelTurn = {from, to, turn};
  }
  int pixelTurnSeen(const QSizeF& from, const QSizeF& to) const {
    std::lock_guard<std::mutex> guard(m_refLock);
    return m_pixelTurn.from == from && m_pixelTurn.to == to ? m_pixelTurn.turn : 0;
  }

  // --- Finding the file (ZPFileRefResolve.cpp)
  // Takes the library and refreshes against its stored locator; every constructor calls it.
  void finishInit(ZPLibrary* library);
  // Refreshes the locator and the lost flag: the stored locator (unless forced) or a new one
  // made from the path is verified; a missing file is searched for through its bookmark, and
  // when found elsewhere the path follows it and the store gets the new locator.
  void update(bool force);
  // The same, where `namedByOthers` holds the paths the library's other references name (a
  // catalogue being read): a file found elsewhere at one of them is the other photo's file, never
  // this one's, which is then lost.
  void update(bool force, const QSet<QString>* namedByOthers);
  KXFileLocator locator() const;
  // Looks for the file through its locator: the lost flag follows what was found, and a file
  // found elsewhere moves the path (the registry follows on the main thread). True when found;
  // the file's path then goes to foundPath. A file found at its path renews what the store keeps
  // to find it again; on the main thread, a file found elsewhere that another reference of the
  // library names is not taken: the reference is lost.
  bool verifyFile(QString* foundPath = nullptr);
  // The file's picture through the library's image cache; null when lost or unreadable. The file
  // is looked for first, so a picture in the cache never hides a file deleted since. store false:
  // a picture decoded now is not kept in the cache (a one-off use of a large picture, which the
  // caller may then change in place as the only holder).
  QImage image(bool store = true);
  // Reads the file's size and date unless the file is lost; an item that is no regular file has
  // neither (both 0), nor a pixel size. Answers true when it finds such an item where it last
  // found a file (or found nothing yet): the picture the file's photos show is gone with it.
  bool setFileAttributes();

  // --- Whether the pictures shown of the file are still of it (ZPFileRefResolve.cpp)
  // The file as it was when a picture of it was made (a thumbnail, the image view's picture, the
  // decoded picture), or tried and found none (a placeholder, "Can't Load Image"), stamped where it
  // was read, with the digest of its bytes in that state when it was taken (empty: none): the
  // first one since the file last changed is kept, so a picture of an older state is never taken
  // for the current one. What finds the file again is renewed to the file at its path. Any thread.
  void notePictureMadeOf(const FileStamp& stamp, const QByteArray& digest = {});
  // Whether the file has changed since the pictures shown of it were made, from one stat compared
  // with what was kept. Changed: another program wrote it in place, truncated or completed it, or
  // put another file (or a pipe) in its place; the file as it is now is kept instead, so each
  // change is found once. ContentToCompare: only its status-change time moved (its permissions,
  // its links, its times set back, or a rewrite that put its time back), and a digest of the
  // state the pictures were made of is known: requestContentCheck() tells. Same while no picture
  // of it was made, and while nothing can be found at its path. A file that held no picture when
  // one was tried counts as one made. Main thread.
  enum class SincePictureMade { Same, Changed, ContentToCompare };
  SincePictureMade changedSincePictureMade();
  // Reads the file on the header queue and compares its bytes with the digest of the state the
  // pictures were made of, then hands `done` on the main thread whether they changed: when they
  // didn't, the pictures are of the file as it is now; when they did, the file as it is now is
  // kept instead, as by changedSincePictureMade(). Not asked again while one check is on its way
  // (`done` is then not called). `done` is dropped when `context` is given and has gone by then.
  // (ZPFileRefMetadata.cpp, beside the other reads of the file.)
  static void requestContentCheck(const std::shared_ptr<ZPFileRef>& ref, std::function<void(bool changed)> done,
                                  QObject* context = nullptr);
  // Every picture of the file is made again now (the program wrote over it, or it changed
  // outside): they are of the file as it is now, whether or not it holds a picture.
  void picturesRenewed();
  // The program set the file's date: the pictures made of it still show it.
  void dateWasSet();

  // --- The file's embedded metadata (ZPFileRefMetadata.cpp)
  // The metadata once read, null until then; kept until the reference names another file.
  std::shared_ptr<const ZPImageMetadata> metadata() const;
  // Drops the metadata once read, so the next request reads the file again (it was rewritten).
  void forgetMetadata();
  // Hands the metadata to `done` on the main thread, always by queued call: the kept one, or
  // one read on the metadata queue (a lost file has none: an empty table). `done` is dropped
  // when `context` is given and has gone by then.
  static void requestMetadata(const std::shared_ptr<ZPFileRef>& ref,
                              std::function<void(std::shared_ptr<const ZPImageMetadata>)> done,
                              QObject* context = nullptr);

  quint64 saveIndex() const { return m_saveIndex; }
  void setSaveIndex(quint64 index) { m_saveIndex = index; }
  void clearSaveIndex() { m_saveIndex = kZPNoSaveIndex; }

 private:
  friend class ZPLibrary;
  // Only through the library, which moves the registry entry along (updatePath).
  void setPath(const QString& path);
  // Runs use() with the library's locator store (null when there is none or the library closed),
  // holding the library open meanwhile.
  void withLocatorStore(const std::function<void(ZPLocatorManager*)>& use) const;
  void storeLocator(const KXFileLocator& locator) const;
  // The file is where the path says: what is kept to find it again (its inode above all, which
  // another program's rewrite changes) is brought to it as it is now, and stored. Nothing is
  // searched for. Any thread.
  void followFileAtPath();
  // changedSincePictureMade() without following the file.
  SincePictureMade compareWithPictureSource();

  QString m_path;
  QString m_guid;
  std::shared_ptr<ZPLibraryLink> m_link;  // set before the reference is shared, then constant
  std::atomic<bool> m_fileLost{false};
  int m_rewrites = 0;                             // saves writing over the file now
  mutable std::atomic<bool> m_lostLogged{false};  // the lost file was logged since last found
  double m_creationTime = 0;
  bool m_noRegularFile = false;  // the last look found something else in the file's place
  QSizeF m_photoSize;
  int m_orientation = 0;  // knownOrientation()
  struct {
    QSizeF from, to;
    int turn = 0;
  } m_pixelTurn;  // pixelTurnSeen()
  quint64 m_fileSize = 0;
  quint64 m_saveIndex = kZPNoSaveIndex;
  KXFileLocator m_locator;
  std::shared_ptr<const ZPImageMetadata> m_metadata;
  FileStamp m_pictureSource;                       // the file as the pictures shown of it were made of; invalid: none
  QByteArray m_pictureDigest;                      // the digest of its bytes in that state; empty: not known
  std::atomic<bool> m_contentCheckPending{false};  // a requestContentCheck() is on its way
  // Guards the fields that background queues reach through image() and photoSize().
  mutable std::mutex m_refLock;
};
