#pragma once

#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>

class KXFilePanel;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QShowEvent;
class QSlider;
class QStackedWidget;

// The accessory of the Save Photo As panel: the file format (JPEG, PDF, PNG, TIFF), a limit for
// the longer side, the JPEG quality and the TIFF compression; it shows the resulting pixel size
// and keeps the name's extension in step with the chosen format. Its choices are the
// process-wide save settings, which the e-mail path shares.
class ZPSaveFormatViewController : public QWidget {
  Q_OBJECT
 public:
  // Format indexes (ZPAppSettings::saveFormat()) and "none" for an extension of no format.
  enum Format : int { kJpeg = 0, kPdf = 1, kPng = 2, kTiff = 3, kNoFormat = 4 };

  // For an image of `imageSize` pixels; the controls show the current save settings.
  explicit ZPSaveFormatViewController(const QSizeF& imageSize, QWidget* parent = nullptr);

  QStackedWidget* optionTabView() const { return m_optionTabView; }
  QComboBox* formatButton() const { return m_formatButton; }
  QComboBox* sizeButton() const { return m_sizeButton; }
  QLabel* sizeDescription() const { return m_sizeDescription; }
  QPushButton* originalFolderButton() const { return m_originalFolderButton; }
  QSlider* jpegQualitySlider() const { return m_jpegSlider; }
  QCheckBox* tiffCompressionButton() const { return m_tiffButton; }

  const QString& originalPath() const { return m_originalPath; }
  void setOriginalPath(const QString& folder) { m_originalPath = folder; }
  QSizeF imageSize() const { return m_imageSize; }
  double jpegCompression() const { return m_jpegCompression; }
  bool tiffCompression() const { return m_tiffCompression; }

  // The panel whose name field the accessory keeps in step; the accessory also answers its
  // delegate questions (a confirmed name and the path about to be chosen).
  void setSavePanel(KXFilePanel* panel);

  // Control actions.
  void changeFormat();
  void changeSize();
  void changeCompression();
  void goToOriginalPath();

  // The pixel size the image is written at.
  QSizeF finalImageSize() const;

  // Follows an extension: null when it names no format (nothing changes); otherwise that format
  // is chosen and the name (or, without one, the panel's current name) gets its extension.
  QString setExtension(const QString& extension, const QString& fileName = QString());
  // The name with the chosen format's extension in place of a picture type's extension (any
  // other dot is part of the name; "Untitled" for a name that is only an extension); the panel
  // allows only that type and selects the base name.
  QString enforceFormat(const QString& fileName);

  // The panel's delegate answers.
  QString panelUserEnteredFilename(const QString& fileName, bool confirmed);
  bool panelValidatePath(const QString& path);

  // The name in the panel's name field (or the one kept without a panel).
  QString panelFileName() const;

  static QString extensionForFormat(qint64 format);
  static int formatForExtension(const QString& extension);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void selectFormat(int format);
  void setPanelFileName(const QString& name, qsizetype selectLength);

  QStackedWidget* m_optionTabView = nullptr;
  QComboBox* m_formatButton = nullptr;
  QComboBox* m_sizeButton = nullptr;
  QLabel* m_sizeDescription = nullptr;
  QPushButton* m_originalFolderButton = nullptr;
  QSlider* m_jpegSlider = nullptr;
  QCheckBox* m_tiffButton = nullptr;
  QPointer<KXFilePanel> m_panel;
  QString m_originalPath;
  QSizeF m_imageSize;
  double m_jpegCompression = 7;
  bool m_tiffCompression = true;
  QString m_fileName;          // the name field when there is no panel
  bool m_formatShown = false;  // the name has taken the chosen format as the panel came up
};
