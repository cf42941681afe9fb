#include "ZPFileMove.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The move never replaces a file: the one in the way and the one moved both stay as they were.
TEST(ZPFileMove, MovesIntoADirectoryWithoutReplacing) {
  zvtest::ScopedHome home;
  const QString from = home.file(QStringLiteral("a/photo.jpg"));
  const QString to = home.file(QStringLiteral("b/x"));
  QDir().mkpath(QFileInfo(to).absolutePath());
  ASSERT_TRUE(zvtest::writeFile(from, "picture"));
  ASSERT_TRUE(zvtest::writeFile(home.file(QStringLiteral("b/photo.jpg")), "already here"));
  QString movedTo, reason;
  EXPECT_FALSE(ZPFileMove::moveIntoDirectory(from, home.file(QStringLiteral("b")), &movedTo, &reason));
  EXPECT_EQ(reason, QStringLiteral("A file with that name is there already."));
  EXPECT_EQ(zvtest::readFile(from), QByteArray("picture"));
  EXPECT_EQ(zvtest::readFile(home.file(QStringLiteral("b/photo.jpg"))), QByteArray("already here"));

  ASSERT_TRUE(QFile::remove(home.file(QStringLiteral("b/photo.jpg"))));
  ASSERT_TRUE(ZPFileMove::moveIntoDirectory(from, home.file(QStringLiteral("b")), &movedTo, &reason));
  EXPECT_EQ(movedTo, home.file(QStringLiteral("b/photo.jpg")));
  EXPECT_FALSE(QFile::exists(from));
  EXPECT_EQ(zvtest::readFile(movedTo), QByteArray("picture"));

  EXPECT_FALSE(ZPFileMove::moveIntoDirectory(home.file(QStringLiteral("a/gone.jpg")), home.file(QStringLiteral("b")),
                                             &movedTo, &reason));
  EXPECT_FALSE(reason.isEmpty());
}

// Across file systems the file is copied, then the original removed; nothing is left behind.
TEST(ZPFileMove, MovesAcrossFileSystems) {
  zvtest::ScopedHome home;
  QTemporaryDir other(QStringLiteral("/dev/shm/zvmove-XXXXXX"));
  struct stat a, b;
  if (!other.isValid() || ::stat(QFile::encodeName(home.path()).constData(), &a) != 0 ||
      ::stat(QFile::encodeName(other.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system here";
  const QString from = home.file(QStringLiteral("photo.jpg"));
  ASSERT_TRUE(zvtest::writeFile(from, QByteArray(200000, 'p')));
  QString movedTo, reason;
  ASSERT_TRUE(ZPFileMove::moveIntoDirectory(from, other.path(), &movedTo, &reason)) << reason.toStdString();
  EXPECT_FALSE(QFile::exists(from));
  EXPECT_EQ(zvtest::readFile(movedTo), QByteArray(200000, 'p'));
  EXPECT_EQ(QDir(other.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("photo.jpg")});
  ASSERT_TRUE(zvtest::writeFile(from, "second"));
  EXPECT_FALSE(ZPFileMove::moveIntoDirectory(from, other.path(), &movedTo, &reason));
  EXPECT_EQ(zvtest::readFile(from), QByteArray("second"));
  EXPECT_EQ(QDir(other.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("photo.jpg")});
}

}  // namespace
