// zv-bench-orphans [--make N] TREE   with --make, first fills TREE with N empty files (default
//                                    100000) in folders of 100, four in five with an image
//                                    extension (jpg, JPG, png, tif), the rest .txt; then times
//
//   ours:  the orphan search: the walk below TREE and the match against a library that knows
//          every second image file (the library is made untimed)
//   find:  find TREE -type f with the same name patterns: the listed extensions are lower case,
//          as the program's are, so a file matches by its extension exactly (f.JPG does not)
//
// best of 3 each, and prints
//   ours_s:  ...   seconds
//   find_s:  ...   seconds
//   ratio:   ...   ours_s / find_s
// A tree that can't be read or made, or find that can't be run, prints why and exits with 2.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "ZPLibrary.h"
#include "ZPOrphanFinder.h"

namespace {

const QStringList kOrphanBenchTypes{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                    QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("heic")};

bool OrphanBenchMake(const QString& tree, qint64 n) {
  const char* const extensions[] = {"jpg", "JPG", "png", "tif", "txt"};
  for (qint64 i = 0; i < n; ++i) {
    const QString dir = QStringLiteral("%1/d%2/e%3").arg(tree).arg(i / 10000).arg(i / 100);
    if (i % 100 == 0 && !QDir().mkpath(dir)) return false;
    QFile file(QStringLiteral("%1/f%2.%3").arg(dir).arg(i).arg(QLatin1String(extensions[i % 5])));
    if (!file.open(QIODevice::WriteOnly)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments();
  args.removeFirst();
  qint64 make = -1;
  if (!args.isEmpty() && args.first() == QLatin1String("--make")) {
    args.removeFirst();
    make = 100000;
    bool ok = false;
    if (args.size() == 2) {
      make = args.takeFirst().toLongLong(&ok);
      if (!ok || make < 0) args.clear();
    }
  }
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: zv-bench-orphans [--make N] TREE\n");
    return 2;
  }
  const QString tree = QDir(args.first()).absolutePath();
  if (make >= 0 && !OrphanBenchMake(tree, make)) {
    std::fprintf(stderr, "Could not fill %s\n", qPrintable(tree));
    return 2;
  }
  if (!QDir(tree).exists()) {
    std::fprintf(stderr, "No folder at %s\n", qPrintable(tree));
    return 2;
  }

  // The library knows every second image file.
  ZPLibrary library;
  const QStringList all = ZPOrphanFinder::walk(tree, kOrphanBenchTypes, {});
  for (qsizetype i = 0; i < all.size(); i += 2) library.fileRefForPath(tree + QLatin1Char('/') + all[i]);

  QStringList findArgs{tree, QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("(")};
  for (const QString& type : kOrphanBenchTypes) {
    if (findArgs.last() != QLatin1String("(")) findArgs << QStringLiteral("-o");
    findArgs << QStringLiteral("-name") << QStringLiteral("*.") + type;
  }
  findArgs << QStringLiteral(")");

  double ours = std::numeric_limits<double>::max();
  double theirs = std::numeric_limits<double>::max();
  qsizetype orphans = 0;
  for (int run = 0; run < 3; ++run) {
    QElapsedTimer timer;
    timer.start();
    const QStringList found =
        ZPOrphanFinder::unknownTo(library, tree, ZPOrphanFinder::walk(tree, kOrphanBenchTypes, {}));
    ours = std::min(ours, double(timer.nsecsElapsed()) / 1e9);
    orphans = found.size();

    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    timer.restart();
    find.start(QStringLiteral("find"), findArgs);
    if (!find.waitForStarted() || !find.waitForFinished(-1) || find.exitStatus() != QProcess::NormalExit) {
      std::fprintf(stderr, "find could not be run\n");
      return 2;
    }
    theirs = std::min(theirs, double(timer.nsecsElapsed()) / 1e9);
  }
  std::fprintf(stderr, "%lld image files, %lld orphans\n", qint64(all.size()), qint64(orphans));
  std::printf("ours_s: %.3f\nfind_s: %.3f\nratio: %.3f\n", ours, theirs, theirs > 0 ? ours / theirs : 0.0);
  return 0;
}
