// Drawings (SVG) that name other files (a picture of the user's, a named pipe, the drawing
// itself), brought into a library and used as a person does: each is drawn from its own bytes
// alone, wherever it shows and whatever is made of it.

#include "DrawingLinks.h"
#include "FifoGuard.h"
#include "FileChooserDriver.h"
#include "ImageIO.h"
#include "JobLatch.h"
#include "KXLogger.h"
#include "OpenWatch.h"
#include "OutsideMimeData.h"
#include "SvgDrawing.h"
#include "ZPDisplayImages.h"
#include "ZPFileRef.h"
#include "ZPImageView.h"
#include "ZPPhoto.h"
#include "ZPThumbnailView.h"
#include "ZPThumbnails.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowSave.h"

#include <QAction>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QTest>

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// The Trips library's window, a picture and a named pipe in a folder of their own, and beside
// them drawings: a plain one, and one naming the picture, the pipe and itself each. The pipe is
// let go after a while so that a program waiting on it fails the test instead of hanging it;
// the picture and the pipe are watched for whoever opens them.
class ZPLinkedDrawingsTest : public TripsLibraryTest {
 protected:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    savedFormat = ZPAppSettings::saveFormat();
    savedSize = ZPAppSettings::saveSizeOption();
    ZPAppSettings::setSaveFormat(2);  // PNG: the copy's pixels come back as written
    ZPAppSettings::setSaveSizeOption(0);
    picture = home.file(QStringLiteral("elsewhere/red.png"));
    ASSERT_TRUE(zvtest::writeFile(picture, zvtest::linkedPicture()));
    const QString pipePath = home.file(QStringLiteral("elsewhere/pipe.png"));
    pipe = std::make_unique<zvtest::FifoGuard>(pipePath, std::chrono::seconds(30));
    ASSERT_TRUE(pipe->made());
    ASSERT_TRUE(watch.watch(picture, QStringLiteral("the picture")));
    ASSERT_TRUE(watch.watch(pipePath, QStringLiteral("the pipe")));
    const zvtest::DrawingLink& byPath = zvtest::drawingLinks().front();
    ASSERT_TRUE(zvtest::writeFile(drawing(QStringLiteral("plain.svg")), zvtest::plainDrawing()));
    ASSERT_TRUE(zvtest::writeFile(drawing(QStringLiteral("linked.svg")), zvtest::drawingNaming(picture, byPath)));
    ASSERT_TRUE(zvtest::writeFile(drawing(QStringLiteral("piped.svg")), zvtest::drawingNaming(pipePath, byPath)));
    ASSERT_TRUE(zvtest::writeFile(drawing(QStringLiteral("self.svg")),
                                  zvtest::drawingNaming(drawing(QStringLiteral("self.svg")), byPath)));
    wc = openTripsWindow();
    ASSERT_NE(wc, nullptr);
    QObject::connect(wc, &ZPWindowController::importFinished, wc, [this](bool) { ++imports; });
    paris = static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Paris")));
    ASSERT_NE(paris, nullptr);
  }
  void TearDown() override {
    closeAllWindows();
    ZPDisplayImageLoader::waitUntilIdle();
    pipe.reset();
    TripsLibraryTest::TearDown();
    ZPAppSettings::setSaveFormat(savedFormat);
    ZPAppSettings::setSaveSizeOption(savedSize);
  }
  QString drawing(const QString& name) const { return home.file(QStringLiteral("drawings/") + name); }
  // Nobody opened the picture or the pipe, nor waited on the pipe.
  void expectNothingNamedWasOpened() {
    pipe->free();
    EXPECT_FALSE(pipe->readerWasHeld()) << "a reader waited on the pipe a drawing names";
    EXPECT_EQ(watch.opened(), QSet<QString>());
  }
  // What a person sees of a drawing: all blue, none of the named picture's red.
  static void expectDrawingAlone(const QImage& shown, const QPoint& inside) {
    EXPECT_EQ(zvtest::linkedRedPixels(shown), 0);
    EXPECT_TRUE(zvtest::isDrawingBlue(shown.pixel(inside))) << std::hex << shown.pixel(inside);
  }

  ZPWindowController* wc = nullptr;
  ZPFolder* paris = nullptr;
  QString picture;
  std::unique_ptr<zvtest::FifoGuard> pipe;
  zvtest::OpenWatch watch;
  int imports = 0;
  qint64 savedFormat = 0;
  qint64 savedSize = 0;
};

}  // namespace

// File > Add Files… with the four drawings typed in the real chooser: they all come in (the
// import neither crashes nor waits), with their sizes, and the grid and the image view show each
// as the blue it draws, without the picture it names; the picture and the pipe are never opened.
TEST_F(ZPLinkedDrawingsTest, AddedDrawingsShowNothingOfWhatTheyName) {
  KXFilePanel::setResponder({});
  wc->resetList(paris);
  wc->window()->show();
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Add Files…")));
  const int before = imports;
  ASSERT_TRUE(zvtest::chooseInFileChooser(
      QStringLiteral("\"drawings/plain.svg\" \"drawings/linked.svg\" \"drawings/piped.svg\" \"drawings/self.svg\"")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return imports > before; }, 60000));
  ASSERT_EQ(paris->photos().size(), 4u);
  QStringList names;
  for (const auto& photo : paris->photos()) {
    names << QFileInfo(photo->fileRef()->path()).fileName();
    EXPECT_EQ(photo->fileRef()->knownPhotoSize(), QSizeF(zvtest::kDrawingWidth, zvtest::kDrawingHeight));
  }
  EXPECT_EQ(names, (QStringList{"plain.svg", "linked.svg", "piped.svg", "self.svg"}));

  ZPThumbnailView* grid = wc->thumbnailView();
  grid->grab();  // the grid on screen asks for its thumbnails
  ASSERT_TRUE(zvtest::waitUntil(
      [&] {
        for (const auto& photo : paris->photos())
          if (photo->waitingForThumbnail() || !ZPThumbnails::hasThumbnail(*photo)) return false;
        return true;
      },
      60000));
  settle(50);
  const QImage shot = grid->grab().toImage();
  for (std::uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(names.value(int(i)).toStdString());
    // The grid draws a thumbnail at half its pixel size: the whole drawing's blue, no red.
    const QImage cell = shot.copy(grid->rectForPicture(i).toAlignedRect());
    EXPECT_EQ(zvtest::linkedRedPixels(cell), 0);
    EXPECT_GE(zvtest::drawingBluePixels(cell), zvtest::kDrawingWidth * zvtest::kDrawingHeight / 4 * 9 / 10);
  }

  // The drawing naming the picture, selected alone: the image view shows it whole.
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(1).center().toPoint());
  ZPImageView* view = wc->imageView();
  ASSERT_EQ(view->photo(), paris->photos()[1]);
  ASSERT_TRUE(QTest::qWaitFor(
      [view] {
        ZPDisplayImageLoader::waitUntilIdle();
        QCoreApplication::processEvents();
        return !view->isLoading() && !view->displayImage().isNull();
      },
      10000));
  const QImage viewShot = view->grab().toImage();
  const QRect drawn = view->imageRect().toAlignedRect().adjusted(2, 2, -2, -2);
  expectDrawingAlone(viewShot.copy(drawn), QPoint(drawn.width() * 3 / 4, drawn.height() * 3 / 4));
  expectNothingNamedWasOpened();
}

// File > Save Photo As… of each drawing naming another file, answered in the real panel: the
// panel comes up (the window never waits on the pipe while it learns the photo's size) and the
// copy written holds the drawing alone.
TEST_F(ZPLinkedDrawingsTest, ACopySavedOfADrawingHoldsNothingOfWhatItNames) {
  KXFilePanel::setResponder({});
  for (const QString& name : {QStringLiteral("linked.svg"), QStringLiteral("piped.svg"), QStringLiteral("self.svg")})
    appendPhotoOfFile(wc->library(), paris, drawing(name));
  wc->resetList(paris);
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
  for (std::uint32_t i = 0; i < 3; ++i) {
    const QString name = QFileInfo(paris->photos()[i]->fileRef()->path()).completeBaseName();
    SCOPED_TRACE(name.toStdString());
    wc->thumbnailView()->selectIndexes({i});
    settle(20);
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save Photo As…")));
    QPointer<QFileDialog> panel = zvtest::waitForFileChooser();
    ASSERT_TRUE(panel);
    const QString copy = home.file(QStringLiteral("out/") + name + QStringLiteral(" copy.png"));
    zvtest::typeIntoFileChooser(panel, copy);
    ASSERT_TRUE(zvtest::waitUntil([&] { return !QImage(copy).isNull(); }, 20000));
    ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }));
    const QImage written(copy);
    ASSERT_EQ(written.size(), QSize(zvtest::kDrawingWidth, zvtest::kDrawingHeight));
    expectDrawingAlone(written, QPoint(8, 8));
  }
  expectNothingNamedWasOpened();
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
}

// A drawing whose opening doesn't settle its size (its style sets it), its size not learnt yet
// when the command comes: Save Photo As reads nothing of it on the main thread (librsvg builds it, on a worker, to
// learn the size), and the copy is written at that size.
TEST_F(ZPLinkedDrawingsTest, SavePhotoAsOfADrawingOfUnknownSizeReadsNothingOnTheMainThread) {
  KXFilePanel::setResponder({});
  const QString styled = drawing(QStringLiteral("styled.svg"));
  QByteArray bytes = zvtest::plainDrawing();
  bytes.replace("<svg ", QByteArray("<svg style='width:" + QByteArray::number(zvtest::kDrawingWidth) + "px' "));
  ASSERT_TRUE(zvtest::writeFile(styled, bytes));
  appendPhotoOfFile(wc->library(), paris, styled);
  ASSERT_TRUE(paris->photos().front()->fileRef()->knownPhotoSize().isEmpty());
  int mainThreadReads = 0;
  const ImageIO::ReadWhileWanted counted([&] {
    ++mainThreadReads;
    return true;
  });
  // The header reads of the selection wait, so the size is still unknown when the command comes.
  zvtest::JobLatch headers("header");
  wc->resetList(paris);
  wc->thumbnailView()->selectIndexes({0});
  settle(20);
  ASSERT_TRUE(paris->photos().front()->fileRef()->knownPhotoSize().isEmpty());
  ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("out"))));
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save Photo As…")));
  headers.release();
  QPointer<QFileDialog> panel = zvtest::waitForFileChooser();
  ASSERT_TRUE(panel);
  const QString copy = home.file(QStringLiteral("out/styled copy.png"));
  zvtest::typeIntoFileChooser(panel, copy);
  ASSERT_TRUE(zvtest::waitUntil([&] { return !QImage(copy).isNull(); }, 20000));
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->parts().save->hasPendingSaves(); }));
  EXPECT_EQ(QImage(copy).size(), QSize(zvtest::kDrawingWidth, zvtest::kDrawingHeight));
  EXPECT_EQ(mainThreadReads, 0);
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
}

// A drawing another program offers, naming the picture or the pipe, under the drawing's own type
// and under Qt's name for it. Dropped on the grid it brings no photo and opens nothing it names,
// and the window never waits on the pipe. On the clipboard it holds no photos: Edit > Paste is
// off, and Ctrl+V pastes nothing and opens nothing either.
TEST_F(ZPLinkedDrawingsTest, AnotherProgramsDrawingDroppedOrPastedOpensNothingItNames) {
  wc->resetList(paris);
  controller->orderFront(wc->window());
  settle(20);
  ZPThumbnailView* grid = wc->thumbnailView();
  const QString pipePath = home.file(QStringLiteral("elsewhere/pipe.png"));
  for (const QString& named : {picture, pipePath}) {
    SCOPED_TRACE(named.toStdString());
    const auto offered = [&] {
      auto* data = new zvtest::OutsideMimeData;
      for (const QString& type : {QStringLiteral("image/svg+xml"), QStringLiteral("image/svg")})
        data->offer(type, zvtest::drawingNaming(named, zvtest::drawingLinks().front()));
      return data;
    };

    const std::unique_ptr<QMimeData> dropped(offered());
    const QPoint at(40, 40);
    QDragEnterEvent enter(at, Qt::CopyAction, dropped.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, dropped.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, dropped.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &drop);
    settle(50);
    EXPECT_TRUE(paris->photos().empty());

    QApplication::clipboard()->setMimeData(offered());
    QAction* paste = menuPathItem(wc, {QStringLiteral("&Edit"), QStringLiteral("Paste")});
    ASSERT_NE(paste, nullptr);
    EXPECT_FALSE(paste->isEnabled());
    QTest::keyClick(wc->window()->window(), Qt::Key_V, Qt::ControlModifier);
    settle(50);
    EXPECT_TRUE(paris->photos().empty());
  }
  QApplication::clipboard()->clear();
  expectNothingNamedWasOpened();
}

// A drawing of more elements than a drawing may hold, added with File > Add Files…: it comes in
// with the size its opening declares, and chosen in the grid the image view says "Can't Load
// Image" and why, in the program's words, which the log holds too, beside the file's path.
TEST_F(ZPLinkedDrawingsTest, ADrawingOfTooManyElementsSaysWhyItIsNotShown) {
  KXLogger::sharedInstance().shutDown();
  QFile::remove(KXLogger::logFilePath());
  QByteArray text = zvtest::plainDrawing();
  text.replace("</svg>", QByteArray(QByteArray("<g/>").repeated(qsizetype(SvgDrawing::kMaxElements)) + "</svg>"));
  ASSERT_TRUE(zvtest::writeFile(drawing(QStringLiteral("many.svg")), text));
  KXFilePanel::setResponder({});
  wc->resetList(paris);
  wc->window()->show();
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Add Files…")));
  const int before = imports;
  ASSERT_TRUE(zvtest::chooseInFileChooser(QStringLiteral("drawings/many.svg")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return imports > before; }, 60000));
  ASSERT_EQ(paris->photos().size(), 1u);
  EXPECT_EQ(paris->photos()[0]->fileRef()->knownPhotoSize(), QSizeF(zvtest::kDrawingWidth, zvtest::kDrawingHeight));

  ZPThumbnailView* grid = wc->thumbnailView();
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(0).center().toPoint());
  ZPImageView* view = wc->imageView();
  ASSERT_EQ(view->photo(), paris->photos()[0]);
  ASSERT_TRUE(viewGivesUp(view, 30000));
  const QString reason = QStringLiteral(
      "I can't open this drawing: it has more than 100,000 elements, and drawing that many would take far more "
      "memory than its picture.");
  EXPECT_EQ(view->loadError(), reason);
  KXLogger::sharedInstance().shutDown();
  const QStringList lines = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()))
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                .filter(drawing(QStringLiteral("many.svg")));
  EXPECT_FALSE(lines.filter(reason).isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
  expectNothingNamedWasOpened();
}
