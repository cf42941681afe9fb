// zv-bench-effect-preview IMAGE: the effect editor's preview latency on a photograph.
//
// The preview renderer gets the image at the dialog's preview size (400 x 280). Timed:
//   first_preview_s        the first picture: the reduced decode plus a render without effects
//   <filter>_change_ms     from a changed value to its picture, median and worst of 20 changes
//                          made one after another (each waits for its picture)
//   full_size_render_s     one render of the same chain on the whole decoded picture, which a
//                          preview at full size would cost on every change (decode not counted)
// No peer.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ImageIO.h"
#include "ZPEffectPreviewRenderer.h"
#include "ZPEffectRenderer.h"
#include "ZPFilterEntry.h"

namespace {

struct BenchFilter {
  const char* name;
  const char* filter;
  const char* key;
  double from, to;
};

bool BenchWaitFor(ZPEffectPreviewRenderer& renderer, quint64 request) {
  QElapsedTimer t;
  t.start();
  while (renderer.deliveredRequest() != request) {
    if (t.elapsed() > 120000) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: zv-bench-effect-preview IMAGE\n");
    return 2;
  }
  const QString path = args[1];
  QSize size;
  if (!ImageIO::readSize(path, &size)) {
    std::fprintf(stderr, "can't read %s\n", qPrintable(path));
    return 1;
  }
  std::printf("image: %dx%d (%.1f MP)\n", size.width(), size.height(), size.width() * double(size.height()) / 1e6);

  ZPEffectPreviewRenderer renderer;
  renderer.setSource(path, {}, QSize(400, 280));
  QElapsedTimer timer;
  timer.start();
  if (!BenchWaitFor(renderer, renderer.requestRender({})) || renderer.image().isNull()) {
    std::fprintf(stderr, "no preview of %s\n", qPrintable(path));
    return 1;
  }
  std::printf("first_preview_s: %.3f\n", timer.nsecsElapsed() / 1e9);
  std::printf("preview_size: %dx%d\n", renderer.image().width(), renderer.image().height());

  const BenchFilter filters[] = {
      {"sepia_tone", "CISepiaTone", "inputIntensity", 0.0, 1.0},
      {"gaussian_blur", "CIGaussianBlur", "inputRadius", 1.0, 40.0},
      {"color_controls", "CIColorControls", "inputSaturation", 0.0, 2.0},
  };
  ZPEffectChain lastChain;
  for (const BenchFilter& f : filters) {
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
      ZPFilterEntry entry{QString::fromLatin1(f.filter)};
      entry.setValue(QString::fromLatin1(f.key), f.from + (f.to - f.from) * i / 19.0);
      lastChain = {entry};
      timer.restart();
      if (!BenchWaitFor(renderer, renderer.requestRender(lastChain))) return 1;
      ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s_change_ms: median %.1f, worst %.1f\n", f.name, ms[ms.size() / 2], ms.back());
  }

  const QImage full = ImageIO::read(path);
  timer.restart();
  const QImage rendered = ZPEffectRenderer::applyFilters(full, lastChain, 1.0);
  std::printf("full_size_render_s: %.3f\n", timer.nsecsElapsed() / 1e9);
  return rendered.isNull() ? 1 : 0;
}
