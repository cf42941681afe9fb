#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvtest {

// A named pipe made at a path, standing for a file that is not one: whoever opens it for reading
// waits for a writer that never comes. So that a program that waits on it fails a test instead of
// hanging it (or hanging the test program at its exit, behind a worker thread stuck in open), the
// guard frees the pipe when `freeAfter` has passed, and at the latest when it goes: the write end
// is opened (which lets every reader waiting in open go on) and closed (they read the end of the
// file), and the pipe is removed so that nobody waits on it again. `readerWasHeld()` says that a
// reader was waiting when it was freed.
class FifoGuard {
 public:
  explicit FifoGuard(const QString& path, std::chrono::milliseconds freeAfter = std::chrono::seconds(30))
      : m_path(QFile::encodeName(path)) {
    m_made = ::mkfifo(m_path.constData(), 0600) == 0;
    m_thread = std::thread([this, freeAfter] {
      std::unique_lock<std::mutex> lock(m_lock);
      if (m_wake.wait_for(lock, freeAfter, [this] { return m_done; })) return;
      freeLocked();
    });
  }
  ~FifoGuard() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_done = true;
    }
    m_wake.notify_all();
    m_thread.join();
    std::lock_guard<std::mutex> lock(m_lock);
    freeLocked();
  }
  FifoGuard(const FifoGuard&) = delete;
  FifoGuard& operator=(const FifoGuard&) = delete;

  bool made() const { return m_made; }
  bool readerWasHeld() const { return m_held.load(); }
  // Puts the pipe under `path` too, in place of what is there, in one step as a race would (a
  // second name for it renamed over `path`): whoever waits on it there is freed all the same.
  // Answers success.
  bool putAt(const QString& path) {
    const QByteArray second = m_path + ".second";
    return m_made && ::link(m_path.constData(), second.constData()) == 0 &&
           ::rename(second.constData(), QFile::encodeName(path).constData()) == 0;
  }
  // Frees the pipe now.
  void free() {
    std::lock_guard<std::mutex> lock(m_lock);
    freeLocked();
  }

 private:
  void freeLocked() {
    if (!m_made || m_freed) return;
    m_freed = true;
    // A write end opens without waiting only while a reader has the pipe open or waits for it.
    const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) m_held = true;
    ::unlink(m_path.constData());
    if (fd >= 0) ::close(fd);
  }

  QByteArray m_path;
  bool m_made = false;
  bool m_freed = false;
  std::atomic<bool> m_held{false};
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_done = false;
  std::thread m_thread;
};

}  // namespace zvtest
