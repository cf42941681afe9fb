/*
 * Each record starts with an 8-byte slot holding a pointer to a heap QString the array owns (or
 * null), followed by the caller's payload, and entryLength and the payload accessors hide that
 * slot from callers. Insert, replace and copy paths store a fresh QString for each string, and
 * delete, replace and deleteAllEntries free it. Sorting runs the base shell sort through a
 * trampoline that reads the strings out of the raw records, and the sorted form of findString
 * expects the case-insensitive order that the default sort and insertEntryWithSortedString keep.
 */
#include "KXArrayString.h"

#include <cstring>
#include <vector>

std::unique_ptr<KXArrayString> KXArrayString::create(quint64 payloadSize, quint64 initialAllocation, bool) {
  // The record is the string slot plus the payload: a 6-byte payload makes 14-byte records, while
  // a 5-byte one makes an odd 13 and no array.
  const quint64 length = payloadSize + kStringSlot;
  if (length & 1) return nullptr;
  std::unique_ptr<KXArrayString> a(new KXArrayString());
  // At least 10 records are allocated whatever is asked, so 0 gives room for 10.
  if (!a->initBlock(length, std::max<quint64>(initialAllocation, 10))) return nullptr;
  return a;
}

// Frees every owned string before the base part of the object goes.
KXArrayString::~KXArrayString() { KXArrayString::deleteAllEntries(); }

QString* KXArrayString::stringSlot(quint64 index) const {
  QString* s;
  // memcpy reads the pointer out of the byte block without depending on the record's alignment.
  std::memcpy(&s, recordAt(index), sizeof s);
  return s;
}

void KXArrayString::setStringSlot(quint64 index, QString* s) const { std::memcpy(recordAt(index), &s, sizeof s); }

// Null when records hold only the string slot, so callers can test for a payload.
void* KXArrayString::payloadAt(quint64 index) const { return entryLength() ? recordAt(index) + kStringSlot : nullptr; }

std::unique_ptr<KXArrayString> KXArrayString::copy() const {
  std::unique_ptr<KXArrayString> a(new KXArrayString());
  if (!a->initBlock(m_entryLength, m_allocatedCount)) return nullptr;
  // copyEntries gives the new array its own QString for each string, so the two arrays free their
  // strings independently.
  if (!a->copyEntries(m_entries, m_usedCount)) return nullptr;
  return a;
}

std::unique_ptr<KXArray> KXArrayString::clone() const { return copy(); }

void* KXArrayString::entryAtIndex(quint64 index) const {
  if (entryLength() == 0) return nullptr;
  return static_cast<char*>(KXArray::entryAtIndex(index)) + kStringSlot;
}

void KXArrayString::getEntry(void* payload, quint64 index) const {
  if (!payload || entryLength() == 0) return;
  // An index past the records gives an all-zero payload rather than stale bytes.
  if (index >= m_usedCount)
    std::memset(payload, 0, entryLength());
  else
    std::memcpy(payload, payloadAt(index), entryLength());
}

void KXArrayString::replaceEntryAtIndex(quint64 index, const void* payload) {
  if (index >= m_usedCount || !payload || entryLength() == 0) return;
  // memmove because the given payload may lie inside this block, even overlapping the target.
  std::memmove(payloadAt(index), payload, entryLength());
}

QString KXArrayString::stringAtIndex(quint64 index) const {
  if (index >= m_usedCount) return QString();
  const QString* s = stringSlot(index);
  return s ? *s : QString();
}

QString KXArrayString::stringAndEntry(void* payload, quint64 index) const {
  getEntry(payload, index);
  return stringAtIndex(index);
}

void KXArrayString::enumerateEntriesAndStringsUsingBlock(const StringVisitor& visit) {
  bool stop = false;
  for (quint64 i = 0; i < m_usedCount && !stop; ++i) {
    const QString* s = stringSlot(i);
    visit(s ? *s : QString(), payloadAt(i), i, &stop);
  }
}

quint64 KXArrayString::addEntry(const void* payload, const QString& string) {
  const quint64 index = m_usedCount;
  return insertEntry(payload, string, index) ? index : NotFound;
}

bool KXArrayString::insertEntry(const void* payload, const QString& string, quint64 index) {
  if (index > m_usedCount) return false;
  std::vector<char> aside;
  // A payload pointing into this block is copied aside first, because opening a record can shift
  // or move the bytes it points to.
  if (payload && insideBlock(payload)) {
    aside.assign(static_cast<const char*>(payload), static_cast<const char*>(payload) + entryLength());
    payload = aside.data();
  }
  if (!KXArray::insertEntry(nullptr, index)) return false;
  // A null string is stored as a null slot; any other string gets its own heap copy, which the
  // array owns from here on.
  setStringSlot(index, string.isNull() ? nullptr : new QString(string));
  if (payload && entryLength()) std::memcpy(payloadAt(index), payload, entryLength());
  return true;
}

bool KXArrayString::insertEntryWithSortedString(const void* payload, const QString& string) {
  if (string.isEmpty()) return false;
  quint64 index = 0;
  // The found flag is ignored: on a match the index is that of the equal string, so the new one
  // goes before it; otherwise it is the insertion point.
  findString(string, true, &index);
  return insertEntry(payload, string, index);
}

bool KXArrayString::replaceEntry(const void* payload, const QString& string, quint64 index) {
  if (index > m_usedCount) return false;
  // Null means deletion; with index equal to count nothing is deleted, yet the answer is still
  // true.
  if (string.isNull()) {
    deleteEntryAtIndex(index);
    return true;
  }
  if (index == m_usedCount) return insertEntry(payload, string, index);
  delete stringSlot(index);
  setStringSlot(index, new QString(string));
  if (payload && entryLength()) std::memmove(payloadAt(index), payload, entryLength());
  return true;
}

void KXArrayString::deleteEntryAtIndex(quint64 index) {
  if (index >= m_usedCount) return;
  // The string is freed before the base removes the record, whose slot is the only pointer to it.
  delete stringSlot(index);
  KXArray::deleteEntryAtIndex(index);
}

void KXArrayString::deleteAllEntries() {
  for (quint64 i = 0; i < m_usedCount; ++i) {
    delete stringSlot(i);
    // Slots are nulled so no dangling pointer stays in the block; only the count drops to 0.
    setStringSlot(i, nullptr);
  }
  m_usedCount = 0;
}

struct KXArrayString::SortContext {
  const KXArrayString* array;
  StringCompare compare;
  void* context;
};

int KXArrayString::sortTrampoline(const void* a, const void* b, void* context) {
  const auto* sc = static_cast<const SortContext*>(context);
  QString* sa;
  QString* sb;
  // The base sort passes whole records, whose first 8 bytes hold the string pointer.
  std::memcpy(&sa, a, sizeof sa);
  std::memcpy(&sb, b, sizeof sb);
  static const QString empty(QLatin1String(""));
  const QString& x = sa ? *sa : empty;
  const QString& y = sb ? *sb : empty;
  if (!sc->compare) {
    const int r = x.compare(y, Qt::CaseInsensitive);
    // Folded to -1, 0 or 1, because QString::compare may answer any negative or positive number.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  const bool hasPayload = sc->array->entryLength() != 0;
  return sc->compare(x, hasPayload ? static_cast<const char*>(a) + kStringSlot : nullptr, y,
                     hasPayload ? static_cast<const char*>(b) + kStringSlot : nullptr, sc->context);
}

void KXArrayString::sortStringEntriesWithContext(void* context, StringCompare compare) {
  SortContext sc{this, compare, context};
  shellSort(&sc, sortTrampoline);
}

bool KXArrayString::findString(const QString& string, bool sorted, quint64* index) const {
  quint64 result = NotFound;
  bool found = false;
  if (string.isEmpty()) {
    // nothing to find
  } else if (sorted) {
    // Half-open search: with "apple", "Cherry" and "banana", m=1 gives c<0 so high=1, then m=0
    // gives c>0 so low=1, and 1 is where "banana" belongs.
    quint64 low = 0, high = m_usedCount;
    result = low;
    while (low < high) {
      const quint64 m = (low + high) / 2;
      const QString* s = stringSlot(m);
      // A null slot counts as below the string, so the search moves right past it.
      const int c = s ? string.compare(*s, Qt::CaseInsensitive) : 1;
      if (c > 0) {
        low = m + 1;
      } else if (c < 0) {
        high = m;
      } else {
        low = m;
        found = true;
        break;
      }
    }
    result = low;
  } else {
    result = m_usedCount;
    for (quint64 i = 0; i < m_usedCount; ++i) {
      const QString* s = stringSlot(i);
      if (s && string.compare(*s, Qt::CaseInsensitive) == 0) {
        result = i;
        found = true;
        break;
      }
    }
  }
  if (index) *index = result;
  return found;
}

bool KXArrayString::copyEntries(const void* records, quint64 n) {
  if (records == m_entries && n == m_usedCount) return true;
  if (!records) n = 0;
  // The source may be this array's own records: take copies of everything before letting go.
  const char* src = static_cast<const char*>(records);
  // Bytes and fresh string copies are taken before deleteAllEntries, which would free the strings
  // a self-copy's source slots point to; 3 records of 14 bytes keep 42 bytes.
  std::vector<char> raw(src, src + n * m_entryLength);
  std::vector<QString*> strings(n, nullptr);
  for (quint64 i = 0; i < n; ++i) {
    QString* s;
    std::memcpy(&s, raw.data() + i * m_entryLength, sizeof s);
    strings[i] = s ? new QString(*s) : nullptr;
  }
  deleteAllEntries();
  // On failure the new copies are freed and the array is left empty.
  if (n > m_allocatedCount && !reallocate(n)) {
    for (QString* s : strings) delete s;
    return false;
  }
  for (quint64 i = 0; i < n; ++i) {
    if (entryLength())
      std::memcpy(recordAt(i) + kStringSlot, raw.data() + i * m_entryLength + kStringSlot, entryLength());
    // Each slot takes the new QString, never the source's pointer.
    setStringSlot(i, strings[i]);
  }
  m_usedCount = n;
  return true;
}
