/*
 * Keeps user preferences in INI files through QSettings, with two process-wide instances made on
 * first use: one for the program's own file and one for a file shared by the maker's programs,
 * both in the config folder. The typed readers return the caller's fallback when a key is absent,
 * and the number readers also do so when the stored value isn't a number. resetForTesting drops
 * both instances, so the next standard() or shared() builds a new one from the config folder as it
 * is then.
 */
#include "Defaults.h"

#include "AppPaths.h"

#include <QSettings>

namespace {
// Function-local statics hand out one slot per instance, which both the accessors and
// resetForTesting reach.
std::unique_ptr<Defaults>& standardSlot() {
  static std::unique_ptr<Defaults> d;
  return d;
}
std::unique_ptr<Defaults>& sharedSlot() {
  static std::unique_ptr<Defaults> d;
  return d;
}
}  // namespace

Defaults::Defaults(const QString& iniPath) : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}
Defaults::~Defaults() = default;

Defaults& Defaults::standard() {
  auto& slot = standardSlot();
  if (!slot) slot = std::make_unique<Defaults>(AppPaths::configFolder() + QStringLiteral("/zvphoto.conf"));
  return *slot;
}

Defaults& Defaults::shared() {
  auto& slot = sharedSlot();
  if (!slot) slot = std::make_unique<Defaults>(AppPaths::configFolder() + QStringLiteral("/shared.conf"));
  return *slot;
}

QString Defaults::sharedDomain() { return QStringLiteral("zarvosoft.shared"); }
QString Defaults::sharedKey(const QString& key) { return sharedDomain() + QLatin1Char('.') + key; }

// References taken earlier from standard() or shared() dangle after this.
void Defaults::resetForTesting() {
  standardSlot().reset();
  sharedSlot().reset();
}

bool Defaults::contains(const QString& key) const { return m_settings->contains(key); }
QVariant Defaults::value(const QString& key, const QVariant& fallback) const {
  return m_settings->value(key, fallback);
}
void Defaults::setValue(const QString& key, const QVariant& value) { m_settings->setValue(key, value); }
void Defaults::remove(const QString& key) { m_settings->remove(key); }

bool Defaults::boolValue(const QString& key, bool fallback) const {
  QVariant v = m_settings->value(key);
  return v.isValid() ? v.toBool() : fallback;
}

// A key that holds "abc" fails toLongLong and yields the fallback, whereas boolValue converts any
// present value.
qint64 Defaults::integerValue(const QString& key, qint64 fallback) const {
  QVariant v = m_settings->value(key);
  bool ok = false;
  qint64 n = v.toLongLong(&ok);
  return ok ? n : fallback;
}

double Defaults::doubleValue(const QString& key, double fallback) const {
  QVariant v = m_settings->value(key);
  bool ok = false;
  double d = v.toDouble(&ok);
  return ok ? d : fallback;
}

QString Defaults::stringValue(const QString& key, const QString& fallback) const {
  QVariant v = m_settings->value(key);
  return v.isValid() ? v.toString() : fallback;
}

QByteArray Defaults::dataValue(const QString& key) const { return m_settings->value(key).toByteArray(); }

QStringList Defaults::stringListValue(const QString& key) const {
  // INI stores a one-element list as a plain string; read both forms.
  QVariant v = m_settings->value(key);
  if (!v.isValid()) return {};
  if (v.typeId() == QMetaType::QString) return {v.toString()};
  return v.toStringList();
}

QVariantList Defaults::listValue(const QString& key) const {
  QVariant v = m_settings->value(key);
  if (!v.isValid()) return {};
  // A one-element list comes back from INI as a string, so "a" becomes the list ["a"].
  if (v.typeId() == QMetaType::QString) return {v};
  return v.toList();
}

QVariantMap Defaults::mapValue(const QString& key) const { return m_settings->value(key).toMap(); }

// QSettings::sync writes pending changes and reloads what other writers saved.
void Defaults::synchronize() { m_settings->sync(); }
QString Defaults::filePath() const { return m_settings->fileName(); }
