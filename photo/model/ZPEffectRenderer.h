#pragma once

#include <QImage>
#include <QSize>

#include "FilterTypes.h"
#include "ZPFilterEntry.h"

// Runs effect chains on pictures. Pure functions of their arguments: any thread may call them,
// and each call owns every buffer it uses, so renders never share state.
namespace ZPEffectRenderer {

// The picture run through the chain, first entry to last. Entries whose filter is unknown are
// skipped; vector inputs are turned from the picture's normalised frame ((0, 0) its centre,
// ±1 its edges, y up) into pixels of this picture; distance inputs are multiplied by `scale`
// (pixels of this picture per pixel of the full-size picture). The result is cut to the
// picture's size. A picture with transparency keeps it (ARGB32, unpremultiplied colour); an
// opaque picture's result is opaque (RGB32), black where an effect leaves a part uncovered.
// Null when the picture is null.
QImage applyFilters(const QImage& image, const ZPEffectChain& chain, double scale = 1.0);
// The same for a picture handed over: when nothing else holds it and every effect works pixel by
// pixel, the result is written over the picture's own pixels (no second picture of its size).
QImage applyFilters(QImage&& image, const ZPEffectChain& chain, double scale = 1.0);

// The size applyFilters answers for a picture of `size`, without rendering.
QSize renderedSize(const QSize& size, const ZPEffectChain& chain);

// The values one entry gives its filter on a picture of width × height.
FilterValues filterValues(const ZPFilterEntry& entry, const FilterDescription& description, int width, int height);

// Lets thumbnails show effects: the chain is copied when the job is made (on the main thread)
// and rendered on the thumbnail queue at the thumbnail's scale.
void installThumbnailEffects();

}  // namespace ZPEffectRenderer
