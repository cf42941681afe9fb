#pragma once

#include <QSizeF>
#include <QString>

#include "ZPSaveSequencer.h"

class ZPLibrary;

// One image file where it lies, shared by every photo of that file. Holds the file's current
// path (its key in the library's registry), its GUID and its lost flag; the library's
// registry is the only maker of new references (ZPLibrary::fileRefForPath).
class ZPFileRef {
 public:
  // A new reference for a path, with a new GUID.
  ZPFileRef(const QString& path, ZPLibrary* library);
  // A reference as a catalogue names it.
  ZPFileRef(const QString& guid, const QString& path, ZPLibrary* library);
  ZPFileRef(const ZPFileRef&) = delete;
  ZPFileRef& operator=(const ZPFileRef&) = delete;

  const QString& path() const { return m_path; }
  const QString& guid() const { return m_guid; }
  ZPLibrary* library() const { return m_library; }

  bool isFileLost() const { return m_fileLost; }
  void setFileLost(bool lost) { m_fileLost = lost; }

  double creationTime() const { return m_creationTime; }
  void setCreationTime(double t) { m_creationTime = t; }
  quint64 fileSize() const { return m_fileSize; }
  void setFileSize(quint64 size) { m_fileSize = size; }
  QSizeF photoSize() const { return m_photoSize; }
  void setPhotoSize(const QSizeF& size) { m_photoSize = size; }

  quint64 saveIndex() const { return m_saveIndex; }
  void setSaveIndex(quint64 index) { m_saveIndex = index; }
  void clearSaveIndex() { m_saveIndex = kZPNoSaveIndex; }
  void shutDown() { m_library = nullptr; }

 private:
  friend class ZPLibrary;
  // Only through the library, which moves the registry entry along (updatePath).
  void setPath(const QString& path);

  QString m_path;
  QString m_guid;
  ZPLibrary* m_library = nullptr;
  bool m_fileLost = false;
  double m_creationTime = 0;
  QSizeF m_photoSize;
  quint64 m_fileSize = 0;
  quint64 m_saveIndex = kZPNoSaveIndex;
};
