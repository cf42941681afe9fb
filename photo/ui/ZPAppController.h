#pragma once

#include "KXDocumentAppDelegate.h"

#include <QList>
#include <QPointer>

#include <memory>

class KXDocumentWindow;
class QToolButton;
class QAction;
class QMenu;
class WorkQueue;
class ZPWindowController;

// The photo application's delegate: what the photo application does at each point of the
// framework's launch, open and quit sequence, the application-wide commands (New, Open, the
// built-in library, Clear Caches, Preferences), the process-wide settings, the two library modes
// (one built-in library, or libraries anywhere) and the effect-set menu.
class ZPAppController : public KXDocumentAppDelegate {
  Q_OBJECT
 public:
  ZPAppController();
  ~ZPAppController() override;

  static ZPAppController* sharedInstance();

  // ---- Hooks of the framework delegate
  void preliminaryInit() override;
  void initOnLaunch() override;
  bool applicationShouldTerminateAfterLastWindowClosed() override;
  bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
  void allowTabbing(QWidget* window) override;
  QWidget* openUntitledWithTabIdentifier(const QString& tabIdentifier) override;
  QWidget* openFileWithTabIdentifier(const QString& path, const QString& tabIdentifier) override;
  // Photos still being saved land, and their libraries hear of them, before any library is
  // asked whether it has changes.
  void normalize() override;
  bool holdTermination() override;
  void prepareToQuit() override;
  bool rememberShoeboxFile(const QString& path) override;
  QString reopenFilesKey() const override;
  bool shouldOpenAfterLaunch(const QString& path) override;
  bool shouldRecordInRecents(const QString& path) override;
  QStringList packageExtensions() const override;

  // ---- Commands
  void newUntitledDocument();
  void openDocument();
  void openBuiltinLibrary();
  void manageEffectSets();
  void clearCaches();
  // The preferences window, over the window it was asked from.
  void showPreferences(const QWidget* owner = nullptr);

  QWidget* openLibrary(const QString& path, const QString& tabIdentifier);
  // Paths handed over by a later start of the program: they open like paths of an open request;
  // none at all brings the front window forward, or, with no window shown, opens what a fresh
  // start would (the reopen list, else the built-in library).
  void acceptHandOver(const QStringList& paths);
  void libraryOptionChanged();
  void effectSetsChanged();
  // The effect set an item of an Effects menu's set list stands for (empty for other items).
  static QString effectSetNameOfItem(const QAction* item);
  QString aboutString() const override;

  // A library named by a path handed in from outside: a package folder, or the "Photo.xml" inside
  // one, stands for the package.
  static QString libraryPathFor(const QString& path);
  // A folder that holds nothing but a library's own files (so it may be replaced by a new one).
  static bool isReplaceableLibrary(const QString& path);
  // Whether what is at `path` may be replaced by a library about to be made or saved there, once
  // the file chooser has asked whether to replace it: something that is not a library (nor a
  // link, which goes itself, never what it points at) only after a second question about
  // `window` (Return answers Cancel). Nothing is changed: a save replaces it only once the saved
  // library takes its name, and a save that fails leaves it as it was.
  static bool mayReplaceForLibrary(const QString& path, QWidget* window);
  // Makes room at `path` for a new library, after mayReplaceForLibrary(): what goes is put in the
  // Trash, where the user can get it back; a link goes itself. False when the user declined
  // (`reason` empty) or it could not go (`reason` says why); nothing changed then.
  static bool clearPlaceForLibrary(const QString& path, QString* reason);

  WorkQueue* operationQueue() const { return m_operationQueue.get(); }

  // The menus of a library window (the application's commands and the window's).
  void installMenus(ZPWindowController* controller);
  // Enables the application's commands: not while a modal window runs.
  void validateMenu(QMenu* menu);

 private:
  void readEffectSetsDefault();
  bool isOpenLibrary(const QString& path) const;
  QString createLibraryPackage();

  std::shared_ptr<WorkQueue> m_operationQueue;
  // Image files and folders handed in (file manager, command line, a second start) wait here for
  // the end of the current event, then go to the front library window as one import.
  QStringList m_pendingImports;
  void importPendingPaths();
  QList<QPointer<QMenu>> m_effectSetsMenus;
};

// Fills a keyword pull-down: its title item "+", then one item per keyword, ordered without
// regard to case or to punctuation at either end (the titles keep their punctuation).
void UpdateKeyWordPopup(const QStringList& keywords, QToolButton* popup);
