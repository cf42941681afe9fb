/*
 * Converts rows of 8-bit pixels to premultiplied linear floats and back, and runs colour controls,
 * row and column convolutions, running box sums and unsharp masking on those floats. Each kernel
 * body is an always-inlined function or template. FRK_SET wraps every body in one plain function
 * per instruction set: the baseline, and on x86-64 also v3 and v4, whose target attribute lets the
 * compiler vectorise the same body for that level and which switch on the hand-written AVX2
 * gathers. FrkTagged retags each table, FilterRowKernelsFor keeps one copy per level in function
 * statics, and FilterActiveRowKernels picks the highest supported level once and caches that
 * reference.
 */
#include "FilterRowKernels.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "FilterImage.h"

// This file is compiled on its own with the vectoriser's full cost model (see CMakeLists.txt).
// Each loop body below is written once and inlined into one function per instruction set; the
// bodies hold no calls, so every set vectorises the same arithmetic.

#define FRK_INLINE static inline __attribute__((always_inline))

namespace {

// Table look-ups: this compiler does not form gathers by itself for generic tuning, so the sets
// that have them (AVX2 and later) spell them out; everything else is left to the vectoriser.
#if defined(__x86_64__)
#define FRK_AVX2 static __attribute__((target("arch=x86-64-v3")))

// n 8-bit pixels to premultiplied floats, 8 at a time; answers how many were done.
FRK_AVX2 int FrkDecodeGather(const std::uint32_t* src, float* dst, int n, const float* levels) {
  // Only the low byte of each shifted word is wanted as a table index, so red, green and blue are
  // masked with this; alpha needs no mask because the logical shift by 24 already leaves just 8
  // bits.
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256 scale = _mm256_set1_ps(1.0f / 255.0f);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256 a = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(p, 24)), scale);
    // Each gather reads levels at a byte index with scale 4 (bytes per float), so index 255
    // reaches the table's last entry; each colour is multiplied by alpha here, which makes the
    // output premultiplied.
    const __m256 r = _mm256_mul_ps(_mm256_i32gather_ps(levels, _mm256_and_si256(_mm256_srli_epi32(p, 16), byte), 4), a);
    const __m256 g = _mm256_mul_ps(_mm256_i32gather_ps(levels, _mm256_and_si256(_mm256_srli_epi32(p, 8), byte), 4), a);
    const __m256 b = _mm256_mul_ps(_mm256_i32gather_ps(levels, _mm256_and_si256(p, byte), 4), a);
    // Eight pixels of four planes back to RGBA order.
    const __m256 rg0 = _mm256_unpacklo_ps(r, g), rg1 = _mm256_unpackhi_ps(r, g);
    const __m256 ba0 = _mm256_unpacklo_ps(b, a), ba1 = _mm256_unpackhi_ps(b, a);
    // Lane-wise unpacks and shuffles leave p04 holding pixel 0 in its low half and pixel 4 in its
    // high half, and likewise p15, p26 and p37.
    const __m256 p04 = _mm256_shuffle_ps(rg0, ba0, 0x44), p15 = _mm256_shuffle_ps(rg0, ba0, 0xEE);
    const __m256 p26 = _mm256_shuffle_ps(rg1, ba1, 0x44), p37 = _mm256_shuffle_ps(rg1, ba1, 0xEE);
    float* d = dst + std::size_t(i) * 4;
    // Permute 0x20 pairs the low halves, so the stores at d and d + 8 hold pixels 0 to 3; permute
    // 0x31 pairs the high halves, so d + 16 and d + 24 hold pixels 4 to 7.
    _mm256_storeu_ps(d, _mm256_permute2f128_ps(p04, p15, 0x20));
    _mm256_storeu_ps(d + 8, _mm256_permute2f128_ps(p26, p37, 0x20));
    _mm256_storeu_ps(d + 16, _mm256_permute2f128_ps(p04, p15, 0x31));
    _mm256_storeu_ps(d + 24, _mm256_permute2f128_ps(p26, p37, 0x31));
  }
  // Only whole groups of 8 are done: for n = 21 this answers 16, and the caller's scalar loop
  // finishes the last 5.
  return i;
}

// n premultiplied pixels to opaque 8-bit pixels, 8 at a time; answers how many were done.
FRK_AVX2 int FrkEncodeGather(const float* src, std::uint32_t* dst, int n, const std::uint32_t* levels) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 steps = _mm256_set1_ps(65535.0f), half = _mm256_set1_ps(0.5f);
  // A load holds two pixels, one per 128-bit half, whose red, green and blue levels sit in
  // words 0, 1 and 2; these masks move them to blue, green, red bytes of word k.
  const __m256i place[4] = {_mm256_setr_epi8(8, 4, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 4, 0, -1,
                                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                            _mm256_setr_epi8(-1, -1, -1, -1, 8, 4, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                             -1, 8, 4, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                            _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 8, 4, 0, -1, -1, -1, -1, -1, -1, -1, -1,
                                             -1, -1, -1, -1, -1, 8, 4, 0, -1, -1, -1, -1, -1),
                            _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 4, 0, -1, -1, -1, -1,
                                             -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 4, 0, -1)};
  // Load k puts pixel 2k in word k of the low lane and pixel 2k + 1 in word k of the high lane.
  // Picking words 0, 4, 1, 5, ... therefore yields pixels 0, 1, 2, 3, ... in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  // Every stored pixel starts with alpha byte 0xFF; the shuffles OR only the colour bytes into it.
  const __m256i opaque = _mm256_set1_epi32(int(0xFF000000u));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i packed = opaque;
    for (int k = 0; k < 4; ++k) {
      // Offset (i + 2k) * 4 floats is the start of pixel i + 2k, so one 8-float load holds that
      // pixel and the next.
      __m256 v = _mm256_loadu_ps(src + std::size_t(i + 2 * k) * 4);
      v = _mm256_min_ps(_mm256_max_ps(v, zero), one);  // NaN lands at 0
      // The alpha word is clamped and looked up too, but the masks never place its result.
      // Clamping keeps every index within 0 to 65535, the 65536 entries of the table.
      const __m256i index = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, steps), half));
      const __m256i level = _mm256_i32gather_epi32(reinterpret_cast<const int*>(levels), index, 4);
      packed = _mm256_or_si256(packed, _mm256_shuffle_epi8(level, place[k]));
    }
    // Words hold pixels 0 2 4 6 | 1 3 5 7.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_permutevar8x32_epi32(packed, order));
  }
  return i;
}

// The curve at n values held to 0 to 1, 8 at a time; answers how many were done.
FRK_AVX2 int FrkCurveGather(const float* in, float* out, int n, const float* curve) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 steps = _mm256_set1_ps(float(FilterColorControls::kSteps));
  int e = 0;
  for (; e + 8 <= n; e += 8) {
    const __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(in + e), zero), one);
    const __m256 f = _mm256_mul_ps(v, steps);
    // Truncation is the floor here because f is never negative. At v = 1, i = kSteps and the
    // second gather reads curve[kSteps + 1], the repeated end point, with fraction 0.
    const __m256i i = _mm256_cvttps_epi32(f);
    const __m256 c0 = _mm256_i32gather_ps(curve, i, 4), c1 = _mm256_i32gather_ps(curve + 1, i, 4);
    _mm256_storeu_ps(out + e, _mm256_fmadd_ps(_mm256_sub_ps(c1, c0), _mm256_sub_ps(f, _mm256_cvtepi32_ps(i)), c0));
  }
  return e;
}
#endif

template <bool kGather>
FRK_INLINE void FrkDecodePixels(const std::uint32_t* src, float* dst, int n, const float* levels) {
  int i = 0;
#if defined(__x86_64__)
  // The gather handles whole groups of 8 and answers where it stopped. The scalar loop below does
  // the rest, or everything when kGather is false or the build is not x86-64.
  if constexpr (kGather) i = FrkDecodeGather(src, dst, n, levels);
#endif
  for (; i < n; ++i) {
    const std::uint32_t p = src[i];
    // Alpha 0x80 gives a = 128/255, about 0.502, which scales all three table levels; the fourth
    // float is alpha itself.
    const float a = float(p >> 24) * (1.0f / 255.0f);
    dst[4 * i + 0] = levels[(p >> 16) & 0xFF] * a;
    dst[4 * i + 1] = levels[(p >> 8) & 0xFF] * a;
    dst[4 * i + 2] = levels[p & 0xFF] * a;
    dst[4 * i + 3] = a;
  }
}

// The table index of linear light: below 0 (and NaN) is black, above 1 white.
FRK_INLINE int FrkEncodeIndex(float v) {
  // A NaN fails both comparisons, so it becomes 0 here and is then held below 1.
  v = v > 0.0f ? v : 0.0f;
  v = v < 1.0f ? v : 1.0f;
  // Rounds to the nearest of 65536 steps: v = 0.5 gives int(32767.5 + 0.5) = 32768, and v = 1
  // gives 65535, the last index.
  return int(v * 65535.0f + 0.5f);
}

template <bool kGather>
FRK_INLINE void FrkEncodePixels(const float* src, std::uint32_t* dst, int n, const std::uint32_t* levels) {
  int i = 0;
#if defined(__x86_64__)
  if constexpr (kGather) i = FrkEncodeGather(src, dst, n, levels);
#endif
  for (; i < n; ++i) {
    // The table answers each 8-bit level in the low byte, which the shifts then place as red,
    // green and blue under an alpha of 0xFF.
    const std::uint32_t r = levels[FrkEncodeIndex(src[4 * i + 0])];
    const std::uint32_t g = levels[FrkEncodeIndex(src[4 * i + 1])];
    const std::uint32_t b = levels[FrkEncodeIndex(src[4 * i + 2])];
    dst[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
  }
}

// Unpremultiplied a few pixels at a time into a small buffer, encoded as opaque pixels are (the
// table look-ups are the costly part), then given their alpha.
template <bool kGather>
FRK_INLINE void FrkEncodePixelsAlpha(const float* src, std::uint32_t* dst, int n, const std::uint32_t* levels) {
  // The stack buffers hold one chunk; for n = 150 the loop runs chunks of 64, 64 and 22 pixels.
  constexpr int kChunk = 64;
  float straight[4 * kChunk];
  std::uint32_t alpha[kChunk];
  for (int i0 = 0; i0 < n; i0 += kChunk) {
    const int m = std::min(kChunk, n - i0);
    const float* s = src + std::size_t(i0) * 4;
    for (int j = 0; j < m; ++j) {
      float a = s[4 * j + 3];
      a = a > 0.0f ? a : 0.0f;  // NaN too
      a = a < 1.0f ? a : 1.0f;
      // Alpha 0.5 rounds to 128. Alpha 0.001 gives int(0.255 + 0.5) = 0, so the pixel is written
      // as 0 below however bright its colour.
      alpha[j] = std::uint32_t(a * 255.0f + 0.5f);
      // The division uses the clamped float alpha, not the 8-bit level. A pixel whose 8-bit alpha
      // is 0 gets colour 0 instead of a division by a tiny or zero value.
      const float inv = alpha[j] == 0 ? 0.0f : 1.0f / a;
      for (int c = 0; c < 3; ++c) straight[4 * j + c] = s[4 * j + c] * inv;
      straight[4 * j + 3] = 1.0f;
    }
    std::uint32_t* d = dst + i0;
    // Encodes the unpremultiplied chunk as if opaque; the loop after it swaps the 0xFF alpha byte
    // for the real one.
    FrkEncodePixels<kGather>(straight, d, m, levels);
    for (int j = 0; j < m; ++j) d[j] = alpha[j] == 0 ? 0u : (alpha[j] << 24) | (d[j] & 0xFFFFFFu);
  }
}

template <bool kGather>
FRK_INLINE void FrkColorControls(float* pixels, int n, const FilterColorControls& k) {
  // Chunks of 64 pixels give 192 mixed values, so the curve loop sees long runs of plain floats,
  // gathered 8 at a time where kGather is set.
  constexpr int kChunk = 64;
  const float sat = k.saturation;
  const float* curve = k.curve;
  float mixed[3 * kChunk], out[3 * kChunk], alpha[kChunk];
  for (int i0 = 0; i0 < n; i0 += kChunk) {
    const int m = std::min(kChunk, n - i0);
    float* p = pixels + std::size_t(i0) * 4;
    for (int j = 0; j < m; ++j) {
      const float a = p[4 * j + 3];
      // Zero, negative or NaN alpha gives inv 0. That alpha is also stored as 0, so the pixel ends
      // as 0 (transparent black).
      const float inv = a > 0.0f ? 1.0f / a : 0.0f;
      const float r = p[4 * j] * inv, g = p[4 * j + 1] * inv, b = p[4 * j + 2] * inv;
      // Linear-light luminance with the Rec. 709 weights. Saturation 1 leaves r, g and b as they
      // are, and 0 makes each equal to l.
      const float l = 0.2126f * r + 0.7152f * g + 0.0722f * b;
      mixed[3 * j] = l + sat * (r - l);
      mixed[3 * j + 1] = l + sat * (g - l);
      mixed[3 * j + 2] = l + sat * (b - l);
      alpha[j] = a > 0.0f ? a : 0.0f;
    }
    // Every mixed value is first read off the curve, clamped into 0 to 1. Values outside 0 to 1
    // are then overwritten with exact. For example, r = 0.8, g = b = 0.2 gives l ≈ 0.3276, and
    // saturation 2 gives red ≈ 1.272, which the curve cannot hold.
    int e = 0;
#if defined(__x86_64__)
    if constexpr (kGather) e = FrkCurveGather(mixed, out, 3 * m, curve);
#endif
    for (; e < 3 * m; ++e) {
      float v = mixed[e];
      v = v > 0.0f ? v : 0.0f;
      v = v < 1.0f ? v : 1.0f;
      const float f = v * float(FilterColorControls::kSteps);
      const int i = int(f);
      // Linear interpolation between neighbouring curve points: v = 0.25 gives f = 1024 and reads
      // curve[1024] exactly.
      out[e] = curve[i] + (curve[i + 1] - curve[i]) * (f - float(i));
    }
    // Values outside the curve are rare (strong saturation): computed one by one.
    for (e = 0; e < 3 * m; ++e)
      if (!(mixed[e] >= 0.0f && mixed[e] <= 1.0f)) out[e] = k.exact(mixed[e]);
    for (int j = 0; j < m; ++j) {
      const float a = alpha[j];
      // exact can answer below 0 for values off the curve, so colour is held at 0 before it is
      // premultiplied again by the cleaned alpha.
      p[4 * j] = std::max(0.0f, out[3 * j]) * a;
      p[4 * j + 1] = std::max(0.0f, out[3 * j + 1]) * a;
      p[4 * j + 2] = std::max(0.0f, out[3 * j + 2]) * a;
      p[4 * j + 3] = a;
    }
  }
}

// Sums are gathered for a few pixels at a time in registers, tap after tap in the same order
// as one pixel at a time.
constexpr int kFrkBlock = 32;

// The floats are interleaved RGBA, so tap k reads the same channel k pixels on, at src[i0 + 4k].
// src must hold n + 4 * (taps - 1) floats. With taps 0, every output is 0.
FRK_INLINE void FrkConvolveRow(const float* src, float* d, int n, const float* w, int taps) {
  int i0 = 0;
  for (; i0 + kFrkBlock <= n; i0 += kFrkBlock) {
    float acc[kFrkBlock] = {};
    for (int k = 0; k < taps; ++k) {
      const float wk = w[k];
      const float* s = src + i0 + 4 * k;
      for (int j = 0; j < kFrkBlock; ++j) acc[j] += wk * s[j];
    }
    for (int j = 0; j < kFrkBlock; ++j) d[i0 + j] = acc[j];
  }
  // The tail pixels add taps in the same order as the blocked part, so both give the same sums.
  for (; i0 < n; ++i0) {
    float acc = 0.0f;
    for (int k = 0; k < taps; ++k) acc += w[k] * src[i0 + 4 * k];
    d[i0] = acc;
  }
}

// rows[k] is the k-th row under the window, and every row must hold at least n floats. Blocks of
// 32 keep the accumulators in registers while each row is streamed once per block.
FRK_INLINE void FrkConvolveColumn(const float* const* rows, float* d, int n, const float* w, int taps) {
  int i0 = 0;
  for (; i0 + kFrkBlock <= n; i0 += kFrkBlock) {
    float acc[kFrkBlock] = {};
    for (int k = 0; k < taps; ++k) {
      const float wk = w[k];
      const float* s = rows[k] + i0;
      for (int j = 0; j < kFrkBlock; ++j) acc[j] += wk * s[j];
    }
    for (int j = 0; j < kFrkBlock; ++j) d[i0 + j] = acc[j];
  }
  for (; i0 < n; ++i0) {
    float acc = 0.0f;
    for (int k = 0; k < taps; ++k) acc += w[k] * rows[k][i0];
    d[i0] = acc;
  }
}

// Each output is taken before acc moves on, so acc must already hold the window sum of the row
// being written. The add and sub rows then slide it one row down for the next call.
FRK_INLINE void FrkBoxColumn(float* acc, const float* add, const float* sub, float* d, int n, float norm) {
  for (int i = 0; i < n; ++i) {
    d[i] = acc[i] * norm;
    acc[i] += add[i] - sub[i];
  }
}

// Only the three colour channels change; alpha in p[4i + 3] is left alone. For v = 0.6, blurred
// 0.4 and intensity 1, the result is 0.8; for blurred 0.9 it would be 0.3.
FRK_INLINE void FrkUnsharp(float* p, const float* b, int n, float intensity) {
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      const float v = p[4 * i + c];
      p[4 * i + c] = std::max(0.0f, v + intensity * (v - b[4 * i + c]));
    }
}

// One function per kernel and instruction set, each only a call of the body above.
#define FRK_SET(suffix, gather, attributes)                                                                            \
  attributes void FrkDecodePixels_##suffix(const std::uint32_t* s, float* d, int n, const float* l) {                  \
    FrkDecodePixels<gather>(s, d, n, l);                                                                               \
  }                                                                                                                    \
  attributes void FrkEncodePixels_##suffix(const float* s, std::uint32_t* d, int n, const std::uint32_t* l) {          \
    FrkEncodePixels<gather>(s, d, n, l);                                                                               \
  }                                                                                                                    \
  attributes void FrkEncodePixelsAlpha_##suffix(const float* s, std::uint32_t* d, int n, const std::uint32_t* l) {     \
    FrkEncodePixelsAlpha<gather>(s, d, n, l);                                                                          \
  }                                                                                                                    \
  attributes void FrkColorControls_##suffix(float* p, int n, const FilterColorControls& k) {                           \
    FrkColorControls<gather>(p, n, k);                                                                                 \
  }                                                                                                                    \
  attributes void FrkConvolveRow_##suffix(const float* s, float* d, int n, const float* w, int taps) {                 \
    FrkConvolveRow(s, d, n, w, taps);                                                                                  \
  }                                                                                                                    \
  attributes void FrkConvolveColumn_##suffix(const float* const* r, float* d, int n, const float* w, int taps) {       \
    FrkConvolveColumn(r, d, n, w, taps);                                                                               \
  }                                                                                                                    \
  attributes void FrkBoxColumn_##suffix(float* acc, const float* add, const float* sub, float* d, int n, float norm) { \
    FrkBoxColumn(acc, add, sub, d, n, norm);                                                                           \
  }                                                                                                                    \
  attributes void FrkUnsharp_##suffix(float* p, const float* b, int n, float intensity) {                              \
    FrkUnsharp(p, b, n, intensity);                                                                                    \
  }                                                                                                                    \
  const FilterRowKernels kFrkSet_##suffix = {FilterIsa::Baseline,           #suffix,                                   \
                                             FrkDecodePixels_##suffix,      FrkEncodePixels_##suffix,                  \
                                             FrkEncodePixelsAlpha_##suffix, FrkColorControls_##suffix,                 \
                                             FrkConvolveRow_##suffix,       FrkConvolveColumn_##suffix,                \
                                             FrkBoxColumn_##suffix,         FrkUnsharp_##suffix};

// Each table is built tagged Baseline and named after its suffix. FilterRowKernelsFor retags the
// tables through FrkTagged before handing them out.
FRK_SET(baseline, false, )
#if defined(__x86_64__)
FRK_SET(x86_64_v3, true, __attribute__((target("arch=x86-64-v3"))))
FRK_SET(x86_64_v4, true, __attribute__((target("arch=x86-64-v4"))))
#endif

FilterRowKernels FrkTagged(FilterRowKernels set, FilterIsa isa, const char* name) {
  // The table arrives by value, so the retagged copy leaves the kFrkSet_ constant untouched.
  set.isa = isa;
  set.name = name;
  return set;
}

}  // namespace

// The mixed value goes through FilterEncodeFast, is shifted by brightness and scaled by contrast
// about 0.5, then goes back through FilterDecodeFast. For example, e = 0.7, brightness 0.1 and
// contrast 2 give (0.3) * 2 + 0.5 = 1.1 before decoding.
float FilterColorControls::exact(float mixed) const {
  const float e = FilterEncodeFast(mixed);
  return FilterDecodeFast((e + brightness - 0.5f) * contrast + 0.5f);
}

// Only the vector is filled; controls.curve must be pointed at its data by the caller. Any later
// resize of the vector can move that data.
void FilterColorControls::makeCurve(std::vector<float>& out) const {
  out.resize(kSteps + 2);
  for (int i = 0; i <= kSteps; ++i) out[i] = exact(float(i) / kSteps);
  // The duplicate end lets interpolation at v = 1 read curve[kSteps + 1] without going past the
  // vector; the size is 4098.
  out[kSteps + 1] = out[kSteps];
}

bool FilterIsaSupported(FilterIsa isa) {
#if defined(__x86_64__)
  // Must run before __builtin_cpu_supports answers, as it may be called before static constructors
  // have run.
  __builtin_cpu_init();
#if defined(__clang__)
  // This compiler names single features only: the ones the levels add that code can use (every
  // processor with them also has the smaller additions of its level).
  const bool v3 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
                  __builtin_cpu_supports("bmi2");
  // v4 is only true when every v3 feature is present too.
  const bool v4 = v3 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                  __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                  __builtin_cpu_supports("avx512vl");
#else
  const bool v3 = __builtin_cpu_supports("x86-64-v3");
  const bool v4 = __builtin_cpu_supports("x86-64-v4");
#endif
  switch (isa) {
    case FilterIsa::Baseline:
      return true;
    case FilterIsa::X86_64_V3:
      return v3;
    case FilterIsa::X86_64_V4:
      return v4;
  }
  // Reached only for values outside the three enumerators.
  return false;
#else
  return isa == FilterIsa::Baseline;
#endif
}

// Function-local statics are built once and thread-safely, so the references returned stay valid
// for the whole run.
const FilterRowKernels& FilterRowKernelsFor(FilterIsa isa) {
  static const FilterRowKernels baseline = FrkTagged(kFrkSet_baseline, FilterIsa::Baseline, "x86-64");
#if defined(__x86_64__)
  static const FilterRowKernels v3 = FrkTagged(kFrkSet_x86_64_v3, FilterIsa::X86_64_V3, "x86-64-v3");
  static const FilterRowKernels v4 = FrkTagged(kFrkSet_x86_64_v4, FilterIsa::X86_64_V4, "x86-64-v4");
  if (isa == FilterIsa::X86_64_V3) return v3;
  if (isa == FilterIsa::X86_64_V4) return v4;
#endif
  (void)isa;
  // Any level that is not built on this architecture falls back to the baseline here.
  return baseline;
}

const FilterRowKernels& FilterActiveRowKernels() {
  // Tries v4, then v3; the first supported level wins. The reference is fixed at the first call,
  // so later calls do not check the processor again.
  static const FilterRowKernels& active = []() -> const FilterRowKernels& {
    for (FilterIsa isa : {FilterIsa::X86_64_V4, FilterIsa::X86_64_V3})
      if (FilterIsaSupported(isa)) return FilterRowKernelsFor(isa);
    return FilterRowKernelsFor(FilterIsa::Baseline);
  }();
  return active;
}
