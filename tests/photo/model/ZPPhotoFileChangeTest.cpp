// A crop follows its file's picture through every change of orientation and through a turn of its
// pixels, whose way the thumbnail of the old picture tells.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTransform>

#include "ZPGeometryText.h"
#include "ZPPhoto.h"

namespace {

// Where the top-left quarter of a picture stored 1200 x 800 shows under each orientation tag, and
// the size it shows at.
struct FileChangeShown {
  QRectF quarter;
  QSizeF size;
};
const FileChangeShown kFileChangeShown[8] = {
    {{0, 0, 600, 400}, {1200, 800}},     {{600, 0, 600, 400}, {1200, 800}}, {{600, 400, 600, 400}, {1200, 800}},
    {{0, 400, 600, 400}, {1200, 800}},   {{0, 0, 400, 600}, {800, 1200}},   {{400, 0, 400, 600}, {800, 1200}},
    {{400, 600, 400, 600}, {800, 1200}}, {{0, 600, 400, 600}, {800, 1200}},
};

std::string fileChangeText(const QRectF& r) { return ZPGeometryText::stringFromRect(r).toStdString(); }

}  // namespace

// A crop of the stored picture's top-left quarter, cut under any orientation, lies on that quarter
// under any other: the 64 changes, the mirrored ones among them. A crop read from a catalogue that
// did not keep its orientation is taken as cut under the file's present one (upright when the
// picture's shape turned and the present one turns it), and a present one not known yet changes
// nothing.
TEST(ZPPhotoFileChange, ACropFollowsEveryChangeOfOrientation) {
  for (int from = 1; from <= 8; ++from)
    for (int to = 1; to <= 8; ++to) {
      SCOPED_TRACE(testing::Message() << from << " to " << to);
      const FileChangeShown& before = kFileChangeShown[from - 1];
      const FileChangeShown& after = kFileChangeShown[to - 1];
      ZPPhoto::CropFit how = ZPPhoto::CropFit::Kept;
      const QRectF on = ZPPhoto::fitCrop({before.quarter, before.size, from, after.size, to, 0}, &how);
      EXPECT_EQ(on, after.quarter) << fileChangeText(on);
      const ZPPhoto::CropFit expected = from == to                  ? ZPPhoto::CropFit::Kept
                                        : before.size == after.size ? ZPPhoto::CropFit::Turned
                                                                    : ZPPhoto::CropFit::Scaled;
      EXPECT_EQ(how, expected);
      // Its orientation not known: kept where it is.
      EXPECT_EQ(ZPPhoto::fitCrop({before.quarter, before.size, 0, before.size, to, 0}), before.quarter);
      EXPECT_EQ(ZPPhoto::fitCrop({before.quarter, before.size, from, before.size, 0, 0}), before.quarter);
    }
  // Not kept (an older catalogue), on a picture of its shape turned a quarter by the tag since: cut
  // upright, as older versions took it; on one of its own shape, cut under the tag it has now.
  EXPECT_EQ(ZPPhoto::fitCrop({{0, 0, 600, 800}, {1200, 800}, 0, {800, 1200}, 6, 0}), QRectF(0, 0, 800, 600));
  EXPECT_EQ(ZPPhoto::fitCrop({{0, 0, 600, 800}, {1200, 800}, 0, {800, 1200}, 8, 0}), QRectF(0, 600, 800, 600));
  EXPECT_EQ(ZPPhoto::fitCrop({{0, 0, 400, 600}, {800, 1200}, 0, {800, 1200}, 6, 0}), QRectF(0, 0, 400, 600));
  // Turned and halved by the tag at once.
  EXPECT_EQ(ZPPhoto::fitCrop({{0, 0, 600, 400}, {1200, 800}, 1, {400, 600}, 8, 0}), QRectF(0, 300, 200, 300));
}

// Pixels turned a quarter with no tag to say so: the crop turns the way it is told; not told, a
// centred crop turns (both ways land on the same place) and another keeps its proportions where it
// was. A picture also scaled turns the crop only when told: by its size alone it may as well have
// been made taller.
TEST(ZPPhotoFileChange, ACropTurnsWithPixelsTurnedTheWayItIsTold) {
  const struct {
    const char* what;
    QRectF crop;
    QSizeF picture;
    int turn;
    QRectF on;
  } cases[] = {
      {"clockwise", {0, 0, 600, 400}, {800, 1200}, 1, {400, 0, 400, 600}},
      {"counterclockwise", {0, 0, 600, 400}, {800, 1200}, -1, {0, 600, 400, 600}},
      {"not told", {0, 0, 600, 400}, {800, 1200}, 0, {0, 100, 600, 400}},
      {"centred, not told", {300, 200, 600, 400}, {800, 1200}, 0, {200, 300, 400, 600}},
      {"halved, counterclockwise", {0, 0, 600, 400}, {400, 600}, -1, {0, 300, 200, 300}},
      {"halved, not told", {0, 0, 600, 400}, {400, 600}, 0, {0, 50, 300, 200}},
      {"centred and halved, not told", {300, 200, 600, 400}, {400, 600}, 0, {50, 200, 300, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QRectF on = ZPPhoto::fitCrop({c.crop, {1200, 800}, 1, c.picture, 1, c.turn});
    EXPECT_EQ(on, c.on) << fileChangeText(on);
  }
}

// The thumbnail of the old picture's crop tells which way the pixels turned, when one way matches
// it clearly better: a thumbnail of the crop's part of the scene says; one of a part the crop
// doesn't cover either way (another crop, a changed picture) says nothing, and neither does a
// scene the same every way.
TEST(ZPPhotoFileChange, TheThumbnailOfTheOldPictureTellsWhichWayItsPixelsTurned) {
  QImage scene(1200, 800, QImage::Format_RGB32);
  QPainter painter(&scene);
  painter.fillRect(0, 0, 600, 400, Qt::red);
  painter.fillRect(600, 0, 600, 400, Qt::green);
  painter.fillRect(0, 400, 600, 400, Qt::blue);
  painter.fillRect(600, 400, 600, 400, Qt::yellow);
  painter.end();
  const QImage redQuarter = scene.copy(0, 0, 600, 400).scaled(240, 160);
  const QImage grey = [] {
    QImage image(240, 160, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return image;
  }();
  const QImage plain = [] {
    QImage image(800, 1200, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
  }();
  const auto turned = [&](int quarter, QSize size) {
    return scene.transformed(QTransform().rotate(quarter > 0 ? 90 : 270)).scaled(size);
  };
  const ZPPhoto::CropFacts quarterFacts{{0, 0, 600, 400}, {1200, 800}, 1, {800, 1200}, 1, 0};
  EXPECT_EQ(ZPPhoto::pixelTurnSeen(redQuarter, turned(1, {400, 600}), quarterFacts), 1);
  EXPECT_EQ(ZPPhoto::pixelTurnSeen(redQuarter, turned(-1, {400, 600}), quarterFacts), -1);
  EXPECT_EQ(ZPPhoto::pixelTurnSeen(redQuarter, turned(-1, {800, 1200}), quarterFacts), -1);
  EXPECT_EQ(ZPPhoto::pixelTurnSeen(grey, turned(1, {400, 600}), quarterFacts), 0);
  EXPECT_EQ(ZPPhoto::pixelTurnSeen(redQuarter, plain, quarterFacts), 0);
  EXPECT_EQ(ZPPhoto::pixelTurnSeen(QImage(), turned(1, {400, 600}), quarterFacts), 0);
  // Turned and halved: told apart from a picture made taller.
  const ZPPhoto::CropFacts halvedFacts{{0, 0, 600, 400}, {1200, 800}, 1, {400, 600}, 1, 0};
  EXPECT_EQ(ZPPhoto::pixelTurnSeen(redQuarter, turned(-1, {400, 600}), halvedFacts), -1);
}
