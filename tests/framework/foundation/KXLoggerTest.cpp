/*
 * Exercises the logger and the memory helpers that report through it: printf-like formatting
 * driven by argument types, the layout of file entries, whole entries under concurrent writers,
 * halving of an oversized file, silent loss when the log folder can't be made, exception and
 * allocation-failure entries with stack frames, the gatherer that reads entries back with a day
 * filter, dating of log lines, and per-thread storage blocks. Fixture tests close the shared
 * writer before and after each test, so the log file is reopened below that test's temporary home.
 */
#include "KXAlertHook.h"
#include "KXLogger.h"
#include "KXMemory.h"
#include "TestEnv.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Each test gets its own home; the shared logger's writer is closed so the next entry opens
// the log file below the new home.
class KXLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { KXLogger::sharedInstance().shutDown(); }
  void TearDown() override { KXLogger::sharedInstance().shutDown(); }
  QString logText() const { return QString::fromUtf8(zvtest::readFile(KXLogger::logFilePath())); }
  // Built before SetUp and destroyed after TearDown, so the writer is closed while this home still
  // exists.
  zvtest::ScopedHome home;
};

}  // namespace

TEST(KXLogFormat, FillsPlaceholdersFromTypedArguments) {
  struct Case {
    QString got;
    const char* expected;
  };
  const int minusSeven = -7;
  // In "%05d" the minus sign counts toward the width, so -7 becomes -0007; the largest 64-bit
  // value shows it is printed unsigned and in full.
  const Case cases[] = {
      {KXFormatLogText("Allocation failed for %lu bytes.", std::uint64_t(18446744073709551615ull)),
       "Allocation failed for 18446744073709551615 bytes."},
      {KXFormatLogText("actualFileSize: Can't get size of file %@: %d", QStringLiteral("/a b"), 2),
       "actualFileSize: Can't get size of file /a b: 2"},
      {KXFormatLogText("%d-%02d-%02d", 2024, 3, 3), "2024-03-03"},
      {KXFormatLogText("[%5d|%-5d|%05d]", 42, 42, minusSeven), "[   42|42   |-0007]"},
      {KXFormatLogText("%x %X %#x", 255u, 255u, 255u), "ff FF 0xff"},
      {KXFormatLogText("%.2f %@", 3.14159, 2.5), "3.14 2.5"},
      {KXFormatLogText("100%% %s", "utf-8 \xc3\xa9"), "100% utf-8 \xc3\xa9"},
      // The argument's type decides: a text for %d is shown as text, a number for %@ as number.
      {KXFormatLogText("%d %@", QStringLiteral("text"), 7), "text 7"},
      {KXFormatLogText("%@ %@", static_cast<const char*>(nullptr), nullptr), "(null) (null)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, QString::fromUtf8(c.expected));
}

TEST(KXLogFormat, OutsideTextIsNeverAFormat) {
  // Text that looks like a format is kept verbatim when it is an argument or a plain message.
  const QString hostile = QStringLiteral("%s%s%n%@%d %1");
  // Neither %n nor %@ inside the argument is read, so the argument's text is copied whole.
  EXPECT_EQ(KXFormatLogText("name %@", hostile), QStringLiteral("name ") + hostile);
  EXPECT_EQ(KXFormatLogText("%@ and %@", hostile, 5), hostile + QStringLiteral(" and 5"));
}

TEST_F(KXLoggerTest, EntryHasTimeStampIdentifierAndMessage) {
  LogString("Can't open %@: %d", QStringLiteral("/tmp/x.jpg"), 13);
  // With one text argument and no format arguments, the message is written as given, its line
  // break included.
  LogString(QStringLiteral("two\nlines %s %@"));  // a plain text, not a format
  const QString text = logText();
  const QString id = QRegularExpression::escape(KXLogger::bundleIdentifier());
  QRegularExpression re(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ") + id +
                        QStringLiteral(" Can't open /tmp/x\\.jpg: 13\n"
                                       "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ") +
                        id + QStringLiteral(" two\nlines %s %@\n$"));
  EXPECT_TRUE(re.match(text).hasMatch()) << text.toStdString();
  // The log path is worked out from the environment, so it lies below the fixture's temporary
  // home.
  EXPECT_TRUE(KXLogger::logFilePath().startsWith(home.path()));
}

TEST_F(KXLoggerTest, EntriesFromSeveralThreadsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kEntries = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // Thread t writes the letter 'a' plus t, so each line tells which thread wrote it.
      const QString payload(300, QChar(u'a' + t));  // longer than one 256-byte piece
      for (int i = 0; i < kEntries; ++i) LogString("T%d %d %@", t, i, payload);
    });
  for (auto& th : threads) th.join();
  const QStringList lines = logText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), kThreads * kEntries);
  // Three space-free fields (date, time, identifier), then the thread and index, then 300 copies
  // of one letter; the backreference fails if pieces from two threads were mixed.
  QRegularExpression re(QStringLiteral("^\\S+ \\S+ \\S+ T(\\d) \\d+ ([a-h])\\2{299}$"));
  for (const QString& line : lines) {
    auto m = re.match(line);
    ASSERT_TRUE(m.hasMatch()) << line.left(80).toStdString();
    // The thread number in the text must match the payload letter, catching the head of one entry
    // joined to another's payload.
    EXPECT_EQ(m.captured(1).toInt(), m.captured(2)[0].unicode() - u'a');
  }
}

TEST_F(KXLoggerTest, FullFileIsHalvedAtTheFirstLineAfterTheMiddle) {
  // Exactly 4 MiB of 64-byte lines; the middle falls on a line start, so the cut is one line later.
  const QByteArray line = QByteArray(63, 'x') + '\n';
  QByteArray content;
  // 65536 lines of 64 bytes; each starts with its own index so the cut point can be read back.
  for (int i = 0; i < 0x400000 / 64; ++i) {
    QByteArray l = line;
    QByteArray n = QByteArray::number(i);
    l.replace(0, n.size(), n);
    content += l;
  }
  ASSERT_EQ(content.size(), 0x400000);
  ASSERT_TRUE(zvtest::writeFile(KXLogger::logFilePath(), content));
  LogString("after");
  const QByteArray after = zvtest::readFile(KXLogger::logFilePath());
  const int firstKept = 0x400000 / 64 / 2 + 1;
  EXPECT_TRUE(after.startsWith(QByteArray(QByteArray::number(firstKept) + 'x'))) << after.left(20).toStdString();
  const QByteArray kept = content.mid(firstKept * 64);
  // Everything from the cut on is kept unchanged, and the new entry follows it as one more line.
  ASSERT_TRUE(after.startsWith(kept));
  const QByteArray entry = after.mid(kept.size());
  EXPECT_TRUE(entry.endsWith(" after\n"));
  EXPECT_EQ(entry.count('\n'), 1);
}

TEST_F(KXLoggerTest, ShortensAtTheMiddleWhenNoLineFeedFollowsIt) {
  const QByteArray content = QByteArray(4000, 'a') + '\n' + QByteArray(40000, 'b');
  ASSERT_TRUE(zvtest::writeFile(KXLogger::logFilePath(), content));
  LogString("open");  // opens the writer on the file
  KXLogger& logger = KXLogger::sharedInstance();
  const std::uint64_t size = static_cast<std::uint64_t>(zvtest::readFile(KXLogger::logFilePath()).size());
  // Halving keeps the last size - size / 2 bytes, so the cut lands exactly at the middle.
  ASSERT_TRUE(logger.shortenFile(size));
  EXPECT_EQ(static_cast<std::uint64_t>(zvtest::readFile(KXLogger::logFilePath()).size()), size - size / 2);
  EXPECT_FALSE(logger.shortenFile(8191));  // too small to halve
}

TEST_F(KXLoggerTest, UnwritableLogFolderDropsMessagesQuietly) {
  // The state folder is a plain file: the log folder can't be made.
  const QString blocker = home.file(QStringLiteral("state-is-a-file"));
  ASSERT_TRUE(zvtest::writeFile(blocker, "x"));
  qputenv("XDG_STATE_HOME", QFile::encodeName(blocker));
  LogString("lost %d", 1);
  LogString("lost too");
  // Both entries are dropped and no file appears, and the calls return normally.
  EXPECT_FALSE(QFile::exists(KXLogger::logFilePath()));
  // Once the folder can be made again the next entry opens the file.
  qputenv("XDG_STATE_HOME", QFile::encodeName(home.file(QStringLiteral("state2"))));
  LogString("kept");
  EXPECT_TRUE(logText().endsWith(QStringLiteral(" kept\n")));
}

TEST_F(KXLoggerTest, LogExceptionWithContextAndStack) {
  try {
    throw std::runtime_error("disk on fire");
  } catch (const std::exception& e) {
    // The entry is the context, a colon and the exception's text, followed by stack frames on
    // lines indented by three spaces.
    LogException(e, QStringLiteral("Saving catalogue"));
  }
  LogException(QStringLiteral("bad value"), QStringLiteral("Reading"));
  const QString text = logText();
  EXPECT_TRUE(text.contains(QStringLiteral(" Saving catalogue: disk on fire\n   "))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(" Reading: bad value\n")));
}

TEST_F(KXLoggerTest, ImpossibleAllocationIsLoggedWithCallStackAndAnswersNull) {
  const std::size_t huge = std::numeric_limits<std::size_t>::max() - 4096;
  // Both allocators must return null for this size and log one line each, so the message is
  // counted twice.
  EXPECT_EQ(AllocateMemory(huge), nullptr);
  EXPECT_EQ(AllocateAndClearMemory(huge), nullptr);
  const QString text = logText();
  EXPECT_EQ(text.count(QStringLiteral("Allocation failed for %1 bytes.\n").arg(huge)), 2) << text.toStdString();
  EXPECT_TRUE(text.contains(QLatin1String("\n   ")));  // backtrace frames follow
  auto* block = static_cast<unsigned char*>(AllocateAndClearMemory(100));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(block[i], 0);
  std::free(block);
}

TEST_F(KXLoggerTest, GathererAnswersOwnLogOrShowsNoLogInformation) {
  KXLogger& logger = KXLogger::sharedInstance();
  QStringList alerts;
  // The handler records each alert's message and explanation so the test can check what would have
  // been shown.
  KXAlertHook::setHandler([&](const QString& m, const QString& e, const QStringList&) {
    alerts << m << e;
    return 0;
  });
  // With no entries yet, the gatherer answers a null string and raises the no-log alert.
  EXPECT_TRUE(logger.allLogsForApp(QStringLiteral("Zarvo Photo")).isNull());
  EXPECT_EQ(alerts,
            (QStringList{QStringLiteral("No log information."),
                         QStringLiteral("I could not find any crash reports or log entries for Zarvo Photo.")}));
  // The C string holds a backslash and an n; the gatherer turns that pair into a real line break.
  LogString("first\\nsecond");
  LogString(QStringLiteral("stack\n   frame"));
  const QString all = logger.allLogsForApp(QStringLiteral("Zarvo Photo"));
  EXPECT_TRUE(all.contains(QStringLiteral(" first\nsecond\n")));
  EXPECT_TRUE(all.contains(QStringLiteral(" stack\n   frame\n")));
  EXPECT_EQ(alerts.size(), 2);  // shown once only
  // Cleared because the handler captures this test's local list.
  KXAlertHook::setHandler(nullptr);
}

TEST_F(KXLoggerTest, GathererDayFilterKeepsRecentEntriesWithTheirContinuationLines) {
  const QByteArray today = QDate::currentDate().toString(Qt::ISODate).toLatin1();
  ASSERT_TRUE(zvtest::writeFile(KXLogger::logFilePath(),
                                "2001-02-03 10:00:00 id old entry\n"
                                "   old frame\n"
                                "\n" +
                                    today +
                                    " 10:00:00 id new entry\\nsecond\n"
                                    "   new frame\n"));
  // A day count of 2 keeps only entries dated within the last two days, each with its indented
  // continuation lines; 0 turns the filter off.
  const QString recent =
      KXLogger::sharedInstance().messagesForApp(QStringLiteral("Zarvo Photo"), QStringLiteral("id"), 2);
  EXPECT_EQ(recent, QString::fromLatin1(today + " 10:00:00 id new entry\nsecond\n   new frame\n"));
  const QString all = KXLogger::sharedInstance().messagesForApp(QStringLiteral("Zarvo Photo"), QStringLiteral("id"), 0);
  // The blank line between entries is dropped, so the next entry's date follows the old frame
  // directly.
  EXPECT_TRUE(all.startsWith(QStringLiteral("2001-02-03 10:00:00 id old entry\n   old frame\n2")));
}

TEST(KXLoggerGatherer, DatesOfLogLines) {
  struct Case {
    const char* line;
    int current;
    int expected;
  };
  // Each date is an integer yyyymmdd; a line whose date can't be read answers the current date
  // passed in.
  const Case cases[] = {
      {"2024-03-03 14:05:09 id message", 0, 20240303},
      {"short", 20200101, 20200101},
      {"Mar  3 14:05:09 host app[1]: x", 20240101, 20240303},
      {"Mar 13 14:05:09 host app[1]: x", 20240101, 20240313},
      {"Jan  2 00:00:00 host app[1]: x", 20231231, 20250102 - 10000},  // December -> January rolls the year
      {"Foo  2 00:00:00 host app[1]: x", 20231231, 20231231},
      {"2024-3-03 14:05:09 message xx", 7, 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KXLogger::dateFromLogLine(QString::fromLatin1(c.line), c.current), c.expected) << c.line;
}

TEST(KXThreadStorage, PerThreadZeroedBlocks) {
  std::uint8_t* mine = GetKXThreadStorage();
  mine[0] = 1;
  EXPECT_EQ(GetKXThreadStorage(), mine);
  std::uint8_t* other = nullptr;
  std::uint8_t otherFirst = 9;
  // A fresh thread gets a different block whose first byte reads zero, although this thread's
  // first byte is 1.
  std::thread([&] {
    other = GetKXThreadStorage();
    otherFirst = other[0];
  }).join();
  EXPECT_NE(other, mine);
  EXPECT_EQ(otherFirst, 0);
  // Reset so later tests on this thread find the block zeroed again.
  mine[0] = 0;
}
