#include "ZPFileRef.h"

#include <QFileInfo>
#include "ZPGuid.h"

ZPFileRef::ZPFileRef(const QString& path, ZPLibrary* library)
    : m_path(path), m_guid(ZPNewGuidString()), m_library(library) {}

ZPFileRef::ZPFileRef(const QString& guid, const QString& path, ZPLibrary* library)
    : m_path(path), m_guid(guid), m_library(library) {}

void ZPFileRef::setPath(const QString& path) {
  m_path = path;
  m_fileLost = !QFileInfo::exists(path);
  m_creationTime = 0;
  m_fileSize = 0;
}
