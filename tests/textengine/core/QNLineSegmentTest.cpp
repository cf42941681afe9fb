// Text segments: where a segment is cut, what it keeps, and the fonts of char props.

#include "QNEngineFixture.h"
#include "QNLayoutSupport.h"
#include "QNLineSegment.h"

#include "KXKernel.h"
#include "Typesetter.h"

#include <QFontInfo>

#include <gtest/gtest.h>

using namespace qntest;

namespace {

class LineSegmentTest : public EngineTest {
 protected:
  RunCharProps props() {
    RunCharProps p{};
    SetBaseProperties(kCharPropsKind, &base);
    p.ch = base.ch;
    p.ch.font = static_cast<uint16_t>(IndexOfFont(QString::fromLatin1(kTestFont)));
    p.ch.size = 48;
    return p;
  }
  // A segment run holding the pieces (text, first cp; -1 for generated text).
  struct Piece {
    QString text;
    int32_t cp;
    bool oneCp = false;  // one cp shown as several units (a link's name)
  };
  LineRun make(const std::vector<Piece>& pieces, uint32_t sequence = 0) {
    LineRun r{};
    r.kind = kRunSegment;
    r.sequence = sequence;
    r.cpFirst = -1;
    r.segment = new LineSegment;
    r.segment->text = std::make_unique<TypesetText>();
    const RunCharProps p = props();
    for (const Piece& piece : pieces) {
      const int32_t lim = piece.cp < 0 ? -1 : piece.oneCp ? piece.cp + 1 : piece.cp + int32_t(piece.text.size());
      AddRunToLineSegment(&r, reinterpret_cast<const char16_t*>(piece.text.utf16()), uint32_t(piece.text.size()),
                          piece.cp, lim, &p);
    }
    return r;
  }
  float width(const QString& s) {
    LineRun r = make({{s, 100}});
    EndLineSegment(&r, 100, nullptr, 1.0e6f);
    const float w = r.width;
    FreeLineSegment(&r);
    return w;
  }
  QString kept(LineRun& r) { return r.segment->line ? QString::number(r.segment->length) : QStringLiteral("none"); }
  Props base = MakeProps(kCharPropsKind);
};

TEST_F(LineSegmentTest, WhereASegmentIsCut) {
  const float wHello = width(QStringLiteral("Hello "));
  const float wHel = width(QStringLiteral("Hel"));
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    uint32_t sequence;
    uint32_t lineFirstVisible;
    float width;
    uint32_t wantLength;
    bool wantAll;
  };
  const std::vector<Case> cases = {
      {"all fits", {{"Hello world", 100}}, 0, 100, 1000, 11, true},
      {"break after the space", {{"Hello world", 100}}, 0, 100, wHello + 5, 6, false},
      // Not at the line's start: a break inside a word moves back after the space before it.
      {"word kept whole", {{"Hello world", 100}}, 3, 90, wHello + width(QStringLiteral("wo")), 6, false},
      // At the line's start the word is cut where it stops fitting.
      {"long word cut at line start", {{"Incomprehensibilities", 100}}, 0, 100, wHel + 1, 3, false},
      // The first unit alone wider than the line: the line's first thing keeps it.
      {"first unit kept", {{"W", 100}}, 0, 100, 1, 1, true},
      // A later segment of which nothing fits keeps nothing.
      {"later segment keeps nothing", {{"Wide", 100}}, 4, 90, 1, 0, false},
      // A link's name is one unit for the line: it never splits, and moves whole.
      {"link name moves whole",
       {{"See ", 100}, {"the link name", 104, true}},
       2,
       90,
       width(QStringLiteral("See the li")),
       4,
       false},
      {"link name at line start stays whole",
       {{"the link name", 100, true}, {" more", 101}},
       0,
       100,
       width(QStringLiteral("the li")),
       13,
       false},
  };
  for (const Case& c : cases) {
    std::vector<Piece> pieces;
    for (const Piece& p : c.pieces) pieces.push_back(Piece{p.text, p.cp, p.oneCp});
    LineRun r = make(pieces, c.sequence);
    const bool all = EndLineSegment(&r, c.lineFirstVisible, nullptr, c.width);
    EXPECT_EQ(all, c.wantAll) << c.name;
    EXPECT_EQ(r.segment->length, c.wantLength) << c.name;
    EXPECT_FALSE(r.segment->text) << c.name;
    FreeLineSegment(&r);
    EXPECT_EQ(r.segment, nullptr);
  }
}

TEST_F(LineSegmentTest, NoBreakBeforeADash) {
  // "aaa bbb—ccc": a cut right before the em dash moves back after the space.
  const QString s = QStringLiteral("aaa bbb") + QChar(0x2014) + QStringLiteral("ccc");
  LineRun r = make({{s, 100}}, 2);
  EndLineSegment(&r, 90, nullptr, width(QStringLiteral("aaa bbb")) + 1);
  EXPECT_EQ(r.segment->length, 4u);
  FreeLineSegment(&r);
}

TEST_F(LineSegmentTest, HyphensShownPlainAtTheCut) {
  // A non-breaking hyphen is drawn as "-"; a soft hyphen ending the line becomes "-".
  LineRun a = make({{QStringLiteral("ab") + QChar(0x2011) + QStringLiteral("cd"), 100}});
  LineRun b = make({{QStringLiteral("ab-cd"), 100}});
  EndLineSegment(&a, 100, nullptr, 1000);
  EndLineSegment(&b, 100, nullptr, 1000);
  EXPECT_NEAR(a.width, b.width, 0.01);
  FreeLineSegment(&a);
  FreeLineSegment(&b);
  const QString soft = QStringLiteral("abc") + QChar(0x00AD);
  LineRun c = make({{soft, 100}});
  EndLineSegment(&c, 100, nullptr, 1000);
  EXPECT_NEAR(c.width, width(QStringLiteral("abc-")), 0.01);
  FreeLineSegment(&c);
}

TEST_F(LineSegmentTest, PositionsAlongTheSegment) {
  LineRun r = make({{QStringLiteral("Hello"), 100}});
  EndLineSegment(&r, 100, nullptr, 1000);
  EXPECT_EQ(PositionOfLineSegmentIndex(&r, 0), 0.0f);
  EXPECT_NEAR(PositionOfLineSegmentIndex(&r, 3), width(QStringLiteral("Hel")), 0.01);
  EXPECT_EQ(PositionOfLineSegmentIndex(&r, 5), r.width);
  EXPECT_EQ(PositionOfLineSegmentIndex(&r, 50), r.width);
  FreeLineSegment(&r);
  LineRun none{};
  EXPECT_EQ(PositionOfLineSegmentIndex(&none, 3), 0.0f);
}

TEST_F(LineSegmentTest, FontsOfCharProps) {
  RunCharProps p = props();
  const QFont plain = FontForProperties(&p.ch);
  EXPECT_EQ(QFontInfo(plain).family(), QStringLiteral("DejaVu Sans"));
  EXPECT_DOUBLE_EQ(plain.pointSizeF(), 12.0);
  p.ch.bold = 1;
  EXPECT_TRUE(Typesetter::isBold(FontForProperties(&p.ch)));
  p.ch.bold = 0;
  p.ch.italic = 1;
  EXPECT_TRUE(QFontInfo(FontForProperties(&p.ch)).italic());
  // An unknown index, or a name that isn't installed, falls back to the desktop's sans, plain.
  p.ch.font = 60000;
  p.ch.italic = 0;
  EXPECT_EQ(QFontInfo(FontForProperties(&p.ch)).family(), UserFontName());
  p.ch.font = static_cast<uint16_t>(IndexOfFont(QStringLiteral("No Such Font Anywhere")));
  EXPECT_EQ(QFontInfo(FontForProperties(&p.ch)).family(), UserFontName());
  // A size of 0 still gives a usable font.
  p.ch.size = 0;
  EXPECT_GE(FontForProperties(&p.ch).pointSizeF(), 1.0);
}

TEST_F(LineSegmentTest, DefaultFontNameFromTheDelegate) {
  struct Delegate : KXAppDelegateHooks {
    QString defaultFontName() const override { return QStringLiteral("DejaVu Serif"); }
  } delegate;
  KXAppDelegateHooks* before = KXKernel::sharedInstance().appDelegate();
  KXKernel::sharedInstance().setAppDelegate(&delegate);
  RunCharProps p = props();
  p.ch.font = static_cast<uint16_t>(IndexOfFont(QStringLiteral("Not Installed Serif")));
  const QString family = QFontInfo(FontForProperties(&p.ch)).family();
  KXKernel::sharedInstance().setAppDelegate(before);
  ResetLineSegmentCaches();
  if (Typesetter::installedFontNames().contains(QStringLiteral("DejaVu Serif")))
    EXPECT_EQ(family, QStringLiteral("DejaVu Serif"));
  else
    EXPECT_EQ(family, UserFontName());
}

TEST_F(LineSegmentTest, IndexOfFontAddsMissingNames) {
  const uint32_t helvetica = IndexOfFont(QString());
  EXPECT_EQ(g_fontNames->at(helvetica), QStringLiteral("Helvetica"));
  EXPECT_EQ(IndexOfFont(QStringLiteral("Helvetica")), helvetica);
  const uint32_t other = IndexOfFont(QStringLiteral("Some Font"));
  EXPECT_NE(other, helvetica);
  EXPECT_EQ(IndexOfFont(QStringLiteral("Some Font")), other);
}

TEST_F(LineSegmentTest, UnderlineMetricsOfThePlainFont) {
  RunCharProps p = props();
  float position = 0;
  const float t = FontUnderlineMetrics(&p.ch, &position);
  p.ch.bold = 1;
  float boldPosition = 0;
  EXPECT_FLOAT_EQ(FontUnderlineMetrics(&p.ch, &boldPosition), t);
  EXPECT_GT(t, 0);
  EXPECT_GT(position, 0);
  EXPECT_FLOAT_EQ(boldPosition, position);
}

}  // namespace
