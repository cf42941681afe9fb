#pragma once

#include <QColor>
#include <QScrollBar>

// A scroll bar that draws a dark groove and a capsule knob in the dark appearance (the style's
// own drawing in the light one) and lights its knob while the pointer is over it.
class KXScroller : public QScrollBar {
  Q_OBJECT
 public:
  explicit KXScroller(Qt::Orientation orientation, QWidget* parent = nullptr);

  bool horizontal() const { return m_horizontal; }
  void setHorizontal(bool horizontal);
  bool highlighted() const { return m_highlighted; }

  // The process-wide dark colours, made once on first need.
  struct DarkColors {
    QColor grooveEdge, grooveFill, grooveFillWithoutKnob, knobFill, knobFillHighlighted, knobOutline;
  };
  static const DarkColors& setupDarkGroove();

  // Whether the knob is shown: enabled and with a range to scroll.
  bool hasKnob() const;
  // The knob's rectangle and the capsule drawn in it in the dark appearance.
  QRectF knobRect() const;
  QRectF knobCapsule() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void drawDarkKnobSlot(QPainter& painter);
  void drawDarkKnob(QPainter& painter);

  bool m_horizontal;
  bool m_highlighted = false;
};
