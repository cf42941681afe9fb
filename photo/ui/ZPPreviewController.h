#pragma once

#include "ZPPhoto.h"

#include <QDialog>

class ZPFolder;
class ZPPreview;
class ZPWindowContext;

// The preview window: black, filled by the preview view, run modally over its library window.
// Closing it in any way (Escape, the strip, removing the last photo, the close button) ends
// the modal run.
class ZPPreviewController : public QDialog {
  Q_OBJECT
 public:
  explicit ZPPreviewController(QWidget* parent = nullptr);

  ZPPreview* preview() const { return m_preview; }
  const ZPPhotoList& photos() const { return m_photos; }
  void setPhotos(const ZPPhotoList& photos) { m_photos = photos; }
  ZPFolder* folder() const { return m_folder; }
  void setFolder(ZPFolder* folder) { m_folder = folder; }
  // The library window's context: the preview's marks join its undo history.
  ZPWindowContext* parentController() const { return m_parentController; }
  void setParentController(ZPWindowContext* controller) { m_parentController = controller; }

  // Hands the photos, folder and parent to the view once they are set.
  void windowDidLoad();

 private:
  ZPPreview* m_preview = nullptr;
  ZPWindowContext* m_parentController = nullptr;
  ZPPhotoList m_photos;
  ZPFolder* m_folder = nullptr;
};
