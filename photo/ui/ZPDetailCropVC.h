#pragma once

#include "ZPDetailBaseVC.h"

class QLabel;
class QPushButton;

// The crop pane: the size of the detail photo's crop (following the crop editor while the user
// drags) and a button that removes the crop as one "Crop" undo step.
class ZPDetailCropVC : public ZPDetailBaseVC {
  Q_OBJECT
 public:
  explicit ZPDetailCropVC(ZPDetailController* detail, QWidget* parent = nullptr);

  QLabel* cropSizeField() const { return m_cropSizeField; }
  QPushButton* uncropButton() const { return m_uncropButton; }

  void selectionChanged() override;
  // The library's cropChanged from the editor, and every refresh.
  void updateCrop();
  void uncrop();

 private:
  QLabel* m_cropSizeField = nullptr;
  QPushButton* m_uncropButton = nullptr;
};
