#pragma once

#include <QFile>
#include <QHash>
#include <QSet>
#include <QString>

#include <cerrno>

#include <sys/inotify.h>
#include <unistd.h>

namespace zvtest {

// Tells which of some files were opened, by anyone and for whatever purpose, as the kernel saw
// it (inotify): a test can say that the program never opened a file without a seam in the
// program, and root, who reads every file, can't be kept out by permissions. Only opens count;
// looking a file up (stat) does not.
class OpenWatch {
 public:
  OpenWatch() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenWatch() {
    if (m_fd >= 0) ::close(m_fd);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // Watches the file at `path` from now on; `name` is how opened() reports it.
  bool watch(const QString& path, const QString& name) {
    if (m_fd < 0) return false;
    const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN);
    if (wd < 0) return false;
    m_names.insert(wd, name);
    return true;
  }

  // The names of the watched files opened since the last call.
  QSet<QString> opened() {
    QSet<QString> names;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN) names.insert(m_names.value(event->wd));
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

 private:
  int m_fd;
  QHash<int, QString> m_names;
};

}  // namespace zvtest
