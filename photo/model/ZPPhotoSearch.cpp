/*
 * Searches a library's photos against find criteria and word lists, then shows the next match,
 * selects the matches in one folder, or copies every match into a store folder. The constructor
 * builds case-insensitive matchers and works out, once for each library keyword, which words it
 * holds, so photoMatches only looks up keyword ids. Pixel sizes are read for all files in one
 * parallel pass, the first time a shape or size test needs one. run places a cursor at the shown
 * folder or at the first group. findNext then walks photos folder by folder in depth-first order
 * through locateNewFolderToSearch and locateFolderInNewGroup, skipping search results groups,
 * empty groups and the store folder.
 */
#include "ZPPhotoSearch.h"

#include <QDate>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <unordered_set>

#include "KXStringOps.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"

namespace {

// Builds one matcher per word, in the words' order, so index w of the result lines up with word w;
// KeywordFacts::all and m_allSeen rely on that alignment.
std::vector<QStringMatcher> matchersFor(const QStringList& words) {
  std::vector<QStringMatcher> matchers;
  matchers.reserve(size_t(words.size()));
  for (const QString& word : words) matchers.emplace_back(word, Qt::CaseInsensitive);
  return matchers;
}

bool hasText(const QStringMatcher& matcher, QStringView text) { return matcher.indexIn(text) >= 0; }

// Characters below the combining marks (U+0300) neither decompose nor combine, so a text made of
// them only (ASCII and Latin-1 accents such as "é") is already in the normal form and is searched
// in place; only the others are normalised.
bool needsNormalising(QStringView text) {
  // A single character at or above U+0300 sends the whole text through ZPFindNormalForm; "café",
  // for example, has none and is searched unchanged.
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x300; });
}

// Folder lists of the container holding a folder (its parent folder or its group).
const ZPFolderList& siblingsOf(const ZPFolder* folder) { return folder->parent()->folders(); }

// Finds the folder by pointer identity and returns list.size() when it is absent, which callers
// read as "past the end" because folderIndex + 1 >= folderCount then holds.
quint64 indexIn(const ZPFolderList& list, const ZPFolder* folder) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == folder) return i;
  return list.size();
}

}  // namespace

ZPPhotoSearch::ZPPhotoSearch(ZPLibrary& library, const ZPFindCriteria& criteria, const ZPFindWordArrays& words)
    : m_library(library), m_criteria(criteria), m_words(words) {
  m_allMatchers = matchersFor(m_words.allWords);
  m_anyMatchers = matchersFor(m_words.anyWords);
  m_noneMatchers = matchersFor(m_words.noneWords);
  if (!m_words.phrase.isEmpty()) m_phraseMatcher = QStringMatcher(m_words.phrase, Qt::CaseInsensitive);
  // Sized once to the number of all-words, so keywordsMatch can reset and reuse it for every photo
  // without allocating.
  m_allSeen.resize(m_allMatchers.size());
  // Each keyword of the library is tested once per run; photos then only look up their ids.
  if (m_criteria.searchKeywords) {
    const QStringList& keywords = m_library.keywords();
    m_keywordFacts.resize(size_t(keywords.size()));
    for (qsizetype id = 0; id < keywords.size(); ++id) {
      QString text = keywords[id];
      // Keywords are normalised the same way as captions and names, so the matchers compare texts
      // in the same form.
      if (needsNormalising(text)) text = ZPFindNormalForm(text);
      KeywordFacts& facts = m_keywordFacts[size_t(id)];
      facts.phrase = !m_words.phrase.isEmpty() && hasText(m_phraseMatcher, text);
      facts.any = containsAny(text, m_anyMatchers);
      facts.none = containsAny(text, m_noneMatchers);
      facts.all.resize(m_allMatchers.size());
      for (size_t w = 0; w < m_allMatchers.size(); ++w) facts.all[w] = hasText(m_allMatchers[w], text);
    }
  }
}

bool ZPPhotoSearch::containsAny(QStringView text, const std::vector<QStringMatcher>& matchers) const {
  return std::any_of(matchers.begin(), matchers.end(), [&](const QStringMatcher& m) { return hasText(m, text); });
}

// A text matches when it holds the phrase, any one any-word, or every all-word.
bool ZPPhotoSearch::stringMatches(QStringView text) const {
  // normal owns the normalised copy, so the view reassigned below stays valid until the function
  // returns.
  QString normal;
  if (needsNormalising(text)) {
    normal = ZPFindNormalForm(text.toString());
    text = normal;
  }
  if (!m_words.phrase.isEmpty() && hasText(m_phraseMatcher, text)) return true;
  if (containsAny(text, m_anyMatchers)) return true;
  // Without this guard std::all_of over no matchers would return true, and every text would match.
  if (m_allMatchers.empty()) return false;
  return std::all_of(m_allMatchers.begin(), m_allMatchers.end(),
                     [&](const QStringMatcher& m) { return hasText(m, text); });
}

bool ZPPhotoSearch::noneWordIn(QStringView text) const {
  if (m_noneMatchers.empty()) return false;
  QString normal;
  if (needsNormalising(text)) {
    normal = ZPFindNormalForm(text.toString());
    text = normal;
  }
  return containsAny(text, m_noneMatchers);
}

// Unlike stringMatches, the all-words may be met by different keywords of one photo. With
// all-words "red" and "car", keyword "red door" sets m_allSeen[0] and "car park" sets
// m_allSeen[1], so the photo matches. A single keyword holding the phrase or an any-word ends the
// search at once.
bool ZPPhotoSearch::keywordsMatch(const std::vector<qint64>& keywordIds) const {
  std::fill(m_allSeen.begin(), m_allSeen.end(), 0);
  bool any = false;
  for (qint64 id : keywordIds) {
    // Ids outside the table built in the constructor are skipped rather than read.
    if (id < 0 || size_t(id) >= m_keywordFacts.size()) continue;
    const KeywordFacts& facts = m_keywordFacts[size_t(id)];
    if (facts.phrase || facts.any) return true;
    for (size_t w = 0; w < facts.all.size(); ++w)
      if (facts.all[w]) m_allSeen[w] = 1;
    any = true;
  }
  // Needs at least one valid keyword id and at least one all-word.
  if (!any || m_allSeen.empty()) return false;
  return std::all_of(m_allSeen.begin(), m_allSeen.end(), [](char seen) { return seen != 0; });
}

bool ZPPhotoSearch::noneWordInKeywords(const std::vector<qint64>& keywordIds) const {
  for (qint64 id : keywordIds)
    if (id >= 0 && size_t(id) < m_keywordFacts.size() && m_keywordFacts[size_t(id)].none) return true;
  return false;
}

// Gathers each distinct file reference under every group, recursing into subfolders. The seen set
// keeps a file shared by several photos from being read twice.
void ZPPhotoSearch::readMissingSizes() {
  // Set first, so sizeOf never starts a second pass even when the pass finds no files.
  m_sizesRead = true;
  std::unordered_set<ZPFileRef*> seen;
  std::vector<ZPFileRef*> refs;
  const std::function<void(const ZPFolderList&)> gather = [&](const ZPFolderList& folders) {
    for (const auto& folder : folders) {
      for (const auto& photo : folder->photos())
        if (ZPFileRef* ref = photo->fileRef().get(); ref && seen.insert(ref).second) refs.push_back(ref);
      gather(folder->folders());
    }
  };
  for (const auto& group : m_library.groups()) gather(group->folders());
  // Header reads are independent per file: workers read them side by side, and each
  // reference keeps the size it learnt for later runs.
  std::vector<QSizeF> sizes(refs.size());
  std::vector<size_t> order(refs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Each worker writes only its own slot of sizes, so no locking is needed. m_sizes is filled
  // afterwards on the calling thread.
  QtConcurrent::blockingMap(order, [&](size_t i) { sizes[i] = refs[i]->photoSize(); });
  for (size_t i = 0; i < refs.size(); ++i) m_sizes.emplace(refs[i], sizes[i]);
}

QSizeF ZPPhotoSearch::sizeOf(ZPFileRef* ref) {
  if (!ref) return {};
  if (!m_sizesRead) readMissingSizes();
  const auto it = m_sizes.find(ref);
  // A reference outside the gathered folders is not in the map and is read directly.
  return it != m_sizes.end() ? it->second : ref->photoSize();
}

// Tests run cheapest-first, in this order: shape and size (file reads only when asked for), marked
// state, none-words in every used source, and then positive words in caption, name and keywords.
bool ZPPhotoSearch::photoMatches(const ZPPhoto& photo) {
  const ZPFindCriteria& c = m_criteria;
  if (c.aspectRatio != ZPFindCriteria::AnyShape || c.sizeOption != ZPFindCriteria::AnySize) {
    const QSizeF size = sizeOf(photo.fileRef().get());
    // A size that can't be read (lost file, unreadable header) is no shape and no size at all:
    // it passes neither an orientation nor a size test.
    if (!(size.width() > 0 && size.height() > 0)) return false;
    // A square photo is not taller than wide: it fails TallerThanWide and passes
    // NotTallerThanWide.
    if (c.aspectRatio == ZPFindCriteria::TallerThanWide && !(size.height() > size.width())) return false;
    if (c.aspectRatio == ZPFindCriteria::NotTallerThanWide && size.height() > size.width()) return false;
    if (c.sizeOption != ZPFindCriteria::AnySize) {
      const double limit = double(c.pixelSize);
      const auto passes = [&](double side) {
        return c.sizeOption == ZPFindCriteria::LargerThan ? side > limit : side < limit;
      };
      bool ok = false;
      switch (c.sizeCompare) {
        case ZPFindCriteria::Height:
          ok = passes(size.height());
          break;
        case ZPFindCriteria::Width:
          ok = passes(size.width());
          break;
        default:
          // Any other compare passes when either side does. With LargerThan and 1000, a 1200x800
          // photo passes here but fails Height.
          ok = passes(size.width()) || passes(size.height());
          break;
      }
      if (!ok) return false;
    }
  }
  if (c.markedOption == ZPFindCriteria::UnmarkedOnly && photo.isMarked()) return false;
  if (c.markedOption == ZPFindCriteria::MarkedOnly && !photo.isMarked()) return false;

  const bool useCaption = c.searchCaptions && !photo.caption().isEmpty();
  QStringView name;
  const bool useName = c.searchFileNames && photo.fileRef();
  if (useName) name = KXString::fileNameMinusExtensionView(photo.fileRef()->path());
  const bool useKeywords = c.searchKeywords && !photo.keywords().empty();
  const bool positive = m_words.hasPositiveWords();

  // With no text source to search and no positive word, the photo passes on the filters above
  // alone.
  if (!useCaption && !useName && !useKeywords && !positive) return true;
  if (!m_noneMatchers.empty()) {
    if (useCaption && noneWordIn(photo.caption())) return false;
    if (useName && noneWordIn(name)) return false;
    if (useKeywords && noneWordInKeywords(photo.keywords())) return false;
  }
  // With no positive word, a photo that got this far matches only when some filter or none-word is
  // active. A search with no words and no filters matches nothing.
  if (!positive)
    return c.sizeOption != ZPFindCriteria::AnySize || !m_noneMatchers.empty() ||
           c.aspectRatio != ZPFindCriteria::AnyShape || c.markedOption != ZPFindCriteria::MarkedOrNot;
  if (useCaption && stringMatches(photo.caption())) return true;
  if (useName && stringMatches(name)) return true;
  return useKeywords && keywordsMatch(photo.keywords());
}

// A null folder gives photoCount 0, so findNext moves on to the next folder at once.
void ZPPhotoSearch::enterFolder(ZPFindCursor& cursor, ZPFolder* folder) const {
  cursor.folder = folder;
  cursor.photos = folder ? &folder->photos() : nullptr;
  cursor.photoIndex = 0;
  cursor.photoCount = folder ? folder->photos().size() : 0;
}

// Advances groupIndex past the current group. It returns only non-empty folder lists, and null
// once the groups run out.
const ZPFolderList* ZPPhotoSearch::locateFolderInNewGroup(ZPFindCursor& cursor) {
  while (cursor.groupIndex + 1 < cursor.groupCount) {
    ++cursor.groupIndex;
    const ZPGroup& group = *(*cursor.groups)[cursor.groupIndex];
    if (group.groupType() == ZPGroup::SearchResults || group.folders().empty()) continue;
    return &group.folders();
  }
  return nullptr;
}

// Pre-order step: go into the first subfolder, or else to the next sibling, climbing out of
// finished parents, or else to the first folder of the next group. The loop repeats only when the
// step lands on the store folder.
bool ZPPhotoSearch::locateNewFolderToSearch(ZPFindCursor& cursor) {
  for (;;) {
    ZPFolder* folder = cursor.folder;
    ZPFolder* next = nullptr;
    if (folder && !folder->folders().empty()) {
      next = folder->folders().front().get();
      cursor.folderIndex = 0;
      cursor.folderCount = folder->folders().size();
    } else {
      // The climb stops at a folder whose container is a group rather than a folder; its siblings
      // are then the group's folders.
      while (folder && cursor.folderIndex + 1 >= cursor.folderCount && folder->parent() &&
             folder->parent()->isFolder()) {
        // The list is done: step up to the parent and go on with its next sibling.
        folder = static_cast<ZPFolder*>(folder->parent());
        const ZPFolderList& list = siblingsOf(folder);
        cursor.folderIndex = indexIn(list, folder);
        cursor.folderCount = list.size();
      }
      if (folder && cursor.folderIndex + 1 < cursor.folderCount) {
        ++cursor.folderIndex;
        next = siblingsOf(folder)[cursor.folderIndex].get();
      } else {
        const ZPFolderList* list = locateFolderInNewGroup(cursor);
        if (!list) return false;
        // locateFolderInNewGroup skips empty groups, so front() is always valid here.
        next = list->front().get();
        cursor.folderIndex = 0;
        cursor.folderCount = list->size();
      }
    }
    enterFolder(cursor, next);
    // A collect run never searches the folder its copies go into.
    if (next != m_storeFolder) return true;
  }
}

bool ZPPhotoSearch::findNext(ZPFindCursor& cursor) {
  // Rebinds the photo list to the current folder's list before scanning resumes.
  if (cursor.folder) cursor.photos = &cursor.folder->photos();
  for (;;) {
    if (cursor.photoIndex >= cursor.photoCount) {
      // Select-all stays within its one folder.
      if (m_criteria.findAction == ZPFindCriteria::SelectAllInFolder) return false;
      if (!locateNewFolderToSearch(cursor)) return false;
      continue;
    }
    // photoCount was fixed when the folder was entered, so the index is also checked against the
    // list's current size.
    if (cursor.photos && cursor.photoIndex < cursor.photos->size() &&
        photoMatches(*(*cursor.photos)[cursor.photoIndex]))
      return true;
    ++cursor.photoIndex;
  }
}

ZPPhotoSearch::Outcome ZPPhotoSearch::run(ZPFolder* shownFolder, qint64 lastSelected, bool startAfterSelection,
                                          ZPFolder* storeFolder) {
  Outcome outcome;
  m_storeFolder = storeFolder;
  ZPFindCursor cursor;
  cursor.groups = &m_library.groups();
  cursor.groupCount = m_library.groups().size();
  if (cursor.groupCount == 0) return outcome;

  qint32 action = m_criteria.findAction;
  // Without a store folder there is nowhere to collect into: show the next match instead.
  if (action == ZPFindCriteria::CollectResults && !storeFolder) action = ZPFindCriteria::FindNext;
  // Written back so findNext sees the action as it was downgraded.
  m_criteria.findAction = action;

  if ((m_criteria.startOption != ZPFindCriteria::LibraryStart || startAfterSelection) && shownFolder &&
      shownFolder->parent()) {
    enterFolder(cursor, shownFolder);
    const ZPFolderList& list = siblingsOf(shownFolder);
    cursor.folderIndex = indexIn(list, shownFolder);
    cursor.folderCount = list.size();
    ZPGroup* top = shownFolder->parent();
    while (top->parentContainer()) top = top->parentContainer();
    // groupIndex becomes the top-level group that contains the shown folder, found by walking up
    // parent containers.
    for (size_t g = 0; g < cursor.groupCount; ++g)
      if (m_library.groups()[g].get() == top) cursor.groupIndex = g;
    // With lastSelected 4, for example, the search begins at photo 5 of the shown folder.
    if (lastSelected >= 0 && (startAfterSelection || m_criteria.startOption == ZPFindCriteria::AfterSelection))
      cursor.photoIndex = quint64(lastSelected) + 1;
  } else {
    // Select-all needs a shown folder to work in, so with none it finds nothing.
    if (action == ZPFindCriteria::SelectAllInFolder) return outcome;
    const ZPGroup& first = *m_library.groups().front();
    enterFolder(cursor, first.folders().empty() ? nullptr : first.folders().front().get());
    cursor.folderIndex = 0;
    cursor.folderCount = first.folders().size();
  }
  // Emptying the cursor when it starts in the store folder makes the first findNext move on to the
  // next folder.
  if (cursor.folder == storeFolder && storeFolder) enterFolder(cursor, nullptr);

  switch (action) {
    case ZPFindCriteria::CollectResults:
      while (findNext(cursor)) {
        // The copy goes into the store folder, which is never searched, so it cannot be found
        // again in the same run.
        storeFolder->photos().push_back((*cursor.photos)[cursor.photoIndex]->copyWithNewGuid());
        ++outcome.collectedCount;
        ++cursor.photoIndex;
      }
      outcome.kind = Outcome::Collected;
      outcome.folder = storeFolder;
      break;
    case ZPFindCriteria::SelectAllInFolder:
      // Select-all scans the whole folder from its first photo, whatever start position was set
      // above.
      cursor.photoIndex = 0;
      while (findNext(cursor)) {
        outcome.selection.addIndex(cursor.photoIndex);
        ++cursor.photoIndex;
      }
      if (outcome.selection.count() > 0) {
        outcome.kind = Outcome::Selected;
        outcome.folder = cursor.folder;
      }
      break;
    default:
      if (findNext(cursor)) {
        outcome.kind = Outcome::Found;
        outcome.folder = cursor.folder;
        outcome.photoIndex = cursor.photoIndex;
      }
      break;
  }
  return outcome;
}

std::shared_ptr<ZPFolder> ZPMakeSpecialGroupFolder(ZPLibrary& library, qint32 type,
                                                   const std::function<bool(int kind, ZPGroup* group)>& registerUndo) {
  // One counter per type, kept for the whole process.
  static int counters[3] = {0, 0, 0};
  if (type != ZPGroup::SearchResults && type != ZPGroup::UndeletedFiles) return nullptr;
  // The number is taken before the group lookup and the undo call, so requests that then fail
  // still use one up.
  const int number = ++counters[type];
  std::shared_ptr<ZPGroup> group;
  for (const auto& candidate : library.groups())
    if (candidate->groupType() == type) {
      group = candidate;
      break;
    }
  if (!group) {
    if (registerUndo && !registerUndo(3, nullptr)) return nullptr;
    group = std::make_shared<ZPGroup>(&library);
    group->setGroupType(type);
    group->setName(type == ZPGroup::SearchResults ? QStringLiteral("Search Results")
                                                  : QStringLiteral("Undeleted Files"));
    library.groups().push_back(group);
  } else if (registerUndo && !registerUndo(2, group.get())) {
    return nullptr;
  }
  const QDate today = QDate::currentDate();
  auto folder = group->makeNewFolder();
  // The name is a four-digit year, two-digit month and two-digit day joined by slashes, then a
  // hyphen and the running number.
  folder->setName(QString::asprintf("%4d/%02d/%02d-%d", today.year(), today.month(), today.day(), number));
  return folder;
}
