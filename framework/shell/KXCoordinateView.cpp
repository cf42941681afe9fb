/*
 * Draws an x/y pad and turns pointer presses and left-button drags into two values in [-1, 1].
 * paintEvent fills the inset field and draws its border and centre lines, then, only when enabled,
 * a cross marker at the stored values. trackPointer maps each axis through padAxisValue, stores
 * both values, and emits action and redraws only when either changed.
 */
#include "KXCoordinateView.h"

#include "KXKernel.h"
#include "Kolor.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The clamp runs in float, so stored values carry float precision, the same precision trackPointer
// produces.
double padClamp(double v) { return double(std::clamp(float(v), -1.0f, 1.0f)); }

// One axis of a pointer position: the distance from the centre line as a part of half the
// field, snapped to 0 within 3 points or 5 percent of the centre.
double padAxisValue(double distance, double halfLength) {
  if (halfLength <= 0) return 0;
  const double a = std::min(std::fabs(distance), halfLength);
  const float r = float(a / halfLength);
  // Example: with half length 50, a distance of 2 gives 0 (within 3 points), and a distance of -20
  // gives -0.4.
  if (a <= 3 || r <= 0.05f) return 0;
  return distance < 0 ? -double(r) : double(r);
}

}  // namespace

KXCoordinateView::KXCoordinateView(const QRect& frame, QWidget* parent) : KXView(parent) {
  QRect r = frame;
  // Example: a 100×60 frame becomes 99×59.
  if (r.width() % 2 == 0) r.setWidth(r.width() - 1);
  if (r.height() % 2 == 0) r.setHeight(r.height() - 1);
  setGeometry(r);
}

void KXCoordinateView::setX(double x) {
  m_x = padClamp(x);
  update();
}

void KXCoordinateView::setY(double y) {
  m_y = padClamp(y);
  update();
}

QRectF KXCoordinateView::field() const {
  const double inset = fieldInset();
  return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

void KXCoordinateView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF f = field();
  p.fillRect(f, GrayColor(g_darkMode ? 5 : 1));
  p.setPen(QPen(GrayColor(!isEnabled() ? 3 : g_darkMode ? 6 : 5), 1));
  p.drawRect(f.adjusted(0.5, 0.5, -0.5, -0.5));
  const QPointF c = f.center();
  p.setPen(QPen(GrayColor(g_darkMode ? 6 : 3), 1));
  p.drawLine(QPointF(c.x(), f.bottom() - 1), QPointF(c.x(), f.top() + 1));
  p.drawLine(QPointF(f.left() + 1, c.y()), QPointF(f.right() - 1, c.y()));
  if (!isEnabled()) return;
  // y grows upward on the pad.
  const QPointF m(c.x() + m_x * f.width() / 2, c.y() - m_y * f.height() / 2);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(g_darkMode ? GrayColor(3) : QColor(Qt::black), 1));
  p.drawLine(m + QPointF(-3, -3), m + QPointF(3, 3));
  p.drawLine(m + QPointF(-3, 3), m + QPointF(3, -3));
}

void KXCoordinateView::mousePressEvent(QMouseEvent* event) { trackPointer(event->position()); }

void KXCoordinateView::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) trackPointer(event->position());
}

void KXCoordinateView::trackPointer(const QPointF& point) {
  const QRectF f = field();
  const QPointF c = f.center();
  const double x = padAxisValue(point.x() - c.x(), f.width() / 2);
  // Measured from the centre upward, so a pointer above the centre gives a positive y.
  const double y = padAxisValue(c.y() - point.y(), f.height() / 2);
  const bool changed = x != m_x || y != m_y;
  m_x = x;
  m_y = y;
  // Values are stored even when unchanged, but action fires only on a change.
  if (!changed) return;
  Q_EMIT action(this);
  update();
}
