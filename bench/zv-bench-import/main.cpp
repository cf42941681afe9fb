// zv-bench-import: how fast a folder tree comes into a library, against exiftool reading the
// same files' headers.
//
//   zv-bench-import FOLDER
//
// Ours: a new library in a temporary folder, its window offscreen, Add Folder's import of FOLDER
// (the walk and the header reads on the worker, then the one change of the library on the main
// thread), timed from the command until the import has finished on the main thread.
// exiftool: `exiftool -r -i SYMLINKS -fast2 -s3 -ImageSize FOLDER`, which reads every file's
// header (-i SYMLINKS keeps it out of link loops).
// Prints ours_s, files (photos imported), files_per_s, exiftool_s and ratio (ours / exiftool).

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#include "ZPAppSettings.h"
#include "ZPFolder.h"
#include "ZPLibrary.h"
#include "ZPLibraryPackage.h"
#include "ZPWindowController.h"
#include "ZPWindowImport.h"

namespace {

qint64 benchCountPhotos(const ZPFolderList& folders) {
  qint64 count = 0;
  for (const auto& folder : folders) count += qint64(folder->photos().size()) + benchCountPhotos(folder->folders());
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 2 || !QFileInfo(args.at(1)).isDir()) {
    std::fprintf(stderr, "usage: zv-bench-import FOLDER\n");
    return 2;
  }
  const QString folder = QFileInfo(args.at(1)).absoluteFilePath();
  QTemporaryDir scratch;
  if (!scratch.isValid()) return 1;
  ZPLibraryPackage::setThumbnailCacheFolder(scratch.filePath(QStringLiteral("Thumbnails")));
  ZPAppSettings::buildFileTypes();

  const QString package = scratch.filePath(QStringLiteral("Bench.ZVphoto"));
  QDir().mkpath(package);
  auto* controller = new ZPWindowController;
  if (!controller->library()->loadNativeFile(package)) {
    std::fprintf(stderr, "can't make the library\n");
    return 1;
  }
  bool done = false;
  bool imported = false;
  QObject::connect(controller, &ZPWindowController::importFinished, [&](bool ok) {
    done = true;
    imported = ok;
  });
  QElapsedTimer timer;
  timer.start();
  if (!controller->parts().import->importFolder(folder, nullptr, ZPWindowController::kAddFolder, false)) {
    std::fprintf(stderr, "the import did not start\n");
    return 1;
  }
  while (!done) app.processEvents(QEventLoop::WaitForMoreEvents, 50);
  const double ours = double(timer.nsecsElapsed()) / 1e9;
  qint64 files = 0;
  for (const auto& group : controller->library()->groups()) files += benchCountPhotos(group->folders());
  if (!imported) std::fprintf(stderr, "nothing was imported\n");

  QProcess exiftool;
  exiftool.setStandardOutputFile(QProcess::nullDevice());
  exiftool.setStandardErrorFile(QProcess::nullDevice());
  timer.restart();
  exiftool.start(QStringLiteral("exiftool"),
                 {QStringLiteral("-r"), QStringLiteral("-i"), QStringLiteral("SYMLINKS"), QStringLiteral("-fast2"),
                  QStringLiteral("-s3"), QStringLiteral("-ImageSize"), folder});
  double peer = -1;
  if (exiftool.waitForStarted(10000) && exiftool.waitForFinished(-1))
    peer = double(timer.nsecsElapsed()) / 1e9;
  else
    std::fprintf(stderr, "exiftool did not run (Debian package libimage-exiftool-perl)\n");

  std::printf("ours_s: %.3f\n", ours);
  std::printf("files: %lld\n", static_cast<long long>(files));
  std::printf("files_per_s: %.0f\n", ours > 0 ? double(files) / ours : 0.0);
  std::printf("exiftool_s: %.3f\n", peer);
  std::printf("ratio: %.3f\n", peer > 0 ? ours / peer : 0.0);
  controller->shutDown();
  delete controller;
  return 0;
}
