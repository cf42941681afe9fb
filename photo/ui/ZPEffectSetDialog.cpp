/*
 * Manages the named effect sets on a private copy. The constructor copies the shared sets and
 * their names sorted ignoring case, builds a one-column table, and wires edits, selection and the
 * buttons. Renames and deletions change only m_sets and m_setNames, reloadTable then rewrites the
 * rows from m_setNames, and m_changed records that something changed. store writes the copy back
 * to ZPEffectSets, marks it dirty and posts the effect-sets notification only when m_changed is
 * set; OK and Cancel both close through done(0). While m_reloading is set, the table's own
 * itemChanged reports are not taken as renames.
 */
#include "ZPEffectSetDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "KXAlert.h"
#include "KXDocumentAppDelegate.h"
#include "NotificationCenter.h"
#include "ZPEffectSets.h"
#include "ZPNotifications.h"

namespace {
// Longer names are cut short in menus; the sets keep their whole names.
constexpr qsizetype kEsdMenuTitleLength = 80;
}  // namespace

// QMap hands out its keys in case-sensitive order; the stable sort reorders them ignoring case,
// and names equal but for case keep their map order, so "B", "a", "b" become "a", "B", "b".
QStringList ZPEffectSetDialog::sortedNames(const SetMap& sets) {
  QStringList names = sets.keys();
  std::stable_sort(names.begin(), names.end(),
                   [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return names;
}

// Counts shown characters, with a surrogate pair and a doubled "&" each counting as one. After 80
// characters the rest becomes a single ellipsis, so a text of exactly 80 is kept whole and one of
// 81 gives 80 characters plus "…".
QString ZPEffectSetDialog::menuTitle(const QString& text) {
  QString title;
  // Room for 80 characters, the ellipsis and a few doubled ampersands; the string grows if it
  // needs more.
  title.reserve(std::min(text.size(), kEsdMenuTitleLength + 1) + 8);
  qsizetype shown = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (shown == kEsdMenuTitleLength) {
      title += QChar(0x2026);
      break;
    }
    const QChar c = text.at(i);
    // A high surrogate with a unit after it is copied together with that unit as one character; a
    // lone one at the end falls through to the other cases.
    if (c.isHighSurrogate() && i + 1 < text.size()) {
      title += c;
      title += text.at(++i);
    } else if (c == QLatin1Char('&')) {
      title += QStringLiteral("&&");
    } else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
      title += QLatin1Char(' ');
    } else {
      title += c;
    }
    ++shown;
  }
  return title;
}

ZPEffectSetDialog::ZPEffectSetDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Effect Sets"));
  setModal(true);
  // A new dictionary holding the same chains: nothing reaches the application's sets before OK.
  m_sets = ZPEffectSets::shared().sets();
  m_setNames = sortedNames(m_sets);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Double-click a name to rename the set."), this));
  m_setTable = new QTableWidget(this);
  m_setTable->setObjectName(QStringLiteral("setTable"));
  m_setTable->setColumnCount(1);
  m_setTable->horizontalHeader()->setVisible(false);
  m_setTable->horizontalHeader()->setStretchLastSection(true);
  m_setTable->verticalHeader()->setVisible(false);
  m_setTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_setTable->setSelectionMode(QAbstractItemView::SingleSelection);
  m_setTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  m_setTable->setTextElideMode(Qt::ElideRight);
  m_setTable->setMinimumSize(320, 220);
  layout->addWidget(m_setTable);

  auto* buttons = new QHBoxLayout;
  auto* help = new QPushButton(QStringLiteral("?"), this);
  help->setToolTip(QStringLiteral("Help"));
  help->setFixedWidth(32);
  m_deleteButton = new QPushButton(QStringLiteral("Delete"), this);
  m_deleteButton->setEnabled(false);
  auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  buttons->addWidget(help);
  buttons->addWidget(m_deleteButton);
  buttons->addStretch(1);
  buttons->addWidget(cancelButton);
  buttons->addWidget(ok);
  layout->addLayout(buttons);

  reloadTable();
  connect(m_setTable, &QTableWidget::itemSelectionChanged, this, [this] { selectionDidChange(); });
  // setText in reloadTable also raises itemChanged; m_reloading screens those reports out, so only
  // the user's edits reach renameRow.
  connect(m_setTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (!m_reloading && item) renameRow(item->row(), item->text());
  });
  connect(m_deleteButton, &QPushButton::clicked, this, [this] { deleteSet(); });
  connect(ok, &QPushButton::clicked, this, [this] { store(); });
  connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
  connect(help, &QPushButton::clicked, this, [this] { giveHelp(); });
}

void ZPEffectSetDialog::manageEffectSets(QWidget* parent) {
  // Runs modally on the stack; the result of exec is not read, because store has already written
  // any changes before closing.
  ZPEffectSetDialog dialog(parent);
  dialog.exec();
}

void ZPEffectSetDialog::reloadTable() {
  m_reloading = true;
  // The row count follows m_setNames, so the surplus row goes after a delete.
  m_setTable->setRowCount(int(m_setNames.size()));
  // Items are reused: a reload may run inside the table's own report of an edited item.
  for (int row = 0; row < int(m_setNames.size()); ++row) {
    QTableWidgetItem* item = m_setTable->item(row, 0);
    if (!item) {
      item = new QTableWidgetItem;
      m_setTable->setItem(row, 0, item);
    }
    item->setText(m_setNames.at(row));
    // The tooltip holds at most the first 1000 characters of the name.
    item->setToolTip(m_setNames.at(row).left(1000));
  }
  m_reloading = false;
  // The selected row may have gone, so the Delete button is brought in line.
  selectionDidChange();
}

void ZPEffectSetDialog::selectionDidChange() {
  m_deleteButton->setEnabled(!m_setTable->selectionModel()->selectedRows().isEmpty());
}

// Removes the selected row's name and its set; the selection is cleared before the reload, so no
// other row is left selected and Delete turns disabled.
void ZPEffectSetDialog::deleteSet() {
  const QModelIndexList rows = m_setTable->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  const int row = rows.first().row();
  if (row < 0 || row >= m_setNames.size()) return;
  m_sets.remove(m_setNames.takeAt(row));
  m_setTable->clearSelection();
  reloadTable();
  m_changed = true;
}

bool ZPEffectSetDialog::renameRow(int row, const QString& name) {
  if (row < 0 || row >= m_setNames.size()) return false;
  const QString oldName = m_setNames.at(row);
  // A set without a name could not be shown or chosen in any menu: the row keeps its name.
  if (name.trimmed().isEmpty() || name == oldName) {
    reloadTable();
    return false;
  }
  // Compared ignoring case against every other row: "Sepia" can't become another set's "SEPIA",
  // yet a set may change the case of its own name.
  for (int i = 0; i < m_setNames.size(); ++i) {
    if (i == row || m_setNames.at(i).compare(name, Qt::CaseInsensitive) != 0) continue;
    KXAlert::sharedInstance().giveAlertMessage(
        QStringLiteral("Can't rename effect set."),
        QStringLiteral("I can't rename the set \"%1\" to \"%2\" because that name is already in use. Please type "
                       "another name.")
            .arg(oldName, name));
    reloadTable();
    return false;
  }
  // take removes the old key and hands its chain to the new one. The names are sorted again, so
  // the renamed set may move; its new row is then selected.
  m_sets.insert(name, m_sets.take(oldName));
  m_setNames = sortedNames(m_sets);
  reloadTable();
  const int newRow = int(m_setNames.indexOf(name));
  if (newRow >= 0) m_setTable->selectRow(newRow);
  m_changed = true;
  return true;
}

void ZPEffectSetDialog::store() {
  // With nothing changed, the shared sets stay untouched and no notification is sent.
  if (m_changed) {
    ZPEffectSets& shared = ZPEffectSets::shared();
    shared.sets() = m_sets;
    shared.setDirty(true);
    NotificationCenter::defaultCenter().post(ZPNotification::kEffectSets);
  }
  cancel();
}

void ZPEffectSetDialog::cancel() { done(0); }

void ZPEffectSetDialog::giveHelp() {
  if (KXDocumentAppDelegate* app = KXDocumentAppDelegate::sharedInstance()) app->showHelpTopic(QStringLiteral("16"));
}
