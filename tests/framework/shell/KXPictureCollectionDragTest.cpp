#include "KXPictureCollection.h"

#include "DrawingLinks.h"
#include "FifoGuard.h"
#include "ImageIO.h"
#include "JobLatch.h"
#include "KXJobProgress.h"
#include "OpenWatch.h"
#include "OutsideMimeData.h"
#include "TestEnv.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

namespace {

struct DropDelegate : KXPictureCollectionDelegate {
  bool mutableGrid = true;
  QList<QVariantMap> added;
  unsigned numberOfPicturesInCollection(KXPictureCollection*) override { return 0; }
  KXImage pictureCollectionPictureAtIndex(KXPictureCollection*, unsigned) override { return {}; }
  bool respondsToAddPictures() const override { return true; }
  void pictureCollectionAddPictures(KXPictureCollection*, const QList<QVariantMap>& pictures) override {
    added += pictures;
  }
  std::optional<bool> pictureCollectionIsMutable(KXPictureCollection*) override { return mutableGrid; }
};

QByteArray PngBytes() {
  QImage image(12, 7, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// What outside drags the grid takes, as a table: images unless the drag is mostly text or rich
// text, image files by their headers (records carry the path, nothing is decoded), nothing else.
TEST(KXPictureCollectionDrag, OutsideDropsTakeImagesAndImageFilesOnly) {
  zvtest::ScopedHome home;
  const QString good = home.file(QStringLiteral("a.png"));
  ASSERT_TRUE(zvtest::writeFile(good, PngBytes()));
  const QString other = home.file(QStringLiteral("b.png"));
  ASSERT_TRUE(zvtest::writeFile(other, PngBytes()));
  const QString text = home.file(QStringLiteral("notes.txt"));
  ASSERT_TRUE(zvtest::writeFile(text, "no picture"));
  struct Case {
    const char* name;
    std::function<void(QMimeData&)> fill;
    int records;
    bool mutableGrid = true;
  };
  const Case cases[] = {
      {"an image", [](QMimeData& d) { d.setData(QStringLiteral("image/png"), PngBytes()); }, 1},
      {"an image with plain text",
       [](QMimeData& d) {
         d.setData(QStringLiteral("image/png"), PngBytes());
         d.setData(QStringLiteral("text/plain"), "x");
       },
       1},
      {"an image with UTF-8 text",
       [](QMimeData& d) {
         d.setData(QStringLiteral("image/png"), PngBytes());
         d.setData(QStringLiteral("text/plain;charset=utf-8"), "x");
       },
       0},
      {"an image with rich text",
       [](QMimeData& d) {
         d.setData(QStringLiteral("image/png"), PngBytes());
         d.setData(QStringLiteral("text/rtf"), "{\\rtf1}");
       },
       0},
      {"three files, one no image",
       [&](QMimeData& d) {
         d.setUrls({QUrl::fromLocalFile(good), QUrl::fromLocalFile(text), QUrl::fromLocalFile(other)});
       },
       2},
      {"files that are no images", [&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(text)}); }, 0},
      {"a remote address", [](QMimeData& d) { d.setUrls({QUrl(QStringLiteral("https://example.com/a.png"))}); }, 0},
      {"text only", [](QMimeData& d) { d.setText(QStringLiteral("words")); }, 0},
      {"an image on a grid that isn't mutable",
       [](QMimeData& d) { d.setData(QStringLiteral("image/png"), PngBytes()); }, 0, false},
  };
  for (const Case& c : cases) {
    DropDelegate delegate;
    delegate.mutableGrid = c.mutableGrid;
    KXPictureCollection grid;
    grid.setDelegate(&delegate);
    grid.awakeFromNib();
    QMimeData data;
    c.fill(data);
    EXPECT_EQ(grid.performOutsideDrop(&data), c.records > 0) << c.name;
    zvtest::waitUntil([&] { return int(delegate.added.size()) >= c.records; });
    EXPECT_EQ(int(delegate.added.size()), c.records) << c.name;
    for (const QVariantMap& record : delegate.added)
      if (record.contains(QStringLiteral("file"))) {
        EXPECT_FALSE(record.contains(QStringLiteral("image"))) << c.name;
        EXPECT_EQ(record.value(QStringLiteral("size")).toSize(), QSize(12, 7)) << c.name;
      }
  }
}

// Paste takes an image from the clipboard, and only into a mutable grid.
TEST(KXPictureCollectionDrag, PasteTakesAClipboardImage) {
  DropDelegate delegate;
  KXPictureCollection grid;
  grid.setDelegate(&delegate);
  grid.awakeFromNib();
  auto* data = new QMimeData;
  data->setText(QStringLiteral("words"));
  QApplication::clipboard()->setMimeData(data);
  EXPECT_FALSE(grid.validatePaste());
  data = new QMimeData;
  data->setData(QStringLiteral("image/png"), PngBytes());
  QApplication::clipboard()->setMimeData(data);
  ASSERT_TRUE(grid.validatePaste());
  grid.paste();
  ASSERT_TRUE(zvtest::waitUntil([&] { return !delegate.added.isEmpty(); }));
  ASSERT_EQ(delegate.added.size(), 1);
  EXPECT_EQ(delegate.added.first().value(QStringLiteral("image")).value<QImage>().size(), QSize(12, 7));
  EXPECT_EQ(KXPictureCollection::dragSource(), nullptr);
}

// A grid of three pictures of 80 x 60 pixels, each of its own colour, shown; its drag out can
// be started the way the hold timer starts it.
struct HeldGrid : KXPictureCollection {
  using KXPictureCollection::startExternalDrag;
};

struct PictureDelegate : DropDelegate {
  unsigned numberOfPicturesInCollection(KXPictureCollection*) override { return 3; }
  KXImage pictureCollectionPictureAtIndex(KXPictureCollection*, unsigned index) override {
    QImage image(80, 60, QImage::Format_RGB32);
    image.fill(colour(index));
    return KXImage(image);
  }
  static QColor colour(unsigned index) { return QColor::fromHsv(int(index) * 100, 255, 220); }
};

void DragShowGrid(KXPictureCollection& grid, KXPictureCollectionDelegate& delegate) {
  grid.setDelegate(&delegate);
  grid.awakeFromNib();
  grid.resize(400, 200);
  grid.show();
  QApplication::processEvents();
}

void DragSendMouse(QWidget* w, QEvent::Type type, QPointF p) {
  QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Holding the mouse on a picture starts a drag out: its data offers the picture as PNG, made
// when asked for; its image is the picture fitted into the cell at half opacity, held where the
// mouse went down. The grid never takes its own drag back (entering or dropping); another grid
// takes it as a picture.
TEST(KXPictureCollectionDrag, ADragOutCarriesThePictureAndNeverComesBack) {
  PictureDelegate delegate;
  HeldGrid grid;
  DragShowGrid(grid, delegate);
  const QRectF cell = grid.dragRectForPicture(1);
  const QPointF held = cell.center() + QPointF(7, 3);
  DragSendMouse(&grid, QEvent::MouseButtonPress, held);
  ASSERT_TRUE(grid.dragPending());
  grid.startExternalDrag();  // what the hold timer runs 0.75 s later
  EXPECT_EQ(KXPictureCollection::dragSource(), nullptr) << "the platform has ended the drag";
  // The drag object lives on until the event loop next runs.
  auto* drag = grid.findChild<QDrag*>();
  ASSERT_NE(drag, nullptr);
  const QMimeData* data = drag->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->formats().contains(QStringLiteral("image/png")));
  const QImage sent = QImage::fromData(data->data(QStringLiteral("image/png")), "PNG");
  ASSERT_EQ(sent.size(), QSize(80, 60));
  EXPECT_EQ(sent.pixel(40, 30), PictureDelegate::colour(1).rgb());
  const QImage picture = drag->pixmap().toImage();
  QSizeF fitted = QSizeF(80, 60).scaled(cell.size(), Qt::KeepAspectRatio);
  if (fitted.width() > 80) fitted = QSizeF(80, 60);
  EXPECT_EQ(picture.size(), fitted.toSize());
  const QColor half = picture.pixelColor(picture.width() / 2, picture.height() / 2);
  EXPECT_NEAR(half.alpha(), 128, 3) << "half opacity";
  const QRectF placed(cell.x() + std::floor((cell.width() - fitted.width()) / 2),
                      cell.y() + std::floor((cell.height() - fitted.height()) / 2), fitted.width(), fitted.height());
  EXPECT_EQ(drag->hotSpot(), (held - placed.topLeft()).toPoint());
  DragSendMouse(&grid, QEvent::MouseButtonRelease, held);

  // Its own drag, brought back over the grid and dropped on another picture.
  const QPoint over = grid.dragRectForPicture(2).center().toPoint();
  QDragEnterEvent enter(over, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&grid, &enter);
  EXPECT_FALSE(enter.isAccepted());
  EXPECT_FALSE(grid.externalDragging);
  QDropEvent drop(QPointF(over), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&grid, &drop);
  EXPECT_FALSE(drop.isAccepted());
  EXPECT_TRUE(delegate.added.isEmpty());

  PictureDelegate otherDelegate;
  KXPictureCollection other;
  DragShowGrid(other, otherDelegate);
  QDragEnterEvent enterOther(over, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&other, &enterOther);
  EXPECT_TRUE(enterOther.isAccepted());
  QDropEvent dropOther(QPointF(over), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&other, &dropOther);
  EXPECT_TRUE(dropOther.isAccepted());
  ASSERT_TRUE(zvtest::waitUntil([&] { return !otherDelegate.added.isEmpty(); }));
  ASSERT_EQ(otherDelegate.added.size(), 1);
  EXPECT_EQ(otherDelegate.added.first().value(QStringLiteral("image")).value<QImage>().pixel(40, 30),
            PictureDelegate::colour(1).rgb());
}

// A drawing another program offers, on the clipboard or in a drop, that names a picture of the
// user's or a named pipe: under the drawing's own type, under Qt's name for it as well, or as a
// PNG. Paste and a drop on the grid take the drawing alone, drawn from its own bytes: the picture
// and the pipe are never opened, nobody waits on the pipe, and none of the picture's red shows.
TEST(KXPictureCollectionDrag, AnotherProgramsDrawingIsTakenFromItsOwnBytesAlone) {
  zvtest::ScopedHome home;
  const QString picture = home.file(QStringLiteral("elsewhere/red.png"));
  ASSERT_TRUE(zvtest::writeFile(picture, zvtest::linkedPicture()));
  const QString pipePath = home.file(QStringLiteral("elsewhere/pipe.png"));
  const struct {
    const char* name;
    QStringList types;
  } offers[] = {
      {"as a drawing", {QStringLiteral("image/svg+xml")}},
      {"as a drawing and under Qt's name for it", {QStringLiteral("image/svg+xml"), QStringLiteral("image/svg")}},
      {"as a PNG", {QStringLiteral("image/png")}},
  };
  for (const auto& offer : offers) {
    for (const QString& named : {picture, pipePath}) {
      for (const bool dropped : {false, true}) {
        SCOPED_TRACE(std::string(offer.name) + (named == picture ? ", naming the picture" : ", naming the pipe") +
                     (dropped ? ", dropped" : ", pasted"));
        zvtest::FifoGuard pipe(pipePath, std::chrono::seconds(5));
        ASSERT_TRUE(pipe.made());
        zvtest::OpenWatch watch;
        ASSERT_TRUE(watch.watch(picture, QStringLiteral("the picture")));
        ASSERT_TRUE(watch.watch(pipePath, QStringLiteral("the pipe")));
        DropDelegate delegate;
        KXPictureCollection grid;
        DragShowGrid(grid, delegate);
        auto* data = new zvtest::OutsideMimeData;
        for (const QString& type : offer.types)
          data->offer(type, zvtest::drawingNaming(named, zvtest::drawingLinks()[0]));
        if (dropped) {
          const std::unique_ptr<QMimeData> owned(data);
          const QPoint at(40, 40);
          QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
          QApplication::sendEvent(&grid, &enter);
          EXPECT_TRUE(enter.isAccepted());
          QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
          QApplication::sendEvent(&grid, &drop);
        } else {
          QApplication::clipboard()->setMimeData(data);
          EXPECT_TRUE(grid.validatePaste());
          grid.paste();
        }
        zvtest::waitUntil([&] { return !delegate.added.isEmpty(); });
        pipe.free();
        EXPECT_FALSE(pipe.readerWasHeld()) << "a reader waited on the pipe the drawing names";
        EXPECT_EQ(watch.opened(), QSet<QString>());
        ASSERT_EQ(delegate.added.size(), 1);
        const QImage taken = delegate.added.first().value(QStringLiteral("image")).value<QImage>();
        EXPECT_EQ(taken.size(), QSize(zvtest::kDrawingWidth, zvtest::kDrawingHeight));
        EXPECT_EQ(zvtest::linkedRedPixels(taken), 0);
        EXPECT_EQ(zvtest::drawingBluePixels(taken), zvtest::kDrawingWidth * zvtest::kDrawingHeight);
      }
    }
  }
  QApplication::clipboard()->clear();
}

// A drawing of many elements, dropped from another program and pasted from the clipboard, each
// right after a PNG: the window reads none of it (every picture read is a worker's), and every
// picture lands with the delegate, in the order it came.
TEST(KXPictureCollectionDrag, AnotherProgramsPicturesAreReadOffTheWindowsThreadInOrder) {
  QByteArray drawing = "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='200'>";
  for (int i = 0; i < 20000; ++i)
    drawing += QStringLiteral("<rect x='%1' y='%2' width='2' height='2' fill='blue'/>")
                   .arg(i % 150 * 2)
                   .arg(i / 150 % 100 * 2)
                   .toLatin1();
  drawing += "</svg>";
  const auto offered = [](const QString& type, const QByteArray& bytes) {
    auto* data = new zvtest::OutsideMimeData;
    data->offer(type, bytes);
    return data;
  };
  int windowReads = 0;
  const ImageIO::ReadWhileWanted counted([&] {
    if (QThread::currentThread() == QApplication::instance()->thread()) ++windowReads;
    return true;
  });
  DropDelegate delegate;
  KXPictureCollection grid;
  DragShowGrid(grid, delegate);
  for (const QString& first : {QStringLiteral("image/svg+xml"), QStringLiteral("image/png")}) {
    const std::unique_ptr<QMimeData> data(offered(first, first.endsWith(QLatin1String("png")) ? PngBytes() : drawing));
    const QPoint at(40, 40);
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&grid, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&grid, &drop);
    EXPECT_TRUE(drop.isAccepted());
  }
  QApplication::clipboard()->setMimeData(offered(QStringLiteral("image/svg+xml"), drawing));
  ASSERT_TRUE(grid.validatePaste());
  grid.paste();
  QApplication::clipboard()->setMimeData(offered(QStringLiteral("image/png"), PngBytes()));
  grid.paste();
  ASSERT_TRUE(zvtest::waitUntil([&] { return delegate.added.size() >= 4; }, 60000));
  QList<QSize> sizes;
  for (const QVariantMap& record : delegate.added)
    sizes << record.value(QStringLiteral("image")).value<QImage>().size();
  EXPECT_EQ(sizes, QList<QSize>({QSize(300, 200), QSize(12, 7), QSize(300, 200), QSize(12, 7)}));
  EXPECT_EQ(windowReads, 0);
  QApplication::clipboard()->clear();
}

// A picture whose read takes a while: its progress window comes up as every job's does, the
// window goes on meanwhile, and once the read ends the window goes and the picture lands.
TEST(KXPictureCollectionDrag, AReadThatTakesAWhileShowsItsProgress) {
  DropDelegate delegate;
  KXPictureCollection grid;
  DragShowGrid(grid, delegate);
  const auto progressShown = [&] {
    for (KXJobProgress* progress : grid.window()->findChildren<KXJobProgress*>())
      if (progress->isVisible() && progress->labelText() == QStringLiteral("Reading the picture…")) return true;
    return false;
  };
  zvtest::JobLatch latch("gridPicture");
  auto* data = new zvtest::OutsideMimeData;
  data->offer(QStringLiteral("image/png"), PngBytes());
  QApplication::clipboard()->setMimeData(data);
  grid.paste();
  ASSERT_TRUE(latch.waitUntilHeld(10000));
  EXPECT_TRUE(zvtest::waitUntil(progressShown));
  EXPECT_TRUE(delegate.added.isEmpty());
  latch.release();
  ASSERT_TRUE(zvtest::waitUntil([&] { return !delegate.added.isEmpty(); }));
  EXPECT_EQ(delegate.added.first().value(QStringLiteral("image")).value<QImage>().size(), QSize(12, 7));
  EXPECT_TRUE(zvtest::waitUntil([&] { return !progressShown(); }));
  QApplication::clipboard()->clear();
}

}  // namespace
