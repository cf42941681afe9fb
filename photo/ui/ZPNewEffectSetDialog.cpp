/*
 * Builds a modal dialog with a name field and Help, Cancel and OK buttons; OK stays disabled while
 * the field is blank or holds only spaces. Each keystroke copies the field into m_setName.
 * handleOK trims the name, compares it against the existing set names without regard to case, asks
 * before replacing, and ends the dialog with code 1. nameForNewSet runs the dialog and returns the
 * accepted name, or an empty string.
 */
#include "ZPNewEffectSetDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "KXAlert.h"
#include "KXDocumentAppDelegate.h"
#include "ZPEffectSetDialog.h"
#include "ZPEffectSets.h"

ZPNewEffectSetDialog::ZPNewEffectSetDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("New Effect Set"));
  setModal(true);
  // The names are taken once, at construction, so the clash check in handleOK does not see sets
  // added while the dialog is open.
  m_sets = ZPEffectSetDialog::sortedNames(ZPEffectSets::shared().sets());

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Save the photo's effects as a new effect set named:"), this));
  m_nameField = new QLineEdit(this);
  m_nameField->setObjectName(QStringLiteral("setName"));
  m_nameField->setMinimumWidth(300);
  layout->addWidget(m_nameField);

  auto* buttons = new QHBoxLayout;
  auto* help = new QPushButton(QStringLiteral("?"), this);
  help->setToolTip(QStringLiteral("Help"));
  help->setFixedWidth(32);
  buttons->addWidget(help);
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  m_okButton = new QPushButton(QStringLiteral("OK"), this);
  m_okButton->setDefault(true);
  // Starts disabled because the field starts empty.
  m_okButton->setEnabled(false);
  buttons->addWidget(cancel);
  buttons->addWidget(m_okButton);
  layout->addLayout(buttons);

  connect(m_nameField, &QLineEdit::textChanged, this, [this] { controlTextDidChange(); });
  connect(m_okButton, &QPushButton::clicked, this, [this] { handleOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { handleCancel(); });
  connect(help, &QPushButton::clicked, this, [this] { giveHelp(); });
}

QString ZPNewEffectSetDialog::nameForNewSet(QWidget* parent) {
  ZPNewEffectSetDialog dialog(parent);
  const int code = dialog.exec();
  // Any non-zero code counts as accepted. handleCancel, and Escape through QDialog's reject, end
  // with 0.
  return code != 0 ? dialog.setName() : QString();
}

void ZPNewEffectSetDialog::setSetName(const QString& name) {
  // setText fires textChanged, which copies the field into m_setName. The assignment after it
  // covers the case where the text was already equal.
  if (m_nameField->text() != name) m_nameField->setText(name);  // follows through controlTextDidChange
  m_setName = name;
}

void ZPNewEffectSetDialog::controlTextDidChange() {
  m_setName = m_nameField->text();
  // A name of spaces only would give a set that no menu can show.
  m_okButton->setEnabled(!m_setName.trimmed().isEmpty());
}

void ZPNewEffectSetDialog::handleOK() {
  // Sets are stored under the name without surrounding spaces; the clash is checked on that.
  const QString name = m_setName.trimmed();
  // Guards direct calls, since the button itself is disabled for blank names.
  if (name.isEmpty()) return;
  for (const QString& existing : m_sets) {
    // For example, "Warm" clashes with an existing "warm".
    if (existing.compare(name, Qt::CaseInsensitive) != 0) continue;
    if (!OkToReplace(
            QStringLiteral("The effect set \"%1\" already exists. Do you want to replace it?").arg(name),
            QStringLiteral("An effect set with this name already exists. Replacing it will overwrite the old set with "
                           "the new one.")))
      return;
    // A confirmed replacement stops the search; declining returns and leaves the dialog open for
    // another name.
    break;
  }
  // The caller gets the trimmed name, for example "Warm" from "  Warm ".
  m_setName = name;
  done(1);
}

void ZPNewEffectSetDialog::handleCancel() { done(0); }

void ZPNewEffectSetDialog::giveHelp() {
  // Does nothing when there is no app delegate.
  if (KXDocumentAppDelegate* app = KXDocumentAppDelegate::sharedInstance()) app->showHelpTopic(QStringLiteral("19"));
}
