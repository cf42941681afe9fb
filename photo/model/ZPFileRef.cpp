#include "ZPFileRef.h"

#include "ZPGuid.h"

ZPFileRef::ZPFileRef(const QString& path, ZPLibrary* library) : m_path(path), m_guid(ZPNewGuidString()) {
  finishInit(library);
}

ZPFileRef::ZPFileRef(const QString& guid, const QString& path, ZPLibrary* library) : m_path(path), m_guid(guid) {
  finishInit(library);
}

ZPFileRef::ZPFileRef(const QString& guid, const QString& path, ZPLibrary* library, Unrefreshed)
    : m_path(path), m_guid(guid), m_library(library) {}

void ZPFileRef::setPath(const QString& path) {
  {
    std::lock_guard<std::mutex> guard(m_refLock);
    m_path = path;
  }
  update(true);
}
