/*
 * Runs one update download on a worker thread. A KXAppUpdaterThread on the main thread creates a
 * KXUpdateTransfer, moves it to a new QThread and lets the thread's start call run() there. The
 * transfer fetches the job's URL: page answers are buffered in memory, while a package is streamed
 * into a hidden temporary file, then verified against the URL plus ".sig" and renamed into the
 * downloads folder. The transfer's end goes through report(), guarded by m_ended so at most one
 * outcome is sent, and it queues transferEnded() on the main thread, which stops the thread,
 * copies the outcome and emits finished(). Progress flows through shared atomic counters and at
 * most one queued progress() at a time.
 */
#include "KXAppUpdaterThread.h"

#include "KXFileOps.h"
#include "KXLogger.h"
#include "KXPaths.h"
#include "KXStringOps.h"
#include "SignatureCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QThread>

#include <cerrno>
#include <tuple>

namespace {

// A package link is the bare file name: no folder, no query, no escapes. Three to six digits
// after the underscore: major, minor and a patch of one to four digits (a fifth patch digit would
// reach into the next minor version when versions are compared as one number).
const QRegularExpression& packageNamePattern() {
  static const QRegularExpression pattern(QStringLiteral("^([0-9])([0-9])([0-9]{1,4})\\.(dmg|zip)$"));
  return pattern;
}

// Accepts "<productWord>_<digits>.<dmg|zip>", with the word matched case-insensitively and the
// extension in lower case only; the size test keeps at() within the string. Example: with the word
// "photo", "Photo_1025.zip" gives {1, 0, 25}, while "photo_1025.ZIP" and "photo_" are refused.
bool isPackageName(const QString& name, const QString& productWord, std::array<int, 3>* version) {
  if (productWord.isEmpty() || name.size() <= productWord.size() + 1) return false;
  if (!name.startsWith(productWord, Qt::CaseInsensitive) || name.at(productWord.size()) != QLatin1Char('_'))
    return false;
  const QRegularExpressionMatch match = packageNamePattern().match(name.mid(productWord.size() + 1));
  if (!match.hasMatch()) return false;
  if (version) *version = {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
  return true;
}

// The running version's parts: at most three, each digits only; missing parts count 0.
bool runningVersionParts(const QString& text, std::array<int, 3>* version) {
  const QStringList parts = text.split(QLatin1Char('.'));
  if (parts.size() > 3) return false;
  *version = {0, 0, 0};
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QString& part = parts.at(i);
    if (part.isEmpty() || part.size() > 6) return false;
    for (QChar c : part)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    (*version)[size_t(i)] = part.toInt();
  }
  return true;
}

QNetworkRequest updateRequest(const QUrl& url, int timeoutMs) {
  QNetworkRequest request(url);
  // The reply is aborted when no data moves for timeoutMs, and it then finishes with an error that
  // replyFinished() reports.
  request.setTransferTimeout(timeoutMs);
  // A redirect may only stay on the same scheme, host and port.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  // Bytes are kept as they come: a package is checked against its signature byte for byte.
  request.setRawHeader("Accept-Encoding", "identity");
  return request;
}

}  // namespace

// The part of a download that lives on the worker thread.
class KXUpdateTransfer : public QObject {
 public:
  KXUpdateTransfer(const KXUpdateJob& job, KXAppUpdaterThread* owner) : m_job(job), m_owner(owner) {}
  ~KXUpdateTransfer() override = default;  // the network objects are children; the .part file goes

  void run();

 private:
  enum class Stage { kMain, kSignature };
  void get(const QUrl& url, Stage stage);
  void readReply();
  void replyFinished();
  void mainFinished();
  void signatureFinished();
  void fail(const QString& reason);
  void report(const KXAppUpdaterThread::Outcome& outcome);
  bool isPackage() const { return m_job.kind == KXUpdateJob::Kind::kPackage; }

  // A copy, read on the worker thread while the owner keeps its own.
  KXUpdateJob m_job;
  // Lives on the main thread; only its atomic counters and transferProgressed() are touched
  // directly from here, and everything else goes through a queued call.
  KXAppUpdaterThread* m_owner;
  QNetworkAccessManager* m_manager = nullptr;
  // The reply in flight, or null once replyFinished() or fail() has taken it; handlers test it so
  // late signals do nothing.
  QNetworkReply* m_reply = nullptr;
  Stage m_stage = Stage::kMain;
  // Answer bytes of a page or of the signature; a package's body goes to m_part instead.
  QByteArray m_buffer;
  std::unique_ptr<QTemporaryFile> m_part;
  QString m_packageName;
  // The package's Content-Length, or -1 when none was announced; m_done counts the bytes received
  // in the current stage.
  qint64 m_expected = -1;
  qint64 m_done = 0;
  // Set by report(); once it is true, every handler returns and no further outcome is sent.
  bool m_ended = false;
};

void KXUpdateTransfer::run() {
  // Every check comes before any network traffic, so a bad job ends with a failure report and no
  // request.
  if (!KXAppUpdaterThread::isAllowedURL(m_job.url)) {
    fail(QStringLiteral("not a secure address"));
    return;
  }
  if (isPackage()) {
    // The decoded last path segment becomes the package's final name, so it must be a plain,
    // non-hidden file name.
    m_packageName = m_job.url.fileName(QUrl::FullyDecoded);
    if (m_job.url.hasQuery() || m_job.url.hasFragment() || m_packageName.isEmpty() ||
        m_packageName.startsWith(QLatin1Char('.')) || m_packageName.contains(QLatin1Char('/'))) {
      fail(QStringLiteral("not a package address"));
      return;
    }
    // Checked up front, so a package is never fetched when it could not be verified afterwards.
    if (SignatureCheck::decodeKey(m_job.publicKey).isEmpty()) {
      fail(QStringLiteral("no key to verify the package with"));
      return;
    }
    if (m_job.downloadsFolder.isEmpty() || !QDir().mkpath(m_job.downloadsFolder)) {
      LogString("Can't find or create download folder");
      fail(QStringLiteral("no download folder"));
      return;
    }
    // Private (owner-only) and hidden until verified.
    m_part = std::make_unique<QTemporaryFile>(m_job.downloadsFolder + QStringLiteral("/.") + m_packageName +
                                              QStringLiteral(".XXXXXX.part"));
    // open() replaces XXXXXX with a unique suffix; the file is removed when m_part is destroyed
    // unless auto-removal is turned off.
    if (!m_part->open()) {
      fail(QStringLiteral("can't write in the download folder: ") + m_part->errorString());
      return;
    }
  }
  // Made here on the worker thread as a child of the transfer, so its replies live on this thread
  // and are deleted with the transfer.
  m_manager = new QNetworkAccessManager(this);
  get(m_job.url, Stage::kMain);
}

void KXUpdateTransfer::get(const QUrl& url, Stage stage) {
  // Also used for the signature stage, so the per-stage buffer and counters are reset before the
  // new reply.
  m_stage = stage;
  m_buffer.clear();
  m_expected = -1;
  m_done = 0;
  m_reply = m_manager->get(updateRequest(url, m_job.timeoutMs));
  // The transfer is the context, so these handlers run on the worker thread and stop once it is
  // deleted.
  connect(m_reply, &QIODevice::readyRead, this, [this] { readReply(); });
  connect(m_reply, &QNetworkReply::finished, this, [this] { replyFinished(); });
}

void KXUpdateTransfer::readReply() {
  if (m_ended || !m_reply) return;
  QNetworkReply* reply = m_reply;
  const bool toFile = isPackage() && m_stage == Stage::kMain;
  // Content-Length is read once, at the first data, to refuse an oversized package early and to
  // size the progress.
  if (toFile && m_expected < 0) {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) {
      m_expected = length.toLongLong();
      if (m_expected > m_job.packageCeiling) {
        fail(QStringLiteral("the package is too large"));
        return;
      }
      // A negative length counts as 0; the main thread reads these atomics through totalLength()
      // and doneLength().
      m_owner->m_totalLength = quint64(qMax<qint64>(m_expected, 0));
      m_owner->m_doneLength = 0;
    }
  }
  if (!reply->isOpen()) return;  // a reply that failed before any data
  const QByteArray bytes = reply->readAll();
  if (bytes.isEmpty()) return;
  m_done += bytes.size();
  if (!toFile) {
    // Example: with the default limits, a news page over 4 MiB or a signature over 1024 bytes
    // fails as soon as the running total passes it.
    const qint64 limit = m_stage == Stage::kSignature ? m_job.signatureLimit : m_job.pageLimit;
    if (m_done > limit) {
      fail(QStringLiteral("the answer is too large"));
      return;
    }
    m_buffer += bytes;
    return;
  }
  // A server sending past its announced length, or past the ceiling when none was announced, is
  // cut off at once.
  if (m_done > m_job.packageCeiling || (m_expected >= 0 && m_done > m_expected)) {
    fail(QStringLiteral("more data than announced"));
    return;
  }
  if (m_part->write(bytes) != bytes.size()) {
    fail(QStringLiteral("can't write the package: ") + m_part->errorString());
    return;
  }
  m_owner->m_doneLength = quint64(m_done);
  m_owner->transferProgressed();
}

void KXUpdateTransfer::replyFinished() {
  if (m_ended || !m_reply) return;
  // Drains bytes that came with the finished signal; if that drain failed, fail() has already
  // reported.
  readReply();
  if (m_ended) return;
  QNetworkReply* reply = m_reply;
  m_reply = nullptr;
  // deleteLater only queues the deletion, so the reply's error and status can still be read below.
  reply->deleteLater();
  if (reply->error() != QNetworkReply::NoError) {
    fail(reply->errorString());
    return;
  }
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Any status other than 200, such as 204 or 206, fails the job.
  if (status != 200) {
    fail(QStringLiteral("HTTP status %1").arg(status));
    return;
  }
  if (m_stage == Stage::kMain)
    mainFinished();
  else
    signatureFinished();
}

// For checks and news this ends the job; for a package it ends only the first of two stages.
void KXUpdateTransfer::mainFinished() {
  KXAppUpdaterThread::Outcome outcome;
  switch (m_job.kind) {
    case KXUpdateJob::Kind::kCheck: {
      // A check succeeds whenever the page lists some package for the product, even when nothing
      // is newer; then downloadPath stays empty.
      const KXVersionCheck check =
          KXAppUpdaterThread::checkForNewVersion(m_buffer, m_job.productWord, m_job.runningVersion, m_job.url);
      outcome.success = check.ok;
      outcome.version = check.version;
      outcome.downloadPath = check.newerURL;
      report(outcome);
      return;
    }
    case KXUpdateJob::Kind::kNews:
      outcome.success = true;
      outcome.page = m_buffer;
      report(outcome);
      return;
    case KXUpdateJob::Kind::kPackage:
      // A short body without a network error is caught here by comparing with Content-Length;
      // without that header only the ceiling limits it.
      if (m_expected >= 0 && m_done != m_expected) {
        fail(QStringLiteral("the package arrived incomplete"));
        return;
      }
      // Flushed so the verification, which reads the file by its name, sees every byte written.
      if (!m_part->flush()) {
        fail(QStringLiteral("can't write the package: ") + m_part->errorString());
        return;
      }
      get(QUrl(m_job.url.toString(QUrl::FullyEncoded) + QStringLiteral(".sig")), Stage::kSignature);
      return;
  }
}

void KXUpdateTransfer::signatureFinished() {
  QString error;
  if (!SignatureCheck::verifyFile(m_part->fileName(), m_buffer, m_job.publicKey, &error)) {
    LogString("Signature check failed for %@: %@", m_job.url.toString(), error);
    fail(QStringLiteral("the package is not verified"));
    return;
  }
  // The link's own name, made unique; a name taken meanwhile is never replaced (the rename
  // refuses an existing name). The framework's durable write puts it there: the package reaches
  // the disk before its name does, so a crash never leaves a verified name on part of a package.
  const QString base = KXString::stringByDeletingPathExtension(m_packageName);
  const QString extension = KXString::pathExtension(m_packageName);
  const QString partPath = m_part->fileName();
  KXFileOps::DurableWrite how;
  how.replace = false;
  how.keepTemporaryIfRenameFails = true;  // tried again under the next free name
  how.finish = [](const QString& path, KXError*) {
    // Readable by others once it is verified, as any download.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
  };
  KXError placed;
  // UniqueFileName picks a free name each round; if another file takes it before the rename,
  // EEXIST starts another round, up to five names in all, and any other error ends the loop.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const QString target = UniqueFileName(m_job.downloadsFolder, base, extension);
    if (KXFileOps::putInPlaceDurably(partPath, target, how, &placed)) {
      // The file now has its final name, so auto-removal is turned off before m_part is released.
      m_part->setAutoRemove(false);
      m_part.reset();
      KXAppUpdaterThread::Outcome outcome;
      outcome.success = true;
      outcome.downloadPath = target;
      report(outcome);
      return;
    }
    if (placed.systemError != EEXIST) break;
  }
  fail(QStringLiteral("can't name the package: ") + placed.reasonText());
}

void KXUpdateTransfer::fail(const QString& reason) {
  // Only the first failure counts; after any end, later calls do nothing.
  if (m_ended) return;
  LogString("Download %@ failed: %@", m_job.url.toString(), reason);
  if (m_reply) {
    // Cleared first: the abort's own finished signal then finds nothing to handle.
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->abort();
    reply->deleteLater();
  }
  m_part.reset();  // removes the partial file
  // A default Outcome: success false, with an empty path, page and version.
  report(KXAppUpdaterThread::Outcome());
}

void KXUpdateTransfer::report(const KXAppUpdaterThread::Outcome& outcome) {
  if (m_ended) return;
  // The outcome is copied into the queued call and delivered on the owner's thread.
  m_ended = true;
  KXAppUpdaterThread* owner = m_owner;
  QMetaObject::invokeMethod(
      owner, [owner, outcome] { owner->transferEnded(outcome); }, Qt::QueuedConnection);
}

// ---- KXAppUpdaterThread

KXAppUpdaterThread::KXAppUpdaterThread(KXUpdateJob job, QObject* parent) : QObject(parent), m_job(std::move(job)) {}

KXAppUpdaterThread::~KXAppUpdaterThread() { stopThread(); }

void KXAppUpdaterThread::start() {
  // Does nothing while a thread exists; otherwise it resets the results and hands a fresh transfer
  // to a fresh thread.
  if (m_thread) return;
  m_working = true;
  m_success = false;
  m_downloadPath.clear();
  m_page.clear();
  // No parent: the thread is held through m_thread and deleted in stopThread().
  m_thread = new QThread;
  m_thread->setObjectName(QStringLiteral("KXAppUpdaterThread"));
  m_transfer = new KXUpdateTransfer(m_job, this);
  m_transfer->moveToThread(m_thread);
  KXUpdateTransfer* transfer = m_transfer;
  connect(m_thread, &QThread::started, transfer, [transfer] { transfer->run(); });
  // The transfer is deleted on its own thread as that thread's event loop ends.
  connect(m_thread, &QThread::finished, transfer, &QObject::deleteLater);
  m_thread->start();
}

void KXAppUpdaterThread::cancel() {
  stopThread();
  m_working = false;
  m_success = false;
  m_downloadPath.clear();
}

void KXAppUpdaterThread::stopThread() {
  if (!m_thread) return;
  // The transfer (with its network objects and any partial file) is deleted on its own thread as
  // that thread ends; nothing it posts afterwards can arrive, as it is gone with this object.
  m_thread->quit();
  // Blocks the main thread until the worker's loop has ended and the transfer has been deleted.
  m_thread->wait();
  delete m_thread;
  m_thread = nullptr;
  m_transfer = nullptr;
}

void KXAppUpdaterThread::transferEnded(const Outcome& outcome) {
  // A report queued before cancel() finds no thread and is dropped, so no finished() follows a
  // cancel.
  if (!m_thread) return;
  stopThread();
  m_success = outcome.success;
  m_downloadPath = outcome.downloadPath;
  m_page = outcome.page;
  m_version = outcome.version;
  m_working = false;
  Q_EMIT finished();
}

void KXAppUpdaterThread::transferProgressed() {
  // Called on the worker thread: one report waits on the main thread at a time.
  if (m_progressPosted.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before emitting, so progress made during the slot queues another call.
        m_progressPosted = false;
        Q_EMIT progress();
      },
      Qt::QueuedConnection);
}

bool KXAppUpdaterThread::isAllowedURL(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  if (scheme != QLatin1String("http")) return false;
  const QHostAddress address(url.host());
  return !address.isNull() && address.isLoopback();
}

// Example: a display name with the family prefix followed by "Photo Pro" gives "photo"; a name
// without the prefix gives an empty word, which checkForNewVersion refuses.
QString KXAppUpdaterThread::productWordForName(const QString& displayName) {
  static const QString family = QStringLiteral("Zarvo ");
  const qsizetype at = displayName.indexOf(family);
  if (at < 0) return QString();
  QString word = displayName.mid(at + family.size());
  const qsizetype blank = word.indexOf(QLatin1Char(' '));
  if (blank >= 0) word.truncate(blank);
  return word.toLower();
}

KXVersionCheck KXAppUpdaterThread::checkForNewVersion(const QByteArray& page, const QString& productWord,
                                                      const QString& runningVersion, const QUrl& pageURL) {
  KXVersionCheck result;
  std::array<int, 3> running{0, 0, 0};
  if (productWord.isEmpty() || !runningVersionParts(runningVersion, &running)) return result;
  // Stateless strict decoding: any invalid UTF-8 sequence sets hasError(), and the whole page is
  // rejected.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder.decode(page);
  if (decoder.hasError()) return result;

  // Only double-quoted links opened exactly this way (in any letter case) are seen, and the link
  // is taken raw up to the next quote.
  static const QString opening = QStringLiteral("<A HREF=\"");
  qsizetype from = 0;
  bool found = false;
  std::array<int, 3> best{0, 0, 0};
  QString bestLink;
  for (;;) {
    const qsizetype at = text.indexOf(opening, from, Qt::CaseInsensitive);
    if (at < 0) break;
    const qsizetype start = at + opening.size();
    const qsizetype end = text.indexOf(QLatin1Char('"'), start);
    // An unclosed quote ends the scan.
    if (end < 0) break;
    from = end + 1;
    const QString link = text.mid(start, end - start);
    std::array<int, 3> version;
    if (!isPackageName(link, productWord, &version)) continue;
    // Versions compare part by part, so {1, 10, 0} beats {1, 9, 999}; a tie keeps the first link
    // found.
    if (!found || std::tie(version[0], version[1], version[2]) > std::tie(best[0], best[1], best[2])) {
      best = version;
      bestLink = link;
      found = true;
    }
  }
  if (!found) return result;
  result.ok = true;
  result.version = best;
  if (std::tie(best[0], best[1], best[2]) > std::tie(running[0], running[1], running[2])) {
    QString base = pageURL.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (base.endsWith(QLatin1Char('/'))) base.chop(1);
    result.newerURL = base + QLatin1Char('/') + bestLink;
  }
  return result;
}
