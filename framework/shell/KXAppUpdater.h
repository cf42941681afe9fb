#pragma once

#include "KXAppUpdaterThread.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QDialog;
class QLabel;
class QProgressBar;
class QTimer;
class QWidget;

// Looks on the maker's web site for a newer version of the program and, when the user agrees,
// downloads the package into the Downloads folder, verifies its signature, shows it in the file
// manager and opens it. Its dialog ("KXCheckUpdates") has seven panes shown one at a time; an
// optional automatic check, weekly or monthly, runs on a daily timer. Main thread only; the
// network work runs on a KXAppUpdaterThread.
//
// Settings: the maker's shared domain keeps "autoUpdate" and "autoUpdateMonthly"; the program's
// own defaults keep "<shared domain>.lastUpdateCheck" (whole seconds since 1970, as text), the web
// site "zv.kx.updateSite" and the packages' Ed25519 public key "zv.kx.updatePublicKey" (base64).
class KXAppUpdater : public QObject {
  Q_OBJECT

 public:
  // Made on first use; null when its window can't be made.
  static KXAppUpdater* sharedInstance();
  // Drops the shared instance (tests start each case afresh).
  static void resetSharedInstance();
  ~KXAppUpdater() override;

  // Shows the start pane in an application-modal window; when the window closes the automatic
  // check settings are stored and the timer follows them.
  void displayUpdateDialog();
  // With automatic checks on and no timer, a daily timer starts and fires at once; with them off
  // the timer stops.
  void startAutoCheck();
  void autoCheckTimerFired();
  void startCheck(bool reportFailure);
  // The dialog's default button and its Cancel button.
  void proceed();
  void cancel();

  QDialog* window() const { return m_window.get(); }
  QWidget* currentPane() const { return m_currentPane; }
  QWidget* mainPane() const { return m_mainPane; }
  QWidget* checkingPane() const { return m_checkingPane; }
  QWidget* availablePane() const { return m_availablePane; }
  QWidget* downloadPane() const { return m_downloadPane; }
  QWidget* upToDatePane() const { return m_upToDatePane; }
  QWidget* checkFailPane() const { return m_checkFailPane; }
  QWidget* downloadFailPane() const { return m_downloadFailPane; }
  QLabel* availableField() const { return m_availableField; }
  QLabel* downloadAmountField() const { return m_downloadAmountField; }
  QProgressBar* downloadSpinner() const { return m_downloadSpinner; }
  QCheckBox* autoCheckBox() const { return m_autoCheckBox; }
  QCheckBox* monthlyCheckBox() const { return m_monthlyBox; }
  QTimer* autoCheckTimer() const { return m_autoCheckTimer; }
  KXAppUpdaterThread* currentDownload() const { return m_currentDownload.get(); }

  bool autoCheck() const { return m_autoCheck; }
  void setAutoCheck(bool on);
  bool checkMonthly() const { return m_checkMonthly; }
  void setCheckMonthly(bool on);
  QDateTime lastCheckDate() const { return m_lastCheckDate; }
  void setLastCheckDate(const QDateTime& date) { m_lastCheckDate = date; }
  QString updatePath() const { return m_updatePath; }
  void setUpdatePath(const QString& path) { m_updatePath = path; }
  std::array<int, 3> versionPath() const { return m_versionPath; }
  void setVersionPath(const std::array<int, 3>& version) { m_versionPath = version; }
  bool success() const { return m_success; }

  // The program's name in the dialogs and the source of the product word: "Zarvo Photo".
  static QString programName();
  // The maker's site (setting "zv.kx.updateSite", the web site by default) and its pages.
  static QString siteURL();
  static QUrl downloadsPageURL();  // site + "/downloads"
  static QUrl newsPageURL();       // site + "/news/index.html"
  // The packages' public key (setting "zv.kx.updatePublicKey", else the build's); empty when
  // there is none, and then no package is ever opened.
  static QByteArray publicKey();
  // A job with the checkers' limits: 30 s for pages, 600 s for packages.
  static KXUpdateJob makeJob(KXUpdateJob::Kind kind, const QUrl& url);
  // "Version ### ..." with the version as "3.2.1", or "3.2" when the patch is 0.
  static QString versionString(const std::array<int, 3>& version);
  // The amount text of the download pane.
  static QString amountText(quint64 done, quint64 total);

  // The clock automatic checks read (tests set one); the real time when unset.
  static QDateTime now();
  static void setClock(std::function<QDateTime()> clock);
  // Shows and opens a verified package; the file manager and the default application unless
  // replaced (tests record instead).
  using PackageOpener = std::function<void(const QString& path)>;
  static void setPackageOpener(PackageOpener opener);

  // In every direct child label of the view, the first "***" becomes the name.
  static void setAppName(QWidget* view, const QString& name);
  // Key names.
  static QString autoUpdateKey();
  static QString autoUpdateMonthlyKey();
  static QString lastUpdateCheckKey();

 private:
  KXAppUpdater();
  void loadWindow();
  void setPane(QWidget* pane);
  void dialogEnded();
  void workerFinished();
  void reportCheckResults();
  void reportDownloadResults();
  void reportDownloadProgress();
  void releaseWorker();
  static QDateTime readLastCheckDate();

  std::unique_ptr<KXAppUpdaterThread> m_currentDownload;
  QTimer* m_autoCheckTimer = nullptr;
  QString m_updatePath;
  std::array<int, 3> m_versionPath{0, 0, 0};
  bool m_checkRequest = false;
  bool m_reportFailure = false;
  bool m_success = false;
  QWidget* m_currentPane = nullptr;
  QWidget* m_mainPane = nullptr;
  QWidget* m_checkingPane = nullptr;
  QWidget* m_availablePane = nullptr;
  QWidget* m_downloadPane = nullptr;
  QWidget* m_upToDatePane = nullptr;
  QWidget* m_checkFailPane = nullptr;
  QWidget* m_downloadFailPane = nullptr;
  bool m_autoCheck = false;
  bool m_checkMonthly = false;
  QDateTime m_lastCheckDate;
  QLabel* m_availableField = nullptr;
  QString m_availableStringCopy;
  QProgressBar* m_checkSpinner = nullptr;
  QProgressBar* m_downloadSpinner = nullptr;
  QLabel* m_downloadAmountField = nullptr;
  QCheckBox* m_autoCheckBox = nullptr;
  QCheckBox* m_monthlyBox = nullptr;
  std::unique_ptr<QDialog> m_window;
};
