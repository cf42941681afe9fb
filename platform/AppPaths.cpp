/*
 * Builds the program's per-user folder paths from the XDG base variables, each falling back to a
 * fixed folder below home when unset. The organisation folder is added below each base, and for
 * the support, caches and log folders the application folder is added below that. ensureFolder
 * creates a path together with its parents.
 */
#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace {

// A value counts only when it is set and absolute; otherwise home plus the fallback is used.
// cleanPath drops doubled and trailing slashes, so XDG_CACHE_HOME=/tmp/c/ gives /tmp/c.
QString xdgBase(const char* var, const char* fallbackBelowHome) {
  QString v = qEnvironmentVariable(var);
  // A relative XDG path is invalid by the freedesktop rules and must be ignored.
  if (v.isEmpty() || !QDir::isAbsolutePath(v))
    v = QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackBelowHome);
  return QDir::cleanPath(v);
}

QString appBelow(const QString& base) {
  return base + QLatin1Char('/') + QLatin1String(AppPaths::kOrganization) + QLatin1Char('/') +
         QLatin1String(AppPaths::kApplication);
}

}  // namespace

namespace AppPaths {

QString homeFolder() { return QDir::homePath(); }

QString programVersion() { return QStringLiteral(ZV_VERSION); }

void setApplicationIdentity() {
  QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganization));
  QCoreApplication::setApplicationName(QString::fromLatin1(kApplication));
  QCoreApplication::setApplicationVersion(programVersion());
}

QString makerFolder() {
  return xdgBase("XDG_DATA_HOME", ".local/share") + QLatin1Char('/') + QLatin1String(kOrganization);
}
QString supportFolder() { return appBelow(xdgBase("XDG_DATA_HOME", ".local/share")); }
QString cachesFolder() { return appBelow(xdgBase("XDG_CACHE_HOME", ".cache")); }
QString logFolder() { return appBelow(xdgBase("XDG_STATE_HOME", ".local/state")); }
QString configFolder() {
  return xdgBase("XDG_CONFIG_HOME", ".config") + QLatin1Char('/') + QLatin1String(kOrganization);
}

// writableLocation answers an empty string when no download location is known, and home is
// answered then.
QString downloadsFolder() {
  QString d = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  return d.isEmpty() ? QDir::homePath() : d;
}

// An existing folder succeeds as it is, and mkpath also creates missing parents. error is written
// only on failure, and only when it is not null.
bool ensureFolder(const QString& path, QString* error) {
  if (path.isEmpty()) {
    if (error) *error = QStringLiteral("No folder path.");
    return false;
  }
  QDir dir(path);
  if (dir.exists()) return true;
  if (QDir().mkpath(path)) return true;
  if (error) *error = QStringLiteral("Can't create the folder \"%1\".").arg(path);
  return false;
}

}  // namespace AppPaths
