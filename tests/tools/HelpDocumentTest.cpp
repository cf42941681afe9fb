// The help document: the generator reproduces the checked-in package, the package reads back
// through the engine's reader with its fixed topics, picture, lists, tables and resolved
// cross-references, and broken topic sources are refused with the place at fault.

#include "HelpDocumentGenerator.h"

#include "QNBookmarks.h"
#include "QNEngine.h"
#include "QNKnot.h"
#include "QNProps.h"
#include "QNReader.h"
#include "QNTables.h"
#include "QNVariables.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"
#include "TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kSourceDir = QStringLiteral(ZV_SOURCE_DIR "/resources/help");
const QString kPackage = QStringLiteral(ZV_SOURCE_DIR "/resources/Help.ZVwrite");

// Every file below a folder, by relative path.
HelpPackageFiles filesBelow(const QString& folder) {
  HelpPackageFiles files;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files[QDir(folder).relativeFilePath(path)] = zvtest::readFile(path);
  }
  return files;
}

void expectSameFiles(const HelpPackageFiles& expected, const HelpPackageFiles& actual) {
  ASSERT_FALSE(expected.empty());
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    ASSERT_NE(found, actual.end()) << name.toStdString() << " is missing";
    EXPECT_TRUE(found->second == bytes) << name.toStdString() << " differs";
  }
  EXPECT_EQ(actual.size(), expected.size());
}

TEST(HelpGeneratorTest, ReproducesTheCheckedInPackage) {
  HelpPackageFiles generated;
  QString error;
  ASSERT_TRUE(GenerateHelpPackage(kSourceDir, &generated, &error)) << error.toStdString();
  // A topic edited without regenerating the package (or the reverse) shows here.
  expectSameFiles(generated, filesBelow(kPackage));
  // Writing replaces a package whole: a stale file of an earlier run disappears.
  QTemporaryDir dir;
  const QString out = dir.filePath(QStringLiteral("Help.ZVwrite"));
  ASSERT_TRUE(zvtest::writeFile(out + QStringLiteral("/Images/old.png"), QByteArray("x")));
  ASSERT_TRUE(WriteHelpPackage(generated, out, &error)) << error.toStdString();
  expectSameFiles(generated, filesBelow(out));
  // Only a package folder is ever replaced.
  EXPECT_FALSE(WriteHelpPackage(generated, dir.path(), &error));
  EXPECT_TRUE(QFileInfo::exists(out));
}

// The document reader's fuzz target starts from the help document: its three files joined by
// the separator the target splits at.
TEST(HelpGeneratorTest, TheFuzzSeedIsTheCurrentPackage) {
  const HelpPackageFiles package = filesBelow(kPackage);
  const QByteArray seed = package.at(QStringLiteral("structure.xml")) + '\x1e' +
                          package.at(QStringLiteral("format.xml")) + '\x1e' +
                          package.at(QStringLiteral("document.txt"));
  EXPECT_TRUE(zvtest::readFile(QStringLiteral(ZV_SOURCE_DIR "/tests/fuzz/corpus-document/help.bin")) == seed);
}

TEST(HelpGeneratorTest, TheBuiltProgramFindsThePackageBesideIt) {
  expectSameFiles(filesBelow(kPackage), filesBelow(QStringLiteral(ZV_BINARY_DIR "/app/resources/Help.ZVwrite")));
}

// A sound two-topic source with one change each; every change is refused naming its place.
TEST(HelpGeneratorTest, BrokenSourcesAreRefusedWithTheirPlace) {
  struct Case {
    const char* name;
    std::function<void(std::map<QString, QString>&)> edit;
    const char* where;
  };
  const Case cases[] = {
      {"a gap in the topic numbers",
       [](auto& f) {
         f[QStringLiteral("02-c.txt")] = f[QStringLiteral("01-b.txt")];
         f.erase(QStringLiteral("01-b.txt"));
       },
       "02-c.txt"},
      {"a level two deeper", [](auto& f) { f[QStringLiteral("01-b.txt")].replace("## B", "### B"); }, "01-b.txt"},
      {"no title line", [](auto& f) { f[QStringLiteral("01-b.txt")].replace("## B", "B"); }, "01-b.txt"},
      {"a bad file name", [](auto& f) { f[QStringLiteral("1-b.txt")] = f[QStringLiteral("01-b.txt")]; }, "1-b.txt"},
      {"a reference to no bookmark", [](auto& f) { f[QStringLiteral("01-b.txt")] += "See {see nowhere}.\n"; },
       "01-b.txt:5"},
      {"a bookmark defined twice", [](auto& f) { f[QStringLiteral("01-b.txt")] += "{#a Again} text\n"; }, "01-b.txt:5"},
      {"bold never closed", [](auto& f) { f[QStringLiteral("00-a.txt")] += "\n*open\n"; }, "00-a.txt:7"},
      {"an unknown picture", [](auto& f) { f[QStringLiteral("00-a.txt")] += "\n[picture sunset]\n"; }, "00-a.txt:7"},
      {"rows of different lengths", [](auto& f) { f[QStringLiteral("00-a.txt")] += "\n| a | b |\n| c |\n"; },
       "00-a.txt:7"},
      {"an unknown mark", [](auto& f) { f[QStringLiteral("00-a.txt")] += "\nA {fig 3}.\n"; }, "00-a.txt:7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<QString, QString> files = {
        {QStringLiteral("00-a.txt"), QStringLiteral("# A\n\nText with {see b}.\n\n- one\n")},
        {QStringLiteral("01-b.txt"), QStringLiteral("## B\n\n| x | y |\n| 1 | 2 |\n")},
    };
    c.edit(files);
    QTemporaryDir dir;
    for (const auto& [name, text] : files) ASSERT_TRUE(zvtest::writeFile(dir.filePath(name), text.toUtf8()));
    HelpPackageFiles out;
    QString error;
    EXPECT_FALSE(GenerateHelpPackage(dir.path(), &out, &error));
    EXPECT_TRUE(error.startsWith(QLatin1String(c.where))) << error.toStdString();
  }
}

class HelpDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartQuintorEngine());
    doc.reset(NewQuintorDoc(kObjectDoc));
    QString failure;
    ASSERT_TRUE(ReadQuintorDocument(kPackage, doc.get(), &failure)) << failure.toStdString();
  }
  void TearDown() override {
    doc.reset();
    StopQuintorEngine();
  }
  QuintorDocPtr doc;
};

TEST_F(HelpDocumentTest, TopicsAreTheFixedChapters) {
  const QStringList sources = QDir(kSourceDir).entryList(QStringList{QStringLiteral("*.txt")}, QDir::Files);
  ASSERT_EQ(ChapterCount(doc.get()), uint32_t(sources.size()));
  // The dialogs' help buttons open these topics by number.
  const std::pair<uint32_t, const char*> fixed[] = {
      {0, "Welcome to Zarvo Photo"},
      {8, "\tFinding photos"},
      {12, "\tAdd keyword"},
      {13, "\tAdjusting dates"},
      {14, "\tDate series"},
      {15, "\tEffects"},
      {16, "\t\tEffect sets"},
      {17, "\tImage files that no photo uses"},
      {18, "\tKeywords"},
      {19, "\tNew effect set"},
      {20, "\tRenaming image files"},
  };
  for (const auto& [topic, name] : fixed) EXPECT_EQ(ChapterName(doc.get(), topic), QString::fromUtf8(name)) << topic;
  // Names nest at most three levels, each at most one deeper than the one before.
  int previous = -1;
  for (uint32_t i = 0; i < ChapterCount(doc.get()); ++i) {
    const QString name = ChapterName(doc.get(), i);
    int level = 0;
    while (level < name.size() && name[level] == QLatin1Char('\t')) ++level;
    EXPECT_LE(level, 2) << i;
    EXPECT_LE(level, previous + 1) << i;
    EXPECT_FALSE(name.mid(level).isEmpty()) << i;
    previous = level;
  }
}

TEST_F(HelpDocumentTest, PicturesListsTablesAndCrossReferencesReadBack) {
  // The picture is the generator's drawing, not the caution image of a picture that failed.
  ASSERT_EQ(doc->pictures->count(), 1u);
  // Pictures are read when first drawn; this reads it as drawing would.
  const QImage* image = PictureImage(doc.get(), 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->size(), QSize(440, 250));
  const auto* picture = static_cast<const PictureEntry*>(doc->pictures->entryAtIndex(0));
  ASSERT_NE(picture->path, nullptr);
  EXPECT_TRUE(picture->path->endsWith(QStringLiteral("/Images/window.png")));
  EXPECT_GT(doc->listList->count(), 3u);
  ASSERT_GT(doc->tableList->count(), 1u);
  // Each topic's heading carries its bookmark, whose GUID comes from the topic's id.
  EXPECT_EQ(BookmarkGuid(doc.get(), 0), HelpBookmarkGuid(QStringLiteral("welcome")));

  int references = 0, pictures = 0, tables = 0;
  for (uint32_t i = 0; i < KnotCount(doc.get()); ++i) {
    uint32_t cp = 0;
    const Knot k = KnotAt(doc.get(), i, &cp);
    if (k.type == kKnotPicture) ++pictures;
    if (k.type == kKnotTable && k.kink == kKinkBeg) {
      ++tables;
      KnotInfo table, row;
      TableProps props{};
      ASSERT_TRUE(FetchTable(doc.get(), cp + 1, &table, &row, &props));
      EXPECT_EQ(table.cpFirst, cp);
      EXPECT_EQ(row.kinkCount, uint32_t(props.columns) + 1);
      EXPECT_EQ(props.titleRow, 1);
    }
    if (k.type != kKnotVariable) continue;
    // A cross-reference names an existing bookmark and shows its name.
    ++references;
    EXPECT_EQ(k.value, uint32_t(kVarLink));
    const uint32_t bookmark = BookmarkIndexForGuidIndex(doc.get(), k.value2);
    ASSERT_LT(bookmark, doc->bookmarkList->count()) << "reference at " << cp;
    const QString text = VariableString(doc.get(), nullptr, cp, k.value, 0, k.value2);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_NE(text, QStringLiteral("???"));
  }
  EXPECT_GT(references, 20);
  EXPECT_EQ(pictures, 1);
  EXPECT_EQ(uint64_t(tables), doc->tableList->count());
  // Chapter 8's first bookmark is its heading's, so a reference to it lands on topic 8.
  const uint32_t cp8 = ChapterCp(doc.get(), 8);
  const quint64 first = doc->bookmarkList->indexOfCpAfter(qint32(cp8));
  EXPECT_EQ(BookmarkGuid(doc.get(), uint32_t(first)), HelpBookmarkGuid(QStringLiteral("find")));
}

// The library window in the welcome topic has a plain title bar: the buttons there are the
// desktop's, which draws them in its own way, so the picture shows none (no coloured dots).
TEST_F(HelpDocumentTest, TheWindowPictureHasAPlainTitleBar) {
  ASSERT_EQ(doc->pictures->count(), 1u);
  const QImage* drawn = PictureImage(doc.get(), 0);
  ASSERT_NE(drawn, nullptr);
  const QImage image = drawn->convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(image.size(), QSize(440, 250));
  int coloured = 0;
  for (int y = 2; y < 21; ++y)
    for (int x = 2; x < image.width() - 2; ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() != c.green() || c.green() != c.blue()) ++coloured;
    }
  EXPECT_EQ(coloured, 0);
}

}  // namespace
