/*
 * Checks that each vector instruction set's row kernels agree with the baseline set on identical
 * inputs. The lengths used leave every remainder of the vector loops. It also checks that the
 * processor's best supported set is the active one, and that the colour-controls curve follows the
 * sRGB transfer functions. Each case in RkCases builds deterministic inputs from fixed seeds,
 * calls one kernel of a given set and returns what it wrote, flattened to floats for comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "FilterImage.h"
#include "FilterRowKernels.h"

namespace {

// Lengths that leave every remainder of every vector width, and a whole picture's row.
const int kRkLengths[] = {1, 3, 7, 8, 17, 63, 64, 65, 250, 1001, 6000};

// Deterministic floats in [lo, hi).
std::vector<float> RkFloats(std::size_t n, float lo, float hi, std::uint32_t seed) {
  std::vector<float> v(n);
  for (float& f : v) {
    // A linear congruential step: the top 24 bits of the state become a fraction in [0, 1) that a
    // float holds exactly. seed is a copy, so equal seeds give equal sequences.
    seed = seed * 1664525u + 1013904223u;
    f = lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
  }
  return v;
}

// Premultiplied pixels: some transparent, some half, colours a little past black and white
// (as filters leave them) and a few exactly at the ends.
std::vector<float> RkPixels(int n, std::uint32_t seed) {
  std::vector<float> p = RkFloats(std::size_t(n) * 4, -0.05f, 1.1f, seed);
  for (int i = 0; i < n; ++i) {
    float* px = p.data() + 4 * i;
    // Every fifth pixel is transparent and every third of the rest half-transparent; for example,
    // pixel 3 gets alpha 0.5 and pixel 5 alpha 0.
    const float a = i % 5 == 0 ? 0.0f : i % 3 == 0 ? 0.5f : 1.0f;
    // Pixels 1, 12, 23 and so on get red exactly 0 and green exactly 1 before premultiplying.
    if (i % 11 == 1) px[0] = 0.0f, px[1] = 1.0f;
    for (int c = 0; c < 3; ++c) px[c] *= a;
    px[3] = a;
  }
  return p;
}

// An encoder's 8-bit pixels for premultiplied pixels made from `n`, each channel as a level (the
// sets may differ by one level at most).
std::vector<float> RkEncoded(void (*encoder)(const float*, std::uint32_t*, int, const std::uint32_t*), int n,
                             const std::vector<std::uint32_t>& levels) {
  const std::vector<float> src = RkPixels(n, 7);
  std::vector<std::uint32_t> dst(static_cast<std::size_t>(n));
  encoder(src.data(), dst.data(), n, levels.data());
  std::vector<float> out;
  for (std::uint32_t p : dst)
    for (int shift : {24, 16, 8, 0}) out.push_back(float((p >> shift) & 0xFF));
  return out;
}

struct RkCase {
  const char* kernel;
  // Runs the kernel of `set` on inputs made from `n` and answers what it wrote, as floats.
  std::function<std::vector<float>(const FilterRowKernels& set, int n)> run;
  // Largest difference allowed from the baseline.
  float tolerance;
};

std::vector<float> RkTaps(int taps) {
  std::vector<float> w(static_cast<std::size_t>(taps));
  float sum = 0;
  // Gaussian weights exp(−d² / 8) around the middle tap, with d = k − taps / 2, normalised to sum
  // 1; for 7 taps d runs from −3 to 3.
  for (int k = 0; k < taps; ++k) sum += (w[std::size_t(k)] = std::exp(-float((k - taps / 2) * (k - taps / 2)) / 8.0f));
  for (float& v : w) v /= sum;
  return w;
}

std::vector<RkCase> RkCases() {
  // The tables are static so the capture-less lambdas can reach them. They hold 256 decoded 8-bit
  // levels and 65536 steps of linear light mapped to 8-bit sRGB levels.
  static std::vector<float> levels(256);
  for (int i = 0; i < 256; ++i) levels[std::size_t(i)] = SrgbToLinear(i / 255.0f);
  static std::vector<std::uint32_t> encode(65536);
  for (int i = 0; i < 65536; ++i)
    encode[std::size_t(i)] = std::uint32_t(std::lround(LinearToSrgb(float(i) / 65535.0f) * 255.0f));
  return {
      {"decodePixels",
       [](const FilterRowKernels& set, int n) {
         std::vector<std::uint32_t> src(static_cast<std::size_t>(n));
         // Multiplying by 2654435761 spreads the index's bits over all four bytes, so neighbouring
         // pixels differ.
         for (int i = 0; i < n; ++i) src[std::size_t(i)] = std::uint32_t(i) * 2654435761u;
         std::vector<float> out(std::size_t(n) * 4);
         set.decodePixels(src.data(), out.data(), n, levels.data());
         return out;
       },
       1e-6f},
      {"encodePixels", [](const FilterRowKernels& set, int n) { return RkEncoded(set.encodePixels, n, encode); }, 1.0f},
      {"encodePixelsAlpha",
       [](const FilterRowKernels& set, int n) { return RkEncoded(set.encodePixelsAlpha, n, encode); }, 1.0f},
      {"colorControls",
       [](const FilterRowKernels& set, int n) {
         FilterColorControls controls;
         controls.saturation = 1.6f;
         controls.brightness = 0.05f;
         controls.contrast = 1.3f;
         std::vector<float> curve;
         controls.makeCurve(curve);
         controls.curve = curve.data();
         std::vector<float> p = RkPixels(n, 11);
         set.colorControls(p.data(), n, controls);
         return p;
       },
       1.0f / 255},
      {"convolveRow",
       [](const FilterRowKernels& set, int n) {
         const std::vector<float> w = RkTaps(19);
         // 19 taps need 18 more input pixels than the n outputs; the length argument counts
         // floats, n × 4.
         const std::vector<float> src = RkFloats(std::size_t(n + 18) * 4, 0, 1, 3);
         std::vector<float> out(std::size_t(n) * 4);
         set.convolveRow(src.data(), out.data(), n * 4, w.data(), int(w.size()));
         return out;
       },
       1.0f / 255},
      {"convolveColumn",
       [](const FilterRowKernels& set, int n) {
         const std::vector<float> w = RkTaps(7);
         std::vector<std::vector<float>> rows;
         std::vector<const float*> pointers;
         for (int k = 0; k < 7; ++k) rows.push_back(RkFloats(std::size_t(n) * 4, 0, 1, 100 + k));
         for (const auto& r : rows) pointers.push_back(r.data());
         std::vector<float> out(std::size_t(n) * 4);
         // Seven separate rows are passed as pointers, one per tap.
         set.convolveColumn(pointers.data(), out.data(), n * 4, w.data(), 7);
         return out;
       },
       1.0f / 255},
      {"boxColumn",
       [](const FilterRowKernels& set, int n) {
         std::vector<float> acc = RkFloats(std::size_t(n) * 4, 0, 9, 5);
         const std::vector<float> add = RkFloats(std::size_t(n) * 4, 0, 1, 6),
                                  sub = RkFloats(std::size_t(n) * 4, 0, 1, 8);
         std::vector<float> out(std::size_t(n) * 4);
         set.boxColumn(acc.data(), add.data(), sub.data(), out.data(), n * 4, 1.0f / 9);
         // The accumulator is updated in place, so it is appended to the output and compared as
         // well.
         out.insert(out.end(), acc.begin(), acc.end());
         return out;
       },
       1.0f / 255},
      {"unsharp",
       [](const FilterRowKernels& set, int n) {
         std::vector<float> p = RkPixels(n, 13);
         const std::vector<float> blurred = RkPixels(n, 17);
         set.unsharp(p.data(), blurred.data(), n, 0.8f);
         return p;
       },
       1.0f / 255},
  };
}

}  // namespace

TEST(FilterRowKernels, EveryInstructionSetAnswersWhatTheBaselineDoes) {
  const FilterRowKernels& baseline = FilterRowKernelsFor(FilterIsa::Baseline);
  int compared = 0;
  for (FilterIsa isa : {FilterIsa::X86_64_V3, FilterIsa::X86_64_V4}) {
    if (!FilterIsaSupported(isa)) continue;
    const FilterRowKernels& set = FilterRowKernelsFor(isa);
    ASSERT_EQ(set.isa, isa);
    for (const RkCase& tc : RkCases())
      for (int n : kRkLengths) {
        SCOPED_TRACE(testing::Message() << set.name << " " << tc.kernel << " n=" << n);
        // Both runs build their inputs from the same seeds, so any difference comes from the
        // kernel itself.
        const std::vector<float> want = tc.run(baseline, n), got = tc.run(set, n);
        ASSERT_EQ(got.size(), want.size());
        float worst = 0;
        std::size_t at = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
          const float d = std::abs(got[i] - want[i]);
          // Written as !(d <= worst) so that a NaN difference is recorded as the worst rather than
          // skipped.
          if (!(d <= worst)) worst = d, at = i;
        }
        EXPECT_LE(worst, tc.tolerance) << "at " << at << ": " << got[at] << " against " << want[at];
        ++compared;
      }
  }
  // Skips rather than passes when no vector set could be compared.
  if (compared == 0) GTEST_SKIP() << "this processor runs the baseline only";
}

TEST(FilterRowKernels, TheBestSetTheProcessorRunsIsChosen) {
  FilterIsa best = FilterIsa::Baseline;
  for (FilterIsa isa : {FilterIsa::X86_64_V3, FilterIsa::X86_64_V4})
    if (FilterIsaSupported(isa)) best = isa;
  EXPECT_EQ(FilterActiveRowKernels().isa, best);
  EXPECT_TRUE(FilterIsaSupported(FilterIsa::Baseline));
}

// The colour-controls curve against the two transfer functions it stands for, over the whole
// range and past both ends (where the formula is used).
TEST(FilterRowKernels, ColourControlsCurveFollowsTheTransferFunctions) {
  FilterColorControls controls;
  controls.saturation = 1.0f;
  controls.brightness = -0.08f;
  controls.contrast = 1.4f;
  std::vector<float> curve;
  controls.makeCurve(curve);
  controls.curve = curve.data();
  for (FilterIsa isa : {FilterIsa::Baseline, FilterIsa::X86_64_V3, FilterIsa::X86_64_V4}) {
    if (!FilterIsaSupported(isa)) continue;
    const FilterRowKernels& set = FilterRowKernelsFor(isa);
    std::vector<float> p;
    // Opaque greys from −0.2 to 1.3 in steps of 0.001. With saturation 1, only brightness and
    // contrast change them.
    for (int i = -200; i <= 1300; ++i) p.insert(p.end(), {i / 1000.0f, i / 1000.0f, i / 1000.0f, 1.0f});
    const int n = int(p.size() / 4);
    set.colorControls(p.data(), n, controls);
    for (int i = 0; i < n; ++i) {
      const float v = (-200 + i) / 1000.0f;
      // Encodes, adds brightness −0.08, scales by 1.4 about 0.5, decodes and clamps at 0 below
      // only, so values past 1 keep the formula's extension.
      const float want = std::max(0.0f, FilterDecodeFast((FilterEncodeFast(v) - 0.08f - 0.5f) * 1.4f + 0.5f));
      ASSERT_NEAR(p[std::size_t(i) * 4], want, 5e-5) << set.name << " at " << v;
    }
  }
}
