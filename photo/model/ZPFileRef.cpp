#include "ZPFileRef.h"

#include "ZPGuid.h"
#include "ZPLibrary.h"

ZPFileRef::ZPFileRef(const QString& path, ZPLibrary* library) : m_path(path), m_guid(ZPNewGuidString()) {
  finishInit(library);
}

ZPFileRef::ZPFileRef(const QString& guid, const QString& path, ZPLibrary* library) : m_path(path), m_guid(guid) {
  finishInit(library);
}

ZPFileRef::ZPFileRef(const QString& guid, const QString& path, ZPLibrary* library, Unrefreshed)
    : m_path(path), m_guid(guid), m_link(library ? library->link() : nullptr) {}

void ZPFileRef::setPath(const QString& path) {
  {
    std::lock_guard<std::mutex> guard(m_refLock);
    if (m_path != path) m_metadata.reset();
    m_path = path;
  }
  update(true);
}
