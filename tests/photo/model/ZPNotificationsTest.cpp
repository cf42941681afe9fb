/*
 * Checks that notices posted through the default center reach only observers registered for that
 * name and that library, and that ZPNotification's accessors read back the photo, file and library
 * each notice carries. Each test registers a lambda that writes into a NoticeLog, posts, checks
 * the log, then removes the observer by its token. The second test posts from a worker thread and
 * checks that delivery happens on the main thread.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <thread>

#include "NotificationCenter.h"
#include "TestEnv.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPNotifications.h"
#include "ZPPhoto.h"

namespace {

// Everything one observer saw of the notices it was registered for.
struct NoticeLog {
  // Counts deliveries, so a notice that wrongly reaches the observer shows up as a count that is
  // too high.
  int count = 0;
  const void* photo = nullptr;
  const ZPFileRef* file = nullptr;
  const ZPLibrary* library = nullptr;
  bool onMainThread = false;
  bool emptyInfo = false;
};

}  // namespace

TEST(ZPNotifications, APhotoNoticeReachesObserversOfItsNameAndLibraryWithItsPhoto) {
  zvtest::ScopedHome home;
  ZPLibrary library;
  ZPLibrary other;
  auto photo = std::make_shared<ZPPhoto>(&library);
  NotificationCenter& center = NotificationCenter::defaultCenter();
  NoticeLog log;
  // The lambda captures log by reference, so the token must be removed before log goes out of
  // scope while the shared center still holds the observer.
  const auto token = center.addObserver(ZPNotification::kSelect, &library, [&](const Notification& n) {
    ++log.count;
    log.photo = ZPNotification::photoOf(n);
    log.emptyInfo = n.userInfo.isEmpty();
  });

  center.post(ZPNotification::kSelect, &library, ZPNotification::photoInfo(photo.get()));
  EXPECT_EQ(log.count, 1);
  EXPECT_EQ(log.photo, photo.get());
  EXPECT_FALSE(log.emptyInfo);

  // Selecting nothing sends no photo at all, and the observer reads none.
  center.post(ZPNotification::kSelect, &library, ZPNotification::photoInfo(nullptr));
  EXPECT_EQ(log.count, 2);
  EXPECT_EQ(log.photo, nullptr);
  EXPECT_TRUE(log.emptyInfo);

  // Another library's selection and another notice about the same photo pass it by.
  center.post(ZPNotification::kSelect, &other, ZPNotification::photoInfo(photo.get()));
  center.post(ZPNotification::kRedraw, &library, ZPNotification::photoInfo(photo.get()));
  EXPECT_EQ(log.count, 2);
  center.removeObserver(token);
}

TEST(ZPNotifications, AFileChangePostedOnAWorkerArrivesOnTheMainThreadWithItsFileAndLibrary) {
  zvtest::ScopedHome home;
  ZPLibrary library;
  auto ref = std::make_shared<ZPFileRef>(home.file("images/a.jpg"), &library);
  NotificationCenter& center = NotificationCenter::defaultCenter();
  NoticeLog log;
  const auto token = center.addObserver(ZPNotification::kFileChange, &library, [&](const Notification& n) {
    ++log.count;
    log.file = ZPNotification::fileChangeOf(n);
    log.library = ZPNotification::libraryOf(n);
    // Compares against the application object's thread, which is the main thread.
    log.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
  });

  std::thread worker([&] { ZPNotification::postFileChange(&library, ref.get()); });
  worker.join();
  // The observer may not have run by the time the worker is joined, so the test polls until it has
  // seen a notice.
  ASSERT_TRUE(zvtest::waitUntil([&] { return log.count > 0; }));
  EXPECT_EQ(log.count, 1);
  EXPECT_EQ(log.file, ref.get());
  EXPECT_EQ(log.library, &library);
  EXPECT_TRUE(log.onMainThread);
  center.removeObserver(token);
}
