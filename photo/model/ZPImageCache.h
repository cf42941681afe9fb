#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include <mutex>

// A library's small cache of full-size images: a photo's rendered image under its GUID, a file
// reference's loaded image under the reference's GUID. At most 50 entries, and at most a byte
// budget in all, so that fifty full-size photos cannot hold gigabytes. Entries are forgotten in
// the order they were stored (reading does not renew them). Safe to call from any thread.
class ZPImageCache {
 public:
  static constexpr int kMaximumEntries = 50;
  static constexpr qint64 kDefaultByteBudget = qint64(512) * 1024 * 1024;

  explicit ZPImageCache(qint64 byteBudget = kDefaultByteBudget);

  // The cached image, or a null image.
  QImage imageForGuid(const QString& guid) const;
  // A null image removes the entry. Storing the image the entry already holds changes nothing.
  void storeImage(const QImage& image, const QString& guid);
  void removeAll();

  int count() const;
  qint64 byteCount() const;
  qint64 byteBudget() const { return m_byteBudget; }

 private:
  struct Entry {
    QImage image;
    quint64 order = 0;  // when it was stored, as a count that never goes back
  };
  void trimLocked(const QString& keep);

  mutable std::mutex m_lock;
  QHash<QString, Entry> m_entries;
  qint64 m_bytes = 0;
  quint64 m_nextOrder = 0;
  qint64 m_byteBudget;
};
