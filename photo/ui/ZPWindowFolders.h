#pragma once

#include "ZPWindowUndo.h"

#include <cstddef>
#include <vector>

class ZPWindowContext;

// The Folder menu's commands of one library window: new folders and groups, a folder made of the
// selected photos, and the shown folder's order. The window's parts hold it; the command table's
// rows of these commands run here. It sees the window through its context: each command registers
// its undo step first and changes nothing when that is refused, and the navigator shows the new
// folder or group with its name ready for editing.
class ZPWindowFolders {
 public:
  explicit ZPWindowFolders(ZPWindowContext& context);
  ZPWindowFolders(const ZPWindowFolders&) = delete;
  ZPWindowFolders& operator=(const ZPWindowFolders&) = delete;

  // A new folder in the navigator's selected container (else the last group; no group: a new group).
  void newFolder();
  void newGroup();
  // Tag 0 copies the selected photos (with new GUIDs) into a new subfolder; any other tag moves them.
  void extractFolder(int tag);
  // Tag 1: by file name without extension, ignoring case; 2: shuffle; others: oldest file first.
  void sortFolder(int tag);
  // The order a shuffle of n photos gives: result[i] is the old index of the photo put at i.
  static std::vector<std::size_t> shuffledOrder(std::size_t n);

 private:
  using enum ZPWindowUndo::UndoName;
  using UndoAllGroupsDeep = ZPWindowUndo::UndoAllGroupsDeep;
  using UndoAllGroupsShallow = ZPWindowUndo::UndoAllGroupsShallow;
  using UndoContainerFolders = ZPWindowUndo::UndoContainerFolders;

  ZPWindowContext& m_context;
};
