/*
 * Shows photos in a maximized modal preview. Both the selection command and the whole-folder
 * command go through preview, which beeps on an empty list and otherwise settles pending edits
 * before showing the photos.
 */
#include "ZPFolder.h"
#include "ZPLibrary.h"
#include "ZPPreview.h"
#include "ZPPreviewController.h"
#include "ZPWindowController.h"

#include <QApplication>

void ZPWindowController::previewSelection() { preview(selectedPhotos(), m_shownFolder.get()); }

void ZPWindowController::previewFolder() {
  if (!m_shownFolder) {
    commandBeep();
    return;
  }
  preview(m_shownFolder->photos(), m_shownFolder.get());
}

void ZPWindowController::preview(const ZPPhotoList& photos, ZPFolder* folder) {
  if (photos.empty()) {
    commandBeep();
    return;
  }
  // A crop in progress is settled before the photos are shown as they are.
  if (ZPLibrary* lib = library()) Q_EMIT lib->notifier()->normalizeEdits();
  ZPPreviewController controller(window());
  controller.setPhotos(photos);
  controller.setFolder(folder);
  controller.setParentController(this);
  // Runs once the photos, folder and parent are set, and before exec blocks until the preview
  // closes.
  controller.windowDidLoad();
  controller.setWindowState(controller.windowState() | Qt::WindowMaximized);
  controller.exec();
}
