#pragma once

#include "ZPPhoto.h"
#include "ZPPictureRequest.h"
#include "ZPWindowEffects.h"
#include "ZPWindowUndo.h"

#include <QPointer>

#include <memory>
#include <vector>

class QMimeData;
class ZPFolder;
class ZPGroup;
class ZPNavigatorModel;
class ZPOutlineView;
class ZPWindowContext;
struct ZPWindowParts;

// Copy and Paste of one library window, and what drags from its navigator carry and drops on its
// navigator and grid do. Copy puts the selected photos' copy form on the clipboard (and, for one
// photo, its rendered picture as PNG once a worker has made it); Paste reads it back as new photos of this library.
// Drags inside the program name photos, folders and groups by registry ids (ZPPhotoPasteboard); drops into a locked
// library are refused, and a refused paste beeps through the window's beeper. The window owns it and hands it its
// context and its parts, among them the import, through which every photo and file it brings in is added; the command
// table's rows of these commands run here.
class ZPWindowPasteboard {
 public:
  ZPWindowPasteboard(ZPWindowContext& context, const ZPWindowParts& parts);
  ~ZPWindowPasteboard();
  ZPWindowPasteboard(const ZPWindowPasteboard&) = delete;
  ZPWindowPasteboard& operator=(const ZPWindowPasteboard&) = delete;

  // Edit > Copy: the selected photos' copy form on the clipboard, brought to their files as they
  // are now once the model has answered for their pictures, with the picture of a single photo.
  bool copy();
  void paste();
  bool validatePaste() const;
  // Photos dropped on a navigator item (a folder, or a group: its last folder, made when it has
  // none). Photos of this library move unless `move` is false; photos of another library are
  // always copied. `moveFiles` (advanced mode, Shift at the drop) also moves their image files
  // into the directory of the target folder's last photo, never replacing a file; it can't be
  // undone and clears the history.
  bool copyPhotos(const ZPPhotoList& photos, ZPGroup* item, bool move, bool moveFiles);
  // A folder dropped on a container (null: the group at childIndex) at childIndex (-1: the end);
  // a folder of another library is copied with new GUIDs. Refused into itself or below itself.
  bool moveFolder(const std::shared_ptr<ZPFolder>& folder, ZPGroup* item, int childIndex, bool sameLibrary);
  // A group placed at childIndex of the group list (-1 or past the end: last).
  bool moveGroup(const std::shared_ptr<ZPGroup>& group, int childIndex, bool sameLibrary);
  // The drag of one navigator item; null for an item not in the tree.
  QMimeData* navigatorMimeData(ZPGroup* item) const;
  // What a drop on the navigator would do, with the place it is redirected to.
  struct NavigatorDrop {
    enum Kind { None, Folder, Group, Photos, Files } kind = None;
    ZPGroup* item = nullptr;
    int childIndex = -1;
    Qt::DropAction action = Qt::IgnoreAction;
    std::shared_ptr<ZPGroup> container;  // Folder and Group
    ZPPhotoList photos;                  // Photos
  };
  NavigatorDrop judgeNavigatorDrop(const QMimeData* data, bool fromThisProcess, ZPGroup* item, int childIndex) const;
  // Ctrl held as the drop lands copies photos instead of moving them; Shift moves their files.
  bool acceptNavigatorDrop(const QMimeData* data, bool fromThisProcess, ZPGroup* item, int childIndex,
                           Qt::KeyboardModifiers modifiers);
  // Photos dropped on the grid at the index: moved within the folder, or copied (copyFlag: Ctrl
  // held at the drop, or from another library); the inserted photos are selected. One "Move
  // Photo" step.
  bool dropPhotosOnGrid(const ZPPhotoList& photos, bool copyFlag, qint64 dropIndex);

  // The views are made: the navigator's drags and drops come here (through its model; the outline
  // tells where a drag came from and the keys held at the drop). The window hands the grid's
  // drops of photos to dropPhotosOnGrid.
  void installDropHandlers(ZPNavigatorModel& navigator, ZPOutlineView& outline);
  // The window's own copier: Edit > Copy.
  ZPCopier& copier() { return *m_copier; }
  // Waits until the pictures of copies made so far are made (tests; their results still come to
  // the clipboard through the event loop).
  static void waitForCopiedPictures();
  // The program quits: a picture still being made for a copy is dropped, and stops being encoded.
  static void dropCopiedPictures();

 private:
  // The copy `serial` once the model answered for its photos' pictures, while `first` (its copy
  // form) is still on the clipboard: `taken`, the photos as they were at the Copy, brought to
  // their files as they are now.
  static void copyPictures(quint64 serial, const QPointer<QMimeData>& first, const ZPPhotoList& taken,
                           const std::vector<ZPPictureRequest::Answer>& answers);
  using enum ZPWindowUndo::UndoName;
  using UndoStep = ZPWindowUndo::UndoStep;
  using UndoAllGroupsDeep = ZPWindowUndo::UndoAllGroupsDeep;
  using UndoAllGroupsShallow = ZPWindowUndo::UndoAllGroupsShallow;
  using UndoContainerFolders = ZPWindowUndo::UndoContainerFolders;
  using UndoFolderPhotos = ZPWindowUndo::UndoFolderPhotos;

  bool libraryLocked() const;

  ZPWindowContext& m_context;
  const ZPWindowParts& m_parts;
  std::unique_ptr<ZPCopier> m_copier;
};
