#include "ZPWindowContext.h"

#include "ColourProfile.h"
#include "KXAlert.h"
#include "KXDocumentWindow.h"
#include "ZPAppSettings.h"
#include "ZPFolder.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPPrintOptionVC.h"
#include "ZPPrintView.h"
#include "ZPSizeWait.h"
#include "ZPWindowPrint.h"

#include <QApplication>
#include <QPrinter>

#include <memory>

namespace {

// A print job's own settings: the stored page set-up is never changed by printing.
std::shared_ptr<QPrinter> printCopyOfPrintInfo() {
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  ColourProfile::declareSRgb(printer.get());
  const QPrinter* info = ZPAppSettings::printInfo();
  if (!info) return printer;
  if (!info->printerName().isEmpty()) printer->setPrinterName(info->printerName());
  printer->setOutputFormat(info->outputFormat());
  if (info->outputFormat() == QPrinter::PdfFormat) printer->setOutputFileName(info->outputFileName());
  printer->setPageLayout(info->pageLayout());
  printer->setColorMode(info->colorMode());
  printer->setDuplex(info->duplex());
  return printer;
}

}  // namespace

ZPWindowPrint::ZPWindowPrint(ZPWindowContext& context) : m_context(context), m_panels(&ZPPrintPanels::system()) {}

void ZPWindowPrint::setPanels(ZPPrintPanels* panels) { m_panels = panels ? panels : &ZPPrintPanels::system(); }

ZPLibrary* ZPWindowPrint::library() const { return m_context.library(); }

KXDocumentWindow* ZPWindowPrint::window() const { return m_context.window(); }

ZPPrintView* ZPWindowPrint::printJobView() const { return m_printJobView.data(); }

void ZPWindowPrint::printFolder() {
  if (!m_context.shownFolder()) {
    QApplication::beep();
    return;
  }
  printPhotos(m_context.shownFolder()->photos());
}

void ZPWindowPrint::printSelected() {
  const ZPPhotoList photos = m_context.selectedPhotos();
  if (photos.empty()) {
    QApplication::beep();
    return;
  }
  printPhotos(photos);
}

void ZPWindowPrint::printPhotos(const ZPPhotoList& photos) {
  if (m_printJobView && m_printJobView->isPrinting()) {
    QApplication::beep();
    return;
  }
  auto reply = [self = QPointer<QObject>(m_context.lifetime()), this](bool ok) {
    if (self) Q_EMIT printEnded(ok);
  };
  if (photos.empty()) {
    reply(false);
    return;
  }
  // What is printed is the crop the user sees, of the files as they are now, and the pages are laid
  // out by the photos' sizes: the model's request for their pictures, the window held meanwhile.
  ZPSizeWait::whenMeasured(photos, window(), m_context.lifetime(),
                           [this, photos, reply] { printMeasured(photos, reply); });
}

void ZPWindowPrint::printMeasured(const ZPPhotoList& photos, const std::function<void(bool)>& reply) {
  const std::shared_ptr<QPrinter> printer = printCopyOfPrintInfo();
  printer->setDocName(QStringLiteral("Zarvo Photo"));
  if (m_printJobView) m_printJobView->deleteLater();
  m_printJobView = new ZPPrintView(m_context.lifetime());
  m_printJobView->setPhotos(photos);

  auto* options = new ZPPrintOptionVC;
  QPointer<ZPPrintView> view = m_printJobView;
  options->setPreview(printer.get(), [view](QPrinter* target) {
    if (view) view->drawPreview(target);
  });
  // Thumbnails arriving while the dialog is up show in the preview.
  if (ZPLibrary* lib = library())
    QObject::connect(lib->notifier(), &ZPLibraryNotifier::thumbnailChanged, options,
                     [options] { options->updatePreview(); });

  auto run = [self = QPointer<QObject>(m_context.lifetime()), this, printer, view, reply](bool accepted) {
    if (!self || !view || !accepted) {
      reply(false);
      return;
    }
    view->print(
        printer.get(),
        [self, this, printer, reply, view](bool ok) {
          // Photos whose picture can't be read are left out of the pages: the user hears which, in
          // an alert on the library window (the progress window is gone by now), also when none
          // printed at all. A cancelled job tells nothing.
          const QStringList leftOut = view ? view->leftOutNames() : QStringList();
          if (view && view->lastJobCompleted() && !leftOut.isEmpty())
            KXAlert::sharedInstance().giveAlertMessageFor(
                self ? window() : nullptr, QStringLiteral("Some photos weren't printed."),
                QStringLiteral("The pictures of these photos can't be read, so they are left out: %1")
                    .arg(leftOut.join(QStringLiteral(", "))));
          reply(ok);
        },
        window());
  };

  m_panels->runPrintPanel(printer, options, window(), run);
}

void ZPWindowPrint::pageSetup() {
  if (!ZPAppSettings::printInfo()) ZPAppSettings::loadPrintInfo();
  // The dialog works on a copy: only OK changes (and stores) the page set-up.
  const std::shared_ptr<QPrinter> printer = printCopyOfPrintInfo();
  auto ended = [printer](bool accepted) {
    if (accepted) ZPAppSettings::setPageLayout(printer->pageLayout());
  };
  m_panels->runPageSetup(printer, window(), ended);
}
