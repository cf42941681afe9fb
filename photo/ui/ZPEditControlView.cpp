/*
 * Draws a pill-shaped translucent strip of icon controls and turns left-button presses into clicks
 * on its delegate. setDelegate fixes the control count and the spacing between controls.
 * controlRectForIndex and controlIndexForPoint then use that count and spacing for painting,
 * hit-testing, tooltips and partial redraws. A press records the control under the pointer and
 * moves toggle its dimmed highlight. A release over that same control reports the control's id to
 * the delegate.
 */
#include "ZPEditControlView.h"

#include <QHash>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QToolTip>

#include <cmath>
#include <memory>

namespace {

// Indexed by ControlId, so the order must follow the enum: iconName(3) gives "PreviewForward".
const char* const kEditControlIconNames[] = {"PreviewAccept", "PreviewBack",   "PreviewDown",   "PreviewForward",
                                             "PreviewRemove", "PreviewRewind", "PreviewRotate", "PreviewStop",
                                             "PreviewToggle", "PreviewUnwind"};

// The icons are vector images, drawn at the screen's pixel density; each is read once.
QSvgRenderer* EditControlIcon(std::int32_t id) {
  // Shared by every strip for the life of the program, keyed by control id.
  static QHash<std::int32_t, std::shared_ptr<QSvgRenderer>> icons;
  auto it = icons.find(id);
  if (it == icons.end()) {
    const QString name = ZPEditControlView::iconName(id);
    auto renderer = std::make_shared<QSvgRenderer>(QStringLiteral(":/images/") + name + QStringLiteral(".svg"));
    // A renderer that fails to load is stored as null, so a missing icon is tried once and then
    // skipped on every later paint.
    it = icons.insert(id, renderer->isValid() ? renderer : nullptr);
  }
  return it->get();
}

}  // namespace

ZPEditControlView::ZPEditControlView(QWidget* parent) : KXView(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TranslucentBackground);
  // Without tracking, move events arrive only while a button is held, which is all mouseMoveEvent
  // needs.
  setMouseTracking(false);
}

QString ZPEditControlView::iconName(std::int32_t controlId) {
  if (controlId < 0 || controlId >= ControlIdCount) return {};
  return QString::fromLatin1(kEditControlIconNames[controlId]);
}

void ZPEditControlView::setDelegate(EditControlDelegate* delegate) {
  m_delegate = delegate;
  // The cast yields null for a delegate that is not a QObject; only a QObject delegate can be
  // watched for deletion, any other is returned as it was set.
  m_delegateObject = dynamic_cast<QObject*>(delegate);
  m_delegateGuarded = m_delegateObject != nullptr;
  m_controlCount = delegate ? delegate->numberOfControls() : 0;
  // More controls than could ever fit are a delegate's mistake, not a reason to loop for ages.
  if (m_controlCount > 1000) m_controlCount = 0;
  // A press in progress refers to the old layout, so it is dropped.
  m_clickIndex = kNotFound;
  m_controlHighlighted = false;
  const double w = width(), h = height();
  // Equal gaps before, between and after the controls, with the strip centred vertically. Width
  // 200 with 3 controls gives (200 - 96) / 4 = 26, and height 40 gives 4. Control 1 then starts at
  // x = 26 + 58 = 84. A later resize does not redo this.
  m_spacing = QSizeF(std::floor(w - kControlSide * double(m_controlCount)) / double(m_controlCount + 1),
                     std::floor((h - kControlSide) / 2));
  update();
}

EditControlDelegate* ZPEditControlView::delegate() const {
  if (m_delegateGuarded && !m_delegateObject) return nullptr;
  return m_delegate;
}

QRectF ZPEditControlView::controlRectForIndex(std::uint64_t index) const {
  return QRectF(m_spacing.width() + double(index) * (kControlSide + m_spacing.width()), m_spacing.height(),
                kControlSide, kControlSide);
}

std::uint64_t ZPEditControlView::controlIndexForPoint(const QPointF& point) const {
  // Returns the first control whose rectangle holds the point.
  for (std::uint64_t i = 0; i < m_controlCount; ++i)
    if (controlRectForIndex(i).contains(point)) return i;
  return kNotFound;
}

void ZPEditControlView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  // Half the height as corner radius makes both ends fully round.
  const double radius = bounds.height() / 2;
  QPainterPath shape;
  shape.addRoundedRect(bounds, radius, radius);
  painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.35));
  QPainterPath edge;
  // Inset by half a pixel so the 1-pixel outline falls inside the strip instead of being clipped
  // at its edge.
  edge.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  painter.strokePath(edge, QPen(QColor::fromRgbF(0, 0, 0, 0.5), 1));

  EditControlDelegate* d = delegate();
  if (!d) return;
  for (std::uint64_t i = 0; i < m_controlCount; ++i) {
    QSvgRenderer* icon = EditControlIcon(d->controlForIndex(i));
    if (!icon) continue;  // ids outside 0-9 have no icon and draw nothing
    // The pressed control is dimmed only while the pointer is still over it.
    painter.setOpacity(i == m_clickIndex && m_controlHighlighted ? 0.5 : 1.0);
    icon->render(&painter, controlRectForIndex(i));
  }
}

void ZPEditControlView::redrawControl(std::uint64_t index) {
  // Indexes past the count are ignored; only that control's rectangle is repainted.
  if (index < m_controlCount) update(controlRectForIndex(index).toAlignedRect());
}

void ZPEditControlView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Off every control this is kNotFound, so move and release do nothing for the press.
  m_clickIndex = controlIndexForPoint(event->position());
  if (m_clickIndex == kNotFound) return;
  m_controlHighlighted = true;
  redrawControl(m_clickIndex);
}

void ZPEditControlView::mouseMoveEvent(QMouseEvent* event) {
  if (m_clickIndex == kNotFound) return;
  const bool over = controlRectForIndex(m_clickIndex).contains(event->position());
  // Repaints only when the pointer crosses the control's edge.
  if (over == m_controlHighlighted) return;
  m_controlHighlighted = over;
  redrawControl(m_clickIndex);
}

void ZPEditControlView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || m_clickIndex == kNotFound) return;
  const std::uint64_t index = m_clickIndex;
  // Cleared before the delegate is called, so whatever the click does, no press is left pending.
  m_clickIndex = kNotFound;
  if (!m_controlHighlighted) return;
  m_controlHighlighted = false;
  redrawControl(index);
  // The delegate is told the control's id, not its position in the strip.
  if (EditControlDelegate* d = delegate()) d->controlClicked(d->controlForIndex(index));
}

bool ZPEditControlView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const std::uint64_t index = controlIndexForPoint(help->pos());
    EditControlDelegate* d = delegate();
    // No text off the controls or once the delegate is gone.
    const QString tip = index != kNotFound && d ? d->toolTipForControlIndex(index) : QString();
    // An empty text hides the tooltip at once (off a control there is none).
    QToolTip::showText(help->globalPos(), tip, this,
                       tip.isEmpty() ? QRect() : controlRectForIndex(index).toAlignedRect());
    // Handled here, so KXView never sees the tooltip event.
    return true;
  }
  return KXView::event(event);
}
