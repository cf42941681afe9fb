// The layers and resources an image editor keeps in a TIFF beside its flattened picture are
// never read to show the picture: the decoders read the file through a view whose directories
// no longer name them, and every byte they do read comes from the file as it is.

#include "ImageChunks.h"
#include "ImageIO.h"
#include "TestEnv.h"
#include "TiffWithoutLayers.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// A file in memory that notes every stretch read from it.
class ReadRecorder : public QBuffer {
 public:
  std::vector<std::pair<qint64, qint64>> reads;  // start, end

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 at = pos();
    const qint64 got = QBuffer::readData(data, maxSize);
    if (got > 0) reads.emplace_back(at, at + got);
    return got;
  }
};

class TiffWithoutLayersTest : public ::testing::Test {
 protected:
  zvtest::ScopedHome home;
};

// A layered TIFF of each shape an editor writes (layers, resources, both) is decoded whole, at
// a reduced size and for its size alone from the view, and not one byte of a block is read.
TEST_F(TiffWithoutLayersTest, DecodersReadThePictureAndNoByteOfTheBlocks) {
  const QByteArray marked(4096, '\x5A');
  const struct {
    const char* name;
    std::vector<zvtest::TiffNaming> namings;
  } cases[] = {
      {"layers", {{ImageChunks::kTiffLayersTag, 0}}},
      {"resources", {{ImageChunks::kTiffResourcesTag, 1}}},
      {"layers and resources", {{ImageChunks::kTiffLayersTag, 0}, {ImageChunks::kTiffResourcesTag, 1}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = home.file(QStringLiteral("layered/%1.tif").arg(n++));
    const std::vector<zvtest::TiffBlockSpec> blocks = {{3 << 20, marked}, {1 << 20, marked}};
    const std::vector<qint64> where = zvtest::writeLayeredTiff(path, 80, 60, qRgb(200, 40, 40), blocks, {c.namings});
    ASSERT_EQ(where.size(), blocks.size());
    for (const auto& [headerOnly, bounds] :
         {std::pair{true, QSize()}, std::pair{false, QSize()}, std::pair{false, QSize(40, 40)}}) {
      ReadRecorder file;
      file.setData(zvtest::readFile(path));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
      std::unique_ptr<QIODevice> view;
      QString error;
      QIODevice* input = ImageIO::decoderInput(&file, headerOnly, &view, &error);
      ASSERT_NE(input, nullptr) << error.toStdString();
      ASSERT_NE(input, &file) << "the decoder reads the file itself";
      QImageReader reader(input);
      EXPECT_EQ(reader.size(), QSize(80, 60));
      if (!headerOnly) {
        if (bounds.isValid()) reader.setScaledSize(QSize(40, 30));
        QImage image;
        ASSERT_TRUE(ImageIO::readOriented(&reader, &image)) << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), bounds.isValid() ? QSize(40, 30) : QSize(80, 60));
        EXPECT_TRUE(zvtest::coloursNear(image.pixel(10, 10), qRgb(200, 40, 40), 2));
      }
      ASSERT_FALSE(file.reads.empty());
      for (std::size_t b = 0; b < blocks.size(); ++b)
        for (const auto& [start, end] : file.reads)
          EXPECT_TRUE(end <= where[b] || start >= where[b] + blocks[b].bytes)
              << "bytes " << start << " to " << end << " read of the block at " << where[b];
      // Nothing the decoder sees names a block.
      EXPECT_TRUE(ImageChunks::tiffBlocks(input).empty());
    }
  }
}

// A TIFF of three pages whose first and last name editor blocks: every rewritten directory says
// how many entries it keeps, so decoders read on to the next page from where it really is, and
// every page reads from the view as the file holds it.
TEST_F(TiffWithoutLayersTest, EveryPageReadsAfterItsDirectoryIsWrittenAgain) {
  const QString path = home.file(QStringLiteral("layered/pages.tif"));
  const std::vector<zvtest::TiffBlockSpec> blocks = {{1 << 20}, {1 << 20}};
  ASSERT_EQ(zvtest::writeLayeredTiff(path, 40, 30, qRgb(30, 160, 60), blocks,
                                     {{{ImageChunks::kTiffLayersTag, 0}, {ImageChunks::kTiffResourcesTag, 1}},
                                      {},
                                      {{ImageChunks::kTiffLayersTag, 1}}})
                .size(),
            blocks.size());
  QBuffer file;
  file.setData(zvtest::readFile(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QString reason;
  const std::unique_ptr<TiffWithoutLayers> view = TiffWithoutLayers::open(&file, path, &reason);
  ASSERT_NE(view, nullptr) << reason.toStdString();
  QImageReader reader(view.get(), "tiff");
  EXPECT_EQ(reader.imageCount(), 3);
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(reader.jumpToImage(page));
    const QImage image = reader.read();
    ASSERT_EQ(image.size(), QSize(40, 30)) << reader.errorString().toStdString();
    EXPECT_TRUE(zvtest::coloursNear(image.pixel(20, 15), qRgb(30, 160, 60), 2));
  }
  EXPECT_TRUE(ImageChunks::tiffBlocks(view.get()).empty());
}

// Two directories that overlap where a block is named (a hostile file's) can't both be written
// again: the file is not read, and the reason says why.
TEST_F(TiffWithoutLayersTest, OverlappingDirectoriesAreRefused) {
  const QString path = home.file(QStringLiteral("layered/overlap.tif"));
  const std::vector<qint64> where =
      zvtest::writeLayeredTiff(path, 16, 16, qRgb(0, 0, 0), {{1 << 20}}, {{{ImageChunks::kTiffLayersTag, 0}}});
  ASSERT_EQ(where.size(), 1u);
  QBuffer file;
  file.setData(zvtest::readFile(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  std::vector<ImageChunks::TiffBlock> blocks = ImageChunks::tiffBlocks(&file);
  ASSERT_EQ(blocks.size(), 1u);
  ImageChunks::TiffBlock again = blocks.front();
  again.directory += 12;
  blocks.push_back(again);
  std::vector<TiffWithoutLayers::Patch> patches;
  QString reason;
  EXPECT_FALSE(TiffWithoutLayers::patches(&file, blocks, &patches, &reason));
  EXPECT_TRUE(reason.contains(QStringLiteral("image editor's layers"))) << reason.toStdString();
}

}  // namespace
