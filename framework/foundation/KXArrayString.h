#pragma once

#include "KXArray.h"

#include <QString>

// A KXArray whose every record pairs an owned string with a fixed-size payload. The array stores a
// copy of each string it is given and lets go of it when the record is deleted or replaced. A string
// may be null ("no string"). Payload pointers are null when the payload size is 0.
class KXArrayString final : public KXArray {
 public:
  using StringCompare = int (*)(const QString& a, const void* payloadA, const QString& b, const void* payloadB,
                                void* context);
  using StringVisitor = std::function<void(const QString& string, void* payload, quint64 index, bool* stop)>;

  // Capacity max(n, 10); the third argument is accepted for symmetry and ignored. Refused when the
  // payload size is odd.
  static std::unique_ptr<KXArrayString> create(quint64 payloadSize, quint64 initialAllocation = 0,
                                               bool useAllEntries = false);
  ~KXArrayString() override;

  std::unique_ptr<KXArrayString> copy() const;
  std::unique_ptr<KXArray> clone() const override;

  quint64 entryLength() const override { return m_entryLength - kStringSlot; }

  void* entryAtIndex(quint64 index) const override;
  void getEntry(void* payload, quint64 index) const override;
  void replaceEntryAtIndex(quint64 index, const void* payload) override;

  QString stringAtIndex(quint64 index) const;
  QString stringAndEntry(void* payload, quint64 index) const;
  void enumerateEntriesAndStringsUsingBlock(const StringVisitor& visit);

  quint64 addEntry(const void* payload) override { return addEntry(payload, QString()); }
  quint64 addEntry(const void* payload, const QString& string);
  bool insertEntry(const void* payload, quint64 index) override { return insertEntry(payload, QString(), index); }
  bool insertEntry(const void* payload, const QString& string, quint64 index);
  // Inserts at the place that keeps a case-insensitively sorted array sorted; an empty string inserts
  // nothing and answers false.
  bool insertEntryWithSortedString(const void* payload, const QString& string);
  // A null string deletes the record; index == count appends; index > count answers false.
  bool replaceEntry(const void* payload, const QString& string, quint64 index);

  void deleteEntryAtIndex(quint64 index) override;
  void deleteAllEntries() override;

  // compare may be null: the strings are then compared ignoring case. Null strings compare as empty.
  void sortStringEntriesWithContext(void* context, StringCompare compare);
  // Sorted: binary search (index = insertion point when not found). Unsorted: first match, or count.
  // An empty string answers false with index NotFound.
  bool findString(const QString& string, bool sorted, quint64* index) const;

  // records are in this array's own layout (string slot, then payload). Answers false, with the count
  // stopped at the records done, when the block cannot be had.
  bool copyEntries(const void* records, quint64 n) override;

  // These would break the ownership of the strings: they do nothing here.
  void enumerateEntriesUsingBlock(const Visitor&) override {}
  void setCount(quint64) override {}
  void sortEntriesWithContext(void*, Compare) override {}

 private:
  static constexpr quint64 kStringSlot = 8;
  static_assert(sizeof(QString*) == kStringSlot);
  KXArrayString() = default;
  QString* stringSlot(quint64 index) const;
  void setStringSlot(quint64 index, QString* s) const;
  void* payloadAt(quint64 index) const;
  struct SortContext;
  static int sortTrampoline(const void* a, const void* b, void* context);
};
