#pragma once

#include <QSizeF>
#include <QString>

#include <functional>

#include "ZPDetailBaseVC.h"

class QDateTimeEdit;
class QFontMetrics;
class QLabel;
class QLineEdit;
class QPushButton;

// The file pane: the detail photo's image file (name, pixel size, file size, the folders of its
// path, its "creation date", which on this system is the file's modification time). The name can
// be typed anew (the file is moved within its folder, never over another file), the date set, a
// lost file located (the photos of the shown folder, or of the whole library with Ctrl or Alt held, that
// lost their files in the same folder follow), and the photo deleted or its file moved to the
// Trash through the window's commands.
class ZPDetailFileVC : public ZPDetailBaseVC {
  Q_OBJECT
 public:
  explicit ZPDetailFileVC(ZPDetailController* detail, QWidget* parent = nullptr);
  ~ZPDetailFileVC() override;

  QLineEdit* nameField() const { return m_nameField; }
  QLabel* imageSizeField() const { return m_imageSizeField; }
  QLabel* fileSizeField() const { return m_fileSizeField; }
  QLabel* pathControl() const { return m_pathControl; }
  QDateTimeEdit* datePicker() const { return m_datePicker; }
  QLabel* unknownDateLabel() const { return m_unknownDateLabel; }
  QPushButton* findButton() const { return m_findButton; }
  QPushButton* deleteButton() const { return m_deleteButton; }
  QPushButton* trashButton() const { return m_trashButton; }
  const QString& missingFileName() const { return m_missingFileName; }
  void setMissingFileName(const QString& name) { m_missingFileName = name; }
  // The path the path control shows (its components are links).
  const QString& shownPath() const { return m_shownPath; }

  void selectionChanged() override;
  bool abortEditing(QWidget* field) override;
  // Gives the file the typed name in its folder; false (after the alert) when it can't.
  bool renameFile(const QString& name);
  void setDate(const QDateTime& date);
  // A component of the shown path: a folder opens in the file manager; the file itself is only
  // shown there, never opened.
  void showPath(const QString& path);
  void findFile();
  // The open panel's filter: folders, and files named exactly like the lost one.
  static bool shouldEnablePath(const QString& path, bool isFolder, const QString& missingName);
  void updateLostPhotos(const QString& chosenPath, bool currentFolderOnly);
  // Drops the common trailing folder names of the old and new folders (without regard to case),
  // keeping at least the root and one folder of each.
  static void shortenFolderPaths(QString& oldFolder, QString& newFolder);

  // The path control's text for a width in pixels: every folder of the path and the file as
  // links; when that is too wide, folders from the middle give way to one "…" and, last of all,
  // the file's name is shortened in its middle.
  static QString pathControlHtml(const QString& path, const QFontMetrics& metrics, int width);

  // How a folder is opened and a file revealed (the desktop's, unless a test replaces them).
  static inline std::function<bool(const QString& folder)> openFolder;
  static inline std::function<bool(const QString& file)> revealFile;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void nameEditingFinished();
  // "W x H", or "Unknown" for an empty size.
  void showPixelSize(const QSizeF& size);
  void showPathComponents();

  QLineEdit* m_nameField = nullptr;
  QLabel* m_imageSizeField = nullptr;
  QLabel* m_fileSizeField = nullptr;
  QLabel* m_pathControl = nullptr;
  QDateTimeEdit* m_datePicker = nullptr;
  QLabel* m_unknownDateLabel = nullptr;
  QPushButton* m_findButton = nullptr;
  QPushButton* m_deleteButton = nullptr;
  QPushButton* m_trashButton = nullptr;
  QString m_missingFileName;
  QString m_shownPath;
  bool m_settingDate = false;
  quint64 m_sizeRequest = 0;  // the pixel size asked for last; earlier answers are dropped
};
