/*
 * Shows the detail photo's crop size and removes its crop. While the window's crop editor views
 * this same photo, the editor's rectangle is shown and removal is off; otherwise the photo's
 * stored crop is shown. The library's cropChanged and each selectionChanged lead to updateCrop.
 */
#include "ZPDetailCropVC.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPThumbnails.h"
#include "ZPWindowContext.h"
#include "ZPWindowUndo.h"

ZPDetailCropVC::ZPDetailCropVC(ZPDetailController* detail, QWidget* parent) : ZPDetailBaseVC(detail, parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 6, 8, 8);
  row->addWidget(new QLabel(QStringLiteral("Crop:"), this));
  m_cropSizeField = new QLabel(this);
  m_cropSizeField->setObjectName(QStringLiteral("cropSizeField"));
  row->addWidget(m_cropSizeField, 1);
  m_uncropButton = new QPushButton(QStringLiteral("Remove Crop"), this);
  m_uncropButton->setObjectName(QStringLiteral("uncrop"));
  row->addWidget(m_uncropButton);
  connect(m_uncropButton, &QPushButton::clicked, this, [this] { uncrop(); });
  if (ZPLibrary* lib = library())
    connect(lib->notifier(), &ZPLibraryNotifier::cropChanged, this, [this] { updateCrop(); });
}

void ZPDetailCropVC::selectionChanged() {
  ZPDetailBaseVC::selectionChanged();
  if (!photo()) {
    m_cropSizeField->clear();
    m_uncropButton->setEnabled(false);
    return;
  }
  updateCrop();
}

void ZPDetailCropVC::updateCrop() {
  const std::shared_ptr<ZPPhoto> shown = photo();
  if (!shown) return;
  ZPWindowContext* window = context();
  const ZPWindowContext::Viewed viewed = window ? window->viewed() : ZPWindowContext::Viewed();
  QRectF crop;
  // Example: the editor holding a 640 x 480 rectangle on the shown photo gives "640 x 480" with
  // the button disabled.
  if (viewed.crop && viewed.photo == shown) {
    crop = *viewed.crop;
    m_uncropButton->setEnabled(false);
  } else {
    crop = shown->cropRect();
    m_uncropButton->setEnabled(!crop.isEmpty());
  }
  // Sizes truncate to whole pixels, so a rectangle under one pixel wide or high shows "None".
  const int width = int(crop.width()), height = int(crop.height());
  m_cropSizeField->setText(width != 0 && height != 0 ? QStringLiteral("%1 x %2").arg(width).arg(height)
                                                     : QStringLiteral("None"));
}

void ZPDetailCropVC::uncrop() {
  const std::shared_ptr<ZPPhoto> shown = photo();
  ZPWindowContext* window = context();
  // Nothing to do without a photo, window or stored crop; an open crop editor also blocks it.
  if (!shown || !window || shown->cropRect().isEmpty()) return;
  if (window->viewed().crop) return;
  // The undo step is registered before any change; a refusal leaves the photo untouched.
  if (!window->undo().registerUndo(ZPWindowUndo::UndoPhoto{shown.get()}, ZPWindowUndo::kCrop)) return;
  if (ZPLibrary* lib = library()) lib->storeImage(QImage(), shown->guid());
  shown->setCropRect(QRectF(0, 0, 0, 0));
  shown->updateForFilters();
  // The thumbnail is made again without the crop.
  shown->setCropChanged(true);
  ZPThumbnails::thumbnail(shown);
  window->endCrop(false);
  window->postSelectionChange(shown);
}
