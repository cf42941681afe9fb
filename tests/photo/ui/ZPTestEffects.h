#pragma once

#include "ZPPrintOptionVC.h"
#include "ZPWindowEffects.h"

#include <QPrinter>

#include <functional>
#include <memory>
#include <utility>

namespace zpuitest {

// A window's outside effects answered by the test: each calls the test's function, or does the
// real thing where the test set none.
class FnBeeper final : public ZPBeeper {
 public:
  explicit FnBeeper(std::function<void()> onBeep = {}) : onBeep(std::move(onBeep)) {}
  void beep() override {
    if (onBeep)
      onBeep();
    else
      ZPBeeper::system().beep();
  }
  std::function<void()> onBeep;
};

class FnCopier final : public ZPCopier {
 public:
  explicit FnCopier(std::function<void()> onCopy) : onCopy(std::move(onCopy)) {}
  void copy() override { onCopy(); }
  std::function<void()> onCopy;
};

// Answers the print dialog (true: Print; the printer may be set up, e.g. to print into a file) and
// Page Setup (true: OK) at once, where no person can.
class FnPrintPanels final : public ZPPrintPanels {
 public:
  void runPrintPanel(const std::shared_ptr<QPrinter>& printer, ZPPrintOptionVC* options, QWidget* parent,
                     std::function<void(bool)> done) override {
    if (!print) return ZPPrintPanels::system().runPrintPanel(printer, options, parent, std::move(done));
    const bool accepted = print(printer.get(), options);
    delete options;
    done(accepted);
  }
  void runPageSetup(const std::shared_ptr<QPrinter>& printer, QWidget* parent,
                    std::function<void(bool)> done) override {
    if (!pageSetup) return ZPPrintPanels::system().runPageSetup(printer, parent, std::move(done));
    done(pageSetup(printer.get()));
  }
  std::function<bool(QPrinter* printer, ZPPrintOptionVC* options)> print;
  std::function<bool(QPrinter* printer)> pageSetup;
};

}  // namespace zpuitest
