// zv-bench-catalogue PACKAGE [--save-to DIR]
//
// Reads PACKAGE's "Photo.xml" into the library model without windows (references whose files
// are missing stay as they were read), writes the catalogue with the real writer into
// DIR/<package name>/Photo.xml when asked, and prints:
//   read_s:      the catalogue read into the model
//   write_s:     building and writing the catalogue (0 without --save-to)
//   expat_s:     reading the same file and a bare libexpat parse of it
//   ratio:       read_s / expat_s
//   peak_rss_mb: the process's peak resident memory
// A read failure prints the alert's title and text to standard error and exits with 2.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <expat.h>
#include <sys/resource.h>

#include <cstdio>

#include "KXAlertHook.h"
#include "KXError.h"
#include "ZPLibrary.h"

namespace {

struct ExpatCounts {
  quint64 elements = 0;
};

void benchStart(void* data, const XML_Char*, const XML_Char**) { ++static_cast<ExpatCounts*>(data)->elements; }
void benchEnd(void*, const XML_Char*) {}

// Reads the file and parses it with libexpat; answers the seconds taken, or -1 on failure.
double benchExpat(const QString& path, quint64* elements) {
  QElapsedTimer timer;
  timer.start();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray bytes = file.readAll();
  XML_Parser parser = XML_ParserCreate("UTF-8");
  ExpatCounts counts;
  XML_SetUserData(parser, &counts);
  XML_SetElementHandler(parser, benchStart, benchEnd);
  const bool ok = XML_Parse(parser, bytes.constData(), int(bytes.size()), 1) != XML_STATUS_ERROR;
  XML_ParserFree(parser);
  const double seconds = double(timer.nsecsElapsed()) / 1e9;
  *elements = counts.elements;
  return ok ? seconds : -1;
}

double benchPeakRssMb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

int benchUsage() {
  std::fprintf(stderr, "usage: zv-bench-catalogue PACKAGE [--save-to DIR]\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  QString package;
  QString saveTo;
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--save-to")) {
      if (++i >= args.size()) return benchUsage();
      saveTo = args[i];
    } else if (package.isEmpty()) {
      package = args[i];
    } else {
      return benchUsage();
    }
  }
  if (package.isEmpty()) return benchUsage();

  // The package folder, or its catalogue named directly.
  QFileInfo info(package);
  QString catalogue = info.isDir() ? QDir(package).filePath(QStringLiteral("Photo.xml")) : info.absoluteFilePath();
  const QString packageName =
      info.isDir() ? QFileInfo(QDir(package).absolutePath()).fileName() : info.absoluteDir().dirName();

  // The alert is printed below; no shell shows it.
  KXAlertHook::setHandler([](const QString&, const QString&, const QStringList&) { return 0; });
  ZPLibrary library;
  ZPAlertText alert;
  QElapsedTimer timer;
  timer.start();
  const bool read = library.readLibrary(catalogue, &alert);
  const double readSeconds = double(timer.nsecsElapsed()) / 1e9;
  if (!read) {
    std::fprintf(stderr, "%s\n%s\n", qPrintable(alert.title), qPrintable(alert.text));
    return 2;
  }

  double writeSeconds = 0;
  if (!saveTo.isEmpty()) {
    const QString folder = QDir(saveTo).filePath(packageName);
    if (!QDir().mkpath(folder)) {
      std::fprintf(stderr, "Can't make %s\n", qPrintable(folder));
      return 1;
    }
    KXError error;
    timer.restart();
    const bool saved = library.saveLibrary(folder, false, &error);
    writeSeconds = double(timer.nsecsElapsed()) / 1e9;
    if (!saved) {
      std::fprintf(stderr, "Save failed.\n%s\n", qPrintable(error.reasonText()));
      return 1;
    }
  }

  quint64 elements = 0;
  const double expatSeconds = benchExpat(catalogue, &elements);

  std::printf("read_s: %.4f\n", readSeconds);
  std::printf("write_s: %.4f\n", writeSeconds);
  std::printf("expat_s: %.4f\n", expatSeconds);
  std::printf("ratio: %.2f\n", expatSeconds > 0 ? readSeconds / expatSeconds : 0.0);
  std::printf("peak_rss_mb: %.1f\n", benchPeakRssMb());
  return 0;
}
