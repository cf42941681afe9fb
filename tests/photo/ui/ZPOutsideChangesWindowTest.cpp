// What a library window shows of a photo whose image file another program changed while the
// library was open: the grid and the image view follow the file, and what the user gave the photo
// stays.

#include "FifoGuard.h"
#include "ZPDisplayImages.h"
#include "ZPImageView.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>

#include <sys/stat.h>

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

// The Trips library's Rome with a photo and one of another file after it, both of 300 x 200
// pixels; the first gets a caption, keywords, a mark and an inverting effect.
class ZPOutsideChangesWindowTest : public TripsLibraryTest {
 protected:
  static constexpr QSize kSize{300, 200};
  // A thumbnail of 240 x 160 drawn at half its size.
  static constexpr int kDrawnPixels = 120 * 80;

  void SetUp() override {
    TripsLibraryTest::SetUp();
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
  // The pixels of the photo's cell, as the grid draws it now, that are near the colour.
  int cellPixels(Qt::GlobalColor colour) {
    const QImage shot = grid->grab(grid->rectForPicture(0).toAlignedRect()).toImage();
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
  QWidget* elsewhere = nullptr;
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
      if (!elsewhere) {
        const QString package = this->package(QStringLiteral("Elsewhere"));
        writeLibrary(package, {{QStringLiteral("Travel"), {QStringLiteral("Oslo")}}});
        elsewhere = controller->openLibrary(package, QString());
        settle(250);
        ASSERT_NE(elsewhere, nullptr);
      }
      controller->orderFront(elsewhere);
      settle(50);
      ASSERT_FALSE(wc->window()->isActiveWindow());
    } else {
      click(1);
      ASSERT_EQ(wc->detailPhoto(), other);
    }
    for (const Step& step : c.steps) {
      step.change(step.bytes);
      if (c.byActivation) {
        controller->orderFront(wc->window());
        settle(50);
        ASSERT_TRUE(wc->window()->isActiveWindow());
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
