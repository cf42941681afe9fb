// zv-bench-lookalike FOLDER   times, in one run,
//
//   ours:            the look-alike finder over one photo per image file directly in FOLDER
//                    (jpg, jpeg, png, tif, tiff, any case), rendered and compared as the Find
//                    Duplicates command does
//   findimagedupes:  findimagedupes -q FOLDER
//
// and prints
//   ours_s:           ...   seconds
//   findimagedupes_s: ...   seconds
//   ratio:            ...   ours_s / findimagedupes_s
// A folder without images, or findimagedupes that can't be run, prints why and exits with 2.

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>

#include <cstdio>

#include "ZPDuplicateOperation.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: zv-bench-lookalike FOLDER\n");
    return 2;
  }
  const QDir folder(args[1]);
  QStringList images;
  for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
    const QString lower = name.toLower();
    for (const char* ext : {".jpg", ".jpeg", ".png", ".tif", ".tiff"})
      if (lower.endsWith(QLatin1String(ext))) images << folder.filePath(name);
  }
  if (images.isEmpty()) {
    std::fprintf(stderr, "No images in %s\n", qPrintable(args[1]));
    return 2;
  }

  ZPLibrary library;
  ZPPhotoList photos;
  for (const QString& path : images) {
    auto photo = std::make_shared<ZPPhoto>(&library);
    photo->setFileRef(library.fileRefForPath(path));
    photos.push_back(photo);
  }

  QElapsedTimer timer;
  timer.start();
  std::size_t copies = 0;
  {
    ZPDuplicateOperation operation(photos);
    operation.runSynchronously();
    copies = operation.duplicates().size();
  }
  const double ours = double(timer.nsecsElapsed()) / 1e9;

  QProcess peer;
  timer.restart();
  peer.start(QStringLiteral("findimagedupes"), {QStringLiteral("-q"), folder.absolutePath()});
  if (!peer.waitForStarted() || !peer.waitForFinished(-1) || peer.exitStatus() != QProcess::NormalExit) {
    std::fprintf(stderr, "findimagedupes could not be run\n");
    return 2;
  }
  const double theirs = double(timer.nsecsElapsed()) / 1e9;
  std::fprintf(stderr, "%zu images, %zu look-alike copies\n", std::size_t(images.size()), copies);
  std::printf("ours_s: %.3f\nfindimagedupes_s: %.3f\nratio: %.3f\n", ours, theirs, theirs > 0 ? ours / theirs : 0.0);
  return 0;
}
