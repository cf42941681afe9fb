#include "ZPRenameFiles.h"

#include "KXFileOps.h"
#include "TestEnv.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace {

// The first bytes by which a reader knows a PNG or a JPEG file.
QByteArray renameTestPngHead() { return QByteArray("\x89PNG\r\n\x1a\n", 8); }
QByteArray renameTestJpegHead() { return QByteArray("\xff\xd8\xff\xe0", 4); }

// A folder of files with distinct contents, and a library whose photos refer to some of them.
class RenameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = home.file(QStringLiteral("Pictures/Trip"));
    QDir().mkpath(folder);
    auto group = std::make_shared<ZPGroup>(&library);
    group->makeNewFolder();
    library.groups().push_back(group);
  }
  void TearDown() override { KXFileOps::setFaultInjectorForTesting({}); }

  QString file(const QString& name) const { return folder + QLatin1Char('/') + name; }
  void make(const QStringList& names) { makeAs({}, names); }
  // Each file holds its first name after `head` (the first bytes of an image format).
  void makeAs(const QByteArray& head, const QStringList& names) {
    for (const QString& name : names) ASSERT_TRUE(zvtest::writeFile(file(name), head + name.toUtf8()));
  }
  std::shared_ptr<ZPPhoto> photoFor(const QString& name) {
    auto photo = std::make_shared<ZPPhoto>(&library);
    photo->setFileRef(library.fileRefForPath(file(name)));
    library.groups().front()->folders().front()->photos().push_back(photo);
    return photo;
  }
  QStringList newNames(const ZPRenameOptions& options, const QStringList& names) {
    QStringList paths;
    for (const QString& name : names) paths << file(name);
    QStringList result;
    for (const ZPRenameStep& step : ZPRenameFiles::plan(options, paths))
      result << (step.newPath.isEmpty() ? QStringLiteral("-") : QFileInfo(step.newPath).fileName());
    return result;
  }
  // Every file of the folder with its contents (each file holds its first name).
  QStringList listing() const {
    QStringList result;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
      QByteArray content = zvtest::readFile(file(name));
      for (const QByteArray& head : {renameTestPngHead(), renameTestJpegHead()})
        if (content.startsWith(head)) content.remove(0, head.size());
      result << name + QLatin1Char('=') + QString::fromUtf8(content);
    }
    return result;
  }

  zvtest::ScopedHome home;
  QString folder;
  ZPLibrary library;
};

ZPRenameOptions renameStyle(int style) {
  ZPRenameOptions options;
  options.style = style;
  return options;
}

}  // namespace

TEST(ZPRenameFilesNumbers, TrailingNumbers) {
  struct Case {
    const char* name;
    qsizetype prefixLength;
    qint64 number;
    int digits;
  } cases[] = {
      {"IMG_0042", 0, 42, 4},
      {"IMG_0042", 6, 42, 2},  // no further back than the prefix
      {"IMG_0042", 8, 0, 0},
      {"IMG", 5, 0, 0},  // a name no longer than the prefix
      {"Beach", 0, 0, 0},
      {"2024", 0, 2024, 4},
      {"a00000000000000000000000000007", 0, 7, 29},  // leading zeros of any length
      // Beyond 64 bits: the digits that don't fit are ignored, the number never wraps.
      {"x99999999999999999999", 0, 999999999999999999, 20},
      {"x9223372036854775807", 0, 9223372036854775807, 19},
      {"x9223372036854775808", 0, 223372036854775808, 19},
  };
  for (const Case& c : cases) {
    int digits = -1;
    EXPECT_EQ(ZPRenameFiles::fileNumberFromName(QString::fromLatin1(c.name), c.prefixLength, &digits), c.number)
        << c.name;
    EXPECT_EQ(digits, c.digits) << c.name;
  }
  EXPECT_EQ(ZPRenameFiles::numberedName(QStringLiteral("IMG_"), 13), QStringLiteral("IMG_0013"));
  EXPECT_EQ(ZPRenameFiles::numberedName(QStringLiteral("IMG_"), 10000), QStringLiteral("IMG_10000"));
  EXPECT_EQ(ZPRenameFiles::withoutTrailingDigits(QStringLiteral("Beach12")), QStringLiteral("Beach"));
}

TEST_F(RenameTest, StylesGiveTheNamesOfTheTable) {
  QStringList twelve;
  for (int i = 1; i <= 12; ++i) twelve << QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
  make(twelve);
  make({"Beach7.png", "Beach12.png", "Beachball.png", "DSC0042.JPG", "dsc0043.JPG", "photo.jpg", "noext"});

  ZPRenameOptions prefixed = renameStyle(ZPRenameOptions::kPrefixAndNumber);
  prefixed.prefix = QStringLiteral("IMG_");
  EXPECT_EQ(newNames(prefixed, {"IMG_0003.jpg", "IMG_0004.jpg"}), QStringList({"IMG_0013.jpg", "IMG_0014.jpg"}));
  prefixed.startAtTyped = true;
  prefixed.typedNumber = 50;
  EXPECT_EQ(newNames(prefixed, {"IMG_0003.jpg", "IMG_0004.jpg"}), QStringList({"IMG_0050.jpg", "IMG_0051.jpg"}));
  prefixed.typedNumber = 5;  // below the first free number: that still counts
  EXPECT_EQ(newNames(prefixed, {"IMG_0003.jpg", "IMG_0004.jpg"}), QStringList({"IMG_0013.jpg", "IMG_0014.jpg"}));

  ZPRenameOptions renumber = renameStyle(ZPRenameOptions::kRenumber);
  EXPECT_EQ(newNames(renumber, {"Beach7.png", "Beach12.png"}), QStringList({"Beach0013.png", "Beach0014.png"}));
  renumber.renumberStart = 40;
  EXPECT_EQ(newNames(renumber, {"Beach7.png"}), QStringList({"Beach0040.png"}));

  ZPRenameOptions replace = renameStyle(ZPRenameOptions::kReplacePrefix);
  replace.oldPrefix = QStringLiteral("DSC");
  replace.newPrefix = QStringLiteral("Rome_");
  EXPECT_EQ(newNames(replace, {"DSC0042.JPG", "dsc0043.JPG"}), QStringList({"Rome_0042.JPG", "-"}));

  // Letters count as they are (a file system where case matters): only the very same
  // extension leaves a file alone.
  ZPRenameOptions extension = renameStyle(ZPRenameOptions::kChangeExtension);
  extension.extension = QStringLiteral("jpg");
  EXPECT_EQ(newNames(extension, {"photo.jpg"}), QStringList({"-"}));
  extension.extension = QStringLiteral("JPG");
  EXPECT_EQ(newNames(extension, {"photo.jpg"}), QStringList({"photo.JPG"}));
  extension.extension = QStringLiteral("jpg");
  EXPECT_EQ(newNames(extension, {"DSC0042.JPG"}), QStringList({"DSC0042.jpg"}));
  extension.extension = QStringLiteral("jpeg");
  EXPECT_EQ(newNames(extension, {"photo.jpg", "noext"}), QStringList({"photo.jpeg", "noext.jpeg"}));

  // A new name differing only in case is a new name.
  replace.oldPrefix = QStringLiteral("DSC");
  replace.newPrefix = QStringLiteral("dsc");
  EXPECT_EQ(newNames(replace, {"DSC0042.JPG"}), QStringList({"dsc0042.JPG"}));
}

TEST_F(RenameTest, NumbersAboveTenThousandAreWrittenInFullAndFoldersAreListedOnce) {
  make({"IMG_9999.jpg", "IMG_0001.jpg"});
  QDir().mkpath(folder + QStringLiteral("/../Other"));
  ASSERT_TRUE(zvtest::writeFile(folder + QStringLiteral("/../Other/IMG_0200.jpg"), "x"));
  ZPRenameOptions prefixed = renameStyle(ZPRenameOptions::kPrefixAndNumber);
  prefixed.prefix = QStringLiteral("IMG_");
  EXPECT_EQ(newNames(prefixed, {"IMG_0001.jpg"}), QStringList({"IMG_10000.jpg"}));
  // The first free number is taken over every folder the files are in.
  const QStringList paths = {file(QStringLiteral("IMG_0001.jpg")),
                             QDir::cleanPath(folder + QStringLiteral("/../Other/IMG_0200.jpg"))};
  EXPECT_EQ(ZPRenameFiles::smallestUniqueNumber(paths, QStringLiteral("IMG_")), 10000);
  EXPECT_EQ(ZPRenameFiles::smallestUniqueNumber({file(QStringLiteral("IMG_0001.jpg"))}, QStringLiteral("X")), 1);
  // A folder that can't be listed is passed over.
  EXPECT_EQ(ZPRenameFiles::smallestUniqueNumber({home.file(QStringLiteral("gone/IMG_0007.jpg"))}, QString()), 1);
}

TEST_F(RenameTest, TypedTextsMustMakePlainNames) {
  make({"IMG", "IMG_0001.jpg"});
  const QStringList paths = {file(QStringLiteral("IMG")), file(QStringLiteral("IMG_0001.jpg"))};
  struct Case {
    int style;
    QString oldPrefix, newPrefix, extension, prefix;
    bool usable;
  } cases[] = {
      {ZPRenameOptions::kPrefixAndNumber, {}, {}, {}, QStringLiteral("Rome_"), true},
      {ZPRenameOptions::kPrefixAndNumber, {}, {}, {}, QString(), true},
      {ZPRenameOptions::kPrefixAndNumber, {}, {}, {}, QStringLiteral("a/b"), false},
      {ZPRenameOptions::kPrefixAndNumber, {}, {}, {}, QStringLiteral("a") + QChar(0), false},
      {ZPRenameOptions::kPrefixAndNumber, {}, {}, {}, QString(240, QLatin1Char('x')), false},  // > 255 bytes
      {ZPRenameOptions::kPrefixAndNumber, {}, {}, {}, QString(230, QLatin1Char('x')), true},
      {ZPRenameOptions::kReplacePrefix, QStringLiteral("IMG"), QStringLiteral("New"), {}, {}, true},
      {ZPRenameOptions::kReplacePrefix, QStringLiteral("IMG"), QString(), {}, {}, false},
      {ZPRenameOptions::kReplacePrefix, QString(), QStringLiteral("New"), {}, {}, false},
      {ZPRenameOptions::kReplacePrefix, QStringLiteral("IMG"), QStringLiteral(".."), {}, {}, false},  // "IMG" -> ".."
      {ZPRenameOptions::kReplacePrefix, QStringLiteral("IMG"), QStringLiteral("."), {}, {}, false},
      {ZPRenameOptions::kReplacePrefix, QStringLiteral("IMG"), QStringLiteral("x/"), {}, {}, false},
      {ZPRenameOptions::kChangeExtension, {}, {}, QStringLiteral("png"), {}, true},
      {ZPRenameOptions::kChangeExtension, {}, {}, QString(), {}, false},
      {ZPRenameOptions::kChangeExtension, {}, {}, QStringLiteral("p/ng"), {}, false},
      {ZPRenameOptions::kRenumber, {}, {}, {}, {}, true},
  };
  for (const Case& c : cases) {
    ZPRenameOptions options = renameStyle(c.style);
    options.oldPrefix = c.oldPrefix;
    options.newPrefix = c.newPrefix;
    options.extension = c.extension;
    options.prefix = c.prefix;
    EXPECT_EQ(ZPRenameFiles::optionsUsable(options, paths), c.usable)
        << c.style << " " << c.oldPrefix.toStdString() << " " << c.newPrefix.toStdString() << " "
        << c.extension.toStdString() << " " << c.prefix.left(20).toStdString();
  }
}

// The last guard before a file is moved: whatever the dialog let through, a step only renames
// within the file's own folder.
TEST(ZPRenameFilesGuard, AStepOnlyRenamesWithinItsFolder) {
  const QString old = QStringLiteral("/photos/Rome/IMG_0001.jpg");
  const struct {
    QString newPath;
    bool safe;
  } cases[] = {
      {QStringLiteral("/photos/Rome/Rome_0001.jpg"), true},
      {QStringLiteral("/photos/Rome/.hidden"), true},
      {QStringLiteral("/photos/Rome/a/Rome_0001.jpg"), false},  // a "/" in the prefix
      {QStringLiteral("/photos/Rome/../Rome_0001.jpg"), false},
      {QStringLiteral("/photos/Rome/a") + QChar(0) + QStringLiteral("/b.jpg"), false},  // NUL in the prefix
      {QStringLiteral("/photos/Rome/a") + QChar(0) + QStringLiteral("b.jpg"), false},
      {QStringLiteral("/photos/Rome/.."), false},
      {QStringLiteral("/photos/Rome/"), false},
      {QStringLiteral("/photos/Other/IMG_0001.jpg"), false},
      {QStringLiteral("/photos/Rome/") + QString(256, QLatin1Char('x')), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.newPath.toStdString());
    EXPECT_EQ(ZPRenameFiles::stepStaysInItsFolder(ZPRenameStep{old, c.newPath}), c.safe);
  }
}

TEST_F(RenameTest, ReferencesFollowTheirFilesAndASharedFileMovesOnce) {
  make({"IMG_0001.jpg", "a.jpg", "b.jpg"});
  auto a = photoFor(QStringLiteral("a.jpg"));
  auto aAgain = photoFor(QStringLiteral("a.jpg"));  // the same file in two photos
  auto b = photoFor(QStringLiteral("b.jpg"));
  ASSERT_EQ(a->fileRef(), aAgain->fileRef());
  ZPRenameOptions prefixed = renameStyle(ZPRenameOptions::kPrefixAndNumber);
  prefixed.prefix = QStringLiteral("IMG_");
  QList<ZPPhoto*> told;
  const auto outcome = ZPRenameFiles::renamePhotos(&library, {a, aAgain, b}, prefixed,
                                                   [&](const std::shared_ptr<ZPPhoto>& p) { told << p.get(); });
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(outcome.renamed, 2);
  EXPECT_EQ(listing(), QStringList({"IMG_0001.jpg=IMG_0001.jpg", "IMG_0002.jpg=a.jpg", "IMG_0003.jpg=b.jpg"}));
  EXPECT_EQ(a->fileRef()->path(), file(QStringLiteral("IMG_0002.jpg")));
  EXPECT_EQ(aAgain->fileRef()->path(), file(QStringLiteral("IMG_0002.jpg")));
  EXPECT_EQ(b->fileRef()->path(), file(QStringLiteral("IMG_0003.jpg")));
  EXPECT_EQ(library.fileRefForPathIfExists(file(QStringLiteral("IMG_0003.jpg"))), b->fileRef());
  EXPECT_FALSE(library.fileRefForPathIfExists(file(QStringLiteral("b.jpg"))));
  EXPECT_FALSE(b->isFileLost());
  EXPECT_EQ(told, QList<ZPPhoto*>({a.get(), aAgain.get(), b.get()}));
}

TEST_F(RenameTest, ANameTakenStopsTheRunAndKeepsBothFiles) {
  // PNG files under ".jpg" names, given the extension their content is of.
  makeAs(renameTestPngHead(), {"b.jpg", "a.jpg", "a.png", "c.jpg"});
  auto b = photoFor(QStringLiteral("b.jpg"));
  auto a = photoFor(QStringLiteral("a.jpg"));
  auto c = photoFor(QStringLiteral("c.jpg"));
  ZPRenameOptions extension = renameStyle(ZPRenameOptions::kChangeExtension);
  extension.extension = QStringLiteral("png");
  const auto outcome = ZPRenameFiles::renamePhotos(&library, {b, a, c}, extension, {});
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.renamed, 1);
  EXPECT_EQ(outcome.failedOldPath, file(QStringLiteral("a.jpg")));
  EXPECT_EQ(outcome.failedNewPath, file(QStringLiteral("a.png")));
  EXPECT_FALSE(outcome.reason.isEmpty());
  // What was done and what was not, for the alert.
  EXPECT_EQ(outcome.renamedPaths, QStringList({file(QStringLiteral("b.jpg"))}));
  EXPECT_EQ(outcome.notRenamedPaths, QStringList({file(QStringLiteral("a.jpg")), file(QStringLiteral("c.jpg"))}));
  // b moved before the failure keeps its name; a and the file in its way are both intact; c
  // after it is not touched.
  EXPECT_EQ(listing(), QStringList({"a.jpg=a.jpg", "a.png=a.png", "b.png=b.jpg", "c.jpg=c.jpg"}));
  EXPECT_EQ(b->fileRef()->path(), file(QStringLiteral("b.png")));
  EXPECT_EQ(a->fileRef()->path(), file(QStringLiteral("a.jpg")));
}

TEST_F(RenameTest, LostFilesAndUnreadableNamesAreLeftAlone) {
  make({"IMG_0001.jpg", "a.jpg"});
  // A file whose name is not UTF-8 text sits in the folder.
  const QByteArray oddName = QFile::encodeName(folder) +
                             "/IMG_\xff"
                             "0099.jpg";
  const int fd = ::open(oddName.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "odd", 3), 3);
  ::close(fd);
  auto lost = photoFor(QStringLiteral("gone.jpg"));
  ASSERT_TRUE(lost->isFileLost());
  auto a = photoFor(QStringLiteral("a.jpg"));
  EXPECT_EQ(ZPRenameFiles::distinctFilePaths({lost, a}), QStringList({file(QStringLiteral("a.jpg"))}));
  ZPRenameOptions prefixed = renameStyle(ZPRenameOptions::kPrefixAndNumber);
  prefixed.prefix = QStringLiteral("IMG_");
  const auto outcome = ZPRenameFiles::renamePhotos(&library, {lost, a}, prefixed, {});
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(outcome.renamed, 1);
  EXPECT_EQ(lost->fileRef()->path(), file(QStringLiteral("gone.jpg")));
  // The odd name is still there, unchanged, and a's file got a numbered name beside it.
  EXPECT_EQ(::access(oddName.constData(), F_OK), 0);
  EXPECT_TRUE(a->fileRef()->path().startsWith(file(QStringLiteral("IMG_"))));
  EXPECT_TRUE(QFile::exists(a->fileRef()->path()));
  EXPECT_FALSE(QFile::exists(file(QStringLiteral("a.jpg"))));
  ::unlink(oddName.constData());  // a name the temporary folder's clean-up can't spell
}

TEST_F(RenameTest, FileSystemsWithoutNoReplaceMoveByLinkOrRefuse) {
  make({"a.jpg", "b.jpg", "c.jpg", "taken.jpg"});
  // The file system refuses the no-replace flag: a link and an unlink do the move.
  int linkError = 0;
  KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString&, const QString&) {
    if (op == KXFileOps::Op::Rename) return EINVAL;
    if (op == KXFileOps::Op::Link) return linkError;
    return 0;
  });
  KXError error;
  EXPECT_TRUE(KXFileOps::moveItemNoReplace(file(QStringLiteral("a.jpg")), file(QStringLiteral("a2.jpg")), &error));
  // ... and still never replaces.
  EXPECT_FALSE(KXFileOps::moveItemNoReplace(file(QStringLiteral("b.jpg")), file(QStringLiteral("taken.jpg")), &error));
  EXPECT_FALSE(error.reasonText().isEmpty());
  // Neither the flag nor links (FAT): refused with the reason, the file stays.
  linkError = EPERM;
  EXPECT_FALSE(KXFileOps::moveItemNoReplace(file(QStringLiteral("c.jpg")), file(QStringLiteral("c2.jpg")), &error));
  EXPECT_FALSE(error.reasonText().isEmpty());
  EXPECT_EQ(listing(), QStringList({"a2.jpg=a.jpg", "b.jpg=b.jpg", "c.jpg=c.jpg", "taken.jpg=taken.jpg"}));
  KXFileOps::setFaultInjectorForTesting({});
  // Without faults: the real call, which refuses a taken name too.
  EXPECT_FALSE(KXFileOps::moveItemNoReplace(file(QStringLiteral("b.jpg")), file(QStringLiteral("taken.jpg")), &error));
  EXPECT_TRUE(KXFileOps::moveItemNoReplace(file(QStringLiteral("b.jpg")), file(QStringLiteral("b2.jpg")), &error));
  EXPECT_EQ(QString::fromUtf8(zvtest::readFile(file(QStringLiteral("taken.jpg")))), QStringLiteral("taken.jpg"));
}

// A new extension names what the file holds: a file of another format keeps its name and the run
// goes on with the others; the extension's spelling does not matter ("JPEG", "jpe"), its letters'
// case does (the file system's does).
TEST_F(RenameTest, ANewExtensionIsGivenOnlyToFilesOfItsFormat) {
  makeAs(renameTestJpegHead(), {"IMG_0001.JPG", "IMG_0002.JPG", "scan.jpe"});
  makeAs(renameTestPngHead(), {"drawing.png", "mislabelled.JPG"});
  make({"notes.JPG"});
  ZPPhotoList photos;
  for (const char* name : {"IMG_0001.JPG", "drawing.png", "mislabelled.JPG", "IMG_0002.JPG", "notes.JPG", "scan.jpe"})
    photos.push_back(photoFor(QString::fromLatin1(name)));
  ZPRenameOptions extension = renameStyle(ZPRenameOptions::kChangeExtension);
  extension.extension = QStringLiteral("jpg");
  const auto outcome = ZPRenameFiles::renamePhotos(&library, photos, extension, {});
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(outcome.renamed, 3);
  EXPECT_EQ(outcome.wrongFormatPaths,
            QStringList({file(QStringLiteral("drawing.png")), file(QStringLiteral("mislabelled.JPG")),
                         file(QStringLiteral("notes.JPG"))}));
  EXPECT_EQ(listing(), QStringList({"IMG_0001.jpg=IMG_0001.JPG", "IMG_0002.jpg=IMG_0002.JPG", "drawing.png=drawing.png",
                                    "mislabelled.JPG=mislabelled.JPG", "notes.JPG=notes.JPG", "scan.jpg=scan.jpe"}));
  EXPECT_EQ(photos[0]->fileRef()->path(), file(QStringLiteral("IMG_0001.jpg")));
  EXPECT_EQ(photos[1]->fileRef()->path(), file(QStringLiteral("drawing.png")));

  const struct {
    const char* extension;
    bool jpeg, png;
  } spellings[] = {{"jpg", true, false}, {"JPEG", true, false}, {"jpe", true, false},
                   {"png", false, true}, {"PNG", false, true},  {"txt", false, false}};
  for (const auto& c : spellings) {
    const QString jpeg = file(QStringLiteral("IMG_0001.jpg")), png = file(QStringLiteral("drawing.png"));
    EXPECT_EQ(ZPRenameFiles::contentMatchesExtension(jpeg, QString::fromLatin1(c.extension)), c.jpeg) << c.extension;
    EXPECT_EQ(ZPRenameFiles::contentMatchesExtension(png, QString::fromLatin1(c.extension)), c.png) << c.extension;
  }
}
