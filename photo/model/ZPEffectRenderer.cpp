#include "ZPEffectRenderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "FilterImage.h"
#include "FilterRegistry.h"
#include "KXLogger.h"
#include "ZPPhoto.h"
#include "ZPThumbnails.h"

FilterValues ZPEffectRenderer::filterValues(const ZPFilterEntry& entry, const FilterDescription& description, int width,
                                            int height) {
  FilterValues values;
  for (const ZPFilterEntry::Item& item : entry.items()) {
    const FilterAttribute* attribute = description.input(item.first);
    if (!attribute) continue;
    const ZPFilterValue& v = item.second;
    if (const double* d = std::get_if<double>(&v)) {
      values.insert(item.first, *d);
    } else if (const ZPFilterVector* p = std::get_if<ZPFilterVector>(&v)) {
      if (attribute->className == FilterKeys::kClassVector)
        values.insert(item.first, FilterVector{p->x * width / 2.0 + width / 2.0, p->y * height / 2.0 + height / 2.0});
    } else if (const ZPFilterColor* c = std::get_if<ZPFilterColor>(&v)) {
      values.insert(item.first, FilterColor{c->red, c->green, c->blue, c->alpha});
    } else if (const QString* s = std::get_if<QString>(&v)) {
      values.insert(item.first, *s);
    }
  }
  return values;
}

namespace {

// Filters whose every output pixel depends on the same input pixel alone (and not on where it
// stands): a chain of only these can run band by band, each band staying in the cache from
// conversion to result.
bool ZerPixelwiseChain(const ZPEffectChain& chain) {
  static const QStringList pixelwise = {
      QStringLiteral("CIColorControls"),   QStringLiteral("CIExposureAdjust"),  QStringLiteral("CIGammaAdjust"),
      QStringLiteral("CIHueAdjust"),       QStringLiteral("CIVibrance"),        QStringLiteral("CIWhitePointAdjust"),
      QStringLiteral("CISepiaTone"),       QStringLiteral("CIColorMonochrome"), QStringLiteral("CIColorInvert"),
      QStringLiteral("CIColorPosterize"),  QStringLiteral("CIFalseColor"),      QStringLiteral("CIMaximumComponent"),
      QStringLiteral("CIMinimumComponent")};
  const FilterRegistry& registry = FilterRegistry::builtIn();
  for (const ZPFilterEntry& entry : chain)
    if (registry.description(entry.filterName()) && !pixelwise.contains(entry.filterName())) return false;
  return true;
}

FilterImage ZerRun(FilterImage current, const ZPEffectChain& chain, double scale, int w, int h) {
  const FilterRegistry& registry = FilterRegistry::builtIn();
  for (const ZPFilterEntry& entry : chain) {
    const FilterDescription* description = registry.description(entry.filterName());
    if (!description) continue;
    FilterImage next = registry.apply(description->name, std::move(current),
                                      ZPEffectRenderer::filterValues(entry, *description, w, h), scale);
    // Only a picture that could not be allocated comes back null: the render fails as a whole.
    if (next.isNull()) {
      LogString("Failed to create image for filter %@", description->name);
      return {};
    }
    current = std::move(next);
  }
  return current;
}

bool ZerBandable(const QImage& image) {
  return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
}

// Whether a picture has a pixel that is not opaque. Only such a picture's rendering keeps alpha:
// an opaque one's stays opaque, as it always was (a part an effect leaves uncovered is black).
bool ZerSeeThrough(const QImage& image) {
  if (!image.hasAlphaChannel()) return false;
  if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
    return ZerSeeThrough(image.convertToFormat(QImage::Format_ARGB32));
  std::atomic<bool> found = false;
  FilterParallelRows(image.width(), image.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1 && !found.load(std::memory_order_relaxed); ++y) {
      const auto* p = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      std::uint32_t all = 0xFF;
      for (int x = 0; x < image.width(); ++x) all &= p[x] >> 24;
      if (all != 0xFF) found = true;
    }
  });
  return found;
}

// The format a rendering of the picture is made in: ARGB32 keeps its transparency.
QImage::Format ZerFormatFor(const QImage& image) {
  return ZerSeeThrough(image) ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

// Runs a pixelwise chain over `image`, band by band, into `out` (same size, RGB32 or ARGB32),
// which may hold the same pixels as `image`: each band is read whole before its rows are written.
bool ZerBandedInto(const QImage& image, QImage& out, const ZPEffectChain& chain, double scale) {
  const int w = image.width(), h = image.height();
  constexpr int kBand = 16;
  std::atomic<bool> failed = false;
  FilterParallelRows(w, h, [&](int y0, int y1) {
    const FilterSerialScope serial;
    // One buffer per thread, reused band after band (the pixelwise kernels work in place).
    FilterImage buffer;
    for (int y = y0; y < y1 && !failed; y += kBand) {
      const int n = std::min(kBand, y1 - y);
      // A view of the band's rows, not a copy.
      const QImage band(image.constScanLine(y), w, n, image.bytesPerLine(), image.format());
      FilterImage::fromQImage(band, buffer);
      buffer = ZerRun(std::move(buffer), chain, scale, w, h);
      if (buffer.width() != w || buffer.height() != n) {
        failed = true;
        return;
      }
      buffer.toQImageRows(out, y);
    }
  });
  return !failed;
}

QImage ZerBanded(const QImage& source, const ZPEffectChain& chain, double scale) {
  const QImage image = ZerBandable(source) ? source : source.convertToFormat(QImage::Format_ARGB32);
  QImage out(image.width(), image.height(), ZerFormatFor(image));
  if (out.isNull()) return {};
  return ZerBandedInto(image, out, chain, scale) ? out : QImage();
}

// The banded run written over the picture's own pixels. The result gets a header of its own
// over those pixels, so it carries no more of the source's metadata (colour space, resolution,
// texts) than a new picture would: the file written from it is the same either way.
QImage ZerBandedInPlace(QImage&& source, const ZPEffectChain& chain, double scale) {
  auto* owner = new QImage(std::move(source));
  uchar* bits = owner->bits();  // the only holder: no copy
  QImage out(
      bits, owner->width(), owner->height(), owner->bytesPerLine(), ZerFormatFor(*owner),
      [](void* picture) { delete static_cast<QImage*>(picture); }, owner);
  if (!ZerBandedInto(*owner, out, chain, scale)) return {};
  return out;
}

}  // namespace

QImage ZPEffectRenderer::applyFilters(const QImage& image, const ZPEffectChain& chain, double scale) {
  if (image.isNull()) return {};
  if (ZerPixelwiseChain(chain)) return ZerBanded(image, chain, scale);
  const int w = image.width(), h = image.height();
  const bool seeThrough = ZerSeeThrough(image);
  FilterImage current = ZerRun(FilterImage::fromQImage(image), chain, scale, w, h);
  if (current.isNull()) return {};
  // Cut to the picture's frame (origin bottom left): a smaller result is kept whole.
  if (current.width() > w || current.height() > h) {
    FilterImage cut(std::min(w, current.width()), std::min(h, current.height()));
    for (int y = 0; y < cut.height(); ++y) std::copy(current.row(y), current.row(y) + cut.width() * 4, cut.row(y));
    current = std::move(cut);
  }
  return current.toQImage(seeThrough);
}

QImage ZPEffectRenderer::applyFilters(QImage&& image, const ZPEffectChain& chain, double scale) {
  if (image.isNull()) return {};
  if (image.isDetached() && ZerBandable(image) && ZerPixelwiseChain(chain))
    return ZerBandedInPlace(std::move(image), chain, scale);
  return applyFilters(static_cast<const QImage&>(image), chain, scale);
}

QSize ZPEffectRenderer::renderedSize(const QSize& size, const ZPEffectChain& chain) {
  int w = size.width(), h = size.height();
  if (w <= 0 || h <= 0) return {};
  const FilterRegistry& registry = FilterRegistry::builtIn();
  for (const ZPFilterEntry& entry : chain) {
    const FilterDescription* description = registry.description(entry.filterName());
    if (!description) continue;
    FilterRegistry::outputSize(description->name, filterValues(entry, *description, w, h), &w, &h);
  }
  return QSize(std::min(w, size.width()), std::min(h, size.height()));
}

void ZPEffectRenderer::installThumbnailEffects() {
  ZPThumbnails::setEffectsFactory([](const ZPPhoto& photo) -> ZPThumbnailEffects {
    ZPEffectChain chain = photo.filterDicts();
    return [chain = std::move(chain)](const QImage& image, double scale) {
      // The thumbnail queue already keeps every core busy with one picture each.
      const FilterSerialScope serial;
      return applyFilters(image, chain, scale);
    };
  });
}
