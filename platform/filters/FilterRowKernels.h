#pragma once

#include <cstdint>
#include <vector>

// The innermost loops of the busiest filters and of the conversions between 8-bit pictures and
// the filters' floats, each built for three generations of x86-64 vector instructions in the
// one binary: the baseline every x86-64 processor runs, x86-64-v3 (AVX2, FMA) and x86-64-v4
// (AVX-512). The set the processor can run is chosen once, at the first use; every set answers
// what the baseline does within rounding (far below one 8-bit level).
//
// The loops work on whole rows of plain floats, so the compiler can vectorise them for each set.

enum class FilterIsa { Baseline, X86_64_V3, X86_64_V4 };

// Colour controls as one curve: saturation mixes linear light, then brightness and contrast act
// on the perceived value, which together is one function of the mixed value. The curve holds
// that function at kSteps + 2 evenly spaced points over 0 to 1 (the last repeats the end, so
// interpolation never reads past it); values outside 0 to 1 are computed exactly.
struct FilterColorControls {
  static constexpr int kSteps = 4096;
  float saturation = 1;
  float brightness = 0;
  float contrast = 1;
  const float* curve = nullptr;  // kSteps + 2 values
  // The exact function, for values the curve does not hold.
  float exact(float mixed) const;
  // Fills `curve` for the current brightness and contrast.
  void makeCurve(std::vector<float>& curve) const;
};

struct FilterRowKernels {
  FilterIsa isa;
  const char* name;
  // n 8-bit pixels (0xAARRGGBB, sRGB) into premultiplied linear RGBA; `levels` holds the 256
  // levels in linear light.
  void (*decodePixels)(const std::uint32_t* src, float* dst, int n, const float* levels);
  // n premultiplied linear pixels into opaque 0xFFRRGGBB (over black); `levels` holds the 8-bit
  // level of linear light in 1/65535 steps (65536 entries).
  void (*encodePixels)(const float* src, std::uint32_t* dst, int n, const std::uint32_t* levels);
  // The same keeping alpha: 0xAARRGGBB with the colour unpremultiplied (as an 8-bit picture with
  // alpha holds it); a pixel whose alpha is 0 at 8 bits is 0 (transparent black).
  void (*encodePixelsAlpha)(const float* src, std::uint32_t* dst, int n, const std::uint32_t* levels);
  // Colour controls in place on n premultiplied pixels; transparent pixels become 0.
  void (*colorControls)(float* pixels, int n, const FilterColorControls& controls);
  // d[i] = sum over k of w[k] * src[i + 4k], for n floats (a row of pixels convolved with taps,
  // `src` padded with the edge pixels).
  void (*convolveRow)(const float* src, float* d, int n, const float* w, int taps);
  // d[i] = sum over k of w[k] * rows[k][i], for n floats (one row of a vertical convolution).
  void (*convolveColumn)(const float* const* rows, float* d, int n, const float* w, int taps);
  // One row of a vertical running box sum: d[i] = acc[i] * norm, then acc[i] += add[i] - sub[i].
  void (*boxColumn)(float* acc, const float* add, const float* sub, float* d, int n, float norm);
  // Unsharp masking of n pixels in place: colour moves away from the blurred colour by
  // `intensity`, never below 0; alpha stays.
  void (*unsharp)(float* pixels, const float* blurred, int n, float intensity);
};

// Whether this processor can run the set.
bool FilterIsaSupported(FilterIsa isa);
// The set for a level (the baseline when the level is not built on this architecture).
const FilterRowKernels& FilterRowKernelsFor(FilterIsa isa);
// The best set this processor runs, chosen once.
const FilterRowKernels& FilterActiveRowKernels();
