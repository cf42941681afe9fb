#pragma once

#include <algorithm>
#include <cmath>

#include "FilterImage.h"
#include "FilterKernels.h"

// Shared shapes of kernels: pixel-by-pixel colour maps and warps that sample the input.

constexpr double kFilterPi = 3.14159265358979323846;

// fn(rgb) changes un-premultiplied linear RGB of one pixel; alpha stays. The picture is changed
// in place and answered.
template <class Fn>
FilterImage FilterMapColors(FilterImage&& in, Fn fn) {
  FilterImage& out = in;
  FilterParallelRows(in.width(), in.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const float* s = in.row(y);
      float* d = out.row(y);
      for (int x = 0; x < in.width(); ++x, s += 4, d += 4) {
        const float a = s[3];
        if (a <= 0.0f) {
          d[0] = d[1] = d[2] = d[3] = 0.0f;
          continue;
        }
        float rgb[3] = {s[0] / a, s[1] / a, s[2] / a};
        fn(rgb);
        for (int c = 0; c < 3; ++c) d[c] = std::max(0.0f, rgb[c]) * a;
        d[3] = a;
      }
    }
  });
  return std::move(in);
}

// fn(x, y, &sx, &sy) names the point of the input seen at the output point (x, y) (a pixel
// centre in the filters' frame) and answers false where the output is transparent.
template <class Fn>
FilterImage FilterWarp(const FilterImage& in, Fn fn) {
  FilterImage out(in.width(), in.height());
  FilterParallelRows(in.width(), in.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      float* d = out.row(y);
      for (int x = 0; x < in.width(); ++x, d += 4) {
        double sx = 0, sy = 0;
        if (fn(x + 0.5, y + 0.5, sx, sy))
          in.sample(sx, sy, d);
        else
          d[0] = d[1] = d[2] = d[3] = 0.0f;
      }
    }
  });
  return out;
}

inline void FilterRotate(double angle, double x, double y, double& rx, double& ry) {
  const double c = std::cos(angle), s = std::sin(angle);
  rx = c * x - s * y;
  ry = s * x + c * y;
}

inline float FilterSmoothstep(float e0, float e1, float x) {
  if (e1 <= e0) return x < e0 ? 0.0f : 1.0f;
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// fn(pixel, blurred) changes one pixel in place, given the same pixel of the picture blurred
// with a Gaussian of sigma; answers the picture (null when the blur could not be made).
template <class Fn>
FilterImage FilterWithBlur(FilterImage&& in, double sigma, Fn fn) {
  const FilterImage blurred = FilterGaussian(in, sigma);
  if (blurred.isNull()) return {};
  FilterParallelRows(in.width(), in.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      float* p = in.row(y);
      const float* b = blurred.row(y);
      for (int x = 0; x < in.width(); ++x, p += 4, b += 4) fn(p, b);
    }
  });
  return std::move(in);
}

// Multiplies every pixel in place by factor(x, y) of its centre in the filters' frame.
template <class Fn>
FilterImage FilterScaleByPosition(FilterImage&& in, Fn factor) {
  FilterParallelRows(in.width(), in.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      float* p = in.row(y);
      for (int x = 0; x < in.width(); ++x, p += 4) {
        const float f = factor(x + 0.5, y + 0.5);
        for (int c = 0; c < 3; ++c) p[c] *= f;
      }
    }
  });
  return std::move(in);
}
