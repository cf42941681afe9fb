/*
 * Groups document windows into tabbed frames and carries those groups from one launch to the next.
 * A window's tabbing identifier and mode live as Qt dynamic properties; addTabbedWindow moves
 * pages into, between and within KXWindowTabsFrame objects, and prepareToOrderFront sends a new
 * window in preferred mode to the front window with the same identifier. At quit,
 * prepareToSaveState must come first: it clears the records and lets registerWindowTab build one
 * record per group, which saveStateToPrefs then writes. At launch, loadWindowTabDicts checks the
 * stored records, tabDictForFile and assignWindow put each reopened window in its group, and
 * restoreFrontmostTabbedWindows brings each group's active page forward and discards the records.
 */
#include "KXWindowTabManager.h"

#include "Defaults.h"
#include "KXDocumentAppDelegate.h"
#include "KXDocumentWC.h"
#include "KXPaths.h"
#include "KXWindowTabs.h"
#include "KXWindowTabsFrame.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// Dynamic property names. The join-checked flag makes prepareToOrderFront consider a window for
// joining a group only once, and the group property is what registerWindowTab reads for a window
// no frame holds.
const char* const kTabManagerIdentifierProperty = "tabbingIdentifier";
const char* const kTabManagerModeProperty = "tabbingMode";
const char* const kTabManagerJoinCheckedProperty = "kxTabJoinChecked";
const char* const kTabManagerGroupProperty = "kxTabGroup";

// A function-local static, so the replaceable source exists on first use; while it is empty,
// optionHeld asks Qt for the real keyboard state.
std::function<Qt::KeyboardModifiers()>& TabManagerModifierSource() {
  static std::function<Qt::KeyboardModifiers()> source;
  return source;
}

// Keys of one stored group record: tab identifier, group number, document paths in tab order, the
// page rectangle as text, and the path of the page that was in front.
const QString kTabKey = QStringLiteral("tab");
const QString kGroupKey = QStringLiteral("group");
const QString kPathsKey = QStringLiteral("paths");
const QString kFrameKey = QStringLiteral("frame");
const QString kActiveKey = QStringLiteral("active");

// A moved tab's new window sits a little below and right of its old frame.
constexpr int kTabManagerCascade = 24;

// Where a group's list names the document, however either spelling reaches it; -1 when it does not.
qsizetype tabManagerIndexOfPath(const QStringList& paths, const QString& path) {
  // Goes through the list in order, so the first entry naming the same item wins.
  for (qsizetype i = 0; i < paths.size(); ++i)
    if (IsSameItem(paths.at(i), path)) return i;
  return -1;
}

}  // namespace

// By default only windows whose controller is a KXDocumentWC or a subclass count as document
// windows; a null class would accept any controller.
KXWindowTabManager::KXWindowTabManager() : m_controllerClass(&KXDocumentWC::staticMetaObject) {}

// Built on first use and shared by every caller.
KXWindowTabManager& KXWindowTabManager::sharedInstance() {
  static KXWindowTabManager manager;
  return manager;
}

QString KXWindowTabManager::defaultsKey() { return QStringLiteral("zv.kx.windowTabs"); }

void KXWindowTabManager::setModifierSource(std::function<Qt::KeyboardModifiers()> source) {
  TabManagerModifierSource() = std::move(source);
}

// ---- Window properties

QString KXWindowTabManager::tabbingIdentifier(const QWidget* window) {
  // A null window has no identifier and gets an empty string.
  if (!window) return QString();
  const QVariant own = window->property(kTabManagerIdentifierProperty);
  // A non-empty string set on the window wins; otherwise the class name is used, so windows of one
  // class share an identifier unless told otherwise.
  if (own.typeId() == QMetaType::QString && !own.toString().isEmpty()) return own.toString();
  return QString::fromLatin1(window->metaObject()->className());
}

void KXWindowTabManager::setTabbingIdentifier(QWidget* window, const QString& identifier) {
  if (window) window->setProperty(kTabManagerIdentifierProperty, identifier);
}

int KXWindowTabManager::tabbingMode(const QWidget* window) {
  // A window with the property never set gives 0 through toInt(); only a null window answers
  // kTabbingAutomatic.
  return window ? window->property(kTabManagerModeProperty).toInt() : kTabbingAutomatic;
}

void KXWindowTabManager::setTabbingMode(QWidget* window, int mode) {
  if (window) window->setProperty(kTabManagerModeProperty, mode);
}

// ---- Frames and pages

KXWindowTabsFrame* KXWindowTabManager::frameOf(const QWidget* window) { return KXWindowTabsFrame::frameOf(window); }

// A window that is a page answers its frame, the widget that is actually top-level.
QWidget* KXWindowTabManager::topLevelFor(QWidget* window) {
  KXWindowTabsFrame* frame = frameOf(window);
  return frame ? frame : window;
}

bool KXWindowTabManager::isCurrentPage(const QWidget* window) {
  const KXWindowTabsFrame* frame = frameOf(window);
  // A window outside any frame counts as its own current page.
  return !frame || frame->currentPage() == window;
}

QList<QWidget*> KXWindowTabManager::tabbedWindows(const QWidget* window) {
  const KXWindowTabsFrame* frame = frameOf(window);
  return frame ? frame->pages() : QList<QWidget*>();
}

// The current page comes first so the front document leads; the other pages follow in tab order,
// none repeated. Anything that is not a frame stands alone.
QList<QWidget*> KXWindowTabManager::documentWindowsIn(QWidget* topLevel) {
  auto* frame = qobject_cast<KXWindowTabsFrame*>(topLevel);
  if (!frame) return {topLevel};
  QList<QWidget*> result;
  if (QWidget* current = frame->currentPage()) result.append(current);
  for (QWidget* page : frame->pages())
    if (!result.contains(page)) result.append(page);
  return result;
}

bool KXWindowTabManager::isDocumentWindow(const QWidget* window) const {
  // A controller that is closing no longer counts, so a window on its way out is never tabbed onto
  // or chosen as main.
  const KXDocumentWC* controller = KXDocumentWC::controllerForWindow(window);
  return controller && !controller->isClosing() &&
         (!m_controllerClass || controller->metaObject()->inherits(m_controllerClass));
}

// Front to back: the delegate's order when there is one.
QList<QWidget*> KXWindowTabManager::topLevelDocumentWindows() const {
  // Without a delegate, the visible top-level widgets are taken in the order Qt lists them.
  QList<QWidget*> candidates;
  if (KXDocumentAppDelegate* delegate = KXDocumentAppDelegate::sharedInstance())
    candidates = delegate->orderedWindows();
  else
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible()) candidates.append(window);
  QList<QWidget*> result;
  for (QWidget* window : candidates) {
    auto* frame = qobject_cast<KXWindowTabsFrame*>(window);
    // A frame counts by its current page only; a frame with no pages never counts.
    if (frame ? frame->pageCount() > 0 && isDocumentWindow(frame->currentPage()) : isDocumentWindow(window))
      result.append(window);
  }
  return result;
}

// `except` is compared with both the page and its top-level, so neither the window itself nor its
// own frame can be the answer.
QWidget* KXWindowTabManager::mainWindowWithIdentifier(const QString& identifier, const QWidget* except) const {
  for (QWidget* window : topLevelDocumentWindows()) {
    auto* frame = qobject_cast<KXWindowTabsFrame*>(window);
    QWidget* page = frame ? frame->currentPage() : window;
    if (!page || page == except || window == except) continue;
    if (tabbingIdentifier(page) == identifier) return page;
  }
  return nullptr;
}

// Does nothing for a null window, for a window tabbed to itself, or when a sheet blocks either
// side's frame.
void KXWindowTabManager::addTabbedWindow(QWidget* window, QWidget* relativeTo, bool above) {
  if (!window || !relativeTo || window == relativeTo) return;
  KXWindowTabsFrame* source = frameOf(window);
  KXWindowTabsFrame* target = frameOf(relativeTo);
  if ((source && source->isBlockedBySheet()) || (target && target->isBlockedBySheet())) return;
  // Within one frame only the order changes. Example: pages A, B, C, moving A with above true
  // beside C: without A the order is B, C; C sits at 1, plus 1 gives 2, so A becomes last. "above"
  // places the window after relativeTo.
  if (source && source == target) {
    QList<QWidget*> order = target->pages();
    order.removeAll(window);
    const qsizetype at = order.indexOf(relativeTo) + (above ? 1 : 0);
    target->movePage(window, at);
    return;
  }
  // The window leaves its old frame first, handed the old frame's page origin, so a frame never
  // holds a page that another frame also claims.
  if (source) source->takePage(window, source->pageGeometry().topLeft());
  // A window with no frame yet is wrapped in a new one; that frame is shown only when the window
  // was visible, so a hidden window stays hidden.
  if (!target) {
    const bool shown = relativeTo->isVisible();
    target = new KXWindowTabsFrame;
    target->insertPage(relativeTo, 0);
    if (shown) target->show();
  }
  // The index is read after any insertion above, as relativeTo may have just been placed at 0.
  target->insertPage(window, target->indexOfPage(relativeTo) + (above ? 1 : 0));
}

// Answers the widget to raise: the frame for a page, else the window itself.
QWidget* KXWindowTabManager::prepareToOrderFront(QWidget* window) {
  if (!window) return window;
  // The flag is set before the checks that follow, so a window that does not join anything is
  // still never reconsidered.
  if (window->isWindow() && !qobject_cast<KXWindowTabsFrame*>(window) && isDocumentWindow(window) &&
      !window->property(kTabManagerJoinCheckedProperty).toBool()) {
    window->setProperty(kTabManagerJoinCheckedProperty, true);
    // A window of a stored group is put in its place by assignWindow instead.
    const KXDocumentWC* controller = KXDocumentWC::controllerForWindow(window);
    bool stored = false;
    // A window whose file any stored record names is left for assignWindow to place.
    for (const QVariant& record : m_windowTabDicts)
      stored =
          stored || tabManagerIndexOfPath(record.toMap().value(kPathsKey).toStringList(), controller->filePath()) >= 0;
    // Only a window in preferred mode joins on its own, and then after the main window's page.
    if (!stored && tabbingMode(window) == kTabbingPreferred)
      if (QWidget* main = mainWindowWithIdentifier(tabbingIdentifier(window), window))
        addTabbedWindow(window, main, true);
  }
  // Any window in a frame becomes its current page here, whether or not it just joined.
  if (KXWindowTabsFrame* frame = frameOf(window)) {
    frame->setCurrentPage(window);
    return frame;
  }
  return window;
}

// Needs at least two pages and no sheet over the frame.
bool KXWindowTabManager::canShowAnotherTab(QWidget* window) const {
  const KXWindowTabsFrame* frame = frameOf(window);
  return frame && frame->pageCount() > 1 && !frame->isBlockedBySheet();
}

void KXWindowTabManager::showNextTab(QWidget* window) { showTabBeside(window, 1); }

void KXWindowTabManager::showPreviousTab(QWidget* window) { showTabBeside(window, -1); }

// Wraps around both ways. Example: three pages, current at 0, step -1: ((0 - 1) % 3 + 3) % 3 = 2,
// the last page. A current page not in the list counts as index 0.
void KXWindowTabManager::showTabBeside(QWidget* window, qsizetype step) {
  if (!canShowAnotherTab(window)) return;
  const KXWindowTabsFrame* frame = frameOf(window);
  const QList<QWidget*> pages = frame->pages();
  const qsizetype count = pages.size();
  const qsizetype from = std::max<qsizetype>(0, pages.indexOf(frame->currentPage()));
  QWidget* page = pages.at(((from + step) % count + count) % count);
  // Brought forward as any window is, so that the group's activation follows its page.
  if (KXDocumentAppDelegate* delegate = KXDocumentAppDelegate::sharedInstance())
    delegate->orderFront(page);
  else
    prepareToOrderFront(page);
}

bool KXWindowTabManager::canMoveTabToNewWindow(QWidget* window) const { return canShowAnotherTab(window); }

// The tab leaves for a window placed 24 pixels right of and below the group's frame.
void KXWindowTabManager::moveTabToNewWindow(QWidget* window) {
  if (!canMoveTabToNewWindow(window)) return;
  KXWindowTabsFrame* frame = frameOf(window);
  // A new window cascades from the group's.
  frame->takePage(window, frame->geometry().topLeft() + QPoint(kTabManagerCascade, kTabManagerCascade));
  if (KXDocumentAppDelegate* delegate = KXDocumentAppDelegate::sharedInstance())
    delegate->orderFront(window);
  else
    window->show();
}

// Refused while a modal window is up, with fewer than two document windows, or when the front
// group is blocked by a sheet.
bool KXWindowTabManager::canMergeAllWindows() const {
  if (QApplication::activeModalWidget()) return false;
  const QList<QWidget*> windows = topLevelDocumentWindows();
  if (windows.size() < 2) return false;
  auto* frame = qobject_cast<KXWindowTabsFrame*>(windows.first());
  return !frame || !frame->isBlockedBySheet();
}

// Every document window joins the front-most one's group, the groups keeping their tab order,
// the nearer windows first.
void KXWindowTabManager::mergeAllWindows() {
  // Each page is inserted after the one placed before it, starting from the front group's last
  // page, so groups keep their tab order and nearer windows come before farther ones. Groups
  // blocked by a sheet stay where they are.
  if (!canMergeAllWindows()) return;
  const QList<QWidget*> windows = topLevelDocumentWindows();
  auto* mainFrame = qobject_cast<KXWindowTabsFrame*>(windows.first());
  QWidget* front = mainFrame ? mainFrame->currentPage() : windows.first();
  QWidget* last = mainFrame ? mainFrame->pages().last() : front;
  for (qsizetype i = 1; i < windows.size(); ++i) {
    auto* frame = qobject_cast<KXWindowTabsFrame*>(windows.at(i));
    if (frame && frame->isBlockedBySheet()) continue;
    const QList<QWidget*> pages = frame ? frame->pages() : QList<QWidget*>{windows.at(i)};
    for (QWidget* page : pages) {
      addTabbedWindow(page, last, true);
      last = page;
    }
  }
  if (KXDocumentAppDelegate* delegate = KXDocumentAppDelegate::sharedInstance()) delegate->orderFront(front);
}

// ---- Launch

void KXWindowTabManager::loadWindowTabDicts() {
  // Replaces whatever records were held before.
  const QVariantList stored = Defaults::standard().listValue(defaultsKey());
  m_windowTabDicts.clear();
  // Stored values are outside input: a record keeps only what has the right form, and one
  // without a single path is dropped.
  for (const QVariant& entry : stored) {
    if (entry.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap given = entry.toMap();
    QStringList paths;
    const QVariant pathList = given.value(kPathsKey);
    // Either list type is accepted; entries that are not strings, are empty, or repeat an earlier
    // one exactly are dropped.
    if (pathList.typeId() == QMetaType::QVariantList || pathList.typeId() == QMetaType::QStringList)
      for (const QVariant& path : pathList.toList())
        if (path.typeId() == QMetaType::QString && !path.toString().isEmpty() && !paths.contains(path.toString()))
          paths.append(path.toString());
    if (paths.isEmpty()) continue;
    QVariantMap record;
    record.insert(kPathsKey, paths);
    const QVariant frame = given.value(kFrameKey);
    // A frame is kept only when it parses to a rectangle that lies on some screen now.
    if (frame.typeId() == QMetaType::QString && rectFromString(frame.toString())) record.insert(kFrameKey, frame);
    const QVariant active = given.value(kActiveKey);
    // The active path must be one of the kept paths exactly. No tab identifier or group number is
    // taken from stored input, so a group's identifier is empty until assignWindow sets it.
    if (active.typeId() == QMetaType::QString && paths.contains(active.toString())) record.insert(kActiveKey, active);
    m_windowTabDicts.append(record);
  }
}

// Answers the index of the first record naming the file, along with its identifier (empty until
// its first window is assigned). With no record it answers -1, and the identifier becomes the
// front window's only when shouldTabWithWindow agrees.
qsizetype KXWindowTabManager::tabDictForFile(const QString& path, QString* identifier) {
  if (identifier) identifier->clear();
  for (qsizetype i = 0; i < m_windowTabDicts.size(); ++i) {
    const QVariantMap record = m_windowTabDicts.at(i).toMap();
    if (tabManagerIndexOfPath(record.value(kPathsKey).toStringList(), path) >= 0) {
      if (identifier) *identifier = record.value(kTabKey).toString();
      return i;
    }
  }
  bool shouldTab = false;
  const QString main = mainWindowTabIdentifier(&shouldTab);
  if (identifier && shouldTab) *identifier = main;
  return -1;
}

// A null window or a group index out of range is ignored.
void KXWindowTabManager::assignWindow(QWidget* window, qsizetype tabGroup, const QString& identifier,
                                      const QString& path) {
  if (!window || tabGroup < 0 || tabGroup >= m_windowTabDicts.size()) return;
  QVariantMap record = m_windowTabDicts.at(tabGroup).toMap();
  const QStringList paths = record.value(kPathsKey).toStringList();
  // An empty identifier marks the group's first window; the changed copy of the record is written
  // back.
  if (identifier.isEmpty()) {
    // The group's first window: its identifier becomes the group's, for the windows that follow.
    record.insert(kTabKey, tabbingIdentifier(window));
    m_windowTabDicts[tabGroup] = record;
  } else if (const qsizetype index = tabManagerIndexOfPath(paths, path); index >= 0) {
    // This manager is the system that tabs, so the window goes to its place whatever the
    // preference: after the nearest earlier document that is open, else before the nearest later one.
    KXDocumentAppDelegate* delegate = KXDocumentAppDelegate::sharedInstance();
    QWidget* neighbour = nullptr;
    bool after = true;
    // Looks backwards first and places the window after what it finds; failing that, looks
    // forwards and places it before. Example: paths A, B, C with only C open: opening B finds
    // nothing before, finds C and goes in front of it.
    for (qsizetype i = index - 1; delegate && i >= 0 && !neighbour; --i)
      neighbour = delegate->windowForFile(paths.at(i));
    if (!neighbour) {
      after = false;
      for (qsizetype i = index + 1; delegate && i < paths.size() && !neighbour; ++i)
        neighbour = delegate->windowForFile(paths.at(i));
    }
    if (neighbour && neighbour != window) addTabbedWindow(window, neighbour, after);
  }
  // Applied to a group whether or not the window was just added to it; the top edge moves up by
  // the tab strip's height and the result is fitted to a screen.
  if (const std::optional<QRect> frame = rectFromString(record.value(kFrameKey).toString())) {
    // The stored rectangle is the page's: a group's frame adds the strip above it. (A window
    // alone keeps the stored size, so it does not grow by a strip at every launch.)
    if (KXWindowTabsFrame* group = frameOf(window))
      group->setGeometry(KXWindowTabsFrame::fittedToScreen(frame->adjusted(0, -KXWindowTabs::kHeight, 0, 0), group));
    else
      window->setGeometry(*frame);
  }
}

// Acts only when canTabWindows is false and the window is not already in a frame.
void KXWindowTabManager::forceWindow(QWidget* window, const QString& identifier) {
  if (!window || canTabWindows() || frameOf(window)) return;
  if (QWidget* main = mainWindowWithIdentifier(identifier, window)) addTabbedWindow(window, main, true);
}

// Clearing the records afterwards also means prepareToOrderFront no longer treats any file as
// belonging to a stored group.
void KXWindowTabManager::restoreFrontmostTabbedWindows() {
  KXDocumentAppDelegate* delegate = KXDocumentAppDelegate::sharedInstance();
  for (const QVariant& entry : m_windowTabDicts) {
    const QString active = entry.toMap().value(kActiveKey).toString();
    if (delegate && !active.isEmpty())
      if (QWidget* window = delegate->windowForFile(active)) delegate->orderFrontLater(window, 750);
  }
  m_windowTabDicts.clear();
}

// Looks at the front-most document window only, using its current page; `shouldTab` stays false
// when there is none.
QString KXWindowTabManager::mainWindowTabIdentifier(bool* shouldTab) {
  if (shouldTab) *shouldTab = false;
  for (QWidget* window : topLevelDocumentWindows()) {
    auto* frame = qobject_cast<KXWindowTabsFrame*>(window);
    QWidget* page = frame ? frame->currentPage() : window;
    if (!page) continue;
    if (shouldTab) *shouldTab = shouldTabWithWindow(page);
    return tabbingIdentifier(page);
  }
  return QString();
}

// A non-empty identifier puts the window in preferred mode under that identifier.
void KXWindowTabManager::setTabIdentifier(const QString& identifier, QWidget* window) {
  if (!window) return;
  if (!identifier.isEmpty()) {
    setTabbingIdentifier(window, identifier);
    setTabbingMode(window, kTabbingPreferred);
    return;
  }
  // A window opened without a group does not join one; a second later it may take tabs again.
  setTabbingMode(window, kTabbingDisallowed);
  // The QPointer catches a window already deleted, and the window as the timer's context cancels
  // the call if it is destroyed first; a closing window is also skipped.
  QPointer<QWidget> target(window);
  QTimer::singleShot(1000, window, [target] {
    const KXDocumentWC* controller = KXDocumentWC::controllerForWindow(target);
    if (!target || (controller && controller->isClosing())) return;
    if (KXDocumentAppDelegate* delegate = KXDocumentAppDelegate::sharedInstance()) delegate->allowTabbing(target);
  });
}

// ---- Quit

void KXWindowTabManager::prepareToSaveState() {
  // Opens the quit sequence: without this call registerWindowTab records nothing, and
  // saveStateToPrefs closes it again.
  m_windowTabDicts.clear();
  m_preparedToSave = true;
}

void KXWindowTabManager::registerWindowTab(QWidget* window, const QString& path) {
  // Only a null path is refused; an empty one is still recorded.
  if (!m_preparedToSave || path.isNull() || !window) return;
  const QString tab = tabbingIdentifier(window);
  if (tab.isEmpty()) return;
  KXWindowTabsFrame* frame = frameOf(window);
  // A window handed back by a group that dissolved during this quit still belongs to it.
  const QVariant group = frame ? QVariant(frame->groupNumber()) : window->property(kTabManagerGroupProperty);

  // The newest record with the same identifier and group number takes the path once, and nothing
  // new is made.
  if (group.isValid())
    for (qsizetype i = m_windowTabDicts.size() - 1; i >= 0; --i) {
      QVariantMap record = m_windowTabDicts.at(i).toMap();
      if (record.value(kTabKey).toString() != tab || !record.contains(kGroupKey) ||
          record.value(kGroupKey).toULongLong() != group.toULongLong())
        continue;
      QStringList paths = record.value(kPathsKey).toStringList();
      if (tabManagerIndexOfPath(paths, path) < 0) {
        paths.append(path);
        record.insert(kPathsKey, paths);
        m_windowTabDicts[i] = record;
      }
      return;
    }

  // The stored rectangle is the page's, which is what assignWindow expects. The paths follow the
  // frame's tab order: this window's path at its own place, the other pages only when they have a
  // path not yet listed.
  QVariantMap record;
  record.insert(kTabKey, tab);
  if (group.isValid()) record.insert(kGroupKey, group.toULongLong());
  QWidget* front = frame ? frame->currentPage() : window;
  if (!front) front = window;
  record.insert(kFrameKey, stringFromRect(frame ? frame->pageGeometry() : window->geometry()));
  if (const KXDocumentWC* controller = KXDocumentWC::controllerForWindow(front))
    if (!controller->filePath().isEmpty()) record.insert(kActiveKey, controller->filePath());
  QStringList paths;
  if (!frame) {
    paths.append(path);
  } else {
    for (QWidget* page : frame->pages()) {
      if (page == window) {
        paths.append(path);
      } else if (const KXDocumentWC* controller = KXDocumentWC::controllerForWindow(page)) {
        if (!controller->filePath().isEmpty() && tabManagerIndexOfPath(paths, controller->filePath()) < 0)
          paths.append(controller->filePath());
      }
    }
  }
  record.insert(kPathsKey, paths);
  m_windowTabDicts.append(record);
}

void KXWindowTabManager::saveStateToPrefs() {
  // With nothing to keep, the key is removed, so the next launch loads no groups.
  m_preparedToSave = false;
  if (m_windowTabDicts.isEmpty())
    Defaults::standard().remove(defaultsKey());
  else
    Defaults::standard().setValue(defaultsKey(), m_windowTabDicts);
}

// ---- Whether windows tab

bool KXWindowTabManager::optionHeld() const {
  // Keys held while the program starts mean nothing to the windows it reopens.
  if (const KXDocumentAppDelegate* delegate = KXDocumentAppDelegate::sharedInstance())
    if (delegate->launching() || delegate->finishingLaunch()) return false;
  const auto& source = TabManagerModifierSource();
  const Qt::KeyboardModifiers held = source ? source() : QGuiApplication::queryKeyboardModifiers();
  // Only Alt counts; any other held keys are ignored.
  return held & Qt::AltModifier;
}

// Linux desktops keep no tabbing preference: following the system means tabbing by hand.
bool KXWindowTabManager::canTabWindows() const { return m_tabOverride == 2; }

// When m_tabOverride is 2, holding Alt stops a window from tabbing; otherwise holding Alt is what
// makes it tab.
bool KXWindowTabManager::shouldTabWithWindow(QWidget*) const {
  const bool option = optionHeld();
  if (m_tabOverride == 2) return !option;
  return option;
}

// ---- Stored rectangles

QString KXWindowTabManager::stringFromRect(const QRect& rect) {
  // Example: QRect(10, 20, 300, 200) gives "{{10, 20}, {300, 200}}", the form rectFromString reads
  // back.
  return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

std::optional<QRect> KXWindowTabManager::rectFromString(const QString& text) {
  // Spaces are allowed, decimals are accepted and rounded, and only the origin may be negative;
  // the digit limits keep the numbers within int range.
  static const QRegularExpression form(QStringLiteral(
      R"(^\{\{\s*(-?\d{1,7}(?:\.\d+)?)\s*,\s*(-?\d{1,7}(?:\.\d+)?)\s*\}\s*,\s*\{\s*(\d{1,6}(?:\.\d+)?)\s*,\s*(\d{1,6}(?:\.\d+)?)\s*\}\s*\}$)"));
  // Text over 200 characters is refused before any matching.
  if (text.size() > 200) return std::nullopt;
  const QRegularExpressionMatch match = form.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const QRect rect(qRound(match.captured(1).toDouble()), qRound(match.captured(2).toDouble()),
                   qRound(match.captured(3).toDouble()), qRound(match.captured(4).toDouble()));
  // A zero width or height gives no rectangle.
  if (rect.width() < 1 || rect.height() < 1) return std::nullopt;
  // A place on no screen (one that was unplugged) would leave the window out of reach.
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen->availableVirtualGeometry().intersects(rect)) return rect;
  return std::nullopt;
}
