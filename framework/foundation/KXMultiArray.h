#pragma once

#include "KXArray.h"

#include <QVariant>

#include <initializer_list>
#include <memory>

// Rows of a fixed number N of object references. An invalid QVariant is the empty reference ("nil").
// Each row holds its objects (its own copies of the values) until the row goes.
class KXMultiArray {
 public:
  static constexpr quint64 NotFound = KXArray::NotFound;

  // Refused (null) for N = 0.
  static std::unique_ptr<KXMultiArray> create(quint64 objectCount);
  ~KXMultiArray();
  KXMultiArray(const KXMultiArray&) = delete;
  KXMultiArray& operator=(const KXMultiArray&) = delete;

  std::unique_ptr<KXMultiArray> copy() const;

  quint64 count() const { return m_entries->count(); }
  quint64 objectCount() const { return m_objectCount; }

  // Copies min(M, N) references of the row into buffer; slots beyond N, and all of them for a row
  // >= count, are set to nil.
  void getEntry(QVariant* buffer, quint64 row, quint64 bufferSize) const;
  // A single reference (nil beyond the row or the count).
  QVariant objectAt(quint64 row, quint64 slot) const;

  // row points to N values, or is null for a row of nils.
  quint64 addEntry(const QVariant* row);
  bool insertEntry(const QVariant* row, quint64 index);
  // Slots take the objects in order; a nil ends the list early and the remaining slots stay nil.
  quint64 addEntryWithObjects(std::initializer_list<QVariant> objects);
  bool insertEntryAtIndex(quint64 index, std::initializer_list<QVariant> objects);
  void replaceEntryAtIndex(quint64 index, const QVariant* row);
  void deleteEntryAtIndex(quint64 index);
  void deleteAllEntries();

 private:
  KXMultiArray() = default;
  QVariant* rowAt(quint64 index) const { return static_cast<QVariant*>(m_entries->entryAtIndex(index)); }
  bool insertRow(quint64 index, const QVariant* values, quint64 n, bool stopAtNil);

  quint64 m_objectCount = 0;
  std::unique_ptr<KXArray> m_entries;
};
