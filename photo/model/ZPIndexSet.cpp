#include "ZPIndexSet.h"

#include <algorithm>

void ZPIndexSet::addRange(quint64 first, quint64 last) {
  if (last < first) return;
  // Find the first range that could touch [first, last] (its end reaches first - 1).
  auto it = std::lower_bound(m_ranges.begin(), m_ranges.end(), first,
                             [](const Range& r, quint64 v) { return r.last < v && r.last + 1 < v; });
  Range merged{first, last};
  auto end = it;
  while (end != m_ranges.end() && (last == UINT64_MAX || end->first <= last + 1)) {
    merged.first = std::min(merged.first, end->first);
    merged.last = std::max(merged.last, end->last);
    ++end;
  }
  it = m_ranges.erase(it, end);
  m_ranges.insert(it, merged);
}

bool ZPIndexSet::contains(quint64 index) const {
  auto it =
      std::lower_bound(m_ranges.begin(), m_ranges.end(), index, [](const Range& r, quint64 v) { return r.last < v; });
  return it != m_ranges.end() && it->first <= index;
}

quint64 ZPIndexSet::count() const {
  quint64 n = 0;
  for (const Range& r : m_ranges) n += r.last - r.first + 1;
  return n;
}

QString ZPIndexSet::archive() const {
  QString text;
  for (const Range& r : m_ranges) {
    if (!text.isEmpty()) text += QLatin1Char(' ');
    text += QString::number(r.first);
    if (r.last != r.first) {
      text += QLatin1Char('-');
      text += QString::number(r.last);
    }
  }
  return text;
}

// Numbers run up to a space or "-"; every character counts as its code minus 48, as the stored
// form only ever holds digits. "N-M" adds N to M; a reversed range adds nothing.
ZPIndexSet ZPIndexSet::fromArchive(QStringView text) {
  ZPIndexSet set;
  const qsizetype n = text.size();
  qsizetype i = 0;
  auto readNumber = [&](quint64* out) {
    quint64 v = 0;
    bool any = false;
    while (i < n && text[i] != QLatin1Char(' ') && text[i] != QLatin1Char('-')) {
      v = v * 10 + quint64(qint64(text[i].unicode()) - 48);  // wraps instead of overflowing
      any = true;
      ++i;
    }
    *out = v;
    return any;
  };
  while (i < n) {
    if (text[i] == QLatin1Char(' ')) {
      ++i;
      continue;
    }
    quint64 first = 0;
    const bool haveFirst = readNumber(&first);
    if (i < n && text[i] == QLatin1Char('-')) {
      ++i;
      quint64 last = 0;
      if (readNumber(&last) || haveFirst) set.addRange(first, last);
    } else if (haveFirst) {
      set.addIndex(first);
    }
  }
  return set;
}
