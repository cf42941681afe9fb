#pragma once

#include "FilterImage.h"
#include "FilterRegistry.h"

// The kernels of the built-in filters. Each takes the input picture and resolved values and
// answers a new picture of its own (inputs are never changed), computed in linear light on
// premultiplied RGBA; neighbourhoods reaching past an edge repeat the edge pixels.

// Standard
FilterImage KernelColorControls(const FilterImage&, const FilterArgs&);
FilterImage KernelUnsharpMask(const FilterImage&, const FilterArgs&);
FilterImage KernelStraighten(const FilterImage&, const FilterArgs&);
// Blur
FilterImage KernelBoxBlur(const FilterImage&, const FilterArgs&);
FilterImage KernelDiscBlur(const FilterImage&, const FilterArgs&);
FilterImage KernelGaussianBlur(const FilterImage&, const FilterArgs&);
FilterImage KernelMorphologyMaximum(const FilterImage&, const FilterArgs&);
FilterImage KernelMorphologyMinimum(const FilterImage&, const FilterArgs&);
FilterImage KernelMotionBlur(const FilterImage&, const FilterArgs&);
FilterImage KernelZoomBlur(const FilterImage&, const FilterArgs&);
FilterImage KernelMedian(const FilterImage&, const FilterArgs&);
FilterImage KernelNoiseReduction(const FilterImage&, const FilterArgs&);
// Colour adjustment
FilterImage KernelExposureAdjust(const FilterImage&, const FilterArgs&);
FilterImage KernelGammaAdjust(const FilterImage&, const FilterArgs&);
FilterImage KernelHueAdjust(const FilterImage&, const FilterArgs&);
FilterImage KernelVibrance(const FilterImage&, const FilterArgs&);
FilterImage KernelWhitePointAdjust(const FilterImage&, const FilterArgs&);
FilterImage KernelHighlightShadowAdjust(const FilterImage&, const FilterArgs&);
// Colour effect
FilterImage KernelSepiaTone(const FilterImage&, const FilterArgs&);
FilterImage KernelColorMonochrome(const FilterImage&, const FilterArgs&);
FilterImage KernelColorInvert(const FilterImage&, const FilterArgs&);
FilterImage KernelColorPosterize(const FilterImage&, const FilterArgs&);
FilterImage KernelFalseColor(const FilterImage&, const FilterArgs&);
FilterImage KernelMaximumComponent(const FilterImage&, const FilterArgs&);
FilterImage KernelMinimumComponent(const FilterImage&, const FilterArgs&);
FilterImage KernelVignette(const FilterImage&, const FilterArgs&);
FilterImage KernelVignetteEffect(const FilterImage&, const FilterArgs&);
// Distortion
FilterImage KernelBumpDistortion(const FilterImage&, const FilterArgs&);
FilterImage KernelBumpDistortionLinear(const FilterImage&, const FilterArgs&);
FilterImage KernelPinchDistortion(const FilterImage&, const FilterArgs&);
FilterImage KernelTwirlDistortion(const FilterImage&, const FilterArgs&);
FilterImage KernelVortexDistortion(const FilterImage&, const FilterArgs&);
FilterImage KernelHoleDistortion(const FilterImage&, const FilterArgs&);
FilterImage KernelCircleSplashDistortion(const FilterImage&, const FilterArgs&);
FilterImage KernelLightTunnel(const FilterImage&, const FilterArgs&);
FilterImage KernelTorusLensDistortion(const FilterImage&, const FilterArgs&);
// Geometry
FilterImage KernelLanczosScaleTransform(const FilterImage&, const FilterArgs&);
// Halftone
FilterImage KernelCircularScreen(const FilterImage&, const FilterArgs&);
FilterImage KernelDotScreen(const FilterImage&, const FilterArgs&);
FilterImage KernelHatchedScreen(const FilterImage&, const FilterArgs&);
FilterImage KernelLineScreen(const FilterImage&, const FilterArgs&);
// Sharpen
FilterImage KernelSharpenLuminance(const FilterImage&, const FilterArgs&);
// Stylize
FilterImage KernelBloom(const FilterImage&, const FilterArgs&);
FilterImage KernelGloom(const FilterImage&, const FilterArgs&);
FilterImage KernelCrystallize(const FilterImage&, const FilterArgs&);
FilterImage KernelPointillize(const FilterImage&, const FilterArgs&);
FilterImage KernelPixellate(const FilterImage&, const FilterArgs&);
FilterImage KernelHexagonalPixellate(const FilterImage&, const FilterArgs&);
FilterImage KernelEdges(const FilterImage&, const FilterArgs&);
FilterImage KernelEdgeWork(const FilterImage&, const FilterArgs&);
// Tile
FilterImage KernelKaleidoscope(const FilterImage&, const FilterArgs&);
FilterImage KernelEightfoldReflectedTile(const FilterImage&, const FilterArgs&);
FilterImage KernelFourfoldRotatedTile(const FilterImage&, const FilterArgs&);
FilterImage KernelTriangleTile(const FilterImage&, const FilterArgs&);
FilterImage KernelOpTile(const FilterImage&, const FilterArgs&);

// Shared steps (also used by tests as reference points).
// Separable Gaussian of standard deviation sigma (pixels), edge clamped; sigma ≤ 0 copies.
FilterImage FilterGaussian(const FilterImage& image, double sigma);
