/*
 * Converts Qt 8-bit sRGB pictures to and from the float, linear-light, bottom-up picture the
 * filters use, and runs row work on several threads. The lookup tables are built once, on first
 * use, and are handed to the row kernels from FilterActiveRowKernels. fromQImage and toQImageRows
 * flip the row order, because Qt stores the top row first. Buffers are aligned and, from 4 MiB up,
 * advised into huge pages; a failed allocation leaves a null picture. FilterParallelRows cuts the
 * rows into bands for at most 8 threads, or runs them all on the caller inside a
 * FilterSerialScope.
 */
#include "FilterImage.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "FilterRowKernels.h"

namespace {

// Every 8-bit sRGB level in linear light.
const std::array<float, 256>& FimDecodeTable() {
  // Built once under the language's static-init guarantee. For example, level 10 gives c ≈ 0.0392,
  // which is below 0.04045 and so takes the linear branch: about 0.00304.
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      t[i] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return t;
  }();
  return table;
}

// Linear light in 1/65535 steps back to 8-bit sRGB (a step is far below one output level); a
// level per word, so vector code can look several up at once.
constexpr int kFimEncodeSteps = 65535;
const std::vector<std::uint32_t>& FimEncodeTable() {
  static const std::vector<std::uint32_t> table = [] {
    std::vector<std::uint32_t> t(kFimEncodeSteps + 1);
    // Entry i holds round(LinearToSrgb(i / 65535) * 255); entry 0 is 0 and entry 65535 is 255.
    for (int i = 0; i <= kFimEncodeSteps; ++i)
      t[i] = std::uint32_t(std::lround(LinearToSrgb(float(i) / kFimEncodeSteps) * 255.0f));
    return t;
  }();
  return table;
}

constexpr int kFimCurveSteps = 4096;
struct FimCurves {
  float encode[kFimCurveSteps + 2];
  float decode[kFimCurveSteps + 2];
};
const FimCurves& FimCurveTables() {
  static const FimCurves curves = [] {
    FimCurves c{};
    // Two extra entries let FimLookup read i + 1 when x is exactly 1 (i = 4096); x is capped at 1,
    // so the last entry repeats the value at 1.
    for (int i = 0; i <= kFimCurveSteps + 1; ++i) {
      const float x = std::min(1.0f, float(i) / kFimCurveSteps);
      c.encode[i] = LinearToSrgb(x);
      c.decode[i] = SrgbToLinear(x);
    }
    return c;
  }();
  return curves;
}

// Expects x in [0, 1] and interpolates linearly between neighbouring entries. For x = 0.5, f =
// 2048 with no fraction, so it answers table[2048].
inline float FimLookup(const float* table, float x) {
  const float f = x * kFimCurveSteps;
  const int i = int(f);
  return table[i] + (table[i + 1] - table[i]) * (f - float(i));
}

}  // namespace

float FilterEncodeFast(float v) {
  // The !(v >= 0) test also catches NaN, which maps to 0; negative values follow the linear
  // segment.
  if (!(v >= 0.0f)) return v < 0.0f ? v * 12.92f : 0.0f;
  if (v > 1.0f) return 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  return FimLookup(FimCurveTables().encode, v);
}

float FilterDecodeFast(float e) {
  if (!(e >= 0.0f)) return e < 0.0f ? e / 12.92f : 0.0f;
  if (e > 1.0f) return std::pow((e + 0.055f) / 1.055f, 2.4f);
  return FimLookup(FimCurveTables().decode, e);
}

float SrgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float LinearToSrgb(float v) {
  // Unlike FilterEncodeFast, this clamps to [0, 1], and NaN gives 0.
  if (!(v > 0.0f)) return 0.0f;
  if (v >= 1.0f) return 1.0f;
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

void FilterImage::Free::operator()(float* p) const { std::free(p); }

FilterImage::FilterImage(int width, int height, bool zero)
    : m_width(std::max(0, width)), m_height(std::max(0, height)) {
  if (m_width == 0 || m_height == 0) {
    m_width = m_height = 0;
    return;
  }
  const std::size_t bytes = floatCount() * sizeof(float);
  constexpr std::size_t kHuge = std::size_t(2) << 20;
  void* p = nullptr;
  // aligned_alloc needs a size that is a multiple of the alignment. A 1000×1000 picture
  // (16,000,000 bytes) rounds up to eight 2 MiB pages, 16,777,216 bytes. The madvise result is
  // ignored, since it only advises.
  if (bytes >= 2 * kHuge) {
    p = std::aligned_alloc(kHuge, (bytes + kHuge - 1) / kHuge * kHuge);
    if (p) madvise(p, (bytes + kHuge - 1) / kHuge * kHuge, MADV_HUGEPAGE);
  } else {
    p = std::aligned_alloc(64, (bytes + 63) / 64 * 64);
  }
  if (!p) {
    // No memory for the picture: a null picture, which renders as "no effect".
    m_width = m_height = 0;
    return;
  }
  m_pixels.reset(static_cast<float*>(p));
  // Rows are contiguous, so each band clears one block of memory.
  if (zero)
    FilterParallelRows(m_width, m_height, [this](int y0, int y1) {
      std::memset(row(y0), 0, std::size_t(y1 - y0) * m_width * 4 * sizeof(float));
    });
}

// The delegated constructor already has other's size, so the assignment only copies pixels.
FilterImage::FilterImage(const FilterImage& other) : FilterImage(other.m_width, other.m_height) { *this = other; }

FilterImage& FilterImage::operator=(const FilterImage& other) {
  if (this == &other) return *this;
  // After the move the sizes match, unless allocation failed, which the isNull check below
  // catches.
  if (m_width != other.m_width || m_height != other.m_height) {
    FilterImage fresh(other.m_width, other.m_height);
    *this = std::move(fresh);
  }
  if (isNull() || other.isNull()) return *this;
  FilterParallelRows(m_width, m_height, [&](int y0, int y1) {
    std::memcpy(row(y0), other.row(y0), std::size_t(y1 - y0) * m_width * 4 * sizeof(float));
  });
  return *this;
}

const float* FilterImage::clamped(int x, int y) const {
  x = std::clamp(x, 0, m_width - 1);
  y = std::clamp(y, 0, m_height - 1);
  // Only valid on a non-null picture.
  return m_pixels.get() + (std::size_t(y) * m_width + x) * 4;
}

void FilterImage::sample(double x, double y, float* out) const {
  // Keep far-off points (and NaN) from overflowing the integer conversion below.
  if (!(x > -1.0)) x = -1.0;
  if (!(y > -1.0)) y = -1.0;
  x = std::min(x, double(m_width) + 1.0);
  y = std::min(y, double(m_height) + 1.0);
  // Pixel centres sit at i + 0.5. For x = 2.75, fx = 2.25, so the result is 75% of column 2 and
  // 25% of column 3.
  const double fx = x - 0.5, fy = y - 0.5;
  const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
  const float tx = float(fx - x0), ty = float(fy - y0);
  const float* p00 = clamped(x0, y0);
  const float* p10 = clamped(x0 + 1, y0);
  const float* p01 = clamped(x0, y0 + 1);
  const float* p11 = clamped(x0 + 1, y0 + 1);
  for (int c = 0; c < 4; ++c) {
    const float a = p00[c] + (p10[c] - p00[c]) * tx;
    const float b = p01[c] + (p11[c] - p01[c]) * tx;
    out[c] = a + (b - a) * ty;
  }
}

FilterImage FilterImage::fromQImage(const QImage& source) {
  FilterImage out;
  fromQImage(source, out);
  return out;
}

void FilterImage::fromQImage(const QImage& source, FilterImage& out) {
  if (source.isNull()) {
    out = FilterImage();
    return;
  }
  QImage image = source;
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
    image = image.convertToFormat(QImage::Format_ARGB32);
  // The existing buffer is kept only when it has pixels and the right size.
  if (out.m_width != image.width() || out.m_height != image.height() || !out.m_pixels)
    out = FilterImage(image.width(), image.height());
  if (out.isNull()) return;
  const float* levels = FimDecodeTable().data();
  const FilterRowKernels& kernels = FilterActiveRowKernels();
  FilterParallelRows(out.m_width, out.m_height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      // Qt scanlines run top-down; with height 100, row 0 reads scanline 99.
      const auto* src = reinterpret_cast<const std::uint32_t*>(image.constScanLine(out.m_height - 1 - y));
      kernels.decodePixels(src, out.row(y), out.m_width, levels);
    }
  });
}

QImage FilterImage::toQImage(bool keepAlpha) const {
  if (isNull()) return {};
  QImage image(m_width, m_height, keepAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image.isNull()) return {};
  toQImageRows(image, 0);
  return image;
}

void FilterImage::toQImageRows(QImage& image, int firstRow) const {
  // A target that is too narrow or too short is left untouched, without any signal.
  if (isNull() || image.width() < m_width || firstRow < 0 || firstRow + m_height > image.height()) return;
  const std::uint32_t* levels = FimEncodeTable().data();
  const FilterRowKernels& kernels = FilterActiveRowKernels();
  // Premultiplied colour over opaque black is the colour itself.
  const auto encode = image.format() == QImage::Format_ARGB32 ? kernels.encodePixelsAlpha : kernels.encodePixels;
  FilterParallelRows(m_width, m_height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      // With firstRow 10 and height 5, row 0 lands on scanline 14.
      auto* dst = reinterpret_cast<std::uint32_t*>(image.scanLine(firstRow + m_height - 1 - y));
      encode(row(y), dst, m_width, levels);
    }
  });
}

namespace {
// One flag per thread, so a scope on one thread does not serialise work started by another.
thread_local bool t_filterSerial = false;
}  // namespace

// Saving the previous value makes nested scopes restore correctly.
FilterSerialScope::FilterSerialScope() : m_was(t_filterSerial) { t_filterSerial = true; }
FilterSerialScope::~FilterSerialScope() { t_filterSerial = m_was; }

void FilterParallelRows(int width, int height, const std::function<void(int y0, int y1)>& fn) {
  if (height <= 0) return;
  if (t_filterSerial) {
    fn(0, height);
    return;
  }
  // Width is floored at 1 so that a zero-width call still counts its rows.
  const long long pixels = (long long)std::max(width, 1) * height;
  int threads = int(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
  if (pixels < 65536) threads = 1;
  // Each band keeps at least 8 rows. For 1920×1080 on 16 cores this gives 8 threads of 135 rows; a
  // 1000×20 picture has fewer than 65536 pixels and runs on one thread.
  threads = std::min(threads, std::max(1, height / 8));
  if (threads <= 1) {
    fn(0, height);
    return;
  }
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  // Bands round up, so the last band may be short or empty. For height 17 and 2 threads: [0, 9)
  // and [9, 17).
  const int band = (height + threads - 1) / threads;
  for (int t = 1; t < threads; ++t) {
    const int y0 = t * band, y1 = std::min(height, y0 + band);
    if (y0 < y1) workers.emplace_back([&fn, y0, y1] { fn(y0, y1); });
  }
  // The caller does the first band itself; fn must tolerate concurrent calls on disjoint bands.
  // Joining before return keeps the captured fn alive.
  fn(0, std::min(height, band));
  for (std::thread& w : workers) w.join();
}
