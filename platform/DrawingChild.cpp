#include "DrawingChild.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DrawingRefusals.h"
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "SvgDrawing.h"

extern char** environ;

// AddressSanitizer reserves terabytes of address space for its shadow at start, which no bound
// on the data segment lets through: in such a build the child's memory is bounded by its resident
// memory alone, watched by this side.
#if defined(__SANITIZE_ADDRESS__)
#define ZV_DRAWING_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_DRAWING_SANITIZED 1
#endif
#endif
#ifndef ZV_DRAWING_SANITIZED
#define ZV_DRAWING_SANITIZED 0
#endif

namespace {
namespace ZV_UNITY_ID {

// ---- What passes between the two sides
//
// The child waits on its standard input for a request: a record of the machine's words (the two
// sides are the same program's parts on one machine), then the drawing's text of `bytes` bytes.
//   magic    kMagic
//   kind     Measure: the drawing's size is wanted; Draw: its picture at width x height
//   width, height
//   memory   what the drawing may take, in bytes
//   seconds  the processor time it may take
//   bytes    the length of the text that follows
// It answers on its standard output with one record: a header of four 32-bit words, then what
// the kind says follows, then the end mark:
//   magic   kMagic
//   kind    Size: the drawing's size in width and height, nothing follows;
//           Picture: width and height as asked, then width x height premultiplied ARGB words;
//           Refusal: width is the length of a reason in UTF-8 that follows, height 0;
//           Memory: the drawing needs more memory than its bound, width and height 0.
//   width, height
// Then it waits for the next request; its input ending ends it.
constexpr quint32 kMagic = 0x3144565a;    // "ZVD1"
constexpr quint32 kEndMark = 0x444e455a;  // "ZEND"
enum Kind : quint32 { Size = 1, Picture = 2, Refusal = 3, Memory = 4 };
enum RequestKind : quint32 { Measure = 1, Draw = 2 };
struct Header {
  quint32 magic = kMagic;
  quint32 kind = 0;
  quint32 width = 0;
  quint32 height = 0;
};
struct Request {
  quint32 magic = kMagic;
  quint32 kind = 0;
  quint32 width = 0;
  quint32 height = 0;
  quint64 memory = 0;
  quint64 seconds = 0;
  quint64 bytes = 0;
};
constexpr quint32 kMaxReason = 4096;

// The child's own libraries, its font configuration and the drawing's text held twice, before
// any element is built.
constexpr std::int64_t kBaseMemory = std::int64_t(160) << 20;
// librsvg keeps a few kilobytes for every element it builds.
constexpr std::int64_t kMemoryPerElement = std::int64_t(4) << 10;
// The picture itself and up to two layers of its size (a group drawn with its opacity, a mask)
// at a time, besides what its filters hold.
constexpr std::int64_t kPicturesAtOnce = 3;
// A sanitizer's build holds far more for the same drawing: its allocator pads every block and
// keeps freed ones for a while.
constexpr std::int64_t kSanitizedFactor = 3;
constexpr std::int64_t kSanitizedQuarantine = std::int64_t(512) << 20;
// The threads librsvg's filters run on in a child: a fixed few, whatever the machine's number of
// processors, as each thread's stack is counted in the child's memory.
constexpr const char* kDrawingThreads = "2";
// The children kept waiting for drawings, and the resident memory past which one is replaced
// rather than kept (what its drawings left behind).
constexpr std::size_t kMaxIdle = 8;
constexpr std::int64_t kGrownBytes = std::int64_t(192) << 20;
// A thumbnail's or a preview's time: seconds, as the picture is needed now and many wait behind
// it; a picture asked for at full size, which shows its progress and can be cancelled: two
// minutes of processor time, about a minute on the child's two threads (150 blurred circles on
// 3000 x 2000 took 70 s of it on a loaded machine). Either gets a second more for every sixteen
// million pixels.
constexpr int kSeconds = 4;
constexpr int kFullSizeSeconds = 120;
// Past these, what a drawing took is handed back to the system once it is drawn.
constexpr std::uint64_t kTrimPixels = std::uint64_t(1) << 20;
constexpr quint64 kTrimBytes = quint64(1) << 20;

std::atomic<bool> g_abandoned{false};
std::atomic<std::int64_t> g_peakKb{0};
std::atomic<int> g_deadlineMsForTests{0};
thread_local const std::function<bool()>* t_wanted = nullptr;
thread_local bool t_kept = false;
thread_local bool t_fullSize = false;

std::mutex g_programLock;
QString& programForTests() {
  static QString program;
  return program;
}

// The directory of the running program, from the system, whether or not Qt's application is there.
QString runningProgramFolder() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return QFileInfo(QFile::decodeName(QByteArrayLiteral("/proc/self/exe"))).canonicalPath();
}

// The drawing program: only the one installed beside the running program, never one looked for
// elsewhere; a test or benchmark, built in another folder, names its own.
QString drawingProgram() {
  {
    std::lock_guard<std::mutex> guard(g_programLock);
    if (!programForTests().isEmpty()) return programForTests();
  }
  static const QString found = [] {
    const QString folder = runningProgramFolder();
    const QString beside = folder + QStringLiteral("/zvphoto-draw");
    return !folder.isEmpty() && QFileInfo(beside).isExecutable() ? beside : QString();
  }();
  return found;
}

bool stillWanted() {
  if (g_abandoned.load() && !t_kept) return false;
  return !t_wanted || !*t_wanted || (*t_wanted)();
}

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

QString stoppedShort() {
  return QStringLiteral("I can't open this drawing: the program that draws it stopped before the picture was made.");
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A field of a child's /proc status in KiB, -1 when it can't be read.
std::int64_t childStatusKb(pid_t pid, const char* field) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLongLong();
  return -1;
}

// A child's resident memory in bytes, -1 when it can't be read.
std::int64_t childResidentBytes(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", int(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  long long total = 0;
  long long resident = 0;
  if (std::sscanf(text, "%lld %lld", &total, &resident) != 2) return -1;
  return resident * ::sysconf(_SC_PAGESIZE);
}

void notePeak(std::int64_t kb) {
  std::int64_t peak = g_peakKb.load();
  while (kb > peak && !g_peakKb.compare_exchange_weak(peak, kb)) {
  }
}

// A child started from the spawning thread and waiting for, or drawing, a drawing.
struct Child {
  pid_t pid = -1;
  int in = -1;   // its standard input, a socket: ours to write
  int out = -1;  // its standard output: ours to read
  QString program;
  bool reused = false;  // it has drawn before
};

// Ends a child at once, and says how it ended.
int endChild(Child& child) {
  closeFd(child.in);
  closeFd(child.out);
  if (child.pid <= 0) return 0;
  ::kill(child.pid, SIGKILL);
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(child.pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  child.pid = -1;
  return status;
}

// Children are started from one thread that lasts as long as the program: a child dies when the
// thread that started it ends (PR_SET_PDEATHSIG is a thread's), and a worker thread that started
// a child kept for later may end long before the child's next drawing.
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner* spawner = new Spawner;  // never destroyed: the thread may still wait at exit
    return *spawner;
  }

  void run(const std::function<void()>& work) {
    Job job{&work, false};
    std::unique_lock<std::mutex> guard(m_lock);
    m_jobs.push_back(&job);
    m_asked.notify_one();
    m_done.wait(guard, [&job] { return job.done; });
  }

 private:
  struct Job {
    const std::function<void()>* work;
    bool done;
  };

  Spawner() {
    std::thread([this] {
      for (;;) {
        std::unique_lock<std::mutex> guard(m_lock);
        m_asked.wait(guard, [this] { return !m_jobs.empty(); });
        Job* job = m_jobs.front();
        m_jobs.pop_front();
        guard.unlock();
        (*job->work)();
        guard.lock();
        job->done = true;
        m_done.notify_all();
      }
    }).detach();
  }

  std::mutex m_lock;
  std::condition_variable m_asked;
  std::condition_variable m_done;
  std::deque<Job*> m_jobs;
};

// Starts the drawing program; false when it can't be.
bool startChild(const QString& program, Child* child) {
  if (program.isEmpty()) return false;
  int in[2];
  int out[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return false;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  std::vector<std::string> args{QFile::encodeName(program).toStdString(), "--parent", std::to_string(::getpid()),
                                "--share", std::to_string(DrawingChild::machineShare())};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = -1;
  Spawner::instance().run([&] {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGXCPU, SIGTERM, SIGINT, SIGHUP, SIGABRT, SIGSEGV}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  });
  ::close(in[1]);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(in[0]);
    ::close(out[0]);
    return false;
  }
  child->pid = pid;
  child->in = in[0];
  child->out = out[0];
  child->program = program;
  child->reused = false;
  ::fcntl(child->in, F_SETFL, ::fcntl(child->in, F_GETFL) | O_NONBLOCK);
  ::fcntl(child->out, F_SETFL, ::fcntl(child->out, F_GETFL) | O_NONBLOCK);
  return true;
}

// The children waiting for a drawing.
std::mutex g_idleLock;
std::vector<Child>& idleChildren() {
  static auto* idle = new std::vector<Child>;
  return *idle;
}

// A child that waits for the next drawing: one kept, when one is still fit for it (the program
// wanted, nothing said since its answer, its memory not grown), otherwise a fresh one.
bool takeChild(Child* child) {
  const QString program = drawingProgram();
  for (;;) {
    Child kept;
    {
      std::lock_guard<std::mutex> guard(g_idleLock);
      if (idleChildren().empty()) break;
      kept = idleChildren().back();
      idleChildren().pop_back();
    }
    pollfd said{kept.out, POLLIN, 0};
    const std::int64_t resident = childResidentBytes(kept.pid);
    if (kept.program == program && ::poll(&said, 1, 0) == 0 && resident >= 0 && resident <= kGrownBytes) {
      *child = kept;
      child->reused = true;
      return true;
    }
    endChild(kept);
  }
  return startChild(program, child);
}

// A child that answered in full waits for the next drawing, unless enough wait already or the
// program is quitting.
void keepChild(Child& child) {
  if (!g_abandoned.load()) {
    std::lock_guard<std::mutex> guard(g_idleLock);
    if (idleChildren().size() < kMaxIdle) {
      idleChildren().push_back(child);
      child = Child();
      return;
    }
  }
  endChild(child);
}

void endIdleChildren() {
  std::vector<Child> idle;
  {
    std::lock_guard<std::mutex> guard(g_idleLock);
    idle.swap(idleChildren());
  }
  for (Child& child : idle) endChild(child);
}

// The start of a new peak of the child's resident memory: writing 5 to clear_refs resets it.
void resetPeak(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/clear_refs", int(pid));
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t n = ::write(fd, "5", 1);
  ::close(fd);
}

// One drawing given to a child, its answer read and checked.
class ChildRun {
 public:
  ChildRun(const QByteArray& text, const DrawingChild::Contents& contents, const QSize& size)
      : m_text(text),
        m_size(size),
        m_memory(DrawingChild::memoryBound(text.size(), contents, size)),
        m_seconds(DrawingChild::secondsBound(size)) {}
  ~ChildRun() { endChild(m_child); }
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  // The child's answer, with the picture when one was asked for. False with *error set.
  bool run(Header* header, QImage* picture, QString* error) {
    for (int attempt = 0;; ++attempt) {
      if (!stillWanted()) {
        setError(error, DrawingChild::noLongerWanted());
        return false;
      }
      if (!takeChild(&m_child)) {
        setError(error, QStringLiteral("I can't open this drawing: the program that draws drawings can't be started."));
        return false;
      }
      const Outcome outcome = once(error);
      // A child kept from before that had ended on its own before this drawing reached it: a
      // fresh one draws it.
      if (outcome == Outcome::EndedBefore && attempt == 0) continue;
      if (outcome != Outcome::Answered) {
        if (outcome == Outcome::EndedBefore) setError(error, stoppedShort());
        return false;
      }
      *header = m_header;
      if (m_header.kind == Refusal || m_header.kind == Memory) {
        endChild(m_child);
        setError(error, m_header.kind == Memory ? DrawingChild::needsMoreMemory() : QString::fromUtf8(m_reason));
        return false;
      }
      keepChild(m_child);
      if (picture) *picture = std::move(m_picture);
      return true;
    }
  }

 private:
  enum class Outcome { Answered, Refused, EndedBefore };
  enum class Ended { No, Answered, Closed, Unwanted, Late, Memory, Garbage };

  Outcome once(QString* error) {
    m_given = 0;
    m_headerGot = 0;
    m_body = nullptr;
    m_bodySize = 0;
    m_bodyGot = 0;
    m_endGot = 0;
    m_picture = QImage();
    m_reason.clear();
    m_request = Request{kMagic,
                        m_size.isEmpty() ? Measure : Draw,
                        quint32(std::max(0, m_size.width())),
                        quint32(std::max(0, m_size.height())),
                        quint64(m_memory),
                        quint64(m_seconds),
                        quint64(m_text.size())};
    resetPeak(m_child.pid);
    // Twice the processor time, for a child held back by a busy machine: a preview or thumbnail
    // is still given up within seconds.
    const int testMs = g_deadlineMsForTests.load();
    const auto deadline = std::chrono::steady_clock::now() +
                          (testMs > 0 ? std::chrono::milliseconds(testMs) : std::chrono::seconds(2 * m_seconds));
    // What its resident memory may reach: its bound, and the pages of its libraries, which the
    // bound on its data doesn't count; in a sanitizer's build, the only bound.
    const std::int64_t resident =
        ZV_DRAWING_SANITIZED ? m_memory * kSanitizedFactor + kSanitizedQuarantine : m_memory + (std::int64_t(64) << 20);
    Ended ended = Ended::No;
    while (ended == Ended::No) {
      if (!stillWanted()) {
        ended = Ended::Unwanted;
        break;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ended = Ended::Late;
        break;
      }
      if (childResidentBytes(m_child.pid) > resident) {
        ended = Ended::Memory;
        break;
      }
      pollfd fds[2];
      nfds_t count = 0;
      fds[count++] = pollfd{m_child.out, POLLIN, 0};
      // The child's input stays open for its next drawing: it is watched only while there is more
      // of this one to give.
      if (m_child.in >= 0 && m_given < qsizetype(sizeof m_request) + m_text.size())
        fds[count++] = pollfd{m_child.in, POLLOUT, 0};
      // Looked at again every tenth of a second: whether the picture is still wanted.
      const int n = ::poll(fds, count, int(std::min<std::int64_t>(left.count(), 100)));
      if (n < 0 && errno != EINTR) {
        ended = Ended::Garbage;
        break;
      }
      if (n > 0 && fds[0].revents) ended = take();
      if (ended == Ended::No && m_child.in >= 0 && count > 1 && fds[1].revents) give();
    }
    if (ended == Ended::Answered) {
      notePeak(childStatusKb(m_child.pid, "VmHWM:"));
      return Outcome::Answered;
    }
    notePeak(childStatusKb(m_child.pid, "VmHWM:"));
    const bool saidNothing = m_headerGot == 0;
    const int status = ended == Ended::Closed ? reap() : endChild(m_child);
    if (ended == Ended::Closed && m_child.reused && saidNothing && WIFEXITED(status)) return Outcome::EndedBefore;
    if (ended == Ended::Unwanted) {
      setError(error, DrawingChild::noLongerWanted());
    } else if (ended == Ended::Late || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)) {
      setError(error, DrawingChild::needsMoreTime());
    } else {
      // Out of memory, librsvg and cairo abort or fault: with a bound on memory in force, that
      // is what a child ending so means.
      const bool memory = ended == Ended::Memory ||
                          (ended == Ended::Closed && WIFSIGNALED(status) &&
                           (WTERMSIG(status) == SIGABRT || WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == SIGBUS));
      setError(error, memory ? DrawingChild::needsMoreMemory() : stoppedShort());
    }
    return Outcome::Refused;
  }

  // Hands the child the next piece of the request and the text; once all is given, nothing more.
  void give() {
    const qsizetype total = qsizetype(sizeof m_request) + m_text.size();
    while (m_given < total) {
      const bool inRequest = m_given < qsizetype(sizeof m_request);
      const char* from = inRequest ? reinterpret_cast<const char*>(&m_request) + m_given
                                   : m_text.constData() + (m_given - qsizetype(sizeof m_request));
      const qsizetype size = inRequest ? qsizetype(sizeof m_request) - m_given : total - m_given;
      const ssize_t n = ::send(m_child.in, from, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        m_given += n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      closeFd(m_child.in);  // the child is gone: what it said, or didn't, tells why
      return;
    }
  }

  // Reads what the child says: whether it has answered, said something that is no answer, or
  // ended its output before the end of its answer.
  Ended take() {
    for (;;) {
      char* into = nullptr;
      std::size_t room = 0;
      if (m_headerGot < sizeof m_header) {
        into = reinterpret_cast<char*>(&m_header) + m_headerGot;
        room = sizeof m_header - m_headerGot;
      } else if (m_bodyGot < m_bodySize) {
        into = m_body + m_bodyGot;
        room = std::size_t(m_bodySize - m_bodyGot);
      } else {
        into = reinterpret_cast<char*>(&m_end) + m_endGot;
        room = sizeof m_end - m_endGot;
      }
      const ssize_t n = ::read(m_child.out, into, room);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Ended::No;
      if (n == 0) return Ended::Closed;
      if (n < 0) return Ended::Garbage;
      if (m_headerGot < sizeof m_header) {
        m_headerGot += std::size_t(n);
        if (m_headerGot == sizeof m_header && !acceptHeader()) return Ended::Garbage;
      } else if (m_bodyGot < m_bodySize) {
        m_bodyGot += n;
      } else {
        m_endGot += std::size_t(n);
        // What ends the answer is the end mark, nothing else: a child that says more than its
        // answer says something else where the mark should be.
        if (m_endGot == sizeof m_end) return m_end == kEndMark ? Ended::Answered : Ended::Garbage;
      }
    }
  }

  // Whether the header is an answer to what was asked; makes room for what follows it.
  bool acceptHeader() {
    const Header& h = m_header;
    if (h.magic != kMagic) return false;
    switch (h.kind) {
      case Size:
        if (!m_size.isEmpty() || h.width < 1 || h.height < 1 || h.width > quint32(INT32_MAX) ||
            h.height > quint32(INT32_MAX))
          return false;
        m_bodySize = 0;
        return true;
      case Picture: {
        if (m_size.isEmpty() || h.width != quint32(m_size.width()) || h.height != quint32(m_size.height()))
          return false;
        m_picture = QImage(m_size, QImage::Format_ARGB32_Premultiplied);
        // The picture's rows follow one another without a gap (four bytes to a pixel).
        if (m_picture.isNull() || m_picture.bytesPerLine() != qsizetype(m_size.width()) * 4) return false;
        m_body = reinterpret_cast<char*>(m_picture.bits());
        m_bodySize = m_picture.sizeInBytes();
        return true;
      }
      case Refusal:
        if (h.width < 1 || h.width > kMaxReason || h.height != 0) return false;
        m_reason.resize(qsizetype(h.width));
        m_body = m_reason.data();
        m_bodySize = h.width;
        return true;
      case Memory:
        if (h.width != 0 || h.height != 0) return false;
        m_bodySize = 0;
        return true;
      default:
        return false;
    }
  }

  // Waits for the child that has closed its output to end, no longer than a little while.
  int reap() {
    closeFd(m_child.in);
    closeFd(m_child.out);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      rusage usage{};
      const pid_t got = ::wait4(m_child.pid, &status, WNOHANG, &usage);
      if (got == m_child.pid) {
        // A child that ended on its own (a bound reached) says its peak only here.
        notePeak(usage.ru_maxrss);
        m_child.pid = -1;
        return status;
      }
      if (got < 0 && errno != EINTR) {
        m_child.pid = -1;
        return 0;
      }
      ::usleep(2000);
    }
    return endChild(m_child);
  }

  const QByteArray& m_text;
  const QSize m_size;
  const std::int64_t m_memory;
  const int m_seconds;
  Child m_child;
  Request m_request;
  qsizetype m_given = 0;
  Header m_header;
  std::size_t m_headerGot = 0;
  char* m_body = nullptr;
  qsizetype m_bodySize = 0;
  qsizetype m_bodyGot = 0;
  quint32 m_end = 0;
  std::size_t m_endGot = 0;
  QImage m_picture;
  QByteArray m_reason;
};

// ---- The child's side

bool childWrite(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= std::size_t(n);
  }
  return true;
}

// Reads exactly `size` bytes; false at the end of the input or on an error.
bool childRead(void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(STDIN_FILENO, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= std::size_t(n);
  }
  return true;
}

bool childAnswer(quint32 kind, quint32 width, quint32 height, const void* body = nullptr, std::size_t size = 0) {
  const Header header{kMagic, kind, width, height};
  return childWrite(&header, sizeof header) && (size == 0 || childWrite(body, size)) &&
         childWrite(&kEndMark, sizeof kEndMark);
}

bool childRefuse(const QString& reason) {
  if (reason.contains(QLatin1String("memory"), Qt::CaseInsensitive)) return childAnswer(Memory, 0, 0);
  QByteArray text = reason.toUtf8().left(kMaxReason);
  if (text.isEmpty()) text = "The drawing can't be drawn.";
  return childAnswer(Refusal, quint32(text.size()), 0, text.constData(), std::size_t(text.size()));
}

// Sets a limit of this process, never above the hard limit it was given.
bool childLimit(int resource, rlim_t soft, rlim_t hard) {
  rlimit now{};
  if (::getrlimit(resource, &now) != 0) return false;
  hard = std::min(hard, now.rlim_max);
  const rlimit limit{std::min(soft, hard), hard};
  return ::setrlimit(resource, &limit) == 0;
}

// The processor time this process has taken so far, in whole seconds rounded up.
rlim_t childSecondsUsed() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const long long micro =
      (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  return rlim_t((micro + 999999) / 1000000);
}

// One drawing asked for and answered; false once no answer can be given (the program has gone).
bool childDraw(const Request& request) {
  if (request.bytes > quint64(SvgDrawing::kMaxBytes)) return false;
  QByteArray text(qsizetype(request.bytes), Qt::Uninitialized);
  if (!childRead(text.data(), std::size_t(text.size()))) return false;
  QBuffer buffer(&text);
  buffer.open(QIODevice::ReadOnly);
  SvgDrawing drawing;
  QString error;
  if (!drawing.load(&buffer, &error)) return childRefuse(error);
  if (request.kind == Measure)
    return childAnswer(Size, quint32(drawing.size().width()), quint32(drawing.size().height()));
  const QImage picture = drawing.render(QSize(int(request.width), int(request.height)), &error);
  if (picture.isNull()) return childRefuse(error);
  if (picture.bytesPerLine() != picture.width() * 4)
    return childRefuse(QStringLiteral("The picture can't be handed over."));
  return childAnswer(Picture, request.width, request.height, picture.constBits(), std::size_t(picture.sizeInBytes()));
}

}  // namespace ZV_UNITY_ID
}  // namespace

bool DrawingChild::measure(const QByteArray& text, const Contents& contents, QSize* size, QString* error) {
  ZV_UNITY_ID::ChildRun run(text, contents, QSize());
  ZV_UNITY_ID::Header header;
  if (!run.run(&header, nullptr, error)) return false;
  if (size) *size = QSize(int(header.width), int(header.height));
  return true;
}

QImage DrawingChild::draw(const QByteArray& text, const Contents& contents, const QSize& size, QString* error) {
  // A drawing refused for its cost is not drawn again to be refused again.
  const DrawingRefusals::Ask ask{size, memoryBound(text.size(), contents, size), secondsBound(size)};
  QString known;
  if (DrawingRefusals::refused(text, ask, &known)) {
    if (error) *error = known;
    return {};
  }
  ZV_UNITY_ID::ChildRun run(text, contents, size);
  ZV_UNITY_ID::Header header;
  QImage picture;
  QString reason;
  if (!run.run(&header, &picture, &reason)) {
    DrawingRefusals::remember(text, ask, reason);
    if (error) *error = reason;
    return {};
  }
  return picture;
}

std::int64_t DrawingChild::memoryBound(std::int64_t bytes, const Contents& contents, const QSize& size) {
  const std::int64_t picture = size.isEmpty() ? 0 : std::int64_t(size.width()) * size.height() * 4;
  const std::int64_t needs = ZV_UNITY_ID::kBaseMemory + 2 * bytes + contents.elements * ZV_UNITY_ID::kMemoryPerElement +
                             (ZV_UNITY_ID::kPicturesAtOnce + std::max(0, contents.filterLayers)) * picture;
  return std::min(needs, machineShare());
}

std::int64_t DrawingChild::machineShare() {
  // Half of the machine's memory: the program, the system and the other drawings keep the rest.
  static const std::int64_t share = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::int64_t physical = pages > 0 && pageSize > 0 ? std::int64_t(pages) * pageSize : std::int64_t(1) << 31;
    return physical / 2;
  }();
  return share;
}

int DrawingChild::secondsBound(const QSize& size) {
  const std::int64_t pixels = size.isEmpty() ? 0 : std::int64_t(size.width()) * size.height();
  return (ZV_UNITY_ID::t_fullSize ? ZV_UNITY_ID::kFullSizeSeconds : ZV_UNITY_ID::kSeconds) +
         int(pixels / (std::int64_t(16) << 20));
}

DrawingChild::FullSize::FullSize() : m_outer(ZV_UNITY_ID::t_fullSize) { ZV_UNITY_ID::t_fullSize = true; }

DrawingChild::FullSize::~FullSize() { ZV_UNITY_ID::t_fullSize = m_outer; }

void DrawingChild::setThreadWanted(const std::function<bool()>* wanted) { ZV_UNITY_ID::t_wanted = wanted; }

void DrawingChild::abandonAll() {
  ZV_UNITY_ID::g_abandoned = true;
  ZV_UNITY_ID::endIdleChildren();
}

DrawingChild::KeepThroughQuit::KeepThroughQuit() : m_outer(ZV_UNITY_ID::t_kept) { ZV_UNITY_ID::t_kept = true; }

DrawingChild::KeepThroughQuit::~KeepThroughQuit() { ZV_UNITY_ID::t_kept = m_outer; }

void DrawingChild::endIdle() { ZV_UNITY_ID::endIdleChildren(); }

std::int64_t DrawingChild::takePeakKb() { return ZV_UNITY_ID::g_peakKb.exchange(0); }

QString DrawingChild::setProgramForTests(const QString& path) {
  QString before;
  {
    std::lock_guard<std::mutex> guard(ZV_UNITY_ID::g_programLock);
    before = std::exchange(ZV_UNITY_ID::programForTests(), path);
  }
  // The children of the program before draw no more, and what it refused is asked again.
  DrawingRefusals::clear();
  ZV_UNITY_ID::endIdleChildren();
  return before;
}

void DrawingChild::setDeadlineForTests(int milliseconds) { ZV_UNITY_ID::g_deadlineMsForTests = milliseconds; }

QString DrawingChild::needsMoreMemory() {
  return QStringLiteral("I can't open this drawing: drawing it needs more memory than its picture warrants.");
}

QString DrawingChild::needsMoreTime() {
  return QStringLiteral("I can't open this drawing: drawing it takes more time than its picture warrants.");
}

QString DrawingChild::noLongerWanted() { return QStringLiteral("The drawing is no longer wanted."); }

int DrawingChild::runChild(int argc, char** argv) {
  // The bounds hold before anything of a drawing is read.
  long long parent = -1;
  long long share = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto number = [&](long long* value) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      errno = 0;
      *value = std::strtoll(argv[++i], &end, 10);
      return errno == 0 && end && *end == '\0' && *value > 0;
    };
    bool ok = false;
    if (arg == "--parent") ok = number(&parent);
    if (arg == "--share") ok = number(&share);
    if (!ok) {
      std::fprintf(stderr, "usage: zvphoto-draw --parent PID --share BYTES < REQUESTS\n");
      return 2;
    }
  }
  if (parent <= 0 || share <= 0) return 2;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != pid_t(parent)) return 3;  // the program ended before the bound was set
  if (!ZV_UNITY_ID::childLimit(RLIMIT_CORE, 0, 0)) return 3;
  // No drawing takes more than the machine's share, whatever a request says.
  if (!ZV_DRAWING_SANITIZED && !ZV_UNITY_ID::childLimit(RLIMIT_DATA, rlim_t(share), rlim_t(share))) return 3;
  // librsvg's filters start a thread for every processor otherwise.
  ::setenv("RAYON_NUM_THREADS", ZV_UNITY_ID::kDrawingThreads, 1);
  SvgDrawing::drawInThisProcess();
  for (;;) {
    ZV_UNITY_ID::Request request;
    if (!ZV_UNITY_ID::childRead(&request, sizeof request)) return 0;  // the program wants no more drawings
    if (request.magic != ZV_UNITY_ID::kMagic ||
        (request.kind != ZV_UNITY_ID::Measure && request.kind != ZV_UNITY_ID::Draw) || request.memory == 0 ||
        request.seconds == 0 || request.seconds > 3600 ||
        (request.kind == ZV_UNITY_ID::Draw &&
         (request.width < 1 || request.height < 1 || request.width > INT32_MAX || request.height > INT32_MAX)))
      return 2;
    // This drawing's own bounds: its memory, and its processor time counted from what the
    // drawings before it took (the limit is the process's whole time).
    if (!ZV_DRAWING_SANITIZED &&
        !ZV_UNITY_ID::childLimit(RLIMIT_DATA, rlim_t(std::min<quint64>(request.memory, quint64(share))), rlim_t(share)))
      return 3;
    if (!ZV_UNITY_ID::childLimit(RLIMIT_CPU, ZV_UNITY_ID::childSecondsUsed() + rlim_t(request.seconds), RLIM_INFINITY))
      return 3;
    if (!ZV_UNITY_ID::childDraw(request)) return 1;
#if defined(__GLIBC__)
    // What a large drawing took goes back to the system before the next one (a small one's is
    // taken up again by the next).
    if (std::uint64_t(request.width) * request.height > ZV_UNITY_ID::kTrimPixels ||
        request.bytes > ZV_UNITY_ID::kTrimBytes)
      malloc_trim(0);
#endif
  }
}
