#pragma once
// The button row the photo sheets share: "?" at the left, Cancel, and the default button.

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QString>

// Adds the row under the layout's other rows. An empty title gives the standard OK button.
// Cancel (and Escape) call cancel; returns the default button.
template <typename Help, typename Cancel, typename Ok>
QPushButton* AddSheetButtons(QDialog* sheet, QBoxLayout* layout, const QString& okTitle, Help help, Cancel cancel,
                             Ok ok) {
  auto* buttons = new QDialogButtonBox(sheet);
  QPushButton* helpButton = buttons->addButton(QStringLiteral("?"), QDialogButtonBox::HelpRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  QPushButton* okButton = okTitle.isEmpty() ? buttons->addButton(QDialogButtonBox::Ok)
                                            : buttons->addButton(okTitle, QDialogButtonBox::AcceptRole);
  okButton->setDefault(true);
  layout->addWidget(buttons);
  QObject::connect(helpButton, &QPushButton::clicked, sheet, help);
  QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, cancel);
  QObject::connect(okButton, &QPushButton::clicked, sheet, ok);
  return okButton;
}
