#include "KXDocumentAppDelegate.h"

#include "AppPaths.h"
#include "Defaults.h"
#include "KXActionHandler.h"
#include "KXAlert.h"
#include "KXAlertHook.h"
#include "KXAppUpdater.h"
#include "KXDocumentWindow.h"
#include "KXFileLocator.h"
#include "KXLogger.h"
#include "KXNewsUpdater.h"
#include "KXPaths.h"
#include "KXRecentDocuments.h"
#include "KXStringOps.h"
#include "KXWindowTabManager.h"
#include "KXWindowTabsFrame.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSessionManager>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QWindow>

static KXDocumentAppDelegate* appDelegateShared = nullptr;

static KXDocumentAppDelegate::ProgramHooks& appDelegateProgramHooks() {
  static KXDocumentAppDelegate::ProgramHooks hooks;
  return hooks;
}

void KXDocumentAppDelegate::setProgramHooks(ProgramHooks hooks) { appDelegateProgramHooks() = std::move(hooks); }

namespace {

// Ends every edit in progress in the window so that what was typed reaches the document before
// anyone asks whether it is dirty: an item view's inline editor (a name being renamed in a list
// or outline) is committed and closed, and the window takes the keyboard focus from any text
// field, which ends its editing too.
void AppDelegateEndEditing(QWidget* window) {
  QWidget* focus = window->focusWidget();
  if (!focus) return;
  // An inline editor is the focused widget, or holds it, as a child of an item view's viewport;
  // an editor that lost the focus has already handed its text over.
  for (QWidget* editor = focus; editor && editor != window; editor = editor->parentWidget()) {
    QWidget* viewport = editor->parentWidget();
    auto* view = viewport ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
    if (!view || view->viewport() != viewport) continue;
    const QModelIndex index = view->currentIndex();
    QAbstractItemDelegate* delegate = view->itemDelegateForIndex(index);
    if (delegate && view->indexWidget(index) == editor && !view->isPersistentEditorOpen(index)) {
      Q_EMIT delegate->commitData(editor);
      Q_EMIT delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    break;
  }
  focus = window->focusWidget();
  if (qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QLineEdit*>(focus) ||
      qobject_cast<QAbstractSpinBox*>(focus))
    window->setFocus();
}

// Whether any window is on screen (pop-ups and tooltips aside).
bool AppDelegateAnyWindowShown() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible() || window->testAttribute(Qt::WA_DontShowOnScreen)) continue;
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop) return true;
  }
  return false;
}

// Follows every window of the application that goes off screen and, once the events of that
// moment have run (a window may be replaced by another, as a tab page becoming a window), lets
// the delegate judge whether it was the last one.
class AppDelegateWindowWatcher final : public QObject {
 public:
  AppDelegateWindowWatcher(std::function<void()> check, QObject* parent) : QObject(parent), m_check(std::move(check)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && !m_pending && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      m_pending = true;
      QTimer::singleShot(0, this, [this] {
        m_pending = false;
        m_check();
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> m_check;
  bool m_pending = false;
};

}  // namespace
static bool appDelegateReopenSuppressed = false;

// A document reached under another spelling of its path (a link to its folder, "..", a bind
// mount) is the same document: two windows on it would each save over the other's work. A
// document whose file moved while open is looked for where it is now.
static bool delegateDocumentIsItem(KXDocumentWC* controller, const QString& path) {
  if (!controller || controller->isClosing() || !controller->doc()) return false;
  KXDocument* doc = controller->doc();
  doc->followFile();
  return !doc->filePath().isEmpty() && IsSameItem(doc->filePath(), path);
}

// The path a document is reopened from at the next launch: where its file is now, followed if it
// moved while open; empty for an untitled or a private document.
static QString delegateReopenPath(KXDocument* doc) {
  if (doc->privateDocument() || doc->filePath().isEmpty()) return QString();
  doc->followFile();
  return doc->filePath();
}

KXDocumentAppDelegate::KXDocumentAppDelegate() {
  if (!appDelegateShared) appDelegateShared = this;
  // Code without widgets reaches the alert service and the recent list through these hooks.
  KXAlertHook::setHandler([](const QString& message, const QString& moreInfo, const QStringList& buttons) {
    return KXAlert::sharedInstance().giveAlertMessage(message, moreInfo, buttons);
  });
  KXAlertHook::setCautiousHandler([](const QString& message, const QString& moreInfo, const QStringList& buttons) {
    return KXAlert::sharedInstance().giveCautiousAlert(nullptr, message, moreInfo, buttons);
  });
  // Only the shared delegate records: another one may go away while the shared one lives on.
  if (appDelegateShared == this) {
    KXRecentDocuments::setRecorder([this](const QString& path) { recordRecentFile(path); });
    KXDocument::setOpenItemCheck([this](const QString& path, const KXDocument* except) {
      for (QWidget* window : orderedDocumentWindows()) {
        KXDocumentWC* controller = KXDocumentWC::controllerForWindow(window);
        if (controller && controller->doc() != except && delegateDocumentIsItem(controller, path)) return true;
      }
      return false;
    });
  }
}

KXDocumentAppDelegate::~KXDocumentAppDelegate() {
  if (appDelegateShared == this) {
    appDelegateShared = nullptr;
    KXRecentDocuments::setRecorder({});
    KXDocument::setOpenItemCheck({});
    if (KXKernel::sharedInstance().appDelegate() == this) KXKernel::sharedInstance().setAppDelegate(nullptr);
  }
}

KXDocumentAppDelegate* KXDocumentAppDelegate::sharedInstance() { return appDelegateShared; }

void KXDocumentAppDelegate::attachToApplication() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  // The last window is this delegate's to judge (single-library mode quits, the other does not).
  app->setQuitOnLastWindowClosed(false);
  connect(app, &QGuiApplication::lastWindowClosed, this, [this] { lastWindowMayHaveClosed(); });
  // The window system's notice comes only for windows it counts (not for one made secondary to
  // another, one hidden instead of closed, or one that leaves while a nested event loop runs):
  // every window that goes off screen is followed here as well, so the program never stays on
  // with nothing shown.
  app->installEventFilter(new AppDelegateWindowWatcher([this] { lastWindowMayHaveClosed(); }, this));
  connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) { commitData(manager); });
  connect(app, &QCoreApplication::aboutToQuit, this, [this] {
    // A quit that did not come through the walk (a signal, a script) still records the workspace.
    if (!m_terminated) {
      if (!m_terminating) collectOpenFilePaths();
      applicationWillTerminate();
    }
  });
  connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
    if (!window) return;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->windowHandle() == window) noteWindowActivated(widget);
  });
}

// ---- Launch

void KXDocumentAppDelegate::applicationWillFinishLaunching() {
  KXKernel::sharedInstance().setAppDelegate(this);
  KXWindowTabManager::sharedInstance().setControllerClass(&KXDocumentWC::staticMetaObject);
  KXActionHandler::setCheckHooks(
      [] {
        if (KXAppUpdater* updater = KXAppUpdater::sharedInstance()) updater->displayUpdateDialog();
      },
      [] {
        if (KXNewsUpdater* news = KXNewsUpdater::sharedInstance()) news->displayUpdateDialog();
      });
  preliminaryInit();
}

void KXDocumentAppDelegate::applicationDidFinishLaunching() {
  if (launchFailed()) return;
  KXWindowTabManager& tabs = KXWindowTabManager::sharedInstance();
  const QStringList reopen = filesToReopen();

  // Engine start; without its documents the engine's tables stay unset and the launch goes on.
  if (const auto& start = appDelegateProgramHooks().startEngine) start();

  m_finishingLaunch = true;
  initOnLaunch();
  m_launching = false;
  if (launchFailed()) return;

  if (!reopen.isEmpty()) tabs.loadWindowTabDicts();
  if (!reopenSuppressed() && reopenFiles(reopen)) m_openedWindowsAtLaunch = true;
  tabs.restoreFrontmostTabbedWindows();

  m_openingDelayedFile = true;
  const QStringList queued = m_openFilePaths;
  m_openFilePaths.clear();
  for (const QString& path : queued)
    if (applicationOpenFile(path)) m_openedWindowsAtLaunch = true;
  m_openingDelayedFile = false;

  if (!m_openedWindowsAtLaunch) applicationOpenUntitledFile();
  startAutoChecks();
  m_finishingLaunch = false;
  initAfterLaunch();
}

bool KXDocumentAppDelegate::reopenFiles(const QStringList& archives) {
  bool opened = false;
  for (qsizetype i = archives.size() - 1; i >= 0; --i) {
    std::optional<KXFileLocator> locator = KXFileLocator::fromArchive(archives.at(i));
    if (!locator) continue;
    bool changed = false;
    if (!locator->verify(&changed) || locator->isInTrash()) continue;
    if (applicationOpenFile(locator->path())) opened = true;
  }
  return opened;
}

bool KXDocumentAppDelegate::applicationOpenFile(const QString& path) { return openFile(path, true); }

void KXDocumentAppDelegate::applicationOpenFiles(const QStringList& paths) {
  openFiles(paths);
  replyToOpenOrPrint(KXPrintReply::Success);
}

KXPrintReply KXDocumentAppDelegate::applicationPrintFiles(const QStringList& paths, QPrinter* printInfo,
                                                          bool showPrintPanels) {
  if (paths.isEmpty()) return KXPrintReply::Failure;
  int printed = 0;
  bool openedAny = false;
  for (const QString& path : paths) {
    QWidget* window = windowForFile(path);
    bool openedForPrinting = false;
    if (window) {
      orderFront(window);
    } else {
      if (!applicationOpenFile(path)) continue;
      window = windowForFile(path);
      if (!window) {
        const QList<QWidget*> ordered = orderedWindows();
        window = ordered.isEmpty() ? nullptr : ordered.first();
      }
      openedForPrinting = true;
    }
    KXDocumentWC* controller = KXDocumentWC::controllerForWindow(window);
    if (!controller) continue;
    openedAny = true;
    const KXPrintReply reply = controller->printWithInfo(printInfo, showPrintPanels);
    if (reply == KXPrintReply::ReplyLater) return reply;
    if (openedForPrinting) closeWindow(window, controller);
    if (reply != KXPrintReply::Success) return printed > 0 ? reply : KXPrintReply::Failure;
    ++printed;
  }
  return openedAny && printed > 0 ? KXPrintReply::Success : KXPrintReply::Failure;
}

bool KXDocumentAppDelegate::applicationShouldOpenUntitledFile() const {
  return QApplication::activeModalWidget() == nullptr;
}

bool KXDocumentAppDelegate::applicationOpenUntitledFile() {
  if (m_launching) return false;
  KXWindowTabManager& tabs = KXWindowTabManager::sharedInstance();
  QString identifier = tabs.windowTabIdentifier();
  if (identifier.isNull()) {
    bool shouldTab = false;
    const QString main = tabs.mainWindowTabIdentifier(&shouldTab);
    if (shouldTab) identifier = main;
  }
  return openUntitledWithTabIdentifier(identifier) != nullptr;
}

void KXDocumentAppDelegate::newWindowForTab(QWidget* sender) {
  KXWindowTabManager& tabs = KXWindowTabManager::sharedInstance();
  if (sender && sender->property("tabbingIdentifier").isValid())
    tabs.setWindowTabIdentifier(sender->property("tabbingIdentifier").toString());
  applicationOpenUntitledFile();
  tabs.setWindowTabIdentifier(QString());
}

void KXDocumentAppDelegate::replyToOpenOrPrint(KXPrintReply) {}

bool KXDocumentAppDelegate::showNonContextualHelp() {
  showAppHelp();
  return true;
}

void KXDocumentAppDelegate::showAppHelp() { showHelpTopic(QString()); }

void KXDocumentAppDelegate::showHelpTopic(const QString& topic) {
  if (const auto& open = appDelegateProgramHooks().openHelp)
    open(topic);
  else
    LogString("Help was asked for; no help window is available.");
}

// ---- Opening

void KXDocumentAppDelegate::openFiles(const QStringList& paths) {
  ++m_openBatch;
  for (qsizetype i = paths.size() - 1; i >= 0; --i) {
    QString path = paths.at(i);
    const QUrl url(path);
    if (url.isLocalFile()) path = url.toLocalFile();
    openFile(path, false);
  }
}

bool KXDocumentAppDelegate::openFile(const QString& givenPath, bool newBatch) {
  QString path = givenPath;
  const QUrl url(givenPath);
  if (url.isLocalFile()) path = url.toLocalFile();
  if (isFileSystemRoot(path)) return false;
  if (m_launching) {
    if (shouldOpenAfterLaunch(path)) m_openFilePaths.append(path);
    return true;
  }
  if (QWidget* window = windowForFile(path)) {
    orderFront(window);
    return true;
  }
  KXWindowTabManager& tabs = KXWindowTabManager::sharedInstance();
  QString identifier;
  const qsizetype group = tabs.tabDictForFile(path, &identifier);
  if (newBatch) ++m_openBatch;
  QWidget* window = openFileWithTabIdentifier(path, identifier);
  if (!window) return false;
  if (group >= 0)
    tabs.assignWindow(window, group, identifier, path);
  else if (!identifier.isEmpty())
    tabs.forceWindow(window, identifier);
  orderFrontLater(window, m_openingDelayedFile ? 800 : 0);
  // The document's own path is listed: the path handed in may name a file inside it.
  const KXDocumentWC* controller = KXDocumentWC::controllerForWindow(window);
  recordRecentFile(controller && controller->doc() && !controller->doc()->filePath().isEmpty()
                       ? controller->doc()->filePath()
                       : path);
  return true;
}

// The root folder is never a document nor a folder of photos to take in, however it is spelled
// ("//", "/./", "/tmp/..") or reached (a link to it).
bool KXDocumentAppDelegate::isFileSystemRoot(const QString& path) {
  if (path.isEmpty()) return false;
  if (QDir::cleanPath(path) == QStringLiteral("/")) return true;
  return QFileInfo(path).canonicalFilePath() == QStringLiteral("/");
}

// ---- Windows

bool KXDocumentAppDelegate::isPanel(const QWidget* window) {
  if (!window) return true;
  if (qobject_cast<const QDialog*>(window)) return true;
  const Qt::WindowType type = window->windowType();
  return type == Qt::Tool || type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen ||
         type == Qt::Sheet || type == Qt::Drawer;
}

void KXDocumentAppDelegate::noteWindowActivated(QWidget* window) {
  if (!window) return;
  m_windowOrder.removeAll(QPointer<QWidget>(window));
  m_windowOrder.prepend(window);
}

QList<QWidget*> KXDocumentAppDelegate::orderedDocumentWindows() const {
  QList<QWidget*> result;
  for (QWidget* window : orderedWindows()) result += KXWindowTabManager::documentWindowsIn(window);
  return result;
}

QList<QWidget*> KXDocumentAppDelegate::orderedWindows() const {
  QList<QWidget*> result;
  m_windowOrder.removeAll(QPointer<QWidget>());
  for (const QPointer<QWidget>& window : m_windowOrder)
    if (window && window->isWindow() && window->isVisible()) result.append(window);
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && !result.contains(window)) result.append(window);
  return result;
}

void KXDocumentAppDelegate::orderFront(QWidget* window) {
  if (!window) return;
  // A document window joins its tab group when it first comes forward; a page comes forward as
  // its frame's current page.
  window = KXWindowTabManager::sharedInstance().prepareToOrderFront(window);
  window->show();
  window->raise();
  window->activateWindow();
  noteWindowActivated(window);
}

void KXDocumentAppDelegate::orderFrontLater(QWidget* window, int milliseconds) {
  if (!window) return;
  QPointer<QWidget> target(window);
  QPointer<KXDocumentAppDelegate> self(this);
  // Shown now (in its tab group) so that it is in the window list; brought forward on the delay.
  QWidget* shown = KXWindowTabManager::sharedInstance().prepareToOrderFront(window);
  if (!shown->isVisible()) {
    shown->show();
    noteWindowActivated(shown);
  }
  QTimer::singleShot(milliseconds, this, [self, target] {
    if (self && target) self->orderFront(target);
  });
}

QWidget* KXDocumentAppDelegate::windowForFile(const QString& path) const {
  if (path.isEmpty()) return nullptr;
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (qsizetype i = windows.size() - 1; i >= 0; --i)
    for (QWidget* window : KXWindowTabManager::documentWindowsIn(windows.at(i)))
      if (delegateDocumentIsItem(KXDocumentWC::controllerForWindow(window), path)) return window;
  return nullptr;
}

KXDocumentWC* KXDocumentAppDelegate::controllerUsingFile(const QString& path, const KXDocumentWC* except) const {
  if (path.isEmpty() || !QFileInfo::exists(path)) return nullptr;
  for (QWidget* window : orderedDocumentWindows()) {
    KXDocumentWC* controller = KXDocumentWC::controllerForWindow(window);
    if (controller != except && delegateDocumentIsItem(controller, path)) return controller;
  }
  return nullptr;
}

KXDocumentWC* KXDocumentAppDelegate::frontmostController() const {
  for (QWidget* window : orderedWindows())
    if (KXDocumentWC* controller = KXDocumentWC::controllerForWindow(window))
      if (!controller->isClosing()) return controller;
  return nullptr;
}

bool KXDocumentAppDelegate::shouldBringWindowForward(QWidget* window) const {
  return KXDocumentWC::controllerForWindow(window) != nullptr;
}

void KXDocumentAppDelegate::closeWindow(QWidget* window, KXDocumentWC* controller) {
  if (!window) return;
  if (!controller) controller = KXDocumentWC::controllerForWindow(window);
  if (controller) controller->windowWillClose();
  window->close();
}

// ---- Recent documents and the reopen list

void KXDocumentAppDelegate::recordRecentFile(const QString& path) {
  if (path.isEmpty() || !shouldRecordInRecents(path)) return;
  const QFileInfo info(path);
  if (info.isDir()) {
    bool package = false;
    for (const QString& extension : packageExtensions())
      package = package || KXString::pathExtension(path).compare(extension, Qt::CaseInsensitive) == 0;
    if (!package) return;
  }
  KXRecentDocuments::noteNewRecentDocument(path);
}

QStringList KXDocumentAppDelegate::filesToReopen() const {
  const QString key = reopenFilesKey();
  if (key.isEmpty()) return {};
  QStringList result;
  for (const QVariant& entry : Defaults::standard().listValue(key))
    if (entry.typeId() == QMetaType::QString) result.append(entry.toString());  // only strings count
  return result;
}

void KXDocumentAppDelegate::saveFilesToReopen(const QStringList& archives) {
  const QString key = reopenFilesKey();
  if (key.isEmpty()) return;
  if (archives.isEmpty())
    Defaults::standard().remove(key);
  else
    Defaults::standard().setValue(key, archives);
}

// ---- Quit

void KXDocumentAppDelegate::terminate() {
  if (m_terminating || m_terminated) return;
  if (holdTermination()) return;
  m_terminating = true;
  switch (applicationShouldTerminate()) {
    case kTerminateNow:
      finishTermination();
      break;
    case kTerminateLater:
      m_terminationPending = true;
      break;
    default:
      m_terminating = false;
      break;
  }
}

void KXDocumentAppDelegate::replyToApplicationShouldTerminate(bool terminate) {
  if (!m_terminationPending) return;
  m_terminationPending = false;
  if (terminate)
    finishTermination();
  else
    m_terminating = false;
}

void KXDocumentAppDelegate::finishTermination() {
  applicationWillTerminate();
  if (QCoreApplication::instance()) QCoreApplication::quit();
}

// Step 2 of the quit without closing anything: the open documents, front-most first.
void KXDocumentAppDelegate::collectOpenFilePaths() {
  m_openFilePaths.clear();
  const QList<QWidget*> ordered = orderedDocumentWindows();
  for (qsizetype i = ordered.size() - 1; i >= 0; --i) {
    KXDocumentWC* controller = KXDocumentWC::controllerForWindow(ordered.at(i));
    if (!controller || controller->isClosing() || !controller->doc()) continue;
    const QString reopen = delegateReopenPath(controller->doc());
    if (!reopen.isEmpty()) m_openFilePaths.prepend(reopen);
  }
}

KXDocumentAppDelegate::TerminateReply KXDocumentAppDelegate::applicationShouldTerminate() {
  normalize();
  m_openFilePaths.clear();
  KXWindowTabManager::sharedInstance().prepareToSaveState();
  int dirty = 0;
  const QList<QWidget*> ordered = orderedDocumentWindows();
  for (qsizetype i = ordered.size() - 1; i >= 0; --i) {
    QWidget* window = ordered.at(i);
    if (isPanel(window)) continue;
    KXDocumentWC* controller = KXDocumentWC::controllerForWindow(window);
    if (controller && !controller->isClosing() && controller->doc()) {
      AppDelegateEndEditing(window);
      KXDocument* doc = controller->doc();
      const QString reopen = delegateReopenPath(doc);
      if (!reopen.isEmpty()) m_openFilePaths.prepend(reopen);
      if (doc->isDirty()) {
        ++dirty;
      } else {
        KXWindowTabManager::sharedInstance().registerWindowTab(window, doc->filePath());
        closeWindow(window, controller);
      }
    } else {
      closeWindow(window, controller);
    }
  }
  // Every other window (preferences, help) closes as well; panels stay for their owners.
  for (QWidget* window : orderedWindows()) {
    if (isPanel(window) || !KXWindowTabManager::documentWindowsIn(window).isEmpty()) continue;
    closeWindow(window, KXDocumentWC::controllerForWindow(window));
  }
  if (dirty == 0) return kTerminateNow;
  m_terminationPending = true;
  closeNextDirtyWindow();
  // The walk may already have ended (every question answered at once by a responder).
  if (!m_terminationPending) return m_terminated ? kTerminateNow : kTerminateCancel;
  m_terminationPending = false;
  return kTerminateLater;
}

void KXDocumentAppDelegate::closeNextDirtyWindow() {
  for (QWidget* window : orderedDocumentWindows()) {
    if (isPanel(window)) continue;
    KXDocumentWC* controller = KXDocumentWC::controllerForWindow(window);
    if (!controller || controller->isClosing()) {
      if (!controller) closeWindow(window, nullptr);
      continue;
    }
    // A document saved while an earlier question was open needs no question: it closes like
    // the clean ones and the walk goes on.
    if (!controller->doc() || !controller->doc()->isDirty()) {
      KXWindowTabManager::sharedInstance().registerWindowTab(window, controller->filePath());
      closeWindow(window, controller);
      continue;
    }
    // The page of a tab group whose other pages have just closed becomes a window of its own
    // now, before its question opens on it.
    if (KXWindowTabsFrame* frame = KXWindowTabsFrame::frameOf(window)) frame->settle();
    if (!controller->windowShouldClose(this)) replyToApplicationShouldTerminate(false);
    return;
  }
  replyToApplicationShouldTerminate(true);
}

void KXDocumentAppDelegate::applicationWillTerminate() {
  if (m_terminated) return;
  m_terminated = true;
  prepareToQuit();
  if (saveWorkspace()) {
    const QString makerFolder = QFileInfo(AppPaths::supportFolder()).path();
    QStringList archives;
    for (const QString& path : m_openFilePaths) {
      if ((path == makerFolder || path.startsWith(makerFolder + QLatin1Char('/'))) && !rememberShoeboxFile(path))
        continue;
      const KXFileLocator locator(path);
      const QString archive = locator.archive(false);
      if (!archive.isEmpty()) archives.append(archive);
    }
    saveFilesToReopen(archives);
  }
  KXWindowTabManager::sharedInstance().saveStateToPrefs();
  Defaults::standard().synchronize();
  // The engine's process-wide documents hold fonts and strings: they go while Qt still stands,
  // not in static destructors after it.
  if (const auto& stop = appDelegateProgramHooks().stopEngine) stop();
}

void KXDocumentAppDelegate::lastWindowMayHaveClosed() {
  if (m_terminating || m_terminated || m_launching) return;
  if (AppDelegateAnyWindowShown()) return;
  if (applicationShouldTerminateAfterLastWindowClosed()) terminate();
}

// The session is ending: clean documents are recorded and closed; with dirty ones the logout is
// held back while their questions run, as the session manager allows.
void KXDocumentAppDelegate::commitData(QSessionManager& manager) {
  if (m_terminated) return;
  terminate();
  if (!m_terminated && m_terminationPending && manager.allowsInteraction()) manager.cancel();
}

// ---- Launch failures and switches

void KXDocumentAppDelegate::terminateAtLaunch(int exitCode) { m_launchExitCode = exitCode == 0 ? 1 : exitCode; }

void KXDocumentAppDelegate::setReopenSuppressed(bool suppressed) { appDelegateReopenSuppressed = suppressed; }

bool KXDocumentAppDelegate::reopenSuppressed() const {
  if (appDelegateReopenSuppressed) return true;
  const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
  return (held & Qt::ControlModifier) && (held & Qt::AltModifier) && (held & Qt::MetaModifier);
}

// ---- Hooks

void KXDocumentAppDelegate::preliminaryInit() {}
void KXDocumentAppDelegate::initOnLaunch() {}
void KXDocumentAppDelegate::initAfterLaunch() {}
void KXDocumentAppDelegate::normalize() {}
bool KXDocumentAppDelegate::holdTermination() { return false; }
void KXDocumentAppDelegate::prepareToQuit() {}
QWidget* KXDocumentAppDelegate::openFileWithTabIdentifier(const QString&, const QString&) { return nullptr; }
QWidget* KXDocumentAppDelegate::openUntitledWithTabIdentifier(const QString&) { return nullptr; }
QString KXDocumentAppDelegate::reopenFilesKey() const { return QString(); }
bool KXDocumentAppDelegate::rememberShoeboxFile(const QString&) { return false; }
bool KXDocumentAppDelegate::saveWorkspace() { return true; }
bool KXDocumentAppDelegate::shouldOpenAfterLaunch(const QString&) { return true; }
bool KXDocumentAppDelegate::shouldRecordInRecents(const QString&) { return true; }
bool KXDocumentAppDelegate::applicationShouldTerminateAfterLastWindowClosed() { return false; }
bool KXDocumentAppDelegate::applicationShouldHandleReopen(bool) { return true; }
void KXDocumentAppDelegate::allowTabbing(QWidget* window) {
  KXWindowTabManager::setTabbingMode(window, KXWindowTabManager::kTabbingAutomatic);
}
QStringList KXDocumentAppDelegate::packageExtensions() const { return {}; }
void KXDocumentAppDelegate::startAutoChecks() {
  if (KXAppUpdater* updater = KXAppUpdater::sharedInstance()) updater->startAutoCheck();
  if (KXNewsUpdater* news = KXNewsUpdater::sharedInstance()) news->startAutoCheck();
}
