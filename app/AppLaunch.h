#pragma once

#include <QStringList>

#include <memory>

class SingleInstance;
class ZPAppController;

// The program's start after its switches are read: the single-instance claim, the hooks the
// framework calls upward, the application controller and its launch steps. main() runs it and
// then the event loop; the journey tests run the very same start inside their own process.
class AppLaunch {
 public:
  struct Options {
    // Opens no library from the last session.
    bool noReopen = false;
    // Starts, shows the window and quits again, answering every question with "Don't Save".
    bool quitAfterLaunch = false;
    // Libraries or image files named on the command line, made absolute.
    QStringList paths;
  };

  // The program's name, maker and version for the application object, and its desktop entry;
  // set before the switches are read.
  static void identifyProgram();

  AppLaunch();
  ~AppLaunch();
  AppLaunch(const AppLaunch&) = delete;
  AppLaunch& operator=(const AppLaunch&) = delete;

  // Answers -1 when the program runs on (the caller enters the event loop), otherwise the exit
  // code: 0 when the paths went to a program that is already running, the launch's own code
  // when it failed.
  int start(const Options& options);

  ZPAppController* controller() const { return m_controller.get(); }

  // Paths named on the command line or handed over by a later start, made absolute; switches
  // (arguments beginning with "--") are not paths.
  static QStringList pathsFrom(const QStringList& arguments);

 private:
  std::unique_ptr<SingleInstance> m_single;
  std::unique_ptr<ZPAppController> m_controller;
};
