// Times opening a large library: each file reference reads its stored locator and checks its
// file with one stat; only moved files are searched for. A scan of the whole folder tree (what
// the opening never does) is timed on the same tree for comparison.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"

namespace {

// Puts a thousand files in each folder with zero-padded names, so i = 12345 gives
// root/Pictures/012/IMG_012345.jpg.
QString benchPath(const QString& root, int i) {
  return QStringLiteral("%1/Pictures/%2/IMG_%3.jpg")
      .arg(root)
      .arg(i / 1000, 3, 10, QLatin1Char('0'))
      .arg(i, 6, 10, QLatin1Char('0'));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Count is at least 1 (default 100000), and moved is clamped to 0..count (default 100), so no
  // rename index can pass the last file.
  const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
  const int moved = argc > 2 ? std::max(0, std::min(count, atoi(argv[2]))) : 100;
  QTemporaryDir dir;
  const QString root = dir.path();
  qputenv("HOME", root.toUtf8());  // the log goes below the temporary folder
  qputenv("XDG_STATE_HOME", (root + QLatin1String("/state")).toUtf8());
  const QString libraryFolder = root + QLatin1String("/Lib.ZVphoto");
  QDir().mkpath(libraryFolder);

  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < count; ++i) {
    const QString path = benchPath(root, i);
    // Each new folder starts where i % 1000 == 0, so the folder is made only once, before its
    // first file.
    if (i % 1000 == 0) QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write("x");
  }
  std::printf("made %d files: %.0f ms\n", count, double(timer.elapsed()));

  {
    ZPLibrary library;
    if (!library.loadNativeFile(libraryFolder)) return 1;
    // Relies on a freshly loaded library having at least one group holding a folder; every photo
    // goes into that first folder.
    auto folder = library.groups().front()->folders().front();
    timer.restart();
    for (int i = 0; i < count; ++i) {
      auto photo = std::make_shared<ZPPhoto>(&library);
      photo->setFileRef(library.fileRefForPath(benchPath(root, i)));
      folder->photos().push_back(photo);
    }
    std::printf("first registration (locator with bookmark, stored): %.0f ms, %.1f us each\n", double(timer.elapsed()),
                timer.nsecsElapsed() / 1000.0 / count);
    timer.restart();
    if (!library.save()) return 1;
    std::printf("save (catalogue and locator store): %.0f ms\n", double(timer.elapsed()));
    // Called before the library is destroyed at the end of the block, so the opening below finds
    // the saved state.
    library.prepareToClose();
  }

  auto open = [&](const QString& label) {
    ZPLibrary library;
    QElapsedTimer t;
    t.start();
    if (!library.loadNativeFile(libraryFolder)) std::exit(1);
    const double ms = double(t.elapsed());
    int lost = 0;
    int relocated = 0;
    for (int i = 0; i < count; ++i) {
      const QString path = benchPath(root, i);
      // Looks up the path the file was made at: no reference there counts as re-found, and a
      // reference whose file is lost counts as lost.
      auto ref = library.fileRefForPathIfExists(path);
      if (!ref) {
        ++relocated;
      } else if (ref->isFileLost()) {
        ++lost;
      }
    }
    std::printf("%s: library of %d photos opened in %.0f ms (%.1f us a photo), %d re-found, %d lost\n",
                qPrintable(label), count, ms, ms * 1000.0 / count, relocated, lost);
    library.prepareToClose();
  };
  open(QStringLiteral("open, nothing moved"));

  for (int i = 0; i < moved; ++i) {
    // Spreads the renames evenly over the files: with count 100000 and moved 100, files 0, 1000,
    // 2000 and so on are renamed. The qint64 keeps i * count from overflowing an int.
    const int at = int((qint64(i) * count) / std::max(1, moved));
    const QString from = benchPath(root, at);
    QString to = from;
    // Renames within the same folder, so the opening has to search for the file under its new
    // name.
    to.replace(QLatin1String(".jpg"), QLatin1String("-renamed.jpg"));
    QFile::rename(from, to);
  }
  open(QStringLiteral("open, %1 renamed").arg(moved));

  timer.restart();
  qint64 seen = 0;
  // Lists files only, recursively, and merely counts them, so the scan's time is the walk alone.
  QDirIterator it(root + QLatin1String("/Pictures"), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    ++seen;
  }
  std::printf("for comparison, a scan of the whole tree (%lld files): %.0f ms\n", seen, double(timer.elapsed()));
  return 0;
}
