#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
class ZPWindowContext;

// One file offered by the orphan search: its path below the searched folder, and whether the
// user wants it added.
struct ZPOrphanRecord {
  QString path;
  bool add = false;
};

// The sheet listing the image files below a folder that no photo of the library uses: a tick per
// file (Ctrl- or Alt-click ticks or unticks every file), its folder and name, a preview of the selected
// file, Show in the file manager, Add All, OK and Cancel. Whoever opened it reads the ticks when
// the sheet ends. The preview is decoded on a worker; the placeholder stands in meanwhile.
class ZPOrphanDialog : public QDialog {
  Q_OBJECT
 public:
  // Called when the sheet ends (success: OK or Add All) while the dialog can still be read.
  using Completion = std::function<void(ZPOrphanDialog* dialog, bool success)>;
  static ZPOrphanDialog* pickOrphans(const QStringList& relativePaths, const QString& folderPath,
                                     ZPWindowContext* context, Completion completion);

  ZPOrphanDialog(const QStringList& relativePaths, const QString& folderPath, ZPWindowContext* context,
                 Completion completion);
  ~ZPOrphanDialog() override;

  const QString& folderPath() const { return m_folderPath; }
  const std::vector<ZPOrphanRecord>& orphans() const { return m_orphans; }

  // Actions.
  void ok();
  void cancel();
  void addAll();
  void showInFinder();
  void giveHelp();
  void reject() override;
  // A tick set on one row; with `everyRow` (Ctrl or Alt held) every row takes it.
  void setAdd(int row, bool add, bool everyRow);

  QTableWidget* orphanTable() const { return m_table; }
  QPushButton* showButton() const { return m_showButton; }
  QLabel* pathControl() const { return m_pathControl; }
  QLabel* preview() const { return m_preview; }
  // Whether the selected file's preview is still being made.
  bool previewPending() const { return m_previewPending; }
  // Waits until every preview asked for has been decoded (its result is still to be delivered
  // by the event loop). For tests.
  static void waitForPreviews();

 private:
  void selectionChanged();
  void previewArrived(quint64 serial, const QImage& image);
  void finish(bool success);
  void reloadTicks();

  QTableWidget* m_table = nullptr;
  QPushButton* m_showButton = nullptr;
  QLabel* m_pathControl = nullptr;
  QLabel* m_preview = nullptr;
  // The window's lifetime object.
  QPointer<QObject> m_hostWindow;
  QString m_folderPath;
  std::vector<ZPOrphanRecord> m_orphans;
  Completion m_completion;
  bool m_loading = false;
  bool m_finished = false;
  // The preview the sheet waits for: the serial of the last selection, 0 when none. Shared with
  // the worker, which skips a picture nobody waits for any more.
  std::shared_ptr<std::atomic<quint64>> m_previewWanted;
  quint64 m_previewSerial = 0;
  bool m_previewPending = false;
};
