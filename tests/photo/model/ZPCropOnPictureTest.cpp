// Every place a photo's crop meets its file's picture fits it with every fact it needs: the
// rendering, the thumbnail, the image view's picture and a reduced saved copy all take the turn
// the file's orientation tag gives the picture, and all cut the crop to the same whole pixels.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <limits>
#include <memory>
#include <vector>

#include "TestEnv.h"
#include "WorkQueue.h"
#include "ZPDisplayImages.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPSaveImage.h"
#include "ZPThumbnails.h"

namespace {

// A JPEG of 1200 x 800 stored pixels, red in their top-left quarter and blue elsewhere, carrying
// the orientation tag.
QByteArray cropOnPictureQuarter(int orientation) {
  QImage image(1200, 800, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QPainter painter(&image);
  painter.fillRect(0, 0, 600, 400, Qt::red);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "JPEG", 95));
  return orientation == 1 ? bytes : zvtest::jpegWithOrientation(bytes, orientation);
}

bool cropOnPictureRed(const QImage& image) {
  if (image.isNull()) return false;
  const int w = image.width() - 1, h = image.height() - 1;
  for (const QPoint p :
       {QPoint(1, 1), QPoint(w - 1, 1), QPoint(1, h - 1), QPoint(w - 1, h - 1), QPoint(w / 2, h / 2)}) {
    const QColor c = image.pixelColor(p);
    if (c.red() < 180 || c.blue() > 80) return false;
  }
  return true;
}

}  // namespace

// A crop of the red quarter cut on the upright picture (1200 x 800); the file's orientation tag
// then turns the picture a quarter counter-clockwise (8: 800 x 1200, the red quarter at the bottom
// left), the size learnt from its header and the crop not yet fitted. The rendering, the
// thumbnail, the image view's picture and a saved copy at half size each show the red quarter
// alone; none takes the picture as turned the other way.
TEST(ZPCropOnPicture, EveryPlaceACropMeetsThePictureTakesTheFilesTurn) {
  zvtest::ScopedHome home;
  ZPLibrary library;
  const QString cache = home.file("cache/x").chopped(2);
  QDir().mkpath(cache);
  ZPThumbnails::setCacheFolder(&library, cache);
  const QString file = home.file("images/turned.jpg");
  ASSERT_TRUE(zvtest::writeFile(file, cropOnPictureQuarter(8)));
  auto photo = std::make_shared<ZPPhoto>(&library);
  photo->setFileRef(library.fileRefForPath(file));
  photo->setCropRect(QRectF(0, 0, 600, 400), QSizeF(1200, 800));
  ASSERT_EQ(photo->fileRef()->photoSize(), QSizeF(800, 1200));
  ASSERT_EQ(photo->cropRect(), QRectF(0, 0, 600, 400)) << "not fitted yet";
  EXPECT_EQ(ZPPhoto::cropOnPicture(photo->cropFacts(QSizeF(800, 1200))), QRectF(0, 600, 400, 600));
  EXPECT_EQ(photo->knownRenderedSize(), QSize(400, 600));

  const QImage rendered = ZPPhoto::renderOnce(photo->renderJob());
  EXPECT_EQ(rendered.size(), QSize(400, 600));
  EXPECT_TRUE(cropOnPictureRed(rendered)) << "the rendering";

  ZPThumbnails::thumbnail(photo);
  for (int i = 0; i < 4; ++i) {
    ZPThumbnails::queue().waitUntilIdle();
    QCoreApplication::processEvents();
  }
  ASSERT_FALSE(photo->waitingForThumbnail());
  const QImage thumbnail = ZPThumbnails::thumbnail(photo).bitmap();
  EXPECT_EQ(thumbnail.size(), QSize(160, 240));
  EXPECT_TRUE(cropOnPictureRed(thumbnail)) << "the thumbnail";

  std::vector<ZPDisplayResult> shown;
  ZPDisplayImageLoader loader([&](quint64, const ZPDisplayResult& result) { shown.push_back(result); });
  loader.request(photo, false, QSize(200, 200));
  for (int i = 0; i < 4 && shown.empty(); ++i) {
    ZPDisplayImageLoader::waitUntilIdle();
    QCoreApplication::processEvents();
  }
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(cropOnPictureRed(shown.front().image)) << "the image view's picture";

  const QImage half = ZPSaveImage::renderAtSize(ZPSaveImage::renderRequest(*photo, QSize(200, 300)));
  EXPECT_EQ(half.size(), QSize(200, 300));
  EXPECT_TRUE(cropOnPictureRed(half)) << "a saved copy at half size";
  ZPThumbnails::forgetLibrary(&library);
}

// The one cut to whole pixels: the origin rounded down, the size cut down to whole pixels (never
// below one), inside the picture; nothing for no crop, a crop off the picture or one that isn't
// finite.
TEST(ZPCropOnPicture, ACropIsCutToWholePixelsOneWay) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    QRectF crop;
    QRect pixels;
  } cases[] = {
      {"whole pixels", {10, 20, 30, 40}, {10, 20, 30, 40}},
      {"fractions", {10.6, 20.2, 1320.67, 30.9}, {10, 20, 1320, 30}},
      {"below a pixel", {5.5, 5.5, 0.25, 0.25}, {5, 5, 1, 1}},
      {"past the edge", {1900, 1000, 400, 400}, {1900, 1000, 100, 80}},
      {"off the picture", {3000, 0, 10, 10}, {}},
      {"no crop", {0, 0, 0, 0}, {}},
      {"not finite", {nan, 0, 10, 10}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ZPPhoto::cropPixels(c.crop, QSize(2000, 1080)), c.pixels);
  }
}
