// zv-bench-effects IMAGE: three effects of ours against vips on the same picture (meant for a
// photograph of about 24 megapixels).
//
// Ours: the decoded picture run through a one-filter chain (the whole render: conversion to
// linear floats, the filter, conversion back). Vips: the command run on an uncompressed .v
// copy made beforehand (untimed), process start included. Best of 3 each.
//   gaussian_blur   CIGaussianBlur inputRadius 10      vips gaussblur in.v out.v 10
//   unsharp_mask    CIUnsharpMask defaults             vips sharpen in.v out.v --sigma 2.5
//   color_controls  CIColorControls 1.2, 0.05, 1.1     vips linear in.v out.v 1.1 12 --uchar
// Prints <name>_ours_s, <name>_vips_s for each and ratio (geometric mean of ours / vips).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "KXImage.h"
#include "ZPEffectRenderer.h"
#include "ZPFilterEntry.h"

namespace {

struct BenchCase {
  const char* name;
  ZPFilterEntry entry;
  QStringList vipsArgs;  // after the operation's input and output
  const char* operation;
};

bool BenchRunVips(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("vips"), args);
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "vips %s failed: %s\n", qPrintable(args.join(' ')), p.readAllStandardError().constData());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: zv-bench-effects IMAGE\n");
    return 2;
  }
  KXError error;
  const QImage picture = KXImage::fromFile(args[1], &error).bitmap();
  if (picture.isNull()) {
    std::fprintf(stderr, "can't read %s\n", qPrintable(args[1]));
    return 1;
  }
  QTemporaryDir temp;
  const QString in = temp.filePath(QStringLiteral("in.v")), out = temp.filePath(QStringLiteral("out.v"));
  if (!BenchRunVips({QStringLiteral("copy"), args[1], in})) return 1;
  std::printf("image: %dx%d\n", picture.width(), picture.height());

  ZPFilterEntry blur(QStringLiteral("CIGaussianBlur"));
  blur.setValue(QStringLiteral("inputRadius"), 10.0);
  ZPFilterEntry unsharp(QStringLiteral("CIUnsharpMask"));
  ZPFilterEntry controls(QStringLiteral("CIColorControls"));
  controls.setValue(QStringLiteral("inputSaturation"), 1.2);
  controls.setValue(QStringLiteral("inputBrightness"), 0.05);
  controls.setValue(QStringLiteral("inputContrast"), 1.1);
  const std::vector<BenchCase> cases = {
      {"gaussian_blur", blur, {QStringLiteral("10")}, "gaussblur"},
      {"unsharp_mask", unsharp, {QStringLiteral("--sigma"), QStringLiteral("2.5")}, "sharpen"},
      {"color_controls", controls, {QStringLiteral("1.1"), QStringLiteral("12"), QStringLiteral("--uchar")}, "linear"},
  };
  double logSum = 0;
  for (const BenchCase& c : cases) {
    double ours = std::numeric_limits<double>::max(), vips = ours;
    for (int run = 0; run < 3; ++run) {
      QElapsedTimer t;
      t.start();
      const QImage rendered = ZPEffectRenderer::applyFilters(picture, {c.entry});
      ours = std::min(ours, t.nsecsElapsed() / 1e9);
      if (rendered.isNull()) return 1;
    }
    for (int run = 0; run < 3; ++run) {
      QElapsedTimer t;
      t.start();
      if (!BenchRunVips(QStringList{QString::fromLatin1(c.operation), in, out} + c.vipsArgs)) return 1;
      vips = std::min(vips, t.nsecsElapsed() / 1e9);
    }
    std::printf("%s_ours_s: %.3f\n%s_vips_s: %.3f\n", c.name, ours, c.name, vips);
    logSum += std::log(ours / vips);
  }
  std::printf("ratio: %.3f\n", std::exp(logSum / double(cases.size())));
  return 0;
}
