#include "Bookmark.h"
#include "MountTable.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Status = BookmarkResolution::Status;

struct BookmarkFixture : ::testing::Test {
  zvtest::ScopedHome home;
  QString file(const QString& relative) const { return home.file(relative); }
  QString make(const QString& relative, const QByteArray& bytes = "photo bytes") {
    const QString p = file(relative);
    EXPECT_TRUE(zvtest::writeFile(p, bytes));
    return p;
  }
  static bool move(const QString& from, const QString& to) {
    QDir().mkpath(QFileInfo(to).path());
    return QFile::rename(from, to);
  }
};

}  // namespace

TEST_F(BookmarkFixture, FindsTheFileWhereItIsAndAfterItMovedWhileNothingRan) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {"renamed", "Pictures/2024/a.jpg", "Pictures/2024/renamed.jpg"},
      {"into a subfolder", "Pictures/2024/b.jpg", "Pictures/2024/March/Trip/b.jpg"},
      {"to another folder", "Pictures/2024/c.jpg", "Pictures/Other/c.jpg"},
      {"folder gone, file two levels up", "Pictures/Old/Deep/d.jpg", "Pictures/d.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString from = make(QString::fromLatin1(c.from), QByteArray(c.name));
    const QByteArray bookmark = Bookmark::create(from);
    ASSERT_FALSE(bookmark.isEmpty());
    BookmarkResolution here = Bookmark::resolve(bookmark);
    EXPECT_EQ(here.status, Status::Found);
    EXPECT_EQ(here.path, from);

    const QString to = file(QString::fromLatin1(c.to));
    ASSERT_TRUE(move(from, to));
    if (QString::fromLatin1(c.name).startsWith(QLatin1String("folder gone"))) {
      ASSERT_TRUE(QDir(file(QStringLiteral("Pictures/Old"))).removeRecursively());
    }
    BookmarkResolution moved = Bookmark::resolve(bookmark);
    EXPECT_EQ(moved.status, Status::Stale);
    EXPECT_EQ(moved.path, to);
    EXPECT_FALSE(moved.folder);
  }
}

// A program that rewrites files as new files renamed over their names frees each old inode, and
// the system gives it to the next file made: of the same size, in the same folder. A file found
// by the inode alone is not taken unless its name or its time is the one recorded too; the file
// moved or renamed untouched still is.
TEST_F(BookmarkFixture, AFileGivenTheOldInodeOfAnotherIsNotTakenForIt) {
  const QByteArray bytes(3000, 'a');
  const QString a = make(QStringLiteral("q/a.jpg"), bytes);
  const QString b = make(QStringLiteral("q/b.jpg"), QByteArray(3000, 'b'));
  const QByteArray bookmark = Bookmark::create(a);
  ASSERT_FALSE(bookmark.isEmpty());
  // a.jpg rewritten: a new file under its name. Its old inode, kept by a hard link, is written
  // over in place and renamed over b.jpg, as if the system had given it to b.jpg's new file.
  const QString keep = file(QStringLiteral("q/.keep"));
  ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(keep).constData()), 0);
  const QString beside = file(QStringLiteral("q/a.jpg.tmp"));
  ASSERT_TRUE(zvtest::writeFile(beside, QByteArray(3000, 'A')));
  ASSERT_TRUE(QFile::rename(beside, a) || (QFile::remove(a) && QFile::rename(beside, a)));
  ASSERT_TRUE(zvtest::writeFile(keep, QByteArray(3000, 'B')));
  ASSERT_EQ(::rename(QFile::encodeName(keep).constData(), QFile::encodeName(b).constData()), 0);
  std::optional<BookmarkRecord> record = Bookmark::decode(bookmark);
  ASSERT_TRUE(record);
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(b).constData(), &st), 0);
  ASSERT_EQ(std::uint64_t(st.st_ino), record->inode);
  ASSERT_EQ(std::uint64_t(st.st_size), record->size);

  ASSERT_TRUE(move(file(QStringLiteral("q")), file(QStringLiteral("q2"))));
  const BookmarkResolution r = Bookmark::resolve(bookmark);
  EXPECT_EQ(r.status, Status::Missing) << r.path.toStdString();

  // The bookmark made of a.jpg as it is now finds it in the renamed folder.
  const QString now = file(QStringLiteral("q2/a.jpg"));
  const QByteArray renewed = Bookmark::create(now);
  ASSERT_TRUE(move(file(QStringLiteral("q2")), file(QStringLiteral("q3"))));
  const BookmarkResolution found = Bookmark::resolve(renewed);
  EXPECT_EQ(found.status, Status::Stale);
  EXPECT_EQ(found.path, file(QStringLiteral("q3/a.jpg")));
}

// describes() tells a bookmark that no longer fits the file at its path: rewritten under its
// name, written in place, or given back its time but not its inode.
TEST_F(BookmarkFixture, DescribesTheFileAtItsPathOnlyAsItWas) {
  const QString p = make(QStringLiteral("Pictures/d.jpg"), QByteArray(100, 'd'));
  const QByteArray bookmark = Bookmark::create(p);
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0);
  EXPECT_TRUE(Bookmark::describes(bookmark, p, st));
  EXPECT_FALSE(Bookmark::describes(bookmark, file(QStringLiteral("Pictures/e.jpg")), st));
  EXPECT_FALSE(Bookmark::describes(QByteArray(), p, st));
  EXPECT_FALSE(Bookmark::describes(bookmark.left(bookmark.size() - 1), p, st));
  struct stat other = st;
  other.st_ino += 1;
  EXPECT_FALSE(Bookmark::describes(bookmark, p, other));
  other = st;
  other.st_mtim.tv_nsec = (other.st_mtim.tv_nsec + 1) % 1000000000;
  EXPECT_FALSE(Bookmark::describes(bookmark, p, other));
  other = st;
  other.st_size += 1;
  EXPECT_FALSE(Bookmark::describes(bookmark, p, other));
}

TEST_F(BookmarkFixture, FindsAMovedFolder) {
  const QString folder = file(QStringLiteral("Albums/Summer"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QByteArray bookmark = Bookmark::create(folder);
  ASSERT_FALSE(bookmark.isEmpty());
  const QString to = file(QStringLiteral("Albums/2023/Summer renamed"));
  ASSERT_TRUE(move(folder, to));
  BookmarkResolution r = Bookmark::resolve(bookmark);
  EXPECT_EQ(r.status, Status::Stale);
  EXPECT_EQ(r.path, to);
  EXPECT_TRUE(r.folder);
}

TEST_F(BookmarkFixture, DeletedOrReplacedFileIsMissing) {
  const QString p = make(QStringLiteral("Pictures/gone.jpg"));
  const QByteArray bookmark = Bookmark::create(p);
  ASSERT_TRUE(QFile::remove(p));
  // Another file of another size in the same folder is not taken for it.
  make(QStringLiteral("Pictures/other.jpg"), QByteArray(5000, 'x'));
  BookmarkResolution r = Bookmark::resolve(bookmark);
  EXPECT_EQ(r.status, Status::Missing);
  EXPECT_TRUE(r.path.isEmpty());
  EXPECT_TRUE(Bookmark::create(p).isEmpty());
}

TEST_F(BookmarkFixture, FindsTheSamePathBelowTheFileSystemsNewMountPoint) {
  // As if the disk had been mounted elsewhere before: the last known path doesn't exist, the
  // path below the file system's root does.
  const QString p = make(QStringLiteral("Pictures/mounted.jpg"));
  std::optional<BookmarkRecord> r = Bookmark::decode(Bookmark::create(p));
  ASSERT_TRUE(r);
  r->path = QStringLiteral("/media/olddisk") + r->relativePath;
  BookmarkResolution res = Bookmark::resolve(Bookmark::encode(*r));
  EXPECT_EQ(res.status, Status::Stale);
  EXPECT_EQ(QFileInfo(res.path).canonicalFilePath(), QFileInfo(p).canonicalFilePath());
}

TEST_F(BookmarkFixture, SearchStaysWithinItsLimits) {
  // The moved file lies deeper than the search goes: it is reported missing, not searched for
  // without end.
  const QString p = make(QStringLiteral("Deep/x.jpg"));
  const QByteArray bookmark = Bookmark::create(p);
  QString deep = QStringLiteral("Deep");
  for (int i = 0; i <= Bookmark::kSearchDepth + 1; ++i) deep += QStringLiteral("/d");
  ASSERT_TRUE(move(p, file(deep + QStringLiteral("/x.jpg"))));
  EXPECT_EQ(Bookmark::resolve(bookmark).status, Status::Missing);

  // A folder with more entries than the search may look at: the file one level down, behind
  // all of them in breadth-first order, is not reached.
  const QString q = make(QStringLiteral("Huge/y.jpg"));
  const QByteArray huge = Bookmark::create(q);
  for (int i = 0; i < Bookmark::kSearchEntries; ++i)
    ASSERT_TRUE(QFile(file(QStringLiteral("Huge/f%1").arg(i))).open(QIODevice::WriteOnly));
  ASSERT_TRUE(move(q, file(QStringLiteral("Huge/sub/y.jpg"))));
  EXPECT_EQ(Bookmark::resolve(huge).status, Status::Missing);
}

TEST(Bookmark, ForeignAndDamagedBytesAreNeverResolved) {
  zvtest::ScopedHome home;
  const QString p = home.file(QStringLiteral("a.jpg"));
  ASSERT_TRUE(zvtest::writeFile(p, "abc"));
  const QByteArray good = Bookmark::create(p);
  ASSERT_TRUE(Bookmark::decode(good));
  auto withU32 = [&](int at, quint32 v) {
    QByteArray b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
    return b;
  };
  const std::optional<BookmarkRecord> rec = Bookmark::decode(good);
  const int pathLengthAt =
      40 + 4 + int(QFile::encodeName(rec->fileSystemID).size()) + 4 + int(QFile::encodeName(rec->relativePath).size());
  BookmarkRecord dotdot = *rec;
  dotdot.relativePath = QStringLiteral("/../../etc/passwd");
  BookmarkRecord relative = *rec;
  relative.path = QStringLiteral("a.jpg");
  BookmarkRecord noFS = *rec;
  noFS.fileSystemID.clear();
  struct Case {
    const char* name;
    QByteArray bytes;
    Status status;
  };
  QByteArray version2 = good;
  version2[4] = 2;
  QByteArray flags = good;
  flags[6] = 7;
  const Case cases[] = {
      {"another system's bookmark", QByteArray("book\x00\x00\x00\x01 other bytes", 20), Status::Foreign},
      {"empty", QByteArray(), Status::Foreign},
      {"magic only", QByteArray("ZVBM"), Status::Damaged},
      {"newer version", version2, Status::Damaged},
      {"unknown flags", flags, Status::Damaged},
      {"truncated header", good.left(30), Status::Damaged},
      {"truncated string", good.left(good.size() - 1), Status::Damaged},
      {"trailing bytes", good + "x", Status::Damaged},
      {"length past the record", withU32(40, quint32(good.size())), Status::Damaged},
      {"length 0xFFFFFFFF", withU32(40, 0xFFFFFFFFu), Status::Damaged},
      {"path length past the record", withU32(pathLengthAt, 0xFFFFFFF0u), Status::Damaged},
      {"dot-dot components", Bookmark::encode(dotdot), Status::Damaged},
      {"relative path", Bookmark::encode(relative), Status::Damaged},
      {"no file system", Bookmark::encode(noFS), Status::Damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BookmarkResolution r = Bookmark::resolve(c.bytes);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.path.isEmpty());
    EXPECT_FALSE(Bookmark::decode(c.bytes));
  }
}

TEST(MountTable, ParsesMountInfoAndPicksTheInnermostMount) {
  const QByteArray text =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
      "40 28 8:3 / /media/My\\040Disk rw,nosuid shared:5 master:2 - ext4 /dev/sda3 rw\n"
      "41 28 8:2 /home/shared /srv/bind rw - ext4 /dev/sda2 rw\n"
      "garbage line\n"
      "50 28 x:y / /bad rw - ext4 /dev/sdz rw\n";
  const std::vector<MountEntry> m = MountTable::parse(text);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[2].mountPoint, QStringLiteral("/media/My Disk"));
  EXPECT_EQ(m[2].source, QStringLiteral("/dev/sda3"));
  EXPECT_EQ(m[2].device, MountTable::makeDevice(8, 3));
  EXPECT_EQ(m[3].root, QStringLiteral("/home/shared"));
  MountEntry e;
  ASSERT_TRUE(MountTable::entryForPath(m, QStringLiteral("/media/My Disk/x.jpg"), MountTable::makeDevice(8, 3), &e));
  EXPECT_EQ(e.mountPoint, QStringLiteral("/media/My Disk"));
  ASSERT_TRUE(MountTable::entryForPath(m, QStringLiteral("/srv/bind/y"), MountTable::makeDevice(8, 2), &e));
  EXPECT_EQ(e.mountPoint, QStringLiteral("/srv/bind"));
  ASSERT_TRUE(MountTable::entryForPath(m, QStringLiteral("/srv/bindery"), MountTable::makeDevice(8, 2), &e));
  EXPECT_EQ(e.mountPoint, QStringLiteral("/"));
  EXPECT_FALSE(MountTable::entryForPath(m, QStringLiteral("/x"), MountTable::makeDevice(9, 9), &e));
  EXPECT_EQ(MountTable::fileSystemID(MountEntry{MountTable::makeDevice(0, 77), "/", "/none", "tmpfs"}),
            QStringLiteral("dev:0:77"));
  EXPECT_EQ(MountTable::mountsOf(m, QStringLiteral("dev:8:2")).size(), 2u);
  for (const char* bad : {"dev:8", "dev:a:b", "uuid:", "uuid:../../sda", "uuid:no-such-uuid", "other"})
    EXPECT_TRUE(MountTable::mountsOf(m, QString::fromLatin1(bad)).empty()) << bad;
}
