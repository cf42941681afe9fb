#pragma once

#include <QDialog>
#include <QMap>
#include <QString>
#include <QStringList>

#include "ZPFilterEntry.h"

class QPushButton;
class QTableWidget;

// The effect set manager: renames and deletes the named effect sets on a working copy, which
// replaces the application's sets only on OK. Application-modal.
class ZPEffectSetDialog : public QDialog {
  Q_OBJECT
 public:
  using SetMap = QMap<QString, ZPEffectChain>;

  // Runs the manager; the application's sets change only when the user presses OK.
  static void manageEffectSets(QWidget* parent = nullptr);

  // The names sorted without regard to letter case.
  static QStringList sortedNames(const SetMap& sets);
  // A set name or category as a menu item's title: "&" shown as itself (menus take a single
  // one as a mnemonic), control characters (a tab would start the shortcut column) as spaces,
  // and a very long name cut short. Menu items keep the name itself to find their set.
  static QString menuTitle(const QString& text);

  explicit ZPEffectSetDialog(QWidget* parent = nullptr);

  QTableWidget* setTable() const { return m_setTable; }
  QPushButton* deleteButton() const { return m_deleteButton; }
  const SetMap& sets() const { return m_sets; }
  const QStringList& setNames() const { return m_setNames; }
  bool isChanged() const { return m_changed; }

  // Actions.
  void store();
  void cancel();
  void deleteSet();
  void giveHelp();
  // The user edited row `row` to `name`; answers whether the set was renamed.
  bool renameRow(int row, const QString& name);

 private:
  void reloadTable();
  void selectionDidChange();

  QTableWidget* m_setTable = nullptr;
  QPushButton* m_deleteButton = nullptr;
  SetMap m_sets;
  QStringList m_setNames;
  bool m_changed = false;
  bool m_reloading = false;
};
