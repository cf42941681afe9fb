#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QMenu>

// The toolbar's search field: a line edit with a placeholder, a clear button and a menu of the
// recent searches (at most 20, kept in the user defaults under a key the toolbar's delegate
// names). It reports a search through searchRequested: on Return, or on every change when it
// sends at once; with sendsWholeString only Return reports.
class KXToolbarSearchField : public QLineEdit {
  Q_OBJECT
 public:
  static constexpr int kMaximumRecents = 20;

  explicit KXToolbarSearchField(QWidget* parent = nullptr);

  void setRecentsAutosaveName(const QString& key);
  QString recentsAutosaveName() const { return m_recentsKey; }
  QStringList recentSearches() const { return m_recents; }
  void clearRecentSearches();
  void setSendsSearchStringImmediately(bool immediate) { m_immediate = immediate; }
  void setSendsWholeSearchString(bool whole) { m_whole = whole; }
  // Items of this menu are shown above the recent searches (search options).
  void setSearchMenuTemplate(QMenu* menu) { m_template = menu; }
  // The menu the magnifier shows: the template's items, then the recent searches.
  QMenu* buildSearchMenu(QWidget* parent);

 Q_SIGNALS:
  void searchRequested(KXToolbarSearchField* field);

 private:
  void noteRecent(const QString& text);
  void report();

  QString m_recentsKey;
  QStringList m_recents;
  QPointer<QMenu> m_template;
  bool m_immediate = false;
  bool m_whole = false;
};
