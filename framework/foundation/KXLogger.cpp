/*
 * Writes timestamped entries to the program's log file and reads them back for gathering. Each
 * entry goes through logString, which takes the mutex in Private and opens the writer on first
 * use. Once the file reaches kMaximumLogSize, logString halves it with shortenFile, then appends
 * the prefix, the text and a line feed through appendStringToLogFile. shutDown drops the writer,
 * and the next entry reopens it. The gatherer reads the whole file, and extractLogLines keeps or
 * drops each header line together with the indented lines after it, dating lines with
 * dateFromLogLine when a cutoff is set.
 */
#include "KXLogger.h"

#include "AppPaths.h"
#include "ImageIO.h"
#include "KXAlertHook.h"
#include "KXFileReaderWriter.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTime>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Set while this thread writes an entry: a message logged from inside that path is dropped
// instead of recursing.
thread_local bool logInsideLogging = false;

// Takes the bytes of text as UTF-8, dropping what can't be converted (unpaired surrogates).
QByteArray logUtf8(const QString& text) {
  // A high surrogate is kept only together with the low surrogate right after it, and a low
  // surrogate met alone is skipped, so toUtf8 never sees half a pair. Example: a, lone high, b
  // gives "ab"; a valid pair is copied as two units and i steps past both.
  QString clean;
  clean.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.isHighSurrogate()) {
      if (i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        clean += c;
        clean += text[++i];
      }
      continue;
    }
    if (c.isLowSurrogate()) continue;
    clean += c;
  }
  return clean.toUtf8();
}

}  // namespace

// The writer and quitHooked are touched under mutex; the gatherer fields are set and read by
// messagesForApp and extractLogLines without the lock.
struct KXLogger::Private {
  std::mutex mutex;  // held while one entry is written
  std::unique_ptr<KXFileReaderWriter> writer;
  // Set once the aboutToQuit connection is made, so later reopenings of the writer don't connect
  // again.
  bool quitHooked = false;
  // Gatherer state.
  QString appName;
  QString bundleID;
  std::uint64_t filterDays = 0;
  // Year given to month-name lines at the start of extractLogLines; carried from one call to the
  // next and reset by messagesForApp.
  std::int32_t startingYear = 0;
};

KXLogger::KXLogger() : d(new Private) {}
KXLogger::~KXLogger() { delete d; }

KXLogger& KXLogger::sharedInstance() {
  // Never destroyed: threads may still log while static objects are torn down.
  static KXLogger* instance = new KXLogger;
  return *instance;
}

QString KXLogger::delimiter() { return QStringLiteral("===== ===== ===== ===== =====\n"); }
QString KXLogger::bundleIdentifier() { return QStringLiteral("com.zarvosoft.zvphoto"); }
QString KXLogger::logFilePath() {
  return AppPaths::logFolder() + QLatin1Char('/') + bundleIdentifier() + QStringLiteral(".log");
}

void KXLogger::logString(const QString& text) {
  // The flag is per thread, so another thread's entry still waits on the mutex rather than being
  // dropped; it is cleared only after the lock is released.
  if (logInsideLogging) return;
  logInsideLogging = true;
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    bool ready = static_cast<bool>(d->writer);
    if (!ready) {
      // The writer is null on first use and after shutDown; opening with O_CREAT makes sure the
      // file exists before the writer is made for it, and the descriptor is closed at once.
      const QString path = logFilePath();
      if (AppPaths::ensureFolder(AppPaths::logFolder())) {
        int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
          ::close(fd);
          d->writer = KXFileReaderWriter::create(path);
          ready = static_cast<bool>(d->writer);
        }
      }
      // Hooked at most once and only when a Qt application object exists; an entry logged before
      // it exists leaves quitHooked false, so the connection is tried again only when the writer
      // is next opened.
      if (ready && !d->quitHooked && QCoreApplication::instance()) {
        d->quitHooked = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         [] { KXLogger::sharedInstance().shutDown(); });
      }
    }
    if (ready) {
      const std::uint64_t size = d->writer->fileSize();
      bool write = true;
      // Once the file reaches kMaximumLogSize it is halved before the entry goes in; if
      // shortenFile refuses (a size under two blocks, a failed read or write), this one message
      // goes to stderr and the entry is not written.
      if (size >= kMaximumLogSize && !shortenFile(size)) {
        // The file can't be kept small: the message goes to the system log instead.
        std::fprintf(stderr, "%s\n", logUtf8(text).constData());
        write = false;
      }
      if (write) {
        const QDateTime now = QDateTime::currentDateTime();
        const QDate date = now.date();
        const QTime time = now.time();
        // Local time, zero-padded, so every entry starts with a yyyy-mm-dd date and a space, the
        // form dateFromLogLine recognises.
        const QString prefix = QString::asprintf("%d-%02d-%02d %02d:%02d:%02d ", date.year(), date.month(), date.day(),
                                                 time.hour(), time.minute(), time.second()) +
                               bundleIdentifier() + QLatin1Char(' ');
        // Each step runs only if the previous one succeeded, so a failed write leaves off the rest
        // of the entry; sync runs only after the closing line feed is written.
        if (appendStringToLogFile(prefix) && appendStringToLogFile(text)) {
          if (d->writer->writeData("\n", 1, d->writer->fileSize())) d->writer->sync();
        }
      }
    }
  }
  logInsideLogging = false;
}

// Empty text counts as written without touching the file.
bool KXLogger::appendStringToLogFile(const QString& text) {
  if (text.isEmpty()) return true;
  if (!d->writer) return false;
  const QByteArray bytes = logUtf8(text);
  // Pieces of at most 256 bytes, each cut between characters, at the end of the file.
  std::uint64_t end = d->writer->fileSize();
  qsizetype at = 0;
  while (at < bytes.size()) {
    // Backs off while the byte after the piece is a UTF-8 continuation byte (10xxxxxx), so no
    // character is split. Example: a 300-byte text whose 3-byte character fills bytes 255 to 257:
    // bytes[256] is a continuation, piece drops to 255, bytes[255] is the lead byte, so the first
    // piece is 255 bytes and the next starts with that character.
    qsizetype piece = std::min<qsizetype>(256, bytes.size() - at);
    while (at + piece < bytes.size() && piece > 1 && (static_cast<unsigned char>(bytes[at + piece]) & 0xC0) == 0x80)
      --piece;
    if (!d->writer->writeData(bytes.constData() + at, static_cast<std::size_t>(piece), end)) return false;
    // end is tracked here rather than re-read, so the pieces follow one another from the size read
    // at the start.
    end += static_cast<std::uint64_t>(piece);
    at += piece;
  }
  return true;
}

bool KXLogger::shortenFile(std::uint64_t size) {
  constexpr std::uint64_t kBlock = 4096;
  // Needs at least two blocks; below that it refuses and the caller falls back to stderr.
  if (!d->writer || size < 2 * kBlock) return false;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBlock]);
  if (!buffer) return false;
  // Cut just behind the first line feed within 16 KiB after the middle, else at the middle.
  std::uint64_t cut = size / 2;
  for (int block = 0; block < 4; ++block) {
    const std::uint64_t offset = size / 2 + block * kBlock;
    if (offset >= size) break;
    const std::size_t length = static_cast<std::size_t>(std::min(kBlock, size - offset));
    if (!d->writer->readDataTo(buffer.get(), length, offset)) return false;
    const void* lf = std::memchr(buffer.get(), '\n', length);
    if (lf) {
      // Example: size 10000 gives a middle of 5000; a line feed at index 10 of the first block
      // puts cut at 5011, the start of the next line.
      cut = offset + static_cast<std::uint64_t>(static_cast<const char*>(lf) - buffer.get()) + 1;
      break;
    }
  }
  std::uint64_t to = 0;
  // Copies the kept tail to the start block by block. Since size is at least 8192, cut is at least
  // 4096, one block, so each write ends at or before the next read and no block is overwritten
  // before it is read. Example: size 10000 and cut 5011 move 4989 bytes, then the file is
  // truncated to 4989.
  for (std::uint64_t from = cut; from < size; from += kBlock, to += kBlock) {
    const std::size_t length = static_cast<std::size_t>(std::min(kBlock, size - from));
    if (!d->writer->readDataTo(buffer.get(), length, from)) return false;
    if (!d->writer->writeData(buffer.get(), length, to)) return false;
  }
  return d->writer->truncateToLength(size - cut);
}

void KXLogger::shutDown() {
  // Takes the lock so the writer isn't released in the middle of another thread's entry.
  std::lock_guard<std::mutex> lock(d->mutex);
  d->writer.reset();
}

// ---- the gatherer ----

std::int32_t KXLogger::dateFromLogLine(QStringView line, std::int32_t currentDay) {
  // Eleven characters are needed for the yyyy-mm-dd check, which reads index 10.
  if (line.size() < 11) return currentDay;
  auto digit = [&](qsizetype i) { return line[i] >= QLatin1Char('0') && line[i] <= QLatin1Char('9'); };
  auto value = [&](qsizetype from, qsizetype count) {
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i) v = v * 10 + (line[i].unicode() - '0');
    return v;
  };
  // Example: a line starting "yyyy-03-05 " with digits for yyyy gives yyyy * 10000 + 305.
  if (digit(0) && digit(1) && digit(2) && digit(3) && line[4] == QLatin1Char('-') && digit(5) && digit(6) &&
      line[7] == QLatin1Char('-') && digit(8) && digit(9) && line[10].isSpace())
    return value(0, 4) * 10000 + value(5, 2) * 100 + value(8, 2);
  // Otherwise a line may begin with a three-letter month name, then spaces and a day of one or two
  // digits; the year is inferred from currentDay.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 0; m < 12; ++m) {
    if (!line.startsWith(QLatin1String(kMonths[m]))) continue;
    qsizetype i = 4;
    while (i < line.size() && line[i].isSpace()) ++i;
    int day = 0;
    qsizetype start = i;
    while (i < line.size() && digit(i) && i - start < 2) day = day * 10 + (line[i++].unicode() - '0');
    if (i == start || day < 1 || day > 31) return currentDay;
    int year = currentDay / 10000;
    // A month earlier than currentDay's means the log has crossed into the next year. Example:
    // currentDay in month 12 and a line starting "Mar 5" gives the following year, month 3, day 5.
    if ((currentDay / 100) % 100 > m + 1) ++year;
    return year * 10000 + (m + 1) * 100 + day;
  }
  return currentDay;
}

void KXLogger::extractLogLines(const QStringList& lines, std::int32_t cutoffDay, QString& messages, bool filterByName) {
  // Dates start at January 1 of startingYear, so month-name lines before any full date take that
  // year.
  std::int32_t currentDay = d->startingYear * 10000 + 101;
  bool taken = false;
  for (const QString& line : lines) {
    if (line.isEmpty()) continue;
    // Only a line that doesn't start with whitespace decides anew; indented lines inherit the
    // decision of the header line above them, so a multi-line entry is taken or dropped whole.
    if (!line[0].isSpace()) {
      if (cutoffDay != 0) currentDay = dateFromLogLine(line, currentDay);
      taken = !filterByName || (!d->appName.isEmpty() && line.contains(d->appName)) ||
              (!d->bundleID.isEmpty() && line.contains(d->bundleID));
      // Only lines dated strictly after cutoffDay are taken; with cutoffDay 0 no dates are read
      // and every line passes this step.
      if (cutoffDay != 0 && !(cutoffDay < currentDay)) taken = false;
    }
    if (!taken) continue;
    QString copy = line;
    // Literal backslash-n sequences are turned back into line breaks.
    copy.replace(QLatin1String("\\n"), QLatin1String("\n"));
    messages += copy;
    messages += QLatin1Char('\n');
  }
  // Keeps the year reached, so a later call continues from it.
  if (cutoffDay != 0) d->startingYear = currentDay / 10000;
}

QString KXLogger::messagesForApp(const QString& name, const QString& bundleID, std::uint64_t filterDays) {
  std::int32_t cutoff = 0;
  d->startingYear = 0;
  // Example: filterDays 7 sets cutoff to the yyyymmdd of seven days ago, so only lines from later
  // days are taken. The day count is capped at 1000000 before it is negated.
  if (filterDays != 0) {
    const QDate today = QDate::currentDate();
    d->startingYear = today.year();
    const QDate c = today.addDays(-static_cast<qint64>(std::min<std::uint64_t>(filterDays, 1000000)));
    cutoff = c.year() * 10000 + c.month() * 100 + c.day();
  }
  d->appName = name;
  d->bundleID = bundleID;
  d->filterDays = filterDays;
  QString messages;
  QFile file(logFilePath());
  if (file.open(QIODevice::ReadOnly)) {
    // The whole file is read and split on line feeds; a file that can't be opened gives an empty
    // result.
    const QString text = QString::fromUtf8(file.readAll());
    extractLogLines(text.split(QLatin1Char('\n')), cutoff, messages, false);
  }
  return messages;
}

QString KXLogger::allLogsForApp(const QString& name, const QString& bundleID) {
  QString appName = name;
  // Only a null name is replaced; an empty but non-null name is used as it is, and the same holds
  // for bundleID.
  if (appName.isNull()) {
    appName = QCoreApplication::applicationName();
    if (appName.isEmpty()) appName = QStringLiteral("zvphoto");
  }
  const QString identifier = bundleID.isNull() ? bundleIdentifier() : bundleID;
  // No crash reports on this system: the result is the own log's lines.
  QString result = messagesForApp(appName, identifier, 0);
  // An empty result raises the alert and gives a null string rather than an empty one.
  if (result.isEmpty()) {
    KXAlertHook::giveAlertMessage(
        QStringLiteral("No log information."),
        QStringLiteral("I could not find any crash reports or log entries for %1.").arg(appName));
    return QString();
  }
  return result;
}

// ---- free functions ----

void LogString(const QString& text) { KXLogger::sharedInstance().logString(text); }

namespace {
// What the image decoders say about a damaged file belongs in the log, where the other lines
// about that file are; a program that links the log gets it before main() runs.
const bool kxLoggerTakesDecoderMessages = [] {
  // Runs during static initialisation, so decoder messages reach the log without any call from the
  // program.
  ImageIO::setMessageSink([](const QString& line) { LogString(line); });
  return true;
}();
}  // namespace
// A null pointer is logged as an empty entry.
void LogString(const char* text) { KXLogger::sharedInstance().logString(QString::fromUtf8(text ? text : "")); }

QString KXBacktraceText(int skipFrames) {
  void* frames[51];
  // One frame more than the 50 written, since frame 0 is always skipped.
  int count = ::backtrace(frames, 51);
  QString text;
  char** symbols = ::backtrace_symbols(frames, count);
  // Frame 0 is this function.
  int first = 1 + std::max(0, skipFrames);
  // A negative skipFrames counts as 0; when backtrace_symbols fails, each frame is written as its
  // hex address.
  for (int i = first; i < count && i - first < 50; ++i) {
    text += QStringLiteral("   ");
    text += symbols ? QString::fromUtf8(symbols[i]) : QStringLiteral("0x") + QString::number(quintptr(frames[i]), 16);
    text += QLatin1Char('\n');
  }
  std::free(symbols);
  return text;
}

// Skip 1 leaves LogBacktrace's own frame out.
void LogBacktrace() { LogString(KXBacktraceText(1)); }

void LogException(const std::exception& exception, const QString& context) {
  // A C++ exception carries no call stack of its own: the catching site's stack stands in.
  LogString("%@: %@\n%@", context, exception.what(), KXBacktraceText(1));
}

void LogException(const QString& object, const QString& context) { LogString("%@: %@", context, object); }
