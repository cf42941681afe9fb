/*
 * Controls one document window: it owns the document and a KXDocumentWindow, keeps the title, the
 * edited mark and a file watch in step with the document, and runs the save, revert and print
 * questions. A close asked through windowShouldClose opens the save alert, whose answer goes
 * through saveAlertEnded either to closeAfterQuestion or to showSavePanel. In a quit, each
 * finished window hands on to the delegate's closeNextDirtyWindow, and a refusal answers the
 * delegate's termination with false. windowWillClose passes the window its own deletion and
 * schedules this controller's. Save types and the last chosen format are shared by all controllers
 * through file-level statics.
 */
#include "KXDocumentWC.h"

#include "KXAlert.h"
#include "KXAlertController.h"
#include "KXDocumentAppDelegate.h"
#include "KXDocumentSaveFormatVC.h"
#include "KXDocumentWindow.h"
#include "KXFileOps.h"
#include "KXFilePanel.h"
#include "KXStringOps.h"
#include "KXWindowTabManager.h"
#include "KXWindowTabsFrame.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMultiHash>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>

namespace {
namespace ZV_UNITY_ID {

// The print dialog's options for the panel's. Printing to a file is always offered: on a machine
// without a printer it is the only way to print. Orientation is always among the dialog's
// properties, and it has no scaling or preview of its own.
QAbstractPrintDialog::PrintDialogOptions printDialogOptions(KXPrintPanelOptions options) {
  QAbstractPrintDialog::PrintDialogOptions dialog = QAbstractPrintDialog::PrintToFile;
  if (options & KXPrintPanelOption::Copies) dialog |= QAbstractPrintDialog::PrintCollateCopies;
  if (options & KXPrintPanelOption::PageRange) dialog |= QAbstractPrintDialog::PrintPageRange;
  if (options & KXPrintPanelOption::PaperSize) dialog |= QAbstractPrintDialog::PrintShowPageSize;
  return dialog;
}

}  // namespace ZV_UNITY_ID
}  // namespace

// Built on first use and shared by every controller; holds whatever setSaveTypes last set.
static QStringList& wcSaveTypes() {
  static QStringList types;
  return types;
}
// The format index from the last save panel whose save went ahead, used to preselect the format in
// every window's next panel.
static unsigned wcLastFormatIndex = 0;

// Qt shows the modified mark at "[*]" in a window title while windowModified is set; the
// placeholder is added to each title and removed again for miniwindowTitle.
static const QString wcEditedMark() { return QStringLiteral("[*]"); }

namespace {
namespace ZV_UNITY_ID {
// One watcher serves every document window: each watcher costs one of the few file-watch
// instances the system grants a user.
class DocumentFileWatch : public QObject {
 public:
  // Made on first use as a child of the application object, so it goes with it; the QPointer lets
  // a later call build a new one.
  static DocumentFileWatch& shared() {
    static QPointer<DocumentFileWatch> watch;
    if (!watch) watch = new DocumentFileWatch(QCoreApplication::instance());
    return *watch;
  }
  void watch(KXDocumentWC* controller, const QStringList& paths) {
    // A call replaces the controller's whole set. Its old paths are dropped first, so a path no
    // other controller lists leaves the watcher and is added back if still wanted. Two windows in
    // one folder both list the folder, and the watcher holds it once.
    unwatch(controller);
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    for (const QString& path : paths) {
      m_controllers.insert(path, controller);
      if (!watched.contains(path)) m_watcher.addPath(path);
    }
  }
  void unwatch(KXDocumentWC* controller) {
    for (auto it = m_controllers.begin(); it != m_controllers.end();) {
      if (it.value() != controller) {
        ++it;
        continue;
      }
      const QString path = it.key();
      it = m_controllers.erase(it);
      // A watcher path is removed only when no controller lists it any more.
      if (!m_controllers.contains(path)) m_watcher.removePath(path);
    }
  }

 private:
  explicit DocumentFileWatch(QObject* parent) : QObject(parent) {
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString& p) { changed(p); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString& p) { changed(p); });
  }
  void changed(const QString& path) {
    // values() is a copy, and the QPointers skip a controller deleted while an earlier one was
    // handling the change; each handler rewatches, which edits m_controllers.
    QList<QPointer<KXDocumentWC>> controllers;
    for (KXDocumentWC* controller : m_controllers.values(path)) controllers << controller;
    for (const QPointer<KXDocumentWC>& controller : controllers)
      if (controller) controller->documentFileChanged();
  }

  QFileSystemWatcher m_watcher;
  QMultiHash<QString, KXDocumentWC*> m_controllers;
};
}  // namespace ZV_UNITY_ID
}  // namespace

// The window is created with deletion on close turned off; only windowWillClose turns it on.
// setDoc links the document back to this controller and sets the title.
KXDocumentWC::KXDocumentWC(std::unique_ptr<KXDocument> doc) {
  m_appDelegate = KXDocumentAppDelegate::sharedInstance();
  m_window = new KXDocumentWindow(this);
  m_window->setAttribute(Qt::WA_DeleteOnClose, false);
  setDoc(std::move(doc));
}

KXDocumentWC::~KXDocumentWC() {
  // Only a controller that registered paths touches the shared watch.
  if (!m_watchedPaths.isEmpty()) ZV_UNITY_ID::DocumentFileWatch::shared().unwatch(this);
  if (m_window) {
    // The window's link to this controller is cleared before the window is deleted with it.
    m_window->clearController();
    delete m_window.data();
  }
  // The document's back link is cleared before the member is destroyed along with this controller.
  if (m_doc) m_doc->setWindowController(nullptr);
  // m_formatVC is a QPointer, so an accessory that is already gone gives null here.
  delete m_formatVC.data();
}

void KXDocumentWC::showDocumentTitle(const QString& title, const QString& representedPath) {
  if (!m_window) return;
  m_window->setWindowFilePath(representedPath);
  setWindowTitleText(title);
  // Each title change also moves the watch to the represented path.
  watchDocumentFile(representedPath);
}

void KXDocumentWC::watchDocumentFile(const QString& path) {
  // A folder's own watch says nothing when the folder is renamed or moved away: the folder that
  // holds it does, and it also sees the item come back (out of the Trash).
  QStringList wanted;
  // An empty path, or a closed controller, gives an empty list, which clears this controller's
  // watches.
  if (!path.isEmpty() && !m_autoreleased) {
    if (KXFileOps::itemExists(path)) wanted << path;
    const QString folder = QFileInfo(path).absolutePath();
    // For "/home/a/Notes.txt" both the file and "/home/a" are watched; the inequality keeps the
    // root, whose absolute path is itself, from being listed twice.
    if (folder != path && KXFileOps::isFolder(folder)) wanted << folder;
  }
  // An unchanged list skips the work of re-registering.
  if (wanted == m_watchedPaths) return;
  m_watchedPaths = wanted;
  ZV_UNITY_ID::DocumentFileWatch::shared().watch(this, wanted);
}

void KXDocumentWC::documentFileChanged() {
  if (!m_doc || m_autoreleased) return;
  // Most changes are the document's own saves, which leave the file where it was, or other
  // items of its folder; a move is followed, and the watch goes on at the new place.
  m_doc->followFile();
  // Clearing defeats the equality test in watchDocumentFile, so the paths are dropped and added
  // back to the watcher even when the list is the same.
  m_watchedPaths.clear();  // a watch that ended with a move is made again
  watchDocumentFile(m_doc->filePath());
}

void KXDocumentWC::showDocumentEdited(bool edited) {
  if (m_window) m_window->setWindowModified(edited);
}

void KXDocumentWC::redisplayDocument() {
  if (m_window) m_window->update();
}

KXDocumentWC* KXDocumentWC::controllerForWindow(const QWidget* window) {
  // A tab group's frame stands for its current page.
  if (auto* frame = qobject_cast<const KXWindowTabsFrame*>(window)) window = frame->currentPage();
  // A tab group's frame is first replaced by its current page; any window that is not a document
  // window gives null.
  auto* documentWindow = qobject_cast<const KXDocumentWindow*>(window);
  return documentWindow ? documentWindow->controller() : nullptr;
}

KXDocumentWC* KXDocumentWC::controllerForWidget(const QWidget* widget) {
  // Walks up from the widget: the first KXDocumentWindow wins; at the first top-level widget that
  // is not one, the window rule applies (a tab frame stands for its page).
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* documentWindow = qobject_cast<const KXDocumentWindow*>(w)) return documentWindow->controller();
    if (w->isWindow()) return controllerForWindow(w);
  }
  return nullptr;
}

void KXDocumentWC::setDoc(std::unique_ptr<KXDocument> doc) {
  // The old document loses its back link before the move assignment destroys it.
  if (m_doc) m_doc->setWindowController(nullptr);
  m_doc = std::move(doc);
  if (m_doc) {
    m_doc->setWindowController(this);
    m_doc->setWindowTitle();
  }
}

QString KXDocumentWC::filePath() const { return m_doc ? m_doc->filePath() : QString(); }

QString KXDocumentWC::miniwindowTitle() const {
  if (!m_window) return QString();
  QString title = m_window->windowTitle();
  // The bare title, without the marker, is the name used in alerts and in file names.
  title.remove(wcEditedMark());
  return title;
}

void KXDocumentWC::setWindowTitleText(const QString& title) {
  if (m_window) m_window->setWindowTitle(title + wcEditedMark());
}

bool KXDocumentWC::windowShouldClose(QObject* sender) {
  // For a dirty document the save alert opens, and the answer is false for an ordinary close,
  // whose outcome is handled by saveAlertEnded, and true when the delegate is the sender.
  if (m_doc && m_doc->isDirty()) {
    const bool quitting = sender && sender == m_appDelegate;
    showSaveAlert(quitting ? kSaveQuitting : kSaveClosing);
    return quitting;
  }
  // A clean document is told first, then the close may go ahead.
  if (m_doc) m_doc->prepareToClose();
  return true;
}

void KXDocumentWC::windowWillClose() {
  // A second call does nothing; m_autoreleased also stops the file watch and change handling.
  if (m_autoreleased) return;
  m_autoreleased = true;
  if (m_window) {
    m_window->setFocus();  // ends an edit in progress
    m_window->clearController();
    // Turned on only now, so the window deletes itself once this close finishes.
    m_window->setAttribute(Qt::WA_DeleteOnClose, true);
  }
  m_window = nullptr;  // the window deletes itself once closed
  if (m_doc) {
    m_doc->prepareToClose();
    m_doc->setWindowController(nullptr);
    m_doc.reset();
  }
  // This controller is deleted once control returns to the event loop, after the code that called
  // this is done with it.
  deleteLater();
}

void KXDocumentWC::windowDidBecomeMain() {
  // The content is redrawn when the window gains or loses main status.
  if (m_window && m_window->centralWidget()) m_window->centralWidget()->update();
}

void KXDocumentWC::windowDidResignMain() {
  if (m_window && m_window->centralWidget()) m_window->centralWidget()->update();
}

// ---- Save question

void KXDocumentWC::showSaveAlert(int mode) {
  // The alert is modal to the window, so a window that is behind or a background tab comes forward
  // first; through the delegate it also becomes active and front-most in the delegate's order.
  if (m_window && (!m_window->isActiveWindow() || !KXWindowTabManager::isCurrentPage(m_window))) {
    if (m_appDelegate)
      m_appDelegate->orderFront(m_window);
    else {
      m_window->show();
      m_window->raise();
    }
  }
  const QString message = QStringLiteral("Save changes to %1?").arg(nameForSave());
  QPointer<KXDocumentWC> self(this);
  KXAlert::sharedInstance().startAlertMessage(
      message, secondarySaveMessage(), {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")},
      false, m_window, [self, mode](KXAlertController* controller, int button) {
        // Saving may ask questions while the alert's button is still handling its click: the alert
        // goes once that is over.
        const QPointer<KXAlertController> alert(controller);
        if (alert) alert->close();
        if (self) self->saveAlertEnded(button, mode);
        if (alert) alert->deleteLater();
      });
}

void KXDocumentWC::replyToTermination(bool terminate) {
  if (m_appDelegate) m_appDelegate->replyToApplicationShouldTerminate(terminate);
}

void KXDocumentWC::saveAlertEnded(int button, int mode) {
  switch (button) {
    // A document with a path is saved in place unless forceSaveAs; an untitled one goes to the
    // save panel, whose callback reports the outcome itself.
    case 0:
      if (m_doc && !m_doc->filePath().isEmpty() && !forceSaveAs()) {
        if (!m_doc->save()) {
          // A failed save in a quit refuses the whole quit, and the window stays open.
          if (mode == kSaveQuitting) replyToTermination(false);
          Q_EMIT saveQuestionEnded(mode, button);
          return;
        }
        Q_EMIT saveQuestionEnded(mode, button);
        closeAfterQuestion(mode);
      } else {
        showSavePanel(mode, false);
      }
      return;
    case 2:
      // Don't Save closes the window without saving.
      Q_EMIT saveQuestionEnded(mode, button);
      closeAfterQuestion(mode);
      return;
    default:
      // Cancel, or any other index, keeps the window; in a quit it refuses the quit.
      if (mode == kSaveQuitting) replyToTermination(false);
      Q_EMIT saveQuestionEnded(mode, button);
      return;
  }
}

void KXDocumentWC::closeAfterQuestion(int mode) {
  KXDocumentAppDelegate* delegate = m_appDelegate;
  // In a quit the document is reopened at the next start (its path was listed when the quit
  // began), so its window's tab group is recorded as the clean windows' are, while the window
  // is still in it.
  if (mode == kSaveQuitting && m_doc && !m_doc->filePath().isEmpty())
    KXWindowTabManager::sharedInstance().registerWindowTab(m_window, m_doc->filePath());
  // The document is told before the window closes, and closeWindow is given this controller so its
  // close handling runs first.
  if (m_doc) m_doc->prepareToClose();
  KXDocumentAppDelegate::closeWindow(m_window, this);
  // The delegate was read before the window closed, so the quit moves on to the next dirty window
  // without reading this controller's members.
  if (mode == kSaveQuitting && delegate) delegate->closeNextDirtyWindow();
}

// ---- Save panel

void KXDocumentWC::setSaveTypes(const QStringList& types) { wcSaveTypes() = types; }
QStringList KXDocumentWC::saveTypes() { return wcSaveTypes(); }
unsigned KXDocumentWC::lastFormatIndex() { return wcLastFormatIndex; }

// The folder part is kept only when the name has one: "/home/a/Letter.rtf" with "txt" keeps
// "/home/a/", then the name without its extension and ".txt".
static QString wcReplaceExtension(const QString& name, const QString& extension) {
  const QFileInfo info(name);
  const QString folder = name.contains(QLatin1Char('/')) ? info.path() + QLatin1Char('/') : QString();
  return folder + KXString::fileNameMinusExtension(name) + QLatin1Char('.') + extension;
}

void KXDocumentWC::showSavePanel(int mode, bool forceOriginalFolder) {
  const QStringList types = saveTypes();
  const QString startPath = filePath();
  // The panel opens in the document's folder, or in the home folder for an untitled document.
  const QString folder = startPath.isEmpty() ? QDir::homePath() : QFileInfo(startPath).path();

  KXFilePanelRequest request;
  request.save = true;
  request.message = QStringLiteral("Select a location and a name for the document");
  request.directory = folder;
  request.allowedTypes = types;
  auto* panel = new KXFilePanel(request, m_window);
  panel->setPackageExtensions(types);

  KXDocumentSaveFormatVC* accessory = saveFormatVC();
  if (accessory) {
    accessory->setOriginalPath(folder);
    accessory->setSavePanel(panel);
    // The index is set before setSaveTypes, which rebuilds the pop-up and reapplies it; the panel
    // is attached first so the name can be enforced in it.
    accessory->setFormatIndex(wcLastFormatIndex);
    accessory->setSaveTypes(types);
    panel->setAccessoryView(accessory);
    if (forceOriginalFolder) accessory->goToOriginalPath();
  }
  // Stored even when null; the panel's callback clears it once the panel ends.
  m_formatVC = accessory;

  // The last used type if its index is still in range, else the first type, else null: with types
  // {txt, rtf} and a stored index of 5, lastType is "txt".
  const unsigned lastIndex = wcLastFormatIndex;
  const QString lastType = lastIndex < static_cast<unsigned>(types.size()) ? types.at(lastIndex)
                           : types.isEmpty()                               ? QString()
                                                                           : types.first();
  QString startName;
  // An untitled window with an accessory and types gets its title plus the preferred or the last
  // type (title "Untitled", last type rtf gives "Untitled.rtf"); otherwise defaultFileName.
  if (startPath.isEmpty()) {
    if (!accessory || types.isEmpty()) {
      startName = defaultFileName();
    } else {
      const QString preferred = preferredExtension();
      startName = KXString::fileNameMinusExtension(miniwindowTitle()) + QLatin1Char('.') +
                  (preferred.isNull() ? lastType : preferred);
    }
  } else {
    startName = startPath;
  }

  QString extension = KXString::pathExtension(startName);
  if (!types.isEmpty()) {
    // A save that is not a copy keeps the name's extension when that format can be saved, adding
    // it to the accessory's list; otherwise the last type replaces it, so "/a/Notes.md" with {txt,
    // rtf} and last index 1 becomes "/a/Notes.rtf".
    if (mode != kSaveCopy && canSaveToFormat(extension)) {
      if (accessory) accessory->ensureExtensionAllowed(extension, panel);
    } else if (!lastType.isEmpty()) {
      extension = lastType;
      startName = wcReplaceExtension(startName, extension);
    }
  }
  // Selects the extension's format in the pop-up when it is one of the save types.
  if (accessory) accessory->setExtension(extension);
  // A target that another window has open is refused while the panel is up, as the replace
  // question would come next: replacing it would leave two windows on one document, each saving
  // over what the other wrote.
  QPointer<KXDocumentWC> asker(this);
  // The accessory's validator is captured before being replaced, so both checks run: the
  // open-elsewhere check first, then the accessory's.
  panel->setPathValidator([asker, accessoryCheck = panel->pathValidator()](const QString& path) {
    if (asker && asker->m_appDelegate && asker->m_appDelegate->controllerUsingFile(path, asker)) {
      KXAlert::sharedInstance().giveAlertMessage(
          QStringLiteral("Save failed."),
          QStringLiteral("I can't save the document to \"%1\". %2")
              .arg(QFileInfo(path).fileName(), QStringLiteral("It is open in a window.")));
      return false;
    }
    return !accessoryCheck || accessoryCheck(path);
  });
  // The panel's question says what becomes of what is there: a save moves another document to the
  // Trash, where it can be got back, rather than overwriting it.
  panel->setReplaceExplanation([asker](const QString& path) {
    return asker && asker->m_doc ? asker->m_doc->whatReplacingDoes(path) : QString();
  });
  const QString shownName = QFileInfo(startName).fileName();
  panel->selectFile(shownName);
  // An html target turns any mode into kSaveCopy before the panel opens, and saveTo then gets the
  // copy flag.
  if (extension.compare(QStringLiteral("html"), Qt::CaseInsensitive) == 0) mode = kSaveCopy;

  QPointer<KXDocumentWC> self(this);
  const bool wasUntitled = startPath.isEmpty();
  // The callback gets the chosen paths, empty when the panel was cancelled.
  panel->beginSheet(m_window, [self, mode, wasUntitled](const QStringList& paths) {
    if (!self) return;
    // makeRoomToSave may ask its own questions, during which the window can close.
    const bool go = !paths.isEmpty() && self->m_doc && self->makeRoomToSave(paths.first());
    if (!self) return;  // the window went while the question was up
    KXDocumentWC* wc = self.data();
    KXDocumentSaveFormatVC* accessory = wc->m_formatVC;
    // A cancelled panel or a refused target reports button 1, as a Cancel in the alert would, and
    // refuses a quit in progress.
    if (!go || !wc->m_doc) {
      wc->m_formatVC = nullptr;
      if (mode == kSaveQuitting) wc->replyToTermination(false);
      Q_EMIT wc->saveQuestionEnded(mode, 1);
      return;
    }
    // The format is remembered only for a save that goes ahead.
    wcLastFormatIndex = accessory ? accessory->formatIndex() : 0;
    if (accessory) accessory->saveOtherOptions(wc->m_doc.get());
    wc->m_doc->prepareToSave(wc);
    const bool ok = wc->m_doc->saveTo(paths.first(), false, mode == kSaveCopy);
    wc->m_formatVC = nullptr;
    if (!ok) {
      if (mode == kSaveQuitting) wc->replyToTermination(false);
      Q_EMIT wc->saveQuestionEnded(mode, 0);
      return;
    }
    Q_EMIT wc->saveQuestionEnded(mode, 0);
    KXDocumentAppDelegate* delegate = wc->m_appDelegate;
    // An untitled document saved during a quit was not in the reopen list made when the quit
    // began, so its new path goes to the front and its tab is recorded.
    if (mode == kSaveQuitting) {
      if (wasUntitled && delegate) {
        delegate->openFilePaths().prepend(wc->m_doc->filePath());
        KXWindowTabManager::sharedInstance().registerWindowTab(wc->m_window, wc->m_doc->filePath());
      }
      KXDocumentAppDelegate::closeWindow(wc->m_window, wc);
      if (delegate) delegate->closeNextDirtyWindow();
    } else if (mode == kSaveClosing) {
      KXDocumentAppDelegate::closeWindow(wc->m_window, wc);
    }
  });
}

void KXDocumentWC::showRevertAlert() {
  QPointer<KXDocumentWC> self(this);
  KXAlert::sharedInstance().startAlertMessage(
      QStringLiteral("Revert changes to \"%1\"?").arg(miniwindowTitle()),
      QStringLiteral(
          "The document will be reset to the most recently saved version. Your current changes will be lost."),
      {QStringLiteral("Revert"), QStringLiteral("Cancel")}, false, m_window,
      [self](KXAlertController* controller, int button) {
        const QPointer<KXAlertController> alert(controller);
        if (alert) alert->close();
        // Only Revert (button 0) resets the document; Cancel just closes the alert.
        if (self && button == 0 && self->m_doc) self->m_doc->revert();
        if (alert) alert->deleteLater();
      });
}

// ---- Printing

KXPrintReply KXDocumentWC::printWithInfo(QPrinter* printInfo, bool showPanel) {
  // The base printView is null, so without an override every print reports Failure without
  // printing.
  m_printingView = printView();
  if (!m_printingView || !printInfo) {
    m_printingView = nullptr;
    printOperationWasRun();
    return KXPrintReply::Failure;
  }
  const QString title = KXString::fileNameMinusExtension(miniwindowTitle());
  // The print job's name is the application name and the title without its extension, joined by a
  // dash.
  printInfo->setDocName(QStringLiteral("%1 — %2").arg(QCoreApplication::applicationName(), title));
  // Renders the print view onto the printer through one painter; a painter that can't begin on the
  // printer gives false.
  auto printNow = [this, printInfo]() {
    QPainter painter;
    bool ok = painter.begin(printInfo);
    if (ok && m_printingView) m_printingView->render(&painter);
    if (ok) ok = painter.end();
    return ok;
  };
  // Without a panel the print runs at once and the reply is final.
  if (!showPanel) {
    const bool ok = printNow();
    m_printingView = nullptr;
    printOperationWasRun();
    return ok ? KXPrintReply::Success : KXPrintReply::Failure;
  }
  // With a panel, a window-modal dialog opens and ReplyLater is returned; the outcome reaches the
  // delegate through replyToOpenOrPrint.
  auto* dialog = new QPrintDialog(printInfo, m_window);
  dialog->setOptions(ZV_UNITY_ID::printDialogOptions(printOptions()));
  if (QWidget* options = printOptionsVC()) dialog->setOptionTabs({options});
  dialog->setWindowModality(Qt::WindowModal);
  QPointer<KXDocumentWC> self(this);
  QObject::connect(dialog, &QDialog::finished, dialog, [self, dialog, printNow](int result) {
    // What follows may ask questions while the dialog's own code is on the stack: the dialog goes
    // only once it is done.
    const QPointer<QPrintDialog> alive(dialog);
    if (self) {
      // Only an accepted dialog prints; a rejected one reports Failure.
      const bool ok = result == QDialog::Accepted && printNow();
      self->m_printingView = nullptr;
      self->printOperationWasRun();
      if (self->m_appDelegate)
        self->m_appDelegate->replyToOpenOrPrint(ok ? KXPrintReply::Success : KXPrintReply::Failure);
    }
    if (alive) alive->deleteLater();
  });
  dialog->open();
  return KXPrintReply::ReplyLater;
}

// ---- Hooks

QString KXDocumentWC::nameForSave() { return miniwindowTitle(); }
QString KXDocumentWC::secondarySaveMessage() {
  return QStringLiteral("Your changes will be lost if you don't save them.");
}
// The default name is the save name followed by ".txt".
QString KXDocumentWC::defaultFileName() { return nameForSave() + QStringLiteral(".txt"); }
QString KXDocumentWC::preferredExtension() { return QString(); }
bool KXDocumentWC::forceSaveAs() { return false; }
KXDocumentSaveFormatVC* KXDocumentWC::saveFormatVC() { return nullptr; }
// A format can be saved when its extension is among the shared save types, in any letter case.
bool KXDocumentWC::canSaveToFormat(const QString& extension) {
  return saveTypes().contains(extension, Qt::CaseInsensitive);
}
bool KXDocumentWC::makeRoomToSave(const QString&) { return true; }
QWidget* KXDocumentWC::printView() { return nullptr; }
QWidget* KXDocumentWC::printOptionsVC() { return nullptr; }
// Every option is asked for, though printDialogOptions maps only Copies, PageRange and PaperSize
// to the dialog.
KXPrintPanelOptions KXDocumentWC::printOptions() {
  return KXPrintPanelOption::Copies | KXPrintPanelOption::PageRange | KXPrintPanelOption::PaperSize |
         KXPrintPanelOption::Orientation | KXPrintPanelOption::Scaling | KXPrintPanelOption::Preview;
}

// Called after each print attempt, whether it printed, failed or had no view; the base does
// nothing.
void KXDocumentWC::printOperationWasRun() {}
