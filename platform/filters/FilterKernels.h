/*
 * Declares the built-in filter kernels and the shared Gaussian step. Each kernel takes its picture
 * as an rvalue plus resolved FilterArgs and answers a picture. Among the blur-family kernels whose
 * bodies are shown, most return the input as it is when the radius rounds to nothing. Some write
 * their result into the input's own buffer.
 */
#pragma once

#include "FilterImage.h"
#include "FilterRegistry.h"

// The kernels of the built-in filters. Each takes the input picture and resolved values and
// answers a new picture of its own (inputs are never changed), computed in linear light on
// premultiplied RGBA; neighbourhoods reaching past an edge repeat the edge pixels.

// Standard
FilterImage KernelColorControls(FilterImage&&, const FilterArgs&);
// For inputRadius in (0.05, 3], the picture is blurred whole along rows, then blurred down columns
// one row at a time, and the mask is applied in place to the input; larger radii go through
// FilterGaussian.
FilterImage KernelUnsharpMask(FilterImage&&, const FilterArgs&);
// Rotates by -inputAngle about the centre and zooms so the corners stay covered; turning 200×100
// by 90° gives zoom = max(0.5, 2) = 2.
FilterImage KernelStraighten(FilterImage&&, const FilterArgs&);
// Blur
FilterImage KernelBoxBlur(FilterImage&&, const FilterArgs&);
// Floors inputRadius and sums per-row prefix runs; radius 2 gives half-widths 0, 1, 2, 1, 0 and
// averages 13 pixels.
FilterImage KernelDiscBlur(FilterImage&&, const FilterArgs&);
// inputRadius is sigma; above 3 it is approximated by three box passes, and the result reuses the
// input's buffer.
FilterImage KernelGaussianBlur(FilterImage&&, const FilterArgs&);
// Each channel takes the maximum of a (2r + 1)-square, r = round(inputRadius), computed as a row
// pass then a column pass.
FilterImage KernelMorphologyMaximum(FilterImage&&, const FilterArgs&);
FilterImage KernelMorphologyMinimum(FilterImage&&, const FilterArgs&);
// Averages 2n + 1 bilinear samples along inputAngle, n = ceil(inputRadius); below 0.5 the input is
// returned.
FilterImage KernelMotionBlur(FilterImage&&, const FilterArgs&);
// The sample count is ceil(inputAmount), capped at 200.
FilterImage KernelZoomBlur(FilterImage&&, const FilterArgs&);
// Each channel separately takes the median of its 3×3 neighbourhood; no arguments are read.
FilterImage KernelMedian(FilterImage&&, const FilterArgs&);
// Pixels whose luma differs from a sigma-1 blur by less than inputNoiseLevel take the blurred
// pixel; the others are sharpened.
FilterImage KernelNoiseReduction(FilterImage&&, const FilterArgs&);
// Colour adjustment
FilterImage KernelExposureAdjust(FilterImage&&, const FilterArgs&);
FilterImage KernelGammaAdjust(FilterImage&&, const FilterArgs&);
FilterImage KernelHueAdjust(FilterImage&&, const FilterArgs&);
FilterImage KernelVibrance(FilterImage&&, const FilterArgs&);
FilterImage KernelWhitePointAdjust(FilterImage&&, const FilterArgs&);
FilterImage KernelHighlightShadowAdjust(FilterImage&&, const FilterArgs&);
// Colour effect
FilterImage KernelSepiaTone(FilterImage&&, const FilterArgs&);
FilterImage KernelColorMonochrome(FilterImage&&, const FilterArgs&);
FilterImage KernelColorInvert(FilterImage&&, const FilterArgs&);
FilterImage KernelColorPosterize(FilterImage&&, const FilterArgs&);
FilterImage KernelFalseColor(FilterImage&&, const FilterArgs&);
FilterImage KernelMaximumComponent(FilterImage&&, const FilterArgs&);
FilterImage KernelMinimumComponent(FilterImage&&, const FilterArgs&);
FilterImage KernelVignette(FilterImage&&, const FilterArgs&);
FilterImage KernelVignetteEffect(FilterImage&&, const FilterArgs&);
// Distortion
FilterImage KernelBumpDistortion(FilterImage&&, const FilterArgs&);
FilterImage KernelBumpDistortionLinear(FilterImage&&, const FilterArgs&);
FilterImage KernelPinchDistortion(FilterImage&&, const FilterArgs&);
FilterImage KernelTwirlDistortion(FilterImage&&, const FilterArgs&);
FilterImage KernelVortexDistortion(FilterImage&&, const FilterArgs&);
FilterImage KernelHoleDistortion(FilterImage&&, const FilterArgs&);
FilterImage KernelCircleSplashDistortion(FilterImage&&, const FilterArgs&);
FilterImage KernelLightTunnel(FilterImage&&, const FilterArgs&);
FilterImage KernelTorusLensDistortion(FilterImage&&, const FilterArgs&);
// Geometry
FilterImage KernelLanczosScaleTransform(FilterImage&&, const FilterArgs&);
// Halftone
FilterImage KernelCircularScreen(FilterImage&&, const FilterArgs&);
FilterImage KernelDotScreen(FilterImage&&, const FilterArgs&);
FilterImage KernelHatchedScreen(FilterImage&&, const FilterArgs&);
FilterImage KernelLineScreen(FilterImage&&, const FilterArgs&);
// Sharpen
FilterImage KernelSharpenLuminance(FilterImage&&, const FilterArgs&);
// Stylize
FilterImage KernelBloom(FilterImage&&, const FilterArgs&);
FilterImage KernelGloom(FilterImage&&, const FilterArgs&);
FilterImage KernelCrystallize(FilterImage&&, const FilterArgs&);
FilterImage KernelPointillize(FilterImage&&, const FilterArgs&);
FilterImage KernelPixellate(FilterImage&&, const FilterArgs&);
FilterImage KernelHexagonalPixellate(FilterImage&&, const FilterArgs&);
FilterImage KernelEdges(FilterImage&&, const FilterArgs&);
FilterImage KernelEdgeWork(FilterImage&&, const FilterArgs&);
// Tile
FilterImage KernelKaleidoscope(FilterImage&&, const FilterArgs&);
FilterImage KernelEightfoldReflectedTile(FilterImage&&, const FilterArgs&);
FilterImage KernelFourfoldRotatedTile(FilterImage&&, const FilterArgs&);
FilterImage KernelTriangleTile(FilterImage&&, const FilterArgs&);
FilterImage KernelOpTile(FilterImage&&, const FilterArgs&);

// Shared steps (also used by tests as reference points).
// Separable Gaussian of standard deviation sigma (pixels), edge clamped; sigma ≤ 0 copies.
FilterImage FilterGaussian(const FilterImage& image, double sigma);
