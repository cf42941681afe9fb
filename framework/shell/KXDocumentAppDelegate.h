#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include "KXDocumentWC.h"
#include "KXKernel.h"

class QPrinter;
class QSessionManager;
class QWidget;

// The framework's application delegate: runs the launch in its fixed order, routes open and
// print requests to document windows, keeps the recent-documents list and runs the quit (clean
// document windows close at once, dirty ones are asked about one by one; the documents to reopen
// are written to the user defaults). The program's application controller derives from it and
// overrides the hooks. Main thread only.
//
// On Linux the platform's events are: paths on the command line and paths handed over by a later
// start (open requests), the Quit command, the last window closing and the session ending
// (termination requests).
class KXDocumentAppDelegate : public QObject, public KXAppDelegateHooks {
  Q_OBJECT
 public:
  enum TerminateReply { kTerminateCancel = 0, kTerminateNow = 1, kTerminateLater = 2 };

  // What the framework asks of the program's higher layers (the text engine, the help window).
  // The program installs them at start-up; the framework includes none of their headers. Unset
  // hooks do nothing.
  struct ProgramHooks {
    std::function<void()> startEngine;                   // at launch, before initOnLaunch
    std::function<void()> stopEngine;                    // at quit, while the application still stands
    std::function<void(const QString& topic)> openHelp;  // a topic number; empty: the topic last shown
  };
  static void setProgramHooks(ProgramHooks hooks);

  KXDocumentAppDelegate();
  ~KXDocumentAppDelegate() override;

  // The first delegate made (while it lives).
  static KXDocumentAppDelegate* sharedInstance();

  // Connects the quit paths of the running application (session end, aboutToQuit, last window)
  // and follows window activation for the front-to-back order.
  void attachToApplication();

  // ---- Platform entry points
  void applicationWillFinishLaunching();
  void applicationDidFinishLaunching();
  bool applicationOpenFile(const QString& path);
  void applicationOpenFiles(const QStringList& paths);
  KXPrintReply applicationPrintFiles(const QStringList& paths, QPrinter* printInfo, bool showPrintPanels);
  bool applicationShouldOpenUntitledFile() const;
  bool applicationOpenUntitledFile();
  void newWindowForTab(QWidget* sender);
  TerminateReply applicationShouldTerminate();
  void replyToApplicationShouldTerminate(bool terminate);
  void applicationWillTerminate();
  virtual void replyToOpenOrPrint(KXPrintReply reply);
  bool showNonContextualHelp() override;
  // Opens the help at the topic last shown (through the program's help hook).
  virtual void showAppHelp();
  // Opens the help at a topic; logged when no help window is installed.
  void showHelpTopic(const QString& topic);

  // The Quit command: asks applicationShouldTerminate and quits now or when the walk ends.
  void terminate();
  // Set once the will-terminate writes have run.
  bool hasTerminated() const { return m_terminated; }
  bool isTerminationPending() const { return m_terminationPending; }

  // ---- Framework operations
  void openFiles(const QStringList& paths);
  bool openFile(const QString& path, bool newBatch);
  // Whether the path names the file system's root, in any spelling or through links.
  static bool isFileSystemRoot(const QString& path);
  void closeNextDirtyWindow();
  // Closes a window so that its controller's close handling runs first.
  static void closeWindow(QWidget* window, KXDocumentWC* controller = nullptr);
  QWidget* windowForFile(const QString& path) const;
  // The controller of an open document window whose document is the item at the path (the same
  // item however the path is spelt, through links too), other than `except`; null when none.
  KXDocumentWC* controllerUsingFile(const QString& path, const KXDocumentWC* except = nullptr) const;
  KXDocumentWC* frontmostController() const;
  bool shouldBringWindowForward(QWidget* window) const;
  void recordRecentFile(const QString& path);
  QStringList filesToReopen() const;
  void saveFilesToReopen(const QStringList& archives);

  bool launching() const { return m_launching; }
  bool finishingLaunch() const { return m_finishingLaunch; }
  quint64 openBatch() const { return m_openBatch; }
  QStringList& openFilePaths() { return m_openFilePaths; }

  // ---- Windows in front-to-back order (visible top-level windows; activation moves a window
  // to the front).
  QList<QWidget*> orderedWindows() const;
  // The document windows in the same order, a tab group's pages in place of its frame (its
  // current page first).
  QList<QWidget*> orderedDocumentWindows() const;
  // A panel: dialogs, tool windows and pop-ups.
  static bool isPanel(const QWidget* window);
  // Shows the window, raises it and makes it active (and front-most in the order).
  void orderFront(QWidget* window);
  void orderFrontLater(QWidget* window, int milliseconds);

  // "Control, Option and Command held at launch": Ctrl, Alt and Meta held while the launch
  // finishes, or the --no-reopen switch.
  static void setReopenSuppressed(bool suppressed);
  virtual bool reopenSuppressed() const;

  // A launch step that found it can't go on (a folder that can't be made): the program ends with
  // this code instead of finishing the launch.
  void terminateAtLaunch(int exitCode);
  bool launchFailed() const { return m_launchExitCode != 0; }
  int launchExitCode() const { return m_launchExitCode; }

  // ---- Hooks
  virtual void preliminaryInit();
  virtual void initOnLaunch();
  virtual void initAfterLaunch();
  virtual void normalize();
  // Work that must end before the program may quit (a file being written): true holds the quit,
  // and the program asks terminate() again once that work is done, or drops the quit when the
  // person stops waiting. The window keeps answering meanwhile.
  virtual bool holdTermination();
  virtual void prepareToQuit();
  virtual QWidget* openFileWithTabIdentifier(const QString& path, const QString& tabIdentifier);
  virtual QWidget* openUntitledWithTabIdentifier(const QString& tabIdentifier);
  virtual QString reopenFilesKey() const;
  virtual bool rememberShoeboxFile(const QString& path);
  virtual bool saveWorkspace();
  virtual bool shouldOpenAfterLaunch(const QString& path);
  virtual bool shouldRecordInRecents(const QString& path);
  virtual bool applicationShouldTerminateAfterLastWindowClosed();
  virtual bool applicationShouldHandleReopen(bool hasVisibleWindows);
  virtual void allowTabbing(QWidget* window);
  // Folder extensions that name packages (a package counts as a file for the recent list).
  virtual QStringList packageExtensions() const;
  // The automatic update and news checks the user has turned on.
  virtual void startAutoChecks();

 protected:
  QStringList m_openFilePaths;
  quint64 m_openBatch = 0;
  bool m_launching = true;
  bool m_finishingLaunch = false;
  bool m_openingDelayedFile = false;
  bool m_openedWindowsAtLaunch = false;

  // Opens the entries of a reopen list from the last to the first, skipping items that are gone
  // or in the Trash; true when one opened.
  bool reopenFiles(const QStringList& archives);

 private:
  void noteWindowActivated(QWidget* window);
  void lastWindowMayHaveClosed();
  void finishTermination();
  void collectOpenFilePaths();
  void commitData(QSessionManager& manager);

  mutable QList<QPointer<QWidget>> m_windowOrder;
  bool m_terminationPending = false;
  bool m_terminating = false;
  bool m_terminated = false;
  int m_launchExitCode = 0;
};
