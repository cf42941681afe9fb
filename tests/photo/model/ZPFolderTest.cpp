/*
 * Unit tests for folders and groups in the photo library model. They check how a closed folder
 * counts the photos beneath it, how making a nested folder visible opens the containers above it,
 * and how lost photos are relinked from an old path prefix to a new one. They also cover how
 * copying shares children and how photos are removed by file reference. Each test builds a fresh
 * library with a group at the top and folders made through makeNewFolder. The relink tests write
 * real files under a scoped home so the existence checks find them.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "TestEnv.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPLibrary.h"

namespace {

// Creates a photo tied to the library, points it at the library's file reference for the path, and
// appends it to the folder's list. It returns the photo so tests can inspect it or mark it lost.
// Asking twice for the same path yields the same reference, as the removal test checks.
std::shared_ptr<ZPPhoto> folderTestPhoto(ZPLibrary& library, ZPFolder& folder, const QString& path) {
  auto photo = std::make_shared<ZPPhoto>(&library);
  photo->setFileRef(library.fileRefForPath(path));
  folder.photos().push_back(photo);
  return photo;
}

TEST(ZPFolder, CollapsedFolderCountsEverythingBeneathIt) {
  ZPLibrary library;
  auto group = std::make_shared<ZPGroup>(&library);
  auto folder = group->makeNewFolder();
  EXPECT_EQ(folder->name(), "New Folder");
  EXPECT_EQ(folder->parent(), group.get());
  folderTestPhoto(library, *folder, "/p/0.jpg");
  // One photo in the folder itself plus two subfolders of three photos each gives 1 + 2×3 = 7 when
  // everything beneath is counted.
  for (int s = 0; s < 2; ++s) {
    auto sub = folder->makeNewFolder();
    for (int i = 0; i < 3; ++i) folderTestPhoto(library, *sub, QString("/p/%1-%2.jpg").arg(s).arg(i));
  }
  // While closed, the folder counts its subfolders even when passed false. Once open, false counts
  // only its own single photo and true recurses.
  folder->setClosed(true);
  EXPECT_EQ(folder->photoCount(false), 7u);
  folder->setClosed(false);
  EXPECT_EQ(folder->photoCount(false), 1u);
  EXPECT_EQ(folder->photoCount(true), 7u);
}

TEST(ZPFolder, EnforceVisibilityOpensEveryContainerAbove) {
  ZPLibrary library;
  auto group = std::make_shared<ZPGroup>(&library);
  auto a = group->makeNewFolder();
  auto b = a->makeNewFolder();
  group->setClosed(true);
  a->setClosed(true);
  b->setClosed(true);
  // Making the innermost folder visible must also open a and the group, and the group's last
  // folder then reports a.
  b->enforceVisibility();
  EXPECT_FALSE(group->isClosed());
  EXPECT_FALSE(a->isClosed());
  EXPECT_FALSE(b->isClosed());
  EXPECT_EQ(group->lastFolder(), a);
}

TEST(ZPFolder, RelinksLostPhotosUnderAPrefixOnlyWhereTheFileExists) {
  zvtest::ScopedHome home;
  const QString oldRoot = home.path() + "/Old/Pictures";
  const QString newRoot = home.path() + "/New/Pictures";
  // Only a.jpg exists at the new root, while b.jpg exists at neither place, so the photo called
  // missing stays lost.
  ASSERT_TRUE(zvtest::writeFile(newRoot + "/2019/a.jpg", "x"));
  ASSERT_TRUE(zvtest::writeFile(newRoot + "/2019/found.jpg", "x"));
  ASSERT_TRUE(zvtest::writeFile(oldRoot + "/2019/found.jpg", "x"));  // found where it was

  ZPLibrary library;
  auto group = std::make_shared<ZPGroup>(&library);
  auto folder = group->makeNewFolder();
  auto sub = folder->makeNewFolder();
  auto lost = folderTestPhoto(library, *sub, oldRoot + "/2019/a.jpg");
  auto missing = folderTestPhoto(library, *folder, oldRoot + "/2019/b.jpg");
  auto notLost = folderTestPhoto(library, *folder, oldRoot + "/2019/found.jpg");
  lost->fileRef()->setFileLost(true);
  missing->fileRef()->setFileLost(true);
  // A photo without a file reference (a damaged catalogue) is lost with no path: skipped.
  auto noReference = std::make_shared<ZPPhoto>(&library);
  folder->photos().push_back(noReference);

  // Photos move only if they are marked lost, their path lies under oldRoot, and the rewritten
  // path exists. The library's path lookup follows the move, so the old path no longer resolves.
  group->updateLostPhotosFrom(oldRoot, newRoot);
  EXPECT_EQ(noReference->fileRef(), nullptr);
  EXPECT_EQ(lost->fileRef()->path(), newRoot + "/2019/a.jpg");
  EXPECT_FALSE(lost->isFileLost());
  EXPECT_EQ(library.fileRefForPathIfExists(newRoot + "/2019/a.jpg"), lost->fileRef());
  EXPECT_EQ(library.fileRefForPathIfExists(oldRoot + "/2019/a.jpg"), nullptr);
  EXPECT_EQ(missing->fileRef()->path(), oldRoot + "/2019/b.jpg");  // no file at the new place
  EXPECT_TRUE(missing->isFileLost());
  EXPECT_EQ(notLost->fileRef()->path(), oldRoot + "/2019/found.jpg");  // not lost: left alone
}

// The old prefix names a folder: a sibling folder whose name merely starts the same is not in it.
TEST(ZPFolder, LostPhotosRelinkOnlyAtAFolderBoundary) {
  zvtest::ScopedHome home;
  const QString oldA = home.path() + "/media/u/A";
  const QString newA = home.path() + "/media/v/A";
  ASSERT_TRUE(zvtest::writeFile(newA + "/x.jpg", "x"));
  // Plain text replacement would turn oldA + "B/y.jpg" into newA + "B/y.jpg", which exists, so
  // only the folder-boundary check keeps the sibling unmoved.
  ASSERT_TRUE(zvtest::writeFile(newA + "B/y.jpg", "x"));  // would be the target of a plain prefix swap
  ZPLibrary library;
  auto group = std::make_shared<ZPGroup>(&library);
  auto folder = group->makeNewFolder();
  auto inside = folderTestPhoto(library, *folder, oldA + "/x.jpg");
  auto sibling = folderTestPhoto(library, *folder, oldA + "B/y.jpg");
  inside->fileRef()->setFileLost(true);
  sibling->fileRef()->setFileLost(true);
  group->updateLostPhotosFrom(oldA, newA);
  EXPECT_EQ(inside->fileRef()->path(), newA + "/x.jpg");
  EXPECT_EQ(sibling->fileRef()->path(), oldA + "B/y.jpg");
  EXPECT_TRUE(sibling->isFileLost());
  // A prefix given with its slash works the same.
  group->updateLostPhotosFrom(oldA + "B/", newA + "B/");
  EXPECT_EQ(sibling->fileRef()->path(), newA + "B/y.jpg");
}

TEST(ZPFolder, CopySharesChildrenAndKeepsSelection) {
  ZPLibrary library;
  auto group = std::make_shared<ZPGroup>(&library);
  group->setName("Trips");
  group->setGroupType(ZPGroup::SearchResults);
  auto folder = group->makeNewFolder();
  auto photo = folderTestPhoto(library, *folder, "/p/a.jpg");
  ZPIndexSet sel;
  sel.addIndex(0);
  folder->setSelection(sel);

  // The group copy keeps the guid and group type and holds the very same folder pointer rather
  // than a cloned folder.
  auto groupCopy = group->copy();
  EXPECT_FALSE(groupCopy->isFolder());
  EXPECT_EQ(groupCopy->guid(), group->guid());
  EXPECT_EQ(groupCopy->groupType(), ZPGroup::SearchResults);
  ASSERT_EQ(groupCopy->folders().size(), 1u);
  EXPECT_EQ(groupCopy->folders()[0], folder);

  auto folderCopy = std::static_pointer_cast<ZPFolder>(folder->copy());
  EXPECT_TRUE(folderCopy->isFolder());
  EXPECT_EQ(folderCopy->parent(), group.get());
  EXPECT_EQ(folderCopy->photos()[0], photo);
  EXPECT_EQ(folderCopy->selection(), sel);
  // The folder copy owns a separate photo list, so clearing it leaves the original folder's one
  // photo in place.
  folderCopy->photos().clear();
  EXPECT_EQ(folder->photos().size(), 1u);
}

TEST(ZPFolder, RemovesPhotosOfGivenReferencesEverywhereBelow) {
  ZPLibrary library;
  auto group = std::make_shared<ZPGroup>(&library);
  auto folder = group->makeNewFolder();
  auto sub = folder->makeNewFolder();
  auto a = folderTestPhoto(library, *folder, "/p/a.jpg");
  auto b = folderTestPhoto(library, *folder, "/p/b.jpg");
  auto a2 = folderTestPhoto(library, *sub, "/p/a.jpg");
  auto c = folderTestPhoto(library, *sub, "/p/c.jpg");
  EXPECT_EQ(a->fileRef(), a2->fileRef());
  // a and a2 share one reference, so removing it clears them from both folder and sub.
  // findPhotoByGuid then searches only the folder's own list.
  folder->removePhotosForFileRefs({a->fileRef().get()});
  EXPECT_EQ(folder->photos(), (ZPPhotoList{b}));
  EXPECT_EQ(sub->photos(), (ZPPhotoList{c}));
  EXPECT_EQ(folder->findPhotoByGuid(b->guid()), b);
  EXPECT_EQ(folder->findPhotoByGuid(c->guid()), nullptr);  // not in subfolders
}

}  // namespace
