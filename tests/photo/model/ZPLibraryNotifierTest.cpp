#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <memory>
#include <thread>

#include "TestEnv.h"
#include "ZPFileRef.h"
#include "ZPLibrary.h"
#include "ZPPhoto.h"

namespace {

// Everything one listener saw of the signals it was connected to.
struct SignalLog {
  int count = 0;
  const ZPPhoto* photo = nullptr;
  const ZPFileRef* file = nullptr;
  bool onMainThread = false;
};

bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

}  // namespace

TEST(ZPLibraryNotifier, APhotoSignalReachesListenersOfItsLibraryWithItsPhoto) {
  zvtest::ScopedHome home;
  ZPLibrary library;
  ZPLibrary other;
  auto photo = std::make_shared<ZPPhoto>(&library);
  QObject listener;
  SignalLog log;
  QObject::connect(library.notifier(), &ZPLibraryNotifier::photoSelected, &listener, [&](ZPPhoto* selected) {
    ++log.count;
    log.photo = selected;
  });

  Q_EMIT library.notifier()->photoSelected(photo.get());
  EXPECT_EQ(log.count, 1);
  EXPECT_EQ(log.photo, photo.get());
  EXPECT_EQ(library.notifier()->library(), &library);

  // Selecting nothing sends no photo, and the listener reads none.
  Q_EMIT library.notifier()->photoSelected(nullptr);
  EXPECT_EQ(log.count, 2);
  EXPECT_EQ(log.photo, nullptr);

  // Another library's selection and another signal about the same photo pass it by.
  Q_EMIT other.notifier()->photoSelected(photo.get());
  Q_EMIT library.notifier()->redrawPhoto(photo.get());
  EXPECT_EQ(log.count, 2);
}

// A change announced on a worker reaches a listener on the main thread, with its file, once the
// main loop turns; a listener that has gone by then hears nothing.
TEST(ZPLibraryNotifier, AFileChangeSignalledOnAWorkerArrivesOnTheMainThreadOnlyAtListenersThatStayed) {
  zvtest::ScopedHome home;
  ZPLibrary library;
  auto ref = std::make_shared<ZPFileRef>(home.file("images/a.jpg"), &library);
  QObject stays;
  auto goes = std::make_unique<QObject>();
  SignalLog log, gone;
  QObject::connect(library.notifier(), &ZPLibraryNotifier::fileChanged, &stays, [&](const ZPFileRef* file) {
    ++log.count;
    log.file = file;
    log.onMainThread = onMainThread();
  });
  QObject::connect(library.notifier(), &ZPLibraryNotifier::fileChanged, goes.get(),
                   [&](const ZPFileRef*) { ++gone.count; });

  std::thread worker([&] { Q_EMIT library.notifier()->fileChanged(ref.get()); });
  worker.join();
  EXPECT_EQ(log.count, 0) << "delivered on the worker";
  goes.reset();
  ASSERT_TRUE(zvtest::waitUntil([&] { return log.count > 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(log.count, 1);
  EXPECT_EQ(log.file, ref.get());
  EXPECT_TRUE(log.onMainThread);
  EXPECT_EQ(gone.count, 0);
}
