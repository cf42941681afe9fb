#include "ImageSignature.h"

#include "ImageIO.h"
#include "TestEnv.h"

#include <QBuffer>
#include <QImageReader>
#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

// A cursor: Qt's writer stores icons only, and a cursor is an icon whose entries hold a hot spot
// where an icon's hold its planes and depth.
QByteArray SignatureCursor() {
  QByteArray bytes = zvtest::smallPicture("ICO");
  bytes[2] = 2;
  qToLittleEndian<quint32>(0, bytes.data() + 6 + 4);  // hot spot at the top left
  return bytes;
}

// A 1 × 1 grey TIFF in the big-endian byte order, which Qt's writer does not make.
QByteArray SignatureBigEndianTiff() {
  QByteArray bytes("MM\0*", 4);
  const auto put = [&bytes](quint32 value, int size) {
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) bytes.append(char((value >> shift) & 0xff));
  };
  put(8, 4);  // the first directory
  const quint16 entries[][3] = {{256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1},
                                {262, 3, 1}, {273, 4, 0}, {278, 3, 1}, {279, 4, 1}};
  put(8, 2);
  const quint32 pixelAt = 8 + 2 + 8 * 12 + 4;
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(1, 4);
    const quint32 value = e[0] == 273 ? pixelAt : e[2];
    if (e[1] == 3) {
      put(value, 2);
      put(0, 2);
    } else {
      put(value, 4);
    }
  }
  put(0, 4);  // no next directory
  bytes.append(char(0x80));
  return bytes;
}

// A 1 × 1 GIF (Qt reads GIF but does not write it).
QByteArray SignatureGif() {
  return QByteArray(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
      "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
      43);
}

// A 2 × 1 uncompressed true-colour Targa with the footer its reader wants.
QByteArray SignatureTga() {
  QByteArray bytes(18, '\0');
  bytes[2] = 2;  // uncompressed true colour
  qToLittleEndian<quint16>(2, bytes.data() + 12);
  qToLittleEndian<quint16>(1, bytes.data() + 14);
  bytes[16] = 24;
  bytes.append("\x10\x20\x30\x40\x50\x60", 6);
  bytes.append(QByteArray(8, '\0'));  // no extension area, no developer directory
  bytes.append("TRUEVISION-XFILE.", 17);
  bytes.append('\0');
  return bytes;
}

// A MNG as an animation program begins it: its signature, its header chunk, and its end.
QByteArray SignatureMng() {
  QByteArray bytes("\x8aMNG\r\n\x1a\n", 8);
  // Its chunks are built as a PNG's.
  const auto chunk = [&bytes](const char* type, const QByteArray& data) { bytes += zvtest::pngChunk(type, data); };
  // 16 × 16, one tick a second, no layer or frame count, play time or profile given.
  chunk("MHDR", QByteArray::fromHex("00000010000000100000000100000000000000000000000000000000"));
  chunk("MEND", {});
  return bytes;
}

const char kSignatureSvgText[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"12\">"
    "<rect width=\"16\" height=\"12\" fill=\"teal\"/></svg>\n";

// The drawing compressed as gzip stores it (.svgz).
QByteArray SignatureSvgz() {
  const QByteArray text(kSignatureSvgText);
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  QByteArray out(int(deflateBound(&stream, uLong(text.size()))) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
  stream.avail_in = uInt(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.truncate(qsizetype(stream.total_out));
  deflateEnd(&stream);
  return out;
}

struct SignatureCase {
  const char* label;
  QByteArray bytes;
  QByteArray format;  // empty: refused
};

std::vector<SignatureCase> SignatureCases() {
  return {
      // What the program reads, each as its writer (or a hand that knows the format) stores it.
      {"JPEG", zvtest::smallPicture("JPEG"), "jpeg"},
      {"PNG", zvtest::smallPicture("PNG"), "png"},
      {"TIFF, little-endian", zvtest::smallPicture("TIFF"), "tiff"},
      {"TIFF, big-endian", SignatureBigEndianTiff(), "tiff"},
      {"BigTIFF, little-endian", zvtest::bigTiff(40, 25, qRgb(20, 120, 200)), "tiff"},
      {"BigTIFF, big-endian", zvtest::bigTiff(40, 25, qRgb(20, 120, 200), true), "tiff"},
      {"GIF", SignatureGif(), "gif"},
      {"BMP", zvtest::smallPicture("BMP"), "bmp"},
      {"WebP", zvtest::smallPicture("WEBP"), "webp"},
      {"HEIC", zvtest::smallPicture("HEIC"), "heif"},
      {"icon", zvtest::smallPicture("ICO"), "ico"},
      {"cursor", SignatureCursor(), "cur"},
      {"Apple icon", zvtest::smallPicture("ICNS"), "icns"},
      {"MNG", SignatureMng(), "mng"},
      {"portable bitmap", zvtest::smallPicture("PBM"), "pbm"},
      {"portable grey map", zvtest::smallPicture("PGM"), "pgm"},
      {"portable pixmap", zvtest::smallPicture("PPM"), "ppm"},
      {"X bitmap", zvtest::smallPicture("XBM"), "xbm"},
      {"X pixmap", zvtest::smallPicture("XPM"), "xpm"},
      {"SVG", QByteArray(kSignatureSvgText), "svg"},
      {"SVG, compressed", SignatureSvgz(), "svgz"},
      {"Targa", SignatureTga(), "tga"},
      {"wireless bitmap", zvtest::smallPicture("WBMP"), "wbmp"},
      // What an image extension may hide.
      {"empty", QByteArray(), ""},
      {"text", QByteArray("abc\n"), ""},
      {"zeros, as a crash leaves a file", QByteArray(4096, '\0'), ""},
      {"four zero bytes", QByteArray(4, '\0'), ""},
      {"the first two bytes of a JPEG", QByteArray("\xff\xd8", 2), ""},
      {"the first bytes of a PNG", QByteArray("\x89PNG\r\n", 6), ""},
      {"a PDF", QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n"), ""},
      {"a zip archive", QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10), ""},
      {"a program",
       QByteArray("\x7f"
                  "ELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00",
                  16),
       ""},
      {"a sound", QByteArray("RIFF\x24\x08\x00\x00WAVEfmt ", 16), ""},
      {"a wireless bitmap's header before more than its picture", zvtest::smallPicture("WBMP") + QByteArray(4, '\0'),
       ""},
      {"a wireless bitmap's header before less than its picture", zvtest::smallPicture("WBMP").chopped(1), ""},
      {"BigTIFF's first bytes before offsets of another size", QByteArray("II+\0\x04\0\0\0\x10\0\0\0", 12), ""},
      {"text beginning with BM", QByteArray("BMW service notes, spring and autumn\n"), ""},
      {"text beginning with P1", QByteArray("P1ease call back\n"), ""},
  };
}

}  // namespace

// Each format the program reads is told by its real first bytes (the bytes are a picture its
// reader takes), in memory and as a file named ".jpg"; a file that only bears an image extension
// (empty, text, zeros, another kind of file, a picture's first bytes cut short) is refused.
TEST(ImageSignature, TellsEachReadableFormatByItsFirstBytesAndRefusesTheRest) {
  zvtest::ScopedHome home;
  for (const SignatureCase& c : SignatureCases()) {
    SCOPED_TRACE(c.label);
    const bool picture = !c.format.isEmpty();
    if (picture && c.format == "heif") {
      EXPECT_FALSE(ImageIO::readData(c.bytes).isNull());
    } else if (picture) {
      QBuffer buffer;
      buffer.setData(c.bytes);
      buffer.open(QIODevice::ReadOnly);
      QImageReader reader(&buffer);
      reader.setDecideFormatFromContent(true);
      EXPECT_TRUE(reader.canRead()) << "not a picture its reader takes";
    }
    EXPECT_EQ(ImageSignature::format(c.bytes.left(ImageSignature::kBytes), c.bytes.size()), c.format);
    EXPECT_EQ(ImageSignature::isPicture(c.bytes.left(ImageSignature::kBytes), c.bytes.size()), picture);
    const QString path = home.file(QStringLiteral("files/%1.jpg").arg(QLatin1String(c.label)));
    ASSERT_TRUE(zvtest::writeFile(path, c.bytes));
    EXPECT_EQ(ImageSignature::fileIsPicture(path), picture);
  }
  EXPECT_FALSE(ImageSignature::fileIsPicture(home.file(QStringLiteral("files/missing.jpg"))));
}

// Every format the reader has here is among those told: none of the pictures it reads is passed
// over.
TEST(ImageSignature, EveryFormatTheReaderTakesIsTold) {
  QSet<QByteArray> told;
  for (const SignatureCase& c : SignatureCases()) told << c.format;
  for (QByteArray format : QImageReader::supportedImageFormats()) {
    if (format == "jpg") format = "jpeg";
    if (format == "tif") format = "tiff";
    EXPECT_TRUE(told.contains(format)) << format.constData();
  }
}
