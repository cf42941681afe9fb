#pragma once

#include <QtCore/qnamespace.h>
#include <QList>
#include <QRect>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

class QMetaObject;
class QWidget;
class KXWindowTabsFrame;

// Whether new document windows join window tabs, what joining does, and the tab groups carried
// from one run to the next. Linux desktops have no window tabs of their own, so this manager
// does what such a system would: a tab group is a KXWindowTabsFrame holding document windows
// as pages; a window whose tabbing mode is "preferred" joins the front-most document window with
// the same tabbing identifier when it is first brought forward. Tabbing identifier and mode are
// window properties. With no system preference to follow, "follow the system" means manual
// tabbing: a window tabs when Alt (the Option key) is held while it opens, except during launch.
//
// At quit every group is recorded under "zv.kx.windowTabs" (the documents in tab order, the
// front-most one, and the front-most page's place as "{{x, y}, {w, h}}"); at launch the
// reopened windows are put back into their groups, in their places. Main thread only.
class KXWindowTabManager {
 public:
  enum TabbingMode { kTabbingAutomatic = 0, kTabbingPreferred = 1, kTabbingDisallowed = 2 };

  static KXWindowTabManager& sharedInstance();

  // "zv.kx.windowTabs"
  static QString defaultsKey();

  // ---- Window properties ("tabbingIdentifier", "tabbingMode"); a window without an identifier
  // of its own has its class name.
  static QString tabbingIdentifier(const QWidget* window);
  static void setTabbingIdentifier(QWidget* window, const QString& identifier);
  static int tabbingMode(const QWidget* window);
  static void setTabbingMode(QWidget* window, int mode);

  // ---- Launch
  void loadWindowTabDicts();
  // The index of the loaded record holding the path, or -1; identifier gets the record's "tab"
  // (empty for a group's first window), or, with no record, the main window's identifier when
  // the new window should tab with it.
  qsizetype tabDictForFile(const QString& path, QString* identifier);
  void assignWindow(QWidget* window, qsizetype tabGroup, const QString& identifier, const QString& path);
  void forceWindow(QWidget* window, const QString& identifier);
  void restoreFrontmostTabbedWindows();
  QString mainWindowTabIdentifier(bool* shouldTab);
  void setTabIdentifier(const QString& identifier, QWidget* window);

  // ---- Quit
  void prepareToSaveState();
  void registerWindowTab(QWidget* window, const QString& path);
  void saveStateToPrefs();

  bool canTabWindows() const;
  bool shouldTabWithWindow(QWidget* window) const;

  // ---- Tab groups
  // Puts the window into the group of relativeTo, after it (above) or before it; a lone
  // relativeTo becomes the first page of a new group. Nothing happens while a sheet is up on
  // either group.
  void addTabbedWindow(QWidget* window, QWidget* relativeTo, bool above);
  // What the delegate shows when it brings a document window forward: on the window's first
  // showing a window that prefers tabbing joins the main window's group; a page is made current
  // and its frame answered.
  QWidget* prepareToOrderFront(QWidget* window);
  // The frame holding the window, or the window itself.
  static QWidget* topLevelFor(QWidget* window);
  static KXWindowTabsFrame* frameOf(const QWidget* window);
  // Whether the window is what its top-level window shows (a lone window, or its frame's current page).
  static bool isCurrentPage(const QWidget* window);
  // The frame's pages in tab order; empty for a lone window.
  static QList<QWidget*> tabbedWindows(const QWidget* window);
  // A top-level window's document windows: a frame's pages (current first), else the window.
  static QList<QWidget*> documentWindowsIn(QWidget* topLevel);

  // "Show Next Tab" and "Show Previous Tab": the tab after (or before) the one in front of the
  // window's group comes forward, the last one's next being the first. Neither acts on a lone
  // window or while a sheet is up on the group.
  bool canShowAnotherTab(QWidget* window) const;
  void showNextTab(QWidget* window);
  void showPreviousTab(QWidget* window);
  // "Move Tab to New Window" and "Merge All Windows".
  bool canMoveTabToNewWindow(QWidget* window) const;
  void moveTabToNewWindow(QWidget* window);
  bool canMergeAllWindows() const;
  void mergeAllWindows();

  // "{{x, y}, {w, h}}", and back; stored text that is not one, has no area, or lies on no
  // screen, gives nothing.
  static QString stringFromRect(const QRect& rect);
  static std::optional<QRect> rectFromString(const QString& text);

  const QVariantList& windowTabDicts() const { return m_windowTabDicts; }
  // The class whose controllers count as document windows (KXDocumentWC by default).
  const QMetaObject* controllerClass() const { return m_controllerClass; }
  void setControllerClass(const QMetaObject* cls) { m_controllerClass = cls; }
  // 0 follow the system, 1 never tab, 2 always tab.
  qint32 tabOverride() const { return m_tabOverride; }
  void setTabOverride(qint32 value) { m_tabOverride = value; }
  const QString& windowTabIdentifier() const { return m_windowTabIdentifier; }
  void setWindowTabIdentifier(const QString& identifier) { m_windowTabIdentifier = identifier; }
  // Where the held keys are read (tests set a source of their own; empty restores the system's).
  static void setModifierSource(std::function<Qt::KeyboardModifiers()> source);

  KXWindowTabManager(const KXWindowTabManager&) = delete;
  KXWindowTabManager& operator=(const KXWindowTabManager&) = delete;

 private:
  KXWindowTabManager();

  bool optionHeld() const;
  void showTabBeside(QWidget* window, qsizetype step);
  bool isDocumentWindow(const QWidget* window) const;
  // The front-most document window (a lone window or a frame's current page) other than
  // window with the identifier.
  QWidget* mainWindowWithIdentifier(const QString& identifier, const QWidget* except) const;
  QList<QWidget*> topLevelDocumentWindows() const;

  QVariantList m_windowTabDicts;
  const QMetaObject* m_controllerClass = nullptr;
  qint32 m_tabOverride = 0;
  QString m_windowTabIdentifier;
  bool m_preparedToSave = false;
};
