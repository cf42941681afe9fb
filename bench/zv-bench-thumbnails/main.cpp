// zv-bench-thumbnails: thumbnail throughput of ours against vipsthumbnail.
//
//   zv-bench-thumbnails --make-images N FOLDER [--adobe-rgb]
//                                                 writes N JPEGs of 6000 x 4000 pixels with
//                                                 varied content and EXIF orientations; with
//                                                 --adobe-rgb they are encoded in Adobe RGB
//                                                 and carry its profile
//   zv-bench-thumbnails [--jobs J] [--cache CACHE] FOLDER
//                                                 times both on every image in FOLDER
//
// Ours: one library, one photo per file, every photo asked for its thumbnail on the main
// thread; the time runs until every result is back on the main thread. The queue runs J images
// at once (J = the number of cores unless given). Each thumbnail is written into the cache
// folder as the program writes its cache: a fresh folder made inside CACHE when given (put it
// on the disk the program's cache lives on, ~/.cache), otherwise a temporary folder. The
// flushes to the disk that writing the cache asked for are counted. vipsthumbnail: J processes at once, each
// with one libvips thread, sharing the files, writing JPEG quality 50 at 240 pixels. When the
// images carry a profile other than sRGB, vipsthumbnail is asked to export sRGB, so both convert
// colours as ours always does.
// Prints ours_ips, vips_ips, ratio (ours / vips), peak_rss_mb (this process, ours only), the
// thumbnail files written, the flushes and the flushes per thumbnail.

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "DrawingChild.h"
#include "ImageIO.h"
#include "KXFileOps.h"
#include "WorkQueue.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPThumbnails.h"

namespace {

// A JPEG with an EXIF APP1 segment holding only the orientation tag, put right after SOI.
QByteArray benchWithOrientation(const QByteArray& jpeg, int orientation) {
  if (orientation <= 1) return jpeg;
  static const unsigned char tiffHead[] = {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0};
  QByteArray exif("Exif\0\0", 6);
  exif.append(reinterpret_cast<const char*>(tiffHead), sizeof tiffHead);
  exif.append(char(orientation)).append(3, '\0').append(4, '\0');
  const int length = int(exif.size()) + 2;
  QByteArray out = jpeg.left(2);
  out.append('\xFF').append('\xE1').append(char((length >> 8) & 0xFF)).append(char(length & 0xFF));
  return out + exif + jpeg.mid(2);
}

// A 6000 x 4000 picture: a gradient, shapes and fine grain (so the JPEG carries detail like a
// photograph and decoding costs what it costs on real photos).
QImage benchPicture(int index) {
  QImage image(6000, 4000, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, 6000, 4000);
  g.setColorAt(0, QColor::fromHsv((index * 47) % 360, 160, 230));
  g.setColorAt(1, QColor::fromHsv((index * 47 + 120) % 360, 200, 60));
  p.fillRect(image.rect(), g);
  quint32 seed = 2166136261u ^ quint32(index * 16777619u);
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < 40; ++i) {
    p.setBrush(QColor::fromHsv(int(next() % 360), 120 + int(next() % 136), 80 + int(next() % 176)));
    p.setPen(Qt::NoPen);
    const QRectF r(next() % 6000, next() % 4000, 200 + next() % 2000, 200 + next() % 1500);
    if (i % 2)
      p.drawEllipse(r);
    else
      p.drawRect(r);
  }
  p.end();
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int n = int(next() % 25) - 12;
      const QRgb c = line[x];
      line[x] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255), qBound(0, qBlue(c) + n, 255));
    }
  }
  return image;
}

int benchMakeImages(int count, const QString& folder, bool adobeRgb) {
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "Can't make the folder %s\n", qPrintable(folder));
    return 1;
  }
  static const int orientations[] = {1, 6, 3, 8, 1, 1};
  std::atomic<int> next{0}, failed{0};
  auto work = [&] {
    for (int i = next++; i < count; i = next++) {
      QByteArray bytes;
      {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(88);
        QImage picture = benchPicture(i);
        // The same numbers, declared Adobe RGB: the writer embeds the profile.
        if (adobeRgb) picture.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
        if (!writer.write(picture)) ++failed;
      }
      QFile out(QStringLiteral("%1/test-%2.jpg").arg(folder).arg(i + 1, 4, 10, QLatin1Char('0')));
      if (!out.open(QIODevice::WriteOnly) || out.write(benchWithOrientation(bytes, orientations[i % 6])) < 0) ++failed;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < std::max(1, QThread::idealThreadCount()); ++t) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  std::printf("made %d images in %s%s\n", count, qPrintable(folder), failed ? " (with failures)" : "");
  return failed ? 1 : 0;
}

double benchPeakRssMB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  return 0;
}

QStringList benchImages(const QString& folder) {
  const QStringList readable = ImageIO::readableExtensions();
  QStringList files;
  for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
    if (readable.contains(info.suffix().toLower())) files << info.absoluteFilePath();
  return files;
}

// Ours: the real thumbnail path, from the main thread's request to the result back on it.
double benchOurs(const QStringList& files, const QString& cache, int* made) {
  ZPLibrary library;
  ZPThumbnails::setCacheFolder(&library, cache);
  std::vector<std::shared_ptr<ZPPhoto>> photos;
  for (const QString& path : files) {
    auto photo = std::make_shared<ZPPhoto>(&library);
    photo->setFileRef(library.fileRefForPath(path));
    photos.push_back(photo);
  }
  int done = 0;
  QObject::connect(library.notifier(), &ZPLibraryNotifier::thumbnailChanged, library.notifier(), [&done] { ++done; });
  QElapsedTimer timer;
  timer.start();
  for (const auto& photo : photos) ZPThumbnails::thumbnail(photo);
  ZPThumbnails::queue().waitUntilIdle();
  QCoreApplication::processEvents();
  const double seconds = timer.nsecsElapsed() / 1e9;
  ZPThumbnails::forgetLibrary(&library);
  *made = done;
  return seconds;
}

// Whether the first image declares a colour space other than sRGB (read from a small decode).
bool benchNeedsConversion(const QString& path) {
  QImageReader reader(path);
  reader.setScaledSize(QSize(8, 8));
  const QColorSpace space = reader.read().colorSpace();
  return space.isValid() && space != QColorSpace(QColorSpace::SRgb);
}

double benchVips(const QStringList& files, const QString& out, int jobs, bool toSRgb, bool* ok) {
  std::vector<QStringList> shares(static_cast<size_t>(jobs));
  for (int i = 0; i < files.size(); ++i) shares[size_t(i % jobs)] << files[i];
  QElapsedTimer timer;
  timer.start();
  std::vector<std::unique_ptr<QProcess>> running;
  for (const QStringList& share : shares) {
    if (share.isEmpty()) continue;
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("1"));
    process->setProcessEnvironment(env);
    QStringList args{QStringLiteral("-s"), QStringLiteral("240"), QStringLiteral("-o"),
                     out + QStringLiteral("/%s.jpg[Q=50]")};
    if (toSRgb) args << QStringLiteral("--export-profile") << QStringLiteral("srgb");
    args += share;
    process->start(QStringLiteral("vipsthumbnail"), args);
    running.push_back(std::move(process));
  }
  *ok = true;
  for (auto& process : running) {
    if (!process->waitForFinished(-1) || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
      std::fprintf(stderr, "vipsthumbnail failed: %s\n", process->readAllStandardError().constData());
      *ok = false;
    }
  }
  return timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  DrawingChild::setProgramForTests(QStringLiteral(ZV_DRAW_PROGRAM));
  QStringList args = app.arguments().mid(1);
  if ((args.size() == 3 || (args.size() == 4 && args[3] == QLatin1String("--adobe-rgb"))) &&
      args[0] == QLatin1String("--make-images"))
    return benchMakeImages(args[1].toInt(), args[2], args.size() == 4);

  int jobs = std::max(1, QThread::idealThreadCount());
  QString cacheParent;
  while (args.size() >= 3 && (args[0] == QLatin1String("--jobs") || args[0] == QLatin1String("--cache"))) {
    if (args[0] == QLatin1String("--jobs"))
      jobs = std::max(1, args[1].toInt());
    else
      cacheParent = args[1];
    args = args.mid(2);
  }
  if (args.size() != 1) {
    std::fprintf(stderr,
                 "usage: zv-bench-thumbnails [--jobs J] [--cache CACHE] FOLDER\n"
                 "       zv-bench-thumbnails --make-images N FOLDER [--adobe-rgb]\n");
    return 2;
  }
  const QStringList files = benchImages(args[0]);
  if (files.isEmpty()) {
    std::fprintf(stderr, "No images in %s\n", qPrintable(args[0]));
    return 1;
  }
  // Both sides read the files from the page cache.
  for (const QString& path : files) {
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
      while (!f.read(1 << 20).isEmpty()) {
      }
  }
  if (!cacheParent.isEmpty() && !QDir().mkpath(cacheParent)) {
    std::fprintf(stderr, "Can't make the folder %s\n", qPrintable(cacheParent));
    return 1;
  }
  QTemporaryDir ourCache(cacheParent.isEmpty() ? QDir::tempPath() + QStringLiteral("/zv-bench-thumbnails-XXXXXX")
                                               : cacheParent + QStringLiteral("/zv-bench-thumbnails-XXXXXX"));
  QTemporaryDir vipsOut;
  g_thumbnailQueue = WorkQueue::createConcurrent(QStringLiteral("zvphoto.thumbnail"), jobs);
  // Every flush the file operations make (of a file or of a folder), from any thread.
  std::atomic<int> flushes{0};
  KXFileOps::setSyncObserverForTesting([&flushes](const QString&) { ++flushes; });
  int made = 0;
  const double ours = benchOurs(files, ourCache.path(), &made);
  KXFileOps::setSyncObserverForTesting({});
  const int written = int(QDir(ourCache.path()).entryList({QStringLiteral("*.jpg")}, QDir::Files).size());
  const double peak = benchPeakRssMB();
  bool vipsOk = false;
  const double vips = benchVips(files, vipsOut.path(), jobs, benchNeedsConversion(files.first()), &vipsOk);
  const double oursIps = made / ours;
  const double vipsIps = vipsOk ? files.size() / vips : 0;
  std::printf("images: %lld\njobs: %d\nours_made: %d\nours_s: %.3f\nvips_s: %.3f\n", qlonglong(files.size()), jobs,
              made, ours, vips);
  std::printf("ours_ips: %.2f\nvips_ips: %.2f\nratio: %.3f\npeak_rss_mb: %.1f\n", oursIps, vipsIps,
              vipsIps > 0 ? oursIps / vipsIps : 0.0, peak);
  std::printf("cache_files_written: %d\nflushes: %d\nflushes_per_thumbnail: %.2f\n", written, flushes.load(),
              written > 0 ? double(flushes.load()) / written : 0.0);
  return made == files.size() && written == made && vipsOk ? 0 : 1;
}
