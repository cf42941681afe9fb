#pragma once

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>

#include "KXView.h"

// What a strip of edit controls asks of its owner: how many controls, which control (id 0-9,
// naming its icon) at each position, each one's tooltip, and what a click does.
class EditControlDelegate {
 public:
  virtual ~EditControlDelegate() = default;
  virtual std::uint64_t numberOfControls() = 0;
  virtual std::int32_t controlForIndex(std::uint64_t index) = 0;
  virtual QString toolTipForControlIndex(std::uint64_t index) = 0;
  virtual void controlClicked(std::int32_t controlId) = 0;
};

// A small translucent strip of 32 x 32 icon buttons floating over a photo. The layout is made
// once, when the delegate is set, from the strip's size at that moment. A control is clicked
// when the button is released over the control it was pressed on. The strip never takes the
// keyboard focus, so the keys keep going where they went.
class ZPEditControlView : public KXView {
  Q_OBJECT
 public:
  static constexpr double kControlSide = 32;
  static constexpr std::uint64_t kNotFound = ~std::uint64_t(0);

  // The controls' icons, by id.
  enum ControlId : std::int32_t {
    PreviewAccept = 0,
    PreviewBack,
    PreviewDown,
    PreviewForward,
    PreviewRemove,
    PreviewRewind,
    PreviewRotate,
    PreviewStop,
    PreviewToggle,
    PreviewUnwind,
    ControlIdCount
  };

  explicit ZPEditControlView(QWidget* parent = nullptr);

  // Also lays the controls out. A delegate that is a QObject is held as a guarded pointer: once
  // it is gone the strip shows and does nothing.
  void setDelegate(EditControlDelegate* delegate);
  EditControlDelegate* delegate() const;

  QRectF controlRectForIndex(std::uint64_t index) const;
  std::uint64_t controlIndexForPoint(const QPointF& point) const;
  std::uint64_t controlCount() const { return m_controlCount; }
  QSizeF spacing() const { return m_spacing; }
  std::uint64_t clickIndex() const { return m_clickIndex; }
  bool isControlHighlighted() const { return m_controlHighlighted; }

  // The icon's resource name for an id ("PreviewAccept" ...), empty outside 0-9.
  static QString iconName(std::int32_t controlId);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void redrawControl(std::uint64_t index);

  EditControlDelegate* m_delegate = nullptr;
  QPointer<QObject> m_delegateObject;  // the delegate as a QObject, when it is one
  bool m_delegateGuarded = false;
  std::uint64_t m_controlCount = 0;
  QSizeF m_spacing;
  std::uint64_t m_clickIndex = kNotFound;
  bool m_controlHighlighted = false;
};
