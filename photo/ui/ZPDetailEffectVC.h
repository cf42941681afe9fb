#pragma once

#include "ZPDetailBaseVC.h"

class ZPEffectView;

// The effect pane: hosts the effect view for the detail photo; every change it makes is an
// "Effects" undo step of the window.
class ZPDetailEffectVC : public ZPDetailBaseVC {
  Q_OBJECT
 public:
  explicit ZPDetailEffectVC(ZPDetailController* detail, QWidget* parent = nullptr);

  ZPEffectView* effectView() const { return m_effectView; }
  void selectionChanged() override;

 private:
  ZPEffectView* m_effectView = nullptr;
};
