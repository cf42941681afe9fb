#pragma once

#include "KXArray.h"

// A KXArray whose records are keyed by a character position (cp, signed 32-bit, first in the record)
// followed by a fixed payload, kept in non-decreasing cp order by their users. The last record in use
// is always the sentinel: its cp is the end of the text (maxCp) and its payload is zero. count()
// leaves the sentinel out.
class KXArrayCP final : public KXArray {
 public:
  enum Option : quint64 {
    FirstOfEquals = 1,  // among records with equal cps, look-ups find the first
    AdjustAtEditCp = 2  // records that begin exactly at an edit point move with the edit
  };
  static constexpr quint64 NoIndex = ~0ULL;  // "before the first record" from indexOfCp
  static constexpr qint32 NoCp = -1;         // 0xFFFFFFFF

  using CPVisitor = std::function<void(qint32 cp, void* payload, quint64 index, bool* stop)>;

  // Capacity max(n + 1, 10). Refused when the payload size is odd.
  static std::unique_ptr<KXArrayCP> create(quint64 payloadSize, quint64 initialAllocation, qint32 maxCp,
                                           quint64 options);

  std::unique_ptr<KXArrayCP> copy() const;
  std::unique_ptr<KXArray> clone() const override;

  quint64 count() const override { return m_usedCount - 1; }
  quint64 entryLength() const override { return m_entryLength - kCpSlot; }
  quint64 options() const { return m_options; }

  qint32 maxCp() const { return cpAt(m_usedCount - 1); }
  void setMaxCp(qint32 cp) {
    touch();
    setCpAt(m_usedCount - 1, cp);
  }

  // Moves on whenever a record is added, removed or replaced or a cp changes (writes through
  // entryAtIndex pointers aside), and is never the same for two arrays: a look-up table built
  // from an array can tell whether it still describes it.
  quint64 stamp() const { return m_stamp; }

  // Any record including the sentinel; NoCp for an index >= usedCount.
  qint32 cpAtIndex(quint64 index) const { return index < m_usedCount ? cpAt(index) : NoCp; }
  void replaceCp(qint32 cp, quint64 index) {
    touch();
    if (index < m_usedCount) setCpAt(index, cp);
  }

  // Payload of the record at the index clamped to the last real record (the sentinel's payload when
  // there is none).
  void* entryAtIndex(quint64 index) const override;
  void getEntry(void* payload, quint64 index) const override;
  qint32 cpGetEntry(void* payload, quint64 index) const;
  void replaceEntryAtIndex(quint64 index, const void* payload) override;
  void enumerateEntriesAndCPsUsingBlock(const CPVisitor& visit);

  // The record that covers cp: the last one whose cp is not above it (the first of equals with option
  // 1); count - 1 beyond maxCp; 0 without real records; NoIndex below the first record's cp.
  quint64 indexOfCp(qint32 cp) const;
  quint64 indexOfCp(qint32 cp, qint32* actualCp) const;
  // As indexOfCp for first cp < cp < maxCp; 0 when cp is the first record's cp; NotFound otherwise.
  quint64 indexOfCpSafe(qint32 cp) const;
  // The first record whose cp is at least cp (possibly the sentinel); NotFound beyond maxCp.
  quint64 indexOfCpAfter(qint32 cp) const;
  // That record's cp and index; NoCp and NotFound when it is the sentinel or there is none.
  qint32 cpAfterCp(qint32 cp, quint64* index) const;
  // Shifts the cps after an edit at cp by delta, from the sentinel back to `start` (NotFound: searched).
  void adjustCpsAfter(qint32 cp, qint32 delta, quint64 start = NotFound);

  // index <= count: records go before the sentinel, never after it.
  bool insertEntry(const void* payload, quint64 index, qint32 cp);
  // Opens n records at index (index <= count) for the caller to fill.
  bool insertEntries(quint64 n, quint64 index);
  void deleteEntryAtIndex(quint64 index) override;
  void deleteEntries(quint64 n, quint64 index);
  void deleteAllEntries() override;
  void setCount(quint64 n) override { setCount(n, maxCp()); }
  void setCount(quint64 n, qint32 maxCp);
  // records include the sentinel (n >= 1); answers false when n is 0 or the block cannot grow.
  bool copyEntries(const void* records, quint64 n) override;

  // The plain record forms do not apply to cp-keyed records.
  quint64 addEntry(const void*) override { return NotFound; }
  bool insertEntry(const void*, quint64) override { return false; }
  void enumerateEntriesUsingBlock(const Visitor&) override {}
  void sortEntriesWithContext(void*, Compare) override {}

 private:
  static constexpr quint64 kCpSlot = 4;
  KXArrayCP() = default;
  qint32 cpAt(quint64 index) const;
  void setCpAt(quint64 index, qint32 cp) const;
  char* payloadAt(quint64 index) const { return recordAt(index) + kCpSlot; }
  static quint64 nextStamp();
  void touch() { m_stamp = nextStamp(); }
  quint64 m_options = 0;
  quint64 m_stamp = nextStamp();
};
