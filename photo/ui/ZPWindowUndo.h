#pragma once

#include "KXUndoManager.h"
#include "ZPPhoto.h"

#include <cstdint>
#include <memory>
#include <variant>

class ZPFolder;
class ZPGroup;
class ZPPhoto;
class ZPWindowController;

// The undo history of one library window and what its steps mean. It is the history's delegate:
// a step's record snapshots the part of the model its kind names, undo and redo swap the snapshot
// with the live part, and the window then shows again what it showed when the step was taken.
// The window owns it and makes it before its views, which register steps; the window's undo
// commands forward here.
class ZPWindowUndo : public KXUndoDelegate {
 public:
  // What a command registers before it changes anything:
  //
  //   if (!undo.registerUndo(ZPWindowUndo::UndoContainer{folder}, ZPWindowUndo::kRenameFolder))
  //     return;  // refused: change nothing
  //   ...make the change...
  //   if (nothingChanged) undo.manager()->popUndo();
  //
  // The record snapshots the part of the model the kind names; undo and redo swap the snapshot
  // with the live part. Registering also marks the library changed, so a command that registers
  // does not mark it itself. One step type per kind, naming what it saves:
  //   UndoPhoto              the photo about to change (its folder must be the grid's folder
  //                          or hold it)
  //   UndoAllGroupsDeep      every group with a copy of its whole folder tree
  //   UndoContainerFolders   the container (group or folder) whose folder list changes
  //   UndoAllGroupsShallow   the library's group list
  //   UndoFolderPhotos       the folder whose photo list or photos change
  //   UndoContainer          the container whose own fields (name) change
  // Repeated crop, caption or keyword edits of one photo, and repeated renames of one container,
  // join into one step.
  enum UndoKind : qint32 {
    kUndoPhoto = 0,
    kUndoAllGroupsDeep = 1,
    kUndoContainerFolders = 2,
    kUndoAllGroupsShallow = 3,
    kUndoFolderPhotos = 4,
    kUndoContainer = 5,
  };
  // The step's name in the Edit menu ("Undo <name>"), by index.
  enum UndoName : qint32 {
    kAddFolder = 0,
    kAddGroup,
    kAddPhoto,
    kAddSearchResults,
    kCrop,
    kCut,
    kDeleteFolder,
    kDeleteGroup,
    kDeletePhoto,
    kMark,
    kMoveFolder,
    kMoveGroup,
    kMovePhoto,
    kPaste,
    kCaption,
    kEffects,
    kKeywords,
    kRenameFolder,
    kRenameGroup,
    kSortFolder,
    // Passed along by commands whose record is already registered; never registered itself.
    kUndoAlreadyRegistered = 20,
  };
  struct UndoPhoto {
    ZPPhoto* photo = nullptr;
  };
  struct UndoAllGroupsDeep {};
  struct UndoContainerFolders {
    ZPGroup* container = nullptr;
  };
  struct UndoAllGroupsShallow {};
  struct UndoFolderPhotos {
    ZPFolder* folder = nullptr;
    // The photos whose settings the step saves; null: every photo of the folder.
    const ZPPhotoList* changing = nullptr;
  };
  struct UndoContainer {
    ZPGroup* container = nullptr;
  };
  // In the order of UndoKind: a step's kind is its index.
  using UndoStep = std::variant<UndoPhoto, UndoAllGroupsDeep, UndoContainerFolders, UndoAllGroupsShallow,
                                UndoFolderPhotos, UndoContainer>;
  // The text of an UndoName.
  static QString undoNameText(qint32 name);

  explicit ZPWindowUndo(ZPWindowController& window);
  ZPWindowUndo(const ZPWindowUndo&) = delete;
  ZPWindowUndo& operator=(const ZPWindowUndo&) = delete;

  KXUndoManager* manager() { return &m_manager; }
  // Registers the coming change; false: the command must change nothing.
  bool registerUndo(UndoStep step, UndoName name);
  bool registerFolderPhotosUndo(UndoName name, ZPFolder* folder, const ZPPhotoList& changing);
  bool registerUndoInGroup(std::uint32_t undoID, UndoName name, ZPFolder* folder);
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
  // After an undo or redo: the shown folder, the back and forward lists and the detail photo
  // name objects in the tree (re-found by GUID, or dropped).
  void refreshAfterUndo();
  void setDirtyAndEdited(bool dirty);

  ZPWindowController& m_window;
  // Fifty steps; the oldest is dropped when full.
  KXUndoManager m_manager;
};
