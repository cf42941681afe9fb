#include "ZPEffectRenderer.h"

#include <algorithm>
#include <cmath>

#include "FilterImage.h"
#include "FilterRegistry.h"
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

QImage ZPEffectRenderer::applyFilters(const QImage& image, const ZPEffectChain& chain, double scale) {
  if (image.isNull()) return {};
  const int w = image.width(), h = image.height();
  const FilterRegistry& registry = FilterRegistry::builtIn();
  FilterImage current = FilterImage::fromQImage(image);
  if (current.isNull()) return {};
  for (const ZPFilterEntry& entry : chain) {
    const FilterDescription* description = registry.description(entry.filterName());
    if (!description) continue;
    FilterImage next =
        registry.apply(description->name, std::move(current), filterValues(entry, *description, w, h), scale);
    // Only a picture that could not be allocated comes back null: the render fails as a whole.
    if (next.isNull()) return {};
    current = std::move(next);
  }
  // Cut to the picture's frame (origin bottom left): a smaller result is kept whole.
  if (current.width() > w || current.height() > h) {
    FilterImage cut(std::min(w, current.width()), std::min(h, current.height()));
    for (int y = 0; y < cut.height(); ++y) std::copy(current.row(y), current.row(y) + cut.width() * 4, cut.row(y));
    current = std::move(cut);
  }
  return current.toQImage();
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
    return [chain = std::move(chain)](const QImage& image, double scale) { return applyFilters(image, chain, scale); };
  });
}
