#include "ZPOrphanDialog.h"

#include "CostlyDrawings.h"
#include "DrawingLinks.h"
#include "FifoGuard.h"
#include "FileChooserDriver.h"
#include "JobLatch.h"
#include "KXJobProgress.h"
#include "KXLogger.h"
#include "OpenWatch.h"
#include "ZPAppSettings.h"
#include "ZPFileRef.h"
#include "ZPOrphanPreview.h"
#include "ZPOutlineView.h"
#include "ZPPhoto.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowController.h"
#include "ZPWindowTrash.h"
#include "ZPWindowUndo.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTest>

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

using namespace zpuitest;

namespace {

// A library window with the Trips library and a folder of pictures beside it: two the library
// knows nothing of (one in a subfolder), one it has a photo of, a text file and a damaged JPEG.
class ZPOrphanDialogTest : public TripsLibraryTest {
 public:
  void SetUp() override {
    TripsLibraryTest::SetUp();
    savedTypes = g_fileTypes;
    g_fileTypes = {QStringLiteral("ZVphoto"), QStringLiteral("jpg"), QStringLiteral("png")};
    wc = openTripsWindow();
    ASSERT_NE(wc, nullptr);
    root = home.file(QStringLiteral("shots"));
    QImage image(80, 60, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(home.file(QStringLiteral("shots/beach.jpg"))));
    ASSERT_TRUE(image.save(home.file(QStringLiteral("shots/day 2/Alps.png"))));
    ASSERT_TRUE(image.save(root + QStringLiteral("/known.jpg")));
    ASSERT_TRUE(zvtest::writeFile(root + QStringLiteral("/notes.txt"), "x"));
    ASSERT_TRUE(zvtest::writeFile(root + QStringLiteral("/damaged.jpg"), "\xff\xd8\xff garbage"));
    auto photo = std::make_shared<ZPPhoto>(wc->library());
    photo->setFileRef(wc->library()->fileRefForPath(root + QStringLiteral("/known.jpg")));
    static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Rome")))->photos().push_back(photo);
  }
  void TearDown() override {
    g_fileTypes = savedTypes;
    TripsLibraryTest::TearDown();
  }
  ZPOrphanDialog* dialog() const { return wc->window()->findChild<ZPOrphanDialog*>(); }
  QStringList rows() const {
    QStringList out;
    QTableWidget* table = dialog()->orphanTable();
    for (int r = 0; r < table->rowCount(); ++r)
      out << (table->item(r, 0)->checkState() == Qt::Checked ? "[x] " : "[ ] ") + table->item(r, 1)->text() + '|' +
                 table->item(r, 2)->text();
    return out;
  }
  // Two more pictures the library doesn't know, listed last: "zy-red.png" and "zz-blue.png".
  void addRedAndBluePictures() {
    for (const auto& [name, colour] : {std::pair{"zy-red.png", Qt::red}, std::pair{"zz-blue.png", Qt::blue}}) {
      QImage image(80, 60, QImage::Format_RGB32);
      image.fill(colour);
      ASSERT_TRUE(image.save(root + QLatin1Char('/') + QLatin1String(name)));
    }
  }
  // The colour in the middle of the preview, as the sheet shows it now.
  static QRgb previewCentre(ZPOrphanDialog* sheet) {
    const QImage shown = sheet->preview()->grab().toImage();
    return shown.pixel(shown.width() / 2, shown.height() / 2);
  }
  // The preview as shown once the selected file's picture has been made.
  static QPixmap previewWhenMade(ZPOrphanDialog* sheet) {
    EXPECT_TRUE(zvtest::waitUntil([&] { return !sheet->previewPending(); })) << "no preview came";
    return sheet->preview()->pixmap();
  }
  // A click on the row of the file named, as a person chooses it.
  static void clickRowNamed(QTableWidget* table, const QString& name) {
    const QList<QTableWidgetItem*> found = table->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(found.front()).center());
    ASSERT_EQ(table->currentRow(), found.front()->row());
  }
  ZPOrphanDialog* search() {
    wc->parts().trash->findOrphansCore(root);
    zvtest::waitUntil([&] { return dialog() != nullptr || !alerts.isEmpty(); });
    return dialog();
  }

  ZPWindowController* wc = nullptr;
  QString root;
  QStringList savedTypes;
};

}  // namespace

// The sheet lists the unknown image files sorted by name, previews the selected one (none for a
// damaged file), and Alt-ticking one box ticks every file; OK adds the ticked files as photos of
// a new Search Results folder in one undoable step.
TEST_F(ZPOrphanDialogTest, TickedFilesBecomePhotosOfANewFolder) {
  ZPOrphanDialog* sheet = search();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(rows(), (QStringList{"[ ] day 2|Alps.png", "[ ] |beach.jpg", "[ ] |damaged.jpg"}));
  EXPECT_FALSE(sheet->showButton()->isEnabled());
  sheet->orphanTable()->selectRow(1);
  EXPECT_TRUE(sheet->showButton()->isEnabled());
  const QPixmap beach = previewWhenMade(sheet);
  ASSERT_FALSE(beach.isNull());
  EXPECT_EQ(beach.toImage().pixelColor(beach.width() / 2, 5).green(), QColor(Qt::darkGreen).green());
  sheet->orphanTable()->selectRow(2);
  EXPECT_TRUE(previewWhenMade(sheet).isNull());

  sheet->setAdd(0, true, true);
  EXPECT_EQ(rows(), (QStringList{"[x] day 2|Alps.png", "[x] |beach.jpg", "[x] |damaged.jpg"}));
  sheet->orphanTable()->item(2, 0)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(rows(), (QStringList{"[x] day 2|Alps.png", "[x] |beach.jpg", "[ ] |damaged.jpg"}));
  const QString before = libraryTreeText(wc->library());
  sheet->ok();
  settle();
  ZPFolder* shown = wc->shownFolder();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->parent()->name(), QStringLiteral("Search Results"));
  QStringList files;
  for (const auto& p : shown->photos()) files << p->fileRef()->path().mid(root.size() + 1);
  EXPECT_EQ(files, (QStringList{"day 2/Alps.png", "beach.jpg"}));
  wc->undo().undoEdit();
  EXPECT_EQ(libraryTreeText(wc->library()), before);
}

// Taking the write permission from the library's package locks it; done while the sheet is
// open, OK adds nothing: no dated folder appears and the library and its catalogue stay as they
// were, while the title says the library is locked.
TEST_F(ZPOrphanDialogTest, ALibraryLockedWhileTheSheetIsOpenGetsNoFolder) {
  ZPOrphanDialog* sheet = search();
  ASSERT_NE(sheet, nullptr);
  sheet->setAdd(0, true, true);
  ZPLibrary* library = wc->library();
  const QString before = libraryTreeText(library);
  const QString package = library->filePath();
  const bool dirty = library->isDirty();
  const auto catalogue = zvtest::readFile(package + QStringLiteral("/Photo.xml"));
  const QFileDevice::Permissions permissions = QFile::permissions(package);
  ASSERT_TRUE(QFile::setPermissions(package, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  QPushButton* ok = pushButtonTitled(sheet, QStringLiteral("OK"));
  ASSERT_NE(ok, nullptr);
  ok->click();
  settle();
  QFile::setPermissions(package, permissions);
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(libraryTreeText(library), before);
  EXPECT_EQ(library->isDirty(), dirty);
  EXPECT_EQ(zvtest::readFile(package + QStringLiteral("/Photo.xml")), catalogue);
  EXPECT_TRUE(library->windowTitle().endsWith(QString::fromUtf8(" \u2014 [Locked]")))
      << library->windowTitle().toStdString();
}

// A click on one tick box ticks that file; with Ctrl held (the grid's modifier, as most window
// managers take Alt-click for moving windows) or with Alt where the desktop passes it on, every
// file takes the tick.
TEST_F(ZPOrphanDialogTest, CtrlOrAltClickOnATickTicksEveryFile) {
  ZPOrphanDialog* sheet = search();
  ASSERT_NE(sheet, nullptr);
  sheet->show();
  QTableWidget* table = sheet->orphanTable();
  const struct {
    const char* label;
    Qt::KeyboardModifiers modifiers;
    QStringList rows;
  } cases[] = {
      {"Ctrl-click", Qt::ControlModifier, {"[x] day 2|Alps.png", "[x] |beach.jpg", "[x] |damaged.jpg"}},
      {"Alt-click", Qt::AltModifier, {"[x] day 2|Alps.png", "[x] |beach.jpg", "[x] |damaged.jpg"}},
      // Last, so that no modifier is left held for what comes after.
      {"a plain click", Qt::NoModifier, {"[ ] day 2|Alps.png", "[x] |beach.jpg", "[ ] |damaged.jpg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (int r = 0; r < table->rowCount(); ++r) sheet->setAdd(r, false, false);
    QTableWidgetItem* item = table->item(1, 0);
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    option.rect = table->visualItemRect(item);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = table->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, table);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, c.modifiers, box.center());
    settle();
    EXPECT_EQ(rows(), c.rows);
  }
}

// The photos added by OK or Add All are selected in the new folder's grid, and the grid has the
// keyboard focus, as after an import: the arrow keys go on from there.
TEST_F(ZPOrphanDialogTest, AddedPhotosAreSelectedInTheGrid) {
  struct Case {
    const char* button;
    std::vector<int> ticked;  // rows ticked by a click on their box
    std::size_t added;
  };
  // Each search lists only the files no photo uses yet.
  const Case cases[] = {{"OK", {0}, 1}, {"Add All", {}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // The keys were in the navigator before the search.
    wc->window()->window()->activateWindow();
    QTest::mouseClick(wc->outline()->viewport(), Qt::LeftButton, {},
                      wc->outline()->visualRect(wc->outline()->model()->index(0, 0)).center());
    ASSERT_EQ(QApplication::focusWidget(), wc->outline());
    ZPOrphanDialog* sheet = search();
    ASSERT_NE(sheet, nullptr);
    for (int row : c.ticked) sheet->orphanTable()->item(row, 0)->setCheckState(Qt::Checked);
    QPushButton* button = nullptr;
    for (QPushButton* b : sheet->findChildren<QPushButton*>())
      if (b->text() == QString::fromLatin1(c.button)) button = b;
    ASSERT_NE(button, nullptr);
    button->click();
    settle();
    ZPFolder* shown = wc->shownFolder();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->photos().size(), c.added);
    EXPECT_EQ(wc->thumbnailView()->folder().get(), shown);
    EXPECT_EQ(wc->thumbnailView()->selectedPhotos(), shown->photos());
    // The desktop gives the window back its activation as the sheet goes (offscreen, the test does).
    wc->window()->window()->activateWindow();
    EXPECT_TRUE(zvtest::waitUntil([&] { return QApplication::focusWidget() == wc->thumbnailView(); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
  }
}

// Cancel adds nothing whatever was ticked; Add All adds every file; a folder without orphans
// says so.
TEST_F(ZPOrphanDialogTest, CancelAddAllAndNothingFound) {
  const QString before = libraryTreeText(wc->library());
  ZPOrphanDialog* sheet = search();
  ASSERT_NE(sheet, nullptr);
  sheet->setAdd(0, true, true);
  sheet->cancel();
  settle();
  EXPECT_EQ(libraryTreeText(wc->library()), before);

  sheet = search();
  ASSERT_NE(sheet, nullptr);
  sheet->addAll();
  settle();
  ASSERT_NE(wc->shownFolder(), nullptr);
  EXPECT_EQ(wc->shownFolder()->photos().size(), 3u);

  // Every file is known now.
  EXPECT_EQ(search(), nullptr);
  EXPECT_EQ(alerts, QStringList{"No orphan files found. | No unused photo files were found in \"" + root + "\"."});
}

// The search's progress window follows every job's rule: it comes up only once the walk has run
// for a while, so a short search never flashes it, and it is gone for good once the walk ended.
TEST_F(ZPOrphanDialogTest, AShortSearchNeverFlashesItsProgressWindow) {
  const auto progressShown = [this] {
    for (QProgressDialog* progress : wc->window()->findChildren<QProgressDialog*>())
      if (progress->isVisible()) return true;
    return false;
  };
  wc->parts().trash->findOrphansCore(root);
  EXPECT_FALSE(progressShown()) << "the progress window came up as the search began";
  ASSERT_TRUE(zvtest::waitUntil([&] { return dialog() != nullptr; }));
  settle(2 * KXJobProgress::kDelayMs);
  EXPECT_FALSE(progressShown()) << "the progress window came up after the search";
  dialog()->cancel();
}

// Folder > Find Orphans… answered in the real chooser: it starts in the home folder even when the
// program was started in another one; Escape does nothing, and the folder typed there is searched
// and its orphans shown in the sheet.
TEST_F(ZPOrphanDialogTest, TheRealChooserSearchesTheTypedFolder) {
  KXFilePanel::setResponder({});
  const QString startedIn = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(root + QStringLiteral("/day 2")));
  for (const bool cancel : {true, false}) {
    ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("F&older"), QStringLiteral("Find Orphans…")));
    QPointer<QFileDialog> chooser = zvtest::waitForFileChooser();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->directory().absolutePath(), home.path());
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(cancel ? zvtest::cancelFileChooser() : zvtest::chooseInFileChooser(QStringLiteral("shots")));
    if (cancel) {
      settle();
      EXPECT_EQ(dialog(), nullptr);
      EXPECT_TRUE(alerts.isEmpty());
    }
  }
  QDir::setCurrent(startedIn);
  ASSERT_TRUE(zvtest::waitUntil([&] { return dialog() != nullptr || !alerts.isEmpty(); }));
  ASSERT_NE(dialog(), nullptr) << alerts.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(dialog()->isVisible());
  EXPECT_EQ(rows(), (QStringList{"[ ] day 2|Alps.png", "[ ] |beach.jpg", "[ ] |damaged.jpg"}));
  dialog()->cancel();
}

// Folder > Find Orphans… offers the files that hold a picture, whatever their name says, and
// only those an import would take: a hidden four-byte text file named ".jpg", a visible one, a
// hidden picture and the pictures in a hidden folder are not listed; a PNG named ".jpg" is. Add
// All adds exactly the files listed.
TEST_F(ZPOrphanDialogTest, OnlyVisibleFilesHoldingAPictureAreOffered) {
  KXFilePanel::setResponder({});
  QImage image(80, 60, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  ASSERT_TRUE(zvtest::writeFile(root + QStringLiteral("/.hidden.jpg"), "abc\n"));
  ASSERT_TRUE(zvtest::writeFile(root + QStringLiteral("/notes.jpg"), "abc\n"));
  ASSERT_TRUE(image.save(root + QStringLiteral("/.secret.jpg"), "JPEG"));
  ASSERT_TRUE(image.save(home.file(QStringLiteral("shots/.cache/cached.jpg")), "JPEG"));
  ASSERT_TRUE(image.save(root + QStringLiteral("/scan.jpg"), "PNG"));
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("F&older"), QStringLiteral("Find Orphans…")));
  ASSERT_TRUE(zvtest::chooseInFileChooser(QStringLiteral("shots")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return dialog() != nullptr || !alerts.isEmpty(); }));
  ASSERT_NE(dialog(), nullptr) << alerts.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(rows(), (QStringList{"[ ] day 2|Alps.png", "[ ] |beach.jpg", "[ ] |damaged.jpg", "[ ] |scan.jpg"}));
  dialog()->orphanTable()->selectRow(3);
  EXPECT_FALSE(previewWhenMade(dialog()).isNull());
  QPushButton* addAll = pushButtonTitled(dialog(), QStringLiteral("Add All"));
  ASSERT_NE(addAll, nullptr);
  addAll->click();
  settle();
  ZPFolder* shown = wc->shownFolder();
  ASSERT_NE(shown, nullptr);
  QStringList files;
  for (const auto& p : shown->photos()) files << p->fileRef()->path().mid(root.size() + 1);
  EXPECT_EQ(files, (QStringList{"day 2/Alps.png", "beach.jpg", "damaged.jpg", "scan.jpg"}));
}

// Folder > Find Orphans… opens only the files the library does not know, to look at their first
// bytes: the file it has a photo of is never opened (the kernel's own record of opens says so,
// which also shows that the others were looked into), and the search offers the rest as ever.
TEST_F(ZPOrphanDialogTest, TheSearchNeverOpensAFileTheLibraryKnows) {
  KXFilePanel::setResponder({});
  settle();
  zvtest::OpenWatch watch;
  const QStringList names{"known.jpg", "beach.jpg", "day 2/Alps.png", "damaged.jpg"};
  for (const QString& name : names)
    ASSERT_TRUE(watch.watch(root + QLatin1Char('/') + name, name)) << name.toStdString();
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("F&older"), QStringLiteral("Find Orphans…")));
  ASSERT_TRUE(zvtest::chooseInFileChooser(QStringLiteral("shots")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return dialog() != nullptr || !alerts.isEmpty(); }));
  ASSERT_NE(dialog(), nullptr) << alerts.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(rows(), (QStringList{"[ ] day 2|Alps.png", "[ ] |beach.jpg", "[ ] |damaged.jpg"}));
  EXPECT_EQ(watch.opened(), (QSet<QString>{"beach.jpg", "day 2/Alps.png", "damaged.jpg"}));
  dialog()->cancel();
}

// Find Orphans… on a link to the folder (typed in the real chooser) offers only the files the
// library does not use: known.jpg is the library's under its real path, and stays out. Adding
// the ones offered gives them references of their own, and none for known.jpg a second time.
TEST_F(ZPOrphanDialogTest, ALinkToTheFolderOffersNoFileTheLibraryUses) {
  KXFilePanel::setResponder({});
  ASSERT_TRUE(QFile::link(root, home.file(QStringLiteral("shortcut"))));
  const qsizetype refsBefore = wc->library()->fileRefCount();
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("F&older"), QStringLiteral("Find Orphans…")));
  ASSERT_TRUE(zvtest::chooseInFileChooser(QStringLiteral("shortcut")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return dialog() != nullptr || !alerts.isEmpty(); }));
  ASSERT_NE(dialog(), nullptr) << alerts.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(rows(), (QStringList{"[ ] day 2|Alps.png", "[ ] |beach.jpg", "[ ] |damaged.jpg"}));
  dialog()->setAdd(0, true, true);
  dialog()->ok();
  settle();
  EXPECT_EQ(wc->library()->fileRefCount(), refsBefore + 3);
  int known = 0;
  for (const auto& ref : wc->library()->fileRefs()) known += ref->path().endsWith(QStringLiteral("/known.jpg"));
  EXPECT_EQ(known, 1);
}

// A picture stored with a two-colour map is previewed in its colours, not in black and white.
TEST_F(ZPOrphanDialogTest, APaletteFileIsPreviewedInItsColours) {
  const zvtest::PngHalves form = zvtest::pngHalvesForms().front().second;  // a 1-bit colour map
  ASSERT_TRUE(zvtest::writeFile(root + QStringLiteral("/teal.png"), zvtest::pngOfHalves(640, 480, form)));
  ZPOrphanDialog* sheet = search();
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(rows().value(3), QStringLiteral("[ ] |teal.png"));
  sheet->orphanTable()->selectRow(3);
  const QImage shown = previewWhenMade(sheet).toImage();
  ASSERT_FALSE(shown.isNull());
  const int y = shown.height() / 2;
  EXPECT_TRUE(zvtest::coloursNear(shown.pixel(shown.width() / 4, y), zvtest::pngHalfColour(form, false), 2))
      << std::hex << shown.pixel(shown.width() / 4, y);
  EXPECT_TRUE(zvtest::coloursNear(shown.pixel(shown.width() * 3 / 4, y), zvtest::pngHalfColour(form, true), 2))
      << std::hex << shown.pixel(shown.width() * 3 / 4, y);
}

// Folder > Find Orphans…, then OK with nothing ticked: nothing is added, and the window's title
// stays as it was, with the folder shown and the photo chosen in it.
TEST_F(ZPOrphanDialogTest, OkWithNothingTickedKeepsTheWindowTitle) {
  KXFilePanel::setResponder({});
  wc->resetList(static_cast<ZPFolder*>(containerNamed(wc->library(), QStringLiteral("Rome"))));
  settle(20);
  ZPThumbnailView* grid = wc->thumbnailView();
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->rectForPicture(0).center().toPoint());
  settle(50);
  const QString title = wc->window()->windowTitle();
  ASSERT_TRUE(title.contains(QStringLiteral("Rome")) && title.contains(QStringLiteral("known"))) << title.toStdString();
  const QString before = libraryTreeText(wc->library());
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("F&older"), QStringLiteral("Find Orphans…")));
  ASSERT_TRUE(zvtest::chooseInFileChooser(QStringLiteral("shots")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return dialog() != nullptr || !alerts.isEmpty(); }));
  ASSERT_NE(dialog(), nullptr) << alerts.join(QLatin1Char('\n')).toStdString();
  QPushButton* ok = pushButtonTitled(dialog(), QStringLiteral("OK"));
  ASSERT_NE(ok, nullptr);
  QTest::mouseClick(ok, Qt::LeftButton);
  ASSERT_TRUE(zvtest::waitUntil([&] { return dialog() == nullptr; }));
  settle(50);
  EXPECT_EQ(libraryTreeText(wc->library()), before);
  EXPECT_EQ(wc->window()->windowTitle(), title);
}

// Arrowing through the list while a large picture is being decoded: each selection returns at
// once and the keys go on being taken while the decode is held, with the placeholder in the
// preview; once the decode goes on, only the picture of the row selected last is shown. No
// preview is decoded on the main thread, and Cancel while one is held closes the sheet safely.
TEST_F(ZPOrphanDialogTest, PreviewsAreMadeWhileTheKeysGoOn) {
  ASSERT_NO_FATAL_FAILURE(addRedAndBluePictures());
  const int mainThreadDecodes = ZPOrphanPreview::decodesOnMainThread();
  QPointer<ZPOrphanDialog> sheet = search();
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(rows(), (QStringList{"[ ] day 2|Alps.png", "[ ] |beach.jpg", "[ ] |damaged.jpg", "[ ] |zy-red.png",
                                 "[ ] |zz-blue.png"}));
  QTableWidget* table = sheet->orphanTable();
  const auto centreOfPreview = [&] { return previewCentre(sheet); };
  {
    zvtest::JobLatch latch("orphanPreview");
    QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(latch.waitUntilHeld(10000)) << "the preview was not made on a worker";
    EXPECT_EQ(table->currentRow(), 4);
    for (const auto& [key, row] : {std::pair{Qt::Key_Up, 3}, {Qt::Key_Up, 2}, {Qt::Key_Down, 3}}) {
      QTest::keyClick(table, key);
      EXPECT_EQ(table->currentRow(), row);
    }
    settle(20);
    EXPECT_TRUE(latch.holds());
    EXPECT_TRUE(sheet->previewPending());
    // The grid's placeholder, a light grey card.
    EXPECT_TRUE(zvtest::coloursNear(centreOfPreview(), qRgb(228, 228, 228), 2)) << std::hex << centreOfPreview();
    latch.release();
    ZPOrphanDialog::waitForPreviews();
    EXPECT_FALSE(previewWhenMade(sheet).isNull());
    settle(20);
    EXPECT_TRUE(zvtest::coloursNear(centreOfPreview(), qRgb(255, 0, 0), 2)) << std::hex << centreOfPreview();
  }
  {
    zvtest::JobLatch latch("orphanPreview");
    QTest::keyClick(table, Qt::Key_Home, Qt::ControlModifier);
    ASSERT_TRUE(latch.waitUntilHeld(10000));
    QPushButton* cancel = pushButtonTitled(sheet, QStringLiteral("Cancel"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(zvtest::waitUntil([&] { return sheet.isNull(); }));
    latch.release();
    ZPOrphanDialog::waitForPreviews();
    settle(20);
  }
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(ZPOrphanPreview::decodesOnMainThread(), mainThreadDecodes);
}

// A picture that comes late for a row the person has left is never shown, so no file is ticked on
// the strength of another file's picture: the first file's picture is being made (held) when the
// person clicks another file; once the first has come back, the preview still shows the
// placeholder while the second is made (held in turn), then the second file's picture.
TEST_F(ZPOrphanDialogTest, APictureThatComesLateForARowLeftIsNeverShown) {
  ASSERT_NO_FATAL_FAILURE(addRedAndBluePictures());
  QPointer<ZPOrphanDialog> sheet = search();
  ASSERT_NE(sheet, nullptr);
  QTableWidget* table = sheet->orphanTable();
  const auto centreOfPreview = [&] { return previewCentre(sheet); };

  auto first = std::make_unique<zvtest::JobLatch>("orphanPreview");
  ASSERT_NO_FATAL_FAILURE(clickRowNamed(table, QStringLiteral("zy-red.png")));
  ASSERT_TRUE(first->waitUntilHeld(10000)) << "the red file's picture is being made";
  ASSERT_NO_FATAL_FAILURE(clickRowNamed(table, QStringLiteral("zz-blue.png")));
  // The red picture is made and sent back; the blue one is held when its turn comes. The preview
  // queue makes one picture at a time, so by then the red one is on its way to the sheet.
  auto second = std::make_unique<zvtest::JobLatch>("orphanPreview");
  first->release();
  ASSERT_TRUE(second->waitUntilHeld(10000)) << "the blue file's picture is being made";
  settle(50);
  EXPECT_TRUE(sheet->previewPending()) << "the blue file's picture is still awaited";
  // The grid's placeholder, a light grey card, not the red picture of the row left.
  EXPECT_TRUE(zvtest::coloursNear(centreOfPreview(), qRgb(228, 228, 228), 2)) << std::hex << centreOfPreview();
  second->release();
  EXPECT_FALSE(previewWhenMade(sheet).isNull());
  settle(20);
  EXPECT_TRUE(zvtest::coloursNear(centreOfPreview(), qRgb(0, 0, 255), 2)) << std::hex << centreOfPreview();
  second.reset();
  first.reset();
}

// Folder > Find Orphans… on a folder of BigTIFFs (as scanners write large pictures) offers every
// one of them, previews the chosen one in its colour, and Add All makes them photos.
TEST_F(ZPOrphanDialogTest, BigTiffsAreOffered) {
  KXFilePanel::setResponder({});
  g_fileTypes << QStringLiteral("tif");
  const QString scans = home.file(QStringLiteral("scans"));
  const QRgb colours[] = {qRgb(200, 40, 40), qRgb(40, 160, 60), qRgb(30, 60, 190)};
  const QStringList names{"a.tif", "b.tif", "c.tif"};
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(zvtest::writeFile(scans + QLatin1Char('/') + names[i], zvtest::bigTiff(400, 250, colours[i], i == 1)));
  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("F&older"), QStringLiteral("Find Orphans…")));
  ASSERT_TRUE(zvtest::chooseInFileChooser(QStringLiteral("scans")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return dialog() != nullptr || !alerts.isEmpty(); }));
  ASSERT_NE(dialog(), nullptr) << alerts.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(rows(), (QStringList{"[ ] |a.tif", "[ ] |b.tif", "[ ] |c.tif"}));
  dialog()->orphanTable()->selectRow(1);
  const QImage shown = previewWhenMade(dialog()).toImage();
  ASSERT_FALSE(shown.isNull());
  EXPECT_TRUE(zvtest::coloursNear(shown.pixel(shown.width() / 2, shown.height() / 2), colours[1], 2))
      << std::hex << shown.pixel(shown.width() / 2, shown.height() / 2);
  QPushButton* addAll = pushButtonTitled(dialog(), QStringLiteral("Add All"));
  ASSERT_NE(addAll, nullptr);
  addAll->click();
  settle();
  ZPFolder* shownFolder = wc->shownFolder();
  ASSERT_NE(shownFolder, nullptr);
  QStringList files;
  for (const auto& p : shownFolder->photos()) files << QFileInfo(p->fileRef()->path()).fileName();
  EXPECT_EQ(files, names);
}

// Folder > Find Orphans… on a folder of drawings that name other files (a picture kept
// elsewhere, a named pipe, the drawing itself): each is previewed as the blue it draws, without
// the picture it names, and neither the picture nor the pipe is ever opened; the preview never
// waits on the pipe. (Should it, the pipe is let go after a while and the test fails.)
TEST_F(ZPOrphanDialogTest, ADrawingIsPreviewedWithoutTheFilesItNames) {
  KXFilePanel::setResponder({});
  g_fileTypes << QStringLiteral("svg");
  const QString picture = home.file(QStringLiteral("elsewhere/red.png"));
  ASSERT_TRUE(zvtest::writeFile(picture, zvtest::linkedPicture()));
  const QString pipePath = home.file(QStringLiteral("elsewhere/pipe.png"));
  zvtest::FifoGuard pipe(pipePath, std::chrono::seconds(30));
  ASSERT_TRUE(pipe.made());
  zvtest::OpenWatch watch;
  ASSERT_TRUE(watch.watch(picture, QStringLiteral("the picture")));
  ASSERT_TRUE(watch.watch(pipePath, QStringLiteral("the pipe")));
  const zvtest::DrawingLink& byPath = zvtest::drawingLinks().front();
  ASSERT_TRUE(zvtest::writeFile(root + QStringLiteral("/linked.svg"), zvtest::drawingNaming(picture, byPath)));
  ASSERT_TRUE(zvtest::writeFile(root + QStringLiteral("/piped.svg"), zvtest::drawingNaming(pipePath, byPath)));
  ASSERT_TRUE(zvtest::writeFile(root + QStringLiteral("/self.svg"),
                                zvtest::drawingNaming(root + QStringLiteral("/self.svg"), byPath)));

  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("F&older"), QStringLiteral("Find Orphans…")));
  ASSERT_TRUE(zvtest::chooseInFileChooser(QStringLiteral("shots")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return dialog() != nullptr || !alerts.isEmpty(); }));
  ASSERT_NE(dialog(), nullptr) << alerts.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(rows(), (QStringList{"[ ] day 2|Alps.png", "[ ] |beach.jpg", "[ ] |damaged.jpg", "[ ] |linked.svg",
                                 "[ ] |piped.svg", "[ ] |self.svg"}));
  for (int row = 3; row < 6; ++row) {
    SCOPED_TRACE(row);
    dialog()->orphanTable()->selectRow(row);
    const QImage shown = previewWhenMade(dialog()).toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(zvtest::linkedRedPixels(shown), 0);
    // The top-left quarter, where the named picture would be drawn, is the drawing's blue.
    EXPECT_TRUE(zvtest::isDrawingBlue(shown.pixel(shown.width() / 8, shown.height() / 8)))
        << std::hex << shown.pixel(shown.width() / 8, shown.height() / 8);
  }
  pipe.free();
  EXPECT_FALSE(pipe.readerWasHeld());
  EXPECT_EQ(watch.opened(), QSet<QString>());
  dialog()->cancel();
}

// Folder > Find Orphans… lists a drawing in whatever encoding it is written (UTF-16 of either
// byte order with a byte-order mark or without, UTF-32) and previews the blue it draws.
TEST_F(ZPOrphanDialogTest, ADrawingInAnyEncodingIsListedAndPreviewed) {
  KXFilePanel::setResponder({});
  g_fileTypes << QStringLiteral("svg");
  const QString drawing = QString::fromUtf8(zvtest::plainDrawing());
  const struct {
    const char* file;
    QStringConverter::Encoding encoding;
    bool mark;
  } files[] = {{"wide.svg", QStringConverter::Utf16LE, true},
               {"wide-big-end.svg", QStringConverter::Utf16BE, false},
               {"widest.svg", QStringConverter::Utf32BE, true}};
  for (const auto& f : files)
    ASSERT_TRUE(zvtest::writeFile(root + QLatin1Char('/') + QLatin1String(f.file),
                                  zvtest::encodedText(drawing, f.encoding, f.mark)));

  ASSERT_TRUE(chooseMenuItem(wc, QStringLiteral("F&older"), QStringLiteral("Find Orphans…")));
  ASSERT_TRUE(zvtest::chooseInFileChooser(QStringLiteral("shots")));
  ASSERT_TRUE(zvtest::waitUntil([&] { return dialog() != nullptr || !alerts.isEmpty(); }));
  ASSERT_NE(dialog(), nullptr) << alerts.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(rows(), (QStringList{"[ ] day 2|Alps.png", "[ ] |beach.jpg", "[ ] |damaged.jpg", "[ ] |wide.svg",
                                 "[ ] |wide-big-end.svg", "[ ] |widest.svg"}));
  for (int row = 3; row < 6; ++row) {
    SCOPED_TRACE(row);
    dialog()->orphanTable()->selectRow(row);
    const QImage shown = previewWhenMade(dialog()).toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(zvtest::isDrawingBlue(shown.pixel(shown.width() / 2, shown.height() / 2)))
        << std::hex << shown.pixel(shown.width() / 2, shown.height() / 2);
  }
  dialog()->cancel();
}

// A drawing that costs without bound is being previewed when the person clicks another file: its
// drawing is ended, so the other file's picture comes without waiting for the drawing's bounds,
// and the drawing is never refused for its time (the log would say so): nobody waits for it.
TEST_F(ZPOrphanDialogTest, ChoosingAnotherFileEndsACostlyDrawingsPreview) {
  KXLogger::sharedInstance().shutDown();
  QFile::remove(KXLogger::logFilePath());
  g_fileTypes << QStringLiteral("svg");
  ASSERT_NO_FATAL_FAILURE(addRedAndBluePictures());
  const QString endless = root + QStringLiteral("/endless.svg");
  ASSERT_TRUE(zvtest::writeFile(endless, zvtest::turbulenceDrawing()));
  QPointer<ZPOrphanDialog> sheet = search();
  ASSERT_NE(sheet, nullptr);
  QTableWidget* table = sheet->orphanTable();
  ASSERT_NO_FATAL_FAILURE(clickRowNamed(table, QStringLiteral("endless.svg")));
  ASSERT_TRUE(zvtest::waitUntil([] { return !zvtest::drawingChildren().isEmpty(); }, 60000))
      << "the drawing is being drawn";
  ASSERT_NO_FATAL_FAILURE(clickRowNamed(table, QStringLiteral("zy-red.png")));
  EXPECT_FALSE(previewWhenMade(sheet).isNull());
  settle(20);
  EXPECT_TRUE(zvtest::coloursNear(previewCentre(sheet), qRgb(255, 0, 0), 2)) << std::hex << previewCentre(sheet);
  ZPOrphanDialog::waitForPreviews();
  sheet->cancel();
  KXLogger::sharedInstance().shutDown();
  const QStringList lines = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()))
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                .filter(endless);
  EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
}
