#include "CostlyDrawings.h"
#include "DrawingChild.h"
#include "DrawingLinks.h"
#include "ImageChunks.h"
#include "ImageIO.h"
#include "KXLogger.h"
#include "KXUndoManager.h"
#include "ZPDisplayImages.h"
#include "ZPEditControlView.h"
#include "ZPFileRef.h"
#include "ZPPhoto.h"
#include "ZPPreview.h"
#include "ZPPreviewController.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowPhotos.h"
#include "ZPWindowUndo.h"

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <cmath>
#include <set>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

int g_previewBeeps = 0;
void CountPreviewBeep() { ++g_previewBeeps; }

// A library window whose "Rome" folder holds generated photos, and a preview window over them
// shown without its modal run, so the test can drive it.
class ZPPreviewTest : public TripsLibraryTest {
 protected:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    g_previewBeeps = 0;
    ZPPreview::beep = &CountPreviewBeep;
    QWidget* window = controller->openLibrary(path, QString());
    settle(250);
    wc = qobject_cast<ZPWindowController*>(KXDocumentWC::controllerForWindow(window));
    ASSERT_NE(wc, nullptr);
    rome = static_cast<ZPFolder*>(wc->library()->groups().front()->folders().front().get());
    ASSERT_EQ(rome->name(), QStringLiteral("Rome"));
  }
  void TearDown() override {
    delete previewWindow;
    ZPPreview::waitForRenders();
    settle(20);
    ZPPreview::beep = nullptr;
    closeAllWindows();
    ZPDisplayImageLoader::waitUntilIdle();
    TripsLibraryTest::TearDown();
  }
  QString picture(const QString& name, QSize size, QColor colour) {
    return writeSolidJpeg(home.file(QStringLiteral("pictures/") + name), size, colour);
  }
  std::shared_ptr<ZPPhoto> addPhoto(const QString& file) { return appendPhotoOfFile(wc->library(), rome, file); }
  // Photos named IMG_1.jpg ... IMG_n.jpg, each of its own colour.
  void addPhotos(int n, QSize size = QSize(64, 48)) {
    for (int i = 1; i <= n; ++i)
      addPhoto(picture(QStringLiteral("IMG_%1.jpg").arg(i), size, QColor::fromHsv((i * 40) % 360, 255, 255)));
  }
  ZPPreview* openPreview(const ZPPhotoList& photos) {
    previewWindow = new ZPPreviewController(wc->window());
    previewWindow->setPhotos(photos);
    previewWindow->setFolder(rome);
    previewWindow->setParentController(wc);
    previewWindow->resize(800, 600);
    previewWindow->windowDidLoad();
    previewWindow->show();
    settle(20);
    return previewWindow->preview();
  }
  static void key(QWidget* target, int key, const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
  }
  QString shownFile(ZPPreview* preview) const {
    return preview->photo() ? preview->photo()->fileRef()->path().section('/', -1) : QString();
  }
  bool waitForPicture(ZPPreview* preview) {
    return zvtest::waitUntil([&] { return !preview->isWaitingForImage(); });
  }

  ZPWindowController* wc = nullptr;
  ZPFolder* rome = nullptr;
  QPointer<ZPPreviewController> previewWindow;
};

}  // namespace

TEST_F(ZPPreviewTest, StepsRemovesAndTitlesAsTheKeysSay) {
  struct Case {
    const char* name;
    int photos;
    std::vector<int> keys;  // pressed in order on the view
    int shownNumber;        // the N of IMG_N on show afterwards (0: the window closed)
    std::uint64_t count;
  };
  const std::vector<Case> cases = {
      {"right wraps from the last", 3, {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}, 1, 3},
      {"left wraps from the first", 3, {Qt::Key_Left}, 3, 3},
      {"end and home", 5, {Qt::Key_End}, 5, 5},
      {"home after stepping", 5, {Qt::Key_Right, Qt::Key_Right, Qt::Key_Home}, 1, 5},
      {"down is end, up is home", 4, {Qt::Key_Down, Qt::Key_Left, Qt::Key_Up, Qt::Key_Left}, 4, 4},
      {"removing the last shows the new last", 3, {Qt::Key_End, Qt::Key_Backspace}, 2, 2},
      {"removing in the middle shows the next", 3, {Qt::Key_Right, Qt::Key_Delete}, 3, 2},
      {"removing the only one closes", 1, {Qt::Key_Delete}, 0, 1},
      {"escape closes", 2, {Qt::Key_Right, Qt::Key_Escape}, 0, 2},
  };
  addPhotos(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ZPPhotoList list(rome->photos().begin(), rome->photos().begin() + c.photos);
    ZPPreview* preview = openPreview(list);
    for (int k : c.keys) key(preview, k);
    if (c.shownNumber == 0) {
      EXPECT_FALSE(previewWindow->isVisible());
    } else {
      EXPECT_TRUE(previewWindow->isVisible());
      EXPECT_EQ(shownFile(preview), QStringLiteral("IMG_%1.jpg").arg(c.shownNumber));
      EXPECT_EQ(preview->count(), c.count);
      EXPECT_EQ(previewWindow->windowTitle(), QStringLiteral("Rome  —  IMG_%1  —  %2 of %3")
                                                  .arg(c.shownNumber)
                                                  .arg(preview->currentIndex() + 1)
                                                  .arg(c.count));
    }
    delete previewWindow;
    settle();
  }
  // Removing from the preview never touches the library.
  EXPECT_EQ(rome->photos().size(), 5u);
  EXPECT_EQ(g_previewBeeps, 0);
}

TEST_F(ZPPreviewTest, TitleOfAMarkedPhotoAndStepsInAnEmptyPreviewBeep) {
  addPhotos(5);
  rome->photos()[1]->setMarked(true);
  ZPPreview* preview = openPreview(rome->photos());
  key(preview, Qt::Key_Right);
  EXPECT_EQ(previewWindow->windowTitle(), QStringLiteral("Rome  —  IMG_2  —  2 of 5 — Marked"));
  EXPECT_EQ(ZPPreview::titleFor(QStringLiteral("Trips"), rome->photos()[1].get(), 2, 5),
            QStringLiteral("Trips  —  IMG_2  —  2 of 5 — Marked"));

  ZPPreview empty;
  empty.setPhotos({}, rome);
  empty.moveRight();
  empty.moveToEndOfDocument();
  empty.deleteBackward();
  EXPECT_EQ(g_previewBeeps, 3);
  EXPECT_EQ(empty.photo(), nullptr);
}

// Folder and file names are shown as they are, also when they hold "%" followed by a digit.
TEST_F(ZPPreviewTest, TitlesShowNamesWithPercentSignsAsTheyAre) {
  struct Case {
    const char* folder;
    const char* file;
    const char* title;
  };
  const Case cases[] = {
      {"Rome", "a%2Bb.jpg", "Rome  —  a%2Bb  —  2 of 2"},
      {"50%1 off", "x%5y.jpg", "50%1 off  —  x%5y  —  2 of 2"},
      {"%3%4", "%1.jpg", "%3%4  —  %1  —  2 of 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    rome->photos().clear();
    rome->setName(QString::fromUtf8(c.folder));
    addPhoto(picture(QStringLiteral("first.jpg"), QSize(32, 24), Qt::red));
    addPhoto(picture(QString::fromUtf8(c.file), QSize(32, 24), Qt::blue));
    ZPPreview* preview = openPreview(rome->photos());
    key(preview, Qt::Key_End);
    EXPECT_EQ(previewWindow->windowTitle(), QString::fromUtf8(c.title));
    delete previewWindow;
    settle();
  }
}

// The title names the photo by its file name less the extension, split by the program's one rule:
// a leading dot starts a hidden name rather than an extension.
TEST_F(ZPPreviewTest, TitlesSplitTrickyFileNamesByTheOneRule) {
  struct Case {
    const char* file;
    const char* shown;
  };
  const Case cases[] = {
      {".hidden", ".hidden"},         {".jpg", ".jpg"},       {"a.", "a"},      {"St. Mawes", "St"},
      {"St. Mawes.jpg", "St. Mawes"}, {"photo.JPG", "photo"}, {".x.jpg", ".x"}, {"a.tar.gz", "a.tar"},
      {"Łódź.jpg", "Łódź"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    rome->photos().clear();
    addPhoto(picture(QString::fromUtf8(c.file), QSize(32, 24), Qt::blue));
    openPreview(rome->photos());
    EXPECT_EQ(previewWindow->windowTitle(), QStringLiteral("Rome  —  %1  —  1 of 1").arg(QString::fromUtf8(c.shown)));
    delete previewWindow;
    settle();
  }
}

TEST_F(ZPPreviewTest, TenMarksUndoAsOneStepAndALockedLibraryRecordsNone) {
  addPhotos(3);
  ZPPreview* preview = openPreview(rome->photos());
  for (int i = 0; i < 10; ++i) {
    key(preview, Qt::Key_Space, QStringLiteral(" "));
    if (i % 3 == 2) key(preview, Qt::Key_Right);
  }
  // Photo 1 toggled 3 times, photo 2 three times, photo 3 three times, then photo 1 once more.
  EXPECT_FALSE(rome->photos()[0]->isMarked());
  EXPECT_TRUE(rome->photos()[1]->isMarked());
  EXPECT_TRUE(rome->photos()[2]->isMarked());
  EXPECT_EQ(previewWindow->windowTitle(), QStringLiteral("Rome  —  IMG_1  —  1 of 3"));
  key(preview, Qt::Key_Space, QStringLiteral(" "));
  EXPECT_EQ(previewWindow->windowTitle(), QStringLiteral("Rome  —  IMG_1  —  1 of 3 — Marked"));
  delete previewWindow;
  settle();

  KXUndoManager* undo = wc->undo().manager();
  EXPECT_EQ(undo->currentEntry(), 0u);  // one step
  wc->undo().undoEdit();
  settle();
  for (const auto& photo : rome->photos()) EXPECT_FALSE(photo->isMarked());
  EXPECT_FALSE(undo->isUndoAvailable());

  // A second preview is a step of its own.
  wc->undo().redoEdit();
  preview = openPreview(rome->photos());
  key(preview, Qt::Key_Space, QStringLiteral(" "));
  delete previewWindow;
  EXPECT_EQ(undo->currentEntry(), 1u);

  // A locked library marks for the eye only.
  undo->clearUndo();
  wc->library()->setLocked(true);
  preview = openPreview(rome->photos());
  const bool before = rome->photos()[0]->isMarked();
  key(preview, Qt::Key_Space, QStringLiteral(" "));
  EXPECT_NE(rome->photos()[0]->isMarked(), before);
  EXPECT_FALSE(undo->isUndoAvailable());
  wc->library()->setLocked(false);
}

TEST_F(ZPPreviewTest, PicturesComeFromAWorkerAndOnlyTheOneOnShowIsKept) {
  // Photos of distinct colours: the view must end up with the colour of the photo on show.
  addPhotos(6, QSize(1600, 1200));
  ZPPreview* preview = openPreview(rome->photos());
  ASSERT_TRUE(waitForPicture(preview));
  for (int i = 0; i < 4; ++i) {
    key(preview, Qt::Key_Right);
    // Stepping never decodes on the spot: the view is black until the worker answers.
    EXPECT_TRUE(preview->isWaitingForImage());
    EXPECT_TRUE(preview->image().isNull());
  }
  ASSERT_TRUE(waitForPicture(preview));
  ZPPreview::waitForRenders();
  settle(20);
  EXPECT_EQ(shownFile(preview), QStringLiteral("IMG_5.jpg"));
  const QColor expected = QColor::fromHsv(200, 255, 255);
  const QImage& image = preview->image();
  ASSERT_FALSE(image.isNull());
  const QColor got = image.pixelColor(image.width() / 2, image.height() / 2);
  EXPECT_NEAR(got.hsvHue(), expected.hsvHue(), 8);
  // Fitted to the view on the worker, never bigger than the view.
  EXPECT_LE(image.width(), int(preview->width() * preview->devicePixelRatioF()) + 1);
}

// A picture refused for what it carries beside its pixels is logged once for its file and
// reason, however often the preview comes back to it.
TEST_F(ZPPreviewTest, ARefusedPictureIsLoggedOnceHoweverOftenItIsShown) {
  KXLogger::sharedInstance().shutDown();
  QFile::remove(KXLogger::logFilePath());
  // Its size reads; its text, after the pixels, is far more than a picture needs.
  const QByteArray png = zvtest::pngWithTextAfterPixels(64, 48, ImageChunks::kTextBudget + (1 << 20));
  const QString bomb = home.file(QStringLiteral("pictures/bomb-60000.png"));
  ASSERT_TRUE(zvtest::writeFile(bomb, png));
  const ZPPhotoList photos{addPhoto(picture(QStringLiteral("fine.jpg"), QSize(64, 48), Qt::red)), addPhoto(bomb)};
  ZPPreview* preview = openPreview(photos);
  ASSERT_TRUE(waitForPicture(preview));
  for (int i = 0; i < 6; ++i) {
    key(preview, Qt::Key_Right);
    ASSERT_TRUE(waitForPicture(preview));
    ZPPreview::waitForRenders();
    settle(20);
    EXPECT_EQ(preview->image().isNull(), shownFile(preview) == QStringLiteral("bomb-60000.png"));
  }
  KXLogger::sharedInstance().shutDown();
  const QStringList lines = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()))
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                .filter(bomb);
  EXPECT_EQ(lines.filter(QStringLiteral("Can't make a picture of ")).size(), 1) << lines.join('\n').toStdString();
}

TEST_F(ZPPreviewTest, DrawsThePictureFittedNeverEnlargedAndMissingImageOtherwise) {
  addPhoto(picture(QStringLiteral("small.jpg"), QSize(100, 80), Qt::red));
  addPhoto(picture(QStringLiteral("big.jpg"), QSize(2000, 1000), Qt::blue));
  auto gone = addPhoto(picture(QStringLiteral("gone.jpg"), QSize(100, 80), Qt::green));
  QFile::remove(gone->fileRef()->path());
  ZPPreview* preview = openPreview(rome->photos());
  previewWindow->resize(800, 600);
  settle(20);
  ASSERT_TRUE(waitForPicture(preview));
  const QSize view = preview->size();
  preview->controlView()->hide();
  QImage shot = preview->grab().toImage();
  const double r = shot.width() / double(view.width());
  // The small photo keeps its size, centred, on black.
  const QPoint centre(int(view.width() / 2 * r), int(view.height() / 2 * r));
  EXPECT_GT(shot.pixelColor(centre).red(), 200);
  EXPECT_EQ(shot.pixelColor(int((view.width() / 2 - 60) * r), centre.y()), QColor(Qt::black));
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(Qt::black));

  key(preview, Qt::Key_Right);
  ASSERT_TRUE(waitForPicture(preview));
  ZPPreview::waitForRenders();
  settle(20);
  shot = preview->grab().toImage();
  // The wide photo fills the width; above and below it is black.
  EXPECT_GT(shot.pixelColor(int(5 * r), centre.y()).blue(), 200);
  EXPECT_EQ(shot.pixelColor(centre.x(), int(5 * r)), QColor(Qt::black));

  key(preview, Qt::Key_Right);
  ASSERT_TRUE(waitForPicture(preview));
  EXPECT_TRUE(preview->image().isNull());
  shot = preview->grab().toImage();
  // "Missing Image" in grey over black.
  int grey = 0;
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2)
      if (shot.pixelColor(x, y).value() > 60) ++grey;
  EXPECT_GT(grey, 20);
}

// A photo whose picture is refused shows "Missing Image" with the reason under it, as the image
// view says it: a drawing of more elements than the bound, a picture claiming more pixels than
// the bound. A photo whose file is lost shows "Missing Image" alone.
TEST_F(ZPPreviewTest, MissingImageSaysWhyThePictureIsRefused) {
  QByteArray many = zvtest::plainDrawing();
  many.replace("</svg>", QByteArray(QByteArray("<g/>").repeated(100'001) + "</svg>"));
  const QString costly = home.file(QStringLiteral("pictures/many.svg"));
  ASSERT_TRUE(zvtest::writeFile(costly, many));
  addPhoto(costly);
  const QString bomb = home.file(QStringLiteral("pictures/bomb.png"));
  ASSERT_TRUE(zvtest::writeFile(bomb, zvtest::pngClaiming(20000, 20000)));
  addPhoto(bomb);
  const QString endless = home.file(QStringLiteral("pictures/turbulence.svg"));
  ASSERT_TRUE(zvtest::writeFile(endless, zvtest::turbulenceDrawing()));
  addPhoto(endless);
  auto gone = addPhoto(picture(QStringLiteral("gone.jpg"), QSize(100, 80), Qt::green));
  QFile::remove(gone->fileRef()->path());
  const QByteArray moreTime = DrawingChild::needsMoreTime().toUtf8();
  const struct {
    const char* name;
    const char* reason;  // its start; empty: none
  } cases[] = {
      {"too many elements", "I can't open this drawing: it has more than 100,000 elements"},
      {"too many pixels", "The image is too big to open:"},
      {"endless to draw", moreTime.constData()},
      {"lost", ""},
  };
  ZPPreview* preview = openPreview(rome->photos());
  preview->controlView()->hide();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(zvtest::waitUntil([&] { return !preview->isWaitingForImage(); }, 120000));
    ZPPreview::waitForRenders();
    settle(20);
    EXPECT_TRUE(preview->image().isNull());
    if (*c.reason)
      EXPECT_TRUE(preview->missingReason().startsWith(QString::fromUtf8(c.reason)))
          << preview->missingReason().toStdString();
    else
      EXPECT_EQ(preview->missingReason(), QString());
    // The reason is the smaller text under "Missing Image": rows of grey below the title.
    const QImage shot = preview->grab().toImage();
    const int below = shot.height() / 2 + int(22 * shot.devicePixelRatio());
    int rows = 0;
    for (int y = below; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x)
        if (shot.pixelColor(x, y).value() > 60) {
          ++rows;
          break;
        }
    if (*c.reason)
      EXPECT_GT(rows, 6) << "the reason shows";
    else
      EXPECT_EQ(rows, 0) << "nothing under the title";
    key(preview, Qt::Key_Right);
  }
}

TEST_F(ZPPreviewTest, KeysHideTheStripThePointerBringsItBackAndItsClicksAct) {
  addPhotos(3);
  ZPPreview* preview = openPreview(rome->photos());
  ZPEditControlView* strip = preview->controlView();
  ASSERT_TRUE(strip->isVisible());
  EXPECT_EQ(strip->controlCount(), 8u);
  EXPECT_EQ(strip->y() + strip->height() + 20, preview->height());
  EXPECT_EQ(preview->toolTipForControlIndex(1), QStringLiteral("Jump to previous photo; or type ←"));

  // A click on the strip's Forward control steps and leaves the strip shown.
  const QPointF forward = strip->controlRectForIndex(6).center();
  QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, forward.toPoint());
  EXPECT_EQ(shownFile(preview), QStringLiteral("IMG_2.jpg"));
  EXPECT_TRUE(strip->isVisible());

  key(preview, Qt::Key_Left);
  EXPECT_FALSE(strip->isVisible());
  // Moving the pointer elsewhere does nothing; over the strip's place it shows the strip.
  QMouseEvent away(QEvent::MouseMove, QPointF(5, 5), preview->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(preview, &away);
  EXPECT_FALSE(strip->isVisible());
  const QPointF over = strip->geometry().center();
  QMouseEvent move(QEvent::MouseMove, over, preview->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(preview, &move);
  EXPECT_TRUE(strip->isVisible());

  // The Toggle control marks; the Select control asks the library window for the photo and closes.
  QTest::mouseClick(strip, Qt::LeftButton, Qt::NoModifier, strip->controlRectForIndex(3).center().toPoint());
  EXPECT_TRUE(rome->photos()[0]->isMarked());
  ZPPhoto* forced = nullptr;
  {
    QObject listener;
    QObject::connect(wc->library()->notifier(), &ZPLibraryNotifier::photoForced, &listener,
                     [&](ZPPhoto* photo) { forced = photo; });
    key(preview, Qt::Key_Return);
  }
  EXPECT_EQ(forced, rome->photos()[0].get());
  EXPECT_FALSE(previewWindow->isVisible());
}

TEST_F(ZPPreviewTest, TheFolderCommandRunsThePreviewModallyAndAnEmptyFolderBeeps) {
  addPhotos(2);
  wc->resetList(rome);
  settle(20);
  QString title;
  bool modal = false;
  QTimer::singleShot(50, [&] {
    auto* shown = qobject_cast<ZPPreviewController*>(QApplication::activeModalWidget());
    if (!shown) return;
    modal = true;
    title = shown->windowTitle();
    key(shown->preview(), Qt::Key_Escape);
  });
  QAction item;
  item.setObjectName(QStringLiteral("previewFolder:"));
  ASSERT_TRUE(wc->performMenuItem(&item));
  EXPECT_TRUE(modal);
  EXPECT_EQ(title, QStringLiteral("Rome  —  IMG_1  —  1 of 2"));

  int beeps = 0;
  FnBeeper beeper([&] { ++beeps; });
  wc->setBeeper(&beeper);
  wc->parts().photos->preview({}, rome);
  EXPECT_EQ(beeps, 1);
  wc->setBeeper(nullptr);
}

// Stepping onto photos whose size was never learnt (a drawing, plain or compressed, and a JPEG)
// reads nothing of their files on the main thread: the size is read on the preview's worker,
// and each picture arrives fitted to it.
TEST_F(ZPPreviewTest, SteppingOntoAPhotoOfUnknownSizeReadsNothingOnTheMainThread) {
  const QByteArray drawing = zvtest::plainDrawing();
  const QString plain = home.file(QStringLiteral("pictures/drawing.svg"));
  const QString compressed = home.file(QStringLiteral("pictures/drawing.svgz"));
  ASSERT_TRUE(zvtest::writeFile(plain, drawing));
  ASSERT_TRUE(zvtest::writeFile(compressed, zvtest::gzipped(drawing)));
  const ZPPhotoList photos{addPhoto(picture(QStringLiteral("first.jpg"), QSize(64, 48), Qt::red)), addPhoto(plain),
                           addPhoto(compressed), addPhoto(picture(QStringLiteral("last.jpg"), QSize(90, 60), Qt::red))};
  for (const auto& photo : photos) ASSERT_TRUE(photo->fileRef()->knownPhotoSize().isEmpty());
  int mainThreadReads = 0;
  const ImageIO::ReadWhileWanted counted([&] {
    ++mainThreadReads;
    return true;
  });
  ZPPreview* preview = openPreview(photos);
  ASSERT_TRUE(waitForPicture(preview));
  for (std::size_t i = 1; i < photos.size(); ++i) {
    key(preview, Qt::Key_Right);
    ASSERT_TRUE(waitForPicture(preview));
    ZPPreview::waitForRenders();
    settle(20);
    SCOPED_TRACE(shownFile(preview).toStdString());
    EXPECT_EQ(preview->photo(), photos[i].get());
    EXPECT_FALSE(preview->image().isNull());
    EXPECT_EQ(QSizeF(preview->image().size()), photos[i]->fileRef()->knownPhotoSize());
  }
  EXPECT_EQ(mainThreadReads, 0);
}

// A photo larger than the screen is made at the size it is shown at: the preview holds a picture
// no larger than the view, with the photo's crop, and the whole picture never lands in the
// library's picture cache (where it would stay after the preview closes).
TEST_F(ZPPreviewTest, ALargePhotoIsMadeAtTheViewsSizeAndLeavesNothingBehind) {
  const QString file = writeHalvesPng(home.file(QStringLiteral("pictures/halves.png")), QSize(3000, 2000), 1500);
  auto whole = addPhoto(file);
  auto left = addPhoto(file);
  left->setCropRect(QRectF(0, 0, 1500, 2000));
  ZPPreview* preview = openPreview(rome->photos());
  ASSERT_TRUE(waitForPicture(preview));
  ZPPreview::waitForRenders();
  settle(20);
  const QSize view(int(std::ceil(preview->width() * preview->devicePixelRatioF())),
                   int(std::ceil(preview->height() * preview->devicePixelRatioF())));
  QImage image = preview->image();
  ASSERT_FALSE(image.isNull());
  EXPECT_LE(image.width(), view.width());
  EXPECT_LE(image.height(), view.height());
  EXPECT_TRUE(image.width() == view.width() || image.height() == view.height()) << "fitted to the view";
  EXPECT_GT(image.pixelColor(image.width() / 4, image.height() / 2).red(), 200);
  EXPECT_GT(image.pixelColor(image.width() * 3 / 4, image.height() / 2).blue(), 200);
  EXPECT_TRUE(wc->library()->imageForGuid(whole->guid()).isNull());

  key(preview, Qt::Key_Right);
  ASSERT_TRUE(waitForPicture(preview));
  ZPPreview::waitForRenders();
  settle(20);
  image = preview->image();
  ASSERT_FALSE(image.isNull());
  EXPECT_LE(image.height(), view.height());
  EXPECT_GT(image.pixelColor(image.width() - 2, image.height() / 2).red(), 200) << "only the crop is shown";
  EXPECT_TRUE(wc->library()->imageForGuid(left->guid()).isNull());
}

// Stepping past a drawing that costs without bound ends its drawing: the next photo's picture
// comes without waiting for the drawing's bounds, and the drawing is never refused for its time
// (the log would say so), since nobody waits for it any more. Coming back to it draws it again.
TEST_F(ZPPreviewTest, SteppingPastACostlyDrawingEndsIt) {
  KXLogger::sharedInstance().shutDown();
  QFile::remove(KXLogger::logFilePath());
  const QString endless = home.file(QStringLiteral("pictures/turbulence.svg"));
  ASSERT_TRUE(zvtest::writeFile(endless, zvtest::turbulenceDrawing()));
  const ZPPhotoList photos{addPhoto(endless), addPhoto(picture(QStringLiteral("next.jpg"), QSize(64, 48), Qt::red))};
  ZPPreview* preview = openPreview(photos);
  ASSERT_TRUE(zvtest::waitUntil([] { return !zvtest::drawingChildren().isEmpty(); }, 60000))
      << "the drawing is being drawn";
  EXPECT_TRUE(preview->isWaitingForImage());
  key(preview, Qt::Key_Right);
  ASSERT_TRUE(zvtest::waitUntil([&] { return !preview->isWaitingForImage(); }, 120000));
  ZPPreview::waitForRenders();
  settle(20);
  EXPECT_EQ(shownFile(preview), QStringLiteral("next.jpg"));
  EXPECT_FALSE(preview->image().isNull());
  KXLogger::sharedInstance().shutDown();
  const QStringList lines = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()))
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                .filter(endless);
  // What the grid or anything else made of the drawing is not the preview's picture.
  const QStringList made = lines.filter(QStringLiteral("Can't make a picture of "));
  EXPECT_TRUE(made.isEmpty()) << made.join('\n').toStdString();
}
