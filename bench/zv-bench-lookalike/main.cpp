// zv-bench-lookalike FOLDER [--runs N]   times, in one run,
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
//   held_mb:          ...   what the program holds once our run has ended, above what it held
//                           before it (resident memory), and what of it the library's cache of
//                           pictures holds (cache_mb)
// With --runs N (N > 1) our run is made N times in the one process, as Find Duplicates is chosen
// again and again in one session, and it also prints
//   held_last_mb:     ...   what the program holds after the last run, above what it held before
//                           the first
//   growth_mb:        ...   held_last_mb - held_mb: what the later runs kept of what they read
// A folder without images, or findimagedupes that can't be run, prints why and exits with 2.

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <fstream>

#include <unistd.h>

#include "KXMemory.h"
#include "ZPDuplicateOperation.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"

// The memory the process holds now, as the system counts it.
static long long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0;
  long long resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

int main(int argc, char** argv) {
  // As the program does at its start.
  KeepLargeBlocksOutOfArenas();
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  int runs = 1;
  if (args.size() == 4 && args[2] == QStringLiteral("--runs")) runs = args[3].toInt();
  if ((args.size() != 2 && args.size() != 4) || runs < 1) {
    std::fprintf(stderr, "usage: zv-bench-lookalike FOLDER [--runs N]\n");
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

  const long long before = residentBytes();
  QElapsedTimer timer;
  std::size_t copies = 0;
  double ours = 0;
  double heldMb = 0;
  double heldLastMb = 0;
  for (int run = 0; run < runs; ++run) {
    timer.start();
    {
      ZPDuplicateOperation operation(photos);
      operation.runSynchronously();
      copies = operation.duplicates().size();
    }
    const double held = double(residentBytes() - before) / (1 << 20);
    if (run == 0) {
      ours = double(timer.nsecsElapsed()) / 1e9;
      heldMb = held;
    }
    heldLastMb = held;
  }
  const double cacheMb = double(library.imageCache().byteCount()) / (1 << 20);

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
  std::printf("held_mb: %.1f\ncache_mb: %.1f\n", heldMb, cacheMb);
  if (runs > 1) std::printf("held_last_mb: %.1f\ngrowth_mb: %.1f\n", heldLastMb, heldLastMb - heldMb);
  return 0;
}
