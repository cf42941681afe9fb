#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>

#include "FileStamp.h"
#include "KXImage.h"

// The work of one thumbnail, done on a worker thread: reuse the thumbnail file when it is
// still the one the photo made last, else decode the image file at a reduced scale, crop it,
// apply its effects, fit it into 240 x 240 pixels and write it as a JPEG of quality 0.5.
// Nothing here touches the model: the caller hands in a snapshot (ZPThumbnailJob) and takes
// the result (ZPThumbnailResult) back to the main thread.

// Applies a photo's effects to an image; `scale` is the image's pixels per pixel of the
// unprocessed image (effects with radii or offsets in pixels scale with it). Runs on a worker
// thread and must only use what it captured by value.
using ZPThumbnailEffects = std::function<QImage(const QImage& image, double scale)>;

struct ZPThumbnailJob {
  QString imagePath;           // the photo's image file; empty when the file is lost
  QString thumbnailPath;       // where the thumbnail file lives; empty: there is no safe place for it
  QRectF cropRect;             // in pixels of the oriented image, origin top left; empty: no crop
  ZPThumbnailEffects effects;  // null: no effects
  // The date of the file the photo made last (0: none). A new thumbnail made in the place of that
  // very file (its image file changed since) takes its date, so that the catalogue's date names it
  // also when the catalogue is not saved again.
  quint64 thumbnailDate = 0;
  bool reuseFile = true;  // false: the crop or effects changed, make a new one
  // The thumbnail file, when it is the photo's own but of the image file as it was, is read
  // before it is replaced (ZPThumbnailResult::replaced): what it shows tells a crop which way the
  // picture's pixels turned.
  bool keepReplaced = false;
  // What shows through transparent pixels: the colour the image view paints behind a picture,
  // so that a thumbnail looks like the picture does there (a JPEG keeps no transparency).
  QColor backdrop = QColor(160, 160, 160);
};

struct ZPThumbnailResult {
  enum class Outcome {
    Loaded,  // the current thumbnail file was read back
    Made,    // a new file was written and read back; `date` is its date
    Failed,  // no image: the image file is lost or unreadable (error says why)
  };
  Outcome outcome = Outcome::Failed;
  KXImage image;
  quint64 date = 0;
  QString error;
  // The image file as it was when the thumbnail was made or found current (invalid: lost), and
  // the digest of its bytes in that state (empty when it wasn't taken).
  FileStamp source;
  QByteArray digest;
  // With keepReplaced: the photo's own thumbnail of the image file as it was, replaced by this one.
  QImage replaced;
};

class ZPThumbnailMaker {
 public:
  static constexpr int kThumbnailSide = 240;
  static constexpr double kThumbnailQuality = 0.5;

  // Loads or makes the thumbnail. Any thread; meant for the thumbnail queue.
  static ZPThumbnailResult run(const ZPThumbnailJob& job);

  // The size of a thumbnail of an image of `source` pixels: fitted into 240 x 240, never
  // enlarged, proportions kept, cut down to whole pixels (at least 1 x 1).
  static QSize thumbnailSize(const QSize& source);

  // The date of a file in whole seconds since 1970 (fraction dropped); 0 when it can't be read.
  static quint64 fileDate(const QString& path);

  // Whether the thumbnail file is the one a photo made last: it exists, its date equals
  // `thumbnailDate` and the image file (when given and present) has not changed since it was
  // written. A thumbnail file says what it was made of (the image file's device, inode, length,
  // modification time and a digest of its bytes): a file that is still that one and whose status
  // changed since (its permissions, its links) is read and compared, once, and the thumbnail file's
  // own status-change time then says it was found current. A file whose device alone is another
  // (its disk mounted again under another number: a USB or network disk, a loop disk) is compared
  // by its bytes too, once: the thumbnail file then names the device it is on now, in place (its
  // date stays), so that the next look reads nothing. `digest`, when given, receives the image
  // file's digest when it is known.
  static bool isCurrent(const QString& thumbnailPath, quint64 thumbnailDate, const QString& imagePath,
                        QByteArray* digest = nullptr);

  // What the thumbnail file says it was made of (invalid when it says nothing): the image file's
  // device, inode, length and modification time.
  static FileStamp madeOf(const QString& thumbnailPath);

  // The photo's image, cropped and with its effects, at a reduced scale that still gives at
  // least a thumbnail's pixels: a JPEG is decoded at 1/2, 1/4 or 1/8 of its size by the
  // decoder itself, never whole when a smaller scale will do. Null with *error set on failure.
  // decodedSize, when given, receives the size the decoder produced (oriented).
  static QImage renderForThumbnail(const QString& imagePath, const QRectF& cropRect, const ZPThumbnailEffects& effects,
                                   QString* error, QSize* decodedSize = nullptr);
  // The same for any size: the picture (cropped, with effects) decoded at the smallest reduction
  // that still covers `bounds` once fitted into it (proportions kept, never enlarged). The result
  // may still be larger than `bounds`: the caller does the final fit. Printing uses it at the
  // size each printed cell needs.
  static QImage renderReduced(const QString& imagePath, const QRectF& cropRect, const ZPThumbnailEffects& effects,
                              const QSize& bounds, QString* error, QSize* decodedSize = nullptr);
  // The size of a region of `source` pixels fitted into `bounds`: never enlarged, proportions
  // kept, whole pixels (at least 1 x 1).
  static QSize fittedSize(const QSize& source, const QSize& bounds);

  // The largest thumbnail file read back. A thumbnail of 240 x 240 pixels at quality 0.5 takes a
  // few kilobytes; this leaves room for its colour profile and what it was made of.
  static constexpr qint64 kMaxThumbnailFileBytes = 256 * 1024;
  // A thumbnail file read within the bounds of one: a regular file (never through a link) of at
  // most kMaxThumbnailFileBytes, a JPEG whose header says at most 240 x 240 pixels. Anything else
  // (a picture claiming 12000 x 12000 pixels in a few kilobytes, a PNG) is refused before any
  // pixel is decoded: null.
  static QImage readThumbnailFile(const QString& path);
  // Thumbnail files decoded by readThumbnailFile in this process (tests: a file that is no
  // thumbnail is never decoded, and a photo's thumbnail file is not read again and again).
  static int thumbnailFileDecodes() { return s_thumbnailFileDecodes.load(); }

  // Images decoded by this class on the main thread (kept at 0 by design; tests check it).
  static int decodesOnMainThread() { return s_mainThreadDecodes.load(); }

 private:
  static void noteDecode();
  static std::atomic<int> s_mainThreadDecodes;
  static std::atomic<int> s_thumbnailFileDecodes;
};
