/*
 * The base container: building it with a fresh GUID, the undo copy, making folders, opening every
 * container above it, passing a relink down to its folders, and numbering for a save. scanFolders
 * walks the folders in pre-order and draws folder, photo and file-reference numbers from the
 * sequencer's counters while it fills the sequencer's lists.
 */
#include "ZPGroup.h"

#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPGuid.h"

// Every group starts with a new GUID; reading an archive may replace it with the stored one.
ZPGroup::ZPGroup(ZPLibrary* library) : m_library(library), m_guid(ZPNewGuidString()) {}

ZPGroup::~ZPGroup() = default;

// Any value other than the two special types is named "normal"; the reader finds a type by
// matching these names.
const char* ZPGroup::typeName(qint32 type) {
  switch (type) {
    case SearchResults:
      return "search";
    case UndeletedFiles:
      return "undeleted";
    default:
      return "normal";
  }
}

void ZPGroup::copyGroupFieldsTo(ZPGroup& target) const {
  target.m_library = m_library;
  target.m_guid = m_guid;
  target.m_name = m_name;
  target.m_groupType = m_groupType;
  target.m_closed = m_closed;
  // Only the folder pointers are copied, so the copy and the original share the same folder
  // objects.
  target.m_folders = m_folders;
}

std::shared_ptr<ZPGroup> ZPGroup::copy() const {
  auto group = std::make_shared<ZPGroup>(m_library);
  copyGroupFieldsTo(*group);
  return group;
}

std::shared_ptr<ZPFolder> ZPGroup::makeNewFolder() {
  auto folder = std::make_shared<ZPFolder>(m_library);
  folder->setName(QStringLiteral("New Folder"));
  // The parent is a plain pointer back to this container, while m_folders holds the owning
  // pointer.
  folder->setParent(this);
  m_folders.push_back(folder);
  return folder;
}

std::shared_ptr<ZPFolder> ZPGroup::lastFolder() {
  // Never answers null, because an empty container gets its first folder here.
  if (!m_folders.empty()) return m_folders.back();
  return makeNewFolder();
}

void ZPGroup::enforceVisibility() {
  // Climbs through parentContainer until it reaches a group, which answers null, and opens each
  // container on the way.
  for (ZPGroup* g = this; g; g = g->parentContainer()) g->m_closed = false;
}

void ZPGroup::updateLostPhotosFrom(const QString& oldPrefix, const QString& newPrefix) {
  for (const auto& folder : m_folders) folder->updateLostPhotosFrom(oldPrefix, newPrefix);
}

void ZPGroup::scanFolders(ZPSaveSequencer& seq) {
  for (const auto& folder : m_folders) {
    // A folder is numbered before its photos and subfolders, which gives pre-order numbers.
    folder->m_saveIndex = seq.folderCounter++;
    for (const auto& photo : folder->m_photos) {
      seq.photos.push_back(photo.get());
      photo->setSaveIndex(seq.photoCounter++);
      photo->markKeywords(seq);
      ZPFileRef* ref = photo->fileRef().get();
      // A reference that already has a number is not numbered again, so a file shared by several
      // photos is listed once.
      if (ref && ref->saveIndex() == kZPNoSaveIndex) {
        ref->setSaveIndex(seq.fileRefCounter++);
        seq.fileRefs.push_back(ref);
      }
    }
    folder->scanFolders(seq);
  }
}
