/*
 * Fills the whole view with its set colour, or with the shared panel background when no colour or
 * a transparent one is set.
 */
#include "KXContainerView.h"

#include "KXKernel.h"

#include <QPainter>

// Marked opaque because paintEvent fills every pixel.
KXContainerView::KXContainerView(QWidget* parent) : KXView(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void KXContainerView::setBackgroundColor(const QColor& colour) {
  m_backgroundColor = colour;
  update();
}

QColor KXContainerView::fillColor() const {
  if (!m_backgroundColor.isValid() || m_backgroundColor.alpha() == 0) return g_formatPanelBackground;
  return m_backgroundColor;
}

void KXContainerView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), fillColor());
}
