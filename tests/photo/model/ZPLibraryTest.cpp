#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

#include "KXAlertHook.h"
#include "KXXmlDecoder.h"
#include "KXXmlEncoder.h"
#include "TestEnv.h"
#include "ZPCatalogueTags.h"
#include "ZPEffectChain.h"
#include "ZPEffectSets.h"
#include "ZPFileRef.h"
#include "ZPGeometryText.h"
#include "ZPLibrary.h"

namespace {

const QString kCorrupted =
    "The library contents have been corrupted.\n\nPlease contact Zarvosoft for help using the commands on the Help "
    "menu.";
const QString kNewer =
    "The library was created by a leter version of Zarvo Photo. Please go to our website for an update.";
const QString kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const QString kUnreadable = "The library could not be opened. ";

// Collects the alerts the model asks for instead of letting them reach the log.
struct AlertCatcher {
  std::vector<std::pair<QString, QString>> shown;
  AlertCatcher() {
    KXAlertHook::setHandler([this](const QString& message, const QString& moreInfo, const QStringList&) {
      shown.emplace_back(message, moreInfo);
      return 0;
    });
  }
  ~AlertCatcher() { KXAlertHook::setHandler({}); }
};

std::shared_ptr<ZPPhoto> libTestPhoto(ZPLibrary& library, ZPFolder& folder, const QString& path) {
  auto photo = std::make_shared<ZPPhoto>(&library);
  photo->setFileRef(library.fileRefForPath(path));
  folder.photos().push_back(photo);
  return photo;
}

// A canonical description of a library's content, independent of keyword ids and save numbers.
void libTestDumpContainer(const ZPGroup& g, int depth, QString& out) {
  out += QString(depth * 2, ' ') + (g.isFolder() ? "folder " : "group ") + g.guid() + " [" + g.name() + "] type " +
         QString::number(g.groupType()) + (g.isClosed() ? " closed" : "") + "\n";
  if (g.isFolder()) {
    const auto& f = static_cast<const ZPFolder&>(g);
    out += QString(depth * 2 + 2, ' ') + "selection " + f.selection().archive() + "\n";
    for (const auto& p : f.photos()) {
      out += QString(depth * 2 + 2, ' ') + "photo " + p->guid() + " " + (p->fileRef() ? p->fileRef()->path() : "-") +
             " [" + p->caption() + "] {" + p->keywordList() + "} " + (p->isMarked() ? "marked " : "") +
             (p->cropRect().width() != 0 && p->cropRect().height() != 0 ? ZPGeometryText::stringFromRect(p->cropRect())
                                                                        : QString("no crop")) +
             " thumb " + QString::number(p->thumbnailDate()) + " filters " + QString::number(p->filterDicts().size()) +
             "\n";
      for (const auto& entry : p->filterDicts())
        for (const auto& [k, v] : entry.items())
          out += QString(depth * 2 + 4, ' ') + k + " " + QString::number(v.index()) + "\n";
    }
  }
  for (const auto& f : g.folders()) libTestDumpContainer(*f, depth + 1, out);
}

QString libTestDump(const ZPLibrary& library) {
  QString out = "cache " + library.cacheFolderName() + "\n";
  for (const auto& g : library.groups()) libTestDumpContainer(*g, 0, out);
  return out;
}

// A library with a bit of everything the catalogue carries.
struct RichLibrary {
  zvtest::ScopedHome home;
  ZPLibrary library;
  std::shared_ptr<ZPFolder> trips, summer, beach;
  std::shared_ptr<ZPPhoto> first, second, third, fourth;

  RichLibrary() {
    library.setCacheFolderName("Pictures+Family");
    library.mutableKeywords() << "unused";
    auto group = std::make_shared<ZPGroup>(&library);
    group->setName("Travel & <More>");
    library.groups().push_back(group);
    trips = group->makeNewFolder();
    trips->setName("Trips");
    summer = trips->makeNewFolder();
    summer->setName("Summer \"24\"");
    summer->setClosed(true);
    beach = summer->makeNewFolder();
    beach->setName("");

    const QString pictures = home.path() + "/Pictures";
    first = libTestPhoto(library, *trips, pictures + "/a.jpg");
    first->setCaption("Line one\nline \"two\" & <three>");
    first->setKeywordList("sea \"New York\" Ann's");
    first->setMarked(true);
    first->setCropRect(QRectF(10, 20, 600.5, 400));
    first->setThumbnailDate(1700000000123ull);
    ZPFilterEntry entry("CIColorControls");
    entry.setValue("inputSaturation", 1.5);
    entry.setValue("inputCenter", ZPFilterVector{0.25, -1});
    entry.setValue("inputColor", ZPFilterColor{1, 0, 0.2, 1});
    entry.setValue("inputText", QString("x"));
    first->filterDicts().push_back(entry);
    second = libTestPhoto(library, *trips, pictures + "/b.jpg");
    second->setCropRect(QRectF(0, 0, 0, 50));  // no crop: width 0
    third = libTestPhoto(library, *summer, "/srv/photos/c.jpg");
    third->setKeywordList("sky SEA");
    fourth = libTestPhoto(library, *beach, pictures + "/a.jpg");  // same file as the first
    ZPIndexSet sel;
    sel.addRange(0, 1);
    trips->setSelection(sel);

    auto search = std::make_shared<ZPGroup>(&library);
    search->setName("Search");
    search->setGroupType(ZPGroup::SearchResults);
    search->setClosed(true);
    library.groups().push_back(search);
    auto empty = std::make_shared<ZPGroup>(&library);
    empty->setGroupType(ZPGroup::UndeletedFiles);
    library.groups().push_back(empty);

    library.setWindowFrame(QRectF(100, 200, 800, 600));
    library.setSelectedFolder(trips);
    library.setSelectedPhoto(second);
    ZPIndexSet gridSel;
    gridSel.addIndex(1);
    library.setSelection(gridSel);
    library.setSplit0Position(180);
    library.setSplit1Position(420);
  }
};

TEST(ZPLibrary, CatalogueRoundTripsToTheSameLibraryAndBytes) {
  RichLibrary rich;
  const QString text = rich.library.catalogueText();

  ZPLibrary read;
  ZPAlertText alert;
  ASSERT_TRUE(read.readLibraryText(text, &alert)) << alert.text.toStdString();
  EXPECT_EQ(libTestDump(read).toStdString(), libTestDump(rich.library).toStdString());
  EXPECT_EQ(read.catalogueText().toStdString(), text.toStdString());

  // Shared file references stay shared; the window state comes back.
  const auto& trips = read.groups()[0]->folders()[0];
  const auto& beach = trips->folders()[0]->folders()[0];
  EXPECT_EQ(trips->photos()[0]->fileRef(), beach->photos()[0]->fileRef());
  EXPECT_EQ(read.selectedFolder(), trips);
  EXPECT_EQ(read.selectedPhoto(), trips->photos()[1]);
  EXPECT_EQ(read.windowFrame(), QRectF(100, 200, 800, 600));
  EXPECT_EQ(read.split1Position(), 420u);
  EXPECT_EQ(read.selection().archive(), "1");
  EXPECT_EQ(read.photoGuids().size(), 4);
  EXPECT_EQ(read.keywords(), (QStringList{"sea", "\"New York\"", "Ann's", "sky"}));
}

// The pixel size of the picture a crop was cut on is kept beside the crop, so that the crop can
// follow a file given a picture of another size; a catalogue without it (an older one, or a crop
// whose picture was never known) reads and writes as before, and a damaged one counts as unknown.
TEST(ZPLibrary, TheSizeOfThePictureACropWasCutOnIsKeptBesideIt) {
  struct Case {
    const char* stored;
    QSizeF read;
  };
  const Case cases[] = {
      {"{1200, 800.5}", QSizeF(1200, 800.5)},
      {"{0, 800}", QSizeF()},
      {"{-5, 800}", QSizeF()},
      {"nonsense", QSizeF()},
  };
  RichLibrary rich;
  rich.first->setCropRect(QRectF(10, 20, 600.5, 400), QSizeF(1200, 800.5));
  const QString text = rich.library.catalogueText();
  const QString written = "\t\t\t<crop>{{10, 20}, {600.5, 400}}</crop>\n\t\t\t<cropfrom>{1200, 800.5}</cropfrom>\n";
  ASSERT_TRUE(text.contains(written + "\t\t\t<filters>\n")) << text.toStdString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    QString stored = text;
    stored.replace("{1200, 800.5}", c.stored);
    ZPLibrary read;
    ZPAlertText alert;
    ASSERT_TRUE(read.readLibraryText(stored, &alert)) << alert.text.toStdString();
    const auto& photo = read.groups()[0]->folders()[0]->photos()[0];
    EXPECT_EQ(photo->cropRect(), QRectF(10, 20, 600.5, 400));
    EXPECT_EQ(photo->cropSource(), c.read);
    const QString again = read.catalogueText();
    EXPECT_EQ(again.contains("<cropfrom>"), !c.read.isEmpty());
    if (!c.read.isEmpty()) {
      EXPECT_EQ(again.toStdString(), text.toStdString());
    }
  }
}

// The orientation the file had when a crop was cut is kept beside the crop's picture size, so
// that the crop turns with a file turned by its tag; a catalogue without it (an older one) or with
// one out of range reads the crop as cut under the file's present orientation, unknown until the
// crop is fitted, and writes none.
TEST(ZPLibrary, TheOrientationACropWasCutUnderIsKeptBesideIt) {
  const struct {
    const char* stored;
    int read;
  } cases[] = {{"6", 6}, {"1", 1}, {"8", 8}, {"9", 0}, {"0", 0}, {"-3", 0}, {"nonsense", 0}};
  RichLibrary rich;
  rich.first->setCropRect(QRectF(10, 20, 600, 400), QSizeF(1200, 800), 6);
  const QString text = rich.library.catalogueText();
  const QString written = "\t\t\t<cropfrom>{1200, 800}</cropfrom>\n\t\t\t<croporient>6</croporient>\n";
  ASSERT_TRUE(text.contains(written)) << text.toStdString();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    QString stored = text;
    stored.replace("<croporient>6<", QStringLiteral("<croporient>%1<").arg(QString::fromUtf8(c.stored)));
    ZPLibrary read;
    ZPAlertText alert;
    ASSERT_TRUE(read.readLibraryText(stored, &alert)) << alert.text.toStdString();
    const auto& photo = read.groups()[0]->folders()[0]->photos()[0];
    EXPECT_EQ(photo->cropRect(), QRectF(10, 20, 600, 400));
    EXPECT_EQ(photo->cropSource(), QSizeF(1200, 800));
    EXPECT_EQ(photo->cropOrientation(), c.read);
    EXPECT_EQ(read.catalogueText().contains("<croporient>"), c.read != 0);
  }
  // A catalogue of an older version, and a crop taken away: none is kept.
  QString older = text;
  older.remove("\t\t\t<croporient>6</croporient>\n");
  ZPLibrary read;
  ZPAlertText alert;
  ASSERT_TRUE(read.readLibraryText(older, &alert)) << alert.text.toStdString();
  const auto& photo = read.groups()[0]->folders()[0]->photos()[0];
  EXPECT_EQ(photo->cropOrientation(), 0);
  photo->setCropRect(QRectF());
  EXPECT_EQ(photo->cropOrientation(), 0);
}

TEST(ZPLibrary, CatalogueFollowsTheStoredGrammar) {
  RichLibrary rich;
  const QString text = rich.library.catalogueText();
  const QString home = rich.home.path();
  EXPECT_TRUE(text.startsWith(kHeader + "<Photo ver=\"0\">\n\t<cache>Pictures+Family</cache>\n\t<window>\n"));
  EXPECT_FALSE(text.contains("version=\"0\">\n\t"));
  // Two files of one folder share its element; the home folder is written as "~".
  EXPECT_TRUE(
      text.contains("\t<files>\n\t\t<folders>\n\t\t\t<folder seq=\"0\" path=\"~/Pictures\"/>\n"
                    "\t\t\t<folder seq=\"1\" path=\"/srv/photos\"/>\n\t\t</folders>\n"));
  EXPECT_TRUE(
      text.contains("<ref seq=\"0\" folder=\"0\" id=\"" + rich.first->fileRef()->guid() + "\" file=\"a.jpg\"/>"));
  EXPECT_TRUE(
      text.contains("<ref seq=\"2\" folder=\"1\" id=\"" + rich.third->fileRef()->guid() + "\" file=\"c.jpg\"/>"));
  EXPECT_EQ(text.count("<ref "), 3);
  // Keywords by first use; "unused" is not written.
  EXPECT_TRUE(text.contains(
      "\t<keys>\n\t\t<key seq=\"0\" keyword=\"sea\"/>\n\t\t<key seq=\"1\" keyword=\"&quot;New York&quot;\"/>\n"
      "\t\t<key seq=\"2\" keyword=\"Ann's\"/>\n\t\t<key seq=\"3\" keyword=\"sky\"/>\n\t</keys>\n"));
  EXPECT_TRUE(text.contains("<photo seq=\"0\" ref=\"0\" id=\"" + rich.first->guid() +
                            "\">\n\t\t\t<mark>1</mark>\n"
                            "\t\t\t<caption>Line one\nline &quot;two&quot; &amp; &lt;three&gt;</caption>\n"
                            "\t\t\t<keys>0 1 2</keys>\n\t\t\t<thumb>1700000000123</thumb>\n"
                            "\t\t\t<crop>{{10, 20}, {600.5, 400}}</crop>\n\t\t\t<filters>\n"));
  EXPECT_TRUE(
      text.contains("<photo seq=\"1\" ref=\"1\" id=\"" + rich.second->guid() + "\"></photo>\n"));  // crop of width 0
  EXPECT_TRUE(text.contains("<keys>3 0</keys>"));
  EXPECT_TRUE(text.contains("<photo seq=\"3\" ref=\"0\" id=\"" + rich.fourth->guid() + "\"></photo>\n"));
  // Groups and folders.
  EXPECT_TRUE(text.contains("<group seq=\"0\" id=\"" + rich.library.groups()[0]->guid() +
                            "\" name=\"Travel &amp; &lt;More&gt;\">"));
  EXPECT_TRUE(text.contains("<folder seq=\"0\" id=\"" + rich.trips->guid() +
                            "\" name=\"Trips\">\n"
                            "\t\t\t\t\t<photos>0 1</photos>\n\t\t\t\t\t<selection>0-1</selection>\n"));
  EXPECT_TRUE(text.contains("<folder seq=\"1\" id=\"" + rich.summer->guid() +
                            "\" name=\"Summer &quot;24&quot;\">\n"
                            "\t\t\t\t\t\t\t<hide>1</hide>\n\t\t\t\t\t\t\t<photos>2</photos>\n"));
  EXPECT_TRUE(text.contains("<folder seq=\"2\" id=\"" + rich.beach->guid() + "\">"));  // empty name left out
  EXPECT_TRUE(text.contains("\t\t<group seq=\"1\" id=\"" + rich.library.groups()[1]->guid() +
                            "\" name=\"Search\">\n\t\t\t<type>search</type>\n\t\t\t<hide>1</hide>\n\t\t</group>\n"));
  EXPECT_TRUE(text.contains("<type>undeleted</type>"));
  EXPECT_TRUE(
      text.contains("\t<window>\n\t\t<frame>{{100, 200}, {800, 600}}</frame>\n\t\t<folder>0</folder>\n"
                    "\t\t<photo>1</photo>\n\t\t<selection>1</selection>\n\t\t<split0>180</split0>\n"
                    "\t\t<split1>420</split1>\n\t</window>\n"));
  EXPECT_TRUE(text.endsWith("\t</structure>\n</Photo>\n"));
  // Write order: window, files, keys, photos, structure.
  EXPECT_LT(text.indexOf("<window>"), text.indexOf("<files>"));
  EXPECT_LT(text.indexOf("<files>"), text.indexOf("<keys>"));
  EXPECT_LT(text.indexOf("<keys>"), text.indexOf("<photos>"));
  EXPECT_LT(text.indexOf("<photos>"), text.indexOf("<structure>"));
}

TEST(ZPLibrary, KeywordsAreNumberedByFirstUse) {
  ZPLibrary library;
  auto group = std::make_shared<ZPGroup>(&library);
  library.groups().push_back(group);
  auto a = group->makeNewFolder();
  auto b = group->makeNewFolder();
  libTestPhoto(library, *a, "/p/1.jpg");
  library.mutableKeywords() << "alpha"
                            << "beta";
  libTestPhoto(library, *b, "/p/2.jpg")->setKeywordList("beta");
  const QString text = library.catalogueText();
  EXPECT_TRUE(text.contains("<keys>\n\t\t<key seq=\"0\" keyword=\"beta\"/>\n\t</keys>")) << text.toStdString();
  EXPECT_TRUE(text.contains("<keys>0</keys>"));
}

TEST(ZPLibrary, KeysElementOnlyWhenTheLibraryHasKeywords) {
  ZPLibrary library;
  auto group = std::make_shared<ZPGroup>(&library);
  library.groups().push_back(group);
  libTestPhoto(library, *group->makeNewFolder(), "/p/1.jpg");
  EXPECT_FALSE(library.catalogueText().contains("<keys"));
  library.mutableKeywords() << "nobody";
  EXPECT_TRUE(library.catalogueText().contains("\t<keys></keys>\n"));
}

TEST(ZPLibrary, CatalogueReadsTheSameWhateverTheProcessWideTagTable) {
  // Another reader (the text engine, a fuzz target) may leave a table with other numbers as the
  // process-wide default; the catalogue reader must not depend on it.
  RichLibrary rich;
  const QString text = rich.library.catalogueText();
  auto previous = KXXmlDecoder::classKeyDecoder();
  auto foreign = std::make_shared<KXXmlKeyTable>();
  foreign->add(ZPTag::PhotoElement, QStringLiteral("Photo"));
  foreign->add(ZPTag::Photo, QStringLiteral("photo"));
  foreign->add(ZPTag::Files, QStringLiteral("structure"));
  for (const auto& table : {std::shared_ptr<KXXmlKeyTable>(), foreign}) {
    KXXmlDecoder::setClassKeyDecoder(table);
    ZPLibrary read;
    ZPAlertText alert;
    EXPECT_TRUE(read.readLibraryText(text, &alert)) << alert.text.toStdString();
    EXPECT_EQ(libTestDump(read).toStdString(), libTestDump(rich.library).toStdString());
  }
  KXXmlDecoder::setClassKeyDecoder(previous);
}

TEST(ZPLibrary, FolderSelectionOfTheFirstPhotoAloneIsNotWritten) {
  ZPLibrary library;
  auto group = std::make_shared<ZPGroup>(&library);
  library.groups().push_back(group);
  auto folder = group->makeNewFolder();
  for (int i = 0; i < 8; ++i) libTestPhoto(library, *folder, QString("/p/%1.jpg").arg(i));
  ZPIndexSet sel;
  sel.addIndex(0);
  folder->setSelection(sel);
  QString text = library.catalogueText();
  EXPECT_FALSE(text.contains("<selection>"));
  ZPLibrary read;
  ASSERT_TRUE(read.readLibraryText(text));
  EXPECT_TRUE(static_cast<ZPFolder&>(*read.groups()[0]->folders()[0]).selection().isEmpty());

  sel.addRange(0, 3);
  sel.addIndex(7);
  folder->setSelection(sel);
  EXPECT_TRUE(library.catalogueText().contains("<selection>0-3 7</selection>"));
}

// A catalogue holding keywords and their twins written with an invisible character at an edge
// (by another program) opens with each twin joined to its keyword, and every photo that carried a
// twin carries the keyword, also after a save and a new read, wherever the twins stand in the list
// (a keyword joined earlier in the list moves the numbers of the keywords after it).
TEST(ZPLibrary, APhotoKeepsAKeywordJoinedWithItsInvisibleTwinThroughASave) {
  zvtest::ScopedHome home;
  const QString zw = QString::fromUtf16(u"\u200B");
  const struct {
    const char* name;
    QStringList keys;  // in the catalogue's order; the photos name them by position
    QStringList photoKeys;
    QStringList expected;  // each photo's keywords once opened and once saved and read again
  } cases[] = {
      {"each twin after its keyword",
       {"dog", "dog" + zw, "cat", "cat" + zw},
       {"1", "3", "3 1", "0 2"},
       {"dog", "cat", "cat dog", "dog cat"}},
      {"each twin before its keyword",
       {zw + "dog", "dog", zw + "cat", "cat"},
       {"0", "1", "2", "3 0"},
       {"dog", "dog", "cat", "cat dog"}},
      {"a keyword between",
       {"sea", "dog" + zw, "dog", "cat", "cat" + zw, "sky"},
       {"2", "4", "4 1 5", "0"},
       {"dog", "cat", "cat dog sky", "sea"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString text =
        kHeader + "<Photo><files><refs><ref seq=\"0\" folder=\"-1\" id=\"R0\" file=\"x.jpg\"/></refs></files><keys>";
    for (qsizetype i = 0; i < c.keys.size(); ++i)
      text += QStringLiteral("<key seq=\"%1\" keyword=\"%2\"/>").arg(i).arg(c.keys[i]);
    text += "</keys><photos>";
    QStringList seqs;
    for (qsizetype i = 0; i < c.photoKeys.size(); ++i) {
      text +=
          QStringLiteral("<photo seq=\"%1\" ref=\"0\" id=\"P%1\"><keys>%2</keys></photo>").arg(i).arg(c.photoKeys[i]);
      seqs << QString::number(i);
    }
    text += "</photos><structure><group id=\"G\"><folders><folder seq=\"0\" id=\"F\"><photos>" + seqs.join(' ') +
            "</photos></folder></folders></group></structure></Photo>";
    const auto keywordsOf = [](ZPLibrary& library) {
      QStringList lists;
      for (const auto& photo : library.groups().at(0)->folders().at(0)->photos()) lists << photo->keywordList();
      return lists;
    };
    ZPLibrary opened;
    ASSERT_TRUE(opened.readLibraryText(text));
    EXPECT_EQ(keywordsOf(opened), c.expected);
    ZPLibrary reread;
    ASSERT_TRUE(reread.readLibraryText(opened.catalogueText()));
    EXPECT_EQ(keywordsOf(reread), c.expected) << "after a save";
  }
}

TEST(ZPLibrary, ReaderRulesForReferencesKeywordsAndVersions) {
  zvtest::ScopedHome home;
  AlertCatcher alerts;
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  ZPLibrary library;
  ASSERT_TRUE(library.readLibraryText(kHeader +
                                      "<Photo version=\"0\"><files><folders><folder seq=\"0\" path=\"~/Pictures\"/>"
                                      "</folders><refs><ref seq=\"0\" folder=\"-1\" id=\"R0\" file=\"x.jpg\"/>"
                                      "<ref seq=\"1\" folder=\"0\" id=\"R1\" file=\"y.jpg\"/>"
                                      "<ref seq=\"2\" folder=\"5\" id=\"R2\" file=\"z.jpg\"/></refs></files>"
                                      "<keys><key seq=\"0\" keyword=\"a\"/><key seq=\"1\"/></keys>"
                                      "<photos><photo seq=\"0\" ref=\"1\" id=\"P0\"><keys>1 0 2 -1 7</keys></photo>"
                                      "</photos><structure><group id=\"G\"><folders><folder seq=\"0\" id=\"F\">"
                                      "<photos>0 9 -3 0</photos></folder></folders></group></structure></Photo>"));
  EXPECT_EQ(library.fileRefForGuid("R0")->path(), docs + "/x.jpg");
  EXPECT_TRUE(QDir(docs).exists());
  EXPECT_EQ(library.fileRefForGuid("R1")->path(), home.path() + "/Pictures/y.jpg");
  EXPECT_EQ(library.fileRefForGuid("R2")->path(), docs + "/z.jpg");
  EXPECT_EQ(library.keywords(), (QStringList{"a", ""}));
  const auto& folder = library.groups()[0]->folders()[0];
  ASSERT_EQ(folder->photos().size(), 2u);  // out-of-range numbers skipped
  EXPECT_EQ(folder->photos()[0], folder->photos()[1]);
  EXPECT_EQ(folder->photos()[0]->keywords(), (std::vector<qint64>{1, 0}));

  // Type names are compared exactly.
  ZPLibrary types;
  ASSERT_TRUE(types.readLibraryText(kHeader + "<Photo><structure><group><type>Search</type></group>"
                                              "<group><type>undeleted</type></group></structure></Photo>"));
  EXPECT_EQ(types.groups()[0]->groupType(), ZPGroup::Normal);
  EXPECT_EQ(types.groups()[1]->groupType(), ZPGroup::UndeletedFiles);

  // "ver" is what is written; "version" is what is checked.
  ZPLibrary ok;
  EXPECT_TRUE(ok.readLibraryText(kHeader + "<Photo ver=\"3\"></Photo>"));
  ZPLibrary newer;
  ZPAlertText alert;
  EXPECT_FALSE(newer.readLibraryText(kHeader + "<Photo version=\"1\"></Photo>", &alert));
  EXPECT_EQ(alert.title, "Can't read photo library.");
  EXPECT_EQ(alert.text, kNewer);
}

TEST(ZPLibrary, ReferencesOfOnePathBecomeOneWhateverTheCatalogueSize) {
  // Large catalogues check their references side by side; the outcome must not depend on it.
  for (int count : {10, 1000}) {
    QString refs, photos, numbers;
    for (int i = 0; i < count; ++i) {
      // Every tenth reference names the file of the one before it.
      const int file = i % 10 == 9 ? i - 1 : i;
      refs += QString("<ref seq=\"%1\" folder=\"0\" id=\"R%1\" file=\"%2.jpg\"/>").arg(i).arg(file);
      photos += QString("<photo seq=\"%1\" ref=\"%1\" id=\"P%1\"/>").arg(i);
      numbers += QString::number(i) + " ";
    }
    ZPLibrary library;
    ASSERT_TRUE(library.readLibraryText(kHeader +
                                        "<Photo><files><folders><folder seq=\"0\" path=\"/nowhere\"/>"
                                        "</folders><refs>" +
                                        refs + "</refs></files><photos>" + photos +
                                        "</photos><structure><group><folders><folder><photos>" + numbers +
                                        "</photos></folder></folders></group></structure></Photo>"));
    EXPECT_EQ(library.fileRefCount(), count - count / 10);
    const auto& shown = library.groups()[0]->folders()[0]->photos();
    ASSERT_EQ(int(shown.size()), count);
    for (int i = 0; i < count; ++i) {
      const int file = i % 10 == 9 ? i - 1 : i;
      EXPECT_EQ(shown[i]->fileRef()->path(), QString("/nowhere/%1.jpg").arg(file));
      EXPECT_EQ(shown[i]->fileRef(), library.fileRefForPathIfExists(shown[i]->fileRef()->path()));
      EXPECT_TRUE(shown[i]->isFileLost());
    }
    EXPECT_EQ(library.orderedFileRefs()[9], library.orderedFileRefs()[8]);
  }
}

// Tests that change the process-wide effect sets; the sets and their dirty mark come back
// afterwards even when an assertion ends the test early.
class ZPLibraryEffectSetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = ZPEffectSets::shared().sets();
    savedDirty = ZPEffectSets::shared().isDirty();
  }
  void TearDown() override {
    ZPEffectSets::shared().sets() = saved;
    ZPEffectSets::shared().setDirty(savedDirty);
  }
  QMap<QString, ZPEffectChain> saved;
  bool savedDirty = false;
};

TEST_F(ZPLibraryEffectSetsTest, EffectsElementAddsSetsWithoutReplacingOnes) {
  auto& sets = ZPEffectSets::shared();
  sets.sets().clear();
  sets.setDirty(false);
  sets.sets().insert("Warm", {ZPFilterEntry("Mine")});

  ZPEffectSets source;
  source.sets().insert("Warm", {ZPFilterEntry("Theirs")});
  source.sets().insert("Cold", {ZPFilterEntry("CIColorControls"), ZPFilterEntry("CISepiaTone")});
  KXXmlEncoder e;
  e.openTag("Photo");
  source.writeEffectSets(e);
  e.openTag("structure");
  e.openTag("group");
  e.closeTag("group");
  e.closeTag("structure");
  e.closeTag("Photo");

  ZPLibrary library;
  ASSERT_TRUE(library.readLibraryText(e.xml()));
  EXPECT_EQ(library.groups().size(), 1u);  // reading went on after the sets
  EXPECT_EQ(sets.sets().value("Warm")[0].filterName(), "Mine");
  ASSERT_EQ(sets.sets().value("Cold").size(), 2u);
  EXPECT_EQ(sets.sets().value("Cold")[1].filterName(), "CISepiaTone");
  EXPECT_TRUE(sets.isDirty());
  // A library with an "effects" element is written without it.
  EXPECT_FALSE(library.catalogueText().contains("effect"));
}

TEST(ZPLibrary, DamagedCataloguesGiveTheAlertAndNeverCrash) {
  AlertCatcher alerts;
  const QString deep = QString("<folders><folder>").repeated(100000);
  const QString deepUnknown = QString("<x>").repeated(200000) + QString("</x>").repeated(200000);
  const struct {
    const char* name;
    QString text;
    QString alert;  // empty: reads successfully
  } cases[] = {
      {"no element", kHeader, kCorrupted},
      {"other root", kHeader + "<Library></Library>", kCorrupted},
      {"ref out of range", kHeader + "<Photo><photos><photo seq=\"0\" ref=\"0\" id=\"a\"/></photos></Photo>",
       kCorrupted},
      {"huge ref",
       kHeader + "<Photo><files><refs><ref folder=\"0\" file=\"a\"/></refs></files><photos><photo "
                 "ref=\"99999999999999999999\"/></photos></Photo>",
       kCorrupted},
      {"negative ref",
       kHeader + "<Photo><files><refs><ref folder=\"0\" file=\"a\"/></refs></files><photos><photo "
                 "ref=\"-1\"/></photos></Photo>",
       kCorrupted},
      {"not a group", kHeader + "<Photo><structure><folder/></structure></Photo>", kCorrupted},
      {"ends in photos", kHeader + "<Photo><photos>\n", kCorrupted},
      {"ends in structure", kHeader + "<Photo><structure><group><folders>", kCorrupted},
      {"ends between elements", kHeader + "<Photo><cache>c</cache>\n",
       kUnreadable + "the text ends on line 3 before <Photo> is closed"},
      {"ends in window", kHeader + "<Photo>\n<window><split0>4",
       kUnreadable + "the text ends on line 3 before <split0> is closed"},
      {"ends in files", kHeader + "<Photo><files><refs><ref folder=\"0\" fi", kCorrupted},
      {"ends in keys", kHeader + "<Photo><keys><key keyword=\"a\"/>", kCorrupted},
      {"garbage between elements", kHeader + "<Photo><cache>c</cache> junk <photos></photos></Photo>",
       kUnreadable +
           "this is not a valid XML file (offset 0x3f): text stands between the elements on line 2 (inside <Photo>)"},
      {"deep folders", kHeader + "<Photo><structure><group>" + deep, kCorrupted},
      {"deep unknown", kHeader + "<Photo>" + deepUnknown + "<cache>c</cache></Photo>", QString()},
      {"bad numbers",
       kHeader + "<Photo><window><folder>zz</folder><split0>-4</split0><selection>9-1 x</selection>"
                 "<frame>{{nan, 1e999}, {-, .}}</frame></window><structure><group><folders><folder>"
                 "<photos>a b 3x</photos></folder></folders></group></structure></Photo>",
       QString()},
      {"huge selection",
       kHeader + "<Photo><structure><group><folders><folder><selection>0-18446744073709551615"
                 "</selection></folder></folders></group></structure></Photo>",
       QString()},
  };
  for (const auto& c : cases) {
    ZPLibrary library;
    ZPAlertText alert;
    const bool ok = library.readLibraryText(c.text, &alert);
    if (c.alert.isEmpty()) {
      EXPECT_TRUE(ok) << c.name << ": " << alert.text.toStdString();
    } else {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(alert.title, "Can't read photo library.") << c.name;
      EXPECT_EQ(alert.text.toStdString(), c.alert.toStdString()) << c.name;
    }
  }
}

TEST(ZPLibrary, OddButReadableCataloguesRewriteStably) {
  // What reads is written in the program's own form, which then reads and writes unchanged.
  const QString files =
      "<files><folders><folder seq=\"0\" path=\"/p/\"/></folders><refs>"
      "<ref seq=\"0\" folder=\"0\" id=\"A\" file=\"/a.jpg\"/>"
      "<ref seq=\"1\" folder=\"0\" id=\"B\" file=\"\"/>"
      "<ref seq=\"2\" folder=\"0\" id=\"C\" file=\"x//c.jpg\"/></refs></files>";
  const QString texts[] = {
      // Slashes doubled where folder and name meet, an empty name, a name with folders in it.
      kHeader + "<Photo>" + files +
          "<photos><photo ref=\"0\"/><photo ref=\"1\"/><photo ref=\"2\"/></photos>"
          "<structure><group><folders><folder><photos>0 1 2</photos></folder></folders></group></structure></Photo>",
      // The window names a photo that no folder holds, and a folder number nothing has.
      kHeader + "<Photo><window><folder>0</folder><photo>1</photo></window>" + files +
          "<photos><photo ref=\"0\"/><photo ref=\"1\"/></photos><structure><group><folders><folder seq=\"0\">"
          "<photos>0</photos></folder></folders></group></structure></Photo>",
  };
  for (const QString& text : texts) {
    ZPLibrary library;
    ASSERT_TRUE(library.readLibraryText(text));
    const QString written = library.catalogueText();
    ZPLibrary again;
    ASSERT_TRUE(again.readLibraryText(written));
    EXPECT_EQ(again.catalogueText().toStdString(), written.toStdString());
  }
}

// A catalogue cut anywhere short of the root's end tag is refused, never read as a smaller
// library: cut inside one of the large sections it is a damaged library, anywhere else the
// decoder's reason says where the text ends.
TEST(ZPLibrary, EveryTruncationOfACatalogueIsRefused) {
  RichLibrary rich;
  AlertCatcher alerts;
  const QString text = rich.library.catalogueText();
  const qsizetype rootEnd = text.lastIndexOf("</Photo>") + 8;
  ASSERT_GT(rootEnd, 8);
  // Where each large section's content lies: from the end of its start tag to the end of its end tag.
  std::vector<std::pair<qsizetype, qsizetype>> sections;
  for (const char* section : {"files", "keys", "photos", "structure"}) {
    const QString open = QString("\n\t<%1>").arg(section), close = QString("\n\t</%1>").arg(section);
    const qsizetype from = text.indexOf(open), to = text.indexOf(close, from);
    ASSERT_TRUE(from >= 0 && to > from) << section;
    sections.emplace_back(from + open.size(), to + close.size());
  }
  for (qsizetype n = 0; n < rootEnd; ++n) {
    ZPLibrary library;
    ZPAlertText alert;
    ASSERT_FALSE(library.readLibraryText(text.left(n), &alert)) << n;
    EXPECT_EQ(alert.title, "Can't read photo library.") << n;
    const bool inSection =
        std::any_of(sections.begin(), sections.end(), [n](const auto& s) { return n >= s.first && n < s.second; });
    const qsizetype rootStart = text.indexOf("<Photo");
    if (inSection)
      EXPECT_EQ(alert.text.toStdString(), kCorrupted.toStdString()) << n;
    else if (n > text.indexOf(QLatin1Char('>'), rootStart) + 1)  // the root element is open
      EXPECT_TRUE(alert.text.startsWith(kUnreadable + "the text ends on line ")) << n << alert.text.toStdString();
    else
      EXPECT_TRUE(alert.text == kCorrupted || alert.text.startsWith(kUnreadable)) << n << alert.text.toStdString();
  }
  // Only what follows the root may go.
  for (qsizetype n = rootEnd; n <= text.size(); ++n) EXPECT_TRUE(ZPLibrary().readLibraryText(text.left(n))) << n;
}

// One tag damaged anywhere in a catalogue: a missing end tag, an extra end tag, a missing
// start tag or a renamed end tag. Each of these is refused, never read as part of a library.
TEST(ZPLibrary, EverySingleTagDamageIsRefused) {
  RichLibrary rich;
  AlertCatcher alerts;
  const QString text = rich.library.catalogueText();
  static const QRegularExpression tag("<(/?)([A-Za-z0-9]+)[^>]*?(/?)>");
  const qsizetype rootEnd = text.lastIndexOf("</Photo>");
  int damages = 0;
  auto refused = [&](const QString& damaged, const QString& what) {
    ++damages;
    ZPLibrary library;
    ZPAlertText alert;
    EXPECT_FALSE(library.readLibraryText(damaged, &alert)) << what.toStdString();
    EXPECT_EQ(alert.title, "Can't read photo library.") << what.toStdString();
  };
  for (auto it = tag.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (m.captured(3) == "/") continue;  // an empty element has no end tag to lose
    const QString where = QString(" %1 at %2").arg(m.captured(0)).arg(m.capturedStart());
    const QString before = text.left(m.capturedStart()), after = text.mid(m.capturedEnd());
    if (m.captured(1) == "/") {
      refused(before + after, "missing" + where);
      refused(before + "</" + m.captured(2) + "x>" + after, "renamed" + where);
      // A second end tag after the root's is text after the catalogue, which is not read.
      if (m.capturedStart() < rootEnd) refused(before + m.captured(0) + m.captured(0) + after, "extra" + where);
    } else {
      refused(before + after, "missing start" + where);
    }
  }
  EXPECT_GT(damages, 100);

  // What the user is told.
  const qsizetype caption = text.indexOf("</caption>");
  auto lineOf = [](const QString& t, qsizetype at) { return int(t.left(at).count('\n')) + 1; };
  const QString noPhotosStart = QString(text).replace("\n\t<photos>", "");
  const QString strayRootEnd = QString(text).replace("\n\t</photos>", "\n\t</photos>\n</Photo>");
  const struct {
    const char* name;
    QString text;
    QString alert;
  } cases[] = {
      {"missing </caption>", text.left(caption) + text.mid(caption + 10),
       kUnreadable + QString("the end tag </photo> on line %1 doesn't close <caption>")
                         .arg(lineOf(text, text.indexOf("</photo>", caption)))},
      {"missing <photos>", noPhotosStart,
       kUnreadable + QString("the end tag </photos> on line %1 doesn't close <Photo>")
                         .arg(lineOf(noPhotosStart, noPhotosStart.indexOf("</photos>")))},
      {"stray </Photo>", strayRootEnd,
       kUnreadable + QString("the text goes on after the end of the document on line %1")
                         .arg(lineOf(strayRootEnd, strayRootEnd.indexOf("<structure>")))},
      // One stray character is the text's last: it is looked at all the same, as expat does.
      {"a character after the root", text.trimmed() + "#",
       kUnreadable + QString("the text goes on after the end of the document on line %1")
                         .arg(lineOf(text, text.lastIndexOf("</Photo>")))},
  };
  for (const auto& c : cases) {
    ZPLibrary library;
    ZPAlertText alert;
    EXPECT_FALSE(library.readLibraryText(c.text, &alert)) << c.name;
    EXPECT_EQ(alert.text.toStdString(), c.alert.toStdString()) << c.name;
  }
}

// The catalogue a fuzzer found read though libexpat refuses it: its root element is closed and a
// stray "#" follows. It is kept in the fuzz corpus.
TEST(ZPLibrary, TheFuzzFindingWithTextAfterTheRootIsRefused) {
  AlertCatcher alerts;
  const QByteArray input =
      zvtest::readFile(QStringLiteral(ZV_SOURCE_DIR "/tests/fuzz/corpus-xml/catalogue-text-after-the-root.xml"));
  ASSERT_TRUE(input.endsWith("</Photo>#"));
  ZPLibrary library;
  ZPAlertText alert;
  EXPECT_FALSE(library.readLibraryText(QString::fromUtf8(input), &alert));
  EXPECT_EQ(alert.title, "Can't read photo library.");
  EXPECT_EQ(alert.text.toStdString(),
            QString("The library could not be opened. the text goes on after the end of the document on line %1")
                .arg(input.count('\n') + 1)
                .toStdString());
  // Without the stray character it reads.
  EXPECT_TRUE(ZPLibrary().readLibraryText(QString::fromUtf8(input.chopped(1))));
}

TEST(ZPLibrary, ReadFailuresOfFilesAndPresenter) {
  zvtest::ScopedHome home;
  AlertCatcher alerts;
  ZPLibrary library;
  ZPAlertText alert;
  EXPECT_FALSE(library.readLibrary(home.file("missing/Photo.xml"), &alert));
  EXPECT_TRUE(alert.text.startsWith("The library could not be opened. ")) << alert.text.toStdString();
  ASSERT_TRUE(zvtest::writeFile(home.file("bad/Photo.xml"), "garbage"));
  EXPECT_FALSE(library.readLibrary(home.file("bad/Photo.xml"), &alert));
  EXPECT_EQ(alert.text, "The library could not be opened. I don't understand the file format.");
  ASSERT_EQ(alerts.shown.size(), 2u);
  EXPECT_EQ(alerts.shown[1].first, "Can't read photo library.");
  EXPECT_EQ(alerts.shown[1].second, alert.text);
}

TEST(ZPLibrary, SaveKeepsABackupAndRestoresItWhenWritingFails) {
  RichLibrary rich;
  const QString folder = rich.home.file("Lib.ZVphoto");
  QDir().mkpath(folder);
  KXError error;
  ASSERT_TRUE(rich.library.saveLibrary(folder, true, &error)) << error.reason.toStdString();
  const QByteArray first = zvtest::readFile(folder + "/Photo.xml");
  EXPECT_EQ(QString::fromUtf8(first), rich.library.catalogueText());
  rich.first->setCaption("changed");
  ASSERT_TRUE(rich.library.saveLibrary(folder, true, &error));
  EXPECT_EQ(zvtest::readFile(folder + "/Photo~.xml"), first);

  ZPLibrary read;
  ASSERT_TRUE(read.readLibrary(folder + "/Photo.xml"));
  EXPECT_EQ(read.groups()[0]->folders()[0]->photos()[0]->caption(), "changed");
}

TEST(ZPLibrary, CopyFormMovesPhotosAndFoldersBetweenLibraries) {
  RichLibrary rich;
  KXXmlEncoder e;
  rich.trips->archiveToXml(e, true);
  const QString copy = e.xml();
  EXPECT_TRUE(copy.contains("<photos2>"));
  EXPECT_TRUE(copy.contains("<keys2>sea &quot;New York&quot; Ann's</keys2>"));
  EXPECT_TRUE(copy.contains("source=\"" + rich.library.sourceText() + "\""));

  auto readInto = [&](ZPLibrary& target) {
    auto d = ZPCatalogueTags::decoderWithString(copy);
    EXPECT_TRUE(d && d->getNextTag());
    return std::static_pointer_cast<ZPFolder>(ZPGroup::initWithArchive(*d, &target, nullptr));
  };
  // Into the same library: the same file references.
  auto same = readInto(rich.library);
  ASSERT_TRUE(same);
  EXPECT_NE(same->guid(), rich.trips->guid());
  EXPECT_EQ(same->name(), "Trips");
  EXPECT_EQ(same->photos()[0]->fileRef(), rich.first->fileRef());
  EXPECT_NE(same->photos()[0]->guid(), rich.first->guid());

  // Into another library: its own references for the same paths, keywords added.
  ZPLibrary other;
  other.mutableKeywords() << "SEA";
  auto moved = readInto(other);
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->photos().size(), 2u);
  EXPECT_EQ(moved->photos()[0]->fileRef()->path(), rich.first->fileRef()->path());
  EXPECT_EQ(moved->photos()[0]->fileRef()->library(), &other);
  EXPECT_EQ(other.keywords().join("|").toStdString(), "SEA|\"New York\"|Ann's|sky");
  EXPECT_EQ(moved->photos()[0]->caption(), rich.first->caption());
  EXPECT_EQ(moved->photos()[0]->filterDicts(), rich.first->filterDicts());
  ASSERT_EQ(moved->folders().size(), 1u);
  EXPECT_EQ(moved->folders()[0]->parent(), moved.get());
  EXPECT_EQ(moved->folders()[0]->photos()[0]->fileRef()->path(), "/srv/photos/c.jpg");

  // A copied photo from elsewhere that names no file can't be placed: it is left out.
  QString noPath = copy;
  noPath.remove(QRegularExpression("\\s*<path>[^<]*</path>"));
  ZPLibrary third;
  auto d = ZPCatalogueTags::decoderWithString(noPath);
  ASSERT_TRUE(d && d->getNextTag());
  auto folder = std::static_pointer_cast<ZPFolder>(ZPGroup::initWithArchive(*d, &third, nullptr));
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->photos().empty());
  EXPECT_EQ(folder->folders().size(), 1u);
}

}  // namespace
