#pragma once

// A sound server for tests that play sound on a machine without a sound card: PulseAudio with a
// null output, private to the test (its own folder and socket), which the test's process reaches
// through PULSE_SERVER while the object lives. The server ends with the object, and with the
// test's process should that die first. A server that can't be started (not installed, or not
// taking connections in time) is reported by running() and error(), never skipped over.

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

#include <csignal>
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
    if (m_running) {
      if (m_previous)
        qputenv("PULSE_SERVER", *m_previous);
      else
        qunsetenv("PULSE_SERVER");
    }
    if (m_process.state() != QProcess::NotRunning) {
      m_process.terminate();
      if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
      }
    }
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

 private:
  QTemporaryDir m_dir;
  QProcess m_process;
  QString m_socket;
  QString m_log;
  QString m_error;
  std::optional<QByteArray> m_previous;
  bool m_running = false;
};

}  // namespace zvtest
