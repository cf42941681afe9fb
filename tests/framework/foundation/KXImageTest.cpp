/*
 * Exercises image handling: fitting a rectangle into a frame, how a KXImage picks its size from
 * its bitmaps, redrawing at a requested size, loading from files and clipboard data, and drawing
 * into an image through a focus lock. LockImageFocus opens a context that CurrentQuartzContext
 * returns. The first per-thread storage slot reads 1 while the lock is open and 0 after it closes.
 * UnlockImageFocus closes the context and leaves the drawing as the image's one bitmap, so calls
 * must pair on one thread. Smaller checks cover flipping a painter, blank premultiplied bitmaps,
 * clipboard image types and images looked up by name.
 */
#include "KXDrawing.h"
#include "KXImage.h"
#include "KXImageFocus.h"
#include "KXMemory.h"
#include "TestEnv.h"

#include <QBuffer>
#include <QColor>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QtNumeric>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Builds a test bitmap of one colour; the default RGB32 format makes every pixel opaque, so colour
// checks need no alpha handling.
QImage solid(int w, int h, QColor colour, QImage::Format format = QImage::Format_RGB32) {
  QImage image(w, h, format);
  image.fill(colour);
  return image;
}

}  // namespace

TEST(CenterRectangle, FitsWithoutEnlargingCentredOnWholeNumbers) {
  struct Case {
    QRectF rect, frame, expected;
  };
  // The frame is never exceeded and a small rect is not enlarged. For example, 3000x4000 into
  // 120x120 scales by 0.03 to 90x120, placed at x = (120 - 90) / 2 = 15 whatever the rect's own
  // origin.
  const Case cases[] = {
      {{0, 0, 4000, 3000}, {5, 5, 120, 120}, {5, 20, 120, 90}},
      {{0, 0, 60, 40}, {5, 5, 120, 120}, {35, 45, 60, 40}},
      {{99, 99, 3000, 4000}, {0, 0, 120, 120}, {15, 0, 90, 120}},
      {{0, 0, 100, 33}, {0, 0, 50, 50}, {0, 16, 50, 16}},      // 16.5 rounds down, origin 16.75 too
      {{0, 0, 33, 100}, {0.5, 0.5, 50, 50}, {17, 0, 16, 50}},  // 0.5 + 16.75 = 17.25
  };
  for (const Case& c : cases) {
    QRectF r = c.rect;
    CenterRectangle(r, c.frame);
    // The source size in the message tells which case failed.
    EXPECT_EQ(r, c.expected) << c.rect.width() << "x" << c.rect.height();
  }
}

TEST(KXImage, SizeIsTheNarrowestRepresentation) {
  KXImage image(solid(1024, 768, Qt::red));
  image.addRepresentation(solid(512, 384, Qt::red));
  // Clearing the cached size makes size() fall back to the bitmaps, where the narrower 512x384 one
  // wins over 1024x768.
  image.setCachedSize(QSizeF());
  EXPECT_EQ(image.sizeFromReps(), QSizeF(512, 384));
  EXPECT_EQ(image.size(), QSizeF(512, 384));
  // A made size wins over the bitmaps.
  image.setCachedSize(QSizeF(200, 150));
  EXPECT_EQ(image.size(), QSizeF(200, 150));
  // An image with no bitmaps reports 0x0, not an invalid size.
  EXPECT_EQ(KXImage().sizeFromReps(), QSizeF(0, 0));
}

TEST(KXImage, RequestedSizeKeepsOrRedraws) {
  const KXImage image(solid(40, 30, Qt::green));
  // A requested size with a zero part keeps the image as it is; the same pixel address shows
  // nothing was redrawn.
  const KXImage same = image.newImageWithRequestedSize(QSizeF(0, 100));
  EXPECT_EQ(same.size(), QSizeF(40, 30));
  EXPECT_EQ(same.representations().first().constBits(), image.representations().first().constBits());

  const KXImage exact = image.newImageWithRequestedSize(QSizeF(40, 30));
  EXPECT_EQ(exact.representations().first().constBits(), image.representations().first().constBits());

  // A different size is redrawn into one new bitmap stretched to fill it, so even the far corner
  // is green.
  const KXImage bigger = image.newImageWithRequestedSize(QSizeF(80, 20));
  EXPECT_EQ(bigger.size(), QSizeF(80, 20));
  ASSERT_EQ(bigger.representations().size(), 1);
  const QImage bits = bigger.representations().first();
  EXPECT_EQ(bits.size(), QSize(80, 20));
  EXPECT_EQ(QColor(bits.pixel(79, 19)), QColor(Qt::green));
}

TEST(KXImage, CopiesShareTheBitmapAndKeepAlphaExactly) {
  QImage half(64, 32, QImage::Format_ARGB32);
  half.fill(QColor(255, 0, 0, 100));
  const KXImage image(half);
  const KXImage copy = KXImage::copyOf(image);
  ASSERT_FALSE(copy.isNull());
  // No re-encoding: the very same pixels, alpha included, not a lossy JPEG or PNG round trip.
  EXPECT_EQ(copy.representations().first().constBits(), half.constBits());
  EXPECT_EQ(qAlpha(copy.bitmap().pixel(3, 3)), 100);
  const KXImage smaller = KXImage::copyOf(image, QSizeF(32, 16));
  EXPECT_EQ(smaller.bitmap().size(), QSize(32, 16));
  // Scaling resamples, so alpha may drift by a unit or two.
  EXPECT_NEAR(qAlpha(smaller.bitmap().pixel(3, 3)), 100, 2);
}

TEST(KXImage, ReadsFilesAtTheirSizeOrARequestedOne) {
  zvtest::ScopedHome home;
  const QString path = home.file("a.png");
  ASSERT_TRUE(solid(300, 200, Qt::blue).save(path));
  KXError error;
  const KXImage whole = KXImage::fromFile(path, &error);
  ASSERT_FALSE(whole.isNull()) << error.reason.toStdString();
  EXPECT_EQ(whole.size(), QSizeF(300, 200));
  // Asking for a size decodes the bitmap at that size too, not only the reported size.
  const KXImage sized = KXImage::fromFile(path, QSizeF(30, 20));
  EXPECT_EQ(sized.size(), QSizeF(30, 20));
  EXPECT_EQ(sized.bitmap().size(), QSize(30, 20));

  const QString bad = home.file("bad.jpg");
  ASSERT_TRUE(zvtest::writeFile(bad, "definitely not a picture"));
  EXPECT_TRUE(KXImage::fromFile(bad, &error).isNull());
  EXPECT_TRUE(error.failed);
  EXPECT_EQ(error.reason.toStdString(), "I don't understand the file format");

  // "ai" files are read whole and decoded from their bytes; a missing one gives nothing.
  EXPECT_TRUE(KXImage::fromFile(home.file("missing.AI")).isNull());
  const QString ai = home.file("picture.ai");
  // PNG bytes under an "ai" name still load, since decoding goes by content.
  ASSERT_TRUE(solid(10, 10, Qt::red).save(ai, "PNG"));
  EXPECT_EQ(KXImage::fromFile(ai).size(), QSizeF(10, 10));
}

TEST(KXImage, BitmapWithZeroPartsTakesThePixelSize) {
  const QImage bits = solid(90, 60, Qt::red);
  EXPECT_EQ(KXImage::fromBitmap(bits, QSizeF(0, 0)).size(), QSizeF(90, 60));
  // Each zero part is taken from the pixels: (0, 30) keeps width 90 and uses height 30.
  EXPECT_EQ(KXImage::fromBitmap(bits, QSizeF(0, 30)).size(), QSizeF(90, 30));
}

TEST(KXImage, FromMimeDataTakesImagesAndEncodedBytes) {
  QMimeData withImage;
  withImage.setImageData(solid(20, 10, Qt::red));
  EXPECT_EQ(KXImage::fromMimeData(&withImage).size(), QSizeF(20, 10));

  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    solid(12, 8, Qt::blue).save(&buffer, "PNG");
  }
  QMimeData withBytes;
  withBytes.setData(QStringLiteral("image/png"), png);
  EXPECT_EQ(KXImage::fromMimeData(&withBytes).size(), QSizeF(12, 8));
  // A null clipboard object yields a null image rather than a failure.
  EXPECT_TRUE(KXImage::fromMimeData(nullptr).isNull());
}

TEST(ImageFocus, DrawsOverTheImageAndEndsIntoIt) {
  KXImage image(solid(20, 20, Qt::white));
  ASSERT_TRUE(LockImageFocus(image));
  EXPECT_EQ(GetKXThreadStorage()[0], 1);
  ASSERT_NE(CurrentQuartzContext(), nullptr);
  CurrentQuartzContext()->fillRect(0, 0, 10, 20, Qt::black);
  // Only the left half was painted, so the unlocked bitmap must show black at x=2 and the original
  // white at x=15.
  UnlockImageFocus(image);
  EXPECT_EQ(GetKXThreadStorage()[0], 0);
  EXPECT_EQ(CurrentQuartzContext(), nullptr);
  ASSERT_EQ(image.representations().size(), 1);
  EXPECT_EQ(QColor(image.bitmap().pixel(2, 5)), QColor(Qt::black));
  EXPECT_EQ(QColor(image.bitmap().pixel(15, 5)), QColor(Qt::white));

  // Without an open lock nothing happens.
  const KXImage before = image;
  // A second unlock with no lock open must leave the bitmap unchanged, down to its address.
  UnlockImageFocus(image);
  EXPECT_EQ(image.bitmap().constBits(), before.bitmap().constBits());
}

TEST(ImageFocus, EmptyImagesStartClearAndNullImagesRefuse) {
  // Fractional sizes are truncated, not rounded: 8.9 x 4.2 gives 8 x 4, and the new pixels are
  // fully transparent.
  KXImage image = KXImage::emptyImage(QSizeF(8.9, 4.2));
  ASSERT_TRUE(LockImageFocus(image));
  UnlockImageFocus(image);
  EXPECT_EQ(image.bitmap().size(), QSize(8, 4));
  EXPECT_EQ(qAlpha(image.bitmap().pixel(1, 1)), 0);

  KXImage nothing;
  EXPECT_FALSE(LockImageFocus(nothing));
  EXPECT_EQ(CurrentQuartzContext(), nullptr);
  KXImage tiny = KXImage::emptyImage(QSizeF(0.5, 10));
  // 0.5 truncates to zero pixels wide, so the lock is refused.
  EXPECT_FALSE(LockImageFocus(tiny));
  // Sizes no bitmap can have are refused before they are turned into whole pixels.
  for (const QSizeF& impossible : {QSizeF(1e12, 5), QSizeF(5, 3e9), QSizeF(qQNaN(), 5)}) {
    // 1e12 and 3e9 exceed int range and NaN has no whole value; each must fail before conversion.
    KXImage huge = KXImage::emptyImage(impossible);
    EXPECT_TRUE(GraphicsContextForImage(huge).isNull());
    EXPECT_FALSE(LockImageFocus(huge));
  }
  EXPECT_EQ(CurrentQuartzContext(), nullptr);
}

TEST(ImageFocus, CopyLeavesTheOriginalAlone) {
  const KXImage original(solid(10, 10, Qt::red));
  // The lock is taken on a fresh copy, so drawing and unlocking target the copy while the original
  // keeps its red.
  KXImage copy = LockImageFocusCopy(original);
  ASSERT_FALSE(copy.isNull());
  CurrentQuartzContext()->fillRect(0, 0, 10, 10, Qt::blue);
  UnlockImageFocus(copy);
  EXPECT_EQ(QColor(copy.bitmap().pixel(5, 5)), QColor(Qt::blue));
  EXPECT_EQ(QColor(original.bitmap().pixel(5, 5)), QColor(Qt::red));
}

TEST(ImageFocus, WorkerThreadsDrawAtTheSameTime) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  // Eight threads of twenty drawings each must all succeed, so the expected count is 160.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &good] {
      for (int i = 0; i < 20; ++i) {
        // Each drawing uses its own colour, so a thread drawing through another thread's context
        // would fail the centre-pixel check.
        const QColor colour(t * 30, i * 10, 255 - t * 30);
        const KXImage source(solid(200, 150, colour));
        KXImage thumb = KXImage::emptyImage(QSizeF(40, 30));
        // A refused lock is skipped and shows up only as a lower count.
        if (!LockImageFocus(thumb)) continue;
        source.drawInRectNormally(*CurrentQuartzContext(), QRectF(0, 0, 40, 30));
        UnlockImageFocus(thumb);
        if (thumb.bitmap().size() == QSize(40, 30) && QColor(thumb.bitmap().pixel(20, 15)) == colour) ++good;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 160);
}

TEST(Drawing, FlipContextTurnsTheRectangleUpsideDown) {
  QImage canvas = solid(10, 10, Qt::white);
  QPainter p(&canvas);
  // Flipping maps y to top + bottom - y inside the rect, so the painter's top rows land on the
  // canvas's bottom rows.
  FlipContext(p, QRectF(0, 0, 10, 10));
  p.fillRect(QRectF(0, 0, 10, 2), Qt::black);  // the bottom two rows once flipped
  p.end();
  EXPECT_EQ(QColor(canvas.pixel(5, 9)), QColor(Qt::black));
  EXPECT_EQ(QColor(canvas.pixel(5, 0)), QColor(Qt::white));

  QImage other = solid(10, 10, Qt::white);
  QPainter q(&other);
  FlipContext(q, QRectF(2, 3, 4, 5));
  // For the rect at y 3 with height 5, y 3 maps to 8 and y 8 back to 3, while x is unchanged.
  EXPECT_EQ(q.transform().map(QPointF(2, 3)), QPointF(2, 8));
  EXPECT_EQ(q.transform().map(QPointF(6, 8)), QPointF(6, 3));
  q.end();
}

TEST(Drawing, QuartzBitmapIsZeroedPremultiplied) {
  const QImage bitmap = CreateQuartzBitmap(7, 3);
  ASSERT_EQ(bitmap.size(), QSize(7, 3));
  EXPECT_EQ(bitmap.format(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(bitmap.pixel(x, y), 0u);
  // A zero dimension yields a null image instead of an empty bitmap.
  EXPECT_TRUE(CreateQuartzBitmap(0, 5).isNull());
}

TEST(Drawing, PasteboardTypesAndNamedImages) {
  const QStringList& types = PasteboardImageTypes();
  ASSERT_GE(types.size(), 6);
  EXPECT_EQ(types.mid(0, 6),
            (QStringList{"image/jpeg", "image/jp2", "image/tiff", "image/gif", "image/png", "image/bmp"}));
  EXPECT_TRUE(types.mid(6).contains(QStringLiteral("image/heic")));
  // Repeated calls return the same list object, not a new copy.
  EXPECT_EQ(&PasteboardImageTypes(), &types);

  const QList<KXImage> images = ImagesFromNames({"NSGoLeftTemplate", "NoSuchImageAnywhere", "NSGoRightTemplate"});
  ASSERT_EQ(images.size(), 3);
  for (const KXImage& image : images) EXPECT_FALSE(image.isNull());
  // The missing one is the stop-progress template.
  EXPECT_EQ(images[1].bitmap(), ImagesFromNames({"NSStopProgressTemplate"}).first().bitmap());
  // Two different names must not both resolve to the fallback.
  EXPECT_NE(images[0].bitmap(), images[2].bitmap());
}
