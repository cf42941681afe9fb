/*
 * Tests for the photo search: small in-memory libraries are built from photos whose file
 * references are marked lost, so only the sizes given here are known. They check how criteria text
 * becomes word lists (ZPFindWordArrays) and that the process-wide criteria record keeps a copy. A
 * table then runs each criteria setting through ZPPhotoSearch::photoMatches. Further tests run
 * ZPPhotoSearch::run over a fixed tree of groups and folders to check find-next order, select-all
 * and collecting. Last, ZPMakeSpecialGroupFolder is checked for how it names special folders and
 * files them into groups.
 */
#include <gtest/gtest.h>

#include <QDate>

#include "ZPFileRef.h"
#include "ZPFindCriteria.h"
#include "ZPFolder.h"
#include "ZPLibrary.h"
#include "ZPPhotoSearch.h"

namespace {

// One photo to add. Caption and keywords are UTF-8 byte strings decoded with fromUtf8, so the
// decomposed and composed forms in the table reach the photo exactly as written.
struct PhotoSpec {
  const char* path;
  int width;  // 0: size unknown
  int height;
  const char* caption;
  const char* keywords;
  bool marked;
};

// Makes a photo of the library from the library's file reference for the path, sets its caption,
// keywords and mark, and appends it to the folder. The photo is returned so a test can read its
// GUID or file reference.
std::shared_ptr<ZPPhoto> addPhoto(ZPLibrary& library, ZPFolder& folder, const PhotoSpec& spec) {
  auto photo = std::make_shared<ZPPhoto>(&library);
  auto ref = library.fileRefForPath(QString::fromUtf8(spec.path));
  ref->setFileLost(true);  // no file behind it: only a size given here is known
  if (spec.width > 0) ref->setPhotoSize(QSizeF(spec.width, spec.height));
  photo->setFileRef(ref);
  photo->setCaption(QString::fromUtf8(spec.caption));
  // Only the first byte is tested: an empty keyword string leaves the keyword list as a new photo
  // has it, and setKeywordList is never called with empty text.
  if (*spec.keywords) photo->setKeywordList(QString::fromUtf8(spec.keywords));
  photo->setMarked(spec.marked);
  folder.photos().push_back(photo);
  return photo;
}

// Criteria with no word and no option: each case turns on what it tests.
ZPFindCriteria blankCriteria() {
  // A fresh ZPFindCriteria starts at FolderStart, as the record test below checks. The table and
  // most runs here start from the library instead, unless a case or helper sets another start.
  ZPFindCriteria c;
  c.startOption = ZPFindCriteria::LibraryStart;
  return c;
}

// The word arrays come from the same criteria the search gets, so a case must change its words
// before this call. Only the single-photo test is used here; no folders are walked.
bool matches(ZPLibrary& library, const ZPPhoto& photo, const ZPFindCriteria& c) {
  ZPPhotoSearch search(library, c, ZPFindWordArrays::fromCriteria(c));
  return search.photoMatches(photo);
}

// Tabs and newlines split words as spaces do. Text of spaces only, and null text, both give empty
// lists. hasPositiveWords is true here only because of the two all-words, and default criteria
// have none.
TEST(ZPFindWordArrays, SplitsAtWhiteSpaceAndDropsEmptyWords) {
  ZPFindCriteria c;
  c.allWords = QStringLiteral("  harbour   sunset\t\n");
  c.noneWords = QStringLiteral("   ");
  c.oneWord = QString();
  c.exact = QString();
  const ZPFindWordArrays words = ZPFindWordArrays::fromCriteria(c);
  EXPECT_EQ(words.allWords, QStringList({"harbour", "sunset"}));
  EXPECT_TRUE(words.noneWords.isEmpty());
  EXPECT_TRUE(words.anyWords.isEmpty());
  EXPECT_TRUE(words.phrase.isEmpty());
  EXPECT_TRUE(words.hasPositiveWords());
  EXPECT_FALSE(ZPFindWordArrays::fromCriteria(ZPFindCriteria()).hasPositiveWords());
}

// The record is shared by the whole process, so it is saved first and restored at the end. Only
// EXPECT is used before the restore, so a failure still restores it. Changing `other` to "dog"
// after setCurrent leaves "cat" in the record, which shows the record holds a copy.
TEST(ZPFindCriteria, ProcessRecordStartsWithTheDefaultsAndIsReplacedByACopy) {
  const ZPFindCriteria saved = ZPFindCriteria::current();
  ZPFindCriteria fresh;
  EXPECT_TRUE(fresh.searchCaptions && fresh.searchFileNames && fresh.searchKeywords);
  EXPECT_FALSE(fresh.valid);
  EXPECT_EQ(fresh.startOption, ZPFindCriteria::FolderStart);
  EXPECT_FALSE(fresh.allWords.has_value());
  ZPFindCriteria other;
  other.allWords = QStringLiteral("cat");
  ZPFindCriteria::setCurrent(other);
  other.allWords = QStringLiteral("dog");
  EXPECT_EQ(*ZPFindCriteria::current().allWords, "cat");
  ZPFindCriteria::setCurrent(saved);
}

// `set` changes the blank criteria so that only what the case tests is in force.
struct PhotoCase {
  const char* name;
  PhotoSpec photo;
  std::function<void(ZPFindCriteria&)> set;
  bool expected;
};

TEST(ZPPhotoSearch, PhotoTestTable) {
  // Returns a setter that sets all-words only; the C string pointer is captured by value and
  // points at a literal that outlives the table.
  const auto words = [](const char* all) { return [=](ZPFindCriteria& c) { c.allWords = QString::fromUtf8(all); }; };
  // The expected values pin down the rules. All words must appear within one source: "harbour" in
  // the caption and "sunset" in the keywords fail. Word order matters only for the exact phrase. A
  // word may be part of a longer one, as "HARB" finds harbour.jpg. The escaped cases test that
  // canonically equivalent Unicode forms match each other. Shape: option 1 wants taller than wide
  // and option 2 not taller, so a 900 x 900 photo passes only 2, and an unknown size fails both
  // options.
  const PhotoCase cases[] = {
      {"word in caption, any case", {"/p/a.jpg", 10, 10, "The Catalogue", "", false}, words("cat"), true},
      {"word missing", {"/p/a.jpg", 10, 10, "harbour", "", false}, words("sunset"), false},
      {"all words spread over caption fails",
       {"/p/a.jpg", 10, 10, "harbour", "sunset", false},
       words("harbour sunset"),
       false},
      {"all words across keywords", {"/p/a.jpg", 10, 10, "", "harbour sunset", false}, words("sunset harbour"), true},
      {"word in file name without extension", {"/p/harbour.jpg", 10, 10, "", "", false}, words("harbour"), true},
      {"extension is not searched", {"/p/a.jpeg", 10, 10, "", "", false}, words("jpeg"), false},
      {"names off",
       {"/p/harbour.jpg", 10, 10, "", "", false},
       [](ZPFindCriteria& c) {
         c.allWords = QStringLiteral("harbour");
         c.searchFileNames = false;
       },
       false},
      {"phrase exact",
       {"/p/a.jpg", 10, 10, "red sunset sky", "", false},
       [](ZPFindCriteria& c) { c.exact = QStringLiteral("sunset sky"); },
       true},
      {"phrase not in order",
       {"/p/a.jpg", 10, 10, "sky sunset", "", false},
       [](ZPFindCriteria& c) { c.exact = QStringLiteral("sunset sky"); },
       false},
      {"any word",
       {"/p/a.jpg", 10, 10, "dog", "", false},
       [](ZPFindCriteria& c) { c.oneWord = QStringLiteral("cat dog"); },
       true},
      {"decomposed caption matches composed word",
       {"/p/a.jpg", 10, 10, "Cafe\xCC\x81 noir", "", false},
       words("café"),
       true},
      {"decomposed file name matches composed word",
       {"/p/Cafe\xCC\x81.jpg", 10, 10, "", "", false},
       words("CAFÉ"),
       true},
      {"composed caption matches decomposed word",
       {"/p/a.jpg", 10, 10, "Crème brûlée", "", false},
       words("BRU\xCC\x82"
             "LE\xCC\x81"
             "E"),
       true},
      {"composed caption matches the angstrom sign",
       {"/p/a.jpg", 10, 10, "\xC3\x85ngstr\xC3\xB6m", "", false},
       words("\xE2\x84\xAB"),
       true},
      {"composed keyword matches decomposed word",
       {"/p/a.jpg", 10, 10, "", "Café", false},
       words("cafe\xCC\x81"),
       true},
      {"none-of alone, no text sources",
       {"/p/a.jpg", 10, 10, "", "", false},
       [](ZPFindCriteria& c) {
         c.noneWords = QStringLiteral("cat");
         c.searchFileNames = false;
       },
       true},
      {"none-of in caption",
       {"/p/a.jpg", 10, 10, "a cat", "", false},
       [](ZPFindCriteria& c) { c.noneWords = QStringLiteral("cat"); },
       false},
      {"none-of in keyword",
       {"/p/a.jpg", 10, 10, "", "Cats", false},
       [](ZPFindCriteria& c) { c.noneWords = QStringLiteral("cat"); },
       false},
      {"none-of absent, name searched",
       {"/p/a.jpg", 10, 10, "dog", "", false},
       [](ZPFindCriteria& c) { c.noneWords = QStringLiteral("cat"); },
       true},
      {"none-of with a positive word",
       {"/p/a.jpg", 10, 10, "harbour cat", "", false},
       [](ZPFindCriteria& c) {
         c.allWords = QStringLiteral("harbour");
         c.noneWords = QStringLiteral("cat");
       },
       false},
      {"nothing in force", {"/p/a.jpg", 10, 10, "x", "", false}, [](ZPFindCriteria&) {}, false},
      {"taller", {"/p/a.jpg", 800, 1200, "", "", false}, [](ZPFindCriteria& c) { c.aspectRatio = 1; }, true},
      {"square is not taller",
       {"/p/a.jpg", 900, 900, "", "", false},
       [](ZPFindCriteria& c) { c.aspectRatio = 1; },
       false},
      {"square is not-taller",
       {"/p/a.jpg", 900, 900, "", "", false},
       [](ZPFindCriteria& c) { c.aspectRatio = 2; },
       true},
      {"wide is not-taller",
       {"/p/a.jpg", 1200, 800, "", "", false},
       [](ZPFindCriteria& c) { c.aspectRatio = 2; },
       true},
      {"unknown size is not not-taller",
       {"/p/a.jpg", 0, 0, "", "", false},
       [](ZPFindCriteria& c) { c.aspectRatio = 2; },
       false},
      {"unknown size is not smaller",
       {"/p/a.jpg", 0, 0, "", "", false},
       [](ZPFindCriteria& c) {
         // Size option 2 asks for smaller and option 1 for larger, and the test is strict. With no
         // side given, 1200 x 800 counts as smaller than 1000 because its height, 800, is below
         // 1000. With the width (compare 2) it is not smaller, since 1200 ≥ 1000, and 1000 x 1000
         // is not larger.
         c.sizeOption = 2;
         c.pixelSize = 1000;
       },
       false},
      {"1200x800 smaller than 1000 by either side",
       {"/p/a.jpg", 1200, 800, "", "", false},
       [](ZPFindCriteria& c) {
         c.sizeOption = 2;
         c.pixelSize = 1000;
       },
       true},
      {"1200x800 not smaller by width",
       {"/p/a.jpg", 1200, 800, "", "", false},
       [](ZPFindCriteria& c) {
         c.sizeOption = 2;
         c.sizeCompare = 2;
         c.pixelSize = 1000;
       },
       false},
      {"1200x800 larger by width",
       {"/p/a.jpg", 1200, 800, "", "", false},
       [](ZPFindCriteria& c) {
         c.sizeOption = 1;
         c.sizeCompare = 2;
         c.pixelSize = 1000;
       },
       true},
      {"1200x800 not larger by height",
       {"/p/a.jpg", 1200, 800, "", "", false},
       [](ZPFindCriteria& c) {
         c.sizeOption = 1;
         c.sizeCompare = 1;
         c.pixelSize = 1000;
       },
       false},
      {"equal is not larger",
       {"/p/a.jpg", 1000, 1000, "", "", false},
       [](ZPFindCriteria& c) {
         c.sizeOption = 1;
         c.pixelSize = 1000;
       },
       false},
      {"marked only", {"/p/a.jpg", 10, 10, "", "", true}, [](ZPFindCriteria& c) { c.markedOption = 2; }, true},
      {"unmarked only refuses marked",
       {"/p/a.jpg", 10, 10, "", "", true},
       [](ZPFindCriteria& c) { c.markedOption = 1; },
       false},
      {"combined: word, shape, mark, size",
       {"/p/harbour.jpg", 2000, 1000, "", "", true},
       [](ZPFindCriteria& c) {
         c.allWords = QStringLiteral("HARB");
         c.aspectRatio = 2;
         c.markedOption = 2;
         c.sizeOption = 1;
         c.pixelSize = 1500;
       },
       true},
      {"combined fails on the mark",
       {"/p/harbour.jpg", 2000, 1000, "", "", false},
       [](ZPFindCriteria& c) {
         c.allWords = QStringLiteral("harbour");
         c.aspectRatio = 2;
         c.markedOption = 2;
       },
       false},
      {"control characters and a long word do no harm",
       {"/p/a.jpg", 10, 10, "x", "", false},
       [](ZPFindCriteria& c) { c.allWords = QString(QChar(7)) + QString(5000, 'w') + QChar(0); },
       false},
  };
  // Each case gets a new library, group and folder. The same path /p/a.jpg comes back with other
  // sizes, and each case sets its size on a reference taken from its own library.
  for (const PhotoCase& test : cases) {
    ZPLibrary library;
    auto group = std::make_shared<ZPGroup>(&library);
    library.groups().push_back(group);
    auto folder = group->makeNewFolder();
    auto photo = addPhoto(library, *folder, test.photo);
    ZPFindCriteria c = blankCriteria();
    test.set(c);
    EXPECT_EQ(matches(library, *photo, c), test.expected) << test.name;
  }
}

// Group A: f1 (f1a (f1a1), f1b), f2; group R (search results): r1; group B (empty); group C: c1.
struct WalkLibrary {
  ZPLibrary library;
  std::shared_ptr<ZPGroup> a, r, b, c;
  std::shared_ptr<ZPFolder> f1, f1a, f1a1, f1b, f2, r1, c1;
  // The groups are assigned in the order a, r, b, c, which is the order a search walks them. Each
  // folder gets one photo named after it with "harbour" in the file name, so a "harbour" search
  // finds exactly one photo per folder and the walk yields one name per folder.
  WalkLibrary() {
    a = std::make_shared<ZPGroup>(&library);
    r = std::make_shared<ZPGroup>(&library);
    r->setGroupType(ZPGroup::SearchResults);
    b = std::make_shared<ZPGroup>(&library);
    c = std::make_shared<ZPGroup>(&library);
    library.groups() = {a, r, b, c};
    f1 = named(a->makeNewFolder(), "f1");
    f1a = named(f1->makeNewFolder(), "f1a");
    f1a1 = named(f1a->makeNewFolder(), "f1a1");
    f1b = named(f1->makeNewFolder(), "f1b");
    f2 = named(a->makeNewFolder(), "f2");
    r1 = named(r->makeNewFolder(), "r1");
    c1 = named(c->makeNewFolder(), "c1");
    for (auto* folder : {f1.get(), f1a.get(), f1a1.get(), f1b.get(), f2.get(), r1.get(), c1.get()}) {
      const QByteArray path = ("/p/" + folder->name() + "-harbour.jpg").toUtf8();
      addPhoto(library, *folder, {path.constData(), 10, 10, "", "", false});
    }
  }
  // Returns the same pointer it was given, so each folder is made and named in one expression.
  static std::shared_ptr<ZPFolder> named(std::shared_ptr<ZPFolder> folder, const char* name) {
    folder->setName(QString::fromLatin1(name));
    return folder;
  }
};

// Runs a new search for every step: the first run starts at the shown folder with index -1 and not
// after a selection. Each later run starts after the photo just found, in that photo's folder. The
// walk stops at the first outcome that is not Found, and the guard ends the loop after 20 finds at
// most.
QStringList walkFrom(WalkLibrary& w, ZPFolder* shown, qint32 startOption) {
  ZPFindCriteria c = blankCriteria();
  c.allWords = QStringLiteral("harbour");
  c.startOption = startOption;
  QStringList visited;
  qint64 last = -1;
  ZPFolder* folder = shown;
  for (int guard = 0; guard < 20; ++guard) {
    ZPPhotoSearch search(w.library, c, ZPFindWordArrays::fromCriteria(c));
    const auto outcome = search.run(folder, last, /*startAfterSelection=*/visited.size() > 0, nullptr);
    if (outcome.kind != ZPPhotoSearch::Outcome::Found) break;
    visited << outcome.folder->name();
    folder = outcome.folder;
    last = qint64(outcome.photoIndex);
  }
  return visited;
}

// From f1 with LibraryStart the order is depth-first: f1, then its children f1a, f1a1 and f1b,
// then f2. Group r is skipped, b is empty, and c gives c1, after which nothing is found.
TEST(ZPPhotoSearch, FindNextWalksDepthFirstAndSkipsSearchResultsGroups) {
  WalkLibrary w;
  EXPECT_EQ(walkFrom(w, w.f1.get(), ZPFindCriteria::LibraryStart),
            QStringList({"f1", "f1a", "f1a1", "f1b", "f2", "c1"}));
  // From a folder: no wrap back to the library's start.
  EXPECT_EQ(walkFrom(w, w.f1b.get(), ZPFindCriteria::FolderStart), QStringList({"f1b", "f2", "c1"}));
  // Started inside search results, the search goes on from there but enters no other such group.
  EXPECT_EQ(walkFrom(w, w.r1.get(), ZPFindCriteria::FolderStart), QStringList({"r1", "c1"}));
}

// An empty library with no folder gives Nothing. Select-all with no shown folder also gives
// Nothing, although every folder of the tree holds a match.
TEST(ZPPhotoSearch, NoGroupsOrNoShownFolderForSelectAllFindNothing) {
  ZPLibrary empty;
  ZPFindCriteria c = blankCriteria();
  c.allWords = QStringLiteral("x");
  EXPECT_EQ(ZPPhotoSearch(empty, c, ZPFindWordArrays::fromCriteria(c)).run(nullptr, -1, false, nullptr).kind,
            ZPPhotoSearch::Outcome::Nothing);
  WalkLibrary w;
  c.findAction = ZPFindCriteria::SelectAllInFolder;
  EXPECT_EQ(ZPPhotoSearch(w.library, c, ZPFindWordArrays::fromCriteria(c)).run(nullptr, -1, false, nullptr).kind,
            ZPPhotoSearch::Outcome::Nothing);
}

// f1 now holds f1-harbour.jpg at index 0, other.jpg at 1 and harbour2.jpg at 2. With
// AfterSelection and last index 1, select-all still marks 0 and 2, so the whole shown folder is
// searched whatever the start.
TEST(ZPPhotoSearch, SelectAllStaysInTheShownFolder) {
  WalkLibrary w;
  addPhoto(w.library, *w.f1, {"/p/other.jpg", 10, 10, "", "", false});
  addPhoto(w.library, *w.f1, {"/p/harbour2.jpg", 10, 10, "", "", false});
  ZPFindCriteria c = blankCriteria();
  c.allWords = QStringLiteral("harbour");
  c.findAction = ZPFindCriteria::SelectAllInFolder;
  c.startOption = ZPFindCriteria::AfterSelection;
  const auto outcome =
      ZPPhotoSearch(w.library, c, ZPFindWordArrays::fromCriteria(c)).run(w.f1.get(), 1, false, nullptr);
  ASSERT_EQ(outcome.kind, ZPPhotoSearch::Outcome::Selected);
  EXPECT_EQ(outcome.folder, w.f1.get());
  EXPECT_EQ(outcome.selection.count(), 2u);
  EXPECT_TRUE(outcome.selection.contains(0));
  EXPECT_TRUE(outcome.selection.contains(2));
}

// The store is made as a new folder of r, after r1. The search starts at r1 with FolderStart, so
// it goes on from there without wrapping back to group a. It reaches the store but must not search
// it, or it would find its own copies.
TEST(ZPPhotoSearch, CollectCopiesMatchesWithNewGuidsAndNeverSearchesItsStoreFolder) {
  WalkLibrary w;
  // Started from inside the search results group, the new folder comes after the start.
  auto store = ZPMakeSpecialGroupFolder(w.library, ZPGroup::SearchResults);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->parent(), w.r.get());
  ZPFindCriteria c = blankCriteria();
  c.allWords = QStringLiteral("harbour");
  c.findAction = ZPFindCriteria::CollectResults;
  c.startOption = ZPFindCriteria::FolderStart;
  const auto outcome =
      ZPPhotoSearch(w.library, c, ZPFindWordArrays::fromCriteria(c)).run(w.r1.get(), -1, false, store.get());
  EXPECT_EQ(outcome.kind, ZPPhotoSearch::Outcome::Collected);
  // The copies share the originals' file references but get new GUIDs.
  ASSERT_EQ(store->photos().size(), 2u);  // r1 and c1, not its own copies
  EXPECT_EQ(store->photos()[0]->fileRef(), w.r1->photos()[0]->fileRef());
  EXPECT_NE(store->photos()[0]->guid(), w.r1->photos()[0]->guid());
  EXPECT_EQ(store->photos()[1]->fileRef(), w.c1->photos()[0]->fileRef());
}

// With a photo to start after (f1, index 0), a collect action gives Found at the next match, in
// f1a, instead of collecting.
TEST(ZPPhotoSearch, FindNextAfterACollectSearchShowsTheNextMatch) {
  WalkLibrary w;
  ZPFindCriteria c = blankCriteria();
  c.allWords = QStringLiteral("harbour");
  c.findAction = ZPFindCriteria::CollectResults;
  const auto outcome = ZPPhotoSearch(w.library, c, ZPFindWordArrays::fromCriteria(c)).run(w.f1.get(), 0, true, nullptr);
  ASSERT_EQ(outcome.kind, ZPPhotoSearch::Outcome::Found);
  EXPECT_EQ(outcome.folder, w.f1a.get());
}

// Both search-result folders land in one "Search Results" group. Each folder name is the current
// date as yyyy/MM/dd, a hyphen and a number, and the second number is one more than the first.
// Type 0 gives no folder.
TEST(ZPPhotoSearch, SpecialFoldersAreDatedAndNumberedPerType) {
  ZPLibrary library;
  auto first = ZPMakeSpecialGroupFolder(library, ZPGroup::SearchResults);
  auto second = ZPMakeSpecialGroupFolder(library, ZPGroup::SearchResults);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(library.groups().size(), 1u);
  EXPECT_EQ(library.groups()[0]->name(), "Search Results");
  EXPECT_EQ(library.groups()[0]->folders().size(), 2u);
  const QString day = QDate::currentDate().toString("yyyy/MM/dd");
  EXPECT_TRUE(first->name().startsWith(day + "-")) << first->name().toStdString();
  EXPECT_EQ(second->name().section('-', -1).toInt(), first->name().section('-', -1).toInt() + 1);
  EXPECT_EQ(ZPMakeSpecialGroupFolder(library, 0), nullptr);
  // A refused undo record gives no folder, and the count still moves on.
  EXPECT_EQ(ZPMakeSpecialGroupFolder(library, ZPGroup::UndeletedFiles, [](int, ZPGroup*) { return false; }), nullptr);
  // The new type gets its own group, "Undeleted Files", appended after the search results group.
  auto undeleted = ZPMakeSpecialGroupFolder(library, ZPGroup::UndeletedFiles);
  ASSERT_TRUE(undeleted);
  EXPECT_EQ(library.groups().back()->name(), "Undeleted Files");
  EXPECT_EQ(library.groups().back()->groupType(), ZPGroup::UndeletedFiles);
}

}  // namespace
