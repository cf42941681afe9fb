// The document object's edits: the help font given to the Normal style and the text that uses it.

#include "QNDocument.h"

#include "QNDocViewSupport.h"
#include "QNDraftViewFixture.h"
#include "TestEnv.h"

#include "../core/QNTestDocs.h"

#include "KXQuintorHelpViewHooks.h"
#include "QNEdit.h"
#include "QNFormattedLine.h"
#include "QNKnot.h"
#include "QNLayout.h"
#include "QNLineSegment.h"
#include "QNLists.h"
#include "QNPane.h"
#include "QNProps.h"
#include "QNSelection.h"
#include "QNStyles.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"
#include "KXPaths.h"

#include <QFont>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using qnviewtest::DocFixture;
using qnviewtest::FakeView;
using qnviewtest::kBody;

namespace {

CharProps NormalCharProps(QuintorDoc* doc) {
  StyleEntry normal{};
  EXPECT_TRUE(GetStyleEntry(doc, 0, &normal));
  return PropsAtIndex(doc, normal.charProps).ch;
}

CharProps CharPropsAt(QuintorDoc* doc, uint32_t cp) {
  Props p;
  FetchCharProps(doc, cp, nullptr, &p);
  return p.ch;
}

// The rightmost inked column of rows [y0, y1), -1 when none.
int RightmostInk(const QImage& image, int y0, int y1) {
  int right = -1;
  for (int y = std::max(0, y0); y < std::min(image.height(), y1); ++y)
    for (int x = image.width() - 1; x > right; --x)
      if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
        right = x;
        break;
      }
  return right;
}

TEST_F(DocFixture, NormalFontReachesTextByForceOrByMatchingTheOldNormal) {
  // Body "plain serif sized both\n": "serif" has its own font, "sized" its own size, "both" both.
  const uint32_t plain = kBody, serif = kBody + 6, sized = kBody + 12, both = kBody + 18;
  struct Case {
    const char* name;
    bool force;
    // Whether each word ends with the new font / the new size (else its own font, and its own
    // size in the proportion to the new Normal size that it had to the old one).
    bool serifFont, sizedSize, bothFont, bothSize;
  };
  const Case cases[] = {
      {"without force only what followed Normal", false, false, false, false, false},
      {"with force everything", true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QNDocument doc;
    QuintorDoc* qd = doc.quintorDoc();
    qnviewtest::SetText(&doc, QStringLiteral("plain serif sized both\n"));
    doc.setNormalFont(QFont(QStringLiteral("DejaVu Sans"), 12), true);
    const CharProps before = NormalCharProps(qd);
    const uint16_t otherFont = uint16_t(IndexOfFont(QStringLiteral("DejaVu Serif")));
    const uint16_t otherSize = uint16_t(before.size + 20);
    ASSERT_NE(otherFont, before.font);
    ASSERT_TRUE(qntest::SetCharProps(qd, serif, serif + 5, [&](CharProps& ch) { ch.font = otherFont; }));
    ASSERT_TRUE(qntest::SetCharProps(qd, sized, sized + 5, [&](CharProps& ch) { ch.size = otherSize; }));
    ASSERT_TRUE(qntest::SetCharProps(qd, both, both + 4, [&](CharProps& ch) {
      ch.font = otherFont;
      ch.size = otherSize;
    }));

    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(17.5);
    doc.setNormalFont(font, c.force);
    const uint16_t newFont = uint16_t(IndexOfFont(QStringLiteral("DejaVu Sans Mono")));
    const uint16_t newSize = 70;  // quarter points
    // The larger words stay as much larger than the body text.
    const auto scaled = uint16_t(std::lround(otherSize * double(newSize) / before.size));
    ASSERT_GT(scaled, newSize);

    const CharProps normal = NormalCharProps(qd);
    EXPECT_EQ(normal.font, newFont);
    EXPECT_EQ(normal.size, newSize);
    EXPECT_EQ(CharPropsAt(qd, plain).font, newFont);
    EXPECT_EQ(CharPropsAt(qd, plain).size, newSize);
    // Each of font and size follows on its own.
    EXPECT_EQ(CharPropsAt(qd, serif).font, c.serifFont ? newFont : otherFont);
    EXPECT_EQ(CharPropsAt(qd, serif).size, newSize);
    EXPECT_EQ(CharPropsAt(qd, sized).font, newFont);
    EXPECT_EQ(CharPropsAt(qd, sized).size, c.sizedSize ? newSize : scaled);
    EXPECT_EQ(CharPropsAt(qd, both).font, c.bothFont ? newFont : otherFont);
    EXPECT_EQ(CharPropsAt(qd, both).size, c.bothSize ? newSize : scaled);
    // Normal is now a style of its own.
    StyleEntry entry{};
    ASSERT_TRUE(GetStyleEntry(qd, 0, &entry));
    EXPECT_EQ(entry.base, kStyleNone);
    // Records changed in place are found by their new fields when props are interned again.
    Props fresh = PropsAtIndex(qd, entry.charProps);
    EXPECT_TRUE(PropsEqual(PropsAtIndex(qd, IndexForProperties(qd, &fresh)), fresh));
    EXPECT_EQ(qntest::CheckIntegrity(qd), QString());
  }
}

TEST_F(DocFixture, NormalFontLaysTheShownLinesOutAgain) {
  QNDocument doc;
  qnviewtest::SetText(&doc, QStringLiteral("Some words\nMore\n"));
  QFont small(QStringLiteral("DejaVu Sans"));
  small.setPointSize(10);
  doc.setNormalFont(small, true);
  FakeView view(QRectF(0, 0, 600, 300));
  Pane* pane = qnviewtest::Show(&doc, &view);
  const QImage before = qnviewtest::Draw(&doc, &view, QRectF(0, 0, 600, 300));
  DraftLine first{};
  ASSERT_GE(pane->lineTable->count(), 2u);
  pane->lineTable->getEntry(&first, 0);
  const int widthBefore = RightmostInk(before, 0, int(first.y + first.height));
  const int inkBefore = qnviewtest::InkedRows(before, 0, int(first.y + first.height));
  ASSERT_GT(widthBefore, 0);

  const int redraws = view.fullRedraws;
  QFont big(QStringLiteral("DejaVu Sans"));
  big.setPointSize(24);
  doc.setNormalFont(big, false);
  // The view is told to draw again and the old lines are gone.
  EXPECT_GT(view.fullRedraws, redraws);
  const QImage after = qnviewtest::Draw(&doc, &view, QRectF(0, 0, 600, 300));
  DraftLine line{};
  ASSERT_GE(pane->lineTable->count(), 2u);
  pane->lineTable->getEntry(&line, 0);
  EXPECT_GT(line.height, first.height * 1.8);
  const int widthAfter = RightmostInk(after, 0, int(line.y + line.height));
  EXPECT_GT(widthAfter, widthBefore * 2);
  EXPECT_GT(qnviewtest::InkedRows(after, 0, int(line.y + line.height)), inkBefore * 2);
}

TEST_F(DocFixture, NormalFontWithoutPointSizeKeepsTheSize) {
  QNDocument doc;
  QuintorDoc* qd = doc.quintorDoc();
  qnviewtest::SetText(&doc, QStringLiteral("text\n"));
  const uint16_t size = NormalCharProps(qd).size;
  QFont pixels(QStringLiteral("DejaVu Serif"));
  pixels.setPixelSize(30);
  doc.setNormalFont(pixels, false);
  EXPECT_EQ(NormalCharProps(qd).size, size);
  EXPECT_EQ(NormalCharProps(qd).font, IndexOfFont(QStringLiteral("DejaVu Serif")));
  EXPECT_EQ(CharPropsAt(qd, kBody).size, size);
}

// ---- Link actions of a line's context menu ----

class LinkMenuFixture : public DocFixture {
 protected:
  void SetUp() override {
    DocFixture::SetUp();
    SetQNClipboardSink([this](QMimeData* data, QClipboard*) {
      copied.emplace_back(data);
      return true;
    });
    SetHelpDesktopHandlers({[this](const QUrl& url) {
                              opened.push_back(url);
                              return true;
                            },
                            [this](const QString& path) {
                              revealed.push_back(path);
                              return true;
                            },
                            [this] { ++beeps; }});
  }
  void TearDown() override {
    SetQNClipboardSink({});
    SetHelpDesktopHandlers({});
    DocFixture::TearDown();
  }

  // Lays out the line at cp in the shown pane and saves its objects as a context menu would.
  void SaveLine(QNDocument* doc, Pane* pane, uint32_t cp) {
    FormattedLine line;
    ASSERT_TRUE(InitFormatLine(doc->quintorDoc(), pane, &line, 0));
    FormatLine(cp, 2000 * 12700, &line);
    doc->saveKinkInfo(&line);
    DisposeFormattedLine(&line);
  }

  std::vector<std::unique_ptr<QMimeData>> copied;
  std::vector<QUrl> opened;
  std::vector<QString> revealed;
  int beeps = 0;
};

// One line of four links (a web page, a file below the home folder, a script, no address), then
// a line of one link.
constexpr const char* kLinkBody =
    "a{link http://example.org/p|Example} {link file:~/notes.txt|Notes} {link javascript:alert(1)|Run} "
    "{link |Nothing}\n{link mailto:me@example.org|Mail}\n";

TEST_F(LinkMenuFixture, ContextMenuTagsCopyAndOpenTheLinksOfTheSavedLine) {
  QNDocument doc;
  QuintorDocPtr src = qntest::BuildDoc(QString::fromLatin1(kLinkBody));
  ASSERT_TRUE(src);
  DocRange from{src.get(), kBody, src->cpEndMain - 1};
  DocRange to{doc.quintorDoc(), kBody, kBody};
  ASSERT_TRUE(ReplaceRangeCore(&to, &from, nullptr, 0, false));
  FakeView view(QRectF(0, 0, 600, 300));
  Pane* pane = qnviewtest::Show(&doc, &view);
  SaveLine(&doc, pane, kBody);
  ASSERT_EQ(doc.kinkInfoCount(), 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(doc.kinkInfos()[i].lineKink, 4) << i;  // the link class
  EXPECT_EQ(doc.kinkInfos()[0].cp, int32_t(kBody + 1));

  zvtest::ScopedHome scopedHome;
  const QString home = HomeFolderPath();
  ASSERT_TRUE(zvtest::writeFile(home + QStringLiteral("/notes.txt"), "notes"));
  struct Case {
    const char* name;
    int tag;
    const char* text;  // copied text; null: nothing copied
    QUrl url;          // the copied URL; empty: none
    QUrl open;         // what opening sends to the desktop; empty: nothing
    QString reveal;    // what opening shows in the file manager; empty: nothing
    int beeps;
  };
  const Case cases[] = {
      {"web page",
       0,
       "http://example.org/p",
       QUrl(QStringLiteral("http://example.org/p")),
       QUrl(QStringLiteral("http://example.org/p")),
       {},
       0},
      {"file below home",
       1,
       "file:~/notes.txt",
       QUrl::fromLocalFile(home + QStringLiteral("/notes.txt")),
       {},
       home + QStringLiteral("/notes.txt"),
       0},
      // A script address goes as text only, and is not followed.
      {"script", 2, "javascript:alert(1)", {}, {}, {}, 1},
      {"no address", 3, nullptr, {}, {}, {}, 1},
      // Tags that name no saved entry do nothing.
      {"negative tag", -1, nullptr, {}, {}, {}, 0},
      {"past the saved count", 4, nullptr, {}, {}, {}, 0},
      {"past the table", 25, nullptr, {}, {}, {}, 0},
      {"far out", 1 << 30, nullptr, {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    copied.clear();
    opened.clear();
    revealed.clear();
    beeps = 0;
    doc.copyLink(c.tag);
    if (c.text) {
      ASSERT_EQ(copied.size(), 1u);
      EXPECT_EQ(copied[0]->text(), QString::fromLatin1(c.text));
      if (c.url.isEmpty()) {
        EXPECT_FALSE(copied[0]->hasUrls());
      } else {
        ASSERT_EQ(copied[0]->urls().size(), 1);
        EXPECT_EQ(copied[0]->urls()[0], c.url);
      }
    } else {
      EXPECT_TRUE(copied.empty());
    }
    doc.openLinkFile(c.tag);
    EXPECT_EQ(opened, c.open.isEmpty() ? std::vector<QUrl>{} : std::vector<QUrl>{c.open});
    EXPECT_EQ(revealed, c.reveal.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.reveal});
    EXPECT_EQ(beeps, c.beeps);
  }

  // A later line with one link: the entries of the first line are gone.
  QuintorDoc* qd = doc.quintorDoc();
  const uint32_t second = kBody + uint32_t(RawTextString(qd, kBody, qd->cpEndMain).indexOf(QLatin1Char('\n'))) + 1;
  SaveLine(&doc, pane, second);
  ASSERT_EQ(doc.kinkInfoCount(), 1u);
  copied.clear();
  doc.copyLink(1);
  EXPECT_TRUE(copied.empty());
  doc.copyLink(0);
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0]->text(), QStringLiteral("mailto:me@example.org"));
}

// ---- Lists, tables and pictures of the document object ----

class DocEditFixture : public LinkMenuFixture {
 protected:
  void Load(QNDocument* doc, const QString& body) {
    QuintorDocPtr src = qntest::BuildDoc(body);
    ASSERT_TRUE(src);
    DocRange from{src.get(), kBody, src->cpEndMain - 1};
    DocRange to{doc->quintorDoc(), kBody, kBody};
    ASSERT_TRUE(ReplaceRangeCore(&to, &from, nullptr, 0, false));
  }
  static void Select(QNDocument* doc, uint32_t start, uint32_t end) {
    Pane* pane = CurrentPane(doc->quintorDoc());
    pane->selStart = start;
    pane->selEnd = end;
  }
  static QNRange Selected(QNDocument* doc) {
    Pane* pane = CurrentPane(doc->quintorDoc());
    return QNRange{pane->selStart, pane->selEnd - pane->selStart};
  }
};

// "x\n" 14-15; list beg 16, "one\n" 17-20, "two" 21-23, end kink 24; "\n" 25; table beg 26;
// rows at 27 (a1 28-29 |30 b1 31-32 end 33), 34 (a2 35-36 |37 b2 38-39 end 40) and
// 41 (a3 42-43 |44 b3 45-46 end 47); table end 48; "y" 49.
constexpr const char* kListTableBody = "x\n{list one\ntwo}\n{table{row a1|b1}{row a2|b2}{row a3|b3}}y\n";

TEST_F(DocEditFixture, SelectingTheListTableOrRowsAroundTheSelection) {
  enum Command { kList, kTable, kRows };
  struct Case {
    const char* name;
    Command command;
    uint32_t start, end;
    QNRange want;
    int beeps;
  };
  // A selection over table rows starts in the first cell's text and ends at the last cell's kink.
  const Case cases[] = {
      {"list from a caret", kList, 22, 22, {16, 9}, 0},
      {"list from a selection", kList, 17, 19, {16, 9}, 0},
      {"no list: nothing", kList, 14, 14, {14, 0}, 0},
      {"table from a caret", kTable, 38, 38, {28, 21}, 0},
      {"no table: nothing", kTable, 49, 49, {49, 0}, 0},
      {"the caret's row", kRows, 45, 45, {42, 5}, 0},
      {"rows from first to last selected", kRows, 29, 36, {28, 12}, 0},
      {"a selection ending at a row's start", kRows, 29, 35, {28, 12}, 0},
      {"to the table's end: not past the last row", kRows, 36, 49, {35, 12}, 0},
      {"outside a table: a beep", kRows, 21, 22, {21, 1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QNDocument doc;
    Load(&doc, QString::fromLatin1(kListTableBody));
    FakeView view(QRectF(0, 0, 600, 300));
    qnviewtest::Show(&doc, &view);
    Select(&doc, c.start, c.end);
    beeps = 0;
    if (c.command == kList) doc.selectList();
    if (c.command == kTable) doc.selectTable();
    if (c.command == kRows) doc.selectTableRows();
    EXPECT_EQ(Selected(&doc).location, c.want.location);
    EXPECT_EQ(Selected(&doc).length, c.want.length);
    EXPECT_EQ(beeps, c.beeps);
  }
}

TEST_F(DocEditFixture, DefaultListPropsForATypedMarker) {
  QNDocument doc;
  const Props normal = PropsAtIndex(doc.quintorDoc(), doc.quintorDoc()->normalListProps);
  ASSERT_EQ(normal.kind, uint32_t(kListPropsKind));
  struct Case {
    char16_t type;
    uint32_t kind;  // of the first level's marker; 255 for no list
    char16_t before, after;
  };
  const Case cases[] = {
      {u'#', 2, normal.list.markers[0].charBefore, normal.list.markers[0].charAfter},
      {u'*', 1, 0x2022, normal.list.markers[0].charAfter},
      {u'-', 1, u'-', normal.list.markers[0].charAfter},
      {u'1', 3, 0, u'.'},
      {u'x', 255, 0, 0},
      {0, 255, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    Props props = MakeProps(kCharPropsKind);
    props.ch.bold = 1;
    doc.getDefaultProps(&props, c.type);
    if (c.kind == 255) {
      EXPECT_EQ(props.kind, uint32_t(kBasePropsKind));
      EXPECT_EQ(props.ownIndex, kQNNone);
      Props zero{};
      EXPECT_EQ(std::memcmp(zero.raw, props.raw, sizeof(zero.raw)), 0);
      continue;
    }
    ASSERT_EQ(props.kind, uint32_t(kListPropsKind));
    EXPECT_EQ(props.list.markers[0].kind, c.kind);
    EXPECT_EQ(props.list.markers[0].charBefore, c.before);
    EXPECT_EQ(props.list.markers[0].charAfter, c.after);
    // Everything else is the document's normal list.
    Props rest = props;
    rest.list.markers[0] = normal.list.markers[0];
    EXPECT_TRUE(PropsDataEqual(kListPropsKind, &rest.list, &normal.list));
  }
}

TEST_F(DocEditFixture, ListsAreMadeRemovedIndentedAndOutdented) {
  QNDocument doc;
  QuintorDoc* qd = doc.quintorDoc();
  qnviewtest::SetText(&doc, QStringLiteral("one\ntwo\nthree\n"));
  FakeView view(QRectF(0, 0, 600, 300));
  qnviewtest::Show(&doc, &view);
  auto listAt = [&](uint32_t cp) { return CpIsWithinKnot(qd, cp, kKnotList, nullptr); };
  auto levelAt = [&](uint32_t cp) {
    Props pp;
    FetchParaProps(qd, nullptr, cp, nullptr, &pp);
    StyleEntry e{};
    GetStyleEntry(qd, pp.para.style, &e);
    return e.id >= kStyleIdList1 && e.id < kStyleIdList1 + 9 ? int(e.id - kStyleIdList1 + 1) : 0;
  };
  // A bulleted list of the first two paragraphs.
  Props bullets;
  doc.getDefaultProps(&bullets, u'*');
  Select(&doc, kBody + 1, kBody + 5);
  doc.insertList(&bullets);
  ASSERT_TRUE(listAt(kBody + 2));
  KnotInfo list{};
  Props props;
  FetchList(qd, kBody + 2, &list, &props);
  EXPECT_EQ(props.list.markers[0].charBefore, 0x2022);
  // The list wraps the two paragraphs, marks and all: the next paragraph follows its end kink, with
  // no empty one between.
  EXPECT_EQ(RawTextString(qd, list.cpFirst + 1, list.cpLim - 1), QStringLiteral("one\ntwo\n"));
  EXPECT_EQ(RawTextString(qd, list.cpLim, list.cpLim + 6), QStringLiteral("three\n"));
  // Every paragraph of the new list is at its first level, the last one too.
  EXPECT_EQ(levelAt(list.cpFirst + 1), 1);
  EXPECT_EQ(levelAt(list.cpFirst + 5), 1);
  EXPECT_FALSE(listAt(list.cpLim + 1));
  EXPECT_EQ(qntest::CheckIntegrity(qd), QString());
  // The list paragraphs go one level deeper and back.
  Select(&doc, list.cpFirst + 1, list.cpFirst + 1);
  ASSERT_EQ(levelAt(list.cpFirst + 1), 1);
  doc.changeListIndent(true);
  EXPECT_EQ(levelAt(list.cpFirst + 1), 2);
  EXPECT_EQ(levelAt(list.cpFirst + 5), 1);  // only the selected paragraph
  doc.changeListIndent(false);
  EXPECT_EQ(levelAt(list.cpFirst + 1), 1);
  EXPECT_TRUE(listAt(list.cpFirst + 1));
  // The last paragraph moves as well.
  Select(&doc, list.cpFirst + 6, list.cpFirst + 6);
  doc.changeListIndent(true);
  EXPECT_EQ(levelAt(list.cpFirst + 5), 2);
  doc.changeListIndent(false);
  EXPECT_EQ(levelAt(list.cpFirst + 5), 1);
  // Removing it keeps the text.
  doc.convertList();
  EXPECT_FALSE(listAt(kBody + 2));
  EXPECT_EQ(RawTextString(qd, kBody, qd->cpEndMain - 1), QStringLiteral("one\ntwo\nthree\n"));
  EXPECT_EQ(qntest::CheckIntegrity(qd), QString());
  // Indenting outside a list makes one with the normal list props; outdenting there does nothing.
  Select(&doc, kBody + 9, kBody + 9);
  doc.changeListIndent(false);
  EXPECT_FALSE(listAt(kBody + 9));
  doc.changeListIndent(true);
  EXPECT_TRUE(listAt(kBody + 10));
  // Outdenting a whole list moves its paragraphs to no level first; once none has a level, it
  // takes the list away.
  DocRange made{qd, 0, 0};
  ASSERT_TRUE(CpIsWithinKnot(qd, kBody + 10, kKnotList, &made));
  ASSERT_EQ(levelAt(made.cpFirst + 1), 1);
  Select(&doc, made.cpFirst + 1, made.cpLim - 1);
  doc.changeListIndent(false);
  EXPECT_TRUE(listAt(made.cpFirst + 1));
  EXPECT_EQ(levelAt(made.cpFirst + 1), 0);
  doc.changeListIndent(false);
  EXPECT_FALSE(listAt(made.cpFirst + 1));
  EXPECT_EQ(qntest::CheckIntegrity(qd), QString());
  // A column selection can't be indented.
  CurrentPane(qd)->granularity = kGrainTableColumns;
  beeps = 0;
  doc.changeListIndent(true);
  EXPECT_EQ(beeps, 1);
}

TEST_F(DocEditFixture, PicturesAreStoredAndInsertedAtTheSelection) {
  QNDocument doc;
  QuintorDoc* qd = doc.quintorDoc();
  qnviewtest::SetText(&doc, QStringLiteral("ab\n"));
  FakeView view(QRectF(0, 0, 600, 300));
  qnviewtest::Show(&doc, &view);
  QImage red(3, 2, QImage::Format_RGB32);
  red.fill(Qt::red);
  EXPECT_EQ(doc.addPicture(red), 0u);
  EXPECT_EQ(doc.pictureCount(), 1u);
  EXPECT_EQ(doc.pictureForIndex(0).size(), QSize(3, 2));
  EXPECT_TRUE(doc.pictureForIndex(1).isNull());
  // An index past the table inserts nothing.
  Select(&doc, kBody + 1, kBody + 1);
  doc.insertPictureWithIndex(5);
  EXPECT_EQ(RawTextString(qd, kBody, qd->cpEndMain - 1), QStringLiteral("ab\n"));
  doc.insertPictureWithIndex(0);
  Knot pic{};
  ASSERT_TRUE(KnotEntryAtCp(qd, kBody + 1, &pic));
  EXPECT_EQ(pic.type, uint32_t(kKnotPicture));
  EXPECT_EQ(pic.value, 0u);
  // A new picture is stored and put at the selection.
  Select(&doc, kBody, kBody);
  doc.addAndInsertPicture(red.scaled(6, 4));
  EXPECT_EQ(doc.pictureCount(), 2u);
  ASSERT_TRUE(KnotEntryAtCp(qd, kBody, &pic));
  EXPECT_EQ(pic.type, uint32_t(kKnotPicture));
  EXPECT_EQ(pic.value, 1u);
  EXPECT_EQ(doc.pictures().size(), 2);
  EXPECT_EQ(qntest::CheckIntegrity(qd), QString());
}

// The press that opened a context menu over a line is no gesture of the view any more.
class KinkInfoViewTest : public qnviewtest::DraftViewTest {};

TEST_F(KinkInfoViewTest, SavingALinesObjectsEndsTheViewsGesture) {
  Build([](QuintorDoc* doc) {
    QuintorDocPtr src = qntest::BuildDoc(QStringLiteral("see {link http://example.org|here}\n"));
    ASSERT_TRUE(src);
    DocRange from{src.get(), kBody, src->cpEndMain - 1};
    DocRange to{doc, kBody, kBody};
    ASSERT_TRUE(ReplaceRangeCore(&to, &from, nullptr, 0, false));
  });
  view->setSelectionType(kQNGesturePlainClick);
  FormattedLine line;
  ASSERT_TRUE(InitFormatLine(doc(), pane(), &line, 0));
  FormatLine(kBody, 400 * 12700, &line);
  document->saveKinkInfo(&line);
  DisposeFormattedLine(&line);
  EXPECT_EQ(view->selectionType(), 0);
  ASSERT_EQ(document->kinkInfoCount(), 1u);
  EXPECT_EQ(document->kinkInfos()[0].cp, int32_t(kBody + 4));
}

}  // namespace
