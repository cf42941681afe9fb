/*
 * Geometric warps, halftone screens, cell effects, edge detectors and tilings. Most kernels hand
 * FilterWarp a lambda that, for an output point (x, y), writes the source point (sx, sy) to read
 * and returns true, or returns false where there is no source point. The tilings go through
 * FkwFramed, which moves a point into a frame about inputCenter turned back by inputAngle, folds
 * it there and maps the result back. The halftones go through FkwHalftone, which builds a new grey
 * image by comparing each pixel's sRGB lightness with a pattern in [0, 1]. Crystallize and
 * Pointillize use FkwHash to place one fixed random point per grid cell.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "FilterKernelSupport.h"
#include "FilterKernels.h"

namespace {

struct FkwCircle {
  double cx, cy, radius;
};

FkwCircle FkwReadCircle(const FilterArgs& a) {
  const FilterVector c = a.vector(QStringLiteral("inputCenter"));
  return {c.x, c.y, a.number(QStringLiteral("inputRadius"))};
}

// A triangle wave of period 2w: 0 → 0, w → w, 2w → 0 (mirrors tiles into each other).
double FkwFold(double v, double w) {
  // fmod keeps the sign of v, so negatives are shifted up by the period: with w = 2, v = −1 gives
  // p = −1, then m = 3, then 4 − 3 = 1.
  const double p = std::fmod(v, 2 * w);
  const double m = p < 0 ? p + 2 * w : p;
  return m <= w ? m : 2 * w - m;
}

double FkwMod(double v, double w) {
  // A modulo that, unlike fmod, maps negatives into [0, w): v = −1, w = 4 gives 3.
  const double m = std::fmod(v, w);
  return m < 0 ? m + w : m;
}

// A fixed pseudo-random number in [0, 1) for a grid cell (same picture every render).
double FkwHash(std::int64_t i, std::int64_t j, std::uint32_t salt) {
  // Cell indices and salt are mixed by multiplications and xor-shifts; different salts give
  // unrelated numbers for the same cell, so one salt can supply x and another y.
  std::uint64_t h = std::uint64_t(i) * 0x9E3779B97F4A7C15ull ^
                    (std::uint64_t(j) + 0x632BE59BD9B4E019ull + salt) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  // The top 53 bits divided by 2^53 give a double in [0, 1).
  return double(h >> 11) / double(1ull << 53);
}

// The perceived lightness of a pixel, 0 to 1 (halftones threshold against it).
float FkwLightness(const FilterImage& in, int x, int y) {
  // Pixels are four floats wide, RGBA.
  const float* p = in.row(y) + std::size_t(x) * 4;
  // Luma is divided by alpha to get the colour's own brightness, and transparent pixels count as
  // black.
  return LinearToSrgb(p[3] > 0 ? FilterLuma(p) / p[3] : 0.0f);
}

// Halftone: a threshold pattern t(x, y) in [0, 1]; lighter than the pattern gives white.
template <class Pattern>
FilterImage FkwHalftone(const FilterImage& in, const FilterArgs& a, Pattern pattern) {
  // soft is half the width of the grey transition: sharpness 0 gives 0.5, and sharpness 1 or more
  // is held at 0.005 to keep the division below finite.
  const float soft = std::max(0.01f, float(1.0 - a.number(QStringLiteral("inputSharpness")))) * 0.5f;
  FilterImage out(in.width(), in.height());
  FilterParallelRows(in.width(), in.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < in.width(); ++x) {
        const float l = FkwLightness(in, x, y);
        // The pattern is sampled at the pixel centre. v is 0.5 where lightness equals the
        // threshold and reaches 0 or 1 once they differ by soft; with soft 0.5, l − t = 0.25 gives
        // 0.75.
        const float v = std::clamp(0.5f + (l - float(pattern(x + 0.5, y + 0.5))) / (2.0f * soft), 0.0f, 1.0f);
        float* d = out.row(y) + std::size_t(x) * 4;
        const float alpha = in.row(y)[std::size_t(x) * 4 + 3];
        // The grey is multiplied by the source alpha and the alpha is kept, so transparent areas
        // stay transparent.
        d[0] = d[1] = d[2] = v * alpha;
        d[3] = alpha;
      }
  });
  return out;
}

// (u, v): the point relative to the centre, turned back by the pattern's angle.
struct FkwFrame {
  double cx, cy, angle;
  // toLocal and toPicture are inverses: one subtracts the centre and turns by −angle, the other
  // turns by angle and adds the centre back.
  void toLocal(double x, double y, double& u, double& v) const { FilterRotate(-angle, x - cx, y - cy, u, v); }
  void toPicture(double u, double v, double& x, double& y) const {
    FilterRotate(angle, u, v, x, y);
    x += cx;
    y += cy;
  }
};

FkwFrame FkwReadFrame(const FilterArgs& a) {
  const FilterVector c = a.vector(QStringLiteral("inputCenter"));
  return {c.x, c.y, a.number(QStringLiteral("inputAngle"))};
}

// A warp in the pattern's own frame (about the centre, turned back by the angle): fn(u, v, &pu,
// &pv) names the point of that frame seen at (u, v).
template <class Fn>
FilterImage FkwFramed(const FilterImage& in, const FilterArgs& a, Fn fn) {
  const FkwFrame f = FkwReadFrame(a);
  // Always returns true: every output point gets a source point.
  return FilterWarp(in, [=](double x, double y, double& sx, double& sy) {
    double u = 0, v = 0, pu = 0, pv = 0;
    f.toLocal(x, y, u, v);
    fn(u, v, pu, pv);
    f.toPicture(pu, pv, sx, sy);
    return true;
  });
}

// The picture turns counter-clockwise about the centre by angle × (1 − r / radius)^power inside
// the circle: look back the other way.
FilterImage FkwSwirl(FilterImage&& in, const FilterArgs& a, int power) {
  const FkwCircle k = FkwReadCircle(a);
  const double angle = a.number(QStringLiteral("inputAngle"));
  return FilterWarp(in, [=](double x, double y, double& sx, double& sy) {
    const double dx = x - k.cx, dy = y - k.cy, r = std::hypot(dx, dy);
    // The turn is the full angle at the centre and 0 at the rim and beyond; with power 2, a point
    // halfway out turns by a quarter of the angle.
    const double turn = r < k.radius ? angle * std::pow(1 - r / k.radius, power) : 0.0;
    double rx = 0, ry = 0;
    // Turning by −turn finds where the shown point came from, so the picture itself appears turned
    // by +turn.
    FilterRotate(-turn, dx, dy, rx, ry);
    sx = k.cx + rx;
    sy = k.cy + ry;
    return true;
  });
}

}  // namespace

FilterImage KernelBumpDistortion(FilterImage&& in, const FilterArgs& a) {
  const FkwCircle k = FkwReadCircle(a);
  const double scale = a.number(QStringLiteral("inputScale"));
  return FilterWarp(in, [=](double x, double y, double& sx, double& sy) {
    const double dx = x - k.cx, dy = y - k.cy, r = std::hypot(dx, dy);
    double f = 1;
    if (r < k.radius) {
      // t is 1 at the centre and 0 at the rim, so f returns smoothly to 1 at the edge of the
      // circle.
      const double t = 1 - (r / k.radius) * (r / k.radius);
      // At the centre f = 1 − scale: scale 0.5 reads from half the distance, which enlarges the
      // middle; a negative scale reads from further out and shrinks it.
      f = 1 - scale * t * t;
    }
    sx = k.cx + dx * f;
    sy = k.cy + dy * f;
    return true;
  });
}

FilterImage KernelBumpDistortionLinear(FilterImage&& in, const FilterArgs& a) {
  const FkwCircle k = FkwReadCircle(a);
  const double scale = a.number(QStringLiteral("inputScale")), angle = a.number(QStringLiteral("inputAngle"));
  // The bulge runs along the line through the centre at the angle; points move across it.
  const double nx = -std::sin(angle), ny = std::cos(angle);
  return FilterWarp(in, [=](double x, double y, double& sx, double& sy) {
    // d is the signed distance from that line.
    const double dx = x - k.cx, dy = y - k.cy, d = dx * nx + dy * ny;
    double shift = 0;
    if (std::abs(d) < k.radius) {
      const double t = 1 - (d / k.radius) * (d / k.radius);
      // Only the part across the line moves: positive scale reads from nearer the line, widening
      // what lies on it.
      shift = -d * scale * t * t;
    }
    sx = x + nx * shift;
    sy = y + ny * shift;
    return true;
  });
}

FilterImage KernelPinchDistortion(FilterImage&& in, const FilterArgs& a) {
  const FkwCircle k = FkwReadCircle(a);
  const double scale = a.number(QStringLiteral("inputScale"));
  return FilterWarp(in, [=](double x, double y, double& sx, double& sy) {
    const double dx = x - k.cx, dy = y - k.cy, r = std::hypot(dx, dy);
    double f = 1;
    // r > 0 keeps the division 1 / t and pow of zero away from the exact centre.
    if (r < k.radius && r > 0) {
      const double t = r / k.radius;
      // Reaches outwards near the centre (the picture is pulled in), never past the circle.
      f = std::min(std::pow(t, -scale * (1 - t)), 1 / t);
    }
    sx = k.cx + dx * f;
    sy = k.cy + dy * f;
    return true;
  });
}

// Power 2; the vortex below uses 3, so its turn falls off faster towards the rim.
FilterImage KernelTwirlDistortion(FilterImage&& in, const FilterArgs& a) { return FkwSwirl(std::move(in), a, 2); }

FilterImage KernelVortexDistortion(FilterImage&& in, const FilterArgs& a) { return FkwSwirl(std::move(in), a, 3); }

FilterImage KernelHoleDistortion(FilterImage&& in, const FilterArgs& a) {
  const FkwCircle k = FkwReadCircle(a);
  return FilterWarp(in, [=](double x, double y, double& sx, double& sy) {
    const double dx = x - k.cx, dy = y - k.cy, r = std::hypot(dx, dy);
    // Inside the circle there is no source point.
    if (r <= k.radius) return false;
    // Reads from distance √(r² − R²): with R = 3, a point at r = 5 reads from 4, a point just
    // outside the rim reads from near the centre, and far points barely move.
    const double f = std::sqrt(r * r - k.radius * k.radius) / r;
    sx = k.cx + dx * f;
    sy = k.cy + dy * f;
    return true;
  });
}

FilterImage KernelCircleSplashDistortion(FilterImage&& in, const FilterArgs& a) {
  const FkwCircle k = FkwReadCircle(a);
  return FilterWarp(in, [=](double x, double y, double& sx, double& sy) {
    const double dx = x - k.cx, dy = y - k.cy, r = std::hypot(dx, dy);
    // Outside the circle every point reads the rim point on its own ray, so the rim's colours
    // stream outwards; inside nothing moves.
    const double f = r > k.radius ? k.radius / r : 1;
    sx = k.cx + dx * f;
    sy = k.cy + dy * f;
    return true;
  });
}

FilterImage KernelLightTunnel(FilterImage&& in, const FilterArgs& a) {
  const FkwCircle k = FkwReadCircle(a);
  const double rotation = a.number(QStringLiteral("inputRotation"));
  return FilterWarp(in, [=](double x, double y, double& sx, double& sy) {
    const double dx = x - k.cx, dy = y - k.cy, r = std::hypot(dx, dy);
    // Outside the circle, or for a radius of zero or less, the picture is unchanged.
    if (r >= k.radius || k.radius <= 0) {
      sx = x;
      sy = y;
      return true;
    }
    // Inside, the circle's rim spirals inwards, turning more the deeper it goes.
    const double phi = std::atan2(dy, dx) + rotation * std::log(k.radius / std::max(r, 1e-3));
    // Every point inside reads from the rim itself, at the turned angle.
    sx = k.cx + k.radius * std::cos(phi);
    sy = k.cy + k.radius * std::sin(phi);
    return true;
  });
}

FilterImage KernelTorusLensDistortion(FilterImage&& in, const FilterArgs& a) {
  const FkwCircle k = FkwReadCircle(a);
  const double half = a.number(QStringLiteral("inputWidth")) / 2,
               refraction = a.number(QStringLiteral("inputRefraction"));
  return FilterWarp(in, [=](double x, double y, double& sx, double& sy) {
    const double dx = x - k.cx, dy = y - k.cy, r = std::hypot(dx, dy);
    sx = x;
    sy = y;
    // Only points in the ring |r − R| < half move; a zero width or the exact centre also leaves
    // the point alone.
    if (half <= 0 || r <= 0 || std::abs(r - k.radius) >= half) return true;
    // u runs from −1 at the inner edge to 1 at the outer edge of the ring.
    const double u = (r - k.radius) / half;
    // The shift is zero at both edges and the middle of the ring; with positive refraction the
    // inner half reads from further out and the outer half from further in.
    const double bent = r - refraction * half * u * std::sqrt(1 - u * u);
    sx = k.cx + dx / r * bent;
    sy = k.cy + dy / r * bent;
    return true;
  });
}

FilterImage KernelCircularScreen(FilterImage&& in, const FilterArgs& a) {
  const FilterVector c = a.vector(QStringLiteral("inputCenter"));
  const double w = std::max(1e-3, a.number(QStringLiteral("inputWidth")));
  return FkwHalftone(in, a, [=](double x, double y) {
    // Concentric rings about the centre with period w; the threshold is 1 on radii that are whole
    // multiples of w.
    return 0.5 + 0.5 * std::cos(2 * kFilterPi * std::hypot(x - c.x, y - c.y) / w);
  });
}

FilterImage KernelDotScreen(FilterImage&& in, const FilterArgs& a) {
  const FkwFrame f = FkwReadFrame(a);
  const double w = std::max(1e-3, a.number(QStringLiteral("inputWidth")));
  return FkwHalftone(in, a, [=](double x, double y) {
    double u = 0, v = 0;
    f.toLocal(x, y, u, v);
    // fu, fv: the offset from the centre of the w-sized cell in the turned frame, each in [−0.5,
    // 0.5).
    const double fu = FkwMod(u, w) / w - 0.5, fv = FkwMod(v, w) / w - 0.5;
    // Scaling by √2 makes the cell corner reach distance 1, so the threshold is 1 at the cell
    // centre and 0 at the corners: dark dots grow from the centres as the picture darkens.
    return 1.0 - std::min(1.0, std::hypot(fu, fv) * std::sqrt(2.0));
  });
}

FilterImage KernelLineScreen(FilterImage&& in, const FilterArgs& a) {
  const FkwFrame f = FkwReadFrame(a);
  const double w = std::max(1e-3, a.number(QStringLiteral("inputWidth")));
  return FkwHalftone(in, a, [=](double x, double y) {
    double u = 0, v = 0;
    f.toLocal(x, y, u, v);
    // Straight stripes along u with period w, turned by the angle.
    return 0.5 + 0.5 * std::cos(2 * kFilterPi * v / w);
  });
}

FilterImage KernelHatchedScreen(FilterImage&& in, const FilterArgs& a) {
  const FkwFrame f = FkwReadFrame(a);
  const double w = std::max(1e-3, a.number(QStringLiteral("inputWidth")));
  return FkwHalftone(in, a, [=](double x, double y) {
    double u = 0, v = 0;
    f.toLocal(x, y, u, v);
    // Two crossed stripe sets; the larger threshold wins, and the factor 0.9 caps it, so a pixel
    // lighter than 0.9 + soft comes out white everywhere.
    return std::max(0.5 + 0.5 * std::cos(2 * kFilterPi * v / w), 0.5 + 0.5 * std::cos(2 * kFilterPi * u / w)) * 0.9;
  });
}

FilterImage KernelCrystallize(FilterImage&& in, const FilterArgs& a) {
  const double r = std::max(1.0, a.number(QStringLiteral("inputRadius")));
  const FilterVector c = a.vector(QStringLiteral("inputCenter"));
  // Each pixel takes the colour at the nearest of one random point per grid cell.
  return FilterWarp(in, [=](double x, double y, double& sx, double& sy) {
    // Grid coordinates in cells of size r, with the origin at the centre.
    const double gx = (x - c.x) / r, gy = (y - c.y) / r;
    const auto ci = std::int64_t(std::floor(gx)), cj = std::int64_t(std::floor(gy));
    double best = 1e300;
    // Only the 3 × 3 block of cells around the pixel's own cell is searched.
    for (std::int64_t j = cj - 1; j <= cj + 1; ++j)
      for (std::int64_t i = ci - 1; i <= ci + 1; ++i) {
        // Salts 1 and 2 give the point's x and y; it can lie anywhere in its cell.
        const double px = i + FkwHash(i, j, 1), py = j + FkwHash(i, j, 2);
        const double d = (px - gx) * (px - gx) + (py - gy) * (py - gy);
        if (d < best) {
          best = d;
          // Written only on improvement; the first candidate always improves on 1e300, so sx and
          // sy are always set.
          sx = c.x + px * r;
          sy = c.y + py * r;
        }
      }
    return true;
  });
}

FilterImage KernelPointillize(FilterImage&& in, const FilterArgs& a) {
  const double r = std::max(1.0, a.number(QStringLiteral("inputRadius")));
  const FilterVector c = a.vector(QStringLiteral("inputCenter"));
  FilterImage out(in.width(), in.height());
  FilterParallelRows(in.width(), in.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < in.width(); ++x) {
        const double gx = (x + 0.5 - c.x) / r, gy = (y + 0.5 - c.y) / r;
        const auto ci = std::int64_t(std::floor(gx)), cj = std::int64_t(std::floor(gy));
        double best = 1e300, bx = 0, by = 0;
        for (std::int64_t j = cj - 1; j <= cj + 1; ++j)
          for (std::int64_t i = ci - 1; i <= ci + 1; ++i) {
            // Salts 3 and 4, with the point kept in [0.15, 0.85) of its cell, away from the cell's
            // sides.
            const double px = i + 0.15 + 0.7 * FkwHash(i, j, 3), py = j + 0.15 + 0.7 * FkwHash(i, j, 4);
            const double d = (px - gx) * (px - gx) + (py - gy) * (py - gy);
            if (d < best) best = d, bx = px, by = py;
          }
        float* d = out.row(y) + std::size_t(x) * 4;
        // Dots of the picture's colour on a white ground.
        if (best < 0.5 * 0.5)
          in.sample(c.x + bx * r, c.y + by * r, d);
        else
          d[0] = d[1] = d[2] = d[3] = 1.0f;
      }
  });
  return out;
}

FilterImage KernelPixellate(FilterImage&& in, const FilterArgs& a) {
  const double s = std::max(1.0, a.number(QStringLiteral("inputScale")));
  const FilterVector c = a.vector(QStringLiteral("inputCenter"));
  return FilterWarp(in, [=](double x, double y, double& sx, double& sy) {
    // Snaps to the centre of the s-sized block counted from the centre point: with c.x = 0 and s =
    // 8, x = 13 gives floor(1.625) = 1 and so 12.
    sx = c.x + (std::floor((x - c.x) / s) + 0.5) * s;
    sy = c.y + (std::floor((y - c.y) / s) + 0.5) * s;
    return true;
  });
}

FilterImage KernelHexagonalPixellate(FilterImage&& in, const FilterArgs& a) {
  const double s = std::max(1.0, a.number(QStringLiteral("inputScale")));
  const FilterVector c = a.vector(QStringLiteral("inputCenter"));
  // Hexagon centres form two offset rectangular lattices; the nearer centre wins.
  const double w = s, h = s * std::sqrt(3.0);
  return FilterWarp(in, [=](double x, double y, double& sx, double& sy) {
    const double u = x - c.x, v = y - c.y;
    const double ax = (std::floor(u / w) + 0.5) * w, ay = (std::floor(v / h) + 0.5) * h;
    const double bx = std::floor(u / w + 0.5) * w, by = std::floor(v / h + 0.5) * h;
    // Ties go to lattice A.
    const bool a1 = std::hypot(u - ax, v - ay) <= std::hypot(u - bx, v - by);
    sx = c.x + (a1 ? ax : bx);
    sy = c.y + (a1 ? ay : by);
    return true;
  });
}

FilterImage KernelEdges(FilterImage&& in, const FilterArgs& a) {
  const float k = float(a.number(QStringLiteral("inputIntensity")));
  FilterImage out(in.width(), in.height());
  FilterParallelRows(in.width(), in.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < in.width(); ++x) {
        float* d = out.row(y) + std::size_t(x) * 4;
        for (int c = 0; c < 3; ++c) {
          // clamped repeats the border pixels, so the edges of the picture get no false gradient.
          auto p = [&](int dx, int dy) { return in.clamped(x + dx, y + dy)[c]; };
          // Sobel kernels in x and y, per channel.
          const float gx = p(1, -1) + 2 * p(1, 0) + p(1, 1) - p(-1, -1) - 2 * p(-1, 0) - p(-1, 1);
          const float gy = p(-1, 1) + 2 * p(0, 1) + p(1, 1) - p(-1, -1) - 2 * p(0, -1) - p(1, -1);
          // Gradient length times intensity.
          d[c] = k * std::sqrt(gx * gx + gy * gy);
        }
        d[3] = in.row(y)[std::size_t(x) * 4 + 3];
        // Colour is capped at alpha, so a pixel never gets more colour than its alpha.
        for (int c = 0; c < 3; ++c) d[c] = std::min(d[c], d[3]);
      }
  });
  return out;
}

FilterImage KernelEdgeWork(FilterImage&& in, const FilterArgs& a) {
  // The blur's sigma is a third of the radius.
  const FilterImage smooth = FilterGaussian(in, a.number(QStringLiteral("inputRadius")) / 3.0);
  FilterImage out(in.width(), in.height());
  FilterParallelRows(in.width(), in.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < in.width(); ++x) {
        auto l = [&](int dx, int dy) { return LinearToSrgb(FilterLuma(smooth.clamped(x + dx, y + dy))); };
        // Central differences of the smoothed picture's sRGB luma.
        const float gx = l(1, 0) - l(-1, 0), gy = l(0, 1) - l(0, -1);
        // White strokes where brightness changes, black elsewhere.
        const float v = std::clamp(std::sqrt(gx * gx + gy * gy) * 4.0f, 0.0f, 1.0f);
        float* d = out.row(y) + std::size_t(x) * 4;
        d[0] = d[1] = d[2] = v;
        // The output is opaque whatever the input alpha.
        d[3] = 1.0f;
      }
  });
  return out;
}

FilterImage KernelKaleidoscope(FilterImage&& in, const FilterArgs& a) {
  // Count is at least 1; a count of 6 gives sectors of 60 degrees.
  const double sector = 2 * kFilterPi / std::max(1.0, a.number(QStringLiteral("inputCount")));
  return FkwFramed(in, a, [=](double u, double v, double& pu, double& pv) {
    const double r = std::hypot(u, v);
    double phi = FkwMod(std::atan2(v, u), sector);
    // Mirrors the angle about the middle of its sector, so neighbouring sectors are mirror images:
    // at 60-degree sectors, 50 degrees reads from 10.
    if (phi > sector / 2) phi = sector - phi;
    pu = r * std::cos(phi);
    pv = r * std::sin(phi);
  });
}

FilterImage KernelEightfoldReflectedTile(FilterImage&& in, const FilterArgs& a) {
  const double w = std::max(1.0, a.number(QStringLiteral("inputWidth")));
  return FkwFramed(in, a, [=](double u, double v, double& pu, double& pv) {
    pu = FkwFold(u, w / 2);
    pv = FkwFold(v, w / 2);
    // Folding both axes into [0, w/2] gives four mirrored copies; swapping so pu ≥ pv mirrors
    // again across the diagonal, making eight.
    if (pv > pu) std::swap(pu, pv);
  });
}

FilterImage KernelFourfoldRotatedTile(FilterImage&& in, const FilterArgs& a) {
  const double w = std::max(1.0, a.number(QStringLiteral("inputWidth")));
  return FkwFramed(in, a, [=](double u, double v, double& pu, double& pv) {
    const auto i = std::int64_t(std::floor(u / w)), j = std::int64_t(std::floor(v / w));
    // Local coordinates about the tile's centre, turned a quarter per step of the tile index.
    double lu = FkwMod(u, w) - w / 2, lv = FkwMod(v, w) - w / 2;
    // Adding 4 and taking the remainder again keeps negative tiles in 0 to 3: i = −1, j = 0 gives
    // −1 % 4 = −1, then 3.
    const int quarter = int(((i + 2 * j) % 4 + 4) % 4);
    for (int q = 0; q < quarter; ++q) {
      const double t = lu;
      // (lu, lv) → (−lv, lu) is a quarter turn.
      lu = -lv;
      lv = t;
    }
    pu = lu + w / 2;
    pv = lv + w / 2;
  });
}

FilterImage KernelTriangleTile(FilterImage&& in, const FilterArgs& a) {
  const double w = std::max(1.0, a.number(QStringLiteral("inputWidth")));
  // h is the height of an equilateral triangle with side w.
  const double h = w * std::sqrt(3.0) / 2;
  return FkwFramed(in, a, [=](double u, double v, double& pu, double& pv) {
    pu = FkwFold(u, w / 2);
    pv = FkwFold(v, h);
    // Fold the part above the triangle's slanted side back across it.
    if (pv > pu * std::sqrt(3.0)) {
      const double nx = -std::sqrt(3.0) / 2, ny = 0.5, d = pu * nx + pv * ny;
      pu -= 2 * d * nx;
      pv -= 2 * d * ny;
    }
  });
}

FilterImage KernelOpTile(FilterImage&& in, const FilterArgs& a) {
  const double w = std::max(1.0, a.number(QStringLiteral("inputWidth")));
  const double scale = std::max(0.01, a.number(QStringLiteral("inputScale")));
  return FkwFramed(in, a, [=](double u, double v, double& pu, double& pv) {
    // Rings of tiles: each ring reflects a tile of the centre, shrunk by the scale.
    const double ring = std::floor(std::max(std::abs(u), std::abs(v)) / w);
    // With scale 2, ring 2 gets k = 1 + 2 · 1 / 2 = 2, so each outer ring squeezes more of the
    // folded picture into its width.
    const double k = 1.0 + ring * (scale - 1.0) / std::max(1.0, scale);
    pu = FkwFold(u * k, w);
    pv = FkwFold(v * k, w);
  });
}
