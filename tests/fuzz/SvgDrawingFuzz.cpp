// fuzz-links: platform
// fuzz-corpus: corpus-drawing
// A drawing (SVG, plain or compressed) from arbitrary bytes: its size read from its opening, then
// the drawing loaded (its elements counted first) and drawn small. No input may crash or hang,
// and a size read is at least one pixel a side.
#include "SvgDrawing.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // librsvg itself, in this process, where the fuzzer watches it.
  SvgDrawing::drawInThisProcess();
  QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) std::abort();
  QSize declared;
  QString error;
  if (SvgDrawing::readSize(&buffer, &declared, &error)) {
    if (declared.width() < 1 || declared.height() < 1) std::abort();
  } else if (error.isEmpty()) {
    std::abort();
  }
  SvgDrawing drawing;
  error.clear();
  if (!drawing.load(&buffer, &error)) {
    if (error.isEmpty()) std::abort();
    return 0;
  }
  if (drawing.size().width() < 1 || drawing.size().height() < 1) std::abort();
  const QImage picture = drawing.render(QSize(16, 16), &error);
  if (picture.isNull() && error.isEmpty()) std::abort();
  return 0;
}
