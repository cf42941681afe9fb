// zv-bench-png: encoding a full picture as PNG, ours against `vips pngsave`.
//
//   zv-bench-png PICTURE [--file]
//
// The picture is decoded once (not timed). Ours: the image writer encodes it as PNG into a file
// of a temporary folder with the settings Copy uses for the clipboard's picture (with --file:
// those of a saved PNG copy). vips: the same picture, first copied into vips's own uncompressed
// format (not timed, so that decoding is left out of its time too), then `vips pngsave` at the
// same compression level into another file of that folder.
// Prints ours_s, vips_s, ratio (ours / vips) and size_ratio (our file's size / vips's).

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

#include "ImageIO.h"
#include "PngEncoder.h"

namespace {

bool benchRun(const QStringList& args, double* seconds) {
  QProcess vips;
  QElapsedTimer timer;
  timer.start();
  vips.start(QStringLiteral("vips"), args);
  const bool ran = vips.waitForFinished(-1) && vips.exitStatus() == QProcess::NormalExit && vips.exitCode() == 0;
  if (seconds) *seconds = timer.nsecsElapsed() / 1e9;
  if (!ran)
    std::fprintf(stderr, "vips %s failed: %s\n", qPrintable(args.value(0)), vips.readAllStandardError().constData());
  return ran;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  const bool file = args.size() == 3 && args.at(2) == QLatin1String("--file");
  if (args.size() != 2 && !file) {
    std::fprintf(stderr, "usage: zv-bench-png PICTURE [--file]\n");
    return 2;
  }
  QString error;
  const QImage image = ImageIO::read(args.at(1), &error);
  if (image.isNull()) {
    std::fprintf(stderr, "can't read %s: %s\n", qPrintable(args.at(1)), qPrintable(error));
    return 1;
  }
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;

  ImageIO::WriteOptions options;
  options.png = file ? PngEncoder::forFile() : PngEncoder::forClipboard();
  const QString ours = dir.filePath(QStringLiteral("ours.png"));
  QFile out(ours);
  if (!out.open(QIODevice::WriteOnly)) return 1;
  QElapsedTimer timer;
  timer.start();
  const bool wrote = ImageIO::write(image, &out, ImageIO::Format::Png, options, &error);
  out.close();
  const double oursSeconds = timer.nsecsElapsed() / 1e9;
  if (!wrote) std::fprintf(stderr, "our encoding failed: %s\n", qPrintable(error));

  const QString raw = dir.filePath(QStringLiteral("picture.v"));
  const QString theirs = dir.filePath(QStringLiteral("vips.png"));
  double vipsSeconds = 0;
  const bool ran = benchRun({QStringLiteral("copy"), args.at(1), raw}, nullptr) &&
                   benchRun({QStringLiteral("pngsave"), raw, theirs, QStringLiteral("--compression"),
                             QString::number(options.png.level)},
                            &vipsSeconds);

  const double oursSize = double(QFileInfo(ours).size());
  const double vipsSize = double(QFileInfo(theirs).size());
  std::printf("ours_s: %.3f\n", oursSeconds);
  std::printf("vips_s: %.3f\n", vipsSeconds);
  std::printf("ratio: %.2f\n", ran && vipsSeconds > 0 ? oursSeconds / vipsSeconds : 0.0);
  std::printf("size_ratio: %.2f\n", ran && vipsSize > 0 ? oursSize / vipsSize : 0.0);
  return wrote && ran ? 0 : 1;
}
