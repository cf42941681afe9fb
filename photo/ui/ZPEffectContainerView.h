#pragma once

#include "KXView.h"

// A transparent view that holds effect controls, laid out from the top down (y grows
// downwards, as in every widget). It draws nothing of its own.
class ZPEffectContainerView : public KXView {
  Q_OBJECT
 public:
  explicit ZPEffectContainerView(QWidget* parent = nullptr);
};
