#include "ZPImageCache.h"

ZPImageCache::ZPImageCache(qint64 byteBudget) : m_byteBudget(byteBudget) {}

QImage ZPImageCache::imageForGuid(const QString& guid) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_entries.constFind(guid);
  return it == m_entries.constEnd() ? QImage() : it->image;
}

void ZPImageCache::storeImage(const QImage& image, const QString& guid) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_entries.find(guid);
  if (image.isNull()) {
    if (it != m_entries.end()) {
      m_bytes -= it->image.sizeInBytes();
      m_entries.erase(it);
    }
    return;
  }
  if (it != m_entries.end() && it->image.cacheKey() == image.cacheKey()) return;
  if (it != m_entries.end()) {
    m_bytes -= it->image.sizeInBytes();
    it->image = image;
    it->order = m_nextOrder++;
  } else {
    m_entries.insert(guid, Entry{image, m_nextOrder++});
  }
  m_bytes += image.sizeInBytes();
  trimLocked(guid);
}

// Removes the entries stored longest ago, never the one just stored: an image larger than the
// whole budget stays alone rather than being refused. The storing order is a counter rather
// than the wall clock, so equal time stamps or a clock set back cannot stop the trimming.
void ZPImageCache::trimLocked(const QString& keep) {
  while (m_entries.size() > kMaximumEntries || (m_bytes > m_byteBudget && m_entries.size() > 1)) {
    auto oldest = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
      if (it.key() != keep && (oldest == m_entries.end() || it->order < oldest->order)) oldest = it;
    }
    if (oldest == m_entries.end()) return;
    m_bytes -= oldest->image.sizeInBytes();
    m_entries.erase(oldest);
  }
}

void ZPImageCache::removeAll() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_entries.clear();
  m_bytes = 0;
}

int ZPImageCache::count() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return int(m_entries.size());
}

qint64 ZPImageCache::byteCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_bytes;
}
