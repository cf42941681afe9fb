/*
 * Tests for the popover controller's class-wide registry. Every live controller counts as
 * registered, and closePopovers posts the close notice and closes all of them. Controllers and
 * popovers are freed only once deferred deletes are delivered. The tests end with the registry
 * emptied so this shared static state does not leak into the next test.
 */
#include "KXNotifications.h"
#include "KXPopoverBaseVC.h"
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Counts how often a controller warns it before closing; the second test expects exactly one
// warning.
struct Dependent : KXPopoverDependent {
  int told = 0;
  void popoverWillClose() override { ++told; }
};

// Delivers pending deferred deletions explicitly, since processEvents called from test code does
// not run them, then lets other posted work run.
void drainDeferredDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace

TEST(KXPopoverBaseVC, ClosePopoversPostsOnlyWhenSomeAreRegistered) {
  int posts = 0;
  const auto token = NotificationCenter::defaultCenter().addObserver(KXNotification::kClosePopovers, nullptr,
                                                                     [&](const Notification&) { ++posts; });
  // With nothing registered, closePopovers must post nothing, so the observer's count stays 0.
  ASSERT_FALSE(KXPopoverBaseVC::arePopoversRegistered());
  KXPopoverBaseVC::closePopovers();
  EXPECT_EQ(posts, 0);

  auto* controller = new KXPopoverBaseVC;
  controller->setPopover(new QWidget);
  EXPECT_TRUE(KXPopoverBaseVC::arePopoversRegistered());
  KXPopoverBaseVC::closePopovers();
  EXPECT_EQ(posts, 1);
  // The controller is never deleted by hand; running its deferred delete is what empties the
  // registry for later tests.
  drainDeferredDeletes();
  EXPECT_FALSE(KXPopoverBaseVC::arePopoversRegistered());
  NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(KXPopoverBaseVC, ClosingTellsTheDependentAndReleasesEverything) {
  Dependent dependent;
  QPointer<KXPopoverBaseVC> a = new KXPopoverBaseVC;
  QPointer<KXPopoverBaseVC> b = new KXPopoverBaseVC;
  QPointer<QWidget> popoverA = new QWidget;
  QPointer<QWidget> popoverB = new QWidget;
  a->setPopover(popoverA);
  b->setPopover(popoverB);
  a->setDependent(&dependent);
  EXPECT_TRUE(popoverA->windowFlags() & Qt::Popup);
  popoverA->show();
  popoverB->show();
  EXPECT_EQ(KXPopoverBaseVC::registeredCount(), 2u);

  // One call handles both controllers. Only a has a dependent, so told becomes 1, and the count
  // drops to 0 at once although the objects live until the drain.
  KXPopoverBaseVC::closePopovers();
  EXPECT_EQ(dependent.told, 1);
  EXPECT_EQ(KXPopoverBaseVC::registeredCount(), 0u);
  EXPECT_FALSE(a->popover());
  EXPECT_TRUE(KXPopoverBaseVC::lastCloseEvent().has_value());
  // Released once the current event is handled; the close event is forgotten on the next turn.
  drainDeferredDeletes();
  EXPECT_TRUE(a.isNull());
  EXPECT_TRUE(b.isNull());
  EXPECT_TRUE(popoverA.isNull());
  EXPECT_TRUE(popoverB.isNull());
  EXPECT_FALSE(KXPopoverBaseVC::lastCloseEvent().has_value());
}

// Closing the popover widget directly, without closePopovers, must still unregister its controller
// and schedule its deletion.
TEST(KXPopoverBaseVC, ClosingThePopoverWindowItselfUnregisters) {
  QPointer<KXPopoverBaseVC> controller = new KXPopoverBaseVC;
  QWidget* popover = new QWidget;
  controller->setPopover(popover);
  popover->show();
  popover->close();  // as an outside click would
  EXPECT_EQ(KXPopoverBaseVC::registeredCount(), 0u);
  drainDeferredDeletes();
  EXPECT_TRUE(controller.isNull());

  // A controller destroyed before its popover ever closed does not stay counted.
  auto* never = new KXPopoverBaseVC;
  // Construction alone registers, with no popover set; deleting directly unregisters, so the count
  // goes from 1 to 0.
  EXPECT_EQ(KXPopoverBaseVC::registeredCount(), 1u);
  delete never;
  EXPECT_EQ(KXPopoverBaseVC::registeredCount(), 0u);
  // Clears any recorded close event, since that state is shared across tests.
  KXPopoverBaseVC::forgetLastCloseEvent();
}
