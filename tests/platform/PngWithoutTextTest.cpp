#include "PngWithoutText.h"

#include "ImageIO.h"
#include "TestEnv.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const zvtest::PngHalves kPwtForm = zvtest::pngHalvesForms().back().second;

// A text chunk of each kind, its text `bytes` long: plain, compressed (as zlib stores nothing
// compressed) and international.
QByteArray PwtText(const char* type, qint64 bytes) {
  const QByteArray text(bytes, 'x');
  QByteArray data("Comment", 8);  // the keyword and its ending zero
  if (std::string(type) == "zTXt") {
    data.append('\0');  // deflate
    data.append(qCompress(text).mid(4));
  } else if (std::string(type) == "iTXt") {
    data.append(QByteArray("\0\0en\0Kommentar\0", 15));
    data.append(text);
  } else {
    data.append(text);
  }
  return zvtest::pngChunk(type, data);
}

// The PNG's chunks after its signature, whole.
std::vector<QByteArray> PwtChunks(const QByteArray& png) {
  std::vector<QByteArray> chunks;
  for (qsizetype at = 8; at + 12 <= png.size();) {
    const auto* b = reinterpret_cast<const uchar*>(png.constData() + at);
    const qsizetype length = qsizetype(quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3]);
    chunks.push_back(png.mid(at, 12 + length));
    at += 12 + length;
  }
  return chunks;
}

// The most memory the process has held, in kB.
qint64 PwtPeakResidentKB() {
  const QStringList lines = QString::fromLatin1(zvtest::readFile(QStringLiteral("/proc/self/status"))).split('\n');
  for (const QString& line : lines)
    if (line.startsWith(QLatin1String("VmHWM:"))) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return -1;
}

}  // namespace

// A decoder sees the PNG without its text chunks, wherever they stand and whatever their kind,
// and everything else as the file holds it (what follows the end chunk, a chunk the file cuts
// short), in whatever pieces it reads and from wherever it seeks to. The picture read through
// it is the picture without the text, and carries none.
TEST(PngWithoutText, ADecoderSeesThePngWithoutItsText) {
  const QByteArray plain = zvtest::pngOfHalves(64, 48, kPwtForm);
  const std::vector<QByteArray> chunks = PwtChunks(plain);
  ASSERT_GE(chunks.size(), 3u);  // header, ..., pixels, end
  const QByteArray signature = plain.left(8);
  const QByteArray header = chunks.front();
  QByteArray middle;
  for (size_t i = 1; i + 1 < chunks.size(); ++i) middle += chunks[i];
  const QByteArray end = chunks.back();
  const QByteArray cut = PwtText("tEXt", 4000).left(100);
  const struct {
    const char* label;
    QByteArray file;
    QByteArray seen;
  } cases[] = {
      {"no text", plain, plain},
      {"text before the pixels", signature + header + PwtText("tEXt", 5000) + middle + end, plain},
      {"text after the pixels", signature + header + middle + PwtText("tEXt", 5000) + end, plain},
      {"every kind, several of each, empty ones too",
       signature + header + PwtText("zTXt", 3000) + PwtText("iTXt", 0) + middle + PwtText("iTXt", 70000) +
           PwtText("tEXt", 0) + PwtText("zTXt", 10) + end,
       plain},
      {"bytes after the end", signature + header + PwtText("tEXt", 10) + middle + end + "trailing", plain + "trailing"},
      {"a text chunk the file cuts short", signature + header + middle + cut, signature + header + middle + cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QBuffer file;
    file.setData(c.file);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::unique_ptr<PngWithoutText> view = PngWithoutText::open(&file, QStringLiteral("text.png"));
    ASSERT_NE(view, nullptr);
    QByteArray pieces;
    for (QByteArray piece; !(piece = view->read(7)).isEmpty();) pieces += piece;
    EXPECT_EQ(pieces, c.seen);
    ASSERT_TRUE(view->seek(c.seen.size() / 2));
    EXPECT_EQ(view->readAll(), c.seen.mid(c.seen.size() / 2));
    EXPECT_EQ(view->size(), c.seen.size());
    EXPECT_EQ(view->skippedBytes(), c.file.size() - c.seen.size());
  }
  for (const auto& c : cases) {
    if (c.seen.endsWith(cut)) continue;  // damaged: not a picture
    SCOPED_TRACE(c.label);
    const QImage read = ImageIO::readData(c.file);
    EXPECT_EQ(read, ImageIO::readData(plain));
    EXPECT_TRUE(read.textKeys().isEmpty());
  }
  QBuffer jpeg;
  jpeg.setData(zvtest::smallPicture("JPEG"));
  ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
  EXPECT_EQ(PngWithoutText::open(&jpeg, QStringLiteral("photo.jpg")), nullptr);
}

// A PNG's text costs nothing to show: a 64 x 48 picture carrying 12 MB of text, before or after
// its pixels, is read whole, scaled and sized while the process grows by less than the text
// (measured in a child process of its own, so nothing else the tests did counts).
TEST(PngWithoutText, ThePicturesTextCostsNothingToShow) {
  zvtest::ScopedHome home;
  constexpr qint64 kText = qint64(12) << 20;
  const QByteArray after = zvtest::pngWithTextAfterPixels(64, 48, kText);
  const std::vector<QByteArray> chunks = PwtChunks(after);
  ASSERT_GE(chunks.size(), 4u);
  QByteArray before = after.left(8) + chunks.front() + chunks[chunks.size() - 2];
  for (size_t i = 1; i + 2 < chunks.size(); ++i) before += chunks[i];
  before += chunks.back();
  // A picture without text, read first in the child: loading the decoders costs memory of its own,
  // which is not the text's.
  const QString plain = home.file(QStringLiteral("plain.png"));
  {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(plain));
  }
  for (const QByteArray& png : {before, after}) {
    const QString path = home.file(QStringLiteral("text.png"));
    ASSERT_TRUE(zvtest::writeFile(path, png));
    const int answer = zvtest::runInBoundedChild(
        [&path, &plain] {
          QSize plainSize;
          if (ImageIO::read(plain).isNull() || ImageIO::readScaled(plain, QSize(32, 32)).isNull() ||
              !ImageIO::readSize(plain, &plainSize))
            return 1;
          // The peak starts from what the child holds now, not what its parent once held.
          QFile clear(QStringLiteral("/proc/self/clear_refs"));
          if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) return 5;
          clear.close();
          const qint64 start = PwtPeakResidentKB();
          if (ImageIO::read(path).size() != QSize(64, 48)) return 1;
          if (ImageIO::readScaled(path, QSize(32, 32)).size() != QSize(32, 24)) return 2;
          QSize size;
          if (!ImageIO::readSize(path, &size) || size != QSize(64, 48)) return 3;
          return PwtPeakResidentKB() - start > (8 << 10) ? 4 : 0;
        },
        qint64(1) << 30);
    EXPECT_EQ(answer, 0)
        << "1: whole, 2: scaled, 3: size read wrong; 4: memory grew by more than 8 MB; 5: no peak to reset";
  }
}
