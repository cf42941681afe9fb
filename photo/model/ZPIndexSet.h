#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

// A set of indexes kept as sorted, disjoint, non-adjacent ranges, so a selection of a whole
// 100,000-photo folder is one record. Its text form (archive) is what catalogues store:
// single indexes and "first-last" ranges in ascending order, separated by single spaces.
class ZPIndexSet {
 public:
  struct Range {
    quint64 first;
    quint64 last;  // inclusive
    bool operator==(const Range&) const = default;
  };

  ZPIndexSet() = default;
  static ZPIndexSet fromArchive(QStringView text);

  void addIndex(quint64 index) { addRange(index, index); }
  void addRange(quint64 first, quint64 last);
  void clear() { m_ranges.clear(); }

  bool isEmpty() const { return m_ranges.empty(); }
  bool contains(quint64 index) const;
  quint64 count() const;
  // True when the set holds exactly the one index.
  bool isSingle(quint64 index) const {
    return m_ranges.size() == 1 && m_ranges[0].first == index && m_ranges[0].last == index;
  }
  const std::vector<Range>& ranges() const { return m_ranges; }

  QString archive() const;

  bool operator==(const ZPIndexSet&) const = default;

 private:
  std::vector<Range> m_ranges;
};
