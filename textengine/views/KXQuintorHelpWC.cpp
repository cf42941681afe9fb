/*
 * The controller of one help window. It builds a main window with the topic outline on the left
 * and a zoomable help text view inside a scroll view on the right, and the tools put their toolbar
 * above them. The class-level entry points reuse an open window or create one through
 * HelpWindowController, which loads the document read-only, prepares the view and registers the
 * controller. A window with an empty file path shows the application's own help; only that window
 * stores its topic, position and open topics, on close or quit. The event filter watches the
 * window for close and activation, and the other controls for Ctrl+Tab; after closing, the
 * controller deletes itself later.
 */
#include "KXQuintorHelpWC.h"
#include "KXNotifications.h"
#include "KXQuintorHelpTools.h"

#include "Defaults.h"
#include "KXAlert.h"
#include "KXArray.h"
#include "KXContainerView.h"
#include "KXKernel.h"
#include "KXLogger.h"
#include "KXQuintorHelpView.h"
#include "KXQuintorHelpViewHooks.h"
#include "KXQuintorHelpWCTopics.h"
#include "KXToolbarView.h"
#include "NotificationCenter.h"
#include "QNBookmarks.h"
#include "QNDocument.h"
#include "QNDraftScrollView.h"
#include "QNEngine.h"
#include "QNNotifications.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QNReader.h"
#include "QNStyles.h"
#include "QuintorDoc.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <QVariantMap>
#include <QWindow>

#include <algorithm>

namespace {

// The open help windows' controllers, oldest first.
std::vector<QPointer<KXQuintorHelpWC>>& helpControllers() {
  // Entries turn null when their controllers are deleted; HelpWindowController prunes the nulls
  // before each new entry is added.
  static std::vector<QPointer<KXQuintorHelpWC>> controllers;
  return controllers;
}

// A null string means no override. An empty but non-null override makes helpPath answer empty, so
// opening the help reports the file as missing.
QString& helpPathOverride() {
  static QString path;
  return path;
}

// One map shared by every help window, created lazily by prepareToShow or openTopics;
// resetOpenTopicsForTesting deletes it so the next window reads the stored value again.
QVariantMap*& helpOpenTopicsStore() {
  static QVariantMap* topics = nullptr;
  return topics;
}

const QString kHelpTopicKey = QStringLiteral("kx.helpTopic");
const QString kHelpPositionKey = QStringLiteral("kx.helpPosition");
const QString kHelpOpenTopicsKey = QStringLiteral("kx.helpOpenTopics");
const QString kHelpZoomKey = QStringLiteral("kx.helpZoom");

namespace ZV_UNITY_ID {

// Whether a key press is Ctrl+Tab or Ctrl+Shift+Tab: the keys that lead from control to control in
// every control of the window, the text's own Tab and Shift+Tab aside.
bool isControlTab(const QKeyEvent* key) {
  // Among Ctrl, Alt and Meta, only Ctrl may be held, and Shift is not tested. So Ctrl+Shift+Tab
  // (Backtab) matches, but Ctrl+Alt+Tab does not.
  if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return false;
  return (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == Qt::ControlModifier;
}

// Gives the keys to the next (or the previous) control of from's window along its focus chain, as
// Tab (or Shift+Tab) does.
void focusNeighbour(QWidget* from, bool next) {
  QWidget* w = from;
  // The guard stops the walk after 10000 steps on a chain that never comes back; a null link or a
  // return to from ends the walk without moving focus.
  for (int guard = 0; guard < 10000; ++guard) {
    w = next ? w->nextInFocusChain() : w->previousInFocusChain();
    if (!w || w == from) return;
    // Controls of other windows, hidden or disabled ones, ones without tab focus, and ones with a
    // focus proxy are passed over.
    if (w->window() == from->window() && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
        !w->focusProxy()) {
      w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return;
    }
  }
}

// Tells the user that the help can't be opened and why, over the window the request came from.
void alertHelpCantOpen(const QString& why) {
  // An active modal dialog comes first, then the active window; both may be missing, and then the
  // alert has no window over it.
  QWidget* over = QApplication::activeModalWidget();
  if (!over) over = QApplication::activeWindow();
  QString detail = why;
  // Only the first letter is raised, so a lowercase reason from the reader begins a sentence; an
  // empty reason stays empty.
  if (!detail.isEmpty()) detail[0] = detail.at(0).toUpper();
  KXAlert::sharedInstance().giveAlertMessageFor(over, QStringLiteral("I can't open the help."), detail);
}

void helpFileMissing() {
  LogString("Can't load help file");
  alertHelpCantOpen(QStringLiteral("The help file is missing."));
}

}  // namespace ZV_UNITY_ID

}  // namespace

// ---- Class level

void KXQuintorHelpWC::initializeClass() {
  // Runs once per process, so every entry point can call it. It sets engine globals, among them
  // the default font hook, so the built-in styles of every document ask HelpSetDefaultFont.
  static bool initialized = false;
  if (initialized) return;
  initialized = true;
  g_quintorConfig.darkModeColors = 1;
  g_quintorConfig.topInset = 6.0f;
  g_setDefaultFontHook = &HelpSetDefaultFont;
}

QString KXQuintorHelpWC::helpPath() {
  // isNull rather than isEmpty, so an override set to an empty string still takes effect.
  if (!helpPathOverride().isNull()) return helpPathOverride();
  return QuintorResourcePath(QStringLiteral("Help.ZVwrite"));
}

void KXQuintorHelpWC::setHelpPathForTesting(const QString& path) { helpPathOverride() = path; }

void KXQuintorHelpWC::resetOpenTopicsForTesting() {
  delete helpOpenTopicsStore();
  helpOpenTopicsStore() = nullptr;
}

KXQuintorHelpWC* KXQuintorHelpWC::applicationHelpController() {
  // Oldest first: the first window that is not closing and shows no other file. m_closed excludes
  // a window that is closed but not yet deleted.
  for (const QPointer<KXQuintorHelpWC>& wc : helpControllers())
    if (wc && !wc->m_closed && wc->m_filePath.isEmpty()) return wc;
  return nullptr;
}

void KXQuintorHelpWC::displayHelp(quint64 topic, quint64 bookmark) {
  initializeClass();
  KXQuintorHelpWC* wc = applicationHelpController();
  if (wc) {
    // An open window stays where it is when no topic is asked for.
    if (topic != kNotFound) wc->jumpToTopic(topic, bookmark, true);
  } else {
    const QString path = helpPath();
    if (path.isEmpty()) {
      ZV_UNITY_ID::helpFileMissing();
      return;
    }
    wc = HelpWindowController(path, false);
    if (!wc) return;
    // In a new window, a bookmark counts only together with a topic.
    wc->jumpToTopic(topic, topic == kNotFound ? kNotFound : bookmark, true);
  }
  wc->showWindow();
}

void KXQuintorHelpWC::displayHelpTopic(const QString& topic) {
  bool number = false;
  // "12" gives topic 12; empty or non-numeric text passes kNotFound on.
  const quint64 value = topic.trimmed().toULongLong(&number);
  displayHelp(number ? value : kNotFound);
}

KXQuintorHelpWC* KXQuintorHelpWC::displayFileAsHelp(const QString& path) {
  initializeClass();
  // An empty path matches the application's own help window, because its m_filePath is empty.
  for (const QPointer<KXQuintorHelpWC>& wc : helpControllers()) {
    if (!wc || wc->m_closed || wc->m_filePath != path) continue;
    wc->showWindow();
    return wc;
  }
  const bool ownHelp = path.isEmpty();
  const QString readPath = ownHelp ? helpPath() : path;
  if (readPath.isEmpty()) {
    ZV_UNITY_ID::helpFileMissing();
    return nullptr;
  }
  // asFile only for another file, so only that window records its path and never stores state.
  KXQuintorHelpWC* wc = HelpWindowController(readPath, !ownHelp);
  if (!wc) return nullptr;
  wc->jumpToTopic(0, kNotFound, true);
  wc->showWindow();
  return wc;
}

KXQuintorHelpWC* HelpWindowController(const QString& path, bool asFile) {
  KXQuintorHelpWC::initializeClass();
  // The constructor already builds the whole window; a controller without a document, or one whose
  // file fails to load, is deleted.
  auto* wc = new KXQuintorHelpWC;
  QString whyNot;
  if (!wc->quintorDoc() || !wc->loadDocument(path, asFile, &whyNot)) {
    // The half-made window goes without storing anything, before the alert is shown.
    wc->m_closed = true;
    delete wc;
    ZV_UNITY_ID::alertHelpCantOpen(whyNot);
    return nullptr;
  }
  wc->prepareToShow();
  // Nulls left by deleted controllers are removed so the list only grows with live windows.
  helpControllers().erase(std::remove(helpControllers().begin(), helpControllers().end(), nullptr),
                          helpControllers().end());
  helpControllers().push_back(wc);
  return wc;
}

// ---- Life

KXQuintorHelpWC::KXQuintorHelpWC() {
  m_doc = new QNDocument(this);
  m_topics = new KXQuintorHelpWCTopics(this);
  m_navigationStack.reserve(100);
  buildWindow();
  NotificationCenter::defaultCenter().addObserver(
      QNNotification::kDocClosing, m_doc,
      [this](const Notification&) {
        // The document detaches: the outline stops asking, the history forgets its pointers.
        m_topicList->setModel(nullptr);
        // The stack and its position are reset together; -1 means there is no entry.
        m_navigationStack.clear();
        m_currentStackPosition = -1;
      },
      this);
  NotificationCenter::defaultCenter().addObserver(
      KXNotification::kDarkMode, nullptr, [this](const Notification&) { changeDarkMode(); }, this);
  // Applied once to the freshly built outline, then again on each dark mode notification.
  changeDarkMode();
  // Quitting with the window open keeps its place as closing it would.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] {
      // m_closed keeps a window that already stored its state on close from storing it again.
      if (!m_closed) storeState();
    });
}

KXQuintorHelpWC::~KXQuintorHelpWC() {
  NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  // The window and its views go first, so that no pane keeps a view that is gone. It is let go
  // of before it is deleted: while ~QWidget deletes its children the window still receives
  // events (a ChildRemoved for each), but by then it is only a QWidget, and reading m_window, as
  // the event filter does, would cast it to a QMainWindow.
  if (QMainWindow* window = m_window.data()) {
    window->removeEventFilter(this);
    m_window.clear();
    delete window;
  }
  delete m_doc;
  m_doc = nullptr;
}

QVariantMap* KXQuintorHelpWC::openTopics() {
  // Creates an empty map when no window has loaded the stored one yet.
  if (!helpOpenTopicsStore()) helpOpenTopicsStore() = new QVariantMap;
  return helpOpenTopicsStore();
}

KXQuintorHelpView* KXQuintorHelpWC::textView() const { return m_textView; }

QNDraftScrollView* KXQuintorHelpWC::scrollView() const { return m_scrollView; }

QuintorDoc* KXQuintorHelpWC::quintorDoc() const { return m_doc ? m_doc->quintorDoc() : nullptr; }

void KXQuintorHelpWC::setFont(const QFont& font) {
  m_font = font;
  m_hasFont = true;
}

uint32_t KXQuintorHelpWC::chapterCount() const { return ChapterCount(quintorDoc()); }

uint32_t KXQuintorHelpWC::chapterLimit(quint64 topic) const {
  // The cp where the topic ends: the start of the next chapter, held at chapterCount. With 3
  // chapters, topic 2 and topic 7 both give ChapterCp(3).
  return ChapterCp(quintorDoc(), uint32_t(std::min<quint64>(topic + 1, chapterCount())));
}

void KXQuintorHelpWC::buildWindow() {
  auto* window = new QMainWindow;
  m_window = window;
  window->setObjectName(QStringLiteral("KXQuintorHelp"));
  window->resize(960, 680);
  window->setMinimumSize(480, 320);
  // Through this filter the controller learns of the window's close, activation and deactivation.
  window->installEventFilter(this);

  auto* splitter = new QSplitter(Qt::Horizontal, window);
  // Neither side can be collapsed; the stretch factors give extra width only to the text, and the
  // first sizes add up to the window's 960.
  splitter->setChildrenCollapsible(false);
  m_topicList = new QTreeView(splitter);
  m_topicList->setObjectName(QStringLiteral("topicList"));
  m_topicList->setHeaderHidden(true);
  m_topicList->setUniformRowHeights(true);
  m_topicList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_topicList->setSelectionMode(QAbstractItemView::SingleSelection);
  m_topicList->setModel(m_topics);
  m_topicList->setMinimumWidth(160);
  // Choosing an outline row drives navigation; expanding and collapsing are reported with a flag.
  connect(m_topicList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { outlineSelectionDidChange(); });
  connect(m_topicList, &QTreeView::expanded, this,
          [this](const QModelIndex& index) { outlineItemDidExpand(index, true); });
  connect(m_topicList, &QTreeView::collapsed, this,
          [this](const QModelIndex& index) { outlineItemDidExpand(index, false); });

  auto* container = new KXContainerView(splitter);
  container->setObjectName(QStringLiteral("containerView"));
  container->setBackgroundColor(Qt::white);
  auto* layout = new QVBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_scrollView = new QNDraftScrollView(container);
  m_scrollView->setObjectName(QStringLiteral("scrollView"));
  layout->addWidget(m_scrollView);
  splitter->addWidget(m_topicList);
  splitter->addWidget(container);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({230, 730});
  window->setCentralWidget(splitter);
  // Made after the splitter is the central widget, because the tools' constructor puts the toolbar
  // above that widget.
  m_tools = new KXQuintorHelpTools(this);  // the toolbar above the splitter
  buildMenus();
}

void KXQuintorHelpWC::changeDarkMode() {
  QPalette palette = m_topicList->palette();
  palette.setColor(QPalette::Base, g_outlineViewBackground);
  m_topicList->setPalette(palette);
}

// ---- Loading

bool KXQuintorHelpWC::loadDocument(const QString& path, bool asFile, QString* whyNot) {
  QuintorDoc* qd = quintorDoc();
  QString failure, reason;
  if (!ReadQuintorDocument(path, qd, &failure, &reason)) {
    // The reason begins with the failure text when there is one and says where the reader stopped.
    *whyNot = reason.isEmpty() ? failure : reason;
    LogString("Can't read help file: %@", *whyNot);
    return false;
  }
  // Locked with changes blocked, so the help text cannot be edited.
  m_doc->setLocked(true);
  m_doc->setBlockChanges(true);
  qd->kind = kHelpDoc;
  // The text wraps to the window: no page, no margins.
  qd->docProps.ignoreMargins = 1;
  qd->docProps.leftMargin = qd->docProps.topMargin = qd->docProps.rightMargin = qd->docProps.bottomMargin = 0;
  qd->pageWidth = qd->pageHeight = 864;
  qd->window = m_window;
  IdentifyBookmarks(qd);
  RebuildStyleList(qd);
  // Only a file shown as help keeps its path; an empty m_filePath marks the application's own
  // help.
  if (asFile) m_filePath = path;
  return true;
}

void KXQuintorHelpWC::prepareToShow() {
  QuintorDoc* qd = quintorDoc();
  QStringList names;
  // One outline entry per chapter, named by the chapter.
  for (uint32_t i = 0; i < ChapterCount(qd); ++i) names << ChapterName(qd, i);
  m_topics->build(names);

  bool haveOpenStatus = true;
  // Only the first window in the process reads the stored open topics. When nothing usable is
  // stored, expandTopic gets false; later windows reuse the shared map and get true.
  if (!helpOpenTopicsStore()) {
    const QVariant stored = Defaults::standard().value(kHelpOpenTopicsKey);
    helpOpenTopicsStore() = new QVariantMap(stored.toMap());
    haveOpenStatus = stored.isValid() && stored.canConvert<QVariantMap>();
  }

  // The view is a child of the scroll view and starts at its size; all panes are closed and one is
  // set up on the current topic.
  auto* view = new KXQuintorHelpView(m_scrollView);
  view->setGeometry(m_scrollView->rect());
  m_textView = view;
  view->setWindowController(this);
  view->setDocument(m_doc);
  view->setViewService(this);
  m_doc->closeAllPanes();
  SetupPane(qd, view, 1, uint32_t(m_currentTopic));
  if (Pane* pane = m_doc->paneForView(view)) pane->leftMargin = 8.0f;
  m_scrollView->setDocument(m_doc);
  m_scrollView->setDocumentView(view);
  m_scrollView->setup(false);
  // The stored zoom percent, or 1.0 when it is missing or out of range.
  view->setZoomValue(zoomForStoredPercent(Defaults::standard().value(kHelpZoomKey)));

  // The focus chain is arranged after the text view and the toolbar exist, since it links them.
  view->setFocus();
  arrangeFocusChain();
  for (KXQuintorHelpTopic* topic : m_topics->topLevel()) expandTopic(topic, haveOpenStatus);
  ensureCurrentTopic();

  if (m_filePath.isEmpty()) {
    m_tools->changeFont(nullptr);  // the help font the user chose, if any
  } else {
    // Another document shown as help takes the look of new documents from the preferences.
    if (g_prefDoc && g_prefDoc->props) {
      // The preference document's normal chapter props are matched by index into this document;
      // table props are tried only when the chapter props matched.
      Props chapter = *static_cast<Props*>(g_prefDoc->props->entryAtIndex(g_prefDoc->normalChapterProps));
      const uint32_t chapterIndex = IndexForProperties(qd, &chapter);
      if (chapterIndex != kQNNone) {
        qd->normalChapterProps = chapterIndex;
        Props table = *static_cast<Props*>(g_prefDoc->props->entryAtIndex(g_prefDoc->normalTableProps));
        const uint32_t tableIndex = IndexForProperties(qd, &table);
        if (tableIndex != kQNNone) qd->normalTableProps = tableIndex;
      }
      const uint32_t styles = StyleCount(g_prefDoc);
      // Maps each preference style index to this document's index, every entry starting as
      // kQNNone. Deleted styles are skipped, a failed import stops the loop, and a map that could
      // not be made imports nothing.
      std::unique_ptr<KXArray> map = KXArray::create(sizeof(uint32_t), styles);
      const uint32_t none = kQNNone;
      for (uint32_t i = 0; map && i < styles; ++i) map->addEntry(&none);
      for (uint32_t i = 0; map && i < styles; ++i) {
        StyleEntry entry;
        if (!GetStyleEntry(g_prefDoc, i, &entry) || entry.kind == kStyleDeletedKind) continue;
        if (ImportStyle(qd, g_prefDoc, i, map.get()) == kQNNone) break;
      }
    }
  }
  // Rebuilt again after the help font or the imported styles changed the document.
  RebuildStyleList(qd);
  // Find results are posted with the window as object, so only this window's results arrive.
  NotificationCenter::defaultCenter().addObserver(
      QNNotification::kHelpFound, m_window.data(),
      [this](const Notification& notification) { showFindResult(notification); }, this);
  if (qd->paneCount > 0) qd->panes[0].selectionDrawingEnabled = 1;
}

void KXQuintorHelpWC::arrangeFocusChain() {
  // The keys go round the controls in reading order: the topics, the text, then the toolbar's
  // search field and zoom box, and back to the topics.
  QList<QWidget*> ring{m_topicList, m_textView.data()};
  if (KXToolbarView* bar = m_tools->toolbar())
    for (const QString& action : {QStringLiteral("quickSearch:"), QStringLiteral("changeZoom:")})
      if (QWidget* control = bar->viewForAction(action)) ring << control;
  ring.removeAll(nullptr);
  for (qsizetype i = 1; i < ring.size(); ++i) QWidget::setTabOrder(ring[i - 1], ring[i]);
  // The text leads on with Ctrl+Tab and back with Ctrl+Shift+Tab itself; the others learn it here.
  for (QWidget* control : ring)
    if (control != m_textView) control->installEventFilter(this);
}

double KXQuintorHelpWC::zoomForStoredPercent(const QVariant& stored) {
  // A stored setting is outside data: only a number within the zoom levels' reach counts.
  bool number = false;
  const double percent = stored.toDouble(&number);
  // 150 gives 1.5; 40, 500 or text give 1.0. NaN fails the range test because every comparison
  // with it is false.
  if (!number || !(percent >= 50 && percent <= 400)) return 1.0;
  return percent / 100.0;
}

void KXQuintorHelpWC::showWindow() {
  if (!m_window) return;
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != m_window) {
    // Above a modal dialog the help must take input too: it becomes modal itself, in front.
    if (m_window->windowModality() != Qt::ApplicationModal) {
      // Qt only applies a modality change to a hidden window, so it is hidden first and shown
      // again.
      m_window->hide();
      m_window->setWindowModality(Qt::ApplicationModal);
    }
    m_window->show();
    // The modal dialog becomes its transient parent, which keeps the help in front of it.
    if (m_window->windowHandle() && modal->windowHandle())
      m_window->windowHandle()->setTransientParent(modal->windowHandle());
  }
  m_window->show();
  m_window->raise();
  m_window->activateWindow();
}

// ---- Window events

bool KXQuintorHelpWC::eventFilter(QObject* watched, QEvent* event) {
  // On any watched control but the window, Ctrl+Tab moves focus forward and Ctrl+Shift+Tab moves
  // it back, and the key is consumed.
  if (event->type() == QEvent::KeyPress && watched != m_window && watched->isWidgetType() &&
      ZV_UNITY_ID::isControlTab(static_cast<QKeyEvent*>(event))) {
    const auto* key = static_cast<QKeyEvent*>(event);
    ZV_UNITY_ID::focusNeighbour(static_cast<QWidget*>(watched),
                                key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
    return true;
  }
  if (watched == m_window) {
    switch (event->type()) {
      case QEvent::Close:
        windowWillClose();
        break;
      case QEvent::WindowActivate:
        windowDidBecomeKey(true);
        break;
      case QEvent::WindowDeactivate:
        windowDidBecomeKey(false);
        break;
      default:
        break;
    }
  }
  // Window events are only observed, so a close is never refused here.
  return QObject::eventFilter(watched, event);
}

void KXQuintorHelpWC::windowDidBecomeKey(bool key) {
  // The document's active state follows the window's activation, except after closing.
  if (!m_closed && m_doc) m_doc->setActive(key);
}

void KXQuintorHelpWC::storeState() {
  QuintorDoc* qd = quintorDoc();
  // Only the application's own help stores state. The position is relative to the topic's start:
  // first cp 1200 in a topic starting at 1000 stores 200.
  if (!m_filePath.isEmpty() || !qd || qd->paneCount == 0) return;
  Defaults& defaults = Defaults::standard();
  defaults.setValue(kHelpTopicKey, qint64(m_currentTopic));
  defaults.setValue(kHelpPositionKey, qint64(qd->panes[0].firstCp) - qint64(ChapterCp(qd, uint32_t(m_currentTopic))));
  defaults.setValue(kHelpOpenTopicsKey, *openTopics());
}

void KXQuintorHelpWC::windowWillClose() {
  // A second Close event, or one without a window, does nothing.
  if (m_closed || !m_window) return;
  m_closed = true;
  storeState();
  // Observers go first, so nothing posted while the document closes reaches this controller.
  // Deletion waits until control returns to the event loop.
  NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  if (m_doc) m_doc->documentWillClose();
  deleteLater();
}

// ---- The text view's host

void KXQuintorHelpWC::plain(QObject*) {}

void KXQuintorHelpWC::selectAll(QObject*) {
  QuintorDoc* qd = quintorDoc();
  if (!qd || qd->paneCount == 0) return;
  DocRange range;
  // Selects the current pane's range, the topic shown, as a first cp and length, and returns the
  // keys to the text.
  GetPaneRange(qd, CurrentPane(qd), &range);
  m_doc->setSelection(QNRange{range.cpFirst, range.cpLim - range.cpFirst});
  if (m_textView) m_textView->setFocus();
}

// The standard keys only for advanced users.
bool KXQuintorHelpWC::useStandardKeys() { return g_advancedUser; }

// The help window has no status line; messages are dropped.
void KXQuintorHelpWC::setStatusMessage(const QString*, bool, bool) {}

void KXQuintorHelpWC::resetScrollKnobs() {
  if (m_scrollView) m_scrollView->resetKnobs();
}

// False when there is no text view.
bool KXQuintorHelpWC::textViewSelectionInProgress() const { return m_textView && m_textView->selectionInProgress(); }
