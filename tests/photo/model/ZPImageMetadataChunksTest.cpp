// The metadata reader is not handed a file whose chunks are far larger than a picture needs
// (exiv2 would load them whole): it reads nothing of it and the log says why, naming the file.
// A layered TIFF (an image editor's layers and resources kept beside the flattened picture) is
// shown, made a thumbnail of, listed in the metadata pane and copied at about the cost of its
// picture: no reader loads a block. A file that names one block again and again is refused, with
// the reason in the log once, however often it is looked at.

#include "ImageChunks.h"
#include "ImageIO.h"
#include "KXImageWriter.h"
#include "KXLogger.h"
#include "TestEnv.h"
#include "ZPImageMetadata.h"
#include "ZPMetadataCopy.h"
#include "ZPThumbnailMaker.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QStringList>

#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// The tags an image editor keeps its layers (ImageSourceData) and its resources (Photoshop) under.
constexpr quint16 kLayersTag = 37724;
constexpr quint16 kResourcesTag = 34377;

// An image editor's resources as it keeps them: resolution info, then the IPTC record holding
// the caption.
QByteArray editorResources(const std::string& caption) {
  const auto resource = [](quint16 id, const QByteArray& data) {
    QByteArray r("8BIM");
    r.append(char(id >> 8)).append(char(id & 0xFF)).append(2, '\0');  // an empty name, padded
    const quint32 n = quint32(data.size());
    r.append(char(n >> 24)).append(char(n >> 16 & 0xFF)).append(char(n >> 8 & 0xFF)).append(char(n & 0xFF));
    r += data;
    if (data.size() % 2) r.append('\0');
    return r;
  };
  Exiv2::IptcData iptc;
  iptc["Iptc.Application2.Caption"] = caption;
  const Exiv2::DataBuf record = Exiv2::IptcParser::encode(iptc);
  return resource(0x03ED, QByteArray(16, '\x01')) +
         resource(0x0404, QByteArray(reinterpret_cast<const char*>(record.pData_), int(record.size_)));
}

bool hasRow(const ZPImageMetadata& metadata, const QString& value) {
  return std::any_of(metadata.rows.begin(), metadata.rows.end(),
                     [&value](const ZPImageMetadata::Row& row) { return row.value == value; });
}

class ZPImageMetadataChunksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KXLogger::sharedInstance().shutDown();
    ZPImageMetadata::initializeLibrary();
  }
  void TearDown() override { KXLogger::sharedInstance().shutDown(); }
  static QStringList logLinesNaming(const QString& path) {
    KXLogger::sharedInstance().shutDown();
    return QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .filter(path);
  }
  zvtest::ScopedHome home;
};

TEST_F(ZPImageMetadataChunksTest, AFileWithFarTooLargeChunksIsNotHandedToTheReader) {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);

  // A JPEG with its camera's Exif after 65 MB of application segments.
  const QString jpeg = home.file(QStringLiteral("Pictures/segments.jpg"));
  ASSERT_TRUE(image.save(jpeg, "JPEG"));
  {
    std::unique_ptr<Exiv2::Image> file = Exiv2::ImageFactory::open(QFile::encodeName(jpeg).toStdString());
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Canon";
    file->setExifData(exif);
    file->writeMetadata();
  }
  QByteArray bytes = zvtest::readFile(jpeg);
  QByteArray segments;
  for (qint64 left = ImageChunks::kMetadataBudget + (1 << 20); left > 0; left -= 65533) {
    const int n = int(std::min<qint64>(left, 65533));
    segments += QByteArray("\xFF\xEB", 2) + char((n + 2) >> 8) + char((n + 2) & 0xFF) + QByteArray(n, 'x');
  }
  bytes.insert(2, segments);
  ASSERT_TRUE(zvtest::writeFile(jpeg, bytes));

  // A PNG with 17 MB of text before its pixels.
  const QString png = home.file(QStringLiteral("Pictures/text.png"));
  QByteArray pngBytes;
  {
    QBuffer buffer(&pngBytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
  }
  const QByteArray text = QByteArray("Comment", 8) + QByteArray(ImageChunks::kTextBudget + (1 << 20), 'x');
  pngBytes.insert(33, zvtest::pngChunk("tEXt", text));
  ASSERT_TRUE(zvtest::writeFile(png, pngBytes));

  for (const QString& path : {jpeg, png}) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_TRUE(ZPImageMetadata::readFile(path).rows.empty());
    EXPECT_TRUE(ZPImageMetadata::readData(zvtest::readFile(path)).rows.empty());
    const QStringList lines = logLinesNaming(path);
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("Can't read the metadata of \"%1\"").arg(path)));
    EXPECT_TRUE(lines.first().contains(QStringLiteral("far more than a picture needs"))) << lines.first().toStdString();
  }
}

// The peak of this process's resident memory, in kB (a child's starts at what it holds).
qint64 peakResidentKB() {
  const QStringList lines = QString::fromLatin1(zvtest::readFile(QStringLiteral("/proc/self/status"))).split('\n');
  for (const QString& line : lines)
    if (line.startsWith(QLatin1String("VmHWM:"))) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return -1;
}

// Every way the program reads a photo's file (its size at import, the image view's scaled and
// whole pictures, the thumbnail, the metadata pane, the metadata copied into a saved or e-mailed
// copy) goes through a layered TIFF whose blocks (384 MB of layers, 96 MB of resources) dwarf its
// 200 x 120 picture at about the picture's cost: each in a child process of its own, whose memory
// may not grow by a block (loading one, as libtiff did once and exiv2 four times, fails there
// or shows in its peak).
TEST_F(ZPImageMetadataChunksTest, EveryReadOfALayeredTiffCostsItsPictureNotItsLayers) {
  const QString path = home.file(QStringLiteral("Pictures/layered.tif"));
  const QString copy = home.file(QStringLiteral("Pictures/copy.jpg"));
  const std::vector<zvtest::TiffBlockSpec> blocks = {{qint64(384) << 20, QByteArray(4096, '\x33')},
                                                     {qint64(96) << 20, editorResources("Harbour at dawn")}};
  ASSERT_EQ(zvtest::writeLayeredTiff(path, 200, 120, qRgb(30, 140, 60), blocks, {{{kResourcesTag, 1}, {kLayersTag, 0}}})
                .size(),
            2u);
  QImage picture(100, 60, QImage::Format_RGB32);
  picture.fill(qRgb(30, 140, 60));
  const struct {
    const char* name;
    std::function<bool()> read;
  } ways[] = {
      {"size",
       [&] {
         QSize size;
         return ImageIO::readSize(path, &size) && size == QSize(200, 120);
       }},
      {"scaled picture",
       [&] {
         const QImage scaled = ImageIO::readScaled(path, QSize(100, 100));
         return scaled.size() == QSize(100, 60) && zvtest::coloursNear(scaled.pixel(50, 30), qRgb(30, 140, 60), 2);
       }},
      {"whole picture", [&] { return ImageIO::read(path).size() == QSize(200, 120); }},
      {"thumbnail",
       [&] {
         QString error;
         return !ZPThumbnailMaker::renderForThumbnail(path, QRectF(), {}, &error).isNull();
       }},
      {"metadata rows", [&] { return hasRow(ZPImageMetadata::readFile(path), QStringLiteral("Zarvo Test")); }},
      {"metadata copy",
       [&] {
         if (!QImageWriter(copy, "jpeg").write(picture)) return false;
         const ZPMetadataCopy::Outcome outcome =
             ZPMetadataCopy::copy(path, copy, kImageFormatJPEG, picture.size(), QColorSpace::SRgb);
         return outcome.exif && outcome.iptc;
       }},
  };
  const qint64 fileBytes = QFile(path).size();
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    const int answer = zvtest::runInBoundedChild(
        [&way] {
          const qint64 before = peakResidentKB();
          if (!way.read()) return 1;
          return peakResidentKB() - before > (64 << 10) ? 2 : 0;
        },
        fileBytes + (qint64(512) << 20));
    EXPECT_EQ(answer, 0) << "1: read wrong, 2: memory grew by more than 64 MB";
  }
}

// A copy of a layered photo carries its camera's Exif and the caption the editor kept among its
// resources, and none of its layers (exiv2 would have put them into the copy's Exif).
TEST_F(ZPImageMetadataChunksTest, ACopyCarriesTheCaptionAndLeavesTheLayersOut) {
  const QString path = home.file(QStringLiteral("Pictures/layered.tif"));
  const QString copy = home.file(QStringLiteral("Pictures/copy.jpg"));
  ASSERT_EQ(zvtest::writeLayeredTiff(path, 64, 48, qRgb(90, 90, 200),
                                     {{8192, QByteArray(8192, '\x77')}, {4096, editorResources("Harbour at dawn")}},
                                     {{{kResourcesTag, 1}, {kLayersTag, 0}}})
                .size(),
            2u);
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(qRgb(90, 90, 200));
  ASSERT_TRUE(QImageWriter(copy, "jpeg").write(picture));
  const ZPMetadataCopy::Outcome outcome =
      ZPMetadataCopy::copy(path, copy, kImageFormatJPEG, picture.size(), QColorSpace::SRgb);
  EXPECT_TRUE(outcome.exif);
  EXPECT_TRUE(outcome.iptc);
  EXPECT_TRUE(outcome.lacking().isEmpty()) << outcome.lacking().toStdString();
  std::unique_ptr<Exiv2::Image> written = Exiv2::ImageFactory::open(QFile::encodeName(copy).toStdString());
  written->readMetadata();
  const Exiv2::ExifData& exif = written->exifData();
  const auto make = exif.findKey(Exiv2::ExifKey("Exif.Image.Make"));
  ASSERT_NE(make, exif.end());
  EXPECT_EQ(make->toString(), "Zarvo Test");
  EXPECT_EQ(exif.findKey(Exiv2::ExifKey(0x935c, "Image")), exif.end());
  EXPECT_EQ(exif.findKey(Exiv2::ExifKey(0x8649, "Image")), exif.end());
  const Exiv2::IptcData& iptc = written->iptcData();
  const auto caption = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Caption"));
  ASSERT_NE(caption, iptc.end());
  EXPECT_EQ(caption->toString(), "Harbour at dawn");
  EXPECT_FALSE(zvtest::readFile(copy).contains(QByteArray(64, '\x77')));
  // The same file in memory lists its rows as well.
  EXPECT_TRUE(hasRow(ZPImageMetadata::readData(zvtest::readFile(path)), QStringLiteral("Zarvo Test")));
}

// A hostile file whose 13 directories all name one 65 MB block under both tags is refused as any
// file with far too much beside its picture: the pane, the view and the thumbnail get nothing of
// it and the log says why once, however often they look. A file naming two blocks of its own
// reads.
TEST_F(ZPImageMetadataChunksTest, OneBlockNamedOverAndOverIsRefusedAndLoggedOnce) {
  const qint64 block = ImageChunks::kMetadataBudget + (1 << 20);
  const std::vector<zvtest::TiffNaming> both = {{kLayersTag, 0}, {kResourcesTag, 0}};
  const struct {
    const char* name;
    std::vector<zvtest::TiffBlockSpec> blocks;
    std::vector<std::vector<zvtest::TiffNaming>> directories;
    bool reads;
  } cases[] = {
      {"one block named 26 times", {{block}}, std::vector<std::vector<zvtest::TiffNaming>>(13, both), false},
      {"two blocks of its own", {{block}, {block}}, {{{kLayersTag, 0}, {kResourcesTag, 1}}}, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = home.file(QStringLiteral("Pictures/named-%1.tif").arg(n++));
    ASSERT_EQ(zvtest::writeLayeredTiff(path, 64, 48, qRgb(200, 200, 0), c.blocks, c.directories).size(),
              c.blocks.size());
    for (int look = 0; look < 3; ++look) {
      EXPECT_EQ(hasRow(ZPImageMetadata::readFile(path), QStringLiteral("Zarvo Test")), c.reads);
      EXPECT_EQ(ImageIO::readScaled(path, QSize(32, 32)).isNull(), !c.reads);
      QString error;
      EXPECT_EQ(ZPThumbnailMaker::renderForThumbnail(path, QRectF(), {}, &error).isNull(), !c.reads);
    }
    const QStringList lines = logLinesNaming(path).filter(QStringLiteral("Can't read the metadata"));
    ASSERT_EQ(lines.size(), c.reads ? 0 : 1) << lines.join(QLatin1Char('\n')).toStdString();
    if (!c.reads) {
      EXPECT_TRUE(lines.first().contains(QStringLiteral("far more than a picture needs")));
    }
  }
}

}  // namespace
