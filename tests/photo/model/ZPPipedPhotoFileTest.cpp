// A photo whose file was replaced by a named pipe: every reader of a photo's file refuses it at
// once instead of waiting for a writer that never comes (which held the metadata and thumbnail
// workers for ever, and the program's end behind them).

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>

#include <functional>
#include <thread>

#include "FifoGuard.h"
#include "ImageIO.h"
#include "KXFileOps.h"
#include "KXImage.h"
#include "KXImageWriter.h"
#include "TestEnv.h"
#include "ZPCatalogueFile.h"
#include "ZPEmailer.h"
#include "ZPImageMetadata.h"
#include "ZPMetadataCopy.h"
#include "ZPThumbnailMaker.h"

TEST(ZPPipedPhotoFile, EveryReaderRefusesAPipeWithoutWaiting) {
  zvtest::ScopedHome home;
  const QString photo = home.file(QStringLiteral("Pictures/real.jpg"));
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  ASSERT_TRUE(zvtest::writeFile(photo, {}));
  ASSERT_TRUE(picture.save(photo, "JPEG"));
  const QString outbox = home.file(QStringLiteral("outbox"));
  ASSERT_TRUE(KXFileOps::makeFolder(outbox, nullptr));

  struct Case {
    const char* reader;
    const char* name;  // the pipe's file name
    // Reads the pipe at the path; answers whether the reader claimed success.
    std::function<bool(const QString& pipe)> read;
  };
  const Case cases[] = {
      {"the header (size)", "a.jpg",
       [](const QString& pipe) {
         QSize size;
         return ImageIO::readSize(pipe, &size);
       }},
      {"the whole picture", "b.jpg", [](const QString& pipe) { return !ImageIO::read(pipe).isNull(); }},
      {"a picture to fit", "c.jpg",
       [](const QString& pipe) { return !ImageIO::readScaled(pipe, QSize(100, 100)).isNull(); }},
      {"the framework's image", "d.jpg", [](const QString& pipe) { return !KXImage::fromFile(pipe).isNull(); }},
      {"an image read whole as bytes", "e.ai", [](const QString& pipe) { return !KXImage::fromFile(pipe).isNull(); }},
      {"the thumbnail", "f.jpg",
       [](const QString& pipe) {
         QString error;
         const bool made = !ZPThumbnailMaker::renderForThumbnail(pipe, QRectF(), {}, &error).isNull();
         EXPECT_FALSE(error.isEmpty());
         return made;
       }},
      {"the metadata", "g.jpg", [](const QString& pipe) { return !ZPImageMetadata::readFile(pipe).rows.empty(); }},
      {"the metadata carried into a copy", "h.jpg",
       [&](const QString& pipe) {
         const ZPMetadataCopy::Outcome outcome =
             ZPMetadataCopy::copy(pipe, photo, kImageFormatJPEG, QSize(40, 30), QColorSpace::SRgb);
         EXPECT_FALSE(outcome.readFailure.isEmpty());
         return outcome.exif || outcome.xmp || outcome.iptc;
       }},
      {"the file's bytes copied", "i.jpg",
       [](const QString& pipe) {
         QBuffer copy;
         copy.open(QIODevice::WriteOnly);
         KXError error;
         return KXFileOps::copyFileContent(pipe, copy, &error);
       }},
      {"an attachment under a name mail carries", "j,1.jpg",
       [&](const QString& pipe) {
         KXError error;
         return !ZPEmailer::carriablePath(pipe, outbox, &error).isEmpty();
       }},
      {"a catalogue", "Photo.xml", [](const QString& pipe) { return ZPCatalogueFile::isReadable(pipe); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reader);
    const QString pipe = home.file(QStringLiteral("Pictures/") + QLatin1String(c.name));
    // Freed after a while, so that a reader stuck on the pipe fails the case instead of hanging.
    zvtest::FifoGuard guard(pipe, std::chrono::seconds(3));
    ASSERT_TRUE(guard.made());
    bool read = true;
    std::thread reader([&] { read = c.read(pipe); });
    reader.join();
    EXPECT_FALSE(guard.readerWasHeld()) << "the reader waited on the pipe";
    EXPECT_FALSE(read);
  }
}
