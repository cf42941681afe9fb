#include "KXWindowTabManager.h"
#include "KXWindowTabsFrame.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"

#include <QAction>
#include <QMenu>

namespace {

using namespace zpuitest;

class ZPWindowTabsTest : public TripsLibraryTest {};

// Two library windows merged into one tab group from the Window menu, and one moved out again:
// the menu items follow what can be done, the frame shows the library in front, and each
// page's views still find their own window's controller.
TEST_F(ZPWindowTabsTest, LibraryWindowsMergeAndMoveOutFromTheWindowMenu) {
  ZPWindowController* trips = openTripsWindow();
  ASSERT_NE(trips, nullptr);
  const QString otherPath = package(QStringLiteral("Other"));
  writeLibrary(otherPath, {{QStringLiteral("Work"), {QStringLiteral("Office")}}});
  controller->openLibrary(otherPath, QString());
  settle(100);
  ZPWindowController* other = windowControllerFor(*controller, otherPath);
  ASSERT_NE(other, nullptr);

  QMenu* window = menuNamed(other, QStringLiteral("&Window"));
  ASSERT_NE(window, nullptr);
  QAction* merge = menuItem(window, QStringLiteral("Merge All Windows"));
  QAction* moveOut = menuItem(window, QStringLiteral("Move Tab to New Window"));
  ASSERT_NE(merge, nullptr);
  ASSERT_NE(moveOut, nullptr);
  Q_EMIT window->aboutToShow();
  EXPECT_TRUE(merge->isEnabled());
  EXPECT_FALSE(moveOut->isEnabled());

  controller->orderFront(other->window());
  merge->trigger();
  settle(50);
  KXWindowTabsFrame* frame = KXWindowTabsFrame::frameOf(trips->window());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(KXWindowTabsFrame::frameOf(other->window()), frame);
  EXPECT_EQ(frame->currentPage(), other->window());
  EXPECT_EQ(controller->frontmostController(), other);
  EXPECT_EQ(frame->windowTitle().remove(QStringLiteral("[*]")), other->miniwindowTitle());
  EXPECT_EQ(frame->tabs()->count(), 2);
  // The page behind keeps its own controller for its views.
  EXPECT_EQ(ZPWindowController::controllerForView(trips->thumbnailView()), trips);
  EXPECT_EQ(controller->windowForFile(path), trips->window());
  Q_EMIT window->aboutToShow();
  EXPECT_FALSE(merge->isEnabled());
  EXPECT_TRUE(moveOut->isEnabled());

  moveOut->trigger();
  settle(50);
  EXPECT_TRUE(other->window()->isWindow());
  EXPECT_TRUE(zvtest::waitUntil([&] { return trips->window()->isWindow(); }));
  EXPECT_EQ(KXWindowTabsFrame::frameOf(trips->window()), nullptr);
}

}  // namespace
