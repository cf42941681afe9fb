#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cerrno>

#include "KXAlertHook.h"
#include "KXFileOps.h"
#include "KXLogger.h"
#include "TestEnv.h"
#include "ZPCatalogueFile.h"

namespace {

struct CatalogueFileFixture : ::testing::Test {
  zvtest::ScopedHome home;
  QString folder;
  QStringList alerts;
  int answer = 0;

  void SetUp() override {
    folder = home.file("Lib.ZVphoto");
    QDir().mkpath(folder);
    KXAlertHook::setHandler([this](const QString& m, const QString& info, const QStringList&) {
      alerts << m + " | " + info;
      return answer;
    });
  }
  void TearDown() override {
    KXAlertHook::setHandler({});
    KXFileOps::setFaultInjectorForTesting({});
  }
  QString catalogue() const { return ZPCatalogueFile::cataloguePath(folder); }
  QString backup() const { return ZPCatalogueFile::backupCataloguePath(folder); }
  QStringList entries() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

}  // namespace

TEST_F(CatalogueFileFixture, WritesInPlaceKeepingThePreviousCatalogue) {
  EXPECT_EQ(catalogue(), folder + "/Photo.xml");
  EXPECT_EQ(backup(), folder + "/Photo~.xml");
  KXError error;
  ASSERT_TRUE(ZPCatalogueFile::writeCatalogue(folder, "one", &error));
  EXPECT_EQ(entries(), QStringList({"Photo.xml"}));
  zvtest::writeFile(backup(), "stale");
  ASSERT_TRUE(ZPCatalogueFile::writeCatalogue(folder, "two", &error));
  EXPECT_EQ(zvtest::readFile(catalogue()), "two");
  EXPECT_EQ(zvtest::readFile(backup()), "one");
  EXPECT_EQ(entries(), QStringList({"Photo.xml", "Photo~.xml"}));
}

TEST_F(CatalogueFileFixture, TemporaryCataloguesOfInterruptedSavesAreRemoved) {
  zvtest::writeFile(folder + "/0A1B2C3D-0000-4000-8000-00000000ABCD.tmp", "partial");
  zvtest::writeFile(folder + "/notes.tmp", "mine");
  zvtest::writeFile(catalogue(), "x");
  ZPCatalogueFile::removeInterruptedSaves(folder);
  EXPECT_EQ(entries(), QStringList({"Photo.xml", "notes.tmp"}));
}

// At every file-system step of a save, the folder holds a complete catalogue: "Photo.xml" with
// the old or the new text, or (without hard links, between two renames) the old text only under
// the backup name. Checked with and without hard links.
TEST_F(CatalogueFileFixture, EveryIntermediateStateHoldsTheOldOrTheNewCatalogue) {
  for (bool hardLinks : {true, false}) {
    SCOPED_TRACE(hardLinks);
    QFile::remove(catalogue());
    QFile::remove(backup());
    zvtest::writeFile(catalogue(), "old");
    zvtest::writeFile(backup(), "older");
    int steps = 0;
    KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString&, const QString&) {
      ++steps;
      const QByteArray now = zvtest::readFile(catalogue());
      if (now.isEmpty())
        EXPECT_EQ(zvtest::readFile(backup()), "old");
      else
        EXPECT_TRUE(now == "old" || now == "new") << now.constData();
      return op == KXFileOps::Op::Link && !hardLinks ? EPERM : 0;
    });
    KXError error;
    ASSERT_TRUE(ZPCatalogueFile::writeCatalogue(folder, "new", &error));
    KXFileOps::setFaultInjectorForTesting({});
    EXPECT_GE(steps, 4);
    EXPECT_EQ(zvtest::readFile(catalogue()), "new");
    EXPECT_EQ(zvtest::readFile(backup()), "old");
    EXPECT_EQ(entries(), QStringList({"Photo.xml", "Photo~.xml"}));
  }
}

TEST_F(CatalogueFileFixture, FailuresLeaveThePreviousCatalogueInPlace) {
  struct Case {
    const char* what;
    KXFileOps::Op op;
    int err;
    bool hardLinks;
    const char* reason;
    const char* backupAfter;
  } cases[] = {
      {"disk full", KXFileOps::Op::Write, ENOSPC, true, "The disk is full", "older"},
      {"flush", KXFileOps::Op::Sync, EIO, true, "The file can't be written", "older"},
      {"final move", KXFileOps::Op::Rename, EIO, true, "The file can't be written", "old"},
      // Without hard links the old catalogue was renamed to the backup name and renamed back.
      {"final move, no links", KXFileOps::Op::Rename, EIO, false, "The file can't be written", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(catalogue());  // the two may be one file under two names
    QFile::remove(backup());
    zvtest::writeFile(catalogue(), "old");
    zvtest::writeFile(backup(), "older");
    KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& path, const QString& to) {
      if (op == KXFileOps::Op::Link && !c.hardLinks) return EPERM;
      if (op != c.op) return 0;
      if (op == KXFileOps::Op::Rename && (to != catalogue() || path == backup())) return 0;  // restoring works
      if (op == KXFileOps::Op::Sync && path == folder) return 0;
      return c.err;
    });
    KXError error;
    EXPECT_FALSE(ZPCatalogueFile::writeCatalogue(folder, QByteArray(100000, 'n'), &error));
    KXFileOps::setFaultInjectorForTesting({});
    EXPECT_EQ(error.reasonText(), c.reason);
    EXPECT_EQ(zvtest::readFile(catalogue()), "old");
    EXPECT_EQ(zvtest::readFile(backup()), c.backupAfter);
    EXPECT_EQ(entries(), *c.backupAfter ? QStringList({"Photo.xml", "Photo~.xml"}) : QStringList({"Photo.xml"}));
  }
}

TEST_F(CatalogueFileFixture, OpeningFallsBackToThePreviousCatalogueWhenTheUserAgrees) {
  struct Case {
    const char* what;
    const char* catalogueText;  // nullptr: no file
    const char* backupText;
    int answer;
    ZPCatalogueFile::OpenResult result;
    QStringList reads;
    bool offered;
  } cases[] = {
      {"new library", nullptr, nullptr, 0, ZPCatalogueFile::OpenResult::Empty, {}, false},
      {"good catalogue", "good", "good", 0, ZPCatalogueFile::OpenResult::Catalogue, {"Photo.xml"}, false},
      {"missing, backup taken", nullptr, "good", 0, ZPCatalogueFile::OpenResult::Backup, {"Photo~.xml"}, true},
      {"missing, backup declined", nullptr, "good", 1, ZPCatalogueFile::OpenResult::Failed, {}, true},
      {"damaged, backup taken",
       "bad",
       "good",
       0,
       ZPCatalogueFile::OpenResult::Backup,
       {"Photo.xml", "Photo~.xml"},
       true},
      {"damaged, backup declined", "bad", "good", 1, ZPCatalogueFile::OpenResult::Failed, {"Photo.xml"}, true},
      {"damaged, empty backup", "bad", "", 0, ZPCatalogueFile::OpenResult::Failed, {"Photo.xml"}, false},
      {"both damaged", "bad", "bad", 0, ZPCatalogueFile::OpenResult::Failed, {"Photo.xml", "Photo~.xml"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    if (c.catalogueText) zvtest::writeFile(catalogue(), c.catalogueText);
    if (c.backupText) zvtest::writeFile(backup(), c.backupText);
    alerts.clear();
    answer = c.answer;
    QStringList reads;
    int resets = 0;
    auto result = ZPCatalogueFile::readCatalogue(
        folder, "Lib.ZVphoto",
        [&](const QString& path) {
          reads << QDir(folder).relativeFilePath(path);
          return zvtest::readFile(path) == "good";
        },
        [&] { ++resets; });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(resets, c.reads.contains("Photo~.xml") ? 1 : 0);
    ASSERT_EQ(alerts.size(), c.offered ? 1 : 0);
    if (c.offered) {
      EXPECT_EQ(alerts[0],
                "Open the previous catalogue? | The catalogue of \"Lib.ZVphoto\" is missing or can't be "
                "read, but the catalogue it replaced can be. Changes made since that save are not in it.");
    }
  }
}

// The old catalogue has stepped aside (a second name, or without hard links renamed to the backup
// name) when the folder can't be flushed: the write fails and "Photo.xml" holds the old catalogue
// again, also when the damaged catalogue was the one stepping aside.
TEST_F(CatalogueFileFixture, AFailureAfterTheOldCatalogueSteppedAsidePutsItBack) {
  const struct Case {
    const char* what;
    bool hardLinks;
    bool damaged;  // "Photo.xml" is not the catalogue the library read
    QStringList entriesAfter;
    const char* backupAfter;
  } cases[] = {
      {"backup, hard links", true, false, {"Photo.xml", "Photo~.xml"}, "old"},
      {"backup, no hard links", false, false, {"Photo.xml"}, ""},
      {"damaged, hard links", true, true, {"Photo.xml", "Photo~.xml"}, "older"},
      {"damaged, no hard links", false, true, {"Photo.xml", "Photo~.xml"}, "older"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const QString& entry : entries()) QFile::remove(folder + "/" + entry);
    zvtest::writeFile(backup(), "older");
    const ZPCatalogueFile::Stamp readable = ZPCatalogueFile::stampOf(backup());
    zvtest::writeFile(catalogue(), "old");
    KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& path, const QString&) {
      if (op == KXFileOps::Op::Link && !c.hardLinks) return EPERM;
      return op == KXFileOps::Op::Sync && path == folder ? EIO : 0;
    });
    KXError error;
    EXPECT_FALSE(ZPCatalogueFile::writeCatalogue(folder, "new", &error, c.damaged ? &readable : nullptr));
    KXFileOps::setFaultInjectorForTesting({});
    EXPECT_EQ(error.reasonText(), "The file can't be written");
    EXPECT_EQ(zvtest::readFile(catalogue()), "old");
    EXPECT_EQ(zvtest::readFile(backup()), c.backupAfter);
    EXPECT_EQ(entries(), c.entriesAfter);
  }
}

// When the previous catalogue can't be put back after a failed write, the program's log says so.
TEST_F(CatalogueFileFixture, AFailedRestoreIsLogged) {
  KXLogger::sharedInstance().shutDown();  // the next entry opens the log below this test's home
  zvtest::writeFile(catalogue(), "old");
  KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString&, const QString& to) {
    if (op == KXFileOps::Op::Link) return EPERM;  // the old catalogue is renamed to the backup name
    return op == KXFileOps::Op::Rename && to == catalogue() ? EIO : 0;
  });
  KXError error;
  EXPECT_FALSE(ZPCatalogueFile::writeCatalogue(folder, QByteArray("new"), &error));
  KXFileOps::setFaultInjectorForTesting({});
  EXPECT_EQ(zvtest::readFile(backup()), "old");
  const QString log = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()));
  EXPECT_TRUE(log.contains("Can't restore database after failure " + backup() + ": The file can't be written"))
      << log.toStdString();
  KXLogger::sharedInstance().shutDown();
}

// A flush that is dropped loses nothing a killed process can show, so the flushes are counted:
// the new catalogue reaches the disk before it is renamed, and the folder before and after.
TEST_F(CatalogueFileFixture, EachSaveFlushesTheNewCatalogueAndItsFolderAroundTheRename) {
  for (bool hardLinks : {true, false}) {
    SCOPED_TRACE(hardLinks);
    QFile::remove(catalogue());
    QFile::remove(backup());
    zvtest::writeFile(catalogue(), "old");
    QStringList events;
    QString newFile;  // the temporary file the new text went to: the first one flushed
    auto name = [&](const QString& path) {
      if (path == folder) return QStringLiteral("folder");
      if (path == newFile) return QStringLiteral("new");
      if (path.endsWith(".tmp")) return QStringLiteral("link");
      return QFileInfo(path).fileName();
    };
    KXFileOps::setSyncObserverForTesting([&](const QString& path) {
      if (newFile.isEmpty() && path != folder) newFile = path;
      events << "sync " + name(path);
    });
    KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& path, const QString& to) {
      if (op == KXFileOps::Op::Rename) events << "rename " + name(path) + " " + name(to);
      return op == KXFileOps::Op::Link && !hardLinks ? EPERM : 0;
    });
    KXError error;
    ASSERT_TRUE(ZPCatalogueFile::writeCatalogue(folder, "new", &error));
    KXFileOps::setSyncObserverForTesting({});
    KXFileOps::setFaultInjectorForTesting({});
    const QString aside = hardLinks ? "rename link Photo~.xml" : "rename Photo.xml Photo~.xml";
    EXPECT_EQ(events, QStringList({"sync new", aside, "sync folder", "rename new Photo.xml", "sync folder"}));
  }
}

// With the stamp of the catalogue the library read, any other "Photo.xml" (one that failed to
// read) is kept under a name of its own, never replaced, and the backup is left alone.
TEST_F(CatalogueFileFixture, ACatalogueThatIsNotTheOneReadIsKeptAsideNotMadeTheBackup) {
  for (bool hardLinks : {true, false}) {
    SCOPED_TRACE(hardLinks);
    for (const QString& entry : entries()) QFile::remove(folder + "/" + entry);
    KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString&, const QString&) {
      return op == KXFileOps::Op::Link && !hardLinks ? EPERM : 0;
    });
    zvtest::writeFile(backup(), "good");
    zvtest::writeFile(catalogue(), "damaged");
    KXError error;
    ZPCatalogueFile::Stamp stamp = ZPCatalogueFile::stampOf(backup());  // opened from the backup
    ASSERT_TRUE(ZPCatalogueFile::writeCatalogue(folder, "one", &error, &stamp, &stamp));
    EXPECT_EQ(zvtest::readFile(catalogue()), "one");
    EXPECT_EQ(zvtest::readFile(backup()), "good");
    EXPECT_EQ(zvtest::readFile(folder + "/Photo (damaged).xml"), "damaged");
    EXPECT_EQ(stamp, ZPCatalogueFile::stampOf(catalogue()));

    // The catalogue just written is the one the stamp names: it becomes the backup.
    ASSERT_TRUE(ZPCatalogueFile::writeCatalogue(folder, "two", &error, &stamp, &stamp));
    EXPECT_EQ(zvtest::readFile(backup()), "one");

    // Damaged again: the first damaged file keeps its name and content.
    QFile::remove(catalogue());
    zvtest::writeFile(catalogue(), "damaged again");
    ASSERT_TRUE(ZPCatalogueFile::writeCatalogue(folder, "three", &error, &stamp, &stamp));
    EXPECT_EQ(zvtest::readFile(backup()), "one");
    EXPECT_EQ(zvtest::readFile(folder + "/Photo (damaged).xml"), "damaged");
    EXPECT_EQ(zvtest::readFile(folder + "/Photo (damaged 2).xml"), "damaged again");
    EXPECT_EQ(entries(), QStringList({"Photo (damaged 2).xml", "Photo (damaged).xml", "Photo.xml", "Photo~.xml"}));

    // A save that fails leaves everything as it was.
    QFile::remove(catalogue());
    zvtest::writeFile(catalogue(), "bad");
    KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& path, const QString& to) {
      if (op == KXFileOps::Op::Link && !hardLinks) return EPERM;
      return op == KXFileOps::Op::Rename && to == catalogue() && !path.contains("damaged") ? EIO : 0;
    });
    EXPECT_FALSE(ZPCatalogueFile::writeCatalogue(folder, "four", &error, &stamp, &stamp));
    KXFileOps::setFaultInjectorForTesting({});
    EXPECT_EQ(zvtest::readFile(catalogue()), "bad");
    EXPECT_EQ(zvtest::readFile(backup()), "one");
    EXPECT_EQ(entries(), QStringList({"Photo (damaged 2).xml", "Photo (damaged).xml", "Photo.xml", "Photo~.xml"}));
  }
}
