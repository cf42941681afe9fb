// zv-bench-metadata --hostile   times the table made from 100,000 tags and a 50,000-character value
// zv-bench-metadata FILE...     times reading each file's metadata table (best of 5 each)
//
// Hostile metadata is cut to the table's limits; these figures show that cutting it stays quick
// (a file with thousands of XMP properties is made with exiftool or exiv2).

#include "ZPImageMetadata.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

namespace {

double benchBestMs(const std::function<std::size_t()>& run, std::size_t* rows) {
  double best = std::numeric_limits<double>::max();
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer clock;
    clock.start();
    *rows = run();
    best = std::min(best, double(clock.nsecsElapsed()) / 1e6);
  }
  return best;
}

ZPImageMetadata::Tag benchText(const QString& name, const QString& value) {
  ZPImageMetadata::Tag tag;
  tag.name = name;
  tag.items = {value};
  return tag;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) {
    std::fprintf(stderr, "usage: zv-bench-metadata --hostile | FILE...\n");
    return 2;
  }
  ZPImageMetadata::initializeLibrary();
  for (const QString& arg : args) {
    std::size_t rows = 0;
    if (arg == QLatin1String("--hostile")) {
      std::vector<ZPImageMetadata::Tag> tags;
      for (int i = 0; i < 100000; ++i) tags.push_back(benchText(QStringLiteral("Tag%1").arg(i), QStringLiteral("v")));
      tags.push_back(benchText(QStringLiteral("Long"), QString(50000, QLatin1Char('x'))));
      const double ms = benchBestMs([&] { return ZPImageMetadata::fromTags(tags).rows.size(); }, &rows);
      std::printf("hostile tags (100001): %zu rows in %.1f ms\n", rows, ms);
    } else {
      const double ms = benchBestMs([&] { return ZPImageMetadata::readFile(arg).rows.size(); }, &rows);
      std::printf("%s: %zu rows in %.1f ms\n", qPrintable(arg), rows, ms);
    }
  }
  return 0;
}
