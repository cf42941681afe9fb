#include "Defaults.h"
#include "TestEnv.h"
#include "ZPAppSettings.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPPrintOptionVC.h"
#include "ZPPrintView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

struct LayoutCase {
  double pw, ph;
  qint64 layout;
  qint64 cropSize;
  quint64 photos;
  quint64 columns, rows, perPage, pages;
};

}  // namespace

TEST(ZPPrintView, LayoutOfPagesByPageAndLayoutCode) {
  const LayoutCase cases[] = {
      // Proof sheet: at least 4 columns on a tall page, 8 on a wide one.
      {576, 756, -1, 0, 31, 5, 6, 30, 2},
      {756, 576, -1, 0, 31, 8, 6, 48, 1},
      {576, 756, -1, 0, 30, 5, 6, 30, 1},
      // n per page: 1 column below 4, 2 up to 8, 3 from 9; swapped on a wide page.
      {576, 756, 6, 0, 7, 2, 3, 6, 2},
      {756, 576, 6, 0, 7, 3, 2, 6, 2},
      {576, 756, 3, 0, 3, 1, 3, 3, 1},
      {576, 756, 12, 0, 13, 3, 4, 12, 2},
      {576, 756, 1, 0, 2, 1, 1, 1, 2},
      // Fill page: free crop, or a print larger than the page's short side: one per page.
      {576, 756, 0, 0, 3, 1, 1, 1, 3},
      {576, 756, 0, 6, 3, 1, 1, 1, 3},
      // 6 x 4 inches on a wide page: turned prints give two.
      {756, 576, 0, 3, 3, 2, 1, 2, 2},
      // 3.5 x 2 inches on a tall page: 2 x 4 straight beat 3 x 2 turned.
      {576, 756, 0, 1, 9, 2, 4, 8, 2},
      // No photos, no pages.
      {576, 756, -1, 0, 0, 5, 6, 30, 0},
      // Stored codes the tab never offers: a page holds its cells and the next page starts
      // after them (5 per page is 2 x 2 cells), codes below the proof sheet read as fill page,
      // a count whose cells would have no size prints one per page.
      {756, 576, 5, 0, 9, 2, 2, 4, 3},
      {576, 756, 7, 0, 9, 2, 3, 6, 2},
      {576, 756, -7, 0, 2, 1, 1, 1, 2},
      {576, 756, 100000, 0, 2, 1, 1, 1, 2},
      // No page area: nothing prints.
      {0, 0, -1, 0, 5, 0, 0, 0, 0},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " layout " << c.layout << " crop " << c.cropSize
                                    << " photos " << c.photos);
    const ZPPrintView::Layout l = ZPPrintView::layoutFor(QSizeF(c.pw, c.ph), c.layout, c.cropSize, c.photos);
    EXPECT_EQ(l.columnCount, c.columns);
    EXPECT_EQ(l.rowCount, c.rows);
    EXPECT_EQ(l.photosPerPage, c.perPage);
    EXPECT_EQ(l.totalPages, c.pages);
  }
}

TEST(ZPPrintView, CellsFillRowsLeftToRightAndTheLastPageHoldsTheRest) {
  const ZPPrintView::Layout l = ZPPrintView::layoutFor(QSizeF(576, 756), -1, 0, 31);
  const QRectF page(0, 0, 576, 756);
  const auto first = ZPPrintView::cellsForPage(l, page, 0, 31);
  ASSERT_EQ(first.size(), 30u);
  EXPECT_EQ(first[0].rect, QRectF(0, 0, 100, 111));
  EXPECT_EQ(first[1].rect, QRectF(118, 0, 100, 111));
  EXPECT_EQ(first[5].rect, QRectF(0, 129, 100, 111));
  EXPECT_EQ(first[29].index, 29u);
  const auto second = ZPPrintView::cellsForPage(l, page, 1, 31);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].index, 30u);
  EXPECT_EQ(second[0].rect, QRectF(0, 0, 100, 111));
  EXPECT_TRUE(ZPPrintView::cellsForPage(l, page, 2, 31).empty());

  // Fill page with 6 x 4 prints turned: two cells of 369 x 576.
  const ZPPrintView::Layout fill = ZPPrintView::layoutFor(QSizeF(756, 576), 0, 3, 2);
  const auto cells = ZPPrintView::cellsForPage(fill, QRectF(0, 0, 756, 576), 0, 2);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].rect, QRectF(0, 0, 369, 576));
  EXPECT_EQ(cells[1].rect, QRectF(387, 0, 369, 576));

  // 5 per page stored: page 2 starts with the fifth photo, none is skipped.
  const ZPPrintView::Layout odd = ZPPrintView::layoutFor(QSizeF(756, 576), 5, 0, 9);
  EXPECT_EQ(ZPPrintView::cellsForPage(odd, QRectF(0, 0, 756, 576), 1, 9).front().index, 4u);
}

TEST(ZPPrintView, PhotosGoStraightOrTurnedIntoTheirCells) {
  struct Case {
    QSizeF size;
    QRectF cell;
    bool proof;
    bool turned;
    QRectF rect;
  };
  const Case cases[] = {
      // A 6 x 4 print in a 369 x 576 cell: turned, 288 x 432 about the cell's centre.
      {{432, 288}, {0, 0, 369, 576}, false, true, {40.5, 72, 288, 432}},
      // Fits straight: drawn at its size, centred, never enlarged.
      {{640, 480}, {0, 0, 756, 576}, false, false, {58, 48, 640, 480}},
      // Fits only turned.
      {{640, 480}, {0, 0, 576, 756}, false, true, {48, 58, 480, 640}},
      // 7 x 5 prints on a tall page stay straight, wide or tall.
      {{504, 360}, {0, 0, 576, 756}, false, false, {36, 198, 504, 360}},
      {{360, 504}, {0, 0, 576, 756}, false, false, {108, 126, 360, 504}},
      // Too big either way: turned to match the cell's orientation, except on a proof sheet.
      {{4000, 3000}, {0, 0, 100, 111}, true, false, {0, 18, 100, 75}},
      {{4000, 3000}, {0, 0, 100, 111}, false, true, {8.5, 0, 83, 111}},
      {{3000, 4000}, {10, 20, 100, 111}, false, false, {18, 20, 83, 111}},
      // A picture of 1 x 100,000 pixels is a line one point wide, straight or turned.
      {{1, 100000}, {0, 0, 576, 756}, false, false, {287, 0, 1, 756}},
      {{100000, 1}, {0, 0, 576, 756}, false, true, {287.5, 0, 1, 756}},
      // Nothing to place.
      {{0, 0}, {0, 0, 100, 100}, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " in " << c.cell.width() << "x"
                                    << c.cell.height());
    const ZPPrintView::Placement p = ZPPrintView::placePhoto(c.size, c.cell, c.proof);
    EXPECT_EQ(p.turned, c.turned);
    EXPECT_EQ(p.rect, c.rect);
    EXPECT_EQ(p.drawSize, c.turned ? c.rect.size().transposed() : c.rect.size());
  }
}

TEST(ZPPrintView, PrintSizeIsTheCropSizeWhenTheCropFits) {
  EXPECT_EQ(ZPPrintView::printSize(QSize(1000, 714), true, 4), QSizeF(504, 360));
  EXPECT_EQ(ZPPrintView::printSize(QSize(714, 1000), true, 4), QSizeF(360, 504));
  EXPECT_EQ(ZPPrintView::printSize(QSize(1000, 714), false, 4), QSizeF(1000, 714));
  EXPECT_EQ(ZPPrintView::printSize(QSize(1000, 714), true, 0), QSizeF(1000, 714));
  EXPECT_TRUE(ZPPrintView::printSize(QSize(), true, 4).isEmpty());
  // Pixels for the printer: at most 300 per inch.
  EXPECT_EQ(ZPPrintView::pixelsFor(QSizeF(72, 36), 1200), QSize(300, 150));
  EXPECT_EQ(ZPPrintView::pixelsFor(QSizeF(72, 36), 150), QSize(150, 75));
}

namespace {

// A library of photos over generated image files, and a PDF printer of a chosen page.
struct PrintFixture {
  zvtest::ScopedHome home;
  ZPLibrary library;
  QPrinter printer{QPrinter::HighResolution};
  QString pdf = home.file(QStringLiteral("out/job.pdf"));
  qint64 savedLayout = ZPAppSettings::printLayout(), savedCrop = ZPAppSettings::cropSize();
  bool savedMarks = ZPAppSettings::cropMarks();

  explicit PrintFixture(const QSizeF& page) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageLayout(QPageLayout(QPageSize(page, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                      QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  }
  ~PrintFixture() {
    ZPAppSettings::setPrintLayout(savedLayout);
    ZPAppSettings::setCropSize(savedCrop);
    ZPAppSettings::setCropMarks(savedMarks);
  }
  // A JPEG whose left half is `left` and right half `right`.
  std::shared_ptr<ZPPhoto> photo(const QString& name, QSize size, QColor left, QColor right) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, size.width() / 2, size.height(), left);
    p.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), right);
    p.end();
    const QString path = home.file(QStringLiteral("images/") + name);
    QImageWriter writer(path, "jpeg");
    writer.setQuality(95);
    EXPECT_TRUE(writer.write(image));
    auto photo = std::make_shared<ZPPhoto>(&library);
    photo->setFileRef(library.fileRefForPath(path));
    return photo;
  }
  // Prints and waits for the job's end; answers its outcome.
  bool print(ZPPrintView& view) {
    bool finished = false, ok = false;
    view.print(&printer, [&](bool result) {
      finished = true;
      ok = result;
    });
    EXPECT_TRUE(zvtest::waitUntil([&] { return finished; }, 60000));
    return ok;
  }
  QString run(const QString& program, const QStringList& args) const {
    QProcess process;
    process.start(program, args);
    EXPECT_TRUE(process.waitForFinished(60000));
    return QString::fromUtf8(process.readAllStandardOutput());
  }
  // Page `page` (1-based) rendered at 72 dots per inch: one pixel per point.
  QImage pageImage(int page) const {
    const QString prefix = home.file(QStringLiteral("out/page"));
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
         QString::number(page), QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, prefix});
    return QImage(prefix + QStringLiteral(".png"));
  }
};

bool printColourNear(QRgb pixel, QColor colour) {
  return std::abs(qRed(pixel) - colour.red()) < 40 && std::abs(qGreen(pixel) - colour.green()) < 40 &&
         std::abs(qBlue(pixel) - colour.blue()) < 40;
}

bool printToolsPresent() {
  return !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty() &&
         !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
}

}  // namespace

TEST(ZPPrintView, ThreePhotosPrintToAPdfWhereTheirCellsAre) {
  ASSERT_TRUE(printToolsPresent()) << "pdfinfo and pdftoppm (poppler-utils) are needed";
  PrintFixture f(QSizeF(756, 576));
  ZPAppSettings::setPrintLayout(0);
  ZPAppSettings::setCropSize(3);  // 6 x 4 inches: two turned prints on a wide page
  ZPAppSettings::setCropMarks(false);
  // Red left, blue right: turned a quarter clockwise, red ends on top.
  auto turned = f.photo(QStringLiteral("a.jpg"), QSize(600, 400), Qt::red, Qt::blue);
  turned->setCropRect(QRectF(0, 0, 600, 400));
  auto second = f.photo(QStringLiteral("b.jpg"), QSize(600, 400), Qt::green, Qt::green);
  second->setCropRect(QRectF(0, 0, 600, 400));
  // No crop of the print size: drawn at its pixels as points, straight where it fits.
  auto third = f.photo(QStringLiteral("c.jpg"), QSize(300, 200), Qt::yellow, Qt::magenta);

  ZPPrintView view;
  view.setPhotos({turned, second, third});
  ASSERT_TRUE(f.print(view));
  EXPECT_EQ(view.printedPhotoCount(), 3);

  const QString info = f.run(QStringLiteral("pdfinfo"), {f.pdf});
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n")))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+756 x 576 pts")))) << info.toStdString();

  const QImage one = f.pageImage(1);
  ASSERT_EQ(one.size(), QSize(756, 576));
  // The turned print covers (40.5, 72) to (328.5, 504): red above, blue below.
  EXPECT_TRUE(printColourNear(one.pixel(184, 120), Qt::red));
  EXPECT_TRUE(printColourNear(one.pixel(184, 460), Qt::blue));
  EXPECT_TRUE(printColourNear(one.pixel(44, 76), Qt::red));
  EXPECT_TRUE(printColourNear(one.pixel(325, 500), Qt::blue));
  // Outside it the paper stays white.
  EXPECT_TRUE(printColourNear(one.pixel(20, 288), Qt::white));
  EXPECT_TRUE(printColourNear(one.pixel(184, 40), Qt::white));
  // The second cell starts at 387.
  EXPECT_TRUE(printColourNear(one.pixel(387 + 184, 288), Qt::green));
  EXPECT_TRUE(printColourNear(one.pixel(370, 288), Qt::white));

  const QImage two = f.pageImage(2);
  ASSERT_EQ(two.size(), QSize(756, 576));
  // 300 x 200 centred in the 369 x 576 cell: (34, 188) to (334, 388), yellow left, magenta right.
  EXPECT_TRUE(printColourNear(two.pixel(60, 288), Qt::yellow));
  EXPECT_TRUE(printColourNear(two.pixel(300, 288), Qt::magenta));
  EXPECT_TRUE(printColourNear(two.pixel(60, 150), Qt::white));
  EXPECT_TRUE(printColourNear(two.pixel(500, 288), Qt::white));
}

TEST(ZPPrintView, AProofSheetOfLargePhotosSendsOnlyWhatItsCellsNeed) {
  PrintFixture f(QSizeF(576, 756));
  ZPAppSettings::setPrintLayout(-1);
  ZPAppSettings::setCropSize(0);
  ZPPhotoList photos;
  for (int i = 0; i < 3; ++i)
    photos.push_back(f.photo(QStringLiteral("big%1.jpg").arg(i), QSize(6000, 4000), Qt::darkCyan, Qt::darkYellow));
  ZPPrintView view;
  view.setPhotos(photos);
  ASSERT_TRUE(f.print(view));
  EXPECT_EQ(view.printedPhotoCount(), 3);
  // A 100-point cell at 300 pixels per inch: 417 pixels wide at most.
  EXPECT_LE(view.largestPrintedImage().width(), 417);
  EXPECT_GT(view.largestPrintedImage().width(), 300);
  EXPECT_LT(QFile(f.pdf).size(), 2 * 1024 * 1024);
}

// Photos that can't be printed take no cell: the next photo that prints takes it.
TEST(ZPPrintView, LostAndUnreadablePhotosTakeNoCellAndPrintingGoesOn) {
  PrintFixture f(QSizeF(576, 756));
  ZPAppSettings::setPrintLayout(3);
  ZPAppSettings::setCropSize(0);
  ZPAppSettings::setCropMarks(true);
  auto good = f.photo(QStringLiteral("good.jpg"), QSize(400, 300), Qt::blue, Qt::blue);
  auto lost = f.photo(QStringLiteral("lost.jpg"), QSize(400, 300), Qt::red, Qt::red);
  auto broken = f.photo(QStringLiteral("broken.jpg"), QSize(400, 300), Qt::red, Qt::red);
  ASSERT_TRUE(QFile::remove(lost->fileRef()->path()));
  lost->fileRef()->setFileLost(true);
  ASSERT_TRUE(zvtest::writeFile(broken->fileRef()->path(), QByteArray("not a picture at all")));

  ZPPrintView view;
  view.setPhotos({lost, broken, good});
  ASSERT_TRUE(f.print(view));
  EXPECT_EQ(view.printedPhotoCount(), 1);
  EXPECT_EQ(view.failedPhotoCount(), 2);
  const QImage page = f.pageImage(1);
  ASSERT_FALSE(page.isNull());
  // The first row: the good photo; the third row (y from 516) stays white.
  EXPECT_TRUE(printColourNear(page.pixel(288, 120), Qt::blue));
  EXPECT_TRUE(printColourNear(page.pixel(288, 640), Qt::white));
  EXPECT_EQ(view.leftOutNames(), (QStringList{QStringLiteral("lost.jpg"), QStringLiteral("broken.jpg")}));
}

TEST(ZPPrintView, AJobWithoutPhotosPrintsNothingAndFails) {
  PrintFixture f(QSizeF(576, 756));
  ZPPrintView view;
  bool called = false, ok = true;
  view.print(&f.printer, [&](bool result) {
    called = true;
    ok = result;
  });
  EXPECT_TRUE(called);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(QFile::exists(f.pdf));
}

TEST(ZPPrintOptionVC, TheTabShowsAndStoresTheLayoutAndCropMarks) {
  zvtest::ScopedHome home;
  const qint64 savedLayout = ZPAppSettings::printLayout();
  const bool savedMarks = ZPAppSettings::cropMarks();
  ZPAppSettings::setPrintLayout(-1);
  ZPAppSettings::setCropMarks(true);
  {
    ZPPrintOptionVC tab;
    EXPECT_EQ(tab.windowTitle(), QStringLiteral("Zarvo Photo"));
    ASSERT_NE(tab.layoutButton(-1), nullptr);
    EXPECT_TRUE(tab.layoutButton(-1)->isChecked());
    EXPECT_TRUE(tab.cropMarkButton()->isChecked());
    EXPECT_EQ(tab.localizedSummaryItems().value(0).second, QStringLiteral("Proof"));
    QList<qint64> heard;
    QObject::connect(&tab, &ZPPrintOptionVC::printLayoutChanged, [&](qint64 code) { heard << code; });
    for (const qint64 code : {qint64(0), qint64(6), qint64(-1), qint64(12)}) {
      SCOPED_TRACE(code);
      ASSERT_NE(tab.layoutButton(code), nullptr);
      tab.layoutButton(code)->click();
      EXPECT_EQ(ZPAppSettings::printLayout(), code);
      EXPECT_EQ(tab.printLayout(), code);
      EXPECT_EQ(Defaults::standard().integerValue(ZPAppSettings::key(ZPAppSettings::kPrintLayout), 99), code);
    }
    EXPECT_EQ(heard, (QList<qint64>{0, 6, -1, 12}));
    EXPECT_EQ(tab.localizedSummaryItems().value(0).second, QStringLiteral("12 per page"));
    tab.cropMarkButton()->click();
    EXPECT_FALSE(ZPAppSettings::cropMarks());
    EXPECT_FALSE(Defaults::standard().boolValue(ZPAppSettings::key(ZPAppSettings::kCropMarks), true));
    // Only counts a page can be filled with are offered.
    EXPECT_EQ(tab.layoutButton(5), nullptr);
  }
  ZPAppSettings::setPrintLayout(savedLayout);
  ZPAppSettings::setCropMarks(savedMarks);
}
