// Thumbnails as the library window shows them, across a quit and the next launch.

#include "ZPEffectSets.h"
#include "ZPThumbnailView.h"
#include "ZPThumbnails.h"
#include "ZPUiTestSupport.h"

#include <QImage>
#include <QRegion>
#include <QTest>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// More photos than the window shows at once.
constexpr int kThumbsWindowPhotos = 40;

bool thumbsWindowNear(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 90;
}

// The Trips library with an effect set "Inverted" (F1) and Rome holding red photos, each of its
// own file.
class ZPThumbnailsWindowTest : public TripsLibraryTest {
 protected:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    savedSets = ZPEffectSets::shared().sets();
    ZPEffectSets::shared().sets().clear();
    ZPEffectSets::shared().sets()[QStringLiteral("Inverted")] = {ZPFilterEntry(QStringLiteral("CIColorInvert"))};
    controller->effectSetsChanged();
  }
  void TearDown() override {
    ZPEffectSets::shared().sets() = savedSets;
    if (controller) controller->effectSetsChanged();
    TripsLibraryTest::TearDown();
  }
  static ZPFolder* rome(ZPWindowController* wc) {
    return static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Rome")));
  }
  // The colour in the middle of the photo's cell, as the grid draws it now.
  static QColor cellColour(ZPThumbnailView* grid, std::uint32_t index) {
    const QRect cell = grid->rectForPicture(index).toAlignedRect();
    return grid->grab(cell).toImage().pixelColor(cell.width() / 2, cell.height() / 2);
  }
  static bool shownWhole(ZPThumbnailView* grid, std::uint32_t index) {
    const QRect cell = grid->rectForPicture(index).toAlignedRect();
    return grid->visibleRegion().intersected(cell) == QRegion(cell);
  }
  // The thumbnails of the photos have come (none waits).
  static bool thumbnailsMade(const ZPPhotoList& photos) {
    for (const auto& photo : photos)
      if (photo->waitingForThumbnail() || !ZPThumbnails::hasThumbnail(*photo)) return false;
    return true;
  }
  // A key pressed where the keyboard is in the window.
  void key(ZPWindowController* wc, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    controller->orderFront(wc->window());
    settle(20);
    QTest::keyClick(wc->thumbnailView(), Qt::Key(key), modifiers);
    settle(50);
  }

  QMap<QString, ZPEffectChain> savedSets;
};

}  // namespace

// An effect given to every photo reaches every thumbnail, also of the photos out of sight at the
// time, in this run and the next: with the thumbnails of a folder of red photos made (the grid
// scrolled to its end and back), Ctrl+A, F1 (the set inverting them), Ctrl+S and Ctrl+Q at once;
// at the next launch End shows the last photos cyan, as they are now, not red as they were.
TEST_F(ZPThumbnailsWindowTest, TheNextLaunchShowsTheEffectOnEveryThumbnail) {
  ZPWindowController* wc = openTripsWindow();
  ASSERT_NE(wc, nullptr);
  QDir().mkpath(home.file(QStringLiteral("pictures")));
  for (int i = 0; i < kThumbsWindowPhotos; ++i)
    appendPhotoOfFile(wc->library(), rome(wc),
                      writeSolidJpeg(home.file(QStringLiteral("pictures/Red %1.jpg").arg(i, 2, 10, QLatin1Char('0'))),
                                     QSize(240, 180), Qt::red));
  wc->resetList(rome(wc));
  settle(50);
  ZPThumbnailView* grid = wc->thumbnailView();
  const ZPPhotoList photos = rome(wc)->photos();
  ASSERT_EQ(photos.size(), std::size_t(kThumbsWindowPhotos));
  const std::uint32_t last = kThumbsWindowPhotos - 1;
  key(wc, Qt::Key_End);
  ASSERT_TRUE(zvtest::waitUntil([&] { return shownWhole(grid, last) && thumbnailsMade({photos.back()}); }, 10000));
  ASSERT_NE(photos.back()->thumbnailDate(), 0u) << "the thumbnail file was written";
  key(wc, Qt::Key_Home);
  ASSERT_TRUE(zvtest::waitUntil([&] { return thumbnailsMade({photos.front()}); }, 10000));
  ASSERT_FALSE(grid->visibleRegion().intersects(grid->rectForPicture(last).toAlignedRect()))
      << "the window shows every photo: none is out of sight";
  ASSERT_TRUE(thumbsWindowNear(cellColour(grid, 0), Qt::red)) << cellColour(grid, 0).name().toStdString();

  key(wc, Qt::Key_A, Qt::ControlModifier);
  key(wc, Qt::Key_F1);
  for (const auto& photo : photos) ASSERT_EQ(photo->filterDicts().size(), 1u);
  EXPECT_TRUE(zvtest::waitUntil([&] { return thumbsWindowNear(cellColour(grid, 0), Qt::cyan); }, 10000))
      << "the photo in sight shows the effect";
  key(wc, Qt::Key_S, Qt::ControlModifier);
  key(wc, Qt::Key_Q, Qt::ControlModifier);
  ASSERT_TRUE(zvtest::waitUntil([&] { return controller->hasTerminated(); }, 5000));
  ASSERT_TRUE(QString::fromUtf8(zvtest::readFile(path + QStringLiteral("/Photo.xml")))
                  .contains(QStringLiteral("CIColorInvert")));

  // The next launch opens the library where it was and shows Rome again.
  relaunch();
  wc = windowControllerFor(*controller, path);
  ASSERT_NE(wc, nullptr);
  if (wc->shownFolder() != rome(wc)) wc->resetList(rome(wc));
  settle(50);
  grid = wc->thumbnailView();
  const ZPPhotoList reopened = rome(wc)->photos();
  ASSERT_EQ(reopened.size(), std::size_t(kThumbsWindowPhotos));
  key(wc, Qt::Key_End);
  ASSERT_TRUE(zvtest::waitUntil([&] { return shownWhole(grid, last) && thumbnailsMade({reopened.back()}); }, 10000));
  settle(50);
  const QColor shown = cellColour(grid, last);
  EXPECT_TRUE(thumbsWindowNear(shown, Qt::cyan)) << "the last photo shows " << shown.name().toStdString();
}
