#include "ZPDuplicateOperation.h"

#include "TestEnv.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A picture of one colour, or of two colours side by side (left half `a`, right half `b`).
QImage DupPicture(QColor a, QColor b = QColor(), int width = 40, int height = 30) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(a);
  if (b.isValid()) {
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(width / 2, 0, width - width / 2, height, b);
  }
  return image;
}

ZPDuplicateOperation::PhotoColorInfo DupInfo(const QImage& image) {
  ZPDuplicateOperation::PhotoColorInfo info;
  EXPECT_TRUE(ZPDuplicateOperation::analyse(image, info));
  return info;
}

QString DupColor(const quint8* c) { return QStringLiteral("%1,%2,%3").arg(c[0]).arg(c[1]).arg(c[2]); }

// A library with one photo per picture, each from its own PNG file.
struct DupLibrary {
  zvtest::ScopedHome home;
  ZPLibrary library;
  ZPPhotoList photos;

  std::shared_ptr<ZPPhoto> add(const QImage& image, const QRectF& crop = {}) {
    const QString file = home.file(QStringLiteral("pictures/%1.png").arg(photos.size()));
    EXPECT_TRUE(image.save(file));
    auto photo = std::make_shared<ZPPhoto>(&library);
    photo->setFileRef(library.fileRefForPath(file));
    photo->setCropRect(crop);
    photo->setCaption(QStringLiteral("own"));
    photos.push_back(photo);
    return photo;
  }
  // Each copy as "<index of the photo it copies>:<caption>".
  QStringList result(const ZPPhotoList& copies) const {
    QStringList out;
    for (const auto& copy : copies) {
      qsizetype index = -1;
      for (std::size_t i = 0; i < photos.size(); ++i)
        if (photos[i]->fileRef() == copy->fileRef() && photos[i]->cropRect() == copy->cropRect()) index = qsizetype(i);
      out << QStringLiteral("%1:%2").arg(index).arg(copy->caption());
      EXPECT_NE(copy->guid(), photos[std::size_t(std::max<qsizetype>(index, 0))]->guid());
    }
    return out;
  }
  QStringList run() {
    ZPDuplicateOperation operation(photos);
    EXPECT_TRUE(operation.runSynchronously());
    return result(operation.duplicates());
  }
};

}  // namespace

// The statistics of a picture: 7-bit bins standing for even values, the mean over (value + 1),
// the first fullest bin as the dominant colour, the spread as the rounded deviation of the bins'
// values from that mean (so one colour alone spreads by sqrt(3), rounded to 2); transparent
// pixels count as white, and damaged premultiplied pixels stay inside the table.
TEST(ZPDuplicateOperation, StatisticsOfAPicture) {
  struct Case {
    const char* name;
    QImage image;
    const char* mean;
    const char* dominant;
    int spread;
    bool landscape;
  };
  QImage transparent(20, 20, QImage::Format_ARGB32_Premultiplied);
  transparent.fill(0);
  QImage damaged(2, 1, QImage::Format_ARGB32_Premultiplied);
  damaged.setPixel(0, 0, 0x10ffffffu);  // channels far above their alpha
  damaged.setPixel(1, 0, 0x00204060u);  // colour without any alpha
  QImage halfAlpha(1, 1, QImage::Format_ARGB32_Premultiplied);
  halfAlpha.setPixel(0, 0, 0x80402010u);  // 64, 32, 16 at alpha 128: 127, 63, 31
  const Case cases[] = {
      {"one grey", DupPicture(QColor(101, 101, 101)), "101,101,101", "100,100,100", 2, true},
      {"two halves", DupPicture(QColor(80, 100, 100), QColor(120, 100, 100)), "101,101,101", "80,100,100", 20, true},
      {"portrait", DupPicture(QColor(10, 20, 30), QColor(), 30, 40), "11,21,31", "10,20,30", 2, false},
      {"square is landscape", DupPicture(QColor(0, 0, 0), QColor(), 10, 10), "1,1,1", "0,0,0", 2, true},
      {"transparent is white", transparent, "255,255,255", "254,254,254", 2, true},
      {"damaged pixels", damaged, "255,255,255", "254,254,254", 2, true},
      {"premultiplied", halfAlpha, "127,63,31", "126,62,30", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ZPDuplicateOperation::PhotoColorInfo info = DupInfo(c.image);
    EXPECT_EQ(DupColor(info.meanColor), QLatin1String(c.mean));
    EXPECT_EQ(DupColor(info.dominantColor), QLatin1String(c.dominant));
    EXPECT_EQ(info.spread, c.spread);
    EXPECT_EQ(info.landscape, c.landscape);
  }
  ZPDuplicateOperation::PhotoColorInfo info;
  EXPECT_FALSE(ZPDuplicateOperation::analyse(QImage(), info));
}

// 18 million white pixels: the channel sums pass 2^32.
TEST(ZPDuplicateOperation, LargePictureSumsDoNotOverflow) {
  QImage image(4500, 4000, QImage::Format_RGB32);
  image.fill(Qt::white);
  const ZPDuplicateOperation::PhotoColorInfo info = DupInfo(image);
  EXPECT_EQ(DupColor(info.meanColor), QStringLiteral("255,255,255"));
  EXPECT_EQ(info.spread, 2);
}

// Pairing: dominant colours within 3 and mean colours within 5, same shape, spreads within 8.
TEST(ZPDuplicateOperation, PairsByShapeSpreadAndColours) {
  struct Case {
    const char* name;
    std::vector<QImage> pictures;
    QStringList expected;
  };
  const QColor dark(80, 100, 100);
  const Case cases[] = {
      {"single photo", {DupPicture(Qt::gray)}, {}},
      {"two alike", {DupPicture(Qt::gray), DupPicture(Qt::gray)}, {"0:1", "1:1"}},
      {"groups 1 and 2",
       {DupPicture(QColor(100, 100, 100)), DupPicture(QColor(200, 50, 50)), DupPicture(QColor(101, 101, 101)),
        DupPicture(QColor(201, 50, 50)), DupPicture(QColor(102, 102, 102))},
       {"0:1", "2:1", "4:1", "1:2", "3:2"}},
      {"transparent is white",
       {DupPicture(QColor(0, 0, 0, 0)), DupPicture(Qt::black), DupPicture(QColor(255, 255, 255))},
       {"0:1", "2:1"}},
      // Mean red 101 and 107 (spreads 20 and 26), dominant colours equal.
      {"means 6 apart", {DupPicture(dark, QColor(120, 100, 100)), DupPicture(dark, QColor(132, 100, 100))}, {}},
      {"means 5 apart",
       {DupPicture(dark, QColor(120, 100, 100)), DupPicture(dark, QColor(130, 100, 100))},
       {"0:1", "1:1"}},
      {"dominant 4 apart", {DupPicture(QColor(100, 100, 100)), DupPicture(QColor(104, 100, 100))}, {}},
      // Same colours, spreads 0 and 20 apart by more than 8.
      {"spreads apart", {DupPicture(QColor(100, 100, 100)), DupPicture(dark, QColor(120, 100, 100))}, {}},
      {"landscape and portrait", {DupPicture(Qt::gray), DupPicture(Qt::gray, QColor(), 30, 40)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DupLibrary lib;
    for (const QImage& picture : c.pictures) lib.add(picture);
    EXPECT_EQ(lib.run(), c.expected);
  }
}

// Two renders of one picture, one turned to portrait by its crop, are never grouped; the same
// picture uncropped is.
TEST(ZPDuplicateOperation, CropTurningThePictureIsNotALookAlike) {
  DupLibrary lib;
  const QImage picture = DupPicture(QColor(30, 140, 60), QColor(), 80, 60);
  lib.add(picture);
  lib.add(picture, QRectF(0, 0, 30, 50));
  EXPECT_EQ(lib.run(), QStringList());
  lib.add(picture);
  EXPECT_EQ(lib.run(), (QStringList{"0:1", "2:1"}));
}

// A lost or unreadable photo is passed over and the others are still compared; the copies keep
// the photos' settings but not their captions.
TEST(ZPDuplicateOperation, LostAndUnreadablePhotosArePassedOver) {
  DupLibrary lib;
  lib.add(DupPicture(Qt::gray));
  auto lost = lib.add(DupPicture(Qt::gray));
  auto unreadable = lib.add(DupPicture(Qt::gray));
  lib.add(DupPicture(Qt::gray), QRectF(1, 1, 20, 10));
  ASSERT_TRUE(QFile::remove(lost->fileRef()->path()));
  lost->fileRef()->setFileLost(true);
  ASSERT_TRUE(zvtest::writeFile(unreadable->fileRef()->path(), "not a picture"));
  EXPECT_EQ(lib.run(), (QStringList{"0:1", "3:1"}));
}

// On threads: reports stay below 100 until the one final 100, the result is there by then, and
// the photos are untouched. A cancel ends the run with nothing, and an operation destroyed while
// running reports nothing more.
TEST(ZPDuplicateOperation, ProgressCancelAndEarlyEnd) {
  DupLibrary lib;
  for (int i = 0; i < 12; ++i) lib.add(DupPicture(i % 2 ? QColor(10, 200, 10) : QColor(200, 10, 10)));
  {
    ZPDuplicateOperation operation(lib.photos);
    QList<int> reports;
    std::size_t atEnd = 0;
    operation.start([&](int percent) {
      reports << percent;
      if (percent == 100) atEnd = operation.duplicates().size();
    });
    ASSERT_TRUE(zvtest::waitUntil([&] { return !reports.isEmpty() && reports.last() == 100; }));
    zvtest::waitUntil([] { return false; }, 50);
    EXPECT_EQ(reports.count(100), 1);
    for (int i = 0; i + 1 < reports.size(); ++i) EXPECT_LT(reports[i], 100);
    EXPECT_EQ(atEnd, 12u);
    EXPECT_TRUE(operation.isFinished());
  }
  for (const auto& photo : lib.photos) EXPECT_EQ(photo->caption(), QStringLiteral("own"));

  {
    ZPDuplicateOperation operation(lib.photos);
    QList<int> reports;
    operation.start([&](int percent) { reports << percent; });
    operation.cancel();
    ASSERT_TRUE(zvtest::waitUntil([&] { return reports.contains(100); }));
    EXPECT_TRUE(operation.duplicates().empty());
    EXPECT_TRUE(operation.isCancelled());
  }

  int late = 0;
  {
    ZPDuplicateOperation operation(lib.photos);
    operation.start([&](int) { ++late; });
  }
  zvtest::waitUntil([] { return false; }, 100);
  EXPECT_EQ(late, 0);
}
