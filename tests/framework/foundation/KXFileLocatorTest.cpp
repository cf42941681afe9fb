/*
 * Checks how KXFileLocator archives itself, how it reads archives back and how it finds its file
 * again. Text archives are compared character by character, binary archives byte by byte, and both
 * are read back. Malformed input must be rejected, and the tests check which log line each
 * rejection adds. Later tests move, rewrite and delete real files under a scoped home folder, then
 * check that verify either follows the file through its bookmark or reports it missing. Locators
 * built with plainLocator carry only what their setters give. Locators built from a path make
 * their own bookmark.
 */
#include "Bookmark.h"
#include "KXFileLocator.h"
#include "KXLogger.h"
#include "KXPaths.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct KXFileLocatorTest : ::testing::Test {
  void SetUp() override { KXLogger::sharedInstance().shutDown(); }
  void TearDown() override { KXLogger::sharedInstance().shutDown(); }
  // Reads the whole log file. Callers keep its length before a call so that only the lines that
  // call added are compared.
  QString logText() const { return QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath())); }
  // Uses EXPECT rather than ASSERT, so a failed write is reported but the test goes on. The
  // returned path is absolute under the scoped home.
  QString make(const QString& relative, const QByteArray& bytes = "jpeg") {
    const QString p = home.file(relative);
    EXPECT_TRUE(zvtest::writeFile(p, bytes));
    return p;
  }
  // Each byte is i*7+3 truncated to char, so the values cover the whole byte range. The 300 bytes
  // make exactly 400 base64 characters with no padding.
  static QByteArray bytes300() {
    QByteArray b;
    for (int i = 0; i < 300; ++i) b += char(i * 7 + 3);
    return b;
  }
  zvtest::ScopedHome home;
};

// Sets the fields directly, so no bookmark is made and the method stays local whatever the path
// says.
KXFileLocator plainLocator(const QString& path, bool sandboxed = false, const QByteArray& bookmark = {}) {
  KXFileLocator l;
  l.setMethod(KXFileLocator::kMethodLocal);
  l.setPath(path);
  l.setSandboxed(sandboxed);
  l.setBookmark(bookmark);
  return l;
}

}  // namespace

TEST_F(KXFileLocatorTest, TextArchiveWithoutBookmark) {
  const QString path = HomeFolderPath() + QStringLiteral("/Pictures/a.jpg");
  // The home prefix is written as ~. The '.' in the path is escaped as %2E so that dots only
  // separate fields, and the sandboxed flag shows as "sb".
  const QString text = plainLocator(path, true).archive(false);
  EXPECT_EQ(text, QStringLiteral("_local_.~%2FPictures%2Fa%2Ejpg.sb..."));
  std::optional<KXFileLocator> back = KXFileLocator::fromArchive(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->path(), path);
  EXPECT_EQ(back->method(), KXFileLocator::kMethodLocal);
  EXPECT_FALSE(back->isSandboxed());  // only read with a bookmark
  EXPECT_TRUE(back->bookmark().isEmpty());

  const QString accent = QStringLiteral("/data/caf\u00e9 1.jpg");
  // The é is written as its two UTF-8 bytes, %C3%A9, and the space as %20. A path outside home
  // keeps its leading slash, escaped as %2F.
  EXPECT_EQ(plainLocator(accent).archive(false), QStringLiteral("_local_.%2Fdata%2Fcaf%C3%A9%201%2Ejpg...."));
  EXPECT_EQ(KXFileLocator::fromArchive(plainLocator(accent).archive(false))->path(), accent);
  // Dashes around the method name are read the same as underscores.
  const std::optional<KXFileLocator> dashed = KXFileLocator::fromArchive(QStringLiteral("-local-.%2Fx...."));
  ASSERT_TRUE(dashed);
  EXPECT_EQ(dashed->method(), KXFileLocator::kMethodLocal);
  EXPECT_EQ(dashed->path(), QStringLiteral("/x"));
  // A default locator still writes every separator; only the method name _nil_ shows.
  EXPECT_EQ(KXFileLocator().archive(false), QStringLiteral("_nil_....."));
}

TEST_F(KXFileLocatorTest, TextArchiveWithBookmarkIsByteExact) {
  const QByteArray bookmark = bytes300();
  const QString base64 = QString::fromLatin1(bookmark.toBase64());
  // 300 bytes / 3 × 4 = 400 characters.
  ASSERT_EQ(base64.size(), 400);
  QString lines;
  // 400 characters split into lines of 76 gives six lines, the last holding 20 characters, joined
  // by five '\n'.
  for (int at = 0; at < 400; at += 76) lines += (at ? QStringLiteral("\n") : QString()) + base64.mid(at, 76);
  // This builds the expected escaping: letters and digits stay, and '+', '/' and '=' become %2B,
  // %2F and %3D. A newline stays raw, or becomes %0A when returns is true.
  auto escaped = [&](bool returns) {
    QString e;
    for (QChar c : lines) {
      if (c.isLetterOrNumber())
        e += c;
      else if (c == QLatin1Char('\n') && !returns)
        e += c;
      else
        e += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    }
    return e;
  };
  const KXFileLocator l = plainLocator(QStringLiteral("/srv/p.jpg"), true, bookmark);
  for (bool returns : {false, true}) {
    const QString text = l.archive(returns);
    EXPECT_EQ(text, QStringLiteral("_local_.%2Fsrv%2Fp%2Ejpg.sb...") + escaped(returns));
    // Only archive(true) escapes the line breaks of the base64 text.
    EXPECT_EQ(text.contains(QLatin1Char('\n')), !returns);
    std::optional<KXFileLocator> back = KXFileLocator::fromArchive(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bookmark(), bookmark);
    EXPECT_TRUE(back->isSandboxed());
    EXPECT_EQ(back->path(), QStringLiteral("/srv/p.jpg"));
  }
}

TEST_F(KXFileLocatorTest, UnreadableTextArchivesFailCleanly) {
  struct Case {
    const char* text;
    const char* logged;  // null: nothing is logged
  };
  // The first two cases are rejected without logging. The rest log either "Malformed" (wrong field
  // count, bad escape, a UTF-8 byte missing its continuation, base64 with a space, an escaped
  // space or '*') or "Unknown" (a method name that isn't known).
  const Case cases[] = {
      {"_loc", nullptr},
      {"local.x....", nullptr},
      {"_local_.x...", "Malformed locator _local_.x..."},
      {"_local_.x......", "Malformed locator _local_.x......"},
      {"_other_.x....", "Unknown locator _other_.x...."},
      {"-.x....", "Unknown locator -.x...."},
      {"_local_.%ZZ....", "Malformed locator _local_.%ZZ...."},
      {"_local_.%C3....", "Malformed locator _local_.%C3...."},
      {"_local_.%2Fa....QU JD", "Malformed locator _local_.%2Fa....QU JD"},
      {"_local_.%2Fa....QU%20JD", "Malformed locator _local_.%2Fa....QU%20JD"},
      {"_local_.%2Fa....QU*D", "Malformed locator _local_.%2Fa....QU*D"},
      {"_local_.%2Fa....%FF%FE", "Malformed locator _local_.%2Fa....%FF%FE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const QString before = logText();
    EXPECT_FALSE(KXFileLocator::fromArchive(QString::fromUtf8(c.text)));
    // The slice starts at the old log length, so earlier lines can't satisfy the check.
    const QString added = logText().mid(before.size());
    if (c.logged)
      EXPECT_TRUE(added.endsWith(QStringLiteral(" ") + QString::fromUtf8(c.logged) + QLatin1Char('\n')))
          << added.toStdString();
    else
      EXPECT_TRUE(added.isEmpty());
  }
  // Only a variant holding an archive string can be read; an integer gives no locator.
  EXPECT_FALSE(KXFileLocator::fromObject(QVariant(42)));
  EXPECT_TRUE(KXFileLocator::fromObject(QVariant(QStringLiteral("_local_.%2Fa...."))));
  // Base64 with line breaks reads back.
  EXPECT_EQ(KXFileLocator::fromArchive(QStringLiteral("_local_.%2Fa....QUJ\nD"))->bookmark(), QByteArray("ABC"));
}

TEST_F(KXFileLocatorTest, BinaryArchiveIsByteExact) {
  const QByteArray bookmark = bytes300();
  const KXFileLocator l = plainLocator(QStringLiteral("/a/b/c.jpg"), true, bookmark);
  const QByteArray bin = l.createBinaryArchive();
  // 326 bytes = 16-byte header + 10-byte path + 300-byte bookmark.
  ASSERT_EQ(bin.size(), 326);
  // Byte 0 is 0 (the hostile test rejects 1 and 255 there). Byte 1 is 2 for this local locator,
  // byte 2 is 1 for sandboxed, and bytes 4–7 hold the path length 10, little-endian.
  EXPECT_EQ(bin.left(16), QByteArray("\x00\x02\x01\x00\x0a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16));
  EXPECT_EQ(bin.mid(16, 10), QByteArray("/a/b/c.jpg"));
  // The bookmark has no length field of its own; it is everything after the path.
  EXPECT_EQ(bin.mid(26), bookmark);
  std::optional<KXFileLocator> back = KXFileLocator::fromBinaryArchive(bin);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->path(), l.path());
  EXPECT_EQ(back->bookmark(), bookmark);
  EXPECT_EQ(back->method(), KXFileLocator::kMethodLocal);
  EXPECT_TRUE(back->isSandboxed());
  EXPECT_EQ(back->createBinaryArchive(), bin);

  const QByteArray none = KXFileLocator().createBinaryArchive();
  // An empty locator writes only a zeroed header, and that header reads back as a null path.
  EXPECT_EQ(none, QByteArray(16, '\0'));
  back = KXFileLocator::fromBinaryArchive(none);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->path().isNull());
  EXPECT_TRUE(back->bookmark().isEmpty());

  const QString accent = QStringLiteral("/caf\u00e9");
  EXPECT_EQ(KXFileLocator::fromBinaryArchive(plainLocator(accent).createBinaryArchive())->path(), accent);
}

TEST_F(KXFileLocatorTest, HostileBinaryArchivesFailCleanly) {
  // 16 + 10 + 2 = 28 bytes, with "BM" as the bookmark.
  const QByteArray good = plainLocator(QStringLiteral("/a/b/c.jpg"), false, "BM").createBinaryArchive();
  auto withLength = [&](quint32 v) {
    QByteArray b = good;
    // Overwrites the little-endian path length in bytes 4–7.
    for (int i = 0; i < 4; ++i) b[4 + i] = char((v >> (8 * i)) & 0xFF);
    return b;
  };
  auto withByte = [&](int at, char v) {
    QByteArray b = good;
    b[at] = v;
    return b;
  };
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  // Only 12 bytes follow the header, so a length of 13 runs past the record. 0xFFFFFFFF and
  // 0x80000000 test lengths that wrap or turn negative as an int.
  const Case cases[] = {
      {"empty", QByteArray()},
      {"shorter than the header", good.left(15)},
      {"version 1", withByte(0, 1)},
      {"version 255", withByte(0, char(0xFF))},
      {"path past the record", withLength(quint32(good.size() - 16 + 1))},
      {"length 0xFFFFFFFF", withLength(0xFFFFFFFFu)},
      {"length 0x80000000", withLength(0x80000000u)},
      {"unknown method", withByte(1, 9)},
      {"path not UTF-8", QByteArray("\x00\x02\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xfe", 18)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(KXFileLocator::fromBinaryArchive(c.bytes));
  }
  // The path may end exactly at the end of the record.
  std::optional<KXFileLocator> exact = KXFileLocator::fromBinaryArchive(withLength(quint32(good.size() - 16)));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->path(), QStringLiteral("/a/b/c.jpgBM"));
  EXPECT_TRUE(exact->bookmark().isEmpty());
}

TEST_F(KXFileLocatorTest, VerifyFollowsAMovedFileAndReportsAMissingOne) {
  const QString original = make(QStringLiteral("Pictures/2024/a.jpg"));
  // The path constructor makes a bookmark and picks the method from the path.
  KXFileLocator l(original);
  ASSERT_FALSE(l.bookmark().isEmpty());
  EXPECT_EQ(l.method(), KXFileLocator::kMethodLocal);
  bool changed = true;
  // verify is given true so the test can see it cleared to false for an unmoved file.
  EXPECT_TRUE(l.verify(&changed));
  EXPECT_FALSE(changed);
  EXPECT_FALSE(l.isFolder());

  // Moved while nothing ran, into a folder whose name makes it cloud based.
  const QString moved = home.file(QStringLiteral("Pictures/Dropbox/a renamed.jpg"));
  QDir().mkpath(QFileInfo(moved).path());
  ASSERT_TRUE(QFile::rename(original, moved));
  const QByteArray oldBookmark = l.bookmark();
  // The moved file is found through the bookmark. The path, the method (now taken from the Dropbox
  // folder name) and the bookmark are all renewed.
  EXPECT_TRUE(l.verify(&changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(l.path(), moved);
  EXPECT_EQ(l.method(), KXFileLocator::kMethodDropbox);
  EXPECT_NE(l.bookmark(), oldBookmark);  // a fresh bookmark for the new place
  // After renewal the locator matches the file, so a second verify reports no change.
  EXPECT_TRUE(l.verify(&changed));
  EXPECT_FALSE(changed);

  // The stored locator (both forms) finds it the same way.
  std::optional<KXFileLocator> stored = KXFileLocator::fromBinaryArchive(KXFileLocator(moved).createBinaryArchive());
  ASSERT_TRUE(stored);
  const QString third = home.file(QStringLiteral("Pictures/third.jpg"));
  ASSERT_TRUE(QFile::rename(moved, third));
  EXPECT_TRUE(stored->verify(&changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(stored->path(), third);

  ASSERT_TRUE(QFile::remove(third));
  KXError error;
  // With the file gone, verify fails without changing anything, and the error carries code 10.
  EXPECT_FALSE(stored->verify(&changed, false, &error));
  EXPECT_FALSE(changed);
  EXPECT_EQ(stored->path(), third);  // keeps its old path
  EXPECT_EQ(error.code, 10);
}

// Another program rewrote the file as a new file under its name (a new inode): found at its
// path, the locator renews its bookmark and says it changed, once; renamed with its folder
// afterwards, the file is found again by the renewed bookmark.
TEST_F(KXFileLocatorTest, VerifyRenewsTheBookmarkOfAFileRewrittenUnderItsName) {
  const QString original = make(QStringLiteral("Pictures/q/a.jpg"));
  KXFileLocator l(original);
  const QString beside = home.file(QStringLiteral("Pictures/q/a.jpg.tmp"));
  ASSERT_TRUE(zvtest::writeFile(beside, "rewritten photo bytes"));
  ASSERT_EQ(::rename(QFile::encodeName(beside).constData(), QFile::encodeName(original).constData()), 0);
  const QByteArray old = l.bookmark();
  bool changed = false;
  EXPECT_TRUE(l.verify(&changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(l.path(), original);
  EXPECT_NE(l.bookmark(), old);
  // The renewed bookmark equals a fresh one for the same path, so it points at the new inode.
  EXPECT_EQ(l.bookmark(), Bookmark::create(original));
  EXPECT_TRUE(l.verify(&changed));
  EXPECT_FALSE(changed);

  // Renaming the folder leaves only the renewed bookmark able to find the file.
  ASSERT_TRUE(QDir().rename(home.file(QStringLiteral("Pictures/q")), home.file(QStringLiteral("Pictures/q2"))));
  std::optional<KXFileLocator> stored = KXFileLocator::fromBinaryArchive(l.createBinaryArchive());
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->verify(&changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(stored->path(), home.file(QStringLiteral("Pictures/q2/a.jpg")));

  // Nothing at the path: followItemAtPath changes nothing.
  KXFileLocator gone = l;
  changed = false;
  // l's path still names the old folder, which no longer exists.
  EXPECT_FALSE(gone.followItemAtPath(&changed));
  EXPECT_FALSE(changed);
  EXPECT_EQ(gone.bookmark(), l.bookmark());
}

TEST_F(KXFileLocatorTest, ForeignBookmarkIsCarriedUnchangedAndNeverResolved) {
  // The explicit length of 34 keeps the embedded zero bytes.
  const QByteArray foreign("book\x00\x00\x02\x10 bytes from another system", 34);
  const KXFileLocator l = plainLocator(QStringLiteral("/Volumes/Photos/x.jpg"), true, foreign);
  EXPECT_EQ(KXFileLocator::fromArchive(l.archive(true))->bookmark(), foreign);
  EXPECT_EQ(KXFileLocator::fromBinaryArchive(l.createBinaryArchive())->bookmark(), foreign);
  KXFileLocator copy = l;
  bool changed = true;
  // The bookmark can't be resolved, so verify fails and leaves the path and bookmark as they were.
  EXPECT_FALSE(copy.verify(&changed));
  EXPECT_FALSE(changed);
  EXPECT_EQ(copy.bookmark(), foreign);
  EXPECT_EQ(copy.path(), l.path());
  // "/Volumes/" is dropped from the display text. On its own, as the next test shows, it is kept.
  EXPECT_EQ(copy.displayText(), QStringLiteral("Photos/x.jpg"));
}

// No fixture: methodFromPath and the other static calls here need no files.
TEST(KXFileLocator, MethodsAndQuestions) {
  struct Case {
    const char* path;
    std::int32_t method;
  };
  // "Dropbox2" does not count as a Dropbox folder. "google drive" matches in lower case with a
  // space, and an empty path is local.
  const Case cases[] = {
      {"/home/ann/Dropbox/photos/a.jpg", KXFileLocator::kMethodDropbox},
      {"/home/ann/Pictures/a.jpg", KXFileLocator::kMethodLocal},
      {"/home/ann/google drive/Dropbox2/a.jpg", KXFileLocator::kMethodGoogle},
      {"/home/ann/OneDrive/Dropbox/a.jpg", KXFileLocator::kMethodDropbox},  // the last match wins
      {"", KXFileLocator::kMethodLocal},
  };
  for (const Case& c : cases) EXPECT_EQ(KXFileLocator::methodFromPath(QString::fromUtf8(c.path)), c.method) << c.path;
  // A name counts only when both ends use the same mark. Mixed marks or a null name give 8, which
  // is not cloud based.
  EXPECT_EQ(KXFileLocator::methodFromName(QStringLiteral("_1drive_")), 7);
  EXPECT_EQ(KXFileLocator::methodFromName(QStringLiteral("-1drive-")), 7);
  EXPECT_EQ(KXFileLocator::methodFromName(QStringLiteral("_1drive-")), 8);
  EXPECT_EQ(KXFileLocator::methodFromName(QString()), 8);
  EXPECT_EQ(KXFileLocator::methodDisplayName(5), QStringLiteral("Google Drive"));
  EXPECT_TRUE(KXFileLocator::methodDisplayName(2).isNull());
  EXPECT_TRUE(KXFileLocator::isMethodCloudBased(7));
  EXPECT_FALSE(KXFileLocator::isMethodCloudBased(3));
  EXPECT_FALSE(KXFileLocator::isMethodCloudBased(8));
  // A default locator's path is null, so it matches a null string but not an empty one.
  EXPECT_TRUE(KXFileLocator().isEqualToPath(QString()));
  EXPECT_FALSE(KXFileLocator().isEqualToPath(QStringLiteral("")));
  EXPECT_TRUE(plainLocator(QStringLiteral("/a")) == plainLocator(QStringLiteral("/a")));
  EXPECT_EQ(plainLocator(QStringLiteral("/Volumes/")).displayText(), QStringLiteral("/Volumes/"));
  KXFileLocator local = plainLocator(QStringLiteral("/a"));
  // A local locator's service counts as running. A kMethodCloud one's does not, and runService
  // fails.
  EXPECT_TRUE(local.isServiceRunning());
  KXFileLocator cloud = plainLocator(QStringLiteral("/a"));
  cloud.setMethod(KXFileLocator::kMethodCloud);
  EXPECT_FALSE(cloud.isServiceRunning());
  EXPECT_FALSE(cloud.runService());
}

TEST_F(KXFileLocatorTest, TrashQuestion) {
  const QString trash = PathForUserFolder(kKXFolderTrash);
  ASSERT_FALSE(trash.isEmpty());
  // A file under the trash folder's files subfolder counts as in the Trash.
  EXPECT_TRUE(plainLocator(trash + QStringLiteral("/files/a.jpg")).isInTrash());
  EXPECT_FALSE(plainLocator(home.file(QStringLiteral("Pictures/a.jpg"))).isInTrash());
}
