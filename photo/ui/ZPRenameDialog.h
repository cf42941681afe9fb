#pragma once

#include <QDialog>
#include <QPointer>

#include "ZPPhoto.h"
#include "ZPRenameFiles.h"

class QButtonGroup;
class QLineEdit;
class QPushButton;
class ZPWindowContext;

// The sheet that gives the image files of the photos selected in a library window new names on
// disk: replace a name prefix, renumber, change the extension, or a new prefix and a running
// number. Numbers continue after the highest one already used in the files' folders; no file is
// ever replaced. The photos' file references follow their files and the library is changed, but
// no undo step is made. The last choices are kept in the user defaults.
class ZPRenameDialog : public QDialog {
  Q_OBJECT
 public:
  // Makes the dialog for the window's selected photos and opens it as a sheet on the window.
  // Null (nothing opens) when no selected photo has a file that is there.
  static ZPRenameDialog* performRenameForWindow(ZPWindowContext* context);

  ZPRenameDialog(ZPWindowContext* context, ZPPhotoList photos);

  // Actions.
  void rename();
  void cancel();
  void changeStyle();
  void enableRename();
  void giveHelp();

  // The options as the fields say now.
  ZPRenameOptions options() const;
  const ZPPhotoList& photos() const { return m_photos; }

  QPushButton* okButton() const { return m_okButton; }
  QButtonGroup* styleOptions() const { return m_styleOptions; }
  QButtonGroup* completeOptions() const { return m_completeOptions; }
  QLineEdit* oldPrefixField() const { return m_oldPrefixField; }
  QLineEdit* newPrefixField() const { return m_newPrefixField; }
  QLineEdit* renumberField() const { return m_renumberField; }
  QLineEdit* extensionField() const { return m_extensionField; }
  QLineEdit* prefixField() const { return m_prefixField; }
  QLineEdit* completeNumberField() const { return m_completeNumberField; }

 private:
  void buildDialog();
  void loadFields();

  QPushButton* m_okButton = nullptr;
  QButtonGroup* m_styleOptions = nullptr;
  QButtonGroup* m_completeOptions = nullptr;
  QLineEdit* m_oldPrefixField = nullptr;
  QLineEdit* m_newPrefixField = nullptr;
  QLineEdit* m_renumberField = nullptr;
  QLineEdit* m_extensionField = nullptr;
  QLineEdit* m_prefixField = nullptr;
  QLineEdit* m_completeNumberField = nullptr;
  // The window's context, used only while the window's lifetime object lives.
  ZPWindowContext* m_context = nullptr;
  QPointer<QObject> m_contextLifetime;
  ZPPhotoList m_photos;
  QStringList m_paths;  // the distinct files, for checking the typed texts
};
