#pragma once

#include "ZPPhoto.h"
#include "ZPWindowEffects.h"

#include <QObject>
#include <QPointer>

#include <functional>

class KXDocumentWindow;
class ZPLibrary;
class ZPPrintView;
class ZPWindowContext;

// Printing the photos of one library window. The window owns it; the command table's
// rows of these commands run here. It sees the window through its context; how a print job ended
// it tells through `printEnded`, which the window passes on to its pending open-or-print request.
class ZPWindowPrint : public QObject {
  Q_OBJECT
 public:
  explicit ZPWindowPrint(ZPWindowContext& context);
  ZPWindowPrint(const ZPWindowPrint&) = delete;
  ZPWindowPrint& operator=(const ZPWindowPrint&) = delete;

  void printFolder();
  void printSelected();
  // The print dialog with the "Zarvo Photo" tab, over a copy of the page set-up; on Print the
  // photos are printed, and a pending open-or-print request hears how the job ended.
  void printPhotos(const ZPPhotoList& photos);
  // Page Setup on a copy of the page set-up, stored only by OK.
  void pageSetup();
  // The view of the last print job (null before the first).
  ZPPrintView* printJobView() const;
  // The print system's panels these commands open (null: the system's own).
  void setPanels(ZPPrintPanels* panels);

 Q_SIGNALS:
  // A print job (or the print panel) ended: whether in a printed job.
  void printEnded(bool ok);

 private:
  ZPLibrary* library() const;
  KXDocumentWindow* window() const;
  // The print dialog once every photo's size is known (or found unknowable).
  void printMeasured(const ZPPhotoList& photos, const std::function<void(bool)>& reply);

  ZPWindowContext& m_context;
  QPointer<ZPPrintView> m_printJobView;
  ZPPrintPanels* m_panels;
};
