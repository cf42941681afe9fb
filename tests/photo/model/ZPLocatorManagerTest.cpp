/*
 * Tests a locator store that keeps one byte archive per GUID in two files of a library folder: a
 * database that starts with a 4-byte little-endian save counter followed by blocks of capacity,
 * length and payload, and a plist map from each GUID to its block's offset, with a "free" list of
 * released blocks. The helpers build expected database images and map bodies byte by byte. The
 * fixture gives each test its own scoped home and folder and clears the KXFileOps fault and flush
 * hooks afterwards. The tests follow block placement, in-place rewrites, delayed reuse of freed
 * blocks, trimming, compact copies, durable saves under injected failures, vanished folders,
 * damaged or hostile files and symbolic links.
 */
#include "ZPLocatorManager.h"

#include "KXFileOps.h"
#include "KXLogger.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>

namespace {

// Payloads are runs of one letter so a test can tell which write left which bytes, e.g.
// lmtBytes('b', 10) is ten 'b' bytes.
QByteArray lmtBytes(char fill, int size) { return QByteArray(size, fill); }

// Encodes the way the database stores its integers: 40 becomes the four bytes 28 00 00 00, least
// significant first.
QByteArray lmtU32(std::uint32_t value) {
  QByteArray out(4, '\0');
  qToLittleEndian<quint32>(value, out.data());
  return out;
}

// Reads four bytes starting at `at` with no bounds check, so the caller must know that at + 4 <=
// bytes.size().
std::uint32_t lmtReadU32(const QByteArray& bytes, int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); }

// A database image: counter, then blocks given as {capacity, length, payload}.
struct LmtBlock {
  // Room reserved after the 8-byte header; it can exceed length once a smaller locator is
  // rewritten in place.
  std::uint32_t capacity;
  // Bytes of the payload that count as the locator; the rest up to capacity is leftover data.
  std::uint32_t length;
  // Appended exactly as given, so an expected image can spell out the stale tail of a block whose
  // length shrank.
  QByteArray payload;
};
// Each block takes 8 header bytes plus its payload and follows the previous one directly: one
// 40-byte block after the counter gives 4 + 8 + 40 = 52 bytes, so a second block would start at
// offset 52.
QByteArray lmtDatabase(std::uint32_t counter, const std::vector<LmtBlock>& blocks) {
  QByteArray out = lmtU32(counter);
  for (const LmtBlock& block : blocks) {
    out += lmtU32(block.capacity);
    out += lmtU32(block.length);
    out += block.payload;
  }
  return out;
}

// Wraps a hand-written dict body in plist XML without a DOCTYPE, for maps the tests place on disk
// themselves.
QByteArray lmtPlist(const QByteArray& dictBody) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + dictBody +
         "</dict>\n</plist>\n";
}

class ZPLocatorManagerTest : public ::testing::Test {
 protected:
  // Shuts the shared logger down before the test body runs, and again in TearDown.
  void SetUp() override {
    KXLogger::sharedInstance().shutDown();
    // chop(2) drops the "/x" again, leaving the path of the Lib.ZVphoto folder inside the scoped
    // home.
    folder = home.file(QStringLiteral("Lib.ZVphoto/x"));
    folder.chop(2);
  }
  // An ASSERT that fails returns from the test before it reaches its own reset, so both hooks are
  // cleared here as well, keeping an injector from reaching later tests.
  void TearDown() override {
    KXFileOps::setFaultInjectorForTesting({});
    KXFileOps::setSyncObserverForTesting({});
    KXLogger::sharedInstance().shutDown();
  }

  QString databasePath() const { return folder + QLatin1String("/locators.database"); }
  QString plistPath() const { return folder + QLatin1String("/locators.plist"); }
  QByteArray database() const { return zvtest::readFile(databasePath()); }
  QString logText() const { return QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath())); }

  // Raises the save counter by one: a store that did not change is not saved.
  void tick(ZPLocatorManager& store) {
    // Each call stores the same 16-byte archive under "tick", which marks the store dirty: after
    // the first call it is rewritten in place, so ticks add no blocks beyond the first one.
    ASSERT_TRUE(store.setArchiveForGuid(lmtBytes('t', 16), QStringLiteral("tick")));
    const std::uint32_t before = store.sequenceID();
    ASSERT_TRUE(store.save());
    // Checks that one save raises the counter by exactly one; later tests use this to set the
    // counter to a known value.
    ASSERT_EQ(store.sequenceID(), before + 1);
  }

  zvtest::ScopedHome home;
  QString folder;
};

}  // namespace

TEST_F(ZPLocatorManagerTest, NewStoreRoundTripsThroughBothFiles) {
  auto store = ZPLocatorManager::open(folder);
  ASSERT_TRUE(store);
  // A new store writes only its 4-byte counter, 0, and no map.
  EXPECT_EQ(database(), lmtU32(0));
  EXPECT_FALSE(QFileInfo::exists(plistPath()));  // nothing changed yet, nothing saved

  const QByteArray a = lmtBytes('a', 40);
  ASSERT_TRUE(store->setArchiveForGuid(a, QStringLiteral("GUID-A")));
  // The first block goes right after the 4-byte counter.
  EXPECT_EQ(store->offsetForGuid(QStringLiteral("GUID-A")), 4u);
  // The block reaches the database as soon as it is set, before any save, and the counter is still
  // 0.
  EXPECT_EQ(database(), lmtDatabase(0, {{40, 40, a}}));
  EXPECT_EQ(store->archiveForGuid(QStringLiteral("GUID-A")), a);
  EXPECT_TRUE(store->archiveForGuid(QStringLiteral("GUID-B")).isNull());

  // A save raises the counter to 1 on disk and writes the map, with GUID-A at offset 4.
  ASSERT_TRUE(store->save());
  EXPECT_EQ(store->sequenceID(), 1u);
  EXPECT_EQ(lmtReadU32(database(), 0), 1u);
  const QByteArray plist = zvtest::readFile(plistPath());
  EXPECT_EQ(plist,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n<dict>\n\t<key>GUID-A</key>\n\t<integer>4</integer>\n</dict>\n</plist>\n");

  // Saving again without a change writes nothing.
  ASSERT_TRUE(store->save());
  // Counter unchanged: a save with nothing dirty writes nothing.
  EXPECT_EQ(store->sequenceID(), 1u);
  EXPECT_EQ(lmtReadU32(database(), 0), 1u);
  store.reset();

  // A reopened store takes the counter and the map from disk and starts clean.
  auto reopened = ZPLocatorManager::open(folder);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->sequenceID(), 1u);
  EXPECT_FALSE(reopened->isDirty());
  EXPECT_EQ(reopened->archiveForGuid(QStringLiteral("GUID-A")), a);
}

// Rewrites of one GUID: a locator no larger than its block's capacity overwrites it in place, and
// a larger one moves to a new block and frees the old one.
TEST_F(ZPLocatorManagerTest, SmallerLocatorStaysInPlaceLargerMovesAndFreesTheOldBlock) {
  auto store = ZPLocatorManager::open(folder);
  ASSERT_TRUE(store);
  const QString g = QStringLiteral("G");
  ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('a', 40), g));
  ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('b', 40), g));  // same size: in place
  ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('c', 30), g));  // smaller: in place, capacity kept
  EXPECT_EQ(store->offsetForGuid(g), 4u);
  // Capacity stays 40 and length becomes 30; bytes 30..39 still hold the 'b' tail of the previous
  // write.
  EXPECT_EQ(database(), lmtDatabase(0, {{40, 30, lmtBytes('c', 30) + lmtBytes('b', 10)}}));
  EXPECT_EQ(store->archiveForGuid(g), lmtBytes('c', 30));

  // The first tick adds a 16-byte block at 52, taking 8 + 16 = 24 bytes.
  tick(*store);                                                 // counter 1; the tick's block follows at 52
  ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('d', 60), g));  // larger: a new block at the end
  // 4 + (8 + 40) + (8 + 16) = 76: the new block is appended after the tick's block.
  EXPECT_EQ(store->offsetForGuid(g), 4u + 48 + 24);
  // A free block is {offset, capacity, counter when freed}; here it is freed at counter 1.
  const std::vector<ZPLocatorManager::FreeBlock> expected{{4, 40, 1}};
  EXPECT_EQ(store->freeBlocks(), expected);
  EXPECT_EQ(store->archiveForGuid(g), lmtBytes('d', 60));

  ASSERT_TRUE(store->save());
  // The free list is saved in the map under "free" as an array of three-integer arrays.
  EXPECT_TRUE(zvtest::readFile(plistPath())
                  .contains("\t<key>free</key>\n\t<array>\n\t\t<array>\n\t\t\t<integer>4</integer>\n"
                            "\t\t\t<integer>40</integer>\n\t\t\t<integer>1</integer>\n\t\t</array>\n\t</array>\n"));
  store.reset();
  auto reopened = ZPLocatorManager::open(folder);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->freeBlocks(), expected);
  EXPECT_EQ(reopened->archiveForGuid(g), lmtBytes('d', 60));
}

// Block reuse waits on the save counter: the block freed at counter 3 is not taken at 7 and is
// taken at 8, and only by a locator that fits its capacity.
TEST_F(ZPLocatorManagerTest, FreedBlockIsReusedOnlyFiveSavesLater) {
  auto store = ZPLocatorManager::open(folder);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('a', 40), QStringLiteral("A")));
  for (int i = 0; i < 3; ++i) tick(*store);
  ASSERT_EQ(store->sequenceID(), 3u);
  // 100 bytes no longer fit the 40-byte block at 4, so A moves and {4, 40, 3} joins the free list.
  ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('A', 100), QStringLiteral("A")));  // frees {4, 40, 3}
  for (int i = 0; i < 4; ++i) tick(*store);
  ASSERT_EQ(store->sequenceID(), 7u);

  // At counter 7, four saves have passed since the block was freed, too few for reuse.
  ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('b', 20), QStringLiteral("B")));
  EXPECT_NE(store->offsetForGuid(QStringLiteral("B")), 4u) << "reused at counter 7";
  tick(*store);
  ASSERT_EQ(store->sequenceID(), 8u);
  // At counter 8, five saves have passed, but 50 bytes exceed the 40-byte capacity, so C goes
  // elsewhere.
  ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('c', 50), QStringLiteral("C")));
  EXPECT_NE(store->offsetForGuid(QStringLiteral("C")), 4u) << "a block too small is never reused";
  // 24 bytes fit, so D takes the freed block at 4 and the free list empties.
  ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('d', 24), QStringLiteral("D")));
  EXPECT_EQ(store->offsetForGuid(QStringLiteral("D")), 4u);
  EXPECT_TRUE(store->freeBlocks().empty());
  // The reused block keeps its capacity and holds the new locator; the others are intact.
  EXPECT_EQ(database().mid(4, 8), lmtU32(40) + lmtU32(24));
  // The other GUIDs' blocks are untouched by the reuse.
  for (auto [guid, bytes] : {std::pair{"A", lmtBytes('A', 100)}, std::pair{"B", lmtBytes('b', 20)},
                             std::pair{"C", lmtBytes('c', 50)}, std::pair{"D", lmtBytes('d', 24)}})
    EXPECT_EQ(store->archiveForGuid(QString::fromLatin1(guid)), bytes) << guid;
}

// trimUnusedFiles frees the blocks of GUIDs missing from the given list and drops them from the
// map.
TEST_F(ZPLocatorManagerTest, TrimFreesTheBlocksOfGuidsNoLongerNamed) {
  {
    auto store = ZPLocatorManager::open(folder);
    ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('a', 40), QStringLiteral("A")));
    ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('b', 30), QStringLiteral("B")));
  }  // closing saves: counter 1
  auto store = ZPLocatorManager::open(folder);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->sequenceID(), 1u);
  // Only A is named, so B is trimmed.
  store->trimUnusedFiles({QStringLiteral("A")});
  EXPECT_TRUE(store->isDirty());
  EXPECT_FALSE(store->offsetForGuid(QStringLiteral("B")));
  // B's block sits at 4 + 8 + 40 = 52 and is stamped with the current counter, 1.
  const std::vector<ZPLocatorManager::FreeBlock> expected{{52, 30, 1}};
  EXPECT_EQ(store->freeBlocks(), expected);
  ASSERT_TRUE(store->save());
  const QByteArray plist = zvtest::readFile(plistPath());
  EXPECT_TRUE(plist.contains("<key>free</key>"));
  EXPECT_FALSE(plist.contains("<key>B</key>"));
  EXPECT_EQ(store->archiveForGuid(QStringLiteral("A")), lmtBytes('a', 40));
}

// saveTo writes a fresh pair of files holding only the named GUIDs that have blocks, packed with
// capacity equal to length.
TEST_F(ZPLocatorManagerTest, SaveToWritesACompactCopyOfTheNamedReferencesOnly) {
  auto store = ZPLocatorManager::open(folder);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('a', 40), QStringLiteral("A")));
  ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('b', 30), QStringLiteral("B")));
  ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('c', 50), QStringLiteral("C")));
  // A is rewritten in place, so its block keeps capacity 40 but holds 10 bytes.
  ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('a', 10), QStringLiteral("A")));  // capacity 40, length 10
  ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('C', 70), QStringLiteral("C")));  // moved, old one freed
  ASSERT_TRUE(store->save());

  // Same trick as SetUp: chopped(2) removes the trailing "/x".
  const QString copyFolder = home.file(QStringLiteral("Copy.ZVphoto/x")).chopped(2);
  // A map already in the target folder, with a bogus offset, must be replaced rather than merged.
  zvtest::writeFile(copyFolder + QLatin1String("/locators.plist"), lmtPlist("<key>A</key><integer>999</integer>"));
  // "B" has no save number in the new catalogue; "X" has no block.
  ASSERT_TRUE(store->saveTo(copyFolder, {QStringLiteral("C"), QStringLiteral("X"), QStringLiteral("A")}));
  // Blocks follow the order of the list given, C then A, each sized to its length, with counter 0
  // and no free space.
  EXPECT_EQ(zvtest::readFile(copyFolder + QLatin1String("/locators.database")),
            lmtDatabase(0, {{70, 70, lmtBytes('C', 70)}, {10, 10, lmtBytes('a', 10)}}));
  const QByteArray plist = zvtest::readFile(copyFolder + QLatin1String("/locators.plist"));
  // A lands at 4 + 8 + 70 = 82, right after C's block.
  EXPECT_TRUE(plist.contains("\t<key>A</key>\n\t<integer>82</integer>\n\t<key>C</key>\n\t<integer>4</integer>\n"));
  EXPECT_FALSE(plist.contains("free"));
  EXPECT_FALSE(plist.contains("<key>B</key>"));

  // The copy opens as a store of its own with counter 0 and exactly the two GUIDs.
  auto copy = ZPLocatorManager::open(copyFolder);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->sequenceID(), 0u);
  EXPECT_EQ(copy->archiveForGuid(QStringLiteral("A")), lmtBytes('a', 10));
  EXPECT_EQ(copy->archiveForGuid(QStringLiteral("C")), lmtBytes('C', 70));
  EXPECT_EQ(copy->guidCount(), 2);

  // An empty store writes no copy at all.
  const QString emptyFolder = home.file(QStringLiteral("Empty/x")).chopped(2);
  auto empty = ZPLocatorManager::open(emptyFolder);
  const QString emptyCopy = home.file(QStringLiteral("EmptyCopy/x")).chopped(2);
  // With no blocks to copy, saveTo succeeds without creating a database in the target.
  ASSERT_TRUE(empty->saveTo(emptyCopy, QStringList()));
  EXPECT_FALSE(QFileInfo::exists(emptyCopy + QLatin1String("/locators.database")));
}

// Writes to /dev/full fail with a full-disk error, so swapping it in as the store's accessor makes
// each database write fail.
TEST_F(ZPLocatorManagerTest, FailedWriteLeavesMapAndFreeListUnchangedAndIsLogged) {
  QFile full(QStringLiteral("/dev/full"));
  // The device node is specific to some platforms; without it the test is skipped, not failed.
  if (!full.exists()) GTEST_SKIP() << "no /dev/full";
  auto store = ZPLocatorManager::open(folder);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('a', 40), QStringLiteral("A")));
  auto fullWriter = KXFileReaderWriter::create(QStringLiteral("/dev/full"));
  ASSERT_TRUE(fullWriter);
  store->setAccessor(std::move(fullWriter));
  // The failed write leaves B unmapped, no block freed and A where it was.
  EXPECT_FALSE(store->setArchiveForGuid(lmtBytes('b', 40), QStringLiteral("B")));
  EXPECT_FALSE(store->offsetForGuid(QStringLiteral("B")));
  EXPECT_TRUE(store->freeBlocks().empty());
  EXPECT_EQ(store->offsetForGuid(QStringLiteral("A")), 4u);
  // The save fails while writing the counter, so the store stays dirty.
  EXPECT_FALSE(store->save());  // the counter can't be written: the store stays dirty
  EXPECT_TRUE(store->isDirty());
  const QString log = logText();
  // Each line names the database and the reason.
  const QString database = folder + QStringLiteral("/locators.database");
  EXPECT_TRUE(log.contains(QStringLiteral("Can't write locator database %1: The disk is full").arg(database)))
      << qPrintable(log);
  EXPECT_TRUE(log.contains(QStringLiteral("Can't write locator database seq# (%1): The disk is full").arg(database)));
  // Detaches the /dev/full writer before the store is destroyed at the end of the test.
  store->setAccessor(nullptr);
}

// A library's package that is gone (moved to the Trash, its disk away) takes nothing more: no new
// locator is stored, neither in place nor in a new or freed block, nor saved or closed into it; the
// locators read on. The package thrown away is left exactly as it was, and once it is back the
// same locator is stored.
TEST_F(ZPLocatorManagerTest, NothingIsWrittenIntoAPackageThatIsGone) {
  // Four ways of storing a locator, each run against a fresh folder: a new GUID, an in-place
  // rewrite, a move to a new block and reuse of a freed block.
  const struct {
    const char* what;
    QString guid;
    QByteArray archive;
  } cases[] = {
      {"a new reference's locator", QStringLiteral("N"), lmtBytes('n', 20)},
      {"a locator that fits its block", QStringLiteral("A"), lmtBytes('b', 40)},
      {"a locator that needs a new block", QStringLiteral("A"), lmtBytes('c', 90)},
      {"a locator that fits a freed block", QStringLiteral("F"), lmtBytes('f', 30)},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // ++n gives each case its own folder, Gone1 to Gone4.
    folder = home.file(QStringLiteral("Gone%1.ZVphoto/x").arg(++n)).chopped(2);
    auto store = ZPLocatorManager::open(folder);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('a', 40), QStringLiteral("A")));
    ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('o', 50), QStringLiteral("O")));
    // O's block is freed and may be taken again five saves later.
    ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('O', 60), QStringLiteral("O")));
    // Runs kFreeBlockSaveDelay + 1 ticks so that the freed block is old enough to be reused by the
    // time the folder vanishes.
    for (std::uint32_t i = 0; i <= ZPLocatorManager::kFreeBlockSaveDelay; ++i) tick(*store);
    ASSERT_EQ(store->freeBlocks().size(), 1u);

    // The package goes to the Trash while the library is open.
    const QString trashed =
        home.file(QStringLiteral(".local/share/Trash/files/x")).chopped(1) + QFileInfo(folder).fileName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(trashed).path()));
    ASSERT_TRUE(QDir().rename(folder, trashed));
    // The store is told its folder is gone; the file is moved with QDir::rename first.
    store->setFolderGone(true);
    // Snapshots of both files, the GUID's offset and the free list, to compare after the refused
    // write, save and close.
    const QByteArray databaseBefore = zvtest::readFile(trashed + QLatin1String("/locators.database"));
    const QByteArray mapBefore = zvtest::readFile(trashed + QLatin1String("/locators.plist"));
    const auto offsetBefore = store->offsetForGuid(c.guid);
    const auto freeBefore = store->freeBlocks();

    EXPECT_FALSE(store->setArchiveForGuid(c.archive, c.guid));
    EXPECT_EQ(store->offsetForGuid(c.guid), offsetBefore);
    EXPECT_EQ(store->freeBlocks(), freeBefore);
    EXPECT_EQ(store->archiveForGuid(QStringLiteral("A")), lmtBytes('a', 40)) << "reading goes on";
    // The return values are ignored; only the untouched files below matter.
    store->save();
    store->close();
    EXPECT_EQ(zvtest::readFile(trashed + QLatin1String("/locators.database")), databaseBefore);
    EXPECT_EQ(zvtest::readFile(trashed + QLatin1String("/locators.plist")), mapBefore);
    // No temporary or new file has been left beside the two store files.
    EXPECT_EQ(QDir(trashed).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("locators.database"), QStringLiteral("locators.plist")}));
    store.reset();

    // Put back, the package takes the locator.
    ASSERT_TRUE(QDir().rename(trashed, folder));
    auto back = ZPLocatorManager::open(folder);
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->setArchiveForGuid(c.archive, c.guid));
    EXPECT_EQ(back->archiveForGuid(c.guid), c.archive);
  }
}

// A save goes through the framework's durable write: the blocks stored since the last save reach
// the disk first, then the map is written under a temporary name, flushed and renamed over the old
// one. Each step failing leaves the old store on disk, readable with its old locators, and the
// store dirty, so that the next save writes it.
TEST_F(ZPLocatorManagerTest, AFailedSaveLeavesTheOldStoreOnDisk) {
  // Each case fails one step of a save after a good save of A and an unsaved B, then checks the
  // old files and a retry.
  const struct {
    const char* name;
    KXFileOps::Op op;
    // True: the fault hits the database path; false: it hits the map's temporary file.
    bool onDatabase;  // the step fails on the database, else on the map's temporary file
  } faults[] = {
      {"the database's flush", KXFileOps::Op::Sync, true},
      {"the map's write", KXFileOps::Op::Write, false},
      {"the map's flush", KXFileOps::Op::Sync, false},
      {"the map's rename", KXFileOps::Op::Rename, false},
  };
  int n = 0;
  QString failedDatabase;
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    folder = home.file(QStringLiteral("Lib%1.ZVphoto/x").arg(++n)).chopped(2);
    auto store = ZPLocatorManager::open(folder);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('a', 40), QStringLiteral("A")));
    ASSERT_TRUE(store->save());
    const QByteArray oldMap = zvtest::readFile(plistPath());
    ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('b', 40), QStringLiteral("B")));

    const QString database = databasePath();
    // Remembers the database of the case that fails its flush, for the log check after the loop.
    if (fault.onDatabase) failedDatabase = database;
    // The injector returns an errno value to make the operation fail, or 0 to let it run.
    KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& path, const QString&) {
      if (op != fault.op) return 0;
      const bool isDatabase = path == database;
      // For map faults, any other path that is a regular file matches, which leaves out the
      // folder's own flush since a folder is not a regular file.
      return isDatabase == fault.onDatabase && (isDatabase || QFileInfo(path).isFile()) ? EIO : 0;
    });
    EXPECT_FALSE(store->save());
    // The injector is cleared before the checks, so reopening and the retry below run without
    // faults.
    KXFileOps::setFaultInjectorForTesting({});
    EXPECT_TRUE(store->isDirty());
    EXPECT_EQ(zvtest::readFile(plistPath()), oldMap);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("locators.database"), QStringLiteral("locators.plist")}))
        << "no temporary file is left";
    {
      // A second store on the same folder sees the old map: A is readable and B, whose block was
      // already written, is not named.
      auto onDisk = ZPLocatorManager::open(folder);
      ASSERT_TRUE(onDisk);
      EXPECT_EQ(onDisk->archiveForGuid(QStringLiteral("A")), lmtBytes('a', 40));
      EXPECT_FALSE(onDisk->offsetForGuid(QStringLiteral("B")));
    }
    // The next save writes it all.
    ASSERT_TRUE(store->save());
    EXPECT_FALSE(store->isDirty());
    store.reset();
    auto reopened = ZPLocatorManager::open(folder);
    EXPECT_EQ(reopened->archiveForGuid(QStringLiteral("B")), lmtBytes('b', 40));
  }
  // Shuts the logger down before its file is read.
  KXLogger::sharedInstance().shutDown();
  // The failed flush is logged with the database's path and the reason.
  EXPECT_TRUE(logText().contains(QStringLiteral("Can't write locator database %1: ").arg(failedDatabase)))
      << qPrintable(logText());
  // Map-side failures are logged with this sentence and the map's path.
  EXPECT_TRUE(logText().contains(QLatin1String("Can't save locator GUID map at ")));
}

// In order: the database's blocks, then the map (under its temporary name), then the folder that
// gives it its name.
TEST_F(ZPLocatorManagerTest, ASaveFlushesTheBlocksBeforeTheMapThatNamesThem) {
  // Three flushes, in order: the database, the map under a temporary name in the same folder, then
  // the folder itself.
  auto store = ZPLocatorManager::open(folder);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('a', 40), QStringLiteral("A")));
  QStringList flushed;
  // The observer appends each flushed path in the order the flushes happen.
  KXFileOps::setSyncObserverForTesting([&](const QString& path) { flushed << path; });
  ASSERT_TRUE(store->save());
  KXFileOps::setSyncObserverForTesting({});
  ASSERT_EQ(flushed.size(), 3) << flushed.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(flushed[0], databasePath());
  EXPECT_EQ(QFileInfo(flushed[1]).absolutePath(), QFileInfo(plistPath()).absolutePath());
  // The map is flushed under another name, before the rename gives it its own.
  EXPECT_NE(flushed[1], plistPath()) << "flushed before it takes the map's name";
  EXPECT_EQ(QFileInfo(flushed[2]).absoluteFilePath(), QFileInfo(folder).absoluteFilePath());
}

// Save As's compact copy is made whole before it takes its names: a failure at any step leaves
// neither file (nor a temporary) in the new folder.
TEST_F(ZPLocatorManagerTest, AFailedCompactCopyLeavesNoPartOfIt) {
  // Fails the write, the flush and then the rename of files in a fresh copy folder, and expects an
  // empty folder each time.
  auto store = ZPLocatorManager::open(folder);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('a', 40), QStringLiteral("A")));
  ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('b', 30), QStringLiteral("B")));
  ASSERT_TRUE(store->save());
  int n = 0;
  for (KXFileOps::Op failing : {KXFileOps::Op::Write, KXFileOps::Op::Sync, KXFileOps::Op::Rename}) {
    SCOPED_TRACE(int(failing));
    const QString copyFolder = home.file(QStringLiteral("Copy%1/x").arg(++n)).chopped(2);
    // The folder is made first, so an empty listing means nothing was left behind.
    ASSERT_TRUE(QDir().mkpath(copyFolder));
    KXFileOps::setFaultInjectorForTesting([&](KXFileOps::Op op, const QString& path, const QString&) {
      // isFile() limits faults to files in the copy folder; the folder's own flush proceeds.
      return op == failing && path.startsWith(copyFolder) && QFileInfo(path).isFile() ? EIO : 0;
    });
    EXPECT_FALSE(store->saveTo(copyFolder, {QStringLiteral("A"), QStringLiteral("B")}));
    KXFileOps::setFaultInjectorForTesting({});
    EXPECT_EQ(QDir(copyFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
  }
  // Without faults the copy succeeds and reads back.
  const QString copyFolder = home.file(QStringLiteral("Copy/x")).chopped(2);
  ASSERT_TRUE(store->saveTo(copyFolder, {QStringLiteral("A"), QStringLiteral("B")}));
  auto copy = ZPLocatorManager::open(copyFolder);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->archiveForGuid(QStringLiteral("B")), lmtBytes('b', 30));
}

// Damaged and hostile stores: each is opened, every GUID read, new locators stored and saved and
// the store reopened; nothing crashes, damage is logged in the file reader's sentences, and no
// damaged entry ever makes the store write over the intact block of "GOOD".
TEST_F(ZPLocatorManagerTest, DamagedStoresAreLoggedAndNeverOverwriteIntactBlocks) {
  // goodDb holds counter 20, GOOD's block at 4 (8 + 32 bytes) and a 16-byte block at 44.
  const QByteArray good = lmtBytes('g', 32);
  const QByteArray goodDb = lmtDatabase(20, {{32, 32, good}, {16, 16, lmtBytes('o', 16)}});  // blocks at 4, 44
  const QByteArray goodEntry = "<key>GOOD</key><integer>4</integer>";
  // The file reader's sentence for damaged data, expected after the database-level log lines.
  const QString damaged = QStringLiteral("The file format is incorrect, or the file has been damaged");
  struct Case {
    const char* name;
    QByteArray database;
    QByteArray plist;  // null: no map file
    bool opens;
    QString logLine;         // expected in the log ("%1" = the folder)
    QByteArray goodArchive;  // what "GOOD" reads as; null: unreadable
  };
  // The log line expected when the map cannot be used; "%1" is replaced by each case's folder.
  const QString mapLine = QStringLiteral("Can't read locator GUID map at %1/locators.plist");
  // A case that expects an empty log line is not checked against the log, and a null goodArchive
  // means GOOD reads as nothing. In "capacity reaches into the next block" the 8-byte block at 4
  // claims capacity 64 although the next block starts at 20, which GOOD names; in "free block
  // claims more room" a free block at 4 claims 48 bytes and would run past 44, where GOOD is.
  const Case cases[] = {
      {"plist is not XML", goodDb, "\x89PNG\r\n\x1a\n garbage", true, mapLine, QByteArray()},
      {"plist truncated", goodDb, lmtPlist(goodEntry).left(70), true, mapLine, QByteArray()},
      {"plist root is an array", goodDb, "<plist version=\"1.0\"><array/></plist>", true, mapLine, QByteArray()},
      {"plist declares entities", goodDb,
       "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
       "<plist><dict><key>&b;</key><integer>4</integer></dict></plist>",
       true, mapLine, QByteArray()},
      {"key without value", goodDb, lmtPlist(goodEntry + "<key>LAST</key>"), true, mapLine, QByteArray()},
      {"odd values are skipped", goodDb,
       lmtPlist(goodEntry + "<key>S</key><string>4</string><key>N</key><integer>-4</integer>"
                            "<key>H</key><integer>99999999999</integer><key>T</key><integer>4x</integer>"
                            "<key>free</key><array><array><integer>44</integer></array><string/></array>"),
       true, QString(), good},
      {"offset past the end", goodDb, lmtPlist(goodEntry + "<key>PAST</key><integer>4000</integer>"), true, mapLine,
       good},
      {"offset inside the counter", goodDb, lmtPlist(goodEntry + "<key>LOW</key><integer>2</integer>"), true, mapLine,
       good},
      {"two GUIDs share a block", goodDb,
       lmtPlist(goodEntry + "<key>TWIN</key><integer>44</integer><key>TWIN2</key><integer>44</integer>"), true, mapLine,
       good},
      {"length past its block", lmtDatabase(20, {{32, 32, good}, {16, 200, lmtBytes('o', 16)}}),
       lmtPlist(goodEntry + "<key>LONG</key><integer>44</integer>"), true,
       QStringLiteral("Can't read locator database: ") + damaged, good},
      {"capacity past the end", lmtDatabase(20, {{32, 32, good}, {9000, 16, lmtBytes('o', 16)}}),
       lmtPlist(goodEntry + "<key>WIDE</key><integer>44</integer>"), true,
       QStringLiteral("Can't read locator database: ") + damaged, good},
      {"block starts inside another", goodDb, lmtPlist(goodEntry + "<key>IN</key><integer>12</integer>"), true,
       QStringLiteral("Can't read locator database: ") + damaged, good},
      {"capacity reaches into the next block",
       lmtDatabase(20, {{64, 8, lmtBytes('w', 8)}, {16, 16, lmtBytes('o', 16)}}) + lmtBytes('z', 40),
       lmtPlist("<key>GOOD</key><integer>20</integer><key>WIDE</key><integer>4</integer>"), true, QString(),
       lmtBytes('o', 16)},
      {"free block in use", goodDb,
       lmtPlist(goodEntry + "<key>free</key><array><array><integer>4</integer><integer>32</integer>"
                            "<integer>0</integer></array></array>"),
       true, mapLine, good},
      {"free list repeats a block", goodDb,
       lmtPlist(goodEntry + "<key>free</key><array>"
                            "<array><integer>44</integer><integer>16</integer><integer>0</integer></array>"
                            "<array><integer>44</integer><integer>16</integer><integer>0</integer></array></array>"),
       true, mapLine, good},
      {"free block claims more room", goodDb,
       lmtPlist("<key>GOOD</key><integer>44</integer><key>free</key><array>"
                "<array><integer>4</integer><integer>48</integer><integer>0</integer></array></array>"),
       true, QStringLiteral("Can't read locator database: ") + damaged, lmtBytes('o', 16)},
      {"free block past the end", goodDb,
       lmtPlist(goodEntry + "<key>free</key><array>"
                            "<array><integer>44</integer><integer>4000</integer><integer>0</integer></array></array>"),
       true, mapLine, good},
      {"database shorter than its counter", QByteArray("\x01\x02", 2), lmtPlist(goodEntry), false,
       QStringLiteral("Can't read locator database seq# (%1/locators.database): ") + damaged, QByteArray()},
  };

  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a folder of its own, damaged0, damaged1 and so on.
    const QString dir = home.file(QStringLiteral("damaged%1/x").arg(index++)).chopped(2);
    ASSERT_TRUE(zvtest::writeFile(dir + QLatin1String("/locators.database"), c.database));
    if (!c.plist.isNull()) {
      ASSERT_TRUE(zvtest::writeFile(dir + QLatin1String("/locators.plist"), c.plist));
    }
    // replace rather than arg, so only the "%1" placeholder is filled in with the folder.
    const QString expectedLine = QString(c.logLine).replace(QLatin1String("%1"), dir);
    // The log file is removed so the expected line can only come from this case.
    KXLogger::sharedInstance().shutDown();
    QFile::remove(KXLogger::logFilePath());

    auto store = ZPLocatorManager::open(dir);
    // Only a database too short for its counter keeps the store from opening.
    EXPECT_EQ(bool(store), c.opens);
    if (!store) {
      EXPECT_TRUE(logText().contains(expectedLine)) << qPrintable(logText());
      continue;
    }
    // Reads every GUID any case names, so each damaged entry is looked up at least once.
    for (const char* guid : {"GOOD", "PAST", "LOW", "TWIN", "TWIN2", "LONG", "WIDE", "IN", "S", "N", "H", "T"})
      (void)store->archiveForGuid(QString::fromLatin1(guid));
    EXPECT_EQ(store->archiveForGuid(QStringLiteral("GOOD")), c.goodArchive);
    // Give every other GUID a bigger locator, let the free list ripen, and store more.
    for (int round = 0; round < 7; ++round) {
      for (const char* guid : {"PAST", "LOW", "TWIN", "LONG", "WIDE", "IN", "NEW1"})
        store->setArchiveForGuid(lmtBytes(char('0' + round), 8 + round * 3), QString::fromLatin1(guid));
      store->setArchiveForGuid(lmtBytes('t', 8), QStringLiteral("tick") + QString::number(round));
      EXPECT_TRUE(store->save());
    }
    for (const char* guid : {"NEW1", "PAST", "LOW", "TWIN", "LONG", "WIDE", "IN"})
      EXPECT_EQ(store->archiveForGuid(QString::fromLatin1(guid)), lmtBytes('6', 26)) << guid;
    EXPECT_EQ(store->archiveForGuid(QStringLiteral("GOOD")), c.goodArchive);
    // Whatever the map said, the first block still holds what it held.
    EXPECT_EQ(zvtest::readFile(dir + QLatin1String("/locators.database")).mid(4, 40), c.database.mid(4, 40));
    store.reset();
    // The log is checked after the store has been destroyed.
    if (!c.logLine.isEmpty()) {
      EXPECT_TRUE(logText().contains(expectedLine)) << qPrintable(logText());
    }

    // The saved state opens again, keeping NEW1 and GOOD as read before.
    auto reopened = ZPLocatorManager::open(dir);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->archiveForGuid(QStringLiteral("NEW1")), lmtBytes('6', 26));
    EXPECT_EQ(reopened->archiveForGuid(QStringLiteral("GOOD")), c.goodArchive);
  }
}

TEST_F(ZPLocatorManagerTest, DatabaseThatCannotBeOpenedLeavesNoStore) {
  // A folder at the database's path cannot be opened as a file.
  ASSERT_TRUE(QDir().mkpath(databasePath()));  // a folder where the database should be
  EXPECT_FALSE(ZPLocatorManager::open(folder));
  EXPECT_TRUE(logText().contains(QStringLiteral("Can't open locator database %1: ").arg(databasePath())))
      << qPrintable(logText());
  // The store folder "gone" does not exist, and opening does not make it.
  const QString missing = home.file(QStringLiteral("nowhere/deeper/x")).chopped(2) + QLatin1String("/gone");
  EXPECT_FALSE(ZPLocatorManager::open(missing));
  EXPECT_TRUE(logText().contains(QStringLiteral("Can't create locator database at %1/locators.database").arg(missing)));
}

TEST_F(ZPLocatorManagerTest, LocatorsRoundTripThroughTheirBinaryArchive) {
  // A non-ASCII folder name checks that the path survives the archive.
  const QString path = home.file(QStringLiteral("Pictures/été/a.jpg"));
  ASSERT_TRUE(zvtest::writeFile(path, "jpeg"));
  // A locator built for a file that exists; its archive is what setLocator stores.
  const KXFileLocator locator(path);
  {
    // The store is destroyed at the end of this scope, which saves G's block.
    auto store = ZPLocatorManager::open(folder);
    ASSERT_TRUE(store->setLocator(locator, QStringLiteral("G")));
  }
  auto store = ZPLocatorManager::open(folder);
  const std::optional<KXFileLocator> back = store->locatorForGuid(QStringLiteral("G"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->path(), path);
  EXPECT_EQ(back->bookmark(), locator.bookmark());
  EXPECT_EQ(back->method(), locator.method());
  EXPECT_FALSE(store->locatorForGuid(QStringLiteral("H")));
  // A block that holds no locator (another version byte) reads as none.
  ASSERT_TRUE(store->setArchiveForGuid(QByteArray(20, '\x01'), QStringLiteral("H")));
  EXPECT_FALSE(store->locatorForGuid(QStringLiteral("H")));
}

// A library folder from elsewhere may hold links in the store's places: the store never reads,
// writes or truncates through them.
TEST_F(ZPLocatorManagerTest, LinksInTheStoresPlacesAreNeverFollowed) {
  // The victim file's contents must never change, whichever link the store meets.
  const QString victim = home.file(QStringLiteral("precious.txt"));
  ASSERT_TRUE(zvtest::writeFile(victim, "precious words"));
  ASSERT_TRUE(QDir().mkpath(folder));

  // A symbolic link at the database's path makes opening fail with this message.
  ASSERT_TRUE(QFile::link(victim, databasePath()));
  EXPECT_FALSE(ZPLocatorManager::open(folder));
  EXPECT_TRUE(logText().contains(
      QStringLiteral("Can't open locator database %1: The file can't be opened").arg(databasePath())))
      << qPrintable(logText());
  ASSERT_TRUE(QFile::remove(databasePath()));

  // A link at the map's path: the store opens, logs that the map is unreadable and starts empty.
  ASSERT_TRUE(QFile::link(victim, plistPath()));
  {
    auto store = ZPLocatorManager::open(folder);
    ASSERT_TRUE(store);
    EXPECT_TRUE(logText().contains(QStringLiteral("Can't read locator GUID map at %1").arg(plistPath())));
    ASSERT_TRUE(store->setArchiveForGuid(lmtBytes('a', 20), QStringLiteral("A")));
    ASSERT_TRUE(store->save());
  }
  // The save replaced the link with a regular file rather than writing through it.
  EXPECT_FALSE(QFileInfo(plistPath()).isSymLink());
  EXPECT_TRUE(zvtest::readFile(plistPath()).contains("<key>A</key>"));

  const QString copyFolder = home.file(QStringLiteral("Copy/x")).chopped(2);
  // Links at both target paths of the compact copy are replaced in the same way.
  ASSERT_TRUE(QFile::link(victim, copyFolder + QLatin1String("/locators.database")));
  ASSERT_TRUE(QFile::link(victim, copyFolder + QLatin1String("/locators.plist")));
  auto store = ZPLocatorManager::open(folder);
  ASSERT_TRUE(store->saveTo(copyFolder, QStringList{QStringLiteral("A")}));
  EXPECT_FALSE(QFileInfo(copyFolder + QLatin1String("/locators.database")).isSymLink());
  // Neither the save nor the copy changed the victim.
  EXPECT_EQ(zvtest::readFile(victim), "precious words");
}
