#include "ZPFileMove.h"

#include "KXFileOps.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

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

// The move is the file operations' no-replace move: a file system that can't promise a rename
// without replacing gets the same link fallback, and a refusal is the move's failure.
TEST(ZPFileMove, MovesThroughTheFileOperationsNoReplaceMove) {
  zvtest::ScopedHome home;
  const QString from = home.file(QStringLiteral("a/photo.jpg"));
  const QString folder = home.file(QStringLiteral("b/x"));
  const QString to = QFileInfo(folder).path() + QStringLiteral("/photo.jpg");
  const struct {
    const char* what;
    int renameError;
    bool moved;
    const char* reason;
  } cases[] = {
      {"renames are refused", EACCES, false, "Permission denied."},
      {"no rename without replacing: linked", ENOTSUP, true, ""},
      {"no rename without replacing: linked (EINVAL)", EINVAL, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(to);
    ASSERT_TRUE(zvtest::writeFile(from, "picture"));
    KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString&, const QString&) {
      return op == KXFileOps::Op::Rename ? c.renameError : 0;
    });
    QString movedTo, reason;
    EXPECT_EQ(ZPFileMove::moveIntoDirectory(from, QFileInfo(folder).path(), &movedTo, &reason), c.moved);
    KXFileOps::setFaultInjectorForTesting({});
    EXPECT_EQ(reason, QString::fromUtf8(c.reason));
    EXPECT_NE(QFile::exists(from), QFile::exists(to)) << "one name, never two or none";
    EXPECT_EQ(zvtest::readFile(c.moved ? to : from), QByteArray("picture"));
  }
}

// Across file systems (a rename answering EXDEV) the copy is the framework's durable write: the
// copy and its folder reach the disk before the original goes. A copy that can't be completed (a
// failing USB stick's read error half way, a flush that fails) is no copy: the original stays
// and nothing is left beside the new name. An original that can't go takes the copy back.
TEST(ZPFileMove, ACopyAcrossFileSystemsIsOnTheDiskBeforeTheOriginalGoes) {
  zvtest::ScopedHome home;
  const QString from = home.file(QStringLiteral("stick/photo.jpg"));
  const QString folder = home.file(QStringLiteral("disk/x"));
  const QString directory = QFileInfo(folder).path();
  const QString to = directory + QStringLiteral("/photo.jpg");
  const QByteArray picture(300000, 'p');
  const struct {
    const char* what;
    KXFileOps::Op failing;
    int failOnCall;  // the failing step's call that fails (the third read: half way)
    bool moved;
  } cases[] = {
      {"moved", KXFileOps::Op::MakeFolder, 0, true},
      {"read error half way", KXFileOps::Op::Read, 3, false},
      {"read error at once", KXFileOps::Op::Read, 1, false},
      {"the copy can't be flushed", KXFileOps::Op::Sync, 1, false},
      {"the original can't go", KXFileOps::Op::Remove, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(to);
    ASSERT_TRUE(zvtest::writeFile(from, picture));
    const struct timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(from).constData(), times, 0), 0);
    QStringList steps;
    auto name = [&](const QString& p) {
      if (p == from) return QStringLiteral("original");
      if (p == to) return QStringLiteral("target");
      if (p == directory) return QStringLiteral("folder");
      return QFileInfo(p).absolutePath() == directory ? QStringLiteral("copy") : p;
    };
    auto calls = std::make_shared<int>(0);
    KXFileOps::setSyncObserverForTesting([&](const QString& p) { steps << "sync " + name(p); });
    KXFileOps::setFaultInjectorForTesting([&, calls](KXFileOps::Op op, const QString& p, const QString& other) {
      if (op == KXFileOps::Op::Rename) steps << "rename " + name(p) + " " + name(other);
      if (op == KXFileOps::Op::Remove) steps << "remove " + name(p);
      // The original lies on another file system.
      if (op == KXFileOps::Op::Rename && p == from) return EXDEV;
      if (op == c.failing && p != directory && ++*calls == c.failOnCall) return EIO;
      return 0;
    });
    QString movedTo, reason;
    EXPECT_EQ(ZPFileMove::moveIntoDirectory(from, directory, &movedTo, &reason), c.moved);
    KXFileOps::setFaultInjectorForTesting({});
    KXFileOps::setSyncObserverForTesting({});
    if (c.moved) {
      EXPECT_EQ(steps, QStringList({"rename original target", "sync copy", "rename copy target", "sync folder",
                                    "remove original"}));
      EXPECT_FALSE(QFile::exists(from));
      EXPECT_EQ(zvtest::readFile(to), picture);
      EXPECT_EQ(QFileInfo(to).lastModified().toSecsSinceEpoch(), 1500000000) << "the copy keeps the file's date";
    } else {
      EXPECT_FALSE(reason.isEmpty());
      EXPECT_EQ(zvtest::readFile(from), picture) << "the original stays";
      EXPECT_FALSE(QFile::exists(to));
      EXPECT_FALSE(steps.contains("remove original") && c.failing != KXFileOps::Op::Remove)
          << steps.join(", ").toStdString();
    }
    EXPECT_EQ(QDir(directory).entryList(QDir::Files | QDir::Hidden), c.moved ? QStringList{"photo.jpg"} : QStringList{})
        << "nothing left beside the new name";
  }
}

// A photo moved to another disk keeps its modification time to the nanosecond (the program's
// creation date of the file), not its access time nor the time of the copy: on a real second file
// system where the machine has one, and where a rename answers as between two.
TEST(ZPFileMove, AMoveAcrossFileSystemsKeepsTheModificationTime) {
  zvtest::ScopedHome home;
  QTemporaryDir shm(QStringLiteral("/dev/shm/zvmove-XXXXXX"));
  struct stat homeStat, shmStat;
  const bool secondFileSystem = shm.isValid() && ::stat(QFile::encodeName(home.path()).constData(), &homeStat) == 0 &&
                                ::stat(QFile::encodeName(shm.path()).constData(), &shmStat) == 0 &&
                                homeStat.st_dev != shmStat.st_dev;
  const struct {
    const char* what;
    bool simulated;
  } cases[] = {{"another file system", false}, {"a rename answering as between two", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.simulated && !secondFileSystem) continue;
    const QString from = home.file(QStringLiteral("card/photo.jpg"));
    const QString directory = c.simulated ? home.file(QStringLiteral("disk")) : shm.path();
    QDir().mkpath(directory);
    ASSERT_TRUE(zvtest::writeFile(from, QByteArray(70000, 'p')));
    const struct timespec times[2] = {{1400000000, 111}, {1500000000, 987654321}};  // accessed, modified
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(from).constData(), times, 0), 0);
    if (c.simulated) {
      KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& p, const QString&) {
        return op == KXFileOps::Op::Rename && p == from ? EXDEV : 0;
      });
    }
    QString movedTo, reason;
    const bool moved = ZPFileMove::moveIntoDirectory(from, directory, &movedTo, &reason);
    KXFileOps::setFaultInjectorForTesting({});
    ASSERT_TRUE(moved) << reason.toStdString();
    EXPECT_FALSE(QFile::exists(from));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(movedTo).constData(), &st), 0);
    if (!c.simulated) {
      EXPECT_NE(st.st_dev, homeStat.st_dev);
    }
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
    QFile::remove(movedTo);
  }
}

// A file put at the new name by someone else while the copy across file systems is made is never
// replaced: the move fails saying the name is taken, that file and the original stay as they were,
// and no copy is left.
TEST(ZPFileMove, AFileThatAppearsAtTheNewNameDuringTheCopyStays) {
  zvtest::ScopedHome home;
  const QString from = home.file(QStringLiteral("stick/photo.jpg"));
  const QString directory = QFileInfo(home.file(QStringLiteral("disk/x"))).path();
  const QString to = directory + QStringLiteral("/photo.jpg");
  ASSERT_TRUE(zvtest::writeFile(from, QByteArray(300000, 'p')));
  bool appeared = false;
  KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& p, const QString&) {
    if (op == KXFileOps::Op::Rename && p == from) return EXDEV;
    if (op == KXFileOps::Op::Read && !appeared) appeared = zvtest::writeFile(to, "someone else's");
    return 0;
  });
  QString movedTo, reason;
  EXPECT_FALSE(ZPFileMove::moveIntoDirectory(from, directory, &movedTo, &reason));
  KXFileOps::setFaultInjectorForTesting({});
  ASSERT_TRUE(appeared);
  EXPECT_EQ(reason, QStringLiteral("A file with that name is there already."));
  EXPECT_EQ(zvtest::readFile(to), QByteArray("someone else's"));
  EXPECT_EQ(zvtest::readFile(from), QByteArray(300000, 'p'));
  EXPECT_EQ(QDir(directory).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("photo.jpg")});
}

}  // namespace
