#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <cerrno>
#include <memory>

#include "Defaults.h"
#include "KXAlertHook.h"
#include "KXFileOps.h"
#include "KXRecentDocuments.h"
#include "TestEnv.h"
#include "ZPAlertText.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPLibraryPackage.h"
#include "ZPPhoto.h"

namespace {

struct LibraryDocumentFixture : ::testing::Test {
  zvtest::ScopedHome home;
  QStringList alerts;
  QList<int> answers;  // answers for the coming alerts, then 0
  QString root;

  void SetUp() override {
    Defaults::resetForTesting();
    root = home.file("cache/Thumbnails");
    ZPLibraryPackage::setThumbnailCacheFolder(root);
    KXAlertHook::setHandler([this](const QString& m, const QString& info, const QStringList&) {
      alerts << m + " | " + info;
      return answers.isEmpty() ? 0 : answers.takeFirst();
    });
  }
  void TearDown() override {
    KXAlertHook::setHandler({});
    KXFileOps::setFaultInjectorForTesting({});
    ZPLibraryPackage::setThumbnailCacheFolder({});
    Defaults::resetForTesting();
  }
  QString package(const QString& name) const { return home.file("Pictures/" + name); }

  // A saved library with one group named `groupName` holding one folder with `photos` photos.
  void makeLibrary(const QString& path, const QString& groupName, int photos) {
    QDir().mkpath(path);
    ZPLibrary library;
    ASSERT_TRUE(library.loadNativeFile(path));
    library.groups().front()->setName(groupName);
    auto folder = library.groups().front()->folders().front();
    for (int i = 0; i < photos; ++i) {
      auto photo = std::make_shared<ZPPhoto>(&library);
      photo->setFileRef(library.fileRefForPath(QString("/nowhere/img%1.jpg").arg(i)));
      folder->photos().push_back(photo);
    }
    ASSERT_TRUE(library.save());
    library.prepareToClose();
  }
  static int photoCount(const ZPLibrary& library) {
    int n = 0;
    for (const auto& g : library.groups())
      for (const auto& f : g->folders()) n += int(f->photos().size());
    return n;
  }
};

}  // namespace

TEST_F(LibraryDocumentFixture, NewPackageGetsADefaultGroupAndSavesInPlace) {
  const QString path = package("Family.zvPhoto");  // the extension in any letter case
  QDir().mkpath(path);
  ZPLibrary library;
  ASSERT_TRUE(library.loadNativeFile(path));
  EXPECT_FALSE(library.isBuiltin());
  ASSERT_EQ(library.groups().size(), 1u);
  EXPECT_EQ(library.groups().front()->name(), "New Group");
  ASSERT_EQ(library.groups().front()->folders().size(), 1u);
  EXPECT_EQ(library.groups().front()->folders().front()->name(), "New Folder");
  EXPECT_TRUE(library.isDirty());
  EXPECT_EQ(library.cacheFolderName(), "Pictures+Family");
  EXPECT_EQ(library.cacheFolder(), root + "/Pictures+Family");
  EXPECT_TRUE(QFileInfo(library.cacheFolder()).isDir());
  EXPECT_EQ(library.windowTitle(), "Family.zvPhoto");
  EXPECT_FALSE(library.isLocked());

  ASSERT_TRUE(library.save());
  EXPECT_FALSE(library.isDirty());
  EXPECT_TRUE(QFileInfo::exists(path + "/Photo.xml"));
  EXPECT_FALSE(QFileInfo::exists(path + "/Photo~.xml"));
  EXPECT_EQ(KXRecentDocuments::recentDocuments().value(0), path);

  library.groups().front()->setName("Renamed");
  const QByteArray first = zvtest::readFile(path + "/Photo.xml");
  ASSERT_TRUE(library.save());
  EXPECT_EQ(zvtest::readFile(path + "/Photo~.xml"), first);
  library.prepareToClose();

  // What a save interrupted by a crash left behind goes at the next opening.
  const QString leftover = path + "/0A1B2C3D-0000-4000-8000-00000000ABCD.tmp";
  zvtest::writeFile(leftover, "<partial");
  ZPLibrary again;
  ASSERT_TRUE(again.loadNativeFile(path));
  EXPECT_FALSE(QFileInfo::exists(leftover));
  EXPECT_EQ(again.groups().front()->name(), "Renamed");
  EXPECT_FALSE(again.isDirty());
  EXPECT_EQ(again.cacheFolderName(), "Pictures+Family");
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join("\n").toStdString();
}

// An opening and a save take from the package only what an interrupted save left there: a plain
// file named with a GUID and ".tmp". A folder of such a name keeps itself and what it holds, and a
// link or a pipe of such a name (never the program's own) stays too.
TEST_F(LibraryDocumentFixture, OnlyFilesOfInterruptedSavesLeaveThePackage) {
  const QString path = package("Kept.ZVphoto");
  makeLibrary(path, "Kept", 1);
  const QString mine = home.file("mine/notes.txt");
  ASSERT_TRUE(zvtest::writeFile(mine, "mine"));
  const auto named = [&](char first) -> QString {
    return path + "/" + QChar(first) + "A1B2C3D-0000-4000-8000-00000000ABCD.tmp";
  };
  const QString leftover = named('1');
  ASSERT_TRUE(zvtest::writeFile(leftover, "<partial"));
  const struct {
    const char* what;
    QString path;
    QString kept;  // a file that must still read "mine" or "kept" through it
  } cases[] = {
      {"a folder with a file in it", named('2'), named('2') + "/inside.txt"},
      {"a link to a file", named('3'), named('3')},
      {"a link to a folder", named('4'), named('4') + "/notes.txt"},
      {"a pipe", named('5'), QString()},
  };
  ASSERT_TRUE(zvtest::writeFile(cases[0].kept, "kept"));
  ASSERT_TRUE(QFile::link(mine, cases[1].path));
  ASSERT_TRUE(QFile::link(home.file("mine"), cases[2].path));
  ASSERT_EQ(::mkfifo(QFile::encodeName(cases[3].path).constData(), 0600), 0);

  ZPLibrary library;
  ASSERT_TRUE(library.loadNativeFile(path));
  library.groups().front()->setName("Renamed");
  library.setDirty(true);
  ASSERT_TRUE(library.save());
  library.prepareToClose();

  EXPECT_FALSE(QFileInfo::exists(leftover));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    struct stat info;
    EXPECT_EQ(::lstat(QFile::encodeName(c.path).constData(), &info), 0) << "removed";
    if (!c.kept.isEmpty()) {
      EXPECT_FALSE(zvtest::readFile(c.kept).isEmpty()) << "what it holds is gone";
    }
  }
  EXPECT_EQ(zvtest::readFile(mine), "mine");
}

TEST_F(LibraryDocumentFixture, AnyOtherFolderIsTheBuiltinLibrary) {
  const QString builtin = home.file("data/Zarvosoft/Photo");
  QDir().mkpath(builtin);
  ZPLibrary library;
  ASSERT_TRUE(library.loadNativeFile(builtin));
  EXPECT_TRUE(library.isBuiltin());
  EXPECT_EQ(library.cacheFolder(), root);
  EXPECT_TRUE(library.cacheFolderName().isEmpty());
}

TEST_F(LibraryDocumentFixture, DiskFullDuringSaveKeepsThePreviousCatalogue) {
  const QString path = package("Lib.ZVphoto");
  makeLibrary(path, "Before", 3);
  const QByteArray before = zvtest::readFile(path + "/Photo.xml");
  ZPLibrary library;
  ASSERT_TRUE(library.loadNativeFile(path));
  library.groups().front()->setName("After");
  library.setDirty(true);
  KXFileOps::setFaultInjectorForTesting(
      [](KXFileOps::Op op, const QString&, const QString&) { return op == KXFileOps::Op::Write ? ENOSPC : 0; });
  EXPECT_FALSE(library.save());
  KXFileOps::setFaultInjectorForTesting({});
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0], "Save failed. | I can't save \"Lib.ZVphoto\". The disk is full.");
  EXPECT_TRUE(library.isDirty());
  EXPECT_EQ(zvtest::readFile(path + "/Photo.xml"), before);
  const QStringList leftovers = QDir(path).entryList({"*.tmp"}, QDir::Files);
  EXPECT_TRUE(leftovers.isEmpty());
}

TEST_F(LibraryDocumentFixture, SaveAsMovesTheLibraryToTheNewPackage) {
  const QString oldPath = package("Old.ZVphoto");
  makeLibrary(oldPath, "Trip", 5);
  const QByteArray oldCatalogue = zvtest::readFile(oldPath + "/Photo.xml");
  ZPLibrary library;
  ASSERT_TRUE(library.loadNativeFile(oldPath));
  library.groups().front()->setName("Trip 2");
  library.setDirty(true);
  const QString newPath = home.file("Elsewhere/New.ZVphoto");
  QDir().mkpath(home.file("Elsewhere"));
  ASSERT_TRUE(library.saveTo(newPath, false, false));
  EXPECT_EQ(library.filePath(), newPath);
  EXPECT_FALSE(library.isDirty());
  // The copy gets a thumbnail folder of its own, named after its place as a new package's is;
  // the original keeps the one its catalogue names.
  EXPECT_EQ(library.cacheFolderName(), "Elsewhere+New");
  EXPECT_EQ(library.cacheFolder(), root + "/Elsewhere+New");
  EXPECT_TRUE(QFileInfo(library.cacheFolder()).isDir());
  EXPECT_EQ(zvtest::readFile(oldPath + "/Photo.xml"), oldCatalogue);  // the old package is untouched
  EXPECT_EQ(QDir(home.file("Elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({"New.ZVphoto"}));

  // Saving in place now goes to the new package.
  library.groups().front()->setName("Trip 3");
  ASSERT_TRUE(library.save());
  library.prepareToClose();
  ZPLibrary reopened;
  ASSERT_TRUE(reopened.loadNativeFile(newPath));
  EXPECT_EQ(reopened.groups().front()->name(), "Trip 3");
  EXPECT_EQ(photoCount(reopened), 5);
  EXPECT_EQ(reopened.cacheFolderName(), "Elsewhere+New");
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join("\n").toStdString();
}

TEST_F(LibraryDocumentFixture, SaveAsOfTheBuiltinLibraryKeepsOrDeletesIt) {
  for (int choice : {1, 0}) {  // "Keep", "Delete"
    SCOPED_TRACE(choice);
    const QString builtin = home.file(QString("data%1/Zarvosoft/Photo").arg(choice));
    makeLibrary(builtin, "Builtin", 2);
    zvtest::writeFile(builtin + "/.hidden", "x");
    ZPLibrary library;
    ASSERT_TRUE(library.loadNativeFile(builtin));
    ASSERT_TRUE(library.isBuiltin());
    alerts.clear();
    answers = {choice};
    const QString target = package(QString("Saved%1.ZVphoto").arg(choice));
    QDir().mkpath(home.file("Pictures"));
    ASSERT_TRUE(library.saveTo(target, false, false));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0],
              "Remove built-in library after save? | The library you're saving is the built-in library. Do "
              "you want to delete it when the save is complete?");
    EXPECT_FALSE(library.isBuiltin());
    EXPECT_EQ(library.filePath(), target);
    // The built-in library had no thumbnail folder name: the new package gets its own.
    EXPECT_EQ(library.cacheFolderName(), QString("Pictures+Saved%1").arg(choice));
    EXPECT_TRUE(QFileInfo(library.cacheFolder()).isDir());
    const QStringList left = QDir(builtin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (choice == 0)
      EXPECT_EQ(left, QStringList({".hidden"}));
    else
      EXPECT_TRUE(left.contains("Photo.xml"));
    library.prepareToClose();
    ZPLibrary reopened;
    ASSERT_TRUE(reopened.loadNativeFile(target));
    EXPECT_EQ(photoCount(reopened), 2);
  }
}

TEST_F(LibraryDocumentFixture, BadLibraryFolders) {
  zvtest::writeFile(package("File.ZVphoto"), "not a folder");
  ZPLibrary notAFolder;
  EXPECT_FALSE(notAFolder.loadNativeFile(package("File.ZVphoto")));
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_TRUE(alerts[0].startsWith("Can't read photo library.")) << alerts[0].toStdString();

  // A read-only package opens locked.
  const QString readOnly = package("ReadOnly.ZVphoto");
  makeLibrary(readOnly, "RO", 1);
  ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0555), 0);
  ZPLibrary locked;
  EXPECT_TRUE(locked.loadNativeFile(readOnly));
  EXPECT_TRUE(locked.isLocked());
  EXPECT_EQ(locked.windowTitle(), QString::fromUtf8("ReadOnly.ZVphoto \u2014 [Locked]"));
  ::chmod(QFile::encodeName(readOnly).constData(), 0755);
}

TEST_F(LibraryDocumentFixture, DamagedOrMissingCatalogueOffersThePreviousOne) {
  const QString path = package("Lib.ZVphoto");
  makeLibrary(path, "First", 2);
  {
    ZPLibrary library;
    ASSERT_TRUE(library.loadNativeFile(path));
    library.groups().front()->setName("Second");
    ASSERT_TRUE(library.save());
    library.prepareToClose();
  }
  zvtest::writeFile(path + "/Photo.xml", "<damaged");
  alerts.clear();
  ZPLibrary fromBackup;
  ASSERT_TRUE(fromBackup.loadNativeFile(path));
  EXPECT_EQ(fromBackup.groups().size(), 1u);
  EXPECT_EQ(fromBackup.groups().front()->name(), "First");
  EXPECT_EQ(photoCount(fromBackup), 2);
  EXPECT_TRUE(fromBackup.isDirty());
  ASSERT_EQ(alerts.size(), 2);  // the reader's alert, then the offer
  EXPECT_TRUE(alerts[1].startsWith("Open the previous catalogue?"));
  fromBackup.prepareToClose();

  // Declined: the open fails and nothing on disk changes.
  QFile::remove(path + "/Photo.xml");
  alerts.clear();
  answers = {1};
  ZPLibrary declined;
  EXPECT_FALSE(declined.loadNativeFile(path));
  EXPECT_EQ(alerts.size(), 1);
  EXPECT_FALSE(QFileInfo::exists(path + "/Photo.xml"));
  EXPECT_TRUE(QFileInfo::exists(path + "/Photo~.xml"));
}

TEST_F(LibraryDocumentFixture, CacheNamesFromTheCatalogueStayInTheCacheRoot) {
  const QString path = package("Lib.ZVphoto");
  QDir().mkpath(path);
  {
    ZPLibrary library;
    ASSERT_TRUE(library.loadNativeFile(path));
    library.setCacheFolderName("../../escape");
    ASSERT_TRUE(library.save());
    library.prepareToClose();
  }
  ASSERT_TRUE(zvtest::readFile(path + "/Photo.xml").contains("escape"));
  ZPLibrary library;
  ASSERT_TRUE(library.loadNativeFile(path));
  EXPECT_EQ(library.cacheFolderName(), "Pictures+Lib");
  EXPECT_EQ(library.cacheFolder(), root + "/Pictures+Lib");
  EXPECT_FALSE(QFileInfo::exists(home.file("cache/escape")));

  // A second open library with the same folder and package names gets its own thumbnail folder.
  const QString twin = home.file("Other/Pictures/Lib.ZVphoto");
  QDir().mkpath(twin);
  ZPLibrary second;
  ASSERT_TRUE(second.loadNativeFile(twin));
  EXPECT_EQ(second.cacheFolderName(), "Pictures+Lib-1");
}

TEST_F(LibraryDocumentFixture, ImageCacheOfTheLibrary) {
  ZPLibrary library;
  QImage image(8, 8, QImage::Format_RGB32);
  library.storeImage(image, "guid");
  EXPECT_EQ(library.imageForGuid("guid").cacheKey(), image.cacheKey());
  library.storeImage(QImage(), "guid");
  EXPECT_TRUE(library.imageForGuid("guid").isNull());
}

// A library saved from the built-in one into a package inside the built-in folder is the one
// thing there that "Delete" must not take with it.
TEST_F(LibraryDocumentFixture, SaveAsIntoTheBuiltinFolderKeepsTheNewPackage) {
  const QString builtin = home.file("data/Zarvosoft/Photo");
  makeLibrary(builtin, "Builtin", 3);
  ZPLibrary library;
  ASSERT_TRUE(library.loadNativeFile(builtin));
  ASSERT_TRUE(library.isBuiltin());
  answers = {0};  // "Delete"
  const QString target = builtin + "/Kept.ZVphoto";
  ASSERT_TRUE(library.saveTo(target, false, false));
  EXPECT_EQ(library.filePath(), target);
  EXPECT_TRUE(QFileInfo(target + "/Photo.xml").isFile());
  EXPECT_FALSE(QFileInfo(builtin + "/Photo.xml").exists());
  library.prepareToClose();
  ZPLibrary reopened;
  ASSERT_TRUE(reopened.loadNativeFile(target));
  EXPECT_EQ(photoCount(reopened), 3);
}

// The case that once cost a whole library: a catalogue cut short right after its photos, with
// a good backup. Opening offers the backup; declining changes nothing on disk; accepting and
// saving keeps the backup and sets the cut catalogue aside instead of deleting it.
TEST_F(LibraryDocumentFixture, TruncatedCatalogueOffersTheBackupAndIsNeverSavedOverIt) {
  const QString path = package("Lib.ZVphoto");
  makeLibrary(path, "First", 30);
  {
    ZPLibrary library;
    ASSERT_TRUE(library.loadNativeFile(path));
    library.groups().front()->setName("Second");
    ASSERT_TRUE(library.save());
    library.prepareToClose();
  }
  const QByteArray full = zvtest::readFile(path + "/Photo.xml");
  const QByteArray cut = full.left(full.indexOf("</photos>") + 9);
  ASSERT_TRUE(cut.endsWith("</photos>"));
  QFile::remove(path + "/Photo.xml");
  zvtest::writeFile(path + "/Photo.xml", cut);
  const QByteArray goodBackup = zvtest::readFile(path + "/Photo~.xml");
  auto snapshot = [&] {
    QStringList state;
    for (const QString& name : QDir(path).entryList(QDir::Files | QDir::Hidden, QDir::Name))
      state << name + " " + QString::fromLatin1(zvtest::readFile(path + "/" + name).toHex().left(64)) + " " +
                   QString::number(QFileInfo(path + "/" + name).size());
    return state;
  };
  const QStringList before = snapshot();

  // Declined: refused with the reader's alert, then the offer; nothing on disk changes.
  alerts.clear();
  answers = {0, 1};
  {
    ZPLibrary declined;
    EXPECT_FALSE(declined.loadNativeFile(path));
  }
  ASSERT_EQ(alerts.size(), 2);
  EXPECT_TRUE(
      alerts[0].startsWith("Can't read photo library. | The library could not be opened. the text ends on line "))
      << alerts[0].toStdString();
  EXPECT_TRUE(alerts[1].startsWith("Open the previous catalogue?"));
  EXPECT_EQ(snapshot(), before);

  // Accepted: the previous catalogue with all its photos; opening alone changes nothing either.
  alerts.clear();
  answers = {0, 0};
  ZPLibrary library;
  ASSERT_TRUE(library.loadNativeFile(path));
  EXPECT_EQ(library.groups().front()->name(), "First");
  EXPECT_EQ(photoCount(library), 30);
  EXPECT_TRUE(library.isDirty());
  EXPECT_EQ(snapshot(), before);

  // Two saves: the backup is the good catalogue, then the first save's; the cut one is kept aside.
  ASSERT_TRUE(library.save());
  EXPECT_EQ(zvtest::readFile(path + "/Photo~.xml"), goodBackup);
  EXPECT_EQ(zvtest::readFile(path + "/Photo (damaged).xml"), cut);
  const QByteArray firstSave = zvtest::readFile(path + "/Photo.xml");
  ASSERT_TRUE(library.save());
  EXPECT_EQ(zvtest::readFile(path + "/Photo~.xml"), firstSave);
  EXPECT_EQ(zvtest::readFile(path + "/Photo (damaged).xml"), cut);
  library.prepareToClose();
  ZPLibrary reopened;
  ASSERT_TRUE(reopened.loadNativeFile(path));
  EXPECT_EQ(photoCount(reopened), 30);
}

// A catalogue with a stray character after its root element is refused like one cut short: the
// previous catalogue is offered, and once saved the refused one is kept aside, not deleted.
TEST_F(LibraryDocumentFixture, TextAfterTheRootIsRefusedAndTheCatalogueKeptAside) {
  const QString path = package("Lib.ZVphoto");
  makeLibrary(path, "First", 4);
  {
    ZPLibrary library;
    ASSERT_TRUE(library.loadNativeFile(path));
    library.groups().front()->setName("Second");
    ASSERT_TRUE(library.save());
    library.prepareToClose();
  }
  const QByteArray refused = zvtest::readFile(path + "/Photo.xml").trimmed() + "#";
  QFile::remove(path + "/Photo.xml");
  ASSERT_TRUE(zvtest::writeFile(path + "/Photo.xml", refused));

  alerts.clear();
  answers = {0, 0};
  ZPLibrary library;
  ASSERT_TRUE(library.loadNativeFile(path));
  ASSERT_EQ(alerts.size(), 2);
  EXPECT_TRUE(
      alerts[0].startsWith("Can't read photo library. | The library could not be opened. the text goes on "
                           "after the end of the document on line "))
      << alerts[0].toStdString();
  EXPECT_TRUE(alerts[1].startsWith("Open the previous catalogue?"));
  EXPECT_EQ(library.groups().front()->name(), "First");
  ASSERT_TRUE(library.save());
  EXPECT_EQ(zvtest::readFile(path + "/Photo (damaged).xml"), refused);
  library.prepareToClose();
}
