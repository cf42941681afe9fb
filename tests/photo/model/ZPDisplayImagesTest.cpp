/*
 * Tests that ZPDisplayImages::render turns a path, a crop, bounds and options into a picture and
 * its size, or into a reason why no picture could be shown. The picture fits the bounds without
 * being enlarged, and the file's orientation tag is applied. It also tests that
 * ZPDisplayImageLoader answers only its newest request, decodes off the main thread, keeps results
 * in the library's cache, and drops answers for photos or loaders that are gone. The helpers build
 * quadrant JPEGs in memory and write them under a scoped home folder. DisplayTestSettle then lets
 * queued loader work run and its answers arrive.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <cmath>
#include <limits>

#include "TestEnv.h"
#include "ZPDisplayImages.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"

namespace {

// Four quadrants: red, green, blue, yellow (top left, top right, bottom left, bottom right).
QImage DisplayTestQuadrants(int w, int h) {
  // The right and bottom quadrants take w - w / 2 and h - h / 2, so odd sizes leave no unpainted
  // strip; a width of 101 gives 50 red and 51 green columns.
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(0, 0, w / 2, h / 2, Qt::red);
  p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
  p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
  p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::yellow);
  return image;
}

// Quality 95 keeps the flat quadrants close enough to their colours for DisplayTestNear's
// tolerance of 40 per channel.
QByteArray DisplayTestJpeg(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(95);
  EXPECT_TRUE(writer.write(image));
  return bytes;
}

// Each channel must differ by less than 40, which absorbs JPEG loss and blending where scaling
// mixes neighbouring pixels.
bool DisplayTestNear(QRgb a, QColor b) {
  return std::abs(qRed(a) - b.red()) < 40 && std::abs(qGreen(a) - b.green()) < 40 && std::abs(qBlue(a) - b.blue()) < 40;
}

// Each fixture writes its files under images/ in its own scoped home, so cases never see another
// test's files.
struct DisplayFixture {
  zvtest::ScopedHome home;
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = home.file(QStringLiteral("images/") + name);
    EXPECT_TRUE(zvtest::writeFile(path, bytes));
    return path;
  }
};

}  // namespace

TEST(ZPDisplayImages, PicturesFitTheBoundsNeverEnlargedAndCropsCutOutOfTheImage) {
  DisplayFixture f;
  const QString big = f.file("big.jpg", DisplayTestJpeg(DisplayTestQuadrants(1600, 1200)));
  const QString small = f.file("small.jpg", DisplayTestJpeg(DisplayTestQuadrants(100, 80)));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    QString path;
    QRectF crop;
    QSize bounds;
    QSize shown;
    bool complete;
    // In these cases complete is true exactly where the picture is shown at its own scale and
    // false where it was reduced. For "whole, reduced", 1600 x 1200 into 400 x 400 scales by a
    // quarter to 400 x 300, which is not complete.
    QColor centre;
  } cases[] = {
      {"whole, reduced", big, {}, {400, 400}, {400, 300}, false, Qt::yellow},
      {"whole, small image never enlarged", small, {}, {1000, 1000}, {100, 80}, true, Qt::yellow},
      {"crop of the top left quadrant", big, {0, 0, 800, 600}, {400, 400}, {400, 300}, false, Qt::red},
      {"crop shown at its own size", big, {800, 600, 200, 100}, {1000, 1000}, {200, 100}, true, Qt::yellow},
      {"crop partly outside is cut", big, {800, 0, 5000, 600}, {2000, 2000}, {800, 600}, true, Qt::green},
      {"crop far outside shows the whole image", big, {1e12, 1e12, 10, 10}, {400, 400}, {400, 300}, false, Qt::yellow},
      {"NaN crop shows the whole image", big, {nan, 0, nan, 10}, {400, 400}, {400, 300}, false, Qt::yellow},
      {"no bounds gives every pixel", big, {0, 600, 800, 600}, {}, {800, 600}, true, Qt::blue},
  };
  // A crop partly outside is cut to the picture: x 800 with width 5000 keeps columns 800 to 1600,
  // giving 800 x 600. The far-outside and NaN crops fall back to the whole picture.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ZPDisplayResult r = ZPDisplayImages::render({c.path, c.crop, c.bounds, {}});
    ASSERT_FALSE(r.image.isNull()) << qPrintable(r.error);
    EXPECT_EQ(r.image.size(), c.shown);
    EXPECT_EQ(r.complete, c.complete);
    // Converting to RGB32 makes pixel() return comparable values whatever format render chose.
    const QImage shown = r.image.convertToFormat(QImage::Format_RGB32);
    // Three quarters across and down, away from the quadrant borders.
    EXPECT_TRUE(DisplayTestNear(shown.pixel(shown.width() * 3 / 4, shown.height() * 3 / 4), c.centre))
        << std::hex << shown.pixel(shown.width() * 3 / 4, shown.height() * 3 / 4);
  }
}

// Orientation 6 turns the stored 400 x 200 a quarter clockwise. fullSize reports the turned 200 x
// 400, and fitting that into 100 x 100 halves it to 50 x 100.
TEST(ZPDisplayImages, ExifOrientationTurnsThePictureAndItsSize) {
  DisplayFixture f;
  // Stored 400 x 200 with red on the left half: turned a quarter clockwise it is 200 x 400 with
  // red on top.
  QImage stored(400, 200, QImage::Format_RGB32);
  stored.fill(Qt::blue);
  QPainter(&stored).fillRect(0, 0, 200, 200, Qt::red);
  const QString path = f.file("turned.jpg", zvtest::jpegWithOrientation(DisplayTestJpeg(stored), 6));
  const ZPDisplayResult r = ZPDisplayImages::render({path, {}, {100, 100}, {}});
  ASSERT_FALSE(r.image.isNull()) << qPrintable(r.error);
  EXPECT_EQ(r.fullSize, QSize(200, 400));
  EXPECT_EQ(r.image.size(), QSize(50, 100));
  EXPECT_TRUE(DisplayTestNear(r.image.pixel(25, 10), Qt::red));
  EXPECT_TRUE(DisplayTestNear(r.image.pixel(25, 90), Qt::blue));
  // A crop in pixels of the turned picture: its bottom half is blue.
  const ZPDisplayResult bottom = ZPDisplayImages::render({path, {0, 200, 200, 200}, {100, 100}, {}});
  // The crop is read in the turned picture's pixels; its 200 x 200 reduces by half to fill the 100
  // x 100 bounds.
  ASSERT_FALSE(bottom.image.isNull());
  EXPECT_EQ(bottom.image.size(), QSize(100, 100));
  EXPECT_TRUE(DisplayTestNear(bottom.image.pixel(50, 50), Qt::blue));
}

TEST(ZPDisplayImages, BadFilesGiveAReasonAndNoPicture) {
  DisplayFixture f;
  const QByteArray good = DisplayTestJpeg(DisplayTestQuadrants(640, 480));
  struct Case {
    const char* name;
    QString path;
    const char* reasonStart;  // null: what decodes is shown
  } cases[] = {
      {"a bomb header", f.file("bomb.png", zvtest::pngClaiming(30000, 30000)), "The image is too big to open:"},
      {"garbage", f.file("garbage.jpg", QByteArray(5000, 'x')), ""},
      {"empty file", f.file("empty.jpg", QByteArray()), ""},
      {"missing file", f.home.file("images/none.jpg"), ""},
      {"lost (no path)", QString(), "The image file is lost."},
      {"truncated JPEG", f.file("cut.jpg", good.left(good.size() / 2)), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ZPDisplayResult r = ZPDisplayImages::render({c.path, {}, {300, 300}, {}});
    // A truncated JPEG only has to yield what decoded. Every other case needs a null picture and
    // an error starting with its text; an empty prefix accepts any nonempty reason.
    if (!c.reasonStart) {
      EXPECT_FALSE(r.image.isNull()) << qPrintable(r.error);
      continue;
    }
    EXPECT_TRUE(r.image.isNull());
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_TRUE(r.error.startsWith(QString::fromUtf8(c.reasonStart))) << qPrintable(r.error);
  }
}

namespace {

// Each photo is a flat-coloured JPEG registered with the fixture's library. The destructor waits
// for the loader's work, so none is still running when the files and library go.
struct LoaderFixture : DisplayFixture {
  ZPLibrary library;
  std::shared_ptr<ZPPhoto> photo(const QString& name, QColor colour, QSize size = QSize(800, 600)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    auto p = std::make_shared<ZPPhoto>(&library);
    p->setFileRef(library.fileRefForPath(file(name, DisplayTestJpeg(image))));
    return p;
  }
  ~LoaderFixture() { ZPDisplayImageLoader::waitUntilIdle(); }
};

// Waiting and processing events three times lets finished decodes hand their answers back through
// the main thread's event loop to the callback.
void DisplayTestSettle() {
  for (int i = 0; i < 3; ++i) {
    ZPDisplayImageLoader::waitUntilIdle();
    QCoreApplication::processEvents();
  }
}

}  // namespace

// Each request supersedes the last, so only the blue photo is answered. pendingToken holds the
// newest token until its answer, then 0. An unchanged main-thread decode count shows the decoding
// ran elsewhere.
TEST(ZPDisplayImageLoader, OnlyTheNewestRequestIsAnsweredAndNothingDecodesOnTheMainThread) {
  LoaderFixture f;
  const int mainDecodes = ZPDisplayImages::decodesOnMainThread();
  QList<QRgb> answered;
  ZPDisplayImageLoader loader([&](quint64, const ZPDisplayResult& r) { answered << r.image.pixel(5, 5); });
  const auto a = f.photo("a.jpg", Qt::red), b = f.photo("b.jpg", Qt::green), c = f.photo("c.jpg", Qt::blue);
  loader.request(a, false, {200, 200});
  loader.request(b, false, {200, 200});
  const quint64 last = loader.request(c, false, {200, 200});
  EXPECT_EQ(loader.pendingToken(), last);
  DisplayTestSettle();
  ASSERT_EQ(answered.size(), 1);
  EXPECT_TRUE(DisplayTestNear(answered[0], Qt::blue));
  EXPECT_EQ(loader.pendingToken(), 0u);
  EXPECT_EQ(ZPDisplayImages::decodesOnMainThread(), mainDecodes);

  // The answer went into the library's image cache under the photo's own key, and serves a view
  // of the same size or smaller; a raw request is another entry.
  EXPECT_FALSE(ZPDisplayImageLoader::cached(*c, false, {200, 200}).isNull());
  // A cached answer for 200 x 200 serves a 100 x 100 view but not a 400 x 400 one. The raw request
  // is a separate entry, and forget removes the photo's entries.
  EXPECT_FALSE(ZPDisplayImageLoader::cached(*c, false, {100, 100}).isNull());
  EXPECT_TRUE(ZPDisplayImageLoader::cached(*c, false, {400, 400}).isNull());
  EXPECT_TRUE(ZPDisplayImageLoader::cached(*c, true, {200, 200}).isNull());
  ZPDisplayImageLoader::forget(*c);
  EXPECT_TRUE(ZPDisplayImageLoader::cached(*c, false, {200, 200}).isNull());
}

TEST(ZPDisplayImageLoader, AResultForAPhotoThatWentOrALoaderThatWentIsDropped) {
  LoaderFixture f;
  int answered = 0;
  {
    ZPDisplayImageLoader loader([&](quint64, const ZPDisplayResult&) { ++answered; });
    auto gone = f.photo("gone.jpg", Qt::red);
    loader.request(gone, false, {200, 200});
    gone.reset();  // deleted, or replaced by its undo copy, before the result is back
    DisplayTestSettle();
    EXPECT_EQ(answered, 0);

    auto closed = f.photo("closed.jpg", Qt::red);
    loader.request(closed, false, {200, 200});
    // A photo that has been shut down gets no answer, just as one that was released gets none.
    closed->shutDown();
    DisplayTestSettle();
    EXPECT_EQ(answered, 0);

    auto kept = f.photo("kept.jpg", Qt::red);
    loader.request(kept, true, {200, 200});
    // cancel drops the pending request, so its finished decode is never delivered.
    loader.cancel();
    DisplayTestSettle();
    EXPECT_EQ(answered, 0);

    // This request is still pending when the loader is destroyed at the end of the block.
    loader.request(kept, true, {200, 200});
  }
  // The loader is gone before its answer arrives.
  DisplayTestSettle();
  EXPECT_EQ(answered, 0);
}

// A large picture stored with a colour map shows in its colours in the image view, whole and
// cropped, never dithered into black and white.
TEST(ZPDisplayImages, ColourMapsShowInTheirColoursWholeAndCropped) {
  // Each form from pngHalvesForms is written as a 3000 x 2000 PNG and rendered whole and cropped
  // into 400 x 400 bounds.
  zvtest::ScopedHome home;
  for (const auto& [name, form] : zvtest::pngHalvesForms()) {
    SCOPED_TRACE(name);
    const QString path = home.file(QString::fromStdString(name) + QStringLiteral(".png"));
    ASSERT_TRUE(zvtest::writeFile(path, zvtest::pngOfHalves(3000, 2000, form)));
    for (const QRectF& crop : {QRectF(), QRectF(1000, 500, 1000, 1000)}) {
      const ZPDisplayResult r = ZPDisplayImages::render({path, crop, {400, 400}, {}});
      ASSERT_FALSE(r.image.isNull()) << r.error.toStdString();
      const int w = r.image.width(), h = r.image.height();
      // Rows at the top, middle and bottom are sampled an eighth in from each side, where each
      // half's colour must be within 2.
      for (int y : {3, h / 2, h - 4}) {
        EXPECT_TRUE(zvtest::coloursNear(r.image.pixel(w / 8, y), zvtest::pngHalfColour(form, false), 2))
            << std::hex << r.image.pixel(w / 8, y);
        EXPECT_TRUE(zvtest::coloursNear(r.image.pixel(w * 7 / 8, y), zvtest::pngHalfColour(form, true), 2))
            << std::hex << r.image.pixel(w * 7 / 8, y);
      }
    }
  }
}
