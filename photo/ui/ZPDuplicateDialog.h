#pragma once

#include <QDialog>
#include <QPointer>

#include "ZPPhoto.h"

#include <memory>

class QProgressBar;
class QPushButton;
class ZPDuplicateOperation;
class ZPWindowContext;
class ZPWindowTrash;

// The sheet that runs the look-alike finder on photos of a library window: a progress bar and
// Cancel. When the finder is done, the trash part that opened it is asked to show what it found;
// Cancel (or closing the window) stops the finder and hands nothing on.
class ZPDuplicateDialog : public QDialog {
  Q_OBJECT
 public:
  // Makes the dialog for the photos and opens it as a sheet on the window; none while the window
  // closes.
  static ZPDuplicateDialog* findDuplicates(const ZPPhotoList& photos, ZPWindowContext* context, ZPWindowTrash* owner);

  ZPDuplicateDialog(ZPWindowContext* context, ZPWindowTrash* owner, ZPPhotoList photos);
  ~ZPDuplicateDialog() override;

  // From the finder, on the main thread: below 100 the bar shows it; 100 means the finder is
  // done and the owner is asked (on the next pass of the event loop) to show its result.
  // Ignored once cancelled or once the result was handed on.
  void updateProgress(int percent);
  void cancel();
  void reject() override;

  QProgressBar* progressBar() const { return m_progressBar; }
  QPushButton* cancelButton() const { return m_cancelButton; }
  ZPDuplicateOperation* operation() const { return m_operation.get(); }
  bool reportedResults() const { return m_reportedResults; }

 private:
  // The library is closing: the finder is stopped and waited for, and the sheet goes.
  void abandon();

  QProgressBar* m_progressBar = nullptr;
  QPushButton* m_cancelButton = nullptr;
  // The window's lifetime object: the owner is asked only while it lives.
  QPointer<QObject> m_lifetime;
  ZPWindowTrash* m_owner = nullptr;
  ZPPhotoList m_photos;
  std::unique_ptr<ZPDuplicateOperation> m_operation;
  bool m_reportedResults = false;
  bool m_cancelled = false;
};
