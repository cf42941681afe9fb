// The metadata reader is not handed a file whose chunks are far larger than a picture needs
// (exiv2 would load them whole): it reads nothing of it and the log says why, naming the file.
// A layered TIFF (an image editor's layers and resources kept beside the flattened picture) is
// shown, made a thumbnail of, listed in the metadata pane and copied at about the cost of its
// picture: no reader loads a block. A file that names one block again and again is refused, with
// the reason in the log once, however often it is looked at.

#include "CameraPhoto.h"
#include "ImageChunks.h"
#include "ImageIO.h"
#include "KXImageWriter.h"
#include "KXLogger.h"
#include "TestEnv.h"
#include "ZPImageMetadata.h"
#include "ZPMetadataCopy.h"
#include "ZPMetadataSource.h"
#include "ZPThumbnailMaker.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QStringList>

#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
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

// A 16 x 16 grey TIFF as a camera writes one: its make (Canon, whose maker note exiv2 reads as a
// directory) and model, an Exif directory with the exposure time and a maker note of one entry,
// and what the case adds: a second page, and a block of 100 MB named by that page's strips, by a
// JPEG that page names, or by the maker note's entry. The block is left unwritten (a sparse
// stretch of zeros), so it costs no disk. False when the file could not be written.
enum class CameraTiffBlock { None, LargeSecondPage, SecondPagesStrip, SecondPagesJpeg, MakerNoteEntry };

bool writeCameraTiff(const QString& path, CameraTiffBlock block) {
  constexpr quint32 kBlockBytes = 100u << 20;
  constexpr quint32 kStripAt = 8, kMakeAt = 264, kModelAt = 270, kExposureAt = 278, kNoteAt = 286;
  constexpr quint32 kNoteBytes = 2 + 12 + 4;
  constexpr quint32 kFirstPageAt = kNoteAt + kNoteBytes;
  constexpr quint32 kFirstEntries = 12, kExifEntries = 2;
  constexpr quint32 kExifAt = kFirstPageAt + 2 + 12 * kFirstEntries + 4;
  constexpr quint32 kSecondPageAt = kExifAt + 2 + 12 * kExifEntries + 4;
  constexpr quint32 kBlockAt = 1 << 16;
  const bool secondPage = block != CameraTiffBlock::None && block != CameraTiffBlock::MakerNoteEntry;
  QByteArray t("II*\0", 4);
  const auto put = [&t](quint32 v, int n) {
    for (int i = 0; i < n; ++i) t.append(char(v >> (8 * i) & 0xFF));
  };
  const auto entry = [&put](quint16 tag, quint16 type, quint32 count, quint32 value) {
    put(tag, 2);
    put(type, 2);
    put(count, 4);
    put(value, 4);
  };
  put(kFirstPageAt, 4);
  t += QByteArray(256, char(0x60));  // the first page's grey pixels
  t += QByteArray("Canon\0", 6);
  t += QByteArray("EOS 5D\0\0", 8);
  put(1, 4);  // the exposure time: 1/250
  put(250, 4);
  // The maker note: one entry, holding 4 bytes or naming the block.
  put(1, 2);
  if (block == CameraTiffBlock::MakerNoteEntry)
    entry(0x0099, 7, kBlockBytes, kBlockAt);
  else
    entry(0x0099, 7, 4, 0);
  put(0, 4);
  const auto page = [&](quint32 width, quint32 height, quint32 stripAt, quint32 stripBytes) {
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    entry(258, 3, 1, 8);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 1);
    return std::array<quint32, 3>{stripAt, height, stripBytes};
  };
  const auto strips = [&](const std::array<quint32, 3>& s) {
    entry(273, 4, 1, s[0]);
    entry(277, 3, 1, 1);
    entry(278, 4, 1, s[1]);
    entry(279, 4, 1, s[2]);
  };
  put(kFirstEntries, 2);
  const auto first = page(16, 16, kStripAt, 256);
  entry(271, 2, 6, kMakeAt);
  entry(272, 2, 7, kModelAt);
  strips(first);
  entry(34665, 4, 1, kExifAt);
  put(secondPage ? kSecondPageAt : 0, 4);
  put(kExifEntries, 2);
  entry(33434, 5, 1, kExposureAt);
  entry(37500, 7, kNoteBytes, kNoteAt);
  put(0, 4);
  if (secondPage) {
    const bool large = block == CameraTiffBlock::LargeSecondPage;
    const bool jpeg = block == CameraTiffBlock::SecondPagesJpeg;
    put(jpeg ? 11 : 9, 2);
    const auto second = large ? page(10240, 10240, kBlockAt, kBlockBytes)
                              : page(16, 16, jpeg ? kStripAt : kBlockAt, jpeg ? 256 : kBlockBytes);
    strips(second);
    if (jpeg) {
      entry(513, 4, 1, kBlockAt);  // JPEGInterchangeFormat
      entry(514, 4, 1, kBlockBytes);
    }
    put(0, 4);
  }
  QFile file(path);
  QDir().mkpath(QFileInfo(path).absolutePath());
  const bool blocked = block != CameraTiffBlock::None;
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(t) == t.size() &&
         file.resize(blocked ? qint64(kBlockAt) + kBlockBytes : t.size());
}

// Resets this process's peak of resident memory to what it holds now (a child's starts at its
// parent's): false when the system can't.
bool resetPeak() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// What exiv2 loads of a camera's TIFF counts toward the metadata limit, or is never shown to it:
// a second page of 100 MB, a 16 x 16 second page whose strip or JPEG claims 100 MB (exiv2 copies
// either four times over for a thumbnail), and a 100 MB entry in the camera's maker note (exiv2
// copies it as often). The pane's rows and the copy's metadata are read, each in a child process
// whose memory may grow by 16 MB at most, after the reader's first use: the second pages are left
// out of what exiv2 sees, and the maker note's entry is refused as any metadata far larger than
// the picture (the log says so, once).
TEST_F(ZPImageMetadataChunksTest, WhatExiv2LoadsOfATiffCountsOrIsLeftOut) {
  const QString plain = home.file(QStringLiteral("Pictures/plain.tif"));
  ASSERT_TRUE(writeCameraTiff(plain, CameraTiffBlock::None));
  ASSERT_TRUE(hasRow(ZPImageMetadata::readFile(plain), QStringLiteral("Canon")));
  const struct {
    const char* name;
    CameraTiffBlock block;
    bool reads;
  } cases[] = {
      {"a second page of 10240 x 10240 grey pixels", CameraTiffBlock::LargeSecondPage, true},
      {"a 16 x 16 second page whose strip claims 100 MB", CameraTiffBlock::SecondPagesStrip, true},
      {"a 16 x 16 second page naming a JPEG of 100 MB", CameraTiffBlock::SecondPagesJpeg, true},
      {"a 100 MB entry in the maker note", CameraTiffBlock::MakerNoteEntry, false},
  };
  QImage picture(16, 16, QImage::Format_RGB32);
  picture.fill(qRgb(0x60, 0x60, 0x60));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = home.file(QStringLiteral("Pictures/camera-%1.tif").arg(n));
    const QString copy = home.file(QStringLiteral("Pictures/copy-%1.jpg").arg(n++));
    ASSERT_TRUE(writeCameraTiff(path, c.block));
    ASSERT_TRUE(QImageWriter(copy, "jpeg").write(picture));
    KXLogger::sharedInstance().shutDown();  // the child writes the log after its own opening
    const int answer = zvtest::runInBoundedChild(
        [&] {
          if (!hasRow(ZPImageMetadata::readFile(plain), QStringLiteral("Canon"))) return 5;
          if (!resetPeak()) return 6;
          const qint64 before = peakResidentKB();
          if (hasRow(ZPImageMetadata::readFile(path), QStringLiteral("Canon")) != c.reads) return 1;
          const ZPMetadataCopy::Outcome outcome =
              ZPMetadataCopy::copy(path, copy, kImageFormatJPEG, picture.size(), QColorSpace::SRgb);
          if (outcome.exif != c.reads) return 3;
          return peakResidentKB() - before > (16 << 10) ? 2 : 0;
        },
        QFile(path).size() + (qint64(512) << 20));
    EXPECT_EQ(answer, 0) << "1: rows read wrong, 2: memory grew by more than 16 MB, 3: the copy's Exif wrong, 5: "
                            "the plain file read wrong, 6: no peak to reset";
    const QStringList lines = logLinesNaming(path).filter(QStringLiteral("Can't read the metadata"));
    ASSERT_EQ(lines.size(), c.reads ? 0 : 1) << lines.join(QLatin1Char('\n')).toStdString();
    if (!c.reads) {
      EXPECT_TRUE(lines.first().contains(QStringLiteral("far more than a picture needs")))
          << lines.first().toStdString();
    }
  }
}

// Another program shortens a photo's file (rewriting it in place) between its opening and its
// reading: the metadata table and a copy's metadata get a read error that says the file changed,
// and no signal ends the program, for a camera's JPEG, its TIFF and a layered TIFF alike. Each
// runs in a child process, whose end by a signal the test sees.
TEST_F(ZPImageMetadataChunksTest, AFileShortenedWhileItIsReadIsAReadError) {
  const QString jpeg =
      zvtest::writeCameraPhoto(home.file(QStringLiteral("Pictures/camera.jpg")), QSize(64, 48), Qt::red);
  const QString tiff =
      zvtest::writeCameraPhoto(home.file(QStringLiteral("Pictures/camera.tif")), QSize(64, 48), Qt::red, 1, "tiff");
  const QString layered = home.file(QStringLiteral("Pictures/layered.tif"));
  ASSERT_FALSE(jpeg.isEmpty());
  ASSERT_FALSE(tiff.isEmpty());
  ASSERT_EQ(zvtest::writeLayeredTiff(layered, 64, 48, qRgb(200, 0, 0), {{1 << 20, QByteArray(4096, '\x33')}},
                                     {{{kLayersTag, 0}}})
                .size(),
            1u);
  const QString copy = home.file(QStringLiteral("Pictures/copy.jpg"));
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::red);
  for (const QString& path : {jpeg, tiff, layered}) {
    SCOPED_TRACE(path.toStdString());
    const QByteArray bytes = zvtest::readFile(path);
    ASSERT_TRUE(hasRow(ZPImageMetadata::readFile(path),
                       path == layered ? QStringLiteral("Zarvo Test") : QString::fromLatin1(zvtest::kCameraModel)));
    ASSERT_TRUE(QImageWriter(copy, "jpeg").write(picture));
    KXLogger::sharedInstance().shutDown();  // the child writes the log after its own opening
    const int answer = zvtest::runInBoundedChild(
        [&] {
          ZPMetadataSource::setReadHookForTesting([](const QString& read) { QFile::resize(read, 0); });
          const ZPImageMetadata table = ZPImageMetadata::readFile(path);
          if (!table.rows.empty() || zvtest::readFile(path).size() != 0) return 1;
          if (!zvtest::writeFile(path, bytes)) return 4;
          const ZPMetadataCopy::Outcome outcome =
              ZPMetadataCopy::copy(path, copy, kImageFormatJPEG, picture.size(), QColorSpace::SRgb);
          if (outcome.exif || outcome.xmp || outcome.iptc) return 2;
          return outcome.readFailure.contains(QStringLiteral("changed while it was read")) ? 0 : 3;
        },
        qint64(512) << 20);
    EXPECT_EQ(answer, 0) << "1: the table read, 2: the copy carries metadata, 3: the copy's lack unsaid, 4: the "
                            "file not written again; 135: the program ended by SIGBUS";
    ASSERT_TRUE(zvtest::writeFile(path, bytes));
    const QStringList lines = logLinesNaming(path).filter(QStringLiteral("Can't read the metadata"));
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("The file changed while it was read")))
        << lines.first().toStdString();
  }
}

}  // namespace
