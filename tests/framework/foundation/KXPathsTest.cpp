/*
 * Checks the KXPaths helpers, each disk-touching test inside a temporary home from
 * zvtest::ScopedHome. The areas covered are unique file names with their numbered and GUID
 * fallbacks, readable file sizes, mapping mount points onto /Volumes, the text form of index sets,
 * and user folders, recursive removal and creation dates. Every file an expectation depends on is
 * written by the test itself first, so results do not depend on what else is on disk.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QUrl>

#include "KXPaths.h"
#include "TestEnv.h"

TEST(KXPaths, UniqueNames) {
  zvtest::ScopedHome home;
  // The folder ends in a slash, so each expected path is plain concatenation, for example folder +
  // "a.jpg".
  const QString folder = home.file("pics/");
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_EQ(UniqueFileName(folder, "a", "jpg"), folder + "a.jpg");
  ASSERT_TRUE(zvtest::writeFile(folder + "a.jpg", "x"));
  // Once a.jpg exists, the first free numbered variant is offered as a-1.jpg. The name is only
  // checked, never created.
  EXPECT_EQ(UniqueFileName(folder, "a", "jpg"), folder + "a-1.jpg");
  // Dots, slashes and colons are dropped from the base rather than replaced: "my.photo" gives
  // "myphoto" and "x/y:z" gives "xyz". A null extension adds no dot.
  EXPECT_EQ(UniqueFileName(folder, "my.photo", "jpg"), folder + "myphoto.jpg");
  EXPECT_EQ(UniqueFileName(folder, "x/y:z", QString()), folder + "xyz");
  // A base that is empty, or that is empty once its dots are dropped, falls back to "untitled".
  EXPECT_EQ(UniqueFileName(folder, "", "jpg"), folder + "untitled.jpg");
  EXPECT_EQ(UniqueFileName(folder, "...", "jpg"), folder + "untitled.jpg");
  EXPECT_EQ(UniqueFileName(folder, QString(), QString()), folder + "untitled");
  // Expected here: "Report.tar" keeps its dot and gains ".zip".
  EXPECT_EQ(UniqueFileName(folder, "Report.tar", "zip"), folder + "Report.tar.zip");

  // The context holds the folder and an empty path. UniqueName returns only the file name and
  // writes the full chosen path back into context.path. a.jpg still exists, so the -1 variant is
  // chosen again.
  KXUniqueNameContext context{folder, QString()};
  EXPECT_EQ(UniqueName("a", "jpg", context), "a-1.jpg");
  EXPECT_EQ(context.path, folder + "a-1.jpg");

  // A folder of the same name takes the name as well.
  ASSERT_TRUE(QDir().mkpath(folder + "b"));
  EXPECT_EQ(UniqueFileName(folder, "b", QString()), folder + "b-1");
}

TEST(KXPaths, AllNinetyNineNumberedNamesTakenGivesAGuid) {
  zvtest::ScopedHome home;
  const QString folder = home.file("full");
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(zvtest::writeFile(folder + "/a.jpg", ""));
  // With a.jpg and a-1 to a-98 present, a-99 is the one numbered candidate left.
  for (int n = 1; n <= 98; ++n) ASSERT_TRUE(zvtest::writeFile(folder + QString("/a-%1.jpg").arg(n), ""));
  EXPECT_EQ(UniqueFileName(folder, "a", "jpg"), folder + "/a-99.jpg");
  ASSERT_TRUE(zvtest::writeFile(folder + "/a-99.jpg", ""));
  // Once a-99 is taken as well, numbering stops and a GUID-based name is returned instead.
  const QString path = UniqueFileName(folder, "a", "jpg");
  const QString name = path.mid(folder.size() + 1);
  EXPECT_TRUE(path.startsWith(folder + "/"));
  // 36 is the length guidString yields in KXStringOpsTest, and 4 is ".jpg".
  EXPECT_EQ(name.size(), 36 + 4) << name.toStdString();
  EXPECT_TRUE(name.endsWith(".jpg"));
  // The GUID name is only proposed; nothing is written at that path.
  EXPECT_FALSE(QFile::exists(path));
}

TEST(KXPaths, FileSizeStrings) {
  // Units step by 1000, and two decimals are cut, not rounded: 999 gives "0.99 KB" and 1536500000
  // gives "1.53 GB". Whole values drop the decimals ("1 KB", "2 GB"), 0 shows as "0 KB", and TB is
  // the top unit, grouped with commas.
  const struct {
    std::uint64_t n;
    const char* text;
  } cases[] = {{0, "0 KB"},
               {512, "0.51 KB"},
               {999, "0.99 KB"},
               {1000, "1 KB"},
               {1500000, "1.50 MB"},
               {2000000000, "2 GB"},
               {2300000, "2.30 MB"},
               {999999, "999.99 KB"},
               {1536500000, "1.53 GB"},
               {3000000000000ull, "3 TB"},
               {1234567000000000ull, "1,234.56 TB"}};
  // Streaming c.n names the size that failed.
  for (const auto& c : cases) EXPECT_EQ(FileSizeString(c.n), c.text) << c.n;
}

TEST(KXPaths, CanonicalPathsAndBootVolume) {
  // RootPath is the boot volume's place under /Volumes. Paths outside any mount point get it as a
  // prefix and lose a trailing slash, so "/home/ann/" becomes root + "/home/ann".
  const QString root = RootPath();
  EXPECT_EQ(root, "/Volumes/" + BootVolumeName());
  EXPECT_EQ(CanonicalPath(QString("/home/ann/")), root + "/home/ann");
  EXPECT_EQ(CanonicalPath(QString("/Volumes/Photos/")), "/Volumes/Photos");
  // Mount roots under /media, /run/media/<user> and /mnt all map to /Volumes/<name>, and spaces in
  // the volume name are kept.
  EXPECT_EQ(CanonicalPath(QString("/media/Camera/DCIM")), "/Volumes/Camera/DCIM");
  EXPECT_EQ(CanonicalPath(QString("/run/media/ann/USB STICK/a")), "/Volumes/USB STICK/a");
  EXPECT_EQ(CanonicalPath(QString("/mnt/backup/lib.ZVphoto")), "/Volumes/backup/lib.ZVphoto");
  // "/" maps to the root itself, with no trailing slash.
  EXPECT_EQ(CanonicalPath(QString("/")), root);
  // A non-file URL keeps only its path, and its trailing slash stays.
  EXPECT_EQ(CanonicalPath(QUrl("https://example.invalid/a/b/")), "/a/b/");
  // Equality compares canonical forms, so a trailing slash makes no difference; two empty URLs
  // count as equal.
  EXPECT_TRUE(IsCanonicallyEqual(QUrl::fromLocalFile("/home/ann/x"), QUrl::fromLocalFile("/home/ann/x/")));
  EXPECT_FALSE(IsCanonicallyEqual(QUrl::fromLocalFile("/home/ann/x"), QUrl::fromLocalFile("/home/ann/y")));
  EXPECT_TRUE(IsCanonicallyEqual(QUrl(), QUrl()));

  zvtest::ScopedHome home;
  // The home folder's last component is taken as the user name. A /media/<user>/ segment is then
  // skipped just like /run/media/<user>/.
  const QString user = QDir(home.path()).dirName();
  EXPECT_EQ(CanonicalPath("/media/" + user + "/Card/DCIM"), "/Volumes/Card/DCIM");
}

TEST(KXPaths, IndexSetText) {
  // Runs of consecutive numbers are written "first-last" and lone numbers stand alone, space
  // separated: {0,5,6,7,9} gives "0 5-7 9".
  const std::set<std::int64_t> s = {0, 5, 6, 7, 9};
  EXPECT_EQ(ArchiveIndexSet(s), "0 5-7 9");
  EXPECT_EQ(IndexSetFromArchive("0 5-7 9"), s);
  EXPECT_EQ(ArchiveIndexSet({1, 2, 3, 7}), "1-3 7");
  // A trailing space is accepted when reading.
  EXPECT_EQ(IndexSetFromArchive("1-3 7 "), (std::set<std::int64_t>{1, 2, 3, 7}));
  EXPECT_TRUE(IndexSetFromArchive("").empty());
  EXPECT_EQ(ArchiveIndexSet({}), "");
  // A hostile range does not allocate billions of entries.
  EXPECT_EQ(IndexSetFromArchive("0-99999999999 4").size(), 1u);
}

TEST(KXPaths, FoldersRemovalAndAttributes) {
  zvtest::ScopedHome home;
  // The application support folder must exist after the call and lie inside the scoped home.
  const QString support = PathForUserFolder(kKXFolderApplicationSupport);
  EXPECT_FALSE(support.isEmpty());
  EXPECT_TRUE(QDir(support).exists());
  EXPECT_TRUE(support.startsWith(home.path()));
  // An unknown folder id gives an empty path, and ShowInFinder on an empty path reports failure.
  EXPECT_TRUE(PathForUserFolder(9999).isEmpty());
  EXPECT_FALSE(ShowInFinder(QString()));

  ASSERT_TRUE(zvtest::writeFile(home.file("tree/a/b.txt"), "x"));
  // Removal is recursive: the tree holding a/b.txt goes in one call. A second call on the now
  // missing path returns false.
  EXPECT_TRUE(RemoveItemAtPath(home.file("tree")));
  EXPECT_FALSE(QFile::exists(home.file("tree")));
  EXPECT_FALSE(RemoveItemAtPath(home.file("tree")));

  ASSERT_TRUE(zvtest::writeFile(home.file("img.jpg"), "x"));
  // UTC keeps the comparison with toSecsSinceEpoch independent of the local time zone.
  const QDateTime when(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
  EXPECT_TRUE(SetFileCreationDate(home.file("img.jpg"), when));
  KXFinderAttributes attrs;
  GetFinderAttributes(home.file("img.jpg"), &attrs);
  EXPECT_EQ(attrs.valid, 1);
  // creationTime is seconds since the epoch, held as a double.
  EXPECT_DOUBLE_EQ(attrs.creationTime, double(when.toSecsSinceEpoch()));
  EXPECT_EQ(attrs.labelNumber, 0);
  EXPECT_EQ(attrs.extensionHidden, 0);
  // Reading a missing file resets the struct: valid and creationTime go back to 0 even though the
  // previous call filled them.
  GetFinderAttributes(home.file("missing.jpg"), &attrs);
  EXPECT_EQ(attrs.valid, 0);
  EXPECT_EQ(attrs.creationTime, 0);
  EXPECT_FALSE(SetFileCreationDate(home.file("missing.jpg"), when));
}
