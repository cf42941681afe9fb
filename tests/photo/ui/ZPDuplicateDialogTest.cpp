#include "ZPDuplicateDialog.h"

#include "KXKernel.h"
#include "KXUndoManager.h"
#include "ZPDisplayImages.h"
#include "ZPDuplicateOperation.h"
#include "ZPFileRef.h"
#include "ZPImageView.h"
#include "ZPPhoto.h"
#include "ZPPreview.h"
#include "ZPPreviewController.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowController.h"
#include "ZPWindowTrash.h"
#include "ZPWindowUndo.h"

#include <QApplication>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// A library window with the Trips library; Rome holds two grey photos and a red one, Paris a
// green and a blue one.
class ZPDuplicateDialogTest : public TripsLibraryTest {
 public:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    wc = openTripsWindow();
    ASSERT_NE(wc, nullptr);
    wc->setBeeper(&beeper);
    addPhoto(QStringLiteral("Rome"), QColor(120, 120, 120), QStringLiteral("grey1"));
    addPhoto(QStringLiteral("Rome"), QColor(200, 20, 20), QStringLiteral("red"));
    addPhoto(QStringLiteral("Rome"), QColor(121, 121, 121), QStringLiteral("grey2"));
    addPhoto(QStringLiteral("Paris"), QColor(20, 200, 20), QStringLiteral("green"));
    addPhoto(QStringLiteral("Paris"), QColor(20, 20, 200), QStringLiteral("blue"));
  }

  void addPhoto(const QString& folderName, const QColor& color, const QString& name, int size = 64) {
    const QString file = home.file(QStringLiteral("pictures/%1.png").arg(name));
    QImage image(size, size * 3 / 4, QImage::Format_RGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(file));
    auto photo = std::make_shared<ZPPhoto>(wc->library());
    photo->setFileRef(wc->library()->fileRefForPath(file));
    folder(folderName)->photos().push_back(photo);
  }
  ZPFolder* folder(const QString& name) const { return static_cast<ZPFolder*>(containerNamed(wc->library(), name)); }
  // Find Duplicates is offered in the advanced mode only, for as long as this lives.
  struct AdvancedMenus {
    bool was = g_advancedUser;
    AdvancedMenus() { g_advancedUser = true; }
    ~AdvancedMenus() { g_advancedUser = was; }
  };
  // The window's menus are made as it opens: the library is saved and opened again, its window
  // in front.
  void reopenWithFinderMenu() {
    wc = saveAndReopenTripsWindow(wc);
    ASSERT_NE(wc, nullptr);
    wc->setBeeper(&beeper);
    controller->orderFront(wc->window());
  }
  ZPDuplicateDialog* dialog() const { return wc->window()->findChild<ZPDuplicateDialog*>(); }

  ZPWindowController* wc = nullptr;
  int beeps = 0;
  FnBeeper beeper{[this] { ++beeps; }};
};

}  // namespace

// The sheet runs the finder on the shown folder and goes; the window shows the numbered copies in
// "Duplicates in Rome" under "Search Results" as one undoable step, then beeps.
TEST_F(ZPDuplicateDialogTest, ResultIsShownInItsOwnFolder) {
  wc->resetList(folder(QStringLiteral("Rome")));
  const QString rome = libraryTreeText(wc->library());
  wc->parts().trash->findDuplicates();
  ZPDuplicateDialog* sheet = dialog();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->progressBar()->maximum(), 100);
  ASSERT_TRUE(zvtest::waitUntil([&] { return beeps > 0; }));
  EXPECT_EQ(dialog(), nullptr);
  ZPFolder* shown = wc->shownFolder();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->name(), QStringLiteral("Duplicates in Rome"));
  EXPECT_EQ(shown->parent()->name(), QStringLiteral("Search Results"));
  QStringList found;
  for (const auto& p : shown->photos()) found << p->fileRef()->path().section('/', -1) + ' ' + p->caption();
  EXPECT_EQ(found, (QStringList{"grey1.png 1", "grey2.png 1"}));
  EXPECT_TRUE(alerts.isEmpty());
  QString title;
  wc->undo().manager()->validateState(true, &title);
  EXPECT_EQ(title, QStringLiteral("Undo Add Search Results"));
  wc->undo().undoEdit();
  EXPECT_EQ(libraryTreeText(wc->library()), rome);
}

// The look-alike finder, copies and the preview take the files as they are now. The finder has
// compared Paris's green and blue photos (no look-alikes, their pictures kept for a next look);
// another program then makes the green one's file blue while the window stays in front, the photo
// shown in the image view. File > Save Photo As… writes a blue copy, Photos > Preview Folder shows
// the photo blue, and Folder > Find Duplicates… finds the two alike.
TEST_F(ZPDuplicateDialogTest, TheFinderCopiesAndThePreviewTakeTheFilesAsTheyAreNow) {
  AdvancedMenus advanced;
  ASSERT_NO_FATAL_FAILURE(reopenWithFinderMenu());
  ZPFolder* paris = folder(QStringLiteral("Paris"));
  wc->resetList(paris);
  settle(20);
  ASSERT_EQ(wc->detailPhoto(), paris->photos()[0]);
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("F&older"), QStringLiteral("Find Duplicates…")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return !alerts.isEmpty(); }));
  ASSERT_EQ(alerts, QStringList{"No duplicates found. | No similar photos were found in this folder."});
  alerts.clear();

  QImage blue(64, 48, QImage::Format_RGB32);
  blue.fill(QColor(20, 20, 200));
  const QString greenFile = paris->photos()[0]->fileRef()->path();
  const QString beside = greenFile + QStringLiteral(".new.png");
  ASSERT_TRUE(blue.save(beside, "PNG"));
  ASSERT_TRUE(QFile::remove(greenFile));
  ASSERT_TRUE(QFile::rename(beside, greenFile));
  const auto isBlue = [](const QColor& c) { return c.isValid() && std::abs(c.blue() - 200) < 30 && c.green() < 60; };

  const QString copy = home.file(QStringLiteral("copies/first.png"));
  panelAnswer = {copy};
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&File"), QStringLiteral("Save Photo As…")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return !QImage(copy).isNull(); }));
  const QColor copied = QImage(copy).pixelColor(32, 24);
  EXPECT_TRUE(isBlue(copied)) << "the copy is " << copied.name().toStdString();

  QColor previewed;
  bool modal = false;
  QTimer::singleShot(50, [&] {
    auto* shown = qobject_cast<ZPPreviewController*>(QApplication::activeModalWidget());
    if (!shown) return;
    modal = true;
    ZPPreview* preview = shown->preview();
    if (zvtest::waitUntil([&] { return !preview->isWaitingForImage(); })) {
      ZPPreview::waitForRenders();
      settle(20);
      const QImage image = preview->image();
      if (!image.isNull()) previewed = image.pixelColor(image.width() / 2, image.height() / 2);
    }
    QTest::keyClick(preview, Qt::Key_Escape);
  });
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("&Photos"), QStringLiteral("Preview Folder")));
  ASSERT_TRUE(modal);
  EXPECT_TRUE(isBlue(previewed)) << "the preview shows " << previewed.name().toStdString();

  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("F&older"), QStringLiteral("Find Duplicates…")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return beeps > 0 || !alerts.isEmpty(); }));
  EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
  ZPFolder* shown = wc->shownFolder();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->name(), QStringLiteral("Duplicates in Paris"));
  QStringList found;
  for (const auto& p : shown->photos()) found << p->fileRef()->path().section('/', -1);
  EXPECT_EQ(found, (QStringList{"green.png", "blue.png"}));
}

// A folder without look-alikes gets the alert and no folder, and no beep.
TEST_F(ZPDuplicateDialogTest, NothingFoundSaysSo) {
  wc->resetList(folder(QStringLiteral("Paris")));
  const QString before = libraryTreeText(wc->library());
  wc->parts().trash->findDuplicates();
  ASSERT_TRUE(zvtest::waitUntil([&] { return !alerts.isEmpty(); }));
  EXPECT_EQ(alerts, QStringList{"No duplicates found. | No similar photos were found in this folder."});
  EXPECT_EQ(beeps, 0);
  EXPECT_EQ(libraryTreeText(wc->library()), before);
}

// Cancel half way shows nothing and leaves the library as it was; so does closing the window
// while the finder runs.
TEST_F(ZPDuplicateDialogTest, CancelAndCloseLeaveTheLibraryUnchanged) {
  for (int i = 0; i < 40; ++i)
    addPhoto(QStringLiteral("2024"), QColor(100 + i % 2, 100, 100), QStringLiteral("big%1").arg(i), 1200);
  wc->resetList(folder(QStringLiteral("2024")));
  const QString before = libraryTreeText(wc->library());
  wc->parts().trash->findDuplicates();
  ZPDuplicateDialog* sheet = dialog();
  ASSERT_NE(sheet, nullptr);
  sheet->cancelButton()->click();
  ASSERT_TRUE(zvtest::waitUntil([&] { return dialog() == nullptr; }));
  zvtest::waitUntil([] { return false; }, 300);
  EXPECT_EQ(libraryTreeText(wc->library()), before);
  EXPECT_EQ(wc->shownFolder(), folder(QStringLiteral("2024")));
  EXPECT_TRUE(alerts.isEmpty());
  EXPECT_EQ(beeps, 0);
  EXPECT_FALSE(wc->undo().manager()->isUndoAvailable());

  wc->parts().trash->findDuplicates();
  ASSERT_NE(dialog(), nullptr);
  closeAllWindows();
  zvtest::waitUntil([] { return false; }, 100);
  EXPECT_TRUE(alerts.isEmpty());
  EXPECT_EQ(beeps, 0);
}

// What the finder read is given back when it ends: Folder > Find Duplicates… over eight photos
// of 24 MB of pixels each, run three times, leaves the library's cache of pictures as it was.
// (What the process holds afterwards depends on the machine and its load; zv-bench-lookalike
// measures it over several runs.)
TEST_F(ZPDuplicateDialogTest, WhatTheFinderReadIsGivenBackWhenItEnds) {
  AdvancedMenus advanced;
  ASSERT_NO_FATAL_FAILURE(reopenWithFinderMenu());
  constexpr int kPhotos = 8;
  const QSize size(3000, 2000);
  for (int i = 0; i < kPhotos; ++i) {
    const QString file = home.file(QStringLiteral("pictures/large%1.png").arg(i));
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 40, 200, 200));
    ASSERT_TRUE(image.save(file));
    auto photo = std::make_shared<ZPPhoto>(wc->library());
    photo->setFileRef(wc->library()->fileRefForPath(file));
    folder(QStringLiteral("Paris"))->photos().push_back(photo);
  }
  wc->resetList(folder(QStringLiteral("Paris")));
  // What the cache holds before the finder runs includes the picture the image view asked for.
  ASSERT_TRUE(zvtest::waitUntil([&] { return !wc->imageView()->isLoading(); }));
  ZPDisplayImageLoader::waitUntilIdle();
  settle(50);
  const qint64 cached = wc->library()->imageCache().byteCount();
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    alerts.clear();
    beeps = 0;
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("F&older"), QStringLiteral("Find Duplicates…")));
    ASSERT_TRUE(zvtest::waitUntil([&] { return beeps > 0 || !alerts.isEmpty(); }, 60000));
    ASSERT_TRUE(zvtest::waitUntil([&] { return dialog() == nullptr; }));
    settle(20);
    EXPECT_EQ(wc->library()->imageCache().byteCount(), cached) << "the cache of pictures is as it was";
  }
}
