/*
 * Tests the static helpers for library packages: spotting a package path by its extension,
 * deriving a cache folder name from a package path, checking that a library folder exists as a
 * folder, vetting cache names read from a catalogue, picking the thumbnail folder, and emptying
 * the builtin library. Each test sets up its files under the home that zvtest::ScopedHome
 * provides, so every path here is built from that home or from a fixed string.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>

#include "KXPaths.h"
#include "TestEnv.h"
#include "ZPLibraryPackage.h"

TEST(ZPLibraryPackage, PackagesAndTheBuiltinFolder) {
  // The extension matches in any letter case, and a trailing slash is allowed; it must end the
  // path, so the ".bak" case fails.
  EXPECT_TRUE(ZPLibraryPackage::isPackagePath("/a/Family.ZVphoto"));
  EXPECT_TRUE(ZPLibraryPackage::isPackagePath("/a/Family.zvPHOTO/"));
  EXPECT_FALSE(ZPLibraryPackage::isPackagePath("/a/Zarvosoft/Photo"));
  EXPECT_FALSE(ZPLibraryPackage::isPackagePath("/a/Family.ZVphoto.bak"));
  // The name joins the package's parent folder and its base name without the extension using "+":
  // "Pictures" and "Family" give "Pictures+Family".
  EXPECT_EQ(ZPLibraryPackage::defaultCacheFolderName("/home/ann/Pictures/Family.ZVphoto"), "Pictures+Family");

  zvtest::ScopedHome home;
  zvtest::writeFile(home.file("File.ZVphoto"), "not a folder");
  KXError error;
  // A plain file with the package extension is not a library folder, and the reason given is that
  // the file can't be found.
  EXPECT_FALSE(ZPLibraryPackage::checkLibraryFolder(home.file("File.ZVphoto"), &error));
  EXPECT_EQ(error.reasonText(), "The file can't be found");
  EXPECT_FALSE(ZPLibraryPackage::checkLibraryFolder(home.file("Missing.ZVphoto"), &error));
  QDir().mkpath(home.file("Real.ZVphoto"));
  EXPECT_TRUE(ZPLibraryPackage::checkLibraryFolder(home.file("Real.ZVphoto"), &error));
}

TEST(ZPLibraryPackage, CacheNamesFromACatalogueStayInsideTheCacheRoot) {
  zvtest::ScopedHome home;
  const QString root = home.file("Thumbnails");
  QDir().mkpath(root + "/Existing");
  zvtest::writeFile(root + "/AFile", "x");
  // A link to the home folder: it leads to a real folder, yet its name is refused below.
  QFile::link(home.path(), root + "/Link");
  struct Case {
    QString name;
    bool safe;
  } cases[] = {
      {"Pictures+Family", true},
      {"Existing", true},
      {".hidden", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../x", false},
      {"a/b", false},
      {"/etc", false},
      {"Link", false},
      {"AFile", false},
      {QString(300, 'a'), false},
      {QString("a") + QChar(0) + "b", false},
  };
  // The name goes into the failure message, so a failing case can be identified.
  for (const Case& c : cases)
    EXPECT_EQ(ZPLibraryPackage::isSafeCacheFolderName(c.name, root), c.safe) << c.name.toStdString();
}

TEST(ZPLibraryPackage, ThumbnailFolderChoice) {
  zvtest::ScopedHome home;
  const QString root = home.file("Thumbnails");
  QDir().mkpath(root);
  const QString package = home.file("Pictures/Family.ZVphoto");

  // With no stored name, advanced mode off and no names in use, the derived name is used directly
  // under the root, outside the package.
  auto plain = ZPLibraryPackage::chooseThumbnailFolder(package, {}, false, {}, root);
  EXPECT_EQ(plain.cacheFolderName, "Pictures+Family");
  EXPECT_EQ(plain.path, root + "/Pictures+Family");
  EXPECT_FALSE(plain.privateDocument);

  // A name read from a catalogue is kept, unless it would lead outside the cache root.
  EXPECT_EQ(ZPLibraryPackage::chooseThumbnailFolder(package, "Kept", false, {}, root).cacheFolderName, "Kept");
  // Each hostile name falls back to the derived name rather than failing.
  for (const char* hostile : {"..", "../../etc", "/tmp/x", "a/../../b"}) {
    auto chosen = ZPLibraryPackage::chooseThumbnailFolder(package, hostile, false, {}, root);
    EXPECT_EQ(chosen.cacheFolderName, "Pictures+Family") << hostile;
    EXPECT_EQ(chosen.path, root + "/Pictures+Family") << hostile;
  }

  // Another open library already uses the name (in other letter case): a unique variant.
  QDir().mkpath(root + "/Pictures+Family");
  // The in-use names are compared without letter case, so "pictures+family" clashes with
  // "Pictures+Family" and "-1" is appended.
  auto second = ZPLibraryPackage::chooseThumbnailFolder(package, {}, false, {"pictures+family"}, root);
  EXPECT_EQ(second.cacheFolderName, "Pictures+Family-1");
  EXPECT_EQ(second.path, root + "/Pictures+Family-1");

  // Advanced mode: only a package off the boot volume keeps its thumbnails inside.
  EXPECT_FALSE(ZPLibraryPackage::chooseThumbnailFolder(package, "Kept", true, {}, root).privateDocument);
  // A package under /Volumes keeps its thumbnails in a Thumbnails folder inside itself, and the
  // stored name is still kept.
  auto inside = ZPLibraryPackage::chooseThumbnailFolder("/Volumes/OtherDisk/Family.ZVphoto", "Kept", true, {}, root);
  EXPECT_TRUE(inside.privateDocument);
  EXPECT_EQ(inside.cacheFolderName, "Kept");
  EXPECT_EQ(inside.path, "/Volumes/OtherDisk/Family.ZVphoto/Thumbnails");
}

TEST(ZPLibraryPackage, RemovingTheBuiltinLibraryKeepsDotFiles) {
  zvtest::ScopedHome home;
  const QString folder = home.file("Zarvosoft/Photo");
  zvtest::writeFile(folder + "/Photo.xml", "x");
  zvtest::writeFile(folder + "/locators.plist", "x");
  zvtest::writeFile(folder + "/Sub/inner", "x");
  zvtest::writeFile(folder + "/.keep", "x");
  // Every entry whose name does not start with a dot is removed, subfolders included, so only
  // ".keep" is left.
  ZPLibraryPackage::removeBuiltinLibraryContents(folder);
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({".keep"}));
}
