// Picture files whose text, profiles, metadata or unknown chunks are far larger than a picture
// needs are refused before anything decodes them, with the reason given and logged once, and
// whatever the program reads them through (a whole read, a scaled one, the size, bytes in memory)
// says the same. A picture with ordinary metadata still reads.

#include "ImageChunks.h"
#include "ImageIO.h"
#include "TestEnv.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtEndian>

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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

// Segments of one marker (as cameras and editors write them, at most 64 KB each) holding `bytes`
// bytes together.
QByteArray segmentChain(uchar marker, qint64 bytes) {
  QByteArray segments;
  for (qint64 left = bytes; left > 0;) {
    const qint64 n = std::min<qint64>(left, 65533);
    char head[4] = {char(0xFF), char(marker), 0, 0};
    qToBigEndian(quint16(n + 2), head + 2);
    segments += QByteArray(head, 4) + QByteArray(n, 'x');
    left -= n;
  }
  return segments;
}

// A JPEG with application segments holding `bytes` bytes together, after its start.
QByteArray jpegWithSegments(qint64 bytes) {
  const QByteArray jpeg = encoded(smallPicture(), "jpeg");
  return jpeg.left(2) + segmentChain(0xEB, bytes) + jpeg.mid(2);
}

// A 64 x 64 progressive JPEG (several scans) with application segments holding `bytes` bytes
// together before its last scan, where a decoder meets them only after reading pixels.
QByteArray progressiveJpegWithSegments(qint64 bytes) {
  QImage image(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) image.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) & 0xFF));
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setProgressiveScanWrite(true);
  EXPECT_TRUE(writer.write(image));
  // Entropy-coded data never holds FF DA (an FF there is followed by 00), so these are scans.
  const qsizetype lastScan = jpeg.lastIndexOf(QByteArray("\xFF\xDA", 2));
  EXPECT_GT(lastScan, jpeg.indexOf(QByteArray("\xFF\xDA", 2)));
  return jpeg.left(lastScan) + segmentChain(0xE5, bytes) + jpeg.mid(lastScan);
}

// A baseline JPEG with comments holding `bytes` bytes together after its scan.
QByteArray jpegWithCommentsAfterScan(qint64 bytes) {
  const QByteArray jpeg = encoded(smallPicture(), "jpeg");
  return jpeg.left(jpeg.size() - 2) + segmentChain(0xFE, bytes) + jpeg.right(2);
}

// A TIFF (or BigTIFF) of 4 x 4 grey pages, as its pages, Exif directory and values are laid out
// by writers: the directories and pixels first, then the tags' values.
struct TiffShape {
  bool big = false;
  std::vector<qint64> xmp{0};  // one page each, with an XMP tag of that many bytes (0: none)
  qint64 exifComment = 0;      // the first page's Exif directory holds a user comment this long
  bool loop = false;           // the last page names the first as the next
  bool written = true;         // the values are written; otherwise the file ends before them
};

QByteArray tiffOf(const TiffShape& s) {
  QByteArray t(s.big ? QByteArray("II+\0\x08\0\0\0", 8) : QByteArray("II*\0", 4));
  auto put = [&t](quint64 v, int n) {
    for (int i = 0; i < n; ++i) t.append(char(v >> (8 * i) & 0xFF));
  };
  const int offsetBytes = s.big ? 8 : 4, countBytes = s.big ? 8 : 2, entryBytes = s.big ? 20 : 12;
  const int pages = int(s.xmp.size());
  auto entriesOf = [&](int p) { return 9 + (s.xmp[p] > 0) + (p == 0 && s.exifComment > 0); };
  auto entry = [&](quint16 tag, quint16 type, quint64 count, quint64 value) {
    put(tag, 2);
    put(type, 2);
    put(count, offsetBytes);
    put(value, offsetBytes);
  };
  std::vector<qint64> directory(pages), xmpAt(pages);
  qint64 at = t.size() + offsetBytes;
  for (int p = 0; p < pages; ++p) {
    directory[p] = at;
    at += countBytes + entriesOf(p) * entryBytes + offsetBytes + 16;
  }
  const qint64 exifAt = at;
  if (s.exifComment > 0) at += countBytes + entryBytes + offsetBytes;
  for (int p = 0; p < pages; ++p) {
    xmpAt[p] = at;
    at += s.xmp[p];
  }
  const qint64 commentAt = at;
  put(directory[0], offsetBytes);
  for (int p = 0; p < pages; ++p) {
    put(entriesOf(p), countBytes);
    entry(256, 4, 1, 4);  // ImageWidth
    entry(257, 4, 1, 4);  // ImageLength
    entry(258, 3, 1, 8);  // BitsPerSample
    entry(259, 3, 1, 1);  // Compression: none
    entry(262, 3, 1, 1);  // Photometric: black is zero
    entry(273, 4, 1, quint64(directory[p] + countBytes + entriesOf(p) * entryBytes + offsetBytes));  // StripOffsets
    entry(277, 3, 1, 1);                                                                             // SamplesPerPixel
    entry(278, 4, 1, 4);                                                                             // RowsPerStrip
    entry(279, 4, 1, 16);                                                                            // StripByteCounts
    if (s.xmp[p] > 0) entry(700, 1, quint64(s.xmp[p]), quint64(xmpAt[p]));                           // XMP
    if (p == 0 && s.exifComment > 0) entry(34665, 4, 1, quint64(exifAt));                            // ExifIFD
    put(p + 1 < pages ? quint64(directory[p + 1]) : s.loop ? quint64(directory[0]) : 0, offsetBytes);
    t += QByteArray(16, char(0x80));
  }
  if (s.exifComment > 0) {
    put(1, countBytes);
    entry(37510, 7, quint64(s.exifComment), quint64(commentAt));  // UserComment
    put(0, offsetBytes);
  }
  if (s.written) {
    for (const qint64 n : s.xmp) t += QByteArray(n, 'x');
    t += QByteArray(s.exifComment, 'x');
  }
  return t;
}

// A 4 x 4 grey TIFF whose XMP tag holds `bytes` bytes.
QByteArray tiffWithXmp(qint64 bytes) {
  TiffShape shape;
  shape.xmp = {bytes};
  return tiffOf(shape);
}

// A 64 x 64 HEIF picture as libheif writes it (HEVC for HEIC, AV1 for AVIF), with an Exif item of
// exifBytes bytes and an XMP item of xmpBytes (none when 0).
QByteArray heifWith(heif_compression_format format, int exifBytes, int xmpBytes) {
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  QByteArray out;
  heif_image* image = nullptr;
  if (heif_context_get_encoder_for_format(ctx, format, &encoder).code == heif_error_Ok &&
      heif_image_create(64, 64, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code == heif_error_Ok &&
      heif_image_add_plane(image, heif_channel_interleaved, 64, 64, 8).code == heif_error_Ok) {
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64 * 3; ++x) plane[y * stride + x] = uint8_t(x + y);
    heif_image_handle* handle = nullptr;
    if (heif_context_encode_image(ctx, image, encoder, nullptr, &handle).code == heif_error_Ok) {
      // Exif items start with a TIFF header.
      QByteArray exif = QByteArray("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
      exif += QByteArray(exifBytes - exif.size(), 'e');
      if (exifBytes > 0) heif_context_add_exif_metadata(ctx, handle, exif.constData(), exif.size());
      const QByteArray xmp(xmpBytes, 'm');
      if (xmpBytes > 0) heif_context_add_XMP_metadata(ctx, handle, xmp.constData(), xmp.size());
      heif_image_handle_release(handle);
      heif_writer writer;
      writer.writer_api_version = 1;
      writer.write = [](heif_context*, const void* data, size_t size, void* sink) {
        static_cast<QByteArray*>(sink)->append(static_cast<const char*>(data), qsizetype(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
      };
      heif_context_write(ctx, &writer, &out);
    }
  }
  if (image) heif_image_release(image);
  if (encoder) heif_encoder_release(encoder);
  heif_context_free(ctx);
  EXPECT_FALSE(out.isEmpty()) << "libheif could not write the picture";
  return out;
}

// The file with one item's length in its location table changed, as a hostile file declares it:
// the file on disk is made `declared` bytes longer without being written (see RefusedCase::sparseTo).
QByteArray withItemLength(QByteArray heif, quint32 length, quint32 declared) {
  const qsizetype iloc = heif.indexOf("iloc");
  const qsizetype end = iloc - 4 + qFromBigEndian<quint32>(heif.constData() + iloc - 4);
  char was[4], now[4];
  qToBigEndian(length, was);
  qToBigEndian(declared, now);
  const qsizetype at = heif.indexOf(QByteArray(was, 4), iloc);
  const qsizetype again = heif.indexOf(QByteArray(was, 4), at + 1);
  EXPECT_TRUE(iloc > 0 && at > iloc && at + 4 <= end && (again < 0 || again >= end))
      << "the item's length is not found once in the location table";
  if (at > iloc && at + 4 <= end) heif.replace(at, 4, now, 4);
  // The image data box, last in the file, grows by as much, so the file can hold the item.
  const qsizetype mdat = heif.lastIndexOf("mdat") - 4;
  EXPECT_GT(mdat, end);
  if (mdat > end)
    qToBigEndian(quint32(qFromBigEndian<quint32>(heif.constData() + mdat) + declared), heif.data() + mdat);
  return heif;
}

// The file with a box of a type no reader knows after its others, declaring `declared` bytes.
QByteArray withBoxAfter(const QByteArray& heif, quint32 declared) {
  char head[8] = {0, 0, 0, 0, 'z', 'v', 'z', 'z'};
  qToBigEndian(declared, head);
  return heif + QByteArray(head, 8) + QByteArray(64, 'z');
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

// A file refused before decoding, and what it says.
struct RefusedCase {
  const char* name;
  QByteArray bytes;
  bool inHeader;  // met before the pixels, where reading the size meets it too
  const char* reason;
  const char* fileName = "hostile.img";
  // The file on disk is stretched to this size without writing it (a sparse file), where a
  // decoder checks declared lengths against the file's.
  qint64 sparseTo = 0;
};

// A file read as usual.
struct FineCase {
  const char* name;
  QByteArray bytes;
  const char* fileName = "fine.img";
};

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

  // Every way the program reads a picture refuses it, and the log names the file once.
  void expectRefused(const RefusedCase& c, int n) {
    SCOPED_TRACE(c.name);
    const QString path = home.file(QStringLiteral("%1/%2").arg(n).arg(QLatin1String(c.fileName)));
    ASSERT_TRUE(zvtest::writeFile(path, c.bytes));
    if (c.sparseTo > 0) {
      ASSERT_TRUE(QFile::resize(path, c.sparseTo));
    }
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
    EXPECT_EQ(ImageIO::readSize(path, &size, &error), !c.inHeader) << error.toStdString();
    if (c.inHeader) {
      EXPECT_TRUE(error.contains(QStringLiteral("far more than a picture"))) << error.toStdString();
    }

    // The log names the file once, however often it is asked for.
    const QStringList lines = heard().mid(heardBefore);
    EXPECT_EQ(lines.filter(path).size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.filter(path).value(0).contains(QStringLiteral("far more than a picture")));
  }

  void expectReads(const FineCase& c, int n) {
    SCOPED_TRACE(c.name);
    const QString path = home.file(QStringLiteral("%1/%2").arg(n).arg(QLatin1String(c.fileName)));
    ASSERT_TRUE(zvtest::writeFile(path, c.bytes));
    QString error;
    QSize size;
    EXPECT_TRUE(ImageIO::readSize(path, &size, &error)) << error.toStdString();
    const QImage image = ImageIO::read(path, &error);
    EXPECT_FALSE(image.isNull()) << error.toStdString();
    EXPECT_EQ(image.size(), size);
  }

  zvtest::ScopedHome home;
};

constexpr qint64 kOverText = ImageChunks::kTextBudget + (1 << 20);
constexpr qint64 kOverMetadata = ImageChunks::kMetadataBudget + (1 << 20);

TEST_F(ImageChunksTest, FilesCarryingFarMoreThanAPictureNeedsAreRefusedBeforeDecoding) {
  const RefusedCase cases[] = {
      {"png text before the pixels", pngWith("tEXt", kOverText, true), true, "MB of text"},
      {"png text after the pixels", pngWith("tEXt", kOverText, false), false, "MB of text"},
      {"png colour profile", pngWith("iCCP", kOverMetadata, true), true, "MB of metadata"},
      {"png unknown chunk", pngWith("zzZz", kOverMetadata, true), true, "MB of metadata"},
      {"jpeg application segments", jpegWithSegments(kOverMetadata), true, "MB of metadata"},
      {"tiff xmp tag", tiffWithXmp(kOverMetadata), true, "MB of metadata"},
      {"webp unknown chunk", webpWithChunk(kOverMetadata), true, "MB of metadata"},
  };
  int n = 0;
  for (const auto& c : cases) expectRefused(c, n++);
}

// Past what the first table of a file tells: the segments between and after a JPEG's scans,
// a TIFF's later pages and Exif directory, BigTIFF, and a HEIF's metadata items and boxes. Huge
// values are declared, not written, where the format lets a length say so.
TEST_F(ImageChunksTest, FarTooLargeChunksPastTheFirstTableAreRefusedToo) {
  TiffShape bigTiff;
  bigTiff.big = true;
  bigTiff.xmp = {kOverMetadata};
  bigTiff.written = false;
  TiffShape secondPage;
  secondPage.xmp = {1024, kOverMetadata};
  secondPage.written = false;
  TiffShape exifDirectory;
  exifDirectory.exifComment = kOverMetadata;
  exifDirectory.written = false;
  // Each page of a loop counted once is still too much together.
  TiffShape loop;
  loop.xmp = {kOverMetadata / 3, kOverMetadata / 3, kOverMetadata / 3 + 1};
  loop.loop = true;
  loop.written = false;
  const QByteArray heic = heifWith(heif_compression_HEVC, 1000, 1001);
  const RefusedCase cases[] = {
      {"progressive jpeg, segments between its scans", progressiveJpegWithSegments(kOverMetadata), false,
       "MB of metadata"},
      {"jpeg comments after its scan", jpegWithCommentsAfterScan(kOverMetadata), false, "MB of metadata"},
      {"bigtiff xmp tag", tiffOf(bigTiff), true, "MB of metadata", "hostile.tif"},
      {"tiff xmp tag on the second page", tiffOf(secondPage), false, "MB of metadata"},
      {"tiff exif directory's comment", tiffOf(exifDirectory), false, "MB of metadata"},
      {"tiff pages in a loop", tiffOf(loop), false, "MB of metadata"},
      {"heic exif item", withItemLength(heic, 1004, quint32(kOverMetadata)), false, "MB of metadata", "hostile.heic",
       heic.size() + kOverMetadata},
      {"heic xmp item", withItemLength(heic, 1001, quint32(kOverMetadata)), false, "MB of metadata", "hostile.heic",
       heic.size() + kOverMetadata},
      {"heic unknown box", withBoxAfter(heic, quint32(kOverMetadata)), true, "MB of metadata"},
  };
  int n = 0;
  for (const auto& c : cases) expectRefused(c, n++);
}

TEST_F(ImageChunksTest, OrdinaryMetadataStillReads) {
  const FineCase cases[] = {
      {"png with a megabyte of text", pngWith("tEXt", 1 << 20, true)},
      {"png with an unknown chunk", pngWith("zzZz", 4 << 20, false)},
      {"jpeg with a few segments", jpegWithSegments(1 << 20)},
      {"tiff with xmp", tiffWithXmp(64 << 10)},
      {"webp with an unknown chunk", webpWithChunk(1 << 20)},
  };
  int n = 0;
  for (const auto& c : cases) expectReads(c, n++);
  EXPECT_TRUE(heard().filter(QStringLiteral("far more than a picture")).isEmpty());
}

// Files whose later tables are walked now, as writers make them, still read.
TEST_F(ImageChunksTest, ProgressiveJpegsMultiPageTiffsAndHeifPicturesStillRead) {
  TiffShape pages;
  pages.xmp = {64 << 10, 64 << 10, 64 << 10};
  pages.exifComment = 4096;
  TiffShape loop = pages;
  loop.loop = true;
  TiffShape bigTiff;
  bigTiff.big = true;
  bigTiff.xmp = {64 << 10, 64 << 10};
  const FineCase cases[] = {
      {"progressive jpeg with segments between its scans", progressiveJpegWithSegments(1 << 20)},
      {"jpeg with comments after its scan", jpegWithCommentsAfterScan(1 << 20)},
      {"tiff of three pages with xmp and exif", tiffOf(pages)},
      {"tiff whose pages loop", tiffOf(loop)},
      {"bigtiff of two pages", tiffOf(bigTiff), "fine.tif"},
      {"heic with exif and xmp", heifWith(heif_compression_HEVC, 4096, 4096)},
      {"heic with an unknown box", withBoxAfter(heifWith(heif_compression_HEVC, 0, 0), 72)},
      {"avif with exif and xmp", heifWith(heif_compression_AV1, 4096, 4096)},
  };
  int n = 0;
  for (const auto& c : cases) expectReads(c, n++);
  EXPECT_TRUE(heard().filter(QStringLiteral("far more than a picture")).isEmpty());
}

// A layered TIFF as image editors write it: the flattened picture (here a small one, written by
// QImageWriter), then its layers (ImageSourceData) or the editor's resources (Photoshop) beside
// it, far beyond the metadata budget for so small a picture. It reads as the image view and the
// thumbnails read it: its size, then a reduced picture. A block that claims more than the file holds
// counts again, but only as far as the file holds it (a byte short of a block far over the budget
// is refused; a claim of gigabytes in a small file is not), and other metadata of that size is
// refused as before.
TEST_F(ImageChunksTest, LayersAnEditorKeepsBesideThePictureAreNoBomb) {
  const struct {
    const char* name;
    quint16 tag;
    qint64 bytes;
    qint64 stored;  // -1: the file holds the whole block
    bool reads;
  } cases[] = {
      {"layers", 37724, kOverMetadata, -1, true},
      {"the editor's resources", 34377, kOverMetadata, -1, true},
      {"layers a byte longer than the file", 37724, kOverMetadata, kOverMetadata - 1, false},
      {"layers claiming 4 GB in a small file", 37724, qint64(0xFFFF0000u), 4096, true},
      {"xmp as large as the layers", 700, kOverMetadata, -1, false},
  };
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::darkMagenta);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = home.file(QStringLiteral("layered/%1.tif").arg(n++));
    ASSERT_TRUE(QImageWriter(path, "tiff").write(picture));
    ASSERT_TRUE(zvtest::addTiffBlock(path, c.tag, c.bytes, c.stored));
    QSize size;
    QString error;
    EXPECT_EQ(ImageIO::readSize(path, &size, &error), c.reads) << error.toStdString();
    const QImage thumbnail = ImageIO::readScaled(path, QSize(32, 32), &error);
    if (c.reads) {
      EXPECT_EQ(size, QSize(64, 48));
      ASSERT_EQ(thumbnail.size(), QSize(32, 24)) << error.toStdString();
      EXPECT_TRUE(zvtest::coloursNear(thumbnail.pixel(16, 12), QColor(Qt::darkMagenta).rgb(), 2));
    } else {
      EXPECT_TRUE(thumbnail.isNull());
      EXPECT_TRUE(error.contains(QStringLiteral("MB of metadata")) && error.contains(QStringLiteral("far more")))
          << error.toStdString();
    }
    // Metadata readers go by the same count.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(ImageChunks::check(&file, ImageChunks::Extent::Metadata, nullptr), c.reads);
  }
}

// An editor's block is left out of the budget once, however often and under whichever tag it is
// named: a block named again (by the other tag, by further directories, as a hostile file of 13
// directories naming one 65 MB block 26 times does) counts as any other data, so what is left
// out never comes to more than the file holds. Distinct blocks the file holds are each left out.
TEST_F(ImageChunksTest, EachLayerBlockIsLeftOutOfTheBudgetOnce) {
  using Namings = std::vector<zvtest::TiffNaming>;
  const Namings once = {{ImageChunks::kTiffLayersTag, 0}};
  const Namings bothTags = {{ImageChunks::kTiffLayersTag, 0}, {ImageChunks::kTiffResourcesTag, 0}};
  const struct {
    const char* name;
    int blocks;
    std::vector<Namings> directories;
    bool reads;
  } cases[] = {
      {"one block named once", 1, {once}, true},
      {"two blocks, one under each tag",
       2,
       {{{ImageChunks::kTiffLayersTag, 0}, {ImageChunks::kTiffResourcesTag, 1}}},
       true},
      {"one block under both tags", 1, {bothTags}, false},
      {"one block named by two directories", 1, {once, once}, false},
      {"one block under both tags in 13 directories", 1, std::vector<Namings>(13, bothTags), false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = home.file(QStringLiteral("blocks/%1.tif").arg(n++));
    const std::vector<zvtest::TiffBlockSpec> blocks(std::size_t(c.blocks), {kOverMetadata});
    ASSERT_EQ(zvtest::writeLayeredTiff(path, 64, 48, qRgb(20, 90, 160), blocks, c.directories).size(),
              std::size_t(c.blocks));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString reason;
    EXPECT_EQ(ImageChunks::check(&file, ImageChunks::Extent::Whole, &reason), c.reads) << reason.toStdString();
    if (!c.reads) {
      EXPECT_TRUE(reason.contains(QStringLiteral("far more than a picture needs")));
    }
    std::size_t namings = 0;
    for (const Namings& directory : c.directories) namings += directory.size();
    EXPECT_EQ(ImageChunks::tiffBlocks(&file).size(), namings);
    QString error;
    EXPECT_EQ(ImageIO::readScaled(path, QSize(32, 32), &error).size(), c.reads ? QSize(32, 24) : QSize(0, 0))
        << error.toStdString();
  }
}

// The megabytes a refusal says the file carries.
double statedMegabytes(const QString& reason) {
  const qsizetype end = reason.indexOf(QStringLiteral(" MB of metadata"));
  const qsizetype start = reason.lastIndexOf(QLatin1Char(' '), end - 1) + 1;
  return end > 0 ? reason.mid(start, end - start).toDouble() : -1;
}

// An editor's block is counted, when it is, only as far as the file holds it, and each byte of
// it once however often and however it is named (whole, or overlapping other namings): a cut-off
// file whose block claims far more than is left reads, and a refusal never states more than the
// file holds.
TEST_F(ImageChunksTest, EditorBlocksCountOnlyWhatTheFileHolds) {
  constexpr qint64 kMB = 1 << 20;
  const std::vector<zvtest::TiffNaming> bothTags = {{ImageChunks::kTiffLayersTag, 0},
                                                    {ImageChunks::kTiffResourcesTag, 0}};
  const struct {
    const char* name;
    qint64 claimed;  // a block added after the file was written, of which the file holds `held`
    qint64 held;
    std::vector<zvtest::TiffBlockSpec> blocks;                 // otherwise: the blocks...
    std::vector<std::vector<zvtest::TiffNaming>> directories;  // ...and their namings
    bool reads;
  } cases[] = {
      {"layers claiming 250 MB, cut off at 20 MB", 250 * kMB, 20 * kMB, {}, {}, true},
      {"layers claiming 4 GB in a 300 KB file", qint64(0xFFFFFFFFu), 300 << 10, {}, {}, true},
      {"a 60 MB block named 26 times", 0, 0, {{60 * kMB}}, std::vector(13, bothTags), true},
      {"a block over the budget named 26 times", 0, 0, {{kOverMetadata}}, std::vector(13, bothTags), false},
      {"two blocks over the budget overlapping but for a megabyte",
       0,
       0,
       {{kOverMetadata, {}, 0}, {kOverMetadata, {}, kMB}},
       {{{ImageChunks::kTiffLayersTag, 0}}, {{ImageChunks::kTiffLayersTag, 1}}},
       false},
      {"three 40 MB blocks each a megabyte further",
       0,
       0,
       {{40 * kMB, {}, 0}, {40 * kMB, {}, kMB}, {40 * kMB, {}, 2 * kMB}},
       {{{ImageChunks::kTiffLayersTag, 0}}, {{ImageChunks::kTiffLayersTag, 1}}, {{ImageChunks::kTiffLayersTag, 2}}},
       true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = home.file(QStringLiteral("held/%1.tif").arg(n++));
    if (c.claimed > 0) {
      ASSERT_TRUE(zvtest::writeLayeredTiff(path, 64, 48, qRgb(20, 90, 160), {}, {{}}).empty());
      ASSERT_TRUE(QFileInfo::exists(path));
      ASSERT_TRUE(zvtest::addTiffBlock(path, ImageChunks::kTiffLayersTag, c.claimed, c.held));
    } else {
      ASSERT_EQ(zvtest::writeLayeredTiff(path, 64, 48, qRgb(20, 90, 160), c.blocks, c.directories).size(),
                c.blocks.size());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString reason;
    EXPECT_EQ(ImageChunks::check(&file, ImageChunks::Extent::Whole, &reason), c.reads) << reason.toStdString();
    QString error;
    const QImage thumbnail = ImageIO::readScaled(path, QSize(32, 32), &error);
    EXPECT_EQ(thumbnail.size(), c.reads ? QSize(32, 24) : QSize(0, 0)) << error.toStdString();
    if (!c.reads) {
      const double stated = statedMegabytes(reason);
      EXPECT_GT(stated, double(ImageChunks::kMetadataBudget / kMB)) << reason.toStdString();
      EXPECT_LE(stated, std::ceil(double(file.size()) / kMB)) << reason.toStdString();
      EXPECT_EQ(statedMegabytes(error), stated) << error.toStdString();
    }
  }
}

// A TIFF's directories are walked page by page with each page's own directories (Exif, GPS,
// sub-images) before the next page, so no chain of pages hides the first page's Exif from the
// count. A file whose directories go on past the walk's bounds (thousands of pages) is refused
// to a metadata reader, which would go on through them, as what they hold was never counted; its
// decoders read the first page alone, and show it. Thousands of pages within the bounds read.
TEST_F(ImageChunksTest, NoChainOfPagesHidesWhatADirectoryHolds) {
  constexpr qint64 kComment = qint64(200) << 20;
  TiffShape behindPages;
  behindPages.xmp = std::vector<qint64>(4096, 0);  // the first page and 4,095 more
  behindPages.exifComment = kComment;
  behindPages.written = false;
  const QByteArray behind = tiffOf(behindPages);
  TiffShape endless;
  endless.xmp = std::vector<qint64>(5000, 0);
  TiffShape many;
  many.xmp = std::vector<qint64>(4000, 0);
  int n = 0;
  expectRefused({"a 200 MB comment in the Exif behind 4,095 pages", behind, false, "200 MB of metadata", "hostile.tif",
                 behind.size() + kComment},
                n++);
  const struct {
    const char* name;
    QByteArray bytes;
    bool metadataReads;
  } pages[] = {
      {"5,000 pages", tiffOf(endless), false},
      {"4,000 pages", tiffOf(many), true},
  };
  const qsizetype heardBefore = heard().size();
  for (const auto& c : pages) {
    expectReads({c.name, c.bytes, "fine.tif"}, n++);
    QBuffer buffer;
    buffer.setData(c.bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    QString reason;
    EXPECT_EQ(ImageChunks::check(&buffer, ImageChunks::Extent::Metadata, &reason), c.metadataReads) << c.name;
    EXPECT_EQ(reason.contains(QStringLiteral("go on past 4096")), !c.metadataReads) << reason.toStdString();
  }
  EXPECT_TRUE(heard().mid(heardBefore).filter(QStringLiteral("far more than a picture")).isEmpty());
}

// Runs the check of every extent over the bytes in a child process whose address space is held
// to what it uses now and 256 MB more: an allocation of a size the file merely declares fails
// there and ends the child, where the machine would have lent gigabytes. Answers the child's
// exit status: 0 when it went through every check, 126 when an allocation failed.
int checkInBoundedChild(const QByteArray& bytes) {
  return zvtest::runInBoundedChild(
      [&bytes] {
        QBuffer buffer;
        buffer.setData(bytes);
        if (!buffer.open(QIODevice::ReadOnly)) return 5;
        ImageChunks::check(&buffer, ImageChunks::Extent::Header, nullptr);
        ImageChunks::check(&buffer, ImageChunks::Extent::Whole, nullptr);
        std::vector<ImageChunks::Stretch> read;
        ImageChunks::check(&buffer, ImageChunks::Extent::Metadata, nullptr, &read);
        return 0;
      },
      qint64(256) << 20, 60000);
}

// The HEIF box with the given type, its declared size changed to `declared`.
QByteArray withBoxSize(QByteArray heif, const char* type, quint32 declared) {
  const qsizetype at = heif.indexOf(type) - 4;
  EXPECT_GT(at, 0) << type;
  if (at > 0) qToBigEndian(declared, heif.data() + at);
  return heif;
}

// Boxes inside a HEIF's metadata that declare gigabytes in a file of a few hundred bytes (as a
// fuzzer found one, and as made here from a picture libheif wrote): the check weighs a declared
// size against its limit and against what the file still holds before it allocates anything,
// so it goes through such a file in little memory.
TEST_F(ImageChunksTest, BoxesDeclaringGigabytesAllocateNothing) {
  const QByteArray heic = heifWith(heif_compression_HEVC, 100, 100);
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"the fuzzer's find",
       zvtest::readFile(QStringLiteral(ZV_SOURCE_DIR "/tests/fuzz/corpus-metadata/heif-box-declares-4-gb.heic"))},
      {"item locations of 4 GB", withBoxSize(heic, "iloc", 0xFFFFFF00u)},
      {"item information of 4 GB", withBoxSize(heic, "iinf", 0xFFFFFF00u)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.isEmpty());
    ASSERT_LT(c.bytes.size(), 64 << 10);
    EXPECT_EQ(checkInBoundedChild(c.bytes), 0);
  }
}

}  // namespace
