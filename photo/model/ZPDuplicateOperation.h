#pragma once

#include "ZPPhoto.h"

#include <QImage>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class WorkQueue;

// Finds the photos of a list that look alike. Every photo is rendered (crop and effects applied)
// and reduced to a few colour statistics on worker threads; photos whose statistics are close
// are then paired, and numbered copies of them (caption "1", "2", ... by group) make the result.
//
// The photos are read only on the main thread: start() takes a snapshot of what a render needs
// (file, crop, a copy of the effect chain), and the copies are made on the main thread when the
// run ends. A photo that can't be rendered (lost or unreadable file) is passed over.
class ZPDuplicateOperation {
 public:
  struct PhotoColorInfo {
    quint64 photoIndex = 0;
    qint32 spread = 0;
    quint8 meanColor[3] = {0, 0, 0};
    bool grouped = false;
    quint8 dominantColor[4] = {0, 0, 0, 0};
    bool landscape = false;
  };

  explicit ZPDuplicateOperation(ZPPhotoList photos);
  // Cancels a run still going and waits for its threads.
  ~ZPDuplicateOperation();
  ZPDuplicateOperation(const ZPDuplicateOperation&) = delete;
  ZPDuplicateOperation& operator=(const ZPDuplicateOperation&) = delete;

  // Starts the run on threads of its own. `progress` is called on the main thread with the
  // percentage done: below 100 while photos are analysed, then once 100 when the result is
  // complete (also after a cancel or a failure; nothing comes after that, and nothing at all once
  // the operation is gone).
  void start(std::function<void(int percent)> progress);
  // The whole run on the calling thread (the main thread: the copies are made here). False when
  // cancelled.
  bool runSynchronously();
  void cancel();
  bool isCancelled() const;
  bool isFinished() const { return m_finished; }

  // The copies made, in group order; empty until the run ended, and after a cancel.
  const ZPPhotoList& duplicates() const { return m_duplicates; }

  // The statistics of one picture; false when it is empty or its table can't be had.
  static bool analyse(const QImage& image, PhotoColorInfo& info);
  static bool areColorsClose(const quint8* a, const quint8* b, int tolerance);
  // Sorts the records by spread and pairs them: (photo index, group number) in the order the
  // copies are made.
  static std::vector<std::pair<quint64, int>> group(std::vector<PhotoColorInfo>& infos);

 private:
  struct Shared;
  // Runs on a worker: analyses every photo on at most one thread per core, then pairs them.
  static void runAnalysis(const std::shared_ptr<Shared>& shared);
  void makeCopies();

  ZPPhotoList m_photos;
  std::shared_ptr<Shared> m_shared;
  std::shared_ptr<WorkQueue> m_runQueue;
  bool m_finished = false;
  ZPPhotoList m_duplicates;
};
