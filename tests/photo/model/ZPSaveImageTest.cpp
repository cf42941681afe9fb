#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QString>

#include <unistd.h>

#include <atomic>
#include <vector>

#include "CameraPhoto.h"
#include "ImageDiff.h"
#include "KXImageWriter.h"
#include "KXLogger.h"
#include "KXStringOps.h"
#include "TestEnv.h"
#include "ZPEmailer.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPMetadataCopy.h"
#include "ZPPhoto.h"
#include "ZPSaveImage.h"

// Every save format the save and e-mail accessories offer, and values outside them: the file
// written is of the format asked for, under the extension that format takes.
TEST(ZPSaveImage, EachSaveFormatWritesThatFormat) {
  zvtest::ScopedHome home;
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(qRgb(200, 40, 20));
  struct Case {
    qint64 saveFormat;
    const char* extension;
    QByteArray magic;
  };
  const Case cases[] = {
      {0, "jpg", QByteArray("\xFF\xD8\xFF", 3)},  {1, "pdf", QByteArray("%PDF")},
      {2, "png", QByteArray("\x89PNG", 4)},       {3, "tiff", QByteArray()},  // either byte order
      {-1, "jpg", QByteArray("\xFF\xD8\xFF", 3)}, {4, "jpg", QByteArray("\xFF\xD8\xFF", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saveFormat);
    // The requested name carries another format's extension: the written file's is fitted.
    const QString requested = home.file(QStringLiteral("out/copy%1.bmp").arg(c.saveFormat));
    const QString expected = QFileInfo(requested).path() + QStringLiteral("/copy%1.").arg(c.saveFormat) + c.extension;
    EXPECT_EQ(ZPSaveImage::finalPath(requested, c.saveFormat), expected);
    KXError error;
    const QString written = ZPSaveImage::write(picture, requested, c.saveFormat, 0.8, QSizeF(), false, &error);
    ASSERT_EQ(written, expected) << error.reason.toStdString();
    const QByteArray head = zvtest::readFile(written).left(4);
    if (c.magic.isEmpty()) {
      EXPECT_TRUE(head == QByteArray("II*\0", 4) || head == QByteArray("MM\0*", 4));
    } else {
      EXPECT_TRUE(head.startsWith(c.magic));
    }
    if (c.saveFormat != 1) {
      EXPECT_EQ(QImageReader(written).size(), picture.size());
    }
  }
}

// A full-size copy of a crop whose edges fall inside pixels holds the photo's own rendering pixel
// for pixel: the crop's whole pixels from its corner, not the crop rounded outwards and scaled
// back (which blurs every pixel and holds a second picture of the size beside the first).
TEST(ZPSaveImage, AFullSizeCopyOfACropHoldsThePhotosOwnPixels) {
  zvtest::ScopedHome home;
  QImage stripes(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < stripes.height(); ++y)
    for (int x = 0; x < stripes.width(); ++x) stripes.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  const QString file = home.file(QStringLiteral("stripes.png"));
  ASSERT_TRUE(stripes.save(file, "PNG"));
  ZPLibrary library;
  auto photo = std::make_shared<ZPPhoto>(&library);
  photo->setFileRef(library.fileRefForPath(file));
  const QRectF crops[] = {QRectF(3.4, 2.6, 40.7, 30.5), QRectF(10, 5, 20, 20), QRectF(0, 0.5, 63.5, 40.2)};
  for (const QRectF& crop : crops) {
    SCOPED_TRACE(
        QStringLiteral("%1,%2 %3x%4").arg(crop.x()).arg(crop.y()).arg(crop.width()).arg(crop.height()).toStdString());
    photo->setCropRect(crop);
    const QSize size = photo->renderedSize();
    const QImage copy = ZPSaveImage::renderAtSize(ZPSaveImage::renderRequest(*photo, size));
    const QImage own = ZPPhoto::renderOnce(photo->renderJob());
    ASSERT_EQ(copy.size(), size);
    EXPECT_EQ(zvtest::DifferingPixels(copy, own, 0), 0);
    KXError error;
    const QString written =
        ZPSaveImage::write(copy, home.file(QStringLiteral("out/copy.png")), 2, 1.0, QSizeF(size), false, &error);
    ASSERT_FALSE(written.isEmpty()) << error.reason.toStdString();
    EXPECT_EQ(zvtest::DifferingPixels(QImage(written), own, 0), 0);
  }
}

// A copy written from a photo carries its file's Exif, XMP and IPTC in every format that can hold
// them, set right for what the copy holds: upright, its own pixel size, no thumbnail of the old
// picture, its own colour profile. A PDF carries none and is still written.
TEST(ZPSaveImage, CopiesCarryTheSourcesMetadataSetRightForTheCopy) {
  zvtest::ScopedHome home;
  // Stored 600 x 400, turned by its orientation to 400 x 600.
  const QString source = zvtest::writeCameraPhoto(home.file("camera/IMG_0001.jpg"), QSize(600, 400), Qt::darkGreen, 6);
  ASSERT_FALSE(source.isEmpty());
  const QMap<QString, QString> original = zvtest::readMetadata(source);
  ASSERT_TRUE(original.contains("thumbnail"));
  ASSERT_EQ(original.value("Exif.Image.Orientation"), "6");
  // A TIFF source: its own layout tags (strips, samples, compression) describe its pixels only.
  QImage tiffPixels(90, 60, QImage::Format_RGB32);
  tiffPixels.fill(Qt::gray);
  const QString tiffSource = home.file("camera/scan.tiff");
  ASSERT_TRUE(tiffPixels.save(tiffSource, "TIFF"));
  {
    std::unique_ptr<Exiv2::Image> file = Exiv2::ImageFactory::open(QFile::encodeName(tiffSource).toStdString());
    file->readMetadata();
    file->exifData()["Exif.Image.Make"] = std::string(zvtest::kCameraMake);
    file->exifData()["Exif.Photo.DateTimeOriginal"] = std::string(zvtest::kCameraTaken);
    file->writeMetadata();
  }
  ASSERT_TRUE(zvtest::readMetadata(tiffSource).contains("Exif.Image.StripOffsets"));

  QImage upright(200, 300, QImage::Format_RGB32);
  upright.fill(Qt::darkGreen);
  struct Case {
    const char* what;
    QString source;
    qint64 saveFormat;
    bool carries;  // the format holds Exif, XMP and IPTC
    bool camera;   // the source is the camera photo (with XMP and IPTC)
  };
  const Case cases[] = {
      {"JPEG", source, 0, true, true},
      {"PNG", source, 2, true, true},
      {"TIFF", source, 3, true, true},
      {"PDF", source, 1, false, true},
      {"JPEG from a TIFF", tiffSource, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KXError error;
    const QString written = ZPSaveImage::write(upright, home.file(QStringLiteral("out/copy%1").arg(c.what)),
                                               c.saveFormat, 0.9, QSizeF(100, 150), false, &error, c.source);
    ASSERT_FALSE(written.isEmpty()) << error.reason.toStdString();
    const QMap<QString, QString> copy = zvtest::readMetadata(written);
    // Nothing of the writing is left beside it.
    EXPECT_EQ(QDir(home.file("out")).entryList({QStringLiteral("*-*-*")}, QDir::Files | QDir::Hidden), QStringList());
    if (!c.carries) {
      EXPECT_TRUE(copy.isEmpty());
      EXPECT_TRUE(zvtest::readFile(written).startsWith("%PDF"));
      continue;
    }
    EXPECT_EQ(copy.value("Exif.Image.Make"), zvtest::kCameraMake);
    EXPECT_EQ(copy.value("Exif.Photo.DateTimeOriginal"), zvtest::kCameraTaken);
    EXPECT_EQ(copy.value("Exif.Photo.PixelXDimension"), "100");
    EXPECT_EQ(copy.value("Exif.Photo.PixelYDimension"), "150");
    EXPECT_FALSE(copy.contains("thumbnail"));
    EXPECT_FALSE(copy.contains("Exif.Thumbnail.JPEGInterchangeFormat"));
    // Its profile is the one its pixels were written with.
    EXPECT_TRUE(copy.contains("icc"));
    EXPECT_EQ(QImageReader(written).size(), QSize(100, 150));
    if (c.camera) {
      EXPECT_EQ(copy.value("Exif.Image.Model"), zvtest::kCameraModel);
      EXPECT_EQ(copy.value("Exif.Photo.LensModel"), zvtest::kCameraLens);
      EXPECT_EQ(copy.value("Exif.Photo.ExposureTime"), zvtest::kCameraExposure);
      EXPECT_EQ(copy.value("Exif.GPSInfo.GPSLatitude"), original.value("Exif.GPSInfo.GPSLatitude"));
      EXPECT_EQ(copy.value("Exif.Image.Orientation"), "1");
      EXPECT_EQ(copy.value("Xmp.tiff.Orientation"), "1");
      EXPECT_EQ(copy.value("Xmp.dc.subject"), zvtest::kCameraKeyword);
      EXPECT_EQ(copy.value("Xmp.xmp.Rating"), "4");
      EXPECT_EQ(copy.value("Iptc.Application2.Keywords"), zvtest::kCameraKeyword);
      EXPECT_EQ(copy.value("Iptc.Application2.Caption"), zvtest::kCameraCaption);
    } else if (c.saveFormat != 3) {
      for (const char* layout : {"Exif.Image.StripOffsets", "Exif.Image.StripByteCounts", "Exif.Image.BitsPerSample",
                                 "Exif.Image.Compression", "Exif.Image.ImageWidth"})
        EXPECT_FALSE(copy.contains(layout)) << layout;
    }
  }

  // A source without metadata gives a copy as the encoder writes it.
  const QString plain = home.file("camera/plain.png");
  ASSERT_TRUE(upright.save(plain, "PNG"));
  const QString copy = ZPSaveImage::write(upright, home.file("out/plain.jpg"), 0, 0.9, QSizeF(), false, nullptr, plain);
  ASSERT_FALSE(copy.isEmpty());
  EXPECT_FALSE(zvtest::readMetadata(copy).contains("Exif.Image.Make"));
}

// The e-mail clean-up removes the folders it made for a message and never anything else.
TEST(ZPEmailer, OnlyItsOwnMessageFoldersAreRemoved) {
  zvtest::ScopedHome home;
  KXError error;
  QString own = ZPEmailer::makeMessageFolder(&error);
  ASSERT_FALSE(own.isEmpty()) << error.reason.toStdString();
  // The temporary folder is the test's own: nothing here reaches the machine's.
  ASSERT_TRUE(QDir::tempPath().startsWith(home.path() + "/")) << QDir::tempPath().toStdString();
  // A link inside pointing out of the folder goes as a link; its target stays.
  const QString outside = home.file("keep/photo.jpg");
  ASSERT_TRUE(zvtest::writeFile(outside, "keep"));
  ASSERT_TRUE(QFile::link(QFileInfo(outside).path(), own + "/link"));
  ASSERT_TRUE(zvtest::writeFile(own + "/copy.jpg", "copy"));

  const QString temp = QDir::tempPath();
  // Decoys are named as the program names its message folders.
  auto messageName = []() -> QString {
    return QLatin1String(ZPEmailer::kMessageFolderPrefix) + KXString::guidString();
  };
  const QString guid = messageName();
  struct Case {
    const char* what;
    QString path;
    bool makeFolder;
  };
  const QString linkToOutside = temp + "/" + messageName();
  ASSERT_TRUE(QFile::link(QFileInfo(outside).path(), linkToOutside));
  const Case others[] = {
      {"a GUID-named folder outside the temporary folder", home.file(guid), true},
      {"a GUID-named folder deeper in the temporary folder", temp + "/" + messageName() + "/" + guid, true},
      {"a folder named by a GUID alone", temp + "/" + KXString::guidString(), true},
      {"a folder whose name only starts as a message folder's", temp + "/" + messageName() + "-mine", true},
      {"a folder whose name only starts as a message folder's, then an extension", temp + "/" + messageName() + ".old",
       true},
      {"a folder in the temporary folder without a GUID name", temp + "/zv-not-a-message", true},
      {"a GUID-named link in the temporary folder", linkToOutside, false},
      {"nothing", QString(), false},
  };
  for (const Case& c : others) {
    SCOPED_TRACE(c.what);
    if (c.makeFolder) {
      ASSERT_TRUE(QDir().mkpath(c.path));
      ASSERT_TRUE(zvtest::writeFile(c.path + "/file", "x"));
    }
    EXPECT_FALSE(ZPEmailer::isMessageFolder(c.path));
    EXPECT_FALSE(ZPEmailer::removeMessageFolder(c.path));
    if (c.makeFolder) {
      EXPECT_TRUE(QFile::exists(c.path + "/file"));
    }
  }
  EXPECT_EQ(zvtest::readFile(outside), "keep");
  // The clean-up at start-up, however old the folders, removes the message folders (the one made
  // here and the one holding the deeper decoy) and none of the others.
  EXPECT_EQ(ZPEmailer::removeOldMessageFolders(-ZPEmailer::kMessageFolderAge), 2);
  EXPECT_FALSE(QFileInfo::exists(own));
  for (const Case& c : others) {
    SCOPED_TRACE(c.what);
    if (c.makeFolder && &c != &others[1]) {
      EXPECT_TRUE(QFile::exists(c.path + "/file"));
    }
  }
  own = ZPEmailer::makeMessageFolder(&error);
  ASSERT_FALSE(own.isEmpty());
  ASSERT_TRUE(QFile::link(QFileInfo(outside).path(), own + "/link"));
  EXPECT_TRUE(QFileInfo(linkToOutside).isSymLink());
  EXPECT_EQ(zvtest::readFile(outside), "keep");

  EXPECT_TRUE(ZPEmailer::isMessageFolder(own));
  EXPECT_TRUE(ZPEmailer::removeMessageFolder(own));
  EXPECT_FALSE(QFileInfo::exists(own));
  EXPECT_EQ(zvtest::readFile(outside), "keep") << "the link's target is left alone";

  QFile::remove(linkToOutside);
  QDir(temp + "/zv-not-a-message").removeRecursively();
  QDir(QFileInfo(others[1].path).path()).removeRecursively();
  QDir(others[2].path).removeRecursively();
}

// A message folder someone else owns is not the user's to remove, whatever its name: neither on
// its own nor by the clean-up at start-up.
TEST(ZPEmailer, AMessageFolderOfAnotherUserIsLeftAlone) {
  zvtest::ScopedHome home;
  KXError error;
  const QString folder = ZPEmailer::makeMessageFolder(&error);
  ASSERT_FALSE(folder.isEmpty()) << error.reason.toStdString();
  ASSERT_TRUE(zvtest::writeFile(folder + "/copy.jpg", "copy"));
  ZPEmailer::setOwnerForTesting(qint64(::getuid()) + 1);
  EXPECT_FALSE(ZPEmailer::isMessageFolder(folder));
  EXPECT_FALSE(ZPEmailer::removeMessageFolder(folder));
  EXPECT_EQ(ZPEmailer::removeOldMessageFolders(-ZPEmailer::kMessageFolderAge), 0);
  EXPECT_EQ(zvtest::readFile(folder + "/copy.jpg"), "copy");
  ZPEmailer::setOwnerForTesting(-1);
  EXPECT_TRUE(ZPEmailer::isMessageFolder(folder));
  EXPECT_EQ(ZPEmailer::removeOldMessageFolders(-ZPEmailer::kMessageFolderAge), 1);
  EXPECT_FALSE(QFileInfo::exists(folder));
}

namespace {

// A scanned TIFF whose XMP is larger than a JPEG segment can hold (a long description), with
// Exif and IPTC that a JPEG takes.
QString writeScanWithLargeXmp(const QString& path) {
  QImage pixels(90, 60, QImage::Format_RGB32);
  pixels.fill(Qt::gray);
  QDir().mkpath(QFileInfo(path).path());
  if (!pixels.save(path, "TIFF")) return {};
  std::unique_ptr<Exiv2::Image> file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
  file->readMetadata();
  file->exifData()["Exif.Image.Make"] = std::string(zvtest::kCameraMake);
  file->exifData()["Exif.Photo.DateTimeOriginal"] = std::string(zvtest::kCameraTaken);
  file->iptcData()["Iptc.Application2.Keywords"] = std::string(zvtest::kCameraKeyword);
  file->iptcData()["Iptc.Application2.Caption"] = std::string(zvtest::kCameraCaption);
  file->xmpData()["Xmp.xmp.Rating"] = std::string("4");
  file->xmpData()["Xmp.dc.description"] = std::string(80000, 'd');
  file->writeMetadata();
  return path;
}

// The program log's lines that speak of metadata.
QStringList metadataLogLines() {
  QStringList lines;
  for (const QString& line : QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath())).split('\n'))
    if (line.contains("metadata")) lines << line;
  return lines;
}

}  // namespace

// When the copy's format refuses one block, the blocks are written one by one and each that it
// takes stays: the copy carries the Exif and the IPTC although its XMP is too large for it. The
// log says in one line which block the copy lacks.
TEST(ZPSaveImage, ABlockTheFormatRefusesCostsNoOtherBlock) {
  zvtest::ScopedHome home;
  KXLogger::sharedInstance().shutDown();  // the next entry opens the log below this test's home
  const QString source = writeScanWithLargeXmp(home.file("scans/scan.tiff"));
  ASSERT_FALSE(source.isEmpty());
  ASSERT_TRUE(zvtest::readMetadata(source).contains("Xmp.dc.description"));
  QImage upright(60, 40, QImage::Format_RGB32);
  upright.fill(Qt::gray);
  KXError error;
  ZPMetadataCopy::Outcome outcome;
  const QString written =
      ZPSaveImage::write(upright, home.file("out/copy.jpg"), 0, 0.9, QSizeF(), false, &error, source, &outcome);
  ASSERT_FALSE(written.isEmpty()) << error.reason.toStdString();
  const QMap<QString, QString> copy = zvtest::readMetadata(written);
  EXPECT_EQ(copy.value("Exif.Image.Make"), zvtest::kCameraMake);
  EXPECT_EQ(copy.value("Exif.Photo.DateTimeOriginal"), zvtest::kCameraTaken);
  EXPECT_EQ(copy.value("Iptc.Application2.Keywords"), zvtest::kCameraKeyword);
  EXPECT_EQ(copy.value("Iptc.Application2.Caption"), zvtest::kCameraCaption);
  EXPECT_FALSE(copy.contains("Xmp.dc.description"));
  EXPECT_TRUE(outcome.exif);
  EXPECT_FALSE(outcome.xmp);
  EXPECT_TRUE(outcome.iptc);
  ASSERT_EQ(outcome.skipped.size(), 1);
  EXPECT_TRUE(outcome.skipped[0].startsWith("XMP: ")) << outcome.skipped[0].toStdString();

  // Without a place for the outcome, the write logs it: one line for the copy, naming the block.
  ASSERT_FALSE(
      ZPSaveImage::write(upright, home.file("out/logged.jpg"), 0, 0.9, QSizeF(), false, &error, source).isEmpty());
  const QStringList lines = metadataLogLines();
  ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].contains("The copy \"logged.jpg\" goes without some of its photo's metadata: XMP: "))
      << lines[0].toStdString();
  EXPECT_TRUE(zvtest::readMetadata(home.file("out/logged.jpg")).contains("Iptc.Application2.Caption"));
  KXLogger::sharedInstance().shutDown();
}

// Copies made together for one message log what they lack in one line, however many there are.
TEST(ZPEmailer, TheCopiesOfAMessageLogWhatTheyLackInOneLine) {
  zvtest::ScopedHome home;
  KXLogger::sharedInstance().shutDown();
  const QString source = writeScanWithLargeXmp(home.file("scans/scan.tiff"));
  ASSERT_FALSE(source.isEmpty());
  std::vector<ZPEmailer::Item> items(3);
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].request.imagePath = source;
    items[i].request.fullSize = QSize(90, 60);
    items[i].request.size = QSize(45, 30);
    items[i].baseName = QStringLiteral("Scan %1").arg(i + 1);
    items[i].size = QSizeF(45, 30);
  }
  KXError error;
  const QString folder = ZPEmailer::makeMessageFolder(&error);
  ASSERT_FALSE(folder.isEmpty());
  std::atomic<bool> cancel{false};
  int failed = -1;
  const QStringList paths = ZPEmailer::writeCopies(items, folder, 0, "jpg", 0.9, cancel, {}, &error, &failed);
  ASSERT_EQ(paths.size(), 3) << error.reason.toStdString();
  for (const QString& path : paths)
    EXPECT_EQ(zvtest::readMetadata(path).value("Iptc.Application2.Keywords"), zvtest::kCameraKeyword);
  const QStringList lines = metadataLogLines();
  ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].contains("3 of 3 copies go without some of their photos' metadata: \"Scan 1.jpg\" (XMP: "))
      << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains("\"Scan 3.jpg\" (XMP: ")) << lines[0].toStdString();
  EXPECT_TRUE(ZPEmailer::removeMessageFolder(folder));
  KXLogger::sharedInstance().shutDown();
}

// What exiv2 says while the metadata of a copy is carried (a damaged XMP packet in the photo's
// file) names the file in the log.
TEST(ZPSaveImage, ExivComplaintsDuringACopyNameTheFile) {
  zvtest::ScopedHome home;
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::darkYellow);
  const QString source = home.file(QStringLiteral("pictures/Duplicate rating.jpg"));
  ASSERT_TRUE(picture.save(source, "JPEG"));
  // The rating both as an attribute and as an element: "Duplicate property or field node".
  const QByteArray packet =
      QByteArray("http://ns.adobe.com/xap/1.0/") + '\0' +
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"3\">"
      "<xmp:Rating>4</xmp:Rating></rdf:Description></rdf:RDF></x:xmpmeta>";
  QByteArray jpeg = zvtest::readFile(source);
  const int length = int(packet.size()) + 2;
  jpeg.insert(2, QByteArray("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + packet);
  ASSERT_TRUE(zvtest::writeFile(source, jpeg));

  QFile::remove(KXLogger::logFilePath());
  const QString target = home.file(QStringLiteral("out/Copy.png"));
  KXError error;
  ASSERT_EQ(ZPSaveImage::write(picture, target, 2, 1.0, QSizeF(), false, &error, source), target);
  const QStringList lines = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath())).split(QLatin1Char('\n'));
  QStringList exiv;
  for (const QString& line : lines)
    if (line.contains(QStringLiteral("exiv2:"))) exiv << line;
  ASSERT_FALSE(exiv.isEmpty());
  for (const QString& line : exiv)
    EXPECT_TRUE(line.contains(QStringLiteral("\"") + source + QStringLiteral("\"")) ||
                line.contains(QStringLiteral("\"") + target + QStringLiteral("\"")))
        << line.toStdString();
}

// A camera's JPEG whose first segment is a colour profile exiv2 refuses keeps every camera row in
// the metadata pane, and so in every copy: a saved copy and the copies of a message carry its
// Exif, XMP and IPTC, and the log says they lack nothing. A drawing exiv2 doesn't know has no
// metadata, and its copy logs nothing about metadata.
TEST(ZPSaveImage, CopiesCarryTheMetadataReadPastARefusedProfile) {
  zvtest::ScopedHome home;
  KXLogger::sharedInstance().shutDown();  // the next entry opens the log below this test's home
  const QString camera =
      zvtest::writeCameraPhoto(home.file("pictures/Profile first.jpg"), QSize(90, 60), Qt::darkGreen);
  ASSERT_FALSE(camera.isEmpty());
  ASSERT_TRUE(zvtest::putRefusedProfileFirst(camera));
  const QString svg = home.file("pictures/Drawing.svg");
  ASSERT_TRUE(zvtest::writeFile(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"90\" height=\"60\"/>"));
  QImage picture(90, 60, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  KXError error;
  const QString saved =
      ZPSaveImage::write(picture, home.file("out/Saved.jpg"), 0, 0.9, QSizeF(), false, &error, camera);
  ASSERT_FALSE(saved.isEmpty()) << error.reason.toStdString();
  ASSERT_FALSE(
      ZPSaveImage::write(picture, home.file("out/Drawing.png"), 2, 1.0, QSizeF(), false, &error, svg).isEmpty());

  std::vector<ZPEmailer::Item> items(1);
  items[0].request.imagePath = camera;
  items[0].request.fullSize = QSize(90, 60);
  items[0].request.size = QSize(45, 30);
  items[0].baseName = QStringLiteral("Mailed");
  items[0].size = QSizeF(45, 30);
  const QString folder = ZPEmailer::makeMessageFolder(&error);
  ASSERT_FALSE(folder.isEmpty());
  std::atomic<bool> cancel{false};
  int failed = -1;
  const QStringList mailed = ZPEmailer::writeCopies(items, folder, 0, "jpg", 0.9, cancel, {}, &error, &failed);
  ASSERT_EQ(mailed.size(), 1) << error.reason.toStdString();

  for (const QString& copy : {saved, mailed[0]}) {
    SCOPED_TRACE(copy.toStdString());
    const QMap<QString, QString> found = zvtest::readMetadata(copy);
    EXPECT_EQ(found.value("Exif.Image.Make"), zvtest::kCameraMake);
    EXPECT_EQ(found.value("Exif.Image.Model"), zvtest::kCameraModel);
    EXPECT_EQ(found.value("Exif.Photo.FNumber"), "28/10");
    EXPECT_EQ(found.value("Xmp.dc.subject"), zvtest::kCameraKeyword);
    EXPECT_EQ(found.value("Iptc.Application2.Caption"), zvtest::kCameraCaption);
  }
  const QStringList lines = metadataLogLines();
  EXPECT_TRUE(lines.filter("goes without").isEmpty() && lines.filter("go without").isEmpty())
      << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.filter("Drawing").isEmpty()) << lines.join('\n').toStdString();
  EXPECT_TRUE(ZPEmailer::removeMessageFolder(folder));
  KXLogger::sharedInstance().shutDown();
}
