/*
 * Frames one text view with scroll bars and keeps, for each axis, a position, extent and visible
 * part in engine units. The engine pushes new limits through setScrollPosition, and
 * positionScroller and setScrollerKnob turn them into knob size and place. User input takes the
 * other road: scroll bar actions, wheel turns and autoScroll become scroll bar parts that
 * handleVerticalScroll and handleHorizontalScroll pass to the document's scrollDraft.
 * m_settingKnob stops knob rewrites from being read back as user actions. Two zero-interval timers
 * put the scroll-done notification and the corner repaint off until the event loop next runs.
 */
#include "QNDraftScrollView.h"

#include "KXNotifications.h"
#include "QNDocument.h"
#include "QNDraftView.h"

#include "KXKernel.h"
#include "KXScroller.h"
#include "Kolor.h"
#include "NotificationCenter.h"
#include "QNNotifications.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// A scroll bar's value runs over this many steps; the knob's size is its page step against it.
constexpr int kDsScrollerSteps = 1 << 20;
// A touchpad distance (points) that makes one turn of the text: below it pixels are gathered.
constexpr double kDsTouchpadStep = 12.0;
// The units of a wheel notch in Qt's angle deltas.
constexpr double kDsNotch = 120.0;

// The highest position of an axis: the extent vertically, the extent less the visible part
// horizontally (a visible part of 0 counting as 1).
double DsLimit(const QNDraftScrollView::Axis& axis, bool vertical) {
  // Horizontally, an extent of 1000 with 300 visible gives 700; a visible part of 0 gives 999, and
  // an extent below the visible part gives 0.
  if (vertical) return axis.maxPosition;
  return std::max(axis.maxPosition - (axis.visiblePortion != 0 ? axis.visiblePortion : 1.0), 0.0);
}

double DsScrollerFraction(const KXScroller* scroller) {
  // A scroll bar with nothing to scroll has range 0..0, and this returns 0 rather than dividing by
  // zero. A slider at 262144 of 1048576 gives 0.25.
  if (!scroller || scroller->maximum() <= 0) return 0;
  return double(scroller->sliderPosition()) / double(scroller->maximum());
}

}  // namespace

QNDraftScrollView::QNDraftScrollView(QWidget* parent) : KXView(parent) {
  // paintEvent fills every dirty rectangle itself, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  m_scrollDone = new QTimer(this);
  m_scrollDone->setSingleShot(true);
  // A zero interval fires on the next pass of the event loop, after the current burst of input is
  // handled.
  m_scrollDone->setInterval(0);
  connect(m_scrollDone, &QTimer::timeout, this, [this] {
    // The text view may have left before the timer fires, and then nothing is posted.
    if (m_documentView) NotificationCenter::defaultCenter().post(QNNotification::kScrollDone, viewObject());
  });
  m_cornerRedraw = new QTimer(this);
  m_cornerRedraw->setSingleShot(true);
  m_cornerRedraw->setInterval(0);
  connect(m_cornerRedraw, &QTimer::timeout, this, &QNDraftScrollView::redrawCornerRect);
}

QNDraftScrollView::~QNDraftScrollView() {
  // The timers are children and die with the view; observers must not outlive it.
  NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
}

int QNDraftScrollView::scrollerWidth() {
  // Read once per process; 15 stands in when there is no style or it reports no positive width.
  static const int width = [] {
    const int w = QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    return w > 0 ? w : 15;
  }();
  return width;
}

const void* QNDraftScrollView::viewObject() const {
  // Observers compare this pointer by identity, so it must be the same QObject address the text
  // view posts under.
  return m_documentView ? static_cast<const QObject*>(m_documentView.data()) : nullptr;
}

void QNDraftScrollView::setup(bool horizontal) {
  // Repeated setup calls never make a second scroll bar; a horizontal one is added only when asked
  // and still missing.
  if (horizontal && !m_horizontal.scroller) m_horizontal.scroller = makeScroller(true);
  if (!m_vertical.scroller) m_vertical.scroller = makeScroller(false);
  layoutView();
}

KXScroller* QNDraftScrollView::makeScroller(bool horizontal) {
  auto* scroller = new KXScroller(horizontal ? Qt::Horizontal : Qt::Vertical, this);
  scroller->setHorizontal(horizontal);
  scroller->setRange(0, 0);
  scroller->setFocusPolicy(Qt::NoFocus);
  // A new scroll bar stays empty and disabled until setScrollPosition reports an extent worth
  // scrolling.
  scroller->setEnabled(false);
  // The engine decides every position: Qt's own move is taken back and the part handed on.
  connect(scroller, &QAbstractSlider::actionTriggered, this,
          [this, horizontal](int action) { scrollerAction(!horizontal, action); });
  // Lets eventFilter take wheel events aimed at the scroll bar.
  scroller->installEventFilter(this);
  scroller->show();
  return scroller;
}

void QNDraftScrollView::scrollerAction(bool vertical, int action) {
  KXScroller* scroller = axisRef(vertical).scroller;
  // While setScrollerKnob rewrites range and value, actions are ignored, so resizing the knob
  // never turns into a scroll.
  if (!scroller || m_settingKnob) return;
  int part = 0;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      part = kPartIncrementLine;
      break;
    case QAbstractSlider::SliderSingleStepSub:
      part = kPartDecrementLine;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      part = kPartIncrementPage;
      break;
    case QAbstractSlider::SliderPageStepSub:
      part = kPartDecrementPage;
      break;
    case QAbstractSlider::SliderMove:
      part = kPartKnob;
      break;
    case QAbstractSlider::SliderToMinimum:
    case QAbstractSlider::SliderToMaximum:
      // Jumps to either end are treated like a knob drag, so the handlers read the slider's new
      // place as an absolute fraction.
      part = kPartKnobSlot;
      break;
    default:
      return;
  }
  // A knob drag keeps the place the pointer gave it; every other part waits for the engine.
  if (part != kPartKnob && part != kPartKnobSlot) scroller->setSliderPosition(scroller->value());
  // Vertical parts go to the document, which reports the result back through setScrollPosition.
  // Horizontal parts are clamped and stored here first.
  if (vertical)
    handleVerticalScroll(part);
  else
    handleHorizontalScroll(part);
}

bool QNDraftScrollView::eventFilter(QObject* watched, QEvent* event) {
  // A wheel over a scroll bar turns the text as it does over the text.
  if (event->type() == QEvent::Wheel &&
      (watched == m_vertical.scroller || (m_horizontal.scroller && watched == m_horizontal.scroller))) {
    scrollWheel(static_cast<QWheelEvent*>(event));
    // Consuming the event keeps the scroll bar from also moving by itself.
    return true;
  }
  return KXView::eventFilter(watched, event);
}

QNDocument* QNDraftScrollView::document() const { return m_document.data(); }

void QNDraftScrollView::setDocument(QNDocument* document) {
  // -1 lies outside any clamped position, so the first report after a new document counts as a
  // change and redisplays.
  m_horizontal.currentPosition = -1.0;
  m_vertical.currentPosition = -1.0;
  // Drops the old document's closing observer, so that document closing later cannot shut this
  // view down.
  if (m_docClosingToken) NotificationCenter::defaultCenter().removeObserver(m_docClosingToken);
  m_docClosingToken = 0;
  m_document = document;
  if (document) {
    // Registered with this view as owner, so the destructor's removeObserversOwnedBy also removes
    // it.
    m_docClosingToken = NotificationCenter::defaultCenter().addObserver(
        KXNotification::kDocClosing, static_cast<const QObject*>(document), [this](const Notification&) { shutDown(); },
        this);
  }
}

QNDraftView* QNDraftScrollView::documentView() const { return m_documentView.data(); }

void QNDraftScrollView::setDocumentView(QNDraftView* view) {
  // Setting the current child again only lays out. A null view clears the pointer but leaves the
  // previous view parented here.
  if (view && view->parentWidget() != this) {
    if (m_documentView && m_documentView != view) {
      // The previous text view leaves; its owner (now the caller) decides its fate.
      m_documentView->hide();
      m_documentView->setParent(nullptr);
    }
    view->setParent(this);
    view->show();
  }
  m_documentView = view;
  layoutView();
}

void QNDraftScrollView::setDrawLineAbove(bool draw) {
  m_drawLineAbove = draw;
  layoutView();
  update();
}

void QNDraftScrollView::shutDown() {
  // The pointers are cleared, so every scroll method that needs a document returns early from then
  // on.
  m_documentView = nullptr;
  m_document = nullptr;
}

double QNDraftScrollView::currentPosition(bool vertical) const { return axis(vertical).currentPosition; }

void QNDraftScrollView::setScrollPosition(double position, double max, double visible, bool vertical) {
  // Reports with no document or no visible part are dropped whole, knob included.
  if (!m_document || visible == 0) return;
  Axis& a = axisRef(vertical);
  double limit = max;
  // Horizontally the last position leaves a full view in sight: extent 1000 with 300 visible
  // allows 700. Vertically the extent itself is the limit.
  if (!vertical) limit = max >= visible ? max - visible : 0;
  const double oldPosition = a.currentPosition;
  const double oldMax = a.maxPosition;
  const double oldVisible = a.visiblePortion;
  a.currentPosition = std::min(position, limit);
  a.maxPosition = max;
  a.visiblePortion = visible;
  // Nothing to scroll: the position resets to 0 and the bar is disabled. For example, a vertical
  // extent of 40 with 50 visible.
  if (limit == 0 || (vertical && limit <= visible)) {
    a.currentPosition = 0;
    a.knobFraction = 0;
    a.maxForKnob = 0;
    if (a.scroller) {
      setScrollerKnob(a, 0, 0);
      a.scroller->setEnabled(false);
    }
  } else {
    if (a.scroller) a.scroller->setEnabled(true);
    // The unclamped position gives the fraction; setScrollerKnob clamps anything past 1.
    positionScroller(vertical, position / limit);
  }
  // Stops when the position held and either the extent held or the old view did not reach its end.
  // With old position 100, visible 50 and extent 400, 150 < 400, so a new extent alone redisplays
  // nothing.
  if (a.currentPosition == oldPosition && (max == oldMax || oldPosition + oldVisible < oldMax)) return;
  redisplayDocument(vertical);
  // Unit 2 carries an absolute position, as in the knob case of handleVerticalScroll; 0 and 1
  // there step lines and pages.
  m_document->scrollDraft(m_documentView.data(), static_cast<int32_t>(a.currentPosition), 2, vertical);
  // The corner's look follows whether a scroll bar is enabled; the change shows after this turn.
  m_cornerRedraw->start();
}

void QNDraftScrollView::scrollToVertical(double value, bool relative, bool redraw) {
  const double target = relative ? value + m_vertical.currentPosition : value;
  // Redisplays only when the clamped position actually moved.
  if (scrollToPosition(true, target) && redraw) redisplayDocument(true);
}

void QNDraftScrollView::scrollToHorizontal(double value, bool relative, bool redraw) {
  // Without a horizontal scroll bar, horizontal requests are ignored.
  if (!m_horizontal.scroller) return;
  const double target = relative ? value + m_horizontal.currentPosition : value;
  if (scrollToPosition(false, target) && redraw) redisplayDocument(false);
}

bool QNDraftScrollView::scrollToPosition(bool vertical, double p) {
  Axis& a = axisRef(vertical);
  const double limit = DsLimit(a, vertical);
  // NaN goes to the limit. A horizontal limit of 700 turns 900 into 700 and -5 into 0.
  const double q = std::isnan(p) ? limit : std::clamp(p, 0.0, limit);
  // An unchanged position leaves the knob alone and answers false, so callers skip the redisplay.
  if (q == a.currentPosition) return false;
  a.currentPosition = q;
  positionScroller(vertical, limit > 0 ? q / limit : 0.0);
  if (m_documentView && m_documentView->hasFocus()) {
    // The caret moves on screen with the text, so the input method is asked to fetch its rectangle
    // again.
    if (QInputMethod* im = QGuiApplication::inputMethod()) im->update(Qt::ImCursorRectangle);
  }
  return true;
}

void QNDraftScrollView::resetKnobs() {
  m_horizontal.knobFraction = 0;
  m_vertical.knobFraction = 0;
}

void QNDraftScrollView::setScrollerKnob(Axis& axis, double fraction, double proportion) {
  if (!axis.scroller) return;
  // Qt's knob length is pageStep / (maximum + pageStep) of the groove.
  m_settingKnob = true;
  // A page step of 0 gives the smallest knob Qt draws.
  if (proportion <= 0) {
    axis.scroller->setRange(0, kDsScrollerSteps);
    axis.scroller->setPageStep(0);
  } else {
    // Solving page / (steps + page) = proportion gives page = steps·p/(1−p). For p = 0.25 that is
    // about 349525, and 349525/1398101 ≈ 0.25. The INT_MAX/4 cap keeps maximum plus page step
    // within int.
    const double page = proportion >= 1 ? double(INT_MAX / 4) : kDsScrollerSteps * proportion / (1.0 - proportion);
    axis.scroller->setRange(0, kDsScrollerSteps);
    axis.scroller->setPageStep(static_cast<int>(std::min(page, double(INT_MAX / 4))));
  }
  // Non-finite fractions become 0. A fraction of 0.5 sets the value to 524288.
  const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  axis.scroller->setValue(static_cast<int>(std::lround(f * kDsScrollerSteps)));
  // When the extent fits in view the range collapses, which hides the knob just placed and makes
  // DsScrollerFraction answer 0.
  if (axis.maxPosition == 0 || axis.maxPosition <= axis.visiblePortion) axis.scroller->setRange(0, 0);
  m_settingKnob = false;
  axis.scroller->update();
}

void QNDraftScrollView::positionScroller(bool vertical, double fraction) {
  Axis& a = axisRef(vertical);
  // The negated comparison also routes a NaN extent to the reset.
  if (a.maxPosition == 0 || !(a.maxPosition > a.visiblePortion)) {
    a.knobFraction = 0;
    a.maxForKnob = 0;
    setScrollerKnob(a, 0, 0);
    return;
  }
  double floor = 0;
  // With maxForKnob 1000, an extent of 1080 (ratio 1.08) keeps the last proportion as a floor. An
  // extent of 1200 (ratio 1.2) sizes the knob afresh against 1200.
  if (a.maxForKnob != 0 && std::max(a.maxPosition, a.maxForKnob) / std::min(a.maxPosition, a.maxForKnob) <= 1.1) {
    floor = a.knobFraction;
  } else {
    a.maxForKnob = a.maxPosition;
  }
  float proportion = static_cast<float>(std::max(a.visiblePortion / a.maxPosition, floor));
  proportion = std::min(proportion, 1.0f);
  a.knobFraction = proportion;
  setScrollerKnob(a, fraction, proportion);
}

void QNDraftScrollView::autoScroll(int direction, bool vertical) {
  static constexpr int kParts[6] = {kPartIncrementLine, kPartDecrementLine, kPartIncrementLine,
                                    kPartDecrementLine, kPartIncrementPage, kPartDecrementPage};
  // The table is indexed directly, so out-of-range directions must stop here.
  if (direction < 0 || direction > 5) return;
  if (vertical)
    handleVerticalScroll(kParts[direction]);
  else
    handleHorizontalScroll(kParts[direction]);
}

void QNDraftScrollView::handleVerticalScroll(int part) {
  KXScroller* scroller = m_vertical.scroller;
  // A disabled bar means setScrollPosition found nothing to scroll, so every part is ignored.
  if (!m_document || !scroller || !scroller->isEnabled() || part < 1 || part > 6) return;
  int32_t n = 0, unit = 0;
  switch (part) {
    case kPartDecrementPage:
      n = -1, unit = 1;
      break;
    case kPartIncrementPage:
      n = 1, unit = 1;
      break;
    case kPartDecrementLine:
      n = -1, unit = 0;
      break;
    case kPartIncrementLine:
      n = 1, unit = 0;
      break;
    default:
      // Knob and slot parts ask for an absolute position: fraction 0.25 of an extent of 4000 sends
      // 1000.
      n = static_cast<int32_t>(DsScrollerFraction(scroller) * m_vertical.maxPosition), unit = 2;
      break;
  }
  m_document->scrollDraft(m_documentView.data(), n, unit, true);
  queueScrollDone();
}

void QNDraftScrollView::queueScrollDone() {
  // Any number of scroll-bar actions before the event loop goes idle give one notification.
  if (!m_scrollDone->isActive()) m_scrollDone->start();
}

void QNDraftScrollView::handleHorizontalScroll(int part) {
  KXScroller* scroller = m_horizontal.scroller;
  if (!m_document || !scroller || !scroller->isEnabled() || part < 1 || part > 6) return;
  // Without a text view the width is 0, and page steps do not move.
  const double width = m_documentView ? m_documentView->width() : 0.0;
  const double current = m_horizontal.currentPosition;
  double t = 0;
  switch (part) {
    case kPartDecrementPage:
      // A page is the view width rounded down to 32-point steps: a width of 500 moves 480.
      t = current - std::floor(width / 32) * 32;
      break;
    case kPartIncrementPage:
      t = current + std::floor(width / 32) * 32;
      break;
    case kPartDecrementLine:
      t = current - 32;
      break;
    case kPartIncrementLine:
      t = current + 32;
      break;
    default:
      t = DsScrollerFraction(scroller) * DsLimit(m_horizontal, false);
      break;
  }
  // The stored position is rounded to whole points; if clamping leaves it unchanged, the document
  // is not told.
  if (!scrollToPosition(false, std::rint(t))) return;
  m_document->scrollDraft(m_documentView.data(), static_cast<int32_t>(t), 2, false);
  redisplayDocument(false);
}

void QNDraftScrollView::scrollVerticalTo(double target) {
  if (scrollToPosition(true, target)) redisplayDocument(true);
}

void QNDraftScrollView::scrollLineDown() { scrollVerticalTo(m_vertical.currentPosition + 1); }
void QNDraftScrollView::scrollLineUp() { scrollVerticalTo(m_vertical.currentPosition - 1); }
void QNDraftScrollView::scrollPageDown() {
  // A page moves by the visible part less one, so one unit of the old view stays in sight.
  scrollVerticalTo(m_vertical.currentPosition + m_vertical.visiblePortion - 1);
}
void QNDraftScrollView::scrollPageUp() { scrollVerticalTo(m_vertical.currentPosition - m_vertical.visiblePortion + 1); }
void QNDraftScrollView::scrollToBeginningOfDocument() { scrollVerticalTo(0); }
void QNDraftScrollView::scrollToEndOfDocument() {
  // scrollToPosition still clamps this to 0 when the extent is smaller than the visible part.
  scrollVerticalTo(m_vertical.maxPosition - m_vertical.visiblePortion);
}

void QNDraftScrollView::scrollWheel(QWheelEvent* event) {
  // Wheel events are always consumed here, never passed on to the parent.
  event->accept();
  const QPoint pixels = event->pixelDelta();
  const QPoint angle = event->angleDelta();
  // Devices that report pixel distances are handled as touchpads. Others give angle deltas, 120
  // units per notch.
  const bool touchpad = !pixels.isNull();
  const int dx = touchpad ? pixels.x() : angle.x();
  const int dy = touchpad ? pixels.y() : angle.y();
  // Positive deltas turn towards the start of the text.
  if (dx != 0) autoScroll(dx < 0 ? 2 : 1, false);
  if (dy == 0) return;
  int lines = 0;
  if (touchpad) {
    // A touchpad reports small distances often: they are gathered until they make a step, and
    // the document says how many lines that distance covers.
    if ((m_wheelPixels > 0) != (dy > 0)) m_wheelPixels = 0;
    m_wheelPixels += dy;
    // Deltas of 5, 5 and 5 wait until the third reaches 15, then convert all 15 at once.
    if (std::abs(m_wheelPixels) < kDsTouchpadStep || !m_document || !m_documentView) return;
    lines = static_cast<int>(m_document->lineCountForDelta(m_wheelPixels, m_documentView.data()));
    m_wheelPixels = 0;
  } else {
    // High-resolution wheels send parts of a notch; the parts add up to whole lines.
    if ((m_wheelNotches > 0) != (dy > 0)) m_wheelNotches = 0;
    // With 3 wheel lines, a delta of 120 gives 3 lines and 30 gives 0.75. Two deltas of 30 give
    // 1.5: one line scrolls and 0.5 is kept.
    m_wheelNotches += dy / kDsNotch * QApplication::wheelScrollLines();
    lines = static_cast<int>(std::trunc(m_wheelNotches));
    m_wheelNotches -= lines;
    // Only the count is kept here; the sign of dy chooses the direction below.
    lines = std::abs(lines);
  }
  // Each line is one autoScroll step: direction 3 (a line back) for positive deltas, 0 otherwise.
  for (int i = 0; i < lines; ++i) autoScroll(dy > 0 ? 3 : 0, true);
}

void QNDraftScrollView::wheelEvent(QWheelEvent* event) { scrollWheel(event); }

void QNDraftScrollView::layoutView() {
  const int s = scrollerWidth();
  const QRect b = rect();
  int top = 0;
  int h = b.height();
  // The top line takes the first row, so the scroll bar and text view start one point lower.
  if (m_drawLineAbove) {
    h -= 1;
    top = 1;
  }
  if (m_horizontal.scroller) h -= s;
  h = std::max(h, 0);
  const int textWidth = std::max(b.width() - (m_vertical.scroller ? s : 0), 0);
  if (m_vertical.scroller) {
    // The vertical bar runs from the top down to just above the horizontal bar.
    m_vertical.scroller->setGeometry(b.width() - s, top, s, h);
    m_vertical.scroller->update();
  }
  if (m_horizontal.scroller) {
    // The horizontal bar stops short of the corner square.
    m_horizontal.scroller->setGeometry(0, b.height() - s, std::max(b.width() - s, 0), s);
    m_horizontal.scroller->update();
  }
  if (m_documentView) m_documentView->setGeometry(0, top, textWidth, h);
  // Redisplaying after layout posts the scroll notifications, so observers see the new sizes.
  redisplayDocument(true);
  if (m_horizontal.scroller) redisplayDocument(false);
}

void QNDraftScrollView::resizeEvent(QResizeEvent* event) {
  KXView::resizeEvent(event);
  layoutView();
}

QRect QNDraftScrollView::cornerRect() const {
  if (!m_horizontal.scroller || !m_vertical.scroller) return QRect();
  const int s = scrollerWidth();
  return QRect(width() - s, height() - s, s, s);
}

void QNDraftScrollView::redrawCornerRect() {
  const QRect corner = cornerRect();
  // Only the corner repaints, and only when both bars exist.
  if (!corner.isEmpty()) update(corner);
}

void QNDraftScrollView::redisplayDocument(bool vertical) {
  if (!m_documentView) return;
  m_documentView->update();
  NotificationCenter::defaultCenter().post(
      vertical ? KXNotification::kVerticalScroll : KXNotification::kHorizontalScroll, viewObject());
}

QWidget* QNDraftScrollView::contentView() const { return window(); }

void QNDraftScrollView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // The whole dirty rectangle must be painted, as WA_OpaquePaintEvent promises.
  painter.fillRect(event->rect(), Qt::white);
  const QRectF corner(cornerRect());
  if (!corner.isEmpty()) {
    QColor fill = GrayColor(1), edge = GrayColor(2);
    if (g_darkMode) {
      const KXScroller::DarkColors& dark = KXScroller::setupDarkGroove();
      // In dark mode the corner fill depends on whether a bar is enabled, which is why
      // setScrollPosition queues a corner repaint.
      const bool enabled = (m_vertical.scroller && m_vertical.scroller->isEnabled()) ||
                           (m_horizontal.scroller && m_horizontal.scroller->isEnabled());
      fill = enabled ? dark.grooveFill : dark.grooveFillWithoutKnob;
      edge = dark.grooveEdge;
    }
    painter.fillRect(corner, fill);
    // The corner's left and top edges continue the scroll bars' grooves.
    QPainterPath path;
    // Half-point offsets put the one-point lines on whole pixel rows.
    path.moveTo(corner.x() + 0.5, corner.bottom());
    path.lineTo(corner.x() + 0.5, corner.y() + 0.5);
    path.lineTo(corner.right() - 0.5, corner.y() + 0.5);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(path);
  }
  if (m_drawLineAbove) {
    painter.setPen(QPen(g_darkMode ? GrayColor(5) : GrayColor(3), 1));
    painter.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
  }
}
