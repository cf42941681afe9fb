#pragma once

// The interning index of a document's props table: record hash -> indexes of the records with
// that hash, in table order. It covers the first `indexedCount` records of the table.

#include <QtGlobal>

#include <cstdint>
#include <unordered_map>
#include <vector>

struct PropsIndex {
  std::unordered_map<uint64_t, std::vector<uint32_t>> buckets;
  quint64 indexedCount = 0;
};
