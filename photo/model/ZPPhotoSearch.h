#pragma once

#include <QSizeF>
#include <QString>
#include <QStringMatcher>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ZPFindCriteria.h"
#include "ZPGroup.h"
#include "ZPIndexSet.h"

class ZPFileRef;
class ZPFolder;
class ZPLibrary;
class ZPPhoto;

// The position of a running search.
struct ZPFindCursor {
  const ZPGroupList* groups = nullptr;
  ZPFolder* folder = nullptr;
  const ZPPhotoList* photos = nullptr;
  quint64 photoIndex = 0;
  quint64 photoCount = 0;
  quint64 folderIndex = 0;
  quint64 folderCount = 0;
  quint64 groupIndex = 0;
  quint64 groupCount = 0;
};

// One search run over a library, without windows. The words, the keyword list and the pixel
// sizes are prepared once when the run is made, so testing a photo allocates nothing for plain
// texts and never reads a file unless a shape or size is asked for.
class ZPPhotoSearch {
 public:
  ZPPhotoSearch(ZPLibrary& library, const ZPFindCriteria& criteria, const ZPFindWordArrays& words);

  struct Outcome {
    enum Kind { Nothing, Found, Selected, Collected };
    Kind kind = Nothing;  // Nothing: the caller beeps
    ZPFolder* folder = nullptr;
    quint64 photoIndex = 0;      // Found
    ZPIndexSet selection;        // Selected
    quint64 collectedCount = 0;  // Collected
  };
  // The whole run. The start is the shown folder unless the criteria start at the library's
  // beginning and this is not a Find Next; lastSelected is the grid's last selected index (-1:
  // none). With a store folder every match is copied into it (the store folder itself is never
  // searched); without one, select-all collects the matches of the shown folder and any other
  // action stops at the next match.
  Outcome run(ZPFolder* shownFolder, qint64 lastSelected, bool startAfterSelection, ZPFolder* storeFolder);

  // The next match from the cursor on (the cursor stays on it), or false at the end.
  bool findNext(ZPFindCursor& cursor);
  // Moves the cursor to the next folder of the depth-first order; false at the end.
  bool locateNewFolderToSearch(ZPFindCursor& cursor);
  // The next group (search results groups and empty groups skipped) and its folder list.
  const ZPFolderList* locateFolderInNewGroup(ZPFindCursor& cursor);
  // Places the cursor at a folder.
  void enterFolder(ZPFindCursor& cursor, ZPFolder* folder) const;

  bool photoMatches(const ZPPhoto& photo);
  bool stringMatches(QStringView text) const;
  bool keywordsMatch(const std::vector<qint64>& keywordIds) const;

 private:
  struct KeywordFacts {
    bool phrase = false;
    bool any = false;
    bool none = false;
    std::vector<char> all;  // per all-of word
  };
  bool containsAny(QStringView text, const std::vector<QStringMatcher>& matchers) const;
  bool noneWordIn(QStringView text) const;
  bool noneWordInKeywords(const std::vector<qint64>& keywordIds) const;
  QSizeF sizeOf(ZPFileRef* ref);
  void readMissingSizes();

  ZPLibrary& m_library;
  ZPFindCriteria m_criteria;
  ZPFindWordArrays m_words;
  std::vector<QStringMatcher> m_allMatchers;
  std::vector<QStringMatcher> m_anyMatchers;
  std::vector<QStringMatcher> m_noneMatchers;
  QStringMatcher m_phraseMatcher;
  std::vector<KeywordFacts> m_keywordFacts;  // by keyword id
  std::unordered_map<const ZPFileRef*, QSizeF> m_sizes;
  bool m_sizesRead = false;
  ZPFolder* m_storeFolder = nullptr;
  mutable std::vector<char> m_allSeen;
};

// A new dated folder ("2024/05/01-1") in the library's first group of a special type (1 search
// results, 2 undeleted files), the group made and appended when there is none. registerUndo,
// when given, is asked first with the undo kind (3 new group, 2 existing group) and the existing
// group (null for kind 3); false from it gives no folder. Other types give none. The running
// number counts requests per type for the process, also those that fail.
std::shared_ptr<ZPFolder> ZPMakeSpecialGroupFolder(
    ZPLibrary& library, qint32 type, const std::function<bool(int kind, ZPGroup* group)>& registerUndo = {});
