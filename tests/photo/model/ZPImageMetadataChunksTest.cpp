// The metadata reader is not handed a file whose chunks are far larger than a picture needs
// (exiv2 would load them whole): it reads nothing of it and the log says why, naming the file.

#include "ImageChunks.h"
#include "KXLogger.h"
#include "TestEnv.h"
#include "ZPImageMetadata.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>
#include <exiv2/exiv2.hpp>

#include <algorithm>

namespace {

class ZPImageMetadataChunksTest : public ::testing::Test {
 protected:
  void SetUp() override { KXLogger::sharedInstance().shutDown(); }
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

}  // namespace
