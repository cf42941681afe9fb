/*
 * ZPFolder's work on its own photos and subfolders: the undo copy, relinking lost photos, removing
 * or collecting photos by file reference, finding a photo by GUID and counting photos. Relinking
 * lets the base class walk the subfolders first and then handles this folder's photos. Removal and
 * collection recurse through the same tree with the same test, so collecting first tells exactly
 * which photos a removal would take.
 */
#include "ZPFolder.h"

#include <QFileInfo>

#include "ZPFileRef.h"

ZPFolder::ZPFolder(ZPLibrary* library) : ZPGroup(library) {}

std::shared_ptr<ZPGroup> ZPFolder::copy() const {
  auto folder = std::make_shared<ZPFolder>(m_library);
  copyGroupFieldsTo(*folder);
  // The parent stays the same raw pointer, and the photo list copies shared pointers, so the copy
  // holds the same photo objects.
  folder->m_parent = m_parent;
  folder->m_photos = m_photos;
  folder->m_selection = m_selection;
  return folder;
}

void ZPFolder::updateLostPhotosFrom(const QString& oldPrefix, const QString& newPrefix) {
  ZPGroup::updateLostPhotosFrom(oldPrefix, newPrefix);
  for (auto it = m_photos.rbegin(); it != m_photos.rend(); ++it) {
    ZPPhoto* photo = it->get();
    // A photo without a file reference counts as lost too, but has no path to move.
    if (!photo->isFileLost() || !photo->fileRef()) continue;
    const QString& path = photo->fileRef()->path();
    if (!path.startsWith(oldPrefix, Qt::CaseSensitive)) continue;
    // Only at a folder boundary: "/media/u/A" names nothing inside "/media/u/AB".
    if (path.size() > oldPrefix.size() && !oldPrefix.endsWith(QLatin1Char('/')) &&
        path.at(oldPrefix.size()) != QLatin1Char('/'))
      continue;
    // For example, old "/media/u/A", new "/mnt/B" and path "/media/u/A/x.jpg" give "/mnt/B/x.jpg".
    const QString candidate = newPrefix + QStringView(path).mid(oldPrefix.size());
    // When no file exists at the candidate path, the photo stays lost and untouched.
    if (QFileInfo::exists(candidate)) ZPPhoto::updateLocation(*it, candidate);
  }
}

void ZPFolder::removePhotosForFileRefs(const std::unordered_set<const ZPFileRef*>& fileRefs) {
  // A photo without a file reference has the null pointer as its key, so it is removed only if the
  // set holds null.
  std::erase_if(m_photos, [&](const std::shared_ptr<ZPPhoto>& p) { return fileRefs.count(p->fileRef().get()) != 0; });
  for (const auto& folder : m_folders) folder->removePhotosForFileRefs(fileRefs);
}

void ZPFolder::collectPhotosForFileRefs(const std::unordered_set<const ZPFileRef*>& fileRefs,
                                        std::unordered_set<const ZPPhoto*>* photos) const {
  for (const auto& photo : m_photos)
    if (fileRefs.count(photo->fileRef().get()) != 0) photos->insert(photo.get());
  for (const auto& folder : m_folders) folder->collectPhotosForFileRefs(fileRefs, photos);
}

std::shared_ptr<ZPPhoto> ZPFolder::findPhotoByGuid(const QString& guid) const {
  for (const auto& photo : m_photos)
    if (photo->guid() == guid) return photo;
  return nullptr;
}

quint64 ZPFolder::photoCount(bool deep) const {
  quint64 count = m_photos.size();
  // Recursing with deep set to true makes a closed folder count its whole subtree, not just one
  // level.
  if (deep || m_closed)
    for (const auto& folder : m_folders) count += folder->photoCount(true);
  return count;
}
