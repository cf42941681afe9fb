#include "RegularFile.h"

#include "FifoGuard.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string_view>

namespace {

// Counts the openings of one item (a pipe, a terminal) by anyone, as the system reports them.
class OpenWatch {
 public:
  explicit OpenWatch(const QString& path) {
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0) m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN);
  }
  ~OpenWatch() {
    if (m_fd >= 0) ::close(m_fd);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  bool watching() const { return m_fd >= 0 && m_watch >= 0; }
  // The openings reported since the last call.
  int openings() {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN) ++count;
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  }

 private:
  int m_fd = -1;
  int m_watch = -1;
};

// The three ways in: an open file, a bare descriptor, and the look for a library that opens the
// path itself. Each answers whether it took the item, and the reason when it did not.
struct Way {
  const char* name;
  std::function<bool(const QString& path, QString* reason)> take;
};

const Way kWays[] = {
    {"openForReading",
     [](const QString& path, QString* reason) {
       RegularFile file(path);
       return file.openForReading(reason);
     }},
    {"openDescriptor",
     [](const QString& path, QString* reason) {
       const int fd = RegularFile::openDescriptor(path);
       if (fd < 0) {
         *reason = errno == EINVAL ? QStringLiteral("not a file") : QStringLiteral("can't open");
         return false;
       }
       ::close(fd);
       return true;
     }},
    {"isReadable", [](const QString& path, QString* reason) { return RegularFile::isReadable(path, reason); }},
};

}  // namespace

// Only a regular file (or a link to one) is taken, and its content read from it; anything else
// is refused with the reason, and a pipe or a device is refused without ever being opened:
// opening a device may do something of its own, and a pipe opened for reading holds its writer.
TEST(RegularFile, OnlyARegularFileIsTakenAndNothingElseIsEvenOpened) {
  zvtest::ScopedHome home;
  const QString file = home.file(QStringLiteral("photo.jpg"));
  ASSERT_TRUE(zvtest::writeFile(file, "picture"));
  const QString pipe = home.file(QStringLiteral("pipe.jpg"));
  zvtest::FifoGuard guard(pipe, std::chrono::seconds(20));
  ASSERT_TRUE(guard.made());
  const QString pipeLink = home.file(QStringLiteral("pipelink.jpg"));
  ASSERT_TRUE(QFile::link(pipe, pipeLink));
  const QString fileLink = home.file(QStringLiteral("filelink.jpg"));
  ASSERT_TRUE(QFile::link(file, fileLink));
  const QString folder = home.file(QStringLiteral("folder.jpg"));
  ASSERT_TRUE(QDir().mkpath(folder));
  // A terminal of our own: a device nobody else opens while the test watches it.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0) << "no terminal device to try";
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const QString device = QString::fromLocal8Bit(::ptsname(terminal));

  const struct {
    const char* what;
    QString path;
    bool taken;
    const char* reason;  // of openForReading and isReadable
    bool watch;          // its openings are counted: none may be made
  } cases[] = {
      {"a file", file, true, "", false},
      {"a link to a file", fileLink, true, "", false},
      {"a named pipe", pipe, false, "It is a named pipe, not a file.", true},
      {"a link to a named pipe", pipeLink, false, "It is a named pipe, not a file.", true},
      {"a device", device, false, "It is a device, not a file.", true},
      {"a folder", folder, false, "It is a folder, not a file.", false},
      {"nothing", home.file(QStringLiteral("gone.jpg")), false, "No such file or directory", false},
  };
  for (const auto& c : cases) {
    for (const Way& way : kWays) {
      SCOPED_TRACE(std::string(c.what) + " through " + way.name);
      OpenWatch watch(c.path);
      if (c.watch) {
        ASSERT_TRUE(watch.watching());
      }
      QString reason;
      EXPECT_EQ(way.take(c.path, &reason), c.taken) << reason.toStdString();
      if (std::string_view(way.name) != "openDescriptor") {
        EXPECT_EQ(reason, QString::fromUtf8(c.reason));
      }
      if (c.watch) {
        EXPECT_EQ(watch.openings(), 0) << "never opened";
      }
    }
  }
  RegularFile opened(fileLink);
  ASSERT_TRUE(opened.openForReading());
  EXPECT_EQ(opened.readAll(), QByteArray("picture"));
  EXPECT_EQ(opened.fileName(), fileLink) << "named by the path it was opened by";
  ::close(terminal);
}

// What was opened decides, not what was looked at: a named pipe put under the name between the
// look and the opening is refused (it opens at once, without a writer) and never handed out to be
// read with blocking reads, which would wait for a writer forever.
TEST(RegularFile, APipeSwappedInAfterTheLookIsRefused) {
  zvtest::ScopedHome home;
  const QString path = home.file(QStringLiteral("photo.jpg"));
  const QString swapped = home.file(QStringLiteral("pipe"));
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    ASSERT_TRUE(zvtest::writeFile(path, "picture"));
    // Frees whoever would wait on the pipe, should it be read after all.
    zvtest::FifoGuard guard(swapped, std::chrono::seconds(20));
    ASSERT_TRUE(guard.made());
    int swaps = 0;
    RegularFile::setOpenHookForTesting([&](const QString& opened) {
      if (opened == path && ::rename(QFile::encodeName(swapped).constData(), QFile::encodeName(path).constData()) == 0)
        ++swaps;
    });
    QString reason;
    const bool taken = way.take(path, &reason);
    RegularFile::setOpenHookForTesting({});
    ASSERT_EQ(swaps, 1);
    EXPECT_FALSE(taken);
    const QString expected = std::string_view(way.name) == "openDescriptor"
                                 ? QStringLiteral("not a file")
                                 : QStringLiteral("It is a named pipe, not a file.");
    EXPECT_EQ(reason, expected);
    QFile::remove(path);
  }
}
