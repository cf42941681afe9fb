#pragma once

#include "ZPPhoto.h"
#include "ZPWindowUndo.h"

#include <cstddef>
#include <vector>

class ZPCopier;
class ZPFolder;
class ZPWindowContext;
struct ZPWindowParts;

// The commands of one library window on the photos of the shown folder: selecting them, stepping
// through them, marking, deleting and cutting them, and the preview window. The window's parts
// hold it; the command table's rows of these commands run here, as do the grid's Delete and
// preview keys and the detail panel's previous/next control and Delete button. It sees the window
// through its context; Cut copies through the pasteboard's copier.
class ZPWindowPhotos {
 public:
  ZPWindowPhotos(ZPWindowContext& context, const ZPWindowParts& parts);
  ZPWindowPhotos(const ZPWindowPhotos&) = delete;
  ZPWindowPhotos& operator=(const ZPWindowPhotos&) = delete;

  // Removes the photos at the indexes (ascending) from the list in one pass.
  static void removeIndexes(ZPPhotoList& photos, const std::vector<std::size_t>& indexes);

  void selectAll();
  // Tag 0: the marked photos of the folder; other tags: the unmarked ones.
  void selectMarked(int tag);
  void showSelection();
  void nextPhoto();
  void previousPhoto();
  void toggleMark();
  // Delete Photo: the selection, or only the shown photo (the detail panel's Delete button).
  void deletePhotos(bool detailPhotoOnly);
  // Copy, then Delete Photo.
  void cut();
  // What Cut copies through; null puts the pasteboard's own Copy back (a headless run puts its own in).
  void setCopier(ZPCopier* copier);

  // The selected photos, or all photos of the shown folder, in the modal preview window; no
  // photos: a beep.
  void previewSelection();
  void previewFolder();
  void preview(const ZPPhotoList& photos, ZPFolder* folder);

 private:
  void stepPhoto(bool forward);

  using enum ZPWindowUndo::UndoName;

  ZPWindowContext& m_context;
  const ZPWindowParts& m_parts;
  ZPCopier* m_copier = nullptr;
};
