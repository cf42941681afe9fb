#include <gtest/gtest.h>

#include <QDir>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTest>

#include "TestEnv.h"
#include "ZPEffectPreviewRenderer.h"

namespace {

QString EprWriteJpeg(const zvtest::ScopedHome& home, int width, int height) {
  QImage picture(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 90));
  const QString path = home.file(QStringLiteral("p.jpg"));
  QDir().mkpath(home.path());
  EXPECT_TRUE(QImageWriter(path, "jpeg").write(picture));
  return path;
}

ZPEffectChain EprSepia(double intensity) {
  ZPFilterEntry e(QStringLiteral("CISepiaTone"));
  e.setValue(QStringLiteral("inputIntensity"), intensity);
  return {e};
}

}  // namespace

// The picture fits the preview after the crop, never enlarged; the scale is its pixels per
// pixel of the full-size picture.
TEST(ZPEffectPreviewRenderer, DecodesAtThePreviewsScale) {
  zvtest::ScopedHome home;
  const QString path = EprWriteJpeg(home, 1600, 1200);
  const struct {
    QRectF crop;
    QSize bounds;
    QSize size;
    double scale;
  } cases[] = {
      {{}, {400, 300}, {400, 300}, 0.25},
      {{}, {4000, 3000}, {1600, 1200}, 1.0},
      {{800, 600, 400, 300}, {400, 300}, {400, 300}, 1.0},
      {{0, 0, 800, 600}, {400, 400}, {400, 300}, 0.5},
      {{-500, -500, 100, 100}, {400, 300}, {400, 300}, 0.25},  // outside the picture: no crop
  };
  for (const auto& c : cases) {
    double scale = 0;
    QString error;
    const QImage image = ZPEffectPreviewRenderer::decodeForPreview(path, c.crop, c.bounds, &scale, &error);
    EXPECT_EQ(image.size(), c.size) << c.crop.x() << " " << c.bounds.width();
    EXPECT_DOUBLE_EQ(scale, c.scale);
  }
  QString error;
  EXPECT_TRUE(
      ZPEffectPreviewRenderer::decodeForPreview(home.file("gone.jpg"), {}, {400, 300}, nullptr, &error).isNull());
  EXPECT_FALSE(error.isEmpty());
}

// Requests made while a render runs wait, the newest replacing the others; a render that ends
// after a newer request is dropped, and only the newest result is delivered.
TEST(ZPEffectPreviewRenderer, LatestRequestWins) {
  zvtest::ScopedHome home;
  const QString path = EprWriteJpeg(home, 640, 480);
  ZPEffectPreviewRenderer renderer;
  QSignalSpy spy(&renderer, &ZPEffectPreviewRenderer::rendered);
  renderer.setSource(path, {}, {320, 240});
  renderer.requestRender(EprSepia(0.1));
  EXPECT_TRUE(renderer.isRendering());
  renderer.requestRender(EprSepia(0.5));
  const quint64 last = renderer.requestRender(EprSepia(1.0));
  EXPECT_TRUE(renderer.hasWaitingRequest());
  ASSERT_TRUE(QTest::qWaitFor([&] { return renderer.deliveredRequest() == last && !renderer.isRendering(); }, 10000));
  EXPECT_EQ(renderer.rendersRun(), 2);
  EXPECT_EQ(renderer.resultsDropped(), 1);
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(renderer.mostRunningAtOnce(), 1);
  EXPECT_EQ(renderer.image().size(), QSize(320, 240));

  // An unreadable source delivers a null picture and the reason.
  renderer.setSource(home.file("gone.jpg"), {}, {320, 240});
  const quint64 failed = renderer.requestRender({});
  ASSERT_TRUE(QTest::qWaitFor([&] { return renderer.deliveredRequest() == failed; }, 10000));
  EXPECT_TRUE(renderer.image().isNull());
  EXPECT_FALSE(spy.last().at(1).toString().isEmpty());
}

// A picture with a transparent ground, in full colour or in a palette, shown whole or reduced, with
// no effect or with one: the preview keeps the ground transparent, as the image view shows it.
TEST(ZPEffectPreviewRenderer, APreviewKeepsThePicturesTransparency) {
  zvtest::ScopedHome home;
  QDir().mkpath(home.path());
  QImage glass(200, 100, QImage::Format_ARGB32);
  glass.fill(Qt::transparent);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 80; ++x) glass.setPixel(x, y, qRgba(255, 0, 0, 255));
  const QString full = home.file(QStringLiteral("full.png")), palette = home.file(QStringLiteral("palette.png"));
  ASSERT_TRUE(QImageWriter(full, "png").write(glass));
  ASSERT_TRUE(QImageWriter(palette, "png").write(glass.convertToFormat(QImage::Format_Indexed8)));
  const struct {
    const char* label;
    QString path;
    QSize bounds;
    ZPEffectChain chain;
  } cases[] = {
      {"full colour, no effect", full, {200, 100}, {}},
      {"full colour, Sepia Tone at 0", full, {200, 100}, EprSepia(0)},
      {"full colour reduced, Sepia Tone", full, {100, 50}, EprSepia(0.7)},
      {"palette, no effect", palette, {200, 100}, {}},
      {"palette reduced, Sepia Tone at 0", palette, {100, 50}, EprSepia(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ZPEffectPreviewRenderer renderer;
    renderer.setSource(c.path, {}, c.bounds);
    const quint64 request = renderer.requestRender(c.chain);
    ASSERT_TRUE(QTest::qWaitFor([&] { return renderer.deliveredRequest() == request; }, 10000));
    const QImage image = renderer.image();
    ASSERT_EQ(image.size(), c.bounds);
    const double f = c.bounds.width() / 200.0;
    EXPECT_EQ(qAlpha(image.pixel(int(20 * f), int(50 * f))), 255) << "the solid part";
    EXPECT_EQ(qAlpha(image.pixel(int(180 * f), int(50 * f))), 0) << "the transparent ground";
  }
}
