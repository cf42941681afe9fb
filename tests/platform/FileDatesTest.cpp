#include <gtest/gtest.h>

#include <QDateTime>

#include <sys/stat.h>

#include "FileDates.h"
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
