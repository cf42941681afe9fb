#pragma once

#include <memory>

class QString;
class ZPFolder;
class ZPGroup;
class ZPLibrary;
class ZPPhoto;

// Lookups in a library's tree of groups and folders, for the library window and its parts. They
// read the library only, so a part needs nothing of the window to make them.
namespace ZPLibraryTree {

// The tree's own reference to a container (group or folder) of the library; null when it is not
// in the tree (or there is no library).
std::shared_ptr<ZPGroup> sharedContainer(const ZPLibrary* library, const ZPGroup* item);
// The folder holding the photo, the groups searched last to first; null for none.
ZPFolder* folderForPhoto(const ZPLibrary* library, const ZPPhoto* photo);
// The group or folder with the GUID; null for none.
ZPGroup* findContainerByGuid(const ZPLibrary* library, const QString& guid);

}  // namespace ZPLibraryTree
