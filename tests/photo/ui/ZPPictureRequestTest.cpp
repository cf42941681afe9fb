// What uses a photo's picture gets it from the model's one request: a copy saved or put on the
// clipboard right after another program changed the photo's file is of the file as it is now,
// with the crop fitted; and a HEIC's picture has its own size whatever its header claims.

#include "FileChooserDriver.h"
#include "ImageIO.h"
#include "KXFilePanel.h"
#include "KXPropertyView.h"
#include "ZPDetailController.h"
#include "ZPDetailFileVC.h"
#include "ZPDisplayImages.h"
#include "ZPGeometryText.h"
#include "ZPImageView.h"
#include "ZPPhotoPasteboard.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowDetail.h"
#include "ZPWindowSave.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// A PNG whose left half is `left` and right half `right`.
QByteArray pictureRequestHalves(QSize size, Qt::GlobalColor left, Qt::GlobalColor right) {
  return zvtest::pngOfHalves(size.width(), size.height(), {8, false, QColor(left).rgb(), QColor(right).rgb(), 0, 1});
}

bool pictureRequestNear(const QColor& c, Qt::GlobalColor named) {
  const QColor n(named);
  return std::abs(c.red() - n.red()) < 60 && std::abs(c.green() - n.green()) < 60 && std::abs(c.blue() - n.blue()) < 60;
}

// Whether every pixel of the picture is near the colour (its corners and middle).
bool pictureRequestAll(const QImage& image, Qt::GlobalColor colour) {
  if (image.isNull()) return false;
  const int w = image.width() - 1, h = image.height() - 1;
  for (const QPoint p : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h), QPoint(w / 2, h / 2)})
    if (!pictureRequestNear(image.pixelColor(p), colour)) return false;
  return true;
}

// An 800 x 500 HEIC made with libheif's encoder whose image extent boxes (ispe) claim `claimed`.
QByteArray pictureRequestHeic(QSize claimed) {
  QByteArray heic;
  QBuffer buffer(&heic);
  buffer.open(QIODevice::WriteOnly);
  QImage picture(800, 500, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  EXPECT_TRUE(ImageIO::write(picture, &buffer, ImageIO::Format::Heic, {}));
  return zvtest::heicWithExtent(heic, claimed);
}

// The Trips library's Rome, shown in its window with the detail panel.
class ZPPictureRequestTest : public TripsLibraryTest {
 protected:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kShowDetail), true);
    KXFilePanel::setResponder({});  // the real Save Photo As panel
    savedFormat = ZPAppSettings::saveFormat();
    savedSize = ZPAppSettings::saveSizeOption();
    wc = openTripsWindow();
    ASSERT_NE(wc, nullptr);
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->isRestoringState(); }));
    rome = static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Rome")));
    ASSERT_NE(rome, nullptr);
    wc->resetList(rome);
    settle(50);
  }
  void TearDown() override {
    ZPDisplayImageLoader::waitUntilIdle();
    ZPAppSettings::setSaveFormat(savedFormat);
    ZPAppSettings::setSaveSizeOption(savedSize);
    TripsLibraryTest::TearDown();
  }
  // A photo of the file added to Rome and chosen in the grid, once the image view shows it.
  std::shared_ptr<ZPPhoto> addAndShow(const QString& file, const QRectF& crop = {}, const QSizeF& cutOn = {}) {
    auto photo = appendPhotoOfFile(wc->library(), rome, file);
    photo->setCropRect(crop, cutOn);
    wc->resetList(rome);
    settle(50);
    ZPThumbnailView* grid = wc->thumbnailView();
    QTest::mouseClick(grid, Qt::LeftButton, {},
                      grid->rectForPicture(std::uint32_t(rome->photos().size() - 1)).center().toPoint());
    ZPImageView* view = wc->imageView();
    EXPECT_TRUE(zvtest::waitUntil([&] {
      ZPDisplayImageLoader::waitUntilIdle();
      QCoreApplication::processEvents();
      return view->photo() == photo && !view->isSizePending() && !view->isLoading() && !view->displayImage().isNull();
    }));
    controller->orderFront(wc->window());
    settle(20);
    return photo;
  }
  // Another program writes a new file and renames it over the photo's.
  static void changeFile(const QString& file, const QByteArray& bytes) {
    const QString beside = file + QStringLiteral(".new");
    ASSERT_TRUE(zvtest::writeFile(beside, bytes));
    ASSERT_EQ(::rename(QFile::encodeName(beside).constData(), QFile::encodeName(file).constData()), 0);
  }
  // Ctrl+Alt+S (File > Save Photo As…) pressed in the grid; the panel that comes up.
  QPointer<QFileDialog> pressSavePhotoAs() {
    QTest::keyClick(wc->window(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    return zvtest::waitForFileChooser();
  }
  // The Full size line of the panel's format accessory.
  static QString fullSizeShown(QFileDialog* panel) {
    auto* label = panel ? panel->findChild<QLabel*>(QStringLiteral("sizeDescription")) : nullptr;
    return label ? label->text() : QString();
  }

  qint64 savedFormat = 0;
  qint64 savedSize = 0;
  ZPWindowController* wc = nullptr;
  ZPFolder* rome = nullptr;
};

// A photo of a 600 x 400 picture (red left half, blue right half) cropped to its right half.
// Another program puts a 300 x 200 picture of other colours (green and yellow) in the file's place,
// and with no repaint between, File > Save Photo As… (Ctrl+Alt+S, a full-size PNG) and Edit > Copy
// (Ctrl+C) are pressed. The copy saved, and the picture and copy form on the clipboard, are of the
// new picture with the crop fitted to it: its right half, yellow, 150 x 200.
TEST_F(ZPPictureRequestTest, ACopyRightAfterAnOutsideChangeIsOfTheNewPictureWithTheCropFitted) {
  ZPAppSettings::setSaveFormat(2);
  ZPAppSettings::setSaveSizeOption(0);
  const QRectF fitted(150, 0, 150, 200);
  for (const bool save : {true, false}) {
    SCOPED_TRACE(save ? "Save Photo As" : "Copy");
    const QString file = home.file(QStringLiteral("pictures/%1.png").arg(save ? "saved" : "copied"));
    ASSERT_TRUE(zvtest::writeFile(file, pictureRequestHalves(QSize(600, 400), Qt::red, Qt::blue)));
    const std::shared_ptr<ZPPhoto> photo = addAndShow(file, QRectF(300, 0, 300, 400), QSizeF(600, 400));
    ASSERT_EQ(wc->imageView()->photo(), photo);

    changeFile(file, pictureRequestHalves(QSize(300, 200), Qt::green, Qt::yellow));
    if (save) {
      const QString out = home.file(QStringLiteral("out/copy.png"));
      QPointer<QFileDialog> panel = pressSavePhotoAs();
      ASSERT_TRUE(panel);
      EXPECT_EQ(fullSizeShown(panel), QStringLiteral("150 x 200"));
      zvtest::typeIntoFileChooser(panel, out);
      ASSERT_TRUE(zvtest::waitUntil([&] { return QFileInfo::exists(out) && !wc->parts().save->hasPendingSaves(); }));
      const QImage written(out);
      EXPECT_EQ(written.size(), QSize(150, 200));
      EXPECT_TRUE(pictureRequestAll(written, Qt::yellow)) << "the saved copy is the new picture's right half";
    } else {
      QGuiApplication::clipboard()->clear();
      QTest::keyClick(wc->thumbnailView(), Qt::Key_C, Qt::ControlModifier);
      ASSERT_TRUE(zvtest::waitUntil([] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasFormat(ZPPhotoPasteboard::kPng);
      }));
      const QMimeData* data = QGuiApplication::clipboard()->mimeData();
      const QImage copied = QImage::fromData(data->data(ZPPhotoPasteboard::kPng), "PNG");
      EXPECT_EQ(copied.size(), QSize(150, 200));
      EXPECT_TRUE(pictureRequestAll(copied, Qt::yellow)) << "the clipboard's picture is the new picture's right half";
      const QString form = QString::fromUtf8(data->data(ZPPhotoPasteboard::kCopyPhoto));
      EXPECT_TRUE(form.contains(QStringLiteral("<crop>%1</crop>").arg(ZPGeometryText::stringFromRect(fitted))))
          << form.toStdString();
    }
    EXPECT_EQ(photo->cropRect(), fitted) << "the photo's crop follows the new picture";
    rome->photos().clear();
    wc->resetList(rome);
    settle(20);
  }
}

// A HEIC of an 800 x 500 picture whose image extent (ispe) claims less (100 x 100), nothing
// (0 x 0) or more (1600 x 1600): the detail panel's Pixels, the image view and Save Photo As's
// "Full size" all give the picture's own 800 x 500, and the view shows the picture.
TEST_F(ZPPictureRequestTest, AHeicHasItsPicturesSizeWhateverItsExtentClaims) {
  const struct {
    const char* name;
    QSize claimed;
  } cases[] = {{"smaller", QSize(100, 100)}, {"zero", QSize(0, 0)}, {"larger", QSize(1600, 1600)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = home.file(QStringLiteral("pictures/claims-%1.heic").arg(QLatin1String(c.name)));
    ASSERT_TRUE(zvtest::writeFile(file, pictureRequestHeic(c.claimed)));
    const std::shared_ptr<ZPPhoto> photo = addAndShow(file);
    ZPDetailController* detail = wc->parts().detail->detailController();
    ASSERT_NE(detail, nullptr);
    auto* pane = qobject_cast<ZPDetailFileVC*>(detail->propertyView()->levelView(1));
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(zvtest::waitUntil([&] { return pane->imageSizeField()->text() == QStringLiteral("800 x 500"); }))
        << pane->imageSizeField()->text().toStdString();
    ZPImageView* view = wc->imageView();
    ASSERT_EQ(view->photo(), photo);
    EXPECT_FALSE(view->displayImage().isNull()) << "the view shows the picture";
    const QRectF shown = view->imageRect();
    EXPECT_NEAR(shown.width() / shown.height(), 800.0 / 500.0, 0.02) << "in the picture's proportions";
    QPointer<QFileDialog> panel = pressSavePhotoAs();
    ASSERT_TRUE(panel);
    EXPECT_EQ(fullSizeShown(panel), QStringLiteral("800 x 500"));
    ASSERT_TRUE(zvtest::cancelFileChooser());
    settle(20);
  }
}

}  // namespace
