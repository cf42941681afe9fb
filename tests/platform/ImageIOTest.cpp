#include "FifoGuard.h"
#include "ImageIO.h"
#include "TestEnv.h"

#include <QBuffer>
#include <QColor>
#include <QImageIOHandler>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>

#include <optional>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

// A left half red, right half blue image: orientation and scaling mistakes show in the corners.
QImage twoColourImage(int w, int h, QImage::Format format = QImage::Format_RGB32) {
  QImage image(w, h, format);
  image.fill(Qt::blue);
  QPainter p(&image);
  p.fillRect(0, 0, w / 2, h, Qt::red);
  return image;
}

bool isReddish(QRgb c) { return qRed(c) > 200 && qBlue(c) < 60; }
bool isBluish(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60; }

QByteArray encode(const QImage& image, ImageIO::Format format, ImageIO::WriteOptions options = {}) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QString error;
  EXPECT_TRUE(ImageIO::write(image, &buffer, format, options, &error)) << error.toStdString();
  return bytes;
}

// Writes a JPEG that carries an EXIF orientation turning it 90 degrees clockwise.
QString writeTurnedJpeg(const zvtest::ScopedHome& home) {
  const QString path = home.file("turned.jpg");
  QImageWriter writer(path, "jpeg");
  writer.setTransformation(QImageIOHandler::TransformationRotate90);
  EXPECT_TRUE(writer.write(twoColourImage(400, 200)));
  return path;
}

}  // namespace

TEST(ImageIO, OrientationIsAppliedToSizeWholeAndScaledReads) {
  zvtest::ScopedHome home;
  const QString path = writeTurnedJpeg(home);

  QSize size;
  ASSERT_TRUE(ImageIO::readSize(path, &size));
  EXPECT_EQ(size, QSize(200, 400));

  const QImage whole = ImageIO::read(path);
  ASSERT_EQ(whole.size(), QSize(200, 400));
  // Turned clockwise, the red left half is now on top.
  EXPECT_TRUE(isReddish(whole.pixel(100, 20)));
  EXPECT_TRUE(isBluish(whole.pixel(100, 380)));

  const QImage fitted = ImageIO::readScaled(path, QSize(100, 100));
  ASSERT_EQ(fitted.size(), QSize(50, 100));
  EXPECT_TRUE(isReddish(fitted.pixel(25, 5)));
  EXPECT_TRUE(isBluish(fitted.pixel(25, 95)));

  const QImage exact = ImageIO::readAtSize(path, QSize(60, 100));
  ASSERT_EQ(exact.size(), QSize(60, 100));
  EXPECT_TRUE(isReddish(exact.pixel(30, 5)));
}

// The size read from the header comes with the file's orientation, each of the eight (mirrored
// ones too), and the size is the picture's as shown: width and height swapped for 5 to 8.
TEST(ImageIO, TheSizeReadSaysWhichWayTheOrientationTurns) {
  zvtest::ScopedHome home;
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(twoColourImage(400, 200).save(&buffer, "JPEG"));
  }
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const QString path = home.file(QStringLiteral("tagged%1.jpg").arg(orientation));
    ASSERT_TRUE(zvtest::writeFile(path, orientation == 1 ? jpeg : zvtest::jpegWithOrientation(jpeg, orientation)));
    QSize size;
    int read = 0;
    ASSERT_TRUE(ImageIO::readSize(path, &size, nullptr, &read));
    EXPECT_EQ(size, orientation >= 5 ? QSize(200, 400) : QSize(400, 200));
    EXPECT_EQ(read, orientation);
  }
  int orientation = 7;
  QSize size;
  EXPECT_FALSE(ImageIO::readSize(home.file(QStringLiteral("missing.jpg")), &size, nullptr, &orientation));
  EXPECT_EQ(orientation, 0);
}

TEST(ImageIO, ScaledReadNeverEnlargesAndKeepsProportions) {
  zvtest::ScopedHome home;
  const QString big = home.file("big.jpg");
  ASSERT_TRUE(twoColourImage(6000, 4000).save(big, "JPEG", 80));
  EXPECT_EQ(ImageIO::readScaled(big, QSize(240, 240)).size(), QSize(240, 160));

  const QString small = home.file("small.png");
  ASSERT_TRUE(twoColourImage(60, 40).save(small, "PNG"));
  EXPECT_EQ(ImageIO::readScaled(small, QSize(240, 240)).size(), QSize(60, 40));
}

TEST(ImageIO, RealPhotoSizesAboveQtsDefaultLimitAreRead) {
  // 100.5 MP as 32-bit pixels is about 400 MB, three times QImageReader's default limit.
  zvtest::ScopedHome home;
  const QString path = home.file("huge.jpg");
  {
    QImage image(10050, 10000, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 30));
    ASSERT_TRUE(image.save(path, "JPEG", 50));
  }
  QString error;
  const QImage image = ImageIO::read(path, &error);
  ASSERT_FALSE(image.isNull()) << error.toStdString();
  EXPECT_EQ(image.size(), QSize(10050, 10000));
}

TEST(ImageIO, DecompressionBombIsRefusedWithAClearError) {
  zvtest::ScopedHome home;
  const QByteArray bomb = zvtest::pngClaiming(60000, 60000);
  ASSERT_LT(bomb.size(), 200);
  const QString path = home.file("bomb.png");
  ASSERT_TRUE(zvtest::writeFile(path, bomb));

  QString error;
  EXPECT_TRUE(ImageIO::read(path, &error).isNull());
  EXPECT_EQ(error.toStdString(), "The image is too big to open: 60000 × 60000 pixels (the limit is 268 megapixels).");
  error.clear();
  EXPECT_TRUE(ImageIO::readScaled(path, QSize(240, 240), &error).isNull());
  EXPECT_TRUE(error.startsWith(QStringLiteral("The image is too big to open"))) << error.toStdString();
  error.clear();
  EXPECT_TRUE(ImageIO::readData(bomb, &error).isNull());
  EXPECT_TRUE(error.startsWith(QStringLiteral("The image is too big to open"))) << error.toStdString();
}

TEST(ImageIO, DamagedAndMissingFilesFailWithAReason) {
  zvtest::ScopedHome home;
  QString error;
  EXPECT_TRUE(ImageIO::readData(QByteArray("not an image at all"), &error).isNull());
  EXPECT_EQ(error.toStdString(), "I don't understand the file format");

  error.clear();
  EXPECT_TRUE(ImageIO::read(home.file("missing.jpg"), &error).isNull());
  EXPECT_FALSE(error.isEmpty());

  // A JPEG cut in half still decodes what is there or fails; it must never crash.
  QByteArray jpeg = encode(twoColourImage(300, 200), ImageIO::Format::Jpeg);
  jpeg.truncate(jpeg.size() / 2);
  (void)ImageIO::readData(jpeg, &error);
}

TEST(ImageIO, HeicRoundTripKeepsSizeColoursAndAlpha) {
  ImageIO::WriteOptions options;
  options.quality = 90;
  const QByteArray opaque = encode(twoColourImage(320, 240), ImageIO::Format::Heic, options);
  ASSERT_TRUE(ImageIO::isHeif(opaque.left(32)));
  QString error;
  const QImage back = ImageIO::readData(opaque, &error);
  ASSERT_EQ(back.size(), QSize(320, 240)) << error.toStdString();
  EXPECT_FALSE(back.hasAlphaChannel());
  EXPECT_TRUE(isReddish(back.pixel(20, 120)));
  EXPECT_TRUE(isBluish(back.pixel(300, 120)));

  QImage clear(64, 48, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  QPainter(&clear).fillRect(0, 0, 32, 48, Qt::red);
  const QImage alpha = ImageIO::readData(encode(clear, ImageIO::Format::Heic, options));
  ASSERT_EQ(alpha.size(), QSize(64, 48));
  EXPECT_TRUE(alpha.hasAlphaChannel());
  EXPECT_LT(qAlpha(alpha.pixel(60, 20)), 30);
  EXPECT_GT(qAlpha(alpha.pixel(5, 20)), 220);

  // Odd sizes are padded by the encoder, never cropped.
  EXPECT_EQ(ImageIO::readData(encode(twoColourImage(33, 17), ImageIO::Format::Heic, options)).size(), QSize(33, 17));

  zvtest::ScopedHome home;
  const QString path = home.file("photo.heic");
  ASSERT_TRUE(zvtest::writeFile(path, opaque));
  QSize size;
  ASSERT_TRUE(ImageIO::readSize(path, &size));
  EXPECT_EQ(size, QSize(320, 240));
  EXPECT_EQ(ImageIO::readScaled(path, QSize(80, 80)).size(), QSize(80, 60));
  EXPECT_EQ(ImageIO::readAtSize(path, QSize(100, 50)).size(), QSize(100, 50));
}

// libheif reads the HEIF that was looked at and opened, never its name again: a pipe put under
// the name once the file is open (as its first bytes are read) is not waited for, and the
// picture and its size come from the file that was opened.
TEST(ImageIO, AHeifIsReadFromTheFileOpenedNotByItsName) {
  zvtest::ScopedHome home;
  const QString path = home.file("photo.heic");
  const QByteArray heic = encode(twoColourImage(320, 240), ImageIO::Format::Heic);
  const struct {
    const char* way;
    std::function<QSize()> read;
  } ways[] = {
      {"whole", [&] { return ImageIO::read(path).size(); }},
      {"scaled", [&] { return ImageIO::readScaled(path, QSize(80, 80)).size(); }},
      {"size",
       [&] {
         QSize size;
         return ImageIO::readSize(path, &size) ? size : QSize();
       }},
  };
  const QSize expected[] = {QSize(320, 240), QSize(80, 60), QSize(320, 240)};
  int i = 0;
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    ASSERT_TRUE(zvtest::writeFile(path, heic));
    zvtest::FifoGuard pipe(home.file("pipe"), std::chrono::seconds(20));
    ASSERT_TRUE(pipe.made());
    int swaps = 0;
    QSize size;
    {
      ImageIO::ReadWhileWanted swapOnFirstRead([&] {
        if (swaps == 0 && pipe.putAt(path)) ++swaps;
        return true;
      });
      size = way.read();
    }
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(size, expected[i++]);
    EXPECT_FALSE(pipe.readerWasHeld());
    QFile::remove(path);
  }
}

// A HEIC's size is its picture's: what a full read gives, whatever size its image extent box
// claims (larger, smaller or none), and read without decoding it, from a grid's data or a coded picture's parameters.
// Sizes the encoder pads to whole coding blocks (33 x 17) come back as written.
TEST(ImageIO, AHeicsSizeIsThePicturesNotTheOneItsHeaderClaims) {
  zvtest::ScopedHome home;
  const struct {
    const char* name;
    QSize written;
    std::optional<QSize> claimed;  // none: as written
  } cases[] = {
      {"as written", QSize(80, 50), std::nullopt},
      {"an odd size as written", QSize(33, 17), std::nullopt},
      {"an extent far larger than the picture", QSize(80, 50), QSize(16000, 16000)},
      {"an extent wider than the picture", QSize(80, 50), QSize(800, 50)},
      {"an extent taller than an odd picture", QSize(33, 17), QSize(33, 4000)},
      {"an extent smaller than the picture", QSize(800, 500), QSize(100, 100)},
      {"an extent narrower than the picture", QSize(80, 50), QSize(8, 50)},
      {"an extent of nothing", QSize(800, 500), QSize(0, 0)},
      // A picture of whole coding blocks is one coded picture rather than a grid of one tile.
      {"one coded picture as written", QSize(64, 64), std::nullopt},
      {"an extent far larger than one coded picture", QSize(64, 64), QSize(16000, 16000)},
      {"an extent smaller than one coded picture", QSize(64, 64), QSize(16, 16)},
      {"an extent of nothing on one coded picture", QSize(64, 64), QSize(0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray heic = encode(twoColourImage(c.written.width(), c.written.height()), ImageIO::Format::Heic);
    if (c.claimed) heic = zvtest::heicWithExtent(heic, *c.claimed);
    const QString path = home.file("claimed.heic");
    ASSERT_TRUE(zvtest::writeFile(path, heic));
    QSize size;
    QString error;
    ASSERT_TRUE(ImageIO::readSize(path, &size, &error)) << error.toStdString();
    EXPECT_EQ(size, c.written);
    EXPECT_EQ(ImageIO::read(path, &error).size(), c.written) << error.toStdString();
  }
}

TEST(ImageIO, HeicQualityChangesTheEncoding) {
  const QImage image = twoColourImage(256, 256);
  QImage noisy = image;
  for (int y = 0; y < noisy.height(); ++y)
    for (int x = 0; x < noisy.width(); ++x) noisy.setPixel(x, y, qRgb((x * 37) & 255, (y * 91) & 255, (x ^ y) & 255));
  ImageIO::WriteOptions low, high;
  low.quality = 0;
  high.quality = 100;
  EXPECT_LT(encode(noisy, ImageIO::Format::Heic, low).size(), encode(noisy, ImageIO::Format::Heic, high).size());
}

TEST(ImageIO, WritersProduceReadableFilesOfEachFormat) {
  const QImage image = twoColourImage(120, 80);
  for (ImageIO::Format f : {ImageIO::Format::Jpeg, ImageIO::Format::Png, ImageIO::Format::Tiff}) {
    const QImage back = ImageIO::readData(encode(image, f));
    ASSERT_EQ(back.size(), QSize(120, 80)) << int(f);
    EXPECT_TRUE(isReddish(back.pixel(10, 40)));
    EXPECT_TRUE(isBluish(back.pixel(110, 40)));
  }
  ImageIO::WriteOptions page;
  page.pdfPageSize = QSizeF(120, 80);
  const QByteArray pdf = encode(image, ImageIO::Format::Pdf, page);
  EXPECT_TRUE(pdf.startsWith("%PDF"));
  const QRegularExpressionMatch box =
      QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]")).match(QString::fromLatin1(pdf));
  ASSERT_TRUE(box.hasMatch());
  EXPECT_DOUBLE_EQ(box.captured(1).toDouble(), 120.0);
  EXPECT_DOUBLE_EQ(box.captured(2).toDouble(), 80.0);
}

TEST(ImageIO, ReadsFromSeveralThreadsAtOnce) {
  const QByteArray jpeg = encode(twoColourImage(800, 600), ImageIO::Format::Jpeg);
  const QByteArray heic = encode(twoColourImage(200, 100), ImageIO::Format::Heic);
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        const QImage a = ImageIO::readDataAtSize(t % 2 ? jpeg : heic, QSize(100, 50));
        if (a.size() == QSize(100, 50)) ++good;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 24);
}

// Pictures stored with a colour map or in grey of few bits keep their colours whenever they are
// decoded reduced: the decoders' own reduction turns a two-colour map into black and white.
TEST(ImageIO, ColourMapsAndGreyKeepTheirColoursWhenReadReduced) {
  zvtest::ScopedHome home;
  for (const auto& [name, form] : zvtest::pngHalvesForms()) {
    SCOPED_TRACE(name);
    const QString path = home.file(QString::fromStdString(name) + QStringLiteral(".png"));
    ASSERT_TRUE(zvtest::writeFile(path, zvtest::pngOfHalves(640, 480, form)));
    const QRgb left = zvtest::pngHalfColour(form, false), right = zvtest::pngHalfColour(form, true);
    const struct {
      const char* how;
      QImage image;
      QSize size;
    } reads[] = {
        {"whole", ImageIO::read(path), {640, 480}},
        {"fitted", ImageIO::readScaled(path, {240, 240}), {240, 180}},
        {"at a size", ImageIO::readAtSize(path, {100, 75}), {100, 75}},
        {"from memory", ImageIO::readDataAtSize(zvtest::readFile(path), {64, 48}), {64, 48}},
    };
    for (const auto& r : reads) {
      SCOPED_TRACE(r.how);
      ASSERT_EQ(r.image.size(), r.size);
      for (int y : {2, r.size.height() / 2, r.size.height() - 3}) {
        EXPECT_TRUE(zvtest::coloursNear(r.image.pixel(r.size.width() / 4, y), left, 2))
            << std::hex << r.image.pixel(r.size.width() / 4, y);
        EXPECT_TRUE(zvtest::coloursNear(r.image.pixel(r.size.width() * 3 / 4, y), right, 2))
            << std::hex << r.image.pixel(r.size.width() * 3 / 4, y);
      }
    }
  }
}
