/*
 * A tab strip that asks a delegate for its tabs (identifier, name, visibility, whether flush
 * right), lays them out from the left with a trailing run of right-aligned tabs packed against the
 * right end, and lists the left tabs that do not fit in a pull-down menu at the far right. The
 * list is re-read only by reloadTabs and reloadTabsWithoutSwitching; each entry's pos is its left
 * edge, or -1 when it is in the menu. Mouse handling is a small state machine in m_dragState:
 * idle, close button held, tab pressed, tab dragging. Release ends it by selecting, closing or
 * reordering through the delegate. Drags from outside light the tab under the pointer and hand the
 * data to the delegate on drop.
 */
#include "KXWindowTabs.h"

#include "KXInterfaceHelpers.h"
#include "KXKernel.h"
#include "KXStringDrawing.h"
#include "Kolor.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QToolButton>
#include <QToolTip>

#include <cmath>

namespace {

// Space at the left end before the first tab; it is also kept clear to the left of the overflow
// button.
constexpr double kTabsLeftMargin = 10;
// The overflow button's width, reserved at the right end by every layout whether the button is
// shown or not.
constexpr double kTabsOverflowWidth = 32;
constexpr double kTabsOverflowHeight = 19;
// The title is kept this far from both tab edges, which leaves room for the close button on the
// left and the padlock on the right; tooltips use the same inner area.
constexpr double kTabsTitleInset = 27;
// A pressed tab becomes a drag only once the pointer is more than this far from the press point in
// x or y.
constexpr double kTabsDragSlop = 3;

// The small system font; before the kernel has set it, the application font made smaller.
QFont TabsTitleFont(bool bold) {
  QFont font = g_smallSystemFont;
  // Neither a point nor a pixel size means the kernel has not set the font yet. For example, a 13
  // pt application font gives 11 pt, and a 6 pt one gives 6 pt rather than about 5.1.
  if (font.pointSizeF() <= 0 && font.pixelSize() <= 0) {
    font = QGuiApplication::font();
    if (font.pointSizeF() > 0) font.setPointSizeF(std::max(font.pointSizeF() * 11.0 / 13.0, 6.0));
  }
  font.setBold(bold);
  return font;
}

double TabsLineHeight() {
  // Measured once: the small system font does not change while the program runs.
  static const double height = SizeOfTextInFont(QStringLiteral("Xy"), TabsTitleFont(false)).height();
  return height;
}

}  // namespace

KXWindowTabs::KXWindowTabs(QWidget* parent) : KXView(parent) {
  // Hover moves must arrive with no button held, because the close button appears on the tab under
  // the pointer.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  // The overflow pull-down at the right end: its face is the first item's title.
  auto* button = new QToolButton(this);
  // The button stays hidden until layoutTabs finds a left tab that does not fit. The menu is owned
  // by the button, and rebuildOverflowMenu fills it.
  button->setObjectName(QStringLiteral("KXWindowTabsOverflow"));
  button->setText(QStringLiteral("✽"));
  button->setFont(TabsTitleFont(false));
  button->setAutoRaise(true);
  button->setPopupMode(QToolButton::InstantPopup);
  button->setFixedSize(int(kTabsOverflowWidth), int(kTabsOverflowHeight));
  button->setMenu(new QMenu(button));
  button->hide();
  m_overflowButton = button;
}

KXWindowTabs::~KXWindowTabs() = default;

// One tab plus the left margin on both sides.
QSize KXWindowTabs::sizeHint() const { return QSize(int(kTabsLeftMargin * 2 + m_tabWidth), kHeight); }

void KXWindowTabs::setDelegate(KXWindowTabsDelegate* delegate) {
  m_delegate = delegate;
  interrogateDelegate();
}

void KXWindowTabs::interrogateDelegate() {
  // Reset first, so clearing the delegate returns to the standard width and to refusing drops.
  m_tabWidth = kStandardTabWidth;
  setAcceptDrops(false);
  if (!m_delegate) return;
  // Drops are accepted only when the delegate names at least one type.
  setAcceptDrops(!m_delegate->typesForDragIntoTabView(this).isEmpty());
  // The drag target is the mouse position divided by the width: zero, a negative or a
  // non-number width would make nonsense of it, so such a width counts as the standard one.
  const double width = m_delegate->tabWidthInTabView(this);
  if (std::isfinite(width) && width > 0) m_tabWidth = width;
}

QMenu* KXWindowTabs::overflowMenu() const { return m_overflowButton ? m_overflowButton->menu() : nullptr; }

QString KXWindowTabs::identifierAt(qint64 index) const {
  return validIndex(index) ? m_tabDicts.at(index).guid : QString();
}

QString KXWindowTabs::nameAt(qint64 index) const { return validIndex(index) ? m_tabDicts.at(index).name : QString(); }

// ---- Tab list

void KXWindowTabs::rebuildTabDicts() {
  // Tabs the delegate reports as hidden are skipped, so indices here can differ from the
  // delegate's. For example, if the delegate has three tabs and the second is hidden, index 1 here
  // is the delegate's third.
  m_tabDicts.clear();
  if (m_delegate) {
    const qint64 n = m_delegate->numberOfTabsInTabView(this);
    for (qint64 i = 0; i < n; ++i) {
      TabDict dict;
      dict.guid = m_delegate->identifierOfTabAtIndex(this, i);
      if (!m_delegate->isTabVisible(this, dict.guid)) continue;
      dict.name = m_delegate->nameOfTab(this, dict.guid);
      dict.right = m_delegate->isTabFlushRight(this, dict.guid);
      m_tabDicts.append(dict);
    }
  }
  // A reload selects the first tab and drops any hover, press, drag or drop target. m_layoutWidth
  // of 0 makes the next paint lay out again.
  m_currentTab = m_tabDicts.isEmpty() ? -1 : 0;
  m_firstOverflowTab = -1;
  m_clickedTab = -1;
  m_hoverTab = -1;
  m_externalDragTab = -1;
  m_dragState = kIdle;
  m_layoutWidth = 0;
}

void KXWindowTabs::reloadTabs() {
  rebuildTabDicts();
  layoutTabs();
  update();
}

void KXWindowTabs::reloadTabsWithoutSwitching() {
  // The old selection is kept by index, not by identifier, and only while that index still exists.
  // The delegate is not told.
  const qint64 previous = m_currentTab;
  reloadTabs();
  if (validIndex(previous)) selectTabIndex(previous);
}

void KXWindowTabs::selectTab(const QString& identifier) {
  // Only the strip changes; the delegate is not told. With duplicate identifiers the first one
  // wins, and an unknown identifier leaves the selection as it was.
  for (qint64 i = 0; i < m_tabDicts.size(); ++i)
    if (m_tabDicts.at(i).guid == identifier) {
      selectTabIndex(i);
      return;
    }
}

QString KXWindowTabs::selectedTab() const { return identifierAt(m_currentTab); }

void KXWindowTabs::setOverflowMark(qint64 index, bool on) {
  QMenu* menu = overflowMenu();
  if (!menu || !validIndex(index)) return;
  // Menu items are matched by the tab index stored as their data when the menu was built.
  for (QAction* action : menu->actions())
    if (action->data().isValid() && action->data().toLongLong() == index) action->setChecked(on);
}

void KXWindowTabs::selectTabIndex(qint64 index) {
  // An index from an old tab list (a stale menu, a caller's count) selects nothing.
  if (!validIndex(index) || index == m_currentTab) return;
  // A selected tab that sits in the overflow menu is checked there and is still not drawn in the
  // strip, since nothing here changes its pos.
  setOverflowMark(m_currentTab, false);
  m_currentTab = index;
  m_hoverTab = -1;
  m_clickedTab = -1;
  update();
  setOverflowMark(m_currentTab, true);
}

void KXWindowTabs::selectFromOverflow(qint64 tag) {
  // The tag is the index stored when the menu was built; after the list shrinks it can be out of
  // range, and then nothing happens. Otherwise the strip selects first and the delegate hears
  // second.
  if (!validIndex(tag)) return;
  selectTabIndex(tag);
  if (m_delegate) m_delegate->selectTab(this, m_tabDicts.at(tag).guid);
}

QMenu* KXWindowTabs::menuForPoint(const QPointF& point) {
  if (!m_delegate) return nullptr;
  const qint64 tab = tabForPoint(point);
  if (!validIndex(tab)) return nullptr;
  const QString guid = m_tabDicts.at(tab).guid;
  // A right-click on another tab selects it first, so the menu the delegate builds applies to the
  // tab in front. contextMenuEvent deletes the returned menu once it closes.
  if (tab != m_currentTab) {
    selectTabIndex(tab);
    m_delegate->selectTab(this, guid);
  }
  return m_delegate->contextMenuForTab(this, guid);
}

// ---- Geometry

QRectF KXWindowTabs::rectForTab(qint64 index) const {
  // An empty rect means the tab is in the overflow menu; callers use it to skip drawing and hit
  // tests.
  if (!validIndex(index) || m_tabDicts.at(index).pos < 0) return QRectF();
  return QRectF(m_tabDicts.at(index).pos, 0, m_tabWidth, QWidget::height());
}

qint64 KXWindowTabs::tabForPoint(const QPointF& point) const {
  // Scanned from the end, so a later tab wins where two overlap. Overflow tabs, whose pos is -1,
  // never match because of the left > 0 test, and the right edge is open, so a point on it belongs
  // to the next tab.
  for (qint64 i = m_tabDicts.size() - 1; i >= 0; --i) {
    const double left = m_tabDicts.at(i).pos;
    if (left > 0 && point.x() >= left && point.x() < left + m_tabWidth) return i;
  }
  return -1;
}

// A 13 px square, 6 px in from the tab's left edge and 5 px from the top.
QRectF KXWindowTabs::closeButtonRect(const QRectF& tabRect) { return QRectF(tabRect.left() + 6, 5, 13, 13); }

double KXWindowTabs::positionForTab(qint64 index) const { return validIndex(index) ? m_tabDicts.at(index).pos : -1; }

double KXWindowTabs::rightLimit() const {
  // The left edge of the first right-aligned tab when there is one, else where the overflow button
  // starts.
  if (validIndex(m_firstRightTab) && m_tabDicts.at(m_firstRightTab).pos >= 0) return m_tabDicts.at(m_firstRightTab).pos;
  return QWidget::width() - kTabsOverflowWidth;
}

void KXWindowTabs::invalidateCloseButton(qint64 index) {
  const QRectF rect = rectForTab(index);
  // Grown by a pixel on each side so the antialiased outline is repainted too.
  if (!rect.isEmpty()) update(closeButtonRect(rect).toAlignedRect().adjusted(-1, -1, 1, 1));
}

void KXWindowTabs::layoutTabs() {
  const double width = QWidget::width();
  // Recorded so that paintEvent can tell when the width has changed since this layout; setting it
  // to 0 anywhere forces the next paint to lay out again.
  m_layoutWidth = width;
  m_lastLeftTab = -1;
  m_firstRightTab = -1;
  if (m_overflowButton)
    m_overflowButton->move(int(width - kTabsOverflowWidth),
                           int(std::floor((QWidget::height() - kTabsOverflowHeight) / 2)));
  if (m_tabDicts.isEmpty()) {
    if (m_overflowButton) m_overflowButton->hide();
    m_firstOverflowTab = -1;
    return;
  }
  const bool dragging = m_dragState == kTabDragging && validIndex(m_clickedTab);

  // Right-aligned tabs from the end backwards.
  double limit = width - kTabsLeftMargin - kTabsOverflowWidth;
  qint64 leftEnd = m_tabDicts.size();
  // Only the trailing run of right-flagged tabs is placed here; a right-flagged tab with a normal
  // tab after it is laid out among the left tabs. For example, with width 600 and tab width 100,
  // limit starts at 558, two right tabs get 458 and 358, and the left tabs then get 10, 110 and
  // 210, with the fourth overflowing because 410 > 358.
  for (qint64 i = m_tabDicts.size() - 1; i >= 0 && m_tabDicts.at(i).right; --i) {
    limit -= m_tabWidth;
    m_tabDicts[i].pos = limit;
    m_firstRightTab = i;
    leftEnd = i;
  }

  // Left tabs while they fit; the dragged one follows the mouse and leaves a gap at its target.
  double x = kTabsLeftMargin;
  qint64 overflow = -1;
  for (qint64 i = 0; i < leftEnd; ++i) {
    // The dragged tab keeps the position that follows the mouse, but still counts toward
    // m_lastLeftTab so drops can target its own slot.
    if (dragging && i == m_clickedTab) {
      m_lastLeftTab = std::max(m_lastLeftTab, i);
      continue;
    }
    // The gap is left where the dragged tab will land after being removed and reinserted. For
    // example, with tab 1 dragged to target 3 the others get 10, 110, 210 and 410, leaving 310
    // free, which is exactly where the order 0, 2, 3, 1, 4 puts it.
    if (dragging && i == m_dragToTab && m_dragToTab <= m_clickedTab) x += m_tabWidth;
    if (x + m_tabWidth > limit) {
      overflow = i;
      break;
    }
    m_tabDicts[i].pos = x;
    x += m_tabWidth;
    m_lastLeftTab = i;
    if (dragging && i == m_dragToTab && m_dragToTab > m_clickedTab) x += m_tabWidth;
  }

  if (overflow < 0) {
    if (m_overflowButton) m_overflowButton->hide();
    m_firstOverflowTab = -1;
    return;
  }
  // Tabs from the first misfit on move to the menu; the dragged one keeps its mouse-following
  // position.
  for (qint64 i = overflow; i < leftEnd; ++i)
    if (!(dragging && i == m_clickedTab)) m_tabDicts[i].pos = -1;
  // The menu is rebuilt only when the first overflow tab changes; callers that reorder or reload
  // reset m_firstOverflowTab to force a rebuild.
  if (overflow != m_firstOverflowTab) {
    m_firstOverflowTab = overflow;
    rebuildOverflowMenu();
  }
  if (m_overflowButton) m_overflowButton->show();
}

void KXWindowTabs::rebuildOverflowMenu() {
  QMenu* menu = overflowMenu();
  if (!menu) return;
  // Clearing deletes the previous items the menu owns, and their connections go with them.
  menu->clear();
  for (qint64 i = m_firstOverflowTab; i >= 0 && i < m_tabDicts.size(); ++i) {
    // Right-aligned tabs are always laid out, so the menu ends at the first one.
    if (m_tabDicts.at(i).right) break;
    QAction* item = menu->addAction(m_tabDicts.at(i).name);
    item->setData(i);
    item->setCheckable(true);
    item->setChecked(i == m_currentTab);
    connect(item, &QAction::triggered, this, [this, item] { selectFromOverflow(item->data().toLongLong()); });
  }
}

// ---- Drawing

KXWindowTabs::Colors KXWindowTabs::colors() {
  Colors c;
  c.outline = QColor(110, 110, 110);
  c.dropTarget = QColor(255, 196, 30);
  // Read on each paint, so a switch between light and dark shows on the next repaint.
  if (g_darkMode) {
    c.lightBand = QColor(97, 96, 97);
    c.highlightBand = QColor(106, 106, 106);
    c.face = ColorFromKolor(0x643C3C3C);
  } else {
    c.lightBand = QColor(195, 193, 195);
    c.highlightBand = QColor(212, 212, 212);
    c.face = ColorFromKolor(0x64A4A4A4);
  }
  return c;
}

void KXWindowTabs::drawBands(QPainter& painter, const QRectF& rect, const Colors& colours) const {
  // Two rows of one pixel at each edge, light outside and outline inside; the half-pixel offsets
  // centre each line on a pixel row under antialiasing.
  painter.setPen(QPen(colours.lightBand, 1));
  painter.drawLine(QPointF(rect.left(), rect.top() + 0.5), QPointF(rect.right(), rect.top() + 0.5));
  painter.drawLine(QPointF(rect.left(), rect.bottom() - 1.5), QPointF(rect.right(), rect.bottom() - 1.5));
  painter.setPen(QPen(colours.outline, 1));
  painter.drawLine(QPointF(rect.left(), rect.top() + 1.5), QPointF(rect.right(), rect.top() + 1.5));
  painter.drawLine(QPointF(rect.left(), rect.bottom() - 0.5), QPointF(rect.right(), rect.bottom() - 0.5));
  painter.fillRect(rect.adjusted(0, 2, 0, -2), colours.face);
}

// Wider at the top than at the bottom, with rounded corners.
QPainterPath KXWindowTabs::tabOutline(const QRectF& rect) {
  const double l = rect.left(), r = rect.right(), t = rect.top() + 2, b = rect.bottom() - 1;
  // The top flares 3.5 px out on the left and 4.5 px out on the right, and each corner is a 4 px
  // curve.
  QPainterPath path;
  path.moveTo(l - 3.5, t);
  path.quadTo(l, t, l, t + 4);
  path.lineTo(l, b - 4);
  path.quadTo(l, b, l + 4, b);
  path.lineTo(r - 4, b);
  path.quadTo(r, b, r, b - 4);
  path.lineTo(r, t + 4);
  path.quadTo(r, t, r + 4.5, t);
  path.closeSubpath();
  return path;
}

void KXWindowTabs::drawCloseButton(QPainter& painter, const QRectF& rect, const Colors& colours) const {
  // Hot while the pointer is over the button, or while it is held and the pointer is still inside
  // it.
  const bool hot = m_hoverOverCloseButton || m_highlightOn;
  const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath square;
  const double cut = 2;
  square.moveTo(box.left() + cut, box.top());
  square.lineTo(box.right() - cut, box.top());
  square.lineTo(box.right(), box.top() + cut);
  square.lineTo(box.right(), box.bottom() - cut);
  square.lineTo(box.right() - cut, box.bottom());
  square.lineTo(box.left() + cut, box.bottom());
  square.lineTo(box.left(), box.bottom() - cut);
  square.lineTo(box.left(), box.top() + cut);
  square.closeSubpath();
  painter.fillPath(square, hot ? colours.outline : GrayColor(4));
  painter.strokePath(square, QPen(hot ? GrayColor(5) : colours.outline, 1));
  painter.setPen(QPen(GrayColor(3), 1.5));
  painter.drawLine(QPointF(rect.left() + 3.5, rect.top() + 3.5), QPointF(rect.left() + 9.5, rect.top() + 9.5));
  painter.drawLine(QPointF(rect.left() + 9.5, rect.top() + 3.5), QPointF(rect.left() + 3.5, rect.top() + 9.5));
}

void KXWindowTabs::drawTab(QPainter& painter, qint64 index, const QRectF& rect, bool highlighted,
                           const Colors& colours) const {
  const double h = rect.height();
  const QPainterPath outline = tabOutline(rect);
  // A tab under an outside drag that the delegate accepts is filled with the drop colour;
  // otherwise the highlighted tab gets the light band.
  if (highlighted) painter.fillPath(outline, index == m_externalDragTab ? colours.dropTarget : colours.lightBand);

  auto shadow = [&](const QRectF& area, bool towardsLeft) {
    QLinearGradient gradient(towardsLeft ? area.topRight() : area.topLeft(),
                             towardsLeft ? area.topLeft() : area.topRight());
    gradient.setColorAt(0, QColor(0, 0, 0, 26));
    gradient.setColorAt(0.25, QColor(0, 0, 0, 13));
    gradient.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(area, gradient);
  };
  const QPen edgePen(colours.outline, 1);
  // Only highlighted tabs and the first right-aligned tab draw a left edge; every other tab relies
  // on its left neighbour's right edge.
  if (highlighted || index == m_firstRightTab) {
    shadow(QRectF(rect.left() - 5, 3, 5, h - 5), true);
    QPainterPath left;
    left.moveTo(rect.left() - 3.5, 2);
    left.quadTo(rect.left(), 2, rect.left(), 6);
    left.lineTo(rect.left(), h - 5);
    left.quadTo(rect.left(), h - 1, rect.left() + 4, h - 1);
    painter.strokePath(left, edgePen);
  }
  const QRectF current = rectForTab(m_currentTab);
  // The right edge and shadow are skipped when the next tab is the current one and sits flush
  // against this tab, because the current tab draws its own left edge there. A dragged tab always
  // draws its right edge.
  const bool touchesCurrent = index + 1 == m_currentTab && !current.isEmpty() &&
                              std::abs(current.left() - rect.right()) < 0.5 && index != m_clickedTab;
  if (!touchesCurrent) {
    shadow(QRectF(rect.right() + 1, 3, 5, h - 5), false);
    QPainterPath right;
    right.moveTo(rect.right() + 4.5, 2);
    right.quadTo(rect.right(), 2, rect.right(), 6);
    right.lineTo(rect.right(), h - 5);
    right.quadTo(rect.right(), h - 1, rect.right() - 4, h - 1);
    painter.strokePath(right, edgePen);
  }

  // The title, centred and cut at its end.
  const double lineHeight = TabsLineHeight();
  const QRectF titleRect(rect.left() + kTabsTitleInset, std::floor((h - lineHeight) / 2),
                         rect.width() - 2 * kTabsTitleInset, lineHeight);
  // Highlighted tabs draw their title in bold, which toolTipAt also measures for the current tab.
  const QFont font = TabsTitleFont(highlighted);
  painter.setFont(font);
  painter.setPen(g_darkMode ? palette().color(QPalette::WindowText) : GrayColor(6));
  const QString title =
      QFontMetricsF(font).elidedText(m_tabDicts.at(index).name, Qt::ElideRight, std::max(0.0, titleRect.width()));
  painter.drawText(titleRect, Qt::AlignCenter | Qt::TextSingleLine, title);

  if (highlighted) {
    painter.setPen(QPen(colours.highlightBand, 1));
    painter.drawLine(QPointF(rect.left() + 5, h - 1.5), QPointF(rect.right() - 4, h - 1.5));
  }
  if (index == m_hoverTab || (m_dragState == kCloseHeld && index == m_clickedTab))
    drawCloseButton(painter, closeButtonRect(rect), colours);

  if (m_delegate) {
    // 0 draws no padlock, 1 draws the shackle closed, and any other value draws it open.
    const int locked = m_delegate->isTabLocked(const_cast<KXWindowTabs*>(this), m_tabDicts.at(index).guid);
    if (locked != 0) {
      // A small padlock: body and shackle, the shackle open on one side when unlocked.
      const QRectF box(rect.right() - 19, 5, 13, 13);
      painter.setPen(QPen(GrayColor(5), 1.5));
      painter.setBrush(Qt::NoBrush);
      QPainterPath shackle;
      shackle.moveTo(box.left() + 3.5, box.top() + 6);
      shackle.lineTo(box.left() + 3.5, box.top() + 3.5);
      shackle.arcTo(QRectF(box.left() + 3.5, box.top() + 0.5, 6, 6), 180, -180);
      if (locked == 1) shackle.lineTo(box.left() + 9.5, box.top() + 6);
      painter.drawPath(shackle);
      painter.fillRect(QRectF(box.left() + 1.5, box.top() + 6, 10, 6.5), GrayColor(5));
    }
  }
}

void KXWindowTabs::paintEvent(QPaintEvent* event) {
  // This catches both width changes and layouts forced by setting m_layoutWidth to 0.
  if (QWidget::width() != m_layoutWidth) layoutTabs();
  const Colors colours = colors();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  drawBands(painter, bounds, colours);
  const QRectF dirty = event->rect();

  const bool dragging = m_dragState == kTabDragging && validIndex(m_clickedTab);
  // Plain tabs come first, then the current tab, then the dragged or drop-target tab, so
  // highlighted edges and shadows lie on top of their neighbours.
  for (qint64 i = 0; i < m_tabDicts.size(); ++i) {
    if (i == m_currentTab || i == m_externalDragTab || (dragging && i == m_clickedTab)) continue;
    const QRectF r = rectForTab(i);
    // The dirty test is widened by 6 px on each side because the shadows and flared edges reach
    // about 5 px outside the tab rect.
    if (!r.isEmpty() && r.adjusted(-6, 0, 6, 0).intersects(dirty)) drawTab(painter, i, r, false, colours);
  }
  if (validIndex(m_currentTab) && !(dragging && m_currentTab == m_clickedTab)) {
    const QRectF r = rectForTab(m_currentTab);
    if (!r.isEmpty()) drawTab(painter, m_currentTab, r, true, colours);
  }
  if (dragging) {
    // The dragged tab is drawn from the live pointer position less the press offset.
    const QRectF r(m_currentDragPosition - m_clickOffset, 0, m_tabWidth, QWidget::height());
    drawTab(painter, m_clickedTab, r, true, colours);
  } else if (validIndex(m_externalDragTab)) {
    const QRectF r = rectForTab(m_externalDragTab);
    if (!r.isEmpty()) drawTab(painter, m_externalDragTab, r, true, colours);
  }
}

void KXWindowTabs::resizeEvent(QResizeEvent* event) {
  KXView::resizeEvent(event);
  layoutTabs();
}

// ---- Mouse

void KXWindowTabs::clearHover() {
  if (validIndex(m_hoverTab)) invalidateCloseButton(m_hoverTab);
  m_hoverTab = -1;
  m_hoverOverCloseButton = false;
}

void KXWindowTabs::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_delegate) {
    KXView::mousePressEvent(event);
    return;
  }
  const QPointF point = event->position();
  // A press outside any tab leaves m_clickedTab at -1 and the state idle, so later moves and the
  // release do nothing to the tabs.
  m_clickedTab = tabForPoint(point);
  clearHover();
  if (!validIndex(m_clickedTab)) return;
  const QString guid = m_tabDicts.at(m_clickedTab).guid;
  const QRectF tabRect = rectForTab(m_clickedTab);
  // Holding the close button starts kCloseHeld; nothing closes until release, and only if the
  // pointer is still on the button.
  if (closeButtonRect(tabRect).contains(point) && m_delegate->canCloseTab(this, guid)) {
    m_dragState = kCloseHeld;
    m_highlightOn = true;
    invalidateCloseButton(m_clickedTab);
    return;
  }
  // Dragging is offered only for left tabs, only when at least two are laid out and only if the
  // delegate allows it. Selection then waits for the release.
  const qint64 leftTabsLaidOut = m_lastLeftTab + 1;
  if (!m_tabDicts.at(m_clickedTab).right && leftTabsLaidOut >= 2 && m_delegate->canDragTabsInTabView(this)) {
    m_dragState = kTabPressed;
    m_dragToTab = m_clickedTab;
    m_startDragPoint = point;
    m_currentDragPosition = std::floor(point.x());
    // For example, a tab at 110 pressed at x 137.6 gives a drag position of 137 and an offset of
    // 27.
    m_clickOffset = std::floor(point.x()) - tabRect.left();
    return;
  }
  if (m_clickedTab != m_currentTab) {
    selectTabIndex(m_clickedTab);
    m_delegate->selectTab(this, guid);
  }
}

void KXWindowTabs::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_delegate) return;
  const qint64 tab = tabForPoint(event->position());
  if (!validIndex(tab)) return;
  if (closeButtonRect(rectForTab(tab)).contains(event->position())) {
    mousePressEvent(event);  // a quick second click on a close button is a click
    return;
  }
  // Only the tab already in front reports a double click; a double click on any other tab acts as
  // a press that selects it.
  if (tab == m_currentTab)
    m_delegate->doubleClickedTab(this, m_tabDicts.at(tab).guid);
  else
    mousePressEvent(event);
}

void KXWindowTabs::mouseMoveEvent(QMouseEvent* event) {
  const QPointF point = event->position();
  if (!(event->buttons() & Qt::LeftButton)) {
    // Hovering: the close button shows on the tab under the mouse when it may close.
    const qint64 tab = tabForPoint(point);
    // A tab that the delegate says cannot close gets no hover, so no close button is drawn on it.
    const qint64 hover =
        validIndex(tab) && m_delegate && m_delegate->canCloseTab(this, m_tabDicts.at(tab).guid) ? tab : -1;
    const bool overButton = hover >= 0 && closeButtonRect(rectForTab(hover)).contains(point);
    if (hover != m_hoverTab || overButton != m_hoverOverCloseButton) {
      if (validIndex(m_hoverTab)) invalidateCloseButton(m_hoverTab);
      m_hoverTab = hover;
      m_hoverOverCloseButton = overButton;
      if (validIndex(m_hoverTab)) invalidateCloseButton(m_hoverTab);
    }
    return;
  }
  switch (m_dragState) {
    case kCloseHeld: {
      const bool inside = closeButtonRect(rectForTab(m_clickedTab)).contains(point);
      if (inside != m_highlightOn) {
        m_highlightOn = inside;
        invalidateCloseButton(m_clickedTab);
      }
      return;
    }
    case kTabPressed:
      if (std::abs(point.x() - m_startDragPoint.x()) <= kTabsDragSlop &&
          std::abs(point.y() - m_startDragPoint.y()) <= kTabsDragSlop)
        return;
      // Forcing a layout here opens the gap at the tab's own slot and takes it out of the normal
      // flow.
      m_dragState = kTabDragging;
      m_layoutWidth = 0;
      layoutTabs();
      [[fallthrough]];
    case kTabDragging: {
      const double limit = validIndex(m_firstRightTab) ? rightLimit() : QWidget::width() - kTabsOverflowWidth;
      // The tab's left edge is kept between 0 and the limit less one tab width. For example, with
      // width 600, no right tabs, tab width 100 and offset 27, x stays in 27 to 495. The max keeps
      // the range valid when the limit is narrower than a tab.
      const double x =
          std::clamp(std::floor(point.x()), m_clickOffset, std::max(m_clickOffset, limit - m_tabWidth + m_clickOffset));
      if (x != m_currentDragPosition || !validIndex(m_clickedTab)) {
        m_currentDragPosition = x;
        if (validIndex(m_clickedTab)) m_tabDicts[m_clickedTab].pos = x - m_clickOffset;
        update();
      }
      // The target comes from the pointer, not from the tab's edge, capped at the last laid-out
      // left tab. For example, x 330 with a 10 px margin and width 100 gives 3.
      const qint64 target = std::min<qint64>(m_lastLeftTab, qint64((x - kTabsLeftMargin) / m_tabWidth));
      if (target != m_dragToTab && target >= 0) {
        m_dragToTab = target;
        layoutTabs();
        if (validIndex(m_clickedTab)) m_tabDicts[m_clickedTab].pos = x - m_clickOffset;
        update();
      }
      return;
    }
    default:
      return;
  }
}

void KXWindowTabs::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    KXView::mouseReleaseEvent(event);
    return;
  }
  // The state and the clicked tab are cleared before any delegate call.
  const int state = std::exchange(m_dragState, int(kIdle));
  const qint64 clicked = std::exchange(m_clickedTab, -1);
  if (!m_delegate || !validIndex(clicked)) {
    m_highlightOn = false;
    return;
  }
  const QString guid = m_tabDicts.at(clicked).guid;
  switch (state) {
    case kTabDragging: {
      // The strip reorders its own list first, then tells the delegate to select the tab and where
      // it went.
      const qint64 target = std::clamp<qint64>(m_dragToTab, 0, m_tabDicts.size() - 1);
      const bool wasCurrent = clicked == m_currentTab;
      if (target != clicked) {
        const TabDict moved = m_tabDicts.takeAt(clicked);
        m_tabDicts.insert(target, moved);
        // Clearing the current tab makes selectTabIndex run even when the target equals the old
        // current index; clearing the first overflow tab makes the next layout rebuild the menu in
        // the new order.
        m_currentTab = -1;
        m_firstOverflowTab = -1;
        selectTabIndex(target);
        m_delegate->selectTab(this, guid);
        m_delegate->didDragTab(this, guid, target);
      } else {
        selectTabIndex(target);
        // Dropped back in place, the delegate hears a selection only if the tab was not already in
        // front.
        if (!wasCurrent) m_delegate->selectTab(this, guid);
      }
      // Laying out again closes the drag gap and returns the tab to its slot.
      m_layoutWidth = 0;
      layoutTabs();
      update();
      break;
    }
    case kTabPressed:
      if (clicked != m_currentTab) {
        selectTabIndex(clicked);
        m_delegate->selectTab(this, guid);
      }
      break;
    case kCloseHeld: {
      // The close goes ahead only if the pointer was still on the button at release.
      const bool close = m_highlightOn;
      m_highlightOn = false;
      invalidateCloseButton(clicked);
      if (close) m_delegate->closeTab(this, guid);
      break;
    }
    default:
      break;
  }
  m_highlightOn = false;
}

void KXWindowTabs::leaveEvent(QEvent* event) {
  KXView::leaveEvent(event);
  clearHover();
  // Leaving while the close button is held turns off its highlight, so releasing outside does not
  // close the tab; a move back inside lights it again.
  if (m_dragState == kCloseHeld && m_highlightOn) {
    m_highlightOn = false;
    invalidateCloseButton(m_clickedTab);
  }
}

void KXWindowTabs::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = menuForPoint(event->pos());
  if (!menu) return;
  menu->exec(event->globalPos());
  // Deleted later, so each call of menuForPoint needs a fresh menu from the delegate.
  menu->deleteLater();
}

QString KXWindowTabs::toolTipAt(const QPointF& point) const {
  const qint64 tab = tabForPoint(point);
  if (!validIndex(tab)) return QString();
  const QRectF area = rectForTab(tab).adjusted(kTabsTitleInset, 0, -kTabsTitleInset, 0);
  if (!area.contains(point)) return QString();
  const QString& name = m_tabDicts.at(tab).name;
  const double nameWidth = SizeOfTextInFont(name, TabsTitleFont(tab == m_currentTab)).width();
  // A tip is given only when the name, measured in the tab's font, is wider than the tab width
  // less 55, near the 54 px the title area loses to its insets.
  return nameWidth > m_tabWidth - 55 ? name : QString();
}

bool KXWindowTabs::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = toolTipAt(help->pos());
    if (tip.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), tip, this, rectForTab(tabForPoint(help->pos())).toAlignedRect());
    // Every tooltip event stops here, so the base class never shows one of its own.
    return true;
  }
  return KXView::event(event);
}

// ---- Drops from outside

void KXWindowTabs::externalDragAt(QDropEvent* event) {
  const qint64 tab = tabForPoint(event->position());
  const qint64 previous = m_externalDragTab;
  // Enter and move share this; the drop is offered as a copy only over a tab the delegate will
  // take the data on, and the strip repaints only when the lit tab changes.
  if (m_delegate && validIndex(tab) &&
      m_delegate->canDragPasteboard(this, event->mimeData(), m_tabDicts.at(tab).guid)) {
    m_externalDragTab = tab;
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    m_externalDragTab = -1;
    event->ignore();
  }
  if (previous != m_externalDragTab) update();
}

void KXWindowTabs::dragEnterEvent(QDragEnterEvent* event) {
  externalDragAt(event);
  // Entering is accepted so that moves over other tabs keep arriving.
  if (!event->isAccepted()) event->accept();
}

void KXWindowTabs::dragMoveEvent(QDragMoveEvent* event) { externalDragAt(event); }

void KXWindowTabs::dragLeaveEvent(QDragLeaveEvent* event) {
  KXView::dragLeaveEvent(event);
  // The lit tab is cleared when the drag leaves, so no highlight is left behind.
  if (m_externalDragTab >= 0) {
    m_externalDragTab = -1;
    update();
  }
}

void KXWindowTabs::dropEvent(QDropEvent* event) {
  const qint64 tab = tabForPoint(event->position());
  bool done = false;
  // The delegate is asked again at the drop point, because the pointer may have moved since the
  // last move event.
  if (m_delegate && validIndex(tab) && m_delegate->canDragPasteboard(this, event->mimeData(), m_tabDicts.at(tab).guid))
    done = m_delegate->didDragPasteboard(this, event->mimeData(), m_tabDicts.at(tab).guid);
  // The highlight is cleared whether or not the delegate took the drop, and its answer goes to
  // KXFinishCopyDrop.
  m_externalDragTab = -1;
  update();
  KXFinishCopyDrop(event, done);
}
