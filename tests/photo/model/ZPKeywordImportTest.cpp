/*
 * Tests two keyword paths: ZPPhoto::keywordForText, which turns typed text into one stored
 * keyword, and ZPKeywordImport::readLibraryKeywords, which lists the keywords of another library
 * package from its Photo.xml. The first test feeds each stored form back through setKeywordList,
 * alone and between two other keywords, to check it parses as exactly one keyword. The second
 * builds and saves a package, snapshots every file in it, reads the keywords and compares the
 * snapshot, then tries damaged catalogues, a missing package and a package with no catalogue.
 */
#include "ZPKeywordImport.h"

#include "KXAlertHook.h"
#include "TestEnv.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPLibraryPackage.h"
#include "ZPPhoto.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

namespace {

// Every file below the folder with its bytes.
QMap<QString, QByteArray> keywordImportFiles(const QString& folder) {
  QMap<QString, QByteArray> files;
  // Hidden and system entries are included so that a change to any file in the package, dotfiles
  // too, shows in the comparison.
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files.insert(path, zvtest::readFile(path));
  }
  return files;
}

}  // namespace

TEST(ZPKeywordText, TypedTextsBecomeOneKeywordThatReadsBackWhole) {
  struct Case {
    QString typed;
    QString stored;
  } cases[] = {
      {"sun", "sun"},
      {"  sun ", "sun"},
      {"New York", "\"New York\""},
      {" New \t York ", "\"New York\""},
      {"\"New York\"", "\"New York\""},
      {"big \"cat\"", "\"big cat\""},
      {"rock,roll", "\"rock,roll\""},
      {"Ann's", "Ann's"},
      {"C++", "C++"},
      {"x", ""},
      {"\"x\"", ""},
      {"  ", ""},
      {"", ""},
      {"é!", "\"é!\""},
  };
  ZPLibrary library;
  for (const Case& c : cases) {
    const QString stored = ZPPhoto::keywordForText(c.typed);
    EXPECT_EQ(stored, c.stored) << c.typed.toStdString();
    // Texts that give no keyword (a single character, blanks, nothing) have nothing to read back.
    if (stored.isEmpty()) continue;
    // Read back through the keyword parser, alone and among other keywords: one keyword, this text.
    ZPPhoto photo(&library);
    photo.setKeywordList(stored);
    ASSERT_EQ(photo.keywords().size(), 1u) << stored.toStdString();
    EXPECT_EQ(library.keywords().at(photo.keywords().front()), stored);
    photo.setKeywordList(QStringLiteral("beach ") + stored + QStringLiteral(" sea"));
    ASSERT_EQ(photo.keywords().size(), 3u) << stored.toStdString();
    // Index 1 is the middle of the three keywords, between beach and sea.
    EXPECT_EQ(library.keywords().at(photo.keywords()[1]), stored);
    // An undo copy passes the keywords through their text: still the same keywords.
    EXPECT_EQ(photo.copy()->keywords(), photo.keywords());
  }
}

TEST(ZPKeywordImport, ReadsOnlyTheCatalogueAndChangesNothing) {
  zvtest::ScopedHome home;
  // Every alert is answered at once with 0.
  KXAlertHook::setHandler([](const QString&, const QString&, const QStringList&) { return 0; });
  ZPLibraryPackage::setThumbnailCacheFolder(home.file(QStringLiteral("cache/Thumbnails")));
  const QString package = home.file(QStringLiteral("Libraries/Other.ZVphoto"));
  QDir().mkpath(package);
  // A library whose photos' files have since gone: opening it would look for them.
  {
    ZPLibrary library;
    ASSERT_TRUE(library.loadNativeFile(package));
    ASSERT_TRUE(zvtest::writeFile(home.file(QStringLiteral("Pictures/owl.jpg")), "owl"));
    auto photo = std::make_shared<ZPPhoto>(&library);
    photo->setFileRef(library.fileRefForPath(home.file(QStringLiteral("Pictures/owl.jpg"))));
    photo->setKeywordList(QStringLiteral("owl Cat \"New York\""));
    library.groups().front()->folders().front()->photos().push_back(photo);
    ASSERT_TRUE(library.save());
    library.prepareToClose();
  }
  // Removing the photo's file after the save leaves a catalogue naming a file that no longer
  // exists.
  QFile::remove(home.file(QStringLiteral("Pictures/owl.jpg")));
  const QMap<QString, QByteArray> before = keywordImportFiles(package);
  ASSERT_FALSE(before.isEmpty());

  QStringList keywords;
  ASSERT_TRUE(ZPKeywordImport::readLibraryKeywords(package, &keywords));
  EXPECT_EQ(keywords, QStringList({"owl", "Cat", "\"New York\""}));
  EXPECT_EQ(keywordImportFiles(package), before) << "the library read from is unchanged, byte for byte";

  // Damaged, cut short or from a newer version: refused, not read in part.
  const QString catalogue = package + QStringLiteral("/Photo.xml");
  const QByteArray good = zvtest::readFile(catalogue);
  // Half the file, the file ending just before its closing keys tag, a version attribute added to
  // the Photo tag, text that is not XML, and an empty file.
  const QByteArray bad[] = {good.left(good.size() / 2), good.left(good.indexOf("</keys>")),
                            QByteArray(good).replace("<Photo", "<Photo version=\"2\""), "not xml at all", ""};
  for (const QByteArray& bytes : bad) {
    QFile::remove(catalogue);
    ASSERT_TRUE(zvtest::writeFile(catalogue, bytes));
    // Seeding the list shows that a refused read clears it instead of leaving old entries.
    keywords = QStringList({"stale"});
    EXPECT_FALSE(ZPKeywordImport::readLibraryKeywords(package, &keywords)) << bytes.left(60).toStdString();
    EXPECT_TRUE(keywords.isEmpty());
  }
  EXPECT_FALSE(ZPKeywordImport::readLibraryKeywords(home.file(QStringLiteral("Libraries/None.ZVphoto")), &keywords));
  // A new library without a catalogue has no keywords.
  const QString empty = home.file(QStringLiteral("Libraries/Empty.ZVphoto"));
  QDir().mkpath(empty);
  EXPECT_TRUE(ZPKeywordImport::readLibraryKeywords(empty, &keywords));
  EXPECT_TRUE(keywords.isEmpty());
  // The shared handler and cache folder are reset so later tests start without them.
  ZPLibraryPackage::setThumbnailCacheFolder({});
  KXAlertHook::setHandler({});
}
