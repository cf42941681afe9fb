#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class QWidget;

// Whether new document windows join window tabs, and the tab groups carried from one run to the
// next. Linux desktops offer no native window tabs, so every window stands alone: the manager
// keeps the calls and settings of the launch and quit sequence and answers as a platform without
// tabs does (no identifiers, nothing tabs, no groups stored; the stored key is removed at quit).
// Main thread only.
class KXWindowTabManager {
 public:
  static KXWindowTabManager& sharedInstance();

  // "zv.kx.windowTabs"
  static QString defaultsKey();

  // Launch.
  void loadWindowTabDicts();
  // The loaded record holding the path, or nothing; identifier gets the record's "tab".
  std::optional<QVariantMap> tabDictForFile(const QString& path, QString* identifier);
  void assignWindow(QWidget* window, const QVariantMap& tabGroup, const QString& identifier, const QString& path);
  void forceWindow(QWidget* window, const QString& identifier);
  void restoreFrontmostTabbedWindows();
  QString mainWindowTabIdentifier(bool* shouldTab);
  void setTabIdentifier(const QString& identifier, QWidget* window);

  // Quit.
  void prepareToSaveState();
  void registerWindowTab(QWidget* window, const QString& path);
  void saveStateToPrefs();

  bool canTabWindows() const;
  bool shouldTabWithWindow(QWidget* window) const;

  const QVariantList& windowTabDicts() const { return m_windowTabDicts; }
  // 0 follow the system, 1 never tab, 2 always tab.
  qint32 tabOverride() const { return m_tabOverride; }
  void setTabOverride(qint32 value) { m_tabOverride = value; }
  const QString& windowTabIdentifier() const { return m_windowTabIdentifier; }
  void setWindowTabIdentifier(const QString& identifier) { m_windowTabIdentifier = identifier; }

  KXWindowTabManager(const KXWindowTabManager&) = delete;
  KXWindowTabManager& operator=(const KXWindowTabManager&) = delete;

 private:
  KXWindowTabManager() = default;

  QVariantList m_windowTabDicts;
  qint32 m_tabOverride = 0;
  QString m_windowTabIdentifier;
};
