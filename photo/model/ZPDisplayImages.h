#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

#include "FileStamp.h"
#include "ZPThumbnailMaker.h"

class ZPPhoto;

// Pictures for the large image view, decoded on a worker thread at the size they are shown in
// device pixels: a JPEG is decoded by the decoder itself at 1/2, 1/4 or 1/8 of its size where
// that still gives the pixels shown, so a photo of 100 megapixels never exists whole in memory
// just to be looked at. Full-size images (printing, saving) are not made here.

struct ZPDisplayRequest {
  QString imagePath;           // empty: the file is lost
  QRectF cropRect;             // in pixels of the oriented image; empty: the whole image
  QSize bounds;                // device pixels available; the result fits inside, never enlarged
  ZPThumbnailEffects effects;  // null: none
};

struct ZPDisplayResult {
  QImage image;           // null on failure
  QSize fullSize;         // the whole image's size after orientation, as its header gives it
  bool complete = false;  // the image holds every pixel of the region (no larger one exists)
  QString error;          // why there is no image
  FileStamp source;       // the file as it was when it was read (invalid: lost)
};

class ZPDisplayImages {
 public:
  // Decodes and renders. Any thread; meant for the display queue.
  static ZPDisplayResult render(const ZPDisplayRequest& request);

  // The size a region of `region` pixels is shown at in `bounds`: fitted, proportions kept,
  // never enlarged, cut down to whole pixels, at least 1 x 1.
  static QSize fittedSize(const QSize& region, const QSize& bounds);
  // The crop's pixels in an image of `size` (ZPPhoto::cropPixels); empty when there is no crop,
  // it misses the image, or it covers the whole image (the image is taken whole).
  static QRect cropInside(const QRectF& crop, const QSize& size);

  // The key of a photo's display picture in its library's image cache: one entry for the raw
  // picture of its present file and one for the rendered picture of its present file, crop and
  // effects (the photo's stamps).
  static QString cacheKey(const ZPPhoto& photo, bool raw);

  // Images decoded by render() on the main thread (kept at 0 by design; tests check it).
  static int decodesOnMainThread() { return s_mainThreadDecodes.load(); }

 private:
  static std::atomic<int> s_mainThreadDecodes;
};

// One view's requests. Each request gets a token; only the newest request's result is handed
// back, and a request that is no longer the newest when the worker reaches it is not decoded at
// all, so stepping quickly through photos decodes only the one that stays shown. A result whose
// photo has gone (deleted, replaced by undo, its library closed) is dropped. Main thread only.
class ZPDisplayImageLoader {
 public:
  using Callback = std::function<void(quint64 token, const ZPDisplayResult& result)>;
  explicit ZPDisplayImageLoader(Callback callback);
  ~ZPDisplayImageLoader();
  ZPDisplayImageLoader(const ZPDisplayImageLoader&) = delete;
  ZPDisplayImageLoader& operator=(const ZPDisplayImageLoader&) = delete;

  // A cached picture good enough for `bounds` (as big as it needs, or complete), else null.
  static QImage cached(const ZPPhoto& photo, bool raw, const QSize& bounds);
  // Drops both of the photo's present display pictures (its file or its effects changed).
  static void forget(const ZPPhoto& photo);
  // Sends a request; answers its token. The result also goes into the library's image cache.
  quint64 request(const std::shared_ptr<ZPPhoto>& photo, bool raw, const QSize& bounds);
  // Forgets the outstanding request (its result will be dropped).
  void cancel();
  quint64 pendingToken() const;

  // The display queue: one decode at a time.
  static void waitUntilIdle();
  static void shutDownQueue();

 private:
  struct State;
  std::shared_ptr<State> m_state;
};
