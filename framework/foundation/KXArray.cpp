/*
 * Stores fixed-size records in one zero-filled block: m_usedCount records are live,
 * m_allocatedCount fit, and m_entryLength is the stride. Insertions and deletions shift the tail
 * with memmove. Growth goes through growForOne and reallocate, which take a fresh zeroed block on
 * each call and free the old one. A source pointer that lies inside the block is copied aside
 * first. Sorting goes through the virtual sortEntriesWithContext to an in-place shell sort.
 */
#include "KXArray.h"

#include "KXMemory.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

std::unique_ptr<KXArray> KXArray::create(quint64 entrySize, quint64 initialAllocation, bool useAllEntries) {
  if (entrySize == 0 || (entrySize & 1)) return nullptr;
  if (useAllEntries && initialAllocation == 0) return nullptr;
  std::unique_ptr<KXArray> a(new KXArray());
  const quint64 capacity = useAllEntries ? initialAllocation : std::max<quint64>(initialAllocation, 10);
  if (!a->initBlock(entrySize, capacity)) return nullptr;
  if (useAllEntries) a->m_usedCount = capacity;
  return a;
}

KXArray::~KXArray() { std::free(m_entries); }

bool KXArray::initBlock(quint64 entryLength, quint64 capacity) {
  m_entryLength = entryLength;
  // Checks the size multiplication for overflow. A zero capacity still allocates one record, so an
  // empty array has a block to point at, while m_allocatedCount stays 0.
  if (capacity != 0 && entryLength > std::numeric_limits<size_t>::max() / capacity) return false;
  m_entries = static_cast<char*>(AllocateAndClearMemory((capacity ? capacity : 1) * entryLength));
  if (!m_entries) return false;
  m_allocatedCount = capacity;
  return true;
}

bool KXArray::reallocate(quint64 newCapacity) {
  if (newCapacity == 0 || m_entryLength > std::numeric_limits<size_t>::max() / newCapacity) return false;
  // A fresh zeroed block, so that records past the count never hold uninitialised bytes.
  char* block = static_cast<char*>(AllocateAndClearMemory(newCapacity * m_entryLength));
  if (!block) return false;
  // Only the first min(old, new) records carry over, so a smaller capacity drops the tail.
  const quint64 keep = std::min(m_allocatedCount, newCapacity);
  if (m_entries && keep) std::memcpy(block, m_entries, keep * m_entryLength);
  std::free(m_entries);
  m_entries = block;
  m_allocatedCount = newCapacity;
  return true;
}

bool KXArray::growForOne() {
  if (m_usedCount < m_allocatedCount) return true;
  // Example: 100 records in 100 slots grow to 125, while 8 in 8 (a full array from create) grow to
  // 18; the sum is checked for overflow before it is formed.
  const quint64 step = std::max<quint64>(m_usedCount / 4, 10);
  if (m_usedCount > std::numeric_limits<quint64>::max() - step) return false;
  return reallocate(m_usedCount + step);
}

std::unique_ptr<KXArray> KXArray::clone() const {
  std::unique_ptr<KXArray> a(new KXArray());
  if (!a->initBlock(m_entryLength, m_allocatedCount)) return nullptr;
  if (m_usedCount) std::memcpy(a->m_entries, m_entries, m_usedCount * m_entryLength);
  a->m_usedCount = m_usedCount;
  return a;
}

void* KXArray::firstEntry() const { return m_usedCount ? m_entries : nullptr; }

void* KXArray::lastEntry() const { return m_usedCount ? recordAt(m_usedCount - 1) : nullptr; }

void* KXArray::entryAtIndex(quint64 index) const {
  // An empty array answers the block start rather than null, unlike firstEntry and lastEntry.
  if (m_usedCount == 0) return m_entries;
  if (index >= m_usedCount) index = m_usedCount - 1;
  return recordAt(index);
}

void KXArray::getEntry(void* buffer, quint64 index) const {
  if (!buffer) return;
  if (index >= m_usedCount) {
    std::memset(buffer, 0, m_entryLength);
    return;
  }
  std::memcpy(buffer, recordAt(index), m_entryLength);
}

void KXArray::enumerateEntriesUsingBlock(const Visitor& visit) {
  bool stop = false;
  for (quint64 i = 0; i < m_usedCount && !stop; ++i) visit(recordAt(i), i, &stop);
}

quint64 KXArray::addEntry(const void* entry) {
  const quint64 index = m_usedCount;
  return KXArray::insertEntry(entry, index) ? index : NotFound;
}

bool KXArray::insertEntry(const void* entry, quint64 index) {
  if (index > m_usedCount) return false;
  std::vector<char> aside;
  // Growing frees the old block and the memmove shifts records, so a source inside the block would
  // be read after it moved; inserting record 2 at index 0 would copy what had been record 1.
  if (entry && insideBlock(entry)) {
    aside.assign(static_cast<const char*>(entry), static_cast<const char*>(entry) + m_entryLength);
    entry = aside.data();
  }
  if (!growForOne()) return false;
  if (index < m_usedCount) std::memmove(recordAt(index + 1), recordAt(index), (m_usedCount - index) * m_entryLength);
  if (entry) std::memcpy(recordAt(index), entry, m_entryLength);
  ++m_usedCount;
  return true;
}

void KXArray::replaceEntryAtIndex(quint64 index, const void* entry) {
  if (index >= m_usedCount || !entry) return;
  // memmove, because the source may lie inside this block and overlap the destination.
  std::memmove(recordAt(index), entry, m_entryLength);
}

void KXArray::deleteEntryAtIndex(quint64 index) {
  if (index >= m_usedCount) return;
  // The vacated last slot keeps its old bytes, which setCount can bring back into use.
  if (index + 1 < m_usedCount)
    std::memmove(recordAt(index), recordAt(index + 1), (m_usedCount - index - 1) * m_entryLength);
  --m_usedCount;
}

void KXArray::deleteAllEntries() { m_usedCount = 0; }

void KXArray::setCount(quint64 n) { m_usedCount = std::min(n, m_allocatedCount); }

bool KXArray::copyEntries(const void* entries, quint64 n) {
  std::vector<char> aside;
  // Copied aside because reallocate frees the old block. A null source with n > 0 only sets the
  // count over the bytes already there.
  if (entries && insideBlock(entries)) {
    aside.assign(static_cast<const char*>(entries), static_cast<const char*>(entries) + n * m_entryLength);
    entries = aside.data();
  }
  if (n > m_allocatedCount && !reallocate(n)) return false;
  if (n && entries) std::memmove(m_entries, entries, n * m_entryLength);
  m_usedCount = n;
  return true;
}

void KXArray::sortEntriesWithContext(void* context, Compare compare) {
  if (compare) shellSort(context, compare);
}

// The context is the address of the caller's std::function, which lives only for the duration of
// sortEntries.
static int arraySortTrampoline(const void* a, const void* b, void* context) {
  return (*static_cast<const KXArray::CompareFn*>(context))(a, b);
}

void KXArray::sortEntries(const CompareFn& compare) {
  // Goes through the virtual entry so that arrays that refuse sorting refuse this form too.
  sortEntriesWithContext(const_cast<CompareFn*>(&compare), arraySortTrampoline);
}

void KXArray::shellSort(void* context, Compare compare) {
  const quint64 n = m_usedCount;
  if (n < 2) return;
  char* scratch = static_cast<char*>(AllocateMemory(m_entryLength));
  if (!scratch) return;
  quint64 p = 1;
  while (p * 2 <= n) p *= 2;
  for (quint64 gap = p - 1; gap >= 1; gap /= 2) {
    for (quint64 start = 0; start + gap < n; ++start) {
      quint64 j = start;
      for (;;) {
        char* a = recordAt(j);
        char* b = recordAt(j + gap);
        // Gapped insertion by swapping through scratch while compare answers 1. The j < gap test
        // stops the walk before the unsigned index would wrap.
        if (compare(a, b, context) != 1) break;
        std::memcpy(scratch, a, m_entryLength);
        std::memcpy(a, b, m_entryLength);
        std::memcpy(b, scratch, m_entryLength);
        if (j < gap) break;
        j -= gap;
      }
    }
  }
  std::free(scratch);
}
