#pragma once

// A sound server for tests that play sound on a machine without a sound card: PulseAudio with a
// null output, private to the test (its own folder and socket), which the test's process reaches
// through PULSE_SERVER while the object lives. The server ends with the object, and with the
// test's process should that die first. A server that can't be started (not installed, or not
// taking connections in time) is reported by running() and error(), never skipped over.
// What reaches the null output can be recorded from its monitor (parec), so that a test hears
// whether any sound was played, not only whether a player said it plays.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <sys/prctl.h>

namespace zvtest {

class NullSoundServer {
 public:
  // Starts the server and waits up to limitMs for it to take connections.
  explicit NullSoundServer(int limitMs = 30000) : m_dir(QStringLiteral("/tmp/zv-sound-XXXXXX")) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty()) {
      m_error = QStringLiteral("pulseaudio is not installed (tools/setup.sh installs it)");
      return;
    }
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("run"))) {
      m_error = QStringLiteral("no folder for the sound server");
      return;
    }
    m_socket = m_dir.path() + QStringLiteral("/native");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path() + QStringLiteral("/run"));
    env.remove(QStringLiteral("PULSE_SERVER"));
    m_process.setProcessEnvironment(env);
    // Its messages go to a file: a pipe nobody reads would stop it once full.
    m_log = m_dir.path() + QStringLiteral("/server.log");
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_log);
    // The server goes when the test's process goes, however that ends.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(program,
                    {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                     QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                     QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
                     QStringLiteral("--log-target=stderr"), QStringLiteral("--load=module-null-sink sink_name=zv_null"),
                     QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + m_socket});
    if (!m_process.waitForStarted(limitMs)) {
      m_error = QStringLiteral("pulseaudio did not start: ") + m_process.errorString();
      return;
    }
    // A slow start is waited for; a server that ends or never answers is an error.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
      if (m_process.state() != QProcess::Running) break;
      if (QFileInfo::exists(m_socket)) {
        QLocalSocket probe;
        probe.connectToServer(m_socket);
        if (probe.waitForConnected(1000)) {
          probe.disconnectFromServer();
          m_previous =
              qEnvironmentVariableIsSet("PULSE_SERVER") ? std::optional(qgetenv("PULSE_SERVER")) : std::nullopt;
          qputenv("PULSE_SERVER", address().toLocal8Bit());
          m_running = true;
          return;
        }
      }
      m_process.waitForFinished(50);
    }
    m_error = QStringLiteral("pulseaudio took no connection in %1 ms: ").arg(limitMs) +
              QString::fromLocal8Bit(log()).right(2000);
  }

  ~NullSoundServer() {
    stopProcess(&m_recorder);
    if (m_running) {
      if (m_previous)
        qputenv("PULSE_SERVER", *m_previous);
      else
        qunsetenv("PULSE_SERVER");
    }
    stopProcess(&m_process);
  }
  NullSoundServer(const NullSoundServer&) = delete;
  NullSoundServer& operator=(const NullSoundServer&) = delete;

  bool running() const { return m_running && m_process.state() == QProcess::Running; }
  QString error() const { return m_error; }
  // The server's address, as PULSE_SERVER takes it.
  QString address() const { return QStringLiteral("unix:") + m_socket; }
  // What the server has written so far.
  QByteArray log() const {
    QFile file(m_log);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Starts recording the null output's monitor: everything played from now on, as 16-bit mono
  // samples, into a file of the server's folder. NO (error() says why) when it can't be started.
  bool startRecording(int limitMs = 30000) {
    if (!running()) return false;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("parec"));
    if (program.isEmpty()) {
      m_error = QStringLiteral("parec is not installed (tools/setup.sh installs pulseaudio-utils)");
      return false;
    }
    m_recording = m_dir.path() + QStringLiteral("/monitor.raw");
    m_recordedBytes = 0;
    m_peak = 0;
    QProcessEnvironment env = m_process.processEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), address());
    m_recorder.setProcessEnvironment(env);
    m_recorder.setStandardOutputFile(m_recording);
    m_recorder.setStandardErrorFile(m_dir.path() + QStringLiteral("/recorder.log"));
    m_recorder.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_recorder.start(
        program, {QStringLiteral("--device=zv_null.monitor"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                  QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    if (!m_recorder.waitForStarted(limitMs)) {
      m_error = QStringLiteral("parec did not start: ") + m_recorder.errorString();
      return false;
    }
    return true;
  }
  // The loudest sample recorded so far, 0 (silence) to 32768. The monitor of a null output that
  // nothing plays into gives silence.
  int recordedPeak() {
    QFile file(m_recording);
    if (m_recording.isEmpty() || !file.open(QIODevice::ReadOnly) || !file.seek(m_recordedBytes)) return m_peak;
    const QByteArray bytes = file.read(file.size() - m_recordedBytes);
    const qint64 whole = bytes.size() & ~qint64(1);
    for (qint64 i = 0; i < whole; i += 2) {
      int16_t sample;
      std::memcpy(&sample, bytes.constData() + i, 2);
      m_peak = std::max(m_peak, std::abs(int(sample)));
    }
    m_recordedBytes += whole;
    return m_peak;
  }
  // Whether the recorder still runs.
  bool recording() const { return m_recorder.state() == QProcess::Running; }

 private:
  static void stopProcess(QProcess* process) {
    if (process->state() == QProcess::NotRunning) return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
      process->kill();
      process->waitForFinished(5000);
    }
  }

  QTemporaryDir m_dir;
  QProcess m_process;
  QProcess m_recorder;
  QString m_recording;
  qint64 m_recordedBytes = 0;
  int m_peak = 0;
  QString m_socket;
  QString m_log;
  QString m_error;
  std::optional<QByteArray> m_previous;
  bool m_running = false;
};

}  // namespace zvtest
