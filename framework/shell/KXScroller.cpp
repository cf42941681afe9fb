/*
 * Paints the scroll bar itself only when g_darkMode is set; otherwise QScrollBar's own painting
 * runs. The dark path fills the whole bar as a groove with an edge line along each long side,
 * then, if there is a knob, draws a rounded capsule inside the slider rectangle the style reports.
 * The knob is filled brighter while the pointer is over the bar: enter and leave flip
 * m_highlighted and ask for a repaint. All scrollers share one set of dark colours.
 */
#include "KXScroller.h"

#include "KXKernel.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>

KXScroller::KXScroller(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent), m_horizontal(orientation == Qt::Horizontal) {
  setAttribute(Qt::WA_Hover);
}

void KXScroller::setHorizontal(bool horizontal) {
  m_horizontal = horizontal;
  setOrientation(horizontal ? Qt::Horizontal : Qt::Vertical);
}

const KXScroller::DarkColors& KXScroller::setupDarkGroove() {
  // A function-local static, so it is built once on the first call and every later call returns
  // the same object; the values follow the order of the DarkColors fields.
  static const DarkColors colors{QColor(56, 56, 56), QColor(31, 31, 31),    QColor(47, 47, 47),
                                 QColor(70, 70, 70), QColor(140, 140, 140), QColor(24, 24, 24)};
  return colors;
}

// A bar whose range is empty, such as 0..0, has no knob, and its groove takes the
// grooveFillWithoutKnob colour.
bool KXScroller::hasKnob() const { return isEnabled() && maximum() > minimum(); }

QRectF KXScroller::knobRect() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  return QRectF(style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this));
}

QRectF KXScroller::knobCapsule() const {
  const QRectF knob = knobRect();
  const double thickness = m_horizontal ? knob.height() : knob.width();
  // Regular scrollers are inset 3 points across, smaller ones 2.
  const double inset = thickness >= 14 ? 3 : 2;
  // The inset comes off both sides across the bar: a vertical knob 15 wide gives a capsule 9 wide,
  // and one 12 wide gives a capsule 8 wide.
  return m_horizontal ? knob.adjusted(0, inset, 0, -inset) : knob.adjusted(inset, 0, -inset, 0);
}

void KXScroller::paintEvent(QPaintEvent* event) {
  if (!g_darkMode) {
    QScrollBar::paintEvent(event);
    return;
  }
  QPainter painter(this);
  drawDarkKnobSlot(painter);
  if (hasKnob()) drawDarkKnob(painter);
}

void KXScroller::drawDarkKnobSlot(QPainter& painter) {
  const DarkColors& c = setupDarkGroove();
  const QRectF slot(rect());
  painter.fillRect(slot, hasKnob() ? c.grooveFill : c.grooveFillWithoutKnob);
  painter.setPen(QPen(c.grooveEdge, 1));
  if (m_horizontal) {
    // The half-pixel offsets centre each 1-pixel edge line on the outermost row or column of the
    // groove.
    painter.drawLine(QPointF(slot.left(), slot.top() + 0.5), QPointF(slot.right(), slot.top() + 0.5));
    painter.drawLine(QPointF(slot.left(), slot.bottom() - 0.5), QPointF(slot.right(), slot.bottom() - 0.5));
  } else {
    painter.drawLine(QPointF(slot.left() + 0.5, slot.top()), QPointF(slot.left() + 0.5, slot.bottom()));
    painter.drawLine(QPointF(slot.right() - 0.5, slot.top()), QPointF(slot.right() - 0.5, slot.bottom()));
  }
}

void KXScroller::drawDarkKnob(QPainter& painter) {
  const DarkColors& c = setupDarkGroove();
  const QRectF capsule = knobCapsule();
  // A corner radius of half the thickness makes both ends fully round.
  const double radius = (m_horizontal ? capsule.height() : capsule.width()) / 2;
  QPainterPath path;
  path.addRoundedRect(capsule, radius, radius);
  // Antialiasing is switched on only after the groove is drawn, so the groove's edge lines stay
  // sharp.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(path, m_highlighted ? c.knobFillHighlighted : c.knobFill);
  painter.setPen(QPen(c.knobOutline, 1));
  painter.drawPath(path);
}

void KXScroller::enterEvent(QEnterEvent* event) {
  m_highlighted = true;
  update();
  QScrollBar::enterEvent(event);
}

void KXScroller::leaveEvent(QEvent* event) {
  m_highlighted = false;
  update();
  QScrollBar::leaveEvent(event);
}
