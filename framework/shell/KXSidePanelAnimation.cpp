/*
 * Slides a panel beside a donor widget that shares its parent and resizes the donor so the two
 * always meet. startAnimation decides whether the panel is attaching or detaching, places it and
 * records the start and end x of its left edge. Each animation value then reaches setProgress
 * through updateCurrentValue, which moves the panel and moves one of the donor's edges with it. A
 * detaching panel is hidden when the animation is destroyed.
 */
#include "KXSidePanelAnimation.h"

#include <QGuiApplication>

#include <cmath>

KXSidePanelAnimation::KXSidePanelAnimation(double duration, const QEasingCurve& curve, QObject* parent)
    : QVariantAnimation(parent) {
  // The duration is given in seconds and set in milliseconds: 0.25 becomes 250 ms, or 2500 ms with
  // Shift held.
  if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) duration *= 10;
  setDuration(int(std::lround(duration * 1000)));
  setEasingCurve(curve);
  setStartValue(0.0);
  setEndValue(1.0);
}

KXSidePanelAnimation::~KXSidePanelAnimation() {
  if (m_started && !m_attaching && m_panel) m_panel->hide();
}

void KXSidePanelAnimation::startAnimation() {
  if (!m_panel || !m_donor) return;
  QWidget* host = m_donor->parentWidget();
  const QRect donor = m_donor->geometry();
  QRect panel = m_panel->geometry();
  m_attaching = m_panel->parentWidget() != host || m_panel->isHidden();
  if (m_attaching) {
    panel.setY(donor.y());
    panel.setHeight(donor.height());
    // For a donor at x 0 and 800 wide with a panel 200 wide, the right side runs from 800 to 600
    // and the left side from -200 to 0.
    m_startPosition = m_right ? donor.x() + donor.width() : donor.x() - panel.width();
    m_endPosition = m_right ? m_startPosition - panel.width() : donor.x();
    panel.moveLeft(int(m_startPosition));
    if (m_panel->parentWidget() != host) m_panel->setParent(host);
    m_panel->setGeometry(panel);
    // Just above the donor among its siblings.
    QWidget* above = nullptr;
    if (host) {
      const QObjectList& siblings = host->children();
      // Children are listed bottom to top, so stacking under the first later widget sibling puts
      // the panel directly above the donor; with no such sibling it is raised to the top.
      for (qsizetype i = siblings.indexOf(m_donor) + 1; i < siblings.size() && !above; ++i) {
        QWidget* w = qobject_cast<QWidget*>(siblings[i]);
        if (w && w != m_panel && !w->isWindow()) above = w;
      }
    }
    if (above)
      m_panel->stackUnder(above);
    else
      m_panel->raise();
    m_panel->show();
  } else {
    // A detaching panel starts where it is and moves out by its own width: rightward for the right
    // side, leftward for the left.
    m_startPosition = panel.x();
    m_endPosition = m_right ? m_startPosition + panel.width() : m_startPosition - panel.width();
  }
  m_started = true;
  start();
}

void KXSidePanelAnimation::setProgress(double progress) {
  if (!m_panel || !m_donor) return;
  QRect panel = m_panel->geometry();
  QRect donor = m_donor->geometry();
  const int x = int(std::lround(m_startPosition + progress * (m_endPosition - m_startPosition)));
  panel.moveLeft(x);
  if (m_right) {
    // The donor ends at the panel's left edge: with the panel at x 600 and the donor at x 0, the
    // donor becomes 600 wide.
    donor.setWidth(x - donor.x());
  } else {
    // On the left side the donor's right edge stays put while its left edge follows the panel's
    // right edge.
    const int rightEdge = donor.x() + donor.width();
    donor.setX(x + panel.width());
    donor.setWidth(rightEdge - donor.x());
  }
  m_panel->setGeometry(panel);
  m_donor->setGeometry(donor);
  m_panel->update();
  m_donor->update();
}

void KXSidePanelAnimation::updateCurrentValue(const QVariant& value) {
  // Values emitted before startAnimation has run are ignored, because the start and end positions
  // are not yet set.
  if (m_started) setProgress(value.toDouble());
}
