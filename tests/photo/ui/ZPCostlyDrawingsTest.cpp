// Drawings (SVG) of a few hundred bytes that cost without bound to draw (a turbulence of a million
// octaves, fifty chained blurs of a large picture), brought into a library and used as a person
// does: each is refused with the reason wherever its picture is asked for, and the program goes
// on with the photos around it.

#include "CostlyDrawings.h"
#include "DrawingChild.h"
#include "FileChooserDriver.h"
#include "KXJobProgress.h"
#include "ZPDisplayImages.h"
#include "ZPFileRef.h"
#include "ZPImageView.h"
#include "ZPPhoto.h"
#include "ZPPhotoPasteboard.h"
#include "ZPThumbnailView.h"
#include "ZPThumbnails.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowPasteboard.h"
#include "ZPWindowSave.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// The Trips library's window on Paris, and beside it the two costly drawings.
class ZPCostlyDrawingsTest : public TripsLibraryTest {
 protected:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    savedFormat = ZPAppSettings::saveFormat();
    savedSize = ZPAppSettings::saveSizeOption();
    ZPAppSettings::setSaveFormat(2);  // PNG
    ZPAppSettings::setSaveSizeOption(0);
    ASSERT_TRUE(zvtest::writeFile(home.file(QStringLiteral("drawings/turbulence.svg")), zvtest::turbulenceDrawing()));
    ASSERT_TRUE(zvtest::writeFile(home.file(QStringLiteral("drawings/blur.svg")), zvtest::blurDrawing()));
    wc = openTripsWindow();
    ASSERT_NE(wc, nullptr);
    QObject::connect(wc, &ZPWindowController::importFinished, wc, [this](bool) { ++imports; });
    paris = static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Paris")));
    ASSERT_NE(paris, nullptr);
    KXFilePanel::setResponder({});
    wc->resetList(paris);
    wc->window()->resize(1400, 1000);
    wc->window()->show();
  }
  void TearDown() override {
    closeAllWindows();
    ZPDisplayImageLoader::waitUntilIdle();
    TripsLibraryTest::TearDown();
    ZPAppSettings::setSaveFormat(savedFormat);
    ZPAppSettings::setSaveSizeOption(savedSize);
  }
  // File > Add Files… with the names typed in the real chooser (relative to the home).
  void addFiles(const QString& typed) {
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Add Files…")));
    const int before = imports;
    ASSERT_TRUE(zvtest::chooseInFileChooser(typed));
    ASSERT_TRUE(zvtest::waitUntil([&] { return imports > before; }, 60000));
  }
  // File > Save Photo As… with the path typed into the real panel.
  void savePhotoAs(const QString& path) {
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save Photo As…")));
    QPointer<QFileDialog> panel = zvtest::waitForFileChooser();
    ASSERT_TRUE(panel);
    zvtest::typeIntoFileChooser(panel, path);
  }

  ZPWindowController* wc = nullptr;
  ZPFolder* paris = nullptr;
  int imports = 0;
  qint64 savedFormat = 0;
  qint64 savedSize = 0;
};

}  // namespace

// The two drawings added with File > Add Files…: chosen in the grid, the endless one makes the
// image view say "Can't Load Image" and why; each saved with File > Save Photo As… at its full size
// fails with an alert that names the reason (more time, more memory than the picture warrants;
// the blur's time may run out before its memory on a slow or loaded machine), and nothing is
// written. No drawing child is left drawing.
TEST_F(ZPCostlyDrawingsTest, ACostlyDrawingSaysWhyInTheViewAndInSavePhotoAs) {
  // A save at full size may take a minute; the test doesn't wait for that.
  DrawingChild::setDeadlineForTests(3000);
  struct DeadlineRestored {
    ~DeadlineRestored() { DrawingChild::setDeadlineForTests(0); }
  } restored;
  addFiles(QStringLiteral("\"drawings/turbulence.svg\" \"drawings/blur.svg\""));
  ASSERT_EQ(paris->photos().size(), 2u);
  EXPECT_EQ(paris->photos()[1]->fileRef()->knownPhotoSize(), QSizeF(6000, 6000));

  ZPThumbnailView* grid = wc->thumbnailView();
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(0).center().toPoint());
  ZPImageView* view = wc->imageView();
  ASSERT_EQ(view->photo(), paris->photos()[0]);
  ASSERT_TRUE(viewGivesUp(view, 120000));
  EXPECT_EQ(view->loadError(), DrawingChild::needsMoreTime());

  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
  const struct {
    const char* name;
    std::uint32_t index;
    QStringList reasons;
  } cases[] = {
      {"turbulence", 0, {DrawingChild::needsMoreTime()}},
      {"blur", 1, {DrawingChild::needsMoreMemory(), DrawingChild::needsMoreTime()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    alerts.clear();
    grid->selectIndexes({c.index});
    settle(20);
    const QString copy = home.file(QStringLiteral("out/") + QLatin1String(c.name) + QStringLiteral(" copy.png"));
    ASSERT_NO_FATAL_FAILURE(savePhotoAs(copy));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !alerts.isEmpty(); }, 120000)) << "no alert came";
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }));
    QStringList expected;
    for (const QString& reason : c.reasons)
      expected << QStringLiteral("Photo save failed. | I couldn't save the photo to \"") + copy +
                      QStringLiteral("\". ") + reason;
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(expected.contains(alerts.first())) << alerts.first().toStdString();
    EXPECT_FALSE(QFile::exists(copy));
  }
  // No child is left drawing (those waiting for a next drawing are ended here).
  EXPECT_TRUE(zvtest::waitUntil([] {
    DrawingChild::endIdle();
    return zvtest::drawingChildren().isEmpty();
  }));
}

// The endless drawing added first, then a dozen photos with File > Add Files…: the grid shows the
// photos' thumbnails, though the drawing's own is never made (the thumbnail queue lets every tenth
// request wait for those before it, the drawing's among them).
TEST_F(ZPCostlyDrawingsTest, ThumbnailsOfPhotosAddedAfterACostlyDrawingArrive) {
  addFiles(QStringLiteral("drawings/turbulence.svg"));
  ZPThumbnailView* grid = wc->thumbnailView();
  grid->grab();  // the grid on screen asks for the drawing's thumbnail
  QStringList typed;
  for (int i = 0; i < 12; ++i) {
    const QString name = QStringLiteral("pictures/photo %1.png").arg(i);
    ASSERT_TRUE(zvtest::writeFile(home.file(name), zvtest::onePng(QSize(60, 40), QColor(20 * i, 100, 50))));
    typed << QLatin1Char('"') + name + QLatin1Char('"');
  }
  addFiles(typed.join(QLatin1Char(' ')));
  ASSERT_EQ(paris->photos().size(), 13u);
  grid->grab();  // and those of the photos
  EXPECT_TRUE(zvtest::waitUntil(
      [&] {
        for (std::size_t i = 1; i < paris->photos().size(); ++i) {
          const auto& photo = paris->photos()[i];
          if (photo->waitingForThumbnail() || !ZPThumbnails::hasThumbnail(*photo)) return false;
        }
        return true;
      },
      120000))
      << "the photos' thumbnails stayed placeholders";
}

// A poster of 300 shapes and captions under one drop shadow, 4000 x 3000, added with File > Add
// Files… on a machine of many processors (RAYON_NUM_THREADS in the program's environment): File >
// Save Photo As… at full size writes it whole, and Edit > Copy puts it on the clipboard.
TEST_F(ZPCostlyDrawingsTest, AnOrdinaryDrawingIsSavedAndCopiedAtFullSize) {
  const zvtest::DrawingProcessors processors("96");
  ASSERT_TRUE(zvtest::writeFile(home.file(QStringLiteral("drawings/poster.svg")), zvtest::posterDrawing()));
  addFiles(QStringLiteral("drawings/poster.svg"));
  ASSERT_EQ(paris->photos().size(), 1u);
  wc->thumbnailView()->selectIndexes({0});
  settle(20);

  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
  const QString copy = home.file(QStringLiteral("out/poster copy.png"));
  ASSERT_NO_FATAL_FAILURE(savePhotoAs(copy));
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }, 120000));
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
  const QImage saved(copy);
  EXPECT_EQ(saved.size(), QSize(4000, 3000));

  QGuiApplication::clipboard()->clear();
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Copy")));
  ZPWindowPasteboard::waitForCopiedPictures();
  ASSERT_TRUE(zvtest::waitUntil([] {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(ZPPhotoPasteboard::kPng);
  })) << "no picture on the clipboard";
  const QImage copied =
      QImage::fromData(QGuiApplication::clipboard()->mimeData()->data(ZPPhotoPasteboard::kPng), "PNG");
  EXPECT_EQ(copied.size(), QSize(4000, 3000));
  EXPECT_EQ(copied.pixel(100, 100), saved.pixel(100, 100));
}

// The endless drawing saved at full size with File > Save Photo As…: the save's progress window
// comes up with Cancel, and Cancel ends the drawing at once. No alert comes, nothing is written and
// no drawing child is left.
TEST_F(ZPCostlyDrawingsTest, ASaveAtFullSizeIsCancelledFromItsProgressWindow) {
  KXJobProgress::setDelayForTesting(0);
  struct DelayRestored {
    ~DelayRestored() { KXJobProgress::setDelayForTesting(-1); }
  } restored;
  addFiles(QStringLiteral("drawings/turbulence.svg"));
  wc->thumbnailView()->selectIndexes({0});
  settle(20);
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
  const QString copy = home.file(QStringLiteral("out/turbulence copy.png"));
  ASSERT_NO_FATAL_FAILURE(savePhotoAs(copy));
  QPointer<QProgressDialog> progress;
  ASSERT_TRUE(zvtest::waitUntil([&] {
    progress = wc->window()->findChild<QProgressDialog*>(QStringLiteral("saveProgress"));
    return progress && progress->isVisible();
  })) << "the save shows no progress";
  QPushButton* cancel = nullptr;
  for (QPushButton* button : progress->findChildren<QPushButton*>())
    if (button->text() == QLatin1String("Cancel")) cancel = button;
  ASSERT_NE(cancel, nullptr) << "the save can't be cancelled";
  QTest::mouseClick(cancel, Qt::LeftButton);
  // The drawing would go on for a minute of processor time; Cancel ends it at once.
  EXPECT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }, 30000))
      << "the save went on after Cancel";
  settle(50);
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(QFile::exists(copy));
  // The view's and the thumbnail's drawings end within their own seconds.
  EXPECT_TRUE(zvtest::waitUntil(
      [] {
        DrawingChild::endIdle();
        return zvtest::drawingChildren().isEmpty();
      },
      60000));
  EXPECT_FALSE(progress && progress->isVisible());
}
