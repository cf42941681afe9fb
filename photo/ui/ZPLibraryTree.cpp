/*
 * Walks a library's groups and their nested folders depth first, to find a container by pointer or
 * by GUID, or the folder whose photo list holds a given photo. The two recursive helpers do the
 * folder descent. The public lookups loop over library->groups() and hand each group's folders to
 * those helpers. Matches compare pointers or GUIDs, and the first hit in list order wins.
 * sharedContainer hands back the tree's own shared_ptr; the other lookups return raw pointers.
 */
#include "ZPLibraryTree.h"

#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"

#include <QString>

#include <functional>

namespace {
namespace ZV_UNITY_ID {

// Checks a folder's own photos before its subfolders, comparing pointer identity only.
ZPFolder* FolderHolding(const ZPFolderList& folders, const ZPPhoto* photo) {
  for (const std::shared_ptr<ZPFolder>& folder : folders) {
    for (const std::shared_ptr<ZPPhoto>& p : folder->photos())
      if (p.get() == photo) return folder.get();
    if (ZPFolder* below = FolderHolding(folder->folders(), photo)) return below;
  }
  return nullptr;
}

ZPGroup* FolderWithGuid(const ZPFolderList& folders, const QString& guid) {
  for (const std::shared_ptr<ZPFolder>& folder : folders) {
    if (folder->guid() == guid) return folder.get();
    if (ZPGroup* below = FolderWithGuid(folder->folders(), guid)) return below;
  }
  return nullptr;
}

}  // namespace ZV_UNITY_ID
}  // namespace

// std::function is needed so the lambda can call itself; once `found` is set, every further loop
// returns at once.
std::shared_ptr<ZPGroup> ZPLibraryTree::sharedContainer(const ZPLibrary* library, const ZPGroup* item) {
  if (!item || !library) return nullptr;
  std::shared_ptr<ZPGroup> found;
  std::function<void(const ZPFolderList&)> walk = [&](const ZPFolderList& folders) {
    for (const std::shared_ptr<ZPFolder>& folder : folders) {
      if (found) return;
      if (folder.get() == item) found = folder;
      walk(folder->folders());
    }
  };
  for (const std::shared_ptr<ZPGroup>& group : library->groups()) {
    if (group.get() == item) return group;
    walk(group->folders());
    if (found) return found;
  }
  return nullptr;
}

ZPFolder* ZPLibraryTree::folderForPhoto(const ZPLibrary* library, const ZPPhoto* photo) {
  if (!photo || !library) return nullptr;
  const ZPGroupList& groups = library->groups();
  // Runs the groups last to first, so a photo reachable from several groups resolves to a folder
  // of the last group.
  for (auto it = groups.rbegin(); it != groups.rend(); ++it)
    if (ZPFolder* folder = ZV_UNITY_ID::FolderHolding((*it)->folders(), photo)) return folder;
  return nullptr;
}

ZPGroup* ZPLibraryTree::findContainerByGuid(const ZPLibrary* library, const QString& guid) {
  if (!library) return nullptr;
  for (const std::shared_ptr<ZPGroup>& group : library->groups()) {
    // A group's own GUID is checked before any folder below it.
    if (group->guid() == guid) return group.get();
    if (ZPGroup* below = ZV_UNITY_ID::FolderWithGuid(group->folders(), guid)) return below;
  }
  return nullptr;
}
