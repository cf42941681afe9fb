#pragma once

#include <QString>

#include <memory>
#include <unordered_set>

#include "ZPGroup.h"
#include "ZPIndexSet.h"

// A folder of the navigator: photos, a selection of them and subfolders, held by a group or
// another folder (its parent).
class ZPFolder : public ZPGroup {
 public:
  explicit ZPFolder(ZPLibrary* library);

  bool isFolder() const override { return true; }
  std::shared_ptr<ZPGroup> copy() const override;
  void archiveToXml(KXXmlEncoder& encoder, bool forCopy) const override;

  // Subfolders first, then this folder's photos from the last to the first: a lost photo whose
  // file path begins with oldPrefix is relinked to newPrefix + the rest, when that file exists.
  void updateLostPhotosFrom(const QString& oldPrefix, const QString& newPrefix) override;
  // Removes every photo (here and below) whose file reference is one of the given ones.
  void removePhotosForFileRefs(const std::unordered_set<const ZPFileRef*>& fileRefs);
  // Adds every photo (here and below) whose file reference is one of the given ones: the photos
  // that removePhotosForFileRefs would remove.
  void collectPhotosForFileRefs(const std::unordered_set<const ZPFileRef*>& fileRefs,
                                std::unordered_set<const ZPPhoto*>* photos) const;
  // The first photo of this folder (not its subfolders) with the GUID, or null.
  std::shared_ptr<ZPPhoto> findPhotoByGuid(const QString& guid) const;
  // This folder's photos, plus those of the subfolders when deep or when this folder is closed.
  quint64 photoCount(bool deep) const;

  ZPGroup* parent() const { return m_parent; }
  void setParent(ZPGroup* parent) { m_parent = parent; }
  ZPGroup* parentContainer() const override { return m_parent; }
  const ZPPhotoList& photos() const { return m_photos; }
  ZPPhotoList& photos() { return m_photos; }
  const ZPIndexSet& selection() const { return m_selection; }
  void setSelection(const ZPIndexSet& selection) { m_selection = selection; }

 protected:
  bool handleUnknownGroupKey(KXXmlDecoder& decoder, const ZPPhotoList* photos) override;

 private:
  friend class ZPGroup;
  ZPGroup* m_parent = nullptr;
  ZPPhotoList m_photos;
  ZPIndexSet m_selection;
};
