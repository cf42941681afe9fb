// A photo's crop follows its image file when another program gives the file a picture of another
// size: after the library was closed and opened again, inside the steps Undo gives back, and while
// a crop is being drawn.

#include "KXLogger.h"
#include "ZPDetailController.h"
#include "ZPDetailCropVC.h"
#include "ZPDetailWordsVC.h"
#include "ZPDisplayImages.h"
#include "ZPGeometryText.h"
#include "ZPImageView.h"
#include "ZPPreview.h"
#include "ZPThumbnailView.h"
#include "ZPThumbnails.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowDetail.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QTransform>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// A PNG whose part right of `split.x()` and below `split.y()` is blue and the rest red; with a
// green bottom half instead when `greenBottom`.
QByteArray cropFollowsPicture(QSize size, QPoint split, bool greenBottom = false) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::red);
  QPainter painter(&image);
  painter.fillRect(QRect(split, size), Qt::blue);
  if (greenBottom) painter.fillRect(0, size.height() / 2, size.width(), size.height() - size.height() / 2, Qt::green);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return bytes;
}

// A picture red in its top-left quarter and blue elsewhere, turned a quarter clockwise when
// `turned`, as a PNG.
QByteArray cropShapeQuarter(QSize size, bool turned = false) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QPainter painter(&image);
  painter.fillRect(0, 0, size.width() / 2, size.height() / 2, Qt::red);
  painter.end();
  if (turned) image = image.transformed(QTransform().rotate(90));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return bytes;
}

// A JPEG whose left half is red and right half blue, carrying the orientation tag (1: upright).
QByteArray cropShapeHalves(QSize size, int orientation) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QPainter painter(&image);
  painter.fillRect(0, 0, size.width() / 2, size.height(), Qt::red);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "JPEG", 95));
  return orientation == 1 ? bytes : zvtest::jpegWithOrientation(bytes, orientation);
}

// A picture of four quarters in four colours, red at the top left, green at the top right, blue
// at the bottom left and yellow at the bottom right, of `size` as stored; its pixels turned a
// quarter when `turn` is (1 clockwise, -1 the other way). A JPEG carrying the orientation tag
// (1 to 8), or a PNG for 0.
QByteArray cropQuarters(QSize size, int orientation, int turn = 0) {
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  const int w = size.width() / 2, h = size.height() / 2;
  painter.fillRect(0, 0, w, h, Qt::red);
  painter.fillRect(w, 0, size.width() - w, h, Qt::green);
  painter.fillRect(0, h, w, size.height() - h, Qt::blue);
  painter.fillRect(w, h, size.width() - w, size.height() - h, Qt::yellow);
  painter.end();
  if (turn != 0) image = image.transformed(QTransform().rotate(turn > 0 ? 90 : 270));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, orientation == 0 ? "PNG" : "JPEG", 95));
  return orientation <= 1 ? bytes : zvtest::jpegWithOrientation(bytes, orientation);
}

bool cropFollowsNear(const QColor& c, Qt::GlobalColor named) {
  const QColor n(named);
  return std::abs(c.red() - n.red()) < 80 && std::abs(c.green() - n.green()) < 80 && std::abs(c.blue() - n.blue()) < 80;
}

void cropFollowsSend(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
  QMouseEvent e(type, p, w->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Two crops the same but for the few pixels a drag with the pointer misses by.
bool cropFollowsClose(const QRectF& a, const QRectF& b) {
  return std::abs(a.left() - b.left()) <= 4 && std::abs(a.top() - b.top()) <= 4 &&
         std::abs(a.right() - b.right()) <= 4 && std::abs(a.bottom() - b.bottom()) <= 4;
}

QRectF cropFollowsScaled(const QRectF& r, QSizeF from, QSizeF to) {
  const double sx = to.width() / from.width(), sy = to.height() / from.height();
  return QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
}

// The Trips library's Rome holding one photo of a file of pictures/, with the detail panel shown.
class ZPCropFollowsFileTest : public TripsLibraryTest {
 protected:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kShowDetail), true);
    savedCropSize = ZPAppSettings::cropSize();
    file = home.file(QStringLiteral("pictures/photo.png"));
  }
  void TearDown() override {
    ZPDisplayImageLoader::waitUntilIdle();
    TripsLibraryTest::TearDown();
    ZPAppSettings::setCropSize(savedCropSize);
  }
  // Opens the library's window; the photo is Rome's first, selected when `look`.
  void open(bool look) {
    wc = openTripsWindow();
    ASSERT_NE(wc, nullptr);
    rome = showFolderNamed(wc, QStringLiteral("Rome"));
    ASSERT_NE(rome, nullptr);
    ASSERT_EQ(wc->shownFolder(), rome);
    photo = rome->photos().empty() ? nullptr : rome->photos().front();
    if (look && photo) click(0);
  }
  void addPhoto(const QByteArray& bytes) {
    ASSERT_TRUE(zvtest::writeFile(file, bytes));
    photo = appendPhotoOfFile(wc->library(), rome, file);
    wc->resetList(rome);
    settle(50);
    click(0);
  }
  void click(std::uint32_t index) {
    ZPThumbnailView* grid = wc->thumbnailView();
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(index).center().toPoint());
    settle(20);
  }
  // Photos > Crop Size > the item, then Photos > Crop: the editor on the photo.
  void startCropping(const QString& cropSize) {
    ASSERT_TRUE(
        zvtest::chooseMenuPath(wc->window(), {QStringLiteral("&Photos"), QStringLiteral("Crop Size"), cropSize}));
    // A proportion chosen starts cropping; a free one is started by Photos > Crop.
    if (cropSize == QStringLiteral("Free")) {
      ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Photos"), QStringLiteral("Crop")));
    }
    ASSERT_TRUE(zvtest::waitUntil([&] { return wc->imageView()->isCropping(); }));
  }
  // Return in the grid accepts the crop being drawn.
  void accept() {
    wc->thumbnailView()->setFocus();
    QTest::keyClick(wc->thumbnailView(), Qt::Key_Return);
    settle(20);
  }
  // Drags the crop's top-left corner to the picture's pixel.
  void dragTopLeftTo(QPointF pixel) { dragCornerTo(true, pixel + QPointF(0.5, 0.5)); }
  // Drags a corner of the crop, the top-left one or the bottom-right one, to the picture's point.
  void dragCornerTo(bool topLeft, QPointF pixel) {
    ZPImageView* view = wc->imageView();
    QRectF frame;
    double scale = 0;
    const QRectF image = view->imageRect(&frame, &scale);
    ASSERT_GT(scale, 0);
    // Just outside the corner, which keeps its distance from the pointer.
    // A press inside a crop of the whole picture starts no drag.
    const QPointF out = topLeft ? QPointF(-4, -4) : QPointF(4, 4);
    const QPointF from = (topLeft ? frame.topLeft() : frame.bottomRight()) + out;
    const QPointF to = image.topLeft() + pixel * scale + out;
    cropFollowsSend(view, QEvent::MouseButtonPress, from, Qt::LeftButton);
    cropFollowsSend(view, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    cropFollowsSend(view, QEvent::MouseMove, to, Qt::LeftButton);
    cropFollowsSend(view, QEvent::MouseButtonRelease, to, Qt::NoButton);
  }
  // File > Save, then the photo's element in Photo.xml.
  QString savedPhoto() {
    if (wc->library()->isDirty()) {
      EXPECT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save")));
    }
    settle(50);
    const QString saved = QString::fromUtf8(zvtest::readFile(path + QStringLiteral("/Photo.xml")));
    const qsizetype at = saved.indexOf(QStringLiteral("id=\"%1\"").arg(photo->guid()));
    if (at < 0) return {};
    return saved.mid(at, saved.indexOf(QStringLiteral("</photo>"), at) - at);
  }
  // Photos > Preview Folder: the picture the preview shows first (null when none came); the
  // preview is then closed.
  QImage previewedPicture() {
    QImage shown;
    QTimer::singleShot(0, [&] {
      ZPPreview* preview = nullptr;
      zvtest::waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* p = w->findChild<ZPPreview*>(); p && w->isVisible()) preview = p;
        return preview && !preview->image().isNull();
      });
      if (!preview) return;
      shown = preview->image();
      preview->window()->close();
    });
    EXPECT_TRUE(chooseMenuItem(wc, QStringLiteral("&Photos"), QStringLiteral("Preview Folder")));
    settle(20);
    return shown;
  }
  QString cropPane() {
    auto* field = wc->window()->findChild<QLabel*>(QStringLiteral("cropSizeField"));
    return field ? field->text() : QString();
  }
  // The colours of the image view's picture at the points (fractions of the picture drawn).
  std::vector<QColor> viewColours(const std::vector<QPointF>& at) {
    ZPDisplayImageLoader::waitUntilIdle();
    QCoreApplication::processEvents();
    ZPImageView* view = wc->imageView();
    if (view->photo() != photo || view->isLoading() || view->displayImage().isNull()) return {};
    const QImage shot = view->grab().toImage();
    const QRectF r = view->imageRect();
    std::vector<QColor> colours;
    for (const QPointF& p : at)
      colours.push_back(shot.pixelColor(QPointF(r.left() + r.width() * p.x(), r.top() + r.height() * p.y()).toPoint()));
    return colours;
  }
  bool viewShows(const std::vector<QPointF>& at, const std::vector<Qt::GlobalColor>& colours) {
    const std::vector<QColor> shown = viewColours(at);
    if (shown.size() != colours.size()) return false;
    for (std::size_t i = 0; i < shown.size(); ++i)
      if (!cropFollowsNear(shown[i], colours[i])) return false;
    return true;
  }
  // The change another program makes: the file written over with another picture.
  void changeFile(const QByteArray& bytes) {
    const QString beside = file + QStringLiteral(".new");
    ASSERT_TRUE(zvtest::writeFile(beside, bytes));
    ASSERT_EQ(::rename(QFile::encodeName(beside).constData(), QFile::encodeName(file).constData()), 0);
  }
  // The library holding the photo of the picture, cropped in the editor with the Crop Size item
  // when one is given, and a photo of another file, selected, so that the window opens again on
  // that one; saved and closed.
  void savePhotoOf(const QByteArray& bytes, const QString& cropSize = QString()) {
    open(false);
    rome->photos().clear();
    const QString another = home.file(QStringLiteral("pictures/another.png"));
    ASSERT_TRUE(zvtest::writeFile(another, cropFollowsPicture(QSize(40, 30), QPoint(0, 0))));
    addPhoto(bytes);
    if (!cropSize.isEmpty()) {
      startCropping(cropSize);
      accept();
      ASSERT_FALSE(photo->cropRect().isEmpty());
    }
    other = appendPhotoOfFile(wc->library(), rome, another);
    wc->resetList(rome);
    settle(20);
    click(1);
    wc->markDirty();
    savedPhoto();
    closeAllWindows();
    elsewhere = nullptr;
  }
  // Writes into the closed library's catalogue, inside the element of the photo with the GUID,
  // what another version or a hand edit put there.
  void writeIntoPhoto(const QString& guid, const QString& xml) {
    const QString catalogueFile = path + QStringLiteral("/Photo.xml");
    QString catalogue = QString::fromUtf8(zvtest::readFile(catalogueFile));
    const QString tag = QStringLiteral("id=\"%1\">").arg(guid);
    ASSERT_TRUE(catalogue.contains(tag)) << catalogue.toStdString();
    catalogue.replace(tag, tag + xml);
    ASSERT_TRUE(zvtest::writeFile(catalogueFile, catalogue.toUtf8()));
  }
  // The lines of the program's log holding the text and naming the photo's file.
  qsizetype logLines(const QString& text) {
    qsizetype count = 0;
    KXLogger::sharedInstance().shutDown();
    for (const QString& line : QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath())).split(QLatin1Char('\n')))
      if (line.contains(text) && line.contains(file)) ++count;
    return count;
  }
  // Another window comes to the front and then this one again: the photos in sight are looked at.
  void activateAgain() { TripsLibraryTest::activateAgain(wc); }

  qint64 savedCropSize = 0;
  QString file;
  ZPWindowController* wc = nullptr;
  ZPFolder* rome = nullptr;
  std::shared_ptr<ZPPhoto> photo;
  std::shared_ptr<ZPPhoto> other;
};

}  // namespace

// A photo cropped in the crop editor and saved; the program closes the library, another program
// gives the file a picture of another size, and the library is opened again. The crop covers the
// same part of the new picture: looked at, the crop pane gives its new size and the image view
// shows that part whole; not looked at (another photo selected), Photos > Preview Folder shows
// that part alone; and Photo.xml after File > Save holds the fitted crop with the size of the
// picture it is now of.
TEST_F(ZPCropFollowsFileTest, ACropFitsAPictureOfAnotherSizeAfterTheLibraryWasClosed) {
  struct Case {
    const char* name;
    QSize before;
    QString cropSize;               // the Crop Size menu's item
    std::optional<QPointF> dragTo;  // the crop's top-left corner dragged there
    QRectF made;                    // the crop made (empty: not checked)
    QSize after;
    QByteArray afterPicture;
    QString pane;  // the crop pane after the change
    std::vector<QPointF> at;
    std::vector<Qt::GlobalColor> shown;
    bool previewedToo;  // met once more in the preview only, not looked at
  };
  const Case cases[] = {
      {"1200 x 1000, 6 x 4, made 600 x 500",
       QSize(1200, 1000),
       QStringLiteral("4 × 6"),
       std::nullopt,
       QRectF(0, 100, 1200, 800),
       QSize(600, 500),
       cropFollowsPicture(QSize(600, 500), QPoint(600, 500)),
       QStringLiteral("600 x 400"),
       {{0.5, 0.05}, {0.5, 0.95}},
       {Qt::red, Qt::red},
       false},
      {"240 x 320 replaced by 480 x 640",
       QSize(240, 320),
       QStringLiteral("4 × 6"),
       std::nullopt,
       QRectF(13, 0, 213, 320),
       QSize(480, 640),
       cropFollowsPicture(QSize(480, 640), QPoint(480, 640), true),
       QStringLiteral("426 x 640"),
       {{0.5, 0.05}, {0.5, 0.95}},
       {Qt::red, Qt::green},
       false},
      {"960 x 600 cropped at its bottom right, halved",
       QSize(960, 600),
       QStringLiteral("Free"),
       QPointF(600, 400),
       QRectF(),
       QSize(480, 300),
       cropFollowsPicture(QSize(480, 300), QPoint(300, 200)),
       QStringLiteral("180 x 100"),
       {{0.05, 0.05}, {0.95, 0.95}},
       {Qt::blue, Qt::blue},
       true},
  };
  for (const Case& c : cases)
    for (const bool previewed : {false, true}) {
      if (previewed && !c.previewedToo) continue;
      SCOPED_TRACE(std::string(c.name) + (previewed ? ", previewed" : ""));
      open(false);
      rome->photos().clear();
      const QString another = home.file(QStringLiteral("pictures/another.png"));
      ASSERT_TRUE(zvtest::writeFile(another, cropFollowsPicture(QSize(40, 30), QPoint(0, 0))));
      addPhoto(cropFollowsPicture(c.before, QPoint(c.before.width(), c.before.height())));
      appendPhotoOfFile(wc->library(), rome, another);
      wc->resetList(rome);
      settle(20);
      click(0);
      ASSERT_EQ(wc->detailPhoto(), photo);
      startCropping(c.cropSize);
      if (c.dragTo) dragTopLeftTo(*c.dragTo);
      accept();
      ASSERT_FALSE(wc->imageView()->isCropping());
      const QRectF made = photo->cropRect();
      if (!c.made.isEmpty()) {
        EXPECT_EQ(made, c.made);
      }
      ASSERT_FALSE(made.isEmpty());
      if (previewed) click(1);
      const QString before = savedPhoto();

      EXPECT_TRUE(before.contains(QStringLiteral("<crop>%1</crop>").arg(ZPGeometryText::stringFromRect(made))))
          << before.toStdString();
      closeAllWindows();
      elsewhere = nullptr;

      changeFile(c.afterPicture);
      open(false);
      ASSERT_NE(photo, nullptr);
      const QRectF fitted = cropFollowsScaled(made, c.before, c.after);
      if (previewed) {
        settle(250);  // the window's state is restored: the other photo is selected
        ASSERT_NE(wc->detailPhoto(), photo);
        const QImage shown = previewedPicture();
        ASSERT_FALSE(shown.isNull());
        for (std::size_t i = 0; i < c.at.size(); ++i) {
          const QColor colour = shown.pixelColor(
              QPointF((shown.width() - 1) * c.at[i].x(), (shown.height() - 1) * c.at[i].y()).toPoint());
          EXPECT_TRUE(cropFollowsNear(colour, c.shown[i])) << "point " << i << " of the preview";
        }
      } else {
        click(0);
        ASSERT_EQ(wc->detailPhoto(), photo);
        EXPECT_TRUE(zvtest::waitUntil([&] { return cropPane() == c.pane; })) << cropPane().toStdString();
        EXPECT_TRUE(zvtest::waitUntil([&] { return viewShows(c.at, c.shown); }))
            << "the crop's part is not shown whole";
      }
      const QString saved = savedPhoto();
      EXPECT_TRUE(saved.contains(QStringLiteral("<crop>%1</crop>").arg(ZPGeometryText::stringFromRect(fitted))))
          << saved.toStdString();
      EXPECT_TRUE(
          saved.contains(QStringLiteral("<cropfrom>{%1, %2}</cropfrom>").arg(c.after.width()).arg(c.after.height())))
          << saved.toStdString();
      closeAllWindows();
    }
}

// A catalogue of a version that did not keep the picture a crop was cut on: a crop lying partly
// outside the photo's picture is cut to it when the library opens, and that is logged once; a
// crop inside it stays as it was.
TEST_F(ZPCropFollowsFileTest, ACropOfAnOlderCatalogueOutsideThePictureIsCutToIt) {
  open(false);
  rome->photos().clear();
  addPhoto(cropFollowsPicture(QSize(400, 300), QPoint(400, 300)));
  const QString inside = home.file(QStringLiteral("pictures/inside.png"));
  ASSERT_TRUE(zvtest::writeFile(inside, cropFollowsPicture(QSize(400, 300), QPoint(400, 300))));
  auto kept = appendPhotoOfFile(wc->library(), rome, inside);
  wc->markDirty();
  savedPhoto();
  closeAllWindows();
  // The older catalogue: crops without the size of their pictures.
  QString catalogue = QString::fromUtf8(zvtest::readFile(path + QStringLiteral("/Photo.xml")));
  const QString photoTag = QStringLiteral("id=\"%1\">").arg(photo->guid());
  const QString keptTag = QStringLiteral("id=\"%1\">").arg(kept->guid());
  ASSERT_TRUE(catalogue.contains(photoTag) && catalogue.contains(keptTag)) << catalogue.toStdString();
  catalogue.replace(photoTag, photoTag + QStringLiteral("<crop>{{200, 100}, {300, 300}}</crop>"));
  catalogue.replace(keptTag, keptTag + QStringLiteral("<crop>{{10, 20}, {100, 50}}</crop>"));
  ASSERT_TRUE(zvtest::writeFile(path + QStringLiteral("/Photo.xml"), catalogue.toUtf8()));
  // The lines of the log naming the photo's file as cut.
  const auto cutLines = [&] { return logLines(QStringLiteral("cut to")); };
  const qsizetype logBefore = cutLines();

  open(false);
  ASSERT_NE(photo, nullptr);
  EXPECT_TRUE(zvtest::waitUntil([&] { return photo->cropRect() == QRectF(200, 100, 200, 200); }));
  click(0);
  EXPECT_TRUE(zvtest::waitUntil([&] { return cropPane() == QStringLiteral("200 x 200"); })) << cropPane().toStdString();
  const QString saved = savedPhoto();
  EXPECT_TRUE(saved.contains(QStringLiteral("<crop>{{200, 100}, {200, 200}}</crop>"))) << saved.toStdString();
  EXPECT_TRUE(saved.contains(QStringLiteral("<cropfrom>{400, 300}</cropfrom>"))) << saved.toStdString();
  const QString all = QString::fromUtf8(zvtest::readFile(path + QStringLiteral("/Photo.xml")));
  EXPECT_TRUE(all.contains(QStringLiteral("<crop>{{10, 20}, {100, 50}}</crop>"))) << all.toStdString();
  EXPECT_EQ(cutLines(), logBefore + 1);
}

// A step of Undo made before another program gave the photo's file a picture of another size
// gives back a crop fitted to the picture the file holds, and a later change fits the crop shown,
// not one of the picture before.
TEST_F(ZPCropFollowsFileTest, UndoGivesBackACropFittedToThePictureTheFileHoldsNow) {
  open(false);
  rome->photos().clear();
  addPhoto(cropFollowsPicture(QSize(480, 640), QPoint(480, 640)));
  startCropping(QStringLiteral("4 × 6"));
  accept();
  ASSERT_EQ(cropPane(), QStringLiteral("426 x 640"));
  ZPDetailWordsVC* words = wc->parts().detail->detailController()->wordController();
  ASSERT_NE(words, nullptr);
  words->captionField()->setFocus();
  QTest::keyClicks(words->captionField(), QStringLiteral("Tower"));
  Q_EMIT words->captionField()->editingFinished();
  ASSERT_EQ(photo->caption(), QStringLiteral("Tower"));

  changeFile(cropFollowsPicture(QSize(240, 320), QPoint(240, 320)));
  activateAgain();
  ASSERT_TRUE(zvtest::waitUntil([&] { return cropPane() == QStringLiteral("213 x 320"); })) << cropPane().toStdString();
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Undo Caption")));
  settle(50);
  photo = rome->findPhotoByGuid(photo->guid());
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->caption(), QString());
  EXPECT_TRUE(zvtest::waitUntil([&] { return cropPane() == QStringLiteral("213 x 320"); })) << cropPane().toStdString();
  QString saved = savedPhoto();
  EXPECT_TRUE(saved.contains(QStringLiteral("<cropfrom>{240, 320}</cropfrom>"))) << saved.toStdString();
  EXPECT_FALSE(saved.contains(QStringLiteral("640}}"))) << saved.toStdString();

  changeFile(cropFollowsPicture(QSize(480, 640), QPoint(480, 640)));
  activateAgain();
  EXPECT_TRUE(zvtest::waitUntil([&] { return cropPane() == QStringLiteral("426 x 640"); })) << cropPane().toStdString();
  saved = savedPhoto();
  EXPECT_TRUE(saved.contains(QStringLiteral("<cropfrom>{480, 640}</cropfrom>"))) << saved.toStdString();
}

// A crop being drawn when another program gives the file a picture of another size stays in the
// editor, fitted to the new picture; accepted, it is the photo's crop, and Undo takes it back.
TEST_F(ZPCropFollowsFileTest, ACropBeingDrawnFollowsThePictureAndStaysInTheEditor) {
  open(false);
  rome->photos().clear();
  addPhoto(cropFollowsPicture(QSize(800, 600), QPoint(800, 600)));
  startCropping(QStringLiteral("Free"));
  dragTopLeftTo(QPointF(400, 300));
  const QRectF drawn = wc->imageView()->cropRect();
  ASSERT_FALSE(drawn.isEmpty());
  ASSERT_NE(drawn, QRectF(0, 0, 800, 600));

  changeFile(cropFollowsPicture(QSize(400, 300), QPoint(400, 300)));
  activateAgain();
  const QRectF fitted = cropFollowsScaled(drawn, QSizeF(800, 600), QSizeF(400, 300));
  EXPECT_TRUE(zvtest::waitUntil([&] { return wc->imageView()->imageSize() == QSizeF(400, 300); }));
  EXPECT_TRUE(wc->imageView()->isCropping());
  EXPECT_EQ(wc->imageView()->cropRect(), fitted);
  accept();
  EXPECT_EQ(photo->cropRect(), fitted);
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Undo Crop")));
  EXPECT_TRUE(zvtest::waitUntil([&] { return cropPane() == QStringLiteral("None"); })) << cropPane().toStdString();
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Redo Crop")));
  const QString saved = savedPhoto();
  EXPECT_TRUE(saved.contains(QStringLiteral("<crop>%1</crop>").arg(ZPGeometryText::stringFromRect(fitted))))
      << saved.toStdString();
  EXPECT_TRUE(saved.contains(QStringLiteral("<cropfrom>{400, 300}</cropfrom>"))) << saved.toStdString();
}

// Another program changes the photo's file while the library is closed, and the library opens
// with the photo not looked at (another one selected). A picture of the same proportions scales
// the crop; a picture turned a quarter (its pixels turned, or only its orientation tag set, which
// says which way) turns the crop with it; a picture of another shape keeps the crop's proportions,
// centred where it was. The fit at opening marks the library changed and logs one line;
// Photo.xml after File > Save holds the crop on the new picture, and looked at, the crop pane
// gives its size and the image view shows that part of the scene.
TEST_F(ZPCropFollowsFileTest, ACropKeepsItsProportionsWhenThePictureTurnsOrTakesAnotherShape) {
  struct Case {
    const char* name;
    const char* fileName;
    QByteArray before;
    QString cropSize;  // the Crop Size the crop is made with in the editor, when it is
    QString written;   // else the crop and its source as the catalogue holds them
    QByteArray after;
    QRectF fitted;
    QSize on;
    QString pane;
    std::vector<QPointF> at;
    std::vector<Qt::GlobalColor> shown;
  };
  const Case cases[] = {
      {"halved",
       "scene.png",
       cropShapeQuarter(QSize(1200, 1000)),
       QStringLiteral("4 × 6"),
       QString(),
       cropShapeQuarter(QSize(600, 500)),
       QRectF(0, 50, 600, 400),
       QSize(600, 500),
       QStringLiteral("600 x 400"),
       {{0.05, 0.05}, {0.95, 0.95}},
       {Qt::red, Qt::blue}},
      {"its pixels turned",
       "scene.png",
       cropShapeQuarter(QSize(1200, 1000)),
       QStringLiteral("4 × 6"),
       QString(),
       cropShapeQuarter(QSize(1200, 1000), true),
       QRectF(100, 0, 800, 1200),
       QSize(1000, 1200),
       QStringLiteral("800 x 1200"),
       {{0.05, 0.05}, {0.95, 0.05}, {0.95, 0.95}},
       {Qt::blue, Qt::red, Qt::blue}},
      {"orientation 6",
       "halves.jpg",
       cropShapeHalves(QSize(1200, 800), 1),
       QString(),
       QStringLiteral("<crop>{{0, 0}, {600, 800}}</crop><cropfrom>{1200, 800}</cropfrom>"),
       cropShapeHalves(QSize(1200, 800), 6),
       QRectF(0, 0, 800, 600),
       QSize(800, 1200),
       QStringLiteral("800 x 600"),
       {{0.05, 0.05}, {0.95, 0.95}},
       {Qt::red, Qt::red}},
      {"orientation 8",
       "halves.jpg",
       cropShapeHalves(QSize(1200, 800), 1),
       QString(),
       QStringLiteral("<crop>{{0, 0}, {600, 800}}</crop><cropfrom>{1200, 800}</cropfrom>"),
       cropShapeHalves(QSize(1200, 800), 8),
       QRectF(0, 600, 800, 600),
       QSize(800, 1200),
       QStringLiteral("800 x 600"),
       {{0.05, 0.05}, {0.95, 0.95}},
       {Qt::red, Qt::red}},
      {"made taller",
       "scene.png",
       cropShapeQuarter(QSize(1200, 800)),
       QString(),
       QStringLiteral("<crop>{{0, 0}, {600, 400}}</crop><cropfrom>{1200, 800}</cropfrom>"),
       cropShapeQuarter(QSize(1200, 1800)),
       QRectF(0, 150, 900, 600),
       QSize(1200, 1800),
       QStringLiteral("900 x 600"),
       {{0.05, 0.05}, {0.95, 0.95}},
       {Qt::red, Qt::blue}},
  };
  const QString fittedLine = QStringLiteral("1 crop was fitted to its photo's picture of another size");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file = home.file(QStringLiteral("pictures/") + QString::fromUtf8(c.fileName));
    savePhotoOf(c.before, c.cropSize);
    if (!c.cropSize.isEmpty()) {
      ASSERT_EQ(photo->cropRect(), QRectF(0, 100, 1200, 800));
    }
    if (!c.written.isEmpty()) writeIntoPhoto(photo->guid(), c.written);
    const qsizetype logged = logLines(fittedLine);
    changeFile(c.after);

    open(false);
    ASSERT_NE(photo, nullptr);
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->isRestoringState(); }));
    ASSERT_NE(wc->detailPhoto(), photo);
    EXPECT_TRUE(zvtest::waitUntil([&] { return wc->library()->isDirty(); })) << "the crop was not fitted at opening";
    const QString saved = savedPhoto();
    EXPECT_TRUE(saved.contains(QStringLiteral("<crop>%1</crop>").arg(ZPGeometryText::stringFromRect(c.fitted))))
        << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("<cropfrom>{%1, %2}</cropfrom>").arg(c.on.width()).arg(c.on.height())))
        << saved.toStdString();
    EXPECT_EQ(logLines(fittedLine), logged + 1);
    click(0);
    ASSERT_EQ(wc->detailPhoto(), photo);
    EXPECT_TRUE(zvtest::waitUntil([&] { return cropPane() == c.pane; })) << cropPane().toStdString();
    EXPECT_TRUE(zvtest::waitUntil([&] { return viewShows(c.at, c.shown); })) << "another part of the scene is shown";
    closeAllWindows();
  }
}

// A damaged catalogue gives a crop the size of a picture it can't have been cut on: one the crop
// doesn't lie inside, one past the pixel limit, one that would scale the crop below a pixel. That
// size counts as unknown: the crop is cut to the picture (logged once, in words that agree with
// the count) and never lost. Photo.xml after File > Save holds it with the picture's size.
TEST_F(ZPCropFollowsFileTest, ADamagedCropSourceNeverLosesTheCrop) {
  struct Case {
    QString source;
    QString crop;
    QRectF kept;
    QString pane;
    bool cut;
  };
  const QString inside = QStringLiteral("{{26, 0}, {426, 640}}");
  const Case cases[] = {
      {QStringLiteral("{1, 1}"), inside, QRectF(26, 0, 426, 640), QStringLiteral("426 x 640"), false},
      {QStringLiteral("{1e30, 1e30}"), inside, QRectF(26, 0, 426, 640), QStringLiteral("426 x 640"), false},
      {QStringLiteral("{2147483648, 2147483648}"), inside, QRectF(26, 0, 426, 640), QStringLiteral("426 x 640"), false},
      {QStringLiteral("{1e-306, 1e-306}"), inside, QRectF(26, 0, 426, 640), QStringLiteral("426 x 640"), false},
      {QStringLiteral("{16000, 16000}"), QStringLiteral("{{0, 0}, {20, 20}}"), QRectF(0, 0, 20, 20),
       QStringLiteral("20 x 20"), false},
      {QStringLiteral("{1, 1}"), QStringLiteral("{{200, 0}, {426, 640}}"), QRectF(200, 0, 280, 640),
       QStringLiteral("280 x 640"), true},
      {QStringLiteral("{1e300, 1e300}"), QStringLiteral("{{400, 600}, {200, 100}}"), QRectF(400, 600, 80, 40),
       QStringLiteral("80 x 40"), true},
  };
  const QString cutLine = QStringLiteral("1 crop lay outside its photo's picture and was cut to it");
  for (const Case& c : cases) {
    SCOPED_TRACE(QString(c.source + QLatin1Char(' ') + c.crop).toStdString());
    savePhotoOf(cropFollowsPicture(QSize(480, 640), QPoint(240, 320)));
    writeIntoPhoto(photo->guid(), QStringLiteral("<crop>%1</crop><cropfrom>%2</cropfrom>").arg(c.crop, c.source));
    const qsizetype logged = logLines(cutLine);
    open(false);
    ASSERT_NE(photo, nullptr);
    click(0);
    EXPECT_TRUE(zvtest::waitUntil([&] { return cropPane() == c.pane; })) << cropPane().toStdString();
    wc->markDirty();
    const QString saved = savedPhoto();
    EXPECT_TRUE(saved.contains(QStringLiteral("<crop>%1</crop>").arg(ZPGeometryText::stringFromRect(c.kept))))
        << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("<cropfrom>{480, 640}</cropfrom>"))) << saved.toStdString();
    EXPECT_EQ(logLines(cutLine), logged + (c.cut ? 1 : 0));
    closeAllWindows();
  }
  // Two crops cut at one opening: one line, counting them.
  savePhotoOf(cropFollowsPicture(QSize(480, 640), QPoint(240, 320)));
  ASSERT_TRUE(zvtest::writeFile(home.file(QStringLiteral("pictures/another.png")),
                                cropFollowsPicture(QSize(480, 640), QPoint(240, 320))));
  for (const auto& cropped : {photo, other})
    writeIntoPhoto(cropped->guid(), QStringLiteral("<crop>{{200, 0}, {426, 640}}</crop><cropfrom>{1, 1}</cropfrom>"));
  const QString twoCut = QStringLiteral("2 crops lay outside their photos' pictures and were cut to them");
  const qsizetype logged = logLines(twoCut);
  open(false);
  EXPECT_TRUE(zvtest::waitUntil([&] { return wc->library()->isDirty(); }));
  EXPECT_EQ(logLines(twoCut), logged + 1);
}

// A library opened from a read-only package (locked) whose photo's file another program resized
// while it was closed, and again while it is open: the crop is fitted in memory, so the image
// view shows the same part of the scene, but the library stays unchanged: no mark in the title,
// Close asks nothing, and the package's catalogue is as it was.
TEST_F(ZPCropFollowsFileTest, ALockedLibraryFitsItsCropsInMemoryOnly) {
  savePhotoOf(cropFollowsPicture(QSize(400, 300), QPoint(200, 150)));
  writeIntoPhoto(photo->guid(), QStringLiteral("<crop>{{200, 150}, {200, 150}}</crop><cropfrom>{400, 300}</cropfrom>"));
  changeFile(cropFollowsPicture(QSize(800, 600), QPoint(400, 300)));
  const QString catalogue = path + QStringLiteral("/Photo.xml");
  const QByteArray before = zvtest::readFile(catalogue);
  // The way a package is found locked for anyone, root too: no write permission for its owner.
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0555), 0);
  struct Unlock {
    QString path;
    ~Unlock() { ::chmod(QFile::encodeName(path).constData(), 0755); }
  } unlock{path};

  open(false);
  ASSERT_NE(photo, nullptr);
  EXPECT_TRUE(wc->window()->windowTitle().contains(QStringLiteral("[Locked]")))
      << wc->window()->windowTitle().toStdString();
  ASSERT_TRUE(zvtest::waitUntil([&] { return photo->cropRect() == QRectF(400, 300, 400, 300); }));
  click(0);
  const std::vector<QPointF> corners{{0.05, 0.05}, {0.95, 0.95}};
  EXPECT_TRUE(zvtest::waitUntil([&] { return viewShows(corners, {Qt::blue, Qt::blue}); }));
  EXPECT_FALSE(wc->library()->isDirty());
  EXPECT_FALSE(wc->window()->isWindowModified());

  changeFile(cropFollowsPicture(QSize(400, 300), QPoint(200, 150)));
  activateAgain();
  ASSERT_TRUE(zvtest::waitUntil([&] { return photo->cropRect() == QRectF(200, 150, 200, 150); }));
  EXPECT_TRUE(zvtest::waitUntil([&] { return viewShows(corners, {Qt::blue, Qt::blue}); }));
  EXPECT_FALSE(wc->library()->isDirty());
  EXPECT_FALSE(wc->window()->isWindowModified());

  alerts.clear();
  QPointer<KXDocumentWindow> window = wc->window();
  window->close();
  settle(50);
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(window && window->isVisible());
  EXPECT_EQ(zvtest::readFile(catalogue), before);
}

// Redo gives back a step's crop fitted to the picture the file holds now: another program gave
// the file a picture of another size between Undo and Redo. A step that puts a photo back into
// the folder (Paste of a copy of the cropped photo), and one that gives a photo its settings back
// (Caption). Photo.xml after File > Save holds no crop of the picture before.
TEST_F(ZPCropFollowsFileTest, RedoGivesBackCropsFittedToThePictureTheFileHoldsNow) {
  for (const bool paste : {true, false}) {
    SCOPED_TRACE(paste ? "Paste" : "Caption");
    open(false);
    rome->photos().clear();
    addPhoto(cropFollowsPicture(QSize(480, 640), QPoint(480, 640)));
    startCropping(QStringLiteral("4 × 6"));
    accept();
    ASSERT_EQ(cropPane(), QStringLiteral("426 x 640"));
    if (paste) {
      ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Copy")));
      ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Paste")));
      settle(50);
      ASSERT_EQ(rome->photos().size(), 2u);
      ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Undo Paste")));
      settle(50);
      ASSERT_EQ(rome->photos().size(), 1u);
    } else {
      ZPDetailWordsVC* words = wc->parts().detail->detailController()->wordController();
      ASSERT_NE(words, nullptr);
      words->captionField()->setFocus();
      QTest::keyClicks(words->captionField(), QStringLiteral("Tower"));
      Q_EMIT words->captionField()->editingFinished();
      ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Undo Caption")));
      settle(50);
    }

    changeFile(cropFollowsPicture(QSize(240, 320), QPoint(240, 320)));
    activateAgain();
    ASSERT_TRUE(zvtest::waitUntil([&] { return cropPane() == QStringLiteral("213 x 320"); }))
        << cropPane().toStdString();
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"),
                               paste ? QStringLiteral("Redo Paste") : QStringLiteral("Redo Caption")));
    settle(50);
    ASSERT_EQ(rome->photos().size(), paste ? 2u : 1u);
    savedPhoto();
    const QString saved = QString::fromUtf8(zvtest::readFile(path + QStringLiteral("/Photo.xml")));
    EXPECT_EQ(saved.count(QStringLiteral("<cropfrom>{240, 320}</cropfrom>")), paste ? 2 : 1) << saved.toStdString();
    EXPECT_FALSE(saved.contains(QStringLiteral("{480, 640}")) || saved.contains(QStringLiteral(", 640}}</crop>")))
        << saved.toStdString();
    closeAllWindows();
    elsewhere = nullptr;
  }
}

// The crop of the red quarter of a picture of four colours, drawn in the crop editor, stays on the
// red quarter whatever another program does to the file: gives it another orientation tag (a
// half turn, the mirrored turns, the tag taken away, one quarter turn for the other), turns its
// pixels either way without a tag (the way is told by the photo's thumbnail of the old picture),
// or turns and shrinks it at once. So it does when the file changed while the library was closed,
// while it was open with another photo shown, and in the crops Undo and Redo give back: looked at,
// the image view shows red alone, and Photo.xml after File > Save holds the crop on the new
// picture with the size and orientation it is now of. Each fit is logged: in the line of the
// library's opening, or in a line of its own during the session.
TEST_F(ZPCropFollowsFileTest, ACropStaysOnItsSceneWhicheverWayThePictureTurns) {
  using Follow = std::function<QRectF(const QRectF&)>;
  struct Case {
    const char* name;
    const char* fileName;
    QByteArray before;
    QRectF red;  // the red quarter as the picture before shows it
    QByteArray after;
    QSize on;         // the picture after, as shown
    int orientation;  // its orientation tag (1: none)
    Follow follow;    // where the red part of the picture before lies after
    bool sameSize;    // the picture shown keeps its size (the opening logs the crop as turned)
  };
  const QSize stored(1200, 800);
  const Case cases[] = {
      {"tag 1 to 3", "scene.jpg", cropQuarters(stored, 1), QRectF(0, 0, 600, 400), cropQuarters(stored, 3),
       QSize(1200, 800), 3,
       [](const QRectF& r) { return QRectF(1200 - r.right(), 800 - r.bottom(), r.width(), r.height()); }, true},
      {"tag 1 to 5", "scene.jpg", cropQuarters(stored, 1), QRectF(0, 0, 600, 400), cropQuarters(stored, 5),
       QSize(800, 1200), 5, [](const QRectF& r) { return QRectF(r.y(), r.x(), r.height(), r.width()); }, false},
      {"tag 1 to 7", "scene.jpg", cropQuarters(stored, 1), QRectF(0, 0, 600, 400), cropQuarters(stored, 7),
       QSize(800, 1200), 7,
       [](const QRectF& r) { return QRectF(800 - r.bottom(), 1200 - r.right(), r.height(), r.width()); }, false},
      {"tag 6 to 1", "scene.jpg", cropQuarters(stored, 6), QRectF(400, 0, 400, 600), cropQuarters(stored, 1),
       QSize(1200, 800), 1, [](const QRectF& r) { return QRectF(r.y(), 800 - r.right(), r.height(), r.width()); },
       false},
      {"tag 8 to 6", "scene.jpg", cropQuarters(stored, 8), QRectF(0, 600, 400, 600), cropQuarters(stored, 6),
       QSize(800, 1200), 6,
       [](const QRectF& r) { return QRectF(800 - r.right(), 1200 - r.bottom(), r.width(), r.height()); }, true},
      {"pixels turned clockwise", "scene.png", cropQuarters(stored, 0), QRectF(0, 0, 600, 400),
       cropQuarters(stored, 0, 1), QSize(800, 1200), 1,
       [](const QRectF& r) { return QRectF(800 - r.bottom(), r.x(), r.height(), r.width()); }, false},
      {"pixels turned counterclockwise", "scene.png", cropQuarters(stored, 0), QRectF(0, 0, 600, 400),
       cropQuarters(stored, 0, -1), QSize(800, 1200), 1,
       [](const QRectF& r) { return QRectF(r.y(), 1200 - r.right(), r.height(), r.width()); }, false},
      {"pixels turned counterclockwise and halved", "scene.png", cropQuarters(stored, 0), QRectF(0, 0, 600, 400),
       cropQuarters(QSize(600, 400), 0, -1), QSize(400, 600), 1,
       [](const QRectF& r) { return QRectF(r.y() / 2, 600 - r.right() / 2, r.height() / 2, r.width() / 2); }, false},
  };
  enum class When { Closed, NotShown, UndoRedo };
  const std::vector<QPointF> corners{{0.1, 0.1}, {0.9, 0.1}, {0.1, 0.9}, {0.9, 0.9}};
  const std::vector<Qt::GlobalColor> allRed(corners.size(), Qt::red);
  const QString sessionLine = QStringLiteral("was fitted to its changed picture");
  for (const Case& c : cases)
    for (const When when : {When::Closed, When::NotShown, When::UndoRedo}) {
      SCOPED_TRACE(std::string(c.name) + (when == When::Closed     ? ", while closed"
                                          : when == When::NotShown ? ", while another photo is shown"
                                                                   : ", in Undo and Redo"));
      file = home.file(QStringLiteral("pictures/") + QString::fromUtf8(c.fileName));
      open(false);
      rome->photos().clear();
      const QString another = home.file(QStringLiteral("pictures/another.png"));
      ASSERT_TRUE(zvtest::writeFile(another, cropFollowsPicture(QSize(40, 30), QPoint(0, 0))));
      addPhoto(c.before);
      other = appendPhotoOfFile(wc->library(), rome, another);
      wc->resetList(rome);
      settle(20);
      click(0);
      ASSERT_EQ(wc->detailPhoto(), photo);
      ASSERT_TRUE(zvtest::waitUntil([&] { return wc->imageView()->imageSize() == QSizeF(c.red.size() * 2); }));
      startCropping(QStringLiteral("Free"));
      dragCornerTo(true, c.red.topLeft());
      dragCornerTo(false, c.red.bottomRight());
      accept();
      const QRectF made = photo->cropRect();
      ASSERT_TRUE(cropFollowsClose(made, c.red)) << ZPGeometryText::stringFromRect(made).toStdString();
      const QRectF fitted = c.follow(made);
      // The thumbnail of the red part is made.
      ASSERT_TRUE(zvtest::waitUntil([&] { return photo->thumbnailDate() != 0 && ZPThumbnails::hasThumbnail(*photo); }));
      ASSERT_TRUE(zvtest::waitUntil([&] { return viewShows(corners, allRed); }));

      if (when == When::Closed) {
        click(1);
        wc->markDirty();
        savedPhoto();
        closeAllWindows();
        elsewhere = nullptr;
        const QString openingLine = c.sameSize
                                        ? QStringLiteral("1 crop was turned with its photo's picture")
                                        : QStringLiteral("1 crop was fitted to its photo's picture of another size");
        const qsizetype logged = logLines(openingLine);
        changeFile(c.after);
        open(false);
        ASSERT_NE(photo, nullptr);
        ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->isRestoringState(); }));
        ASSERT_NE(wc->detailPhoto(), photo);
        EXPECT_TRUE(zvtest::waitUntil([&] { return photo->cropRect() == fitted; }))
            << ZPGeometryText::stringFromRect(photo->cropRect()).toStdString();
        EXPECT_TRUE(wc->library()->isDirty());
        EXPECT_EQ(logLines(openingLine), logged + 1);
      } else {
        if (when == When::NotShown) click(1);
        ZPDetailWordsVC* words = wc->parts().detail->detailController()->wordController();
        if (when == When::UndoRedo) {
          ASSERT_NE(words, nullptr);
          words->captionField()->setFocus();
          QTest::keyClicks(words->captionField(), QStringLiteral("Tower"));
          Q_EMIT words->captionField()->editingFinished();
          ASSERT_EQ(photo->caption(), QStringLiteral("Tower"));
        }
        const qsizetype logged = logLines(sessionLine);
        changeFile(c.after);
        activateAgain();
        EXPECT_TRUE(zvtest::waitUntil([&] { return photo->cropRect() == fitted; }))
            << ZPGeometryText::stringFromRect(photo->cropRect()).toStdString();
        EXPECT_EQ(logLines(sessionLine), logged + 1);
        if (when == When::UndoRedo) {
          // The crop of the step is of the picture before: given back, it lies on the red part.
          ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Undo Caption")));
          settle(50);
          photo = rome->findPhotoByGuid(photo->guid());
          ASSERT_NE(photo, nullptr);
          EXPECT_EQ(photo->caption(), QString());
          EXPECT_EQ(photo->cropRect(), fitted) << ZPGeometryText::stringFromRect(photo->cropRect()).toStdString();
          ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Redo Caption")));
          settle(50);
          EXPECT_EQ(photo->caption(), QStringLiteral("Tower"));
          EXPECT_EQ(photo->cropRect(), fitted) << ZPGeometryText::stringFromRect(photo->cropRect()).toStdString();
        }
      }
      const QString saved = savedPhoto();
      EXPECT_TRUE(saved.contains(QStringLiteral("<crop>%1</crop>").arg(ZPGeometryText::stringFromRect(fitted))))
          << saved.toStdString();
      EXPECT_TRUE(saved.contains(QStringLiteral("<cropfrom>{%1, %2}</cropfrom>").arg(c.on.width()).arg(c.on.height())))
          << saved.toStdString();
      EXPECT_TRUE(saved.contains(QStringLiteral("<croporient>%1</croporient>").arg(c.orientation)))
          << saved.toStdString();
      click(0);
      ASSERT_EQ(wc->detailPhoto(), photo);
      EXPECT_TRUE(zvtest::waitUntil([&] { return viewShows(corners, allRed); }))
          << "another part of the scene is shown";
      closeAllWindows();
      elsewhere = nullptr;
    }
}
