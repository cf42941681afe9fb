#include "KXWindowTabsFrame.h"

#include "KXDocumentAppDelegate.h"
#include "KXDocumentWC.h"
#include "KXWindowTabManager.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QMenu>
#include <QResizeEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const char* const kFramePageTabProperty = "kxTabGuid";
const char* const kFramePageGroupProperty = "kxTabGroup";
// The size a window had before it became a page, and the page's size just after it joined.
const char* const kFramePageOwnSizeProperty = "kxTabOwnSize";
const char* const kFramePageJoinedSizeProperty = "kxTabJoinedSize";
const QString kFrameEditedMark = QStringLiteral("[*]");

quint64 FrameNextNumber() {
  static quint64 next = 0;
  return ++next;
}

}  // namespace

KXWindowTabsFrame::KXWindowTabsFrame() : QWidget(nullptr, Qt::Window), m_groupNumber(FrameNextNumber()) {
  setObjectName(QStringLiteral("KXWindowTabsFrame"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_tabs = new KXWindowTabs(this);
  m_tabs->setDelegate(this);
  layout->addWidget(m_tabs);
  m_stack = new QStackedWidget(this);
  layout->addWidget(m_stack, 1);
}

KXWindowTabsFrame::~KXWindowTabsFrame() {
  // Pages still held go with the frame; nobody must hear from them as they do.
  for (const QPointer<QWidget>& page : m_pages)
    if (page) {
      page->removeEventFilter(this);
      disconnect(page, nullptr, this, nullptr);
    }
  m_tabs->setDelegate(nullptr);
}

KXWindowTabsFrame* KXWindowTabsFrame::frameOf(const QWidget* window) {
  if (!window || window->isWindow()) return nullptr;
  // A page's parent is the frame's page stack.
  const QWidget* stack = window->parentWidget();
  auto* frame = stack ? qobject_cast<KXWindowTabsFrame*>(stack->parentWidget()) : nullptr;
  return frame && frame->indexOfPage(window) >= 0 ? frame : nullptr;
}

QList<QWidget*> KXWindowTabsFrame::pages() const {
  QList<QWidget*> result;
  for (const QPointer<QWidget>& page : m_pages)
    if (page) result.append(page);
  return result;
}

QWidget* KXWindowTabsFrame::currentPage() const {
  QWidget* current = m_stack->currentWidget();
  return indexOfPage(current) >= 0 ? current : nullptr;
}

qsizetype KXWindowTabsFrame::indexOfPage(const QWidget* page) const {
  if (!page) return -1;
  for (qsizetype i = 0; i < m_pages.size(); ++i)
    if (m_pages.at(i).data() == page) return i;
  return -1;
}

QRect KXWindowTabsFrame::fittedToScreen(const QRect& rect, const QWidget* window) {
  const QScreen* screen = nullptr;
  qint64 overlap = 0;
  for (const QScreen* candidate : QGuiApplication::screens()) {
    const QRect common = candidate->availableGeometry().intersected(rect);
    const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
    if (area > overlap) {
      overlap = area;
      screen = candidate;
    }
  }
  if (!screen && window) screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen || !rect.isValid()) return rect;
  // The desktop's frame around the window counts as well: the window's own, while it has one.
  QMargins frame;
  if (window && window->isWindow() && window->isVisible()) {
    const QRect inner = window->geometry(), outer = window->frameGeometry();
    frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                     outer.bottom() - inner.bottom());
  }
  const QRect area = screen->availableGeometry();
  const QRect wanted = rect.marginsAdded(frame);
  QRect fitted(wanted.topLeft(),
               QSize(std::min(wanted.width(), area.width()), std::min(wanted.height(), area.height())));
  fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() + 1 - fitted.width()));
  fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() + 1 - fitted.height()));
  return fitted.marginsRemoved(frame);
}

QRect KXWindowTabsFrame::pageGeometry() const {
  const QRect g = geometry();
  return QRect(g.x(), g.y() + KXWindowTabs::kHeight, g.width(), std::max(1, g.height() - KXWindowTabs::kHeight));
}

bool KXWindowTabsFrame::isBlockedBySheet() const {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == this || !window->isVisible() || window->windowModality() == Qt::NonModal) continue;
    if (window->windowModality() == Qt::ApplicationModal) return true;
    for (const QWidget* parent = window->parentWidget(); parent; parent = parent->parentWidget())
      if (parent == this) return true;
  }
  return false;
}

// ---- Pages

void KXWindowTabsFrame::insertPage(QWidget* window, qsizetype index) {
  if (!window || window == this || indexOfPage(window) >= 0) return;
  if (KXWindowTabsFrame* other = frameOf(window)) other->takePage(window, other->pageGeometry().topLeft());
  const QSize ownSize = window->size();
  if (m_pages.isEmpty()) {
    // The frame takes the first window's place, its top where the window's was, and grows
    // below by the strip, so that the page keeps its size; a window that fills the screen's
    // work area gives up the strip's height instead. Growing above would move the window up by
    // the strip at every merge.
    setGeometry(fittedToScreen(window->geometry().adjusted(0, 0, 0, KXWindowTabs::kHeight), window));
  }
  if (window->property(kFramePageTabProperty).toString().isEmpty()) {
    static quint64 nextTab = 0;
    window->setProperty(kFramePageTabProperty, QStringLiteral("tab%1").arg(++nextTab));
  }
  index = std::clamp<qsizetype>(index, 0, m_pages.size());
  QWidget* current = currentPage();
  window->setParent(m_stack, Qt::Widget);
  m_stack->addWidget(window);
  m_pages.insert(index, window);
  window->setProperty(kFramePageGroupProperty, m_groupNumber);
  window->setProperty(kFramePageOwnSizeProperty, ownSize);
  window->setProperty(kFramePageJoinedSizeProperty, pageGeometry().size());
  window->installEventFilter(this);
  connect(window, &QObject::destroyed, this, [this](QObject* gone) {
    // Deleted without closing (its controller went): the frame forgets it.
    for (qsizetype i = 0; i < m_pages.size(); ++i)
      if (!m_pages.at(i) || m_pages.at(i).data() == gone) m_pages.removeAt(i--);
    reloadStrip();
    followCurrentPage();
    tidyLater();
  });
  if (current)
    m_stack->setCurrentWidget(current);
  else
    setCurrentPage(window);
  reloadStrip();
}

void KXWindowTabsFrame::setCurrentPage(QWidget* page) {
  if (indexOfPage(page) < 0) return;
  QWidget* old = currentPage();
  if (old != page && old && isBlockedBySheet()) {
    // The page under a sheet stays in front until the sheet ends.
    m_tabs->selectTabIndex(indexOfPage(old));
    return;
  }
  m_stack->setCurrentWidget(page);
  page->show();
  m_tabs->selectTabIndex(indexOfPage(page));
  followCurrentPage();
  if (old != page && isActiveWindow()) {
    if (old) tellActivation(old, false);
    tellActivation(page, true);
    if (QWidget* focus = page->focusWidget())
      focus->setFocus();
    else
      page->setFocus();
  }
}

void KXWindowTabsFrame::movePage(QWidget* page, qsizetype index) {
  const qsizetype from = indexOfPage(page);
  if (from < 0) return;
  index = std::clamp<qsizetype>(index, 0, m_pages.size() - 1);
  if (from != index) m_pages.move(from, index);
  reloadStrip();
}

void KXWindowTabsFrame::forgetPage(QWidget* page) {
  const qsizetype index = indexOfPage(page);
  if (index < 0) return;
  const bool wasCurrent = page == m_stack->currentWidget();
  m_pages.removeAt(index);
  page->removeEventFilter(this);
  disconnect(page, nullptr, this, nullptr);
  m_stack->removeWidget(page);
  if (wasCurrent && !m_pages.isEmpty()) {
    QWidget* next = m_pages.at(std::min<qsizetype>(index, m_pages.size() - 1));
    m_stack->setCurrentWidget(next);
    next->show();
    if (isActiveWindow()) tellActivation(next, true);
  }
  reloadStrip();
  followCurrentPage();
}

QSize KXWindowTabsFrame::handedBackSize(const QWidget* page, const QSize& resized) const {
  const QSize own = page->property(kFramePageOwnSizeProperty).toSize();
  return own.isValid() && page->property(kFramePageJoinedSizeProperty).toSize() == pageGeometry().size() ? own
                                                                                                         : resized;
}

void KXWindowTabsFrame::takePage(QWidget* page, const QPoint& place) {
  if (indexOfPage(page) < 0) return;
  const QSize size = handedBackSize(page, pageGeometry().size());
  forgetPage(page);
  page->setProperty(kFramePageGroupProperty, QVariant());
  page->setProperty(kFramePageOwnSizeProperty, QVariant());
  page->setProperty(kFramePageJoinedSizeProperty, QVariant());
  page->setParent(nullptr, Qt::Window);
  page->setGeometry(fittedToScreen(QRect(place, size), this));
  tidy();
}

void KXWindowTabsFrame::pageDidClose(QWidget* page) {
  if (indexOfPage(page) < 0) return;
  forgetPage(page);
  tidyLater();
}

void KXWindowTabsFrame::settle() {
  if (m_pages.size() <= 1) tidy();
}

void KXWindowTabsFrame::tidyLater() {
  if (m_tidyPending) return;
  m_tidyPending = true;
  QTimer::singleShot(0, this, [this] {
    m_tidyPending = false;
    tidy();
  });
}

// One page left: it becomes a window of its own in the frame's place; none left: the frame goes.
void KXWindowTabsFrame::tidy() {
  if (m_pages.size() > 1) return;
  QWidget* last = m_pages.isEmpty() ? nullptr : m_pages.first().data();
  const bool active = isActiveWindow();
  const bool shown = isVisible();
  if (last) {
    // The window stays where the person sees it, its top where the frame's is (it does not drop
    // by the strip's height). It gets back the size it had before it joined, the strip's height
    // not added to it, so that merging and splitting again and again leaves it as it was; a
    // group the person has resized hands it its whole place, the strip's band included.
    const QRect place(geometry().topLeft(), handedBackSize(last, size()));
    forgetPage(last);
    // It keeps its group number: a quit that has begun still records it with its group.
    last->setProperty(kFramePageOwnSizeProperty, QVariant());
    last->setProperty(kFramePageJoinedSizeProperty, QVariant());
    last->setParent(nullptr, Qt::Window);
    last->setGeometry(fittedToScreen(place, this));
  }
  m_pages.clear();
  hide();
  if (last && shown) {
    KXDocumentAppDelegate* delegate = KXDocumentAppDelegate::sharedInstance();
    if (active && delegate)
      delegate->orderFront(last);
    else
      last->show();
  }
  close();
  deleteLater();
}

// ---- Following the current page

void KXWindowTabsFrame::followCurrentPage() {
  QWidget* page = currentPage();
  if (!page) return;
  const QString title = page->windowTitle();
  setWindowTitle(title);
  if (title.contains(kFrameEditedMark)) setWindowModified(page->isWindowModified());
  setWindowFilePath(page->windowFilePath());
  if (!page->windowIcon().isNull()) setWindowIcon(page->windowIcon());
}

void KXWindowTabsFrame::reloadStrip() {
  m_tabs->interrogateDelegate();
  m_tabs->reloadTabs();
  const qsizetype current = indexOfPage(currentPage());
  if (current >= 0) m_tabs->selectTabIndex(current);
}

void KXWindowTabsFrame::tellActivation(QWidget* page, bool active) {
  KXDocumentWC* controller = KXDocumentWC::controllerForWindow(page);
  if (!controller || controller->isClosing()) return;
  if (active)
    controller->windowDidBecomeMain();
  else
    controller->windowDidResignMain();
}

bool KXWindowTabsFrame::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowTitleChange:
    case QEvent::ModifiedChange:
    case QEvent::WindowIconChange:
      if (indexOfPage(qobject_cast<QWidget*>(watched)) >= 0) {
        if (event->type() != QEvent::WindowIconChange) m_tabs->reloadTabsWithoutSwitching();
        if (watched == currentPage()) followCurrentPage();
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void KXWindowTabsFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The strip lays itself out again at its own resize, with the width for the new size.
  m_tabs->interrogateDelegate();
}

void KXWindowTabsFrame::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange)
    if (QWidget* page = currentPage()) tellActivation(page, isActiveWindow());
}

// Closing the frame closes the page in front; the frame goes when its last page has.
void KXWindowTabsFrame::closeEvent(QCloseEvent* event) {
  QWidget* page = currentPage();
  if (!page) {
    event->accept();
    return;
  }
  event->ignore();
  if (!isBlockedBySheet()) page->close();
}

// ---- Strip delegate

QWidget* KXWindowTabsFrame::pageForTab(const QString& tab) const {
  for (const QPointer<QWidget>& page : m_pages)
    if (page && page->property(kFramePageTabProperty).toString() == tab) return page;
  return nullptr;
}

qint64 KXWindowTabsFrame::numberOfTabsInTabView(KXWindowTabs*) { return m_pages.size(); }

QString KXWindowTabsFrame::identifierOfTabAtIndex(KXWindowTabs*, qint64 index) {
  if (index < 0 || index >= m_pages.size() || !m_pages.at(index)) return QString();
  return m_pages.at(index)->property(kFramePageTabProperty).toString();
}

QString KXWindowTabsFrame::nameOfTab(KXWindowTabs*, const QString& tab) {
  QWidget* page = pageForTab(tab);
  if (!page) return QString();
  // The tab shows unsaved changes as the title bar does ("Home*").
  QString title = page->windowTitle();
  title.replace(kFrameEditedMark, page->isWindowModified() ? QStringLiteral("*") : QString());
  return title;
}

void KXWindowTabsFrame::selectTab(KXWindowTabs*, const QString& tab) {
  if (QWidget* page = pageForTab(tab)) setCurrentPage(page);
}

bool KXWindowTabsFrame::canCloseTab(KXWindowTabs*, const QString& tab) {
  return pageForTab(tab) && !isBlockedBySheet();
}

// The page's own close: a dirty document asks its question (in front) before it goes.
void KXWindowTabsFrame::closeTab(KXWindowTabs*, const QString& tab) {
  QWidget* page = pageForTab(tab);
  if (!page || isBlockedBySheet()) return;
  page->close();
}

// Tabs are as wide as the standard when they fit, narrower (down to a width that still shows a
// short title) when a narrow frame holds several.
double KXWindowTabsFrame::tabWidthInTabView(KXWindowTabs*) {
  const qsizetype n = std::max<qsizetype>(1, m_pages.size());
  const double room = (width() - 52.0) / double(n);
  return std::clamp(std::floor(room), 120.0, KXWindowTabs::kStandardTabWidth);
}

bool KXWindowTabsFrame::canDragTabsInTabView(KXWindowTabs*) { return !isBlockedBySheet(); }

void KXWindowTabsFrame::didDragTab(KXWindowTabs*, const QString& tab, qint64 position) {
  if (QWidget* page = pageForTab(tab)) movePage(page, position);
}

QMenu* KXWindowTabsFrame::contextMenuForTab(KXWindowTabs*, const QString& tab) {
  QPointer<QWidget> page = pageForTab(tab);
  if (!page) return nullptr;
  auto* menu = new QMenu(this);
  QAction* move = menu->addAction(QStringLiteral("Move Tab to New Window"));
  move->setEnabled(KXWindowTabManager::sharedInstance().canMoveTabToNewWindow(page));
  connect(move, &QAction::triggered, this, [page] {
    if (page) KXWindowTabManager::sharedInstance().moveTabToNewWindow(page);
  });
  QAction* close = menu->addAction(QStringLiteral("Close Tab"));
  close->setEnabled(!isBlockedBySheet());
  connect(close, &QAction::triggered, this, [page] {
    if (page) page->close();
  });
  return menu;
}
