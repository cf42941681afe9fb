#include "KXQuintorHelpView.h"

#include "KXQuintorHelpViewHooks.h"
#include "KXQuintorHelpWC.h"
#include "NotificationCenter.h"
#include "QNDocument.h"
#include "QNDraft.h"
#include "QNDraftScrollView.h"
#include "QNNotifications.h"
#include "QNPane.h"
#include "QuintorDoc.h"

#include <QFocusEvent>
#include <QResizeEvent>
#include <QTimer>

#include <cmath>

KXQuintorHelpWC* KXQuintorHelpView::windowController() const { return m_windowController; }

void KXQuintorHelpView::setWindowController(KXQuintorHelpWC* controller) { m_windowController = controller; }

KXQuintorHelpView::KXQuintorHelpView(QWidget* parent) : QNDraftView(parent) {
  setObjectName(QStringLiteral("helpView"));
  // The scroll view reports a finished burst of scroll bar actions with the view as object.
  NotificationCenter::defaultCenter().addObserver(
      QNNotification::kScrollDone, static_cast<QObject*>(this), [this](const Notification&) { setScrollLimits(); },
      this);
}

KXQuintorHelpView::~KXQuintorHelpView() { NotificationCenter::defaultCenter().removeObserversOwnedBy(this); }

void KXQuintorHelpView::setZoomValue(double zoom) {
  Pane* p = pane();
  if (!p || !std::isfinite(zoom) || zoom <= 0) return;
  if (zoomValue() == zoom && p->scale == float(zoom)) return;
  storeZoomValue(zoom);
  p->scale = float(zoom);
  update();
  if (QNDocument* doc = document()) doc->trashDisplay(this);
  // Once the lines at the new size are laid out; dropped with the view.
  QTimer::singleShot(100, this, [this] { setScrollLimits(); });
  NotificationCenter::defaultCenter().post(QNNotification::kZoomChange, static_cast<QObject*>(this));
}

void KXQuintorHelpView::setScrollLimits() {
  QNDocument* doc = document();
  QNDraftScrollView* scroller = scrollView();
  if (!doc || !scroller || !pane()) return;
  const QNRange range = doc->paneRange(this);
  // The engine decides where the text stands; the scroll view only shows it. Its own position
  // may still be the one of the topic shown before (or 0 in a new window), and the scroll view
  // moves the text to whatever position it is given.
  scroller->setScrollPosition(DraftScrollPosition(doc->quintorDoc(), pane()), double(range.length) - 1,
                              double(doc->draftCpExtent(this, range)), true);
  // A visible part of 0 leaves the horizontal axis as it is.
  scroller->setScrollPosition(0, 0, 0, false);
}

void KXQuintorHelpView::resizeEvent(QResizeEvent* event) {
  QNDraftView::resizeEvent(event);
  if (event->size() == event->oldSize() || zoomValue() == 0) return;
  if (QNDraftScrollView* scroller = scrollView()) scroller->resetKnobs();
  setScrollLimits();
}

void KXQuintorHelpView::focusInEvent(QFocusEvent* event) {
  QNDraftView::focusInEvent(event);
  QNDocument* doc = document();
  if (!m_windowController || !doc) return;
  m_windowController->focusView(this);
  update();
  NotificationCenter::defaultCenter().post(QNNotification::kSelectionPriorityChange, doc);
  // The click that focused the view is a gesture of its own; focus by keyboard is not.
  setInitialClick(event->reason() == Qt::MouseFocusReason);
}

void KXQuintorHelpView::focusOutEvent(QFocusEvent* event) {
  QNDraftView::focusOutEvent(event);
  if (QNDocument* doc = document()) doc->unfocusView(this);
  update();
  cancelOperation();
}

void HelpSetDefaultFont(QuintorDoc* doc, CharProps* props) {
  const KXQuintorHelpView* view =
      doc && doc->paneCount > 0 ? qobject_cast<const KXQuintorHelpView*>(doc->panes[0].view) : nullptr;
  if (!view) return;  // the engine's default stays
  const KXQuintorHelpWC* controller = view->windowController();
  const QFont font = controller ? controller->font() : QFont();
  HelpFontFields(controller && controller->hasFont() ? &font : nullptr, props);
}
