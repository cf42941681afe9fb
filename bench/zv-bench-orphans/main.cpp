// zv-bench-orphans [--make N] TREE   with --make, first fills TREE with N files (default 100000)
//                                    in folders of 100, four in five with an image extension
//                                    (jpg, JPG, png, tif) holding a small picture of that kind (a
//                                    JPEG, a PNG, a TIFF), the rest empty .txt files; then times
//
//   ours:  the orphan search: the walk below TREE, the match against a library that knows every
//          second image file (the library is made untimed), and the look at the first bytes of
//          the files it does not know
//   find:  find TREE -type f with the same name patterns: the listed extensions are lower case,
//          as the program's are, so a file matches by its extension exactly (f.JPG does not)
//
// best of 3 each, and prints
//   ours_s:  ...   seconds
//   find_s:  ...   seconds
//   ratio:   ...   ours_s / find_s
//   offered: ...   the files the search offers (those of the image files the library does not know)
// and, on the error output, how many image files (listed extension, holding a picture) the tree
// has and how many of them are orphans.
// A tree that can't be read or made, or find that can't be run, prints why and exits with 2.

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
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

// A small picture encoded as `format` ("JPEG", "PNG", "TIFF"); empty when it can't be.
QByteArray OrphanBenchPicture(const char* format) {
  QImage image(16, 12, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  return image.save(&buffer, format) ? bytes : QByteArray();
}

bool OrphanBenchMake(const QString& tree, qint64 n) {
  struct Kind {
    const char* extension;
    const char* format;  // none: an empty file
    QByteArray bytes;
  };
  Kind kinds[] = {
      {"jpg", "JPEG", {}}, {"JPG", "JPEG", {}}, {"png", "PNG", {}}, {"tif", "TIFF", {}}, {"txt", nullptr, {}}};
  for (Kind& kind : kinds) {
    if (!kind.format) continue;
    kind.bytes = OrphanBenchPicture(kind.format);
    if (kind.bytes.isEmpty()) return false;
  }
  for (qint64 i = 0; i < n; ++i) {
    const QString dir = QStringLiteral("%1/d%2/e%3").arg(tree).arg(i / 10000).arg(i / 100);
    if (i % 100 == 0 && !QDir().mkpath(dir)) return false;
    const Kind& kind = kinds[i % 5];
    QFile file(QStringLiteral("%1/f%2.%3").arg(dir).arg(i).arg(QLatin1String(kind.extension)));
    if (!file.open(QIODevice::WriteOnly) || file.write(kind.bytes) != kind.bytes.size()) return false;
  }
  return true;
}

// The orphan search as the program runs it: the walk by name, the files the library knows
// dropped, the rest looked into.
QStringList OrphanBenchSearch(const ZPLibrary& library, const QString& tree) {
  return ZPOrphanFinder::holdingPictures(
      tree, ZPOrphanFinder::unknownTo(library, tree, ZPOrphanFinder::walk(tree, kOrphanBenchTypes, {})));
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
  const QStringList all = OrphanBenchSearch(library, tree);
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
    const QStringList found = OrphanBenchSearch(library, tree);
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
  std::printf("offered: %lld\n", qint64(orphans));
  return 0;
}
