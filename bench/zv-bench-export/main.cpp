// zv-bench-export: saving reduced copies of photos, ours against vipsthumbnail.
//
//   zv-bench-export FOLDER
//
// Ours: one library, one photo per JPEG of FOLDER; each photo is saved as Save Photo As saves it
// with the size option 1 (2000 pixels for the longer side) and JPEG quality 0.7: the rendering
// at the final size (decoded at a reduced scale), written through the image writer into a
// temporary folder, one photo after the other. vipsthumbnail: one run over the same files,
// "-s 2000 -o DIR/%s.jpg[Q=70]", into another temporary folder.
// Prints ours_s, vipsthumbnail_s and ratio (ours / vipsthumbnail).

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "KXError.h"
#include "ZPAppSettings.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPSaveFormatViewController.h"
#include "ZPSaveImage.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: zv-bench-export FOLDER\n");
    return 2;
  }
  QStringList files;
  for (const QFileInfo& info : QDir(args.at(1)).entryInfoList(QDir::Files, QDir::Name)) {
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) files << info.absoluteFilePath();
  }
  if (files.isEmpty()) {
    std::fprintf(stderr, "no JPEG files in %s\n", qPrintable(args.at(1)));
    return 1;
  }
  QTemporaryDir ours, theirs;
  if (!ours.isValid() || !theirs.isValid()) return 1;

  // JPEG at quality 7, the longer side at most 2000 pixels.
  ZPSaveSettings settings;
  settings.sizeOption = 1;
  ZPLibrary library;
  std::vector<std::shared_ptr<ZPPhoto>> photos;
  for (const QString& path : files) {
    auto photo = std::make_shared<ZPPhoto>(&library);
    photo->setFileRef(library.fileRefForPath(path));
    photos.push_back(photo);
  }
  int written = 0;
  QElapsedTimer timer;
  timer.start();
  for (const auto& photo : photos) {
    const QSizeF size = settings.finalImageSize(QSizeF(photo->renderedSize()));
    const QImage image = ZPSaveImage::renderAtSize(ZPSaveImage::renderRequest(*photo, size.toSize()));
    const QString target =
        ours.filePath(QFileInfo(photo->fileRef()->path()).completeBaseName() + QStringLiteral(".jpg"));
    KXError error;
    // Like the program's own copies, each carries its photo's metadata.
    if (!ZPSaveImage::write(image, target, settings.format, settings.compression(), size, false, &error,
                            photo->fileRef()->path())
             .isEmpty())
      ++written;
    else
      std::fprintf(stderr, "failed: %s: %s\n", qPrintable(target), qPrintable(error.reason));
  }
  const double oursSeconds = timer.nsecsElapsed() / 1e9;

  QStringList vipsArgs = {QStringLiteral("-s"), QStringLiteral("2000"), QStringLiteral("-o"),
                          theirs.path() + QStringLiteral("/%s.jpg[Q=70]")};
  vipsArgs += files;
  QProcess vips;
  timer.restart();
  vips.start(QStringLiteral("vipsthumbnail"), vipsArgs);
  const bool ran = vips.waitForFinished(-1) && vips.exitStatus() == QProcess::NormalExit && vips.exitCode() == 0;
  const double vipsSeconds = timer.nsecsElapsed() / 1e9;
  if (!ran) std::fprintf(stderr, "vipsthumbnail failed: %s\n", vips.readAllStandardError().constData());

  std::printf("files: %lld (ours wrote %d)\n", static_cast<long long>(files.size()), written);
  std::printf("ours_s: %.3f\n", oursSeconds);
  std::printf("vipsthumbnail_s: %.3f\n", vipsSeconds);
  std::printf("ratio: %.2f\n", ran && vipsSeconds > 0 ? oursSeconds / vipsSeconds : 0.0);
  return ran && written == int(files.size()) ? 0 : 1;
}
