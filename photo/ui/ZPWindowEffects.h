#pragma once

#include <functional>
#include <memory>

class QPrinter;
class QWidget;
class ZPPrintOptionVC;

// What a library window does outside itself, one interface per kind of effect. The window holds
// one of each that does the real thing; a headless run (where no person hears or answers) puts
// its own in through the window's setter of that kind.

// The beep of a refused command or of a search that found nothing.
class ZPBeeper {
 public:
  virtual ~ZPBeeper() = default;
  virtual void beep() = 0;
  // The system beep.
  static ZPBeeper& system();
};

// Edit > Copy of the window's selected photos onto the clipboard (Cut copies through it).
class ZPCopier {
 public:
  virtual ~ZPCopier() = default;
  virtual void copy() = 0;
};

// The print system's panels. Each works on the printer it is given (the panel may set it up, e.g.
// to print into a file) and tells `done` how it ended: true for Print, or OK in Page Setup.
class ZPPrintPanels {
 public:
  virtual ~ZPPrintPanels() = default;
  // The print dialog with the options as its own tab; the panel owns the options from here.
  virtual void runPrintPanel(const std::shared_ptr<QPrinter>& printer, ZPPrintOptionVC* options, QWidget* parent,
                             std::function<void(bool)> done) = 0;
  virtual void runPageSetup(const std::shared_ptr<QPrinter>& printer, QWidget* parent,
                            std::function<void(bool)> done) = 0;
  // The system's print and page set-up dialogs, window-modal over the parent.
  static ZPPrintPanels& system();
};
