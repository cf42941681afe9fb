#pragma once

#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <memory>

// A growable table of plain fixed-size records kept in one contiguous block, so that a caller can
// walk it with a pointer and a stride. Records are copied in and out byte for byte; the array never
// looks inside them. A pointer to a record stays valid until the next insertion or deletion.
//
// Blocks are always zero-filled when obtained, so records that were never written (all entries in
// use at creation, a grown count, an insertion without a record) read as zeros, never as stale
// heap bytes.
class KXArray {
 public:
  static constexpr quint64 NotFound = 0x7FFFFFFFFFFFFFFFULL;

  // Comparison used by the sort: answers 1 when the first record belongs after the second; any other
  // answer leaves the pair as it is.
  using Compare = int (*)(const void* a, const void* b, void* context);
  using CompareFn = std::function<int(const void* a, const void* b)>;
  using Visitor = std::function<void(void* entry, quint64 index, bool* stop)>;

  // Refused (null) when entrySize is 0 or odd, when all entries are to be in use but initialAllocation
  // is 0, or when the block cannot be had. Without useAllEntries the capacity is max(n, 10) and no
  // record is in use; with it the capacity is n and all n records are in use.
  static std::unique_ptr<KXArray> create(quint64 entrySize, quint64 initialAllocation = 0, bool useAllEntries = false);

  virtual ~KXArray();
  KXArray(const KXArray&) = delete;
  KXArray& operator=(const KXArray&) = delete;

  // Same record size, capacity and records (null when the block cannot be had). Arrays that own
  // what their records refer to (strings) copy that too.
  std::unique_ptr<KXArray> copy() const { return clone(); }
  virtual std::unique_ptr<KXArray> clone() const;

  virtual quint64 count() const { return m_usedCount; }
  virtual quint64 entryLength() const { return m_entryLength; }
  quint64 allocatedCount() const { return m_allocatedCount; }
  quint64 usedCount() const { return m_usedCount; }
  // Size of a whole record in the block (the stride), whatever the subclass counts as payload.
  quint64 recordLength() const { return m_entryLength; }

  void* firstEntry() const;
  void* lastEntry() const;
  // Record at the index clamped to the last record; an empty array gives the start of the block.
  virtual void* entryAtIndex(quint64 index) const;
  // Copies the record into buffer; an index >= count fills the buffer with zeros.
  virtual void getEntry(void* buffer, quint64 index) const;
  virtual void enumerateEntriesUsingBlock(const Visitor& visit);

  // Appends; answers the new index, or NotFound when the array cannot grow.
  virtual quint64 addEntry(const void* entry);
  // Inserts before index (index <= count). A null entry leaves the slot's bytes as they were.
  virtual bool insertEntry(const void* entry, quint64 index);
  virtual void replaceEntryAtIndex(quint64 index, const void* entry);
  virtual void deleteEntryAtIndex(quint64 index);
  virtual void deleteAllEntries();
  // count = min(n, capacity); records that come back into use keep their bytes.
  virtual void setCount(quint64 n);

  // Shell sort with the gaps 2^k - 1; not stable.
  virtual void sortEntriesWithContext(void* context, Compare compare);
  void sortEntries(const CompareFn& compare);

  // count = n and the n records copied in. The block grows when n exceeds the capacity (answers false,
  // changing nothing, when it cannot).
  virtual bool copyEntries(const void* entries, quint64 n);

 protected:
  KXArray() = default;
  bool initBlock(quint64 entryLength, quint64 capacity);
  // Makes room for one more record, growing by a quarter (at least 10 records) when full.
  bool growForOne();
  bool reallocate(quint64 newCapacity);
  char* recordAt(quint64 index) const { return m_entries + index * m_entryLength; }
  // A caller may hand in a record of this very array; it is copied aside before the block moves.
  bool insideBlock(const void* p) const {
    const char* c = static_cast<const char*>(p);
    return c >= m_entries && c < m_entries + m_allocatedCount * m_entryLength;
  }
  void shellSort(void* context, Compare compare);

  quint64 m_usedCount = 0;
  quint64 m_allocatedCount = 0;
  quint64 m_entryLength = 0;
  char* m_entries = nullptr;
};

// Sorts a KXArray with a comparison answering true when record a belongs after record b.
inline void SortDynamicArray(KXArray* array, bool (*after)(const void* a, const void* b, void* context),
                             void* context) {
  if (!array) return;
  array->sortEntries([after, context](const void* a, const void* b) { return after(a, b, context) ? 1 : -1; });
}
