/*
 * Builds file references and moves them to new paths; landing questions go to the program-wide
 * ZPFileLandings record. The refreshing constructors call finishInit; the Unrefreshed one only
 * takes the library's link.
 */
#include "ZPFileRef.h"

#include <algorithm>

#include "ZPFileLandings.h"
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

quint64 ZPFileRef::stampNow() { return ZPFileLandings::stampNow(); }

bool ZPFileRef::rewrittenSince(quint64 stamp) const { return !ZPFileLandings::since(path(), stamp).empty(); }

bool ZPFileRef::fitRecorded(const QString& photoGuid, quint64& stamp, QRectF& crop, ZPEffectChain& filters) const {
  bool changed = false;
  for (const ZPFileLandings::Landing& landing : ZPFileLandings::since(path(), stamp)) {
    // Any landing since the stamp voids a non-empty crop, which was cut on the older picture.
    if (!crop.isEmpty()) changed = true;
    crop = QRectF(0, 0, 0, 0);
    if (landing.writtenPhotoGuid.isEmpty() || landing.writtenPhotoGuid != photoGuid || filters.empty()) continue;
    const ZPEffectChain& held = landing.writtenEffects;
    // Written [A,B] and recorded [A,B,C] leave [C]; recorded [A,C] doesn't start with [A,B], so
    // keptFrom is end() and all go.
    const bool adds = held.size() <= filters.size() && std::equal(held.cbegin(), held.cend(), filters.cbegin());
    const auto keptFrom = adds ? filters.begin() + std::ptrdiff_t(held.size()) : filters.end();
    if (keptFrom == filters.begin()) continue;
    filters.erase(filters.begin(), keptFrom);
    changed = true;
  }
  stamp = stampNow();
  return changed;
}

void ZPFileRef::setPath(const QString& path) {
  // The pictures shown are of the file found there (a move, a rename) or are made of it now (a
  // relink to another file).
  const FileStamp there = FileStamp::of(path);
  {
    std::lock_guard<std::mutex> guard(m_refLock);
    // Only a different path drops the metadata and takes the file there as the pictures' source;
    // update(true) runs either way.
    if (m_path != path) {
      m_metadata.reset();
      m_pictureSource = there;
    }
    m_path = path;
  }
  update(true);
}
