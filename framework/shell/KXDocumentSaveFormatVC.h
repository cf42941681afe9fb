#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

class KXDocument;
class QComboBox;
#include <QFileDialog>
class QPushButton;
class QShowEvent;
class QStackedWidget;

// The format accessory of the save panel: a format pop-up (one item per save type, "." and the
// extension, or an item of the window's own), per-format options and a button that goes to the
// document's folder. It keeps the name in the panel's name field in step with the chosen format.
class KXDocumentSaveFormatVC : public QWidget {
  Q_OBJECT
 public:
  // The tag of pop-up items offered only in the hidden advanced mode.
  static constexpr int kAdvancedOnlyTag = 55555;

  explicit KXDocumentSaveFormatVC(QWidget* parent = nullptr);

  QComboBox* formatButton() const { return m_formatButton; }
  QStackedWidget* optionTabView() const { return m_optionTabView; }
  QPushButton* originalFolderButton() const { return m_originalFolderButton; }

  // The accessory answers the panel's delegate questions (a KXFilePanel asks them).
  void setSavePanel(QFileDialog* panel);
  QFileDialog* savePanel() const { return m_savePanel; }
  const QStringList& saveTypes() const { return m_saveTypes; }
  void setSaveTypes(const QStringList& types);
  const QString& originalPath() const { return m_originalPath; }
  void setOriginalPath(const QString& folder) { m_originalPath = folder; }
  unsigned formatIndex() const { return m_formatIndex; }
  void setFormatIndex(unsigned index);

  // The name with the selected type as its extension; see the .cpp.
  QString enforceFormat(const QString& fileName);
  // Null when the extension is not a save type; otherwise selects it and enforces it on the name
  // (or on the panel's current name).
  QString setExtension(const QString& extension, const QString& fileName = QString());
  void changeFormat();
  void ensureExtensionAllowed(const QString& extension, QFileDialog* panel);
  void goToOriginalPath();
  // The panel's delegate answers: a confirmed name takes the format of its extension when that is
  // a save type, otherwise the selected format; a path about to be chosen selects its format.
  QString panelUserEnteredFilename(const QString& fileName, bool confirmed);
  bool panelValidatePath(const QString& path);
  // Per-format options written into the document before the save; the base has none.
  virtual void saveOtherOptions(KXDocument* document);

  // The panel's name field text (empty without a panel).
  QString panelFileName() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void setPanelFileName(const QString& name, qsizetype selectLength);

  QComboBox* m_formatButton = nullptr;
  QStackedWidget* m_optionTabView = nullptr;
  QPushButton* m_originalFolderButton = nullptr;
  QPointer<QFileDialog> m_savePanel;
  QStringList m_saveTypes;
  QString m_originalPath;
  unsigned m_formatIndex = 0;
  QString m_testFileName;      // the name field when no panel is attached
  bool m_formatShown = false;  // the name has taken the chosen format as the panel came up
};
