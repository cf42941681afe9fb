#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

class ZPFileRef;
class ZPPhoto;

// The save number every group, folder, photo, file reference and keyword holds outside a save.
inline constexpr quint64 kZPNoSaveIndex = 0x7FFFFFFFFFFFFFFFull;
inline constexpr qint64 kZPNoKeywordIndex = 0x7FFFFFFFFFFFFFFFll;

// The numbering state of one catalogue save: photos in numbering order, each keyword id's save
// number (or none), and the counters. The numbered file references are kept in order too, so
// the "refs" element is written without sorting.
struct ZPSaveSequencer {
  std::vector<ZPPhoto*> photos;
  std::vector<qint64> keywordTable;
  std::vector<ZPFileRef*> fileRefs;
  quint64 folderCounter = 0;
  quint64 photoCounter = 0;
  quint64 fileRefCounter = 0;
  quint64 keywordCounter = 0;
};
