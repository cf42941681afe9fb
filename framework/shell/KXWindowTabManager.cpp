#include "KXWindowTabManager.h"

#include "Defaults.h"

#include <QWidget>

KXWindowTabManager& KXWindowTabManager::sharedInstance() {
  static KXWindowTabManager manager;
  return manager;
}

QString KXWindowTabManager::defaultsKey() { return QStringLiteral("zv.kx.windowTabs"); }

// Groups written by a build with tabs are read so that launch behaves the same, but with no
// tab identifiers they never match a window.
void KXWindowTabManager::loadWindowTabDicts() {
  const QVariantList stored = Defaults::standard().listValue(defaultsKey());
  m_windowTabDicts.clear();
  for (const QVariant& entry : stored) {
    QVariantMap record = entry.toMap();
    record.remove(QStringLiteral("tab"));
    record.remove(QStringLiteral("group"));
    m_windowTabDicts.append(record);
  }
}

std::optional<QVariantMap> KXWindowTabManager::tabDictForFile(const QString& path, QString* identifier) {
  if (identifier) identifier->clear();
  for (const QVariant& entry : m_windowTabDicts) {
    const QVariantMap record = entry.toMap();
    if (record.value(QStringLiteral("paths")).toStringList().contains(path)) {
      if (identifier) *identifier = record.value(QStringLiteral("tab")).toString();
      return record;
    }
  }
  bool shouldTab = false;
  const QString main = mainWindowTabIdentifier(&shouldTab);
  if (identifier && shouldTab) *identifier = main;
  return std::nullopt;
}

void KXWindowTabManager::assignWindow(QWidget*, const QVariantMap&, const QString&, const QString&) {}

void KXWindowTabManager::forceWindow(QWidget*, const QString&) {}

void KXWindowTabManager::restoreFrontmostTabbedWindows() { m_windowTabDicts.clear(); }

QString KXWindowTabManager::mainWindowTabIdentifier(bool* shouldTab) {
  if (shouldTab) *shouldTab = false;
  return {};
}

void KXWindowTabManager::setTabIdentifier(const QString&, QWidget*) {}

void KXWindowTabManager::prepareToSaveState() { m_windowTabDicts.clear(); }

// Windows here have no tabbing identifier, so nothing is recorded.
void KXWindowTabManager::registerWindowTab(QWidget*, const QString&) {}

void KXWindowTabManager::saveStateToPrefs() {
  if (m_windowTabDicts.isEmpty())
    Defaults::standard().remove(defaultsKey());
  else
    Defaults::standard().setValue(defaultsKey(), m_windowTabDicts);
}

bool KXWindowTabManager::canTabWindows() const { return false; }

bool KXWindowTabManager::shouldTabWithWindow(QWidget*) const { return false; }
