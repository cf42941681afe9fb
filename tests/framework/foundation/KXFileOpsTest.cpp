#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <memory>

#include "KXFileOps.h"
#include "TestEnv.h"

namespace {

struct FileOpsFixture : ::testing::Test {
  zvtest::ScopedHome home;
  QString from, to;
  QStringList synced;

  void SetUp() override {
    from = home.file("a/old.jpg");
    to = home.file("a/new.jpg");
    ASSERT_TRUE(zvtest::writeFile(from, "picture"));
    KXFileOps::setSyncObserverForTesting([this](const QString& path) { synced << path; });
  }
  void TearDown() override {
    KXFileOps::setFaultInjectorForTesting({});
    KXFileOps::setSyncObserverForTesting({});
  }
  // Fails every step of kind `op` with `err`, and the first step of kind `also` with `alsoErr`. A
  // rename failing with EINVAL stands for a file system that can't promise a move without
  // replacing, so the link fallback runs.
  void failFirst(KXFileOps::Op op, int err, KXFileOps::Op also = KXFileOps::Op::MakeFolder, int alsoErr = 0) {
    auto alsoDone = std::make_shared<bool>(false);
    KXFileOps::setFaultInjectorForTesting([=](KXFileOps::Op step, const QString&, const QString&) {
      if (step == op) return err;
      if (alsoErr && step == also && !*alsoDone) {
        *alsoDone = true;
        return alsoErr;
      }
      return 0;
    });
  }
};

}  // namespace

// Every way a no-replace move can end: the file is afterwards under exactly one of its names,
// with its content, and an existing item at the new name is never touched.
TEST_F(FileOpsFixture, MoveWithoutReplacingLeavesTheFileUnderOneName) {
  struct Case {
    const char* what;
    KXFileOps::Op op;
    int err;
    KXFileOps::Op also;
    int alsoErr;
    bool moved;
  };
  const Case cases[] = {
      {"plain rename", KXFileOps::Op::MakeFolder, 0, KXFileOps::Op::MakeFolder, 0, true},
      {"link fallback", KXFileOps::Op::Rename, EINVAL, KXFileOps::Op::MakeFolder, 0, true},
      {"fallback, link fails", KXFileOps::Op::Rename, ENOSYS, KXFileOps::Op::Link, EPERM, false},
      {"fallback, old name can't go", KXFileOps::Op::Rename, ENOTSUP, KXFileOps::Op::Remove, EACCES, false},
      {"rename refused outright", KXFileOps::Op::Rename, EACCES, KXFileOps::Op::MakeFolder, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(to);
    ASSERT_TRUE(zvtest::writeFile(from, "picture"));
    failFirst(c.op, c.err, c.also, c.alsoErr);
    KXError error;
    EXPECT_EQ(KXFileOps::moveItemNoReplace(from, to, &error), c.moved);
    KXFileOps::setFaultInjectorForTesting({});
    EXPECT_EQ(error.failed, !c.moved);
    if (!c.moved) {
      EXPECT_FALSE(error.reason.isEmpty());
    }
    EXPECT_NE(QFile::exists(from), QFile::exists(to)) << "one name, never two or none";
    EXPECT_EQ(zvtest::readFile(c.moved ? to : from), "picture");
  }

  // An item at the new name stays as it was, whichever way the move is attempted.
  for (int err : {0, EINVAL}) {
    ASSERT_TRUE(zvtest::writeFile(from, "picture"));
    ASSERT_TRUE(zvtest::writeFile(to, "other"));
    failFirst(KXFileOps::Op::Rename, err);
    KXError error;
    EXPECT_FALSE(KXFileOps::moveItemNoReplace(from, to, &error));
    KXFileOps::setFaultInjectorForTesting({});
    EXPECT_EQ(zvtest::readFile(to), "other");
    EXPECT_EQ(zvtest::readFile(from), "picture");
    QFile::remove(to);
  }
}

TEST_F(FileOpsFixture, DurableWriteFlushesAndNeverReplaces) {
  const QString path = home.file("a/durable.xml");
  KXError error;
  ASSERT_TRUE(KXFileOps::writeFileDurably(path, "content", &error));
  EXPECT_EQ(zvtest::readFile(path), "content");
  EXPECT_TRUE(synced.contains(path)) << "the file is flushed to the disk before it counts as written";

  synced.clear();
  EXPECT_FALSE(KXFileOps::writeFileDurably(path, "again", &error));
  EXPECT_EQ(zvtest::readFile(path), "content") << "an existing file is never written over";

  // A failed write or flush leaves no partial file behind.
  for (KXFileOps::Op op : {KXFileOps::Op::Write, KXFileOps::Op::Sync}) {
    const QString partial = home.file("a/partial.xml");
    failFirst(op, ENOSPC);
    KXError failed;
    EXPECT_FALSE(KXFileOps::writeFileDurably(partial, "content", &failed));
    KXFileOps::setFaultInjectorForTesting({});
    EXPECT_TRUE(failed.failed);
    EXPECT_FALSE(QFile::exists(partial));
  }
}
