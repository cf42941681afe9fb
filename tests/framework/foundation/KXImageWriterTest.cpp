#include "ImageDiff.h"
#include "ImageIO.h"
#include "KXFileOps.h"
#include "KXImage.h"
#include "KXImageWriter.h"
#include "TestEnv.h"

#include <QColor>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QtEndian>
#include <QtNumeric>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

namespace {

KXImage opaqueImage(int w = 120, int h = 80) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QPainter(&image).fillRect(0, 0, w / 2, h, Qt::red);
  return KXImage(image);
}

KXImage alphaImage(int w = 60, int h = 40) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(QColor(0, 200, 0, 128));
  return KXImage(image);
}

// The TIFF Compression tag (259) of the first directory: 1 none, 5 LZW; 0 when absent.
int tiffCompression(const QByteArray& tiff) {
  if (tiff.size() < 8 || !tiff.startsWith("II")) return -1;
  const uchar* d = reinterpret_cast<const uchar*>(tiff.constData());
  const quint32 ifd = qFromLittleEndian<quint32>(d + 4);
  if (ifd + 2 > quint32(tiff.size())) return -1;
  const quint16 count = qFromLittleEndian<quint16>(d + ifd);
  for (quint16 i = 0; i < count; ++i) {
    const quint32 at = ifd + 2 + 12u * i;
    if (at + 12 > quint32(tiff.size())) return -1;
    if (qFromLittleEndian<quint16>(d + at) == 259) return qFromLittleEndian<quint16>(d + at + 8);
  }
  return 0;
}

QSizeF pdfMediaBox(const QByteArray& pdf) {
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]")).match(QString::fromLatin1(pdf));
  return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

}  // namespace

TEST(SaveImage, EachFormatWritesItsExtensionAndSizeAndReadsBack) {
  zvtest::ScopedHome home;
  struct Case {
    std::uint32_t format;
    const char* extension;
    double width, height;
    QSize readBack;
  };
  const Case cases[] = {
      {kImageFormatJPEG, "jpg", 0, 0, {120, 80}},       {kImageFormatPNG, "png", 60, 40, {60, 40}},
      {kImageFormatTIFF, "tiff", 240, 160, {240, 160}}, {7, "tiff", 0, 0, {120, 80}},
      {kImageFormatHEIC, "heic", 100, 50, {100, 50}},
  };
  for (const Case& c : cases) {
    const QString asked = home.file(QStringLiteral("out-%1/picture.img").arg(c.format));
    KXError error;
    const QString written = SaveImage(opaqueImage(), asked, c.format, &error, c.width, c.height, 0.8);
    ASSERT_FALSE(written.isEmpty()) << c.extension << ": " << error.reason.toStdString();
    EXPECT_EQ(written, QFileInfo(asked).absolutePath() + "/picture." + c.extension);
    const QImage back = ImageIO::read(written);
    ASSERT_EQ(back.size(), c.readBack) << c.extension;
    // Stretched or not, the left stays red and the right blue.
    EXPECT_GT(qRed(back.pixel(2, back.height() / 2)), 200) << c.extension;
    EXPECT_GT(qBlue(back.pixel(back.width() - 3, back.height() / 2)), 200) << c.extension;
  }

  // The temporary file that became the image has the permissions of any new file.
  const QString plain = home.file("plain.txt");
  ASSERT_TRUE(zvtest::writeFile(plain, "x"));
  EXPECT_EQ(QFileInfo(home.file("out-2/picture.jpg")).permissions(), QFileInfo(plain).permissions());

  const QString pdf = SaveImage(opaqueImage(), home.file("doc.pdf"), kImageFormatPDF, nullptr, 300, 200, 1);
  ASSERT_EQ(pdf, home.file("doc.pdf"));
  const QByteArray bytes = zvtest::readFile(pdf);
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  EXPECT_EQ(pdfMediaBox(bytes), QSizeF(300, 200));
  // The page carries the picture at its full detail, stretched over the page.
  EXPECT_TRUE(bytes.contains("/Subtype /Image"));
  EXPECT_TRUE(bytes.contains("/Width 120"));
  EXPECT_TRUE(bytes.contains("/Height 80"));
}

TEST(SaveImage, AutomaticFormatFollowsAlphaAndExtension) {
  zvtest::ScopedHome home;
  struct Case {
    KXImage image;
    const char* path;
    const char* written;
  };
  const Case cases[] = {
      {opaqueImage(), "a/shot.tif", "a/shot.jpg"}, {alphaImage(), "b/shot.tif", "b/shot.tif"},
      {alphaImage(), "c/shot.jpg", "c/shot.jpg"},  {alphaImage(), "d/shot", "d/shot.png"},
      {opaqueImage(), "e/shot", "e/shot.jpg"},     {opaqueImage(), "f/shot.PNG", "f/shot.PNG"},
  };
  for (const Case& c : cases) {
    const QString written = SaveImage(c.image, home.file(c.path), kImageFormatAutomatic, nullptr, 0, 0, 1);
    EXPECT_EQ(written, home.file(c.written)) << c.path;
    EXPECT_FALSE(ImageIO::read(written).isNull()) << c.path;
  }

  // Into memory: opaque becomes JPEG, alpha PNG.
  ImageSaveInfo opaque;
  ASSERT_TRUE(SaveImageCore(opaqueImage(), opaque, 0, 0));
  EXPECT_EQ(opaque.format, kImageFormatJPEG);
  EXPECT_TRUE(opaque.data.startsWith("\xFF\xD8"));
  ImageSaveInfo alpha;
  ASSERT_TRUE(SaveImageCore(alphaImage(), alpha, 0, 0));
  EXPECT_EQ(alpha.format, kImageFormatPNG);
  EXPECT_TRUE(alpha.data.startsWith("\x89PNG"));
}

// The written file's name takes the format's extension by the program's one rule for names: the
// extension follows the last dot unless that dot starts the name, so a hidden name keeps itself
// whole and a name ending in a dot loses only the dot.
TEST(SaveImage, ExtensionFittingSplitsTrickyNamesByTheOneRule) {
  zvtest::ScopedHome home;
  struct Case {
    const char* asked;
    std::uint32_t format;
    const char* written;
  };
  const Case cases[] = {
      {".hidden", kImageFormatPNG, ".hidden.png"},
      {".jpg", kImageFormatJPEG, ".jpg.jpg"},
      {".png", kImageFormatAutomatic, ".png.jpg"},
      {"a.", kImageFormatJPEG, "a.jpg"},
      {"St. Mawes", kImageFormatPNG, "St.png"},
      {"St. Mawes.jpg", kImageFormatPNG, "St. Mawes.png"},
      {"photo.JPG", kImageFormatJPEG, "photo.JPG"},
      {".x.jpg", kImageFormatPNG, ".x.png"},
      {"a.tar.gz", kImageFormatJPEG, "a.tar.jpg"},
      {"Łódź.tif", kImageFormatPNG, "Łódź.png"},
      {"été", kImageFormatAutomatic, "été.jpg"},
      // An extension the format owns stays as typed, in its own letters.
      {"Trip.jpeg", kImageFormatJPEG, "Trip.jpeg"},
      {"a.jpe", kImageFormatJPEG, "a.jpe"},
      {"scan.TIF", kImageFormatTIFF, "scan.TIF"},
      {"b.tiff", kImageFormatJPEG, "b.jpg"},
      {"c.jpeg", kImageFormatTIFF, "c.tiff"},
  };
  int i = 0;
  for (const Case& c : cases) {
    const QString folder = home.file(QStringLiteral("names-%1/").arg(i++));
    const QString written = SaveImage(opaqueImage(), folder + QString::fromUtf8(c.asked), c.format, nullptr, 0, 0, 1);
    EXPECT_EQ(written, folder + QString::fromUtf8(c.written)) << c.asked;
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QString::fromUtf8(c.written)}) << c.asked;
  }
}

TEST(SaveImage, QualityRules) {
  struct Case {
    std::uint32_t format;
    double in, out;
  };
  const Case cases[] = {
      {kImageFormatHEIC, 0, 2e-7}, {kImageFormatHEIC, 3, 1},     {kImageFormatJPEG, -1, 0},
      {kImageFormatJPEG, 2, 1},    {kImageFormatJPEG, 0.5, 0.5},
  };
  for (const Case& c : cases) {
    ImageSaveInfo info;
    info.format = c.format;
    info.quality = c.in;
    ASSERT_TRUE(SaveImageCore(opaqueImage(32, 32), info, 0, 0));
    EXPECT_DOUBLE_EQ(info.quality, c.out) << c.format << " " << c.in;
  }

  // TIFF: LZW at quality 1, uncompressed below.
  ImageSaveInfo lzw;
  lzw.format = kImageFormatTIFF;
  lzw.quality = 1;
  ASSERT_TRUE(SaveImageCore(opaqueImage(), lzw, 0, 0));
  EXPECT_EQ(tiffCompression(lzw.data), 5);
  ImageSaveInfo plain;
  plain.format = kImageFormatTIFF;
  plain.quality = 0.5;
  ASSERT_TRUE(SaveImageCore(opaqueImage(), plain, 0, 0));
  EXPECT_EQ(tiffCompression(plain.data), 1);
  EXPECT_LT(lzw.data.size(), plain.data.size());

  // JPEG quality reaches the encoder.
  ImageSaveInfo low, high;
  low.format = high.format = kImageFormatJPEG;
  low.quality = 0.1;
  high.quality = 1;
  QImage noise(200, 200, QImage::Format_RGB32);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) noise.setPixel(x, y, qRgb((x * 37) & 255, (y * 91) & 255, (x ^ y) & 255));
  ASSERT_TRUE(SaveImageCore(KXImage(noise), low, 0, 0));
  ASSERT_TRUE(SaveImageCore(KXImage(noise), high, 0, 0));
  EXPECT_LT(low.data.size() * 2, high.data.size());
}

TEST(SaveImage, ChangedExtensionNeverReplacesAnotherFileSilently) {
  zvtest::ScopedHome home;
  const QString other = home.file("holiday.jpg");
  ASSERT_TRUE(zvtest::writeFile(other, "someone else's picture"));

  KXError error;
  EXPECT_TRUE(SaveImage(opaqueImage(), home.file("holiday.png"), kImageFormatJPEG, &error, 0, 0, 0.7).isEmpty());
  EXPECT_EQ(error.code, kSaveImageExistsCode);
  EXPECT_EQ(error.reason.toStdString(), "The image cannot be saved to \"" + other.toStdString() +
                                            "\" because a different file of that name already exists.");
  EXPECT_EQ(zvtest::readFile(other), QByteArray("someone else's picture"));
  EXPECT_FALSE(QFileInfo::exists(home.file("holiday.png")));

  // Once the caller has asked, it may replace it.
  EXPECT_EQ(SaveImage(opaqueImage(), home.file("holiday.png"), kImageFormatJPEG, &error, 0, 0, 0.7, true), other);
  EXPECT_EQ(ImageIO::read(other).size(), QSize(120, 80));

  // The path the caller asked for itself is replaced: that was the caller's choice.
  const QString asked = home.file("mine.png");
  ASSERT_TRUE(zvtest::writeFile(asked, "old"));
  EXPECT_EQ(SaveImage(opaqueImage(), asked, kImageFormatPNG, nullptr, 0, 0, 1), asked);
  EXPECT_EQ(ImageIO::read(asked).size(), QSize(120, 80));

  // keepExisting picks a free name instead.
  ImageSaveInfo keep;
  keep.path = other;
  keep.format = kImageFormatJPEG;
  keep.keepExisting = true;
  ASSERT_TRUE(SaveImageCore(opaqueImage(), keep, 0, 0));
  EXPECT_EQ(keep.path, home.file("holiday-1.jpg"));
}

TEST(SaveImage, FailuresKeepTheEarlierFileAndSayWhy) {
  zvtest::ScopedHome home;
  const QString path = home.file("keep.jpg");
  ASSERT_TRUE(zvtest::writeFile(path, "earlier content"));

  // An image too wide for JPEG fails to encode: the earlier file is untouched, no debris.
  QImage wide(70000, 1, QImage::Format_RGB32);
  wide.fill(Qt::gray);
  KXError error;
  EXPECT_TRUE(SaveImage(KXImage(wide), path, kImageFormatJPEG, &error, 0, 0, 0.5).isEmpty());
  EXPECT_EQ(error.code, kSaveImageFailedCode);
  EXPECT_EQ(error.reason.toStdString(), "The image cannot be saved to the requested format.");
  EXPECT_EQ(zvtest::readFile(path), QByteArray("earlier content"));
  EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

  // A folder that can't exist: the file can't be created.
  const QString blocker = home.file("plain-file");
  ASSERT_TRUE(zvtest::writeFile(blocker, "x"));
  const QString impossible = blocker + "/inside.png";
  EXPECT_TRUE(SaveImage(opaqueImage(), impossible, kImageFormatPNG, &error, 0, 0, 1).isEmpty());
  EXPECT_EQ(error.systemError, ENOTDIR);
  EXPECT_EQ(error.reason.toStdString(), "The file can't be found");

  // A full disk says so: the system's reason is the one the user can act on.
  KXFileOps::setFaultInjectorForTesting(
      [](KXFileOps::Op op, const QString&, const QString&) { return op == KXFileOps::Op::Write ? ENOSPC : 0; });
  error = KXError();
  EXPECT_TRUE(SaveImage(opaqueImage(), path, kImageFormatJPEG, &error, 0, 0, 0.5).isEmpty());
  KXFileOps::setFaultInjectorForTesting({});
  EXPECT_EQ(error.code, kKXErrorDiskFull);
  EXPECT_EQ(error.reason.toStdString(), "The disk is full");
  EXPECT_EQ(zvtest::readFile(path), QByteArray("earlier content"));

  // A file the user may not change is not replaced (asked through the seam: the tests may run
  // with every permission).
  KXFileOps::setFaultInjectorForTesting([path](KXFileOps::Op op, const QString& p, const QString&) {
    return op == KXFileOps::Op::Access && p == path ? EACCES : 0;
  });
  error = KXError();
  EXPECT_TRUE(SaveImage(opaqueImage(), path, kImageFormatJPEG, &error, 0, 0, 0.5).isEmpty());
  KXFileOps::setFaultInjectorForTesting({});
  EXPECT_EQ(error.code, kKXErrorNoPermission);
  EXPECT_EQ(zvtest::readFile(path), QByteArray("earlier content"));
  EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // and plain-file

  // Sizes no bitmap can have (a damaged request) fail as an encoding failure.
  for (double width : {1e12, -1e12, qQNaN(), 1e300}) {
    error = KXError();
    EXPECT_TRUE(SaveImage(opaqueImage(), home.file("huge.png"), kImageFormatPNG, &error, width, 8, 1).isEmpty());
    EXPECT_EQ(error.reason.toStdString(), "The image cannot be saved to the requested format.") << width;
  }
  EXPECT_FALSE(QFileInfo::exists(home.file("huge.png")));

  // No image: nothing, and the error is left alone.
  KXError untouched;
  untouched.reason = QStringLiteral("before");
  EXPECT_TRUE(SaveImage(KXImage(), path, kImageFormatPNG, &untouched, 0, 0, 1).isEmpty());
  EXPECT_EQ(untouched.reason, QStringLiteral("before"));
}

// A caller's finishing step (the metadata of a photo's copy) works on the complete file under a
// temporary name in the same folder, while the earlier file still stands; the finished file then
// takes its place with the earlier file's permissions. A failed encoding calls nothing and
// leaves nothing.
// A disk that fills while the picture is being written, in every format a photo is saved or
// e-mailed in: the error says the disk is full (whatever the encoder was doing when the system
// refused), the earlier file stays, and nothing is left beside it.
TEST(SaveImage, ADiskThatFillsDuringTheEncodingSaysTheDiskIsFull) {
  zvtest::ScopedHome home;
  // Noise does not compress: every format needs megabytes, written in large pieces.
  const QImage noise = zvtest::NoisePicture(QSize(1200, 1000), 99);
  const struct {
    std::uint32_t format;
    const char* name;
  } cases[] = {{kImageFormatJPEG, "full.jpg"}, {kImageFormatTIFF, "full.tiff"}, {kImageFormatPNG, "full.png"}};
  for (const auto& c : cases) {
    for (const qint64 room : {qint64(64 * 1024), qint64(1024 * 1024)}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(room));
      const QString path = home.file(QString::fromLatin1(c.name));
      ASSERT_TRUE(zvtest::writeFile(path, "earlier content"));
      KXFileOps::setDiskSpaceForTesting([path, room](const QString& target) { return target == path ? room : -1; });
      KXError error;
      const QString written = SaveImage(KXImage(noise), path, c.format, &error, 0, 0, 1.0);
      KXFileOps::setDiskSpaceForTesting({});
      EXPECT_TRUE(written.isEmpty());
      EXPECT_EQ(error.code, kKXErrorDiskFull);
      EXPECT_EQ(error.reason.toStdString(), "The disk is full");
      EXPECT_EQ(zvtest::readFile(path), QByteArray("earlier content"));
      EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
          << QDir(home.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
      QFile::remove(path);
    }
  }
}

TEST(SaveImage, AFinishingStepSeesTheCompleteFileBeforeItTakesItsName) {
  zvtest::ScopedHome home;
  const QString path = home.file("edit.png");
  ASSERT_TRUE(zvtest::writeFile(path, "earlier content"));
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
  int calls = 0;
  ImageFileFinish seen{};
  QSize pixelsThere;
  QByteArray earlierThen;
  KXError error;
  const QString written =
      SaveImage(opaqueImage(), path, kImageFormatPNG, &error, 60, 40, 1, false, [&](const ImageFileFinish& file) {
        ++calls;
        seen = file;
        pixelsThere = ImageIO::read(file.temporaryPath).size();
        earlierThen = zvtest::readFile(path);
        QFile finished(file.temporaryPath);
        ASSERT_TRUE(finished.open(QIODevice::Append));
        finished.write("finished");
      });
  ASSERT_EQ(written, path) << error.reason.toStdString();
  ASSERT_EQ(calls, 1);
  EXPECT_EQ(QFileInfo(seen.temporaryPath).absolutePath(), home.path());
  EXPECT_EQ(seen.finalPath, path);
  EXPECT_EQ(seen.format, kImageFormatPNG);
  EXPECT_EQ(seen.pixelSize, QSize(60, 40));
  EXPECT_EQ(pixelsThere, QSize(60, 40));
  EXPECT_EQ(earlierThen, QByteArray("earlier content"));
  EXPECT_TRUE(zvtest::readFile(path).endsWith("finished"));
  const QFileDevice::Permissions modeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                            QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                                            QFile::ExeOther;
  EXPECT_EQ(QFile::permissions(path) & modeBits, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"edit.png"});

  // A link is followed: the file it names is replaced, and the link stays a link.
  const QString real = home.file("real.png");
  ASSERT_TRUE(zvtest::writeFile(real, "earlier content"));
  const QString link = home.file("link.png");
  ASSERT_TRUE(QFile::link(real, link));
  EXPECT_EQ(SaveImage(opaqueImage(), link, kImageFormatPNG, &error, 0, 0, 1, false,
                      [&](const ImageFileFinish& file) { seen = file; }),
            link);
  EXPECT_EQ(seen.finalPath, real);
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ImageIO::read(real).size(), QSize(120, 80));
  QFile::remove(link);
  QFile::remove(real);

  // In a folder of the program's own files (a cache) a link is replaced, never followed: the file
  // it names stays as it was, and a dangling one makes no file where it points.
  const QString away = home.file("away.png");
  for (const QString& named : {real, away}) {
    SCOPED_TRACE(named.toStdString());
    if (named == real) {
      ASSERT_TRUE(zvtest::writeFile(real, "earlier content"));
    }
    ASSERT_TRUE(QFile::link(named, link));
    ImageSaveInfo info;
    info.path = link;
    info.format = kImageFormatPNG;
    info.replaceLink = true;
    EXPECT_EQ(SaveImageFile(opaqueImage(), info, &error, 0, 0), link) << error.reason.toStdString();
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ImageIO::read(link).size(), QSize(120, 80));
    if (named == real) {
      EXPECT_EQ(zvtest::readFile(real), QByteArray("earlier content"));
    }
    EXPECT_FALSE(QFileInfo::exists(away));
    QFile::remove(link);
    QFile::remove(named);
  }

  QImage wide(70000, 1, QImage::Format_RGB32);
  wide.fill(Qt::gray);
  calls = 0;
  EXPECT_TRUE(SaveImage(KXImage(wide), path, kImageFormatJPEG, &error, 0, 0, 0.5, true, [&](const ImageFileFinish&) {
                ++calls;
              }).isEmpty());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"edit.png"});
}

TEST(SaveImage, ThumbnailsFromWorkerThreads) {
  zvtest::ScopedHome home;
  const KXImage photo = opaqueImage(1200, 800);
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  // What went wrong with a thumbnail that didn't come out, for the failure's message.
  std::mutex lock;
  QStringList wrong;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const QString path = home.path() + QStringLiteral("/thumb-%1-%2.jpg").arg(t).arg(i);
        KXError error;
        const QString written = SaveImage(photo, path, kImageFormatJPEG, &error, 240, 160, 0.5);
        QString readError;
        const QSize read = ImageIO::read(path, &readError).size();
        if (written == path && read == QSize(240, 160)) {
          ++good;
          continue;
        }
        const std::lock_guard<std::mutex> hold(lock);
        wrong << QStringLiteral("%1: written \"%2\" (%3), read %4 x %5 (%6)")
                     .arg(path, written, error.reasonText())
                     .arg(read.width())
                     .arg(read.height())
                     .arg(readError);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 30) << wrong.join(QLatin1Char('\n')).toStdString();
}

TEST(SaveImage, TiffFromImageIsTheImageAtItsOwnSize) {
  const QByteArray tiff = TiffFromImage(opaqueImage(50, 30));
  EXPECT_EQ(ImageIO::readData(tiff).size(), QSize(50, 30));
  EXPECT_TRUE(TiffFromImage(KXImage()).isEmpty());
}

TEST(SaveImage, AdobeRgbPhotoSavedAgainKeepsItsColoursAndSaysSRgb) {
  zvtest::ScopedHome home;
  // Adobe RGB (128, 200, 80) is sRGB (77, 201, 67) (checked with ImageMagick and vips).
  QImage adobe(120, 80, QImage::Format_RGB32);
  adobe.fill(qRgb(128, 200, 80));
  adobe.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
  const QString original = home.file("adobe.png");
  ASSERT_TRUE(adobe.save(original));
  const KXImage photo = KXImage::fromFile(original);
  ASSERT_FALSE(photo.isNull());

  const struct {
    std::uint32_t format;
    double width, height;
    int tolerance;
  } cases[] = {
      {kImageFormatJPEG, 0, 0, 3},   {kImageFormatJPEG, 60, 40, 3}, {kImageFormatPNG, 0, 0, 1},
      {kImageFormatTIFF, 30, 20, 1}, {kImageFormatHEIC, 0, 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("format %1 at %2 x %3").arg(c.format).arg(c.width).arg(c.height).toStdString());
    const QString written = SaveImage(photo, home.file(QStringLiteral("copy-%1-%2").arg(c.format).arg(c.width)),
                                      c.format, nullptr, c.width, c.height, 1);
    ASSERT_FALSE(written.isEmpty());
    const QImage back = ImageIO::read(written);
    ASSERT_FALSE(back.isNull());
    const QRgb centre = back.pixel(back.width() / 2, back.height() / 2);
    EXPECT_NEAR(qRed(centre), 77, c.tolerance);
    EXPECT_NEAR(qGreen(centre), 201, c.tolerance);
    EXPECT_NEAR(qBlue(centre), 67, c.tolerance);
    if (c.format != kImageFormatHEIC) {
      // Another program reading the file is told it is sRGB.
      QImageReader reader(written);
      EXPECT_EQ(reader.read().colorSpace(), QColorSpace(QColorSpace::SRgb));
    }
  }
}

// Saving over a file goes through the framework's durable write, with or without a finishing
// step: the new file reaches the disk under its temporary name before the rename, and the folder
// after it, so a crash after Save Photo As over a file leaves the old picture or the new one,
// never an empty file. A flush or rename that fails leaves the earlier file and no full-size
// temporary file in the user's folder.
TEST(SaveImage, SavingOverAFileIsTheDurableWrite) {
  zvtest::ScopedHome home;
  const QString folder = home.file("pictures");
  QDir().mkpath(folder);
  const QString path = folder + "/photo.png";
  QStringList steps;
  auto name = [&](const QString& p) {
    if (p == folder) return QStringLiteral("folder");
    if (p == path) return QStringLiteral("photo");
    return QFileInfo(p).absolutePath() == folder ? QStringLiteral("new") : p;
  };
  const struct {
    const char* what;
    bool finishing;
    KXFileOps::Op failing;
    int err;
  } cases[] = {
      {"written", false, KXFileOps::Op::MakeFolder, 0},
      {"written and finished", true, KXFileOps::Op::MakeFolder, 0},
      {"flush fails", false, KXFileOps::Op::Sync, EIO},
      {"flush fails after finishing", true, KXFileOps::Op::Sync, EIO},
      {"rename fails", false, KXFileOps::Op::Rename, EACCES},
      {"rename fails after finishing", true, KXFileOps::Op::Rename, EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(zvtest::writeFile(path, "earlier content"));
    steps.clear();
    KXFileOps::setSyncObserverForTesting([&](const QString& p) { steps << "sync " + name(p); });
    KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& p, const QString& to) {
      if (op == KXFileOps::Op::Rename) steps << "rename " + name(p) + " " + name(to);
      return op == c.failing && p != folder ? c.err : 0;
    });
    ImageFileFinisher finish;
    if (c.finishing) finish = [&](const ImageFileFinish& file) { steps << "finish " + name(file.temporaryPath); };
    KXError error;
    const QString written = SaveImage(opaqueImage(), path, kImageFormatPNG, &error, 0, 0, 1, false, finish);
    KXFileOps::setFaultInjectorForTesting({});
    KXFileOps::setSyncObserverForTesting({});
    QStringList expected;
    if (c.finishing) expected << "finish new";
    if (c.failing == KXFileOps::Op::Sync) {
      EXPECT_TRUE(written.isEmpty());
    } else if (c.failing == KXFileOps::Op::Rename) {
      EXPECT_TRUE(written.isEmpty());
      expected << "sync new"
               << "rename new photo";
    } else {
      EXPECT_EQ(written, path);
      expected << "sync new"
               << "rename new photo"
               << "sync folder";
    }
    EXPECT_EQ(steps, expected);
    if (written.isEmpty()) {
      // The step's own reason, as the system gave it.
      EXPECT_EQ(error.systemError, c.err);
      EXPECT_EQ(error.reason, KXFileOps::errorFromErrno(c.err, kKXFileOperationWrite).reason);
      EXPECT_EQ(zvtest::readFile(path), "earlier content");
    } else {
      EXPECT_EQ(ImageIO::read(path).size(), QSize(120, 80));
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"photo.png"});
  }
}
