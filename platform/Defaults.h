#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class QSettings;

// User defaults over an INI file in the XDG config folder, keeping the program's key names.
// There are no registered defaults: every reader passes its own fallback.
// standard(): the program's own domain. shared(): the maker's domain shared by its programs,
// whose keys are the domain identifier, a dot and the key (sharedKey()).
class Defaults {
 public:
  explicit Defaults(const QString& iniPath);
  ~Defaults();
  Defaults(const Defaults&) = delete;
  Defaults& operator=(const Defaults&) = delete;

  static Defaults& standard();
  static Defaults& shared();
  static QString sharedDomain();                 // "zarvosoft.shared"
  static QString sharedKey(const QString& key);  // "zarvosoft.shared.<key>"
  // Drops both instances so the next use re-reads the environment (tests switch homes).
  static void resetForTesting();

  bool contains(const QString& key) const;
  QVariant value(const QString& key, const QVariant& fallback = {}) const;
  void setValue(const QString& key, const QVariant& value);
  void remove(const QString& key);

  bool boolValue(const QString& key, bool fallback) const;
  qint64 integerValue(const QString& key, qint64 fallback) const;
  double doubleValue(const QString& key, double fallback) const;
  QString stringValue(const QString& key, const QString& fallback = {}) const;
  QByteArray dataValue(const QString& key) const;
  QStringList stringListValue(const QString& key) const;
  QVariantList listValue(const QString& key) const;
  QVariantMap mapValue(const QString& key) const;

  void synchronize();
  QString filePath() const;

 private:
  std::unique_ptr<QSettings> m_settings;
};
