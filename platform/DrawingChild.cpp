#include "DrawingChild.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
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
#include "SvgDrawing.h"

extern char** environ;

namespace {
namespace ZV_UNITY_ID {

// ---- What passes between the two sides
//
// The child reads the drawing's text from its standard input until it ends. It answers on its
// standard output with one record: a header of four 32-bit words in the machine's order (the two
// sides are the same program's parts on one machine), then what the kind says follows:
//   magic   kMagic
//   kind    Size: the drawing's size in width and height, nothing follows;
//           Picture: width and height as asked, then width x height premultiplied ARGB words;
//           Refusal: width is the length of a reason in UTF-8 that follows, height 0;
//           Memory: the drawing needs more memory than its bound, width and height 0.
//   width, height
// Nothing may follow the record.
constexpr quint32 kMagic = 0x3144565a;  // "ZVD1"
enum Kind : quint32 { Size = 1, Picture = 2, Refusal = 3, Memory = 4 };
struct Header {
  quint32 magic = kMagic;
  quint32 kind = 0;
  quint32 width = 0;
  quint32 height = 0;
};
constexpr quint32 kMaxReason = 4096;

// The child's own libraries, its font configuration and the drawing's text held twice, before
// any element is built.
constexpr std::int64_t kBaseMemory = std::int64_t(160) << 20;
// librsvg keeps a few kilobytes for every element it builds.
constexpr std::int64_t kMemoryPerElement = std::int64_t(4) << 10;
// The picture itself and up to two layers of its size (a group drawn with its opacity, a filter's
// result) at a time.
constexpr std::int64_t kPicturesAtOnce = 3;

std::atomic<bool> g_abandoned{false};
std::atomic<std::int64_t> g_peakKb{0};
thread_local const std::function<bool()>* t_wanted = nullptr;
thread_local bool t_kept = false;

std::mutex g_programLock;
QString& programForTests() {
  static QString program;
  return program;
}

// The drawing program: beside the running program, where it is built and installed; a test
// program, built in another folder, finds it where the build put it.
QString drawingProgram() {
  {
    std::lock_guard<std::mutex> guard(g_programLock);
    if (!programForTests().isEmpty()) return programForTests();
  }
  static const QString found = [] {
    if (QCoreApplication::instance()) {
      const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/zvphoto-draw");
      if (QFileInfo(beside).isExecutable()) return beside;
    }
#ifdef ZV_DRAW_PROGRAM
    return QStringLiteral(ZV_DRAW_PROGRAM);
#else
    return QString();
#endif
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

// One run of the child: started, given the text, its answer read and checked, and ended.
class ChildRun {
 public:
  ChildRun(const QByteArray& text, std::int64_t elements, const QSize& size)
      : m_text(text),
        m_size(size),
        m_memory(DrawingChild::memoryBound(text.size(), elements, size)),
        m_seconds(DrawingChild::secondsBound(size)) {}
  ~ChildRun() {
    closeFd(m_in);
    closeFd(m_out);
    if (m_pid > 0) end(SIGKILL);
  }
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  // The child's answer, with the picture when one was asked for. False with *error set.
  bool run(Header* header, QImage* picture, QString* error) {
    if (!stillWanted()) {
      setError(error, DrawingChild::noLongerWanted());
      return false;
    }
    if (!start()) {
      setError(error, QStringLiteral("I can't open this drawing: the program that draws drawings can't be started."));
      return false;
    }
    // Twice the processor time, and a little more, for a child held back by a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2 * m_seconds + 4);
    enum class Ended { No, Unwanted, Late, Garbage } ended = Ended::No;
    while (m_out >= 0) {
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
      pollfd fds[2];
      nfds_t count = 0;
      fds[count++] = pollfd{m_out, POLLIN, 0};
      if (m_in >= 0) fds[count++] = pollfd{m_in, POLLOUT, 0};
      // Looked at again every tenth of a second: whether the picture is still wanted.
      const int n = ::poll(fds, count, int(std::min<std::int64_t>(left.count(), 100)));
      if ((n < 0 && errno != EINTR) || (fds[0].revents && !take())) {
        ended = Ended::Garbage;
        break;
      }
      if (m_in >= 0 && count > 1 && fds[1].revents) give();
    }
    closeFd(m_in);
    closeFd(m_out);
    const int status = ended == Ended::No ? reap() : end(SIGKILL);
    if (ended == Ended::Unwanted) {
      setError(error, DrawingChild::noLongerWanted());
      return false;
    }
    if (ended == Ended::Late || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)) {
      setError(error, DrawingChild::needsMoreTime());
      return false;
    }
    if (!m_complete || ended == Ended::Garbage) {
      // Out of memory, librsvg and cairo abort or fault: with a bound on memory in force, that
      // is what a child ending so means.
      const bool memory = ended == Ended::No && WIFSIGNALED(status) &&
                          (WTERMSIG(status) == SIGABRT || WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == SIGBUS);
      setError(error, memory ? DrawingChild::needsMoreMemory() : stoppedShort());
      return false;
    }
    *header = m_header;
    if (m_header.kind == Refusal) {
      setError(error, QString::fromUtf8(m_reason));
      return false;
    }
    if (m_header.kind == Memory) {
      setError(error, DrawingChild::needsMoreMemory());
      return false;
    }
    if (picture) *picture = std::move(m_picture);
    return true;
  }

 private:
  static void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  bool start() {
    const QString program = drawingProgram();
    if (program.isEmpty()) return false;
    int in[2];
    int out[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return false;
    }
    std::vector<std::string> args{QFile::encodeName(program).toStdString(),
                                  "--parent",
                                  std::to_string(::getpid()),
                                  "--memory",
                                  std::to_string(m_memory),
                                  "--seconds",
                                  std::to_string(m_seconds)};
    if (!m_size.isEmpty()) {
      args.insert(args.end(), {"--size", std::to_string(m_size.width()), std::to_string(m_size.height())});
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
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
    const int spawned = ::posix_spawn(&m_pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[1]);
    ::close(out[1]);
    if (spawned != 0) {
      m_pid = -1;
      ::close(in[0]);
      ::close(out[0]);
      return false;
    }
    m_in = in[0];
    m_out = out[0];
    ::fcntl(m_in, F_SETFL, ::fcntl(m_in, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_out, F_SETFL, ::fcntl(m_out, F_GETFL) | O_NONBLOCK);
    return true;
  }

  // Hands the child the next piece of the text; once it is all given, the child's input ends.
  void give() {
    while (m_given < m_text.size()) {
      const ssize_t n =
          ::send(m_in, m_text.constData() + m_given, size_t(m_text.size() - m_given), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        m_given += n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      break;  // the child is gone: what it said, or didn't, tells why
    }
    closeFd(m_in);
  }

  // Reads what the child says; false once it has said something that is no answer.
  bool take() {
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
        // Anything after the answer makes it none; the end of the output is what is waited for.
        char extra = 0;
        into = &extra;
        room = 1;
      }
      const ssize_t n = ::read(m_out, into, room);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n == 0) {
        closeFd(m_out);
        m_complete = m_complete && m_bodyGot == m_bodySize;
        return true;
      }
      if (n < 0) return false;
      if (m_headerGot < sizeof m_header) {
        m_headerGot += std::size_t(n);
        if (m_headerGot == sizeof m_header && !acceptHeader()) return false;
        if (m_headerGot == sizeof m_header) m_complete = true;
      } else if (m_bodyGot < m_bodySize) {
        m_bodyGot += n;
      } else {
        m_complete = false;
        return false;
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
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      rusage usage{};
      const pid_t got = ::wait4(m_pid, &status, WNOHANG, &usage);
      if (got == m_pid) {
        ended(usage);
        return status;
      }
      if (got < 0 && errno != EINTR) {
        m_pid = -1;
        return 0;
      }
      ::usleep(2000);
    }
    return end(SIGKILL);
  }

  int end(int signal) {
    ::kill(m_pid, signal);
    int status = 0;
    rusage usage{};
    pid_t got;
    do {
      got = ::wait4(m_pid, &status, 0, &usage);
    } while (got < 0 && errno == EINTR);
    if (got == m_pid) ended(usage);
    m_pid = -1;
    return status;
  }

  void ended(const rusage& usage) {
    m_pid = -1;
    const std::int64_t kb = usage.ru_maxrss;
    std::int64_t peak = g_peakKb.load();
    while (kb > peak && !g_peakKb.compare_exchange_weak(peak, kb)) {
    }
  }

  const QByteArray& m_text;
  const QSize m_size;
  const std::int64_t m_memory;
  const int m_seconds;
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  qsizetype m_given = 0;
  Header m_header;
  std::size_t m_headerGot = 0;
  char* m_body = nullptr;
  qsizetype m_bodySize = 0;
  qsizetype m_bodyGot = 0;
  bool m_complete = false;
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

int childAnswer(quint32 kind, quint32 width, quint32 height, const void* body = nullptr, std::size_t size = 0) {
  const Header header{kMagic, kind, width, height};
  return childWrite(&header, sizeof header) && (size == 0 || childWrite(body, size)) ? 0 : 1;
}

int childRefuse(const QString& reason) {
  if (reason.contains(QLatin1String("memory"), Qt::CaseInsensitive)) return childAnswer(Memory, 0, 0);
  QByteArray text = reason.toUtf8().left(kMaxReason);
  if (text.isEmpty()) text = "The drawing can't be drawn.";
  return childAnswer(Refusal, quint32(text.size()), 0, text.constData(), std::size_t(text.size()));
}

bool childLimit(int resource, rlim_t value) {
  const rlimit limit{value, value};
  return ::setrlimit(resource, &limit) == 0;
}

}  // namespace ZV_UNITY_ID
}  // namespace

bool DrawingChild::measure(const QByteArray& text, std::int64_t elements, QSize* size, QString* error) {
  ZV_UNITY_ID::ChildRun run(text, elements, QSize());
  ZV_UNITY_ID::Header header;
  if (!run.run(&header, nullptr, error)) return false;
  if (size) *size = QSize(int(header.width), int(header.height));
  return true;
}

QImage DrawingChild::draw(const QByteArray& text, std::int64_t elements, const QSize& size, QString* error) {
  // A drawing refused for its cost is not drawn again to be refused again.
  const DrawingRefusals::Ask ask{size, memoryBound(text.size(), elements, size), secondsBound(size)};
  QString known;
  if (DrawingRefusals::refused(text, ask, &known)) {
    if (error) *error = known;
    return {};
  }
  ZV_UNITY_ID::ChildRun run(text, elements, size);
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

std::int64_t DrawingChild::memoryBound(std::int64_t bytes, std::int64_t elements, const QSize& size) {
  const std::int64_t picture = size.isEmpty() ? 0 : std::int64_t(size.width()) * size.height() * 4;
  return ZV_UNITY_ID::kBaseMemory + 2 * bytes + elements * ZV_UNITY_ID::kMemoryPerElement +
         ZV_UNITY_ID::kPicturesAtOnce * picture;
}

int DrawingChild::secondsBound(const QSize& size) {
  // Four seconds, and one more for every sixteen million pixels of the picture.
  const std::int64_t pixels = size.isEmpty() ? 0 : std::int64_t(size.width()) * size.height();
  return 4 + int(pixels / (std::int64_t(16) << 20));
}

void DrawingChild::setThreadWanted(const std::function<bool()>* wanted) { ZV_UNITY_ID::t_wanted = wanted; }

void DrawingChild::abandonAll() { ZV_UNITY_ID::g_abandoned = true; }

DrawingChild::KeepThroughQuit::KeepThroughQuit() : m_outer(ZV_UNITY_ID::t_kept) { ZV_UNITY_ID::t_kept = true; }

DrawingChild::KeepThroughQuit::~KeepThroughQuit() { ZV_UNITY_ID::t_kept = m_outer; }

std::int64_t DrawingChild::takePeakKb() { return ZV_UNITY_ID::g_peakKb.exchange(0); }

void DrawingChild::setProgramForTests(const QString& path) {
  // Another program may answer otherwise: what the one before refused is asked again.
  DrawingRefusals::clear();
  std::lock_guard<std::mutex> guard(ZV_UNITY_ID::g_programLock);
  ZV_UNITY_ID::programForTests() = path;
}

QString DrawingChild::needsMoreMemory() {
  return QStringLiteral("I can't open this drawing: drawing it needs more memory than its picture warrants.");
}

QString DrawingChild::needsMoreTime() {
  return QStringLiteral("I can't open this drawing: drawing it takes more time than its picture warrants.");
}

QString DrawingChild::noLongerWanted() { return QStringLiteral("The drawing is no longer wanted."); }

int DrawingChild::runChild(int argc, char** argv) {
  // The bounds hold before anything of the drawing is read.
  long long parent = -1;
  long long memory = -1;
  long long seconds = -1;
  long long width = 0;
  long long height = 0;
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
    if (arg == "--memory") ok = number(&memory);
    if (arg == "--seconds") ok = number(&seconds);
    if (arg == "--size") ok = number(&width) && number(&height);
    if (!ok) {
      std::fprintf(stderr, "usage: zvphoto-draw --parent PID --memory BYTES --seconds N [--size W H] < DRAWING\n");
      return 2;
    }
  }
  if (parent <= 0 || memory <= 0 || seconds <= 0 || width > INT32_MAX || height > INT32_MAX) return 2;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != pid_t(parent)) return 3;  // the program ended before the bound was set
  if (!ZV_UNITY_ID::childLimit(RLIMIT_DATA, rlim_t(memory)) || !ZV_UNITY_ID::childLimit(RLIMIT_CORE, 0)) return 3;
  // The soft limit sends SIGXCPU, the hard one a second later SIGKILL.
  const rlimit cpu{rlim_t(seconds), rlim_t(seconds + 1)};
  if (::setrlimit(RLIMIT_CPU, &cpu) != 0) return 3;

  QByteArray text;
  constexpr qsizetype kPiece = qsizetype(1) << 20;
  for (;;) {
    if (text.size() > SvgDrawing::kMaxBytes)
      return ZV_UNITY_ID::childRefuse(QStringLiteral("The drawing is too large."));
    const qsizetype at = text.size();
    text.resize(at + kPiece);
    const ssize_t n = ::read(STDIN_FILENO, text.data() + at, size_t(kPiece));
    if (n < 0 && errno == EINTR) {
      text.resize(at);
      continue;
    }
    text.resize(at + std::max<qsizetype>(0, n));
    if (n < 0) return ZV_UNITY_ID::childRefuse(QStringLiteral("The drawing can't be read."));
    if (n == 0) break;
  }
  SvgDrawing::drawInThisProcess();
  QBuffer buffer(&text);
  buffer.open(QIODevice::ReadOnly);
  SvgDrawing drawing;
  QString error;
  if (!drawing.load(&buffer, &error)) return ZV_UNITY_ID::childRefuse(error);
  if (width == 0)
    return ZV_UNITY_ID::childAnswer(ZV_UNITY_ID::Size, quint32(drawing.size().width()),
                                    quint32(drawing.size().height()));
  const QImage picture = drawing.render(QSize(int(width), int(height)), &error);
  if (picture.isNull()) return ZV_UNITY_ID::childRefuse(error);
  if (picture.bytesPerLine() != picture.width() * 4)
    return ZV_UNITY_ID::childRefuse(QStringLiteral("The picture can't be handed over."));
  return ZV_UNITY_ID::childAnswer(ZV_UNITY_ID::Picture, quint32(width), quint32(height), picture.constBits(),
                                  std::size_t(picture.sizeInBytes()));
}
