#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "ZPPhoto.h"
#include "ZPSaveSequencer.h"

class KXXmlDecoder;
class KXXmlEncoder;
class ZPFolder;
class ZPLibrary;

using ZPFolderList = std::vector<std::shared_ptr<ZPFolder>>;

// A top-level container of the navigator: a named list of folders. ZPFolder derives from it.
class ZPGroup {
 public:
  enum GroupType : qint32 { Normal = 0, SearchResults = 1, UndeletedFiles = 2 };

  // An empty group with a new GUID; a group always belongs to a library.
  explicit ZPGroup(ZPLibrary* library);
  virtual ~ZPGroup();
  ZPGroup(const ZPGroup&) = delete;
  ZPGroup& operator=(const ZPGroup&) = delete;

  virtual bool isFolder() const { return false; }

  // The undo copy: same library, GUID, name, type and closed flag, a new folder list holding the
  // same folder objects (a folder copy also keeps its parent and holds the same photos).
  virtual std::shared_ptr<ZPGroup> copy() const;

  // Reads a "group" or "folder" element the decoder stands on; photos: the catalogue's ordered
  // photo list, or null. Answers null when the element can't be read.
  static std::shared_ptr<ZPGroup> initWithArchive(KXXmlDecoder& decoder, ZPLibrary* library, const ZPPhotoList* photos);
  // Writes the element; the copy form carries whole photos instead of save numbers.
  virtual void archiveToXml(KXXmlEncoder& encoder, bool forCopy) const;

  // A new folder "New Folder" appended to this container with this container as parent.
  std::shared_ptr<ZPFolder> makeNewFolder();
  // The last folder, or a new one when there is none.
  std::shared_ptr<ZPFolder> lastFolder();
  // Opens this container and every container above it, so it shows in the navigator.
  void enforceVisibility();
  // Relinks lost photos below this container from one path prefix to another.
  virtual void updateLostPhotosFrom(const QString& oldPrefix, const QString& newPrefix);

  // Numbering of a save: this container's folders (pre-order) and their photos.
  void scanFolders(ZPSaveSequencer& sequencer);

  ZPLibrary* library() const { return m_library; }
  const QString& name() const { return m_name; }
  void setName(const QString& name) { m_name = name; }
  const QString& guid() const { return m_guid; }
  void setGuid(const QString& guid) { m_guid = guid; }
  const ZPFolderList& folders() const { return m_folders; }
  ZPFolderList& folders() { return m_folders; }
  qint32 groupType() const { return m_groupType; }
  void setGroupType(qint32 type) { m_groupType = type; }
  quint64 saveIndex() const { return m_saveIndex; }
  void setSaveIndex(quint64 index) { m_saveIndex = index; }
  void clearSaveIndex() { m_saveIndex = kZPNoSaveIndex; }
  bool isClosed() const { return m_closed; }
  void setClosed(bool closed) { m_closed = closed; }
  void shutDown() { m_library = nullptr; }
  // The container holding this one (folders only; null for a group).
  virtual ZPGroup* parentContainer() const { return nullptr; }

  // Catalogue names of the group types, by value.
  static const char* typeName(qint32 type);

 protected:
  friend class ZPFolder;
  static std::shared_ptr<ZPGroup> readElement(KXXmlDecoder& decoder, ZPLibrary* library, const ZPPhotoList* photos,
                                              int depth);
  // Reading hook for child elements the group does not know; the group's own skips them.
  virtual bool handleUnknownGroupKey(KXXmlDecoder& decoder, const ZPPhotoList* photos);
  void copyGroupFieldsTo(ZPGroup& target) const;
  bool readArchiveBody(KXXmlDecoder& decoder, const ZPPhotoList* photos, int depth,
                       const std::shared_ptr<ZPGroup>& self);
  void writeGroupAttributes(KXXmlEncoder& encoder) const;
  void writeFolders(KXXmlEncoder& encoder, bool forCopy) const;

  ZPLibrary* m_library = nullptr;
  QString m_name;
  QString m_guid;
  ZPFolderList m_folders;
  qint32 m_groupType = Normal;
  quint64 m_saveIndex = kZPNoSaveIndex;
  bool m_closed = false;
};

using ZPGroupList = std::vector<std::shared_ptr<ZPGroup>>;
