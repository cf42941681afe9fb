/*
 * Drives the update dialog and its background worker. One shared instance, made on first use,
 * builds a dialog with seven panes and shows one at a time; proceed and cancel act according to
 * the pane that is current. A check or a download runs on a single KXAppUpdaterThread held in
 * m_currentDownload. Its finished signal reaches workerFinished, which passes the result to
 * reportCheckResults or reportDownloadResults according to m_checkRequest. The clock and the
 * package opener are process-wide hooks that tests can replace.
 */
#include "KXAppUpdater.h"

#include "Defaults.h"
#include "KXAboutController.h"
#include "KXActionHandler.h"
#include "KXCheckerWindow.h"
#include "KXFormatString.h"
#include "KXLogger.h"
#include "KXPaths.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>

#ifndef ZV_UPDATE_PUBLIC_KEY
#define ZV_UPDATE_PUBLIC_KEY ""
#endif

namespace {

// Owned through this pointer; resetSharedInstance deletes it.
KXAppUpdater* g_sharedUpdater = nullptr;

// A function-local static, so the hook exists on first use whatever the order of static
// initialisation; left empty, it means the real time is used.
std::function<QDateTime()>& updaterClock() {
  static std::function<QDateTime()> clock;
  return clock;
}

// Left empty, it means the package is shown in the file manager and opened with the default
// application.
KXAppUpdater::PackageOpener& updaterPackageOpener() {
  static KXAppUpdater::PackageOpener opener;
  return opener;
}

constexpr int kUpdaterWindowWidth = 480;
// Timeouts in milliseconds: 30 s for a check, 600 s for a package.
constexpr int kCheckTimeoutMs = 30 * 1000;
constexpr int kPackageTimeoutMs = 600 * 1000;

// The caller adds the label to the pane's layout; it is only parented here.
QLabel* updaterText(QWidget* pane, const QString& text) {
  auto* label = new QLabel(text, pane);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// ---- Shared instance and settings

KXAppUpdater* KXAppUpdater::sharedInstance() {
  // An instance whose window could not be made is deleted rather than kept, so the next call tries
  // again and callers must be ready for null.
  if (!g_sharedUpdater) {
    auto* updater = new KXAppUpdater;
    if (!updater->window()) {
      delete updater;
      return nullptr;
    }
    g_sharedUpdater = updater;
  }
  return g_sharedUpdater;
}

void KXAppUpdater::resetSharedInstance() {
  // Deleting it runs the destructor, which also stops any running worker.
  delete g_sharedUpdater;
  g_sharedUpdater = nullptr;
}

QString KXAppUpdater::autoUpdateKey() { return Defaults::sharedKey(QStringLiteral("autoUpdate")); }
QString KXAppUpdater::autoUpdateMonthlyKey() { return Defaults::sharedKey(QStringLiteral("autoUpdateMonthly")); }
QString KXAppUpdater::lastUpdateCheckKey() { return Defaults::sharedKey(QStringLiteral("lastUpdateCheck")); }

QString KXAppUpdater::programName() { return KXAboutController::displayName(); }

QString KXAppUpdater::siteURL() {
  // Trailing slashes are stripped so the page paths appended later get exactly one: "site//"
  // becomes "site", and "/downloads" then follows it.
  QString site = Defaults::standard().stringValue(QStringLiteral("zv.kx.updateSite"), KXActionHandler::websiteURL());
  while (site.endsWith(QLatin1Char('/'))) site.chop(1);
  return site;
}

QUrl KXAppUpdater::downloadsPageURL() { return QUrl(siteURL() + QStringLiteral("/downloads")); }

QUrl KXAppUpdater::newsPageURL() { return QUrl(siteURL() + QStringLiteral("/news/index.html")); }

QByteArray KXAppUpdater::publicKey() {
  // Trimmed before conversion, so whitespace around a pasted key never reaches the job.
  return Defaults::standard()
      .stringValue(QStringLiteral("zv.kx.updatePublicKey"), QStringLiteral(ZV_UPDATE_PUBLIC_KEY))
      .trimmed()
      .toLatin1();
}

KXUpdateJob KXAppUpdater::makeJob(KXUpdateJob::Kind kind, const QUrl& url) {
  KXUpdateJob job;
  job.kind = kind;
  job.url = url;
  job.productWord = KXAppUpdaterThread::productWordForName(programName());
  job.runningVersion = KXAboutController::appVersion();
  // Only package jobs get the downloads folder and the public key; check jobs carry neither.
  job.timeoutMs = kind == KXUpdateJob::Kind::kPackage ? kPackageTimeoutMs : kCheckTimeoutMs;
  if (kind == KXUpdateJob::Kind::kPackage) {
    job.downloadsFolder = PathForUserFolder(kKXFolderDownloads);
    job.publicKey = publicKey();
  }
  return job;
}

QString KXAppUpdater::versionString(const std::array<int, 3>& version) {
  // A patch of 0 is dropped: {3,2,0} gives "3.2" and {3,2,1} gives "3.2.1".
  if (version[2] == 0) return FormatString("%d.%d", version[0], version[1]);
  return FormatString("%d.%d.%d", version[0], version[1], version[2]);
}

QString KXAppUpdater::amountText(quint64 done, quint64 total) {
  // Megabytes here are 1048576 bytes, shown with two decimals: 1572864 bytes gives "1.50". With an
  // unknown total (0), only the amount done is shown.
  auto megabytes = [](quint64 bytes) { return QString::number(double(bytes) / 1048576.0, 'f', 2); };
  if (total > 0) return megabytes(done) + QStringLiteral(" MB of ") + megabytes(total) + QStringLiteral(" MB");
  return megabytes(done) + QStringLiteral(" MB");
}

QDateTime KXAppUpdater::now() {
  if (updaterClock()) return updaterClock()();
  return QDateTime::currentDateTime();
}

void KXAppUpdater::setClock(std::function<QDateTime()> clock) { updaterClock() = std::move(clock); }

void KXAppUpdater::setPackageOpener(PackageOpener opener) { updaterPackageOpener() = std::move(opener); }

QDateTime KXAppUpdater::readLastCheckDate() {
  // Whole seconds since 1970 as digits; anything else, or a time more than a day ahead, is
  // damage and counts as no check at all (a far-future time would stop every automatic check).
  const QString text = Defaults::standard().stringValue(lastUpdateCheckKey()).trimmed();
  // More than 12 digits is rejected before conversion, which keeps toLongLong in range; 12 digits
  // already reach far past any real date.
  if (text.isEmpty() || text.size() > 12) return QDateTime();
  for (QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QDateTime();
  const qint64 seconds = text.toLongLong();
  if (seconds <= 0) return QDateTime();
  const QDateTime date = QDateTime::fromSecsSinceEpoch(seconds);
  // Compared with now(), so a test clock applies too; the check may lie up to a day ahead.
  if (!date.isValid() || date > now().addDays(1)) return QDateTime();
  return date;
}

// ---- Window

KXAppUpdater::KXAppUpdater() {
  // The last check date comes from the program's defaults, the two switches from the shared
  // domain; both switches are off when unset.
  m_lastCheckDate = readLastCheckDate();
  m_autoCheck = Defaults::shared().boolValue(autoUpdateKey(), false);
  m_checkMonthly = Defaults::shared().boolValue(autoUpdateMonthlyKey(), false);
  // The window is built here because sharedInstance tests for it straight after construction.
  loadWindow();
  // The shared checker outlives the event loop: a download still running when the program quits
  // is stopped while its thread can still end cleanly.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { releaseWorker(); });
}

KXAppUpdater::~KXAppUpdater() {
  releaseWorker();
  // m_window is destroyed after this body runs but before the QObject base is torn down, so the
  // window's signals are cut here to keep them from reaching a half-destroyed updater.
  if (m_window) m_window->disconnect(this);
}

void KXAppUpdater::setAppName(QWidget* view, const QString& name) {
  if (!view) return;
  // Direct children only, and only the first "***" in each label: "*** is up to date" becomes the
  // program's name followed by the rest.
  for (QLabel* label : view->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
    QString text = label->text();
    const qsizetype at = text.indexOf(QStringLiteral("***"));
    if (at < 0) continue;
    text.replace(at, 3, name);
    label->setText(text);
  }
}

void KXAppUpdater::loadWindow() {
  m_window = KXCheckerWindow::makeWindow(QStringLiteral("KXCheckUpdates"), QStringLiteral("Check for Updates"),
                                         kUpdaterWindowWidth);
  QDialog* window = m_window.get();
  const KXCheckerWindow::Button cancelButton{QStringLiteral("Cancel"), [this] { cancel(); }};
  const KXCheckerWindow::Button okButton{QStringLiteral("OK"), [this] { proceed(); }};
  auto makeBar = [](QWidget* pane, bool busy) {
    auto* bar = new QProgressBar(pane);
    bar->setTextVisible(false);
    // A range of 0..0 gives Qt's busy indicator; 0..1 gives a normal bar that starts empty.
    bar->setRange(0, busy ? 0 : 1);
    KXCheckerWindow::addToPane(pane, bar);
    return bar;
  };

  m_mainPane =
      KXCheckerWindow::addPane(window, QStringLiteral("mainPane"),
                               QStringLiteral("*** can look on the Zarvosoft web site for a newer version of itself."));
  m_autoCheckBox = new QCheckBox(QStringLiteral("Check for updates automatically"), m_mainPane);
  m_monthlyBox = new QCheckBox(QStringLiteral("Check once a month instead of once a week"), m_mainPane);
  m_autoCheckBox->setChecked(m_autoCheck);
  m_monthlyBox->setChecked(m_checkMonthly);
  // The checkboxes write straight into the members; nothing is stored in defaults until
  // dialogEnded.
  connect(m_autoCheckBox, &QCheckBox::toggled, this, [this](bool on) { m_autoCheck = on; });
  connect(m_monthlyBox, &QCheckBox::toggled, this, [this](bool on) { m_checkMonthly = on; });
  KXCheckerWindow::addToPane(m_mainPane, m_autoCheckBox);
  KXCheckerWindow::addToPane(m_mainPane, m_monthlyBox);
  KXCheckerWindow::addButtons(
      m_mainPane, this,
      {{QStringLiteral("Close"), [this] { cancel(); }}, {QStringLiteral("Check Now"), [this] { proceed(); }}});

  m_checkingPane = KXCheckerWindow::addPane(window, QStringLiteral("checkingPane"),
                                            QStringLiteral("Looking for a newer version of ***…"));
  m_checkSpinner = makeBar(m_checkingPane, true);
  KXCheckerWindow::addButtons(m_checkingPane, this, {cancelButton});

  // This pane hands back its text label through m_availableField; its "###" is filled in later, in
  // reportCheckResults.
  m_availablePane = KXCheckerWindow::addPane(
      window, QStringLiteral("availablePane"),
      QStringLiteral("Version ### of *** is available. Would you like to download it now?"), &m_availableField);
  KXCheckerWindow::addButtons(m_availablePane, this,
                              {cancelButton, {QStringLiteral("Download"), [this] { proceed(); }}});

  m_downloadPane = KXCheckerWindow::addPane(window, QStringLiteral("downloadPane"),
                                            QStringLiteral("Downloading the new version of ***…"));
  m_downloadSpinner = makeBar(m_downloadPane, false);
  m_downloadAmountField = updaterText(m_downloadPane, QString());
  KXCheckerWindow::addToPane(m_downloadPane, m_downloadAmountField);
  KXCheckerWindow::addButtons(m_downloadPane, this, {cancelButton});

  m_upToDatePane = KXCheckerWindow::addPane(window, QStringLiteral("upToDatePane"),
                                            QStringLiteral("*** is up to date: you have the newest version."));
  KXCheckerWindow::addButtons(m_upToDatePane, this, {okButton});

  m_checkFailPane = KXCheckerWindow::addPane(window, QStringLiteral("checkFailPane"),
                                             QStringLiteral("I couldn't check for a newer version of ***. Please "
                                                            "check your Internet connection and try again later."));
  KXCheckerWindow::addButtons(m_checkFailPane, this, {okButton});

  m_downloadFailPane = KXCheckerWindow::addPane(
      window, QStringLiteral("downloadFailPane"),
      QStringLiteral("I couldn't download the new version of *** or make sure that it is genuine, so I haven't "
                     "opened it. Please try again later."));
  KXCheckerWindow::addButtons(m_downloadFailPane, this, {okButton});

  const QString name = programName();
  for (QWidget* pane : {m_mainPane, m_checkingPane, m_availablePane, m_downloadPane, m_upToDatePane, m_checkFailPane,
                        m_downloadFailPane})
    setAppName(pane, name);
  // The template is taken after the name is filled in but with "###" still in it, so every report
  // starts from it rather than from an earlier version number.
  m_availableStringCopy = m_availableField->text();

  // Every way the dialog can end (accept, reject, close) goes through dialogEnded.
  connect(window, &QDialog::finished, this, [this] { dialogEnded(); });
}

// proceed decides what to do from m_currentPane, so every pane change goes through here.
void KXAppUpdater::setPane(QWidget* pane) {
  m_currentPane = pane;
  KXCheckerWindow::setPane(m_window.get(), pane);
}

void KXAppUpdater::setAutoCheck(bool on) {
  m_autoCheck = on;
  if (m_autoCheckBox) m_autoCheckBox->setChecked(on);
}

void KXAppUpdater::setCheckMonthly(bool on) {
  m_checkMonthly = on;
  if (m_monthlyBox) m_monthlyBox->setChecked(on);
}

// ---- Commands

void KXAppUpdater::displayUpdateDialog() {
  if (!m_window) return;
  // An open window is only raised, not reset, so a check that is running keeps its pane.
  if (m_window->isVisible()) {
    m_window->raise();
    m_window->activateWindow();
    return;
  }
  m_autoCheckBox->setChecked(m_autoCheck);
  m_monthlyBox->setChecked(m_checkMonthly);
  setPane(m_mainPane);
  KXCheckerWindow::runModal(m_window.get());
}

void KXAppUpdater::dialogEnded() {
  // Closing the window stops whatever it was showing.
  if (m_currentDownload) {
    // Closing during a check or download stops the worker and forgets any package path.
    releaseWorker();
    m_updatePath.clear();
  }
  m_window->hide();
  // Every close stores both switches and makes the timer follow them again.
  Defaults::shared().setValue(autoUpdateKey(), m_autoCheck);
  Defaults::shared().setValue(autoUpdateMonthlyKey(), m_checkMonthly);
  Defaults::shared().synchronize();
  startAutoCheck();
}

void KXAppUpdater::startAutoCheck() {
  if (!m_window) return;
  // 86400 seconds gives a daily tick; followAutoCheck starts or stops the timer according to
  // m_autoCheck.
  KXCheckerWindow::followAutoCheck(this, &m_autoCheckTimer, m_autoCheck, 86400, [this] { autoCheckTimerFired(); });
}

void KXAppUpdater::autoCheckTimerFired() {
  // A tick is skipped while a worker runs or while the window is open.
  if (m_currentDownload || (m_window && m_window->isVisible())) return;
  if (m_lastCheckDate.isValid()) {
    const QDate last = m_lastCheckDate.date();
    // The due date is counted in calendar terms: a weekly check last run on 31 January is due on 7
    // February, and a tick on the due date itself checks. With no valid last date, the check runs
    // at once.
    const QDate due = m_checkMonthly ? last.addMonths(1) : last.addDays(7);
    if (now().date() < due) return;
  }
  startCheck(false);
}

void KXAppUpdater::startCheck(bool reportFailure) {
  if (!m_window) return;
  // Only one worker runs at a time.
  if (m_currentDownload) {
    // The user asked while an automatic check runs: its answer is shown, whatever it is.
    if (reportFailure && m_checkRequest) m_reportFailure = true;
    return;
  }
  m_updatePath.clear();
  m_checkRequest = true;
  m_success = false;
  // Automatic checks pass false, so their failures and "up to date" answers stay silent.
  m_reportFailure = reportFailure;
  m_currentDownload = std::make_unique<KXAppUpdaterThread>(makeJob(KXUpdateJob::Kind::kCheck, downloadsPageURL()));
  connect(m_currentDownload.get(), &KXAppUpdaterThread::finished, this, [this] { workerFinished(); });
  m_currentDownload->start();
}

void KXAppUpdater::proceed() {
  // The main pane starts a reported check; the available pane starts the download; on any other
  // pane, such as the result panes' OK, the dialog closes accepted.
  if (m_currentPane == m_mainPane) {
    setPane(m_checkingPane);
    startCheck(true);
    return;
  }
  if (m_currentPane == m_availablePane) {
    // A download needs the path the check found and no worker already running.
    if (m_currentDownload || m_updatePath.isEmpty()) return;
    // The bar stays busy until the first progress report gives it a range.
    m_downloadSpinner->setRange(0, 0);
    m_downloadSpinner->setValue(0);
    m_downloadAmountField->clear();
    setPane(m_downloadPane);
    m_success = false;
    m_checkRequest = false;
    m_reportFailure = true;
    // The package URL is the download path that the successful check reported.
    m_currentDownload = std::make_unique<KXAppUpdaterThread>(makeJob(KXUpdateJob::Kind::kPackage, QUrl(m_updatePath)));
    connect(m_currentDownload.get(), &KXAppUpdaterThread::finished, this, [this] { workerFinished(); });
    connect(m_currentDownload.get(), &KXAppUpdaterThread::progress, this, [this] { reportDownloadProgress(); });
    m_currentDownload->start();
    return;
  }
  if (m_window) m_window->accept();
}

void KXAppUpdater::cancel() {
  // The path is cleared and the worker released first, so the dialogEnded that reject triggers
  // finds no worker left.
  m_updatePath.clear();
  releaseWorker();
  if (m_window && m_window->isVisible()) m_window->reject();
}

void KXAppUpdater::releaseWorker() {
  if (!m_currentDownload) return;
  // Disconnected before it is cancelled, so the cancellation cannot reach workerFinished.
  m_currentDownload->disconnect(this);
  m_currentDownload->cancel();
  m_currentDownload.reset();
}

// ---- Reports

void KXAppUpdater::workerFinished() {
  if (!m_currentDownload) return;
  // Moved into a local so that m_currentDownload is already empty while results are reported: a
  // nested runModal and any new check see no worker. The worker is destroyed when this method
  // returns.
  std::unique_ptr<KXAppUpdaterThread> worker = std::move(m_currentDownload);
  worker->disconnect(this);
  m_success = worker->wasSuccessful();
  if (m_checkRequest) {
    if (m_success) {
      m_updatePath = worker->downloadPath();
      m_versionPath = worker->versionPath();
    }
    // A failed automatic check shows nothing and leaves the last check date unchanged.
    if (!m_success && !m_reportFailure) return;
    reportCheckResults();
  } else {
    m_updatePath = m_success ? worker->downloadPath() : QString();
    reportDownloadResults();
  }
}

void KXAppUpdater::reportCheckResults() {
  if (m_success) {
    // Only a check that worked counts: a failed automatic one is tried again at the next tick.
    m_lastCheckDate = now();
    Defaults::standard().setValue(lastUpdateCheckKey(), QString::number(m_lastCheckDate.toSecsSinceEpoch()));
    Defaults::standard().synchronize();
  }
  // A newer version found is always offered, even by an automatic check.
  if (!m_updatePath.isEmpty()) {
    QString text = m_availableStringCopy;
    text.replace(QStringLiteral("###"), versionString(m_versionPath));
    m_availableField->setText(text);
    setPane(m_availablePane);
  } else if (!m_reportFailure) {
    // An automatic check that found nothing new stays silent.
    return;
  } else {
    setPane(m_success ? m_upToDatePane : m_checkFailPane);
  }
  // An automatic check opens the window itself; a check started from the dialog finds it already
  // visible.
  if (!m_window->isVisible()) KXCheckerWindow::runModal(m_window.get());
}

void KXAppUpdater::reportDownloadProgress() {
  if (!m_currentDownload) return;
  const quint64 total = m_currentDownload->totalLength();
  const quint64 done = m_currentDownload->doneLength();
  // With an unknown total, the scale is 5242880 bytes so the bar still moves. With a total of
  // 10485760, the maximum is 10241, and 5242880 bytes done sets the value to 5120. The value is
  // capped at the maximum, so a download of unknown size past that scale shows a full bar.
  const quint64 scale = total > 0 ? total : 5242880;
  // The bar counts in KiB: its range is an int.
  const int maximum = int(qMin<quint64>(scale / 1024 + 1, quint64(INT_MAX)));
  if (m_downloadSpinner->maximum() != maximum) m_downloadSpinner->setRange(0, maximum);
  m_downloadSpinner->setValue(int(qMin<quint64>(done / 1024, quint64(maximum))));
  m_downloadAmountField->setText(amountText(done, total));
}

void KXAppUpdater::reportDownloadResults() {
  // A failed download or an empty path both lead to the failure pane.
  if (!m_success || m_updatePath.isEmpty()) {
    // The worker has already removed anything it wrote.
    setPane(m_downloadFailPane);
    if (!m_window->isVisible()) KXCheckerWindow::runModal(m_window.get());
    return;
  }
  const QString path = m_updatePath;
  // When a test hook is set, it replaces both showing and opening the package.
  if (updaterPackageOpener()) {
    updaterPackageOpener()(path);
  } else {
    ShowInFinder(path);
    KXActionHandler::openUrl(QUrl::fromLocalFile(path));
  }
  // After the package is opened, a visible window closes accepted, and dialogEnded then stores the
  // settings.
  if (m_window->isVisible()) m_window->accept();
}
