#pragma once

#include <QImage>
#include <QString>

#include <atomic>

// The preview of a file the orphan search offers, made on a worker thread: the picture fitted
// into a square, oriented and colour managed like every picture the program reads. Nothing here
// touches the model or a widget: the sheet hands in a path and takes the picture back.
class ZPOrphanPreview {
 public:
  // Pictures larger than this are not decoded for a glance.
  static constexpr qint64 kMaxPixels = qint64(200) * 1000 * 1000;

  // The picture fitted into `side` x `side` pixels (proportions kept, decoded at that size where
  // the format allows it). Null for a damaged or unreadable file, or one too large for a glance.
  // Any thread; meant for a worker.
  static QImage make(const QString& path, int side);

  // Previews decoded on the main thread (kept at 0 by design; tests check it).
  static int decodesOnMainThread() { return s_mainThreadDecodes.load(); }

 private:
  static std::atomic<int> s_mainThreadDecodes;
};
