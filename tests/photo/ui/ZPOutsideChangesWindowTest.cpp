// What a library window shows of a photo whose image file another program changed while the
// library was open: the grid and the image view follow the file, and what the user gave the photo
// stays.

#include "FifoGuard.h"
#include "FileStamp.h"
#include "KXLogger.h"
#include "WheelDriver.h"
#include "WorkQueue.h"
#include "ZPDateDialog.h"
#include "ZPDisplayImages.h"
#include "ZPFileDates.h"
#include "ZPFileRef.h"
#include "ZPImageView.h"
#include "ZPKeywordDialog.h"
#include "ZPThumbnailView.h"
#include "ZPThumbnails.h"
#include "ZPUiTestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// A JPEG whose left half is one colour and right half another.
QByteArray outsideJpeg(QSize size, QColor left, QColor right) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(right);
  QPainter painter(&image);
  painter.fillRect(0, 0, size.width() / 2, size.height(), left);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(QImageWriter(&buffer, "jpeg").write(image));
  return bytes;
}

QByteArray outsideJpeg(QSize size, QColor colour) { return outsideJpeg(size, colour, colour); }

// Whether the colour is near the named one (JPEG and the grid's highlight move them a little).
bool outsideIs(const QColor& c, Qt::GlobalColor named) {
  const QColor n(named);
  return std::abs(c.red() - n.red()) < 80 && std::abs(c.green() - n.green()) < 80 && std::abs(c.blue() - n.blue()) < 80;
}

quint64 outsideInode(const QString& path) {
  struct stat st;
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

struct stat outsideStat(const QString& path) {
  struct stat st = {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return st;
}

// Gives the file the modification time of `from`, as touch -r, cp -p or rsync -t do.
void outsideKeepTime(const QString& path, const struct stat& from) {
  const struct timespec times[2] = {from.st_atim, from.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

bool outsideSameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A PNG of one colour made `length` bytes long by a comment before its end: pictures of different
// pixel sizes of one length.
QByteArray outsidePng(QSize size, QColor colour, qsizetype length) {
  QByteArray png = zvtest::onePng(size, colour);
  const qsizetype pad = length - png.size() - 12 - 8;
  EXPECT_GE(pad, 0);
  png.insert(png.size() - 12,
             zvtest::pngChunk("tEXt", QByteArray("Comment", 8) + QByteArray(std::max<qsizetype>(0, pad), 'x')));
  return png;
}

// The Trips library's Rome with a photo and one of another file after it, both of 300 x 200
// pixels; the first gets a caption, keywords, a mark and an inverting effect.
class ZPOutsideChangesWindowTest : public TripsLibraryTest {
 protected:
  static constexpr QSize kSize{300, 200};
  // A thumbnail of 240 x 160 drawn at half its size.
  static constexpr int kDrawnPixels = 120 * 80;

  void SetUp() override {
    TripsLibraryTest::SetUp();
    openWindow();
  }
  // The Trips library opened in its window (again), and its Rome, grid and image view.
  void openWindow() {
    wc = openTripsWindow();
    ASSERT_NE(wc, nullptr);
    rome = static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Rome")));
    ASSERT_NE(rome, nullptr);
    grid = wc->thumbnailView();
    view = wc->imageView();
  }
  void TearDown() override {
    ZPDisplayImageLoader::waitUntilIdle();
    TripsLibraryTest::TearDown();
  }
  // The photo (first in Rome) of a new file `name` holding `bytes`, and a second photo after it.
  void addPhotos(const QString& name, const QByteArray& bytes) {
    rome->photos().clear();
    file = home.file(QStringLiteral("pictures/") + name);
    ASSERT_TRUE(zvtest::writeFile(file, bytes));
    photo = appendPhotoOfFile(wc->library(), rome, file);
    other = appendPhotoOfFile(
        wc->library(), rome,
        writeSolidJpeg(home.file(QStringLiteral("pictures/other-") + name), kSize, QColor(128, 128, 128)));
    wc->resetList(rome);
    settle(50);
    ASSERT_EQ(wc->shownFolder(), rome);
  }
  void click(std::uint32_t index) {
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(index).center().toPoint());
    settle(20);
  }
  // The pixels of the photo's cell, as the grid (the window's, or `in`) draws it now, that are near
  // the colour; -1 while that grid shows no photo.
  int cellPixels(Qt::GlobalColor colour, ZPThumbnailView* in = nullptr) {
    ZPThumbnailView* shown = in ? in : grid;
    if (!shown->folder() || shown->folder()->photos().empty()) return -1;
    const QImage shot = shown->grab(shown->rectForPicture(0).toAlignedRect()).toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (outsideIs(shot.pixelColor(x, y), colour)) ++count;
    return count;
  }
  // Whether the grid shows the whole picture of the photo in the colour, and none of `gone`.
  bool cellShows(Qt::GlobalColor colour, Qt::GlobalColor gone) {
    return cellPixels(colour) >= kDrawnPixels * 9 / 10 && cellPixels(gone) == 0;
  }
  // The colours of the image view's picture at its top, middle and bottom, when it shows one of
  // the photo.
  std::vector<QColor> viewColours() {
    ZPDisplayImageLoader::waitUntilIdle();
    QCoreApplication::processEvents();
    if (view->photo() != photo || view->isLoading() || view->displayImage().isNull()) return {};
    const QImage shot = view->grab().toImage();
    const QRectF r = view->imageRect();
    std::vector<QColor> colours;
    for (const double at : {0.1, 0.5, 0.9})
      colours.push_back(shot.pixelColor(QPointF(r.center().x(), r.top() + r.height() * at).toPoint()));
    return colours;
  }
  bool viewShows(Qt::GlobalColor colour) {
    const std::vector<QColor> colours = viewColours();
    return !colours.empty() &&
           std::all_of(colours.cbegin(), colours.cend(), [&](const QColor& c) { return outsideIs(c, colour); });
  }
  // The grid's scroll area, and the pixels it shows now near the colour.
  QScrollArea* gridScroll() const { return wc->window()->findChild<QScrollArea*>(QStringLiteral("thumbnailScroll")); }
  int shownPixels(Qt::GlobalColor colour) const {
    const QImage shot = gridScroll()->viewport()->grab().toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (outsideIs(shot.pixelColor(x, y), colour)) ++count;
    return count;
  }
  // The wheel turned over the grid, a few notches at a time, each stretch drawn, until the grid is
  // at its end (down) or its start.
  void scrollGrid(bool down) {
    QScrollBar* bar = gridScroll()->verticalScrollBar();
    for (int i = 0; i < 400 && (down ? bar->value() < bar->maximum() : bar->value() > 0); ++i) {
      ASSERT_TRUE(zvtest::turnWheel(gridScroll()->viewport(), down ? -2 : 2));
      settle(5);
    }
    ASSERT_EQ(bar->value(), down ? bar->maximum() : 0);
  }
  // Another library's window in front of this one.
  void sendBehindThis() {
    sendBehind();
    ASSERT_FALSE(wc->window()->isActiveWindow());
  }
  void bringToFront() {
    controller->orderFront(wc->window());
    settle(50);
    ASSERT_TRUE(wc->window()->isActiveWindow());
  }
  // The photo's element in Photo.xml after File > Save (the whole catalogue in *all).
  QString savedPhoto(QString* all = nullptr) {
    EXPECT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
    settle(50);
    const QString saved = QString::fromUtf8(zvtest::readFile(path + QStringLiteral("/Photo.xml")));
    if (all) *all = saved;
    const qsizetype at = saved.indexOf(QStringLiteral("id=\"%1\"").arg(photo->guid()));
    if (at < 0) return {};
    return saved.mid(at, saved.indexOf(QStringLiteral("</photo>"), at) - at);
  }

  ZPWindowController* wc = nullptr;
  ZPFolder* rome = nullptr;
  ZPThumbnailView* grid = nullptr;
  ZPImageView* view = nullptr;
  QString file;
  std::shared_ptr<ZPPhoto> photo, other;
};

}  // namespace

// A photo's file changed by another program while the library is open: rewritten in place (the
// same inode), replaced by a new file renamed over it, a named pipe for a while and a picture
// again, truncated and then completed. Once the photo is chosen in the grid again, or its window
// comes to the front again, the grid's cell and the image view show the new picture whole, with
// the photo's effect (inverted: blue shows yellow), and Photo.xml after File > Save keeps its
// caption, keywords, mark and effect.
TEST_F(ZPOutsideChangesWindowTest, APhotoWhoseFileChangedOutsideShowsTheNewPicture) {
  const QByteArray red = outsideJpeg(kSize, Qt::red);
  const QByteArray blue = outsideJpeg(kSize, Qt::blue);
  std::optional<zvtest::FifoGuard> fifo;
  const auto inPlace = [&](const QByteArray& bytes) {
    const quint64 inode = outsideInode(file);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(out.write(bytes), bytes.size());
    out.close();
    ASSERT_EQ(outsideInode(file), inode) << "the file was not written in place";
  };
  const auto renamedOver = [&](const QByteArray& bytes) {
    const QString beside = file + QStringLiteral(".new");
    ASSERT_TRUE(zvtest::writeFile(beside, bytes));
    ASSERT_EQ(::rename(QFile::encodeName(beside).constData(), QFile::encodeName(file).constData()), 0);
  };
  const auto pipe = [&](const QByteArray&) {
    ASSERT_TRUE(QFile::remove(file));
    fifo.emplace(file, std::chrono::minutes(2));
    ASSERT_TRUE(fifo->made());
  };
  const auto pictureAgain = [&](const QByteArray& bytes) {
    fifo->free();
    ASSERT_TRUE(zvtest::writeFile(file, bytes));
  };
  using Change = std::function<void(const QByteArray&)>;
  struct Step {
    Change change;
    QByteArray bytes;
    bool whole;  // the file holds the whole new picture
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool byActivation;
  };
  const Case cases[] = {
      {"rewritten in place", {{inPlace, blue, true}}, false},
      {"a new file renamed over it", {{renamedOver, blue, true}}, false},
      {"rewritten in place behind the window", {{inPlace, blue, true}}, true},
      {"a new file renamed over it behind the window", {{renamedOver, blue, true}}, true},
      {"a named pipe, then a picture again", {{pipe, {}, false}, {pictureAgain, blue, true}}, false},
      {"truncated, then completed", {{inPlace, blue.left(blue.size() / 3), false}, {inPlace, blue, true}}, false},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    addPhotos(QStringLiteral("photo-%1.jpg").arg(++number), red);
    photo->setCaption(QStringLiteral("Evening"));
    photo->setKeywordList(QStringLiteral("harbour boats"));
    photo->setMarked(true);
    photo->filterDicts().push_back(ZPFilterEntry(QStringLiteral("CIColorInvert")));
    photo->updateForFilters();
    wc->markDirty();
    click(0);
    ASSERT_EQ(wc->detailPhoto(), photo);
    ASSERT_TRUE(zvtest::waitUntil([&] { return cellShows(Qt::cyan, Qt::yellow) && viewShows(Qt::cyan); }, 10000))
        << "the red picture, inverted, is shown";
    if (c.byActivation) {
      // Another window comes to the front while the file changes; then this one again.
      sendBehindThis();
    } else {
      click(1);
      ASSERT_EQ(wc->detailPhoto(), other);
    }
    for (const Step& step : c.steps) {
      step.change(step.bytes);
      if (c.byActivation) {
        bringToFront();
      } else {
        click(0);
        ASSERT_EQ(wc->detailPhoto(), photo);
      }
      if (step.whole) {
        EXPECT_TRUE(zvtest::waitUntil([&] { return cellShows(Qt::yellow, Qt::cyan); }, 10000))
            << "the grid shows " << cellPixels(Qt::yellow) << " pixels of the new picture and " << cellPixels(Qt::cyan)
            << " of the old one";
        EXPECT_TRUE(zvtest::waitUntil([&] { return viewShows(Qt::yellow); }, 10000))
            << "the image view shows " << (viewColours().empty() ? "no picture" : "another picture");
      } else {
        // Nothing of the old picture is shown.
        EXPECT_TRUE(zvtest::waitUntil([&] { return cellPixels(Qt::cyan) == 0; }, 10000));
        EXPECT_TRUE(zvtest::waitUntil([&] {
          const std::vector<QColor> colours = viewColours();
          return std::none_of(colours.cbegin(), colours.cend(), [](const QColor& c) { return outsideIs(c, Qt::cyan); });
        }));
        if (!c.byActivation) click(1);
      }
    }
    EXPECT_EQ(photo->caption(), QStringLiteral("Evening"));
    EXPECT_EQ(photo->keywordList(), QStringLiteral("harbour boats"));
    EXPECT_TRUE(photo->isMarked());
    ASSERT_EQ(photo->filterDicts().size(), 1u);
    QString catalogue;
    const QString saved = savedPhoto(&catalogue);
    EXPECT_TRUE(saved.contains(QStringLiteral("<caption>Evening</caption>"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("<mark>1</mark>"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("CIColorInvert"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("<keys>"))) << saved.toStdString();
    EXPECT_TRUE(catalogue.contains(QStringLiteral("keyword=\"harbour\"")));
    EXPECT_TRUE(catalogue.contains(QStringLiteral("keyword=\"boats\"")));
    fifo.reset();
  }
}

// A crop made on a picture that a file of another pixel size took the place of covers the same
// part of the new picture, as after relinking the photo to a file of that size: the right half of
// a 600 x 400 picture (blue) becomes the right half of the 300 x 200 one put there (magenta), the
// grid and the image view show that half alone, and Photo.xml after File > Save holds the fitted
// crop.
TEST_F(ZPOutsideChangesWindowTest, ACropOfThePictureBeforeIsFittedAsARelinkFitsIt) {
  addPhotos(QStringLiteral("cropped.jpg"), outsideJpeg(QSize(600, 400), Qt::green, Qt::blue));
  photo->setCropRect(QRectF(300, 0, 300, 400));
  photo->updateForFilters();
  click(0);
  ASSERT_EQ(wc->detailPhoto(), photo);
  ASSERT_TRUE(zvtest::waitUntil([&] { return cellPixels(Qt::blue) > 0 && viewShows(Qt::blue); }, 10000));
  ASSERT_EQ(cellPixels(Qt::green), 0);
  click(1);
  wc->library()->setDirty(false);

  const QString beside = file + QStringLiteral(".new");
  ASSERT_TRUE(zvtest::writeFile(beside, outsideJpeg(QSize(300, 200), Qt::yellow, Qt::magenta)));
  ASSERT_EQ(::rename(QFile::encodeName(beside).constData(), QFile::encodeName(file).constData()), 0);
  click(0);
  EXPECT_TRUE(zvtest::waitUntil([&] { return photo->cropRect() == QRectF(150, 0, 150, 200); }, 10000))
      << photo->cropRect().x() << ", " << photo->cropRect().y() << ", " << photo->cropRect().width() << " x "
      << photo->cropRect().height();
  EXPECT_TRUE(zvtest::waitUntil(
      [&] { return cellPixels(Qt::magenta) > 0 && cellPixels(Qt::blue) == 0 && viewShows(Qt::magenta); }, 10000));
  EXPECT_EQ(cellPixels(Qt::yellow), 0) << "the grid shows the part left of the crop";
  EXPECT_TRUE(wc->library()->isDirty());
  const QString saved = savedPhoto();
  EXPECT_TRUE(saved.contains(QStringLiteral("{{150, 0}, {150, 200}}"))) << saved.toStdString();
}

// Cells drawn after another program changed their files show the files as they are now, the
// window staying in front: forty photos, every thumbnail drawn once, then the twenty below the
// fold rewritten (red to blue) and the grid scrolled down to them with the wheel, in this run and
// after the library was closed and opened again; and a folder, drawn once, rewritten while the
// window was behind and shown after the window came to the front. The grid shows blue there and
// no red.
TEST_F(ZPOutsideChangesWindowTest, CellsDrawnAfterTheirFilesChangedShowThemAsTheyAreNow) {
  enum class Way { Scrolled, ScrolledAfterReopening, FolderShownAfterComingToFront };
  struct Case {
    const char* name;
    Way way;
  };
  const Case cases[] = {
      {"scrolled into view with the wheel", Way::Scrolled},
      {"scrolled into view after the library was opened again", Way::ScrolledAfterReopening},
      {"a folder shown after the window came to the front", Way::FolderShownAfterComingToFront},
  };
  constexpr int kPhotos = 40;
  const QByteArray red = outsideJpeg(kSize, Qt::red);
  const QByteArray blue = outsideJpeg(kSize, Qt::blue);
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folderName =
        c.way == Way::FolderShownAfterComingToFront ? QStringLiteral("Paris") : QStringLiteral("Rome");
    const auto folderNamed = [&] { return static_cast<ZPFolder*>(containerNamed(wc->library(), folderName)); };
    ZPFolder* folder = folderNamed();
    folder->photos().clear();
    QStringList files;
    for (int i = 0; i < kPhotos; ++i) {
      files << home.file(QStringLiteral("pictures/%1/grid-%2.jpg").arg(++number).arg(i));
      ASSERT_TRUE(zvtest::writeFile(files.back(), red));
      appendPhotoOfFile(wc->library(), folder, files.back());
    }
    wc->markDirty();
    // Every thumbnail drawn once: the grid scrolled to its end and back.
    const auto drawAll = [&] {
      wc->resetList(folderNamed());
      settle(50);
      ASSERT_EQ(wc->shownFolder(), folderNamed());
      scrollGrid(true);
      ASSERT_TRUE(zvtest::waitUntil([&] {
        const ZPPhotoList& photos = folderNamed()->photos();
        return std::all_of(photos.cbegin(), photos.cend(),
                           [](const std::shared_ptr<ZPPhoto>& p) { return ZPThumbnails::hasThumbnail(*p); });
      }));
      scrollGrid(false);
      ASSERT_TRUE(zvtest::waitUntil([&] { return shownPixels(Qt::red) > 0 && shownPixels(Qt::blue) == 0; }));
    };
    drawAll();
    if (c.way == Way::ScrolledAfterReopening) {
      wc = saveAndReopenTripsWindow(wc);
      ASSERT_NE(wc, nullptr);
      grid = wc->thumbnailView();
      view = wc->imageView();
      drawAll();
    }
    int from = kPhotos / 2;
    if (c.way == Way::FolderShownAfterComingToFront) {
      wc->resetList(containerNamed(wc->library(), QStringLiteral("Rome")));
      settle(50);
      sendBehindThis();
      from = 0;
    }
    for (int i = from; i < kPhotos; ++i) ASSERT_TRUE(zvtest::writeFile(files[i], blue));
    if (c.way == Way::FolderShownAfterComingToFront) {
      bringToFront();
      wc->resetList(folderNamed());
      settle(50);
      ASSERT_EQ(wc->shownFolder(), folderNamed());
    } else {
      ASSERT_TRUE(wc->window()->isActiveWindow()) << "the window stayed in front";
      scrollGrid(true);
    }
    EXPECT_TRUE(zvtest::waitUntil([&] {
      return shownPixels(Qt::red) == 0 && shownPixels(Qt::blue) >= 2 * kDrawnPixels;
    })) << "the grid shows "
        << shownPixels(Qt::red) << " pixels of the old pictures and " << shownPixels(Qt::blue) << " of the new ones";
    folderNamed()->photos().clear();
    wc->resetList(folderNamed());
    settle(20);
  }
}

// A photo whose file held no picture when it was added (a download still arriving: nothing in it
// yet) shows the placeholder in the grid and "Can't Load Image" in the image view; once the file
// is complete, the grid and the view show the picture without the photo being chosen again, when
// the window comes to the front again or when the grid is scrolled away and back with the wheel.
TEST_F(ZPOutsideChangesWindowTest, APhotoWhoseFileHeldNoPictureShowsItOnceTheFileIsComplete) {
  struct Case {
    const char* name;
    bool byActivation;
  };
  const Case cases[] = {{"its window comes to the front again", true}, {"the grid is scrolled away and back", false}};
  const QByteArray blue = outsideJpeg(kSize, Qt::blue);
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    addPhotos(QStringLiteral("download-%1.jpg").arg(++number), QByteArray());
    // Enough photos after it that the grid scrolls.
    for (int i = 0; i < 20; ++i)
      appendPhotoOfFile(wc->library(), rome,
                        writeSolidJpeg(home.file(QStringLiteral("pictures/more-%1-%2.jpg").arg(number).arg(i)), kSize,
                                       QColor(128, 128, 128)));
    wc->resetList(rome);
    settle(50);
    click(0);
    ASSERT_EQ(wc->detailPhoto(), photo);
    ASSERT_TRUE(zvtest::waitUntil([&] {
      ZPDisplayImageLoader::waitUntilIdle();
      ZPThumbnails::queue().waitUntilIdle();
      return !view->isLoading() && view->loadFailed();
    })) << "\"Can't Load Image\"";
    settle(50);
    ASSERT_EQ(cellPixels(Qt::blue), 0);
    if (c.byActivation) sendBehindThis();
    ASSERT_TRUE(zvtest::writeFile(file, blue));
    if (c.byActivation) {
      bringToFront();
    } else {
      scrollGrid(true);
      scrollGrid(false);
    }
    EXPECT_TRUE(zvtest::waitUntil([&] { return cellPixels(Qt::blue) >= kDrawnPixels * 9 / 10; }))
        << "the grid shows " << cellPixels(Qt::blue) << " pixels of the picture";
    EXPECT_TRUE(zvtest::waitUntil([&] { return viewShows(Qt::blue); }))
        << (view->loadFailed() ? "\"Can't Load Image\"" : "another picture");
    EXPECT_EQ(wc->detailPhoto(), photo);
  }
}

// The status-change time and the inode tell a file from the one the pictures were made of where
// its length and modification time don't: another program rewrites it in place at its length and
// puts its modification time back (touch -r), or the folder it is reached through is pointed at
// a restored copy of its length and time (rsync -t, a restore), made with it in one tick of the
// clock. Chosen again, the photo shows the new picture in the grid and the image view, and its
// crop of the right half covers the right half of the new picture, of another pixel size, also in
// Photo.xml after File > Save.
TEST_F(ZPOutsideChangesWindowTest, AFileOfTheSameLengthAndTimeInThePicturesPlaceIsFound) {
  struct Case {
    const char* name;
    bool restoredCopy;  // else rewritten in place
  };
  const Case cases[] = {{"rewritten in place, its time put back", false},
                        {"a restored copy of its length and time", true}};
  const QByteArray probe = zvtest::onePng(QSize(600, 400), Qt::blue);
  const qsizetype length = std::max(probe.size(), zvtest::onePng(kSize, Qt::red).size()) + 64;
  const QByteArray red = outsidePng(kSize, Qt::red, length);
  const QByteArray blue = outsidePng(QSize(600, 400), Qt::blue, length);
  ASSERT_EQ(red.size(), blue.size());
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++number;
    const QString sets = home.file(QStringLiteral("pictures/sets-%1/").arg(number));
    const QString one = sets + QStringLiteral("one/photo.png"), two = sets + QStringLiteral("two/photo.png");
    const QString link = sets + QStringLiteral("current");
    if (c.restoredCopy) {
      ASSERT_TRUE(zvtest::writeFile(one, red));
      ASSERT_TRUE(zvtest::writeFile(two, blue));
      // One modification time, and the same status-change time: given in one tick of the clock.
      const struct stat time = outsideStat(one);
      ZPThumbnails::queue().waitUntilIdle();
      ZPDisplayImageLoader::waitUntilIdle();
      for (int tries = 0; tries < 1000; ++tries) {
        outsideKeepTime(one, time);
        outsideKeepTime(two, time);
        if (outsideSameTime(outsideStat(one).st_ctim, outsideStat(two).st_ctim)) break;
      }
      ASSERT_TRUE(outsideSameTime(outsideStat(one).st_ctim, outsideStat(two).st_ctim))
          << outsideStat(one).st_ctim.tv_nsec << " " << outsideStat(two).st_ctim.tv_nsec;
      ASSERT_EQ(::symlink("one", QFile::encodeName(link).constData()), 0);
      rome->photos().clear();
      file = link + QStringLiteral("/photo.png");
      photo = appendPhotoOfFile(wc->library(), rome, file);
      other = appendPhotoOfFile(wc->library(), rome,
                                writeSolidJpeg(sets + QStringLiteral("other.jpg"), kSize, QColor(128, 128, 128)));
      wc->resetList(rome);
      settle(50);
    } else {
      addPhotos(QStringLiteral("same-length-%1.png").arg(number), red);
    }
    photo->setCropRect(QRectF(150, 0, 150, 200));
    photo->updateForFilters();
    // The cell shows the crop whole (a thumbnail of 150 x 200 pixels, drawn at half), and none of
    // the other colour.
    const auto cropShown = [&](Qt::GlobalColor colour, Qt::GlobalColor gone) {
      return cellPixels(colour) >= 75 * 100 * 9 / 10 && cellPixels(gone) == 0;
    };
    click(0);
    ASSERT_EQ(wc->detailPhoto(), photo);
    ASSERT_TRUE(zvtest::waitUntil([&] { return cropShown(Qt::red, Qt::blue) && viewShows(Qt::red); }));
    click(1);
    const struct stat before = outsideStat(file);
    if (c.restoredCopy) {
      const QString next = link + QStringLiteral(".new");
      ASSERT_EQ(::symlink("two", QFile::encodeName(next).constData()), 0);
      ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(link).constData()), 0);
    } else {
      // A change of status in the tick the picture was read in would look like none: the other
      // program writes until the clock has moved on.
      for (int tries = 0; tries < 1000; ++tries) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(blue), blue.size());
        out.close();
        outsideKeepTime(file, before);
        if (!outsideSameTime(outsideStat(file).st_ctim, before.st_ctim)) break;
        settle(1);
      }
    }
    const struct stat after = outsideStat(file);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_TRUE(outsideSameTime(after.st_mtim, before.st_mtim));
    ASSERT_EQ(after.st_ino != before.st_ino, c.restoredCopy);
    ASSERT_EQ(outsideSameTime(after.st_ctim, before.st_ctim), c.restoredCopy);
    click(0);
    ASSERT_EQ(wc->detailPhoto(), photo);
    EXPECT_TRUE(zvtest::waitUntil([&] { return cropShown(Qt::blue, Qt::red) && viewShows(Qt::blue); }))
        << "the grid shows " << cellPixels(Qt::blue) << " pixels of the new picture and " << cellPixels(Qt::red)
        << " of the old one";
    EXPECT_TRUE(zvtest::waitUntil([&] { return photo->cropRect() == QRectF(300, 0, 300, 400); }));
    const QString saved = savedPhoto();
    EXPECT_TRUE(saved.contains(QStringLiteral("{{300, 0}, {300, 400}}"))) << saved.toStdString();
  }
}

// A photo whose file's header can't be read says so in the image view, and why, in the words the
// log has: its file replaced by a folder, a text file named .jpg, a drawing refused as too large
// (more text than a drawing may have; the file holds it as a hole, on no disk).
TEST_F(ZPOutsideChangesWindowTest, CantLoadImageSaysWhyTheHeaderCantBeRead) {
  KXLogger::sharedInstance().shutDown();  // the next entry opens the log below this test's home
  const auto folderInItsPlace = [this] {
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
  };
  struct Case {
    const char* name;
    QString fileName;
    QByteArray bytes;
    std::function<void()> then;  // what another program does to it afterwards
  };
  const Case cases[] = {
      {"a file replaced by a folder", QStringLiteral("folder.jpg"), outsideJpeg(kSize, Qt::red), folderInItsPlace},
      {"a text file named .jpg", QStringLiteral("notes.jpg"), QByteArray("Shopping: bread, milk, eggs.\n"), {}},
      {"a drawing refused as too large", QStringLiteral("huge.svg"),
       QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"),
       [this] { ASSERT_TRUE(QFile::resize(file, (qint64(64) << 20) + 1)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    addPhotos(c.fileName, c.bytes);
    if (c.then) c.then();
    click(0);
    ASSERT_EQ(wc->detailPhoto(), photo);
    ASSERT_TRUE(zvtest::waitUntil([&] {
      ZPDisplayImageLoader::waitUntilIdle();
      return !view->isLoading() && view->loadFailed() && !view->loadError().isEmpty();
    })) << "no reason is given";
    // The reason is drawn under the headline.
    const QImage shot = view->grab().toImage();
    const QColor ground = shot.pixelColor(5, 5);
    int ink = 0;
    for (int y = shot.height() / 2 + 22; y < std::min(shot.height(), shot.height() / 2 + 90); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (shot.pixelColor(x, y) != ground) ++ink;
    EXPECT_GT(ink, 0) << "the reason is not drawn";
    KXLogger::sharedInstance().shutDown();
    const QString log = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()));
    EXPECT_TRUE(log.contains(QStringLiteral("Can't show the image %1: %2").arg(file, view->loadError())))
        << view->loadError().toStdString() << "\n"
        << log.toStdString();
  }
}

// A change of a file's status that leaves its bytes as they were keeps its photo's pictures: its
// permissions changed (chmod 640, a backup program's chmod -R), its times set back to what they
// were (touch -d), a hard link made to it. Neither in the run where it happens (the photo chosen
// again) nor at the next launches (the library closed and opened again, never saved) is its
// thumbnail file written again, and the grid shows the picture. A change of its bytes with its
// length and time put back is still found: the grid shows the new picture, and the thumbnail made
// of it is known as current at the launch after, though the catalogue was not saved again.
TEST_F(ZPOutsideChangesWindowTest, AChangeOfStatusAloneKeepsThePicturesAcrossLaunches) {
  enum class Kind { Permissions, TimesSetBack, HardLink, BytesWithTheirTimePutBack };
  struct Case {
    const char* name;
    Kind kind;
  };
  const Case cases[] = {{"its permissions changed", Kind::Permissions},
                        {"its times set back to what they were", Kind::TimesSetBack},
                        {"a hard link made to it", Kind::HardLink},
                        {"its bytes rewritten, their length and time put back", Kind::BytesWithTheirTimePutBack}};
  const qsizetype length = zvtest::onePng(kSize, Qt::red).size() + 64;
  const QByteArray red = outsidePng(kSize, Qt::red, length);
  const QByteArray blue = outsidePng(kSize, Qt::blue, length);
  ASSERT_EQ(red.size(), blue.size());
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++number;
    const bool bytes = c.kind == Kind::BytesWithTheirTimePutBack;
    addPhotos(QStringLiteral("status-%1.png").arg(number), red);
    ASSERT_TRUE(zvtest::waitUntil([&] { return cellShows(Qt::red, Qt::blue); }));
    wc->markDirty();
    ASSERT_FALSE(savedPhoto().isEmpty());
    const QByteArray catalogue = zvtest::readFile(path + QStringLiteral("/Photo.xml"));
    const QString thumbnail = ZPThumbnails::thumbnailPath(*photo);
    ZPThumbnails::queue().waitUntilIdle();
    const FileStamp made = FileStamp::of(thumbnail);
    ASSERT_TRUE(made.isValid()) << thumbnail.toStdString();

    // Another program changes the file, once the clock has moved on from its last change.
    int links = 0;
    const auto change = [&](const QByteArray& content) {
      const struct stat before = outsideStat(file);
      for (int tries = 0; tries < 1000 && outsideSameTime(outsideStat(file).st_ctim, before.st_ctim); ++tries) {
        const QByteArray native = QFile::encodeName(file);
        switch (c.kind) {
          case Kind::Permissions:
            ASSERT_EQ(::chmod(native.constData(), (before.st_mode & 07777) == 0640 ? 0644 : 0640), 0);
            break;
          case Kind::TimesSetBack:
            outsideKeepTime(file, before);
            break;
          case Kind::HardLink:
            ASSERT_EQ(
                ::link(native.constData(), QFile::encodeName(file + QStringLiteral(".%1").arg(++links)).constData()),
                0);
            break;
          case Kind::BytesWithTheirTimePutBack: {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(out.write(content), content.size());
            out.close();
            outsideKeepTime(file, before);
            break;
          }
        }
        if (outsideSameTime(outsideStat(file).st_ctim, before.st_ctim)) settle(1);
      }
      const struct stat after = outsideStat(file);
      ASSERT_FALSE(outsideSameTime(after.st_ctim, before.st_ctim));
      ASSERT_TRUE(outsideSameTime(after.st_mtim, before.st_mtim));
      ASSERT_EQ(after.st_size, before.st_size);
      ASSERT_EQ(after.st_ino, before.st_ino);
    };
    // The photo's file is looked at (and its bytes read when its status alone moved) until what
    // its pictures were made of is the file as it is now; then its thumbnail, if made again, is in.
    const auto looked = [&] {
      const std::shared_ptr<ZPFileRef> ref = photo->fileRef();
      ASSERT_TRUE(
          zvtest::waitUntil([&] { return ref->changedSincePictureMade() == ZPFileRef::SincePictureMade::Same; }));
      settle(20);
      ZPThumbnails::queue().waitUntilIdle();
      settle(20);
    };
    // The window closed (nothing saved: the catalogue is as it was) and the library opened again,
    // Rome shown.
    const auto closeWindow = [&] {
      wc->window()->close();
      settle(50);
      ASSERT_EQ(zvtest::readFile(path + QStringLiteral("/Photo.xml")), catalogue) << "the library was saved";
    };
    const auto openAgain = [&] {
      ASSERT_NO_FATAL_FAILURE(openWindow());
      wc->resetList(rome);
      settle(50);
      ASSERT_EQ(rome->photos().size(), 2u);
      photo = rome->photos()[0];
      other = rome->photos()[1];
      ASSERT_TRUE(zvtest::waitUntil([&] { return cellShows(Qt::red, Qt::blue); }));
      ZPThumbnails::queue().waitUntilIdle();
      settle(20);
    };
    const auto expectThumbnail = [&](const FileStamp& stamp, bool madeAgain) {
      const FileStamp now = FileStamp::of(thumbnail);
      ASSERT_TRUE(now.isValid());
      EXPECT_EQ(now.inode != stamp.inode, madeAgain)
          << "the thumbnail file was " << (madeAgain ? "not " : "") << "written again";
      EXPECT_EQ(now.modified / 1000000000, made.modified / 1000000000)
          << "the thumbnail's date is the one the catalogue keeps";
    };

    // In this run: chosen again after the change.
    click(1);
    ASSERT_NO_FATAL_FAILURE(change(blue));
    click(0);
    ASSERT_EQ(wc->detailPhoto(), photo);
    ASSERT_NO_FATAL_FAILURE(looked());
    const Qt::GlobalColor shown = bytes ? Qt::blue : Qt::red;
    EXPECT_TRUE(zvtest::waitUntil([&] { return cellShows(shown, bytes ? Qt::red : Qt::blue); }));
    expectThumbnail(made, bytes);
    const FileStamp inRun = FileStamp::of(thumbnail);

    // Changed again while the library is closed (the bytes back to red); opened again.
    ASSERT_NO_FATAL_FAILURE(closeWindow());
    ASSERT_NO_FATAL_FAILURE(change(red));
    ASSERT_NO_FATAL_FAILURE(openAgain());
    expectThumbnail(inRun, bytes);
    const FileStamp atLaunch = FileStamp::of(thumbnail);

    // The launch after, nothing changed: the thumbnail made last is current.
    ASSERT_NO_FATAL_FAILURE(closeWindow());
    ASSERT_NO_FATAL_FAILURE(openAgain());
    expectThumbnail(atLaunch, false);
  }
}

// The grid of Photos > Keywords… shows a photo's file as it is now: its file rewritten by another
// program (a new file renamed over it) while another folder is shown, the photo found in the
// dialog by its keyword shows the new picture there, none of the old one.
TEST_F(ZPOutsideChangesWindowTest, TheKeywordDialogsGridShowsTheFilesAsTheyAreNow) {
  addPhotos(QStringLiteral("keyword.jpg"), outsideJpeg(kSize, Qt::red));
  photo->setKeywordList(QStringLiteral("harbour"));
  wc->markDirty();
  ASSERT_TRUE(zvtest::waitUntil([&] { return cellShows(Qt::red, Qt::blue); }));
  wc->resetList(containerNamed(wc->library(), QStringLiteral("Paris")));
  settle(50);
  const QString beside = file + QStringLiteral(".new");
  ASSERT_TRUE(zvtest::writeFile(beside, outsideJpeg(kSize, Qt::blue)));
  ASSERT_EQ(::rename(QFile::encodeName(beside).constData(), QFile::encodeName(file).constData()), 0);

  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Photos"), QStringLiteral("Keywords…")));
  settle(50);
  auto* dialog = wc->window()->findChild<ZPKeywordDialog*>();
  ASSERT_NE(dialog, nullptr);
  QTableWidget* table = dialog->keywordTable();
  const QList<QTableWidgetItem*> rows = table->findItems(QStringLiteral("harbour"), Qt::MatchExactly);
  ASSERT_EQ(rows.size(), 1);
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(rows.front()).center());
  settle(50);
  ZPThumbnailView* found = dialog->thumbnailView();
  const auto pixels = [&](Qt::GlobalColor colour) { return cellPixels(colour, found); };
  EXPECT_TRUE(zvtest::waitUntil([&] { return pixels(Qt::blue) >= kDrawnPixels * 9 / 10 && pixels(Qt::red) == 0; }))
      << "the dialog's grid shows " << pixels(Qt::blue) << " pixels of the new picture and " << pixels(Qt::red)
      << " of the old one";
  dialog->cancel();
  settle(20);
}

// A file of the same length put in the place of a photo's file (a new file renamed over it) while
// the sheet of Photos > Adjust Dates… is up is still another file once its date is set: chosen
// again, the photo shows the new picture in the grid and the image view.
TEST_F(ZPOutsideChangesWindowTest, AFileSwappedInBeforeAdjustDatesIsFound) {
  const qsizetype length = zvtest::onePng(kSize, Qt::red).size() + 64;
  const QByteArray red = outsidePng(kSize, Qt::red, length);
  const QByteArray blue = outsidePng(kSize, Qt::blue, length);
  addPhotos(QStringLiteral("dated.png"), red);
  click(0);
  ASSERT_EQ(wc->detailPhoto(), photo);
  ASSERT_TRUE(zvtest::waitUntil([&] { return cellShows(Qt::red, Qt::blue) && viewShows(Qt::red); }));
  const struct stat before = outsideStat(file);

  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Photos"), QStringLiteral("Adjust Dates…")));
  settle(20);
  auto* dialog = wc->window()->findChild<ZPDateAdjustDialog*>();
  ASSERT_NE(dialog, nullptr);
  QLineEdit* year = dialog->field(ZPFileDates::kYear);
  year->setFocus();
  year->selectAll();
  QTest::keyClick(year, Qt::Key_Backspace);
  QTest::keyClicks(year, QStringLiteral("-1"));
  // Another program swaps the file while the sheet is up.
  const QString beside = file + QStringLiteral(".new");
  ASSERT_TRUE(zvtest::writeFile(beside, blue));
  ASSERT_EQ(::rename(QFile::encodeName(beside).constData(), QFile::encodeName(file).constData()), 0);
  ASSERT_EQ(outsideStat(file).st_size, before.st_size);
  QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
  settle(20);
  ASSERT_EQ(wc->window()->findChild<ZPDateAdjustDialog*>(), nullptr) << "the sheet closed";
  ASSERT_LT(outsideStat(file).st_mtim.tv_sec, before.st_mtim.tv_sec) << "the date was set";

  click(1);
  click(0);
  ASSERT_EQ(wc->detailPhoto(), photo);
  EXPECT_TRUE(zvtest::waitUntil([&] { return cellShows(Qt::blue, Qt::red) && viewShows(Qt::blue); }))
      << "the grid shows " << cellPixels(Qt::blue) << " pixels of the new picture and " << cellPixels(Qt::red)
      << " of the old one";
}
