// Reading stored documents: both forms of a small document, the element rules, and damaged
// documents that must be refused whole.

#include "QNReader.h"

#include "QNBookmarks.h"
#include "QNEngine.h"
#include "QNEngineFixture.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QNRuns.h"
#include "QNStyles.h"
#include "QNTables.h"
#include "QNTestDocs.h"
#include "QuintorDoc.h"

#include "FifoGuard.h"
#include "KXArray.h"
#include "KXArrayCP.h"
#include "KXArrayString.h"
#include "KXLogger.h"
#include "KXXmlDecoder.h"
#include "RegularFile.h"
#include "TestEnv.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qntest::EngineTest;

// Body after the 14-unit chapter head:
//  14 "Hi " 17 bookmark beg, 18 "B", 19 bookmark mid, 20 "n", 21 bookmark end, 22 LF,
//  23 table beg, 24 row beg, 25 "a", 26 row mid, 27 "b", 28 row end, 29 table end,
//  30 picture, 31 a knot of the empty type, 32 LF, 33 the final LF.
QString fixtureText() {
  QString t;
  t += QChar(0);
  for (int i = 0; i < 6; ++i) t += QStringLiteral("\x01\n");
  t += QChar(1);
  t += QStringLiteral("Hi ");
  t += QChar(0) + QStringLiteral("B") + QChar(0) + QStringLiteral("n") + QChar(0) + QStringLiteral("\n");
  t += QChar(0) + QString(QChar(0)) + QStringLiteral("a") + QChar(1) + QStringLiteral("b") + QChar(1) + QChar(1);
  t += QChar(0) + QString(QChar(0)) + QStringLiteral("\n\n");
  return t;
}

const char* const kKnots =
    "<knots>"
    "<knot cp=\"0\" type=\"chapter\" kink=\"beg\"><prop>2</prop></knot>"
    "<knot cp=\"1\" type=\"chapter\" kink=\"mid\"/><knot cp=\"3\" type=\"chapter\" kink=\"mid\"/>"
    "<knot cp=\"5\" type=\"chapter\" kink=\"mid\"/><knot cp=\"7\" type=\"chapter\" kink=\"mid\"/>"
    "<knot cp=\"9\" type=\"chapter\" kink=\"mid\"/><knot cp=\"11\" type=\"chapter\" kink=\"mid\"/>"
    "<knot cp=\"13\" type=\"chapter\" kink=\"end\"/>"
    "<knot cp=\"17\" type=\"bookmark\" kink=\"beg\"/><knot cp=\"19\" type=\"bookmark\" kink=\"mid\"/>"
    "<knot cp=\"21\" type=\"bookmark\" kink=\"end\"/>"
    "<knot cp=\"23\" type=\"table\" kink=\"beg\"><prop>3</prop></knot>"
    "<knot cp=\"24\" type=\"row\" kink=\"beg\"/><knot cp=\"26\" type=\"row\" kink=\"mid\"/>"
    "<knot cp=\"28\" type=\"row\" kink=\"end\"/><knot cp=\"29\" type=\"table\" kink=\"end\"/>"
    "<knot cp=\"30\" type=\"pic\" kink=\"-\"><image>0</image><align>vacenter</align><zoom>50</zoom></knot>"
    "<knot cp=\"31\" type=\"\" kink=\"-\"/>"
    "</knots>";

const char* const kFormatBody =
    "<fonts><name>Courier</name><name>Times</name></fonts>"
    "<properties>"
    "<prop type=\"char\"><font>1</font><size>48</size><bold>1</bold></prop>"
    "<prop type=\"para\"><align>center</align></prop>"
    "<prop type=\"chap\"><cols>1</cols></prop>"
    "<prop type=\"table\"><cols>2</cols><cleft>25400</cleft></prop>"
    "</properties>"
    "<char><r>0, 0</r><r>14, 0</r></char>"
    "<para><r>0, 1</r></para>"
    "<styles><s name=\"Normal\" type=\"para\"><prop>1</prop><char>0</char></s></styles>"
    "<docprop><deftab>457200</deftab></docprop>"
    "<normal_chapter>2</normal_chapter><normal_table>3</normal_table>";

QByteArray pngBytes() {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The text as "text" element children.
QString textElement(const QString& text) { return qntest::StoredTextElement(text); }

QString singleFileXml() {
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quintor><ver>2</ver><structure><length>33, 34</length>") +
         QString::fromLatin1(kKnots) + QStringLiteral("</structure><images><image source=\"embed\" type=\"png\">") +
         QString::fromLatin1(pngBytes().toBase64()) +
         QStringLiteral("</image><image source=\"path\">/nonexistent/picture.png</image></images><format>") +
         QString::fromLatin1(kFormatBody) + QStringLiteral("</format>") + textElement(fixtureText()) +
         QStringLiteral("</quintor>\n");
}

struct PackageFiles {
  QString structure, format;
  QByteArray text;
};

PackageFiles packageFiles() {
  PackageFiles f;
  f.structure = QStringLiteral("<?xml version=\"1.0\"?>\n<structure><ver>1</ver><length>33, 34</length>") +
                QString::fromLatin1(kKnots) +
                QStringLiteral("<images><image source=\"embed\">pic.png</image></images></structure>\n");
  f.format = QStringLiteral("<?xml version=\"1.0\"?>\n<format><ver>2</ver>") + QString::fromLatin1(kFormatBody) +
             QStringLiteral("</format>\n");
  f.text = fixtureText().toUtf8();
  return f;
}

bool writePackage(const QString& path, const PackageFiles& f) {
  QDir().mkpath(path + "/Images");
  return zvtest::writeFile(path + "/structure.xml", f.structure.toUtf8()) &&
         zvtest::writeFile(path + "/format.xml", f.format.toUtf8()) &&
         zvtest::writeFile(path + "/document.txt", f.text) && zvtest::writeFile(path + "/Images/pic.png", pngBytes());
}

struct ReadResult {
  QuintorDocPtr doc;
  bool ok = false;
  QString failure;
};

ReadResult readPath(const QString& path) {
  ReadResult r;
  r.doc.reset(NewQuintorDoc(kObjectDoc));
  r.failure = QStringLiteral("unset");
  r.ok = ReadQuintorDocument(path, r.doc.get(), &r.failure);
  return r;
}

class ReaderTest : public EngineTest {
 protected:
  QTemporaryDir dir;
  QString writeSingle(const QString& xml) {
    const QString path = dir.filePath(QStringLiteral("doc.xml"));
    zvtest::writeFile(path, xml.toUtf8());
    return path;
  }
};

// What both forms must give for the fixture.
void expectFixture(QuintorDoc* doc) {
  EXPECT_EQ(doc->cpMac, 34u);
  EXPECT_EQ(doc->cpEndMain, 33u);
  // The empty-type knot is gone and its unit reads as a space.
  EXPECT_EQ(RawTextString(doc, 14, 17), QStringLiteral("Hi "));
  EXPECT_EQ(DocumentUnitAt(doc, 31), u' ');
  EXPECT_EQ(KnotCount(doc), 17u);
  EXPECT_EQ(doc->holdsEmptyKnots, 0);
  EXPECT_EQ(doc->chapterList->count(), 1u);
  EXPECT_EQ(doc->bookmarkList->count(), 1u);
  EXPECT_EQ(doc->tableList->count(), 1u);
  // The picture knot's values.
  uint32_t cp = 0;
  const Knot pic = KnotAt(doc, 16, &cp);
  EXPECT_EQ(cp, 30u);
  EXPECT_EQ(pic.type, uint32_t(kKnotPicture));
  EXPECT_EQ(pic.value2, 2u);
  EXPECT_EQ(pic.value3 & 0xFFFFu, 50u);
  // The table reads through the table functions.
  KnotInfo table, row;
  TableProps tp{};
  ASSERT_TRUE(FetchTable(doc, 25, &table, &row, &tp));
  EXPECT_EQ(table.cpFirst, 23u);
  EXPECT_EQ(tp.cellLeft, 25400);
  // Props, fonts and styles.
  ASSERT_EQ(doc->props->count() >= 4, true);
  const Props* ch = PropsPtr(doc, 0);
  EXPECT_EQ(ch->ch.bold, 1);
  EXPECT_EQ(g_fontNames->at(ch->ch.font), QStringLiteral("Times"));
  EXPECT_EQ(PropsPtr(doc, 1)->para.alignment, 1u);
  EXPECT_EQ(doc->docProps.defaultTab, 457200);
  ASSERT_EQ(doc->styles->count(), 1u);
  EXPECT_EQ(doc->styles->stringAtIndex(0), QStringLiteral("Normal"));
  EXPECT_NE(doc->normalListProps, kQNNone);
  EXPECT_EQ(PropsPtr(doc, doc->normalListProps)->kind, uint32_t(kListPropsKind));
  // The bookmark was given a GUID.
  EXPECT_FALSE(BookmarkGuid(doc, 0).isEmpty());
  // The embedded picture.
  ASSERT_GE(doc->pictures->count(), 1u);
  ASSERT_NE(PictureImage(doc, 0), nullptr);
  EXPECT_EQ(PictureImage(doc, 0)->size(), QSize(4, 3));
  // Interning after the read finds the records that were read.
  Props again = *PropsPtr(doc, 1);
  EXPECT_EQ(IndexForProperties(doc, &again), 1u);
}

TEST_F(ReaderTest, SingleFileFormReadsEveryPart) {
  ReadResult r = readPath(writeSingle(singleFileXml()));
  ASSERT_TRUE(r.ok) << r.failure.toStdString();
  expectFixture(r.doc.get());
  // A picture file that can't be read becomes the caution image without a path.
  ASSERT_EQ(r.doc->pictures->count(), 2u);
  ASSERT_NE(PictureImage(r.doc.get(), 1), nullptr);
  const auto* missing = static_cast<const PictureEntry*>(r.doc->pictures->entryAtIndex(1));
  EXPECT_FALSE(missing->image->isNull());
  EXPECT_EQ(missing->path, nullptr);
}

TEST_F(ReaderTest, PackageFormReadsEveryPart) {
  const QString path = dir.filePath(QStringLiteral("Doc.ZVwrite"));
  ASSERT_TRUE(writePackage(path, packageFiles()));
  ReadResult r = readPath(path);
  ASSERT_TRUE(r.ok) << r.failure.toStdString();
  expectFixture(r.doc.get());
  const auto* entry = static_cast<const PictureEntry*>(r.doc->pictures->entryAtIndex(0));
  EXPECT_EQ(*entry->name, QStringLiteral("pic"));
  ASSERT_NE(entry->path, nullptr);
  EXPECT_TRUE(entry->path->endsWith(QStringLiteral("/Images/pic.png")));
}

// A document that already has a pane (a view set up before the read) must not keep the
// paragraph its pane looked up last: the text under it was replaced.
TEST_F(ReaderTest, ReadDropsThePanesParagraphCache) {
  const QString path = writeSingle(singleFileXml());
  QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
  ASSERT_TRUE(SetupPane(doc.get(), nullptr, 1, kQNNone));
  Pane* pane = CurrentPane(doc.get());
  Props para;
  FetchParaProps(doc.get(), pane, 14, nullptr, &para);
  ASSERT_NE(pane->paraCacheFirst, kQNNone);
  QString failure;
  ASSERT_TRUE(ReadQuintorDocument(path, doc.get(), &failure)) << failure.toStdString();
  EXPECT_EQ(pane->paraCacheFirst, kQNNone);
  EXPECT_EQ(pane->paraCacheLim, kQNNone);
  // The paragraph is the read one ("Hi " up to its LF), not the new document's empty one.
  DocRange range{};
  FetchParaProps(doc.get(), pane, 14, &range, &para);
  EXPECT_EQ(range.cpFirst, 14u);
  EXPECT_EQ(range.cpLim, 23u);
}

// A package's picture named with extension "tiff" that is missing is read from its "png" sibling;
// a folder named as a picture is not opened.
TEST_F(ReaderTest, TiffPathFallsBackToPngSibling) {
  const QString path = dir.filePath(QStringLiteral("Shot.ZVwrite"));
  PackageFiles f = packageFiles();
  f.structure.replace(QStringLiteral("</images>"),
                      QStringLiteral("<image source=\"path\">Images/shot.tiff</image></images>"));
  ASSERT_TRUE(writePackage(path, f));
  const QString png = path + QStringLiteral("/Images/shot.png");
  ASSERT_TRUE(zvtest::writeFile(png, pngBytes()));
  ReadResult r = readPath(path);
  ASSERT_TRUE(r.ok) << r.failure.toStdString();
  ASSERT_NE(PictureImage(r.doc.get(), 1), nullptr);
  const auto* entry = static_cast<const PictureEntry*>(r.doc->pictures->entryAtIndex(1));
  EXPECT_EQ(entry->image->size(), QSize(4, 3));
  ASSERT_NE(entry->path, nullptr);
  EXPECT_EQ(*entry->path, png);
  // A folder named as a picture is not opened.
  f.structure.replace(QStringLiteral("Images/shot.tiff"), QStringLiteral("Images"));
  ASSERT_TRUE(writePackage(path, f));
  r = readPath(path);
  ASSERT_TRUE(r.ok) << r.failure.toStdString();
  PictureImage(r.doc.get(), 1);
  EXPECT_EQ(static_cast<const PictureEntry*>(r.doc->pictures->entryAtIndex(1))->path, nullptr);
}

// Knot elements: a level's table-of-contents style, an unknown kink or type.
TEST_F(ReaderTest, KnotElementRules) {
  const std::pair<const char*, uint32_t> levels[] = {{"1", 17}, {"2", 18}, {"3", 19}, {"4", 20},
                                                     {"9", 20}, {"0", 20}, {"17", 17}};
  for (const auto& [lev, style] : levels) {
    SCOPED_TRACE(lev);
    QString xml = singleFileXml();
    xml.replace(QStringLiteral("type=\"bookmark\""), QStringLiteral("type=\"toce\""));
    xml.replace(QStringLiteral("type=\"toce\" kink=\"beg\"/>"),
                QStringLiteral("type=\"toce\" kink=\"beg\"><lev>%1</lev></knot>").arg(QLatin1StringView(lev)));
    ReadResult r = readPath(writeSingle(xml));
    ASSERT_TRUE(r.ok);
    uint32_t cp = 0;
    const Knot k = KnotAt(r.doc.get(), 8, &cp);
    EXPECT_EQ(cp, 17u);
    EXPECT_EQ(k.type, uint32_t(kKnotTocEntry));
    EXPECT_EQ(k.value, style);
  }
  // An unknown kink name reads as the single kink.
  QString xml = singleFileXml();
  xml.replace(QStringLiteral("type=\"pic\" kink=\"-\""), QStringLiteral("type=\"pic\" kink=\"sideways\""));
  ReadResult r = readPath(writeSingle(xml));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(KnotAt(r.doc.get(), 16, nullptr).kink, uint32_t(kKinkSingle));
  // An unknown type is the empty type: the knot vanishes and its unit reads as a space.
  xml = singleFileXml();
  xml.replace(QStringLiteral("type=\"pic\""), QStringLiteral("type=\"hologram\""));
  r = readPath(writeSingle(xml));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(KnotCount(r.doc.get()), 16u);
  EXPECT_EQ(DocumentUnitAt(r.doc.get(), 30), u' ');
}

// ReadPropsFromXml on single records.
TEST_F(ReaderTest, RecordFields) {
  auto read = [](const QString& element, uint32_t kind) {
    auto d = KXXmlDecoder::createWithString(QStringLiteral("<?xml version=\"1.0\"?>") + element);
    d->setKeyDecoder(g_documentKeyDecoder);
    d->getNextTag();
    Props p = MakeProps(kind);
    ReadPropsFromXml(d.get(), &p, kind);
    return p;
  };
  QString tabs = QStringLiteral("<prop><tab x=\"12700\"/><tab x=\"100\" align=\"right\" lead=\"Dots\"/>");
  for (int i = 0; i < 24; ++i) tabs += QStringLiteral("<tab x=\"%1\"/>").arg(200 + i);
  tabs += QStringLiteral("</prop>");
  Props para = read(tabs, kParaPropsKind);
  ASSERT_EQ(para.para.tabCount, 25);  // the 26th is ignored
  EXPECT_EQ(para.para.tabs[0], MakeTabStop(12700, 0, 0));
  EXPECT_EQ(TabAlignment(para.para.tabs[1]), 2u);  // right, as line layout reads it
  EXPECT_EQ(TabLeader(para.para.tabs[1]), 1u);

  // Six units of prefix keep four.
  const QByteArray six("a\0b\0c\0d\0e\0f\0", 12);
  Props pre = read(QStringLiteral("<prop><prefix>%1</prefix><format1>Italic</format1></prop>")
                       .arg(QString::fromLatin1(six.toBase64())),
                   kParaPropsKind);
  EXPECT_EQ(pre.para.prefix.count, 4);
  EXPECT_EQ(pre.para.prefix.units[3], u'd');
  EXPECT_EQ(pre.para.firstLineFormat, kAtomCharItalic);

  // A mark without type leaves its level undefined, so the next one fills the same level.
  Props list = read(QStringLiteral("<prop><mark nof=\"rl\"/><mark type=\"#\" nof=\"ru\" suffix=\"%1\"/></prop>")
                        .arg(QString::fromLatin1(QByteArray(".\0", 2).toBase64())),
                    kListPropsKind);
  EXPECT_EQ(list.list.markers[0].kind, 3u);
  EXPECT_EQ(list.list.markers[0].numberFormat, 1u);
  EXPECT_EQ(list.list.markers[0].charAfter, u'.');
  EXPECT_EQ(list.list.markers[1].kind, 0u);

  // An empty element leaves the base record.
  Props empty = read(QStringLiteral("<prop/>"), kCharPropsKind);
  Props base = MakeProps(kCharPropsKind);
  SetBaseProperties(kCharPropsKind, &base);
  EXPECT_TRUE(PropsEqual(empty, base));
}

TEST_F(ReaderTest, CharRecordsWithoutFontsGetHelvetica) {
  QString xml = singleFileXml();
  xml.replace(QStringLiteral("<fonts><name>Courier</name><name>Times</name></fonts>"), QString());
  ReadResult r = readPath(writeSingle(xml));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(g_fontNames->at(PropsPtr(r.doc.get(), 0)->ch.font), QStringLiteral("Helvetica"));
  // A font index past the list reads as the first listed font.
  xml = singleFileXml();
  xml.replace(QStringLiteral("<font>1</font>"), QStringLiteral("<font>7</font>"));
  r = readPath(writeSingle(xml));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(g_fontNames->at(PropsPtr(r.doc.get(), 0)->ch.font), QStringLiteral("Courier"));
}

const QString kLater = QStringLiteral(
    "This file was created by a later version of Zarvo Write. Please visit our website to upgrade the app.");
const QString kDamaged = QStringLiteral("The document has been damaged.");

// Each a small change to the valid single file; each refused, with the text given (null: none).
TEST_F(ReaderTest, DamagedSingleFilesAreRefused) {
  struct Case {
    const char* name;
    QString from, to;
    QString failure;
  };
  const QString none;
  const Case cases[] = {
      {"later version", "<ver>2</ver>", "<ver>3</ver>", kLater},
      {"root is not quintor", "<quintor>", "<quintar>", kDamaged},
      {"length one number", "33, 34", "33", none},
      {"length past the text", "33, 34", "33, 35", none},
      {"cpEndMain past cpMac", "33, 34", "35, 34", none},
      {"huge length", "33, 34", "33, 3000000000", none},
      {"knot cps descend", "cp=\"19\"", "cp=\"16\"", none},
      {"knot past the text", "cp=\"31\"", "cp=\"40\"", none},
      {"knot without cp (read at 0)", "cp=\"31\" type=\"\"", "type=\"\"", none},
      {"negative knot cp", "cp=\"31\"", "cp=\"-1\"", none},
      {"kink off its unit", "cp=\"19\" type=\"bookmark\"", "cp=\"18\" type=\"bookmark\"", none},
      {"no chapter at 0", "cp=\"0\" type=\"chapter\"", "cp=\"0\" type=\"bookmark\"", none},
      {"end without beg", "cp=\"17\" type=\"bookmark\" kink=\"beg\"", "cp=\"17\" type=\"bookmark\" kink=\"mid\"", none},
      {"row outside a table", "cp=\"23\" type=\"table\" kink=\"beg\"", "cp=\"23\" type=\"short\" kink=\"beg\"", none},
      {"unknown kink on a paired knot", "cp=\"21\" type=\"bookmark\" kink=\"end\"",
       "cp=\"21\" type=\"bookmark\" kink=\"x\"", none},
      {"knot props past the table", "<prop>3</prop></knot>", "<prop>30</prop></knot>", none},
      {"picture past the table", "<image>0</image>", "<image>5</image>", none},
      {"run not at 0", "<r>0, 0</r>", "<r>1, 0</r>", none},
      {"runs not ascending", "<r>14, 0</r>", "<r>0, 0</r>", none},
      {"run props past the table", "<r>14, 0</r>", "<r>14, 9</r>", none},
      {"run not two numbers", "<r>14, 0</r>", "<r>14</r>", none},
      {"normal table past the table", "<normal_table>3</normal_table>", "<normal_table>30</normal_table>", none},
      {"style record past the table", "<prop>1</prop><char>0</char>", "<prop>1</prop><char>44</char>", none},
      {"style base past the styles", "<prop>1</prop><char>0</char>", "<base>4</base><prop>1</prop>", none},
      {"images child not image", "<image source=\"path\">", "<picture source=\"path\">", none},
      {"text shorter than length", "<run>Hi </run>", "<run>Hi</run>", none},
      {"main text ends at the final mark", "33, 34", "34, 34", none},
      // A record of another kind where one kind is needed.
      {"paragraph run names a chapter record", "<para><r>0, 1</r></para>", "<para><r>0, 2</r></para>", none},
      {"character run names a paragraph record", "<r>14, 0</r>", "<r>14, 1</r>", none},
      {"table names a character record", "type=\"table\" kink=\"beg\"><prop>3<", "type=\"table\" kink=\"beg\"><prop>0<",
       none},
      {"chapter names a table record", "type=\"chapter\" kink=\"beg\"><prop>2<",
       "type=\"chapter\" kink=\"beg\"><prop>3<", none},
      // Values no document can hold.
      {"table of 99999 columns", "<cleft>25400</cleft>", "<cleft>25400</cleft><cols>99999</cols>", none},
      {"picture zoom past its field", "<zoom>50</zoom>", "<zoom>4294967295</zoom>", none},
      {"cross-reference to bookmark 4000000000", "cp=\"31\" type=\"\" kink=\"-\"/>",
       "cp=\"31\" type=\"var\" kink=\"-\"><type>link</type><bookmark>4000000000</bookmark></knot>", none},
      {"cross-reference to bookmark -5", "cp=\"31\" type=\"\" kink=\"-\"/>",
       "cp=\"31\" type=\"var\" kink=\"-\"><type>link</type><bookmark>-5</bookmark></knot>", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString xml = singleFileXml();
    ASSERT_TRUE(xml.contains(c.from));
    xml.replace(xml.indexOf(c.from), c.from.size(), c.to);
    if (QString::fromLatin1(c.name) == QLatin1String("images child not image"))
      xml.replace(QStringLiteral("</image></images>"), QStringLiteral("</picture></images>"));
    ReadResult r = readPath(writeSingle(xml));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure.isNull(), c.failure.isNull());
    EXPECT_EQ(r.failure, c.failure);
  }
  // A truncated file is refused with the decoder's reason.
  const QString xml = singleFileXml();
  ReadResult r = readPath(writeSingle(xml.left(xml.size() / 2)));
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.failure.isEmpty());
}

// A single file of text (which starts with a chapter) and knots, over four plain records.
QString singleFileWith(const QString& text, const QString& knots) {
  return QStringLiteral("<?xml version=\"1.0\"?>\n<quintor><ver>2</ver><structure><length>%1, %2</length><knots>")
             .arg(text.size() - 1)
             .arg(text.size()) +
         knots +
         QStringLiteral(
             "</knots></structure><format><properties><prop type=\"char\"/><prop type=\"para\"/>"
             "<prop type=\"chap\"/><prop type=\"table\"><cols>25</cols></prop></properties><char><r>0, 0</r></char>"
             "<para><r>0, 1</r></para><styles><s name=\"Normal\" type=\"para\"><prop>1</prop><char>0</char></s>"
             "</styles><normal_chapter>2</normal_chapter><normal_table>3</normal_table></format>") +
         textElement(text) + QStringLiteral("</quintor>\n");
}

QString knotXml(int cp, const char* type, const char* kink) {
  return QStringLiteral("<knot cp=\"%1\" type=\"%2\" kink=\"%3\"/>")
      .arg(cp)
      .arg(QLatin1StringView(type), QLatin1StringView(kink));
}

// A chapter knot of 2 + mids kinks, alone in its document.
QString chapterWithMids(int mids) {
  QString text = QString(QChar(0));
  QString knots = knotXml(0, "chapter", "beg");
  for (int m = 0; m < mids; ++m) {
    knots += knotXml(int(text.size()), "chapter", "mid");
    text += QStringLiteral("\x01\n");
  }
  knots += knotXml(int(text.size()), "chapter", "end");
  text += QStringLiteral("\x01\n\n");
  return singleFileWith(text, knots);
}

// A table of one row of the given number of cells after a plain chapter head.
QString rowOfCells(int cells) {
  QString text = QString(QChar(0));
  QString knots = knotXml(0, "chapter", "beg");
  for (int m = 0; m < 6; ++m) {
    knots += knotXml(int(text.size()), "chapter", "mid");
    text += QStringLiteral("\x01\n");
  }
  knots += knotXml(int(text.size()), "chapter", "end");
  text += QChar(1);
  // The table of as many columns as a row may have cells.
  knots += QStringLiteral("<knot cp=\"%1\" type=\"table\" kink=\"beg\"><prop>3</prop></knot>").arg(text.size()) +
           knotXml(int(text.size()) + 1, "row", "beg");
  text += QChar(0) + QString(QChar(0));
  for (int c = 0; c < cells; ++c) {
    text += QLatin1Char('x');
    knots += knotXml(int(text.size()), "row", c + 1 < cells ? "mid" : "end");
    text += QChar(1);
  }
  knots += knotXml(int(text.size()), "table", "end");
  text += QStringLiteral("\x01\n\n");
  return singleFileWith(text, knots);
}

// What the log gained while read ran.
QString logDuring(const std::function<void()>& read) {
  const qsizetype before = zvtest::readFile(KXLogger::logFilePath()).size();
  read();
  return QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()).mid(before));
}

// The engine's limits: a knot of at most 102 kinks (the kink list of a fetched knot), a row of at
// most 25 cells. One more is refused whole, and the log names the check.
TEST_F(ReaderTest, KnotsBeyondTheKinkAndCellLimitsAreRefused) {
  struct Case {
    const char* name;
    QString xml;
    bool ok;
    const char* logged;
  };
  const Case cases[] = {
      {"102 kinks", chapterWithMids(100), true, ""},
      {"103 kinks", chapterWithMids(101), false, "a knot has too many kinks"},
      {"25 cells", rowOfCells(25), true, ""},
      {"26 cells", rowOfCells(26), false, "a row has too many cells"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r;
    const QString log = logDuring([&] { r = readPath(writeSingle(c.xml)); });
    EXPECT_EQ(r.ok, c.ok);
    if (c.ok) {
      // A knot at the limit is read whole: every kink is listed when it is fetched.
      KnotInfo info;
      FetchKnot(r.doc.get(), c.xml.contains(QLatin1String("row")) ? 16 : 0, &info, 0);
      EXPECT_EQ(info.kinkCount, c.xml.contains(QLatin1String("row")) ? 26u : 102u);
    } else {
      EXPECT_TRUE(r.failure.isNull());
      EXPECT_TRUE(log.contains(QLatin1String(c.logged))) << log.toStdString();
    }
  }
}

// Structures no writer makes: a table holds its rows alone, one right after another, and at
// least one, and no row more cells than the table has columns; a list holds neither a list nor a
// table; a chapter has its seven parts; knots nest no deeper than 32 (a table in a table is
// two: the table and its row), so that no document holds the program long while its innermost
// lines are laid out. Each refusal says why; what is read is whole.
TEST_F(ReaderTest, MisshapenOrTooDeeplyNestedStructuresAreRefused) {
  auto nested = [](const QString& open, const QString& close, int depth) -> QString {
    return QStringLiteral("x\n") + open.repeated(depth) + QStringLiteral("core") + close.repeated(depth) +
           QStringLiteral("\n");
  };
  struct Case {
    const char* name;
    QString body;
    const char* reason;  // nullptr: read
    // A change to the stored file: the beg kink of a two-column table naming the one-column record.
    bool oneColumn = false;
  };
  const Case cases[] = {
      {"a table of two rows", QStringLiteral("{table{row a|b}{row c|d}}\n"), nullptr},
      {"a row of fewer cells than columns", QStringLiteral("{table{row a|b}{row c}}\n"), nullptr},
      // Its second cell would be laid out at no width, never shown, and still make the row tall.
      {"a row of more cells than columns", QStringLiteral("{table{row x1|y1}}\n"),
       "a row has more cells than its table has columns", true},
      {"a second row of more cells than columns", QStringLiteral("{table{row x1}{row x2|y2}}\n"),
       "a row has more cells than its table has columns", true},
      // The paragraphs after an inner list or a table in a list would show without their number or
      // bullet and their indent: no writer makes such lists.
      {"a list in a table's cell", QStringLiteral("{table{row {list a\nb\n}|c}}\n"), nullptr},
      {"a list in a list", QStringLiteral("{list a\n{list b\n}c\n}\n"), "a list holds a list"},
      {"a list at the end of a list", QStringLiteral("{list a\n{list b\n}}\n"), "a list holds a list"},
      {"a table in a list", QStringLiteral("{list a\n{table{row b}}c\n}\n"), "a list holds a table"},
      {"a list in a note in a list", QStringLiteral("{list a\n{note 1|{list b\n}}c\n}\n"), "a list holds a list"},
      {"text before the first row", QStringLiteral("{table x{row a}}\n"), "a table holds text outside its rows"},
      {"text between rows", QStringLiteral("{table{row a}x{row b}}\n"), "a table holds text outside its rows"},
      {"text after the last row", QStringLiteral("{table{row a}x}\n"), "a table holds text outside its rows"},
      {"a check box between rows", QStringLiteral("{table{row a}{checkbox}{row b}}\n"),
       "a table holds something other than rows"},
      {"a table without rows", QStringLiteral("a{table}\n"), "a table has no rows"},
      {"a chapter of its seven parts", QStringLiteral("a\n{chapter Name||||||}b\n"), nullptr},
      {"a chapter of only its beg and end", QStringLiteral("a\n{chapter Name}b\n"),
       "a chapter lacks some of its seven parts"},
      {"a chapter of four parts", QStringLiteral("a\n{chapter Name|||}b\n"), "a chapter lacks some of its seven parts"},
      {"16 tables nested", nested(QStringLiteral("{table{row "), QStringLiteral("}}"), 16), nullptr},
      {"17 tables nested", nested(QStringLiteral("{table{row "), QStringLiteral("}}"), 17),
       "knots nest deeper than a document can hold"},
      {"32 notes nested", nested(QStringLiteral("{note 1|a\n"), QStringLiteral("}"), 32), nullptr},
      {"33 notes nested", nested(QStringLiteral("{note 1|a\n"), QStringLiteral("}"), 33),
       "knots nest deeper than a document can hold"},
      {"3000 tables nested", nested(QStringLiteral("{table{row "), QStringLiteral("}}"), 3000),
       "knots nest deeper than a document can hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString error;
    qntest::DocSpec spec;
    spec.body = c.body;
    QuintorDocPtr built = qntest::BuildDoc(spec, &error);
    ASSERT_TRUE(built) << error.toStdString();
    QString stored = qntest::StoredSingleFile(built.get());
    if (c.oneColumn) {
      // The two-column record is 5, the one-column record 3.
      ASSERT_TRUE(stored.contains(QStringLiteral("kink=\"beg\"><prop>5</prop>")));
      stored.replace(QStringLiteral("kink=\"beg\"><prop>5</prop>"), QStringLiteral("kink=\"beg\"><prop>3</prop>"));
    }
    const QString path = writeSingle(stored);
    QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
    QString failure, reason;
    bool ok = false;
    const QString log = logDuring([&] { ok = ReadQuintorDocument(path, doc.get(), &failure, &reason); });
    EXPECT_EQ(ok, c.reason == nullptr) << reason.toStdString();
    if (ok) {
      EXPECT_EQ(qntest::CheckIntegrity(doc.get()), QString());
      EXPECT_EQ(RawTextString(doc.get(), 0, doc->cpMac), RawTextString(built.get(), 0, built->cpMac));
    } else {
      EXPECT_EQ(reason, QStringLiteral("%1 (doc.xml)").arg(QLatin1String(c.reason)));
      EXPECT_TRUE(log.contains(QStringLiteral("Can't read document: ") + reason)) << log.toStdString();
    }
  }
}

TEST_F(ReaderTest, DamagedPackagesAreRefused) {
  struct Case {
    const char* name;
    std::function<void(PackageFiles&)> edit;
    QString failure;
  };
  const QString none;
  const Case cases[] = {
      {"later structure", [](PackageFiles& f) { f.structure.replace("<ver>1</ver>", "<ver>3</ver>"); }, kLater},
      {"later format", [](PackageFiles& f) { f.format.replace("<ver>2</ver>", "<ver>3</ver>"); }, kLater},
      {"no ver", [](PackageFiles& f) { f.format.replace("<ver>2</ver>", ""); }, none},
      {"text one unit short", [](PackageFiles& f) { f.text.chop(1); }, none},
      {"text not UTF-8", [](PackageFiles& f) { f.text[16] = char(0xFF); }, none},
      {"text far too large", [](PackageFiles& f) { f.text += QByteArray(200, 'x'); }, none},
      {"embed name leaves Images", [](PackageFiles& f) { f.structure.replace(">pic.png<", ">../pic.png<"); }, none},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageFiles f = packageFiles();
    c.edit(f);
    const QString path = dir.filePath(QStringLiteral("P%1.ZVwrite").arg(n++));
    ASSERT_TRUE(writePackage(path, f));
    ReadResult r = readPath(path);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure.isNull(), c.failure.isNull());
    EXPECT_EQ(r.failure, c.failure);
  }
  // A package without its structure file reads as damaged.
  const QString path = dir.filePath(QStringLiteral("Missing.zvwrite"));
  ASSERT_TRUE(writePackage(path, packageFiles()));
  QFile::remove(path + "/structure.xml");
  ReadResult r = readPath(path);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failure, kDamaged);
}

// What a help package holds beside its elements: comments and processing instructions anywhere,
// CDATA between elements (a "<" in it too), text before the root. Each case is read whole with
// its values as written, or refused with a reason that names the file, the line and what stands
// there.
TEST_F(ReaderTest, CommentsInstructionsAndCdataInAPackageAreReadAround) {
  struct Case {
    const char* name;
    std::function<void(PackageFiles&)> edit;
    QString failure;  // "read": read whole
    QString refusal;  // the whole reason, when it is checked
  };
  const QString read = QStringLiteral("read");
  const Case cases[] = {
      {"a comment inside a value",
       [](PackageFiles& f) { f.format.replace("<size>48</size>", "<size>4<!-- forty -->8</size>"); },
       read,
       {}},
      {"a comment before the version",
       [](PackageFiles& f) { f.structure.replace("<ver>1</ver>", "<ver><!-- v -->3</ver>"); },
       kLater,
       {}},
      {"CDATA holding \"<\" between knots",
       [](PackageFiles& f) { f.structure.replace("<knot cp=\"1\" ", "\n<![CDATA[ if a < b ]]>\n<knot cp=\"1\" "); },
       read,
       {}},
      {"processing instructions",
       [](PackageFiles& f) {
         f.structure.replace("?>\n", "?>\n<?xml-stylesheet href=\"help.css\"?>\n");
         f.structure.replace("<knots>", "<knots><?layout rows?>");
         f.format.replace("<properties>", "<properties>\n<?pi a < b?>\n");
       },
       read,
       {}},
      {"text before the root", [](PackageFiles& f) { f.structure.replace("?>\n", "?>\n<!-- c -->\nstray text\n"); },
       QStringLiteral("this is not a valid XML file (offset 0x21): text stands before the root element on line 3"),
       QStringLiteral("this is not a valid XML file (offset 0x21): text stands before the root element on line 3 "
                      "(structure.xml, line 3)")},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageFiles f = packageFiles();
    c.edit(f);
    const QString path = dir.filePath(QStringLiteral("M%1.ZVwrite").arg(n++));
    ASSERT_TRUE(writePackage(path, f));
    QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
    QString failure, reason;
    const bool ok = ReadQuintorDocument(path, doc.get(), &failure, &reason);
    if (c.failure == read) {
      EXPECT_TRUE(ok) << reason.toStdString();
      if (!ok) continue;
      expectFixture(doc.get());
      EXPECT_EQ(PropsPtr(doc.get(), 0)->ch.size, 48);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(failure.toStdString(), c.failure.toStdString());
      if (!c.refusal.isNull()) {
        EXPECT_EQ(reason.toStdString(), c.refusal.toStdString());
      }
    }
  }
  // The single file: text before its root is refused as damaged, never as a root named "<?>".
  QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
  QString failure, reason;
  QString xml = singleFileXml();
  xml.replace(QStringLiteral("?>\n"), QStringLiteral("?>\nstray\n"));
  EXPECT_FALSE(ReadQuintorDocument(writeSingle(xml), doc.get(), &failure, &reason));
  EXPECT_EQ(failure, kDamaged);
  EXPECT_EQ(reason.toStdString(),
            "The document has been damaged. this is not a valid XML file (offset 0x27): text stands before the root "
            "element on line 2 (doc.xml, line 2)");
}

// The program's own help package with the end of one of its files replaced by tail (which must
// replace that file's closing root tag); its path.
QString helpPackageEndingIn(const QString& path, const QString& file, const QString& tail) {
  const QString help = QStringLiteral(ZV_SOURCE_DIR "/resources/Help.ZVwrite");
  for (const QString& name : QDir(help).entryList(QDir::Files))
    EXPECT_TRUE(zvtest::writeFile(path + QLatin1Char('/') + name, zvtest::readFile(help + QLatin1Char('/') + name)));
  QDir().mkpath(path + QStringLiteral("/Images"));
  QString text = QString::fromUtf8(zvtest::readFile(path + QLatin1Char('/') + file));
  const QString root = QStringLiteral("</%1>\n").arg(file.section(QLatin1Char('.'), 0, 0));
  EXPECT_TRUE(text.endsWith(root));
  text.chop(root.size());
  EXPECT_TRUE(zvtest::writeFile(path + QLatin1Char('/') + file, (text + tail).toUtf8()));
  return path;
}

// A help package whose file ends inside a CDATA section it opened, after text between the
// root's children or right after one, is refused with the CDATA error and the line it stands
// on; the read ends (it is tried in a child process first, so a read that never ends fails the
// test instead of hanging it).
TEST_F(ReaderTest, AFileEndingInAnOpenCdataSectionIsRefused) {
  const struct {
    const char* file;
    const char* tail;
  } cases[] = {
      {"structure.xml", "amp a<![CDATA["},
      {"structure.xml",
       "amp\xef\xbb\xbf"
       "a<![CDATA["},
      {"structure.xml", "<![CDATA["},
      {"structure.xml", "<![CDATA[ x ]]"},
      {"format.xml", "amp a<![CDATA["},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " ending in " + c.tail);
    const QString file = QString::fromLatin1(c.file);
    const QString path =
        helpPackageEndingIn(dir.filePath(QStringLiteral("H%1.ZVwrite").arg(n++)), file, QString::fromUtf8(c.tail));
    const int answer = zvtest::runInBoundedChild(
        [&] {
          QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
          QString failure;
          return ReadQuintorDocument(path, doc.get(), &failure) ? 1 : 0;
        },
        qint64(1) << 30, 60000);
    ASSERT_EQ(answer, 0) << "-2: the read did not end";
    QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
    QString failure, reason;
    EXPECT_FALSE(ReadQuintorDocument(path, doc.get(), &failure, &reason));
    const QString text = QString::fromUtf8(zvtest::readFile(path + QLatin1Char('/') + file));
    const int line = int(text.count(QLatin1Char('\n'))) + 1;
    const QString offset = QString::number(text.lastIndexOf(QStringLiteral("<![CDATA[")), 16);
    EXPECT_EQ(reason, QStringLiteral("malformed CDATA at offset 0x%1 (%2, line %3)").arg(offset, file).arg(line));
  }
}

// A character beyond the BMP, written as a reference, is the two units it takes in the text: the
// text's length matches "length" and the document reads.
TEST_F(ReaderTest, AReferenceBeyondTheBmpIsOneCharacterOfTwoUnits) {
  for (const char* reference : {"&#x1F600;", "&#128512;"}) {
    SCOPED_TRACE(reference);
    QString xml = singleFileXml();
    ASSERT_TRUE(xml.contains(QStringLiteral("<run>Hi </run>")));
    xml.replace(QStringLiteral("<run>Hi </run>"), QStringLiteral("<run>H%1</run>").arg(QLatin1String(reference)));
    ReadResult r = readPath(writeSingle(xml));
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_EQ(r.doc->cpMac, 34u);
    EXPECT_EQ(RawTextString(r.doc.get(), 14, 17), QString::fromUtf8("H\xf0\x9f\x98\x80"));
  }
}

// ---- Pictures: only regular files, only the program's own resources ----

// Unblocks a reader stuck opening a pipe, so that a fault fails the test instead of hanging it:
// after a grace time it opens each pipe for writing, and says whether it had to.
class PipeRescuer {
 public:
  explicit PipeRescuer(QStringList pipes) : m_pipes(std::move(pipes)), m_thread([this] { run(); }) {}
  ~PipeRescuer() { finish(); }
  bool finish() {
    m_done = true;
    if (m_thread.joinable()) m_thread.join();
    return m_rescued;
  }

 private:
  void run() {
    for (int waited = 0; !m_done; waited += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (waited < 3000) continue;
      for (const QString& p : m_pipes) {
        const int fd = ::open(QFile::encodeName(p).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          m_rescued = true;
          ::close(fd);
        }
      }
    }
  }
  QStringList m_pipes;
  std::atomic<bool> m_done{false};
  std::atomic<bool> m_rescued{false};
  std::thread m_thread;
};

const PictureEntry* pictureAt(QuintorDoc* doc, quint64 i) {
  return static_cast<const PictureEntry*>(doc->pictures->entryAtIndex(i));
}

// A picture that is not the program's own resource or a file of a package, or no regular file, is
// never opened: it reads as the caution image without a path. A pipe would block the reader for
// good.
TEST_F(ReaderTest, PicturesComeOnlyFromRegularFilesAndTheProgramsResources) {
  const QString work = dir.filePath(QStringLiteral("work/a/b"));
  ASSERT_TRUE(QDir().mkpath(work));
  ASSERT_TRUE(zvtest::writeFile(work + QStringLiteral("/stray.png"), pngBytes()));
  ASSERT_TRUE(zvtest::writeFile(dir.filePath(QStringLiteral("work/outside.png")), pngBytes()));
  const QString pipe = dir.filePath(QStringLiteral("pipe.png"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  const QString tiffPipe = dir.filePath(QStringLiteral("shot.png"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(tiffPipe).constData(), 0600), 0);
  zvtest::ScopedWorkingFolder cwd(work);

  struct Case {
    const char* name;
    QString image;  // the second "image" element
  };
  const Case cases[] = {
      {"resource naming a file of the working folder", QStringLiteral("<image source=\"resource\">stray.png</image>")},
      {"resource reaching out of the working folder",
       QStringLiteral("<image source=\"resource\">../outside.png</image>")},
      {"resource naming a system file", QStringLiteral("<image source=\"resource\">../../../../../etc/passwd</image>")},
      {"path naming a pipe", QStringLiteral("<image source=\"path\">%1</image>").arg(pipe)},
      {"tiff path whose png sibling is a pipe",
       QStringLiteral("<image source=\"path\">%1</image>").arg(dir.filePath(QStringLiteral("shot.tiff")))},
      {"path naming a device", QStringLiteral("<image source=\"path\">/dev/zero</image>")},
      {"path naming a folder", QStringLiteral("<image source=\"path\">%1</image>").arg(dir.path())},
      // A single file has no package to hold pictures: it names none by path.
      {"path naming a picture file", QStringLiteral("<image source=\"path\">%1</image>").arg(work + "/stray.png")},
      {"relative path naming a picture file", QStringLiteral("<image source=\"path\">stray.png</image>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString xml = singleFileXml();
    xml.replace(QStringLiteral("<image source=\"path\">/nonexistent/picture.png</image>"), c.image);
    ASSERT_TRUE(xml.contains(c.image));
    PipeRescuer rescuer({pipe, tiffPipe});
    ReadResult r = readPath(writeSingle(xml));
    // The picture is read when first drawn.
    if (r.ok && r.doc->pictures->count() == 2) PictureImage(r.doc.get(), 1);
    EXPECT_FALSE(rescuer.finish()) << "the reader opened a pipe";
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    ASSERT_EQ(r.doc->pictures->count(), 2u);
    EXPECT_EQ(pictureAt(r.doc.get(), 1)->image->size(), CautionImage().size());
    EXPECT_EQ(pictureAt(r.doc.get(), 1)->path, nullptr);
  }

  // A package's own pictures: an embedded one that is a pipe, or whose png sibling is one.
  for (const char* name : {"pic.png", "pic.tiff"}) {
    SCOPED_TRACE(name);
    const QString path = dir.filePath(QStringLiteral("Pipe-%1.ZVwrite").arg(QLatin1StringView(name)));
    PackageFiles f = packageFiles();
    f.structure.replace(QStringLiteral(">pic.png<"), QStringLiteral(">%1<").arg(QLatin1StringView(name)));
    ASSERT_TRUE(writePackage(path, f));
    const QString images = path + QStringLiteral("/Images/pic.png");
    ASSERT_TRUE(QFile::remove(images));
    ASSERT_EQ(::mkfifo(QFile::encodeName(images).constData(), 0600), 0);
    PipeRescuer rescuer({images});
    ReadResult r = readPath(path);
    if (r.ok && r.doc->pictures->count() > 0) PictureImage(r.doc.get(), 0);
    EXPECT_FALSE(rescuer.finish()) << "the reader opened a pipe";
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_EQ(pictureAt(r.doc.get(), 0)->image->size(), CautionImage().size());
    EXPECT_EQ(pictureAt(r.doc.get(), 0)->path, nullptr);
  }
}

// ---- Every refusal says why and where ----

// The single file with every tag on a line of its own, so that a reason's line tells them apart.
QString spreadOut(const QString& xml) {
  QString out = xml;
  out.replace(QStringLiteral("><"), QStringLiteral(">\n<"));
  return out;
}

int lineOf(const QString& text, const QString& what) {
  return int(text.left(text.indexOf(what)).count(QLatin1Char('\n'))) + 1;
}

// The help is read at every start: a package file that is a pipe must not hang it, and one that
// is a device must not be read without end.
TEST_F(ReaderTest, PackageFilesAreReadOnlyWhenTheyAreRegularFiles) {
  struct Case {
    const char* file;
    bool pipe;  // otherwise a link to /dev/zero
  };
  const Case cases[] = {{"structure.xml", true},  {"format.xml", true},  {"document.txt", true},
                        {"structure.xml", false}, {"format.xml", false}, {"document.txt", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.pipe ? " as a pipe" : " linked to /dev/zero"));
    const QString path = dir.filePath(QStringLiteral("K%1.ZVwrite").arg(n++));
    ASSERT_TRUE(writePackage(path, packageFiles()));
    const QString file = path + QLatin1Char('/') + QLatin1String(c.file);
    ASSERT_TRUE(QFile::remove(file));
    if (c.pipe)
      ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    else
      ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), file));
    ReadResult r = readPath(path);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, QStringLiteral("The file can't be opened"));
  }
  // The single-file form too.
  const QString pipe = dir.filePath(QStringLiteral("pipe.xml"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  ReadResult r = readPath(pipe);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failure, QStringLiteral("The file can't be opened"));
}

// The single file is looked into as it was opened: a pipe put under its name between the look
// and the opening is refused there, never waited on, and the document is not read.
TEST_F(ReaderTest, APipeSwappedInForTheSingleFileIsRefused) {
  const QString path = writeSingle(singleFileXml());
  zvtest::FifoGuard pipe(dir.filePath(QStringLiteral("pipe")), std::chrono::seconds(20));
  ASSERT_TRUE(pipe.made());
  int swaps = 0;
  RegularFile::setOpenHookForTesting([&](const QString& opened) {
    if (opened == path && swaps == 0 && pipe.putAt(path)) ++swaps;
  });
  ReadResult r = readPath(path);
  RegularFile::setOpenHookForTesting({});
  EXPECT_EQ(swaps, 1);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failure, QStringLiteral("The file can't be opened"));
  EXPECT_FALSE(pipe.readerWasHeld());
}

TEST_F(ReaderTest, EveryRefusalGivesItsReasonAndLine) {
  struct Case {
    const char* name;
    QString from, to;
    QString reason;  // what the reason must hold besides its line
    QString at;      // the line of the first occurrence of this (in the changed text) must be named
  };
  const Case cases[] = {
      {"root is not quintor", "<quintor>", "<quintar>", "The root element is <quintar>, not <quintor>.", "<quintar>"},
      {"mismatched tags", "</styles>", "</style>", "the end tag </style>", "</style>"},
      {"length one number", "33, 34", "33", "\"length\" is not two numbers", "<length>"},
      {"length past the file", "33, 34", "33, 3000000", "\"length\" is longer than the text's file allows", "<length>"},
      {"negative knot cp", "cp=\"31\"", "cp=\"-1\"", "a knot's cp is out of range", "cp=\"-1\""},
      {"run not two numbers", "<r>14, 0</r>", "<r>14</r>", "a run is not two numbers", "<r>14</r>"},
      {"images child not image", "<image source=\"path\">", "<picture source=\"path\">",
       "a child of \"images\" is not \"image\"", "<picture"},
      {"text shorter than length", "<run>Hi </run>", "<run>Hi</run>", "the text's length differs from \"length\"",
       "</text>"},
      {"later version", "<ver>2</ver>", "<ver>3</ver>", kLater, "<ver>"},
      {"a tag not well formed", "<length>", "<length x='1' ?>",
       "the tag on line 5 is not well formed (inside <structure>)", "<length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString xml = spreadOut(singleFileXml());
    ASSERT_TRUE(xml.contains(c.from));
    xml.replace(xml.indexOf(c.from), c.from.size(), c.to);
    if (QString::fromLatin1(c.name) == QLatin1String("images child not image"))
      xml.replace(QStringLiteral("</image>\n</images>"), QStringLiteral("</picture>\n</images>"));
    QString reason;
    ReadResult r;
    r.doc.reset(NewQuintorDoc(kObjectDoc));
    const QString log =
        logDuring([&] { r.ok = ReadQuintorDocument(writeSingle(xml), r.doc.get(), &r.failure, &reason); });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(reason.startsWith(r.failure)) << reason.toStdString();
    EXPECT_TRUE(reason.contains(c.reason)) << reason.toStdString();
    const QString where = QStringLiteral("doc.xml, line %1").arg(lineOf(xml, c.at));
    EXPECT_TRUE(reason.contains(where)) << reason.toStdString() << " lacks " << where.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Can't read document: ") + reason)) << log.toStdString();
  }
  // A check made once everything is read names it and the file.
  {
    QString xml = singleFileXml();
    xml.replace(QStringLiteral("cp=\"19\""), QStringLiteral("cp=\"16\""));
    QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
    QString failure, reason;
    EXPECT_FALSE(ReadQuintorDocument(writeSingle(xml), doc.get(), &failure, &reason));
    EXPECT_EQ(reason, QStringLiteral("knot cps do not ascend within the text (doc.xml)"));
  }
}

// A run or a knot that names a record of another kind: the reason names the record and its
// kind, and what it or a record before it was read from when that was no plain record (an
// element among the records moves every record after it one place on).
TEST_F(ReaderTest, ARecordOfAnotherKindIsNamedWithWhatItWasReadFrom) {
  const struct {
    const char* name;
    QString from, to;
    QString reason;
  } cases[] = {
      {"an element among the records", "<properties>", "<properties><pad/>",
       "a paragraph run names a record of another kind (record 1, a \"char\" record; record 0 was read from <pad>)"},
      {"a record of an unknown type", "<prop type=\"para\">", "<prop type=\"paragraph\">",
       "a paragraph run names a record of another kind (record 1, a \"char\" record read from <prop "
       "type=\"paragraph\">)"},
      {"a plain record of another kind", "<para><r>0, 1</r></para>", "<para><r>0, 2</r></para>",
       "a paragraph run names a record of another kind (record 2, a \"chap\" record)"},
      {"a knot's", "type=\"table\" kink=\"beg\"><prop>3<", "type=\"table\" kink=\"beg\"><prop>0<",
       "a knot names a record of another kind (record 0, a \"char\" record)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString xml = singleFileXml();
    ASSERT_TRUE(xml.contains(c.from));
    xml.replace(xml.indexOf(c.from), c.from.size(), c.to);
    QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
    QString failure, reason;
    EXPECT_FALSE(ReadQuintorDocument(writeSingle(xml), doc.get(), &failure, &reason));
    EXPECT_EQ(reason, c.reason + QStringLiteral(" (doc.xml)"));
  }
}

TEST_F(ReaderTest, EveryRefusedPackageGivesItsReasonAndLine) {
  struct Case {
    const char* name;
    std::function<void(PackageFiles&)> edit;
    QString reason;
  };
  const Case cases[] = {
      {"structure cut in half", [](PackageFiles& f) { f.structure = f.structure.left(f.structure.size() / 2); },
       "the text ends on line 2 before <knots> is closed (structure.xml, line 2)"},
      {"mismatched tags in format", [](PackageFiles& f) { f.format.replace("</properties>", "</property>"); },
       "the end tag </property> on line 2 doesn't close <properties> (format.xml, line 2)"},
      {"unknown root element", [](PackageFiles& f) { f.structure.replace("structure>", "scaffold>"); },
       "the root element is <scaffold>, not <structure> (structure.xml, line 2)"},
      {"format's root is structure", [](PackageFiles& f) { f.format.replace("format>", "structure>"); },
       "the root element is <structure>, not <format> (format.xml, line 2)"},
      {"no ver", [](PackageFiles& f) { f.format.replace("<ver>2</ver>", ""); },
       "the first child is not \"ver\" (format.xml, line 2)"},
      {"later structure", [](PackageFiles& f) { f.structure.replace("<ver>1</ver>", "<ver>3</ver>"); },
       kLater + QStringLiteral(" (structure.xml, line 2)")},
      {"text one unit short", [](PackageFiles& f) { f.text.chop(1); },
       "\"length\" is longer than the text's file allows (structure.xml, line 2)"},
      {"text not UTF-8", [](PackageFiles& f) { f.text[16] = char(0xFF); },
       "\"document.txt\" is not UTF-8 (document.txt)"},
      {"no text", [](PackageFiles& f) { f.text = QByteArray(); }, QString()},
      {"structure not XML", [](PackageFiles& f) { f.structure = QStringLiteral("structure"); }, QString()},
      // Damage named by what was found, not by what it would have broken had it been read as
      // something else.
      {"a knot of an unknown type",
       [](PackageFiles& f) { f.structure.replace("type=\"bookmark\" kink=\"beg\"", "type=\"bokmark\" kink=\"beg\""); },
       "a knot's type \"bokmark\" is not a knot type (structure.xml, line 2)"},
      {"a picture of an unknown source",
       [](PackageFiles& f) { f.structure.replace("source=\"embed\"", "source=\"http\""); },
       "a picture's source \"http\" is none of \"embed\", \"resource\" and \"path\" (structure.xml, line 2)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageFiles f = packageFiles();
    c.edit(f);
    const QString path = dir.filePath(QStringLiteral("R%1.ZVwrite").arg(n++));
    ASSERT_TRUE(writePackage(path, f));
    if (QString::fromLatin1(c.name) == QLatin1String("no text")) {
      ASSERT_TRUE(QFile::remove(path + QStringLiteral("/document.txt")));
    }
    QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
    QString failure, reason;
    EXPECT_FALSE(ReadQuintorDocument(path, doc.get(), &failure, &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(reason.startsWith(failure)) << reason.toStdString();
    if (!c.reason.isNull()) {
      EXPECT_EQ(reason, c.reason);
    }
  }
}

// ---- Tables bounded by the text's length ----

// A package of the fixture whose format holds records extra plain char records, made without
// building the whole text twice.
QByteArray formatWithRecords(int records, const char* record) {
  QByteArray body = QByteArray(kFormatBody);
  QByteArray extra;
  extra.reserve(qsizetype(records) * qsizetype(std::strlen(record)));
  for (int i = 0; i < records; ++i) extra += record;
  body.replace("</properties>", QByteArray(extra + "</properties>"));
  return "<?xml version=\"1.0\"?>\n<format><ver>2</ver>" + body + "</format>\n";
}

bool writeRawPackage(const QString& path, const QByteArray& structure, const QByteArray& format,
                     const QByteArray& text) {
  QDir().mkpath(path + "/Images");
  return zvtest::writeFile(path + "/structure.xml", structure) && zvtest::writeFile(path + "/format.xml", format) &&
         zvtest::writeFile(path + "/document.txt", text) && zvtest::writeFile(path + "/Images/pic.png", pngBytes());
}

// The fixture's package with units more units of text (a paragraph of "x" before the final
// mark), so that bounds taken from the text's length let large tables in.
PackageFiles packageWithLongerText(int units) {
  PackageFiles f = packageFiles();
  f.text = f.text.left(33) + QByteArray(units, 'x') + "\n\n";
  f.structure.replace(QStringLiteral("<length>33, 34</length>"),
                      QStringLiteral("<length>%1, %2</length>").arg(34 + units).arg(35 + units));
  return f;
}

// Tables larger than the text can use are refused as they are read; and however long the text,
// a document holds no more records and pictures than a document can have: the reader counts them
// as it reads and refuses the first one past its bound, having kept no more than the bound. A
// file larger than a document's is refused before it is read, nothing of it kept.
TEST_F(ReaderTest, TablesLargerThanTheTextCanUseAreRefused) {
  const PackageFiles f = packageFiles();
  const PackageFiles longer = packageWithLongerText(200000);
  QByteArray manyRuns = "<char><r>0, 0</r>";
  for (int i = 1; i < 40; ++i) manyRuns += "<r>" + QByteArray::number(i) + ", 0</r>";
  manyRuns += "</char>";
  QByteArray manyFonts = "<fonts>";
  for (int i = 0; i < 9000; ++i) manyFonts += "<name>Font " + QByteArray::number(i) + "</name>";
  manyFonts += "</fonts>";
  QByteArray manyStyles = "<styles>";
  for (int i = 0; i < 4001; ++i) manyStyles += "<s name=\"S" + QByteArray::number(i) + "\" type=\"para\"/>";
  manyStyles += "</styles>";
  QByteArray manyKnots = f.structure.toUtf8();
  QByteArray extraKnots;
  for (int i = 0; i < 40; ++i) extraKnots += "<knot cp=\"" + QByteArray::number(40 + i) + "\" type=\"\" kink=\"-\"/>";
  manyKnots.replace("</knots>", QByteArray(extraKnots + "</knots>"));
  QByteArray manyPictures = "<images><image source=\"embed\">pic.png</image>";
  for (int i = 0; i < 20000; ++i) manyPictures += "<image source=\"path\">/nonexistent/p.png</image>";
  manyPictures += "</images>";
  const QByteArray longStructure = longer.structure.toUtf8();
  const QByteArray record = "<prop type=\"char\"><size>24</size><bold>1</bold></prop>\n";
  constexpr quint64 kAny = ~quint64(0);
  struct Case {
    const char* name;
    QByteArray structure, format;
    const char* reason;             // the reason's start; nullptr: read
    const char* failure = nullptr;  // the failure text; nullptr: none
    bool longText = false;          // the text of 200,000 more units
    quint64 records = kAny;         // the most records kept (read: exactly these)
    quint64 pictures = kAny;        // the most pictures kept
  };
  const Case cases[] = {
      // Four records for each unit of text and two for each possible style are kept; the reader
      // adds the normal list record the format did not name.
      {"records at the bound", f.structure.toUtf8(),
       formatWithRecords(4 * 34 + 2 * 4000 + 64 - 4, "<p type=\"char\"/>"), nullptr, nullptr, false,
       4 * 34 + 2 * 4000 + 64 + 1},
      {"one record past the bound", f.structure.toUtf8(),
       formatWithRecords(4 * 34 + 2 * 4000 + 64 - 3, "<p type=\"char\"/>"),
       "there are more property records than the text can use"},
      // 55 MB of them: a file larger than a document's is refused before it is read.
      {"a million records", f.structure.toUtf8(), formatWithRecords(1000000, record.constData()),
       "The file is too big (format.xml)", "The file is too big", false, 5},
      {"a million short records", f.structure.toUtf8(), formatWithRecords(1000000, "<p/>"),
       "there are more property records than the text can use"},
      {"more runs than units", f.structure.toUtf8(),
       QByteArray(formatWithRecords(0, "")).replace("<char><r>0, 0</r><r>14, 0</r></char>", manyRuns),
       "there are more runs than units of text"},
      {"more fonts than records", f.structure.toUtf8(),
       QByteArray(formatWithRecords(0, "")).replace("<fonts><name>Courier</name><name>Times</name></fonts>", manyFonts),
       "there are more fonts than a document can use"},
      {"more styles than a document has", f.structure.toUtf8(),
       QByteArray(formatWithRecords(0, ""))
           .replace("<styles><s name=\"Normal\" type=\"para\"><prop>1</prop><char>0</char></s></styles>", manyStyles),
       "there are more styles than a document can have"},
      {"more knots than units", manyKnots, formatWithRecords(0, ""), "there are more knots than units of text"},
      // A long text: the records a document may have, and one more than it may.
      {"records at a document's bound", longStructure, formatWithRecords(16384 - 4, "<p type=\"char\"/>"), nullptr,
       nullptr, true, 16385},
      {"one record past a document's bound", longStructure, formatWithRecords(16384 - 3, "<p type=\"char\"/>"),
       "there are more property records than a document can have (format.xml, line 2)", nullptr, true, 16384},
      {"500,000 records", longStructure, formatWithRecords(500000, record.constData()),
       "The file is too big (format.xml)", "The file is too big", true, 5},
      {"150,000 records in a file a document may have", longStructure,
       formatWithRecords(150000, "<prop type=\"char\"><size>24</size></prop>"),
       "there are more property records than a document can have", nullptr, true, 16384},
      {"more pictures than a document has",
       QByteArray(longStructure).replace("<images><image source=\"embed\">pic.png</image></images>", manyPictures),
       formatWithRecords(0, ""), "there are more pictures than a document can have (structure.xml", nullptr, true, 5,
       10000},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QStringLiteral("T%1.ZVwrite").arg(n++));
    ASSERT_TRUE(writeRawPackage(path, c.structure, c.format, c.longText ? longer.text : f.text));
    QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
    QString failure, reason;
    const bool ok = ReadQuintorDocument(path, doc.get(), &failure, &reason);
    EXPECT_EQ(ok, c.reason == nullptr) << reason.toStdString();
    if (c.reason) {
      EXPECT_TRUE(reason.startsWith(QLatin1String(c.reason))) << reason.toStdString();
      if (c.failure) {
        EXPECT_EQ(failure, QString::fromLatin1(c.failure));
      } else {
        EXPECT_TRUE(failure.isNull());
      }
      EXPECT_LE(doc->props->count(), c.records);
    } else if (c.records != kAny) {
      EXPECT_EQ(doc->props->count(), c.records);
    }
    EXPECT_LE(doc->pictures->count(), c.pictures);
  }
}

// The single file may hold its format before its structure: the records are then bounded by the
// file's size while they are read, and by the text's length once it is known.
TEST_F(ReaderTest, ASingleFileWithTooManyRecordsBeforeItsLengthIsRefused) {
  QString xml = singleFileXml();
  const qsizetype format = xml.indexOf(QStringLiteral("<format>"));
  const qsizetype formatEnd = xml.indexOf(QStringLiteral("</format>")) + 9;
  const QString formatElement = xml.mid(format, formatEnd - format);
  xml.remove(format, formatEnd - format);
  xml.insert(xml.indexOf(QStringLiteral("<structure>")), formatElement);
  QString records;
  for (int i = 0; i < 20000; ++i) records += QStringLiteral("<p type=\"char\"/>");
  xml.replace(QStringLiteral("</properties>"), records + QStringLiteral("</properties>"));
  QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
  QString failure, reason;
  EXPECT_FALSE(ReadQuintorDocument(writeSingle(xml), doc.get(), &failure, &reason));
  EXPECT_TRUE(failure.isNull());
  EXPECT_TRUE(reason.startsWith(QLatin1String("there are more property records than the text can use")))
      << reason.toStdString();
}

// ---- Elements in any order ----

// The children of "quintor", and "length" and "knots" inside "structure", may come in any order:
// each order reads the same document, whole, and the document takes edits like any other.
TEST_F(ReaderTest, ElementsInAnyOrderReadTheSameDocument) {
  const QString xml = singleFileXml();
  auto element = [&](const QString& name) {
    const qsizetype from = xml.indexOf(QStringLiteral("<%1>").arg(name));
    const qsizetype to = xml.indexOf(QStringLiteral("</%1>").arg(name)) + name.size() + 3;
    return xml.mid(from, to - from);
  };
  const QString structure = element(QStringLiteral("structure")), images = element(QStringLiteral("images")),
                format = element(QStringLiteral("format")), text = element(QStringLiteral("text"));
  const QString length = QStringLiteral("<length>33, 34</length>");
  QString knotsFirst = structure;
  knotsFirst.remove(length);
  knotsFirst.replace(QStringLiteral("</structure>"), length + QStringLiteral("</structure>"));
  auto single = [](const QStringList& parts) -> QString {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quintor><ver>2</ver>") + parts.join(QString()) +
           QStringLiteral("</quintor>\n");
  };
  struct Case {
    const char* name;
    QString xml;
  };
  const Case cases[] = {
      {"structure, images, format, text", single({structure, images, format, text})},
      {"format before structure", single({format, structure, images, text})},
      {"knots before length", single({knotsFirst, images, format, text})},
      {"images and format first, knots before length", single({images, format, knotsFirst, text})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r = readPath(writeSingle(c.xml));
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    QuintorDoc* doc = r.doc.get();
    expectFixture(doc);
    EXPECT_EQ(qntest::CheckIntegrity(doc), QString());
    // Restyling reaches the text past the fresh document's length.
    ASSERT_TRUE(SetupPane(doc, nullptr, 1, kQNNone));
    Props bold = PropsAtIndex(doc, 0);
    bold.ch.italic = 1;
    DocRange range{doc, 14, 33};
    ASSERT_TRUE(ApplyPropsToRange(&range, &bold));
    Props at;
    FetchCharProps(doc, 32, nullptr, &at);
    EXPECT_EQ(at.ch.italic, 1);
    EXPECT_EQ(qntest::CheckIntegrity(doc), QString());
  }
}

// ---- The fuzz corpus ----

// Every document of the reader's fuzz corpus, read as the fuzz target reads it: what is accepted
// passes the integrity check of the edit tests, and what is refused says why.
TEST_F(ReaderTest, FuzzCorpusDocumentsReadWholeOrAreRefusedWithAReason) {
  const QDir corpus(QStringLiteral(ZV_SOURCE_DIR "/tests/fuzz/corpus-document"));
  // nullptr: read; otherwise the start of the reason.
  const std::map<QString, const char*> expected = {
      {"help.bin", nullptr},
      {"package.bin", nullptr},
      {"single.xml", nullptr},
      {"format-before-structure.xml", nullptr},
      {"knots-before-length.xml", nullptr},
      {"picture-device.xml", nullptr},
      {"picture-resource-outside.xml", nullptr},
      {"picture-resource-plain-name.xml", nullptr},
      {"root-unknown.xml", "The document has been damaged. The root element is <quintet>"},
      {"structure-cut.bin", "the text ends on line"},
      {"format-mismatched-tags.bin", "the end tag </property>"},
      {"records-past-bound.bin", "there are more property records than the text can use"},
      {"document-run-names-a-record-of-another-kind.xml", "a paragraph run names a record of another kind"},
      {"document-char-run-names-a-record-of-another-kind.bin", "a character run names a record of another kind"},
      {"document-text-end-not-below-its-last-mark.xml", "\"length\" is out of range"},
      {"table-text-outside-rows.xml", "a table holds text outside its rows"},
      {"table-without-rows.xml", "a table has no rows"},
      {"chapter-without-parts.xml", "a chapter lacks some of its seven parts"},
      {"tables-nested-too-deep.xml", "knots nest deeper than a document can hold"},
      {"help-structure-ends-in-open-cdata.bin", "malformed CDATA at offset"},
  };
  const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
  ASSERT_GE(files.size(), qsizetype(expected.size()));
  zvtest::ScopedWorkingFolder cwd(dir.path());
  int n = 0;
  for (const QString& name : files) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray input = zvtest::readFile(corpus.filePath(name));
    const QList<QByteArray> parts = input.split('\x1e');
    QString path;
    if (parts.size() >= 3) {
      path = dir.filePath(QStringLiteral("C%1.ZVwrite").arg(n++));
      ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/Images")));
      ASSERT_TRUE(zvtest::writeFile(path + QStringLiteral("/structure.xml"), parts[0]));
      ASSERT_TRUE(zvtest::writeFile(path + QStringLiteral("/format.xml"), parts[1]));
      ASSERT_TRUE(zvtest::writeFile(path + QStringLiteral("/document.txt"), parts[2]));
    } else {
      path = dir.filePath(QStringLiteral("c%1.xml").arg(n++));
      ASSERT_TRUE(zvtest::writeFile(path, input));
    }
    QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
    QString failure, reason;
    const bool ok = ReadQuintorDocument(path, doc.get(), &failure, &reason);
    if (ok) {
      EXPECT_EQ(qntest::CheckIntegrity(doc.get()), QString());
      EXPECT_TRUE(reason.isEmpty());
    } else {
      EXPECT_FALSE(reason.isEmpty());
    }
    const auto it = expected.find(name);
    if (it == expected.end()) continue;
    EXPECT_EQ(ok, it->second == nullptr) << reason.toStdString();
    if (it->second) {
      EXPECT_TRUE(reason.startsWith(QLatin1String(it->second))) << reason.toStdString();
    }
    if (name.startsWith(QLatin1String("picture-"))) {
      ASSERT_EQ(doc->pictures->count(), 2u);
      // The picture is looked for when it is first drawn.
      PictureImage(doc.get(), 1);
      EXPECT_EQ(pictureAt(doc.get(), 1)->path, nullptr);
    }
  }
}

}  // namespace

namespace {

// An element the reader does not know is skipped whole, its attributes, children and the text
// between them included, wherever it stands: at the end of "format", among the records of
// "properties", inside a record, a knot or the text; and text between the children of an
// element the reader does know is stepped over too. The document reads as without them.
TEST_F(ReaderTest, UnknownElementsHoldingTextAreSkippedWhereverTheyStand) {
  const QString unknown = QStringLiteral("<zzz a=\"1\"><yyy/>junk</zzz>");
  struct Case {
    const char* name;
    bool package;       // otherwise the single file
    bool inStructure;   // the package's structure.xml; otherwise its format.xml
    const char* after;  // the unknown element goes right after the first of these
  };
  const Case cases[] = {
      {"at the end of format", true, false, "<normal_table>3</normal_table>"},
      {"among the records", true, false, "<prop type=\"table\"><cols>2</cols><cleft>25400</cleft></prop>"},
      {"inside a record", true, false, "<bold>1</bold>"},
      {"inside docprop", true, false, "<deftab>457200</deftab>"},
      {"between format's children", true, false, "</fonts>"},
      {"inside a knot", true, true, "<prop>2</prop>"},
      {"at the end of structure", true, true, "</images>"},
      {"inside the single file's text", false, false, "<run>Hi </run>"},
      {"inside the single file's format", false, false, "<bold>1</bold>"},
      {"at the end of the single file", false, false, "</text>"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString after = QString::fromLatin1(c.after);
    QString path;
    if (c.package) {
      PackageFiles f = packageFiles();
      QString& file = c.inStructure ? f.structure : f.format;
      ASSERT_TRUE(file.contains(after));
      file.replace(file.indexOf(after), after.size(), after + unknown);
      path = dir.filePath(QStringLiteral("U%1.ZVwrite").arg(n++));
      ASSERT_TRUE(writePackage(path, f));
    } else {
      QString xml = singleFileXml();
      ASSERT_TRUE(xml.contains(after));
      xml.replace(xml.indexOf(after), after.size(), after + unknown);
      path = writeSingle(xml);
    }
    QuintorDocPtr doc(NewQuintorDoc(kObjectDoc));
    QString failure, reason;
    ASSERT_TRUE(ReadQuintorDocument(path, doc.get(), &failure, &reason)) << reason.toStdString();
    expectFixture(doc.get());
  }
}

}  // namespace
