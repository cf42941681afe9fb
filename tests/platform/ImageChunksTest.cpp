// Picture files whose text, profiles, metadata or unknown chunks are far larger than a picture
// needs are refused before anything decodes them, with the reason given and logged once, and
// whatever the program reads them through (a whole read, a scaled one, the size, bytes in memory)
// says the same. A picture with ordinary metadata still reads.

#include "ImageChunks.h"
#include "ImageIO.h"
#include "TestEnv.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

QMutex g_heardLock;
QStringList g_heard;

void hearLine(const QString& line) {
  QMutexLocker guard(&g_heardLock);
  g_heard << line;
}

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  EXPECT_TRUE(writer.write(image)) << format;
  return bytes;
}

QImage smallPicture() {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  return image;
}

// A 16 x 16 PNG with a chunk of type `type` holding `bytes` bytes, before or after the pixels.
QByteArray pngWith(const char* type, qint64 bytes, bool beforePixels) {
  const QByteArray png = encoded(smallPicture(), "png");
  QByteArray data = std::strcmp(type, "tEXt") == 0 ? QByteArray("Comment", 8) : QByteArray();
  data += QByteArray(bytes - data.size(), 'x');
  const QByteArray chunk = zvtest::pngChunk(type, data);
  // The signature and the header chunk take 33 bytes; the end chunk the last 12.
  return beforePixels ? png.left(33) + chunk + png.mid(33) : png.left(png.size() - 12) + chunk + png.right(12);
}

// A JPEG with application segments (as cameras and editors write them, at most 64 KB each)
// holding `bytes` bytes together, after its start.
QByteArray jpegWithSegments(qint64 bytes) {
  const QByteArray jpeg = encoded(smallPicture(), "jpeg");
  QByteArray segments;
  for (qint64 left = bytes; left > 0;) {
    const qint64 n = std::min<qint64>(left, 65533);
    char head[4] = {char(0xFF), char(0xEB), 0, 0};
    qToBigEndian(quint16(n + 2), head + 2);
    segments += QByteArray(head, 4) + QByteArray(n, 'x');
    left -= n;
  }
  return jpeg.left(2) + segments + jpeg.mid(2);
}

// A 4 x 4 grey TIFF whose XMP tag holds `bytes` bytes.
QByteArray tiffWithXmp(qint64 bytes) {
  QByteArray t("II*\0", 4);
  auto u16 = [&t](quint16 v) { t.append(char(v & 0xFF)).append(char(v >> 8)); };
  auto u32 = [&t, &u16](quint32 v) {
    u16(quint16(v & 0xFFFF));
    u16(quint16(v >> 16));
  };
  u32(8);
  const quint16 entries = 10;
  const quint32 pixels = 8 + 2 + entries * 12 + 4;
  const quint32 xmp = pixels + 16;
  u16(entries);
  auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
    u16(tag);
    u16(type);
    u32(count);
    u32(value);
  };
  entry(256, 4, 1, 4);                 // ImageWidth
  entry(257, 4, 1, 4);                 // ImageLength
  entry(258, 3, 1, 8);                 // BitsPerSample
  entry(259, 3, 1, 1);                 // Compression: none
  entry(262, 3, 1, 1);                 // Photometric: black is zero
  entry(273, 4, 1, pixels);            // StripOffsets
  entry(277, 3, 1, 1);                 // SamplesPerPixel
  entry(278, 4, 1, 4);                 // RowsPerStrip
  entry(279, 4, 1, 16);                // StripByteCounts
  entry(700, 1, quint32(bytes), xmp);  // XMP
  u32(0);
  t += QByteArray(16, char(0x80));
  t += QByteArray(bytes, 'x');
  return t;
}

// A WebP with an unknown chunk of `bytes` bytes after the picture.
QByteArray webpWithChunk(qint64 bytes) {
  QByteArray webp = encoded(smallPicture(), "webp");
  QByteArray chunk("ZZZZ", 4);
  char size[4];
  qToLittleEndian(quint32(bytes), size);
  chunk += QByteArray(size, 4) + QByteArray(bytes, 'x');
  webp += chunk;
  qToLittleEndian(quint32(webp.size() - 8), webp.data() + 4);
  return webp;
}

class ImageChunksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ImageIO::setMessageSink(hearLine);
    QMutexLocker guard(&g_heardLock);
    g_heard.clear();
  }
  void TearDown() override { ImageIO::setMessageSink(nullptr); }
  static QStringList heard() {
    QMutexLocker guard(&g_heardLock);
    return g_heard;
  }
  zvtest::ScopedHome home;
};

constexpr qint64 kOverText = ImageChunks::kTextBudget + (1 << 20);
constexpr qint64 kOverMetadata = ImageChunks::kMetadataBudget + (1 << 20);

TEST_F(ImageChunksTest, FilesCarryingFarMoreThanAPictureNeedsAreRefusedBeforeDecoding) {
  const struct {
    const char* name;
    QByteArray bytes;
    bool inHeader;  // met before the pixels, where reading the size meets it too
    const char* reason;
  } cases[] = {
      {"png text before the pixels", pngWith("tEXt", kOverText, true), true, "MB of text"},
      {"png text after the pixels", pngWith("tEXt", kOverText, false), false, "MB of text"},
      {"png colour profile", pngWith("iCCP", kOverMetadata, true), true, "MB of metadata"},
      {"png unknown chunk", pngWith("zzZz", kOverMetadata, true), true, "MB of metadata"},
      {"jpeg application segments", jpegWithSegments(kOverMetadata), true, "MB of metadata"},
      {"tiff xmp tag", tiffWithXmp(kOverMetadata), true, "MB of metadata"},
      {"webp unknown chunk", webpWithChunk(kOverMetadata), true, "MB of metadata"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = home.file(QStringLiteral("hostile%1.img").arg(n++));
    ASSERT_TRUE(zvtest::writeFile(path, c.bytes));
    const qsizetype heardBefore = heard().size();

    QString error;
    EXPECT_TRUE(ImageIO::read(path, &error).isNull());
    EXPECT_TRUE(error.contains(QLatin1String(c.reason)) && error.contains(QStringLiteral("far more than a picture")))
        << error.toStdString();
    error.clear();
    EXPECT_TRUE(ImageIO::readScaled(path, QSize(64, 64), &error).isNull());
    EXPECT_TRUE(error.contains(QStringLiteral("far more than a picture"))) << error.toStdString();
    error.clear();
    EXPECT_TRUE(ImageIO::readData(c.bytes, &error).isNull());
    EXPECT_TRUE(error.contains(QStringLiteral("far more than a picture"))) << error.toStdString();
    QSize size;
    error.clear();
    EXPECT_EQ(ImageIO::readSize(path, &size, &error), !c.inHeader);
    if (c.inHeader) {
      EXPECT_TRUE(error.contains(QStringLiteral("far more than a picture"))) << error.toStdString();
    }

    // The log names the file once, however often it is asked for.
    const QStringList lines = heard().mid(heardBefore);
    EXPECT_EQ(lines.filter(path).size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.filter(path).value(0).contains(QStringLiteral("far more than a picture")));
  }
}

TEST_F(ImageChunksTest, OrdinaryMetadataStillReads) {
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"png with a megabyte of text", pngWith("tEXt", 1 << 20, true)},
      {"png with an unknown chunk", pngWith("zzZz", 4 << 20, false)},
      {"jpeg with a few segments", jpegWithSegments(1 << 20)},
      {"tiff with xmp", tiffWithXmp(64 << 10)},
      {"webp with an unknown chunk", webpWithChunk(1 << 20)},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = home.file(QStringLiteral("fine%1.img").arg(n++));
    ASSERT_TRUE(zvtest::writeFile(path, c.bytes));
    QString error;
    QSize size;
    EXPECT_TRUE(ImageIO::readSize(path, &size, &error)) << error.toStdString();
    const QImage image = ImageIO::read(path, &error);
    EXPECT_FALSE(image.isNull()) << error.toStdString();
    EXPECT_EQ(image.size(), size);
  }
  EXPECT_TRUE(heard().filter(QStringLiteral("far more than a picture")).isEmpty());
}

}  // namespace
