/*
 * Colour kernels that read their settings from FilterArgs by name and rewrite the RGB of each
 * pixel, mostly through FilterMapColors, which is handed a lambda over one pixel's three channels
 * and whose image is returned from the kernel. Vignettes scale pixels by a factor computed from
 * their position through FilterScaleByPosition. Highlight/shadow compares each pixel with a
 * blurred copy through FilterWithBlur. Colour controls runs the active row kernels over bands of
 * rows with a tone curve that is cached per thread and must be built before controls.curve is
 * pointed at it.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "FilterKernelSupport.h"
#include "FilterKernels.h"
#include "FilterRowKernels.h"

namespace {
// Rec. 709 luma weights; they sum to 1, so a grey (v, v, v) gives v.
inline float FkcLuma(const float* rgb) { return 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2]; }
// Linear interpolation: t = 0 gives a, t = 1 gives b, and t outside [0, 1] extrapolates.
inline float FkcMix(float a, float b, float t) { return a + (b - a) * t; }
}  // namespace

FilterImage KernelColorControls(FilterImage&& in, const FilterArgs& a) {
  FilterColorControls controls;
  controls.saturation = float(a.number(QStringLiteral("inputSaturation")));
  controls.brightness = float(a.number(QStringLiteral("inputBrightness")));
  controls.contrast = float(a.number(QStringLiteral("inputContrast")));
  // Saturation mixes light (linear values); brightness and contrast act on values as they are
  // seen, so that a contrast pivots on middle grey instead of darkening every shadow. The curve
  // is kept per thread: a banded render asks for it once per band with the same values.
  thread_local std::vector<float> curve;
  // The cache key is only brightness and contrast; saturation is not compared, so changing it
  // alone reuses the curve.
  thread_local float curveBrightness = 0, curveContrast = 0;
  // An empty vector means this thread has not built a curve yet, so the zero-initialised key is
  // never trusted on its own.
  if (curve.empty() || curveBrightness != controls.brightness || curveContrast != controls.contrast) {
    controls.makeCurve(curve);
    curveBrightness = controls.brightness;
    curveContrast = controls.contrast;
  }
  // controls.curve borrows this thread's vector, which is only rebuilt by a later call on the same
  // thread with different values.
  controls.curve = curve.data();
  const FilterRowKernels& kernels = FilterActiveRowKernels();
  FilterParallelRows(in.width(), in.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) kernels.colorControls(in.row(y), in.width(), controls);
  });
  return std::move(in);
}

FilterImage KernelExposureAdjust(FilterImage&& in, const FilterArgs& a) {
  // EV is in stops: 2^EV, so +1 doubles every channel and −2 quarters it.
  const float f = float(std::exp2(a.number(QStringLiteral("inputEV"))));
  return FilterMapColors(std::move(in), [=](float* rgb) {
    for (int c = 0; c < 3; ++c) rgb[c] *= f;
  });
}

FilterImage KernelGammaAdjust(FilterImage&& in, const FilterArgs& a) {
  const float p = float(a.number(QStringLiteral("inputPower")));
  return FilterMapColors(std::move(in), [=](float* rgb) {
    // Negatives are clamped to 0 first, so a fractional power never takes the root of a negative
    // number.
    for (int c = 0; c < 3; ++c) rgb[c] = std::pow(std::max(0.0f, rgb[c]), p);
  });
}

FilterImage KernelHueAdjust(FilterImage&& in, const FilterArgs& a) {
  // Turns the chroma plane of YIQ; a positive angle turns red towards yellow and green.
  const float ca = float(std::cos(a.number(QStringLiteral("inputAngle"))));
  const float sa = float(std::sin(a.number(QStringLiteral("inputAngle"))));
  return FilterMapColors(std::move(in), [=](float* rgb) {
    // Standard NTSC YIQ; y is left as it is, so only the chroma pair (i, q) turns.
    const float y = 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
    const float i = 0.595716f * rgb[0] - 0.274453f * rgb[1] - 0.321263f * rgb[2];
    const float q = 0.211456f * rgb[0] - 0.522591f * rgb[1] + 0.311135f * rgb[2];
    // A plane rotation of (i, q) by the angle; its length, and so the colour's strength, is kept.
    const float i2 = ca * i + sa * q, q2 = -sa * i + ca * q;
    // The inverse YIQ matrix brings the turned colour back to RGB.
    rgb[0] = y + 0.9563f * i2 + 0.6210f * q2;
    rgb[1] = y - 0.2721f * i2 - 0.6474f * q2;
    rgb[2] = y - 1.1070f * i2 + 1.7046f * q2;
  });
}

FilterImage KernelVibrance(FilterImage&& in, const FilterArgs& a) {
  const float amount = float(a.number(QStringLiteral("inputAmount")));
  return FilterMapColors(std::move(in), [=](float* rgb) {
    // Saturation is taken as the spread between the largest and smallest channel, capped to [0,
    // 1].
    const float mx = std::max({rgb[0], rgb[1], rgb[2]}), mn = std::min({rgb[0], rgb[1], rgb[2]});
    const float sat = std::clamp(mx - mn, 0.0f, 1.0f);
    const float l = FkcLuma(rgb);
    // Muted colours are pushed furthest: with amount 0.5, a pixel of spread 0.2 gets k = 1.4,
    // while one of spread 1 keeps k = 1 and is unchanged; a negative amount pulls colours towards
    // grey instead.
    const float k = 1.0f + amount * (1.0f - sat);
    // Scales each channel's distance from the luma, so the luma itself is kept.
    for (int c = 0; c < 3; ++c) rgb[c] = l + (rgb[c] - l) * k;
  });
}

FilterImage KernelWhitePointAdjust(FilterImage&& in, const FilterArgs& a) {
  const FilterColor w = a.color(QStringLiteral("inputColor"));
  // Each channel is multiplied by the matching channel of the chosen colour; white leaves the
  // picture as it is.
  const float f[3] = {float(w.red), float(w.green), float(w.blue)};
  return FilterMapColors(std::move(in), [=](float* rgb) {
    for (int c = 0; c < 3; ++c) rgb[c] *= f[c];
  });
}

FilterImage KernelHighlightShadowAdjust(FilterImage&& in, const FilterArgs& a) {
  const float shadow = float(a.number(QStringLiteral("inputShadowAmount")));
  const float highlight = float(a.number(QStringLiteral("inputHighlightAmount")));
  return FilterWithBlur(std::move(in), a.number(QStringLiteral("inputRadius")), [=](float* p, const float* b) {
    // The surroundings' brightness decides how much a pixel is lifted or held back.
    const float l = std::clamp(b[3] > 0 ? FilterLuma(b) / b[3] : 0.0f, 0.0f, 1.0f);
    // The shadow lift fades with (1 − l)² and the highlight cut grows with l²: with shadow 0.5 and
    // highlight 1, l = 0 gives f = 1.5 and l = 1 gives f = 1; highlight 0.5 at l = 1 gives f =
    // 0.5.
    const float f = (1.0f + shadow * (1.0f - l) * (1.0f - l)) * (1.0f - (1.0f - highlight) * l * l);
    for (int c = 0; c < 3; ++c) p[c] = std::max(0.0f, p[c] * f);
  });
}

FilterImage KernelSepiaTone(FilterImage&& in, const FilterArgs& a) {
  const float t = float(a.number(QStringLiteral("inputIntensity")));
  return FilterMapColors(std::move(in), [=](float* rgb) {
    // The usual sepia matrix; its rows add up to more than 1 (the red row to 1.351), so light
    // pixels can go above 1.
    const float r = 0.393f * rgb[0] + 0.769f * rgb[1] + 0.189f * rgb[2];
    const float g = 0.349f * rgb[0] + 0.686f * rgb[1] + 0.168f * rgb[2];
    const float b = 0.272f * rgb[0] + 0.534f * rgb[1] + 0.131f * rgb[2];
    rgb[0] = FkcMix(rgb[0], r, t);
    rgb[1] = FkcMix(rgb[1], g, t);
    rgb[2] = FkcMix(rgb[2], b, t);
  });
}

FilterImage KernelColorMonochrome(FilterImage&& in, const FilterArgs& a) {
  const FilterColor col = a.color(QStringLiteral("inputColor"));
  const float tint[3] = {float(col.red), float(col.green), float(col.blue)};
  const float t = float(a.number(QStringLiteral("inputIntensity")));
  return FilterMapColors(std::move(in), [=](float* rgb) {
    // Black stays black, white stays white, middle grey takes the colour.
    const float l = std::clamp(FkcLuma(rgb), 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c) {
      // An overlay of the tint on the luma: l = 0 gives 0, l = 1 gives 1, and l = 0.5 gives
      // exactly the tint.
      const float m = l < 0.5f ? 2.0f * l * tint[c] : 1.0f - 2.0f * (1.0f - l) * (1.0f - tint[c]);
      rgb[c] = FkcMix(rgb[c], m, t);
    }
  });
}

FilterImage KernelColorInvert(FilterImage&& in, const FilterArgs&) {
  return FilterMapColors(std::move(in), [](float* rgb) {
    // Values above 1 are first capped at 1, so the result is never negative; negative inputs come
    // out above 1.
    for (int c = 0; c < 3; ++c) rgb[c] = 1.0f - std::min(1.0f, rgb[c]);
  });
}

FilterImage KernelColorPosterize(FilterImage&& in, const FilterArgs& a) {
  // Levels are spaced evenly as the eye sees them, so the steps are taken on sRGB values.
  const float levels = float(std::max(2.0, a.number(QStringLiteral("inputLevels"))));
  return FilterMapColors(std::move(in), [=](float* rgb) {
    for (int c = 0; c < 3; ++c) {
      const float e = LinearToSrgb(rgb[c]);
      rgb[c] = SrgbToLinear(std::round(e * (levels - 1.0f)) / (levels - 1.0f));
    }
  });
}

FilterImage KernelFalseColor(FilterImage&& in, const FilterArgs& a) {
  const FilterColor c0 = a.color(QStringLiteral("inputColor0")), c1 = a.color(QStringLiteral("inputColor1"));
  const float f0[3] = {float(c0.red), float(c0.green), float(c0.blue)};
  const float f1[3] = {float(c1.red), float(c1.green), float(c1.blue)};
  return FilterMapColors(std::move(in), [=](float* rgb) {
    // Clamped luma picks the point between the two colours: black gives inputColor0, white gives
    // inputColor1.
    const float l = std::clamp(FkcLuma(rgb), 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c) rgb[c] = FkcMix(f0[c], f1[c], l);
  });
}

FilterImage KernelMaximumComponent(FilterImage&& in, const FilterArgs&) {
  return FilterMapColors(std::move(in), [](float* rgb) {
    // Every channel takes the largest, giving a grey as light as the brightest channel.
    rgb[0] = rgb[1] = rgb[2] = std::max({rgb[0], rgb[1], rgb[2]});
  });
}

FilterImage KernelMinimumComponent(FilterImage&& in, const FilterArgs&) {
  return FilterMapColors(std::move(in), [](float* rgb) {
    rgb[0] = rgb[1] = rgb[2] = std::min({rgb[0], rgb[1], rgb[2]});
  });
}

FilterImage KernelVignette(FilterImage&& in, const FilterArgs& a) {
  const float intensity = float(a.number(QStringLiteral("inputIntensity")));
  // Radius is kept above zero because t is divided by it.
  const float radius = float(std::max(1e-6, a.number(QStringLiteral("inputRadius"))));
  // half is the distance from the picture's centre to a corner, guarded for an empty picture.
  const double cx = in.width() / 2.0, cy = in.height() / 2.0, half = std::max(1e-9, std::hypot(cx, cy));
  return FilterScaleByPosition(std::move(in), [=](double x, double y) {
    // t is the distance from the centre as a share of the half-diagonal, divided by radius and
    // capped at 1.
    const float t = std::min(1.0f, float(std::hypot(x - cx, y - cy) / half) / radius);
    // With intensity 1 and radius 1, the centre keeps 1, halfway out gives 0.75, and a corner
    // gives 0.
    return std::max(0.0f, 1.0f - intensity * t * t);
  });
}

FilterImage KernelVignetteEffect(FilterImage&& in, const FilterArgs& a) {
  const FilterVector c = a.vector(QStringLiteral("inputCenter"));
  const float radius = float(a.number(QStringLiteral("inputRadius")));
  const float intensity = float(a.number(QStringLiteral("inputIntensity")));
  // Falloff sets where the darkening starts: falloff 0 puts inner at the radius for a hard edge,
  // falloff 1 starts it at the centre.
  const float inner = radius * (1.0f - float(a.number(QStringLiteral("inputFalloff"))));
  return FilterScaleByPosition(std::move(in), [=](double x, double y) {
    const float t = FilterSmoothstep(inner, radius, float(std::hypot(x - c.x, y - c.y)));
    // Past the radius, smoothstep gives 1, so everything outside is scaled by 1 − intensity, never
    // below 0.
    return std::max(0.0f, 1.0f - intensity * t);
  });
}
