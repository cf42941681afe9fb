#include "Defaults.h"
#include "KXPropertyView.h"
#include "KXWindowTabManager.h"
#include "KXWindowTabs.h"
#include "KXWindowTabsFrame.h"
#include "ZPAppSettings.h"
#include "ZPDetailController.h"
#include "ZPDetailEffectVC.h"
#include "ZPEffectView.h"
#include "ZPFolder.h"
#include "ZPThumbnailView.h"
#include "ZPUiTestSupport.h"
#include "ZPWindowDetail.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

using namespace zpuitest;

class ZPWindowTabsTest : public TripsLibraryTest {
 protected:
  // A second library, "Other", open in its own window.
  ZPWindowController* openOtherWindow() {
    const QString otherPath = package(QStringLiteral("Other"));
    writeLibrary(otherPath, {{QStringLiteral("Work"), {QStringLiteral("Office")}}});
    controller->openLibrary(otherPath, QString());
    settle(100);
    return windowControllerFor(*controller, otherPath);
  }
  // Window > Merge All Windows chosen in `from`'s menu, then `front`'s tab brought forward.
  void mergeAllWindows(ZPWindowController* from, QWidget* front) {
    QMenu* window = menuNamed(from, QStringLiteral("&Window"));
    ASSERT_NE(window, nullptr);
    Q_EMIT window->aboutToShow();
    menuItem(window, QStringLiteral("Merge All Windows"))->trigger();
    settle(50);
    controller->orderFront(front);
    settle(50);
  }
  // Trips open with the detail panel shown and one photo in Rome (rome is null when something
  // failed).
  struct TripsWithAPhoto {
    ZPWindowController* trips = nullptr;
    ZPFolder* rome = nullptr;
    std::shared_ptr<ZPPhoto> photo;
  };
  TripsWithAPhoto openTripsWithAPhotoInRome() {
    Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kShowDetail), true);
    TripsWithAPhoto opened;
    opened.trips = openTripsWindow();
    if (!opened.trips) return opened;
    auto* rome = static_cast<ZPFolder*>(containerNamed(opened.trips->library(), QStringLiteral("Rome")));
    if (!rome) return opened;
    opened.photo = appendPhotoOfFile(opened.trips->library(), rome,
                                     writeSolidJpeg(home.file(QStringLiteral("p/a.jpg")), QSize(64, 48), Qt::red));
    opened.rome = rome;
    return opened;
  }
  // Trips and Other merged into one tab group, Trips's tab in front first when `tripsWasInFront`,
  // then behind Other's; a photo of Rome chosen in Trips while behind; Trips's tab brought
  // forward: its detail panel shows the photo with every section laid out.
  void chooseAPhotoBehindAndBringItsTabForward(bool tripsWasInFront) {
    const TripsWithAPhoto opened = openTripsWithAPhotoInRome();
    ZPWindowController* const trips = opened.trips;
    ZPFolder* const rome = opened.rome;
    const std::shared_ptr<ZPPhoto>& photo = opened.photo;
    ASSERT_NE(rome, nullptr);
    ZPWindowController* other = openOtherWindow();
    ASSERT_NE(other, nullptr);
    mergeAllWindows(other, tripsWasInFront ? trips->window() : other->window());
    ASSERT_NE(KXWindowTabsFrame::frameOf(trips->window()), nullptr);
    ASSERT_EQ(trips->window()->isVisible(), tripsWasInFront);
    controller->orderFront(other->window());
    settle(50);
    ASSERT_FALSE(trips->window()->isVisible()) << "the Trips tab is behind";

    trips->resetList(rome);
    trips->thumbnailView()->selectIndexes({0});
    settle(50);
    controller->orderFront(trips->window());
    settle(50);
    ASSERT_TRUE(trips->window()->isVisible());
    EXPECT_TRUE(zvtest::waitUntil([&] { return detailLaidOut(trips, photo); }, 3000));
  }

  // The window's detail panel shows `photo` with every open section at least as tall as its
  // content needs, and the Effects section laid out: its buttons side by side in two rows and
  // every slider in view inside the section.
  static bool detailLaidOut(ZPWindowController* wc, const std::shared_ptr<ZPPhoto>& photo) {
    ZPDetailController* detail = wc->parts().detail->detailController();
    KXPropertyView* panel = detail ? detail->propertyView() : nullptr;
    auto* pane = panel ? qobject_cast<ZPDetailEffectVC*>(panel->levelView(4)) : nullptr;
    if (!pane || !panel->isLevelOpen(4)) return false;
    for (quint64 level = 0; level < panel->levelCount(); ++level) {
      QWidget* content = panel->levelView(level);
      if (!panel->isLevelOpen(level) || !content) continue;
      const int needed =
          content->hasHeightForWidth() ? content->heightForWidth(content->width()) : content->sizeHint().height();
      if (content->height() < needed || panel->levelHeight(level) < needed) return false;
    }
    ZPEffectView* effects = pane->effectView();
    if (!effects->isVisible() || effects->photo() != photo) return false;
    for (QPushButton* b : effects->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
      for (QPushButton* c : effects->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (b != c && b->geometry().intersects(c->geometry())) return false;
    const QList<QSlider*> sliders = effects->controlsView()->findChildren<QSlider*>();
    if (sliders.isEmpty()) return false;
    const QRect section(pane->mapTo(panel, QPoint(0, 0)), QSize(pane->width(), int(panel->levelHeight(4))));
    for (QSlider* s : sliders) {
      if (!s->isVisible()) return false;
      const QRect at(s->mapTo(panel, QPoint(0, 0)), s->size());
      if (!section.contains(at)) return false;
    }
    return pane->height() >= effects->sizeHint().height();
  }
};

// Two library windows merged into one tab group from the Window menu, and one moved out again:
// the menu items follow what can be done, the frame shows the library in front, and each
// page's views still find their own window's controller.
TEST_F(ZPWindowTabsTest, LibraryWindowsMergeAndMoveOutFromTheWindowMenu) {
  ZPWindowController* trips = openTripsWindow();
  ASSERT_NE(trips, nullptr);
  ZPWindowController* other = openOtherWindow();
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

// With tab grouping on, two libraries open in one tab group: Ctrl+Page Down and Ctrl+Page Up,
// pressed where the keys are, and Window > Show Next Tab and Show Previous Tab bring the other
// tab forward, round from the last to the first. Window > Next Window passes over the tabs of its
// own group: it goes to a library in a window of its own and back to the group's tab in front.
TEST_F(ZPWindowTabsTest, TheKeysAndTheWindowMenuShowTheOtherTab) {
  KXWindowTabManager& tabs = KXWindowTabManager::sharedInstance();
  struct TabOverride {
    ~TabOverride() { KXWindowTabManager::sharedInstance().setTabOverride(0); }
  } restore;
  tabs.setTabOverride(2);
  // Opened as File > Open Library opens them: the second joins the first one's group.
  const QString otherPath = package(QStringLiteral("Other"));
  writeLibrary(otherPath, {{QStringLiteral("Work"), {QStringLiteral("Office")}}});
  ASSERT_TRUE(controller->openFile(path, true));
  settle(100);
  ASSERT_TRUE(controller->openFile(otherPath, true));
  settle(100);
  ZPWindowController* trips = windowControllerFor(*controller, path);
  ZPWindowController* other = windowControllerFor(*controller, otherPath);
  ASSERT_TRUE(trips && other);
  KXWindowTabsFrame* frame = KXWindowTabsFrame::frameOf(trips->window());
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(KXWindowTabsFrame::frameOf(other->window()), frame);
  ASSERT_EQ(frame->pages(), (QList<QWidget*>{trips->window(), other->window()}));
  ASSERT_EQ(frame->currentPage(), other->window());
  // The tab in front and what the group shows of it.
  const auto shown = [&](ZPWindowController* wc) {
    return frame->currentPage() == wc->window() && wc->window()->isVisible() &&
           frame->windowTitle().remove(QStringLiteral("[*]")) == wc->miniwindowTitle() &&
           controller->frontmostController() == wc;
  };
  ASSERT_TRUE(zvtest::waitUntil([&] { return QApplication::activeWindow() == frame && shown(other); }));

  // Each key pressed where the keys are; the first tab's previous is the last.
  const struct {
    Qt::Key key;
    ZPWindowController* shows;
    const char* what;
  } presses[] = {{Qt::Key_PageDown, trips, "Ctrl+Page Down from the last tab"},
                 {Qt::Key_PageDown, other, "Ctrl+Page Down from the first tab"},
                 {Qt::Key_PageUp, trips, "Ctrl+Page Up from the last tab"},
                 {Qt::Key_PageUp, other, "Ctrl+Page Up from the first tab"}};
  for (const auto& p : presses) {
    QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : frame;
    QTest::keyClick(keys, p.key, Qt::ControlModifier);
    EXPECT_TRUE(zvtest::waitUntil([&] { return shown(p.shows); })) << p.what;
  }

  QMenu* window = menuNamed(other, QStringLiteral("&Window"));
  ASSERT_NE(window, nullptr);
  QAction* next = menuItem(window, QStringLiteral("Show Next Tab"));
  QAction* previous = menuItem(window, QStringLiteral("Show Previous Tab"));
  ASSERT_NE(next, nullptr);
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(next->shortcut(), QKeySequence(QStringLiteral("Ctrl+PgDown")));
  EXPECT_EQ(previous->shortcut(), QKeySequence(QStringLiteral("Ctrl+PgUp")));
  ASSERT_TRUE(chooseMenuItem(other, QStringLiteral("&Window"), QStringLiteral("Show Next Tab")));
  EXPECT_TRUE(zvtest::waitUntil([&] { return shown(trips); })) << "Show Next Tab";
  ASSERT_TRUE(chooseMenuItem(trips, QStringLiteral("&Window"), QStringLiteral("Show Previous Tab")));
  EXPECT_TRUE(zvtest::waitUntil([&] { return shown(other); })) << "Show Previous Tab";

  // A library in a window of its own: the tab items have nothing to show there.
  tabs.setTabOverride(0);
  const QString farPath = package(QStringLiteral("Far"));
  writeLibrary(farPath, {{QStringLiteral("Away"), {QStringLiteral("Beach")}}});
  ASSERT_TRUE(controller->openFile(farPath, true));
  settle(100);
  ZPWindowController* far = windowControllerFor(*controller, farPath);
  ASSERT_NE(far, nullptr);
  ASSERT_EQ(KXWindowTabsFrame::frameOf(far->window()), nullptr);
  ASSERT_TRUE(zvtest::waitUntil([&] { return QApplication::activeWindow() == far->window(); }));
  QMenu* farWindow = menuNamed(far, QStringLiteral("&Window"));
  ASSERT_NE(farWindow, nullptr);
  Q_EMIT farWindow->aboutToShow();
  EXPECT_FALSE(menuItem(farWindow, QStringLiteral("Show Next Tab"))->isEnabled());
  EXPECT_FALSE(menuItem(farWindow, QStringLiteral("Show Previous Tab"))->isEnabled());
  Q_EMIT farWindow->aboutToHide();

  ASSERT_TRUE(chooseMenuItem(far, QStringLiteral("&Window"), QStringLiteral("Next Window")));
  EXPECT_TRUE(zvtest::waitUntil([&] { return QApplication::activeWindow() == frame && shown(other); }))
      << "Next Window from the lone window goes to the group's tab in front";
  ASSERT_TRUE(chooseMenuItem(other, QStringLiteral("&Window"), QStringLiteral("Next Window")));
  EXPECT_TRUE(zvtest::waitUntil([&] { return QApplication::activeWindow() == far->window(); }))
      << "Next Window passes over the other tab of the group";
  EXPECT_EQ(frame->currentPage(), other->window());
}

// Window > Merge All Windows and then Window > Move Tab to New Window, round after round, chosen
// in the menus: the tab group keeps each library's page at the size its window had, and each
// window moved out or left alone gets that size back. Neither window grows by the tab strip's
// height nor climbs up the screen from one round to the next.
TEST_F(ZPWindowTabsTest, MergingAndMovingOutAgainKeepsEachWindowsSize) {
  ZPWindowController* trips = openTripsWindow();
  ASSERT_NE(trips, nullptr);
  ZPWindowController* other = openOtherWindow();
  ASSERT_NE(other, nullptr);
  const QSize size(560, 380);
  trips->window()->setGeometry(QRect(QPoint(40, 60), size));
  other->window()->setGeometry(QRect(QPoint(120, 100), size));
  settle(50);
  const auto front = [&] { return qobject_cast<ZPWindowController*>(controller->frontmostController()); };
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NE(front(), nullptr);
    ASSERT_TRUE(chooseMenuItem(front(), QStringLiteral("&Window"), QStringLiteral("Merge All Windows")));
    settle(50);
    KXWindowTabsFrame* frame = KXWindowTabsFrame::frameOf(trips->window());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(KXWindowTabsFrame::frameOf(other->window()), frame);
    // The strip is added to the group, not to the page.
    EXPECT_EQ(frame->height(), size.height() + KXWindowTabs::kHeight);
    EXPECT_EQ(front()->window()->size(), size);
    EXPECT_GE(frame->y(), 60) << "the group is not above where the windows were";

    ASSERT_TRUE(chooseMenuItem(front(), QStringLiteral("&Window"), QStringLiteral("Move Tab to New Window")));
    ASSERT_TRUE(zvtest::waitUntil([&] { return trips->window()->isWindow() && other->window()->isWindow(); }));
    settle(50);
    for (ZPWindowController* wc : {trips, other}) {
      EXPECT_EQ(wc->window()->size(), size) << wc->miniwindowTitle().toStdString();
      EXPECT_GE(wc->window()->y(), 60) << wc->miniwindowTitle().toStdString();
    }
  }
}

// A library with unsaved changes shows it in its tab as in the title bar ("Other*"); the library
// behind, unchanged, has none.
TEST_F(ZPWindowTabsTest, ATabShowsUnsavedChangesAsTheTitleBarDoes) {
  ZPWindowController* trips = openTripsWindow();
  ASSERT_NE(trips, nullptr);
  ZPWindowController* other = openOtherWindow();
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(chooseMenuItem(other, QStringLiteral("&Window"), QStringLiteral("Merge All Windows")));
  settle(50);
  KXWindowTabsFrame* frame = KXWindowTabsFrame::frameOf(other->window());
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->currentPage(), other->window());
  const auto tabName = [&](ZPWindowController* wc) { return frame->tabs()->nameAt(frame->indexOfPage(wc->window())); };
  EXPECT_EQ(tabName(other), frame->windowHandle()->title());
  EXPECT_FALSE(tabName(other).endsWith(QLatin1Char('*')));

  ASSERT_TRUE(chooseMenuItem(other, QStringLiteral("F&older"), QStringLiteral("New Group")));
  settle(50);
  ASSERT_TRUE(frame->windowHandle()->title().endsWith(QLatin1Char('*')))
      << frame->windowHandle()->title().toStdString();
  EXPECT_EQ(tabName(other), frame->windowHandle()->title());
  EXPECT_EQ(tabName(trips), trips->window()->windowTitle().remove(QStringLiteral("[*]")));
}

// Windows that fill the screen's work area, merged into tabs and one moved out again from the
// Window menu: each window the user sees, and its detail panel, lies within the work area.
TEST_F(ZPWindowTabsTest, MergedAndMovedWindowsStayWithinTheScreen) {
  Defaults::standard().setValue(ZPAppSettings::key(ZPAppSettings::kShowDetail), true);
  ZPWindowController* trips = openTripsWindow();
  ASSERT_NE(trips, nullptr);
  ZPWindowController* other = openOtherWindow();
  ASSERT_NE(other, nullptr);
  const QRect area = trips->window()->screen()->availableGeometry();
  // Opened zoomed: as large as the work area (less the frame the desktop draws).
  ASSERT_GT(trips->window()->height(), area.height() - 10);
  ASSERT_GT(trips->window()->width(), area.width() - 10);
  // The window a library's page is in, and where its detail panel shows on the screen.
  const auto onScreen = [&](ZPWindowController* wc) {
    QWidget* top = wc->window()->window();
    const QRect detail(wc->parts().detail->detailView()->mapToGlobal(QPoint(0, 0)),
                       wc->parts().detail->detailView()->size());
    // A page behind another shows nothing of its own.
    const bool shown = wc->window()->isVisible();
    return area.contains(top->frameGeometry()) &&
           (!shown || (area.contains(detail) && wc->parts().detail->detailView()->isVisible()));
  };
  QMenu* window = menuNamed(other, QStringLiteral("&Window"));
  ASSERT_NE(window, nullptr);
  for (const char* command : {"Merge All Windows", "Move Tab to New Window"}) {
    SCOPED_TRACE(command);
    Q_EMIT window->aboutToShow();
    QAction* item = menuItem(window, QString::fromLatin1(command));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    settle(50);
    EXPECT_TRUE(zvtest::waitUntil([&] { return onScreen(trips) && onScreen(other); }))
        << "work area " << KXWindowTabManager::stringFromRect(area).toStdString() << ", windows "
        << KXWindowTabManager::stringFromRect(trips->window()->window()->frameGeometry()).toStdString() << " and "
        << KXWindowTabManager::stringFromRect(other->window()->window()->frameGeometry()).toStdString();
  }
  EXPECT_EQ(KXWindowTabsFrame::frameOf(other->window()), nullptr);
}

// The effect pane's sliders span the detail panel before and after the windows are merged into
// tabs (and after the tab is moved out again).
TEST_F(ZPWindowTabsTest, EffectSlidersSpanThePanelInTabs) {
  const TripsWithAPhoto opened = openTripsWithAPhotoInRome();
  ZPWindowController* const trips = opened.trips;
  ZPFolder* const rome = opened.rome;
  const std::shared_ptr<ZPPhoto>& photo = opened.photo;
  ASSERT_NE(rome, nullptr);
  trips->resetList(rome);
  trips->thumbnailView()->selectIndexes({0});
  settle(50);
  // The pane as the panel has it now (the panel may make its panes anew).
  const auto effectView = [&]() -> ZPEffectView* {
    ZPDetailController* detail = trips->parts().detail->detailController();
    auto* pane = detail ? qobject_cast<ZPDetailEffectVC*>(detail->propertyView()->levelView(4)) : nullptr;
    return pane ? pane->effectView() : nullptr;
  };
  ASSERT_NE(effectView(), nullptr);
  EXPECT_EQ(effectView()->photo(), photo);
  // Every slider reaches to 8 points of the pane's right edge.
  const auto slidersSpan = [&] {
    ZPEffectView* effects = effectView();
    if (!effects) return false;
    const QList<QSlider*> sliders = effects->controlsView()->findChildren<QSlider*>();
    if (sliders.isEmpty() || effects->width() < 200) return false;
    for (QSlider* s : sliders)
      if (s->geometry().right() < effects->controlsView()->width() - 8) return false;
    return true;
  };
  EXPECT_TRUE(zvtest::waitUntil(slidersSpan));

  ZPWindowController* other = openOtherWindow();
  ASSERT_NE(other, nullptr);
  mergeAllWindows(other, trips->window());
  ASSERT_NE(KXWindowTabsFrame::frameOf(trips->window()), nullptr);
  EXPECT_TRUE(zvtest::waitUntil(slidersSpan)) << "merged";
  QMenu* window = menuNamed(other, QStringLiteral("&Window"));

  Q_EMIT window->aboutToShow();
  menuItem(window, QStringLiteral("Move Tab to New Window"))->trigger();
  settle(50);
  EXPECT_TRUE(zvtest::waitUntil(slidersSpan)) << "moved out";
}

// A photo chosen in a library whose tab is behind another one: once its tab comes forward, the
// Effects section has its layout (its buttons side by side in two rows, every slider in view
// inside the section), without another photo being selected first.
TEST_F(ZPWindowTabsTest, TheEffectsSectionHasItsLayoutWhenItsTabComesForward) {
  chooseAPhotoBehindAndBringItsTabForward(false);
}

// The same once the library's tab has been in front before: its detail panel was laid out in
// the tab group already, then the photo was chosen while another tab was in front. Every
// section shows whole when the tab comes back, not at the heights it had before.
TEST_F(ZPWindowTabsTest, TheDetailSectionsHaveTheirLayoutWhenATabComesBackToTheFront) {
  chooseAPhotoBehindAndBringItsTabForward(true);
}

}  // namespace
