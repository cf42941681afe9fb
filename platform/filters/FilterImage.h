#pragma once

#include <QImage>

#include <cstddef>
#include <functional>
#include <memory>

// A picture as the filters work on it: float RGBA, premultiplied, linear light, row 0 at the
// bottom so that pixel (i, j) has its centre at (i + 0.5, j + 0.5) in the filters' frame
// (origin bottom left, y up, angles counter-clockwise). Each render owns its buffers.
class FilterImage {
 public:
  FilterImage() = default;
  // Pixels are left unset unless `zero` asks for transparent black (kernels write every pixel).
  FilterImage(int width, int height, bool zero = false);
  FilterImage(const FilterImage& other);
  FilterImage& operator=(const FilterImage& other);
  FilterImage(FilterImage&&) noexcept = default;
  FilterImage& operator=(FilterImage&&) noexcept = default;

  bool isNull() const { return m_width <= 0 || m_height <= 0; }
  int width() const { return m_width; }
  int height() const { return m_height; }
  float* row(int y) { return m_pixels.get() + std::size_t(y) * m_width * 4; }
  const float* row(int y) const { return m_pixels.get() + std::size_t(y) * m_width * 4; }
  // The pixel at (x, y), coordinates held to the picture (edge clamped).
  const float* clamped(int x, int y) const;
  // Bilinear sample at a point of the frame, edge clamped; writes 4 floats.
  void sample(double x, double y, float* out) const;

  // An sRGB picture (any format) turned into linear premultiplied floats.
  static FilterImage fromQImage(const QImage& image);
  // The same into `into`, whose buffer is reused when it has the size already.
  static void fromQImage(const QImage& image, FilterImage& into);
  // Back to 8-bit sRGB: composited over opaque black into an opaque RGB32 picture, or with
  // `keepAlpha` into an ARGB32 picture holding each pixel's alpha and unpremultiplied colour.
  QImage toQImage(bool keepAlpha = false) const;
  // The same into rows [firstRow, firstRow + height()) of an image at least as wide: alpha is
  // kept when it is ARGB32, else the pixels land over black (RGB32).
  void toQImageRows(QImage& out, int firstRow) const;

 private:
  struct Free {
    void operator()(float* p) const;
  };
  std::size_t floatCount() const { return std::size_t(m_width) * m_height * 4; }

  int m_width = 0;
  int m_height = 0;
  // Large pictures go into huge pages: a 24-megapixel picture is 384 MB of floats, and
  // faulting it in 4 KB pages costs more than most filters.
  std::unique_ptr<float[], Free> m_pixels;
};

float SrgbToLinear(float value);
float LinearToSrgb(float value);
// The same curves from interpolated tables (within 2e-5), for kernels that work on perceived
// values pixel by pixel. Values outside 0 to 1 follow the curve's formula.
float FilterEncodeFast(float linear);
float FilterDecodeFast(float encoded);
// Rec. 709 luminance of linear RGB.
inline float FilterLuma(const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }

// Runs fn over row bands [y0, y1) of a picture of the given size on several threads (one band
// when the picture is small, or inside a FilterSerialScope); returns when all are done.
void FilterParallelRows(int width, int height, const std::function<void(int y0, int y1)>& fn);

// While one stands, FilterParallelRows on this thread runs on this thread only (for work that
// is already split between threads).
class FilterSerialScope {
 public:
  FilterSerialScope();
  ~FilterSerialScope();
  FilterSerialScope(const FilterSerialScope&) = delete;
  FilterSerialScope& operator=(const FilterSerialScope&) = delete;

 private:
  bool m_was;
};
