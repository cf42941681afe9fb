/*
 * Tests for the thumbnail grid, each run on a real library in a scratch home: geometry, per-folder
 * selection memory, keys, thumbnail arrival and frame colours, dragging out, scroll-area sizing,
 * partial redraw, the empty folder, lazy thumbnail requests in a large folder, and very thin
 * pictures. Each test builds a ViewFixture, which writes one green JPEG, fills a folder with
 * photos of it and puts the view in a scroll area. viewTestSettle is called before a grab whenever
 * a test needs background thumbnails drawn. Tests that change shared app settings set them back
 * before they end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>

#include <algorithm>

#include "TestEnv.h"
#include "WorkQueue.h"
#include "ZPAppSettings.h"
#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"
#include "ZPPhotoPasteboard.h"
#include "ZPThumbnailView.h"
#include "ZPThumbnails.h"

namespace {

// Each round waits for the thumbnail work queue to go idle and then runs posted events, so
// finished thumbnails reach the view. Repeating lets work queued by those events finish as well,
// up to three rounds.
void viewTestSettle() {
  for (int i = 0; i < 3; ++i) {
    ZPThumbnails::queue().waitUntilIdle();
    QApplication::processEvents();
  }
}

// The grid, with the drag out reachable the way its hold timer reaches it.
struct HeldThumbnailView : ZPThumbnailView {
  using ZPThumbnailView::startExternalDrag;
};

// A library with one folder of `count` photos of one small image file, shown in a view inside
// a scroll area of the given size.
struct ViewFixture {
  // Declared first, so it is built before, and destroyed after, the library and view that use
  // files under its path.
  zvtest::ScopedHome home;
  ZPLibrary library;
  std::shared_ptr<ZPFolder> folder = std::make_shared<ZPFolder>(&library);
  QScrollArea area;
  // A raw pointer: setWidget in the constructor hands the view to the area, which deletes it when
  // the area is destroyed.
  HeldThumbnailView* view = new HeldThumbnailView;

  explicit ViewFixture(int count, QSize areaSize = QSize(560, 420)) {
    const QString cache = home.path() + "/cache";
    QDir().mkpath(cache);
    // The cache folder is set before any photo can ask for a thumbnail.
    ZPThumbnails::setCacheFolder(&library, cache);
    const QString image = home.file("images/green.jpg");
    // Every photo shows this 400 x 300 fill of (30, 160, 40); tests compare against that colour
    // with a tolerance, because JPEG shifts it slightly.
    QImage bitmap(400, 300, QImage::Format_RGB32);
    bitmap.fill(QColor(30, 160, 40));
    QImageWriter(image, "jpeg").write(bitmap);
    for (int i = 0; i < count; ++i) {
      auto photo = std::make_shared<ZPPhoto>(&library);
      photo->setFileRef(library.fileRefForPath(image));
      photo->setCaption(QStringLiteral("Photo %1").arg(i));
      folder->photos().push_back(photo);
    }
    area.resize(areaSize);
    area.setWidget(view);
    // With the vertical bar always shown, the viewport width stays the same however tall the grid
    // grows, so the column count depends only on the area's size.
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.show();
    // The view is set up before it is given a folder.
    view->awakeFromNib();
    view->setFolder(folder);
  }
  // Runs before the members are destroyed, while the library still exists.
  ~ViewFixture() { ZPThumbnails::forgetLibrary(&library); }
  QImage grab() { return view->grab().toImage(); }
  // Cell centres in view coordinates, used as click and drop points.
  QPoint cellCentre(int index) { return view->rectForPicture(std::uint32_t(index)).center().toPoint(); }
};

// Each channel is checked on its own: (30, 160, 40) against (40, 150, 40) passes at 12 but fails
// at 8.
bool viewTestNear(const QColor& a, const QColor& b, int tolerance = 12) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// A press and a release at the same point with no move between them. The release carries no held
// buttons, because the left button has just been let go.
void viewTestClick(QWidget* w, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, mods);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, mods);
  QApplication::sendEvent(w, &release);
}

// Sends only the press; no key release follows.
void viewTestKey(QWidget* w, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
}

}  // namespace

// The table shows one column stretching to the width minus 10 (129 gives 119, 259 gives 249), and
// a new column at each multiple of 130 (260 gives 2, 910 gives 7), each 120 wide. The cell height
// is 121 for the image plus three label lines of textHeight + 4.
TEST(ZPThumbnailView, GridGeometryTable) {
  ViewFixture f(0);
  const double th = ZPThumbnailView::textHeight();
  EXPECT_GT(th, 5);
  const struct {
    int width;
    int columns;
    double cellWidth;
  } widths[] = {{129, 1, 119}, {130, 1, 120}, {259, 1, 249}, {260, 2, 120}, {910, 7, 120}};
  for (const auto& w : widths) {
    f.view->resize(w.width, 400);
    QSizeF cell;
    const QSize grid = f.view->gridSize(&cell);
    EXPECT_EQ(grid.width(), w.columns) << w.width;
    EXPECT_EQ(cell.width(), w.cellWidth) << w.width;
    EXPECT_DOUBLE_EQ(cell.height(), 121 + 3 * (th + 4));
  }
  // With every label off, only the 121 image height is left. The settings are shared, so they are
  // switched back on afterwards.
  ZPAppSettings::setShowCaptions(false);
  ZPAppSettings::setShowDates(false);
  ZPAppSettings::setShowFileNames(false);
  QSizeF cell;
  f.view->gridSize(&cell);
  EXPECT_EQ(cell.height(), 121);
  ZPAppSettings::setShowCaptions(true);
  ZPAppSettings::setShowDates(true);
  ZPAppSettings::setShowFileNames(true);

  // Rows: an empty drop cell always follows the last photo.
  f.view->resize(910, 400);
  // The drop cell counts as a cell: 0 photos make 1 row, 7 photos in 7 columns make 8 cells and so
  // 2 rows, and 6 photos make 7 cells and fit in 1 row.
  EXPECT_EQ(f.view->gridSize(nullptr).height(), 1) << "empty folder";
  for (int i = 0; i < 7; ++i) f.folder->photos().push_back(std::make_shared<ZPPhoto>(&f.library));
  EXPECT_EQ(f.view->gridSize(nullptr).height(), 2) << "7 photos in 7 columns";
  f.folder->photos().pop_back();
  EXPECT_EQ(f.view->gridSize(nullptr).height(), 1);

  // Column presets: the pane width for N columns gives N columns.
  for (int n : {2, 4, 6}) {
    // The always-shown vertical bar takes this much of the pane, so the preset width must include
    // it.
    const int scroller = f.area.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, f.area.verticalScrollBar());
    f.area.resize(ZPThumbnailView::paneWidthForColumns(n, scroller), 400);
    QApplication::processEvents();
    EXPECT_EQ(f.view->gridSize(nullptr).width(), n) << n;
  }
  // 4 x 120 + 50 + 2 + 15 = 547.
  EXPECT_EQ(ZPThumbnailView::paneWidthForColumns(4, 15), 4 * 120 + 50 + 2 + 15);
}

TEST(ZPThumbnailView, FolderSelectionIsRememberedAndAnnounced) {
  ViewFixture f(12);
  QSignalSpy spy(f.view, &ZPThumbnailView::photoSelectionChanged);
  // A folder first shown selects its first photo.
  EXPECT_EQ(f.view->selectedIndexes(), KXPictureCollection::IndexSet({0}));

  viewTestClick(f.view, f.cellCentre(2));
  // Shift-click selects the range 2 through 5; the control-click below adds 9 without clearing it.
  viewTestClick(f.view, f.cellCentre(5), Qt::ShiftModifier);
  EXPECT_EQ(f.view->selectedIndexes(), KXPictureCollection::IndexSet({2, 3, 4, 5}));
  viewTestClick(f.view, f.cellCentre(9), Qt::ControlModifier);
  EXPECT_EQ(f.view->lastSelectedIndex(), 9);
  ASSERT_GE(spy.count(), 2);
  // The last signal still carries photo 2, the first of the selection, although lastSelectedIndex
  // is 9.
  EXPECT_EQ(spy.last().at(0).value<std::shared_ptr<ZPPhoto>>(), f.folder->photos()[2]);

  // Another folder and back: the selection comes back.
  auto other = std::make_shared<ZPFolder>(&f.library);
  f.view->setFolder(other);
  EXPECT_TRUE(f.view->selectedIndexes().empty());
  EXPECT_EQ(f.view->lastSelectedIndex(), -1);
  f.view->setFolder(f.folder);
  EXPECT_EQ(f.view->selectedIndexes(), KXPictureCollection::IndexSet({2, 3, 4, 5, 9}));

  // A remembered selection past the end falls back to the first photo.
  f.folder->photos().resize(4);
  f.view->setFolder(other);
  f.view->setFolder(f.folder);
  EXPECT_EQ(f.view->selectedIndexes(), KXPictureCollection::IndexSet({0}));
}

TEST(ZPThumbnailView, KeysPreviewDeleteAndMove) {
  ViewFixture f(6);
  f.view->activateWindow();
  f.view->setFocus();
  QApplication::processEvents();
  // Asserted so that the key checks below never run against an unfocused grid.
  ASSERT_TRUE(f.view->hasFocus()) << "the keys below go to the focused grid";
  QSignalSpy preview(f.view, &ZPThumbnailView::previewRequested);
  QSignalSpy deleting(f.view, &ZPThumbnailView::deleteRequested);
  viewTestKey(f.view, Qt::Key_Space, QStringLiteral(" "));
  // A letter key neither previews nor deletes.
  viewTestKey(f.view, Qt::Key_A, QStringLiteral("a"));
  viewTestKey(f.view, Qt::Key_Delete);
  EXPECT_EQ(preview.count(), 1);
  EXPECT_EQ(deleting.count(), 1);
  f.view->setLibraryLocked(true);
  // Once the library is locked, Backspace requests no deletion.
  viewTestKey(f.view, Qt::Key_Backspace);
  EXPECT_EQ(deleting.count(), 1) << "locked library";
  // The selection is still the initial {0}; neither preview nor delete changed it, so Right moves
  // it to 1.
  viewTestKey(f.view, Qt::Key_Right);
  EXPECT_EQ(f.view->selectedIndexes(), KXPictureCollection::IndexSet({1}));
}

TEST(ZPThumbnailView, ThumbnailsArriveAndFramesFlagPhotos) {
  ViewFixture f(5);
  // Grabbed before settling, so the placeholder is still drawn.
  const QImage before = f.grab();
  viewTestSettle();
  const QImage after = f.grab();
  // Cell 1's image area: placeholder grey before, the photo's green after.
  const QRectF cell1 = f.view->rectForPicture(1);
  const QRectF area(cell1.x(), cell1.y(), cell1.width(), 121);
  const QPoint probe = area.center().toPoint() + QPoint(0, 10);
  EXPECT_FALSE(viewTestNear(before.pixelColor(probe), QColor(30, 160, 40), 30));
  EXPECT_TRUE(viewTestNear(after.pixelColor(probe), QColor(30, 160, 40), 30))
      << after.pixelColor(probe).name().toStdString();

  // Frames, drawn 5 points wide inside the cell's drawing rectangle.
  auto& photos = f.folder->photos();
  // Photo 1 now points at a file marked lost.
  photos[1]->setFileRef(f.library.fileRefForPath(f.home.file("images/lost.jpg")));
  photos[1]->fileRef()->setFileLost(true);
  photos[1]->setMarked(true);  // lost and marked: lost wins
  photos[2]->setMarked(true);
  photos[3]->setCropRect(QRectF(0, 0, 100, 100));  // square crop: poor for 6 x 4
  photos[4]->setCropRect(QRectF(0, 0, 300, 200));
  // Crop size is a shared setting; it is saved here and restored at the end.
  const qint64 savedCrop = ZPAppSettings::cropSize();
  ZPAppSettings::setCropSize(3);
  QSizeF cell;
  f.view->gridSize(&cell);
  // px is one cell plus its 10 of spacing. frameColour samples the middle of a cell's slot, 2
  // pixels below the top of its row, inside the frame band. For example, if cells are 120 wide, px
  // is 130 and index 3 in the first row is sampled at (455, 2).
  const double px = cell.width() + 10;
  const auto frameColour = [&](const QImage& shot, int index) {
    const int column = index % f.view->gridSize(nullptr).width();
    const int row = index / f.view->gridSize(nullptr).width();
    return shot.pixelColor(int(column * px + px / 2), int(row * (cell.height() + 10) + 2));
  };
  QImage shot = f.grab();
  EXPECT_TRUE(viewTestNear(frameColour(shot, 1), ZPThumbnailView::lostFileColor()));
  EXPECT_TRUE(viewTestNear(frameColour(shot, 2), ZPThumbnailView::markColor()));
  EXPECT_TRUE(viewTestNear(frameColour(shot, 3), ZPThumbnailView::badCropColor()));
  EXPECT_TRUE(viewTestNear(frameColour(shot, 4), Qt::white)) << "a crop of 6 x 4: no frame";

  // Locking the library hides the crop frame but keeps the mark frame.
  f.view->setLibraryLocked(true);
  shot = f.grab();
  EXPECT_TRUE(viewTestNear(frameColour(shot, 2), ZPThumbnailView::markColor())) << "mark shows when locked";
  EXPECT_TRUE(viewTestNear(frameColour(shot, 3), Qt::white)) << "crop frame hidden when locked";
  ZPAppSettings::setCropSize(savedCrop);
}

// The help tells what the grid shows: a photo whose crop doesn't fit gets a solid green frame
// (every pixel of its top edge), the colour the grid's help topic names.
TEST(ZPThumbnailView, TheHelpNamesTheCropFrameTheGridDraws) {
  ViewFixture f(1);
  viewTestSettle();
  f.folder->photos()[0]->setCropRect(QRectF(0, 0, 100, 100));
  const qint64 savedCrop = ZPAppSettings::cropSize();
  ZPAppSettings::setCropSize(3);
  const QImage shot = f.grab();
  // Restored right after the grab, before the ASSERT below can end the test early.
  ZPAppSettings::setCropSize(savedCrop);
  const QRectF cell = f.view->rectForPicture(0);
  int off = 0;
  // Scans the row 3 pixels above the cell's top, skipping 3 pixels at each end, and counts every
  // pixel that is not the crop colour.
  for (int x = int(cell.left()) + 3; x < int(cell.right()) - 3; ++x)
    off += !viewTestNear(shot.pixelColor(x, int(cell.top()) - 3), ZPThumbnailView::badCropColor());
  EXPECT_EQ(off, 0) << "a solid frame";
  const QColor frame = ZPThumbnailView::badCropColor();
  // For example, (40, 160, 40) passes, because 160 > 1.4 x 40 = 56.
  EXPECT_GT(frame.green(), 1.4 * std::max(frame.red(), frame.blue())) << "green";

  QFile topic(QStringLiteral(ZV_SOURCE_DIR "/resources/help/05-photo-grid.txt"));
  ASSERT_TRUE(topic.open(QIODevice::ReadOnly));
  QString cropLine;
  // Keeps the last help line that mentions the crop size.
  for (const QString& line : QString::fromUtf8(topic.readAll()).split(QLatin1Char('\n')))
    if (line.contains(QStringLiteral("crop doesn't fit the crop size"))) cropLine = line;
  EXPECT_TRUE(cropLine.startsWith(QStringLiteral("- a green frame:"))) << cropLine.toStdString();
}

// Photos held and dragged out carry their ids and library, and the rendered picture of the one
// held as PNG for other programs; the drag image is every selected thumbnail where it lies, half
// transparent. The drag's picture dropped back on the grid is never imported as a new picture.
TEST(ZPThumbnailView, DraggingPhotosOutCarriesThemAndTheirPicture) {
  ViewFixture f(3);
  viewTestSettle();
  viewTestClick(f.view, f.cellCentre(0));
  // The selection is now cells 0 and 2, with cell 1 left out.
  viewTestClick(f.view, f.cellCentre(2), Qt::ControlModifier);
  ASSERT_EQ(f.view->selectedPhotos().size(), 2u);
  int imports = 0;
  // Counts every drop the grid treats as a file import.
  f.view->fileDropHandler = [&](const QStringList&, std::int64_t) { ++imports; };
  const QPoint held = f.cellCentre(2);
  QMouseEvent press(QEvent::MouseButtonPress, held, f.view->mapToGlobal(held), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(f.view, &press);
  // A press alone only arms the drag. startExternalDrag is then called directly instead of waiting
  // for the hold timer that HeldThumbnailView exposes.
  ASSERT_TRUE(f.view->dragPending());
  f.view->startExternalDrag();
  // The drag is looked up as a child of the view.
  auto* drag = f.view->findChild<QDrag*>();
  ASSERT_NE(drag, nullptr);
  const QMimeData* data = drag->mimeData();
  const std::optional<ZPPhotoList> photos = ZPPhotoPasteboard::readPhotoDrag(data, true);
  ASSERT_TRUE(photos);
  EXPECT_EQ(*photos, (ZPPhotoList{f.folder->photos()[0], f.folder->photos()[2]}));
  EXPECT_EQ(QString::fromUtf8(data->data(ZPPhotoPasteboard::kLibraryId)), f.library.sourceText());
  // The PNG holds the held photo's picture at the full 400 x 300 size, so its centre must be the
  // green fill.
  const QImage picture = QImage::fromData(data->data(QStringLiteral("image/png")), "PNG");
  ASSERT_EQ(picture.size(), QSize(400, 300));
  EXPECT_TRUE(viewTestNear(picture.pixelColor(200, 150), QColor(30, 160, 40), 30));
  // The drag image spans both selected thumbnails, cells 0 and 2 of the first row.
  const QImage image = drag->pixmap().toImage();
  // Wider than the gap between the right edges of cells 0 and 2, so the drag image reaches both.
  EXPECT_GT(image.width(), int(f.view->rectForPicture(2).right() - f.view->rectForPicture(0).right()));
  const QPoint firstThumb(5, image.height() / 2);
  // 5 pixels in from the left at mid-height lies on cell 0's thumbnail, drawn at about half alpha
  // (128 of 255).
  EXPECT_NEAR(image.pixelColor(firstThumb).alpha(), 128, 3);
  // The centre of the image falls on the unselected cell 1, which is left fully transparent.
  EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 0) << "cell 1 is not dragged";
  QMouseEvent release(QEvent::MouseButtonRelease, held, f.view->mapToGlobal(held), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(f.view, &release);

  // The drag's own data is dropped back on cell 1: it must neither call the import handler nor add
  // a photo.
  QDropEvent drop(QPointF(f.cellCentre(1)), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(f.view, &drop);
  EXPECT_EQ(imports, 0);
  EXPECT_EQ(f.folder->photos().size(), 3u);
}

TEST(ZPThumbnailView, ResizableScrollAreaKeepsTheGridHeight) {
  ViewFixture f(0);
  // The area now sizes the view itself, so the view must still report the grid's full height.
  f.area.setWidgetResizable(true);
  for (int i = 0; i < 100; ++i) f.folder->photos().push_back(std::make_shared<ZPPhoto>(&f.library));
  f.view->setFolder(f.folder);
  QApplication::processEvents();
  QSizeF cell;
  const QSize grid = f.view->gridSize(&cell);
  EXPECT_EQ(f.view->width(), f.area.viewport()->width());
  // Height is (cell height + 10) per row plus 1, rounded through float to int.
  EXPECT_EQ(f.view->height(), int(float((cell.height() + 10) * grid.height() + 1)));
  EXPECT_GT(f.area.verticalScrollBar()->maximum(), 0);
  // A smaller folder shrinks it again.
  f.folder->photos().resize(3);
  f.view->setFolder(f.folder);
  QApplication::processEvents();
  // A grid shorter than the viewport is stretched to the viewport's height.
  EXPECT_EQ(f.view->height(), f.area.viewport()->height());
}

TEST(ZPThumbnailView, RedrawingOneCellMatchesAFullDrawing) {
  ViewFixture f(20, QSize(700, 900));
  viewTestSettle();
  const QImage full = f.grab();
  // Each cell redrawn on its own (as when its thumbnail arrives) over the full drawing.
  QImage patched = full;
  for (std::uint32_t i = 0; i < 20; ++i) {
    // The dirty rectangle extends 5 pixels past the picture rectangle, so the frame drawn just
    // outside it is included.
    const QRect dirty = f.view->rectForPicture(i).adjusted(-5, -5, 5, 5).toAlignedRect();
    // Each cell is painted over the full drawing; any pixel that changes shows a cell drawing
    // differently when painted alone.
    f.view->render(&patched, dirty.topLeft(), QRegion(dirty), QWidget::DrawChildren);
  }
  int differing = 0;
  for (int y = 0; y < full.height(); ++y)
    for (int x = 0; x < full.width(); ++x) differing += full.pixel(x, y) != patched.pixel(x, y);
  EXPECT_EQ(differing, 0);
}

TEST(ZPThumbnailView, EmptyFolderSaysNoSelection) {
  ViewFixture f(0);
  const QImage shot = f.grab();
  int dark = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) dark += qGray(shot.pixel(x, y)) < 200;
  EXPECT_GT(dark, 50) << "the empty-folder text is drawn";
}

TEST(ZPThumbnailView, TenThousandPhotosPaintOnlyVisibleCells) {
  ViewFixture f(10000, QSize(700, 500));
  // Recorded so the test can show later that the scroll and paint moved no decoding onto the main
  // thread.
  const int mainDecodes = ZPThumbnailMaker::decodesOnMainThread();
  const quint64 before = ZPThumbnails::requestCount();
  f.area.viewport()->grab();
  const QSize grid = f.view->gridSize(nullptr);
  QSizeF cell;
  f.view->gridSize(&cell);
  // Whole rows that fit, plus 2 for the partly shown rows at top and bottom. For example, if a row
  // takes 200 pixels, 500 / 200 gives 2 rows, plus 2 is 4.
  const int visibleRows = int(500 / (cell.height() + 10)) + 2;
  const quint64 asked = ZPThumbnails::requestCount() - before;
  EXPECT_GT(asked, 0u);
  EXPECT_LE(asked, quint64(visibleRows * grid.width()));

  // Scrolled to the end: only the cells there are asked for.
  const quint64 beforeEnd = ZPThumbnails::requestCount();
  f.area.verticalScrollBar()->setValue(f.area.verticalScrollBar()->maximum());
  QApplication::processEvents();
  f.area.viewport()->grab();
  const quint64 askedAtEnd = ZPThumbnails::requestCount() - beforeEnd;
  EXPECT_GT(askedAtEnd, 0u);
  EXPECT_LE(askedAtEnd, quint64(visibleRows * grid.width()));
  EXPECT_TRUE(f.folder->photos()[9999]->waitingForThumbnail());
  // Photo 5000 was never in view, so it was never asked for.
  EXPECT_FALSE(f.folder->photos()[5000]->waitingForThumbnail()) << "never shown, never asked";
  viewTestSettle();
  EXPECT_EQ(ZPThumbnailMaker::decodesOnMainThread(), mainDecodes);

  // A live resize to fewer columns keeps the selection and makes the grid taller.
  f.view->selectIndexes({42});
  // Narrowing the area to 420 means fewer columns and more rows, which the view's height must
  // follow.
  f.area.resize(420, 500);
  QApplication::processEvents();
  const QSize narrow = f.view->gridSize(&cell);
  EXPECT_LT(narrow.width(), grid.width());
  EXPECT_EQ(f.view->height(), int(float((cell.height() + 10) * narrow.height() + 1)));
  EXPECT_EQ(f.view->selectedIndexes(), KXPictureCollection::IndexSet({42}));
}

// A readable picture of 1 x 100,000 pixels (or 100,000 x 1) gets a thumbnail, and its cell shows
// it as a line one point wide through the middle of the image area, not as an empty cell.
TEST(ZPThumbnailView, AVeryThinPictureShowsAsALineInItsCell) {
  // Both a tall strip and a wide strip are tested, each in a fresh fixture.
  for (const QSize size : {QSize(1, 100000), QSize(100000, 1)}) {
    SCOPED_TRACE(size.width());
    ViewFixture f(1);
    const QString path = f.home.file(QStringLiteral("images/thin.png"));
    QImage thin(size, QImage::Format_RGB32);
    thin.fill(Qt::red);
    ASSERT_TRUE(thin.save(path, "PNG"));
    f.folder->photos()[0]->setFileRef(f.library.fileRefForPath(path));
    f.folder->photos()[0]->setCaption(QString());
    f.view->reloadData();
    // The grab paints the cell, which asks for the new thumbnail; settling then lets it arrive.
    f.grab();
    viewTestSettle();
    ASSERT_TRUE(ZPThumbnails::hasThumbnail(*f.folder->photos()[0]));
    const QImage shot = f.grab();
    const QRectF cell = f.view->rectForPicture(0);
    int red = 0;
    // Counts reddish pixels inside the cell with a wide tolerance of 80; at least 100 of them
    // means the line was drawn.
    for (int y = int(cell.top()); y < int(cell.bottom()); ++y)
      for (int x = int(cell.left()); x < int(cell.right()); ++x)
        red += viewTestNear(shot.pixelColor(x, y), Qt::red, 80);
    EXPECT_GE(red, 100) << "a line of the picture's colour, as long as the thumbnail's long side";
  }
}
