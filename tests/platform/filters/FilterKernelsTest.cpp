/*
 * Checks the built-in filters of FilterRegistry against expectations computed here. Pixel-wise
 * filters are compared with closed formulas on un-premultiplied colour, and neighbourhood filters
 * with a naive edge-repeating convolution. Geometric filters are tested by probing colours at
 * known places. Later tests cover render-scale handling, how hostile input values are resolved,
 * output sizes, the fast sRGB curves and 8-bit round trips. Pictures are premultiplied RGBA
 * floats, four per pixel, read through row() and clamped().
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <functional>

#include "FilterImage.h"
#include "FilterKernels.h"
#include "FilterRegistry.h"

namespace {

// A small picture whose every pixel is different (premultiplied, half of them not opaque).
FilterImage KtPattern(int w = 9, int h = 7) {
  // Alpha alternates 0.5 and 1 in a checkerboard, and each colour is premultiplied by it. For
  // example, (0,0) has alpha 0.5 and red 0, while (1,0) has alpha 1 and red (37 % 17) / 16 =
  // 0.1875.
  FilterImage img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* p = img.row(y) + x * 4;
      const float a = (x + y) % 2 ? 1.0f : 0.5f;
      p[0] = a * float((x * 37 + y * 11) % 17) / 16.0f;
      p[1] = a * float((x * 5 + y * 23) % 13) / 12.0f;
      p[2] = a * float((x * 7 + y * 3) % 11) / 10.0f;
      p[3] = a;
    }
  return img;
}

// scale is the render scale: a radius of 4 at scale 0.5 is expected to render like a radius of 2
// at scale 1.
FilterImage KtRun(const QString& name, const FilterImage& in, const FilterValues& values, double scale = 1.0) {
  return FilterRegistry::builtIn().apply(name, in, values, scale);
}

// Un-premultiplied colour of a pixel.
void KtStraight(const float* p, float* rgb) {
  // Alpha 0 yields black instead of dividing by zero, so the formulas then see 0.
  for (int c = 0; c < 3; ++c) rgb[c] = p[3] > 0 ? p[c] / p[3] : 0;
}

// Rec. 709 luma weights on linear values; they sum to 1, so a grey keeps its level.
float KtLuma(const float* rgb) { return 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2]; }

// Naive 2-D reference of a neighbourhood filter: weights over offsets, edges repeated.
FilterImage KtConvolve(const FilterImage& in, int r, const std::function<double(int, int)>& weight) {
  FilterImage out(in.width(), in.height());
  for (int y = 0; y < in.height(); ++y)
    for (int x = 0; x < in.width(); ++x) {
      // Dividing by the sum of the weights lets callers pass unnormalised weights, such as a raw
      // Gaussian or a 0/1 disc mask.
      double acc[4] = {0, 0, 0, 0}, sum = 0;
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
          const double w = weight(dx, dy);
          // clamped repeats the nearest edge pixel for offsets outside the picture, which is the
          // edge rule the filters are expected to match.
          const float* s = in.clamped(x + dx, y + dy);
          for (int c = 0; c < 4; ++c) acc[c] += w * s[c];
          sum += w;
        }
      for (int c = 0; c < 4; ++c) out.row(y)[x * 4 + c] = float(acc[c] / sum);
    }
  return out;
}

double KtMaxDiff(const FilterImage& a, const FilterImage& b) {
  // A size mismatch answers a huge difference, so any tolerance check on it fails.
  if (a.width() != b.width() || a.height() != b.height()) return 1e9;
  double m = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int i = 0; i < a.width() * 4; ++i) m = std::max(m, double(std::abs(a.row(y)[i] - b.row(y)[i])));
  return m;
}

// Expected colour of a pixel-wise filter from the input's straight colour.
using KtColourFormula = std::function<void(const float* in, float* out)>;

struct KtPointCase {
  const char* filter;
  FilterValues values;
  KtColourFormula formula;
};

}  // namespace

TEST(FilterKernels, PixelFiltersFollowTheirFormulas) {
  const std::vector<KtPointCase> cases = {
      {"CIColorControls",
       {{"inputSaturation", 0.5}, {"inputBrightness", 0.1}, {"inputContrast", 1.2}},
       [](const float* c, float* o) {
         // Saturation on light, brightness and contrast on the values as seen.
         const float l = KtLuma(c);
         for (int k = 0; k < 3; ++k) {
           // Saturation 0.5 moves each channel halfway to the luma; the result is clamped at 0,
           // then encoded to sRGB.
           const float e = LinearToSrgb(std::max(0.0f, l + 0.5f * (c[k] - l)));
           // Brightness adds 0.1 and contrast 1.2 scales about mid-grey, both on the encoded
           // value. For example, an encoded 0.6 becomes (0.6 + 0.1 − 0.5) × 1.2 + 0.5 = 0.74.
           const float v = (e + 0.1f - 0.5f) * 1.2f + 0.5f;
           // Decoding clamps below 0 and extends past 1 with the power formula, so values above
           // white are expected to survive rather than be cut.
           o[k] = v <= 0 ? 0 : v >= 1 ? std::pow((v + 0.055f) / 1.055f, 2.4f) : SrgbToLinear(v);
         }
       }},
      {"CIExposureAdjust",
       {{"inputEV", 1.0}},
       [](const float* c, float* o) {
         // An EV of 1 doubles linear light, 2 to the power 1.
         for (int k = 0; k < 3; ++k) o[k] = 2 * c[k];
       }},
      {"CIGammaAdjust",
       {{"inputPower", 2.0}},
       [](const float* c, float* o) {
         // Power 2 squares each linear channel.
         for (int k = 0; k < 3; ++k) o[k] = c[k] * c[k];
       }},
      {"CIColorInvert",
       {},
       [](const float* c, float* o) {
         for (int k = 0; k < 3; ++k) o[k] = 1 - c[k];
       }},
      {"CISepiaTone",
       {{"inputIntensity", 1.0}},
       [](const float* c, float* o) {
         o[0] = 0.393f * c[0] + 0.769f * c[1] + 0.189f * c[2];
         o[1] = 0.349f * c[0] + 0.686f * c[1] + 0.168f * c[2];
         o[2] = 0.272f * c[0] + 0.534f * c[1] + 0.131f * c[2];
       }},
      {"CIMaximumComponent",
       {},
       [](const float* c, float* o) {
         o[0] = o[1] = o[2] = std::max({c[0], c[1], c[2]});
       }},
      {"CIWhitePointAdjust",
       {{"inputColor", FilterColor{1, 0.5, 0, 1}}},
       [](const float* c, float* o) {
         // Each channel is scaled by the linear value of the colour's component: red by 1, green
         // by the decoded 0.5, and blue by 0, which goes to black.
         o[0] = c[0];
         o[1] = c[1] * SrgbToLinear(0.5f);
         o[2] = 0;
       }},
      {"CIHueAdjust",
       {{"inputAngle", 0.0}},
       [](const float* c, float* o) {
         // An angle of 0 must leave the colour unchanged.
         for (int k = 0; k < 3; ++k) o[k] = c[k];
       }},
  };
  const FilterImage in = KtPattern();
  for (const KtPointCase& tc : cases) {
    SCOPED_TRACE(tc.filter);
    // One run per case serves every pixel of the 9 × 7 pattern.
    const FilterImage out = KtRun(QString::fromLatin1(tc.filter), in, tc.values);
    ASSERT_EQ(out.width(), in.width());
    ASSERT_EQ(out.height(), in.height());
    for (int y = 0; y < in.height(); ++y)
      for (int x = 0; x < in.width(); ++x) {
        const float* s = in.row(y) + x * 4;
        const float* d = out.row(y) + x * 4;
        float rgb[3], want[3];
        KtStraight(s, rgb);
        // The formula works on straight colour, and its result is premultiplied by the source
        // alpha before comparing, so half-transparent pixels are checked at half magnitude.
        tc.formula(rgb, want);
        // Pixel-wise filters must pass alpha through untouched.
        EXPECT_NEAR(d[3], s[3], 1e-6) << "alpha kept";
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(d[k], want[k] * s[3], 5e-5) << "pixel " << x << "," << y << " c" << k;
      }
  }
}

TEST(FilterKernels, NeighbourhoodFiltersMatchNaiveReferencesWithEdgesRepeated) {
  const FilterImage in = KtPattern(11, 8);
  struct Case {
    const char* filter;
    FilterValues values;
    FilterImage want;
  };
  const double sigma = 1.5;
  // The Gaussian reference stops at 5 pixels, about 3.3 sigma. The disc of radius 2 keeps offsets
  // with dx² + dy² ≤ 4, which is 13 of the 25 in the square.
  const std::vector<Case> cases = {
      {"CIGaussianBlur",
       {{"inputRadius", sigma}},
       KtConvolve(in, 5,
                  [&](int dx, int dy) {
                    return std::exp(-(dx * dx) / (2 * sigma * sigma)) * std::exp(-(dy * dy) / (2 * sigma * sigma));
                  })},
      // A box of radius 4 averages the 5 x 5 square (window 2 × (radius / 2) + 1).
      {"CIBoxBlur", {{"inputRadius", 4.0}}, KtConvolve(in, 2, [](int, int) { return 1.0; })},
      {"CIDiscBlur",
       {{"inputRadius", 2.0}},
       KtConvolve(in, 2, [](int dx, int dy) { return dx * dx + dy * dy <= 4 ? 1.0 : 0.0; })},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.filter);
    // The 2e-5 bound leaves room only for float rounding against the double-precision reference.
    EXPECT_LT(KtMaxDiff(KtRun(QString::fromLatin1(tc.filter), in, tc.values), tc.want), 2e-5);
  }

  // Wide blurs are three box passes: close to the true Gaussian away from the edges (near them
  // each pass repeats the edge of the previous one).
  const FilterImage wideIn = KtPattern(80, 60);
  // With sigma 5, the reference reaches 15 pixels, 3 sigma, on each side.
  const double wide = 5.0;
  const FilterImage wideWant =
      KtConvolve(wideIn, 15, [&](int dx, int dy) { return std::exp(-(dx * dx + dy * dy) / (2 * wide * wide)); });
  const FilterImage wideGot = KtRun(QStringLiteral("CIGaussianBlur"), wideIn, {{"inputRadius", wide}});
  double wideDiff = 0;
  // Compares rows 20–39 and columns 20–59 (i / 4). These are at least 20 pixels from every border,
  // beyond the reference's 15-pixel reach.
  for (int y = 20; y < 40; ++y)
    for (int i = 20 * 4; i < 60 * 4; ++i)
      wideDiff = std::max(wideDiff, double(std::abs(wideGot.row(y)[i] - wideWant.row(y)[i])));
  // The 0.01 bound allows for the box passes only approximating the Gaussian.
  EXPECT_LT(wideDiff, 0.01);

  // Maximum and median of the 3 x 3 neighbourhood, per component.
  const FilterImage mx = KtRun(QStringLiteral("CIMorphologyMaximum"), in, {{"inputRadius", 1.0}});
  // The median takes no values, so it works on its fixed 3 × 3 neighbourhood.
  const FilterImage med = KtRun(QStringLiteral("CIMedianFilter"), in, {});
  for (int y = 0; y < in.height(); ++y)
    for (int x = 0; x < in.width(); ++x)
      for (int c = 0; c < 4; ++c) {
        std::vector<float> v;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) v.push_back(in.clamped(x + dx, y + dy)[c]);
        std::sort(v.begin(), v.end());
        // Maximum and median select input values rather than compute new ones, so exact equality
        // is required. v[4] is the middle of the 9 sorted values.
        EXPECT_EQ(mx.row(y)[x * 4 + c], v.back());
        EXPECT_EQ(med.row(y)[x * 4 + c], v[4]);
      }

  // Unsharp mask: the picture plus intensity × (picture − its blur).
  const FilterImage blurred = FilterGaussian(in, 2.0);
  const FilterImage sharp = KtRun(QStringLiteral("CIUnsharpMask"), in, {{"inputRadius", 2.0}, {"inputIntensity", 0.5}});
  for (int y = 0; y < in.height(); ++y)
    for (int x = 0; x < in.width(); ++x)
      for (int c = 0; c < 3; ++c) {
        const float s = in.row(y)[x * 4 + c];
        EXPECT_NEAR(sharp.row(y)[x * 4 + c], std::max(0.0f, s + 0.5f * (s - blurred.row(y)[x * 4 + c])), 1e-5);
      }
}

TEST(FilterKernels, UniformPictureStaysUniformUpToTheEdges) {
  // Edge-clamped neighbourhoods: no dark fringe along the border.
  FilterImage grey(20, 14);
  for (int y = 0; y < grey.height(); ++y)
    for (int i = 0; i < grey.width() * 4; ++i) grey.row(y)[i] = (i % 4 == 3) ? 1.0f : 0.4f;
  for (const char* name : {"CIGaussianBlur", "CIBoxBlur", "CIDiscBlur", "CIMotionBlur", "CIZoomBlur", "CIUnsharpMask",
                           "CISharpenLuminance", "CIMorphologyMinimum", "CINoiseReduction", "CIStraightenFilter"}) {
    SCOPED_TRACE(name);
    // Each filter receives both inputRadius and inputAngle. Only the four corners' red channel is
    // checked, where reading zeros outside the picture would pull the value below 0.4.
    const FilterImage out = KtRun(QString::fromLatin1(name), grey, {{"inputRadius", 6.0}, {"inputAngle", 0.3}});
    for (int y : {0, grey.height() - 1})
      for (int x : {0, grey.width() - 1}) EXPECT_NEAR(out.row(y)[x * 4], 0.4f, 1e-4) << x << "," << y;
  }
}

// The filters' frame: origin bottom left, y up, angles counter-clockwise.
TEST(FilterKernels, OrientationOfAnglesAndPositions) {
  // Left half red, right half blue (in the picture as seen, so also in a QImage).
  QImage split(40, 40, QImage::Format_RGB32);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) split.setPixel(x, y, x < 20 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
  // Converts to the filters' float picture; each result is turned back into a QImage, so probes
  // use QImage coordinates.
  const FilterImage in = FilterImage::fromQImage(split);

  struct Case {
    const char* filter;
    FilterValues values;
    QPoint probe;  // in QImage coordinates (y down)
    QRgb want;
  };
  const std::vector<Case> cases = {
      // A quarter turn counter-clockwise brings the right (blue) half to the top.
      {"CIStraightenFilter", {{"inputAngle", M_PI / 2}}, QPoint(20, 5), qRgb(0, 0, 255)},
      {"CIStraightenFilter", {{"inputAngle", M_PI / 2}}, QPoint(20, 34), qRgb(255, 0, 0)},
      {"CIStraightenFilter", {{"inputAngle", -M_PI / 2}}, QPoint(20, 5), qRgb(255, 0, 0)},
      // A twirl turns counter-clockwise for a positive angle: above the centre shows blue.
      {"CITwirlDistortion",
       {{"inputCenter", FilterVector{20, 20}}, {"inputRadius", 30.0}, {"inputAngle", 1.0}},
       QPoint(20, 14),
       qRgb(0, 0, 255)},
      {"CITwirlDistortion",
       {{"inputCenter", FilterVector{20, 20}}, {"inputRadius", 30.0}, {"inputAngle", 1.0}},
       QPoint(20, 26),
       qRgb(255, 0, 0)},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(std::string(tc.filter) + " at " + std::to_string(tc.probe.x()) + "," + std::to_string(tc.probe.y()));
    const QImage out = KtRun(QString::fromLatin1(tc.filter), in, tc.values).toQImage();
    const QRgb got = out.pixel(tc.probe);
    // A margin of ±40 levels on red and blue allows for resampling near the red–blue boundary.
    EXPECT_NEAR(qRed(got), qRed(tc.want), 40);
    EXPECT_NEAR(qBlue(got), qBlue(tc.want), 40);
  }

  // A vignette centred on a position in the frame darkens away from it: (35, 5) is near the
  // bottom right.
  const FilterImage white = FilterImage::fromQImage([] {
    QImage w(40, 40, QImage::Format_RGB32);
    w.fill(Qt::white);
    return w;
  }());
  const QImage v =
      KtRun(
          QStringLiteral("CIVignetteEffect"), white,
          {{"inputCenter", FilterVector{35, 5}}, {"inputRadius", 10.0}, {"inputIntensity", 1.0}, {"inputFalloff", 0.2}})
          .toQImage();
  // Filter y = 5, counted from the bottom, lies near QImage row 34, so (35, 34) sits at the
  // vignette's centre and stays white, while the far top-left corner goes black.
  EXPECT_EQ(qRed(v.pixel(35, 34)), 255);
  EXPECT_EQ(qRed(v.pixel(4, 4)), 0);

  // A line screen's lines run along its angle: at a quarter turn every column is uniform, at 0
  // every row.
  const FilterImage grey = FilterImage::fromQImage([] {
    QImage g(24, 24, QImage::Format_RGB32);
    g.fill(qRgb(128, 128, 128));
    return g;
  }());
  // The input is a uniform grey and the lines are 6 pixels wide. Along a line nothing may change,
  // while across 23 steps more than 4 changes are expected.
  for (double angle : {0.0, M_PI / 2}) {
    const QImage s = KtRun(QStringLiteral("CILineScreen"), grey,
                           {{"inputCenter", FilterVector{12, 12}}, {"inputAngle", angle}, {"inputWidth", 6.0}})
                         .toQImage();
    int alongChanges = 0, acrossChanges = 0;
    for (int i = 1; i < 24; ++i) {
      // At angle 0, "along" walks row 7 and "across" walks column 7; a quarter turn swaps them.
      const QRgb along = angle == 0 ? s.pixel(i, 7) : s.pixel(7, i),
                 prevAlong = angle == 0 ? s.pixel(i - 1, 7) : s.pixel(7, i - 1);
      const QRgb across = angle == 0 ? s.pixel(7, i) : s.pixel(i, 7),
                 prevAcross = angle == 0 ? s.pixel(7, i - 1) : s.pixel(i - 1, 7);
      alongChanges += along != prevAlong;
      acrossChanges += across != prevAcross;
    }
    EXPECT_EQ(alongChanges, 0) << angle;
    EXPECT_GT(acrossChanges, 4) << angle;
  }

  // Motion blur at angle 0 smears along rows, at a quarter turn along columns.
  FilterImage line(21, 21, true);
  for (int x = 0; x < 21; ++x) {
    // Row 10 is an opaque white line. The loop below gives the other rows alpha 1 only, keeping
    // whatever colour the picture was constructed with.
    float* p = line.row(10) + x * 4;
    p[0] = p[1] = p[2] = p[3] = 1;
  }
  for (int y = 0; y < 21; ++y)
    if (y != 10)
      for (int x = 0; x < 21; ++x) line.row(y)[x * 4 + 3] = 1;
  const FilterImage along = KtRun(QStringLiteral("CIMotionBlur"), line, {{"inputRadius", 4.0}, {"inputAngle", 0.0}});
  const FilterImage across =
      KtRun(QStringLiteral("CIMotionBlur"), line, {{"inputRadius", 4.0}, {"inputAngle", M_PI / 2}});
  // Blurring along the line averages only equal pixels, so its centre stays 1 and row 12 stays 0.
  // Blurring across it spreads the line's weight into neighbouring rows.
  EXPECT_NEAR(along.row(10)[10 * 4], 1.0f, 1e-5);
  EXPECT_NEAR(along.row(12)[10 * 4], 0.0f, 1e-5);
  EXPECT_LT(across.row(10)[10 * 4], 0.2f);
  EXPECT_GT(across.row(12)[10 * 4], 0.05f);
}

TEST(FilterKernels, TilesAndMirrorsHaveTheirSymmetries) {
  const FilterImage in = KtPattern(40, 40);
  // Two pixels match when all four floats agree within 1e-6.
  auto same = [](const float* a, const float* b) {
    for (int c = 0; c < 4; ++c)
      if (std::abs(a[c] - b[c]) > 1e-6f) return false;
    return true;
  };
  // One mirror: the half above the centre stays, the half below mirrors it.
  const FilterImage k = KtRun(QStringLiteral("CIKaleidoscope"), in,
                              {{"inputCount", 1.0}, {"inputCenter", FilterVector{20, 20}}, {"inputAngle", 0.0}});
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      // Row y mirrors row 39 − y, so rows 19 and 20 pair up and the mirror line falls between
      // them.
      const float* want = y >= 20 ? in.row(y) + x * 4 : in.row(39 - y) + x * 4;
      EXPECT_TRUE(same(k.row(y) + x * 4, want)) << x << "," << y;
    }
  // Eightfold reflection about the centre: the same under swapping and mirroring the axes.
  const FilterImage e = KtRun(QStringLiteral("CIEightfoldReflectedTile"), in,
                              {{"inputCenter", FilterVector{20, 20}}, {"inputAngle", 0.0}, {"inputWidth", 100.0}});
  // Width 100 exceeds the 40-pixel picture, so one tile covers it. The 15 × 15 block from the
  // centre is compared with its transpose and its two axis mirrors, where 20 + a mirrors to 19 −
  // a.
  for (int a = 0; a < 15; ++a)
    for (int b = 0; b < 15; ++b) {
      const float* p = e.row(20 + b) + (20 + a) * 4;
      EXPECT_TRUE(same(p, e.row(20 + a) + (20 + b) * 4)) << a << "," << b;
      EXPECT_TRUE(same(p, e.row(20 + b) + (19 - a) * 4)) << a << "," << b;
      EXPECT_TRUE(same(p, e.row(19 - b) + (20 + a) * 4)) << a << "," << b;
    }
}

TEST(FilterKernels, DistancesScaleWithTheRenderScale) {
  const FilterImage in = KtPattern(16, 12);
  const FilterImage half = KtRun(QStringLiteral("CIGaussianBlur"), in, {{"inputRadius", 4.0}}, 0.5);
  const FilterImage direct = KtRun(QStringLiteral("CIGaussianBlur"), in, {{"inputRadius", 2.0}}, 1.0);
  // Radius 4 at scale 0.5 is 2 pixels, so both runs blur by the same amount and must agree to
  // 1e-6.
  EXPECT_LT(KtMaxDiff(half, direct), 1e-6);
  // Angles and plain numbers do not scale.
  const FilterImage a = KtRun(QStringLiteral("CIExposureAdjust"), in, {{"inputEV", 1.0}}, 0.25);
  const FilterImage b = KtRun(QStringLiteral("CIExposureAdjust"), in, {{"inputEV", 1.0}}, 1.0);
  // An EV is a plain number, so the result must not depend on the scale.
  EXPECT_LT(KtMaxDiff(a, b), 1e-7);
}

TEST(FilterKernels, HostileValuesAreHeldDefaultedOrIgnored) {
  const FilterImage in = KtPattern(12, 10);
  const FilterRegistry& r = FilterRegistry::builtIn();
  const FilterDescription& blur = *r.description(QStringLiteral("CIGaussianBlur"));
  struct Case {
    const char* what;
    FilterValue value;
    double want;
  };
  // Expected values are the radius after resolve: held to [0, 100], or the default 10 when the
  // value is not finite or not a number at all.
  const std::vector<Case> cases = {
      {"huge radius is held to the hard maximum", 1e9, 100.0}, {"negative radius is held to the minimum", -5.0, 0.0},
      {"NaN takes the default", std::nan(""), 10.0},           {"infinity takes the default", INFINITY, 10.0},
      {"a string is ignored", QStringLiteral("12"), 10.0},     {"a colour is ignored", FilterColor{1, 1, 1, 1}, 10.0},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    EXPECT_DOUBLE_EQ(r.resolve(blur, in, {{"inputRadius", tc.value}}, 1.0).number(QStringLiteral("inputRadius")),
                     tc.want);
  }
  // A position that is not finite is the picture's centre; counts lose their fraction.
  const FilterDescription& kal = *r.description(QStringLiteral("CIKaleidoscope"));
  // resolve returns the values as the filter would use them, checked here without rendering.
  const FilterArgs k = r.resolve(kal, in, {{"inputCenter", FilterVector{NAN, 3}}, {"inputCount", 3.7}}, 1.0);
  // For the 12 × 10 picture the centre is (6, 5), and the whole vector is replaced even though its
  // y of 3 was finite.
  EXPECT_EQ(k.vector(QStringLiteral("inputCenter")), (FilterVector{6, 5}));
  // 3.7 becomes 3, so the fraction is dropped, not rounded.
  EXPECT_EQ(k.number(QStringLiteral("inputCount")), 3.0);

  // Every filter renders every hostile value without hanging and answers a picture.
  for (const QString& name : r.filterNames()) {
    const FilterDescription& d = *r.description(name);
    // Each value goes to every input key of the filter at once, including keys of a different
    // kind.
    for (const FilterValue& v : {FilterValue(1e9), FilterValue(-1e9), FilterValue(std::nan("")),
                                 FilterValue(FilterVector{1e300, -1e300}), FilterValue(QString())}) {
      FilterValues values;
      for (const QString& key : d.inputKeys()) values.insert(key, v);
      // The output's size may differ from the input's, so the loops below use out's own size.
      const FilterImage out = r.apply(name, in, values, 1.0);
      EXPECT_FALSE(out.isNull()) << qPrintable(name);
      for (int y = 0; y < out.height(); ++y)
        for (int i = 0; i < out.width() * 4; ++i) ASSERT_FALSE(std::isnan(out.row(y)[i])) << qPrintable(name);
    }
  }
}

TEST(FilterKernels, LanczosScaleChangesTheSize) {
  const FilterImage in = KtPattern(40, 30);
  const FilterImage out =
      KtRun(QStringLiteral("CILanczosScaleTransform"), in, {{"inputScale", 0.5}, {"inputAspectRatio", 2.0}});
  // Scale 0.5 halves the height to 15, and aspect ratio 2 doubles the halved width back to 40.
  EXPECT_EQ(out.width(), 40);
  EXPECT_EQ(out.height(), 15);
  int w = 40, h = 30;
  // outputSize predicts the same size from the values alone, rewriting w and h in place.
  FilterRegistry::outputSize(QStringLiteral("CILanczosScaleTransform"),
                             {{"inputScale", 0.5}, {"inputAspectRatio", 2.0}}, &w, &h);
  EXPECT_EQ(QSize(w, h), QSize(40, 15));
}

TEST(FilterKernels, FastCurvesFollowTheFormulas) {
  // Sweeps −0.1 to 1.2 in steps of 0.001, 1301 values. Outside [0, 1] the references extend the
  // linear segment below and the power segment above.
  for (int i = -100; i <= 1200; ++i) {
    const float v = i / 1000.0f;
    const float enc = v < 0 ? v * 12.92f : v > 1 ? 1.055f * std::pow(v, 1 / 2.4f) - 0.055f : LinearToSrgb(v);
    const float dec = v < 0 ? v / 12.92f : v > 1 ? std::pow((v + 0.055f) / 1.055f, 2.4f) : SrgbToLinear(v);
    EXPECT_NEAR(FilterEncodeFast(v), enc, 2e-5) << v;
    EXPECT_NEAR(FilterDecodeFast(v), dec, 2e-5) << v;
  }
  // A NaN must encode to 0 rather than propagate.
  EXPECT_EQ(FilterEncodeFast(NAN), 0.0f);
}

TEST(FilterKernels, SrgbRoundTripIsExactForEveryLevel) {
  QImage ramp(256, 2, QImage::Format_ARGB32);
  for (int x = 0; x < 256; ++x) {
    ramp.setPixel(x, 0, qRgba(x, 255 - x, x / 2, 255));
    ramp.setPixel(x, 1, qRgba(x, x, x, 255));
  }
  // Every one of the 256 opaque levels in each channel, decoded to float and encoded again, must
  // come back identical.
  const QImage back = FilterImage::fromQImage(ramp).toQImage();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 256; ++x) EXPECT_EQ(back.pixel(x, y), ramp.pixel(x, y));
  // A half-transparent pixel lands over black.
  QImage glass(1, 1, QImage::Format_ARGB32);
  glass.setPixel(0, 0, qRgba(255, 255, 255, 128));
  // Without true, toQImage composites over black. Premultiplied white at alpha 128/255 is linear
  // red 0.502, which encodes to about 188.
  const QRgb p = FilterImage::fromQImage(glass).toQImage().pixel(0, 0);
  EXPECT_EQ(qAlpha(p), 255);
  EXPECT_NEAR(qRed(p), int(std::round(LinearToSrgb(128 / 255.0f) * 255)), 1);
}

// Kept with its alpha, every level at every alpha comes back as it went in; a pixel of alpha 0
// comes back transparent black, whatever colour it hid.
TEST(FilterKernels, SrgbRoundTripKeepingAlphaIsExactForEveryLevelAndAlpha) {
  QImage grid(256, 256, QImage::Format_ARGB32);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) grid.setPixel(x, y, qRgba(x, 255 - x, (x * 7) % 256, y));
  // With true, alpha is kept instead of being composited.
  const QImage back = FilterImage::fromQImage(grid).toQImage(true);
  ASSERT_EQ(back.format(), QImage::Format_ARGB32);
  int wrong = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      if (back.pixel(x, y) != (y == 0 ? 0u : grid.pixel(x, y))) ++wrong;
  EXPECT_EQ(wrong, 0);
}
