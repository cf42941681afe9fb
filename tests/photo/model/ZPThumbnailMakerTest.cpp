#include <gtest/gtest.h>

#include <functional>

#include <QBuffer>
#include <QColor>
#include <QColorSpace>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include "FileDates.h"
#include "KXImageWriter.h"
#include "KXLogger.h"
#include "TestEnv.h"
#include "ThumbnailFiles.h"
#include "ZPDisplayImages.h"
#include "ZPSaveImage.h"
#include "ZPThumbnailMaker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A JPEG of the image, with an EXIF orientation tag when orientation > 1 (the pixels are
// stored as given; a viewer turns them).
QByteArray makerTestJpeg(const QImage& image, int orientation = 1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(90);
  EXPECT_TRUE(writer.write(image));
  if (orientation <= 1) return bytes;
  const char tiff[] = {'I',  'I',  0x2A, 0, 8, 0, 0, 0,                              // header, IFD at 8
                       1,    0,                                                      // one entry
                       0x12, 0x01, 3,    0, 1, 0, 0, 0, char(orientation), 0, 0, 0,  // Orientation, SHORT
                       0,    0,    0,    0};                                         // no next IFD
  QByteArray app1("Exif\0\0", 6);
  app1.append(tiff, sizeof tiff);
  const int length = int(app1.size()) + 2;
  QByteArray segment;
  segment.append(char(0xFF)).append(char(0xE1)).append(char(length >> 8)).append(char(length & 0xFF)).append(app1);
  return bytes.left(2) + segment + bytes.mid(2);
}

// Left half red, right half blue.
QImage makerTestHalves(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(0, 0, w / 2, h, Qt::red);
  p.fillRect(w / 2, 0, w - w / 2, h, Qt::blue);
  return image;
}

QString makerTestWrite(const zvtest::ScopedHome& home, const QString& name, const QByteArray& bytes) {
  const QString path = home.file(name);
  zvtest::writeFile(path, bytes);
  return path;
}

// A JPEG of 800 x 600 holding a comment that can change without changing the picture, written as
// `name`, and its thumbnail made in the home's cache folder: the job that made it.
struct MakerTestCommented {
  QByteArray jpeg;
  ZPThumbnailJob job;
  ZPThumbnailResult made;
};
MakerTestCommented makerTestCommentedMade(const zvtest::ScopedHome& home, const QString& name) {
  MakerTestCommented photo;
  photo.jpeg = makerTestJpeg(makerTestHalves(800, 600));
  photo.jpeg.insert(2, QByteArray("\xFF\xFE\x00\x06"
                                  "abcd",
                                  8));
  photo.job.imagePath = makerTestWrite(home, name, photo.jpeg);
  photo.job.thumbnailPath = home.file("cache/6F9619FF-8B86-D011-B42D-00C04FC964FF.jpg");
  QDir().mkpath(home.file("cache"));
  photo.made = ZPThumbnailMaker::run(photo.job);
  return photo;
}

}  // namespace

TEST(ZPThumbnailMaker, ThumbnailSizeFitsInto240NeverEnlarged) {
  const struct {
    QSize source, expected;
  } cases[] = {
      {{4000, 3000}, {240, 180}}, {{3000, 4000}, {180, 240}}, {{100, 50}, {100, 50}},
      {{240, 240}, {240, 240}},   {{6000, 1}, {240, 1}},      {{1000, 333}, {240, 79}},
  };
  for (const auto& c : cases) EXPECT_EQ(ZPThumbnailMaker::thumbnailSize(c.source), c.expected) << c.source.width();
}

TEST(ZPThumbnailMaker, LargeJpegIsDecodedAtReducedScale) {
  zvtest::ScopedHome home;
  const QString path = makerTestWrite(home, "big.jpg", makerTestJpeg(makerTestHalves(6000, 4000)));
  QString error;
  QSize decoded;
  const QImage image = ZPThumbnailMaker::renderForThumbnail(path, {}, {}, &error, &decoded);
  ASSERT_FALSE(image.isNull()) << error.toStdString();
  // 1/8 of 6000 x 4000 still holds 240 x 160: the decoder never makes the full image.
  EXPECT_EQ(decoded, QSize(750, 500));

  // A crop of a small part needs more detail: the reduction is smaller, never below the target.
  const QImage cropped = ZPThumbnailMaker::renderForThumbnail(path, QRectF(3000, 0, 1200, 1600), {}, &error, &decoded);
  EXPECT_EQ(decoded, QSize(1500, 1000));
  EXPECT_GE(cropped.width(), 180);
  EXPECT_GE(cropped.height(), 240);
}

TEST(ZPThumbnailMaker, MakesJpegOfFittedSizeAndReusesItWhileCurrent) {
  zvtest::ScopedHome home;
  const QString image = makerTestWrite(home, "photo.jpg", makerTestJpeg(makerTestHalves(2400, 1600)));
  ZPThumbnailJob job;
  job.imagePath = image;
  job.thumbnailPath = home.file("cache/6F9619FF-8B86-D011-B42D-00C04FC964FF.jpg");
  QDir().mkpath(home.file("cache"));

  const ZPThumbnailResult made = ZPThumbnailMaker::run(job);
  ASSERT_EQ(made.outcome, ZPThumbnailResult::Outcome::Made) << made.error.toStdString();
  EXPECT_EQ(made.image.bitmap().size(), QSize(240, 160));
  EXPECT_EQ(made.date, ZPThumbnailMaker::fileDate(job.thumbnailPath));
  EXPECT_NE(made.date, 0u);
  const QByteArray bytes = zvtest::readFile(job.thumbnailPath);
  ASSERT_GE(bytes.size(), 3);
  EXPECT_EQ(bytes.left(3), QByteArray("\xFF\xD8\xFF", 3));

  job.thumbnailDate = made.date;
  const ZPThumbnailResult again = ZPThumbnailMaker::run(job);
  EXPECT_EQ(again.outcome, ZPThumbnailResult::Outcome::Loaded);
  EXPECT_EQ(again.date, made.date);

  // A changed crop asks for a new file even though the old one is current.
  job.reuseFile = false;
  job.cropRect = QRectF(1200, 0, 1200, 1600);
  const ZPThumbnailResult recropped = ZPThumbnailMaker::run(job);
  ASSERT_EQ(recropped.outcome, ZPThumbnailResult::Outcome::Made);
  EXPECT_EQ(recropped.image.bitmap().size(), QSize(180, 240));
  const QColor centre = recropped.image.bitmap().pixelColor(90, 120);
  EXPECT_GT(centre.blue(), 200);
  EXPECT_LT(centre.red(), 60);
}

TEST(ZPThumbnailMaker, ValidityFollowsTheFileDateAndTheImageFile) {
  zvtest::ScopedHome home;
  const QString image = makerTestWrite(home, "photo.jpg", makerTestJpeg(makerTestHalves(800, 600)));
  const QString thumb = home.file("cache/6F9619FF-8B86-D011-B42D-00C04FC964FF.jpg");
  QDir().mkpath(home.file("cache"));
  const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-3600);
  ASSERT_TRUE(FileDates::setCreationDate(image, past.addSecs(-60)));
  ZPThumbnailJob job;
  job.imagePath = image;
  job.thumbnailPath = thumb;
  const ZPThumbnailResult made = ZPThumbnailMaker::run(job);
  ASSERT_EQ(made.outcome, ZPThumbnailResult::Outcome::Made);
  ASSERT_TRUE(FileDates::setCreationDate(thumb, past));
  const quint64 date = quint64(past.toSecsSinceEpoch());

  EXPECT_TRUE(ZPThumbnailMaker::isCurrent(thumb, date, image));
  EXPECT_FALSE(ZPThumbnailMaker::isCurrent(thumb, date + 1, image)) << "one second off";
  EXPECT_FALSE(ZPThumbnailMaker::isCurrent(thumb, date - 1, image));
  EXPECT_FALSE(ZPThumbnailMaker::isCurrent(thumb, 0, image)) << "no date: never made";
  EXPECT_TRUE(ZPThumbnailMaker::isCurrent(thumb, date, QString())) << "a lost image file keeps a current thumbnail";

  // The image file changes after the thumbnail was written: a new thumbnail is made. (The
  // system's clock for change times is coarse: write until the change is later.)
  ASSERT_TRUE(zvtest::waitUntil([&] {
    zvtest::writeFile(image, makerTestJpeg(makerTestHalves(600, 800)));
    return FileDates::statusChangeTime(image) > FileDates::statusChangeTime(thumb);
  }));
  EXPECT_FALSE(ZPThumbnailMaker::isCurrent(thumb, date, image));
  job.thumbnailDate = date;
  struct stat old;
  ASSERT_EQ(::stat(QFile::encodeName(thumb).constData(), &old), 0);
  const ZPThumbnailResult remade = ZPThumbnailMaker::run(job);
  ASSERT_EQ(remade.outcome, ZPThumbnailResult::Outcome::Made);
  EXPECT_EQ(remade.image.bitmap().size(), QSize(180, 240));
  // A new file, with the date the catalogue keeps: current at the next look, saved or not.
  struct stat now;
  ASSERT_EQ(::stat(QFile::encodeName(thumb).constData(), &now), 0);
  EXPECT_NE(now.st_ino, old.st_ino) << "written again";
  EXPECT_EQ(remade.date, date);
  EXPECT_TRUE(ZPThumbnailMaker::isCurrent(thumb, date, image));
}

// A thumbnail file says what it was made of: an image file whose status alone changed since (its
// permissions, a hard link, its times set back to what they were) leaves it current, and it is not
// written again; the image's bytes rewritten at their length with their time put back make it
// stale. Once found current after such a change, it is current without the image being read.
TEST(ZPThumbnailMaker, AThumbnailStaysCurrentUntilTheImagesBytesChange) {
  struct Case {
    const char* name;
    std::function<void(const QString& image)> change;
    bool current;
  };
  const Case cases[] = {
      {"permissions", [](const QString& image) { ASSERT_EQ(::chmod(QFile::encodeName(image).constData(), 0640), 0); },
       true},
      {"a hard link",
       [](const QString& image) {
         static int links = 0;
         const QString name = image + QStringLiteral(".%1").arg(++links);
         ASSERT_EQ(::link(QFile::encodeName(image).constData(), QFile::encodeName(name).constData()), 0);
       },
       true},
      {"times set back", [](const QString&) {}, true},
      {"bytes rewritten at their length",
       [](const QString& image) {
         // Another comment of the same length: the same picture, other bytes.
         QByteArray bytes = zvtest::readFile(image);
         bytes[6] = 'z';
         ASSERT_TRUE(zvtest::writeFile(image, bytes));
       },
       false},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::ScopedHome home;
    auto [jpeg, job, made] = makerTestCommentedMade(home, QStringLiteral("photo-%1.jpg").arg(++number));
    const QString image = job.imagePath, thumb = job.thumbnailPath;
    ASSERT_EQ(made.outcome, ZPThumbnailResult::Outcome::Made);
    EXPECT_EQ(made.digest.size(), 16);
    struct stat before, thumbBefore;
    ASSERT_EQ(::stat(QFile::encodeName(image).constData(), &before), 0);
    ASSERT_EQ(::stat(QFile::encodeName(thumb).constData(), &thumbBefore), 0);
    // Changed once the clock has moved past the thumbnail's writing; the time is put back.
    ASSERT_TRUE(zvtest::waitUntil([&] {
      c.change(image);
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ::utimensat(AT_FDCWD, QFile::encodeName(image).constData(), times, 0);
      return FileDates::statusChangeTime(image) > FileDates::statusChangeTime(thumb);
    }));
    job.thumbnailDate = made.date;
    QByteArray digest;
    EXPECT_EQ(ZPThumbnailMaker::isCurrent(thumb, made.date, image, &digest), c.current);
    EXPECT_EQ(digest.isEmpty(), !c.current);
    const ZPThumbnailResult again = ZPThumbnailMaker::run(job);
    EXPECT_EQ(again.outcome, c.current ? ZPThumbnailResult::Outcome::Loaded : ZPThumbnailResult::Outcome::Made);
    struct stat thumbAfter;
    ASSERT_EQ(::stat(QFile::encodeName(thumb).constData(), &thumbAfter), 0);
    EXPECT_EQ(thumbAfter.st_ino != thumbBefore.st_ino, !c.current) << "the thumbnail file was written again";
    // Current from now on.
    EXPECT_TRUE(ZPThumbnailMaker::isCurrent(thumb, made.date, image));
  }
}

// A disk mounted again may come under another device number (USB and network disks, a loop disk):
// the thumbnail of a file there that is the same inode at the same length, time and bytes stays as
// it is, the same file of the same date, and names the device from then on; the same file with
// other bytes at its length and time gets a new thumbnail.
TEST(ZPThumbnailMaker, AFileOnADiskMountedAgainUnderAnotherNumberKeepsItsThumbnail) {
  for (const bool rewritten : {false, true}) {
    SCOPED_TRACE(rewritten ? "its bytes rewritten, their time put back" : "its device alone");
    zvtest::ScopedHome home;
    auto [jpeg, job, made] = makerTestCommentedMade(home, QStringLiteral("photo.jpg"));
    const QString image = job.imagePath, thumb = job.thumbnailPath;
    ASSERT_EQ(made.outcome, ZPThumbnailResult::Outcome::Made);
    struct stat imageStat;
    ASSERT_EQ(::stat(QFile::encodeName(image).constData(), &imageStat), 0);
    if (rewritten) {
      jpeg[6] = 'z';
      ASSERT_TRUE(zvtest::writeFile(image, jpeg));
      const struct timespec times[2] = {imageStat.st_atim, imageStat.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(image).constData(), times, 0), 0);
    }
    ASSERT_EQ(zvtest::thumbnailRecordDevice(thumb), quint64(imageStat.st_dev));
    ASSERT_TRUE(zvtest::setThumbnailRecordDevice(thumb, quint64(imageStat.st_dev) + 7));
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(thumb).constData(), &before), 0);

    job.thumbnailDate = made.date;
    const ZPThumbnailResult again = ZPThumbnailMaker::run(job);
    EXPECT_EQ(again.outcome, rewritten ? ZPThumbnailResult::Outcome::Made : ZPThumbnailResult::Outcome::Loaded);
    EXPECT_EQ(again.image.bitmap().size(), QSize(240, 180));
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(thumb).constData(), &after), 0);
    EXPECT_EQ(after.st_ino != before.st_ino, rewritten) << "the thumbnail file was written again";
    EXPECT_EQ(quint64(after.st_mtim.tv_sec), made.date) << "the date the catalogue keeps";
    EXPECT_EQ(zvtest::thumbnailRecordDevice(thumb), quint64(imageStat.st_dev));
    EXPECT_TRUE(ZPThumbnailMaker::isCurrent(thumb, made.date, image));
  }
}

// The thumbnail folder holds the program's own files. Whatever else stands in a thumbnail's place
// with the thumbnail's date (a link to a file of the user's, a dangling link, a JPEG claiming
// 12000 x 12000 pixels in a few kilobytes, a PNG) is replaced by a thumbnail made again; it is
// never decoded, and what a link names is never written. A thumbnail written before thumbnails
// said what they were made of is still taken.
TEST(ZPThumbnailMaker, WhatStandsInAThumbnailsPlaceIsReplacedUnlessItIsAThumbnail) {
  using Kind = zvtest::ThumbnailStandIn;
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {{"a link to a text file", Kind::LinkToText},
               {"a dangling link", Kind::DanglingLink},
               {"a JPEG claiming 12000 x 12000 pixels", Kind::HugeJpeg},
               {"a PNG", Kind::Png},
               {"a thumbnail without a record", Kind::WithoutRecord}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::ScopedHome home;
    const QString image = makerTestWrite(home, "photo.jpg", makerTestJpeg(makerTestHalves(800, 600)));
    const QString thumb = home.file("cache/6F9619FF-8B86-D011-B42D-00C04FC964FF.jpg");
    QDir().mkpath(home.file("cache"));
    QDir().mkpath(home.file("elsewhere"));
    const QString notes = makerTestWrite(home, "notes.txt", "my notes");
    const QString nowhere = home.file("elsewhere/made.jpg");
    ZPThumbnailJob job;
    job.imagePath = image;
    job.thumbnailPath = thumb;
    const ZPThumbnailResult made = ZPThumbnailMaker::run(job);
    ASSERT_EQ(made.outcome, ZPThumbnailResult::Outcome::Made);
    ASSERT_TRUE(zvtest::putInThumbnailsPlace(thumb, c.kind, notes, nowhere, made.date));

    const int decodes = ZPThumbnailMaker::thumbnailFileDecodes();
    job.thumbnailDate = made.date;
    const ZPThumbnailResult again = ZPThumbnailMaker::run(job);
    const bool kept = c.kind == Kind::WithoutRecord;
    EXPECT_EQ(again.outcome, kept ? ZPThumbnailResult::Outcome::Loaded : ZPThumbnailResult::Outcome::Made);
    EXPECT_EQ(again.image.bitmap().size(), QSize(240, 180));
    EXPECT_EQ(ZPThumbnailMaker::thumbnailFileDecodes() - decodes, 1) << "the thumbnail read back, nothing else";
    EXPECT_EQ(zvtest::readFile(notes), QByteArray("my notes"));
    EXPECT_FALSE(QFileInfo::exists(nowhere) || QFileInfo(nowhere).isSymLink());
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(thumb).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(QImageReader(thumb).format(), QByteArray("jpeg"));
    EXPECT_EQ(QImageReader(thumb).size(), QSize(240, 180));
    // Current at the next look.
    job.thumbnailDate = again.date;
    EXPECT_EQ(ZPThumbnailMaker::run(job).outcome, ZPThumbnailResult::Outcome::Loaded);
  }
}

TEST(ZPThumbnailMaker, OrientationCropAndEffects) {
  zvtest::ScopedHome home;
  // Stored 1600 x 1200, turned by the EXIF tag to 1200 x 1600.
  const QString turned = makerTestWrite(home, "turned.jpg", makerTestJpeg(makerTestHalves(1600, 1200), 6));
  ZPThumbnailJob job;
  job.imagePath = turned;
  ZPThumbnailResult r = ZPThumbnailMaker::run(job);
  ASSERT_EQ(r.outcome, ZPThumbnailResult::Outcome::Made) << r.error.toStdString();
  EXPECT_EQ(r.image.bitmap().size(), QSize(180, 240));
  EXPECT_EQ(r.date, 0u) << "no thumbnail path: memory only";

  double seenScale = 0;
  job.imagePath = makerTestWrite(home, "flat.jpg", makerTestJpeg(makerTestHalves(4000, 3000)));
  job.cropRect = QRectF(0, 0, 2000, 3000);  // the red half
  job.effects = [&seenScale](const QImage& image, double scale) {
    seenScale = scale;
    return image.convertToFormat(QImage::Format_Grayscale8);
  };
  r = ZPThumbnailMaker::run(job);
  ASSERT_EQ(r.outcome, ZPThumbnailResult::Outcome::Made);
  EXPECT_EQ(r.image.bitmap().size(), QSize(160, 240));
  const QColor c = r.image.bitmap().pixelColor(80, 120);
  EXPECT_EQ(c.red(), c.green()) << "effects applied";
  EXPECT_DOUBLE_EQ(seenScale, 0.125);
}

TEST(ZPThumbnailMaker, LostDamagedOrUnwritableInputs) {
  zvtest::ScopedHome home;
  ZPThumbnailJob job;
  job.thumbnailPath = home.file("cache/6F9619FF-8B86-D011-B42D-00C04FC964FF.jpg");
  // Lost, no thumbnail file: nothing to show.
  ZPThumbnailResult r = ZPThumbnailMaker::run(job);
  EXPECT_EQ(r.outcome, ZPThumbnailResult::Outcome::Failed);
  EXPECT_FALSE(r.error.isEmpty());

  // Damaged image file.
  job.imagePath = makerTestWrite(home, "bad.jpg", QByteArray("\xFF\xD8\xFF garbage", 12));
  r = ZPThumbnailMaker::run(job);
  EXPECT_EQ(r.outcome, ZPThumbnailResult::Outcome::Failed);

  // The cache folder can't be written (it doesn't exist): shown from memory, no date kept.
  job.imagePath = makerTestWrite(home, "ok.jpg", makerTestJpeg(makerTestHalves(400, 300)));
  job.thumbnailPath = home.path() + "/missing/6F9619FF-8B86-D011-B42D-00C04FC964FF.jpg";
  r = ZPThumbnailMaker::run(job);
  EXPECT_EQ(r.outcome, ZPThumbnailResult::Outcome::Made);
  EXPECT_EQ(r.image.bitmap().size(), QSize(240, 180));
  EXPECT_EQ(r.date, 0u);
  EXPECT_FALSE(QFile::exists(job.thumbnailPath));
}

TEST(ZPThumbnailMaker, OtherFormatsWithAndWithoutCrop) {
  zvtest::ScopedHome home;
  const QImage halves = makerTestHalves(1200, 800);
  const struct {
    const char* name;
    std::uint32_t format;
  } formats[] = {{"photo.png", kImageFormatPNG}, {"photo.tif", kImageFormatTIFF}, {"photo.heic", kImageFormatHEIC}};
  for (const auto& f : formats) {
    KXError error;
    const QString path = SaveImage(KXImage(halves), home.file(f.name), f.format, &error, 0, 0, 0.9);
    ASSERT_FALSE(path.isEmpty()) << f.name << " " << error.reason.toStdString();
    ZPThumbnailJob job;
    job.imagePath = path;
    ZPThumbnailResult r = ZPThumbnailMaker::run(job);
    ASSERT_EQ(r.outcome, ZPThumbnailResult::Outcome::Made) << f.name << " " << r.error.toStdString();
    EXPECT_EQ(r.image.bitmap().size(), QSize(240, 160)) << f.name;
    job.cropRect = QRectF(600, 0, 600, 800);  // the blue half
    r = ZPThumbnailMaker::run(job);
    ASSERT_EQ(r.outcome, ZPThumbnailResult::Outcome::Made) << f.name;
    EXPECT_EQ(r.image.bitmap().size(), QSize(180, 240)) << f.name;
    EXPECT_GT(r.image.bitmap().pixelColor(90, 120).blue(), 180) << f.name;
  }
}

// Crop rectangles come from the catalogue: one reaching far past the image (numbers no integer
// rectangle can hold) crops to the part inside the image; one wholly outside does not crop.
TEST(ZPThumbnailMaker, CropsFarOutsideTheImage) {
  zvtest::ScopedHome home;
  const QString path = makerTestWrite(home, "halves.png", [] {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    makerTestHalves(1200, 800).save(&buffer, "PNG");
    return bytes;
  }());
  const struct {
    QRectF crop;
    QSize size;
    bool red;  // the left half's colour in the middle
  } cases[] = {
      {QRectF(0, 0, 600, 1e300), QSize(180, 240), true},
      {QRectF(600, -1e300, 1e300, 3e300), QSize(180, 240), false},
      {QRectF(-1e300, -1e300, 3e300, 3e300), QSize(240, 160), false},
      {QRectF(1e300, 0, 10, 10), QSize(240, 160), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.crop.x());
    ZPThumbnailJob job;
    job.imagePath = path;
    job.cropRect = c.crop;
    const ZPThumbnailResult r = ZPThumbnailMaker::run(job);
    ASSERT_EQ(r.outcome, ZPThumbnailResult::Outcome::Made) << r.error.toStdString();
    EXPECT_EQ(r.image.bitmap().size(), c.size);
    if (c.size == QSize(180, 240)) {
      const QColor middle = r.image.bitmap().pixelColor(90, 120);
      EXPECT_GT(c.red ? middle.red() : middle.blue(), 180);
    }
  }
}

TEST(ZPThumbnailMaker, AdobeRgbPhotoGetsAnSRgbThumbnail) {
  zvtest::ScopedHome home;
  // Adobe RGB (128, 200, 80) is sRGB (77, 201, 67) (checked with ImageMagick and vips); read
  // raw, the thumbnail would show a duller (128, 200, 80).
  QImage adobe(2400, 1600, QImage::Format_RGB32);
  adobe.fill(qRgb(128, 200, 80));
  adobe.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
  ZPThumbnailJob job;
  job.imagePath = makerTestWrite(home, "adobe.jpg", makerTestJpeg(adobe, 6));
  job.thumbnailPath = home.file("cache/0D9619FF-8B86-D011-B42D-00C04FC964FF.jpg");
  QDir().mkpath(home.file("cache"));
  const auto expectConverted = [](const QImage& image) {
    ASSERT_FALSE(image.isNull());
    const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
    EXPECT_NEAR(qRed(centre), 77, 4);
    EXPECT_NEAR(qGreen(centre), 201, 4);
    EXPECT_NEAR(qBlue(centre), 67, 4);
  };
  QString error;
  expectConverted(ZPThumbnailMaker::renderForThumbnail(job.imagePath, {}, {}, &error));
  expectConverted(ZPThumbnailMaker::renderForThumbnail(job.imagePath, QRectF(100, 100, 400, 300), {}, &error));

  const ZPThumbnailResult made = ZPThumbnailMaker::run(job);
  ASSERT_EQ(made.outcome, ZPThumbnailResult::Outcome::Made) << made.error.toStdString();
  EXPECT_EQ(made.image.bitmap().size(), QSize(160, 240));
  expectConverted(made.image.bitmap());
  // The thumbnail file says it is sRGB, so the numbers in it are read as they are meant.
  QImageReader reader(job.thumbnailPath);
  const QImage file = reader.read();
  EXPECT_EQ(file.colorSpace(), QColorSpace(QColorSpace::SRgb));
  expectConverted(file);
}

TEST(ZPThumbnailMaker, AnImageDatedIntoTheFutureIsMadeOnceNotAtEveryLook) {
  zvtest::ScopedHome home;
  const QString image = makerTestWrite(home, "future.jpg", makerTestJpeg(makerTestHalves(800, 600)));
  const QString thumb = home.file("cache/7A9619FF-8B86-D011-B42D-00C04FC964FF.jpg");
  QDir().mkpath(home.file("cache"));
  // The photo's date is set years ahead (as the date dialogs may do).
  ASSERT_TRUE(FileDates::setCreationDate(image, QDateTime::currentDateTimeUtc().addYears(5)));
  ZPThumbnailJob job;
  job.imagePath = image;
  job.thumbnailPath = thumb;
  job.reuseFile = true;
  const ZPThumbnailResult made = ZPThumbnailMaker::run(job);
  ASSERT_EQ(made.outcome, ZPThumbnailResult::Outcome::Made);
  ASSERT_TRUE(
      zvtest::waitUntil([&] { return FileDates::statusChangeTime(thumb) >= FileDates::statusChangeTime(image); }));
  // The thumbnail written after the redate stays current although the image's date is later.
  job.thumbnailDate = made.date;
  EXPECT_TRUE(ZPThumbnailMaker::isCurrent(thumb, made.date, image));
  const ZPThumbnailResult again = ZPThumbnailMaker::run(job);
  EXPECT_EQ(again.outcome, ZPThumbnailResult::Outcome::Loaded) << "read back, not made again";
}

// Pictures stored with a colour map or in grey keep their colours in the thumbnail (read back
// from its file) and in every reduced copy saved, printed or e-mailed (the same rendering at the
// size asked for), with and without a crop.
TEST(ZPThumbnailMaker, ColourMapsAndGreyKeepTheirColoursInThumbnailsAndReducedCopies) {
  zvtest::ScopedHome home;
  QDir().mkpath(home.file("cache"));
  for (const auto& [name, form] : zvtest::pngHalvesForms()) {
    SCOPED_TRACE(name);
    const QString path =
        makerTestWrite(home, QString::fromStdString(name) + ".png", zvtest::pngOfHalves(640, 480, form));
    const QRgb left = zvtest::pngHalfColour(form, false), right = zvtest::pngHalfColour(form, true);
    ZPThumbnailJob job;
    job.imagePath = path;
    job.thumbnailPath = home.file("cache/6F9619FF-8B86-D011-B42D-00C04FC964FF.jpg");
    job.reuseFile = false;
    const ZPThumbnailResult thumbnail = ZPThumbnailMaker::run(job);
    ASSERT_EQ(thumbnail.outcome, ZPThumbnailResult::Outcome::Made) << thumbnail.error.toStdString();
    job.cropRect = QRectF(160, 0, 320, 480);  // the middle: a column of each half
    const ZPThumbnailResult cropped = ZPThumbnailMaker::run(job);
    ASSERT_EQ(cropped.outcome, ZPThumbnailResult::Outcome::Made) << cropped.error.toStdString();
    ZPSaveImage::RenderRequest copy;
    copy.imagePath = path;
    copy.fullSize = QSize(640, 480);
    copy.size = QSize(320, 240);
    const struct {
      const char* what;
      QImage image;
      int tolerance;  // JPEG at quality 0.5 blurs a little
    } results[] = {
        {"thumbnail", thumbnail.image.bitmap(), 12},
        {"cropped thumbnail", cropped.image.bitmap(), 12},
        {"reduced copy", ZPSaveImage::renderAtSize(copy), 2},
    };
    for (const auto& r : results) {
      SCOPED_TRACE(r.what);
      ASSERT_FALSE(r.image.isNull());
      const int w = r.image.width(), h = r.image.height();
      for (int y : {3, h / 2, h - 4}) {
        EXPECT_TRUE(zvtest::coloursNear(r.image.pixel(w / 8, y), left, r.tolerance))
            << std::hex << r.image.pixel(w / 8, y);
        EXPECT_TRUE(zvtest::coloursNear(r.image.pixel(w * 7 / 8, y), right, r.tolerance))
            << std::hex << r.image.pixel(w * 7 / 8, y);
      }
    }
  }
}

// A picture with transparency gets a thumbnail that shows it over the background the image view
// shows it on, never the colour its transparent pixels happen to hold.
TEST(ZPThumbnailMaker, TransparentPixelsShowTheBackdropNotTheirHiddenColour) {
  zvtest::ScopedHome home;
  QDir().mkpath(home.file("cache"));
  // Mostly transparent: dark slate hidden under alpha 0, an opaque red square, a half-transparent
  // white band.
  QImage picture(400, 300, QImage::Format_ARGB32);
  picture.fill(qRgba(47, 79, 79, 0));
  for (int y = 100; y < 200; ++y)
    for (int x = 0; x < 400; ++x) picture.setPixel(x, y, x < 100 ? qRgba(255, 0, 0, 255) : qRgba(255, 255, 255, 128));
  const QString path = home.file("overlay.png");
  ASSERT_TRUE(picture.save(path, "PNG"));
  const QColor backdrop(168, 168, 168);
  ZPThumbnailJob job;
  job.imagePath = path;
  job.thumbnailPath = home.file("cache/6F9619FF-8B86-D011-B42D-00C04FC964FF.jpg");
  job.backdrop = backdrop;
  const ZPThumbnailResult made = ZPThumbnailMaker::run(job);
  ASSERT_EQ(made.outcome, ZPThumbnailResult::Outcome::Made) << made.error.toStdString();
  const QImage thumb = made.image.bitmap();
  ASSERT_EQ(thumb.size(), QSize(240, 180));
  EXPECT_TRUE(zvtest::coloursNear(thumb.pixel(120, 20), backdrop.rgb(), 10)) << std::hex << thumb.pixel(120, 20);
  EXPECT_TRUE(zvtest::coloursNear(thumb.pixel(30, 90), qRgb(255, 0, 0), 16)) << std::hex << thumb.pixel(30, 90);
  // Half white over the backdrop.
  EXPECT_TRUE(zvtest::coloursNear(thumb.pixel(180, 90), qRgb(212, 212, 212), 10)) << std::hex << thumb.pixel(180, 90);
}

// A truncated JPEG still shows what it holds; what the decoder says of it lands in the program's
// log, once, naming the file, however often the photo is decoded (thumbnail, image view).
TEST(ZPThumbnailMaker, ADamagedFileIsLoggedOnceWithItsName) {
  zvtest::ScopedHome home;
  KXLogger::sharedInstance().shutDown();
  const QByteArray whole = makerTestJpeg(makerTestHalves(600, 400));
  const QString path = makerTestWrite(home, "cut short.jpg", whole.left(whole.size() / 2));
  QString error;
  EXPECT_FALSE(ZPThumbnailMaker::renderForThumbnail(path, {}, {}, &error).isNull()) << error.toStdString();
  EXPECT_FALSE(ZPDisplayImages::render({path, {}, {300, 300}, {}}).image.isNull());
  EXPECT_FALSE(ZPDisplayImages::render({path, {}, {600, 600}, {}}).image.isNull());
  KXLogger::sharedInstance().shutDown();
  const QStringList lines = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()))
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                .filter(path);
  ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(lines.first().count(path), 1);
  EXPECT_TRUE(lines.first().contains(QLatin1String("JPEG"))) << lines.first().toStdString();
}
