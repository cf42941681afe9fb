#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "KXFileOps.h"
#include "KXPaths.h"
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
  // The file is flushed to the disk (under its temporary name, beside it) before it counts as
  // written, and the folder after it took its name.
  ASSERT_EQ(synced.size(), 2);
  EXPECT_EQ(QFileInfo(synced[0]).absolutePath(), home.file("a"));
  EXPECT_NE(synced[0], path);
  EXPECT_EQ(synced[1], home.file("a"));
  EXPECT_EQ(QDir(home.file("a")).entryList(QDir::Files), QStringList({"durable.xml", "old.jpg"}));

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

namespace {

// The durable write's steps as the seams see them: "sync new" (the temporary file's flush),
// "rename new target", "sync folder", with the hooks' calls between.
struct DurableWriteFixture : FileOpsFixture {
  QString folder, target;
  QStringList steps;

  void SetUp() override {
    FileOpsFixture::SetUp();
    folder = home.file("w");
    target = folder + "/photo.jpg";
    ASSERT_TRUE(zvtest::writeFile(target, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
  }
  // The temporary file (named by a GUID) is "new".
  QString name(const QString& path) const {
    if (path == folder) return "folder";
    if (path == target) return "target";
    const QString fileName = QFileInfo(path).fileName();
    return KXFileOps::isInterruptedWriteName(fileName) ? "new" : fileName;
  }
  // Records every step; `failing` (a step's text) fails with `err`.
  void record(const QString& failing = {}, int err = 0) {
    KXFileOps::setSyncObserverForTesting([this](const QString& p) { steps << "sync " + name(p); });
    KXFileOps::setFaultInjectorForTesting([=, this](KXFileOps::Op op, const QString& p, const QString& to) {
      QString step;
      switch (op) {
        case KXFileOps::Op::Write:
          step = "write " + name(p);
          break;
        case KXFileOps::Op::Sync:
          step = "flush " + name(p);  // asked before the flush; "sync" once it happened
          break;
        case KXFileOps::Op::Rename:
          step = "rename " + name(p) + " " + name(to);
          steps << step;
          break;
        case KXFileOps::Op::Close:
          step = "close " + name(p);  // asked once the file closed without an error of its own
          break;
        default:
          return 0;
      }
      return step == failing ? err : 0;
    });
  }
  QStringList entries() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

}  // namespace

// A durable write: the new content reaches the disk under a temporary name beside the target,
// the hooks run in their places, the rename puts it in place and the folder is flushed; the
// replaced file's permission bits carry over and nothing is left beside it.
TEST_F(DurableWriteFixture, TheNewFileIsOnTheDiskBeforeItTakesItsNameAndTheFolderAfter) {
  record();
  KXFileOps::DurableWrite how = KXFileOps::DurableWrite::ofBytes("new");
  QString finished, beforeRename;
  how.finish = [&](const QString& p, KXError*) {
    steps << "finish " + name(p);
    finished = QString::fromUtf8(zvtest::readFile(p));
    return zvtest::writeFile(p, "new, finished");
  };
  how.beforeRename = [&](const QString& p, KXError*) {
    steps << "before rename " + name(p);
    beforeRename = QString::fromUtf8(zvtest::readFile(target));
    return true;
  };
  KXError error;
  QString temporary;
  ASSERT_TRUE(KXFileOps::writeDurably(target, how, &error, &temporary));
  EXPECT_EQ(steps, QStringList({"finish new", "sync new", "before rename new", "rename new target", "sync folder"}));
  // Hidden, and no program takes it for a picture or a document of the target's kind.
  EXPECT_TRUE(QFileInfo(temporary).fileName().startsWith('.')) << temporary.toStdString();
  EXPECT_EQ(QFileInfo(temporary).suffix(), "tmp");
  EXPECT_EQ(QFileInfo(temporary).path(), folder);
  EXPECT_EQ(finished, "new") << "finishing sees the whole content";
  EXPECT_EQ(beforeRename, "old") << "the target stands until the rename";
  EXPECT_EQ(zvtest::readFile(target), "new, finished");
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(), QStringList({"photo.jpg"}));
}

// Every step that can fail leaves the target as it was and no temporary file beside it, and the
// reason is the step's. Only a failed rename may keep the new file, when the caller asks.
TEST_F(DurableWriteFixture, EveryFailureLeavesTheTargetAndNoTemporaryFile) {
  struct Case {
    const char* what;
    QString failing;  // a recorded step, or "content", "finish", "before rename"
    int err;
    const char* reason;
  } cases[] = {
      {"disk full", "write new", ENOSPC, "The disk is full"},
      {"content", "content", 0, "The file can't be written"},
      {"finish", "finish", 0, "The file can't be written"},
      {"flush", "flush new", EIO, "The file can't be written"},
      // A write that fails on a network file system's server is reported only at close.
      {"error shown at close", "close new", EIO, "The file can't be written"},
      {"disk full shown at close", "close new", ENOSPC, "The disk is full"},
      {"before rename", "before rename", 0, "The file can't be written"},
      {"rename", "rename new target", EACCES, "You don't have permission to access the file or the folder it's in"},
  };
  for (const Case& c : cases) {
    for (bool keepIfRenameFails : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (keepIfRenameFails ? ", keeping" : ""));
      steps.clear();
      record(c.failing, c.err);
      KXFileOps::DurableWrite how = KXFileOps::DurableWrite::ofBytes(QByteArray(300000, 'n'));
      how.keepTemporaryIfRenameFails = keepIfRenameFails;
      if (c.failing == "content") {
        how.content = [](QIODevice& file, KXError*) {
          file.write("part");
          return false;
        };
      }
      how.finish = [&](const QString&, KXError*) { return c.failing != "finish"; };
      how.beforeRename = [&](const QString&, KXError*) { return c.failing != "before rename"; };
      KXError error;
      QString temporary;
      EXPECT_FALSE(KXFileOps::writeDurably(target, how, &error, &temporary));
      KXFileOps::setFaultInjectorForTesting({});
      EXPECT_TRUE(error.failed);
      EXPECT_EQ(error.reasonText(), c.reason);
      EXPECT_EQ(zvtest::readFile(target), "old");
      EXPECT_FALSE(steps.contains("sync folder"));
      if (keepIfRenameFails && c.failing.startsWith("rename")) {
        EXPECT_EQ(entries(), QStringList({QFileInfo(temporary).fileName(), "photo.jpg"}));
        EXPECT_EQ(zvtest::readFile(temporary), QByteArray(300000, 'n'));
        QFile::remove(temporary);
      } else {
        EXPECT_EQ(entries(), QStringList({"photo.jpg"}));
      }
    }
  }
}

// The replaced file's permission bits are the new file's from the moment it is made: the new
// content of a private file is never open to others, nor a shared one closed to its group, not
// even under its temporary name before the rename (a umask that takes the group's and the
// others' writing leaves the bits asked for).
TEST_F(DurableWriteFixture, TheNewContentHasTheReplacedFilesModeFromTheStart) {
  const mode_t savedMask = ::umask(022);
  for (const mode_t mode : {mode_t(0600), mode_t(0660), mode_t(0640)}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), mode), 0);
    // The temporary file's bits as each step meets it: while the content is written, once it is
    // complete (the write step) and as it is flushed.
    QStringList seen;
    const auto look = [&](const char* when, const QString& p) {
      struct stat st;
      if (::lstat(QFile::encodeName(p).constData(), &st) == 0)
        seen << QStringLiteral("%1 %2").arg(QLatin1String(when)).arg(st.st_mode & 0777, 0, 8);
    };
    KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& p, const QString&) {
      if (name(p) == "new" && op == KXFileOps::Op::Write) look("written", p);
      if (name(p) == "new" && op == KXFileOps::Op::Sync) look("flushed", p);
      return 0;
    });
    KXFileOps::DurableWrite how;
    how.content = [&](QIODevice& file, KXError*) {
      struct stat st;
      const auto* device = qobject_cast<QFileDevice*>(&file);
      if (device && ::fstat(device->handle(), &st) == 0)
        seen << QStringLiteral("filling %1").arg(st.st_mode & 0777, 0, 8);
      return file.write("secret") == 6;
    };
    KXError error;
    const bool written = KXFileOps::writeDurably(target, how, &error);
    KXFileOps::setFaultInjectorForTesting({});
    ASSERT_TRUE(written) << error.reasonText().toStdString();
    const QString octal = QString::number(mode, 8);
    EXPECT_EQ(seen, QStringList({"filling " + octal, "written " + octal, "flushed " + octal}));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
    EXPECT_EQ(zvtest::readFile(target), "secret");
  }
  ::umask(savedMask);
}

// A write that may not replace: a taken name is refused before anything is written, and a free
// one gets the file as a whole or not at all.
TEST_F(DurableWriteFixture, AWriteThatMayNotReplaceNeverTouchesATakenName) {
  record();
  int contentCalls = 0;
  KXFileOps::DurableWrite how;
  how.replace = false;
  how.permissions = 0600;
  how.content = [&](QIODevice& file, KXError*) {
    ++contentCalls;
    return file.write("copy") == 4;
  };
  KXError error;
  EXPECT_FALSE(KXFileOps::writeDurably(target, how, &error));
  EXPECT_EQ(error.systemError, EEXIST);
  EXPECT_EQ(error.reasonText(), "An item with that name already exists");
  EXPECT_EQ(contentCalls, 0);
  EXPECT_EQ(zvtest::readFile(target), "old");
  EXPECT_EQ(entries(), QStringList({"photo.jpg"}));

  const QString other = folder + "/other.jpg";
  ASSERT_TRUE(KXFileOps::writeDurably(other, how, &error));
  EXPECT_EQ(zvtest::readFile(other), "copy");
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(other).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(steps, QStringList({"sync new", "rename new other.jpg", "sync folder"}));
}

// A write that may not replace never replaces a file that someone puts at the name while the new
// file is made (a copy across disks takes a while): the last step refuses the taken name, the
// file found there stays as it was, and the new file goes (or stays under its temporary name when
// the caller asks, as the updater's download does). The same holds when the new file was written
// by someone else and only put in place here.
TEST_F(DurableWriteFixture, ANameTakenWhileTheNewFileIsMadeIsNeverReplaced) {
  const QString copy = folder + "/copy.jpg";
  const struct {
    const char* when;  // the step during which the other file appears at the name
    bool keepIfRenameFails;
    bool putInPlace;  // the new file written beforehand, beside the name
  } cases[] = {
      {"content", false, false},       {"finish", false, false},   {"flush new", false, false},
      {"before rename", false, false}, {"flush new", true, false}, {"flush new", false, true},
      {"flush new", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.when) + (c.keepIfRenameFails ? ", keeping" : "") +
                 (c.putInPlace ? ", put in place" : ""));
    QFile::remove(copy);
    bool appeared = false;
    const auto appear = [&](const QString& when) {
      if (when != c.when || appeared) return;
      appeared = zvtest::writeFile(copy, "someone else's");
    };
    KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& p, const QString&) {
      if (op == KXFileOps::Op::Sync && p != folder) appear("flush new");  // the new file's flush
      return 0;
    });
    KXFileOps::DurableWrite how;
    how.replace = false;
    how.keepTemporaryIfRenameFails = c.keepIfRenameFails;
    how.content = [&](QIODevice& file, KXError*) {
      appear("content");
      return file.write("copy") == 4;
    };
    how.finish = [&](const QString&, KXError*) {
      appear("finish");
      return true;
    };
    how.beforeRename = [&](const QString&, KXError*) {
      appear("before rename");
      return true;
    };
    KXError error;
    QString temporary;
    bool written = false;
    if (c.putInPlace) {
      temporary = folder + "/.copy.jpg.part";
      ASSERT_TRUE(zvtest::writeFile(temporary, "copy"));
      written = KXFileOps::putInPlaceDurably(temporary, copy, how, &error);
    } else {
      written = KXFileOps::writeDurably(copy, how, &error, &temporary);
    }
    KXFileOps::setFaultInjectorForTesting({});
    ASSERT_TRUE(appeared);
    EXPECT_FALSE(written);
    EXPECT_EQ(error.systemError, EEXIST);
    EXPECT_EQ(zvtest::readFile(copy), "someone else's");
    if (c.keepIfRenameFails) {
      EXPECT_EQ(entries(), QStringList({QFileInfo(temporary).fileName(), "copy.jpg", "photo.jpg"}));
      EXPECT_EQ(zvtest::readFile(temporary), "copy");
      QFile::remove(temporary);
    } else {
      EXPECT_EQ(entries(), QStringList({"copy.jpg", "photo.jpg"}));
    }
  }
}

// Copying a file's content ends on a read error as a failure, never as if the file had ended
// there: the copy is not made and the source stays.
TEST_F(DurableWriteFixture, ACopyWhoseReadFailsHalfWayIsNoCopy) {
  const QString source = home.file("src/big.jpg");
  ASSERT_TRUE(zvtest::writeFile(source, QByteArray(500000, 's')));
  auto reads = std::make_shared<int>(0);
  KXFileOps::setFaultInjectorForTesting([reads](KXFileOps::Op op, const QString&, const QString&) {
    return op == KXFileOps::Op::Read && ++*reads == 3 ? EIO : 0;
  });
  KXFileOps::DurableWrite how;
  how.replace = false;
  how.content = [&](QIODevice& file, KXError* e) { return KXFileOps::copyFileContent(source, file, e); };
  KXError error;
  const QString copy = folder + "/copy.jpg";
  EXPECT_FALSE(KXFileOps::writeDurably(copy, how, &error));
  EXPECT_EQ(*reads, 3);
  EXPECT_EQ(error.systemError, EIO);
  EXPECT_FALSE(QFileInfo::exists(copy));
  EXPECT_EQ(entries(), QStringList({"photo.jpg"}));
  EXPECT_EQ(zvtest::readFile(source), QByteArray(500000, 's'));

  KXFileOps::setFaultInjectorForTesting({});
  ASSERT_TRUE(KXFileOps::writeDurably(copy, how, &error));
  EXPECT_EQ(zvtest::readFile(copy), QByteArray(500000, 's'));
}

// The seams may be set while writes run on other threads (an image saved by a worker): every
// flush is seen, and every fault reaches the thread doing the step.
TEST_F(DurableWriteFixture, WritesOnSeveralThreadsGoThroughTheSeams) {
  std::atomic<int> flushes{0}, faults{0};
  KXFileOps::setSyncObserverForTesting([&](const QString&) { ++flushes; });
  KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& p, const QString&) {
    const QString dir = QFileInfo(p).dir().dirName();
    if (op != KXFileOps::Op::Write || !dir.startsWith("thread")) return 0;
    ++faults;
    return dir == "thread1" ? ENOSPC : 0;
  });
  std::vector<std::thread> threads;
  std::atomic<int> written{0};
  for (int t = 0; t < 8; ++t) {
    const QString dir = home.file(QString("thread%1/x").arg(t));
    threads.emplace_back([dir, &written] {
      for (int i = 0; i < 20; ++i) {
        KXError error;
        if (KXFileOps::writeDurably(QFileInfo(dir).absolutePath() + QString("/f%1").arg(i),
                                    KXFileOps::DurableWrite::ofBytes("x"), &error))
          ++written;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  KXFileOps::setFaultInjectorForTesting({});
  KXFileOps::setSyncObserverForTesting({});
  EXPECT_EQ(faults.load(), 160);
  EXPECT_EQ(written.load(), 140);
  EXPECT_EQ(flushes.load(), 140 * 2);
}

// What a write interrupted by a crash leaves (a file under the durable write's own temporary
// name) goes the next time the program writes into that folder; names that only look like it,
// and a file a running write holds, stay.
TEST_F(DurableWriteFixture, LeftoversOfInterruptedWritesGoWithTheNextWriteIntoTheirFolder) {
  // Two names the durable write really gives, taken from writes elsewhere.
  QStringList names;
  for (const char* name : {"x/one.png", "x/two.png"}) {
    QString temporary;
    KXError error;
    ASSERT_TRUE(KXFileOps::writeDurably(home.file(name), KXFileOps::DurableWrite::ofBytes("x"), &error, &temporary));
    names << QFileInfo(temporary).fileName();
  }
  const QString crashed = home.file("y/") + names[0];
  const QString held = home.file("y/") + names[1];
  const QString guid = names[0].mid(1, 36);
  const QStringList lookAlikes = {guid + ".tmp",       "." + guid.toLower() + ".tmp", "." + guid + ".tmp.png",
                                  "." + guid + ".png", "." + guid + "x.tmp",          "Holiday.tmp"};
  ASSERT_TRUE(zvtest::writeFile(crashed, QByteArray(4000, 'p')));
  ASSERT_TRUE(zvtest::writeFile(held, "a write still running"));
  for (const QString& name : lookAlikes) ASSERT_TRUE(zvtest::writeFile(home.file("y/" + name), "someone's"));
  // A write in progress holds its file.
  const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  KXError error;
  ASSERT_TRUE(KXFileOps::writeDurably(home.file("y/new.png"), KXFileOps::DurableWrite::ofBytes("new"), &error));
  ::close(holder);
  QStringList expected = lookAlikes;
  expected << names[1] << "new.png";
  expected.sort();
  EXPECT_EQ(QDir(home.file("y")).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

// The last bytes of a durable write sit in the file's buffer until it is flushed: a flush that
// fails (here the file may not grow past 4 KB, as on a full disk) fails the write, and the target
// keeps its old content.
TEST_F(DurableWriteFixture, AFailedLastFlushFailsTheWrite) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Less than the file's buffer holds: nothing reaches the disk before the flush.
  KXError error;
  const bool written = KXFileOps::writeDurably(target, KXFileOps::DurableWrite::ofBytes(QByteArray(8000, 'n')), &error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_TRUE(error.failed);
  EXPECT_EQ(zvtest::readFile(target), "old");
  EXPECT_EQ(entries(), QStringList({"photo.jpg"}));
}

// The framework's sentence for a name that is taken or missing covers both cases at once; a
// failed write says which one it met.
TEST_F(DurableWriteFixture, AWriteIntoAFolderThatIsGoneSaysSo) {
  KXError error;
  EXPECT_FALSE(KXFileOps::writeDurably(folder + "/gone/photo.jpg", KXFileOps::DurableWrite::ofBytes("x"), &error));
  EXPECT_EQ(error.code, kKXErrorExistence);
  EXPECT_EQ(error.reasonText(), "The item or the folder it is in can't be found; it may have been moved or removed");
}

// Every removal of a user's item goes through KXFileOps, and none follows a link: a link named,
// or met inside a folder being removed, goes as a link, and what it points at stays whole. A
// removal that may take only a file, or only a file the program made, leaves anything else.
TEST(KXFileOpsRemoval, ALinkIsRemovedAsALinkAndOnlyWhatMayGoGoes) {
  enum class Way { Item, Path, File, OwnFile };
  struct Case {
    const char* name;
    Way way;
    // Makes the item `item` (outside/file.txt and outside/dir/inner.txt stand beside it).
    std::function<void(const QByteArray& item)> make;
    bool removed;               // the call's answer, and whether the item is gone
    const char* spelling = "";  // what follows the item's name in the path given
  };
  const auto link = [](const char* to) {
    return [to](const QByteArray& item) { ASSERT_EQ(::symlink(to, item.constData()), 0); };
  };
  const auto file = [](const char* content) {
    return [content](const QByteArray& item) { ASSERT_TRUE(zvtest::writeFile(QFile::decodeName(item), content)); };
  };
  const auto pipe = [](const QByteArray& item) { ASSERT_EQ(::mkfifo(item.constData(), 0600), 0); };
  const auto tree = [](const QByteArray& item) {
    const QString top = QFile::decodeName(item);
    ASSERT_TRUE(zvtest::writeFile(top + "/a.txt", "a"));
    ASSERT_TRUE(zvtest::writeFile(top + "/sub/b.txt", "b"));
    ASSERT_EQ(::symlink("../outside/dir", QByteArray(item + "/to-folder").constData()), 0);
    ASSERT_EQ(::symlink("../../outside/file.txt", QByteArray(item + "/sub/to-file").constData()), 0);
    ASSERT_EQ(::symlink("../../outside", QByteArray(item + "/sub/to-parent").constData()), 0);
    ASSERT_EQ(::mkfifo(QByteArray(item + "/sub/pipe").constData(), 0600), 0);
  };
  const Case cases[] = {
      {"item: a link to a file", Way::Item, link("outside/file.txt"), true},
      {"item: a link to a folder", Way::Item, link("outside/dir"), true},
      {"item: a link to a folder, named with a final slash", Way::Item, link("outside/dir"), false, "/"},
      {"item: a link to a folder, named with a final dot", Way::Item, link("outside/dir"), false, "/."},
      {"item: a link that leads nowhere", Way::Item, link("nowhere"), true},
      {"item: a folder holding links and a pipe", Way::Item, tree, true},
      {"item: a pipe", Way::Item, pipe, true},
      {"by path: a link to a folder", Way::Path, link("outside/dir"), true},
      {"by path: a folder holding links", Way::Path, tree, true},
      {"by path: a link to a folder, named with a final slash", Way::Path, link("outside/dir"), false, "/"},
      {"file: a file", Way::File, file("x"), true},
      {"file: a link to a file", Way::File, link("outside/file.txt"), true},
      {"file: a link to a folder", Way::File, link("outside/dir"), true},
      {"file: a folder stays", Way::File, tree, false},
      {"file: a pipe stays", Way::File, pipe, false},
      {"own file: one the program made", Way::OwnFile, file("ours"), true},
      {"own file: one it did not make stays", Way::OwnFile, file("theirs"), false},
      {"own file: a link to one it made stays", Way::OwnFile, link("outside/ours.txt"), false},
      {"own file: a pipe stays", Way::OwnFile, pipe, false},
      {"own file: a folder stays", Way::OwnFile, tree, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::ScopedHome home;
    const QString folder = home.file("case");
    ASSERT_TRUE(zvtest::writeFile(folder + "/outside/file.txt", "keep"));
    ASSERT_TRUE(zvtest::writeFile(folder + "/outside/ours.txt", "ours"));
    ASSERT_TRUE(zvtest::writeFile(folder + "/outside/dir/inner.txt", "keep"));
    const QString item = folder + "/item";
    const QByteArray native = QFile::encodeName(item);
    c.make(native);  // a link's target is taken from the folder it is in
    const QString named = item + QLatin1String(c.spelling);
    bool answer = false;
    switch (c.way) {
      case Way::Item:
        answer = KXFileOps::removeItem(named);
        break;
      case Way::Path:
        answer = RemoveItemAtPath(named);
        break;
      case Way::File:
        answer = KXFileOps::removeFile(named);
        break;
      case Way::OwnFile: {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        answer = KXFileOps::removeOwnFileAt(fd, "item", [](int opened) {
          char head[4] = {};
          return ::read(opened, head, 4) == 4 && QByteArray(head, 4) == "ours";
        });
        ::close(fd);
        break;
      }
    }
    EXPECT_EQ(answer, c.removed);
    EXPECT_EQ(KXFileOps::itemExists(item), !c.removed);
    EXPECT_EQ(zvtest::readFile(folder + "/outside/file.txt"), "keep");
    EXPECT_EQ(zvtest::readFile(folder + "/outside/ours.txt"), "ours");
    EXPECT_EQ(zvtest::readFile(folder + "/outside/dir/inner.txt"), "keep");
    EXPECT_EQ(QDir(folder + "/outside").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({"dir", "file.txt", "ours.txt"}));
  }
}

// An item the Trash refuses stays where it was, under its own name, with everything in it, and
// the reason says that the Trash refused it, naming it: whether the Trash's folder can't be made
// or the Trash refuses the item as it is handed over, which for an item going under another name
// is after it was moved into a folder of its own beside its place. Taken, it is in the Trash under
// the name asked for, recorded as coming from its place.
TEST(KXFileOpsTrash, AnItemTheTrashRefusesStaysWhereItWas) {
  enum class Refusal { None, NoTrashFolder, AtHandOver };
  const struct {
    const char* name;
    bool folder;     // the item is a folder holding a file, else a file
    bool otherName;  // moveToTrashAs "Album", else moveToTrash
    Refusal refusal;
    const char* reason;
  } cases[] = {
      {"a file taken", false, false, Refusal::None, ""},
      {"a folder taken under another name", true, true, Refusal::None, ""},
      {"a file, no Trash folder", false, false, Refusal::NoTrashFolder,
       "The Trash refused \"item\": its folder can't be made."},
      {"a folder under another name, no Trash folder", true, true, Refusal::NoTrashFolder,
       "The Trash refused \"Album\": its folder can't be made."},
      {"a file refused as it is handed over", false, false, Refusal::AtHandOver,
       "The Trash refused \"item\": Invalid cross-device link."},
      {"a file under another name refused as it is handed over", false, true, Refusal::AtHandOver,
       "The Trash refused \"Album\": Invalid cross-device link."},
      {"a folder under another name refused as it is handed over", true, true, Refusal::AtHandOver,
       "The Trash refused \"Album\": Invalid cross-device link."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::ScopedHome home;
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
    const QString folder = home.file("place");
    const QString item = folder + "/item";
    const QString inner = c.folder ? "/inside.txt" : "";
    ASSERT_TRUE(zvtest::writeFile(item + inner, "kept"));
    if (c.refusal == Refusal::NoTrashFolder) {
      ASSERT_TRUE(zvtest::writeFile(trash + "/files", "in the way"));
    }
    QStringList handedOver;
    KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& path, const QString& from) {
      if (op != KXFileOps::Op::Trash) return 0;
      handedOver << QDir(folder).relativeFilePath(path) + " from " +
                        (from.isEmpty() ? QStringLiteral("there") : QDir(folder).relativeFilePath(from));
      return c.refusal == Refusal::AtHandOver ? EXDEV : 0;
    });
    const QString name = c.otherName ? "Album" : "item";
    KXError error;
    const bool taken =
        c.otherName ? KXFileOps::moveToTrashAs(item, name, &error) : KXFileOps::moveToTrash(item, &error);
    KXFileOps::setFaultInjectorForTesting({});
    EXPECT_EQ(taken, c.refusal == Refusal::None);
    if (c.refusal != Refusal::NoTrashFolder) {
      // Handed over once: from its place, or from its own folder beside it under the name asked.
      ASSERT_EQ(handedOver.size(), 1);
      if (c.otherName)
        EXPECT_TRUE(QRegularExpression("^[0-9A-F-]{36}/Album from item$").match(handedOver[0]).hasMatch())
            << handedOver[0].toStdString();
      else
        EXPECT_EQ(handedOver[0], "item from there");
    }
    if (c.refusal == Refusal::None) {
      EXPECT_FALSE(KXFileOps::itemExists(item));
      EXPECT_EQ(zvtest::readFile(trash + "/files/" + name + inner), "kept");
      EXPECT_EQ(zvtest::trashedFrom(name), folder + "/" + name);
    } else {
      EXPECT_EQ(error.reasonText().toStdString(), c.reason);
      EXPECT_EQ(zvtest::readFile(item + inner), "kept");
      EXPECT_FALSE(QFileInfo::exists(trash + "/files/" + name));
    }
    // Nothing else is left beside it: no folder it was held in on its way.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              c.refusal == Refusal::None ? QStringList() : QStringList{"item"});
  }
}

// A link goes to the Trash as a link, whatever it leads to (a file beside it, nothing, a folder,
// something on another disk) and under whatever name it is asked to go: the Trash holds the link
// itself, reading as it read, recorded as coming from its place, so the user can put it back; what
// it led to stays as it was. A second link of that name takes a name of its own there. The Trash
// refusing it, or its folder unable to be made, leaves the link in its place.
TEST(KXFileOpsTrash, ALinkGoesAsALinkAndWhatItLeadsToStays) {
  enum class Refusal { None, NoTrashFolder, AtHandOver };
  const struct {
    const char* name;
    const char* to;  // the link's text
    bool otherName;  // moveToTrashAs "Album.png", else moveToTrash
    Refusal refusal;
    const char* reason;
  } cases[] = {
      {"a link to a file beside it", "target.png", false, Refusal::None, ""},
      {"a link that leads nowhere", "nowhere.png", false, Refusal::None, ""},
      {"a link to a folder", "outside/dir", false, Refusal::None, ""},
      {"a link to another disk", "/dev/null", false, Refusal::None, ""},
      {"a link under another name", "target.png", true, Refusal::None, ""},
      {"a link refused as it is handed over", "target.png", false, Refusal::AtHandOver,
       "The Trash refused \"link2.png\": Invalid cross-device link."},
      {"a link, no Trash folder", "target.png", false, Refusal::NoTrashFolder,
       "The Trash refused \"link2.png\": its folder can't be made."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::ScopedHome home;
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
    const QString folder = home.file("place");
    ASSERT_TRUE(zvtest::writeFile(folder + "/target.png", "picture"));
    ASSERT_TRUE(zvtest::writeFile(folder + "/outside/dir/inner.txt", "keep"));
    if (c.refusal == Refusal::NoTrashFolder) {
      ASSERT_TRUE(zvtest::writeFile(trash + "/files", "in the way"));
    }
    const QString item = folder + "/link2.png";
    const QString name = c.otherName ? "Album.png" : "link2.png";
    // Twice: the second link of that name finds the first in the Trash.
    for (const QString& entry : {name, c.otherName ? QStringLiteral("Album 2.png") : QStringLiteral("link2 2.png")}) {
      SCOPED_TRACE(entry.toStdString());
      ASSERT_EQ(::symlink(c.to, QFile::encodeName(item).constData()), 0);
      KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString&, const QString&) {
        return op == KXFileOps::Op::Trash && c.refusal == Refusal::AtHandOver ? EXDEV : 0;
      });
      KXError error;
      const bool taken =
          c.otherName ? KXFileOps::moveToTrashAs(item, name, &error) : KXFileOps::moveToTrash(item, &error);
      KXFileOps::setFaultInjectorForTesting({});
      EXPECT_EQ(taken, c.refusal == Refusal::None);
      EXPECT_EQ(zvtest::readFile(folder + "/target.png"), "picture");
      EXPECT_EQ(zvtest::readFile(folder + "/outside/dir/inner.txt"), "keep");
      if (c.refusal != Refusal::None) {
        EXPECT_EQ(error.reasonText().toStdString(), c.reason);
        EXPECT_EQ(QFileInfo(item).symLinkTarget(), QFileInfo(QDir(folder).absoluteFilePath(c.to)).absoluteFilePath());
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  (QStringList{"link2.png", "outside", "target.png"}));
        break;
      }
      EXPECT_FALSE(KXFileOps::itemExists(item));
      const QString inTrash = trash + "/files/" + entry;
      EXPECT_TRUE(QFileInfo(inTrash).isSymLink());
      char text[256] = {};
      EXPECT_EQ(QByteArray(text, int(::readlink(QFile::encodeName(inTrash).constData(), text, sizeof text - 1))),
                QByteArray(c.to));
      EXPECT_EQ(zvtest::trashedFrom(entry), folder + "/" + name);
      EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                (QStringList{"outside", "target.png"}));
    }
  }
}
