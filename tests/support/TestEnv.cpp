#include "TestEnv.h"

#include "Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace zvtest {

namespace {
const char* const kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR"};

void pointAt(const QString& root) {
  QDir().mkpath(root);
  const QString pairs[][2] = {{QStringLiteral("HOME"), QString()},
                              {QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/.config")},
                              {QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/.local/share")},
                              {QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("/.cache")},
                              {QStringLiteral("XDG_STATE_HOME"), QStringLiteral("/.local/state")},
                              {QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/.run")}};
  for (const auto& p : pairs) {
    QString dir = root + p[1];
    QDir().mkpath(dir);
    qputenv(p[0].toLatin1().constData(), QFile::encodeName(dir));
  }
  QFile::setPermissions(root + QStringLiteral("/.run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
  Defaults::resetForTesting();
}
}  // namespace

ScopedHome::ScopedHome() {
  for (const char* v : kVars) {
    if (qEnvironmentVariableIsSet(v))
      m_saved[v] = qgetenv(v);
    else
      m_saved[v] = std::nullopt;
  }
  pointAt(m_dir.path());
}

ScopedHome::~ScopedHome() {
  for (const auto& [k, v] : m_saved) {
    if (v)
      qputenv(k.constData(), *v);
    else
      qunsetenv(k.constData());
  }
  Defaults::resetForTesting();
}

QString ScopedHome::file(const QString& relative) const {
  QString p = m_dir.path() + QLatin1Char('/') + relative;
  QDir().mkpath(QFileInfo(p).absolutePath());
  return p;
}

void installProcessHome() {
  // Lives for the whole test binary; removed at exit.
  static QTemporaryDir* dir = new QTemporaryDir();
  pointAt(dir->path());
  std::atexit([] { delete dir; });
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace zvtest
