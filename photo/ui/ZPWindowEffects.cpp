/*
 * Supplies the objects behind ZPBeeper::system and ZPPrintPanels::system, each a function-local
 * static built on its first call. The beep is the application's own. The print and page-setup
 * panels are window-modal Qt dialogs that open without blocking and report through a callback
 * whether they were accepted.
 */
#include "ZPWindowEffects.h"

#include "ZPPrintOptionVC.h"

#include <QAbstractPrintDialog>
#include <QApplication>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

#include <utility>

namespace {
namespace ZV_UNITY_ID {

class SystemBeeper final : public ZPBeeper {
 public:
  void beep() override { QApplication::beep(); }
};

class SystemPrintPanels final : public ZPPrintPanels {
  // Opens the panel over its window; `done` hears whether it was accepted. The handler may ask
  // questions while the panel's own code is on the stack: the panel goes only once it has returned.
  static void openPanel(QDialog* dialog, const std::shared_ptr<QPrinter>& printer, std::function<void(bool)> done) {
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, printer, done = std::move(done)](int result) {
      // The captured printer keeps the shared QPrinter alive until the dialog finishes, because
      // the dialog itself was given only its raw pointer.
      const QPointer<QDialog> alive(dialog);
      done(result == QDialog::Accepted);
      if (alive) alive->deleteLater();
    });
    dialog->open();
  }

 public:
  void runPrintPanel(const std::shared_ptr<QPrinter>& printer, ZPPrintOptionVC* options, QWidget* parent,
                     std::function<void(bool)> done) override {
    auto* dialog = new QPrintDialog(printer.get(), parent);
    dialog->setWindowTitle(QStringLiteral("Print"));
    dialog->setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                       QAbstractPrintDialog::PrintShowPageSize | QAbstractPrintDialog::PrintCollateCopies);
    // The print options widget appears as an extra tab of the print dialog.
    dialog->setOptionTabs({options});
    dialog->setWindowModality(Qt::WindowModal);
    openPanel(dialog, printer, std::move(done));
  }
  void runPageSetup(const std::shared_ptr<QPrinter>& printer, QWidget* parent,
                    std::function<void(bool)> done) override {
    auto* dialog = new QPageSetupDialog(printer.get(), parent);
    dialog->setWindowModality(Qt::WindowModal);
    openPanel(dialog, printer, std::move(done));
  }
};

}  // namespace ZV_UNITY_ID
}  // namespace

ZPBeeper& ZPBeeper::system() {
  static ZV_UNITY_ID::SystemBeeper beeper;
  return beeper;
}

ZPPrintPanels& ZPPrintPanels::system() {
  static ZV_UNITY_ID::SystemPrintPanels panels;
  return panels;
}
