#include "Defaults.h"
#include "KXKernel.h"
#include "NotificationCenter.h"
#include "WorkQueue.h"
#include "ZPAppSettings.h"
#include "ZPDisplayImages.h"
#include "ZPEffectSets.h"
#include "ZPFileRef.h"
#include "ZPImageView.h"
#include "ZPPhoto.h"
#include "ZPThumbnailMaker.h"
#include "ZPThumbnailView.h"
#include "ZPThumbnails.h"
#include "ZPUiTestSupport.h"

#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QKeyEvent>
#include <QPalette>
#include <QSplitter>
#include <QTest>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// The image view in a library window: the grid's selection reaches it, the window's keys end
// its editing, and an accepted crop marks the library changed.
class ZPImageViewWindowTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    savedCropSize = ZPAppSettings::cropSize();
    ZPAppSettings::setCropSize(0);
    Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kMultipleLibraries), true);
    controller = std::make_unique<ZPAppController>();
    controller->applicationWillFinishLaunching();
    controller->applicationDidFinishLaunching();
    settle();
    closeAllWindows();
    path = package(QStringLiteral("Trips"));
    writeLibrary(path, {{QStringLiteral("Travel"), {QStringLiteral("Rome")}}});
  }
  void TearDown() override {
    closeAllWindows();
    ZPDisplayImageLoader::waitUntilIdle();
    controller.reset();
    ZPAppSettings::setCropSize(savedCropSize);
    UiTest::TearDown();
  }
  // Opens the Trips library in a window of its own; answers its controller and, in *window, the
  // window itself.
  ZPWindowController* openTrips(QWidget** window) {
    *window = controller->openLibrary(path, QString());
    settle(250);
    return qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(*window));
  }
  std::shared_ptr<ZPPhoto> addPhoto(ZPWindowController* wc, ZPFolder* folder, QColor colour) {
    const QString file = home.file(QStringLiteral("pictures/%1.jpg").arg(colour.name().mid(1)));
    QImage image(2400, 1600, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(QImageWriter(file, "jpeg").write(image));
    auto photo = std::make_shared<ZPPhoto>(wc->library());
    photo->setFileRef(wc->library()->fileRefForPath(file));
    folder->photos().push_back(photo);
    return photo;
  }
  static void waitForPicture(ZPImageView* view) {
    EXPECT_TRUE(QTest::qWaitFor(
        [view] {
          ZPDisplayImageLoader::waitUntilIdle();
          QCoreApplication::processEvents();
          return !view->isLoading() && !view->displayImage().isNull();
        },
        5000));
  }
  static void press(QWidget* w, int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
  }

  std::unique_ptr<ZPAppController> controller;
  QString path;
  qint64 savedCropSize = 0;
};

}  // namespace

TEST_F(ZPImageViewWindowTest, TheGridsSelectionIsShownAndCroppedInTheWindow) {
  QWidget* window = nullptr;
  ZPWindowController* wc = openTrips(&window);
  ASSERT_NE(wc, nullptr);
  ZPImageView* view = wc->imageView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(wc->paneSplitter()->widget(2), view);
  EXPECT_EQ(view->photo(), nullptr);

  const int mainDecodes = ZPDisplayImages::decodesOnMainThread() + ZPThumbnailMaker::decodesOnMainThread();
  auto* rome = static_cast<ZPFolder*>(wc->library()->groups().front()->folders().front().get());
  const auto red = addPhoto(wc, rome, Qt::red);
  const auto blue = addPhoto(wc, rome, Qt::blue);
  wc->resetList(rome);
  ASSERT_EQ(wc->shownFolder(), rome);
  wc->thumbnailView()->selectIndexes({1});
  EXPECT_EQ(view->photo(), blue);
  waitForPicture(view);
  const QImage shot = view->grab().toImage();
  const QRgb centre = shot.pixel(view->imageRect().center().toPoint());
  EXPECT_LT(qRed(centre), 60);
  EXPECT_GT(qBlue(centre), 200);

  // Escape in the grid cancels editing, Return accepts it and marks the library changed.
  wc->library()->setDirty(false);
  view->startCrop();
  ASSERT_TRUE(wc->isCropping());
  wc->thumbnailView()->setFocus();
  ASSERT_EQ(window->focusWidget(), wc->thumbnailView());
  press(wc->thumbnailView(), Qt::Key_Escape);
  EXPECT_FALSE(wc->isCropping());
  EXPECT_FALSE(wc->library()->isDirty());
  view->startCrop();
  view->rotateCrop();  // a free crop: nothing to flip
  press(wc->thumbnailView(), Qt::Key_Return);
  EXPECT_FALSE(wc->isCropping());
  EXPECT_TRUE(wc->library()->isDirty());
  EXPECT_EQ(blue->cropRect(), QRectF(0, 0, 2400, 1600));

  // Stepping to the other photo while editing stores the crop and goes on editing there.
  view->startCrop();
  wc->thumbnailView()->selectIndexes({0});
  EXPECT_EQ(view->photo(), red);
  waitForPicture(view);  // editing goes on once the size, read off the main thread, has come
  EXPECT_TRUE(view->isCropping());
  EXPECT_EQ(ZPDisplayImages::decodesOnMainThread() + ZPThumbnailMaker::decodesOnMainThread(), mainDecodes)
      << "showing photos decodes nothing on the main thread";
  wc->cancelCrop();

  // Closing the window lets go of the photo without storing anything.
  view->startCrop();
  wc->shutDown();
  EXPECT_EQ(view->photo(), nullptr);
  EXPECT_FALSE(view->isCropping());
}

// A saved effect set applied to the shown photo, from the Effects menu or with its function key,
// shows in the image view at once, as in the thumbnail; no other photo needs to be shown first.
TEST_F(ZPImageViewWindowTest, AnEffectSetAppliedShowsInTheViewAtOnce) {
  QWidget* window = nullptr;
  ZPWindowController* wc = openTrips(&window);
  ASSERT_NE(wc, nullptr);
  ZPImageView* view = wc->imageView();
  ASSERT_NE(view, nullptr);
  auto* rome = static_cast<ZPFolder*>(wc->library()->groups().front()->folders().front().get());
  const auto blue = addPhoto(wc, rome, Qt::blue);
  const auto green = addPhoto(wc, rome, Qt::green);
  wc->resetList(rome);
  ZPEffectSets& sets = ZPEffectSets::shared();
  const auto savedSets = sets.sets();
  sets.sets().clear();
  sets.sets()[QStringLiteral("Inverted")] = {ZPFilterEntry(QStringLiteral("CIColorInvert"))};
  controller->effectSetsChanged();
  // Whether the middle of the picture, as a grab of the view has it, is of that colour.
  auto shows = [view](QColor colour) {
    const QImage shot = view->grab().toImage();
    const QColor c = shot.pixelColor(view->imageRect().center().toPoint());
    return std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
               std::abs(c.blue() - colour.blue()) <
           60;
  };
  const struct {
    const char* how;
    unsigned index;
    std::shared_ptr<ZPPhoto> photo;
    QColor before, after;
  } cases[] = {
      {"Effects > Inverted", 0, blue, Qt::blue, Qt::yellow},
      {"F1", 1, green, Qt::green, Qt::magenta},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    controller->orderFront(window);
    settle(20);
    wc->thumbnailView()->selectIndexes({c.index});
    ASSERT_EQ(view->photo(), c.photo);
    waitForPicture(view);
    ASSERT_TRUE(shows(c.before));
    if (c.index == 0) {
      ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("Effe&cts"), QStringLiteral("Inverted")));
    } else {
      QTest::keyClick(window, Qt::Key_F1);
    }
    ASSERT_EQ(c.photo->filterDicts().size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(c.after); }, 10000));
    settle(50);
    EXPECT_TRUE(shows(c.after)) << "and it stays";
    EXPECT_EQ(view->photo(), c.photo);
  }
  sets.sets() = savedSets;
  controller->effectSetsChanged();
}

// Clicks while cropping with the grid holding the keyboard: a click on the control strip, on a
// control or between them, leaves the focus in the grid, so the arrow keys go on stepping
// through the photos (and the crop goes with them); a click on the picture itself gives the
// view the focus.
TEST_F(ZPImageViewWindowTest, AClickOnTheControlStripLeavesTheFocusWhereItWas) {
  QWidget* window = nullptr;
  ZPWindowController* wc = openTrips(&window);
  ASSERT_NE(wc, nullptr);
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  auto* rome = static_cast<ZPFolder*>(wc->library()->groups().front()->folders().front().get());
  const auto red = addPhoto(wc, rome, Qt::red);
  const auto blue = addPhoto(wc, rome, Qt::blue);
  wc->resetList(rome);
  ZPImageView* view = wc->imageView();
  ZPEditControlView* strip = view->controlView();
  struct Case {
    const char* name;
    std::function<void()> click;
    bool gridKeepsFocus;
  } cases[] = {
      {"a control of the strip",
       [&] { QTest::mouseClick(strip, Qt::LeftButton, {}, strip->controlRectForIndex(2).center().toPoint()); }, true},
      {"between the controls",
       [&] {
         const QRectF a = strip->controlRectForIndex(1), b = strip->controlRectForIndex(2);
         QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(int((a.right() + b.left()) / 2), int(a.center().y())));
       },
       true},
      {"the picture", [&] { QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(4, 4)); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wc->thumbnailView()->selectIndexes({0});
    QTest::mouseClick(wc->thumbnailView(), Qt::LeftButton, {},
                      wc->thumbnailView()->rectForPicture(0).center().toPoint());
    ASSERT_EQ(QApplication::focusWidget(), wc->thumbnailView());
    ASSERT_EQ(view->photo(), red);
    menuItem(menuNamed(wc, QStringLiteral("&Photos")), QStringLiteral("Crop"))->trigger();
    // The crop comes up once the photo's size, read off the main thread, is known.
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->isCropping(); }, 10000));
    ASSERT_TRUE(strip->isVisible());
    c.click();
    EXPECT_EQ(QApplication::focusWidget(), c.gridKeepsFocus ? static_cast<QWidget*>(wc->thumbnailView()) : view);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(view->photo(), c.gridKeepsFocus ? blue : red);
    // Editing goes on with the next photo once its size, read off the main thread, has come.
    EXPECT_TRUE(QTest::qWaitFor([view] { return view->isCropping(); }, 10000));
    wc->cancelCrop();
  }
}

namespace {

// WCAG's contrast ratio of two colours: 1 (the same) to 21 (black on white).
double ImageViewContrast(QRgb a, QRgb b) {
  const auto luminance = [](QRgb c) {
    const auto linear = [](int v) {
      const double x = v / 255.0;
      return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast with the ground among the pixels of rows [top, bottom): the ink at the
// heart of the letters, where smoothing leaves the text's own colour.
double ImageViewInkContrast(const QImage& shot, QRgb ground, int top, int bottom) {
  double strongest = 1;
  for (int y = std::max(0, top); y < std::min(bottom, shot.height()); ++y)
    for (int x = 0; x < shot.width(); ++x) strongest = std::max(strongest, ImageViewContrast(shot.pixel(x, y), ground));
  return strongest;
}

}  // namespace

// A photo whose picture can't be shown, chosen in the grid: the image view says "Can't Load Image"
// and why, in letters that read on its ground in the light appearance and in the dark one (the
// program's dark-mode flag follows the desktop's palette): the ink of the headline and of the
// reason stands from the ground by a contrast ratio of at least 4.5.
TEST_F(ZPImageViewWindowTest, CantLoadImageAndItsReasonReadInTheLightAndTheDark) {
  QWidget* window = nullptr;
  ZPWindowController* wc = openTrips(&window);
  ASSERT_NE(wc, nullptr);
  window->resize(1100, 700);
  auto* rome = static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Rome")));
  ASSERT_NE(rome, nullptr);
  // A small file whose header claims 20000 x 20000 pixels: refused before decoding, with a reason.
  const QString file = home.file(QStringLiteral("pictures/bomb.png"));
  ASSERT_TRUE(zvtest::writeFile(file, zvtest::pngClaiming(20000, 20000)));
  appendPhotoOfFile(wc->library(), rome, file);
  wc->resetList(rome);
  ZPThumbnailView* grid = wc->thumbnailView();
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(0).center().toPoint());
  ZPImageView* view = wc->imageView();
  ASSERT_TRUE(QTest::qWaitFor(
      [view] {
        ZPDisplayImageLoader::waitUntilIdle();
        QCoreApplication::processEvents();
        return !view->isLoading() && view->loadFailed();
      },
      10000));
  ASSERT_FALSE(view->loadError().isEmpty());

  const QPalette original = QApplication::palette();
  // The desktop's palette comes back whatever happens here.
  struct Restore {
    QPalette palette;
    ~Restore() { QApplication::setPalette(palette); }
  } restore{original};
  struct Appearance {
    const char* name;
    QPalette palette;
    bool dark;
  };
  // A dark desktop palette as Qt makes one from its window colour: light text, dark grounds.
  const Appearance appearances[] = {{"light", original, false},
                                    {"dark", QPalette(QColor(53, 53, 53), QColor(45, 45, 45)), true}};
  for (const Appearance& a : appearances) {
    SCOPED_TRACE(a.name);
    QApplication::setPalette(a.palette);
    settle(20);
    EXPECT_EQ(g_darkMode, a.dark);
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Kept beside the build for a person to look at.
    QDir().mkpath(QStringLiteral(ZV_BINARY_DIR "/test-output"));
    shot.save(QStringLiteral(ZV_BINARY_DIR "/test-output/cant-load-image-%1.png").arg(QLatin1String(a.name)));
    const QRgb ground = shot.pixel(5, 5);
    // The headline is centred; the reason starts 24 points below the middle.
    const int middle = shot.height() / 2;
    EXPECT_GE(ImageViewInkContrast(shot, ground, middle - 40, middle + 22), 4.5) << "\"Can't Load Image\"";
    EXPECT_GE(ImageViewInkContrast(shot, ground, middle + 22, middle + 90), 4.5) << "the reason";
  }
  QApplication::setPalette(original);
  settle(20);
  EXPECT_FALSE(g_darkMode);
}
