// Thumbnails as the library window shows them, across a quit and the next launch.

#include "FileStamp.h"
#include "ThumbnailFiles.h"
#include "ZPEffectSets.h"
#include "ZPThumbnailMaker.h"
#include "ZPThumbnailView.h"
#include "ZPThumbnails.h"
#include "ZPUiTestSupport.h"

#include <QImage>
#include <QImageReader>
#include <QRegion>
#include <QTest>

#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

  // Rome holds one photo of `file` and the window shows it: its thumbnail made (its file written),
  // the library saved with File > Save and its window closed. The thumbnail file's path and date.
  void madeSavedAndClosed(const QString& file, QString* thumbnail, quint64* date) {
    ZPWindowController* wc = openTripsWindow();
    ASSERT_NE(wc, nullptr);
    rome(wc)->photos().clear();
    const std::shared_ptr<ZPPhoto> photo = appendPhotoOfFile(wc->library(), rome(wc), file);
    wc->resetList(rome(wc));
    settle(50);
    ASSERT_TRUE(zvtest::waitUntil([&] { return thumbnailsMade({photo}) && photo->thumbnailDate() != 0; }, 10000));
    ZPThumbnails::queue().waitUntilIdle();
    *thumbnail = ZPThumbnails::thumbnailPath(*photo);
    *date = photo->thumbnailDate();
    wc->markDirty();
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
    settle(50);
    wc->window()->close();
    settle(50);
  }
  // The library opened again in its window showing Rome, and the grid has drawn its photo's
  // thumbnail (the queue is idle); the window's controller.
  ZPWindowController* openedAgainShowingTheThumbnail() {
    ZPWindowController* wc = openTripsWindow();
    EXPECT_NE(wc, nullptr);
    if (!wc) return nullptr;
    if (wc->shownFolder() != rome(wc)) wc->resetList(rome(wc));
    settle(50);
    EXPECT_EQ(rome(wc)->photos().size(), 1u);
    EXPECT_TRUE(zvtest::waitUntil([&] { return thumbnailsMade(rome(wc)->photos()); }, 10000));
    ZPThumbnails::queue().waitUntilIdle();
    settle(50);
    return wc;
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

// A disk mounted again comes under another device number (USB and network disks, a loop disk):
// its files keep their inodes, times and bytes. The library opened again after its photo's file
// is found there (the thumbnail's record rewritten as the file on another device would have left
// it) shows the thumbnail it had, and the thumbnail file is not written again: the same file of the
// same date, naming the device from then on, so that the launch after reads nothing (its status
// stays). The same file rewritten at its length with its time put back gets a new thumbnail.
TEST_F(ZPThumbnailsWindowTest, AThumbnailIsKeptWhenItsFilesDiskIsMountedAgainUnderAnotherNumber) {
  QDir().mkpath(home.file(QStringLiteral("pictures")));
  int number = 0;
  for (const bool rewritten : {false, true}) {
    SCOPED_TRACE(rewritten ? "its bytes rewritten, their time put back" : "its device alone");
    const QString file =
        writeSolidJpeg(home.file(QStringLiteral("pictures/Red %1.jpg").arg(++number)), QSize(400, 300), Qt::red);
    // A comment that can change without changing the picture.
    QByteArray jpeg = zvtest::readFile(file);
    jpeg.insert(2, QByteArray("\xFF\xFE\x00\x06"
                              "abcd",
                              8));
    ASSERT_TRUE(zvtest::writeFile(file, jpeg));
    QString thumbnail;
    quint64 date = 0;
    ASSERT_NO_FATAL_FAILURE(madeSavedAndClosed(file, &thumbnail, &date));
    const FileStamp image = FileStamp::of(file);
    if (rewritten) {
      struct stat before;
      ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
      jpeg[6] = 'z';
      ASSERT_TRUE(zvtest::writeFile(file, jpeg));
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    }
    ASSERT_TRUE(zvtest::setThumbnailRecordDevice(thumbnail, image.device + 7));
    const FileStamp remounted = FileStamp::of(thumbnail);

    ZPWindowController* wc = openedAgainShowingTheThumbnail();
    ASSERT_NE(wc, nullptr);
    EXPECT_TRUE(thumbsWindowNear(cellColour(wc->thumbnailView(), 0), Qt::red))
        << cellColour(wc->thumbnailView(), 0).name().toStdString();
    const FileStamp opened = FileStamp::of(thumbnail);
    EXPECT_EQ(opened.inode != remounted.inode, rewritten) << "the thumbnail file was written again";
    EXPECT_EQ(quint64(opened.modified / 1000000000), date) << "the date the catalogue keeps";
    EXPECT_EQ(zvtest::thumbnailRecordDevice(thumbnail), image.device);
    wc->window()->close();
    settle(50);

    // The launch after: the thumbnail is current as it stands.
    wc = openedAgainShowingTheThumbnail();
    ASSERT_NE(wc, nullptr);
    EXPECT_EQ(FileStamp::of(thumbnail), opened) << "the thumbnail file was changed again";
    wc->window()->close();
    settle(50);
  }
}

// The thumbnail folder holds the program's own files. A link there in a photo's thumbnail's place
// (to a text file of the user's, or dangling), a JPEG claiming 12000 x 12000 pixels in a few
// kilobytes or a PNG, with the date the catalogue keeps, is replaced when the library is opened
// again and its grid shows the photo: the user's text stays as it was, nothing is made where the
// dangling link points, the place holds a JPEG thumbnail of the photo, and the grid shows the
// photo's picture. What stood there is never decoded: the thumbnail made is read back once, and no
// more while the grid goes on being drawn.
TEST_F(ZPThumbnailsWindowTest, AnythingButAThumbnailInAThumbnailsPlaceIsReplacedNotFollowed) {
  using Kind = zvtest::ThumbnailStandIn;
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {{"a link to a text file", Kind::LinkToText},
               {"a dangling link", Kind::DanglingLink},
               {"a JPEG claiming 12000 x 12000 pixels", Kind::HugeJpeg},
               {"a PNG", Kind::Png}};
  QDir().mkpath(home.file(QStringLiteral("pictures")));
  QDir().mkpath(home.file(QStringLiteral("Documents")));
  const QString notes = home.file(QStringLiteral("Documents/notes.txt"));
  const QString nowhere = home.file(QStringLiteral("Documents/made.jpg"));
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(zvtest::writeFile(notes, "my notes"));
    const QString file =
        writeSolidJpeg(home.file(QStringLiteral("pictures/Red %1.jpg").arg(++number)), QSize(400, 300), Qt::red);
    QString thumbnail;
    quint64 date = 0;
    ASSERT_NO_FATAL_FAILURE(madeSavedAndClosed(file, &thumbnail, &date));
    ASSERT_TRUE(zvtest::putInThumbnailsPlace(thumbnail, c.kind, notes, nowhere, date));
    const int decodes = ZPThumbnailMaker::thumbnailFileDecodes();

    ZPWindowController* wc = openedAgainShowingTheThumbnail();
    ASSERT_NE(wc, nullptr);
    ZPThumbnailView* grid = wc->thumbnailView();
    EXPECT_TRUE(zvtest::waitUntil([&] { return thumbsWindowNear(cellColour(grid, 0), Qt::red); }, 5000))
        << cellColour(grid, 0).name().toStdString();
    EXPECT_EQ(zvtest::readFile(notes), QByteArray("my notes"));
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(thumbnail).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "a link stands in the thumbnail's place";
    QImageReader reader(thumbnail);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), QSize(240, 180));
    EXPECT_EQ(zvtest::thumbnailRecordDevice(thumbnail), FileStamp::of(file).device) << "it names its image";
    // The grid drawn again and again reads no thumbnail file again.
    const int shown = ZPThumbnailMaker::thumbnailFileDecodes();
    EXPECT_LE(shown - decodes, 1);
    for (int i = 0; i < 10; ++i) {
      grid->update();
      settle(20);
    }
    ZPThumbnails::queue().waitUntilIdle();
    settle(20);
    EXPECT_EQ(ZPThumbnailMaker::thumbnailFileDecodes(), shown);
    EXPECT_FALSE(rome(wc)->photos().front()->waitingForThumbnail());
    wc->window()->close();
    settle(50);
    QFile::remove(nowhere);
  }
}
