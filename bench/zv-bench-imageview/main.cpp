// zv-bench-imageview: how long the large image view waits for a sharp picture, against
// vipsthumbnail on the same files.
//
//   zv-bench-imageview FOLDER [--size WxH]     (default 1600x1000)
//
// Ours: one library, one photo per image file of FOLDER; for each, the view's own loader is
// asked for a display picture that fits WxH device pixels, and the clock runs until the result
// is back on the main thread (nothing cached: each photo is asked once). vipsthumbnail: one
// process per file, "-s WxH", one at a time, writing into a temporary folder.
// Prints ours_s and vips_s (mean seconds per image), ratio (ours / vips) and peak_rss_mb (this
// process, ours only); one line per image on stderr.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

#include "ImageIO.h"
#include "ZPDisplayImages.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"

namespace {

double BenchPeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

QStringList BenchImageFiles(const QString& folder) {
  QStringList patterns;
  for (const QString& ext : ImageIO::readableExtensions()) patterns << QStringLiteral("*.") + ext;
  QStringList files;
  const QDir dir(folder);
  for (const QString& name : dir.entryList(patterns, QDir::Files | QDir::Readable, QDir::Name))
    files << dir.absoluteFilePath(name);
  return files;
}

// Our time for one file: ask, then run the event loop until the answer arrives.
double BenchOurs(ZPLibrary& library, const QString& file, const QSize& size, QSize* shown, QString* error) {
  auto photo = std::make_shared<ZPPhoto>(&library);
  photo->setFileRef(library.fileRefForPath(file));
  QEventLoop loop;
  ZPDisplayResult answer;
  ZPDisplayImageLoader loader([&](quint64, const ZPDisplayResult& result) {
    answer = result;
    loop.quit();
  });
  QElapsedTimer clock;
  clock.start();
  loader.request(photo, false, size);
  loop.exec();
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  *shown = answer.image.size();
  *error = answer.error;
  library.imageCache().removeAll();
  return seconds;
}

double BenchVips(const QString& file, const QSize& size, const QString& outFolder, bool* ok) {
  QProcess process;
  QElapsedTimer clock;
  clock.start();
  process.start(QStringLiteral("vipsthumbnail"),
                {file, QStringLiteral("-s"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                 QStringLiteral("-o"), outFolder + QStringLiteral("/%s.jpg")});
  *ok = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  if (!*ok)
    std::fprintf(stderr, "vipsthumbnail failed on %s: %s\n", qPrintable(file),
                 process.readAllStandardError().constData());
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QSize size(1600, 1000);
  const qsizetype sizeAt = args.indexOf(QStringLiteral("--size"));
  if (sizeAt >= 0) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(args.value(sizeAt + 1));
    if (!m.hasMatch() || m.captured(1).toInt() <= 0 || m.captured(2).toInt() <= 0) {
      std::fprintf(stderr, "--size wants WxH, for example 1600x1000\n");
      return 2;
    }
    size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    args.remove(sizeAt, 2);
  }
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: zv-bench-imageview FOLDER [--size WxH]\n");
    return 2;
  }
  const QStringList files = BenchImageFiles(args[0]);
  if (files.isEmpty()) {
    std::fprintf(stderr, "No images in %s\n", qPrintable(args[0]));
    return 1;
  }
  QTemporaryDir out;
  if (!out.isValid()) {
    std::fprintf(stderr, "Can't make a temporary folder\n");
    return 1;
  }

  ZPLibrary library;
  double ours = 0, vips = 0;
  int oursCount = 0, vipsCount = 0;
  for (const QString& file : files) {
    QSize shown;
    QString error;
    const double t = BenchOurs(library, file, size, &shown, &error);
    bool vipsOk = false;
    const double v = BenchVips(file, size, out.path(), &vipsOk);
    std::fprintf(stderr, "%s: ours %.3f s (%dx%d%s%s), vips %.3f s%s\n", qPrintable(QFileInfo(file).fileName()), t,
                 shown.width(), shown.height(), error.isEmpty() ? "" : ", ", qPrintable(error), v,
                 vipsOk ? "" : " (failed)");
    if (!shown.isEmpty()) {
      ours += t;
      ++oursCount;
    }
    if (vipsOk) {
      vips += v;
      ++vipsCount;
    }
  }
  const double oursMean = oursCount ? ours / oursCount : 0;
  const double vipsMean = vipsCount ? vips / vipsCount : 0;
  std::printf("ours_s: %.3f\nvips_s: %.3f\nratio: %.3f\npeak_rss_mb: %.1f\n", oursMean, vipsMean,
              vipsMean > 0 ? oursMean / vipsMean : 0.0, BenchPeakRssMb());
  return oursCount == int(files.size()) ? 0 : 1;
}
