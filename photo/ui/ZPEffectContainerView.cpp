/*
 * Sets the view to paint no background, so what lies behind it shows through.
 */
#include "ZPEffectContainerView.h"

ZPEffectContainerView::ZPEffectContainerView(QWidget* parent) : KXView(parent) {
  setAutoFillBackground(false);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}
