#pragma once

#include "KXView.h"

#include <QPointF>

#include <cstdint>

// The x/y pad: a field with a cross-hair and a marker for a two-dimensional value, x and y each
// in [-1, 1], y growing upward. Dragging in the field sets the values (snapping to the centre
// lines near them) and emits `action` when a value changed.
class KXCoordinateView : public KXView {
  Q_OBJECT
 public:
  // An even width or height of the frame is reduced by 1 so that the pad has a centre pixel.
  explicit KXCoordinateView(const QRect& frame, QWidget* parent = nullptr);

  // The margin between the frame and the field; callers add it on every side when sizing.
  static constexpr double fieldInset() { return 3.0; }

  double x() const { return m_x; }
  double y() const { return m_y; }
  void setX(double x);  // clamped to [-1, 1]; redraws
  void setY(double y);
  std::int64_t tag() const { return m_tag; }
  void setTag(std::int64_t tag) { m_tag = tag; }
  // Enabled state is the widget's own (QWidget::setEnabled): a disabled pad hides its marker
  // and ignores the pointer.

  // The field: the bounds inset by fieldInset() on every side.
  QRectF field() const;

 Q_SIGNALS:
  void action(KXCoordinateView* sender);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void trackPointer(const QPointF& point);

  std::int64_t m_tag = 0;
  double m_x = 0;
  double m_y = 0;
};
