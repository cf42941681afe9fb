// fuzz-links: zpmodel
// Effect chains built from arbitrary bytes (filters, inputs and values of every kind, including
// NaN, infinities and huge numbers), rendered on a small picture. Every chain must render, to an
// opaque picture no larger than the one handed in, and report the size it renders at beforehand.
#include "FilterRegistry.h"
#include "ZPEffectRenderer.h"

#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct FuzzBytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool empty() const { return at >= size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  double number() {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes in{data, size};
  const FilterRegistry& registry = FilterRegistry::builtIn();
  const QStringList names = registry.filterNames();
  ZPEffectChain chain;
  while (!in.empty() && chain.size() < 4) {
    const uint8_t pick = in.byte();
    ZPFilterEntry entry(pick < names.size() ? names[pick] : QStringLiteral("CINoSuchFilter"));
    const FilterDescription* d = registry.description(entry.filterName());
    const int values = in.byte() % 6;
    for (int i = 0; i < values; ++i) {
      const QString key =
          d && !d->inputs.empty() ? d->inputs[in.byte() % d->inputs.size()].key : QStringLiteral("inputX");
      switch (in.byte() % 4) {
        case 0:
          entry.setValue(key, in.number());
          break;
        case 1:
          entry.setValue(key, ZPFilterVector{in.number(), in.number()});
          break;
        case 2:
          entry.setValue(key, ZPFilterColor{in.number(), in.number(), in.number(), in.number()});
          break;
        default:
          entry.setValue(key, QString::number(in.byte()));
          break;
      }
    }
    chain.push_back(entry);
  }
  QImage picture(24, 16, QImage::Format_RGB32);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) picture.setPixel(x, y, qRgb(x * 10, y * 15, (x * y) % 256));
  const QImage out = ZPEffectRenderer::applyFilters(picture, chain, 1.0);
  if (out.isNull() || out.width() > 24 || out.height() > 16) std::abort();
  if (out.size() != ZPEffectRenderer::renderedSize(picture.size(), chain)) std::abort();
  if (qAlpha(out.pixel(0, 0)) != 255) std::abort();
  return 0;
}
