#pragma once

// An X server for tests that need a real window system (a drag with its own event loop, input
// that goes through the desktop's keyboard and pointer): Xvfb, private to the test, on a display
// it picks itself among the free ones and reports once it takes connections. The server ends
// with the object, and with the test's process should that die first. A server that can't be
// started (not installed, or not ready in time) is reported by running() and error(), never
// skipped over. Programs reach it through DISPLAY set to display().

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>

#include <sys/prctl.h>

namespace zvtest {

class XvfbServer {
 public:
  // Starts the server with one screen of the given form and waits up to limitMs for it to say
  // which display it serves, which it does once it is ready.
  explicit XvfbServer(const QString& screen = QStringLiteral("1280x800x24"), int limitMs = 60000)
      : m_dir(QDir::tempPath() + QStringLiteral("/zv-x-XXXXXX")) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
      m_error = QStringLiteral("Xvfb is not installed (tools/setup.sh installs xvfb)");
      return;
    }
    if (!m_dir.isValid()) {
      m_error = QStringLiteral("no folder for the X server");
      return;
    }
    // Its messages go to a file: a pipe nobody reads would stop it once full. What it writes on
    // its standard output is the display number alone.
    m_log = m_dir.path() + QStringLiteral("/server.log");
    m_process.setStandardErrorFile(m_log);
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_process.waitForStarted(limitMs)) {
      m_error = QStringLiteral("Xvfb did not start: ") + m_process.errorString();
      return;
    }
    QElapsedTimer clock;
    clock.start();
    QByteArray said;
    while (clock.elapsed() < limitMs && m_process.state() == QProcess::Running && !said.contains('\n')) {
      m_process.waitForReadyRead(200);
      said += m_process.readAllStandardOutput();
    }
    bool number = false;
    const int display = said.trimmed().toInt(&number);
    if (!said.contains('\n') || !number || display < 0) {
      m_error =
          QStringLiteral("Xvfb named no display in %1 ms: ").arg(limitMs) + QString::fromLocal8Bit(log()).right(2000);
      return;
    }
    m_display = QStringLiteral(":%1").arg(display);
    m_running = true;
  }

  ~XvfbServer() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool running() const { return m_running && m_process.state() == QProcess::Running; }
  QString error() const { return m_error; }
  // ":N", as DISPLAY takes it.
  QString display() const { return m_display; }
  // What the server has written so far.
  QByteArray log() const {
    QFile file(m_log);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

 private:
  QTemporaryDir m_dir;
  QProcess m_process;
  QString m_log;
  QString m_error;
  QString m_display;
  bool m_running = false;
};

}  // namespace zvtest
