#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <chrono>

#include "FifoGuard.h"
#include "FileDates.h"
#include "RegularFile.h"
#include "TestEnv.h"

TEST(FileDates, CreationDateIsTheModificationTimeAndKeepsAccessTime) {
  zvtest::ScopedHome home;
  const QString path = home.file("photo.jpg");
  ASSERT_TRUE(zvtest::writeFile(path, "jpeg"));
  struct stat before;
  ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &before), 0);

  const QDateTime when = QDateTime::fromMSecsSinceEpoch(981173106250);  // with milliseconds
  QString error;
  ASSERT_TRUE(FileDates::setCreationDate(path, when, &error)) << error.toStdString();
  EXPECT_EQ(FileDates::creationDate(path), when);

  struct stat after;
  ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, 981173106);
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);

  // Before 1970 too.
  const QDateTime old = QDateTime::fromMSecsSinceEpoch(-1500);
  ASSERT_TRUE(FileDates::setCreationDate(path, old));
  EXPECT_EQ(FileDates::creationDate(path), old);
}

TEST(FileDates, MissingItemsAndInvalidDates) {
  zvtest::ScopedHome home;
  EXPECT_FALSE(FileDates::creationDate(home.file("none")).isValid());
  QString error;
  EXPECT_FALSE(FileDates::setCreationDate(home.file("none"), QDateTime::currentDateTime(), &error));
  EXPECT_FALSE(error.isEmpty());
  ASSERT_TRUE(zvtest::writeFile(home.file("f"), ""));
  EXPECT_FALSE(FileDates::setCreationDate(home.file("f"), QDateTime()));
  EXPECT_FALSE(FileDates::isImmutable(home.file("f")));
}

// A date goes on a regular file only, also through a link to one: a named pipe, a folder and a
// link to a pipe are refused with the reason and keep their own dates (a device is refused the
// same way; the test leaves the machine's devices alone). A file the caller may date but not read
// takes it too.
TEST(FileDates, OnlyARegularFileTakesADate) {
  zvtest::ScopedHome home;
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(981173106000);
  ASSERT_TRUE(zvtest::writeFile(home.file("real.jpg"), "jpeg"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(home.file("pipe.jpg")).constData(), 0600), 0);
  ASSERT_TRUE(QDir().mkpath(home.file("folder.jpg")));
  ASSERT_TRUE(QFile::link(home.file("real.jpg"), home.file("toReal.jpg")));
  ASSERT_TRUE(QFile::link(home.file("pipe.jpg"), home.file("toPipe.jpg")));
  const struct {
    const char* name;
    const char* target;
    const char* reason;
  } refused[] = {
      {"pipe.jpg", "pipe.jpg", "It is a named pipe, not a file."},
      {"folder.jpg", "folder.jpg", "It is a folder, not a file."},
      {"toPipe.jpg", "pipe.jpg", "It is a named pipe, not a file."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const QString target = home.file(c.target);
    const QDateTime before = FileDates::creationDate(target);
    QString error;
    EXPECT_FALSE(FileDates::setCreationDate(home.file(c.name), when, &error));
    EXPECT_EQ(error, QString::fromLatin1(c.reason));
    EXPECT_EQ(FileDates::creationDate(target), before);
  }
  QString error;
  EXPECT_TRUE(FileDates::setCreationDate(home.file("toReal.jpg"), when, &error)) << error.toStdString();
  EXPECT_EQ(FileDates::creationDate(home.file("real.jpg")), when);
  ASSERT_TRUE(QFile::setPermissions(home.file("real.jpg"), QFileDevice::WriteOwner));
  EXPECT_TRUE(FileDates::setCreationDate(home.file("real.jpg"), when.addDays(1), &error)) << error.toStdString();
  QFile::setPermissions(home.file("real.jpg"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  EXPECT_EQ(FileDates::creationDate(home.file("real.jpg")), when.addDays(1));
}

// Whether an item is locked is asked of what was looked at and opened: a pipe put under the
// name between the look and the opening is refused without being waited on, and a folder is
// still asked.
TEST(FileDates, ThePipeSwappedInBeforeTheLockIsAskedIsNotOpened) {
  zvtest::ScopedHome home;
  const QString path = home.file("photo.jpg");
  ASSERT_TRUE(zvtest::writeFile(path, "jpeg"));
  zvtest::FifoGuard pipe(home.file("pipe"), std::chrono::seconds(20));
  ASSERT_TRUE(pipe.made());
  int swaps = 0;
  RegularFile::setOpenHookForTesting([&](const QString& opened) {
    if (opened == path && swaps == 0 && pipe.putAt(path)) ++swaps;
  });
  EXPECT_FALSE(FileDates::isImmutable(path));
  RegularFile::setOpenHookForTesting({});
  EXPECT_EQ(swaps, 1);
  EXPECT_FALSE(pipe.readerWasHeld());
  ASSERT_TRUE(QDir().mkpath(home.file("folder")));
  EXPECT_FALSE(FileDates::isImmutable(home.file("folder")));
}
