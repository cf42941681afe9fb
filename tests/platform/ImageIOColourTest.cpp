/*
 * Checks that ImageIO turns pixels tagged with a colour profile into sRGB on every read path, tags
 * what it writes with a profile, and treats broken profiles as no profile. Helpers build fixtures:
 * a flat patch of one green, files encoded by Qt's writer or by ImageIO, and JPEG, PNG and HEIC
 * files with a hand-placed profile. colourReadRaw is the control: it shows the numbers and profile
 * stored in a fixture before ImageIO converts anything. Each test compares the centre pixel of
 * ImageIO's result with the expected sRGB numbers within a per-format tolerance.
 */
#include "ColourProfile.h"
#include "ImageIO.h"
#include "TestEnv.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

// An in-gamut green. Encoded in Adobe RGB it is sRGB (77, 201, 67) and encoded in Display P3 it
// is sRGB (103, 202, 55), as both ImageMagick (-profile sRGB.icc) and vips icc_transform
// convert them. Pure primaries would clip and could not tell converted from raw numbers.
const QRgb kColourRaw = qRgb(128, 200, 80);
const QRgb kColourAdobeInSRgb = qRgb(77, 201, 67);
const QRgb kColourP3InSRgb = qRgb(103, 202, 55);

::testing::AssertionResult colourNear(QRgb actual, QRgb expected, int tolerance) {
  // The distance is the largest difference of any one channel, and alpha is ignored; for example
  // (78, 199, 67) against (77, 201, 67) gives 2.
  const int d = std::max({std::abs(qRed(actual) - qRed(expected)), std::abs(qGreen(actual) - qGreen(expected)),
                          std::abs(qBlue(actual) - qBlue(expected))});
  if (d <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << qRed(actual) << ", " << qGreen(actual) << ", " << qBlue(actual)
                                       << "), expected (" << qRed(expected) << ", " << qGreen(expected) << ", "
                                       << qBlue(expected) << ") within " << tolerance;
}

// Passing an invalid QColorSpace leaves the image untagged, which the tests treat as sRGB.
QImage colourPatch(int w, int h, const QColorSpace& space) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(kColourRaw);
  if (space.isValid()) image.setColorSpace(space);
  return image;
}

// Encodes with Qt's own writer, which embeds the image's profile: the file as a camera or an
// editor would leave it.
QByteArray colourEncodeQt(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(100);
  // A failed write is only recorded, so the caller may get back an empty or partial array and fail
  // later on its own checks.
  EXPECT_TRUE(writer.write(image)) << format;
  return bytes;
}

QByteArray colourEncodeOurs(const QImage& image, ImageIO::Format format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ImageIO::WriteOptions options;
  // The quality is passed through unchanged, so callers that do not give one pass -1.
  options.quality = quality;
  QString error;
  EXPECT_TRUE(ImageIO::write(image, &buffer, format, options, &error)) << error.toStdString();
  return bytes;
}

// What Qt's reader makes of the file, without any conversion: the raw numbers and the profile.
QImage colourReadRaw(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  // Going straight through QImageReader gives the stored numbers with the file's profile attached,
  // and nothing is converted.
  return QImageReader(&buffer).read();
}

// A JPEG carrying `icc` in an APP2 segment (whatever the bytes are) and no other profile.
QByteArray colourJpegWithIcc(const QByteArray& icc) {
  // The plain JPEG carries no profile, so the segment added here is the only one in the file.
  const QByteArray plain = colourEncodeQt(colourPatch(32, 24, QColorSpace()), "jpeg");
  // The APP2 payload is the 12-byte "ICC_PROFILE" identifier with its NUL, then the chunk number
  // and the chunk count, both 1 because the whole profile goes in one segment.
  QByteArray body("ICC_PROFILE\0", 12);
  body.append(char(1)).append(char(1)).append(icc);
  QByteArray segment("\xFF\xE2", 2);
  // The big-endian length counts its own two bytes but not the marker. The whole segment has to
  // fit under 65536 bytes, so only a profile small enough for one segment can go in.
  segment.append(char(((body.size() + 2) >> 8) & 0xFF)).append(char((body.size() + 2) & 0xFF)).append(body);
  // The segment goes directly after the two-byte start-of-image marker, before every segment Qt
  // wrote.
  return plain.left(2) + segment + plain.mid(2);
}

// A PNG carrying `icc` in an iCCP chunk right after the header.
QByteArray colourPngWithIcc(const QByteArray& icc) {
  const QByteArray plain = colourEncodeQt(colourPatch(32, 24, QColorSpace()), "png");
  QByteArray data("x\0\0", 3);           // profile name, terminator, compression method 0
  // qCompress puts a four-byte big-endian length in front of the zlib stream, and PNG wants the
  // stream alone.
  data.append(qCompress(icc).mid(4));    // a zlib stream without Qt's length prefix
  // 8 signature bytes plus IHDR's 4 length, 4 type, 13 data and 4 CRC bytes put the insertion
  // point at 33, ahead of the image data, where iCCP must come.
  const qsizetype afterHeader = 8 + 25;  // signature and IHDR
  return plain.left(afterHeader) + zvtest::pngChunk("iCCP", data) + plain.mid(afterHeader);
}

// A HEIC of the patch with either a raw ICC profile or an nclx box, as cameras and phones write.
QByteArray colourHeic(const QByteArray* icc, const heif_color_profile_nclx* nclx) {
  // Encoding needs a HEVC encoder. If none is found the EXPECT fails, but the function still goes
  // on with a null encoder.
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  EXPECT_EQ(heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code, heif_error_Ok);
  heif_encoder_set_lossy_quality(encoder, 100);
  heif_image* image = nullptr;
  // The planes are 64 × 64, interleaved RGB, 8 bits per channel, so each pixel is 3 bytes. A row
  // may be padded, which is why the loop steps rows by the stride libheif returns.
  heif_image_create(64, 64, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, 64, 64, 8);
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = plane + y * stride + x * 3;
      p[0] = uint8_t(qRed(kColourRaw));
      p[1] = uint8_t(qGreen(kColourRaw));
      p[2] = uint8_t(qBlue(kColourRaw));
    }
  // Either profile, both or neither may be attached. The tests pass at most one.
  if (icc) heif_image_set_raw_color_profile(image, "prof", icc->constData(), size_t(icc->size()));
  if (nclx) heif_image_set_nclx_color_profile(image, nclx);
  heif_encoding_options* options = heif_encoding_options_alloc();
  // Only the profile asked for goes in: no default nclx box beside it.
  options->macOS_compatibility_workaround_no_nclx_profile = nclx ? 0 : 1;
  EXPECT_EQ(heif_context_encode_image(ctx, image, encoder, options, nullptr).code, heif_error_Ok);
  heif_encoding_options_free(options);
  QByteArray bytes;
  heif_writer writer;
  writer.writer_api_version = 1;
  // A captureless lambda converts to the C function pointer libheif wants, and the QByteArray
  // comes back through the userdata pointer passed to heif_context_write.
  writer.write = [](heif_context*, const void* data, size_t size, void* out) {
    static_cast<QByteArray*>(out)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
  };
  EXPECT_EQ(heif_context_write(ctx, &writer, &bytes).code, heif_error_Ok);
  // Everything is released only after heif_context_write has copied the encoded file into bytes.
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(ctx);
  return bytes;
}

void colourPut32(QByteArray& icc, qsizetype at, quint32 value) {
  // Writes that would run past the end are skipped without a word. A change to a truncated
  // profile, such as the empty one, therefore leaves it as it is.
  if (at + 4 <= icc.size()) qToBigEndian<quint32>(value, icc.data() + at);
}

// Damaged and hostile forms of a good profile: truncations, lying sizes, tag tables and tags
// that point past the end or wrap round, absurd counts, garbage.
std::vector<std::pair<const char*, QByteArray>> colourHostileProfiles() {
  // Every entry except the last is a copy of Qt's Adobe RGB profile with one change applied. The
  // ICC header is 128 bytes, the tag count is at offset 128, and each 12-byte tag entry from 132
  // holds a signature, an offset and a size.
  const QByteArray good = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
  std::vector<std::pair<const char*, QByteArray>> out;
  const auto add = [&](const char* name, const std::function<void(QByteArray&)>& change) {
    QByteArray icc = good;
    change(icc);
    out.emplace_back(name, icc);
  };
  add("empty", [](QByteArray& icc) { icc.clear(); });
  add("header only in part", [](QByteArray& icc) { icc.truncate(100); });
  add("header without tag table", [](QByteArray& icc) { icc.truncate(132); });
  add("cut in the tag data", [](QByteArray& icc) { icc.truncate(icc.size() / 2 + 3); });
  // The declared size is four times the real length, so a reader that trusts the header reads far
  // past the data.
  add("declared size past the end", [](QByteArray& icc) { colourPut32(icc, 0, quint32(icc.size()) * 4); });
  add("declared size tiny", [](QByteArray& icc) { colourPut32(icc, 0, 64); });
  add("declared size 4 GB", [](QByteArray& icc) { colourPut32(icc, 0, 0xFFFFFFFFu); });
  // Offset 36 of an ICC header holds the profile file signature, which is overwritten here.
  add("not a profile signature", [](QByteArray& icc) { colourPut32(icc, 36, 0x41424344u); });
  add("tag count huge", [](QByteArray& icc) { colourPut32(icc, 128, 0xFFFFFFFFu); });
  add("tag count beyond the table", [](QByteArray& icc) { colourPut32(icc, 128, 0x00100000u); });
  add("every tag offset past the end", [](QByteArray& icc) {
    const quint32 count = qFromBigEndian<quint32>(icc.constData() + 128);
    // The loop works from the profile's own tag count, so every entry is covered whatever the
    // profile holds.
    for (quint32 i = 0; i < count; ++i) colourPut32(icc, 132 + i * 12 + 4, 0x7FFFFFF0u);
  });
  add("tag offset plus size wraps round", [](QByteArray& icc) {
    // Only the first tag is changed. 0xFFFFFFF0 + 0x20 is 0x1_0000_0010, which wraps to 0x10 in 32
    // bits, so a sum checked in 32 bits passes even though the tag starts near 4 GB.
    colourPut32(icc, 132 + 4, 0xFFFFFFF0u);
    colourPut32(icc, 132 + 8, 0x20u);
  });
  add("every tag size huge", [](QByteArray& icc) {
    const quint32 count = qFromBigEndian<quint32>(icc.constData() + 128);
    for (quint32 i = 0; i < count; ++i) colourPut32(icc, 132 + i * 12 + 8, 0xFFFFFF00u);
  });
  add("every tag at the header", [](QByteArray& icc) {
    const quint32 count = qFromBigEndian<quint32>(icc.constData() + 128);
    // Every tag points at offset 0, so its data is read from the header bytes.
    for (quint32 i = 0; i < count; ++i) colourPut32(icc, 132 + i * 12 + 4, 0);
  });
  // Every tone curve tag, rewritten in the other two forms with numbers no curve has.
  const auto rewriteCurves = [](QByteArray& icc, const QByteArray& head) {
    const quint32 count = qFromBigEndian<quint32>(icc.constData() + 128);
    for (quint32 i = 0; i < count; ++i) {
      const QByteArray sig = icc.mid(132 + i * 12, 4);
      const quint32 offset = qFromBigEndian<quint32>(icc.constData() + 132 + i * 12 + 4);
      // Only tags whose signature ends in "TRC" are rewritten, and only when the replacement head
      // fits inside the profile from the tag's offset.
      if (sig.endsWith("TRC") && offset + head.size() <= quint32(icc.size())) icc.replace(offset, head.size(), head);
    }
  };
  add("curve tags claim millions of points",
      [&](QByteArray& icc) { rewriteCurves(icc, QByteArray::fromHex("637572760000000000FFFFFF")); });
  add("parametric curves of an unknown kind",
      [&](QByteArray& icc) { rewriteCurves(icc, QByteArray::fromHex("70617261000000007FFF0000")); });
  add("tag data overwritten with garbage", [](QByteArray& icc) {
    // The header and the first nine tag entries stay whole. Every byte after them gets a value
    // that follows from its position, so every run gives the same profile.
    for (qsizetype i = 132 + 9 * 12; i < icc.size(); ++i) icc[i] = char((i * 131) ^ 0x5A);
  });
  // This entry is not derived from the good profile: it is 600 equal bytes.
  out.emplace_back("random bytes", QByteArray(600, '\xA5'));
  return out;
}

// Counts warnings that mention a colour profile while it lives.
class ColourWarningCounter {
 public:
  // The previous handler is saved here and put back in the destructor. Warnings are not passed on
  // to it, so they are swallowed while a counter lives.
  ColourWarningCounter() { s_previous = qInstallMessageHandler(&ColourWarningCounter::handle); }
  ~ColourWarningCounter() { qInstallMessageHandler(s_previous); }
  int count() const { return s_count; }

 private:
  // Only warnings whose text mentions "profile" in any case are counted, and every other message
  // is dropped.
  static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg && message.contains(QLatin1String("profile"), Qt::CaseInsensitive)) ++s_count;
  }
  static inline QtMessageHandler s_previous = nullptr;
  // The count is static and is never reset, so it also holds what any earlier counter in the
  // process saw. It is atomic because the handler may run on any thread.
  static inline std::atomic<int> s_count{0};
};

}  // namespace

// Each case first checks that the fixture stores the raw green with the intended profile, then
// reads it through five ImageIO entry points. Every result has to hold the converted colour and be
// tagged sRGB. JPEG gets wider tolerances because it is lossy.
TEST(ImageIOColour, TaggedImagesAreConvertedToSRgbOnEveryReadPath) {
  zvtest::ScopedHome home;
  const struct {
    const char* format;
    QColorSpace space;
    QRgb expected;
    int tolerance;
  } cases[] = {
      {"png", QColorSpace(QColorSpace::AdobeRgb), kColourAdobeInSRgb, 1},
      {"tiff", QColorSpace(QColorSpace::AdobeRgb), kColourAdobeInSRgb, 1},
      {"webp", QColorSpace(QColorSpace::AdobeRgb), kColourAdobeInSRgb, 1},
      {"jpeg", QColorSpace(QColorSpace::AdobeRgb), kColourAdobeInSRgb, 3},
      {"png", QColorSpace(QColorSpace::DisplayP3), kColourP3InSRgb, 1},
      // Untagged images are sRGB: the numbers stay as they are.
      {"png", QColorSpace(), kColourRaw, 0},
      {"jpeg", QColorSpace(), kColourRaw, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.space.description().toStdString());
    const QByteArray bytes = colourEncodeQt(colourPatch(160, 120, c.space), c.format);
    // The fixture really carries the raw numbers and its profile.
    const QImage raw = colourReadRaw(bytes);
    // A tolerance of 2 allows for JPEG loss, so a failure here means the fixture is wrong, not the
    // read.
    ASSERT_TRUE(colourNear(raw.pixel(80, 60), kColourRaw, 2));
    ASSERT_EQ(raw.colorSpace(), c.space);

    // The path-based readers need a file, and ScopedHome gives each test a scratch directory.
    const QString path = home.file(QStringLiteral("patch.") + QLatin1String(c.format));
    ASSERT_TRUE(zvtest::writeFile(path, bytes));
    // The target sizes differ from each other and from 160 × 120, so scaled and reshaped outputs
    // are covered as well. readAtSize is asked for 80 × 30, which does not keep the patch's shape.
    const std::pair<const char*, QImage> reads[] = {
        {"read", ImageIO::read(path)},
        {"readData", ImageIO::readData(bytes)},
        {"readScaled", ImageIO::readScaled(path, QSize(40, 40))},
        {"readAtSize", ImageIO::readAtSize(path, QSize(80, 30))},
        {"readDataAtSize", ImageIO::readDataAtSize(bytes, QSize(20, 20))},
    };
    for (const auto& [how, image] : reads) {
      SCOPED_TRACE(how);
      ASSERT_FALSE(image.isNull());
      EXPECT_TRUE(colourNear(image.pixel(image.width() / 2, image.height() / 2), c.expected, c.tolerance));
      EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    }
  }
}

TEST(ImageIOColour, LargeImagesAreConvertedInEveryRow) {
  // Large enough to be converted in bands; the first and last rows tell a band left out. HEIC
  // decodes into another pixel format, which the bands must not lose.
  QImage image(2400, 1000, QImage::Format_RGB32);
  image.fill(kColourRaw);
  image.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
  const struct {
    const char* name;
    QByteArray bytes;
    int tolerance;
  } cases[] = {
      {"png", colourEncodeQt(image, "png"), 1},
      {"heic", colourEncodeOurs(image, ImageIO::Format::Heic, 100), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage back = ImageIO::readData(c.bytes);
    ASSERT_EQ(back.size(), image.size());
    // The four corners and the centre: a skipped band at the top or the bottom changes a corner.
    for (const QPoint& p : {QPoint(0, 0), QPoint(2399, 0), QPoint(1200, 500), QPoint(0, 999), QPoint(2399, 999)})
      EXPECT_TRUE(colourNear(back.pixel(p), kColourAdobeInSRgb, c.tolerance)) << p.x() << "," << p.y();
  }
}

TEST(ImageIOColour, ThreadsReadingPhotosInSeveralProfilesAtOnce) {
  const QByteArray adobe = colourEncodeQt(colourPatch(300, 200, QColorSpace(QColorSpace::AdobeRgb)), "png");
  const QByteArray p3 = colourEncodeQt(colourPatch(300, 200, QColorSpace(QColorSpace::DisplayP3)), "png");
  const QByteArray plain = colourEncodeQt(colourPatch(300, 200, QColorSpace()), "png");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // With 8 threads of 30 reads each, which = (t + i) % 3 shifts each thread's sequence, so at any
  // moment threads are converting different profiles. For example, thread 1 starts with P3 and
  // thread 2 with the untagged file.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        const int which = (t + i) % 3;
        const QImage image = ImageIO::readDataAtSize(which == 0 ? adobe : which == 1 ? p3 : plain, QSize(150, 100));
        const QRgb expected = which == 0 ? kColourAdobeInSRgb : which == 1 ? kColourP3InSRgb : kColourRaw;
        // Failures are counted in an atomic and checked once on the main thread after every thread
        // has joined.
        if (image.isNull() || !colourNear(image.pixel(75, 50), expected, 1)) ++wrong;
      }
    });
  }
  // The threads capture locals by reference, so they must all finish before this function returns.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(ImageIOColour, HeicProfilesFromIccOrNclxAreHonoured) {
  heif_color_profile_nclx* p3 = heif_nclx_color_profile_alloc();
  // EG 432-1 primaries with the IEC 61966-2-1 transfer curve describe Display P3, the nclx form
  // the first case uses.
  heif_nclx_color_profile_set_color_primaries(p3, heif_color_primaries_SMPTE_EG_432_1);
  heif_nclx_color_profile_set_transfer_characteristics(p3, heif_transfer_characteristic_IEC_61966_2_1);
  heif_nclx_color_profile_set_matrix_coefficients(p3, heif_matrix_coefficients_ITU_R_BT_601_6);
  p3->full_range_flag = 1;
  const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
  const struct {
    const char* name;
    QByteArray bytes;
    QRgb expected;
  } cases[] = {
      {"nclx Display P3 (a phone's photo)", colourHeic(nullptr, p3), kColourP3InSRgb},
      {"ICC Adobe RGB", colourHeic(&adobe, nullptr), kColourAdobeInSRgb},
      {"no profile", colourHeic(nullptr, nullptr), kColourRaw},
      // Our own writer embeds the profile of the image it is given.
      {"written by us from Adobe RGB",
       colourEncodeOurs(colourPatch(64, 64, QColorSpace(QColorSpace::AdobeRgb)), ImageIO::Format::Heic, 100),
       kColourAdobeInSRgb},
  };
  // The nclx object is freed only after the cases array, whose builders read it, has been built.
  heif_nclx_color_profile_free(p3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first 32 bytes hold the ftyp box, from which the file is recognised as HEIF.
    ASSERT_TRUE(ImageIO::isHeif(c.bytes.left(32)));
    // Both the full decode and the scaled decode must apply the profile.
    for (const QImage& image : {ImageIO::readData(c.bytes), ImageIO::readDataAtSize(c.bytes, QSize(16, 16))}) {
      ASSERT_FALSE(image.isNull());
      // Lossy chroma: a few steps of slack, far less than the distance to the raw numbers.
      EXPECT_TRUE(colourNear(image.pixel(image.width() / 2, image.height() / 2), c.expected, 4));
      EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    }
  }
}

TEST(ImageIOColour, WrittenFilesCarryTheirProfile) {
  const QImage untagged = colourPatch(48, 32, QColorSpace());
  const QImage adobe = colourPatch(48, 32, QColorSpace(QColorSpace::AdobeRgb));
  // JPEG, PNG and TIFF are covered by this loop. HEIC is checked separately below through libheif,
  // because colourReadRaw uses Qt's reader.
  for (ImageIO::Format format : {ImageIO::Format::Jpeg, ImageIO::Format::Png, ImageIO::Format::Tiff}) {
    SCOPED_TRACE(int(format));
    // An untagged image is sRGB, and the file says so.
    const QImage plain = colourReadRaw(colourEncodeOurs(untagged, format));
    EXPECT_EQ(plain.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_TRUE(colourNear(plain.pixel(10, 10), kColourRaw, 2));
    // An image in another space keeps its own profile and numbers.
    const QImage kept = colourReadRaw(colourEncodeOurs(adobe, format));
    EXPECT_EQ(kept.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
    EXPECT_TRUE(colourNear(kept.pixel(10, 10), kColourRaw, 2));
  }
  // The image handed to the writer is not changed by the tagging.
  EXPECT_FALSE(untagged.colorSpace().isValid());

  // HEIC: the sRGB profile goes into the file.
  const QByteArray heic = colourEncodeOurs(untagged, ImageIO::Format::Heic);
  heif_context* ctx = heif_context_alloc();
  ASSERT_EQ(heif_context_read_from_memory_without_copy(ctx, heic.constData(), size_t(heic.size()), nullptr).code,
            heif_error_Ok);
  heif_image_handle* handle = nullptr;
  ASSERT_EQ(heif_context_get_primary_image_handle(ctx, &handle).code, heif_error_Ok);
  // A size of zero leaves the array empty. fromIccProfile then gives an invalid space and the
  // final EXPECT fails.
  QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), '\0');
  if (!icc.isEmpty()) heif_image_handle_get_raw_color_profile(handle, icc.data());
  heif_image_handle_release(handle);
  heif_context_free(ctx);
  EXPECT_EQ(QColorSpace::fromIccProfile(icc), QColorSpace(QColorSpace::SRgb));
}

TEST(ImageIOColour, ImageMagickSeesTheProfileOfAWrittenJpeg) {
  // The test needs ImageMagick's identify on PATH and fails outright when it cannot be found.
  const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
  ASSERT_FALSE(identify.isEmpty()) << "ImageMagick's identify (installed by tools/setup.sh) is missing";
  zvtest::ScopedHome home;
  const QString path = home.file(QStringLiteral("written.jpg"));
  ASSERT_TRUE(zvtest::writeFile(path, colourEncodeOurs(colourPatch(48, 32, QColorSpace()), ImageIO::Format::Jpeg)));
  QProcess process;
  process.start(identify, {QStringLiteral("-verbose"), path});
  // The wait is capped at 30 seconds, so a stuck process fails the test instead of hanging it.
  ASSERT_TRUE(process.waitForFinished(30000));
  const QString report = QString::fromUtf8(process.readAllStandardOutput());
  EXPECT_TRUE(report.contains(QLatin1String("Profile-icc"))) << report.toStdString();
  EXPECT_TRUE(report.contains(QLatin1String("sRGB"))) << report.toStdString();
}

TEST(ImageIOColour, PdfSaysItsColoursAreSRgb) {
  QByteArray pdf = colourEncodeOurs(colourPatch(40, 30, QColorSpace(QColorSpace::AdobeRgb)), ImageIO::Format::Pdf);
  EXPECT_TRUE(pdf.startsWith("%PDF"));
  // An OutputIntents entry with a DestOutputProfile is how a PDF declares the colour space of its
  // content.
  EXPECT_TRUE(pdf.contains("/OutputIntents"));
  EXPECT_TRUE(pdf.contains("/DestOutputProfile"));
}

TEST(ImageIOColour, HostileProfilesAreRefusedAndTheImageShowsAsSRgb) {
  // The counter is created before the loop, so it sees every warning from every profile and
  // container.
  ColourWarningCounter warnings;
  for (const auto& [name, icc] : colourHostileProfiles()) {
    SCOPED_TRACE(name);
    // Each profile must first be refused on its own, before any file carries it.
    EXPECT_FALSE(ColourProfile::fromIcc(icc).isValid());
    const struct {
      const char* container;
      QByteArray bytes;
      int tolerance;
    } files[] = {
        {"jpeg", colourJpegWithIcc(icc), 2},
        {"png", colourPngWithIcc(icc), 0},
        {"heic", colourHeic(&icc, nullptr), 4},
    };
    // A refused profile must neither fail the read nor shift the colour. The raw numbers come
    // back, tagged sRGB.
    for (const auto& f : files) {
      SCOPED_TRACE(f.container);
      QString error;
      const QImage image = ImageIO::readData(f.bytes, &error);
      ASSERT_FALSE(image.isNull()) << error.toStdString();
      EXPECT_TRUE(colourNear(image.pixel(8, 8), kColourRaw, f.tolerance));
      EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
      EXPECT_FALSE(ImageIO::readDataAtSize(f.bytes, QSize(8, 6)).isNull());
    }
  }
  // Dozens of damaged profiles make one line in the log at most, not one per image.
  EXPECT_LE(warnings.count(), 1);
}

TEST(ImageIOColour, ProfileSniffingFindsEmbeddedProfilesAndKeepsThePosition) {
  const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
  const struct {
    const char* name;
    QByteArray bytes;
    bool embeds;
  } cases[] = {
      {"jpeg with profile", colourJpegWithIcc(adobe), true},
      {"png with profile", colourPngWithIcc(adobe), true},
      {"plain jpeg", colourEncodeQt(colourPatch(8, 8, QColorSpace()), "jpeg"), false},
      {"plain png", colourEncodeQt(colourPatch(8, 8, QColorSpace()), "png"), false},
      {"jpeg cut in its first segment", colourJpegWithIcc(adobe).left(10), false},
      {"jpeg with a zero segment length", QByteArray("\xFF\xD8\xFF\xE1\x00\x00", 6), false},
      {"png cut in a chunk header", colourEncodeQt(colourPatch(8, 8, QColorSpace()), "png").left(12), false},
      {"not an image", QByteArray("hello"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QBuffer buffer;
    buffer.setData(c.bytes);
    buffer.open(QIODevice::ReadOnly);
    // Starting at 3 rather than 0 shows that the sniffer puts back the exact position it was
    // given, and does not just rewind.
    buffer.seek(3);
    EXPECT_EQ(ColourProfile::embedsProfile(&buffer), c.embeds);
    // The position must come back as it was in every case, including truncated, malformed and
    // non-image input.
    EXPECT_EQ(buffer.pos(), 3);
  }
}

TEST(ImageIOColour, TurnedPhotosAreTurnedAndConverted) {
  // The profile comes from the writer, the EXIF orientation is put in front of it, as a camera
  // does (Qt's writer would turn the pixels itself and drop the profile on the way).
  const QByteArray stored = colourEncodeQt(colourPatch(160, 120, QColorSpace(QColorSpace::AdobeRgb)), "jpeg");
  // EXIF orientations 5 to 8 swap width and height, while 3 only turns the image half a turn.
  for (int orientation : {3, 5, 6, 7, 8}) {
    SCOPED_TRACE(orientation);
    const QByteArray bytes = zvtest::jpegWithOrientation(stored, orientation);
    ASSERT_EQ(colourReadRaw(bytes).colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
    // The stored patch is 160 × 120, so after a read it is wider than tall only when the
    // orientation keeps the axes. The size asked of readDataAtSize is swapped to match.
    const bool across = orientation >= 5;
    for (const QImage& image :
         {ImageIO::readData(bytes), ImageIO::readDataAtSize(bytes, across ? QSize(60, 80) : QSize(80, 60))}) {
      ASSERT_FALSE(image.isNull());
      EXPECT_EQ(image.width() > image.height(), !across);
      // The orientation must not cost the image its profile: the centre still has to be the Adobe
      // RGB green converted.
      EXPECT_TRUE(colourNear(image.pixel(image.width() / 2, image.height() / 2), kColourAdobeInSRgb, 3));
    }
  }
}
