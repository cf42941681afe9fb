/*
 * Shows the delegate's pictures in a grid of equal cells whose column count follows the scroll
 * area's width, with mouse and keyboard selection, optional multiple selection and, for mutable
 * collections, a press-and-hold that starts an external drag. gridSize is the base of all
 * geometry: rectForPicture, indexForPoint, paintEvent, the scroll helpers and the vertical arrow
 * moves each recompute it from the delegate's image size and the usable width. reloadData sizes
 * the widget to that grid, and an event filter on the scroll area's viewport reruns it on every
 * resize while keeping the selection. The selection set, m_anchor and m_firstClick are shared by
 * mouse down, move and release and by the Shift-arrow moves, which all change the range through
 * moveEndTo and extendSelectionFrom.
 */
#include "KXPictureCollection.h"

#include "KXDrawing.h"
#include "KXKernel.h"
#include "KXPopoverBaseVC.h"
#include "Kolor.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Space between neighbouring cells; a cell's slot, or pitch, is its size plus this gap.
constexpr double gridGap = 10;
// Inset of the first cell from the grid's edge, and how far the selection highlight reaches beyond
// a cell.
constexpr double gridMargin = 5;
constexpr double gridDefaultImageSize = 120;
// The width of a regular legacy scroller, for a grid without a scroll area around it.
constexpr double gridLegacyScrollerWidth = 15;
// How long a press on a mutable collection must be held before an external drag starts; any mouse
// move before then cancels it.
constexpr int gridDragHoldMs = 750;

// Mouse positions are floored to whole pixels before they are hit-tested.
QPointF gridFloor(const QPointF& p) { return QPointF(std::floor(p.x()), std::floor(p.y())); }

}  // namespace

KXPictureCollection::KXPictureCollection(QWidget* parent) : KXView(parent) {
  // paintEvent fills every dirty rectangle itself, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
}

KXPictureCollection::~KXPictureCollection() = default;

// Reads the delegate's flags once; a missing answer counts as false. The collection is mutable
// only when the delegate can add pictures and also says so, and an empty last cell is required
// only for a mutable one. Drops are accepted only when mutable.
void KXPictureCollection::awakeFromNib() {
  if (m_delegate) {
    isMutable = m_delegate->respondsToAddPictures() && m_delegate->pictureCollectionIsMutable(this).value_or(false);
    m_allowMultiple = m_delegate->pictureCollectionAllowsMultipleSelection(this).value_or(false);
    m_requireEmptyLastCell = isMutable && m_delegate->pictureCollectionRequireEmptyLastCell(this).value_or(false);
  }
  setAcceptDrops(isMutable);
  watchScrollArea();
}

// Without a delegate the collection is empty, and every index-based method sees no pictures.
unsigned KXPictureCollection::pictureCount() { return m_delegate ? m_delegate->numberOfPicturesInCollection(this) : 0; }

QAbstractScrollArea* KXPictureCollection::scrollArea() const {
  // The grid is expected to be the widget inside a scroll area's viewport, so the viewport's
  // parent is the scroll area; otherwise this is null and geometry falls back.
  QWidget* viewport = parentWidget();
  return viewport ? qobject_cast<QAbstractScrollArea*>(viewport->parentWidget()) : nullptr;
}

// The viewport is resized after its scroll area has taken its new size, so both are current
// when the grid follows.
void KXPictureCollection::watchScrollArea() {
  QAbstractScrollArea* area = scrollArea();
  // Nothing to do when the filter already sits on this viewport; removing it from an earlier
  // viewport keeps resizes from being handled twice.
  if (!area || m_watchedArea == area->viewport()) return;
  if (m_watchedArea) m_watchedArea->removeEventFilter(this);
  m_watchedArea = area->viewport();
  m_watchedArea->installEventFilter(this);
}

QRectF KXPictureCollection::visibleRect() const {
  QAbstractScrollArea* area = scrollArea();
  if (!area) return QRectF();
  // A scrolled grid has a negative position inside the viewport, so -pos() is the viewport's
  // top-left in grid coordinates. Empty without a scroll area.
  return QRectF(QPointF(-pos()), QSizeF(area->viewport()->size()));
}

double KXPictureCollection::usableWidth() const {
  QAbstractScrollArea* area = scrollArea();
  // Negative (-17), so gridSize falls back to one column and reloadData clamps the width to 0.
  if (!area) return -2 - gridLegacyScrollerWidth;
  const double scroller = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area->verticalScrollBar());
  // The scroller's width is taken off whether or not it shows, so the column count does not change
  // when a scroller appears.
  return area->width() - 2 * area->frameWidth() - scroller;
}

// Columns are the whole slots that fit the usable width, at least one, and rows round up. With a
// width of 400 and an image size of 120, 400 / 130 gives 3 columns; 7 pictures need 3 rows, and 6
// pictures with an empty last cell required fill 2 rows exactly and get a third.
QSize KXPictureCollection::gridSize(QSizeF* cellSize) {
  const unsigned count = pictureCount();
  const double s =
      m_delegate ? m_delegate->pictureCollectionImageSize(this).value_or(gridDefaultImageSize) : gridDefaultImageSize;
  const int columns = std::max(1, int(usableWidth() / (s + gridGap)));
  int rows = int((count + unsigned(columns) - 1) / unsigned(columns));
  if (m_requireEmptyLastCell && unsigned(columns * rows) == count) ++rows;
  // The cell width splits the widget's current width, less one gap per column: a width of 400 over
  // 3 columns gives floor(370 / 3) = 123. The height is the image size.
  if (cellSize) *cellSize = QSizeF(std::floor((width() - gridGap * columns) / columns), s);
  return QSize(columns, rows);
}

// Row-major layout: with 3 columns and 123 x 120 cells, index 4 is column 1, row 1, at (133 + 5,
// 130 + 5).
QRectF KXPictureCollection::rectForPicture(std::uint32_t index) {
  QSizeF cell;
  const QSize grid = gridSize(&cell);
  const int c = int(index % unsigned(grid.width()));
  const int r = int(index / unsigned(grid.width()));
  return QRectF((cell.width() + gridGap) * c + gridMargin, (cell.height() + gridGap) * r + gridMargin, cell.width(),
                cell.height());
}

KXImage KXPictureCollection::dragPicture(std::uint32_t index) {
  return m_delegate ? m_delegate->pictureCollectionPictureAtIndex(this, index) : KXImage();
}

// The focus ring surrounds the scroll area rather than the grid, which is why focus changes
// repaint the area.
QRect KXPictureCollection::focusRingRect() const {
  QAbstractScrollArea* area = scrollArea();
  return area ? area->geometry() : QRect();
}

// Points in the right margin clamp to the last column, rows are not clamped downward, and a point
// past the last picture gives -1, as does an empty last cell. With a 133 x 130 slot and 3 columns,
// (300, 140) is column 2, row 1, index 5. The slot checks keep zero-sized cells from dividing by
// zero.
std::int64_t KXPictureCollection::indexForPoint(const QPointF& point) {
  QSizeF cell;
  const QSize grid = gridSize(&cell);
  const double slotWidth = cell.width() + gridGap;
  const double slotHeight = cell.height() + gridGap;
  int column = slotWidth > 0 ? int(point.x() / slotWidth) : 0;
  column = std::clamp(column, 0, grid.width() - 1);
  const int row = slotHeight > 0 ? std::max(0, int(point.y() / slotHeight)) : 0;
  const std::int64_t index = std::int64_t(row) * grid.width() + column;
  return index < std::int64_t(pictureCount()) ? index : -1;
}

void KXPictureCollection::reloadData() {
  watchScrollArea();
  const QRectF visible = visibleRect();
  // Whether to ask for badges is decided here once, not on every paint.
  m_canBadgeImage = m_delegate && m_delegate->respondsToBadges();
  // Take the new width first: the cell size, and so the height, depend on it.
  const int newWidth = std::max(0, int(float(usableWidth())));
  if (newWidth != width()) resize(newWidth, height());
  QSizeF cell;
  const QSize grid = gridSize(&cell);
  // The grid is never shorter than the viewport, so its opaque fill covers the viewport. Three
  // rows of 120 high give 3 * 130 + 1 = 391.
  const float height = std::max(float(visible.height()), float((cell.height() + gridGap) * grid.height() + 1));
  resize(newWidth, int(height));
  update();
  // A live resize keeps the selection; only the layout changes.
  if (m_liveResize) return;
  selection.clear();
  // Otherwise the selection resets to index 0, but only when rows remain after one is subtracted
  // for a required empty last cell.
  if (grid.height() - (m_requireEmptyLastCell ? 1 : 0) > 0) {
    selection.insert(0);
    ensureSelectionVisible();
  }
}

void KXPictureCollection::selectIndexes(const IndexSet& indexes) {
  selection.clear();
  if (!indexes.empty()) {
    // The delegate is asked again here rather than using the flag read in awakeFromNib; without
    // multiple selection only the set's first index is kept.
    const bool multiple = m_delegate && m_delegate->pictureCollectionAllowsMultipleSelection(this).value_or(false);
    if (multiple)
      selection = indexes;
    else
      selection.insert(*indexes.begin());
  } else if (pictureCount() > 0) {
    // Empty input falls back to the first picture when there is one. Unlike selectIndex, the
    // delegate is not told of the change.
    selection.insert(0);
  }
  update();
  ensureSelectionVisible();
}

// Used by the keyboard moves: the selection becomes this one picture, it is scrolled into view and
// the delegate is told.
void KXPictureCollection::selectIndex(std::uint32_t index) {
  selection = {index};
  ensureSelectionVisible();
  update();
  if (m_delegate) m_delegate->pictureCollectionSelectionChanged(this);
}

void KXPictureCollection::extendSelectionFrom(std::uint32_t from, std::uint32_t to) {
  // Toggles each index of the half-open range [from, to); nothing happens when from >= to. From
  // {2}, (3, 6) gives {2, 3, 4, 5}.
  for (std::uint32_t i = from; i < to; ++i)
    if (!selection.erase(i)) selection.insert(i);
  // The pressed picture stays selected even when the toggled range passes over it.
  if (m_firstClick >= 0) selection.insert(std::uint32_t(m_firstClick));
  update();
  ensureSelectionVisible();
}

void KXPictureCollection::invalidatePicture(std::uint32_t index) {
  // Grown by the margin so the selection highlight around the cell is repainted as well.
  update(rectForPicture(index).adjusted(-gridMargin, -gridMargin, gridMargin, gridMargin).toAlignedRect());
}

void KXPictureCollection::scrollToY(double y) {
  // Negative targets become 0; the scroll bar clamps values past its maximum itself.
  if (QAbstractScrollArea* area = scrollArea()) area->verticalScrollBar()->setValue(int(std::max(0.0, y)));
}

void KXPictureCollection::ensureSelectionVisible() {
  if (selection.empty()) return;
  const QRectF visible = visibleRect();
  for (std::uint32_t i : selection)
    if (visible.contains(rectForPicture(i))) return;
  const QRectF r = rectForPicture(*selection.begin()).adjusted(-gridMargin, -gridMargin, gridMargin, gridMargin);
  // When the first selected picture fits from the top of the grid, scroll to the top.
  if (visible.height() >= r.bottom()) {
    scrollToY(0);
    return;
  }
  // Otherwise it is placed about half the rows that fit from the top: with a 400-high viewport and
  // 130-high slots, floor(400 / 130) = 3 and (3 - 1) * 0.5 gives 1, so one row above it shows. The
  // result is clamped so the view does not scroll past the grid's end.
  const int k = int((std::floor(float(visible.height() / r.height())) - 1) * 0.5f);
  scrollToY(std::min(float(height() - visible.height()), float(r.y() - k * r.height())));
}

void KXPictureCollection::paintEvent(QPaintEvent* event) {
  const QRectF dirty(event->rect());
  QPainter painter(this);
  // The background is filled first, so a dirty area below the last picture is still painted even
  // when the loop below never runs.
  painter.fillRect(dirty, externalDragging ? QColor(255, 255, 147) : GrayColor(g_darkMode ? 4 : 1));
  const std::int64_t first = indexForPoint(dirty.topLeft());
  if (first < 0) return;
  const unsigned count = pictureCount();
  QSizeF cell;
  const QSize grid = gridSize(&cell);
  const QColor selected = palette().color(QPalette::Active, QPalette::Highlight);
  for (std::uint32_t i = std::uint32_t(first); i < count; ++i) {
    const int c = int(i % unsigned(grid.width()));
    const int r = int(i / unsigned(grid.width()));
    QRectF rect((cell.width() + gridGap) * c + gridMargin, (cell.height() + gridGap) * r + gridMargin, cell.width(),
                cell.height());
    // The last column widens to the grid's right edge less the margin, so its pictures are placed
    // in the space that remains.
    if (c == grid.width() - 1) rect.setWidth(width() - gridMargin - rect.x());
    const QRectF grown = rect.adjusted(-gridMargin, -gridMargin, gridMargin, gridMargin);
    // Rows only grow downward: nothing after this one can meet the dirty area.
    if (grown.top() >= dirty.bottom()) break;
    if (!grown.intersects(dirty)) continue;
    const bool isSelected = selection.count(i) != 0;
    if (isSelected) painter.fillRect(grown, selected);
    // Selected pictures and their badges are drawn at 0.9 of full strength over the highlight.
    const double fraction = isSelected ? 0.9 : 1.0;
    // first >= 0 implies a picture count above zero, which needs a delegate, so m_delegate is set
    // here.
    const KXImage picture = m_delegate->pictureCollectionPictureAtIndex(this, i);
    if (!picture.isNull()) {
      QRectF fitted(QPointF(0, 0), picture.size());
      CenterRectangle(fitted, rect);
      picture.drawInRect(painter, fitted, fraction);
    }
    if (!m_canBadgeImage) continue;
    const KXImage badge = m_delegate->pictureCollectionBadgeForPictureAtIndex(this, i);
    if (badge.isNull()) continue;
    // A badge gets a square of at most 16 pixels, never larger than the cell, and is pinned to the
    // cell's bottom-right corner.
    const double side = std::min({rect.width(), rect.height(), 16.0});
    QRectF badgeRect(QPointF(0, 0), badge.size());
    CenterRectangle(badgeRect, QRectF(0, 0, side, side));
    badgeRect.moveBottomRight(rect.bottomRight());
    badge.drawInRect(painter, badgeRect, fraction);
  }
}

// True while a press on a mutable collection is waiting for its hold time.
bool KXPictureCollection::dragPending() const { return m_dragStartTimer && m_dragStartTimer->isActive(); }

void KXPictureCollection::cancelDragStart() {
  if (m_dragStartTimer) m_dragStartTimer->stop();
  m_dragEvent.reset();
}

void KXPictureCollection::mouseDown(const QPointF& position, int clickCount, Qt::KeyboardModifiers modifiers) {
  const QPointF point = gridFloor(position);
  m_clickOnSelected = false;
  // An empty area sets m_firstClick to -1 and clears the anchor but leaves the selection, so the
  // moves that follow do nothing.
  m_firstClick = indexForPoint(point);
  if (m_firstClick < 0) {
    m_anchor = -1;
    return;
  }
  cancelDragStart();
  const std::size_t before = selection.size();
  if (clickCount == 2) {
    // The first press of a double click has already set the selection; the delegate hears of the
    // double click only when something was selected.
    if (before > 0 && m_delegate) m_delegate->pictureCollectionDoubleClick(this);
    return;
  }
  if (clickCount != 1) return;
  const std::uint32_t c = std::uint32_t(m_firstClick);
  // Control toggles the picture but never removes the last selected one; without multiple
  // selection it replaces the selection. m_firstClick is -1 afterwards, so dragging does not
  // extend anything.
  if (modifiers & Qt::ControlModifier) {
    m_firstClick = -1;
    if (selection.count(c)) {
      if (selection.size() == 1) return;
      selection.erase(c);
    } else {
      if (!m_allowMultiple) selection.clear();
      selection.insert(c);
    }
    update();
    return;
  }
  // Shift extends the current range to the click. From {2, 3}, a click on 6 anchors at 2 and
  // toggles 4 to 6, giving {2..6}; from {5, 6}, a click on 2 anchors after 6 and toggles 2 to 4,
  // giving {2..6}. m_firstClick becomes the end the range keeps.
  if ((modifiers & Qt::ShiftModifier) && m_allowMultiple && before > 0) {
    const std::uint32_t f = *selection.begin();
    const std::uint32_t l = *selection.rbegin();
    if (c >= f) {
      m_anchor = std::int32_t(f);
      extendSelectionFrom(l + 1, c + 1);
      m_firstClick = f;
    } else {
      m_anchor = std::int32_t(l + 1);
      extendSelectionFrom(c, f);
      m_firstClick = l;
    }
    return;
  }
  if (m_allowMultiple) m_anchor = std::int32_t(c);
  update();
  // A plain click on a picture already selected keeps a multiple selection, so it can be dragged
  // as a whole; release collapses it if the mouse did not move.
  if (!selection.count(c)) selection = {c};
  if (isMutable) {
    if (!m_dragStartTimer) {
      m_dragStartTimer = new QTimer(this);
      m_dragStartTimer->setSingleShot(true);
      connect(m_dragStartTimer, &QTimer::timeout, this, [this] { startExternalDrag(); });
    }
    // The press position is kept for startExternalDrag, which the timer calls once the hold time
    // passes.
    m_dragEvent = position;
    m_dragStartTimer->start(gridDragHoldMs);
  }
  m_clickOnSelected = true;
}

void KXPictureCollection::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return KXView::mousePressEvent(event);
  mouseDown(event->position(), 1, event->modifiers());
}

void KXPictureCollection::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return KXView::mouseDoubleClickEvent(event);
  mouseDown(event->position(), 2, event->modifiers());
}

// Moves the free end of the range at the anchor to n, toggling what lies between.
void KXPictureCollection::moveEndTo(std::int64_t n) {
  // a is the anchor, f the first selected index and e one past the last, both a when empty; n is
  // the range's new free end. This assumes the selection is one contiguous range. At or past the
  // anchor, what lies before the anchor is toggled off and the gap between e and n toggled,
  // leaving [a, n); before it, [a, e) is toggled off and the gap between f and n toggled, leaving
  // [n, a). With anchor 2, {2, 3} and n = 6, indices 4 and 5 are added.
  const std::int64_t a = m_anchor;
  const std::int64_t f = selection.empty() ? a : std::int64_t(*selection.begin());
  const std::int64_t e = selection.empty() ? a : std::int64_t(*selection.rbegin()) + 1;
  if (n >= a) {
    if (f < a) extendSelectionFrom(std::uint32_t(f), std::uint32_t(a));
    if (e != n) extendSelectionFrom(std::uint32_t(std::min(e, n)), std::uint32_t(std::max(e, n)));
  } else {
    if (e > a) extendSelectionFrom(std::uint32_t(a), std::uint32_t(e));
    if (f != n) extendSelectionFrom(std::uint32_t(std::min(f, n)), std::uint32_t(std::max(f, n)));
  }
}

void KXPictureCollection::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return KXView::mouseMoveEvent(event);
  // The first move during the hold cancels the drag and collapses the selection to the pressed
  // picture; with single selection tracking also ends, so the move changes nothing further.
  if (dragPending()) {
    cancelDragStart();
    selection.clear();
    if (m_firstClick >= 0) selection.insert(std::uint32_t(m_firstClick));
    if (!m_allowMultiple) m_firstClick = -1;
  }
  if (m_firstClick == -1) return;
  const unsigned count = pictureCount();
  std::int64_t i = indexForPoint(gridFloor(event->position()));
  // A point over no picture counts as just past the last one.
  if (i < 0) i = count;
  std::int64_t compared = i;
  if (!m_allowMultiple) {
    // With single selection the selection follows the pointer, but only over pictures.
    if (i < std::int64_t(count)) {
      selection = {std::uint32_t(i)};
      update();
      ensureSelectionVisible();
    }
  } else {
    // Past the last picture the range ends at the end of the grid, never beyond it: an index
    // of no picture must not get into the selection.
    compared = i >= m_anchor ? std::min<std::int64_t>(i + 1, count) : i;
    moveEndTo(compared);
  }
  // The release collapse is kept only while this end still equals the pressed index.
  if (compared != m_firstClick) m_clickOnSelected = false;
}

void KXPictureCollection::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return KXView::mouseReleaseEvent(event);
  // A release before the hold time passes never starts a drag.
  cancelDragStart();
  if (m_allowMultiple && m_clickOnSelected && m_firstClick >= 0 && selection.size() != 1) {
    selection = {std::uint32_t(m_firstClick)};
    update();
  }
  // The delegate is told on every left release, even when nothing changed.
  if (m_delegate) m_delegate->pictureCollectionSelectionChanged(this);
}

void KXPictureCollection::moveLeft() {
  const unsigned count = pictureCount();
  if (count == 0) return;
  // With nothing selected, left and up go to the first picture and right and down to the last.
  if (selection.empty()) return selectIndex(0);
  const std::uint32_t first = *selection.begin();
  if (first > 0) return selectIndex(first - 1);
  // At the first picture a single selection only scrolls into view, while a multiple one collapses
  // to index 0.
  if (selection.size() == 1) return ensureSelectionVisible();
  selectIndex(0);
}

void KXPictureCollection::moveRight() {
  const unsigned count = pictureCount();
  if (count == 0) return;
  if (selection.empty()) return selectIndex(count - 1);
  const std::uint32_t last = *selection.rbegin();
  if (last + 1 < count) return selectIndex(last + 1);
  if (selection.size() == 1) return ensureSelectionVisible();
  selectIndex(last);
}

void KXPictureCollection::moveUp() {
  const unsigned count = pictureCount();
  if (count == 0) return;
  if (selection.empty()) return selectIndex(0);
  const std::uint32_t columns = std::uint32_t(gridSize(nullptr).width());
  const std::uint32_t first = *selection.begin();
  if (first >= columns) return selectIndex(first - columns);
  // From the first row, up goes to index 0.
  if (first > 0) return selectIndex(0);
  if (selection.size() == 1) return ensureSelectionVisible();
  selectIndex(0);
}

void KXPictureCollection::moveDown() {
  const unsigned count = pictureCount();
  if (count == 0) return;
  if (selection.empty()) return selectIndex(count - 1);
  const std::uint32_t columns = std::uint32_t(gridSize(nullptr).width());
  const std::uint32_t last = *selection.rbegin();
  // Down moves a row from the last selected picture, clamped to the last one: with 3 columns and 7
  // pictures, 5 goes to 6.
  if (last < count - 1) return selectIndex(std::min(count - 1, last + columns));
  if (selection.size() == 1) return ensureSelectionVisible();
  selectIndex(last);
}

void KXPictureCollection::moveToBeginningOfDocument() {
  if (pictureCount() == 0) return;
  if (selection.size() == 1 && *selection.begin() == 0) return ensureSelectionVisible();
  selectIndex(0);
}

void KXPictureCollection::moveToEndOfDocument() {
  const unsigned count = pictureCount();
  if (count == 0) return;
  if (selection.size() == 1 && *selection.begin() == count - 1) return ensureSelectionVisible();
  selectIndex(count - 1);
}

// The range rule with the anchor at the far end of the selection, so it only grows towards the
// move: towardsEnd puts the anchor at the first selected picture, else after the last one.
void KXPictureCollection::modifySelection(bool towardsEnd, std::int64_t n) {
  // m_firstClick is cleared so extendSelectionFrom does not add the pressed picture back. Callers
  // make sure the selection is not empty.
  m_firstClick = -1;
  m_anchor = std::int32_t(towardsEnd ? *selection.begin() : *selection.rbegin() + 1);
  moveEndTo(n);
  ensureSelectionVisible();
}

void KXPictureCollection::moveLeftAndModifySelection() {
  if (!m_allowMultiple || selection.empty()) return moveLeft();
  if (pictureCount() == 0) return;
  // n is the range's new start, one before the first selected picture and not below 0.
  modifySelection(false, std::max<std::int64_t>(std::int64_t(*selection.begin()) - 1, 0));
}

void KXPictureCollection::moveRightAndModifySelection() {
  if (!m_allowMultiple || selection.empty()) return moveRight();
  const unsigned count = pictureCount();
  if (count == 0) return;
  // n is the new half-open end, taking in the next picture: {2, 3} anchors at 2 with n = 5 and
  // becomes {2, 3, 4}; capped at the count.
  modifySelection(true, std::min<std::int64_t>(count, std::int64_t(*selection.rbegin()) + 2));
}

void KXPictureCollection::moveUpAndModifySelection() {
  if (!m_allowMultiple || selection.empty()) return moveUp();
  if (pictureCount() == 0) return;
  const std::int64_t columns = gridSize(nullptr).width();
  // Up extends the start a whole row back, stopping at index 0.
  modifySelection(false, std::max<std::int64_t>(std::int64_t(*selection.begin()) - columns, 0));
}

void KXPictureCollection::moveDownAndModifySelection() {
  if (!m_allowMultiple || selection.empty()) return moveDown();
  const unsigned count = pictureCount();
  if (count == 0) return;
  const std::int64_t columns = gridSize(nullptr).width();
  // Down extends the end a whole row forward, stopping at the count.
  modifySelection(true, std::min<std::int64_t>(count, std::int64_t(*selection.rbegin()) + 1 + columns));
}

void KXPictureCollection::moveToBeginningOfDocumentAndModifySelection() {
  if (!m_allowMultiple || selection.empty()) return moveToBeginningOfDocument();
  if (pictureCount() == 0) return;
  modifySelection(false, 0);
}

void KXPictureCollection::moveToEndOfDocumentAndModifySelection() {
  if (!m_allowMultiple || selection.empty()) return moveToEndOfDocument();
  const unsigned count = pictureCount();
  if (count == 0) return;
  modifySelection(true, count);
}

void KXPictureCollection::scrollPageDown() {
  QSizeF cell;
  gridSize(&cell);
  const QRectF visible = visibleRect();
  // Pages move by whole slots that fit in the viewport: a 400-high viewport with 130-high slots
  // scrolls by 390, and never so far that the grid's end rises above the viewport's bottom.
  const int k = int(visible.height() / (cell.height() + gridGap));
  scrollToY(std::min(visible.y() + k * (cell.height() + gridGap), height() - visible.height()));
}

void KXPictureCollection::scrollPageUp() {
  QSizeF cell;
  gridSize(&cell);
  const QRectF visible = visibleRect();
  const int k = int(visible.height() / (cell.height() + gridGap));
  scrollToY(visible.y() - k * (cell.height() + gridGap));
}

void KXPictureCollection::keyPressEvent(QKeyEvent* event) {
  // Any key closes open popovers first.
  KXPopoverBaseVC::closePopovers();
  const int key = event->key();
  if (!hasFocus() || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
    return KXView::keyPressEvent(event);
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  switch (key) {
    case Qt::Key_Left:
      extend ? moveLeftAndModifySelection() : moveLeft();
      break;
    case Qt::Key_Right:
      extend ? moveRightAndModifySelection() : moveRight();
      break;
    case Qt::Key_Up:
      extend ? moveUpAndModifySelection() : moveUp();
      break;
    case Qt::Key_Down:
      extend ? moveDownAndModifySelection() : moveDown();
      break;
    case Qt::Key_Home:
      // Home and End extend the selection only with Shift; otherwise they call the scroll methods.
      // The page keys ignore Shift.
      extend ? moveToBeginningOfDocumentAndModifySelection() : scrollToBeginningOfDocument();
      break;
    case Qt::Key_End:
      extend ? moveToEndOfDocumentAndModifySelection() : scrollToEndOfDocument();
      break;
    case Qt::Key_PageDown:
      scrollPageDown();
      break;
    case Qt::Key_PageUp:
      scrollPageUp();
      break;
    default:
      return KXView::keyPressEvent(event);
  }
  event->accept();
}

void KXPictureCollection::focusInEvent(QFocusEvent* event) {
  // The scroll area is repainted because its geometry is the focus ring rectangle.
  if (QAbstractScrollArea* area = scrollArea()) area->update();
  KXView::focusInEvent(event);
}

void KXPictureCollection::focusOutEvent(QFocusEvent* event) {
  if (QAbstractScrollArea* area = scrollArea()) area->update();
  KXView::focusOutEvent(event);
}

bool KXPictureCollection::eventFilter(QObject* watched, QEvent* event) {
  // Resizing the scroll area is a live resize: the layout follows, the selection stays.
  if (watched == m_watchedArea && event->type() == QEvent::Resize) {
    // The flag keeps reloadData from resetting the selection; the event is still passed on.
    m_liveResize = true;
    reloadData();
    m_liveResize = false;
  }
  return KXView::eventFilter(watched, event);
}
