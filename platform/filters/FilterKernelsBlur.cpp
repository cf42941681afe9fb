#include <algorithm>
#include <cmath>
#include <vector>

#include "FilterKernelSupport.h"
#include "FilterKernels.h"
#include "FilterRowKernels.h"

namespace {

// Up to this standard deviation a Gaussian is convolved tap by tap.
constexpr double kFkbDirectSigma = 3.0;

// Four floats handled as one (one pixel): the compiler turns these into vector instructions.
typedef float FkbV4 __attribute__((vector_size(16)));

inline FkbV4 FkbLoad(const float* p) {
  FkbV4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void FkbStore(float* p, FkbV4 v) { __builtin_memcpy(p, &v, sizeof v); }

// One separable pass along rows (horizontal) with edge-clamped taps.
void FkbConvolveRows(const FilterImage& in, FilterImage& out, const std::vector<float>& w) {
  const int r = int(w.size() / 2), width = in.width();
  const FilterRowKernels& kernels = FilterActiveRowKernels();
  FilterParallelRows(width, in.height(), [&](int y0, int y1) {
    std::vector<FkbV4> pad(std::size_t(width + 2 * r));
    for (int y = y0; y < y1; ++y) {
      const float* s = in.row(y);
      for (int x = -r; x < width + r; ++x) pad[x + r] = FkbLoad(s + std::size_t(std::clamp(x, 0, width - 1)) * 4);
      kernels.convolveRow(reinterpret_cast<const float*>(pad.data()), out.row(y), width * 4, w.data(), int(w.size()));
    }
  });
}

// The same along columns: whole rows are weighted and added, which keeps memory access linear.
void FkbConvolveColumns(const FilterImage& in, FilterImage& out, const std::vector<float>& w) {
  const int r = int(w.size() / 2), width = in.width(), height = in.height();
  const FilterRowKernels& kernels = FilterActiveRowKernels();
  FilterParallelRows(width, height, [&](int y0, int y1) {
    std::vector<const float*> rows(w.size());
    for (int y = y0; y < y1; ++y) {
      for (int k = -r; k <= r; ++k) rows[k + r] = in.row(std::clamp(y + k, 0, height - 1));
      kernels.convolveColumn(rows.data(), out.row(y), width * 4, w.data(), int(w.size()));
    }
  });
}

// A box average of 2r + 1 pixels along rows, by a running sum (edges repeated).
void FkbBoxRows(const FilterImage& in, FilterImage& out, int r) {
  const int width = in.width();
  const float norm = 1.0f / float(2 * r + 1);
  FilterParallelRows(width, in.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const float* s = in.row(y);
      float* d = out.row(y);
      auto px = [&](int x) { return FkbLoad(s + std::size_t(std::clamp(x, 0, width - 1)) * 4); };
      FkbV4 acc = {0, 0, 0, 0};
      for (int k = -r; k <= r; ++k) acc += px(k);
      for (int x = 0; x < width; ++x) {
        FkbStore(d + std::size_t(x) * 4, acc * norm);
        acc += px(x + r + 1) - px(x - r);
      }
    }
  });
}

// The same along columns: a row of running sums slides down the band.
void FkbBoxColumns(const FilterImage& in, FilterImage& out, int r) {
  const int width = in.width(), height = in.height();
  const FilterRowKernels& kernels = FilterActiveRowKernels();
  const float norm = 1.0f / float(2 * r + 1);
  FilterParallelRows(width, height, [&](int y0, int y1) {
    const std::size_t n = std::size_t(width) * 4;
    std::vector<float> acc(n, 0.0f);
    auto rowAt = [&](int y) { return in.row(std::clamp(y, 0, height - 1)); };
    for (int k = y0 - r; k <= y0 + r; ++k) {
      const float* s = rowAt(k);
      for (std::size_t i = 0; i < n; ++i) acc[i] += s[i];
    }
    for (int y = y0; y < y1; ++y)
      kernels.boxColumn(acc.data(), rowAt(y + r + 1), rowAt(y - r), out.row(y), int(n), norm);
  });
}

FilterImage FkbTakeSpare(FilterImage* spare, int width, int height) {
  if (spare && spare->width() == width && spare->height() == height) return std::move(*spare);
  return FilterImage(width, height);
}

// `spare`, when given, is a picture of the input's size that may be overwritten: the result goes
// there instead of into a new one (a 24-megapixel picture is 384 MB to fault in).
FilterImage FkbSeparable(const FilterImage& in, const std::vector<float>& w, FilterImage* spare = nullptr) {
  FilterImage tmp(in.width(), in.height());
  if (tmp.isNull()) return {};
  FkbConvolveRows(in, tmp, w);
  // The rows pass has read the whole input: from here `spare` may be the input's own buffer.
  FilterImage out = FkbTakeSpare(spare, in.width(), in.height());
  if (out.isNull()) return {};
  FkbConvolveColumns(tmp, out, w);
  return out;
}

FilterImage FkbMorphology(const FilterImage& in, double radius, bool maximum) {
  const int r = int(std::round(radius));
  if (r <= 0) return in;
  const int width = in.width(), height = in.height();
  auto pick = [maximum](float a, float b) { return maximum ? std::max(a, b) : std::min(a, b); };
  FilterImage tmp(width, height), out(width, height);
  FilterParallelRows(width, height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < width; ++x) {
        float* d = tmp.row(y) + std::size_t(x) * 4;
        std::copy(in.clamped(x, y), in.clamped(x, y) + 4, d);
        for (int k = -r; k <= r; ++k) {
          const float* s = in.clamped(x + k, y);
          for (int c = 0; c < 4; ++c) d[c] = pick(d[c], s[c]);
        }
      }
  });
  FilterParallelRows(width, height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < width; ++x) {
        float* d = out.row(y) + std::size_t(x) * 4;
        std::copy(tmp.clamped(x, y), tmp.clamped(x, y) + 4, d);
        for (int k = -r; k <= r; ++k) {
          const float* s = tmp.clamped(x, y + k);
          for (int c = 0; c < 4; ++c) d[c] = pick(d[c], s[c]);
        }
      }
  });
  return out;
}

// Lanczos-3 weights for resampling one axis from `from` to `to` samples (scale = to / from).
struct FkbTaps {
  int first = 0;
  std::vector<float> w;
};
std::vector<FkbTaps> FkbLanczosTaps(int from, int to, double scale) {
  std::vector<FkbTaps> taps(std::max(0, to));
  const double support = 3.0 * std::max(1.0, 1.0 / scale), stretch = std::min(1.0, scale);
  auto lanczos = [](double x) {
    if (x == 0) return 1.0;
    if (std::abs(x) >= 3.0) return 0.0;
    const double px = kFilterPi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
  };
  for (int i = 0; i < to; ++i) {
    const double centre = (i + 0.5) / scale;
    const int lo = int(std::floor(centre - support)), hi = int(std::ceil(centre + support));
    FkbTaps& t = taps[i];
    t.first = lo;
    double sum = 0;
    for (int j = lo; j <= hi; ++j) {
      const double v = lanczos((j + 0.5 - centre) * stretch);
      t.w.push_back(float(v));
      sum += v;
    }
    if (sum != 0)
      for (float& v : t.w) v = float(v / sum);
  }
  (void)from;
  return taps;
}

}  // namespace

namespace {

// The taps of a Gaussian of sigma (at most kFkbDirectSigma), summing to 1.
std::vector<float> FkbGaussianTaps(double sigma) {
  const int r = std::max(1, int(std::ceil(3.0 * sigma)));
  std::vector<float> w(2 * r + 1);
  double sum = 0;
  for (int k = -r; k <= r; ++k) sum += (w[k + r] = float(std::exp(-(k * k) / (2.0 * sigma * sigma))));
  for (float& v : w) v = float(v / sum);
  return w;
}

// The Gaussian blur; `spare` as for FkbSeparable (it may be the input itself, which is read
// whole before the first write to the result).
FilterImage FkbGaussian(const FilterImage& in, double sigma, FilterImage* spare) {
  if (sigma <= kFkbDirectSigma) return FkbSeparable(in, FkbGaussianTaps(sigma), spare);
  // Wider blurs: three box averages in each direction, whose widths are chosen so that their
  // combined variance is sigma² (within a few thousandths of the true Gaussian), at a cost that
  // does not grow with the radius.
  const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
  int wl = int(std::floor(ideal));
  if (wl % 2 == 0) --wl;
  const int wu = wl + 2;
  const int m = int(std::round((12.0 * sigma * sigma - 3.0 * wl * wl - 12.0 * wl - 9.0) / (-4.0 * wl - 4.0)));
  FilterImage a(in.width(), in.height()), b;
  if (a.isNull()) return {};
  const FilterImage* src = &in;
  for (int pass = 0; pass < 3; ++pass) {
    const int r = ((pass < m ? wl : wu) - 1) / 2;
    FkbBoxRows(*src, a, r);
    if (pass == 0) {
      // The input is read whole: `spare` may be its own buffer.
      b = FkbTakeSpare(spare, in.width(), in.height());
      if (b.isNull()) return {};
    }
    FkbBoxColumns(a, b, r);
    src = &b;
  }
  return b;
}

}  // namespace

FilterImage FilterGaussian(const FilterImage& in, double sigma) {
  if (!(sigma > 0.05) || in.isNull()) return in;
  return FkbGaussian(in, sigma, nullptr);
}

FilterImage KernelGaussianBlur(FilterImage&& in, const FilterArgs& a) {
  const double sigma = a.number(QStringLiteral("inputRadius"));
  if (!(sigma > 0.05) || in.isNull()) return std::move(in);
  // The input is ours to overwrite: its buffer takes the result.
  return FkbGaussian(in, sigma, &in);
}

FilterImage KernelBoxBlur(FilterImage&& in, const FilterArgs& a) {
  const int r = int(std::round(a.number(QStringLiteral("inputRadius")) / 2.0));
  if (r <= 0) return in;
  return FkbSeparable(in, std::vector<float>(2 * r + 1, 1.0f / float(2 * r + 1)));
}

FilterImage KernelDiscBlur(FilterImage&& in, const FilterArgs& a) {
  const double radius = a.number(QStringLiteral("inputRadius"));
  const int r = int(std::floor(radius));
  if (r <= 0) return in;
  const int width = in.width(), height = in.height();
  // Each row's running sums give any horizontal run at once; a disc is a stack of runs.
  FilterImage sums(width + 1, height);
  FilterParallelRows(width, height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      float* p = sums.row(y);
      const float* s = in.row(y);
      double acc[4] = {0, 0, 0, 0};
      std::fill(p, p + 4, 0.0f);
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 4; ++c) p[(x + 1) * 4 + c] = float(acc[c] += s[x * 4 + c]);
    }
  });
  std::vector<int> half(2 * r + 1);
  for (int k = -r; k <= r; ++k)
    half[k + r] = int(std::floor(std::sqrt(std::max(0.0, radius * radius - double(k) * k))));
  FilterImage out(width, height);
  FilterParallelRows(width, height, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < width; ++x) {
        double acc[4] = {0, 0, 0, 0};
        double count = 0;
        for (int k = -r; k <= r; ++k) {
          const float* p = sums.row(std::clamp(y + k, 0, height - 1));
          const int h = half[k + r], lo = x - h, hi = x + h;
          // The part of the run inside the picture, plus the edge pixel repeated for the rest.
          const int clo = std::max(lo, 0), chi = std::min(hi, width - 1);
          for (int c = 0; c < 4; ++c) {
            double v = p[(chi + 1) * 4 + c] - p[clo * 4 + c];
            if (lo < 0) v += double(-lo) * (p[4 + c] - p[c]);
            if (hi > width - 1) v += double(hi - width + 1) * (p[width * 4 + c] - p[(width - 1) * 4 + c]);
            acc[c] += v;
          }
          count += 2 * h + 1;
        }
        float* d = out.row(y) + std::size_t(x) * 4;
        for (int c = 0; c < 4; ++c) d[c] = float(acc[c] / count);
      }
  });
  return out;
}

FilterImage KernelMorphologyMaximum(FilterImage&& in, const FilterArgs& a) {
  return FkbMorphology(in, a.number(QStringLiteral("inputRadius")), true);
}
FilterImage KernelMorphologyMinimum(FilterImage&& in, const FilterArgs& a) {
  return FkbMorphology(in, a.number(QStringLiteral("inputRadius")), false);
}

FilterImage KernelMotionBlur(FilterImage&& in, const FilterArgs& a) {
  const double radius = a.number(QStringLiteral("inputRadius")), angle = a.number(QStringLiteral("inputAngle"));
  if (radius < 0.5) return in;
  const int n = int(std::ceil(radius));
  const double dx = std::cos(angle), dy = std::sin(angle);
  FilterImage out(in.width(), in.height());
  FilterParallelRows(in.width(), in.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < in.width(); ++x) {
        float acc[4] = {0, 0, 0, 0}, s[4];
        for (int k = -n; k <= n; ++k) {
          const double t = radius * k / n;
          in.sample(x + 0.5 + t * dx, y + 0.5 + t * dy, s);
          for (int c = 0; c < 4; ++c) acc[c] += s[c];
        }
        float* d = out.row(y) + std::size_t(x) * 4;
        for (int c = 0; c < 4; ++c) d[c] = acc[c] / float(2 * n + 1);
      }
  });
  return out;
}

FilterImage KernelZoomBlur(FilterImage&& in, const FilterArgs& a) {
  const FilterVector c = a.vector(QStringLiteral("inputCenter"));
  const double amount = a.number(QStringLiteral("inputAmount"));
  if (amount < 0.5) return in;
  // Each pixel averages the line towards the centre; the line is `amount` long at the
  // picture's farthest corner and shorter nearer the centre.
  const double reach = std::max(1.0, std::hypot(double(in.width()), double(in.height())));
  const int n = std::clamp(int(std::ceil(amount)), 1, 200);
  FilterImage out(in.width(), in.height());
  FilterParallelRows(in.width(), in.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < in.width(); ++x) {
        const double px = x + 0.5 - c.x, py = y + 0.5 - c.y;
        float acc[4] = {0, 0, 0, 0}, s[4];
        for (int k = 0; k <= n; ++k) {
          const double f = 1.0 - (amount / reach) * k / n;
          in.sample(c.x + px * f, c.y + py * f, s);
          for (int ch = 0; ch < 4; ++ch) acc[ch] += s[ch];
        }
        float* d = out.row(y) + std::size_t(x) * 4;
        for (int ch = 0; ch < 4; ++ch) d[ch] = acc[ch] / float(n + 1);
      }
  });
  return out;
}

FilterImage KernelMedian(FilterImage&& in, const FilterArgs&) {
  FilterImage out(in.width(), in.height());
  FilterParallelRows(in.width(), in.height(), [&](int y0, int y1) {
    float v[9];
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < in.width(); ++x) {
        float* d = out.row(y) + std::size_t(x) * 4;
        for (int c = 0; c < 4; ++c) {
          int i = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) v[i++] = in.clamped(x + dx, y + dy)[c];
          std::nth_element(v, v + 4, v + 9);
          d[c] = v[4];
        }
      }
  });
  return out;
}

FilterImage KernelNoiseReduction(FilterImage&& in, const FilterArgs& a) {
  const float noise = float(a.number(QStringLiteral("inputNoiseLevel")));
  const float sharpness = float(a.number(QStringLiteral("inputSharpness")));
  return FilterWithBlur(std::move(in), 1.0, [=](float* p, const float* b) {
    // Small differences are noise and are smoothed; larger ones are edges and sharpened.
    const bool flat = std::abs(FilterLuma(p) - FilterLuma(b)) < noise;
    for (int c = 0; c < 3; ++c) p[c] = flat ? b[c] : std::max(0.0f, p[c] + sharpness * (p[c] - b[c]));
    if (flat) p[3] = b[3];
  });
}

FilterImage KernelUnsharpMask(FilterImage&& in, const FilterArgs& a) {
  const float intensity = float(a.number(QStringLiteral("inputIntensity")));
  const double sigma = a.number(QStringLiteral("inputRadius"));
  const FilterRowKernels& kernels = FilterActiveRowKernels();
  if (sigma > 0.05 && sigma <= kFkbDirectSigma && !in.isNull()) {
    // The vertical pass of the blur hands each blurred row straight to the mask, so the blurred
    // picture is never held whole (one picture fewer to allocate and walk).
    const std::vector<float> w = FkbGaussianTaps(sigma);
    const int r = int(w.size() / 2), width = in.width(), height = in.height();
    FilterImage across(width, height);
    if (across.isNull()) return {};
    FkbConvolveRows(in, across, w);
    FilterParallelRows(width, height, [&](int y0, int y1) {
      std::vector<const float*> rows(w.size());
      std::vector<float> blurred(std::size_t(width) * 4);
      for (int y = y0; y < y1; ++y) {
        for (int k = -r; k <= r; ++k) rows[k + r] = across.row(std::clamp(y + k, 0, height - 1));
        kernels.convolveColumn(rows.data(), blurred.data(), width * 4, w.data(), int(w.size()));
        kernels.unsharp(in.row(y), blurred.data(), width, intensity);
      }
    });
    return std::move(in);
  }
  const FilterImage blurred = FilterGaussian(in, sigma);
  if (blurred.isNull()) return {};
  FilterParallelRows(in.width(), in.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) kernels.unsharp(in.row(y), blurred.row(y), in.width(), intensity);
  });
  return std::move(in);
}

FilterImage KernelSharpenLuminance(FilterImage&& in, const FilterArgs& a) {
  const float sharpness = float(a.number(QStringLiteral("inputSharpness")));
  return FilterWithBlur(std::move(in), a.number(QStringLiteral("inputRadius")), [=](float* p, const float* b) {
    // Only brightness is sharpened: every component is scaled by the same factor.
    const float l = FilterLuma(p), lb = FilterLuma(b);
    const float f = l > 1e-6f ? std::max(0.0f, l + sharpness * (l - lb)) / l : 1.0f;
    for (int c = 0; c < 3; ++c) p[c] *= f;
  });
}

FilterImage KernelBloom(FilterImage&& in, const FilterArgs& a) {
  const float t = float(a.number(QStringLiteral("inputIntensity")));
  return FilterWithBlur(std::move(in), a.number(QStringLiteral("inputRadius")), [=](float* p, const float* b) {
    // Screen of the glow over the picture: brightens, never beyond white.
    for (int c = 0; c < 3; ++c) {
      const float pc = std::min(1.0f, p[c]), bc = std::min(1.0f, b[c]);
      p[c] = std::min(1.0f - (1.0f - pc) * (1.0f - t * bc), p[3]);
    }
  });
}

FilterImage KernelGloom(FilterImage&& in, const FilterArgs& a) {
  const float t = float(a.number(QStringLiteral("inputIntensity")));
  return FilterWithBlur(std::move(in), a.number(QStringLiteral("inputRadius")), [=](float* p, const float* b) {
    // Multiply by the blurred picture's colour as seen (unpremultiplied), so that a transparent
    // ground beside a pixel does not darken it (a dark rim). A blurred alpha within a thousandth
    // of 1 (an opaque picture's) counts as 1: opaque pictures come out exactly as they did.
    const float k = b[3] > 0.0f && std::abs(b[3] - 1.0f) > 1e-3f ? 1.0f / b[3] : 1.0f;
    for (int c = 0; c < 3; ++c) p[c] *= 1.0f - t + t * std::min(1.0f, k * b[c]);
  });
}

FilterImage KernelStraighten(FilterImage&& in, const FilterArgs& a) {
  const double angle = a.number(QStringLiteral("inputAngle"));
  if (angle == 0) return in;
  const double w = in.width(), h = in.height(), cx = w / 2, cy = h / 2;
  const double c = std::abs(std::cos(angle)), s = std::abs(std::sin(angle));
  // Enlarged just enough that the turned picture still covers every corner.
  const double zoom = std::max((w * c + h * s) / w, (w * s + h * c) / h);
  return FilterWarp(in, [=](double x, double y, double& sx, double& sy) {
    double rx = 0, ry = 0;
    FilterRotate(-angle, (x - cx) / zoom, (y - cy) / zoom, rx, ry);
    sx = cx + rx;
    sy = cy + ry;
    return true;
  });
}

FilterImage KernelLanczosScaleTransform(FilterImage&& in, const FilterArgs& a) {
  const double sy = a.number(QStringLiteral("inputScale")), sx = sy * a.number(QStringLiteral("inputAspectRatio"));
  const int ow = std::max(1, int(std::floor(in.width() * sx))), oh = std::max(1, int(std::floor(in.height() * sy)));
  if (ow == in.width() && oh == in.height()) return in;
  const std::vector<FkbTaps> tx = FkbLanczosTaps(in.width(), ow, sx), ty = FkbLanczosTaps(in.height(), oh, sy);
  FilterImage mid(ow, in.height()), out(ow, oh);
  FilterParallelRows(ow, in.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < ow; ++x) {
        float acc[4] = {0, 0, 0, 0};
        const FkbTaps& t = tx[x];
        for (std::size_t k = 0; k < t.w.size(); ++k) {
          const float* s = in.clamped(t.first + int(k), y);
          for (int c = 0; c < 4; ++c) acc[c] += t.w[k] * s[c];
        }
        float* d = mid.row(y) + std::size_t(x) * 4;
        for (int c = 0; c < 4; ++c) d[c] = std::max(0.0f, acc[c]);
      }
  });
  FilterParallelRows(ow, oh, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < ow; ++x) {
        float acc[4] = {0, 0, 0, 0};
        const FkbTaps& t = ty[y];
        for (std::size_t k = 0; k < t.w.size(); ++k) {
          const float* s = mid.clamped(x, t.first + int(k));
          for (int c = 0; c < 4; ++c) acc[c] += t.w[k] * s[c];
        }
        float* d = out.row(y) + std::size_t(x) * 4;
        for (int c = 0; c < 4; ++c) d[c] = std::max(0.0f, acc[c]);
        d[3] = std::min(d[3], 1.0f);
        for (int c = 0; c < 3; ++c) d[c] = std::min(d[c], d[3]);
      }
  });
  return out;
}
