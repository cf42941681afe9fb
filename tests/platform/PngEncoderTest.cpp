#include "PngEncoder.h"
#include "TestEnv.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A picture with detail in every channel (alpha too), tall enough to be cut into several strips.
QImage pngTestPicture(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  std::uint32_t seed = 7;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Smooth gradients with some noise, like a photo.
      row[x] = qRgba((x + int(seed >> 28)) & 255, (y / 3 + int(seed >> 29)) & 255, (x + y) & 255,
                     128 + ((x * y + int(seed >> 30)) & 127));
    }
  }
  return image;
}

QByteArray pngEncode(const QImage& image, const PngEncoder::Options& options) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(PngEncoder::write(image, &buffer, options));
  return bytes;
}

// A device that takes `room` bytes and then refuses, as a full disk does.
class PngFullDevice : public QIODevice {
 public:
  explicit PngFullDevice(qint64 room) : m_room(room) { open(QIODevice::WriteOnly); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char*, qint64 length) override {
    if (length > m_room) return -1;
    m_room -= length;
    return length;
  }

 private:
  qint64 m_room;
};

}  // namespace

// Every pixel layout the program hands over comes back exactly, whatever the filter, level and
// number of threads; the file is the same however many threads made it.
TEST(PngEncoder, EveryLayoutComesBackExactly) {
  // 3000 rows of 400 pixels: several strips of about a megabyte.
  const QImage picture = pngTestPicture(400, 3000);
  struct Case {
    QImage::Format format;
    QImage::Format compareAs;  // what the read file and the source are compared in
    int depth;                 // the PNG's bit depth
  };
  const Case cases[] = {
      {QImage::Format_RGB32, QImage::Format_RGB32, 8},
      {QImage::Format_ARGB32, QImage::Format_ARGB32, 8},
      {QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32, 8},
      {QImage::Format_RGB888, QImage::Format_RGB32, 8},
      {QImage::Format_RGBA8888, QImage::Format_ARGB32, 8},
      {QImage::Format_Grayscale8, QImage::Format_Grayscale8, 8},
      {QImage::Format_Grayscale16, QImage::Format_Grayscale16, 16},
      {QImage::Format_RGBX64, QImage::Format_RGBX64, 16},
      {QImage::Format_RGBA64, QImage::Format_RGBA64, 16},
      {QImage::Format_RGB16, QImage::Format_RGB32, 8},
      {QImage::Format_Indexed8, QImage::Format_RGB32, 8},
  };
  const PngEncoder::Options optionSets[] = {
      {1, PngEncoder::Filter::Up, 1}, {3, PngEncoder::Filter::Sub, 4}, {0, PngEncoder::Filter::None, 3},
      PngEncoder::forFile(),          PngEncoder::forClipboard(),
  };
  for (const Case& c : cases) {
    const QImage source =
        c.format == QImage::Format_Indexed8
            ? picture.convertToFormat(QImage::Format_RGB32).convertToFormat(c.format, Qt::ThresholdDither)
            : picture.convertToFormat(c.format);
    const QImage expected = source.convertToFormat(c.compareAs);
    for (const PngEncoder::Options& options : optionSets) {
      SCOPED_TRACE(testing::Message() << "format " << int(c.format) << ", level " << options.level << ", filter "
                                      << int(options.filter) << ", threads " << options.threads);
      const QByteArray png = pngEncode(source, options);
      QImage back;
      ASSERT_TRUE(back.loadFromData(png, "PNG"));
      EXPECT_EQ(back.depth() >= 64 || back.format() == QImage::Format_Grayscale16 ? 16 : 8, c.depth);
      EXPECT_TRUE(back.convertToFormat(c.compareAs) == expected);
      PngEncoder::Options alone = options;
      alone.threads = 1;
      EXPECT_EQ(pngEncode(source, alone), png) << "the same file from one thread";
    }
  }
}

// What the files always carried besides the pixels: the colour profile, the resolution and the
// text entries; an image without alpha is written without it.
TEST(PngEncoder, TheProfileResolutionAndTextGoWithThePixels) {
  QImage image = pngTestPicture(50, 40).convertToFormat(QImage::Format_RGB32);
  image.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
  image.setDotsPerMeterX(11811);
  image.setDotsPerMeterY(5906);
  image.setText(QStringLiteral("Title"), QStringLiteral("Harbour"));
  image.setText(QStringLiteral("Comment"), QStringLiteral("Łódź at dusk, a longer text that is compressed"));
  const QByteArray png = pngEncode(image, PngEncoder::forFile());
  QImage back;
  ASSERT_TRUE(back.loadFromData(png, "PNG"));
  EXPECT_FALSE(back.hasAlphaChannel());
  EXPECT_EQ(back.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
  EXPECT_EQ(back.dotsPerMeterX(), 11811);
  EXPECT_EQ(back.dotsPerMeterY(), 5906);
  EXPECT_EQ(back.text(QStringLiteral("Title")), QStringLiteral("Harbour"));
  EXPECT_EQ(back.text(QStringLiteral("Comment")), QStringLiteral("Łódź at dusk, a longer text that is compressed"));
  EXPECT_TRUE(back.convertToFormat(QImage::Format_RGB32) == image);
}

// A device that refuses a write (a full disk) fails the encoding with a reason, at any point.
TEST(PngEncoder, ARefusedWriteFailsTheEncoding) {
  const QImage picture = pngTestPicture(400, 3000);
  const qsizetype size = pngEncode(picture, PngEncoder::forFile()).size();
  for (qint64 room : {qint64(0), qint64(100), qint64(size / 2), qint64(size - 1)}) {
    PngFullDevice device(room);
    QString error;
    EXPECT_FALSE(PngEncoder::write(picture, &device, PngEncoder::forFile(), &error)) << room;
    EXPECT_FALSE(error.isEmpty()) << room;
  }
  QString error;
  PngFullDevice device(size);
  EXPECT_TRUE(PngEncoder::write(picture, &device, PngEncoder::forFile(), &error));
  EXPECT_FALSE(PngEncoder::write(QImage(), &device, PngEncoder::forFile(), &error));
}

namespace {

// Takes only what `expected` holds at that place and refuses anything else: a strip written out
// of its place fails the encoding there instead of passing into the file.
class PngCheckingDevice : public QIODevice {
 public:
  explicit PngCheckingDevice(const QByteArray& expected) : m_expected(expected) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  QByteArray received() const { return m_expected.left(m_received); }
  qsizetype receivedSize() const { return m_received; }
  bool refused() const { return m_refused; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 length) override {
    if (m_expected.mid(m_received, length) != QByteArray::fromRawData(data, qsizetype(length))) {
      m_refused = true;
      return -1;
    }
    m_received += length;
    return length;
  }

 private:
  QByteArray m_expected;
  qsizetype m_received = 0;
  bool m_refused = false;
};

// Where each IDAT chunk of a PNG file ends.
std::vector<qsizetype> pngDataChunkEnds(const QByteArray& png) {
  std::vector<qsizetype> ends;
  qsizetype at = 8;
  while (at + 12 <= png.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.constData() + at);
    const qsizetype length = qsizetype((std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
    at += 12 + length;
    if (png.mid(at - length - 8, 4) == "IDAT") ends.push_back(at);
  }
  return ends;
}

}  // namespace

// The encoding's own thread makes strips too while the strip it must write next is still being
// made elsewhere. Held back there, it falls behind: the other thread makes every strip it may
// ahead of it and then waits. Whatever was made meanwhile, each strip is written in its own place
// (the file is the one a single thread makes) and the picture comes back exactly.
TEST(PngEncoder, AWriterHeldBehindWritesEveryStripInItsPlace) {
  // Many strips of about a megabyte each: more than the other thread may make ahead.
  const QImage picture = pngTestPicture(2048, 2032);
  const QByteArray expected = pngEncode(picture, PngEncoder::Options{3, PngEncoder::Filter::Sub, 1});
  const std::vector<qsizetype> ends = pngDataChunkEnds(expected);
  ASSERT_GE(ends.size(), 12u);
  PngCheckingDevice device(expected);
  // The strips the writing thread has written so far (the last IDAT chunk is the checksum).
  const auto stripsWritten = [&] {
    const qsizetype received = device.receivedSize();
    return int(std::count_if(ends.begin(), ends.end(), [&](qsizetype end) { return end <= received; }));
  };

  struct Hold {
    std::mutex lock;
    std::condition_variable changed;
    bool otherStarted = false;  // the other thread came to its first strip, and is held there
    bool otherMayGo = false;
    bool behind = false;  // the writing thread is held making a strip ahead of the one it must write
    bool otherWaits = false;
  } hold;
  const auto limit = std::chrono::seconds(60);
  const std::thread::id writer = std::this_thread::get_id();
  PngEncoder::setStripObserverForTesting([&](int strip) {
    const bool writing = std::this_thread::get_id() == writer;
    std::unique_lock<std::mutex> guard(hold.lock);
    if (strip < 0) {
      if (!writing && hold.behind) {
        hold.otherWaits = true;
        hold.changed.notify_all();
      }
      return;
    }
    if (!writing) {
      if (hold.otherStarted) return;
      hold.otherStarted = true;
      hold.changed.notify_all();
      hold.changed.wait_for(guard, limit, [&] { return hold.otherMayGo; });
      return;
    }
    hold.changed.wait_for(guard, limit, [&] { return hold.otherStarted; });
    if (hold.behind || strip <= stripsWritten()) return;
    // The strip to write next is the other thread's: this one stays here until that thread has
    // made all it may and waits.
    hold.behind = true;
    hold.otherMayGo = true;
    hold.changed.notify_all();
    hold.changed.wait_for(guard, limit, [&] { return hold.otherWaits; });
  });
  QString error;
  const bool written = PngEncoder::write(picture, &device, PngEncoder::Options{3, PngEncoder::Filter::Sub, 2}, &error);
  PngEncoder::setStripObserverForTesting({});
  EXPECT_TRUE(hold.behind && hold.otherWaits) << "the writing thread fell behind";
  EXPECT_FALSE(device.refused()) << "a strip was written out of its place, after " << stripsWritten() << " strips";
  ASSERT_TRUE(written) << error.toStdString();
  ASSERT_EQ(device.received(), expected);
  QByteArray bytes = device.received();
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer, "png");
  const QImage back = reader.read();
  ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
  EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), picture);
}

// A file that can't grow past a limit, as on a disk that fills: the system takes the part of a
// large write that fits and answers that count, and refuses the next write with its reason. The
// encoding fails with that reason, and the file says what went wrong (the caller tells a full
// disk from a format the encoder can't write by it), wherever the limit falls.
TEST(PngEncoder, AWriteThatFillsTheFileCarriesTheSystemsReason) {
  zvtest::ScopedHome home;
  const QImage picture = pngTestPicture(1200, 1500);
  const qsizetype size = pngEncode(picture, PngEncoder::forFile()).size();
  ASSERT_GT(size, 2 * 1024 * 1024);
  const QString expected = QString::fromLocal8Bit(std::strerror(EFBIG));
  for (const rlim_t limit : {rlim_t(100 * 1024), rlim_t(size / 2), rlim_t(size / 10 * 9)}) {
    SCOPED_TRACE(limit);
    QFile file(home.file(QStringLiteral("full.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool written = PngEncoder::write(picture, &file, PngEncoder::forFile(), &error) && file.flush();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_NE(file.error(), QFileDevice::NoError);
    EXPECT_TRUE(error.contains(expected)) << error.toStdString();
    file.close();
    EXPECT_LE(QFile(file.fileName()).size(), qint64(limit));
  }
}
