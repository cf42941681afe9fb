#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "KXImage.h"
#include "ZPThumbnailMaker.h"

class WorkQueue;
class ZPFileRef;
class ZPLibrary;
class ZPPhoto;

// The concurrent queue "zvphoto.thumbnail". The application controller may make it at launch;
// ZPThumbnails::queue() makes it on first use when nobody has.
extern std::shared_ptr<WorkQueue> g_thumbnailQueue;

// Photos' thumbnails, asked for by the thumbnail grid on the main thread. A photo answers from
// memory, else shows the placeholder while the thumbnail queue reads its thumbnail file (when
// that is still the one it made last) or makes a new one from the image file; the result comes
// back to the main thread, goes into memory, and the library's thumbnailChanged(photo) tells the
// grid to redraw that photo.
//
// Nothing is decoded on the main thread: reading thumbnail files, decoding image files (at a
// reduced scale), cropping and applying effects all run on the queue.
//
// Thumbnails in memory are kept per library within a byte budget, least recently used first
// out; one that dropped out is read back from its file on the queue when it is next asked for.
class ZPThumbnails {
 public:
  // The library's thumbnail folder: the one set here, else the library's own cacheFolder()
  // (chosen when it opened). A library without one keeps its thumbnails in memory only.
  static void setCacheFolder(const ZPLibrary* library, const QString& folder);
  static QString cacheFolder(const ZPLibrary* library);
  // The library has closed: its thumbnails leave memory and results still on the way are
  // dropped. Happens by itself when the library posts "qnv.docClosing".
  static void forgetLibrary(const ZPLibrary* library);

  // A photo GUID that can name a thumbnail file: 8-4-4-4-12 hexadecimal digits. Anything else
  // (a GUID read from a damaged or hostile catalogue) gets no file, so no name can lead
  // outside the cache folder.
  static bool isSafeThumbnailName(const QString& guid);
  // The library's cache folder + GUID + ".jpg"; empty when there is no folder or the GUID is
  // not a safe name.
  static QString thumbnailPath(const ZPPhoto& photo);
  // The GUID a thumbnail file's name (safe GUID + ".jpg") stands for; empty for any other name.
  static QString guidOfThumbnailFileName(const QString& name);
  // For a cleaner walking a cache folder by its handle: removes the entry `name` only when it is
  // a thumbnail the program made (named as one, a regular file that starts as a JPEG file), so
  // that whatever else someone keeps there stays. False when it is left.
  static bool removeThumbnailFileAt(int folderFd, const QString& name);

  // An image to show at once: the photo's thumbnail, or the placeholder while it is on its way.
  static KXImage thumbnail(const std::shared_ptr<ZPPhoto>& photo);
  // The photo's thumbnail leaves memory (its rendering changed): until the new one comes the
  // photo shows the placeholder, never a picture it no longer has.
  static void dropThumbnail(const ZPPhoto& photo);
  // Whether the photo's thumbnail is in memory now.
  static bool hasThumbnail(const ZPPhoto& photo);
  // The thumbnail the photo showed last, while the program still holds it: the one in memory, or
  // else its file when it is still the one the photo made last. Null otherwise. Small: a read of
  // the file is bounded by the thumbnail's size.
  // A thumbnail replaced before the crop was fitted to the new picture is handed over once.
  static QImage lastThumbnail(const ZPPhoto& photo);
  // The crop was fitted to the picture the file holds: a replaced thumbnail is of no more use.
  static void forgetReplaced(const ZPPhoto& photo);
  // Sends the photo to the queue to make a new thumbnail from its image file (crop and effects
  // applied). A photo whose file is lost is not sent and stays waiting until it is relinked.
  static void makeThumbnail(const std::shared_ptr<ZPPhoto>& photo);
  // Deletes the photo's thumbnail file (errors ignored).
  static void deleteThumbnail(const ZPPhoto& photo);
  // The image file has changed: the file goes and the next request makes a new thumbnail.
  static void imageFileChanged(ZPPhoto& photo);
  // What the photo shows has changed (its crop, its effects, its file): the thumbnail is stale
  // for good, in memory, on disk and in what the catalogue keeps of it (its date), so that no
  // later request and no later launch takes it for the photo's own; the next request makes a
  // new one.
  static void renderingChanged(ZPPhoto& photo);
  // The file's place holds no picture any more (a named pipe or a device took it): the thumbnails
  // of every photo of the library showing the file go stale, and the grid shows them waiting.
  static void fileHoldsNoPicture(ZPLibrary* library, const ZPFileRef* ref);

  // The image shown while a thumbnail is being made: the application image "MissingThumbnail"
  // when there is one, else a plain grey frame. Thumbnail pixels, like real thumbnails.
  static KXImage placeholder();
  static bool isPlaceholder(const KXImage& image);

  // The thumbnail queue (made on first use when the application has not made it).
  static WorkQueue& queue();
  // Drops unstarted jobs, waits for the running ones and lets the queue go (run at quit).
  static void shutDownQueue();
  // Requests sent to the queue by this process; every tenth is preceded by a barrier.
  static quint64 requestCount();

  // Effects: whoever renders effect chains installs a factory that snapshots a photo's chain
  // (on the main thread) into a function the queue can run. Without one, thumbnails show the
  // crop only.
  using EffectsFactory = std::function<ZPThumbnailEffects(const ZPPhoto& photo)>;
  static void setEffectsFactory(EffectsFactory factory);
  // The photo's effects as a function a worker can run; null without a factory or effects.
  static ZPThumbnailEffects effectsFor(const ZPPhoto& photo);

  // Memory budget per library in bytes (default 192 MB: about 1,100 thumbnails of 240 x 180).
  static void setMemoryBudget(qint64 bytes);
};
