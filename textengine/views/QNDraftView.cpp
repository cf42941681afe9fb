// The draft view's life, geometry, painting, selection flash and drag rule.

#include "QNDraftView.h"

#include "QNDocument.h"
#include "QNDraftScrollView.h"
#include "QNNotifications.h"
#include "QNViewService.h"

#include "QNDraft.h"
#include "QNDragImage.h"
#include "QNDrawLine.h"
#include "QNDrawing.h"
#include "QNHitTest.h"
#include "QNLayout.h"
#include "QNPane.h"
#include "QNSelection.h"
#include "QuintorDoc.h"

#include "KXArrayCP.h"
#include "NotificationCenter.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>
#include <limits>

namespace {

// NaN stands for "no rule": every check on m_rulePosition uses std::isfinite, so a NaN coordinate
// is never drawn or invalidated.
constexpr double kDvNaN = std::numeric_limits<double>::quiet_NaN();
// The flash widens the selection by this much on the left and the right.
constexpr float kDvFlashWidth = 20.0f;

// A rectangle snapped to the device pixels of zoom z, in 32-bit floats as the flash frames are
// computed, so that successive frames leave no traces.
QRectF DvSnapToZoom(const QRectF& r, double zoom) {
  // Each edge is rounded to the device grid on its own, and the width and height are then taken
  // between the rounded edges, so the right and bottom edges land on whole device pixels too.
  const float z = static_cast<float>(zoom);
  const float x = static_cast<float>(r.x()), y = static_cast<float>(r.y());
  const float w = static_cast<float>(r.width()), h = static_cast<float>(r.height());
  const float x1 = std::rint(x * z) / z;
  const float y1 = std::rint(y * z) / z;
  // Example at zoom 1.5 with x 10.3 and width 5: the left edge is rint(15.45)/1.5 = 10, the right
  // edge is rint(22.95)/1.5 ≈ 15.333, so the width is ≈ 5.333.
  return QRectF(x1, y1, std::rint((x + w) * z) / z - x1, std::rint((y + h) * z) / z - y1);
}

// The rectangle a flash of the pane's selection covers: the selected parts of the selected lines,
// or the one selected picture's image; empty when it has none.
QRectF DvFlashSelectionRect(QuintorDoc* doc, Pane* pane) {
  // Stays a null rectangle on every early return, which flashSelection takes as nothing to flash.
  QRectF r;
  if (!doc || !pane) return r;
  FormattedLine line;
  // When the line can't be prepared, the function returns empty before DisposeFormattedLine is
  // reached.
  if (!InitFormatLine(doc, pane, &line, kFormatKeepRuns)) return r;
  uint32_t pictureIndex = 0;
  if (!IsSelectionPicture(doc, &pictureIndex)) {
    CpLocator start, end;
    // For text, GetTextDragRect writes the selection's rectangle into r; the start and end
    // locators it fills are not read here.
    GetTextDragRect(doc, &line, &start, &end, &r);
  } else {
    CpLocator locator;
    locator.doc = doc;
    locator.pane = pane;
    locator.cp = pane->selStart;
    QRectF located;
    // If the selection's first character can't be located, r stays empty and no flash starts.
    if (GetRectContainingCp(&locator, false, &located)) {
      // The picture's image on its line, without the frame drawn around it.
      bool onLine = false;
      IsLocationVisible(&locator, nullptr, false);
      KXArrayCP* table = pane->lineTable.get();
      // A missing line table or a line index past its end skips the run search, so the
      // border-based rectangle below is used.
      if (table && locator.lineIndex < table->count()) {
        DraftLine d{};
        table->getEntry(&d, locator.lineIndex);
        // The FormattedLine is reused and formatted again from the located line's first character
        // position, at the draft width that applies at the selection start.
        FormatLine(static_cast<uint32_t>(table->cpAtIndex(locator.lineIndex)),
                   static_cast<int32_t>(DraftWidth(doc, pane, pane->selStart)), &line);
        for (uint32_t i = 0; i < LineRunCount(&line); ++i) {
          const LineRun* run = LineRunAt(&line, i);
          // Only a picture run that begins exactly at the selection start is taken, and the loop
          // stops at the first one.
          if (!run || run->kind != kRunPicture || run->cpFirst != static_cast<int32_t>(pane->selStart)) continue;
          // The run's x is moved into view coordinates by adding the draft line's x and the line's
          // start x; the draft line's y and height give the vertical extent.
          onLine = FindPictureOnLine(&r, &line, run, nullptr, nullptr, nullptr,
                                     static_cast<float>(d.x + line.lineStartX + run->x), d.y, d.height);
          break;
        }
      }
      // A picture its line does not lay out itself (one in a table cell): the located unit less
      // the room its border takes.
      if (!onLine) {
        KnotInfo info;
        FetchKnot(doc, pane->selStart, &info, kKnotPicture);
        // With no picture knot (index kQNNone) no border is taken off. Example: a located
        // rectangle (10,20,100,80) with 2 on each side becomes (12,22,96,76).
        const BorderSides b = info.index != kQNNone ? PictureBorderSides(doc, info.entry) : BorderSides{0, 0, 0, 0};
        r = located.adjusted(b.left, b.top, -b.right, -b.bottom);
      }
    }
  }
  // Reached by both the text path and the picture path, so the line prepared above is disposed
  // once.
  DisposeFormattedLine(&line);
  return r;
}

}  // namespace

// The rule starts with both coordinates NaN, so no rule is drawn until setRulePosition gives a
// finite one.
QNDraftView::QNDraftView(QWidget* parent) : KXView(parent), m_rulePosition(kDvNaN, kDvNaN) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::IBeamCursor);
  // Runs before any document is set, so only the cursor and flash observers are added; the closing
  // observer follows when setDocument calls observe again.
  observe();
  // The timer is a child of the view, so it is deleted with it; it drives dragStep every 50 ms
  // while a drag rests outside the view.
  m_dragRepeat = new QTimer(this);
  m_dragRepeat->setInterval(50);
  connect(m_dragRepeat, &QTimer::timeout, this, &QNDraftView::dragStep);
}

QNDraftView::~QNDraftView() {
  // Observers are removed first, so no lambda capturing this can run while the view is torn down.
  NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  stopFlash();
  // A pane keeps a plain pointer to its view: it must not outlive the view.
  forgetPane();
}

void QNDraftView::forgetPane() {
  // m_document is a QPointer: once the document is destroyed it reads null and nothing is called.
  if (m_document) m_document->forgetView(this);
}

QNDocument* QNDraftView::document() const { return m_document.data(); }

void QNDraftView::observe() {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  // Clearing every observer this view owns makes observe repeatable: setDocument relies on it to
  // drop the closing observer of the previous document before adding the new one.
  center.removeObserversOwnedBy(this);
  center.addObserver(
      QNNotification::kCursorChange, nullptr, [this](const Notification&) { forceCursorChange(); }, this);
  // The engine asks for a flash with the pane's view, as its QObject, as the object.
  center.addObserver(
      QNNotification::kFlash, static_cast<const QObject*>(this), [this](const Notification&) { flashSelection(); },
      this);
  // The closing notification is watched only from the document now set, so a view with no document
  // has no such observer.
  if (m_document) {
    center.addObserver(
        QNNotification::kDocClosing, static_cast<const QObject*>(m_document.data()),
        [this](const Notification&) { shutDown(); }, this);
  }
}

void QNDraftView::setDocument(QNDocument* document) {
  m_document = document;
  // The engine document is cached next to the QNDocument, and both are cleared together when a
  // null document is set.
  m_quintorDoc = document ? document->quintorDoc() : nullptr;
  observe();
  updateTracking();
}

Pane* QNDraftView::pane() const {
  // Needs both the document and its engine document; paneForView takes a non-const view, hence the
  // const_cast. The result is null when the document has no pane for this view.
  return m_document && m_quintorDoc ? m_document->paneForView(const_cast<QNDraftView*>(this)) : nullptr;
}

void QNDraftView::setViewService(QNViewService* service) {
  m_viewService = service;
  // Both capabilities are read once, when the host is set; a null host clears both flags, so later
  // calls skip it.
  m_canBlockBlink = service && service->hasBlockBlink();
  m_doesStatusMessage = service && service->hasStatusMessage();
}

void QNDraftView::setZoomValue(double zoom) { Q_UNUSED(zoom); }

void QNDraftView::storeZoomValue(double zoom) {
  // NaN, infinities, zero and negative values are rejected and the old value is kept, since
  // bounds(), viewPoint() and widgetRect() scale by it.
  if (std::isfinite(zoom) && zoom > 0) m_zoomValue = zoom;
}

bool QNDraftView::shouldTrashOnResize() const {
  const Pane* p = pane();
  return p && (m_quintorDoc->docProps.ignoreMargins || p->kind == 2);
}

// qobject_cast yields null when the parent is missing or is not a QNDraftScrollView.
QNDraftScrollView* QNDraftView::scrollView() const { return qobject_cast<QNDraftScrollView*>(parentWidget()); }

// Example: an 800×600 widget at zoom 2 has bounds (0,0,400,300).
QRectF QNDraftView::bounds() const { return QRectF(0, 0, width() / m_zoomValue, height() / m_zoomValue); }

QPointF QNDraftView::viewPoint(const QPointF& widgetPoint) const {
  // The division is taken to float before rounding down. Example: widget x 101 at zoom 2 gives
  // 50.5, then 50.
  return QPointF(std::floor(static_cast<float>(widgetPoint.x() / m_zoomValue)),
                 std::floor(static_cast<float>(widgetPoint.y() / m_zoomValue)));
}

// Example at zoom 1: (10.2,5,20,10) aligns to (10,5,21,10), since the right edge 30.2 rounds up to
// 31, and the widening then gives (9,4,23,12).
QRect QNDraftView::widgetRect(const QRectF& rect) const {
  const QRectF r(rect.x() * m_zoomValue, rect.y() * m_zoomValue, rect.width() * m_zoomValue,
                 rect.height() * m_zoomValue);
  // One pixel more on each side: antialiased edges reach into the neighbours.
  return r.toAlignedRect().adjusted(-1, -1, 1, 1);
}

void QNDraftView::shutDown() {
  // The flash is stopped and the pane forgotten while m_document is still set, because forgetPane
  // reaches the pane through the document.
  stopFlash();
  forgetPane();
  m_document = nullptr;
  m_quintorDoc = nullptr;
  m_viewService = nullptr;
  m_canBlockBlink = m_doesStatusMessage = false;
  m_selectionType = kGestureNone;
  // The drag timer stops and the gesture is cleared without endSelection being called on the
  // document.
  m_dragRepeat->stop();
  m_tableHover = false;
  // Without mouse tracking, plain moves no longer reach the document's setCursor.
  setMouseTracking(false);
}

void QNDraftView::drawSetup(const QRectF& rect) { Q_UNUSED(rect); }
void QNDraftView::setScrollLimits() {}
void QNDraftView::fixZoomValue(QObject* sender) { Q_UNUSED(sender); }

void QNDraftView::activate() {
  // Only a focused view repaints here; clearing m_initialClick means the next click is not classed
  // as kGestureFocusClick.
  if (!hasFocus()) return;
  update();
  m_initialClick = false;
}

void QNDraftView::deactivate() { update(); }

void QNDraftView::horizontalScrolling() {
  if (!m_document) return;
  // The insertion point is hidden only while the view has a pane, but the display is trashed in
  // any case.
  if (pane()) m_document->hideInsertionPoint();
  m_document->trashDisplay(this);
}

void QNDraftView::didResize() {
  // shouldTrashOnResize is false without a pane, so a view with no pane keeps its display.
  if (m_document && shouldTrashOnResize()) m_document->trashDisplay(this);
}

void QNDraftView::forceCursorChange() {
  if (!m_document || !m_quintorDoc || !hasFocus()) return;
  CpLocator locator;
  // The global pointer position is mapped to the widget and then to bounds units; the locator that
  // setCursor fills is not used here.
  m_document->setCursor(viewPoint(mapFromGlobal(QCursor::pos())), this, &locator);
}

void QNDraftView::updateTracking() {
  // The view follows the pointer while it has a document (the cursor is chosen only over a
  // pane; panes come and go with the topics shown).
  setMouseTracking(m_document != nullptr);
  // Tracking is set before this return, so it also turns off when the document is removed.
  if (!m_document || !pane()) return;
  setScrollLimits();
  if (shouldTrashOnResize()) m_document->trashDisplay(this);
}

// ---- The engine's view of the widget ----

QRectF QNDraftView::paneBounds() const { return bounds(); }
// The whole bounds count as visible; the horizontal scroll offset is reported on its own by
// paneHorizontalPosition.
QRectF QNDraftView::paneVisibleRect() const { return bounds(); }

double QNDraftView::paneHorizontalPosition() const {
  const QNDraftScrollView* sv = scrollView();
  const double p = sv ? sv->currentPosition(false) : 0.0;
  // A missing scroll view and a negative position both give 0.
  return p > 0 ? p : 0.0;
}

// The pane counts as focused only when the view has the focus and its window is the active one.
bool QNDraftView::paneIsFocused() const { return hasFocus() && isActiveWindow(); }
void QNDraftView::paneNeedsDisplay() { update(); }
void QNDraftView::paneNeedsDisplayInRect(const QRectF& rect) {
  // Invalid rectangles (empty or negative size) are dropped; the others are widened to whole
  // device pixels by widgetRect.
  if (rect.isValid()) update(widgetRect(rect));
}
void QNDraftView::paneSetScrollLimits() { setScrollLimits(); }
void QNDraftView::paneScrollToVertical(double position, bool relative, bool redraw) {
  if (QNDraftScrollView* sv = scrollView()) sv->scrollToVertical(position, relative, redraw);
}

void QNDraftView::paneAutoScroll(int direction, bool vertical) {
  if (QNDraftScrollView* sv = scrollView()) sv->autoScroll(direction, vertical);
}
void QNDraftView::paneTakeFocus() {
  // Skipping an already focused view avoids a needless focus change.
  if (!hasFocus()) setFocus(Qt::OtherFocusReason);
}
void QNDraftView::paneSetCursor(Qt::CursorShape shape) { setCursor(shape); }

// ---- Painting ----

void QNDraftView::paintEvent(QPaintEvent* event) {
  // Without a document, an engine document and a pane, nothing is drawn.
  if (!m_quintorDoc || !m_document || !pane()) return;
  QPainter painter(this);
  painter.scale(m_zoomValue, m_zoomValue);
  // The dirty rectangle arrives in widget pixels and is turned into bounds units for the drawing
  // calls. Example at zoom 2: (100,40,200,80) becomes (50,20,100,40).
  const QRectF widgetClip(event->rect());
  const QRectF rect(widgetClip.x() / m_zoomValue, widgetClip.y() / m_zoomValue, widgetClip.width() / m_zoomValue,
                    widgetClip.height() / m_zoomValue);
  {
    // The same kind of scope wraps drawFlash below, which fetches its painter with
    // QNCurrentPainter().
    QNPainterScope scope(&painter);
    // save and restore keep whatever drawSetup and drawView change on the painter from reaching
    // the rule and the flash.
    painter.save();
    drawSetup(rect);
    // With WA_OpaquePaintEvent Qt doesn't clear the area first, so it is filled with the base
    // colour before the document draws.
    painter.fillRect(rect, QGuiApplication::palette().color(QPalette::Active, QPalette::Base));
    m_document->drawView(this, rect);
    painter.restore();
  }
  if (std::isfinite(m_rulePosition.x())) {
    const float x = static_cast<float>(m_rulePosition.x() / m_zoomValue);
    // The pen is 1/zoom wide in the scaled painter, which is one device pixel; shifting the line
    // by half that width makes it cover a whole pixel column. Example at zoom 1 with x 100: a
    // 1-wide line at 100.5 fills pixel column 100.
    const float w = static_cast<float>(1.0 / m_zoomValue);
    const QRectF b = bounds();
    QPen pen(Qt::blue, w);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(x + w * 0.5, b.top()), QPointF(x + w * 0.5, b.bottom()));
  }
  // The flash is painted last, over the content and the rule.
  if (!m_flashRect.isEmpty()) {
    QNPainterScope scope(&painter);
    drawFlash();
  }
}

void QNDraftView::resizeEvent(QResizeEvent* event) {
  // After the base handling, tracking and layout follow the new size, as they do in showEvent.
  KXView::resizeEvent(event);
  updateTracking();
}

void QNDraftView::showEvent(QShowEvent* event) {
  KXView::showEvent(event);
  updateTracking();
}

// ---- Drag rule ----

void QNDraftView::setRulePosition(const QPointF& position) {
  // The old rule's strip is invalidated before the change and the new one after it, so the old
  // rule is erased and the new one drawn.
  if (std::isfinite(m_rulePosition.x()) || std::isfinite(m_rulePosition.y())) invalidateDragRule();
  m_rulePosition = position;
  if (std::isfinite(m_rulePosition.x()) || std::isfinite(m_rulePosition.y())) invalidateDragRule();
}

void QNDraftView::invalidateDragRule() {
  // The strip is 4 device pixels wide, centred on the rule. Example at zoom 2: w is 2 bounds
  // units.
  const double w = 4.0 / m_zoomValue;
  const QRectF b = bounds();
  if (std::isfinite(m_rulePosition.x()))
    update(widgetRect(QRectF(m_rulePosition.x() / m_zoomValue - w / 2, b.y(), w, b.height())));
  if (std::isfinite(m_rulePosition.y())) {
    const QNDraftScrollView* sv = scrollView();
    // The horizontal rule's y is offset by the scroll view's vertical position; with no scroll
    // view the offset is 0.
    const double v = sv ? sv->currentPosition(true) : 0.0;
    update(widgetRect(QRectF(b.x(), v + m_rulePosition.y() / m_zoomValue - w / 2, b.width(), w)));
  }
}

// ---- Selection flash ----

float QNDraftView::flashMargin() const {
  const Pane* p = pane();
  // A selected frame gets a 20-unit vertical margin, any other selection 6.
  return p && p->selectedFrame != kQNNone ? 20.0f : 6.0f;
}

bool QNDraftView::flashRunning() const { return m_flash != nullptr; }

void QNDraftView::stopFlash() {
  if (!m_flash) return;
  // m_flash is cleared first, so a nested call returns at the check above; deleteLater is used
  // because stopFlash also runs from the animation's own finished signal.
  QVariantAnimation* flash = m_flash;
  m_flash = nullptr;
  flash->stop();
  flash->deleteLater();
  // The flash area is repainted before m_flashRect is cleared, because flashArea() is computed
  // from it, so the last frame is erased.
  if (!m_flashRect.isEmpty()) update(widgetRect(flashArea()));
  m_flashRect = QRectF();
}

void QNDraftView::flashSelection() {
  Pane* p = pane();
  if (!m_quintorDoc || !p) return;
  // Any running flash ends first, so at most one animation exists.
  stopFlash();
  // The margin is fixed when the flash starts and kept for every frame, even if the selected frame
  // changes meanwhile.
  m_flashAreaMargin = flashMargin();
  QRectF r = DvFlashSelectionRect(m_quintorDoc, CurrentPane(m_quintorDoc));
  if (r.height() <= 0 || !r.isValid()) {
    if (!(r.height() > 0)) return;
  }
  // Example: a caret at x 50 and height 14 flashes as (42, y, 16, 14).
  if (r.width() == 0) {
    // Only a caret in text flashes without width: a small block centred on it.
    if (p->selectedFrame != kQNNone) return;
    r = QRectF(r.x() - 8.0, r.y(), 16.0, r.height());
  }
  // In bounds units; paintEvent draws a frame only while this rectangle is non-empty.
  m_flashRect = r;
  m_flashProgress = 0;
  // The flash runs on the event loop; every frame redraws only the flash area.
  m_flash = new QVariantAnimation(this);
  // 200 ms with eased values from 0 to 1; each valueChanged sets the progress and repaints the
  // area.
  m_flash->setDuration(200);
  m_flash->setStartValue(0.0);
  m_flash->setEndValue(1.0);
  m_flash->setEasingCurve(QEasingCurve::InOutSine);
  connect(m_flash, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { setFlashProgress(value.toFloat()); });
  // The natural end runs stopFlash, which erases the last frame and deletes the animation.
  connect(m_flash, &QVariantAnimation::finished, this, [this] { stopFlash(); });
  m_flash->start();
}

void QNDraftView::setFlashProgress(float progress) {
  // Stored for the next paint; drawFlash reads it there.
  m_flashProgress = progress;
  if (!m_flashRect.isEmpty()) update(widgetRect(flashArea()));
}

QRectF QNDraftView::flashArea() const {
  // The largest area any frame covers. Example at zoom 1 with rect (100,50,40,14) and margin 6:
  // (80,44,80,26).
  return DvSnapToZoom(m_flashRect.adjusted(-kDvFlashWidth, -m_flashAreaMargin, kDvFlashWidth, m_flashAreaMargin),
                      m_zoomValue);
}

QRectF QNDraftView::flashFrameRect(float progress) const {
  // k ramps from 0 to 1 over the first 17% of the progress, stays at 1, and falls back to 0 over
  // the last 17%.
  float k = 1.0f;
  if (progress <= 0.17f)
    k = progress / 0.17f;
  else if (progress >= 0.83f)
    k = (1.0f - progress) / 0.17f;
  // Example with margin 6 at progress 0.085: k is 0.5, so the frame grows by 10 on the left and
  // right and by 3 on the top and bottom.
  const double dx = kDvFlashWidth * k, dy = m_flashAreaMargin * k;
  return DvSnapToZoom(m_flashRect.adjusted(-dx, -dy, dx, dy), m_zoomValue);
}

void QNDraftView::drawFlash() {
  QPainter* painter = QNCurrentPainter();
  Pane* p = pane();
  if (!painter || !p) return;
  // The highlight is filled first, and the content is then drawn over it.
  painter->fillRect(flashFrameRect(m_flashProgress),
                    QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight));
  // The content is drawn plain (no selection grey) only while this frame paints, so other
  // repaints still show the selection.
  p->flashDrawing = 1;
  // The content is drawn only inside m_flashRect, so the grown frame shows highlight around it.
  DrawDragImage(m_quintorDoc, m_flashRect);
  p->flashDrawing = 0;
}
