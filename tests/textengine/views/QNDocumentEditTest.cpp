// The document object's edits: the help font given to the Normal style and the text that uses it.

#include "QNDocument.h"

#include "QNDocViewSupport.h"
#include "TestEnv.h"

#include "../core/QNTestDocs.h"

#include "KXQuintorHelpViewHooks.h"
#include "QNEdit.h"
#include "QNFormattedLine.h"
#include "QNLayout.h"
#include "QNLineSegment.h"
#include "QNPane.h"
#include "QNProps.h"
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
    // Whether each word ends with the new font / the new size.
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

    const CharProps normal = NormalCharProps(qd);
    EXPECT_EQ(normal.font, newFont);
    EXPECT_EQ(normal.size, newSize);
    EXPECT_EQ(CharPropsAt(qd, plain).font, newFont);
    EXPECT_EQ(CharPropsAt(qd, plain).size, newSize);
    // Each of font and size follows on its own.
    EXPECT_EQ(CharPropsAt(qd, serif).font, c.serifFont ? newFont : otherFont);
    EXPECT_EQ(CharPropsAt(qd, serif).size, newSize);
    EXPECT_EQ(CharPropsAt(qd, sized).font, newFont);
    EXPECT_EQ(CharPropsAt(qd, sized).size, c.sizedSize ? newSize : otherSize);
    EXPECT_EQ(CharPropsAt(qd, both).font, c.bothFont ? newFont : otherFont);
    EXPECT_EQ(CharPropsAt(qd, both).size, c.bothSize ? newSize : otherSize);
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

}  // namespace
