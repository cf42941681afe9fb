// Table rows drawn into images: the shading of title rows and striped rows, cell colours, dark
// mode substitutions and the highlight of selected columns, read back as the colours a person
// sees in the middle of each cell.

#include "QNEngineFixture.h"
#include "QNLayoutSupport.h"

#include "QNDrawLine.h"
#include "QNDrawing.h"
#include "QNEngine.h"
#include "QNKnot.h"
#include "QNPane.h"
#include "QNTables.h"
#include "QuintorDoc.h"

#include "KXArray.h"
#include "KXArrayCP.h"
#include "KXKernel.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

using namespace qntest;

namespace {

constexpr int32_t kPt = 12700;
constexpr Kolor kStripe = 0x64FF8000u;  // a blue no substitution touches
constexpr Kolor kRed = 0x640000FFu;
constexpr double kLeft = 10, kTop = 10;

QRgb Rgb(Kolor k) { return ColorFromKolor(k).rgb() | 0xFF000000u; }

// What a cell shows in its middle: a colour, or one of the title-row gradients (lighter at the
// top and bottom, darkest in the middle).
struct Shade {
  enum Kind { Colour, LightGradient, DarkGradient } kind = Colour;
  QRgb colour = qRgb(255, 255, 255);
};
Shade Plain() { return {}; }
Shade Fill(Kolor k) { return {Shade::Colour, Rgb(k)}; }
Shade Gradient(bool dark) { return {dark ? Shade::DarkGradient : Shade::LightGradient, 0}; }

class DrawTableTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    savedConfig = g_quintorConfig;
    savedDark = g_darkMode;
  }
  void TearDown() override {
    doc.reset();
    g_quintorConfig = savedConfig;
    g_darkMode = savedDark;
    EngineTest::TearDown();
  }
  // Four rows of two cells, each cell one short word at its left; 90-point columns, no border.
  void MakeTable(const std::function<void(TableProps&)>& edit) {
    doc = LayoutDoc(QStringLiteral("{table{row a\n|b\n}{row c\n|d\n}{row e\n|f\n}{row g\n|h\n}}after\n"));
    ASSERT_TRUE(doc);
    Props tp;
    SetBaseProperties(kTablePropsKind, &tp);
    tp.table.columns = 2;
    tp.table.columnWidths[0] = tp.table.columnWidths[1] = 90 * kPt;
    tp.table.border.kind = kBorderNone;
    tp.table.border.backColor = kKolorNone;
    edit(tp.table);
    ASSERT_TRUE(SetKnotProps(doc.get(), uint32_t(doc->tableList->cpAtIndex(0)), tp));
    InvalidateTableCaches(doc.get());
    pane = ShowInView(doc.get(), &view);
    uint32_t n = 0;
    ASSERT_TRUE(CalculateLines(doc.get(), pane, &n));
    ASSERT_GE(n, 4u);
  }
  KnotInfo Row(uint32_t index) {
    KnotInfo table{}, row{};
    TableProps T{};
    // The first line starts at the chapter head, before the table.
    const auto cp = uint32_t(pane->lineTable->cpAtIndex(index));
    EXPECT_TRUE(FetchTable(doc.get(), cp == 0 ? FirstVisibleCp(doc.get()) : cp, &table, &row, &T));
    return row;
  }
  // Draws row index (a line of the pane) at (kLeft, kTop); rowHeight receives its height.
  QImage DrawRow(uint32_t index, uint32_t flags, float* rowHeight = nullptr) {
    LineScope s(doc.get(), flags, pane);
    Format(s, uint32_t(pane->lineTable->cpAtIndex(index)), 300);
    EXPECT_EQ(s->lineKind, uint32_t(kLineTableRow));
    if (rowHeight) *rowHeight = s->lineHeight;
    QImage image(260, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    {
      QNPainterScope scope(&painter);
      DrawFormattedLine(s.get(), kKolorNone, 0, QRectF(kLeft, kTop, 240, s->lineHeight), QRectF());
    }
    painter.end();
    return image;
  }
  FakePaneView view{QRectF(0, 0, 300, 300)};
  QuintorDocPtr doc;
  Pane* pane = nullptr;
  QuintorConfig savedConfig{};
  bool savedDark = false;
};

// Checks the middle of a cell (well right of its word) against what it should show.
void ExpectShade(const QImage& image, double cellX, float rowHeight, const Shade& want, const std::string& what) {
  const int x = int(kLeft + cellX + 55);
  const int middle = int(kTop + rowHeight / 2);
  const QRgb got = image.pixel(x, middle);
  switch (want.kind) {
    case Shade::Colour:
      EXPECT_EQ(QColor(got).name().toStdString(), QColor(want.colour).name().toStdString()) << what;
      break;
    case Shade::LightGradient:
    case Shade::DarkGradient: {
      const bool dark = want.kind == Shade::DarkGradient;
      const int centre = dark ? 48 : 226, edge = dark ? 96 : 255;
      EXPECT_NEAR(qRed(got), centre, 6) << what << " middle";
      EXPECT_EQ(qRed(got), qBlue(got)) << what << " grey";
      const QRgb top = image.pixel(x, int(kTop) + 1);
      EXPECT_GT(qRed(top), centre + (edge - centre) * 2 / 3) << what << " top";
      break;
    }
  }
}

struct ShadeCase {
  const char* what;
  std::function<void(TableProps&)> table;
  bool dark;
  uint32_t row;
  Shade cell0, cell1;
  std::function<void(QuintorDoc*, const KnotInfo& row)> before = nullptr;
};

TEST_F(DrawTableTest, CellShadingOfTitleRowsStripesCellColoursAndDarkMode) {
  auto striped = [](TableProps& t) {
    t.stripe = 1;
    t.stripeColor = kStripe;
  };
  auto titled = [=](TableProps& t) {
    striped(t);
    t.titleRow = 1;
  };
  auto title = [](TableProps& t) { t.titleRow = 1; };
  auto stripedWith = [](Kolor k) {
    return [k](TableProps& t) {
      t.stripe = 1;
      t.stripeColor = k;
    };
  };
  auto titleColour = [](QuintorDoc*, const KnotInfo&) {
    g_quintorConfig.titleRowColorOn = 1;
    g_quintorConfig.titleRowColor = 0x64E6E6E6u;
  };
  auto redFirstCell = [](QuintorDoc* d, const KnotInfo& row) {
    // The cell's colour is the value of the kink that closes it.
    qint32 actual = 0;
    const quint64 i = d->knots->indexOfCp(qint32(row.kinks[1]), &actual);
    ASSERT_EQ(uint32_t(actual), row.kinks[1]);
    static_cast<Knot*>(d->knots->entryAtIndex(i))->value = kRed;
  };
  const std::vector<ShadeCase> cases = {
      {"striped: first row", striped, false, 0, Plain(), Plain()},
      {"striped: second row", striped, false, 1, Fill(kStripe), Fill(kStripe)},
      {"striped: third row", striped, false, 2, Plain(), Plain()},
      {"striped: fourth row", striped, false, 3, Fill(kStripe), Fill(kStripe)},
      {"title and stripes: title row", titled, false, 0, Gradient(false), Gradient(false)},
      {"title and stripes: first row after the title", titled, false, 1, Plain(), Plain()},
      {"title and stripes: second row after the title", titled, false, 2, Fill(kStripe), Fill(kStripe)},
      {"title and stripes: third row after the title", titled, false, 3, Plain(), Plain()},
      {"title row in dark mode", title, true, 0, Gradient(true), Gradient(true)},
      {"title row colour from the settings", title, false, 0, Fill(0x64E6E6E6u), Fill(0x64E6E6E6u), titleColour},
      {"title row colour in dark mode", title, true, 0, Fill(0x644D4141u), Fill(0x644D4141u), titleColour},
      {"a row below the title is not a title", title, false, 1, Plain(), Plain()},
      {"dark mode: the light stripe becomes dark", stripedWith(0x64FAF6F3u), true, 1, Fill(0x64781404u),
       Fill(0x64781404u)},
      {"light mode: the light stripe stays", stripedWith(0x64FAF6F3u), false, 1, Fill(0x64FAF6F3u), Fill(0x64FAF6F3u)},
      {"dark mode: other stripes stay", striped, true, 1, Fill(kStripe), Fill(kStripe)},
      {"cell colour before the stripe", striped, false, 1, Fill(kRed), Fill(kStripe), redFirstCell},
      {"cell colour before the title", title, false, 0, Fill(kRed), Gradient(false), redFirstCell},
      {"cell colour in dark mode", striped, true, 2, Fill(kRed), Plain(), redFirstCell},
      {"back colour with no border: every cell", [](TableProps& t) { t.border.backColor = 0x6400FFFFu; }, false, 2,
       Fill(0x6400FFFFu), Fill(0x6400FFFFu)},
  };
  for (const ShadeCase& c : cases) {
    g_quintorConfig = savedConfig;
    g_quintorConfig.darkModeColors = c.dark;
    g_darkMode = c.dark;
    MakeTable(c.table);
    if (c.before) c.before(doc.get(), Row(c.row));
    float h = 0;
    const QImage image = DrawRow(c.row, kFormatKeepRuns | kFormatDrawing, &h);
    ExpectShade(image, 0, h, c.cell0, std::string(c.what) + ", cell 1");
    ExpectShade(image, 90, h, c.cell1, std::string(c.what) + ", cell 2");
  }
}

int InkIn(const QImage& image, int x0, int x1) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = x0; x < x1; ++x) n += qGray(image.pixel(x, y)) < 100;
  return n;
}

// Selected columns: highlighted on screen; in a drag image (plain) only their text is drawn.
TEST_F(DrawTableTest, SelectedColumnsAreHighlightedAndAloneInTheDragImage) {
  MakeTable([](TableProps& t) {
    t.stripe = 1;
    t.stripeColor = kStripe;
    t.border.kind = kBorderBox;
    t.border.width = kPt;
    t.border.color = kKolorBlack;
  });
  const KnotInfo row = Row(1);
  pane->granularity = 1;
  pane->columnFirst = pane->columnLast = 1;
  pane->selStart = row.cpFirst;
  pane->selEnd = row.cpLim;
  float h = 0;
  const QImage shown = DrawRow(1, kFormatKeepRuns | kFormatDrawing, &h);
  ExpectShade(shown, 0, h, Fill(kStripe), "unselected column");
  ExpectShade(shown, 90, h, Fill(0x64C0C0C0u), "selected column");

  const QImage drag = DrawRow(1, kFormatKeepRuns | kFormatPlain | kFormatNoSelection, &h);
  ExpectShade(drag, 0, h, Plain(), "drag image, unselected column");
  ExpectShade(drag, 90, h, Plain(), "drag image, selected column");
  // No border anywhere, no text of the first cell, the second cell's text.
  EXPECT_EQ(InkIn(drag, 0, int(kLeft + 88)), 0);
  EXPECT_GT(InkIn(drag, int(kLeft + 92), int(kLeft + 120)), 5);
  EXPECT_EQ(InkIn(drag, int(kLeft + 130), drag.width()), 0);
  // The same row drawn plain without a column selection keeps its borders.
  pane->granularity = 0;
  EXPECT_GT(InkIn(DrawRow(1, kFormatKeepRuns | kFormatPlain | kFormatNoSelection), 0, int(kLeft + 4)), 5);
}

}  // namespace
