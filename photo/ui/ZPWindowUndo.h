#pragma once

#include "KXUndoManager.h"
#include "ZPPhoto.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

class ZPFileRef;
class ZPFolder;
class ZPGroup;
class ZPLibrary;
class ZPPhoto;
class ZPWindowContext;
struct ZPWindowParts;

// The undo history of one library window and what its steps mean. It is the history's delegate:
// a step's record snapshots the part of the model its kind names, undo and redo swap the snapshot
// with the live part, and the window then shows again what it showed when the step was taken.
// It is made before the window's views and its other parts, which register steps through their
// context; the command table's Undo and Redo rows run here. It sees the window through the
// context, asks the save part whether a photo's picture may change now, and tells the window
// what only the window remembers through its signals.
class ZPWindowUndo : public QObject, public KXUndoDelegate {
  Q_OBJECT
 public:
  // What a command registers before it changes anything:
  //
  //   if (!undo.registerUndo(ZPWindowUndo::UndoContainer{folder}, ZPWindowUndo::kRenameFolder))
  //     return;  // refused: change nothing
  //   ...make the change (or find there is none to make)...
  //   undo.withdrawIfUnchanged();  // the one way a command says it changed nothing
  //
  // The record snapshots the part of the model the kind names; undo and redo swap the snapshot
  // with the live part. Registering also marks the library changed, so a command that registers
  // does not mark it itself (marked again it would look like a change of its own, which the step
  // can't take back). A change made without a step marks the library (ZPWindowContext::markDirty)
  // and stays marked whatever step is withdrawn or undone later. One step type per kind, naming
  // what it saves:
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

  // The tree after an undo or redo swapped part of it: a folder or photo the window remembers is
  // the same object while that is still in the tree, else the one now carrying its GUID, else gone.
  class Refind {
   public:
    explicit Refind(ZPLibrary* library);
    // The folder found again, or null.
    std::shared_ptr<ZPFolder> folder(const std::shared_ptr<ZPFolder>& folder) const;
    // Every folder of the list found again; those gone leave it, and neighbours that became one
    // folder are one entry.
    void folders(std::vector<std::shared_ptr<ZPFolder>>& list) const;
    // The photo found again in a folder of the tree, or null.
    std::shared_ptr<ZPPhoto> photo(const std::shared_ptr<ZPPhoto>& photo) const;

   private:
    std::unordered_set<const ZPGroup*> m_inTree;
    std::unordered_map<QString, std::shared_ptr<ZPFolder>> m_byGuid;
  };
  ZPWindowUndo(ZPWindowContext& context, const ZPWindowParts& parts);
  ZPWindowUndo(const ZPWindowUndo&) = delete;
  ZPWindowUndo& operator=(const ZPWindowUndo&) = delete;

  KXUndoManager* manager() { return &m_manager; }
  // Registers the coming change; false: the command must change nothing.
  bool registerUndo(UndoStep step, UndoName name);
  bool registerFolderPhotosUndo(UndoName name, ZPFolder* folder, const ZPPhotoList& changing);
  // Registers a folder-photos step that later changes with the same identifier join (while no
  // other step was recorded in between); false: the change must not be made.
  bool registerUndoInGroup(std::uint32_t undoID, UndoName name, ZPFolder* folder);
  bool recordEffectsChange(const std::shared_ptr<ZPPhoto>& photo, bool joinsCurrent);
  // After a command's change: when the part of the model the step just registered saved is as it
  // was (the command changed nothing), the step is withdrawn, and Redo and the changed state are
  // as they were before it, unless something else changed the library since the step was taken.
  // Answers whether it was withdrawn; a change that joined an earlier step keeps it.
  bool withdrawIfUnchanged();
  // Edit > Undo and Redo: a crop in progress is settled first. A crop or effects step of a photo
  // whose own file is being written waits, as any edit of it does.
  void undoEdit();
  void redoEdit();
  // A save has written over the file of `ref` with the crop and effects of `written` (one of its
  // photos, or null): the file holds them now, and its photos' crops (and the written photo's
  // effects) came off. The steps that set those on the old picture no longer apply: they leave
  // the history. What the other steps give back is fitted to the file as it is then
  // (ZPFileRef::fitRecorded), and so is every photo they put back in the tree; a library saved
  // when a step was taken stays changed after its undo.
  void fileWasRewritten(const std::shared_ptr<ZPFileRef>& ref, const ZPPhoto* written);

  bool setUndoAction(qint32 action, qint32 descriptor, std::unique_ptr<KXUndoData>& data, void* context) override;
  bool undoOrRedo(qint32* action, qint32 descriptor, std::unique_ptr<KXUndoData>& data, bool isRedo) override;
  QString undoActionName(qint32 descriptor, const KXUndoData* data) override;
  bool coalesceUndoAction(qint32 action, qint32 descriptor, KXUndoData* data, void* context) override;
  void didPopUndoAction(qint32 action, qint32 descriptor, KXUndoData* data) override;

 Q_SIGNALS:
  // What only the window keeps: its folder history, shown folder and detail photo, and which
  // folder its navigator selects. After a swap the window finds again what it remembers; after a
  // step that changed the tree's structure the grid shows the navigator's selection again.
  void swapped(const ZPWindowUndo::Refind& refind);
  void structureSwapped();

 private:
  // Whether a photo's crop and effects may change now (false: the change must wait).
  bool mayEditPicture(const ZPPhoto& photo) const;
  // Whether the photos a crop or effects step changes may change now.
  bool picturesMayChange(const UndoStep& step, UndoName name) const;
  // Whether the step Undo (redo false) or Redo would take may run now.
  bool nextStepMayRun(bool redo);

  ZPWindowContext& m_context;
  const ZPWindowParts& m_parts;
  // Fifty steps; the oldest is dropped when full.
  KXUndoManager m_manager;
};
