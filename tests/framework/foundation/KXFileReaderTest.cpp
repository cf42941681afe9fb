/*
 * Checks the error-code sentences, the errno-to-code mapping by operation kind, and the reader and
 * reader-writer file classes against real files. Each file test works under a zvtest::ScopedHome
 * and opens files with create, which returns null on failure and can hand the code out through a
 * pointer. The writer tests check that the cached size follows writes and truncation, that full
 * disks, short writes and concurrent writes are reported correctly, and that a failed size query
 * is written to the shared log.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QString>

#include <sys/resource.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "KXError.h"
#include "KXErrorCodes.h"
#include "KXFileReader.h"
#include "KXFileReaderWriter.h"
#include "KXLogger.h"
#include "TestEnv.h"

TEST(KXErrorCodes, SentencesAndOutOfRangeCodes) {
  EXPECT_EQ(KXErrorDescription(0), "Unknown error");
  EXPECT_EQ(KXErrorDescription(3), "The disk is full");
  EXPECT_EQ(KXErrorDescription(11), "You don't have permission to access the file or the folder it's in");
  EXPECT_EQ(KXErrorDescription(17), "An item can't be encoded");
  // Codes just past the last sentence (18, 25), large values, negatives and the smallest int all
  // give "Unknown error", so the lookup must be bounded at both ends.
  for (int code : {18, 25, 1000, -1, -2147483647 - 1}) EXPECT_EQ(KXErrorDescription(code), "Unknown error") << code;
  EXPECT_EQ(KXError::withCode(25).reasonText(), "Unknown error");
  EXPECT_EQ(KXError::withCode(10).code, 10);
}

// The same errno gives different codes by kind: ENOENT is 4 for kind 1, 13 for kind 2, 3 for kind
// 3 and 10 for kind 7. Errno 0 gives 0, and EIO falls back to 9 for kind 1 and for the unlisted
// kind 0.
TEST(KXErrorCodes, ErrnoMappingByOperationKind) {
  struct Case {
    int kind, err, code;
  } cases[] = {
      {1, 0, 0},          {2, 0, 0},       {1, EPERM, 11},   {3, EACCES, 11}, {2, EROFS, 11}, {1, ENOLINK, 11},
      {1, ENOENT, 4},     {2, ENOENT, 13}, {3, ENOENT, 3},   {7, ENOENT, 10}, {1, EINTR, 2},  {2, EBUSY, 2},
      {3, EAGAIN, 2},     {1, EEXIST, 4},  {1, ENOTDIR, 10}, {1, EISDIR, 10}, {1, ELOOP, 10}, {1, ENAMETOOLONG, 10},
      {1, EMULTIHOP, 10}, {3, EFBIG, 1},   {3, ENOSPC, 3},   {2, ERANGE, 12}, {2, EIO, 13},   {3, EIO, 16},
      {1, EIO, 9},        {0, EIO, 9},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertUnixErrorCore(c.kind, c.err), c.code) << c.kind << "/" << c.err;
}

TEST(KXErrorCodes, ReasonStraightensTypographicQuotes) {
  // reasonText turns curly double and single quotes, including the apostrophe, into their ASCII
  // forms.
  KXError e = KXError::withReason(QString::fromUtf8("The file \u201CA\u201D isn\u2019t \u2018here\u2019"));
  EXPECT_EQ(e.reasonText(), "The file \"A\" isn't 'here'");
}

TEST(KXFileReader, OpenFailuresHandOutCodes) {
  zvtest::ScopedHome home;
  int code = -1;
  EXPECT_EQ(KXFileReader::create(home.file("missing.bin"), &code), nullptr);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(KXErrorDescription(code), "A new file already exists, or an old file doesn't exist");

  code = -1;
  // A directory opened by either class, and an empty path, all fail with code 10.
  EXPECT_EQ(KXFileReaderWriter::create(home.path(), &code), nullptr);
  EXPECT_EQ(code, 10);
  code = -1;
  EXPECT_EQ(KXFileReader::create(home.path(), &code), nullptr);
  EXPECT_EQ(code, 10);
  code = -1;
  EXPECT_EQ(KXFileReader::create(QString(), &code), nullptr);
  EXPECT_EQ(code, 10);

  // A file is never created by opening it.
  EXPECT_FALSE(QFile::exists(home.file("missing.bin")));

  ASSERT_TRUE(zvtest::writeFile(home.file("x.bin"), "abc"));
  code = -1;
  auto reader = KXFileReader::create(home.file("x.bin"), &code);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(reader->fileSize(), 3u);
  EXPECT_EQ(reader->filePath(), home.file("x.bin"));
  // 4096 is the chunk that readDataFrom and readBlock return below.
  EXPECT_EQ(KXFileReader::blockSize(), 4096);
}

TEST(KXFileReader, ReadsRangesAndBlocks) {
  zvtest::ScopedHome home;
  QByteArray bytes(10000, '\0');
  for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
  ASSERT_TRUE(zvtest::writeFile(home.file("big.bin"), bytes));
  auto reader = KXFileReader::create(home.file("big.bin"));
  ASSERT_NE(reader, nullptr);
  const std::uint64_t size = reader->fileSize();

  char buf[16];
  // A range that runs past the cached size fails without setting an error, unlike the
  // shrunken-file read in the next test.
  EXPECT_FALSE(reader->readDataTo(buf, 10, size - 5));
  EXPECT_EQ(reader->error(), 0);
  // Here the offset plus 10 exceeds 2^64, so it must be rejected rather than wrapped to a small
  // offset.
  EXPECT_FALSE(reader->readDataTo(buf, 10, ~std::uint64_t(0) - 3));  // no wrap-around
  ASSERT_TRUE(reader->readDataTo(buf, 10, 20));
  EXPECT_EQ(QByteArray(buf, 10), bytes.mid(20, 10));

  std::size_t len = 1;
  // len is only an output: set to 1 first, it comes back as the 100 bytes left before the end.
  const unsigned char* p = reader->readDataFrom(size - 100, &len);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(len, 100u);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(p), 100), bytes.right(100));
  p = reader->readDataFrom(0, &len);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(len, 4096u);
  // Block 2 starts at 8192, so a 10000-byte file leaves 1808 bytes in it.
  p = reader->readBlock(2, &len);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(len, 10000u - 8192u);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(p), int(len)), bytes.mid(8192));
  // Block 3 would start at 12288, past the end, so the result is null and len is zeroed.
  p = reader->readBlock(3, &len);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(len, 0u);
  // A block number whose offset does not fit in 64 bits must not wrap round to block 1.
  len = 1;
  // ~0/4096 is 2^52-1, so this block is 2^52+1, and its offset (2^52+1)*4096 wraps modulo 2^64 to
  // 4096.
  p = reader->readBlock(~std::uint64_t(0) / 4096 + 2, &len);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(len, 0u);
}

TEST(KXFileReader, ReadOfAFileThatShrankIsAnError) {
  zvtest::ScopedHome home;
  ASSERT_TRUE(zvtest::writeFile(home.file("s.bin"), QByteArray(100, 'a')));
  auto reader = KXFileReader::create(home.file("s.bin"));
  ASSERT_NE(reader, nullptr);
  // The reader keeps its cached size of 100, so a 50-byte read at 0 passes the range check and
  // fails only when the file delivers 10 bytes.
  ASSERT_TRUE(zvtest::writeFile(home.file("s.bin"), QByteArray(10, 'b')));  // truncates in place
  char buf[50];
  EXPECT_FALSE(reader->readDataTo(buf, 50, 0));
  EXPECT_EQ(reader->error(), 13);
}

TEST(KXFileReaderWriter, WritesExtendTruncateAndRefreshSize) {
  zvtest::ScopedHome home;
  ASSERT_TRUE(zvtest::writeFile(home.file("w.bin"), "0123456789"));
  auto writer = KXFileReaderWriter::create(home.file("w.bin"));
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->fileSize(), 10u);
  // Writing 6 bytes at offset 8 into a 10-byte file extends it to 14, and fileSize shows this
  // without reopening.
  ASSERT_TRUE(writer->writeData("abcdef", 6, 8));
  EXPECT_EQ(writer->fileSize(), 14u);
  EXPECT_TRUE(writer->sync());
  char buf[6];
  ASSERT_TRUE(writer->readDataTo(buf, 6, 8));
  EXPECT_EQ(QByteArray(buf, 6), "abcdef");
  ASSERT_TRUE(writer->truncateToLength(4));
  EXPECT_EQ(writer->fileSize(), 4u);
  EXPECT_EQ(zvtest::readFile(home.file("w.bin")), "0123");

  // The two-argument writeData fails here with code 12 and leaves the file's contents as they
  // were.
  EXPECT_FALSE(writer->writeData("x", 1));
  EXPECT_EQ(writer->error(), 12);
  EXPECT_EQ(zvtest::readFile(home.file("w.bin")), "0123");
}

TEST(KXFileReaderWriter, FullDiskIsReportedNeverSuccess) {
  // /dev/full answers every write with ENOSPC, as a full disk does.
  int code = -1;
  auto writer = KXFileReaderWriter::create("/dev/full", &code);
  if (!writer) GTEST_SKIP() << "/dev/full not available: " << code;
  EXPECT_FALSE(writer->writeData("hello", 5, 0));
  EXPECT_EQ(writer->error(), 3);
  EXPECT_EQ(KXErrorDescription(writer->error()), "The disk is full");
}

TEST(KXFileReaderWriter, ShortWriteIsAnError) {
  // A file-size limit lets the first write call through partly and refuses the rest (EFBIG):
  // the writer must report failure, not the partial count.
  zvtest::ScopedHome home;
  ASSERT_TRUE(zvtest::writeFile(home.file("limit.bin"), ""));
  auto writer = KXFileReaderWriter::create(home.file("limit.bin"));
  ASSERT_NE(writer, nullptr);

  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ is ignored so that crossing the limit makes write fail with EFBIG instead of ending
  // the process. The limit and handler are restored before any expectation, so later tests run
  // unlimited.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const QByteArray data(300, 'z');
  const bool ok = writer->writeData(data.constData(), data.size(), 0);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(ok);
  // Code 1 is the code the mapping table gives EFBIG.
  EXPECT_EQ(writer->error(), 1);
  EXPECT_EQ(KXErrorDescription(writer->error()), "The file is too big");
}

TEST(KXFileReaderWriter, ConcurrentWritersDoNotInterleaveOrLoseBlocks) {
  zvtest::ScopedHome home;
  ASSERT_TRUE(zvtest::writeFile(home.file("c.bin"), ""));
  auto writer = KXFileReaderWriter::create(home.file("c.bin"));
  ASSERT_NE(writer, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Thread t writes 16 blocks of 256 bytes of its own letter, covering offsets t*4096 to
    // t*4096+4095. The four ranges do not overlap and together make 16384 bytes.
    threads.emplace_back([&, t] {
      QByteArray block(256, char('A' + t));
      for (int i = 0; i < 16; ++i) writer->writeData(block.constData(), 256, std::uint64_t(t * 16 + i) * 256);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(writer->error(), 0);
  EXPECT_EQ(writer->fileSize(), 64u * 256u);
  const QByteArray all = zvtest::readFile(home.file("c.bin"));
  for (int t = 0; t < 4; ++t) EXPECT_EQ(all.mid(t * 4096, 4096), QByteArray(4096, char('A' + t)));
}

namespace {
// A reader whose file was never opened: asking the system for its size must fail.
struct UnopenedReader : KXFileReader {
  // Only the path is set and no file is opened, so the system size query fails with EBADF.
  explicit UnopenedReader(const QString& path) { m_filePath = path; }
};
}  // namespace

// A size that can't be had is reported in the program's log and the cached size stays.
TEST(KXFileReader, SizeFailureGoesToTheLog) {
  zvtest::ScopedHome home;
  KXLogger::sharedInstance().shutDown();  // the next entry opens the log below this home
  UnopenedReader reader(QStringLiteral("/nowhere/file.bin"));
  // The failed query returns 0 and logs the function name, path and errno.
  EXPECT_EQ(reader.actualFileSize(), 0u);
  const QString log = QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath()));
  EXPECT_TRUE(log.contains(QStringLiteral("actualFileSize: Can't get size of file /nowhere/file.bin: %1").arg(EBADF)))
      << log.toStdString();
  // Shut down again so that later tests do not keep logging into this test's home.
  KXLogger::sharedInstance().shutDown();
}
