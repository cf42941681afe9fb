/*
 * Exercises the filter catalogue, the effect renderer and photo rendering over small pictures
 * built in the test itself. The catalogue tests register described filters and check which ones
 * are admitted, which row each lands in, and how tags map to filters. The renderer tests run
 * effect chains and check the resulting pixels, size, format, transparency and metadata, including
 * hostile values, memory exhaustion, banded rendering and in-place filtering. The photo tests
 * drive a ZPPhoto in a ZPLibrary through cropping, caching, stale jobs, worker threads outliving
 * the library, main-thread callbacks and thumbnails.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <QColorSpace>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QThread>

#include <cmath>

#include <sys/resource.h>

#include "FilterRegistry.h"
#include "KXLogger.h"
#include "TestEnv.h"
#include "ZPEffectRenderer.h"
#include "ZPFileRef.h"
#include "ZPFilterCatalogue.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPThumbnails.h"

namespace {

using namespace FilterKeys;

// Builds one filter input. A vector gets an empty FilterVector default and the given component
// count, which defaults to 2. A number gets 1.0. Any other class, such as image, colour or string,
// gets no default at all.
FilterAttribute ErtInput(const QString& key, const QString& cls, int components = 2) {
  FilterAttribute a;
  a.key = key;
  a.className = cls;
  // Giving vectors a default is what lets them pass admission; the vecNoValue case later removes
  // it to test the rejection.
  if (cls == kClassVector) {
    a.defaultValue = FilterVector{};
    a.componentCount = components;
  } else if (cls == kClassNumber) {
    a.defaultValue = 1.0;
  }
  return a;
}

// Builds a filter description whose image inputs come first. The first is kInputImage and a second
// is inputBackgroundImage, followed by the extra attributes. With images = 0 the filter has no
// image input, which is the CINoImage case.
FilterDescription ErtFilter(const QString& name, const QString& display, const QStringList& categories,
                            const std::vector<FilterAttribute>& extra, int images = 1) {
  FilterDescription d;
  d.name = name;
  d.displayName = display;
  d.categories = categories;
  for (int i = 0; i < images; ++i)
    d.inputs.push_back(ErtInput(i ? QStringLiteral("inputBackgroundImage") : kInputImage, kClassImage));
  for (const FilterAttribute& a : extra) d.inputs.push_back(a);
  return d;
}

void ErtWriteImage(const QString& path, const QImage& image) {
  // QImageWriter does not create directories, so the parent folder (for example images/ under the
  // test home) is made first. The ASSERT only ends this helper, not the calling test.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImageWriter writer(path, "png");
  ASSERT_TRUE(writer.write(image));
}

// Left half red, right half blue, 80 x 60.
QImage ErtSplit() {
  // Pixel (0,0) is red and pixel (70,5) is blue. After CIColorInvert these become cyan (0,255,255)
  // and yellow (255,255,0), which later tests check.
  QImage image(80, 60, QImage::Format_RGB32);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) image.setPixel(x, y, x < 40 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
  return image;
}

// Spins the event loop for up to 10 seconds so that answers queued to the main thread can run. It
// returns done() once more at the end, so a condition met right at the deadline still counts.
template <class Pred>
bool ErtPoll(Pred done) {
  QDeadlineTimer deadline(10000);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents();
    QThread::msleep(2);
  }
  return done();
}

// Builds a chain entry from key/value pairs. The keys are Latin-1 literals.
ZPFilterEntry ErtEntry(const QString& name, std::initializer_list<std::pair<const char*, ZPFilterValue>> values) {
  ZPFilterEntry e(name);
  for (const auto& [k, v] : values) e.setValue(QString::fromLatin1(k), v);
  return e;
}

}  // namespace

// Each case states whether the catalogue should admit the filter. The five-key case (inputImage
// plus four numbers) is expected to be admitted while the six-key case is not, so inputImage
// counts toward the limit. Vectors with 3 or 4 components, three vectors, a second image, no
// image, and NSString or NSAffineTransform inputs are all expected to be rejected.
TEST(ZPFilterCatalogue, AdmissionTable) {
  const QString blur = QStringLiteral("CICategoryBlur"), stylize = QStringLiteral("CICategoryStylize");
  FilterRegistry r;
  const FilterAttribute num = ErtInput(QStringLiteral("inputAmount"), kClassNumber);
  const FilterAttribute vec = ErtInput(QStringLiteral("inputCenter"), kClassVector);
  FilterAttribute vecNoValue = ErtInput(QStringLiteral("inputPoint"), kClassVector);
  // Clearing the default leaves this vector input with no value, which is the condition that
  // CIVectorWithoutValue tests.
  vecNoValue.defaultValue.reset();
  struct Case {
    FilterDescription filter;
    bool admitted;
  };
  const std::vector<Case> cases = {
      {ErtFilter("CIGood", "good one", {blur}, {num}), true},
      {ErtFilter("CIAlpha", "Alpha", {blur}, {num, vec, ErtInput("inputColor", kClassColor)}), true},
      {ErtFilter("CITwoImages", "Two Images", {blur}, {num}, 2), false},
      {ErtFilter("CIThreeComponents", "Three", {blur}, {ErtInput("inputCenter", kClassVector, 3)}), false},
      {ErtFilter("CIFourComponents", "Four", {blur}, {ErtInput("inputRect", kClassVector, 4)}), false},
      {ErtFilter("CIVectorWithoutValue", "No Value", {blur}, {vecNoValue}), false},
      {ErtFilter("CIThreeVectors", "Three Vectors", {blur},
                 {vec, ErtInput("inputPoint0", kClassVector), ErtInput("inputPoint1", kClassVector)}),
       false},
      {ErtFilter("CISixKeys", "Six", {blur},
                 {num, ErtInput("inputB", kClassNumber), ErtInput("inputC", kClassNumber),
                  ErtInput("inputD", kClassNumber), ErtInput("inputE", kClassNumber)}),
       false},
      {ErtFilter(
           "CIFiveKeys", "Five", {blur},
           {num, ErtInput("inputB", kClassNumber), ErtInput("inputC", kClassNumber), ErtInput("inputD", kClassNumber)}),
       true},
      {ErtFilter("CIStringInput", "String", {blur}, {ErtInput("inputText", QStringLiteral("NSString"))}), false},
      {ErtFilter("CITransformInput", "Transform", {blur},
                 {ErtInput("inputTransform", QStringLiteral("NSAffineTransform"))}),
       false},
      {ErtFilter("CINoImage", "No Image", {blur}, {num}, 0), false},
      // Passes every test but is blocked.
      {ErtFilter("CIMaskToAlpha", "Mask to Alpha", {blur}, {}), false},
      // Listed by two categories: stands in both rows.
      {ErtFilter("CIBoth", "both", {blur, stylize}, {num}), true},
      // A standard filter listed by a category stays in row 0 only.
      {ErtFilter("CIColorControls", "Color Controls", {blur}, {num}), true},
  };
  for (const Case& c : cases) r.add(c.filter, nullptr);
  // The catalogue is built from the registry once every case has been added, so all the checks
  // below read the same snapshot.
  const ZPFilterCatalogue catalogue(r);
  for (const Case& c : cases) {
    SCOPED_TRACE(qPrintable(c.filter.name));
    // Admission is checked through both lookups, the description and the tag, so the two are
    // expected to agree for every case.
    EXPECT_EQ(catalogue.description(c.filter.name) != nullptr, c.admitted);
    EXPECT_EQ(catalogue.tagForFilter(c.filter.name) >= 0, c.admitted);
  }
  // Ten rows are expected even though this registry fills only a few of them: row 0 for the
  // standard filters and rows 1 to 9 for categories. Blur is row 1 and Stylize is row 8 here.
  ASSERT_EQ(catalogue.rows().size(), 10u);
  // Row 0 holds the standard filters the registry has; sorted by display name without regard to case.
  EXPECT_EQ(catalogue.rows()[0].filters, QStringList{"CIColorControls"});
  EXPECT_EQ(catalogue.rows()[1].category, blur);
  EXPECT_EQ(catalogue.rows()[1].filters, (QStringList{"CIAlpha", "CIBoth", "CIFiveKeys", "CIGood"}));
  EXPECT_EQ(catalogue.rows()[8].filters, QStringList{"CIBoth"});
  EXPECT_TRUE(catalogue.rows()[2].filters.isEmpty());
  // A tag is row × 1000 + index in the row. CIColorControls, first in row 0, gives 0, and CIAlpha,
  // first in row 1, gives 1000.
  EXPECT_EQ(catalogue.tagForFilter("CIColorControls"), 0);
  EXPECT_EQ(catalogue.tagForFilter("CIAlpha"), 1000);
  // CIBoth is second in row 1, giving 1001, and first in row 8, giving 8000. tagForFilter answers
  // with the first of these.
  EXPECT_EQ(catalogue.tagForFilter("CIBoth"), 1001) << "the first row listing it";
  EXPECT_EQ(catalogue.filterForTag(8000), "CIBoth");
  EXPECT_EQ(catalogue.filterForTag(1003), "CIGood");
  // Each tag points past a row's end or outside all rows. -1 is negative; 2 is index 2 of
  // one-entry row 0; 1004 is index 4 of four-entry row 1; 10000 is row 10; 999 is index 999 of row
  // 0.
  for (qint64 bad : {-1LL, 2LL, 1004LL, 10000LL, 999LL}) EXPECT_TRUE(catalogue.filterForTag(bad).isEmpty()) << bad;
}

// Row 0 of the shared catalogue must be exactly standardFilters().
TEST(ZPFilterCatalogue, BuiltInCatalogueOffersEveryFilter) {
  const ZPFilterCatalogue& c = ZPFilterCatalogue::shared();
  EXPECT_EQ(c.rows()[0].filters, ZPFilterCatalogue::standardFilters());
  const QStringList offered = {"CIBoxBlur",
                               "CIDiscBlur",
                               "CIGaussianBlur",
                               "CIMorphologyMaximum",
                               "CIMorphologyMinimum",
                               "CIMotionBlur",
                               "CIZoomBlur",
                               "CIMedianFilter",
                               "CINoiseReduction",
                               "CIExposureAdjust",
                               "CIGammaAdjust",
                               "CIHueAdjust",
                               "CIVibrance",
                               "CIWhitePointAdjust",
                               "CIHighlightShadowAdjust",
                               "CISepiaTone",
                               "CIColorMonochrome",
                               "CIColorInvert",
                               "CIColorPosterize",
                               "CIFalseColor",
                               "CIMaximumComponent",
                               "CIMinimumComponent",
                               "CIVignette",
                               "CIVignetteEffect",
                               "CIBumpDistortion",
                               "CIPinchDistortion",
                               "CIBumpDistortionLinear",
                               "CITwirlDistortion",
                               "CIVortexDistortion",
                               "CIHoleDistortion",
                               "CICircleSplashDistortion",
                               "CILightTunnel",
                               "CITorusLensDistortion",
                               "CILanczosScaleTransform",
                               "CICircularScreen",
                               "CIDotScreen",
                               "CIHatchedScreen",
                               "CILineScreen",
                               "CISharpenLuminance",
                               "CIBloom",
                               "CIGloom",
                               "CICrystallize",
                               "CIPointillize",
                               "CIPixellate",
                               "CIHexagonalPixellate",
                               "CIEdges",
                               "CIEdgeWork",
                               "CIKaleidoscope",
                               "CIEightfoldReflectedTile",
                               "CIFourfoldRotatedTile",
                               "CITriangleTile",
                               "CIOpTile"};
  for (const QString& name : offered) {
    // A tag of 1000 or more means the filter's first listing is in a category row, not among the
    // standard filters in row 0.
    EXPECT_GE(c.tagForFilter(name), 1000) << qPrintable(name);
  }
  // Every category row of the built-in catalogue is non-empty, and each entry round-trips:
  // filterForTag(row × 1000 + i) returns the i-th filter of that row.
  for (std::size_t row = 1; row < c.rows().size(); ++row) {
    EXPECT_FALSE(c.rows()[row].filters.isEmpty()) << row;
    for (qsizetype i = 0; i < c.rows()[row].filters.size(); ++i)
      EXPECT_EQ(c.filterForTag(qint64(row) * 1000 + i), c.rows()[row].filters[i]);
  }
  // The keys come in declaration order, with the image input first.
  EXPECT_EQ(c.description("CIColorControls")->inputKeys(),
            (QStringList{"inputImage", "inputSaturation", "inputBrightness", "inputContrast"}));
}

// Stored vectors run from -1 to 1 on each axis and become pixels as x = (sx + 1) / 2 × width and y
// = (sy + 1) / 2 × height. For 400 × 300, (0.5, 0.5) gives (1.5 / 2 × 400, 1.5 / 2 × 300) = (300,
// 225), and (1, -1) gives (400, 0).
TEST(ZPEffectRenderer, VectorsAreTurnedIntoPixelsOfThePicture) {
  const FilterDescription& d = *FilterRegistry::builtIn().description("CITwirlDistortion");
  struct Case {
    ZPFilterVector stored;
    FilterVector pixels;
  };
  for (const Case& c :
       std::vector<Case>{{{0, 0}, {200, 150}}, {{1, -1}, {400, 0}}, {{-1, 1}, {0, 300}}, {{0.5, 0.5}, {300, 225}}}) {
    const FilterValues v =
        ZPEffectRenderer::filterValues(ErtEntry("CITwirlDistortion", {{"inputCenter", c.stored}}), d, 400, 300);
    EXPECT_EQ(std::get<FilterVector>(v.value("inputCenter")), c.pixels);
  }
  // A vector given to a number input, and keys the filter lacks, are left out.
  const FilterValues odd = ZPEffectRenderer::filterValues(
      ErtEntry("CITwirlDistortion", {{"inputRadius", ZPFilterVector{1, 1}}, {"inputNothing", 3.0}}), d, 400, 300);
  // A value whose type doesn't match the input's class is dropped rather than converted.
  EXPECT_FALSE(odd.contains("inputRadius"));
  EXPECT_FALSE(odd.contains("inputNothing"));
}

// inputEV 1 doubles the linear value. The grey level 60 is converted to linear, multiplied by 2
// (or by 4 for two passes), converted back to sRGB and compared within one level.
TEST(ZPEffectRenderer, ChainsRenderInOrderAndSkipWhatTheyCannotUse) {
  QImage grey(16, 12, QImage::Format_RGB32);
  grey.fill(qRgb(60, 60, 60));
  const ZPFilterEntry ev = ErtEntry("CIExposureAdjust", {{"inputEV", 1.0}});
  const QImage once = ZPEffectRenderer::applyFilters(grey, {ev});
  const QImage twice = ZPEffectRenderer::applyFilters(grey, {ev, ev});
  const float lin = SrgbToLinear(60 / 255.0f);
  EXPECT_NEAR(qRed(once.pixel(3, 3)), std::round(LinearToSrgb(lin * 2) * 255), 1);
  EXPECT_NEAR(qRed(twice.pixel(3, 3)), std::round(LinearToSrgb(lin * 4) * 255), 1) << "a filter twice runs twice";
  // An unknown filter in second place renders as if it were absent.
  EXPECT_EQ(ZPEffectRenderer::applyFilters(grey, {ev, ZPFilterEntry("CINoSuchFilter"), ev}), twice);
  // A blank name and a default-constructed entry both leave the picture unchanged.
  EXPECT_EQ(ZPEffectRenderer::applyFilters(grey, {ZPFilterEntry(""), ZPFilterEntry()}).pixel(0, 0), grey.pixel(0, 0));

  // Hostile chains (from a damaged catalogue, a paste or a set) render and stay opaque.
  const std::vector<ZPEffectChain> hostile = {
      {ErtEntry("CIGaussianBlur", {{"inputRadius", 1e9}})},
      {ErtEntry("CIMotionBlur", {{"inputRadius", 1e300}, {"inputAngle", NAN}})},
      {ErtEntry("CIColorControls",
                {{"inputSaturation", QString("lots")}, {"inputContrast", ZPFilterColor{1, 2, 3, 4}}})},
      {ErtEntry("CITwirlDistortion", {{"inputCenter", ZPFilterVector{INFINITY, NAN}}, {"inputRadius", -1e308}})},
      {ErtEntry("CILanczosScaleTransform", {{"inputScale", 0.0}, {"inputAspectRatio", 1e9}})},
      {ErtEntry("CIFalseColor", {{"inputColor0", ZPFilterColor{NAN, -5, 1e9, 0}}})},
      {ErtEntry("CIKaleidoscope", {{"inputCount", -1e18}})},
  };
  // Each hostile chain must still give a picture no larger than the 16 × 12 source that stays
  // opaque at (0,0). Huge, NaN, infinite and wrong-typed values must not grow the picture, empty
  // it, or make it transparent.
  for (const ZPEffectChain& chain : hostile) {
    SCOPED_TRACE(qPrintable(chain.front().filterName()));
    const QImage out = ZPEffectRenderer::applyFilters(grey, chain);
    ASSERT_FALSE(out.isNull());
    EXPECT_LE(out.width(), 16);
    EXPECT_LE(out.height(), 12);
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 255);
  }
  // The size a chain gives without rendering matches the rendering.
  const ZPEffectChain smaller = {ErtEntry("CILanczosScaleTransform", {{"inputScale", 0.5}})};
  // A 0.5 Lanczos scale halves 16 × 12 to 8 × 6, whether the size is asked for ahead of time or
  // taken from the actual render.
  EXPECT_EQ(ZPEffectRenderer::renderedSize(grey.size(), smaller), QSize(8, 6));
  EXPECT_EQ(ZPEffectRenderer::applyFilters(grey, smaller).size(), QSize(8, 6));
}

// A filter that gets no memory for its picture fails the render and says so in the log, naming
// the filter.
TEST(ZPEffectRenderer, AFilterWithoutAPictureIsLogged) {
  zvtest::ScopedHome home;
  // The logger is shut down before the memory test and again before its file is read back.
  KXLogger::sharedInstance().shutDown();
  // The 2500 × 2500 RGB32 picture, about 25 MB, is allocated before VmSize is read, so the cap
  // below already counts it.
  QImage big(2500, 2500, QImage::Format_RGB32);
  big.fill(qRgb(90, 90, 90));
  // The process may grow by a little more than the picture itself, not by its float copy.
  QFile status(QStringLiteral("/proc/self/status"));
  ASSERT_TRUE(status.open(QIODevice::ReadOnly));
  rlim_t inUse = 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmSize:")) inUse = rlim_t(line.mid(7).trimmed().split(' ').first().toULongLong()) * 1024;
  ASSERT_GT(inUse, rlim_t(0));
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  rlimit tight = saved;
  // The cap leaves 48 MiB of headroom over the current address space. This is room for a little
  // more than the picture, but the test expects the blur's own picture allocation to fail within
  // it.
  tight.rlim_cur = inUse + 48 * 1024 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  const QImage out = ZPEffectRenderer::applyFilters(big, {ErtEntry("CIGaussianBlur", {{"inputRadius", 4.0}})});
  // The old limit is restored straight after the render, before any check, so that reading the log
  // and later tests are not held under the cap.
  setrlimit(RLIMIT_AS, &saved);
  EXPECT_TRUE(out.isNull());
  KXLogger::sharedInstance().shutDown();
  const QString log = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()));
  EXPECT_TRUE(log.contains(QStringLiteral("Failed to create image for filter CIGaussianBlur"))) << log.toStdString();
}

// Alternate pixels have alpha 90, and the height of 517 splits unevenly into bands. The reference
// applies each known filter through the registry to the whole picture at scale 1.0, skipping
// CIUnknown as applyFilters does, and the banded result must equal it exactly.
TEST(ZPEffectRenderer, ColourChainsRenderedBandByBandMatchTheWholePicture) {
  // Tall enough for many bands and threads; half the pixels not opaque.
  QImage picture(300, 517, QImage::Format_ARGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      picture.setPixel(x, y, qRgba(x % 256, y % 256, (x * y) % 256, (x + y) % 2 ? 255 : 90));
  const ZPEffectChain chain = {ErtEntry("CIColorControls", {{"inputSaturation", 1.3}, {"inputContrast", 1.2}}),
                               ErtEntry("CISepiaTone", {{"inputIntensity", 0.4}}), ZPFilterEntry("CIUnknown"),
                               ErtEntry("CIHueAdjust", {{"inputAngle", 0.7}})};
  const FilterRegistry& r = FilterRegistry::builtIn();
  FilterImage whole = FilterImage::fromQImage(picture);
  for (const ZPFilterEntry& e : chain)
    if (const FilterDescription* d = r.description(e.filterName()))
      whole = r.apply(d->name, std::move(whole), ZPEffectRenderer::filterValues(e, *d, 300, 517), 1.0);
  EXPECT_EQ(ZPEffectRenderer::applyFilters(picture, chain), whole.toQImage(true));
  // A format such as RGB888 still renders at the source size.
  EXPECT_EQ(ZPEffectRenderer::applyFilters(picture.convertToFormat(QImage::Format_RGB888), chain).size(),
            picture.size());
}

// A picture handed over with no other holder is filtered in its own pixels when every effect
// works pixel by pixel (a large photo is then held once, not twice); otherwise, or when someone
// else holds it, the result is a new picture and the holder's stays as it was. Either way the
// result is the one a shared picture gets, with no more of the source's metadata.
TEST(ZPEffectRenderer, APictureHandedOverIsFilteredInItsOwnPixels) {
  QImage picture(64, 300, QImage::Format_ARGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgba(x * 4, y % 256, 90, (x + y) % 2 ? 255 : 60));
  // Colour space, text and resolution are set so the test can check which of the source's metadata
  // survives into the result.
  picture.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
  picture.setText(QStringLiteral("Title"), QStringLiteral("veil"));
  picture.setDotsPerMeterX(1234);
  const ZPEffectChain colours = {ZPFilterEntry("CIColorInvert"), ErtEntry("CISepiaTone", {{"inputIntensity", 0.4}})};
  const ZPEffectChain blur = {ErtEntry("CIGaussianBlur", {{"inputRadius", 2.0}})};
  const struct {
    const char* label;
    QImage::Format format;
    bool shared;
    const ZPEffectChain& chain;
    bool inPlace;
  } cases[] = {
      {"translucent, pixelwise", QImage::Format_ARGB32, false, colours, true},
      {"opaque, pixelwise", QImage::Format_RGB32, false, colours, true},
      {"held elsewhere too", QImage::Format_ARGB32, true, colours, false},
      {"a format the bands don't read", QImage::Format_RGB888, false, colours, false},
      {"an effect reaching its neighbours", QImage::Format_ARGB32, false, blur, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Converting to a format the picture already has can share its pixels.
    QImage source = picture.convertToFormat(c.format);
    // The detach makes source the only holder of its pixels, which the cases rely on when they are
    // not shared.
    source.detach();
    // The reference comes from the shared-picture path. The source is still passed as a named
    // picture here, so it stays intact for the handed-over call below.
    const QImage expected = ZPEffectRenderer::applyFilters(source, c.chain);
    // The deep copy keeps the original pixels so the shared case can check that its holder was
    // left untouched.
    const QImage before = source.copy();
    const QImage holder = c.shared ? source : QImage();
    // The pixel address is recorded because the result reuses these exact bytes only when
    // filtering happened in place.
    const uchar* pixels = source.constBits();
    const QImage result = ZPEffectRenderer::applyFilters(std::move(source), c.chain);
    EXPECT_EQ(result.constBits() == pixels, c.inPlace);
    EXPECT_EQ(result, expected);
    // A picture with transparency keeps it; one without none is opaque.
    EXPECT_EQ(result.format(), c.format == QImage::Format_ARGB32 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The result carries no colour space and no text, and its resolution matches the reference,
    // whichever path produced it.
    EXPECT_FALSE(result.colorSpace().isValid());
    EXPECT_TRUE(result.textKeys().isEmpty());
    EXPECT_EQ(result.dotsPerMeterX(), expected.dotsPerMeterX());
    if (c.shared) {
      EXPECT_EQ(holder, before);
    }
  }
}

// A grey square on a transparent ground through each kind of effect (pixel by pixel, in place or
// not; reaching neighbours, tap by tap or in box passes; multiplying by a blur; a chain of two):
// the ground stays transparent and the square's rim keeps the square's colour, not darkened by
// the transparency beside it (black bleeding in). A picture that is opaque, though it has an
// alpha channel, stays as opaque as it always was.
TEST(ZPEffectRenderer, APictureWithTransparencyKeepsItThroughEveryEffect) {
  // A 40 × 40 opaque grey square spans x and y from 10 to 49 on a transparent 100 × 60 ground.
  // Pixel (90,50) lies 40 pixels right of the square, and (30,30) is its middle.
  QImage glass(100, 60, QImage::Format_ARGB32);
  glass.fill(Qt::transparent);
  for (int y = 10; y < 50; ++y)
    for (int x = 10; x < 50; ++x) glass.setPixel(x, y, qRgba(128, 128, 128, 255));
  // The opaque variant keeps the ARGB32 format while every pixel has alpha 255.
  QImage opaque = glass;
  opaque.fill(qRgba(128, 128, 128, 255));
  const ZPFilterEntry blur = ErtEntry("CIGaussianBlur", {{"inputRadius", 2.0}});
  const struct {
    const char* label;
    ZPEffectChain chain;
    bool handedOver;
  } cases[] = {
      {"Sepia Tone at 0", {ErtEntry("CISepiaTone", {{"inputIntensity", 0.0}})}, false},
      {"Sepia Tone at 0, handed over", {ErtEntry("CISepiaTone", {{"inputIntensity", 0.0}})}, true},
      {"Color Invert", {ZPFilterEntry("CIColorInvert")}, true},
      {"Gaussian Blur", {blur}, false},
      {"Gaussian Blur, wide", {ErtEntry("CIGaussianBlur", {{"inputRadius", 4.0}})}, false},
      {"Box Blur", {ErtEntry("CIBoxBlur", {{"inputRadius", 6.0}})}, false},
      {"Gloom", {ErtEntry("CIGloom", {{"inputRadius", 3.0}, {"inputIntensity", 1.0}})}, false},
      {"a set of two", {ErtEntry("CISepiaTone", {{"inputIntensity", 0.8}}), blur}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QImage source = glass.copy();
    const QImage result = c.handedOver ? ZPEffectRenderer::applyFilters(std::move(source), c.chain)
                                       : ZPEffectRenderer::applyFilters(glass, c.chain);
    ASSERT_EQ(result.size(), glass.size());
    ASSERT_EQ(result.format(), QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(result.pixel(90, 50)), 0) << "the ground far from the square";
    EXPECT_EQ(qAlpha(result.pixel(30, 30)), 255) << "the square's middle";
    const QRgb inside = result.pixel(30, 30);
    int worst = 0;
    for (int y = 0; y < result.height(); ++y)
      for (int x = 0; x < result.width(); ++x) {
        const QRgb p = result.pixel(x, y);
        // Pixels with alpha below 32 are skipped. Every other pixel's colour must be within 3
        // levels of the middle on each channel, so a rim darkened by the transparent neighbours
        // bleeding in fails.
        if (qAlpha(p) < 32) continue;  // too faint to carry a colour of its own
        worst = std::max({worst, std::abs(qRed(p) - qRed(inside)), std::abs(qGreen(p) - qGreen(inside)),
                          std::abs(qBlue(p) - qBlue(inside))});
      }
    EXPECT_LE(worst, 3) << "the rim of the square is not the colour of its middle";
    // An opaque picture that has an alpha channel comes back in the opaque RGB32 format.
    EXPECT_EQ(ZPEffectRenderer::applyFilters(opaque, c.chain).format(), QImage::Format_RGB32);
  }
}

// Bars 8 pixels wide are box-blurred with radius 8 at full size and then scaled to 32. The same
// bars scaled to 32 first are blurred at scale 0.5, i.e. an effective radius of 4. Along row 16,
// red may differ by less than 40.
TEST(ZPEffectRenderer, ThumbnailScaleShrinksDistances) {
  // A thumbnail at half scale blurs half as far: it matches the full-size render scaled down.
  QImage bars(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) bars.setPixel(x, y, (x / 8) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  const ZPEffectChain chain = {ErtEntry("CIBoxBlur", {{"inputRadius", 8.0}})};
  const QImage full =
      ZPEffectRenderer::applyFilters(bars, chain, 1.0).scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QImage half =
      ZPEffectRenderer::applyFilters(bars.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), chain, 0.5);
  int worst = 0;
  for (int x = 0; x < 32; ++x) worst = std::max(worst, std::abs(qRed(full.pixel(x, 16)) - qRed(half.pixel(x, 16))));
  EXPECT_LT(worst, 40);
}

// Each fixture writes the red/blue split picture under its own test home and attaches a new photo
// to a fresh library.
struct ErtPhotoFixture {
  zvtest::ScopedHome home;
  ZPLibrary library;
  std::shared_ptr<ZPPhoto> photo;
  ErtPhotoFixture() {
    ErtWriteImage(home.file("images/split.png"), ErtSplit());
    photo = std::make_shared<ZPPhoto>(&library);
    photo->setFileRef(library.fileRefForPath(home.file("images/split.png")));
  }
};

TEST(ZPPhotoRendering, CropIsCutAndCachedUntilTheChainChanges) {
  ErtPhotoFixture f;
  // A crop of the right half's top corner: blue only.
  f.photo->setCropRect(QRectF(50, 0, 20, 10));
  EXPECT_EQ(f.photo->renderedSize(), QSize(20, 10));
  const QImage cropped = f.photo->renderedImage();
  ASSERT_EQ(cropped.size(), QSize(20, 10));
  EXPECT_EQ(cropped.pixel(0, 0), qRgb(0, 0, 255));
  // An equal cacheKey shows that the library caches the very picture that was returned, under the
  // photo's guid.
  EXPECT_EQ(f.library.imageForGuid(f.photo->guid()).cacheKey(), cropped.cacheKey());

  f.photo->setFilterDicts({ErtEntry("CIColorInvert", {})});
  // Changing the chain and calling updateForFilters evicts the cached picture and marks the crop
  // changed, so the next render inverts blue to yellow.
  f.photo->updateForFilters();
  EXPECT_TRUE(f.library.imageForGuid(f.photo->guid()).isNull());
  EXPECT_TRUE(f.photo->cropChanged()) << "the thumbnail is made again";
  EXPECT_EQ(f.photo->renderedImage().pixel(0, 0), qRgb(255, 255, 0));

  // A crop far outside the picture (damaged catalogue) renders the whole picture.
  f.photo->setCropRect(QRectF(1e12, -1e12, 5, 5));
  f.photo->setFilterDicts({});
  f.photo->updateForFilters();
  EXPECT_EQ(f.photo->renderedImage().size(), QSize(80, 60));
}

TEST(ZPPhotoRendering, RenderEndingAfterAChangeIsNotCached) {
  ErtPhotoFixture f;
  f.photo->setFilterDicts({ErtEntry("CIColorInvert", {})});
  // The job captures the chain as it is now, so the invert it renders later is this one.
  const ZPPhoto::RenderJob job = f.photo->renderJob();
  // The user changes the chain while the job runs on its worker.
  f.photo->filterDicts().clear();
  f.photo->updateForFilters();
  // The stale job still inverts red to cyan at (0,0), but since the chain changed after it was
  // made, its result must not enter the cache.
  const QImage late = ZPPhoto::render(job);
  EXPECT_EQ(late.pixel(0, 0), qRgb(0, 255, 255)) << "the job renders the chain it was given";
  EXPECT_TRUE(f.library.imageForGuid(f.photo->guid()).isNull()) << "but the stale result is not cached";
  EXPECT_EQ(f.photo->renderedImage().pixel(0, 0), qRgb(255, 0, 0));
}

// Save, print, e-mail and the preview render on workers: a library closed meanwhile must not be
// reached by the renders still queued or running.
TEST(ZPPhotoRendering, RendersOutlivingTheirLibraryLeaveItAlone) {
  zvtest::ScopedHome home;
  ErtWriteImage(home.file("images/split.png"), ErtSplit());
  auto library = std::make_unique<ZPLibrary>();
  auto photo = std::make_shared<ZPPhoto>(library.get());
  photo->setFileRef(library->fileRefForPath(home.file("images/split.png")));
  photo->setFilterDicts({ErtEntry("CIColorInvert", {})});
  const ZPPhoto::RenderJob job = photo->renderJob();
  const QString guid = photo->guid();

  // Renders running on four threads while the library closes under them.
  std::atomic<bool> go{false};
  std::atomic<int> rendered{0}, wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 25; ++i) {
        const QImage image = ZPPhoto::render(job);
        if (image.isNull() || image.pixel(0, 0) != qRgb(0, 255, 255)) ++wrong;
        ++rendered;
      }
    });
  go.store(true);
  while (rendered.load() < 8) std::this_thread::yield();
  photo->shutDown();
  library.reset();
  // A library made at once may take the closed one's memory: a render still holding the old
  // library would store its picture there.
  auto next = std::make_unique<ZPLibrary>();
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(wrong.load(), 0);
  // A job run after its library is gone still renders the full picture, just without caching.
  EXPECT_EQ(ZPPhoto::render(job).pixel(0, 0), qRgb(0, 255, 255)) << "a late job renders without the cache";
  EXPECT_TRUE(next->imageForGuid(guid).isNull());
  EXPECT_EQ(next->imageCache().count(), 0);
}

TEST(ZPPhotoRendering, RequestedRenderAnswersOnTheMainThread) {
  ErtPhotoFixture f;
  f.photo->setFilterDicts({ErtEntry("CIColorInvert", {})});
  QImage got;
  bool onMain = false;
  // The callback records the picture and whether it ran on the application's main thread.
  f.photo->requestRenderedImage([&](const QImage& image) {
    got = image;
    onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
  });
  // A null picture here shows the answer is never delivered within the call, only later from the
  // event loop.
  EXPECT_TRUE(got.isNull()) << "never answered within the call";
  ASSERT_TRUE(ErtPoll([&] { return !got.isNull(); }));
  EXPECT_TRUE(onMain);
  // Pixel (70,5) lies in the blue right half, and inverting it gives yellow.
  EXPECT_EQ(got.pixel(70, 5), qRgb(255, 255, 0));
  // A context that has gone drops the answer.
  auto* context = new QObject;
  bool called = false;
  // The context is deleted before any events run, so this answer must be dropped.
  f.photo->requestRenderedImage([&](const QImage&) { called = true; }, context);
  delete context;
  bool flushed = false;
  // The test waits for this later request's answer before checking that the dropped one never ran.
  f.photo->requestRenderedImage([&](const QImage&) { flushed = true; });
  ASSERT_TRUE(ErtPoll([&] { return flushed; }));
  EXPECT_FALSE(called);
}

TEST(ZPPhotoRendering, ThumbnailsShowTheEffects) {
  ErtPhotoFixture f;
  // Effects are installed for thumbnails before the first request. The first thumbnail() call
  // starts the work, and polling waits until the thumbnail exists.
  ZPEffectRenderer::installThumbnailEffects();
  f.photo->setFilterDicts({ErtEntry("CIColorInvert", {})});
  ZPThumbnails::thumbnail(f.photo);
  ASSERT_TRUE(ErtPoll([&] { return ZPThumbnails::hasThumbnail(*f.photo); }));
  const QImage thumb = ZPThumbnails::thumbnail(f.photo).bitmap();
  // Inverted: the left half is cyan, the right yellow.
  EXPECT_GT(qGreen(thumb.pixel(5, thumb.height() / 2)), 200);
  EXPECT_LT(qRed(thumb.pixel(5, thumb.height() / 2)), 60);
  EXPECT_GT(qRed(thumb.pixel(thumb.width() - 5, thumb.height() / 2)), 200);
  // ZPThumbnails is used through static calls, so the effects factory is cleared and the library
  // forgotten before the test ends.
  ZPThumbnails::setEffectsFactory({});
  ZPThumbnails::forgetLibrary(&f.library);
}
