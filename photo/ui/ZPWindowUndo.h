#pragma once

#include "KXUndoManager.h"
#include "ZPWindowController.h"

#include <cstdint>
#include <memory>

class ZPFolder;
class ZPPhoto;

// The undo history of one library window and what its steps mean. It is the history's delegate:
// a step's record snapshots the part of the model its kind names, undo and redo swap the snapshot
// with the live part, and the window then shows again what it showed when the step was taken.
// The window owns it and makes it before its views, which register steps; the window's undo
// commands forward here.
class ZPWindowUndo : public KXUndoDelegate {
 public:
  explicit ZPWindowUndo(ZPWindowController& window);
  ZPWindowUndo(const ZPWindowUndo&) = delete;
  ZPWindowUndo& operator=(const ZPWindowUndo&) = delete;

  KXUndoManager* manager() { return &m_manager; }
  // Registers the coming change; false: the command must change nothing.
  bool registerUndo(ZPWindowController::UndoStep step, ZPWindowController::UndoName name);
  bool registerFolderPhotosUndo(ZPWindowController::UndoName name, ZPFolder* folder, const ZPPhotoList& changing);
  bool registerUndoInGroup(std::uint32_t undoID, ZPWindowController::UndoName name, ZPFolder* folder);
  bool recordEffectsChange(const std::shared_ptr<ZPPhoto>& photo, bool joinsCurrent);
  // Edit > Undo and Redo: a crop in progress is settled first.
  void undoEdit();
  void redoEdit();

  bool setUndoAction(qint32 action, qint32 descriptor, std::unique_ptr<KXUndoData>& data, void* context) override;
  bool undoOrRedo(qint32* action, qint32 descriptor, std::unique_ptr<KXUndoData>& data, bool isRedo) override;
  QString undoActionName(qint32 descriptor, const KXUndoData* data) override;
  bool coalesceUndoAction(qint32 action, qint32 descriptor, KXUndoData* data, void* context) override;
  void didPopUndoAction(qint32 action, qint32 descriptor, KXUndoData* data) override;

 private:
  using enum ZPWindowController::UndoKind;
  using enum ZPWindowController::UndoName;
  using UndoStep = ZPWindowController::UndoStep;
  using UndoPhoto = ZPWindowController::UndoPhoto;
  using UndoContainerFolders = ZPWindowController::UndoContainerFolders;
  using UndoFolderPhotos = ZPWindowController::UndoFolderPhotos;
  using UndoContainer = ZPWindowController::UndoContainer;

  // After an undo or redo: the shown folder, the back and forward lists and the detail photo
  // name objects in the tree (re-found by GUID, or dropped).
  void refreshAfterUndo();
  void setDirtyAndEdited(bool dirty);

  ZPWindowController& m_window;
  // Fifty steps; the oldest is dropped when full.
  KXUndoManager m_manager;
};
