#pragma once

#include "ZPPhoto.h"
#include "ZPWindowController.h"
#include "ZPWindowEffects.h"

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>

class KXDocumentWindow;
class ZPLibrary;
class ZPPrintView;

// Printing and saving the photos of one library window. The window owns it; the window's
// commands of these names forward here.
class ZPWindowPrint {
 public:
  explicit ZPWindowPrint(ZPWindowController& window);
  ZPWindowPrint(const ZPWindowPrint&) = delete;
  ZPWindowPrint& operator=(const ZPWindowPrint&) = delete;

  void printFolder();
  void printSelected();
  // The print dialog with the "Zarvo Photo" tab, over a copy of the page set-up; on Print the
  // photos are printed, and a pending open-or-print request hears how the job ended.
  void printPhotos(const ZPPhotoList& photos);
  // Page Setup on a copy of the page set-up, stored only by OK.
  void pageSetup();
  // Save Photo As for the photo in the image view.
  void saveImageAs();
  // Writes a photo's rendering to the path in the chosen save format at `size` pixels. A file
  // the panel didn't ask about (the extension was fitted to the format) or one that photos of
  // this library show is replaced only after its own question (unless the save panel has just
  // put it about this file). False (after an alert, or when the question was declined) when
  // nothing was written.
  bool saveImage(ZPPhoto* photo, const QImage& image, const QString& path, double compression, const QSizeF& size);
  // The view of the last print job (null before the first).
  ZPPrintView* printJobView() const;
  // The print system's panels these commands open (null: the system's own).
  void setPanels(ZPPrintPanels* panels);

 private:
  ZPLibrary* library() const;
  KXDocumentWindow* window() const;
  void runSavePanel(const std::shared_ptr<ZPPhoto>& photo, const QSize& size);
  void saveRendered(const std::shared_ptr<ZPPhoto>& photo, const QString& path);

  ZPWindowController& m_window;
  QPointer<ZPPrintView> m_printJobView;
  ZPPrintPanels* m_panels;
  QString m_replaceAnswered;  // the file the save panel's replace question was answered Replace for
};
