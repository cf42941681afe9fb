#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLineEdit;
class QPushButton;

// Asks for the name under which the photo's effects are saved as a new effect set. A name that
// is already in use (without regard to letter case) must be confirmed as a replacement.
// Application-modal; the caller stores the set.
class ZPNewEffectSetDialog : public QDialog {
  Q_OBJECT
 public:
  // Runs the dialog; the chosen name, or empty when the user cancelled.
  static QString nameForNewSet(QWidget* parent = nullptr);

  explicit ZPNewEffectSetDialog(QWidget* parent = nullptr);

  const QString& setName() const { return m_setName; }
  void setSetName(const QString& name);
  QLineEdit* nameField() const { return m_nameField; }
  QPushButton* okButton() const { return m_okButton; }
  const QStringList& sets() const { return m_sets; }

  // Actions.
  void handleOK();
  void handleCancel();
  void giveHelp();

 private:
  void controlTextDidChange();

  QPushButton* m_okButton = nullptr;
  QLineEdit* m_nameField = nullptr;
  QStringList m_sets;
  QString m_setName;
};
