#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "ZPFilterEntry.h"
#include "ZPSaveSequencer.h"

class KXXmlDecoder;
class KXXmlEncoder;
class ZPFileRef;
class ZPLibrary;
class ZPLibraryLink;

using ZPFileRefList = std::vector<std::shared_ptr<ZPFileRef>>;

// One picture in one folder: a reference to an image file plus what the user added to it
// (caption, keywords, mark, crop, effect chain). The image file itself is never changed.
class ZPPhoto {
 public:
  // Every fact fitting a crop to a picture needs (cropOnPicture), gathered where the crop and
  // the picture are known (cropFacts). No member has a default: a caller that leaves one out is
  // told so by the compiler (missing initializer).
  struct CropFacts {
    QRectF crop;      // the crop as kept (pixels of the picture it was cut on, origin top left)
    QSizeF cutOn;     // the pixel size of the picture it was cut on; empty: unknown
    int cutUnder;     // the file's orientation (1..8) when it was cut; 0: unknown (see cropOrientation)
    QSizeF picture;   // the picture now, as shown (oriented); empty: unknown (the crop stays)
    int orientation;  // the file's orientation (1..8) now; 0: unknown, taken as unchanged
    // Pixels turned a quarter without the orientation saying so: 1 clockwise, -1 the other way,
    // 0 not known (pixelTurnSeen tells it from the thumbnail of the old picture).
    int pixelTurn;
  };

  // A new photo with a new GUID.
  explicit ZPPhoto(ZPLibrary* library);
  ZPPhoto(ZPLibrary* library, const QString& guid);
  ZPPhoto(const ZPPhoto&) = delete;
  ZPPhoto& operator=(const ZPPhoto&) = delete;

  // The undo copy: same library, GUID, caption, crop, file reference, mark and keywords (the
  // keywords pass through their text), its own copy of each filter entry; no save index and no
  // thumbnail date.
  std::shared_ptr<ZPPhoto> copy() const;
  // Another photo of the same picture in this photo's library: a new GUID, the same file
  // reference, caption, crop, mark and keyword ids, and its own copy of the effect entries.
  std::shared_ptr<ZPPhoto> copyWithNewGuid() const;

  // Reads a "photo" element in either form (the decoder stands on it, or the next element is
  // one). orderedFileRefs: the catalogue's reference list, or null outside a catalogue read.
  // Answers null when the element can't be read.
  static std::shared_ptr<ZPPhoto> initWithArchive(KXXmlDecoder& decoder, ZPLibrary* library,
                                                  const ZPFileRefList* orderedFileRefs);
  // keywordTable given: the catalogue form with keyword save numbers; null: the copy form.
  void archiveToXml(KXXmlEncoder& encoder, const std::vector<qint64>* keywordTable) const;

  // Keywords as text: each keyword of the photo, in order, joined by single spaces.
  QString keywordList() const;
  // Replaces the keywords by the words of the text; words the library lacks are added to it.
  void setKeywordList(const QString& text);
  // The keyword a word stands for: the characters that show nothing (format characters such as
  // a zero-width space or a direction mark, white space) trimmed from its edges, while those
  // inside it stay (a Persian word's zero-width non-joiner). Empty when nothing visible is left.
  // Every route a keyword comes in by goes through it.
  static QString visibleKeyword(const QString& word);
  // The text to store for a keyword typed or imported, so that setKeywordList reads it back as
  // this one keyword: double quotes dropped, white space trimmed and each run of it made one
  // space, and a text holding a delimiter (white space, punctuation) quoted as a phrase. Empty
  // when nothing usable is left (a single character is no keyword).
  static QString keywordForText(const QString& text);
  // Numbering step of a save: each keyword id not yet numbered gets the next keyword number.
  void markKeywords(ZPSaveSequencer& sequencer) const;

  // Whether the crop fits the crop size of the given index (0 = free: always).
  bool goodCrop(int cropSizeIndex) const;
  static bool goodCrop(const QRectF& crop, int cropSizeIndex);

  bool isFileLost() const;
  // Whether a save is writing over the photo's file now (ZPFileRef::isBeingRewritten).
  bool isFileBeingRewritten() const;
  // A photo flagged lost is looked for again before a job leaves it out (its file may be back):
  // whether it has its file now. A file still lost is logged as met. Main thread.
  bool lookForLostFile() const;
  // Relinks the photo's file reference to the path through the library. Nothing of the file is
  // read where this is called: the new file's size is read on a worker, and the thumbnails, crops
  // and pictures of the file's photos follow once it is known (unless it holds the same picture).
  static void updateLocation(const std::shared_ptr<ZPPhoto>& photo, const QString& path);

  ZPLibrary* library() const { return m_library; }
  const QString& guid() const { return m_guid; }
  const std::shared_ptr<ZPFileRef>& fileRef() const { return m_fileRef; }
  // The crop and effects are then of that file as it is now.
  void setFileRef(std::shared_ptr<ZPFileRef> ref);
  const QString& caption() const { return m_caption; }
  void setCaption(const QString& caption) { m_caption = caption; }
  const std::vector<qint64>& keywords() const { return m_keywords; }
  void setKeywords(std::vector<qint64> ids) { m_keywords = std::move(ids); }
  quint64 thumbnailDate() const { return m_thumbnailDate; }
  void setThumbnailDate(quint64 date) { m_thumbnailDate = date; }
  quint64 saveIndex() const { return m_saveIndex; }
  void setSaveIndex(quint64 index) { m_saveIndex = index; }
  void clearSaveIndex() { m_saveIndex = kZPNoSaveIndex; }
  bool isMarked() const { return m_marked; }
  void setMarked(bool marked) { m_marked = marked; }
  bool waitingForThumbnail() const { return m_waitingForThumbnail; }
  void setWaitingForThumbnail(bool waiting) { m_waitingForThumbnail = waiting; }
  bool cropChanged() const { return m_cropChanged; }
  void setCropChanged(bool changed) { m_cropChanged = changed; }
  bool isShutDown() const { return m_shutDown; }
  void shutDown() {
    m_shutDown = true;
    m_library = nullptr;
  }
  const QRectF& cropRect() const { return m_cropRect; }
  // The pixel size of the picture the crop was cut on, so that it can be fitted to the file when
  // the file's picture has another size; empty when not known (no crop, or a crop read from a
  // catalogue that did not keep it).
  const QSizeF& cropSource() const { return m_cropSource; }
  // The EXIF orientation (1 to 8) the file had when the crop was cut, beside cropSource: a crop
  // turns with the picture when the file's orientation changes. 0 when not known (no crop, or one
  // read from a catalogue that did not keep it): taken as the file's orientation when the crop is
  // next fitted, or as upright (1) when that orientation turns the picture a quarter and the
  // picture's shape turned since the crop was cut.
  int cropOrientation() const { return m_cropOrientation; }
  // `orientation` 0: the file's orientation as known now (fileOrientation).
  void setCropRect(const QRectF& rect, const QSizeF& source = QSizeF(), int orientation = 0) {
    m_cropRect = rect;
    m_cropSource = rect.isEmpty() ? QSizeF() : source;
    m_cropOrientation = rect.isEmpty() ? 0 : orientation != 0 ? orientation : fileOrientation();
  }
  const ZPEffectChain& filterDicts() const { return m_filters; }
  ZPEffectChain& filterDicts() { return m_filters; }
  void setFilterDicts(ZPEffectChain chain) { m_filters = std::move(chain); }

  // --- Rendering: the file's picture with crop and effects (ZPPhotoRendering.cpp)
  // What a render needs, copied on the main thread so that a worker never reads the photo while
  // the user edits it.
  struct RenderJob {
    std::shared_ptr<ZPFileRef> fileRef;
    // The library's cache of renderings is reached only through its link: a library closed while
    // the job runs cuts the link, and the job then renders without the cache.
    std::shared_ptr<ZPLibraryLink> link;
    QString guid;
    CropFacts crop;  // the crop's facts, the picture left unknown until it is decoded
    ZPEffectChain chain;
    // The photo's render generation and its value when the job was made: a render that ends
    // after the chain or crop changed is not cached.
    std::shared_ptr<const std::atomic<quint64>> generation;
    quint64 madeAt = 0;
  };
  RenderJob renderJob() const;
  // Runs a job on the calling thread: the library's cached rendering, else the file's picture
  // cropped and run through the chain (then cached under the photo's GUID). Null when the
  // file can't be loaded. Meant for worker threads: the main thread asks requestRenderedImage.
  static QImage render(const RenderJob& job);
  // The same for a single use (a saved, printed or mailed copy): a rendering the cache has
  // already, else one made for this call alone, storing nothing in the cache, with the effects
  // run in place over the decoded picture where they allow it, so a large photo is held once.
  static QImage renderOnce(const RenderJob& job);
  // Renders of whole pictures made on the main thread (only when another program asks for a
  // copied picture; the user's commands hand them to workers; tests check it).
  static int rendersOnMainThread() { return s_mainThreadRenders.load(); }
  // render(renderJob()) on the calling thread.
  QImage renderedImage() const;
  // The rendering as far as the cache has it now (no render); null when not cached.
  QImage cachedRenderedImage() const;
  // Renders on the render queue and answers on the main thread by queued call (a cached
  // rendering too); `done` is dropped when `context` is given and has gone by then.
  void requestRenderedImage(std::function<void(const QImage&)> done, QObject* context = nullptr) const;
  // The pixel size the rendering will have, without rendering: the crop's (or the file's)
  // size after the chain's size changes. Empty when the size is not known. Reads the file's
  // header when its size was never learnt; knownRenderedSize() reads nothing (empty then).
  QSize renderedSize() const;
  QSize knownRenderedSize() const;
  // The size a job's rendering will have, its file's header read when its size was never learnt
  // (for workers: a drawing whose opening doesn't say its size is built to learn it).
  static QSize renderedSize(const RenderJob& job);
  // After the chain or the crop changed: the cached rendering is dropped, renders still running
  // won't be cached, and the thumbnail, in memory and on disk, is stale: made again on its next
  // request, in this run or the next.
  void updateForFilters();

  // Stamps of what the photo shows, each unique in the program: the file stamp changes whenever
  // the photo is given another image file (relinked, or its file written over), the picture stamp
  // whenever its rendering changes (updateForFilters). The image view's pictures are cached under
  // them, so a picture of a file or of effects shown before is never taken for the present one,
  // not even one of another photo object with the same GUID (an undo copy).
  quint64 fileStamp() const { return m_fileStamp.load(); }
  quint64 pictureStamp() const { return m_pictureStamp.load(); }

  // When a save over its file landed after its crop and effects were last fitted to the file (its
  // file was just written over, or the photo was kept out of the tree for Undo meanwhile;
  // ZPPhotoFileChange.cpp): they are brought to the file as it is now (ZPFileRef::fitRecorded:
  // the crop goes, and the effects the file holds), its thumbnail file goes, cached renderings
  // are dropped and a thumbnail shown is made again. Answers whether the crop or effects changed.
  // Main thread.
  static bool fitToFile(const std::shared_ptr<ZPPhoto>& photo);
  // Its file changed outside the program (another program wrote it, or put another file in its
  // place; ZPPhotoFileChange.cpp): the crop and effects stay, a crop of a picture of another
  // pixel size fitted to the new one as a relink fits it (oldSize the size the photo's pictures
  // were made at, newSize the file's now; either empty: unknown, and the crop stays), and the
  // thumbnail and cached pictures are made again as after a save over the file. A photo left
  // waiting by a file that held no picture is tried again, and its cell is drawn again. Answers
  // whether the crop changed. Main thread.
  static bool fitToChangedFile(const std::shared_ptr<ZPPhoto>& photo, const QSizeF& oldSize, const QSizeF& newSize);

  // What fitting a crop to the picture did: nothing, moved it from the picture it was cut on
  // (scaled, or turned or kept in its proportions on another shape), turned it with a picture of
  // the same size (its orientation changed: a half turn, a mirror), or cut a crop of unknown
  // source that lay outside the picture.
  enum class CropFit { Kept, Scaled, Turned, Cut };
  // The crop on the picture. A change of orientation since it was cut (any of the eight, mirrors
  // too) carries the crop with the scene. Then a picture of the same proportions is the same scene
  // scaled; one whose pixels turned a quarter turns the crop with it, the way `pixelTurn` says, or
  // either way when both land on the same place (a centred crop); on any other shape, or a turn
  // whose way is not known, the crop keeps its own proportions and share of the picture, centred
  // where it was. A crop whose source is unknown, or can't be the picture it was cut on (the crop
  // not inside it, past the pixel limit, or one that would scale it below a pixel), is cut to the
  // picture. Empty when nothing of it lies on the picture, or there is no crop (or it isn't a
  // finite rectangle); the crop as it is when the picture's size is unknown. `how`, when given,
  // says what the fit did (Kept when the crop came out as it was).
  static QRectF fitCrop(const CropFacts& facts, CropFit* how = nullptr);
  // The facts of this photo's crop on its file's picture of that size (the orientation as the file
  // reference knows it, and a turn of its pixels seen before from and to these sizes).
  CropFacts cropFacts(const QSizeF& picture) const;
  // The same for a crop recorded of the photo (an undo step).
  CropFacts cropFacts(const QRectF& crop, const QSizeF& cutOn, int cutUnder, const QSizeF& picture) const;
  // Which way the pixels of the picture turned, told by comparing the thumbnail made of the old
  // one (with the crop) with the new picture (`picture`, at any scale) cut by the crop turned each
  // way: 1 or -1 when one way matches clearly better, else 0. Pure; for workers.
  static int pixelTurnSeen(const QImage& thumbnail, const QImage& picture, const CropFacts& facts);
  // The crop on the picture, for whoever uses it: fitCrop.
  static QRectF cropOnPicture(const CropFacts& facts) { return fitCrop(facts); }
  // The same facts for a crop on a picture of another size of the same file (the image view's crop
  // being drawn, a render job's facts given the size it decodes): the file's orientation and a turn
  // of its pixels as the file reference knows them.
  static CropFacts onPicture(CropFacts facts, const ZPFileRef* ref, const QSizeF& picture);
  // A crop already on the picture (cropOnPicture) as the whole pixels cut out of it: its origin
  // rounded down, its size cut down to whole pixels (1320.67 high is 1320, as the crop pane
  // shows it), never below one, all inside the picture. Empty without a crop or when it misses
  // the picture. The one cut: every rendering, thumbnail and view picture takes these pixels.
  static QRect cropPixels(const QRectF& crop, const QSize& picture);
  // The photo's file's EXIF orientation (ZPFileRef::knownOrientation; 0 without a file or while
  // not known).
  int fileOrientation() const;
  // Brings the crop to a picture of that size (fitCrop of cropFacts), which becomes its source,
  // under the file's orientation now. An empty size changes nothing, and so does one whose
  // orientation is not known yet while the crop's is, or a look at its thumbnail still running
  // (fitCropLooking).
  CropFit fitCropToPicture(const QSizeF& picture);
  // The same for a photo of a library, learning that its file's picture is of that size: a crop
  // that changed has its thumbnail and pictures made again, marks the library changed and is
  // announced (cropChanged, thumbnailChanged, photoChanged). A cut crop is logged unless `logCut`
  // is false (the caller then logs them all in one line). Main thread.
  static CropFit fitCropToFile(ZPPhoto& photo, const QSizeF& picture, bool logCut = true);
  // The same for a picture whose pixels may have turned a quarter without its orientation saying
  // which way, where the way matters to the crop: the thumbnail of the old picture, while the
  // program still holds it, is compared with the new picture on a worker first, and the fit
  // follows on the main thread. `done` gets what the fit did (at once when nothing was to look
  // at). A fit seen during the session (`logCut`) is logged. Main thread.
  static void fitCropLooking(const std::shared_ptr<ZPPhoto>& photo, const QSizeF& picture, bool logCut,
                             std::function<void(CropFit)> done);
  // The same with the file's pixel size as last learnt (nothing is read: the commands learn an
  // unknown size off the main thread first, and a rendering brings a crop not yet fitted to the
  // picture it decodes): before a command uses the photo's picture. Main thread.
  static CropFit fitCropToFile(ZPPhoto& photo);
  // The stamp (ZPFileRef::stampNow) its crop and effects were last known to fit its file at; a
  // crop and effects given back from a record come with the stamp they were recorded at.
  quint64 fittedAt() const { return m_fittedAt; }
  void setFittedAt(quint64 stamp) { m_fittedAt = stamp; }

 private:
  QSize renderedSizeOf(const QSizeF& full) const;
  // A crop keeps covering the same part of a picture of another size; answers whether it moved.
  // A move is logged.
  bool fitCropToSize(const QSizeF& oldSize, const QSizeF& newSize);
  // A crop of no known source was cut on the picture of `oldSize` the photo showed until now.
  void keepCropSource(const QSizeF& oldSize);
  // One line for a fit seen during the session, saying what moved the crop.
  static void logFit(const ZPPhoto& photo, CropFit fit, const CropFacts& facts);
  // fitCropLooking's look, when there is one to make: answers whether it was started (`done`
  // then follows the fit it leads to).
  static bool startTurnLook(const std::shared_ptr<ZPPhoto>& photo, const QSizeF& picture, bool logCut,
                            std::function<void(CropFit)> done);
  // The file holds another picture than its thumbnail and cached pictures show: they are made
  // again, a thumbnail in memory at once. sameRendering: the photo shows what it showed (its crop
  // and effects stay), so its new thumbnail keeps the date the catalogue knows it by.
  static void renewPictures(const std::shared_ptr<ZPPhoto>& photo, bool sameRendering = false);
  ZPLibrary* m_library = nullptr;
  std::shared_ptr<ZPFileRef> m_fileRef;
  QString m_guid;
  QString m_caption;
  std::vector<qint64> m_keywords;
  quint64 m_thumbnailDate = 0;
  quint64 m_saveIndex = kZPNoSaveIndex;
  bool m_marked = false;
  bool m_waitingForThumbnail = false;
  bool m_shutDown = false;
  bool m_cropChanged = false;
  QRectF m_cropRect{0, 0, 0, 0};
  QSizeF m_cropSource;
  int m_cropOrientation = 0;
  // A look at the thumbnail is running for the crop (fitCropLooking): nothing else fits it meanwhile.
  bool m_turnLookPending = false;
  ZPEffectChain m_filters;
  quint64 m_fittedAt = 0;
  std::shared_ptr<std::atomic<quint64>> m_renderGeneration = std::make_shared<std::atomic<quint64>>(0);
  static quint64 newStamp();
  // The file changed under the photo: the image view's pictures of the old one are dropped.
  void fileWasReplaced();
  std::atomic<quint64> m_fileStamp{newStamp()};
  std::atomic<quint64> m_pictureStamp{newStamp()};
  static std::atomic<int> s_mainThreadRenders;
};

using ZPPhotoList = std::vector<std::shared_ptr<ZPPhoto>>;
