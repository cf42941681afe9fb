#pragma once

#include "KXJobProgress.h"
#include "ZPPhoto.h"
#include "ZPPictureRequest.h"
#include "ZPSaveImage.h"

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class KXDocumentWindow;
class ZPFileRef;
class ZPLibrary;
class ZPWindowContext;

// Saving copies of the photos of one library window (Save Photo As), their queue, the hold on
// edits of a photo whose own file is being written, and the close and quit waits for them. The
// window owns it; the command table's row of Save Photo As runs here. It sees the window through
// its context.
class ZPWindowSave {
 public:
  explicit ZPWindowSave(ZPWindowContext& context);
  ZPWindowSave(const ZPWindowSave&) = delete;
  ZPWindowSave& operator=(const ZPWindowSave&) = delete;

  // Save Photo As for the photo in the image view.
  void saveImageAs();
  // Whether a save ended in a written file (false after an alert, or when the question was
  // declined). Heard on the main thread.
  using SaveEnded = std::function<void(bool written)>;
  // Writes a photo's rendering to the path in the chosen save format at `size` pixels. A file
  // the panel didn't ask about (the extension was fitted to the format) or one that photos of
  // this library show is replaced only after its own question (unless the save panel has just
  // put it about this file), asked before anything is written. The encoding, the metadata copy
  // and the write run on the save queue, one file after the other in the order asked; the
  // library hears of a file of its own afterwards, on the main thread.
  void saveImage(const std::shared_ptr<ZPPhoto>& photo, const QImage& image, const QString& path, double compression,
                 const QSizeF& size, SaveEnded ended = {});
  // Whether saves asked in this window are still being written (or not yet finished here).
  bool hasPendingSaves() const { return !m_pendingSaves.empty(); }
  // Waits for this window's saves without holding up the window: a progress window ("Saving
  // “name”…", with Cancel) comes up after the usual delay and `then` runs once the last save has
  // landed and the library has heard of it. Cancel stops waiting (the saves still land whole) and
  // `then` never runs. Nothing pending: `then` runs at once. A later wait replaces an earlier one.
  void whenSavesLanded(std::function<void()> then);
  // Whether the photo's crop or effects may change now. Not while a save over its own file is
  // being written: the photo's crop and effects go into that file and come off the photo when it
  // lands, so a change made meanwhile would be lost (or the copy a second save makes of it would
  // hold them twice). The edit then waits: the save's progress window comes up at once and holds
  // the window until the file has landed.
  bool mayEditPicture(const ZPPhoto& photo);
  // The same for commands that change photos' files, names, dates or the photos themselves
  // (paste, drops, renaming, dates, the Trash): false, and the window held, when a save is
  // writing over the file of one of them.
  bool mayChangePhotos(const ZPPhotoList& photos);
  // Waits (blocking) for this window's saves still being written and finishes them: the last
  // resort of a window closed without its close being asked (a library swapped out), so the
  // library still hears of every file of its own. Close and Quit wait with whenSavesLanded.
  void finishSaves();
  // A save landed at `landedAt` (ZPSaveImage::recordLanding) over the file these references of
  // the window's library reach, written from `writtenPhoto` (null: from no photo of the file),
  // by this window or another (`writtenHere`): the photos of the file are brought to it, the
  // history drops the steps the file now holds, the image view shows the new picture, and the
  // library is changed when this window wrote the file or its photos lost a crop.
  void fileLanded(const std::vector<std::shared_ptr<ZPFileRef>>& refs, quint64 landedAt, const ZPPhoto* writtenPhoto,
                  bool writtenHere);
  // Waits until every window's saves are written (the files only: the windows finish their own).
  static void waitForSaves();

 private:
  ZPLibrary* library() const;
  KXDocumentWindow* window() const;
  // Save Photo As once the model answered for the photo's picture: the panel, or the alert of a
  // photo whose picture can't be had.
  void saveImageAsMeasured(const ZPPictureRequest::Answer& answer);
  void runSavePanel(const std::shared_ptr<ZPPhoto>& photo, const QSize& size);
  void saveRendered(const std::shared_ptr<ZPPhoto>& photo, const QString& path);
  struct PendingSave;
  // The question before writing over a file, when one is due; false when it was declined.
  // `written` and `format`: the pixel size and save format of the file the save writes.
  bool mayReplace(const ZPSaveImage::Target& target, const QString& path, const ZPPhoto* photo, const QSize& written,
                  qint64 format);
  // Hands the save to the save queue: `picture` makes the picture there (a null one fails, with
  // the reason it gives where it gives one). The format and quality are the ones taken when the
  // save was asked.
  void startSave(const std::shared_ptr<ZPPhoto>& photo, std::function<QImage(QString*)> picture, const QString& path,
                 const ZPSaveImage::Target& target, qint64 format, double compression, const QSizeF& size,
                 SaveEnded ended);
  // The main thread's part once the file is written (or failed): the alert, the library's photos.
  void finishSave(const std::shared_ptr<PendingSave>& save);
  // The saves' progress windows go for good (the wait's follow-up stays in m_afterSaves).
  void endSaveWindows();
  // The progress window of the saves being written, shown after `delayMs`.
  void showSaveProgress(int delayMs = KXJobProgress::kDelayMs);
  // An edit waits: the saves' wait comes up at once and holds the window until they have landed.
  void holdForSaves();
  // The wait for the saves: its progress window, shown after `delayMs`.
  void startWait(std::function<void()> then, int delayMs);

  ZPWindowContext& m_context;
  QString m_replaceAnswered;  // the file the save panel's replace question was answered Replace for
  std::vector<std::shared_ptr<PendingSave>> m_pendingSaves;  // handed to the save queue, not finished
  QPointer<KXJobProgress> m_saveProgress;                    // while saves are written
  QPointer<KXJobProgress> m_wait;                            // while something waits for them
  std::function<void()> m_afterSaves;                        // what the wait goes on with
  int m_failureAlerts = 0;                                   // a failed save's alert is up
};
