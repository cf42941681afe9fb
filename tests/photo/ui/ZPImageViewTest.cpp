#include "ZPImageView.h"

#include "ImageChunks.h"
#include "KXLogger.h"
#include "TestEnv.h"
#include "WorkQueue.h"
#include "ZPAppSettings.h"
#include "ZPDisplayImages.h"
#include "ZPFileRef.h"
#include "ZPFilterEntry.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPThumbnailMaker.h"
#include "ZPThumbnails.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QMouseEvent>
#include <QTest>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

void ImageViewSend(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
  QMouseEvent e(type, p, w->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

bool ImageViewNear(QRgb a, QColor b, int tolerance = 40) {
  return std::abs(qRed(a) - b.red()) < tolerance && std::abs(qGreen(a) - b.green()) < tolerance &&
         std::abs(qBlue(a) - b.blue()) < tolerance;
}

void ExpectRect(const QRectF& actual, const QRectF& expected, double tolerance = 1e-3) {
  EXPECT_NEAR(actual.x(), expected.x(), tolerance) << "x";
  EXPECT_NEAR(actual.y(), expected.y(), tolerance) << "y";
  EXPECT_NEAR(actual.width(), expected.width(), tolerance) << "width";
  EXPECT_NEAR(actual.height(), expected.height(), tolerance) << "height";
}

// A library with one folder, an 800 x 600 image view following it, and photos of plain
// colours written as JPEG files.
class ZPImageViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedCropSize = ZPAppSettings::cropSize();
    savedCaptions = ZPAppSettings::showCaptions();
    ZPAppSettings::setCropSize(0);
    ZPAppSettings::setShowCaptions(true);
    QDir().mkpath(home.file("cache/x").chopped(2));
    ZPThumbnails::setCacheFolder(&library, home.file("cache/x").chopped(2));
    auto group = std::make_shared<ZPGroup>(&library);
    library.groups().push_back(group);
    folder = group->makeNewFolder();
    view.resize(800, 600);
    view.setLibrary(&library);
    view.show();
  }
  void TearDown() override {
    view.setLibrary(nullptr);
    ZPDisplayImageLoader::waitUntilIdle();
    ZPThumbnails::queue().waitUntilIdle();
    QCoreApplication::processEvents();
    ZPThumbnails::forgetLibrary(&library);
    ZPAppSettings::setCropSize(savedCropSize);
    ZPAppSettings::setShowCaptions(savedCaptions);
  }

  std::shared_ptr<ZPPhoto> photoFromBytes(const QString& name, const QByteArray& bytes) {
    const QString path = home.file(QStringLiteral("images/") + name);
    EXPECT_TRUE(zvtest::writeFile(path, bytes));
    auto photo = std::make_shared<ZPPhoto>(&library);
    photo->setFileRef(library.fileRefForPath(path));
    folder->photos().push_back(photo);
    return photo;
  }
  std::shared_ptr<ZPPhoto> photo(QSize size, QColor colour = Qt::red, QRectF crop = {}) {
    // Photos of the same size and colour share one file (writing large JPEGs is what takes time).
    const QString name =
        QStringLiteral("images/%1x%2-%3.jpg").arg(size.width()).arg(size.height()).arg(colour.name().mid(1));
    const QString path = home.file(name);
    if (!QFile::exists(path)) {
      QImage image(size, QImage::Format_RGB32);
      image.fill(colour);
      QImageWriter writer(path, "jpeg");
      EXPECT_TRUE(writer.write(image));
    }
    auto p = std::make_shared<ZPPhoto>(&library);
    p->setFileRef(library.fileRefForPath(path));
    p->setCropRect(crop);
    folder->photos().push_back(p);
    return p;
  }
  // Shows the photo and waits for its picture (or its failure).
  void show(const std::shared_ptr<ZPPhoto>& p) {
    view.photoWasSelected(p);
    settle();
  }
  void settle() {
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
          ZPDisplayImageLoader::waitUntilIdle();
          QCoreApplication::processEvents();
          return !view.isLoading();
        },
        5000));
  }
  QPointF at(QPointF pixel) const {
    double scale = 0;
    const QRectF r = view.imageRect(nullptr, &scale);
    return r.topLeft() + pixel * scale;
  }
  void drag(QPointF from, QPointF to) {
    ImageViewSend(&view, QEvent::MouseButtonPress, from, Qt::LeftButton);
    ImageViewSend(&view, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    ImageViewSend(&view, QEvent::MouseMove, to, Qt::LeftButton);
    ImageViewSend(&view, QEvent::MouseButtonRelease, to, Qt::NoButton);
  }
  void clickControl(int index) {
    ZPEditControlView* strip = view.controlView();
    const QPointF c = strip->controlRectForIndex(std::uint64_t(index)).center();
    ImageViewSend(strip, QEvent::MouseButtonPress, c, Qt::LeftButton);
    ImageViewSend(strip, QEvent::MouseButtonRelease, c, Qt::NoButton);
  }

  zvtest::ScopedHome home;
  ZPLibrary library;
  std::shared_ptr<ZPFolder> folder;
  ZPImageView view;
  qint64 savedCropSize = 0;
  bool savedCaptions = true;
};

}  // namespace

TEST_F(ZPImageViewTest, PicturesArePlacedInsideTheMarginNeverEnlarged) {
  struct Case {
    const char* name;
    QSize view;
    QSize image;
    QRectF crop;
    QRectF placed;
  } cases[] = {
      {"small image at one point per pixel, centred", {800, 600}, {100, 80}, {}, {350, 260, 100, 80}},
      {"large image fitted inside the margin", {800, 600}, {4000, 3000}, {}, {16, 12, 768, 576}},
      {"a stored crop is what is fitted", {800, 600}, {4000, 3000}, {0, 0, 2000, 1000}, {12, 106, 776, 388}},
      {"a crop partly outside counts only inside",
       {800, 600},
       {4000, 3000},
       {3000, 2000, 5000, 5000},
       {112, 12, 576, 576}},
      {"tall image", {800, 600}, {1500, 3000}, {}, {256, 12, 288, 576}},
      {"view narrower than its margins", {20, 600}, {4000, 3000}, {}, {12, 12, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.resize(c.view);
    show(photo(c.image, Qt::red, c.crop));
    ExpectRect(view.imageRect(), c.placed);
  }
}

TEST_F(ZPImageViewTest, StartingACropGivesTheStoredOneCutToTheImageOrTheLargestOfTheProportion) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    QSize image;
    qint64 cropSize;
    QRectF stored;
    QRectF start;
    bool portrait;
    QRectF flipped;  // empty: flipping changes nothing (free crop)
  } cases[] = {
      {"free, no crop: the whole image", {4000, 3000}, 0, {}, {0, 0, 4000, 3000}, false, {}},
      {"4 x 3.5 on a wide image", {4000, 3000}, 2, {}, {285, 0, 3428, 3000}, false, {687, 0, 2625, 3000}},
      {"4 x 3.5 on a tall image", {3000, 4000}, 2, {}, {0, 285, 3000, 3428}, true, {0, 687, 3000, 2625}},
      {"6 x 4 on a wide image", {4000, 3000}, 3, {}, {0, 166, 4000, 2666}, false, {1000, 0, 2000, 3000}},
      {"a stored tall crop stays, flipping makes it wide",
       {4000, 3000},
       2,
       {100, 200, 700, 800},
       {100, 200, 700, 800},
       true,
       {285, 0, 3428, 3000}},
      {"a stored crop partly outside is cut",
       {4000, 3000},
       0,
       {3000, 2000, 2000, 2000},
       {3000, 2000, 1000, 1000},
       false,
       {}},
      {"a crop outside entirely is none", {4000, 3000}, 0, {5000, 0, 100, 100}, {0, 0, 4000, 3000}, false, {}},
      {"huge numbers are cut", {4000, 3000}, 0, {-1e300, -1e300, 1e301, 1e301}, {0, 0, 4000, 3000}, false, {}},
      {"NaN is no crop", {4000, 3000}, 0, {nan, 10, 100, nan}, {0, 0, 4000, 3000}, false, {}},
      {"an unknown crop size is free", {4000, 3000}, 99, {}, {0, 0, 4000, 3000}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZPAppSettings::setCropSize(c.cropSize);
    show(photo(c.image, Qt::red, c.stored));
    view.startCrop();
    ASSERT_TRUE(view.isCropping());
    ExpectRect(view.cropRect(), c.start);
    EXPECT_EQ(view.isPortrait(), c.portrait);
    view.rotateCrop();
    ExpectRect(view.cropRect(), c.flipped.isEmpty() ? c.start : c.flipped);
    view.cancelCrop();
  }
}

TEST_F(ZPImageViewTest, DraggingEdgesCornersAndTheWholeCrop) {
  // 4000 x 3000 in 800 x 600 is drawn at 0.192 points per pixel; the crop starts at
  // (1000, 1000, 2000, 1000). Edges are grabbed 4 points outside the frame.
  struct Case {
    const char* name;
    QPointF grab;       // in image pixels
    QPointF grabNudge;  // in points, to stand just outside the frame
    QPointF to;         // in image pixels
    QRectF crop;
  } cases[] = {
      {"top edge past the bottom: 1 high, bottom kept", {2000, 1000}, {0, -4}, {2000, 2900}, {1000, 1999, 2000, 1}},
      {"bottom edge past the top: 1 high, top kept", {2000, 2000}, {0, 4}, {2000, 100}, {1000, 1000, 2000, 1}},
      {"left edge past the right: 1 wide, right kept", {1000, 1500}, {-4, 0}, {3900, 1500}, {2999, 1000, 1, 1000}},
      {"right edge past the left: 1 wide, left kept", {3000, 1500}, {4, 0}, {100, 1500}, {1000, 1000, 1, 1000}},
      {"bottom right corner out of the image", {3000, 2000}, {4, 4}, {5000, 5000}, {1000, 1000, 3000, 2000}},
      {"top left corner out of the image", {1000, 1000}, {-4, -4}, {-500, -500}, {0, 0, 3000, 2000}},
      {"the whole crop moved stops at the edges", {2000, 1500}, {0, 0}, {9000, 9000}, {2000, 2000, 2000, 1000}},
      {"the whole crop moved a little", {2000, 1500}, {0, 0}, {1500, 1000}, {500, 500, 2000, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = photo({4000, 3000}, Qt::red, {1000, 1000, 2000, 1000});
    show(p);
    view.startCrop();
    drag(at(c.grab) + c.grabNudge, at(c.to) + c.grabNudge);
    ExpectRect(view.cropRect(), c.crop, 6);  // a point is about 5 pixels here
    EXPECT_EQ(view.trackZone(), 0u);
    ExpectRect(p->cropRect(), {1000, 1000, 2000, 1000});  // stored only when accepted
    view.cancelCrop();
  }
  // Exact numbers for the one-pixel cases (no rounding of the point grid can hide them).
  const auto p = photo({4000, 3000}, Qt::red, {1000, 1000, 2000, 1000});
  show(p);
  view.startCrop();
  drag(at({2000, 1000}) + QPointF(0, -4), at({2000, 2900}));
  ExpectRect(view.cropRect(), {1000, 1999, 2000, 1});
}

TEST_F(ZPImageViewTest, AWholeImageCropStartsNoDragAndANarrowViewNone) {
  show(photo({4000, 3000}));
  view.startCrop();
  ExpectRect(view.cropRect(), {0, 0, 4000, 3000});
  ImageViewSend(&view, QEvent::MouseButtonPress, at({2000, 1500}), Qt::LeftButton);
  EXPECT_EQ(view.trackZone(), 0u);
  ImageViewSend(&view, QEvent::MouseButtonRelease, at({2000, 1500}), Qt::NoButton);

  // Narrower than the margins: scale 0, so no press starts a drag and no NaN reaches the crop.
  view.resize(20, 600);
  double scale = -1;
  view.imageRect(nullptr, &scale);
  EXPECT_EQ(scale, 0);
  for (QPointF p : {QPointF(12, 12), QPointF(10, 300), QPointF(0, 0)}) {
    ImageViewSend(&view, QEvent::MouseButtonPress, p, Qt::LeftButton);
    EXPECT_EQ(view.trackZone(), 0u);
    ImageViewSend(&view, QEvent::MouseMove, p + QPointF(5, 5), Qt::LeftButton);
    ImageViewSend(&view, QEvent::MouseButtonRelease, p, Qt::NoButton);
  }
  ExpectRect(view.cropRect(), {0, 0, 4000, 3000});
  EXPECT_FALSE(view.grab().isNull());
}

TEST_F(ZPImageViewTest, AFixedProportionIsKeptAndTheCropStaysInsideTheImage) {
  ZPAppSettings::setCropSize(2);  // 4 x 3.5: height per width 0.875 when wide
  struct Case {
    const char* name;
    QRectF stored;
    QPointF grab;
    QPointF nudge;
    QPointF to;
    QRectF crop;
  } cases[] = {
      // Widening by the right edge stops once the bottom reaches the image's bottom.
      {"right edge far right", {0, 0, 800, 700}, {800, 350}, {4, 0}, {3990, 350}, {0, 0, 3000 / 0.875, 3000}},
      // A top corner past the image's top: bottom kept, top at the edge, width by proportion.
      {"top right corner far up",
       {1000, 1000, 800, 700},
       {1800, 1000},
       {4, -4},
       {3990, -900},
       {1000, 0, 1700 / 0.875, 1700}},
      {"top left corner up and left", {1000, 1000, 800, 700}, {1000, 1000}, {-4, -4}, {0, 0}, {0, 125, 1800, 1575}},
      // The bottom edge alone: the width follows until the right edge would pass the image.
      {"bottom edge far down", {2000, 0, 800, 700}, {2400, 700}, {0, 4}, {2400, 2990}, {2000, 0, 2000, 1750}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(photo({4000, 3000}, Qt::red, c.stored));
    view.startCrop();
    drag(at(c.grab) + c.nudge, at(c.to) + c.nudge);
    const QRectF r = view.cropRect();
    ExpectRect(r, c.crop, 6);
    EXPECT_NEAR(r.height() / r.width(), 0.875, 1e-9);
    EXPECT_GE(r.x(), 0);
    EXPECT_GE(r.y(), 0);
    EXPECT_LE(r.right(), 4000 + 1e-9);
    EXPECT_LE(r.bottom(), 3000 + 1e-9);
    view.cancelCrop();
  }
}

TEST_F(ZPImageViewTest, TheProportionRuleOnItsOwn) {
  const QRectF bounds(0, 0, 4000, 3000);
  const QRectF near(1000, 1000, 800, 700);
  const QRectF wideRight(3000, 1000, 900, 787.5);
  using Z = ZPImageView::Zone;
  struct Case {
    const char* name;
    QRectF previous;
    QRectF candidate;
    std::uint64_t zone;
    bool kept;
    QRectF result;
  } cases[] = {
      {"right edge", near, {1000, 1000, 1200, 700}, Z::ZoneRight | Z::ZoneNoY, true, {1000, 1000, 1200, 1050}},
      {"left edge ending below the image keeps the right edge",
       wideRight,
       {0, 1000, 3900, 787.5},
       Z::ZoneLeft | Z::ZoneNoY,
       true,
       {3900 - 2000 / 0.875, 1000, 2000 / 0.875, 2000}},
      {"top left corner keeps the bottom",
       near,
       {900, 900, 900, 800},
       Z::ZoneLeft | Z::ZoneTop,
       true,
       {900, 912.5, 900, 787.5}},
      {"bottom edge passing the right side",
       near,
       {3500, 1000, 800, 1000},
       Z::ZoneNoX | Z::ZoneBottom,
       true,
       {3500, 1000, 500, 437.5}},
      {"top edge passing the right side keeps the bottom",
       near,
       {3500, 200, 800, 1500},
       Z::ZoneNoX | Z::ZoneTop,
       true,
       {3500, 1700 - 437.5, 500, 437.5}},
      {"width gone", near, {1000, 1000, 0, 700}, Z::ZoneRight | Z::ZoneNoY, false, {}},
      {"height gone", near, {1000, 1000, 800, 0}, Z::ZoneNoX | Z::ZoneBottom, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QRectF r = c.candidate;
    EXPECT_EQ(ZPImageView::enforceCropAspect(r, bounds, c.zone, c.previous, 0.875), c.kept);
    if (c.kept)
      ExpectRect(r, c.result);
    else
      ExpectRect(r, c.candidate);
  }
  QRectF r(0, 0, 10, 10);
  EXPECT_FALSE(ZPImageView::enforceCropAspect(r, bounds, ZPImageView::ZoneRight, near, std::nan("")));
}

TEST_F(ZPImageViewTest, TheStripAcceptsRemovesFlipsAndCancels) {
  ZPAppSettings::setCropSize(2);
  struct Case {
    const char* name;
    int control;
    QRectF stored;  // the photo's crop afterwards
    bool cropping;
  } cases[] = {
      {"accept stores the crop", 0, {285, 0, 3428, 3000}, false},
      {"remove stores no crop", 1, {0, 0, 0, 0}, false},
      {"flip goes on editing", 2, {100, 100, 400, 350}, true},
      {"cancel keeps the photo's crop", 3, {100, 100, 400, 350}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = photo({4000, 3000}, Qt::red, {100, 100, 400, 350});
    show(p);
    view.startCrop();
    if (c.control == 0) view.rotateCrop(), view.rotateCrop();  // from the stored crop to the largest wide one
    EXPECT_TRUE(view.controlView()->isVisible());
    clickControl(c.control);
    EXPECT_EQ(view.isCropping(), c.cropping);
    ExpectRect(p->cropRect(), c.stored);
    EXPECT_EQ(view.controlView()->isVisible(), c.cropping);
    view.cancelCrop();
  }
  EXPECT_EQ(view.toolTipForControlIndex(0), QStringLiteral("Accept the crop"));
  EXPECT_EQ(view.toolTipForControlIndex(1), QStringLiteral("Remove cropping"));
  EXPECT_EQ(view.toolTipForControlIndex(2), QStringLiteral("Flip tall to wide or back"));
  EXPECT_EQ(view.toolTipForControlIndex(3), QStringLiteral("Cancel cropping"));
  EXPECT_EQ(view.controlForIndex(4), -1);
}

TEST_F(ZPImageViewTest, AcceptingGoesThroughTheWindowsRecordAndIsHeldDuringLayout) {
  int recorded = 0;
  bool refuse = false, layingOut = false;
  view.setHooks({[&](const std::shared_ptr<ZPPhoto>&) {
                   ++recorded;
                   return !refuse;
                 },
                 [&] { return layingOut; }});
  const auto p = photo({4000, 3000}, Qt::red, {10, 10, 100, 100});
  show(p);
  view.startCrop();
  drag(at({110, 60}) + QPointF(4, 0), at({1000, 60}));
  const QRectF edited = view.cropRect();
  for (auto [lay, ref] : {std::pair{true, false}, std::pair{false, true}}) {
    layingOut = lay;
    refuse = ref;
    view.acceptCrop(true);
    EXPECT_TRUE(view.isCropping());
    ExpectRect(p->cropRect(), {10, 10, 100, 100});
    ExpectRect(view.cropRect(), edited);
  }
  EXPECT_EQ(recorded, 1);  // the layout check comes first
  layingOut = refuse = false;
  view.acceptCrop(true);
  EXPECT_FALSE(view.isCropping());
  ExpectRect(p->cropRect(), edited);
  EXPECT_EQ(recorded, 2);
}

TEST_F(ZPImageViewTest, SelectingAnotherPhotoStoresTheCropAndGoesOnEditing) {
  const auto a = photo({4000, 3000}, Qt::red, {0, 0, 1000, 1000});
  const auto b = photo({3000, 2000}, Qt::green);
  show(a);
  view.startCrop();
  drag(at({1000, 500}) + QPointF(4, 0), at({2000, 500}) + QPointF(4, 0));
  const QRectF edited = view.cropRect();
  EXPECT_GT(edited.width(), 1900);

  int crops = 0;
  QObject listener;
  QObject::connect(library.notifier(), &ZPLibraryNotifier::cropChanged, &listener, [&](ZPPhoto* cropped) {
    if (cropped == b.get()) ++crops;
  });
  // Selection arrives as a signal carrying the photo's address; editing goes on once b's size,
  // read off the main thread, has come.
  Q_EMIT library.notifier()->photoSelected(b.get());
  ExpectRect(a->cropRect(), edited);
  EXPECT_EQ(view.photo(), b);
  settle();
  EXPECT_TRUE(view.isCropping());
  ExpectRect(view.cropRect(), {0, 0, 3000, 2000});
  EXPECT_EQ(crops, 1);

  // normalizeEdits settles the photo: the crop is stored.
  view.rotateCrop();
  drag(at({1500, 1000}) + QPointF(0, 0), at({1600, 1100}));  // a whole-image crop can't move
  drag(at({3000, 1000}) + QPointF(4, 0), at({2000, 1000}) + QPointF(4, 0));
  const QRectF bEdited = view.cropRect();
  Q_EMIT library.notifier()->normalizeEdits();
  EXPECT_FALSE(view.isCropping());
  ExpectRect(b->cropRect(), bEdited);

  // An address that is no photo of the library selects nothing.
  int stranger = 0;
  Q_EMIT library.notifier()->photoSelected(reinterpret_cast<ZPPhoto*>(&stranger));
  EXPECT_EQ(view.photo(), nullptr);
}

TEST_F(ZPImageViewTest, UnreadablePicturesShowWhyAndCannotBeCropped) {
  struct Case {
    const char* name;
    std::shared_ptr<ZPPhoto> photo;
  } cases[] = {
      {"garbage", photoFromBytes("garbage.jpg", QByteArray(4000, 'x'))},
      {"empty", photoFromBytes("empty.jpg", {})},
      {"lost", photo({10, 10})},
  };
  QFile::remove(cases[2].photo->fileRef()->path());
  cases[2].photo->fileRef()->setFileLost(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.photo);
    EXPECT_TRUE(view.loadFailed());
    view.startCrop();
    EXPECT_FALSE(view.isCropping());
  }
}

TEST_F(ZPImageViewTest, ABombShowsCantLoadImageWithTheReason) {
  // A tiny PNG claiming 20000 x 20000 pixels is what a bomb is.
  const QByteArray png = zvtest::pngClaiming(20000, 20000);
  const auto bomb = photoFromBytes("bomb.png", png);
  show(bomb);
  ASSERT_TRUE(view.loadFailed());
  EXPECT_TRUE(view.loadError().startsWith(QStringLiteral("The image is too big to open:")))
      << qPrintable(view.loadError());
  view.startCrop();
  EXPECT_FALSE(view.isCropping());
  // Two lines of grey text on the plain background, nothing else.
  const QImage shot = view.grab().toImage();
  int textRows = 0;
  const QRgb background = shot.pixel(5, 5);
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (shot.pixel(x, y) != background && y < shot.height() - 2) {
        ++textRows;
        break;
      }
  EXPECT_GT(textRows, 30) << "a 24-point line and a smaller one";
}

// A layered TIFF as image editors write it, its layers far beyond the metadata budget beside a
// small picture, is shown and gets its thumbnail, where it showed "Can't Load Image"; a picture
// with as much metadata of another kind still does.
TEST_F(ZPImageViewTest, ALayeredTiffIsShownAndGetsItsThumbnail) {
  const qint64 layers = ImageChunks::kMetadataBudget + (1 << 20);
  const struct {
    const char* name;
    quint16 tag;
    bool shown;
  } cases[] = {{"layers", 37724, true}, {"xmp", 700, false}};
  const auto settled = [this] {
    ZPDisplayImageLoader::waitUntilIdle();
    ZPThumbnails::queue().waitUntilIdle();
    QCoreApplication::processEvents();
    return !view.isLoading();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = home.file(QStringLiteral("images/layered-%1.tif").arg(c.tag));
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(QImageWriter(path, "tiff").write(picture));
    ASSERT_TRUE(zvtest::addTiffBlock(path, c.tag, layers));
    auto p = std::make_shared<ZPPhoto>(&library);
    p->setFileRef(library.fileRefForPath(path));
    folder->photos().push_back(p);
    view.photoWasSelected(p);
    ZPThumbnails::thumbnail(p);
    ASSERT_TRUE(QTest::qWaitFor(settled, 120000));
    EXPECT_EQ(view.loadFailed(), !c.shown) << view.loadError().toStdString();
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(ImageViewNear(shot.pixel(view.imageRect().center().toPoint()), Qt::blue), c.shown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && (ZPThumbnails::hasThumbnail(*p) || !c.shown); }, 120000));
    EXPECT_EQ(ZPThumbnails::hasThumbnail(*p), c.shown);
  }
}

// A picture refused for what it carries beside its pixels is logged once for its file and
// reason, however often the view asks for it (every selection, every larger view), as a
// thumbnail that can't be made is.
TEST_F(ZPImageViewTest, ARefusedPictureIsLoggedOnce) {
  KXLogger::sharedInstance().shutDown();
  QFile::remove(KXLogger::logFilePath());
  // Its size reads; its text, after the pixels, is far more than a picture needs.
  const QByteArray png = zvtest::pngWithTextAfterPixels(64, 48, ImageChunks::kTextBudget + (1 << 20));
  const auto bomb = photoFromBytes("bomb-60000.png", png);
  const auto fine = photo({40, 30});
  for (int i = 0; i < 4; ++i) {
    show(bomb);
    ASSERT_TRUE(view.loadFailed());
    EXPECT_TRUE(view.loadError().contains(QStringLiteral("far more than a picture"))) << view.loadError().toStdString();
    show(fine);
    EXPECT_FALSE(view.loadFailed());
    view.resize(800 + 100 * i, 600 + 100 * i);
  }
  show(bomb);
  KXLogger::sharedInstance().shutDown();
  const QStringList lines = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()))
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                .filter(QStringLiteral("Can't show the image "));
  EXPECT_EQ(lines.filter(bomb->fileRef()->path()).size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
}

// A readable picture so thin that fitting brings one side below a point (1 x 100,000 pixels, or
// 100,000 x 1) shows as a line one point wide across the middle of the view, not as nothing.
TEST_F(ZPImageViewTest, AVeryThinPictureShowsAsALine) {
  for (const QSize size : {QSize(1, 100000), QSize(100000, 1)}) {
    SCOPED_TRACE(size.width());
    const QString path = home.file(QStringLiteral("images/thin-%1.png").arg(size.width()));
    QImage thin(size, QImage::Format_RGB32);
    thin.fill(Qt::red);
    ASSERT_TRUE(thin.save(path, "PNG"));
    auto p = std::make_shared<ZPPhoto>(&library);
    p->setFileRef(library.fileRefForPath(path));
    folder->photos().push_back(p);
    show(p);
    ASSERT_FALSE(view.loadFailed()) << qPrintable(view.loadError());
    const QRectF placed = view.imageRect();
    EXPECT_GE(std::min(placed.width(), placed.height()), 1);
    const QImage shot = view.grab().toImage();
    const bool tall = size.height() > size.width();
    int red = 0;
    for (int i = 100; i < (tall ? shot.height() : shot.width()) - 100; ++i) {
      bool found = false;
      for (int across = -2; across <= 2 && !found; ++across) {
        const QPoint at = tall ? QPoint(shot.width() / 2 + across, i) : QPoint(i, shot.height() / 2 + across);
        found = ImageViewNear(shot.pixel(at), Qt::red, 60);
      }
      red += found;
    }
    EXPECT_GT(red, (tall ? shot.height() : shot.width()) - 240) << "a red line across the view";
  }
}

TEST_F(ZPImageViewTest, WhatAPersonSees) {
  // Nothing selected.
  QImage shot = view.grab().toImage();
  const QRgb background = shot.pixel(5, 5);
  int inked = 0;
  for (int x = 200; x < 600; ++x) inked += shot.pixel(x, 300) != background;
  EXPECT_GT(inked, 10) << "\"No Selection\" is written across the middle";

  // A red photo with a caption: the picture, and the bubble over it.
  const auto p = photo({1600, 1200}, Qt::red);
  p->setCaption(QStringLiteral("Hi"));
  show(p);
  EXPECT_EQ(view.displayImage().size(), QSize(768, 576)) << "decoded at the size shown, not whole";
  EXPECT_EQ(view.captionBubbleRect(), QRectF(344, 20, 112, 40)) << "a narrow caption gets the 112-point bubble";
  shot = view.grab().toImage();
  EXPECT_TRUE(ImageViewNear(shot.pixel(400, 300), Qt::red));
  const QRgb inBubble = shot.pixel(350, 50);
  EXPECT_GT(qGreen(inBubble), 60) << "the bubble lightens the picture";
  ZPAppSettings::setShowCaptions(false);
  EXPECT_TRUE(view.captionBubbleRect().isEmpty());
  ZPAppSettings::setShowCaptions(true);
  p->setCaption(QString());
  show(p);
  EXPECT_TRUE(view.captionBubbleRect().isEmpty());

  // Cropping: the outside darkened, the handles, the strip 20 points above the bottom.
  p->setCropRect({400, 300, 800, 600});
  view.startCrop();
  settle();
  EXPECT_TRUE(view.isDisplayRaw());
  shot = view.grab().toImage();
  QRectF frame;
  view.imageRect(&frame);
  EXPECT_TRUE(ImageViewNear(shot.pixel(frame.center().toPoint()), Qt::red)) << "inside the crop as it is";
  const QRgb outside = shot.pixel(int(frame.left()) - 40, int(frame.top()) - 40);
  EXPECT_TRUE(ImageViewNear(outside, QColor(128, 0, 0), 30)) << std::hex << outside;
  const QPoint handle = (frame.topLeft() - QPointF(4.5, 4.5)).toPoint();
  EXPECT_TRUE(ImageViewNear(shot.pixel(handle), QColor(97, 155, 235), 30)) << std::hex << shot.pixel(handle);
  EXPECT_EQ(view.controlView()->geometry(), QRect(300, 540, 200, 40));
  view.resize(901, 700);
  EXPECT_EQ(view.controlView()->geometry(), QRect(350, 640, 200, 40));
}

TEST_F(ZPImageViewTest, SelectionNeverDecodesOnTheMainThreadAndALargerViewAsksAgain) {
  const int displayDecodes = ZPDisplayImages::decodesOnMainThread();
  const int thumbnailDecodes = ZPThumbnailMaker::decodesOnMainThread();
  const auto a = photo({3000, 2000}, Qt::red), b = photo({3000, 2000}, Qt::green), c = photo({3000, 2000}, Qt::blue);
  // Stepping through photos: each shows at once (nothing decoded yet), only the last is decoded.
  view.photoWasSelected(a);
  view.photoWasSelected(b);
  view.photoWasSelected(c);
  EXPECT_TRUE(view.displayImage().isNull());
  EXPECT_FALSE(view.grab().isNull());
  settle();
  ASSERT_FALSE(view.displayImage().isNull());
  EXPECT_TRUE(ImageViewNear(view.displayImage().pixel(10, 10), Qt::blue));
  // Fitted into the 776 x 517 points drawn (one device pixel per point here), never larger.
  EXPECT_EQ(view.displayImage().size(), ZPDisplayImages::fittedSize({3000, 2000}, {776, 517}));

  view.resize(1400, 1000);
  settle();
  EXPECT_EQ(view.displayImage().size(), ZPDisplayImages::fittedSize({3000, 2000}, {1376, 917}));
  view.resize(600, 400);
  settle();
  EXPECT_EQ(view.displayImage().size(), ZPDisplayImages::fittedSize({3000, 2000}, {1376, 917}))
      << "a smaller view draws the picture it has";

  // Coming back to a photo takes its picture from the library's image cache.
  view.resize(1400, 1000);
  view.photoWasSelected(a);
  view.photoWasSelected(c);
  EXPECT_FALSE(view.displayImage().isNull());

  // The thumbnail stands in, scaled to fit, while the picture is made.
  const auto d = photo({3000, 2000}, Qt::yellow);
  ZPThumbnails::thumbnail(d);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        ZPThumbnails::queue().waitUntilIdle();
        QCoreApplication::processEvents();
        return ZPThumbnails::hasThumbnail(*d);
      },
      5000));
  view.photoWasSelected(d);
  EXPECT_TRUE(view.displayImage().isNull());
  const QImage shot = view.grab().toImage();
  const QRectF r = view.imageRect();
  EXPECT_TRUE(ImageViewNear(shot.pixel(r.center().toPoint()), Qt::yellow));
  EXPECT_TRUE(ImageViewNear(shot.pixel((r.topLeft() + QPointF(3, 3)).toPoint()), Qt::yellow));
  settle();
  EXPECT_EQ(ZPDisplayImages::decodesOnMainThread(), displayDecodes);
  EXPECT_EQ(ZPThumbnailMaker::decodesOnMainThread(), thumbnailDecodes);
}

TEST_F(ZPImageViewTest, EffectsComeFromTheThumbnailsFactoryAndAChangeIsShown) {
  // An effect that turns every picture it is given into plain white, applied by the installed
  // factory to photos with a filter in their chain.
  int made = 0;
  ZPThumbnails::setEffectsFactory([&made](const ZPPhoto&) -> ZPThumbnailEffects {
    ++made;
    return [](const QImage& image, double) {
      QImage white(image.size(), QImage::Format_RGB32);
      white.fill(Qt::white);
      return white;
    };
  });
  const auto p = photo({1600, 1200}, Qt::red);
  show(p);
  EXPECT_TRUE(ImageViewNear(view.displayImage().pixel(10, 10), Qt::red)) << "no filter, no effect";

  p->filterDicts().push_back(ZPFilterEntry(QStringLiteral("CIColorInvert")));
  Q_EMIT library.notifier()->photoChanged(p.get());
  settle();
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(ImageViewNear(view.displayImage().pixel(10, 10), Qt::white));
  // While cropping the picture is the unprocessed one.
  view.startCrop();
  settle();
  EXPECT_TRUE(view.isDisplayRaw());
  EXPECT_TRUE(ImageViewNear(view.displayImage().pixel(10, 10), Qt::red));
  view.cancelCrop();
  settle();
  EXPECT_TRUE(ImageViewNear(view.displayImage().pixel(10, 10), Qt::white));
  ZPThumbnails::setEffectsFactory({});
}

TEST_F(ZPImageViewTest, AnAcceptedCropShowsAtOnceFromTheUnprocessedPicture) {
  // Left half red, right half blue; the crop keeps the right half.
  const QString path = home.file(QStringLiteral("images/halves.jpg"));
  QImage image(1600, 1200, QImage::Format_RGB32);
  image.fill(Qt::red);
  for (int y = 0; y < 1200; ++y)
    for (int x = 800; x < 1600; ++x) image.setPixel(x, y, qRgb(0, 0, 255));
  ASSERT_TRUE(QImageWriter(path, "jpeg").write(image));
  auto p = std::make_shared<ZPPhoto>(&library);
  p->setFileRef(library.fileRefForPath(path));
  folder->photos().push_back(p);
  show(p);
  view.startCrop();
  settle();
  drag(at({0, 600}) + QPointF(-4, 0), at({820, 600}) + QPointF(-4, 0));
  view.acceptCrop(true);
  EXPECT_NEAR(p->cropRect().x(), 820, 6);
  // Before the rendered picture is back, what is drawn is already the cropped one.
  const QImage shot = view.grab().toImage();
  const QRectF r = view.imageRect();
  EXPECT_NEAR(r.width() / r.height(), (1600 - p->cropRect().x()) / 1200, 0.02);
  EXPECT_TRUE(ImageViewNear(shot.pixel((r.topLeft() + QPointF(20, 20)).toPoint()), Qt::blue));
  settle();
  EXPECT_FALSE(view.isDisplayRaw());
  EXPECT_TRUE(ImageViewNear(view.displayImage().pixel(5, 5), Qt::blue));
}

// A render that was running for the old crop when the new one was accepted finishes afterwards:
// its picture is not kept as the photo's, so saving, printing and copying get the new crop.
TEST_F(ZPImageViewTest, ARenderRunningWhenACropIsAcceptedIsNotKept) {
  const auto p = photo({400, 300}, Qt::green);
  show(p);
  view.startCrop();
  settle();
  const ZPPhoto::RenderJob running = p->renderJob();  // started for the uncropped picture
  drag(at({0, 150}) + QPointF(-4, 0), at({100, 150}) + QPointF(-4, 0));
  clickControl(0);
  ASSERT_FALSE(view.isCropping());
  const QSize cropped = p->cropRect().size().toSize();
  ASSERT_LT(cropped.width(), 400);
  EXPECT_EQ(ZPPhoto::render(running).size(), QSize(400, 300));
  const QImage cached = p->cachedRenderedImage();
  EXPECT_TRUE(cached.isNull() || cached.size() == cropped) << cached.width() << "x" << cached.height();
  EXPECT_EQ(p->renderedImage().size(), cropped);
}

TEST_F(ZPImageViewTest, EveryViewSizeGetsOnePictureAndThenRests) {
  // Fitting rounds down; a picture a pixel short of the view must not be asked for again and
  // again. Sizes whose scale is not exact in binary fractions are the ones that would.
  const auto p = photo({3000, 2000}, Qt::red);
  view.resize(300, 237);
  show(p);
  // Growing by three points at a time: each size needs a larger picture than the last.
  for (int w = 303; w <= 390; w += 3) {
    SCOPED_TRACE(w);
    view.resize(w, w * 2 / 3 + 37);
    settle();  // fails when a request follows every result
    EXPECT_FALSE(view.isLoading());
    const QSize shown = view.imageRect().size().toSize();
    EXPECT_LE(std::abs(view.displayImage().width() - shown.width()), 1);
    EXPECT_LE(std::abs(view.displayImage().height() - shown.height()), 1);
  }
}
