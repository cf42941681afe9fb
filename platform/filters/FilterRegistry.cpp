/*
 * Builds the built-in filter table from a list of specs, each giving a filter's name, texts,
 * categories, input attributes and kernel, and answers lookups, listings and filter runs from it.
 * The registry keeps its entries in a vector, in the order they were added, with a hash from name
 * to vector index for lookups. apply finds the entry, turns the caller's loose values into checked
 * FilterArgs through resolve, and hands the picture and those arguments to the kernel. resolve
 * falls back to each attribute's default, holds numbers to their range, scales distances and
 * converts colours to linear light. outputSize predicts a result size only for
 * CILanczosScaleTransform.
 */
#include "FilterRegistry.h"

#include <algorithm>
#include <cmath>

#include "FilterKernels.h"

namespace {

using namespace FilterKeys;

// Angles are in radians; the default angle range from -kFregPi to kFregPi spans one full turn.
constexpr double kFregPi = 3.14159265358979323846;

// A numeric input; its hard range is the slider range unless given.
FilterAttribute FregNumber(const QString& key, const QString& display, const QString& type, double def, double smin,
                           double smax, bool defIsIdentity = false, const QString& description = {}) {
  // identity is set only when defIsIdentity is true; otherwise it keeps whatever FilterAttribute
  // starts with.
  FilterAttribute a;
  a.key = key;
  a.className = kClassNumber;
  a.type = type;
  a.displayName = display;
  // An empty description falls back to the display name, so every number input has some
  // description text.
  a.description = description.isEmpty() ? display : description;
  // The hard range always equals the slider range here, so resolve clamps given values to exactly
  // what the slider offers.
  a.sliderMin = a.minimum = smin;
  a.sliderMax = a.maximum = smax;
  a.defaultValue = def;
  if (defIsIdentity) a.identity = def;
  return a;
}

// No range is set for positions; resolve clamps them to a reach derived from the picture size
// instead.
FilterAttribute FregCenter(const QString& key = QStringLiteral("inputCenter"),
                           const QString& display = QStringLiteral("Center"),
                           const QString& description = QStringLiteral("The centre of the effect.")) {
  FilterAttribute a;
  a.key = key;
  a.className = kClassVector;
  a.type = kTypePosition;
  a.displayName = display;
  a.description = description;
  // resolve never reads this default; a position that is missing or invalid becomes the picture's
  // centre.
  a.defaultValue = FilterVector{150, 150};
  a.componentCount = 2;
  return a;
}

// No type or identity is set here; callers that need an identity, such as CIWhitePointAdjust, set
// it afterwards.
FilterAttribute FregColor(const QString& key, const QString& display, FilterColor def, const QString& description) {
  FilterAttribute a;
  a.key = key;
  a.className = kClassColor;
  a.displayName = display;
  a.description = description;
  a.defaultValue = def;
  return a;
}

// Added as the first input of every built-in filter; resolve skips attributes of this class.
FilterAttribute FregImage() {
  FilterAttribute a;
  a.key = kInputImage;
  a.className = kClassImage;
  a.type = kTypeImage;
  a.displayName = QStringLiteral("Image");
  a.description = QStringLiteral("The image to use as an input.");
  return a;
}

// Radius is a distance, so resolve multiplies it by the render scale after clamping; identity is 0
// only when identityZero is passed.
FilterAttribute FregRadius(double def, double smin, double smax, bool identityZero = false) {
  FilterAttribute a = FregNumber(QStringLiteral("inputRadius"), QStringLiteral("Radius"), kTypeDistance, def, smin,
                                 smax, false, QStringLiteral("The radius of the effect in pixels."));
  if (identityZero) a.identity = 0.0;
  return a;
}

// The key and display name can be overridden, as CILightTunnel does with inputRotation; identity
// is never set here.
FilterAttribute FregAngle(double def = 0, double smin = -kFregPi, double smax = kFregPi,
                          const QString& key = QStringLiteral("inputAngle"),
                          const QString& display = QStringLiteral("Angle")) {
  return FregNumber(key, display, kTypeAngle, def, smin, smax, false, QStringLiteral("The angle of the effect."));
}

FilterAttribute FregWidth(double def, double smin, double smax) {
  return FregNumber(QStringLiteral("inputWidth"), QStringLiteral("Width"), kTypeDistance, def, smin, smax, false,
                    QStringLiteral("The width of the pattern in pixels."));
}

// The lower bound is fixed at 0; only the default and the upper bound vary.
FilterAttribute FregSharpness(double def = 0.7, double smax = 1) {
  return FregNumber(QStringLiteral("inputSharpness"), QStringLiteral("Sharpness"), kTypeScalar, def, 0, smax, false,
                    QStringLiteral("How sharp the edges of the pattern are."));
}

// Intensity is a plain scalar, so resolve never scales it; identity is 0 only when identityZero is
// passed.
FilterAttribute FregIntensity(double def, double smin, double smax, bool identityZero = false) {
  FilterAttribute a = FregNumber(QStringLiteral("inputIntensity"), QStringLiteral("Intensity"), kTypeScalar, def, smin,
                                 smax, false, QStringLiteral("How strong the effect is."));
  if (identityZero) a.identity = 0.0;
  return a;
}

// One row of the built-in table; inputs lists only the non-image attributes, because the build
// loop prepends the image input itself.
struct FregSpec {
  const char* name;
  const char* display;
  const char* description;
  QStringList categories;
  std::vector<FilterAttribute> inputs;
  FilterKernel kernel;
};

FilterRegistry FregBuildBuiltIn() {
  // These category keys are the same ones that localizedNameForCategory maps, so each built-in
  // category has a display name.
  const QString blur = QStringLiteral("CICategoryBlur"), adjust = QStringLiteral("CICategoryColorAdjustment"),
                effect = QStringLiteral("CICategoryColorEffect"),
                distort = QStringLiteral("CICategoryDistortionEffect"),
                geometry = QStringLiteral("CICategoryGeometryAdjustment"),
                halftone = QStringLiteral("CICategoryHalftoneEffect"), sharpen = QStringLiteral("CICategorySharpen"),
                stylize = QStringLiteral("CICategoryStylize"), tile = QStringLiteral("CICategoryTileEffect");
  const FilterColor white{1, 1, 1, 1};
  // The type defaults to scalar; the pixellate filters pass kTypeDistance so that their scale is
  // multiplied by the render scale like a radius.
  auto scale = [](double def, double smin, double smax, const QString& type = kTypeScalar) {
    return FregNumber(QStringLiteral("inputScale"), QStringLiteral("Scale"), type, def, smin, smax, false,
                      QStringLiteral("The amount of the effect."));
  };
  // The order of this list becomes the order of filterNames and filterNamesInCategory.
  const std::vector<FregSpec> specs = {
      // The three standard filters.
      {"CIColorControls",
       "Color Controls",
       "Adjusts saturation, brightness and contrast.",
       {adjust},
       {FregNumber(QStringLiteral("inputSaturation"), QStringLiteral("Saturation"), kTypeScalar, 1, 0, 2, true,
                   QStringLiteral("How strong the colours are; 0 gives grey.")),
        FregNumber(QStringLiteral("inputBrightness"), QStringLiteral("Brightness"), kTypeScalar, 0, -1, 1, true,
                   QStringLiteral("Added to every colour component.")),
        FregNumber(QStringLiteral("inputContrast"), QStringLiteral("Contrast"), kTypeScalar, 1, 0.25, 4, true,
                   QStringLiteral("Spreads the colours away from middle grey."))},
       KernelColorControls},
      {"CIUnsharpMask",
       "Unsharp Mask",
       "Increases the contrast of edges.",
       {sharpen},
       {FregRadius(2.5, 0, 100, true), FregIntensity(0.5, 0, 1, true)},
       KernelUnsharpMask},
      {"CIStraightenFilter",
       "Straighten",
       "Rotates the image and enlarges it so that no empty corners show.",
       {geometry},
       {FregAngle(0, -kFregPi, kFregPi)},
       KernelStraighten},
      // Blur
      {"CIBoxBlur",
       "Box Blur",
       "Averages each pixel with a square around it.",
       {blur},
       {FregRadius(10, 1, 100)},
       KernelBoxBlur},
      {"CIDiscBlur",
       "Disc Blur",
       "Averages each pixel with a disc around it.",
       {blur},
       {FregRadius(8, 0, 100)},
       KernelDiscBlur},
      {"CIGaussianBlur",
       "Gaussian Blur",
       "Spreads the image with a Gaussian distribution.",
       {blur},
       {FregRadius(10, 0, 100, true)},
       KernelGaussianBlur},
      {"CIMorphologyMaximum",
       "Morphology Maximum",
       "Brightens by taking the brightest value of a disc around each pixel.",
       {blur},
       {FregRadius(0, 0, 50, true)},
       KernelMorphologyMaximum},
      {"CIMorphologyMinimum",
       "Morphology Minimum",
       "Darkens by taking the darkest value of a disc around each pixel.",
       {blur},
       {FregRadius(0, 0, 50, true)},
       KernelMorphologyMinimum},
      {"CIMotionBlur",
       "Motion Blur",
       "Blurs as a camera moving during the exposure would.",
       {blur},
       {FregRadius(20, 0, 100, true), FregAngle()},
       KernelMotionBlur},
      {"CIZoomBlur",
       "Zoom Blur",
       "Blurs as zooming during the exposure would.",
       {blur},
       {FregCenter(), FregNumber(QStringLiteral("inputAmount"), QStringLiteral("Amount"), kTypeDistance, 20, 0, 200,
                                 false, QStringLiteral("How far the zoom reaches."))},
       KernelZoomBlur},
      {"CIMedianFilter",
       "Median",
       "Replaces each pixel by the median of its neighbours, removing specks.",
       {blur},
       {},
       KernelMedian},
      {"CINoiseReduction",
       "Noise Reduction",
       "Smooths small variations and sharpens edges.",
       {blur},
       {FregNumber(QStringLiteral("inputNoiseLevel"), QStringLiteral("Noise Level"), kTypeScalar, 0.02, 0, 0.1, false,
                   QStringLiteral("Differences below this are smoothed.")),
        FregSharpness(0.4, 2)},
       KernelNoiseReduction},
      // Colour adjustment
      {"CIExposureAdjust",
       "Exposure Adjust",
       "Changes the exposure by f-stops.",
       {adjust},
       {FregNumber(QStringLiteral("inputEV"), QStringLiteral("EV"), kTypeScalar, 0, -10, 10, true,
                   QStringLiteral("Exposure value in f-stops."))},
       KernelExposureAdjust},
      {"CIGammaAdjust",
       "Gamma Adjust",
       "Changes the midtones.",
       {adjust},
       {FregNumber(QStringLiteral("inputPower"), QStringLiteral("Power"), kTypeScalar, 1, 0.25, 4, true,
                   QStringLiteral("The exponent of the gamma curve."))},
       KernelGammaAdjust},
      {"CIHueAdjust",
       "Hue Adjust",
       "Turns every hue by an angle.",
       {adjust},
       {[] {
         // FregAngle sets no identity, so the hue angle gets identity 0 here, meaning a zero turn
         // leaves colours unchanged.
         FilterAttribute a = FregAngle();
         a.identity = 0.0;
         return a;
       }()},
       KernelHueAdjust},
      {"CIVibrance",
       "Vibrance",
       "Strengthens weak colours more than strong ones, keeping skin tones.",
       {adjust},
       {FregNumber(QStringLiteral("inputAmount"), QStringLiteral("Amount"), kTypeScalar, 0, -1, 1, true,
                   QStringLiteral("How much to change the saturation."))},
       KernelVibrance},
      {"CIWhitePointAdjust",
       "White Point Adjust",
       "Maps white to the given colour.",
       {adjust},
       {[&] {
         // The lambda captures white by reference; with white as both default and identity, the
         // default leaves the picture unchanged.
         FilterAttribute a = FregColor(QStringLiteral("inputColor"), QStringLiteral("Color"), white,
                                       QStringLiteral("The new white point."));
         a.identity = white;
         return a;
       }()},
       KernelWhitePointAdjust},
      {"CIHighlightShadowAdjust",
       "Highlight and Shadow Adjust",
       "Brings out detail in shadows and highlights.",
       {adjust},
       {FregRadius(0, 0, 10, true),
        FregNumber(QStringLiteral("inputShadowAmount"), QStringLiteral("Shadow Amount"), kTypeScalar, 0, -1, 1, true,
                   QStringLiteral("How much the shadows are brightened.")),
        FregNumber(QStringLiteral("inputHighlightAmount"), QStringLiteral("Highlight Amount"), kTypeScalar, 1, 0.3, 1,
                   true, QStringLiteral("How much the highlights keep; lower values darken them."))},
       KernelHighlightShadowAdjust},
      // Colour effect
      {"CISepiaTone",
       "Sepia Tone",
       "Tints the image in the brown of old photographs.",
       {effect},
       {FregIntensity(1, 0, 1, true)},
       KernelSepiaTone},
      {"CIColorMonochrome",
       "Color Monochrome",
       "Turns the image into shades of one colour.",
       {effect},
       {FregColor(QStringLiteral("inputColor"), QStringLiteral("Color"), FilterColor{0.6, 0.45, 0.3, 1},
                  QStringLiteral("The colour of the monochrome image.")),
        FregIntensity(1, 0, 1, true)},
       KernelColorMonochrome},
      {"CIColorInvert", "Color Invert", "Inverts the colours.", {effect}, {}, KernelColorInvert},
      {"CIColorPosterize",
       "Color Posterize",
       "Reduces each colour component to a few levels.",
       {effect},
       {FregNumber(QStringLiteral("inputLevels"), QStringLiteral("Levels"), kTypeScalar, 6, 2, 30, false,
                   QStringLiteral("The number of levels of each component."))},
       KernelColorPosterize},
      {"CIFalseColor",
       "False Color",
       "Maps dark to one colour and light to another.",
       {effect},
       {FregColor(QStringLiteral("inputColor0"), QStringLiteral("Color 1"), FilterColor{0.3, 0, 0, 1},
                  QStringLiteral("The colour of dark parts.")),
        FregColor(QStringLiteral("inputColor1"), QStringLiteral("Color 2"), FilterColor{1, 0.9, 0.8, 1},
                  QStringLiteral("The colour of light parts."))},
       KernelFalseColor},
      {"CIMaximumComponent",
       "Maximum Component",
       "A grey image of the largest colour component.",
       {effect},
       {},
       KernelMaximumComponent},
      {"CIMinimumComponent",
       "Minimum Component",
       "A grey image of the smallest colour component.",
       {effect},
       {},
       KernelMinimumComponent},
      {"CIVignette",
       "Vignette",
       "Darkens the edges of the image.",
       {effect},
       {FregIntensity(0, -1, 1, true),
        FregNumber(QStringLiteral("inputRadius"), QStringLiteral("Radius"), kTypeScalar, 1, 0, 2, false,
                   QStringLiteral("Where the darkening starts, relative to the image."))},
       KernelVignette},
      {"CIVignetteEffect",
       "Vignette Effect",
       "Darkens around a circle of the image.",
       {effect},
       {FregCenter(), FregRadius(150, 0, 2000), FregIntensity(1, -1, 1, true),
        FregNumber(QStringLiteral("inputFalloff"), QStringLiteral("Falloff"), kTypeScalar, 0.5, 0, 1, false,
                   QStringLiteral("How gradually the darkening sets in."))},
       KernelVignetteEffect},
      // Distortion
      {"CIBumpDistortion",
       "Bump Distortion",
       "Bulges the image out around a point.",
       {distort},
       {FregCenter(), FregRadius(300, 0, 600), scale(0.5, -1, 1)},
       KernelBumpDistortion},
      {"CIBumpDistortionLinear",
       "Bump Distortion Linear",
       "Bulges the image out along a line.",
       {distort},
       {FregCenter(), FregRadius(300, 0, 600), FregAngle(), scale(0.5, -1, 1)},
       KernelBumpDistortionLinear},
      {"CIPinchDistortion",
       "Pinch Distortion",
       "Pinches the image in towards a point.",
       {distort},
       {FregCenter(), FregRadius(300, 0, 1000), scale(0.5, 0, 2)},
       KernelPinchDistortion},
      {"CITwirlDistortion",
       "Twirl Distortion",
       "Turns the image around a point, most at the centre.",
       {distort},
       {FregCenter(), FregRadius(300, 0, 500), FregAngle(kFregPi, -4 * kFregPi, 4 * kFregPi)},
       KernelTwirlDistortion},
      {"CIVortexDistortion",
       "Vortex Distortion",
       "Whirls the image around a point like water down a drain.",
       {distort},
       {FregCenter(), FregRadius(300, 0, 800), FregAngle(56.55, -94.25, 94.25)},
       KernelVortexDistortion},
      {"CIHoleDistortion",
       "Hole Distortion",
       "Pushes the image out of a circle, leaving a hole.",
       {distort},
       {FregCenter(), FregRadius(150, 0.01, 1000)},
       KernelHoleDistortion},
      {"CICircleSplashDistortion",
       "Circle Splash Distortion",
       "Spreads the edge of a circle outwards.",
       {distort},
       {FregCenter(), FregRadius(150, 0, 1000)},
       KernelCircleSplashDistortion},
      {"CILightTunnel",
       "Light Tunnel",
       "Spirals the image into a tunnel.",
       {distort},
       {FregCenter(),
        FregAngle(0, -2 * kFregPi, 2 * kFregPi, QStringLiteral("inputRotation"), QStringLiteral("Rotation")),
        FregRadius(100, 1, 500)},
       KernelLightTunnel},
      {"CITorusLensDistortion",
       "Torus Lens Distortion",
       "Looks through a ring-shaped lens.",
       {distort},
       {FregCenter(), FregRadius(160, 0, 500), FregWidth(80, 0, 200),
        FregNumber(QStringLiteral("inputRefraction"), QStringLiteral("Refraction"), kTypeScalar, 1.7, 0, 5, false,
                   QStringLiteral("How strongly the lens bends light."))},
       KernelTorusLensDistortion},
      // Geometry
      {"CILanczosScaleTransform",
       "Lanczos Scale Transform",
       "Scales the image with high quality.",
       {geometry},
       {scale(1, 0.05, 1.5), FregNumber(QStringLiteral("inputAspectRatio"), QStringLiteral("Aspect Ratio"), kTypeScalar,
                                        1, 0.05, 2, true, QStringLiteral("Extra horizontal scaling."))},
       KernelLanczosScaleTransform},
      // Halftone
      {"CICircularScreen",
       "Circular Screen",
       "A halftone of concentric rings.",
       {halftone},
       {FregCenter(), FregWidth(6, 1, 50), FregSharpness()},
       KernelCircularScreen},
      {"CIDotScreen",
       "Dot Screen",
       "A halftone of dots.",
       {halftone},
       {FregCenter(), FregAngle(), FregWidth(6, 2, 50), FregSharpness()},
       KernelDotScreen},
      {"CIHatchedScreen",
       "Hatched Screen",
       "A halftone of crossed lines.",
       {halftone},
       {FregCenter(), FregAngle(), FregWidth(6, 2, 50), FregSharpness()},
       KernelHatchedScreen},
      {"CILineScreen",
       "Line Screen",
       "A halftone of lines.",
       {halftone},
       {FregCenter(), FregAngle(), FregWidth(6, 2, 50), FregSharpness()},
       KernelLineScreen},
      // Sharpen
      {"CISharpenLuminance",
       "Sharpen Luminance",
       "Sharpens the brightness, leaving colours alone.",
       {sharpen},
       {FregSharpness(0.4, 2), FregRadius(1.69, 0, 20)},
       KernelSharpenLuminance},
      // Stylize
      {"CIBloom",
       "Bloom",
       "Softens edges and gives a glow.",
       {stylize},
       {FregRadius(10, 0, 100), FregIntensity(0.5, 0, 1, true)},
       KernelBloom},
      {"CIGloom",
       "Gloom",
       "Dulls the highlights.",
       {stylize},
       {FregRadius(10, 0, 100), FregIntensity(0.5, 0, 1, true)},
       KernelGloom},
      {"CICrystallize",
       "Crystallize",
       "Makes polygon-shaped patches of colour.",
       {stylize},
       {FregRadius(20, 1, 100), FregCenter()},
       KernelCrystallize},
      {"CIPointillize",
       "Pointillize",
       "Paints the image in dots.",
       {stylize},
       {FregRadius(20, 1, 100), FregCenter()},
       KernelPointillize},
      {"CIPixellate",
       "Pixellate",
       "Enlarges the pixels into squares.",
       {stylize},
       {FregCenter(), scale(8, 1, 100, kTypeDistance)},
       KernelPixellate},
      {"CIHexagonalPixellate",
       "Hexagonal Pixellate",
       "Enlarges the pixels into hexagons.",
       {stylize},
       {FregCenter(), scale(8, 1, 100, kTypeDistance)},
       KernelHexagonalPixellate},
      {"CIEdges", "Edges", "Shows the edges in colour.", {stylize}, {FregIntensity(1, 0, 10)}, KernelEdges},
      {"CIEdgeWork",
       "Edge Work",
       "A black and white sketch of the edges.",
       {stylize},
       {FregRadius(3, 0, 20)},
       KernelEdgeWork},
      // Tile
      {"CIKaleidoscope",
       "Kaleidoscope",
       "Mirrors a wedge of the image around a point.",
       {tile},
       {FregNumber(QStringLiteral("inputCount"), QStringLiteral("Count"), kTypeCount, 6, 1, 64, false,
                   QStringLiteral("How many mirrored wedges.")),
        FregCenter(), FregAngle()},
       KernelKaleidoscope},
      {"CIEightfoldReflectedTile",
       "Eightfold Reflected Tile",
       "Tiles with eightfold reflection.",
       {tile},
       {FregCenter(), FregAngle(), FregWidth(100, 1, 1000)},
       KernelEightfoldReflectedTile},
      {"CIFourfoldRotatedTile",
       "Fourfold Rotated Tile",
       "Tiles with fourfold rotation.",
       {tile},
       {FregCenter(), FregAngle(), FregWidth(100, 1, 1000)},
       KernelFourfoldRotatedTile},
      {"CITriangleTile",
       "Triangle Tile",
       "Tiles a triangle of the image.",
       {tile},
       {FregCenter(), FregAngle(), FregWidth(100, 1, 1000)},
       KernelTriangleTile},
      {"CIOpTile",
       "Op Tile",
       "Tiles with optical-art distortion.",
       {tile},
       {FregCenter(), scale(2.8, 0.1, 10), FregAngle(), FregWidth(65, 1, 1000)},
       KernelOpTile},
  };
  // Each spec becomes a FilterDescription whose inputs start with the image input and continue in
  // spec order.
  FilterRegistry registry;
  for (const FregSpec& s : specs) {
    FilterDescription d;
    // fromLatin1 is enough because every name and text in the table is plain ASCII.
    d.name = QString::fromLatin1(s.name);
    d.displayName = QString::fromLatin1(s.display);
    d.description = QString::fromLatin1(s.description);
    d.categories = s.categories;
    d.inputs.push_back(FregImage());
    for (const FilterAttribute& a : s.inputs) d.inputs.push_back(a);
    // add replaces an entry with the same name, so a repeated name in specs would keep the first
    // position but the later content.
    registry.add(std::move(d), s.kernel);
  }
  return registry;
}

// Only number, vector and colour alternatives are checked; any other kind counts as finite.
bool FregFinite(const FilterValue& v) {
  if (const double* d = std::get_if<double>(&v)) return std::isfinite(*d);
  if (const FilterVector* p = std::get_if<FilterVector>(&v)) return std::isfinite(p->x) && std::isfinite(p->y);
  if (const FilterColor* c = std::get_if<FilterColor>(&v))
    return std::isfinite(c->red) && std::isfinite(c->green) && std::isfinite(c->blue) && std::isfinite(c->alpha);
  return true;
}

}  // namespace

// A missing key or a value of another kind gives 0, so a kernel reading a key its filter lacks
// gets 0 rather than an error.
double FilterArgs::number(const QString& key) const {
  const auto it = m_values.constFind(key);
  if (it == m_values.cend()) return 0;
  const double* d = std::get_if<double>(&*it);
  return d ? *d : 0;
}

// Missing or wrong-kind values give a default-constructed vector.
FilterVector FilterArgs::vector(const QString& key) const {
  const auto it = m_values.constFind(key);
  if (it == m_values.cend()) return {};
  const FilterVector* v = std::get_if<FilterVector>(&*it);
  return v ? *v : FilterVector{};
}

// Missing or wrong-kind values give a default-constructed colour.
FilterColor FilterArgs::color(const QString& key) const {
  const auto it = m_values.constFind(key);
  if (it == m_values.cend()) return {};
  const FilterColor* c = std::get_if<FilterColor>(&*it);
  return c ? *c : FilterColor{};
}

// A function-local static is built on first call, and C++ makes that first initialisation
// thread-safe; afterwards it is only read.
const FilterRegistry& FilterRegistry::builtIn() {
  static const FilterRegistry registry = FregBuildBuiltIn();
  return registry;
}

// A name already present is overwritten in place, keeping its index and list position; a new name
// is appended.
void FilterRegistry::add(FilterDescription description, FilterKernel kernel) {
  const QString name = description.name;
  const auto it = m_index.constFind(name);
  if (it != m_index.cend()) {
    m_entries[*it] = Entry{std::move(description), kernel};
    return;
  }
  // The index is the vector size before the push, which is the new entry's position.
  m_index.insert(name, int(m_entries.size()));
  m_entries.push_back(Entry{std::move(description), kernel});
}

// The pointer refers into m_entries; a later add that appends can reallocate the vector and leave
// it dangling.
const FilterDescription* FilterRegistry::description(const QString& name) const {
  const auto it = m_index.constFind(name);
  return it == m_index.cend() ? nullptr : &m_entries[*it].description;
}

QStringList FilterRegistry::filterNames() const {
  QStringList names;
  for (const Entry& e : m_entries) names << e.description.name;
  return names;
}

// Membership is an exact string match against each entry's category list; an unknown category
// gives an empty list.
QStringList FilterRegistry::filterNamesInCategory(const QString& category) const {
  QStringList names;
  for (const Entry& e : m_entries)
    if (e.description.categories.contains(category)) names << e.description.name;
  return names;
}

QString FilterRegistry::localizedNameForCategory(const QString& category) {
  static const QHash<QString, QString> names = {
      {QStringLiteral("CICategoryBlur"), QStringLiteral("Blur")},
      {QStringLiteral("CICategoryColorAdjustment"), QStringLiteral("Color Adjustment")},
      {QStringLiteral("CICategoryColorEffect"), QStringLiteral("Color Effect")},
      {QStringLiteral("CICategoryDistortionEffect"), QStringLiteral("Distortion Effect")},
      {QStringLiteral("CICategoryGeometryAdjustment"), QStringLiteral("Geometry Adjustment")},
      {QStringLiteral("CICategoryHalftoneEffect"), QStringLiteral("Halftone Effect")},
      {QStringLiteral("CICategorySharpen"), QStringLiteral("Sharpen")},
      {QStringLiteral("CICategoryStylize"), QStringLiteral("Stylize")},
      {QStringLiteral("CICategoryTileEffect"), QStringLiteral("Tile Effect")},
  };
  // A category without a table entry is answered unchanged, so callers always get some text.
  return names.value(category, category);
}

FilterArgs FilterRegistry::resolve(const FilterDescription& description, const FilterImage& image,
                                   const FilterValues& values, double scale) const {
  using namespace FilterKeys;
  // A scale that is NaN, infinite, zero or negative is treated as 1, leaving distances in
  // full-size pixels.
  if (!std::isfinite(scale) || scale <= 0) scale = 1;
  FilterArgs args;
  // Positions far outside the picture act like ones just outside it; holding them keeps the
  // kernels' arithmetic in range.
  const double reach = 4.0 * std::max(1, std::max(image.width(), image.height()));
  // Each non-image attribute of the description gets exactly one value in args, so kernels can
  // read any of their keys.
  for (const FilterAttribute& a : description.inputs) {
    if (a.className == kClassImage) continue;
    const auto it = values.constFind(a.key);
    const FilterValue* given = it == values.cend() ? nullptr : &*it;
    if (a.className == kClassNumber) {
      // With no default, or a default that is not a number, the fallback is 0.
      double v =
          a.defaultValue && std::holds_alternative<double>(*a.defaultValue) ? std::get<double>(*a.defaultValue) : 0;
      // A given value replaces the default only if it is a finite double; a value of the wrong
      // kind is silently ignored.
      if (given && std::holds_alternative<double>(*given) && FregFinite(*given)) v = std::get<double>(*given);
      // A clamp happens only when the range is non-empty, which also keeps std::clamp from being
      // called with lo > hi. For example, inputLevels 40 with range 2..30 becomes 30.
      if (a.maximum > a.minimum) v = std::clamp(v, a.minimum, a.maximum);
      // trunc rounds toward zero, so a count of 6.9 becomes 6 and -2.5 becomes -2.
      if (a.type == kTypeCount || a.type == kTypeInteger) v = std::trunc(v);
      // Scaling comes after clamping, so the range is in full-size pixels: a radius of 100 at
      // scale 0.5 becomes 50.
      if (a.type == kTypeDistance) v *= scale;
      args.set(a.key, v);
    } else if (a.className == kClassVector) {
      // The default is the picture's centre, e.g. (300, 200) for 600×400; the attribute's own
      // default is not used. Positions are not multiplied by scale.
      FilterVector v{image.width() / 2.0, image.height() / 2.0};
      if (given && std::holds_alternative<FilterVector>(*given) && FregFinite(*given)) {
        v = std::get<FilterVector>(*given);
        // Only given positions are clamped: x = 10000 on a 600×400 picture becomes 2400.
        v.x = std::clamp(v.x, -reach, reach);
        v.y = std::clamp(v.y, -reach, reach);
      }
      args.set(a.key, v);
    } else if (a.className == kClassColor) {
      // A default-constructed colour is the fallback when the attribute has no colour default.
      FilterColor c = a.defaultValue && std::holds_alternative<FilterColor>(*a.defaultValue)
                          ? std::get<FilterColor>(*a.defaultValue)
                          : FilterColor{};
      if (given && std::holds_alternative<FilterColor>(*given) && FregFinite(*given)) c = std::get<FilterColor>(*given);
      // Each colour channel is clamped to 0..1 before conversion from sRGB to linear light; alpha
      // is clamped but not converted.
      c.red = SrgbToLinear(float(std::clamp(c.red, 0.0, 1.0)));
      c.green = SrgbToLinear(float(std::clamp(c.green, 0.0, 1.0)));
      c.blue = SrgbToLinear(float(std::clamp(c.blue, 0.0, 1.0)));
      c.alpha = std::clamp(c.alpha, 0.0, 1.0);
      args.set(a.key, c);
    }
  }
  return args;
}

// known is written before any early return, so a null input picture gives a null result with known
// still true.
FilterImage FilterRegistry::apply(const QString& name, FilterImage image, const FilterValues& values, double scale,
                                  bool* known) const {
  const auto it = m_index.constFind(name);
  if (known) *known = it != m_index.cend();
  if (it == m_index.cend() || image.isNull()) return {};
  const Entry& e = m_entries[*it];
  // A null kernel passes the picture through unchanged, and resolve is not run at all.
  if (!e.kernel) return image;
  const FilterArgs args = resolve(e.description, image, values, scale);
  // The picture is moved into the kernel, which may change it in place and return it, or return a
  // new one.
  return e.kernel(std::move(image), args);
}

void FilterRegistry::outputSize(const QString& name, const FilterValues& values, int* width, int* height) {
  // Every other filter leaves width and height untouched, which callers must treat as "same size".
  if (name != QStringLiteral("CILanczosScaleTransform")) return;
  // The lookup always uses the built-in registry, since this method is static and has no registry
  // of its own.
  const FilterRegistry& r = builtIn();
  const FilterDescription* d = r.description(name);
  if (!d) return;
  // A null picture is enough here because only the two numbers are read; positions would resolve
  // against its empty size.
  FilterImage probe;
  const FilterArgs a = r.resolve(*d, probe, values, 1.0);
  // Both numbers come out clamped, with the width also scaled by the aspect ratio: 1000×800 with
  // scale 0.5 and aspect 1.2 gives floor(600)×floor(400) = 600×400, and neither side drops below
  // 1.
  const double s = a.number(QStringLiteral("inputScale")), aspect = a.number(QStringLiteral("inputAspectRatio"));
  *width = std::max(1, int(std::floor(*width * s * aspect)));
  *height = std::max(1, int(std::floor(*height * s)));
}
