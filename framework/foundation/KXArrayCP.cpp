/*
 * Extends KXArray with a qint32 position (cp) at the start of every record, ahead of the payload.
 * The binary searches read these positions as ascending. The last record is a sentinel whose cp is
 * the upper bound given at creation and whose payload is zero. Mutators bound their indexes by
 * count(), so the sentinel stays last. Each mutating method calls touch() first, and
 * adjustCpsAfter shifts positions after an edit.
 */
#include "KXArrayCP.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <vector>

// Process-wide counter whose atomic increment gives concurrent callers distinct values, the first
// being 1.
quint64 KXArrayCP::nextStamp() {
  static std::atomic<quint64> stamps{0};
  return ++stamps;
}

std::unique_ptr<KXArrayCP> KXArrayCP::create(quint64 payloadSize, quint64 initialAllocation, qint32 maxCp,
                                             quint64 options) {
  const quint64 length = payloadSize + kCpSlot;
  if (length & 1) return nullptr;
  std::unique_ptr<KXArrayCP> a(new KXArrayCP());
  // One extra record for the sentinel; at the maximum value it is not added, so the sum cannot
  // wrap.
  const quint64 room =
      initialAllocation == std::numeric_limits<quint64>::max() ? initialAllocation : initialAllocation + 1;
  if (!a->initBlock(length, std::max<quint64>(room, 10))) return nullptr;
  a->m_options = options;
  a->m_usedCount = 1;  // the sentinel; its payload is already zero
  a->setCpAt(0, maxCp);
  return a;
}

qint32 KXArrayCP::cpAt(quint64 index) const {
  qint32 cp;
  std::memcpy(&cp, recordAt(index), sizeof cp);
  return cp;
}

void KXArrayCP::setCpAt(quint64 index, qint32 cp) const { std::memcpy(recordAt(index), &cp, sizeof cp); }

std::unique_ptr<KXArrayCP> KXArrayCP::copy() const {
  std::unique_ptr<KXArrayCP> a(new KXArrayCP());
  if (!a->initBlock(m_entryLength, m_allocatedCount)) return nullptr;
  std::memcpy(a->m_entries, m_entries, m_usedCount * m_entryLength);
  a->m_usedCount = m_usedCount;
  a->m_options = m_options;
  return a;
}

std::unique_ptr<KXArray> KXArrayCP::clone() const { return copy(); }

void* KXArrayCP::entryAtIndex(quint64 index) const {
  const quint64 n = count();
  // Clamps to the last record before count(); with none, the payload of record 0 is answered.
  if (n == 0) return payloadAt(0);
  return payloadAt(index < n ? index : n - 1);
}

qint32 KXArrayCP::cpGetEntry(void* payload, quint64 index) const {
  if (index >= count()) {
    if (payload) std::memset(payload, 0, entryLength());
    return 0;
  }
  if (payload) std::memcpy(payload, payloadAt(index), entryLength());
  return cpAt(index);
}

void KXArrayCP::getEntry(void* payload, quint64 index) const { cpGetEntry(payload, index); }

void KXArrayCP::replaceEntryAtIndex(quint64 index, const void* payload) {
  touch();
  if (index >= count() || !payload) return;
  std::memmove(payloadAt(index), payload, entryLength());
}

void KXArrayCP::enumerateEntriesAndCPsUsingBlock(const CPVisitor& visit) {
  bool stop = false;
  for (quint64 i = 0; i < count() && !stop; ++i) visit(cpAt(i), entryLength() ? payloadAt(i) : nullptr, i, &stop);
}

quint64 KXArrayCP::indexOfCp(qint32 cp) const {
  const quint64 n = count();
  // Binary search over every record, the sentinel included. Example: with cps 0, 10, 20 and
  // sentinel 100, looking up 15 narrows to low = 2 and answers 1, the last record below 15.
  if (n == 0) return 0;
  if (maxCp() < cp) return n - 1;
  quint64 low = 0, high = m_usedCount;
  while (low < high) {
    const quint64 m = (low + high) / 2;
    const qint32 c = cpAt(m);
    if (c == cp) {
      quint64 hit = m;
      // With FirstOfEquals, a run of equal cps answers its first record rather than whichever one
      // the search hit.
      if (m_options & FirstOfEquals)
        while (hit > 0 && cpAt(hit - 1) == cp) --hit;
      return hit;
    }
    if (c < cp)
      low = m + 1;
    else
      high = m;
  }
  return low - 1;  // all bits set below the first record
}

quint64 KXArrayCP::indexOfCp(qint32 cp, qint32* actualCp) const {
  const quint64 i = indexOfCp(cp);
  if (actualCp) *actualCp = cpAtIndex(i);
  return i;
}

quint64 KXArrayCP::indexOfCpSafe(qint32 cp) const {
  const qint32 first = cpAt(0);
  // A cp outside (first, maxCp) answers NotFound unless it equals the first cp exactly.
  if (first < cp && cp < maxCp()) return indexOfCp(cp);
  return cp == first ? 0 : NotFound;
}

quint64 KXArrayCP::indexOfCpAfter(qint32 cp) const {
  if (count() == 0 || cpAt(0) > cp) return 0;
  if (maxCp() < cp) return NotFound;
  quint64 i = indexOfCp(cp);
  while (i < m_usedCount - 1 && cpAt(i) < cp) ++i;
  return i;
}

qint32 KXArrayCP::cpAfterCp(qint32 cp, quint64* index) const {
  const quint64 i = indexOfCpAfter(cp);
  if (i == NotFound || i >= count()) {
    if (index) *index = NotFound;
    return NoCp;
  }
  if (index) *index = i;
  return cpAt(i);
}

static qint32 cpArrayAdd(qint32 a, qint32 b) {
  return static_cast<qint32>(static_cast<quint32>(a) + static_cast<quint32>(b));
}

void KXArrayCP::adjustCpsAfter(qint32 cp, qint32 delta, quint64 start) {
  touch();
  if (delta == 0) return;
  // Example without AdjustAtEditCp: with cps 0, 10, 20 and sentinel 100, adjustCpsAfter(10, 5)
  // uses threshold 11 and start 2, moves the sentinel to 105 and 20 to 25, and leaves 10. The
  // sentinel always moves, and the backward walk stops at the first cp below the threshold.
  const qint32 threshold = (m_options & AdjustAtEditCp) ? cp : cpArrayAdd(cp, 1);
  if (start == NotFound) {
    start = indexOfCpAfter(threshold);
    if (start == NotFound) return;
  }
  const quint64 sentinel = m_usedCount - 1;
  setCpAt(sentinel, cpArrayAdd(cpAt(sentinel), delta));
  for (quint64 i = sentinel; i-- > start;) {
    const qint32 c = cpAt(i);
    if (c < threshold) break;
    setCpAt(i, cpArrayAdd(c, delta));
  }
}

bool KXArrayCP::insertEntry(const void* payload, quint64 index, qint32 cp) {
  touch();
  if (index > count()) return false;
  std::vector<char> aside;
  if (payload && insideBlock(payload)) {
    aside.assign(static_cast<const char*>(payload), static_cast<const char*>(payload) + entryLength());
    payload = aside.data();
  }
  // The base insertion shifts the records and leaves the slot unwritten, then the cp and payload
  // are written. index ≤ count() keeps the sentinel after the new record.
  if (!KXArray::insertEntry(nullptr, index)) return false;
  setCpAt(index, cp);
  if (payload && entryLength()) std::memcpy(payloadAt(index), payload, entryLength());
  return true;
}

bool KXArrayCP::insertEntries(quint64 n, quint64 index) {
  touch();
  if (index > count()) return false;
  if (n == 0) return true;
  if (n > std::numeric_limits<quint64>::max() / 2 - m_usedCount) return false;
  if (m_usedCount + n > m_allocatedCount) {
    const quint64 missing = m_usedCount + n - m_allocatedCount;
    // Grows by the missing count, a quarter of the capacity or 10, whichever is largest. The
    // opened slots keep the shifted bytes and get no cp.
    const quint64 step = std::max({missing, m_allocatedCount / 4, quint64(10)});
    if (!reallocate(m_allocatedCount + step)) return false;
  }
  std::memmove(recordAt(index + n), recordAt(index), (m_usedCount - index) * m_entryLength);
  m_usedCount += n;
  return true;
}

void KXArrayCP::deleteEntryAtIndex(quint64 index) {
  touch();
  if (index >= count()) return;
  KXArray::deleteEntryAtIndex(index);
}

void KXArrayCP::deleteEntries(quint64 n, quint64 index) {
  touch();
  const quint64 real = count();
  if (index >= real || n == 0) return;
  // Clamped to count() - index, so deletion ends before the sentinel: with count 5, index 3 and n
  // 10, two records go.
  n = std::min(n, real - index);
  std::memmove(recordAt(index), recordAt(index + n), (m_usedCount - index - n) * m_entryLength);
  m_usedCount -= n;
}

void KXArrayCP::deleteAllEntries() {
  const qint32 cp = maxCp();
  setCount(0, cp);
}

void KXArrayCP::setCount(quint64 n, qint32 cp) {
  touch();
  if (n > count()) return;
  // Record n becomes the sentinel with the given cp and a zeroed payload, and the records after it
  // drop out. An n above count() changes nothing.
  setCpAt(n, cp);
  std::memset(payloadAt(n), 0, entryLength());
  m_usedCount = n + 1;
}

bool KXArrayCP::copyEntries(const void* records, quint64 n) {
  touch();
  // n counts whole records with their cp slots, and the last one becomes the sentinel, so an empty
  // copy is refused.
  if (n == 0 || !records) return false;
  std::vector<char> aside;
  if (insideBlock(records)) {
    aside.assign(static_cast<const char*>(records), static_cast<const char*>(records) + n * m_entryLength);
    records = aside.data();
  }
  if (n > m_allocatedCount && !reallocate(n)) return false;
  std::memmove(m_entries, records, n * m_entryLength);
  m_usedCount = n;
  return true;
}
