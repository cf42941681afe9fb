/*
 * Keeps a table of rows, each N QVariant values laid out back to back in one KXArray entry of N
 * times sizeof(QVariant) bytes. The values are built in place with placement new when a row is
 * inserted and destroyed by hand before the KXArray drops or clears the bytes. Every adding path
 * goes through insertRow, and readers reach a row's first value through rowAt.
 */
#include "KXMultiArray.h"

#include <limits>
#include <new>

// Rows live in a KXArray that moves them with memmove on insertion and deletion; QVariant is a
// relocatable type, so a moved value stays valid.
static_assert(QTypeInfo<QVariant>::isRelocatable);

std::unique_ptr<KXMultiArray> KXMultiArray::create(quint64 objectCount) {
  // The upper bound keeps objectCount * sizeof(QVariant) well within 64 bits.
  if (objectCount == 0 || objectCount > std::numeric_limits<quint32>::max()) return nullptr;
  std::unique_ptr<KXMultiArray> a(new KXMultiArray());
  a->m_objectCount = objectCount;
  a->m_entries = KXArray::create(objectCount * sizeof(QVariant));
  if (!a->m_entries) return nullptr;
  return a;
}

KXMultiArray::~KXMultiArray() {
  // Destroys the values of every row before the entries go.
  if (m_entries) deleteAllEntries();
}

std::unique_ptr<KXMultiArray> KXMultiArray::copy() const {
  std::unique_ptr<KXMultiArray> a = create(m_objectCount);
  if (!a) return nullptr;
  // A failed insert gives null, and the partial copy's destructor releases the rows already made.
  for (quint64 i = 0; i < count(); ++i)
    if (!a->insertRow(i, rowAt(i), m_objectCount, false)) return nullptr;
  return a;
}

void KXMultiArray::getEntry(QVariant* buffer, quint64 row, quint64 bufferSize) const {
  if (!buffer) return;
  // Every buffer slot is written, so a buffer larger than N gets nil in its tail.
  for (quint64 i = 0; i < bufferSize; ++i)
    buffer[i] = (row < count() && i < m_objectCount) ? rowAt(row)[i] : QVariant();
}

QVariant KXMultiArray::objectAt(quint64 row, quint64 slot) const {
  if (row >= count() || slot >= m_objectCount) return QVariant();
  return rowAt(row)[slot];
}

bool KXMultiArray::insertRow(quint64 index, const QVariant* values, quint64 n, bool stopAtNil) {
  if (index > count()) return false;
  if (!m_entries->insertEntry(nullptr, index)) return false;
  // The slot holds stale bytes of a moved row (or zeros): construct over them without destroying.
  QVariant* row = rowAt(index);
  bool ended = false;
  for (quint64 i = 0; i < m_objectCount; ++i) {
    // Example: N = 3 and values {a, nil, b}: with stopAtNil the row is a, nil, nil; without it
    // (addEntry, insertEntry) it is a, nil, b. Null values, or n below N, leave the remaining
    // slots nil.
    if (values && i < n && !ended && stopAtNil && !values[i].isValid()) ended = true;
    if (values && i < n && !ended)
      new (&row[i]) QVariant(values[i]);
    else
      new (&row[i]) QVariant();
  }
  return true;
}

quint64 KXMultiArray::addEntry(const QVariant* row) {
  const quint64 index = count();
  // The new row's index, or NotFound when the insert fails.
  return insertRow(index, row, m_objectCount, false) ? index : NotFound;
}

bool KXMultiArray::insertEntry(const QVariant* row, quint64 index) {
  return insertRow(index, row, m_objectCount, false);
}

quint64 KXMultiArray::addEntryWithObjects(std::initializer_list<QVariant> objects) {
  const quint64 index = count();
  return insertRow(index, objects.begin(), objects.size(), true) ? index : NotFound;
}

bool KXMultiArray::insertEntryAtIndex(quint64 index, std::initializer_list<QVariant> objects) {
  return insertRow(index, objects.begin(), objects.size(), true);
}

void KXMultiArray::replaceEntryAtIndex(quint64 index, const QVariant* row) {
  // Assigns over values already constructed, so the old ones are released by QVariant assignment;
  // a null row changes nothing.
  if (index >= count() || !row) return;
  QVariant* r = rowAt(index);
  for (quint64 i = 0; i < m_objectCount; ++i) r[i] = row[i];
}

void KXMultiArray::deleteEntryAtIndex(quint64 index) {
  if (index >= count()) return;
  QVariant* r = rowAt(index);
  // The values are destroyed before KXArray drops the bytes, since it removes them without running
  // any destructor.
  for (quint64 i = 0; i < m_objectCount; ++i) r[i].~QVariant();
  m_entries->deleteEntryAtIndex(index);
}

void KXMultiArray::deleteAllEntries() {
  for (quint64 row = 0; row < count(); ++row) {
    QVariant* r = rowAt(row);
    for (quint64 i = 0; i < m_objectCount; ++i) r[i].~QVariant();
  }
  m_entries->deleteAllEntries();
}
