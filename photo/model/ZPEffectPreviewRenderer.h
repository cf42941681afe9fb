#pragma once

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>

#include "ZPFilterEntry.h"

class WorkQueue;

// Renders an effect chain on one picture at the size it is shown, off the main thread, for a
// live preview while the user moves controls. The image file is decoded once, at the scale the
// preview needs (a JPEG by its decoder's own reduction), cropped, and kept for every later
// render; each render runs the chain on that picture with distance inputs scaled to it.
//
// The latest request wins: at most one render runs at a time, a request made while one runs
// waits (replacing any request that was waiting), and a render that finishes after a newer
// request was made is dropped. Results come back on the main thread through rendered().
//
// Nothing here goes through a library's image cache: a preview never pushes a photo's picture
// out of it, and the pictures are freed with the renderer.
class ZPEffectPreviewRenderer : public QObject {
  Q_OBJECT
 public:
  explicit ZPEffectPreviewRenderer(QObject* parent = nullptr);
  // Drops the waiting request and waits for a running render (one preview-sized render).
  ~ZPEffectPreviewRenderer() override;

  // The picture: the image file, the crop in pixels of the oriented image (empty: none) and
  // the pixel size the preview must fit into. A new source is decoded on the next render.
  void setSource(const QString& imagePath, const QRectF& cropRect, const QSize& bounds);
  // Asks for the chain to be rendered; answers the request's number.
  quint64 requestRender(const ZPEffectChain& chain);

  bool isRendering() const { return m_running; }
  bool hasWaitingRequest() const { return m_hasWaiting; }
  // The number of the newest request and of the one whose result was last delivered.
  quint64 latestRequest() const { return m_latest; }
  quint64 deliveredRequest() const { return m_delivered; }
  // Renders run and results dropped because a newer request had come meanwhile.
  int rendersRun() const { return m_rendersRun; }
  int resultsDropped() const { return m_dropped; }
  // The last picture delivered (null before the first).
  const QImage& image() const { return m_image; }

  // Image files decoded by previews, in all and on the main thread (kept at 0 by design).
  static int decodes() { return s_decodes.load(); }
  static int decodesOnMainThread() { return s_mainThreadDecodes.load(); }
  // The most renders of this renderer that ever ran at the same time (1 by design).
  int mostRunningAtOnce() const;

  // The picture a preview starts from: the file decoded to fit `bounds` after the crop, and
  // the scale (its pixels per pixel of the full-size picture). Null with *error on failure.
  static QImage decodeForPreview(const QString& imagePath, const QRectF& cropRect, const QSize& bounds, double* scale,
                                 QString* error);

 Q_SIGNALS:
  // A render finished and is the newest asked for; null when the file can't be read (error says why).
  void rendered(const QImage& image, const QString& error);

 private:
  struct Source;
  struct Counters;
  void startWaiting();
  void finished(quint64 request, const QImage& image, const QString& error);

  std::shared_ptr<WorkQueue> m_queue;
  std::shared_ptr<Source> m_source;
  std::shared_ptr<Counters> m_counters;
  ZPEffectChain m_waitingChain;
  bool m_hasWaiting = false;
  bool m_running = false;
  quint64 m_latest = 0;
  quint64 m_waitingRequest = 0;
  quint64 m_delivered = 0;
  int m_rendersRun = 0;
  int m_dropped = 0;
  QImage m_image;

  static std::atomic<int> s_decodes;
  static std::atomic<int> s_mainThreadDecodes;
};
