// Quit right after Copy of a big photo: the picture being made for the clipboard is dropped, and
// the worker making it stops at once instead of holding the ending program until it is done.

#include "ImageDiff.h"
#include "KXJobStep.h"
#include "ZPDisplayImages.h"
#include "ZPPhotoPasteboard.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowPasteboard.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

class ZPQuitAfterCopyTest : public TripsLibraryTest {};

// Where the clipboard's worker is while it reads the photo's file: held at one piece until the
// test lets it go, and the last piece it asked for.
struct CopyReadHold {
  std::mutex lock;
  std::condition_variable changed;
  qint64 holdAt = 0;
  qint64 last = -1;
  bool held = false;
  bool open = false;
};

}  // namespace

// Copy of a big photo and Quit at once, while the worker is still reading the photo's file for
// the clipboard's picture: the program ends; the worker reads no further piece of the file after
// the quit (so the ending program does not wait for a whole decode and encoding of a picture
// nobody can paste), and the copy form stays on the clipboard as it was.
TEST_F(ZPQuitAfterCopyTest, QuitRightAfterCopyStopsMakingThePictureAtOnce) {
  ZPWindowController* wc = openTripsWindow();
  ASSERT_NE(wc, nullptr);
  auto* rome = static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Rome")));
  ASSERT_NE(rome, nullptr);
  // Noise does not compress: a file of megabytes, read in many pieces.
  const QImage big = zvtest::NoisePicture(QSize(2400, 1800), 5);
  const QString file = home.file(QStringLiteral("pictures/Big.jpg"));
  QImageWriter writer(file, "jpeg");
  writer.setQuality(95);
  ASSERT_TRUE(writer.write(big));
  ASSERT_GT(QFileInfo(file).size(), 4 * 1024 * 1024);
  appendPhotoOfFile(wc->library(), rome, file);
  wc->resetList(rome);
  wc->thumbnailView()->selectIndexes(std::set<std::uint32_t>{0});
  settle(100);
  ZPDisplayImageLoader::waitUntilIdle();

  auto hold = std::make_shared<CopyReadHold>();
  hold->holdAt = 8;
  KXJobStep::setPassageForTesting([hold](const QString& job, qint64 step) {
    if (job != QLatin1String("copyPicture")) return;
    std::unique_lock<std::mutex> guard(hold->lock);
    hold->last = std::max(hold->last, step);
    if (step != hold->holdAt) return;
    hold->held = true;
    hold->changed.notify_all();
    hold->changed.wait(guard, [&] { return hold->open; });
  });
  auto release = [hold] {
    {
      std::lock_guard<std::mutex> guard(hold->lock);
      hold->open = true;
    }
    hold->changed.notify_all();
  };
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Edit"), QStringLiteral("Copy")));
  const bool reading = zvtest::waitUntil([&] {
    std::lock_guard<std::mutex> guard(hold->lock);
    return hold->held;
  });
  if (!reading) release();
  ASSERT_TRUE(reading) << "the worker reads the photo's file for the clipboard";
  const QByteArray copyForm = QGuiApplication::clipboard()->mimeData()->data(ZPPhotoPasteboard::kCopyPhoto);
  ASSERT_FALSE(copyForm.isEmpty());

  QAction* quit = menuPathItem(wc, {QStringLiteral("&File"), QStringLiteral("Quit")});
  ASSERT_NE(quit, nullptr);
  quit->trigger();
  ASSERT_TRUE(zvtest::waitUntil([&] { return controller->hasTerminated(); }));
  release();
  ZPWindowPasteboard::waitForCopiedPictures();
  settle(50);
  KXJobStep::setPassageForTesting({});
  {
    std::lock_guard<std::mutex> guard(hold->lock);
    EXPECT_LE(hold->last, hold->holdAt + 1) << "pieces of the file were read after the quit";
  }
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_FALSE(data->hasFormat(ZPPhotoPasteboard::kPng));
  EXPECT_EQ(data->data(ZPPhotoPasteboard::kCopyPhoto), copyForm);
}
