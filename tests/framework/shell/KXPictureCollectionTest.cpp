/*
 * Exercises the picture grid's layout, hit testing, mouse and keyboard selection, hold-to-drag
 * timer, painting and scrolling, all through a real KXPictureCollection fed by a stub delegate and
 * synthetic Qt events. The Grid fixture puts the grid in a shown scroll area, resizes the area so
 * a chosen number of columns fit, and then reloads. Its helpers turn picture indexes into cell
 * centres taken from the grid's own layout and send press, move and release events there. Each
 * test reads the result back through selectedIndexes, the grid's geometry queries, or the callback
 * counters on the delegate.
 */
#include "KXKernel.h"
#include "KXPictureCollection.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

// Stub delegate whose plain fields set the grid's answers per test; the counters record callbacks,
// and every picture is the same solid red 200 x 100 image, so any fitted picture has a 2:1 shape.
struct GridDelegate : KXPictureCollectionDelegate {
  unsigned count = 0;
  bool multiple = true;
  bool mutableGrid = false;
  bool emptyLastCell = false;
  bool badges = false;
  int selectionChanges = 0;
  int doubleClicks = 0;
  // Every index the grid has asked a picture for; being a set, repeated requests collapse, which
  // lets the painting test bound how many distinct cells were fetched.
  std::set<unsigned> asked;

  unsigned numberOfPicturesInCollection(KXPictureCollection*) override { return count; }
  KXImage pictureCollectionPictureAtIndex(KXPictureCollection*, unsigned index) override {
    asked.insert(index);
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    return KXImage(image);
  }
  // Tied to mutableGrid, so a mutable grid both reports itself mutable and accepts added pictures.
  bool respondsToAddPictures() const override { return mutableGrid; }
  std::optional<bool> pictureCollectionAllowsMultipleSelection(KXPictureCollection*) override { return multiple; }
  bool respondsToBadges() const override { return badges; }
  KXImage pictureCollectionBadgeForPictureAtIndex(KXPictureCollection*, unsigned) override {
    QImage badge(32, 32, QImage::Format_RGB32);
    badge.fill(QColor(20, 20, 220));
    return KXImage(badge);
  }
  void pictureCollectionDoubleClick(KXPictureCollection*) override { ++doubleClicks; }
  // The 100-point picture size is what gives the 110-point slots the fixture's column arithmetic
  // relies on.
  std::optional<double> pictureCollectionImageSize(KXPictureCollection*) override { return 100.0; }
  std::optional<bool> pictureCollectionIsMutable(KXPictureCollection*) override { return mutableGrid; }
  std::optional<bool> pictureCollectionRequireEmptyLastCell(KXPictureCollection*) override { return emptyLastCell; }
  void pictureCollectionSelectionChanged(KXPictureCollection*) override { ++selectionChanges; }
};

using Set = KXPictureCollection::IndexSet;

// A grid of `count` pictures 100 points large in a shown scroll area whose usable width makes
// `columns` columns (slots are 110 wide).
struct Grid {
  GridDelegate delegate;
  QScrollArea area;
  // Handed to the scroll area by setWidget, which then owns and deletes it; the delegate is
  // declared first, so it is destroyed last and outlives the grid that points at it.
  KXPictureCollection* grid = new KXPictureCollection;

  Grid(unsigned count, int columns, int height = 400, bool multiple = true, bool mutableGrid = false,
       bool emptyLastCell = false) {
    delegate.count = count;
    delegate.multiple = multiple;
    delegate.mutableGrid = mutableGrid;
    delegate.emptyLastCell = emptyLastCell;
    // Keeping the vertical bar always on puts its width into the overhead from the first show, so
    // it cannot appear later and take width from the columns.
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setWidget(grid);
    grid->setDelegate(&delegate);
    grid->awakeFromNib();
    area.resize(400, height);
    area.show();
    QApplication::processEvents();
    // Overhead is whatever the area's width spends beyond the grid's usable width; adding columns
    // times 110 plus 50 gives room for exactly that many slots, since 50 is under one more slot
    // (five columns: 550 + 50 = 600).
    const double overhead = area.width() - grid->usableWidth();
    area.resize(int(overhead) + columns * 110 + 50, height);
    QApplication::processEvents();
    // Reloading after the final resize makes the layout and initial selection come from the final
    // width.
    grid->reloadData();
  }

  void press(unsigned index, Qt::KeyboardModifiers mods = Qt::NoModifier) { pressAt(centre(index), mods); }
  void pressAt(QPointF p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Button and held buttons are both left, as for a real press.
    QMouseEvent e(QEvent::MouseButtonPress, p, grid->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, mods);
    QApplication::sendEvent(grid, &e);
  }
  void drag(unsigned index) { dragAt(centre(index)); }
  void dragAt(QPointF p) {
    // A move reports no triggering button but the left button still held, which the grid reads as
    // dragging.
    QMouseEvent e(QEvent::MouseMove, p, grid->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &e);
  }
  void release(unsigned index) {
    const QPointF p = centre(index);
    // After the release no button is held any more.
    QMouseEvent e(QEvent::MouseButtonRelease, p, grid->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &e);
  }
  void click(unsigned index, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    press(index, mods);
    release(index);
  }
  QPointF centre(unsigned index) { return grid->rectForPicture(index).center(); }
};

}  // namespace

// Without a scroll area the usable width is negative, so the layout falls back to one column of
// count rows, and nothing is visible.
TEST(KXPictureCollection, WithoutAScrollAreaThereIsOneColumn) {
  GridDelegate delegate;
  delegate.count = 4;
  KXPictureCollection grid;
  grid.setDelegate(&delegate);
  grid.awakeFromNib();
  EXPECT_LT(grid.usableWidth(), 0);
  QSizeF cell;
  EXPECT_EQ(grid.gridSize(&cell), QSize(1, 4));
  EXPECT_EQ(cell.height(), 100);
  EXPECT_TRUE(grid.visibleRect().isEmpty());
}

TEST(KXPictureCollection, LayoutAndSelectionOnReload) {
  // Five pictures plus the required empty cell make six slots, which over five columns needs two
  // rows.
  Grid five(5, 5, 400, true, true, true);  // mutable, keeps an empty last cell
  EXPECT_TRUE(five.grid->requireEmptyLastCell());
  EXPECT_EQ(five.grid->gridSize(nullptr), QSize(5, 2));
  EXPECT_EQ(five.grid->selectedIndexes(), Set{0});
  QSizeF cell;
  five.grid->gridSize(&cell);
  // Index 6 in five columns is row 1, column 1: x is the 5-point margin plus one 110-point slot,
  // written as cell width + 15, and y is 5 + 110 = 115.
  EXPECT_EQ(five.grid->rectForPicture(6), QRectF(cell.width() + 15, 115, cell.width(), 100));
  EXPECT_EQ(five.grid->width(), int(five.grid->usableWidth()));
  // The grid is at least as tall as the viewport, otherwise two rows of 110 plus one point, 221.
  EXPECT_EQ(five.grid->height(), std::max(five.grid->visibleRect().height(), 221.0));

  Grid three(3, 5, 400, true, true, true);
  EXPECT_EQ(three.grid->gridSize(nullptr), QSize(5, 1));
  EXPECT_TRUE(three.grid->selectedIndexes().empty());

  Grid none(0, 5, 400, true, true, true);
  EXPECT_EQ(none.grid->gridSize(nullptr), QSize(5, 1));
  EXPECT_TRUE(none.grid->selectedIndexes().empty());

  // Without the delegate's mutability the empty last cell is not asked for.
  Grid plain(5, 5, 400, true, false, true);
  EXPECT_FALSE(plain.grid->requireEmptyLastCell());
  EXPECT_EQ(plain.grid->gridSize(nullptr), QSize(5, 1));
}

TEST(KXPictureCollection, PointsMapToSlots) {
  Grid g(12, 5);
  QSizeF cell;
  g.grid->gridSize(&cell);
  EXPECT_EQ(g.grid->indexForPoint(QPointF(2, 2)), 0);  // the margin belongs to the slot
  EXPECT_EQ(g.grid->indexForPoint(QPointF(cell.width() + 12, 50)), 1);
  EXPECT_EQ(g.grid->indexForPoint(QPointF(g.grid->width() - 1, 5)), 4);             // right of the last column
  // Column 4 of row 2 would be index 14, but only indexes 0 to 11 exist, so the point maps to no
  // picture.
  EXPECT_EQ(g.grid->indexForPoint(QPointF(4 * (cell.width() + 10) + 5, 225)), -1);  // below picture 11
  EXPECT_EQ(g.grid->indexForPoint(QPointF(5, 1000)), -1);
}

TEST(KXPictureCollection, ClicksWithModifiers) {
  Grid g(20, 5);
  g.click(3);
  EXPECT_EQ(g.grid->selectedIndexes(), Set{3});
  EXPECT_GE(g.delegate.selectionChanges, 1);

  // Ctrl toggles; the only selected picture stays.
  g.click(3, Qt::ControlModifier);
  EXPECT_EQ(g.grid->selectedIndexes(), Set{3});
  g.click(7, Qt::ControlModifier);
  EXPECT_EQ(g.grid->selectedIndexes(), (Set{3, 7}));
  g.click(3, Qt::ControlModifier);
  EXPECT_EQ(g.grid->selectedIndexes(), Set{7});

  // Shift before the selection reaches from the click to the selection's end.
  g.click(2, Qt::ShiftModifier);
  // Shift-click at 2 with only 7 selected fills the range from 2 to 7.
  EXPECT_EQ(g.grid->selectedIndexes(), (Set{2, 3, 4, 5, 6, 7}));
  // Shift inside the selection removes nothing; after it extends forward.
  g.click(4, Qt::ShiftModifier);
  EXPECT_EQ(g.grid->selectedIndexes(), (Set{2, 3, 4, 5, 6, 7}));
  g.click(9, Qt::ShiftModifier);
  EXPECT_EQ(g.grid->selectedIndexes(), (Set{2, 3, 4, 5, 6, 7, 8, 9}));

  // A plain click on one picture of the selection reduces it on mouse-up, unless dragged.
  g.press(5);
  EXPECT_EQ(g.grid->selectedIndexes().size(), 8u);
  g.release(5);
  EXPECT_EQ(g.grid->selectedIndexes(), Set{5});

  // A click on empty space keeps the selection.
  g.pressAt(QPointF(20, 1000));
  // Pressing where no picture is clears the anchor but leaves the selection.
  EXPECT_EQ(g.grid->anchor(), -1);
  EXPECT_EQ(g.grid->selectedIndexes(), Set{5});

  // Double click.
  g.click(5);
  // A plain click first, so the double click follows a press and release as it does from a real
  // mouse.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, g.centre(5), g.grid->mapToGlobal(g.centre(5)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(g.grid, &dbl);
  EXPECT_EQ(g.delegate.doubleClicks, 1);
}

TEST(KXPictureCollection, SingleSelectionGridReplaces) {
  Grid g(10, 5, 400, false);
  EXPECT_FALSE(g.grid->allowMultiple());
  g.click(1);
  g.click(4, Qt::ControlModifier);
  EXPECT_EQ(g.grid->selectedIndexes(), Set{4});
  g.click(6, Qt::ShiftModifier);
  EXPECT_EQ(g.grid->selectedIndexes(), Set{6});
  // Dragging moves the single selection.
  g.press(2);
  g.drag(8);
  EXPECT_EQ(g.grid->selectedIndexes(), Set{8});
  g.release(8);
  // selectIndexes takes only the first index.
  g.grid->selectIndexes({3, 5});
  EXPECT_EQ(g.grid->selectedIndexes(), Set{3});
}

TEST(KXPictureCollection, DraggingMovesTheRangeAndKeepsTheClickedPicture) {
  Grid g(30, 5);
  g.press(7);
  g.drag(9);
  EXPECT_EQ(g.grid->selectedIndexes(), (Set{7, 8, 9}));
  g.drag(13);
  EXPECT_EQ(g.grid->selectedIndexes(), (Set{7, 8, 9, 10, 11, 12, 13}));
  // The selection spans the anchor and the pointer's picture, so dragging back to 4 gives 4 to 7.
  g.drag(4);  // back past the anchor
  EXPECT_EQ(g.grid->selectedIndexes(), (Set{4, 5, 6, 7}));
  g.dragAt(QPointF(20, 2000));  // below the last picture counts as the end of the grid
  EXPECT_EQ(*g.grid->selectedIndexes().rbegin(), 29u);
  EXPECT_EQ(*g.grid->selectedIndexes().begin(), 7u);
  g.release(7);
  // 7 to 29 inclusive is 23 pictures.
  EXPECT_EQ(g.grid->selectedIndexes().size(), 23u);  // a drag never reduces on mouse-up
}

TEST(KXPictureCollection, HoldingOnAMutableGridStartsADragUnlessThePointerMoves) {
  Grid g(10, 5, 400, false, true);
  ASSERT_TRUE(g.grid->isMutable);
  g.press(2);
  EXPECT_TRUE(g.grid->dragPending());
  g.drag(4);  // moved within 0.75 s: no drag out, and in a single-selection grid nothing further
  EXPECT_FALSE(g.grid->dragPending());
  EXPECT_EQ(g.grid->selectedIndexes(), Set{2});
  g.drag(6);
  EXPECT_EQ(g.grid->selectedIndexes(), Set{2});
  g.release(6);

  int requests = 0;
  QObject::connect(g.grid, &KXPictureCollection::externalDragRequested, [&](QPointF) { ++requests; });
  g.press(3);
  QEventLoop loop;
  // Waiting 900 ms lets the 0.75 s hold timer fire while the button stays down.
  QTimer::singleShot(900, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(requests, 1);
  EXPECT_FALSE(g.grid->dragPending());
  g.release(3);
}

TEST(KXPictureCollection, KeyboardMoves) {
  Grid g(23, 5);
  g.grid->selectIndexes({});
  // Emptying the selection directly before each move makes every move start from no selection:
  // down and right then land on the last picture, up and left on the first.
  g.grid->selection.clear();
  g.grid->moveDown();
  EXPECT_EQ(g.grid->selectedIndexes(), Set{22});
  g.grid->selection.clear();
  g.grid->moveRight();
  EXPECT_EQ(g.grid->selectedIndexes(), Set{22});
  g.grid->selection.clear();
  g.grid->moveUp();
  EXPECT_EQ(g.grid->selectedIndexes(), Set{0});
  g.grid->selection.clear();
  g.grid->moveLeft();
  EXPECT_EQ(g.grid->selectedIndexes(), Set{0});

  const int before = g.delegate.selectionChanges;
  g.grid->moveDown();
  EXPECT_EQ(g.grid->selectedIndexes(), Set{5});
  g.grid->moveRight();
  EXPECT_EQ(g.grid->selectedIndexes(), Set{6});
  g.grid->moveUp();
  g.grid->moveUp();
  EXPECT_EQ(g.grid->selectedIndexes(), Set{0});
  // Four moves notify: 0 to 5, 5 to 6, 6 to 1, 1 to 0.
  EXPECT_EQ(g.delegate.selectionChanges, before + 4);
  g.grid->selectIndex(20);
  g.grid->moveDown();
  // From 20, a move down would reach 25, past the last picture, so it stops at 22.
  EXPECT_EQ(g.grid->selectedIndexes(), Set{22});
  g.grid->moveToBeginningOfDocument();
  EXPECT_EQ(g.grid->selectedIndexes(), Set{0});
  g.grid->moveToEndOfDocument();
  EXPECT_EQ(g.grid->selectedIndexes(), Set{22});

  // Extending grows towards the move only, and does not notify.
  g.grid->selectIndex(7);
  const int notified = g.delegate.selectionChanges;
  g.grid->moveRightAndModifySelection();
  g.grid->moveRightAndModifySelection();
  EXPECT_EQ(g.grid->selectedIndexes(), (Set{7, 8, 9}));
  g.grid->moveDownAndModifySelection();
  // Extending down from 9 reaches 9 + 5 = 14.
  EXPECT_EQ(g.grid->selectedIndexes(), (Set{7, 8, 9, 10, 11, 12, 13, 14}));
  g.grid->moveLeftAndModifySelection();
  EXPECT_EQ(g.grid->selectedIndexes(), (Set{6, 7, 8, 9, 10, 11, 12, 13, 14}));
  g.grid->moveToEndOfDocumentAndModifySelection();
  EXPECT_EQ(*g.grid->selectedIndexes().rbegin(), 22u);
  EXPECT_EQ(*g.grid->selectedIndexes().begin(), 6u);
  EXPECT_EQ(g.delegate.selectionChanges, notified);

  // Through key events, with Shift extending.
  g.area.activateWindow();
  g.grid->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(g.grid->hasFocus()) << "the key events below go to the focused grid";
  g.grid->selectIndex(11);
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(g.grid, &right);
  EXPECT_EQ(g.grid->selectedIndexes(), Set{12});
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
  QApplication::sendEvent(g.grid, &down);
  // Shift+Down from 12 extends one row, to 17.
  EXPECT_EQ(g.grid->selectedIndexes(), (Set{12, 13, 14, 15, 16, 17}));
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(g.grid, &escape);
  // Escape is not taken by the grid, so it goes on to the parent widgets.
  EXPECT_FALSE(escape.isAccepted());
}

TEST(KXPictureCollection, PaintsOnlyVisibleCellsAndShowsTheSelection) {
  // The global dark mode flag is set off here and put back at the end, so the expected ground
  // colour is white.
  const bool savedDark = g_darkMode;
  g_darkMode = false;
  Grid g(1000, 5, 300);
  g.delegate.badges = true;
  g.grid->reloadData();
  g.grid->selectIndex(1);
  g.delegate.asked.clear();
  const QRect visible = g.grid->visibleRect().toAlignedRect();
  const QImage shot = g.grid->grab(visible).toImage();
  // Three rows of five show in 300 points.
  ASSERT_FALSE(g.delegate.asked.empty());
  EXPECT_LE(*g.delegate.asked.rbegin(), 14u);
  EXPECT_LE(g.delegate.asked.size(), 15u);

  // Picture 0: fitted 2:1 into its cell, centred, red; the ground white around it.
  const QRectF cell0 = g.grid->rectForPicture(0);
  // The 200 x 100 picture fitted into a 100-point cell is 100 x 50 and centred, so 5 points below
  // the cell top lies outside it.
  EXPECT_EQ(QColor(shot.pixel(int(cell0.center().x()), int(cell0.center().y()))), QColor(200, 30, 30));
  EXPECT_EQ(QColor(shot.pixel(int(cell0.center().x()), int(cell0.top()) + 5)), QColor(Qt::white));
  // Picture 1 is selected: the highlight shows around its picture.
  const QRectF cell1 = g.grid->rectForPicture(1);
  const QColor highlight = g.grid->palette().color(QPalette::Active, QPalette::Highlight);
  EXPECT_EQ(QColor(shot.pixel(int(cell1.center().x()), int(cell1.top()) + 5)), highlight);
  // The badge sits in the lower right corner.
  EXPECT_EQ(QColor(shot.pixel(int(cell0.right()) - 3, int(cell0.bottom()) - 3)), QColor(20, 20, 220));
  g_darkMode = savedDark;
}

TEST(KXPictureCollection, ScrollingFollowsTheSelectionAndPages) {
  Grid g(1000, 5, 300);
  // Index 500 in five columns is row 100, far below the first screen.
  g.grid->selectIndex(500);  // row 100
  QRectF visible = g.grid->visibleRect();
  EXPECT_TRUE(visible.contains(g.grid->rectForPicture(500)));
  g.grid->selectIndex(0);
  EXPECT_EQ(g.grid->visibleRect().y(), 0);

  g.grid->scrollPageDown();  // k = 300 / 110 = 2 rows
  // A page is 300 / 110 = 2 whole rows, so each page moves 2 x 110 = 220 points.
  EXPECT_EQ(g.grid->visibleRect().y(), 220);
  g.grid->scrollPageDown();
  EXPECT_EQ(g.grid->visibleRect().y(), 440);
  g.grid->scrollPageUp();
  EXPECT_EQ(g.grid->visibleRect().y(), 220);
  EXPECT_EQ(g.grid->selectedIndexes(), Set{0});
}

TEST(KXPictureCollection, LiveResizeReflowsAndKeepsTheSelection) {
  Grid g(40, 5);
  g.grid->selectIndexes({12, 13});
  EXPECT_EQ(g.grid->gridSize(nullptr).width(), 5);
  const int overhead = g.area.width() - int(g.grid->usableWidth());
  // The usable width left now is 3 x 110 + 20 = 350, so three columns fit.
  g.area.resize(overhead + 3 * 110 + 20, g.area.height());
  QApplication::processEvents();
  EXPECT_EQ(g.grid->gridSize(nullptr), QSize(3, 14));
  EXPECT_EQ(g.grid->width(), int(g.grid->usableWidth()));
  // Forty pictures in three columns need 14 rows, 13.3 rounded up, hence 14 x 110 + 1 = 1541
  // points.
  EXPECT_EQ(g.grid->height(), 14 * 110 + 1);
  EXPECT_EQ(g.grid->selectedIndexes(), (Set{12, 13}));
}
