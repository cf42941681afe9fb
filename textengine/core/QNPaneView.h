#pragma once

// What the engine asks of the view that shows a pane: its geometry, whether it has the focus,
// redraws and scroll reports. The draft view implements it; a pane's view object is reached
// through PaneViewOf.

#include <QRectF>
#include <Qt>

class QObject;
struct Pane;

class QNPaneView {
 public:
  virtual ~QNPaneView() = default;
  // The view's bounds and the part of them that is visible, in view coordinates (y down).
  virtual QRectF paneBounds() const = 0;
  virtual QRectF paneVisibleRect() const = 0;
  // The horizontal scroll position of the view's scroll view.
  virtual double paneHorizontalPosition() const { return 0; }
  // The view is its window's focus widget and the window is the active one.
  virtual bool paneIsFocused() const { return false; }
  virtual void paneNeedsDisplay() {}
  virtual void paneNeedsDisplayInRect(const QRectF& rect) { (void)rect; }
  // Scroll reports: the limits changed; the scroll view is to show position (engine units).
  virtual void paneSetScrollLimits() {}
  virtual void paneScrollToVertical(double position, bool relative, bool redraw) {
    (void)position, (void)relative, (void)redraw;
  }
  // A mouse selection dragged outside the visible rect: scroll one step towards it (direction 3
  // towards the start, 0 towards the end).
  virtual void paneAutoScroll(int direction, bool vertical) { (void)direction, (void)vertical; }
  // Make the view its window's focus.
  virtual void paneTakeFocus() {}
  // Show this mouse cursor over the view.
  virtual void paneSetCursor(Qt::CursorShape shape) { (void)shape; }
};

// The pane's view as the engine sees it; null when the pane has none or it is of another kind.
QNPaneView* PaneViewOf(const Pane* pane);
// YES when the view is its window's focus and that window is the active one.
bool ViewIsFocused(QObject* view);
