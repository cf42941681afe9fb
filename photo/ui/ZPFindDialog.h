#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include "ZPFindCriteria.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class ZPWindowContext;
class ZPWindowFind;

// The sheet in which a person sets up a photo search on a library window: words to look for and
// where, the photo's shape, size and mark, where to start and what to do with the matches. It
// edits a working copy of the process-wide criteria and writes it back only on Find, so Cancel
// leaves the last search's criteria for Find Next and the quick search.
class ZPFindDialog : public QDialog {
  Q_OBJECT
 public:
  // The sheet's return codes.
  enum Code { kCancel = 0, kFind = 1 };

  // Makes the dialog for the window and opens it as a window-modal sheet. When it ends, the
  // owner's findSheetFinished runs with the dialog, whether Find was chosen, and the process-wide
  // criteria, unless the window is gone by then. Returns the dialog (it deletes itself once
  // finished), or null when there is no window.
  static ZPFindDialog* performFindForWindow(ZPWindowContext* context, ZPWindowFind* owner);
  static ZPFindCriteria& currentFindCriteria() { return ZPFindCriteria::current(); }
  static void setCurrentFindCriteria(const ZPFindCriteria& criteria) { ZPFindCriteria::setCurrent(criteria); }

  // Copies the process-wide criteria into the working fields. On a locked library a stored
  // "collect" becomes "show the next match", in the dialog and in the process-wide record.
  explicit ZPFindDialog(ZPWindowContext* context, QWidget* parent = nullptr);

  // Actions.
  void find();
  void cancel();
  void changeAction();
  void changeSizeOption();
  void changeStartOption();
  void enableFind();
  void giveHelp();
  void controlTextDidChange();

  // The working copy.
  QString allWordsString() const { return m_allWordsString; }
  void setAllWordsString(const QString& text);
  QString exactString() const { return m_exactString; }
  void setExactString(const QString& text);
  QString noneWordString() const { return m_noneWordString; }
  void setNoneWordString(const QString& text);
  QString oneWordString() const { return m_oneWordString; }
  void setOneWordString(const QString& text);
  qint32 findAction() const { return m_findAction; }
  void setFindAction(qint32 action);
  qint32 markedOption() const { return m_markedOption; }
  void setMarkedOption(qint32 option);
  bool searchCaptions() const { return m_searchCaptions; }
  void setSearchCaptions(bool on);
  bool searchFileNames() const { return m_searchFileNames; }
  void setSearchFileNames(bool on);
  bool searchKeywords() const { return m_searchKeywords; }
  void setSearchKeywords(bool on);
  qint32 startOption() const { return m_startOption; }
  void setStartOption(qint32 option);
  qint32 sizeOption() const { return m_sizeOption; }
  qint32 aspectRatio() const { return m_aspectRatio; }
  qint32 sizeCompare() const { return m_sizeCompare; }
  quint64 pixelSize() const { return m_pixelSize; }
  bool libraryLocked() const { return m_libraryLocked; }

  // The controls, for the window and for tests.
  QPushButton* findButton() const { return m_findButton; }
  QPushButton* cancelButton() const { return m_cancelButton; }
  QPushButton* helpButton() const { return m_helpButton; }
  QLineEdit* pixelField() const { return m_pixelField; }
  QComboBox* sizeComparePopup() const { return m_sizeComparePopup; }
  QLineEdit* allWordsField() const { return m_allWordsField; }
  QLineEdit* exactField() const { return m_exactField; }
  QLineEdit* oneWordField() const { return m_oneWordField; }
  QLineEdit* noneWordField() const { return m_noneWordField; }
  QCheckBox* captionsBox() const { return m_captionsBox; }
  QCheckBox* fileNamesBox() const { return m_fileNamesBox; }
  QCheckBox* keywordsBox() const { return m_keywordsBox; }
  QComboBox* aspectPopup() const { return m_aspectPopup; }
  QComboBox* markedPopup() const { return m_markedPopup; }
  QComboBox* sizeOptionPopup() const { return m_sizeOptionPopup; }
  QButtonGroup* actionMatrix() const { return m_actionMatrix; }
  QButtonGroup* startMatrix() const { return m_startMatrix; }

  // The pixel field takes digits only, at most this many (no sign, no separators).
  static constexpr int kPixelDigits = 10;

 private:
  void buildWindow();
  void copyIntoControls();
  void checkButton(QButtonGroup* group, int id);

  QPushButton* m_findButton = nullptr;
  QLineEdit* m_pixelField = nullptr;
  QComboBox* m_sizeComparePopup = nullptr;

  QString m_allWordsString;
  QString m_exactString;
  QString m_oneWordString;
  QString m_noneWordString;
  qint32 m_sizeOption = 0;
  qint32 m_aspectRatio = 0;
  qint32 m_markedOption = 0;
  qint32 m_sizeCompare = 0;
  quint64 m_pixelSize = 0;
  bool m_searchCaptions = true;
  bool m_searchFileNames = true;
  bool m_searchKeywords = true;
  bool m_libraryLocked = false;
  qint32 m_startOption = 1;
  qint32 m_findAction = 0;

  QPushButton* m_cancelButton = nullptr;
  QPushButton* m_helpButton = nullptr;
  QLineEdit* m_allWordsField = nullptr;
  QLineEdit* m_exactField = nullptr;
  QLineEdit* m_oneWordField = nullptr;
  QLineEdit* m_noneWordField = nullptr;
  QCheckBox* m_captionsBox = nullptr;
  QCheckBox* m_fileNamesBox = nullptr;
  QCheckBox* m_keywordsBox = nullptr;
  QComboBox* m_aspectPopup = nullptr;
  QComboBox* m_markedPopup = nullptr;
  QComboBox* m_sizeOptionPopup = nullptr;
  QButtonGroup* m_actionMatrix = nullptr;
  QButtonGroup* m_startMatrix = nullptr;
};
