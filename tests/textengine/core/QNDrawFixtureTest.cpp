// A page of everything line drawing paints, drawn as a view draws it at zoom 1 and 1.5, in light
// and dark colours, and saved as PNGs into the build folder for a person to look at: every
// underline kind, tab leaders, the divider ornaments, invisible marks, a paragraph border in every
// line style, a picture, a 2 x 2 table and a striped table with a title row. The checks are what
// anyone looking at the pages would notice first.

#include "QNEngineFixture.h"
#include "QNLayoutSupport.h"

#include "QNBookmarks.h"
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
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QRadialGradient>

#include <gtest/gtest.h>

#include <functional>

using namespace qntest;

namespace {

constexpr int32_t kPt = 12700;
constexpr double kPageWidth = 420;
constexpr Kolor kStripe = 0x64FAF6F3u;  // the light stripe that dark mode turns dark blue

class DrawFixtureTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    savedConfig = g_quintorConfig;
    savedDark = g_darkMode;
    savedPalette = QGuiApplication::palette();
  }
  void TearDown() override {
    g_quintorConfig = savedConfig;
    g_darkMode = savedDark;
    QGuiApplication::setPalette(savedPalette);
    EngineTest::TearDown();
  }
  QuintorConfig savedConfig{};
  bool savedDark = false;
  QPalette savedPalette;
};

uint32_t At(QuintorDoc* doc, const char* text, int skip = 0) {
  const QString all = RawTextString(doc, 0, doc->cpMac);
  int i = -1;
  for (int n = 0; n <= skip; ++n) i = all.indexOf(QString::fromUtf8(text), i + 1);
  EXPECT_GE(i, 0) << text;
  return uint32_t(std::max(i, 0));
}

Knot* KnotEntryAt(QuintorDoc* doc, uint32_t cp) {
  qint32 actual = 0;
  const quint64 i = doc->knots->indexOfCp(qint32(cp), &actual);
  if (i >= doc->knots->count() || uint32_t(actual) != cp) return nullptr;
  return static_cast<Knot*>(doc->knots->entryAtIndex(i));
}

void SetTable(QuintorDoc* doc, uint32_t index, const std::function<void(TableProps&)>& edit) {
  Props tp;
  SetBaseProperties(kTablePropsKind, &tp);
  tp.table.cellLeft = tp.table.cellRight = 4 * kPt;
  tp.table.cellBefore = tp.table.cellAfter = 2 * kPt;
  tp.table.border.width = kPt;
  tp.table.border.color = kKolorBlack;
  tp.table.border.backColor = kKolorNone;
  edit(tp.table);
  ASSERT_TRUE(SetKnotProps(doc, uint32_t(doc->tableList->cpAtIndex(index)), tp));
}

// A 60 x 40 picture: a blue-to-orange sky over a green hill.
QImage FixturePicture() {
  QImage image(60, 40, QImage::Format_ARGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, 40);
  sky.setColorAt(0, QColor(40, 90, 220));
  sky.setColorAt(1, QColor(250, 160, 60));
  p.fillRect(image.rect(), sky);
  p.setBrush(QColor(30, 150, 60));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(-10, 26, 80, 40));
  return image;
}

// The page's document: each paragraph shows one thing.
QuintorDocPtr FixtureDoc() {
  QString body = QStringLiteral(
      "Underlines: single, word by word, double, dotted, dashed, thick, struck.\n"
      "Dots\tleader\n"
      "Hyphens\tleader\n"
      "Equals\tleader\n");
  for (int i = 0; i <= 10; ++i) body += QStringLiteral("{divider}\n");
  for (const char* style : {"Single", "Double", "Dots", "Dashes", "Serrated", "Scallops", "Gradient"})
    body += QStringLiteral("%1 border around this paragraph.\n.\n").arg(QString::fromLatin1(style));
  body += QStringLiteral(
              "A picture {pic} in a line, a box {checkbox} and a {link http://example.org|link}.\n"
              "{table{row one\n|two\n}{row three\n|four\n}}"
              "{table{row Title\n|Row\n}{row first\n|1\n}{row second\n|2\n}{row third\n|3\n}{row fourth\n|4\n}}"
              "Marks:\ta  tab, spaces") +
          QChar(0x2028) + QStringLiteral("and a line break.\n");
  QuintorDocPtr doc = LayoutDoc(body);
  if (!doc) return doc;
  QuintorDoc* d = doc.get();
  // Underline codes 1 to 6 on their words, then strike-through.
  const char* words[] = {"single", "word by word", "double", "dotted", "dashed", "thick"};
  for (uint32_t code = 1; code <= 6; ++code) {
    const uint32_t first = At(d, words[code - 1]);
    SetCharProps(d, first, first + uint32_t(strlen(words[code - 1])), [code](CharProps& c) { c.underline = code; });
  }
  const uint32_t struck = At(d, "struck");
  SetCharProps(d, struck, struck + 6, [](CharProps& c) { c.strike = 1; });
  // Tab leaders: dots, hyphens, equals signs up to a stop at 300 points.
  const char* leaders[] = {"Dots\t", "Hyphens\t", "Equals\t"};
  for (uint32_t i = 0; i < 3; ++i)
    SetParaProps(d, At(d, leaders[i]), [i](ParaProps& p) {
      p.tabCount = 1;
      p.tabs[0] = MakeTabStop(300 * kPt, 0, i + 1);
    });
  // Each divider its own ornament, in order.
  uint32_t ornament = 0;
  for (quint64 k = 0; k < d->knots->count(); ++k) {
    Knot* knot = static_cast<Knot*>(d->knots->entryAtIndex(k));
    if (knot->type == kKnotDivider) knot->value = ornament++;
  }
  // A box in each line style.
  const char* styles[] = {"Single", "Double", "Dots", "Dashes", "Serrated", "Scallops", "Gradient"};
  for (uint32_t s = 0; s < 7; ++s)
    SetParaProps(d, At(d, (std::string(styles[s]) + " border").c_str()), [s](ParaProps& p) {
      p.border.kind = kBorderBox;
      p.border.lineStyle = s;
      p.border.width = 2 * kPt;
      p.border.thickness = 4 * kPt;
      p.border.offset = 3 * kPt;
      p.border.color = 0x64A04010u;
      p.border.innerColor = 0x6410C0F0u;
      p.border.backColor = kKolorNone;
    });
  const uint32_t picture = StorePicture(d, FixturePicture());
  if (Knot* knot = KnotEntryAt(d, At(d, " in a line") - 1)) knot->value = picture;
  SetTable(d, 0, [](TableProps& t) {
    t.columns = 2;
    t.columnWidths[0] = t.columnWidths[1] = 110 * kPt;
    t.border.kind = kBorderBoxBetween;
  });
  SetTable(d, 1, [](TableProps& t) {
    t.columns = 2;
    t.columnWidths[0] = t.columnWidths[1] = 110 * kPt;
    t.border.kind = kBorderBox;
    t.titleRow = 1;
    t.stripe = 1;
    t.stripeColor = kStripe;
  });
  InvalidateTableCaches(d);
  d->pageWidth = uint32_t(kPageWidth);
  d->docProps.leftMargin = d->docProps.rightMargin = 0;
  return doc;
}

struct Page {
  QImage image;
  int lines = 0;
};

// Lays the document out in a view tall enough for all of it and draws every line at scale.
Page DrawPage(QuintorDoc* doc, double scale, bool dark, const QColor& background) {
  FakePaneView view(QRectF(0, 0, kPageWidth + 24, 1400));
  Pane* pane = ShowInView(doc, &view);
  pane->scale = float(scale);
  pane->leftMargin = float(12 * scale);
  pane->showMarks = 0;
  Page page;
  uint32_t n = 0;
  if (!CalculateLines(doc, pane, &n)) return page;
  KXArrayCP* table = pane->lineTable.get();
  DraftLine last{};
  table->getEntry(&last, table->count() - 1);
  const double height = last.y + last.height + 10;
  page.image = QImage(int((kPageWidth + 24) * scale), int(height * scale), QImage::Format_ARGB32_Premultiplied);
  page.image.fill(background);
  QPainter painter(&page.image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(scale, scale);
  QNPainterScope scope(&painter);
  LineScope line(doc, kFormatKeepRuns | kFormatDrawing, pane);
  const uint32_t marks = At(doc, "Marks:");
  for (quint64 i = 0; i < table->count(); ++i) {
    DraftLine d{};
    const auto cp = uint32_t(table->cpGetEntry(&d, i));
    // The marks paragraph is drawn with marks shown.
    pane->showMarks = pane->showHiddenObjects = cp >= marks;
    FormatLine(cp, static_cast<int32_t>(DraftWidth(doc, pane, cp)), line.get());
    (void)dark;
    DrawFormattedLine(line.get(), kKolorNone, float(kPageWidth + 12), QRectF(d.x, d.y, d.width, d.height), QRectF());
    ++page.lines;
  }
  painter.end();
  doc->window = nullptr;
  return page;
}

int Count(const QImage& image, const std::function<bool(QRgb)>& test) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += test(image.pixel(x, y));
  return n;
}

bool Near(QRgb p, QRgb q, int tolerance = 3) {
  return std::abs(qRed(p) - qRed(q)) <= tolerance && std::abs(qGreen(p) - qGreen(q)) <= tolerance &&
         std::abs(qBlue(p) - qBlue(q)) <= tolerance;
}

TEST_F(DrawFixtureTest, PagesAtTwoZoomsInLightAndDark) {
  QPalette darkPalette = savedPalette;
  darkPalette.setColor(QPalette::Base, QColor(30, 30, 30));
  darkPalette.setColor(QPalette::Text, QColor(235, 235, 235));
  int widths[2] = {};
  for (const bool dark : {false, true}) {
    g_darkMode = dark;
    g_quintorConfig.darkModeColors = dark;
    QGuiApplication::setPalette(dark ? darkPalette : savedPalette);
    const QColor background = dark ? QColor(30, 30, 30) : QColor(Qt::white);
    for (const double scale : {1.0, 1.5}) {
      QuintorDocPtr doc = FixtureDoc();
      ASSERT_TRUE(doc);
      const Page page = DrawPage(doc.get(), scale, dark, background);
      const std::string name =
          std::string("drawing-fixture-zoom") + (scale == 1.0 ? "1" : "1.5") + (dark ? "-dark" : "-light") + ".png";
      ASSERT_FALSE(page.image.isNull()) << name;
      page.image.save(QStringLiteral(ZV_BINARY_DIR "/") + QString::fromStdString(name));
      EXPECT_GT(page.lines, 40) << name;
      if (!dark) widths[scale == 1.0 ? 0 : 1] = page.image.width();
      // The text: dark on light, light on dark.
      const int text = Count(page.image, [&](QRgb p) { return dark ? qGray(p) > 200 : qGray(p) < 60; });
      EXPECT_GT(text, 3000 * scale * scale) << name;
      // The picture is there, scaled: its green hill.
      EXPECT_GT(Count(page.image, [](QRgb p) { return Near(p, qRgb(30, 150, 60), 8); }), 60 * scale * scale) << name;
      // The border colour of the boxed paragraphs and the gradient's inner colour.
      EXPECT_GT(Count(page.image, [](QRgb p) { return Near(p, qRgb(0x10, 0x40, 0xA0), 8); }), 500 * scale * scale)
          << name;
      // Striped rows: the light stripe in light mode, dark blue in dark mode.
      const QRgb stripe = dark ? qRgb(0x04, 0x14, 0x78) : qRgb(0xF3, 0xF6, 0xFA);
      EXPECT_GT(Count(page.image, [&](QRgb p) { return p == (stripe | 0xFF000000u); }), 1000 * scale * scale) << name;
    }
  }
  EXPECT_NEAR(widths[1], widths[0] * 1.5, 2);
}

}  // namespace
