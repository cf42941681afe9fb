#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <array>
#include <atomic>
#include <memory>

class QThread;
class KXUpdateTransfer;

// What a worker fetches and within which limits. The checkers fill it from their settings.
struct KXUpdateJob {
  enum class Kind { kCheck, kPackage, kNews };
  Kind kind = Kind::kCheck;
  QUrl url;                 // the downloads page, the package, or the news page
  QString productWord;      // checks: the word package names begin with ("photo")
  QString runningVersion;   // checks: the running program's version ("1.0.0")
  QString downloadsFolder;  // packages: where the verified package is put
  QByteArray publicKey;     // packages: the Ed25519 key its detached signature must match
  int timeoutMs = 30000;    // a transfer silent this long fails
  qint64 pageLimit = 4 * 1024 * 1024;
  qint64 packageCeiling = qint64(2) * 1024 * 1024 * 1024;
  qint64 signatureLimit = 1024;
};

// The result of reading a downloads page.
struct KXVersionCheck {
  bool ok = false;                      // some package for this product was listed
  std::array<int, 3> version{0, 0, 0};  // the best one listed
  QString newerURL;                     // its address when it is newer than the running version
};

// One download on a thread of its own: a check of the downloads page, the news page, or an update
// package. Made, started, read and destroyed on the main thread; finished() and progress() arrive
// there. A package is written to a private ".part" file in the Downloads folder and only gets its
// name there (never replacing a file) once its detached signature ("<package URL>.sig") has been
// verified; a failed or cancelled download leaves nothing behind.
class KXAppUpdaterThread : public QObject {
  Q_OBJECT

 public:
  explicit KXAppUpdaterThread(KXUpdateJob job, QObject* parent = nullptr);
  ~KXAppUpdaterThread() override;  // cancels a running download

  void start();
  // Stops the download and its thread; no finished() follows.
  void cancel();

  bool checkRequest() const { return m_job.kind == KXUpdateJob::Kind::kCheck; }
  const KXUpdateJob& job() const { return m_job; }
  bool isExecuting() const { return m_working; }
  bool isFinished() const { return !m_working; }
  bool wasSuccessful() const { return m_success; }
  // After a package download: the package's local path. After a check: the newer package's
  // address, empty when the running version is the newest.
  QString downloadPath() const { return m_downloadPath; }
  // After a news fetch: the page as it came.
  QByteArray page() const { return m_page; }
  std::array<int, 3> versionPath() const { return m_version; }
  quint64 totalLength() const { return m_totalLength.load(); }
  quint64 doneLength() const { return m_doneLength.load(); }

  // Https, or plain http to this machine's loopback address (local test servers).
  static bool isAllowedURL(const QUrl& url);
  // The word package names begin with: the display name's word after "Zarvo ", in lower case, up
  // to the first blank; empty without one.
  static QString productWordForName(const QString& displayName);
  // Reads a downloads page (strict UTF-8) for package links "<product>_<d><d><1-4 digits>.dmg" or
  // ".zip" and compares the best with the running version (digits-only parts, at most three).
  static KXVersionCheck checkForNewVersion(const QByteArray& page, const QString& productWord,
                                           const QString& runningVersion, const QUrl& pageURL);

 Q_SIGNALS:
  void finished();
  void progress();

 private:
  friend class KXUpdateTransfer;
  struct Outcome {
    bool success = false;
    QString downloadPath;
    QByteArray page;
    std::array<int, 3> version{0, 0, 0};
  };
  void transferEnded(const Outcome& outcome);
  void transferProgressed();
  void stopThread();

  KXUpdateJob m_job;
  QThread* m_thread = nullptr;
  KXUpdateTransfer* m_transfer = nullptr;
  bool m_working = false;
  bool m_success = false;
  QString m_downloadPath;
  QByteArray m_page;
  std::array<int, 3> m_version{0, 0, 0};
  std::atomic<quint64> m_totalLength{0};
  std::atomic<quint64> m_doneLength{0};
  std::atomic<bool> m_progressPosted{false};
};
