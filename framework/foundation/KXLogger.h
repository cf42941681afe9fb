#pragma once

#include "KXLogFormat.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <type_traits>

// The program's log.
//
//   LogString(text)                 logs the text exactly as given (never read as a format)
//   LogString("Can't read %@: %d", path, code)
//                                   fills our own literal format from typed arguments; the
//                                   number of placeholders is checked at compile time
//   LogException(e, context)        logs a caught exception (or any other text) with context
//   LogBacktrace()                  logs the calling thread's call stack
//
// Every entry is appended to the program's own log file (in AppPaths::logFolder()) as
// "YYYY-MM-DD hh:mm:ss <identifier> <message>\n", under one process-wide lock so that entries
// from several threads never interleave. Logging never fails towards its caller.

void LogString(const QString& text);
void LogString(const char* text);  // UTF-8, logged as it is

template <typename... Args>
requires(sizeof...(Args) > 0) void LogString(KXLogFormat<std::type_identity_t<Args>...> format, const Args&... args) {
  LogString(KXFormatLogText<Args...>(format, args...));
}

// "<context>: <what()>\n<call stack>" for an exception; "<context>: <object>" for anything else.
void LogException(const std::exception& exception, const QString& context);
void LogException(const QString& object, const QString& context);

// Logs the current call stack (at most 50 frames) as one entry, one "   <frame>\n" per frame.
void LogBacktrace();
// The current call stack as LogBacktrace writes it.
QString KXBacktraceText(int skipFrames = 0);

class KXLogger {
 public:
  static KXLogger& sharedInstance();

  KXLogger(const KXLogger&) = delete;
  KXLogger& operator=(const KXLogger&) = delete;

  // Appends one entry to the log file. A message logged from inside the logging path of the
  // same thread is dropped.
  void logString(const QString& text);

  // The gathered log text for "copy logs" and "e-mail logs": on this system the lines of our
  // own log file (there are no system crash reports to collect). Null when there is nothing,
  // after the alert "No log information." (KXAlertHook).
  QString allLogsForApp(const QString& name = QString(), const QString& bundleID = QString());
  // The own log's lines, taking only those after the cutoff when filterDays is not 0.
  QString messagesForApp(const QString& name, const QString& bundleID, std::uint64_t filterDays);
  // Appends the taken lines to messages (see the implementation for the rules).
  void extractLogLines(const QStringList& lines, std::int32_t cutoffDay, QString& messages, bool filterByName);
  // Day index (yyyymmdd) of a log line's leading date, or currentDay when it has none.
  static std::int32_t dateFromLogLine(QStringView line, std::int32_t currentDay);

  // Halves the log file at the line start nearest its middle; the file must be at least 8 KiB.
  // These two work on the open log writer and are meant for the entry-writing path, which
  // holds the log lock; they take no lock themselves.
  bool shortenFile(std::uint64_t size);
  // Appends UTF-8 text at the end of the file (in pieces of at most 256 bytes).
  bool appendStringToLogFile(const QString& text);
  // Releases the log writer (the application is about to quit); the next entry reopens it.
  void shutDown();

  static QString delimiter();         // "===== ===== ===== ===== =====\n"
  static QString bundleIdentifier();  // the program's identifier, written in every entry
  static QString logFilePath();       // <logFolder>/<identifier>.log
  static constexpr std::uint64_t kMaximumLogSize = 0x400000;

 private:
  KXLogger();
  ~KXLogger();
  struct Private;
  Private* d;
};
