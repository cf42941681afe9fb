/*
 * Lays out an inspector of stacked, collapsible levels: each level is a header band drawn here
 * above a clip widget holding the content widget the delegate supplies. reloadProperties rebuilds
 * every level from the delegate and measures it, and placeLevels stacks them from the top, giving
 * the level in motion its share of its height. A click on a header runs toggleLevelOpen, which
 * drives a KXDisclosureAnimation whose progress comes back through setDisclosurePosition.
 * finishToggle then applies the new state, notifies the delegate and starts any toggle queued in
 * the meantime. Inside a scroll area the view sizes itself to its content and follows the
 * viewport's width; without one it keeps its own size and the last level stretches to fill it.
 */
#include "KXPropertyView.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "KXKernel.h"
#include "KXNotifications.h"
#include "KXStringDrawing.h"
#include "KXWheelGuard.h"
#include "Kolor.h"
#include "NotificationCenter.h"

// ---- KXDisclosureCell

void KXDisclosureCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame, double value) {
  // The triangle is inscribed in a circle whose radius is half the frame's shorter side, drawn
  // about the frame's centre.
  const double r = std::min(frame.width(), frame.height()) / 2;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.translate(frame.center());
  // value runs from 0 to 1: at 0 the tip points right, at 1 it has turned 90 degrees clockwise to
  // point down (Qt's y axis grows downward), and values in between are the animation's frames.
  painter.rotate(value * 90);
  QPainterPath triangle;
  triangle.moveTo(r, 0);
  // The three corners lie 120 degrees apart on that circle; 0.8660254 r is each back corner's
  // distance from the horizontal axis.
  triangle.lineTo(-r / 2, 0.8660254 * r);
  triangle.lineTo(-r / 2, -0.8660254 * r);
  triangle.closeSubpath();
  painter.fillPath(triangle, QColor(Qt::gray));
  painter.setPen(QPen(QColor(Qt::darkGray), 1));
  painter.drawPath(triangle);
  painter.restore();
}

// ---- KXDisclosureAnimation

KXDisclosureAnimation::KXDisclosureAnimation(KXPropertyView* inspector, double seconds)
    : QVariantAnimation(inspector), m_inspector(inspector) {
  setStartValue(0.0);
  setEndValue(1.0);
  setEasingCurve(QEasingCurve::Linear);
  // The duration is in whole milliseconds, so 0.2 s becomes 200.
  setDuration(int(std::lround(seconds * 1000)));
}

void KXDisclosureAnimation::updateCurrentValue(const QVariant& value) {
  // The progress is not kept here: the inspector places everything from it.
  if (m_inspector) m_inspector->setDisclosurePosition(value.toDouble());
}

// ---- KXPropertyView

KXPropertyView::KXPropertyView(QWidget* parent) : KXView(parent) {
  setMouseTracking(true);
  // The inspector scrolls: a wheel that passes over a level's field scrolls it instead of
  // changing the field.
  KXWheelGuard::guard(this);
  setGradients();
  NotificationCenter& center = NotificationCenter::defaultCenter();
  center.addObserver(
      KXNotification::kReloadProperties, nullptr,
      [this](const Notification& n) {
        // Reload and reposition notices carry a window as their object, and each inspector answers
        // only those meant for its own window.
        if (n.object == window()) reloadProperties();
      },
      this);
  center.addObserver(
      KXNotification::kRepositionProperties, nullptr,
      [this](const Notification& n) {
        if (n.object == window()) repositionSubviews();
      },
      this);
  center.addObserver(
      KXNotification::kDarkMode, nullptr,
      [this](const Notification&) {
        setGradients();
        update();
      },
      this);
}

KXPropertyView::~KXPropertyView() {
  NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  if (m_animation) m_animation->stop();
}

double KXPropertyView::animationDuration(double height, bool slow) {
  // A 240-pixel level takes 0.2 s; 400 pixels and more take a third of a second.
  const double seconds = std::min(height, 400.0) * 0.2 / 240;
  // Shift held at the click makes the animation ten times slower, for instance 2 s instead of 0.2
  // s for a 240-pixel level.
  return slow ? seconds * 10 : seconds;
}

// This view's parent is the scroll area's viewport, so the area is two levels up, and it counts
// only if this view is its widget.
QScrollArea* KXPropertyView::enclosingScrollArea() const {
  QWidget* viewport = parentWidget();
  auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
  return area && area->widget() == this ? area : nullptr;
}

QSizeF KXPropertyView::workingSize() const {
  // Inside a scroll area, the room to fill is the viewport's size rather than this widget's own.
  if (QScrollArea* area = enclosingScrollArea()) return QSizeF(area->viewport()->size());
  return QSizeF(size());
}

QWidget* KXPropertyView::levelView(quint64 level) const {
  // These accessors answer an out-of-range level with null, 0, an empty name or closed instead of
  // failing.
  return level < m_levels.size() ? m_levels[level].subview.data() : nullptr;
}

double KXPropertyView::levelHeight(quint64 level) const { return level < m_levels.size() ? m_levels[level].height : 0; }

QString KXPropertyView::levelName(quint64 level) const {
  return level < m_levels.size() ? m_levels[level].name : QString();
}

bool KXPropertyView::isLevelOpen(quint64 level) const { return level < m_levels.size() && m_levels[level].opened; }

double KXPropertyView::shownHeight(std::size_t level) const {
  const Level& l = m_levels[level];
  // The caller must pass an index below the level count. The animating level shows its height
  // times the progress, rounded down: a 240-pixel level at 0.25 shows 60 pixels. Every other level
  // shows either all of its height or nothing.
  if (qint64(level) == m_pressedLevel && m_animationPosition >= 0) return std::floor(l.height * m_animationPosition);
  return l.opened ? l.height : 0;
}

double KXPropertyView::contentBottom() const {
  double y = 0;
  // Each level adds its header plus what it shows. The 4 pixels below the last level are left for
  // callers to add.
  for (std::size_t i = 0; i < m_levels.size(); ++i) y += kHeaderHeight + shownHeight(i);
  return y;
}

double KXPropertyView::measuredHeight(QWidget* content, int width) {
  // A layout only passes a change of its size up to the layout around it while its widget is
  // shown: a pane that changed behind another tab still answers with the hint it had before.
  // Every cached hint inside the pane is dropped first, so it answers from what it holds now.
  for (QWidget* w : content->findChildren<QWidget*>()) w->updateGeometry();
  content->updateGeometry();
  // A width-dependent layout answers for the given width. Otherwise the size hint is used, falling
  // back to the widget's current height when the hint is invalid or empty.
  if (content->hasHeightForWidth()) return content->heightForWidth(width);
  const QSize hint = content->sizeHint();
  return hint.isValid() && hint.height() > 0 ? hint.height() : content->height();
}

void KXPropertyView::setHeightToFit(double height) {
  // When the last level stretches, this widget's height comes from its container, not from its
  // content.
  if (m_stretchLastView) return;
  const int width = int(workingSize().width());
  // The width follows the viewport, and the height rounds up so a fractional content bottom is
  // never cut: 312.4 becomes 313.
  resize(width, int(std::ceil(height)));
}

// Every level's content placed from the top: the animating one at its share of its height.
void KXPropertyView::placeLevels() {
  const int width = m_stretchLastView ? this->width() : int(workingSize().width());
  double y = 0;
  for (std::size_t i = 0; i < m_levels.size(); ++i) {
    y += kHeaderHeight;
    const Level& level = m_levels[i];
    const double shown = shownHeight(i);
    if (level.clip) {
      // The clip is the level's visible band. Shrinking it during the animation hides the lower
      // part of the content, while the content keeps its full height inside it.
      level.clip->setGeometry(0, int(y), width, int(shown));
      // A clip that shows nothing is hidden, so it takes no mouse events.
      level.clip->setVisible(shown > 0);
    }
    if (level.subview) level.subview->setGeometry(0, 0, width, int(level.height));
    y += shown;
  }
}

void KXPropertyView::reloadProperties() {
  if (!m_delegate) return;
  // shouldDrawTopLine is asked only once per view, on the first reload that finds a delegate.
  if (!m_delegateAsked) {
    m_drawTopLine = m_delegate->shouldDrawTopLine(this);
    m_delegateAsked = true;
  }
  // Nested reloads are dropped; the outer one rebuilds everything.
  if (m_reloadingProps) return;
  // The levels the animation moves are about to go: it ends here, and so do clicks waiting for it.
  if (m_animation) {
    KXDisclosureAnimation* animation = m_animation;
    m_animation = nullptr;
    animation->stop();
    animation->deleteLater();
  }
  m_waitingToggles.clear();
  m_pressedLevel = -1;
  m_animationPosition = -1;
  m_reloadingProps = true;
  for (Level& level : m_levels)
    if (level.clip) {
      level.clip->hide();
      // The old clips are hidden now and deleted later, so events already under way that still
      // refer to them don't meet freed widgets.
      level.clip->deleteLater();
    }
  m_levels.clear();
  const QSizeF working = workingSize();
  const int width = int(working.width());
  const quint64 count = m_delegate->numberOfLevels(this);
  double y = 0;
  for (quint64 i = 0; i < count; ++i) {
    y += kHeaderHeight;
    Level level;
    QWidget* content = m_delegate->controllerForLevel(this, i);
    // A level without a controller still gets an empty widget, so its header, clip and height stay
    // consistent.
    if (!content) content = new QWidget;
    level.name = m_delegate->nameForLevel(this, i);
    // A null name, as opposed to an empty one, means the delegate gives none. The content's
    // tooltip then becomes the title and is cleared, so it doesn't also pop up.
    if (level.name.isNull()) {
      level.name = content->toolTip();
      content->setToolTip(QStringLiteral(""));
    }
    auto* clip = new QWidget(this);
    clip->setObjectName(QStringLiteral("KXPropertyViewLevel%1").arg(i));
    content->setParent(clip);
    content->move(0, 0);
    level.clip = clip;
    level.subview = content;
    level.height = measuredHeight(content, width);
    // A level the delegate never lets close stays open, and its header takes no clicks
    // (levelForPoint skips it). For the other levels shouldOpenLevel decides, and a closed level
    // hides its scroll areas and sliders at once.
    if (!m_delegate->mayCloseLevel(this, i)) {
      level.stayOpen = true;
      level.opened = true;
    } else if (!m_delegate->shouldOpenLevel(this, i)) {
      level.opened = false;
      fadeFloatingScrollViews(content, false, true);
    }
    // In stretch mode the last open level takes the room left below its header, minus 4 pixels and
    // never negative: with a 600-pixel viewport and y at 500, it gets 96.
    if (level.opened && m_stretchLastView && i + 1 == count) level.height = std::max(0.0, working.height() - y - 4);
    content->show();
    y += level.opened ? level.height : 0;
    m_levels.push_back(level);
  }
  // Without levels the view takes the viewport's height, so the empty-selection message fills the
  // visible area.
  if (m_stretchLastView)
    stretchLastView();
  else
    setHeightToFit(count ? y + 4 : working.height());
  placeLevels();
  update();
  m_initialized = true;
  m_reloadingProps = false;
}

void KXPropertyView::stretchLastView() {
  // Only an open last level stretches; a closed one keeps just its header.
  if (m_levels.empty() || !m_levels.back().opened) return;
  double top = 0;
  for (std::size_t i = 0; i + 1 < m_levels.size(); ++i) top += kHeaderHeight + shownHeight(i);
  top += kHeaderHeight;
  // The space above the last content is summed from the shown heights, so the stretch stays
  // correct even while another level animates.
  m_levels.back().height = std::max(0.0, height() - top - 4);
  placeLevels();
}

void KXPropertyView::repositionSubviews() {
  // Skipped during a reload, when there are no levels, or in stretch mode, where heights come from
  // the view's own size.
  if (!m_delegate || m_reloadingProps || m_levels.empty() || m_stretchLastView) return;
  const int width = int(workingSize().width());
  // Closed levels keep their old height; toggleLevelOpen measures them again when they open.
  for (Level& level : m_levels)
    if (level.opened && level.subview) level.height = measuredHeight(level.subview, width);
  setHeightToFit(contentBottom() + 4);
  placeLevels();
  update();
}

void KXPropertyView::toggleLevelOpen(quint64 index) {
  if (index >= m_levels.size()) return;
  if (m_animation) {
    // Clicks that come during an animation are queued and replayed one at a time as each animation
    // finishes.
    m_waitingToggles.push_back(index);
    return;
  }
  Level& level = m_levels[index];
  const bool wasOpen = level.opened;
  // A level opens to what its content needs now, whatever changed in it while it was closed (the
  // effect pane builds its controls for a photo chosen while it is closed).
  if (!wasOpen && level.subview && !m_stretchLastView)
    level.height = measuredHeight(level.subview, int(workingSize().width()));
  if (!m_stretchLastView)
    setHeightToFit(std::max(workingSize().height(), contentBottom() + (wasOpen ? 0 : level.height) + 4));
  // Scroll areas and sliders are hidden while the level moves; for an opening level they come back
  // only after the animation ends.
  fadeFloatingScrollViews(level.subview, !wasOpen, true);
  m_pressedLevel = qint64(index);
  // Closing starts from the full height, and opening starts from none.
  m_animationPosition = wasOpen ? 1 : 0;
  const bool slow = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
  auto* animation = new KXDisclosureAnimation(this, animationDuration(level.height, slow));
  m_animation = animation;
  connect(animation, &QAbstractAnimation::finished, this, [this, animation, index, wasOpen] {
    if (m_animation != animation) return;  // stopped by a reload
    m_animation = nullptr;
    animation->deleteLater();
    finishToggle(index, wasOpen);
  });
  placeLevels();
  animation->start();
}

void KXPropertyView::finishToggle(quint64 index, bool wasOpen) {
  m_animationPosition = -1;
  m_pressedLevel = -1;
  if (index < m_levels.size()) {
    // The level's state flips only now. During the animation, opened still holds the old state,
    // which setDisclosurePosition relies on to choose the direction.
    m_levels[index].opened = !wasOpen;
    fadeFloatingScrollViews(m_levels[index].subview, !wasOpen, false);
  }
  if (m_stretchLastView)
    stretchLastView();
  else
    setHeightToFit(contentBottom() + 4);
  placeLevels();
  update();
  // The delegate hears of the change only after the layout is final.
  if (m_delegate && index < m_levels.size()) {
    if (wasOpen)
      m_delegate->didCloseLevel(this, index);
    else
      m_delegate->didOpenLevel(this, index);
  }
  if (!m_waitingToggles.empty()) {
    const quint64 next = m_waitingToggles.front();
    m_waitingToggles.pop_front();
    // The next queued click starts its own animation, so a quick double click on a header opens
    // the level and then closes it.
    toggleLevelOpen(next);
  }
}

void KXPropertyView::setDisclosurePosition(double p) {
  if (m_pressedLevel < 0 || std::size_t(m_pressedLevel) >= m_levels.size()) return;
  // p counts from the animation's start. A level that was open moves as 1 - p, so at p = 0.25 it
  // shows three quarters of its height.
  m_animationPosition = m_levels[std::size_t(m_pressedLevel)].opened ? 1 - p : p;
  placeLevels();
  update();
}

void KXPropertyView::fadeFloatingScrollViews(QWidget* view, bool opening, bool beforeAnimation) {
  // Hiding happens before either kind of animation, and showing happens only after an opening
  // ends. The end of a closing is the only case with nothing to do.
  if (!view || (!opening && !beforeAnimation)) return;
  const QList<QWidget*> children = view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    QWidget* child = *it;
    if (qobject_cast<QAbstractScrollArea*>(child) || qobject_cast<QAbstractSlider*>(child)) {
      // Hidden in place: the rest of the pane keeps its layout.
      QSizePolicy policy = child->sizePolicy();
      policy.setRetainSizeWhenHidden(true);
      child->setSizePolicy(policy);
      child->setHidden(!opening || beforeAnimation);
    } else if (m_delegate && m_delegate->mayCheckSubview(this, child)) {
      fadeFloatingScrollViews(child, opening, beforeAnimation);
    }
  }
}

qint64 KXPropertyView::levelForPoint(const QPointF& point, QRectF* headerRect) const {
  double y = 0;
  for (std::size_t i = 0; i < m_levels.size(); ++i) {
    const QRectF header(0, y, width(), kHeaderHeight);
    if (header.contains(point)) {
      // A header whose level can't close counts as no header, so clicks on it go on to the view.
      if (m_levels[i].stayOpen) return -1;
      if (headerRect) *headerRect = header;
      return qint64(i);
    }
    // Headers sit at the running total of headers and shown contents, the same stacking that
    // placeLevels uses.
    y += kHeaderHeight + shownHeight(i);
  }
  return -1;
}

// ---- Drawing

void KXPropertyView::setGradients() {
  const bool graphite = g_darkMode;
  const QColor accent = AccentColor(false, 0xFFFFFFFF);
  auto gradient = [](const QColor& first, const QColor& second) {
    QLinearGradient g(0, 0, 0, 1);
    // ObjectMode stretches the 0 to 1 gradient over whatever rectangle is filled, so one gradient
    // serves every header band.
    g.setCoordinateMode(QGradient::ObjectMode);
    g.setColorAt(0, first);
    g.setColorAt(1, second);
    return g;
  };
  // A valid accent colour tints the headers; when it is invalid, fixed colours are chosen for dark
  // and light modes.
  if (accent.isValid()) {
    if (g_darkMode) {
      m_headerGradient = gradient(accent, GrayColor(6));
      m_pressedGradient = gradient(GrayColor(6), accent);
    } else {
      const QColor light = AccentColor(true, 0xFFFFFFFF);
      m_headerGradient = gradient(GrayColor(1), light);
      m_pressedGradient = gradient(light, GrayColor(1));
    }
  } else if (graphite) {
    m_headerGradient = gradient(QColor(230, 230, 230), ColorFromKolor(0x64878787));
    m_pressedGradient = gradient(GrayColor(1), ColorFromKolor(0x64B4B4B4));
  } else {
    m_headerGradient = gradient(QColor(230, 230, 230), ColorFromKolor(0x64E27C7C));
    m_pressedGradient = gradient(GrayColor(1), ColorFromKolor(0x642BCDF3));
  }
}

void KXPropertyView::paintEvent(QPaintEvent*) {
  // A view painted before its first reload schedules one for the next event-loop turn, instead of
  // rebuilding during the paint.
  if (!m_initialized && m_delegate && !m_reloadingProps)
    QTimer::singleShot(0, this, [this] {
      if (!m_initialized) reloadProperties();
    });
  QPainter painter(this);
  painter.fillRect(rect(), g_formatPanelBackground);
  if (m_levels.empty()) {
    const QString message = m_delegate ? m_delegate->emptyMessage() : QStringLiteral("No Selection");
    DrawEmptySelectionString(painter, message, g_darkMode ? GrayColor(5) : GrayColor(1), QRectF(rect()));
    return;
  }
  const bool active = window() && window()->isActiveWindow();
  const QColor lineColour = g_darkMode ? GrayColor(5) : GrayColor(3);
  const QFontMetricsF metrics(g_smallSystemFont);
  const double titleHeight = metrics.height();
  // Without a top line the first header starts one pixel higher, so its band begins at y 0, where
  // the line would have been.
  double y = m_drawTopLine ? 0 : -1;
  painter.setFont(g_smallSystemFont);
  for (std::size_t i = 0; i < m_levels.size(); ++i) {
    const Level& level = m_levels[i];
    if (i > 0 || m_drawTopLine) {
      painter.setPen(QPen(lineColour, 1));
      painter.drawLine(QPointF(0, y + 0.5), QPointF(width(), y + 0.5));
    }
    const QRectF band(0, y + 1, width(), kHeaderHeight - 1);
    // Only the header under a held press, while the pointer is still inside it, uses the pressed
    // gradient. An inactive window gets a flat fill instead.
    if (active)
      painter.fillRect(band, qint64(i) == m_clickLevel && m_isPressed ? m_pressedGradient : m_headerGradient);
    else
      painter.fillRect(band, g_darkMode ? GrayColor(5) : GrayColor(2));
    if (!level.stayOpen) {
      // The arrow follows the animation's progress on the level in motion; the other levels point
      // fully down when open or right when closed.
      const double value =
          qint64(i) == m_pressedLevel && m_animationPosition >= 0 ? m_animationPosition : (level.opened ? 1.0 : 0.0);
      const QSize cell = KXDisclosureCell::bestSize();
      KXDisclosureCell::drawInteriorWithFrame(
          painter, QRectF(4, y + std::floor((kHeaderHeight - cell.height()) * 0.5), cell.width(), cell.height()),
          value);
    }
    painter.setPen(palette().color(QPalette::WindowText));
    const double titleTop = y + std::floor((kHeaderHeight - titleHeight) * 0.5);
    painter.drawText(QRectF(18, titleTop, std::max(0, width() - 22), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(level.name, Qt::ElideRight, std::max(0, width() - 22)));
    y += kHeaderHeight + shownHeight(i);
  }
  painter.setPen(QPen(lineColour, 1));
  // Two lines, 2 pixels apart, close the last level inside the 4 pixels that the height
  // calculations leave below it.
  painter.drawLine(QPointF(0, y + 1.5), QPointF(width(), y + 1.5));
  painter.drawLine(QPointF(0, y + 3.5), QPointF(width(), y + 3.5));
}

// ---- Events

void KXPropertyView::mousePressEvent(QMouseEvent* event) {
  QRectF header;
  const qint64 level = levelForPoint(event->position(), &header);
  if (level < 0) return KXView::mousePressEvent(event);
  m_clickLevel = level;
  // The header's top is kept so that moves and the release are tested against the band that was
  // pressed, even if the pointer wanders over another one.
  m_topOfPressedHeader = header.top();
  m_isPressed = true;
  update(header.toAlignedRect());
}

void KXPropertyView::mouseMoveEvent(QMouseEvent* event) {
  if (m_clickLevel < 0 || !(event->buttons() & Qt::LeftButton)) return KXView::mouseMoveEvent(event);
  const QRectF header(0, m_topOfPressedHeader, width(), kHeaderHeight);
  const bool inside = header.contains(event->position());
  // Leaving or re-entering the pressed header changes only its look; a release made outside it
  // toggles nothing.
  if (inside != m_isPressed) {
    m_isPressed = inside;
    update(header.toAlignedRect());
  }
}

void KXPropertyView::mouseReleaseEvent(QMouseEvent* event) {
  if (m_clickLevel < 0) return KXView::mouseReleaseEvent(event);
  const qint64 level = m_clickLevel;
  const bool toggle = m_isPressed;
  m_clickLevel = -1;
  m_isPressed = false;
  update();
  // The level toggles only when the button is released inside the header it was pressed on.
  if (toggle) toggleLevelOpen(quint64(level));
}

void KXPropertyView::leaveEvent(QEvent* event) {
  // Leaving the view drops the pressed look, but the press is still followed, so coming back over
  // the header lights it again.
  if (m_isPressed) {
    m_isPressed = false;
    update();
  }
  KXView::leaveEvent(event);
}

void KXPropertyView::keyPressEvent(QKeyEvent* event) {
  // Escape with no modifiers cancels an edit in progress inside the inspector; in every other case
  // the key goes on as usual.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && cancelOperation()) {
    event->accept();
    return;
  }
  KXView::keyPressEvent(event);
}

bool KXPropertyView::cancelOperation() {
  QWidget* focus = QApplication::focusWidget();
  // Only focus inside this inspector is considered.
  if (!focus || !isAncestorOf(focus)) return false;
  // The nearest editing control around the focus, below the inspector.
  QWidget* field = nullptr;
  for (QWidget* w = focus; w && w != this; w = w->parentWidget()) {
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractItemView*>(w)) {
      field = w;
      // A line edit inside a date field or a table's cell editor belongs to the outer control.
      if (!qobject_cast<QLineEdit*>(w)) break;
    }
  }
  if (!field) return false;
  // A table's cell editor throws its text away on Escape itself, before the key gets here.
  if (qobject_cast<QAbstractItemView*>(field)) return false;
  // The nearest enclosing widget that implements KXEditAborting decides, and its answer says
  // whether Escape was used.
  for (QWidget* w = field; w && w != this; w = w->parentWidget())
    if (auto* owner = dynamic_cast<KXEditAborting*>(w)) return owner->abortEditing(field);
  return false;
}

void KXPropertyView::resizeEvent(QResizeEvent* event) {
  KXView::resizeEvent(event);
  // During a reload the levels are being rebuilt, and they are placed at its end.
  if (m_reloadingProps) return;
  if (m_stretchLastView) stretchLastView();
  placeLevels();
}

bool KXPropertyView::event(QEvent* event) {
  const bool handled = KXView::event(event);
  // A change of parent may bring a different scroll area or window, and movedToWindow rewires
  // both.
  if (event->type() == QEvent::ParentChange) movedToWindow();
  // Levels whose contents changed while the inspector was hidden (its window a tab behind
  // another) are measured again as it comes into view, unless it was just made anew.
  if (event->type() == QEvent::Show && !movedToWindow()) repositionSubviews();
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) update();
  // The accent colour comes from the palette: any change of it (a theme, the desktop's colours),
  // not only the dark mode notice, renews the header colours.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
    setGradients();
    update();
  }
  return handled;
}

bool KXPropertyView::eventFilter(QObject* watched, QEvent* event) {
  // The scroll area's width is ours: follow it when the window or the scroller changes it.
  if (m_scrollArea && watched == m_scrollArea->viewport() && event->type() == QEvent::Resize && !m_reloadingProps) {
    const int width = m_scrollArea->viewport()->width();
    if (width != this->width()) {
      resize(width, height());
      // A change of width can rewrap the content, so the open levels are measured again.
      if (!m_levels.empty()) repositionSubviews();
    }
  }
  return KXView::eventFilter(watched, event);
}

bool KXPropertyView::movedToWindow() {
  QScrollArea* area = enclosingScrollArea();
  // The view filters only the viewport of its current scroll area; when the area changes, the
  // filter moves with it.
  if (area != m_scrollArea) {
    if (m_scrollArea) m_scrollArea->viewport()->removeEventFilter(this);
    m_scrollArea = area;
    if (area) {
      area->viewport()->installEventFilter(this);
      QPalette palette = area->viewport()->palette();
      // The viewport gets the panel background, so the space below the levels matches the
      // inspector.
      palette.setColor(QPalette::Window, g_formatPanelBackground);
      area->viewport()->setPalette(palette);
      area->viewport()->setAutoFillBackground(true);
    }
  }
  // Stretch mode is on exactly when no scroll area encloses the view.
  m_stretchLastView = area == nullptr;
  QWidget* w = window();
  // The view reloads only on arriving in a new window while visible, and returns true then;
  // event() uses that answer to skip a second measuring on Show.
  if (w == m_window || !isVisible()) return false;
  m_window = w;
  reloadProperties();
  if (m_delegate) m_delegate->didMoveToWindow(this, w);
  return true;
}
