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

namespace {

// The program's one counter of record and landing stamps.
std::atomic<quint64>& fileRefStampCounter() {
  static std::atomic<quint64> counter{0};
  return counter;
}

}  // namespace

quint64 ZPFileRef::stampNow() { return fileRefStampCounter().load(); }

void ZPFileRef::rewriteLanded(const QString& writtenPhotoGuid) {
  const quint64 stamp = fileRefStampCounter().fetch_add(1) + 1;
  m_landings.emplace_back(stamp, writtenPhotoGuid);
  if (ZPLibrary* lib = library()) lib->changedForGood(stamp);
}

bool ZPFileRef::fitRecorded(const QString& photoGuid, quint64& stamp, QRectF& crop, ZPEffectChain& filters) const {
  bool changed = false;
  for (const auto& [landed, written] : m_landings) {
    if (landed <= stamp) continue;
    if (!crop.isEmpty()) changed = true;
    crop = QRectF(0, 0, 0, 0);
    if (!written.isEmpty() && written == photoGuid && !filters.empty()) {
      filters.clear();
      changed = true;
    }
  }
  stamp = stampNow();
  return changed;
}

void ZPFileRef::setPath(const QString& path) {
  {
    std::lock_guard<std::mutex> guard(m_refLock);
    if (m_path != path) m_metadata.reset();
    m_path = path;
  }
  update(true);
}
